#include "admin/exchange/index_lists.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace qx {

namespace {

// The registry: owned lists, in the order registered.
std::vector<std::unique_ptr<TCustomIndexList>>& Registry() {
  static std::vector<std::unique_ptr<TCustomIndexList>> lists;
  return lists;
}

}  // namespace

// --- TIndexFind ---

int TIndexFind::Compare(const void* key, int index) {
  return CellCompare(static_cast<PCell>(const_cast<void*>(key)), list_.KeyAt(static_cast<int>(list_.Item(index))));
}

int TIndexFind::Count() { return list_.Count(); }

// --- TCustomIndexList ---

const TIndexListMeta& TCustomIndexList::Class() {
  static const TIndexListMeta meta{"TCustomIndexList", [] { return std::make_unique<TCustomIndexList>(); }};
  return meta;
}

TCustomIndexList::~TCustomIndexList() = default;

PCell TCustomIndexList::KeyAt(int) { return nullptr; }

void TCustomIndexList::Insert(int position, int64_t item) {
  if (position < 0) RaiseListIndexError(position);
  if (position >= Count()) {
    items_.push_back(item);
    return;
  }
  items_.insert(items_.begin() + position, item);
}

int64_t TCustomIndexList::Item(int position) const {
  if (position < 0 || position >= Count()) RaiseListIndexError(position);
  return items_[static_cast<size_t>(position)];
}

bool TCustomIndexList::Find(const PCell key, uint8_t mode, int& position) {
  if (!finder_) finder_ = std::make_unique<TIndexFind>(*this);
  finder_->Mode = mode;
  // The key may be a cell of the very row record the comparisons read into: a copy of it stays.
  TCellHolder own(CellClone(key));
  return BinarySearch(*finder_, own.get(), position);
}

void TCustomIndexList::Build() {
  items_.clear();
  const int n = KeyCount();
  // The keys are read once each, in row order; then the rows are put in key order by a stable sort
  // (equal keys keep their row order) and, for a unique list, the first row of each key is kept.
  std::vector<TCellHolder> keys;
  keys.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int row = 0; row < n; ++row) {
    keys.emplace_back(CellClone(KeyAt(row)));
    if (OnProgress) OnProgress(*this, row, n);
  }
  std::vector<int64_t> rows(keys.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i);
  auto key = [&keys](int64_t row) { return keys[static_cast<size_t>(row)].get(); };
  std::stable_sort(rows.begin(), rows.end(),
                   [&key](int64_t a, int64_t b) { return CellCompare(key(a), key(b)) < 0; });
  if (Unique && !rows.empty()) {
    size_t kept = 1;
    for (size_t i = 1; i < rows.size(); ++i)
      if (CellCompare(key(rows[kept - 1]), key(rows[i])) != 0) rows[kept++] = rows[i];
    rows.resize(kept);
  }
  items_ = std::move(rows);
}

// --- TSimpleIndexList ---

const TIndexListMeta& TSimpleIndexList::Class() {
  static const TIndexListMeta meta{"TSimpleIndexList", [] {
                                     return std::unique_ptr<TCustomIndexList>(std::make_unique<TSimpleIndexList>());
                                   }};
  return meta;
}

// --- The registry ---

TCustomIndexList* AcquireIndexList(std::string_view name, TIndexListClass cls, bool& created) {
  for (const std::unique_ptr<TCustomIndexList>& list : Registry()) {
    if (list->ClassType() == cls && list->Name == name) {
      ++list->RefCount;
      created = false;
      return list.get();
    }
  }
  std::unique_ptr<TCustomIndexList> list = cls->Create();
  list->Name = std::string(name);
  list->RefCount = 1;
  Registry().push_back(std::move(list));
  created = true;
  return Registry().back().get();
}

void ReleaseIndexList(TCustomIndexList*& list) {
  if (list == nullptr) return;
  TCustomIndexList* target = list;
  list = nullptr;
  auto& lists = Registry();
  auto it = std::find_if(lists.begin(), lists.end(),
                         [target](const std::unique_ptr<TCustomIndexList>& l) { return l.get() == target; });
  if (it == lists.end()) {
    // Not registered: the caller handed its own list over.
    std::unique_ptr<TCustomIndexList> owned(target);
    return;
  }
  if (--target->RefCount < 1) lists.erase(it);
}

int RegisteredIndexListCount() { return static_cast<int>(Registry().size()); }

void FreeIndexLists() { Registry().clear(); }

}  // namespace qx
