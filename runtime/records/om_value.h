// TOMValue: an object-model value packed so that it travels in a transport message or is kept in a
// record as a value cell (class code 8). The value's type (IDT) and value-physics byte travel with
// it, so the receiver can make an empty value of the right type and load it.
//
// Value cell data after the class code (little-endian):
//   int32  TypeId
//   int32  Physics (only the low byte is read back)
//   the packed value: an object-blob cell (its own header gives its size) of the store point into
//   which the value wrote itself
// The packed copy is made when the value is sized or written and dropped right after writing, so
// a value written again is packed again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/cells.h"
#include "model/atoms/value_cells.h"
#include "model/values/values.h"

namespace qx {

class TOMValue : public TCustomValue {
public:
  static uint8_t ClassCode() { return 8; }
  TValueClass ClassType() const override { return ValueClassOf<TOMValue>(); }

  TOMValue() = default;
  TOMValue(int32_t type_id, uint8_t physics) : TypeId(type_id), Physics(physics) {}

  int32_t TypeId = 0;
  uint8_t Physics = 0;

  // MakeValue when there is none, then the value (owned by this object).
  TCustomVal* GetValue();
  TCustomVal* Value() const { return value_.get(); }
  // Frees the current value and takes the given one.
  void SetValue(std::unique_ptr<TCustomVal> value);
  // Hands the value over; this object has none afterwards.
  std::unique_ptr<TCustomVal> TakeValue();
  // An empty atom value of TypeId with the physics' complexity, unless there is a value already.
  // "Не поддерживаемая физика" for a flagged or multi-valued physics.
  void MakeValue();
  // Packs the value (made when missing) unless a packed copy is held.
  void Pack() const;
  bool HasPacked() const { return packed_.get() != nullptr; }
  int32_t PackedSize() const { return CellSize(packed_.get()); }

  // "<value class> = \"<text>\"".
  std::string AsText() const override;
  bool IsEmpty() const override;
  // "Не поддерживается": two transfer values are never compared.
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override;
  void WriteData(uint8_t*& Place) const override;
  // The packed blob came from outside: its size and bytes are checked before a point reads it.
  void ReadData(const uint8_t*& Place, const uint8_t* End) override;
  // From another TOMValue: this one's value (made when missing, with the source's type and physics
  // when this one has no value yet) takes the source's value. Other sources are ignored.
  void Assign(const TCustomValue& Source) override;

private:
  void MakeValueMutable() const;

  mutable std::unique_ptr<TCustomVal> value_;
  mutable TCellHolder packed_;
};

// The unit "SC_CommonDS": registers TOMValue among the value classes.
void CommonDSInitialize();

}  // namespace qx
