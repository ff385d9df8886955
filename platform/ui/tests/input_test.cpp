// Mouse, keyboard, focus and capture as the controls see them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/tests/ui_fixture.h"

namespace qx::testing {
namespace {

// The form is shown before each test body runs, so probes made on it get a window and can take
// input at once. The clock is a member, so time already stands still during SetUp and stays so
// through TearDown. What reaches the log is chosen per probe: Logged picks the messages, and
// log_calls_ the control's own calls such as MouseDown.
class InputTest : public UITest {
protected:
  void SetUp() override {
    UITest::SetUp();
    form->Show();
  }
  // Double clicks depend on time: the clock stands still unless a test moves it.
  TUITestClock clock;
};

// Plain mouse moves are not in the set, so tests that use it can compare the log exactly without
// counting them.
const std::set<uint32_t> kMouse = {WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_CAPTURECHANGED};

// Messages and the control's own calls go into one log, so their interleaving is part of what is
// checked.
TEST_F(InputTest, ClickGivesTheClassLibrarysMessageOrder) {
  TProbe* p = MakeProbe("p", {10, 10, 110, 60});
  p->Logged = kMouse;
  SendMouse(p, maClick, {5, 6});
  // The capture ends while the button-up is being handled, before Click, so a click handler
  // already runs without the capture. Click comes ahead of MouseUp. Code that relies on either
  // order breaks if these entries swap.
  EXPECT_EQ(log, (TLog{"p WM_SETCURSOR", "p WM_LBUTTONDOWN 5,6", "p MouseDown 5,6", "p WM_LBUTTONUP 5,6",
                       "p WM_CAPTURECHANGED", "p Click", "p MouseUp 5,6"}));
  EXPECT_EQ(GetCapture(), 0u);
}

// The press alone takes the capture; the test never calls SetCapture itself.
TEST_F(InputTest, PressCapturesTheMouseSoTheReleaseOutsideGoesToIt) {
  TProbe* p = MakeProbe("p", {10, 10, 110, 60});
  TProbe* other = MakeProbe("other", {200, 10, 300, 60});
  p->Logged = other->Logged = kMouse;
  SendMouse(p, maDown, {5, 6});
  EXPECT_EQ(GetCapture(), p->Handle());
  // Released over the other control: the captured one gets it in its own coordinates, no click.
  SendMouse(other, maUp, {1, 2});
  EXPECT_EQ(Only({"other"}), TLog{});
  // The point (1, 2) in other is (201, 12) on the form, since other starts at (200, 10). Less p's
  // origin (10, 10) this is (191, 2), beyond p's width of 100. "p Click" is in the filter so that
  // an unwanted click would show up and fail the comparison.
  EXPECT_EQ(Only({"p WM_LBUTTONUP", "p Click", "p MouseUp"}), (TLog{"p WM_LBUTTONUP 191,2", "p MouseUp 191,2"}));
}

// A drop-down: a popup window placed in screen coordinates that keeps its parent.
class TPopupProbe : public TProbe {
public:
  using TProbe::TProbe;

protected:
  // The inherited call goes first because it fills in the style that is changed here. WS_CHILD has
  // to be cleared as well as WS_POPUP set: the two exclude each other, and a child window would be
  // placed relative to its parent.
  void CreateParams(TCreateParams& params) override {
    TProbe::CreateParams(params);
    params.Style = (params.Style & ~WS_CHILD) | WS_POPUP;
    params.ExStyle |= WS_EX_TOPMOST;
  }
};

// Here the capture is taken by SetCapture rather than by a press, and the mouse is aimed at
// another control altogether.
TEST_F(InputTest, PopupWithExplicitCaptureGetsTheMouseAnywhere) {
  TProbe* other = MakeProbe("other", {10, 10, 110, 60});
  auto* popup = new TPopupProbe(form.get(), &log, "popup");
  popup->SetBounds(600, 500, 80, 40);  // screen coordinates
  popup->SetParent(form.get());
  // SetParent on a shown form is enough to make the window. The test stops here if it did not, as
  // everything below needs the handle.
  ASSERT_TRUE(popup->HandleAllocated());
  EXPECT_EQ(popup->ClientOrigin(), (TPoint{600, 500}));
  popup->Logged = other->Logged = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED};
  // With the calls off the log holds just the three messages chosen above, so one press gives one
  // entry.
  popup->log_calls_ = false;
  SetCapture(popup->Handle());
  // other's (5, 6) is screen (115, 116): popup's (-485, -384).
  SendMouse(other, maDown, {5, 6});
  // The form's client area starts at screen (100, 100), so x is 100 + 10 + 5 - 600 = -485 and y is
  // 100 + 10 + 6 - 500 = -384. Coordinates left of or above the capturing window are negative and
  // must not be clipped to it.
  EXPECT_EQ(log, (TLog{"popup WM_LBUTTONDOWN -485,-384"}));
  ReleaseCapture();
  // No messages are pumped between the release and this check, so the notice has to arrive during
  // ReleaseCapture itself.
  EXPECT_EQ(log.back(), "popup WM_CAPTURECHANGED");
  // Gives the press its release, so that the button is not left down when the test ends.
  SendMouse(other, maUp, {5, 6});
}

// However a window with the capture leaves the screen (hidden itself, hidden with the window it
// lies in, destroyed), the capture is over: the window hears it, and the mouse goes where it points.
TEST_F(InputTest, AWindowThatLeavesTheScreenGivesTheCaptureBack) {
  // The name is more than a label: the loop below compares it to pick the capturing window and to
  // decide on the clean-up. Changing a text here means changing those comparisons too.
  const struct Case {
    const char* name;
    std::function<void(TProbe* popup, TProbe* holder)> away;
    bool heard;  // the window with the capture hears WM_CAPTURECHANGED
  } cases[] = {
      {"hidden", [](TProbe* popup, TProbe*) { popup->Hide(); }, true},
      {"the window it lies in hidden", [](TProbe* popup, TProbe*) { popup->Hide(); }, true},
      {"destroyed", [](TProbe* popup, TProbe*) { delete popup; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    TProbe* other = MakeProbe("other", {10, 10, 110, 60});
    auto* popup = new TPopupProbe(form.get(), &log, "popup");
    popup->SetBounds(600, 500, 80, 40);
    popup->SetParent(form.get());
    // A child of the popup: hiding the popup takes it off the screen although nobody hides the
    // child itself.
    TProbe* holder = MakeProbe("holder", {0, 0, 60, 30}, popup);
    // In the second case the child has the capture and its parent is hidden; in the other two the
    // popup is both the captured window and the one that goes.
    TProbe* captured = std::string(c.name) == "the window it lies in hidden" ? holder : popup;
    captured->Logged = {WM_CAPTURECHANGED};
    other->Logged = {WM_LBUTTONDOWN};
    other->log_calls_ = false;
    SetCapture(captured->Handle());
    // After the "destroyed" case popup and captured point to a freed window. Nothing below may use
    // them then: the expected text is skipped because heard is false, and the delete at the end is
    // skipped by name.
    c.away(popup, holder);
    SendMouse(other, maDown, {5, 6});
    SendMouse(other, maUp, {5, 6});
    EXPECT_EQ(GetCapture(), 0u);
    TLog expected;
    // The notice is expected ahead of the press, so the capture has to be given up when the window
    // goes and not at the next mouse event.
    if (c.heard) expected.push_back(std::string(captured == holder ? "holder" : "popup") + " WM_CAPTURECHANGED");
    expected.push_back("other WM_LBUTTONDOWN 5,6");
    EXPECT_EQ(log, expected);
    delete other;
    // The destroyed popup is already gone, and a second delete would free it twice.
    if (std::string(c.name) != "destroyed") delete popup;
  }
}

// An owned top-level window (a popup, or a form of its own) stays above its owner: the window
// system has the owner's window as its transient parent; the main form is owned by nothing.
TEST_F(InputTest, OwnedTopLevelWindowsStayAboveTheirOwner) {
  // Kept so that the last line can put it back: the form made here is destroyed at the end of the
  // test and must not stay the application's main form.
  TCustomForm* main_before = Application->MainForm();
  auto main = std::make_unique<TForm>(nullptr);
  main->SetBounds(0, 0, 300, 200);
  // Set before the other windows are made, because windows with no parent are expected to take the
  // main form as their owner.
  Application->SetMainForm(main.get());
  main->Show();
  TProbe* child = MakeProbe("child", {10, 10, 110, 60});
  auto* owned = new TPopupProbe(form.get(), &log, "owned");
  owned->SetBounds(600, 500, 80, 40);
  // The parent is a control inside the form, yet the owner expected below is the form: a transient
  // parent has to be a top-level window.
  owned->SetParent(child);
  auto* parentless = new TPopupProbe(form.get(), &log, "parentless");
  parentless->SetBounds(600, 300, 80, 40);
  // There is no SetParent to bring the window into being here, so it is asked for explicitly.
  parentless->HandleNeeded();
  auto second = std::make_unique<TForm>(nullptr);
  second->SetBounds(50, 50, 200, 100);
  second->Show();
  EXPECT_EQ(WindowOwner(owned), form.get());
  // The form passed to the constructor owns the component, but that does not count for the window:
  // without a parent it stands above the main form.
  EXPECT_EQ(WindowOwner(parentless), main.get());
  EXPECT_EQ(WindowOwner(second.get()), main.get());
  EXPECT_EQ(WindowOwner(main.get()), nullptr);
  // The owned windows go while their owner still exists and is still the main form.
  delete owned;
  delete parentless;
  second.reset();
  Application->SetMainForm(main_before);
}

TEST_F(InputTest, AFormShowsTheIconItWasGiven) {
  EXPECT_EQ(WindowIconSize(form.get()), (TSize{0, 0}));
  TBitmap icon(32, 32);
  form->SetIcon(&icon);
  EXPECT_EQ(WindowIconSize(form.get()), (TSize{32, 32}));
  // Kept for a window made later too.
  auto later = std::make_unique<TForm>(nullptr);
  TBitmap small(16, 16);
  // Set before Show, so the icon has to be remembered by the form and applied once the window is
  // made.
  later->SetIcon(&small);
  later->SetBounds(0, 0, 100, 100);
  later->Show();
  EXPECT_EQ(WindowIconSize(later.get()), (TSize{16, 16}));
  // A null bitmap takes the icon off again, back to the size (0, 0) of a form that never had one.
  form->SetIcon(nullptr);
  EXPECT_EQ(WindowIconSize(form.get()), (TSize{0, 0}));
}

// A hint shows on hover as the class library shows it: after the pause, below the pointer, the
// short part of the text, the parent's when the control has none, only where hints are shown.
TEST_F(InputTest, HintsShowWhereThePointerRests) {
  // Each setup works on a fresh parent and child, so it states just what differs from the
  // defaults. The cases together give the rule: a control follows its parent's setting until it is
  // given its own, and the application's switch overrides both.
  const struct Case {
    const char* name;
    std::function<void(TProbe* parent, TProbe* child)> setup;
    const char* shown;  // "" for none
  } cases[] = {
      {"own hint, nothing switched", [](TProbe*, TProbe* child) { child->SetHint("Закрыть"); }, "Закрыть"},
      {"short and long part", [](TProbe*, TProbe* child) { child->SetHint("Закрыть|Закрыть окно и выйти"); }, "Закрыть"},
      {"the parent's hint", [](TProbe* parent, TProbe*) { parent->SetHint("Панель"); }, "Панель"},
      {"hints off on the control",
       [](TProbe*, TProbe* child) {
         child->SetHint("Закрыть");
         child->SetShowHint(false);
       },
       ""},
      {"hints off on the parent",
       [](TProbe* parent, TProbe* child) {
         child->SetHint("Закрыть");
         parent->SetShowHint(false);
       },
       ""},
      {"on again below a parent with hints off",
       [](TProbe* parent, TProbe* child) {
         child->SetHint("Закрыть");
         parent->SetShowHint(false);
         child->SetShowHint(true);
       },
       "Закрыть"},
      {"hints off in the application",
       [](TProbe*, TProbe* child) {
         child->SetHint("Закрыть");
         Application->SetShowHint(false);
       },
       ""},
      {"no hint anywhere", [](TProbe*, TProbe*) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProbe* parent = MakeProbe("parent", {10, 10, 210, 110});
    TProbe* child = MakeProbe("child", {50, 20, 100, 70}, parent);
    c.setup(parent, child);
    SendMouse(child, maMove, {10, 10});
    // The two steps bracket the moment the hint is due. With a pause of 500, for example, the
    // checks fall at 490 and 510, so a hint that comes early fails as surely as one that never
    // comes.
    clock.Advance(Application->HintPause - 10);
    EXPECT_EQ(Application->HoverHint(), "");
    clock.Advance(20);
    EXPECT_EQ(Application->HoverHint(), c.shown);
    // The hint on screen is not asked for when none is expected: one from the case before may
    // still be fading out.
    if (*c.shown != '\0') {
      EXPECT_EQ(ShownHintText(), c.shown);
    }
    // (300, 250) lies outside the parent, which ends at (210, 110), so the hover ends before the
    // controls are deleted and the next case starts with the pointer elsewhere.
    SendMouse(form.get(), maMove, {300, 250});
    EXPECT_EQ(Application->HoverHint(), "");
    // One case switches hints off for the whole application; without this the cases and tests
    // after it would show none.
    Application->SetShowHint(true);
    delete parent;
  }
}

// The window system fades a hint out a moment after it is told to go: what goes is seen in
// HoverHint, what shows in ShownHintText.
TEST_F(InputTest, AHintGoesWithTheTimeAPressOrThePointerAndComesBackOnlyAfterLeaving) {
  TProbe* a = MakeProbe("a", {10, 10, 110, 60});
  TProbe* b = MakeProbe("b", {200, 10, 300, 60});
  a->SetHint("Первая");
  b->SetHint("Вторая");
  SendMouse(a, maMove, {5, 5});
  Application->ProcessMessages();  // what the move brought in is handled before the hint shows
  clock.Advance(Application->HintPause);
  EXPECT_EQ(ShownHintText(), "Первая");
  // The pointer has not moved: the time alone takes the hint away.
  clock.Advance(Application->HintHidePause);
  EXPECT_EQ(Application->HoverHint(), "");
  // To the other control: its hint after the pause; back to the first at once after the short one.
  SendMouse(b, maMove, {5, 5});
  // The full pause is needed again because a's hint had already gone by the time the pointer came
  // to b.
  clock.Advance(Application->HintPause);
  EXPECT_EQ(ShownHintText(), "Вторая");
  SendMouse(a, maMove, {5, 5});
  EXPECT_EQ(Application->HoverHint(), "");
  // b's hint was still showing when the pointer left it, and that is what shortens the wait. The
  // old hint goes at the move itself, before the new one is due.
  clock.Advance(Application->HintShortPause);
  EXPECT_EQ(ShownHintText(), "Первая");
  // A press takes it away, and resting on the control brings none back...
  SendMouse(a, maDown, {5, 5});
  SendMouse(a, maUp, {5, 5});
  EXPECT_EQ(Application->HoverHint(), "");
  SendMouse(a, maMove, {6, 6});
  // Twice the pause, so that a hint that is merely late is caught too.
  clock.Advance(Application->HintPause * 2);
  EXPECT_EQ(Application->HoverHint(), "");
  // ...until the pointer has been elsewhere; a key takes it away too.
  SendMouse(b, maMove, {5, 5});
  // b was passed without time to show its hint, so a needs the full pause again and not the short
  // one.
  SendMouse(a, maMove, {5, 5});
  clock.Advance(Application->HintPause);
  EXPECT_EQ(Application->HoverHint(), "Первая");
  // A modifier that types nothing is enough.
  SendKey(VK_SHIFT);
  EXPECT_EQ(Application->HoverHint(), "");
}

TEST_F(InputTest, DoubleClickGivesDownUpDoubleUp) {
  TProbe* p = MakeProbe("p", {10, 10, 110, 60});
  p->Logged = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
  SendMouse(p, maDoubleClick, {5, 6});
  // The second press comes as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN. DblClick runs before
  // the MouseDown marked double, and the second release gives MouseUp without another Click.
  EXPECT_EQ(log, (TLog{"p WM_LBUTTONDOWN 5,6", "p MouseDown 5,6", "p WM_LBUTTONUP 5,6", "p Click", "p MouseUp 5,6",
                       "p WM_LBUTTONDBLCLK 5,6", "p DblClick", "p MouseDown 5,6 double", "p WM_LBUTTONUP 5,6",
                       "p MouseUp 5,6"}));
}

// The first case meets all three conditions and each later one breaks a single condition, so a
// failure names the condition that is not honoured. The last one moves the second click 7 pixels
// to the right.
TEST_F(InputTest, DoubleClickNeedsTheClassStyleTheTimeAndTheDistance) {
  struct TCase {
    const char* what;
    bool dbl_style;
    uint32_t pause_ms;
    TPoint second;
    bool expect_double;
  } cases[] = {
      {"quick, same place", true, 100, {5, 6}, true},
      {"without double clicks in the class", false, 100, {5, 6}, false},
      {"slower than the double-click time", true, 600, {5, 6}, false},
      {"too far away", true, 100, {12, 6}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // The class style is taken when the window is made.
    auto* p = new TProbe(form.get(), &log, "p");
    // The style must go before SetParent makes the window, which is why the probe is built by hand
    // here instead of with MakeProbe.
    if (!c.dbl_style) p->ControlStyle().Exclude(csDoubleClicks);
    p->SetBounds(10, 10, 100, 50);
    p->SetParent(form.get());
    p->Logged = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
    p->log_calls_ = false;
    SendMouse(p, maClick, {5, 6});
    clock.Advance(c.pause_ms);
    SendMouse(p, maClick, c.second);
    // Each click gives one press message of either kind, and the second entry tells which. The
    // assertion also guards log[1] below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].find("DBLCLK") != std::string::npos, c.expect_double) << log[1];
    delete p;
  }
}

// Entering a child counts as leaving its parent: outer hears CM_MOUSELEAVE although the pointer is
// still within its bounds, and a new CM_MOUSEENTER when the pointer comes back off inner.
TEST_F(InputTest, MouseEnterAndLeaveFollowTheDeepestControl) {
  TProbe* outer = MakeProbe("outer", {10, 10, 210, 110});
  TProbe* inner = MakeProbe("inner", {50, 20, 100, 70}, outer);
  outer->Logged = inner->Logged = {CM_MOUSEENTER, CM_MOUSELEAVE};
  SendMouse(outer, maMove, {5, 5});
  SendMouse(outer, maMove, {60, 30});  // over inner
  // The same point as the move before, as (60, 30) less inner's origin (50, 20) is (10, 10). Sent
  // to a different control, it must not bring a second enter.
  SendMouse(inner, maMove, {10, 10});
  SendMouse(outer, maMove, {150, 5});
  EXPECT_EQ(log, (TLog{"outer CM_MOUSEENTER", "outer CM_MOUSELEAVE", "inner CM_MOUSEENTER", "inner CM_MOUSELEAVE",
                       "outer CM_MOUSEENTER"}));
}

TEST_F(InputTest, CursorOfTheControlIsSetOnTheWayToTheMove) {
  TProbe* p = MakeProbe("p", {10, 10, 110, 60});
  TProbe* plain = MakeProbe("plain", {200, 10, 300, 60});
  p->SetCursor(crHandPoint);
  SendMouse(p, maMove, {5, 5});
  // SetCursor answers the cursor it replaces, which is how the test reads what the move has set.
  EXPECT_EQ(SetCursor(LoadCursor(IDC_ARROW)), IDC_HAND);
  SendMouse(plain, maMove, {5, 5});
  EXPECT_EQ(SetCursor(LoadCursor(IDC_CROSS)), IDC_ARROW);
  // The screen's cursor wins over every control's.
  Screen().SetCursor(crHourGlass);
  SendMouse(p, maMove, {6, 6});
  // Put back before the check so that later tests do not inherit it. The cursor already shown is
  // expected to stay IDC_WAIT.
  Screen().SetCursor(crDefault);
  EXPECT_EQ(SetCursor(LoadCursor(IDC_ARROW)), IDC_WAIT);
}

TEST_F(InputTest, WheelNotTakenByAChildGoesToItsParent) {
  TProbe* outer = MakeProbe("outer", {10, 10, 210, 110});
  TProbe* inner = MakeProbe("inner", {50, 20, 100, 70}, outer);
  int outer_delta = 0;
  // Returning true marks the message as handled by the hook; with false the probe goes on with it
  // as usual.
  outer->Hook = [&](TMessage& m) {
    if (m.Msg != WM_MOUSEWHEEL) return false;
    // The distance is the signed high word. -240 travels as 0xFF10, which reads as 65296 without
    // the cast to 16 bits.
    outer_delta = static_cast<int16_t>(m.WParam >> 16);
    m.Result = 1;
    return true;
  };
  SendMouse(inner, maWheel, {5, 5}, {}, mbLeft, -240);
  EXPECT_EQ(outer_delta, -240);
}

// --- keyboard ---

class KeyboardTest : public InputTest {
protected:
  // The form has to be shown before a control on it can take the focus, so the inherited SetUp
  // runs first. A failed assertion here keeps the test body from running, and clearing the log
  // last drops the entries of the focus change.
  void SetUp() override {
    InputTest::SetUp();
    a = MakeProbe("a", {10, 10, 60, 30});
    b = MakeProbe("b", {10, 40, 60, 60});
    a->SetTabStop(true);
    b->SetTabStop(true);
    a->SetFocus();
    ASSERT_EQ(GetFocus(), a->Handle());
    log.clear();
  }
  // Tab goes from a to b because a is made first. The tests start with a focused.
  TProbe* a = nullptr;
  TProbe* b = nullptr;
};

TEST_F(KeyboardTest, TabTakesTheDialogKeyPathAndMovesTheFocus) {
  a->Logged = b->Logged = {CN_KEYDOWN,    CM_CHILDKEY,  CM_WANTSPECIALKEY, WM_GETDLGCODE, WM_KEYDOWN,
                           WM_CHAR,       WM_KILLFOCUS, WM_SETFOCUS,       CM_EXIT,       CM_ENTER};
  SendKey(VK_TAB, {}, "\t");
  Application->ProcessMessages();
  // The key is offered as CN_KEYDOWN, to the parents by CM_CHILDKEY, and then to the control's own
  // wishes. As nobody wants it, it moves the focus and neither WM_KEYDOWN nor WM_CHAR appears.
  // CM_EXIT and CM_ENTER follow once the window focus has moved.
  EXPECT_EQ(log, (TLog{"a CN_KEYDOWN 9", "a CM_CHILDKEY", "a CM_WANTSPECIALKEY", "a WM_GETDLGCODE", "a WM_KILLFOCUS",
                       "b WM_SETFOCUS", "a CM_EXIT", "b CM_ENTER"}));
  EXPECT_EQ(GetFocus(), b->Handle());
  EXPECT_EQ(form->ActiveControl(), b);
  // Shift+Tab goes back.
  SendKey(VK_TAB, {ssShift}, "");
  EXPECT_EQ(GetFocus(), a->Handle());
}

// A control can claim a key in two ways, by its answer to WM_GETDLGCODE or to CM_WANTSPECIALKEY,
// and one of them is enough. Unclaimed Tab and arrows are used up by the focus move, while Escape
// falls through to WM_KEYDOWN when no one acts on it.
TEST_F(KeyboardTest, SpecialKeysGoToTheControlWhenItWantsThem) {
  struct TCase {
    const char* what;
    uint16_t vk;
    intptr_t dlg_code;
    intptr_t want_special;
    bool expect_key_down;
  } cases[] = {
      {"tab, not wanted", VK_TAB, 0, 0, false},
      {"tab wanted by the dialog code", VK_TAB, DLGC_WANTTAB, 0, true},
      {"arrow wanted as a special key", VK_RIGHT, 0, 1, true},
      {"arrow wanted by the dialog code", VK_DOWN, DLGC_WANTARROWS, 0, true},
      {"arrow not wanted moves the focus", VK_DOWN, 0, 0, false},
      {"escape, nobody takes the dialog key", VK_ESCAPE, 0, 0, true},
      {"a letter never goes the dialog way", 'Q', 0, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Tab or an arrow that was not wanted has moved the focus away in the case before. The log is
    // cleared afterwards so that it starts with the key.
    a->SetFocus();
    log.clear();
    a->Logged = {WM_KEYDOWN, CM_DIALOGKEY};
    a->log_calls_ = false;
    a->Hook = [&](TMessage& m) {
      if (m.Msg == WM_GETDLGCODE) {
        m.Result = c.dlg_code;
        return true;
      }
      if (m.Msg == CM_WANTSPECIALKEY) {
        m.Result = c.want_special;
        return true;
      }
      return false;
    };
    SendKey(c.vk);
    // The entry carries the key code in decimal, "a WM_KEYDOWN 9" for Tab. It is searched for
    // because CM_DIALOGKEY may be logged beside it.
    bool got = std::find(log.begin(), log.end(), "a WM_KEYDOWN " + std::to_string(c.vk)) != log.end();
    EXPECT_EQ(got, c.expect_key_down);
  }
}

TEST_F(KeyboardTest, KeyTakenByAParentGivesNeitherKeyDownNorChar) {
  TProbe* panel = MakeProbe("panel", {100, 100, 300, 200});
  TProbe* child = MakeProbe("child", {10, 10, 50, 30}, panel);
  child->SetFocus();
  log.clear();
  child->Logged = {WM_KEYDOWN, WM_CHAR};
  panel->Hook = [](TMessage& m) {
    // A nonzero result tells the child that its parent has used the key.
    if (m.Msg == CM_CHILDKEY && m.WParam == 'X') {
      m.Result = 1;
      return true;
    }
    return false;
  };
  SendKey('X', {}, "x");
  SendKey('Y', {}, "y");
  Application->ProcessMessages();
  // 89 is 'Y' and 121 is 'y'. X leaves no trace, which also shows that its character was not
  // queued: ProcessMessages would have delivered it.
  EXPECT_EQ(log, (TLog{"child WM_KEYDOWN 89", "child KeyDown 89", "child WM_CHAR 121", "child KeyPress 121"}));
}

TEST_F(KeyboardTest, CharIsQueuedAheadOfWhatTheKeyDownHandlerPosts) {
  a->Logged = {WM_KEYDOWN, WM_CHAR, WM_USER + 1};
  a->log_calls_ = false;
  a->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { PostMessage(a->Handle(), WM_USER + 1, 0, 0); };
  // The character is handed out with the key; what the key-down posted waits for the queue.
  SendKey('A', {}, "a");
  EXPECT_EQ(log, (TLog{"a WM_KEYDOWN 65", "a WM_CHAR 97"}));
  Application->ProcessMessages();
  EXPECT_EQ(log, (TLog{"a WM_KEYDOWN 65", "a WM_CHAR 97", "a WM_USER+1"}));
}

// The window system hands out a key's characters before later input: the character of a key typed
// just before a click reaches the control that had the focus, after what was posted before it,
// before the click moves the focus away.
TEST_F(KeyboardTest, ACharacterGoesBeforeTheInputThatFollowsItsKey) {
  a->Logged = {WM_CHAR, WM_USER + 1, WM_KILLFOCUS};
  b->Logged = {WM_LBUTTONDOWN, WM_SETFOCUS};
  a->log_calls_ = b->log_calls_ = false;
  b->Hook = [&](TMessage& m) {
    if (m.Msg == WM_LBUTTONDOWN) b->SetFocus();
    return false;
  };
  PostMessage(a->Handle(), WM_USER + 1, 0, 0);
  SendKey('S', {}, "s");
  SendMouse(b, maDown, {5, 5});
  EXPECT_EQ(log, (TLog{"a WM_USER+1", "a WM_CHAR 115", "b WM_LBUTTONDOWN 5,5", "a WM_KILLFOCUS", "b WM_SETFOCUS"}));
  EXPECT_EQ(GetFocus(), b->Handle());
}

// The letter typed is Cyrillic but the key code must be that of the Latin key in the same place:
// U'с' gives 67, which is 'C', so Ctrl+C still works. With a scan code of 0 the answer has to come
// from the character alone.
TEST_F(KeyboardTest, ShortcutsKeepTheirKeysUnderACyrillicLayout) {
  struct TCase {
    char32_t ch;
    uint32_t scan_code;
    const char* expect;
  } cases[] = {
      {U'с', 54, "a KeyDown 67+ctrl"},  // С on the C key
      {U'м', 55, "a KeyDown 86+ctrl"},  // М on the V key
      {U'ч', 0, "a KeyDown 88+ctrl"},   // Ч with no scan code: the layout table
      {U'я', 0, "a KeyDown 90+ctrl"},   // Я is Z
      {U'х', 34, "a KeyDown 219+ctrl"}, // Х on the [ key
  };
  for (const TCase& c : cases) {
    log.clear();
    SendLayoutKey(c.ch, c.scan_code, {ssCtrl});
    EXPECT_EQ(Only({"a KeyDown"}), TLog{c.expect});
  }
}

TEST_F(KeyboardTest, KeysWhoseTranslationGivesNoCharacterQueueNone) {
  struct TCase {
    const char* what;
    uint16_t vk;
    const char* text;
    TLog expect;
  } cases[] = {
      {"Delete, whose text is DEL", VK_DELETE, "\x7f", {"a WM_KEYDOWN 46"}},
      {"Backspace keeps its character", VK_BACK, "\b", {"a WM_KEYDOWN 8", "a WM_CHAR 8"}},
      {"Escape keeps its character", VK_ESCAPE, "\x1b", {"a WM_KEYDOWN 27", "a WM_CHAR 27"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    a->SetFocus();
    log.clear();
    a->Logged = {WM_KEYDOWN, WM_CHAR};
    a->log_calls_ = false;
    SendKey(c.vk, {}, c.text);
    // Needed for the Delete case above all: characters are queued, so without running the queue a
    // missing WM_CHAR would prove nothing.
    Application->ProcessMessages();
    EXPECT_EQ(log, c.expect);
  }
}

TEST_F(KeyboardTest, AltKeysArriveAsKeyDownWithAltAndNoChar) {
  // The key-down entry comes from the probe's own calls, so a stray WM_CHAR would be the second
  // entry in the log.
  a->Logged = {WM_CHAR};
  SendKey('F', {ssAlt}, "f");
  Application->ProcessMessages();
  EXPECT_EQ(log, (TLog{"a KeyDown 70+alt"}));
  // A negative state means the key is down. The modifiers stay as the last key sent had them,
  // until SendKey('G') without Alt clears it.
  EXPECT_LT(GetKeyState(VK_MENU), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  SendKey('G');
  EXPECT_EQ(GetKeyState(VK_MENU), 0);
}

TEST_F(KeyboardTest, KeyPreviewLetsTheFormSeeKeysFirst) {
  form->SetKeyPreview(true);
  std::vector<uint16_t> form_keys;
  // The key is passed by reference: setting it to 0 uses it up, and the focused control gets no
  // KeyDown for it.
  form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    form_keys.push_back(key);
    if (key == 'Z') key = 0;
  };
  SendKey('Z');
  SendKey('W');
  EXPECT_EQ(form_keys, (std::vector<uint16_t>{'Z', 'W'}));
  // 87 is 'W'; Z was stopped at the form, though the form itself has seen both.
  EXPECT_EQ(Only({"a KeyDown"}), TLog{"a KeyDown 87"});
}

// --- focus ---

TEST_F(InputTest, FocusMovesRunExitAndEnterChainsWithoutTheCommonAncestor) {
  // form > panel > (e1, inner > e2); form > other > e3
  TProbe* panel = MakeProbe("panel", {0, 0, 200, 200});
  TProbe* e1 = MakeProbe("e1", {0, 0, 20, 20}, panel);
  TProbe* inner = MakeProbe("inner", {50, 50, 150, 150}, panel);
  TProbe* e2 = MakeProbe("e2", {0, 0, 20, 20}, inner);
  TProbe* other = MakeProbe("other", {200, 0, 400, 200});
  TProbe* e3 = MakeProbe("e3", {0, 0, 20, 20}, other);
  for (TProbe* p : {panel, e1, inner, e2, other, e3}) p->Logged = {WM_KILLFOCUS, WM_SETFOCUS, CM_EXIT, CM_ENTER};
  e1->SetFocus();
  log.clear();
  e2->SetFocus();
  // panel holds both e1 and e2, so it is neither left nor entered and logs nothing.
  EXPECT_EQ(log, (TLog{"e1 WM_KILLFOCUS", "e2 WM_SETFOCUS", "e1 CM_EXIT", "inner CM_ENTER", "e2 CM_ENTER"}));
  log.clear();
  e3->SetFocus();
  // Exits run from the innermost control outwards and enters from the outermost inwards. Both
  // chains stop below the form, the first ancestor the two controls share.
  EXPECT_EQ(log, (TLog{"e2 WM_KILLFOCUS", "e3 WM_SETFOCUS", "e2 CM_EXIT", "inner CM_EXIT", "panel CM_EXIT",
                       "other CM_ENTER", "e3 CM_ENTER"}));
  EXPECT_TRUE(e3->Focused());
  EXPECT_FALSE(e2->Focused());
}

TEST_F(InputTest, HiddenOrDisabledControlsCannotTakeTheFocus) {
  TProbe* p = MakeProbe("p", {0, 0, 20, 20});
  p->SetEnabled(false);
  EXPECT_FALSE(p->CanFocus());
  // CanFocus is the way to ask first: SetFocus on a control that cannot take the focus throws
  // instead of doing nothing.
  EXPECT_THROW(p->SetFocus(), EInvalidOperation);
  p->SetEnabled(true);
  p->SetFocus();
  EXPECT_TRUE(p->Focused());
  // Hiding the focused control takes the focus away from it.
  p->Hide();
  EXPECT_EQ(form->ActiveControl(), nullptr);
}

}  // namespace
}  // namespace qx::testing
