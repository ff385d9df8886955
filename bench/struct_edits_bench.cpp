// The structural edits at application size: class trees of depth 10 whose types each declare 20
// attributes of their own, one of 100 and one of 1,000 types. An attribute added at the root,
// renamed there and deleted there reaches every type of the tree; making it a leaf's own touches
// the leaf alone. Rounds alternate between the two trees (the two declarations take turns as the
// global one, inside one open session); each figure is the median time of one edit, and growth is
// the 1,000-type time over the 100-type time, to be read beside the growth of the types the edit
// touches (10 for the root's edits, 1 for the leaf's). The placement check that ends every session
// is given beside them as what a commit costs anyway.
//
// The socket edits on the same trees: a root attribute fed by a functional gets 10 source sockets,
// each propagated through the tree (every type touched); the attribute with its sockets moved to a
// new slot at the root (every type touched); the activity of its 10 sockets recalculated in the
// root and its direct children under the activity lock (the root and its children touched: 12 and
// 112 types).
//
// A relation and a connection through it on the same trees, rooted below "Стандартный класс": a
// single relation from the root to a leaf (both ends written, the list's back connection built,
// the root's end reaching every type of the tree), then a three-step connection through it (root
// -> leaf -> root -> leaf) feeding a new attribute of the root, applied, then read back and applied
// again unchanged (the chains compared and kept on their sockets).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/alteration_session.h"
#include "engine/functionals/func_registry.h"
#include "engine/functionals/incoming_base.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/tests/alteration_support.h"
#include "model/atoms/value_physic.h"
#include "model/tests/standard_types.h"

namespace qx {
namespace {

constexpr int kDepth = 10;
constexpr int kOwnAttrs = 20;

using bench::StringAttr;
using bench::TBenchSession;

struct TTree {
  std::unique_ptr<TDeclaration> decl;
  TType* root = nullptr;
  TType* leaf = nullptr;
  int32_t types = 0;
};


// A tree below "Класс" (or "Стандартный класс"): the root, then nine levels of equal width, each
// type the child of one type of the level above; every type declares kOwnAttrs attributes after
// the inherited ones.
TTree BuildTree(TMetaStructAlteration& alt, int32_t types, bool below_standard = false) {
  TTree tree;
  tree.decl = std::make_unique<TDeclaration>();
  SetMDecl(tree.decl.get());
  test::BuildStandardTypes(*tree.decl);
  TType* class_root = tree.decl->Types->ClassRoot();
  for (const char* name : {"Тип", "Удален", "Объект"}) alt.CreateAttr(class_root->IDT, *StringAttr(name), 0);
  const auto add_type = [&](const std::string& name, TType* parent) {
    TTypeProps props;
    props.Init(name, tkcClass, 0, parent->IDT, parent);
    TType* type = alt.CreateType(props)->ResolveType();
    for (int32_t ida = 1; ida <= parent->AttrCount(); ++ida) alt.PropagateAttr(ida, parent, type, nullptr);
    for (int i = 0; i < kOwnAttrs; ++i) alt.CreateAttr(type->IDT, *StringAttr(name + "." + std::to_string(i)), 0);
    return type;
  };
  TType* top = class_root;
  if (below_standard) {
    top = tree.decl->Types->StandardClassType();
    for (int32_t ida = 1; ida <= class_root->AttrCount(); ++ida) alt.PropagateAttr(ida, class_root, top, nullptr);
  }
  tree.root = add_type("Корень", top);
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
  tree.types = made;
  return tree;
}

double ElapsedUs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// For each edit the median time on each tree and the 1,000-type time over the 100-type one.
template <size_t N>
void ReportGrowth(benchmark::State& state, const char* const (&names)[N], const std::vector<double> (&times)[2][N]) {
  for (size_t op = 0; op < N; ++op) {
    const double small_us = bench::Median(times[0][op]);
    const double large_us = bench::Median(times[1][op]);
    state.counters[std::string(names[op]) + "_100_us"] = small_us;
    state.counters[std::string(names[op]) + "_1000_us"] = large_us;
    state.counters[std::string(names[op]) + "_growth"] = large_us / small_us;
  }
}

void BM_AttributeEditsOnClassTrees(benchmark::State& state) {
  TBenchSession session;
  TMetaStructAlteration* alt = &session.Alt();
  TTree small = BuildTree(*alt, 100);
  TTree large = BuildTree(*alt, 1000);

  enum { kAdd, kRename, kOwn, kDelete, kCheck, kOps };
  const char* names[kOps] = {"add_root", "rename_root", "own_leaf", "delete_root", "check"};
  std::vector<double> times[2][kOps];
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int r = 0; r < 2 * rounds; ++r) {
      const int side = (r + r / 2) % 2;  // 0 1 1 0 0 1 1 0 …: each goes first as often
      TTree& tree = side == 0 ? small : large;
      SetMDecl(tree.decl.get());
      auto start = std::chrono::steady_clock::now();
      const int32_t ida = alt->CreateAttr(tree.root->IDT, *StringAttr("новый"), 0)->AttrKey();
      times[side][kAdd].push_back(ElapsedUs(start));

      TAttrProps renamed;
      renamed.Capture(*tree.root->Attrs->ByID(ida));
      renamed.Name = "переименованный";
      start = std::chrono::steady_clock::now();
      alt->SetAttrProps(tree.root->IDT, ida, renamed);
      times[side][kRename].push_back(ElapsedUs(start));

      start = std::chrono::steady_clock::now();
      bench::Keep(alt->OwnAttr(tree.leaf, ida));
      times[side][kOwn].push_back(ElapsedUs(start));

      start = std::chrono::steady_clock::now();
      alt->DeleteAttr(tree.root, ida);
      times[side][kDelete].push_back(ElapsedUs(start));

      int32_t errors = -1;
      start = std::chrono::steady_clock::now();
      tree.decl->CheckConsistency(false, &errors);
      times[side][kCheck].push_back(ElapsedUs(start));
      if (errors != 0 || !tree.leaf->Attrs->ByID(ida)->Deleted) state.SkipWithError("the edits went wrong");
    }
  }
  ReportGrowth(state, names, times);
  state.counters["types_growth"] = static_cast<double>(large.types) / small.types;
  state.counters["load1"] = bench::LoadAverage();

  session.End(small.decl.get());
}
BENCHMARK(BM_AttributeEditsOnClassTrees)->Arg(41)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The functional the sockets feed: one parameter that takes a single string from any chain.
class TBenchParamFunc : public TCalcIncomingFunc {
  QX_CLASS(TBenchParamFunc, TCalcIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override {
    TCalcIncomingFunc::FillDecl(decl);
    decl.FuncClass = StaticClass();
    TInParam* param = decl.Params.AddParam("источник", "");
    param->ParamOpt1 = param->ParamOpt2 = param->ParamOpt3 = param->ParamOpt4 = param->ParamOpt5 = 1;
  }
  TType* ParamType(int32_t) const override { return MDecl()->Types->StringType(); }
  uint8_t ParamShapes(int32_t) const override { return kShapesAnything; }
};

int32_t BenchParamFuncIndex() {
  static const int32_t index = [] {
    FuncManagerInitialize();
    return FuncManager().RegisterFuncClass(fkIncoming, TBenchParamFunc::StaticClass());
  }();
  return index;
}

// Beyond every slot of the tree, so that an attribute placed there collides with none.
int32_t FreeSlotOfTree(const TTree& tree) {
  int32_t top = 0;
  for (TType* t = nullptr; tree.decl->NextType(t);) top = std::max(top, t->AttrCount());
  return top + 1;
}

void BM_SocketEditsOnClassTrees(benchmark::State& state) {
  const int32_t func_index = BenchParamFuncIndex();
  TBenchSession session;
  TMetaStructAlteration* alt = &session.Alt();
  TTree trees[2] = {BuildTree(*alt, 100), BuildTree(*alt, 1000)};
  // On each tree, the root's source: an outgoing socket on a string attribute.
  struct TSource {
    int32_t ida = 0;
    int32_t ids = 0;
  } sources[2];
  for (int side = 0; side < 2; ++side) {
    SetMDecl(trees[side].decl.get());
    sources[side].ida = alt->CreateAttr(trees[side].root->IDT, *StringAttr("источник"), FreeSlotOfTree(trees[side]))
                            ->AttrKey();
    TSocketProps out;
    out.Init(skMain, 0, false, false, false, false, svOut, 4, 0, nullptr, 0);
    sources[side].ids = alt->CreateSocket(trees[side].root->IDT, sources[side].ida, 0, out)->SocketKey();
  }

  enum { kSockets, kRecalc, kMove, kOps };
  const char* names[kOps] = {"sockets_root", "recalc_root", "move_root"};
  constexpr int kSocketCount = 10;
  std::vector<double> times[2][kOps];
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int r = 0; r < 2 * rounds; ++r) {
      const int side = (r + r / 2) % 2;  // 0 1 1 0 0 1 1 0 …: each goes first as often
      TTree& tree = trees[side];
      SetMDecl(tree.decl.get());
      const int32_t root = tree.root->IDT;
      std::unique_ptr<TAttrProps> fed = StringAttr("сумма");
      fed->SetFuncIndex(2, func_index);
      const int32_t ida = alt->CreateAttr(root, *fed, FreeSlotOfTree(tree))->AttrKey();
      TSocketProps in;
      in.Init(skMain, 0, false, false, false, false, svIn, 2, 1, nullptr, 0);
      in.GetA = sources[side].ida;
      in.GetS = sources[side].ids;

      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kSocketCount; ++i) bench::Keep(alt->CreateSocket(root, ida, 0, in));
      times[side][kSockets].push_back(ElapsedUs(start));

      start = std::chrono::steady_clock::now();
      alt->LockActivity();
      for (int32_t ids = 1; ids <= kSocketCount; ++ids) alt->RecalcSocketActivityTree(tree.root, ida, ids);
      alt->UnlockActivity();
      times[side][kRecalc].push_back(ElapsedUs(start));

      const int32_t moved = FreeSlotOfTree(tree);
      start = std::chrono::steady_clock::now();
      alt->MoveAttr(tree.root, ida, moved);
      times[side][kMove].push_back(ElapsedUs(start));

      // One source of the parameter stays on: the other nine deliver the same value.
      const TSockets& sockets = *tree.leaf->Attrs->ByID(moved)->Sockets;
      int32_t active = 0;
      for (int32_t ids = 1; ids <= sockets.Count(); ++ids) active += sockets.MarksOf(ids) == 0 ? 1 : 0;
      int32_t errors = -1;
      tree.decl->CheckConsistency(false, &errors);
      if (errors != 0 || active != 1 || sockets.Count() != kSocketCount || !tree.leaf->Attrs->IsHole(ida))
        state.SkipWithError("the socket edits went wrong");
      alt->DeleteAttr(tree.root, moved);
    }
  }
  ReportGrowth(state, names, times);
  state.counters["types_growth"] = static_cast<double>(trees[1].types) / trees[0].types;
  int32_t children[2] = {0, 0};
  for (int side = 0; side < 2; ++side)
    for (TType* c = nullptr; trees[side].decl->NextChildType(trees[side].root, c);) ++children[side];
  state.counters["recalc_types_growth"] = static_cast<double>(children[1] + 1) / (children[0] + 1);
  state.counters["load1"] = bench::LoadAverage();

  session.End(trees[0].decl.get());
}
BENCHMARK(BM_SocketEditsOnClassTrees)->Arg(21)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The socket propagation on one tree alone (Arg: its types), for counting under callgrind, where the
// two trees of the bench above would share one count: 10 source sockets created at a root attribute
// fed by a functional, each propagated through the tree, the sockets deleted again between rounds.
// valgrind --tool=callgrind --cache-sim=yes --toggle-collect='*TMetaStructAlteration::CreateSocket*'
// counts the propagation's instructions and cache misses alone; the time is the median of the rounds.
void BM_SocketPropagationOnOneTree(benchmark::State& state) {
  const int32_t func_index = BenchParamFuncIndex();
  TBenchSession session;
  TMetaStructAlteration* alt = &session.Alt();
  TTree tree = BuildTree(*alt, static_cast<int32_t>(state.range(0)));
  const int32_t root = tree.root->IDT;
  const int32_t source = alt->CreateAttr(root, *StringAttr("источник"), FreeSlotOfTree(tree))->AttrKey();
  TSocketProps out;
  out.Init(skMain, 0, false, false, false, false, svOut, 4, 0, nullptr, 0);
  const int32_t source_ids = alt->CreateSocket(root, source, 0, out)->SocketKey();
  constexpr int kSocketCount = 10;
  constexpr int kRounds = 5;
  std::vector<double> times;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      std::unique_ptr<TAttrProps> fed = StringAttr("сумма");
      fed->SetFuncIndex(2, func_index);
      const int32_t ida = alt->CreateAttr(root, *fed, FreeSlotOfTree(tree))->AttrKey();
      TSocketProps in;
      in.Init(skMain, 0, false, false, false, false, svIn, 2, 1, nullptr, 0);
      in.GetA = source;
      in.GetS = source_ids;
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kSocketCount; ++i) bench::Keep(alt->CreateSocket(root, ida, 0, in));
      times.push_back(ElapsedUs(start));
      if (tree.leaf->Attrs->ByID(ida)->Sockets->Count() != kSocketCount)
        state.SkipWithError("the sockets did not reach the leaf");
      alt->DeleteAttr(tree.root, ida);
    }
  }
  state.counters["sockets_us"] = bench::Median(times);
  state.counters["types"] = tree.types;
  state.counters["load1"] = bench::LoadAverage();
  session.End(tree.decl.get());
}
BENCHMARK(BM_SocketPropagationOnOneTree)->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RelationAndConnectionOnClassTrees(benchmark::State& state) {
  BenchParamFuncIndex();  // the registry filled
  TBenchSession session;
  TMetaStructAlteration* alt = &session.Alt();
  MetaConstructorInitialize();
  TTree trees[2] = {BuildTree(*alt, 100, true), BuildTree(*alt, 1000, true)};
  int32_t leaf_values[2] = {0, 0};
  for (int side = 0; side < 2; ++side) leaf_values[side] = trees[side].leaf->AttrCount();  // its last own string
  // A copy whose class is not built: the chain is not judged against it.
  const int32_t copy_func = FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fkIncoming);
  enum { kRelation, kConnection, kReapply, kOps };
  const char* names[kOps] = {"relation", "connection", "reapply"};
  std::vector<double> times[2][kOps];
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int r = 0; r < 2 * rounds; ++r) {
      const int side = (r + r / 2) % 2;
      TTree& tree = trees[side];
      SetMDecl(tree.decl.get());
      TMetaConstructor& c = RequireMetaConstructor();
      auto start = std::chrono::steady_clock::now();
      const int32_t ref =
          c.CreateRelationGet(tree.root->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "", "к листу", tree.leaf->IDT)->IDA;
      times[side][kRelation].push_back(ElapsedUs(start));

      const int32_t back = c.OppositeAttrID(tree.root, ref);
      std::unique_ptr<TVAttr> fed = TVAttr::CreateNew(tree.root->IDT, false, 0, kIDTString, PhysicSingle, "копия");
      fed->Props().CalcFunc().Index = copy_func;
      fed->Apply();
      auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
      connection->Target = TElemAddr::Create(tree.root->IDT, fed->Attr()->AttrKey(), 0);
      connection->SourceRoute = TMetaRoute::CreateTo(leaf_values[side], false, 0, 0);
      for (int32_t step : {ref, back, ref}) connection->SourceRoute->Path.AddNew(step, 0, false, 0, 0, false, 0);
      start = std::chrono::steady_clock::now();
      connection->Apply();
      times[side][kConnection].push_back(ElapsedUs(start));

      auto bound = TVirtualMeta::CreateWithState<TConnection>(false);
      bound->SocketAddr = TSocketAddr::Create(connection->SocketAddr->TypeKey(), connection->SocketAddr->AttrKey(),
                                              connection->SocketAddr->SocketKey());
      start = std::chrono::steady_clock::now();
      bound->Reload();
      bound->Apply();
      times[side][kReapply].push_back(ElapsedUs(start));
      // Applied unchanged, the connection stays on its sockets.
      if (bound->SocketAddr->SocketKey() != connection->SocketAddr->SocketKey() ||
          bound->SourceRoute->Path.Count() != 3)
        state.SkipWithError("the connection was not kept");
    }
  }
  ReportGrowth(state, names, times);
  state.counters["types_growth"] = static_cast<double>(trees[1].types) / trees[0].types;
  state.counters["load1"] = bench::LoadAverage();
  int32_t errors = -1;
  for (TTree& tree : trees) {
    tree.decl->CheckConsistency(false, &errors);
    if (errors != 0) state.SkipWithError("the placement check found mismatches");
  }
  MetaConstructorFinalize();
  session.End(trees[0].decl.get());
}
BENCHMARK(BM_RelationAndConnectionOnClassTrees)->Arg(9)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
