// The tree control: rows from the expanded items, keys moving the focus and the selection, column
// resizing, striped rows, expanding near the bottom, sorting, and a picture of a striped tree with
// columns, lines and buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/ansi_text.h"
#include "platform/ui/forms.h"
#include "controls/tests/memory_image_store.h"
#include "controls/tests/tree_samples.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// Gives every test a shown form with an empty 300 by 200 tree on it, plus short helpers that turn
// items and selections into strings for comparing. Tests that need TQXTree's own search or sorting
// put a second tree on the same form.
class TreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    // The picture store is registered before the tree exists, so pictures can be found from its
    // first use on.
    ImageMan()->RegisterStore(testing::TreePictures(), 2);
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 400, 300);
    // Owned by the form: the tests never delete it, and the pointer is dead once TearDown resets
    // the form.
    tree = new TQXCustomTree(form.get());
    tree->SetBounds(0, 0, 300, 200);
    tree->SetParent(form.get());
    // The qualified name calls TQXCustomPanel's version directly, whatever a derived class
    // overrides.
    tree->TQXCustomPanel::SetVisible(true);
    form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    // The form goes first and its pending messages are handled while the image manager still
    // exists; only then is the manager finalized.
    form.reset();
    Application->ProcessMessages();
    ImageManFinalize();
  }
  // The parent decides the level: the tree itself gives a top row, an item gives a child of that
  // item.
  TQXTreeItem* Add(TObject* parent, const std::string& caption) { return new TQXTreeItem(parent, caption, ""); }
  // The cast is valid because the tests put only TQXTreeItem objects into the trees; null gives an
  // empty string.
  std::string Name(TQXCustomTreeItem* item) { return item == nullptr ? "" : static_cast<TQXTreeItem*>(item)->Caption(); }
  // Joins the captions in the order of selecting, not of the rows, so "ca" means that c was
  // selected before a.
  std::string Selection() {
    std::string s;
    for (TQXCustomTreeItem* i : tree->Selection()) s += Name(i);
    return s;
  }

  std::unique_ptr<TForm> form;
  TQXCustomTree* tree = nullptr;
};

TEST_F(TreeTest, KeysMoveTheFocusAndTheSelection) {
  for (const char* s : {"a", "b", "c", "d", "e"}) Add(tree, s);
  struct Case {
    const char* name;
    std::string start;  // focused and only selected
    uint16_t key;
    TShiftState shift;
    std::string focused;
    // In selection order: Ctrl+A started on b gives "bacde", as b was already selected and the
    // others follow in row order.
    std::string selection;
  };
  const TShiftState none;
  for (const Case& c : {Case{"down", "b", VK_DOWN, none, "c", "c"}, Case{"up", "b", VK_UP, none, "a", "a"},
                        Case{"ctrl down: focus only", "b", VK_DOWN, {ssCtrl}, "c", "b"},
                        Case{"ctrl up: focus only", "b", VK_UP, {ssCtrl}, "a", "b"},
                        Case{"shift down adds", "b", VK_DOWN, {ssShift}, "c", "bc"},
                        Case{"home", "d", VK_HOME, none, "a", "a"}, Case{"end", "b", VK_END, none, "e", "e"},
                        Case{"up at the top stays", "a", VK_UP, none, "a", "a"},
                        Case{"ctrl+a", "b", 'A', {ssCtrl}, "b", "bacde"}}) {
    SCOPED_TRACE(c.name);
    // Captions map to indexes, so "d" is item 3. SetSelected also moves the focus and drops the
    // selection of the case before.
    tree->SetSelected(tree->Items()->GetItem(c.start[0] - 'a'));
    uint16_t key = c.key;
    tree->HandleKey(key, c.shift);
    // HandleKey takes the key by reference and zeroes it once handled. That includes Up on the
    // first row, where nothing moves.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(Name(tree->FocusedItem()), c.focused);
    EXPECT_EQ(Selection(), c.selection);
  }
}

// Right first expands and then steps into the child; Left first climbs to the parent and then
// collapses it.
TEST_F(TreeTest, ArrowsExpandCollapseAndClimb) {
  TQXTreeItem* a = Add(tree, "a");
  Add(a, "b");
  tree->SetSelected(a);
  uint16_t key = VK_RIGHT;
  tree->HandleKey(key, {});
  EXPECT_TRUE(a->Expanded());
  // Set again before each call, because HandleKey has zeroed it.
  key = VK_RIGHT;
  tree->HandleKey(key, {});
  EXPECT_EQ(Name(tree->FocusedItem()), "b");
  key = VK_LEFT;
  tree->HandleKey(key, {});
  EXPECT_EQ(Name(tree->FocusedItem()), "a");
  key = VK_LEFT;
  tree->HandleKey(key, {});
  EXPECT_FALSE(a->Expanded());
}

// Only items that are shown count as rows. With a collapsed, b is row 1 and starts at h; expanding
// a moves it to row 2; hiding b gives it row -1 and leaves a content height of two rows.
TEST_F(TreeTest, RowsAndHitTestsUseTheExpandedItems) {
  TQXTreeItem* a = Add(tree, "a");
  Add(a, "hidden child");
  TQXTreeItem* b = Add(tree, "b");
  EXPECT_EQ(tree->ExpandedItems().size(), 2u);
  const int32_t h = a->GetSize().cy;
  EXPECT_GE(h, tree->ImageSize());
  EXPECT_EQ(tree->RowOf(b), 1);
  EXPECT_EQ(tree->GetItemRect(b).Top, h);
  EXPECT_EQ(tree->ItemAt({tree->Indent() + 2, h + 2}), b);
  a->SetExpanded(true);
  EXPECT_EQ(tree->RowOf(b), 2);
  b->SetVisible(false);
  EXPECT_EQ(tree->RowOf(b), -1);
  EXPECT_EQ(tree->ContentSize().cy, 2 * h);
}

TEST_F(TreeTest, ColumnBorderDraggedLeftStopsAtFour) {
  tree->AddColumn()->SetWidth(100);
  tree->AddColumn()->SetWidth(80);
  // The border lies at 100 and is grabbed at 101. That one pixel is kept while dragging, so x 150
  // gives 149 and x 5 gives exactly 4; x -50 would give a negative width and is held at 4.
  tree->HandleMouseDown(mbLeft, {}, {101, 5});
  ASSERT_TRUE(tree->Resizing());
  struct Case {
    int32_t x;
    int32_t width;
  };
  for (const Case& c : {Case{150, 149}, Case{10, 9}, Case{6, 5}, Case{5, 4}, Case{-50, 4}}) {
    tree->HandleMouseMove({c.x, 5});
    EXPECT_EQ(tree->Column(0)->Width(), c.width) << c.x;
  }
  tree->HandleMouseUp();
  EXPECT_FALSE(tree->Resizing());
}

TEST_F(TreeTest, MouseSelectsAndTheButtonCellExpands) {
  TQXTreeItem* a = Add(tree, "a");
  Add(a, "b");
  TQXTreeItem* c = Add(tree, "c");
  const TRect ra = tree->GetItemRect(a);
  // Three pixels into the row is still inside the indent, where the button sits: the click expands
  // the item and selects nothing.
  tree->HandleMouseDown(mbLeft, {}, {ra.Left + 3, ra.Top + 3});
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(tree->Selection().empty());
  // Read after a was expanded, since its child pushed c one row down. The rectangle of a stays
  // valid because a is the top row.
  const TRect rc = tree->GetItemRect(c);
  tree->HandleMouseDown(mbLeft, {}, {rc.Left + tree->Indent() + 3, rc.Top + 3});
  EXPECT_EQ(Selection(), "c");
  tree->HandleMouseDown(mbLeft, {ssShift}, {ra.Left + tree->Indent() + 3, ra.Top + 3});
  EXPECT_EQ(Selection(), "ca");
}

// Striping goes by row number, not by position on the screen: scrolled by one row, the first
// visible row is row 1 and must be striped.
TEST_F(TreeTest, StripedRowsStayOnOddRowsWhenScrolled) {
  tree->SetStriped(true);
  tree->SetShowLines(false);
  for (int i = 0; i < 30; ++i) Add(tree, "row " + std::to_string(i));
  Application->ProcessMessages();
  tree->UpdateScrollBars();
  const int32_t h = tree->Items()->GetItem(0)->GetSize().cy;
  for (int32_t scroll : {0, h, 3 * h}) {
    SCOPED_TRACE(scroll);
    tree->VertScroll()->SetPosition(scroll);
    // The scroll bar must have taken the position as given, as the y values below are computed
    // from it.
    ASSERT_EQ(tree->VertScroll()->Position(), scroll);
    // The content as the client panel paints it, onto a bitmap of its size.
    TBitmap pixels(tree->ClientPanel()->Width(), tree->ClientPanel()->Height());
    // A white ground first, so that pixels PaintContent leaves alone have a known colour.
    pixels.Canvas()->Brush()->SetColor(clWhite);
    pixels.Canvas()->FillRect({0, 0, pixels.Width(), pixels.Height()});
    tree->PaintContent(*pixels.Canvas());
    const int32_t x = tree->ClientPanel()->Width() - 20;  // right of the captions
    for (int32_t row = scroll / h; row < scroll / h + 5; ++row) {
      // The middle of the row in view coordinates: with a scroll of 3h, row 3 gives h / 2.
      const int32_t y = row * h - scroll + h / 2;
      // Compares two truth values, so odd rows must have the stripe colour and even rows must not.
      EXPECT_EQ(ColorToRGB(pixels.Canvas()->Pixel(x, y)) == 15790320, row % 2 == 1) << row;
    }
  }
}

// Covers both outcomes: a last row with 30 children scrolls up until it is the top row and no
// further, and an item whose two children already fit does not scroll at all.
TEST_F(TreeTest, ExpandingNearTheBottomScrollsChildrenInButNotTheItemOffTheTop) {
  for (int i = 0; i < 20; ++i) Add(tree, "row " + std::to_string(i));
  TQXCustomTreeItem* last = tree->Items()->GetItem(19);
  for (int i = 0; i < 30; ++i) Add(last, "child " + std::to_string(i));
  Application->ProcessMessages();
  // Brings the scroll range up to date with the new rows before Max is used.
  tree->UpdateScrollBars();
  tree->VertScroll()->SetPosition(tree->VertScroll()->Max());
  const TRect before = tree->GetItemRect(last);
  ASSERT_LT(before.Bottom, tree->GetItemsRect().Bottom + 1);
  last->SetExpanded(true);
  const TRect after = tree->GetItemRect(last);
  EXPECT_EQ(after.Top, tree->GetItemsRect().Top);  // scrolled up as far as it may go
  TQXTreeItem* near_item = static_cast<TQXTreeItem*>(tree->Items()->GetItem(5));
  tree->VertScroll()->SetPosition(0);
  Add(near_item, "x");
  Add(near_item, "y");
  const int32_t position = tree->VertScroll()->Position();
  near_item->SetExpanded(true);
  EXPECT_EQ(tree->VertScroll()->Position(), position);  // everything already fits
}

TEST_F(TreeTest, SortedTreeKeepsCaptionOrder) {
  // Set before the items are added. The comparison ignores case, so "арбуз" lands between
  // "Абрикос" and "Банан"; by plain code order both capitals would come first.
  tree->OnCompare = [](TQXCustomTreeItem* a, TQXCustomTreeItem* b) {
    return AnsiCompareText(static_cast<TQXTreeItem*>(a)->Caption(), static_cast<TQXTreeItem*>(b)->Caption());
  };
  for (const char* s : {"Вишня", "арбуз", "Банан", "груша", "Абрикос"}) Add(tree, s);
  std::vector<std::string> order;
  for (TQXCustomTreeItem* item : tree->ExpandedItems()) order.push_back(Name(item));
  EXPECT_EQ((std::vector<std::string>{"Абрикос", "арбуз", "Банан", "Вишня", "груша"}), order);
}

TEST_F(TreeTest, PictureOfAStripedTreeWithColumns) {
  form->SetBounds(40, 40, 420, 300);
  tree->SetBounds(10, 10, 400, 260);
  tree->SetStriped(true);
  tree->AddColumn()->Caption()->SetText("Имя");
  tree->Column(0)->SetWidth(220);
  tree->AddColumn()->Caption()->SetText("Размер");
  testing::AddSampleFolders(tree);
  tree->SetSelected(tree->Items()->GetItem(2));
  // Comes after SetSelected, which moves the focus too; this way the picture shows the selected
  // row and the focused row apart.
  tree->SetFocused(tree->Items()->GetItem(3));
  Application->ProcessMessages();
  tree->UpdateScrollBars();
  tree->Repaint();
  Application->ProcessMessages();
  ASSERT_TRUE(SaveWindowScreenshot(form.get(), TestOutputDir() + "/tree_columns.png"));
}

TEST_F(TreeTest, SearchFindsTextsAnywhereAndReportsTheEnd) {
  auto* t = new TQXTree(form.get());
  t->SetParent(form.get());
  std::vector<std::string> notes;
  // Collects the search messages in place of the usual notification. The hook refers to a local
  // vector, so it must be taken out before the test ends.
  NotificationHook() = [&notes](const std::string& text, const std::string&) { notes.push_back(text); };
  TQXTreeItem* group = Add(t, "группа");
  Add(group, "xABy");  // collapsed: a match gets its ancestors expanded
  Add(t, "zzz");
  struct Step {
    const char* name;
    std::string search;  // empty: F3 continues
    std::string selected;
    std::vector<std::string> notes;
  };
  // The steps share one tree, and the second depends on the first: F3 goes on from "xABy", finds
  // no further "ab", reports the end and leaves nothing selected.
  for (const Step& step : {Step{"ab anywhere, case ignored", "ab", "xABy", {}},
                           Step{"F3 with nothing after", "", "", {"Поиск завершен"}},
                           Step{"no match at all", "нет такого", "", {"Ничего не найдено"}},
                           Step{"star inside", "g*p", "", {"Ничего не найдено"}},
                           Step{"cyrillic, case ignored", "ГРУП", "группа", {}}}) {
    SCOPED_TRACE(step.name);
    notes.clear();
    // The virtual key codes of the function keys are consecutive, so this is F3.
    uint16_t key = VK_F1 + 2;
    if (!step.search.empty()) {
      t->SearchText = step.search;
      // With nothing selected the search starts from the top, whatever the previous step found.
      t->SetSelected(nullptr);
      t->FindNext();
    } else {
      t->Perform(WM_KEYDOWN, key, 0);
    }
    EXPECT_EQ(Name(t->FirstSelected()), step.selected);
    EXPECT_EQ(notes, step.notes);
  }
  EXPECT_TRUE(group->Expanded());
  NotificationHook() = nullptr;
  EXPECT_EQ(t->FindByCaption("zzz", nullptr), t->Items()->GetItem(1));
  // Unlike the search, FindByCaption tells upper and lower case apart.
  EXPECT_EQ(t->FindByCaption("ZZZ", nullptr), nullptr);
}

// Sorting is switched on between the insertions, so it must reorder "в" and "А", already there,
// and also place the later items. Children are ordered within their own parent, and AllItems lists
// them although "Г" is collapsed.
TEST_F(TreeTest, SortedTreeOrdersByCaptionWhateverTheInsertionOrder) {
  auto* t = new TQXTree(form.get());
  t->SetParent(form.get());
  Add(t, "в");
  Add(t, "А");
  t->SetSorted(true);
  Add(t, "б");
  TQXTreeItem* g = Add(t, "Г");
  Add(g, "2");
  Add(g, "1");
  std::string order;
  for (TQXCustomTreeItem* item : t->AllItems()) order += Name(item) + " ";
  EXPECT_EQ(order, "А б в Г 1 2 ");
}

}  // namespace
}  // namespace qx
