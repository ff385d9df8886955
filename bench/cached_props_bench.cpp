// The cached-properties pass that ends every alteration session, on three models built through the
// metadata constructor: 100, 300 and 1,000 classes below "Стандартный класс", all kept in one store
// ("Склад"). Each class has a code, a relation to the store (whose list of the class it fills), a
// sorting of that list by the code, a relation to itself (parent and children) and a grouping that
// finds an object's parent among the store's sorted objects of the class by the object's parent
// code, with automatic creation (its back connections and the key's back functional). Rounds
// rotate over the models (the declarations take turns as the global one); each figure is the
// median time of one pass, and growth is the 1,000-class time over the 100-class (and the
// 300-class) time, to be read beside the growth of the types, attributes and sockets the pass walks.
// Its peer is one plain walk over the same entities in the same round: the pass's time in plain
// walks, per model, shows whether the pass grows faster than the model or the memory it sits in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "engine/functionals/func_registry.h"
#include "engine/incoming/ref_in_funcs.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/constructor/type_editing.h"
#include "metaedit/tests/alteration_support.h"
#include "model/atoms/value_physic.h"
#include "model/tests/standard_types.h"

namespace qx {
namespace {

struct TModel {
  std::unique_ptr<TDeclaration> decl;
  // Slots: the socket slots the walks step over, holes included (equal to sockets: no hole).
  int32_t types = 0, attrs = 0, sockets = 0, slots = 0;
};

void CountModel(TModel& model) {
  for (TType* type = nullptr; model.decl->NextType(type);) {
    ++model.types;
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      ++model.attrs;
      model.slots += attr->SocketCount();
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) ++model.sockets;
    }
  }
}

TModel BuildModel(TMetaStructAlteration& alt, int32_t classes) {
  TModel model;
  model.decl = std::make_unique<TDeclaration>();
  SetMDecl(model.decl.get());
  test::BuildStandardTypes(*model.decl);
  TType* class_root = model.decl->Types->ClassRoot();
  const auto root_attr = [&](const char* name, int32_t value_idt, uint8_t physic) {
    TAttrProps props;
    props.Init(name, physic, 0, value_idt);
    alt.CreateAttr(class_root->IDT, props, 0);
  };
  root_attr("Тип", 16, PhysicSingle);
  root_attr("Удален", 4, PhysicSingle);
  root_attr("Объект", class_root->IDT, PhysicOutside);
  TMetaConstructor& c = RequireMetaConstructor();
  const int32_t standard = model.decl->Types->StandardClassType()->IDT;
  TType* store = c.NewTypeCopy("Склад", tkcClass, standard)->LiveType();
  for (int32_t i = 0; i < classes; ++i) {
    TType* type = c.NewTypeCopy("Класс " + std::to_string(i), tkcClass, standard)->LiveType();
    const int32_t code = c.NewSimpleAttr(type->IDT, "Код", 0, kIDTString)->IDA;
    const int32_t parent_code = c.NewSimpleAttr(type->IDT, "Код родителя", 0, kIDTString)->IDA;
    const int32_t in_store =
        c.CreateRelationGet(type->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "Объекты", "Склад", store->IDT)->IDA;
    const int32_t list = c.OppositeAttrID(type, in_store);
    const int32_t parent =
        c.CreateRelationGet(type->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "Дети", "Родитель", type->IDT)->IDA;
    std::unique_ptr<TSorting> sorting = TSorting::CreateForList(*TAttrAddr::CreateFromKeys(store->IDT, list));
    sorting->KeyRoute = TMetaRoute::CreateTo(code, false, 0, 0);
    sorting->Apply();
    auto grouping = TVirtualMeta::CreateWithState<TGrouping>(true);
    grouping->Target = TElemAddr::Create(type->IDT, parent, 0);
    grouping->GroupRoute = TMetaRoute::CreateTo(sorting->SortAttrLive()->IDA, false, 0, 0);
    grouping->GroupRoute->Path.AddNew(in_store, 0, false, 0, 0, false, 0);
    grouping->KeyRoute = TMetaRoute::CreateTo(parent_code, false, 0, 0);
    grouping->Apply();
    // The reference the grouping feeds computes through the direct reference, whose grouping
    // cache the pass fills by opening the grouping.
    TAttr* target = AttrOfType(type, parent);
    target->SetCalcFunc(TFunctional::Create(TInFunc_Direct::StaticClass(), target, 2));
  }
  CountModel(model);
  return model;
}

// The peer: one plain walk over the same types, attributes and sockets, reading a field of each;
// the least any pass over the model costs on this machine at that size.
int64_t PlainWalk(const TDeclaration& decl) {
  int64_t sum = 0;
  for (TType* type = nullptr; decl.NextType(type);) {
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      sum += attr->Physic;
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) sum += socket->SockFlags + socket->Code1;
    }
  }
  return sum;
}

double ElapsedUs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_CachedPropertiesPass(benchmark::State& state) {
  FuncManagerInitialize();
  testing::TMemoryMetaManager store;
  SetMetaManager(&store);
  auto alt = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(alt.get());
  MetaConstructorInitialize();
  alt->BeginAlteration();
  constexpr int kSizes = 3;
  const int32_t classes[kSizes] = {100, 300, 1000};
  TModel models[kSizes] = {BuildModel(*alt, classes[0]), BuildModel(*alt, classes[1]), BuildModel(*alt, classes[2])};
  TMetaConstructor& c = RequireMetaConstructor();

  std::vector<double> times[kSizes];
  std::vector<double> walks[kSizes];
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < kSizes; ++k) {
        const int side = (r + k) % kSizes;  // each model goes first, second and third as often
        SetMDecl(models[side].decl.get());
        MDecl()->CachesReady = false;
        const auto start = std::chrono::steady_clock::now();
        c.RecalcCachedProperties(true);
        times[side].push_back(ElapsedUs(start));
        if (!MDecl()->CachesReady) state.SkipWithError("the pass did not finish");
        const auto walk_start = std::chrono::steady_clock::now();
        bench::Keep(PlainWalk(*MDecl()));
        walks[side].push_back(ElapsedUs(walk_start));
      }
    }
  }
  const auto walked = [](const TModel& m) { return static_cast<double>(m.types + m.attrs + m.sockets); };
  double us[kSizes];
  double walk_us[kSizes];
  for (int k = 0; k < kSizes; ++k) {
    us[k] = bench::Median(times[k]);
    walk_us[k] = bench::Median(walks[k]);
    state.counters["pass_" + std::to_string(classes[k]) + "_us"] = us[k];
    // The pass in plain walks of the same model: flat when the pass grows as the model does.
    state.counters["walks_" + std::to_string(classes[k])] = us[k] / walk_us[k];
  }
  // From 100 classes and from 300 (past the point where the model outgrows the core's cache).
  state.counters["pass_growth_100"] = us[2] / us[0];
  state.counters["walked_growth_100"] = walked(models[2]) / walked(models[0]);
  state.counters["pass_growth_300"] = us[2] / us[1];
  // The peer's own growth: what the same model costs a walk that does nothing but read it.
  state.counters["walk_growth_100"] = walk_us[2] / walk_us[0];
  state.counters["walk_growth_300"] = walk_us[2] / walk_us[1];
  state.counters["walked_growth_300"] = walked(models[2]) / walked(models[1]);
  state.counters["types_1000"] = models[2].types;
  state.counters["attrs_1000"] = models[2].attrs;
  state.counters["sockets_1000"] = models[2].sockets;
  state.counters["slots_1000"] = models[2].slots;
  state.counters["slots_100"] = models[0].slots;
  state.counters["load1"] = bench::LoadAverage();

  // The session ends as it would, committed on the small model and saved in the background.
  SetMDecl(models[0].decl.get());
  alt->EndAlteration(true);
  alt->WaitSaveIdle();
  MetaConstructorFinalize();
  SetMDecl(nullptr);
  SetMetaAlteration(nullptr);
  alt.reset();
  SetMetaManager(nullptr);
}
BENCHMARK(BM_CachedPropertiesPass)->Arg(15)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
