// Atoms: the scalar values of the object model. Every atom has a null flag, raw data bytes (what
// objects, transactions and cells store), a text form, a three-way comparison and, where the kind
// has one, a numeric form. This unit holds the base, the enumerated kinds (logic, character,
// operation, day of week, month), strings, numbers and indexes; atoms_time.h adds dates, times,
// events and intervals.
//
// Three-way results are 0 (less), 1 (equal), 2 (greater), the left operand against the right; a nil
// atom is less than any atom and two nils are equal. String atoms keep code page 1251 in their
// raw data; their texts are UTF-8 like every text in memory. Number atoms stay 80-bit Extended.
// Atoms lock nothing: an atom belongs to whoever made it. The shared atoms and value lists are
// made on first use and never change afterwards, so any thread may read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/system/recycled_blocks.h"
#include "platform/extended.h"
#include "platform/object.h"

namespace qx {

class TAtomValue;
class TIndexList;

// The class reference of an atom kind: its name, its virtual constructor and its class-level
// operations. One instance per kind (AtomClassOf), compared by address.
class TAtomMeta {
public:
  virtual ~TAtomMeta() = default;
  virtual std::string ClassName() const = 0;
  // A new null atom of the kind.
  virtual std::unique_ptr<TAtomValue> Create() const = 0;
  // Whether SetText of the kind accepts the text.
  virtual bool CanParse(std::string_view text) const = 0;
  // The raw size when it is the same for every value, else 0.
  virtual int32_t FixedSize() const = 0;
  // All values of an enumerated kind in order; nil for the other kinds.
  virtual const TIndexList* ValueList() const = 0;
  // Create, then SetData: how atoms are made from stored bytes.
  std::unique_ptr<TAtomValue> CreateWithData(const void* data, int32_t size) const;
};
using TAtomClass = const TAtomMeta*;

template <class T>
class TAtomMetaOf final : public TAtomMeta {
public:
  std::string ClassName() const override { return DemangledClassName(typeid(T).name()); }
  std::unique_ptr<TAtomValue> Create() const override { return std::make_unique<T>(); }
  bool CanParse(std::string_view text) const override { return T::CanParse(text); }
  int32_t FixedSize() const override { return T::FixedSize(); }
  const TIndexList* ValueList() const override { return T::ValueList(); }
};

template <class T>
TAtomClass AtomClassOf() {
  static const TAtomMetaOf<T> meta;
  return &meta;
}

// Operations of the model's functionals; an operation atom holds the code.
enum TOperation : uint8_t {
  doTransfer = 0,
  doAdd = 1,
  doSub = 2,
  doMul = 3,
  doDiv = 4,
  loAND = 5,
  loOR = 6,
  loNOT = 7,
  coEqual = 8,
  coNotEqual = 9,
  coMore = 10,
  coMoreEqual = 11,
  coLess = 12,
  coLessEqual = 13,
  coInside = 14,
};
constexpr int kOperationCount = 15;

// "doTransfer" … "coInside"; the decimal code for a byte outside the enumeration.
std::string OperationName(uint8_t code);

class TAtomValue : public TObject {
public:
  TAtomValue() = default;  // a new atom is null
  TAtomValue(const TAtomValue&) = delete;
  TAtomValue& operator=(const TAtomValue&) = delete;
  // Every value read, compared or changed makes and frees atoms: their memory is recycled by the
  // thread. The kinds here fit the block; a larger one takes the general allocator's.
  static constexpr std::size_t kBlockSize = 48;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }

  virtual TAtomClass ClassType() const = 0;

  // --- What each kind defines ---
  virtual std::string AsText() const { return GetText(); }
  // From an atom of the same class.
  virtual void AssignData(const TAtomValue& source);
  // Against an atom of the same class; the base compares DataSize and the bytes.
  virtual bool IsEqual(const TAtomValue& other) const;
  virtual int CompareData(const TAtomValue& other) const = 0;
  virtual int32_t RawSize() const = 0;
  // Valid until the atom changes.
  virtual const uint8_t* RawData() const = 0;
  // Nil data clears the value to the kind's zero. Never reads more than size bytes.
  virtual void SetRawData(const uint8_t* data, int32_t size) = 0;
  virtual bool IsNull() const { return null_; }
  virtual bool IsZero() const = 0;
  virtual Extended AsFloat() const { return 0; }
  virtual void SetFloat(Extended) {}
  virtual std::string GetText() const = 0;
  virtual void SetText(std::string_view text) = 0;
  virtual void ApplyPrecision(int16_t) {}
  virtual bool IsNumeric() const = 0;

  // --- Class operations; each kind hides the ones it changes ---
  static bool CanParse(std::string_view) { return true; }
  static int32_t FixedSize() { return 0; }
  static const TIndexList* ValueList() { return nullptr; }

  // --- Operations on any atom; the static forms accept nil ---
  // 0 for nil or a null atom, else RawSize.
  static int32_t DataSize(const TAtomValue* atom);
  int32_t DataSize() const { return DataSize(this); }
  // Nil for nil or a null atom, else RawData.
  static const uint8_t* DataPointer(const TAtomValue* atom);
  const uint8_t* DataPointer() const { return DataPointer(this); }
  // The one entry for stored bytes: size 0 counts as no data; the atom is null exactly when there
  // is no data.
  void SetData(const void* data, int32_t size);
  // The kind's zero, null.
  void Clear() { SetData(nullptr, 0); }
  // Nil, null, or the kind's zero.
  static bool IsEmpty(const TAtomValue* atom);
  bool IsEmpty() const { return IsEmpty(this); }
  // Takes value and null flag from an atom of the same class; a nil source clears the atom.
  void Assign(const TAtomValue* source);
  static std::unique_ptr<TAtomValue> Clone(const TAtomValue* atom);
  std::unique_ptr<TAtomValue> Clone() const { return Clone(this); }
  // Same class required (nil passes); two nils are equal, one nil is not.
  static bool Equals(const TAtomValue* a, const TAtomValue* b);
  bool Equals(const TAtomValue* other) const { return Equals(this, other); }
  // 0 less, 1 equal, 2 greater. The null flag is not consulted: a null atom compares by the zero
  // value it holds.
  static int Compare(const TAtomValue* a, const TAtomValue* b);
  int Compare(const TAtomValue* other) const { return Compare(this, other); }
  // Compare read through a comparison operation; other operations raise
  // "case Operation of: out of range".
  static bool CompareOp(const TAtomValue* a, uint8_t operation, const TAtomValue* b);
  bool CompareOp(uint8_t operation, const TAtomValue* other) const { return CompareOp(this, operation, other); }
  // "nil", or the class name, ": " and AsText.
  static std::string DebugText(const TAtomValue* atom);
  std::string DebugText() const { return DebugText(this); }
  // Passes when either is nil or both are of one class; else "Ошибка атомарных типов: %s и %s".
  static void CheckClasses(const TAtomValue* a, const TAtomValue* b);

protected:
  bool NullFlag() const { return null_; }
  void SetNullFlag(bool null) { null_ = null; }

private:
  bool null_ = true;
};

// Base of the kinds whose value is one byte from a fixed list of values.
class TEnumAtom : public TAtomValue {
public:
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return 1; }
  const uint8_t* RawData() const override { return &value_; }
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  // The 1-based place of the value; the numeric form of the atom.
  Extended AsFloat() const override { return IndexOf(); }
  // SetIndex of the value truncated toward zero.
  void SetFloat(Extended x) override;
  bool IsNumeric() const override { return true; }

  static int32_t FixedSize() { return 1; }

  // The first index of the kind's value list whose element equals the atom; 0 when none.
  virtual int32_t IndexOf() const;
  // Sets the value of the place; an index that names no value changes nothing.
  virtual void SetIndex(int32_t index) = 0;

  uint8_t Code() const { return value_; }

protected:
  void SetCode(uint8_t code) {
    value_ = code;
    SetNullFlag(false);
  }

private:
  uint8_t value_ = 0;
};

class TAtomLogic : public TEnumAtom {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomLogic>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomLogic> CreateFrom(bool value);

  bool Value() const { return Code() != 0; }
  void SetValue(bool value) { SetCode(value ? 1 : 0); }

  // "true" / "false".
  std::string GetText() const override;
  // Trimmed, Latin letters lower-cased: "false", "n", "нет"; "true", "y", "да".
  void SetText(std::string_view text) override;
  static bool CanParse(std::string_view text);
  // 2 sets true, 1 false.
  void SetIndex(int32_t index) override;
  static const TIndexList* ValueList();
};

// A character of code page 1251, by its code.
class TAtomChar : public TEnumAtom {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomChar>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomChar> CreateFrom(uint8_t code);

  uint8_t Value() const { return Code(); }
  void SetValue(uint8_t code) { SetCode(code); }

  // The one character (UTF-8).
  std::string GetText() const override;
  // The first character; an empty text gives code 0, one that code page 1251 lacks "?".
  void SetText(std::string_view text) override;
  // Code + 1 (not the place in the value list, which begins at code 33).
  int32_t IndexOf() const override { return Code() + 1; }
  void SetIndex(int32_t index) override;
  // Codes 33 to 255.
  static const TIndexList* ValueList();
};

class TAtomOperation : public TEnumAtom {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomOperation>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomOperation> CreateFrom(TOperation value);

  TOperation Value() const { return static_cast<TOperation>(Code()); }
  void SetValue(TOperation value) { SetCode(value); }

  std::string GetText() const override { return OperationName(Code()); }
  // A keyword ("больше или равно", ">=", …) or the name of the operation in any Latin case;
  // anything else raises "Неизвестная операция".
  void SetText(std::string_view text) override;
  int32_t IndexOf() const override { return Code() + 1; }
  void SetIndex(int32_t index) override;
  static const TIndexList* ValueList();
};

// 0 Monday to 6 Sunday.
class TAtomDayOfWeek : public TEnumAtom {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomDayOfWeek>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomDayOfWeek> CreateFrom(uint8_t day);

  uint8_t Value() const { return Code(); }
  void SetValue(uint8_t day) { SetCode(day); }

  // "Понедельник" … "Воскресенье".
  std::string GetText() const override;
  // The exact name; else "Неизвестный день недели".
  void SetText(std::string_view text) override;
  int32_t IndexOf() const override { return Code() + 1; }
  void SetIndex(int32_t index) override;
  static const TIndexList* ValueList();
};

// 0 January to 11 December.
class TAtomMonthOfYear : public TEnumAtom {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomMonthOfYear>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomMonthOfYear> CreateFrom(uint8_t month);

  uint8_t Value() const { return Code(); }
  void SetValue(uint8_t month) { SetCode(month); }

  // "Январь" … "Декабрь".
  std::string GetText() const override;
  // The exact name; else "Неизвестный месяц".
  void SetText(std::string_view text) override;
  int32_t IndexOf() const override { return Code() + 1; }
  void SetIndex(int32_t index) override;
  static const TIndexList* ValueList();
};

// A string; raw data are its code page 1251 characters, none for the empty string.
class TAtomString : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomString>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomString> CreateFrom(std::string_view utf8);

  // UTF-8; a character that code page 1251 lacks becomes "?".
  std::string Value() const;
  void SetValue(std::string_view utf8);
  // The stored code page 1251 characters.
  const std::string& RawValue() const { return value_; }

  bool IsEqual(const TAtomValue& other) const override;
  // Byte-wise on the code page 1251 characters.
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return static_cast<int32_t>(value_.size()); }
  const uint8_t* RawData() const override;
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_.empty(); }
  std::string GetText() const override { return Value(); }
  // "*uid" (trimmed) stores a new braced GUID text; any other text is kept as it is.
  void SetText(std::string_view text) override;
  // Cuts to a positive number of characters.
  void ApplyPrecision(int16_t precision) override;
  bool IsNumeric() const override { return false; }

private:
  std::string value_;
};

// An 80-bit number; raw data are the 10 bytes of the Extended.
class TAtomFloat : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomFloat>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomFloat> CreateFrom(Extended value);

  Extended Value() const { return value_; }
  void SetValue(Extended value) {
    value_ = value;
    SetNullFlag(false);
  }

  // Within the float tolerance (1e-10).
  bool IsEqual(const TAtomValue& other) const override;
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return kExtendedBytes; }
  const uint8_t* RawData() const override;
  // Data of any size but 10 raise "передан некорректный размер данных".
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override;
  Extended AsFloat() const override { return value_; }
  void SetFloat(Extended x) override { SetValue(x); }
  // At most ten decimals, the locale's separator.
  std::string GetText() const override;
  // "." or "," as the separator.
  void SetText(std::string_view text) override;
  // Starts with an optional "-", digits and an optional fraction.
  static bool CanParse(std::string_view text);
  // Rounds to the number of decimals, halves away from zero.
  void ApplyPrecision(int16_t precision) override;
  bool IsNumeric() const override { return true; }
  static int32_t FixedSize() { return kExtendedBytes; }

private:
  Extended value_ = 0;
  mutable uint8_t raw_[kExtendedBytes] = {};
};

// An unsigned 32-bit number; raw data are its 4 bytes.
class TAtomIndex : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomIndex>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomIndex> CreateFrom(uint32_t value);

  uint32_t Value() const { return value_; }
  void SetValue(uint32_t value) {
    value_ = value;
    SetNullFlag(false);
  }

  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return 4; }
  const uint8_t* RawData() const override;
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  Extended AsFloat() const override { return value_; }
  // Truncated toward zero, kept as its 32-bit pattern.
  void SetFloat(Extended x) override;
  std::string GetText() const override;
  // A decimal integer, signed (kept as its 32-bit pattern) or unsigned.
  void SetText(std::string_view text) override;
  bool IsNumeric() const override { return true; }
  static int32_t FixedSize() { return 4; }

private:
  uint32_t value_ = 0;
  mutable uint8_t raw_[4] = {};
};

// The shared atoms: false, true and the number 1.
const TAtomLogic* AtomFalse();
const TAtomLogic* AtomTrue();
const TAtomFloat* AtomOne();

// Steps through the value list of an enumerated kind: nil gives the first element, an atom the
// element after the atom's place in the list (the first element when the atom is not in it),
// nil past the end. True while atom is not nil. The atoms handed out belong to the list.
bool NextEnumValue(TAtomClass cls, const TAtomValue*& atom);

// A new atom of the first kind whose CanParse accepts the text, in the order date, time, logic,
// number, else a string; filled by SetText, whose errors pass on.
std::unique_ptr<TAtomValue> AtomFromText(std::string_view text);

}  // namespace qx
