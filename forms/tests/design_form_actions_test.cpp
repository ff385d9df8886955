// The design forms' own actions in a local designer session over a personal store: closing a form
// over a pending new object, the form's properties, exporting and importing its file, the page of
// CanResize, and what the form's mapper offers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/core/size_editor.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/notification.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/modal_form_caller.h"
#include "forms/tests/form_kinds.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "foundation/cells/cells.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms.h"
#include "model/om/om_forms.h"
#include "platform/files.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Товар (Имя) with an object form and a list form; a, b, c.
class DesignFormActionsTest : public DesignerFormsFixture {
protected:
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    // Three objects of one class, of which only a has a name. The row counts expected later, 3 and
    // then 4, start from this list.
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар"}, {"c", "Товар"}});
    // Only the forms' addresses are kept; no form is open until a test calls Open.
    card_ = NewFormOf(model_.Type("Товар")->IDT, "Карточка", ftClass, fkObject);
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Список", ftClass, fkList);
    // The responder is set for the whole process, not per fixture. It is cleared here and in
    // TearDown so that an answer left by one test can't serve a dialog of another.
    SetFileDialogResponder(nullptr);
  }
  void TearDown() override {
    SetFileDialogResponder(nullptr);
    DesignerFormsFixture::TearDown();
  }
  TDesignForm* Open(const TOMFormAddr& addr) {
    auto* form = Load<TDesignForm>(addr);
    // The page of 20 rows is larger than the handful of objects here, so a list needs no second
    // page.
    if (auto* source = dynamic_cast<TClDataSource*>(form->DataSource())) source->SetPageSize(20);
    return form;
  }
  // Replaces the whole selection by one entity, which also becomes the current one; nil leaves the
  // selection empty.
  void Select(TScenarioEntity* entity) {
    TScenarioSelection* selection = Session()->Selection();
    while (selection->Count() > 0) selection->Remove(selection->GetItem(0));
    if (entity != nullptr) {
      selection->Add(entity);
      selection->SetCurrent(entity);
    }
    // The visibility of the actions is worked out anew for this selection, so tests can read
    // Visible right after Select.
    Session()->UpdateContextActions();
  }
  // The form must have a TClDataSource as its source; use this only for forms with a class behind
  // them.
  int32_t Rows(TCustomScenarioEntity* form) {
    return dynamic_cast<TClDataSource*>(form->DataSource())->Selection().RowCount;
  }
  // Chooses the file for the next file dialog.
  static void AnswerFile(const std::string& path) {
    // The path is captured by value because the responder outlives this call. Returning true
    // stands for a confirmed dialog, and the responder stays in place until another one is set.
    SetFileDialogResponder([path](const TFileDialogRequest&, std::vector<std::string>& paths) {
      paths.push_back(path);
      return true;
    });
  }
  // Gives an empty string while no notification window exists, so a missing notice shows up as a
  // failed comparison and not as a crash.
  static std::string Notice() {
    return NotificationWindow() != nullptr ? NotificationWindow()->MessagePanel()->Text()->Text() : std::string();
  }

  std::unique_ptr<TOMFormAddr> card_;
  std::unique_ptr<TOMFormAddr> list_;
  TBoxAnswer box_;
};

TEST_F(DesignFormActionsTest, ClosingOverAPendingNewObjectAsksOnceAndCancelKeepsTheModification) {
  Session()->SetDesignMode(false);
  TDesignForm* list = Open(*list_);
  list->StartData();
  ASSERT_EQ(Rows(list), 3);
  // The click opens the object form over a new object that is still being modified; the form is
  // reached through the button's caller.
  TDCreateButton* create = Place<TDCreateButton>(list);
  create->HandleClick();
  auto* card = dynamic_cast<TDesignObjectForm*>(create->Caller()->FormEntity());
  ASSERT_NE(card, nullptr);
  auto* source = dynamic_cast<TClDataSource*>(card->DataSource());
  ASSERT_TRUE(source->IsModifying());
  auto name = TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0);
  source->SetValue(*name, TCellHolder(AtomValueToCell(TAtomString::CreateFrom("Гамма").get())), false, 0);

  // Cancel has to come first: it leaves the form open for the second round, whereas Yes closes it.
  struct Round {
    int32_t answer;
    bool closes;
  } rounds[] = {{mrCancel, false}, {mrYes, true}};
  int shown = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.answer);
    box_.Result = round.answer;
    // The answer is scheduled before Close, because Close doesn't return until the message box is
    // answered. Scheduled afterwards, it would never be reached.
    later_->Run([this] { box_.Answer(); });
    card->Window()->Close();
    // The count runs on over the rounds, 1 after the first and 2 after the second, so a box shown
    // twice in one close fails here.
    EXPECT_EQ(box_.Shown, ++shown) << "asked once per close";
    EXPECT_EQ(box_.Text, "Сохранить созданный объект ?");
    EXPECT_EQ(card->Closing(), round.closes);
    EXPECT_EQ(source->IsModifying(), !round.closes) << "Cancel keeps the modification, Yes applies it";
  }
  // The closed form goes from the message loop, so card must not be used after this. The list then
  // reads its data again: the three objects from SetUp and the new one.
  Application->ProcessMessages();
  list->StartData();
  EXPECT_EQ(Rows(list), 4) << "the new object stored";
}

TEST_F(DesignFormActionsTest, TheFormsPropertiesRenameItAndThePageSetsCanResize) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open(*card_);
  TDOkButton* ok = Place<TDOkButton>(form);
  // The button is selected and not the form, so the plug-in has to find the form by going up from
  // the selection.
  Select(ok);
  TDesignFormPlugin* plugin = TDesignFormPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->SelectedForm(), form) << "the form enclosing the selection";
  std::string guid;
  // The properties dialog is modal, so its handling is queued first and runs inside
  // ShowFormProperties. If the dialog isn't found, guid stays empty and the size check below
  // fails.
  later_->Run([&] {
    if (auto* dialog = FindModal<TOMFormPropsDialog>(app_->MainForm())) {
      guid = dialog->GuidEdit()->Text()->Text();
      dialog->NameEdit()->Text()->SetText("Карточка товара");
      dialog->OkAction()->Execute();
    }
  });
  plugin->ShowFormProperties();
  // A GUID has 128 bits, which makes 32 hex digits without braces or dashes.
  EXPECT_EQ(guid.size(), 32u);
  EXPECT_EQ(ModelForm(*card_)->Decl()->Name, "Карточка товара");

  std::vector<TClass> pages;
  form->ListPropPanels(pages);
  ASSERT_FALSE(pages.empty());
  // The form's own page comes last, after those the base classes may add.
  EXPECT_EQ(pages.back(), TFormPropPanel::StaticClass());
  // The page is used here without a dialog around it, so the test makes the calls in order itself:
  // entity, loaded values, change, apply.
  auto* page = new TFormPropPanel(app_->MainForm());
  page->SetEntity(form);
  page->LoadValues();
  EXPECT_FALSE(page->ResizeBox()->Checked());
  page->ResizeBox()->SetChecked(true);
  page->ApplyChanges();
  EXPECT_TRUE(form->CanResize());
}

TEST_F(DesignFormActionsTest, TheMapperOffersTheFormsActionsForWhatTheFormEncloses) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open(*card_);
  TDOkButton* ok = Place<TDOkButton>(form);
  TDesignFormPlugin* plugin = TDesignFormPlugin::Current();
  // With the button selected, the three form actions and the delete action are offered; with the
  // form, the three without delete; with nothing, none of them.
  struct Case {
    const char* what;
    TScenarioEntity* selected;
    bool offered;
  } cases[] = {{"a button on the form", ok, true}, {"the form itself", form, true}, {"nothing", nullptr, false}};
  TDesignAction* remove = TStdScenarioActionsPlugin::Current()->DeleteAction();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.selected);
    for (TDesignAction* action : {plugin->FormPropAction(), plugin->ExportAction(), plugin->ImportAction()})
      EXPECT_EQ(action->Visible(), c.offered) << action->Caption();
    EXPECT_EQ(remove->Visible(), c.selected == ok) << "a design form is never deleted from the surface";
  }
}

TEST_F(DesignFormActionsTest, AFormFreedWhileSelectedWithAFieldInHandlesLeavesTheSelectionWhole) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open(*card_);
  TDOkButton* ok = Place<TDOkButton>(form);
  auto* panel = dynamic_cast<TQXCustomPanel*>(ok->GetVisual());
  ASSERT_NE(panel, nullptr);
  // The handles are put on the button while the form is what is selected, so freeing the form
  // takes down handles inside a selected entity.
  panel->CreateSizeEditor(true);
  ASSERT_EQ(SizeEditors().Count(), 1);
  Select(form);
  // The button's handles go with the form and ask the mappers about a selection whose form is half
  // gone: they must see it without that form.
  TCustomScenarioEntity::FreeEntity(form);
  // Three places could still hold on to the freed form: the list of handles, the selection and the
  // plug-in's idea of the selected form. All of them have to be empty.
  EXPECT_EQ(SizeEditors().Count(), 0);
  EXPECT_EQ(Session()->Selection()->Count(), 0);
  EXPECT_EQ(TDesignFormPlugin::Current()->SelectedForm(), nullptr);
}

TEST_F(DesignFormActionsTest, AnExportedFormImportsBackEqualAndADamagedFileChangesNothing) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open(*card_);
  Place<TDOkButton>(form);
  Place<TDCancelButton>(form);
  Select(form);
  TDesignFormPlugin* plugin = TDesignFormPlugin::Current();
  // Absolute: the dialog takes a relative name from the start-up folder.
  const std::string out = std::filesystem::absolute(TestOutputDir()).string();
  const std::string file = out + "/card.qxf";
  // A file left by an earlier run would satisfy FileExists below even if the export wrote nothing.
  DeleteFile(file);
  // Queued before ExportForm for the same reason as with the other modal dialogs: the call returns
  // only when the dialog is done.
  later_->Run([&] {
    if (auto* dialog = FindModal<TFormExportDialog>(app_->MainForm())) {
      EXPECT_EQ(dialog->FileField()->Text()->Text(), "Карточка.qxf") << "proposed from the caption";
      dialog->FileField()->Text()->SetText(file);
      dialog->OkAction()->Execute();
    }
  });
  plugin->ExportForm();
  ASSERT_TRUE(FileExists(file));
  EXPECT_EQ(Notice(), file);

  // The open form changes; the import brings the exported one back in a new entity.
  Place<TDApplyButton>(form);
  // The third button is stored as well, so the two children expected after the import have to come
  // from the file and not from the form's stored resource.
  form->StoreResource();
  ASSERT_EQ(form->GetChildCount(), 3);
  AnswerFile(file);
  plugin->ImportForm();
  EXPECT_EQ(Notice(), "Форма успешно импортирована");
  // The form is looked up again by its address, since the import replaced the entity; the pointer
  // form is not to be used from here on.
  TCustomFormEntity* reloaded = FindOpenFormEntity(*card_);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->GetChildCount(), 2) << "the exported form";

  // A damaged file: refused before anything changes.
  const std::string damaged = out + "/damaged.qxf";
  {
    // The inner block closes the stream, which writes the text to disk before the import reads it.
    std::ofstream garbage(damaged, std::ios::binary);
    garbage << "not a form file at all";
  }
  // The earlier selection was the replaced form, so the new one has to be selected for the import
  // to know its target.
  Select(dynamic_cast<TScenarioEntity*>(reloaded));
  AnswerFile(damaged);
  // The refusal arrives as an exception. ADD_FAILURE only records a failure when none is thrown,
  // and the checks after the block run in both cases.
  try {
    plugin->ImportForm();
    ADD_FAILURE() << "a damaged file imported";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("поврежден"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FindOpenFormEntity(*card_), reloaded) << "the open form stays";
  EXPECT_EQ(reloaded->GetChildCount(), 2);
  // The stored resource must have survived the refused import too, not just the open entity.
  TCellHolder resource(ModelForm(*card_)->ResourceStream());
  EXPECT_NE(resource.get(), nullptr);
}

}  // namespace
}  // namespace qx::test
