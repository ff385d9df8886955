/*
 * Turns dates into cells, cell labels and pixel positions for a two-row time scale.
 * MakePresetScales creates the pair and PrepareScalePair feeds both the same canvas and dates,
 * runs Prepare and then gives them a common PixelsPerDay. Cell positions, spans and ranges depend
 * on what Prepare has computed, so they are meaningful only after it. Uniform scales get cell
 * starts by multiplying a fixed length in days, while the month scale counts whole months and asks
 * the calendar for each start. Intermediate values are doubles, clamped before they become 64-bit
 * integers.
 */
#include "views/gantt/gantt_scales.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/canvas.h"

namespace qx {

namespace {

// The months numbers of 1.1.0001 and 1.12.9999.
constexpr int64_t FirstMonthNumber = 12 * 1 + 0;
// The two limits are 12 and 119999. Within them EncodeDate gets a year from 1 to 9999.
constexpr int64_t LastMonthNumber = 12 * 9999 + 11;

// The date-time parts of d, d taken to the nearest minute (cell starts are sums of fractions).
struct TDateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, day_of_week = 0;
};

// Without the rounding, a cell start a hair below 15:00 would decode as 14:59 and the hour label
// would show 14. Multiplied by the minutes of a day, such a start rounds to 900 minutes, which is
// 15:00 again.
TDateParts PartsOf(TDateTime d) {
  double minutes = std::round(d * MinsPerDay);
  TDateTime rounded = minutes / MinsPerDay;
  uint16_t y, m, dd, h, n, s, ms;
  DecodeDateTime(rounded, y, m, dd, h, n, s, ms);
  return {y, m, dd, h, n, GanttDayOfWeek(rounded)};
}

std::string Printf(const char* format, auto... args) {
  char buffer[96];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  // snprintf returns the length the full text would need, which may exceed the buffer, or a
  // negative number on error. The length is capped at 95, leaving out the terminator, so a longer
  // text is cut and nothing past the buffer is read.
  return n <= 0 ? std::string() : std::string(buffer, std::min<size_t>(n, sizeof buffer - 1));
}

int64_t FloorToIndex(double value) {
  // A NaN is the one value that differs from itself. It must leave here, because clamp would pass
  // it on and casting it to an integer is undefined.
  if (!(value == value)) return 0;
  // The clamp comes before the cast, since a double beyond the int64_t range cannot be converted.
  // The limit is a power of two and so exact as a double.
  return static_cast<int64_t>(std::clamp(std::floor(value), -double(MaxChartPixels), double(MaxChartPixels)));
}

// Counts a cell that is only partly reached as a whole one: 2.1 gives 3, while exactly 2 stays 2.
int64_t CeilToIndex(double value) {
  if (!(value == value)) return 0;
  return static_cast<int64_t>(std::clamp(std::ceil(value), -double(MaxChartPixels), double(MaxChartPixels)));
}

// Rounded down, so cells left of AlignedStart get their own negative index.
int64_t DivFloor(int64_t a, int64_t b) {
  // C++ division truncates toward zero, so the quotient drops by one when there is a remainder and
  // the signs differ: -1 / 3 gives 0 and becomes -1, -7 / 3 gives -2 and becomes -3. b must not be
  // zero.
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// u × floor(date / u), a date within half a millisecond below a cell's start taken as that start
// (cell starts are sums of fractions of a day).
TDateTime AlignDown(TDateTime date, double u) {
  // Half a millisecond in days; divided by u it becomes a fraction of a cell. For quarter hours, a
  // date of 0.5 less 1e-9 is cell 47.9999999, the addition lifts it past 48, and the result is 0.5
  // instead of 11:45.
  constexpr double half_ms = 0.5 / MSecsPerDay;
  return u * std::floor(date / u + half_ms / u);
}

}  // namespace

int64_t TruncPixels(double value) {
  if (!(value == value)) return 0;
  // Truncation goes toward zero on both sides, so -0.7 and 0.7 both give pixel 0.
  return static_cast<int64_t>(std::clamp(std::trunc(value), -double(MaxChartPixels), double(MaxChartPixels)));
}

// The shift by 5 modulo 7 turns the platform's Monday 2 into 0 + 1 = 1 and its Sunday 1 into 6 + 1
// = 7.
int GanttDayOfWeek(TDateTime date) {
  // The platform counts 1 = Sunday ... 7 = Saturday.
  return (DayOfWeek(date) + 5) % 7 + 1;
}

std::string GanttDayName(int day_of_week) {
  static const char* const names[] = {"Пнд", "Втр", "Срд", "Чтв", "Птн", "Суб", "Вск"};
  return day_of_week >= 1 && day_of_week <= 7 ? names[day_of_week - 1] : "";
}

std::string GanttMonthName(int month) {
  static const char* const names[] = {"Янв", "Фев", "Мар", "Апр", "Май", "Июн",
                                      "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

int64_t GanttMonthNumber(TDateTime date) {
  uint16_t y, m, d;
  DecodeDate(date, y, m, d);
  // A date that decodes to year 0 counts as January of year 1, so the month number stays within
  // the limits.
  if (y == 0) return FirstMonthNumber;
  // Months become consecutive integers: March 2024 is 12 × 2024 + 3 - 1 = 24290.
  return 12 * int64_t{y} + m - 1;
}

TDateTime GanttMonthStart(int64_t month_number) {
  // The clamp also keeps n positive, so the remainder below is a valid month: 24290 gives year
  // 2024 and 2 + 1 = 3, March.
  int64_t n = std::clamp(month_number, FirstMonthNumber, LastMonthNumber);
  return EncodeDate(static_cast<int>(n / 12), static_cast<int>(n % 12) + 1, 1);
}

// ---- TScaleInfo ----

void TScaleInfo::Prepare() {
  // The order matters: GetAlignedEnd reads AlignedStart and GetPixelsPerDay reads MinCellWidth.
  // Canvas, the dates and LabelMargin must be set before the call.
  MinCellWidth = GetMinCellWidth() + LabelMargin;
  AlignedStart = GetAlignedStart();
  AlignedEnd = GetAlignedEnd();
  PixelsPerDay = GetPixelsPerDay();
}

int64_t TScaleInfo::DateToPixel(TDateTime date) const { return TruncPixels((date - StartDate) * PixelsPerDay); }

TDateTime TScaleInfo::PixelToDate(int64_t x) const {
  // Inverts DateToPixel up to its truncation. A scale without a positive factor answers StartDate
  // for every pixel rather than dividing by zero.
  return PixelsPerDay > 0 ? static_cast<double>(x) / PixelsPerDay + StartDate : StartDate;
}

int64_t TScaleInfo::TotalWidth() const { return TruncPixels((EndDate - StartDate) * PixelsPerDay); }

// A width of 0 leaves LabelMargin alone as the cell width.
int TScaleInfo::SampleWidth(const char* sample) const { return Canvas ? Canvas->TextWidth(sample) : 0; }

// ---- uniform cells ----

TDateTime TScaleInfoUniform::GetAlignedEnd() {
  double u = CellDays();
  // A started cell counts whole, but an end exactly on a border adds none. With hour cells from
  // 10:00, an end at 12:15 is 2.25 cells, so 3 cells and an aligned end of 13:00.
  return AlignedStart + static_cast<double>(CeilToIndex((EndDate - AlignedStart) / u)) * u;
}

// Makes one cell exactly MinCellWidth wide: 24 pixels for a six-hour cell give 24 / 0.25 = 96
// pixels per day.
double TScaleInfoUniform::GetPixelsPerDay() { return MinCellWidth / CellDays(); }

TDateTime TScaleInfoUniform::CellStart(int64_t index) const {
  // Multiplying from AlignedStart, rather than adding cell by cell, keeps rounding errors from
  // piling up over a long chart.
  return AlignedStart + static_cast<double>(index) * CellDays();
}

void TScaleInfoUniform::GetCellSpan(int64_t index, int64_t& x1, int64_t& x2) {
  // A cell's x2 is computed by the same expression as the next cell's x1, so neighbours meet
  // without a gap or an overlap. Cells that begin before StartDate have a negative x1 once the
  // distance reaches a pixel.
  x1 = TruncPixels((CellStart(index) - StartDate) * PixelsPerDay);
  x2 = TruncPixels((CellStart(index + 1) - StartDate) * PixelsPerDay);
}

void TScaleInfoUniform::GetCellRange(int64_t x1, int64_t x2, int64_t& first, int64_t& last) {
  double u = CellDays();
  if (PixelsPerDay <= 0) {
    first = last = 0;
    return;
  }
  // Floor gives pixels left of AlignedStart a negative index. With seven-day cells and StartDate
  // 8, AlignedStart is 9, so pixel 0 lies at -1 / 7 and belongs to cell -1.
  first = FloorToIndex((static_cast<double>(x1) / PixelsPerDay + StartDate - AlignedStart) / u);
  // Rounded up, so last can lie one past the cell under x2: with cells 24 pixels wide from pixel
  // 0, x1 = 30 and x2 = 60 give 1 and 3, although pixel 60 is in cell 2.
  last = CeilToIndex((static_cast<double>(x2) / PixelsPerDay + StartDate - AlignedStart) / u);
}

// ---- minutes ----

int TScaleInfoMinutes::GetMinCellWidth() { return SampleWidth("99"); }
double TScaleInfoMinutes::CellDays() const { return 1.0 / 96; }
TDateTime TScaleInfoMinutes::GetAlignedStart() { return AlignDown(StartDate, CellDays()); }
std::string TScaleInfoMinutes::GetCaption() { return "По 15 минут"; }
std::string TScaleInfoMinutes::GetCellText(int64_t index) {
  return std::to_string(PartsOf(CellStart(index)).minute);
}

// ---- hours ----

int TScaleInfoHours::GetMinCellWidth() {
  // The kinds here must match those in GetCellText, since the sample reserves room for the text
  // that kind prints.
  switch (LabelKind) {
    case 0: return SampleWidth("99");
    case 1: return SampleWidth("WWW 99 WWW, 99");
    default: return 0;
  }
}
// The divisor is a double; an integer division would give 0 for any Step below 24.
double TScaleInfoHours::CellDays() const { return Step / 24.0; }
// Cells are counted from day 0 at midnight, not from StartDate. A Step that divides 24 therefore
// gives the same hours every day: 6 gives 0, 6, 12 and 18.
TDateTime TScaleInfoHours::GetAlignedStart() { return AlignDown(StartDate, CellDays()); }
std::string TScaleInfoHours::GetCaption() { return "Часы"; }
std::string TScaleInfoHours::GetCellText(int64_t index) {
  TDateParts p = PartsOf(CellStart(index));
  switch (LabelKind) {
    case 0: return std::to_string(p.hour);
    case 1:
      return Printf("%s %d %s, %d", GanttDayName(p.day_of_week).c_str(), p.day, GanttMonthName(p.month).c_str(),
                    p.hour);
    default: return "";
  }
}

// ---- days ----

int TScaleInfoDays::GetMinCellWidth() {
  switch (LabelKind) {
    case 0: return SampleWidth("99");
    case 1: return SampleWidth("WWW");
    case 2: return SampleWidth("99 WWW 9999");
    case 3: return SampleWidth("WWW 99 WWW '99");
    default: return 0;
  }
}
double TScaleInfoDays::CellDays() const { return Step; }
// Day 2 is a Monday, so cells of 7 days from a multiple of 7 plus 2 begin on Mondays.
TDateTime TScaleInfoDays::GetAlignedStart() { return Step * std::floor(StartDate / Step) + 2; }
std::string TScaleInfoDays::GetCaption() { return "Дни"; }
std::string TScaleInfoDays::GetCellText(int64_t index) {
  TDateParts p = PartsOf(CellStart(index));
  switch (LabelKind) {
    case 0: return std::to_string(p.day);
    case 1: return GanttDayName(p.day_of_week);
    case 2: return Printf("%d %s %d", p.day, GanttMonthName(p.month).c_str(), p.year);
    case 3:
      // The year is cut to two digits and padded, so 2005 shows as '05.
      return Printf("%s %d %s '%02d", GanttDayName(p.day_of_week).c_str(), p.day, GanttMonthName(p.month).c_str(),
                    p.year % 100);
    default: return "";
  }
}

// ---- months ----

TScaleInfoMonths::TScaleInfoMonths(uint8_t label_kind, int step) : LabelKind(label_kind), Step(std::max(step, 1)) {}

int TScaleInfoMonths::GetMinCellWidth() {
  // The samples stand in the order of the label kinds in GetCellText, and the bound 8 below is
  // their number; a new kind needs all three changed.
  static const char* const samples[] = {"99", "WWW", "WWW 9999", "9 кв", "9 кв 9999", "9 п", "9 п 9999", "9999"};
  return LabelKind < 8 ? SampleWidth(samples[LabelKind]) : 0;
}

TDateTime TScaleInfoMonths::GetAlignedStart() {
  int64_t m = GanttMonthNumber(StartDate);
  // Rounds down to a multiple of Step. Each January is a multiple of 12, so steps of 3, 6 and 12
  // fall on quarters, half-years and years: 15 May 2024 is month 24292, which with Step 3 goes to
  // 24291, April.
  return GanttMonthStart(Step * DivFloor(m, Step));
}

TDateTime TScaleInfoMonths::GetAlignedEnd() {
  int64_t m0 = GanttMonthNumber(AlignedStart);
  // The added cell covers the one EndDate falls in, even on its first day. From April 2024 with
  // Step 3, an end of 1 July gives 3 / 3 + 1 = 2 cells, up to 1 October.
  int64_t cells = (GanttMonthNumber(EndDate) - m0) / Step + 1;
  return GanttMonthStart(m0 + std::max<int64_t>(cells, 1) * Step);
}

// 28 days is the shortest month, so longer months are drawn wider than MinCellWidth and none is
// narrower, apart from pixel rounding. A 56-pixel cell gives 2 pixels per day, hence 62 for a
// month of 31 days.
double TScaleInfoMonths::GetPixelsPerDay() { return MinCellWidth / (Step * 28.0); }

std::string TScaleInfoMonths::GetCaption() { return "Месяцы"; }

TDateTime TScaleInfoMonths::CellStart(int64_t index) const {
  // The index is limited before the multiplication so that a far index cannot overflow it.
  // GanttMonthStart then clamps the sum, so cells beyond the calendar's limits share one start.
  int64_t step_months = std::clamp<int64_t>(index, -LastMonthNumber, LastMonthNumber) * Step;
  return GanttMonthStart(GanttMonthNumber(AlignedStart) + step_months);
}

std::string TScaleInfoMonths::GetCellText(int64_t index) {
  TDateParts p = PartsOf(CellStart(index));
  // Counting months from 0 makes the divisions below work: August is 7, so quarter 7 / 3 + 1 = 3
  // and half-year 7 / 6 + 1 = 2.
  int month_index = p.month - 1;
  switch (LabelKind) {
    case 0: return std::to_string(p.month);
    case 1: return GanttMonthName(p.month);
    case 2: return Printf("%s %d", GanttMonthName(p.month).c_str(), p.year);
    case 3: return Printf("%d кв", month_index / 3 + 1);
    case 4: return Printf("%d кв %d", month_index / 3 + 1, p.year);
    case 5: return Printf("%d п", month_index / 6 + 1);
    case 6: return Printf("%d п %d", month_index / 6 + 1, p.year);
    case 7: return Printf("%d", p.year);
    default: return "";
  }
}

void TScaleInfoMonths::GetCellSpan(int64_t index, int64_t& x1, int64_t& x2) {
  // Both borders come from the calendar, so the width follows the real length of the months in the
  // cell.
  x1 = TruncPixels((CellStart(index) - StartDate) * PixelsPerDay);
  x2 = TruncPixels((CellStart(index + 1) - StartDate) * PixelsPerDay);
}

void TScaleInfoMonths::GetCellRange(int64_t x1, int64_t x2, int64_t& first, int64_t& last) {
  int64_t m0 = GanttMonthNumber(AlignedStart);
  // DivFloor matters left of AlignedStart: one month before it with Step 3 is cell -1, where plain
  // division would give 0.
  first = DivFloor(GanttMonthNumber(PixelToDate(x1)) - m0, Step);
  // The added month makes last the following cell for Step 1. For Step 3 it moves last on only
  // when x2 falls in the third month of its cell.
  last = DivFloor(GanttMonthNumber(PixelToDate(x2)) - m0 + 1, Step);
}

// ---- presets ----

bool MakePresetScales(int preset, std::unique_ptr<TScaleInfo>& upper, std::unique_ptr<TScaleInfo>& lower) {
  // The helpers take the label kind first and the step second, so days(2, 7) is a week labelled by
  // kind 2.
  auto hours = [](uint8_t kind, int step) { return std::make_unique<TScaleInfoHours>(kind, step); };
  auto days = [](uint8_t kind, int step) { return std::make_unique<TScaleInfoDays>(kind, step); };
  auto months = [](uint8_t kind, int step) { return std::make_unique<TScaleInfoMonths>(kind, step); };
  // Assigning to upper and lower frees the scales they held. In each preset the lower cells fit
  // whole into the upper ones, except for tsDays2 and tsDays7, whose cells of days can cross a
  // month's border.
  switch (preset) {
    case tsMinutes: upper = hours(1, 1); lower = std::make_unique<TScaleInfoMinutes>(); break;
    case tsHoursPrec: upper = days(3, 1); lower = hours(0, 2); break;
    case tsHours: upper = days(3, 1); lower = hours(0, 6); break;
    case tsDays: upper = days(2, 7); lower = days(1, 1); break;
    case tsDays2: upper = months(2, 1); lower = days(0, 2); break;
    case tsDays7: upper = months(2, 1); lower = days(0, 7); break;
    case tsMonthsQuart: upper = months(4, 3); lower = months(1, 1); break;
    case tsMonthsHalf: upper = months(6, 6); lower = months(0, 1); break;
    case tsQuartYear: upper = months(7, 12); lower = months(3, 3); break;
    case tsHalfYear: upper = months(7, 12); lower = months(5, 6); break;
    default: return false;
  }
  return true;
}

void PrepareScalePair(TScaleInfo& upper, TScaleInfo& lower, TCanvas* canvas, TDateTime start_date,
                      TDateTime end_date) {
  for (TScaleInfo* scale : {&upper, &lower}) {
    scale->Canvas = canvas;
    scale->StartDate = start_date;
    scale->EndDate = end_date;
    scale->LabelMargin = 8;
    scale->Prepare();
  }
  // The larger factor leaves neither row with cells too narrow for its labels. An upper week
  // needing 70 pixels asks for 10 per day and a lower day needing 30 asks for 30; both take 30,
  // and the week becomes 210 wide. The aligned dates do not depend on the factor, so Prepare need
  // not run again.
  double ppd = std::max(upper.PixelsPerDay, lower.PixelsPerDay);
  upper.PixelsPerDay = lower.PixelsPerDay = ppd;
}

}  // namespace qx
