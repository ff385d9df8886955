// The Gantt control over 10,000 rows (QX_GANTT_ROWS) of three bands each, against the plain tree control showing
// the same 10,000 rows (same captions, same window size) in the same program:
//   - a full paint: the whole window invalidated and painted (ours: the tree, the spacer and the
//     chart with its header, stripes, bars and labels; the peer: the tree alone);
//   - a page scroll: the vertical bar moved down a page at a time, each step painted (ours: the
//     tree and the chart in step; the peer: the tree);
//   - the bands' date range over all 30,000 bands (GetBandsDateRange, expanded or not) against a
//     plain loop over the same dates kept in a vector: the least that work can cost.
// Alternating rounds, real time per operation (a paint, a page, a band); every result is checked
// outside the timing (the range equal to the loop's; the bars' first row after the scroll the
// tree's). Under callgrind each side is its own dump (bench/alternate.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "controls/controls_units.h"
#include "controls/images/image_manager.h"
#include "platform/datetime.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "views/gantt/gantt_ctrl.h"

namespace qx {
namespace {

// QX_GANTT_ROWS gives another count (to see how the figures grow with the rows).
const int32_t kRows = std::getenv("QX_GANTT_ROWS") != nullptr ? std::atoi(std::getenv("QX_GANTT_ROWS")) : 10000;
constexpr int32_t kBandsPerRow = 3;
constexpr int32_t kPages = 5;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "gantt_bench: %s\n", what);
  std::abort();
}

struct TGanttWindows {
  std::unique_ptr<TForm> gantt_form;
  std::unique_ptr<TForm> plain_form;
  TQXGanttTreeCtrl* ctrl = nullptr;
  TQXTree* plain = nullptr;
  std::vector<std::pair<TDateTime, TDateTime>> dates;

  TGanttWindows() {
    StartUIForTests();
    ImageManInitialize();
    ActionsInitialize();
    ControlsInitialize();
    gantt_form.reset(new TForm(nullptr));
    plain_form.reset(new TForm(nullptr));
    for (TForm* form : {gantt_form.get(), plain_form.get()}) form->SetBounds(0, 0, 1000, 700);
    ctrl = new TQXGanttTreeCtrl(gantt_form.get());
    ctrl->SetBounds(0, 0, 1000, 700);
    ctrl->SetParent(gantt_form.get());
    ctrl->Panel()->SetScalePreset(tsDays7);
    plain = new TQXTree(plain_form.get());
    plain->SetBounds(0, 0, 1000, 700);
    plain->SetStriped(true);
    plain->SetParent(plain_form.get());
    const TDateTime base = EncodeDate(2008, 1, 1);
    const TColor colors[kBandsPerRow] = {0x3080F0, 0x40C040, 0xC06040};
    ctrl->Tree()->BeginUpdate();
    plain->BeginUpdate();
    for (int32_t r = 0; r < kRows; ++r) {
      const std::string caption = "Задача " + std::to_string(r + 1);
      auto* row = new TQXGanttTreeItem(ctrl->Tree(), caption, "");
      new TQXTreeItem(plain, caption, "");
      for (int32_t b = 0; b < kBandsPerRow; ++b) {
        const TDateTime start = base + (r % 300) + b * 5;
        const TDateTime end = start + 3 + (r + b) % 20;
        auto* band = new TQXGanttBand;
        band->SetStartDate(start);
        band->SetEndDate(end);
        band->SetColor(colors[b]);
        band->Label()->SetText("этап " + std::to_string(b + 1));
        band->SetLabelPos(static_cast<uint8_t>(b));
        row->PutElem(b, band);
        dates.emplace_back(start, end);
      }
    }
    ctrl->Tree()->EndUpdate();
    plain->EndUpdate();
    TDateTime earliest = 0, latest = 0;
    ctrl->Panel()->GetBandsDateRange(earliest, latest);
    ctrl->Panel()->SetStartDate(earliest);
    ctrl->Panel()->SetEndDate(latest);
    ctrl->Panel()->SetCurrentDate(base + 40);
    for (TForm* form : {gantt_form.get(), plain_form.get()}) form->Show();
    ctrl->TQXCustomPanel::SetVisible(true);
    for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  }
  ~TGanttWindows() {
    gantt_form.reset();
    plain_form.reset();
    ControlsFinalize();
    ActionsFinalize();
    ImageManFinalize();
  }

  [[gnu::noinline]] int64_t PaintOurs() {
    ctrl->Repaint();
    Application->ProcessMessages();
    return 1;
  }
  [[gnu::noinline]] int64_t PaintPlain() {
    plain->Repaint();
    Application->ProcessMessages();
    return 1;
  }
  static void ToTop(TQXCustomScrollBar* bar) {
    bar->SetPosition(0);
    Application->ProcessMessages();
  }
  static int64_t PageDown(TQXCustomScrollBar* bar) {
    for (int32_t i = 0; i < kPages; ++i) {
      bar->SetPosition(bar->Position() + bar->PageSize());
      Application->ProcessMessages();
    }
    return kPages;
  }
  [[gnu::noinline]] int64_t ScrollOurs() { return PageDown(ctrl->Tree()->VertScroll()); }
  [[gnu::noinline]] int64_t ScrollPlain() { return PageDown(plain->VertScroll()); }
  // After a round: both moved by the same pages, the chart with its tree.
  void CheckScrolled(bool ours) const {
    const int32_t expected = kPages * (ours ? ctrl->Tree() : plain)->VertScroll()->PageSize();
    const int32_t at = (ours ? ctrl->Tree() : plain)->VertScroll()->Position();
    if (at != expected) Fail("the tree did not scroll by its pages");
    if (ours && ctrl->Panel()->VertScroll()->Position() != at) Fail("the chart did not follow the tree");
  }

  TDateTime range_start = 0, range_end = 0, loop_start = 0, loop_end = 0;
  [[gnu::noinline]] int64_t RangeOurs() {
    ctrl->Panel()->GetBandsDateRange(range_start, range_end);
    return static_cast<int64_t>(dates.size());
  }
  [[gnu::noinline]] int64_t RangeLoop() {
    TDateTime s = 1e10, e = -1e10;
    for (const auto& [start, end] : dates) {
      if (start < s) s = start;
      if (end > e) e = end;
    }
    loop_start = s;
    loop_end = e;
    bench::Keep(s);
    return static_cast<int64_t>(dates.size());
  }
  void CheckRange() const {
    if (range_start != loop_start || range_end != loop_end) Fail("the date ranges differ");
  }
};

TGanttWindows& Windows() {
  static TGanttWindows windows;
  return windows;
}

void BM_FullPaint(benchmark::State& state) {
  TGanttWindows& w = Windows();
  bench::Alternate(state, 10, [&] { return w.PaintOurs(); }, [&] { return w.PaintPlain(); });
}

void BM_PageScroll(benchmark::State& state) {
  TGanttWindows& w = Windows();
  bool ours_scrolled = false, plain_scrolled = false;
  bench::AlternateWithSetup(
      state, 6,
      [&] {
        if (ours_scrolled) w.CheckScrolled(true);
        TGanttWindows::ToTop(w.ctrl->Tree()->VertScroll());
        ours_scrolled = true;
      },
      [&] { return w.ScrollOurs(); },
      [&] {
        if (plain_scrolled) w.CheckScrolled(false);
        TGanttWindows::ToTop(w.plain->VertScroll());
        plain_scrolled = true;
      },
      [&] { return w.ScrollPlain(); });
  w.CheckScrolled(true);
  w.CheckScrolled(false);
}

void BM_BandsDateRange(benchmark::State& state) {
  TGanttWindows& w = Windows();
  bench::Alternate(state, 10, [&] { return w.RangeOurs(); }, [&] { return w.RangeLoop(); });
  w.CheckRange();
}

BENCHMARK(BM_FullPaint)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageScroll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandsDateRange)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
