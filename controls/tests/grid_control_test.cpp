// The grid control: the current cell proposed by keys and mouse without a range test, the header
// column layouts, the column list, horizontal scrolling by moved columns, the highlight's look, the
// row insertion hooks and the settings record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/grid/grid_control.h"
#include "controls/tests/grid_test_fixture.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/colors.h"

namespace qx {
namespace {

using GridControlTest = GridFixture<TQXCustomGrid2>;

TEST_F(GridControlTest, KeysProposeCellsWithoutARangeTestAndKeepOutOfTheFixedColumns) {
  Focus();
  struct Case {
    TPoint start;
    uint16_t key;
    TPoint current;
  } cases[] = {
      {{1, 0}, VK_UP, {1, -1}},    // row -1 is proposed and, with nobody to refuse it, taken
      {{3, 19}, VK_DOWN, {3, 20}},  // one past the last row as well
      {{1, 4}, VK_LEFT, {1, 4}},   // never into the fixed column
      {{3, 4}, VK_LEFT, {2, 4}},
      {{4, 2}, VK_RIGHT, {4, 2}},  // not beyond the last column
      {{2, 2}, VK_RIGHT, {3, 2}},
  };
  for (const auto& c : cases) {
    grid->SetCurrentCell(c.start);
    SendKey(c.key);
    EXPECT_EQ(grid->CurrentCell(), c.current) << c.start.X << "," << c.start.Y << " key " << c.key;
  }
}

TEST_F(GridControlTest, TheChangingHandlerSeesTheProposalAndMayReplaceIt) {
  Focus();
  grid->SetCurrentCell({1, 0});
  std::vector<TPoint> proposed;
  int changes = 0;
  // A data grid pages its data instead of leaving the rows shown.
  grid->OnCurrentCellChanging = [&](TObject*, TPoint& cell) {
    proposed.push_back(cell);
    if (cell.Y < 0) cell.Y = 0;
  };
  grid->OnCurrentCellChange = [&](TObject*) { ++changes; };
  SendKey(VK_UP);
  EXPECT_EQ(proposed, (std::vector<TPoint>{{1, -1}}));
  EXPECT_EQ(grid->CurrentCell(), (TPoint{1, 0}));
  EXPECT_EQ(changes, 0);
  SendKey(VK_DOWN);
  EXPECT_EQ(grid->CurrentCell(), (TPoint{1, 1}));
  EXPECT_EQ(changes, 1);
}

TEST_F(GridControlTest, TheMouseSetsTheCurrentCellOnlyInsideTheCells) {
  const TRect r = grid->GetCellRect({2, 3});
  const TPoint inside{r.Left + 5, r.Top + 5};
  SendMouse(grid->ClientPanel(), maDown, inside);
  EXPECT_EQ(grid->CurrentCell(), (TPoint{2, 3}));
  EXPECT_TRUE(grid->GetState(psHasFocus));  // the press focused the grid first
  // Dragging with the button held follows the pointer.
  const TRect next = grid->GetCellRect({3, 4});
  SendMouse(grid->ClientPanel(), maMove, {next.Left + 2, next.Top + 2}, {ssLeft});
  EXPECT_EQ(grid->CurrentCell(), (TPoint{3, 4}));
  SendMouse(grid->ClientPanel(), maUp, {next.Left + 2, next.Top + 2});
  // The header, the space right of the columns and a row below RowCount change nothing.
  grid->SetRowCount(3);
  for (TPoint p : {TPoint{50, 5}, TPoint{560, 100}, TPoint{150, grid->GetRowsTop() + 3 * 20 + 5}}) {
    SendMouse(grid->ClientPanel(), maClick, p);
    EXPECT_EQ(grid->CurrentCell(), (TPoint{3, 4})) << p.X << "," << p.Y;
  }
}

TEST_F(GridControlTest, ProportionalColumnsShareTheClientWidthByWeight) {
  // Size the grid so that its client panel is exactly 301 pixels wide.
  const int32_t frame = grid->Width() - grid->ClientPanel()->Width();
  grid->SetBounds(grid->Left(), grid->Top(), 301 + frame, 200);
  Application->ProcessMessages();
  ASSERT_EQ(grid->ClientPanel()->Width(), 301);
  struct Case {
    std::vector<int32_t> weights;
    std::vector<int32_t> widths;
  } cases[] = {
      {{100, 100, 100}, {101, 100, 100}},  // the weights are the widths the columns joined with
      {{100, 200}, {101, 200}},
      {{50, 50, 50, 50}, {76, 75, 75, 75}},
      {{0, 0}, {151, 150}},  // nothing to share by: the pixels go round one at a time
  };
  for (const auto& c : cases) {
    grid->SetColumnCount(0);
    grid->SetColumnLayoutMode(0);
    grid->SetColumnCount(static_cast<int32_t>(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); ++i) {
      EXPECT_EQ(grid->GetColumn(static_cast<int32_t>(i))->Weight(), 100);
      grid->GetColumn(static_cast<int32_t>(i))->SetWeight(c.weights[i]);
    }
    grid->SetColumnLayoutMode(1);
    int32_t left = 0;
    for (size_t i = 0; i < c.widths.size(); ++i) {
      TGridColumn* column = grid->GetColumn(static_cast<int32_t>(i));
      EXPECT_EQ(column->Width(), c.widths[i]) << "column " << i;
      EXPECT_EQ(column->Left(), left) << "column " << i;
      left += column->Width();
    }
  }
}

TEST_F(GridControlTest, TheColumnListFollowsTheClientPanelsChildren) {
  TGridColumn* first = grid->GetColumn(0);
  EXPECT_EQ(first->Grid(), grid);
  // A second insertion into the client panel is refused with the class library's plain exception.
  try {
    grid->ClientPanel()->InsertControl(first);
    ADD_FAILURE() << "no exception";
  } catch (const EQXException&) {
    ADD_FAILURE() << "raised as the program's own exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Колонка повторно пытается добавиться в список");
  }
  EXPECT_EQ(grid->GetColumnCount(), 5);
  // A column that leaves the client panel leaves the list and is not freed.
  TGridColumn* second = grid->GetColumn(1);
  second->SetParent(form->GetChildHost());
  EXPECT_EQ(grid->GetColumnCount(), 4);
  EXPECT_EQ(second->Grid(), nullptr);
  EXPECT_EQ(grid->Columns()->IndexOf(second), -1);
  // One that comes back joins at the end, its weight its width then.
  second->SetWidth(70);
  second->SetParent(grid->ClientPanel());
  EXPECT_EQ(grid->GetColumn(4), second);
  EXPECT_EQ(second->Weight(), 70);
  // A freed column leaves the list.
  delete grid->GetColumn(2);
  EXPECT_EQ(grid->GetColumnCount(), 4);
  for (int32_t i = 0; i < grid->GetColumnCount(); ++i) EXPECT_EQ(grid->GetColumn(i)->Grid(), grid);
}

TEST_F(GridControlTest, AColumnsHeightBecomesTheHeaderHeightOfAll) {
  int layout_changes = 0;
  grid->OnLayoutChange = [&](TObject*) { ++layout_changes; };
  grid->GetColumn(3)->SetHeight(28);
  Application->ProcessMessages();
  EXPECT_EQ(grid->HeaderHeight(), 28);
  EXPECT_EQ(grid->GetRowsTop(), 28);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(grid->GetColumn(i)->Height(), 28) << i;
  EXPECT_EQ(layout_changes, 1);
  // Hidden, the header leaves the rows at the top.
  grid->SetHeaderVisible(false);
  EXPECT_EQ(grid->GetRowsTop(), 0);
  EXPECT_FALSE(grid->GetColumn(0)->Visible());
  EXPECT_EQ(grid->GetCellRect({1, 2}), (TRect{100, 40, 200, 60}));
}

TEST_F(GridControlTest, HorizontalScrollingMovesOnlyTheScrollableColumns) {
  grid->SetColumnCount(10);
  grid->SetBounds(grid->Left(), grid->Top(), 400, 200);
  Application->ProcessMessages();
  const int32_t width = grid->ClientPanel()->GetClientRect().Right;
  ASSERT_TRUE(grid->HorizScroll()->Visible());
  EXPECT_EQ(grid->HorizScroll()->Max(), 1000);
  EXPECT_EQ(grid->HorizScroll()->PageSize(), width);
  grid->HorizScroll()->SetPosition(150);
  EXPECT_EQ(grid->ScrollSnapshot(), 150);
  EXPECT_EQ(grid->GetColumn(0)->Left(), 0);  // the fixed column stays
  for (int32_t i = 1; i < 10; ++i) {
    EXPECT_EQ(grid->GetColumn(i)->Left(), i * 100 - 150) << i;
    EXPECT_EQ(grid->GetCellRect({i, 0}).Left, i * 100 - 150) << i;
  }
  EXPECT_EQ(grid->GetCellRect({0, 0}).Left, 0);
  // The current cell comes into view: right edges meet, or the left edge meets the fixed width.
  grid->SetCurrentCell({9, 0});
  EXPECT_EQ(grid->HorizScroll()->Position(), 1000 - width);
  EXPECT_EQ(grid->GetCellRect({9, 0}).Right, width);
  grid->SetCurrentCell({2, 0});
  EXPECT_EQ(grid->HorizScroll()->Position(), 100);
  EXPECT_EQ(grid->GetCellRect({2, 0}).Left, grid->GetFixedWidth());
  // A click on the cell half under the fixed column hits the fixed one.
  EXPECT_EQ(grid->CellAt({50, grid->GetRowsTop() + 5}), (TPoint{0, 0}));
  // Cells of the fixed column do not follow the scroll into view.
  grid->SetCurrentCell({0, 1});
  EXPECT_EQ(grid->HorizScroll()->Position(), 100);
}

// Paints every cell in a colour of its column and remembers which cells it painted.
class TColouredGrid : public TQXCustomGrid2 {
public:
  using TQXCustomGrid2::TQXCustomGrid2;
  void DrawCell(const TGridCellPaint& info) override {
    painted.push_back({info.Column, info.Row});
    info.Canvas->Brush()->SetStyle(bsSolid);
    info.Canvas->Brush()->SetColor(static_cast<TColor>(0x203040 + info.Column * 0x101008));
    info.Canvas->FillRect(info.Rect);
    TQXCustomGrid2::DrawCell(info);
  }
  std::vector<TPoint> painted;
};

using GridScrollingTest = GridFixture<TColouredGrid>;

TEST_F(GridScrollingTest, AHorizontalStepMovesThePixelsRightOfTheFixedColumnAndPaintsOnlyTheStrip) {
  grid->SetColumnCount(10);
  grid->SetRowCount(5);
  grid->SetBounds(grid->Left(), grid->Top(), 455, 200);
  Application->ProcessMessages();
  const int32_t width = grid->ClientPanel()->GetClientRect().Right;
  ASSERT_TRUE(grid->HorizScroll()->Visible());
  grid->HorizScroll()->SetPosition(30);
  Application->ProcessMessages();
  grid->painted.clear();
  grid->HorizScroll()->SetPosition(40);
  Grab();
  const std::unique_ptr<TBitmap> stepped = std::move(shot);
  // Only cells reaching into the uncovered strip at the right were painted, none of the fixed column.
  ASSERT_FALSE(grid->painted.empty());
  for (TPoint cell : grid->painted) {
    EXPECT_NE(cell.X, 0);
    EXPECT_GT(grid->GetCellRect(cell).Right, width - 10) << cell.X;
  }
  // What the window shows is what painting it all anew shows.
  grid->InvalidateClient();
  Grab();
  const int32_t rows_bottom = grid->GetRowsTop() + 5 * grid->RowHeight();
  int differing = 0;
  for (int y = 0; y < rows_bottom; ++y)
    for (int x = 0; x < width; ++x)
      if (stepped->Canvas()->Pixel(x, y) != shot->Canvas()->Pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
}

TEST_F(GridControlTest, TheCurrentCellShowsARaisedFrameInsideTheFillOnlyWithoutLines) {
  Focus();
  grid->SetCurrentCell({2, 1});
  const uint32_t frame = static_cast<uint32_t>(kGridHighlightColor);
  const uint32_t light_edge = ColorShift(frame, 100);
  for (bool lines : {false, true}) {
    grid->SetDrawLines(lines);
    Grab();
    const TRect r = grid->GetCellRect({2, 1});
    const int mid = (r.Top + r.Bottom) / 2;
    if (!lines) {
      EXPECT_EQ(Pixel(r.Left, mid), frame);
      EXPECT_EQ(Pixel(r.Left + 1, mid), light_edge);
      EXPECT_EQ(Pixel(r.Right - 1, mid), frame);
    } else {
      // The fill reaches the cell's left edge; the right column is the grid line.
      EXPECT_EQ(Pixel(r.Left, mid), Pixel(r.Left + 5, mid));
      EXPECT_NE(Pixel(r.Left + 1, mid), light_edge);
      EXPECT_EQ(Pixel(r.Right - 1, mid), static_cast<uint32_t>(ColorToRGB(clSilver)));
    }
  }
}

TEST_F(GridControlTest, RowInsertionRunsTheHooksAndKeepsTheCurrentCell) {
  grid->SetCurrentCell({2, 4});
  std::vector<TPoint> proposed;
  grid->OnCurrentCellChanging = [&](TObject*, TPoint& cell) { proposed.push_back(cell); };
  grid->RowsInserted(1, -1);
  EXPECT_EQ(proposed, (std::vector<TPoint>{{-1, 4}, {2, 4}}));
  EXPECT_EQ(grid->CurrentCell(), (TPoint{2, 4}));
}

TEST_F(GridControlTest, TheSettingsRecordRoundTripsAndNamesTheFixedColumns) {
  grid->SetDrawLines(false);
  grid->SetHeaderVisible(false);
  grid->SetHeaderHeight(30);
  grid->SetFixedColumnCount(3);
  grid->SetRowHeight(25);
  TObjMaker record = TObjMaker::CreateNew();
  grid->SaveToRecord(record);
  auto* other = new TQXCustomGrid2(host.get());
  other->SetColumnCount(5);
  other->LoadFromRecord(record);
  EXPECT_FALSE(other->DrawLines());
  EXPECT_FALSE(other->HeaderVisible());
  EXPECT_EQ(other->HeaderHeight(), 30);
  EXPECT_EQ(other->FixedColumnCount(), 3);
  EXPECT_EQ(other->RowHeight(), 25);

  // A record holding only "DefaultColumnCount" 2 fixes two columns and leaves the rest.
  TObjMaker only = TObjMaker::CreateNew();
  TComponentSaver(only).WriteValue("DefaultColumnCount", IntCell(2));
  auto* fresh = new TQXCustomGrid2(host.get());
  fresh->SetColumnCount(5);
  fresh->LoadFromRecord(only);
  EXPECT_EQ(fresh->FixedColumnCount(), 2);
  EXPECT_EQ(fresh->GetFixedWidth(), 200);
  EXPECT_TRUE(fresh->DrawLines());
  EXPECT_EQ(fresh->HeaderHeight(), 20);
}

TEST_F(GridControlTest, AClickableColumnIsPressedWhileThePointerIsInsideIt) {
  TGridColumn* column = grid->GetColumn(1);
  column->SetClickable(true);
  EXPECT_TRUE(column->GetOption(poHotTrack));
  column->LeftIcons()->GetIcon(0)->SetImageName("res>ok");
  EXPECT_EQ(column->LeftIcons()->Icon(0)->Style(), 9);
  int clicks = 0;
  column->OnClick = [&](TObject*) { ++clicks; };
  SendMouse(column, maDown, {10, 5});
  EXPECT_TRUE(column->Pressed());
  EXPECT_TRUE(column->Caption()->TextStyle().Contains(tsActive));
  EXPECT_EQ(column->LeftIcons()->Icon(0)->Style() & (1u << icPressed), 1u << icPressed);
  SendMouse(column, maMove, {150, 5}, {ssLeft});
  EXPECT_FALSE(column->Pressed());
  SendMouse(column, maMove, {20, 5}, {ssLeft});
  EXPECT_TRUE(column->Pressed());
  SendMouse(column, maUp, {20, 5});
  EXPECT_FALSE(column->Pressed());
  EXPECT_FALSE(column->Tracking());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(column->LeftIcons()->Icon(0)->Style(), 9);
  // A column that is not clickable is never pressed.
  SendMouse(grid->GetColumn(2), maDown, {10, 5});
  EXPECT_FALSE(grid->GetColumn(2)->Pressed());
  SendMouse(grid->GetColumn(2), maUp, {10, 5});
}

}  // namespace
}  // namespace qx
