// Cuts the power under the personal service at its sync points: every transaction that returned
// must be there after the next start, in the data or waiting in the re-execution journal (and then
// in the data once re-executed), and nothing else. Objects are checked whole and of one version.
//
// QX_POWER_CUT_ALL=1 (scripts/power_cut.sh) cuts at every sync point with more seeds.
#include "storage/personal/personal_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/tests/personal_power_cut.h"
#include "storage/personal/unitary_store.h"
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
  CommitAndFree(state);  // frees the session; one that fails is left to its owner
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

// Every object of version d is whole and of its transaction; nothing beyond it exists. With gaps, an
// identifier handed out to a transaction that failed may stay unused: the objects made by
// transactions 1..d are then found in order among the numbers after kFixed, the others empty.
std::string CheckData(TPersonalObjectService& service, uint32_t d, bool gaps = false) {
  std::unique_ptr<TState2> reader(service.NewReadState());
  if (static_cast<uint32_t>(reader->DBVersion()) != d) return "version " + std::to_string(reader->DBVersion());
  const TIDO last = reader->LastObjIDO();
  if (gaps) {
    if (d != 0 && last < kFixed + d) return "last object " + std::to_string(last);
    uint32_t next = 1;
    for (TIDO ido = kFixed + 1; ido <= last; ++ido) {
      TObjAccessHolder access = reader->GetObject(ido);
      bool intact = false;
      const uint32_t value = ValueOf(access->Obj(), &intact);
      const bool present = access->Obj() != nullptr;
      access.reset();
      if (!present) continue;
      if (value != next || !intact) return "object " + std::to_string(ido) + " holds " + std::to_string(value);
      ++next;
    }
    if (next != d + 1) return "objects of " + std::to_string(next - 1) + " transactions";
    for (TIDO ido = 1; ido <= kFixed; ++ido) {
      TObjAccessHolder access = reader->GetObject(ido);
      const uint32_t value = ValueOf(access->Obj());
      access.reset();
      if (value != d) return "object " + std::to_string(ido) + " holds " + std::to_string(value);
    }
    return "";
  }
  if (last != (d == 0 ? 0 : kFixed + d)) return "last object " + std::to_string(last);
  auto check = [&](TIDO ido, uint32_t expected) -> std::string {
    TObjAccessHolder access = reader->GetObject(ido);
    bool intact = false;
    const uint32_t value = ValueOf(access->Obj(), &intact);
    const int32_t filler = access->Obj() == nullptr ? -1 : CellDataSize(ObjInfoCell(access->Obj())) - 36;
    access.reset();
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
    // Reopened now and then, less often than the data's head falls behind its journal at most.
    if (n % (kMaxVersionsBehind + 8) == 0) {
      service.Close(false);
      service.Open();
    }
  }
  service.Close(false);
}

std::string CheckService(const std::string& folder, int64_t acked, bool gaps = false) {
  TServiceFolder in(folder);
  TPersonalObjectService service;
  service.Open();
  uint32_t d;
  {
    std::unique_ptr<TState2> probe(service.NewReadState());
    d = static_cast<uint32_t>(probe->DBVersion());
  }
  // The data follows its journal lazily: the transactions after its version wait, in order.
  uint32_t durable = 0;
  if (std::string p = testing::SurvivorsAfterCut(service, d, acked, durable); !p.empty()) return p;
  if (std::string p = CheckData(service, d, gaps); !p.empty()) return "after the cut: " + p;
  if (std::string p = Reexecute(service); !p.empty()) return p;
  if (std::string p = CheckData(service, durable, gaps); !p.empty()) return "after the re-execution: " + p;
  // And the service goes on committing.
  RunTransaction(service, durable + 1);
  if (std::string p = CheckData(service, durable + 1, gaps); !p.empty()) return "after one more: " + p;
  service.Close(false);
  return "";
}

class PersonalServicePowerCutTest : public testing::TStoreFolderTest<> {};

TEST_F(PersonalServicePowerCutTest, EveryReturnedTransactionSurvivesACut) {
  const uint32_t transactions = PowerCutFullRun() ? 150 : kMaxVersionsBehind + 12;
  TPowerCutCase c;
  c.name = "service";
  c.workload = [transactions](const std::string& folder) { RunServiceWorkload(folder, transactions); };
  c.check = [](const std::string& folder, int64_t acked, uint64_t) { return CheckService(folder, acked); };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 4, 50));
  power_cut_testing::RecordPowerCutFigures(report);
  EXPECT_EQ(report.failure_count, 0) << power_cut_testing::FailureText(report);
}

// The store as a start finds it after a crash in the middle of a re-execution: versions 1..40 in
// the data, 41..47 journalled again by the re-execution but lost to the data, and 41..55 waiting in
// the re-execution journal. Made under the power-cut mode, each stage cut with every unsynced change
// lost. Answers the folder.
std::string CrashedInReexecution(const std::string& scratch) {
  const std::string first = scratch + "first";
  ForceDirectories(first);
  {
    std::ofstream config(first + "/config.ini");
    config << "[object_service]\r\nArchiveDeep=0\r\n";
  }
  const std::string second = scratch + "second";
  {
    TServiceFolder in(first);
    TPowerCut::Start(first);
    TPersonalObjectService service;
    service.Open();
    for (uint32_t n = 1; n <= 55; ++n) {
      RunTransaction(service, n);
      if (n == 40) {
        service.Close(false);
        service.Open();
      }
    }
    TPowerCut::Materialise(second, 0);
    TPowerCut::Stop();
  }
  const std::string crashed = scratch + "crashed";
  {
    TServiceFolder in(second);
    TPowerCut::Start(second);
    TPersonalObjectService service;
    service.Open();
    EXPECT_TRUE(service.IsReexecution());
    EXPECT_EQ(service.ReexecFirstID(), 41);
    EXPECT_EQ(service.ReexecLastID(), 55);
    for (int i = 0; i < 7 && service.ReexecNext(); ++i)
      RunTransaction(service, static_cast<uint32_t>(service.ReexecTransactionID()));
    TPowerCut::Materialise(crashed, 0);
    TPowerCut::Stop();
  }
  return crashed;
}

// Copies the folder's tree into target, every file and folder synced.
void CopySynced(const std::string& from, const std::string& target) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const std::string to = target + "/" + fs::relative(entry.path(), from).string();
    if (entry.is_directory()) {
      ForceDirectories(to);
      SyncDirectory(ExtractFilePath(to));
    } else if (!CopyFile(entry.path().string(), to, true)) {
      RaiseError("не удалось копировать файл");
    }
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target))
    if (entry.is_directory()) SyncDirectory(entry.path().string());
  SyncDirectory(target);
}

// A start re-executes what a crash left waiting (preparing the re-execution journal from the main
// journal's part and the rest of the old one), then commits more. A cut anywhere on that path keeps
// transactions 1..55, once each, and every later one that returned.
TEST_F(PersonalServicePowerCutTest, ACutWhileAStartReexecutesLosesNothing) {
  const std::string scratch = PowerCutScratchFolder();
  const std::string crashed = CrashedInReexecution(scratch);
  ASSERT_FALSE(HasFailure());
  TPowerCutCase c;
  c.name = "re-execution";
  // The first ack: the crashed store is in place; each later one: a new transaction returned.
  c.workload = [&crashed](const std::string& folder) {
    CopySynced(crashed, folder);
    PowerCutAck();
    TServiceFolder in(folder);
    TPersonalObjectService service;
    service.Open();
    if (!Reexecute(service).empty()) RaiseError("переисполнение не прошло");
    for (uint32_t n = 56; n <= 60; ++n) {
      RunTransaction(service, n);
      PowerCutAck();
    }
    service.Close(false);
  };
  c.check = [](const std::string& folder, int64_t acked, uint64_t) -> std::string {
    if (acked == 0) return "";  // the store was not in place yet
    try {
      return CheckService(folder, 55 + acked - 1);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 4, 0));
  power_cut_testing::RecordPowerCutFigures(report);
  EXPECT_EQ(report.failure_count, 0) << power_cut_testing::FailureText(report);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

std::string CheckedService(const std::string& folder, int64_t acked) {
  try {
    return CheckService(folder, acked, true);
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

// The sweep's second workload starts from a store as a kill leaves it after this many transactions
// of a fresh store returned: the journal holds them all, the data none of them (its head follows
// lazily), so the first open moves them into the re-execution journal (written whole, synced, then
// renamed twice) and they run again, as the data start runs them.
constexpr uint32_t kKilledAfter = 13;

// That store, made in its own folder under scratch; answers the folder.
std::string KilledAfterCommits(const std::string& scratch) {
  const std::string made = scratch + "making";
  const std::string killed = scratch + "killed";
  ForceDirectories(made);
  {
    TServiceFolder in(made);
    TPowerCut::Start(made);
    TPersonalObjectService service;
    service.Open();
    for (uint32_t n = 1; n <= kKilledAfter; ++n) RunTransaction(service, n);
    TPowerCut::Materialise(killed, 1);  // what a kill leaves: everything written is kept
    TPowerCut::Stop();
  }
  return killed;
}

// A sweep's workload in the folder (the caller runs the power-cut mode): transactions up to
// `transactions`, reopened now and then; after_kill: the folder holds the killed store, whose
// transactions are re-executed first. Stops at the first error. Answers how many returned; problem
// tells of a transaction that returned although an operation of the kind failed in it (nth 0: no
// fault is watched).
int64_t RunSweepWorkload(const std::string& folder, bool after_kill, uint32_t transactions, TPowerCut::TFaultKind fault,
                         int64_t nth, std::string& problem) {
  int64_t acked = after_kill ? kKilledAfter : 0;
  TServiceFolder in(folder);
  try {
    TPersonalObjectService service;
    service.Open();
    if (after_kill) {
      if (!service.IsReexecution()) RaiseError("журнал не переисполняется");
      if (const std::string p = Reexecute(service); !p.empty()) RaiseError(p);
    }
    for (uint32_t n = static_cast<uint32_t>(acked) + 1; n <= transactions; ++n) {
      const int64_t before = TPowerCut::Count(fault);
      RunTransaction(service, n);
      if (nth > 0 && before < nth && TPowerCut::Count(fault) >= nth && problem.empty())
        problem = "transaction " + std::to_string(n) + " returned although one of its operations failed";
      acked = n;
      // Reopened now and then, less often than the data's head falls behind its journal at most.
      if (n % (kMaxVersionsBehind + 8) == 0) {
        service.Close(false);
        service.Open();
      }
    }
    service.Close(false);
  } catch (const std::exception&) {
  }
  return acked;
}

// The nth operation of the kind fails; the transactions go on until one raises. The folder as it
// is, and the states a cut right after the error leaves, must hold every transaction that returned,
// re-execute what waits and take the next one. killed: the store the workload starts from, or "".
std::string RunServiceWithFault(TPowerCut::TFaultKind fault, int64_t nth, int error, uint32_t transactions,
                                const std::string& killed) {
  const std::string work = PowerCutScratchFolder();
  const std::string folder = work + "svc";
  ForceDirectories(folder);
  // Copied before the mode starts: what lies there then counts as durable.
  if (!killed.empty()) CopySynced(killed, folder);
  TPowerCut::Start(folder);
  TPowerCut::InjectFault(fault, nth, error);
  std::string problem;
  const int64_t acked = RunSweepWorkload(folder, !killed.empty(), transactions, fault, nth, problem);
  const bool fired = TPowerCut::Count(fault) >= nth;
  TPowerCut::Materialise(work + "cut0", 0);
  TPowerCut::Materialise(work + "cut2", 2);
  TPowerCut::Stop();
  if (!fired && problem.empty()) problem = "the fault never struck";
  for (const char* where : {"svc", "cut0", "cut2"}) {
    if (!problem.empty()) break;
    std::string p = CheckedService(work + where, acked);
    if (!p.empty()) problem = std::string(where) + ": " + p;
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return problem;
}

// Two workloads: a fresh store, and the start after a kill, which prepares a re-execution journal
// and so renames.
TEST_F(PersonalServicePowerCutTest, AFailedWriteFlushOrRenameIsNeverReportedDone) {
  const uint32_t transactions = 20;
  const std::string scratch = PowerCutScratchFolder();
  const std::string killed = KilledAfterCommits(scratch);
  for (const std::string& start_from : {std::string(), killed}) {
    const char* const workload = start_from.empty() ? "a fresh store" : "a start after a kill";
    SCOPED_TRACE(workload);
    int64_t counts[3];
    {
      const std::string work = PowerCutScratchFolder();
      if (!start_from.empty()) CopySynced(start_from, work);
      TPowerCut::Start(work);
      std::string problem;
      EXPECT_EQ(RunSweepWorkload(work, !start_from.empty(), transactions, TPowerCut::fkWrite, 0, problem), transactions);
      for (int k = 0; k < 3; ++k) counts[k] = TPowerCut::Count(static_cast<TPowerCut::TFaultKind>(k));
      TPowerCut::Stop();
      std::error_code ec;
      std::filesystem::remove_all(work, ec);
    }
    if (!start_from.empty()) {
      EXPECT_GE(counts[TPowerCut::fkRename], 2) << "the re-execution journal takes its names";
    }
    const char* const names[] = {"write", "flush", "rename"};
    int64_t runs = 0;
    for (int k = 0; k < 3; ++k) {
      // CI: about 20 positions of each kind spread over the run; QX_POWER_CUT_ALL: every one.
      const int64_t step = PowerCutFullRun() ? 1 : std::max<int64_t>(1, counts[k] / 20);
      for (int64_t nth = 1; nth <= counts[k]; nth += step) {
        const int error = nth % 2 == 0 ? ENOSPC : EIO;
        ++runs;
        EXPECT_EQ(RunServiceWithFault(static_cast<TPowerCut::TFaultKind>(k), nth, error, transactions, start_from), "")
            << names[k] << " " << nth << " of " << counts[k];
      }
    }
    std::printf("faults, %s: %lld writes, %lld flushes, %lld renames in the run; %lld runs with a fault\n", workload,
                static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), static_cast<long long>(counts[2]),
                static_cast<long long>(runs));
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

}  // namespace
}  // namespace qx::personal
