// The choice of a reference from end to end in a local designer session over a personal store: an
// order's card with a field on its street's name that searches and chooses, and a list form of the
// streets for the choice. In run mode, typing part of a name opens the streets' list positioned on
// the nearest one, choosing there sets the order's street, OK stores it; the card opened again
// reads the order from the store and shows the chosen street's name. With forty streets more, the
// list opened on one far beyond its first page stays on it while its grid changes size, and the
// field's choice button opens the list beside itself. Going up to the cities' list and back, only
// the current level's grid is enabled, and it has the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "controls/core/panel.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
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
    StartWithModel(tables, Objects());
    card_ = NewFormOf(model_.Type("Заказ")->IDT, "Карточка заказа", ftClass, fkObject);
    streets_ = NewFormOf(model_.Type("Улица")->IDT, "Список улиц", ftClass, fkList);
    cities_ = NewFormOf(model_.Type("Город")->IDT, "Список городов", ftClass, fkList);
    LayOut();
  }
  void TearDown() override {
    DesignerFieldsFixture::TearDown();
    RefValChoiceFinalize();
  }
  virtual std::vector<TObjectRow> Objects() { return GeoObjects(); }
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
    part->SetSelectOptions(TSettingOptions::Clone(route.get()));
    part->SetSelectDirectOptions(std::move(route));
    street->SetDataPart(std::move(part));
    street->ShowVisual();
    street->Editor()->SetBounds(10, 10, 200, 22);
    Place<TDOkButton>(card)->Button()->SetBounds(10, 50, 70, 25);
    TCustomScenarioEntity::FreeEntity(card);
    // The lists of streets and cities show their names.
    for (const auto& [form, cls] : {std::pair{streets_.get(), "Улица"}, std::pair{cities_.get(), "Город"}}) {
      auto* list = Load<TDesignForm>(*form);
      auto* name = Place<TDGridEdit>(Child<TDGrid>(list), false);
      name->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, "Название"), 0)));
      name->ShowVisual();
      TCustomScenarioEntity::FreeEntity(list);
    }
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
  // The text of the grid's first column in its current row.
  static std::string CurrentText(TDGrid* grid) {
    TQXGridCtrl* ctrl = grid->GridCtrl();
    TGridCell* cell = ctrl->GetCellObject({0, ctrl->CurrentCell().Y});
    return cell != nullptr ? cell->GetText()->Text() : "<no cell>";
  }

  std::unique_ptr<TOMFormAddr> card_;
  std::unique_ptr<TOMFormAddr> streets_;
  std::unique_ptr<TOMFormAddr> cities_;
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

// The forms a choice opened go with it, whether a street was chosen or the user closed the list
// in the middle of the choice (which steps back, here out of the choice): the next choice starts.
TEST_F(ReferenceChoiceEndToEndTest, TheChoicesFormsGoWithItAndClosingOneEndsTheChoice) {
  TDesignForm* card = OpenCard("НаТверской");
  auto* street = Child<TDEditField>(card);
  ASSERT_NE(street, nullptr);
  auto* part = dynamic_cast<TDPAttr*>(street->DataPart());
  ASSERT_NE(part, nullptr);
  auto settle = [] {
    for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  };
  auto type_into_street = [&](const char* text) {
    street->Editor()->SetFocus();
    Application->ProcessMessages();
    SendKey('A', {}, text);
    Application->ProcessMessages();
    SendKey(VK_RETURN, {}, "\r");
    settle();
  };
  struct TCase {
    const char* name;
    bool choose;  // else the list is closed
  };
  for (const TCase& c : {TCase{"a street chosen", true}, TCase{"the list closed", false}}) {
    SCOPED_TRACE(c.name);
    type_into_street("А");
    TClientSetting* setting = part->Selection();
    ASSERT_NE(setting, nullptr) << "the choice runs";
    ASSERT_EQ(setting->Records().Count(), 1);
    auto* level = dynamic_cast<TDesignForm*>(setting->Records().Item(0).Entity);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(FindOpenFormEntity(*streets_), level);
    if (c.choose) {
      Child<TDGrid>(level)->Control()->SetFocus();
      Application->ProcessMessages();
      SendKey(VK_RETURN, {}, "\r");
    } else {
      level->Close();
    }
    settle();
    EXPECT_EQ(part->Selection(), nullptr) << "the choice is over";
    EXPECT_EQ(FindOpenFormEntity(*streets_), nullptr) << "its list went with it";
    if (c.choose) {
      EXPECT_EQ(Shown(street), "Арбат");
    }
  }
  // And a further choice runs as the first did.
  type_into_street("А");
  ASSERT_NE(part->Selection(), nullptr);
  part->Selection()->Cancel();
  settle();
  EXPECT_EQ(part->Selection(), nullptr);
  EXPECT_EQ(FindOpenFormEntity(*streets_), nullptr);
  TCustomScenarioEntity::FreeEntity(card);
}

// Forty more streets in Москва, and an order on one of them.
class ReferenceChoiceLongListEndToEndTest : public ReferenceChoiceEndToEndTest {
protected:
  static std::string StreetName(int32_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "Улица %02d", i);
    return text;
  }
  std::vector<TObjectRow> Objects() override {
    std::vector<TObjectRow> objects = GeoObjects();
    for (int32_t i = 1; i <= 40; ++i)
      objects.push_back({"s" + std::to_string(i), "Улица", {{"Название", StreetName(i)}, {"Город", "@Москва"}}});
    objects.push_back({"НаДальней", "Заказ", {{"Улица", "@s3"}, {"Город", "@Москва"}, {"Регион", "@Московская"}}});
    return objects;
  }
  // The text typed key by key into the focused control, one UTF-8 character a key.
  static void Type(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      size_t length = 1;
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
      const std::string typed = text.substr(i, length);
      SendKey(typed == " " ? VK_SPACE : typed[0] >= '0' && typed[0] <= '9' ? static_cast<uint16_t>(typed[0]) : 'A', {}, typed);
      Application->ProcessMessages();
      i += length;
    }
  }
  static void Settle() {
    for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  }
  // The card on the order, and the text typed into its street field, then Enter: the choice runs
  // with the list of its first level open.
  struct TTyped {
    TDesignForm* card = nullptr;
    TDEditField* street = nullptr;
    TDPAttr* part = nullptr;
    TClientSetting* setting = nullptr;
  };
  TTyped TypeIntoStreet(const std::string& order, const std::string& text) {
    TTyped typed;
    typed.card = OpenCard(order);
    typed.street = Child<TDEditField>(typed.card);
    if (typed.street == nullptr) return typed;
    typed.part = dynamic_cast<TDPAttr*>(typed.street->DataPart());
    typed.street->Editor()->SetFocus();
    Application->ProcessMessages();
    Type(text);
    SendKey(VK_RETURN, {}, "\r");
    Settle();
    if (typed.part != nullptr) typed.setting = typed.part->Selection();
    return typed;
  }
  // The street the list stands on.
  static int32_t CurrentId(TClDataSource* listed) {
    const TOMDObjAddr* current = listed->GetCurrentObject();
    return current != nullptr ? current->HeldDataAddr()->ObjectID() : 0;
  }
};

// The list opens on the nearest name far beyond its first page: that first page comes before the
// list's window has laid its grid out, so it holds no rows, and the grid asks again once rows fit.
// Then the grid shrinks until no row fits, the list is refreshed, and the grid grows again: every
// page is built around the same street.
TEST_F(ReferenceChoiceLongListEndToEndTest, AStreetBeyondTheFirstPageStaysCurrentWhileTheListsGridChangesSize) {
  const auto [card, street, part, setting] = TypeIntoStreet("НаДальней", "Улица 34а");
  ASSERT_NE(setting, nullptr) << "the choice runs";
  ASSERT_EQ(setting->Records().Count(), 1) << "the streets' list opened";
  auto* level = dynamic_cast<TDesignForm*>(setting->Records().Item(0).Entity);
  ASSERT_NE(level, nullptr);
  TDGrid* grid = Child<TDGrid>(level);
  ASSERT_NE(grid, nullptr);
  TClDataSource* listed = setting->CurrentSource();
  ASSERT_NE(listed, nullptr);
  const int32_t street35 = model_.Object("s35");
  const TDSSelection& page = listed->Selection();
  EXPECT_EQ(CurrentId(listed), street35) << "positioned on the nearest name";
  EXPECT_GT(page.AbsIndex, page.RowCount) << "beyond the first page";
  EXPECT_EQ(page.RowCount, grid->RowsThatFit());
  EXPECT_EQ(CurrentText(grid), "Улица 35");
  std::filesystem::create_directories(TestOutputDir());
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/reference_choice_long_open.png");

  TQXGridCtrl* ctrl = grid->GridCtrl();
  const int32_t left = ctrl->Left(), top = ctrl->Top(), width = ctrl->Width(), height = ctrl->Height();
  struct Case {
    const char* what;
    int32_t height;
    bool refresh;  // the list is refreshed at this size
    bool rows;     // rows fit
  } cases[] = {
      {"no row fits, refreshed", 20, true, false},
      {"grown again", height, false, true},
      {"larger", height + 100, false, true},
      {"smaller, refreshed", height - 60, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctrl->SetBounds(left, top, width, c.height);
    Settle();
    if (c.refresh) {
      listed->Refresh();
      Settle();
    }
    EXPECT_EQ(grid->RowsThatFit() > 0, c.rows);
    EXPECT_EQ(listed->PageSize(), grid->RowsThatFit());
    if (!c.rows) {
      EXPECT_EQ(page.RowCount, 0) << "an empty page";
      continue;
    }
    EXPECT_GT(page.RowCount, 0);
    EXPECT_EQ(CurrentId(listed), street35) << "the current street stays";
    EXPECT_EQ(CurrentText(grid), "Улица 35") << "and so does the grid's current row";
  }
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/reference_choice_long_resized.png");

  // Enter chooses the street the list still stands on.
  grid->Control()->SetFocus();
  Application->ProcessMessages();
  SendKey(VK_RETURN, {}, "\r");
  Settle();
  EXPECT_EQ(part->Selection(), nullptr) << "the choice is over";
  EXPECT_EQ(Shown(street), "Улица 35");
  TCustomScenarioEntity::FreeEntity(card);
}

// The user clicks the field's choice button: the list of the order's city's streets opens beside
// the button.
TEST_F(ReferenceChoiceLongListEndToEndTest, TheChoiceButtonOpensTheListBesideItself) {
  TDesignForm* card = OpenCard("НаДальней");
  auto* street = Child<TDEditField>(card);
  ASSERT_NE(street, nullptr);
  auto* part = dynamic_cast<TDPAttr*>(street->DataPart());
  TQXButton* button = street->Editor()->GetButton();
  ASSERT_NE(button, nullptr);
  SendMouse(button, maClick, {button->Width() / 2, button->Height() / 2});
  Settle();
  TClientSetting* setting = part->Selection();
  ASSERT_NE(setting, nullptr) << "the choice runs";
  ASSERT_EQ(setting->Records().Count(), 1) << "the streets' list opened";
  auto* level = dynamic_cast<TDesignForm*>(setting->Records().Item(0).Entity);
  ASSERT_NE(level, nullptr);
  TQXForm* window = level->Window();
  ASSERT_NE(window->Parent(), nullptr);
  const TPoint at = window->Parent()->ScreenToClient(GetTargetScreenPoint(button));
  EXPECT_EQ(window->Left(), std::clamp(at.X, 0, std::max(0, window->Parent()->ClientWidth() - window->Width())));
  EXPECT_EQ(window->Top(), std::clamp(at.Y, 0, std::max(0, window->Parent()->ClientHeight() - window->Height())));
  EXPECT_EQ(setting->CurrentSource()->Selection().TotalCount, 42) << "the streets of Москва";
  setting->Cancel();
  Settle();
  EXPECT_EQ(part->Selection(), nullptr) << "the choice is cancelled";
  EXPECT_EQ(Shown(street), "Улица 03");
  TCustomScenarioEntity::FreeEntity(card);
}

// Only the current level's list may be worked in: going up from the streets to the cities
// disables the streets' grid and puts the focus into the cities' grid; going back enables the
// streets' grid and focuses it again.
TEST_F(ReferenceChoiceLongListEndToEndTest, OnlyTheCurrentLevelsGridIsEnabledAndItHasTheFocus) {
  const auto [card, street, part, setting] = TypeIntoStreet("НаДальней", "Улица 34а");
  ASSERT_NE(setting, nullptr) << "the choice runs";
  ASSERT_EQ(setting->Records().Count(), 1);
  TDGrid* streets = Child<TDGrid>(setting->Records().Item(0).Entity);
  ASSERT_NE(streets, nullptr);
  EXPECT_TRUE(streets->GridCtrl()->Enabled());
  EXPECT_TRUE(streets->GridCtrl()->Focused()) << "the list of the current level has the focus";

  // Backspace: up to the cities.
  SendKey(VK_BACK, {}, "\b");
  Settle();
  ASSERT_EQ(setting->Records().Count(), 2) << "the cities' list opened";
  TDGrid* cities = Child<TDGrid>(setting->Records().Item(1).Entity);
  ASSERT_NE(cities, nullptr);
  EXPECT_EQ(setting->CurrentSource(), cities->Source());
  EXPECT_FALSE(streets->GridCtrl()->Enabled()) << "the streets' level is no longer current";
  EXPECT_TRUE(cities->GridCtrl()->Enabled());
  EXPECT_TRUE(cities->GridCtrl()->Focused());
  std::filesystem::create_directories(TestOutputDir());
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/reference_choice_up_to_cities.png");

  // Esc: back to the streets.
  SendKey(VK_ESCAPE);
  Settle();
  EXPECT_EQ(setting->CurrentSource(), streets->Source());
  EXPECT_TRUE(streets->GridCtrl()->Enabled());
  EXPECT_TRUE(streets->GridCtrl()->Focused());
  EXPECT_FALSE(cities->GridCtrl()->Enabled());
  setting->Cancel();
  Settle();
  EXPECT_EQ(part->Selection(), nullptr) << "the choice is cancelled";
  TCustomScenarioEntity::FreeEntity(card);
}

}  // namespace
}  // namespace qx::test
