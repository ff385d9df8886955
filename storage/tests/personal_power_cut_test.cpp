// Cuts the power under the personal stores at their sync points (platform/power_cut.h): unsynced
// writes lost or torn, unsynced renames undone. Every version that returned must be there byte for
// byte, nothing of a half-written one may be read back, and the stores must open.
//
// QX_POWER_CUT_ALL=1 (scripts/power_cut.sh) cuts at every sync point with more seeds.
#include <gtest/gtest.h>

#include <cerrno>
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

INSTANTIATE_TEST_SUITE_P(Stores, PersonalPowerCutTest, ::testing::Values(TStoreKind::Unitary, TStoreKind::File),
                         [](const ::testing::TestParamInfo<TStoreKind>& param_info) { return StoreKindName(param_info.param); });

}  // namespace
}  // namespace qx::personal
