// The reference-value selector over a city of 10,000 streets on the personal store: the choice of
// an order's street whose branch fixes the city (and so the region), which gives two direct
// filters. Ours: Exec_Begin, then every candidate of the list it starts at opened and tested by the
// filters. The peer: the same walk over the same candidates, each opened and tested by an empty
// list of filters. Both inside one read block; per candidate; alternating rounds. The ratio (peer
// time / ours) is the share of the walk that is not the filters; extra_ns is what the selector's
// start and the two filters cost per candidate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "forms/tests/geo_model.h"
#include "foundation/startup/startup.h"
#include "model/values/list_values.h"
#include "runtime/tests/data_units.h"

namespace qx {
namespace {

constexpr int kStreets = 10000;

// The candidates of the list: each opened, tested, counted when accepted.
int WalkCandidates(const TAtomDataAddr& owner, const TAtomPath& list, const TRVSFilters& filters) {
  std::unique_ptr<TStructVal> holder = TStructVal::CreateFor(owner);
  std::unique_ptr<TCustomVal> value = holder->ReadAttr(static_cast<int32_t>(list.StepAttr(1)), list.StepElement(1));
  auto* items = dynamic_cast<TListVal*>(value.get());
  int accepted = 0;
  for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
    items->SetPosition(i);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(items->CurrentValue());
    if (address == nullptr) continue;
    std::unique_ptr<TStructVal> candidate = TStructVal::CreateFor(*address);
    if (filters.Accept(*candidate)) ++accepted;
  }
  return accepted;
}

void BM_StreetChoiceWithTwoFilters(benchmark::State& state) {
  TUnitList units;
  test::AddDataUnits(units);
  units.Initialize();
  {
    test::TModelFixture model;
    model.Start();
    std::vector<test::TObjectRow> objects = test::GeoObjects();
    for (int i = 0; i < kStreets; ++i)
      objects.push_back({"Улица" + std::to_string(i), "Улица", {{"Город", "@Москва"}}});
    model.Build(test::GeoTables(), objects);

    std::unique_ptr<TRefValSelector> selector = test::StreetSelector(model, "ОтФилиала", true);
    TRVSFilters none;
    int ours_accepted = 0;
    int peer_accepted = 0;
    {
      TReadBlock read;
      bench::Alternate(
          state, 9,
          [&] {
            selector->Exec_Begin();
            ours_accepted = WalkCandidates(*selector->CurOA(), *selector->CurPath(), *selector->Filters());
            return kStreets;
          },
          [&] {
            peer_accepted = WalkCandidates(*selector->CurOA(), *selector->CurPath(), none);
            return kStreets;
          });
    }
    state.counters["filters"] = selector->Filters()->Count();
    state.counters["accepted"] = ours_accepted;
    state.counters["listed"] = peer_accepted;
    state.counters["extra_ns"] = state.counters["ours_ns"] - state.counters["peer_ns"];
    model.Stop();
  }
  units.Finalize();
}

BENCHMARK(BM_StreetChoiceWithTwoFilters)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
