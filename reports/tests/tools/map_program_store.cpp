// The store of the object map's run of the real program (map_program_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such forms yet: its
// desktops offer no form to design. Not a test of its own: the script runs it.
//
// MakeMapProgramStore.InFolder (QX_MAP_STORE=<folder>): twelve goods "Товар 1" .. "Товар 12" (Имя;
// Есть true for the odd ones, false for the even ones), their object form "Карточка товара" with a
// field of the name, their list "Список товаров" with a column of the names, a warehouse "Главный"
// whose attribute "План" is an object map, the map's template form "Шаблон карты" with the four
// element kinds ("Надпись" with the text "Склад Главный", "Картинка", "Имя товара", "Флажок"; the
// two data kinds show the good's name and flag reached through the super object's list of the
// goods, so a new element is bound by a choice from that list), and a desktop of the Superclass
// captioned "Склад" over a list of the warehouses: the map over "План" (560 x 500 at 20,20) and an
// apply button. The warehouse's map is an empty page of 1300 x 1150 units, applied in a run-mode
// session; the user lays it out in the run. The model applied to the store and the forms given to
// the users' scenario, as the designer's publishing would; the working folder copied to <folder>;
// the desktop pictured (map_program_desktop.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"
#include "reports/tests/map_fixture.h"

namespace qx::test {
namespace {

class MakeMapProgramStore : public MapUnitsFixture {
protected:
  void RegisterPlugins() override {
    MapUnitsFixture::RegisterPlugins();
    GridInitialize();
  }
  std::unique_ptr<TOMAttrAddr> Attr(const char* cls, const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), 0);
  }
  // The four kinds, stored on the template form in design mode. The two data kinds show the good's
  // name and flag reached from the super object through its list of the goods, so that a new
  // element is bound by a choice from that list.
  void MakeTemplate(const TOMFormAddr& addr) {
    auto* form = Load<TDesignForm>(addr);
    ASSERT_NE(form, nullptr);
    PutMapKinds(form, model_);
    TType* superclass = MDecl()->Types->SuperclassType();
    TType* goods = model_.Type("Товар");
    int32_t list_ida = 0;
    for (TAttr* attr = nullptr; list_ida == 0 && superclass->NextAttr(attr);)
      if (attr->ValueType() == goods && attr->Physic == PhysicMulti2Outside) list_ida = attr->IDA;
    ASSERT_NE(list_ida, 0) << "the super object has no list of the goods";
    for (int32_t i = 0; i < form->GetChildCount(); ++i) {
      // The caption's text typed on its design panel: the look every new caption starts with.
      if (auto* kind = dynamic_cast<TTextDMapAttr*>(form->GetChild(i)); kind != nullptr && kind->Panel() != nullptr) {
        kind->Panel()->Text()->SetText("Склад Главный");
        kind->Panel()->Text()->SetModifyFlags(kTextModifyText);
      }
      TDMapAttrDataValueProperty* value = nullptr;
      const char* shown = "Имя";
      if (auto* kind = dynamic_cast<TDataValueDMapAttr*>(form->GetChild(i))) value = &kind->DataValue();
      if (auto* kind = dynamic_cast<TLogicPicDMapAttr*>(form->GetChild(i))) {
        value = &kind->DataValue();
        shown = "Есть";
      }
      if (value == nullptr) continue;
      auto displayed = TOMAttrAddr::CreateFor(superclass->IDT, model_.IDA("Товар", shown), 0);
      displayed->AddStep(list_ida, 0);
      value->ChooseDisplayed(*displayed, 0, false);
      ASSERT_NE(value->Edit(), nullptr);
    }
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
  // The good's object form: a field of its name.
  void MakeGoodsForm(const TOMFormAddr& addr) {
    auto* form = Load<TDesignForm>(addr);
    ASSERT_NE(form, nullptr);
    auto* name = Place<TDEditField>(form, false);
    name->SetDataPart(TDPAttr::CreateFor(Attr("Товар", "Имя")));
    name->ShowVisual();
    name->Editor()->SetBounds(20, 20, 200, 22);
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
  // The goods' list, from which the map's elements are bound: a column of their names.
  void MakeGoodsList(const TOMFormAddr& addr) {
    auto* list = Load<TDesignForm>(addr);
    ASSERT_NE(list, nullptr);
    TDGrid* grid = nullptr;
    for (int32_t i = 0; i < list->GetChildCount() && grid == nullptr; ++i) grid = dynamic_cast<TDGrid*>(list->GetChild(i));
    ASSERT_NE(grid, nullptr);
    auto* name = Place<TDGridEdit>(grid, false);
    name->SetDataPart(TDPAttr::CreateFor(Attr("Товар", "Имя")));
    name->ShowVisual();
    TCustomScenarioEntity::FreeEntity(list);
    Application->ProcessMessages();
  }
  static TDMap* MapOf(TCustomScenarioEntity* desktop) {
    for (int32_t i = 0; i < desktop->GetChildCount(); ++i)
      if (auto* map = dynamic_cast<TDMap*>(desktop->GetChild(i))) return map;
    return nullptr;
  }
};

TEST_F(MakeMapProgramStore, InFolder) {
  const char* folder = std::getenv("QX_MAP_STORE");
  ASSERT_NE(folder, nullptr) << "QX_MAP_STORE names no folder";
  constexpr int kGoods = 12;
  TModelTables tables;
  tables.Classes = {{"Товар"}, {"Склад"}};
  tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Есть", "Логика"}, {"Склад", "Название", "строка"},
                  {"Склад", "План", kMapTypeName}};
  std::vector<TObjectRow> objects{{"main", "Склад", {{"Название", "Главный"}}}};
  for (int i = 1; i <= kGoods; ++i)
    objects.push_back({"g" + std::to_string(i), "Товар",
                       {{"Имя", "Товар " + std::to_string(i)}, {"Есть", i % 2 == 1 ? "true" : "false"}}});
  StartWithModel(tables, objects);
  const int32_t goods = model_.Type("Товар")->IDT;
  const int32_t stores = model_.Type("Склад")->IDT;
  const int32_t super = OMGlobal()->SuperclassType()->Decl->IDT;
  const std::unique_ptr<TOMFormAddr> template_addr = NewFormOf(super, "Шаблон карты", ftClass, fkObject);
  const std::unique_ptr<TOMFormAddr> goods_form = NewFormOf(goods, "Карточка товара", ftClass, fkObject);
  const std::unique_ptr<TOMFormAddr> goods_list = NewFormOf(goods, "Список товаров", ftClass, fkList);
  const std::unique_ptr<TOMFormAddr> desktop_addr = NewFormOf(super, "Склад", ftDesktop, fkObject);

  Session()->SetDesignMode(true);
  MakeTemplate(*template_addr);
  MakeGoodsForm(*goods_form);
  MakeGoodsList(*goods_list);
  {
    auto* desktop = Load<TDesignDesktop>(*desktop_addr);
    ASSERT_NE(desktop, nullptr);
    auto* source = AddListSource(*desktop, stores, "Склады");
    ASSERT_NE(source, nullptr);
    auto* map = Place<TDMap>(desktop, false);
    map->SetDataSource(source);
    map->SetDataPart(TDPAttr::CreateFor(Attr("Склад", "План")));
    map->Props().SetTemplateForm(template_addr->Clone());
    map->ShowVisual();
    map->Control()->SetBounds(20, 20, 560, 500);
    auto* apply = Place<TDApplyButton>(desktop, false);
    apply->SetDataSource(source);
    apply->ShowVisual();
    apply->Button()->SetBounds(600, 20, 100, 25);
    TCustomScenarioEntity::FreeEntity(desktop);
    Application->ProcessMessages();
  }
  Session()->SetDesignMode(false);

  // The warehouse's map: an empty page of its size, applied.
  {
    auto* desktop = Load<TDesignDesktop>(*desktop_addr);
    ASSERT_NE(desktop, nullptr);
    desktop->StartData();
    Application->ProcessMessages();
    TDMap* map = MapOf(desktop);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->Control(), nullptr);
    std::vector<TCustomDMapAttr*> kinds = map->Props().Kinds();
    ASSERT_EQ(kinds.size(), 4u);
    map->SetMapSize(1300, 1150);
    map->SaveState();
    auto* source = dynamic_cast<TClDataSource*>(map->DataSource());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->IsModifying()) << "the layout opened a modification";
    source->FinishForm(1);
    map->ShowValue();
    EXPECT_EQ(map->Control()->GetItemCount(), 0);
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/map_program_desktop.png"));
    TCustomScenarioEntity::FreeEntity(desktop);
    Application->ProcessMessages();
  }
  ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
}

}  // namespace
}  // namespace qx::test
