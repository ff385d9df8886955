// A child process commits multi-object transactions through the enterprise service over the standard
// store and is killed (SIGKILL) at a random moment: while it opens and re-executes what the last kill
// left, or while it commits. Every other kill the parent opens the service: every transaction a child
// reported committed is in the data or offered for re-execution, nothing else appeared beyond one in
// flight per child, and every object is whole and of one version, before and after the re-execution.
// 200 kills by default; QX_ENTERPRISE_KILLS sets another number (1000 for the long run). The kills
// are shared among four instances, each with a store and a seed of its own, so that ctest runs them
// side by side. Children
// start on what any kill left, also on a journal bank that a start put in order and the next child
// appended to before it died; the second test stages that pair of kills without a timer.
#include "storage/enterprise/enterprise_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "storage/tests/kill_loop.h"
#include "storage/tests/object_service_fixture.h"

namespace qx::enterprise {
namespace {

using qx::testing::CommitWrites;
using qx::testing::ReadValue;
using qx::testing::Reexecute;
using qx::testing::TValueWrite;

constexpr TIDO kFixed = 6;  // objects 1..6 are rewritten by every transaction
// Each instance's seed for the kill moments.
constexpr uint32_t kSeeds[] = {20261218u, 20261219u, 20261220u, 20261221u};
constexpr int kInstances = static_cast<int>(std::size(kSeeds));

int KillCount() {
  const char* text = std::getenv("QX_ENTERPRISE_KILLS");
  const int n = text == nullptr ? 0 : std::atoi(text);
  return n > 0 ? n : 200;
}

// Transaction n: objects 1..kFixed carry n and one new object, kFixed + n, carries n.
std::vector<TValueWrite> Plan(uint32_t n) {
  std::vector<TValueWrite> writes;
  for (TIDO ido = 1; ido <= kFixed; ++ido) writes.push_back({ido, n});
  writes.push_back({kFixed + n, n});
  return writes;
}

[[noreturn]] void ChildLoop(int fd) {
  try {
    TEnterpriseObjectService service;
    service.Open();
    Reexecute(service);
    for (;;) {
      const uint32_t n = static_cast<uint32_t>(service.LastTransactionID()) + 1;
      CommitWrites(service, Plan(n));
      qx::testing::Report(fd, n);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
  }
  ::_exit(2);
}

// The data are those of version d: whole objects, each of its transaction, nothing beyond.
void CheckData(TEnterpriseObjectService& service, uint32_t d, const std::string& where) {
  SCOPED_TRACE(where);
  std::unique_ptr<TState2> reader(service.OpenState(true));
  ASSERT_EQ(static_cast<uint32_t>(reader->DBVersion()), d);
  auto check = [&](TIDO ido, uint32_t expected) {
    bool intact = false;
    EXPECT_EQ(ReadValue(*reader, ido, &intact), expected) << "object " << ido;
    if (expected != 0) {
      EXPECT_TRUE(intact) << "object " << ido;
    }
  };
  for (TIDO ido = 1; ido <= kFixed; ++ido) check(ido, d);
  for (uint32_t n = 1; n <= d; ++n) check(kFixed + n, n);
  check(kFixed + d + 1, 0);
}

class EnterpriseServiceCrashTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EnterpriseServiceCrashTest, CommittedTransactionsSurviveKills) {
  const uint32_t seed = GetParam();
  std::printf("kill moments from seed %u\n", seed);
  std::fflush(stdout);
  // The store's folders in memory where the machine has it: the kills test the order of writes, not
  // the device (the power-cut tests of the standard store do that).
  std::string base;
  if (::access("/dev/shm", W_OK) == 0) {
    char name[] = "/dev/shm/qxeosXXXXXX";
    if (::mkdtemp(name) != nullptr) base = name;
  }
  qx::testing::TWorkFolder folder(qx::testing::ServiceConfig(
      false, base.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{"workpath=" + base + "/work/", "rollbackpath=" + base + "/rollback/"}));
  struct TRemove {
    std::string path;
    ~TRemove() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  } remove_base{base};
  const int kills = (KillCount() + kInstances - 1) / kInstances;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_ms(0, 30);
  RecordProperty("seed", static_cast<int>(seed));
  uint32_t reported = 0;
  int unverified_children = 0;
  int reexecutions = 0;
  for (int cycle = 0; cycle < kills; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ++unverified_children;
    // Every third child is killed only after its first commit, so that kills land in commits even
    // when opening eats the whole delay; the others may die in the recovery.
    const qx::testing::TKilledChild child = qx::testing::RunAndKill(ChildLoop, delay_ms(rng), cycle % 3 == 0);
    ASSERT_TRUE(child.killed) << "the child ended by itself with " << child.exit_code;
    for (uint32_t n : child.reports) {
      ASSERT_GT(n, reported);
      ASSERT_LE(n, reported + static_cast<uint32_t>(unverified_children));
      reported = n;
    }
    if (cycle % 2 == 0 && cycle != kills - 1) continue;

    TEnterpriseObjectService service;
    ASSERT_NO_THROW(service.Open());
    uint32_t d = 0;
    {
      std::unique_ptr<TState2> probe(service.OpenState(true));
      d = static_cast<uint32_t>(probe->DBVersion());
    }
    uint32_t durable = d;
    if (service.IsReexecution()) {
      ASSERT_EQ(service.ReexecFirstID(), static_cast<int32_t>(d + 1));
      durable = static_cast<uint32_t>(service.ReexecLastID());
    }
    ASSERT_GE(durable, reported);
    ASSERT_LE(durable, reported + static_cast<uint32_t>(unverified_children));
    CheckData(service, d, "after the kill");
    const std::vector<int32_t> ids = Reexecute(service);
    if (!ids.empty()) ++reexecutions;
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<int32_t>(d + 1 + i));
    CheckData(service, durable, "after the re-execution");
    ASSERT_NO_THROW(service.Close(false));
    reported = durable;
    unverified_children = 0;
  }
  RecordProperty("transactions", static_cast<int>(reported));
  RecordProperty("reexecutions", reexecutions);
  EXPECT_GT(reported, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EnterpriseServiceCrashTest, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<uint32_t>& seed) {
                           return "Seed" + std::to_string(seed.param);
                         });

// A run killed in its first append leaves the journal's bank open (version -1) with no record beyond
// the data; the next run puts the bank in order at start, commits on it and is killed too. The run
// after must start with every commit: the bank was marked dirty again while it was written.
TEST(EnterpriseServiceCrashTest, ARunOnAJournalBankPutInOrderAtStartSurvivesItsKill) {
  char name[] = "/tmp/qxeojXXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string base = name;
  struct TRemove {
    std::string path;
    ~TRemove() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } remove_base{base};
  qx::testing::TWorkFolder folder(
      qx::testing::ServiceConfig(false, {"workpath=" + base + "/work/", "rollbackpath=" + base + "/rollback/"}));
  // A child commits; unless it closes, it ends as a kill would leave it, with nothing closed.
  auto run = [](uint32_t commits, bool close) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        TEnterpriseObjectService service;
        service.Open();
        Reexecute(service);
        for (uint32_t k = 0; k < commits; ++k)
          CommitWrites(service, Plan(static_cast<uint32_t>(service.LastTransactionID()) + 1));
        if (!close) ::_exit(0);
        service.Close(false);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(3, true), 0);
  // What a kill inside the next first append leaves: the journal's bank dirty, no record added.
  std::vector<std::string> journal_banks;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base + "/rollback/"))
    if (entry.path().extension() == ".qxj") journal_banks.push_back(entry.path().string());
  ASSERT_EQ(journal_banks.size(), 1u);
  {
    std::fstream file(journal_banks[0], std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(25);  // the version field
    file.write("-1      ", 8);
    ASSERT_TRUE(file.good());
  }
  ASSERT_EQ(run(2, false), 0);
  TEnterpriseObjectService service;
  ASSERT_NO_THROW(service.Open());
  uint32_t d = 0;
  {
    std::unique_ptr<TState2> probe(service.OpenState(true));
    d = static_cast<uint32_t>(probe->DBVersion());
  }
  const uint32_t durable = service.IsReexecution() ? static_cast<uint32_t>(service.ReexecLastID()) : d;
  EXPECT_EQ(durable, 5u);
  Reexecute(service);
  CheckData(service, durable, "after the second kill");
  service.Close(false);
}

}  // namespace
}  // namespace qx::enterprise
