// Window handles, the posted-message queue, child lists and alignment.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/tests/ui_fixture.h"

namespace qx::testing {
namespace {

using WindowsTest = UITest;

TEST_F(WindowsTest, HandleWaitsForShowingParentAndCreationSendsOneShowingChanged) {
  // The rectangle is left, top, right, bottom, so this probe is 50 by 30. Logged chooses which
  // messages a probe writes to the shared log, each as its name and the message.
  TProbe* p = MakeProbe("p", {10, 10, 60, 40});
  TProbe* hidden = new TProbe(form.get(), &log, "hidden");
  // Hidden before it gets its parent, so that showing the form passes it by and it has no window
  // until its own Show.
  hidden->SetVisible(false);
  hidden->SetParent(form.get());
  TProbe* inner = MakeProbe("inner", {1, 1, 5, 5}, p);
  for (TProbe* c : {p, hidden, inner}) c->Logged = {CM_SHOWINGCHANGED};

  EXPECT_FALSE(p->HandleAllocated());
  EXPECT_FALSE(inner->HandleAllocated());
  // Before a window exists the client rect is the control's own size.
  EXPECT_EQ(p->ClientRect(), (TRect{0, 0, 50, 30}));

  form->Show();
  EXPECT_TRUE(p->HandleAllocated());
  EXPECT_TRUE(inner->HandleAllocated());
  EXPECT_TRUE(p->Showing());
  EXPECT_FALSE(hidden->HandleAllocated());
  // The children become showing before their parent, each once.
  EXPECT_EQ(log, (TLog{"inner CM_SHOWINGCHANGED", "p CM_SHOWINGCHANGED"}));

  log.clear();
  hidden->Show();
  EXPECT_TRUE(hidden->HandleAllocated());
  EXPECT_EQ(log, (TLog{"hidden CM_SHOWINGCHANGED"}));
}

TEST_F(WindowsTest, ControlUnderAParentlessWindowControlGetsNoHandle) {
  // The form is only the owner here. No SetParent is called on root, so showing the form does not
  // reach it or its child.
  TWinControl* root = new TWinControl(form.get());
  root->SetBounds(0, 0, 100, 100);
  TProbe* p = new TProbe(form.get(), &log, "p");
  p->SetParent(root);
  form->Show();
  EXPECT_FALSE(root->HandleAllocated());
  EXPECT_FALSE(p->HandleAllocated());
  // HandleNeeded makes the parent's window first.
  EXPECT_NE(p->Handle(), 0u);
  EXPECT_TRUE(root->HandleAllocated());
}

TEST_F(WindowsTest, HandlesAreNeverReusedAndDieWithTheirControl) {
  form->Show();
  std::set<HWND> seen;
  for (int i = 0; i < 5; ++i) {
    TProbe* p = MakeProbe("p", {0, 0, 10, 10});
    // The handle is read while the control is alive, to be looked up again after its end.
    HWND h = p->Handle();
    EXPECT_TRUE(seen.insert(h).second) << "handle reused: " << h;
    EXPECT_EQ(FindControl(h), p);
    // Even rounds delete the control while it still has its parent; odd rounds take it out of the
    // parent first. Both ways must unregister the handle.
    if (i % 2 == 0) {
      delete p;
    } else {
      p->SetParent(nullptr);  // leaving the parent destroys the window
      EXPECT_FALSE(p->HandleAllocated());
      delete p;
    }
    EXPECT_EQ(FindControl(h), nullptr);
  }
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  HWND before = p->Handle();
  // Recreation gives the same control a new handle, so a handle saved earlier no longer finds it
  // and must be fetched again.
  p->RecreateWnd();
  EXPECT_TRUE(p->HandleAllocated());
  EXPECT_NE(p->Handle(), before);
  EXPECT_EQ(FindControl(before), nullptr);
}

TEST_F(WindowsTest, PostedMessagesArriveInOrderAfterTheHandlerReturns) {
  form->Show();
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  p->Logged = {WM_USER + 1, WM_USER + 2, WM_USER + 3};
  // The hook returns true for the message it takes and false for the rest. The probe logs a
  // message before calling the hook, which is why "p WM_USER+1" stands before "handler returns".
  p->Hook = [&](TMessage& m) {
    if (m.Msg != WM_USER + 1) return false;
    EXPECT_TRUE(PostMessage(p->Handle(), WM_USER + 2, 0, 0));
    EXPECT_TRUE(PostMessage(p->Handle(), WM_USER + 3, 0, 0));
    log.push_back("handler returns");
    return true;
  };
  PostMessage(p->Handle(), WM_USER + 1, 0, 0);
  // Posting only queues; nothing is delivered until ProcessMessages runs.
  EXPECT_TRUE(log.empty());
  Application->ProcessMessages();
  EXPECT_EQ(log, (TLog{"p WM_USER+1", "handler returns", "p WM_USER+2", "p WM_USER+3"}));
}

TEST_F(WindowsTest, MessagesPostedFromOtherThreadsJoinTheOneQueueInOrder) {
  form->Show();
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  std::vector<uintptr_t> got;
  p->Hook = [&](TMessage& m) {
    if (m.Msg == WM_USER + 4) got.push_back(m.WParam);
    return false;
  };
  // The handle is taken on this thread, so the worker uses just the number and never touches the
  // control. The hook runs from ProcessMessages on this thread, so the vector needs no lock.
  HWND h = p->Handle();
  std::thread worker([h] {
    for (uintptr_t i = 0; i < 100; ++i) PostMessage(h, WM_USER + 4, i, 0);
  });
  // Joining first guarantees that all 100 messages are queued before the queue is drained.
  worker.join();
  Application->ProcessMessages();
  ASSERT_EQ(got.size(), 100u);
  for (uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

TEST_F(WindowsTest, MessageForADestroyedWindowIsDropped) {
  form->Show();
  TProbe* gone = MakeProbe("gone", {0, 0, 10, 10});
  TProbe* stays = MakeProbe("stays", {0, 0, 10, 10});
  gone->Logged = stays->Logged = {WM_USER + 5};
  HWND h = gone->Handle();
  PostMessage(h, WM_USER + 5, 0, 0);
  PostMessage(stays->Handle(), WM_USER + 5, 0, 0);
  // One message for this window is already queued. It must vanish without holding up the one
  // behind it for the other probe, while a post made after the deletion is refused at once.
  delete gone;
  EXPECT_FALSE(PostMessage(h, WM_USER + 5, 0, 0));
  Application->ProcessMessages();
  EXPECT_EQ(log, (TLog{"stays WM_USER+5"}));
}

TEST_F(WindowsTest, SendMessageAnswersTheHandlersResult) {
  form->Show();
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  p->Hook = [](TMessage& m) {
    if (m.Msg != WM_USER + 9) return false;
    m.Result = static_cast<intptr_t>(m.WParam) + m.LParam;
    return true;
  };
  // The answer is the Result the hook stored, 40 + 2. Perform reaches the same hook without a
  // handle, and a handle that belongs to no window answers 0.
  EXPECT_EQ(SendMessage(p->Handle(), WM_USER + 9, 40, 2), 42);
  EXPECT_EQ(p->Perform(WM_USER + 9, 1, 1), 2);
  EXPECT_EQ(SendMessage(0x7FFFFFFF, WM_USER + 9, 40, 2), 0);
}

TEST_F(WindowsTest, ApplicationWindowHandsMessagesToItsHooks) {
  std::vector<uint32_t> seen;
  Application->HookMainWindow([&](TMessage& m) {
    seen.push_back(m.Msg);
    m.Result = 7;
    return true;
  });
  EXPECT_EQ(SendMessage(Application->Handle(), 1034, 0, 0), 7);
  PostMessage(Application->Handle(), 1035, 0, 0);
  PostMessage(Application->Handle(), 32439, 0, 0);
  Application->ProcessMessages();
  // The hook holds a reference to the local vector while Application lives on after the test, so
  // it has to be removed before the test returns.
  Application->UnhookMainWindow();
  EXPECT_EQ(seen, (std::vector<uint32_t>{1034, 1035, 32439}));
}

// A control that frees itself on message 1025 (the deferred free).
class TSelfFreeing : public TProbe {
public:
  using TProbe::TProbe;
  void WndProc(TMessage& m) override {
    if (m.Msg == 1025) {
      // The object is gone after this, so the method must return without touching a member or
      // calling the base class. The message is therefore neither logged nor offered to a hook.
      delete this;
      return;
    }
    TProbe::WndProc(m);
  }
};

constexpr uint32_t kDeferredFree = 1025;
// Ties the literal used in TSelfFreeing to WM_USER + 1, so the WM_USER + 2 posted in the next test
// is surely a different message.
static_assert(kDeferredFree == WM_USER + 1);

TEST_F(WindowsTest, DeferredFreeRunsFromTheLoopAndLaterMessagesAreDropped) {
  form->Show();
  bool destroyed = false;
  auto* p = new TSelfFreeing(form.get(), &log, "p");
  p->SetParent(form.get());
  p->destroyed_ = &destroyed;
  p->Logged = {WM_USER + 2};
  HWND h = p->Handle();
  PostMessage(h, kDeferredFree, 0, 0);
  // Queued behind the message that frees the control. It is in Logged, so an empty log afterwards
  // proves that it was dropped and not delivered.
  PostMessage(h, WM_USER + 2, 0, 0);
  EXPECT_FALSE(destroyed);
  Application->ProcessMessages();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(log.empty());
  // The control was both child and component of the form, and its destructor must take it off both
  // lists.
  EXPECT_EQ(form->ControlCount(), 0);
  EXPECT_EQ(form->ComponentCount(), 0);
}

TEST_F(WindowsTest, ControlFreedInsideItsOwnMouseHandlerIsSafe) {
  TUITestClock clock;
  form->Show();
  bool destroyed = false;
  TProbe* p = MakeProbe("p", {10, 10, 50, 50});
  p->destroyed_ = &destroyed;
  // The sender is the probe itself, so it is deleted while its mouse message is still being
  // dispatched. The dispatch must not use the control afterwards, nor leave the mouse capture on
  // its handle.
  p->OnMouseDown = [&](TObject* sender, TMouseButton, TShiftState, int, int) { delete sender; };
  SendMouse(p, maDown, {5, 5});
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(GetCapture(), 0u);
  Application->ProcessMessages();
}

TEST_F(WindowsTest, FormReleaseFreesTheFormFromTheLoop) {
  bool destroyed = false;
  struct TWatchedForm : TForm {
    bool* flag;
    TWatchedForm(bool* f) : TForm(nullptr), flag(f) {}
    ~TWatchedForm() override { *flag = true; }
  };
  // Held by a plain pointer because Release hands the deletion to the message loop; a smart
  // pointer would delete the form a second time.
  auto* f = new TWatchedForm(&destroyed);
  f->Show();
  f->Release();
  EXPECT_FALSE(destroyed);
  Application->ProcessMessages();
  EXPECT_TRUE(destroyed);
}

TEST_F(WindowsTest, ChildListNotificationsComeInTheClassLibrarysOrder) {
  TProbe* parent = MakeProbe("parent", {0, 0, 100, 100});
  parent->Logged = {CM_CONTROLCHANGE, CM_CONTROLLISTCHANGE};
  TControl* child = nullptr;
  parent->Hook = [&](TMessage& m) {
    if (m.Msg == CM_CONTROLLISTCHANGE || m.Msg == CM_CONTROLCHANGE) {
      // CM_CONTROLCHANGE arrives while the child is in the list, both ways, and
      // CM_CONTROLLISTCHANGE while it is not. So inserting sends the list message first and
      // removing sends it last. A nonzero LParam means inserting.
      bool member = parent->ContainsControl(child) && child != parent;
      log.push_back(std::string(m.LParam ? "inserting" : "removing") + (member ? " member" : " outside"));
    }
    return false;
  };
  auto* c = new TProbe(form.get(), nullptr, "c");
  // The hook reads this variable by reference, so it must be set before SetParent sends the first
  // notification.
  child = c;
  c->SetParent(parent);
  c->SetParent(nullptr);
  EXPECT_EQ(log, (TLog{"parent CM_CONTROLLISTCHANGE", "inserting outside", "parent CM_CONTROLCHANGE",
                       "inserting member", "parent CM_CONTROLCHANGE", "removing member",
                       "parent CM_CONTROLLISTCHANGE", "removing outside"}));
}

TEST_F(WindowsTest, BringToFrontMovesTheControlToTheEndOfItsParentsList) {
  TProbe* a = MakeProbe("a", {0, 0, 10, 10});
  TProbe* b = MakeProbe("b", {0, 0, 10, 10});
  TProbe* c = MakeProbe("c", {0, 0, 10, 10});
  // The list goes from a, b, c to b, c, a, and SendToBack then makes it c, b, a. The tab order
  // keeps the order of creation.
  a->BringToFront();
  EXPECT_EQ(form->Controls(2), a);
  c->SendToBack();
  EXPECT_EQ(form->Controls(0), c);
  EXPECT_EQ(form->Controls(1), b);
  // Tab order is separate from the z-order.
  EXPECT_EQ(a->TabOrder(), 0);
  EXPECT_EQ(c->TabOrder(), 2);
}

TEST_F(WindowsTest, AlignmentFillsTopBottomLeftRightThenClient) {
  form->SetBounds(0, 0, 200, 100);
  TProbe* top = MakeProbe("top", {0, 0, 10, 20});
  TProbe* bottom = MakeProbe("bottom", {0, 0, 10, 15});
  TProbe* left = MakeProbe("left", {0, 0, 30, 10});
  TProbe* right = MakeProbe("right", {0, 0, 25, 10});
  TProbe* client = MakeProbe("client", {0, 0, 10, 10});
  // Set in an order unlike the result's.
  client->SetAlign(alClient);
  right->SetAlign(alRight);
  bottom->SetAlign(alBottom);
  left->SetAlign(alLeft);
  top->SetAlign(alTop);
  // Top and bottom take the full width first, leaving 20 to 85 for the sides. Right starts at 200
  // - 25 = 175, and the client gets what remains, 30 to 175. The order of the SetAlign calls must
  // not matter.
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 200, 20}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 85, 200, 100}));
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 20, 30, 85}));
  EXPECT_EQ(right->BoundsRect(), (TRect{175, 20, 200, 85}));
  EXPECT_EQ(client->BoundsRect(), (TRect{30, 20, 175, 85}));

  // A shown form realigns when it is resized; constraints hold the client's width.
  form->Show();
  // The space left for the client after the resize is 30 to 275, but the limit stops it at 130.
  // The gap up to the right control stays empty.
  client->Constraints()->SetMaxWidth(100);
  form->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 185, 300, 200}));
  EXPECT_EQ(right->BoundsRect(), (TRect{275, 20, 300, 185}));
  EXPECT_EQ(client->BoundsRect(), (TRect{30, 20, 130, 185}));

  // Hiding a control gives its space to the others.
  top->Hide();
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 0, 30, 185}));
}

TEST_F(WindowsTest, DisableAlignDefersAlignmentUntilEnabled) {
  form->SetBounds(0, 0, 200, 100);
  TProbe* a = MakeProbe("a", {0, 0, 10, 20});
  form->DisableAlign();
  a->SetAlign(alTop);
  // While alignment is disabled the request is only remembered in csAlignmentNeeded. EnableAlign
  // carries it out and clears the flag, so every DisableAlign needs its EnableAlign.
  EXPECT_EQ(a->Width(), 10);
  EXPECT_TRUE(form->ControlState().Contains(csAlignmentNeeded));
  form->EnableAlign();
  EXPECT_EQ(a->Width(), 200);
  EXPECT_FALSE(form->ControlState().Contains(csAlignmentNeeded));
}

TEST_F(WindowsTest, ParentColorAndFontFollowTheParentUntilSetOwn) {
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  TProbe* q = MakeProbe("q", {0, 0, 10, 10}, p);
  form->SetColor(clRed);
  EXPECT_EQ(p->Color(), clRed);
  EXPECT_EQ(q->Color(), clRed);
  // Setting an own colour cuts the link to the form, but q still follows its parent, so it takes
  // the new colour from p.
  p->SetColor(0x123456);
  EXPECT_FALSE(p->ParentColor());
  EXPECT_EQ(q->Color(), 0x123456);
  form->Font()->SetName("Tahoma");
  EXPECT_EQ(q->Font()->Name(), "Tahoma");
  // Changing just the size detaches the whole font. That is why q keeps the name "Tahoma" when the
  // form turns to "Arial".
  q->Font()->SetSize(12);
  EXPECT_FALSE(q->ParentFont());
  form->Font()->SetName("Arial");
  EXPECT_EQ(p->Font()->Name(), "Arial");
  EXPECT_EQ(q->Font()->Name(), "Tahoma");
}

TEST_F(WindowsTest, SizeAndWindowPositionMessagesFollowBoundsOfALiveWindow) {
  form->Show();
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  std::vector<uint32_t> flags;
  p->Logged = {WM_SIZE};
  p->Hook = [&](TMessage& m) {
    if (m.Msg == WM_WINDOWPOSCHANGED) flags.push_back(reinterpret_cast<TWindowPos*>(m.LParam)->flags);
    return false;
  };
  // SetBounds takes left, top, width and height, unlike MakeProbe. The first call changes only the
  // position and the second only the width, so each message carries the flag for the part that
  // stayed, and WM_SIZE comes once.
  p->SetBounds(5, 5, 10, 10);
  p->SetBounds(5, 5, 20, 10);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_TRUE(flags[0] & SWP_NOSIZE);
  EXPECT_FALSE(flags[0] & SWP_NOMOVE);
  EXPECT_TRUE(flags[1] & SWP_NOMOVE);
  EXPECT_FALSE(flags[1] & SWP_NOSIZE);
  EXPECT_EQ(log, (TLog{"p WM_SIZE"}));
  // The form stands at (100, 100) and the probe at (5, 5) inside it, so client point (1, 2) is
  // (106, 107) on the screen.
  EXPECT_EQ(p->ClientToScreen({1, 2}), (TPoint{100 + 5 + 1, 100 + 5 + 2}));
}

}  // namespace
}  // namespace qx::testing

namespace qx::testing {
namespace {

TEST_F(WindowsTest, WindowFunctionsWorkOnHandles) {
  form->Show();
  TProbe* p = MakeProbe("p", {5, 5, 45, 35});
  std::vector<uint32_t> flags;
  p->Logged = {WM_SIZE};
  p->Hook = [&](TMessage& m) {
    if (m.Msg == WM_WINDOWPOSCHANGED) flags.push_back(reinterpret_cast<TWindowPos*>(m.LParam)->flags);
    return false;
  };
  HWND h = p->Handle();
  // A frame change alone still reaches the window, with both "no size" and "no move".
  ASSERT_TRUE(SetWindowPos(h, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE));
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0] & (SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED), SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  // SWP_NOSIZE makes the zero width and height ignored, so the probe stays 40 by 30. The position
  // is relative to the parent, while GetWindowRect answers in screen coordinates, 100 more each
  // way.
  ASSERT_TRUE(SetWindowPos(h, 0, 7, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(p->BoundsRect(), (TRect{7, 8, 47, 38}));
  EXPECT_TRUE(log.empty());  // moved, not sized
  TRect r;
  ASSERT_TRUE(GetWindowRect(h, r));
  EXPECT_EQ(r, (TRect{107, 108, 147, 138}));
  ASSERT_TRUE(GetClientRect(h, r));
  EXPECT_EQ(r, (TRect{0, 0, 40, 30}));
  EXPECT_EQ(WindowFromPoint({120, 120}), h);
  // The probe ends at 147 on the screen, so x = 160 falls on the form.
  EXPECT_EQ(WindowFromPoint({160, 120}), form->Handle());
  EXPECT_TRUE(IsWindowVisible(h));
  // Hides the window without going through the control, whose Visible property stays true. Code
  // that asks the control and code that asks the handle can thus get different answers.
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(p->Visible());
  // Styles as made by CreateParams, and changed later.
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE)) & (WS_CHILD | WS_POPUP), WS_CHILD);
  // SetWindowLong returns the previous value, so 0 here means that no extended style was set
  // before.
  EXPECT_EQ(SetWindowLong(h, GWL_EXSTYLE, static_cast<int32_t>(WS_EX_TRANSPARENT)), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_EXSTYLE)), WS_EX_TRANSPARENT);
  // The region belongs to the window once set; the window answers a copy of its shape.
  HRGN shape = CreateRectRgn(0, 0, 1, 1);
  // GetWindowRgn copies into a region the caller already has, so one must be created first,
  // whatever its shape.
  EXPECT_EQ(GetWindowRgn(h, shape), ERROR_REGION) << "no shape yet";
  HRGN round = CreateRectRgn(0, 0, 10, 10);
  HRGN corner = CreateRectRgn(20, 20, 30, 30);
  // The result replaces the first region and keeps nothing of corner, which can be deleted at
  // once. The two squares do not touch, so the shape is complex, and (15, 15) lies between them.
  CombineRgn(round, round, corner, RGN_OR);
  DeleteObject(corner);
  EXPECT_TRUE(SetWindowRgn(h, round, true));
  // Deleting is refused because the window owns this region since SetWindowRgn. The copy in shape
  // still belongs to the test, which deletes it below.
  EXPECT_FALSE(DeleteObject(round));
  EXPECT_EQ(GetWindowRgn(h, shape), COMPLEXREGION);
  struct Probe {
    TPoint point;
    bool inside;
  } probes[] = {{{5, 5}, true}, {{25, 25}, true}, {{15, 15}, false}, {{35, 5}, false}};
  for (const Probe& probe : probes)
    EXPECT_EQ(PtInRegion(shape, probe.point.X, probe.point.Y), probe.inside) << probe.point.X << "," << probe.point.Y;
  EXPECT_TRUE(SetWindowRgn(h, 0, true));
  EXPECT_EQ(GetWindowRgn(h, shape), ERROR_REGION) << "rectangular again";
  DeleteObject(shape);
  EXPECT_FALSE(IsWindowVisible(0x7FFFFFF0));
  EXPECT_FALSE(SetWindowPos(0x7FFFFFF0, 0, 0, 0, 0, 0, 0));
}

TEST_F(WindowsTest, TopLevelFormKeepsTheMinimumItAnswersToGetMinMaxInfo) {
  form->Show();
  form->WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_GETMINMAXINFO) {
      reinterpret_cast<TMinMaxInfo*>(m.LParam)->ptMinTrackSize = {200, 150};
      return;
    }
    // Forwards to WndProc and not to WindowProc, which would call this lambda again without end.
    form->WndProc(m);
  };
  form->SetBounds(100, 100, 120, 400);
  // The width asked for, 120, is raised to the minimum of 200. The height of 400 is above 150 and
  // stays, giving a right edge of 300 and a bottom of 500.
  EXPECT_EQ(form->BoundsRect(), (TRect{100, 100, 300, 500}));
  // The form outlives the test body, so the replacement is taken off before the body ends.
  form->WindowProc = nullptr;
}

TEST_F(WindowsTest, SystemMetricsAndParametersAreTheWindowsDefaults) {
  // The first rectangle is the screen and the second the work area, here 40 pixels shorter. The
  // setting lasts beyond the test, so the reset at the end keeps it from reaching other tests.
  SetScreenMetrics({0, 0, 1280, 1024}, {0, 0, 1280, 984});
  struct TCase {
    int index;
    int value;
  } cases[] = {{SM_CXSCREEN, 1280}, {SM_CYSCREEN, 1024}, {SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17},
               {SM_CXDRAG, 4},      {SM_CYDRAG, 4},      {SM_CXFULLSCREEN, 1280}};
  for (const TCase& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
  uint32_t lines = 0;
  EXPECT_TRUE(SystemParametersInfo(SPI_GETWHEELSCROLLLINES, &lines));
  EXPECT_EQ(lines, 3u);
  TRect work;
  EXPECT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, &work));
  EXPECT_EQ(work, (TRect{0, 0, 1280, 984}));
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  ResetScreenMetrics();
}

}  // namespace
}  // namespace qx::testing
