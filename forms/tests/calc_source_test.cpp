// The calculator and the list value on a list form of a local designer session over a personal
// store: per row in a grid column, on the current row in an edit field, over a source without
// objects, the formula kept with the form, its parse errors, and the calculator's page.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/cell_grid.h"
#include "controls/widgets/data_field.h"
#include "forms/design/grid.h"
#include "forms/design/modal_form_caller.h"
#include "forms/design/grid_columns.h"
#include "forms/fields/calc_source.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/formula_text_panel.h"
#include "forms/tests/value_sources_support.h"
#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/ds_selection.h"

namespace qx::test {
namespace {

// Товар (Имя, Цена) with three objects, Камень without any, a list form of each.
class CalcSourceTest : public ValueSourcesFixture {
protected:
  // The base fixture's setup goes first, then the model, then the forms, because NewFormOf takes
  // the IDT that the started model gives each type. Tests open the two list forms through the
  // addresses kept here.
  void SetUp() override {
    ValueSourcesFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Камень"}};
    // Цена and Вес are numbers because the formulas calculate with them. Имя is a text, which
    // makes "%{Имя} * 2" a formula that fails in the parse error test.
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}, {"Камень", "Вес", "Число"}};
    // The prices are chosen so that rows cannot be confused: 10, 25 and 7 double to 20, 50 and 14.
    // No object of Камень is added, so its list form has a source without objects.
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}, {"Цена", "10"}}},
                            {"b", "Товар", {{"Имя", "Бета"}, {"Цена", "25"}}},
                            {"c", "Товар", {{"Имя", "Гамма"}, {"Цена", "7"}}}});
    goods_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
    stones_ = NewFormOf(model_.Type("Камень")->IDT, "Камни", ftClass, fkList);
  }
  TDesignForm* Open(const TOMFormAddr& addr) { return Load<TDesignForm>(addr); }
  // A calculator with the text over the source (no text: a list value), as the designer's page
  // sets it once the value source has its source.
  std::unique_ptr<TCustomDataPart> Part(TCustomScenarioEntity* form, const char* formula, bool list_mode) {
    // A null formula selects the list value, which gets neither a source nor a text here. An empty
    // string would still make a calculator.
    std::unique_ptr<TCustomDataPart> part;
    if (formula == nullptr) {
      part = std::make_unique<TDPListValue>(nullptr);
    } else {
      auto calc = std::make_unique<TDPCalc>(nullptr);
      // The source is set before the text because the names in "%{...}" are looked up while the
      // text is being set, and an unknown attribute is an error at that point.
      calc->SetDataSource(Source(form));
      calc->SetFormulaText(formula);
      part = std::move(calc);
    }
    // Callers pass true for a part that goes into a grid column and false for one in an edit field
    // or on an object form.
    part->SetListMode(list_mode);
    return part;
  }
  // The grid a new list form starts with.
  static TDGrid* FormGrid(TDesignForm* form) { return Child<TDGrid>(form); }
  // The column takes the part over, so a caller that needs the part afterwards has to ask the
  // column for it. UpdateView comes after the part is in place.
  TDGridEdit* AddColumn(TDGrid* grid, std::unique_ptr<TCustomDataPart> part) {
    auto* column = Place<TDGridEdit>(grid);
    column->SetDataPart(std::move(part));
    column->UpdateView();
    return column;
  }
  // Reads what the grid control holds, top row first. A missing cell yields "<no cell>", which
  // keeps a gap distinct from a cell whose text is empty; the list value's check depends on that
  // difference.
  static std::vector<std::string> ColumnTexts(TDGrid* grid, int32_t column) {
    std::vector<std::string> texts;
    for (int32_t row = 0; row < grid->GridCtrl()->RowCount(); ++row) {
      TGridCell* cell = grid->GridCtrl()->GetCellObject({column, row});
      texts.push_back(cell != nullptr ? cell->GetText()->Text() : "<no cell>");
    }
    return texts;
  }
  // The prices of the rows, in the page's order, as the formula "%{Цена} * 2" gives them.
  std::vector<std::string> DoubledPrices(TClDataSource* source) {
    // The prices come straight from the source, without a calculator, so they can serve as an
    // independent expectation. Walking the rows moves the source's current row and leaves it on
    // the last one; a caller that needs a certain row must set it again afterwards.
    std::vector<std::string> texts;
    std::unique_ptr<TOMAttrAddr> price = Attr("Товар", "Цена");
    for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
      source->SetCurrent(source->Selection().Row(row)->Main->Address.get());
      std::unique_ptr<TOMValue> value = source->QueryValue(*price, 0, nullptr);
      // The number is doubled and then cut to an int, so "25" becomes 25.0, then 50, then "50".
      // This suits whole prices; a fraction left after doubling would be lost.
      const double number = std::stod(value->Value()->GetText());
      texts.push_back(std::to_string(static_cast<int>(number * 2)));
    }
    return texts;
  }

  // Owned addresses of the two list forms. Tests free the entities they open, while the addresses
  // stay usable for opening the same form again.
  std::unique_ptr<TOMFormAddr> goods_, stones_;
};

// Three columns are added to a form opened in run mode: a plain attribute, an expression and a
// list value. The grid is told of the change by ModeChanged before the form starts, and the rows
// are counted after the start.
TEST_F(CalcSourceTest, AGridColumnEvaluatesEachRowAndAListValueShowsNothing) {
  Session()->SetDesignMode(false);
  TDesignForm* form = Open(*goods_);
  TDGrid* grid = FormGrid(form);
  ASSERT_NE(grid, nullptr);
  AddColumn(grid, Part(form, "%{Имя}", true));
  AddColumn(grid, Part(form, "%{Цена} * 2", true));
  AddColumn(grid, Part(form, nullptr, true));
  grid->ModeChanged();
  Start(form);
  ASSERT_EQ(grid->GridCtrl()->RowCount(), 3);
  const std::vector<std::string> names = ColumnTexts(grid, 0);
  // Only the copy is sorted, as the test does not fix the order of the rows. The unsorted names
  // still line up with the other columns by row index.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"Альфа", "Бета", "Гамма"})) << "each row its own object's value";
  // Each row's doubled price belongs to that row's name.
  const std::vector<std::string> doubled = ColumnTexts(grid, 1);
  // The expected number is picked by the name in the same row: Альфа gives 10 * 2 = 20, Бета 25 *
  // 2 = 50, and the remaining Гамма 7 * 2 = 14. A column that evaluated one row for the whole grid
  // would fail here.
  for (size_t row = 0; row < names.size(); ++row) {
    SCOPED_TRACE(names[row]);
    const char* expected = names[row] == "Альфа" ? "20" : names[row] == "Бета" ? "50" : "14";
    EXPECT_EQ(doubled[row], expected);
  }
  // Empty texts, not "<no cell>": the list value's cells exist in the three rows but have nothing
  // to show.
  EXPECT_EQ(ColumnTexts(grid, 2), (std::vector<std::string>{"", "", ""}));
  TCustomScenarioEntity::FreeEntity(form);
}

// The same kind of formula is checked in two situations: with a current row that moves, and with
// no row at all.
TEST_F(CalcSourceTest, AFieldFollowsTheCurrentRowAndASourceWithoutObjectsGivesClearedOperands) {
  Session()->SetDesignMode(false);
  TDesignForm* form = Open(*goods_);
  auto* field = Place<TDEditField>(form, false);
  field->SetDataPart(Part(form, "%{Цена} + 1", false));
  field->ShowVisual();
  Start(form);
  TClDataSource* source = Source(form);
  std::unique_ptr<TOMAttrAddr> price = Attr("Товар", "Цена");
  for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
    source->SetCurrent(source->Selection().Row(row)->Main->Address.get());
    // Pending messages are handled before the editor is read, so that the field has caught up with
    // the new current row.
    Application->ProcessMessages();
    // The expectation is built from the source's own price of the current row, so it holds in
    // whatever order the rows come: a price of 10 must show as "11".
    const int expected = std::stoi(CurrentText(form, *price)) + 1;
    EXPECT_EQ(field->Editor()->Text()->Text(), std::to_string(expected)) << "row " << row;
  }
  EXPECT_FALSE(field->DataPart()->IsEditable()) << "a calculated value is never edited";
  TCustomScenarioEntity::FreeEntity(form);

  TDesignForm* stones = Open(*stones_);
  auto* weight = Place<TDEditField>(stones, false);
  weight->SetDataPart(Part(stones, "%{Вес} + 1", false));
  weight->ShowVisual();
  Start(stones);
  // Without this check the "1" below could come from a stored weight. With no object the operand
  // is cleared, and 0 + 1 gives "1".
  ASSERT_FALSE(Source(stones)->HasObjects());
  std::string text;
  weight->DataPart()->GetText(text);
  EXPECT_EQ(text, "1") << "the cleared weight counts as nothing";
  TCustomScenarioEntity::FreeEntity(stones);
}

// No save is called by hand. The column is added in design mode, the form is freed, and the form
// opened next from the same address has to have the column.
TEST_F(CalcSourceTest, TheFormulaIsKeptWithTheFormAndReadsAgainAfterLoading) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open(*goods_);
  TDGrid* grid = FormGrid(form);
  ASSERT_NE(grid, nullptr);
  AddColumn(grid, Part(form, "%{Цена} * 2", true));
  TCustomScenarioEntity::FreeEntity(form);
  Session()->SetDesignMode(false);

  form = Open(*goods_);
  TDGrid* loaded = FormGrid(form);
  ASSERT_NE(loaded, nullptr);
  Start(form);
  // The form was stored with one added column, so exactly one must come back; a second would mean
  // that loading had added to the grid instead of restoring it.
  ASSERT_EQ(loaded->GetColumnCount(), 1);
  auto* calc = dynamic_cast<TDPCalc*>(loaded->GetColumn(0)->DataPart());
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->GetFormulaText(), "%{Цена} * 2");
  std::vector<std::string> texts = ColumnTexts(loaded, 0);
  std::vector<std::string> expected = DoubledPrices(Source(form));
  // Both lists are sorted, so this compares which values appear and not their order: "14", "20"
  // and "50" on both sides.
  std::sort(texts.begin(), texts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected) << "the loaded formula's column joined the source and reads every row";
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(CalcSourceTest, ParseErrorsReachThePageAndKeepTheFormula) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open(*goods_);
  auto* field = Place<TDEditField>(form, false);
  field->SetDataPart(Part(form, "%{Цена}", false));
  auto* calc = static_cast<TDPCalc*>(field->DataPart());
  // The page works on the field's calculator through a plain pointer. The field keeps owning it,
  // so the form must outlive the work with the page.
  TDPCalcPropPanel page(nullptr);
  page.SetDataPart(calc);
  EXPECT_EQ(page.FormulaPanel()->GetText(), "%{Цена}");
  EXPECT_EQ(page.FormulaPanel()->DataSource, Source(form));
  // An empty error marks a text that must be accepted. The order matters: three refused texts run
  // first against the starting formula, so that each has to leave "%{Цена}" in place, and the
  // accepted one comes last.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"%{Нет}", "Не найден атрибут \"Нет\""},
      {"${нет} + 1", "Не найдена переменная \"нет\""},
      {"%{Имя} * 2", "Ошибка вычисления"},
      {"%{Цена} * 3", ""},
  };
  std::string kept = "%{Цена}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    page.FormulaPanel()->SetText(c.text);
    std::string error;
    try {
      page.ApplyChanges();
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    // The expected formula moves on only after an accepted text. For a refused one both the
    // formula and the address text must still equal the previous value.
    if (*c.error == 0) kept = c.text;
    EXPECT_EQ(calc->GetFormulaText(), kept);
    std::string address;
    calc->GetAddressText(address);
    EXPECT_EQ(address, kept);
  }
  // The last case left "%{Цена} * 3" in force, and the product of two numbers is a float.
  EXPECT_EQ(calc->ValueClass, TAtomFloat::Class()) << "the value takes the formula's result class";
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(CalcSourceTest, AnotherSourceKeepsTheItemsAndTakesTheColumns) {
  Session()->SetDesignMode(true);
  TDesignForm* goods = Open(*goods_);
  TDesignForm* stones = Open(*stones_);
  auto* field = Place<TDEditField>(goods, false);
  field->SetDataPart(Part(goods, "%{Цена} * 2", false));
  auto* calc = static_cast<TDPCalc*>(field->DataPart());
  // Counted after the calculator has joined the source, so its own column is included in the
  // number compared at the end.
  const int32_t goods_columns = Source(goods)->ASCList().Count();
  // The cast relies on the shape of this formula: the root is the multiplication and its left
  // operand is the "%{Цена}" item. The column pointer is kept across the switch to show that the
  // same object moves to the new source.
  auto* column = static_cast<TClientValueItem*>(calc->Formula().Root()->Left())->Column();
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->Source(), Source(goods));
  calc->SetDataSource(Source(stones));
  EXPECT_EQ(calc->GetFormulaText(), "%{Цена} * 2") << "nothing resolved again";
  EXPECT_EQ(column->Source(), Source(stones)) << "the column joined the new source";
  EXPECT_TRUE(calc->Formula().ClassAddr()->Equals(*Source(stones)->ClassAddr()));
  EXPECT_EQ(Source(goods)->ASCList().Count(), goods_columns) << "the old place freed, not removed";
  // The calculator sits on the first form but now reads from the second form's source, so the
  // first form is freed before the second.
  TCustomScenarioEntity::FreeEntity(goods);
  TCustomScenarioEntity::FreeEntity(stones);
}

TEST_F(CalcSourceTest, ADamagedStoredFormulaIsRefused) {
  struct Case {
    const char* what;
    PCell cell;
  } cases[] = {
      {"a text in place of the record", StrCell("%{Цена}")},
      {"a record cut short", nullptr},
  };
  {
    // The first half of a record's bytes.
    TObjMaker good = TObjMaker::CreateNew();
    good.PutInt(1, 1);
    TCellHolder record(good.ExtractObj(true));
    // The copy keeps the record's cell type and takes half of its size, so the damage shows in the
    // content and not in the type. This case is filled in here because its bytes must first be
    // built.
    cases[1].cell = CellCreate(CellType(record.get()), CellData(record.get()), CellDataSize(record.get()) / 2);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TObjMaker bag = TObjMaker::CreateNew();
    TComponentSaver::WriteNamedValue(bag, "Formula", c.cell);
    TDPCalc calc(nullptr);
    // Loading must end in an exception and leave the calculator without a formula, not with a
    // partly read one.
    EXPECT_THROW(calc.LoadFromMaker(bag), Exception);
    EXPECT_EQ(calc.GetFormulaText(), "");
  }
}

// The path runs from the list's modify button to an object form whose field calculates over the
// one object it was opened for. Both forms are prepared in design mode and freed, then the list is
// opened again in run mode.
TEST_F(CalcSourceTest, AnObjectFormShowsTheFormulaOverItsObject) {
  auto card_addr = NewFormOf(model_.Type("Товар")->IDT, "Карточка", ftClass, fkObject);
  Session()->SetDesignMode(true);
  auto* card = Open(*card_addr);
  auto* field = Place<TDEditField>(card, false);
  field->SetDataPart(Part(card, "%{Цена} * 2", false));
  field->ShowVisual();
  Place<TDCancelButton>(card);
  TCustomScenarioEntity::FreeEntity(card);
  TDesignForm* list = Open(*goods_);
  auto* modify = Place<TDModifyButton>(list);
  TCustomScenarioEntity::FreeEntity(list);
  Session()->SetDesignMode(false);

  list = Open(*goods_);
  Start(list);
  // The earlier pointer belonged to the list form that was freed, so the button is looked up again
  // in the newly opened one.
  modify = Child<TDModifyButton>(list);
  ASSERT_NE(modify, nullptr);
  // The expected texts are taken in page order and indexed by row below. Collecting them leaves
  // the source on its last row, which is why the loop sets the current row before each click.
  const std::vector<std::string> doubled = DoubledPrices(Source(list));
  TClDataSource* source = Source(list);
  for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
    SCOPED_TRACE(row);
    source->SetCurrent(source->Selection().Row(row)->Main->Address.get());
    modify->HandleClick();
    auto* opened = dynamic_cast<TDesignObjectForm*>(modify->Caller()->FormEntity());
    ASSERT_NE(opened, nullptr);
    Application->ProcessMessages();
    auto* shown = Child<TDEditField>(opened);
    auto* cancel = Child<TDCancelButton>(opened);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(shown->Editor()->Text()->Text(), doubled[static_cast<size_t>(row)]);
    // The card is cancelled and the messages are handled before the next row, so that the next
    // click opens a form for another object instead of meeting the previous one.
    cancel->HandleClick();
    Application->ProcessMessages();
  }
  TCustomScenarioEntity::FreeEntity(list);
}

}  // namespace
}  // namespace qx::test
