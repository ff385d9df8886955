// The job window in process on the fake clock: when it shows, where it stands, how tall it is, what
// the panels show and what their buttons send; and the handling of the parent's commands.
#include <fcntl.h>
#include <unistd.h>

#include "foundation/registry/app_config.h"
#include "foundation/startup/long_job.h"
#include "jobman/job_panel.h"
#include "jobman/jobman_main.h"
#include "jobman/tests/jobman_test_support.h"
#include "platform/ui/forms.h"

namespace qx::jobman {
namespace {

using testing::JobWindowFixture;
using testing::ReadReply;
using testing::TReply;

class JobWindowTest : public JobWindowFixture {
protected:
  TJobPanel* OnlyPanel() {
    auto panels = form->Panels();
    return panels.size() == 1 ? panels[0] : nullptr;
  }
  // A pipe whose write end is the form's; the test reads the other.
  void ConnectWritePipe() {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    reply_fd_ = fds[0];
    form->WritePipe = fds[1];
  }
  void TearDown() override {
    JobWindowFixture::TearDown();
    if (reply_fd_ >= 0) ::close(reply_fd_);
  }
  int reply_fd_ = -1;
};

// A job shows the window once it has run 500 ms, or at the next tick with bit 0; a job removed
// before that never shows it, and the window goes at the tick after the last job has gone.
TEST_F(JobWindowTest, ShownAfterHalfASecondOrAtOnce) {
  struct TCase {
    uint8_t flags;
    uint32_t removed_at;  // 0: never
    bool shown_at[4];     // at 50, 450, 550 and 700 ms
  };
  const TCase cases[] = {
      {0, 0, {false, false, true, true}},
      {0, 400, {false, false, false, false}},
      {kJobShowAtOnce, 0, {true, true, true, true}},
      {kJobShowAtOnce, 400, {true, false, false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << int{c.flags} << ", removed at " << c.removed_at);
    form = std::make_unique<TMainForm>(nullptr);
    AddJob("J", "Задание", kJobCounted, c.flags, 10);
    EXPECT_FALSE(form->Visible());
    bool ever_shown = false;
    for (uint32_t t = 50; t <= 700; t += 50) {
      Advance(50);
      ever_shown = ever_shown || form->Visible();
      if (t == c.removed_at) RemoveJob("J");
      const int checkpoint = t == 50 ? 0 : t == 450 ? 1 : t == 550 ? 2 : t == 700 ? 3 : -1;
      if (checkpoint >= 0) {
        EXPECT_EQ(form->Visible(), c.shown_at[checkpoint]) << "at " << t << " ms";
      }
    }
    if (c.flags == 0 && c.removed_at != 0) {
      EXPECT_FALSE(ever_shown);
    }
  }
}

// The window stands 10 pixels from the top and the right edge of the whole primary screen, wherever
// the task bar cuts the work area; it is on top, takes no focus and never becomes the active form.
TEST_F(JobWindowTest, TopRightCornerOfTheScreenWithoutFocus) {
  const TRect work_areas[] = {{0, 0, 1024, 740}, {0, 40, 1024, 768}, {0, 0, 960, 768}};
  for (const TRect& work : work_areas) {
    SCOPED_TRACE(::testing::Message() << "work area " << work.Left << "," << work.Top << "," << work.Right << ","
                                      << work.Bottom);
    SetScreenMetrics({0, 0, 1024, 768}, work);
    form = std::make_unique<TMainForm>(nullptr);
    AddJob("J", "Задание", kJobCounted, kJobShowAtOnce | kJobCanPause, 10);
    Advance(50);
    ASSERT_TRUE(form->Showing());
    EXPECT_EQ(form->Left(), 1024 - 300 - 10);
    EXPECT_EQ(form->Top(), 10);
    EXPECT_EQ(form->Width(), 300);
    EXPECT_NE(GetWindowLong(form->Handle(), GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TOPMOST), 0);
    EXPECT_TRUE(form->Enabled());
    EXPECT_TRUE(OnlyPanel()->PauseButton()->Enabled());
    EXPECT_FALSE(form->Active());
    EXPECT_NE(Screen().ActiveForm(), form.get());
  }
}

// Each job gets a panel in arrival order; the window grows to take them, keeps its height while
// jobs remain and is 0 high once the last has gone.
TEST_F(JobWindowTest, HeightGrowsAndStaysUntilTheLastJobGoes) {
  AddJob("A", "Первое", kJobCounted, kJobShowAtOnce, 10);
  Advance(50);
  const int32_t one = form->Height();
  EXPECT_GT(one, 0);
  AddJob("B", "Второе", kJobTimed, kJobShowAtOnce);
  Advance(50);
  const int32_t two = form->Height();
  EXPECT_GT(two, one);
  auto panels = form->Panels();
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0]->JobId, "A");
  EXPECT_EQ(panels[1]->JobId, "B");
  EXPECT_LT(panels[0]->Top(), panels[1]->Top());

  RemoveJob("A");
  Advance(50);
  EXPECT_EQ(form->Panels().size(), 1u);
  EXPECT_EQ(form->Height(), two);
  EXPECT_TRUE(form->Visible());
  RemoveJob("B");
  EXPECT_EQ(form->Height(), 0);
  Advance(50);
  EXPECT_TRUE(form->Panels().empty());
  EXPECT_EQ(form->Height(), 0);
  EXPECT_FALSE(form->Visible());
}

// What a panel shows per kind of job.
TEST_F(JobWindowTest, ProgressPerKindOfJob) {
  AddJob("C", "Счёт", kJobCounted, kJobShowAtOnce, 200);
  AddJob("Z", "Без максимума", kJobCounted, kJobShowAtOnce, 0);
  AddJob("T", "По времени", kJobTimed, kJobShowAtOnce);
  AddJob("I", "Неопределённое", kJobIndeterminate, kJobShowAtOnce);
  UpdateJob("C", 50, "четверть");
  UpdateJob("Z", 7);
  Advance(2500);
  auto panels = form->Panels();
  ASSERT_EQ(panels.size(), 4u);
  TQXProgressBar* counted = panels[0]->ProgressBar();
  EXPECT_EQ(counted->Max(), 200);
  EXPECT_EQ(counted->Position(), 50);
  EXPECT_EQ(counted->Text()->Text(), "25 %");
  EXPECT_EQ(form->Jobs().FindById("C")->Text, "четверть");
  // No maximum: an empty bar with "0 %", whatever the position.
  TQXProgressBar* empty = panels[1]->ProgressBar();
  EXPECT_EQ(empty->Text()->Text(), "0 %");
  EXPECT_EQ(empty->GetBarRect().Right, empty->GetInnerRect().Left);
  // Timed without a stored run: fills over 5 seconds, then stays full.
  TQXProgressBar* timed = panels[2]->ProgressBar();
  EXPECT_EQ(timed->Max(), 5000);
  EXPECT_EQ(timed->Position(), 2500);
  EXPECT_EQ(timed->Text()->Text(), "50 %");
  EXPECT_EQ(panels[2]->ElapsedLabel()->Text()->Text(), "2 сек");
  // Indeterminate: the swinging block, without text, moving on each tick.
  TQXProgressBar* swinging = panels[3]->ProgressBar();
  EXPECT_EQ(swinging->TextMode(), 3);
  EXPECT_EQ(swinging->Text()->Text(), "");
  const int32_t before = swinging->Position();
  Advance(3500);
  EXPECT_EQ(timed->Position(), 5000);
  EXPECT_EQ(timed->Text()->Text(), "100 %");
  EXPECT_EQ(panels[2]->ElapsedLabel()->Text()->Text(), "6 сек");
  EXPECT_GT(swinging->Position(), before);
}

// Timed jobs: the elapsed milliseconds are stored under the Id at RemoveJob and read by the next
// AddJob of the Id; other kinds store nothing.
TEST_F(JobWindowTest, StoredDurationOfTimedJobs) {
  AddJob("T", "По времени", kJobTimed, 0);
  AddJob("C", "Счёт", kJobCounted, 0, 5);
  EXPECT_EQ(form->Jobs().FindById("T")->LastDuration, 0);
  Advance(1234);
  RemoveJob("T");
  RemoveJob("C");
  {
    TConfigStore store("jobman");
    PCell stored = store.ReadValue("T");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(CellToInt(stored), 1234);
    EXPECT_EQ(store.ReadValue("C"), nullptr);
  }
  AddJob("T", "По времени", kJobTimed, kJobShowAtOnce);
  EXPECT_EQ(form->Jobs().FindById("T")->LastDuration, 1234);
  Advance(617);
  EXPECT_EQ(OnlyPanel()->ProgressBar()->Max(), 1234);
  EXPECT_EQ(OnlyPanel()->ProgressBar()->Text()->Text(), "50 %");
}

// Pause and resume toggle the picture and hint after each send; cancel on a paused job resumes it
// first, then cancels and leaves the cancel button disabled.
TEST_F(JobWindowTest, PauseResumeAndCancelOfAPausedJob) {
  ConnectWritePipe();
  AddJob("J", "Задание", kJobCounted, kJobShowAtOnce | kJobCanPause | kJobCanCancel, 10);
  Advance(50);
  TJobPanel* panel = OnlyPanel();
  ASSERT_NE(panel, nullptr);
  SendMouse(panel->PauseButton(), maClick, {12, 12});
  EXPECT_EQ(ReadReply(reply_fd_), (TReply{kCmdJobControl, "J", kJobPause}));
  EXPECT_TRUE(panel->Paused);
  EXPECT_EQ(panel->PauseAction()->ImageName(), "res>img_play");
  EXPECT_EQ(panel->PauseButton()->Hint(), "Продолжить");
  Advance(600);  // not a double click
  SendMouse(panel->PauseButton(), maClick, {12, 12});
  EXPECT_EQ(ReadReply(reply_fd_), (TReply{kCmdJobControl, "J", kJobResume}));
  EXPECT_EQ(panel->PauseButton()->Hint(), "Пауза");
  Advance(600);
  SendMouse(panel->PauseButton(), maClick, {12, 12});
  EXPECT_EQ(ReadReply(reply_fd_), (TReply{kCmdJobControl, "J", kJobPause}));

  Advance(600);
  SendMouse(panel->CancelButton(), maClick, {12, 12});
  EXPECT_EQ(ReadReply(reply_fd_), (TReply{kCmdJobControl, "J", kJobResume}));
  EXPECT_EQ(ReadReply(reply_fd_), (TReply{kCmdJobControl, "J", kJobCancel}));
  EXPECT_FALSE(panel->Paused);
  EXPECT_EQ(panel->PauseAction()->ImageName(), "res>img_pause");
  EXPECT_TRUE(panel->CancelButton()->Visible());
  EXPECT_FALSE(panel->CancelButton()->Enabled());
  // The panel stays until the parent removes the job.
  Advance(100);
  EXPECT_EQ(OnlyPanel(), panel);
  // The clicks took no focus and did not make the window active.
  EXPECT_FALSE(form->Active());
  TWinControl* focus = FindControl(GetFocus());
  EXPECT_TRUE(focus == nullptr || GetParentForm(focus) != form.get());
}

// A send that fails leaves the panel as it was.
TEST_F(JobWindowTest, FailedSendChangesNothing) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);  // nobody reads: the write fails
  form->WritePipe = fds[1];
  AddJob("J", "Задание", kJobCounted, kJobShowAtOnce | kJobCanPause | kJobCanCancel, 10);
  Advance(50);
  TJobPanel* panel = OnlyPanel();
  EXPECT_ANY_THROW(panel->TogglePause());
  EXPECT_FALSE(panel->Paused);
  EXPECT_EQ(panel->PauseAction()->ImageName(), "res>img_pause");
  EXPECT_ANY_THROW(panel->Cancel());
  EXPECT_TRUE(panel->CancelAction()->Enabled());
}

// The buttons follow bits 1 and 2 of the flags.
TEST_F(JobWindowTest, ButtonsFollowTheFlags) {
  struct TCase {
    uint8_t flags;
    bool pause, cancel;
  };
  const TCase cases[] = {{kJobShowAtOnce, false, false},
                         {kJobShowAtOnce | kJobCanPause, true, false},
                         {kJobShowAtOnce | kJobCanCancel, false, true},
                         {kJobShowAtOnce | kJobCanPause | kJobCanCancel, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int{c.flags});
    form = std::make_unique<TMainForm>(nullptr);
    AddJob("J", "Задание", kJobCounted, c.flags, 10);
    Advance(50);
    TJobPanel* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->PauseButton()->Visible(), c.pause);
    EXPECT_EQ(panel->CancelButton()->Visible(), c.cancel);
  }
}

// The close button hides the window whatever jobs come, until the list has been empty.
TEST_F(JobWindowTest, CloseButtonHidesUntilTheListHasBeenEmpty) {
  AddJob("A", "Первое", kJobCounted, kJobShowAtOnce, 10);
  Advance(50);
  ASSERT_TRUE(form->Visible());
  SendMouse(form->CloseButton(), maClick, {12, 12});
  EXPECT_FALSE(form->Visible());
  EXPECT_TRUE(form->HiddenByUser);
  AddJob("B", "Второе", kJobCounted, kJobShowAtOnce, 10);
  Advance(1000);
  EXPECT_FALSE(form->Visible());
  RemoveJob("A");
  RemoveJob("B");
  EXPECT_FALSE(form->HiddenByUser);
  AddJob("C", "Третье", kJobCounted, 0, 10);
  Advance(450);
  EXPECT_FALSE(form->Visible());
  Advance(100);
  EXPECT_TRUE(form->Visible());
}

// A job removed and added again under its Id between two ticks keeps its panel, which shows the
// new job.
TEST_F(JobWindowTest, KeptPanelShowsTheJobAddedAgain) {
  AddJob("J", "Задание", kJobCounted, kJobShowAtOnce | kJobCanPause, 10);
  Advance(50);
  TJobPanel* panel = OnlyPanel();
  RemoveJob("J");
  AddJob("J", "Задание", kJobCounted, kJobShowAtOnce | kJobCanCancel, 4);
  UpdateJob("J", 1);
  Advance(50);
  EXPECT_EQ(OnlyPanel(), panel);
  EXPECT_EQ(panel->ProgressBar()->Text()->Text(), "25 %");
  EXPECT_FALSE(panel->PauseButton()->Visible());
  EXPECT_TRUE(panel->CancelButton()->Visible());
  RemoveJob("J");
  AddJob("J", "Новое", kJobCounted, kJobShowAtOnce | kJobCanCancel, 4);
  Advance(50);
  EXPECT_EQ(OnlyPanel(), panel);
  EXPECT_EQ(panel->CaptionLabel()->Text()->Text(), "Новое");
  EXPECT_EQ(panel->ProgressBar()->Text()->Text(), "0 %");
}

// Each command is handled on its own: a malformed one is logged and dropped, later ones are
// handled; Ids not in the list are ignored; unknown commands are only logged.
TEST_F(JobWindowTest, ABadCommandIsLoggedAndTheNextHandled) {
  const uint8_t two[2] = {1, 0};
  Deliver(testing::Message(kCmdAddJob, {"X", "Два байта", nullptr, int32_t{0}, FlagsCell(two, 2), int32_t{0}, int32_t{5}}));
  Deliver(testing::Message(kCmdAddJob, {"Y", "Без флагов", nullptr, int32_t{0}}));
  EXPECT_EQ(form->Jobs().Count(), 0);
  EXPECT_FALSE(form->JobsChanged);
  UpdateJob("nobody", 3);
  RemoveJob("nobody");
  Deliver(testing::Message(6, {int32_t{1}}));
  EXPECT_FALSE(form->JobsChanged);
  AddJob("J", "Задание", kJobCounted, 0, 10);
  EXPECT_EQ(form->Jobs().Count(), 1);
  EXPECT_TRUE(form->JobsChanged);
  const auto lines = ChannelLines(Log(), kFormLog);
  const std::vector<std::string> expected{
      "Message CMD: 2", "Command 2 failed: Несовпадение размера данных",
      "Message CMD: 2", "Command 2 failed: Несовпадение размера данных",
      "Message CMD: 3", "Message CMD: 4", "Message CMD: 6", "Message CMD: 2"};
  EXPECT_EQ(lines, expected);
}

// Bad arguments: the "Pipes used" line, the message box and the end, with nothing else started.
TEST_F(JobWindowTest, BadArgumentsShowTheMessageBoxAndEnd) {
  const std::vector<std::vector<std::string>> cases{
      {"qxjobman"}, {"qxjobman", "3", "4"}, {"qxjobman", "3", "x4", "100"}, {"qxjobman", "", "4", "100"}};
  CloseRegistryFile();
  std::filesystem::remove(dir_ + "qxjobman.qxr");
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    std::vector<std::string> boxes;
    SetMessageBoxResponder([&](const std::string& text, const std::string& caption, uint32_t flags) {
      boxes.push_back(caption + "|" + text + "|" + std::to_string(flags));
      return IDOK;
    });
    EXPECT_EQ(RunJobManager(args), kExitBadArguments);
    SetMessageBoxResponder(nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"Запуск не возможен|Программа предназначена для внутреннего использования|" +
                                              std::to_string(MB_ICONERROR)});
    const auto used = ChannelLines(Log(), "qxobjman");
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(used.back(), "Pipes used: read:" + (args.size() > 1 ? args[1] : "") +
                               ", write:" + (args.size() > 2 ? args[2] : ""));
  }
  EXPECT_FALSE(Application->Terminated());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "qxjobman.qxr"));
  const auto lines = ChannelLines(Log(), kFormLog);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Manager running..."), 0);
}

}  // namespace
}  // namespace qx::jobman
