// Data lists: insertion, search by key and positioning by number on lists of 10,000 to 1,000,000
// elements, each held in one write session of the in-memory object service. The cost of one
// operation should grow with the tree's depth (log n), not with n. The BM_Ratio_ benchmarks run
// the same work against std::map in alternating rounds and report the ratio map time / list time.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "storage/data_lists.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

// A list of n elements with the even keys 0, 2, ..., 2n - 2 (data: the key), built by appending.
// Committed, it is read in a new session from packed nodes, as lists are read from a store;
// otherwise it stays in the session that built it, its changed nodes in working form.
struct ListFixture {
  ListFixture(int n, bool committed) : session(std::make_unique<TMemoryWriteState>(&service)) {
    list = TDataList::CreateNew(session.get());
    for (int i = 0; i < n; ++i) {
      list->SetPosition(list->Count());
      list->Insert(IntCell(2 * i), IntCell(2 * i));
    }
    if (!committed) return;
    const TIDO root = list->RootIDO();
    list.reset();
    CommitAndFree(session);
    session = std::make_unique<TMemoryWriteState>(&service);
    list = TDataList::CreateOpen(session.get(), root);
  }
  ~ListFixture() { list.reset(); }

  TMemoryObjService service;
  std::unique_ptr<TMemoryWriteState> session;
  std::unique_ptr<TDataList> list;
};

// One fixture per purpose and size, built outside the timed loops. Insertion gets its own, since
// it grows the list.
ListFixture& Fixture(const std::string& purpose, int n) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<ListFixture>> fixtures;
  auto& slot = fixtures[{purpose, n}];
  if (!slot) slot = std::make_unique<ListFixture>(n, purpose == "read");
  return *slot;
}

std::vector<int> RandomNumbers(int below, int count = 1 << 14) {
  std::mt19937 random(161);
  std::uniform_int_distribution<int> pick(0, below - 1);
  std::vector<int> v(count);
  for (int& x : v) x = pick(random);
  return v;
}

void BM_Append(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ListFixture fixture(n, false);
    bench::Keep(fixture.list->Count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Find the place of a random odd key (first greater), then insert there.
void BM_FindAndInsert(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDataList& list = *Fixture("insert", n).list;
  const std::vector<int> keys = RandomNumbers(n);
  size_t i = 0;
  for (auto _ : state) {
    const int key = 2 * keys[i++ & (keys.size() - 1)] + 1;
    TCellHolder search(IntCell(key));
    list.Find(kFindFirstGreater, search.get());
    list.Insert(IntCell(key), IntCell(key));
  }
  state.counters["depth"] = list.PathLength();
  state.counters["count"] = list.Count();
}

// Insert at a random number, without a key search.
void BM_InsertAtPosition(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDataList& list = *Fixture("insert-at", n).list;
  const std::vector<int> places = RandomNumbers(n);
  size_t i = 0;
  for (auto _ : state) {
    list.SetPosition(places[i++ & (places.size() - 1)]);
    list.Insert(IntCell(0), IntCell(0));
  }
  state.counters["depth"] = list.PathLength();
}

void BM_FindFirstEqual(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDataList& list = *Fixture("read", n).list;
  std::vector<TCellHolder> keys(1 << 14);
  const std::vector<int> numbers = RandomNumbers(n, static_cast<int>(keys.size()));
  for (size_t k = 0; k < keys.size(); ++k) keys[k].ref() = IntCell(2 * numbers[k]);
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) found += list.Find(kFindFirstEqual, keys[i++ & (keys.size() - 1)].get());
  if (found != state.iterations()) state.SkipWithError("a present key was not found");
  state.counters["depth"] = list.PathLength();
}

void BM_SetPosition(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDataList& list = *Fixture("read", n).list;
  const std::vector<int> places = RandomNumbers(n);
  size_t i = 0;
  for (auto _ : state) {
    list.SetPosition(places[i++ & (places.size() - 1)]);
    bench::Keep(list.CurrentKey());
  }
  state.counters["depth"] = list.PathLength();
}

// Stepping through the list one element at a time: mostly inside one leaf.
void BM_MoveByOne(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDataList& list = *Fixture("read", n).list;
  list.SetPosition(0);
  for (auto _ : state) {
    if (list.MoveBy(1) != 1) list.SetPosition(0);
    bench::Keep(list.CurrentKey());
  }
}

BENCHMARK(BM_Append)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAndInsert)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(200000);
BENCHMARK(BM_InsertAtPosition)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(200000);
BENCHMARK(BM_FindFirstEqual)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SetPosition)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MoveByOne)->Arg(10000)->Arg(100000)->Arg(1000000);

// --- Against std::map ---

constexpr int kRounds = 5;

// Key search at 1,000,000 elements: the list read from packed nodes against a map of the same keys.
void BM_Ratio_FindVsMap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDataList& list = *Fixture("read", n).list;
  std::map<int32_t, int32_t> map;
  for (int i = 0; i < n; ++i) map.emplace_hint(map.end(), 2 * i, 2 * i);
  const std::vector<int> numbers = RandomNumbers(n, 1 << 16);
  std::vector<TCellHolder> keys(numbers.size());
  for (size_t k = 0; k < keys.size(); ++k) keys[k].ref() = IntCell(2 * numbers[k]);
  constexpr int kReps = 4;
  int64_t found = 0;
  bench::Alternate(
      state, kRounds,
      [&] {
        for (int r = 0; r < kReps; ++r)
          for (const TCellHolder& key : keys) found += list.Find(kFindFirstEqual, key.get());
        return kReps * static_cast<int>(keys.size());
      },
      [&] {
        for (int r = 0; r < kReps; ++r)
          for (int number : numbers) found += map.find(2 * number) != map.end();
        return kReps * static_cast<int>(numbers.size());
      });
  if (found != int64_t{2} * kRounds * kReps * static_cast<int64_t>(keys.size()))
    state.SkipWithError("a present key was not found");
}
BENCHMARK(BM_Ratio_FindVsMap)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Appending n elements to a new list in one session, against appending them to a new map.
void BM_Ratio_AppendVsMap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::Alternate(
      state, kRounds,
      [&] {
        ListFixture fixture(n, false);
        bench::Keep(fixture.list->Count());
        return n;
      },
      [&] {
        std::map<int32_t, int32_t> map;
        for (int i = 0; i < n; ++i) map.emplace_hint(map.end(), 2 * i, 2 * i);
        bench::Keep(map.size());
        return n;
      });
}
BENCHMARK(BM_Ratio_AppendVsMap)->Arg(100000)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
