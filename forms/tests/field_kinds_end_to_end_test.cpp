// An object form from end to end in a local designer session over a personal store. The designer
// creates the goods' card through the page of the goods' forms, opens it from there and places
// four fields: a name (a string), a price (a number), an arrival date (a date) and the goods'
// warehouse (a reference button; clicking it in design mode creates the warehouse's form, on which
// the designer places the warehouse's name); the card and a list with a modify button are saved.
// In run mode the user opens the card for the goods from the list, enters the three values and
// presses OK. The store holds them; a card opened again shows them, and its reference button opens
// the warehouse's form on the goods' warehouse. Pictures: field_kinds_design.png,
// field_kinds_typed.png, field_kinds_reopened.png in the test output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/grid.h"
#include "forms/design/modal_form_caller.h"
#include "forms/fields/ref_fields.h"
#include "forms/tests/designer_fixture.h"
#include "metaedit/persist/entity_captions.h"
#include "model/values/values.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {
namespace {

class FieldKindsEndToEndTest : public DesignerFieldsFixture {
protected:
  // A new list form comes with a grid.
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Склад"}};
    tables.Attrs = {{"Товар", "Имя", "строка"},
                    {"Товар", "Цена", "Число"},
                    {"Товар", "Поступление", "Дата"},
                    {"Склад", "Название", "строка"}};
    tables.Relations = {{"Товар", "Склад", "Склад", "Товары"}};
    StartWithModel(tables, {{"s1", "Склад", {{"Название", "Главный"}}}, {"t1", "Товар", {{"Имя", "Альфа"}, {"Склад", "@s1"}}}});
    // Prices in hundredths, arrivals by the day.
    model_.Attr("Товар", "Цена")->Exactness = 2;
    model_.Attr("Товар", "Поступление")->Exactness = 3;
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
    std::filesystem::create_directories(TestOutputDir());
  }
  std::unique_ptr<TOMAttrAddr> AttrOf(const std::string& cls, const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), 0);
  }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  template <class T>
  T* PlaceOver(TCustomScenarioEntity* form, const std::string& cls, const std::string& attr, TRect bounds) {
    auto* field = Place<T>(form, false);
    field->SetDataPart(TDPAttr::CreateFor(AttrOf(cls, attr)));
    field->ShowVisual();
    field->Control()->SetBoundsRect(bounds);
    return field;
  }
  template <class T>
  static std::vector<T*> Children(TCustomScenarioEntity* form) {
    std::vector<T*> found;
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(form->GetChild(i))) found.push_back(child);
    return found;
  }
  // The designer's card, made through the page of the goods' forms; its address.
  std::unique_ptr<TOMFormAddr> CreateCard() {
    auto page = std::make_unique<TOMFormListPanel>(nullptr);
    SetFormListClass(*page, TOMTypeAddr::CreateFor(model_.Type("Товар")->IDT));
    page->SetParent(app_->MainForm());
    page->SetBounds(0, 0, 400, 300);
    page->Show();
    page->LoadValues();
    later_->Run([] {
      auto* dialog = FindModal<TFormCreateDialog>(MainWindow());
      ASSERT_NE(dialog, nullptr);
      dialog->NameEdit()->Text()->SetText("Карточка товара");
      dialog->TypeBox()->SetItemIndex(0);  // "Форма данных"
      dialog->KindBox()->SetItemIndex(0);  // "Объектная"
      dialog->OkAction()->Execute();
    });
    page->CreateAction()->Execute();
    std::unique_ptr<TOMFormAddr> card;
    for (TQXCustomTreeItem* item : page->Tree()->AllItems()) {
      auto* form_item = dynamic_cast<TQXTreeItem*>(item);
      if (form_item == nullptr || form_item->Caption() != "Карточка товара") continue;
      page->Tree()->SetSelected(item);
      card = page->SelectedFormAddr()->Clone();
      page->EditForm();
    }
    return card;
  }
  // The list on the goods, the card opened by the modify button.
  TDesignObjectForm* OpenCardOfGoods(TDesignForm*& list) {
    list = Load<TDesignForm>(*list_);
    Source(list)->SetPageSize(20);
    list->StartData();
    Source(list)->SetCurrent(TOMDObjAddr::CreateForObject(model_.Object("t1")).get());
    Application->ProcessMessages();
    auto* modify = Children<TDModifyButton>(list).at(0);
    modify->HandleClick();
    Application->ProcessMessages();
    return dynamic_cast<TDesignObjectForm*>(modify->Caller()->FormEntity());
  }
  static std::string Shown(TDEditField* field) { return field->Editor()->Text()->Text(); }

  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(FieldKindsEndToEndTest, ADesignedObjectFormStoresWhatTheUserTypesAndShowsItAgain) {
  // The designer's work.
  Session()->SetDesignMode(true);
  std::unique_ptr<TOMFormAddr> card_addr = CreateCard();
  ASSERT_NE(card_addr, nullptr);
  auto* card = dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*card_addr));
  ASSERT_NE(card, nullptr) << "the new card opened for the designer";
  card->Window()->SetBounds(420, 10, 330, 260);
  PlaceOver<TDEditField>(card, "Товар", "Имя", {10, 30, 210, 52});
  PlaceOver<TDEditField>(card, "Товар", "Цена", {10, 80, 130, 102});
  PlaceOver<TDEditField>(card, "Товар", "Поступление", {10, 130, 130, 152});
  auto* ref = PlaceOver<TDRefButton>(card, "Товар", "Склад", {230, 30, 262, 62});
  Place<TDOkButton>(card)->Button()->SetBounds(10, 180, 70, 25);
  EXPECT_EQ(Children<TDEditField>(card).size(), 3u);
  // The warehouse has no form yet: the click in design mode makes and opens one.
  ref->OpenForm();
  Application->ProcessMessages();
  TOMForm* store_form = FindClassForm(*TOMTypeAddr::CreateFor(model_.Type("Склад")->IDT), ftClass, fkObject);
  ASSERT_NE(store_form, nullptr);
  std::unique_ptr<TOMFormAddr> store_addr = store_form->Address()->Clone();
  auto* store_card = dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*store_addr));
  ASSERT_NE(store_card, nullptr);
  store_card->Window()->SetBounds(420, 300, 330, 120);
  PlaceOver<TDEditField>(store_card, "Склад", "Название", {10, 30, 210, 52});
  Application->ProcessMessages();
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/field_kinds_design.png");
  TCustomScenarioEntity::FreeEntity(store_card);
  TCustomScenarioEntity::FreeEntity(card);
  TDesignForm* list = Load<TDesignForm>(*list_);
  Place<TDModifyButton>(list)->Button()->SetBounds(10, 10, 95, 25);
  TCustomScenarioEntity::FreeEntity(list);

  // The user's: open the card for the goods, type, OK.
  Session()->SetDesignMode(false);
  card = OpenCardOfGoods(list);
  ASSERT_NE(card, nullptr);
  std::vector<TDEditField*> fields = Children<TDEditField>(card);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(Shown(fields[0]), "Альфа") << "the goods' stored name";
  TypeInto(fields[0], "Гамма");
  TypeInto(fields[1], "125,5");
  TypeInto(fields[2], "01.02.2025");
  EXPECT_EQ(Shown(fields[0]), "Гамма");
  EXPECT_TRUE(Source(card)->IsModifying()) << "the typed values wait for OK";
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/field_kinds_typed.png");
  Children<TDOkButton>(card).at(0)->HandleClick();
  Application->ProcessMessages();
  TCustomScenarioEntity::FreeEntity(list);
  Application->ProcessMessages();

  // In the store, then again in a new card: the card shows what was stored; the reference opens
  // the warehouse.
  struct Case {
    const char* what;
    const char* attr;
    const char* stored;
    const char* shown;
  } cases[] = {{"the name", "Имя", "Гамма", "Гамма"},
               {"the price", "Цена", "125,5", "125,5"},
               {"the date", "Поступление", "1.2.2025", "1.2.2025"}};
  for (const Case& c : cases) EXPECT_EQ(StoredValue("t1", "Товар", c.attr), c.stored) << c.what;
  card = OpenCardOfGoods(list);
  ASSERT_NE(card, nullptr);
  fields = Children<TDEditField>(card);
  ASSERT_EQ(fields.size(), 3u);
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(Shown(fields[i]), cases[i].shown) << cases[i].what;
  ref = Children<TDRefButton>(card).at(0);
  EXPECT_TRUE(ref->Button()->Enabled()) << "a reference held";
  ref->OpenForm();
  Application->ProcessMessages();
  store_card = dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*store_addr));
  ASSERT_NE(store_card, nullptr) << "the warehouse's form";
  store_card->Window()->SetBounds(420, 300, 330, 120);
  EXPECT_FALSE(card->LoadErrors());
  EXPECT_FALSE(store_card->LoadErrors());
  EXPECT_FALSE(list->LoadErrors());
  ASSERT_EQ(Children<TDEditField>(store_card).size(), 1u);
  EXPECT_EQ(Shown(Children<TDEditField>(store_card)[0]), "Главный");
  Application->ProcessMessages();
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/field_kinds_reopened.png");
}

}  // namespace
}  // namespace qx::test
