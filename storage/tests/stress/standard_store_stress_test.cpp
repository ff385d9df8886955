// A standard store under load for a few seconds, from fixed seeds: one committer (as the engine
// commits, under its commit lock) rewrites and deletes objects of varied sizes while the optimizer
// packs banks on its own thread, four readers read objects, a thread makes control points under the
// commit lock and another asks for the store's report. A reader that sees an object whose bytes do
// not belong to its IDO, or a read that fails for another reason than a deleted object, shows a step
// that moved a record under a reader; after the run every object holds its last write, also after a
// restart. The build with ThreadSanitizer runs this program on its own (scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/tests/standard_store_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

constexpr TIDO kObjects = 50;
constexpr int kReaders = 4;

int RunSeconds() {
  const char* text = std::getenv("QX_STRESS_SECONDS");
  int seconds = text == nullptr ? 0 : std::atoi(text);
  return seconds > 0 ? seconds : 3;
}

// The payload written to the IDO by transaction aid: its own header and a body made from both.
std::string PayloadOf(uint32_t aid, TIDO ido, size_t size) {
  std::string text = std::to_string(aid) + ":" + std::to_string(ido) + ":";
  uint64_t x = (uint64_t{aid} << 32) ^ ido ^ 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text += static_cast<char>('a' + x % 26);
  }
  return text;
}

// Whether the payload is one that PayloadOf makes for the IDO.
bool Belongs(const std::string& payload, TIDO ido) {
  const size_t first = payload.find(':');
  const size_t second = first == std::string::npos ? first : payload.find(':', first + 1);
  if (second == std::string::npos) return false;
  const auto aid = static_cast<uint32_t>(std::stoul(payload.substr(0, first)));
  if (payload.substr(first + 1, second - first - 1) != std::to_string(ido)) return false;
  return payload == PayloadOf(aid, ido, payload.size() - second - 1);
}

class StandardStoreStressTest : public TStandardTest {};

TEST_F(StandardStoreStressTest, OptimizerPointsReadersAndCommitterAgree) {
  folder_.WriteConfig({"[standart_store]", "clastersbybank=512", "pointslimit=4"});  // 496 data clusters a bank
  const TStorePaths paths{dir_ + "work/", dir_ + "rollback/", ""};
  auto store = OpenRunning(paths);
  store->OptimizationOn();

  std::mutex commit_lock;  // the engine's commit lock
  std::map<TIDO, std::string> expected;
  std::atomic<bool> done{false};
  std::atomic<int> commits{0};
  std::atomic<int> reads{0};
  std::atomic<int> points{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RunSeconds());

  std::thread committer([&] {
    std::mt19937 random(51u);
    while (std::chrono::steady_clock::now() < deadline) {
      std::lock_guard guard(commit_lock);
      const uint32_t aid = store->LastAID + 1;
      std::vector<TObjWrite> writes;
      const int count = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < count; ++i) {
        const TIDO ido = 1 + random() % kObjects;
        bool seen = false;
        for (const TObjWrite& w : writes) seen = seen || w.ido == ido;
        if (seen) continue;
        if (random() % 9 == 0) {
          writes.push_back({ido, ""});
        } else {
          writes.push_back({ido, PayloadOf(aid, ido, random() % 1200)});
        }
      }
      Commit(*store, aid, writes, false);
      for (const TObjWrite& w : writes) {
        if (w.payload.empty())
          expected.erase(w.ido);
        else
          expected[w.ido] = w.payload;
      }
      ++commits;
    }
    done = true;
  });

  std::vector<std::thread> readers;
  std::vector<std::string> failures(kReaders);
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      std::mt19937 random(100u + static_cast<unsigned>(r));
      while (!done && failures[static_cast<size_t>(r)].empty()) {
        const TIDO ido = 1 + random() % kObjects;
        try {
          TObjHolder obj(store->ObjRead(ido));
          const std::string payload = testing::PayloadOf(obj.get());
          if (!Belongs(payload, ido))
            failures[static_cast<size_t>(r)] = "object " + std::to_string(ido) + " holds " + payload.substr(0, 40);
        } catch (const std::exception& e) {
          // Only an object that is not there now may fail to read.
          if (std::string(e.what()).find("Банк 0 отсутствует") == std::string::npos)
            failures[static_cast<size_t>(r)] = std::string("read failed: ") + e.what();
        }
        ++reads;
        std::this_thread::sleep_for(std::chrono::microseconds(50));  // the committer gets the lock too
      }
    });
  }

  std::thread pointer([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard guard(commit_lock);
      store->CreateControlPoint("нагрузка", 0);
      ++points;
    }
  });

  std::thread reporter([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      TStringList lines;
      store->GetInfo(lines);
    }
  });

  committer.join();
  for (std::thread& t : readers) t.join();
  pointer.join();
  reporter.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  auto check = [&](TStandartQXStore& s) {
    for (TIDO ido = 1; ido <= kObjects; ++ido) {
      auto it = expected.find(ido);
      EXPECT_EQ(StoredPayload(s, ido), it == expected.end() ? "<none>" : it->second) << "object " << ido;
    }
  };
  check(*store);
  const uint32_t last = store->LastAID;
  const int moves = store->WorkArea()->MoveCount();
  StopAndClose(*store);
  store = OpenRunning(paths);
  EXPECT_EQ(store->DBVersion, last);
  check(*store);
  EXPECT_GT(commits.load(), 100);
  EXPECT_FALSE(LoggedContaining("Внимание! Карта банка"));  // the dead counts the moves kept were right
  EXPECT_GT(points.load(), 0);
  std::printf("[ stress ] %d commits, %d reads, %d control points, %d optimizer moves\n", commits.load(),
              reads.load(), points.load(), moves);
  StopAndClose(*store);
}

}  // namespace
}  // namespace qx::enterprise
