/*
 * Copies lists of owned items and moves them to and from object records. Copying goes through
 * CreateSame and then the virtual Assign, so the concrete class is kept. Reading and writing share
 * one numbering, and the blob methods only wrap the maker ones.
 */
#include "forms/core/stored_list.h"

#include <algorithm>

#include "foundation/cells/errors.h"

namespace qx {

void TStoredList::Assign(const TStoredList& source) {
  // Without this check the clear below would free the very items to be copied.
  if (&source == this) return;
  items_.clear();
  for (const auto& item : source.items_) items_.push_back(CloneItem(item.get()));
}

void TStoredList::Remove(const TStoredListItem* item) {
  auto found = std::find_if(items_.begin(), items_.end(), [item](const auto& held) { return held.get() == item; });
  if (found != items_.end()) items_.erase(found);
}

TStoredListItem* TStoredList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

std::unique_ptr<TStoredListItem> TStoredList::CloneItem(const TStoredListItem* item) {
  if (item == nullptr) return nullptr;
  // Made through the virtual call because copying by the base type would lose the descendant's
  // data.
  std::unique_ptr<TStoredListItem> clone = item->CreateSame();
  clone->Assign(*item);
  return clone;
}

std::unique_ptr<TStoredList> TStoredList::CloneList(const TStoredList* list) {
  if (list == nullptr) return nullptr;
  std::unique_ptr<TStoredList> clone = list->CreateSame();
  clone->Assign(*list);
  return clone;
}

void TStoredList::LoadFromBlob(const PObj blob) {
  TObjMaker maker = TObjMaker::CreateOn(blob, false);
  LoadFromMaker(maker);
}

void TStoredList::LoadFromMaker(TObjMaker& maker) {
  items_.clear();
  const int32_t count = maker.Count(0);
  // Fields count from 1. An empty record gives an empty list.
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel field(maker, i);
    items_.push_back(CreateItem());
    items_.back()->LoadFrom(maker);
  }
}

PObj TStoredList::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  SaveToMaker(maker);
  return maker.ExtractObj(true);
}

void TStoredList::SaveToMaker(TObjMaker& maker) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Item 0 goes to field 1, item 2 to field 3. The level lasts for one pass, so the next index
    // again counts from the list's record.
    TMakerLevel field(maker, static_cast<int32_t>(i + 1));
    items_[i]->SaveTo(maker);
  }
}

}  // namespace qx
