// End to end on the personal store: a child process commits transactions through the transaction
// engine (BeginModify, actions, EndModify) and is killed (SIGKILL) at a random moment. The parent
// then starts the data as the program does (a transaction journalled but not applied is re-executed
// through the engine), checks that every transaction the child reported is there and whole, and
// lets the next child go on. At the end the whole journal is replayed through the engine into an
// emptied store, which must give the same values. The kill cycles are shared among a few instances,
// each with a store and a seed of its own, so that ctest runs them side by side.
#include "model/session/transaction_engine.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/registry/global_info.h"
#include "model/tests/session_fixture.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using testing::TSessionFixture;

// Ten kill cycles in each of four instances; every instance has its own seed for the kill moments.
constexpr int kCycles = 10;
constexpr uint32_t kSeeds[] = {20261217, 20261218, 20261219, 20261220};
constexpr uint32_t kCounterIDA = 5;
constexpr uint32_t kSevensIDA = 6;

class TransactionEngineCrashTest : public TSessionFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
  // Transaction n (n >= 2): object 1 counts n, object 2 holds 7n, and a new object (IDO n + 1)
  // holds n.
  void RunTransaction(uint32_t n) {
    engine_->BeginModify(1);
    Set(1, kCounterIDA, n);
    Set(2, kSevensIDA, 7 * n);
    const TIDO made = Create();
    Set(made, kCounterIDA, n);
    engine_->EndModify(true);
  }

  [[noreturn]] void ChildLoop(int fd) {
    try {
      OpenService();
      StartData(*engine_);
      for (;;) {
        const uint32_t n = static_cast<uint32_t>(service_->LastTransactionID()) + 1;
        RunTransaction(n);
        if (write(fd, &n, sizeof n) != sizeof n) _exit(4);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      _exit(2);
    }
  }

  // The data of version d, read through the engine.
  void CheckData(uint32_t d, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(static_cast<uint32_t>(service_->LastTransactionID()), d);
    engine_->BeginRead();
    EXPECT_EQ(static_cast<uint32_t>(ThreadContext()->DataVersion()), d);
    EXPECT_EQ(ValueNow(1, kCounterIDA), d);
    EXPECT_EQ(ValueNow(2, kSevensIDA), 7 * d);
    for (uint32_t n = 2; n <= d; ++n) EXPECT_EQ(ValueNow(n + 1, kCounterIDA), n) << "object " << n + 1;
    EXPECT_NE(ErrorText([&] { HDSPService::CreateByID(d + 2); }), "<no error>");
    engine_->EndRead();
  }
};

TEST_P(TransactionEngineCrashTest, CommittedTransactionsSurviveKillsAndReplayToTheSameData) {
  const uint32_t seed = GetParam();
  std::printf("kill moments from seed %u\n", seed);
  std::fflush(stdout);
  // Transaction 1 makes objects 1 and 2.
  engine_->BeginModify(1);
  EXPECT_EQ(Create(), 1u);
  EXPECT_EQ(Create(), 2u);
  Set(1, kCounterIDA, 1);
  Set(2, kSevensIDA, 7);
  engine_->EndModify(true);
  SetObjService(nullptr);

  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_ms(0, 40);
  RecordProperty("seed", static_cast<int>(seed));
  uint32_t reported = 1;
  int replayed_after_kill = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      ChildLoop(fds[1]);
    }
    close(fds[1]);
    std::vector<uint8_t> bytes;
    auto read_some = [&](int timeout) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, timeout) <= 0) return false;
      uint8_t buffer[4096];
      const ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got <= 0) return false;
      bytes.insert(bytes.end(), buffer, buffer + got);
      return true;
    };
    const auto kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(50 + delay_ms(rng));
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      read_some(static_cast<int>(left.count()));
    }
    kill(pid, SIGKILL);
    while (read_some(-1)) {
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      uint32_t n;
      std::memcpy(&n, bytes.data() + i, 4);
      ASSERT_EQ(n, reported + 1);
      reported = n;
    }

    OpenService();
    if (service_->IsReexecution()) ++replayed_after_kill;
    ASSERT_NO_THROW(StartData(*engine_));
    const uint32_t d = static_cast<uint32_t>(service_->LastTransactionID());
    // Every reported transaction is there; beyond them at most the one in flight.
    ASSERT_GE(d, reported);
    ASSERT_LE(d, reported + 1);
    CheckData(d, "after the kill");
    reported = d;
    SetObjService(nullptr);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(reported, 10u);
  RecordProperty("transactions", static_cast<int>(reported));
  RecordProperty("replayed_after_kill", replayed_after_kill);

  // The journal alone gives the same data.
  OpenService();
  ASSERT_EQ(service_->LastTransactionID(), static_cast<int32_t>(reported));
  ReplayJournal(*engine_);
  CheckData(reported, "after replaying the journal");
}

INSTANTIATE_TEST_SUITE_P(Seeds, TransactionEngineCrashTest, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<uint32_t>& seed) {
                           return "Seed" + std::to_string(seed.param);
                         });

}  // namespace
}  // namespace qx
