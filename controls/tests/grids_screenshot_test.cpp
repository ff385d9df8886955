// The grids and the date picker on one desktop, grabbed into a picture to be looked at: a cell grid
// with its fixed column, header icons, a cell of three values, a cell with two buttons, a coloured
// cell and the current cell; the date picker as it opens; the widget unit's grid scrolled down
// and to the right.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controls/calendar/calendar.h"
#include "controls/grid/cell_grid.h"
#include "controls/tests/dialog_fixture.h"
#include "controls/widgets/widget_grid.h"

namespace qx {
namespace {

class GridsScreenshot : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // The default pictures of the system store, as a first start writes them.
    RegisterRegistryImageStores();
    clock.Clock().SetNow(EncodeDateTime(2024, 11, 15, 9, 0, 0, 0));
  }
  TUITestClock clock;
};

TEST_F(GridsScreenshot, CellGridDatePickerAndWidgetGrid) {
  auto* form = MakeForm<TQXForm>({10, 10, 540, 590});
  form->GetCaptionContainer()->SetText("Таблицы");
  TWinControl* c = form->GetChildHost();

  auto* grid = new TQXCellGrid(host.get());
  grid->SetBounds(10, 10, 500, 250);
  grid->SetOption(poFocusable, true);
  grid->AutoCreateCells = true;
  grid->SetColumnCount(5);
  grid->SetRowCount(6);
  grid->SetRowHeight(36);
  const char* captions[] = {"№", "Наименование", "Значения", "Действия", "Сумма"};
  const int32_t widths[] = {40, 150, 120, 110, 100};
  for (int32_t i = 0; i < 5; ++i) {
    grid->GetColumn(i)->Caption()->SetText(captions[i]);
    grid->GetColumn(i)->SetWidth(widths[i]);
  }
  grid->GetColumn(1)->LeftIcons()->GetIcon(0)->SetImageName("folder");
  grid->GetColumn(2)->RightIcons()->GetIcon(0)->SetImageName("date");
  grid->GetColumn(4)->LeftIcons()->GetIcon(0)->SetImageName("add");
  grid->GetColumn(4)->RightIcons()->GetIcon(0)->SetImageName("ok");
  grid->SetParent(c);
  const char* names[] = {"Договор поставки", "Счёт на оплату", "Акт сверки расчётов с поставщиком", "Накладная",
                         "Доверенность", "Платёжное поручение"};
  for (int32_t row = 0; row < 6; ++row) {
    grid->GetCellObject({0, row})->GetText()->SetText(std::to_string(row + 1));
    grid->GetCellObject({1, row})->GetText()->SetText(names[row]);
    grid->GetCellObject({4, row})->GetText()->SetText(std::to_string((row + 1) * 1250) + ",00");
  }
  TGridCell* three = grid->GetCellObject({2, 1});
  three->GetValue(0)->GetText()->SetText("первое");
  three->GetValue(1)->GetText()->SetText("второе");
  three->GetValue(2)->GetText()->SetText("третье");
  TGridCell* buttons = grid->GetCellObject({3, 2});
  buttons->GetText()->SetText("Файл");
  buttons->SetButtonCount(2);
  buttons->GetButton(0)->Image()->SetImageName("edit");
  buttons->GetButton(1)->Image()->SetImageName("delete");
  grid->GetCellObject({4, 3})->SetColor(0x99E6FF);
  TGridCell* picture = grid->GetCellObject({2, 4});
  picture->GetImage()->SetImageName("image");
  picture->GetText()->SetText("с картинкой");
  grid->SetCurrentCell({1, 3});

  auto* wide = new widget_grid::TQXCellGrid(host.get());
  wide->SetBounds(10, 275, 500, 250);
  wide->SetColumnCount(8);
  wide->SetRowCount(9);
  wide->GetColumn(0)->SetWidth(50);
  wide->VertScroll()->SetMax(200);
  wide->VertScroll()->SetPageSize(9);
  wide->VertScroll()->SetVisible(true);
  for (int32_t i = 0; i < 8; ++i) wide->GetColumn(i)->Caption()->SetText(i == 0 ? "Строка" : "Поле " + std::to_string(i));
  wide->GetColumn(1)->LeftIcons()->GetIcon(0)->SetImageName("view");
  wide->SetParent(c);
  Application->ProcessMessages();
  // Scrolled down three rows and right by 60 pixels; the owner fills the rows that came in.
  wide->VertScroll()->SetPosition(3);
  wide->HorizScroll()->SetPosition(60);
  for (int32_t row = 0; row < 9; ++row) {
    const int32_t logical = wide->ToLogical({0, row}).Y;
    wide->GetCell(0, row)->Text()->SetText(std::to_string(logical + 1));
    for (int32_t column = 1; column < 8; ++column)
      wide->GetCell(column, row)->Text()->SetText("ячейка " + std::to_string(logical + 1) + "." + std::to_string(column));
  }
  wide->SetFocusedCell({2, 5});

  auto* picker = new TQXCalendarForm(host.get());
  picker->SetParent(desktop);
  picker->SetBounds(560, 40, 200, 200);
  picker->Date = EncodeDate(2024, 11, 22);
  picker->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  grid->SetFocus();
  Application->ProcessMessages();

  // What the picture must show.
  EXPECT_EQ(grid->GetCellObject({2, 1})->GetValueCount(), 3);
  EXPECT_EQ(picker->Calendar()->GetDate(), EncodeDate(2024, 11, 22));
  EXPECT_EQ(picker->Calendar()->TodayButton()->Text()->Text(), "Сегодня: 15.11.2024");
  EXPECT_EQ(picker->Calendar()->MonthGrid()->RowCount(), 5);
  EXPECT_EQ(wide->GetCellRect(1, 0).Left, 50 - 60);  // under the fixed column, which paints over it
  EXPECT_EQ(wide->GetCell(1, 0)->Text()->Text(), "ячейка 4.1");
  const std::filesystem::path dir(TestOutputDir());
  ASSERT_TRUE(SaveWindowScreenshot(desktop, (dir / "grids_and_calendar.png").string()));
  ASSERT_TRUE(SaveWindowScreenshot(picker, (dir / "date_picker.png").string()));
}

}  // namespace
}  // namespace qx
