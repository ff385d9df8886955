/*
 * Lays out whole weeks around one month, lets the user step through days, months, quarters and
 * years, and hands the chosen day to a modal window. The selected date is stored nowhere but in
 * the grid's current cell: GetDate reads it back, and the navigation actions work out a new date
 * from it or from today, then set the month, the cell and the captions in that order. Cell moves
 * return through GridCellChanged, which turns the page when the day belongs to another month. The
 * form copies the answer to Date before it sets the modal result.
 */
#include "controls/calendar/calendar.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/dialogs/layout_builder.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Index 0 must stay Monday: IsoWeekDay, the cell arithmetic and the weekend test in FillMonth all
// count the columns from it.
const char* const kDayCaptions[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};

// Drops the time of day, so two moments of one day compare equal and differences come out in whole
// days: 45000.75 gives 45000.
int32_t Day(TDateTime date) { return static_cast<int32_t>(std::trunc(date)); }

// Monday 1 … Sunday 7.
int IsoWeekDay(TDateTime date) { return (DayOfWeek(date) + 5) % 7 + 1; }

TDateTime FirstOfMonth(TDateTime date) {
  uint16_t year, month, day;
  DecodeDate(date, year, month, day);
  return EncodeDate(year, month, 1);
}

// The year is compared too, so the same month of two different years does not match; day and time
// are ignored.
bool SameMonth(TDateTime a, TDateTime b) {
  uint16_t ya, ma, da, yb, mb, db;
  DecodeDate(a, ya, ma, da);
  DecodeDate(b, yb, mb, db);
  return ya == yb && ma == mb;
}

// Half of each of red, green and blue of both colours, added.
uint32_t MixColours(uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu); }

}  // namespace

// --- TMonthGrid ---

TMonthGrid::TMonthGrid(TComponent* owner) : TQXCellGrid(owner) {
  // The constructor does not call FillMonth: the days appear with the first SetToday or
  // SetMonthDate that changes a value.
  SetColumnCount(7);
  for (int32_t i = 0; i < 7; ++i) {
    TGridColumn* column = GetColumn(i);
    column->Caption()->SetText(kDayCaptions[i]);
    column->Caption()->SetTextStyle({tsVertAlignCenter, tsHorizAlignCenter, tsEllipsis});
    column->SetOption(poFullRepaint, true);
  }
  SetFixedColumnCount(0);
  SetColumnLayoutMode(1);
  ClientPanel()->SetOption(poFullRepaint, true);
  SetOption(poFocusable, true);
  Constraints()->SetMinWidth(160);
  Constraints()->SetMinHeight(98);
  SetDrawLines(false);
}

void TMonthGrid::SetToday(TDateTime date) {
  // The whole value is compared, time included. TQXCalendarForm passes a truncated date, so
  // opening the window again on the same day does not refill the grid.
  if (date == today_) return;
  today_ = date;
  FillMonth();
}

void TMonthGrid::SetMonthDate(TDateTime date) {
  if (date == month_date_) return;
  month_date_ = date;
  FillMonth();
}

// Steps back to Monday by the weekday of the 1st: when that is a Wednesday (3), first - 3 + 1 is
// two days earlier.
TDateTime TMonthGrid::GetFirstShownDate() const {
  const TDateTime first = FirstOfMonth(month_date_);
  return first - IsoWeekDay(first) + 1;
}

// The last day is the 1st of the next month less one, which copes with every month length. A
// Friday (5) then moves on by 7 - 5 = 2 days to Sunday.
TDateTime TMonthGrid::GetLastShownDate() const {
  const TDateTime last = IncMonth(FirstOfMonth(month_date_), 1) - 1;
  return last + 7 - IsoWeekDay(last);
}

TDateTime TMonthGrid::CellToDate(TPoint cell) const { return GetFirstShownDate() + cell.Y * 7 + cell.X; }

// The inverse of CellToDate: 9 days after the first shown Monday is column 2, row 1. The result
// depends on the month shown, so SetMonthDate must come before any selection of a date in another
// month.
TPoint TMonthGrid::DateToCell(TDateTime date) const {
  const int32_t d = Day(date) - Day(GetFirstShownDate());
  return {d % 7, d / 7};
}

// Without a cell object at the current position the date is worked out from the bare coordinates,
// so a result comes back even where no day has been filled in.
TDateTime TMonthGrid::GetSelectedDate() const {
  const TGridCell* cell = GetCurrentCellObject();
  return CellToDate(cell != nullptr ? cell->Position() : CurrentCell());
}

void TMonthGrid::SelectDate(TDateTime date) { SetCurrentCell(DateToCell(date)); }

void TMonthGrid::FitRowHeight() {
  // Guards the division below; the grid may be resized before any week has been filled in.
  if (RowCount() <= 0) return;
  const TRect inner = GetInnerRect();
  // Integer division: 155 pixels over 6 rows give 25 each, and the 5 left over stay unused at the
  // bottom.
  SetRowHeight((std::max(inner.Bottom - inner.Top, 0) - HeaderHeight()) / RowCount());
  InvalidateRows();
}

void TMonthGrid::FillMonth() {
  const TDateTime first = GetFirstShownDate();
  // Both ends are included, hence the + 1, and the span is always whole weeks. A 31-day month
  // starting on Wednesday takes 2 + 31 + 2 = 35 days, so 5 rows; a 28-day one starting on Monday
  // takes 4.
  SetRowCount(static_cast<int32_t>(std::trunc(GetLastShownDate() - first + 1)) / 7);
  const uint32_t today_colour = MixColours(static_cast<uint32_t>(kGridHighlightColor), ColorToRGB(Color()));
  for (int32_t row = 0; row < RowCount(); ++row) {
    for (int32_t column = 0; column < 7; ++column) {
      const TDateTime date = first + row * 7 + column;
      TGridCell* cell = GetCellObject({column, row});
      // An existing cell is reused and only a missing one is built. Each new cell gets a font of
      // its own because style and colour are set day by day further down.
      if (cell == nullptr) {
        cell = new TGridCell();
        GetRow(row)->SetCell(column, cell);
        // The unique_ptr keeps the font until the cell takes it over, so an exception in between
        // does not leak it.
        auto font = std::make_unique<TFont>();
        font->Assign(Font());
        TQXTextContainer* text = cell->GetText();
        text->SetTextStyle({tsVertAlignCenter, tsHorizAlignCenter});
        text->SetFont(font.get());
        text->SetBorders({0, 0, 0, 0});
        // The cell frees its font after its texts.
        cell->SetOwnedObject(font.release());
      }
      uint16_t year, month, day;
      DecodeDate(date, year, month, day);
      TQXTextContainer* text = cell->GetText();
      text->SetText(IntToStr(static_cast<int32_t>(day)));
      // Written for every cell, not just today's, because a reused cell may still carry the tint
      // from an earlier fill. The font style and colour below are reset in both branches for the
      // same reason.
      cell->SetColor(Day(date) == Day(today_) ? static_cast<TColor>(today_colour) : 0);
      TFont* font = text->Font();
      if (SameMonth(date, month_date_)) {
        font->SetStyle({fsBold});
        // Columns 0 to 4 are Monday to Friday.
        font->SetColor(column < 5 ? kCalendarWeekdayColor : kCalendarWeekendColor);
      } else {
        font->SetStyle({});
        font->SetColor(kCalendarOtherMonthColor);
      }
    }
  }
  // The number of rows may have changed from, say, 5 to 6, so the same height has to be divided
  // anew.
  FitRowHeight();
}

void TMonthGrid::ValidateCurrentCell(TPoint& cell) {
  TQXCellGrid::ValidateCurrentCell(cell);
  // The outer max wins, so a grid without rows yields row 0 rather than -1.
  cell.Y = std::max(std::min(cell.Y, RowCount() - 1), 0);
}

void TMonthGrid::Resize() {
  TQXCellGrid::Resize();
  FitRowHeight();
}

// --- TQXCalendar ---

TQXCalendar::TQXCalendar(TComponent* owner) : TQXCustomPanel(owner) {
  SetColor(clWhite);
  auto action = [this](const char* caption, const char* image, TNotifyEvent run) {
    return TQXAction::CreateWithShortCut(this, caption, image, scNone, std::move(run));
  };
  prev_year_ = action("Предыдущий год", "left_fast", [this](TObject*) { ShiftMonths(-12); });
  next_year_ = action("Следующий год", "right_fast", [this](TObject*) { ShiftMonths(12); });
  prev_month_ = action("Предыдущий месяц", "left", [this](TObject*) { ShiftMonths(-1); });
  next_month_ = action("Следующий месяц", "right", [this](TObject*) { ShiftMonths(1); });
  quarter_start_ = action("Начало квартала", "", [this](TObject*) { QuarterStart(); });
  quarter_end_ = action("Конец квартала", "", [this](TObject*) { QuarterEnd(); });
  year_start_ = action("Начало года", "", [this](TObject*) { YearStart(); });
  year_end_ = action("Конец года", "", [this](TObject*) { YearEnd(); });
  today_ = action("Сегодняшнее число", "new", [this](TObject*) { ShowToday(); });
  // OnSelect is looked up when the action runs, so an owner can assign it after construction, as
  // TQXCalendarForm does.
  select_ = action("Выбрать дату", "res>ok", [this](TObject*) {
    if (OnSelect) OnSelect(this);
  });

  TLayoutScope scope;
  TQXLayout* column = OpenLayout(this, lkColumn, 0, 2);
  TQXToolBar* top_bar = CreateToolBar(0, 1, 2);
  auto repeating = [](TQXButton* button) { button->AutoRepeat = true; };
  repeating(top_bar->AddAction(prev_year_));
  repeating(top_bar->AddAction(prev_month_));
  // The label is created in the tool bar's own layout between the back and forward buttons; the
  // later switch back to the column puts the grid and the bottom bar below it.
  SetCurrentLayout(top_bar->OwnLayout());
  month_label_ = CreateLabel("", "", {tsVertAlignCenter, tsHorizAlignCenter});
  month_label_->SetHorzSizeMode(0);
  month_label_->SetVertSizeMode(2);
  month_label_->SetItemSize({100, top_bar->ButtonSize});
  month_label_->SetParentColor(true);
  month_label_->Font()->SetSize(10);
  month_label_->Font()->SetStyle({fsBold});
  month_label_->TQXCustomPanel::SetVisible(true);
  repeating(top_bar->AddAction(next_month_));
  repeating(top_bar->AddAction(next_year_));
  SetCurrentLayout(column);

  month_grid_ = CreateInLayout<TMonthGrid>();
  month_grid_->SetFrame(fsSolid);
  month_grid_->SetFrameWidth(0);
  month_grid_->OnCurrentCellChange = [this](TObject* sender) { GridCellChanged(sender); };
  // Double click, Enter and the button all run the same action, so disabling or hiding select_
  // stops each of them in TQXCustomAction::Execute.
  month_grid_->OnDblClick = [this](TObject*) { select_->ExecuteFor(month_grid_); };
  month_grid_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) {
    // Only a plain Enter selects; with a modifier the key is left alone. Zeroing the key marks it
    // as handled.
    if (key == VK_RETURN && shift.Empty()) {
      key = 0;
      select_->ExecuteFor(month_grid_);
    } else if (key == VK_APPS) {
      key = 0;
      OpenContextMenu(GetTargetScreenPoint(month_grid_));
    }
  };
  month_grid_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) OpenContextMenu(info.ScreenPoint);
  };
  month_grid_->TQXCustomPanel::SetVisible(true);

  bottom_bar_ = CreateToolBar(0, 1, 2);
  today_button_ = bottom_bar_->AddAction(today_);
  // The picture and caption taken from the action are cleared; UpdateCaptions writes the text with
  // today's date instead.
  today_button_->Image()->SetImageName("");
  today_button_->Text()->SetText("");
  today_button_->SetHorzSizeMode(0);
  bottom_bar_->AddSeparator();
  bottom_bar_->AddAction(select_);
  for (TQXToolBar* bar : {top_bar, bottom_bar_}) bar->TQXCustomPanel::SetVisible(true);

  context_menu_ = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(context_menu_, select_);
  TQXMenuItem::CreateSeparator(context_menu_);
  TQXMenuItem::CreateForAction(context_menu_, today_);
  TQXMenuItem::CreateSeparator(context_menu_);
  TQXMenuItem::CreateForAction(context_menu_, quarter_start_);
  TQXMenuItem::CreateForAction(context_menu_, quarter_end_);
  TQXMenuItem::CreateSeparator(context_menu_);
  TQXMenuItem::CreateForAction(context_menu_, year_start_);
  TQXMenuItem::CreateForAction(context_menu_, year_end_);
}

void TQXCalendar::SetDate(TDateTime date) { ShowDate(date); }

void TQXCalendar::ShowDate(TDateTime date) {
  // The month goes first because SelectDate counts cells from the first day shown. Passing the 1st
  // makes all days of a month compare equal, so moving within it does not refill. The captions
  // come last, as they read the selection back.
  month_grid_->SetMonthDate(FirstOfMonth(date));
  month_grid_->SelectDate(date);
  UpdateCaptions();
}

void TQXCalendar::UpdateCaptions() {
  const TDateTime date = GetDate();
  uint16_t year, month, day;
  DecodeDate(date, year, month, day);
  month_label_->Text()->SetText(Format("%s %d", FormatDateTime("mmmm", date), static_cast<int>(year)));
  today_button_->Text()->SetText(Format("Сегодня: %s", DateToStr(GetToday())));
}

void TQXCalendar::ShiftMonths(int months) { ShowDate(IncMonth(GetDate(), months)); }

void TQXCalendar::QuarterStart() {
  uint16_t year, month, day;
  DecodeDate(GetDate(), year, month, day);
  // Integer division finds the quarter: August gives (8 - 1) / 3 * 3 + 1 = 7, so 1 July.
  ShowDate(EncodeDate(year, (month - 1) / 3 * 3 + 1, 1));
}

void TQXCalendar::QuarterEnd() {
  uint16_t year, month, day;
  DecodeDate(GetDate(), year, month, day);
  // Takes the day before the next quarter starts, so month lengths do not matter. May is quarter
  // 2: 1 July less one is 30 June. November is quarter 4, which becomes quarter 0 of the next
  // year: 1 January less one is 31 December.
  int quarter = (month - 1) / 3 + 1;
  int end_year = year;
  if (quarter == 4) {
    ++end_year;
    quarter = 0;
  }
  ShowDate(EncodeDate(end_year, quarter * 3 + 1, 1) - 1);
}

void TQXCalendar::YearStart() {
  uint16_t year, month, day;
  DecodeDate(GetDate(), year, month, day);
  ShowDate(EncodeDate(year, 1, 1));
}

void TQXCalendar::YearEnd() {
  uint16_t year, month, day;
  DecodeDate(GetDate(), year, month, day);
  // The truncation brings the last millisecond of the year back to 31 December as a whole day.
  ShowDate(std::trunc(EncodeDateTime(year, 12, 31, 23, 59, 59, 999)));
}

void TQXCalendar::ShowToday() {
  // Stores today itself as the month date, not the 1st. The grid shows the same weeks, but the
  // next ShowDate in this month refills once unless today is the 1st.
  month_grid_->SetMonthDate(GetToday());
  month_grid_->SelectDate(GetToday());
  UpdateCaptions();
}

void TQXCalendar::GridCellChanged(TObject*) {
  // The handler stays detached for the scope, and comes back however the scope ends.
  TValueScope<TNotifyEvent> detached(month_grid_->OnCurrentCellChange, nullptr);
  // While rows exist without their cells there is no day to follow; GetSelectedDate would fall
  // back to coordinates and could turn the page.
  if (month_grid_->GetCurrentCellObject() == nullptr) return;
  const TDateTime date = month_grid_->GetSelectedDate();
  // The captions name only the month, the year and today, so a move within the month leaves them
  // correct.
  if (SameMonth(date, month_grid_->MonthDate())) return;
  // The same date is selected again in the new month's grid. That moves the current cell, which
  // would call this handler again if it were still attached.
  ShowDate(date);
}

void TQXCalendar::OpenContextMenu(TPoint screen_point) { context_menu_->Popup(screen_point.X, screen_point.Y); }

// --- TQXCalendarForm ---

TQXCalendarForm::TQXCalendarForm(TComponent* owner) : TQXStoredForm(owner) {
  GetCaptionContainer()->SetText("Календарь");
  GetIconContainer()->SetImageName("date");
  SetOption(poSizable, true);
  Behaviour |= kFormEscapeCloses;
  Header()->TQXCustomPanel::SetVisible(false);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetFrameColor1(0);
  SetColor(clWhite);
  cancel_ = TQXAction::CreateWithShortCut(this, "Отмена", "res>cancel", scNone, [this](TObject*) { SetModalResult(2); });
  clear_ = TQXAction::CreateWithShortCut(this, "Очистить", "eraser", scNone, [this](TObject*) {
    // An empty date counts as an answer, so the caller must tell 0 apart from a day when the
    // result is 1.
    Date = 0;
    SetModalResult(1);
  });
  {
    TLayoutScope scope;
    OpenLayout(this, lkColumn, 2, 0);
    calendar_ = CreateInLayout<TQXCalendar>();
    calendar_->TQXCustomPanel::SetVisible(true);
  }
  calendar_->OnSelect = [this](TObject*) {
    Date = calendar_->GetDate();
    SetModalResult(1);
  };
  TQXToolBar* bar = calendar_->BottomBar();
  bar->AddAction(cancel_);
  TQXSpacer* spacer = bar->AddSeparator();
  TQXButton* clear_button = bar->AddAction(clear_);
  // New items join the end of the bar, after today, separator and select. The two moves, in this
  // order, give today, separator, clear, separator, select, cancel.
  spacer->SetLayoutIndex(1);
  clear_button->SetLayoutIndex(2);
  SetBounds(Left(), Top(), 200, 200);
}

void TQXCalendarForm::BeforeShow() {
  TQXStoredForm::BeforeShow();
  const TDateTime today = std::trunc(NowDateTime());
  // Must precede SetDate: the calendar's SetToday does not touch the captions, and SetDate
  // refreshes the today button from the value set here.
  calendar_->SetToday(today);
  calendar_->SetDate(Date != 0 ? Date : today);
}

}  // namespace qx
