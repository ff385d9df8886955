// Many threads open, fill, commit and discard modify sessions on one transaction engine at once.
// The engine's shared state is the action number (taken by an atomic increment, given back only by
// compare-and-swap from the session's own last number) and the commit lock. The store here keeps
// nothing, so that the sessions really overlap; its journal records what each commit wrote.
#include "model/session/transaction_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

#include "model/values/session_context.h"
#include "model/transactions/actions.h"
#include "model/tests/unbuilt_data_engine.h"
#include "model/transactions/data_engine_intf.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

// A journalled action that changes nothing.
class TTickAction : public TCustomTransactionAction {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TTickAction>(); }
  static std::string Description() { return "такт"; }
  void Execute() override {}
  // The sessions here create no object that a tick could belong to.
  bool NeedsTransactObject() const override { return false; }
};

// Read and write states share this base. GetObject raises, so a session that tried to read an
// object would fail at once instead of getting made-up data.
template <class Base>
class TNullState : public Base {
public:
  explicit TNullState(TCustomObjService* service) : Base(service) {}
  TIDO LastListIDO() override { return 0x80000000; }
  TIDO LastObjIDO() override { return 0; }
  int32_t DBVersion() override { return 1; }
  TObjAccessHolder GetObject(TIDO) override { RaiseNotImplemented(); }
};

// Drops what is put or deleted and remembers just that Apply was called, which Applied then
// reports.
class TNullWriteState : public TNullState<TWriteState2> {
public:
  using TNullState<TWriteState2>::TNullState;
  bool Applied() override { return applied_; }
  void ObjPut(TIDO, PObj) override {}
  void ObjDelete(TIDO) override {}
  TIDO NewIDO(uint8_t) override { return 0; }
  void ResetModifications() override {}
  void Apply() override { applied_ = true; }

private:
  bool applied_ = false;
};

struct TJournalRecord {
  int32_t FirstAction;
  int32_t Count;
};

class TNullService : public TMemoryObjService {
public:
  // A new state for each call, sharing no data with the others, so nothing kept here makes one
  // session wait for another.
  std::unique_ptr<TState2> OpenState(bool read_only) override {
    if (read_only) return std::make_unique<TNullState<TReadState2>>(this);
    return std::make_unique<TNullWriteState>(this);
  }
  // The blob is parsed before the mutex is taken, so the lock covers the shared vector alone.
  // Counting from the parsed blob checks what was really written, not what the session meant to
  // write.
  int32_t WriteTransaction(int32_t, PObj transaction, uint8_t) override {
    std::unique_ptr<TTransaction> stored = TTransaction::CreateFromBlob(transaction, false);
    const TJournalRecord record{stored->FirstActionNumber(), stored->Actions()->Count()};
    std::lock_guard<std::mutex> guard(mutex);
    journal.push_back(record);
    return 0;
  }

  std::mutex mutex;
  std::vector<TJournalRecord> journal;
};

class TRunDataEngine : public testing::TUnbuiltDataEngine {
public:
  void ExecuteAction(TCustomTransactionAction& action, uint8_t) override { action.Execute(); }
  void ExecutePendingActions(TSessionBlock&) override {}
  void CountEffectiveStart() override { ++effective_starts; }
  // Atomic because sessions end on several threads.
  std::atomic<int32_t> effective_starts{0};

  void ClosePeriod(const TAtomEvent*, const TAtomEvent*) override { RaiseNotImplemented(); }
};

class TransactionEngineThreadsTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto service = std::make_unique<TNullService>();
    // Ownership goes to SetObjService in the next step, so the raw pointer must be taken first. It
    // holds until TearDown removes the service.
    service_ = service.get();
    SetObjService(std::move(service));
    RegisterTransactionActions();
    // The journal refuses an action whose class is not registered, so without this the commits of
    // ticks would fail.
    TransactionActionRegistry()->Add(ActionClassOf<TTickAction>());
  }
  void TearDown() override {
    // The engine goes first, while the service is still installed.
    engine_.reset();
    SetObjService(nullptr);
  }

  // One action in the open session; the number it took.
  int32_t Tick() {
    TTickAction action;
    engine_->ExecuteAction(action);
    // Read from the calling thread's own session: the engine's ActionNo may already have been
    // moved on by another thread.
    return ThreadContext()->LastActionNo();
  }

  TNullService* service_ = nullptr;
  TRunDataEngine data_engine_;
  std::unique_ptr<TTransactionEngine> engine_ = std::make_unique<TTransactionEngine>();
};

// The semaphores force one order: A takes 1, B takes 2 and commits, then A is discarded. A's
// compare-and-swap expects 1, finds 2 and leaves the counter alone, so number 1 stays a gap.
// Setting the counter back to 0 would hand out the committed 2 again.
TEST_F(TransactionEngineThreadsTest, ADiscardedSessionDoesNotGiveBackNumbersTakenAfterItsOwn) {
  std::binary_semaphore a_took(0), b_done(0);
  int32_t a_number = 0, b_number = 0;
  std::thread a([&] {
    engine_->BeginModify();
    a_number = Tick();
    a_took.release();
    b_done.acquire();
    engine_->EndModify(false);
  });
  std::thread b([&] {
    a_took.acquire();
    engine_->BeginModify();
    b_number = Tick();
    engine_->EndModify(true);
    b_done.release();
  });
  a.join();
  b.join();
  EXPECT_EQ(a_number, 1);
  EXPECT_EQ(b_number, 2);
  EXPECT_EQ(engine_->ActionNo(), 2);  // not 0: number 2 is committed
  engine_->BeginModify();
  EXPECT_EQ(Tick(), 3);
  engine_->EndModify(false);
  EXPECT_EQ(engine_->ActionNo(), 2);  // the last taker gives its number back
}

TEST_F(TransactionEngineThreadsTest, ADiscardedSessionGivesBackOnlyItsOwnNumbers) {
  // Both sessions begin at 0; B takes 1, A takes 2 and 3 and is discarded: only 2 and 3 come back.
  std::binary_semaphore both_began(0), b_took(0), a_discarded(0);
  std::thread a([&] {
    engine_->BeginModify();
    both_began.release();
    b_took.acquire();
    EXPECT_EQ(Tick(), 2);
    EXPECT_EQ(Tick(), 3);
    // B is still open and holds 1. Going back to 0, the counter as it was at A's BeginModify,
    // would let 1 be taken twice. A has to stop at 1, just below its own first number, 2.
    engine_->EndModify(false);
    a_discarded.release();
  });
  std::thread b([&] {
    both_began.acquire();
    engine_->BeginModify();
    EXPECT_EQ(Tick(), 1);
    b_took.release();
    a_discarded.acquire();
    engine_->EndModify(true);
  });
  a.join();
  b.join();
  EXPECT_EQ(engine_->ActionNo(), 1);
}

TEST_F(TransactionEngineThreadsTest, ConcurrentSessionsNeverShareAnActionNumber) {
  constexpr int kThreads = 8;
  constexpr int kSessions = 400;
  // Sized before the threads start, and thread t writes to slot t alone, so no lock is needed.
  std::vector<std::vector<int32_t>> committed(kThreads);
  std::atomic<int32_t> committed_sessions{0}, read_sessions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Fixed seeds make the choices of each thread repeatable; how the threads interleave still
      // varies.
      std::mt19937 rng(1000 + t);
      for (int s = 0; s < kSessions; ++s) {
        // Two nested reads make up one session, hence one step of read_sessions for two BeginRead
        // calls.
        if (rng() % 5 == 0) {
          engine_->BeginRead();
          engine_->BeginRead();
          engine_->EndRead();
          engine_->EndRead();
          ++read_sessions;
          continue;
        }
        engine_->BeginModify(t);
        std::vector<int32_t> taken;
        const int actions = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < actions; ++i) {
          taken.push_back(Tick());
          if (rng() % 4 == 0) {
            // A read block inside a modify session must not show in ReadCount.
            engine_->BeginRead();
            engine_->EndRead();
          }
        }
        const bool commit = rng() % 3 != 0;
        engine_->EndModify(commit);
        // Discarded numbers are left out, since they may be given back and then taken by another
        // session.
        if (commit) {
          committed[t].insert(committed[t].end(), taken.begin(), taken.end());
          ++committed_sessions;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int32_t> all;
  for (const auto& numbers : committed) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two committed actions share a number";
  ASSERT_FALSE(all.empty());
  // Greater is possible. Say A takes 5 and B takes 6: A's discard finds 6 and gives nothing back,
  // then B's discard returns the counter to 5, a number that no commit holds.
  EXPECT_GE(engine_->ActionNo(), all.back());
  EXPECT_EQ(static_cast<int32_t>(service_->journal.size()), committed_sessions.load());
  EXPECT_EQ(engine_->ReadCount(), read_sessions.load());
  EXPECT_EQ(engine_->ModifyCount(), kThreads * kSessions - read_sessions.load());
  // CommitCount follows the modify sessions that ended, discarded ones included: it equals
  // ModifyCount and not the size of the journal.
  EXPECT_EQ(engine_->CommitCount(), kThreads * kSessions - read_sessions.load());
  EXPECT_EQ(data_engine_.effective_starts.load(), 1);
  int32_t journalled_actions = 0;
  for (const TJournalRecord& record : service_->journal) journalled_actions += record.Count;
  // The threads collected the numbers and the counts come from the stored blobs, so equal totals
  // mean that no action was lost or written twice.
  EXPECT_EQ(journalled_actions, static_cast<int32_t>(all.size()));
}

}  // namespace
}  // namespace qx
