// The store of the object map's run of the real program (map_program_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such forms yet: its
// desktops offer no form to design, and binding new elements by mouse needs a choice from the
// super object the store's model has not. Not a test of its own: the script runs it.
//
// MakeMapProgramStore.InFolder (QX_MAP_STORE=<folder>): twelve goods "Товар 1" .. "Товар 12" (Имя;
// Есть true for the odd ones, false for the even ones), their object form "Карточка товара" with a
// field of the name, a warehouse "Главный" whose attribute "План" is an object map, the map's
// template form "Шаблон карты" with the four element kinds ("Надпись", "Картинка", "Имя товара",
// "Флажок"), and a desktop of the Superclass captioned "Склад" over a list of the warehouses: the
// map over "План" (560 x 500 at 20,20) and an apply button. The warehouse's map is laid out in a
// run-mode session as a user lays it out: a caption and a picture in the first row, then a row per
// good of its name's view and its flag's view, each bound to the good, and the layout applied.
// The model applied to the store and the forms given to the users' scenario, as the designer's
// publishing would; the working folder copied to <folder>; the desktop pictured
// (map_program_desktop.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"
#include "reports/tests/map_fixture.h"

namespace qx::test {
namespace {

class MakeMapProgramStore : public MapUnitsFixture {
protected:
  std::unique_ptr<TOMAttrAddr> Attr(const char* cls, const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), 0);
  }
  // The four kinds, stored on the template form in design mode.
  void MakeTemplate(const TOMFormAddr& addr) {
    auto* form = Load<TDesignForm>(addr);
    ASSERT_NE(form, nullptr);
    PutMapKinds(form, model_);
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
  const std::unique_ptr<TOMFormAddr> desktop_addr = NewFormOf(super, "Склад", ftDesktop, fkObject);

  Session()->SetDesignMode(true);
  MakeTemplate(*template_addr);
  MakeGoodsForm(*goods_form);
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

  // The warehouse's map laid out in run mode and applied.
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
    // Client pixels: columns 130 apart, rows 33 apart.
    auto put = [&](TCustomDMapAttr* kind, int32_t column, int32_t row, int32_t width) {
      TDMapViewCustom* view = map->CreateView(dynamic_cast<TCustomPanelDMapAttr*>(kind));
      EXPECT_NE(view, nullptr);
      if (view != nullptr) {
        const TRect client{20 + column * 130, 10 + row * 33, 20 + column * 130 + width, 10 + row * 33 + 24};
        view->SetPageBounds(map->Control()->ClientRectToPage(client));
      }
      return view;
    };
    TDMapViewCustom* caption = put(kinds[0], 0, 0, 240);
    ASSERT_NE(caption, nullptr);
    caption->Text()->SetText("Склад Главный");
    caption->Text()->SetModifyFlags(kTextModifyText);
    put(kinds[1], 2, 0, 24);
    for (int i = 1; i <= kGoods; ++i) {
      const int32_t column = (i - 1) / 6 * 2;
      const int32_t row = 1 + (i - 1) % 6;
      for (auto [kind, offset, width] : {std::tuple{kinds[2], 0, 110}, std::tuple{kinds[3], 1, 24}}) {
        TDMapViewCustom* view = put(kind, column + offset, row, width);
        ASSERT_NE(view, nullptr);
        auto object = TOMDObjAddr::CreateWithDataAddr(model_.Address("g" + std::to_string(i)));
        object->TypeID = goods;
        view->Binding(1)->SetObject(std::move(object));
      }
    }
    map->SaveState();
    auto* source = dynamic_cast<TClDataSource*>(map->DataSource());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->IsModifying()) << "the layout opened a modification";
    source->FinishForm(1);
    map->ShowValue();
    EXPECT_EQ(map->Control()->GetItemCount(), 2 + 2 * kGoods);
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/map_program_desktop.png"));
    TCustomScenarioEntity::FreeEntity(desktop);
    Application->ProcessMessages();
  }
  ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
}

}  // namespace
}  // namespace qx::test
