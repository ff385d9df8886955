// A report page of items nested three deep (top-level items in rows of 20, each holding three, each
// of those holding four: 16 items a top-level one) painted at zoom 1 through the page (PaintItems:
// screen rectangles from the page rectangles, the clip test, background and geometric frame of
// every item), against filling and framing the same screen rectangles straight on the canvas with
// the same pen. Arg items: 512, 2,000 and 8,000; the page and the bitmap grow with the rows, so
// every item is painted whole at every count and the time per item should stay flat.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/alternate.h"
#include "controls/images/image_manager.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"

namespace qx {
namespace {

void BM_ReportPagePaint(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  {
    const int32_t tops = static_cast<int32_t>(state.range(0)) / 16;
    const int32_t rows = (tops + 19) / 20;
    const int32_t page_height = rows * 220 + 100;
    // Scale 0.5 and margin 50: the page's pixels plus the margin on both sides.
    const int32_t width = 3100 / 2 + 100, height = page_height / 2 + 100;
    TForm form(nullptr);
    form.SetBounds(0, 0, width, height);
    auto* page = new TQXReportPageCustom(&form);
    page->SetBounds(0, 0, width, height);
    page->SetParent(&form);
    page->SetScale(0.5, 0.5);
    page->SetPageSize(3100, page_height);
    page->SetOptions(page->Options() & ~(kPageCenterHorz | kPageCenterVert));
    std::vector<TQXReportItem*> all;
    auto place = [&](const TRect& r, TObject* parent) {
      auto* item = new TQXReportItem();
      item->SetBoundsRect(r);
      item->Properties()->SetParent(parent);
      all.push_back(item);
      return item;
    };
    for (int32_t i = 0; i < tops; ++i) {
      const int32_t x = (i % 20) * 150, y = (i / 20) * 220;
      TQXReportItem* top = place({x, y, x + 140, y + 210}, page);
      for (int32_t j = 0; j < 3; ++j) {
        TQXReportItem* middle = place({5, 5 + j * 68, 135, 68 + j * 68}, top);
        for (int32_t k = 0; k < 4; ++k) place({5 + k * 30, 5, 30 + k * 30, 55}, middle)->SetFrameWidth(1);
      }
    }
    form.Show();
    Application->ProcessMessages();
    std::vector<TRect> rects;
    for (TQXReportItem* item : all) rects.push_back(page->GetItemScreenRect(item));
    std::vector<int32_t> pens;
    for (TQXReportItem* item : all) pens.push_back(item->FramePenWidth());
    TBitmap target(width, height);
    TCanvas& canvas = *target.Canvas();
    const TRect clip{0, 0, width, height};
    bench::Alternate(
        state, 9,
        [&] {
          page->PaintItems(canvas, clip, false);
          return static_cast<int64_t>(all.size());
        },
        [&] {
          TPen* pen = canvas.Pen();
          for (size_t i = 0; i < rects.size(); ++i) {
            canvas.Brush()->SetStyle(bsSolid);
            canvas.Brush()->SetColor(clWhite);
            canvas.FillRect(rects[i]);
            pen->SetColor(clBlack);
            pen->SetWidth(pens[i]);
            pen->SetGeometric(true);
            canvas.Brush()->SetStyle(bsClear);
            canvas.Rectangle(rects[i]);
            pen->SetGeometric(false);
          }
          return static_cast<int64_t>(rects.size());
        });
    state.counters["items"] = static_cast<double>(all.size());
  }
  Application->ProcessMessages();
  ImageManFinalize();
}

BENCHMARK(BM_ReportPagePaint)->ArgName("items")->Arg(512)->Arg(2000)->Arg(8000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
