// A relation and a connection through it at application size: class trees of depth 10 whose
// types each declare 20 attributes of their own, one of 100 and one of 1,000 types (built as the
// structural edits' benchmark builds them, below "Стандартный класс" so that every class has its
// super-object). On each tree a single relation from the root to a leaf (both ends written, the
// list's back connection built, the root's end reaching every type of the tree), then a
// three-step connection through it (root -> leaf -> root -> leaf) feeding a new attribute of the
// root, applied, then read back and applied again unchanged (the chain compared and kept). Rounds
// alternate between the trees; each figure is the median time of one operation and growth is the
// 1,000-type time over the 100-type one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "metaedit/tests/alteration_support.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_startup.h"
#include "model/tests/standard_types.h"

namespace qx {
namespace {

constexpr int kDepth = 10;
constexpr int kOwnAttrs = 20;
constexpr int kRounds = 9;

struct TTree {
  std::unique_ptr<TDeclaration> decl;
  TType* root = nullptr;
  TType* leaf = nullptr;
  int32_t leaf_value = 0;
};

std::unique_ptr<TAttrProps> StringAttr(const std::string& name) {
  auto props = std::make_unique<TAttrProps>();
  props->Init(name, PhysicSingle, 0, kIDTString);
  return props;
}

TTree BuildTree(TMetaStructAlteration& alt, int32_t types) {
  TTree tree;
  tree.decl = std::make_unique<TDeclaration>();
  SetMDecl(tree.decl.get());
  test::BuildStandardTypes(*tree.decl);
  TType* class_root = tree.decl->Types->ClassRoot();
  for (const char* name : {"Тип", "Удален", "Объект"}) alt.CreateAttr(class_root->IDT, *StringAttr(name), 0);
  TType* standard = tree.decl->Types->StandardClassType();
  for (int32_t ida = 1; ida <= class_root->AttrCount(); ++ida) alt.PropagateAttr(ida, class_root, standard, nullptr);
  const auto add_type = [&](const std::string& name, TType* parent) {
    TTypeProps props;
    props.Init(name, tkcClass, 0, parent->IDT, parent);
    TType* type = alt.CreateType(props)->ResolveType();
    for (int32_t ida = 1; ida <= parent->AttrCount(); ++ida) alt.PropagateAttr(ida, parent, type, nullptr);
    for (int i = 0; i < kOwnAttrs; ++i) alt.CreateAttr(type->IDT, *StringAttr(name + "." + std::to_string(i)), 0);
    return type;
  };
  tree.root = add_type("Корень", standard);
  std::vector<TType*> level{tree.root};
  const int32_t width = (types - 1) / (kDepth - 1);
  int32_t made = 1;
  for (int depth = 1; depth < kDepth; ++depth) {
    std::vector<TType*> next;
    const int32_t count = depth == kDepth - 1 ? types - made : width;
    for (int32_t i = 0; i < count; ++i)
      next.push_back(add_type("Т" + std::to_string(depth) + "." + std::to_string(i), level[i % level.size()]));
    made += count;
    level = std::move(next);
  }
  tree.leaf = level.back();
  tree.leaf_value = tree.leaf->AttrCount();  // its last own string attribute
  return tree;
}

double ElapsedUs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_RelationAndConnectionOnClassTrees(benchmark::State& state) {
  testing::TMemoryMetaManager store;
  SetMetaManager(&store);
  auto alt = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(alt.get());
  MetaConstructorInitialize();
  alt->BeginAlteration();
  TTree trees[2] = {BuildTree(*alt, 100), BuildTree(*alt, 1000)};
  const char* const names[] = {"relation", "connection", "reapply"};
  std::vector<double> times[2][3];
  const int32_t copy_func = FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fkIncoming);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int side = 0; side < 2; ++side) {
        TTree& tree = trees[side];
        SetMDecl(tree.decl.get());
        TMetaConstructor& c = RequireMetaConstructor();
        auto start = std::chrono::steady_clock::now();
        const int32_t ref = c.CreateRelationGet(tree.root->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "", "к листу",
                                                tree.leaf->IDT)
                                ->IDA;
        times[side][0].push_back(ElapsedUs(start));
        const int32_t back = c.OppositeAttrID(tree.root, ref);
        std::unique_ptr<TVAttr> fed =
            TVAttr::CreateNew(tree.root->IDT, false, 0, kIDTString, PhysicSingle, "копия");
        fed->Props().CalcFunc().Index = copy_func;
        fed->Apply();
        auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
        connection->Target = TElemAddr::Create(tree.root->IDT, fed->Attr()->AttrKey(), 0);
        connection->SourceRoute = TMetaRoute::CreateTo(tree.leaf_value, false, 0, 0);
        for (int32_t step : {ref, back, ref}) connection->SourceRoute->Path.AddNew(step, 0, false, 0, 0, false, 0);
        start = std::chrono::steady_clock::now();
        connection->Apply();
        times[side][1].push_back(ElapsedUs(start));
        auto bound = TVirtualMeta::CreateWithState<TConnection>(false);
        bound->SocketAddr = TSocketAddr::Create(connection->SocketAddr->TypeKey(), connection->SocketAddr->AttrKey(),
                                                connection->SocketAddr->SocketKey());
        start = std::chrono::steady_clock::now();
        bound->Reload();
        bound->Apply();
        times[side][2].push_back(ElapsedUs(start));
      }
    }
  }
  for (size_t op = 0; op < 3; ++op) {
    const double small_us = bench::Median(times[0][op]);
    const double large_us = bench::Median(times[1][op]);
    state.counters[std::string(names[op]) + "_100_us"] = small_us;
    state.counters[std::string(names[op]) + "_1000_us"] = large_us;
    state.counters[std::string(names[op]) + "_growth"] = large_us / small_us;
  }
  alt->EndAlteration(false);
  MetaConstructorFinalize();
  SetMDecl(nullptr);
  SetMetaAlteration(nullptr);
  alt.reset();
  SetMetaManager(nullptr);
}
BENCHMARK(BM_RelationAndConnectionOnClassTrees)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
