// A client changing a value through command 15 of the server data source, in a child process that
// is killed (SIGKILL) at a random moment, again and again: after each kill the parent starts the
// data as the program does (re-executing what the journal kept) and finds the value whole, one the
// child sent, and never older than the last one whose command the child saw answered. The next
// child goes on from there. The kill cycles are shared among instances of their own store, seed
// and object service, so that ctest runs them side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "runtime/tests/srv_source_fixture.h"

namespace qx {
namespace {

constexpr int kCycles = 25;

struct TKillCase {
  bool personal;
  uint32_t seed;
};
const TKillCase kKillCases[] = {{true, 661}, {true, 662}, {true, 663}, {true, 664},
                                {false, 665}, {false, 666}, {false, 667}, {false, 668}};

// The text of change n: long enough that a torn write shows.
std::string ChangeText(int64_t n) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += std::to_string(n) + ";";
  return text;
}

// The change a stored text is, or -1 when it is not one whole change.
int64_t ChangeOf(const std::string& text) {
  const size_t end = text.find(';');
  if (end == std::string::npos || end == 0) return -1;
  char* rest = nullptr;
  const int64_t n = std::strtoll(text.c_str(), &rest, 10);
  return rest == text.c_str() + end && text == ChangeText(n) ? n : -1;
}

class SrvDataSourceKillTest : public ::testing::TestWithParam<TKillCase>, public test::TServerSourceFixture {
protected:
  SrvDataSourceKillTest() : TServerSourceFixture(GetParam().personal) {}
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }

  // The child: the data started, the source on the object, then changes until it is killed; each
  // answered change is reported on the pipe.
  [[noreturn]] void ChildLoop(int fd, TIDO object, int64_t first) {
    try {
      Restart();
      OpenSources();
      Call(dscSetCurrent, {ObjectCell(object)});
      for (int64_t n = first;; ++n) {
        SetText(name_, ChangeText(n));
        if (::write(fd, &n, sizeof n) != sizeof n) ::_exit(3);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      ::_exit(2);
    } catch (...) {
      ::_exit(2);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Instances, SrvDataSourceKillTest, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<TKillCase>& param) {
                           return std::string(param.param.personal ? "Personal" : "Enterprise") +
                                  std::to_string(param.param.seed);
                         });

TEST_P(SrvDataSourceKillTest, EveryAnsweredChangeIsKeptWhole) {
  const int cycles = std::getenv("QX_SRV_DS_KILLS") != nullptr ? std::atoi(std::getenv("QX_SRV_DS_KILLS")) : kCycles;
  const TIDO object = NewDoc(ChangeText(0));
  FreeSources();
  DataStarter()->Stop();
  std::mt19937 random(GetParam().seed);
  std::uniform_int_distribution<int> delay_us(0, 300000);
  int64_t stored = 0;
  int64_t answered_total = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      ChildLoop(fds[1], object, stored + 1);
    }
    ::close(fds[1]);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    int64_t answered = stored;
    for (int64_t n = 0; ::read(fds[0], &n, sizeof n) == sizeof n;) {
      answered = n;
      ++answered_total;
    }
    ::close(fds[0]);

    Restart();
    const std::string text = Stored(object, name_);
    const int64_t now = ChangeOf(text);
    ASSERT_GE(now, 0) << "cycle " << cycle << ": not a whole change: " << text.substr(0, 80);
    // The change in flight when the child died may or may not have been kept.
    ASSERT_GE(now, answered) << "cycle " << cycle << ": an answered change is missing";
    ASSERT_LE(now, answered + 1) << "cycle " << cycle << ": a change never sent";
    stored = now;
    DataStarter()->Stop();
  }
  Restart();
  EXPECT_GT(answered_total, 0);
}

}  // namespace
}  // namespace qx
