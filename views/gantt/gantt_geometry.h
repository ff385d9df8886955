// The Gantt chart's geometry that needs no window: where a band's bar and label lie in a row,
// the date range of a chart's bands, the date the current-date bar is dragged to, and the wheel's
// steps. The control (gantt_ctrl.h) paints and hit-tests with these, so what it draws is what
// these compute.
//
// Rectangles are those of the platform (right and bottom exclusive) in the chart client's
// coordinates; horizontal positions come in as 64-bit pixels and are clamped into the 32-bit
// rectangle (+/- MaxRectPixels), far outside any window.
#pragma once

#include <cstdint>

#include "platform/datetime.h"
#include "platform/ui_hooks.h"
#include "views/gantt/gantt_scales.h"

namespace qx {

constexpr int32_t MaxRectPixels = int32_t{1} << 28;

int32_t ClampToRect(int64_t x);

// The bar of element `lane` of `elem_count` elements in a row. Both percents 0: automatic lanes
// (f = trunc(H / c × 0.75) high, 2-pixel gaps, the block centred in the row); otherwise the fixed
// share of the row. Never less than 1 pixel high; left and right as given (a band whose dates are
// equal is 0 wide).
TRect GanttBarRect(const TRect& row, int elem_count, int lane, int top_percent, int bottom_percent, int64_t left,
                   int64_t right);

// The label's rectangle of a bar: extent is the label text's extent with the container's margins.
// Position 0 left of the bar, 1 right of it (vertically centred on the bar), 2 (or any other)
// the bar itself.
TRect GanttLabelRect(const TRect& bar, const TSize& extent, int label_pos);

bool RectsMeet(const TRect& a, const TRect& b);
TRect UnionRects(const TRect& a, const TRect& b);

// The earliest non-zero start and the latest non-zero end of a set of bands. With no start at all
// both are `now`; with starts but no end the end is the latest start; the range is kept within
// the platform's dates (1.1.0001 to 31.12.9999) and never ends before it begins.
class TGanttDateRange {
 public:
  void Add(TDateTime start_date, TDateTime end_date);
  void Result(TDateTime now, TDateTime& earliest, TDateTime& latest) const;

 private:
  TDateTime earliest_ = 1e10;
  TDateTime latest_ = -1e10;
  TDateTime latest_start_ = -1e10;
};

// The date under the dragged bar at chart pixel x (from the chart's start), within the chart.
TDateTime GanttDragDate(const TScaleInfo& lower, int64_t x, TDateTime start_date, TDateTime end_date);

// Wheel deltas into whole lines (one notch is 120): a touchpad's small deltas add up instead of
// being lost; a turn of direction drops the remainder of the other direction.
class TWheelSteps {
 public:
  // The lines to scroll, positive downwards/right (the wheel's delta is positive upwards).
  int Lines(int delta, int lines_per_notch);

 private:
  int remainder_ = 0;
};

}  // namespace qx
