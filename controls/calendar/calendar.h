// The month calendar and the date picker. TMonthGrid shows the weeks (Monday first) that hold one
// month as a cell grid of seven columns and four to six rows, days of the neighbouring months in
// grey, the weekend in red and today on a tinted cell; TQXCalendar adds the month label, the
// navigation actions, the today button and a context menu; TQXCalendarForm is the small window that
// answers a chosen date, an empty date, or nothing.
//
// Dates are the class library's date-time values; the calendar works on whole days. "Now" comes
// from the platform clock.
#pragma once

#include <cstdint>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/stored_form.h"
#include "controls/grid/cell_grid.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "platform/datetime.h"

namespace qx {

// Colours of the days: of the neighbouring months, of the week, of the weekend.
constexpr TColor kCalendarOtherMonthColor = 0xAFAFAF;
constexpr TColor kCalendarWeekdayColor = 0;
constexpr TColor kCalendarWeekendColor = 255;

class TMonthGrid : public TQXCellGrid {
  QX_CLASS(TMonthGrid, TQXCellGrid)

public:
  // Seven columns "Пн" … "Вс" shared equally, no fixed column, no lines, focusable, at least 160 x 98.
  explicit TMonthGrid(TComponent* owner);

  TDateTime Today() const { return today_; }
  TDateTime MonthDate() const { return month_date_; }
  // Each refills the month when the value changes.
  void SetToday(TDateTime date);
  // Any day of the month to show.
  void SetMonthDate(TDateTime date);

  // The Monday of the week holding the month's first day; the Sunday of the week holding its last.
  TDateTime GetFirstShownDate() const;
  TDateTime GetLastShownDate() const;
  TDateTime CellToDate(TPoint cell) const;
  TPoint DateToCell(TDateTime date) const;
  // The date of the current cell.
  TDateTime GetSelectedDate() const;
  void SelectDate(TDateTime date);
  // The rows share the height below the header.
  void FitRowHeight();
  // Rows for the weeks shown, one cell a day: its number, the colour of today's cell, grey days of
  // the neighbouring months, bold days of the month (red on Saturday and Sunday).
  void FillMonth();

  // The row stays within the weeks shown.
  void ValidateCurrentCell(TPoint& cell) override;

protected:
  void Resize() override;

private:
  TDateTime today_ = 0;
  TDateTime month_date_ = 0;
};

class TQXCalendar : public TQXCustomPanel {
  QX_CLASS(TQXCalendar, TQXCustomPanel)

public:
  explicit TQXCalendar(TComponent* owner);

  TMonthGrid* MonthGrid() const { return month_grid_; }
  TQXImagePanel* MonthLabel() const { return month_label_; }
  TQXButton* TodayButton() const { return today_button_; }
  TQXToolBar* BottomBar() const { return bottom_bar_; }
  TQXPopupMenu* ContextMenu() const { return context_menu_; }
  TQXAction* PrevMonthAction() const { return prev_month_; }
  TQXAction* NextMonthAction() const { return next_month_; }
  TQXAction* PrevYearAction() const { return prev_year_; }
  TQXAction* NextYearAction() const { return next_year_; }
  TQXAction* QuarterStartAction() const { return quarter_start_; }
  TQXAction* QuarterEndAction() const { return quarter_end_; }
  TQXAction* YearStartAction() const { return year_start_; }
  TQXAction* YearEndAction() const { return year_end_; }
  TQXAction* TodayAction() const { return today_; }
  TQXAction* SelectAction() const { return select_; }

  TDateTime GetToday() const { return month_grid_->Today(); }
  void SetToday(TDateTime date) { month_grid_->SetToday(date); }
  // The selected date.
  TDateTime GetDate() const { return month_grid_->GetSelectedDate(); }
  // Shows the date's month with the date selected.
  void SetDate(TDateTime date);
  // "<month> <year>" of the selected date; "Сегодня: <today>" on the today button.
  void UpdateCaptions();

  // Fired by SelectAction (a double click or Enter in the month grid).
  TNotifyEvent OnSelect;

private:
  // The month of the date, the date selected, the captions.
  void ShowDate(TDateTime date);
  void ShiftMonths(int months);
  void QuarterStart();
  void QuarterEnd();
  void YearStart();
  void YearEnd();
  void ShowToday();
  // The month grid's current cell moved: a day of the neighbouring month shows that month.
  void GridCellChanged(TObject* sender);
  void OpenContextMenu(TPoint screen_point);

  TMonthGrid* month_grid_ = nullptr;
  TQXImagePanel* month_label_ = nullptr;
  TQXButton* today_button_ = nullptr;
  TQXAction* prev_month_ = nullptr;
  TQXAction* next_month_ = nullptr;
  TQXAction* prev_year_ = nullptr;
  TQXAction* next_year_ = nullptr;
  TQXAction* quarter_start_ = nullptr;
  TQXAction* quarter_end_ = nullptr;
  TQXAction* year_start_ = nullptr;
  TQXAction* year_end_ = nullptr;
  TQXAction* today_ = nullptr;
  TQXAction* select_ = nullptr;
  TQXPopupMenu* context_menu_ = nullptr;
  TQXToolBar* bottom_bar_ = nullptr;
};

// "Календарь": a 200 x 200 frameless window of a calendar. Modal result 1 with Date set (the day
// chosen, or 0 after "Очистить"); 2 ("Отмена" or Escape) with Date as it was.
class TQXCalendarForm : public TQXStoredForm {
  QX_CLASS(TQXCalendarForm, TQXStoredForm)

public:
  explicit TQXCalendarForm(TComponent* owner);

  TQXCalendar* Calendar() const { return calendar_; }
  TQXAction* CancelAction() const { return cancel_; }
  TQXAction* ClearAction() const { return clear_; }
  // Shown when the window opens (0: today) and the answer.
  TDateTime Date = 0;

  // Today is now; the calendar shows Date, or today when Date is 0.
  void BeforeShow() override;

private:
  TQXCalendar* calendar_ = nullptr;
  TQXAction* cancel_ = nullptr;
  TQXAction* clear_ = nullptr;
};

}  // namespace qx
