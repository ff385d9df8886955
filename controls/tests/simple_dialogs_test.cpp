// Message boxes, the input dialog, the notification window and the progress window, driven from
// inside their modal loops by posted input and the test clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/dialogs/progress_dialog.h"
#include "controls/tests/dialog_fixture.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

// Runs the message boxes, input dialog, notification and progress windows under a simulated clock
// and pointer. A modal call blocks, so a test first queues its steps on later and then makes the
// call; the steps run in the modal loop, find the open dialog among the desktop's children, send
// it input, and leave the call's return value to be checked afterwards. Timers move only as far as
// a test advances clock, and the pointer is wherever cursor says. SetUp installs that pointer hook
// last and TearDown removes it first.
class SimpleDialogs : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    MessageBoxesInitialize();
    SetMainWindow(desktop);
    // The pointer stays where the test puts it (far from every window unless moved).
    TUIHooks hooks = UIHooks();
    // Only this entry of the copied hooks is replaced; the others keep working as before. The
    // lambda reads cursor at the time of the call, so a test moves the pointer just by assigning
    // the member.
    hooks.CursorPos = [this](TPoint& p) {
      p = cursor;
      return true;
    };
    cursor_hooks_.emplace(hooks);
  }
  void TearDown() override {
    // The hook's lambda holds a pointer to this fixture, so it has to go before anything it
    // depends on is torn down.
    cursor_hooks_.reset();
    MessageBoxesFinalize();
    DialogFixture::TearDown();
  }

  // The message box waiting for an answer, nil when none.
  TQXMessageBox* Box() const {
    // A box that already has a result is skipped even if it is still on the desktop. That lets a
    // step test Box() against nullptr right after its input to learn whether the input was
    // accepted.
    for (int i = 0; i < desktop->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TQXMessageBox*>(desktop->Controls(i));
          box != nullptr && box->Modal() && box->ModalResult() == 0)
        return box;
    return nullptr;
  }
  // Runs the steps one after another from inside the modal loop that the call starts.
  template <class F>
  auto Inside(std::vector<std::function<void()>> steps, F call) {
    // Queued before the call, because the call doesn't return until its dialog ends. A step must
    // therefore end the dialog, or let its time run out, or the test hangs. An ASSERT that fails
    // in a step leaves that step only, not the test, and skips the closing input after it.
    for (auto& step : steps) later->Run(std::move(step));
    return call();
  }
  // Clicks far enough apart in time not to make double clicks.
  void Click(TQXButton* button) {
    // A failed assertion returns from Click alone; the hidden button gets no click and the calling
    // step goes on.
    ASSERT_TRUE(button->Showing());
    // This second also counts towards an auto-close box whose countdown is running, so allow for
    // it when mixing clicks with such a box.
    clock.Advance(1000);
    SendMouse(button, maClick, {5, 5});
  }
  void PointAt(TQXCustomPanel* panel) {
    // The centre in screen coordinates, the same system the pointer hook reports in: a panel at
    // {10, 680, 210, 730} gives {110, 705}.
    const TRect r = panel->GetScreenRect();
    cursor = {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }

  TUITestClock clock;
  TPoint cursor{2000, 2000};

private:
  // Optional because the hooks can be built only in SetUp, from the hooks in force by then, and
  // must end in TearDown before the fixture object itself does.
  std::optional<TScopedUIHooks> cursor_hooks_;
};

// Ok gives 1, Yes 6 and No 7, while Cancel, Escape and the header's close button all give 2. Each
// row opens a fresh box and plays its input in a single step.
TEST_F(SimpleDialogs, ButtonSetsAndHowEachEndsTheBox) {
  enum TInput { kEscape, kCtrlEnter, kEnter, kClose, kOk, kCancel, kYes, kNo };
  struct Case {
    const char* name;
    uint8_t buttons;
    std::vector<TInput> input;  // a box still open after the input gets Escape
    int32_t result;
  };
  // In the set 0 rows for Ctrl+Enter and Enter the expected 2 comes from the closing Escape: the
  // key itself must leave the box open. Had Ctrl+Enter been taken as Ok, the result would be 1.
  const Case cases[] = {
      {"set 0: no row, Ctrl+Enter does nothing", 0, {kCtrlEnter}, 2},
      {"set 0: Escape", 0, {kEscape}, 2},
      {"set 0: no default button for a plain Enter", 0, {kEnter}, 2},
      {"Ctrl+Enter is Ok", kDialogOk | kDialogCancel, {kCtrlEnter}, 1},
      {"Ok", kDialogOk, {kOk}, 1},
      {"Cancel", kDialogOk | kDialogCancel, {kCancel}, 2},
      {"Yes", kDialogYes | kDialogNo | kDialogCancel, {kYes}, 6},
      {"No", kDialogYes | kDialogNo | kDialogCancel, {kNo}, 7},
      {"header close", kDialogYes | kDialogNo, {kClose}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::function<void()>> steps;
    steps.push_back([&] {
      TQXMessageBox* box = Box();
      ASSERT_NE(box, nullptr);
      // An empty set hides the whole button row, not just the single buttons.
      EXPECT_EQ(box->ButtonLayout()->GetVisible(), c.buttons != 0);
      // No row of the table asks for kDialogApply, so the Apply button is expected to be hidden in
      // each of them.
      const std::pair<TQXButton*, uint8_t> shown[] = {{box->OkButton(), kDialogOk},
                                                      {box->ApplyButton(), kDialogApply},
                                                      {box->CancelButton(), kDialogCancel},
                                                      {box->YesButton(), kDialogYes},
                                                      {box->NoButton(), kDialogNo}};
      for (auto [button, bit] : shown) EXPECT_EQ(button->Showing(), (c.buttons & bit) != 0) << int(bit);
      for (TInput in : c.input) {
        switch (in) {
          case kEscape: SendKey(VK_ESCAPE); break;
          case kCtrlEnter: SendKey(VK_RETURN, {ssCtrl}); break;
          case kEnter: SendKey(VK_RETURN, {}, "\r"); break;
          case kClose: Click(box->Header()->CloseButton()); break;
          case kOk: Click(box->OkButton()); break;
          case kCancel: Click(box->CancelButton()); break;
          case kYes: Click(box->YesButton()); break;
          case kNo: Click(box->NoButton()); break;
        }
      }
      // Lets queued input take effect before the box is looked for; otherwise the Escape below
      // could reach a box whose answer was still on its way.
      Application->ProcessMessages();
      if (Box() != nullptr) SendKey(VK_ESCAPE);
    });
    // The steps vector is passed by value, so Inside moves from its own copy. The lambdas refer to
    // this iteration's locals, which is fine because the call returns only after the box has
    // ended.
    EXPECT_EQ(Inside(steps, [&] { return ShowMessageBox("res>info", "Вопрос", "Текст", c.buttons); }), c.result);
    EXPECT_EQ(Box(), nullptr);
  }
}

// Anything but the Yes button counts as a refusal, including ways of closing the box that press no
// button. The caption, question and help image are checked before each answer.
TEST_F(SimpleDialogs, ConfirmIsTrueOnlyForYes) {
  struct Case {
    const char* name;
    std::function<void(TQXMessageBox*)> answer;
    bool result;
  };
  const Case cases[] = {
      {"Yes", [this](TQXMessageBox* b) { Click(b->YesButton()); }, true},
      {"No", [this](TQXMessageBox* b) { Click(b->NoButton()); }, false},
      {"Escape", [](TQXMessageBox*) { SendKey(VK_ESCAPE); }, false},
      {"close button", [this](TQXMessageBox* b) { Click(b->Header()->CloseButton()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool answer = Inside({[&] {
                                 TQXMessageBox* box = Box();
                                 ASSERT_NE(box, nullptr);
                                 EXPECT_EQ(box->GetCaptionContainer()->Text(), "Импорт ресурса");
                                 EXPECT_EQ(box->TextPanel()->Text()->Text(), "Продолжить ?");
                                 EXPECT_EQ(box->ImagePanel()->Image()->ImageName(), "res>help");
                                 c.answer(box);
                               }},
                               [] { return Confirm("Импорт ресурса", "Продолжить ?"); });
    EXPECT_EQ(answer, c.result);
  }
}

TEST_F(SimpleDialogs, AutoCloseCountsOnlyTheTimeThePointerIsOutside) {
  // Written inside the modal loop and compared after it. The starting -1 is no valid bar position,
  // so a step that stopped early shows up as a failed comparison.
  int32_t bar_at_start = -1, bar_outside = -1, bar_over = -1;
  bool open_after_over = false;
  const int32_t result = Inside(
      {[&] {
         TQXMessageBox* box = Box();
         ASSERT_NE(box, nullptr);
         EXPECT_TRUE(box->CountdownBar()->Showing());
         // The bar shows the milliseconds left: 2000 at the start, 1000 after one second outside,
         // and still 1000 after five seconds under the pointer.
         bar_at_start = box->CountdownBar()->Position();
         clock.Advance(1000);  // outside: counts
         bar_outside = box->CountdownBar()->Position();
         PointAt(box);
         clock.Advance(5000);  // over the box: no close, the bar stays
         bar_over = box->CountdownBar()->Position();
         open_after_over = Box() != nullptr;
         cursor = {2000, 2000};
         clock.Advance(1000);  // 2000 counted: not more than the 2000 asked
         EXPECT_NE(Box(), nullptr);
         // The counted time reaches 2100, which is more than 2000, so the box ends without any
         // input. That is why this step sends no closing key.
         clock.Advance(100);
       }},
      [] { return ShowMessageBox("res>info", "", "Закроется сама", kDialogOk, nullptr, 2000); });
  // Running out of time gives the same result as Escape, not the Ok button's 1, although Ok is the
  // only button shown.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(bar_at_start, 2000);
  EXPECT_EQ(bar_outside, 1000);
  EXPECT_EQ(bar_over, 1000);
  EXPECT_TRUE(open_after_over);
}

TEST_F(SimpleDialogs, WithoutAutoCloseTheBarStaysHiddenAndTimeDoesNotEndIt) {
  const int32_t result = Inside({[&] {
                                   ASSERT_NE(Box(), nullptr);
                                   EXPECT_FALSE(Box()->CountdownBar()->Showing());
                                   // Thirty times the limit used in the auto-close test, with the
                                   // pointer outside, so a countdown running behind the hidden bar
                                   // would be noticed.
                                   clock.Advance(60000);
                                   EXPECT_NE(Box(), nullptr);
                                   Click(Box()->OkButton());
                                 }},
                                [] { return ShowMessageBox("", "", "Текст", kDialogOk); });
  EXPECT_EQ(result, 1);
}

// This overload takes text, title and MB_ flags, whereas the other one takes image, caption, text
// and button bits. The icon flag selects the image, and no icon flag gives an empty image name.
TEST_F(SimpleDialogs, ThePlatformsMessageBoxIsOurs) {
  struct Case {
    uint32_t flags;
    std::function<void(TQXMessageBox*)> answer;
    const char* image;
    int expected;
  };
  // Escape depends on the button set: it answers IDCANCEL where there is a Cancel button, but IDOK
  // in a box that has only Ok.
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, [this](TQXMessageBox* b) { Click(b->YesButton()); }, "res>help", IDYES},
      {MB_YESNOCANCEL, [this](TQXMessageBox* b) { Click(b->NoButton()); }, "", IDNO},
      {MB_OKCANCEL | MB_ICONWARNING, [](TQXMessageBox*) { SendKey(VK_ESCAPE); }, "res>warning", IDCANCEL},
      {MB_OK | MB_ICONERROR, [](TQXMessageBox*) { SendKey(VK_ESCAPE); }, "res>error", IDOK},
  };
  for (const Case& c : cases) {
    const int answer = Inside({[&] {
                                TQXMessageBox* box = Box();
                                ASSERT_NE(box, nullptr);
                                EXPECT_EQ(box->ImagePanel()->Image()->ImageName(), c.image);
                                EXPECT_EQ(box->TextPanel()->Text()->Text(), "Сообщение");
                                c.answer(box);
                              }},
                              [&] { return ShowMessageBox("Сообщение", "Заголовок", c.flags); });
    EXPECT_EQ(answer, c.expected) << c.flags;
  }
  // The application's error box is the same box.
  Inside({[&] {
           ASSERT_NE(Box(), nullptr);
           EXPECT_EQ(Box()->TextPanel()->Text()->Text(), "Сбой");
           SendKey(VK_ESCAPE);
         }},
         [] {
           // Blocks in a modal loop like the other boxes, so the step that closes it must already
           // be queued.
           Application->ShowException(Exception("Сбой"));
           return 0;
         });
}


// --- the notification window ---

TEST_F(SimpleDialogs, ANotificationShowsAtTheLowerLeftWithoutTakingTheFocus) {
  // The focused edit is the witness here: it must still have the focus after the notification has
  // appeared.
  auto* form = MakeForm<TQXForm>({20, 20, 300, 200});
  auto* edit = new TQXEdit(host.get());
  edit->SetBounds(10, 10, 200, 23);
  edit->SetParent(form->GetChildHost());
  edit->TQXCustomPanel::SetVisible(true);
  form->FocusControl(edit);
  Application->ProcessMessages();
  ASSERT_TRUE(edit->Focused());

  // The edit's copy command reaches it through the control library's notification hook.
  ASSERT_TRUE(NotificationHook());
  // The message comes first and the title second, the reverse of the order in ShowMessageBox with
  // an image.
  NotificationHook()("Текст", "Скопировано в буфер обмена");
  Application->ProcessMessages();
  TQXPopupWindow* window = NotificationWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Showing());
  EXPECT_EQ(window->Left(), 10);
  // The bottom edge is checked rather than Top, because the height may differ with the text: it
  // must lie at 730, ten pixels above the desktop's lower edge.
  EXPECT_EQ(window->Top() + window->Height(), 740 - 10);
  EXPECT_EQ(window->TitlePanel()->Text()->Text(), "Скопировано в буфер обмена");
  EXPECT_TRUE(window->TitlePanel()->Visible());
  EXPECT_EQ(window->MessagePanel()->Text()->Text(), "Текст");
  EXPECT_EQ(window->ImagePanel()->Image()->ImageName(), "res>info");
  EXPECT_TRUE(edit->Focused());
  EXPECT_FALSE(window->GetState(psHasFocus));

  // An empty title hides the title panel, and the window already on screen is reused instead of a
  // second one being opened.
  NotifyWarning("Без заголовка", "");
  EXPECT_EQ(NotificationWindow(), window);
  EXPECT_FALSE(window->TitlePanel()->Visible());
  EXPECT_EQ(window->ImagePanel()->Image()->ImageName(), "res>warning");

  // The layers below the controls reach the same window through the platform's hook.
  UINotifyInfo("из скрипта", "Скрипт");
  EXPECT_EQ(NotificationWindow(), window);
  EXPECT_EQ(window->TitlePanel()->Text()->Text(), "Скрипт");
  EXPECT_EQ(window->MessagePanel()->Text()->Text(), "из скрипта");
  EXPECT_EQ(window->ImagePanel()->Image()->ImageName(), "res>info");
}

TEST_F(SimpleDialogs, ASecondNotificationReplacesTheTextsAndRestartsTheCountdown) {
  NotifyInfo("первое", "Первое");
  TQXPopupWindow* window = NotificationWindow();
  ASSERT_NE(window, nullptr);
  // The bar counts ticks of 100 ms, not milliseconds: 20 ticks make two seconds, and 1500 ms use
  // up 15 of them, leaving 5.
  EXPECT_EQ(window->CountdownBar()->Max(), 20);
  clock.Advance(1500);
  EXPECT_EQ(window->CountdownBar()->Position(), 5);

  NotifyError("второе", "Второе");
  ASSERT_EQ(NotificationWindow(), window);
  EXPECT_EQ(window->TitlePanel()->Text()->Text(), "Второе");
  EXPECT_EQ(window->MessagePanel()->Text()->Text(), "второе");
  EXPECT_EQ(window->ImagePanel()->Image()->ImageName(), "res>error");
  // The 15 ticks already spent are forgotten. Without the restart the new text would vanish after
  // about half a second.
  EXPECT_EQ(window->TickCount(), 0);
  EXPECT_EQ(window->CountdownBar()->Position(), 20);
  clock.Advance(2000);  // the full two seconds again
  EXPECT_TRUE(window->Showing());
  // Tick 20 still shows the window; the next one goes past the limit and hides it, the same "more
  // than" rule as in the auto-close box.
  clock.Advance(100);
  EXPECT_EQ(NotificationWindow(), nullptr) << "hidden and released";
  Application->ProcessMessages();

  NotifyInfo("третье", "");
  ASSERT_NE(NotificationWindow(), nullptr) << "a new window after the hide";
  EXPECT_TRUE(NotificationWindow()->Showing());
}

TEST_F(SimpleDialogs, ThePointerOverANotificationPausesItAndAPressHidesIt) {
  NotifyInfo("Сообщение", "Заголовок");
  TQXPopupWindow* window = NotificationWindow();
  ASSERT_NE(window, nullptr);
  PointAt(window);
  // Fifty ticks' worth of time passes and none is counted. Once the pointer leaves, 300 ms give
  // exactly 3, so the pause neither restarts nor catches up.
  clock.Advance(5000);
  EXPECT_TRUE(window->Showing());
  EXPECT_EQ(window->TickCount(), 0);
  EXPECT_EQ(window->CountdownBar()->Position(), 20);
  cursor = {2000, 2000};
  clock.Advance(300);
  EXPECT_EQ(window->TickCount(), 3);

  // The press goes to the message panel, a child of the window, so the window has to react to
  // presses on its children too.
  SendMouse(window->MessagePanel(), maDown, {3, 3});
  SendMouse(window->MessagePanel(), maUp, {3, 3});
  EXPECT_EQ(NotificationWindow(), nullptr);
  // The old pointer is read before messages are processed again; after that the hidden window may
  // no longer exist.
  EXPECT_FALSE(window->Visible());
  Application->ProcessMessages();
}

// Opening a modal box disables its siblings on the desktop, which raises the notification's count
// to 1. A new notification brings it back to 0, and closing the box must then not lower it to -1.
TEST_F(SimpleDialogs, AModalBoxDoesNotBlockTheNotification) {
  NotifyInfo("до", "");
  TQXPopupWindow* window = NotificationWindow();
  ASSERT_NE(window, nullptr);
  Inside({[&] {
           EXPECT_EQ(window->DisabledCount(), 1) << "a sibling of the box";
           NotifyInfo("во время", "");
           EXPECT_EQ(window->DisabledCount(), 0);
           SendKey(VK_ESCAPE);
         }},
         [] { return ShowMessageBox("", "", "Окно", kDialogOk); });
  EXPECT_EQ(window->DisabledCount(), 0) << "never below zero";
}

// --- the input dialog ---

TEST_F(SimpleDialogs, InputDialogAnswers) {
  // The expected text is what the caller's variable holds afterwards. That variable starts as
  // "старое", so this value means the dialog left it alone, while the initial text is only what
  // the edit shows.
  struct Case {
    const char* name;
    uint8_t kind;
    const char* initial;
    std::function<void(TQXInputDialog*)> input;
    bool result;
    const char* text;
  };
  // Unlike Box(), this doesn't look at ModalResult. The cast on the last return gives both returns
  // the same type, which the lambda's deduced return type requires.
  auto dialog = [this] {
    for (int i = 0; i < desktop->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TQXInputDialog*>(desktop->Controls(i)); d != nullptr && d->Modal()) return d;
    return static_cast<TQXInputDialog*>(nullptr);
  };
  auto type = [](const std::string& s) {
    // A letter's virtual key code is its capital's ASCII code, so 'x' is sent as key 'X' with the
    // character "x". The string is sent byte by byte, so it must be ASCII: a Cyrillic letter would
    // be split.
    for (char ch : s) SendKey(static_cast<uint16_t>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch), {}, std::string(1, ch));
    Application->ProcessMessages();  // the typed characters are queued
  };
  const Case cases[] = {
      {"Ok takes the edited text", 0, "было", [&](TQXInputDialog*) { type("x"); SendKey(VK_RETURN, {ssCtrl}); }, true,
       "былоx"},
      {"Escape keeps the text", 0, "было", [&](TQXInputDialog*) { type("x"); SendKey(VK_ESCAPE); }, false, "старое"},
      {"an empty text is allowed without bit 0", 0, "",
       [&](TQXInputDialog* d) {
         EXPECT_TRUE(d->OkAction()->Enabled());
         SendKey(VK_RETURN, {ssCtrl});
       },
       true, ""},
      {"bit 0: Ok only with text", kInputNotEmpty, "",
       [&](TQXInputDialog* d) {
         EXPECT_FALSE(d->OkAction()->Enabled());
         EXPECT_FALSE(d->OkButton()->GetEnabled());
         // The shortcut obeys the disabled action, so the dialog stays open with result 0. The
         // action must then follow each edit: on after "a", off after the Backspace, on again
         // after "b".
         SendKey(VK_RETURN, {ssCtrl});  // nothing
         EXPECT_EQ(d->ModalResult(), 0);
         type("a");
         EXPECT_TRUE(d->OkAction()->Enabled());
         SendKey(VK_BACK, {}, "\b");
         Application->ProcessMessages();
         EXPECT_FALSE(d->OkAction()->Enabled());
         type("b");
         SendKey(VK_RETURN, {ssCtrl});
       },
       true, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "старое";
    const bool answer = Inside({[&] {
                                  TQXInputDialog* d = dialog();
                                  ASSERT_NE(d, nullptr);
                                  EXPECT_EQ(d->GetCaptionContainer()->Text(), "Имя");
                                  EXPECT_EQ(d->Edit()->Text()->Text(), c.initial);
                                  EXPECT_EQ(d->FocusedControl(), d->Edit());
                                  // Puts the caret behind the initial text, so a typed "x" is
                                  // appended and gives "былоx".
                                  SendKey(VK_END);
                                  c.input(d);
                                  Application->ProcessMessages();
                                  // Ends a dialog that the case failed to close, so that a wrong
                                  // behaviour shows as a failed check and not as a hang.
                                  if (d->ModalResult() == 0) SendKey(VK_ESCAPE);
                                }},
                               [&] { return ShowInputDialog("Имя", c.initial, text, nullptr, c.kind); });
    EXPECT_EQ(answer, c.result);
    EXPECT_EQ(text, c.text);
  }
}

// --- the progress window ---

TEST_F(SimpleDialogs, TheProgressBarAndItsCounters) {
  struct Case {
    const char* name;
    bool details;
    int32_t total, done;
    int32_t bar_max;
    const char* total_label;
    bool row_visible;
  };
  // The bar runs from 0, so its maximum is one less than the total: 10 gives 9, and 9 done fills
  // it. The label shows that maximum plus one, which is why a total of -5, taken as 0 with a
  // maximum of 0, reads "1".
  const Case cases[] = {
      {"total 10, done 9: a full bar and the total itself", true, 10, 9, 9, "10", true},
      {"details off: the bar moves, no counters", false, 10, 9, 9, "", false},
      {"a negative total counts as 0", true, -5, 0, 0, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQXProgressDialog> progress(TQXProgressDialog::CreateWithCaption("Загрузка"));
    EXPECT_FALSE(progress->CountersRow()->GetVisible());
    progress->SetShowDetails(c.details);
    // Steps of 200 ms keep the updates outside the refresh interval, so the labels read below are
    // not held back.
    clock.Advance(200);
    progress->SetTotal(c.total);
    progress->SetDone(c.done);
    clock.Advance(200);
    progress->SetProgress(c.done, std::max(c.total, 0));
    EXPECT_EQ(progress->ProgressBar()->Max(), c.bar_max);
    EXPECT_EQ(progress->ProgressBar()->Position(), c.done);
    EXPECT_EQ(progress->ProgressBar()->GetBarRect(), progress->ProgressBar()->GetInnerRect() ) << "bar full";
    EXPECT_EQ(progress->TotalLabel()->Text()->Text(), c.total_label);
    EXPECT_EQ(progress->CountersRow()->GetVisible(), c.row_visible);
    EXPECT_EQ(progress->TotalLabel()->Showing(), c.row_visible);
  }
}

TEST_F(SimpleDialogs, ProgressCountersRefreshAtMostEveryIntervalAndShowTheSpeed) {
  std::unique_ptr<TQXProgressDialog> progress(TQXProgressDialog::CreateWithCaption("Импорт"));
  progress->SetTotal(100);
  progress->SetShowDetails(true);  // the first refresh starts the clock of the speed
  // Ten done in 2000 ms makes 5.00 per second. The expected text goes through Format as well, so
  // the check doesn't depend on the decimal separator.
  clock.Advance(2000);
  progress->SetDone(10);
  EXPECT_EQ(progress->DoneLabel()->Text()->Text(), "10");
  EXPECT_EQ(progress->SpeedLabel()->Text()->Text(), Format("%2.2f", {5.0}));
  clock.Advance(50);
  progress->SetDone(11);
  EXPECT_EQ(progress->DoneLabel()->Text()->Text(), "10") << "within the interval";
  // Only the label waits; the stored value is exact at once. At 150 ms after the last refresh the
  // label jumps from 10 to 12 without ever showing 11.
  EXPECT_EQ(progress->GetDone(), 11);
  clock.Advance(100);
  progress->SetDone(12);
  EXPECT_EQ(progress->DoneLabel()->Text()->Text(), "12");
}

// The progress window is not modal: the caller's loop keeps running and refreshes it. Creating it
// disables the forms beside it, and destroying it at the end of the inner block enables them
// again.
TEST_F(SimpleDialogs, WhileTheProgressShowsTheFormsBesideItTakeNoClicks) {
  auto* form = MakeForm<TQXForm>({20, 20, 300, 200});
  auto* button = new TQXButton(host.get());
  button->SetBounds(10, 10, 100, 25);
  button->SetParent(form->GetChildHost());
  button->TQXCustomPanel::SetVisible(true);
  int clicks = 0;
  button->OnClick = [&clicks](TObject*) { ++clicks; };
  Application->ProcessMessages();
  {
    std::unique_ptr<TQXProgressDialog> progress(TQXProgressDialog::CreateWithCaption("Операция"));
    progress->SetShowDetails(true);
    EXPECT_EQ(form->DisabledCount(), 1);
    // The user clicks while the caller's loop refreshes the window.
    later->Run([&] { SendMouse(button, maClick, {5, 5}); });
    for (int32_t i = 1; i <= 3; ++i) {
      clock.Advance(200);
      // Updating the progress is what gives the queued click its chance to arrive while the form
      // is disabled.
      progress->SetProgress(i, 3);
    }
    EXPECT_EQ(clicks, 0);
  }
  EXPECT_EQ(form->DisabledCount(), 0);
  // Keeps this click from pairing with the blocked one into a double click. A final count of 1
  // also shows that the earlier click was dropped, not delivered late.
  clock.Advance(1000);
  SendMouse(button, maClick, {5, 5});
  EXPECT_EQ(clicks, 1);
}

// --- a picture to look at ---

TEST_F(SimpleDialogs, AMessageBoxWithThreeButtonsAndANotification) {
  Inside({[&] {
           TQXMessageBox* box = Box();
           ASSERT_NE(box, nullptr);
           NotifyInfo("Документ сохранён в папке «Архив».", "Готово");
           TQXPopupWindow* window = NotificationWindow();
           ASSERT_NE(window, nullptr);
           Application->ProcessMessages();
           // The desktop without its painter, the box where it stands, the notification at its
           // screen place (the host window lies at the screen's origin).
           TBitmap box_pixels, note_pixels;
           ASSERT_TRUE(GrabWindowPixels(box, box_pixels));
           ASSERT_TRUE(GrabWindowPixels(window, note_pixels));
           TBitmap picture(1024, 740);
           picture.Canvas()->Brush()->SetColor(static_cast<TColor>(0x8C7A5A));
           picture.Canvas()->FillRect({0, 0, 1024, 740});
           // The box's pixels are grabbed without a position, so its place on the picture comes
           // from its client origin in screen coordinates.
           const TPoint at = box->ClientToScreen({0, 0});
           picture.Canvas()->Draw(at.X, at.Y, box_pixels);
           picture.Canvas()->Draw(window->Left(), window->Top(), note_pixels);
           // Only the saving is checked; how the picture looks is left to whoever opens the file.
           EXPECT_TRUE(picture.SaveToPngFile(
               (std::filesystem::path(TestOutputDir()) / "message_box_and_notification.png").string()));
           SendKey(VK_ESCAPE);
         }},
         [] {
           return ShowMessageBox("res>help", "Сохранение",
                                 "Сохранить изменения в документе «Договор»?\rИзменения будут потеряны, если их не "
                                 "сохранить.",
                                 kDialogYes | kDialogNo | kDialogCancel);
         });
}

TEST_F(SimpleDialogs, AProgressWindowWithItsCountersAndAnInputDialog) {
  std::unique_ptr<TQXProgressDialog> progress(TQXProgressDialog::CreateWithCaption("Загрузка документов"));
  progress->SetShowDetails(true);
  progress->SetTotal(40);
  clock.Advance(4000);
  progress->SetDone(30);
  std::string text;
  // The progress window is passed to the input dialog as its fourth argument and stays alive
  // throughout, so both can be grabbed from inside the dialog's loop.
  Inside({[&] {
           Application->ProcessMessages();
           // The dialog that has just opened is the active form, so it is taken from the form
           // manager without searching the desktop.
           TQXCustomForm* input = FormManager().ActiveForm();
           ASSERT_NE(input, nullptr);

           input->Repaint();  // shown a moment ago: painted now
           TBitmap progress_pixels, input_pixels;
           ASSERT_TRUE(GrabWindowPixels(progress.get(), progress_pixels));
           ASSERT_TRUE(GrabWindowPixels(input, input_pixels));
           TBitmap picture(800, 600);
           picture.Canvas()->Brush()->SetColor(static_cast<TColor>(0x8C7A5A));
           picture.Canvas()->FillRect({0, 0, 800, 600});
           picture.Canvas()->Draw(progress->Left(), progress->Top(), progress_pixels);
           picture.Canvas()->Draw(input->Left(), input->Top(), input_pixels);
           EXPECT_TRUE(picture.SaveToPngFile(
               (std::filesystem::path(TestOutputDir()) / "progress_and_input.png").string()));
           SendKey(VK_ESCAPE);
         }},
         [&] { return ShowInputDialog("Новая папка", "Документы 2026", text, progress.get(), kInputNotEmpty); });
}

}  // namespace
}  // namespace qx
