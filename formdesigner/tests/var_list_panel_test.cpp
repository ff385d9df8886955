// The variables page in its two modes: which variables it shows, creating, adding, deleting and
// editing them, and what each does to the model and to the list's current values.
#include "formdesigner/script/var_list_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "formdesigner/tests/ds_dialog_fixture.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/type_combos.h"
#include "platform/ui/canvas.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// The VarIDs a list announced as changed.
class TAnnounced : public TObject {
public:
  // The signal carries the address as an integer, which is turned back into a pointer and read
  // during the call; only its VarID is kept. Each announcement adds an entry, so comparing with a
  // list of one also proves that there was no second announcement.
  void Heard(TObject*, intptr_t param) { VarIDs.push_back(reinterpret_cast<TOMVarAddr*>(param)->VarID); }
  std::vector<int32_t> VarIDs;
};

// Runs the variables page over a list the test owns. Page() builds the page for a mode, and an
// action that opens a dialog is served by the next entry of steps_, which must therefore be queued
// before Execute. The list holds addresses and the model holds the variables, so the tests check
// both: list_ for membership and values, SCVarOf for the variable itself.
class VarListPanelTest : public DSDialogFixture {
protected:
  void SetUp() override {
    DSDialogFixture::SetUp();
    list_ = std::make_unique<TSCVarList>(nullptr);
  }
  void TearDown() override {
    // The page keeps a plain pointer to the list, so it is destroyed first.
    page_.reset();
    list_.reset();
    DSDialogFixture::TearDown();
  }
  TVarListPanel* Page(uint8_t mode) {
    // The former page goes before the new one is made. A test that replaces list_ must call Page
    // before using page_ again, because the former page still points to the old list.
    page_.reset();
    {
      TLayoutScope scope;
      page_.reset(new TVarListPanel(nullptr));
    }
    page_->SetParent(app_->MainForm());
    page_->SetBounds(0, 0, 820, 240);
    page_->VarList = list_.get();
    page_->Mode = mode;
    page_->RunDialog = Runner();
    // Comes last, since the rows depend on the list and the mode set above. Variables added to the
    // list directly after this need another LoadValues to appear.
    page_->LoadValues();
    return page_.get();
  }
  Names Shown() { return Column(page_->Tree(), 0); }
  // Chooses the row of the caption in the selection dialog and confirms it.
  static TStep Pick(const std::string& caption) {
    // The caption is captured by value because the step runs later, when the action opens its
    // dialog and the argument of Pick may be gone.
    return [caption](TQXCustomDialog& dialog) {
      auto* select = dynamic_cast<TOMSelectDialog*>(&dialog);
      EXPECT_NE(select, nullptr);
      // A dialog of another class is reported by the expectation above and then refused, so the
      // lines below never use a null pointer.
      if (select == nullptr) return false;
      EXPECT_EQ(select->GetCaptionContainer()->Text(), "Выбор переменной");
      SelectRow(select->Tree(), caption);
      return true;
    };
  }

  std::unique_ptr<TSCVarList> list_;
  std::unique_ptr<TVarListPanel> page_;
};

TEST_F(VarListPanelTest, EachModeShowsItsVariablesAndAGlobalAfterALocalOneIsNotHidden) {
  struct Case {
    const char* what;
    uint8_t mode;
    std::vector<const char*> kinds;  // of the list, in order: variable i is named "v<i>"
    Names shown;
  } cases[] = {
      {"global mode, all global", kVarModeGlobal, {"global", "global"}, {"v0", "v1"}},
      {"global mode, a local and a reference passed over", kVarModeGlobal, {"local", "global", "ref", "global"}, {"v1", "v3"}},
      {"local mode, every kind", kVarModeLocal, {"local", "global", "ref"}, {"v0", "v1", "v1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list_ = std::make_unique<TSCVarList>(nullptr);
    std::string last_global;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const std::string name = "v" + std::to_string(i);
      const std::string kind = c.kinds[i];
      // A reference is made over the last global variable by name, so a global one must stand
      // before it in the case. It shows that variable's name: {local, global, ref} gives "v0",
      // "v1" and again "v1", not "v2".
      list_->Add(NewVar(kind, name, kind == "ref" ? last_global : "Число"));
      if (kind == "global") last_global = name;
    }
    // Built only after the list is filled, so one load sees all the variables.
    Page(c.mode);
    EXPECT_EQ(Shown(), c.shown);
    // The two modes divide the commands: creating a global variable belongs to global mode, the
    // other three to local mode, and none is visible in both.
    EXPECT_EQ(page_->CreateGlobalAction()->Visible(), c.mode == kVarModeGlobal);
    for (TQXAction* action : {page_->CreateLocalAction(), page_->AddGlobalAction(), page_->AddRefAction()})
      EXPECT_EQ(action->Visible(), c.mode == kVarModeLocal) << action->Caption();
  }
}

TEST_F(VarListPanelTest, TheRowsShowTypeAndDescriptionAndOnlyASelectionEnablesEditAndDelete) {
  std::unique_ptr<TOMVarAddr> rate = NewVar("local", "Курс", "Число");
  // The description is set on the model's variable, while the list gets only a clone of its
  // address. The row can show the text only by following the address to the variable.
  static_cast<TOMStoredVar*>(SCVarOf(rate.get()))->SetAbout("курс валюты");
  list_->Add(rate->Clone());
  Page(kVarModeLocal);
  EXPECT_EQ(Column(page_->Tree(), 1), Names{"Число"});
  EXPECT_EQ(Column(page_->Tree(), 2), Names{"курс валюты"});
  EXPECT_FALSE(page_->EditAction()->Enabled());
  EXPECT_FALSE(page_->DeleteAction()->Enabled());
  // Selecting the row is all that changes between the two pairs of checks, so both actions must
  // follow the selection without a reload.
  page_->Tree()->SetSelected(page_->Tree()->Items()->GetItem(0));
  EXPECT_TRUE(page_->EditAction()->Enabled());
  EXPECT_TRUE(page_->DeleteAction()->Enabled());
  EXPECT_EQ(page_->Tree()->DblClickAction, page_->EditAction());
}

TEST_F(VarListPanelTest, DeletingTakesAGlobalOutOfALocalListOnlyAndEverythingElseOutOfTheModel) {
  struct Case {
    const char* what;
    uint8_t mode;
    const char* kind;
    bool added_as_existing;
    bool still_in_model;
  } cases[] = {
      {"local mode, a global added as existing", kVarModeLocal, "global", true, true},
      {"local mode, a local variable", kVarModeLocal, "local", false, false},
      {"global mode, a global variable", kVarModeGlobal, "global", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list_ = std::make_unique<TSCVarList>(nullptr);
    // The model lives on through the cases, and the global variable of the first one stays in it,
    // so each case takes a new name: "Переменная0", "Переменная1", "Переменная2". Rows are chosen
    // by caption and would otherwise be ambiguous.
    const std::string name = "Переменная" + std::to_string(n++);
    std::unique_ptr<TOMVarAddr> addr;
    // The page starts over an empty list in each case; what follows adds the variable either
    // through the page or behind its back.
    Page(c.mode);
    if (c.added_as_existing) {
      addr = SessionGlobal(name, "строка");
      steps_.push_back(Pick(name));
      page_->AddGlobalAction()->Execute();
      // An emptied queue proves that the selection dialog was opened and answered.
      EXPECT_TRUE(steps_.empty());
      EXPECT_FALSE(list_->ChangedSlots().empty()) << "the addition waits for the next replication";
    } else {
      addr = NewVar(c.kind, name, "строка");
      list_->Add(addr->Clone());
      // The variable went straight into the list, so the page has to be told to read it again.
      page_->LoadValues();
    }
    // Clears what the addition left waiting. Without this, the later check of Dirty could not tell
    // the removal's changes from the addition's.
    list_->Flush();
    EXPECT_EQ(Shown(), Names{name});
    SelectRow(page_->Tree(), name);
    page_->DeleteAction()->Execute();
    EXPECT_EQ(Shown(), Names{});
    EXPECT_FALSE(list_->Contains(addr.get()));
    EXPECT_FALSE(list_->Dirty()) << "the removal was replicated";
    TOMCustomVar* var = SCVarOf(addr.get());
    // A deleted variable is still found by its address and only answers IsDeleted, so its absence
    // from the model is checked by that mark, not by null.
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(!var->IsDeleted(), c.still_in_model);
  }
}

TEST_F(VarListPanelTest, CreatingNeedsATypeExceptForAReference) {
  // The target for the reference case. It is made before any count of variables is taken, so it
  // does not disturb the comparisons.
  SessionGlobal("Общая", "Число");
  struct Case {
    const char* what;
    uint8_t kind;
    const char* name;
    const char* type;  // nil: none chosen
    const char* error;
  } cases[] = {
      {"a local variable of a type", vkLocal, "Местная", "Число", ""},
      {"a global variable of a type", vkGlobal, "Новая", "строка", ""},
      {"a local variable without a type", vkLocal, "Без типа", nullptr, "Необходимо указать тип переменной"},
      {"a global variable without a type", vkGlobal, "Без типа", nullptr, "Необходимо указать тип переменной"},
      {"a reference without a name and a type", vkReference, "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list_ = std::make_unique<TSCVarList>(nullptr);
    Page(c.kind == vkGlobal ? kVarModeGlobal : kVarModeLocal);
    // Taken anew in each case, because the successful ones leave their variable in the model.
    const int32_t vars_before = OMGlobal()->VarCount();
    std::string error;
    // The step captures the case by reference, which holds because Execute runs it within the same
    // pass of the loop.
    steps_.push_back(Ok<TVarCreateDialog>([&](TVarCreateDialog& dialog) {
      EXPECT_EQ(dialog.Kind, c.kind);
      dialog.NameEdit()->Text()->SetText(c.name);
      // Without a type the combo is left untouched, which is how the failing cases arise. The
      // reference case also leaves it so, but names a global variable to refer to.
      if (c.type != nullptr) SelectTypeAddr(*dialog.TypeCombo(), ClassAddr(c.type).get());
      if (c.kind == vkReference) dialog.SetChosenGlobalVar(VarNamed("Общая"));
    }));
    TQXAction* action = c.kind == vkGlobal    ? page_->CreateGlobalAction()
                        : c.kind == vkLocal   ? page_->CreateLocalAction()
                                              : page_->AddRefAction();
    try {
      // The page reports a missing type by an exception that leaves Execute. Its text is compared
      // with the case's, where an empty string means that nothing was thrown.
      action->Execute();
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    // A refused creation must leave no trace in the model, the list or the rows. The checks below
    // need a variable and are skipped.
    if (*c.error != 0) {
      EXPECT_EQ(OMGlobal()->VarCount(), vars_before) << "nothing registered";
      EXPECT_EQ(list_->Count(), 0);
      EXPECT_EQ(Shown(), Names{});
      continue;
    }
    ASSERT_EQ(list_->Count(), 1);
    TOMCustomVar* var = SCVarOf(list_->AddrAt(0));
    ASSERT_NE(var, nullptr);
    // Compares the exact class, so a kind made as one of its relatives would fail.
    EXPECT_EQ(ClassTypeOf(var), c.kind == vkLocal    ? TOMLocalVar::StaticClass()
                                : c.kind == vkGlobal ? TOMGlobalVar::StaticClass()
                                                     : TOMRefVar::StaticClass());
    EXPECT_NE(var->GUID, TGUID{});
    if (c.kind == vkReference) {
      EXPECT_EQ(var->GetName(), "Общая") << "a reference answers with its global variable's name";
      EXPECT_EQ(static_cast<TOMRefVar*>(var)->GlobalVar, VarNamed("Общая"));
    } else {
      EXPECT_EQ(var->GetName(), c.name);
      EXPECT_EQ(var->GetVarType(), Class(c.type) != nullptr ? Class(c.type) : nullptr);
    }
    // The expected caption comes from the variable itself, so the reference is found under the
    // global variable's name although its own was left empty.
    EXPECT_EQ(Shown(), Names{var->GetName()});
    EXPECT_NE(page_->Tree()->GetSelected(), nullptr) << "the new row is selected";
    EXPECT_FALSE(list_->Dirty()) << "the creation was replicated";
  }
}

TEST_F(VarListPanelTest, TheCreateDialogShowsTheFieldsOfItsKind) {
  struct Case {
    uint8_t kind;
    const char* caption;
    bool name, type, init, global_var, save, mode;
  } cases[] = {
      {vkLocal, "Создание локальной переменной", true, true, true, false, false, false},
      {vkGlobal, "Создание глобальной переменной", true, true, true, false, true, false},
      {vkReference, "Создание ссылки на глобальную переменную", false, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::unique_ptr<TVarCreateDialog> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new TVarCreateDialog(nullptr));
    }
    dialog->Kind = c.kind;
    // Kind is set first, because the caption and the visible fields are settled here from it.
    dialog->BeforeShow();
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), c.caption);
    EXPECT_EQ(dialog->NameEdit()->Visible(), c.name);
    EXPECT_EQ(dialog->TypeCombo()->Visible(), c.type);
    EXPECT_EQ(dialog->InitField()->Visible(), c.init);
    // Shares the flag of the initial value: the two kinds that hold a value of their own also have
    // a description to enter, a reference has neither.
    EXPECT_EQ(dialog->AboutMemo()->Visible(), c.init);
    EXPECT_EQ(dialog->GlobalVarField()->Visible(), c.global_var);
    EXPECT_EQ(dialog->SaveValueBox()->Visible(), c.save);
    EXPECT_EQ(dialog->InitModeCombo()->Visible(), c.mode);
  }
}

TEST_F(VarListPanelTest, EditingRenamesAndSetsTheCurrentValueInTheList) {
  std::unique_ptr<TOMVarAddr> rate = SessionGlobal("Курс", "Число");
  // The list gets a clone; the test keeps its own address to look up the variable and its value
  // after the edit.
  list_->Add(rate->Clone());
  TAnnounced announced;
  // Connected after the variable is added, so what is counted comes from the edit.
  list_->OnChanged().Connect(SignalMethod<&TAnnounced::Heard>(&announced));
  Page(kVarModeGlobal);
  SelectRow(page_->Tree(), "Курс");
  steps_.push_back(Ok<TVarPropsDialog>([&](TVarPropsDialog& dialog) {
    EXPECT_EQ(dialog.NameEdit()->Text()->Text(), "Курс");
    EXPECT_EQ(dialog.TypeField()->Text()->Text(), "Число");
    EXPECT_FALSE(dialog.GlobalVarField()->Visible());
    EXPECT_TRUE(dialog.SaveValueBox()->Visible());
    dialog.NameEdit()->Text()->SetText("Курс доллара");
    dialog.SaveValueBox()->SetChecked(true);
    // The initial value "90" and the current value "95,5" differ on purpose: fields exchanged on
    // the way in or out would show in the checks.
    dialog.InitField()->Text()->SetText("90");
    dialog.ValueMemo()->Text()->SetText("95,5");
  }));
  page_->EditAction()->Execute();
  TOMCustomVar* var = SCVarOf(rate.get());
  // The name and the save flag are read from the model's variable, the current value from the
  // list, since an edit writes to both places.
  EXPECT_EQ(var->GetName(), "Курс доллара");
  EXPECT_TRUE(static_cast<TOMGlobalVar*>(var)->SaveValue());
  EXPECT_EQ(Shown(), Names{"Курс доллара"});
  EXPECT_EQ(ValueText(*list_, *rate), "95,5");
  EXPECT_EQ(announced.VarIDs, std::vector<int32_t>{rate->VarID}) << "the list announced the variable's new value";
  EXPECT_FALSE(list_->Dirty()) << "the change was replicated";

  // Shown again: the initial value and the current value as they were written.
  steps_.push_back(Ok<TVarPropsDialog>([&](TVarPropsDialog& dialog) {
    EXPECT_EQ(dialog.InitField()->Text()->Text(), "90");
    EXPECT_EQ(dialog.ValueMemo()->Text()->Text(), "95,5");
  }));
  // The row is not selected again, so the selection has to survive the first edit for this one to
  // open the dialog.
  page_->EditAction()->Execute();
}

TEST_F(VarListPanelTest, AReferenceKeepsItsGlobalVariablesNameAndDescription) {
  std::unique_ptr<TOMVarAddr> global = SessionGlobal("Курс", "Число");
  // The third argument names the global variable referred to. The reference has no name of its
  // own, yet its row is found as "Курс" below.
  std::unique_ptr<TOMVarAddr> ref = NewVar("ref", "", "Курс");
  list_->Add(ref->Clone());
  Page(kVarModeLocal);
  SelectRow(page_->Tree(), "Курс");
  steps_.push_back(Ok<TVarPropsDialog>([&](TVarPropsDialog& dialog) {
    EXPECT_TRUE(dialog.GlobalVarField()->Visible());
    EXPECT_EQ(dialog.GlobalVarField()->Text()->Text(), "Курс");
    EXPECT_FALSE(dialog.InitField()->Visible());
    EXPECT_FALSE(dialog.SaveValueBox()->Visible());
    // A new name is written into the dialog although the variable is a reference; confirming must
    // change the initialisation mode and leave the global variable's name alone.
    dialog.NameEdit()->Text()->SetText("Другое");
    dialog.InitModeCombo()->SelectByData(1);
  }));
  page_->EditAction()->Execute();
  EXPECT_EQ(SCVarOf(global.get())->GetName(), "Курс");
  EXPECT_EQ(static_cast<TOMRefVar*>(SCVarOf(ref.get()))->InitMode, 1);
}

// The designer's cases of the page, each told as what the designer then sees: the rows of the
// page, what became of the variable in the list and in the model, the error shown.
TEST_F(VarListPanelTest, TheDesignersCasesOfThePage) {
  // The rows of a page over variables of the kinds given, in order, named "v0", "v1", ...; a
  // reference refers to the last global variable before it.
  const auto rows_of = [this](uint8_t mode, std::vector<std::string> kinds) {
    // Each call starts a new list, so the rows of one case cannot reach the next.
    list_ = std::make_unique<TSCVarList>(nullptr);
    std::string last_global;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const std::string name = "v" + std::to_string(i);
      list_->Add(NewVar(kinds[i], name, kinds[i] == "ref" ? last_global : "Число"));
      if (kinds[i] == "global") last_global = name;
    }
    Page(mode);
    std::string rows;
    // The space goes before every name but the first, so an empty page gives an empty string.
    for (const std::string& name : Shown()) rows += (rows.empty() ? "" : " ") + name;
    return rows;
  };
  // Creates a variable of the kind through the page's command, with the type (nil: none); the
  // variable made, or the error shown, and the rows of the page.
  const auto create = [this](uint8_t kind, const char* type) {
    list_ = std::make_unique<TSCVarList>(nullptr);
    Page(kind == vkGlobal ? kVarModeGlobal : kVarModeLocal);
    // The step refers to the parameters of this call, which is enough because Execute runs it
    // before the call returns.
    steps_.push_back(Ok<TVarCreateDialog>([&](TVarCreateDialog& dialog) {
      if (kind != vkReference) dialog.NameEdit()->Text()->SetText("Новая");
      if (type != nullptr) SelectTypeAddr(*dialog.TypeCombo(), ClassAddr(type).get());
      if (kind == vkReference) dialog.SetChosenGlobalVar(VarNamed("Общая"));
    }));
    TQXAction* action = kind == vkGlobal  ? page_->CreateGlobalAction()
                        : kind == vkLocal ? page_->CreateLocalAction()
                                          : page_->AddRefAction();
    std::string seen;
    try {
      action->Execute();
      // Reached only when Execute threw nothing. Any count other than one is told as "nothing
      // created", so a doubled variable would fail the case too.
      TOMCustomVar* var = list_->Count() == 1 ? SCVarOf(list_->AddrAt(0)) : nullptr;
      seen = var != nullptr ? std::string("created ") + var->ClassName() + " \"" + var->GetName() + "\""
                            : "nothing created";
    } catch (const Exception& e) {
      seen = e.what();
    }
    // Read after both outcomes, so a refused creation also shows whether it left a row: the text
    // ends in ", rows 0".
    return seen + ", rows " + std::to_string(page_->Tree()->Items()->Count());
  };
  // Shared by the cases: one adds and deletes it, a later one refers to it. That works because
  // deleting a global variable in local mode takes it out of the list and not out of the model.
  SessionGlobal("Общая", "Число");
  struct Case {
    const char* what;
    // The work is deferred into a function, so that it runs inside the loop under the case's own
    // trace and not while the table is built.
    std::function<std::string()> act;
    const char* expected;
  } cases[] = {
      {"global mode, all variables global", [&] { return rows_of(kVarModeGlobal, {"global", "global", "global"}); },
       "v0 v1 v2"},
      {"local mode: every variable, global ones too", [&] { return rows_of(kVarModeLocal, {"local", "global", "ref"}); },
       "v0 v1 v1"},
      {"global mode over a local, a global and a global: a local one hides none after it",
       [&] { return rows_of(kVarModeGlobal, {"local", "global", "global"}); }, "v1 v2"},
      {"local mode, an existing global variable added, then deleted",
       [&] {
         list_ = std::make_unique<TSCVarList>(nullptr);
         Page(kVarModeLocal);
         steps_.push_back(Pick("Общая"));
         page_->AddGlobalAction()->Execute();
         // Put into text before the deletion, because Shown() reads the page as it is at the
         // moment of the call.
         const std::string added = "rows " + std::to_string(Shown().size());
         SelectRow(page_->Tree(), "Общая");
         page_->DeleteAction()->Execute();
         TOMCustomVar* var = VarNamed("Общая");
         // A list that still counts slots may hold a null address in the first one; that is told
         // as not listed.
         return added + ", then rows " + std::to_string(Shown().size()) + ", listed " +
                (list_->Count() > 0 && list_->AddrAt(0) != nullptr ? "yes" : "no") + ", in the model " +
                (var != nullptr && !var->IsDeleted() ? "yes" : "no");
       },
       "rows 1, then rows 0, listed no, in the model yes"},
      {"a reference without a name and a type", [&] { return create(vkReference, nullptr); },
       "created TOMRefVar \"Общая\", rows 1"},
      {"a local variable without a type", [&] { return create(vkLocal, nullptr); },
       "Необходимо указать тип переменной, rows 0"},
      {"a global variable without a type", [&] { return create(vkGlobal, nullptr); },
       "Необходимо указать тип переменной, rows 0"},
      {"a global variable renamed in its properties, a new text in \"Значение\", Ok",
       [&] {
         list_ = std::make_unique<TSCVarList>(nullptr);
         std::unique_ptr<TOMVarAddr> rate = NewVar("global", "Курс", "Число");
         list_->Add(rate->Clone());
         Page(kVarModeGlobal);
         SelectRow(page_->Tree(), "Курс");
         steps_.push_back(Ok<TVarPropsDialog>([](TVarPropsDialog& dialog) {
           dialog.NameEdit()->Text()->SetText("Курс евро");
           dialog.ValueMemo()->Text()->SetText("101,25");
         }));
         page_->EditAction()->Execute();
         // The new name is read twice, from the model's variable and from the page's row, so an
         // edit that reached only one of them shows. at(0) throws on an empty page.
         return "\"" + SCVarOf(rate.get())->GetName() + "\" row \"" + Shown().at(0) + "\" value " +
                ValueText(*list_, *rate);
       },
       "\"Курс евро\" row \"Курс евро\" value 101,25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.act(), c.expected);
    EXPECT_TRUE(steps_.empty()) << "every dialog the case expected was opened";
    // Drops a step that was left unused, so that it does not answer a dialog of the next case.
    steps_.clear();
  }
}

TEST_F(VarListPanelTest, PictureOfTheGlobalPage) {
  std::unique_ptr<TOMVarAddr> rate = NewVar("global", "Курс", "Число");
  // Done while rate still holds the address; two lines on, it is moved into the list.
  static_cast<TOMStoredVar*>(SCVarOf(rate.get()))->SetAbout("курс валюты на сегодня");
  list_->Add(std::move(rate));
  // Stands between the two global variables, so the picture also shows a page whose rows are not
  // simply the first ones of the list.
  list_->Add(NewVar("local", "Скрытая", "строка"));
  list_->Add(NewVar("global", "Город", "строка"));
  Page(kVarModeGlobal);
  page_->Show();
  page_->Tree()->SetSelected(page_->Tree()->Items()->GetItem(0));
  EXPECT_EQ(Shown(), (Names{"Курс", "Город"}));
  Picture(page_.get(), "var_list_global.png");
}

}  // namespace
}  // namespace qx::test
