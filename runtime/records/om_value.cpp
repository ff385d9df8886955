/*
 * Holds a typed value that is created on first need from a type id and a physics byte, and moves
 * it to and from a byte stream as a packed blob. DataSize packs the value and keeps the result so
 * that the WriteData call after it need not pack again; WriteData, ReadData and Assign drop that
 * copy.
 */
#include "runtime/records/om_value.h"

#include <cstring>
#include <utility>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "platform/byte_order.h"
#include "storage/hds_point.h"

namespace qx {

TCustomVal* TOMValue::GetValue() {
  MakeValue();
  return value_.get();
}

void TOMValue::SetValue(std::unique_ptr<TCustomVal> value) { value_ = std::move(value); }

// Leaves the holder empty; the next GetValue makes a fresh value from TypeId and Physics.
std::unique_ptr<TCustomVal> TOMValue::TakeValue() { return std::move(value_); }

void TOMValue::MakeValue() { MakeValueMutable(); }

void TOMValue::MakeValueMutable() const {
  if (value_ != nullptr) return;
  if (PhysicFlag(Physics) != 0 || PhysicMultiplicity(Physics) != 0) RaiseError("Не поддерживаемая физика");
  value_ = ValueEngine().NewAtomVal(TypeByIDOrNil(TypeId), PhysicComplexity(Physics), 0, nullptr);
}

// The blob is copied because the store point it was saved to ends with this call.
void TOMValue::Pack() const {
  if (packed_.get() != nullptr) return;
  MakeValueMutable();
  std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateEmpty(true);
  value_->SaveTo(*point);
  packed_.reset(static_cast<PCell>(ObjCopy(point->Blob())));
}

std::string TOMValue::AsText() const {
  const std::string class_name = value_ == nullptr ? std::string("[nil]") : value_->ClassName();
  return class_name + " = \"" + ValText(value_.get()) + "\"";
}

bool TOMValue::IsEmpty() const { return value_ == nullptr || value_->IsEmpty(); }

bool TOMValue::Equals(const TCustomValue&) const { RaiseError("Не поддерживается"); }

// Type id and physics take 4 bytes each ahead of the blob: 20 packed bytes give 28, the same
// distance WriteData moves Place.
int32_t TOMValue::DataSize() const {
  Pack();
  return 8 + PackedSize();
}

void TOMValue::WriteData(uint8_t*& Place) const {
  Pack();
  PutLE32(Place, static_cast<uint32_t>(TypeId));
  PutLE32(Place + 4, Physics);
  const int32_t size = PackedSize();
  std::memcpy(Place + 8, packed_.get(), static_cast<size_t>(size));
  Place += 8 + size;
  packed_.reset();
}

void TOMValue::ReadData(const uint8_t*& Place, const uint8_t* End) {
  // 12 is the 8 bytes of type id and physics plus the 4-byte cell header, which must be readable
  // before the blob's size is known.
  CheckRead(Place, End, 12);
  const int32_t type_id = static_cast<int32_t>(GetLE32(Place));
  const uint8_t physics = static_cast<uint8_t>(GetLE32(Place + 4));
  const uint8_t* packed = Place + 8;
  // The low 24 bits hold the size, header included: 0x64000014 gives 20, which is 16 bytes of data
  // after the header. Hence 4 is the least that can be right.
  const int32_t size = static_cast<int32_t>(GetLE32(packed) & 0xFFFFFF);
  if (size < 4) RaiseError("Несовпадение размера данных");
  CheckRead(packed, End, static_cast<size_t>(size));
  // The type given here does not matter, as the copy below overwrites the header too.
  TCellHolder bytes(CellCreate(ctNone, nullptr, size - 4));
  std::memcpy(bytes.get(), packed, static_cast<size_t>(size));
  // Validated before TypeId and Physics are set, so a damaged blob raises with this object
  // unchanged.
  ObjValidate(bytes.get());
  TypeId = type_id;
  Physics = physics;
  MakeValue();
  HDSPPtr point(static_cast<PObj>(bytes.release()), true);
  value_->LoadFromStorePoint(point, false);
  packed_.reset();
  Place = packed + size;
}

// A source of another class is ignored; a source without a value clears this one.
void TOMValue::Assign(const TCustomValue& Source) {
  const auto* source = dynamic_cast<const TOMValue*>(&Source);
  if (source == nullptr) return;
  if (value_ == nullptr) {
    TypeId = source->TypeId;
    Physics = source->Physics;
    MakeValue();
  }
  if (source->value_ != nullptr)
    value_->AssignFrom(*source->value_, true);
  else
    value_->Clear();
  packed_.reset();
}

void CommonDSInitialize() { RegisterValueClasses({ValueClassOf<TOMValue>()}); }

}  // namespace qx
