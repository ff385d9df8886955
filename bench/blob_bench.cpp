// Object blobs field by field: building a 1,000-field blob with ObjPut, copying it with ObjCopy,
// and reading every field back with ObjGet. Each benchmark reports the time per field.
#include <benchmark/benchmark.h>

#include "foundation/cells/blob.h"

namespace qx {
namespace {

constexpr int kFields = 1000;

// Seconds per field, shown with an SI prefix ("25.1n" is 25.1 ns).
void PerField(benchmark::State& state) {
  state.counters["per_field"] = benchmark::Counter(
      static_cast<double>(kFields), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Fields 1..1000 of the root record, INT and STR cells in turn.
PObj Build(PRoute route) {
  PObj o = ObjNew(0);
  for (int i = 1; i <= kFields; ++i) {
    route[0] = i;
    ObjPut(o, route, (i & 1) ? IntCell(i) : StrCell("значение"));
  }
  return o;
}

void BM_ObjPutBuild(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  for (auto _ : state) {
    PObj o = Build(route);
    benchmark::DoNotOptimize(o);
    ObjFree(o);
  }
  RouteFree(route);
  PerField(state);
}
BENCHMARK(BM_ObjPutBuild);

void BM_ObjCopy(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  PObj o = Build(route);
  if (state.range(0) == 1) ObjPack(o);
  for (auto _ : state) {
    PObj c = ObjCopy(o);
    benchmark::DoNotOptimize(c);
    ObjFree(c);
  }
  ObjFree(o);
  RouteFree(route);
  PerField(state);
}
BENCHMARK(BM_ObjCopy)->ArgName("packed")->Arg(0)->Arg(1);

void BM_ObjGetWalk(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  PObj o = Build(route);
  if (state.range(0) == 1) ObjPack(o);
  for (auto _ : state) {
    for (int i = 1; i <= kFields; ++i) {
      route[0] = i;
      benchmark::DoNotOptimize(ObjGet(o, route));
    }
  }
  ObjFree(o);
  RouteFree(route);
  PerField(state);
}
BENCHMARK(BM_ObjGetWalk)->ArgName("packed")->Arg(0)->Arg(1);

}  // namespace
}  // namespace qx
