// The object-model tree manager over a model of 2,000 classes with 20 string attributes each, on
// the personal store of a designer's local start: every type of the model at the top (nil root,
// plain attributes), every class opened. Two figures, per item shown:
// - fill: ours, Refill and every class item expanded (each level filled as it opens); the peer
//   adds the same items to the tree directly (each type and attribute with its icon, caption and
//   bound address, read through the same model wrappers), then opens them;
// - refill after one attribute was deleted (untimed: the attribute added, shown, then deleted):
//   ours, Refill, which must keep every other item (checked: not one of them is made anew); the
//   peer empties the tree and adds everything again, as a caller without the manager would.
// Alternating rounds, real time; ratio = peer time / ours.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "controls/images/image_manager.h"
#include "controls/widgets/tree.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int kClasses = 2000;
constexpr int kAttrs = 20;

std::string ClassName(int i) { return "Класс " + std::to_string(i); }

// Counts the items put into it.
class TCountingTree : public TQXTree {
public:
  explicit TCountingTree(TComponent* owner) : TQXTree(owner) {}
  int Added = 0;
  void ItemAdded(TQXCustomTreeItem* item) override {
    ++Added;
    TQXTree::ItemAdded(item);
  }
};

struct TWorld {
  TWorld() {
    test::AddDataUnits(units);
    units.Initialize();
    StartUIForTests();
    ImageManInitialize();
    model = std::make_unique<test::TModelFixture>();
    model->Start();
    test::TModelTables tables;
    for (int i = 0; i < kClasses; ++i) {
      tables.Classes.emplace_back(ClassName(i));
      for (int a = 0; a < kAttrs; ++a) tables.Attrs.emplace_back(ClassName(i), "Поле " + std::to_string(a), "строка");
    }
    model->Declare(tables);
    form.reset(new TForm(nullptr));
    form->SetBounds(0, 0, 400, 300);
    tree = new TCountingTree(form.get());
    tree->SetBounds(0, 0, 380, 280);
    tree->SetParent(form.get());
    form->Show();
    Application->ProcessMessages();
    manager = std::make_unique<TOMTreeManager>(nullptr);
    manager->Flags = kTmPlain;
  }
  ~TWorld() {
    manager.reset();
    form.reset();
    model->Stop();
    model.reset();
    ImageManFinalize();
    units.Finalize();
  }

  void Clear() {
    tree->BeginUpdate();
    while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
    tree->EndUpdate();
  }
  int ItemCount() { return static_cast<int>(tree->AllItems().size()); }
  // Ours: the manager's fill, every top item opened.
  int FillByManager() {
    manager->SetTree(tree);
    tree->BeginUpdate();
    manager->Refill(nullptr);
    for (int32_t i = 0; i < tree->Items()->Count(); ++i) tree->Items()->GetItem(i)->SetExpanded(true);
    tree->EndUpdate();
    return ItemCount();
  }
  // The peer: the same items added directly.
  int FillDirectly() {
    manager->SetTree(nullptr);
    tree->OnExpanding = nullptr;
    tree->OnSelecting = nullptr;
    tree->BeginUpdate();
    for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
      if (type->IsDeleted()) continue;
      auto* type_item = new TQXTreeItem(tree, "", "");
      SetControlEntity(type_item, type, kEntityIcon | kEntityCaption | kEntityBind);
      for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
        if (attr->ID() <= 3 || attr->IsRelation() || attr->IsReadOnly()) continue;
        auto* item = new TQXTreeItem(type_item, attr->Decl->FullName(), "");
        SetControlEntity(item, attr, kEntityIcon | kEntityBind);
      }
      type_item->SetExpanded(true);
    }
    tree->EndUpdate();
    return ItemCount();
  }
  void AddExtra() {
    test::TModelTables extra;
    extra.Attrs = {{ClassName(kClasses / 2), "Лишний", "строка"}};
    model->Declare(extra);
  }
  void DeleteExtra() {
    const int32_t idt = model->Type(ClassName(kClasses / 2))->IDT;
    const int32_t ida = model->IDA(ClassName(kClasses / 2), "Лишний");
    OMGlobal()->BeginChange();
    OMGlobal()->DeleteEntity(TOMAttrAddr::CreateFor(idt, ida, 0).get());
    OMGlobal()->EndChange();
  }

  TUnitList units;
  std::unique_ptr<test::TModelFixture> model;
  std::unique_ptr<TForm> form;
  TCountingTree* tree = nullptr;
  std::unique_ptr<TOMTreeManager> manager;
};

void BM_FillExpanded(benchmark::State& state) {
  TWorld w;
  int ours_items = 0, peer_items = 0;
  bench::AlternateWithSetup(
      state, 5, [&] { w.Clear(); }, [&] { return ours_items = w.FillByManager(); }, [&] { w.Clear(); },
      [&] { return peer_items = w.FillDirectly(); });
  state.counters["ours_items"] = ours_items;
  state.counters["peer_items"] = peer_items;
}

void BM_RefillAfterDeletion(benchmark::State& state) {
  TWorld w;
  int ours_items = 0, peer_items = 0;
  bench::AlternateWithSetup(
      state, 5,
      [&] {
        w.AddExtra();
        w.Clear();
        w.FillByManager();
        w.DeleteExtra();
      },
      [&] {
        w.tree->BeginUpdate();
        w.manager->Refill(nullptr);
        w.tree->EndUpdate();
        return ours_items = w.ItemCount();
      },
      [&] {
        w.AddExtra();
        w.Clear();
        w.FillDirectly();
        w.DeleteExtra();
      },
      [&] {
        w.Clear();
        return peer_items = w.FillDirectly();
      });
  // Our last refill once more, counted: no item is put into the tree, one leaves it.
  w.AddExtra();
  w.Clear();
  w.FillByManager();
  const int shown = w.ItemCount();
  w.DeleteExtra();
  const int added_before = w.tree->Added;
  w.manager->Refill(nullptr);
  const int recreated = w.tree->Added - added_before;
  state.counters["ours_items"] = ours_items;
  state.counters["peer_items"] = peer_items;
  state.counters["recreated"] = recreated;
  state.counters["removed"] = shown - w.ItemCount();
  if (recreated != 0 || shown - w.ItemCount() != 1) {
    std::fprintf(stderr, "the refill put %d items in and took %d out\n", recreated, shown - w.ItemCount());
    std::abort();
  }
}

BENCHMARK(BM_FillExpanded)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillAfterDeletion)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
