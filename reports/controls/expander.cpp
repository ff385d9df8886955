#include "reports/controls/expander.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"

namespace qx {

namespace {

// Differences of unset values would overflow: they are taken wide and held to the 32-bit range.
int32_t Narrow(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

TRect Shifted(TRect r, int32_t dy) {
  r.Top = Narrow(int64_t{r.Top} + dy);
  r.Bottom = Narrow(int64_t{r.Bottom} + dy);
  return r;
}

}  // namespace

int32_t TExpander::GetGrowth() const { return Narrow(int64_t{End} - Base); }

int32_t TExpander::RangeHeight() const { return Narrow(int64_t{RangeBottom} - RangeTop); }

int32_t TExpander::GetSpaceBelow() const {
  const TRect r = GetOwnerBounds();
  return Narrow(std::max<int64_t>(int64_t{r.Bottom} - r.Top, 0) - RangeBottom);
}

TRect TExpander::GetOwnerBounds() const {
  auto* item = dynamic_cast<TQXReportItem*>(owner_);
  if (item == nullptr) RaiseError("Размеры страницы нельзя спрашивать");
  return item->BoundsRect();
}

// The page is asked only when there is no parent item. A page owner gets nil, so the two range
// tests below return before GetOwnerBounds could raise.
TExpander* TExpander::GetParentExpander() const {
  auto* item = dynamic_cast<TQXReportItem*>(owner_);
  if (item == nullptr) return nullptr;
  if (TQXReportItem* parent = item->GetParentItem()) return parent->GetExpander();
  if (TQXReportPageCustom* page = item->GetPage()) return page->GetExpander();
  return nullptr;
}

bool TExpander::SpansParentRange() const {
  const TExpander* parent = GetParentExpander();
  if (parent == nullptr) return false;
  const TRect r = GetOwnerBounds();
  return parent->RangeTop >= r.Top && r.Bottom >= parent->RangeBottom;
}

bool TExpander::IsBelowParentRange() const {
  const TExpander* parent = GetParentExpander();
  return parent != nullptr && GetOwnerBounds().Top >= parent->RangeBottom;
}

TRect TExpander::GetCollapsedRect() const {
  TRect r = GetOwnerBounds();
  const TExpander* parent = GetParentExpander();
  const bool parent_set = parent != nullptr && parent->RangeSet;
  // Only one height comes off the bottom, the own range's first. With the parent's range at 100 to
  // 150 and an own range 10 high, an owner at 160 to 200 becomes 160 to 190 here and 110 to 140
  // after the shift.
  if (RangeSet) {
    r.Bottom = Narrow(int64_t{r.Bottom} - RangeHeight());
  } else if (parent_set && SpansParentRange()) {
    r.Bottom = Narrow(int64_t{r.Bottom} - parent->RangeHeight());
  }
  if (parent_set && GetOwnerBounds().Top >= parent->RangeBottom) r = Shifted(r, -parent->RangeHeight());
  return r;
}

TRect TExpander::GetGrownRect(const TRect& rect) const {
  TRect r = rect;
  r.Bottom = Narrow(int64_t{r.Bottom} + GetGrowth());
  return r;
}

TRect TExpander::GetChildGrownRect(int32_t index, const TRect& rect) const {
  const TRepItemList* list = nullptr;
  if (auto* item = dynamic_cast<TQXReportItem*>(owner_)) {
    list = item->Children();
  } else if (auto* page = dynamic_cast<TQXReportPageCustom*>(owner_)) {
    list = page->Items();
  } else {
    RaiseError("Owner is not report item");
  }
  TQXReportItem* child = ReportItemAt(list, index);
  if (child == nullptr) return rect;
  // The child's bounds choose the case, but rect is what moves. With a range of 100 to 150 and a
  // growth of 30, a child at 160 to 180 moves down 30 and one at 90 to 170 gets a bottom 30 lower.
  // One that starts strictly inside the range stays put even if it ends below it.
  const TRect c = child->BoundsRect();
  if (c.Bottom < RangeBottom) return rect;
  if (c.Top > RangeTop && c.Top < RangeBottom) return rect;
  if (c.Top >= RangeBottom) return Shifted(rect, GetGrowth());
  return GetGrownRect(rect);
}

void TExpander::Recalculate() {
  // Done before the checks, so that an early return leaves no growth behind.
  Base = End = RangeTop;
  auto* item = dynamic_cast<TQXReportItem*>(owner_);
  if (!RangeSet || item == nullptr || item->Children() == nullptr) return;
  int64_t most = 0;
  for (TQXReportItem* child : item->Children()->Items()) {
    const TExpander* own = child->Expander();
    if (own == nullptr || !own->SpansParentRange()) continue;
    const TRect c = child->BoundsRect();
    most = std::max(most, int64_t{RangeHeight()} - (int64_t{c.Bottom} - c.Top));
  }
  End = Narrow(int64_t{RangeTop} + most);
}

void TExpander::SetRangeTop(int32_t value) {
  if (value == RangeTop) return;
  RangeTop = Base = End = value;
  if (RangeBottom < value) RangeBottom = value;
  RangeSet = true;
}

void TExpander::SetRangeBottom(int32_t value) {
  if (value == RangeBottom) return;
  RangeBottom = value;
  // An unset RangeTop is the largest integer and so follows as well: a first call with 50 gives an
  // empty range at 50.
  if (value < RangeTop) SetRangeTop(value);
  RangeSet = true;
}

void TExpander::IncludeTop(int32_t value) { SetRangeTop(std::min(value, RangeTop)); }

void TExpander::IncludeBottom(int32_t value) {
  // Without this case max would keep the unset value for good; min in IncludeTop needs none.
  SetRangeBottom(RangeBottom == kUnset ? value : std::max(value, RangeBottom));
}

void TExpander::ExtendEnd(int32_t value) {
  if (End == kUnset) End = 0;
  End = std::max(End, value);
}

void TExpander::SetLimits(int32_t first, int32_t second) {
  Consumed = first;
  Remainder = second;
}

}  // namespace qx
