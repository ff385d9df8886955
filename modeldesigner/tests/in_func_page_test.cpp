// The incoming-functional page over the designer's model: the functionals offered per kind and
// attribute, the pending choice written before a source, the direct functional's parameters and
// actions, an array's element rows, an inherited source's deactivation, and the page's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "engine/functionals/incoming_base.h"
#include "engine/incoming/ref_in_funcs.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/in_func_page.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/source_dialogs.h"
#include "modeldesigner/tests/source_dialogs_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// Holds one incoming-functional page at a time in page_, with helpers that open it, pick its rows
// and read it back. A test usually gives an attribute its functional in the model, opens the page,
// selects a parameter row and runs an action. It then compares the page's tree and combo with the
// model itself, read through CalcIndex or ModelText. The row helpers go through page_, so a page
// must be open before they are called.
class InFuncPageTest : public SourceDialogFixture {
protected:
  TOMInFuncPropPanel* Open(const std::string& type, const std::string& attr, uint8_t kind) {
    return OpenIDT(IDT(type), model_.IDA(type, attr), kind);
  }
  TOMInFuncPropPanel* OpenIDT(int32_t idt, int32_t ida, uint8_t kind) {
    // Lets a test open several pages in turn, each replacing the one before; on the first call
    // page_ is null and the delete does nothing.
    delete page_;
    {
      TLayoutScope scope;
      page_ = new TOMInFuncPropPanel(app_->MainForm());
    }
    page_->SetParent(app_->MainForm());
    page_->SetBounds(0, 0, 420, 420);
    page_->SetAttrAddr(TOMAttrAddr::CreateFor(idt, ida, 0));
    page_->FuncKind = kind;
    EXPECT_TRUE(page_->LoadValues());
    return page_;
  }
  // The attribute computed by the functional of the registry position (by default the standard
  // functional of single values).
  void GiveStandardFunctional(const std::string& type, const std::string& attr, int32_t index = 0) {
    TModelChangeScope change;
    std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(IDT(type), model_.IDA(type, attr)), true);
    // An index of 0 stands for the default here, not for a functional. The 2 is the kind under
    // which the page is opened for a calculation, the one CalcIndex reads back.
    edit->Props().SetFuncIndex(2, index != 0 ? index : FuncManager().StdIncomingIndex(false));
    edit->Apply();
  }
  // The designer confirms a constant dialog with the text.
  void AnswerConstant(const std::string& text) {
    // The text is captured by value because the handler runs later, when an action opens the
    // dialog; by then a string made from a literal at the call is gone. A dialog of another class
    // gets false, so it is not confirmed.
    Answer([text](TQXCustomDialog& dialog) {
      auto* constant = dynamic_cast<TOMConstSourceDialog*>(&dialog);
      if (constant == nullptr) return false;
      constant->ValueMemo()->Text()->SetText(text);
      return true;
    });
  }
  // Parameter numbers repeat under the elements of an array, so a row is found by both numbers:
  // ParamRow(1, 2) is parameter 1 of the second element, ParamRow(1) that of the attribute as a
  // whole. Gives null when no row matches, which Select reports.
  TQXCustomTreeItem* ParamRow(int32_t param, int32_t element = 0) {
    for (TQXCustomTreeItem* item : page_->ParamTree()->AllItems())
      if (TOMInFuncPropPanel::ItemParam(item) == param && TOMInFuncPropPanel::ItemElement(item) == element) return item;
    return nullptr;
  }
  std::vector<int32_t> ParamNumbers() {
    std::vector<int32_t> params;
    for (TQXCustomTreeItem* item : page_->ParamTree()->AllItems())
      if (int32_t param = TOMInFuncPropPanel::ItemParam(item)) params.push_back(param);
    return params;
  }
  int32_t SocketRows() {
    int32_t count = 0;
    for (TQXCustomTreeItem* item : page_->ParamTree()->AllItems())
      if (page_->ItemSocket(item) != nullptr) ++count;
    return count;
  }
  // The visible add actions as four letters: value source, constant, reference, grouping.
  std::string AddActions() {
    // A hidden action leaves '-' in its place, so "VC--" reads as value source and constant
    // visible, reference and grouping hidden.
    std::string text;
    text += page_->AddValueSourceAction()->Visible() ? 'V' : '-';
    text += page_->AddConstantAction()->Visible() ? 'C' : '-';
    text += page_->AddReferenceAction()->Visible() ? 'R' : '-';
    text += page_->AddGroupingAction()->Visible() ? 'G' : '-';
    return text;
  }
  // Asks the model, not the page, which lets a test tell a functional merely picked in the combo
  // from one already written.
  int32_t CalcIndex(const std::string& type, const std::string& attr) {
    return FuncRegIndex(model_.Attr(type, attr)->CalcFunc());
  }
  void Select(TQXCustomTreeItem* item) {
    // A fatal assertion leaves this function only: the failure is recorded, the selection stays as
    // it was and the calling test goes on.
    ASSERT_NE(item, nullptr);
    page_->ParamTree()->SetSelected(item);
  }

  // Text for failure messages. Google Test evaluates what is streamed into a check only when the
  // check fails, so a passing test does not walk the sockets.
  std::string Sockets(const std::string& type, const std::string& attr) {
    std::string text;
    const TAttr* decl = model_.Attr(type, attr);
    for (TSocket* socket = nullptr; decl->NextSocket(socket, 0);)
      text += "[ids=" + std::to_string(socket->IDS) + " k=" + std::to_string(socket->Kind) + " c1=" + std::to_string(socket->Code1) +
              " c2=" + std::to_string(socket->Code2) + " e=" + std::to_string(socket->Element) +
              " m=" + std::to_string(decl->Sockets->MarksOf(socket->IDS)) + "]";
    return text;
  }

  TOMInFuncPropPanel* page_ = nullptr;  // owned by the main window
};

bool IsLimit(int32_t index) {
  TClass cls = FuncManager().FuncClass(fkIncoming, index);
  return cls != nullptr && cls->InheritsFrom(TLimitIncomingFunc::StaticClass());
}

TEST_F(InFuncPageTest, TheFunctionalsOfferedFollowTheKindAndTheAttribute) {
  struct Case {
    const char* type;
    const char* attr;
    uint8_t kind;
    bool fixed;
  } cases[] = {
      {"Фирма", "Оборот", 2, false}, {"Фирма", "Оборот", 1, false}, {"Фирма", "Оборот", 3, false},
      // A single-valued relation end's calculation is fixed; so are the system attributes'.
      {"Фирма", "Город", 2, true},   {"Сотрудник", "Город", 2, true},   {"Фирма", "Тип", 2, true},     {"Фирма", "Тип", 1, true},
      {"Фирма", "Сотрудники", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + " kind " + std::to_string(c.kind));
    Open(c.type, c.attr, c.kind);
    TQXComboBox* combo = page_->FuncCombo();
    const int32_t count = combo->GetItems()->Count();
    if (c.fixed) {
      ASSERT_EQ(count, 1);
      // Only the calculation is compared with the model; for another kind the single entry must
      // carry 0, which shows as no functional.
      const int32_t current = c.kind == 2 ? CalcIndex(c.type, c.attr) : 0;
      EXPECT_EQ(combo->GetSelectedData(), current);
      if (current == 0) {
        EXPECT_EQ(combo->GetText(), "[Нет функции]");
      }
      continue;
    }
    ASSERT_GT(count, 1);
    EXPECT_EQ(Caption(combo->GetItems()->GetItem(0)), "[Нет функции]");
    // The comparison works both ways: kind 3 must offer limits and nothing else, kinds 1 and 2 no
    // limit at all. Entry 0 is skipped as the empty choice, and each entry is selected because its
    // index is read from the selection.
    for (int32_t i = 1; i < count; ++i) {
      combo->SetItemIndex(i);
      EXPECT_EQ(IsLimit(static_cast<int32_t>(combo->GetSelectedData())), c.kind == 3) << combo->GetText();
    }
  }
}

TEST_F(InFuncPageTest, APickedFunctionalHidesTheSocketsUntilASourceWritesItFirst) {
  GiveStandardFunctional("Фирма", "Оборот");
  Open("Фирма", "Оборот", 2);
  AnswerConstant("5");
  Select(ParamRow(1));
  page_->AddSource(isConstant);
  ASSERT_EQ(SocketRows(), 1);
  const int32_t standard = CalcIndex("Фирма", "Оборот");
  EXPECT_TRUE(page_->FuncStored);

  // Another functional: pending, its parameters without sockets, the model unchanged.
  TQXComboBox* combo = page_->FuncCombo();
  int32_t other = -1;
  // Stops at the first functional that differs from the stored one and has a parameter to take a
  // source. The selection is not moved after that, so the combo still stands on this entry when
  // chosen is read.
  for (int32_t i = 1; i < combo->GetItems()->Count() && other < 0; ++i) {
    combo->SetItemIndex(i);
    if (combo->GetSelectedData() != standard && !ParamNumbers().empty()) other = i;
  }
  ASSERT_GE(other, 0);
  const int32_t chosen = static_cast<int32_t>(combo->GetSelectedData());
  EXPECT_FALSE(page_->FuncStored);
  EXPECT_EQ(SocketRows(), 0);
  EXPECT_EQ(CalcIndex("Фирма", "Оборот"), standard);

  // A source added writes the choice first, then the source goes to it.
  Select(ParamRow(ParamNumbers().front()));
  AnswerConstant("7");
  page_->AddSource(isConstant);
  EXPECT_EQ(CalcIndex("Фирма", "Оборот"), chosen);
  EXPECT_TRUE(page_->FuncStored);
  // One row, not two: the constant 5 given to the former functional is not shown with the new one.
  EXPECT_EQ(SocketRows(), 1) << Sockets("Фирма", "Оборот") << " chosen " << chosen;
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  // Loading again shows what the model holds.
  page_->LoadValues();
  EXPECT_EQ(page_->FuncCombo()->GetSelectedData(), chosen);
  EXPECT_EQ(SocketRows(), 1);
}

TEST_F(InFuncPageTest, TheDirectFunctionalShowsItsParametersWithTheirOwnSourceKinds) {
  // Сотрудник.Город follows the employee's firm's city; the fixture's functional is made again by
  // the registry, as a loaded model's are, so that it knows its declaration.
  TAttr* city = model_.Attr("Сотрудник", "Город");
  city->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, FuncManager().IndexOfClass(TInFunc_Direct::StaticClass(), fkIncoming), 2, city));
  ASSERT_EQ(FuncManager().FuncClass(fkIncoming, CalcIndex("Сотрудник", "Город")), TInFunc_Direct::StaticClass());
  Open("Сотрудник", "Город", 2);
  EXPECT_EQ(ParamNumbers(), (std::vector<int32_t>{1, 2, 4, 5, 7}));
  struct Case {
    int32_t param;
    const char* actions;
  } cases[] = {{1, "V---"}, {2, "--R-"}, {4, "V---"}, {5, "---G"}, {7, "----"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    // A parameter row is selected here, not a source beneath it, so properties and deletion stay
    // hidden even where a source can be added.
    Select(ParamRow(c.param));
    EXPECT_EQ(AddActions(), c.actions);
    EXPECT_FALSE(page_->PropsAction()->Visible());
    EXPECT_FALSE(page_->DeleteAction()->Visible());
  }
  page_->ParamTree()->ClearSelection();
  EXPECT_EQ(AddActions(), "----");
}

TEST_F(InFuncPageTest, EveryOtherFunctionalTakesValueSourcesAndConstantsOnEveryParameter) {
  Open("Фирма", "Оборот", 2);
  TQXComboBox* combo = page_->FuncCombo();
  // Keeps the test from passing when no functional shows a parameter, since the inner checks would
  // then not run.
  int32_t checked = 0;
  for (int32_t i = 1; i < combo->GetItems()->Count(); ++i) {
    combo->SetItemIndex(i);
    SCOPED_TRACE(combo->GetText());
    for (int32_t param : ParamNumbers()) {
      Select(ParamRow(param));
      EXPECT_EQ(AddActions(), "VC--") << param;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST_F(InFuncPageTest, AnArrayShowsEachElementWithItsOwnParametersAndSockets) {
  GiveStandardFunctional("Фирма", "Пара");
  Open("Фирма", "Пара", 2);
  TQXTreeItemList* top = page_->ParamTree()->Items();
  // Three top rows for two elements: the unnamed first one belongs to the attribute as a whole,
  // element 0, and rows 1 and 2 to the elements of the same number.
  ASSERT_EQ(top->Count(), 3);
  EXPECT_EQ(Caption(top->GetItem(0)), "");
  EXPECT_EQ(Caption(top->GetItem(1)), "Левый");
  EXPECT_EQ(Caption(top->GetItem(2)), "Правый");
  for (int32_t element : {1, 2}) {
    AnswerConstant(std::to_string(element * 10));
    Select(ParamRow(1, element));
    page_->AddSource(isConstant);
  }
  // Reloaded so that the rows checked below come from the model and not from the additions just
  // made on the page.
  page_->LoadValues();
  for (int32_t element = 0; element <= 2; ++element) {
    SCOPED_TRACE(element);
    TQXCustomTreeItem* row = ParamRow(1, element);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetParentItem(), top->GetItem(element));
    EXPECT_EQ(row->GetChildCount(), element == 0 ? 0 : 1) << Sockets("Фирма", "Пара");
    if (element == 0) continue;
    TOMSocket* socket = page_->ItemSocket(row->Children()->GetItem(0));
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Decl->Element, element);
  }
}

TEST_F(InFuncPageTest, DecliningTheDeactivationOfAnInheritedSourceChangesNothing) {
  GiveStandardFunctional("Фирма", "Оборот");
  Open("Фирма", "Оборот", 2);
  AnswerConstant("5");
  Select(ParamRow(1));
  page_->AddSource(isConstant);
  int32_t branch = 0;
  {
    TModelChangeScope change;
    branch = CreateSubclass(*model_.Type("Фирма"), "Филиал")->IDT;
  }
  const int32_t ida = model_.IDA("Фирма", "Оборот");
  // The attribute's number comes from Фирма and is paired with the branch's type, which makes the
  // same source an inherited one on this page.
  OpenIDT(branch, ida, 2);
  ASSERT_EQ(SocketRows(), 1);
  TQXCustomTreeItem* row = ParamRow(1)->Children()->GetItem(0);
  Select(row);
  std::vector<std::string> asked;
  bool answer = false;
  // Stands in for the page's messages. The lambda holds answer by reference, so setting it to true
  // later changes the reply without a new handler; the mark after the caption tells a question
  // from a plain notice.
  page_->Ask = [&](const std::string& caption, const std::string&, bool question) {
    asked.push_back(caption + (question ? "?" : "!"));
    return answer;
  };
  // Its properties are only explained.
  page_->PropsExecute();
  EXPECT_EQ(asked, (std::vector<std::string>{"Изменение соединение!"}));
  const std::string before = ModelText();
  const std::vector<std::string> rows = Rows(*page_->ParamTree());
  // Declined: the model's text, the tree's rows and both depth counters must stay as they were, so
  // no change is left open.
  page_->DeleteExecute();
  EXPECT_EQ(asked.back(), "Удаление источника?");
  EXPECT_EQ(ModelText(), before);
  EXPECT_EQ(Rows(*page_->ParamTree()), rows);
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
  // Agreed: switched off in the branch, kept in the base class.
  answer = true;
  Select(ParamRow(1)->Children()->GetItem(0));
  page_->DeleteExecute();
  EXPECT_EQ(SocketRows(), 0);
  // Checked again after loading, since an empty tree alone would not prove that the model holds
  // the deactivation.
  page_->LoadValues();
  EXPECT_EQ(SocketRows(), 0);
  Open("Фирма", "Оборот", 2);
  EXPECT_EQ(SocketRows(), 1);
}

// The page hosted in a dialog on a desktop panel, as the class constructor opens it: each source
// dialog runs its own modal loop beside the host and shows there. A dialog left without a parent
// never showed, and its loop took every click of the designer.
TEST_F(InFuncPageTest, EachSourceDialogShowsBesideTheDialogHostingThePage) {
  GiveStandardFunctional("Фирма", "Оборот");
  TAttr* city = model_.Attr("Сотрудник", "Город");
  city->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, FuncManager().IndexOfClass(TInFunc_Direct::StaticClass(), fkIncoming), 2, city));
  struct Case {
    const char* type;
    const char* attr;
    int32_t param;
    TInFuncSourceKind kind;
    const char* dialog;
  } cases[] = {
      {"Фирма", "Оборот", 1, isConstant, "TOMConstSourceDialog"},
      {"Фирма", "Оборот", 1, isValueSource, "TOMRouteSourceDialog"},
      {"Сотрудник", "Город", 2, isReference, "TOMDirectSourceDialog"},
      {"Сотрудник", "Город", 5, isGrouping, "TOMGroupingSourceDialog"},
  };
  auto* desktop = new TQXCustomPanel(app_->MainForm());
  desktop->SetParent(app_->GetMainPanel());
  desktop->SetBounds(0, 0, 1000, 700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    std::unique_ptr<TQXPropHostDialog> host = NewDialog<TQXPropHostDialog>();
    host->SetParent(desktop);
    // Owned by the host, for this case only.
    page_ = new TOMInFuncPropPanel(host.get());
    // The page is kept in page_ too, because ParamRow and Select work through it.
    TOMInFuncPropPanel* page = page_;
    page->SetAttrAddr(TOMAttrAddr::CreateFor(IDT(c.type), model_.IDA(c.type, c.attr), 0));
    page->FuncKind = 2;
    host->SetPropPanel(page);
    host->Show();
    ASSERT_TRUE(page->LoadValues());
    Select(ParamRow(c.param));
    std::string ran;
    TWinControl* parent = nullptr;
    bool shown = false;
    SetDesignerDialogRunner([&](TQXCustomDialog& dialog) {
      ran = dialog.ClassName();
      parent = dialog.Parent();
      // Looked at from inside the dialog's own loop, then cancelled there.
      QueueCall([&dialog, &shown] {
        shown = dialog.Showing();
        dialog.SetModalResult(2);
      });
      // By now the call above is queued; Execute's loop runs it, and the modal result set there
      // ends the loop, which would otherwise wait for a user.
      return dialog.Execute();
    });
    page->AddSource(c.kind);
    // The runner refers to locals of this pass, so it is taken away before they go out of scope.
    SetDesignerDialogRunner(nullptr);
    EXPECT_EQ(ran, c.dialog);
    // The dialog's parent is the desktop panel, the host's own parent, and not the host.
    EXPECT_EQ(parent, desktop);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Application->ModalLevel(), 0);
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    // The host deletes the page at the end of the pass; page_ must not keep pointing at it, or a
    // later Open would delete it again.
    page_ = nullptr;
  }
}

TEST_F(InFuncPageTest, ThePageOfATwoElementArray) {
  GiveStandardFunctional("Фирма", "Пара");
  Open("Фирма", "Пара", 2);
  AnswerConstant("12");
  Select(ParamRow(1, 1));
  page_->AddSource(isConstant);
  page_->ParamTree()->FullExpand();
  EXPECT_TRUE(SaveWindowScreenshot(page_, TestOutputDir() + "/in_func_page.png"));
}

}  // namespace
}  // namespace qx::test
