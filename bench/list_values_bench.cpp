// A list attribute's value of 100,000 elements (an outer list: number keys, string values, held in
// a stored data list) is filled in random key order, searched by key and walked from first to
// last, in one modify session over the in-memory object service. Its peer is std::multimap with
// the same keys and values. The search runs on lists of 10,000 and 100,000 elements: its cost per
// call should grow with the stored list's depth (log n), not with n.
//
// An inner list (the elements under a point of its own) of 1,000, 10,000 and 100,000 elements is
// filled the same way in three orders, each fill read back from its first element: random keys
// and ascending keys against std::multimap, and keyless values, which an inner list puts first
// each, against std::vector (filled at its end and read from its last). A fill should cost n log n
// at most, and about n when the list grows at its end. The two sides run in alternating rounds in
// this one program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/declared/declaration.h"
#include "model/session/transaction_engine.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

constexpr int32_t kNumberIDT = 15;
constexpr int32_t kStringIDT = 10;

// The keys 0..n-1 in a fixed random order.
std::vector<double> ShuffledKeys(int n) {
  std::vector<double> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = i;
  std::mt19937 random(26);
  std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

std::string ValueOf(double key) { return "значение " + std::to_string(static_cast<int>(key)); }

// The standard types, the in-memory service and one open modify session.
class TListSession {
public:
  TListSession() {
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    SetObjService(std::make_unique<TMemoryObjService>());
    engine_ = std::make_unique<TTransactionEngine>();
    engine_->BeginModify();
  }
  ~TListSession() {
    engine_->EndModify(false);
    engine_.reset();
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }
  TListSession(const TListSession&) = delete;
  TListSession& operator=(const TListSession&) = delete;

  std::unique_ptr<TOuterListVal> NewList() {
    auto list = std::make_unique<TOuterListVal>();
    list->Entity = decl_.TypeByID(kStringIDT);
    list->KeyType = decl_.TypeByID(kNumberIDT);
    return list;
  }
  TType* StringType() { return decl_.TypeByID(kStringIDT); }
  TType* NumberType() { return decl_.TypeByID(kNumberIDT); }
  std::unique_ptr<TOuterListVal> FilledList(const std::vector<double>& keys) {
    std::unique_ptr<TOuterListVal> list = NewList();
    for (double key : keys) list->Add(TAtomFloat::CreateFrom(key).get(), TAtomString::CreateFrom(ValueOf(key)).get());
    return list;
  }

private:
  TDeclaration decl_;
  std::unique_ptr<TTransactionEngine> engine_;
};

std::multimap<long double, std::string> FilledMap(const std::vector<double>& keys) {
  std::multimap<long double, std::string> map;
  for (double key : keys) map.emplace(key, ValueOf(key));
  return map;
}

void BM_ListValueFill(benchmark::State& state) {
  TListSession session;
  const std::vector<double> keys = ShuffledKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<TOuterListVal> list = session.FilledList(keys);
    benchmark::DoNotOptimize(list->Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MultimapFill(benchmark::State& state) {
  const std::vector<double> keys = ShuffledKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::multimap<long double, std::string> map = FilledMap(keys);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The orders of the inner list fills.
enum TFillOrder { foRandom = 0, foAscending = 1, foKeyless = 2 };

std::vector<double> KeysInOrder(int n, int64_t order) {
  if (order != foAscending) return ShuffledKeys(n);
  std::vector<double> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = i;
  return keys;
}

void BM_InnerListFill(benchmark::State& state) {
  TListSession session;
  const std::vector<double> keys = KeysInOrder(static_cast<int>(state.range(0)), state.range(1));
  std::vector<std::unique_ptr<TAtomValue>> key_atoms, value_atoms;
  for (double key : keys) {
    key_atoms.push_back(TAtomFloat::CreateFrom(key));
    value_atoms.push_back(TAtomString::CreateFrom(ValueOf(key)));
  }
  const bool keyless = state.range(1) == foKeyless;
  for (auto _ : state) {
    TInnerListVal list;
    list.Entity = session.StringType();
    if (!keyless) list.KeyType = session.NumberType();
    for (size_t i = 0; i < keys.size(); ++i) list.Add(keyless ? nullptr : key_atoms[i].get(), value_atoms[i].get());
    list.First();
    benchmark::DoNotOptimize(list.CurrentValue());
    if (list.Count() != state.range(0)) state.SkipWithError("elements missing");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InnerListPeerFill(benchmark::State& state) {
  const std::vector<double> keys = KeysInOrder(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    if (state.range(1) == foKeyless) {
      std::vector<std::string> values;
      for (double key : keys) values.push_back(ValueOf(key));
      benchmark::DoNotOptimize(values.back().data());
    } else {
      std::multimap<long double, std::string> map = FilledMap(keys);
      benchmark::DoNotOptimize(map.begin()->second.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListValueLocate(benchmark::State& state) {
  TListSession session;
  const std::vector<double> keys = ShuffledKeys(static_cast<int>(state.range(0)));
  std::unique_ptr<TOuterListVal> list = session.FilledList(keys);
  std::vector<std::unique_ptr<TAtomValue>> probes;
  for (size_t i = 0; i < 4096; ++i) probes.push_back(TAtomFloat::CreateFrom(keys[(i * 7919) % keys.size()]));
  size_t i = 0;
  for (auto _ : state) {
    if (!list->Locate(0, probes[i++ % probes.size()].get(), nullptr)) state.SkipWithError("key not found");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MultimapFind(benchmark::State& state) {
  const std::vector<double> keys = ShuffledKeys(static_cast<int>(state.range(0)));
  const std::multimap<long double, std::string> map = FilledMap(keys);
  std::vector<long double> probes;
  for (size_t i = 0; i < 4096; ++i) probes.push_back(keys[(i * 7919) % keys.size()]);
  size_t i = 0;
  for (auto _ : state) {
    if (map.find(probes[i++ % probes.size()]) == map.end()) state.SkipWithError("key not found");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ListValueWalk(benchmark::State& state) {
  TListSession session;
  std::unique_ptr<TOuterListVal> list = session.FilledList(ShuffledKeys(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    int64_t steps = 0;
    list->First();
    do {
      benchmark::DoNotOptimize(list->CurrentValue());
      ++steps;
    } while (list->Next(true));
    if (steps != state.range(0)) state.SkipWithError("walk missed elements");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MultimapWalk(benchmark::State& state) {
  const std::multimap<long double, std::string> map = FilledMap(ShuffledKeys(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    int64_t steps = 0;
    for (const auto& element : map) {
      benchmark::DoNotOptimize(element.second.data());
      ++steps;
    }
    if (steps != state.range(0)) state.SkipWithError("walk missed elements");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Alternating rounds: ours, its peer, ours, its peer.
const bool registered = [] {
  for (int round = 1; round <= 2; ++round) {
    const std::string suffix = "/round" + std::to_string(round);
    benchmark::RegisterBenchmark(("BM_ListValueFill" + suffix).c_str(), BM_ListValueFill)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_MultimapFill" + suffix).c_str(), BM_MultimapFill)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_ListValueLocate" + suffix).c_str(), BM_ListValueLocate)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_MultimapFind" + suffix).c_str(), BM_MultimapFind)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMicrosecond);
    for (auto* fill : {BM_InnerListFill, BM_InnerListPeerFill}) {
      const std::string name = fill == BM_InnerListFill ? "BM_InnerListFill" : "BM_InnerListPeerFill";
      benchmark::RegisterBenchmark((name + suffix).c_str(), fill)
          ->ArgNames({"n", "order"})
          ->ArgsProduct({{1000, 10000, 100000}, {foRandom, foAscending, foKeyless}})
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
    }
    benchmark::RegisterBenchmark(("BM_ListValueWalk" + suffix).c_str(), BM_ListValueWalk)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MultimapWalk" + suffix).c_str(), BM_MultimapWalk)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace qx
