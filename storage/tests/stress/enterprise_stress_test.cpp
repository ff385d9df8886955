// Eight writers and eight readers over the enterprise engine for a few seconds, from fixed seeds.
// Writers move amounts between accounts and count their commits in one counter object, so that
// every version has the same total and a counter equal to its version number minus the first:
// a read session that mixed two versions, or a commit that lost an edition, shows at once. The
// build with ThreadSanitizer runs this program on its own (scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "storage/tests/enterprise_fixture.h"

namespace qx::enterprise {
namespace {

using testing::MakeValueObj;
using testing::TEngine;
using testing::ValueOf;

constexpr int kAccounts = 16;
constexpr uint32_t kStart = 1000;
constexpr int kWriters = 8;
constexpr int kReaders = 8;

struct TBank {
  std::vector<TIDO> accounts;
  TIDO counter = 0;
  uint32_t first_version = 0;
};

// The seconds the run lasts: QX_STRESS_SECONDS, else 3.
int RunSeconds() {
  const char* text = std::getenv("QX_STRESS_SECONDS");
  int seconds = text == nullptr ? 0 : std::atoi(text);
  return seconds > 0 ? seconds : 3;
}

uint32_t Value(TState& session, TIDO ido, uint32_t* stamp = nullptr) {
  TObjAccess* cell = session.GetObject(ido);
  EXPECT_NE(cell, nullptr);
  if (cell == nullptr) return 0;
  PObj blob = cell->GetObj();
  bool intact = false;
  uint32_t value = ValueOf(blob, &intact);
  EXPECT_TRUE(intact);
  if (stamp != nullptr) *stamp = GetLE32(CustomObjHeader(blob) + kObjHdrDBVersion);
  cell->Release();
  return value;
}

void Put(TCustomWriteState& session, TIDO ido, uint32_t value) {
  TObjHolder blob(MakeValueObj(ido, value));
  session.ObjPut(ido, blob.get(), true);
}

// Checks one consistent view; answers its counter.
uint32_t CheckView(TState& session, const TBank& bank, uint32_t version) {
  uint64_t total = 0;
  for (TIDO account : bank.accounts) {
    uint32_t stamp = 0;
    total += Value(session, account, &stamp);
    EXPECT_LE(stamp, version);
  }
  EXPECT_EQ(total, uint64_t{kStart} * kAccounts);
  return Value(session, bank.counter);
}

TEST(EnterpriseStressTest, WritersAndReadersSeeWholeVersionsAndLoseNoEdition) {
  TServiceParameters p = testing::SmallParameters();
  p.CATableSize = 1 << 16;
  p.SessionCount = 10;
  p.WaitOpenSession = 1000;
  p.WaitCloseTS = 2000;
  p.CHSize = 1 << 20;
  TEngine e(p);
  TBank bank;
  {
    TWriteState w(e.control.get());
    for (int i = 0; i < kAccounts; ++i) {
      TIDO ido = w.NewIDO(kIDOObject);
      Put(w, ido, kStart);
      bank.accounts.push_back(ido);
    }
    bank.counter = w.NewIDO(kIDOObject);
    Put(w, bank.counter, 0);
    bank.first_version = w.DBVersion;
    w.Apply();
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RunSeconds());
  std::atomic<uint32_t> commits{0};
  std::atomic<uint32_t> busy{0};
  std::atomic<uint32_t> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1000 + t);
      while (std::chrono::steady_clock::now() < deadline) {
        int a = random() % kAccounts;
        int b = (a + 1 + random() % (kAccounts - 1)) % kAccounts;
        uint32_t amount = random() % 50;
        int kind = random() % 8;  // 0: abandoned, 1: through a nested session, else direct
        try {
          TWriteState w(e.control.get());
          auto change = [&](TCustomWriteState& s) {
            uint32_t va = Value(s, bank.accounts[a]);
            uint32_t vb = Value(s, bank.accounts[b]);
            uint32_t moved = std::min(amount, va);
            TEngine::Change(s, bank.accounts[a], va - moved);
            Put(s, bank.accounts[b], vb + moved);
            TEngine::Change(s, bank.counter, Value(s, bank.counter) + 1);
          };
          if (kind == 1) {
            TWriteState nested(&w);
            change(nested);
            nested.Apply();
          } else {
            change(w);
          }
          if (kind != 0) {
            EXPECT_EQ(Value(w, bank.counter), w.DBVersion - bank.first_version);
            w.Apply();
            ++commits;
          }
        } catch (const EQXService& error) {
          ASSERT_EQ(error.Code(), kSvcErrTimeout) << error.Message();
          ++busy;
        }
      }
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(2000 + t);
      uint32_t last_seen = 0;
      while (std::chrono::steady_clock::now() < deadline) {
        if (random() % 4 == 0) {
          // A private change in a locked temporary session shows only there.
          TTempState temp(e.control.get());
          temp.Lock();
          uint32_t counter = CheckView(temp, bank, temp.DBVersion);
          EXPECT_EQ(counter, temp.DBVersion - bank.first_version);
          TEngine::Change(temp, bank.accounts[0], Value(temp, bank.accounts[0]) + 5);
          uint64_t total = 0;
          for (TIDO account : bank.accounts) total += Value(temp, account);
          EXPECT_EQ(total, uint64_t{kStart} * kAccounts + 5);
          temp.Unlock();
        } else {
          TReadState r(e.control.get());
          uint32_t counter = CheckView(r, bank, r.DBVersion);
          EXPECT_EQ(counter, r.DBVersion - bank.first_version);
          EXPECT_GE(counter, last_seen);
          last_seen = counter;
        }
        ++reads;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  {
    TReadState r(e.control.get());
    EXPECT_EQ(CheckView(r, bank, r.DBVersion), commits.load());
  }
  EXPECT_GT(commits.load(), 0u);
  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(e.Cells().HeapCells->Value(), 0);
  e.control->Stop(false);
  // Everything reached the store.
  uint64_t total = 0;
  for (TIDO account : bank.accounts) total += e.StoredValue(account);
  EXPECT_EQ(total, uint64_t{kStart} * kAccounts);
  EXPECT_EQ(e.StoredValue(bank.counter), commits.load());
  RecordProperty("commits", static_cast<int>(commits.load()));
  RecordProperty("busy", static_cast<int>(busy.load()));
  RecordProperty("reads", static_cast<int>(reads.load()));
  std::printf("commits %u, busy %u, reads %u\n", commits.load(), busy.load(), reads.load());
}

}  // namespace
}  // namespace qx::enterprise
