/*
 * Runs the report page: it lays out and paints a tree of items, finds the item under the mouse,
 * keeps the selection and carries out drags. Items live in page units; PageToClient and
 * ClientToPage convert with ppu_x_, ppu_y_ and page_rect_, so these must be refreshed after a
 * change of zoom, scale or size and at each paint. A press is only remembered; MouseMove turns it
 * into a move (TQXReportMover) or a rubber band (TReportSelector), and MouseUp turns it into a
 * click or ends the gesture. During a gesture blit_only_ makes painting copy the back bitmap, on
 * which frames are drawn and erased by XOR.
 */
#include "reports/controls/report_page.h"

#include <algorithm>
#include <cmath>

#include "controls/core/size_editor.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/format.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "reports/controls/expander.h"
#include "reports/controls/level_panel.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_panel.h"

namespace qx {

namespace {

// Dragging an edge past the opposite one swaps the sides; this puts them in order again.
TRect Normalised(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

// An empty rectangle adds nothing. That lets GetBounds start from 0, 0, 0, 0 without pulling the
// page origin into the result.
TRect Union(const TRect& a, const TRect& b) {
  if (a.Right <= a.Left || a.Bottom <= a.Top) return b;
  if (b.Right <= b.Left || b.Bottom <= b.Top) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

// --- TQXReportMover ---

TQXReportMover::TQXReportMover(double zoom, TPoint start, int32_t grid_step, TPoint grid_origin, uint8_t sides,
                               double scale_x, double scale_y)
    : TCustomRecordArray(static_cast<int>(sizeof(TMoverRecord))), start_(start), current_(start), sides_(sides),
      zoom_(zoom), grid_step_(std::max(grid_step, 1)), grid_origin_(grid_origin), scale_x_(scale_x),
      scale_y_(scale_y) {}

// Both rectangles start alike: StartRect stays as the base for each recalculation, NewRect follows
// the mouse. The first item added matters most, as its edges decide the snapping for all.
void TQXReportMover::AddItem(TQXReportItem* item) {
  const TRect r = item->GetPageRect();
  const TMoverRecord record{item, r, r};
  Add(&record);
}

// Even without movement the first item may shift here, since an edge off the grid is snapped: an
// edge 13 from the origin with step 10 moves by -3.
void TQXReportMover::Start(TPoint point) {
  start_ = current_ = point;
  Recalculate();
}

void TQXReportMover::MoveTo(TPoint point) {
  if (point == current_) return;
  current_ = point;
  Recalculate();
}

// Returns the movement, not the position: base is the edge's distance from the grid origin. With d
// 14, base 13 and step 10 the edge would stand at 27, goes to 30, and the result is 17. The
// constructor holds the step at 1 or more, so the division is sound.
int32_t TQXReportMover::SnapToGrid(int32_t d, int32_t base, int32_t step) {
  return ReportRound(static_cast<double>(d + base) / step) * step - base;
}

// Turns the mouse's way in pixels into page units and applies one snapped distance to every
// record, so the items keep their places relative to each other. Working from StartRect, not from
// the last NewRect, keeps rounding errors from adding up over many moves.
void TQXReportMover::Recalculate() {
  if (Count() == 0) return;
  const int32_t dx = ReportRound((current_.X - start_.X) / (zoom_ * scale_x_));
  const int32_t dy = ReportRound((current_.Y - start_.Y) / (zoom_ * scale_y_));
  const TRect& first = Record(0)->StartRect;
  const int32_t ox = grid_origin_.X, oy = grid_origin_.Y;
  int32_t u = dx, v = dy;
  // sides_ is a bit set: 1 left, 2 top, 4 right, 8 bottom. A whole move has all four and snaps by
  // left and top alone; in the other branch the right edge would snap once more and pull the left
  // one off the grid.
  if (sides_ == 15) {
    u = SnapToGrid(dx, first.Left - ox, grid_step_);
    v = SnapToGrid(dy, first.Top - oy, grid_step_);
  } else {
    if (sides_ & 1) u = SnapToGrid(dx, first.Left - ox, grid_step_);
    if (sides_ & 2) v = SnapToGrid(v, first.Top - oy, grid_step_);
    if (sides_ & 4) u = SnapToGrid(u, first.Right - ox, grid_step_);
    if (sides_ & 8) v = SnapToGrid(v, first.Bottom - oy, grid_step_);
  }
  for (int32_t i = 0; i < Count(); ++i) {
    TMoverRecord* record = Record(i);
    TRect r = record->StartRect;
    if (sides_ & 1) r.Left += u;
    if (sides_ & 4) r.Right += u;
    if (sides_ & 2) r.Top += v;
    if (sides_ & 8) r.Bottom += v;
    record->NewRect = r;
  }
}

TRect TQXReportMover::GetBounds() const {
  TRect bounds{0, 0, 0, 0};
  // Normalised first, because Union would take a rectangle with swapped sides for an empty one and
  // drop it.
  for (int32_t i = 0; i < Count(); ++i) bounds = Union(bounds, Normalised(Record(i)->NewRect));
  return bounds;
}

// --- TReportSelector ---

TReportSelector::TReportSelector(TQXReportPageCustom* page, TPoint point) : page_(page), anchor_(point), current_(point) {
  // The constructor draws the band and the destructor draws it again, which erases it.
  Draw();
}

TReportSelector::~TReportSelector() { Draw(); }

TRect TReportSelector::GetRect() const { return Normalised({anchor_.X, anchor_.Y, current_.X, current_.Y}); }

// DrawFocusRect works by XOR, so a second call with the same rectangle restores the pixels. Each
// change of the corners must therefore stand between two calls, as in MoveTo and SetRect. The back
// bitmap has to exist already; without it nothing is drawn.
void TReportSelector::Draw() {
  if (page_->back_bitmap_ == nullptr) return;
  const TRect r = GetRect();
  TCanvas& canvas = *page_->back_bitmap_->Canvas();
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clWhite);
  canvas.DrawFocusRect(r);
  // One pixel is added to the right and bottom so that the invalidated area holds the whole frame.
  page_->BlitBack({r.Left, r.Top, r.Right + 1, r.Bottom + 1});
}

void TReportSelector::MoveTo(TPoint point) {
  Draw();
  current_ = point;
  Draw();
}

// Used when the view scrolls under a running band: the old band is erased, both corners are
// replaced, and the new one is drawn.
void TReportSelector::SetRect(const TRect& rect) {
  Draw();
  const TRect r = Normalised(rect);
  anchor_ = {r.Left, r.Top};
  current_ = {r.Right, r.Bottom};
  Draw();
}

// --- TQXReportPageCustom ---

TQXReportPageCustom::TQXReportPageCustom(TComponent* owner)
    : TQXScrollPanel(owner), items_(std::make_unique<TRepItemList>()), scale_x_(ReportScreenScale()),
      scale_y_(scale_x_) {
  client_->SetColor(clGray);
  client_->SetOption(poFullRepaint, true);
  // PaintPicture covers the whole client area itself, surround included, so no background is
  // needed beneath it.
  client_->SetOption(poNoBackground, true);
  horz_->SetVisible(false);
  vert_->SetVisible(false);
  horz_->SetLineStep(20);
  vert_->SetLineStep(20);
  // The page takes the focus: its keys nudge the selected items.
  SetOption(poFocusable, true);
  level_panel_ = new TQXLevelPanel(this);
  level_panel_->Page = this;
  level_panel_->SetColor(RGB(168, 168, 168));
  level_panel_->SetHorzSizeMode(1);
  level_panel_->SetParent(this);
  level_panel_->SetLayout(row_);
  level_panel_->SetLayoutIndex(0);
  SetColor(clWhite);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  // In this order: the grid step is chosen from the pixels per unit that UpdatePixelScale sets.
  UpdatePixelScale();
  UpdateGridStep();
}

TQXReportPageCustom::~TQXReportPageCustom() {
  // From here on RepaintLevelPanel does nothing, so items leaving the selection do not rebuild the
  // panel.
  destroying_ = true;
  for (TQXReportItem* item : selection_) {
    try {
      if (OnSelectionChange) OnSelectionChange(this, item, false);
    } catch (...) {
      // The page is going: a failing hook must not stop it.
    }
  }
  // The hook has been told; the items leaving the selection as they go tell it nothing more.
  OnSelectionChange = nullptr;
  // The order matters. The selector's destructor still draws on back_bitmap_, and an item leaving
  // the selection may make RemoveFromSelection touch mover_ and the bitmap, so both outlive the
  // items. While the list is being deleted items_ is already null, and RemoveItem returns at once.
  capture_item_ = nullptr;
  selector_.reset();
  expander_.reset();
  items_.reset();
  selection_.clear();
  mover_.reset();
  back_bitmap_.reset();
}

// --- filled operations ---

void TQXReportPageCustom::WndProc(TMessage& message) {
  // The arrow keys nudge the selected items: they must not move the focus.
  if (message.Msg == CM_CHILDKEY && message.WParam >= VK_LEFT && message.WParam <= VK_DOWN) return;
  TQXScrollPanel::WndProc(message);
  // The panel handles the message first; then only the first selected item receives it, not the
  // whole selection.
  if (message.Msg >= 256 && message.Msg <= 265 && !selection_.empty()) selection_.front()->KeyDown(message);
}

void TQXReportPageCustom::DoDblClick(const TClickInfo& info) {
  TQXScrollPanel::DoDblClick(info);
  const TPoint p = client_->ScreenToClient(info.ScreenPoint);
  if (TQXReportItem* item = HitTest(p)) {
    TClickInfo item_info = info;
    // HitTest works in client pixels, but an item expects the point in its own coordinates.
    item_info.Point = ToItemPoint(item, p);
    item->DblClick(item_info);
  }
}

void TQXReportPageCustom::SaveToRecord(TObjMaker& record) {
  TQXScrollPanel::SaveToRecord(record);
  TComponentSaver saver(record);
  saver.WriteValue("Orientation", IntCell(orientation_));
  saver.WriteValue("PageSize", PointCell({page_size_.cx, page_size_.cy}));
  saver.WriteValue("PrintSpace", RectCell(print_space_));
}

void TQXReportPageCustom::LoadFromRecord(TObjMaker& record) {
  TQXScrollPanel::LoadFromRecord(record);
  // Pages of old were saved grey: a page is white.
  if (Color() == clGray) SetColor(clWhite);
  TComponentSaver saver(record);
  // Orientation comes first because SetOrientation swaps the page size and recomputes the print
  // space. Read last, it would turn the values just loaded; read first, its results are replaced
  // by the saved ones.
  if (PCell c = saver.ReadValue("Orientation")) SetOrientation(static_cast<uint8_t>(CellToInt(c)));
  if (PCell c = saver.ReadValue("PageSize")) {
    TPoint size;
    CellToPoint(c, size);
    SetPageSize(size.X, size.Y);
  }
  if (PCell c = saver.ReadValue("PrintSpace")) {
    TRect r;
    CellToRect(c, r);
    SetPrintSpace(r);
  }
}

void TQXReportPageCustom::UpdateScrollBars() {
  // Realign below can resize the client, and ClientResized calls this method again; the flag stops
  // that second entry.
  if (updating_bars_) return;
  updating_bars_ = true;
  const TSize size = GetPageSizePixels();
  // The page in pixels with the margin on both sides: 800 pixels with a margin of 20 need 840, so
  // a client 600 wide gets a horizontal bar with maximum 840 and page size 600.
  const TSize needed{size.cx + 2 * margin_, size.cy + 2 * margin_};
  const TRect client = client_->ClientRect();
  // Mode 1 fits the whole page and needs no bar; mode 2 fits the width and may need only the
  // vertical one.
  const bool horz = zoom_mode_ == 0 && client.Right < needed.cx;
  const bool vert = (zoom_mode_ == 0 || zoom_mode_ == 2) && client.Bottom < needed.cy;
  const bool changed = horz != horz_->Visible() || vert != vert_->Visible();
  horz_->SetVisible(horz);
  vert_->SetVisible(vert);
  if (changed) Realign();
  // Read again, since showing or hiding a bar changes the room that is left.
  const TRect now = client_->ClientRect();
  horz_->SetMax(needed.cx);
  horz_->SetPageSize(now.Right);
  vert_->SetMax(needed.cy);
  vert_->SetPageSize(now.Bottom);
  updating_bars_ = false;
}

void TQXReportPageCustom::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  // Old minus new: going from 100 to 140 gives -40, and the picture moves up or left by 40.
  const int32_t delta = bar->Position() - new_position;
  if (delta == 0) return;
  const bool vertical = bar == vert_;
  ScrollClient(client_->ClientRect(), vertical ? 0 : delta, vertical ? delta : 0);
  // Added up over several scroll steps; PaintContent resets it and repaints the panel once the
  // items' screen rectangles are current.
  if (vertical) level_panel_->PendingScroll += delta;
  if (selector_ != nullptr) {
    const TRect r = selector_->GetRect();
    selector_->SetRect(vertical ? TRect{r.Left, r.Top + delta, r.Right, r.Bottom + delta}
                                : TRect{r.Left + delta, r.Top, r.Right + delta, r.Bottom});
  }
  // The back bitmap did not scroll: a running gesture paints it again at the next paint.
  if (blit_only_) back_stale_ = true;
}

void TQXReportPageCustom::Resize() {
  TQXScrollPanel::Resize();
  // In the fitting modes the zoom depends on the window's size, so the scale comes before the
  // bars.
  UpdatePixelScale();
  UpdateScrollBars();
}

void TQXReportPageCustom::ClientResized() {
  TQXScrollPanel::ClientResized();
  UpdatePixelScale();
  UpdateScrollBars();
}

void TQXReportPageCustom::VisibleChanging() {
  // While a gesture runs the bitmap is kept, since it carries the frames that are still to be
  // erased.
  TQXScrollPanel::VisibleChanging();
  // About to be hidden: the picture is not kept.
  if (Visible() && !blit_only_) back_bitmap_.reset();
}

// --- items ---

void TQXReportPageCustom::AddItem(TQXReportItem* item) {
  // An item already in the list is ignored, so adding it twice does no harm.
  if (items_ == nullptr || items_->IndexOf(item) >= 0) return;
  items_->Add(item);
  RequestArrange(item);
  item->Invalidate();
}

void TQXReportPageCustom::RemoveItem(TQXReportItem* item) {
  if (items_ == nullptr) return;
  items_->Remove(item);
  // Otherwise MouseTarget would go on sending the mouse to an item that has left the page.
  if (capture_item_ == item) capture_item_ = nullptr;
  RequestArrange(nullptr);
}

void TQXReportPageCustom::RequestArrange(TQXReportItem* changed_item) {
  // Only the need is noted, not which item changed.
  if (ArrangeSuppressed) {
    arrange_pending_ = true;
    return;
  }
  ArrangeItems(changed_item);
  arrange_pending_ = false;
}

// Arranges each item before going down to its children, since the children's own layout depends on
// the bounds their parent gives them. The pending mark is cleared inside the update, before
// EndUpdate.
void TQXReportPageCustom::ArrangeTree(const TRepItemList* list) {
  if (list == nullptr) return;
  for (TQXReportItem* item : list->Items()) {
    item->BeginUpdate();
    item->ArrangeChildren(nullptr);
    item->ClearArrangePending();
    item->EndUpdate();
    ArrangeTree(item->Children());
  }
}

// Calls ArrangeItems directly and so works even while ArrangeSuppressed holds back RequestArrange.
// The top items get their places first, then the tree below them.
void TQXReportPageCustom::ArrangeAll() {
  DisableAlign();
  ArrangeItems(nullptr);
  ArrangeTree(items_.get());
  arrange_pending_ = false;
  EnableAlign();
}

// --- page geometry ---

void TQXReportPageCustom::SetPageSize(int32_t width, int32_t height) {
  if (width == page_size_.cx && height == page_size_.cy) return;
  page_size_ = {width, height};
  // A fitted zoom depends on the page size, so the scale is renewed before the bars are measured
  // against it.
  UpdatePixelScale();
  UpdateScrollBars();
  RequestArrange(nullptr);
  InvalidateClient();
}

void TQXReportPageCustom::SetPrintSpace(const TRect& rect) {
  if (rect == print_space_) return;
  print_space_ = rect;
  RequestArrange(nullptr);
  InvalidateClient();
}

// Swaps width and height and keeps the four print margins. A page of 2100 x 2970 with print space
// 200, 100, 2000, 2870 has margins of 100 on the right and bottom; turned, it is 2970 x 2100 with
// print space 200, 100, 2870, 2000.
void TQXReportPageCustom::SetOrientation(uint8_t value) {
  if (value == orientation_) return;
  orientation_ = value;
  // Taken before SetPageSize, because right and bottom margins can only be computed from the old
  // size.
  const int32_t l = print_space_.Left, t = print_space_.Top;
  const int32_t r = page_size_.cx - print_space_.Right, b = page_size_.cy - print_space_.Bottom;
  SetPageSize(page_size_.cy, page_size_.cx);
  SetPrintSpace({l, t, page_size_.cx - r, page_size_.cy - b});
  UpdatePixelScale();
  RequestArrange(nullptr);
}

// The factor takes effect in mode 0; the fitting modes keep it but compute their own. Scale, grid
// step and bars follow in this order, each building on the one before or on the zoom.
void TQXReportPageCustom::SetZoom(double factor) {
  if (factor == zoom_) return;
  zoom_ = factor;
  UpdatePixelScale();
  UpdateGridStep();
  UpdateScrollBars();
  InvalidateClient();
  if (level_panel_ != nullptr && level_panel_->Visible()) level_panel_->Invalidate();
}

void TQXReportPageCustom::SetZoomMode(uint8_t mode) {
  if (mode == zoom_mode_) return;
  zoom_mode_ = mode;
  UpdatePixelScale();
  InvalidateClient();
}

// Mode 0 returns the set zoom, 1 fits the whole page, 2 fits the width, and other values give 1.
// Fitting leaves 20 pixels in all: a width of 820 and a page of 2000 units at scale 0.4 give (820
// - 20) / 800 = 1.
double TQXReportPageCustom::GetZoom() {
  const TRect inner = ClientRect();
  const double by_width = (inner.Right - inner.Left - 20) / (page_size_.cx * scale_x_);
  switch (zoom_mode_) {
    case 0: return zoom_;
    case 1: return std::min(by_width, (inner.Bottom - inner.Top - 20) / (page_size_.cy * scale_y_));
    case 2: return by_width;
    default: return 1.0;
  }
}

void TQXReportPageCustom::SetScale(double x, double y) {
  if (x == scale_x_ && y == scale_y_) return;
  scale_x_ = x;
  scale_y_ = y;
  UpdatePixelScale();
  UpdateGridStep();
  UpdateScrollBars();
  InvalidateClient();
  if (level_panel_ != nullptr && level_panel_->Visible()) level_panel_->Invalidate();
}

void TQXReportPageCustom::SetMargin(int32_t pixels) {
  if (pixels == margin_) return;
  margin_ = pixels;
  InvalidateClient();
}

void TQXReportPageCustom::SetOptions(uint8_t value) {
  if (value == options_) return;
  options_ = value;
  InvalidateClient();
}

// Caches the product the coordinate conversions use. Whatever changes GetZoom's result or the
// scale has to call this, or drawing and hit testing work with old values.
void TQXReportPageCustom::UpdatePixelScale() {
  const double zoom = GetZoom();
  ppu_x_ = zoom * scale_x_;
  ppu_y_ = zoom * scale_y_;
}

// Picks the first step of 1, 2, 5, 10, 25, 50, 100, 200 and so on, doubling, whose lines stand at
// least four pixels apart in both directions. At 0.38 pixels per unit a step of 10 gives 3.8 and
// is too narrow, so 25 is taken.
void TQXReportPageCustom::UpdateGridStep() {
  int32_t step = 1;
  while (step * ppu_x_ < 4 || step * ppu_y_ < 4) {
    if (step == 1) {
      step = 2;
    } else if (step == 2) {
      step = 5;
    } else if (step == 10) {
      step = 25;
    } else {
      step *= 2;
    }
    // A page scale of zero or less never reaches four pixels.
    if (step > (1 << 29)) break;
  }
  grid_step_ = step;
}

TSize TQXReportPageCustom::GetPageSizePixels() {
  const double zoom = GetZoom();
  return {ReportRound(page_size_.cx * scale_x_ * zoom), ReportRound(page_size_.cy * scale_y_ * zoom)};
}

// The page is centred when the option is set and its bar is hidden or the zoom fits; otherwise it
// starts at the margin less the scroll position. Margin 20 and position 150 put the left edge at
// -130, outside the window.
TRect TQXReportPageCustom::GetPageClientRect() {
  const TSize size = GetPageSizePixels();
  const TRect client = client_->ClientRect();
  int32_t x, y;
  if ((options_ & kPageCenterHorz) != 0 && (!horz_->Visible() || zoom_mode_ != 0)) {
    x = (client.Right - size.cx) / 2;
  } else {
    x = margin_ - horz_->Position();
  }
  if ((options_ & kPageCenterVert) != 0 && (!vert_->Visible() || zoom_mode_ != 0)) {
    y = (client.Bottom - size.cy) / 2;
  } else {
    y = margin_ - vert_->Position();
  }
  return {x, y, x + size.cx, y + size.cy};
}

// --- coordinates ---

TPoint TQXReportPageCustom::PageToClient(TPoint point) const {
  // With 0.4 pixels per unit and the page at 20, unit 100 falls on pixel 60, and ClientToPage(60)
  // gives 100 again. Below one pixel per unit several units share a pixel, so the way back is not
  // exact in general. PaintPicture renews page_rect_.
  return {ReportRound(point.X * ppu_x_) + page_rect_.Left, ReportRound(point.Y * ppu_y_) + page_rect_.Top};
}

TPoint TQXReportPageCustom::ClientToPage(TPoint point) const {
  return {ReportRound((point.X - page_rect_.Left) / ppu_x_), ReportRound((point.Y - page_rect_.Top) / ppu_y_)};
}

TRect TQXReportPageCustom::PageRectToClient(const TRect& rect) const {
  const TPoint a = PageToClient({rect.Left, rect.Top}), b = PageToClient({rect.Right, rect.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

TRect TQXReportPageCustom::ClientRectToPage(const TRect& rect) const {
  const TPoint a = ClientToPage({rect.Left, rect.Top}), b = ClientToPage({rect.Right, rect.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

// The extra pixel makes neighbours share their border: where one item ends and the next begins at
// the same unit, both rectangles cover that pixel column or row.
TRect TQXReportPageCustom::GetItemScreenRect(const TQXReportItem* item) const {
  TRect r = PageRectToClient(item->GetPageRect());
  ++r.Right;
  ++r.Bottom;
  return r;
}

// --- selection ---

TExpander* TQXReportPageCustom::GetExpander() {
  if (expander_ == nullptr) expander_ = std::make_unique<TExpander>(this);
  return expander_.get();
}

TQXReportForm* TQXReportPageCustom::GetReportForm() {
  // A form once found is remembered; a failed search is not, so a page that gets its parent later
  // still finds it.
  if (report_form_ != nullptr) return report_form_;
  for (TWinControl* p = Parent(); p != nullptr; p = p->Parent())
    if (auto* form = dynamic_cast<TQXReportForm*>(p)) return report_form_ = form;
  return nullptr;
}

// --- hit testing and selection ---

void TQXReportPageCustom::ItemHit(const TRepItemList* list, TPoint point, bool handles, TQXReportItem*& result) {
  // Serves both passes of HitTest. Without handles it goes down only into items holding the point;
  // with handles it walks all the visible tree, as a handle may lie outside its item's rectangle.
  // A later match replaces an earlier one, so children win over parents and later siblings over
  // earlier ones, matching the paint order.
  if (list == nullptr) return;
  for (TQXReportItem* child : list->Items()) {
    if (!child->HitTestable || (child->HasProperties() && !child->Properties()->GetVisible())) continue;
    child->SetScreenRect(GetItemScreenRect(child));
    if (!handles && !RectHoldsPoint(child->GetDisplayRect(), point)) continue;
    if (!handles) {
      result = child;
    } else if (child->Selected() && child->HandleAt(point) != 0) {
      result = child;
    }
    ItemHit(child->Children(), point, handles, result);
  }
}

TQXReportItem* TQXReportPageCustom::HitTest(TPoint client_point) {
  TQXReportItem* result = nullptr;
  // Rectangles on the screen follow the items' bounds even before the next paint.
  for (TQXReportItem* item : items_->Items()) {
    item->SetScreenRect(GetItemScreenRect(item));
    if (!item->HitTestable || !RectHoldsPoint(item->GetDisplayRect(), client_point)) continue;
    result = item;
    ItemHit(item->Children(), client_point, false, result);
  }
  // A second pass, so that a handle of a selected item wins even where another item lies over it.
  for (TQXReportItem* item : items_->Items()) {
    if (item->Selected() && item->HandleAt(client_point) != 0) result = item;
    ItemHit(item->Children(), client_point, true, result);
  }
  return result;
}

// Selects the items lying wholly inside the rectangle. Children are tested on their own, so one
// may be taken though its parent reaches outside.
void TQXReportPageCustom::SelectInRect(const TRect& client_rect) {
  std::vector<TQXReportItem*> collected;
  const std::function<void(const TRepItemList*)> collect = [&](const TRepItemList* list) {
    if (list == nullptr) return;
    for (TQXReportItem* item : list->Items()) {
      const TRect s = GetItemScreenRect(item);
      if (s.Left >= client_rect.Left && s.Top >= client_rect.Top && s.Right <= client_rect.Right &&
          s.Bottom <= client_rect.Bottom)
        collected.push_back(item);
      collect(item->Children());
    }
  };
  collect(items_.get());
  // A copy, because SetSelected(false) takes items out of selection_ while the loop runs.
  const std::vector<TQXReportItem*> selected = selection_;
  for (TQXReportItem* item : selected)
    if (std::find(collected.begin(), collected.end(), item) == collected.end()) item->SetSelected(false);
  for (TQXReportItem* item : collected) item->SetSelected(true);
}

void TQXReportPageCustom::ClearSelection() {
  // Each SetSelected(false) is expected to shorten selection_ through RemoveFromSelection, so the
  // loop looks at the end afresh each time instead of holding an iterator.
  while (!selection_.empty()) {
    TQXReportItem* item = selection_.back();
    item->SetSelected(false);
    // An item that could not leave must not hold the loop.
    if (!selection_.empty() && selection_.back() == item) selection_.pop_back();
  }
  RepaintLevelPanel();
}

void TQXReportPageCustom::RepaintLevelPanel() {
  if (level_panel_ != nullptr && !destroying_) level_panel_->Rebuild();
}

void TQXReportPageCustom::AddToSelection(TQXReportItem* item) {
  // The order of selection_ has a meaning: the first item receives the keys in WndProc and leads
  // the snapping when StartMove fills the mover.
  selection_.push_back(item);
  RepaintLevelPanel();
  if (OnSelectionChange) OnSelectionChange(this, item, true);
}

void TQXReportPageCustom::RemoveFromSelection(TQXReportItem* item) {
  auto it = std::find(selection_.begin(), selection_.end(), item);
  if (it != selection_.end()) selection_.erase(it);
  // An item that leaves the selection (or is freed) during a gesture is not moved at its end,
  // and its frame goes from the picture.
  if (mover_ != nullptr) {
    // Draws all frames once more, which erases them while the leaving item is still among the
    // records; the second call draws those that remain. Deleting first would leave its frame in
    // the bitmap for good.
    DrawMoverFrames(true, nullptr);
    // Backwards, so that deleting a record does not shift those still to be checked.
    for (int32_t i = mover_->Count() - 1; i >= 0; --i)
      if (mover_->Record(i)->Item == item) mover_->Delete(i);
    DrawMoverFrames(true, nullptr);
  }
  RepaintLevelPanel();
  if (OnSelectionChange) OnSelectionChange(this, item, false);
}

// --- painting ---

void TQXReportPageCustom::PaintContent(TCanvas& client_canvas) {
  // Three ways to paint: during a gesture the ready bitmap is copied, with double buffering the
  // clip area is painted on the bitmap and then copied, and otherwise the window is painted
  // directly.
  const TRect clip = client_canvas.ClipRect();
  if (blit_only_ && back_bitmap_ != nullptr) {
    // A gesture runs: the back bitmap holds the picture with the gesture's frames.
    if (back_stale_) RefreshGestureBitmap();
    client_canvas.CopyRect(clip, *back_bitmap_->Canvas(), clip);
  } else if (DoubleBuffered) {
    EnsureBackBitmap();
    TCanvas& canvas = *back_bitmap_->Canvas();
    // The bitmap's canvas is limited to the clip area for this paint and freed again afterwards; a
    // limit left behind would cut off later drawing on it.
    SelectClipRgn(canvas.Handle(), 0);
    IntersectClipRect(canvas.Handle(), clip.Left, clip.Top, clip.Right, clip.Bottom);
    PaintPicture(canvas, clip);
    SelectClipRgn(canvas.Handle(), 0);
    client_canvas.CopyRect(clip, canvas, clip);
  } else {
    PaintPicture(client_canvas, clip);
  }
  if (level_panel_->Visible() && level_panel_->PendingScroll != 0) {
    // The columns follow the items' new screen rectangles.
    level_panel_->PendingScroll = 0;
    level_panel_->Invalidate();
  }
}

void TQXReportPageCustom::PaintPicture(TCanvas& canvas_ref, const TRect& clip) {
  TCanvas* canvas = &canvas_ref;
  const TRect client = client_->ClientRect();
  // Renewed before anything is drawn, since the print space frame, the grid and the items all get
  // their positions through it.
  page_rect_ = GetPageClientRect();
  const TRect& p = page_rect_;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(SurroundColor);
  // Four bands around the page instead of one fill beneath it, so the page's pixels are not
  // painted twice.
  const TRect bands[4] = {{client.Left, client.Top, p.Left, client.Bottom},
                          {p.Left, client.Top, p.Right, p.Top},
                          {p.Right, client.Top, client.Right, client.Bottom},
                          {p.Left, p.Bottom, p.Right, client.Bottom}};
  for (const TRect& band : bands)
    if (band.Right > band.Left && band.Bottom > band.Top && RectsIntersect(band, clip)) canvas->FillRect(band);
  canvas->Brush()->SetColor(Color());
  if ((options_ & kPageOutline) != 0) {
    canvas->Pen()->SetColor(clBlack);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetWidth(1);
    canvas->Rectangle(p);
  } else {
    canvas->FillRect(p);
  }
  if ((options_ & kPageShadow) != 0) {
    canvas->Brush()->SetColor(clBlack);
    // Two strips of four pixels, each starting four pixels in from the corner, make the shadow
    // look shifted down and to the right.
    canvas->FillRect({p.Right, p.Top + 4, p.Right + 4, p.Bottom + 4});
    canvas->FillRect({p.Left + 4, p.Bottom, p.Right, p.Bottom + 4});
  }
  PaintUnderlay(*canvas, clip);
  if ((options_ & kPageGrid) != 0) PaintGrid(*canvas, clip);
  if ((options_ & kPagePrintSpaceFrame) != 0) {
    TRect r = PageRectToClient(print_space_);
    // One pixel outside the print space, so that the frame does not cover items lying at its edge.
    r = {r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
    canvas->Pen()->SetColor(clGray);
    canvas->Pen()->SetStyle(psDot);
    canvas->Pen()->SetWidth(1);
    canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(r);
    canvas->Pen()->SetStyle(psSolid);
  }
  PaintItems(*canvas, clip, true);
}

void TQXReportPageCustom::PaintGrid(TCanvas& canvas, const TRect& clip_rect) {
  const TRect ps = PageRectToClient(print_space_);
  const uint32_t page = ColorToRGB(Color());
  // Decides whether lines are lighter or darker than the page. White gives 255, so its lines are
  // darker: 225 for each tenth, 235 for each fifth between them, 245 for the rest. Clamping keeps
  // a colour byte from wrapping round.
  const double brightness = 0.3 * GetRValue(page) + 0.5 * GetGValue(page) + 0.2 * GetBValue(page);
  const int sign = brightness <= 128 ? 1 : -1;
  const auto shade = [&](int32_t line) {
    const int amount = sign * (line % 10 == 0 ? 30 : line % 10 == 5 ? 20 : 10);
    const auto byte = [&](uint8_t b) { return static_cast<uint8_t>(std::clamp(b + amount, 0, 255)); };
    return static_cast<TColor>(RGB(byte(GetRValue(page)), byte(GetGValue(page)), byte(GetBValue(page))));
  };
  canvas.Brush()->SetStyle(bsSolid);
  const double step_x = grid_step_ * ppu_x_, step_y = grid_step_ * ppu_y_;
  for (int32_t k = 0;; ++k) {
    // Computed from the line number, not by adding rounded steps: at 9.45 pixels the lines fall at
    // 0, 9, 19, 28 and 38, while adding 9 each time would reach only 36. Origin and step are those
    // StartMove gives the mover, so snapped edges land on drawn lines.
    const int32_t x = page_rect_.Left + ReportRound(print_space_.Left * ppu_x_ + k * step_x);
    if (x >= ps.Right) break;
    if (x < clip_rect.Left || x >= clip_rect.Right) continue;
    canvas.Brush()->SetColor(shade(k));
    canvas.FillRect({x, ps.Top, x + 1, ps.Bottom});
  }
  for (int32_t k = 0;; ++k) {
    const int32_t y = page_rect_.Top + ReportRound(print_space_.Top * ppu_y_ + k * step_y);
    if (y >= ps.Bottom) break;
    if (y < clip_rect.Top || y >= clip_rect.Bottom) continue;
    canvas.Brush()->SetColor(shade(k));
    canvas.FillRect({ps.Left, y, ps.Right, y + 1});
  }
}

// --- gestures ---

void TQXReportPageCustom::EnsureBackBitmap() {
  const TRect client = client_->ClientRect();
  if (back_bitmap_ == nullptr) {
    back_bitmap_ = std::make_unique<TBitmap>();
    // Opaque pixels go to the window as they are, without a conversion.
    back_bitmap_->SetPixelFormat(pf24bit);
  }
  // Follows the client's size, but with at least one pixel each way, so the bitmap keeps a valid
  // canvas when the window has shrunk to nothing.
  if (back_bitmap_->Width() != client.Right || back_bitmap_->Height() != client.Bottom)
    back_bitmap_->SetSize(std::max(client.Right, 1), std::max(client.Bottom, 1));
}

void TQXReportPageCustom::RenderBackBitmap() {
  EnsureBackBitmap();
  TCanvas& canvas = *back_bitmap_->Canvas();
  // Any clip left on the canvas is removed, because the whole picture is painted here, not just
  // the part a window asked for.
  SelectClipRgn(canvas.Handle(), 0);
  PaintPicture(canvas, {0, 0, back_bitmap_->Width(), back_bitmap_->Height()});
  back_stale_ = false;
}

void TQXReportPageCustom::RefreshGestureBitmap() {
  RenderBackBitmap();
  // Drawn without a blit: the paint that called this copies the bitmap next, and invalidating the
  // window now would only ask for another paint. For the same reason the band below is drawn by
  // hand and not through the selector's Draw.
  if (mover_ != nullptr) DrawMoverFrames(false, nullptr);
  if (selector_ != nullptr) {
    // The band is drawn again on the fresh picture.
    const TRect r = selector_->GetRect();
    TCanvas& canvas = *back_bitmap_->Canvas();
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clWhite);
    canvas.DrawFocusRect(r);
  }
}

// Copies nothing itself: it marks the area invalid without erasing the background, and the next
// PaintContent brings the pixels from the bitmap.
void TQXReportPageCustom::BlitBack(const TRect& r) {
  if (client_->HandleAllocated()) InvalidateRect(client_->Handle(), &r, false);
}

TRect TQXReportPageCustom::MoverBoundsOnClient() const {
  if (mover_ == nullptr || mover_->Count() == 0) return {0, 0, 0, 0};
  TRect r = PageRectToClient(mover_->GetBounds());
  return {r.Left, r.Top, r.Right + 1, r.Bottom + 1};
}

// A white pen in XOR mode inverts the pixels, so a second call with unchanged records removes the
// frames. Calls must come in pairs around each change of the mover. old_bounds adds the area where
// frames stood before, so that the window loses them too.
void TQXReportPageCustom::DrawMoverFrames(bool blit, const TRect* old_bounds) {
  if (mover_ == nullptr || back_bitmap_ == nullptr) return;
  TCanvas& canvas = *back_bitmap_->Canvas();
  const TRect client = client_->ClientRect();
  TPen* pen = canvas.Pen();
  pen->SetColor(clWhite);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetMode(pmXor);
  canvas.Brush()->SetStyle(bsClear);
  for (int32_t i = 0; i < mover_->Count(); ++i) {
    TRect r = PageRectToClient(Normalised(mover_->Record(i)->NewRect));
    r = {r.Left, r.Top, r.Right + 1, r.Bottom + 1};
    // The test gives the same answer when drawing and when erasing, as long as the records are
    // unchanged in between.
    if (RectsIntersect(r, client)) canvas.Rectangle(r);
  }
  // The canvas is shared with PaintPicture, so the usual pen mode and brush are put back.
  pen->SetMode(pmCopy);
  canvas.Brush()->SetStyle(bsSolid);
  if (blit) BlitBack(old_bounds != nullptr ? Union(MoverBoundsOnClient(), *old_bounds) : MoverBoundsOnClient());
}

bool TQXReportPageCustom::StartMove(TPoint point) {
  // Returning false tells MouseMove that no item can be moved from here, and it starts a rubber
  // band instead.
  if (mover_ != nullptr) return false;
  if (Application != nullptr) Application->CancelHint();
  TQXReportItem* item = HitTest(point);
  TQXReportItem* owner = item != nullptr ? item->GetSelectedOwner() : nullptr;
  if (owner == nullptr || !owner->Movable) return false;
  // A handle gives the edges to drag; a hit elsewhere on the item means all four, a move of the
  // whole.
  uint8_t sides = owner->HandleAt(point);
  if (sides == 0) sides = 15;
  mover_ = std::make_unique<TQXReportMover>(GetZoom(), point, grid_step_, TPoint{print_space_.Left, print_space_.Top},
                                            sides, scale_x_, scale_y_);
  for (TQXReportItem* selected : selection_) mover_->AddItem(selected);
  mover_->Start(point);
  // The picture goes to the back bitmap (with double buffering off too: XOR needs a bitmap).
  RenderBackBitmap();
  // Set after the bitmap is ready, so that from now on paints copy it and leave the items alone.
  blit_only_ = true;
  DrawMoverFrames(true, nullptr);
  return true;
}

void TQXReportPageCustom::DragMove(TPoint point) {
  if (mover_ == nullptr) return;
  // The old area is taken before the move. Frames are erased without a blit, the mover advances,
  // and one blit then covers both old and new areas, so the window does not show a state without
  // frames.
  const TRect old = MoverBoundsOnClient();
  DrawMoverFrames(false, nullptr);
  mover_->MoveTo(point);
  DrawMoverFrames(true, &old);
  if (TQXReportForm* form = GetReportForm(); form != nullptr && mover_->Count() > 0) {
    const TRect& r = mover_->Record(0)->NewRect;
    form->SetStatusText(Format("%d, %d, %d, %d (%d-%d)", r.Left, r.Top, r.Right, r.Bottom, r.Right - r.Left,
                               r.Bottom - r.Top));
  }
}

void TQXReportPageCustom::EndMove(TPoint point, bool cancel) {
  if (mover_ == nullptr) return;
  // Called while mover_ still exists and before any item has its new bounds.
  if (OnMoveEnded) OnMoveEnded(this);
  if (TQXReportForm* form = GetReportForm()) form->SetStatusText("");
  DrawMoverFrames(true, nullptr);
  // Taken out of the member before bounds are set, so that whatever SetPageBounds sets off finds
  // no running move and paints the normal way. On cancel the records are just dropped and the
  // items stay where they were.
  std::unique_ptr<TQXReportMover> mover = std::move(mover_);
  blit_only_ = selector_ != nullptr;
  if (!cancel) {
    mover->MoveTo(point);
    for (int32_t i = 0; i < mover->Count(); ++i) mover->Record(i)->Item->SetPageBounds(mover->Record(i)->NewRect);
  }
  RepaintLevelPanel();
}

// --- mouse ---

TPoint TQXReportPageCustom::ToClientWindow(int x, int y) const { return {x - client_->Left(), y - client_->Top()}; }

TQXReportItem* TQXReportPageCustom::MouseTarget(TPoint client_point) {
  return capture_item_ != nullptr ? capture_item_ : HitTest(client_point);
}

TPoint TQXReportPageCustom::ToItemPoint(TQXReportItem* item, TPoint client_point) const {
  return TQXReportItem::PageToItem(item, ClientToPage(client_point));
}

void TQXReportPageCustom::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseDown(button, shift, x, y);
  const TPoint p = ToClientWindow(x, y);
  TClickInfo info;
  info.Panel = this;
  info.Button = button;
  info.Shift = shift;
  info.ScreenPoint = ClientToScreen({x, y});
  TQXReportItem* target = MouseTarget(p);
  // An item that handles the mouse itself gets the press in its own coordinates, and neither click
  // nor gesture begins on the page.
  if (target != nullptr && target->HandlesMouse) {
    const TPoint at = ToItemPoint(target, p);
    target->MouseDown(button, shift, at.X, at.Y);
    return;
  }
  if (button != mbLeft || (options_ & kPageNoMouseEditing) != 0) return;
  // The drag detection decides on the next moves: a drag starts a gesture, a release clicks.
  press_pending_ = true;
  // Point, keys and click data are kept as they were at the press, since the move or release that
  // decides comes later.
  press_point_ = p;
  press_shift_ = shift;
  press_info_ = info;
}

// Outside any item the selection is cleared, and the page itself is clicked if the point lies on
// it. With Shift the item is toggled and the others stay. Without Shift, if the selected owner has
// a parent, that parent alone is selected, so repeated clicks climb the tree; otherwise the item
// is toggled after the rest is cleared.
void TQXReportPageCustom::ClickAt(TPoint point, TShiftState shift, const TClickInfo& press_info) {
  TQXReportItem* item = HitTest(point);
  if (item == nullptr) {
    ClearSelection();
    if (RectHoldsPoint(page_rect_, point)) {
      TClickInfo info = press_info;
      info.Point = ClientToPage(point);
      DoClick(info);
    }
    return;
  }
  // Read before ClearSelection, which would make each item look unselected.
  bool was_selected = item->Selected();
  if (!shift.Contains(ssShift)) {
    TQXReportItem* target = nullptr;
    if (SingleSelect) {
      // In single selection a click on the selected item keeps it selected instead of toggling it
      // off.
      was_selected = false;
    } else if (TQXReportItem* owner = item->GetSelectedOwner()) {
      target = owner->GetParentItem();
    }
    ClearSelection();
    if (target != nullptr) {
      target->SetSelected(true);
      return;
    }
  }
  item->SetSelected(!was_selected);
}

void TQXReportPageCustom::ContextClick(TPoint point, TClickInfo info) {
  SizeEditors().Clear();
  TQXReportItem* item = HitTest(point);
  if (item == nullptr) {
    ClearSelection();
    if (RectHoldsPoint(page_rect_, point)) {
      info.Point = ClientToPage(point);
      DoClick(info);
    }
    return;
  }
  // A right click on something already selected leaves the selection as it is and goes to the
  // selected owner, so a menu can act on the whole group. Anything else is selected alone first.
  TQXReportItem* target = SingleSelect ? nullptr : item->GetSelectedOwner();
  if (target == nullptr) {
    if (!SingleSelect || !item->Selected()) ClearSelection();
    item->SetSelected(true);
    target = item;
  }
  info.Point = ToItemPoint(target, point);
  target->Click(info);
}

void TQXReportPageCustom::Hover(TPoint point) {
  TQXReportItem* item = HitTest(point);
  if (item != nullptr) {
    const TRect r = item->GetPageRect();
    // Page units divided by 100: a left edge at 1250 shows as X=12.50.
    const std::string hint = Format("X=%2.2f Y=%2.2f ", r.Left / 100.0, r.Top / 100.0) + "\n" +
                             Format("W=%2.2f H=%2.2f", (r.Right - r.Left) / 100.0, (r.Bottom - r.Top) / 100.0);
    SetHint(hint);
    if (Application != nullptr) Application->ActivateHint(client_->ClientToScreen({point.X, point.Y + 20}), hint);
    // From here on the selected owner counts, as it is the one StartMove would drag; the hint
    // above describes the item actually hit.
    item = item->GetSelectedOwner() != nullptr ? item->GetSelectedOwner() : item;
  } else if (Application != nullptr) {
    Application->CancelHint();
  }
  uint8_t kind = 0;
  if (item != nullptr) {
    // The handle's bits give the cursor: left or right alone 4, top or bottom alone 5, left-top
    // and right-bottom 6, right-top and left-bottom 7. Without a handle a selected movable item
    // shows 3, others their own.
    switch (item->HandleAt(point)) {
      case 1: case 4: kind = 4; break;
      case 2: case 8: kind = 5; break;
      case 3: case 12: kind = 6; break;
      case 6: case 9: kind = 7; break;
      default: kind = item->Movable && item->Selected() ? 3 : item->CursorKind(); break;
    }
  }
  client_->Cursor()->SetKind(kind);
}

void TQXReportPageCustom::MouseMove(TShiftState shift, int x, int y) {
  TQXScrollPanel::MouseMove(shift, x, y);
  const TPoint p = ToClientWindow(x, y);
  if (press_pending_) {
    // Until the mouse has gone far enough nothing else happens, neither hover nor hint, so a
    // slightly shaky click stays a click.
    if (!DragDetected(press_point_, p)) return;
    press_pending_ = false;
    client_->SetMouseCapture(true);
    SetStateBit(psLeftDown, true);
    // Starts from the press point, not from the current one, so the distance covered before
    // detection is part of the drag and the item does not lag behind the mouse.
    if (!StartMove(press_point_)) {
      selector_.reset();
      // The picture must be in the bitmap before the selector is built, because its constructor
      // draws the first band there.
      RenderBackBitmap();
      blit_only_ = true;
      selector_ = std::make_unique<TReportSelector>(this, press_point_);
    }
  }
  if (mover_ == nullptr) {
    TQXReportItem* target = MouseTarget(p);
    if (target != nullptr && target->HandlesMouse) {
      client_->Cursor()->SetKind(target->CursorKind());
      const TPoint at = ToItemPoint(target, p);
      target->MouseMove(shift, at.X, at.Y);
      return;
    }
  }
  if (selector_ != nullptr) {
    selector_->MoveTo(p);
    // Paints at once instead of waiting for the queue to run empty, so the band keeps up with the
    // mouse.
    if (client_->HandleAllocated()) UpdateWindow(client_->Handle());
  } else if (mover_ != nullptr) {
    DragMove(p);
  } else {
    Hover(p);
  }
}

void TQXReportPageCustom::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The page sends its own clicks.
  SetStateBit(psClickSuppressed, true);
  TQXScrollPanel::MouseUp(button, shift, x, y);
  const TPoint p = ToClientWindow(x, y);
  // Cleans up on every way out, the early return and exceptions included: capture is released, the
  // band goes, and painting returns to normal unless a move is still running.
  struct TRelease {
    TQXReportPageCustom* page;
    ~TRelease() {
      page->client_->SetMouseCapture(false);
      page->selector_.reset();
      page->blit_only_ = page->mover_ != nullptr;
    }
  } release{this};
  if (press_pending_ && button == mbLeft) {
    press_pending_ = false;
    // No drag was detected, so this is a click, and it counts where the button went down.
    ClickAt(press_point_, press_shift_, press_info_);
  }
  if (mover_ == nullptr) {
    TQXReportItem* target = MouseTarget(p);
    if (target != nullptr && target->HandlesMouse) {
      const TPoint at = ToItemPoint(target, p);
      target->MouseUp(button, shift, at.X, at.Y);
      return;
    }
  }
  if (button == mbRight) {
    TClickInfo info;
    info.Panel = this;
    info.Button = button;
    info.Shift = shift;
    info.ScreenPoint = ClientToScreen({x, y});
    ContextClick(p, info);
  } else if (selector_ != nullptr) {
    // The rectangle is copied before the selector goes; its destructor erases the band.
    const TRect r = selector_->GetRect();
    selector_.reset();
    SelectInRect(r);
  } else if (mover_ != nullptr) {
    EndMove(p, false);
  }
}

void TQXReportPageCustom::PaintItemTree(TCanvas& canvas, const TRect& clip_rect, const TRepItemList* list) {
  if (list == nullptr) return;
  for (TQXReportItem* item : list->Items()) {
    if (item->HasProperties() && !item->Properties()->GetVisible()) continue;
    // Set even for items outside the clip area, so that hit tests and the level panel find current
    // rectangles. Children are visited in any case, because they may reach into the clip area when
    // their parent does not. An invisible item hides its whole subtree.
    item->SetScreenRect(GetItemScreenRect(item));
    if (RectsIntersect(item->GetPaintRect(), clip_rect)) item->Paint(canvas, clip_rect);
    PaintItemTree(canvas, clip_rect, item->Children());
  }
}

// A pass of its own after all items are painted; otherwise a later item could cover the marks of
// an earlier one.
void TQXReportPageCustom::PaintMarksTree(TCanvas& canvas, const TRect& clip_rect, const TRepItemList* list) {
  if (list == nullptr) return;
  for (TQXReportItem* item : list->Items()) {
    if (item->HasProperties() && !item->Properties()->GetVisible()) continue;
    if (item->Selected()) item->PaintMarks(canvas, clip_rect);
    PaintMarksTree(canvas, clip_rect, item->Children());
  }
}

void TQXReportPageCustom::PaintItems(TCanvas& canvas, const TRect& clip_rect, bool with_marks) {
  const int saved = SaveDC(canvas.Handle());
  // Items are cut off at the page's edge, but the clip is undone before the marks, so handles of
  // an item at the edge stay whole and can be seen and grabbed.
  IntersectClipRect(canvas.Handle(), page_rect_.Left, page_rect_.Top, page_rect_.Right, page_rect_.Bottom);
  PaintItemTree(canvas, clip_rect, items_.get());
  RestoreDC(canvas.Handle(), saved);
  if (with_marks) PaintMarksTree(canvas, clip_rect, items_.get());
}

}  // namespace qx

namespace qx {

// Stacks the panels by type, each keeping its height and taking the full print width. With a print
// space from 100 to 2870, a top title 150 high gets 100 to 250, a bottom title 120 high gets 2750
// to 2870, and a header 200 high follows at 250 to 450. Items that are not panels, and panels of
// other types, stay where they are.
void TQXReportPage::ArrangeItems(TQXReportItem*) {
  const TRect& ps = PrintSpace();
  int32_t top = ps.Top, bottom = ps.Bottom;
  const auto place = [&](TReportPanelType type, bool from_top) {
    for (TQXReportItem* item : Items()->Items()) {
      auto* panel = dynamic_cast<TQXReportPanel*>(item);
      if (panel == nullptr || panel->PanelType() != type) continue;
      const TRect& b = panel->BoundsRect();
      const int32_t height = b.Bottom - b.Top;
      if (from_top) {
        panel->SetBoundsRect({ps.Left, top, ps.Right, top + height});
        top += height;
        // Only the free edge may be dragged: the other one is fixed by the stack and would spring
        // back at the next arrangement.
        panel->SetDesignSides(kDesignBottom);
      } else {
        // Grows upwards from the bottom, so of several panels of this type the first in the list
        // stands lowest.
        bottom -= height;
        panel->SetBoundsRect({ps.Left, bottom, ps.Right, bottom + height});
        panel->SetDesignSides(kDesignTop);
      }
    }
  };
  // The order of these calls is the order on the page; within one type the list's order decides.
  place(rptTopRunTitle, true);
  place(rptBottomRunTitle, false);
  place(rptHeader, true);
  place(rptMain, true);
  place(rptFirstFooter, true);
  place(rptFooter, true);
}

}  // namespace qx
