// Readers in several threads while writers commit: every session must see one version whole. Each
// transaction builds version v by writing v into objects 1..kFixed and creating object kFixed + v, so
// a session of version v must find exactly that; some transactions fail after their journal record
// and are taken back out of the journal. Seeded and bounded in time.
#include "storage/personal/personal_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/tests/personal_service_fixture.h"

namespace qx::personal {
namespace {

using testing::MakeTransaction;
using testing::MakeValueObj;
using testing::TWorkFolder;
using testing::ValueOf;

constexpr TIDO kFixed = 8;
constexpr uint32_t kSeed = 7051;
constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr uint32_t kMaxVersions = 600;

class TFailures {
public:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (texts_.size() < 10) texts_.push_back(text);
    ++count_;
  }
  int Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }
  std::string Text() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string all;
    for (const std::string& t : texts_) all += t + "\n";
    return all;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  int count_ = 0;
};

// Checks that a session of version `version` sees it whole, reading in a shuffled order.
void CheckSession(TState2& state, uint32_t version, std::mt19937& rng,
                  TFailures& failures, const char* who) {
  std::vector<TIDO> idos(kFixed + 2);
  std::iota(idos.begin(), idos.begin() + kFixed, 1);
  idos[kFixed] = kFixed + version;
  idos[kFixed + 1] = kFixed + version + 1;
  std::shuffle(idos.begin(), idos.end(), rng);
  if (state.LastObjIDO() != (version == 0 ? 0 : kFixed + version))
    failures.Add(std::string(who) + ": LastObjIDO " + std::to_string(state.LastObjIDO()) + " in version " +
                 std::to_string(version));
  for (TIDO ido : idos) {
    TObjAccessHolder access = state.GetObject(ido);
    bool intact = false;
    const uint32_t value = ValueOf(access->Obj(), &intact);
    access.reset();
    const uint32_t expected = ido <= kFixed ? version : ido == kFixed + version ? version : 0;
    if (value != expected || (expected != 0 && !intact))
      failures.Add(std::string(who) + ": object " + std::to_string(ido) + " holds " + std::to_string(value) +
                   " in version " + std::to_string(version));
    if (rng() % 4 == 0) std::this_thread::yield();  // let versions pile up behind open sessions
  }
}

TEST(PersonalServiceStressTest, EverySessionSeesOneVersion) {
  TWorkFolder folder({"[object_service]", "ArchiveDeep=0"});
  TPersonalObjectService service;
  service.Open();
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> versions{0};
  std::atomic<int> sessions{0};
  std::atomic<int> through_queue{0};  // read sessions that read through a version not stored yet
  TFailures failures;
  const auto deadline = std::chrono::steady_clock::now() + kRunTime;

  auto writer = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    while (!stop) {
      std::unique_ptr<TWriteState2> state = service.NewWriteState();
      const uint32_t v = static_cast<uint32_t>(state->DBVersion());
      // Some transactions read before they write, as the data engine does.
      if (rng() % 2 == 0) CheckSession(*state, v - 1, rng, failures, "writer");
      for (TIDO ido = 1; ido <= kFixed; ++ido) {
        TObjHolder obj(MakeValueObj(ido, v, static_cast<int32_t>(rng() % 64)));
        state->ObjPut(ido, obj.get());
      }
      const TIDO made = state->NewIDO(kIDOObject);
      TObjHolder obj(MakeValueObj(made, v));
      state->ObjPut(made, obj.get());
      const int32_t id = service.LastTransactionID() + 1;
      if (static_cast<uint32_t>(id) != v) failures.Add("journal id " + std::to_string(id) + " for version " + std::to_string(v));
      TObjHolder transaction(MakeTransaction(v));
      service.PutTransaction(id, transaction.get(), 0);
      if (rng() % 8 == 0) {
        // A transaction that fails after its journal record, as the data engine undoes it: the
        // record goes (the data head caught up first) while readers store queued versions.
        service.Transact_TructFrom(id - 1);
        state.reset();
        continue;
      }
      CommitAndFree(state);
      if (++versions >= kMaxVersions || std::chrono::steady_clock::now() >= deadline) stop = true;
    }
  };
  auto reader = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    while (!stop) {
      std::unique_ptr<TReadState2> state(service.NewReadState());
      if (static_cast<TPOSReadState*>(state.get())->Inner()->Parent() != nullptr) ++through_queue;
      CheckSession(*state, static_cast<uint32_t>(state->DBVersion()), rng, failures, "reader");
      ++sessions;
    }
  };
  auto temp_user = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    while (!stop) {
      std::unique_ptr<TTempState2> state(service.NewTempState());
      state->Lock();
      // A writer may have closed it before the lock; a locked one keeps its version.
      if (state->IsOpen()) {
        CheckSession(*state, static_cast<uint32_t>(state->DBVersion()) - 1, rng, failures, "temporary");
        ++sessions;
      }
      state->Unlock();
    }
  };

  std::vector<std::thread> threads;
  threads.emplace_back(writer, kSeed);
  threads.emplace_back(writer, kSeed + 1);
  for (uint32_t i = 0; i < 4; ++i) threads.emplace_back(reader, kSeed + 10 + i);
  threads.emplace_back(temp_user, kSeed + 20);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  EXPECT_GT(sessions.load(), 0);
  // Every version reached the data once the sessions were gone.
  TSimpleService& engine = service.Engine();
  EXPECT_EQ(engine.QueueHead(), nullptr);
  EXPECT_EQ(engine.OpenStateCount(), 0);
  EXPECT_EQ(engine.DataStore()->DBState, versions.load());
  service.Close(false);
  service.Open();
  EXPECT_FALSE(service.IsReexecution());
  std::unique_ptr<TState2> state(service.NewReadState());
  std::mt19937 rng(kSeed);
  CheckSession(*state, versions.load(), rng, failures, "after reopen");
  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  RecordProperty("versions", static_cast<int>(versions.load()));
  RecordProperty("sessions", sessions.load());
  RecordProperty("through_queue", through_queue.load());
}

}  // namespace
}  // namespace qx::personal
