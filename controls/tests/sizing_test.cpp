#include <gtest/gtest.h>

#include <filesystem>

#include "controls/core/panel.h"
#include "controls/core/size_editor.h"
#include "foundation/cells/errors.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

class SizingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    form.reset(new TForm(nullptr));
    form->SetBounds(50, 50, 500, 400);
    owner = new TQXCustomPanel(form.get());
    owner->SetBounds(0, 0, 400, 300);
    owner->SetFrameWidth(2);
    owner->SetParent(form.get());
    form->Show();
  }
  void TearDown() override {
    SetDesignMode(false);
    SizeEditors().Clear();
    form.reset();
    Application->ProcessMessages();
  }
  TQXCustomPanel* Make(TRect r, uint32_t options = 0, TWinControl* parent = nullptr) {
    auto* p = new TQXCustomPanel(form.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetOptions(options);
    p->SetParent(parent != nullptr ? parent : owner);
    return p;
  }
  // A mouse action at a point of the screen, sent to the control's window.
  static void MouseAt(TWinControl* c, TMouseAction a, TPoint screen, TShiftState shift = {}) {
    SendMouse(c, a, c->ScreenToClient(screen), shift);
  }
  std::unique_ptr<TForm> form;
  TQXCustomPanel* owner = nullptr;
};

TEST_F(SizingTest, SizingBandsByPosition) {
  struct TCase {
    TSize size;
    TSkinBoxSides sides;
    TPoint point;
    TSkinBoxSides expected;
  } cases[] = {
      {{30, 6}, kAllSides, {15, 1}, {fsTop}},
      {{30, 6}, TSkinBoxSides{fsLeft, fsRight, fsBottom}, {15, 1}, {}},
      {{30, 6}, kAllSides, {15, 3}, {}},  // inside the 4 x 3 inner margins? no: in the bottom band
      {{100, 100}, kAllSides, {2, 50}, {fsLeft}},
      {{100, 100}, kAllSides, {2, 2}, {fsLeft, fsTop}},
      {{100, 100}, kAllSides, {97, 97}, {fsRight, fsBottom}},
      {{100, 100}, kAllSides, {50, 50}, {}},
      {{100, 100}, kAllSides, {5, 50}, {}},  // past the 4-pixel inner margin
  };
  // (15, 3) of 30 x 6: margins 4 and 3 leave rows 3..2 inside: empty; the bottom band is rows 3..5.
  cases[2].expected = {fsBottom};
  for (const TCase& t : cases) {
    TQXCustomPanel p(nullptr);
    p.SetBounds(0, 0, t.size.cx, t.size.cy);
    p.SetSides(t.sides);
    EXPECT_EQ(p.GetSizingSides(t.point), t.expected) << t.size.cx << "x" << t.size.cy << " " << t.point.X << "," << t.point.Y;
  }
}

TEST_F(SizingTest, CursorKindFollowsTheBand) {
  auto* p = Make({50, 50, 150, 150}, 1u << poSizable);
  struct TCase {
    TPoint point;
    uint8_t kind;
  } cases[] = {{{2, 50}, 4}, {{97, 50}, 4}, {{50, 2}, 5}, {{50, 97}, 5}, {{2, 2}, 6},
               {{97, 97}, 6}, {{97, 2}, 7}, {{2, 97}, 7}, {{50, 50}, 0}};
  for (const TCase& t : cases) {
    SendMouse(p, maMove, t.point);
    EXPECT_EQ(p->Cursor()->Kind(), t.kind) << t.point.X << "," << t.point.Y;
  }
  p->SetOption(poSizable, false);
  SendMouse(p, maMove, {2, 50});
  EXPECT_EQ(p->Cursor()->Kind(), 0);
}

TEST_F(SizingTest, MouseSizingStopsAtTheMinimalWidthAndTheParentsInnerEdge) {
  auto* p = Make({50, 50, 100, 100}, 1u << poSizable);
  p->Constraints()->SetMinWidth(30);
  int started = 0, ended = 0;
  p->OnSizingStart = [&](TObject*) { ++started; };
  p->OnSizingEnd = [&](TObject*) { ++ended; };
  // The left edge dragged 40 to the right: the right edge stays, the width stops at 30.
  const TPoint grip = p->ClientToScreen({2, 25});
  MouseAt(p, maDown, grip);
  EXPECT_TRUE(p->GetState(psSizing));
  EXPECT_EQ(started, 1);
  MouseAt(p, maMove, {grip.X + 40, grip.Y});
  EXPECT_EQ(p->BoundsRect(), (TRect{70, 50, 100, 100}));
  MouseAt(p, maMove, {grip.X - 10, grip.Y});
  EXPECT_EQ(p->BoundsRect(), (TRect{40, 50, 100, 100}));
  MouseAt(p, maUp, {grip.X - 10, grip.Y});
  EXPECT_FALSE(p->GetState(psSizing));
  EXPECT_EQ(ended, 1);
  // The right edge cannot pass the parent's inner rect (the frame is 2 wide).
  p->SetBounds(300, 50, 50, 50);
  const TPoint right = p->ClientToScreen({48, 25});
  MouseAt(p, maDown, right);
  MouseAt(p, maMove, {right.X + 100, right.Y});
  EXPECT_EQ(p->BoundsRect().Right, 398);
  EXPECT_EQ(p->Left(), 300);
  MouseAt(p, maUp, {right.X + 100, right.Y});
  // No sizing without the option: the press is an ordinary one.
  p->SetOption(poSizable, false);
  MouseAt(p, maDown, p->ClientToScreen({2, 25}));
  EXPECT_FALSE(p->GetState(psSizing));
  MouseAt(p, maUp, p->ClientToScreen({2, 25}));
}

TEST_F(SizingTest, SizeRules) {
  auto* p = Make({10, 10, 100, 40});
  auto* child = Make({0, 0, 80, 10}, 0, p);
  (void)child;
  EXPECT_EQ(p->GetContentExtent().cx, 80);
  p->Constraints()->SetMaxWidth(50);
  EXPECT_EQ(p->ConstrainSize({100, 40}).cx, 50);  // a maximum below the minimum wins
  EXPECT_EQ(p->GetMinSize().cx, 80);
  // The frame and the content: the child starts at 0, so 3 of its pixels lie under the frame.
  p->SetFrameWidth(3);
  EXPECT_EQ(p->GetMinSize().cx, 6 + 77);
  EXPECT_EQ(p->GetFrameExtent(), (TSize{6, 6}));
  // Size mode 1 takes the minimal size on that axis.
  auto* q = Make({10, 100, 100, 150});
  Make({0, 0, 20, 30}, 0, q);
  q->SetVertSizeMode(1);
  EXPECT_EQ(q->ConstrainSize({100, 100}).cy, 30);
  // A child with option 14 does not count.
  auto* r = Make({200, 100, 300, 150});
  Make({0, 0, 70, 10}, 1u << poNoExtent, r);
  EXPECT_EQ(r->GetContentExtent().cx, 0);
}

TEST_F(SizingTest, DesignSelectionWithShift) {
  const uint32_t selectable = (1u << poSizeEditor) | (1u << poDesignSelect);
  auto* a = Make({10, 10, 60, 60}, selectable);
  auto* b = Make({100, 10, 150, 60}, selectable);
  auto* c = Make({200, 10, 250, 60}, selectable);
  auto* plain = Make({300, 10, 350, 60}, 1u << poDesignSelect);
  SetDesignMode(true);
  int notices = 0;
  struct TCounter : TObject {
    int* n;
    void On(TObject*, intptr_t) { ++*n; }
  } counter;
  counter.n = &notices;
  SizeEditors().SelectionSignal()->Connect(SignalMethod<&TCounter::On>(&counter));
  SendMouse(a, maClick, {25, 25}, {ssShift});
  SendMouse(b, maClick, {25, 25}, {ssShift});
  ASSERT_EQ(SizeEditors().Count(), 2);
  EXPECT_NE(a->SizeEditor(), nullptr);
  EXPECT_NE(b->SizeEditor(), nullptr);
  EXPECT_TRUE(a->SizeEditor()->Primary());
  EXPECT_FALSE(b->SizeEditor()->Primary());
  // The second editor's handles are grey and do not size.
  EXPECT_EQ(b->SizeEditor()->HandleSides(5), 0);
  EXPECT_EQ(a->SizeEditor()->HandleSides(5), 12);
  // Shift on a selected panel takes it out again (away from the last press: no double click).
  SendMouse(b, maClick, {5, 5}, {ssShift});
  EXPECT_EQ(SizeEditors().Count(), 1);
  EXPECT_EQ(b->SizeEditor(), nullptr);
  SendMouse(b, maClick, {45, 45}, {ssShift});
  SendMouse(c, maClick, {25, 25});
  ASSERT_EQ(SizeEditors().Count(), 1);
  EXPECT_EQ(SizeEditors().GetEditor(0)->Target(), c);
  EXPECT_EQ(a->SizeEditor(), nullptr);
  SendMouse(plain, maClick, {25, 25});
  EXPECT_EQ(SizeEditors().Count(), 0);
  EXPECT_EQ(notices, 2 + 1 + 1 + 3 + 1);  // every insertion and removal
  SizeEditors().SelectionSignal()->DisconnectObject(&counter);
}

TEST_F(SizingTest, MiddleHandlesNeedRoom) {
  for (int height : {16, 17}) {
    auto* p = Make({10, 10, 100, 10 + height}, 1u << poSizeEditor);
    p->CreateSizeEditor(true);
    ASSERT_NE(p->SizeEditor(), nullptr);
    TSizeEditor* e = p->SizeEditor();
    EXPECT_EQ(e->Height(), height + 8);
    EXPECT_EQ(e->HandleRect(4).Right > e->HandleRect(4).Left, height == 17) << height;
    EXPECT_EQ(e->HandleRect(8).Right > e->HandleRect(8).Left, height == 17) << height;
    EXPECT_GT(e->HandleRect(2).Right, e->HandleRect(2).Left);  // 98 wide: top and bottom middles
    EXPECT_EQ(e->HandleRect(1), (TRect{0, 0, 8, 8}));
  }
}

TEST_F(SizingTest, HandleSizingSnapsToTheGridUnlessAltIsHeld) {
  auto* p = Make({7, 20, 57, 60}, 1u << poSizeEditor);
  p->CreateSizeEditor(true);
  TSizeEditor* e = p->SizeEditor();
  // The owner's inner rect starts at (2, 2): the grid runs 2, 7, 12, ...
  const TPoint start = owner->ClientToScreen({57, 40});
  e->BeginSizing(e->HandleSides(4), start);
  EXPECT_TRUE(p->GetState(psSizing));
  ASSERT_NE(e->Frame(), nullptr);
  EXPECT_TRUE(e->Frame()->Visible());
  EXPECT_TRUE(IsWindowVisible(e->Frame()->Handle()));
  e->Track({start.X + 13, start.Y}, true);
  EXPECT_EQ(e->SizingRect(), (TRect{7, 20, 72, 60}));  // 70 goes to 72 on the grid from 2
  EXPECT_EQ(e->Frame()->ScreenRect().Left, owner->ClientToScreen({7, 0}).X);
  TRect shown;
  ASSERT_TRUE(GetWindowRect(e->Frame()->Handle(), shown));
  EXPECT_EQ(shown, e->Frame()->ScreenRect());
  e->Track({start.X + 13, start.Y}, false);
  EXPECT_EQ(e->SizingRect().Right, 70);
  // Past the left edge: the width stops at the minimal width (here 0), the left edge stays.
  p->Constraints()->SetMinWidth(12);
  e->Track({start.X - 100, start.Y}, false);
  EXPECT_EQ(e->SizingRect(), (TRect{7, 20, 19, 60}));
  e->Track({start.X + 13, start.Y}, true);
  e->EndSizing();
  EXPECT_FALSE(p->GetState(psSizing));
  EXPECT_FALSE(e->Frame()->Visible());
  EXPECT_FALSE(IsWindowVisible(e->Frame()->Handle()));
  EXPECT_EQ(p->BoundsRect(), (TRect{7, 20, 72, 60}));
  // A move puts the top-left corner on the grid and stays inside the parent's inner rect.
  e->BeginSizing(15, start);
  EXPECT_TRUE(p->GetState(psMoving));
  e->Track({start.X - 100, start.Y + 1}, true);
  EXPECT_EQ(e->SizingRect(), (TRect{2, 22, 67, 62}));
  e->EndSizing();
  EXPECT_FALSE(p->GetState(psMoving));
}

TEST_F(SizingTest, ArrowKeysMoveAndGrowEverySelectedPanel) {
  const uint32_t selectable = (1u << poSizeEditor) | (1u << poDesignSelect);
  auto* a = Make({10, 10, 60, 60}, selectable);
  auto* b = Make({100, 10, 150, 60}, selectable);
  a->CreateSizeEditor(true);
  b->CreateSizeEditor(false);
  struct TCase {
    uint16_t key;
    TShiftState shift;
    TRect a_after;
    bool consumed;
  } cases[] = {
      {VK_RIGHT, {ssShift}, {10, 10, 65, 60}, true},
      {VK_LEFT, {ssAlt}, {9, 10, 64, 60}, true},
      {VK_DOWN, {}, {9, 15, 64, 65}, true},
      {VK_UP, {ssShift, ssAlt}, {9, 15, 64, 64}, true},
      {VK_RIGHT, {ssCtrl}, {9, 15, 64, 64}, false},
      {VK_TAB, {}, {9, 15, 64, 64}, false},
  };
  TRect b_expected = b->BoundsRect();
  for (const TCase& t : cases) {
    uint16_t key = t.key;
    const TRect before = a->BoundsRect();
    b->SizeEditor()->KeyNudge(key, t.shift);  // any editor moves the whole selection
    EXPECT_EQ(a->BoundsRect(), t.a_after) << t.key;
    EXPECT_EQ(key == 0, t.consumed) << t.key;
    b_expected = {b_expected.Left + t.a_after.Left - before.Left, b_expected.Top + t.a_after.Top - before.Top,
                  b_expected.Right + t.a_after.Right - before.Right, b_expected.Bottom + t.a_after.Bottom - before.Bottom};
    EXPECT_EQ(b->BoundsRect(), b_expected) << t.key;
  }
  // Sizing below the minimal size keeps it.
  a->Constraints()->SetMinWidth(50);
  SizeEditors().MoveSelected(-30, 0, 4);
  EXPECT_EQ(a->Width(), 50);
  EXPECT_EQ(b->Width(), 25);
}

TEST_F(SizingTest, DesignPicture) {
  const uint32_t selectable = (1u << poSizeEditor) | (1u << poDesignSelect) | (1u << poDesignGrid);
  owner->SetOptions(1u << poDesignGrid);
  auto* a = Make({20, 20, 120, 80}, selectable);
  auto* b = Make({160, 20, 260, 120}, selectable);
  a->SetFrameWidth(1);
  b->SetFrameWidth(1);
  SetDesignMode(true);
  a->CreateSizeEditor(true);
  b->CreateSizeEditor(false);
  Application->ProcessMessages();
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(form.get(), shot));
  ASSERT_TRUE(shot.SaveToPngFile((std::filesystem::path(TestOutputDir()) / "panel_design.png").string()));
  // The primary editor's corner handle is lime, the second one's grey.
  const TPoint pa = form->ScreenToClient(a->ClientToScreen({-4 + 4, -4 + 4}));
  const TPoint pb = form->ScreenToClient(b->ClientToScreen({-4 + 4, -4 + 4}));
  EXPECT_EQ(shot.Canvas()->Pixel(pa.X - 1, pa.Y - 1) & 0xFFFFFF, ColorToRGB(clLime) & 0xFFFFFF);
  EXPECT_EQ(shot.Canvas()->Pixel(pb.X - 1, pb.Y - 1) & 0xFFFFFF, 10526880u);
}

TEST_F(SizingTest, FocusSearch) {
  auto* a = Make({10, 10, 60, 60}, 1u << poFocusable);
  auto* b = Make({100, 10, 150, 60}, 1u << poFocusable);
  auto* c = Make({200, 10, 250, 60}, 1u << poFocusable);
  auto* stranger = Make({300, 10, 350, 60}, 1u << poFocusable, form.get());
  for (auto* p : {a, b, c}) p->SetTabStop(true);
  EXPECT_EQ(owner->FindNextPanel(a, true, true, true), b);
  EXPECT_EQ(owner->FindNextPanel(a, false, true, true), c);  // wraps
  EXPECT_EQ(owner->FindNextPanel(stranger, true, true, true), a);
  b->SetTabStop(false);
  EXPECT_EQ(owner->FindNextPanel(a, true, true, true), c);
  EXPECT_EQ(owner->FindNextPanel(a, true, true, false), b);
  b->SetOption(poFocusable, false);
  EXPECT_EQ(owner->FindNextPanel(a, true, true, false), c);
  auto* only = Make({0, 0, 10, 10}, 0, stranger);
  EXPECT_EQ(stranger->FindNextPanel(only, true, false, false), nullptr);
  owner->SelectNextPanel(a, true, true);
  EXPECT_TRUE(c->Focused());
}

TEST_F(SizingTest, ShortcutsBubbleThroughParentPanels) {
  struct TShortcutPanel : TQXCustomPanel {
    using TQXCustomPanel::TQXCustomPanel;
    uint16_t take = 0;
    int asked = 0;
    void HandleShortCut(uint16_t& key, TShiftState shift) override {
      ++asked;
      if (key == take) key = 0;
      TQXCustomPanel::HandleShortCut(key, shift);
    }
  };
  auto* outer = new TShortcutPanel(form.get());
  outer->SetParent(owner);
  auto* middle = new TShortcutPanel(form.get());
  middle->SetParent(outer);
  auto* inner = new TShortcutPanel(form.get());
  inner->SetParent(middle);
  middle->take = 'K';
  inner->Perform(WM_KEYDOWN, 'K', 0);
  EXPECT_EQ(inner->asked, 1);
  EXPECT_EQ(middle->asked, 1);
  EXPECT_EQ(outer->asked, 0);
  inner->Perform(WM_KEYDOWN, 'J', 0);
  EXPECT_EQ(outer->asked, 1);
}

TEST_F(SizingTest, DraggingASelectedPanelMovesItThroughItsEditor) {
  auto* p = Make({20, 20, 80, 80}, 1u << poSizeEditor);
  p->CreateSizeEditor(true);
  TSizeEditor* e = p->SizeEditor();
  SendMouse(p, maDown, {10, 10});
  SendMouse(p, maMove, {13, 12});  // inside the 5-pixel square: nothing yet
  EXPECT_FALSE(e->IsSizing());
  SendMouse(p, maMove, {30, 10});
  ASSERT_TRUE(e->IsSizing());
  EXPECT_EQ(e->SizingSides(), 15);
  EXPECT_TRUE(p->GetState(psMoving));
  e->Track(p->ClientToScreen({30, 10}), true);
  e->EndSizing();
  // 20 further right, on the grid from the owner's inner corner (2, 2): 42.
  EXPECT_EQ(p->BoundsRect(), (TRect{42, 22, 102, 82}));
  SendMouse(p, maUp, {30, 10});
}

TEST_F(SizingTest, NavigationKeysOfChildrenAreOfferedToTheForm) {
  // An internal form stands in through the form hook: a panel that answers dialog keys.
  auto* internal_form = Make({0, 0, 300, 200});
  std::vector<uintptr_t> offered;
  internal_form->MessageHook = [&](TObject*, TMessage& m) {
    if (m.Msg == CM_DIALOGKEY) {
      offered.push_back(m.WParam);
      m.Result = 1;
    }
  };
  PanelHooks().FindParentForm = [internal_form](TControl* c) -> TWinControl* {
    for (; c != nullptr; c = c->Parent())
      if (c == internal_form) return internal_form;
    return nullptr;
  };
  auto* container = Make({10, 10, 200, 100}, 0, internal_form);
  EXPECT_EQ(container->Perform(CM_CHILDKEY, VK_TAB, 0), 1);
  EXPECT_EQ(container->Perform(CM_CHILDKEY, 'A', 0), 0);
  container->SetOption(poOwnNavKeys, true);
  EXPECT_EQ(container->Perform(CM_CHILDKEY, VK_DOWN, 0), 0);
  EXPECT_EQ(offered, (std::vector<uintptr_t>{VK_TAB}));
  EXPECT_EQ(container->Perform(CM_WANTSPECIALKEY, VK_LEFT, 0), 1);
  PanelHooks().FindParentForm = nullptr;
  internal_form->MessageHook = nullptr;
}

TEST_F(SizingTest, ArrowKeysReachTheFocusedPanelsEditor) {
  auto* p = Make({20, 20, 80, 80}, (1u << poSizeEditor) | (1u << poFocusable));
  p->SetFocus();
  ASSERT_TRUE(p->Focused());
  // Switching the option on while focused selects the panel.
  p->SetOption(poSizeEditor, false);
  p->SetOption(poSizeEditor, true);
  ASSERT_NE(p->SizeEditor(), nullptr);
  SendKey(VK_RIGHT);
  EXPECT_EQ(p->Left(), 25);
  // CM_CHILDKEY's lParam is the control the key arrived at; an address whose bits look like the
  // key data's Alt flag does not make the step fine.
  EXPECT_EQ(p->Perform(CM_CHILDKEY, VK_LEFT, AltMask | 0x10), 1);
  EXPECT_EQ(p->Left(), 20);
  SendKey(VK_RIGHT);
  EXPECT_EQ(p->Left(), 25);
  SendKey(VK_DOWN, {ssShift});
  EXPECT_EQ(p->Height(), 65);
  p->SetOption(poSizeEditor, false);
  EXPECT_EQ(p->SizeEditor(), nullptr);
  EXPECT_EQ(SizeEditors().Count(), 0);
  SendKey(VK_RIGHT);
  EXPECT_EQ(p->Left(), 25);
}

}  // namespace
}  // namespace qx
