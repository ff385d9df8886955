// Small owning lists of items that are cloned and written to and read from an object record. A
// descendant names its item class; each item writes and reads itself. The record of a list is
// fields 1..n of the current record, field i a sub-record holding item i; nothing else is stored.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "platform/object.h"

namespace qx {

class TStoredListItem : public TObject {
public:
  // A new item of the same class, made blank.
  virtual std::unique_ptr<TStoredListItem> CreateSame() const = 0;
  // Writes the item into the maker's current record; nothing here.
  virtual void SaveTo(TObjMaker&) const {}
  // Reads the item from the maker's current record; nothing here.
  virtual void LoadFrom(TObjMaker&) {}
  // Copies another item of the same kind; nothing here.
  virtual void Assign(const TStoredListItem&) {}
};

class TStoredList : public TObject {
public:
  // A new blank list of the same class.
  virtual std::unique_ptr<TStoredList> CreateSame() const = 0;
  // A new item of the list's item class.
  virtual std::unique_ptr<TStoredListItem> CreateItem() const = 0;
  // The items freed, then a clone of each of the source's items, in order.
  virtual void Assign(const TStoredList& source);

  void Add(std::unique_ptr<TStoredListItem> item) { items_.push_back(std::move(item)); }
  // Frees the item; nothing for an item not in the list.
  void Remove(const TStoredListItem* item);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 0-based; out of range raises.
  TStoredListItem* Item(int32_t index) const;

  // Nil for nil; else a new item of the item's class assigned from it.
  static std::unique_ptr<TStoredListItem> CloneItem(const TStoredListItem* item);
  // Nil for nil; else a new list of the list's class assigned from it.
  static std::unique_ptr<TStoredList> CloneList(const TStoredList* list);

  // Reads the list from the blob (not taken over).
  void LoadFromBlob(const PObj blob);
  // The items freed, then one item per field of the current record, each reading itself. An item
  // that fails stops the reading: the items read so far stay, the failing one among them, and the
  // error passes on.
  void LoadFromMaker(TObjMaker& maker);
  // A new packed blob (the caller's).
  PObj SaveToBlob() const;
  void SaveToMaker(TObjMaker& maker) const;

private:
  std::vector<std::unique_ptr<TStoredListItem>> items_;
};

}  // namespace qx
