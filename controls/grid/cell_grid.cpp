/*
 * Fills a grid with cell objects that paint themselves, carry push buttons and show cut text as a
 * hint. Row objects follow the grid's row count through RebuildRows; painting and mouse events
 * find the cell by position and hand it the work. Values and buttons come into being on first
 * access, and their changes travel back through the cell's Invalidate to the grid. Cells and
 * buttons reach into the grid's hint and pressed-button pointers, so their destructors clear those
 * pointers, and the grid must outlive its rows.
 */
#include "controls/grid/cell_grid.h"

#include <algorithm>

#include "controls/core/skin_paint.h"
#include "foundation/graphics/geometry.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

constexpr uint16_t kPressedImageStyle = 1u << icPressed;
// Cut texts show whole in the hint, in lines of this many characters.
constexpr int kHintLineLength = 100;

// Turns an index outside the list into nil instead of an error, which callers use to test for
// empty places. The cast to T is unchecked, so T must be the type the list really holds.
template <class T>
T* ItemOf(const TObjList& list, int32_t index) {
  if (index < 0 || index >= list.Count()) return nullptr;
  return static_cast<T*>(ItemAs<TObject>(list.Get(index)));
}

}  // namespace

// --- TGridRow ---

TGridRow::~TGridRow() {
  // The owned object goes first, while the row's cells still exist.
  owned_.reset();
  Clear();
}

TGridCell* TGridRow::GetCell(int32_t column) const { return ItemOf<TGridCell>(*this, column); }

// Reads the row's Index and Grid, so both must be set before cells are put in; RebuildRows does it
// in that order. A nil cell just leaves the place empty.
void TGridRow::SetCell(int32_t column, TGridCell* cell) {
  PutAt(column, cell);
  if (cell == nullptr) return;
  cell->SetPosition({column, Index});
  cell->SetGrid(Grid);
}

// --- TGridCellValue ---

TGridCellValue::~TGridCellValue() {
  // Handlers are detached first, so a change raised while the containers are freed cannot call
  // into a cell that is itself being destroyed.
  if (text_ != nullptr) text_->OnChange = nullptr;
  if (image_ != nullptr) image_->OnChange = nullptr;
}

TQXTextContainer* TGridCellValue::GetText() {
  if (text_ == nullptr) {
    text_ = MakeGridText();
    text_->OnChange = [this](TObject*) { cell_->Invalidate(); };
  }
  return text_.get();
}

TQXImageContainer* TGridCellValue::GetImage() {
  if (image_ == nullptr) {
    image_ = MakeGridImage();
    image_->OnChange = [this](TObject*) { cell_->Invalidate(); };
  }
  return image_.get();
}

// --- TGCButtonActionLink ---

TGCButtonActionLink::TGCButtonActionLink(TGCButton* button) : TQXActionLink(button), button_(button) {}

void TGCButtonActionLink::SetImageName(const std::string& address) { button_->Image()->SetImageName(address); }

void TGCButtonActionLink::SetImage(TQXImage* image) {
  // The button receives a clone, so it never shares the action's own picture object.
  button_->Image()->SetImage(image != nullptr ? image->Clone() : nullptr);
}

// --- TGCButton ---

TGCButton::TGCButton(TGridCell* cell, int32_t index) : cell_(cell), index_(index) {
  image_ = std::make_unique<TQXImageContainer>();
  image_->SetMargin(1);
  image_->SetStyle(9);
  // Hooked up after margin and style are set, so setting them does not invalidate the cell.
  image_->OnChange = [this](TObject*) { cell_->Invalidate(); };
  action_link_ = std::make_unique<TGCButtonActionLink>(this);
}

TGCButton::~TGCButton() {
  // A row deleted or a button count reduced between press and release frees the pressed button;
  // without this the grid's MouseUp would use a dangling pointer.
  if (TQXCellGrid* grid = cell_->Grid(); grid != nullptr && grid->pressed_button_ == this) grid->pressed_button_ = nullptr;
  image_->OnChange = nullptr;
}

void TGCButton::SetDown(bool value) {
  if (down_ == value) return;
  down_ = value;
  image_->BeginUpdate();
  // Only the pressed bit changes; the other style bits stay as they were set.
  image_->SetStyle(value ? image_->Style() | kPressedImageStyle : image_->Style() & ~kPressedImageStyle);
  image_->EndUpdate(false);
  cell_->Invalidate();
}

// Squares are counted back from the right edge. In a cell 200 wide and 20 high with 3 buttons,
// button 0 starts at 200 - 3 * 20 = 140 and button 2 at 180. A cell too narrow for its buttons
// gives a negative left.
TRect TGCButton::GetRect() const {
  const TRect r = cell_->GetRect();
  const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
  const int32_t left = width - (cell_->GetButtonCount() - index_) * height;
  return {left, 0, left + height, height};
}

void TGCButton::Click() {
  if (OnClick) OnClick(this);
  // Read after OnClick has run, so an action changed by the handler is the one executed.
  TBasicAction* action = Action();
  if (action == nullptr) return;
  if (auto* own = dynamic_cast<TQXCustomAction*>(action))
    own->ExecuteFor(this);
  else
    action->Execute();
}

void TGCButton::SetAction(TBasicAction* action) {
  if (action == Action()) return;
  action_link_->SetAction(action);
  // For nil or another kind of action the cast yields nil and the image name is not touched here.
  if (auto* own = dynamic_cast<TQXCustomAction*>(action)) image_->SetImageName(own->ImageName());
}

void TGCButton::Draw(TCanvas& canvas, const TRect& rect) {
  TColor around = cell_->Color();
  if (around == 0 && cell_->Grid() != nullptr) around = cell_->Grid()->ClientPanel()->Color();
  const uint8_t state = down_ ? kSkinSelected : 0;
  TRect inner;
  {
    // The inner scope ends the skin paint before the image is drawn on the same canvas.
    TCustomSkin& skin = *Skins().GetSkin(2);
    TSkinPaint paint(skin, canvas);
    skin.SetBackgroundColor(static_cast<uint32_t>(kGridHeaderColor));
    skin.SetParentColor(ColorToRGB(around));
    skin.DrawFrame(rect, fsRaised, state, {fsLeft}, 1);
    inner = skin.GetInnerRect(rect, fsRaised, {fsLeft}, 1);
    skin.FillBackground(inner, state);
  }
  image_->Draw(canvas, inner);
}

TPoint TGCButton::GetAnchorPoint() {
  const TRect r = GetRect();
  return cell_->CellToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

// --- TGridCell ---

TGridCell::TGridCell() { connections_.reset(TSignalConnections::CreateFor(this)); }

// A hint showing this cell's text is taken down first. The buttons go next, while grid_ is still
// set, because their destructors look up the grid through the cell.
TGridCell::~TGridCell() {
  if (grid_ != nullptr && grid_->hint_cell_ == this) {
    grid_->hint_cell_ = nullptr;
    grid_->ClientPanel()->SetHint("");
    if (Application != nullptr) Application->CancelHint();
  }
  buttons_.reset();
  values_.reset();
  connections_.reset();
}

void TGridCell::SetGrid(TQXCellGrid* grid) {
  // Setting the same grid again must not connect to its font signal a second time.
  if (grid == grid_) return;
  const TSignalMethod method = SignalMethod<&TGridCell::FontChanged>(this);
  if (grid_ != nullptr) connections_->Disconnect(grid_->FontSignal());
  grid_ = grid;
  if (grid_ != nullptr) connections_->Connect(grid_->FontSignal(), method);
}

void TGridCell::FontChanged(TObject*, intptr_t) {
  for (int32_t i = 0; i < GetValueCount(); ++i)
    if (TGridCellValue* value = ItemOf<TGridCellValue>(*values_, i); value != nullptr && value->Text() != nullptr)
      value->Text()->Changed();
}

void TGridCell::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

TGridCellValue* TGridCell::GetValue(int32_t index) {
  if (values_ == nullptr) values_ = std::make_unique<TObjList>(okObject);
  if (TGridCellValue* value = ItemOf<TGridCellValue>(*values_, index)) return value;
  // Places skipped over stay nil: GetValue(2) on an empty cell gives a count of 3, and Draw then
  // leaves the first two bands blank.
  values_->PutAt(index, new TGridCellValue(this));
  return ItemOf<TGridCellValue>(*values_, index);
}

void TGridCell::SetButtonCount(int32_t count) {
  // Also guarantees that buttons_ exists when the Clear branch below is reached.
  if (count == GetButtonCount() || (count <= 0 && GetButtonCount() == 0)) return;
  if (count > 0) {
    if (buttons_ == nullptr) buttons_ = std::make_unique<TObjList>(okObject);
    buttons_->SetCount(count);
  } else {
    buttons_->Clear();
  }
  Invalidate();
}

// Unlike GetValue this never grows the list; SetButtonCount must have made the place first.
TGCButton* TGridCell::GetButton(int32_t index) {
  if (index < 0 || index >= GetButtonCount()) return nullptr;
  if (TGCButton* button = ItemOf<TGCButton>(*buttons_, index)) return button;
  buttons_->Put(index, new TGCButton(this, index));
  return ItemOf<TGCButton>(*buttons_, index);
}

// Works out the rectangles itself, so only a button that is hit gets created, not the ones passed
// over.
TGCButton* TGridCell::ButtonAt(TPoint point) {
  const TRect r = GetRect();
  const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
  const int32_t count = GetButtonCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t left = width - (count - i) * height;
    if (RectHoldsPoint({left, 0, left + height, height}, point)) return GetButton(i);
  }
  return nullptr;
}

TRect TGridCell::GetRect() const { return grid_ != nullptr ? grid_->GetCellRect(position_) : TRect{}; }

void TGridCell::Invalidate() {
  if (grid_ != nullptr) grid_->InvalidateCell(position_);
}

TPoint TGridCell::CellToScreen(TPoint point) const {
  if (grid_ == nullptr) return point;
  const TRect r = GetRect();
  return grid_->ClientPanel()->ClientToScreen({r.Left + point.X, r.Top + point.Y});
}

TPoint TGridCell::ScreenToCell(TPoint point) const {
  if (grid_ == nullptr) return point;
  const TRect r = GetRect();
  const TPoint p = grid_->ClientPanel()->ScreenToClient(point);
  return {p.X - r.Left, p.Y - r.Top};
}

bool TGridCell::IsCurrentColumn() const { return grid_ != nullptr && grid_->CurrentCell().X == position_.X; }
bool TGridCell::IsCurrentRow() const { return grid_ != nullptr && grid_->CurrentCell().Y == position_.Y; }

TPoint TGridCell::GetAnchorPoint() {
  const TRect r = GetRect();
  // GetRect is in client-panel coordinates but CellToScreen takes cell-relative ones, hence half
  // the width and height rather than the middle of the rectangle.
  return CellToScreen({(r.Right - r.Left) / 2, (r.Bottom - r.Top) / 2});
}

void TGridCell::Draw(const TGridCellPaint& info) {
  if (OnDraw) return OnDraw(this, info);
  // Reset here because DrawValue leaves the flag alone for a value without text. A custom OnDraw
  // returns before this and keeps the old flag.
  text_truncated_ = false;
  const int32_t count = GetValueCount();
  const TRect& r = info.Rect;
  const int32_t height = r.Bottom - r.Top;
  for (int32_t k = 0; k < count; ++k) {
    TGridCellValue* value = ItemOf<TGridCellValue>(*values_, k);
    if (value == nullptr) continue;
    // Multiplying before dividing makes neighbouring bands share an edge, so rounding leaves no
    // gap. A height of 20 with 3 values gives 0 to 6, 6 to 13 and 13 to 20.
    const TRect band{r.Left, r.Top + k * height / count, r.Right, r.Top + (k + 1) * height / count};
    DrawValue(*info.Canvas, band, value, info.Current);
  }
}

void TGridCell::DrawValue(TCanvas& canvas, const TRect& band, TGridCellValue* value, bool current) {
  // Without a colour nothing is filled, so what the grid drew before the cell stays visible.
  if (color_ != 0) {
    if (current) {
      TCustomSkin& skin = *Skins().GetSkin(7);
      TSkinPaint paint(skin, canvas);
      // Halves each colour channel; the mask drops the bit that the shift carries in from the
      // channel above. For example 0xFF8040 becomes 0x7FC020 and then 0x7F4020.
      skin.SetBackgroundColor((ColorToRGB(color_) >> 1) & 0x7F7F7Fu);
      skin.FillBackground(band, kSkinFocused);
    } else {
      canvas.Brush()->SetStyle(bsSolid);
      canvas.Brush()->SetColor(color_);
      canvas.FillRect(band);
    }
  }
  const int32_t band_height = band.Bottom - band.Top;
  const bool has_text = value->HasText();
  int32_t image_width = 0;
  if (value->HasImage()) {
    TRect picture = band;
    // A picture alone gets the whole band; beside a text it takes only its preferred width, and
    // the text starts after it.
    if (has_text) {
      image_width = value->Image()->GetPreferredSize(0, band_height).cx;
      picture.Right = band.Left + image_width;
    }
    value->Image()->Draw(canvas, picture);
  }
  const int32_t buttons = GetButtonCount();
  for (int32_t i = 0; i < buttons; ++i) {
    const int32_t left = band.Right - (buttons - i) * band_height;
    GetButton(i)->Draw(canvas, {left, band.Top, left + band_height, band.Bottom});
  }
  if (!has_text) return;
  TQXTextContainer* text = value->Text();
  const TRect text_rect{band.Left + image_width, band.Top, band.Right - buttons * band_height, band.Bottom};
  canvas.Brush()->SetStyle(bsClear);
  text->BeginUpdate();
  // The white colour is for this paint only. The text's own override is saved here and put back
  // below, or it would stay white once the cell loses focus.
  const bool override_before = text->ColorOverride;
  const TColor colour_before = text->OverrideColor;
  if (current && grid_ != nullptr && grid_->GetState(psHasFocus)) {
    text->ColorOverride = true;
    text->OverrideColor = clWhite;
  }
  text->Draw(canvas, text_rect);
  // The room the text has inside its borders against what it needs whole.
  const TRect borders = text->Borders();
  // With borders of 4 and 4, a rectangle 100 wide has room for 92: a text needing 92 fits, one
  // needing 93 counts as cut.
  const int32_t room = std::max(text_rect.Right - text_rect.Left - borders.Left - borders.Right, 0);
  text_truncated_ = room < text->GetNaturalSize(canvas).cx;
  text->ColorOverride = override_before;
  text->OverrideColor = colour_before;
  text->EndUpdate(false);
}

void TGridCell::MouseDown(TMouseButton, TShiftState, int x, int y) {
  TGCButton* button = ButtonAt({x, y});
  if (button == nullptr) return;
  button->SetDown(true);
  // Remembered so that the grid can raise the button when the release lands on another cell or on
  // none.
  if (grid_ != nullptr) grid_->pressed_button_ = button;
}

void TGridCell::MouseMove(TShiftState, int, int) {}

void TGridCell::MouseUp(TMouseButton, TShiftState, int x, int y) {
  TGCButton* button = ButtonAt({x, y});
  if (button == nullptr || !button->Down()) return;
  // Raised before the click, so handlers see the button up and the grid's later SetDown(false) has
  // nothing to do.
  button->SetDown(false);
  button->Click();
}

// --- TQXCellGrid ---

TQXCellGrid::TQXCellGrid(TComponent* owner) : TQXCustomGrid2(owner) {
  rows_ = std::make_unique<TObjList>(okObject);
  ClientPanel()->SetShowHint(true);
  RebuildRows();
}

TQXCellGrid::~TQXCellGrid() {
  // Freed in the body, while the grid is still whole, because cell and button destructors read its
  // hint cell, pressed button and font signal.
  rows_.reset();
  hint_cell_ = nullptr;
}

TGridRow* TQXCellGrid::GetRow(int32_t index) const { return ItemOf<TGridRow>(*rows_, index); }

TGridCell* TQXCellGrid::GetCellObject(TPoint cell) const {
  // Tested against the grid, not the row: RebuildRows does not trim rows, so after going from 5
  // columns to 3 a row still holds cells 3 and 4, which must not be found here.
  if (cell.X < 0 || cell.X >= GetColumnCount()) return nullptr;
  TGridRow* row = GetRow(cell.Y);
  return row != nullptr ? row->GetCell(cell.X) : nullptr;
}

TGridCell* TQXCellGrid::CellObjectAt(TPoint point) { return GetCellObject(CellAt(point)); }

// Surplus rows are freed from the end and missing ones created. Existing cells are kept and only
// told their position, so it can run after any change of row or column count.
void TQXCellGrid::RebuildRows() {
  const int32_t row_count = std::max(RowCount(), 0);
  rows_->SetCount(row_count);
  const int32_t columns = GetColumnCount();
  for (int32_t r = 0; r < row_count; ++r) {
    TGridRow* row = GetRow(r);
    if (row == nullptr) {
      row = new TGridRow();
      rows_->Put(r, row);
    }
    row->Index = r;
    row->Grid = this;
    for (int32_t c = 0; c < columns; ++c) {
      if (TGridCell* cell = row->GetCell(c))
        cell->SetPosition({c, r});
      else if (AutoCreateCells)
        row->SetCell(c, new TGridCell());
    }
  }
}

void TQXCellGrid::ClearRows() {
  rows_->Clear();
  RebuildRows();
}

void TQXCellGrid::UpdateHint(TGridCell* cell) {
  if (cell != nullptr && cell->TextTruncated() && cell->GetValueCount() > 0) {
    // Called on every mouse move; without this the hint would be activated again each time the
    // pointer moves within the cell.
    if (cell == hint_cell_) return;
    const std::string text = WrapText(cell->GetValue(0)->GetText()->Text(), "\r\n", " -", kHintLineLength);
    ClientPanel()->SetHint(text);
    const TRect r = cell->GetRect();
    if (Application != nullptr) Application->ActivateHint(ClientPanel()->ClientToScreen({r.Left, r.Top}), text);
    hint_cell_ = cell;
    return;
  }
  if (hint_cell_ == nullptr) return;
  ClientPanel()->SetHint("");
  if (Application != nullptr) Application->CancelHint();
  hint_cell_ = nullptr;
}

void TQXCellGrid::DrawCell(const TGridCellPaint& info) {
  TQXCustomGrid2::DrawCell(info);
  if (TGridCell* cell = GetCellObject({info.Column, info.Row})) cell->Draw(info);
}

void TQXCellGrid::RowsInserted(int32_t index, int32_t delta) {
  index = std::clamp(index, 0, rows_->Count());
  if (delta > 0) {
    for (int32_t i = 0; i < delta; ++i) rows_->Insert(index, nullptr);
  } else if (delta < 0) {
    // Stops at the end of the list: with 10 rows, index 8 and delta -5, only 2 are deleted.
    // Deleting at the same index works because later rows move up.
    const int32_t n = std::min(-delta, rows_->Count() - index);
    for (int32_t i = 0; i < n; ++i) rows_->Delete(index);
  }
  // Gives the inserted nil places their rows and renumbers the shifted ones, so positions are
  // right before the base class handles the pixels.
  RebuildRows();
  TQXCustomGrid2::RowsInserted(index, delta);
}

void TQXCellGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  const TPoint p = ToClientPanel(x, y);
  if (TGridCell* cell = CellObjectAt(p)) {
    const TRect r = cell->GetRect();
    // Cells expect points relative to their own corner, while the base class below gets the
    // original coordinates.
    cell->MouseDown(button, shift, p.X - r.Left, p.Y - r.Top);
  }
  TQXCustomGrid2::MouseDown(button, shift, x, y);
}

void TQXCellGrid::MouseMove(TShiftState shift, int x, int y) {
  const TPoint p = ToClientPanel(x, y);
  TGridCell* cell = CellObjectAt(p);
  if (cell != nullptr) {
    const TRect r = cell->GetRect();
    cell->MouseMove(shift, p.X - r.Left, p.Y - r.Top);
  }
  UpdateHint(cell);
  TQXCustomGrid2::MouseMove(shift, x, y);
}

void TQXCellGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomGrid2::MouseUp(button, shift, x, y);
  // The cell is looked up after the grid's own handling, so it matches the layout that handling
  // leaves behind.
  const TPoint p = ToClientPanel(x, y);
  if (TGridCell* cell = CellObjectAt(p)) {
    const TRect r = cell->GetRect();
    cell->MouseUp(button, shift, p.X - r.Left, p.Y - r.Top);
  }
  // A button pressed and released elsewhere goes up without a click.
  if (pressed_button_ != nullptr) {
    // A click handler that freed the button has already cleared the pointer through the button's
    // destructor, so the one taken here still exists.
    TGCButton* pressed = pressed_button_;
    pressed_button_ = nullptr;
    pressed->SetDown(false);
  }
}

}  // namespace qx
