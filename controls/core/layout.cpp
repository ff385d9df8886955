/*
 * Places the visible items of a layout tree inside the inner rectangle of the owning panel.
 * Changes to items and settings lead to Realign, which collects one placement record per visible
 * item, lets the row, column or flow code fill in the rectangles and then applies them; nested
 * layouts receive theirs through SetBounds and arrange their own items in turn. Minimal sizes
 * travel the other way, from the innermost items up through GetMinSize. A lock count holds Realign
 * back, so several changes can be made first and arranged once at the end.
 */
#include "controls/core/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "controls/core/panel.h"
#include "foundation/cells/errors.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
// pixel lost or gained over a whole line is evened out by ShareRest.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
// The coordinate along a row (x) or a column (y).
int32_t& Along(TPoint& p, bool row) { return row ? p.X : p.Y; }

}  // namespace

TQXLayout::TQXLayout() = default;

// Leaves the parent first, while this object is still complete. The items are then moved to a
// local list, so calls that come back during the loop find no items here. A nested layout's
// parent_ is cleared before its delete; otherwise its own destructor would call RemoveItem on this
// half-destroyed layout.
TQXLayout::~TQXLayout() {
  SetParent(nullptr);
  std::vector<TLayoutItem> items = std::move(items_);
  items_.clear();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (auto* nested = dynamic_cast<TQXLayout*>(it->Item)) {
      nested->parent_ = nullptr;
      delete nested;
    } else if (auto* panel = dynamic_cast<TQXCustomPanel*>(it->Item)) {
      panel->LayoutDetached(this);
    }
  }
}

TQXLayout* TQXLayout::CreateIn(TObject* parent, bool locked, TLayoutKind kind) {
  // Freed again when it cannot be placed; the parent owns it from then on.
  std::unique_ptr<TQXLayout> layout(new TQXLayout);
  // The lock is taken before SetParent, so joining the parent and SetKind below arrange nothing
  // until the caller ends it.
  if (locked) layout->BeginUpdate(1);
  layout->SetParent(parent);
  TQXLayout* placed = layout.release();
  placed->SetKind(kind);
  return placed;
}

TQXLayout* TQXLayout::AddRow() {
  TQXLayout* row = CreateIn(this, false, lkRow);
  row->SetMargin(0);
  return row;
}

// --- items ---

void TQXLayout::AddItem(TObject* item) {
  // The item's present size becomes its stored size, which later serves as its stretch weight in a
  // row or column and as its exact size in size mode 2.
  TLayoutItem record;
  record.Item = item;
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(item)) {
    record.Width = panel->Width();
    record.Height = panel->Height();
  } else if (auto* layout = dynamic_cast<TQXLayout*>(item)) {
    record.Width = layout->GetWidth();
    record.Height = layout->GetHeight();
  }
  items_.push_back(record);
  if (IsAttached()) {
    const TPoint min = GetMinSize();
    // The rectangle can grow here but never shrinks: with width 50 and a minimal width of 120,
    // Right becomes Left + 120, while a width of 200 stays. A layout sitting directly in a panel
    // gets the panel's inner rectangle again in Realign.
    bounds_.Right = bounds_.Left + std::max(GetWidth(), min.X);
    bounds_.Bottom = bounds_.Top + std::max(GetHeight(), min.Y);
    Realign();
  }
  NotifyItems();
}

void TQXLayout::RemoveItem(TObject* item) {
  const int32_t index = IndexOf(item);
  // An object that is no item leaves the list as it is; the notification and the arrangement run
  // all the same.
  if (index >= 0) items_.erase(items_.begin() + index);
  NotifyItems();
  Realign();
}

void TQXLayout::MoveItem(TObject* item, int32_t index) {
  const int32_t from = IndexOf(item);
  if (from < 0) RaiseError("Компонент не зарегистрирован");
  // The whole record is carried over, so the stored width and height survive the move.
  const TLayoutItem record = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  // The index is clamped after the erase and so counts positions in the list without the moved
  // item. With three items, index 5 becomes 2, which puts the item at the end.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, record);
  NotifyItems();
  Realign();
}

void TQXLayout::SetIndex(int32_t index) {
  auto* parent = dynamic_cast<TQXLayout*>(parent_);
  // An index exists only inside a parent layout; a layout placed directly in a panel, or nowhere,
  // ends in the cast error.
  if (parent == nullptr) RaiseInvalidCast();
  parent->MoveItem(this, index);
}

int32_t TQXLayout::IndexOf(const TObject* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Item == item) return static_cast<int32_t>(i);
  return -1;
}

bool TQXLayout::IsItemShown(int32_t index) const {
  // Reads the plain visible flag, unlike IsItemVisible, which also looks at a panel's parent and
  // its showing and destroying states. An index out of range throws from at().
  TObject* item = items_.at(static_cast<size_t>(index)).Item;
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(item)) return panel->Visible();
  if (auto* layout = dynamic_cast<TQXLayout*>(item)) return layout->GetVisible();
  return false;
}

int32_t TQXLayout::GetVisibleCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(); ++i) n += IsItemShown(i) ? 1 : 0;
  return n;
}

bool TQXLayout::IsItemVisible(const TObject* item) const {
  if (auto* panel = dynamic_cast<const TQXCustomPanel*>(item)) {
    // A panel being destroyed or without a parent takes no space. One with psShowing set counts
    // although its visible flag is still off: TQXCustomPanel::SetVisible arranges the layout just
    // before the panel appears.
    if (panel->ComponentState().Contains(csDestroying) || panel->Parent() == nullptr) return false;
    return panel->Visible() || panel->GetState(psShowing);
  }
  if (auto* layout = dynamic_cast<const TQXLayout*>(item)) return const_cast<TQXLayout*>(layout)->GetVisible();
  return false;
}

void TQXLayout::NotifyItems() {
  // The loop runs over a copy, since LayoutChanged may lead back to a change of items_, which
  // would invalidate the iterators. Nested layouts are not notified.
  for (const TLayoutItem& item : std::vector<TLayoutItem>(items_))
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(item.Item)) panel->LayoutChanged();
}

// --- settings ---

void TQXLayout::SetKind(TLayoutKind kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  NotifyItems();
  Realign();
}

void TQXLayout::SetMargin(int32_t margin) {
  if (margin_ == margin) return;
  margin_ = margin;
  Realign();
}

void TQXLayout::SetSpacing(int32_t spacing) {
  if (spacing_ == spacing) return;
  spacing_ = spacing;
  Realign();
}

void TQXLayout::SetBounds(const TRect& r) {
  // There is no test for an unchanged rectangle. A parent's Realign reaches its nested layouts
  // through this call, and their items may need placing even when the rectangle stays the same.
  bounds_ = r;
  Realign();
}

int32_t TQXLayout::GetWidth() const { return std::max(bounds_.Right - bounds_.Left, 0); }
int32_t TQXLayout::GetHeight() const { return std::max(bounds_.Bottom - bounds_.Top, 0); }

void TQXLayout::SetWidth(int32_t value) {
  if (auto* parent = dynamic_cast<TQXLayout*>(parent_)) {
    const int32_t index = parent->IndexOf(this);
    // Inside a parent layout the value goes into the parent's record for this item, where it acts
    // as weight or fixed size. bounds_ itself changes when the parent next arranges.
    if (index >= 0) parent->GetItem(index).Width = value;
    Realign();
  } else if (value != GetWidth()) {
    bounds_.Right = bounds_.Left + value;
    Realign();
  }
}

void TQXLayout::SetHeight(int32_t value) {
  if (auto* parent = dynamic_cast<TQXLayout*>(parent_)) {
    const int32_t index = parent->IndexOf(this);
    if (index >= 0) parent->GetItem(index).Height = value;
    Realign();
  } else if (value != GetHeight()) {
    bounds_.Bottom = bounds_.Top + value;
    Realign();
  }
}

void TQXLayout::SetHorzSizeMode(uint8_t mode) {
  // The mode is read by the parent layout, in GetItemMetrics, when it measures this layout as an
  // item; the layout's own items are not measured by it.
  if (horz_mode_ == mode) return;
  horz_mode_ = mode;
  Realign();
}

void TQXLayout::SetVertSizeMode(uint8_t mode) {
  if (vert_mode_ == mode) return;
  vert_mode_ = mode;
  Realign();
}

// --- parent, visibility, locking ---

void TQXLayout::SetParent(TObject* parent) {
  if (parent == parent_) return;
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(parent)) {
    // A panel may keep its children in an inner host panel; the layout then belongs to that host,
    // whose inner rectangle it fills.
    if (auto* host = dynamic_cast<TQXCustomPanel*>(panel->GetChildHost())) parent = host;
    // A second own layout is refused before anything changes.
    if (panel = dynamic_cast<TQXCustomPanel*>(parent); panel->OwnLayout() != nullptr && panel->OwnLayout() != this)
      RaiseError("Layout компоненту уже назначен");
  }
  // Tested again because the host chosen above may already be the present parent.
  if (parent == parent_) return;
  if (auto* old_layout = dynamic_cast<TQXLayout*>(parent_)) {
    TObject* old = parent_;
    // Cleared before the old parent is told, so code reached from RemoveItem already sees this
    // layout as detached.
    parent_ = nullptr;
    old_layout->RemoveItem(this);
    // Gives back the lock count held by the old parent, the counterpart of the BeginUpdate below:
    // joining under a count of 2 adds 2, leaving while it is still 2 takes 2 off.
    if (old_layout->lock_ > 0) EndUpdate(old_layout->lock_);
    (void)old;
  } else if (auto* old_panel = dynamic_cast<TQXCustomPanel*>(parent_)) {
    parent_ = nullptr;
    old_panel->SetOwnLayout(nullptr);
  }
  parent_ = parent;
  if (auto* new_layout = dynamic_cast<TQXLayout*>(parent)) {
    if (new_layout->lock_ > 0) BeginUpdate(new_layout->lock_);
    new_layout->AddItem(this);
  } else if (auto* new_panel = dynamic_cast<TQXCustomPanel*>(parent)) {
    new_panel->SetOwnLayout(this);
  }
  Realign();
}

bool TQXLayout::GetVisible() {
  // Visibility follows the items: one shown item is enough, and nested layouts answer recursively.
  // The result is stored, so an empty layout, or one with FixedVisibility, returns the last value
  // set or computed.
  if (!items_.empty() && !FixedVisibility) visible_ = GetVisibleCount() > 0;
  return visible_;
}

void TQXLayout::SetVisible(bool value) {
  if (value == GetVisible()) return;
  visible_ = value;
  if (!items_.empty()) {
    // A panel's SetVisible realigns its layout when it is shown. The lock turns these calls into
    // one arrangement at the end, and the destructor of TEnd releases it even when a handler
    // throws.
    BeginUpdate(1);
    struct TEnd {
      TQXLayout* layout;
      ~TEnd() { layout->EndUpdate(1); }
    } end{this};
    for (const TLayoutItem& item : std::vector<TLayoutItem>(items_)) {
      if (auto* panel = dynamic_cast<TQXCustomPanel*>(item.Item))
        panel->SetVisible(value);
      else if (auto* layout = dynamic_cast<TQXLayout*>(item.Item))
        layout->SetVisible(value);
    }
  }
  Realign();
}

void TQXLayout::BeginUpdate(int32_t n) {
  // The own count grows by n, while nested layouts get one per call whatever n is.
  lock_ += n;
  for (const TLayoutItem& item : items_)
    if (auto* layout = dynamic_cast<TQXLayout*>(item.Item)) layout->BeginUpdate(1);
}

void TQXLayout::EndUpdate(int32_t n) {
  // A surplus call ends here, before it can lower the counts of nested layouts.
  if (lock_ <= 0) return;
  for (const TLayoutItem& item : items_)
    if (auto* layout = dynamic_cast<TQXLayout*>(item.Item)) layout->EndUpdate(1);
  // Lowered after the nested layouts have been unlocked. Their own Realign still finds this parent
  // locked and returns, so the arrangement runs once, from here downwards, through SetBounds.
  lock_ = std::max(lock_ - n, 0);
  if (lock_ == 0) Realign();
}

TQXCustomPanel* TQXLayout::OwnerPanel() const {
  // Climbs through nested layouts to the first parent that is no layout. The result is null when
  // the chain ends without a panel.
  const TObject* p = parent_;
  while (auto* layout = dynamic_cast<const TQXLayout*>(p)) p = layout->parent_;
  return dynamic_cast<TQXCustomPanel*>(const_cast<TObject*>(p));
}

TWinControl* TQXLayout::GetOwnerControl() const {
  const TObject* p = parent_;
  while (auto* layout = dynamic_cast<const TQXLayout*>(p)) p = layout->parent_;
  return dynamic_cast<TWinControl*>(const_cast<TObject*>(p));
}

bool TQXLayout::IsAttached() const {
  TQXCustomPanel* owner = OwnerPanel();
  return owner != nullptr && owner->Parent() != nullptr && owner->HandleAllocated();
}

// --- metrics ---

void TQXLayout::GetItemMetrics(TLayoutPlacement& p, const TLayoutItem& item) {
  p.Item = item.Item;
  p.Stored = {item.Width, item.Height};
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(item.Item)) {
    p.Bounds = panel->BoundsRect();
    const TSize min = panel->GetMinSize(), max = panel->GetMaxSize();
    p.MinSize = {min.cx, min.cy};
    p.MaxSize = {max.cx, max.cy};
    p.HorzMode = panel->HorzSizeMode();
    p.VertMode = panel->VertSizeMode();
  } else if (auto* layout = dynamic_cast<TQXLayout*>(item.Item)) {
    p.Bounds = layout->bounds_;
    p.MinSize = layout->GetMinSize();
    // A nested layout has no upper limit of its own, so in mode 0 it can take whatever space is
    // left.
    p.MaxSize = {INT_MAX, INT_MAX};
    p.HorzMode = layout->horz_mode_;
    p.VertMode = layout->vert_mode_;
  }
  // Mode 2 overrides the item's own limits. With a stored width of 80 and a minimum of 20, both
  // limits become 80, and the minimal size of the parent layout counts 80 as well.
  if (p.HorzMode == 2) p.MinSize.X = p.MaxSize.X = p.Stored.X;
  if (p.VertMode == 2) p.MinSize.Y = p.MaxSize.Y = p.Stored.Y;
}

TPoint TQXLayout::GetMinSize() {
  if (kind_ == lkRow || kind_ == lkColumn) return GetLinearMinSize();
  if (kind_ == lkFlow) return GetFlowMinSize();
  return {0, 0};
}

TPoint TQXLayout::GetLinearMinSize() {
  const bool row = kind_ == lkRow;
  // Summed in 64 bits and cut to INT_MAX at the end, so large minimal sizes cannot overflow.
  // Example for a row with margin and spacing 10 and minimal widths 30 and 50: 20 + 40 + 60 = 120,
  // less the spacing after the last item, gives 110.
  int64_t along = 2 * margin_, across = 0;
  bool any = false;
  for (const TLayoutItem& item : items_) {
    if (!IsItemVisible(item.Item)) continue;
    TLayoutPlacement p;
    GetItemMetrics(p, item);
    along += Along(p.MinSize, row) + spacing_;
    across = std::max<int64_t>(across, row ? p.MinSize.Y : p.MinSize.X);
    any = true;
  }
  if (any) along -= spacing_;
  across += 2 * margin_;
  const auto a = static_cast<int32_t>(std::min<int64_t>(along, INT_MAX));
  const auto c = static_cast<int32_t>(std::min<int64_t>(across, INT_MAX));
  return row ? TPoint{a, c} : TPoint{c, a};
}

namespace {

// A linear layout's first weight of an item: its stored size along the line. Size mode 1 (the
// minimal size) and 2 (the stored size) fix the item in that direction.
void StartWeight(TLayoutPlacement& p, bool row) {
  p.Weight = static_cast<float>(Along(p.Stored, row));
  const uint8_t mode_along = row ? p.HorzMode : p.VertMode;
  p.Fixed = mode_along == 1 || mode_along == 2;
  // Both axes are handled, because equal limits across the line also matter: they keep
  // ArrangeLinear from stretching the item over the full height of a row or width of a column.
  for (int axis = 0; axis < 2; ++axis) {
    const bool is_row_axis = axis == 0;
    const uint8_t mode = is_row_axis ? p.HorzMode : p.VertMode;
    int32_t& min = is_row_axis ? p.MinSize.X : p.MinSize.Y;
    int32_t& max = is_row_axis ? p.MaxSize.X : p.MaxSize.Y;
    int32_t& stored = is_row_axis ? p.Stored.X : p.Stored.Y;
    const bool along = is_row_axis == row;
    if (mode == 1) {
      max = min;
      stored = min;
      if (along) p.Weight = static_cast<float>(min);
    } else if (mode == 2) {
      min = stored;
      max = stored;
      if (along) p.Weight = static_cast<float>(stored);
    }
  }
}

// Shares the pixels that rounding left over (or took too many) one by one from the last item
// back, within each item's limits.
void ShareRest(std::vector<TLayoutPlacement>& placements, bool row, int64_t rest) {
  // Three equal weights in 100 pixels round to 33 each; the remaining pixel makes the last one 34.
  // A pass changes an item by at most one pixel, so a larger rest spreads evenly. Items of size
  // mode 1 or 2 have equal limits and take no part.
  while (rest != 0) {
    bool changed = false;
    for (auto it = placements.rbegin(); it != placements.rend() && rest != 0; ++it) {
      if (rest > 0 && it->Size < Along(it->MaxSize, row)) {
        ++it->Size;
        --rest;
        changed = true;
      } else if (rest < 0 && it->Size > Along(it->MinSize, row)) {
        --it->Size;
        ++rest;
        changed = true;
      }
    }
    // Every item at its limit: the rest stays unshared.
    if (!changed) break;
  }
}

// Breaks the records into flow rows against the available width; a first record wider than it
// opens an empty first row.
std::vector<std::vector<TLayoutPlacement*>> FlowRows(std::vector<TLayoutPlacement>& records, int32_t avail,
                                                     int32_t spacing) {
  std::vector<std::vector<TLayoutPlacement*>> rows(1);
  int64_t run = 0, gap = 0;
  for (TLayoutPlacement& p : records) {
    // The gap belongs to the record that follows it, so it is dropped when that record opens a new
    // row. With 100 available, spacing 10 and widths 40, 50 and 30, the first two fill exactly 40
    // + 60 = 100 and the third starts row two with a run of 30.
    const int64_t w = gap + p.MinSize.X;
    if (run + w > avail) {
      rows.emplace_back();
      run = p.MinSize.X;
    } else {
      run += w;
    }
    gap = spacing;
    // The rows point into the records vector, which must not grow or be reallocated while they are
    // in use.
    rows.back().push_back(&p);
  }
  return rows;
}

int32_t RowHeight(const std::vector<TLayoutPlacement*>& row) {
  int32_t h = 0;
  for (const TLayoutPlacement* p : row) h = std::max(h, p->MinSize.Y);
  return h;
}

}  // namespace

TPoint TQXLayout::GetFlowMinSize() {
  std::vector<TLayoutPlacement> records;
  int32_t width = 0;
  for (const TLayoutItem& item : items_) {
    if (!IsItemVisible(item.Item)) continue;
    records.emplace_back();
    GetItemMetrics(records.back(), item);
    width = std::max(width, records.back().MinSize.X);
  }
  int32_t height = 2 * margin_;
  if (!records.empty()) {
    // Wrapping uses the present width of the layout, so the minimal height depends on it and rises
    // as the layout gets narrower. The minimal width is that of the widest item plus both margins.
    const auto rows = FlowRows(records, GetWidth() - 2 * margin_, spacing_);
    for (size_t i = 0; i < rows.size(); ++i) height += RowHeight(rows[i]) + (i > 0 ? spacing_ : 0);
  }
  return {width + 2 * margin_, height};
}

// --- arranging ---

void TQXLayout::Realign() {
  if (IsLocked()) return;
  if (auto* parent = dynamic_cast<TQXLayout*>(parent_); parent != nullptr && parent->IsLocked()) return;
  if (!IsAttached()) return;
  // A layout directly in a panel fills the panel's inner rectangle; a nested one keeps what its
  // parent assigned through SetBounds.
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(parent_)) bounds_ = panel->GetInnerRect();
  // Called before the items are measured, so changes made by the handler enter this arrangement.
  // It also runs for a layout without items.
  if (OnRealign) OnRealign(this);
  TQXCustomPanel* owner = OwnerPanel();
  if (items_.empty() || owner == nullptr || owner->Parent() == nullptr) return;
  placements_.clear();
  for (const TLayoutItem& item : items_) {
    if (!IsItemVisible(item.Item)) continue;
    placements_.emplace_back();
    GetItemMetrics(placements_.back(), item);
  }
  // With lkNone neither branch runs, and the records still hold the items' present rectangles from
  // GetItemMetrics, so the items stay where they are.
  if (kind_ == lkRow || kind_ == lkColumn)
    ArrangeLinear();
  else if (kind_ == lkFlow)
    ArrangeFlow();
  // Placing may arrange nested layouts and panels, which must not see this array change.
  const std::vector<TLayoutPlacement> placed = placements_;
  for (const TLayoutPlacement& p : placed) {
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(p.Item)) {
      // Placing an earlier item can run handlers that take this one out of the list; it is then no
      // longer moved.
      if (IndexOf(panel) >= 0) panel->SetBoundsRect(p.Bounds);
    } else if (auto* layout = dynamic_cast<TQXLayout*>(p.Item)) {
      if (IndexOf(layout) >= 0) layout->SetBounds(p.Bounds);
    }
  }
}

bool TQXLayout::ArrangeLinear() {
  const bool row = kind_ == lkRow;
  const int32_t extent = row ? GetWidth() : GetHeight(), extent_across = row ? GetHeight() : GetWidth();
  const int32_t free_space = extent - 2 * margin_ - spacing_ * std::max(GetVisibleCount() - 1, 0);
  const int32_t across = extent_across - 2 * margin_;
  for (TLayoutPlacement& p : placements_) StartWeight(p, row);
  bool no_flex = false;
  // Each round scales the flexible weights to fill the space and fixes those that pass a limit.
  // Example: 400 free, three weights of 100, the first with maximum 100. Round one makes them 100
  // (fixed), 133.3 and 133.3; round two scales the last two to 150; round three finds 100 + 300 =
  // 400 and stops.
  for (size_t round = 0; round <= placements_.size() + 1; ++round) {
    int64_t fixed_sum = 0;
    float flex_sum = 0;
    bool flexible = false;
    for (const TLayoutPlacement& p : placements_) {
      if (p.Fixed) {
        fixed_sum += RoundHalfEven(p.Weight);
      } else {
        flex_sum += p.Weight;
        flexible = flexible || p.Weight > 0;
      }
    }
    // Weight 0 cannot be scaled up, so items stored with size 0 do not count as flexible. With
    // nothing left to stretch, the weights stand as they are and the free space stays unused at
    // the end.
    if (!flexible) {
      no_flex = true;
      break;
    }
    if (std::fabs(static_cast<double>(fixed_sum) + flex_sum - free_space) < 1) break;
    // When the fixed items alone exceed the free space, the factor is negative; a positive weight
    // then falls below its minimum and is fixed there.
    const double factor = flex_sum > 0 ? (free_space - static_cast<double>(fixed_sum)) / flex_sum : 0;
    for (TLayoutPlacement& p : placements_) {
      if (p.Fixed) continue;
      const double w = p.Weight * factor;
      if (w < Along(p.MinSize, row)) {
        p.Weight = static_cast<float>(Along(p.MinSize, row));
        p.Fixed = true;
      } else if (w > Along(p.MaxSize, row)) {
        p.Weight = static_cast<float>(Along(p.MaxSize, row));
        p.Fixed = true;
      } else {
        p.Weight = static_cast<float>(w);
      }
    }
  }
  int64_t sum = 0;
  for (TLayoutPlacement& p : placements_) {
    p.Size = RoundHalfEven(p.Weight);
    sum += p.Size;
  }
  if (!no_flex) {
    ShareRest(placements_, row, free_space - sum);
  }
  int32_t x = bounds_.Left + margin_, y = bounds_.Top + margin_;
  for (TLayoutPlacement& p : placements_) {
    if (row) {
      // Across the line an item fills the space up to its maximum and is centred if smaller: with
      // 60 across and a maximum height of 20, its top lies 20 below y.
      const int32_t h = std::min(p.MaxSize.Y, across);
      const int32_t top = y + (across - h) / 2;
      p.Bounds = {x, top, x + p.Size, top + h};
      x += p.Size + spacing_;
    } else {
      const int32_t w = std::min(p.MaxSize.X, across);
      const int32_t left = x + (across - w) / 2;
      p.Bounds = {left, y, left + w, y + p.Size};
      y += p.Size + spacing_;
    }
  }
  return !no_flex;
}

void TQXLayout::ArrangeFlow() {
  const auto rows = FlowRows(placements_, GetWidth() - 2 * margin_, spacing_);
  int32_t row_top = bounds_.Top + margin_;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t height = RowHeight(rows[i]);
    PlaceFlowRow(rows[i], row_top, height);
    row_top += spacing_ + height;
  }
}

void TQXLayout::PlaceFlowRow(const std::vector<TLayoutPlacement*>& row, int32_t row_top, int32_t row_height) {
  int32_t x = bounds_.Left + margin_;
  for (TLayoutPlacement* p : row) {
    // Flow items get exactly their minimal size and are centred in the row: an item 20 high in a
    // row of 40 starts 10 below row_top.
    const int32_t top = row_top + (row_height - p->MinSize.Y) / 2;
    p->Bounds = {x, top, x + p->MinSize.X, top + p->MinSize.Y};
    x += p->MinSize.X + spacing_;
  }
}

}  // namespace qx
