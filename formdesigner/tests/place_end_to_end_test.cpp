// Placing from end to end in a local designer session over a personal store: on a client's card
// the designer places, through the wizard, the name, the birth date and the firm at once, then the
// client's orders as a grid and, inside the grid, the order's number; an OK button goes beside. The
// card is stored, opens again with the same entities, and in run mode, opened from the clients'
// list, shows the client's values and orders, takes a new name and date, and the store holds them.
// Pictures: place_end_to_end_design.png, place_end_to_end_run.png in the test output folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/desktop.h"
#include "controls/grid/grid_control.h"
#include "controls/widgets/edit.h"
#include "formdesigner/tests/place_fixture.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/grid_columns.h"
#include "forms/design/modal_form_caller.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/ds_select_combo.h"
#include "forms/fields/ref_fields.h"
#include "model/values/values.h"
#include "runtime/datasource/ds_selection.h"

namespace qx::test {
namespace {

class PlaceEndToEndTest : public PlaceFixture {
protected:
  void SetUp() override {
    objects_ = {{"f1", "Фирма", {{"Название", "Альфа"}}},
                {"c1", "Клиент", {{"Имя", "Иван"}, {"Фирма", "@f1"}}},
                {"o1", "Заказ", {{"Номер", "1"}, {"Клиент", "@c1"}}},
                {"o2", "Заказ", {{"Номер", "2"}, {"Клиент", "@c1"}}}};
    PlaceFixture::SetUp();
  }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  template <class T>
  static std::vector<T*> Children(TCustomScenarioEntity* form) {
    std::vector<T*> found;
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(form->GetChild(i))) found.push_back(child);
    return found;
  }
  // What the form holds, child by child: class and the attribute each value source or own
  // source shows.
  std::string Described(TCustomScenarioEntity* form) {
    std::string text;
    for (int32_t i = 0; i < form->GetChildCount(); ++i) {
      TCustomScenarioEntity* child = form->GetChild(i);
      if (dynamic_cast<TDecorLabel*>(child) != nullptr) continue;
      text += std::string(text.empty() ? "" : " ") + child->ClassName();
      if (auto* field = dynamic_cast<TEditableDataFieldCustom*>(child))
        if (auto* part = dynamic_cast<TDPAttr*>(field->DataPart()))
          text += "(" + Attr(part->AttrAddr()) + ")";
      if (auto* grid = dynamic_cast<TDGrid*>(child)) {
        text += grid->DataSource() != nullptr && grid->DataSource()->IsList() ? "[list]" : "[?]";
        text += "{" + Described(grid) + "}";
      }
    }
    return text;
  }
  std::string Attr(const TOMAttrAddr* addr) {
    TOMAttr* attr = addr != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
    return attr != nullptr ? attr->Decl->Name : "?";
  }
};

TEST_F(PlaceEndToEndTest, PlacedEntitiesShowAndChangeTheClientAndComeBackFromTheStore) {
  model_.Attr("Клиент", "Родился")->Exactness = 3;
  std::unique_ptr<TOMFormAddr> list_addr = NewFormOf(model_.Type("Клиент")->IDT, "Клиенты", ftClass, fkList);
  // The designer's work on the card.
  TDesignForm* card = OpenForm(*client_form_addr_);
  ASSERT_NE(card, nullptr);
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  std::unique_ptr<TOMAttrAddr> born = AttrAddr("Клиент", "Родился");
  std::unique_ptr<TOMAttrAddr> firm = AttrAddr("Клиент", "Фирма");
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    Select(wizard, {name.get(), born.get(), firm.get()});
    return true;
  };
  ASSERT_EQ(PlaceOn(card, {10, 40}).size(), 3u);
  std::unique_ptr<TOMAttrAddr> orders = AttrAddr("Клиент", "Заказы");
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    Select(wizard, {orders.get()});
    for (int32_t i = 0; i < wizard.FieldTypeList()->Items()->Count(); ++i)
      if (ListCaptions(wizard.FieldTypeList())[static_cast<size_t>(i)] == "Таблица")
        wizard.FieldTypeList()->SetSelected(wizard.FieldTypeList()->Items()->GetItem(i));
    return true;
  };
  std::vector<TScenarioEntity*> placed = PlaceOn(card, {10, 120});
  ASSERT_EQ(placed.size(), 1u);
  auto* grid = dynamic_cast<TDGrid*>(placed[0]);
  ASSERT_NE(grid, nullptr);
  // Inside the grid the order's number, from the grid's own source.
  std::unique_ptr<TOMAttrAddr> number = AttrAddr("Заказ", "Номер");
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    EXPECT_EQ(wizard.DataSource, grid->DataSource());
    Select(wizard, {number.get()});
    return true;
  };
  ASSERT_EQ(PlaceOn(grid, {0, 0}).size(), 1u);
  Place<TDOkButton>(card)->Button()->SetBounds(400, 40, 70, 25);
  const std::string designed = Described(card);
  EXPECT_EQ(designed,
            "TDEditField(Имя) TDEditField(Родился) TDRefButton(Фирма) TDGrid[list]{TDGridEdit(Номер)} TDOkButton");
  Picture(app_->MainForm(), "place_end_to_end_design.png");
  TCustomScenarioEntity::FreeEntity(card);
  TDesignForm* list = Load<TDesignForm>(*list_addr);
  Place<TDModifyButton>(list)->Button()->SetBounds(10, 10, 95, 25);
  TCustomScenarioEntity::FreeEntity(list);

  // Stored: the card opens again with the same entities.
  card = OpenForm(*client_form_addr_);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->LoadErrors());
  EXPECT_EQ(Described(card), designed);
  TCustomScenarioEntity::FreeEntity(card);

  // The user's: the card of the client from the list.
  Session()->SetDesignMode(false);
  list = Load<TDesignForm>(*list_addr);
  ASSERT_NE(list, nullptr);
  Source(list)->SetPageSize(20);
  list->StartData();
  Source(list)->SetCurrent(TOMDObjAddr::CreateForObject(model_.Object("c1")).get());
  Application->ProcessMessages();
  auto* modify = Children<TDModifyButton>(list).at(0);
  modify->HandleClick();
  Application->ProcessMessages();
  auto* run_card = dynamic_cast<TDesignObjectForm*>(modify->Caller()->FormEntity());
  ASSERT_NE(run_card, nullptr);
  run_card->Window()->SetBounds(10, 10, 700, 400);
  std::vector<TDEditField*> fields = Children<TDEditField>(run_card);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->Editor()->Text()->Text(), "Иван");
  auto* run_grid = Children<TDGrid>(run_card).at(0);
  Application->ProcessMessages();
  EXPECT_EQ(dynamic_cast<TClDataSource*>(run_grid->DataSource())->Selection().RowCount, 2) << "the client's orders";
  TGridCell* cell = run_grid->GridCtrl()->GetCellObject({0, 0});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetText()->Text(), "1");
  EXPECT_TRUE(Children<TDRefButton>(run_card).at(0)->Button()->Enabled()) << "the client's firm";
  TypeInto(fields[0], "Игорь");
  TypeInto(fields[1], "01.02.2025");
  Picture(app_->MainForm(), "place_end_to_end_run.png");
  Children<TDOkButton>(run_card).at(0)->HandleClick();
  Application->ProcessMessages();
  EXPECT_EQ(StoredValue("c1", "Клиент", "Имя"), "Игорь");
  EXPECT_EQ(StoredValue("c1", "Клиент", "Родился"), "1.2.2025");
  TCustomScenarioEntity::FreeEntity(list);
}

// A reference placed on a desktop whose orders are already shown becomes a class icon. Its column
// is new to the shown page, and the switch to run mode asks the icon whether the reference is set
// before the page is read again: that must not fail, and the next page enables the icon.
TEST_F(PlaceEndToEndTest, AReferenceIconPlacedOnAShownDesktopSurvivesTheSwitchToRunMode) {
  std::unique_ptr<TOMFormAddr> desktop_addr =
      NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Заказы", ftDesktop, fkObject);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* orders = dynamic_cast<TClDataSource*>(desktop->AddDataSource(true));
  ASSERT_NE(orders, nullptr);
  orders->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Заказ")->IDT));
  orders->SetIsList(true);
  orders->SetName("Заказы");
  orders->SetPageSize(20);
  auto* number = Place<TDEditField>(desktop, false);
  number->SetDataSource(orders);
  number->SetDataPart(TDPAttr::CreateFor(AttrAddr("Заказ", "Номер")));
  number->ShowVisual();
  desktop->StartData();
  Application->ProcessMessages();
  ASSERT_TRUE(orders->HasObjects());
  std::unique_ptr<TOMAttrAddr> client = AttrAddr("Заказ", "Клиент");
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    wizard.SourceCombo()->SelectDS(orders);
    wizard.SourceCombo()->OnChange(wizard.SourceCombo());
    Select(wizard, {client.get()});
    return true;
  };
  std::vector<TScenarioEntity*> placed = PlaceOn(desktop, {100, 100});
  ASSERT_EQ(placed.size(), 1u);
  auto* icon = dynamic_cast<TDRefIcon*>(placed[0]);
  ASSERT_NE(icon, nullptr);
  EXPECT_NO_THROW(Session()->SetDesignMode(false));
  Application->ProcessMessages();
  EXPECT_TRUE(icon->Button()->Enabled()) << "the order's client";
  TCustomScenarioEntity::FreeEntity(desktop);
}

}  // namespace
}  // namespace qx::test
