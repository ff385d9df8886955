// Arranging a column of 1,000 panels with the panel layout, against the class library's own top
// alignment of the same panels. Each pass changes the owner's width, which arranges the column
// once (the owner's resize realigns it), so that every panel is sized anew.
#include <benchmark/benchmark.h>

#include <memory>

#include "controls/core/layout.h"
#include "controls/core/panel.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

constexpr int kPanels = 1000;

struct TColumn {
  std::unique_ptr<TForm> form;
  TQXCustomPanel* owner = nullptr;
  TQXLayout* layout = nullptr;

  explicit TColumn(bool with_layout) {
    StartUIForTests();
    form.reset(new TForm(nullptr));
    form->SetBounds(0, 0, 400, 300);
    owner = new TQXCustomPanel(form.get());
    owner->SetBounds(0, 0, 300, kPanels * 30);
    owner->SetParent(form.get());
    if (with_layout) layout = TQXLayout::CreateIn(owner, true, lkColumn);
    for (int i = 0; i < kPanels; ++i) {
      auto* p = new TQXCustomPanel(form.get());
      p->SetBounds(0, 0, 100, 20);
      p->SetParent(owner);
      if (with_layout) {
        p->SetVertSizeMode(2);
        p->SetLayout(layout);
      } else {
        p->SetAlign(alTop);
      }
    }
    form->Show();
    if (with_layout) layout->EndUpdate();
    Application->ProcessMessages();
  }
};

void BM_LayoutColumn(benchmark::State& state) {
  TColumn column(true);
  int width = 300;
  for (auto _ : state) {
    width = width == 300 ? 301 : 300;
    column.owner->SetBounds(0, 0, width, kPanels * 30);
    benchmark::DoNotOptimize(column.owner);
  }
  state.SetItemsProcessed(state.iterations() * kPanels);
}

void BM_AlignTopColumn(benchmark::State& state) {
  TColumn column(false);
  int width = 300;
  for (auto _ : state) {
    width = width == 300 ? 301 : 300;
    column.owner->SetBounds(0, 0, width, kPanels * 30);
    benchmark::DoNotOptimize(column.owner);
  }
  state.SetItemsProcessed(state.iterations() * kPanels);
}

// Alternating rounds: each is registered twice, interleaved.
BENCHMARK(BM_LayoutColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignTopColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignTopColumn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
