// The fixture of the entity property dialog's tests: a local designer session over a personal store
// with the design forms, the fields over the attribute value source, the grid, the decorations and
// the designer's pages registered, and a list form of goods with a second source of firms.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/dialogs/tree_page_dialog.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/placing/entity_prop_dialog.h"
#include "forms/design/decorations.h"
#include "forms/design/grid.h"
#include "forms/tests/designer_fixture.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"

namespace qx::test {

class EntityPropDialogFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    DecorationsInitialize();
    DesignerPagesInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Фирма"}, {"Товар"}};
    tables.Attrs = {{"Фирма", "Название", "строка"}, {"Товар", "Имя", "строка"}, {"Товар", "Поступление", "Дата"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Арбуз"}}}});
    Session()->SetDesignMode(true);
    TFormLoadParams params;
    params.SetObjectAddr(NewFormOf(model_.Type("Товар")->IDT, "Список", ftClass, fkList)->Clone());
    Session()->LoadForm(params);
    form_ = dynamic_cast<TDesignForm*>(params.Entity);
    ASSERT_NE(form_, nullptr);
    firms_ = form_->AddDataSource(true);
    firms_->SetName("Фирмы");
    firms_->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Фирма")->IDT));
    firms_->SetIsList(true);
  }
  void TearDown() override {
    DesignerPagesFinalize();
    DesignerFieldsFixture::TearDown();
  }

  // The dialog of the entity, made as the placing command makes it, on the main window's desktop.
  std::unique_ptr<TSEPropDialog> DialogOf(TComponent* entity) {
    std::unique_ptr<TSEPropDialog> dialog;
    {
      TLayoutScope scope;
      dialog = std::make_unique<TSEPropDialog>(nullptr);
    }
    dialog->SetParent(app_->GetMainPanel());
    dialog->SetEntity(entity);
    return dialog;
  }
  // The pages in tree order.
  static std::vector<TQXPropPanelCustom*> Pages(TSEPropDialog& dialog) {
    std::vector<TQXPropPanelCustom*> pages;
    for (TQXCustomTreeItem* item : dialog.PageControl()->Tree()->AllItems())
      if (auto* page = dynamic_cast<TQXPropPanelCustom*>(TQXTreePageControl::ItemPage(item))) pages.push_back(page);
    return pages;
  }
  template <class T>
  static T* PageOf(TSEPropDialog& dialog) {
    for (TQXPropPanelCustom* page : Pages(dialog))
      if (auto* typed = dynamic_cast<T*>(page)) return typed;
    return nullptr;
  }
  static std::vector<TClass> PageClasses(TSEPropDialog& dialog) {
    std::vector<TClass> classes;
    for (TQXPropPanelCustom* page : Pages(dialog)) classes.push_back(ClassTypeOf(page));
    return classes;
  }

  // The window's picture in the test output folder.
  static void Picture(TWinControl* window, const std::string& file) {
    Application->ProcessMessages();
    TBitmap picture;
    ASSERT_TRUE(GrabWindowPixels(window, picture));
    ASSERT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / file).string()));
  }

  TDesignForm* form_ = nullptr;
  TCustomDataSource* firms_ = nullptr;
};

}  // namespace qx::test
