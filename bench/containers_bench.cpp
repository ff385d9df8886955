// Dictionary lookups by name and object-list appends and deletions. The BM_Ratio_ benchmarks run
// the dictionary against std::map with the same name order in alternating rounds and report the
// ratio map time / dictionary time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "foundation/containers/containers.h"
#include "platform/ansi_text.h"

namespace qx {
namespace {

// Names as the model has them: Cyrillic and Latin words with numbers, in mixed case.
std::vector<std::string> MakeNames(int count) {
  static const char* const kStems[] = {"Документ", "документ", "Order", "order", "Счёт", "Клиент", "Item-", "ёлка"};
  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.push_back(std::string(kStems[i % 8]) + "_" + std::to_string(i * 7919 % 1000003));
  return names;
}

// A map holding `count` names, built once per size.
struct Fixture {
  std::vector<std::string> names;
  std::unique_ptr<TStrMap> map;
};

Fixture& MapOf(int count) {
  static std::map<int, Fixture> fixtures;
  Fixture& f = fixtures[count];
  if (!f.map) {
    f.names = MakeNames(count);
    std::vector<std::string> sorted = f.names;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
    f.map = std::make_unique<TStrMap>();
    for (const auto& name : sorted) f.map->Add(name, static_cast<void*>(&f));
    std::shuffle(f.names.begin(), f.names.end(), std::mt19937(42));
  }
  return f;
}

void BM_StrMapFind(benchmark::State& state) {
  Fixture& f = MapOf(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    bench::Keep(f.map->Find(f.names[i]));
    if (++i == f.names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrMapFind)->RangeMultiplier(10)->Range(1000, 100000);

void BM_StrMapFindMissing(benchmark::State& state) {
  Fixture& f = MapOf(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::string name = f.names[i] + "x";
    bench::Keep(f.map->Find(name));
    if (++i == f.names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrMapFindMissing)->Arg(100000);

// Adding names in random order: a binary search and an insertion into the sorted list each.
void BM_StrMapAddShuffled(benchmark::State& state) {
  const std::vector<std::string> names = MakeNames(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TStrMap map;
    for (const auto& name : names) map.Add(name, nullptr);
    bench::Keep(map.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrMapAddShuffled)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Against std::map ---

struct AnsiLess {
  bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareStr(a, b) < 0; }
};

// n names added in random order; ours_ns is per name (100,000 adds take ours_ns / 10 µs). With
// `ordered` 1, every entry is then read once in name order (which settles the order); with 2, each
// add is followed by an ordered read of the first entry, which settles the one new name: from
// 10,000 to 1,000,000 names the time per name should grow with log n, as the map's does.
void BM_Ratio_StrMapAddVsMap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int64_t ordered = state.range(1);
  const std::vector<std::string> names = MakeNames(n);
  bench::Alternate(
      state, 5,
      [&] {
        TStrMap map;
        for (const auto& name : names) {
          map.Add(name, nullptr);
          if (ordered == 2) bench::Keep(map.GetRec(0));
        }
        if (ordered == 1)
          for (int i = 0; i < map.Count(); ++i) bench::Keep(map.GetRec(i));
        bench::Keep(map.Count());
        return n;
      },
      [&] {
        std::map<std::string, void*, AnsiLess> map;
        for (const auto& name : names) {
          if (!map.emplace(name, nullptr).second) std::abort();
          if (ordered == 2) bench::Keep(map.begin()->second);
        }
        if (ordered == 1)
          for (const auto& entry : map) bench::Keep(entry.second);
        bench::Keep(map.size());
        return n;
      });
}
BENCHMARK(BM_Ratio_StrMapAddVsMap)
    ->ArgNames({"n", "ordered"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Args({1000000, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Ratio_StrMapFindVsMap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture& f = MapOf(n);
  std::map<std::string, void*, AnsiLess> map;
  for (const auto& name : f.names) map.emplace(name, &f);
  bench::Alternate(
      state, 7,
      [&] {
        for (const auto& name : f.names) bench::Keep(f.map->Find(name));
        return n;
      },
      [&] {
        for (const auto& name : f.names) bench::Keep(map.find(name)->second);
        return n;
      });
}
BENCHMARK(BM_Ratio_StrMapFindVsMap)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class Item : public TObject {};

// Appends n items and deletes them again, from the end or from the front.
void ObjListAddDelete(benchmark::State& state, uint8_t kind, bool from_front) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> plain(n);
  for (auto _ : state) {
    TObjList list(kind);
    for (int i = 0; i < n; ++i) {
      if (kind == okObject)
        list.Add(new Item);
      else
        list.Add(&plain[i]);
    }
    if (from_front) {
      while (list.Count() > 0) list.Delete(0);
    } else {
      while (list.Count() > 0) list.Delete(list.Count() - 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ObjListAddDeleteLast(benchmark::State& state) { ObjListAddDelete(state, okNone, false); }
void BM_ObjListAddDeleteFirst(benchmark::State& state) { ObjListAddDelete(state, okNone, true); }
void BM_ObjListOwnedAddDeleteLast(benchmark::State& state) { ObjListAddDelete(state, okObject, false); }
BENCHMARK(BM_ObjListAddDeleteLast)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ObjListAddDeleteFirst)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ObjListOwnedAddDeleteLast)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace qx
