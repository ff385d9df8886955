// The store of the script column's and the multi-field column's run of the real program
// (fields_program_test.sh), made by the designer's side of a test session. Not a test of its own:
// the script runs it in its folder.
//
// MakeFieldsProgramStore.InFolder (QX_FIELDS_STORE=<folder>): a class "Товар" with a name and a
// price, 50 goods "Товар 01" .. "Товар 50" priced ten times their number (every tenth at 0), and a
// desktop of the Superclass captioned "Склад" over a list of the goods: a grid with a script column
// ("№ " and the good's name, computed on the server half) and a multi-field column (the price
// through a money template with zero hidden, over the name); the model applied to the store and
// the forms given to the users' scenario; the whole working folder copied to <folder>.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "forms/design/design_forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"
#include "views/fields/grid_multi_field.h"
#include "views/fields/script_part.h"

namespace qx::test {
namespace {

class MakeFieldsProgramStore : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    CalcExtPartInitialize();
    GridMultiFieldInitialize();
  }
};

TEST_F(MakeFieldsProgramStore, InFolder) {
  const char* folder = std::getenv("QX_FIELDS_STORE");
  ASSERT_NE(folder, nullptr) << "QX_FIELDS_STORE names no folder";
  TModelTables tables;
  tables.Classes = {{"Товар"}};
  tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}};
  std::vector<TObjectRow> goods_rows;
  for (int32_t i = 1; i <= 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Товар %02d", i);
    goods_rows.push_back({"g" + std::to_string(i), "Товар", {{"Имя", name}, {"Цена", std::to_string(i % 10 == 0 ? 0 : i * 10)}}});
  }
  StartWithModel(tables, goods_rows);
  const int32_t good = model_.Type("Товар")->IDT;
  const auto attr = [&](const char* name) { return TOMAttrAddr::CreateFor(good, model_.IDA("Товар", name), 0); };
  std::unique_ptr<TOMFormAddr> desktop_addr =
      NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* goods = AddListSource(*desktop, good, "Товары");
  ASSERT_NE(goods, nullptr);
  auto* grid = Place<TDGrid>(desktop, false);
  grid->SetDataSource(goods);
  auto* script = Place<TDGridEdit>(grid);
  auto part = std::make_unique<TDPCalcExt>(nullptr);
  part->SetScript("USE DB; RETURN('№ ' + DB::TRANSREAD(DB::GET(%{" + std::to_string(model_.IDA("Товар", "Имя")) +
                  "}, $__CUROBJECT)))");
  script->SetDataPart(std::move(part));
  script->UpdateView();
  auto* multi = Place<TDGridMultiField>(grid);
  auto price = std::make_unique<TGMFValue>();
  price->SetDataPart(TDPAttr::CreateFor(attr("Цена")));
  price->SetTemplate("|n|@999 999 999 990.00|");
  price->SetHideZeroValue(true);
  multi->AddValue(std::move(price));
  auto name = std::make_unique<TGMFValue>();
  name->SetDataPart(TDPAttr::CreateFor(attr("Имя")));
  multi->AddValue(std::move(name));
  grid->ShowVisual();
  grid->GridCtrl()->SetBounds(20, 20, 560, 300);
  grid->GridCtrl()->SetRowHeight(40);
  script->GridColumn()->SetWidth(200);
  multi->GridColumn()->SetWidth(240);
  TCustomScenarioEntity::FreeEntity(desktop);
  Session()->SetDesignMode(false);
  ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
}

}  // namespace
}  // namespace qx::test
