// Kills a process that commits transactions into a standard store (with a reserve rollback area) at
// random moments, 200 times in all. The writer runs the optimizer, makes control points now and then and
// stops and starts the store now and then. After every kill the store is started as the engine starts it (the decision table, then
// re-execution of what it asks for): every transaction the writer reported durable is in the journal,
// byte for byte, and every object holds what the transactions up to the data version wrote. Every
// other round the check leaves the store killed too, so the writer starts from a crash as well.
// The kills are shared among four instances, each with a store and a seed of its own, so that
// ctest runs them side by side.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/tests/kill_loop.h"
#include "storage/tests/standard_store_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

// Kills per instance, and each instance's seed for the kill moments.
constexpr int kKills = 50;
constexpr uint32_t kSeeds[] = {20261218u, 20261219u, 20261220u, 20261221u};
constexpr TIDO kObjects = 30;

using personal::testing::Mix;

TIDO IdoOf(uint64_t k) {
  const uint64_t n = k % (kObjects + 3);
  return n < kObjects ? static_cast<TIDO>(n + 1) : MakeIDO(kIDOList, static_cast<uint32_t>(n - kObjects + 1));
}

// What transaction aid writes: one to three objects of varied sizes, and now and then a deletion.
std::vector<TObjWrite> Plan(uint32_t aid) {
  std::vector<TObjWrite> writes;
  const uint64_t h = Mix(aid);
  const int count = 1 + static_cast<int>(h % 3);
  for (int i = 0; i < count; ++i) {
    const TIDO ido = IdoOf(Mix(h + static_cast<uint64_t>(i)));
    bool seen = false;
    for (const TObjWrite& w : writes) seen = seen || w.ido == ido;
    if (seen) continue;
    writes.push_back({ido, std::to_string(aid) + ":" + PayloadFor(h ^ ido, 1500)});
  }
  if (h % 7 == 0) {
    const TIDO ido = IdoOf(Mix(h ^ 0x5A));
    bool seen = false;
    for (const TObjWrite& w : writes) seen = seen || w.ido == ido;
    if (!seen) writes.push_back({ido, ""});
  }
  return writes;
}

[[noreturn]] void RunWriter(const TStorePaths& paths, int report) {
  try {
    auto store = OpenRunning(paths);
    store->OptimizationOn();
    for (;;) {
      const uint32_t aid = store->LastAID + 1;
      Commit(*store, aid, Plan(aid));
      if (::write(report, &aid, sizeof aid) != sizeof aid) ::_exit(3);
      if (aid % 8 == 0) store->CreateControlPoint("точка " + std::to_string(aid), 0);
      if (aid % 19 == 0) {
        StopAndClose(*store);
        store = OpenRunning(paths);
        store->OptimizationOn();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer failed: %s\n", e.what());
  }
  ::_exit(2);
}

class StandardStoreCrashTest : public TStandardTest, public ::testing::WithParamInterface<uint32_t> {
protected:
  void SetUp() override {
    TStandardTest::SetUp();
    // Small banks, so that the optimizer and the bank turnover have work; few points kept.
    folder_.WriteConfig({"[standart_store]", "clastersbybank=256", "pointslimit=3", "pointslimit2=3"});
    base_ = dir_;
    if (DirectoryExists("/dev/shm")) {
      char name[] = "/dev/shm/qxstoreXXXXXX";
      if (::mkdtemp(name) != nullptr) base_ = std::string(name) + "/";
    }
    paths_ = {base_ + "work/", base_ + "rollback/", base_ + "reserve/"};
  }
  void TearDown() override {
    if (base_ != dir_) std::filesystem::remove_all(base_);
    TStandardTest::TearDown();
  }
  std::string base_;
  TStorePaths paths_;
};

TEST_P(StandardStoreCrashTest, EveryReportedTransactionSurvivesAKill) {
  const uint32_t seed = GetParam();
  std::printf("[ crash ] kill moments from seed %u\n", seed);
  std::fflush(stdout);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 10000);
  uint32_t last_reported = 0;
  uint32_t verified = 0;
  uint32_t applied = 0;
  int reexecutions = 0;
  std::map<TIDO, std::string> state;

  // Writers are forked by a small process made now, while this one is small.
  qx::testing::TForkServer server([&](int report) { RunWriter(paths_, report); });
  ASSERT_TRUE(server.Started());
  const int reports = server.ReportFd();

  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const pid_t pid = server.Launch();
    ASSERT_GT(pid, 0);
    uint32_t id = 0;
    if (round % 2 == 1) {
      // Every other kill waits for the writer's first report of the round, so that a loaded
      // machine, where opening the store eats the whole delay, still kills in the middle of writing.
      pollfd wait_for_report{reports, POLLIN, 0};
      if (::poll(&wait_for_report, 1, 5000) == 1 && ::read(reports, &id, sizeof id) == sizeof id)
        last_reported = id;
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    const int status = server.Reap();
    ASSERT_NE(status, -1);
    while (::read(reports, &id, sizeof id) == sizeof id) last_reported = id;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";

    int reexecuted = 0;
    std::unique_ptr<TStandartQXStore> store;
    const std::string error = RaisedText([&] { store = OpenRunning(paths_, &reexecuted); });
    ASSERT_EQ(error, "");
    reexecutions += reexecuted > 0 ? 1 : 0;
    ASSERT_EQ(store->State, ssRunning);
    const uint32_t version = store->DBVersion;
    ASSERT_GE(version, last_reported);
    // The reported transactions are in the journal, as written (those that the point limit dropped
    // with their points aside).
    const uint32_t kept_from = store->RollBack()->PointCount() > 0 ? store->RollBack()->Point(1).DataVersion() : 0;
    for (uint32_t aid = verified + 1; aid <= last_reported; ++aid) {
      if (aid <= kept_from) continue;
      TObjHolder t(store->ReadTransaction(static_cast<int32_t>(aid)));
      ASSERT_NE(t.get(), nullptr) << "transaction " << aid;
      ASSERT_EQ(PayloadOf(t.get()), EncodeWrites(Plan(aid))) << "transaction " << aid;
    }
    verified = last_reported;
    for (; applied < version; ++applied)
      for (const TObjWrite& w : Plan(applied + 1)) {
        if (w.payload.empty())
          state.erase(w.ido);
        else
          state[w.ido] = w.payload;
      }
    for (uint64_t k = 0; k < kObjects + 3; ++k) {
      const TIDO ido = IdoOf(k);
      auto it = state.find(ido);
      ASSERT_EQ(StoredPayload(*store, ido), it == state.end() ? "<none>" : it->second) << "object " << ido;
    }
    if (round % 2 == 0)
      StopAndClose(*store);
    else
      store.reset();  // left as a kill leaves it
  }
  EXPECT_GE(last_reported, static_cast<uint32_t>(kKills / 2)) << "the writer hardly wrote";
  EXPECT_GT(reexecutions, 0);
  EXPECT_FALSE(LoggedContaining("Внимание! Карта банка"));  // the dead counts survived the kills right
  std::printf("[ crash ] %d kills, %u transactions reported, %d recoveries re-executed\n", kKills, last_reported,
              reexecutions);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StandardStoreCrashTest, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<uint32_t>& seed) {
                           return "Seed" + std::to_string(seed.param);
                         });

}  // namespace
}  // namespace qx::enterprise
