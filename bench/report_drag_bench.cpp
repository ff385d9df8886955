// One step of a move gesture over 500 selected report items (the frames erased and drawn again by
// XOR on the page's back bitmap, the union of their old and new areas copied to the screen),
// against one full repaint of the same page (surround, page, grid, print-space frame, the 500 items
// with their marks), both through the window's real paint. The gesture's constraint: a step costs
// a small fraction of a repaint, so the ratio repaint / step is well above 1.
//
// Arg spread 1: the 500 items spread over the whole visible page (25 x 20 items of 45 x 40
// pixels), so the union of the frames' areas is nearly the whole client window; spread 0: the same
// 500 items packed into one block of about a sixth of it (15 x 13 pixels each), as a group of
// fields is dragged.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/alternate.h"
#include "controls/images/image_manager.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"

namespace qx {
namespace {

constexpr int32_t kWidth = 1600;
constexpr int32_t kHeight = 1200;
constexpr int kStepsPerRound = 20;

void BM_ReportDragStepAgainstRepaint(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  {
    TForm form(nullptr);
    form.SetBounds(0, 0, kWidth, kHeight);
    auto* page = new TQXReportPageCustom(&form);
    page->SetBounds(0, 0, kWidth, kHeight);
    page->SetParent(&form);
    page->SetScale(1, 1);
    page->SetOptions(page->Options() & ~(kPageCenterHorz | kPageCenterVert));
    const bool spread = state.range(0) == 1;
    const int32_t step_x = spread ? 55 : 20, step_y = spread ? 50 : 18;
    const int32_t width = spread ? 45 : 15, height = spread ? 40 : 13;
    std::vector<TQXReportItem*> items;
    for (int32_t row = 0; row < 20; ++row)
      for (int32_t column = 0; column < 25; ++column) {
        auto* item = new TQXReportItem();
        const int32_t x = 100 + column * step_x, y = 100 + row * step_y;
        item->SetBoundsRect({x, y, x + width, y + height});
        item->SetFrameWidth(1);
        item->Properties()->SetParent(page);
        items.push_back(item);
      }
    form.Show();
    Application->ProcessMessages();
    for (TQXReportItem* item : items) item->SetSelected(true);
    Application->ProcessMessages();
    const TRect s = page->GetItemScreenRect(items[260]);
    const TPoint from{(s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2};
    int32_t offset = 0;
    bench::AlternateWithSetup(
        state, 9,
        [&] {
          if (page->Mover() == nullptr && !page->StartMove(from)) state.SkipWithError("no gesture");
          Application->ProcessMessages();
        },
        [&] {
          for (int i = 0; i < kStepsPerRound; ++i) {
            offset = (offset + 7) % 60;
            page->DragMove({from.X + offset, from.Y + offset / 2});
            Application->ProcessMessages();
          }
          return static_cast<int64_t>(kStepsPerRound);
        },
        [&] {
          if (page->Mover() != nullptr) page->EndMove(from, true);
          Application->ProcessMessages();
        },
        [&] {
          for (int i = 0; i < kStepsPerRound; ++i) {
            page->ClientPanel()->Invalidate();
            Application->ProcessMessages();
          }
          return static_cast<int64_t>(kStepsPerRound);
        });
    if (page->Mover() != nullptr) page->EndMove(from, true);
    state.counters["items"] = static_cast<double>(items.size());
  }
  Application->ProcessMessages();
  ImageManFinalize();
}

BENCHMARK(BM_ReportDragStepAgainstRepaint)->ArgName("spread")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
