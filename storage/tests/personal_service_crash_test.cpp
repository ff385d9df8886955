// A child process commits transactions through the service interface and is killed (SIGKILL) at a
// random moment; the parent then opens the service and checks that every transaction the child
// reported committed survived (in the data or in the re-execution journal), that nothing else
// appeared, and that every object is whole and of one version. Then it re-executes what waits, as
// the data start does, and lets the next child go on.
#include "storage/personal/personal_service.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/tests/kill_loop.h"
#include "storage/tests/personal_service_fixture.h"

namespace qx::personal {
namespace {

using testing::MakeTransaction;
using testing::MakeValueObj;
using testing::TWorkFolder;
using testing::ValueOf;

constexpr TIDO kFixed = 6;    // objects 1..6 are rewritten by every transaction
// 200 kills; QX_PERSONAL_KILLS=n for a longer run.
int KillCount() {
  const char* text = std::getenv("QX_PERSONAL_KILLS");
  const int n = text == nullptr ? 0 : std::atoi(text);
  return n > 0 ? n : 200;
}
constexpr uint32_t kSeed = 20241217;

int32_t FillerOf(uint32_t n, TIDO ido) { return static_cast<int32_t>((n * 37 + ido * 101) % 700); }

// Transaction n: objects 1..kFixed carry n (with sizes that change from one transaction to the
// next) and one new object, kFixed + n, carries n. Journalled under the next id, which is n.
void RunTransaction(TPersonalObjectService& service, uint32_t n) {
  std::unique_ptr<TWriteState2> state = service.NewWriteState();
  for (TIDO ido = 1; ido <= kFixed; ++ido) {
    TObjHolder obj(MakeValueObj(ido, n, FillerOf(n, ido)));
    state->ObjPut(ido, obj.get());
  }
  const TIDO made = state->NewIDO(kIDOObject);
  TObjHolder obj(MakeValueObj(made, n, FillerOf(n, made)));
  state->ObjPut(made, obj.get());
  const int32_t id = service.LastTransactionID() + 1;
  TObjHolder transaction(MakeTransaction(n));
  service.PutTransaction(id, transaction.get(), 0);
  CommitAndFree(state);
}

// Re-executes what waits, as the data start does: each transaction again under its journalled id,
// then FinishReexecution, Close and Open. False when something is out of order.
bool Reexecute(TPersonalObjectService& service) {
  if (!service.IsReexecution()) return true;
  while (service.ReexecNext()) {
    const int32_t id = service.ReexecTransactionID();
    if (id != service.LastTransactionID() + 1) return false;
    if (GetLE32(ObjInfoData(service.ReexecTransaction()) + kTransHeaderSize) != static_cast<uint32_t>(id)) return false;
    RunTransaction(service, static_cast<uint32_t>(id));
  }
  service.FinishReexecution();
  service.Close(false);
  service.Open();
  return !service.IsReexecution();
}

// Starts as the program does (re-executing what waits), then commits and reports transactions until
// it is killed.
[[noreturn]] void ChildLoop(int fd) {
  try {
    TPersonalObjectService service;
    service.Open();
    if (!Reexecute(service)) _exit(3);
    for (;;) {
      const uint32_t n = static_cast<uint32_t>(service.LastTransactionID()) + 1;
      RunTransaction(service, n);
      qx::testing::Report(fd, n);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
    _exit(2);
  }
}

// Every object of version d is present, whole and of its transaction; nothing beyond it exists.
void CheckData(TPersonalObjectService& service, uint32_t d, const std::string& where) {
  SCOPED_TRACE(where);
  std::unique_ptr<TState2> reader(service.NewReadState());
  ASSERT_EQ(static_cast<uint32_t>(reader->DBVersion()), d);
  ASSERT_EQ(reader->LastObjIDO(), d == 0 ? 0 : kFixed + d);
  auto check = [&](TIDO ido, uint32_t expected) {
    TObjAccessHolder access = reader->GetObject(ido);
    bool intact = false;
    const uint32_t value = ValueOf(access->Obj(), &intact);
    const int32_t filler = access->Obj() == nullptr ? -1 : CellDataSize(ObjInfoCell(access->Obj())) - 36;
    access.reset();
    EXPECT_EQ(value, expected) << "object " << ido;
    if (expected != 0) {
      EXPECT_TRUE(intact) << "object " << ido;
      EXPECT_EQ(filler, FillerOf(expected, ido)) << "object " << ido;
    }
  };
  for (TIDO ido = 1; ido <= kFixed; ++ido) check(ido, d);
  for (uint32_t n = 1; n <= d; ++n) check(kFixed + n, n);
  check(kFixed + d + 1, 0);
}

TEST(PersonalServiceCrashTest, CommittedTransactionsSurviveKills) {
  TWorkFolder folder;
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> delay_ms(0, 30);
  RecordProperty("seed", static_cast<int>(kSeed));
  {
    // One transaction first: a re-execution journal that starts at 1 stays valid whatever the main
    // journal holds, which would replay a finished run again after a kill in its last moment.
    TPersonalObjectService service;
    service.Open();
    RunTransaction(service, 1);
  }
  uint32_t reported = 1;  // the last transaction known committed
  int unverified_children = 0;  // children since the parent last looked: each may leave one in flight
  int in_flight_found = 0;

  const int cycles = KillCount();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ++unverified_children;
    const qx::testing::TKilledChild child = qx::testing::RunAndKill(ChildLoop, delay_ms(rng));
    ASSERT_TRUE(child.killed) << "the child ended by itself with " << child.exit_code;
    for (uint32_t n : child.reports) {
      // An unreported transaction of an earlier child may have been committed (and re-executed).
      ASSERT_GT(n, reported);
      ASSERT_LE(n, reported + static_cast<uint32_t>(unverified_children));
      reported = n;
    }

    // Every other kill the parent looks; otherwise the next child starts on what the kill left, so
    // that kills also land in the recovery (preparing and running the re-execution).
    if (cycle % 2 == 1 && cycle != cycles - 1) continue;
    TPersonalObjectService service;
    ASSERT_NO_THROW(service.Open());
    std::unique_ptr<TState2> probe(service.NewReadState());
    const uint32_t d = static_cast<uint32_t>(probe->DBVersion());
    probe.reset();
    uint32_t durable = d;
    if (service.IsReexecution()) {
      // The data follows its journal lazily: the transactions after its version wait, in order.
      ASSERT_EQ(service.ReexecFirstID(), static_cast<int32_t>(d + 1));
      ASSERT_GE(service.ReexecLastID(), static_cast<int32_t>(d + 1));
      durable = static_cast<uint32_t>(service.ReexecLastID());
    }
    // Every reported transaction is there; beyond them at most one in flight per child.
    ASSERT_GE(durable, reported);
    ASSERT_LE(durable, reported + static_cast<uint32_t>(unverified_children));
    if (durable > reported) ++in_flight_found;
    CheckData(service, d, "after the kill");
    reported = durable;
    unverified_children = 0;
    if (cycle == cycles - 1) {
      ASSERT_TRUE(Reexecute(service));
      CheckData(service, durable, "after the re-execution");
    }
    service.Close(false);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The children got to commit at all.
  EXPECT_GT(reported, 1u);
  RecordProperty("transactions", static_cast<int>(reported));
  RecordProperty("caught_in_flight", in_flight_found);
}

}  // namespace
}  // namespace qx::personal
