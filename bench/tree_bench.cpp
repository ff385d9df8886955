// A tree of 1,000 top-level items with 100 children each (and a tenth of that for comparison):
// full expansion, paging through with painting, 1,000 Down keys, a search matching only the last
// item, and selecting everything. Every figure should grow no faster than the item count. The
// walks over every item also run on three times as many: each item is visited a fixed number of
// times, but 10,000 items (about 10 MB) stay in the processor's caches and 100,000 or 300,000 do
// not, so the time per item is higher for the large trees.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "controls/images/image_manager.h"
#include "controls/widgets/tree.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

struct TBigTree {
  std::unique_ptr<TForm> form;
  TQXTree* tree = nullptr;

  explicit TBigTree(int top) {
    StartUIForTests();
    ImageManInitialize();
    form.reset(new TForm(nullptr));
    form->SetBounds(0, 0, 400, 300);
    tree = new TQXTree(form.get());
    tree->SetBounds(0, 0, 380, 280);
    tree->SetParent(form.get());
    form->Show();
    Application->ProcessMessages();
    tree->LockPaint(true);
    for (int i = 0; i < top; ++i) {
      auto* parent = new TQXTreeItem(tree, "папка " + std::to_string(i), "");
      for (int j = 0; j < 100; ++j) new TQXTreeItem(parent, "элемент " + std::to_string(j), "");
    }
    new TQXTreeItem(tree->Items()->GetItem(top - 1), "последний", "");
    tree->LockPaint(false);
  }
  ~TBigTree() {
    form.reset();
    ImageManFinalize();
  }
  void ExpandAll(bool value) {
    tree->LockPaint(true);
    for (int i = 0; i < tree->Items()->Count(); ++i) tree->Items()->GetItem(i)->SetExpanded(value);
    tree->LockPaint(false);
    tree->UpdateScrollBars();
  }
};

void BM_TreeExpandAll(benchmark::State& state) {
  TBigTree big(static_cast<int>(state.range(0)));
  // Every item measured once first: the figure is the expansion, not the first text measuring.
  big.ExpandAll(true);
  big.ExpandAll(false);
  for (auto _ : state) {
    big.tree->FullExpand();
    state.PauseTiming();
    big.ExpandAll(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 101);
}

void BM_TreePageThroughWithPainting(benchmark::State& state) {
  TBigTree big(static_cast<int>(state.range(0)));
  big.ExpandAll(true);
  TBitmap canvas(big.tree->ClientPanel()->Width(), big.tree->ClientPanel()->Height());
  for (auto _ : state) {
    big.tree->SetSelected(big.tree->Items()->GetItem(0));
    // 200 pages from the top: the window scrolls its pixels and paints what came into view (the
    // posted repaint), and the whole content is painted once more onto a bitmap.
    for (int page = 0; page < 200; ++page) {
      uint16_t key = VK_NEXT;
      big.tree->HandleKey(key, {});
      Application->ProcessMessages();
      big.tree->PaintContent(*canvas.Canvas());
    }
  }
  state.SetItemsProcessed(state.iterations() * 200);
}

void BM_TreeThousandDownKeys(benchmark::State& state) {
  TBigTree big(static_cast<int>(state.range(0)));
  big.ExpandAll(true);
  for (auto _ : state) {
    big.tree->SetSelected(big.tree->ExpandedItems()[big.tree->ExpandedItems().size() / 2]);
    for (int i = 0; i < 1000; ++i) {
      uint16_t key = VK_DOWN;
      big.tree->HandleKey(key, {});
    }
    // The repaints the keys posted.
    Application->ProcessMessages();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_TreeSearchMatchingTheLastItem(benchmark::State& state) {
  TBigTree big(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    big.tree->SetSelected(nullptr);
    big.tree->SearchText = "ПОСЛЕД";
    big.tree->FindNext();
    benchmark::DoNotOptimize(big.tree->FirstSelected());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 101);
}

void BM_TreeSelectAll(benchmark::State& state) {
  TBigTree big(static_cast<int>(state.range(0)));
  big.ExpandAll(true);
  for (auto _ : state) {
    uint16_t key = 'A';
    big.tree->HandleKey(key, {ssCtrl});
    big.tree->SetSelected(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 101);
}

BENCHMARK(BM_TreeExpandAll)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreePageThroughWithPainting)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeThousandDownKeys)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeSearchMatchingTheLastItem)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeSelectAll)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qx
