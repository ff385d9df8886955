// Cuts the power under the enterprise service at its sync points (platform/power_cut.h): the
// service itself runs, with its writer thread journalling each PutTransaction and its optimizer, over
// the standard store; it is closed and opened again now and then. After a cut the service opens as
// the data start opens it and re-executes what waits: every transaction that returned is there, in
// the data or waiting for re-execution, nothing beyond the one in flight, every object whole and of
// its transaction, and the service goes on committing.
//
// QX_POWER_CUT_ALL=1 (scripts/power_cut.sh) cuts at every sync point with eight states each.
#include "storage/enterprise/enterprise_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/power_cut.h"
#include "storage/tests/object_service_fixture.h"
#include "storage/tests/personal_power_cut.h"

namespace qx::enterprise {
namespace {

using qx::testing::CommitWrites;
using qx::testing::ReadValue;
using qx::testing::Reexecute;
using qx::testing::TValueWrite;

constexpr TIDO kFixed = 4;  // objects 1..kFixed are rewritten by every transaction

// Transaction n: objects 1..kFixed carry n, and one new object, kFixed + n, carries n.
std::vector<TValueWrite> Plan(uint32_t n) {
  std::vector<TValueWrite> writes;
  for (TIDO ido = 1; ido <= kFixed; ++ido) writes.push_back({ido, n});
  writes.push_back({kFixed + n, n});
  return writes;
}

// The data are those of version d: whole objects, each of its transaction, nothing beyond.
std::string CheckData(TEnterpriseObjectService& service, uint32_t d) {
  std::unique_ptr<TState2> reader(service.OpenState(true));
  if (static_cast<uint32_t>(reader->DBVersion()) != d) return "version " + std::to_string(reader->DBVersion());
  auto check = [&](TIDO ido, uint32_t expected) -> std::string {
    bool intact = false;
    const uint32_t value = ReadValue(*reader, ido, &intact);
    if (value != expected) return "object " + std::to_string(ido) + " holds " + std::to_string(value);
    if (expected != 0 && !intact) return "object " + std::to_string(ido) + " torn";
    return "";
  };
  for (TIDO ido = 1; ido <= kFixed; ++ido)
    if (std::string p = check(ido, d); !p.empty()) return p;
  for (uint32_t n = 1; n <= d; ++n)
    if (std::string p = check(kFixed + n, n); !p.empty()) return p;
  return check(kFixed + d + 1, 0);
}

class EnterpriseServicePowerCutTest : public ::testing::Test {
protected:
  // The service finds its store's folders through the configuration, which lies outside the
  // recorded folder.
  void PointAt(const std::string& folder) {
    folder_.WriteConfig(qx::testing::ServiceConfig(
        false, {"workpath=" + folder + "/work/", "rollbackpath=" + folder + "/rollback/"}));
  }

  void RunWorkload(const std::string& folder, uint32_t transactions) {
    PointAt(folder);
    TEnterpriseObjectService service;
    service.Open();
    for (uint32_t n = 1; n <= transactions; ++n) {
      CommitWrites(service, Plan(n));
      PowerCutAck();
      if (n % 9 == 0) {
        service.Close(false);
        service.Open();
      }
    }
    service.Close(false);
  }

  std::string Check(const std::string& folder, int64_t acked) {
    PointAt(folder);
    TEnterpriseObjectService service;
    service.Open();
    uint32_t d = 0;
    {
      std::unique_ptr<TState2> probe(service.OpenState(true));
      d = static_cast<uint32_t>(probe->DBVersion());
    }
    uint32_t durable = 0;
    if (std::string p = personal::testing::SurvivorsAfterCut(service, d, acked, durable); !p.empty()) return p;
    if (std::string p = CheckData(service, d); !p.empty()) return "after the cut: " + p;
    const std::vector<int32_t> ids = Reexecute(service);
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] != static_cast<int32_t>(d + 1 + i)) return "re-executed " + std::to_string(ids[i]) + " out of order";
    if (service.IsReexecution()) return "still re-executing after a finished re-execution";
    if (std::string p = CheckData(service, durable); !p.empty()) return "after the re-execution: " + p;
    // And the service goes on committing, also after a clean close.
    CommitWrites(service, Plan(durable + 1));
    service.Close(false);
    service.Open();
    if (service.IsReexecution()) return "re-execution after a clean close";
    if (std::string p = CheckData(service, durable + 1); !p.empty()) return "after one more: " + p;
    service.Close(false);
    return "";
  }

  qx::testing::TWorkFolder folder_;
};

TEST_F(EnterpriseServicePowerCutTest, EveryReturnedTransactionSurvivesACut) {
  const uint32_t transactions = PowerCutFullRun() ? 40 : 24;
  TPowerCutCase c;
  c.name = "enterprise service";
  c.workload = [&](const std::string& folder) { RunWorkload(folder, transactions); };
  c.check = [&](const std::string& folder, int64_t acked, uint64_t) {
    try {
      return Check(folder, acked);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  };
  const TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 3, 40));
  personal::power_cut_testing::RecordPowerCutFigures(report);
  EXPECT_EQ(report.failure_count, 0) << personal::power_cut_testing::FailureText(report);
  EXPECT_GT(report.sync_points, static_cast<int64_t>(transactions)) << "the commits passed no sync point";
}

}  // namespace
}  // namespace qx::enterprise
