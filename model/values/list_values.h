// List values: the values of multi-valued attributes, (key, value) atom pairs kept sorted by key
// (by value for a keyless outer list) and walked with a cursor. An inner list lives inside its
// owner's data, in a store point whose children are the elements; an outer list is a stored data
// list of its own (storage/data_lists.h), named by its identifier and opened in the thread's
// current session state. Positions are 0-based; Count is the place after the last element.
//
// Cursor atoms (CurrentValue, CurrentKey) belong to the list and stay valid until the cursor moves
// or the list changes. Everything here works in the thread's current session; nothing locks.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "foundation/cells/cells.h"
#include "model/values/values.h"

namespace qx {

class TDataList;

class TListVal : public TUnitaryVal {
public:
  TType* KeyType = nullptr;  // nil: a keyless list
  uint8_t KeyComplex = vcSimple;
  bool Unique = false;  // keys must be unique

  virtual int32_t Count() const = 0;
  // Nil off the elements.
  virtual const TAtomValue* CurrentValue() const = 0;
  // Nil off the elements and for a keyless list.
  virtual const TAtomValue* CurrentKey() const = 0;
  virtual int32_t Position() const = 0;
  virtual void SetPosition(int32_t position) = 0;
  // Stands on the element at a position the caller has just found below Count() and answers its
  // value, as SetPosition and CurrentValue do; a walk over the elements asks the count once per
  // element instead of three times.
  virtual const TAtomValue* ValueAt(int32_t position) {
    SetPosition(position);
    return CurrentValue();
  }
  // Inserts copies of the pair in key order, after the elements of an equal key, and stands on the
  // new element. A unique list refuses a key it holds with TTR_List_Unique_Violation, except
  // during journal replay, when the duplicate is logged on "ValueEngine" and added.
  virtual void Add(const TAtomValue* key, const TAtomValue* value) = 0;
  virtual void DeleteCurrent() = 0;
  // Puts a copy of the value in the current element's place, its key and position staying, in
  // constant time (a keyless outer list, ordered by its values, deletes and adds the element
  // instead). Off the elements "невозможно установить заданную позицию".
  virtual void SetCurrentValue(const TAtomValue* value) = 0;
  // Modes: 0 the first element with an equal key (and equal value when one is given), 1 the last
  // one, 2 the last element with a smaller key, 3 the place after the last element with a key
  // not greater. Another mode is the case error "Mode".
  virtual bool Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) = 0;
  // The number of steps actually made.
  virtual int32_t MoveBy(int32_t n) = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void PushPosition() = 0;
  virtual void PopPosition() = 0;
  // Gives back what the list holds open; the base does nothing.
  virtual void Release() {}

  // With stop_at_last false, from the last element to the place after it (true); else MoveBy(1) = 1.
  bool Next(bool stop_at_last);
  bool Prior() { return MoveBy(-1) == -1; }
  bool HasKey() const { return KeyType != nullptr; }
  bool IsKeyless() const { return KeyType == nullptr; }
  bool IsAtLast() const { return Position() >= Count() - 1; }
  bool AtStart() const { return Position() == 0; }
  bool OnElement() const { return Count() > 0 && Position() >= 0 && Position() <= Count() - 1; }

  // New atoms of the value or key type (nil key atom for a keyless list), holding a copy of the
  // current one when asked.
  std::unique_ptr<TAtomValue> NewValueAtom(bool copy_current) const;
  std::unique_ptr<TAtomValue> NewKeyAtom(bool copy_current) const;
  // Atom values over such atoms, with the list's method and complexity.
  std::unique_ptr<TAtomVal> CurrentValueCopy(bool copy_current) const;
  std::unique_ptr<TAtomVal> NewKeyVal(bool copy_current) const;
  // An atom value of the value type that takes the atom over (take) or holds a copy.
  std::unique_ptr<TAtomVal> WrapValue(TAtomValue* atom, bool take) const;

  bool ContainsKey(const TAtomValue* key) { return Locate(0, key, nullptr); }
  // Locate(0, key, value); nothing found with must_exist raises "элемент не найден". The current
  // element is deleted in any case.
  void DeleteByKey(const TAtomValue* key, const TAtomValue* value, bool must_exist);

  // "Count=N", then one line "key  /  value" per element ("[nil]" for a missing key); the cursor
  // comes back where it was.
  std::string GetText() const override;
  // One element per line: the value's text before the first tab, the key's text after it. The list
  // is not cleared first.
  void SetText(std::string_view text) override;
  bool IsEmpty() const override { return Count() == 0; }
  // Deletes every element.
  void SetNull() override;
  void CopyHeader(const TCustomVal& source) override;

protected:
  // The common start of Add: the unique-key check.
  void CheckUniqueAdd(const TAtomValue* key, const TAtomValue* value);
  // The source's elements from its first, the source's cursor restored; a keyless source is
  // walked from its last, so that a copy keeps its order.
  void AddElementsOf(const TListVal& source);
};

// A raw cell of the atom's data; nil for nil.
PCell AtomToCell(const TAtomValue* atom);
// An empty cell for nil.
PCell AtomToCellOrEmpty(const TAtomValue* atom);

// The cursor caches of both list kinds.
class TListValEx : public TListVal {
protected:
  // Drops the positions the cached atoms were loaded at.
  void InvalidateCaches() const { value_at_ = key_at_ = -1; }
  // The cached atom reloaded from the raw data when position differs from the one it holds.
  const TAtomValue* CachedValue(int32_t position, const uint8_t* data, int32_t size) const;
  const TAtomValue* CachedKey(int32_t position, const uint8_t* data, int32_t size) const;

private:
  mutable std::unique_ptr<TAtomValue> value_atom_;
  mutable std::unique_ptr<TAtomValue> key_atom_;
  mutable int32_t value_at_ = -1;
  mutable int32_t key_at_ = -1;
};

// A list inside its owner's data: element i (0-based) is the point's child i + 1, whose child 1
// holds the key cell and child 2 the value cell.
//
// Adding finds the place by halving while the keys are known to be in order (checked once after a
// load; a nil key put first can break it, and the search then walks). A list over a point of its
// own (a blob it owns, at the root) keeps its adds aside and writes them all in one pass, from the
// first place they take on, when anything else first looks at the list (every member but Add and
// Count writes them first; Count counts them): a run of n adds costs n log n, and about n when
// they come in key order. A list over another's data writes each add at once, as its owner may
// read that data any time.
class TInnerListVal : public TListValEx {
public:
  // Over a new empty point.
  TInnerListVal();
  // Over the point (taken over with take, else a clone of it).
  TInnerListVal(std::unique_ptr<THDSPoint>& point, bool take);
  ~TInnerListVal() override;

  // The adds kept aside are written first; the caller may change what it finds there.
  THDSPoint* Point() const;

  int32_t Count() const override;
  const TAtomValue* CurrentValue() const override;
  const TAtomValue* CurrentKey() const override;
  int32_t Position() const override;
  // 0..Count; else "невозможно установить заданную позицию".
  void SetPosition(int32_t position) override;
  const TAtomValue* ValueAt(int32_t position) override;
  void Add(const TAtomValue* key, const TAtomValue* value) override;
  // The cursor then stands on the element that followed.
  void DeleteCurrent() override;
  void SetCurrentValue(const TAtomValue* value) override;
  bool Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) override;
  // Clamped to 0..Count - 1; 0 for an empty list.
  int32_t MoveBy(int32_t n) override;
  // "Count = 0" for an empty list.
  void First() override;
  void Last() override;
  void PushPosition() override;
  void PopPosition() override;

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Writes the elements under the point (what stood there before is dropped).
  void SaveTo(THDSPoint& point) const override;
  void AssignFrom(const TCustomVal& source, bool deep) override;
  void Clear() override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TInnerListVal>(); }

private:
  // An element added and not yet written: the cells' bytes as given, and for a key its atom of the
  // key type, which orders the pending elements.
  struct TPendingElement {
    bool HasKey = false;
    std::vector<uint8_t> Key;
    std::vector<uint8_t> Value;
    std::unique_ptr<TAtomValue> KeyAtom;
  };
  // Key order; elements of equal keys stay in the order they were added in.
  struct TPendingOrder {
    bool operator()(const TPendingElement* a, const TPendingElement* b) const;
  };

  // Whether the element at the position matches the key (by the operation) and the value.
  bool Matches(int32_t position, uint8_t operation, const TAtomValue* key, const TAtomValue* value);
  THDSPoint& RequirePoint();
  // The point is an own blob's root, which nobody else reads before Flush.
  bool KeepsAddsAside() const;
  // Writes the pending elements in their places, moving the written ones after them, and stands
  // on the element added last.
  void Flush() const;
  // Drops the pending elements, what is known of the order and the scratch atoms.
  void Forget();
  // Whether the written keys are in order; found out once by a walk.
  bool KeysInOrder() const;
  // The written key at the position, in the scratch atom of the slot (0 or 1).
  const TAtomValue* WrittenKey(int32_t position, int which) const;
  // Over keys in order: the first written position whose key is greater than key (not less with
  // or_equal), by halving.
  int32_t FirstWrittenAbove(const TAtomValue* key, bool or_equal) const;
  // Whether the list may hold the key already; false only when it surely does not.
  bool MayHoldKey(const TPendingElement& element) const;
  // Puts the element at the written position at once, the elements from there moving on by one.
  void InsertNow(int32_t at, const TPendingElement& element);

  std::unique_ptr<THDSPoint> point_;
  std::vector<int32_t> positions_;
  mutable int32_t position_ = -1;
  // The adds not yet written, in the order they came, and the keyed ones in key order.
  mutable std::vector<std::unique_ptr<TPendingElement>> pending_;
  mutable std::multiset<const TPendingElement*, TPendingOrder> pending_order_;
  // Whether the written keys are in order: -1 not known yet, 0 no, 1 yes.
  mutable int8_t keys_in_order_ = -1;
  mutable std::unique_ptr<TAtomValue> scratch_keys_[2];
};

// A list stored as a data list of its own, named by its identifier (0 until the first Add makes
// it). Cursor, order and search are the stored list's; its errors pass through unchanged. The list
// is opened in the state current at its first use and stays there until Release or Clear.
class TOuterListVal : public TListValEx {
public:
  TOuterListVal();
  ~TOuterListVal() override;

  TIDO ListID = 0;

  // The stored list, opened on first use in the current state; nil without identifier. It opens at
  // open_at; below 0 without a position (no path), for a search that places it at once.
  TDataList* DataList(int32_t open_at = 0) const;

  int32_t Count() const override;
  const TAtomValue* CurrentValue() const override;
  const TAtomValue* CurrentKey() const override;
  int32_t Position() const override;
  void SetPosition(int32_t position) override;
  void Add(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  void SetCurrentValue(const TAtomValue* value) override;
  bool Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) override;
  int32_t MoveBy(int32_t n) override;
  void First() override;
  void Last() override;
  void PushPosition() override;
  void PopPosition() override;
  // Closes the stored list (the identifier stays).
  void Release() override;

  // The identifier from the point's index cell.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // The identifier as a 4-byte cell; an empty cell without one.
  void SaveTo(THDSPoint& point) const override;
  // The header and the identifier: both values then name one stored list.
  void AssignFrom(const TCustomVal& source, bool deep) override;
  // Closes the stored list and forgets the identifier.
  void Clear() override;

  // The stored list's order: keys (values for a keyless list) as atoms, nil before everything.
  int CompareItems(const PCell a, const PCell b) const;
  // Values as atoms; two nils are equal.
  bool EqualItems(const PCell a, const PCell b) const;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TOuterListVal>(); }

private:
  // The cell searched by: the key's for a keyed list (empty for nil), the value's for a keyless.
  PCell SearchKeyCell(const TAtomValue* key, const TAtomValue* value) const;
  // Whether the order's type (key type, or value type for a keyless list) is a string.
  bool TextOrder() const;
  // The atom of the order's type (key type, or value type for a keyless list) for comparisons.
  TAtomValue& CompareAtom(int which, const PCell cell) const;

  // A read session holds no writable state: the list is then opened in a temporary state of its
  // own on the store's latest version, which is never applied.
  mutable std::unique_ptr<TState2> read_state_;
  mutable std::unique_ptr<TDataList> list_;
  mutable std::unique_ptr<TAtomValue> compare_atoms_[4];
};

}  // namespace qx
