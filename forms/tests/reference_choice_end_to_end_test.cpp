// The choice of a reference from end to end in a local designer session over a personal store: an
// order's card with a field on its street's name that searches and chooses, and a list form of the
// streets for the choice. In run mode, typing part of a name opens the streets' list positioned on
// the nearest one, choosing there sets the order's street, OK stores it; the card opened again
// reads the order from the store and shows the chosen street's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "forms/design/grid.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/selector/ref_val_selector.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/geo_model.h"
#include "platform/ui/test_support.h"
#include "runtime/client/session_settings.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"

namespace qx::test {
namespace {

class ReferenceChoiceEndToEndTest : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    RefValChoiceInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    // A city's streets sorted by name: a typed part of a name finds the nearest street. Nothing
    // fixes an order's street.
    TModelTables tables = GeoTables();
    tables.Sortings.push_back({"Город", "УлицыПоНазванию", "Улицы", "Название"});
    tables.Directs.clear();
    StartWithModel(tables, GeoObjects());
    card_ = NewFormOf(model_.Type("Заказ")->IDT, "Карточка заказа", ftClass, fkObject);
    streets_ = NewFormOf(model_.Type("Улица")->IDT, "Список улиц", ftClass, fkList);
    LayOut();
  }
  void TearDown() override {
    DesignerFieldsFixture::TearDown();
    RefValChoiceFinalize();
  }
  // The order's street's name, through the reference.
  std::unique_ptr<TOMAttrAddr> StreetName() {
    auto addr = TOMAttrAddr::CreateFor(model_.Type("Заказ")->IDT, model_.IDA("Улица", "Название"), 0);
    addr->AddStep(model_.IDA("Заказ", "Улица"), 0);
    return addr;
  }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  template <class T>
  static T* Child(TCustomScenarioEntity* form) {
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(form->GetChild(i))) return child;
    return nullptr;
  }
  // The designer's work: the card's street field (typed text searches, the value is chosen) and
  // its OK button, saved.
  void LayOut() {
    Session()->SetDesignMode(true);
    auto* card = Load<TDesignForm>(*card_);
    auto* street = Place<TDEditField>(card, false);
    std::unique_ptr<TDPAttr> part = TDPAttr::CreateFor(StreetName());
    part->SetEditMethod(dpaeFindAndSelect);
    // A typed text searches the streets of the order's street's city.
    auto route = std::make_unique<TSettingOptions>();
    for (const auto& [cls, owner, attr] : {std::tuple{"Улица", "Заказ", "Улица"}, std::tuple{"Город", "Улица", "Город"}}) {
      auto step = std::make_unique<TSettingOption>();
      step->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type(cls)->IDT));
      step->SetAttrAddr(TOMAttrAddr::CreateFor(model_.Type(owner)->IDT, model_.IDA(owner, attr), 0));
      step->Checked = true;
      route->AddOption(std::move(step));
    }
    part->SetSelectDirectOptions(std::move(route));
    street->SetDataPart(std::move(part));
    street->ShowVisual();
    street->Editor()->SetBounds(10, 10, 200, 22);
    Place<TDOkButton>(card)->Button()->SetBounds(10, 50, 70, 25);
    TCustomScenarioEntity::FreeEntity(card);
    Session()->SetDesignMode(false);
  }
  // The card in run mode on the order.
  TDesignForm* OpenCard(const std::string& order) {
    auto* card = Load<TDesignForm>(*card_);
    Source(card)->SetCurrent(TOMDObjAddr::CreateForObject(model_.Object(order)).get());
    card->StartData();
    Application->ProcessMessages();
    return card;
  }
  static std::string Shown(TDEditField* field) { return field->Editor()->Text()->Text(); }

  std::unique_ptr<TOMFormAddr> card_;
  std::unique_ptr<TOMFormAddr> streets_;
};

TEST_F(ReferenceChoiceEndToEndTest, APartOfANameOpensTheChoiceOnItAndTheChosenStreetIsStored) {
  TDesignForm* card = OpenCard("НаТверской");
  auto* street = Child<TDEditField>(card);
  ASSERT_NE(street, nullptr);
  auto* part = dynamic_cast<TDPAttr*>(street->DataPart());
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(part->IsRefEditMode());
  EXPECT_EQ(Shown(street), "Тверская");

  EXPECT_FALSE(street->Editor()->GetOption(poReadOnly)) << "the street may be chosen";
  // The user clicks into the field, types part of a name key by key and presses Enter: in
  // reference mode the value source starts the search and ends the edit silently.
  street->Editor()->SetFocus();
  Application->ProcessMessages();
  for (const char* typed : {"А", "р"}) {
    SendKey('A', {}, typed);
    Application->ProcessMessages();
  }
  EXPECT_EQ(Shown(street), "Ар");
  SendKey(VK_RETURN, {}, "\r");
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  TClientSetting* setting = part->Selection();
  ASSERT_NE(setting, nullptr) << "the choice runs";
  ASSERT_EQ(setting->Records().Count(), 1) << "the streets' list opened";
  TCustomScenarioEntity* level = setting->Records().Item(0).Entity;
  TClDataSource* listed = setting->CurrentSource();
  ASSERT_NE(listed, nullptr);
  std::filesystem::create_directories(TestOutputDir());
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/reference_choice_open.png");
  ASSERT_NE(listed->GetCurrentObject(), nullptr);
  EXPECT_EQ(listed->GetCurrentObject()->HeldDataAddr()->ObjectID(), model_.Object("Арбат"))
      << "positioned on the nearest name";
  EXPECT_TRUE(Source(card)->IsModifying()) << "the order is being modified";
  ASSERT_NE(level, nullptr);

  // Enter in the list's grid chooses its current street: the street is set; OK stores it.
  TDGrid* grid = Child<TDGrid>(level);
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->GridAction(2)->Visible()) << "\"Выбрать\": the street may be chosen from the list";
  grid->Control()->SetFocus();
  Application->ProcessMessages();
  SendKey(VK_RETURN, {}, "\r");
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  EXPECT_EQ(part->Selection(), nullptr) << "the choice is over";
  EXPECT_EQ(Shown(street), "Арбат");
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/reference_choice_chosen.png");
  // OK applies the modification and closes the card (which frees itself).
  Child<TDOkButton>(card)->HandleClick();
  Application->ProcessMessages();

  // Opened again, the card reads the order anew from the store: it shows the chosen street.
  card = OpenCard("НаТверской");
  ASSERT_NE(Source(card), nullptr);
  EXPECT_FALSE(Source(card)->IsModifying());
  EXPECT_EQ(Shown(Child<TDEditField>(card)), "Арбат");
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/reference_choice_reopened.png");
  TCustomScenarioEntity::FreeEntity(card);
}

}  // namespace
}  // namespace qx::test
