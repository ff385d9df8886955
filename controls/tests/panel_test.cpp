/*
 * Checks TQXCustomPanel from construction to release: enabled state, mouse input, saved fields,
 * paint locks, cursors and window styles. A shared fixture gives each test a new form; panels on
 * it receive input through SendMouse or Perform, and the outcome is read from counters, state and
 * skin bits, or a saved record. Tests that need no window build their panel on the stack with a
 * null owner. Repaints and delayed deletion happen while messages are pumped, so the order of
 * Show, ProcessMessages and Update matters wherever they are counted.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/core/panel.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/string_list.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// A panel that counts what the base calls.
class TProbePanel : public TQXCustomPanel {
public:
  using TQXCustomPanel::TQXCustomPanel;
  // The click, mouse and paint overrides count first and then call the base, so the panel still
  // behaves like a plain one. A count that stays at 0 means the base dropped the event before it
  // reached the virtual method.
  int paints = 0, clicks = 0, dbl_clicks = 0, mouse_downs = 0, mouse_ups = 0, cursor_changes = 0;
  void CursorChanged() override { ++cursor_changes; }
  void DoClick(const TClickInfo& info) override {
    ++clicks;
    TQXCustomPanel::DoClick(info);
  }
  void DoDblClick(const TClickInfo& info) override {
    ++dbl_clicks;
    TQXCustomPanel::DoDblClick(info);
  }

protected:
  void Paint() override {
    ++paints;
    TQXCustomPanel::Paint();
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++mouse_downs;
    TQXCustomPanel::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    ++mouse_ups;
    TQXCustomPanel::MouseUp(b, s, x, y);
  }
};

// The UI starts once for the whole suite, while the form is rebuilt for each test so that no
// panel, blocker or hook carries over.
class PanelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    form.reset(new TForm(nullptr));
    form->SetBounds(100, 100, 400, 300);
  }
  // The form goes first, taking its panels with it; pumping afterwards keeps messages it left in
  // the queue out of the next test.
  void TearDown() override {
    form.reset();
    Application->ProcessMessages();
  }
  // The rectangle holds edges, not a size: {10, 10, 110, 110} makes a panel of 100 by 100. The
  // form owns the panel whatever its parent is, so callers keep a plain pointer and delete nothing
  // unless deletion is what they test.
  TProbePanel* MakePanel(TWinControl* parent, TRect r) {
    auto* p = new TProbePanel(form.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(parent);
    return p;
  }
  std::unique_ptr<TForm> form;
};

TEST_F(PanelTest, FreshPanel) {
  TProbePanel panel(nullptr);
  EXPECT_EQ(panel.BoundsRect(), (TRect{0, 0, 40, 40}));
  EXPECT_EQ(panel.Frame(), fsSolid);
  EXPECT_EQ(panel.Sides(), kAllSides);
  EXPECT_EQ(panel.FrameColor1(), 0u);
  EXPECT_EQ(panel.FrameColor2(), 0xFFFFFFu);
  EXPECT_EQ(panel.Cursor()->Name(), "arrow");
  EXPECT_EQ(panel.Font()->Name(), "Tahoma");
  EXPECT_FALSE(panel.ControlStyle().Contains(csClickEvents));
  // Sizes are known before any window exists.
  EXPECT_EQ(panel.GetClientRect(), (TRect{0, 0, 40, 40}));
  // The panel enters the registry by being constructed; it has neither an owner nor a parent here.
  EXPECT_NE(std::find(PanelRegistry().begin(), PanelRegistry().end(), &panel), PanelRegistry().end());
}

// --- the disabled count ---

TEST_F(PanelTest, DisabledCountThroughNestedPanels) {
  // A panel's count is its own disabling plus the count it takes from its parent panel, and it is
  // enabled only at 0. Skin state follows a narrower rule than the count, so both are checked at
  // each step.
  auto* outer = MakePanel(form.get(), {0, 0, 200, 200});
  auto* middle = MakePanel(outer, {10, 10, 150, 150});
  auto* inner = MakePanel(middle, {10, 10, 100, 100});
  inner->SetEnabled(false);
  EXPECT_EQ(inner->DisabledCount(), 1);
  EXPECT_TRUE(inner->SkinState() & kSkinDisabled);
  EXPECT_FALSE(inner->GetEnabled());
  // The window itself is never disabled.
  EXPECT_TRUE(inner->TControl::GetEnabled());

  middle->SetEnabled(false);
  EXPECT_EQ(middle->DisabledCount(), 1);
  // One for inner itself and one passed down from middle.
  EXPECT_EQ(inner->DisabledCount(), 2);
  // Only the outermost disabled panel inside an enabled one shows the look.
  EXPECT_TRUE(middle->SkinState() & kSkinDisabled);
  EXPECT_FALSE(inner->SkinState() & kSkinDisabled);
  EXPECT_EQ(outer->DisabledCount(), 0);

  // Takes back only the share middle added, 2 - 1 = 1. inner stays disabled by its own setting
  // and, with an enabled parent again, gets the disabled look back.
  middle->SetEnabled(true);
  EXPECT_EQ(inner->DisabledCount(), 1);
  EXPECT_FALSE(inner->GetEnabled());
  EXPECT_TRUE(inner->SkinState() & kSkinDisabled);
  EXPECT_FALSE(middle->SkinState() & kSkinDisabled);

  // SetEnabled with the current value changes nothing.
  inner->SetEnabled(false);
  EXPECT_EQ(inner->DisabledCount(), 1);
}

TEST_F(PanelTest, ReparentingCarriesTheParentsCount) {
  auto* disabled = MakePanel(form.get(), {0, 0, 100, 100});
  auto* enabled = MakePanel(form.get(), {100, 0, 200, 100});
  auto* child = MakePanel(disabled, {0, 0, 50, 50});
  auto* grandchild = MakePanel(child, {0, 0, 20, 20});
  disabled->SetEnabled(false);
  EXPECT_EQ(child->DisabledCount(), 1);
  EXPECT_EQ(grandchild->DisabledCount(), 1);
  // The move must drop the old parent's share and add the new one's, for the whole subtree: child
  // and grandchild go from 1 to 0 here and back to 1 on return. Without that, a panel could stay
  // disabled by a parent it has left.
  child->SetParent(enabled);
  EXPECT_EQ(child->DisabledCount(), 0);
  EXPECT_EQ(grandchild->DisabledCount(), 0);
  EXPECT_FALSE(child->SkinState() & kSkinDisabled);
  child->SetParent(disabled);
  EXPECT_EQ(grandchild->DisabledCount(), 1);
  // A disabled panel whose parent is no panel shows no look.
  EXPECT_FALSE(disabled->SkinState() & kSkinDisabled);
}

TEST_F(PanelTest, BlockerDisablesUntilClearedOrHidden) {
  auto* panel = MakePanel(form.get(), {0, 0, 50, 50});
  auto* blocker = MakePanel(form.get(), {60, 0, 110, 50});
  panel->SetBlocker(blocker);
  EXPECT_FALSE(panel->GetEnabled());
  // Hiding the blocker both enables the panel and drops the link, which is why it is set again
  // before deletion is tried.
  blocker->SetVisible(false);
  EXPECT_TRUE(panel->GetEnabled());
  EXPECT_EQ(panel->Blocker(), nullptr);
  panel->SetBlocker(blocker);
  delete blocker;
  EXPECT_TRUE(panel->GetEnabled());
}

TEST_F(PanelTest, MouseToADisabledPanelGoesNowhere) {
  auto* panel = MakePanel(form.get(), {10, 10, 110, 110});
  form->Show();
  int signalled = 0;
  panel->OnClick = [&](TObject*) { ++signalled; };
  panel->SetEnabled(false);
  SendMouse(panel, maClick, {20, 20});
  EXPECT_EQ(panel->mouse_downs, 0);
  EXPECT_EQ(panel->clicks, 0);
  // A disabled panel answers the move itself with 1; the click above never reached MouseDown.
  EXPECT_EQ(panel->Perform(WM_MOUSEMOVE, 0, PointToLParam(5, 5)), 1);
  panel->SetEnabled(true);
  // Away from the first press, so that the window system sees no double click.
  SendMouse(panel, maClick, {90, 90});
  EXPECT_EQ(panel->mouse_downs, 1);
  EXPECT_EQ(panel->clicks, 1);
  EXPECT_EQ(signalled, 1);
}

TEST_F(PanelTest, HotTrackingStopsWhileDisabled) {
  auto* panel = MakePanel(form.get(), {10, 10, 110, 110});
  panel->SetOption(poHotTrack, true);
  panel->Perform(CM_MOUSEENTER);
  EXPECT_TRUE(panel->SkinState() & kSkinHot);
  // Disabling has to clear the hot bit at once, since later enter messages are ignored while
  // disabled. After enabling, hot tracking begins again with a new enter message.
  panel->SetEnabled(false);
  EXPECT_FALSE(panel->SkinState() & kSkinHot);
  panel->Perform(CM_MOUSEENTER);
  EXPECT_FALSE(panel->SkinState() & kSkinHot);
  panel->SetEnabled(true);
  panel->Perform(CM_MOUSEENTER);
  panel->Perform(CM_MOUSELEAVE);
  EXPECT_FALSE(panel->SkinState() & kSkinHot);
}

// --- clicks ---

TEST_F(PanelTest, DoubleClickFiresOnceAndNoClickOnItsButtonUp) {
  auto* panel = MakePanel(form.get(), {10, 10, 110, 110});
  form->Show();
  int props_clicks = 0, props_dbl = 0;
  TPoint seen{};
  panel->Properties()->OnClick = [&](TObject*, const TClickInfo& info) {
    ++props_clicks;
    seen = info.Point;
  };
  panel->Properties()->OnDblClick = [&](TObject*, const TClickInfo&) { ++props_dbl; };
  // The second press counts as a double click and its button up must not add another click. The
  // suppression that achieves this has to be gone afterwards, or the next ordinary click would be
  // lost.
  SendMouse(panel, maDoubleClick, {30, 40});
  EXPECT_EQ(panel->dbl_clicks, 1);
  EXPECT_EQ(props_dbl, 1);
  EXPECT_EQ(panel->clicks, 1);  // the first click only
  EXPECT_EQ(props_clicks, 1);
  EXPECT_EQ(seen, (TPoint{30, 40}));
  EXPECT_FALSE(panel->GetState(psClickSuppressed));
  EXPECT_FALSE(panel->GetState(psLeftDown));
}

TEST_F(PanelTest, ButtonUpWithoutItsPressIsDropped) {
  auto* panel = MakePanel(form.get(), {10, 10, 110, 110});
  form->Show();
  // Such a release can arrive when the press went to another window. It is dropped before MouseUp,
  // so neither counter moves.
  panel->Perform(WM_LBUTTONUP, 0, PointToLParam(5, 5));
  EXPECT_EQ(panel->mouse_ups, 0);
  EXPECT_EQ(panel->clicks, 0);
}

TEST_F(PanelTest, ClickSignalCarriesTheClickUnlessBlocked) {
  struct TReceiver : TObject {
    int count = 0;
    // Starts as mbLeft so that the mbRight seen later can only have come from the signal's
    // parameter, which carries a pointer to the TClickInfo.
    TMouseButton button = mbLeft;
    void OnClick(TObject*, intptr_t param) {
      ++count;
      button = reinterpret_cast<const TClickInfo*>(param)->Button;
    }
  } receiver;
  auto* panel = MakePanel(form.get(), {10, 10, 110, 110});
  form->Show();
  panel->ClickSignal()->Connect(SignalMethod<&TReceiver::OnClick>(&receiver));
  SendMouse(panel, maClick, {5, 5}, {}, mbRight);
  EXPECT_EQ(receiver.count, 1);
  EXPECT_EQ(receiver.button, mbRight);
  // While blocked, the signal skips its receivers and the count stays at 1, though the click
  // itself is still sent.
  panel->ClickSignal()->Block();
  SendMouse(panel, maClick, {5, 5});
  EXPECT_EQ(receiver.count, 1);
  panel->ClickSignal()->Unblock(true);
}

// --- persistence ---

TEST_F(PanelTest, SaveAndLoadTheNamedFields) {
  TQXCustomPanel panel(nullptr);
  panel.SetBounds(5, 6, 70, 80);
  panel.SetColor(0x123456);
  panel.SetFrame(fsDashDot);
  panel.SetFrameColor1(0x0000FF);
  panel.SetFrameColor2(0x00FF00);
  panel.SetFrameWidth(3);
  panel.SetSides(TSkinBoxSides{fsLeft, fsBottom});
  panel.Cursor()->SetName("hand");
  panel.SetTransparent(true);
  panel.SetSkinKind(4);
  TObjMaker bag = TObjMaker::CreateNew();
  panel.SaveToRecord(bag);
  TComponentSaver saver(bag);
  TRect r;
  CellToRect(saver.ReadValue("BoundsRect"), r);
  // SetBounds took a size, the record holds edges: 5 + 70 = 75 and 6 + 80 = 86.
  EXPECT_EQ(r, (TRect{5, 6, 75, 86}));
  EXPECT_EQ(CellToInt(saver.ReadValue("Color")), 0x123456);
  EXPECT_EQ(CellType(saver.ReadValue("Frame")), ctFlags);
  EXPECT_EQ(CellDataSize(saver.ReadValue("Frame")), 1);
  EXPECT_EQ(CellData(saver.ReadValue("Frame"))[0], fsDashDot);
  EXPECT_EQ(CellToInt(saver.ReadValue("FrameColor1")), 0x0000FF);
  EXPECT_EQ(CellToInt(saver.ReadValue("FrameColor2")), 0x00FF00);
  EXPECT_EQ(CellToInt(saver.ReadValue("FrameWidth")), 3);
  EXPECT_EQ(CellDataSize(saver.ReadValue("Sides")), 1);
  // The set of sides is stored as one byte with a bit for each side; these two give 1 + 8 = 9.
  EXPECT_EQ(CellData(saver.ReadValue("Sides"))[0], 9);
  EXPECT_EQ(CellToStr(saver.ReadValue("Cursor")), "hand");
  EXPECT_TRUE(CellToBool(saver.ReadValue("Transparent")));
  // Kind set by code only, and no AlignClient: neither is written.
  EXPECT_EQ(saver.ReadValue("SkinType"), nullptr);
  EXPECT_EQ(saver.ReadValue("AlignClient"), nullptr);

  TQXCustomPanel copy(nullptr);
  copy.LoadFromRecord(bag);
  EXPECT_EQ(copy.BoundsRect(), (TRect{5, 6, 75, 86}));
  EXPECT_EQ(copy.Color(), 0x123456u);
  EXPECT_EQ(copy.Frame(), fsDashDot);
  EXPECT_EQ(copy.FrameColor1(), 0x0000FFu);
  EXPECT_EQ(copy.FrameColor2(), 0x00FF00u);
  EXPECT_EQ(copy.FrameWidth(), 3);
  EXPECT_EQ(copy.Sides(), (TSkinBoxSides{fsLeft, fsBottom}));
  EXPECT_EQ(copy.Cursor()->Name(), "hand");
  EXPECT_TRUE(copy.Transparent());
  // The kind 4 set on the source was not written, so the copy keeps the default.
  EXPECT_EQ(copy.SkinKind(), 0);
}

TEST_F(PanelTest, SkinTypeIsWrittenOnlyAfterARecordCarriedIt) {
  TObjMaker in = TObjMaker::CreateNew();
  TComponentSaver(in).WriteValue("SkinType", IntCell(12));
  TComponentSaver(in).WriteValue("AlignClient", BoolCell(true));
  TQXCustomPanel panel(nullptr);
  panel.LoadFromRecord(in);
  EXPECT_EQ(panel.SkinKind(), 12);
  EXPECT_TRUE(panel.AlignClient());
  // Loading "SkinType" is what turns its writing on; from then on the current kind is saved, here
  // 3 and not the 12 that was read.
  panel.SetSkinKind(3);
  TObjMaker out = TObjMaker::CreateNew();
  panel.SaveToRecord(out);
  EXPECT_EQ(CellToInt(TComponentSaver(out).ReadValue("SkinType")), 3);
  EXPECT_TRUE(CellToBool(TComponentSaver(out).ReadValue("AlignClient")));
  // A record without "AlignClient" switches it off.
  TObjMaker empty = TObjMaker::CreateNew();
  panel.LoadFromRecord(empty);
  EXPECT_FALSE(panel.AlignClient());
}

TEST_F(PanelTest, BoundsOptionsChangeWhatPersists) {
  struct TCase {
    uint8_t option;
    bool written;
    TRect saved;
    TRect loaded;  // into a panel at (30, 40, 70, 80) from the record (0, 0, 20, 10)
  } cases[] = {
      {poSaveSizeOnly, true, {0, 0, 50, 60}, {30, 40, 50, 50}},
      {poNoSaveBounds, false, {}, {30, 40, 70, 80}},
  };
  // With poSaveSizeOnly the panel at (10, 20) is saved as {0, 0, 50, 60}, and loading 20 by 10
  // keeps its corner: 30 + 20 = 50, 40 + 10 = 50. With poNoSaveBounds nothing is written, and
  // bounds found in a record are ignored on loading.
  for (const TCase& t : cases) {
    TQXCustomPanel panel(nullptr);
    panel.SetBounds(10, 20, 50, 60);
    panel.SetOption(t.option, true);
    TObjMaker bag = TObjMaker::CreateNew();
    panel.SaveToRecord(bag);
    PCell cell = TComponentSaver(bag).ReadValue("BoundsRect");
    ASSERT_EQ(cell != nullptr, t.written) << int(t.option);
    if (cell != nullptr) {
      TRect r;
      CellToRect(cell, r);
      EXPECT_EQ(r, t.saved);
    }
    TObjMaker in = TObjMaker::CreateNew();
    TComponentSaver(in).WriteValue("BoundsRect", RectCell({0, 0, 20, 10}));
    panel.SetBounds(30, 40, 40, 40);
    panel.LoadFromRecord(in);
    EXPECT_EQ(panel.BoundsRect(), t.loaded) << int(t.option);
  }
}

// --- lifecycle ---

TEST_F(PanelTest, ReleaseTwiceFreesOnce) {
  struct TWatcher : TObject {
    int calls = 0;
    void Gone(TObject*, intptr_t) { ++calls; }
  } first, second;
  auto* panel = MakePanel(form.get(), {0, 0, 50, 50});
  form->Show();
  int destroyed = 0;
  panel->Properties()->OnDestroy = [&](TObject*) { ++destroyed; };
  panel->AddDestroyHandler(SignalMethod<&TWatcher::Gone>(&first));
  panel->AddDestroyHandler(SignalMethod<&TWatcher::Gone>(&second));
  // The first Release runs the destroy handlers at once but only queues the deletion; the second
  // finds the release under way and does nothing. The panel therefore remains a child of the form,
  // with OnDestroy not yet called, until messages are pumped.
  panel->Release();
  panel->Release();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(form->ControlCount(), 1);
  Application->ProcessMessages();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(form->ControlCount(), 0);
  EXPECT_EQ(first.calls, 1);
}

TEST_F(PanelTest, DestroyHandlersRunLastFirstAndUnknownRemovalRaises) {
  struct TWatcher : TObject {
    std::vector<std::string>* log;
    std::string name;
    void Gone(TObject*, intptr_t) { log->push_back(name); }
  };
  std::vector<std::string> log;
  TWatcher a, b, c;
  a.log = b.log = c.log = &log;
  a.name = "a";
  b.name = "b";
  c.name = "c";
  {
    TQXCustomPanel panel(nullptr);
    // Handlers are matched by method and receiver together: all three watchers share Gone, yet
    // removing a before it is added raises, and so does removing b twice.
    EXPECT_EQ(RaisedText<EQXException>([&] { panel.RemoveDestroyHandler(SignalMethod<&TWatcher::Gone>(&a)); }),
              "Событие не зарегистрировано");
    panel.AddDestroyHandler(SignalMethod<&TWatcher::Gone>(&a));
    panel.AddDestroyHandler(SignalMethod<&TWatcher::Gone>(&b));
    panel.AddDestroyHandler(SignalMethod<&TWatcher::Gone>(&c));
    panel.RemoveDestroyHandler(SignalMethod<&TWatcher::Gone>(&b));
    EXPECT_EQ(RaisedText<EQXException>([&] { panel.RemoveDestroyHandler(SignalMethod<&TWatcher::Gone>(&b)); }),
              "Событие не зарегистрировано");
  }
  // Leaving the block destroyed the panel, which ran the remaining handlers from the newest to the
  // oldest.
  EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
}

TEST_F(PanelTest, LockPaintNestsAndTheLastUnlockRepaintsOnce) {
  auto* panel = MakePanel(form.get(), {0, 0, 50, 50});
  form->Show();
  Application->ProcessMessages();
  // Settles the paint owed from Show, so that the baseline holds nothing still pending.
  panel->Update();
  const int before = panel->paints;
  panel->LockPaint(true);
  panel->LockPaint(true);
  // Changes the look while locked; the paint count must stay put until the outer lock is lifted
  // too.
  panel->SetFrameColor1(clRed);
  panel->LockPaint(false, true);
  EXPECT_TRUE(panel->GetState(psPaintLocked));
  Application->ProcessMessages();
  panel->Update();
  EXPECT_EQ(panel->paints, before);
  panel->LockPaint(false, true);
  EXPECT_FALSE(panel->GetState(psPaintLocked));
  Application->ProcessMessages();
  panel->Update();
  EXPECT_EQ(panel->paints, before + 1);
  // An unlock below zero stays at zero.
  panel->LockPaint(false, false);
  // Had the count gone to -1, this lock would only bring it back to 0 and the panel would not be
  // locked.
  panel->LockPaint(true);
  EXPECT_TRUE(panel->GetState(psPaintLocked));
  panel->LockPaint(false, false);
  EXPECT_FALSE(panel->GetState(psPaintLocked));
}

TEST_F(PanelTest, TargetPoints) {
  auto* panel = MakePanel(form.get(), {10, 20, 110, 70});
  panel->SetFrameWidth(2);
  form->Show();
  const TPoint origin = panel->ClientToScreen({0, 0});
  // A panel's target is its centre on the screen: it is 100 by 50, hence the offset (50, 25). The
  // frame width plays no part. Other objects supply their own anchor point, and whatever is
  // neither, null included, raises.
  EXPECT_EQ(GetTargetScreenPoint(panel), (TPoint{origin.X + 50, origin.Y + 25}));
  struct TItem : TQXObject {
    TPoint GetAnchorPoint() override { return {7, 8}; }
  } item;
  EXPECT_EQ(GetTargetScreenPoint(&item), (TPoint{7, 8}));
  TStringList strings;
  EXPECT_EQ(RaisedText<EQXException>([&] { GetTargetScreenPoint(&strings); }), "Неизвестный компонент target");
  EXPECT_EQ(RaisedText<EQXException>([&] { GetTargetScreenPoint(nullptr); }), "Неизвестный компонент target");
}

TEST_F(PanelTest, StateAndOptionChangesReportTheChangedBits) {
  struct TWatch : TQXCustomPanel {
    using TQXCustomPanel::TQXCustomPanel;
    uint32_t options_changed = 0;
    uint16_t state_changed = 0;
    void OptionsChanged(uint32_t changed) override {
      options_changed = changed;
      TQXCustomPanel::OptionsChanged(changed);
    }
    void StateChanged(uint16_t changed) override { state_changed = changed; }
  } panel(nullptr);
  panel.SetOptions((1u << poFocusable) | (1u << poHotTrack));
  EXPECT_EQ(panel.options_changed, (1u << poFocusable) | (1u << poHotTrack));
  // Only the bit that differs is reported, so poFocusable, still set, does not appear.
  panel.SetOption(poHotTrack, false);
  EXPECT_EQ(panel.options_changed, 1u << poHotTrack);
  panel.SetStateBit(psFree7, true);
  EXPECT_EQ(panel.state_changed, 1u << psFree7);
  EXPECT_FALSE(panel.GetState(psHasFocus));
  // This option makes the panel count as focused without any window or real focus, and the focus
  // state and skin bits follow it.
  panel.SetOption(poAlwaysFocused, true);
  EXPECT_TRUE(panel.GetState(psHasFocus));
  EXPECT_TRUE(panel.GetState(psEntered));
  EXPECT_TRUE(panel.Focused());
  EXPECT_TRUE(panel.SkinState() & kSkinFocused);
}

TEST_F(PanelTest, DragMessagesAskTheProperties) {
  auto* panel = MakePanel(form.get(), {0, 0, 50, 50});
  // Without a handler the drag is refused with 0; an accepted one answers -1. The negative
  // coordinate checks that the packed point is unpacked with its sign.
  EXPECT_EQ(panel->Perform(WM_QX_DRAGOVER, 5, PointToLParam(300, -20)), 0);
  TPoint seen{};
  panel->Properties()->OnDragOver = [&](TObject*, intptr_t data, bool& accept, TPoint p) {
    accept = data == 5;
    seen = p;
  };
  EXPECT_EQ(panel->Perform(WM_QX_DRAGOVER, 5, PointToLParam(300, -20)), -1);
  EXPECT_EQ(seen, (TPoint{300, -20}));
  EXPECT_EQ(panel->Perform(WM_QX_DRAGOVER, 6, 0), 0);
  // The accepting OnDragOver has no say here: a drop with no handler of its own returns 0.
  EXPECT_EQ(panel->Perform(WM_QX_DRAGDROP, 5, 0), 0);
}

TEST_F(PanelTest, CursorByNameAndKind) {
  auto* panel = MakePanel(form.get(), {0, 0, 50, 50});
  form->Show();
  // Names count only with kind 0 and are case-sensitive, so "Sizew" falls back to the arrow. Kinds
  // 2 to 7 have fixed cursors, while kind 1 and the unknown kind 9 give the arrow whatever the
  // name.
  struct TCase {
    uint8_t kind;
    const char* name;
    uint32_t idc;
  } cases[] = {{0, "sizew", IDC_SIZEWE}, {0, "sizeh", IDC_SIZENS}, {0, "hand", IDC_HAND}, {0, "help", IDC_HELP},
               {0, "Sizew", IDC_ARROW},  {1, "hand", IDC_ARROW},  {2, "", IDC_HAND},     {3, "", IDC_SIZEALL},
               {4, "", IDC_SIZEWE},      {5, "", IDC_SIZENS},     {6, "", IDC_SIZENWSE}, {7, "", IDC_SIZENESW},
               {9, "hand", IDC_ARROW}};
  for (const TCase& t : cases) {
    panel->Cursor()->SetName(t.name);
    panel->Cursor()->SetKind(t.kind);
    EXPECT_EQ(panel->Cursor()->Handle(), LoadCursor(t.idc)) << int(t.kind) << " " << t.name;
  }
  // A change shows at once while the panel holds the capture; an unchanged name does nothing.
  int set_cursor = 0;
  panel->MessageHook = [&](TObject*, TMessage& m) {
    if (m.Msg == WM_SETCURSOR) ++set_cursor;
  };
  // The table ended on kind 9, which ignores names; kind 0 makes the name change below matter. It
  // comes before the capture so that it is not counted.
  panel->Cursor()->SetKind(0);
  SetCapture(panel->Handle());
  const int changes = panel->cursor_changes;
  panel->Cursor()->SetName("sizew");
  EXPECT_EQ(set_cursor, 1);
  EXPECT_EQ(panel->cursor_changes, changes + 1);
  panel->Cursor()->SetName("sizew");
  EXPECT_EQ(panel->cursor_changes, changes + 1);
  ReleaseCapture();
  // The hook refers to a local counter, while the panel lives on until TearDown, so it must be
  // removed before the test returns.
  panel->MessageHook = nullptr;
}

TEST_F(PanelTest, MessageHookSeesMessagesFirst) {
  auto* panel = MakePanel(form.get(), {0, 0, 50, 50});
  form->Show();
  // A nonzero Result tells the panel that the message is dealt with, so the press reaches neither
  // MouseDown nor the psLeftDown bit.
  panel->MessageHook = [](TObject*, TMessage& m) {
    if (m.Msg == WM_LBUTTONDOWN) m.Result = 1;
  };
  SendMouse(panel, maDown, {5, 5});
  EXPECT_EQ(panel->mouse_downs, 0);
  EXPECT_FALSE(panel->GetState(psLeftDown));
  panel->MessageHook = nullptr;
}

TEST_F(PanelTest, TransparentPanelsLetTheParentShowThrough) {
  auto* panel = MakePanel(form.get(), {10, 10, 110, 60});
  panel->SetFrameWidth(4);
  form->Show();
  // The frame takes 4 pixels from each side of the 100 by 50 panel. Once transparent, the panel
  // reserves nothing for a frame and the inner rectangle equals the client area.
  EXPECT_EQ(panel->GetInnerRect(), (TRect{4, 4, 96, 46}));
  EXPECT_EQ(GetWindowLong(panel->Handle(), GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TRANSPARENT), 0);
  // Switched on first so that there is something for SetTransparent to switch off; a transparent
  // panel does not keep double buffering.
  panel->SetDoubleBuffered(true);
  panel->SetTransparent(true);
  EXPECT_NE(GetWindowLong(panel->Handle(), GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TRANSPARENT), 0);
  EXPECT_FALSE(panel->DoubleBuffered());
  EXPECT_EQ(panel->GetInnerRect(), panel->GetClientRect());
  panel->SetTransparent(false);
  EXPECT_EQ(GetWindowLong(panel->Handle(), GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TRANSPARENT), 0);
  // A window made while the option is set gets the style from the start.
  auto* late = new TProbePanel(form.get());
  late->SetTransparent(true);
  late->SetParent(form.get());
  EXPECT_NE(GetWindowLong(late->Handle(), GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TRANSPARENT), 0);
}

}  // namespace
}  // namespace qx
