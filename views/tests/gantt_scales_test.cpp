// The Gantt chart's arithmetic: the ten presets and their scales, cell starts, spans and ranges,
// labels, dates and pixels in 64 bits, band geometry, the bands' date range, dragging and the wheel.
// Scales here have no canvas, so every label sample measures 0 and a cell is LabelMargin (8)
// pixels wide: the pixels below follow from the dates alone.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "views/gantt/gantt_geometry.h"
#include "views/gantt/gantt_scales.h"

namespace qx {
namespace {

struct TScalePair {
  std::unique_ptr<TScaleInfo> upper, lower;
};

TScalePair Prepared(int preset, TDateTime start, TDateTime end) {
  TScalePair pair;
  EXPECT_TRUE(MakePresetScales(preset, pair.upper, pair.lower));
  // The null canvas is what makes label samples measure 0. The preset must be one MakePresetScales
  // knows, because both pointers are dereferenced here.
  PrepareScalePair(*pair.upper, *pair.lower, nullptr, start, end);
  return pair;
}

// kind letter, label kind, step of a scale: "m" minutes, "h" hours, "d" days, "M" months.
std::string Describe(const TScaleInfo& scale) {
  // Minute scales are made without a label kind or step, so the letter alone describes them. The
  // others print both: TScaleInfoDays(2, 7) reads "d2/7".
  if (dynamic_cast<const TScaleInfoMinutes*>(&scale)) return "m";
  if (auto* h = dynamic_cast<const TScaleInfoHours*>(&scale))
    return "h" + std::to_string(h->LabelKind) + "/" + std::to_string(h->Step);
  if (auto* d = dynamic_cast<const TScaleInfoDays*>(&scale))
    return "d" + std::to_string(d->LabelKind) + "/" + std::to_string(d->Step);
  if (auto* m = dynamic_cast<const TScaleInfoMonths*>(&scale))
    return "M" + std::to_string(m->LabelKind) + "/" + std::to_string(m->Step);
  return "?";
}

TEST(GanttScales, EachPresetMakesItsUpperAndLowerScaleAndAnUnknownOneLeavesBoth) {
  struct TCase {
    int preset;
    const char* upper;
    const char* lower;
  };
  const std::vector<TCase> cases = {
      {tsMinutes, "h1/1", "m"},         {tsHoursPrec, "d3/1", "h0/2"},   {tsHours, "d3/1", "h0/6"},
      {tsDays, "d2/7", "d1/1"},         {tsDays2, "M2/1", "d0/2"},       {tsDays7, "M2/1", "d0/7"},
      {tsMonthsQuart, "M4/3", "M1/1"},  {tsMonthsHalf, "M6/6", "M0/1"},  {tsQuartYear, "M7/12", "M3/3"},
      {tsHalfYear, "M7/12", "M5/6"},
  };
  ASSERT_EQ(cases.size(), size_t{ScalePresetCount});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.preset);
    std::unique_ptr<TScaleInfo> upper, lower;
    ASSERT_TRUE(MakePresetScales(c.preset, upper, lower));
    EXPECT_EQ(Describe(*upper), c.upper);
    EXPECT_EQ(Describe(*lower), c.lower);
  }
  for (int outside : {10, -1, 255}) {
    std::unique_ptr<TScaleInfo> upper = std::make_unique<TScaleInfoMinutes>();
    std::unique_ptr<TScaleInfo> lower = std::make_unique<TScaleInfoDays>(1, 1);
    // The plain addresses prove that a refused preset neither clears nor replaces the scales a
    // caller already holds.
    TScaleInfo* kept_upper = upper.get();
    TScaleInfo* kept_lower = lower.get();
    EXPECT_FALSE(MakePresetScales(outside, upper, lower));
    EXPECT_EQ(upper.get(), kept_upper);
    EXPECT_EQ(lower.get(), kept_lower);
  }
}

TEST(GanttScales, DayCellsOfSevenBeginOnMondaysAndDayCellsAtMidnight) {
  // Starts on every day of a week, with and without a time of day, and before 1899.
  for (TDateTime start : {EncodeDate(2008, 2, 15) + 0.4, EncodeDate(2008, 2, 17), EncodeDate(2008, 2, 18) + 0.99,
                          EncodeDate(2007, 6, 1), EncodeDate(1850, 3, 3) + 0.5, 0.0, 1.0}) {
    SCOPED_TRACE(start);
    TScaleInfoDays week(0, 7), day(1, 1);
    for (TScaleInfo* s : {static_cast<TScaleInfo*>(&week), static_cast<TScaleInfo*>(&day)}) {
      s->StartDate = start;
      s->EndDate = start + 60;
      s->Prepare();
    }
    // Cell 0 may begin after the chart's start, but by two days at most: start 2 gives a first day
    // cell at 4.0 further down. How far it may lie before the start is left open here.
    EXPECT_LE(week.AlignedStart - start, 2.0);
    EXPECT_LE(day.AlignedStart - start, 2.0);
    for (int64_t i = -3; i <= 10; ++i) {
      // GanttDayOfWeek counts Monday as 1 while DayOfWeek gives 2 for the same date; mixing them
      // would shift the weeks by a day.
      EXPECT_EQ(GanttDayOfWeek(week.CellStart(i)), 1) << i;
      EXPECT_EQ(DayOfWeek(week.CellStart(i)), 2) << i;  // the platform's Monday
      EXPECT_EQ(week.CellStart(i + 1) - week.CellStart(i), 7.0);
      EXPECT_EQ(day.CellStart(i), std::floor(day.CellStart(i))) << i;
    }
  }
  // 1 January 1900 (day 2) is a Monday; the day names follow from it.
  EXPECT_EQ(GanttDayOfWeek(2), 1);
  TScaleInfoDays names(1, 1);
  names.StartDate = 2;
  names.Prepare();
  EXPECT_EQ(names.CellStart(0), 4.0);  // two days after the start
  std::vector<std::string> texts;
  // Cell 0 is day 4, a Wednesday, so index -2 falls on day 2 and the seven texts run from Monday
  // to Sunday.
  for (int64_t i = -2; i < 5; ++i) texts.push_back(names.GetCellText(i));
  EXPECT_EQ(texts, (std::vector<std::string>{"Пнд", "Втр", "Срд", "Чтв", "Птн", "Суб", "Вск"}));
}

TEST(GanttScales, QuarterMonthsFromMidFebruaryAlignToJanuaryAndFebruary) {
  TScalePair pair = Prepared(tsMonthsQuart, EncodeDate(2008, 2, 15), EncodeDate(2008, 9, 30));
  EXPECT_EQ(pair.upper->AlignedStart, EncodeDate(2008, 1, 1));
  EXPECT_EQ(pair.lower->AlignedStart, EncodeDate(2008, 2, 1));
  struct TCell {
    int64_t index;
    TDateTime start;
    const char* text;
  };
  // Index -1 crosses the year: three months before January 2008 is October 2007, so the quarter
  // goes back to 4 and the year to 2007.
  for (const TCell& c : std::vector<TCell>{{0, EncodeDate(2008, 1, 1), "1 кв 2008"},
                                           {1, EncodeDate(2008, 4, 1), "2 кв 2008"},
                                           {2, EncodeDate(2008, 7, 1), "3 кв 2008"},
                                           {-1, EncodeDate(2007, 10, 1), "4 кв 2007"}}) {
    EXPECT_EQ(pair.upper->CellStart(c.index), c.start) << c.index;
    EXPECT_EQ(pair.upper->GetCellText(c.index), c.text) << c.index;
  }
  EXPECT_EQ(pair.lower->GetCellText(0), "Фев");
  EXPECT_EQ(pair.lower->GetCellText(11), "Янв");
  // Cell 0 of the upper scale starts before the chart: its span begins left of pixel 0.
  int64_t x1, x2;
  pair.upper->GetCellSpan(0, x1, x2);
  EXPECT_LT(x1, 0);
  EXPECT_EQ(x2, pair.upper->DateToPixel(EncodeDate(2008, 4, 1)));
}

TEST(GanttScales, CellTextsOfEveryLabelKind) {
  const TDateTime d = EncodeDateTime(2008, 3, 4, 14, 0, 0, 0);  // Tuesday
  struct TCase {
    std::unique_ptr<TScaleInfo> scale;
    TDateTime start;
    const char* text;
  };
  std::vector<TCase> cases;
  // A scale is held by a unique_ptr, and a braced list would have to copy its elements into the
  // vector, so the cases are moved in one by one.
  auto add = [&](std::unique_ptr<TScaleInfo> s, TDateTime start, const char* text) {
    cases.push_back({std::move(s), start, text});
  };
  add(std::make_unique<TScaleInfoMinutes>(), d + 45.0 / MinsPerDay, "45");
  add(std::make_unique<TScaleInfoHours>(0, 1), d, "14");
  add(std::make_unique<TScaleInfoHours>(1, 1), d, "Втр 4 Мар, 14");
  // Kind 9 is no label kind of the hour scale: the text is empty and no error is raised. The month
  // scale does the same for kind 8 below.
  add(std::make_unique<TScaleInfoHours>(9, 1), d, "");
  // The day cases get cell 0 two days after their start at midnight, so 2 March leads to Tuesday 4
  // March in the expected texts.
  add(std::make_unique<TScaleInfoDays>(0, 1), EncodeDate(2008, 3, 2), "4");
  add(std::make_unique<TScaleInfoDays>(2, 1), EncodeDate(2008, 3, 2), "4 Мар 2008");
  add(std::make_unique<TScaleInfoDays>(3, 1), EncodeDate(2008, 3, 2), "Втр 4 Мар '08");
  add(std::make_unique<TScaleInfoMonths>(0, 1), EncodeDate(2008, 11, 20), "11");
  add(std::make_unique<TScaleInfoMonths>(2, 1), EncodeDate(2008, 11, 20), "Ноя 2008");
  add(std::make_unique<TScaleInfoMonths>(3, 3), EncodeDate(2008, 11, 20), "4 кв");
  add(std::make_unique<TScaleInfoMonths>(5, 6), EncodeDate(2008, 11, 20), "2 п");
  add(std::make_unique<TScaleInfoMonths>(6, 6), EncodeDate(2008, 5, 20), "1 п 2008");
  add(std::make_unique<TScaleInfoMonths>(7, 12), EncodeDate(2008, 5, 20), "2008");
  add(std::make_unique<TScaleInfoMonths>(8, 1), EncodeDate(2008, 5, 20), "");
  for (TCase& c : cases) {
    c.scale->StartDate = c.start;
    c.scale->EndDate = c.start + 400;
    c.scale->Prepare();
    EXPECT_EQ(c.scale->GetCellText(0), c.text) << Describe(*c.scale);
  }
  // Minute cells are sums of quarter hours: a whole day of them names 0, 15, 30, 45 exactly.
  TScaleInfoMinutes minutes;
  minutes.StartDate = EncodeDate(2008, 3, 4);
  minutes.Prepare();
  // A quarter hour is 1/96 of a day, which a double cannot hold exactly, so a text cut down
  // instead of rounded could name minute 14 for 15. Index 7 is 1:45: 7 % 4 is 3, times 15 gives
  // 45.
  for (int64_t i = 0; i < 96; ++i) EXPECT_EQ(minutes.GetCellText(i), std::to_string(i % 4 * 15)) << i;
  EXPECT_EQ(minutes.GetCaption(), "По 15 минут");
}

TEST(GanttScales, EveryCellsRangeHoldsItAndBothScalesShareTheLargerScaleFactor) {
  const TDateTime start = EncodeDateTime(2008, 2, 15, 7, 30, 0, 0);
  for (int preset = 0; preset < ScalePresetCount; ++preset) {
    SCOPED_TRACE(preset);
    TScalePair pair = Prepared(preset, start, start + 500);
    EXPECT_EQ(pair.upper->PixelsPerDay, pair.lower->PixelsPerDay);
    EXPECT_GT(pair.lower->PixelsPerDay, 0);
    for (TScaleInfo* s : {pair.upper.get(), pair.lower.get()}) {
      for (int64_t i = -2; i < 6; ++i) {
        int64_t x1, x2, first, last;
        s->GetCellSpan(i, x1, x2);
        EXPECT_LT(x1, x2) << i;
        EXPECT_EQ(x1, s->DateToPixel(s->CellStart(i)));
        // Asked one pixel inside the edges, because an edge is shared by two cells. The range may
        // be wider than this cell but must include it.
        s->GetCellRange(x1 + 1, x2 - 1, first, last);
        EXPECT_LE(first, i);
        EXPECT_GE(last, i);
      }
      EXPECT_GE(s->AlignedEnd + 1e-9, s->EndDate);
    }
    // Dates and pixels convert both ways within a pixel.
    for (TDateTime d : {start, start + 1.3, start + 250.75}) {
      // The reciprocal is the width of a pixel in days: at 768 pixels a day it is 112.5 seconds.
      EXPECT_NEAR(pair.lower->PixelToDate(pair.lower->DateToPixel(d)), d, 1 / pair.lower->PixelsPerDay);
    }
  }
}

TEST(GanttScales, PixelsAreCountedInSixtyFourBitsAndSaturateFarOut) {
  // Quarter hours of 8 pixels over the platform's whole calendar: far beyond 32 bits.
  TScalePair pair = Prepared(tsMinutes, EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31));
  // 96 quarter hours of 8 pixels make 768 pixels a day.
  EXPECT_EQ(pair.lower->PixelsPerDay, 8 * 96.0);
  int64_t total = pair.lower->TotalWidth();
  // The calendar's 3,652,058 days times 768 give 2,804,780,544 pixels, past the 2,147,483,647 of a
  // signed 32-bit number.
  EXPECT_GT(total, int64_t{INT32_MAX});
  EXPECT_EQ(total, static_cast<int64_t>(EncodeDate(9999, 12, 31) - EncodeDate(1, 1, 1)) * 768);
  // C++ leaves the conversion of a double outside the target's range undefined, NaN included, so
  // these values have to be settled before they become integers.
  EXPECT_EQ(pair.lower->DateToPixel(1e300), MaxChartPixels);
  EXPECT_EQ(pair.lower->DateToPixel(-1e300), -MaxChartPixels);
  EXPECT_EQ(pair.lower->DateToPixel(std::nan("")), 0);
  int64_t first, last;
  pair.lower->GetCellRange(0, MaxChartPixels, first, last);
  EXPECT_EQ(first, 0);
  EXPECT_GT(last, 0);
  // Month cells far outside the calendar stay on its first and last month.
  TScalePair months = Prepared(tsMonthsHalf, EncodeDate(2008, 2, 15), EncodeDate(2009, 1, 1));
  EXPECT_EQ(months.lower->CellStart(INT64_MIN / 2), EncodeDate(1, 1, 1));
  EXPECT_EQ(months.lower->CellStart(INT64_MAX / 2), EncodeDate(9999, 12, 1));
}

TEST(GanttGeometry, BarsOfAutomaticLanesAndFixedSharesOfTheRow) {
  struct TCase {
    TRect row;
    // Both percentages 0 choose automatic lanes. Otherwise the bar takes its share of the whole
    // row, even for lane 1 of 2: 25 and 75 of the row from 40 to 60 give 45 and 55, and 50 with 50
    // is widened to one pixel.
    int count, lane, top_percent, bottom_percent;
    int32_t top, bottom;
  };
  // A single bar of 15 in a row of 20 leaves 5 free, and half of that is rounded down to 2. Lane 2
  // of a row without height lands two pixels below its top, so the lane still counts there.
  const std::vector<TCase> cases = {
      // Three automatic bands in a 20-pixel row: f = 5, free = 1, lanes at + 0, + 7, + 14.
      {{0, 100, 500, 120}, 3, 0, 0, 0, 100, 105},
      {{0, 100, 500, 120}, 3, 1, 0, 0, 107, 112},
      {{0, 100, 500, 120}, 3, 2, 0, 0, 114, 119},
      // One band: 15 high, centred.
      {{0, 0, 500, 20}, 1, 0, 0, 0, 2, 17},
      // Fixed shares.
      {{0, 40, 500, 60}, 2, 1, 25, 75, 45, 55},
      {{0, 40, 500, 60}, 2, 1, 50, 50, 50, 51},
      // A collapsed or inverted row still gives a bar of 1 pixel.
      {{0, 10, 500, 10}, 3, 2, 0, 0, 12, 13},
      {{0, 10, 500, 5}, 1, 0, 0, 0, 10, 11},
  };
  for (const TCase& c : cases) {
    TRect bar = GanttBarRect(c.row, c.count, c.lane, c.top_percent, c.bottom_percent, 30, 90);
    EXPECT_EQ(bar, (TRect{30, c.top, 90, c.bottom})) << c.row.Top << " lane " << c.lane;
  }
  // Equal dates: 0 wide, at least 1 high; far positions are clamped into the rectangle.
  TRect same = GanttBarRect({0, 0, 500, 20}, 1, 0, 0, 100, 40, 40);
  EXPECT_EQ(same.Right - same.Left, 0);
  EXPECT_GE(same.Bottom - same.Top, 1);
  TRect far = GanttBarRect({0, 0, 500, 20}, 1, 0, 0, 0, -MaxChartPixels, MaxChartPixels);
  EXPECT_EQ(far.Left, -MaxRectPixels);
  EXPECT_EQ(far.Right, MaxRectPixels);
}

TEST(GanttGeometry, LabelsLieLeftRightOrInsideTheBarCentredOnIt) {
  const TRect bar{100, 10, 160, 20};
  const TSize extent{30, 14};
  // The bar's middle is at 15, so a label 14 high runs from 8 to 22 and sticks out of a bar 10
  // high on both sides.
  EXPECT_EQ(GanttLabelRect(bar, extent, 0), (TRect{70, 8, 100, 22}));
  EXPECT_EQ(GanttLabelRect(bar, extent, 1), (TRect{160, 8, 190, 22}));
  // Position 2 gives back the bar itself, not the text's extent: the label is 14 high but gets the
  // bar's 10.
  EXPECT_EQ(GanttLabelRect(bar, extent, 2), bar);
  EXPECT_EQ(UnionRects(bar, GanttLabelRect(bar, extent, 1)), (TRect{100, 8, 190, 22}));
}

TEST(GanttGeometry, TheBandsDateRange) {
  const TDateTime now = EncodeDate(2026, 12, 29);
  struct TBand {
    TDateTime start, end;
  };
  struct TCase {
    const char* name;
    std::vector<TBand> bands;
    TDateTime earliest, latest;
  };
  // 0 stands for an empty date. In the case with starts and ends, 39400 comes from a band without
  // an end and 39700 from one without a start. When the ends lie before every start, the latest
  // date is raised to the earliest start, so the range is not inverted; without any start both
  // sides are now.
  const std::vector<TCase> cases = {
      {"no bands", {}, now, now},
      {"only empty dates", {{0, 0}, {0, 0}}, now, now},
      {"ends without starts", {{0, 40000}}, now, now},
      {"starts and ends", {{39500, 39600}, {39400, 0}, {0, 39700}, {39450, 39550}}, 39400, 39700},
      {"starts without ends", {{39500, 0}, {39450, 0}}, 39450, 39500},
      {"ends before every start", {{39500, 0}, {0, 39000}}, 39500, 39500},
      {"beyond the calendar", {{-1e9, 0}, {39000, 1e9}}, -693593.0, 2958465.99999},
  };
  for (const TCase& c : cases) {
    TGanttDateRange range;
    for (const TBand& b : c.bands) range.Add(b.start, b.end);
    // No case expects -1, so a value that Result leaves unset cannot pass by chance.
    TDateTime earliest = -1, latest = -1;
    range.Result(now, earliest, latest);
    EXPECT_EQ(earliest, c.earliest) << c.name;
    EXPECT_EQ(latest, c.latest) << c.name;
  }
}

TEST(GanttGeometry, ADraggedBarStaysWithinTheChart) {
  const TDateTime start = EncodeDate(2007, 6, 1), end = EncodeDate(2008, 3, 5);
  TScalePair pair = Prepared(tsDays, start, end);
  const TScaleInfo& lower = *pair.lower;
  struct TCase {
    int64_t x;
    TDateTime date;
  };
  for (const TCase& c : std::vector<TCase>{{lower.TotalWidth() + 500, end},
                                           {MaxChartPixels, end},
                                           {-300, start},
                                           {0, start},
                                           {lower.DateToPixel(start + 10), start + 10}}) {
    // At 8 pixels a day the tenth day lies on pixel 80 and comes back exactly; positions outside
    // the chart are held to its first or last date.
    EXPECT_NEAR(GanttDragDate(lower, c.x, start, end), c.date, 1e-9) << c.x;
  }
}

TEST(GanttGeometry, WheelDeltasAddUpToWholeNotches) {
  struct TCase {
    std::vector<int> deltas;
    std::vector<int> lines;
  };
  // A notch is 120 and scrolls 3 lines, a positive delta giving a negative count. In the fourth
  // case the 100 is dropped at the turn; -100 and -30 make -130, which gives 3 lines and leaves
  // -10.
  const std::vector<TCase> cases = {
      {{120}, {-3}},
      {{-240}, {6}},
      {{40, 40, 40, 40}, {0, 0, -3, 0}},  // a touchpad: a notch in three moves
      {{100, -100, -30}, {0, 0, 3}},      // a turn drops the other direction's remainder
      {{-60, -60, -60}, {0, 3, 0}},
  };
  for (const TCase& c : cases) {
    // The object carries the remainder from call to call, so each case starts with a fresh one.
    TWheelSteps steps;
    std::vector<int> lines;
    for (int delta : c.deltas) lines.push_back(steps.Lines(delta, 3));
    EXPECT_EQ(lines, c.lines) << c.deltas.size();
  }
}

}  // namespace
}  // namespace qx
