/*
 * Shows owned images as a scrolling grid and keeps one of them selected. UpdateScrollBars derives
 * Columns from the client width; CellRect, ItemAt and the arrow keys all rely on that value, so it
 * has to be refreshed when the items or the width change. Keys, mouse and focus end in
 * SetSelected, which scrolls the cell into view, repaints and raises OnChange. While UpdateCount
 * is above zero, painting and range updates are held back until EndUpdate catches up.
 */
#include "controls/imagelib/image_list.h"

#include <algorithm>

#include "controls/core/image_container.h"
#include "controls/core/skins.h"

namespace qx {

namespace {

// Edges are half open, so rectangles that only touch do not meet: a cell from 0 to 40 is skipped
// when the area starts at 40.
bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

TQXPaintBox::TQXPaintBox(TComponent* owner) : TQXCustomPanel(owner) {}

// The base class paints first, so OnPaint draws on top of the background.
void TQXPaintBox::PaintBackground(TCanvas& canvas) {
  TQXCustomPanel::PaintBackground(canvas);
  if (OnPaint) OnPaint(this, canvas);
}

// The list takes this pointer into a unique_ptr, so an item must be created with new and must not
// be deleted by its creator. It starts with an empty image, which AddImage replaces.
TQXImageListItem::TQXImageListItem(TQXImageList* list) : List(list), Image(std::make_unique<TQXImage>()) {
  list->ItemAdded(this);
}

TQXImageListItem::~TQXImageListItem() = default;

// Seven items in a client 130 wide with cells of 40 x 40 give 130 / 40 = 3 columns, (7 + 2) / 3 =
// 3 rows and a height of 120. No items give 0 rows, and a cell width of 0 gives one column instead
// of a division by zero.
TImageGridLayout ImageGridLayout(int32_t count, int32_t client_width, int32_t cell_width, int32_t cell_height) {
  TImageGridLayout g;
  g.Columns = std::max(cell_width > 0 ? client_width / cell_width : 1, 1);
  g.Rows = (count + g.Columns - 1) / g.Columns;
  g.Height = g.Rows * cell_height;
  return g;
}

TQXImageList::TQXImageList(TComponent* owner) : TQXCustomScrollPanel(owner) {
  SetFrame(fsSunken);
  SetFrameWidth(1);
  SetSkinKind(1);
  ClientPanel()->SetColor(clWhite);
  ClientPanel()->SetDoubleBuffered(true);
  SetOption(poFocusable, true);
  // The arrows move the selection; the form does not get them for navigation.
  SetOption(poOwnNavKeys, true);
  SetTabStop(true);
  VertScroll()->SetLineStep(10);
  HorizScroll()->SetVisible(false);
}

// OnChange goes first, so tearing the list down cannot call into a handler whose owner may be
// going away too.
TQXImageList::~TQXImageList() {
  OnChange = nullptr;
  Items.clear();
}

TQXImageListItem* TQXImageList::SelectedItem() const {
  return Selected >= 0 && Selected < Count() ? Items[static_cast<size_t>(Selected)].get() : nullptr;
}

// A hidden bar counts as 0, whatever position it still holds.
int32_t TQXImageList::ScrollPos() const { return VertScroll()->Visible() ? VertScroll()->Position() : 0; }

// With 3 columns, cells of 40 and a scroll position of 30, item 7 is in column 1, row 2: left 40,
// top 2 * 40 - 30 = 50. Top is negative for cells scrolled out above.
TRect TQXImageList::CellRect(int32_t index) {
  const int32_t columns = std::max(Columns, 1);
  const int32_t left = (index % columns) * CellWidth;
  const int32_t top = (index / columns) * CellHeight - ScrollPos();
  return {left, top, left + CellWidth, top + CellHeight};
}

// Indexes outside the items are ignored, so callers can pass a Selected of -1 unchecked.
void TQXImageList::InvalidateCell(int32_t index) {
  if (UpdateCount > 0 || index < 0 || index >= Count()) return;
  InvalidateClientRect(CellRect(index));
}

// Selecting the current index again does nothing and raises no OnChange. The old cell is marked
// before scrolling, the new one after it, because CellRect depends on the scroll position.
void TQXImageList::SetSelected(int32_t index) {
  if (index == Selected) return;
  InvalidateCell(Selected);
  Selected = index;
  if (index >= 0 && index < Count() && HandleAllocated()) {
    const TRect cell = CellRect(index);
    const int32_t client_height = ClientPanel()->ClientHeight();
    if (cell.Top < 0) {
      VertScroll()->SetPosition(ScrollPos() + cell.Top);
    } else if (cell.Bottom > client_height) {
      // Scrolls just far enough to show the cell's lower edge: at position 0 with a client 100
      // high, a cell ending at 120 moves the position to 20.
      VertScroll()->SetPosition(ScrollPos() + cell.Bottom - client_height);
    }
  }
  InvalidateCell(Selected);
  if (OnChange) OnChange(this);
}

// Resets Selected directly, so OnChange is not raised here.
void TQXImageList::Clear() {
  Selected = -1;
  Items.clear();
  if (UpdateCount == 0) {
    UpdateScrollBars();
    InvalidateClient();
  }
}

// Destroys the item, so the caller's pointer is dead afterwards. Selected goes to -1 first so that
// SetSelected sees a change and raises OnChange even when the same index now names the next item.
// Removing the last of five while it is selected picks min(4, 3) = 3.
void TQXImageList::RemoveItem(TQXImageListItem* item) {
  const int32_t old = Selected;
  Selected = -1;
  auto it = std::find_if(Items.begin(), Items.end(), [&](const auto& p) { return p.get() == item; });
  if (it != Items.end()) Items.erase(it);
  if (UpdateCount == 0) {
    UpdateScrollBars();
    InvalidateClient();
  }
  SetSelected(std::min(old, Count() - 1));
}

void TQXImageList::BeginUpdate() { ++UpdateCount; }

// Calls nest, and a surplus one is ignored. The count has to reach 0 before UpdateScrollBars runs,
// since that returns early while it is positive.
void TQXImageList::EndUpdate() {
  if (UpdateCount > 0 && --UpdateCount == 0) {
    UpdateScrollBars();
    InvalidateClient();
  }
}

int32_t TQXImageList::ItemAt(TPoint point) {
  // Negative points are refused up front, because integer division would round -5 / 40 to 0 and
  // hit the first cell.
  if (point.X < 0 || point.Y + ScrollPos() < 0) return -1;
  const int32_t column = point.X / CellWidth;
  const int32_t row = (point.Y + ScrollPos()) / CellHeight;
  // Catches the strip right of the last column: in a client 130 wide with 3 columns, X = 125 gives
  // column 3.
  if (column >= Columns) return -1;
  const int32_t index = column + row * Columns;
  return index < Count() ? index : -1;
}

// The image must not be null, because PaintContent draws it unchecked.
TQXImageListItem* TQXImageList::AddImage(std::unique_ptr<TQXImage> image) {
  auto* item = new TQXImageListItem(this);
  item->Image = std::move(image);
  return item;
}

void TQXImageList::ItemAdded(TQXImageListItem* item) {
  Items.emplace_back(item);
  if (UpdateCount == 0) {
    UpdateScrollBars();
    InvalidateCell(Count() - 1);
  }
}

void TQXImageList::UpdateScrollBars() {
  if (UpdateCount > 0) return;
  const TImageGridLayout g = ImageGridLayout(Count(), ClientPanel()->ClientWidth(), CellWidth, CellHeight);
  Columns = g.Columns;
  const int32_t client_height = ClientPanel()->ClientHeight();
  const bool show = client_height < g.Height;

  VertScroll()->SetVisible(show);
  if (show) {
    VertScroll()->SetMax(g.Height);
    VertScroll()->SetPageSize(client_height);
  } else {
    // Back to the top, so the bar does not reappear later at an old position.
    VertScroll()->SetPosition(0);
  }
}

void TQXImageList::ClientResized() {
  if (HandleAllocated()) PostMessage(Handle(), WM_USER, 0, 0);
}

void TQXImageList::ShowingChanged() {
  TQXCustomScrollPanel::ShowingChanged();
  // A layout sizes the client before any window exists, and no resize is told then: the columns
  // follow the size the list shows with. Posted, because the bar cannot hide while its parents
  // are still becoming visible.
  if (Showing()) ClientResized();
}

void TQXImageList::Dispatch(TMessage& message) {
  if (message.Msg == WM_USER) {
    const int32_t before = Columns;
    UpdateScrollBars();
    // With the same column count the cells keep their places, so a repaint is not needed.
    if (Columns != before) InvalidateClient();
    return;
  }
  // The arrows stay with the list: its parents would offer them to the form for navigation.
  if (message.Msg == CM_CHILDKEY && message.WParam >= VK_LEFT && message.WParam <= VK_DOWN) {
    message.Result = 0;
    return;
  }
  TQXCustomScrollPanel::Dispatch(message);
}

// The base class goes first because it may still change new_position. The content moves by old
// minus new position: from 30 to 50 it shifts by -20, that is upwards.
void TQXImageList::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  TQXCustomScrollPanel::ScrollBarScrolled(bar, new_position);
  if (bar != VertScroll() || !HandleAllocated() || UpdateCount > 0) return;
  ScrollClient(ClientPanel()->GetClientRect(), 0, bar->Position() - new_position);
}

void TQXImageList::PaintContent(TCanvas& canvas) {
  if (UpdateCount > 0) return;
  const TRect area = canvas.ClipRect();
  TCustomSkin* skin = Skins().GetSkin(7);
  TCanvasImageTarget target(canvas);
  const bool focused = Focused();
  for (int32_t k = 0; k < Count(); ++k) {
    const TRect cell = CellRect(k);
    if (!Meets(cell, area)) continue;
    TRect inner = cell;
    if (skin != nullptr) {
      // The inner rectangle is used for unselected cells too, so an image does not jump when its
      // cell gets the frame. Without a skin the image fills the cell and the selection is not
      // marked.
      inner = skin->GetInnerRect(cell, fsRaised, kAllSides, 1);
      if (k == Selected) {
        const uint8_t state = focused ? 2 : 1;
        skin->BeginPaint(&canvas);
        skin->DrawFrame(cell, fsRaised, state, kAllSides, 1);
        skin->FillBackground(inner, state);
        skin->EndPaint();
      }
    }
    Items[static_cast<size_t>(k)]->Image->DrawInRect(target, inner.Left, inner.Top, inner.Right, inner.Bottom);
  }
}

void TQXImageList::FocusChanged() {
  TQXCustomScrollPanel::FocusChanged();
  if (Focused() && Selected == -1 && Count() > 0) SetSelected(0);
  // The selected cell is drawn differently with and without focus, so it is repainted on both
  // changes.
  InvalidateCell(Selected);
}

// Mouse points are relative to the list, while ItemAt expects the client panel's coordinates; the
// way through the screen accounts for the panel's offset.
TPoint TQXImageList::ToClient(int x, int y) { return ClientPanel()->ScreenToClient(ClientToScreen({x, y})); }

void TQXImageList::KeyDown(uint16_t& key, TShiftState shift) {
  const int32_t last = Count() - 1;
  switch (key) {
    case VK_LEFT:
      SetSelected(std::max(Selected - 1, 0));
      break;
    case VK_UP:
      SetSelected(std::max(Selected - Columns, 0));
      break;
    case VK_RIGHT:
      SetSelected(std::min(Selected + 1, last));
      break;
    case VK_DOWN:
      // A step past the end lands on the last item: with 7 items in 3 columns, Down from 5 gives
      // min(8, 6) = 6.
      SetSelected(std::min(Selected + Columns, last));
      break;
    case VK_DELETE:
      if (OnDeleteKey) OnDeleteKey(this);
      break;
    default:
      TQXCustomScrollPanel::KeyDown(key, shift);
      return;
  }
  // Zero marks the key as used; keys passed to the base class return before this.
  key = 0;
}

void TQXImageList::KeyPress(char32_t& key) {
  TQXCustomScrollPanel::KeyPress(key);
  // 32 is the space, so control characters such as Enter (13) do not confirm.
  if (key >= 32 && OnConfirm) OnConfirm(this);
}

void TQXImageList::DoDblClick(const TClickInfo& info) {
  TQXCustomScrollPanel::DoDblClick(info);
  if (OnConfirm) OnConfirm(this);
}

void TQXImageList::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseDown(button, shift, x, y);
  // A press beside the items gives -1 and so clears the selection.
  SetSelected(ItemAt(ToClient(x, y)));
}

void TQXImageList::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseMove(shift, x, y);
  if (shift.Contains(ssLeft)) SetSelected(ItemAt(ToClient(x, y)));
}

}  // namespace qx
