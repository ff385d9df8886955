#include "reports/controls/report_item.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "controls/core/report_display.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "reports/controls/expander.h"
#include "reports/controls/report_page.h"

namespace qx {

namespace {

// Zero or less means not computed yet; ReportScreenScale fills it on demand.
double g_screen_scale = 0.0;

// The handle squares' side masks, in handle order.
constexpr uint8_t kHandleMasks[8] = {1, 2, 4, 8, 3, 6, 12, 9};


uint8_t ReadFlagsByte(const PCell cell) {
  uint8_t value = 0;
  CellReadData(cell, &value, 1);
  return value;
}

}  // namespace

// Any value without a case, including a stored byte outside the enumeration that LoadFromRecord
// cast, gives a solid line.
TPenStyle PenStyleOf(TFrameStyle style) {
  switch (style) {
    case fsDot: return psDot;
    case fsDash: return psDash;
    case fsLongDash: return psDashDotDot;
    case fsDashDot: return psDashDot;
    default: return psSolid;
  }
}

// nearbyint follows the current rounding mode, which by default takes halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t ReportRound(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

double ReportScreenScale() {
  if (g_screen_scale <= 0.0) UpdateScreenScale();
  return g_screen_scale;
}

void UpdateScreenScale() {
  const int32_t display_width = ReportDisplayWidth();
  // A screen 1920 pixels wide over a display width of 4800 units gives 0.4 pixels per unit. The
  // fallback of 1.0 avoids a division by zero and keeps the scale positive, so ReportScreenScale
  // does not compute it again on each call.
  g_screen_scale = display_width > 0 ? static_cast<double>(Screen().Width()) / display_width : 1.0;
}

// --- TRepItemList ---

TRepItemList::~TRepItemList() {
  // The item is taken out before it is deleted, because its destructor detaches it from its parent
  // and must not find itself in the list again. The condition is read afresh each round, so
  // entries removed by a destructor on the way do no harm to the loop.
  while (!items_.empty()) {
    TQXReportItem* item = items_.back();
    items_.pop_back();
    delete item;
  }
}

int32_t TRepItemList::IndexOf(const TQXReportItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TRepItemList::Remove(const TQXReportItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
}

// The target index counts in the list after the item has been taken out: in A B C D, moving 0 to 2
// gives B C A D. The first test also turns away an empty list, for which clamp would get an upper
// limit below its lower one, and the -1 that IndexOf gives for an absent item.
void TRepItemList::Move(int32_t from, int32_t to) {
  if (from < 0 || from >= Count()) return;
  to = std::clamp(to, 0, Count() - 1);
  TQXReportItem* item = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

TQXReportItem* ReportItemAt(const TRepItemList* list, int32_t index) {
  if (list == nullptr || index < 0 || index >= list->Count()) return nullptr;
  return (*list)[index];
}

// --- TQXReportProps ---

TQXReportProps::TQXReportProps(TQXReportItem* item) : TQXProperties(item) {}

// The constructor accepts only a TQXReportItem as owner, which is what the static casts here and
// in LoadFromRecord rely on.
void TQXReportProps::SaveToRecord(TObjMaker& record) { static_cast<TQXReportItem*>(Owner())->Save(record); }

void TQXReportProps::LoadFromRecord(TObjMaker& record) { static_cast<TQXReportItem*>(Owner())->Load(record); }

// --- TQXReportItem ---

TQXReportItem::TQXReportItem()
    : bounds_changing_(std::make_unique<TSignal>(nullptr)),
      bounds_changed_(std::make_unique<TSignal>(nullptr)),
      clicked_(std::make_unique<TSignal>(nullptr)) {}

// The order matters: deselecting, repainting and giving back the capture all need the page, so
// they come before SetParent(nullptr), after which the item has none. The lock is never released,
// so a request to arrange this item from here on only sets the pending flag. SetSelected calls the
// virtual SelectionChanged, which inside this destructor runs this class's version, not an
// override in a derived class.
TQXReportItem::~TQXReportItem() {
  BeginUpdate();
  children_.reset();
  TQXReportPageCustom* page = GetPage();
  const bool page_going = page != nullptr && page->Destroying();
  if (selected_ && page != nullptr) SetSelected(false);
  if (!page_going) Invalidate();
  if (page != nullptr && page->CaptureItem() == this) page->SetCaptureItem(nullptr);
  if (HasProperties()) Properties()->SetParent(nullptr);
}

std::unique_ptr<TQXProperties> TQXReportItem::CreateProperties() { return std::make_unique<TQXReportProps>(this); }

// Runs while Parent() still gives the old parent, so Leave can take the item out of the right
// list; PropertiesChanged runs with the new one in place for Join.
void TQXReportItem::PropertiesChanging(int32_t code) {
  if (code == kPropParent) Leave();
}

void TQXReportItem::PropertiesChanged(int32_t code) {
  if (code == kPropParent) {
    Join();
  } else if (code == kPropVisible) {
    UpdateLayout();
    Invalidate();
  }
}

// The item enters the list of its new parent, item or page. With any other parent, or none, it
// stays in no list. The cached page is dropped first so that GetPage looks it up from the new
// parent.
void TQXReportItem::Join() {
  page_ = nullptr;
  TObject* parent = Properties()->Parent();
  if (auto* item = dynamic_cast<TQXReportItem*>(parent)) {
    item->AddChild(this);
  } else if (auto* page = dynamic_cast<TQXReportPageCustom*>(parent)) {
    page->AddItem(this);
  }
}

void TQXReportItem::Leave() {
  TObject* parent = Properties()->Parent();
  if (auto* item = dynamic_cast<TQXReportItem*>(parent)) {
    item->RemoveChild(this);
  } else if (auto* page = dynamic_cast<TQXReportPageCustom*>(parent)) {
    page->RemoveItem(this);
  }
  // Cleared last, so GetPage still answers the old page while the container takes the item out.
  page_ = nullptr;
}

// Gives the item's centre in screen coordinates, through the window that hosts the page's content.
// Without that window the point stays in client coordinates; without a page it is 0, 0.
TPoint TQXReportItem::GetAnchorPoint() {
  TQXReportPageCustom* page = GetPage();
  if (page == nullptr) return {0, 0};
  screen_rect_ = page->GetItemScreenRect(this);
  const TPoint centre = RectCenter(screen_rect_);
  TWinControl* host = page->GetChildHost();
  return host != nullptr ? host->ClientToScreen(centre) : centre;
}

void TQXReportItem::SaveToRecord(TObjMaker& record) {
  TQXObject::SaveToRecord(record);
  TComponentSaver saver(record);
  // A cleared bit leaves the value out of the record: with StoredProperties at 3 only BoundsRect
  // and Color are written by this class. The frame style and sides go out as one-byte flag cells,
  // which LoadFromRecord reads back with ReadFlagsByte, so both ends must change together.
  const uint16_t stored = StoredProperties;
  if (stored & kStoreBounds) saver.WriteValue("BoundsRect", RectCell(bounds_));
  if (stored & kStoreColor) saver.WriteValue("Color", IntCell(static_cast<int32_t>(color_)));
  const uint8_t style = frame_style_, sides = static_cast<uint8_t>(frame_sides_.Bits());
  if (stored & kStoreFrameStyle) saver.WriteValue("FrameStyle", FlagsCell(&style, 1));
  if (stored & kStoreFrameColor) saver.WriteValue("FrameColor", IntCell(static_cast<int32_t>(frame_color_)));
  if (stored & kStoreFrameWidth) saver.WriteValue("FrameWidth", IntCell(frame_width_));
  if (stored & kStoreFrameSides) saver.WriteValue("FrameSides", FlagsCell(&sides, 1));
  if (stored & kStoreTransparent) saver.WriteValue("Transparent", BoolCell(transparent_));
  if (stored & kStoreOrder) saver.WriteValue("Order", IntCell(order_));
  if (stored & kStoreAlign) saver.WriteValue("Align", IntCell(align_));
  if (stored & kStoreMultiPrint) saver.WriteValue("MultiPrint", BoolCell(MultiPrint));
}

// A value absent from the record leaves the item's present one, which is why values left out by
// StoredProperties load without trouble. Values go in through the setters, so the repainting and
// arranging that belong to a change happen here too.
void TQXReportItem::LoadFromRecord(TObjMaker& record) {
  TQXObject::LoadFromRecord(record);
  TComponentSaver saver(record);
  if (PCell c = saver.ReadValue("BoundsRect")) {
    TRect r;
    CellToRect(c, r);
    SetBoundsRect(r);
  }
  if (PCell c = saver.ReadValue("Color")) SetColor(static_cast<TColor>(CellToInt(c)));
  if (PCell c = saver.ReadValue("FrameStyle")) SetFrameStyle(static_cast<TFrameStyle>(ReadFlagsByte(c)));
  if (PCell c = saver.ReadValue("FrameColor")) SetFrameColor(static_cast<TColor>(CellToInt(c)));
  if (PCell c = saver.ReadValue("FrameWidth")) SetFrameWidth(CellToInt(c));
  // Only the four side bits are kept: a stored 19 becomes 3.
  if (PCell c = saver.ReadValue("FrameSides")) SetFrameSides(TSkinBoxSides::FromBits(ReadFlagsByte(c) & 15u));
  if (PCell c = saver.ReadValue("Transparent")) SetTransparent(CellToBool(c));
  if (PCell c = saver.ReadValue("Order")) SetOrder(CellToInt(c));
  if (PCell c = saver.ReadValue("Align")) SetAlign(static_cast<uint8_t>(CellToInt(c)));
  if (PCell c = saver.ReadValue("MultiPrint")) MultiPrint = CellToBool(c);
}

// --- tree ---

void TQXReportItem::AddChild(TQXReportItem* child) {
  // The list is made with the first child, so code that walks children_ must allow for null.
  if (children_ == nullptr) children_ = std::make_unique<TRepItemList>();
  children_->Add(child);
  RequestParentArrange();
  ArrangeOwnChildren(child);
  ChildrenChanged();
}

// The null test also serves destruction: children_.reset() empties the pointer before it deletes
// the list, so children that detach themselves on their way out end here and start no arrangement
// in a parent that is going.
void TQXReportItem::RemoveChild(TQXReportItem* child) {
  if (children_ == nullptr) return;
  children_->Remove(child);
  RequestParentArrange();
  ArrangeOwnChildren(nullptr);
  ChildrenChanged();
}

// The cast gives null when the parent is a page, so null means either a top-level item or one
// without a parent. The const_cast is needed only because Properties() is not const.
TQXReportItem* TQXReportItem::GetParentItem() const {
  return HasProperties() ? dynamic_cast<TQXReportItem*>(const_cast<TQXReportItem*>(this)->Properties()->Parent())
                         : nullptr;
}

// Walks up the parents until it meets a page and keeps the result in page_. A failed search is not
// remembered, so an item whose ancestors join a page later finds it on the next call.
TQXReportPageCustom* TQXReportItem::GetPage() {
  if (page_ != nullptr || !HasProperties()) return page_;
  TObject* parent = Properties()->Parent();
  while (parent != nullptr) {
    if (auto* page = dynamic_cast<TQXReportPageCustom*>(parent)) {
      page_ = page;
      break;
    }
    auto* item = dynamic_cast<TQXReportItem*>(parent);
    if (item == nullptr || !item->HasProperties()) break;
    parent = item->Properties()->Parent();
  }
  return page_;
}

// Gives the list that holds this item: the parent item's or, at top level, the page's. The page
// hands its list out as const, and the cast lets SetIndex reorder it.
TRepItemList* TQXReportItem::GetSiblings() {
  if (TQXReportItem* parent = GetParentItem()) return parent->children_.get();
  if (!HasProperties()) return nullptr;
  if (auto* page = dynamic_cast<TQXReportPageCustom*>(Properties()->Parent()))
    return const_cast<TRepItemList*>(page->Items());
  return nullptr;
}

// A position past the end is clamped: with four siblings, 99 puts the item at index 3, drawn over
// the others. An item not found in the list is left where it is.
void TQXReportItem::SetIndex(int32_t new_index) {
  TRepItemList* siblings = GetSiblings();
  if (siblings == nullptr) return;
  siblings->Move(siblings->IndexOf(this), new_index);
  Invalidate();
}

// --- geometry ---

void TQXReportItem::SetBoundsRect(const TRect& rect) {
  if (rect == bounds_) return;
  TRect next = rect;
  // Receivers get the address of a copy of the new rectangle while BoundsRect() still gives the
  // old one. What is stored afterwards is the argument, not the copy.
  bounds_changing_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(&next));
  // Called on both sides of the assignment: the first call marks the area the item leaves, the
  // second the area it now covers.
  Invalidate();
  bounds_ = rect;
  Invalidate();
  if (update_lock_ == 0) ArrangeOwnChildren(nullptr);
  RequestParentArrange();
  bounds_changed_->EmitTo(this, nullptr, 0);
  if (TQXReportPageCustom* page = GetPage()) page->RepaintLevelPanel();
}

TRect TQXReportItem::GetLocalRect() const { return {0, 0, bounds_.Right - bounds_.Left, bounds_.Bottom - bounds_.Top}; }

// Only the top-left corner is carried up the tree; the size is added back. Bounds of {10, 20, 110,
// 70} in a parent at 100, 200 on the page give {110, 220, 210, 270}.
TRect TQXReportItem::GetPageRect() const {
  const TPoint origin = ItemToPage(GetParentItem(), {bounds_.Left, bounds_.Top});
  return {origin.X, origin.Y, origin.X + bounds_.Right - bounds_.Left, origin.Y + bounds_.Bottom - bounds_.Top};
}

// Adds the origins of the item and its ancestors. A null item adds nothing, so a top-level item's
// parent coordinates pass through as page coordinates.
TPoint TQXReportItem::ItemToPage(const TQXReportItem* item, TPoint point) {
  for (; item != nullptr; item = item->GetParentItem()) {
    point.X += item->bounds_.Left;
    point.Y += item->bounds_.Top;
  }
  return point;
}

TPoint TQXReportItem::PageToItem(const TQXReportItem* item, TPoint point) {
  const TPoint origin = ItemToPage(item, {0, 0});
  return {point.X - origin.X, point.Y - origin.Y};
}

void TQXReportItem::SetPageBounds(const TRect& rect) {
  const TPoint origin = ItemToPage(GetParentItem(), {0, 0});
  TRect r{rect.Left - origin.X, rect.Top - origin.Y, rect.Right - origin.X, rect.Bottom - origin.Y};
  // The hook sees the rectangle in the parent's coordinates, after the origin has been taken off,
  // and may change it before it is stored. SetBoundsRect itself does not call this hook, so direct
  // callers bypass it.
  if (OnBoundsChanging) OnBoundsChanging(this, r);
  SetBoundsRect(r);
}

// Handles are rebuilt only when the rectangle changes. Code that changes the selection or the
// handle sides must therefore call UpdateHandles itself.
void TQXReportItem::SetScreenRect(const TRect& rect) {
  if (rect == screen_rect_) return;
  screen_rect_ = rect;
  UpdateHandles();
}

// A frame of 2 at a scale of 0.4 and zoom 1 gives 2 * 2 * 0.4 = 1.6, rounded to 2 pixels. A small
// zoom can round it down to 0.
int32_t TQXReportItem::FramePenWidth() {
  TQXReportPageCustom* page = GetPage();
  const double scale = page != nullptr ? page->ScaleX() : ReportScreenScale();
  const double zoom = page != nullptr ? page->GetZoom() : 1.0;
  return ReportRound(scale * frame_width_ * 2 * zoom);
}

TRect TQXReportItem::GetDisplayRect() {
  if (frame_width_ == 0) return screen_rect_;
  // The skin is asked for the inner part of a large trial square, and the gaps to its edges give
  // the frame's thickness on each side. With gaps of 5, the left edge moves out by 5 / 2 = 2 and
  // the right by 5 - 2 - 1 = 2; the 1 is there because the right and bottom lines are centred on
  // the last pixel inside the rectangle.
  const TRect whole{0, 0, 1000, 1000};
  const TRect inner = Skins().GetSkin(0)->GetInnerRect(whole, frame_style_, frame_sides_, FramePenWidth());
  const int32_t l = inner.Left, t = inner.Top, r = whole.Right - inner.Right, b = whole.Bottom - inner.Bottom;
  return {screen_rect_.Left - l / 2, screen_rect_.Top - t / 2, screen_rect_.Right + r - r / 2 - 1,
          screen_rect_.Bottom + b - b / 2 - 1};
}

TRect TQXReportItem::GetPaintRect() {
  TRect r = GetDisplayRect();
  // Hidden handles are kept as empty rectangles at 0, 0 and are skipped, since they mark no place
  // on the item.
  if (selected_)
    for (const TRect& handle : handles_)
      if (handle.Right > handle.Left) r = RectUnion(r, handle);
  return r;
}

void TQXReportItem::UpdateHandles() {
  handles_.clear();
  if (!selected_) return;
  const TRect& s = screen_rect_;
  // The first four points are the middles of the left, top, right and bottom sides, the last four
  // the corners, in the order of kHandleMasks. An item of 14 pixels or less in either direction
  // gets only the side handles.
  const int32_t count = s.Right - s.Left > 14 && s.Bottom - s.Top > 14 ? 8 : 4;
  const TPoint c{(s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2};
  const TPoint points[8] = {{s.Left, c.Y},          {c.X, s.Top},          {s.Right - 1, c.Y},
                            {c.X, s.Bottom - 1},    {s.Left, s.Top},       {s.Right - 1, s.Top},
                            {s.Right - 1, s.Bottom - 1}, {s.Left, s.Bottom - 1}};
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t mask = kHandleMasks[i];
    // A handle needs all its side bits. With handle_sides_ at 5 (left and right) the left and
    // right squares stay, while the top-left corner goes: 5 & 3 is 1, not 3. The empty rectangle
    // holds the place so that indexes in handles_ still match kHandleMasks, which HandleAt depends
    // on.
    if ((handle_sides_ & mask) != mask) {
      handles_.push_back({0, 0, 0, 0});
      continue;
    }
    const TPoint& p = points[i];
    // A square of 7 pixels centred on the point, as the right and bottom edges are exclusive.
    handles_.push_back({p.X - 3, p.Y - 3, p.X + 4, p.Y + 4});
  }
}

// Side handles come before corners in the list, so where squares overlap the side handle wins.
uint8_t TQXReportItem::HandleAt(TPoint client_point) const {
  for (size_t i = 0; i < handles_.size(); ++i)
    if (RectHoldsPoint(handles_[i], client_point)) return handle_sides_ & kHandleMasks[i];
  return 0;
}

// --- look ---

void TQXReportItem::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Invalidate();
}

void TQXReportItem::SetFrameStyle(TFrameStyle value) {
  if (value == frame_style_) return;
  frame_style_ = value;
  Invalidate();
}

void TQXReportItem::SetFrameColor(TColor value) {
  if (value == frame_color_) return;
  frame_color_ = value;
  Invalidate();
}

void TQXReportItem::SetFrameWidth(int32_t value) {
  if (value == frame_width_) return;
  // The old frame's area is repainted too: a narrower frame leaves what the wider one covered.
  Invalidate();
  frame_width_ = value;
  Invalidate();
}

void TQXReportItem::SetFrameSides(TSkinBoxSides value) {
  if (value == frame_sides_) return;
  frame_sides_ = value;
  Invalidate();
}

void TQXReportItem::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Invalidate();
}

// The first InvalidateMarks marks the old squares, so it must come before the rebuild.
// UpdateHandles is called directly because SetScreenRect does nothing while the rectangle stays
// the same.
void TQXReportItem::SetHandleSides(uint8_t bits) {
  if (bits == handle_sides_) return;
  InvalidateMarks();
  handle_sides_ = bits;
  UpdateHandles();
  InvalidateMarks();
}

// --- arrangement ---

void TQXReportItem::SetOrder(int32_t value) {
  if (value == order_) return;
  order_ = value;
  RequestParentArrange();
}

void TQXReportItem::SetAlign(uint8_t code) {
  if (code == align_) return;
  align_ = code;
  RequestParentArrange();
}

// Locks nest, and only the release of the last one replays a held request. A surplus call leaves
// the counter at 0.
void TQXReportItem::EndUpdate() {
  if (update_lock_ > 0) --update_lock_;
  if (update_lock_ == 0 && arrange_pending_) RequestParentArrange();
}

void TQXReportItem::UpdateLayout() {
  ArrangeOwnChildren(nullptr);
  RequestParentArrange();
}

// Suppression reaches down the tree: the flag on this item, on any ancestor or on the page blocks
// the pass.
bool TQXReportItem::ArrangeBlocked() const {
  for (const TQXReportItem* item = this; item != nullptr; item = item->GetParentItem())
    if (item->ArrangeSuppressed) return true;
  TQXReportPageCustom* page = const_cast<TQXReportItem*>(this)->GetPage();
  return page != nullptr && page->ArrangeSuppressed;
}

void TQXReportItem::ArrangeOwnChildren(TQXReportItem* changed_child) {
  // ArrangeSuppressed is a plain field, so clearing it starts nothing by itself; the pending flag
  // records that a pass is still owed.
  if (update_lock_ > 0 || ArrangeBlocked()) {
    arrange_pending_ = true;
    return;
  }
  ArrangeChildren(changed_child);
  arrange_pending_ = false;
}

// The request goes one level up, to the parent item or, for a top-level item, to the page. Only
// this item's own lock holds it back here; a lock on the parent item is checked there and leaves
// the parent's flag set. Without a container there is nothing to arrange and the flag is just
// cleared.
void TQXReportItem::RequestParentArrange() {
  if (update_lock_ > 0) {
    arrange_pending_ = true;
    return;
  }
  if (TQXReportItem* parent = GetParentItem()) {
    parent->ArrangeOwnChildren(this);
  } else if (TQXReportPageCustom* page = GetPage()) {
    page->RequestArrange(this);
  }
  arrange_pending_ = false;
}

// In a parent of 200 by 100, top children of heights 20 and 30 get {0, 0, 200, 20} and {0, 20,
// 200, 50}, a bottom child of height 10 gets {0, 90, 200, 100}, and a client child the rest, {0,
// 50, 200, 90}. Several client children all get that same rectangle.
void TQXReportItem::ArrangeChildren(TQXReportItem*) {
  if (children_ == nullptr) return;
  const int32_t w = std::max(0, bounds_.Right - bounds_.Left);
  const int32_t h = std::max(0, bounds_.Bottom - bounds_.Top);
  int32_t top = 0, bottom = h;
  // The lock stops the child's SetBoundsRect from asking this parent to arrange again, which would
  // re-enter the pass. The flag it leaves is cleared before EndUpdate, which would otherwise send
  // the same request.
  auto place = [](TQXReportItem* child, const TRect& r) {
    child->BeginUpdate();
    child->SetBoundsRect(r);
    child->arrange_pending_ = false;
    child->EndUpdate();
  };
  // The children of each Order value in list order, the Order values ascending from 0.
  std::map<int32_t, std::vector<TQXReportItem*>> by_order;
  // A negative Order keeps a top or bottom child out of the stacking, so it retains its bounds and
  // takes no room. The client pass below walks the whole list and ignores Order.
  for (TQXReportItem* child : children_->Items())
    if (child->order_ >= 0) by_order[child->order_].push_back(child);
  for (auto& [order, group] : by_order) {
    for (TQXReportItem* child : group) {
      const int32_t child_height = child->bounds_.Bottom - child->bounds_.Top;
      if (child->align_ == kAlignTop) {
        place(child, {0, top, w, top + child_height});
        top += child_height;
      } else if (child->align_ == kAlignBottom) {
        place(child, {0, bottom - child_height, w, bottom});
        bottom -= child_height;
      }
    }
  }
  for (TQXReportItem* child : children_->Items())
    if (child->align_ == kAlignClient) place(child, {0, top, w, bottom});
}

// --- selection and painting ---

bool TQXReportItem::CanRepaint() {
  TQXReportPageCustom* page = GetPage();
  return page != nullptr && page->ClientPanel() != nullptr && page->ClientPanel()->HandleAllocated();
}

void TQXReportItem::SetSelected(bool flag) {
  // An item without a page cannot be selected, as the page keeps the selection.
  TQXReportPageCustom* page = GetPage();
  if (page == nullptr || flag == selected_) return;
  const bool page_going = page->Destroying();
  // The old marks must be invalidated while handles_ still holds their squares, before
  // UpdateHandles empties it; the new marks only after it has filled it. A page being destroyed
  // skips the window work, but the selection list and SelectionChanged are still served.
  if (selected_) {
    page->RemoveFromSelection(this);
    if (!page_going) InvalidateMarks();
  }
  selected_ = flag;
  if (!page_going) UpdateHandles();
  if (selected_) {
    page->AddToSelection(this);
    if (!page_going) InvalidateMarks();
  }
  SelectionChanged();
}

// The search begins with the item itself, then takes the nearest selected ancestor.
TQXReportItem* TQXReportItem::GetSelectedOwner() {
  for (TQXReportItem* item = this; item != nullptr; item = item->GetParentItem())
    if (item->selected_) return item;
  return nullptr;
}

void TQXReportItem::Invalidate() {
  if (!CanRepaint()) return;
  TQXReportPageCustom* page = GetPage();
  // The client rectangle is fetched anew because it follows from the bounds and the page's present
  // view; GetPaintRect below is built from it.
  SetScreenRect(page->GetItemScreenRect(this));
  const TRect r = GetPaintRect();
  InvalidateRect(page->ClientPanel()->Handle(), &r, false);
}

void TQXReportItem::InvalidateMarks() {
  if (!CanRepaint()) return;
  TQXReportPageCustom* page = GetPage();
  SetScreenRect(page->GetItemScreenRect(this));
  const TRect& s = screen_rect_;
  // Only the four one-pixel edges and the handles are marked, so a change of selection does not
  // force the whole interior of a large item to be repainted.
  std::vector<TRect> parts = {{s.Left, s.Top, s.Right, s.Top + 1},
                              {s.Left, s.Bottom - 1, s.Right, s.Bottom},
                              {s.Left, s.Top, s.Left + 1, s.Bottom},
                              {s.Right - 1, s.Top, s.Right, s.Bottom}};
  parts.insert(parts.end(), handles_.begin(), handles_.end());
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (region == 0) RaiseError("Win32: не удалось создать область");
  for (const TRect& part : parts) {
    if (part.Right <= part.Left || part.Bottom <= part.Top) continue;
    HRGN piece = CreateRectRgn(part.Left, part.Top, part.Right, part.Bottom);
    if (piece == 0) {
      // The region built so far is freed before the error leaves the method.
      DeleteObject(region);
      RaiseError("Win32: не удалось создать область");
    }
    CombineRgn(region, region, piece, RGN_OR);
    DeleteObject(piece);
  }
  // Windows does not take ownership of a region passed to InvalidateRgn, so it is deleted here
  // afterwards.
  InvalidateRgn(page->ClientPanel()->Handle(), region, false);
  DeleteObject(region);
}

// Draws into screen_rect_ as last set and does not recompute it. The background goes first so that
// the inner half of the frame lies over it.
void TQXReportItem::Paint(TCanvas& canvas, const TRect&) {
  if (!transparent_) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(color_);
    canvas.FillRect(screen_rect_);
  }
  if (frame_width_ > 0) DrawFrame(canvas, screen_rect_, frame_sides_, FramePenWidth(), frame_style_);
}

void TQXReportItem::DrawFrame(TCanvas& canvas, const TRect& rect, TSkinBoxSides sides, int32_t width,
                              TFrameStyle style) {
  TPen* pen = canvas.Pen();
  pen->SetColor(frame_color_);
  pen->SetStyle(PenStyleOf(style));
  pen->SetWidth(width);
  pen->SetMode(pmCopy);
  pen->SetGeometric(true);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(frame_color_);
  // With all four sides one outline is drawn, and the clear brush keeps Rectangle from filling
  // over the content. Otherwise each side is a separate line, placed on the last pixel inside the
  // right and bottom edges.
  if (sides.Bits() == 15) {
    canvas.Brush()->SetStyle(bsClear);
    canvas.Rectangle(rect);
  } else {
    if (sides.Contains(fsLeft)) {
      canvas.MoveTo(rect.Left, rect.Bottom - 1);
      canvas.LineTo(rect.Left, rect.Top);
    }
    if (sides.Contains(fsTop)) {
      canvas.MoveTo(rect.Left, rect.Top);
      canvas.LineTo(rect.Right - 1, rect.Top);
    }
    if (sides.Contains(fsRight)) {
      canvas.MoveTo(rect.Right - 1, rect.Top);
      canvas.LineTo(rect.Right - 1, rect.Bottom - 1);
    }
    if (sides.Contains(fsBottom)) {
      canvas.MoveTo(rect.Right - 1, rect.Bottom - 1);
      canvas.LineTo(rect.Left, rect.Bottom - 1);
    }
  }
  // The pen is shared by whatever draws next on this canvas. PaintMarks sets colour, style, width
  // and mode itself but not the geometric flag, so it relies on this reset.
  pen->SetGeometric(false);
  pen->SetWidth(1);
  pen->SetStyle(psSolid);
}

void TQXReportItem::PaintMarks(TCanvas& canvas, const TRect& clip_rect) {
  const TRect& s = screen_rect_;
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBlack);
  canvas.Pen()->SetColor(clLime);
  canvas.Pen()->SetStyle(psDot);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetMode(pmCopy);
  // The outline runs along the same pixels that InvalidateMarks marks, with the right and bottom
  // edges at minus 1.
  canvas.MoveTo(s.Left, s.Top);
  canvas.LineTo(s.Right - 1, s.Top);
  canvas.LineTo(s.Right - 1, s.Bottom - 1);
  canvas.LineTo(s.Left, s.Bottom - 1);
  canvas.LineTo(s.Left, s.Top);
  canvas.Brush()->SetColor(clLime);
  canvas.Pen()->SetColor(clBlack);
  canvas.Pen()->SetStyle(psSolid);
  for (const TRect& handle : handles_)
    if (handle.Right > handle.Left && RectsIntersect(handle, clip_rect)) canvas.Rectangle(handle);
}

TExpander* TQXReportItem::GetExpander() {
  if (expander_ == nullptr) expander_ = std::make_unique<TExpander>(this);
  return expander_.get();
}

// Release works only for the item that holds the capture, so a late mouse-up cannot take it from
// another one.
void TQXReportItem::SetMouseCapture(bool flag) {
  TQXReportPageCustom* page = GetPage();
  if (page == nullptr) return;
  if (flag) {
    page->SetCaptureItem(this);
  } else if (page->CaptureItem() == this) {
    page->SetCaptureItem(nullptr);
  }
}

// --- events ---

void TQXReportItem::Click(const TClickInfo& info) {
  if (HasProperties() && Properties()->OnClick) Properties()->OnClick(this, info);
  // The signal carries the address of the caller's info, so a receiver that needs it later must
  // copy it.
  clicked_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(&info));
}

void TQXReportItem::MouseDown(TMouseButton, TShiftState, int32_t, int32_t) { SetMouseCapture(true); }

void TQXReportItem::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) { SetMouseCapture(false); }

void TQXReportItem::SelectionChanged() {
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TQXReportItem::ChildrenChanged() {
  if (OnChildrenChanged) OnChildrenChanged(this);
}

void TQXReportItem::KeyDown(TMessage& message) {
  // With Alt held the key arrives as a system key.
  if (message.Msg != WM_KEYDOWN && message.Msg != WM_SYSKEYDOWN) return;
  const uint16_t key = static_cast<uint16_t>(message.WParam);
  if (key != VK_LEFT && key != VK_UP && key != VK_RIGHT && key != VK_DOWN) return;
  TQXReportPageCustom* page = GetPage();
  // GetKeyState sets the top bit while a key is down, which makes the result negative.
  const bool alt = GetKeyState(VK_MENU) < 0;
  const int32_t step = alt || page == nullptr ? 1 : page->GridStep();
  TRect r = bounds_;
  if (GetKeyState(VK_SHIFT) < 0) {
    if (key == VK_LEFT) r.Right -= step;
    if (key == VK_UP) r.Bottom -= step;
    if (key == VK_RIGHT) r.Right += step;
    if (key == VK_DOWN) r.Bottom += step;
    // The moving edge stops at the fixed one: with Left 10, Right 15 and a step of 10, Right would
    // be 5 and becomes 10, a zero width.
    r.Right = std::max(r.Right, r.Left);
    r.Bottom = std::max(r.Bottom, r.Top);
  } else {
    const int32_t dx = key == VK_LEFT ? -step : key == VK_RIGHT ? step : 0;
    const int32_t dy = key == VK_UP ? -step : key == VK_DOWN ? step : 0;
    r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  }
  SetBoundsRect(OrderRect(r));
}

// Clears the whole subtree, so one call on a top-level item is enough.
void TQXReportItem::ClearPrinted() {
  Printed = false;
  if (children_ != nullptr)
    for (TQXReportItem* child : children_->Items()) child->ClearPrinted();
}

}  // namespace qx
