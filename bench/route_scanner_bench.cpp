// The route scanner over a model of 300 classes with five single references each (to the next five
// classes, round the model; each reference's back end a list) and three string attributes, on
// the personal store of a designer's local start. From one class, the atom equality the only
// candidate, any target type and shape, depths 3 and 4:
// - ours: TRouteScaner::ScanTree, the route tree built;
// - the peer: a plain depth-first walk over the same classes and attributes to the same depth,
//   counting the attributes where a route could end and descending through the same references,
//   with no tree, conditions or functionals.
// Both sides' counts of route ends are compared (the bench aborts when they differ). Alternating
// rounds, real time; ratio = peer time / ours.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "platform/ui/test_support.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int kClasses = 300;
constexpr int kRefs = 5;

std::string ClassName(int i) { return "Класс " + std::to_string(i); }

struct TWorld {
  TWorld() {
    test::AddDataUnits(units);
    units.Initialize();
    StartUIForTests();
    model = std::make_unique<test::TModelFixture>();
    model->Start();
    test::TModelTables tables;
    for (int i = 0; i < kClasses; ++i) {
      tables.Classes.emplace_back(ClassName(i));
      for (int a = 0; a < 3; ++a) tables.Attrs.emplace_back(ClassName(i), "Поле " + std::to_string(a), "строка");
    }
    for (int i = 0; i < kClasses; ++i)
      for (int k = 1; k <= kRefs; ++k)
        tables.Relations.emplace_back(ClassName(i), "Ссылка " + std::to_string(k), ClassName((i + k) % kClasses),
                                      "Из " + std::to_string(i) + " " + std::to_string(k));
    model->Declare(tables);
    start = model->Type(ClassName(0));
  }
  ~TWorld() {
    model->Stop();
    model.reset();
    units.Finalize();
  }

  // Ours: the scanner's tree; its route ends counted.
  int Scan(int32_t depth) {
    TRouteScaner scanner;
    scanner.StartType = start->IDT;
    scanner.TargetType = 1;
    scanner.AcceptedShapes = 252;
    scanner.MaxDepth = depth;
    scanner.OutFuncs().Mode = ofmList;
    scanner.OutFuncs().Add(FuncManager().EqualityFuncIndex(false, false));
    std::unique_ptr<TMetaRouteTree> tree = scanner.ScanTree();
    return CountEnds(*tree);
  }
  static int CountEnds(const TMetaRouteTree& node) {
    int ends = 0;
    for (int32_t i = 1; i <= node.ChildCount(); ++i) {
      const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(node.Child(i)->Unit());
      ends += end != nullptr ? (end->IDA != 0 ? 1 : 0) : CountEnds(*node.Child(i));
    }
    return ends;
  }
  // The peer: the same attributes walked, an end at each single-valued one, a descent through each
  // single reference to a class (not the "Объект" attribute), every descendant class too.
  static int Walk(TType* type, int32_t depth, int32_t max_depth) {
    int ends = 0;
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      TType* value_type = attr->ValueType();
      if (value_type == nullptr) continue;
      if (!attr->IsMulti()) ++ends;
      if (depth == max_depth || !value_type->IsClass() || attr->IsObjectAttr() || attr->IsMulti() ||
          TMetaConstructor::IsSortingAttr(attr))
        continue;
      ends += WalkInto(value_type, depth, max_depth);
    }
    return ends;
  }
  static int WalkInto(TType* type, int32_t depth, int32_t max_depth) {
    int ends = Walk(type, depth + 1, max_depth);
    for (TType* child = nullptr; NextChildType(type, child);) ends += WalkInto(child, depth, max_depth);
    return ends;
  }

  TUnitList units;
  std::unique_ptr<test::TModelFixture> model;
  TType* start = nullptr;
};

void BM_Scan(benchmark::State& state) {
  static TWorld* world = new TWorld;  // one model for both depths; freed with the process
  const auto depth = static_cast<int32_t>(state.range(0));
  int ours = 0, peer = 0;
  bench::Alternate(state, 5, [&] { return ours = world->Scan(depth); },
                   [&] { return peer = TWorld::Walk(world->start, 1, depth); });
  state.counters["ours_ends"] = ours;
  state.counters["peer_ends"] = peer;
  if (ours != peer) {
    std::fprintf(stderr, "the scan found %d route ends, the walk %d\n", ours, peer);
    std::abort();
  }
}

BENCHMARK(BM_Scan)->Arg(3)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
