// Cuts the power under the personal stores at their sync points (platform/power_cut.h): unsynced
// writes lost or torn, unsynced renames undone. Every version that returned must be there byte for
// byte, nothing of a half-written one may be read back, and the stores must open.
//
// QX_POWER_CUT_ALL=1 (scripts/power_cut.sh) cuts at every sync point with more seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/personal/data_store.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/tests/personal_power_cut.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal {
namespace {

using namespace power_cut_testing;

class PersonalPowerCutTest : public testing::TStoreFolderTest<::testing::TestWithParam<TStoreKind>> {};

TEST_P(PersonalPowerCutTest, EveryReturnedVersionSurvivesACut) {
  const TStoreKind kind = GetParam();
  TPowerCutCase c;
  c.name = StoreKindName(kind);
  const uint32_t versions = PowerCutFullRun() ? 300 : 60;
  c.workload = [kind, versions](const std::string& folder) { RunStoreWorkload(kind, folder, versions); };
  c.check = [kind](const std::string& folder, int64_t acked, uint64_t) { return CheckStore(kind, folder, acked); };
  // CI: 50 cut points spread over the run, four states each (nothing kept, everything kept, two
  // chosen at random).
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 4, 50));
  RecordPowerCutFigures(report);
  EXPECT_GT(report.sync_points, 100);
  EXPECT_EQ(report.failure_count, 0) << FailureText(report);
}

// One run with the nth operation of the kind failing: the versions go on until one raises. Then the
// folder as it is, and the states a power cut right after the error leaves, must hold every
// version that returned; and the stores, opened again, must take further versions.
struct TFaultOutcome {
  bool fired = false;
  bool raised = false;
  std::string problem;
};

// CheckStore with what it raises as the problem.
std::string CheckedStore(TStoreKind kind, const std::string& folder, int64_t acked) {
  try {
    return CheckStore(kind, folder, acked);
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

TFaultOutcome RunWithFault(TStoreKind kind, TPowerCut::TFaultKind fault, int64_t nth, int error, uint32_t versions) {
  TFaultOutcome outcome;
  const std::string work = PowerCutScratchFolder();
  const std::string folder = work + "store";
  ForceDirectories(folder);
  TPowerCut::Start(folder);
  TPowerCut::InjectFault(fault, nth, error);
  int64_t acked = 0;
  try {
    std::unique_ptr<TCustomDataStore> store = OpenStore(kind, folder);
    auto journal = std::make_unique<TUnitaryTransactStore>(JournalName(folder));
    for (uint32_t v = 1; v <= versions; ++v) {
      const int64_t before = TPowerCut::Count(fault);
      RunVersion(*store, *journal, v);
      if (before < nth && TPowerCut::Count(fault) >= nth && outcome.problem.empty())
        outcome.problem = "version " + std::to_string(v) + " returned although one of its operations failed";
      acked = v;
      if (v % 25 == 0) journal->Compact();
      if (v % 20 == 0) store->Reassemble();
      if (v % 15 == 0) {
        store.reset();
        journal.reset();
        store = OpenStore(kind, folder);
        journal = std::make_unique<TUnitaryTransactStore>(JournalName(folder));
      }
    }
  } catch (const std::exception&) {
    outcome.raised = true;
  }
  outcome.fired = TPowerCut::Count(fault) >= nth;
  TPowerCut::Materialise(work + "cut0", 0);
  TPowerCut::Materialise(work + "cut2", 2);
  TPowerCut::Stop();
  for (const char* where : {"store", "cut0", "cut2"}) {
    if (!outcome.problem.empty()) break;
    std::string p = CheckedStore(kind, work + where, acked);
    if (!p.empty()) outcome.problem = std::string(where) + ": " + p;
  }
  if (outcome.problem.empty()) {
    // The stores go on after the error, as the service would after a restart.
    try {
      std::unique_ptr<TCustomDataStore> store = OpenStore(kind, folder);
      TUnitaryTransactStore journal(JournalName(folder));
      if (static_cast<uint32_t>(journal.LastID()) > store->DBState)
        journal.TruncateAfter(static_cast<int32_t>(store->DBState));
      const uint32_t from = store->DBState + 1;
      for (uint32_t v = from; v < from + 3; ++v) RunVersion(*store, journal, v);
      acked = from + 2;
    } catch (const std::exception& e) {
      outcome.problem = std::string("after the error: ") + e.what();
    }
    if (outcome.problem.empty()) {
      std::string p = CheckedStore(kind, folder, acked);
      if (!p.empty()) outcome.problem = "after the error: " + p;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return outcome;
}

TEST_P(PersonalPowerCutTest, AFailedWriteFlushOrRenameIsNeverReportedDone) {
  const TStoreKind kind = GetParam();
  const uint32_t versions = 40;
  // How many operations of each kind the run makes.
  int64_t counts[3];
  {
    const std::string work = PowerCutScratchFolder();
    TPowerCut::Start(work);
    RunStoreWorkload(kind, work, versions);
    for (int k = 0; k < 3; ++k) counts[k] = TPowerCut::Count(static_cast<TPowerCut::TFaultKind>(k));
    TPowerCut::Stop();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
  const char* const names[] = {"write", "flush", "rename"};
  int64_t runs = 0;
  for (int k = 0; k < 3; ++k) {
    // CI: about 25 positions of each kind spread over the run; QX_POWER_CUT_ALL: every one.
    const int64_t step = PowerCutFullRun() ? 1 : std::max<int64_t>(1, counts[k] / 25);
    for (int64_t nth = 1; nth <= counts[k]; nth += step) {
      const int error = nth % 2 == 0 ? ENOSPC : EIO;
      TFaultOutcome outcome = RunWithFault(kind, static_cast<TPowerCut::TFaultKind>(k), nth, error, versions);
      ++runs;
      EXPECT_TRUE(outcome.fired) << names[k] << " " << nth;
      EXPECT_EQ(outcome.problem, "") << names[k] << " " << nth << " of " << counts[k];
    }
  }
  std::printf("faults: %lld writes, %lld flushes, %lld renames in the run; %lld runs with a fault\n",
              static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), static_cast<long long>(counts[2]),
              static_cast<long long>(runs));
}

INSTANTIATE_TEST_SUITE_P(Stores, PersonalPowerCutTest, ::testing::Values(TStoreKind::Unitary, TStoreKind::File),
                         [](const ::testing::TestParamInfo<TStoreKind>& param_info) { return StoreKindName(param_info.param); });

}  // namespace
}  // namespace qx::personal
