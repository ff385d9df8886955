// The month calendar and the date picker: the weeks shown for a month, the colours of the days,
// the navigation actions, a grey day clicked, the keyboard kept within the weeks, selection by Enter
// and double click, and the picker's answers driven from inside its modal loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/calendar/calendar.h"
#include "controls/tests/dialog_fixture.h"

namespace qx {
namespace {

TDateTime D(int day, int month, int year) { return EncodeDate(year, month, day); }

std::string Text(TDateTime date) { return DateToStr(date); }

class CalendarTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    clock.Clock().SetNow(EncodeDateTime(2024, 11, 15, 10, 30, 0, 0));
  }
  TQXCalendar* MakeCalendar() {
    auto* form = MakeForm<TQXForm>({10, 10, 300, 320});
    auto* calendar = new TQXCalendar(host.get());
    calendar->SetBounds(0, 0, 240, 240);
    calendar->SetParent(form->GetChildHost());
    calendar->SetToday(D(15, 11, 2024));
    calendar->SetDate(D(15, 11, 2024));
    Application->ProcessMessages();
    return calendar;
  }
  // Clicks far enough apart in time not to make double clicks.
  void ClickCell(TMonthGrid* grid, TPoint cell, TMouseAction action = maClick) {
    clock.Advance(1000);
    const TRect r = grid->GetCellRect(cell);
    SendMouse(grid->ClientPanel(), action, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  TUITestClock clock;
};

TEST_F(CalendarTest, AMonthShowsTheWeeksFromMondayThatHoldIt) {
  auto* grid = new TMonthGrid(host.get());
  struct Case {
    TDateTime month;
    int32_t rows;
    TDateTime first, last;
  } cases[] = {
      {D(10, 2, 2010), 4, D(1, 2, 2010), D(28, 2, 2010)},   // 28 days from a Monday
      {D(31, 8, 2010), 6, D(26, 7, 2010), D(5, 9, 2010)},   // 31 days from a Sunday
      {D(15, 11, 2024), 5, D(28, 10, 2024), D(1, 12, 2024)},
      {D(1, 3, 2021), 5, D(1, 3, 2021), D(4, 4, 2021)},
  };
  for (const auto& c : cases) {
    grid->SetMonthDate(c.month);
    EXPECT_EQ(grid->RowCount(), c.rows) << Text(c.month);
    EXPECT_EQ(Text(grid->GetFirstShownDate()), Text(c.first));
    EXPECT_EQ(Text(grid->GetLastShownDate()), Text(c.last));
    EXPECT_EQ(Text(grid->CellToDate({6, c.rows - 1})), Text(c.last));
    EXPECT_EQ(grid->DateToCell(c.last), (TPoint{6, c.rows - 1}));
    for (int32_t row = 0; row < c.rows; ++row)
      for (int32_t column = 0; column < 7; ++column) ASSERT_NE(grid->GetCellObject({column, row}), nullptr);
  }
  EXPECT_EQ(grid->GetColumn(0)->Caption()->Text(), "Пн");
  EXPECT_EQ(grid->GetColumn(6)->Caption()->Text(), "Вс");
  EXPECT_EQ(grid->FixedColumnCount(), 0);
}

TEST_F(CalendarTest, DaysAreColouredByMonthWeekendAndToday) {
  auto* grid = new TMonthGrid(host.get());
  grid->SetMonthDate(D(15, 11, 2024));
  grid->SetToday(D(1, 12, 2024));  // a day of the next month, shown in the last row
  // The literal colours: today is the highlight 0xE06828 mixed half and half with the white grid.
  struct Case {
    TPoint cell;
    const char* day;
    TColor font;
    bool bold;
    TColor fill;
  } cases[] = {
      {{0, 0}, "28", 0xAFAFAF, false, 0},    // October, grey
      {{4, 0}, "1", 0, true, 0},             // Friday, 1 November, black
      {{5, 0}, "2", 255, true, 0},           // Saturday, red
      {{6, 4}, "1", 0xAFAFAF, false, 0xEFB393},  // today, in December
  };
  for (const auto& c : cases) {
    TGridCell* cell = grid->GetCellObject(c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetText()->Text(), c.day);
    EXPECT_EQ(cell->GetText()->Font()->Color(), c.font) << c.day;
    EXPECT_EQ(cell->GetText()->Font()->Style().Contains(fsBold), c.bold) << c.day;
    EXPECT_EQ(cell->Color(), c.fill) << c.day;
  }
  // Each cell has a font of its own: colouring one leaves the others and the grid's alone.
  EXPECT_NE(grid->GetCellObject({0, 0})->GetText()->Font(), grid->GetCellObject({1, 0})->GetText()->Font());
  EXPECT_EQ(grid->Font()->Color(), clBlack);
}

TEST_F(CalendarTest, TheNavigationActionsMoveTheSelectedDate) {
  TQXCalendar* calendar = MakeCalendar();
  calendar->SetToday(D(3, 3, 2025));
  struct Case {
    TDateTime from;
    TQXAction* action;
    TDateTime to;
  } cases[] = {
      {D(15, 11, 2024), calendar->QuarterEndAction(), D(31, 12, 2024)},
      {D(15, 11, 2024), calendar->QuarterStartAction(), D(1, 10, 2024)},
      {D(10, 2, 2024), calendar->QuarterEndAction(), D(31, 3, 2024)},
      {D(15, 11, 2024), calendar->YearStartAction(), D(1, 1, 2024)},
      {D(15, 11, 2024), calendar->YearEndAction(), D(31, 12, 2024)},
      {D(15, 11, 2024), calendar->PrevMonthAction(), D(15, 10, 2024)},
      {D(31, 1, 2024), calendar->NextMonthAction(), D(29, 2, 2024)},  // cut to the month's length
      {D(29, 2, 2024), calendar->PrevYearAction(), D(28, 2, 2023)},
      {D(15, 11, 2024), calendar->NextYearAction(), D(15, 11, 2025)},
      {D(15, 11, 2024), calendar->TodayAction(), D(3, 3, 2025)},
  };
  for (const auto& c : cases) {
    calendar->SetDate(c.from);
    EXPECT_TRUE(c.action->Execute()) << c.action->Caption();
    EXPECT_EQ(Text(calendar->GetDate()), Text(c.to)) << c.action->Caption();
    uint16_t year, month, day, shown_year, shown_month;
    DecodeDate(c.to, year, month, day);
    DecodeDate(calendar->MonthGrid()->MonthDate(), shown_year, shown_month, day);
    EXPECT_EQ(shown_month, month) << c.action->Caption();
    EXPECT_EQ(calendar->MonthLabel()->Text()->Text(),
              Format("%s %d", FormatDateTime("mmmm", c.to), static_cast<int>(year)));
  }
  EXPECT_EQ(calendar->TodayButton()->Text()->Text(), "Сегодня: 03.03.2025");
  // The menu holds the selection, today and the period actions, with separators between.
  std::vector<std::string> items;
  for (int i = 0; i < calendar->ContextMenu()->Items()->Count(); ++i) {
    auto* item = static_cast<TQXMenuItem*>(calendar->ContextMenu()->Items()->Items(i));
    items.push_back(item->IsSeparator() ? "-" : item->CaptionBox()->Text());
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Выбрать дату", "-", "Сегодняшнее число", "-", "Начало квартала",
                                             "Конец квартала", "-", "Начало года", "Конец года"}));
}

TEST_F(CalendarTest, AGreyDayOfTheNextMonthShowsThatMonthWithTheDaySelected) {
  TQXCalendar* calendar = MakeCalendar();
  TMonthGrid* grid = calendar->MonthGrid();
  ASSERT_EQ(grid->RowCount(), 5);
  ClickCell(grid, {6, 4});  // Sunday, 1 December
  EXPECT_EQ(Text(calendar->GetDate()), "01.12.2024");
  EXPECT_EQ(grid->RowCount(), 6);  // December 2024 takes six weeks
  EXPECT_EQ(grid->CurrentCell(), (TPoint{6, 0}));
  EXPECT_EQ(calendar->MonthLabel()->Text()->Text(), Format("%s %d", FormatDateTime("mmmm", D(1, 12, 2024)), 2024));
  // And back through a grey day of the month before.
  ClickCell(grid, {5, 0});  // Saturday, 30 November
  EXPECT_EQ(Text(calendar->GetDate()), "30.11.2024");
  EXPECT_EQ(grid->CurrentCell(), (TPoint{5, 4}));
  // A day of the month itself moves nothing else.
  ClickCell(grid, {2, 2});
  EXPECT_EQ(Text(calendar->GetDate()), "13.11.2024");
  EXPECT_EQ(Text(grid->MonthDate()), "01.11.2024");
}

TEST_F(CalendarTest, TheKeyboardStaysWithinTheWeeksShown) {
  TQXCalendar* calendar = MakeCalendar();
  TMonthGrid* grid = calendar->MonthGrid();
  grid->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(grid->GetState(psHasFocus));
  // February 2010 fills its four weeks exactly: no grey day to step onto.
  struct Case {
    TDateTime from;
    uint16_t key;
    const char* to;
  } cases[] = {
      {D(24, 2, 2010), VK_DOWN, "24.02.2010"},   // the last row stays the last
      {D(3, 2, 2010), VK_UP, "03.02.2010"},      // the first row the first
      {D(1, 2, 2010), VK_LEFT, "01.02.2010"},    // Monday has nothing on its left
      {D(28, 2, 2010), VK_RIGHT, "28.02.2010"},  // Sunday nothing on its right
      {D(17, 2, 2010), VK_DOWN, "24.02.2010"},
      {D(6, 11, 2024), VK_UP, "30.10.2024"},  // a grey day reached by a key shows its month
  };
  for (const auto& c : cases) {
    calendar->SetDate(c.from);
    SendKey(c.key);
    EXPECT_EQ(Text(calendar->GetDate()), c.to) << Text(c.from) << " key " << c.key;
  }
  EXPECT_EQ(grid->RowCount(), 5);  // October 2024
  EXPECT_EQ(grid->CurrentCell(), (TPoint{2, 4}));
}

TEST_F(CalendarTest, EnterAndADoubleClickSelect) {
  TQXCalendar* calendar = MakeCalendar();
  std::vector<std::string> selected;
  calendar->OnSelect = [&](TObject* sender) {
    EXPECT_EQ(sender, calendar);
    selected.push_back(Text(calendar->GetDate()));
  };
  calendar->MonthGrid()->SetFocus();
  Application->ProcessMessages();
  SendKey(VK_RETURN);
  SendKey(VK_RETURN, {ssShift});  // not with a shift key held
  ClickCell(calendar->MonthGrid(), {3, 3}, maDoubleClick);
  EXPECT_EQ(selected, (std::vector<std::string>{"15.11.2024", "21.11.2024"}));
}

class CalendarFormTest : public CalendarTest {
protected:
  TQXCalendarForm* MakeForm() {
    auto* form = new TQXCalendarForm(host.get());
    form->SetParent(desktop);
    return form;
  }
  // Runs the step from inside the modal loop that Execute starts.
  bool ExecuteWith(TQXCalendarForm* form, std::function<void()> step) {
    later->Run(std::move(step));
    return form->Execute();
  }
  // The caption of the action behind each item of the calendar's bottom bar, "|" for a spacer.
  static std::vector<std::string> BottomBar(TQXCalendarForm* form) {
    std::vector<std::string> items;
    TQXLayout* layout = form->Calendar()->BottomBar()->OwnLayout();
    for (int32_t i = 0; i < layout->Count(); ++i) {
      TObject* item = layout->GetItem(i).Item;
      if (dynamic_cast<TQXSpacer*>(item) != nullptr) {
        items.push_back("|");
      } else if (auto* button = dynamic_cast<TQXButton*>(item)) {
        auto* action = dynamic_cast<TCustomAction*>(button->Action());
        items.push_back(action != nullptr ? action->Caption() : "?");
      }
    }
    return items;
  }
};

TEST_F(CalendarFormTest, OpenedWithoutADateItShowsTodayAndClearingAnswersAnEmptyDate) {
  TQXCalendarForm* form = MakeForm();
  EXPECT_EQ(form->GetCaptionContainer()->Text(), "Календарь");
  EXPECT_EQ(form->Width(), 200);
  EXPECT_EQ(form->Height(), 200);
  EXPECT_EQ(BottomBar(form),
            (std::vector<std::string>{"Сегодняшнее число", "|", "Очистить", "|", "Выбрать дату", "Отмена"}));
  form->Date = 0;
  std::string shown, today_button;
  const bool chosen = ExecuteWith(form, [&] {
    shown = Text(form->Calendar()->GetDate());
    today_button = form->Calendar()->TodayButton()->Text()->Text();
    form->ClearAction()->Execute();
  });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(form->ModalResult(), 1);
  EXPECT_EQ(form->Date, 0);
  EXPECT_EQ(shown, "15.11.2024");  // now, from the clock
  EXPECT_EQ(today_button, "Сегодня: 15.11.2024");
}

TEST_F(CalendarFormTest, TheAnswersOfTheWindow) {
  struct Case {
    const char* name;
    std::function<void(TQXCalendarForm*)> step;
    int32_t result;
    const char* date;
  } cases[] = {
      {"Enter on the date shown",
       [](TQXCalendarForm* f) {
         f->Calendar()->MonthGrid()->SetFocus();
         SendKey(VK_RETURN);
       },
       1, "03.02.2025"},
      {"a day chosen and selected",
       [](TQXCalendarForm* f) {
         f->Calendar()->SetDate(D(20, 2, 2025));
         f->Calendar()->SelectAction()->Execute();
       },
       1, "20.02.2025"},
      {"cancelled", [](TQXCalendarForm* f) { f->CancelAction()->Execute(); }, 2, "03.02.2025"},
      {"Escape",
       [](TQXCalendarForm* f) {
         f->Calendar()->MonthGrid()->SetFocus();
         SendKey(VK_ESCAPE);
       },
       2, "03.02.2025"},
  };
  for (const auto& c : cases) {
    TQXCalendarForm* form = MakeForm();
    form->Date = D(3, 2, 2025);
    const bool chosen = ExecuteWith(form, [&] { c.step(form); });
    EXPECT_EQ(chosen, c.result == 1) << c.name;
    EXPECT_EQ(form->ModalResult(), c.result) << c.name;
    EXPECT_EQ(Text(form->Date), c.date) << c.name;
    delete form;
  }
}

}  // namespace
}  // namespace qx
