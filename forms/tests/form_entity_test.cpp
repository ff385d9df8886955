// Form entities in a local designer session over a personal store: where a form loads from and
// where it saves to, the questions after a load that lost part of the tree, the saves on the save
// request and at the close, the per-form plug-ins' settings and the open forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/tests/form_session.h"
#include "foundation/identifiers/guid_text.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"

namespace qx::test {
namespace {

class FormEntityTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    ASSERT_TRUE(app_->SessionRunning());
  }
  // Posts the answer to the next message box.
  void AnswerNextBox(TBoxAnswer& answer, int32_t result) {
    answer.Result = result;
    app_->PostCall(DeferredMethod<&TBoxAnswer::Answer>(&answer));
  }
  // A form whose stored tree lost a field of an unknown class.
  TCoreTestForm* LoadWithErrors(const TOMFormAddr& addr) {
    ModelForm(addr)->SaveResource(TreeResource({"a", "?"}));
    TCoreTestForm* form = Load(addr);
    EXPECT_NE(form, nullptr);
    EXPECT_TRUE(form != nullptr && form->LoadErrors());
    return form;
  }
};

// The resource file overrides the stored resource and is written back in its place; a form with
// only a stored resource saves to its configuration.
TEST_F(FormEntityTest, AFormSavesWhereItsResourceCameFrom) {
  struct TCase {
    const char* name;
    bool with_file;
    const char* loaded;
    const char* file_after;
    const char* stored_after;
  };
  const std::vector<TCase> cases = {
      {"file and stored resource", true, "TCoreTestForm: из-файла", "TCoreTestForm: из-файла новое",
       "TCoreTestForm: хранимое"},
      {"stored resource only", false, "TCoreTestForm: хранимое", "<none>", "TCoreTestForm: хранимое новое"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOMFormAddr> addr = NewForm(c.name);
    ModelForm(*addr)->SaveResource(TreeResource({"хранимое"}));
    if (c.with_file) SaveFormResFile(addr->FormGUID, TreeResource({"из-файла"}));
    const std::string current = OMGlobal()->FormConfManager()->CurrentGUID();

    TCoreTestForm* form = Load(*addr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(TreeText(form), c.loaded);
    EXPECT_EQ(form->FromFile(), c.with_file);
    EXPECT_EQ(form->ConfigurationGUID(), c.with_file ? current : ModelForm(*addr)->ConfigurationGUID);
    EXPECT_FALSE(form->LoadErrors());
    // The loaded form knows its address from the load, though the resource does not store it.
    ASSERT_NE(form->FormAddr(), nullptr);
    EXPECT_TRUE(form->FormAddr()->Equals(*addr));
    EXPECT_EQ(form->GetTypeAddr()->IDT, addr->IDT);

    AddField(form, "новое");
    const size_t log_before = LogText().size();
    form->SaveResource();
    EXPECT_EQ(FileText(*addr), c.file_after);
    EXPECT_EQ(StoredText(*addr), c.stored_after);
    const bool logged = LogText().find("TCustomFormEntity: Ресурс был поднят из внешнего файла - поэтому сохранен в "
                                       "тот-же файл", log_before) != std::string::npos;
    EXPECT_EQ(logged, c.with_file);
    if (c.with_file) {
      EXPECT_NE(LogText().find(Format("TCustomFormPlugin: Подгружен ресурс формы \"%s\" uid=%s из файла",
                                      {std::string(c.name), GUIDToHex(addr->FormGUID)})),
                std::string::npos);
    }
    TCustomScenarioEntity::FreeEntity(form);
  }
}

TEST_F(FormEntityTest, AFormWithoutAnyResourceIsABlankEntityOfThePluginsKind) {
  std::unique_ptr<TOMFormAddr> addr = NewForm("пустая");
  const int blanks = TCoreTestFormPlugin::Blanks;
  TCoreTestForm* form = Load(*addr);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(TCoreTestFormPlugin::Blanks, blanks + 1);
  EXPECT_EQ(form->GetChildCount(), 0);
  EXPECT_TRUE(form->FormAddr()->Equals(*addr));
  EXPECT_EQ(form->GetSession(), Session());
  EXPECT_EQ(form->Parent(), nullptr);
  EXPECT_NE(form->State() & StActive, 0);
  EXPECT_NE(form->State() & StFormShown, 0);
  EXPECT_NE(form->State() & StForm, 0);
  EXPECT_TRUE(form->Window()->Visible());
  EXPECT_FALSE(form->FromFile());
  EXPECT_EQ(FindOpenFormEntity(*addr), form);
  TCustomScenarioEntity::FreeEntity(form);
  EXPECT_EQ(FindOpenFormEntity(*addr), nullptr);
}

TEST_F(FormEntityTest, ClosingAfterLoadErrorsAsksWhetherToSave) {
  Session()->SetDesignMode(true);
  struct TCase {
    const char* name;
    int32_t answer;
    bool closes;
    bool saved_at_close;
  };
  const std::vector<TCase> cases = {
      {"Cancel", mrCancel, false, true},  // stays open; a later close without a question saves
      {"No", mrNo, true, false},
      {"Yes", mrYes, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOMFormAddr> addr = NewForm(c.name);
    TCoreTestForm* form = LoadWithErrors(*addr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(TreeText(form), "TCoreTestForm: a");
    TBoxAnswer answer;
    AnswerNextBox(answer, c.answer);
    EXPECT_EQ(form->ConfirmCloseAfterErrors(), c.closes);
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(answer.Caption, "Закрытие формы");
    EXPECT_EQ(answer.Text, "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму при закрытии?");
    EXPECT_EQ(form->Saves, 0);
    EXPECT_EQ(form->SkipNextSave(), c.answer == mrNo);
    TCustomScenarioEntity::FreeEntity(form);
    EXPECT_EQ(StoredText(*addr), c.saved_at_close ? "TCoreTestForm: a" : "TCoreTestForm: a ?");
  }
}

// The No answer skips one save only.
TEST_F(FormEntityTest, TheSkippedSaveIsSkippedOnce) {
  std::unique_ptr<TOMFormAddr> addr = NewForm("один раз");
  TCoreTestForm* form = LoadWithErrors(*addr);
  ASSERT_NE(form, nullptr);
  TBoxAnswer answer;
  AnswerNextBox(answer, mrNo);
  ASSERT_TRUE(form->ConfirmCloseAfterErrors());
  form->StoreResource();
  EXPECT_EQ(StoredText(*addr), "TCoreTestForm: a ?");
  EXPECT_TRUE(form->LoadErrors());
  form->StoreResource();
  EXPECT_EQ(StoredText(*addr), "TCoreTestForm: a");
  EXPECT_FALSE(form->LoadErrors());  // every save clears the mark
  EXPECT_TRUE(form->ConfirmCloseAfterErrors());
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(FormEntityTest, TheSaveRequestAsksAfterLoadErrorsExceptWhileTerminating) {
  struct TCase {
    const char* name;
    bool terminating;
    int32_t answer;
    bool confirmed;
    int shown;
  };
  const std::vector<TCase> cases = {
      {"terminating", true, mrYes, false, 0},
      {"Yes", false, mrYes, true, 1},
      {"No", false, mrNo, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOMFormAddr> addr = NewForm(c.name);
    TCoreTestForm* form = LoadWithErrors(*addr);
    ASSERT_NE(form, nullptr);
    if (c.terminating) Application->Terminate();
    TBoxAnswer answer;
    AnswerNextBox(answer, c.answer);
    EXPECT_EQ(form->ConfirmSaveAfterErrors(), c.confirmed);
    EXPECT_EQ(answer.Shown, c.shown);
    if (c.shown > 0) {
      EXPECT_EQ(answer.Caption, Format("Сохранение формы \"%s\"", {std::string(c.name)}));
      EXPECT_EQ(answer.Text, "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму?");
    }
    // The session's save request goes through the same question.
    AnswerNextBox(answer, c.answer);
    Session()->SaveRequestSignal()->Emit(0);
    EXPECT_EQ(StoredText(*addr), c.confirmed ? "TCoreTestForm: a" : "TCoreTestForm: a ?");
    Application->ProcessMessages();
    ResetTerminatedForTests();
    TCustomScenarioEntity::FreeEntity(form);
  }
}

// A form saves on the save request in any mode, and at its close only in design mode.
TEST_F(FormEntityTest, AFormSavesOnTheRequestAndAtItsCloseInDesignMode) {
  struct TCase {
    const char* name;
    bool design;
    bool request;
    const char* stored;
  };
  const std::vector<TCase> cases = {
      {"run mode, closed", false, false, "TCoreTestForm: старое"},
      {"design mode, closed", true, false, "TCoreTestForm: старое новое"},
      {"run mode, save request", false, true, "TCoreTestForm: старое новое"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session()->SetDesignMode(c.design);
    std::unique_ptr<TOMFormAddr> addr = NewForm(c.name);
    ModelForm(*addr)->SaveResource(TreeResource({"старое"}));
    TCoreTestForm* form = Load(*addr);
    ASSERT_NE(form, nullptr);
    AddField(form, "новое");
    if (c.request) {
      Session()->SaveAll();
      EXPECT_EQ(form->Saves, 1);
    }
    TCustomScenarioEntity::FreeEntity(form);
    EXPECT_EQ(StoredText(*addr), c.stored);
  }
  Session()->SetDesignMode(false);
}

// A form saved in design mode loads back as the same tree after the session restarts.
TEST_F(FormEntityTest, AFormSavedInDesignModeLoadsBackAfterARestart) {
  std::unique_ptr<TOMFormAddr> addr = NewForm("перезапуск");
  Session()->SetDesignMode(true);
  TCoreTestForm* form = Load(*addr);
  ASSERT_NE(form, nullptr);
  AddField(form, "первое");
  AddField(form, "второе");
  TCustomScenarioEntity::FreeEntity(form);
  app_->EndSession();
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  form = Load(*addr);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(TreeText(form), "TCoreTestForm: первое второе");
  EXPECT_FALSE(form->LoadErrors());
  TCustomScenarioEntity::FreeEntity(form);
}

// The record's "Plugins" value: written only when some plug-in wrote a setting, one entry per
// such plug-in; a plug-in that joins the form after its load still gets its stored settings.
TEST_F(FormEntityTest, PerFormPluginsKeepTheirSettingsWithTheForm) {
  std::unique_ptr<TOMFormAddr> addr = NewForm("плагины");
  TCoreTestForm* form = Load(*addr);
  ASSERT_NE(form, nullptr);
  auto stored_plugins = [&](TCustomFormEntity* f) {
    TObjMaker maker = TObjMaker::CreateNew();
    Session()->SaveEntityTree(maker, f, 0);
    TMakerLevel properties(maker, 2);
    PCell plugins = TComponentSaver::ReadNamedValue(maker, "Plugins");
    if (plugins == nullptr) return std::string("<none>");
    TObjMaker view(plugins, false);
    std::string text;
    for (const char* name : {"первый", "второй"})
      if (PCell entry = TComponentSaver::ReadNamedValue(view, name)) {
        TObjMaker settings(entry, false);
        text += std::string(name) + "=" + CellToStr(TComponentSaver::ReadNamedValue(settings, "Value")) + ";";
      }
    return text;
  };
  EXPECT_EQ(stored_plugins(form), "<none>");  // no plug-ins
  auto* first = new TCoreTestFormSettings("первый");
  auto* second = new TCoreTestFormSettings("второй");
  first->SetForm(form);
  second->SetForm(form);
  EXPECT_EQ(first->Loads, 0);  // nothing stored yet
  EXPECT_EQ(stored_plugins(form), "<none>");  // plug-ins writing nothing
  second->Value = "42";
  EXPECT_EQ(stored_plugins(form), "второй=42;");
  form->SaveResource();
  TCustomScenarioEntity::FreeEntity(form);  // frees its plug-ins

  form = Load(*addr);
  ASSERT_NE(form, nullptr);
  auto* late = new TCoreTestFormSettings("второй");
  late->SetForm(form);
  EXPECT_EQ(late->Loads, 1);
  EXPECT_EQ(late->Value, "42");
  auto* unknown = new TCoreTestFormSettings("первый");
  unknown->SetForm(form);
  EXPECT_EQ(unknown->Loads, 0);
  // A plug-in taken off the form is the caller's again and gone from the record.
  unknown->SetForm(nullptr);
  EXPECT_EQ(form->FormPluginCount(), 1);
  delete unknown;
  EXPECT_EQ(stored_plugins(form), "второй=42;");
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(FormEntityTest, AnOpenFormIsFoundAndBroughtToTheFront) {
  std::unique_ptr<TOMFormAddr> first_addr = NewForm("первая");
  std::unique_ptr<TOMFormAddr> second_addr = NewForm("вторая");
  std::unique_ptr<TOMFormAddr> closed_addr = NewForm("закрытая");
  TCoreTestForm* first = Load(*first_addr);
  TCoreTestForm* second = Load(*second_addr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FindOpenFormEntity(*first_addr->Clone()), first);
  EXPECT_EQ(FindOpenFormEntity(*closed_addr), nullptr);
  EXPECT_FALSE(ActivateOpenForm(*closed_addr));

  TWinControl* desktop = Session()->DesktopPanel();
  auto top = [desktop] { return desktop->Controls(desktop->ControlCount() - 1); };
  ASSERT_EQ(top(), second->Window());
  EXPECT_TRUE(ActivateOpenForm(*first_addr));
  EXPECT_EQ(top(), first->Window());

  // A hidden window refuses the focus.
  second->Window()->SetVisible(false);
  try {
    ActivateOpenForm(*second_addr);
    ADD_FAILURE() << "a hidden window took the focus";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Невидимое или заблокированное окно не может принять фокус");
  }
  TCustomScenarioEntity::FreeEntity(second);
  TCustomScenarioEntity::FreeEntity(first);
}

// A stored resource that is not a tree fails the load and leaves no entity behind.
TEST_F(FormEntityTest, ADamagedStoredResourceFailsTheLoad) {
  std::unique_ptr<TOMFormAddr> addr = NewForm("поврежденная");
  ModelForm(*addr)->SaveResource(StrCell("не дерево"));
  const int32_t forms = Session()->FormCount();
  TFormLoadParams params;
  params.SetObjectAddr(addr->Clone());
  EXPECT_THROW(Session()->LoadForm(params), Exception);
  EXPECT_EQ(params.Entity, nullptr);
  EXPECT_EQ(Session()->FormCount(), forms);
}

}  // namespace
}  // namespace qx::test
