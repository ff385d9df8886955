/*
 * Computes bar and label rectangles, date ranges and wheel steps with plain arithmetic. The free
 * functions keep no state. TGanttDateRange gathers bands through Add before Result is read, and
 * TWheelSteps carries the unused part of a delta to the next call.
 */
#include "views/gantt/gantt_geometry.h"

#include <algorithm>

namespace qx {

namespace {

// 1.1.0001 and 31.12.9999 23:59:59.999 as dates of the platform.
constexpr TDateTime FirstDate = -693593.0;
constexpr TDateTime LastDate = 2958465.99999;

}  // namespace

int32_t ClampToRect(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, -MaxRectPixels, MaxRectPixels)); }

TRect GanttBarRect(const TRect& row, int elem_count, int lane, int top_percent, int bottom_percent, int64_t left,
                   int64_t right) {
  int64_t h = std::max<int64_t>(int64_t{row.Bottom} - row.Top, 0);
  int64_t top, bottom;
  if (top_percent == 0 && bottom_percent == 0) {
    int64_t c = std::max(elem_count, 1);
    int64_t f = static_cast<int64_t>(static_cast<double>(h) / static_cast<double>(c) * 0.75);
    // A 40-pixel row with two elements gives f = 15 and free = 40 - 2 - 30 = 8, so lane 0 spans 4
    // to 19 and lane 1 spans 21 to 36.
    int64_t free = h - std::max<int64_t>(2 * c - 2, 0) - c * f;
    top = row.Top + free / 2 + (f + 2) * lane;
    bottom = top + f;
  } else {
    top = row.Top + h * top_percent / 100;
    bottom = row.Top + h * bottom_percent / 100;
  }
  if (bottom - top < 1) bottom = top + 1;
  return {ClampToRect(left), ClampToRect(top), ClampToRect(right), ClampToRect(bottom)};
}

TRect GanttLabelRect(const TRect& bar, const TSize& extent, int label_pos) {
  // A label taller than its bar sticks out evenly: 16 on 10 starts 3 pixels above.
  int32_t y = bar.Top + (std::max(bar.Bottom - bar.Top, 0) - extent.cy) / 2;
  switch (label_pos) {
    case 0: return {bar.Left - extent.cx, y, bar.Left, y + extent.cy};
    case 1: return {bar.Right, y, bar.Right + extent.cx, y + extent.cy};
    default: return bar;
  }
}

bool RectsMeet(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TRect UnionRects(const TRect& a, const TRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

void TGanttDateRange::Add(TDateTime start_date, TDateTime end_date) {
  // A zero date counts as not set.
  if (start_date != 0) {
    earliest_ = std::min(earliest_, start_date);
    latest_start_ = std::max(latest_start_, start_date);
  }
  if (end_date != 0) latest_ = std::max(latest_, end_date);
}

void TGanttDateRange::Result(TDateTime now, TDateTime& earliest, TDateTime& latest) const {
  // Still the initial value, so no start was added; any ends are ignored.
  if (earliest_ == 1e10) {
    earliest = latest = now;
    return;
  }
  earliest = std::clamp(earliest_, FirstDate, LastDate);
  latest = std::clamp(latest_ == -1e10 ? latest_start_ : latest_, FirstDate, LastDate);
  latest = std::max(latest, earliest);
}

TDateTime GanttDragDate(const TScaleInfo& lower, int64_t x, TDateTime start_date, TDateTime end_date) {
  TDateTime d = lower.PixelToDate(x);
  // The start is applied last, so it wins if the range is reversed.
  return std::max(std::min(d, end_date), start_date);
}

int TWheelSteps::Lines(int delta, int lines_per_notch) {
  if ((remainder_ > 0 && delta < 0) || (remainder_ < 0 && delta > 0)) remainder_ = 0;
  int64_t total = int64_t{remainder_} + delta;
  // With 3 lines per notch, three deltas of 50 return 0, 0 and -3, leaving 30.
  int64_t notches = total / 120;
  remainder_ = static_cast<int>(total - notches * 120);
  return static_cast<int>(std::clamp<int64_t>(-notches * lines_per_notch, -1000000, 1000000));
}

}  // namespace qx
