// Eight threads commit through the enterprise service over the standard store at once, each
// journalling its transaction, while two threads read. Every transaction adds one to a shared
// counter object and rewrites the thread's own object, so a lost commit, a read that mixed two
// versions or a journal out of step shows: at the end, and again after a reopen, the counter equals
// the journal's last ID and the version. The ThreadSanitizer build runs this program on its own.
#include "storage/enterprise/enterprise_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "storage/tests/object_service_fixture.h"

namespace qx::enterprise {
namespace {

using qx::testing::FillerOf;
using qx::testing::MakeValueObj;
using qx::testing::ReadValue;
using qx::testing::ValueTransaction;

constexpr int kThreads = 8;
constexpr int kCommitsEach = 40;
constexpr TIDO kCounter = 1;

TIDO OwnObject(int thread) { return static_cast<TIDO>(2 + thread); }

void CommitOne(TEnterpriseObjectService& service, int thread, uint32_t round) {
  std::unique_ptr<TState2> state(service.OpenState(false));
  auto* write = static_cast<TWriteState2*>(state.get());
  write->ReserveObjIDOsUpTo(OwnObject(kThreads - 1));
  const uint32_t counter = ReadValue(*write, kCounter) + 1;
  TObjHolder count(MakeValueObj(kCounter, counter, FillerOf(kCounter, counter)));
  write->ObjPut(kCounter, count.get());
  const uint32_t own = static_cast<uint32_t>(thread) * 1000 + round;
  TObjHolder mine(MakeValueObj(OwnObject(thread), own, FillerOf(OwnObject(thread), own)));
  write->ObjPut(OwnObject(thread), mine.get());
  const int32_t id = service.LastTransactionID() + 1;
  TObjHolder transaction(ValueTransaction(id, {{kCounter, counter}, {OwnObject(thread), own}}));
  service.PutTransaction(id, transaction.get(), 0);
  write->Apply();
  state.reset();
}

TEST(EnterpriseServiceStressTest, EightCommittingThreadsLoseNothing) {
  qx::testing::TWorkFolder folder(qx::testing::ServiceConfig(false, {"[SESSION]", "WAIT_OPENSESSION=20000"}));
  {
    TEnterpriseObjectService service;
    service.Open();
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
      readers.emplace_back([&] {
        while (!done) {
          std::unique_ptr<TState2> read(service.OpenState(true));
          bool intact = true;
          const uint32_t counter = ReadValue(*read, kCounter, &intact);
          // The counter is the version: every transaction is one commit that adds one.
          if (counter != static_cast<uint32_t>(read->DBVersion()) || (counter != 0 && !intact)) ++bad_reads;
        }
      });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&service, t] {
        for (uint32_t round = 1; round <= kCommitsEach; ++round) CommitOne(service, t, round);
      });
    for (std::thread& w : writers) w.join();
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(service.LastTransactionID(), kThreads * kCommitsEach);
    service.Close(false);
  }
  TEnterpriseObjectService service;
  service.Open();
  EXPECT_FALSE(service.IsReexecution());
  std::unique_ptr<TState2> read(service.OpenState(true));
  EXPECT_EQ(read->DBVersion(), kThreads * kCommitsEach);
  EXPECT_EQ(ReadValue(*read, kCounter), static_cast<uint32_t>(kThreads * kCommitsEach));
  for (int t = 0; t < kThreads; ++t) {
    bool intact = false;
    EXPECT_EQ(ReadValue(*read, OwnObject(t), &intact), static_cast<uint32_t>(t * 1000 + kCommitsEach));
    EXPECT_TRUE(intact);
  }
  read.reset();
  service.Close(false);
}

}  // namespace
}  // namespace qx::enterprise
