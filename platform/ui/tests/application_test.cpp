// The application: exceptions at the entries from the window system, modal loops, timers, the
// screen and the hooks it installs for the lower subsystems.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/ui/timers.h"
#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui_hooks.h"

namespace qx::testing {
namespace {

using ApplicationTest = UITest;

// Four messages are handled inside the modal loop: three throw and the last one sets the result.
// ShowModal can answer mrOk only if the loop outlives all three exceptions.
TEST_F(ApplicationTest, ExceptionInAHandlerReachesHandleExceptionAndTheModalLoopGoesOn) {
  TProbe* owner_probe = nullptr;
  auto* dialog = new TForm(form.get());
  owner_probe = new TProbe(dialog, &log, "p");
  owner_probe->SetParent(dialog);
  owner_probe->Hook = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) RaiseException("boom");
    if (m.Msg == WM_USER + 2) throw EAbort();
    if (m.Msg == WM_USER + 3) throw std::runtime_error("std error");
    if (m.Msg == WM_USER + 4) dialog->SetModalResult(mrOk);
    return false;
  };
  // Posted while the form is being shown, the messages wait in the queue until the modal loop
  // takes them.
  dialog->OnShow = [&](TObject*) {
    HWND h = owner_probe->Handle();
    for (uint32_t n = 1; n <= 4; ++n) PostMessage(h, WM_USER + n, 0, 0);
  };
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  // The EAbort of the second message is missing on purpose: it ends the handler silently and is
  // not reported.
  EXPECT_EQ(errors, (std::vector<std::string>{"boom", "std error"}));
  EXPECT_FALSE(dialog->Visible());
  EXPECT_EQ(Application->ModalLevel(), 0);
}

// The events go straight into Qt's handlers, and Qt does not support exceptions unwinding through
// its event delivery, so they have to be caught at the entry and reported instead.
TEST_F(ApplicationTest, ExceptionInAnInputHandlerStaysOutOfTheWindowSystem) {
  TUITestClock clock;
  form->Show();
  TProbe* p = MakeProbe("p", {0, 0, 50, 50});
  p->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int, int) { RaiseException("from the mouse"); };
  p->OnKeyDown = [](TObject*, uint16_t&, TShiftState) { RaiseException("from a key"); };
  SendMouse(p, maDown, {1, 1});
  SendMouse(p, maUp, {1, 1});
  // Keys go to the focused control, so without this the probe's key handler would not be the one
  // reached.
  p->SetFocus();
  SendKey('K');
  EXPECT_EQ(errors, (std::vector<std::string>{"from the mouse", "from a key"}));
}

// The outer form posts WM_USER + 1, whose hook opens the inner form from within the outer loop.
// The inner form posts WM_USER + 2, whose hook closes it; only then does the first hook go on and
// give the outer form its result.
TEST_F(ApplicationTest, NestedModalLoopsEndInnerFirst) {
  auto* outer = new TForm(form.get());
  auto* inner = new TForm(form.get());
  std::vector<std::string> order;
  outer->OnShow = [&](TObject*) {
    PostMessage(Application->Handle(), WM_USER + 1, 0, 0);
  };
  Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg != WM_USER + 1) return false;
    // Inside the outer loop: a second loop, ended by a timer-like posted message.
    inner->OnShow = [&](TObject*) { PostMessage(Application->Handle(), WM_USER + 2, 0, 0); };
    order.push_back("inner starts");
    TModalResult r = inner->ShowModal();
    order.push_back("inner ended " + std::to_string(r));
    outer->SetModalResult(mrYes);
    return true;
  });
  Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg != WM_USER + 2) return false;
    // Both loops are running at this point, and the outer form is disabled while the inner one is
    // modal.
    EXPECT_EQ(Application->ModalLevel(), 2);
    EXPECT_FALSE(outer->Enabled());
    inner->Close();  // a modal form closes with Cancel
    return true;
  });
  EXPECT_EQ(outer->ShowModal(), mrYes);
  Application->UnhookMainWindow();
  // The 2 is mrCancel, the result that Close gives a modal form.
  EXPECT_EQ(order, (std::vector<std::string>{"inner starts", "inner ended 2"}));
  EXPECT_TRUE(outer->Enabled());
}

TEST_F(ApplicationTest, TerminateEndsAModalLoopWithCancel) {
  auto* dialog = new TForm(form.get());
  dialog->OnShow = [](TObject*) { PostMessage(Application->Handle(), WM_USER + 7, 0, 0); };
  Application->HookMainWindow([](TMessage& m) {
    if (m.Msg == WM_USER + 7) Application->Terminate();
    return false;
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  Application->UnhookMainWindow();
  // Application is shared by the whole process, so a flag left set would reach the tests that
  // follow.
  ResetTerminatedForTests();
}

// With OnException empty, an exception ends in an error box, while Abort stays silent here too. Of
// the two messages posted to the probe only the second therefore adds an entry to boxes.
TEST_F(ApplicationTest, ShowExceptionUsesTheMessageBoxWithoutAHandler) {
  Application->OnException = nullptr;
  std::vector<std::string> boxes;
  SetMessageBoxResponder([&](const std::string& text, const std::string&, uint32_t flags) {
    boxes.push_back(text + (flags & MB_ICONERROR ? " (error)" : ""));
    return IDOK;
  });
  form->Show();
  // This one goes to the form, not to the probe, so the hook that raises does not see it.
  PostMessage(form->Handle(), WM_USER + 1, 0, 0);
  TProbe* p = MakeProbe("p", {0, 0, 5, 5});
  p->Hook = [](TMessage& m) {
    if (m.Msg == WM_USER + 1) RaiseException("Ошибка");
    if (m.Msg == WM_USER + 2) Abort();
    return false;
  };
  PostMessage(p->Handle(), WM_USER + 2, 0, 0);
  PostMessage(p->Handle(), WM_USER + 1, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Ошибка (error)"}));
}

// Before the control library installs its boxes, the window system's own box answers: its buttons
// speak the system's language and each one answers its own result.
TEST_F(ApplicationTest, TheFallbackMessageBoxNamesItsButtonsInRussian) {
  struct TCase {
    uint32_t flags;
    std::vector<std::string> captions;
    int press;
    int answer;
  };
  const TCase cases[] = {
      {MB_OK | MB_ICONERROR, {"Ок"}, 0, IDOK},
      {MB_OKCANCEL, {"Ок", "Отмена"}, 0, IDOK},
      {MB_OKCANCEL, {"Ок", "Отмена"}, 1, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {"Да", "Нет"}, 1, IDNO},
      {MB_YESNOCANCEL, {"Да", "Нет", "Отмена"}, 2, IDCANCEL},
  };
  // Both ways of answering a box are removed, which leaves the window system's own box to be shown
  // and pressed.
  SetMessageBoxResponder(nullptr);
  SetMessageBoxHandler(nullptr);
  for (const TCase& c : cases) {
    std::vector<std::string> shown;
    // The handler records the captions and returns the index to press: for MB_OKCANCEL index 1 is
    // the second caption, and the box answers IDCANCEL.
    SetMessageBoxShownHandler(
        [&](const std::vector<std::string>& captions) {
          shown = captions;
          return c.press;
        },
        TestOutputDir() + "/fallback_message_box_" + std::to_string(c.flags) + ".png");
    EXPECT_EQ(UIMessageBox("Не удалось открыть файл", "Ошибка", c.flags), c.answer) << c.flags;
    EXPECT_EQ(shown, c.captions) << c.flags;
  }
  // The handler refers to locals of the loop that are gone by now, so it must not stay installed.
  SetMessageBoxShownHandler(nullptr);
}

// --- timers ---

TEST_F(ApplicationTest, TimersFireInDueOrderOnTheTestClock) {
  TUITestClock clock;
  std::vector<std::string> fired;
  TTimer fast(nullptr), slow(nullptr), off(nullptr);
  uint64_t start = GetTickCount64();
  fast.SetInterval(100);
  fast.SetOnTimer([&](TObject*) { fired.push_back("fast@" + std::to_string(GetTickCount64() - start)); });
  slow.SetInterval(250);
  slow.SetOnTimer([&](TObject*) { fired.push_back("slow@" + std::to_string(GetTickCount64() - start)); });
  off.SetEnabled(false);
  off.SetOnTimer([&](TObject*) { fired.push_back("off"); });
  clock.Advance(450);
  // Firings are interleaved by due time, not grouped by timer, and the disabled timer adds none.
  // The clock still ends at 450, past the last firing at 400.
  EXPECT_EQ(fired, (std::vector<std::string>{"fast@100", "fast@200", "slow@250", "fast@300", "fast@400"}));
  EXPECT_EQ(GetTickCount64() - start, 450u);
  fast.SetEnabled(false);
  fired.clear();
  clock.Advance(100);
  // The clock runs from 450 to 550 here. The slow timer keeps its rhythm from 250 and falls due at
  // 500, unaffected by where the first Advance stopped.
  EXPECT_EQ(fired, (std::vector<std::string>{"slow@500"}));
}

TEST_F(ApplicationTest, SlowTimerHandlerBuildsNoBacklogAndErrorsGoToTheApplication) {
  TUITestClock clock;
  int calls = 0;
  TTimer t(nullptr);
  t.SetInterval(50);
  t.SetOnTimer([&](TObject*) {
    ++calls;
    // Moves the clock from 50 to 550 inside the handler, already past the target of the first
    // Advance, which therefore fires nothing more.
    if (calls == 1) clock.Clock().Advance(500);  // a handler that takes 500 ms
    if (calls == 2) RaiseException("timer failed");
  });
  clock.Advance(50);
  EXPECT_EQ(calls, 1);
  // The ten intervals the handler took give one late tick, then the regular one.
  clock.Advance(50);
  // The second Advance runs from 550 to 600 and sees two ticks. The late one raises the error as
  // call 2, and call 3 shows that the timer survives it.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(errors, (std::vector<std::string>{"timer failed"}));
}

TEST_F(ApplicationTest, TimerFiresOnTheRealClockInsideTheLoop) {
  int calls = 0;
  TTimer t(nullptr);
  {
    // Armed under a test clock far from the real one: it must not wait for that clock's time.
    TUITestClock clock;
    // A due time kept from this clock would lie some 35 years of milliseconds ahead, and the loop
    // below would not end. Leaving the scope arms the timer again on the real clock.
    clock.Clock().SetTickCount(uint64_t{1} << 40);
    t.SetInterval(1);
    t.SetOnTimer([&](TObject*) {
      // The handler stops its own timer while it is being fired, which has to be allowed.
      if (++calls == 2) t.SetEnabled(false);
    });
  }
  while (calls < 2) Application->HandleMessage();
  EXPECT_FALSE(t.Enabled());
}

// --- screen and hooks ---

TEST_F(ApplicationTest, WorkAreaChangeIsSignalledAndSentToTopLevelForms) {
  form->Show();
  TRect seen_by_signal;
  uintptr_t seen_by_form = 0;
  // Reads the work area inside the signal, so the new value must be in place before listeners are
  // called.
  Screen().OnWorkAreaChanged.push_back([&] { seen_by_signal = Screen().WorkAreaRect(); });
  form->WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_SETTINGCHANGE) seen_by_form = m.WParam;
    // Replacing WindowProc takes over all of the form's messages; passing them on keeps its normal
    // handling.
    form->WndProc(m);
  };
  SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 728});
  SetScreenMetrics({0, 0, 1024, 768}, {0, 40, 1024, 768});
  // The listener and the window procedure refer to locals of this test, so both are taken out
  // before it ends.
  Screen().OnWorkAreaChanged.clear();
  form->WindowProc = nullptr;
  // Two changes were made, and the later one, with the strip at the top, is what remains.
  EXPECT_EQ(seen_by_signal, (TRect{0, 40, 1024, 768}));
  EXPECT_EQ(seen_by_form, SPI_SETWORKAREA);
  EXPECT_EQ(Screen().Width(), 1024);
  TRect r;
  EXPECT_TRUE(UIScreenWorkArea(r));
  EXPECT_EQ(r, (TRect{0, 40, 1024, 768}));
  ResetScreenMetrics();
}

TEST_F(ApplicationTest, ScreenCentredFormOpensInTheMiddleOfTheWorkArea) {
  SetScreenMetrics({0, 0, 1000, 800}, {0, 0, 1000, 760});
  form->SetPosition(poScreenCenter);
  form->SetBounds(0, 0, 300, 200);
  form->Show();
  // Centred in the work area, not the screen: (1000 - 300) / 2 = 350 and (760 - 200) / 2 = 280.
  // The full height of 800 would give a top of 300.
  EXPECT_EQ(form->BoundsRect(), (TRect{350, 280, 650, 480}));
  ResetScreenMetrics();
}

TEST_F(ApplicationTest, HooksOfTheLowerSubsystemsReachTheUI) {
  form->Show();
  TProbe* p = MakeProbe("p", {0, 0, 5, 5});
  p->Logged = {WM_CHAR, WM_USER + 3};
  p->log_calls_ = false;
  // Pending messages are handled through the hook.
  PostMessage(p->Handle(), WM_USER + 3, 0, 0);
  ProcessPendingMessages();
  EXPECT_EQ(log, (TLog{"p WM_USER+3"}));
  // Characters posted to a window.
  UIPostCharMessage(p->Handle(), U'ж');
  ProcessPendingMessages();
  // The character arrives as its code point, 1078 for U+0436, not as UTF-8 bytes.
  EXPECT_EQ(log.back(), "p WM_CHAR " + std::to_string(static_cast<uint32_t>(U'ж')));
  // The clipboard keeps UTF-8 text.
  UIClipboardSetText("Привет, мир");
  EXPECT_EQ(UIClipboardGetText(), "Привет, мир");
  EXPECT_EQ(Clipboard().AsText(), "Привет, мир");
  // Message boxes go through the UI's box.
  SetMessageBoxResponder([](const std::string& text, const std::string&, uint32_t) { return text == "?" ? IDYES : IDNO; });
  EXPECT_EQ(ShowMessageBox("?", "caption", MB_YESNO), IDYES);
  // Activating the main window shows it.
  TForm* main_form = Application->CreateForm<TForm>();
  // The fixture's form is already showing, yet the main form is the one made through CreateForm.
  EXPECT_EQ(Application->MainForm(), main_form);
  UIActivateMainWindow();
  EXPECT_TRUE(main_form->Showing());
  delete main_form;
  // Deleting the main form must clear the pointer, or Application would keep a dangling one.
  EXPECT_EQ(Application->MainForm(), nullptr);
  TSize size;
  EXPECT_TRUE(UIScreenSize(size));
  // The metrics are not fixed here, so the real size depends on the platform and only its sign is
  // checked.
  EXPECT_GT(size.cx, 0);
}

TEST_F(ApplicationTest, TheHintWindowShowsTheTextAsItIsUntilCancelled) {
  form->Show();
  Application->ActivateHint({40, 50}, "первая строка\r\n<b>вторая</b> & третья");
  EXPECT_EQ(Application->ActiveHint(), "первая строка\r\n<b>вторая</b> & третья");
  EXPECT_EQ(Application->ActiveHintPoint(), (TPoint{40, 50}));
  // Markup in the text is shown, not obeyed.
  EXPECT_EQ(ShownHintText(), "первая строка\n<b>вторая</b> & третья");
  // A second hint replaces the first without a CancelHint between them.
  Application->ActivateHint({60, 70}, "другая");
  EXPECT_EQ(ShownHintText(), "другая");
  Application->CancelHint();
  EXPECT_EQ(Application->ActiveHint(), "");
  // The hint's text is cleared at once, but the window is checked only after pending messages are
  // handled.
  Application->ProcessMessages();
  EXPECT_EQ(ShownHintText(), "");
}

}  // namespace
}  // namespace qx::testing
