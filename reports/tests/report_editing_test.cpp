// Editing on the report page with the mouse, as a designer does it: clicks that climb the nesting,
// Shift clicks, handle drags snapped to the grid, the rubber band, right clicks, the option that
// turns mouse editing off, items that take the mouse themselves, a cancelled gesture, the hover
// hint and cursors. All input goes through the platform's message layer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

// Mouse points are client pixels. With the page unscrolled its corner lies at 50,50 and one unit
// is one pixel, so an item placed at 100,100 starts at 150,150 on the screen. The worked numbers
// below rest on that.
class ReportEditingTest : public ReportPageFixture {
protected:
  TQXScrollClientPanel* Client() { return page->ClientPanel(); }
  static TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  TPoint CentreOf(TQXReportItem* item) { return Centre(page->GetItemScreenRect(item)); }
  void Click(TPoint p, TShiftState shift = {}, TMouseButton button = mbLeft) {
    SendMouse(Client(), maDown, p, shift, button);
    SendMouse(Client(), maUp, p, shift, button);
    Application->ProcessMessages();
  }
  // Press, move in two steps, release.
  void Drag(TPoint from, TPoint to) {
    SendMouse(Client(), maDown, from);
    SendMouse(Client(), maMove, {(from.X + to.X) / 2, (from.Y + to.Y) / 2}, {ssLeft});
    SendMouse(Client(), maMove, to, {ssLeft});
    SendMouse(Client(), maUp, to);
    Application->ProcessMessages();
  }
  std::set<TQXReportItem*> Selection() {
    std::set<TQXReportItem*> s;
    for (int32_t i = 0; i < page->GetSelectedCount(); ++i) s.insert(page->GetSelected(i));
    return s;
  }
};

// Repeated clicks at one point go from the innermost item to its parent and on, then start over:
// inner, middle, top, inner, middle. Shift adds an unselected item or takes a selected one out and
// leaves the others alone, while a plain click on the empty page clears the selection.
TEST_F(ReportEditingTest, ClicksClimbTheNestingAndShiftTogglesSingleItems) {
  auto* top = Place({100, 100, 500, 400});
  auto* middle = Place({50, 50, 350, 250}, top);
  auto* inner = Place({50, 50, 200, 150}, middle);
  auto* other = Place({600, 100, 700, 200});
  const TPoint at = CentreOf(inner);
  TQXReportItem* const expected[] = {inner, middle, top, inner, middle};
  int count = 0;

  for (TQXReportItem* item : expected) {
    Click(at);
    EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{item})) << "click " << ++count;
  }
  Click(CentreOf(other), {ssShift});
  EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{middle, other}));
  Click(CentreOf(other), {ssShift});
  EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{middle}));
  // This is 170,330 on the page: inside the middle item, which covers 150,150 to 450,350, and left
  // of the inner one, which starts at 200.
  Click({220, 380}, {ssShift});  // in the middle item, outside the inner one
  EXPECT_TRUE(Selection().empty()) << "Shift on the selected item takes it out";
  Click({800, 600});
  EXPECT_TRUE(Selection().empty());

  // Text-report pages select the clicked item itself every time.
  page->SingleSelect = true;
  Click(at);
  Click(at);
  EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{inner}));
}

TEST_F(ReportEditingTest, DraggingAHandleResizesEverySelectedItemSnappedOnTheFirst) {
  // Grid step 5 at one pixel a unit; the print space starts at 100. The first item's left edge
  // 203 moved by 14 would be 217: it snaps to 215 (a multiple of 5 from 100), and every selected
  // item's left edge moves by the same 12.
  ASSERT_EQ(page->GridStep(), 5);
  auto* first = Place({203, 100, 300, 200});
  auto* second = Place({311, 250, 400, 300});
  auto* third = Place({407, 350, 500, 420});
  auto* untouched = Place({600, 100, 700, 200});
  int ended = 0;
  page->OnMoveEnded = [&](TQXReportPageCustom*) { ++ended; };
  // The order counts: the first item selected is the one whose edge is snapped.
  for (TQXReportItem* item : {first, second, third}) item->SetSelected(true);
  const TRect s = page->GetItemScreenRect(first);
  const TPoint handle{s.Left, (s.Top + s.Bottom) / 2};
  ASSERT_EQ(first->HandleAt(handle), 1);
  // The left middle handle moves only the left edge, so the 9 pixels down change nothing.
  Drag(handle, {handle.X + 14, handle.Y + 9});
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(first->BoundsRect(), (TRect{215, 100, 300, 200}));
  EXPECT_EQ(second->BoundsRect(), (TRect{323, 250, 400, 300}));
  EXPECT_EQ(third->BoundsRect(), (TRect{419, 350, 500, 420}));
  EXPECT_EQ(untouched->BoundsRect(), (TRect{600, 100, 700, 200}));
  EXPECT_EQ(page->Mover(), nullptr);

  // Dragging the body moves the whole selection, the first item's corner on the grid.
  Drag(CentreOf(second), {CentreOf(second).X + 23, CentreOf(second).Y - 7});
  // The grab is on the second item, yet the snap is worked out from the first: its corner 215,100
  // would land on 238,93 and goes to 240,95. The selection moves by that same 25,-5, which takes
  // 323,250 to 348,245.
  EXPECT_EQ(first->BoundsRect(), (TRect{240, 95, 325, 195}));
  EXPECT_EQ(second->BoundsRect(), (TRect{348, 245, 425, 295}));
}

// The answer is the distance to move, not the place. Base 103 and 14 make 117, the nearest
// multiple of 5 is 115, so 12. A distance of 0 still gives 2, as 103 goes to 105, and -14 leads to
// 89, then 90, so -13. With step 25, 50 and 7 make 57, which goes back to 50.
TEST_F(ReportEditingTest, SnapToGridLandsTheEdgeOnTheGridFromThePrintSpace) {
  struct Case {
    int32_t d, base, step, expected;
  } cases[] = {
      {14, 103, 5, 12}, {0, 103, 5, 2}, {-14, 103, 5, -13}, {3, 0, 5, 5}, {2, 0, 5, 0}, {7, 50, 25, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TQXReportMover::SnapToGrid(c.d, c.base, c.step), c.expected) << c.d << " from " << c.base;
}

// On the screen the child covers 500,200 to 600,300, so the second band takes it whole while its
// parent, from 450,150 to 750,450, sticks out. That band also starts on the parent: a press on an
// unselected item opens a band and does not drag the item.
TEST_F(ReportEditingTest, RubberBandSelectsOnlyWhatItCoversWholly) {
  auto* lone = Place({100, 100, 300, 200});
  auto* parent = Place({400, 100, 700, 400});
  auto* child = Place({50, 50, 150, 150}, parent);
  struct Case {
    TPoint from, to;
    std::set<TQXReportItem*> expected;
    const char* what;
  } cases[] = {
      {{140, 140}, {250, 300}, {}, "partly over the lone item"},
      {{490, 190}, {610, 310}, {child}, "over the nested child only"},
      {{140, 140}, {360, 260}, {lone}, "the lone item wholly"},
      {{800, 600}, {100, 100}, {lone, parent, child}, "everything, dragged up and left"},
  };
  for (const auto& c : cases) {
    page->ClearSelection();
    Drag(c.from, c.to);
    EXPECT_EQ(Selection(), c.expected) << c.what;
    EXPECT_EQ(page->Selector(), nullptr) << c.what;
  }
  // A band deselects what it does not cover.
  page->ClearSelection();
  lone->SetSelected(true);
  Drag({490, 190}, {610, 310});
  EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{child}));
}

TEST_F(ReportEditingTest, ScrollingDuringTheRubberBandCarriesTheBandAndThePicture) {
  auto* item = Place({200, 400, 300, 500});
  item->SetColor(0x00C0FF);
  page->UpdateScrollBars();
  Application->ProcessMessages();
  ASSERT_TRUE(page->VertScroll()->Visible());
  // Sent one by one instead of through Drag, because the scroll has to happen while the button is
  // held.
  SendMouse(Client(), maDown, {600, 300});
  SendMouse(Client(), maMove, {650, 350}, {ssLeft});
  SendMouse(Client(), maMove, {700, 400}, {ssLeft});
  ASSERT_NE(page->Selector(), nullptr);
  page->VertScroll()->SetPosition(40);
  // Both ends of the band go up by the 40 scrolled, from 600,300 and 700,400, though the mouse has
  // not moved.
  EXPECT_EQ(page->Selector()->GetRect(), (TRect{600, 260, 700, 360}));
  // The picture under the band follows the scroll: the item now starts 40 pixels higher.
  auto pixels = Grab();
  // The item started at 450 on the screen, so this point at 420 was above it; after the scroll it
  // starts at 410 and covers the point.
  EXPECT_EQ(ColorToRGB(pixels->Canvas()->Pixel(300, 420)) & 0xFFFFFF, 0x00C0FFu);
  SendMouse(Client(), maUp, {700, 400});
  EXPECT_EQ(page->Selector(), nullptr);
}

TEST_F(ReportEditingTest, RightClickSelectsClicksTheItemOrClearsAndClicksThePage) {
  auto* item = Place({100, 100, 300, 200});
  auto* other = Place({400, 100, 500, 200});
  std::vector<TPoint> page_clicks;
  page->Properties()->OnClick = [&](TObject*, const TClickInfo& info) { page_clicks.push_back(info.Point); };
  std::vector<TPoint> item_clicks;
  item->Properties()->OnClick = [&](TObject*, const TClickInfo& info) { item_clicks.push_back(info.Point); };
  struct Case {
    TPoint at;
    std::vector<TPoint> page_points;
    const char* what;
  } cases[] = {
      {{600, 500}, {{550, 450}}, "empty page: the click in page units"},
      {{20, 20}, {}, "outside the page: no click"},
  };
  // Another item is selected before each case so that the clearing shows. 600,500 less the page
  // corner of 50,50 gives 550,450; 20,20 lies before that corner, so the selection clears but no
  // click is raised.
  for (const auto& c : cases) {
    other->SetSelected(true);
    page_clicks.clear();
    Click(c.at, {}, mbRight);
    EXPECT_TRUE(Selection().empty()) << c.what;
    EXPECT_EQ(page_clicks, c.page_points) << c.what;
  }
  other->SetSelected(true);
  // The item starts at 150,150 on the screen, so the click is at 10,30 in it. The empty page list
  // checked below relies on the table's last case having raised no click.
  Click({160, 180}, {}, mbRight);
  EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{item}));
  ASSERT_EQ(item_clicks.size(), 1u);
  EXPECT_EQ(item_clicks[0], (TPoint{10, 30})) << "item coordinates";
  EXPECT_TRUE(page_clicks.empty());
}

// An item that takes the mouse itself, recording what it got in item coordinates.
class TMouseItem : public TQXReportItem {
public:
  TMouseItem() { HandlesMouse = true; }
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    TQXReportItem::MouseDown(button, shift, x, y);
    events.push_back("down " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseMove(TShiftState, int32_t x, int32_t y) override {
    events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    TQXReportItem::MouseUp(button, shift, x, y);
    events.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string> events;
};

TEST_F(ReportEditingTest, WithMouseEditingOffOnlyItemsThatTakeTheMouseAndRightClicksAct) {
  page->SetOptions(page->Options() | kPageNoMouseEditing);
  auto* item = Place({100, 100, 300, 200});
  auto* taker = Place<TMouseItem>({400, 100, 600, 300});
  Click(CentreOf(item));
  EXPECT_TRUE(Selection().empty()) << "no left-button selection";
  // Selected in code, so that the drag would start a move if editing were on.
  item->SetSelected(true);
  Drag(CentreOf(item), {CentreOf(item).X + 40, CentreOf(item).Y});
  EXPECT_EQ(item->BoundsRect(), (TRect{100, 100, 300, 200})) << "no move";
  item->SetSelected(false);
  Drag({800, 600}, {60, 60});
  EXPECT_TRUE(Selection().empty()) << "no band";

  // The press captures: the move and the release outside the item still reach it.
  SendMouse(Client(), maDown, {460, 170});
  SendMouse(Client(), maMove, {700, 500}, {ssLeft});
  SendMouse(Client(), maUp, {700, 500});
  // The item's corner is at 450,150, so the press is at 10,20 in it. The move to 700,500 gives
  // 250,350, outside its 200 by 200, and still arrives. After the release the page holds no
  // capture item.
  EXPECT_EQ(taker->events, (std::vector<std::string>{"down 10,20", "move 250,350", "up 250,350"}));
  EXPECT_EQ(page->CaptureItem(), nullptr);

  Click(CentreOf(item), {}, mbRight);
  EXPECT_EQ(Selection(), (std::set<TQXReportItem*>{item})) << "right clicks select";
}

TEST_F(ReportEditingTest, CancelledGestureLeavesTheBackBitmapAsTheScreenWas) {
  // Both drawing paths are checked. The items are freed at the end of each pass, so the second
  // starts without them.
  for (bool double_buffered : {true, false}) {
    page->DoubleBuffered = double_buffered;
    auto* item = Place({100, 100, 300, 200});
    auto* second = Place({350, 120, 450, 260});
    item->SetSelected(true);
    second->SetSelected(true);
    // Taken with both items selected, so their handles are part of the picture to be restored.
    auto before = Grab();
    const TPoint from = CentreOf(item);
    ASSERT_TRUE(page->StartMove(from));
    page->DragMove({from.X + 37, from.Y + 21});
    const TBitmap* back = page->BackBitmap();
    ASSERT_NE(back, nullptr);
    auto equal = [&] {
      if (back->Width() != before->Width() || back->Height() != before->Height()) return false;
      for (int y = 0; y < back->Height(); ++y)
        for (int x = 0; x < back->Width(); ++x)
          if ((back->Canvas()->Pixel(x, y) & 0xFFFFFF) != (before->Canvas()->Pixel(x, y) & 0xFFFFFF)) return false;
      return true;
    };
    EXPECT_FALSE(equal()) << "the frames are on the bitmap";
    // Mid-gesture the screen shows the bitmap: the frames, the items not yet moved.
    EXPECT_EQ(item->BoundsRect(), (TRect{100, 100, 300, 200}));
    // Passing true cancels: the frames go and the bounds stay as they were, though the pointer is
    // 37,21 away.
    page->EndMove({from.X + 37, from.Y + 21}, true);
    EXPECT_TRUE(equal()) << (double_buffered ? "double buffered" : "direct");
    EXPECT_EQ(item->BoundsRect(), (TRect{100, 100, 300, 200}));
    EXPECT_EQ(second->BoundsRect(), (TRect{350, 120, 450, 260}));
    delete item;
    delete second;
  }
}

TEST_F(ReportEditingTest, AnItemFreedDuringAGestureIsLeftOutOfIt) {
  auto* kept = Place({100, 100, 300, 200});
  auto* freed = Place({400, 100, 500, 200});
  kept->SetSelected(true);
  freed->SetSelected(true);
  const TPoint from = CentreOf(kept);
  SendMouse(Client(), maDown, from);
  SendMouse(Client(), maMove, {from.X + 20, from.Y + 10}, {ssLeft});
  ASSERT_NE(page->Mover(), nullptr);
  ASSERT_EQ(page->Mover()->Count(), 2);
  // Read before the delete, as the page needs the item to work it out.
  const TRect ghost = page->GetItemScreenRect(freed);
  delete freed;
  EXPECT_EQ(page->Mover()->Count(), 1);
  // The freed item's frame, 20 pixels right of its old place, is gone from the picture.
  const TBitmap* back = page->BackBitmap();
  ASSERT_NE(back, nullptr);
  // 20 to the right and 40 down is on the left side of the freed item's dragged frame, which ran
  // from 10 to 110 down. It has to be white again.
  EXPECT_EQ(back->Canvas()->Pixel(ghost.Left + 20, ghost.Top + 40) & 0xFFFFFF, 0xFFFFFF);
  SendMouse(Client(), maUp, {from.X + 20, from.Y + 10});
  // The kept item still moves by 20,10 and needs no snap: 120 and 110 are on the grid.
  EXPECT_EQ(kept->BoundsRect(), (TRect{120, 110, 320, 210}));
}

TEST_F(ReportEditingTest, HoverShowsThePlaceInCentimetresAndTheCursorFollowsTheHandles) {
  auto* item = Place({100, 150, 350, 200});
  auto* plain = Place({500, 100, 600, 200});
  plain->SetCursorKind(2);
  item->SetSelected(true);
  const TRect s = page->GetItemScreenRect(item);
  SendMouse(Client(), maMove, CentreOf(item));
  // A hundred units make a centimetre, so 250 by 50 reads 2,50 by 0,50. X counts from the page's
  // edge: counted from the print space at 100 it would be 0,00.
  const std::string expected = "X=1,00 Y=1,50 \nW=2,50 H=0,50";
  EXPECT_EQ(page->Hint(), expected);
  EXPECT_EQ(Application->ActiveHint(), expected);
  struct Case {
    TPoint at;
    uint8_t kind;
    const char* what;
  } cases[] = {
      {CentreOf(item), 3, "a movable selected item"},
      {{s.Left, (s.Top + s.Bottom) / 2}, 4, "left middle"},
      {{(s.Left + s.Right) / 2, s.Bottom - 1}, 5, "bottom middle"},
      {{s.Left, s.Top}, 6, "top left"},
      {{s.Right - 1, s.Top}, 7, "top right"},
      {CentreOf(plain), 2, "an unselected item's own cursor"},
      {{800, 600}, 0, "no item"},
  };
  // The bottom and right handles are tried one pixel inside the rectangle. The point without an
  // item comes last because the empty hint checked below is the one it leaves.
  for (const auto& c : cases) {
    SendMouse(Client(), maMove, c.at);
    EXPECT_EQ(Client()->Cursor()->Kind(), c.kind) << c.what;
  }
  EXPECT_EQ(Application->ActiveHint(), "") << "no item, no hint";
}

TEST_F(ReportEditingTest, DoubleClickGoesToTheItemUnderThePointer) {
  struct TDoubleItem : TQXReportItem {
    void DblClick(const TClickInfo& info) override { points.push_back(info.Point); }
    std::vector<TPoint> points;
  };
  auto* item = Place<TDoubleItem>({100, 100, 300, 200});
  SendMouse(Client(), maDoubleClick, {170, 190});
  Application->ProcessMessages();
  EXPECT_EQ(item->points, (std::vector<TPoint>{{20, 40}}));
}

}  // namespace
}  // namespace qx
