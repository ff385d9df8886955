// A client changing a value through command 15 of the server data source, in a child process that
// is killed (SIGKILL) at a random moment (of its start, or of its changes), again and again: after each kill the parent starts the
// data as the program does (re-executing what the journal kept) and finds the value whole, one the
// child sent, and never older than the last one whose command the child saw answered. The next
// child goes on from there. The kill cycles are shared among instances of their own store, seed
// and object service, so that ctest runs them side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "runtime/tests/killed_child.h"
#include "runtime/tests/srv_source_fixture.h"

namespace qx {
namespace {

// 200 kill cycles in all; the enterprise store starts slower, so its cycles are shared among more
// instances.
struct TKillCase {
  bool personal;
  uint32_t seed;
  int cycles;
};
const TKillCase kKillCases[] = {{true, 661, 30},  {true, 662, 30},  {true, 663, 30},  {true, 664, 30},
                                {false, 665, 10}, {false, 666, 10}, {false, 667, 10}, {false, 668, 10},
                                {false, 669, 10}, {false, 670, 10}, {false, 671, 10}, {false, 672, 10}};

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
  const int cycles =
      std::getenv("QX_SRV_DS_KILLS") != nullptr ? std::atoi(std::getenv("QX_SRV_DS_KILLS")) : GetParam().cycles;
  const TIDO object = NewDoc(ChangeText(0));
  FreeSources();
  DataStarter()->Stop();
  std::mt19937 random(GetParam().seed);
  // The enterprise store starts slower: its children need longer to reach their changes.
  std::uniform_int_distribution<int> delay_us(0, GetParam().personal ? 300000 : 600000);
  int64_t stored = 0;
  int64_t answered_total = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    // Every other child dies in its start (the journal's re-execution included), the others in
    // the middle of their changes.
    const std::vector<int64_t> reported = test::RunChildUntilKilled<int64_t>(
        static_cast<useconds_t>(delay_us(random)), [&](int fd) { ChildLoop(fd, object, stored + 1); },
        cycle % 2 == 1);
    ASSERT_FALSE(HasFailure());
    const int64_t answered = reported.empty() ? stored : reported.back();
    answered_total += static_cast<int64_t>(reported.size());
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
