// Tree items: moves between lists and what the tree hears of them, tree order, expansion on
// demand, selection with Unselectable, radio groups, logic items' squares, value sizes, the error
// texts of the parent and tree look-ups, focus after removal and collapse, and value hit tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/images/image_manager.h"
#include "controls/widgets/tree.h"
#include "foundation/cells/errors.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// Records what the items tell the tree.
class RecordingTree : public TQXCustomTree {
 public:
  // A tree that writes down each addition and removal before passing it to the base class, so the
  // log shows the calls in order and the tree still works normally.
  explicit RecordingTree(TComponent* owner) : TQXCustomTree(owner) {}
  std::vector<std::string> log;
  void ItemAdded(TQXCustomTreeItem* item) override {
    log.push_back("added " + Name(item));
    TQXCustomTree::ItemAdded(item);
  }
  void ItemRemoved(TQXCustomTreeItem* item, TQXTreeItemList* list, int32_t index) override {
    log.push_back("removed " + Name(item));
    TQXCustomTree::ItemRemoved(item, list, index);
  }
  // Gives "?" for an item that is not a TQXTreeItem, and for no item at all, because the dynamic
  // cast then yields null.
  static std::string Name(TQXCustomTreeItem* item) {
    auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
    return tree_item == nullptr ? "?" : tree_item->Caption();
  }
};

// Fixture with a plain form and a recording tree. The form is not shown by SetUp; a test that
// needs real row positions shows it itself.
class TreeItemsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    // The image manager is set up before the form and its controls, and taken down after them in
    // TearDown.
    ImageManInitialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 400, 300);
    tree = new RecordingTree(form.get());
    tree->SetBounds(0, 0, 300, 200);
    tree->SetParent(form.get());
    tree->OnSelectionChanged = [this](TObject*) { ++selection_changes; };
  }
  void TearDown() override {
    // Deletes the tree along with the form that owns it. Messages still waiting are then handled
    // while the image manager exists.
    form.reset();
    Application->ProcessMessages();
    ImageManFinalize();
  }
  TQXTreeItem* Add(TObject* parent, const std::string& caption) { return new TQXTreeItem(parent, caption, ""); }
  // Captions in tree order.
  std::string Order() {
    std::string s;
    // Follows GetNext from the first top-level item. This walk also enters collapsed items, so a
    // caption appears whether or not its row can be seen. An empty tree gives "".
    for (TQXCustomTreeItem* i = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr; i; i = i->GetNext())
      s += static_cast<TQXTreeItem*>(i)->Caption();
    return s;
  }

  std::unique_ptr<TForm> form;
  RecordingTree* tree = nullptr;
  int selection_changes = 0;
};

TEST_F(TreeItemsTest, MovesTellTheOldTreeBeforeTheNewAndKeepTreeOrder) {
  TQXTreeItem* a = Add(tree, "a");
  TQXTreeItem* b = Add(a, "b");
  Add(b, "c");
  TQXTreeItem* d = Add(tree, "d");
  EXPECT_EQ(Order(), "abcd");
  EXPECT_EQ(b->GetLevel(), 1);
  // The item before "d" in tree order is the deepest last one of the branch above it, "c", and not
  // its sibling "a".
  EXPECT_EQ(d->GetPrev(), b->Children()->GetItem(0));
  tree->log.clear();
  b->MoveTo(d->EnsureChildList(), 0);
  // Only the moved item is reported. Its child "c" travels along without an entry of its own.
  EXPECT_EQ((std::vector<std::string>{"removed b", "added b"}), tree->log);
  EXPECT_EQ(Order(), "adbc");
  EXPECT_EQ(b->Children()->GetItem(0)->Tree(), tree);

  // Detached subtrees lose their tree, and find it again.
  b->SetParent(nullptr);
  EXPECT_EQ(b->Tree(), nullptr);
  EXPECT_EQ(b->Children()->GetItem(0)->Tree(), nullptr);
  b->SetParent(a);
  EXPECT_EQ(b->Children()->GetItem(0)->Tree(), tree);
  EXPECT_EQ(Order(), "abcd");
  b->SetIndex(0);  // already there: nothing
  a->SetIndex(1);
  // The whole branch of "a" moves behind "d".
  EXPECT_EQ(Order(), "dabc");
}

TEST_F(TreeItemsTest, HasChildrenLetsTheExpandingHookAddThem) {
  TQXTreeItem* a = Add(tree, "a");
  // Promises children that do not exist yet: the item can be expanded while its child count is
  // still 0.
  a->SetHasChildren(true);
  EXPECT_EQ(a->GetChildCount(), 0);
  // Called before the state changes. Testing for expansion and for an empty list keeps a collapse,
  // or a second expansion, from adding "x" again.
  tree->OnExpanding = [this](TQXCustomTreeItem* item, bool& expanded) {
    if (expanded && item->GetChildCount() == 0) Add(item, "x");
  };
  a->ButtonClick({});
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(Order(), "ax");
  // A press on the button cell of a childless HasChildren item expands it the same way.
  TQXTreeItem* b = Add(tree, "b");
  b->SetHasChildren(true);
  tree->TQXCustomPanel::SetVisible(true);
  // The mouse part needs real row rectangles, so the form is shown and its messages run; the
  // assertion below stops the test if the row has no height.
  form->Show();
  Application->ProcessMessages();
  const TRect rb = tree->GetItemRect(b);
  ASSERT_GT(rb.Bottom, rb.Top);
  EXPECT_EQ(TreeItemPartAt(b, {rb.Left + 3, rb.Top + 3}), 1) << "the expand-button part, with no child yet";
  // Past the indent the button cell ends, and the same height on the row gives part 2.
  EXPECT_EQ(TreeItemPartAt(b, {rb.Left + tree->Indent() + 3, rb.Top + 3}), 2);
  tree->HandleMouseDown(mbLeft, {}, {rb.Left + 3, rb.Top + 3});
  EXPECT_TRUE(b->Expanded());
  EXPECT_EQ(Order(), "axbx");
  // The hook may refuse.
  tree->OnExpanding = [](TQXCustomTreeItem*, bool& expanded) { expanded = true; };
  a->SetExpanded(false);
  EXPECT_TRUE(a->Expanded());
}

TEST_F(TreeItemsTest, UnselectableLeavesTheSelectionWithOneNotification) {
  TQXTreeItem* a = Add(tree, "a");
  tree->SetSelected(a);
  ASSERT_EQ(tree->FirstSelected(), a);
  // Restarted after the selection was made, so just the effect of SetUnselectable is counted.
  selection_changes = 0;
  a->SetUnselectable(true);
  EXPECT_FALSE(a->Selected());
  EXPECT_TRUE(tree->Selection().empty());
  EXPECT_EQ(selection_changes, 1);
  // Selecting an unselectable item is ignored without an error.
  a->SetItemSelected(true);
  EXPECT_FALSE(a->Selected());
}

TEST_F(TreeItemsTest, RadioGroupsAreExclusiveAmongSiblingsOnly) {
  TQXTreeItem* other_parent = Add(tree, "p");
  auto* r1 = new TQXRadioItem(tree, "r1");
  auto* r2 = new TQXRadioItem(tree, "r2");
  auto* r3 = new TQXRadioItem(tree, "r3");
  auto* r4 = new TQXRadioItem(other_parent, "r4");
  auto* plain = new TQXCustomLogicItem(tree, "plain", "");
  r1->GroupIndex = 1;
  r2->GroupIndex = 1;
  r3->GroupIndex = 2;
  r4->GroupIndex = 1;
  // Checked before the OnChange handlers are attached, so the log holds only what checking r1 sets
  // off.
  for (auto* r : {r2, r3, r4}) r->SetChecked(true);
  plain->SetChecked(true);
  std::vector<std::string> changes;
  for (auto* r : {r1, r2, r3, r4})
    r->OnChange = [&changes](TObject* s) { changes.push_back(static_cast<TQXRadioItem*>(s)->Caption()); };
  r1->SetChecked(true);
  // The old radio is unchecked before the new one is checked, and both report it. r3 has another
  // group, r4 another parent and plain is no radio item, so they stay checked.
  EXPECT_EQ((std::vector<std::string>{"r2", "r1"}), changes);
  EXPECT_EQ((std::vector<bool>{true, false, true, true, true}),
            (std::vector<bool>{r1->Checked(), r2->Checked(), r3->Checked(), r4->Checked(), plain->Checked()}));
  // Clicking the checked radio's square leaves it checked, with no change.
  changes.clear();
  // Nothing has been painted, so the item's bounds are set by hand; the value rectangle is worked
  // out from them.
  r1->Bounds = {0, 0, 200, 30};
  tree->SetShowButtons(false);
  const TRect square = r1->GetValueRect(0);
  r1->Click(TClickInfo{nullptr, mbLeft, {}, {square.Left + 2, square.Top + 2}, {}});
  EXPECT_TRUE(r1->Checked());
  EXPECT_TRUE(changes.empty());
  // A radio's picture follows the check.
  EXPECT_EQ(r1->GetImageContainer()->ImageName(), "radio");
}

// The click goes to the same square as in the radio test, but the base class TQXCustomLogicItem
// leaves it without effect: no check and no OnChange.
TEST_F(TreeItemsTest, ClickOnAPlainLogicItemsSquareDoesNothing) {
  auto* item = new TQXCustomLogicItem(tree, "plain", "");
  int changes = 0;
  item->OnChange = [&changes](TObject*) { ++changes; };
  item->Bounds = {0, 0, 200, 30};
  const TRect r = item->GetValueRect(0);
  item->Click(TClickInfo{nullptr, mbLeft, {}, {r.Left + 1, r.Top + 1}, {}});
  EXPECT_FALSE(item->Checked());
  EXPECT_EQ(changes, 0);
}

TEST_F(TreeItemsTest, ValueSizes) {
  struct Case {
    const char* name;
    std::string caption;
    int32_t image_size;
  };
  for (const Case& c : {Case{"empty caption", "", 24}, Case{"caption", "Text", 24}, Case{"tall images", "Text", 40},
                        Case{"small images", "Text", 8}}) {
    SCOPED_TRACE(c.name);
    tree->SetImageSize(c.image_size);
    TQXTreeItem* item = Add(tree, c.caption);
    const TSize size = item->GetSize();
    // The row is at least as high as the images: an image size of 40 makes it at least 40 high,
    // even for a short text.
    EXPECT_GE(size.cy, c.image_size);
    EXPECT_GE(size.cx, 8);  // the borders at least
    if (!c.caption.empty()) {
      EXPECT_GT(size.cx, 8);
    }
    // A caption change measures again.
    item->GetTextContainer()->SetText(c.caption + "longer text");
    // The size was already asked for above, so a remembered size that the new text did not discard
    // would show up here as unchanged.
    EXPECT_GT(item->GetSize().cx, size.cx);
    delete item;
  }
}

TEST_F(TreeItemsTest, MoveToOfTheFirstSelectedItemExpandsItsNewAncestors) {
  TQXTreeItem* a = Add(tree, "a");
  TQXTreeItem* b = Add(a, "b");
  TQXTreeItem* c = Add(b, "c");
  TQXTreeItem* x = Add(tree, "x");
  tree->SetSelected(x);
  selection_changes = 0;
  // a, b and c are all collapsed before the move; the selected item must not vanish inside them,
  // so the three get expanded.
  x->MoveTo(c->EnsureChildList(), 0);
  EXPECT_TRUE(a->Expanded() && b->Expanded() && c->Expanded());
  EXPECT_EQ((std::vector<TQXCustomTreeItem*>{x}), tree->Selection());
  EXPECT_EQ(tree->FocusedItem(), x);
  // The selected item is the same before and after, so one notification or none is accepted, but
  // not one for the removal and another for the insertion.
  EXPECT_LE(selection_changes, 1);
}

TEST_F(TreeItemsTest, WrongParentsAndTreesRaiseTheirTexts) {
  TQXTreeItem* a = Add(tree, "a");
  auto* panel = new TQXCustomPanel(form.get());
  try {
    a->SetParent(panel);
    // Reached only if the call above did not throw.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Указанный родитель не является деревом или итемом");
  }
  // The refused call has left the item where it was.
  EXPECT_EQ(a->ParentList(), tree->Items());
  try {
    TreeOf(panel);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Из переданного объекта нельзя получить дерево");
  }
  EXPECT_EQ(TreeOf(a), tree);
  EXPECT_EQ(TreeOf(tree->Items()), tree);
  EXPECT_EQ(ChildListOf(tree), tree->Items());
  // An item that never had a child has no list yet; MoveTo targets in the other tests use
  // EnsureChildList, which makes one. For an unrelated object this look-up gives null, where
  // TreeOf raises an error.
  EXPECT_EQ(ChildListOf(a), nullptr);
  EXPECT_EQ(ChildListOf(panel), nullptr);
}

TEST_F(TreeItemsTest, FocusAfterRemoval) {
  struct Case {
    const char* name;
    std::vector<std::string> siblings;
    size_t removed;
    std::string expected;  // "" for nil
  };
  // Removing "b" from a, b, c hands the focus to "c". Removing "c", the last one, hands it back to
  // "b". Removing an only child hands it to the parent "p".
  for (const Case& c : {Case{"next sibling", {"a", "b", "c"}, 1, "c"}, Case{"previous sibling", {"a", "b", "c"}, 2, "b"},
                        Case{"parent", {"a"}, 0, "p"}}) {
    SCOPED_TRACE(c.name);
    TQXTreeItem* parent = Add(tree, "p");
    parent->SetExpanded(true);
    std::vector<TQXTreeItem*> items;
    for (const auto& s : c.siblings) items.push_back(Add(parent, s));
    tree->SetSelected(items[c.removed]);
    delete items[c.removed];
    ASSERT_NE(tree->FocusedItem(), nullptr);
    EXPECT_EQ(RecordingTree::Name(tree->FocusedItem()), c.expected);
    // The selection moves together with the focus.
    EXPECT_EQ((std::vector<TQXCustomTreeItem*>{tree->FocusedItem()}), tree->Selection());
    // Deleting the parent also empties the tree, so the next case starts from nothing, with
    // neither a focus nor a selection.
    delete parent;
    EXPECT_EQ(tree->FocusedItem(), nullptr);
    EXPECT_TRUE(tree->Selection().empty());
  }
}

TEST_F(TreeItemsTest, CollapsingAnAncestorOfTheFocusedItemFocusesIt) {
  TQXTreeItem* a = Add(tree, "a");
  TQXTreeItem* b = Add(a, "b");
  TQXTreeItem* c = Add(b, "c");
  a->SetExpanded(true);
  b->SetExpanded(true);
  tree->SetSelected(c);
  c->SetItemSelected(true);
  // Collapsing "a" hides "c" two levels below. The focus goes to the collapsed item itself and not
  // to "b", which is hidden as well.
  a->SetExpanded(false);
  EXPECT_EQ(tree->FocusedItem(), a);
  EXPECT_EQ((std::vector<TQXCustomTreeItem*>{a}), tree->Selection());
}

TEST_F(TreeItemsTest, ValuesAreHitWhereTheyArePainted) {
  // No columns: after the button cell with buttons shown, from the item's left without them.
  TQXTreeItem* a = Add(tree, "a");
  Add(a, "b");
  // Set by hand, as the form is never shown here.
  a->Bounds = {0, 0, 200, 30};
  for (bool buttons : {true, false}) {
    SCOPED_TRACE(buttons);
    tree->SetShowButtons(buttons);
    const TRect r = a->GetValueRect(0);
    EXPECT_EQ(r.Left, buttons ? tree->Indent() : 0);
    EXPECT_EQ(r.Right - r.Left, a->GetSize().cx);
  }
  // Columns: column 0 starts one indent per level further right.
  tree->AddColumn()->SetWidth(150);
  tree->AddColumn()->SetWidth(80);
  // The loop has left the buttons off, yet with columns the value of this top-level item still
  // starts one indent in.
  EXPECT_EQ(a->GetValueRect(0).Left, tree->Indent());
  EXPECT_EQ(a->GetValueRect(1).Left, 150);
  // Column 1 runs from 150 to 150 + 80 = 230. There is no column 2, so its rectangle has no width.
  EXPECT_EQ(a->GetValueRect(1).Right, 230);
  EXPECT_EQ(a->GetValueRect(2).Right - a->GetValueRect(2).Left, 0);
}

TEST_F(TreeItemsTest, SortedListsFollowTheComparer) {
  // Negative, zero or positive, as std::string::compare returns it.
  tree->OnCompare = [](TQXCustomTreeItem* a, TQXCustomTreeItem* b) {
    return static_cast<TQXTreeItem*>(a)->Caption().compare(static_cast<TQXTreeItem*>(b)->Caption());
  };
  for (const char* s : {"c", "a", "d", "b"}) Add(tree, s);
  // Captions are set after insertion: sort again.
  tree->Items()->SortAndRefresh();
  EXPECT_EQ(Order(), "abcd");
  auto* owned = new TObject();
  // Index 2 is "c" after sorting; the look-up must find the item by the object attached to it.
  tree->Items()->GetItem(2)->SetOwnedObject(owned);
  EXPECT_EQ(tree->Items()->FindByObject(owned), tree->Items()->GetItem(2));
}

}  // namespace
}  // namespace qx
