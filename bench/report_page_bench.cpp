// A report page of 2,000 items nested three deep (125 top-level items, each holding three, each
// of those holding four) painted at zoom 1 through the page (PaintItems: screen rectangles from the
// page rectangles, the clip test, background and geometric frame of every item), against filling
// and framing the same 2,000 screen rectangles straight on the canvas with the same pen. Both
// paint into one 1,600 x 1,200 bitmap.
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

constexpr int32_t kWidth = 1600;
constexpr int32_t kHeight = 1200;

void BM_ReportPagePaint(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  {
    TForm form(nullptr);
    form.SetBounds(0, 0, kWidth, kHeight);
    auto* page = new TQXReportPageCustom(&form);
    page->SetBounds(0, 0, kWidth, kHeight);
    page->SetParent(&form);
    page->SetScale(0.5, 0.5);
    page->SetOptions(page->Options() & ~(kPageCenterHorz | kPageCenterVert));
    std::vector<TQXReportItem*> all;
    auto place = [&](const TRect& r, TObject* parent) {
      auto* item = new TQXReportItem();
      item->SetBoundsRect(r);
      item->Properties()->SetParent(parent);
      all.push_back(item);
      return item;
    };
    for (int32_t i = 0; i < 125; ++i) {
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
    TBitmap target(kWidth, kHeight);
    TCanvas& canvas = *target.Canvas();
    const TRect clip{0, 0, kWidth, kHeight};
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

BENCHMARK(BM_ReportPagePaint)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
