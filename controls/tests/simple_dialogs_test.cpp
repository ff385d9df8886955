// Message boxes, the input dialog, the notification window and the progress window, driven from
// inside their modal loops by posted input and the test clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/tests/dialog_fixture.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

class SimpleDialogs : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    MessageBoxesInitialize();
    SetMainWindow(desktop);
    // The pointer stays where the test puts it (far from every window unless moved).
    TUIHooks hooks = UIHooks();
    hooks.CursorPos = [this](TPoint& p) {
      p = cursor;
      return true;
    };
    cursor_hooks_.emplace(hooks);
  }
  void TearDown() override {
    cursor_hooks_.reset();
    MessageBoxesFinalize();
    DialogFixture::TearDown();
  }

  // The message box waiting for an answer, nil when none.
  TQXMessageBox* Box() const {
    for (int i = 0; i < desktop->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TQXMessageBox*>(desktop->Controls(i));
          box != nullptr && box->Modal() && box->ModalResult() == 0)
        return box;
    return nullptr;
  }
  // Runs the steps one after another from inside the modal loop that the call starts.
  template <class F>
  auto Inside(std::vector<std::function<void()>> steps, F call) {
    for (auto& step : steps) later->Run(std::move(step));
    return call();
  }
  // Clicks far enough apart in time not to make double clicks.
  void Click(TQXButton* button) {
    ASSERT_TRUE(button->Showing());
    clock.Advance(1000);
    SendMouse(button, maClick, {5, 5});
  }
  void PointAt(TQXCustomPanel* panel) {
    const TRect r = panel->GetScreenRect();
    cursor = {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }

  TUITestClock clock;
  TPoint cursor{2000, 2000};

private:
  std::optional<TScopedUIHooks> cursor_hooks_;
};

TEST_F(SimpleDialogs, ButtonSetsAndHowEachEndsTheBox) {
  enum TInput { kEscape, kCtrlEnter, kEnter, kClose, kOk, kCancel, kYes, kNo };
  struct Case {
    const char* name;
    uint8_t buttons;
    std::vector<TInput> input;  // a box still open after the input gets Escape
    int32_t result;
  };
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
      EXPECT_EQ(box->ButtonLayout()->GetVisible(), c.buttons != 0);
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
      Application->ProcessMessages();
      if (Box() != nullptr) SendKey(VK_ESCAPE);
    });
    EXPECT_EQ(Inside(steps, [&] { return ShowMessageBox("res>info", "Вопрос", "Текст", c.buttons); }), c.result);
    EXPECT_EQ(Box(), nullptr);
  }
}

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
  int32_t bar_at_start = -1, bar_outside = -1, bar_over = -1;
  bool open_after_over = false;
  const int32_t result = Inside(
      {[&] {
         TQXMessageBox* box = Box();
         ASSERT_NE(box, nullptr);
         EXPECT_TRUE(box->CountdownBar()->Showing());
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
         clock.Advance(100);
       }},
      [] { return ShowMessageBox("res>info", "", "Закроется сама", kDialogOk, nullptr, 2000); });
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
                                   clock.Advance(60000);
                                   EXPECT_NE(Box(), nullptr);
                                   Click(Box()->OkButton());
                                 }},
                                [] { return ShowMessageBox("", "", "Текст", kDialogOk); });
  EXPECT_EQ(result, 1);
}

TEST_F(SimpleDialogs, ThePlatformsMessageBoxIsOurs) {
  struct Case {
    uint32_t flags;
    std::function<void(TQXMessageBox*)> answer;
    const char* image;
    int expected;
  };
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
           Application->ShowException(Exception("Сбой"));
           return 0;
         });
}

}  // namespace
}  // namespace qx
