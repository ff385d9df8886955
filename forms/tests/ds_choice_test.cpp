// The designer's choice of a data source (the source tree and the source box) and the formula text
// panel over a data source: refilling only for another list, selections kept for unlisted sources,
// markers appended at the end whatever the caret, escaped paths and variable names that read back
// through the data-value formula, and a source without a class.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/tree_managers.h"
#include "forms/design/design_forms.h"
#include "forms/design/ds_list_tree.h"
#include "forms/fields/attr_func_dialog.h"
#include "forms/fields/ds_select_combo.h"
#include "forms/fields/formula_text_panel.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/fields_form.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/functional_base.h"
#include "model/om/om_vars.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/records/var_list.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

class DSChoiceTest : public FieldsFormFixture {
protected:
  void SetUp() override {
    FieldsFormFixture::SetUp();
    StartDesigner();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Фирма"}};
    // The names contain the signs that have a meaning inside a marker: the bar, both braces and
    // the backslash. "Ряд" has three elements, for a marker that names one of them.
    tables.Attrs = {{"Товар", "Имя", "строка"},   {"Товар", "a|b", "строка"},  {"Товар", "c{d", "строка"},
                    {"Товар", "e}f", "строка"},   {"Товар", "g\\h", "строка"}, {"Товар", "}{|\\", "строка"},
                    {"Товар", "Ряд", "строка", PhysicSingle, 3}};
    model_.Build(tables, {});
    form_addr_ = NewListForm("Товар");
    form_ = OpenListForm(*form_addr_, false);
    source_ = dynamic_cast<TClDataSource*>(form_->DataSource());
    ASSERT_NE(source_, nullptr);
    for (const char* name : {"Первый", "Второй", "Третий"}) {
      // owned_ keeps the sources alive, while list_ is given bare pointers to them.
      auto* source = new TClDataSource(nullptr);
      source->SetName(name);
      owned_.emplace_back(source);
      list_.Add(source);
    }
  }
  void TearDown() override {
    // The panel points to the form's source, so it goes before the base TearDown ends the session.
    panel_.reset();
    FieldsFormFixture::TearDown();
  }
  TFormulaTextPanel& Panel() {
    if (panel_ == nullptr) {
      // Made on first use. A test that resets panel_ gets a new panel here, without the choices it
      // had installed on the old one.
      panel_ = std::make_unique<TFormulaTextPanel>(nullptr);
      panel_->DataSource = source_;
    }
    return *panel_;
  }
  // The next attribute choice answers the attribute and functional; counts the choices asked.
  void AnswerAttr(const TOMAttrAddr* attr, int32_t out_func) {
    // The lambda keeps the caller's pointer and clones it at each choice, so the address must live
    // until the insert has run. A nil address is answered as a confirmed choice with nothing
    // chosen.
    Panel().ChooseAttr = [this, attr, out_func](TFormulaTextPanel&, const TOMTypeAddr&, std::unique_ptr<TOMAttrAddr>& chosen,
                                                int32_t& func) {
      ++asked_;
      chosen = attr != nullptr ? attr->Clone() : nullptr;
      func = out_func;
      return true;
    };
  }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const std::string& name, int32_t elem = 0) {
    TAttr* attr = model_.Attr("Товар", name);
    // Element 0 stands for the attribute without an element number; with 2 the address names the
    // second element and the marker ends in ":2".
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, attr->IDA, elem);
  }
  std::unique_ptr<TOMVarAddr> AddVar(const std::string& name) {
    auto* var = new TOMGlobalVar;
    var->SetName(name);
    var->SetVarType(OMGlobal()->TypeByID(model_.Type("строка")->IDT));
    var->SetValPhys(PhysicSingle);
    // The variable is committed before its key is used to build the address. The source's list
    // gets a clone, and the caller keeps the original for comparing.
    var->Commit();
    std::unique_ptr<TOMVarAddr> addr = TOMVarAddr::CreateFor(var->Key);
    source_->Vars()->Add(addr->Clone());
    return addr;
  }
  // The operand the text reads back as through the data-value formula of the source's class.
  TDataFormulaItem* ReadBack(const std::string& text) {
    // The formula is kept in a member because the returned item belongs to its tree. The next call
    // replaces the formula, so an item is good only until then.
    formula_ = std::make_unique<TDataValueFormula>();
    // Class and variables are set before the text, since the names in the markers are looked up
    // among them.
    formula_->SetClassAddr(source_->ClassAddr()->Clone());
    formula_->Vars = source_->Vars();
    formula_->SetText(text);
    // Gives nil when the text as a whole is anything other than one data operand.
    return dynamic_cast<TDataFormulaItem*>(formula_->Root());
  }

  std::unique_ptr<TOMFormAddr> form_addr_;
  TDesignForm* form_ = nullptr;
  TClDataSource* source_ = nullptr;
  std::vector<std::unique_ptr<TClDataSource>> owned_;
  TDSList list_;
  std::unique_ptr<TFormulaTextPanel> panel_;
  std::unique_ptr<TDataValueFormula> formula_;
  int asked_ = 0;
};

// The two controls behind one face: the list, the selected source and the selection by source.
struct TSourceControl {
  const char* what;
  std::function<void(DSChoiceTest&, std::unique_ptr<TComponent>&)> make;
};

TEST_F(DSChoiceTest, TheSameListAgainKeepsItemsAndSelectionAndAnUnlistedSourceChangesNothing) {
  TDSList other;
  // Indexes start at 0, so the other list holds "Третий" alone, a source that list_ has as well.
  // The selection must be dropped even though the two lists overlap.
  other.Add(list_.GetSource(2));
  auto tree = std::make_unique<TDSListTree>(nullptr);
  auto combo = std::make_unique<TDSSelectCombo>(nullptr);
  // Wraps the tree and the combo in the same four calls, so one sequence of checks holds both to
  // the same behaviour.
  struct Face {
    const char* what;
    std::function<void(const TDSList*)> set;
    std::function<TCustomDataSource*()> selected;
    std::function<void(const TCustomDataSource*)> select;
    std::function<int32_t()> count;
  } faces[] = {
      {"tree", [&](const TDSList* l) { tree->SetDSList(l); }, [&] { return tree->GetSelectedDS(); },
       [&](const TCustomDataSource* s) { tree->SelectDS(s); }, [&] { return tree->SourceCount(); }},
      {"combo", [&](const TDSList* l) { combo->SetDSList(l); }, [&] { return combo->GetSelectedDS(); },
       [&](const TCustomDataSource* s) { combo->SelectDS(s); }, [&] { return combo->SourceCount(); }},
  };
  for (const Face& f : faces) {
    SCOPED_TRACE(f.what);
    f.set(&list_);
    EXPECT_EQ(f.count(), 3);
    EXPECT_EQ(f.selected(), nullptr) << "a fill selects nothing";
    f.select(list_.GetSource(1));
    EXPECT_EQ(f.selected(), list_.GetSource(1));
    f.set(&list_);
    EXPECT_EQ(f.selected(), list_.GetSource(1)) << "the same list again does not refill";
    // source_ belongs to the form and was not added to list_.
    f.select(source_);
    EXPECT_EQ(f.selected(), list_.GetSource(1)) << "an unlisted source keeps the selection";
    f.select(nullptr);
    EXPECT_EQ(f.selected(), list_.GetSource(1)) << "nil keeps the selection";
    f.select(list_.GetSource(1));
    EXPECT_EQ(f.selected(), list_.GetSource(1)) << "the selected source again";
    f.set(&other);
    EXPECT_EQ(f.count(), 1);
    EXPECT_EQ(f.selected(), nullptr) << "another list refills";
    f.select(list_.GetSource(2));
    EXPECT_EQ(f.selected(), list_.GetSource(2));
    f.set(nullptr);
    EXPECT_EQ(f.count(), 0);
    EXPECT_EQ(f.selected(), nullptr);
  }
}

TEST_F(DSChoiceTest, EveryAttributeMarkerIsAppendedAndReadsBackToTheSameAttributeAndFunctional) {
  // A special sign is written as a backslash and its two hex digits, so "a|b" becomes "a\7cb" and
  // its bar is not taken for the one before the functional. A backslash is escaped twice: the path
  // turns it into "\5c", and the marker then writes that backslash as "\5c" too, giving "\5c5c".
  struct Case {
    const char* name;
    int32_t elem;
    int32_t out_func;
    const char* marker;
  } cases[] = {
      {"Имя", 0, 0, "%{Имя}"},
      {"Имя", 0, 3, "%{Имя|3}"},
      {"a|b", 0, 0, "%{a\\7cb}"},
      {"c{d", 0, 0, "%{c\\7bd}"},
      {"e}f", 0, 2, "%{e\\7df|2}"},
      {"g\\h", 0, 0, "%{g\\5c5ch}"},  // the path text writes the backslash as "\5c" itself
      {"}{|\\", 0, 0, "%{\\7d\\7b\\7c\\5c5c}"},
      {"Ряд", 2, 0, "%{Ряд:2}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel().SetText("1 = ");
    Panel().TextEdit()->Text()->SetCaretIndex(0);  // the caret before the text
    // Declared inside the loop and alive until the end of the round, because the installed choice
    // refers to it by pointer.
    std::unique_ptr<TOMAttrAddr> attr = AttrAddr(c.name, c.elem);
    AnswerAttr(attr.get(), c.out_func);
    Panel().InsertAttrAction()->Execute();
    EXPECT_EQ(Panel().GetText(), std::string("1 = ") + c.marker) << "appended at the end";
    // Only the marker is read back, without the "1 = " before it, so that the operand is the root
    // of the formula.
    TDataFormulaItem* item = ReadBack(c.marker);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->Addr(), nullptr);
    EXPECT_TRUE(item->Addr()->Equals(*attr)) << item->Addr()->AsText();
    EXPECT_EQ(item->OutFunc, c.out_func);
  }
}

TEST_F(DSChoiceTest, NoAttributeAndASourceWithoutAClassInsertNothing) {
  Panel().SetText("x");
  AnswerAttr(nullptr, 0);
  Panel().InsertAttr();
  EXPECT_EQ(Panel().GetText(), "x") << "no attribute chosen";
  TClDataSource bare(nullptr);
  Panel().DataSource = &bare;
  // The earlier insert has already counted one choice. From zero, the check below proves that the
  // missing class is reported before anything is asked.
  asked_ = 0;
  try {
    Panel().InsertAttr();
    ADD_FAILURE() << "inserted without a class";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "В источнике данных не указан класс");
  }
  EXPECT_EQ(asked_, 0) << "no choice offered";
  EXPECT_EQ(Panel().GetText(), "x");
  // bare is a local object and the panel outlives it, so the panel is pointed back at the form's
  // source before the test ends.
  Panel().DataSource = source_;
}

TEST_F(DSChoiceTest, AVariableMarkerReadsBackToTheVariableWhateverItsName) {
  const char* names[] = {"Скидка", "a}b", "c|d", "e{f", "g\\h"};
  std::vector<std::unique_ptr<TOMVarAddr>> vars;
  // All variables are added before the first insert, so each round is offered the full list of
  // five.
  for (const char* name : names) vars.push_back(AddVar(name));
  for (size_t i = 0; i < vars.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::vector<TOMCustomVar*> offered;
    // The lambda refers to locals of this round, so it is good only while the round lasts. The
    // next round, or the cancelling choice after the loop, replaces it.
    Panel().ChooseVar = [&](TFormulaTextPanel&, const std::vector<TOMCustomVar*>& list) {
      offered = list;
      return SCVarOf(vars[i].get());
    };
    Panel().SetText("");
    Panel().InsertVarAction()->Execute();
    EXPECT_EQ(offered.size(), vars.size()) << "the source's variables are offered";
    const std::string marker = Panel().GetText();
    ASSERT_FALSE(marker.empty());
    TDataFormulaItem* item = ReadBack(marker);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->Addr(), nullptr) << marker;
    EXPECT_TRUE(item->Addr()->Equals(*vars[i])) << marker;
  }
  // A nil variable counts as a cancelled choice and leaves the text as it was.
  Panel().ChooseVar = [](TFormulaTextPanel&, const std::vector<TOMCustomVar*>&) { return nullptr; };
  Panel().SetText("y");
  Panel().InsertVar();
  EXPECT_EQ(Panel().GetText(), "y") << "cancelled";
}

// The panel's own choice: "Выбор атрибута" over the source's class, whose "Функция" list follows
// the selected attribute; "[Нет функции]" writes no "|" part, a functional its registry index.
TEST_F(DSChoiceTest, TheAttributeDialogOffersTheFunctionalsOfTheSelectedAttributeAndThePanelWritesTheChoice) {
  TMetaConstructor* constructor = GetMetaConstructor();
  ASSERT_NE(constructor, nullptr);
  TAttr* name_attr = model_.Attr("Товар", "Имя");
  // The expected functionals come from the constructor itself, by the attribute's physical kind
  // and type, so the test does not depend on which ones are registered.
  std::vector<TOutFuncDecl*> applicable = constructor->ApplicableOutFuncs(name_attr->Physic, name_attr->AType);
  struct Case {
    const char* what;
    int32_t func_item;  // the "Функция" item chosen; -1 Cancel
    std::string marker;
  } cases[] = {
      {"Cancel: nothing", -1, ""},
      {"[Нет функции]", 0, "%{Имя}"},
      {"the first functional", 1,
       applicable.empty() ? std::string() : "%{Имя|" + std::to_string(applicable.front()->RegIndex) + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // If no functional applies, the third case has no item 1 to choose and is skipped. Its empty
    // marker is then not compared.
    if (c.func_item > static_cast<int32_t>(applicable.size())) continue;
    // The other tests replace ChooseAttr. A fresh panel has its own dialog and an empty text, so
    // Cancel must leave "".
    panel_.reset();  // a new panel with its own choice
    bool answered = false;
    // InsertAttr does not return until its modal dialog closes, so the steps are queued beforehand
    // and run inside the dialog's message loop.
    QueueCall([&] {
      auto* dialog = FindModal<TSelectAttrAndFuncDialog>(app_->GetMainPanel());
      // If no dialog is found, answered stays false and the check after the insert fails.
      if (dialog == nullptr) return;
      answered = true;
      EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Выбор атрибута");
      dialog->AttrTree()->ClearSelection();
      EXPECT_EQ(dialog->GetSelectedAttr(), nullptr);
      EXPECT_EQ(dialog->FuncList()->Items()->Count(), 0) << "no attribute, no functions";
      std::unique_ptr<TOMAttrAddr> name = AttrAddr("Имя");
      dialog->TreeManager()->SelectValue(name.get());
      ASSERT_NE(dialog->GetSelectedAttr(), nullptr);
      EXPECT_TRUE(dialog->GetSelectedAttr()->Equals(*name));
      // One more than the functionals, for "[Нет функции]" at index 0. The functional at position
      // i of the list is therefore item i + 1.
      ASSERT_EQ(dialog->FuncList()->Items()->Count(), static_cast<int32_t>(applicable.size()) + 1);
      EXPECT_EQ(static_cast<TQXTreeItem*>(dialog->FuncList()->Items()->GetItem(0))->Caption(), "[Нет функции]");
      EXPECT_EQ(dialog->FuncList()->GetSelected(), dialog->FuncList()->Items()->GetItem(0)) << "the first selected";
      EXPECT_EQ(dialog->GetSelectedFunc(), 0);
      for (size_t i = 0; i < applicable.size(); ++i)
        EXPECT_EQ(static_cast<TQXTreeItem*>(dialog->FuncList()->Items()->GetItem(static_cast<int32_t>(i) + 1))->Caption(),
                  applicable[i]->Caption);
      if (c.func_item < 0) {
        // Result 2 closes the dialog as cancelled, and 1 at the end accepts the choice.
        dialog->SetModalResult(2);
        return;
      }
      // Item 0 is selected already when the list fills, so the selection is cleared before the
      // item of the case is chosen.
      dialog->FuncList()->ClearSelection();
      dialog->FuncList()->SetSelected(dialog->FuncList()->Items()->GetItem(c.func_item));
      dialog->SetModalResult(1);
    });
    Panel().InsertAttr();
    EXPECT_TRUE(answered);
    EXPECT_EQ(Panel().GetText(), c.marker);
  }
}

}  // namespace
}  // namespace qx::test
