// The structural edits at application size: class trees of depth 10 whose types each declare 20
// attributes of their own, one of 100 and one of 1,000 types. An attribute added at the root,
// renamed there and deleted there reaches every type of the tree; making it a leaf's own touches
// the leaf alone. Rounds alternate between the two trees (the two declarations take turns as the
// global one, inside one open session); each figure is the median time of one edit, and growth is
// the 1,000-type time over the 100-type time, to be read beside the growth of the types the edit
// touches (10 for the root's edits, 1 for the leaf's). The placement check that ends every session
// is given beside them as what a commit costs anyway.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/tests/alteration_support.h"
#include "model/atoms/value_physic.h"
#include "model/tests/standard_types.h"

namespace qx {
namespace {

constexpr int kDepth = 10;
constexpr int kOwnAttrs = 20;

struct TTree {
  std::unique_ptr<TDeclaration> decl;
  TType* root = nullptr;
  TType* leaf = nullptr;
  int32_t types = 0;
};

std::unique_ptr<TAttrProps> StringAttr(const std::string& name) {
  auto props = std::make_unique<TAttrProps>();
  props->Init(name, PhysicSingle, 0, kIDTString);
  return props;
}

// A tree below "Класс": the root, then nine levels of equal width, each type the child of one
// type of the level above; every type declares kOwnAttrs attributes after the inherited ones.
TTree BuildTree(TMetaStructAlteration& alt, int32_t types) {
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
  tree.root = add_type("Корень", class_root);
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

void BM_AttributeEditsOnClassTrees(benchmark::State& state) {
  testing::TMemoryMetaManager store;
  SetMetaManager(&store);
  auto alt = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(alt.get());
  alt->BeginAlteration();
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
  for (int op = 0; op < kOps; ++op) {
    const double small_us = bench::Median(times[0][op]);
    const double large_us = bench::Median(times[1][op]);
    state.counters[std::string(names[op]) + "_100_us"] = small_us;
    state.counters[std::string(names[op]) + "_1000_us"] = large_us;
    state.counters[std::string(names[op]) + "_growth"] = large_us / small_us;
  }
  state.counters["types_growth"] = static_cast<double>(large.types) / small.types;
  state.counters["load1"] = bench::LoadAverage();

  // The session ends as it would: committed and saved in the background.
  SetMDecl(small.decl.get());
  alt->EndAlteration(true);
  alt->WaitSaveIdle();
  SetMDecl(nullptr);
  SetMetaAlteration(nullptr);
  alt.reset();
  SetMetaManager(nullptr);
}
BENCHMARK(BM_AttributeEditsOnClassTrees)->Arg(41)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
