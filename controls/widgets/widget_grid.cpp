/*
 * Paints and operates a grid of columns whose rows are a window onto a longer list, and keeps the
 * cells of that window in step with scrolling. The base grid works out cell rectangles from column
 * widths, row height and scroll positions; painting, hit testing and invalidation go through those
 * rectangles. Mouse and keyboard input ends in SetFocusedCell, which may move the vertical bar;
 * the bar reports the move to ScrollBarScrolled, which calls the virtual ScrollRows. The derived
 * grid moves its cell objects there and draws them from PaintCell. Columns and cells hold plain
 * pointers back to the grid, so they must not outlive it.
 */
#include "controls/widgets/widget_grid.h"

#include <algorithm>

#include "controls/core/skin_paint.h"
#include "foundation/graphics/geometry.h"

namespace qx::widget_grid {

namespace {

constexpr TColor kHighlightColor = 14706728;
// The fill of the header cells and of the row-header column.
constexpr TColor kHeaderColor = 14737632;

// CellAt answers {-1, -1} for a miss, so row -1 alone does not make a header cell; the column test
// tells the two apart.
bool IsHeader(TPoint cell) { return cell.Y == -1 && cell.X >= 0; }

void GrayLine(TCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.Pen()->SetStyle(psSolid);
  canvas.Pen()->SetColor(clGray);
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

}  // namespace

// --- TColumnIconList ---

TColumnIconList::TColumnIconList(TGridColumn* column) : column_(column) {
  // The handler goes through the column's plain pointer, which is why ~TGridColumn clears it
  // before the lists are destroyed.
  OnChanged = [this] { column_->InvalidateHeader(); };
}

// --- TGridColumn ---

TGridColumn::TGridColumn(TQXCustomGrid* grid) : grid_(grid) {
  caption_ = MakeGridText();
  // While the constructor runs, the column is not yet in the grid's list, so Index() is -1 and an
  // early change notice invalidates nothing.
  caption_->OnChange = [this](TObject*) { InvalidateHeader(); };
  image_ = std::make_unique<TQXImageContainer>();
  image_->SetStyle(9);
  right_icons_ = std::make_unique<TColumnIconList>(this);
  left_icons_ = std::make_unique<TColumnIconList>(this);
}

// The handlers are cut first because the members are destroyed after this body: a change notice
// sent during their destruction would otherwise call InvalidateHeader on a column that is half
// gone.
TGridColumn::~TGridColumn() {
  right_icons_->OnChanged = nullptr;
  left_icons_->OnChanged = nullptr;
  caption_->OnChange = nullptr;
}

// Looked up in the grid's list at each call, so it stays right when columns are added or deleted;
// -1 without a grid.
int32_t TGridColumn::Index() const { return grid_ != nullptr ? grid_->Columns()->IndexOf(this) : -1; }

void TGridColumn::InvalidateHeader() {
  if (grid_ != nullptr && Index() >= 0) grid_->InvalidateCell({Index(), -1});
}

// An unchanged value returns at once, which lets MouseUp call this on all columns without
// repainting those that were not pressed.
void TGridColumn::SetPressed(bool value) {
  if (pressed_ == value) return;
  pressed_ = value;
  // The style set is read, altered by one member and written back, so the caption's other text
  // styles survive.
  TTextStyle style = caption_->TextStyle();
  if (value)
    style.Include(tsActive);
  else
    style.Exclude(tsActive);
  caption_->SetTextStyle(style);
  left_icons_->SetPressedLook(value);
  InvalidateHeader();
}

// DrawSideIcons returns the part of the rectangle the icons leave free, and the caption gets only
// that. The brush is cleared so that the text does not cover the background PaintHeader has
// already filled.
void TGridColumn::DrawHeader(TCanvas& canvas, const TRect& rect) {
  const TRect text = DrawSideIcons(canvas, rect, *left_icons_, *right_icons_, canvas.ClipRect());
  canvas.Brush()->SetStyle(bsClear);
  caption_->Draw(canvas, text);
}

// --- TQXCustomGrid ---

TQXCustomGrid::TQXCustomGrid(TComponent* owner) : TQXScrollPanel(owner) {
  // Created before the setters below, because GetColumnCount and GetColumn read through this
  // pointer without a check.
  columns_ = std::make_unique<TGridColumns>();
  Font()->SetName("Tahoma");
  client_->Font()->SetName("Tahoma");
  HorizScroll()->SetLineStep(10);
  SetSkinKind(1);
  client_->SetColor(clWhite);
  SetFrame(fsSunken);
}

// The columns go while the base panel is still whole, since they point back to this grid.
TQXCustomGrid::~TQXCustomGrid() { columns_.reset(); }

// A negative count becomes 0. ColumnCountChanged comes after the list has its final length,
// because FitCells in the derived grid sizes its rows by GetColumnCount.
void TQXCustomGrid::SetColumnCount(int32_t count) {
  count = std::max(count, 0);
  if (count == GetColumnCount()) return;
  while (GetColumnCount() < count) columns_->Add(new TGridColumn(this));
  while (GetColumnCount() > count) columns_->Delete(GetColumnCount() - 1);
  ColumnCountChanged();
  InvalidateClient();
}

// Zero or negative heights are stored as given; CellAt, VisibleRowCapacity and PaintContent test
// for them before they divide or loop.
void TQXCustomGrid::SetRowHeight(int32_t height) {
  if (height == row_height_) return;
  row_height_ = height;
  InvalidateClient();
}

void TQXCustomGrid::SetRowCount(int32_t count) {
  count = std::max(count, 0);
  if (count == row_count_) return;
  // Must be stored before RowCountChanged, whose override reads RowCount() to size the cells and
  // the row data.
  row_count_ = count;
  RowCountChanged();
  InvalidateClient();
}

void TQXCustomGrid::SetFocusedCell(TPoint cell) {
  if (cell == focused_cell_) return;
  // The old cell is invalidated before anything moves, while ToVisible still maps it to the place
  // where its highlight was painted.
  InvalidateCell(ToVisible(focused_cell_));
  // With a maximum of 100, row 150 becomes 99. An empty list (maximum 0) gives -1 from the inner
  // min, which the outer max lifts to 0.
  cell.Y = std::max(std::min(cell.Y, VertScroll()->Max() - 1), 0);
  focused_cell_ = cell;
  InvalidateCell(ToVisible(focused_cell_));
  const int32_t position = VertScroll()->Position();
  // Scrolls only as far as needed. With 20 visible rows at position 0, row 25 sets the position to
  // 25 - 20 + 1 = 6, so rows 6 to 25 show and the focused one is last.
  if (cell.Y < position)
    VertScroll()->SetPosition(cell.Y);
  else if (cell.Y > position + row_count_ - 1)
    VertScroll()->SetPosition(cell.Y - row_count_ + 1);
}

int32_t TQXCustomGrid::ColumnsWidth() const {
  int32_t width = 0;
  for (int32_t i = 0; i < GetColumnCount(); ++i) width += GetColumn(i)->Width();
  return width;
}

// A missing column gives an empty rectangle, which InvalidateCell relies on; the row is not
// checked. The fixed column ignores the horizontal position. With three columns of 100, rows of
// 20, a fixed first column and a horizontal position of 30, column 2 in row 2 starts at 200 - 30 =
// 170 and at (2 + 1) * 20 = 60.
TRect TQXCustomGrid::GetCellRect(int32_t column, int32_t row) const {
  if (column < 0 || column >= GetColumnCount()) return {};
  int32_t left = 0;
  for (int32_t i = 0; i < column; ++i) left += GetColumn(i)->Width();
  if (column >= FixedCount()) left -= HorizScroll()->Position();
  const int32_t top = (row + 1) * row_height_;
  return {left, top, left + GetColumn(column)->Width(), top + row_height_};
}

// The row comes from the height alone: with rows of 20, y = 5 gives the header (-1) and y = 45
// gives row 1. Columns are tried from 0 up, so the fixed column wins where a scrolled one slides
// beneath it. Rows past RowCount are returned too; callers that mind must test.
TPoint TQXCustomGrid::CellAt(TPoint point) const {
  if (row_height_ <= 0) return {-1, -1};
  const int32_t row = point.Y / row_height_ - 1;
  for (int32_t column = 0; column < GetColumnCount(); ++column)
    if (RectHoldsPoint(GetCellRect(column, row), point)) return {column, row};
  return {-1, -1};
}

// Columns that do not exist have an empty rectangle, so callers may pass {-1, -1} for "no cell"
// without a test.
void TQXCustomGrid::InvalidateCell(TPoint cell) {
  const TRect r = GetCellRect(cell.X, cell.Y);
  if (r.Right > r.Left) InvalidateClientRect(r);
}

// The header takes one of the whole rows that fit: a client height of 410 with rows of 20 gives 20
// - 1 = 19. A client too low for the header gives 0, not -1.
int32_t TQXCustomGrid::VisibleRowCapacity() {
  if (row_height_ <= 0) return 0;
  const TRect inner = client_->GetClientRect();
  return std::max((inner.Bottom - inner.Top) / row_height_ - 1, 0);
}

// The base grid paints nothing but the highlight, so an override calls it first and draws the
// content on top. The skin state depends on whether the grid has the input focus, which is why
// FocusChanged repaints this cell.
void TQXCustomGrid::PaintCell(const TGridCellPaint& info) {
  if (!info.Focused) return;
  TCustomSkin& skin = *Skins().GetSkin(7);
  TSkinPaint paint(skin, *info.Canvas);
  skin.SetFrameColor(static_cast<uint32_t>(kHighlightColor));
  skin.SetBackgroundColor(static_cast<uint32_t>(kHighlightColor));
  skin.FillBackground(info.Rect, GetState(psHasFocus) ? kSkinFocused : kSkinSelected);
}

// The scrolled rectangle starts one row down, so the header's pixels stay put. A delta of -3 with
// rows of 20 moves the rest up by 60 pixels. A hot header cell (row -1) keeps its row for the same
// reason.
void TQXCustomGrid::ScrollRows(int32_t delta) {
  const TRect inner = client_->GetClientRect();
  if (delta != 0) ScrollClient({inner.Left, row_height_, inner.Right, inner.Bottom}, 0, delta * row_height_);
  if (HotCell.Y >= 0) HotCell.Y += delta;
}

void TQXCustomGrid::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  // Old position minus new, the direction in which the content moves: going from 5 to 8 gives -3,
  // three rows up.
  const int32_t delta = bar->Position() - new_position;
  if (bar == VertScroll()) {
    // Set before ScrollRows, so that ToLogical and ToVisible already use the new position when an
    // override or the owner fills the incoming rows.
    vert_position_ = new_position;
    ScrollRows(delta);
    return;
  }
  const TRect inner = client_->GetClientRect();
  // The fixed column is left out of the moving area; without one, the whole client width moves,
  // header included.
  const int32_t fixed_right = FixedCount() > 0 ? GetColumn(0)->Width() : 0;
  ScrollClient({inner.Left + fixed_right, inner.Top, inner.Right, inner.Bottom}, delta, 0);
}

void TQXCustomGrid::PaintHeader(TCanvas& canvas) {
  const TRect inner = client_->GetClientRect();
  TCustomSkin& skin = *Skins().GetSkin(9);
  // Pairs with the RestoreDC at the end, which removes the clip set after the fixed column.
  const int saved = SaveDC(canvas.Handle());
  const int32_t fixed = FixedCount();
  for (int32_t column = 0; column < GetColumnCount(); ++column) {
    const TRect r = GetCellRect(column, -1);
    if (RectVisible(canvas.Handle(), r)) {
      uint8_t state = 0;
      if (HotCell == TPoint{column, -1}) state |= kSkinHot;
      if (GetColumn(column)->Pressed()) state |= kSkinSelected;
      TRect content;
      {
        TSkinPaint paint(skin, canvas);
        skin.SetBackgroundColor(static_cast<uint32_t>(kHeaderColor));
        skin.DrawFrame(r, fsRaised, state, {fsRight, fsBottom}, 1);
        content = skin.GetInnerRect(r, fsRaised, {fsRight, fsBottom}, 1);
        skin.FillBackground(content, state);
      }
      GetColumn(column)->DrawHeader(canvas, content);
    }
    // Scrolled columns never paint over the fixed one.
    if (column == fixed - 1) IntersectClipRect(canvas.Handle(), r.Right, inner.Top, inner.Right, inner.Bottom);
  }
  // The rest of the header to the right of the last column is filled as one frame. Without columns
  // it starts at 0 and spans the whole width; when the columns reach the client's right edge,
  // nothing is left to paint.
  const int32_t right = GetColumnCount() > 0 ? GetCellRect(GetColumnCount() - 1, -1).Right : 0;
  const TRect strip{right, 0, inner.Right, row_height_};
  if (strip.Right > strip.Left && RectVisible(canvas.Handle(), strip)) {
    TSkinPaint paint(skin, canvas);
    skin.SetBackgroundColor(static_cast<uint32_t>(kHeaderColor));
    skin.DrawFrame(strip, fsRaised, 0, {fsBottom}, 1);
    skin.FillBackground(skin.GetInnerRect(strip, fsRaised, {fsBottom}, 1), 0);
  }
  RestoreDC(canvas.Handle(), saved);
}

// Paints the header, then row by row the cells from left to right: background of the fixed column,
// the right-hand line, the content through PaintCell, and last the line under the row. Rows and
// cells outside the update region are skipped.
void TQXCustomGrid::PaintContent(TCanvas& canvas) {
  canvas.Font()->Assign(Font());
  const TRect area = canvas.ClipRect();
  PaintHeader(canvas);
  if (row_height_ <= 0) return;
  const TRect inner = client_->GetClientRect();
  const int32_t fixed = FixedCount();
  const TPoint focused = ToVisible(focused_cell_);
  // With a fixed column the row lines start at the client's left edge; otherwise they begin where
  // the scrolled columns begin.
  const int32_t line_left = fixed > 0 ? 0 : -HorizScroll()->Position();
  const int32_t line_right = ColumnsWidth() - HorizScroll()->Position();
  for (int32_t row = 0; row < row_count_; ++row) {
    const int32_t top = (row + 1) * row_height_;
    // Rows go downwards, so the first one below the area ends the loop, while those above it are
    // only passed over.
    if (top >= area.Bottom) break;
    if (top + row_height_ <= area.Top) continue;
    const int saved = SaveDC(canvas.Handle());
    for (int32_t column = 0; column < GetColumnCount(); ++column) {
      TRect r = GetCellRect(column, row);
      // The uncut rectangle is kept for the clip below. The cell's own one loses a pixel at the
      // right and bottom for the grid lines, and clipping from there would let scrolled columns
      // paint over the fixed column's line.
      const TRect whole = r;
      // Against the update region itself, not its bounding box.
      if (RectVisible(canvas.Handle(), r)) {
        --r.Right;
        --r.Bottom;
        if (column < fixed) {
          TCustomSkin& skin = *Skins().GetSkin(2);
          TSkinPaint paint(skin, canvas);
          skin.SetBackgroundColor(static_cast<uint32_t>(kHeaderColor));
          skin.FillBackground(r, HotCell == TPoint{column, row} ? kSkinHot : 0);
        }
        GrayLine(canvas, r.Right, r.Top, r.Right, r.Bottom);
        const int cell_saved = SaveDC(canvas.Handle());
        // Content that is too wide or too high is cut at the cell's edge instead of running over
        // the lines.
        IntersectClipRect(canvas.Handle(), r.Left, r.Top, r.Right, r.Bottom);
        PaintCell({&canvas, column, row, r, TPoint{column, row} == focused});
        RestoreDC(canvas.Handle(), cell_saved);
      }
      if (column == fixed - 1) IntersectClipRect(canvas.Handle(), whole.Right, inner.Top, inner.Right, inner.Bottom);
    }
    // The clip after the fixed column must go before the row line is drawn, or the line would be
    // missing under that column.
    RestoreDC(canvas.Handle(), saved);
    GrayLine(canvas, line_left, top + row_height_ - 1, line_right, top + row_height_ - 1);
  }
}

void TQXCustomGrid::GetContentSize(TSize& size) {
  TQXScrollPanel::GetContentSize(size);
  // With columns present, the content is at least one row high, which leaves room for the header.
  if (GetColumnCount() > 0) size.cy = std::max(size.cy, row_height_);
}

// The bar works in pixels: columns of 500 in a client 300 wide show a bar with maximum 500 and
// page 300.
void TQXCustomGrid::UpdateScrollBars() {
  const TRect inner = client_->GetClientRect();
  const int32_t width = inner.Right - inner.Left, total = ColumnsWidth();
  HorizScroll()->SetVisible(width < total);
  HorizScroll()->SetMax(total);
  HorizScroll()->SetPageSize(width);
}

void TQXCustomGrid::FocusChanged() {
  TQXScrollPanel::FocusChanged();
  // During destruction nothing is invalidated, because GetCellRect reads the column list that the
  // destructor frees.
  if (!Destroying()) InvalidateCell(ToVisible(focused_cell_));
}

TPoint TQXCustomGrid::GetAnchorPoint() {
  if (AnchorCell.X < 0) return TQXScrollPanel::GetAnchorPoint();
  const TRect r = GetCellRect(AnchorCell.X, AnchorCell.Y);
  // GetCellRect gives client-panel coordinates; adding the panel's offset turns them into the
  // grid's own, the reverse of ClientPoint.
  return {client_->Left() + (r.Left + r.Right) / 2, client_->Top() + (r.Top + r.Bottom) / 2};
}

// The range test in here depends on the codes of left, up, right and down being consecutive.
void TQXCustomGrid::Dispatch(TMessage& m) {
  // The arrows move the focused cell, not the dialog's focus.
  if (m.Msg == CM_CHILDKEY && m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
    m.Result = 0;
    return;
  }
  TQXScrollPanel::Dispatch(m);
}

void TQXCustomGrid::AlignControls(TControl* control, TRect& rect) {
  TQXScrollPanel::AlignControls(control, rect);
  // A new layout can change the client width, on which the horizontal bar's visibility and page
  // depend.
  RequestUpdate();
}

// SetFocusedCell scrolls by RowCount, this by the bar's page, which can be smaller. With page 10
// at position 0, row 12 moves the position to 3. A page of 0 switches the downward case off.
void TQXCustomGrid::FollowFocusedRow() {
  const int32_t page = VertScroll()->PageSize();
  const int32_t position = VertScroll()->Position();
  if (focused_cell_.Y < position)
    VertScroll()->SetPosition(focused_cell_.Y);
  else if (page > 0 && focused_cell_.Y >= position + page)
    VertScroll()->SetPosition(focused_cell_.Y - page + 1);
}

// Left stops at column 1, so the row-header column is not entered. At an edge the cell stays the
// same and SetFocusedCell returns early, yet FollowFocusedRow still brings a focused row back that
// the scroll bar had moved out of view. Other keys return without scrolling.
void TQXCustomGrid::KeyDown(uint16_t& key, TShiftState shift) {
  TQXScrollPanel::KeyDown(key, shift);
  TPoint cell = focused_cell_;
  switch (key) {
    case VK_LEFT: cell.X = std::max(cell.X - 1, 1); break;
    case VK_RIGHT: cell.X = std::min(cell.X + 1, GetColumnCount() - 1); break;
    case VK_UP: cell.Y = std::max(cell.Y - 1, 0); break;
    case VK_DOWN: cell.Y = std::min(cell.Y + 1, VertScroll()->Max() - 1); break;
    default: return;
  }
  SetFocusedCell(cell);
  FollowFocusedRow();
}

void TQXCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseDown(button, shift, x, y);
  const TPoint cell = CellAt(ClientPoint(x, y));
  if (button == mbLeft) {
    PressedCell = cell;
    if (IsHeader(cell)) GetColumn(cell.X)->SetPressed(true);
  }
  // This applies to all buttons. The upper row test is needed because CellAt also answers rows
  // below the last visible one.
  if (cell.X > 0 && cell.Y >= 0 && cell.Y < row_count_) SetFocusedCell(ToLogical(cell));
}

void TQXCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseMove(shift, x, y);
  const TPoint cell = CellAt(ClientPoint(x, y));
  // Only header cells and cells of column 0 can be hot; elsewhere the hot cell is cleared.
  const TPoint hot = cell.X >= 0 && (cell.Y == -1 || cell.X == 0) ? cell : TPoint{-1, -1};
  if (hot != HotCell) {
    InvalidateCell(HotCell);
    HotCell = hot;
    InvalidateCell(HotCell);
  }
  if (!GetState(psLeftDown) && !GetState(psRightDown) && !GetState(psMiddleDown)) return;
  PressedCell = cell;
  // Dragging past an edge scrolls. Over the header at position 5, row -1 becomes logical row 4,
  // and SetFocusedCell moves the position there.
  if (cell.X > 0) SetFocusedCell(ToLogical(cell));
}

void TQXCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  // All columns are released, since the pointer may have left the pressed header before the button
  // came up.
  for (int32_t i = 0; i < GetColumnCount(); ++i) GetColumn(i)->SetPressed(false);
  PressedCell = {-1, -1};
}

// --- TGridCell ---

TGridCell::~TGridCell() {
  // Cut before the containers are freed, as their handlers use this cell and its grid.
  if (text_ != nullptr) text_->OnChange = nullptr;
  if (image_ != nullptr) image_->OnChange = nullptr;
}

TQXTextContainer* TGridCell::Text() {
  if (text_ == nullptr) {
    text_ = MakeGridText();
    // The handler reads cell_ when it runs, so after ScrollRows has renumbered the cell it
    // invalidates the new place.
    text_->OnChange = [this](TObject*) { grid_->InvalidateCell(cell_); };
  }
  return text_.get();
}

TQXImageContainer* TGridCell::Image() {
  if (image_ == nullptr) {
    image_ = MakeGridImage();
    image_->OnChange = [this](TObject*) { grid_->InvalidateCell(cell_); };
  }
  return image_.get();
}

// With both parts present, the picture takes its preferred width at the cell's height and the text
// starts where it ends; a part that is alone gets the whole cell.
void TGridCell::Draw(const TGridCellPaint& info) {
  TCanvas& canvas = *info.Canvas;
  TRect text_rect = info.Rect;
  if (HasImage()) {
    TRect picture = info.Rect;
    if (HasText()) {
      picture.Right = picture.Left + image_->GetPreferredSize(0, info.Rect.Bottom - info.Rect.Top).cx;
      text_rect.Left = picture.Right;
    }
    image_->Draw(canvas, picture);
  }
  if (!HasText()) return;
  canvas.Brush()->SetStyle(bsClear);
  // The colours are switched for this one drawing and then put back, between BeginUpdate and
  // EndUpdate(false): a change notice here would reach OnChange and invalidate the cell that is
  // being painted.
  text_->BeginUpdate();
  const bool override_before = text_->ColorOverride;
  const TColor colour_before = text_->OverrideColor;
  text_->ColorOverride = true;
  text_->OverrideColor = info.Focused ? clWhite : clBlack;
  text_->Draw(canvas, text_rect);
  text_->ColorOverride = override_before;
  text_->OverrideColor = colour_before;
  text_->EndUpdate(false);
}

// --- TQXCellGrid ---

TQXCellGrid::TQXCellGrid(TComponent* owner) : TQXCustomGrid(owner) { RowCountChanged(); }

// The cells point to the grid, so they go before its base part does.
TQXCellGrid::~TQXCellGrid() { cells_.clear(); }

// Tests against the rows held, not RowCount: the two differ while ScrollRows is at work.
TGridCell* TQXCellGrid::GetCell(int32_t column, int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(cells_.size())) return nullptr;
  const auto& cells = cells_[static_cast<size_t>(row)];
  if (column < 0 || column >= static_cast<int32_t>(cells.size())) return nullptr;
  return cells[static_cast<size_t>(column)].get();
}

// Unlike GetCell, a row outside the data held throws std::out_of_range, here and in SetRowData.
int32_t TQXCellGrid::GetRowData(int32_t row) const { return row_data_.at(static_cast<size_t>(row)); }
void TQXCellGrid::SetRowData(int32_t row, int32_t value) { row_data_.at(static_cast<size_t>(row)) = value; }

// Shrinking frees the surplus cells, growing adds new ones, and cells that exist keep their
// content. Only new cells get their position here.
void TQXCellGrid::FitCells() {
  const size_t rows = static_cast<size_t>(RowCount()), columns = static_cast<size_t>(GetColumnCount());
  cells_.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    auto& cells = cells_[r];
    cells.resize(columns);
    for (size_t c = 0; c < columns; ++c)
      if (cells[c] == nullptr) cells[c] = std::make_unique<TGridCell>(this, TPoint{static_cast<int32_t>(c), static_cast<int32_t>(r)});
  }
}

void TQXCellGrid::RowCountChanged() {
  row_data_.resize(static_cast<size_t>(RowCount()), 0);
  FitCells();
}

void TQXCellGrid::ColumnCountChanged() { FitCells(); }

void TQXCellGrid::PaintCell(const TGridCellPaint& info) {
  TQXCustomGrid::PaintCell(info);
  if (TGridCell* cell = GetCell(info.Column, info.Row)) cell->Draw(info);
}

// Moves the data with the pixels and then restores the row count. With 20 rows and delta -3 the
// first three rows are freed, the other 17 move up, and RowCountChanged adds three empty ones at
// the end. With delta 3, three empty rows go in front and the last three are cut.
void TQXCellGrid::ScrollRows(int32_t delta) {
  TQXCustomGrid::ScrollRows(delta);
  const int32_t rows = static_cast<int32_t>(cells_.size());
  if (delta < 0) {
    // A jump longer than the window frees all rows rather than erasing past the end.
    const int32_t n = std::min(-delta, rows);
    cells_.erase(cells_.begin(), cells_.begin() + n);
    row_data_.erase(row_data_.begin(), row_data_.begin() + std::min<int32_t>(n, static_cast<int32_t>(row_data_.size())));
    row_data_.resize(static_cast<size_t>(RowCount()), 0);
  } else if (delta > 0) {
    const int32_t n = std::min(delta, rows);
    for (int32_t i = 0; i < n; ++i) cells_.emplace(cells_.begin());
    row_data_.insert(row_data_.begin(), static_cast<size_t>(n), 0);
    row_data_.resize(static_cast<size_t>(RowCount()));
  }
  // Cells remember their visible row for invalidation, so moved ones are renumbered; FitCells
  // would not do it for them.
  for (size_t r = 0; r < cells_.size(); ++r)
    for (size_t c = 0; c < cells_[r].size(); ++c)
      if (cells_[r][c] != nullptr) cells_[r][c]->SetCell({static_cast<int32_t>(c), static_cast<int32_t>(r)});
  RowCountChanged();
}

// Starts from the present width, so columns only grow. A text 80 wide with borders of 4 and 4
// needs 80 + 8 + 1 = 89; PaintContent takes the extra pixel for the grid line. SetWidth merely
// stores, hence the repaint and update at the end.
void TQXCellGrid::AutoSizeColumns() {
  TCanvas& canvas = *client_->Canvas();
  // The same font as in PaintContent; measuring with another one would give widths that do not fit
  // the painted text.
  canvas.Font()->Assign(Font());
  for (int32_t column = 1; column < GetColumnCount(); ++column) {
    int32_t widest = GetColumn(column)->Width();
    for (int32_t row = 0; row < RowCount(); ++row) {
      TGridCell* cell = GetCell(column, row);
      if (cell == nullptr || !cell->HasText()) continue;
      // Unwrapped and uncut: the text's own width within its borders.
      const TRect borders = cell->Text()->Borders();
      widest = std::max(widest, cell->Text()->GetNaturalSize(canvas).cx + borders.Left + borders.Right + 1);
    }
    GetColumn(column)->SetWidth(widest);
  }
  InvalidateClient();
  RequestUpdate();
}

}  // namespace qx::widget_grid
