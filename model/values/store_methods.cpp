#include "model/values/store_methods.h"

#include <array>
#include <atomic>
#include <cstring>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"
#include "platform/byte_order.h"
#include "platform/exact_cast.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

THDSPoint& PointOf(TStructVal& obj) {
  if (obj.Point() == nullptr) throw ETransactError("нет объекта данных");
  return *obj.Point();
}

uint8_t InfoOf(TStructVal& obj, int32_t ida, int32_t element) { return PointOf(obj).InfoAt(ida, element); }

// The cell at (IDA, element) of the object, found once on the object's writable data (made so
// first: the blob the cell is found in is the one written); the point stays entered meanwhile.
class TWritablePlace {
public:
  TWritablePlace(TStructVal& obj, int32_t ida, int32_t element) : at_(PointOf(obj), ida, element) {
    (*at_).Modify();
    Blob = (*at_).Blob();
    Cell = ObjGet(Blob, (*at_).Route());
    Info = CellDataInfo(Cell);
  }
  THDSPoint& Point() const { return *at_; }

  PObj Blob = nullptr;
  PCell Cell = nullptr;
  uint8_t Info = 0;

private:
  THDSEnter at_;
};

// Writes the info and the data over the cell where it lies: only a value cell (no container) in a
// block of its own, outside the blob's packed block, and only where that block holds them. False
// with nothing written otherwise; a write-protected blob raises as a put would.
bool RewriteOwnValueCell(const PObj blob, const PCell cell, uint8_t info, const void* data, int32_t size) {
  if (cell == nullptr || CellType(cell) == ctNode || ObjOwnsPtr(blob, cell)) return false;
  ObjCheckWrite(blob);
  return CellRewrite(cell, info, data, size);
}

// Replaces the bits of mask by those of bits and writes the byte back.
void ReplaceInfoBits(TStructVal& obj, int32_t ida, int32_t element, uint8_t mask, uint8_t bits) {
  THDSPoint& point = PointOf(obj);
  const uint8_t info = point.InfoAt(ida, element);
  point.SetInfoAt(ida, element, static_cast<uint8_t>((info & ~mask) | (bits & mask)));
}

std::array<std::atomic<TStoreFunctional*>, 5>& InstalledMethods() {
  static std::array<std::atomic<TStoreFunctional*>, 5> methods{};
  return methods;
}

}  // namespace

// --- TCellBytes ---

void TCellBytes::Assign(const uint8_t* data, int32_t size) {
  size_ = data == nullptr || size < 0 ? 0 : size;
  if (size_ <= kInline) {
    if (size_ > 0) std::memcpy(inline_, data, static_cast<size_t>(size_));
    return;
  }
  heap_.assign(data, data + size_);
}

const uint8_t* TCellBytes::Data() const {
  if (size_ == 0) return nullptr;
  return size_ <= kInline ? inline_ : heap_.data();
}

// --- TStoreFunctional ---

uint8_t TStoreFunctional::GetStateAndFlag8(TStructVal& obj, int32_t ida, int32_t element) {
  const uint8_t state = GetState(obj, ida, element);
  return static_cast<uint8_t>(state | (GetFlag8(obj, ida, element) ? kDataRefStateBit : 0));
}

uint8_t TStoreFunctional::ReadValueAndState(TStructVal& obj, int32_t ida, int32_t element,
                                            std::unique_ptr<TCustomVal>& value) {
  const uint8_t state = GetStateAndFlag8(obj, ida, element);
  value = DataKind(state) == dkModifier ? nullptr : ReadValue(obj, ida, element);
  return state;
}

void TStoreFunctional::WriteValueOverModifier(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value,
                                              uint32_t) {
  WriteValue(obj, ida, element, value, 0);
}

uint8_t TStoreFunctional::ReplaceData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                                      uint8_t kind, TCellBytes& saved) {
  const uint8_t state = GetState(obj, ida, element);
  int32_t saved_size = 0;
  const uint8_t* old = ReadData(obj, ida, element, saved_size);
  saved.Assign(old, saved_size);
  WriteData(obj, ida, element, data, size, kind);
  return state;
}

// --- TStoreStd ---

uint8_t TStoreStd::GetState(TStructVal& obj, int32_t ida, int32_t element) {
  return DataKind(InfoOf(obj, ida, element));
}

bool TStoreStd::GetFlag4(TStructVal& obj, int32_t ida, int32_t element) {
  return (InfoOf(obj, ida, element) & kDataBit2) != 0;
}

bool TStoreStd::GetFlag8(TStructVal& obj, int32_t ida, int32_t element) {
  return (InfoOf(obj, ida, element) & kDataRefStateBit) != 0;
}

bool TStoreStd::GetFlag16(TStructVal& obj, int32_t ida, int32_t element) {
  return (InfoOf(obj, ida, element) & kDataRecalcBit) != 0;
}

void TStoreStd::SetState(TStructVal& obj, int32_t ida, uint8_t state, int32_t element) {
  ReplaceInfoBits(obj, ida, element, kDataKindMask, state);
}

void TStoreStd::SetFlag4(TStructVal& obj, int32_t ida, bool flag, int32_t element) {
  ReplaceInfoBits(obj, ida, element, kDataBit2, flag ? kDataBit2 : 0);
}

void TStoreStd::SetFlag8(TStructVal& obj, int32_t ida, bool flag, int32_t element) {
  ReplaceInfoBits(obj, ida, element, kDataRefStateBit, flag ? kDataRefStateBit : 0);
}

void TStoreStd::SetFlag16(TStructVal& obj, int32_t ida, bool flag, int32_t element) {
  ReplaceInfoBits(obj, ida, element, kDataRecalcBit, flag ? kDataRecalcBit : 0);
}

std::unique_ptr<TCustomVal> TStoreStd::ReadValue(TStructVal& obj, int32_t ida, int32_t element) {
  return ReadStoredValue(obj, ida, element);
}

void TStoreStd::WriteValue(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value, uint8_t) {
  WriteStoredValue(obj, ida, value, element);
}

void TStoreStd::WriteData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                          uint8_t kind) {
  PointOf(obj).WriteDataKindAt(ida, element, data, kind, size);
}

const uint8_t* TStoreStd::ReadData(TStructVal& obj, int32_t ida, int32_t element, int32_t& size) {
  return PointOf(obj).ReadDataAt(ida, element, size);
}

uint8_t TStoreStd::GetStateAndFlag8(TStructVal& obj, int32_t ida, int32_t element) {
  return static_cast<uint8_t>(InfoOf(obj, ida, element) & (kDataKindMask | kDataRefStateBit));
}

uint8_t TStoreStd::ReadValueAndState(TStructVal& obj, int32_t ida, int32_t element,
                                     std::unique_ptr<TCustomVal>& value) {
  value.reset();
  TAttr* attr = obj.AttrByID(ida);
  if (attr == nullptr) return TStoreFunctional::ReadValueAndState(obj, ida, element, value);
  const TValuePhysicRec shape = UnpackValuePhysic(attr->Physic);
  TType* value_type = attr->ValueType();
  // What ReadStoredValue reads as an atom in place; every other shape goes the base's way.
  const bool inside_atom = shape.Multiplicity == 0 && shape.Method == vmInside && !(shape.Flag != 0 && element == 0) &&
                           (value_type == nullptr || !value_type->IsStructured());
  if (!inside_atom) return TStoreFunctional::ReadValueAndState(obj, ida, element, value);
  THDSEnter at(PointOf(obj), ida, element);
  int32_t size = 0;
  uint8_t info = 0;
  const uint8_t* data = (*at).ReadDataInfo(size, info);
  const uint8_t state = static_cast<uint8_t>(info & (kDataKindMask | kDataRefStateBit));
  if (DataKind(state) == dkModifier) return state;
  std::unique_ptr<TAtomVal> atom = ValueEngine().NewAtomVal(value_type, shape.Complexity, 0, nullptr);
  atom->LoadCell(info, data, size);
  atom->Method = shape.Method;
  atom->Entity = value_type;
  atom->Complex = shape.Complexity;
  value = std::move(atom);
  return state;
}

uint8_t TStoreStd::ReplaceData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                               uint8_t kind, TCellBytes& saved) {
  // The cell is found once for its info, its bytes and the write; the bytes are copied before
  // the write, which may free the cell. The new cell keeps the old flags (bits 2-4) as
  // WriteDataKind would.
  TWritablePlace place(obj, ida, element);
  uint8_t info = place.Info;
  const int32_t saved_size = DataKind(info) == dkNull || CellType(place.Cell) == ctNode ? 0 : CellDataSize(place.Cell);
  saved.Assign(saved_size > 0 ? CellData(place.Cell) : nullptr, saved_size);
  const uint8_t state = DataKind(info);
  SetDataKind(info, kind);
  // A value cell in a block of its own takes the new bytes where it lies when its block holds
  // them: a modifier's handle over an atom costs no new cell and no put. A cell inside the blob's
  // own block stays as it is, since that block keeps its cells packed end to end.
  if (RewriteOwnValueCell(place.Blob, place.Cell, info, data, size)) return state;
  place.Point().WriteDataInfo(data, size, info);
  return state;
}

void TStoreStd::WriteValueOverModifier(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value,
                                       uint32_t handle) {
  // An atom, the one value held in one cell, as WriteStoredValue writes it.
  if (auto* atom = ExactOrDynamicCast<const TAtomVal>(value)) {
    TWritablePlace place(obj, ida, element);
    uint8_t info = place.Info;
    if (DataKind(info) == dkModifier && CellDataSize(place.Cell) == 4 && GetLE32(CellData(place.Cell)) == handle) {
      const int32_t size = TAtomValue::DataSize(atom->Atom());
      SetDataKind(info, KindOfData(size > 0));
      if (RewriteOwnValueCell(place.Blob, place.Cell, info, TAtomValue::DataPointer(atom->Atom()), size)) return;
    }
  }
  WriteValue(obj, ida, element, value, 0);
}

// --- The methods by storage mode ---

// The method holds no state: one constant instance, there before any start-up code runs.
constinit TStoreStd store_methods_detail::standard_method;

TStoreFunctional& store_methods_detail::InstalledMethodOf(uint8_t mode) {
  if (mode > 4) RaiseListIndexError(mode);
  TStoreFunctional* method = InstalledMethods()[mode].load();
  if (method == nullptr) RaiseErrorFmt("Способ хранения %d не подключен", mode);
  return *method;
}

void SetStoreMethod(uint8_t mode, TStoreFunctional* method) {
  if (mode < 1 || mode > 4) RaiseCaseError("AMode");
  InstalledMethods()[mode].store(method);
}

// --- The stored values ---

std::unique_ptr<TCustomVal> ReadStoredValue(TStructVal& owner, int32_t ida, int32_t element) {
  TAttr* attr = owner.AttrByID(ida);
  if (attr == nullptr) RaiseErrorFmt("Атрибут IDA=%d отсутствует в типе %s", ida, EntityName(owner.Entity));
  THDSPoint& point = PointOf(owner);
  const TValuePhysicRec shape = UnpackValuePhysic(attr->Physic);
  TType* value_type = attr->ValueType();

  if (shape.Flag != 0 && element == 0) {
    auto array = std::make_unique<TArrayVal>();
    std::unique_ptr<THDSPoint> child = point.ChildPoint(ida, 0);
    array->LoadFromPoint(child, true);
    auto address = owner.Address() == nullptr ? std::make_unique<TAtomDataAddr>() : CloneDataAddr(owner.Address());
    address->AddStepOf(static_cast<uint32_t>(ida), 0);
    array->SetAddress(std::move(address));
    array->ElementKind = shape.Multiplicity;
    array->IDA = ida;
    array->ElementCount = attr->ElementCount;
    array->KeyType = attr->KeyType;
    array->Entity = value_type;
    array->Method = shape.Method;
    array->Complex = shape.Complexity;
    return array;
  }

  std::unique_ptr<TCustomVal> value;
  switch (shape.Multiplicity) {
    case 1: {
      std::unique_ptr<THDSPoint> child = point.ChildPoint(ida, element);
      value = std::make_unique<TInnerListVal>(child, true);
      break;
    }
    case 2: {
      std::unique_ptr<THDSPoint> child = point.ChildPoint(ida, element);
      auto outer = std::make_unique<TOuterListVal>();
      outer->LoadFromPoint(child, true);
      value = std::move(outer);
      break;
    }
    case 0:
      if (shape.Method == vmOutside) {
        auto address = std::make_unique<TAtomVal>(std::make_unique<TAtomDataAddr>());
        THDSEnter child(point, ida, element);
        address->LoadHere(*child);
        value = std::move(address);
      } else if (shape.Method != vmInside) {
        RaiseCaseError("AMethod");
      } else if (value_type != nullptr && value_type->IsStructured()) {
        std::unique_ptr<THDSPoint> child = point.ChildPoint(ida, element);
        const uint8_t kind = child->Kind();
        if (kind == dkNone || kind == dkNull) return nullptr;
        auto address = owner.Address() == nullptr ? std::make_unique<TAtomDataAddr>() : CloneDataAddr(owner.Address());
        address->AddStepOf(static_cast<uint32_t>(ida), element);
        std::unique_ptr<TStructVal> nested = TStructVal::CreateWithPoint(address.get(), value_type, std::move(child));
        nested->Method = shape.Method;
        nested->Complex = shape.Complexity;
        return nested;
      } else {
        std::unique_ptr<TAtomVal> atom = ValueEngine().NewAtomVal(value_type, shape.Complexity, 0, nullptr);
        THDSEnter child(point, ida, element);
        atom->LoadHere(*child);
        value = std::move(atom);
      }
      break;
    default:
      RaiseCaseError("AElem");
  }
  value->Method = shape.Method;
  value->Entity = value_type;
  value->Complex = shape.Complexity;
  if (shape.Multiplicity != 0) {  // the inner and outer lists made above
    auto* list = static_cast<TListVal*>(value.get());
    list->KeyType = attr->KeyType;
    list->KeyComplex = attr->KeyComplex;
    list->Unique = attr->Flag(kAttrKeyUnique);
  }
  return value;
}

void WriteStoredValue(TStructVal& owner, int32_t ida, const TCustomVal* value, int32_t element) {
  THDSEnter child(PointOf(owner), ida, element);
  if (value == nullptr) {
    (*child).WriteDataKind(nullptr, 0, dkNull);
  } else if (dynamic_cast<const TAtomVal*>(value) != nullptr || dynamic_cast<const TOuterListVal*>(value) != nullptr ||
             dynamic_cast<const TInnerListVal*>(value) != nullptr) {
    value->SaveTo(*child);
  } else if (auto* structure = dynamic_cast<const TStructVal*>(value)) {
    if (structure->Point() == nullptr)
      (*child).WriteDataKind(nullptr, 0, dkNull);
    else
      CopyPointInto(*structure->Point(), *child);
  } else {
    RaiseError("TStructVal.WriteValue ... частично не реализована / Val ..." + value->ClassName());
  }
}

}  // namespace qx
