// Report items: defaults and persistence, bounds signals, handles, stacking by Order and Align
// with coalesced requests, keyboard nudging, display rectangles and the painted frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

// Checks single items and small trees of items, mostly on the fixture's page, where a unit is a
// pixel and expected rectangles can be worked out by hand. Tests place items, change them, let
// pending messages run, and then compare bounds, handles, signals or grabbed pixels. Two helpers
// serve them: StoredNames looks up the names in this array in a saved record, and TCountingItem
// reveals repaints. Side masks throughout add up 1 for left, 2 for top, 4 for right and 8 for
// bottom.
const char* const kItemNames[] = {"BoundsRect", "Color",       "FrameStyle", "FrameColor", "FrameWidth",
                                  "FrameSides", "Transparent", "Order",      "Align",      "MultiPrint"};

// The names the item's record holds.
std::vector<std::string> StoredNames(TQXReportItem& item) {
  // Saves into a fresh record and asks for each known name; ReadValue gives null for one that is
  // not there. The result follows the order of kItemNames, which expected lists must share, and a
  // property missing from that array goes unnoticed here.
  TObjMaker record = TObjMaker::CreateNew();
  item.Properties()->SaveToRecord(record);
  TComponentSaver saver(record);
  std::vector<std::string> names;
  for (const char* name : kItemNames)
    if (saver.ReadValue(name) != nullptr) names.push_back(name);
  return names;
}

// Counts the item's paints.
class TCountingItem : public TQXReportItem {
public:
  // Hands on to the base class after counting, so the item still paints as usual.
  void Paint(TCanvas& canvas, const TRect& clip_rect) override {
    ++paints;
    TQXReportItem::Paint(canvas, clip_rect);
  }
  // Placing an item causes paints too, so a test resets this once they are done.
  int paints = 0;
};

using ReportItemTest = ReportPageFixture;

TEST_F(ReportItemTest, NewItemIsAWhiteSquareCentimetreWithABlackFrameAndStoresAllTenValues) {
  TQXReportItem item;
  EXPECT_EQ(item.BoundsRect(), (TRect{0, 0, 100, 100}));
  EXPECT_EQ(item.Color(), 0xFFFFFFu);
  EXPECT_EQ(item.FrameStyle(), fsSolid);
  EXPECT_EQ(item.FrameColor(), 0u);
  EXPECT_EQ(item.FrameWidth(), 2);
  // 15 = 1 + 2 + 4 + 8, so all four sides have a line.
  EXPECT_EQ(item.FrameSides().Bits(), 15u);
  EXPECT_FALSE(item.Transparent());
  EXPECT_EQ(item.HandleSides(), 15);
  EXPECT_TRUE(item.Movable);
  EXPECT_TRUE(item.HitTestable);
  // Values are stored even when they equal the defaults; what leaves one out is the
  // StoredProperties mask, as the next check shows.
  EXPECT_EQ(StoredNames(item).size(), 10u);
  item.StoredProperties = kStoreColor | kStoreAlign;
  EXPECT_EQ(StoredNames(item), (std::vector<std::string>{"Color", "Align"}));
}

TEST_F(ReportItemTest, RecordRoundTripsAndAPartialBagChangesOnlyWhatItHolds) {
  TQXReportItem source;
  source.SetBoundsRect({10, 20, 310, 220});
  source.SetColor(0x123456);
  source.SetFrameStyle(fsDashDot);
  source.SetFrameColor(0x0000FF);
  source.SetFrameWidth(5);
  // 9 = 1 + 8: left and bottom. Like the other values checked against a new item above, it differs
  // from the default, so a property that failed to load would show.
  source.SetFrameSides(TSkinBoxSides::FromBits(9));
  source.SetTransparent(true);
  source.SetOrder(3);
  source.SetAlign(kAlignBottom);
  source.MultiPrint = true;
  TObjMaker record = TObjMaker::CreateNew();
  source.Properties()->SaveToRecord(record);
  TQXReportItem copy;
  copy.Properties()->LoadFromRecord(record);
  EXPECT_EQ(copy.BoundsRect(), source.BoundsRect());
  EXPECT_EQ(copy.Color(), source.Color());
  EXPECT_EQ(copy.FrameStyle(), fsDashDot);
  EXPECT_EQ(copy.FrameColor(), 0x0000FFu);
  EXPECT_EQ(copy.FrameWidth(), 5);
  EXPECT_EQ(copy.FrameSides().Bits(), 9u);
  EXPECT_TRUE(copy.Transparent());
  EXPECT_EQ(copy.Order(), 3);
  EXPECT_EQ(copy.Align(), kAlignBottom);
  EXPECT_TRUE(copy.MultiPrint);
  // Loading is a passing state and must be over once LoadFromRecord returns.
  EXPECT_FALSE(copy.Loading());

  // A bag holding only "Color" leaves everything else as it was.
  TObjMaker colour_only = TObjMaker::CreateNew();
  // The saver is a temporary, but what it writes stays in the record it was given.
  TComponentSaver(colour_only).WriteValue("Color", IntCell(0x00FF00));
  copy.Properties()->LoadFromRecord(colour_only);
  EXPECT_EQ(copy.Color(), 0x00FF00u);
  EXPECT_EQ(copy.BoundsRect(), source.BoundsRect());
  EXPECT_EQ(copy.FrameWidth(), 5);
  EXPECT_EQ(copy.Order(), 3);
  EXPECT_TRUE(copy.Transparent());
}

TEST_F(ReportItemTest, SameRectangleAgainFiresNothingAndRepaintsNothing) {
  auto* item = Place<TCountingItem>({10, 10, 110, 60});
  int changing = 0, changed = 0;
  // Derives from TObject because the signals are disconnected by object; the one handler serves
  // both signals through a pointer to the count.
  struct TCounter : TObject {
    int* count;
    void Count(TObject*, intptr_t) { ++*count; }
  } on_changing, on_changed;
  on_changing.count = &changing;
  on_changed.count = &changed;
  item->BoundsChanging()->Connect(SignalMethod<&TCounter::Count>(&on_changing));
  item->BoundsChanged()->Connect(SignalMethod<&TCounter::Count>(&on_changed));
  // Lets the paints caused by placing the item finish, so that the reset below leaves only those
  // caused by SetBoundsRect.
  Application->ProcessMessages();
  item->paints = 0;
  // An equal rectangle has to stop before either signal and before any repaint.
  item->SetBoundsRect({10, 10, 110, 60});
  Application->ProcessMessages();
  EXPECT_EQ(changing, 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(item->paints, 0);
  item->SetBoundsRect({20, 10, 120, 60});
  Application->ProcessMessages();
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  // Signals are counted exactly, but the number of paints depends on how the window's paints are
  // merged, so at least one is enough.
  EXPECT_GT(item->paints, 0);
  // The counters are locals and the item lives until TearDown, so they are disconnected before
  // they go out of scope.
  item->BoundsChanging()->DisconnectObject(&on_changing);
  item->BoundsChanged()->DisconnectObject(&on_changed);
}

TEST_F(ReportItemTest, HandlesFollowSizeAndHandleSides) {
  // Handles come as left, top, right, bottom, then the corners, starting with top left. A corner
  // needs both its sides: mask 3 (left and top) gives handles 0, 1 and 4, while mask 5 (left and
  // right) gives 0 and 2 and no corner. At 14 pixels wide the corners are left out altogether, and
  // the list has four entries instead of eight.
  struct Case {
    const char* name;
    TRect bounds;  // page units, one pixel each; the screen rectangle is one wider and taller
    uint8_t handle_sides;
    std::vector<bool> present;  // in handle order
  } cases[] = {
      {"14 x 30 pixels: the four side handles", {0, 0, 13, 29}, 15, {true, true, true, true}},
      {"15 x 15 pixels: all eight", {0, 0, 14, 14}, 15, {true, true, true, true, true, true, true, true}},
      {"left and right only", {0, 0, 99, 99}, 5, {true, false, true, false, false, false, false, false}},
      {"top and left: one corner", {0, 0, 99, 99}, 3, {true, true, false, false, true, false, false, false}},
  };
  for (const auto& c : cases) {
    auto* item = Place(c.bounds);
    item->SetHandleSides(c.handle_sides);
    // No paint is waited for here, so the item is given its screen rectangle by hand before its
    // handles are read.
    item->SetScreenRect(page->GetItemScreenRect(item));
    item->SetSelected(true);
    // Stops the test before the loop could index past the end of a shorter list.
    ASSERT_EQ(item->Handles().size(), c.present.size()) << c.name;
    for (size_t i = 0; i < c.present.size(); ++i) {
      const TRect& h = item->Handles()[i];
      // A handle that is switched off keeps its place as an empty rectangle, so the positions of
      // the others do not shift.
      EXPECT_EQ(h.Right > h.Left, c.present[i]) << c.name << ", handle " << i;
      if (c.present[i]) {
        EXPECT_EQ(h.Right - h.Left, 7) << c.name << ", handle " << i;
      }
    }
    // The item is still selected when it is deleted; the count after the loop shows that the page
    // drops it from the selection.
    delete item;
  }
  EXPECT_EQ(page->GetSelectedCount(), 0);
}

TEST_F(ReportItemTest, HandleAtAnswersTheMaskOfTheHandleUnderThePoint) {
  auto* item = Place({0, 0, 99, 49});
  item->SetSelected(true);
  const TRect s = item->ScreenRect();
  const TPoint centre{(s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2};
  EXPECT_EQ(item->HandleAt({s.Left, centre.Y}), 1);
  // Corners answer the sum of their sides: right 4 + bottom 8 = 12. The right and bottom edges are
  // exclusive, so the last pixel is one less.
  EXPECT_EQ(item->HandleAt({s.Right - 1, s.Bottom - 1}), 12);
  // A 7-pixel handle centred on the corner reaches 3 pixels each way, so this point is at its very
  // edge; left 1 + top 2 = 3.
  EXPECT_EQ(item->HandleAt({s.Left + 3, s.Top - 3}), 3);
  EXPECT_EQ(item->HandleAt(centre), 0);
  item->SetHandleSides(5);
  // Without the bottom side the corner handle is gone, and the same point answers 0.
  EXPECT_EQ(item->HandleAt({s.Right - 1, s.Bottom - 1}), 0);
  EXPECT_EQ(item->HandleAt({s.Right - 1, centre.Y}), 4);
  // The paint rectangle reaches over the handles.
  EXPECT_LT(item->GetPaintRect().Left, item->GetDisplayRect().Left);
}

TEST_F(ReportItemTest, AlignedChildrenStackByOrderThenClientFillsTheRest) {
  auto* parent = Place({0, 0, 200, 300});
  // Top children stack by Order, not by insertion: heights 20, 30 and 10 take 0-20, 20-50 and
  // 50-60. The bottom child takes 300 - 25 = 275 down to 300, and the client child gets what is
  // left, 60-275, whatever its own height.
  struct Child {
    int32_t order, height;
    uint8_t align;
    TRect expected;
  } children[] = {
      {2, 10, kAlignTop, {0, 50, 200, 60}},
      {0, 20, kAlignTop, {0, 0, 200, 20}},
      {1, 30, kAlignTop, {0, 20, 200, 50}},
      {-1, 40, kAlignTop, {7, 100, 57, 140}},  // a negative Order is not stacked
      {0, 25, kAlignBottom, {0, 275, 200, 300}},
      {0, 10, kAlignNone, {7, 100, 57, 110}},
      {0, 5, kAlignClient, {0, 60, 200, 275}},
  };
  std::vector<TQXReportItem*> made;
  for (const Child& c : children) {
    auto* child = new TQXReportItem();
    // All start at the same place, 50 wide, so a child that is not stacked is known by keeping
    // this rectangle.
    child->SetBoundsRect({7, 100, 57, 100 + c.height});
    child->SetOrder(c.order);
    child->SetAlign(c.align);
    child->Properties()->SetParent(parent);
    made.push_back(child);
  }
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->BoundsRect(), children[i].expected) << "child " << i;
  // A taller parent moves the bottom child and stretches the client child.
  parent->SetBoundsRect({0, 0, 200, 400});
  // The bottom child keeps its height: 400 - 25 = 375. The client child's lower edge follows it
  // there.
  EXPECT_EQ(made[4]->BoundsRect(), (TRect{0, 375, 200, 400}));
  EXPECT_EQ(made[6]->BoundsRect(), (TRect{0, 60, 200, 375}));
  EXPECT_EQ(parent->GetChildCount(), 7);
  // Leaving the parent re-stacks the rest.
  made[1]->Properties()->SetParent(page);
  // With the 20-unit child of Order 0 gone, the one of Order 1 moves up to the top with its own
  // height of 30.
  EXPECT_EQ(made[2]->BoundsRect(), (TRect{0, 0, 200, 30}));
  EXPECT_EQ(parent->GetChildCount(), 6);
}

TEST_F(ReportItemTest, ArrangeRequestsWaitForTheLockAndSuppression) {
  auto* parent = Place({0, 0, 200, 300});
  auto* child = Place({0, 0, 50, 40}, parent);
  int children_changed = 0;
  // Expected to stay at zero: realigning a child rearranges it but does not change which children
  // there are.
  parent->OnChildrenChanged = [&](TQXReportItem*) { ++children_changed; };
  // Between BeginUpdate and EndUpdate both changes are only noted as pending on the child;
  // EndUpdate then carries them out, moving the 40-unit child to 300 - 40 = 260 and stretching it
  // to the parent's width.
  child->BeginUpdate();
  child->SetAlign(kAlignBottom);
  child->SetOrder(1);
  EXPECT_EQ(child->BoundsRect(), (TRect{0, 0, 50, 40}));
  EXPECT_TRUE(child->ArrangePending());
  child->EndUpdate();
  EXPECT_EQ(child->BoundsRect(), (TRect{0, 260, 200, 300}));
  EXPECT_FALSE(child->ArrangePending());

  // Suppression is set on the parent, and the waiting request is recorded there too, not on the
  // child. After the flag is cleared, ArrangeAll on the page carries it out.
  parent->ArrangeSuppressed = true;
  child->SetAlign(kAlignTop);
  EXPECT_EQ(child->BoundsRect(), (TRect{0, 260, 200, 300}));
  EXPECT_TRUE(parent->ArrangePending());
  parent->ArrangeSuppressed = false;
  page->ArrangeAll();
  EXPECT_EQ(child->BoundsRect(), (TRect{0, 0, 200, 40}));
  EXPECT_FALSE(parent->ArrangePending());
  EXPECT_EQ(children_changed, 0);
  // The callback captures a local by reference, and the parent outlives this test body.
  parent->OnChildrenChanged = nullptr;
}

TEST_F(ReportItemTest, ArrowKeysMoveAndResizeByTheGridStep) {
  // The expected rectangles below rest on this step.
  ASSERT_EQ(page->GridStep(), 5);
  // Plain arrows move by the step, Shift moves only the right or bottom edge, and Alt moves by one
  // unit. On the narrow item 103 - 5 = 98 would pass the left edge, so the right edge stops at
  // 100.
  struct Case {
    const char* name;
    TRect start;
    uint16_t key;
    TShiftState shift;
    TRect expected;
  } cases[] = {
      {"Shift+Right widens by the step", {100, 100, 200, 150}, VK_RIGHT, {ssShift}, {100, 100, 205, 150}},
      {"Shift+Left on a narrow item leaves zero width", {100, 100, 103, 150}, VK_LEFT, {ssShift}, {100, 100, 100, 150}},
      {"Shift+Up shortens", {100, 100, 200, 150}, VK_UP, {ssShift}, {100, 100, 200, 145}},
      {"Right moves", {100, 100, 200, 150}, VK_RIGHT, {}, {105, 100, 205, 150}},
      {"Up moves", {100, 100, 200, 150}, VK_UP, {}, {100, 95, 200, 145}},
      {"Alt+Down moves by one unit", {100, 100, 200, 150}, VK_DOWN, {ssAlt}, {100, 101, 200, 151}},
      {"other keys do nothing", {100, 100, 200, 150}, VK_RETURN, {}, {100, 100, 200, 150}},
  };
  page->SetFocus();
  Application->ProcessMessages();
  for (const auto& c : cases) {
    auto* item = Place(c.start);
    item->SetSelected(true);
    SendKey(c.key, c.shift);
    Application->ProcessMessages();
    EXPECT_EQ(item->BoundsRect(), c.expected) << c.name;
    // Deleted so that the next key acts on the next case's item alone.
    delete item;
  }
}

TEST_F(ReportItemTest, DisplayRectangleHoldsTheOuterHalfOfTheFrame) {
  auto* item = Place({100, 100, 199, 149});
  item->SetScreenRect(page->GetItemScreenRect(item));
  const TRect s = item->ScreenRect();
  // Without a frame nothing reaches outside, so the display rectangle equals the screen rectangle.
  item->SetFrameWidth(0);
  EXPECT_EQ(item->GetDisplayRect(), s);
  // The pen is twice the frame width and centred on the edge pixel. On the right that is Right -
  // 1, so a 6-pixel pen (width 3) ends at Right + 2 but starts at Left - 3. Where the right or
  // bottom line is missing, the rectangle ends one pixel short of the screen rectangle.
  struct Case {
    int32_t frame_width;
    uint8_t sides;
    TRect expected;  // offsets from the screen rectangle
  } cases[] = {
      {2, 15, {-2, -2, 1, 1}},  // a 4-pixel pen: 2 outside on the left and top, 1 on the right and bottom
      {3, 15, {-3, -3, 2, 2}},
      {2, 1, {-2, 0, -1, -1}},  // only the left side widens the rectangle
  };
  for (const auto& c : cases) {
    item->SetFrameWidth(c.frame_width);
    item->SetFrameSides(TSkinBoxSides::FromBits(c.sides));
    const TRect d = item->GetDisplayRect();
    EXPECT_EQ(d, (TRect{s.Left + c.expected.Left, s.Top + c.expected.Top, s.Right + c.expected.Right,
                        s.Bottom + c.expected.Bottom}))
        << c.frame_width << ", sides " << int(c.sides);
  }
}

TEST_F(ReportItemTest, FramePaintsCentredOnTheEdgeWithSquareEnds) {
  // Width 2 at one pixel a unit: a 4-pixel pen, two pixels outside and two inside each edge.
  auto* item = Place({100, 100, 199, 149});
  item->SetColor(0xFFFF00);
  auto* open = Place({300, 100, 399, 149});
  open->SetFrameSides(TSkinBoxSides::FromBits(2));  // the top only
  auto pixels = Grab();
  const TRect s = item->ScreenRect();
  TCanvas* c = pixels->Canvas();
  // Colours have red in the lowest byte; the mask drops the top byte so that values compare as
  // plain colours.
  auto rgb = [&](int x, int y) { return ColorToRGB(c->Pixel(x, y)) & 0xFFFFFF; };
  const int mid_y = (s.Top + s.Bottom) / 2;
  EXPECT_EQ(rgb(s.Left - 3, mid_y), 0xFFFFFFu) << "page";
  // The left line covers Left - 2 to Left + 1, so the pixels on both sides of it are sampled too:
  // page before, fill after.
  EXPECT_EQ(rgb(s.Left - 2, mid_y), 0u);
  EXPECT_EQ(rgb(s.Left + 1, mid_y), 0u);
  EXPECT_EQ(rgb(s.Left + 2, mid_y), 0xFFFF00u) << "fill";
  // Written as the last pixel plus an offset: the line's outermost pixel is at + 1, and + 2 is
  // page again.
  EXPECT_EQ(rgb(s.Right - 1 + 1, mid_y), 0u);
  EXPECT_EQ(rgb(s.Right - 1 + 2, mid_y), 0xFFFFFFu);
  EXPECT_EQ(rgb(s.Left - 2, s.Top - 2), 0u) << "mitred corner";
  // A lone top line has square ends: it reaches two pixels past both corners.
  const TRect o = open->ScreenRect();
  EXPECT_EQ(rgb(o.Left - 2, o.Top), 0u);
  EXPECT_EQ(rgb(o.Left - 3, o.Top), 0xFFFFFFu);
  EXPECT_EQ(rgb(o.Right - 1 + 1, o.Top), 0u);
  EXPECT_EQ(rgb(o.Left + 1, o.Top + 5), 0xFFFFFFu) << "no left side";
}

TEST_F(ReportItemTest, SystemColoursPaintThroughThePalette) {
  auto* item = Place({100, 100, 199, 149});
  // These are codes for palette entries, not colour values. The expected values come from
  // ColorToRGB, so the test holds whatever the palette contains.
  item->SetColor(clBtnFace);
  item->SetFrameColor(clHighlight);
  auto pixels = Grab();
  const TRect s = item->ScreenRect();
  TCanvas* c = pixels->Canvas();
  EXPECT_EQ(ColorToRGB(c->Pixel((s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2)) & 0xFFFFFF, ColorToRGB(clBtnFace));
  // The left edge lies within the default 4-pixel frame, so this reads the frame's colour and not
  // the fill.
  EXPECT_EQ(ColorToRGB(c->Pixel(s.Left, (s.Top + s.Bottom) / 2)) & 0xFFFFFF, ColorToRGB(clHighlight));
}

TEST_F(ReportItemTest, PageCoordinatesAddTheAncestorsOffsets) {
  auto* outer = Place({100, 200, 600, 700});
  auto* inner = Place({10, 20, 110, 120}, outer);
  auto* deepest = Place({1, 2, 11, 12}, inner);
  // Each level adds its corner: 100 + 10 + 1 = 111 and 200 + 20 + 2 = 222.
  EXPECT_EQ(deepest->GetPageRect(), (TRect{111, 222, 121, 232}));
  // The inner item starts at (110, 220) on the page, so (150, 250) becomes (40, 30), and the
  // reverse call adds it back.
  EXPECT_EQ(TQXReportItem::PageToItem(inner, {150, 250}), (TPoint{40, 30}));
  EXPECT_EQ(TQXReportItem::ItemToPage(inner, {40, 30}), (TPoint{150, 250}));
  EXPECT_EQ(deepest->GetPage(), page);
  EXPECT_EQ(deepest->GetParentItem(), inner);
  // The outer item sits directly on the page, which is not an item, so there is no parent item.
  EXPECT_EQ(outer->GetParentItem(), nullptr);
  deepest->SetPageBounds({200, 300, 210, 305});
  // Page bounds are turned into bounds within the parent: 200 - 110 = 90, 300 - 220 = 80, 210 -
  // 110 = 100, 305 - 220 = 85.
  EXPECT_EQ(deepest->BoundsRect(), (TRect{90, 80, 100, 85}));
  inner->SetSelected(true);
  // The search goes up through the parents, so a selected child does not count for the outer item.
  EXPECT_EQ(deepest->GetSelectedOwner(), inner);
  EXPECT_EQ(outer->GetSelectedOwner(), nullptr);
  // Freeing the parent frees the subtree and leaves the selection.
  delete outer;
  EXPECT_EQ(page->GetItemCount(), 0);
  EXPECT_EQ(page->GetSelectedCount(), 0);
}

}  // namespace
}  // namespace qx
