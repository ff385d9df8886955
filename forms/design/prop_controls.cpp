/*
 * Draws and runs the small pickers of the property pages: a grid of self-drawn cells, a font box,
 * a colour button and a colour box. The grid holds its cells by row and column and lets each paint
 * itself over the base drawing; the colour button fills such a grid with its palette before each
 * drop-down and takes the colour of the clicked cell. The font box builds its list from the recent
 * names in the configuration store, and a choice goes back there, so the next filling shows it
 * first. The colour box carries each colour twice, as the item's data for searching and as a
 * drawable value for painting.
 */
#include "forms/design/prop_controls.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "controls/core/skins.h"
#include "forms/design/std_props.h"
#include "foundation/cells/cells.h"
#include "foundation/graphics/geometry.h"
#include "foundation/registry/app_config.h"
#include "platform/scope_close.h"
#include "platform/ui/canvas.h"
#include "platform/ui/common_dialogs.h"
#include "runtime/client/client_app.h"
#include "runtime/core/app_signals.h"

namespace qx {

// --- cells ---

TIconCell::TIconCell(const std::string& image_address, int32_t data)
    : Data(data), image_(TQXImageContainer::CreateWithAddress(image_address, 9)) {
  image_->SetMargin(1);
}

void TIconCell::Draw(const TGridCellPaint& info) { image_->Draw(*info.Canvas, info.Rect); }

void TColorCell::Draw(const TGridCellPaint& info) {
  TCanvas& canvas = *info.Canvas;
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Color);
  canvas.FillRect(info.Rect);
  // The current cell gets three nested one-pixel frames, inset by 0, 1 and 2 pixels. Black and
  // white alternate so that the mark shows on a cell of any colour.
  if (!info.Current) return;
  const TColor outlines[3] = {clBlack, clWhite, clBlack};
  for (int32_t i = 0; i < 3; ++i) {
    canvas.Brush()->SetColor(outlines[i]);
    canvas.FrameRect(RectInflate(info.Rect, -i, -i));
  }
}

// --- TQXSimpleGrid ---

TQXSimpleGrid::TQXSimpleGrid(TComponent* owner) : TQXCustomGrid2(owner) {
  SetHeaderVisible(false);
  SetFixedColumnCount(0);
  SetColumnLayoutMode(1);
  ClientPanel()->OnClick = [this](TObject*) {
    if (OnClick) OnClick(this);
  };
}

TQXSimpleGrid::~TQXSimpleGrid() = default;

void TQXSimpleGrid::SetCell(int32_t column, int32_t row, TSimpleCell* cell) {
  // The grid owns the cell from here on; holding it before the index check frees it when a
  // negative index raises.
  std::unique_ptr<TSimpleCell> holder(cell);
  if (column < 0 || row < 0) RaiseListIndexError(column < 0 ? column : row);
  // Rows grow separately and only as far as needed. On an empty grid, SetCell(2, 1, cell) makes
  // two rows: row 0 without slots and row 1 with three, the first two null. The grid's own row and
  // column counts stay as they are.
  if (static_cast<size_t>(row) >= cells_.size()) cells_.resize(static_cast<size_t>(row) + 1);
  auto& cells_of_row = cells_[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= cells_of_row.size()) cells_of_row.resize(static_cast<size_t>(column) + 1);
  cells_of_row[static_cast<size_t>(column)] = std::move(holder);
  InvalidateCell({column, row});
}

// Nil for a negative index, a place past the stored rows or slots, and a slot never set. Callers
// rely on this, since the current cell may be (-1, -1) and rows differ in length.
TSimpleCell* TQXSimpleGrid::GetCell(int32_t column, int32_t row) const {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= cells_.size()) return nullptr;
  const auto& cells_of_row = cells_[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < cells_of_row.size() ? cells_of_row[static_cast<size_t>(column)].get() : nullptr;
}

TSimpleCell* TQXSimpleGrid::CurrentCellObject() const {
  const TPoint c = CurrentCell();
  return GetCell(c.X, c.Y);
}

void TQXSimpleGrid::ClearCells() {
  cells_.clear();
  InvalidateRows();
}

void TQXSimpleGrid::SetFitRows(bool value) {
  fit_rows_ = value;
  if (fit_rows_) FitRowHeight();
}

// Shares the height of the rows area evenly and tells whether the row height changed. The division
// drops the remainder: 100 pixels over 3 rows give 33 each and leave one pixel at the bottom. The
// check for no rows also guards the division.
bool TQXSimpleGrid::FitRowHeightNow() {
  if (RowCount() == 0) return false;
  const TRect r = GetRowsRect();
  const int32_t height = std::max(0, r.Bottom - r.Top) / RowCount();
  if (height == RowHeight()) return false;
  SetRowHeight(height);
  return true;
}

void TQXSimpleGrid::FitRowHeight() {
  if (FitRowHeightNow()) InvalidateRows();
}

void TQXSimpleGrid::PaintContent(TCanvas& canvas) {
  // A size that changed while the grid was hidden (a closed drop-down) reaches it here at the latest.
  if (fit_rows_) FitRowHeightNow();
  TQXCustomGrid2::PaintContent(canvas);
}

void TQXSimpleGrid::ClientResized() {
  TQXCustomGrid2::ClientResized();
  if (fit_rows_) FitRowHeight();
}

void TQXSimpleGrid::RowCountChanged() {
  TQXCustomGrid2::RowCountChanged();
  if (fit_rows_) FitRowHeight();
}

void TQXSimpleGrid::DrawCell(const TGridCellPaint& info) {
  // The base draws first, so the cell's own picture lies over it.
  TQXCustomGrid2::DrawCell(info);
  if (TSimpleCell* cell = GetCell(info.Column, info.Row)) cell->Draw(info);
}

// --- TFontCombobox ---

namespace {

constexpr const char* kFontStore = "FontComboBox";
constexpr const char* kFontKey = "LastFonts";
constexpr const char* kMoreFonts = "Еще шрифты >>>";

// Splits at either line-end character and drops empty pieces, so "A\r\nB\r\n" gives A and B: the
// \n after each \r starts and ends an empty piece.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

TFontCombobox::TFontCombobox(TComponent* owner) : TQXComboBox(owner) {}

TFontCombobox::~TFontCombobox() {
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
  // The text must let go of the font before face_font_ is destroyed with this object's members.
  Text()->SetFont(nullptr);
}

TQXComboItem* TFontCombobox::AddFont(const std::string& name) {
  TQXComboItem* item = AddItem(name, "", 0);
  auto* font = new TFont();
  font->SetName(name);
  font->SetSize(10);
  // The item's value keeps the font; its text shows in it.
  item->GetFirstValue()->SetOwnedObject(font);
  item->GetTextContainer()->SetFont(font);
  return item;
}

void TFontCombobox::ReadRecent() {
  TConfigStore store(kFontStore);
  PCell cell = store.ReadValue(kFontKey);
  // With nothing stored the list is empty, which makes Fill show all installed fonts.
  recent_ = cell == nullptr ? std::vector<std::string>() : SplitLines(CellToStr(cell));
}

void TFontCombobox::StoreRecent() {
  if (!dirty_) return;
  // An empty list isn't written, so what the store holds stays; the dirty mark is cleared either
  // way.
  if (!recent_.empty()) {
    std::string text;
    for (const std::string& name : recent_) text += name + "\r\n";
    TConfigStore store(kFontStore);
    store.WriteValue(kFontKey, StrCell(text));
  }
  dirty_ = false;
}

void TFontCombobox::Fill() {
  ReadRecent();
  // Selecting an item below would otherwise count as a user's choice: ItemChanged stops early
  // while reentry_ is above zero, and OnChange stays silent until Fill ends.
  TValueScope<decltype(reentry_)> entered(reentry_, reentry_ + 1);
  TValueScope<decltype(OnChange)> on_change(OnChange, nullptr);
  auto* selected = dynamic_cast<TQXTreeItem*>(SelectedItem());
  // The name is copied before Clear removes the items.
  const std::string remembered = selected == nullptr ? std::string() : selected->Caption();
  Clear();
  if (recent_.empty()) show_all_ = true;
  const std::vector<std::string> installed = ScreenFontNames();
  if (show_all_) {
    for (const std::string& name : installed) AddFont(name);
  } else {
    const std::set<std::string> known(installed.begin(), installed.end());
    int32_t shown = 0;
    // ItemChanged appends the latest choice, so walking backwards lists the newest first, and
    // erasing at i leaves the indexes still to visit intact. With A, B, C stored, B not installed
    // and room for two, the box shows C, A and B is forgotten. Names over the limit are dropped
    // too.
    for (size_t i = recent_.size(); i-- > 0;) {
      if (shown < kRecentShown && known.count(recent_[i]) > 0) {
        AddFont(recent_[i]);
        ++shown;
      } else {
        recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(i));
        dirty_ = true;
      }
    }
    AddItem(kMoreFonts, "", kMoreFontsData);
  }
  SelectFont(remembered);
  StoreRecent();
}

void TFontCombobox::SelectFont(const std::string& name) {
  if (TQXCustomTreeItem* item = FindItemByText(name)) {
    SetSelected(item);
    return;
  }
  if (name.empty()) return;
  // A name missing from the list, such as an older choice or a font not installed here, gets its
  // own item at the top, so the selection survives a refill.
  TQXComboItem* item = AddFont(name);
  item->SetIndex(0);
  SetSelected(item);
}

void TFontCombobox::DropDown() {
  // The short list is rebuilt at each opening to follow the stored recent names; the full list,
  // once filled, is kept until a choice resets show_all_.
  if (GetItems()->Count() == 0 || !show_all_) Fill();
  TQXComboBox::DropDown();
}

void TFontCombobox::Choose() {
  auto* item = dynamic_cast<TQXComboItem*>(Tree()->FirstSelected());
  // The "more fonts" item is a command, not a font, so the base Choose is skipped for it and it
  // doesn't become the selection.
  if (item == nullptr || item->Data != kMoreFontsData) {
    TQXComboBox::Choose();
    return;
  }
  show_all_ = true;
  CloseDropDown();
  Fill();
  // The list is opened again by a posted call, after the current handling of the choice has
  // returned.
  const TDeferredCall call = DeferredMethod<&TFontCombobox::Reopen>(this);
  if (ClientApplication() != nullptr)
    ClientApplication()->PostCallOnce(call);
  else if (AppSignals() != nullptr)
    AppSignals()->PostCallOnce(call);
}

void TFontCombobox::Reopen() {
  // The user may have opened the list before the posted call arrives.
  if (!IsDropped()) DropDown();
}

void TFontCombobox::ItemChanged() {
  TQXComboBox::ItemChanged();
  if (reentry_ > 0) return;
  auto* item = dynamic_cast<TQXTreeItem*>(SelectedItem());
  if (item == nullptr) return;
  const std::string name = item->Caption();
  // The face is a copy because the next Fill clears the items together with their fonts, while the
  // text goes on using it.
  auto face = std::make_unique<TFont>();
  if (TQXTextContainer* text = item->GetTextContainer(); text != nullptr && text->Font() != nullptr)
    face->Assign(text->Font());
  // The text moves to the new font first; the assignment after it frees the previous one.
  Text()->SetFont(face.get());
  face_font_ = std::move(face);
  SetTextSilently(name);
  // Removing the name before appending keeps it unique and makes it the newest: A, B, C becomes B,
  // C, A when A is chosen.
  recent_.erase(std::remove(recent_.begin(), recent_.end(), name), recent_.end());
  recent_.push_back(name);
  dirty_ = true;
  show_all_ = false;
  StoreRecent();
}

// --- TColorButton ---

TColorButton::TColorButton(TComponent* owner)
    : TQXCustomComboButton(owner), Palette(kBuiltinPalette), over_image_(std::make_unique<TQXImageContainer>()) {
  over_image_->OnChange = [this](TObject*) { Invalidate(); };
  TQXCtlPopupPanel* panel = DropPanel();
  panel->OnGetSize = [](TObject*, TSize& size) { size = {100, 100}; };
  panel->SetBounds(0, 0, 100, 100);
  other_button_ = new TQXButton(panel);
  other_button_->Text()->SetText("Другой цвет");
  other_button_->Text()->SetBorders({4, 2, 8, 4});
  other_button_->SetSides({});
  other_button_->SetAlign(alBottom);
  other_button_->SetParent(panel);
  other_button_->SetHeight(25);
  other_button_->OnClick = [this](TObject*) {
    CloseDropDown();
    ChooseOtherColor();
  };
  other_button_->TQXCustomPanel::SetVisible(true);
  grid_ = new TQXSimpleGrid(panel);
  grid_->SetFrame(fsSolid);
  grid_->SetFrameWidth(0);
  grid_->SetDrawLines(false);
  grid_->SetAlign(alClient);
  grid_->SetParent(panel);
  grid_->OnClick = [this](TObject*) { GridClicked(); };
  grid_->TQXCustomPanel::SetVisible(true);
}

TColorButton::~TColorButton() = default;

void TColorButton::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TColorButton::FillPalette() {
  ReadStoredPalette(Palette);
  const std::vector<TColor> colors = ParseColorList(Palette);
  const auto n = static_cast<int32_t>(colors.size());
  // The smallest square that holds all colours: 10 colours give k = 4, and the six spare cells get
  // colour 0. Index 5 then lands in column 1, row 1. An empty palette gives a grid without cells.
  int32_t k = 0;
  while (k * k < n) ++k;
  grid_->ClearCells();
  // No cell is current after filling, so an earlier click leaves no mark.
  grid_->SetCurrentCell({-1, -1});
  grid_->SetColumnCount(k);
  grid_->SetRowCount(k);
  for (int32_t i = 0; i < k * k; ++i) grid_->SetCell(i % k, i / k, new TColorCell(i < n ? colors[static_cast<size_t>(i)] : 0));
}

void TColorButton::DropDown() {
  FillPalette();
  TQXCustomComboButton::DropDown();
}

void TColorButton::GridClicked() {
  // Without a current cell the lookup gives nil, and the click only closes the panel.
  if (auto* cell = dynamic_cast<TColorCell*>(grid_->CurrentCellObject())) SetColor(cell->Color);
  CloseDropDown();
}

void TColorButton::ChooseOtherColor() {
  // The dialog works on copies, so cancelling leaves the colour and the palette untouched.
  TColor chosen = color_;
  std::string palette = Palette;
  if (!ExecuteColorDialog(chosen, palette)) return;
  SetColor(chosen);
  // Stored before FillPalette, which reads the palette back from the store.
  StoreColorPalette(palette);
  FillPalette();
}

void TColorButton::PaintFrame(TCanvas& canvas) {
  TQXCustomComboButton::PaintFrame(canvas);
  const TRect outer = RectInflate(ClientRect(), -4, -4);
  // The swatch is inset by 4 pixels on each side; a button 8 pixels or less in either direction
  // has no room for it.
  if (outer.Right <= outer.Left || outer.Bottom <= outer.Top) return;
  TCustomSkin* skin = Skins().GetSkin(0);
  skin->BeginPaint(&canvas);
  skin->DrawFrame(outer, fsSunken, 0, kAllSides, 1);
  const TRect inner = skin->GetInnerRect(outer, fsSunken, kAllSides, 1);
  skin->EndPaint();
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(color_);
  canvas.FillRect(inner);
  over_image_->Draw(canvas, inner);
}

// --- TColorValue, TColorItem and TColorCombo ---

void TColorValue::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TColorValue::SetSize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Changed();
}

void TColorValue::Draw(TCanvas& canvas, const TRect& r) {
  const int32_t cx = (r.Left + r.Right) / 2;
  const int32_t cy = (r.Top + r.Bottom) / 2;
  // The right and bottom edges are counted from the left and top, so an odd size isn't cut by the
  // halving: width 25 runs from cx - 12 to cx + 13. The inset then leaves a 92 by 12 box of a 100
  // by 20 value.
  TRect box{cx - width_ / 2, cy - height_ / 2, cx - width_ / 2 + width_, cy - height_ / 2 + height_};
  box = RectInflate(box, -4, -4);
  canvas.Pen()->SetStyle(psSolid);
  canvas.Pen()->SetColor(clBlack);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(color_);
  canvas.Rectangle(box);
}

void TColorValue::Measure(TCanvas&, int32_t& width, int32_t& height) {
  width = width_;
  height = height_;
}

TColorItem::TColorItem(TObject* parent, TColor color) : TQXComboItem(parent, "", "", color) {
  SetValue(0, new TColorValue(color));
}

// The cast relies on the constructor having put a TColorValue at index 0.
TColorValue* TColorItem::ColorValue() { return static_cast<TColorValue*>(GetValue(0)); }

TColorCombo::TColorCombo(TComponent* owner) : TQXComboBox(owner) {}

int32_t TColorCombo::InnerWidth() {
  const TRect r = GetInnerRect();
  return std::max(0, r.Right - r.Left);
}

TQXComboItem* TColorCombo::AddColor(TColor color) {
  auto* item = new TColorItem(Tree(), color);
  item->ColorValue()->SetSize(InnerWidth(), 20);
  return item;
}

TQXComboItem* TColorCombo::FindColor(TColor color) const {
  TQXTreeItemList* items = GetItems();
  for (int32_t i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TQXComboItem*>(items->GetItem(i));
    // Compares the data given at creation, not the colour of the drawn value.
    if (item != nullptr && item->Data == color) return item;
  }
  return nullptr;
}

void TColorCombo::Resize() {
  TQXComboBox::Resize();
  const int32_t width = InnerWidth();
  TQXTreeItemList* items = GetItems();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (auto* item = dynamic_cast<TColorItem*>(items->GetItem(i)))
      item->ColorValue()->SetSize(width, item->ColorValue()->Height());
}

void TColorCombo::ItemChanged() {
  // The base handler isn't called: the choice is shown by PaintFrame alone, so a repaint is
  // enough.
  Invalidate();
  if (OnChange) OnChange(this);
}

void TColorCombo::PaintFrame(TCanvas& canvas) {
  TQXComboBox::PaintFrame(canvas);
  TQXCustomTreeItem* item = SelectedItem();
  if (item == nullptr) return;
  const TRect inner = GetInnerRect();
  int32_t x = inner.Left;
  // The selected item's values are drawn side by side, each as wide as it measures and as high as
  // the inner area; missing values take no room.
  for (int32_t i = 0; i < item->GetValueCount(); ++i) {
    TQXCustomItemValue* value = item->GetValue(i);
    if (value == nullptr) continue;
    int32_t width = 0;
    int32_t height = 0;
    value->Measure(canvas, width, height);
    value->Draw(canvas, {x, inner.Top, x + width, inner.Bottom});
    x += width;
  }
}

}  // namespace qx
