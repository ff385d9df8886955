// Running totals by key, alternating rounds:
//   TenThousandContributions  10,000 amounts at random keys (1 to 1,000) inserted into the source
//                             list of a running-total attribute; ours: each insert's impulse moves
//                             the totals of its key and of every later key (TInFunc_AdditiveAnalytic,
//                             the list growing to 1,000 keys); peer: the same pairs inserted by their
//                             impulses into a list of values (TInFunc_ListOfValues), which keeps them
//                             all. Both lists are stored lists of their own (outer lists: each
//                             later total is rewritten in its leaf, the list's shape kept), and
//                             every change is announced to the data engine, as in a wave.
// Figures: ours_ns and peer_ns per contribution, ratio = peer / ours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench/alternate.h"
#include "engine/data/data_engine.h"
#include "engine/incoming/additive_analytic.h"
#include "engine/incoming/list_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

constexpr int kContributions = 10000;
constexpr int kKeys = 1000;

class TAnalyticWorld {
public:
  TAnalyticWorld() : context_(0, false) {
    test::TEngineModel& model = model_;
    Totals = test::TEngineModel::AddAttr(model.Doc(), "Остатки", model.Std(kIDTNumber),
                                         MakeValuePhysic(0, 2, vmOutside, vcSimple));
    Totals->KeyType = model.Std(kIDTNumber);
    Totals->Exactness = 2;
    Values = test::TEngineModel::AddAttr(model.Doc(), "Движения", model.Std(kIDTNumber),
                                         MakeValuePhysic(0, 2, vmOutside, vcSimple));
    Values->KeyType = model.Std(kIDTNumber);
    SetMDecl(&model_.Decl());
    SetObjService(std::make_unique<TMemoryObjService>());
    SetThreadContext(&context_);
    context_.OpenBlock(false);
    engine_.RecordWave = false;
    SetFuncServices(&engine_);
    Analytic = std::unique_ptr<TInFunc_AdditiveAnalytic>(static_cast<TInFunc_AdditiveAnalytic*>(
        TFunctional::Create(TInFunc_AdditiveAnalytic::StaticClass(), Totals, 2).release()));
    Analytic->BindAttr(model.Doc(), Totals);
    List = std::unique_ptr<TInFunc_ListOfValues>(static_cast<TInFunc_ListOfValues*>(
        TFunctional::Create(TInFunc_ListOfValues::StaticClass(), Values, 2).release()));
    std::mt19937 random(85);
    std::uniform_int_distribution<int> key(1, kKeys), cents(-5000, 10000);
    for (int i = 0; i < kContributions; ++i)
      Pairs.emplace_back(TAtomFloat::CreateFrom(key(random)), TAtomFloat::CreateFrom(cents(random) / 100.0));
  }
  ~TAnalyticWorld() {
    SetFuncServices(nullptr);
    context_.CloseBlock(false);
    SetThreadContext(nullptr);
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }
  TAnalyticWorld(const TAnalyticWorld&) = delete;
  TAnalyticWorld& operator=(const TAnalyticWorld&) = delete;

  static std::unique_ptr<TListModifier> EmptyList(TAttr* attr) {
    auto list = std::make_unique<TOuterListVal>();
    list->Entity = attr->AType;
    list->KeyType = attr->KeyType;
    return std::make_unique<TListModifier>(std::move(list));
  }
  // Every pair as an insert into the source list of parameter 1.
  int InsertAll(TCalcIncomingFunc& func, TAttr* attr, TListModifier& result) {
    for (const auto& [key, amount] : Pairs) {
      auto data = std::make_unique<TListInsertIID>();
      data->SetKey(key.get());
      data->SetData(amount.get());
      TIncomingImpulse impulse;
      impulse.SetNumber(1);
      impulse.SetData(std::move(data));
      TFullInExec exec(&impulse, nullptr, &result, attr, 0);
      func.Execute(exec, 0);
    }
    return kContributions;
  }

  test::TEngineModel model_;
  TSessionContext context_;
  TDataEngine engine_;
  TAttr* Totals = nullptr;
  TAttr* Values = nullptr;
  std::unique_ptr<TInFunc_AdditiveAnalytic> Analytic;
  std::unique_ptr<TInFunc_ListOfValues> List;
  std::vector<std::pair<std::unique_ptr<TAtomFloat>, std::unique_ptr<TAtomFloat>>> Pairs;
};

void BM_TenThousandContributions(benchmark::State& state) {
  TAnalyticWorld world;
  std::unique_ptr<TListModifier> totals, values;
  bench::AlternateWithSetup(
      state, 5, [&] { totals = TAnalyticWorld::EmptyList(world.Totals); },
      [&] { return world.InsertAll(*world.Analytic, world.Totals, *totals); },
      [&] { values = TAnalyticWorld::EmptyList(world.Values); },
      [&] { return world.InsertAll(*world.List, world.Values, *values); });
  // The last key's total is the sum of every amount; the list of values holds every pair.
  long double sum = 0;
  for (const auto& pair : world.Pairs) sum += pair.second->AsFloat();
  TListVal& list = *totals->List();
  list.Last();
  const long double last = list.CurrentValue()->AsFloat();
  if (list.Count() > kKeys || std::abs(static_cast<double>(last - sum)) > 0.001)
    state.SkipWithError("the running totals do not add up");
  if (values->List()->Count() != kContributions) state.SkipWithError("the list of values lost pairs");
  state.counters["keys"] = list.Count();
}
BENCHMARK(BM_TenThousandContributions)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
