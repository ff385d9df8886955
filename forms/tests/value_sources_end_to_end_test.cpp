// A list form with a computed column, a search field and a script button from end to end in a local
// designer session over a personal store: laid out in design mode and saved; in run mode the search
// puts the list on an object, the button's script changes that object's price on the server half
// through "datasource", and the grid's computed column shows the new value at once and again after
// the session starts over the same store.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "controls/grid/cell_grid.h"
#include "controls/widgets/data_field.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/design/script_button.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/calc_source.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/search_source.h"
#include "forms/tests/value_sources_support.h"
#include "foundation/cells/cells.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "script/modules/virtual_fs.h"

namespace qx::test {
namespace {

class ValueSourcesEndToEndTest : public ValueSourcesFixture {
protected:
  void SetUp() override {
    ValueSourcesFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}, {"Цена", "10"}}},
                            {"b", "Товар", {{"Имя", "Бета"}, {"Цена", "25"}}},
                            {"c", "Товар", {{"Имя", "Гамма"}, {"Цена", "7"}}}});
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
    LayOut();
  }
  std::unique_ptr<TOMAttrAddr> Attr(const char* name) { return ValueSourcesFixture::Attr("Товар", name); }
  // The designer's work: in the form's grid the name and the doubled price, a search field by the
  // name, a button whose script sets the current object's price to 100 on the server; saved.
  void LayOut() {
    Session()->SetDesignMode(true);
    auto* form = Load<TDesignForm>(*list_);
    TDGrid* grid = Child<TDGrid>(form);
    ASSERT_NE(grid, nullptr);
    grid->GridCtrl()->SetBounds(10, 50, 420, 150);
    auto* name = Place<TDGridEdit>(grid);
    auto name_part = TDPAttr::CreateFor(Attr("Имя"));
    name_part->SetListMode(true);
    name->SetDataPart(std::move(name_part));
    auto* doubled = Place<TDGridEdit>(grid);
    auto calc = std::make_unique<TDPCalc>(nullptr);
    calc->SetDataSource(Source(form));
    calc->SetFormulaText("%{Цена} * 2");
    calc->SetListMode(true);
    doubled->SetDataPart(std::move(calc));

    auto* search = Place<TDEditField>(form, false);
    search->SetDataPart(TDPSearch::CreateFor(Attr("Имя")));
    search->ShowVisual();
    search->Editor()->SetBounds(10, 12, 180, 22);

    auto* button = Place<TDScriptButton>(form);
    button->Button()->SetBounds(200, 10, 95, 25);
    const std::string script = "USE DS; DS::SCRIPTEXEC('USE DB; DB::TRANSWRITE(DB::SET(%{" +
                               std::to_string(model_.IDA("Товар", "Цена")) + "}, 100))'); DS::UPDATE()";
    TCellHolder cell(StrCell(script));
    button->LocalFiles().WriteFile(kMainScriptPath, cell.get());
    TCustomScenarioEntity::FreeEntity(form);
    Session()->SetDesignMode(false);
  }
  TDesignForm* OpenList() {
    auto* form = Load<TDesignForm>(*list_);
    Start(form);
    return form;
  }
  // The doubled price the grid shows in the row of the name; "<none>" without that row.
  static std::string DoubledOf(TDGrid* grid, const std::string& name) {
    for (int32_t row = 0; row < grid->GridCtrl()->RowCount(); ++row) {
      TGridCell* name_cell = grid->GridCtrl()->GetCellObject({0, row});
      if (name_cell == nullptr || name_cell->GetText()->Text() != name) continue;
      TGridCell* cell = grid->GridCtrl()->GetCellObject({1, row});
      return cell != nullptr ? cell->GetText()->Text() : "<no cell>";
    }
    return "<none>";
  }
  std::string CurrentName(TDesignForm* form) { return CurrentText(form, *Attr("Имя")); }
  std::string StoredPrice(TDesignForm* form) { return CurrentText(form, *Attr("Цена")); }
  void Shot(const std::string& name) {
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/" + name));
  }

  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(ValueSourcesEndToEndTest, ASearchedObjectChangedByTheButtonsScriptShowsInTheGridAndStaysStored) {
  TDesignForm* form = OpenList();
  TDGrid* grid = Child<TDGrid>(form);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->GetColumnCount(), 2);
  EXPECT_EQ(DoubledOf(grid, "Альфа"), "20");
  EXPECT_EQ(DoubledOf(grid, "Бета"), "50");
  EXPECT_EQ(DoubledOf(grid, "Гамма"), "14");

  auto* search = Child<TDEditField>(form);
  ASSERT_NE(search, nullptr);
  search->DataPart()->SetText("Бе*");
  Application->ProcessMessages();
  ASSERT_EQ(CurrentName(form), "Бета") << "the search put the list on the object";
  Shot("value_sources_searched.png");

  Child<TDScriptButton>(form)->HandleClick();
  Application->ProcessMessages();
  EXPECT_EQ(StoredPrice(form), "100");
  EXPECT_EQ(DoubledOf(grid, "Бета"), "200") << "the grid shows the new page at once";
  EXPECT_EQ(DoubledOf(grid, "Альфа"), "20") << "the other objects untouched";
  Shot("value_sources_changed.png");
  TCustomScenarioEntity::FreeEntity(form);

  app_->EndSession();
  StartDesigner();
  Session()->SetDesignMode(false);
  form = OpenList();
  grid = Child<TDGrid>(form);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(DoubledOf(grid, "Бета"), "200") << "kept in the store";
  EXPECT_EQ(DoubledOf(grid, "Гамма"), "14");
  Shot("value_sources_reopened.png");
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
