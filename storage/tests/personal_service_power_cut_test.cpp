// Cuts the power under the personal service at its sync points: every transaction that returned
// must be there after the next start, in the data or waiting in the re-execution journal (and then
// in the data once re-executed), and nothing else. Objects are checked whole and of one version.
//
// QX_POWER_CUT_ALL=1 (scripts/power_cut.sh) cuts at every sync point with more seeds.
#include "storage/personal/personal_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/tests/personal_power_cut.h"
#include "storage/tests/personal_service_fixture.h"

namespace qx::personal {
namespace {

using testing::MakeTransaction;
using testing::MakeValueObj;
using testing::ValueOf;

constexpr TIDO kFixed = 5;  // objects 1..kFixed are rewritten by every transaction

int32_t FillerOf(uint32_t n, TIDO ido) { return static_cast<int32_t>((n * 37 + ido * 101) % 900); }

// Transaction n: objects 1..kFixed carry n, and one new object, kFixed + n, carries n.
void RunTransaction(TPersonalObjectService& service, uint32_t n) {
  std::unique_ptr<TWriteState2> state(service.NewWriteState());
  for (TIDO ido = 1; ido <= kFixed; ++ido) {
    TObjHolder obj(MakeValueObj(ido, n, FillerOf(n, ido)));
    state->ObjPut(ido, obj.get());
  }
  const TIDO made = state->NewIDO(kIDOObject);
  TObjHolder obj(MakeValueObj(made, n, FillerOf(n, made)));
  state->ObjPut(made, obj.get());
  TObjHolder transaction(MakeTransaction(n));
  service.PutTransaction(service.LastTransactionID() + 1, transaction.get(), 0);
  state.release()->CommitAndFree();
}

// Re-executes what waits, as the data start does; "" or what went wrong.
std::string Reexecute(TPersonalObjectService& service) {
  if (!service.IsReexecution()) return "";
  while (service.ReexecNext()) {
    const int32_t id = service.ReexecTransactionID();
    if (id != service.LastTransactionID() + 1) return "re-execution of " + std::to_string(id) + " out of order";
    RunTransaction(service, static_cast<uint32_t>(id));
  }
  service.FinishReexecution();
  service.Close(false);
  service.Open();
  return service.IsReexecution() ? "still re-executing after a finished re-execution" : "";
}

// Every object of version d is whole and of its transaction; nothing beyond it exists.
std::string CheckData(TPersonalObjectService& service, uint32_t d) {
  std::unique_ptr<TState2> reader(service.NewReadState());
  if (static_cast<uint32_t>(reader->DBVersion()) != d) return "version " + std::to_string(reader->DBVersion());
  if (reader->LastObjIDO() != (d == 0 ? 0 : kFixed + d)) return "last object " + std::to_string(reader->LastObjIDO());
  auto check = [&](TIDO ido, uint32_t expected) -> std::string {
    TObjAccess2* access = reader->GetObject(ido);
    bool intact = false;
    const uint32_t value = ValueOf(access->Obj(), &intact);
    const int32_t filler = access->Obj() == nullptr ? -1 : CellDataSize(ObjInfoCell(access->Obj())) - 36;
    access->Release();
    if (value != expected) return "object " + std::to_string(ido) + " holds " + std::to_string(value);
    if (expected != 0 && (!intact || filler != FillerOf(expected, ido))) return "object " + std::to_string(ido) + " torn";
    return "";
  };
  for (TIDO ido = 1; ido <= kFixed; ++ido)
    if (std::string p = check(ido, d); !p.empty()) return p;
  for (uint32_t n = 1; n <= d; ++n)
    if (std::string p = check(kFixed + n, n); !p.empty()) return p;
  return check(kFixed + d + 1, 0);
}

// The service works in the start-up folder: point it at the folder for the object's life.
class TServiceFolder {
public:
  explicit TServiceFolder(const std::string& folder) : previous_(StartupDir()) {
    SetStartupDir(folder);
    DoneAppConfig();
  }
  ~TServiceFolder() {
    SetStartupDir(previous_);
    DoneAppConfig();
  }

private:
  std::string previous_;
};

void RunServiceWorkload(const std::string& folder, uint32_t transactions) {
  TServiceFolder in(folder);
  TPersonalObjectService service;
  service.Open();
  for (uint32_t n = 1; n <= transactions; ++n) {
    RunTransaction(service, n);
    PowerCutAck();
    if (n % 10 == 0) {
      service.Close(false);
      service.Open();
    }
  }
  service.Close(false);
}

std::string CheckService(const std::string& folder, int64_t acked) {
  TServiceFolder in(folder);
  TPersonalObjectService service;
  service.Open();
  uint32_t d;
  {
    std::unique_ptr<TState2> probe(service.NewReadState());
    d = static_cast<uint32_t>(probe->DBVersion());
  }
  uint32_t durable = d;
  if (service.IsReexecution()) {
    // Only the transaction in flight can be journalled without its version.
    if (service.ReexecFirstID() != static_cast<int32_t>(d + 1) || service.ReexecLastID() != static_cast<int32_t>(d + 1))
      return "re-execution of " + std::to_string(service.ReexecFirstID()) + ".." +
             std::to_string(service.ReexecLastID()) + " over version " + std::to_string(d);
    durable = d + 1;
  }
  if (durable < acked || durable > acked + 1)
    return "durable " + std::to_string(durable) + " after " + std::to_string(acked) + " returned";
  if (std::string p = CheckData(service, d); !p.empty()) return "after the cut: " + p;
  if (std::string p = Reexecute(service); !p.empty()) return p;
  if (std::string p = CheckData(service, durable); !p.empty()) return "after the re-execution: " + p;
  // And the service goes on committing.
  RunTransaction(service, durable + 1);
  if (std::string p = CheckData(service, durable + 1); !p.empty()) return "after one more: " + p;
  service.Close(false);
  return "";
}

class PersonalServicePowerCutTest : public testing::TStoreFolderTest<> {};

TEST_F(PersonalServicePowerCutTest, EveryReturnedTransactionSurvivesACut) {
  const uint32_t transactions = PowerCutFullRun() ? 150 : 30;
  TPowerCutCase c;
  c.name = "service";
  c.workload = [transactions](const std::string& folder) { RunServiceWorkload(folder, transactions); };
  c.check = [](const std::string& folder, int64_t acked, uint64_t) { return CheckService(folder, acked); };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 4, 50));
  power_cut_testing::RecordPowerCutFigures(report);
  EXPECT_EQ(report.failure_count, 0) << power_cut_testing::FailureText(report);
}

}  // namespace
}  // namespace qx::personal
