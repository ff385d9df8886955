// The widget unit's cell grid: the row-header column that never takes the focus, the visible cell
// rows moving with the vertical scroll, the focused row kept in view, hot and pressed header cells,
// the look of the focused cell and columns sized to their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/widget_grid.h"

namespace qx {
namespace {

using widget_grid::TGridCell;
using widget_grid::TQXCellGrid;

// An owner that fills the visible rows with the texts of the logical rows they show: "r<row>c<col>".
class TFilledGrid : public TQXCellGrid {
public:
  explicit TFilledGrid(TComponent* owner) : TQXCellGrid(owner) {}
  void ScrollRows(int32_t delta) override {
    TQXCellGrid::ScrollRows(delta);
    if (filling) Fill();
  }
  void RowCountChanged() override {
    TQXCellGrid::RowCountChanged();
    if (filling) Fill();
  }
  void Fill() {
    for (int32_t row = 0; row < RowCount(); ++row)
      for (int32_t column = 0; column < GetColumnCount(); ++column) {
        TGridCell* cell = GetCell(column, row);
        if (cell->HasText()) continue;
        const int32_t logical = ToLogical({column, row}).Y;
        cell->Text()->SetText("r" + std::to_string(logical) + "c" + std::to_string(column));
        SetRowData(row, logical);
      }
  }
  bool filling = true;
};

class WidgetGridTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({10, 10, 560, 420});
    grid = new TFilledGrid(host.get());
    grid->SetBounds(10, 10, 500, 300);
    grid->SetOption(poFocusable, true);
    grid->SetColumnCount(4);
    grid->SetRowCount(10);
    grid->VertScroll()->SetMax(1000);
    grid->VertScroll()->SetPageSize(10);
    grid->SetParent(form->GetChildHost());
    Application->ProcessMessages();
  }
  TPoint CellCentre(int32_t column, int32_t row) {
    const TRect r = grid->GetCellRect(column, row);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  std::string TextAt(int32_t column, int32_t row) { return grid->GetCell(column, row)->Text()->Text(); }

  TQXForm* form = nullptr;
  TFilledGrid* grid = nullptr;
};

TEST_F(WidgetGridTest, TheRowHeaderColumnNeverTakesTheFocus) {
  grid->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(grid->GetState(psHasFocus));
  EXPECT_EQ(grid->FocusedCell(), (TPoint{1, 0}));
  struct Case {
    const char* name;
    std::function<void()> act;
    TPoint focused;
  } cases[] = {
      {"a click on column 0", [&] { SendMouse(grid->ClientPanel(), maClick, CellCentre(0, 3)); }, {1, 0}},
      {"a click on column 2", [&] { SendMouse(grid->ClientPanel(), maClick, CellCentre(2, 3)); }, {2, 3}},
      {"Left twice", [&] { SendKey(VK_LEFT); SendKey(VK_LEFT); }, {1, 3}},
      {"a drag onto column 0",
       [&] {
         SendMouse(grid->ClientPanel(), maDown, CellCentre(2, 4));
         SendMouse(grid->ClientPanel(), maMove, CellCentre(0, 5), {ssLeft});
         SendMouse(grid->ClientPanel(), maUp, CellCentre(0, 5));
       },
       {2, 4}},
      {"Right past the last column", [&] { SendKey(VK_RIGHT); SendKey(VK_RIGHT); SendKey(VK_RIGHT); }, {3, 4}},
  };
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(grid->FocusedCell(), c.focused) << c.name;
  }
}

TEST_F(WidgetGridTest, ScrollingMovesTheCellRowsAndLeavesTheNewRowsEmpty) {
  ASSERT_EQ(TextAt(1, 0), "r0c1");
  std::vector<TGridCell*> before;
  for (int32_t row = 0; row < 10; ++row) before.push_back(grid->GetCell(1, row));
  grid->filling = false;
  // Down one row: rows 1..9 become 0..8, the same cell objects renumbered; row 9 is new and empty.
  grid->VertScroll()->SetPosition(1);
  for (int32_t row = 0; row < 9; ++row) {
    EXPECT_EQ(grid->GetCell(1, row), before[static_cast<size_t>(row) + 1]) << row;
    EXPECT_EQ(grid->GetCell(1, row)->Cell(), (TPoint{1, row}));
    EXPECT_EQ(TextAt(1, row), "r" + std::to_string(row + 1) + "c1");
    EXPECT_EQ(grid->GetRowData(row), row + 1);
  }
  EXPECT_FALSE(grid->GetCell(1, 9)->HasText());
  EXPECT_EQ(grid->GetCell(1, 9)->Cell(), (TPoint{1, 9}));
  EXPECT_EQ(grid->GetRowData(9), 0);
  // Back up one row: the top row is empty, the others move down; the bottom one falls out.
  grid->VertScroll()->SetPosition(0);
  EXPECT_FALSE(grid->GetCell(1, 0)->HasText());
  EXPECT_EQ(grid->GetRowData(0), 0);
  EXPECT_EQ(TextAt(1, 1), "r1c1");
  EXPECT_EQ(grid->GetCell(1, 1), before[1]);
  // A jump further than the rows shown leaves every row empty.
  grid->VertScroll()->SetPosition(500);
  for (int32_t row = 0; row < 10; ++row) EXPECT_FALSE(grid->GetCell(2, row)->HasText()) << row;
  // The owner fills what came into view.
  grid->filling = true;
  grid->Fill();
  EXPECT_EQ(TextAt(2, 0), "r500c2");
}

TEST_F(WidgetGridTest, TheFocusedRowStaysInViewAndWithinTheRange) {
  grid->SetFocus();
  Application->ProcessMessages();
  grid->SetFocusedCell({2, 9});
  EXPECT_EQ(grid->VertScroll()->Position(), 0);
  SendKey(VK_DOWN);
  EXPECT_EQ(grid->FocusedCell(), (TPoint{2, 10}));
  EXPECT_EQ(grid->VertScroll()->Position(), 1);
  EXPECT_EQ(TextAt(2, 9), "r10c2");  // the row that came in was filled
  grid->SetFocusedCell({2, 5000});
  EXPECT_EQ(grid->FocusedCell(), (TPoint{2, 999}));
  EXPECT_EQ(grid->VertScroll()->Position(), 990);
  SendKey(VK_DOWN);
  EXPECT_EQ(grid->FocusedCell(), (TPoint{2, 999}));
  grid->SetFocusedCell({2, -3});
  EXPECT_EQ(grid->FocusedCell(), (TPoint{2, 0}));
  EXPECT_EQ(grid->VertScroll()->Position(), 0);
  SendKey(VK_UP);
  EXPECT_EQ(grid->FocusedCell(), (TPoint{2, 0}));
}

TEST_F(WidgetGridTest, HeaderAndRowHeaderCellsAreHotAndHeadersPressed) {
  struct Case {
    TPoint over;
    TPoint hot;
  } cases[] = {
      {{2, -1}, {2, -1}},  // a header cell
      {{0, 4}, {0, 4}},    // a row-header cell
      {{2, 4}, {-1, -1}},  // any other cell
  };
  for (const auto& c : cases) {
    SendMouse(grid->ClientPanel(), maMove, CellCentre(c.over.X, c.over.Y));
    EXPECT_EQ(grid->HotCell, c.hot) << c.over.X << "," << c.over.Y;
  }
  SendMouse(grid->ClientPanel(), maDown, CellCentre(3, -1));
  EXPECT_TRUE(grid->GetColumn(3)->Pressed());
  EXPECT_TRUE(grid->GetColumn(3)->Caption()->TextStyle().Contains(tsActive));
  EXPECT_EQ(grid->PressedCell, (TPoint{3, -1}));
  SendMouse(grid->ClientPanel(), maUp, CellCentre(3, -1));
  EXPECT_FALSE(grid->GetColumn(3)->Pressed());
  EXPECT_EQ(grid->PressedCell, (TPoint{-1, -1}));
  // Without the fixed first column, column 0 scrolls with the others and is still the row header.
  grid->FixedFirstColumn = false;
  grid->SetBounds(grid->Left(), grid->Top(), 250, 300);
  Application->ProcessMessages();
  ASSERT_TRUE(grid->HorizScroll()->Visible());
  grid->HorizScroll()->SetPosition(30);
  EXPECT_EQ(grid->GetCellRect(0, 2).Left, -30);
  SendMouse(grid->ClientPanel(), maMove, {20, CellCentre(0, 2).Y});
  EXPECT_EQ(grid->HotCell, (TPoint{0, 2}));
  // Scrolling the rows takes the hot row-header cell along.
  grid->VertScroll()->SetPosition(1);
  EXPECT_EQ(grid->HotCell, (TPoint{0, 1}));
}

TEST_F(WidgetGridTest, TheFocusedCellShowsItsTextInWhite) {
  grid->SetFocus();
  grid->SetFocusedCell({2, 1});
  grid->GetCell(2, 1)->Text()->SetText("ЖЖЖЖ");
  grid->GetCell(3, 1)->Text()->SetText("ЖЖЖЖ");
  Application->ProcessMessages();
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(grid->ClientPanel(), shot));
  // Pixels of the cell whose every channel is at least (light) or at most (dark) a limit that the
  // highlight's blue never reaches: the letters' cores, however their edges are smoothed.
  auto count = [&](int32_t column, bool light) {
    const TRect r = grid->GetCellRect(column, 1);
    int n = 0;
    for (int y = r.Top; y < r.Bottom - 1; ++y)
      for (int x = r.Left; x < r.Right - 1; ++x) {
        const uint32_t c = static_cast<uint32_t>(shot.Canvas()->Pixel(x, y));
        const uint32_t lo = std::min({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
        const uint32_t hi = std::max({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
        if (light ? lo >= 0xC0 : hi <= 0x40) ++n;
      }
    return n;
  };
  EXPECT_GT(count(2, true), 10);  // white letters on the highlight
  EXPECT_EQ(count(2, false), 0);
  EXPECT_GT(count(3, false), 10);  // black ones elsewhere
}

TEST_F(WidgetGridTest, ColumnsFromTheSecondOnGrowToTheirWidestText) {
  grid->GetColumn(0)->SetWidth(30);
  grid->GetCell(0, 0)->Text()->SetText(std::string(40, 'W'));
  grid->GetCell(2, 3)->Text()->SetText(std::string(40, 'W'));
  grid->GetColumn(3)->SetWidth(400);
  grid->AutoSizeColumns();
  EXPECT_EQ(grid->GetColumn(0)->Width(), 30);  // the row header keeps its width
  TCanvas& canvas = *grid->ClientPanel()->Canvas();
  canvas.Font()->Assign(grid->Font());
  EXPECT_EQ(grid->GetColumn(2)->Width(), canvas.TextWidth(std::string(40, 'W')) + 8 + 1);
  EXPECT_EQ(grid->GetColumn(3)->Width(), 400);  // never narrower
}

}  // namespace
}  // namespace qx
