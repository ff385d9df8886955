// The edit-chain dialog over a form of a local designer session: which entities it lists, moving
// one up and down among its siblings (the ends change nothing), the stop flag and its picture, the
// actions' state, the dialog run modally from its command, and where the mapper offers it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/tests/designer_session.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "platform/ui/messages.h"
#include "controls/widgets/tree_items.h"

namespace qx::test {
namespace {

// Each test works on one form whose children have known indexes, with the dialog built over it but
// not run modally, so its tree and actions can be driven directly. Tests select a tree item,
// execute a dialog action, then compare the entities' EditOrder and EditStop with what the tree
// shows. The one exception runs a second dialog through the plug-in's command.
class EditOrderTest : public DesignerToolsFixture {
protected:
  // The order of the AddField and AddDecoration calls fixes the child indexes, and the expected
  // numbers in the tests depend on them. Adding or reordering an entity here changes those
  // numbers. A failed assertion in SetUp makes the test body be skipped, so tests use form_
  // without checking it.
  void SetUp() override {
    DesignerToolsFixture::SetUp();
    form_ = Open(*NewCard("Карточка"));
    ASSERT_NE(form_, nullptr);
    name_ = AddField(form_, "Имя", {10, 10, 190, 32});
    AddDecoration<TDecorLabel>(form_, {10, 40, 110, 60});
    price_ = AddField(form_, "Цена", {10, 70, 190, 92});
    empty_panel_ = AddDecoration<TDecorPanel>(form_, {200, 10, 300, 100});
    panel_ = AddDecoration<TDecorPanel>(form_, {200, 110, 400, 200});
    inner_ = AddField(panel_, "Имя", {5, 5, 185, 27});
    // Children (each field with its caption label): name 0, its label 1, the label 2, price 3, its
    // label 4, the empty panel 5, the panel 6.
    // In the panel: inner 0, its label 1.
    for (TCustomScenarioEntity* parent : {static_cast<TCustomScenarioEntity*>(form_), static_cast<TCustomScenarioEntity*>(panel_)})
      for (int32_t i = 0; i < parent->GetChildCount(); ++i) parent->GetChild(i)->StoreEditOrder(i);
    {
      TLayoutScope scope;
      dialog_ = std::make_unique<TEditOrderDialog>(nullptr);
    }
    // The dialog sits on the session's desktop panel instead of running a modal loop, so
    // BeforeShow has to be called by hand. It comes last, once the edit orders are stored and the
    // root entity is set, because the tests read the tree right after it.
    dialog_->SetParent(Session()->DesktopPanel());
    dialog_->SetRootEntity(form_);
    dialog_->BeforeShow();
  }
  void TearDown() override {
    // The dialog goes first, while the form it lists and the field and decoration classes are
    // still in place; the base TearDown finalizes those classes.
    dialog_.reset();
    DesignerToolsFixture::TearDown();
  }
  // "entity[children] ..." of the tree's items in their order, by the entities' roles.
  std::string Listed(TQXTreeItemList* list = nullptr) {
    // Null stands for the top level of the tree. The recursion passes a child list only for items
    // that have children, giving text such as "name price panel[inner]".
    if (list == nullptr) list = dialog_->Tree()->Items();
    std::string text;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      TQXCustomTreeItem* item = list->GetItem(i);
      text += (text.empty() ? "" : " ") + Role(TEditOrderDialog::EntityOf(item));
      if (item->GetChildCount() > 0) text += "[" + Listed(item->Children()) + "]";
    }
    return text;
  }
  // The caption labels, the plain label and the empty panel have no role of their own and come out
  // as "?", so any of them appearing in the tree breaks the comparison of the listed text.
  std::string Role(TCustomScenarioEntity* entity) const {
    if (entity == name_) return "name";
    if (entity == price_) return "price";
    if (entity == panel_) return "panel";
    if (entity == inner_) return "inner";
    return "?";
  }
  // Goes through the items of all levels, so the field inside the panel is found too. The result
  // is null for an entity the tree does not list, and StopImage uses it unchecked, so pass that
  // one listed entities only.
  TQXCustomTreeItem* ItemOf(TCustomScenarioEntity* entity) {
    for (TQXCustomTreeItem* item : dialog_->Tree()->AllItems())
      if (TEditOrderDialog::EntityOf(item) == entity) return item;
    return nullptr;
  }
  std::string StopImage(TCustomScenarioEntity* entity) {
    // The stop picture is the first image of the item's value in the second column.
    auto* value = static_cast<TQXItemValue*>(ItemOf(entity)->GetValue(1));
    return value->GetImageContainer(0)->ImageName();
  }
  void SelectItem(TCustomScenarioEntity* entity) { dialog_->Tree()->SetSelected(ItemOf(entity)); }

  TDesignForm* form_ = nullptr;
  TDEditField* name_ = nullptr;
  TDEditField* price_ = nullptr;
  TDecorPanel* empty_panel_ = nullptr;
  TDecorPanel* panel_ = nullptr;
  TDEditField* inner_ = nullptr;
  std::unique_ptr<TEditOrderDialog> dialog_;
};

// The panel is listed because it holds an editable field, which appears as its child item; the
// panel without one is left out.
TEST_F(EditOrderTest, TheEditableEntitiesAndThePanelsHoldingThemAreListedInChildOrder) {
  EXPECT_EQ(Listed(), "name price panel[inner]") << "neither the label nor the empty panel";
  EXPECT_EQ(dialog_->Tree()->ColumnCount(), 2);
  EXPECT_EQ(dialog_->Tree()->Column(0)->Caption()->Text(), "Компонент");
  EXPECT_EQ(dialog_->Tree()->Column(1)->Width(), 200);
}

// A move swaps with the nearest sibling in edit order even when the tree does not list it. Price
// at 3 moves up to 2, and the plain label at 2 takes 3. Name then goes from 0 to 1 and its caption
// label takes 0.
TEST_F(EditOrderTest, MovingSwapsTheEditOrderWithTheNeighbourAndTheEndsStay) {
  // The cases run one after another.
  const int32_t last = form_->GetChildCount() - 1;
  // Seven children are expected, caption labels included. If fields stopped bringing their labels,
  // the orders in the table would no longer hold, so the test stops here.
  ASSERT_EQ(last, 6);
  struct Case {
    const char* what;
    TCustomScenarioEntity* moved;
    int32_t delta;
    // The value is absolute and depends on the cases before it: the second move of inner starts
    // from 1, where the first left it, and stays there because it is already last.
    int32_t order_after;
  } cases[] = {
      {"the first up", name_, -1, 0},
      {"the last down", panel_, 1, last},
      {"one up", price_, -1, 2},
      {"one down", name_, 1, 1},
      {"inside the panel, among its own children", inner_, 1, 1},
      {"inside the panel, its last", inner_, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCustomScenarioEntity* parent = c.moved->Parent();
    std::vector<int32_t> before;
    // Orders are remembered by child index. That works because a move changes EditOrder and leaves
    // the position among the parent's children alone.
    for (int32_t i = 0; i < parent->GetChildCount(); ++i) before.push_back(parent->GetChild(i)->EditOrder());
    const int32_t old_order = c.moved->EditOrder();
    SelectItem(c.moved);
    (c.delta < 0 ? dialog_->MoveUpAction() : dialog_->MoveDownAction())->Execute();
    EXPECT_EQ(c.moved->EditOrder(), c.order_after);
    for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
      TCustomScenarioEntity* sibling = parent->GetChild(i);
      if (sibling == c.moved) continue;
      const int32_t was = before[static_cast<size_t>(i)];
      // Only the sibling that held the target order may change, and it must receive the moved
      // entity's old order. At the ends the old and new orders are equal, so every sibling has to
      // keep its own.
      EXPECT_EQ(sibling->EditOrder(), was == c.order_after ? old_order : was) << "sibling " << i;
    }
    // The level is shown in edit order at once.
    TQXTreeItemList* level = ItemOf(c.moved)->ParentList();
    // Starts at 1 to compare each item with the one before it. The strict comparison also rules
    // out two listed siblings sharing an order.
    for (int32_t i = 1; i < level->Count(); ++i)
      EXPECT_LT(TEditOrderDialog::EntityOf(level->GetItem(i - 1))->EditOrder(),
                TEditOrderDialog::EntityOf(level->GetItem(i))->EditOrder());
  }
}

// Price goes 3, 2, 1, 0. The first two steps pass unlisted labels, so the visible list changes
// only with the third, when price passes name. The item is selected once, so the selection must
// survive each move.
TEST_F(EditOrderTest, MovingUpShowsTheNewOrderAtOnce) {
  SelectItem(price_);
  for (int i = 0; i < 3; ++i) dialog_->MoveUpAction()->Execute();
  EXPECT_EQ(price_->EditOrder(), 0);
  EXPECT_EQ(name_->EditOrder(), 1);
  EXPECT_EQ(Listed(), "price name panel[inner]");
}

TEST_F(EditOrderTest, TheStopTogglesOnlyTheSelectedEntityAndItsPictureFollows) {
  // The starting flags are read rather than assumed, so the test holds whatever the default stop
  // of a new field is.
  const bool name_stop = name_->EditStop();
  const bool price_stop = price_->EditStop();
  // The two states use different image names, not two indexes of one image.
  auto picture = [](bool stop) { return std::string(stop ? "checkbox#1" : "res>ctl_checkbox#0"); };
  EXPECT_EQ(StopImage(price_), picture(price_stop));
  SelectItem(price_);
  dialog_->ToggleStopAction()->Execute();
  EXPECT_EQ(price_->EditStop(), !price_stop);
  EXPECT_EQ(name_->EditStop(), name_stop);
  EXPECT_EQ(StopImage(price_), picture(!price_stop));
  EXPECT_EQ(StopImage(name_), picture(name_stop));
}

TEST_F(EditOrderTest, TheTreeMenuAndTheWindowHoldTheThreeActionsWithTheirShortcuts) {
  std::vector<TBasicAction*> items;
  for (int i = 0; i < dialog_->TreeMenu()->Items()->Count(); ++i) items.push_back(dialog_->TreeMenu()->Items()->Items(i)->Action());
  // Comparing action pointers checks both the set of menu items and their order.
  EXPECT_EQ(items, (std::vector<TBasicAction*>{dialog_->MoveUpAction(), dialog_->MoveDownAction(), dialog_->ToggleStopAction()}));
  EXPECT_EQ(dialog_->ToggleStopAction()->Caption(), "Использовать в цепочке редакции");
  EXPECT_EQ(dialog_->MoveUpAction()->ShortCut(), ShortCut(VK_UP, {ssCtrl}));
  EXPECT_EQ(dialog_->MoveDownAction()->ShortCut(), ShortCut(VK_DOWN, {ssCtrl}));
  EXPECT_EQ(dialog_->ToggleStopAction()->ShortCut(), ShortCut(VK_SPACE, {}));
  EXPECT_EQ(dialog_->Tree()->DblClickAction, dialog_->ToggleStopAction());
  // Their shortcuts work in the dialog.
  for (TQXAction* action : {dialog_->MoveUpAction(), dialog_->MoveDownAction(), dialog_->ToggleStopAction()})
    EXPECT_EQ(dialog_->ActionList()->FindByShortCut(action->ShortCut()), action) << action->Caption();
}

TEST_F(EditOrderTest, TheActionsAreEnabledExactlyWhileAnItemIsSelected) {
  // After clearing, the actions are updated explicitly. After SelectItem no update is requested,
  // so selecting an item must be enough to enable them.
  dialog_->Tree()->ClearSelection();
  dialog_->UpdateActions();
  for (TQXAction* action : {dialog_->MoveUpAction(), dialog_->MoveDownAction(), dialog_->ToggleStopAction()})
    EXPECT_FALSE(action->Enabled()) << action->Caption();
  SelectItem(name_);
  for (TQXAction* action : {dialog_->MoveUpAction(), dialog_->MoveDownAction(), dialog_->ToggleStopAction()})
    EXPECT_TRUE(action->Enabled()) << action->Caption();
}

TEST_F(EditOrderTest, TheCommandRunsTheDialogModallyOverTheFormOfTheSelection) {
  Select({inner_});
  std::string listed;
  std::string caption;
  // The step is queued before the command executes, because Execute does not return until the
  // dialog closes. The step runs inside the modal loop, copies what it needs into the locals and
  // ends the loop by setting a modal result.
  later_->Run([&] {
    TEditOrderDialog* shown = FindModal<TEditOrderDialog>(app_->MainForm());
    if (shown == nullptr) return;
    caption = shown->GetCaptionContainer()->Text();
    for (int32_t i = 0; i < shown->Tree()->Items()->Count(); ++i)
      listed += Role(TEditOrderDialog::EntityOf(shown->Tree()->Items()->GetItem(i))) + " ";
    shown->SetModalResult(2);
  });
  Chain()->EditOrderAction()->Execute();
  EXPECT_EQ(caption, "Цепочка редакции");
  // Only top-level items are read, so inner is absent, and each role is followed by a space, which
  // explains the trailing one. Had the dialog taken the selected field's parent as its root, the
  // list would differ.
  EXPECT_EQ(listed, "name price panel ") << "the form's entities, from a field inside a panel";
}

TEST_F(EditOrderTest, TheCommandIsOfferedInTheFormDesignerOnly) {
  Select({inner_});
  EXPECT_TRUE(Chain()->EditOrderAction()->Visible());
  // A plain test form in the same session, selected in place of the design form, shows that
  // visibility depends on the form behind the selection and not on the session being in design
  // mode.
  auto* other = static_cast<TCoreTestForm*>(TCustomScenarioEntity::CreateEntity(TCoreTestForm::StaticClass(), Session()));
  other->SetSession(Session());
  other->Activate();
  Select({other});
  EXPECT_FALSE(Chain()->EditOrderAction()->Visible()) << "no design kind, no directory";
  TCustomScenarioEntity::FreeEntity(other);
}

}  // namespace
}  // namespace qx::test
