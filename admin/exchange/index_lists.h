// Shared index lists: lists of row numbers kept in the order of one key, searched by binary search,
// and the plain lists of row start offsets of the table drivers. Building a key index reads a whole
// column of a file, so lists are shared under a name through one registry with holder counts: every
// holder that asks for the same class and name gets the same list, and only the first one fills it.
//
// Items are 64-bit: row numbers in a key index, file offsets in a row-offset list. A key index
// keeps its rows in ascending key order (CellCompare), rows of equal keys in ascending row order;
// with the unique flag only the first row of each key stays.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/containers/containers.h"
#include "platform/object.h"

namespace qx {

class TCustomIndexList;

// The class of an index list: its name and how to make one. A list is shared by its class and
// its name together.
struct TIndexListMeta {
  const char* ClassName;
  std::unique_ptr<TCustomIndexList> (*Create)();
};
using TIndexListClass = const TIndexListMeta*;

// The binary finder of one index list: compares the searched key (a PCell) with the key of the
// row held at a position.
class TIndexFind : public TCustomBinaryFind {
public:
  explicit TIndexFind(TCustomIndexList& list) : list_(list) {}
  int Compare(const void* key, int index) override;
  int Count() override;

private:
  TCustomIndexList& list_;
};

class TCustomIndexList : public TObject {
public:
  TCustomIndexList() = default;
  ~TCustomIndexList() override;
  TCustomIndexList(const TCustomIndexList&) = delete;
  TCustomIndexList& operator=(const TCustomIndexList&) = delete;

  static const TIndexListMeta& Class();
  virtual TIndexListClass ClassType() const { return &Class(); }

  std::string Name;
  int32_t RefCount = 0;
  bool Unique = false;
  // Told after each row while the list is built: (list, row, row count).
  std::function<void(TCustomIndexList& list, int row, int row_count)> OnProgress;

  // The key source: the number of its rows and the key cell of a row (owned by the source, valid
  // until its next read). The base has none.
  virtual int KeyCount() { return 0; }
  virtual PCell KeyAt(int row);

  void Add(int64_t item) { items_.push_back(item); }
  // At a 0-based position; beyond the end it appends.
  void Insert(int position, int64_t item);
  int Count() const { return static_cast<int>(items_.size()); }
  // 0-based; outside 0..Count-1 raises EListError "Индекс списка вне границ (N)".
  int64_t Item(int position) const;
  void Clear() { items_.clear(); }

  // Binary search of key among the items by the key of the row each holds. Mode bsExact: true at
  // a position of an equal key, else false and the last position compared; bsFirst: the first
  // place whose key is not below key; bsAfterEqual: the first place whose key is above it (the
  // result of both: an equal key exists). An empty list gives false and position 0.
  bool Find(const PCell key, uint8_t mode, int& position);
  // Empties the list and fills it from its key source: every row in key order (see the top).
  // An error of the source (a row that cannot be read, keys CellCompare refuses) passes on and
  // leaves the list empty.
  void Build();

private:
  std::vector<int64_t> items_;
  std::unique_ptr<TIndexFind> finder_;
};

// The row-offset list of the table drivers: items in file order, no key.
class TSimpleIndexList : public TCustomIndexList {
public:
  static const TIndexListMeta& Class();
  TIndexListClass ClassType() const override { return &Class(); }
};

// The registered list of exactly the class whose name equals name (exact comparison), its holder
// count raised, created false; else a new list of the class, named, count 1, registered, created
// true.
TCustomIndexList* AcquireIndexList(std::string_view name, TIndexListClass cls, bool& created);
// Nothing for nil. A registered list loses a holder and, at no holders, leaves the registry and is
// freed; a list that is not registered is freed (the caller handed it over). list is nil after.
void ReleaseIndexList(TCustomIndexList*& list);
template <class T>
void ReleaseIndexList(T*& list) {
  TCustomIndexList* base = list;
  list = nullptr;
  ReleaseIndexList(base);
}
// The lists registered now (for tests and the unit's finalization).
int RegisteredIndexListCount();
// Frees every registered list (the unit's finalization).
void FreeIndexLists();

// Holds a shared list for a scope: releases it on every way out.
class TIndexListHold {
public:
  explicit TIndexListHold(TCustomIndexList* list = nullptr) : list_(list) {}
  ~TIndexListHold() { ReleaseIndexList(list_); }
  TIndexListHold(const TIndexListHold&) = delete;
  TIndexListHold& operator=(const TIndexListHold&) = delete;
  TCustomIndexList* get() const { return list_; }
  TCustomIndexList* release() {
    TCustomIndexList* l = list_;
    list_ = nullptr;
    return l;
  }
  void reset(TCustomIndexList* list = nullptr) {
    ReleaseIndexList(list_);
    list_ = list;
  }

private:
  TCustomIndexList* list_;
};

}  // namespace qx
