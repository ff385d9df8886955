#include "admin/exchange/index_lists.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

namespace qx {

namespace {

// The registry: owned lists, in the order registered.
std::vector<std::unique_ptr<TCustomIndexList>>& Registry() {
  static std::vector<std::unique_ptr<TCustomIndexList>> lists;
  return lists;
}

// CellCompare's order; two STR cells (the keys of text tables) are compared here without its
// checks of nil cells and types.
int CompareKeys(const PCell a, const PCell b) {
  if (CellType(a) != ctStr || CellType(b) != ctStr) return CellCompare(a, b);
  const int32_t ls = CellDataSize(a);
  const int32_t rs = CellDataSize(b);
  const int c = std::memcmp(reinterpret_cast<const uint8_t*>(a) + 4, reinterpret_cast<const uint8_t*>(b) + 4,
                            static_cast<size_t>(ls < rs ? ls : rs));
  if (c != 0) return c;
  return ls == rs ? 0 : (ls > rs ? 1 : -1);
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
  // Each key travels with its row, so a comparison reaches the key cells without a table between.
  struct TKeyed {
    PCell key;
    int64_t row;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(static_cast<size_t>(std::max(n, 0)));
  struct TFree {
    std::vector<TKeyed>& keyed;
    ~TFree() {
      for (TKeyed& k : keyed) CellFree(k.key);
    }
  } free_keys{keyed};
  for (int row = 0; row < n; ++row) {
    TCellHolder key(CellClone(KeyAt(row)));
    keyed.push_back({key.get(), row});
    key.release();
    if (OnProgress) OnProgress(*this, row, n);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const TKeyed& a, const TKeyed& b) { return CompareKeys(a.key, b.key) < 0; });
  std::vector<int64_t> rows;
  rows.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i)
    if (!Unique || i == 0 || CompareKeys(keyed[i - 1].key, keyed[i].key) != 0) rows.push_back(keyed[i].row);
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
