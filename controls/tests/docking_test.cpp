// Docking: hosts along the edges of a desktop, tool bars torn off with Shift into floating windows
// and docked back by moving those windows near a host, auto-hiding hosts, the hosts' records and the
// dock manager's choice of host. The three 100 ms timers run on the fake clock; Shift is the
// platform's live modifier state, which the input the tests send sets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/docking/dock_toolbar.h"
#include "controls/tests/form_fixture.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/menus.h"

namespace qx {
namespace {

// Passed with an event, it makes the platform's live state read Shift as held; an event sent with
// an empty state releases it again.
const TShiftState kShift{ssShift};

// Builds a desktop with four hosts around a centre panel: top and bottom in a column, left and
// right in the row between them. The hosts register in the order they are made (top, left, right,
// bottom), and tests that use indexes or ties between hosts depend on that order.
class DockingTest : public DesktopFixture {
protected:
  void SetUp() override {
    // The fake clock must stand before the base SetUp and DockingInitialize run, so that no
    // docking timer can start on real time.
    clock.emplace();
    DesktopFixture::SetUp();
    DockingInitialize();
    // The lambda reads desktop at the moment of the call, so once a test has freed the desktop and
    // set the pointer to null, the provider answers null and not a stale address.
    SetMainPanelProvider([this] { return static_cast<TQXCustomPanel*>(desktop); });
    // Parks the pointer away from the hosts. An auto-hidden host polls the pointer, and the tests
    // that expect it to start closed would fail if the pointer rested on an edge.
    SetCursorPos({1000, 750});
    TQXLayout* column = TQXLayout::CreateIn(desktop, true, lkColumn);
    column->SetMargin(0);
    column->SetSpacing(0);
    top = MakeHost(column, 0, "top");
    TQXLayout* row = column->AddRow();
    row->SetSpacing(0);
    left = MakeHost(row, 1, "left");
    centre = new TQXPanel(host.get());
    centre->SetParent(desktop);
    centre->SetColor(static_cast<TColor>(0xF0E8E0));
    centre->SetLayout(row);
    right = MakeHost(row, 1, "right");
    bottom = MakeHost(column, 0, "bottom");
    column->EndUpdate(1);
    // Lets the layout settle, so that tests read final rectangles from the hosts.
    Application->ProcessMessages();
  }
  void TearDown() override {
    // The handler set by the menu test captures that test's locals by reference, so it must be
    // gone before the rest is torn down. The provider and docking outlive the base TearDown, which
    // frees controls that may still use them, and the clock goes last, as it came first.
    SetPopupMenuShownHandler(nullptr);
    DesktopFixture::TearDown();
    SetMainPanelProvider(nullptr);
    DockingFinalize();
    clock.reset();
  }

  // Orientation 0 is a host lying along the top or bottom edge, 1 one standing along a side. The
  // name is given before the host gets a parent, and the layout slot comes last, so calls to this
  // function decide the order within a column or row.
  TDockHostPanel* MakeHost(TQXLayout* layout, uint8_t orientation, const std::string& name) {
    auto* h = new TDockHostPanel(host.get());
    h->SetDockName(name);
    h->SetFrame(fsRaised);
    h->SetFrameWidth(2);
    h->SetParent(desktop);
    h->SetOrientation(orientation);
    // The size mode goes on the axis across the strip: height for a horizontal host, width for a
    // vertical one. That is the side that must follow the bars docked in it.
    if (orientation == 0)
      h->SetVertSizeMode(1);
    else
      h->SetHorzSizeMode(1);
    h->SetLayout(layout);
    return h;
  }
  // Fills the bar before docking it, then runs the message loop so that bar and host have their
  // laid-out sizes on return. The bar and its actions are created on the form's host object, not
  // on the dock host.
  TDockToolbar* MakeBar(TDockHostPanel* into, int buttons) {
    auto* bar = new TDockToolbar(host.get());
    bar->SetCaption("Панель");
    for (int i = 0; i < buttons; ++i)
      bar->AddActionButton(TQXAction::CreateCategorized(host.get(), "", "Действие", "", "res>ok", nullptr));
    bar->DockTo(into);
    Application->ProcessMessages();
    return bar;
  }
  // The bar floats with its window's top-left corner at a screen point.
  TDockWindow* FloatAt(TDockToolbar* bar, TPoint corner) {
    // MakeFloating gives null when the bar already floats, and FloatAt passes that null on, which
    // is why callers assert on the result.
    TDockWindow* window = bar->MakeFloating();
    if (window != nullptr) window->SetScreenBounds(RectMoveTo(window->GetScreenRect(), corner.X, corner.Y));
    Application->ProcessMessages();
    return window;
  }
  // Mouse input at a screen point; the window holding the capture gets it wherever it is sent.
  void MouseAt(TMouseAction action, TPoint screen, TShiftState shift = {}) {
    // The shift argument defaults to empty, so a move or release sent without kShift also lets
    // Shift go. A drag meant to dock has to pass it with each event.
    SendMouse(desktop, action, desktop->ScreenToClient(screen), shift);
  }
  // A left press with Shift on the bar at a client point, then a drag far enough to start.
  void ShiftPress(TDockingPanel* panel, TPoint client) {
    // The press goes to the panel itself; the move goes through the desktop and reaches the panel
    // by its capture. Three pixels are enough to leave the drag rectangle, while one pixel is not.
    SendMouse(panel, maDown, client, kShift);
    const TPoint at = panel->ClientToScreen(client);
    MouseAt(maMove, {at.X + 3, at.Y}, kShift);
  }
  // Starts moving a floating window by its header from the header's client point.
  void GrabHeader(TDockWindow* window, TPoint client, TShiftState shift = {}) {
    // As in ShiftPress, the press alone starts nothing: the small move after it turns the press
    // into a drag of the window.
    SendMouse(window->Header(), maDown, client, shift);
    const TPoint at = window->Header()->ClientToScreen(client);
    MouseAt(maMove, {at.X + 3, at.Y + 3}, shift);
  }
  // The window's top-left corner moved to a screen point while its header is held at grip.
  void MoveWindowTo(TDockWindow* window, TPoint grip, TPoint corner, TShiftState shift) {
    // The window's present place cancels out: the pointer ends at corner plus grip. With grip (20,
    // 4) and corner (300, 100) it is sent to (320, 104), wherever the window was before.
    const TRect now = window->GetScreenRect();
    const TPoint held{now.Left + grip.X, now.Top + grip.Y};
    MouseAt(maMove, {held.X + corner.X - now.Left, held.Y + corner.Y - now.Top}, shift);
  }
  int PlaceholderCount() const {
    int n = 0;
    // Reads all four hosts without a null check, so it may be called only while they are all
    // alive.
    for (TDockHostPanel* h : {top, left, right, bottom}) n += h->Placeholder() != nullptr ? 1 : 0;
    return n;
  }
  static std::vector<TPoint> ButtonCorners(TDockToolbar* bar) {
    std::vector<TPoint> corners;
    // Takes the buttons in the order of the bar's controls and skips separators and other
    // children. The corners are relative to the bar, so they can be compared with each other but
    // not with screen points.
    for (int i = 0; i < bar->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TQXButton*>(bar->Controls(i))) corners.push_back({b->Left(), b->Top()});
    return corners;
  }

  // Optional so that its life is set by SetUp and TearDown and not by the fixture object, whose
  // members would outlast the base TearDown.
  std::optional<TUITestClock> clock;
  TDockHostPanel* top = nullptr;
  TDockHostPanel* left = nullptr;
  TDockHostPanel* right = nullptr;
  TDockHostPanel* bottom = nullptr;
  TQXPanel* centre = nullptr;
};

TEST(DockingRules, TheNearestHostWithinFiftyTheFirstOnATie) {
  // The expected value is an index into hosts, with -1 for no host in reach.
  struct TCase {
    const char* what;
    std::vector<TRect> hosts;
    TRect window;
    int32_t expected;
  } cases[] = {
      {"overlapping two hosts: every overlap truncates to 0", {{0, 0, 800, 40}, {0, 40, 40, 600}},
       {20, 20, 120, 120}, 0},
      {"the same hosts registered the other way round", {{0, 40, 40, 600}, {0, 0, 800, 40}},
       {20, 20, 120, 120}, 0},
      {"49 pixels below: distance 50 is near enough", {{0, 0, 800, 40}}, {100, 89, 200, 150}, 0},
      {"50 pixels below: distance 51 is too far", {{0, 0, 800, 40}}, {100, 90, 200, 150}, -1},
      {"the nearer of two wins", {{0, 0, 800, 40}, {0, 560, 800, 600}}, {100, 500, 200, 550}, 1},
      {"touching both: the first", {{0, 0, 400, 40}, {400, 0, 800, 40}}, {300, 40, 500, 80}, 0},
      {"no hosts", {}, {0, 0, 10, 10}, -1},
  };
  // Right and bottom edges are exclusive, so the distance is one more than the visible gap. A host
  // ending at 40 has its last row at 39, and a window starting at 89 is 89 - 39 = 50 away, the
  // largest distance accepted; at 90 it is 51 and refused. In the two-host case the gaps are 460
  // and 10, so index 1 wins.
  for (const TCase& c : cases) EXPECT_EQ(NearestDockHost(c.hosts, c.window), c.expected) << c.what;
  EXPECT_EQ(DockDistance({0, 0, 10, 10}, {5, 0, 15, 10}), 0);  // half an overlap
}

TEST(DockingRules, AHiddenHostOpensWithinThreePixels) {
  const TRect host_rect{0, 0, 800, 10};
  struct TCase {
    TPoint pointer;
    bool opens;
  } cases[] = {
      {{100, 0}, true},  {{100, 9}, true},  {{100, 10}, true}, {{100, 12}, true},
      {{100, 13}, false}, {{100, 40}, false}, {{803, 5}, false}, {{802, 5}, true},
  };
  // The reach is measured from the exclusive edges: with the bottom at 10, y = 12 still opens and
  // y = 13 does not; with the right edge at 800, x = 802 opens and x = 803 does not.
  for (const TCase& c : cases)
    EXPECT_EQ(PointerOpensHost(c.pointer, host_rect), c.opens) << c.pointer.X << "," << c.pointer.Y;
}

TEST_F(DockingTest, HostsRegisterWhileTheyLiveAndAreFoundByTheirExactName) {
  ASSERT_EQ(DockMan()->GetHostCount(), 4);
  EXPECT_EQ(DockMan()->GetHost(0), top);
  EXPECT_EQ(DockMan()->GetHost(3), bottom);
  EXPECT_EQ(DockMan()->FindHost("right"), right);
  EXPECT_EQ(DockMan()->FindHost("Right"), nullptr);
  EXPECT_EQ(DockMan()->FindHost(""), nullptr);
  delete right;
  right = nullptr;
  EXPECT_EQ(DockMan()->GetHostCount(), 3);
  EXPECT_EQ(DockMan()->FindHost("right"), nullptr);
  // Removing a host closes the gap in the list, so bottom moves from index 3 to 2. An index kept
  // across the deletion of a host may name another one.
  EXPECT_EQ(DockMan()->GetHost(2), bottom);
}

TEST_F(DockingTest, AShiftDragOutOfTheHostFloatsThePanelInAWindowOnTheMainPanel) {
  struct TCase {
    const char* what;
    TShiftState shift;
    // The pointer is 8 pixels below the bar's top when it presses, hence the -8 in the rows above
    // the panel: an offset of -28 leaves it 20 above the top, where the bar stays docked, and -29
    // leaves it 21 above, where it floats.
    TPoint offset;  // from the press point, after the drag started
    bool floats;
  } cases[] = {
      {"along the host, over the panel", kShift, {60, 0}, false},
      {"20 pixels above the panel", kShift, {0, -20 - 8}, false},
      {"21 pixels above the panel", kShift, {0, -21 - 8}, true},
      {"21 pixels below the panel", kShift, {0, 0}, true},  // the bar's height is added below
      {"without Shift the press starts nothing", {}, {0, 200}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    clock->Advance(1000);  // no press taken for the second click of a double click
    TDockToolbar* bar = MakeBar(top, 3);
    const TPoint grab{2, 8};
    TPoint offset = c.offset;
    // An offset of (0, 0) stands for the row below the panel, since the bar's height is known only
    // here. For a bar 30 high the offset becomes 43, which puts the pointer at 8 + 43 = 51 from
    // the top, 21 past the bottom.
    if (offset.X == 0 && offset.Y == 0) offset.Y = bar->Height() - 8 + 21;
    std::vector<intptr_t> changes;
    bar->OnDockChanged = [&](TObject*, intptr_t param) { changes.push_back(param); };
    const TRect docked = bar->GetScreenRect();
    const TPoint press = bar->ClientToScreen(grab);
    SendMouse(bar, maDown, grab, c.shift);
    MouseAt(maMove, {press.X + 1, press.Y + 1}, c.shift);  // inside the drag rectangle: nothing yet
    EXPECT_EQ(bar->GetScreenRect(), docked);
    const TPoint to{press.X + offset.X, press.Y + offset.Y};
    MouseAt(maMove, to, c.shift);
    if (!c.floats) {
      EXPECT_EQ(bar->FloatWindow(), nullptr);
      EXPECT_EQ(bar->GetHost(), top);
      // With Shift the drag is under way although the bar has not left its host; without Shift the
      // press never became one.
      EXPECT_EQ(bar->IsSizing(), c.shift.Contains(ssShift));
      EXPECT_TRUE(changes.empty());
      MouseAt(maUp, to, c.shift);
      // The host must be empty again for the next row, or its bar would be laid out beside this
      // one.
      delete bar;
      continue;
    }
    TDockWindow* window = bar->FloatWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Parent(), desktop);
    EXPECT_EQ(bar->Parent(), window->ClientPanel());
    EXPECT_EQ(bar->GetHost(), nullptr);
    EXPECT_FALSE(bar->IsDocked());
    // The panel's place with the grabbed point under the pointer, 4 left and 24 up.
    const TRect window_rect = window->GetScreenRect();
    // For a grab at (2, 8) and the pointer at (302, 208), the window's corner is (302 - 2 - 4, 208
    // - 8 - 24) = (296, 176). The 4 and 24 are the room the window keeps left of and above its
    // client panel.
    EXPECT_EQ(TPoint(window_rect.Left, window_rect.Top), TPoint(to.X - grab.X - 4, to.Y - grab.Y - 24));
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->Header()->GetText(0)->Text(), "Панель");
    EXPECT_EQ(changes.size(), 1u);
    // The drag goes on as a move of the window.
    MouseAt(maMove, {to.X + 30, to.Y + 40}, c.shift);
    EXPECT_EQ(TPoint(window->GetScreenRect().Left, window->GetScreenRect().Top),
              TPoint(window_rect.Left + 30, window_rect.Top + 40));
    EXPECT_EQ(DockMan()->DragWindow(), window);
    MouseAt(maUp, {to.X + 30, to.Y + 40}, c.shift);
    EXPECT_EQ(DockMan()->DragWindow(), nullptr);
    EXPECT_EQ(bar->FloatWindow(), window);  // nowhere near a host: it stays floating
    delete bar;
    Application->ProcessMessages();
  }
}

TEST_F(DockingTest, MakeFloatingAndFloatingBoundsDependOnTheState) {
  TDockToolbar* bar = MakeBar(top, 2);
  const TRect docked = bar->GetScreenRect();
  bar->SetFloatingBounds({100, 100, 300, 200});  // docked: nothing
  EXPECT_EQ(bar->GetScreenRect(), docked);
  EXPECT_EQ(bar->FloatWindow(), nullptr);

  TDockWindow* window = bar->MakeFloating();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Owner(), bar);
  EXPECT_EQ(window->Parent(), desktop);
  // Here no pointer is involved: the window is set back by its frame and header so that the panel
  // itself keeps the screen place it had when docked.
  EXPECT_EQ(TPoint(window->GetScreenRect().Left, window->GetScreenRect().Top),
            TPoint(docked.Left - 4, docked.Top - 24));
  // A second call changes nothing: it returns null and the first window stays in use, so a null
  // result does not mean that the panel is docked.
  EXPECT_EQ(bar->MakeFloating(), nullptr);
  EXPECT_EQ(bar->FloatWindow(), window);

  bar->SetFloatingBounds({200, 150, 420, 260});
  // The bounds are for the client panel in screen coordinates, not for the window's outer
  // rectangle, which is larger by the frame and header.
  EXPECT_EQ(window->ClientPanel()->GetScreenRect(), (TRect{200, 150, 420, 260}));
  bar->SetCaption("Другая");
  EXPECT_EQ(window->Header()->GetText(0)->Text(), "Другая");

  // A panel without a parent floats centred on the work area (1024 x 740) with its own size.
  auto* loose = new TDockingPanel(host.get());
  loose->SetBounds(0, 0, 100, 60);
  TDockWindow* loose_window = loose->MakeFloating();
  ASSERT_NE(loose_window, nullptr);
  // Centring a 100 x 60 panel gives (1024 - 100) / 2 = 462 and (740 - 60) / 2 = 340; the window's
  // corner then lies 4 left and 24 up from there.
  EXPECT_EQ(TPoint(loose_window->GetScreenRect().Left, loose_window->GetScreenRect().Top),
            TPoint(462 - 4, 340 - 24));
}

TEST_F(DockingTest, AHiddenPanelFloatsWhereItIsToldAndShowsThereAtItsSize) {
  // As a stored tool bar comes back: made hidden, floated, placed, then shown.
  auto* bar = new TDockToolbar(host.get());
  // Hidden before it floats, so that the window is created invisible and does not appear at a
  // default place before the stored bounds are applied.
  bar->SetVisible(false);
  for (int i = 0; i < 3; ++i)
    bar->AddActionButton(TQXAction::CreateCategorized(host.get(), "", "Действие", "", "res>ok", nullptr));
  TDockWindow* window = bar->MakeFloating();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->Visible());
  bar->SetFloatingBounds({200, 150, 320, 188});
  bar->SetVisible(true);
  Application->ProcessMessages();
  EXPECT_TRUE(window->Visible());
  // Showing the bar must not refit the window to its buttons: the 120 x 38 area set while hidden
  // is kept, and the bar fills it.
  EXPECT_EQ(window->ClientPanel()->GetScreenRect(), (TRect{200, 150, 320, 188}));
  EXPECT_EQ(bar->GetScreenRect(), (TRect{200, 150, 320, 188}));
}

TEST_F(DockingTest, AHostTakesTheSizeOfAPanelShownAfterItWasDockedAndGivesItBackWhenHidden) {
  // As the scenario tool bars dock: made hidden, docked, shown once their buttons are in.
  auto* bar = new TDockToolbar(host.get());
  bar->SetVisible(false);
  bar->DockTo(top);
  bar->AddActionButton(TQXAction::CreateCategorized(host.get(), "", "Действие", "", "res>ok", nullptr));
  Application->ProcessMessages();
  // Measured while the bar is already docked but hidden, so it shows that a hidden bar takes no
  // room in its host.
  const int32_t empty = top->Height();
  bar->SetVisible(true);
  Application->ProcessMessages();
  EXPECT_GE(top->Height(), empty + bar->Height()) << "the host grows to hold the bar";
  EXPECT_GT(bar->Height(), 0);
  bar->SetVisible(false);
  Application->ProcessMessages();
  EXPECT_EQ(top->Height(), empty);
}

TEST_F(DockingTest, TheCloseButtonOnlyHidesThePanel) {
  TDockToolbar* bar = MakeBar(top, 2);
  TDockWindow* window = bar->MakeFloating();
  ASSERT_NE(window, nullptr);
  Application->ProcessMessages();
  SendMouse(window->Header()->CloseButton(), maClick, {3, 3});
  Application->ProcessMessages();
  EXPECT_FALSE(bar->Visible());
  EXPECT_FALSE(window->Visible());
  EXPECT_FALSE(window->GetState(psReleased));
  EXPECT_EQ(bar->FloatWindow(), window);
  // Starts as true so that the false below must come from CanClose itself. Refusing to close keeps
  // the window alive for the bar, which still points to it and shows it again later.
  bool allow = true;
  window->CanClose(allow);
  EXPECT_FALSE(allow);
  // Shown again, the window comes back with it.
  bar->SetVisible(true);
  // The window follows the bar's visibility at once, with no messages processed in between; the
  // same holds for its enabled state below.
  EXPECT_TRUE(window->Visible());
  bar->SetEnabled(false);
  EXPECT_FALSE(window->GetEnabled());
}

TEST_F(DockingTest, AWindowMovedWithShiftNearAHostShowsOnePlaceholderAndDocksThere) {
  TDockToolbar* bar = MakeBar(top, 3);
  TDockWindow* window = FloatAt(bar, {300, 300});
  ASSERT_NE(window, nullptr);
  const TPoint grip{20, 4};
  GrabHeader(window, grip, kShift);
  EXPECT_EQ(DockMan()->DragWindow(), window);
  ASSERT_NE(DockMan()->DragTimer(), nullptr);
  // 30 pixels above the bottom host: within reach.
  const TRect bottom_rect = bottom->GetScreenRect();
  // A gap of 30 is a distance of 31 by the rule tested above, under the limit of 50.
  MoveWindowTo(window, grip, {300, bottom_rect.Top - window->Height() - 30}, kShift);
  EXPECT_EQ(PlaceholderCount(), 0);  // the tick decides
  clock->Advance(100);
  EXPECT_EQ(DockMan()->Target(), bottom);
  ASSERT_EQ(PlaceholderCount(), 1);
  TQXPanel* placeholder = bottom->Placeholder();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Color(), clBlue);
  EXPECT_TRUE(placeholder->Visible());
  EXPECT_EQ(placeholder->Parent(), bottom->SlotPanel());
  // The placeholder is a real item of the slot layout, not a drawing over it, so the host makes
  // room for it. Its minimum height is taken from the dragged bar, which shows the space the bar
  // will need.
  EXPECT_GE(bottom->SlotLayout()->IndexOf(placeholder), 0);
  EXPECT_EQ(placeholder->Constraints()->MinHeight(), bar->GetMinSize().cy);
  EXPECT_EQ(bottom->HoverWindow(), window);
  ASSERT_NE(bottom->PreviewTimer(), nullptr);
  // The preview's own tick shows the placeholder again.
  placeholder->SetVisible(false);
  clock->Advance(100);
  EXPECT_TRUE(placeholder->Visible());
  // Nearer the top host: the preview moves there, still one.
  MoveWindowTo(window, grip, {300, top->GetScreenRect().Bottom + 10}, kShift);
  clock->Advance(100);
  EXPECT_EQ(DockMan()->Target(), top);
  EXPECT_EQ(PlaceholderCount(), 1);
  // Moving to another target must clear both the placeholder and the preview timer of the host
  // left behind; a timer left there would keep bringing its placeholder back.
  EXPECT_EQ(bottom->Placeholder(), nullptr);
  EXPECT_EQ(bottom->PreviewTimer(), nullptr);

  std::vector<TDockHostPanel*> hosts_seen;
  // Set after the bar floated, so that event is not in the list. Recording the host inside the
  // handler shows that the event comes once and after the new host is in place.
  bar->OnDockChanged = [&](TObject*, intptr_t) { hosts_seen.push_back(bar->GetHost()); };
  const TRect now = window->GetScreenRect();
  MouseAt(maUp, {now.Left + grip.X, now.Top + grip.Y}, kShift);
  EXPECT_EQ(bar->GetHost(), top);
  EXPECT_EQ(bar->FloatWindow(), nullptr);
  EXPECT_EQ(hosts_seen, (std::vector<TDockHostPanel*>{top}));
  EXPECT_EQ(PlaceholderCount(), 0);
  EXPECT_EQ(DockMan()->Target(), nullptr);
  EXPECT_EQ(DockMan()->DragWindow(), nullptr);
  EXPECT_EQ(DockMan()->DragTimer(), nullptr);
  EXPECT_GE(top->SlotLayout()->IndexOf(bar), 0);
  // The window is released by the loop.
  EXPECT_TRUE(window->GetState(psReleased));
  Application->ProcessMessages();
  int windows_left = 0;
  for (int i = 0; i < desktop->ControlCount(); ++i)
    windows_left += dynamic_cast<TDockWindow*>(desktop->Controls(i)) != nullptr ? 1 : 0;
  EXPECT_EQ(windows_left, 0);
}

TEST_F(DockingTest, ReleasingShiftDuringTheMoveTakesThePlaceholderAwayAndTheWindowStays) {
  TDockToolbar* bar = MakeBar(top, 2);
  TDockWindow* window = FloatAt(bar, {300, 300});
  ASSERT_NE(window, nullptr);
  const TPoint grip{20, 4};
  GrabHeader(window, grip, kShift);
  MoveWindowTo(window, grip, {300, top->GetScreenRect().Bottom + 5}, kShift);
  clock->Advance(100);
  ASSERT_EQ(PlaceholderCount(), 1);
  // The empty shift state lets Shift go while the window is still within reach of the top host, so
  // only the missing Shift can explain the placeholder's removal on the next tick.
  MoveWindowTo(window, grip, {310, top->GetScreenRect().Bottom + 6}, {});
  clock->Advance(100);
  EXPECT_EQ(PlaceholderCount(), 0);
  EXPECT_EQ(DockMan()->Target(), nullptr);
  const TRect dropped = window->GetScreenRect();
  MouseAt(maUp, {dropped.Left + grip.X, dropped.Top + grip.Y}, {});
  Application->ProcessMessages();
  EXPECT_EQ(bar->FloatWindow(), window);
  EXPECT_EQ(window->GetScreenRect(), dropped);
  EXPECT_FALSE(window->GetState(psReleased));
}

TEST_F(DockingTest, AMainPanelFreedUnderAMovingWindowFreesWindowAndPanelOnce) {
  TDockToolbar* bar = MakeBar(top, 2);
  int freed = 0;
  // The bar can be reached for destruction in more than one way: as a child inside the window, and
  // through the form it was created on. The counter shows that its destruction ran once.
  bar->Properties()->OnDestroy = [&](TObject*) { ++freed; };
  TDockWindow* window = FloatAt(bar, {300, 300});
  ASSERT_NE(window, nullptr);
  GrabHeader(window, {20, 4}, kShift);
  MoveWindowTo(window, {20, 4}, {300, top->GetScreenRect().Bottom + 5}, kShift);
  clock->Advance(100);
  ASSERT_EQ(DockMan()->Target(), top);
  // Done in the middle of a drag, with a target, a placeholder and a running timer, so the dock
  // manager holds pointers to objects that are now going away and has to drop all of them.
  delete desktop;  // the hosts, the window and the panel in it go with it
  desktop = nullptr;
  Application->ProcessMessages();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(DockMan()->GetHostCount(), 0);
  EXPECT_EQ(DockMan()->DragWindow(), nullptr);
  EXPECT_EQ(DockMan()->Target(), nullptr);
  EXPECT_EQ(DockMan()->DragTimer(), nullptr);
  // One more tick after everything is gone: a timer that had survived would fire here on freed
  // objects.
  clock->Advance(100);
}

TEST_F(DockingTest, AWindowOverlappingTwoHostsDocksIntoTheOneRegisteredFirst) {
  // Starts in the bottom host, so that ending in the top one is a result of the choice and not a
  // return to where it came from.
  TDockToolbar* bar = MakeBar(bottom, 2);
  TDockWindow* window = bar->MakeFloating();
  ASSERT_NE(window, nullptr);
  Application->ProcessMessages();
  const TPoint grip{20, 4};
  GrabHeader(window, grip, kShift);
  // Over the top-left corner: on the top host (registered first) and the left host.
  const TRect left_rect = left->GetScreenRect();
  // The window's first 5 rows lie on the top host and the rest on the left one. Both overlaps
  // count as distance 0, so the order of registration decides.
  MoveWindowTo(window, grip, {left_rect.Left, left_rect.Top - 5}, kShift);
  ASSERT_TRUE(RectsIntersect(window->GetScreenRect(), top->GetScreenRect()));
  ASSERT_TRUE(RectsIntersect(window->GetScreenRect(), left_rect));
  clock->Advance(100);
  EXPECT_EQ(DockMan()->Target(), top);
  const TRect now = window->GetScreenRect();
  MouseAt(maUp, {now.Left + grip.X, now.Top + grip.Y}, kShift);
  EXPECT_EQ(bar->GetHost(), top);
}

TEST_F(DockingTest, AutoHideTwiceReturnsEachHostToItsPlace) {
  struct TCase {
    TDockHostPanel* host;
    TAlign aligned;
  };
  const TCase cases[] = {{top, alTop}, {bottom, alBottom}, {left, alLeft}, {right, alRight}};
  // All hosts get a bar before the first is toggled, so that each has an open size clearly larger
  // than its strip and the neighbours' sizes stay the same throughout the loop.
  for (const TCase& c : cases) MakeBar(c.host, 2);
  for (const TCase& c : cases) {
    TDockHostPanel* h = c.host;
    SCOPED_TRACE(h->DockName());
    TQXLayout* layout = h->Layout();
    const int32_t index = h->GetLayoutIndex();
    const TRect bounds = h->BoundsRect();
    h->AutoHideAction()->Execute();
    EXPECT_TRUE(h->AutoHide());
    EXPECT_EQ(h->AutoHideAction()->ImageName(), "checkbox#1");
    // An auto-hidden host leaves the layout and is aligned to its edge instead. The layout is
    // remembered in SavedLayout, and the index must come back too, or left, centre and right would
    // change their order in the row.
    EXPECT_EQ(h->Layout(), nullptr);
    EXPECT_EQ(h->SavedLayout(), layout);
    EXPECT_EQ(h->Align(), c.aligned);
    EXPECT_NE(h->AutoHideTimer(), nullptr);
    EXPECT_FALSE(h->SlotPanel()->Visible());  // the pointer is far away
    EXPECT_LT(c.aligned == alTop || c.aligned == alBottom ? h->Height() : h->Width(),
              c.aligned == alTop || c.aligned == alBottom ? RectHeight(bounds) : RectWidth(bounds));
    h->AutoHideAction()->Execute();
    EXPECT_FALSE(h->AutoHide());
    EXPECT_EQ(h->AutoHideAction()->ImageName(), "res>ctl_checkbox#0");
    EXPECT_EQ(h->AutoHideTimer(), nullptr);
    EXPECT_EQ(h->Align(), alNone);
    EXPECT_EQ(h->Layout(), layout);
    EXPECT_EQ(h->GetLayoutIndex(), index);
    EXPECT_EQ(h->SavedLayout(), nullptr);
    EXPECT_TRUE(h->SlotPanel()->Visible());
    Application->ProcessMessages();
    // The bounds are compared only after the message loop has run, since going back into the
    // layout does not have to move the host at once.
    EXPECT_EQ(h->BoundsRect(), bounds);
  }
}

TEST_F(DockingTest, TheHostsContextMenuTogglesAutoHide) {
  TMenuItem* offered = nullptr;
  // Runs when the menu is shown, looks for the popup among the host's own components and clicks
  // the middle of its single item. An ASSERT in here leaves just the lambda, so the test checks
  // offered again afterwards.
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    TPopupMenu* menu = nullptr;
    for (int i = 0; i < left->ComponentCount() && menu == nullptr; ++i)
      menu = dynamic_cast<TPopupMenu*>(left->Components(i));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->Items()->Count(), 1);
    offered = menu->Items()->Items(0);
    const TRect r = PopupMenuItemRect(window, offered);
    SendMouse(window, maClick, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  });
  MakeBar(left, 1);
  // Below the bar, on the slot panel itself.
  SendMouse(left->SlotPanel(), maClick, {5, left->SlotPanel()->Height() - 10}, {}, mbRight);
  Application->ProcessMessages();
  ASSERT_NE(offered, nullptr);
  EXPECT_EQ(offered->Action(), left->AutoHideAction());
  EXPECT_EQ(left->AutoHideAction()->Caption(), "Автоскрытие панели");
  EXPECT_TRUE(left->AutoHide());
}

TEST_F(DockingTest, AnAutoHiddenHostAtTheTopOpensUnderThePointerAndClosesThreePixelsAway) {
  MakeBar(top, 3);
  const int32_t open_height = top->Height();
  top->SetAutoHide(true);
  EXPECT_EQ(top->Top(), 0);
  EXPECT_EQ(top->Align(), alTop);
  EXPECT_FALSE(top->SlotPanel()->Visible());
  const int32_t strip = top->Height();
  EXPECT_LT(strip, open_height);
  // The closed strip is exactly the host's minimum size with its slot panel hidden.
  EXPECT_EQ(strip, top->GetMinSize().cy);

  SetCursorPos(top->ClientToScreen({200, 0}));
  clock->Advance(100);
  EXPECT_TRUE(top->SlotPanel()->Visible());
  EXPECT_EQ(top->Height(), open_height);
  // Taken while the host is open, since the reach is measured from its present rectangle. Were the
  // open height 40 and the strip 10, y = 42 would keep an open host open but would not open a
  // closed one, which needs y <= 12. The steps below therefore depend on their order.
  const int32_t below = top->GetScreenRect().Bottom;
  struct TStep {
    int32_t y;
    bool open;
  } steps[] = {{below + 2, true}, {below + 3, false}, {1, true}, {below + 30, false}};
  for (const TStep& s : steps) {
    SetCursorPos({200, s.y});
    clock->Advance(100);
    EXPECT_EQ(top->SlotPanel()->Visible(), s.open) << s.y;
    EXPECT_EQ(top->Height(), s.open ? open_height : strip) << s.y;
  }
}

TEST_F(DockingTest, ABarFloatsWithAFlowAndStacksItsButtonsInAVerticalHost) {
  TDockToolbar* bar = MakeBar(top, 3);
  EXPECT_EQ(bar->Orientation(), 0);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkRow);
  // Size mode 1 lies on the bar's long axis: horizontal in this host, vertical in a side host, and
  // on neither axis while it floats.
  EXPECT_EQ(bar->HorzSizeMode(), 1);
  EXPECT_EQ(bar->VertSizeMode(), 0);
  std::vector<TPoint> corners = ButtonCorners(bar);
  ASSERT_EQ(corners.size(), 3u);
  EXPECT_EQ(corners[0].Y, corners[2].Y);
  EXPECT_LT(corners[0].X, corners[1].X);

  ShiftPress(bar, {2, 8});
  const TPoint press = bar->ClientToScreen({2, 8});
  MouseAt(maMove, {press.X + 3, press.Y + 120}, kShift);
  TDockWindow* window = bar->FloatWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkFlow);
  EXPECT_EQ(bar->Orientation(), 0);
  EXPECT_EQ(bar->HorzSizeMode(), 0);
  EXPECT_EQ(bar->VertSizeMode(), 0);
  EXPECT_EQ(window->Height(), window->GetMinSize().cy);

  // Over the left host, released with Shift.
  const TRect left_rect = left->GetScreenRect();
  const TRect w = window->GetScreenRect();
  const TPoint held{press.X + 3, press.Y + 120};
  // The same shift of the pointer as in MoveWindowTo, but from the point where it really is: this
  // drag began on the bar and not on the header, so there is no header grip to count from.
  MouseAt(maMove, {held.X + left_rect.Left + 5 - w.Left, held.Y + left_rect.Top + 40 - w.Top}, kShift);
  clock->Advance(100);
  // The top host ends where the left one begins, so it is 41 away and also in reach, but the
  // window overlaps the left host at distance 0 and that wins.
  ASSERT_EQ(DockMan()->Target(), left);
  MouseAt(maUp, {held.X + left_rect.Left + 5 - w.Left, held.Y + left_rect.Top + 40 - w.Top}, kShift);
  Application->ProcessMessages();
  ASSERT_EQ(bar->GetHost(), left);
  EXPECT_EQ(bar->Orientation(), 1);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkColumn);
  EXPECT_EQ(bar->HorzSizeMode(), 0);
  EXPECT_EQ(bar->VertSizeMode(), 1);
  corners = ButtonCorners(bar);
  ASSERT_EQ(corners.size(), 3u);
  EXPECT_EQ(corners[0].X, corners[1].X);
  EXPECT_EQ(corners[1].X, corners[2].X);
  EXPECT_LT(corners[0].Y, corners[1].Y);
  EXPECT_LT(corners[1].Y, corners[2].Y);
}

TEST_F(DockingTest, AHostsRecordHoldsAutoHideOnly) {
  top->SetAutoHide(true);
  TObjMaker record = TObjMaker::CreateNew();
  top->SaveToRecord(record);
  TComponentSaver saver(record);
  ASSERT_NE(saver.ReadValue("AutoHide"), nullptr);
  EXPECT_EQ(CellType(saver.ReadValue("AutoHide")), ctBool);
  EXPECT_TRUE(CellToBool(saver.ReadValue("AutoHide")));
  for (const char* other : {"BoundsRect", "Color", "Frame", "Sides", "Cursor"})
    EXPECT_EQ(saver.ReadValue(other), nullptr) << other;

  bottom->LoadFromRecord(record);
  EXPECT_TRUE(bottom->AutoHide());
  TObjMaker without = TObjMaker::CreateNew();
  TComponentSaver(without).WriteValue("Color", IntCell(255));
  // The record has no AutoHide value, and loading it turns the setting off on a host where it was
  // on: a missing value means false, not "leave as it is". The stored colour is not applied.
  bottom->LoadFromRecord(without);
  EXPECT_FALSE(bottom->AutoHide());
  EXPECT_NE(bottom->Color(), static_cast<TColor>(255));
}

TEST_F(DockingTest, ButtonsTakeTheSideOfTheirSizeKind) {
  struct TCase {
    uint8_t kind;
    int32_t side;
  } cases[] = {{1, 20}, {2, 25}, {3, 35}, {0, 30}, {4, 30}, {255, 30}};
  // Kinds 1, 2 and 3 have sides of their own; any other value tried here, 0 and 255 included,
  // falls back to 30.
  for (const TCase& c : cases) EXPECT_EQ(TDockToolbar::ButtonSizeFor(c.kind), c.side) << int(c.kind);
  auto* bar = new TDockToolbar(host.get());
  // Set before the button is added, because the side is taken from it at that moment.
  bar->ButtonSize = 2;
  TQXAction* action = TQXAction::CreateCategorized(host.get(), "", "Сохранить", "", "res>ok", nullptr);
  TQXButton* button = bar->AddActionButton(action);
  EXPECT_EQ(button->Width(), 25);
  EXPECT_EQ(button->Height(), 25);
  EXPECT_EQ(button->Action(), action);
  // The button is bound to the action but does not show its caption, so that it stays a square of
  // the chosen side.
  EXPECT_EQ(button->Text()->Text(), "");
  EXPECT_TRUE(button->Flat());
  EXPECT_FALSE(button->GetOption(poFocusable));
  EXPECT_EQ(bar->OwnLayout()->IndexOf(button), 0);
  TQXSpacer* spacer = bar->AddSeparator();
  EXPECT_EQ(bar->OwnLayout()->IndexOf(spacer), 1);
  auto* other = new TQXPanel(host.get());
  bar->AddControl(other);
  EXPECT_EQ(other->Parent(), bar);
  EXPECT_EQ(bar->OwnLayout()->IndexOf(other), 2);
  EXPECT_EQ(bar->Constraints()->MinWidth(), 20);
}

TEST_F(DockingTest, APictureOfHostsABarAndAWindowOverAHost) {
  MakeBar(top, 4);
  TDockToolbar* second = MakeBar(top, 2);
  MakeBar(left, 3);
  MakeBar(right, 2);
  // As the session stands them: an auto-hidden host opens over its neighbours.
  top->BringToFront();
  left->BringToFront();
  left->SetAutoHide(true);
  // The point is taken from the host after it has shrunk to its strip, so the pointer lands on the
  // strip and the next tick opens it.
  SetCursorPos(left->ClientToScreen({2, 100}));
  clock->Advance(100);
  ASSERT_TRUE(left->SlotPanel()->Visible());
  TDockWindow* window = FloatAt(second, {420, 300});
  ASSERT_NE(window, nullptr);
  const TPoint grip{20, 4};
  GrabHeader(window, grip, kShift);
  MoveWindowTo(window, grip, {430, top->GetScreenRect().Bottom + 12}, kShift);
  clock->Advance(100);
  ASSERT_NE(top->Placeholder(), nullptr);
  // Lays out the placeholder and paints before the picture is taken.
  Application->ProcessMessages();
  ASSERT_TRUE(SaveWindowScreenshot(host.get(), TestOutputDir() + "/docking.png"));
  const TRect now = window->GetScreenRect();
  // Ends the drag, so that the test does not go into TearDown with a window still being moved.
  MouseAt(maUp, {now.Left + grip.X, now.Top + grip.Y}, {});
}

}  // namespace
}  // namespace qx
