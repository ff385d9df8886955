// The statistics counters of the storage engine are bumped on every object access, from every
// thread. Measures one TCounter::Add alone and with 2 to 8 threads hammering the same counter, and
// the pair of counter updates that each access object makes (construction and release).
#include <benchmark/benchmark.h>

#include "storage/counters.h"
#include "storage/obj_service.h"

namespace qx {
namespace {

TCounter& Shared() {
  static auto counter = NewCounter("Обращений к ячейкам", "Бенчмарк", 0);
  return *counter;
}

// One Add per iteration; with several threads all of them hit one counter (the worst case).
void BM_CounterAdd(benchmark::State& state) {
  TCounter& counter = Shared();
  for (auto _ : state) counter.Add(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CounterAdd)->ThreadRange(1, 8)->UseRealTime();

// A counter of the thread's own: the cost without contention on the cache line.
void BM_CounterAddPrivate(benchmark::State& state) {
  auto counter = NewCounter("Свой", "Бенчмарк", 0);
  for (auto _ : state) counter->Add(1);
  benchmark::DoNotOptimize(counter->Value());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CounterAddPrivate)->ThreadRange(1, 8)->UseRealTime();

class BenchAccess : public TObjAccess2 {
public:
  PObj Obj() override { return nullptr; }
  TIDO ID() override { return 1; }
  void BeginModify() override {}
};

// What an object access costs the statistics: the live and total counters up, the live one down.
void BM_AccessObjectLifetime(benchmark::State& state) {
  for (auto _ : state) {
    BenchAccess access;
    benchmark::DoNotOptimize(&access);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccessObjectLifetime)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
}  // namespace qx
