// The data tree from end to end in a local designer session over a personal store of warehouses
// (A) and their goods (B, each linked to its warehouse): in design mode "PlaceTreeAction" is
// offered on a list form of warehouses (not on its grid) and places a tree there, whose content is
// a label with the warehouses under it and each warehouse's goods under that (the goods' source
// follows the warehouses' through their link), two columns, striped rows; the form is saved. In run
// mode keys and clicks through the message loop expand the levels, select a good (the goods' source
// follows it), create a good under a warehouse through its object form (Insert) and delete another
// (Delete, Yes): each warehouse's goods show the change at once (the server refreshes the lists'
// copies after the modification); after the session starts anew the form loads the same tree, each
// warehouse with its goods as they were left, and the store holds what New and Delete did. The
// run-mode and design-mode trees are pictured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/tests/tree_designer.h"

namespace qx::test {
namespace {

using TreeEndToEndTest = TreeDesignerFixture;

TEST_F(TreeEndToEndTest, PlacedSavedExpandedSelectedNewAndDeleteReachTheStoreThroughARestart) {
  Session()->SetDesignMode(true);
  TDesignForm* design = Open(*list_);
  ASSERT_NE(design, nullptr);
  ASSERT_NE(LayOutTree(design, design->DataSource()), nullptr);
  Picture(design->Window(), "data_tree_design");
  TCustomScenarioEntity::FreeEntity(design);
  Session()->SetDesignMode(false);
  TDesignForm* form = OpenInRunMode();
  ASSERT_NE(form, nullptr);
  TDPTree* tree = Child<TDPTree>(form);
  ASSERT_NE(tree, nullptr) << "the form loads its tree";
  TQXCustomTree* control = tree->TreeControl();
  control->SetFocus();
  Application->ProcessMessages();
  ASSERT_EQ(control->Items()->Count(), 1);
  TQXCustomTreeItem* label = control->Items()->GetItem(0);
  // A click selects the label, Right expands it: the warehouses, with their names and codes in the
  // two columns.
  Click(control, label);
  EXPECT_EQ(control->GetSelected(), label);
  Press(VK_RIGHT);
  ASSERT_TRUE(label->Expanded());
  TQXTreeItemList* stores = label->Children();
  ASSERT_EQ(Names(stores), (std::vector<std::string>{"Север", "Юг"}));
  EXPECT_EQ(Column(stores->GetItem(0), 1), "С-1");
  // A click on "Север" selects it, Right shows its goods.
  Click(control, stores->GetItem(0));
  EXPECT_EQ(control->GetSelected(), stores->GetItem(0));
  Press(VK_RIGHT);
  EXPECT_EQ(Names(stores->GetItem(0)->Children()), (std::vector<std::string>{"Гвозди", "Доски"}));
  Click(control, stores->GetItem(1));
  Press(VK_RIGHT);
  EXPECT_EQ(Names(stores->GetItem(1)->Children()), (std::vector<std::string>{"Краска"}));

  // Selecting a good puts the goods' source (another entity's source on the form) on it.
  TClDataSource* goods = GoodsSource(form);
  ASSERT_NE(goods, nullptr);
  TQXCustomTreeItem* boards = stores->GetItem(0)->Children()->GetItem(1);
  Click(control, boards);
  EXPECT_EQ(control->GetSelected(), boards);
  auto* record = dynamic_cast<TDSListItemRec*>(boards->OwnedObject());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(CustomValuesEqual(goods->GetCurrentObject(), record->Value())) << "the source follows the selected node";
  Picture(form->Window(), "data_tree_run");

  // Delete on "Доски", Yes.
  box_.Result = mrYes;
  later_->Run([this] { box_.Answer(); });
  Press(VK_DELETE);
  EXPECT_EQ(box_.Shown, 1) << "the question was asked";
  EXPECT_EQ(box_.Text, "Продолжить ?");
  Application->ProcessMessages();
  EXPECT_EQ(Names(stores->GetItem(0)->Children()), std::vector<std::string>{"Гвозди"}) << "the deleted good is gone";
  EXPECT_EQ(control->GetSelected(), stores->GetItem(0)->Children()->GetItem(0)) << "the selection falls to the good left";

  // Insert on "Юг": the good's card opens over a new object; its name and OK store it.
  Click(control, stores->GetItem(1));
  Press(VK_INSERT);
  auto* wares = static_cast<TDPTreeItemDSList*>(tree->RootItem()->GetChild(0)->GetChild(0)->GetChild(0));
  ASSERT_NE(wares->Caller(), nullptr) << "New opened the card";
  auto* card = dynamic_cast<TDesignObjectForm*>(wares->Caller()->FormEntity());
  ASSERT_NE(card, nullptr);
  Child<TDEditField>(card)->DataPart()->SetText("Лак");
  Application->ProcessMessages();
  Child<TDOkButton>(card)->HandleClick();
  Application->ProcessMessages();
  EXPECT_EQ(wares->Caller(), nullptr) << "the caller went to the deferred free";
  EXPECT_EQ(Names(stores->GetItem(1)->Children()), (std::vector<std::string>{"Краска", "Лак"})) << "the new good is shown";
  EXPECT_EQ(Names(stores->GetItem(0)->Children()), std::vector<std::string>{"Гвозди"});
  TCustomScenarioEntity::FreeEntity(form);

  std::vector<std::string> shown;
  EXPECT_EQ(StoredGoods(shown), (std::vector<std::string>{"Гвозди", "Краска", "Лак"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"Все склады", "Север", "  Гвозди", "Юг", "  Краска", "  Лак"}))
      << "the same tree after the restart";
}

// A desktop frees its panel, and with it the tree's control, before its entities: the tree in run
// mode, its lists filled (each with its copy), goes with the desktop, and the copies with it.
TEST_F(TreeEndToEndTest, ATreeOnADesktopGoesWithTheDesktopsPanelAndTakesItsCopiesAlong) {
  auto live_sources = [this] {
    int32_t count = 0;
    for (int32_t slot = 1; slot <= Session()->GetDSGroup()->Count(); ++slot)
      if (Session()->GetDSGroup()->Source(slot) != nullptr) ++count;
    return count;
  };
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* design = Load<TDesignDesktop>(*addr);
  ASSERT_NE(design, nullptr);
  auto* stores = dynamic_cast<TClDataSource*>(design->AddDataSource(true));
  stores->SetClassAddr(TOMTypeAddr::CreateFor(Type("Склад")));
  stores->SetIsList(true);
  ASSERT_NE(LayOutTree(design, stores), nullptr);
  TCustomScenarioEntity::FreeEntity(design);
  Session()->SetDesignMode(false);
  const int32_t before = live_sources();

  auto* desktop = Load<TDesignDesktop>(*addr);
  ASSERT_NE(desktop, nullptr);
  Application->ProcessMessages();
  TDPTree* tree = Child<TDPTree>(desktop);
  ASSERT_NE(tree, nullptr);
  TQXCustomTreeItem* label = tree->TreeControl()->Items()->GetItem(0);
  label->SetExpanded(true);
  Application->ProcessMessages();
  ASSERT_EQ(Names(label->Children()), (std::vector<std::string>{"Север", "Юг"}));
  label->Children()->GetItem(0)->SetExpanded(true);
  Application->ProcessMessages();
  EXPECT_EQ(Names(label->Children()->GetItem(0)->Children()), (std::vector<std::string>{"Гвозди", "Доски"}));
  EXPECT_GT(live_sources(), before) << "the lists' copies";
  TCustomScenarioEntity::FreeEntity(desktop);
  Application->ProcessMessages();
  EXPECT_LE(live_sources(), before) << "no copy outlives its tree";
}

}  // namespace
}  // namespace qx::test
