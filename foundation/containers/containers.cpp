/*
 * Keeps untyped items, fixed-size records, text lines and named values in memory and lets go of
 * them by ownership rules. In the lists, deletion and replacement run through Notify to FreeItem,
 * then an optional handler, then ReleaseByKind, while extraction stops at Notify. The record array
 * keeps raw bytes in one block that may move as it grows, and the line index stores its results in
 * such an array. The name map finds entries through a hash index and sorts waiting ones into
 * ordered blocks when order matters. The matrix is a list of row lists sharing one ownership kind.
 */
#include "foundation/containers/containers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/route.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

// Never released, whatever the ownership kind: a marker some callers keep in lists.
void* const kAllOnes = reinterpret_cast<void*>(~uintptr_t{0});

}  // namespace

// okNone and unknown kinds fall to the default branch and release nothing.
void ReleaseByKind(uint8_t own_kind, void* item) {
  if (item == nullptr) return;
  switch (own_kind) {
    case okObject:
      delete static_cast<TObject*>(item);
      break;
    case okCell: {
      PCell cell = static_cast<PCell>(item);
      CellFree(cell);
      break;
    }
    case okObjBlob: {
      PObj obj = static_cast<PObj>(item);
      ObjFree(obj);
      break;
    }
    case okMemory:
      std::free(item);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TObjList

TObjList::~TObjList() { Clear(); }

void TObjList::ListError(const char* fmt, int value) { throw EListError(Format(fmt, value)); }

void TObjList::CheckListIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

// Shrinking goes through Delete, so each dropped item is notified and released. From 5 to 3 it
// deletes place 4, then 3; working from the end means that no remaining item is shifted.
void TObjList::SetCount(int count) {
  if (count < 0) ListError("List count out of bounds (%d)", count);
  if (count > Count()) {
    items_.resize(static_cast<size_t>(count), nullptr);
  } else {
    for (int i = Count() - 1; i >= count; --i) Delete(i);
  }
}

// A capacity no larger than the present one becomes a non-binding request to fit the item count:
// with 4 items and room for 100, SetCapacity (10) asks for 4 places, not 10.
void TObjList::SetCapacity(int capacity) {
  if (capacity < Count()) ListError("List capacity out of bounds (%d)", capacity);
  if (static_cast<size_t>(capacity) > items_.capacity())
    items_.reserve(static_cast<size_t>(capacity));
  else
    items_.shrink_to_fit();
}

void* TObjList::Get(int index) const {
  CheckListIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TObjList::Put(int index, void* item) {
  CheckListIndex(index);
  void* old = items_[static_cast<size_t>(index)];
  // Without this return, storing the same pointer again would release an item that the list still
  // holds.
  if (old == item) return;
  // The new item is in place before the old one is released, so a release handler that looks into
  // the list does not meet the outgoing pointer here.
  items_[static_cast<size_t>(index)] = item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (item != nullptr) Notify(item, lnAdded);
}

int TObjList::Add(void* item) {
  items_.push_back(item);
  if (item != nullptr) Notify(item, lnAdded);
  return Count() - 1;
}

void TObjList::Insert(int index, void* item) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, item);
  if (item != nullptr) Notify(item, lnAdded);
}

void TObjList::Delete(int index) {
  CheckListIndex(index);
  void* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  if (item != nullptr) Notify(item, lnDeleted);
}

int TObjList::Remove(const void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TObjList::Extract(const void* item) {
  const int index = IndexOf(item);
  return index < 0 ? nullptr : TakeAt(index);
}

void* TObjList::TakeAt(int index) {
  CheckListIndex(index);
  void* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  // The base Notify acts on lnDeleted alone, so this notification releases nothing and the caller
  // receives a live item.
  if (item != nullptr) Notify(item, lnExtracted);
  return item;
}

void TObjList::Clear() {
  SetCount(0);
  items_.shrink_to_fit();
}

int TObjList::IndexOf(const void* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TObjList::Exchange(int index1, int index2) {
  CheckListIndex(index1);
  CheckListIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

// new_index is the place after the item has been taken out. With a, b, c, d, Move (0, 2) first
// leaves b, c, d and then gives b, c, a, d.
void TObjList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  CheckListIndex(cur_index);
  CheckListIndex(new_index);
  void* item = items_[static_cast<size_t>(cur_index)];
  items_.erase(items_.begin() + cur_index);
  items_.insert(items_.begin() + new_index, item);
}

void TObjList::Pack() { std::erase(items_, nullptr); }

void TObjList::Sort(const std::function<int(void*, void*)>& compare) {
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TObjList::Notify(void* item, TListNotification action) {
  if (action == lnDeleted && item != nullptr && item != kAllOnes) FreeItem(item);
}

// The handler receives this function's own copy of the pointer by reference. Setting it to nil
// makes ReleaseByKind do nothing and changes no place in the list.
void TObjList::FreeItem(void* item) {
  if (OnFreeItem) OnFreeItem(item);
  ReleaseByKind(OwnKind, item);
}

// Just the upper end is lenient: a negative index still reaches Get and raises the list index
// error.
void* TObjList::ItemOrNil(int index) const { return index >= Count() ? nullptr : Get(index); }

void TObjList::EnsureCount(int count) {
  if (count > Count()) SetCount(count);
}

// A list of 2 items given PutAt (5, x) grows to 6 places, with 2 to 4 left nil.
void TObjList::PutAt(int index, void* item) {
  if (index < 0) RaiseListIndexError(index);
  EnsureCount(index + 1);
  Put(index, item);
}

void* TObjList::ExtractAt(int index) { return Extract(Get(index)); }

void* TObjList::Detach(int index) {
  void* item = Get(index);
  {
    // Put reports the old item as deleted, which would release it by OwnKind. With okNone for this
    // block, FreeItem calls the handler but ReleaseByKind leaves the item alone for the caller.
    TValueScope<decltype(OwnKind)> not_owning(OwnKind, okNone);
    Put(index, nullptr);
  }
  return item;
}

// ---------------------------------------------------------------------------------------------
// TIndexList

namespace {

// The 0-based place of a 1-based index. The lowest int has none (index - 1 would overflow): it
// stays out of range as -1, so that the list raises its index error as for any index below 1.
int ZeroBased(int index) { return index == INT_MIN ? -1 : index - 1; }

}  // namespace

// The methods redeclared in this class convert between 1-based indexes and the base's 0-based
// places. Inherited ones that are not redeclared, such as Put, PutAt, Move and Detach, still take
// 0-based places.
int TIndexList::Add(void* item) { return TObjList::Add(item) + 1; }

void TIndexList::Insert(int index, void* item) { TObjList::Insert(ZeroBased(index), item); }

void* TIndexList::GetItem(int index) const { return Get(ZeroBased(index)); }

void TIndexList::PutItem(int index, void* item) { Put(ZeroBased(index), item); }

void* TIndexList::ItemOrNil(int index) const { return CheckIndex(index) ? Get(index - 1) : nullptr; }

bool TIndexList::CheckIndex(int index, bool must_be_assigned, bool raise_error) const {
  bool ok = index >= 1 && index <= Count();
  if (ok && must_be_assigned) ok = Get(index - 1) != nullptr;
  if (!ok && raise_error) RaiseError("TIndexList.CheckIndex: неверный индекс");
  return ok;
}

void TIndexList::Reserve(int index) {
  if (index == NO_INDEX) RaiseError("некорректный индекс (NO_INDEX)");
  // A 1-based index equals the count that makes it valid, so nothing is added: Reserve (4) gives
  // at least 4 places.
  EnsureCount(index);
}

void TIndexList::Delete(int index) { TObjList::Delete(index - 1); }

// Removes by place, unlike the base Extract, which searches for the item; a duplicate earlier in
// the list is left alone.
void* TIndexList::Extract(int index) { return TakeAt(index - 1); }

// Without nil_if_empty, an empty list raises the list index error on either path, because Extract
// (0) and Delete (0) both come down to place -1.
void* TIndexList::Pop(bool nil_if_empty) {
  if (nil_if_empty && Count() == 0) return nullptr;
  // Deleting from an owning list would hand back a released item: hand it over instead.
  if (OwnKind != okNone) return Extract(Count());
  void* item = Last();
  Delete(Count());
  return item;
}

// ---------------------------------------------------------------------------------------------
// TCustomRecordArray

TCustomRecordArray::TCustomRecordArray(int rec_size) { SetRecSize(rec_size); }

// During destruction a virtual call no longer reaches a derived class, so an override of
// FreeRecord is not run from here; OnFreeRecord still is. A class that overrides it has to empty
// the array in its own destructor.
TCustomRecordArray::~TCustomRecordArray() {
  for (int i = count_ - 1; i >= 0; --i) FreeRecord(RecAt(i));
  std::free(data_);
}

void TCustomRecordArray::FreeRecord(void* rec) {
  if (OnFreeRecord) OnFreeRecord(rec);
}

void TCustomRecordArray::ZeroRange(int from, int to) {
  if (to < from) return;
  std::memset(RecAt(from), 0, static_cast<size_t>(to - from + 1) * rec_size_);
}

// The first message depends on the block, not on the count: after SetCount (0) the block remains
// and the second message appears, while after Clear there is no block and the first one does.
void TCustomRecordArray::CheckRecIndex(int index) const {
  if (data_ == nullptr) RaiseError("Массив пуст");
  if (index < 0 || index >= count_) RaiseError("Индекс выходит за пределы массива");
}

// The pointer leads into the shared block. It goes stale when a capacity change moves the block,
// and it may show another record after an insertion or a cut shifts the places.
void* TCustomRecordArray::GetRecord(int index) const {
  CheckRecIndex(index);
  return RecAt(index);
}

void* TCustomRecordArray::Add(const void* rec) {
  SetCount(count_ + 1);
  uint8_t* place = RecAt(count_ - 1);
  if (rec != nullptr) std::memmove(place, rec, static_cast<size_t>(rec_size_));
  return place;
}

void TCustomRecordArray::Insert(int index, const void* rec) {
  if (index < 0 || index > count_) RaiseError("Индекс выходит за пределы массива");
  // The source may lie inside this array, which SetCount can move.
  std::vector<uint8_t> copy;
  if (rec != nullptr) copy.assign(static_cast<const uint8_t*>(rec), static_cast<const uint8_t*>(rec) + rec_size_);
  {
    TValueScope<bool> unfilled(ZeroFill, false);  // the new place is filled below
    SetCount(count_ + 1);
  }
  const size_t size = static_cast<size_t>(rec_size_);
  // count_ already includes the new place. Inserting at 2 among 5 records makes it 6, so 6 - 1 - 2
  // = 3 records move from places 2..4 to 3..5. The ranges overlap, hence memmove.
  std::memmove(RecAt(index + 1), RecAt(index), static_cast<size_t>(count_ - 1 - index) * size);
  if (rec != nullptr)
    std::memcpy(RecAt(index), copy.data(), size);
  else if (ZeroFill)
    ZeroRange(index, index);
}

void TCustomRecordArray::Cut(int index) {
  CheckRecIndex(index);
  const size_t size = static_cast<size_t>(rec_size_);
  // Cutting place 1 of 5 moves 5 - 1 - 1 = 3 records from 2..4 to 1..3. The capacity stays, so a
  // later Add can reuse the room.
  std::memmove(RecAt(index), RecAt(index + 1), static_cast<size_t>(count_ - 1 - index) * size);
  --count_;
}

void TCustomRecordArray::Delete(int index) {
  CheckRecIndex(index);
  FreeRecord(RecAt(index));
  Cut(index);
}

void TCustomRecordArray::ResetRecord(int index) {
  CheckRecIndex(index);
  FreeRecord(RecAt(index));
  if (ZeroFill) ZeroRange(index, index);
}

// The target is a place before the move, and the record lands in front of the one standing there.
// With a, b, c, d, MoveRecord (0, 2) passes through a, b, a, c, d and ends as b, a, c, d.
void TCustomRecordArray::MoveRecord(int from, int to) {
  CheckRecIndex(from);
  if (to < 0 || to > count_) RaiseError("Индекс выходит за пределы массива");
  if (from == to) return;
  Insert(to, nullptr);
  // The insertion pushed the source up by one when it stood at or after the target: MoveRecord (3,
  // 1) has to copy from place 4.
  if (from >= to) ++from;
  std::memcpy(RecAt(to), RecAt(from), static_cast<size_t>(rec_size_));
  // Cut rather than Delete, because whatever the record refers to now belongs to its copy.
  Cut(from);
}

// Compares raw bytes, so padding inside a record counts, and pointers are equal by address, not by
// what they point to.
int TCustomRecordArray::IndexOf(const void* rec) const {
  for (int i = 0; i < count_; ++i)
    if (std::memcmp(RecAt(i), rec, static_cast<size_t>(rec_size_)) == 0) return i;
  return -1;
}

// SetCount releases the records but keeps the block; SetCapacity then frees it, after which
// SetRecSize is accepted again.
void TCustomRecordArray::Clear() {
  SetCount(0);
  SetCapacity(0);
}

// A byte copy: pointers inside the records end up shared by both arrays. OnFreeRecord and ZeroFill
// are not taken from the source.
void TCustomRecordArray::Assign(const TCustomRecordArray& source) {
  if (&source == this) return;
  Clear();
  rec_size_ = source.rec_size_;
  const bool zero = ZeroFill;
  // Zeroing would be wasted, as the copy below overwrites all the new records.
  ZeroFill = false;
  SetCount(source.count_);
  ZeroFill = zero;
  if (count_ > 0) std::memcpy(data_, source.data_, static_cast<size_t>(count_) * rec_size_);
}

void TCustomRecordArray::SetCount(int count) {
  if (count < 0) RaiseError("Индекс выходит за пределы массива");
  if (count < count_) {
    // count_ keeps its old value during this loop, so the records being released still count as
    // part of the array.
    for (int i = count_ - 1; i >= count; --i) FreeRecord(RecAt(i));
    count_ = count;
    return;
  }
  if (count == count_) return;
  // Growth by one, as in Add and Insert, follows the growth rule, so that a run of appends need
  // not reallocate each time. A larger jump takes the exact size: from 3 records with room for 4,
  // SetCount (10) gives a capacity of 10.
  if (count > capacity_) SetCapacity(count == count_ + 1 ? std::max(GrowCapacity(capacity_), count) : count);
  const int old = count_;
  count_ = count;
  if (ZeroFill) ZeroRange(old, count - 1);
}

void TCustomRecordArray::EnsureCount(int count) {
  if (count > count_) SetCount(count);
}

void TCustomRecordArray::SetCapacity(int capacity) {
  if (capacity == capacity_) return;
  if (capacity < count_) RaiseError("Невозможно уменьшить вместимость массива меньше количества записей");
  if (capacity <= 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  // At least one byte, so that records of size 0 still have a block.
  const size_t bytes = std::max<size_t>(1, static_cast<size_t>(capacity) * static_cast<size_t>(rec_size_));
  // The result goes into its own variable first: on failure realloc leaves the old block valid,
  // and data_ must still point to it. Added bytes are not cleared here; SetCount does that.
  void* block = std::realloc(data_, bytes);
  if (block == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
}

// The test is for a block, not for records, so reserved but empty room also forbids the change. A
// negative size becomes 0.
void TCustomRecordArray::SetRecSize(int size) {
  if (size == rec_size_) return;
  if (data_ != nullptr) RaiseError("Недопустимо изменение размера записи когда уже есть элементы в массиве");
  rec_size_ = std::max(size, 0);
}

// A trailing part of a record is dropped: with records of 8 bytes, 20 bytes of data give 20 / 8 =
// 2 records and the last 4 bytes are ignored.
void TCustomRecordArray::LoadFromCell(const PCell cell) {
  const int32_t data_size = CellDataSize(cell);
  // Records of size 0 cannot be counted: nothing is loaded.
  const int count = rec_size_ > 0 ? data_size / rec_size_ : 0;
  SetCount(count);
  if (count > 0) std::memcpy(data_, CellData(cell), static_cast<size_t>(count) * rec_size_);
}

PCell TCustomRecordArray::ToCell() const {
  return CellCreate(ctNone, data_, static_cast<int32_t>(static_cast<int64_t>(count_) * rec_size_));
}

// ---------------------------------------------------------------------------------------------
// TSimpleStringList

namespace {

struct LineRec {
  int32_t start;   // 1-based character position
  int32_t length;  // characters
};
// The header creates lines_ with a record size of 8, and both Add and Get rely on LineRec being
// exactly that long.
static_assert(sizeof(LineRec) == 8);

}  // namespace

TSimpleStringList::TSimpleStringList(std::string_view text) : text_(text) { Split(); }

void TSimpleStringList::SetText(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  Split();
}

// Positions count decoded characters, not bytes, and line breaks count too. For "ab", CR LF, "c"
// the records are (1, 2) and (5, 1). Empty text gives no lines.
void TSimpleStringList::Split() {
  lines_.Clear();
  const std::string_view t = text_;
  size_t pos = 0;
  int32_t char_pos = 1;  // of pos
  while (pos < t.size()) {
    LineRec rec{char_pos, 0};
    while (pos < t.size() && t[pos] != '\r' && t[pos] != '\n') {
      Utf8Decode(t, pos);
      ++rec.length;
    }
    char_pos += rec.length;
    lines_.Add(&rec);
    if (pos >= t.size()) break;
    const bool cr = t[pos] == '\r';
    ++pos;
    ++char_pos;
    // CR LF is taken as one break; otherwise the LF would start an additional empty line.
    if (cr && pos < t.size() && t[pos] == '\n') {
      ++pos;
      ++char_pos;
    }
    // A text ending in CR (or CR LF) has an empty last line; one ending in a lone LF has none.
    if (cr && pos >= t.size()) {
      LineRec last{char_pos, 0};
      lines_.Add(&last);
    }
  }
}

void TSimpleStringList::GetLine(int index, int& start, int& length) const {
  const LineRec* rec = lines_.Get<LineRec>(index);
  start = rec->start;
  length = rec->length;
}

// ---------------------------------------------------------------------------------------------
// Binary search

bool BinarySearch(TCustomBinaryFind& finder, const void* key, int& index) {
  int low = 0, high = finder.Count() - 1;
  index = 0;
  bool found = false;
  int c = 0;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    index = middle;
    c = finder.Compare(key, middle);
    if (c == 0) found = true;
    switch (finder.Mode) {
      case bsFirst:
        if (c > 0)
          low = middle + 1;
        else
          high = middle - 1;
        break;
      case bsAfterEqual:
        if (c < 0)
          high = middle - 1;
        else
          low = middle + 1;
        break;
      default:
        if (c < 0)
          high = middle - 1;
        else if (c == 0)
          return true;
        else
          low = middle + 1;
        break;
    }
  }
  // The last probe stands at the wanted place if the search went down from it, and one before it
  // if it went up. In 10, 20, 20, 30 with key 20, bsFirst last probes 0 with c > 0 and gives 1;
  // bsAfterEqual last probes 3 with c < 0 and gives 3. An empty container skips this, since c = 0
  // would turn 0 into 1 in bsAfterEqual.
  if (finder.Count() > 0) {
    if (finder.Mode == bsFirst && c > 0) ++index;
    if (finder.Mode == bsAfterEqual && c >= 0) ++index;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// TStrMap

namespace {

// An ordered block splits when it reaches kStrMapBlockMax entries.
constexpr size_t kStrMapBlockMax = 512;

bool NameLess(std::string_view a, std::string_view b) { return AnsiCompareStr(a, b) < 0; }

}  // namespace

TStrMap::TStrMap(uint8_t own_kind) : OwnKind(own_kind) {}

TStrMap::~TStrMap() {
  // Values that nobody releases make the order of release unobservable: no need to settle it.
  if (OwnKind == okNone && !OnFreeValue) {
    for (TStrMapRec* rec : added_) delete rec;
    added_.clear();
  }
  // Settle may allocate, and an exception leaving a destructor would end the program.
  try {
    Settle();
  } catch (...) {
    // No room to merge: the waiting entries are released here, out of order.
    for (TStrMapRec* rec : added_) FreeRec(rec);
    added_.clear();
  }
  FreeOrdered();
}

void TStrMap::Clear() {
  if (OwnKind == okNone && !OnFreeValue) {
    for (TStrMapRec* rec : added_) delete rec;
    added_.clear();
  }
  Settle();
  // The index goes before the entries are freed, so a release handler that looks up a name finds
  // nothing instead of a freed entry.
  IndexClear();
  FreeOrdered();
}

void TStrMap::FreeRec(TStrMapRec* rec) {
  // The entry is freed on leaving the function, even when the release handler throws.
  std::unique_ptr<TStrMapRec> owned(rec);
  void* value = rec->Value;
  rec->Value = nullptr;
  ReleaseValue(value);
}

void TStrMap::FreeOrdered() {
  std::vector<TBlock> blocks;
  // The blocks move to a local vector and the counts are reset first, so a handler that calls back
  // during the release sees an empty map.
  blocks.swap(blocks_);
  tree_.clear();
  ordered_ = 0;
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
    for (auto rec = block->rbegin(); rec != block->rend(); ++rec) FreeRec(*rec);
}

TStrMapRec* TStrMap::GetRec(int index) const {
  Settle();
  if (index < 0 || index >= ordered_) RaiseListIndexError(index);
  // The block whose counts, summed from the first, pass the index: a descent of the tree.
  size_t block = 0;
  int rest = index;
  size_t step = 1;
  while (step * 2 <= blocks_.size()) step *= 2;
  for (; step != 0; step /= 2) {
    // Skips whole groups of blocks while their total fits into rest. With blocks of 256, 256 and
    // 100, index 300 does not pass the 512 of the first two, passes the 256 of the first, and ends
    // in block 1 at place 44. An equal total is passed too, since places start at 0.
    if (block + step <= blocks_.size() && tree_[block + step] <= rest) {
      block += step;
      rest -= tree_[block];
    }
  }
  return blocks_[block][static_cast<size_t>(rest)];
}

void TStrMap::RebuildTree() const {
  tree_.assign(blocks_.size() + 1, 0);
  for (size_t i = 1; i <= blocks_.size(); ++i) {
    tree_[i] += static_cast<int>(blocks_[i - 1].size());
    // i & (~i + 1) is the lowest set bit of i. Each sum is handed on once to the next range that
    // includes it: counts 3, 5, 2, 4 give 3, 8, 2, 14.
    const size_t parent = i + (i & (~i + 1));
    if (parent <= blocks_.size()) tree_[parent] += tree_[i];
  }
}

// Fits a change in one block's size. When blocks are added or removed their numbers shift, and
// RebuildTree is needed.
void TStrMap::TreeAdd(size_t block, int delta) const {
  for (size_t i = block + 1; i <= blocks_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

void TStrMap::Rebuild(std::vector<TStrMapRec*>& entries) const {
  std::vector<TBlock> blocks;
  // Half-filled blocks leave room for later insertions before a split: 600 entries make blocks of
  // 256, 256 and 88.
  constexpr size_t kFill = kStrMapBlockMax / 2;
  blocks.reserve(entries.size() / kFill + 1);
  for (size_t from = 0; from < entries.size(); from += kFill) {
    const size_t to = std::min(entries.size(), from + kFill);
    blocks.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(from),
                        entries.begin() + static_cast<std::ptrdiff_t>(to));
  }
  // Sized in advance so that the assign in RebuildTree finds its room already there.
  std::vector<int> tree(blocks.size() + 1, 0);
  // Nothing below may fail: the entries move from the vector into the blocks.
  blocks_.swap(blocks);
  tree_.swap(tree);
  ordered_ = static_cast<int>(entries.size());
  RebuildTree();
}

// Needs at least one block and no empty ones: size() - 1 would wrap, and back() needs an entry. A
// name greater than all others gets the end of the last block.
void TStrMap::PlaceOf(std::string_view name, size_t& block, size_t& at) const {
  // The first block whose last name is not less than the name (the last block when none is).
  size_t low = 0;
  size_t high = blocks_.size() - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (NameLess(blocks_[middle].back()->Name, name))
      low = middle + 1;
    else
      high = middle;
  }
  block = low;
  const TBlock& b = blocks_[block];
  at = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), name,
                                            [](const TStrMapRec* rec, std::string_view key) {
                                              return NameLess(rec->Name, key);
                                            }) -
                           b.begin());
}

void TStrMap::InsertOrdered(TStrMapRec* rec) const {
  if (blocks_.empty()) {
    std::vector<TStrMapRec*> one{rec};
    Rebuild(one);
    return;
  }
  size_t block = 0;
  size_t at = 0;
  PlaceOf(rec->Name, block, at);
  TBlock& b = blocks_[block];
  if (b.size() + 1 < kStrMapBlockMax) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), rec);
    ++ordered_;
    TreeAdd(block, 1);
    return;
  }
  // A full block splits in halves; the entry goes into its half.
  TBlock upper;
  upper.reserve(kStrMapBlockMax);  // room for the entry: nothing fails once the split is made
  upper.assign(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end());
  blocks_.emplace(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1);
  blocks_[block + 1].swap(upper);
  // The emplace may have moved the blocks, so the reference b can no longer be used and the lower
  // half is fetched again.
  TBlock& lower = blocks_[block];
  lower.resize(lower.size() - blocks_[block + 1].size());
  TBlock& target = at <= lower.size() ? lower : blocks_[block + 1];
  // A block of 511 splits into 255 and 256. An entry meant for place 300 goes to place 45 of the
  // upper half, and one for place 255 to the end of the lower half.
  const size_t place = at <= lower.size() ? at : at - lower.size();
  target.insert(target.begin() + static_cast<std::ptrdiff_t>(place), rec);
  ++ordered_;
  RebuildTree();
}

void TStrMap::Settle() const {
  if (added_.empty()) return;
  auto less = [](const TStrMapRec* a, const TStrMapRec* b) { return NameLess(a->Name, b->Name); };
  std::sort(added_.begin(), added_.end(), less);
  const size_t m = added_.size();
  // With 1000 ordered entries, 10 waiting ones are inserted singly (160 < 1000), while 100 are
  // merged (1600).
  if (m * 16 < static_cast<size_t>(ordered_)) {
    // A few names into many: each finds its place by halving.
    while (!added_.empty()) {
      InsertOrdered(added_.back());
      // An entry leaves added_ only after InsertOrdered has returned, so it does not drop out of
      // the map's hands if that call fails early.
      added_.pop_back();
    }
    return;
  }
  // Many names: one merge of both orders, then the blocks anew.
  std::vector<TStrMapRec*> entries;
  entries.reserve(static_cast<size_t>(ordered_) + m);
  std::vector<TStrMapRec*> ordered;
  ordered.reserve(static_cast<size_t>(ordered_));
  for (const TBlock& block : blocks_) ordered.insert(ordered.end(), block.begin(), block.end());
  std::merge(ordered.begin(), ordered.end(), added_.begin(), added_.end(), std::back_inserter(entries), less);
  Rebuild(entries);
  added_.clear();
}

namespace {
size_t HashName(std::string_view name) { return std::hash<std::string_view>{}(name); }
}  // namespace

// Requires a non-empty table whose size is a power of two, as the mask depends on it. The walk
// ends because the table is at most half full. Comparing hashes first spares most string
// comparisons.
size_t TStrMap::IndexPlaceOf(std::string_view name, size_t hash) const {
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IndexPlace& place = index_[i];
    if (place.rec == nullptr || (place.hash == hash && place.rec->Name == name)) return i;
  }
}

void TStrMap::IndexAdd(TStrMapRec* rec, size_t hash) {
  // The first entry creates 16 places; 8 entries fit, and the ninth (18 > 16) doubles the table to
  // 32. All entries are then placed anew, because the mask has changed.
  if ((indexed_ + 1) * 2 > index_.size()) {
    std::vector<IndexPlace> old(std::max<size_t>(16, index_.size() * 2));
    old.swap(index_);
    for (const IndexPlace& place : old)
      if (place.rec != nullptr) index_[IndexPlaceOf(place.rec->Name, place.hash)] = place;
  }
  index_[IndexPlaceOf(rec->Name, hash)] = IndexPlace{hash, rec};
  ++indexed_;
}

void TStrMap::IndexRemove(size_t place) {
  // Backward shift: every later entry of the run that may move into the hole does, so that no
  // walk meets an empty place before its entry.
  const size_t mask = index_.size() - 1;
  size_t hole = place;
  for (size_t i = (hole + 1) & mask; index_[i].rec != nullptr; i = (i + 1) & mask) {
    const size_t home = index_[i].hash & mask;
    // The entry stays when its home lies cyclically in (hole, i].
    const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (stays) continue;
    index_[hole] = index_[i];
    hole = i;
  }
  index_[hole] = IndexPlace{};
  --indexed_;
}

void TStrMap::IndexClear() {
  // Swapping with an empty vector also gives the memory back, which clear() would not have to do.
  std::vector<IndexPlace>().swap(index_);
  indexed_ = 0;
}

void TStrMap::ReleaseValue(void* value) {
  if (OnFreeValue) OnFreeValue(value);
  ReleaseByKind(OwnKind, value);
}

void TStrMap::Add(std::string_view name, void* value) {
  const size_t hash = HashName(name);
  if (!index_.empty() && index_[IndexPlaceOf(name, hash)].rec != nullptr)
    RaiseErrorFmt("В словаре уже имеется запись с таким именем '%s'", name);
  auto rec = std::make_unique<TStrMapRec>();
  rec->Name.assign(name);
  rec->Value = value;
  // Room is made before the index learns of the entry, so the push_back below cannot fail and
  // leave the index pointing at a freed entry.
  if (added_.size() == added_.capacity()) added_.reserve(std::max<size_t>(16, added_.capacity() * 2));
  IndexAdd(rec.get(), hash);
  added_.push_back(rec.release());
}

// Needs no settling, as waiting entries are indexed too. Merges move pointers, not entries, so the
// result stays valid until the entry is removed. Its Name must not be changed: both the hash index
// and the order depend on it.
TStrMapRec* TStrMap::FindRec(std::string_view name) const {
  if (index_.empty()) return nullptr;
  return index_[IndexPlaceOf(name, HashName(name))].rec;
}

void* TStrMap::Find(std::string_view name) const {
  const TStrMapRec* rec = FindRec(name);
  return rec ? rec->Value : nullptr;
}

void TStrMap::SetValue(std::string_view name, void* value) {
  TStrMapRec* rec = FindRec(name);
  if (rec == nullptr) {
    Add(name, value);
    return;
  }
  // Releasing the value the entry keeps would leave it dangling.
  if (rec->Value == value) return;
  void* old = rec->Value;
  rec->Value = value;
  ReleaseValue(old);
}

void TStrMap::Delete(std::string_view name) {
  const size_t place = index_.empty() ? 0 : IndexPlaceOf(name, HashName(name));
  if (index_.empty() || index_[place].rec == nullptr) RaiseErrorFmt("Запись в словаре не найдена '%s'", name);
  TStrMapRec* rec = index_[place].rec;
  // The entry added last and not ordered yet (a handler registered and taken off again) leaves
  // without ordering the ones that wait before it: each such pair would cost a merge.
  if (!added_.empty() && added_.back() == rec) {
    IndexRemove(place);
    added_.pop_back();
    FreeRec(rec);
    return;
  }
  // Settle does not touch the hash index, so place remains valid for IndexRemove below.
  Settle();
  size_t block = 0;
  size_t at = 0;
  PlaceOf(rec->Name, block, at);
  TBlock& b = blocks_[block];
  if (at >= b.size() || b[at] != rec) RaiseErrorFmt("Запись в словаре не найдена '%s'", name);
  IndexRemove(place);
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
  --ordered_;
  // PlaceOf reads the last name of the blocks it probes, so an empty block must not remain.
  if (b.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
    RebuildTree();
  } else {
    TreeAdd(block, -1);
  }
  // Comes last, when the index, blocks and counts agree again, so a release handler can use the
  // map. It also keeps name readable until here if it refers to the entry's own Name.
  FreeRec(rec);
}

// ---------------------------------------------------------------------------------------------
// TObjMatrix

void TObjMatrix::CheckPlace(int col, int row) const {
  if (col < 0 || row < 0 || col >= col_count_ || row >= row_count_) RaiseError("Обращение за пределы матрицы");
}

// rows_ may be shorter than row_count_ and may hold nil places; in both cases the row has not been
// made yet and the result is nil.
TObjList* TObjMatrix::Row(int row) const { return ItemAs<TObjList>(rows_.ItemOrNil(row)); }

void* TObjMatrix::Get(int col, int row) const {
  CheckPlace(col, row);
  const TObjList* r = Row(row);
  return r ? r->ItemOrNil(col) : nullptr;
}

void* TObjMatrix::Take(int col, int row) {
  CheckPlace(col, row);
  TObjList* r = Row(row);
  if (r == nullptr || col >= r->Count()) return nullptr;
  return r->Detach(col);
}

// Storage grows just as far as needed: in a fresh 10 by 10 matrix, Put (4, 2, x) gives rows_ 3
// places, two of them nil, and row 2 gets 5 places.
void TObjMatrix::Put(int col, int row, void* item) {
  CheckPlace(col, row);
  TObjList* r = Row(row);
  if (r == nullptr) {
    r = new TObjList(own_kind_);
    rows_.PutAt(row, r);
  }
  r->PutAt(col, item);
}

void TObjMatrix::SetSize(int cols, int rows) {
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  if (cols == col_count_ && rows == row_count_) return;
  col_count_ = cols;
  row_count_ = rows;
  // rows_ owns its rows as objects, so a dropped row is destroyed and releases its own items by
  // its kind.
  if (rows_.Count() > rows) rows_.SetCount(rows);
  for (int i = 0; i < rows_.Count(); ++i) {
    TObjList* r = Row(i);
    if (r != nullptr && r->Count() > cols) r->SetCount(cols);
  }
}

void TObjMatrix::EnsureSize(int cols, int rows) {
  SetSize(std::max(cols, col_count_), std::max(rows, row_count_));
}

// Each row releases by its own OwnKind, so existing rows must be updated as well; rows made later
// take own_kind_ in Put.
void TObjMatrix::SetOwnKind(uint8_t own_kind) {
  own_kind_ = own_kind;
  for (int i = 0; i < rows_.Count(); ++i)
    if (TObjList* r = Row(i)) r->OwnKind = own_kind;
}

}  // namespace qx
