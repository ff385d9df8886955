// The cell grid: value bands and button places as painted and hit, pressing and releasing cell
// buttons, cell colours, rows with and without cells, hints for cut texts, row insertion moving
// the cell objects, cell pictures drawn after any names before, buttons bound to actions and cells
// hearing their grid's font.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/grid/cell_grid.h"
#include "controls/tests/grid_test_fixture.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

class CellGridTest : public GridFixture<TQXCellGrid> {
protected:
  void SetUp() override {
    GridFixture<TQXCellGrid>::SetUp();
    grid->AutoCreateCells = true;
    grid->SetRowCount(6);
  }
  TGridCell* Cell(int32_t column, int32_t row) { return grid->GetCellObject({column, row}); }
  // A point of the cell, cell-relative, in client-panel coordinates.
  TPoint At(TGridCell* cell, TPoint p) {
    const TRect r = cell->GetRect();
    return {r.Left + p.X, r.Top + p.Y};
  }
};

TEST_F(CellGridTest, ValuesAreDrawnInBandsAndButtonsStandAtTheRightEdge) {
  TGridCell* cell = Cell(2, 1);
  std::vector<TRect> drawn(3);
  for (int32_t k = 0; k < 3; ++k) {
    TQXTextContainer* text = cell->GetValue(k)->GetText();
    text->SetText(std::string(1, static_cast<char>('A' + k)));
    // The rectangle a text was last drawn into, as it is measured after drawing.
    text->GetOwnerInfo().OnGetDrawRect = [&drawn, k](TObject*, TRect& r) { drawn[static_cast<size_t>(k)] = r; };
  }
  grid->SetDrawLines(false);
  Grab();
  const TRect r = cell->GetRect();
  ASSERT_EQ(r.Bottom - r.Top, 20);
  const int32_t bands[][2] = {{0, 6}, {6, 13}, {13, 20}};
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(drawn[static_cast<size_t>(k)].Top - r.Top, bands[k][0]) << k;
    EXPECT_EQ(drawn[static_cast<size_t>(k)].Bottom - r.Top, bands[k][1]) << k;
  }

  // Two buttons in a cell 100 wide and 20 high: 60-80 and 80-100; the text keeps left of them.
  TGridCell* buttons = Cell(3, 2);
  buttons->GetText()->SetText("x");
  TRect text_rect{};
  buttons->GetText()->GetOwnerInfo().OnGetDrawRect = [&](TObject*, TRect& rr) { text_rect = rr; };
  buttons->SetButtonCount(2);
  EXPECT_EQ(buttons->GetButton(0)->GetRect(), (TRect{60, 0, 80, 20}));
  EXPECT_EQ(buttons->GetButton(1)->GetRect(), (TRect{80, 0, 100, 20}));
  EXPECT_EQ(buttons->ButtonAt({59, 10}), nullptr);
  EXPECT_EQ(buttons->ButtonAt({60, 10}), buttons->GetButton(0));
  EXPECT_EQ(buttons->ButtonAt({99, 19}), buttons->GetButton(1));
  Grab();
  EXPECT_EQ(text_rect.Right - buttons->GetRect().Left, 60);
  // Fewer buttons free the rest; none empties the list.
  buttons->SetButtonCount(1);
  EXPECT_EQ(buttons->GetButtonCount(), 1);
  EXPECT_EQ(buttons->GetButton(0)->GetRect(), (TRect{80, 0, 100, 20}));
  buttons->SetButtonCount(0);
  EXPECT_EQ(buttons->GetButtonCount(), 0);
  EXPECT_EQ(buttons->ButtonAt({90, 10}), nullptr);
}

TEST_F(CellGridTest, AButtonClicksOnceWhenReleasedOverItAndAlwaysComesUp) {
  TGridCell* cell = Cell(2, 2);
  cell->SetButtonCount(1);
  TGCButton* button = cell->GetButton(0);
  int clicks = 0;
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++clicks;
  };
  const TPoint on = At(cell, {90, 10});
  struct Case {
    const char* name;
    TPoint press, release;
    int clicks;
  } cases[] = {
      {"pressed and released on it", on, on, 1},
      {"released on the same cell beside it", on, At(cell, {20, 10}), 0},
      {"released over another cell", on, At(Cell(1, 4), {10, 10}), 0},
      {"released outside every cell", on, {560, 250}, 0},
      {"pressed beside it, released on it", At(cell, {20, 10}), on, 0},
  };
  for (const auto& c : cases) {
    clicks = 0;
    SendMouse(grid->ClientPanel(), maDown, c.press);
    EXPECT_EQ(button->Down(), c.press == on) << c.name;
    SendMouse(grid->ClientPanel(), maMove, c.release, {ssLeft});
    SendMouse(grid->ClientPanel(), maUp, c.release);
    EXPECT_EQ(clicks, c.clicks) << c.name;
    EXPECT_FALSE(button->Down()) << c.name;
  }
}

// The first row of what the item skin fills, focused, over a rectangle of that height.
uint32_t ItemSkinFillTop(uint32_t colour, int32_t height) {
  TBitmap bitmap(4, height);
  TCustomSkin& skin = *Skins().GetSkin(7);
  skin.BeginPaint(bitmap.Canvas());
  skin.SetBackgroundColor(colour);
  skin.FillBackground({0, 0, 4, height}, kSkinFocused);
  skin.EndPaint();
  return static_cast<uint32_t>(bitmap.Canvas()->Pixel(1, 0)) & 0xFFFFFFu;
}

TEST_F(CellGridTest, ACellColourFillsItAndTheCurrentCellTakesHalfOfItInTheItemSkin) {
  Focus();
  for (TGridCell* cell : {Cell(1, 1), Cell(2, 1)}) {
    cell->SetColor(255);
    cell->GetValue(0);  // a value with nothing in it still has its background
  }
  grid->SetCurrentCell({2, 1});
  Grab();
  const int32_t band = grid->RowHeight() - 1;  // less the grid line
  struct Case {
    int32_t column;
    uint32_t top_row;
  } cases[] = {{1, 255}, {2, ItemSkinFillTop(127, band)}};
  // The half colour is told from the whole one.
  ASSERT_NE(ItemSkinFillTop(127, band), ItemSkinFillTop(255, band));
  for (const auto& c : cases) {
    const TRect r = grid->GetCellRect({c.column, 1});
    EXPECT_EQ(Pixel(r.Left + 50, r.Top), c.top_row) << c.column;
    EXPECT_EQ(Pixel(r.Left + 50, r.Top + band - 1) == 255u, c.column == 1) << c.column;
  }
  // A cell without a colour shows the grid's own highlight when current.
  grid->SetCurrentCell({3, 1});
  Grab();
  const TRect r = grid->GetCellRect({3, 1});
  EXPECT_EQ(Pixel(r.Left + 50, r.Top), ItemSkinFillTop(static_cast<uint32_t>(kGridHighlightColor), band));
}

TEST_F(CellGridTest, RowsGetCellsOnlyWhenAutoCreateCellsIsSet) {
  struct Case {
    bool auto_create;
    bool new_rows_have_cells;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    grid->SetRowCount(3);
    grid->AutoCreateCells = c.auto_create;
    grid->SetRowCount(5);
    EXPECT_EQ(grid->Rows()->Count(), 5);
    for (int32_t row = 0; row < 5; ++row) {
      EXPECT_NE(grid->GetRow(row), nullptr);
      EXPECT_EQ(grid->GetRow(row)->Index, row);
      const bool has = grid->GetCellObject({0, row}) != nullptr;
      EXPECT_EQ(has, row < 3 || c.new_rows_have_cells) << "row " << row << " auto " << c.auto_create;
    }
  }
  // Outside the columns or the rows there is no cell either.
  EXPECT_EQ(grid->GetCellObject({5, 0}), nullptr);
  EXPECT_EQ(grid->GetCellObject({0, 5}), nullptr);
  EXPECT_EQ(grid->GetCellObject({-1, 0}), nullptr);
  // A cell placed by hand takes its place and its grid.
  auto* cell = new TGridCell();
  grid->GetRow(4)->SetCell(4, cell);
  EXPECT_EQ(cell->Position(), (TPoint{4, 4}));
  EXPECT_EQ(cell->Grid(), grid);
  EXPECT_EQ(grid->GetCellObject({4, 4}), cell);
}

TEST_F(CellGridTest, ACutTextShowsWholeAsAHintWrappedAtAHundredCharacters) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "слово" + std::to_string(i) + " ";
  Cell(1, 1)->GetText()->SetText(words);
  Cell(2, 1)->GetText()->SetText("ok");
  Grab();
  EXPECT_TRUE(Cell(1, 1)->TextTruncated());
  EXPECT_FALSE(Cell(2, 1)->TextTruncated());
  const TPoint over = At(Cell(1, 1), {30, 10});
  SendMouse(grid->ClientPanel(), maMove, over);
  const std::string wrapped = WrapText(words, "\r\n", " -", 100);
  ASSERT_NE(wrapped, words);
  EXPECT_EQ(grid->HintCell(), Cell(1, 1));
  EXPECT_EQ(grid->ClientPanel()->Hint(), wrapped);
  EXPECT_EQ(Application->ActiveHint(), wrapped);
  EXPECT_EQ(Application->ActiveHintPoint(), grid->ClientPanel()->ClientToScreen({Cell(1, 1)->GetRect().Left, Cell(1, 1)->GetRect().Top}));
  for (size_t start = 0, end; start < wrapped.size(); start = end + 2) {
    end = std::min(wrapped.find("\r\n", start), wrapped.size());
    EXPECT_LE(Utf8Length(wrapped.substr(start, end - start)), 101u);
  }
  // Over a text that fits, the hint goes.
  SendMouse(grid->ClientPanel(), maMove, At(Cell(2, 1), {30, 10}));
  EXPECT_EQ(grid->HintCell(), nullptr);
  EXPECT_EQ(grid->ClientPanel()->Hint(), "");
  EXPECT_EQ(Application->ActiveHint(), "");
  // A hinted cell that goes away takes its hint along.
  SendMouse(grid->ClientPanel(), maMove, over);
  ASSERT_EQ(grid->HintCell(), Cell(1, 1));
  grid->ClearRows();
  EXPECT_EQ(grid->HintCell(), nullptr);
  EXPECT_EQ(Application->ActiveHint(), "");
}

TEST_F(CellGridTest, InsertedRowsMoveTheCellObjectsWithThem) {
  std::vector<TGridCell*> before;
  for (int32_t row = 0; row < 6; ++row) before.push_back(Cell(0, row));
  // One row deleted at the top: every other row moves up, a new one comes in at the bottom.
  grid->RowsInserted(0, -1);
  for (int32_t row = 0; row < 5; ++row) {
    EXPECT_EQ(Cell(0, row), before[static_cast<size_t>(row) + 1]) << row;
    EXPECT_EQ(Cell(0, row)->Position(), (TPoint{0, row}));
  }
  EXPECT_NE(Cell(0, 5), nullptr);
  // Two empty rows inserted at row 1: the last two rows fall out.
  TGridCell* top = Cell(0, 0);
  TGridCell* second = Cell(0, 1);
  grid->RowsInserted(1, 2);
  EXPECT_EQ(grid->Rows()->Count(), 6);
  EXPECT_EQ(Cell(0, 0), top);
  EXPECT_EQ(Cell(0, 3), second);
  EXPECT_EQ(Cell(0, 3)->Position(), (TPoint{0, 3}));
  // Deleting more rows than there are below the index deletes what there is.
  grid->RowsInserted(4, -10);
  EXPECT_EQ(grid->Rows()->Count(), 6);
  EXPECT_EQ(Cell(0, 3), second);
}

// Green-dominant pixels of the built-in "ok" check inside a rectangle of the grab.
int GreenPixels(const std::function<uint32_t(int, int)>& pixel, const TRect& r) {
  int count = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const uint32_t c = pixel(x, y);  // 0x00BBGGRR
      const int red = static_cast<int>(c & 0xFF), green = static_cast<int>((c >> 8) & 0xFF), blue = static_cast<int>(c >> 16);
      if (green > red + 40 && green > blue + 40) ++count;
    }
  return count;
}

TEST_F(CellGridTest, ACellPictureIsDrawnWhateverNamesItHadBefore) {
  grid->SetDrawLines(false);
  // The names a cell's picture is given in turn, as a grid refilled on scrolling gives them; the
  // last one is drawn. A composite puts "ok" in the bottom-right quarter only.
  struct Case {
    std::vector<std::string> names;
    bool with_text;
    bool bottom_right_only;
  } cases[] = {
      {{"res>ok"}, true, false},
      {{"res>ok", "", "res>ok"}, true, false},
      {{"res>ok", "", "res>ok"}, false, false},
      {{"res>ctl_checkbox#1", "res>ok"}, true, false},
      {{"res>warning", "", "::::res>ok:"}, true, true},
  };
  int32_t row = 0;
  for (const auto& c : cases) {
    TGridCell* cell = Cell(1, row++);
    for (const std::string& name : c.names) cell->GetImage()->SetImageName(name);
    if (c.with_text) cell->GetText()->SetText("текст");
  }
  Grab();
  const auto pixel = [this](int x, int y) { return Pixel(x, y); };
  row = 0;
  for (const auto& c : cases) {
    const std::string what = c.names.front() + " .. " + c.names.back();
    const TRect r = grid->GetCellRect({1, row++});
    const int32_t h = r.Bottom - r.Top;
    // The picture's place: a square of the cell's height at its left (the whole cell without a text).
    const TRect place{r.Left, r.Top, c.with_text ? r.Left + h : r.Right, r.Bottom};
    EXPECT_GT(GreenPixels(pixel, place), 8) << what;
    if (c.bottom_right_only) {
      const int32_t mid_x = (place.Left + place.Right) / 2, mid_y = (place.Top + place.Bottom) / 2;
      EXPECT_EQ(GreenPixels(pixel, {place.Left, place.Top, place.Right, mid_y - 1}), 0) << what;
      EXPECT_EQ(GreenPixels(pixel, {place.Left, place.Top, mid_x - 1, place.Bottom}), 0) << what;
    }
  }
}

TEST_F(CellGridTest, AButtonShowsItsActionsPictureAndRunsItForTheButton) {
  TQXAction action(nullptr);
  action.SetImageName("res>ok");
  action.SetCaption("Выбрать");
  TObject* target = nullptr;
  action.OnExecute = [&](TObject*) { target = action.Target(); };
  TGridCell* cell = Cell(1, 1);
  cell->SetButtonCount(1);
  TGCButton* button = cell->GetButton(0);
  button->SetAction(&action);
  EXPECT_EQ(button->Image()->ImageName(), "res>ok");
  action.SetImageName("res>cancel");
  EXPECT_EQ(button->Image()->ImageName(), "res>cancel");
  SendMouse(grid->ClientPanel(), maClick, At(cell, {90, 10}));
  EXPECT_EQ(target, button);
  // Popups for the action open at the button.
  const TRect r = cell->GetRect();
  EXPECT_EQ(button->GetAnchorPoint(), grid->ClientPanel()->ClientToScreen({r.Left + 90, r.Top + 10}));
  button->SetAction(nullptr);
}

TEST_F(CellGridTest, CellsHearTheFontOfTheGridTheyBelongTo) {
  TGridCell* cell = Cell(1, 1);
  cell->GetText()->SetText("текст");
  Grab();
  ASSERT_NE(cell->GetText()->Lines(), nullptr);
  grid->Font()->SetSize(14);
  EXPECT_EQ(cell->GetText()->Lines(), nullptr);  // laid out anew with the new font
  // Moved to another grid, the cell hears that one only.
  auto* other = new TQXCellGrid(host.get());
  grid->GetRow(1)->Extract(cell);
  auto* row = new TGridRow();
  row->Grid = other;
  other->Rows()->Put(0, row);
  row->SetCell(0, cell);
  TBitmap canvas(10, 10);
  cell->GetText()->GetNaturalSize(*canvas.Canvas());  // lays the text out
  grid->Font()->SetSize(9);
  EXPECT_NE(cell->GetText()->Lines(), nullptr);
  other->Font()->SetSize(9);
  EXPECT_EQ(cell->GetText()->Lines(), nullptr);
}

}  // namespace
}  // namespace qx
