// The built qxjobman over real pipes, started in a private start-up folder by a small parent that
// writes raw messages: its stop on Quit, on its parent's death and at the end of its pipe; framing
// of split and joined messages; bad messages; its stored durations; its exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/registry/app_config.h"
#include "foundation/registry/qx_registry.h"
#include "jobman/jobman_main.h"
#include "jobman/tests/jobman_test_support.h"
#include "platform/process.h"

namespace qx::jobman {
namespace {

using testing::AddJobMessage;
using testing::Message;

// Bounds for a loaded machine; the tests end as soon as the awaited thing happens.
constexpr int kWaitMs = 20000;

int MoveHigh(int fd) {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

class JobManProcessTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxjobproc"); }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (write_fd_ >= 0) ::close(write_fd_);
    if (read_fd_ >= 0) ::close(read_fd_);
    std::filesystem::remove_all(dir_);
  }

  void Start(pid_t parent = ::getpid()) {
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    const int child_read = MoveHigh(to_child[0]);
    const int child_write = MoveHigh(from_child[1]);
    write_fd_ = to_child[1];
    read_fd_ = from_child[0];
    TSpawnOptions options;
    options.folder = dir_;
    options.fds = {{child_read, 3}, {child_write, 4}};
    pid_ = SpawnProcess(QX_JOBMAN, {QX_JOBMAN, "3", "4", std::to_string(parent)}, options);
    ::close(child_read);
    ::close(child_write);
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(write_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The program's exit code, or -1 when it has not ended within the bound.
  int WaitExit() {
    for (int waited = 0; waited < kWaitMs; waited += 10) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::vector<std::string> Lines(const std::string& channel) const {
    return ChannelLines(testing::ReadText(dir_ + "qxjobman.log"), channel);
  }
  bool WaitForLine(const std::string& channel, const std::string& text) {
    for (int waited = 0; waited < kWaitMs; waited += 10) {
      const auto lines = Lines(channel);
      if (std::find(lines.begin(), lines.end(), text) != lines.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::vector<std::string> CommandLines() const {
    std::vector<std::string> commands;
    for (const std::string& line : Lines(kFormLog))
      if (line.rfind("Message CMD: ", 0) == 0) commands.push_back(line.substr(13));
    return commands;
  }
  bool Logged(const std::string& channel, const std::string& text) const {
    const auto lines = Lines(channel);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  std::string dir_;
  pid_t pid_ = -1;
  int write_fd_ = -1;
  int read_fd_ = -1;
};

// Quit ends the program (exit code 0) with its stop sequence; a timed job's RemoveJob stores its
// duration, while jobs of other kinds and jobs still listed at Quit store nothing.
TEST_F(JobManProcessTest, QuitStoresOnlyRemovedTimedJobs) {
  Start();
  Write(AddJobMessage("A", "По времени", kJobTimed, 0));
  Write(AddJobMessage("B", "Счёт", kJobCounted, 0, 10));
  Write(Message(kCmdRemoveJob, {"A"}));
  Write(Message(kCmdRemoveJob, {"B"}));
  Write(AddJobMessage("C", "Ещё по времени", kJobTimed, 0));
  Write(Message(kCmdQuit));
  ASSERT_EQ(WaitExit(), kExitNormal);
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{"2", "2", "4", "4", "2", "5"}));
  // The threads' own lines come whenever each starts and sees its stop (on a loaded machine a
  // thread may start only after the quit).
  auto lines = Lines(kFormLog);
  EXPECT_EQ(std::erase(lines, "MasterWaitThread started..."), 1u);
  EXPECT_EQ(std::erase(lines, "Read thread started."), 1u);
  EXPECT_EQ(std::erase(lines, "MasterWaitThread finished."), 1u);
  EXPECT_EQ(std::erase(lines, "Read thread finished."), 1u);
  const std::vector<std::string> stop{"Begin application terminating... (Application.Terminate)",
                                      "Form destroying...",
                                      "MasterWaitThread freeing...",
                                      "ReadThread freeing...",
                                      "Closing pipes...",
                                      "  WritePipe closed.",
                                      "  ReadPipe closed."};
  ASSERT_GE(lines.size(), stop.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<ptrdiff_t>(stop.size()), lines.end()), stop);
  EXPECT_EQ(Lines("qxjobman"), std::vector<std::string>{"Programm finished."});
  EXPECT_EQ(Lines("qxobjman"), std::vector<std::string>{"Pipes used: read:3, write:4"});

  CloseRegistryFile();
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qxjobman.qxr"));
  {
    TConfigStore store("jobman");
    PCell a = store.ReadValue("A");
    ASSERT_NE(a, nullptr);
    EXPECT_GE(CellToInt(a), 0);
    EXPECT_EQ(store.ReadValue("B"), nullptr);
    EXPECT_EQ(store.ReadValue("C"), nullptr);
  }
  CloseRegistryFile();
}

// The parent ends without Quit: the watch notices and the program ends.
TEST_F(JobManProcessTest, ParentKilledWithoutQuit) {
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    for (;;) ::pause();
  }
  Start(parent);
  Write(AddJobMessage("A", "Задание", kJobCounted, kJobShowAtOnce, 10));
  ASSERT_TRUE(WaitForLine(kFormLog, "MasterWaitThread started..."));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_EQ(WaitExit(), kExitNormal);
  EXPECT_TRUE(Logged(kFormLog, "Master abnormal terminated!"));
  EXPECT_TRUE(Logged("qxjobman", "Programm finished."));
}

// The end of the read pipe ends the program as the parent's death does.
TEST_F(JobManProcessTest, EndOfThePipeEndsTheProgram) {
  Start();
  Write(AddJobMessage("A", "Задание", kJobCounted, 0, 10));
  ::close(write_fd_);
  write_fd_ = -1;
  EXPECT_EQ(WaitExit(), kExitNormal);
  EXPECT_TRUE(Logged(kFormLog, "Master pipe closed."));
  EXPECT_FALSE(Logged(kFormLog, "Master abnormal terminated!"));
  EXPECT_TRUE(Logged("qxjobman", "Programm finished."));
}

// Messages are framed by their headers however the writes split or join them; an unknown command
// is only logged.
TEST_F(JobManProcessTest, MessagesFramedByTheirHeaders) {
  Start();
  Write(Message(6, {int32_t{1}}));
  Write(AddJobMessage("X", "Задание", kJobCounted, 0, 10) + Message(kCmdUpdateJob, {"X", "текст", int32_t{4}}));
  for (char byte : Message(kCmdRemoveJob, {"X"})) {
    Write(std::string(1, byte));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Write(Message(kCmdQuit));
  ASSERT_EQ(WaitExit(), kExitNormal);
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{"6", "2", "3", "4", "5"}));
  for (const std::string& line : Lines(kFormLog)) {
    EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
  }
}

// A damaged blob and a command that fails are logged and dropped, the next ones are handled; a
// header below the smallest blob breaks the framing and ends the program.
TEST_F(JobManProcessTest, BadMessagesDroppedBrokenFramingEnds) {
  Start();
  Write(AddJobMessage("J", "Задание", kJobCounted, 0, 10));
  std::string past = Message(kCmdUpdateJob, {"J", "", int32_t{1}});
  PutLE32(past.data() + 4, static_cast<uint32_t>(past.size() + 8));  // the root record past the blob
  Write(past);
  const uint8_t two[2] = {1, 2};
  Write(Message(kCmdAddJob, {"K", "Два байта", nullptr, int32_t{0}, FlagsCell(two, 2), int32_t{0}, int32_t{5}}));
  Write(Message(kCmdUpdateJob, {"nobody", "", int32_t{3}}));
  Write(Message(kCmdUpdateJob, {"J", "", int32_t{5}}));
  Write(std::string("\x03\x00\x00\x00", 4));
  ASSERT_EQ(WaitExit(), kExitNormal);
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{"2", "2", "3", "3"}));
  const auto lines = Lines(kFormLog);
  auto dropped = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("Message dropped: Объект поврежден", 0) == 0; });
  EXPECT_NE(dropped, lines.end());
  EXPECT_TRUE(Logged(kFormLog, "Command 2 failed: Несовпадение размера данных"));
  EXPECT_TRUE(Logged(kFormLog, "Broken pipe: message length 3"));
  EXPECT_TRUE(Logged("qxjobman", "Programm finished."));
}

// A program that cannot start its log ends with exit code 1.
TEST_F(JobManProcessTest, StartFailureExitCode) {
  std::filesystem::create_directory(dir_ + "qxjobman.log");
  Start();
  EXPECT_EQ(WaitExit(), kExitStartFailed);
}

}  // namespace
}  // namespace qx::jobman
