/*
 * Implements a grid whose header cells are real child panels of a client panel and whose rows are
 * painted by hand. Giving a column panel the client as parent sends a list-change message, which
 * the hook set in the grid's constructor turns into list membership, weight and back pointer.
 * Layout setters store their value and go through RealignColumns, which places the headers, while
 * PaintContent and GetCellRect work out cell positions from the same widths and the scroll bar.
 * During a scroll, scroll_snapshot_ must be updated before RealignColumns, since headers are laid
 * out from it. Mouse and arrow keys end in SetCurrentCell, which validates, notifies, repaints and
 * scrolls.
 */
#include "controls/grid/grid_control.h"

#include <algorithm>
#include <vector>

#include "controls/core/skin_paint.h"
#include "controls/widgets/edit.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

// Holds a flag set for one scope.
class TFlagScope {
public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // Writes false rather than the earlier value, so scopes on one flag must not nest: the inner one
  // would clear it for the rest of the outer.
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& flag_;
};

}  // namespace

// --- TColumnIconList ---

TColumnIconList::TColumnIconList(TGridColumn* column) : column_(column) {
  OnChanged = [this] { column_->Invalidate(); };
}

// --- TGridColumn ---

TGridColumn::TGridColumn(TComponent* owner) : TQXCustomPanel(owner) {
  // PaintContent draws the band behind the columns with the same skin, so the stretch right of the
  // last column matches the headers.
  SetSkinKind(9);
  // A column that joins a grid without being resized takes this width of 100 as its weight.
  SetBounds(0, 0, 100, 20);
  caption_ = MakeGridText();
  caption_->SetFont(Font());
  caption_->OnChange = [this](TObject*) { Invalidate(); };
  right_icons_ = std::make_unique<TColumnIconList>(this);
  left_icons_ = std::make_unique<TColumnIconList>(this);
  SetDoubleBuffered(true);
  SetSides({fsRight, fsBottom});
  SetColor(kGridHeaderColor);
}

TGridColumn::~TGridColumn() {
  // Once this destructor has run the window layer no longer sees a column: leave the list now.
  if (grid_ != nullptr) {
    // A list-change message sent from a base destructor would fail the dynamic_cast in the client
    // hook, because the object is no longer a TGridColumn by then.
    grid_->Columns()->Extract(this);
    grid_->InvalidateClient();
    grid_ = nullptr;
  }
  // The icon lists and the caption are destroyed after this body and their callbacks capture the
  // column; clearing them keeps a late change from calling Invalidate on a half-destroyed object.
  left_icons_->OnChanged = nullptr;
  right_icons_->OnChanged = nullptr;
  caption_->OnChange = nullptr;
}

void TGridColumn::SetPressed(bool value) {
  // MouseMove calls this on every pointer move while tracking, so an unchanged state must cost no
  // repaint.
  if (pressed_ == value) return;
  pressed_ = value;
  // The complement is computed as an int, and the cast cuts the mask back to eight bits. State
  // bits other than kSkinSelected stay as they are.
  SetSkinState(value ? SkinState() | kSkinSelected : SkinState() & static_cast<uint8_t>(~kSkinSelected));
  TTextStyle style = caption_->TextStyle();
  if (value)
    style.Include(tsActive);
  else
    style.Exclude(tsActive);
  caption_->SetTextStyle(style);
  left_icons_->SetPressedLook(value);
}

void TGridColumn::SetClickable(bool value) {
  if (clickable_ == value) return;
  clickable_ = value;
  SetOption(poHotTrack, value);
}

int32_t TGridColumn::GetIndex() const { return grid_ != nullptr ? grid_->Columns()->IndexOf(this) : -1; }

// Headers are placed in list order, so the move has to be followed by a realign. The current cell
// holds a column number that is not adjusted here: the highlight stays at its position even if
// another column now sits there.
void TGridColumn::SetIndex(int32_t index) {
  if (grid_ == nullptr) return;
  grid_->Columns()->Move(GetIndex(), index);
  grid_->ColumnsReordered();
}

bool TGridColumn::IsCurrent() const { return grid_ != nullptr && GetIndex() == grid_->CurrentCell().X; }

bool TGridColumn::EditCaption() {
  OpenCaptionEditor(this, caption_.get());
  return true;
}

void TGridColumn::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  const TRect inner = GetInnerRect();
  const TRect clip = canvas.ClipRect();
  const int saved = SaveDC(canvas.Handle());
  // Keeps icons and caption off the frame. The narrowed clip lasts until RestoreDC, so later
  // painting on this canvas is not cut by it.
  IntersectClipRect(canvas.Handle(), inner.Left, inner.Top, inner.Right, inner.Bottom);
  // Icons take their room first and the returned rectangle is what remains for the caption. The
  // clip passed here was read before the narrowing.
  const TRect text = DrawSideIcons(canvas, inner, *left_icons_, *right_icons_, clip);
  if (RectsIntersect(text, clip)) {
    canvas.Brush()->SetStyle(bsClear);
    caption_->Draw(canvas, text);
  }
  RestoreDC(canvas.Handle(), saved);
}

void TGridColumn::SaveToRecord(TObjMaker& record) {
  TQXCustomPanel::SaveToRecord(record);
  TComponentSaver saver(record);
  // A null cell means there is nothing to store; the key is then left out, and loading such a
  // record leaves the caption as it is.
  if (PCell cell = caption_->SaveToCell()) saver.WriteValue("Caption", cell);
  // Icon(0) may answer null, while loading uses the result of GetIcon(0) unchecked and so relies
  // on it to supply a container. Right icons and further left icons are not written here.
  if (TQXImageContainer* icon = left_icons_->Icon(0))
    if (PCell cell = icon->SaveToCell()) saver.WriteValue("Image", cell);
}

void TGridColumn::LoadFromRecord(TObjMaker& record) {
  TQXCustomPanel::LoadFromRecord(record);
  TComponentSaver saver(record);
  if (PCell cell = saver.ReadValue("Caption")) caption_->LoadFromCell(cell);
  if (PCell cell = saver.ReadValue("Image")) left_icons_->GetIcon(0)->LoadFromCell(cell);
}

void TGridColumn::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && clickable_) {
    SetPressed(true);
    tracking_ = true;
  }
  TQXCustomPanel::MouseDown(button, shift, x, y);
}

void TGridColumn::MouseMove(TShiftState shift, int x, int y) {
  // tracking_ is kept apart from pressed_ because leaving the header clears pressed_ while the
  // button is still held; coming back inside sets it again.
  if (tracking_) SetPressed(RectHoldsPoint(GetClientRect(), {x, y}));
  TQXCustomPanel::MouseMove(shift, x, y);
}

void TGridColumn::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Runs for any button, and before the base handler, so whatever that handler triggers sees the
  // column already released. A pressed look set from code is cleared as well.
  tracking_ = false;
  SetPressed(false);
  TQXCustomPanel::MouseUp(button, shift, x, y);
}

// --- TGridColumns ---

int32_t TGridColumns::TotalWidth() const {
  int32_t total = 0;
  for (int32_t i = 0; i < Count(); ++i) total += Column(i)->Width();
  return total;
}

// --- TQXCustomGrid2 ---

TQXCustomGrid2::TQXCustomGrid2(TComponent* owner) : TQXScrollPanel(owner) {
  // Has to precede the calls below: once the base constructor is done, virtual calls reach this
  // class, and overrides such as UpdateScrollBars read columns_ without a null test.
  columns_ = std::make_unique<TGridColumns>();
  Font()->SetName("Tahoma");
  client_->Font()->SetName("Tahoma");
  HorizScroll()->SetLineStep(10);
  SetSkinKind(1);
  client_->SetColor(clWhite);
  // The header columns are the client panel's children and paint over it.
  client_->ClipChildren = false;
  client_->SetDoubleBuffered(true);
  client_->MessageHook = [this](TObject*, TMessage& m) {
    if (m.Msg != CM_CONTROLLISTCHANGE) return;
    // WParam carries the control and a non-zero LParam means it was added. Children of the client
    // that are not columns fail the cast and never enter the list.
    if (auto* column = dynamic_cast<TGridColumn*>(reinterpret_cast<TControl*>(m.WParam)))
      ColumnListChanged(column, m.LParam != 0);
  };
  SetFrame(fsSunken);
  SetOption(poFocusLook, true);
}

TQXCustomGrid2::~TQXCustomGrid2() {
  // The hook captures the grid and uses columns_, which is gone before the base destructor runs; a
  // list change from then on must not arrive here.
  client_->MessageHook = nullptr;
  while (columns_->Count() > 0) {
    TGridColumn* column = columns_->Column(columns_->Count() - 1);
    columns_->Extract(column);
    // With grid_ cleared, the column's destructor skips its own Extract and InvalidateClient on a
    // grid that is being destroyed.
    column->grid_ = nullptr;
    delete column;
  }
}

void TQXCustomGrid2::ColumnListChanged(TGridColumn* column, bool inserted) {
  if (inserted) {
    // Tested before Add, so a refused column leaves the list, its weight and its back pointer
    // unchanged.
    if (columns_->IndexOf(column) >= 0) RaiseException("Колонка повторно пытается добавиться в список");
    columns_->Add(column);
    // Overwrites a weight set before joining, and later width changes do not alter it. Columns
    // that join at 100 and 200 pixels share a proportional layout 1 to 2.
    column->weight_ = column->Width();
    column->grid_ = this;
  } else {
    // Ends the membership only; the panel itself lives on and reports index -1 once grid_ is null.
    columns_->Extract(column);
    column->grid_ = nullptr;
  }
  InvalidateClient();
}

void TQXCustomGrid2::SetColumnCount(int32_t count) {
  count = std::max(count, 0);
  if (count == GetColumnCount()) return;
  // Both loops advance through the list, not a counter: SetParent makes the client hook add the
  // column, and delete makes the column's destructor extract itself.
  while (GetColumnCount() < count) {
    auto* column = new TGridColumn(this);
    // Sized to the band before it joins, so that it does not set the header height back.
    column->SetBounds(0, 0, column->Width(), header_height_);
    column->SetParent(client_);
  }
  while (GetColumnCount() > count) delete GetColumn(GetColumnCount() - 1);
  ColumnCountChanged();
  InvalidateClient();
}

void TQXCustomGrid2::SetRowCount(int32_t count) {
  if (count == row_count_) return;
  // Stored before RowCountChanged, so the hook sees the new count. The current cell is not clamped
  // and may lie past the last row after the count shrinks.
  row_count_ = count;
  RowCountChanged();
  InvalidateRows();
}

void TQXCustomGrid2::SetHeaderHeight(int32_t height) {
  // Also ends a round trip: placing columns at the new height can bring ChildrenAligned back here
  // with the same value.
  if (height == header_height_) return;
  header_height_ = height;
  // With the header hidden the rows start at 0 whatever the height, so nothing moves;
  // SetHeaderVisible realigns with the stored value later.
  if (!header_visible_) return;
  RealignColumns();
  GridLayoutChanged();
}

void TQXCustomGrid2::SetHeaderVisible(bool value) {
  if (value == header_visible_) return;
  header_visible_ = value;
  RealignColumns();
  GridLayoutChanged();
  InvalidateClient();
}

void TQXCustomGrid2::SetFixedColumnCount(int32_t count) {
  if (count == fixed_column_count_) return;
  // Not limited to the number of columns, so it may be set before they exist; GetFixedWidth,
  // RealignColumns and PaintContent each take the smaller of the two.
  fixed_column_count_ = count;
  RealignColumns();
  InvalidateClient();
}

void TQXCustomGrid2::SetDrawLines(bool value) {
  if (value == draw_lines_) return;
  draw_lines_ = value;
  InvalidateRows();
}

void TQXCustomGrid2::SetColumnLayoutMode(uint8_t mode) {
  if (mode == column_layout_mode_) return;
  // Only 1 is tested for, and any other value acts as 0. Going back to 0 keeps the widths the
  // proportional layout gave the columns last.
  column_layout_mode_ = mode;
  RealignColumns();
}

void TQXCustomGrid2::SetCurrentCell(TPoint cell) {
  if (cell == current_cell_) return;
  ValidateCurrentCell(cell);
  // Tested again because the hook may have changed the proposal: with (2,5) current, a proposed
  // (2,6) turned back into (2,5) ends here without event or repaint.
  if (cell == current_cell_) return;
  const TPoint old = current_cell_;
  // Stored before the notification so that handlers reading CurrentCell see the new cell.
  current_cell_ = cell;
  CurrentCellChanged();
  InvalidateCell(old);
  InvalidateCell(current_cell_);
  ScrollCellIntoView(current_cell_);
}

void TQXCustomGrid2::SetCurrentColumn(int32_t column) {
  if (column != current_cell_.X) SetCurrentCell({column, current_cell_.Y});
}

int32_t TQXCustomGrid2::GetRowsTop() const { return header_visible_ ? header_height_ : 0; }

TRect TQXCustomGrid2::GetRowsRect() {
  TRect r = client_->GetClientRect();
  r.Top += GetRowsTop();
  // Keeps the height from going negative: a client 15 high under a header of 20 gives top and
  // bottom both 20.
  r.Bottom = std::max(r.Bottom, r.Top);
  return r;
}

int32_t TQXCustomGrid2::GetVisibleRowCount() {
  if (row_height_ <= 0) return 0;
  const TRect r = GetRowsRect();
  // Counts whole rows only: 105 pixels at a row height of 20 give 5, and the cut-off sixth row is
  // left out.
  return (r.Bottom - r.Top) / row_height_;
}

int32_t TQXCustomGrid2::GetFixedWidth() const {
  int32_t width = 0;
  for (int32_t i = 0; i < std::min(fixed_column_count_, GetColumnCount()); ++i) width += GetColumn(i)->Width();
  return width;
}

TRect TQXCustomGrid2::GetCellRect(TPoint cell) {
  // Callers rely on the empty result: InvalidateCell skips it, and RowsInserted uses column -1 to
  // have no highlighted cell.
  if (cell.X < 0 || cell.X >= GetColumnCount()) return {};
  int32_t left = 0;
  for (int32_t i = 0; i < cell.X; ++i) left += GetColumn(i)->Width();
  // With columns of 100, one of them fixed, and position 30, column 2 starts at 200 - 30 = 170.
  // The part of a column that lies beneath the fixed ones is not cut off.
  if (cell.X >= fixed_column_count_) left -= HorizScroll()->Position();
  const int32_t top = GetRowsTop() + cell.Y * row_height_;
  return {left, top, left + GetColumn(cell.X)->Width(), top + row_height_};
}

TPoint TQXCustomGrid2::CellAt(TPoint point) {
  // A zero height (a grid sized below its header) has no rows to hit.
  if (row_height_ <= 0) return {-1, -1};
  // Division rounds toward zero, so a point at Y 5 under a header of 20 gives row 0; the rectangle
  // test below then rejects it. Rows past RowCount can be returned, hence the range tests in the
  // mouse handlers.
  const int32_t row = (point.Y - GetRowsTop()) / row_height_;
  // Going left to right lets a fixed column win over a scrolled one whose rectangle lies beneath
  // it.
  for (int32_t column = 0; column < GetColumnCount(); ++column)
    if (RectHoldsPoint(GetCellRect({column, row}), point)) return {column, row};
  return {-1, -1};
}

void TQXCustomGrid2::InvalidateCell(TPoint cell) {
  const TRect r = GetCellRect(cell);
  if (r.Right > r.Left) InvalidateClientRect(r);
}

void TQXCustomGrid2::InvalidateRows() {
  if (client_->GetState(psPaintLocked)) return;
  InvalidateClientRect(GetRowsRect());
}

void TQXCustomGrid2::ScrollCellIntoView(TPoint cell) {
  if (cell.X < fixed_column_count_ || cell.X >= GetColumnCount()) return;
  const TRect inner = client_->GetClientRect();
  const int32_t visible_left = inner.Left + GetFixedWidth(), visible_right = inner.Right;
  const TRect r = GetCellRect(cell);
  const int32_t position = HorizScroll()->Position();
  int32_t wanted = position;
  // With a client 300 wide at position 0, a cell at 300 to 400 raises the wanted position to 100.
  if (r.Right > visible_right) wanted += r.Right - visible_right;
  const int32_t left = r.Left - (wanted - position);
  // Applied second so the left edge wins for a cell wider than the view. With 100 fixed pixels, a
  // cell at 300 to 550 first asks for 250, which would put its left edge at 50; taking back 50
  // gives 200.
  if (left < visible_left) wanted -= visible_left - left;
  if (wanted != position) HorizScroll()->SetPosition(wanted);
}

void TQXCustomGrid2::PlaceColumn(TGridColumn* column, int32_t x, int32_t width) {
  // While the columns follow a scroll the client's pixels are scrolled separately: a plain move.
  if (moving_columns_ && column->HandleAllocated())
    SetWindowPos(column->Handle(), 0, x, 0, width, header_height_,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOCOPYBITS);
  else
    column->SetBounds(x, 0, width, header_height_);
}

void TQXCustomGrid2::RealignColumns() {
  // Without this, placing one column could start an alignment that re-enters this method through
  // ChildrenAligned in the middle of the loop.
  client_->DisableAlign();
  // A destructor does the enabling, so the early returns below and exceptions are covered too.
  struct TEnable {
    TWinControl* control;
    ~TEnable() { control->EnableAlign(); }
  } enable{client_};
  const int32_t count = GetColumnCount();
  for (int32_t i = 0; i < count; ++i) GetColumn(i)->TQXCustomPanel::SetVisible(header_visible_);
  if (column_layout_mode_ == 1) {
    // The spreading loop takes an index modulo the number of columns, so an empty list must leave
    // first.
    if (count == 0) return;
    const int32_t available = std::max(client_->GetClientRect().Right - client_->GetClientRect().Left, 0);
    int64_t weights = 0;
    for (int32_t i = 0; i < count; ++i) weights += GetColumn(i)->Weight();
    std::vector<int32_t> widths(static_cast<size_t>(count), 0);
    int64_t remainder = available;
    for (int32_t i = 0; i < count; ++i) {
      // Multiplied in 64 bits, as weight times width can exceed 32. Three equal weights over 100
      // pixels give 33 each and leave 1 over.
      if (weights != 0) widths[static_cast<size_t>(i)] = static_cast<int32_t>(GetColumn(i)->Weight() * int64_t{available} / weights);
      remainder -= widths[static_cast<size_t>(i)];
    }
    // Hands out what rounding left, so the widths add up to the client width exactly: 33, 33, 33
    // becomes 34, 33, 33. When the weights sum to zero, all widths start at 0 and the whole width
    // is dealt out evenly here.
    for (size_t i = 0; remainder != 0; i = (i + 1) % widths.size()) {
      widths[i] += remainder > 0 ? 1 : -1;
      remainder += remainder > 0 ? -1 : 1;
    }
    int32_t x = 0;
    for (int32_t i = 0; i < count; ++i) {
      PlaceColumn(GetColumn(i), x, widths[static_cast<size_t>(i)]);
      GetColumn(i)->BringToFront();
      x += widths[static_cast<size_t>(i)];
    }
    return;
  }
  int32_t x = 0;
  const int32_t fixed = std::min(fixed_column_count_, count);
  for (int32_t i = 0; i < fixed; ++i) {
    TGridColumn* column = GetColumn(i);
    PlaceColumn(column, x, column->Width());
    // Scrolled columns slide beneath the fixed ones, which must therefore stay on top.
    column->BringToFront();
    x += column->Width();
  }
  // Uses the snapshot because ScrollBarScrolled lays the columns out while the bar still reports
  // the old position. With 100 fixed pixels and a snapshot of 30, the first scrollable header
  // starts at 70.
  x -= scroll_snapshot_;
  for (int32_t i = fixed; i < count; ++i) {
    TGridColumn* column = GetColumn(i);
    PlaceColumn(column, x, column->Width());
    x += column->Width();
  }
}

void TQXCustomGrid2::ColumnsReordered() {
  RealignColumns();
  GridLayoutChanged();
  InvalidateClient();
}

void TQXCustomGrid2::DrawCell(const TGridCellPaint& info) {
  if (!info.Current) return;
  TCustomSkin& skin = *Skins().GetSkin(7);
  TSkinPaint paint(skin, *info.Canvas);
  skin.SetFrameColor(static_cast<uint32_t>(kGridHighlightColor));
  skin.SetBackgroundColor(static_cast<uint32_t>(kGridHighlightColor));
  // The look depends on focus, which is why FocusChanged repaints the current cell.
  const uint8_t state = GetState(psHasFocus) ? kSkinFocused : kSkinSelected;
  TRect r = info.Rect;
  // Without grid lines the cell gets a frame of its own and the fill shrinks to fit inside it.
  if (!draw_lines_) {
    skin.DrawFrame(r, fsRaised, state, kAllSides, 1);
    r = skin.GetInnerRect(r, fsRaised, kAllSides, 1);
  }
  skin.FillBackground(r, state);
}

void TQXCustomGrid2::RowsInserted(int32_t index, int32_t delta) {
  const TPoint remembered = current_cell_;
  // No column is current while the pixels move, so the highlight is not carried along with them.
  // This and the restoring call below both pass through the validation hook, which may substitute
  // another cell.
  SetCurrentCell({-1, remembered.Y});
  if (delta != 0 && row_height_ > 0) {
    const TRect rows = GetRowsRect();
    // Covers row index down to the last row or the bottom of the area, whichever comes first. With
    // header and rows 20 high, index 2 and delta 1 shift everything from 60 down by 20. The row
    // count is not changed here.
    const TRect moved{rows.Left, GetRowsTop() + index * row_height_, rows.Right,
                      std::min(rows.Bottom, GetRowsTop() + row_count_ * row_height_)};
    if (moved.Bottom > moved.Top) ScrollClient(moved, 0, delta * row_height_);
  }
  SetCurrentCell(remembered);
}

void TQXCustomGrid2::GridLayoutChanged() {
  if (OnLayoutChange) OnLayoutChange(this);
}

void TQXCustomGrid2::ValidateCurrentCell(TPoint& cell) {
  if (OnCurrentCellChanging) OnCurrentCellChanging(this, cell);
}

void TQXCustomGrid2::CurrentCellChanged() {
  if (OnCurrentCellChange) OnCurrentCellChange(this);
}

// --- overrides ---

void TQXCustomGrid2::AlignControls(TControl* control, TRect& rect) {
  TQXScrollPanel::AlignControls(control, rect);
  RequestUpdate();
}

void TQXCustomGrid2::FocusChanged() {
  TQXScrollPanel::FocusChanged();
  // Focus can be lost during destruction, when the columns that GetCellRect reads may no longer be
  // there.
  if (!Destroying()) InvalidateCell(current_cell_);
}

TPoint TQXCustomGrid2::GetAnchorPoint() {
  const TPoint cell = AnchorCell.X >= 0 && AnchorCell.Y >= 0 ? AnchorCell : current_cell_;
  const TRect r = GetCellRect(cell);
  // Cell rectangles are relative to the client panel, so its offset is added to get grid
  // coordinates. If the cell has no column, the empty rectangle yields the panel's top left
  // corner.
  return {client_->Left() + (r.Left + r.Right) / 2, client_->Top() + (r.Top + r.Bottom) / 2};
}

void TQXCustomGrid2::SaveToRecord(TObjMaker& record) {
  TQXScrollPanel::SaveToRecord(record);
  TComponentSaver saver(record);
  saver.WriteValue("DrawLines", BoolCell(draw_lines_));
  saver.WriteValue("HeaderVisible", BoolCell(header_visible_));
  saver.WriteValue("HeaderHeight", IntCell(header_height_));
  saver.WriteValue("DefaultColumnCount", IntCell(fixed_column_count_));
  saver.WriteValue("RowHeight", IntCell(row_height_));
}

void TQXCustomGrid2::LoadFromRecord(TObjMaker& record) {
  TQXScrollPanel::LoadFromRecord(record);
  TComponentSaver saver(record);
  // A key missing from the record leaves the present value. The setters realign or repaint on a
  // change, whereas the row height is only stored, as in SetRowHeight.
  if (PCell c = saver.ReadValue("DrawLines")) SetDrawLines(CellToBool(c));
  if (PCell c = saver.ReadValue("HeaderVisible")) SetHeaderVisible(CellToBool(c));
  if (PCell c = saver.ReadValue("HeaderHeight")) SetHeaderHeight(CellToInt(c));
  if (PCell c = saver.ReadValue("DefaultColumnCount")) SetFixedColumnCount(CellToInt(c));
  if (PCell c = saver.ReadValue("RowHeight")) row_height_ = CellToInt(c);
}

void TQXCustomGrid2::ChildrenAligned(TControl* control) {
  if (auto* column = dynamic_cast<TGridColumn*>(control)) {
    // One column's height becomes that of the band, and the realign below hands it to the other
    // columns.
    SetHeaderHeight(column->Height());
    InvalidateClient();
  }
  RealignColumns();
  RequestUpdate();
}

void TQXCustomGrid2::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  if (bar != HorizScroll()) return;
  // Relies on the bar not having taken new_position yet; otherwise the scroll distance below would
  // be 0.
  const int32_t old = bar->Position();
  scroll_snapshot_ = new_position;
  {
    // Makes PlaceColumn move the windows directly for the duration of this realign.
    TFlagScope moving(moving_columns_);
    RealignColumns();
  }
  // The scrollable area below the header: the header's pixels are the columns', which moved
  // themselves, and a scrolled rectangle holding child windows would be repainted whole.
  const TRect inner = client_->GetClientRect();
  // Going from position 30 to 50 gives -20, so the content moves 20 pixels to the left.
  ScrollClient({inner.Left + GetFixedWidth(), inner.Top + GetRowsTop(), inner.Right, inner.Bottom}, old - new_position, 0);
}

void TQXCustomGrid2::PaintContent(TCanvas& canvas) {
  const TRect area = canvas.ClipRect();
  const TRect inner = client_->GetClientRect();
  if (header_visible_) {
    const TRect band{inner.Left, inner.Top, inner.Right, inner.Top + header_height_};
    if (RectVisible(canvas.Handle(), band)) {
      TCustomSkin& skin = *Skins().GetSkin(9);
      TSkinPaint paint(skin, canvas);
      skin.SetBackgroundColor(static_cast<uint32_t>(kGridHeaderColor));
      skin.DrawFrame(band, fsRaised, 0, {fsBottom}, 1);
      skin.FillBackground(skin.GetInnerRect(band, fsRaised, {fsBottom}, 1), 0);
    }
  }
  // With a height of 0, y would never advance and the loop would visit every row without painting
  // a thing.
  if (row_height_ <= 0) return;
  canvas.Font()->Assign(Font());
  const int32_t count = GetColumnCount();
  const int32_t position = HorizScroll()->Position();
  const int32_t fixed = std::min(fixed_column_count_, count);
  const int32_t scroll_left = inner.Left + GetFixedWidth();
  const int32_t total = columns_->TotalWidth();
  int32_t y = GetRowsTop();
  for (int32_t row = 0; row < row_count_ && y < area.Bottom; ++row, y += row_height_) {
    if (y + row_height_ <= area.Top) continue;
    int32_t x = 0;
    for (int32_t column = 0; column < count; ++column) {
      const int32_t width = GetColumn(column)->Width();
      const int32_t left = column < fixed ? x : x - position;
      x += width;
      TRect r{left, y, left + width, y + row_height_};
      // Against the update region itself: a repaint of two distant strips paints nothing between.
      if (!RectVisible(canvas.Handle(), r)) continue;
      if (draw_lines_) {
        // Frees the last pixel on the right and at the bottom for the lines: a cell from 100 to
        // 200 shrinks to 199, and its vertical line is drawn at x = 199.
        --r.Right;
        --r.Bottom;
      }
      // Clip rectangles only ever narrow, so without a save and restore per cell the next cell
      // would be clipped away.
      const int saved = SaveDC(canvas.Handle());
      if (column < fixed) {
        TCustomSkin& skin = *Skins().GetSkin(2);
        TSkinPaint paint(skin, canvas);
        skin.SetBackgroundColor(static_cast<uint32_t>(kGridHeaderColor));
        skin.FillBackground(r, HotCell == TPoint{column, row} ? kSkinHot : 0);
      } else {
        // Stops a partly scrolled cell from painting over the fixed columns: one starting at 70
        // beside 100 fixed pixels shows from 100 on.
        IntersectClipRect(canvas.Handle(), scroll_left, inner.Top, inner.Right, inner.Bottom);
      }
      if (draw_lines_) {
        canvas.Pen()->SetStyle(psSolid);
        canvas.Pen()->SetColor(LineColor);
        canvas.MoveTo(r.Right, r.Top);
        canvas.LineTo(r.Right, r.Bottom);
      }
      // Comes after the vertical line, which lies just outside this rectangle and would otherwise
      // be cut off.
      IntersectClipRect(canvas.Handle(), r.Left, r.Top, r.Right, r.Bottom);
      DrawCell({&canvas, column, row, r, TPoint{column, row} == current_cell_});
      RestoreDC(canvas.Handle(), saved);
    }
    if (draw_lines_) {
      canvas.Pen()->SetStyle(psSolid);
      canvas.Pen()->SetColor(LineColor);
      canvas.MoveTo(0, y + row_height_ - 1);
      // Ends at the right edge of the last column: a total of 500 at position 30 gives 470.
      canvas.LineTo(total - position, y + row_height_ - 1);
    }
  }
}

void TQXCustomGrid2::ClientResized() {
  if (column_layout_mode_ == 1) RealignColumns();
  RequestUpdate();
}

void TQXCustomGrid2::GetContentSize(TSize& size) {
  if (GetColumnCount() == 0) return TQXScrollPanel::GetContentSize(size);
  size = {0, row_height_};
}

void TQXCustomGrid2::UpdateScrollBars() {
  const TRect inner = client_->GetClientRect();
  const int32_t width = inner.Right - inner.Left, total = columns_->TotalWidth();
  // Fixed columns count in both total and page, so they cancel out: 500 against 300 differs by
  // 200, just as 400 scrollable pixels do against the 200 left for them.
  HorizScroll()->SetVisible(width < total);
  HorizScroll()->SetMax(total);
  HorizScroll()->SetPageSize(width);
}

void TQXCustomGrid2::ShowingChanged() {
  TQXScrollPanel::ShowingChanged();
  // Written directly, so neither validation nor the change event runs. With the default single
  // fixed column, the initial cell (0,0) becomes (1,0).
  if (Showing() && current_cell_.X < fixed_column_count_) current_cell_.X = fixed_column_count_;
}

void TQXCustomGrid2::Dispatch(TMessage& m) {
  // The arrows move the current cell, not the dialog's focus.
  if (m.Msg == CM_CHILDKEY && m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
    // The four arrow codes are consecutive, so the range test covers them all. Returning here
    // keeps the base class from answering the message.
    m.Result = 0;
    return;
  }
  TQXScrollPanel::Dispatch(m);
}

void TQXCustomGrid2::KeyDown(uint16_t& key, TShiftState shift) {
  // The base gets the key by reference and runs first; if it changes the key to something other
  // than an arrow, the switch does nothing. The current cell is read afterwards, since a handler
  // may have moved it.
  TQXScrollPanel::KeyDown(key, shift);
  const TPoint c = current_cell_;
  switch (key) {
    case VK_LEFT:
      // Stops at the first scrollable column, whereas a mouse press can make a fixed cell current.
      if (c.X - 1 >= fixed_column_count_) SetCurrentCell({c.X - 1, c.Y});
      break;
    case VK_RIGHT:
      if (c.X + 1 < GetColumnCount()) SetCurrentCell({c.X + 1, c.Y});
      break;
    case VK_UP:
      SetCurrentCell({c.X, c.Y - 1});
      break;
    case VK_DOWN:
      SetCurrentCell({c.X, c.Y + 1});
      break;
    default:
      break;
  }
}

TPoint TQXCustomGrid2::ToClientPanel(int x, int y) const { return {x - client_->Left(), y - client_->Top()}; }

void TQXCustomGrid2::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft && button != mbRight) return;
  const TPoint cell = CellAt(ToClientPanel(x, y));
  if (cell.X >= 0 && cell.X < GetColumnCount() && cell.Y >= 0 && cell.Y < row_count_) SetCurrentCell(cell);
}

void TQXCustomGrid2::MouseMove(TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseMove(shift, x, y);
  // Dragging with the left button carries the current cell along; moves within one cell end at the
  // first test in SetCurrentCell.
  if (!GetState(psLeftDown)) return;
  const TPoint cell = CellAt(ToClientPanel(x, y));
  if (cell.X >= 0 && cell.X < GetColumnCount() && cell.Y >= 0 && cell.Y < row_count_) SetCurrentCell(cell);
}

}  // namespace qx
