// The real long-job link of the main program against the job manager: the window in this process
// reading what a TLongJobMan writes and answering through its pipes (a panel's pause and cancel
// reach the TLongJob), and the built qxjobman started by a TLongJobMan.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/startup/long_job.h"
#include "jobman/job_panel.h"
#include "jobman/tests/jobman_test_support.h"

namespace qx::jobman {
namespace {

constexpr int kWaitMs = 20000;
constexpr char kJobId[] = "{0B7E25A4-5D0C-4C3B-9E55-4F2C1A9B7D10}";

class JobLinkTest : public testing::JobWindowFixture {
protected:
  // Handles what the other threads hand the main thread until the condition holds.
  template <class F>
  bool PumpUntil(F condition) {
    for (int waited = 0; waited < kWaitMs; waited += 5) {
      Application->ProcessMessages();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The one child process of this test program.
  static pid_t ChildProcess() {
    DIR* proc = ::opendir("/proc");
    pid_t found = -1;
    while (dirent* e = proc != nullptr ? ::readdir(proc) : nullptr) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string stat = testing::ReadText("/proc/" + std::string(e->d_name) + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) found = pid;
    }
    if (proc != nullptr) ::closedir(proc);
    return found;
  }
};

TEST_F(JobLinkTest, PanelPauseAndCancelReachTheLongJob) {
  TLongJobMan manager(QX_JOBMAN_LINK_STUB);
  {
    qx::TLongJob job(kJobId, "Копирование", kJobCounted, kJobShowAtOnce | kJobCanPause | kJobCanCancel, 100, &manager);
    ASSERT_EQ(manager.State(), TLongJobMan::lsRunning);
    const pid_t stub = ChildProcess();
    ASSERT_GT(stub, 0);
    // The stub's ends of the link's pipes, opened again here.
    form->ReadPipe = ::open(("/proc/" + std::to_string(stub) + "/fd/3").c_str(), O_RDONLY | O_CLOEXEC);
    form->WritePipe = ::open(("/proc/" + std::to_string(stub) + "/fd/4").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(form->ReadPipe, 0);
    ASSERT_GE(form->WritePipe, 0);
    form->ParentPid = ::getpid();
    form->StartThreads();

    ASSERT_TRUE(PumpUntil([&] { return form->Jobs().FindById(kJobId) != nullptr; }));
    Advance(50);
    ASSERT_EQ(form->Panels().size(), 1u);
    TJobPanel* panel = form->Panels()[0];
    EXPECT_EQ(panel->CaptionLabel()->Text()->Text(), "Копирование");

    SendMouse(panel->PauseButton(), maClick, {12, 12});
    EXPECT_TRUE(PumpUntil([&] { return job.Paused.load(); }));
    job.Progress(40, "сорок");
    ASSERT_TRUE(PumpUntil([&] { return form->Jobs().FindById(kJobId)->Position == 40; }));
    Advance(50);
    EXPECT_EQ(panel->ProgressBar()->Text()->Text(), "40 %");

    SendMouse(panel->CancelButton(), maClick, {12, 12});
    EXPECT_TRUE(PumpUntil([&] { return job.Cancelled.load() && !job.Paused.load(); }));
  }
  EXPECT_TRUE(PumpUntil([&] { return form->Jobs().Count() == 0; }));
  manager.Shutdown();
  EXPECT_TRUE(PumpUntil([&] { return form->Terminating(); }));
  ResetTerminatedForTests();
}

// The built program started by the link: it reads the link's commands and ends on its Quit.
TEST_F(JobLinkTest, TheLinkStartsAndStopsTheProgram) {
  const std::string run = dir_ + "run/";
  std::filesystem::create_directory(run);
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(run);
  {
    TLongJobMan manager(QX_JOBMAN);
    manager.OwnerWindow = 5;
    {
      qx::TLongJob job(kJobId, "Сканирование", kJobTimed, kJobShowAtOnce, 0, &manager);
      job.Progress(1, "один");
    }
    EXPECT_EQ(manager.State(), TLongJobMan::lsRunning);
  }
  std::filesystem::current_path(cwd);
  std::vector<std::string> finished;
  for (int waited = 0; waited < kWaitMs && finished.empty(); waited += 10) {
    finished = ChannelLines(testing::ReadText(run + "qxjobman.log"), "qxjobman");
    if (finished.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(finished, std::vector<std::string>{"Programm finished."});
  std::vector<std::string> commands;
  for (const std::string& line : ChannelLines(testing::ReadText(run + "qxjobman.log"), kFormLog))
    if (line.rfind("Message CMD: ", 0) == 0) commands.push_back(line.substr(13));
  EXPECT_EQ(commands, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

}  // namespace
}  // namespace qx::jobman
