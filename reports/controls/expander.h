// TExpander: how far a part of a report grows when its content is longer than designed. One
// belongs to each report item that asks for it (TQXReportItem::GetExpander) and one to each page
// control, for the items whose parent is the page. It tracks a vertical range of its owner (in the
// owner's coordinates) and the growth measured over it (End - Base); report generation sets the
// range and the growth and asks where the owner's children land.
//
// The largest integer stands for "unset" in RangeTop, RangeBottom, Base and End.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/ui_hooks.h"

namespace qx {

class TObject;

class TExpander {
public:
  static constexpr int32_t kUnset = std::numeric_limits<int32_t>::max();

  // owner: a report item or a page control.
  explicit TExpander(TObject* owner) : owner_(owner) {}

  TObject* Owner() const { return owner_; }
  int32_t RangeTop = kUnset;
  int32_t RangeBottom = kUnset;
  int32_t Base = kUnset;
  int32_t End = kUnset;
  // Report generation's values. Consumed (the first of SetLimits): the owner's height printed on
  // earlier output pages; Remainder (the second): the height left for the next output page;
  // Continued: the owner was split, or a table did not finish, and goes on on the next page.
  int32_t Consumed = 0;
  int32_t Remainder = 0;
  bool Continued = false;
  bool RangeSet = false;

  // End - Base.
  int32_t GetGrowth() const;
  bool IsGrowing() const { return Base < End; }
  // The owner's height (negative as 0) less RangeBottom.
  int32_t GetSpaceBelow() const;
  // The owner item's bounds; raises "Размеры страницы нельзя спрашивать" for a page owner.
  TRect GetOwnerBounds() const;
  // The expander of the owner's parent item or page; nil unless the owner is an item.
  TExpander* GetParentExpander() const;
  // The owner covers its parent's range (from at or above its top to at or below its bottom).
  bool SpansParentRange() const;
  bool IsBelowParentRange() const;
  // The owner's bounds without the own range's height (or the parent's range's, when the owner
  // spans it), moved up by the parent's range height when the owner lies below that range.
  TRect GetCollapsedRect() const;
  // rect with its bottom lowered by the growth.
  TRect GetGrownRect(const TRect& rect) const;
  // Where rect of the owner's child at index lands once the range has grown: unchanged above or
  // inside the range, moved down below it, grown when it spans it. Raises "Owner is not report
  // item" when the owner is neither an item nor a page control.
  TRect GetChildGrownRect(int32_t index, const TRect& rect) const;
  // Base = End = RangeTop; with a range on an item owner, End grows by the largest room its
  // spanning children leave in the range.
  void Recalculate();
  void SetRangeTop(int32_t value);
  void SetRangeBottom(int32_t value);
  void IncludeTop(int32_t value);
  // An unset RangeBottom takes the value as it is.
  void IncludeBottom(int32_t value);
  // An unset End counts as 0; End rises to the value.
  void ExtendEnd(int32_t value);
  void SetLimits(int32_t first, int32_t second);

private:
  int32_t RangeHeight() const;

  TObject* owner_;
};

}  // namespace qx
