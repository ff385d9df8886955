// Scroll bars and scroll panels: the geometry rule, range and position rules, repeating, the thumb
// drag, the wheel, the deferred scroll-bar update and the scroll box.
#include <gtest/gtest.h>

#include "controls/core/control_interface.h"
#include "controls/core/scroll_panel.h"
#include "controls/core/size_editor.h"
#include "controls/images/image_manager.h"
#include "platform/ui/test_support.h"
#include "platform/ui/timers.h"

namespace qx {
namespace {

// A 200-pixel bar loses 17 at each end, which leaves a track of 166. The thumb takes the page's
// share of it, 166 x 10 / 100 = 16.6, rounded to 17, and never less than 10 in these cases: a page
// of 5 would give 8.3. The other 149 pixels are spread over the 90 possible positions, so position
// 90 puts the thumb at 17 + 149 = 166.
TEST(ScrollBarGeometryTest, ButtonsTrackAndThumb) {
  struct Case {
    const char* name;
    TRect inner;
    bool horizontal;
    // The last position is max - page, so a max of 100 with a page of 10 ends at 90. A max of 0
    // must not lead to a division by zero; the thumb then has its least length and sits at the
    // start.
    int32_t max, page, position;
    // The rectangles stand in the order first button, second button, track, thumb. In a bar
    // shorter than both buttons the two share the length and the second takes the odd pixel: 31
    // splits into 15 and 16. The track is then empty, but a thumb rectangle of the least length is
    // still computed.
    TScrollBarGeometry expected;
  } cases[] = {
      {"the common bar", {0, 0, 200, 17}, true, 100, 10, 0,
       {{0, 0, 17, 17}, {183, 0, 200, 17}, {17, 0, 183, 17}, {17, 0, 34, 17}}},
      {"a small page gives the least thumb", {0, 0, 200, 17}, true, 100, 5, 0,
       {{0, 0, 17, 17}, {183, 0, 200, 17}, {17, 0, 183, 17}, {17, 0, 27, 17}}},
      {"at the end", {0, 0, 200, 17}, true, 100, 10, 90,
       {{0, 0, 17, 17}, {183, 0, 200, 17}, {17, 0, 183, 17}, {166, 0, 183, 17}}},
      {"a short bar splits its length", {0, 0, 30, 17}, true, 100, 10, 0,
       {{0, 0, 15, 17}, {15, 0, 30, 17}, {15, 0, 15, 17}, {15, 0, 25, 17}}},
      {"an odd short bar", {0, 0, 17, 31}, false, 100, 10, 0,
       {{0, 0, 17, 15}, {0, 15, 17, 31}, {0, 15, 17, 15}, {0, 15, 17, 25}}},
      // 45 x (149 / 90 in single precision) is 74.500002: 75, where double precision gives 74.5 and 74.
      {"vertical bars exchange the axes", {2, 3, 19, 203}, false, 100, 10, 45,
       {{2, 3, 19, 20}, {2, 186, 19, 203}, {2, 20, 19, 186}, {2, 95, 19, 112}}},
      {"halves go to even: 12.5 is 12", {0, 0, 134, 17}, true, 8, 1, 0,
       {{0, 0, 17, 17}, {117, 0, 134, 17}, {17, 0, 117, 17}, {17, 0, 29, 17}}},
      {"no range", {0, 0, 200, 17}, true, 0, 0, 0,
       {{0, 0, 17, 17}, {183, 0, 200, 17}, {17, 0, 183, 17}, {17, 0, 27, 17}}},
  };
  for (const auto& c : cases) {
    const TScrollBarGeometry g = TQXCustomScrollBar::ComputeGeometry(c.inner, c.horizontal, c.max, c.page, c.position);
    EXPECT_EQ(g.First, c.expected.First) << c.name;
    EXPECT_EQ(g.Second, c.expected.Second) << c.name;
    EXPECT_EQ(g.Track, c.expected.Track) << c.name;
    EXPECT_EQ(g.Thumb, c.expected.Thumb) << c.name;
  }
}

// Gives each test a form and a log of scroll events. Controls are owned by the form, so the tests
// create them with new and normally leave the deletion to it.
class ScrollTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(50, 50, 500, 400);
  }
  // The size editors are cleared while the form and its controls still exist. The form goes before
  // the last messages are pumped, and the image manager stays until nothing here can draw any
  // more.
  void TearDown() override {
    SizeEditors().Clear();
    form.reset();
    Application->ProcessMessages();
    ImageManFinalize();
  }

  // Returns a shown horizontal bar that keeps the thickness it was built with and is owned by the
  // form. Its events are appended to codes, so a test that wants only the later ones clears the
  // list first.
  TQXScrollBar* MakeBar(int32_t length = 200) {
    auto* bar = new TQXScrollBar(form.get());
    bar->SetBounds(10, 10, length, bar->Height());
    bar->SetParent(form.get());
    // The position arrives by reference and a handler may change it; this one only records it.
    bar->OnScroll = [this](TObject*, uint8_t code, int32_t& p) { codes.push_back({code, p}); };
    form->Show();
    return bar;
  }
  static TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

  std::unique_ptr<TForm> form;
  std::vector<std::pair<uint8_t, int32_t>> codes;
};

TEST_F(ScrollTest, ShownBarPlacesItsParts) {
  TQXScrollBar* bar = MakeBar();
  EXPECT_EQ(bar->Height(), 17);
  // 11053224 is 0xA8A8A8, or 168 in each channel, the same grey that the paging test finds on the
  // idle track.
  EXPECT_EQ(bar->Color(), 11053224);
  EXPECT_EQ(bar->FirstButton()->BoundsRect(), (TRect{0, 0, 17, 17}));
  EXPECT_EQ(bar->SecondButton()->BoundsRect(), (TRect{183, 0, 200, 17}));
  EXPECT_EQ(bar->Thumb()->BoundsRect(), (TRect{17, 0, 34, 17}));
  EXPECT_TRUE(bar->Thumb()->Visible());
  EXPECT_EQ(bar->FirstButton()->Image()->ImageName(), "res>ctl_scroll_left");
  bar->SetWidth(30);  // shorter than twice its thickness: no thumb
  EXPECT_EQ(bar->FirstButton()->BoundsRect(), (TRect{0, 0, 15, 17}));
  EXPECT_EQ(bar->SecondButton()->BoundsRect(), (TRect{15, 0, 30, 17}));
  EXPECT_FALSE(bar->Thumb()->Visible());
  // Changing the kind exchanges width and height, so the bar of 30 by 17 becomes 17 by 30.
  bar->SetKind(kScrollVertical);
  EXPECT_EQ(bar->Width(), 17);
  EXPECT_EQ(bar->Height(), 30);
  EXPECT_EQ(bar->Thumb()->Image()->ImageName(), "res>ctl_scroll_thumb_vert");
  EXPECT_EQ(bar->SecondButton()->Image()->ImageName(), "res>ctl_scroll_down");
  // A vertical bar asks for its thickness only and leaves the length open as 0.
  EXPECT_EQ(bar->GetContentExtent(), (TSize{17, 0}));
}

// Pixels clearly darker than the button face: the black arrows, the thumb's grey grip outline.
int DarkPixels(TBitmap& pixels, const TRect& r, uint8_t below) {
  int n = 0;
  // Right and bottom are excluded. Comparing the red channel alone is enough because the colours
  // in question are black and greys.
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (GetRValue(ColorToRGB(pixels.Canvas()->Pixel(x, y))) < below) ++n;
  return n;
}

TEST_F(ScrollTest, ArrowsAndThumbShowTheirPictures) {
  for (uint8_t kind : {kScrollHorizontal, kScrollVertical}) {
    TQXScrollBar* bar = MakeBar();
    bar->SetKind(kind);
    Application->ProcessMessages();
    TBitmap pixels;
    ASSERT_TRUE(GrabWindowPixels(bar, pixels));
    // Inside the one-pixel button edges only the picture is dark.
    auto inside = [](TRect r) { return TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2}; };
    // The arrows are black, so a limit of 100 finds them. The grip outline is a lighter grey and
    // needs the limit of 150 used for the thumb.
    EXPECT_GT(DarkPixels(pixels, inside(bar->FirstButton()->BoundsRect()), 100), 5) << int(kind);
    EXPECT_GT(DarkPixels(pixels, inside(bar->SecondButton()->BoundsRect()), 100), 5) << int(kind);
    // The 18 x 9 grip does not fit a 17-pixel thumb and is left out; a long thumb shows it.
    EXPECT_EQ(DarkPixels(pixels, inside(bar->Thumb()->BoundsRect()), 150), 0) << int(kind);
    // A page of 50 out of 100 makes the thumb half the 166-pixel track, 83 pixels, which leaves
    // room for the grip.
    bar->SetPageSize(50);
    Application->ProcessMessages();
    ASSERT_TRUE(GrabWindowPixels(bar, pixels));
    EXPECT_GT(DarkPixels(pixels, inside(bar->Thumb()->BoundsRect()), 150), 10) << int(kind);
    // The parts never take the focus.
    EXPECT_FALSE(bar->FirstButton()->CanFocus());
    EXPECT_FALSE(bar->Thumb()->CanFocus());
    // The next round puts its bar in the same place, so this one is removed or it could cover part
    // of the new one.
    delete bar;
  }
}

TEST_F(ScrollTest, AHeldArrowStaysDownWhileThePointerIsOutside) {
  TUITestClock clock;
  TQXScrollBar* bar = MakeBar();
  TQXButton* arrow = bar->SecondButton();
  SendMouse(arrow, maDown, {5, 5});
  // At x = -40 the pointer is outside the arrow, but the button was not released, so it must keep
  // both its pressed look and its repeating.
  SendMouse(arrow, maMove, {-40, 5});
  EXPECT_TRUE(arrow->Down());
  EXPECT_TRUE(arrow->SkinState() & kSkinSelected);
  // The press itself moved the bar to 1, and the first repeat after 400 ms moves it to 2.
  clock.Advance(400);
  EXPECT_EQ(bar->Position(), 2);  // still repeating
  SendMouse(arrow, maUp, {-40, 5});
  EXPECT_FALSE(arrow->Down());
  clock.Advance(400);
  EXPECT_EQ(bar->Position(), 2);
}

// The position stays between 0 and max - page, and the page never exceeds max. Each setter has to
// restore these rules, because lowering max can invalidate both the page and the position. A call
// that changes nothing fires no event.
TEST_F(ScrollTest, RangeAndPositionRules) {
  TQXScrollBar* bar = MakeBar();
  bar->SetPosition(50);
  EXPECT_EQ(codes, (std::vector<std::pair<uint8_t, int32_t>>{{SB_THUMBPOSITION, 50}}));
  codes.clear();
  bar->SetPosition(50);  // to itself: nothing
  EXPECT_TRUE(codes.empty());
  bar->SetPosition(1000);  // past the end: stops at max - page
  EXPECT_EQ(bar->Position(), 90);
  // The page drops from 10 to 5, which makes max - page 0, so the position has nowhere else to go.
  bar->SetMax(5);  // below the page: the page follows, the position goes to 0
  EXPECT_EQ(bar->PageSize(), 5);
  EXPECT_EQ(bar->Position(), 0);
  bar->SetMax(100);
  bar->SetPageSize(200);
  EXPECT_EQ(bar->PageSize(), 100);
  bar->SetPageSize(20);
  bar->SetPosition(70);
  // Position 70 was valid while the end was 100 - 20 = 80; with a max of 80 the end is 60 and the
  // position is pulled back to it.
  bar->SetMax(80);  // the end moves in: max - page
  EXPECT_EQ(bar->Position(), 60);
  // An OnScroll handler may change where the bar goes.
  bar->SetPosition(10);
  bar->OnScroll = [](TObject*, uint8_t, int32_t& p) { p = 7; };
  // SB_BOTTOM asks for 60, but the handler writes 7 into the proposed position, and that is what
  // the bar takes.
  bar->ScrollBy(SB_BOTTOM);
  EXPECT_EQ(bar->Position(), 7);
  struct Case {
    uint8_t code;
    // Max is 80 and the page 20 at this point, so a page step is 20 and the bottom is 60. Paging
    // up from 5 stops at 0 instead of going to -15, and SB_ENDSCROLL moves nothing.
    int32_t from, to;
  } steps[] = {{SB_LINEDOWN, 10, 11}, {SB_LINEUP, 10, 9}, {SB_PAGEDOWN, 10, 30}, {SB_PAGEUP, 30, 10},
               {SB_TOP, 30, 0},       {SB_BOTTOM, 0, 60}, {SB_PAGEUP, 5, 0},     {SB_ENDSCROLL, 10, 10}};
  // The handler above would force each position to 7, so it is removed before the table runs.
  bar->OnScroll = nullptr;
  for (const auto& s : steps) {
    bar->SetPosition(s.from);
    bar->ScrollBy(s.code);
    EXPECT_EQ(bar->Position(), s.to) << int(s.code);
  }
}

// The test clock replaces real waiting, so the limits can be checked to the millisecond: nothing
// moves at 399 ms and the first repeat comes at 400.
TEST_F(ScrollTest, HeldButtonsAndTrackRepeat) {
  TUITestClock clock;
  TQXScrollBar* bar = MakeBar();
  SendMouse(bar->SecondButton(), maDown, {5, 5});
  EXPECT_EQ(bar->Position(), 1);  // at once
  clock.Advance(399);
  EXPECT_EQ(bar->Position(), 1);
  clock.Advance(1);
  EXPECT_EQ(bar->Position(), 2);  // after 400 ms
  clock.Advance(50);
  EXPECT_EQ(bar->Position(), 3);  // then every 50 ms
  // 100 ms hold two intervals of 50, hence two more steps from 3 to 5.
  clock.Advance(100);
  EXPECT_EQ(bar->Position(), 5);
  SendMouse(bar->SecondButton(), maUp, {5, 5});
  clock.Advance(500);
  EXPECT_EQ(bar->Position(), 5);
  // The track: behind the thumb pages down, before it pages up; the release ends with code 8.
  const TRect thumb = bar->Thumb()->BoundsRect();
  // At position 5 the thumb covers 25 to 42, so the press is at x = 62. One page of 10 moves the
  // position to 15 and the thumb to 42 to 59, which leaves the pointer still behind it.
  SendMouse(bar, maDown, {thumb.Right + 20, 8});
  EXPECT_EQ(bar->ScrollCode(), SB_PAGEDOWN);
  EXPECT_EQ(bar->Position(), 15);
  // While paging, the track between the thumb and the paged end shows 10 darker.
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(bar, pixels));
  const TRect now = bar->Thumb()->BoundsRect();
  // The thumb has moved since the press, so its new rectangle is used: three pixels behind it is
  // the darkened part, 168 - 10 = 158, and three pixels before it is the plain track.
  EXPECT_EQ(pixels.Canvas()->Pixel(now.Right + 3, 8), static_cast<TColor>(RGB(158, 158, 158)));
  EXPECT_EQ(pixels.Canvas()->Pixel(now.Left - 3, 8), static_cast<TColor>(RGB(168, 168, 168)));
  SendMouse(bar, maUp, {thumb.Right + 20, 8});
  EXPECT_EQ(bar->ScrollCode(), SB_ENDSCROLL);
  // The release must stop the timer as well as report the end, or the bar would go on paging by
  // itself.
  EXPECT_FALSE(bar->RepeatTimer()->Enabled());
  // x = 18 is just inside the track and before the thumb, which starts at 42, so this press pages
  // up from 15 to 5.
  SendMouse(bar, maDown, {18, 8});
  EXPECT_EQ(bar->ScrollCode(), SB_PAGEUP);
  EXPECT_EQ(bar->Position(), 5);
  SendMouse(bar, maUp, {18, 8});
}

TEST_F(ScrollTest, ThumbDraggedToTheEndReleasesWithBottom) {
  TQXScrollBar* bar = MakeBar();
  TQXCustomPanel* thumb = bar->Thumb();
  SendMouse(thumb, maDown, {8, 8});
  ASSERT_TRUE(thumb->GetState(psSizing));
  TPoint start;
  // The drag is measured in screen coordinates, because the thumb moves under the pointer and its
  // own client coordinates shift with it. This is why each later point is converted again with
  // ScreenToClient just before it is sent.
  GetCursorPos(start);  // where the drag measures from
  SendMouse(thumb, maMove, thumb->ScreenToClient({start.X + 60, start.Y}));
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back().first, SB_THUMBTRACK);
  const int32_t middle = bar->Position();
  EXPECT_GT(middle, 0);
  EXPECT_LT(middle, 90);
  // A distance of 1000 is far past the track. The thumb must stop with its right edge at 183,
  // where the second button begins, and the position at max - page = 90.
  SendMouse(thumb, maMove, thumb->ScreenToClient({start.X + 1000, start.Y}));
  EXPECT_EQ(thumb->BoundsRect().Right, 183);  // held inside the track
  EXPECT_EQ(bar->Position(), 90);
  SendMouse(thumb, maUp, thumb->ScreenToClient({start.X + 1000, start.Y}));
  EXPECT_FALSE(thumb->GetState(psSizing));
  EXPECT_FALSE(bar->Thumb()->Down());  // the released thumb does not stay pressed
  // Releasing at the far end reports SB_BOTTOM instead of a plain end of scrolling.
  EXPECT_EQ(codes.back(), (std::pair<uint8_t, int32_t>{SB_BOTTOM, 90}));
  // A drag that ends where it began reports the end of scrolling.
  codes.clear();
  // The bar is still at 90, but this press has no move, so the release must give SB_ENDSCROLL and
  // not SB_BOTTOM again.
  SendMouse(thumb, maDown, {8, 8});
  SendMouse(thumb, maUp, {8, 8});
  EXPECT_EQ(codes, (std::vector<std::pair<uint8_t, int32_t>>{{SB_ENDSCROLL, 90}}));
}

// A scroll panel that counts its scroll-bar updates.
class TCountingScrollPanel : public TQXScrollPanel {
 public:
  using TQXScrollPanel::TQXScrollPanel;
  // The base method is not called, so the bars of this panel stay as they are and only the number
  // of updates is observed.
  void UpdateScrollBars() override { ++updates; }
  int updates = 0;
};

TEST_F(ScrollTest, UpdatesAreDeferredOnceAndWaitForTheUnlock) {
  auto* panel = new TCountingScrollPanel(form.get());
  panel->SetBounds(0, 0, 200, 150);
  panel->SetParent(form.get());
  form->Show();
  Application->ProcessMessages();
  // Creating and showing the panel may already have caused updates, so the count starts again from
  // here.
  panel->updates = 0;
  // Three requests before the loop runs must collapse into one update, and none of them may run at
  // once.
  panel->RequestUpdate();
  panel->RequestUpdate();
  panel->RequestUpdate();
  EXPECT_EQ(panel->updates, 0);
  Application->ProcessMessages();
  EXPECT_EQ(panel->updates, 1);
  panel->LockPaint(true);
  panel->RequestUpdate();
  Application->ProcessMessages();
  EXPECT_EQ(panel->updates, 1);  // nothing posted while locked
  EXPECT_TRUE(panel->UpdatePending());
  // Unlocking performs the pending update directly, without waiting for the loop. The later
  // ProcessMessages shows that no second update was posted for the same request.
  panel->LockPaint(false);
  EXPECT_EQ(panel->updates, 2);
  EXPECT_FALSE(panel->UpdatePending());
  Application->ProcessMessages();
  EXPECT_EQ(panel->updates, 2);
}

// Content in two colours split at x = 60 of the client panel.
class TTwoColourPanel : public TQXScrollPanel {
 public:
  using TQXScrollPanel::TQXScrollPanel;
  // The split is fixed at x = 60 and ignores any scroll offset. A full repaint would therefore put
  // the edge back at 60, and that is how the scroll test tells moved pixels from repainted ones.
  void PaintContent(TCanvas& canvas) override {
    const TRect r = ClientPanel()->GetClientRect();
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect({r.Left, r.Top, 60, r.Bottom});
    canvas.Brush()->SetColor(clBlue);
    canvas.FillRect({60, r.Top, r.Right, r.Bottom});
  }
};

TEST_F(ScrollTest, ScrollClientMovesThePixels) {
  auto* panel = new TTwoColourPanel(form.get());
  panel->SetBounds(0, 0, 200, 150);
  panel->SetParent(form.get());
  form->Show();
  TBitmap before;
  // The window has to show the split at 60 before the scroll, or the later samples would prove
  // nothing.
  ASSERT_TRUE(GrabWindowPixels(panel->ClientPanel(), before));
  EXPECT_EQ(before.Canvas()->Pixel(55, 20), clRed);
  EXPECT_EQ(before.Canvas()->Pixel(65, 20), clBlue);
  // The pixels move left by 20; only the uncovered strip at the right is painted again.
  panel->ScrollClient(panel->ClientPanel()->GetClientRect(), -20, 0);
  TBitmap after;
  ASSERT_TRUE(GrabWindowPixels(panel->ClientPanel(), after));
  EXPECT_EQ(after.Canvas()->Pixel(35, 20), clRed);
  // Moving by -20 brings the edge from 60 to 40, so x = 45 is blue. If the whole client had been
  // painted again, this pixel would be red.
  EXPECT_EQ(after.Canvas()->Pixel(45, 20), clBlue);
}

TEST_F(ScrollTest, WheelAndScrollMessagesMoveTheBars) {
  auto* panel = new TQXScrollPanel(form.get());
  panel->SetBounds(0, 0, 200, 150);
  panel->SetParent(form.get());
  form->Show();
  // Only the horizontal bar has room: the wheel moves it.
  panel->HorizScroll()->SetMax(100);
  panel->HorizScroll()->SetPageSize(10);
  // A delta of -120 is one wheel notch. It moves three lines of step 1, so the position becomes 3.
  SendMouse(panel->ClientPanel(), maWheel, {20, 20}, {}, mbLeft, -120);
  EXPECT_EQ(panel->HorizScroll()->Position(), 3);
  panel->VertScroll()->SetMax(100);
  panel->VertScroll()->SetPageSize(10);
  panel->VertScroll()->SetLineStep(2);
  // The handler changes the amount after lines were turned into positions: two notches x 3 lines x
  // step 2 = 12, plus 1 gives 13. Adding one line before the conversion would have given 14.
  panel->VertScroll()->OnWheel = [](TObject*, int32_t& amount) { amount += 1; };
  SendMouse(panel->ClientPanel(), maWheel, {20, 20}, {}, mbLeft, -240);
  EXPECT_EQ(panel->VertScroll()->Position(), 2 * 3 * 2 + 1);
  // Once the vertical bar has room it takes the wheel, and the horizontal bar stays at 3.
  EXPECT_EQ(panel->HorizScroll()->Position(), 3);
  panel->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  // A page of 10 is added to the 13 left by the wheel.
  EXPECT_EQ(panel->VertScroll()->Position(), 23);
  panel->Perform(WM_HSCROLL, SB_THUMBTRACK, 0);  // not one of the mapped codes
  EXPECT_EQ(panel->HorizScroll()->Position(), 3);
  panel->ClientPanel()->Perform(WM_HSCROLL, SB_BOTTOM, 0);  // the client hands it on
  EXPECT_EQ(panel->HorizScroll()->Position(), 90);
}

// The client panel is only a surface: mouse and key messages go to its parent, and its own
// handlers stay silent.
TEST_F(ScrollTest, ClientPanelHandsItsInputToTheParent) {
  auto* parent = new TQXCustomPanel(form.get());
  parent->SetBounds(0, 0, 200, 150);
  parent->SetParent(form.get());
  auto* client = new TQXClientPanel(form.get());
  client->SetBounds(10, 20, 100, 80);
  client->SetParent(parent);
  std::vector<std::pair<int, int>> parent_downs;
  int client_downs = 0;
  uint16_t parent_key = 0;
  parent->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) { parent_downs.push_back({x, y}); };
  parent->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { parent_key = key; };
  client->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++client_downs; };
  form->Show();
  // The client sits at (10, 20) in the parent, so the point (5, 5) must arrive as (15, 25).
  SendMouse(client, maDown, {5, 5});
  SendMouse(client, maUp, {5, 5});
  // The point arrives in the parent's client space; the client itself sees nothing.
  EXPECT_EQ(parent_downs, (std::vector<std::pair<int, int>>{{15, 25}}));
  EXPECT_EQ(client_downs, 0);
  client->Perform(WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(parent_key, 'A');
  // Without a parent the messages are dropped.
  TQXClientPanel orphan(nullptr);
  orphan.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++client_downs; };
  // The message is sent straight to the panel, which has no parent to pass it to. It must not fall
  // back to the panel's own handler, so the counter stays at 0.
  orphan.Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(1, 1));
  EXPECT_EQ(client_downs, 0);
}

TEST_F(ScrollTest, ScrollBoxShowsBarsForWhatDoesNotFit) {
  auto* box = new TQXScrollBox(form.get());
  box->SetBounds(10, 10, 220, 160);
  box->SetParent(form.get());
  TQXScrollBoxPanel* inner = box->BoxPanel();
  inner->SetBounds(0, 0, 150, 600);  // narrower than the client, taller
  inner->SetColor(0xE8F0F8);
  // Adds six rows of cells for the given columns. They are owned by the form but parented to the
  // child host, so they scroll with the box panel. The last row ends at 5 + 500 + 90 = 595 and
  // column 5 at 5 + 410 + 60 = 475, inside the 500 by 600 the panel finally has.
  auto add_cells = [&](int from_column, int to_column) {
    for (int i = 0; i < 6; ++i)
      for (int j = from_column; j < to_column; ++j) {
        auto* cell = new TQXCustomPanel(form.get());
        cell->SetBounds(5 + j * 82, 5 + i * 100, 60, 90);
        cell->SetColor(static_cast<TColor>(RGB(static_cast<uint8_t>(40 * i), static_cast<uint8_t>(40 + 40 * j), 200)));
        cell->SetFrame(fsRaised);
        cell->SetFrameWidth(2);
        cell->SetParent(box->GetChildHost());
      }
  };
  add_cells(0, 1);
  form->Show();
  Application->ProcessMessages();
  EXPECT_FALSE(box->HorizScroll()->Visible());
  EXPECT_TRUE(box->VertScroll()->Visible());
  const int32_t client_height = box->ClientPanel()->Height();
  // The range is the full content height and the page is the visible part, so the last position
  // shows the bottom edge of the content.
  EXPECT_EQ(box->VertScroll()->Max(), 600);
  EXPECT_EQ(box->VertScroll()->PageSize(), client_height);
  // Wider too: both bars.
  add_cells(1, 6);
  // Widening the panel is what calls for the horizontal bar. The result appears only after the
  // messages are pumped, because updates are deferred.
  inner->SetWidth(500);
  Application->ProcessMessages();
  EXPECT_TRUE(box->HorizScroll()->Visible());
  EXPECT_EQ(box->HorizScroll()->Max(), 500);
  // Half way on both axes: the box moves up and left by the offsets.
  box->VertScroll()->SetPosition((600 - client_height) / 2);
  box->HorizScroll()->SetPosition((500 - box->ClientPanel()->Width()) / 2);
  Application->ProcessMessages();
  EXPECT_EQ(box->VertOffset(), (600 - client_height) / 2);
  // Scrolling moves the box panel itself, so its position is the negated offset on each axis.
  EXPECT_EQ(inner->Top(), -box->VertOffset());
  EXPECT_EQ(inner->Left(), -box->HorzOffset());
  EXPECT_GT(box->HorzOffset(), 0);
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(form.get(), pixels));
  EXPECT_TRUE(pixels.SaveToPngFile(TestOutputDir() + "/scroll_box.png"));
}

// A panel whose children live in a client panel of its own.
class THostingPanel : public TQXCustomPanel {
 public:
  // The client is owned by the panel and also parented to it, so it is destroyed with the panel
  // and needs no destructor here.
  explicit THostingPanel(TComponent* owner) : TQXCustomPanel(owner), client(new TQXClientPanel(this)) {
    client->SetParent(this);
  }
  TWinControl* GetChildHost() override { return client; }
  TQXClientPanel* client;
};

// A panel whose children live in an ordinary panel.
class TInnerHostPanel : public TQXCustomPanel {
 public:
  // Built like THostingPanel except for the type of the inner panel, so that this type is the only
  // difference the click test sees between the two.
  explicit TInnerHostPanel(TComponent* owner) : TQXCustomPanel(owner), inner(new TQXCustomPanel(this)) {
    inner->SetParent(this);
  }
  TWinControl* GetChildHost() override { return inner; }
  TQXCustomPanel* inner;
};

// A click signal normally comes from the control that holds the children. When that holder is a
// client panel, or the box panel of a scroll box, the outer panel's signal is used instead, since
// the inner surface is only part of it.
TEST_F(ScrollTest, TheControlInterfaceClicksScrollPanelsAsAWhole) {
  auto* box = new TQXScrollBox(form.get());
  auto* scroll = new TQXScrollPanel(form.get());
  auto* hosting = new THostingPanel(form.get());
  auto* inner_host = new TInnerHostPanel(form.get());
  auto* plain = new TQXCustomPanel(form.get());
  struct Case {
    const char* name;
    TQXCustomPanel* panel;
    // The pointers are compared, so the test checks which control's signal is returned and not
    // merely that there is one.
    TSignal* expected;
  } cases[] = {
      {"a scroll box, children in its box panel", box, box->ClickSignal()},
      {"a scroll panel, children in its client panel", scroll, scroll->ClickSignal()},
      {"a panel hosting in a client panel", hosting, hosting->ClickSignal()},
      {"a panel hosting in an ordinary panel", inner_host, inner_host->inner->ClickSignal()},
      {"a panel hosting its own children", plain, plain->ClickSignal()},
  };
  // If the box hosted its children itself, its case would be the same as the plain panel's and
  // would prove nothing.
  ASSERT_NE(box->GetChildHost(), box);
  for (const Case& c : cases) {
    c.panel->SetParent(form.get());
    EXPECT_EQ(TControlInterface(c.panel).GetClickSignal(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qx
