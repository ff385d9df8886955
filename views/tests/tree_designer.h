// The designer's side of the data tree's end-to-end work in a local designer session over a
// personal store of warehouses (A) and their goods (B, each linked to its warehouse by a kept
// relation): a list form of warehouses and a good's card (its name and OK), the tree laid out on a
// form by "PlaceTreeAction" (a label, the warehouses, each warehouse's goods, whose source follows
// the warehouses' through their link; two columns, striped rows), and the run-mode helpers: clicks
// and keys through the message loop, the names a node list shows, the store read after a restart.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forms/design/action_buttons.h"
#include "forms/design/grid.h"
#include "forms/design/modal_form_caller.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/designer_fixture.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "views/tree/data_tree.h"
#include "views/tree/tree_design.h"

namespace qx::test {

class TreeDesignerFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    if (GlobalClassList()->LookupClass("TDPTreeItemRoot", nullptr) == nullptr) TreeCustomInitialize();
    GridInitialize();
    DPTreeInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Склад"}, {"Товар"}};
    tables.Attrs = {{"Склад", "Имя", "строка"}, {"Склад", "Код", "строка"}, {"Товар", "Имя", "строка"}, {"Товар", "Код", "строка"}};
    // Kept as a designer's relation is: a new or deleted good changes its warehouse's list.
    tables.Relations = {KeptRelation("Товар", "Склад", "Склад", "Товары")};
    StartWithModel(tables, {{"n", "Склад", {{"Имя", "Север"}, {"Код", "С-1"}}},
                            {"s", "Склад", {{"Имя", "Юг"}, {"Код", "Ю-2"}}},
                            {"g1", "Товар", {{"Имя", "Гвозди"}, {"Код", "101"}, {"Склад", "@n"}}},
                            {"g2", "Товар", {{"Имя", "Доски"}, {"Код", "102"}, {"Склад", "@n"}}},
                            {"g3", "Товар", {{"Имя", "Краска"}, {"Код", "201"}, {"Склад", "@s"}}}});
    list_ = NewFormOf(Type("Склад"), "Склады", ftClass, fkList);
    card_ = NewFormOf(Type("Товар"), "Карточка товара", ftClass, fkObject);
    LayOutCard();
  }
  int32_t Type(const char* name) { return model_.Type(name)->IDT; }
  std::unique_ptr<TOMAttrAddr> Attr(const char* cls, const char* name) {
    return TOMAttrAddr::CreateFor(Type(cls), model_.IDA(cls, name), 0);
  }
  TDesignForm* Open(const TOMFormAddr& addr) { return Load<TDesignForm>(addr); }
  // The goods' source LayOutTree added to the form; nil when there is none.
  static TClDataSource* GoodsSource(TCustomScenarioEntity* form) {
    for (int32_t i = 1; i <= form->GetDSDirectory()->Count(); ++i)
      if (auto* s = dynamic_cast<TClDataSource*>(form->GetDSDirectory()->Source(i)); s != nullptr && s->Name() == "Товары склада")
        return s;
    return nullptr;
  }
  // The good's card: its name and OK.
  void LayOutCard() {
    Session()->SetDesignMode(true);
    TDesignForm* card = Open(*card_);
    auto* name = Place<TDEditField>(card, false);
    name->SetDataPart(TDPAttr::CreateFor(Attr("Товар", "Имя")));
    name->ShowVisual();
    name->Editor()->SetBounds(10, 10, 180, 22);
    Place<TDOkButton>(card)->Button()->SetBounds(10, 50, 70, 25);
    TCustomScenarioEntity::FreeEntity(card);
    Session()->SetDesignMode(false);
  }
  static std::unique_ptr<TDPTextField> TextField(std::unique_ptr<TOMAttrAddr> attr) {
    auto field = std::make_unique<TDPTextField>(nullptr);
    field->SetDataPart(TDPAttr::CreateFor(std::move(attr)));
    return field;
  }
  // The designer's work on a form in design mode: the goods' source linked to the warehouses'
  // source (stores), the tree placed by its action (offered on the form, not on its grid) with
  // its content, columns and look. The placed tree; nil after a failure.
  TDPTree* LayOutTree(TDesignCustomForm* form, TCustomDataSource* stores) {
    TClDataSource* goods = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
    goods->SetClassAddr(TOMTypeAddr::CreateFor(Type("Товар")));
    goods->SetIsList(true);
    goods->SetName("Товары склада");
    goods->AddLink(stores, Attr("Склад", "Товары").get(), true);
    TTreePlugin* plugin = TTreePlugin::Current();
    EXPECT_NE(plugin, nullptr);
    if (plugin == nullptr) return nullptr;
    if (TDGrid* grid = Child<TDGrid>(form)) {
      Session()->Selection()->SetCurrent(grid);
      Session()->UpdateContextActions();
      EXPECT_FALSE(plugin->PlaceTreeAction()->Visible()) << "not on a grid";
    }
    Session()->Selection()->SetCurrent(form);
    Session()->Selection()->ClickPosition2 = {10, 40};
    Session()->UpdateContextActions();
    EXPECT_TRUE(plugin->PlaceTreeAction()->Visible()) << "offered on the form";
    EXPECT_TRUE(plugin->PlaceTreeAction()->Execute());
    TDPTree* tree = Child<TDPTree>(form);
    EXPECT_NE(tree, nullptr) << "the action placed a tree";
    if (tree == nullptr) return nullptr;
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
    label->SetText("Все склады");
    auto stores_list = std::make_unique<TDPTreeItemDSList>(nullptr);
    stores_list->SetDSIndex(stores->DirectoryIndex());
    stores_list->AddField(TextField(Attr("Склад", "Имя")));
    stores_list->AddField(TextField(Attr("Склад", "Код")));
    auto wares = std::make_unique<TDPTreeItemDSList>(nullptr);
    wares->SetDSIndex(goods->DirectoryIndex());
    wares->SetDeleteEnabled(true);
    wares->AddField(TextField(Attr("Товар", "Имя")));
    wares->AddField(TextField(Attr("Товар", "Код")));
    stores_list->AddChild(std::move(wares));
    label->AddChild(std::move(stores_list));
    root->AddChild(std::move(label));
    tree->SetRootItem(std::move(root));
    for (const auto& [caption, width] : std::vector<std::pair<std::string, int32_t>>{{"Имя", 200}, {"Код", 90}}) {
      auto column = std::make_unique<TDPTreeColumn>();
      column->Width = width;
      column->Text().SetText(caption);
      column->Text().SetModifyFlags(kTextModifyText);
      tree->Columns().Add(std::move(column));
    }
    tree->SetColumnsVisible(true);
    tree->SetShowGrayRows(true);
    tree->SetSelectLine(true);
    tree->RebuildTree();
    tree->TreeControl()->SetBounds(10, 40, 380, 260);
    EXPECT_EQ(Caption(tree->TreeControl()->Items()->GetItem(0)), "Все склады");
    return tree;
  }
  static std::string Caption(TQXCustomTreeItem* node) {
    auto* item = dynamic_cast<TQXTreeItem*>(node);
    return item != nullptr ? item->Caption() : "";
  }
  static std::string Column(TQXCustomTreeItem* node, int32_t column) {
    auto* value = dynamic_cast<TQXItemValue*>(node->GetValue(column));
    return value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : "";
  }
  static std::vector<std::string> Names(const TQXTreeItemList* list) {
    std::vector<std::string> names;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) names.push_back(Column(list->GetItem(i), 0));
    return names;
  }
  static void Picture(TWinControl* window, const std::string& name) {
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(window, TestOutputDir() + "/" + name + ".png"));
  }
  // A click on the node's row, then a key, through the message loop.
  static void Click(TQXCustomTree* tree, TQXCustomTreeItem* node) {
    const TRect r = tree->GetItemRect(node);
    SendMouse(tree->ClientPanel(), maClick, {r.Left + 150, (r.Top + r.Bottom) / 2});
    Application->ProcessMessages();
  }
  static void Press(uint16_t key) {
    SendKey(key);
    Application->ProcessMessages();
  }
  TDesignForm* OpenInRunMode() {
    TDesignForm* form = Open(*list_);
    if (form == nullptr) return nullptr;
    form->Window()->SetBounds(20, 20, 420, 360);
    form->StartData();
    Application->ProcessMessages();
    return form;
  }
  // After the session started again: the form's tree as it loads (the label, the warehouses, each
  // expanded, with its goods after it) and the names of every good in the store, sorted.
  std::vector<std::string> StoredGoods(std::vector<std::string>& stores_shown) {
    app_->EndSession();
    StartDesigner();
    Session()->SetDesignMode(false);
    TDesignForm* form = OpenInRunMode();
    TDPTree* tree = form != nullptr ? Child<TDPTree>(form) : nullptr;
    if (tree == nullptr) return {"<no tree>"};
    TQXCustomTreeItem* label = tree->TreeControl()->Items()->GetItem(0);
    stores_shown.push_back(Caption(label));
    label->SetExpanded(true);
    for (int32_t i = 0; label->Children() != nullptr && i < label->Children()->Count(); ++i) {
      TQXCustomTreeItem* store = label->Children()->GetItem(i);
      stores_shown.push_back(Column(store, 0));
      store->SetExpanded(true);
      Application->ProcessMessages();
      for (const std::string& name : Names(store->Children())) stores_shown.push_back("  " + name);
    }
    TCustomScenarioEntity::FreeEntity(form);
    std::unique_ptr<TClDataSource> goods(Session()->NewDataSource());
    goods->SetClassAddr(TOMTypeAddr::CreateFor(Type("Товар")));
    goods->SetIsList(true);
    goods->SetPageSize(100);
    goods->Refresh();
    std::vector<std::string> names;
    for (int32_t row = 0; row < goods->Selection().RowCount; ++row) {
      goods->SetCurrent(goods->Selection().Row(row)->Main->Address.get());
      std::unique_ptr<TOMValue> value = goods->QueryValue(*Attr("Товар", "Имя"), 0, nullptr);
      names.push_back(value != nullptr && value->Value() != nullptr ? value->Value()->GetText() : "");
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<TOMFormAddr> list_;
  std::unique_ptr<TOMFormAddr> card_;
  TBoxAnswer box_;
};

}  // namespace qx::test
