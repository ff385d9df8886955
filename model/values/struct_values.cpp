// Structure values and array values: the handles on stored objects through which attribute values
// are read, written and followed along paths.
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/dobj_ref.h"
#include "model/values/modifiers.h"
#include "model/values/session_context.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/exact_cast.h"
#include "platform/format.h"

namespace qx {

namespace {

// The attribute holds a reference to an object: a class value held outside.
bool IsReferenceAttr(const TAttr& attr) {
  // An attribute without a value type counts as neither a reference nor nested; for a structured
  // type exactly one of the two tests holds.
  TType* type = attr.ValueType();
  return type != nullptr && type->IsStructured() && attr.IsOutside();
}

// The attribute holds a structure nested in its object: a class value held inside.
bool IsNestedAttr(const TAttr& attr) {
  TType* type = attr.ValueType();
  return type != nullptr && type->IsStructured() && !attr.IsOutside();
}

// A pending modifier counts as a value, so HasObjectAt and Descend go on into a structure that the
// running modification is still building.
bool IsNoValue(uint8_t state) { return state == 0 || state == 2; }

TType* ClassRoot() {
  TDeclaration* decl = MDecl();
  if (decl == nullptr || decl->Types->Count() < kIDTClassRoot) return nullptr;
  return decl->TypeByID(kIDTClassRoot);
}

// Takes the wide number so that an identifier read from stored data is range-checked before it is
// narrowed. With 50 declared types, 0 and 51 both give nil and 50 gives the last type.
TType* DeclaredTypeOrNil(int64_t idt) {
  TDeclaration* decl = MDecl();
  if (decl == nullptr || idt < 1 || idt > decl->Types->Count()) return nullptr;
  return decl->TypeByID(static_cast<int32_t>(idt));
}

}  // namespace

// --- TStructVal ---

TStructVal::TStructVal() = default;
TStructVal::~TStructVal() = default;

// Opens the root object and then walks the steps. If a step crosses a reference, the resulting
// address starts at the referenced object and differs from the one passed in.
std::unique_ptr<TStructVal> TStructVal::CreateFor(const TAtomDataAddr& address) {
  std::unique_ptr<TStructVal> value = CreateByID(address.ObjectID());
  value->ApplyPath(address);
  return value;
}

// The list check runs only when the session state has a service. The point must be set before
// RefreshType, which reads the type out of it.
std::unique_ptr<TStructVal> TStructVal::CreateByID(TIDO ido) {
  TCustomObjService* service = CurrentState().Service;
  if (service != nullptr && !service->IsObjectID(ido)) RaiseError("Вместо объекта получен список");
  auto value = std::make_unique<TStructVal>();
  value->address_ = TAtomDataAddr::CreateFor(ido);
  value->point_ = HDSPService::CreateByID(ido);
  value->RefreshType();
  return value;
}

std::unique_ptr<TStructVal> TStructVal::CreateFromVal(const TAtomVal& value) {
  auto* address = dynamic_cast<const TAtomDataAddr*>(value.Atom());
  if (address == nullptr) RaiseError("Несовпадение типов");
  return CreateFor(*address);
}

// The address takes the identifier the new point reports, not the ido argument, and must be made
// before the point is moved away. A nil type is passed on as type number 0.
std::unique_ptr<TStructVal> TStructVal::CreateNew(TType* type, TIDO ido) {
  auto value = std::make_unique<TStructVal>();
  std::unique_ptr<HDSPService> point = HDSPService::CreateNew(type == nullptr ? 0 : type->IDT, ido);
  value->address_ = TAtomDataAddr::CreateFor(point->ObjectID());
  value->point_ = std::move(point);
  value->Entity = type;
  return value;
}

std::unique_ptr<TStructVal> TStructVal::CreateBlank(const TAtomDataAddr* address, TType* type) {
  auto value = std::make_unique<TStructVal>();
  value->point_ = HDSPPtr::CreateEmpty(true);
  if (address != nullptr) value->address_ = CloneDataAddr(address);
  value->Entity = type;
  return value;
}

// The point goes in first because TypeFromData reads it. A type named by the data wins over the
// type argument, which stays only when the data names none.
std::unique_ptr<TStructVal> TStructVal::CreateWithPoint(const TAtomDataAddr* address, TType* type,
                                                        std::unique_ptr<THDSPoint> point) {
  auto value = std::make_unique<TStructVal>();
  value->point_ = std::move(point);
  if (address != nullptr) value->address_ = CloneDataAddr(address);
  value->Entity = type;
  if (TType* from_data = value->TypeFromData()) value->Entity = from_data;
  return value;
}

std::unique_ptr<TStructVal> TStructVal::Copy() const {
  return std::unique_ptr<TStructVal>(static_cast<TStructVal*>(Clone(false).release()));
}

TType* TStructVal::Type() const {
  // Asked on every read and change of a value.
  return ExactOrDynamicCast<TType>(Entity);
}

// An address already present is kept as it is; only a missing one is derived, and it then names
// the whole object without steps.
void TStructVal::SetPoint(std::unique_ptr<THDSPoint> point) {
  point_ = std::move(point);
  if (address_ == nullptr && point_ != nullptr && point_->Blob() != nullptr)
    address_ = TAtomDataAddr::CreateFor(CustomObjGetID(point_->Blob()));
}

// Answers from the point and not from the address, so a value with an address but no attached
// object gives 0.
TIDO TStructVal::ObjectID() const {
  if (point_ == nullptr || point_->Blob() == nullptr) return 0;
  return CustomObjGetID(point_->Blob());
}

int32_t TStructVal::LastActionNo() const {
  if (point_ == nullptr) RaiseError("not assigned(Point)");
  uint8_t header[kObjHeaderSize];
  point_->ReadObjectHeader(header);
  return static_cast<int32_t>(GetLE32(header + kObjHdrLastAction));
}

// Writes through the header pointer in place, while the getter reads a copy. The number goes
// through an unsigned 32-bit field and back, so -1 is read again as -1.
void TStructVal::SetLastActionNo(int32_t number) {
  if (point_ == nullptr) RaiseError("not assigned(Point)");
  PutLE32(point_->ObjectHeader() + kObjHdrLastAction, static_cast<uint32_t>(number));
}

void TStructVal::RequirePoint() const {
  if (point_ == nullptr) throw ETransactError("нет объекта данных");
}

// The range is checked before the lookup. Nil is an ordinary answer here: SaveTo uses it to skip
// numbers without an attribute, and RequireAttr turns it into an error.
TAttr* TStructVal::AttrByID(int32_t ida) const {
  TType* type = Type();
  if (type == nullptr || !type->IDAInRange(ida)) return nullptr;
  return type->Attrs->ByID(ida);
}

TAttr& TStructVal::RequireAttr(int32_t ida) const {
  TAttr* attr = AttrByID(ida);
  if (attr == nullptr) RaiseErrorFmt("Атрибут IDA=%d отсутствует в типе %s", ida, EntityName(Entity));
  return *attr;
}

// Finds the counterpart in this value's type by number alone; names and value types are not
// compared.
TAttr* TStructVal::MapAttr(const TAttr* attr) const { return attr == nullptr ? nullptr : AttrByID(attr->IDA); }

std::unique_ptr<TCustomVal> TStructVal::ReadAttr(int32_t ida, int32_t element) {
  return StoreOf(RequireAttr(ida)).ReadValue(*this, ida, element);
}

void TStructVal::WriteAttr(int32_t ida, int32_t element, const TCustomVal* value, uint8_t mode) {
  TAttr& attr = RequireAttr(ida);
  std::unique_ptr<TCustomVal> untagged;
  auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value));
  // A root tag is dropped only when a single reference is paired with a multiple attribute; in
  // other cases the address is written with its tag.
  if (address != nullptr && address->RootTag() != 0 && IsReferenceAttr(attr) && attr.IsSingle() &&
      attr.PairedAttr != nullptr && attr.PairedAttr->IsMulti()) {
    ValueEngineLog().Write("Значение содержит лишнюю реляцию !!! " + EntityName(Entity) + " " + attr.FullName() +
                           ": " + value->GetText());
    // The caller's value is const, so the tag is cleared on a clone. The clone is declared at
    // function level because value points to it until WriteValue returns.
    untagged = value->Clone();
    static_cast<TAtomDataAddr*>(ValAtom(untagged.get()))->SetRootTag(0);
    value = untagged.get();
  }
  StoreOf(attr).WriteValue(*this, ida, element, value, mode);
}

uint8_t TStructVal::AttrValueState(int32_t ida, int32_t element) {
  return StoreOf(RequireAttr(ida)).GetState(*this, ida, element);
}

void TStructVal::SetAttrValueState(int32_t ida, int32_t element, uint8_t state) {
  StoreOf(RequireAttr(ida)).SetState(*this, ida, state, element);
}

// Flag 2 is the byte's bit of value 8, the hidden mark; flag 3 below is the bit of value 16,
// recalculation needed. The numbers in these names are not bit values.
bool TStructVal::AttrFlag2(int32_t ida, int32_t element) { return StoreOf(RequireAttr(ida)).GetFlag8(*this, ida, element); }

void TStructVal::SetAttrFlag2(int32_t ida, int32_t element, bool flag) {
  StoreOf(RequireAttr(ida)).SetFlag8(*this, ida, flag, element);
}

bool TStructVal::AttrFlag3(int32_t ida, int32_t element) {
  return StoreOf(RequireAttr(ida)).GetFlag16(*this, ida, element);
}

void TStructVal::SetAttrFlag3(int32_t ida, int32_t element, bool flag) {
  StoreOf(RequireAttr(ida)).SetFlag16(*this, ida, flag, element);
}

const uint8_t* TStructVal::AttrRawCell(int32_t ida, int32_t element, int32_t& size) {
  return StoreOf(RequireAttr(ida)).ReadData(*this, ida, element, size);
}

// The state is tested first because the cell holds a modifier handle only in that state; otherwise
// its bytes are ordinary data.
TModifier* TStructVal::AttrModifier(int32_t ida, int32_t element) {
  if (AttrValueState(ida, element) != dkModifier) return nullptr;
  RequirePoint();
  return ReadModifierRef(*point_, ida, element);
}

// The handle matters only for the modifier kind, where it is written as 4 little-endian bytes.
// With another kind the cell gets no data, whatever handle is passed.
void TStructVal::WriteAttrCell(int32_t ida, int32_t element, uint8_t kind, uint32_t modifier_handle) {
  uint8_t bytes[4];
  PutLE32(bytes, modifier_handle);
  StoreOf(RequireAttr(ida)).WriteData(*this, ida, element, kind == dkModifier ? bytes : nullptr,
                                      kind == dkModifier ? 4 : 0, kind);
}

bool TStructVal::IsAttrEmpty(int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> value = ReadAttr(ida, element);
  return value == nullptr || value->IsEmpty();
}

// Tries the sources in order: the type number in the data, then the word in the object header,
// with the class root as the fallback. The header describes the whole object, so a nested
// structure does not use it and stays at the class root when its data names no type.
void TStructVal::RefreshType() {
  Entity = ClassRoot();
  if (TType* from_data = TypeFromData()) {
    Entity = from_data;
  } else if (!IsNested() && point_ != nullptr && point_->Blob() != nullptr) {
    uint8_t header[kObjHeaderSize];
    point_->ReadObjectHeader(header);
    if (TType* stored = DeclaredTypeOrNil(static_cast<int32_t>(GetLE32(header + kObjHdrCreatorWord))))
      Entity = stored;
  }
}

void TStructVal::Descend(int32_t ida, int32_t element) {
  RequirePoint();
  TAttr& attr = RequireAttr(ida);
  if (address_ == nullptr) address_ = std::make_unique<TAtomDataAddr>();
  // The step is added before the checks below. When one of them throws, address and point no
  // longer agree and the value is to be discarded, as TryStructValFor does.
  address_->AddStepOf(static_cast<uint32_t>(ida), element);
  if (IsReferenceAttr(attr)) {
    std::unique_ptr<TCustomVal> read = ReadAttr(ida, element);
    auto* target = dynamic_cast<TAtomDataAddr*>(ValAtom(read.get()));
    // An empty reference leads nowhere.
    if (target == nullptr || target->ObjectID() == 0) throw ETransactError("обращение к отсутствующему объекту");
    // From here the value leaves its object. If attribute 5 of object 10 refers to object 20, the
    // address becomes object 20 without steps, and the reference's own path is then applied. The
    // target stays valid throughout because read owns it.
    point_.reset();
    address_ = TAtomDataAddr::CreateFor(target->ObjectID());
    point_ = HDSPService::CreateByID(target->ObjectID());
    // The type must be renewed before the path is applied, since each Descend looks up its
    // attribute in the current type.
    RefreshType();
    ApplyPath(*target);
    return;
  }
  const uint8_t state = AttrValueState(ida, element);
  if (IsNoValue(state)) throw ETransactError("обращение к отсутствующему объекту");
  // While a modification is pending, the cell holds only a handle and the structure is in the
  // modifier's new value. Its point is cloned, so that moving this value does not move the
  // modifier's.
  if (state == dkModifier) {
    auto* modifier = dynamic_cast<TSingleModifier*>(ReadModifierRef(*point_, ida, element));
    auto* built = modifier == nullptr ? nullptr : dynamic_cast<TStructVal*>(modifier->NewValue());
    if (built == nullptr || built->point_ == nullptr) RaiseAlgorithmError("not (Modifier is TSingleModifier)");
    point_ = built->point_->Clone();
  } else {
    point_->Enter(ida, element);
  }
  RefreshType();
}

// The length is checked before the first step, so a path that is too short raises without moving
// the value. Steps are numbered from 1.
void TStructVal::DescendPath(const TAtomCustomPath& path, int32_t n) {
  if (path.StepCount() < n) RaiseError("Path.Len < CrossLen");
  for (int32_t i = 1; i <= n; ++i) Descend(static_cast<int32_t>(path.StepAttr(i)), path.StepElement(i));
}

// Stops on the structure that holds the last attribute: for 3 steps it descends 2 and takes the
// attribute and element from the third. An empty path gives nil and element 0 and leaves the value
// in place; nil also means that the reached type lacks the attribute.
TAttr* TStructVal::ResolvePath(const TAtomCustomPath& path, int32_t& element) {
  element = 0;
  if (path.StepCount() == 0) return nullptr;
  DescendPath(path, path.StepCount() - 1);
  const TAtomStep last = path.Step(path.StepCount());
  element = last.Element;
  return AttrByID(static_cast<int32_t>(last.IDA));
}

std::unique_ptr<TStructVal> TStructVal::ResolvedCopy(const TAtomCustomPath& path, TAttr*& attr,
                                                     int32_t& element) const {
  std::unique_ptr<TStructVal> copy = Copy();
  attr = copy->ResolvePath(path, element);
  return copy;
}

std::unique_ptr<TStructVal> TStructVal::DescendCopy(int32_t ida, int32_t element,
                                                    const std::function<void(TStructVal&)>& apply) const {
  std::unique_ptr<TStructVal> copy = Copy();
  copy->Descend(ida, element);
  if (apply) apply(*copy);
  return copy;
}

// Continues from where the value stands instead of starting at the root. The argument must not be
// this value's own address, because Descend extends or replaces that while the loop reads it.
void TStructVal::ApplyPath(const TAtomDataAddr& address) {
  if (address_ == nullptr) address_ = TAtomDataAddr::CreateFor(ObjectID());
  address_->SetRootTag(address.RootTag());
  for (int32_t i = 1; i <= address.StepCount(); ++i)
    Descend(static_cast<int32_t>(address.StepAttr(i)), address.StepElement(i));
}

// The old address is replaced first, so the argument must not refer to it. Object 0 leaves the
// value without a point: the steps are not applied and Entity keeps its former type.
void TStructVal::SetAddr(const TAtomDataAddr& address) {
  address_ = TAtomDataAddr::CreateFor(address.ObjectID());
  point_.reset();
  if (address.ObjectID() == 0) return;
  point_ = HDSPService::CreateByID(address.ObjectID());
  RefreshType();
  ApplyPath(address);
}

// For a reference only a nonzero identifier is checked; the target is not opened. An unknown
// attribute answers false, but one that is neither a reference nor nested raises an error.
bool TStructVal::HasObjectAt(int32_t ida, int32_t element) {
  RequirePoint();
  TAttr* attr = AttrByID(ida);
  if (attr == nullptr) return false;
  if (IsReferenceAttr(*attr)) {
    std::unique_ptr<TCustomVal> read = ReadAttr(ida, element);
    auto* target = dynamic_cast<TAtomDataAddr*>(ValAtom(read.get()));
    return target != nullptr && target->ObjectID() != 0;
  }
  if (IsNestedAttr(*attr)) return !IsNoValue(AttrValueState(ida, element));
  RaiseIfElseError("NewVal is ...");
}

// Zero for n means the whole path: with 3 steps, 0 checks all three, 2 checks the first two and 4
// answers false. The walk runs on a copy, and each step is tested before Descend, which would
// throw on a missing object.
bool TStructVal::PathExists(const TAtomCustomPath& path, int32_t n) const {
  const int32_t steps = n == 0 ? path.StepCount() : n;
  if (steps > path.StepCount()) return false;
  std::unique_ptr<TStructVal> copy = Copy();
  for (int32_t i = 1; i <= steps; ++i) {
    const auto ida = static_cast<int32_t>(path.StepAttr(i));
    if (!copy->HasObjectAt(ida, path.StepElement(i))) return false;
    copy->Descend(ida, path.StepElement(i));
  }
  return true;
}

// The point is not moved upwards; the object is opened again and the path walked without its last
// step. An address of object 10 with steps 5 and 7 gives the structure at step 5.
std::unique_ptr<TStructVal> TStructVal::OwnerValue() const {
  if (!IsNested()) return nullptr;
  std::unique_ptr<TStructVal> owner = CreateByID(address_->ObjectID());
  auto path = CloneDataAddr(address_.get());
  path->SetCount(path->StepCount() - 1);
  owner->ApplyPath(*path);
  return owner;
}

// Reads the point directly and not through StoreOf, which needs an attribute and therefore a type,
// while TypeFromData calls this to find the type. A null cell or a pending modifier gives nil and
// size 0.
const uint8_t* TStructVal::RootData(int32_t ida, int32_t& size) const {
  size = 0;
  if (point_ == nullptr || point_->KindAt(ida, 0) != dkData) return nullptr;
  return point_->ReadDataAt(ida, 0, size);
}

// Attribute 1 keeps the type number as a floating-point atom: a stored 12.0 gives type 12 if at
// least 12 types are declared. A null atom or an undeclared number gives nil, and callers keep the
// type they had.
TType* TStructVal::TypeFromData() const {
  int32_t size = 0;
  const uint8_t* data = RootData(1, size);
  if (data == nullptr) return nullptr;
  // Asked for every object a value is made for: the atom lives on the stack.
  TAtomFloat idt;
  idt.SetData(data, size);
  if (idt.IsNull()) return nullptr;
  return DeclaredTypeOrNil(static_cast<int64_t>(idt.Value()));
}

// Attribute 2 keeps the deletion mark; no data or a null atom means not deleted.
bool TStructVal::IsDeleted() const {
  int32_t size = 0;
  const uint8_t* data = RootData(2, size);
  if (data == nullptr) return false;
  TAtomLogic deleted;
  deleted.SetData(data, size);
  return !deleted.IsNull() && deleted.Value();
}

bool TStructVal::HasHierarchy() const {
  TType* type = Type();
  return type != nullptr && type->HierarchyAttr != nullptr;
}

bool TStructVal::IsHierarchyTop() {
  if (!HasHierarchy()) return false;
  return IsAttrEmpty(Type()->HierarchyAttr->IDA, 0);
}

// The children are in the attribute paired with the hierarchy attribute, and having no such pair
// counts as no children. A type without a hierarchy answers false, so false alone does not prove
// that children exist.
bool TStructVal::HierChildrenEmpty() {
  if (!HasHierarchy()) return false;
  TAttr* inverse = Type()->HierarchyAttr->PairedAttr;
  return inverse == nullptr || IsAttrEmpty(inverse->IDA, 0);
}

std::string TStructVal::DisplayText() {
  TAttr* display = CaptionAttrOf(Type());
  if (display == nullptr) return {};
  // A failed read becomes a marker text, so one unreadable attribute does not break the caller
  // that only wants a caption.
  try {
    std::unique_ptr<TCustomVal> value = ReadAttr(display->IDA, 0);
    return ValText(value.get());
  } catch (const std::exception&) {
    return "<error>";
  }
}

uint8_t* TStructVal::ObjectHeader() {
  RequirePoint();
  return point_->ObjectHeader();
}

void TStructVal::ReadObjectHeader(void* buffer) const {
  RequirePoint();
  point_->ReadObjectHeader(buffer);
}

// With take the caller's pointer is left nil; without it the caller keeps its point and this value
// gets a clone. The point must not be nil in the second case. The address is left unchanged.
void TStructVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  point_ = take ? std::move(point) : point->Clone();
  if (TType* from_data = TypeFromData()) Entity = from_data;
}

void TStructVal::SaveTo(THDSPoint& point) const {
  TType* type = Type();
  if (type == nullptr || point_ == nullptr) return;
  auto& self = const_cast<TStructVal&>(*this);  // reading moves nothing of the value
  THDSPoint* target = &point;
  for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    if (AttrByID(ida) == nullptr) continue;
    std::unique_ptr<TCustomVal> value = self.ReadAttr(ida, 0);
    // The guard keeps the target on this attribute's child for one iteration, so the next
    // attribute is entered from the same level again.
    THDSEnter at(*target, ida, 0);
    if (value == nullptr)
      target->WriteDataKind(nullptr, 0, dkNull);
    else
      value->SaveTo(*target);
  }
}

std::string TStructVal::GetText() const {
  TType* type = Type();
  if (type == nullptr || point_ == nullptr) return {};
  auto& self = const_cast<TStructVal&>(*this);
  std::string text;
  for (TAttr* attr = nullptr; type->NextAttr(attr);) {
    text += "/";
    if (IsSecretAttr(attr)) {
      text += "***";  // a user's password is in no text
      continue;
    }
    if (self.AttrValueState(attr->IDA, 0) == dkModifier) {
      text += "МОДИФИКАТОР";
      continue;
    }
    std::unique_ptr<TCustomVal> value = self.ReadAttr(attr->IDA, 0);
    text += ValText(value.get());
  }
  return text;
}

void TStructVal::AssignFrom(const TCustomVal& source, bool deep) {
  TSingleVal::AssignFrom(source, deep);
  auto* from = dynamic_cast<const TStructVal*>(&source);
  if (from == nullptr || from == this) return;
  // A deep copy puts the contents into a new empty point, a shallow one only clones the source's
  // point. The address is cloned either way, so later descents of one value do not change the
  // other's.
  if (from->point_ == nullptr) {
    point_.reset();
  } else if (deep) {
    std::unique_ptr<THDSPoint> copy = HDSPPtr::CreateEmpty(true);
    CopyPointInto(*from->point_, *copy);
    point_ = std::move(copy);
  } else {
    point_ = from->point_->Clone();
  }
  address_ = from->address_ == nullptr ? nullptr : CloneDataAddr(from->address_.get());
}

bool TStructVal::IsEmpty() const { return point_ == nullptr || IsNoValue(point_->Kind()); }

bool TryStructValFor(const TAtomDataAddr& address, std::unique_ptr<TStructVal>& value) {
  value.reset();
  // Opening the object stays outside the try, so its errors reach the caller; only a failure along
  // the path becomes false, with value left nil.
  std::unique_ptr<TStructVal> made = TStructVal::CreateByID(address.ObjectID());
  try {
    if (!made->PathExists(address, 0)) return false;
    made->ApplyPath(address);
  } catch (const Exception&) {
    return false;
  }
  value = std::move(made);
  return true;
}

// --- TArrayVal ---

TArrayVal::TArrayVal() = default;
TArrayVal::~TArrayVal() = default;

int32_t TArrayVal::Count() const { return point_ == nullptr ? 0 : point_->Count(); }

// The address ends with the step of the array attribute itself; dropping it gives the owner, from
// which element i is read. Elements count from 1, as element 0 would read the whole array again.
// The owner is rebuilt on each call, so long loops are costly.
std::unique_ptr<TCustomVal> TArrayVal::Item(int32_t i) const {
  if (address_ == nullptr || address_->StepCount() == 0) RaiseError("нет объекта данных");
  auto owner_address = CloneDataAddr(address_.get());
  owner_address->SetCount(owner_address->StepCount() - 1);
  std::unique_ptr<TStructVal> owner = TStructVal::CreateFor(*owner_address);
  return owner->ReadAttr(IDA, i);
}

void TArrayVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  point_ = take ? std::move(point) : point->Clone();
}

// The count comes from the point but the items come through the address, so both must be set. A
// nil item is written as a null cell, which keeps the later elements at their numbers.
void TArrayVal::SaveTo(THDSPoint& point) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    std::unique_ptr<TCustomVal> item = Item(i);
    THDSEnter at(point, i, 0);
    if (item == nullptr)
      point.WriteDataKind(nullptr, 0, dkNull);
    else
      item->SaveTo(point);
  }
}

void TArrayVal::CopyHeader(const TCustomVal& source) {
  if (auto* from = dynamic_cast<const TArrayVal*>(&source)) {
    IDA = from->IDA;
    ElementCount = from->ElementCount;
    KeyType = from->KeyType;
  }
}

// The base header is copied by a qualified call because the override copies only the array's own
// fields. The deep flag has no effect: the point is cloned in both cases.
void TArrayVal::AssignFrom(const TCustomVal& source, bool deep) {
  TCustomVal::CopyHeader(source);
  CopyHeader(source);
  if (auto* from = dynamic_cast<const TArrayVal*>(&source)) {
    if (from == this) return;
    ElementKind = from->ElementKind;
    point_ = from->point_ == nullptr ? nullptr : from->point_->Clone();
    address_ = from->address_ == nullptr ? nullptr : CloneDataAddr(from->address_.get());
  }
  (void)deep;
}

}  // namespace qx
