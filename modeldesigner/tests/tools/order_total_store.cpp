// The store of the order total's run of the real program (order_total_run_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such a form yet: its
// desktops offer no form to design. Not a test of its own: the script runs it in its folder.
//
// MakeOrderTotalStore.InFolder (QX_ORDER_TOTAL_STORE=<folder>): orders and their lines
// (order_totals.h), the order's "Итого" the totalization of its lines' amounts, chosen as the
// designer chooses it; the order "1" with the lines "Хлеб" (2) and "Молоко" (3); and a desktop of the
// Superclass captioned "Заказы" over a list of the lines (a grid of their names and amounts, and a
// field of the chosen line's "Сумма") and a list of the orders (a field of the first order's
// "Итого"). The model is applied to the store and the forms given to the users' scenario, as the
// designer's publishing would; the whole working folder is copied to the folder. The desktop in
// design mode is pictured (order_total_desktop.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/program_store.h"
#include "modeldesigner/tests/order_totals.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

class MakeOrderTotalStore : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
  }
  std::unique_ptr<TOMAttrAddr> AttrOf(const char* type, const char* attr) const {
    return TOMAttrAddr::CreateFor(model_.Type(type)->IDT, model_.IDA(type, attr), 0);
  }
  // A grid of the attributes over the source, at the place.
  TDGrid* AddGrid(TDesignDesktop* desktop, TClDataSource* source, const char* type,
                  std::initializer_list<const char*> attrs, int32_t top, int32_t height) {
    auto* grid = Place<TDGrid>(desktop, false);
    grid->SetDataSource(source);
    for (const char* attr : attrs) {
      auto* column = Place<TDGridEdit>(grid);
      column->SetDataPart(TDPAttr::CreateFor(AttrOf(type, attr)));
      column->UpdateView();
    }
    grid->ShowVisual();
    grid->GridCtrl()->SetBounds(20, top, 300, height);
    return grid;
  }
};

TEST_F(MakeOrderTotalStore, InFolder) {
  const char* folder = std::getenv("QX_ORDER_TOTAL_STORE");
  ASSERT_NE(folder, nullptr) << "QX_ORDER_TOTAL_STORE names no folder";
  StartWithModel(OrderTotalTables(), {});
  ASSERT_TRUE(SumOrderLines(model_)) << "the lines' amounts are no candidate of the total";
  model_.Write({{"o1", "Заказ", {{"Номер", "1"}}},
                {"l1", "Строка", {{"Название", "Хлеб"}, {"Заказ", "@o1"}, {"Сумма", "2"}}},
                {"l2", "Строка", {{"Название", "Молоко"}, {"Заказ", "@o1"}, {"Сумма", "3"}}}});
  ASSERT_EQ(model_.Text("o1", "Итого"), "5");

  std::unique_ptr<TOMFormAddr> desktop_addr =
      NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Заказы", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* lines = AddListSource(*desktop, model_.Type("Строка")->IDT, "Строки");
  ASSERT_NE(lines, nullptr);
  AddGrid(desktop, lines, "Строка", {"Название", "Сумма"}, 20, 100);
  auto* amount = Place<TDEditField>(desktop, false);
  amount->SetDataSource(lines);
  amount->SetDataPart(TDPAttr::CreateFor(AttrOf("Строка", "Сумма")));
  amount->ShowVisual();
  amount->Editor()->SetBounds(20, 140, 200, 22);
  auto* orders = AddListSource(*desktop, model_.Type("Заказ")->IDT, "Заказы");
  ASSERT_NE(orders, nullptr);
  AddGrid(desktop, orders, "Заказ", {"Номер", "Итого"}, 190, 60);
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/order_total_desktop.png"));
  TCustomScenarioEntity::FreeEntity(desktop);
  Session()->SetDesignMode(false);
  ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
}

}  // namespace
}  // namespace qx::test
