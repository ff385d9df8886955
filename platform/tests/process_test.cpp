#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {
namespace {

TSpawnOptions Searching(bool search) {
  TSpawnOptions o;
  o.search_path = search;
  return o;
}
TSpawnOptions WithFds(std::vector<TSpawnFd> fds) {
  TSpawnOptions o;
  o.fds = std::move(fds);
  return o;
}
TSpawnOptions InFolder(const std::string& folder) {
  TSpawnOptions o;
  o.folder = folder;
  return o;
}

// Both ends close-on-exec, as every descriptor of ours should be: a mapping must still pass them on.
struct TPipe {
  TPipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() { Close(fds[0]); }
  void CloseWrite() { Close(fds[1]); }
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds[2] = {-1, -1};
};

std::string ReadToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Runs argv with its standard output on a pipe and answers what it printed and its exit code.
std::string RunForOutput(const std::vector<std::string>& argv, TSpawnOptions options, int& code) {
  TPipe out;
  options.fds.push_back({out.fds[1], 1});
  pid_t pid = SpawnProcess(argv[0], argv, options);
  out.CloseWrite();
  std::string text = ReadToEnd(out.fds[0]);
  EXPECT_TRUE(WaitProcess(pid, &code));
  return text;
}

TEST(SpawnProcess, ExitCodes) {
  struct Case {
    const char* program;
    bool search;
    int code;
  };
  const Case cases[] = {
      {"/bin/true", false, 0}, {"/bin/false", false, 1}, {"true", true, 0}, {"false", true, 1}};
  for (const Case& c : cases) {
    pid_t pid = SpawnProcess(c.program, {c.program}, Searching(c.search));
    int code = -1;
    ASSERT_TRUE(WaitProcess(pid, &code)) << c.program;
    EXPECT_EQ(code, c.code) << c.program;
  }
}

TEST(SpawnProcess, MappedDescriptorsCarryBytesBothWays) {
  TPipe in, out;
  // A payload larger than a pipe holds, so the child must read while we write.
  std::string payload(256 * 1024, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  pid_t pid = SpawnProcess("/bin/cat", {"cat"}, WithFds({{in.fds[0], 0}, {out.fds[1], 1}}));
  in.CloseRead();
  out.CloseWrite();
  std::thread writer([&] {
    EXPECT_TRUE(WriteFully(in.fds[1], payload.data(), payload.size()));
    in.CloseWrite();
  });
  std::string echoed = ReadToEnd(out.fds[0]);
  writer.join();
  int code = -1;
  ASSERT_TRUE(WaitProcess(pid, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(echoed == payload) << "got " << echoed.size() << " bytes";
}

TEST(SpawnProcess, ChildHoldsOnlyTheStandardAndMappedDescriptors) {
  // Neither is close-on-exec: the spawn itself must keep `leaked` from the child and hand on the source.
  int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  int leaked = ::fcntl(null_fd, F_DUPFD, 20);
  ASSERT_GE(leaked, 20);
  const int mapped = leaked + 1;  // leaves `leaked` in the gap below the highest mapped number

  int code = -1;
  std::string listing = RunForOutput({"/bin/ls", "-1", "/proc/self/fd"}, WithFds({{null_fd, mapped}}), code);
  ::close(leaked);
  ::close(null_fd);
  EXPECT_EQ(code, 0);
  std::set<int> open_fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) open_fds.insert(std::stoi(line));
  for (int fd : {0, 1, 2, mapped}) EXPECT_TRUE(open_fds.count(fd)) << fd << " in\n" << listing;
  EXPECT_FALSE(open_fds.count(leaked)) << listing;
  // Beyond ls's own listing descriptor nothing else is open.
  EXPECT_LE(open_fds.size(), 5u) << listing;
}

TEST(SpawnProcess, RunsInTheGivenFolder) {
  const std::string dir = MakePrivateTempDir("qxspawn");
  int code = -1;
  std::string printed = RunForOutput({"/bin/pwd", "-P"}, InFolder(dir), code);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(printed, std::filesystem::weakly_canonical(ExcludeTrailingPathDelimiter(dir)).string() + "\n");
}

TEST(SpawnProcess, FailuresRaiseWithTheSystemCode) {
  const std::string dir = MakePrivateTempDir("qxspawn");
  // Marked executable, but not a program: the caller tells this case apart by its code.
  const std::string text_file = dir + "notes.txt";
  std::ofstream(text_file) << "just text\n";
  ::chmod(text_file.c_str(), 0755);
  struct Case {
    std::string program;
    bool search;
    int code;
  };
  const Case cases[] = {
      {dir + "missing", false, ENOENT},
      {"qx-no-such-program-here", true, ENOENT},
      {text_file, false, ENOEXEC},
  };
  for (const Case& c : cases) {
    try {
      SpawnProcess(c.program, {c.program}, Searching(c.search));
      ADD_FAILURE() << c.program << " started";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.program;
      EXPECT_EQ(e.Message(), "Системная ошибка. Код: " + std::to_string(c.code) + ".\n" + SysErrorMessage(c.code));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(SpawnProcess, RefusesMappingsThatOverwriteASource) {
  TPipe p;
  // The first copy would replace the second's source before it is copied.
  const TSpawnOptions crossing = WithFds({{p.fds[0], 30}, {30, 31}});
  try {
    SpawnProcess("/bin/true", {"true"}, crossing);
    ADD_FAILURE() << "started";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), EINVAL);
  }
}

TEST(SpawnProcess, ChildHasDefaultSignalHandling) {
  // An ignored signal would stay ignored across exec; the child must still die of it.
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &old), 0);
  pid_t pid = -1;
  try {
    pid = SpawnProcess("/bin/sleep", {"sleep", "30"});
  } catch (...) {
    ::sigaction(SIGTERM, &old, nullptr);
    throw;
  }
  ::sigaction(SIGTERM, &old, nullptr);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int code = -1;
  ASSERT_TRUE(WaitProcess(pid, &code));
  EXPECT_EQ(code, 128 + SIGTERM);
}

// The desktop's opener, planted on PATH: it records its arguments one per line, lingers, and only
// then marks its end, so a caller that returns before the mark did not wait.
TEST(OpenDocumentAndWait, HandsThePathOverAsOneArgumentAndWaitsForTheEnd) {
  const std::string dir = MakePrivateTempDir("qxopen");
  const std::string opener = dir + "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << dir << "args'; done\n"
                        << "/bin/sleep 0.2\n"
                        << ": > '" << dir << "ended'\n";
  ::chmod(opener.c_str(), 0755);
  const char* old = std::getenv("PATH");
  const std::string old_path = old ? old : "";
  ::setenv("PATH", dir.c_str(), 1);
  const std::string document = dir + "a b; $(touch " + dir + "injected) 'c'.qxi";
  const bool opened = OpenDocumentAndWait(document);
  ::setenv("PATH", "/nonexistent-qx", 1);
  const bool missing = OpenDocumentAndWait(document);
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(FileExists(dir + "ended"));
  std::ifstream args(dir + "args");
  std::stringstream seen;
  seen << args.rdbuf();
  EXPECT_EQ(seen.str(), document + "\n");
  EXPECT_FALSE(FileExists(dir + "injected"));
  EXPECT_FALSE(missing);
  std::filesystem::remove_all(dir);
}

TEST(WaitProcess, FailsForAProcessThatIsNotOurChild) {
  errno = 0;
  EXPECT_FALSE(WaitProcess(::getpid()));
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace qx
