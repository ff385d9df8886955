// The store of the data tree's run of the real program (tree_program_test.sh), made and read by the
// designer's side of the tree's end-to-end work (tree_designer.h), which the program's designer
// cannot do yet: its desktop offers no form to design. Not a test of its own: the script runs one
// of its two cases in its folder.
//
// MakeTreeProgramStore.InFolder (QX_TREE_STORE=<folder>): the warehouses' model and objects, the good's
// card, and a desktop of the Superclass captioned "Склад" holding the tree placed by
// "PlaceTreeAction" over a list of the warehouses, with a field that shows the goods' source's
// current good; the model applied to the store and the forms given to the users' scenario, as the
// designer's publishing would; the whole working folder copied to <folder>.
// ReadTreeProgramStore.InFolder (QX_TREE_STORE=<folder>): the folder's store opened again; prints each
// warehouse's goods as its list holds them ("store: Север: Гвозди, Доски") and every good of the
// store ("goods: ...").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "forms/tests/program_store.h"
#include "views/tests/tree_designer.h"

namespace qx::test {
namespace {

std::string StoreFolder() {
  const char* folder = std::getenv("QX_TREE_STORE");
  return folder != nullptr ? folder : "";
}

using MakeTreeProgramStore = TreeDesignerFixture;
using ReadTreeProgramStore = DesignerFieldsFixture;

TEST_F(MakeTreeProgramStore, InFolder) {
  const std::string folder = StoreFolder();
  ASSERT_FALSE(folder.empty()) << "QX_TREE_STORE names no folder";
  std::unique_ptr<TOMFormAddr> desktop_addr = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* stores = dynamic_cast<TClDataSource*>(desktop->AddDataSource(true));
  ASSERT_NE(stores, nullptr);
  stores->SetClassAddr(TOMTypeAddr::CreateFor(Type("Склад")));
  stores->SetIsList(true);
  stores->SetName("Склады");
  ASSERT_NE(LayOutTree(desktop, stores), nullptr);
  // The good selected in the tree, shown by another field.
  auto* name = Place<TDEditField>(desktop, false);
  name->SetDataSource(GoodsSource(desktop));
  name->SetDataPart(TDPAttr::CreateFor(Attr("Товар", "Имя")));
  name->ShowVisual();
  name->Editor()->SetBounds(10, 310, 200, 22);
  Picture(desktop->DesktopPanel(), "tree_program_desktop");
  TCustomScenarioEntity::FreeEntity(desktop);
  Session()->SetDesignMode(false);
  // The users start over the store's model and their own scenario's forms.
  PublishStore(*app_, folder);
}

TEST_F(ReadTreeProgramStore, InFolder) {
  const std::string folder = StoreFolder();
  ASSERT_FALSE(folder.empty()) << "QX_TREE_STORE names no folder";
  CopyStoreFolder(folder, StartupDir(), false);
  StartDesigner();
  ASSERT_NE(Session(), nullptr);
  TType* store_type = MDecl()->Types->FindByName("Склад");
  TType* good_type = MDecl()->Types->FindByName("Товар");
  ASSERT_NE(store_type, nullptr);
  ASSERT_NE(good_type, nullptr);
  auto attr = [](TType* type, const char* name) {
    TAttr* found = type->FindAttrByName(name);
    return TOMAttrAddr::CreateFor(type->IDT, found != nullptr ? found->IDA : 0, 0);
  };
  // The names a list source shows, row by row; each row's object first made current.
  auto names = [&](TClDataSource& source, TType* type, std::vector<std::unique_ptr<TOMDObjAddr>>* objects) {
    source.SetPageSize(1000);
    source.Refresh();
    std::vector<std::pair<std::unique_ptr<TOMDObjAddr>, std::string>> rows;
    for (int32_t row = 0; row < source.Selection().RowCount; ++row)
      rows.emplace_back(source.Selection().Row(row)->Main->Address->Clone(), "");
    for (auto& [object, text] : rows) {
      source.SetCurrent(object.get());
      std::unique_ptr<TOMValue> value = source.QueryValue(*attr(type, "Имя"), 0, nullptr);
      text = value != nullptr && value->Value() != nullptr ? value->Value()->GetText() : "";
    }
    std::vector<std::string> texts;
    for (auto& [object, text] : rows) {
      texts.push_back(text);
      if (objects != nullptr) objects->push_back(std::move(object));
    }
    return texts;
  };
  std::unique_ptr<TClDataSource> stores(Session()->NewDataSource());
  stores->SetClassAddr(TOMTypeAddr::CreateFor(store_type->IDT));
  stores->SetIsList(true);
  std::vector<std::unique_ptr<TOMDObjAddr>> store_objects;
  const std::vector<std::string> store_names = names(*stores, store_type, &store_objects);
  for (size_t i = 0; i < store_objects.size(); ++i) {
    // The warehouse's own list of goods, read through a link fixed to it.
    std::unique_ptr<TClDataSource> goods(Session()->NewDataSource());
    goods->SetClassAddr(TOMTypeAddr::CreateFor(good_type->IDT));
    goods->SetIsList(true);
    TDSLink* link = goods->NewLink();
    link->SetMasterRefAddr(attr(store_type, "Товары").get());
    link->SetSlaveRefAddr(attr(good_type, "Склад").get());
    goods->SetLinkMasterObject(link, store_objects[i].get());
    std::vector<std::string> listed = names(*goods, good_type, nullptr);
    std::sort(listed.begin(), listed.end());
    std::string line = "store: " + store_names[i] + ":";
    for (size_t k = 0; k < listed.size(); ++k) line += (k == 0 ? " " : ", ") + listed[k];
    std::printf("%s\n", line.c_str());
  }
  std::unique_ptr<TClDataSource> all(Session()->NewDataSource());
  all->SetClassAddr(TOMTypeAddr::CreateFor(good_type->IDT));
  all->SetIsList(true);
  std::vector<std::string> every = names(*all, good_type, nullptr);
  std::sort(every.begin(), every.end());
  std::string line = "goods:";
  for (size_t k = 0; k < every.size(); ++k) line += (k == 0 ? " " : ", ") + every[k];
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace qx::test
