// Values that are objects of their own classes (model addresses, packed model values) and their
// value cells: a cell of type 10 whose first data byte is the class's ValueClassCode and whose other
// bytes are the class's own data. The value-class registry maps a code back to its class so that
// any value cell turns back into an object of the right class.
//
// The registry is filled while the units start and only read afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/containers/containers.h"
#include "platform/classes.h"
#include "platform/object.h"

namespace qx {

// Value cells share the type number of route cells; the cell layer does not tell them apart.
constexpr uint8_t ctValue = 10;

class TCustomValue;

// The class reference of a value class: its code, name and virtual constructor.
class TValueMeta {
public:
  virtual ~TValueMeta() = default;
  virtual uint8_t ClassCode() const = 0;
  virtual std::string ClassName() const = 0;
  // A new empty value.
  virtual std::unique_ptr<TCustomValue> Create() const = 0;
  // Create, then LoadFromCell.
  std::unique_ptr<TCustomValue> CreateFromCell(const PCell cell) const;
};
using TValueClass = const TValueMeta*;

// T declares `static uint8_t ClassCode()`.
template <class T>
class TValueMetaOf final : public TValueMeta {
public:
  uint8_t ClassCode() const override { return T::ClassCode(); }
  std::string ClassName() const override { return DemangledClassName(typeid(T).name()); }
  std::unique_ptr<TCustomValue> Create() const override { return std::make_unique<T>(); }
};

template <class T>
TValueClass ValueClassOf() {
  static const TValueMetaOf<T> meta;
  return &meta;
}

// A class with a meta-class, so that published properties can hold value objects.
class TCustomValue : public TObject {
  QX_CLASS(TCustomValue, TObject)

public:
  TCustomValue() = default;
  TCustomValue(const TCustomValue&) = delete;
  TCustomValue& operator=(const TCustomValue&) = delete;

  virtual TValueClass ClassType() const = 0;
  uint8_t ClassCode() const { return ClassType()->ClassCode(); }

  // The class name unless the class says better.
  virtual std::string AsText() const { return ClassName(); }
  virtual bool IsEmpty() const { return false; }
  // Only ever called with a value of the same class (CustomValuesEqual).
  virtual bool Equals(const TCustomValue&) const { return true; }
  // Exactly the number of bytes WriteData writes.
  virtual int32_t DataSize() const { return 0; }
  // Writes the data at Place and advances Place past them.
  virtual void WriteData(uint8_t*& place) const = 0;
  // Reads the data from Place and advances Place past them, never beyond End: a reader checks
  // each read with CheckRead.
  virtual void ReadData(const uint8_t*& place, const uint8_t* end) = 0;
  // Copies the value of an object of the same class.
  virtual void Assign(const TCustomValue& source) = 0;

  // "Несовпадение типов" when the cell is no value cell of this class (nothing changes then);
  // "Несовпадение размера данных" when the data do not fill exactly what ReadData reads.
  void LoadFromCell(const PCell cell);
  // A new value cell (the caller owns it); nil for nil.
  static TCellHolder ToCell(const TCustomValue* value);
  TCellHolder ToCell() const { return ToCell(this); }
  static std::unique_ptr<TCustomValue> Clone(const TCustomValue* value);
  std::unique_ptr<TCustomValue> Clone() const { return Clone(this); }

  // Raises "Несовпадение размера данных" when fewer than count bytes remain before End.
  static void CheckRead(const uint8_t* place, const uint8_t* end, size_t count);
};

// Appends the classes in the order given; a code already taken is not checked.
void RegisterValueClasses(std::initializer_list<TValueClass> classes);
// The first registered class with the code, or nil.
TValueClass FindValueClass(uint8_t code);
// The registered class named by a value cell's first data byte, or nil.
TValueClass ValueClassOfCell(const PCell cell);
// Nil for a nil cell; otherwise an object of the cell's class. A cell that is no value cell raises
// "Несовпадение типов"; a code no class holds "Неизвестный код класса значения: <code>".
std::unique_ptr<TCustomValue> CreateValueFromCell(const PCell cell);
// The registered classes in order, and emptying the registry (the unit's finalization; tests).
std::vector<TValueClass> RegisteredValueClasses();
void ClearValueClasses();

// True for two nils; false for one nil or different classes; else A.Equals(B).
bool CustomValuesEqual(const TCustomValue* a, const TCustomValue* b);
// True for nil, else V.IsEmpty.
bool CustomValueIsEmpty(const TCustomValue* v);
// V.AsText, or "[nil]" for nil.
std::string CustomValueText(const TCustomValue* v);

// An owning list of values (ownership kind "objects"), 0-based.
class TValueList : public TObjList {
public:
  TValueList() : TObjList(okObject) {}
  TCustomValue* Items(int index) const { return ItemAs<TCustomValue>(Get(index)); }
};

}  // namespace qx
