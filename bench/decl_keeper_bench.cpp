// Saving and loading a metadata image of 1,000 class types with 50 attributes each (one socket per
// attribute), through the declaration keeper and the packed container keeper.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/decl_keeper.h"
#include "model/declared/declaration.h"
#include "model/meta/index_keeper.h"

namespace qx {
namespace {

// Measures the two directions apart: saving walks one model built beforehand, loading fills a new
// declaration from an image made beforehand. The keeper's Save and Load are given no declaration,
// so the model meant must be the global one, set through SetMDecl, before either call. That global
// is a plain pointer to a model owned here, hence it is cleared before its model is freed.
constexpr int kTypes = 1000;
constexpr int kAttrs = 50;

// The model as the global declaration: a root class and kTypes classes below it.
std::unique_ptr<TDeclaration> BuildModel() {
  auto d = std::make_unique<TDeclaration>();
  SetMDecl(d.get());
  d->MetaUID = "{00000000-0000-0000-0000-000000000001}";
  auto* root = new TType;
  root->Name = "Класс";
  root->Kind = tkcClass;
  d->Types->Add(root);
  auto* text = new TType;
  text->Name = "строка";
  text->Kind = tkcUnbounded;
  d->Types->Add(text);
  for (int i = 0; i < kTypes; ++i) {
    auto* t = new TType;
    t->Name = "Тип " + std::to_string(i);
    t->Kind = tkcClass;
    t->Ancestors.Add(root);
    t->GUID = "{type-" + std::to_string(i) + "}";
    d->Types->Add(t);
    for (int j = 0; j < kAttrs; ++j) {
      auto* a = new TAttr;
      a->Name = "Атрибут " + std::to_string(j);
      // Even attributes are text and odd ones refer to their own class, 25 of each per type.
      a->AType = j % 2 == 0 ? text : t;
      // Both indexes keep the GUID unique, as in "{attr-7-3}", while attribute names repeat in
      // every type.
      a->GUID = "{attr-" + std::to_string(i) + "-" + std::to_string(j) + "}";
      t->Attrs->AddSlot(amrsBase, a);
      auto* s = new TSocket;
      s->Kind = skParam;
      a->Sockets->AddSlot(srsBase, s);
    }
  }
  return d;
}

void BM_SaveDeclaration(benchmark::State& state) {
  auto model = BuildModel();
  int64_t image_bytes = 0;
  for (auto _ : state) {
    auto keeper = NewContainerKeeper();
    DeclarationKeeper().Save(*keeper);
    // The copy and its release are timed along with the save.
    PObj image = ObjCopy(keeper->Maker().Obj());
    image_bytes = CellSize(image);
    ObjFree(image);
  }
  state.counters["image_bytes"] = static_cast<double>(image_bytes);
  SetMDecl(nullptr);
}
BENCHMARK(BM_SaveDeclaration)->Unit(benchmark::kMillisecond);

void BM_LoadDeclaration(benchmark::State& state) {
  PObj image = nullptr;
  {
    auto model = BuildModel();
    auto keeper = NewContainerKeeper();
    DeclarationKeeper().Save(*keeper);
    // Copied because the keeper ends with this block, while the image serves every iteration.
    image = ObjCopy(keeper->Maker().Obj());
    SetMDecl(nullptr);
  }
  for (auto _ : state) {
    // Each load reads its own copy, so the image stays for the next one; the copying is timed.
    auto keeper = ContainerKeeperOn(std::make_unique<TObjMaker>(ObjCopy(image), true));
    auto d = std::make_unique<TDeclaration>();
    SetMDecl(d.get());
    DeclarationKeeper().Load(*keeper);
    benchmark::DoNotOptimize(d->Types->Count());
    // Freeing the loaded model is left out of the time, but the keeper is freed after timing
    // resumes.
    state.PauseTiming();
    SetMDecl(nullptr);
    d.reset();
    state.ResumeTiming();
  }
  ObjFree(image);
}
BENCHMARK(BM_LoadDeclaration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
