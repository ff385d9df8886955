// The system's own containers: an object list that releases its items by an ownership kind, its
// 1-based variant, a growable array of fixed-size records, a read-only line index over one text,
// a sorted dictionary of named values, a sparse two-dimensional matrix, and the binary search the
// sorted containers share.
//
// No container locks itself: each belongs to one owner, who guards it when sharing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/object.h"

namespace qx {

// What a container does with an item it lets go of.
enum TOwnKind : uint8_t {
  okNone = 0,     // nothing: the item belongs to someone else
  okObject = 1,   // a TObject, destroyed
  okCell = 2,     // a cell, CellFree
  okObjBlob = 3,  // an object blob, ObjFree
  okMemory = 4,   // a block of std::malloc, std::free
};

// Releases an item by the kind; nil is ignored. Objects must be stored as TObject* (see
// TObjList), so that the pointer destroyed is the one that was made.
void ReleaseByKind(uint8_t own_kind, void* item);

// Converts a typed pointer to an item: a pointer to a TObject-derived class is stored as its
// TObject* (the address an object-owning container destroys), anything else as it is.
template <class T>
void* AsItem(T* p) {
  using U = std::remove_cv_t<T>;
  U* q = const_cast<U*>(p);
  if constexpr (std::is_convertible_v<U*, TObject*>)
    return static_cast<void*>(static_cast<TObject*>(q));
  else
    return static_cast<void*>(q);
}

// The item as the object it was stored as (items of object lists only).
template <class T = TObject>
T* ItemAs(void* item) {
  return static_cast<T*>(static_cast<TObject*>(item));
}

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// The variable holds the item; a handler that sets it to nil takes the item over.
using TFreeItemEvent = std::function<void(void*& item)>;

// A list of untyped items (the class library's list) with an ownership kind. Every item removed
// by deletion, replacement, clearing or destruction is released through FreeItem, except nil and
// the all-ones value; extraction releases nothing. Index errors raise EListError "List index out
// of bounds (N)". A class that overrides FreeItem must Clear in its own destructor.
class TObjList : public TObject {
public:
  TObjList() = default;                             // owns nothing
  explicit TObjList(uint8_t own_kind) : OwnKind(own_kind) {}  // the owning constructor
  ~TObjList() override;
  TObjList(const TObjList&) = delete;
  TObjList& operator=(const TObjList&) = delete;

  uint8_t OwnKind = okNone;
  TFreeItemEvent OnFreeItem;

  // --- the class library's list ---
  int Count() const { return static_cast<int>(items_.size()); }
  // Growing adds nil places; shrinking deletes from the last item down.
  void SetCount(int count);
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  void SetCapacity(int capacity);

  void* Get(int index) const;
  void Put(int index, void* item);
  template <class T>
  void Put(int index, T* item) { Put(index, AsItem(item)); }
  void Put(int index, std::nullptr_t) { Put(index, static_cast<void*>(nullptr)); }

  int Add(void* item);
  template <class T>
  int Add(T* item) { return Add(AsItem(item)); }
  int Add(std::nullptr_t) { return Add(static_cast<void*>(nullptr)); }

  void Insert(int index, void* item);
  template <class T>
  void Insert(int index, T* item) { Insert(index, AsItem(item)); }
  void Insert(int index, std::nullptr_t) { Insert(index, static_cast<void*>(nullptr)); }

  void Delete(int index);
  // Deletes the first place holding the item; its index, -1 when absent.
  int Remove(const void* item);
  template <class T>
  int Remove(T* item) { return Remove(static_cast<const void*>(AsItem(item))); }
  // Removes the first place holding the item without releasing it; nil when absent.
  void* Extract(const void* item);
  template <class T>
  void* Extract(T* item) { return Extract(static_cast<const void*>(AsItem(item))); }
  void Clear();

  int IndexOf(const void* item) const;
  template <class T>
  int IndexOf(T* item) const { return IndexOf(static_cast<const void*>(AsItem(item))); }
  void Exchange(int index1, int index2);
  void Move(int cur_index, int new_index);
  // The first and last items; an empty list raises the list error.
  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }
  // Removes the nil places.
  void Pack();
  // Sorts by compare (<0, 0, >0); the order of equal items is kept.
  void Sort(const std::function<int(void*, void*)>& compare);

  // --- ownership ---
  // Calls OnFreeItem first when set, then releases what is left by the ownership kind.
  virtual void FreeItem(void* item);
  // The item, or nil when index >= Count.
  void* ItemOrNil(int index) const;
  // Raises the count to at least count (new places nil); never shrinks.
  void EnsureCount(int count);
  // Stores an item at a 0-based place, growing the list as needed; the replaced item is released.
  void PutAt(int index, void* item);
  template <class T>
  void PutAt(int index, T* item) { PutAt(index, AsItem(item)); }
  void PutAt(int index, std::nullptr_t) { PutAt(index, static_cast<void*>(nullptr)); }
  // Removes the first place holding the item at index, without releasing it, and returns it.
  void* ExtractAt(int index);
  // Returns the item and leaves nil in its place without releasing it (OnFreeItem still sees it).
  void* Detach(int index);

protected:
  virtual void Notify(void* item, TListNotification action);
  // Removes the item at index without releasing it.
  void* TakeAt(int index);
  [[noreturn]] static void ListError(const char* fmt, int value);
  void CheckListIndex(int index) const;

private:
  std::vector<void*> items_;
};

constexpr int NO_INDEX = 0;

// An object list addressed by 1-based indexes 1..Count; NO_INDEX (0) means "no index".
class TIndexList : public TObjList {
public:
  TIndexList() = default;
  explicit TIndexList(uint8_t own_kind) : TObjList(own_kind) {}

  // Appends; the new 1-based index.
  virtual int Add(void* item);
  template <class T>
  int Add(T* item) { return Add(AsItem(item)); }
  int Add(std::nullptr_t) { return Add(static_cast<void*>(nullptr)); }
  // Inserts before the item at index.
  virtual void Insert(int index, void* item);
  template <class T>
  void Insert(int index, T* item) { Insert(index, AsItem(item)); }
  void Insert(int index, std::nullptr_t) { Insert(index, static_cast<void*>(nullptr)); }

  void* GetItem(int index) const;
  void PutItem(int index, void* item);
  template <class T>
  void PutItem(int index, T* item) { PutItem(index, AsItem(item)); }
  void PutItem(int index, std::nullptr_t) { PutItem(index, static_cast<void*>(nullptr)); }

  // The item when CheckIndex (index) holds, else nil.
  void* ItemOrNil(int index) const;
  // 1 <= index <= Count and, with must_be_assigned, the item is not nil; otherwise false, or
  // "TIndexList.CheckIndex: неверный индекс" raised with raise_error.
  bool CheckIndex(int index, bool must_be_assigned = false, bool raise_error = false) const;
  // Grows the list so that index is valid; NO_INDEX raises "некорректный индекс (NO_INDEX)".
  void Reserve(int index);
  void Delete(int index);
  void* Extract(int index);
  // Removes the last item and returns it; with nil_if_empty an empty list answers nil. A list
  // that owns its items hands the last one over instead of releasing it.
  void* Pop(bool nil_if_empty = false);
  void* First() const { return Count() > 0 ? Get(0) : nullptr; }
  void* Last() const { return Count() > 0 ? Get(Count() - 1) : nullptr; }
  // 1-based index or 0.
  int IndexOf(const void* item) const { return TObjList::IndexOf(item) + 1; }
  template <class T>
  int IndexOf(T* item) const { return IndexOf(static_cast<const void*>(AsItem(item))); }
  int LowIndex() const { return 1; }
  int HighIndex() const { return Count(); }
};

// An array of fixed-size records kept inline in one block, grown by the routes' growth rule.
// Records 0..Count-1.
class TCustomRecordArray : public TObject {
public:
  TCustomRecordArray() = default;                  // zero fill on
  explicit TCustomRecordArray(int rec_size);       // CreateSize
  ~TCustomRecordArray() override;                  // FreeRecord for every record
  TCustomRecordArray(const TCustomRecordArray&) = delete;
  TCustomRecordArray& operator=(const TCustomRecordArray&) = delete;

  // Called for every record released.
  std::function<void(void* rec)> OnFreeRecord;
  // New records are filled with zeros.
  bool ZeroFill = true;

  // Appends one record copied from rec, or zero-filled (zero fill on) when rec is nil.
  void* Add(const void* rec = nullptr);
  // Inserts at index 0..Count, moving later records up.
  void Insert(int index, const void* rec = nullptr);
  // "Массив пуст" without a block, "Индекс выходит за пределы массива" outside 0..Count-1.
  void* GetRecord(int index) const;
  template <class R>
  R* Get(int index) const { return static_cast<R*>(GetRecord(index)); }
  // FreeRecord, then removes the record.
  void Delete(int index);
  // Removes the record without FreeRecord.
  void Cut(int index);
  // FreeRecord, then zero-fills the record when zero fill is on.
  void ResetRecord(int index);
  // An empty place is inserted at to, the record copied there and its old place cut out.
  void MoveRecord(int from, int to);
  // The first record with the same bytes, else -1.
  int IndexOf(const void* rec) const;
  void Clear();
  void Assign(const TCustomRecordArray& source);

  int Count() const { return count_; }
  void SetCount(int count);
  void EnsureCount(int count);
  int Capacity() const { return capacity_; }
  void SetCapacity(int capacity);
  int RecSize() const { return rec_size_; }
  // "Недопустимо изменение размера записи когда уже есть элементы в массиве" once there is a block.
  void SetRecSize(int size);
  void* Data() const { return data_; }

  // Count := the data size div the record size; the records copied from the cell's data.
  void LoadFromCell(const PCell cell);
  // A new cell of type 0 holding the records.
  PCell ToCell() const;

protected:
  virtual void FreeRecord(void* rec);
  // Zero-fills the records from..to (both included).
  virtual void ZeroRange(int from, int to);

private:
  uint8_t* RecAt(int index) const { return data_ + static_cast<size_t>(index) * rec_size_; }
  void CheckRecIndex(int index) const;

  uint8_t* data_ = nullptr;
  int rec_size_ = 0;
  int count_ = 0;
  int capacity_ = 0;
};

class TRecordArray : public TCustomRecordArray {
public:
  using TCustomRecordArray::TCustomRecordArray;
};

// The lines of one text, found once: a record (start, length) per line, both in characters.
class TSimpleStringList : public TObject {
public:
  explicit TSimpleStringList(std::string_view text = {});
  // Splits again only when the text differs from the kept one.
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  int Count() const { return lines_.Count(); }
  // index is 0-based; start is the 1-based character position of the line in the text.
  void GetLine(int index, int& start, int& length) const;

private:
  void Split();

  std::string text_;
  TRecordArray lines_{8};
};

// The search that the sorted containers share.
enum TBinarySearchMode : uint8_t {
  bsExact = 0,       // any equal element
  bsFirst = 1,       // the place of the first element not less than the key (the place to insert)
  bsAfterEqual = 2,  // the place after the last equal element
};

class TCustomBinaryFind : public TObject {
public:
  uint8_t Mode = bsExact;
  // The key against the element at index: negative, 0 or positive.
  virtual int Compare(const void* key, int index) = 0;
  virtual int Count() = 0;
};

// True when some comparison gave 0; index as the mode says (meaningless in mode 0 when absent).
// An empty container gives false and index 0.
bool BinarySearch(TCustomBinaryFind& finder, const void* key, int& index);

class TStrMapRec : public TObject {
public:
  std::string Name;
  void* Value = nullptr;
};

// Named values kept sorted by name in the locale's case-sensitive order, with an ownership kind
// for the values. The order is total and tells two names apart only when their bytes differ, so
// lookups go through a hash index of the exact names; names added since the last ordered read wait
// in a tail that the next ordered read (Count aside) sorts and merges in. The ordered entries lie
// in blocks of a few hundred: a name goes in with a move of at most one block, and an entry is found
// by its place through a tree of the blocks' counts, so that adding n names costs O(n log n) however
// the adds and the ordered reads interleave.
class TStrMap : public TObject {
public:
  explicit TStrMap(uint8_t own_kind = okNone);
  ~TStrMap() override;
  TStrMap(const TStrMap&) = delete;
  TStrMap& operator=(const TStrMap&) = delete;

  uint8_t OwnKind;
  // Called before a value is released; setting the variable to nil keeps the value.
  TFreeItemEvent OnFreeValue;

  // "В словаре уже имеется запись с таким именем '<name>'" when the name exists.
  void Add(std::string_view name, void* value);
  template <class T>
  void Add(std::string_view name, T* value) { Add(name, AsItem(value)); }
  void Add(std::string_view name, std::nullptr_t) { Add(name, static_cast<void*>(nullptr)); }
  // nil when absent.
  void* Find(std::string_view name) const;
  TStrMapRec* FindRec(std::string_view name) const;
  // Replaces the value of an existing entry, releasing the old one (the same value again changes
  // nothing); otherwise Add.
  void SetValue(std::string_view name, void* value);
  template <class T>
  void SetValue(std::string_view name, T* value) { SetValue(name, AsItem(value)); }
  void SetValue(std::string_view name, std::nullptr_t) { SetValue(name, static_cast<void*>(nullptr)); }
  // Removes the entry and releases its value; "Запись в словаре не найдена '<name>'" when absent.
  void Delete(std::string_view name);
  int Count() const { return ordered_ + static_cast<int>(added_.size()); }
  // Entries in name order, 0-based; an index outside them raises the list index error.
  TStrMapRec* GetRec(int index) const;
  void Clear();

private:
  using TBlock = std::vector<TStrMapRec*>;
  void ReleaseValue(void* value);
  // Releases the entry's value and frees the entry.
  void FreeRec(TStrMapRec* rec);
  // Frees every ordered entry from the last name to the first.
  void FreeOrdered();
  // Sorts the names added since the last ordered read into the blocks.
  void Settle() const;
  // The block and the place in it where the name belongs (before the first name not less).
  void PlaceOf(std::string_view name, size_t& block, size_t& at) const;
  void InsertOrdered(TStrMapRec* rec) const;
  // The blocks again from the entries in order, and the tree of their counts.
  void Rebuild(std::vector<TStrMapRec*>& entries) const;
  void RebuildTree() const;
  void TreeAdd(size_t block, int delta) const;

  mutable std::vector<TBlock> blocks_;
  // Fenwick tree over the blocks' counts, 1-based.
  mutable std::vector<int> tree_;
  mutable int ordered_ = 0;
  // Entries added and not yet in blocks_, owned here until Settle moves them.
  mutable std::vector<TStrMapRec*> added_;

  // Every entry by the hash of its Name: open addressing with linear probing over a power-of-two
  // table at most half full; an empty place has no entry.
  struct IndexPlace {
    size_t hash = 0;
    TStrMapRec* rec = nullptr;
  };
  std::vector<IndexPlace> index_;
  size_t indexed_ = 0;
  // The place of the name's entry, or of the empty place where the walk ended.
  size_t IndexPlaceOf(std::string_view name, size_t hash) const;
  void IndexAdd(TStrMapRec* rec, size_t hash);
  void IndexRemove(size_t place);
  void IndexClear();
};

// A sparse two-dimensional matrix of items with an ownership kind; rows are made when first
// needed, and places beyond the filled part are nil.
class TObjMatrix : public TObject {
public:
  TObjMatrix() = default;
  explicit TObjMatrix(uint8_t own_kind) { SetOwnKind(own_kind); }  // the owning constructor
  TObjMatrix(const TObjMatrix&) = delete;
  TObjMatrix& operator=(const TObjMatrix&) = delete;

  // Get, Take and Put raise "Обращение за пределы матрицы" outside the size.
  void* Get(int col, int row) const;
  // The item, leaving nil in its place without releasing it.
  void* Take(int col, int row);
  // The replaced item is released.
  void Put(int col, int row, void* item);
  template <class T>
  void Put(int col, int row, T* item) { Put(col, row, AsItem(item)); }
  void Put(int col, int row, std::nullptr_t) { Put(col, row, static_cast<void*>(nullptr)); }

  int ColCount() const { return col_count_; }
  int RowCount() const { return row_count_; }
  // Cuts rows and items beyond the new size (releasing them); growing makes nothing.
  void SetSize(int cols, int rows);
  void EnsureSize(int cols, int rows);
  uint8_t OwnKind() const { return own_kind_; }
  // Sets the kind of the matrix and of every existing row.
  void SetOwnKind(uint8_t own_kind);

private:
  void CheckPlace(int col, int row) const;
  TObjList* Row(int row) const;

  TObjList rows_{okObject};
  int col_count_ = 0;
  int row_count_ = 0;
  uint8_t own_kind_ = okNone;
};

}  // namespace qx
