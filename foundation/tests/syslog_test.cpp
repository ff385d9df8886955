/*
 * Runs the system log against real files in a private folder and a real UDP socket, then reads
 * back what arrived. Whether the log is started is state of the whole process, so the fixture
 * shuts it down around each test and points the startup folder at the private one. The calls must
 * follow an order: SysLogInit, then writes, then SysLogShutdown before the next start. Writes go
 * through a TSysLog object, which may be made before the start, or through static calls that take
 * the channel name.
 */
#include "foundation/files/syslog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/files/file_utils.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/regexpr.h"

namespace qx {
namespace {

// A file that cannot be opened gives no lines, just like an empty one. The line break at the end
// of the file adds no extra entry.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SysLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A log left running by earlier code in the process would make the next SysLogInit raise.
    SysLogShutdown();
    dir_ = MakePrivateTempDir("syslog");
    saved_startup_ = StartupDir();
    SetStartupDir(dir_);
  }
  void TearDown() override {
    // The log is closed before its folder is removed, and the startup folder is put back for
    // whatever runs next in the process.
    SysLogShutdown();
    SetStartupDir(saved_startup_);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + name; }

  std::string dir_;  // with its trailing "/"
  std::string saved_startup_;
};

TEST_F(SysLogTest, WritesBeforeTheStartDoNothing) {
  // Early writes are dropped, not queued: after the start the file holds the single line "after",
  // and before it no file appears in the folder.
  TSysLog log("Early");
  log.Write("before");
  TSysLog::WriteFmtTo("Early", "%d", {1});
  EXPECT_FALSE(SysLogStarted());
  EXPECT_TRUE(ListDirectory(dir_).empty());

  SysLogInit(kSysLogToFile, "", "");
  log.Write("after");
  auto lines = ReadLines(SysLogFileName());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Early: after"), std::string::npos);
}

TEST_F(SysLogTest, DefaultFileIsTheProgramNameInTheStartupFolder) {
  SysLogInit(3, "", "");
  char exe[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe));
  ASSERT_GT(n, 0);
  std::string program = ExtractFileName(std::string(exe, static_cast<size_t>(n)));
  EXPECT_EQ(SysLogFileName(), dir_ + ChangeFileExt(program, ".log"));
  EXPECT_TRUE(SysLogStarted());

  SysLogShutdown();
  EXPECT_EQ(SysLogFileName(), "");
  EXPECT_FALSE(SysLogStarted());
}

TEST_F(SysLogTest, StartFailures) {
  SysLogInit(kSysLogToFile, Path("a.log"), "");
  try {
    SysLogInit(kSysLogToFile, Path("b.log"), "");
    FAIL() << "second start accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Лог уже инициализирован");
  }
  // The refused second start leaves the first log running on its own file.
  EXPECT_EQ(SysLogFileName(), Path("a.log"));

  SysLogShutdown();
  try {
    // The log does not create missing folders, so this path cannot be opened.
    SysLogInit(kSysLogToFile, Path("missing/folder/c.log"), "");
    FAIL() << "start without a writable file accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не удалось инициализировать системный журнал");
  }
  EXPECT_FALSE(SysLogStarted());
  SysLogInit(kSysLogToFile, Path("d.log"), "");  // a failed start leaves the log startable
  EXPECT_TRUE(SysLogStarted());
}

TEST_F(SysLogTest, LineLayout) {
  // With the time pinned, the head of each line can be compared to the millisecond.
  TFakeClock clock(EncodeDateTime(2024, 5, 6, 7, 8, 9, 10));
  TScopedClock scoped(clock);
  SysLogInit(kSysLogToFile, Path("x.log"), "");

  struct Case {
    std::string text;
    std::vector<std::string> lines;  // the texts after the head
  };
  // A line feed, a carriage return and the pair of both each count as one break, and every
  // resulting line gets its own head. A break at the end adds no empty line, yet empty text still
  // writes one.
  const Case cases[] = {
      {"plain", {"plain"}},
      {"", {""}},
      {"two\r\nlines", {"two", "lines"}},
      {"lf\nand\rcr", {"lf", "and", "cr"}},
      {"trailing\n", {"trailing"}},
      {"Кириллица", {"Кириллица"}},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    TSysLog::WriteTo("Chan", c.text);
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  }
  TSysLog("Fmt").WriteFmt("%s=%d", "n", 42);

  auto lines = ReadLines(Path("x.log"));
  // The six texts make 1 + 1 + 2 + 3 + 1 + 1 = 9 lines, and the formatted write adds the tenth.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  TRegExpr head(R"(^2024-05-06 07:08:09\.010 \[\d+\] (\w+): (.*)$)");
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(head.Exec(lines[i])) << lines[i];
    if (i < expected.size()) {
      EXPECT_EQ(head.Match(1), "Chan");
      EXPECT_EQ(head.Match(2), expected[i]);
    } else {
      EXPECT_EQ(head.Match(1), "Fmt");
      EXPECT_EQ(head.Match(2), "n=42");
    }
  }
}

TEST_F(SysLogTest, LinesOfManyThreadsStayWhole) {
  SysLogInit(kSysLogToFile, Path("t.log"), "");
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    threads.emplace_back([t] {
      TSysLog log("T" + std::to_string(t));
      for (int i = 0; i < kLines; ++i) log.WriteFmt("line %d of thread %d with some padding text", {i, t});
    });
  }
  for (auto& th : threads) th.join();

  TRegExpr line(R"(^\S+ \S+ \[\d+\] T(\d+): line (\d+) of thread (\d+) with some padding text$)");
  std::map<int, int> next;  // each thread's lines arrive whole and in its own order
  auto lines = ReadLines(Path("t.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& l : lines) {
    ASSERT_TRUE(line.Exec(l)) << l;
    int t = std::stoi(line.Match(1));
    // The number in the channel and the one in the text come from the same thread, so a line mixed
    // from two writers would show here.
    EXPECT_EQ(std::stoi(line.Match(3)), t);
    // The map creates a missing counter as 0, which matches the first line number of each thread.
    EXPECT_EQ(std::stoi(line.Match(2)), next[t]++);
  }
}

TEST_F(SysLogTest, FollowsALogFileReplacedByTheTrim) {
  SysLogInit(kSysLogToFile, Path("trim.log"), "");
  TSysLog log("Trim");
  log.Write("first");
  // The path now leads to a different file, so a log that kept writing to the one it had opened
  // would lose "second".
  TruncateKeepTail(Path("trim.log"), 0, 1);  // replaces the file with an empty copy
  EXPECT_TRUE(ReadLines(Path("trim.log")).empty());
  log.Write("second");
  auto lines = ReadLines(Path("trim.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Trim: second"), std::string::npos);

  std::filesystem::remove(Path("trim.log"));  // a deleted log file is made again
  log.Write("third");
  lines = ReadLines(Path("trim.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Trim: third"), std::string::npos);
}

TEST_F(SysLogTest, SendsEachLineToTheServer) {
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname then tells which, and
  // the log is given that address.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // Server only: no file is written.
  SysLogInit(kSysLogToServer, Path("s.log"), address);
  TSysLog::WriteTo("Net", "hello");
  pollfd pfd{sock, POLLIN, 0};
  // Waiting at most five seconds turns a lost datagram into a failure, where recv alone would
  // block for good.
  ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
  char buf[512];
  ssize_t n = ::recv(sock, buf, sizeof(buf), 0);
  ASSERT_GT(n, 0);
  std::string datagram(buf, static_cast<size_t>(n));
  EXPECT_NE(datagram.find("Net: hello\n"), std::string::npos) << datagram;
  // A file name was passed, but without the file flag it must not be used.
  EXPECT_FALSE(FileExists(Path("s.log")));
  ::close(sock);
}

TEST_F(SysLogTest, UnusableServerAddressesSendNothingButTheLogStarts) {
  // The addresses lack everything, the colon, the port, the host, or a numeric port. Each round
  // needs its own shutdown, since a second start would raise.
  for (const char* address : {"", "no-port", "127.0.0.1:", ":10000", "127.0.0.1:port"}) {
    SysLogInit(3, Path("u.log"), address);
    TSysLog::WriteTo("U", address);
    SysLogShutdown();
  }
  // One line per round, the empty text included: starting again on the same file appends and does
  // not clear it.
  EXPECT_EQ(ReadLines(Path("u.log")).size(), 5u);
}

}  // namespace
}  // namespace qx
