// The time scales of the Gantt chart: the arithmetic between dates and chart pixels.
//
// A scale cuts the time from its StartDate on into cells of one length (a quarter of an hour, a
// number of hours, days or months) and knows where each cell begins, which text it shows and how
// wide it is drawn. Dates are the platform's TDateTime (days from 30.12.1899, the time of day as
// the fraction; day 2, 1.1.1900, is a Monday). Pixels are counted from StartDate (pixel 0) in 64
// bits: a chart of centuries at a minute scale stays in range. Every conversion of a date into
// pixels saturates at +/- MaxChartPixels instead of overflowing, so a wild date gives a far, not a
// wrong, position.
//
// Cell indexes count from the cell that begins at AlignedStart and may be negative (the day
// scale's AlignedStart may lie up to two days after StartDate).
//
// Prepare fills MinCellWidth (the label sample measured on Canvas plus LabelMargin; a scale
// without a canvas measures its sample as 0 wide), AlignedStart, AlignedEnd and PixelsPerDay.
// PrepareScalePair prepares the two scales of a chart and gives both the larger PixelsPerDay, so
// the coarse and the fine row stay aligned. Main thread only (the canvas is a UI object).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/datetime.h"

namespace qx {

class TCanvas;

// Pixel positions never go beyond this distance from the chart's start.
constexpr int64_t MaxChartPixels = int64_t{1} << 50;

// trunc(value) toward zero, saturated at +/- MaxChartPixels (a NaN gives 0).
int64_t TruncPixels(double value);

// The ten chart presets (0 to 9).
enum TScalePreset : uint8_t {
  tsMinutes,
  tsHoursPrec,
  tsHours,
  tsDays,
  tsDays2,
  tsDays7,
  tsMonthsQuart,
  tsMonthsHalf,
  tsQuartYear,
  tsHalfYear,
};
constexpr int ScalePresetCount = 10;

// Day of the week counted from Monday (1) to Sunday (7).
int GanttDayOfWeek(TDateTime date);
// "Пнд" ... "Вск" for 1..7 and "Янв" ... "Дек" for 1..12; empty outside.
std::string GanttDayName(int day_of_week);
std::string GanttMonthName(int month);
// 12 × year + month − 1 of a date, and the first day of such a month number (a number outside
// the years 1..9999 is clamped to them).
int64_t GanttMonthNumber(TDateTime date);
TDateTime GanttMonthStart(int64_t month_number);

class TScaleInfo {
 public:
  virtual ~TScaleInfo() = default;

  TCanvas* Canvas = nullptr;
  TDateTime EndDate = 0;
  TDateTime StartDate = 0;
  int LabelMargin = 8;
  double PixelsPerDay = 0;
  TDateTime AlignedStart = 0;
  TDateTime AlignedEnd = 0;
  int MinCellWidth = 0;

  // The label sample's width on Canvas (0 without a canvas or for an unknown label kind).
  virtual int GetMinCellWidth() = 0;
  virtual TDateTime GetAlignedStart() = 0;
  virtual TDateTime GetAlignedEnd() = 0;
  virtual double GetPixelsPerDay() = 0;
  virtual std::string GetCaption() = 0;
  virtual std::string GetCellText(int64_t index) = 0;
  // Pixels of cell `index`: [x1, x2) counted from StartDate.
  virtual void GetCellSpan(int64_t index, int64_t& x1, int64_t& x2) = 0;
  // The cells that meet the pixels x1..x2.
  virtual void GetCellRange(int64_t x1, int64_t x2, int64_t& first, int64_t& last) = 0;
  // The date at which cell `index` begins (after Prepare).
  virtual TDateTime CellStart(int64_t index) const = 0;

  void Prepare();
  int64_t DateToPixel(TDateTime date) const;
  TDateTime PixelToDate(int64_t x) const;
  int64_t TotalWidth() const;

 protected:
  int SampleWidth(const char* sample) const;
};

// Scales whose cells are all u days long (minutes, hours, days).
class TScaleInfoUniform : public TScaleInfo {
 public:
  TDateTime GetAlignedEnd() override;
  double GetPixelsPerDay() override;
  void GetCellSpan(int64_t index, int64_t& x1, int64_t& x2) override;
  void GetCellRange(int64_t x1, int64_t x2, int64_t& first, int64_t& last) override;
  TDateTime CellStart(int64_t index) const override;
  // u: the cell's length in days.
  virtual double CellDays() const = 0;
};

// Cells of 15 minutes labelled with the minute of the hour.
class TScaleInfoMinutes : public TScaleInfoUniform {
 public:
  int GetMinCellWidth() override;
  TDateTime GetAlignedStart() override;
  std::string GetCaption() override;
  std::string GetCellText(int64_t index) override;
  double CellDays() const override;
};

// A uniform scale whose cells are Step units long, labelled by LabelKind (Step at least 1).
class TScaleInfoStepped : public TScaleInfoUniform {
 public:
  TScaleInfoStepped(uint8_t label_kind, int step) : LabelKind(label_kind), Step(step < 1 ? 1 : step) {}
  uint8_t LabelKind;
  int Step;
};

// Cells of Step hours; label kind 0 the hour, 1 "Пнд 3 Мар, 14".
class TScaleInfoHours : public TScaleInfoStepped {
 public:
  using TScaleInfoStepped::TScaleInfoStepped;
  int GetMinCellWidth() override;
  TDateTime GetAlignedStart() override;
  std::string GetCaption() override;
  std::string GetCellText(int64_t index) override;
  double CellDays() const override;
};

// Cells of Step whole days (weeks of 7 begin on Mondays); label kinds 0..3.
class TScaleInfoDays : public TScaleInfoStepped {
 public:
  using TScaleInfoStepped::TScaleInfoStepped;
  int GetMinCellWidth() override;
  TDateTime GetAlignedStart() override;
  std::string GetCaption() override;
  std::string GetCellText(int64_t index) override;
  double CellDays() const override;
};

// Cells of Step calendar months (the scale factor counts 28 days a month); label kinds 0..7.
class TScaleInfoMonths : public TScaleInfo {
 public:
  TScaleInfoMonths(uint8_t label_kind, int step);
  uint8_t LabelKind;
  int Step;
  int GetMinCellWidth() override;
  TDateTime GetAlignedStart() override;
  TDateTime GetAlignedEnd() override;
  double GetPixelsPerDay() override;
  std::string GetCaption() override;
  std::string GetCellText(int64_t index) override;
  void GetCellSpan(int64_t index, int64_t& x1, int64_t& x2) override;
  void GetCellRange(int64_t x1, int64_t x2, int64_t& first, int64_t& last) override;
  TDateTime CellStart(int64_t index) const override;
};

// The upper and the lower scale of a preset; false (both left untouched) outside 0..9.
bool MakePresetScales(int preset, std::unique_ptr<TScaleInfo>& upper, std::unique_ptr<TScaleInfo>& lower);

// Gives both scales the canvas, the chart's dates and LabelMargin 8, prepares them and sets both
// PixelsPerDay to the larger one.
void PrepareScalePair(TScaleInfo& upper, TScaleInfo& lower, TCanvas* canvas, TDateTime start_date,
                      TDateTime end_date);

}  // namespace qx
