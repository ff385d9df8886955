// Cuts the power under a whole standard store (platform/power_cut.h): the workload commits
// transactions (small objects, and now and then one that writes many objects), makes control points
// while it runs, runs the optimizer's steps itself (the mode records one thread), and stops and
// starts the store now and then. After each cut the store is started as the engine starts it (the
// decision table, then re-execution of what it asks for): every transaction whose commit returned is
// in the journal byte for byte, nothing half-written is read back, and every object holds what the
// transactions up to the data version wrote; a clean stop and a second start change nothing.
// Injected write, flush and rename faults must stop the run before a commit returns, and leave a
// store that starts with every returned commit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/tests/standard_store_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

constexpr TIDO kObjects = 24;
constexpr uint32_t kLists = 3;

using personal::testing::Mix;

TIDO IdoOf(uint64_t k) {
  const uint64_t n = k % (kObjects + kLists);
  return n < kObjects ? static_cast<TIDO>(n + 1) : MakeIDO(kIDOList, static_cast<uint32_t>(n - kObjects + 1));
}

// What transaction aid writes: one or two small objects (up to about 300 bytes, so records share
// sectors), every fifth one ten objects of up to 1.5 KB (a multi-object commit that crosses sectors
// and banks), and now and then a deletion.
std::vector<TObjWrite> Plan(uint32_t aid) {
  std::vector<TObjWrite> writes;
  const uint64_t h = Mix(aid);
  const bool many = aid % 5 == 0;
  const int count = many ? 10 : 1 + static_cast<int>(h % 2);
  for (int i = 0; i < count; ++i) {
    const TIDO ido = IdoOf(Mix(h + static_cast<uint64_t>(i)));
    bool seen = false;
    for (const TObjWrite& w : writes) seen = seen || w.ido == ido;
    if (seen) continue;
    writes.push_back({ido, std::to_string(aid) + ":" + PayloadFor(h ^ ido, many ? 1500 : 300)});
  }
  if (h % 7 == 0) {
    const TIDO ido = IdoOf(Mix(h ^ 0x5A));
    bool seen = false;
    for (const TObjWrite& w : writes) seen = seen || w.ido == ido;
    if (!seen) writes.push_back({ido, ""});
  }
  return writes;
}

// The full run cuts 120 transactions at every sync point; its fault runs, one per operation, take 60.
uint32_t Transactions() { return PowerCutFullRun() ? 120 : 40; }
uint32_t FaultTransactions() { return PowerCutFullRun() ? 60 : 40; }

TStorePaths PathsIn(const std::string& folder) {
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  return {dir + "work/", dir + "rollback/", dir + "reserve/"};
}

// The optimizer's steps, run here rather than on its thread.
void Optimize(TStandartQXStore& store, int steps) {
  for (int i = 0; i < steps && store.WorkArea()->Step(); ++i) {
  }
}

// Commits 1..transactions; acked counts the commits that returned, moves the optimizer's moves.
void RunStoreWorkload(const std::string& folder, uint32_t transactions, int64_t& acked, int64_t* moves = nullptr) {
  const TStorePaths paths = PathsIn(folder);
  acked = 0;
  if (moves != nullptr) *moves = 0;
  auto store = OpenRunning(paths);
  for (uint32_t aid = store->LastAID + 1; aid <= transactions; ++aid) {
    Commit(*store, aid, Plan(aid));
    ++acked;
    PowerCutAck();
    Optimize(*store, 40);
    if (aid % 7 == 0) store->CreateControlPoint("точка " + std::to_string(aid), 0);
    if (aid % 17 == 0) {
      if (moves != nullptr) *moves += store->WorkArea()->MoveCount();
      StopAndClose(*store);
      store = OpenRunning(paths);
    }
  }
  if (moves != nullptr) *moves += store->WorkArea()->MoveCount();
  StopAndClose(*store);
}

// The objects after transactions 1..version.
std::map<TIDO, std::string> StateAt(uint32_t version) {
  std::map<TIDO, std::string> state;
  for (uint32_t aid = 1; aid <= version; ++aid)
    for (const TObjWrite& w : Plan(aid)) {
      if (w.payload.empty())
        state.erase(w.ido);
      else
        state[w.ido] = w.payload;
    }
  return state;
}

std::string CheckObjects(TStandartQXStore& store, uint32_t version) {
  const std::map<TIDO, std::string> state = StateAt(version);
  for (uint64_t k = 0; k < kObjects + kLists; ++k) {
    const TIDO ido = IdoOf(k);
    auto it = state.find(ido);
    const std::string want = it == state.end() ? "<none>" : it->second;
    const std::string got = StoredPayload(store, ido);
    if (got != want)
      return "object " + std::to_string(ido) + " at version " + std::to_string(version) + ": " +
             std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size());
  }
  return "";
}

std::string CheckStore(const std::string& folder, int64_t acked) {
  const TStorePaths paths = PathsIn(folder);
  uint32_t version = 0;
  {
    auto store = OpenRunning(paths);
    if (store->State != ssRunning) return "the store does not run after the start";
    version = store->DBVersion;
    if (version < acked || version > acked + 1)
      return "data version " + std::to_string(version) + " after " + std::to_string(acked) + " commits returned";
    const uint32_t last = static_cast<uint32_t>(store->LastTransactionID());
    if (last != version) return "journal ends at " + std::to_string(last) + ", data at " + std::to_string(version);
    // Transactions the point limit dropped with their points aside, each one is there as written.
    const uint32_t kept_from = store->RollBack()->PointCount() > 0 ? store->RollBack()->Point(1).DataVersion() : 0;
    for (uint32_t aid = kept_from + 1; aid <= last; ++aid) {
      TObjHolder t(store->ReadTransaction(static_cast<int32_t>(aid)));
      if (t.get() == nullptr) return "transaction " + std::to_string(aid) + " is missing";
      if (PayloadOf(t.get()) != EncodeWrites(Plan(aid))) return "transaction " + std::to_string(aid) + " differs";
    }
    std::string problem = CheckObjects(*store, version);
    if (!problem.empty()) return problem;
    StopAndClose(*store);
  }
  // After the clean stop the store starts without recovery and holds the same.
  auto store = OpenRunning(paths);
  if (store->DBVersion != version) return "the second start moved the data version to " + std::to_string(store->DBVersion);
  std::string problem = CheckObjects(*store, version);
  if (!problem.empty()) return "second start: " + problem;
  StopAndClose(*store);
  return "";
}

std::string CheckedStore(const std::string& folder, int64_t acked) {
  try {
    return CheckStore(folder, acked);
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

// A run about the close seal: commits, a stop (which seals the work area), a start that only reads
// (the seal holds) and its stop (which seals again), a start whose commits remove the seal before
// anything changes, and its stop. committed(aid) is called after each commit returned.
void RunSealWorkload(const std::string& folder, const std::function<void(uint32_t)>& committed) {
  const TStorePaths paths = PathsIn(folder);
  uint32_t aid = 0;
  auto commit = [&](auto& store, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      ++aid;
      Commit(*store, aid, Plan(aid));
      committed(aid);
    }
  };
  auto store = OpenRunning(paths);
  commit(store, 6);
  StopAndClose(*store);
  store = OpenRunning(paths);
  for (uint64_t k = 0; k < kObjects + kLists; ++k) StoredPayload(*store, IdoOf(k));
  StopAndClose(*store);
  store = OpenRunning(paths);
  commit(store, 3);
  StopAndClose(*store);
}

// The close seal in a state a cut or a kill left, before any start: when the seal is there, it
// names the work area's banks as they are (versions, generations, sizes: everything but the files'
// identities, which a materialised state does not keep) and no record the index names is damaged.
// in_place: the files are the very ones the run left (a kill), so their identities count too; a
// seal that holds then vouches for the records. held counts such seals.
std::string CheckSeal(const std::string& folder, bool in_place, int64_t* held = nullptr) {
  const TStorePaths paths = PathsIn(folder);
  const std::string seal = paths.work + TQxsCloseSeal::kFileName;
  if (!FileExists(seal)) return "";
  // A seal a cut emptied or tore (lost sectors read as zeros, or its last line gone) never holds.
  const std::string text = FileBytes(seal);
  if (text.find('\0') != std::string::npos || text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0)
    return "";
  auto store = paths.Make();
  store->Open();
  TQxsWorkArea& area = *store->WorkArea();
  // A bank line without its last four fields (size aside: device, inode and the two times).
  auto contents = [](const std::string& seal_text) {
    std::string kept;
    size_t at = 0;
    while (at < seal_text.size()) {
      size_t end = seal_text.find('\n', at);
      if (end == std::string::npos) end = seal_text.size();
      std::string line = seal_text.substr(at, end - at);
      if (std::count(line.begin(), line.end(), ' ') == 7)
        for (int i = 0; i < 4; ++i) line.erase(line.rfind(' '));
      kept += line + "\n";
      at = end + 1;
    }
    return kept;
  };
  int64_t latest = 0;
  const std::string now = TQxsCloseSeal::Describe(area.DataBlocks(), latest);
  if (contents(text) != contents(now)) return "a seal over other banks:\n" + text + "banks:\n" + now;
  std::string bank;
  const std::string damage = area.CheckRecords(bank);
  if (!damage.empty()) return "a seal over a damaged record: " + damage;
  if (in_place && area.SealHolds() && held != nullptr) ++*held;
  store->Close();
  return "";
}

class StandardStorePowerCutTest : public TStandardTest {
protected:
  void SetUp() override {
    TStandardTest::SetUp();
    // Small banks, so that bank turnover and the optimizer have work; few points kept.
    folder_.WriteConfig({"[standart_store]", "clastersbybank=256", "pointslimit=3", "pointslimit2=3"});
  }
};

TEST_F(StandardStorePowerCutTest, EveryReturnedCommitSurvivesACut) {
  int64_t acked = 0;
  TPowerCutCase c;
  c.name = "standard store";
  c.workload = [&acked](const std::string& folder) { RunStoreWorkload(folder, Transactions(), acked); };
  c.check = [](const std::string& folder, int64_t returned, uint64_t) { return CheckStore(folder, returned); };
  // A new sample of 40 sync points each run (its seed printed); scripts/power_cut.sh takes them all.
  const TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 3, 40));
  RecordProperty("sync_points", static_cast<int>(report.sync_points));
  RecordProperty("states", static_cast<int>(report.states));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.cuts), static_cast<long long>(report.states));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << report.failure_count << " of " << report.states << text;
  EXPECT_EQ(report.uneven_runs, 0);
}

// Runs the workload with the nth operation of the kind failing, then checks the store as the error
// left it and as a cut right then leaves it; answers whether the run raised.
bool RunWithFault(TPowerCut::TFaultKind kind, int64_t nth) {
  const std::string work = PowerCutScratchFolder();
  const std::string folder = work + "store";
  ForceDirectories(folder);
  TPowerCut::Start(folder);
  TPowerCut::InjectFault(kind, nth, nth % 2 == 0 ? EIO : ENOSPC);
  int64_t acked = 0;
  bool raised = false;
  try {
    RunStoreWorkload(folder, FaultTransactions(), acked);
  } catch (const std::exception&) {
    raised = true;
  }
  TPowerCut::Materialise(work + "cut", 0);
  TPowerCut::Stop();
  EXPECT_EQ(CheckedStore(work + "cut", acked), "");
  EXPECT_EQ(CheckedStore(folder, acked), "");
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return raised;
}

const char* const kFaultNames[] = {"write", "flush", "rename"};

// The nth write, flush or rename fails: the run stops at the error, no commit returns after it, and
// the store as the error left it, and after a cut right then, starts with every returned commit.
// QX_POWER_CUT_AT=n runs the nth operation of each kind only.
TEST_F(StandardStorePowerCutTest, AFailedWriteFlushOrRenameIsNeverReportedDone) {
  int64_t counts[3];
  int64_t acked = 0;
  int64_t moves = 0;
  {
    const std::string work = PowerCutScratchFolder();
    TPowerCut::Start(work);
    RunStoreWorkload(work, FaultTransactions(), acked, &moves);
    for (int k = 0; k < 3; ++k) counts[k] = TPowerCut::Count(static_cast<TPowerCut::TFaultKind>(k));
    TPowerCut::Stop();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
  EXPECT_EQ(acked, FaultTransactions());
  EXPECT_GT(moves, 0) << "the optimizer never moved a record";
  const char* only = std::getenv("QX_POWER_CUT_AT");
  int64_t runs = 0, raised_runs = 0;
  for (int k = 0; k < 3; ++k) {
    const int64_t step = PowerCutFullRun() || only != nullptr ? 1 : std::max<int64_t>(1, counts[k] / 6);
    int64_t nth = PowerCutFullRun() ? 1 : 1 + (counts[k] * 7 / 13) % step;
    for (; nth <= counts[k]; nth += step) {
      if (only != nullptr && nth != std::atoll(only)) continue;
      SCOPED_TRACE(std::string(kFaultNames[k]) + " " + std::to_string(nth) + " of " + std::to_string(counts[k]));
      raised_runs += RunWithFault(static_cast<TPowerCut::TFaultKind>(k), nth) ? 1 : 0;
      ++runs;
    }
  }
  // Where faults were found in this workload (each mended since): always run.
  const struct {
    TPowerCut::TFaultKind kind;
    int64_t nth;
  } found[] = {
      {TPowerCut::fkWrite, 862},  // between a closing bank's version and its generation
      {TPowerCut::fkWrite, 117},  // a new objects bank's header, its file made again
      {TPowerCut::fkFlush, 99},   // the same bank's first flush
  };
  if (only == nullptr && !PowerCutFullRun())
    for (const auto& f : found) {
      SCOPED_TRACE(std::string("found: ") + kFaultNames[f.kind] + " " + std::to_string(f.nth));
      raised_runs += RunWithFault(f.kind, f.nth) ? 1 : 0;
      ++runs;
    }
  std::printf("faults: %lld writes, %lld flushes, %lld renames, %lld optimizer moves in the run; %lld runs with a "
              "fault, %lld raised\n",
              static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), static_cast<long long>(counts[2]),
              static_cast<long long>(moves), static_cast<long long>(runs), static_cast<long long>(raised_runs));
}

// Cuts at every sync point of a run about the close seal (its writes and its removals among them):
// a seal that a cut leaves names the banks as they are and vouches for no damaged record, and the
// store starts with every returned commit.
TEST_F(StandardStorePowerCutTest, ACutAtAnySyncPointLeavesNoSealOverChangedBanks) {
  TPowerCutCase c;
  c.name = "close seal";
  c.workload = [](const std::string& folder) { RunSealWorkload(folder, [](uint32_t) { PowerCutAck(); }); };
  c.check = [](const std::string& folder, int64_t returned, uint64_t) {
    std::string problem = CheckSeal(folder, false);
    return problem.empty() ? CheckStore(folder, returned) : problem;
  };
  const TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 3, 0));
  std::printf("power cut: %lld sync points, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.states));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << report.failure_count << " of " << report.states << text;
  EXPECT_EQ(report.uneven_runs, 0);
}

// Kills the same run at each of its sync points in turn, the files left in place as a kill leaves
// them (so that the seal's own file identities count): a seal that holds then vouches for whole
// records, and the store starts with every commit that returned.
TEST_F(StandardStorePowerCutTest, AKillAtAnySyncPointLeavesNoSealThatHoldsOverChangedBanks) {
  int64_t points = 0;
  {
    const std::string work = PowerCutScratchFolder();
    TPowerCut::Start(work);
    RunSealWorkload(work, [](uint32_t) {});
    points = TPowerCut::SyncPoints();
    TPowerCut::Stop();
    std::filesystem::remove_all(work);
  }
  ASSERT_GT(points, 0);
  int64_t held = 0;
  for (int64_t k = 1; k <= points + 1; ++k) {
    SCOPED_TRACE("killed at sync point " + std::to_string(k) + " of " + std::to_string(points));
    const std::string folder = PowerCutScratchFolder();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      // The power-cut mode only counts the sync points here; every write reaches the files.
      TPowerCut::Start(folder);
      TPowerCut::SetSyncHook([k](int64_t point) {
        if (point == k) ::raise(SIGKILL);
      });
      RunSealWorkload(folder, [&](uint32_t aid) {
        if (::write(fds[1], &aid, sizeof aid) != sizeof aid) ::_exit(4);
      });
      ::_exit(0);
    }
    ::close(fds[1]);
    uint32_t acked = 0;
    for (uint32_t aid = 0; ::read(fds[0], &aid, sizeof aid) == sizeof aid;) acked = aid;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (k <= points) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself";
    }
    EXPECT_EQ(CheckSeal(folder, true, &held), "");
    EXPECT_EQ(CheckedStore(folder, acked), "");
    std::filesystem::remove_all(folder);
  }
  // The runs that ended after a stop left seals that held: the kills reached the seal's own steps.
  EXPECT_GT(held, 0);
  std::printf("kills: %lld sync points, %lld seals held\n", static_cast<long long>(points), static_cast<long long>(held));
}

}  // namespace
}  // namespace qx::enterprise
