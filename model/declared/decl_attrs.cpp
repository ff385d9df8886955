/*
 * Implements the slot tables of the declared model and the copying, ownership and lookup of the
 * entities in them. A slot's state decides whether the table frees its entity, so ownership must
 * be settled before a state changes or an entity is taken out. Entities enter a slot through
 * Store, which numbers and registers them. Assign clones the functionals but shares the types,
 * attributes and sockets that the source points to. The lookups at the end give nil for a missing
 * owner or an identifier out of range, and the context resolvers pick the type by socket kind.
 */
#include "model/declared/decl_attrs.h"

#include <strings.h>

#include <typeinfo>
#include <utility>

#include "foundation/cells/errors.h"
#include "model/atoms/value_physic.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

// --- slot tables ---

void TSlotTraits<TAttrsRec>::SetID(TAttr* entity, int32_t id) { entity->IDA = id; }
void TSlotTraits<TSocketsRec>::SetID(TSocket* entity, int32_t id) { entity->IDS = id; }
void TSlotTraits<TResourcesRec>::SetID(TResource* entity, int32_t id) { entity->IDF = id; }

template <class R>
TDeclSlots<R>::~TDeclSlots() {
  // From the last slot down, as a list deletes its items; each slot reads as a hole once freed.
  for (size_t i = slots_.size(); i-- > 0;) {
    R& rec = slots_[i];
    E* entity = T::Entity(rec);
    const bool owned = Owns(rec.State);
    // Cleared before the delete, so a destructor that looks at this slot finds nil and not a
    // half-destroyed object.
    T::Entity(rec) = nullptr;
    if (owned) delete entity;
  }
}

template <class R>
R& TDeclSlots<R>::Slot(int32_t id) {
  // Identifiers count from 1 but the error names the 0-based index: Id 0 is reported as -1.
  if (!InRange(id)) RaiseListIndexError(id - 1);
  return slots_[static_cast<size_t>(id - 1)];
}

template <class R>
const R& TDeclSlots<R>::Slot(int32_t id) const {
  if (!InRange(id)) RaiseListIndexError(id - 1);
  return slots_[static_cast<size_t>(id - 1)];
}

template <class R>
void TDeclSlots<R>::Store(int32_t id, E* entity) {
  // The state is not consulted, so an inherited entity is renumbered too. Its slot number here
  // must therefore equal its number in the table that owns it.
  T::Entity(Slot(id)) = entity;
  if (entity == nullptr) return;
  T::SetID(entity, id);
  RegisterInMDecl(entity);
}

template <class R>
int32_t TDeclSlots<R>::Add(const R& rec) {
  // The record goes in first because Store reaches it through Slot, which checks the range.
  // Growing the vector may move the records, so a reference obtained from Slot does not outlive an
  // Add.
  slots_.push_back(rec);
  const int32_t id = Count();
  Store(id, T::Entity(rec));
  return id;
}

template <class R>
void TDeclSlots<R>::Put(int32_t id, E* entity) {
  R& rec = Slot(id);
  E* old = T::Entity(rec);
  // Putting back the entity already held must not free it. The slot's state is the same after Put
  // as before, so an entity put into a hole is not owned until SetState says so.
  if (old != entity && old != nullptr && Owns(rec.State)) {
    const uint8_t state = rec.State;
    rec.State = T::kHole;
    T::Entity(rec) = nullptr;
    delete old;
    // rec is used again after the delete, so the destructor of the old entity must not add or
    // remove slots in this table.
    rec.State = state;
  }
  Store(id, entity);
}

template <class R>
void TDeclSlots<R>::MakeHole(int32_t id, R& old) {
  R& rec = Slot(id);
  // The caller gets the state along with the entity and can tell from it whether the entity was
  // owned. Nothing is freed, and the entity keeps its identifier.
  old = rec;
  rec.State = T::kHole;
  T::Entity(rec) = nullptr;
}

// The member templates are defined in this unit only, so a further record type needs its own
// instantiation here besides its TSlotTraits.
template class TDeclSlots<TAttrsRec>;
template class TDeclSlots<TSocketsRec>;
template class TDeclSlots<TResourcesRec>;

void TSockets::SetSlot(int32_t id, uint8_t state, TSocket* socket) {
  TSocketsRec& rec = Slot(id);
  TSocket* old = rec.Socket;
  // Whether the old socket is this table's to free is a matter of the state it was held in.
  const bool owned = old != nullptr && old != socket && Owns(rec.State);
  // The state is replaced and the pointer cleared before the old socket is destroyed; Mark stays
  // as it was.
  rec.State = state;
  rec.Socket = nullptr;
  if (owned) delete old;
  Store(id, socket);
}

void TSockets::Delete(int32_t id) {
  TSocketsRec& rec = Slot(id);
  if (rec.State == srsBase) {
    TSocket* old = rec.Socket;
    rec.Socket = nullptr;
    delete old;
  }
  slots_.erase(slots_.begin() + (id - 1));
  // Deleting Id 2 of 4 leaves a Count of 3, and the former slots 3 and 4 get IDS 2 and 3.
  // Inherited sockets are passed over because their IDS belongs to the table that owns them.
  for (int32_t i = id; i <= Count(); ++i) {
    TSocketsRec& later = slots_[static_cast<size_t>(i - 1)];
    if (later.State == srsBase && later.Socket != nullptr) later.Socket->IDS = i;
  }
}

// --- TAttr ---

TAttr::TAttr() : Sockets(std::make_unique<TSockets>()) {}

TAttr::~TAttr() {
  IDA = kDestroyedID;
  // Frees the sockets ahead of the functionals, which would go first if this were left to the
  // destruction of the members in reverse order.
  Sockets.reset();
}

void TAttr::Replace(std::unique_ptr<TFunctional>& place, std::unique_ptr<TFunctional> func) {
  // Here func and place own the same object, or both are nil. A plain move would free the object
  // and leave place pointing at freed memory.
  if (func.get() == place.get()) {
    (void)func.release();  // the same object again: it is already held
    return;
  }
  place = std::move(func);
}

void TAttr::Assign(const TDeclEntity& source) {
  // A source of another class throws std::bad_cast here, before anything has changed.
  const auto& s = dynamic_cast<const TAttr&>(source);
  TDeclEntity::Assign(s);
  // Without this stop, assigning an attribute to itself would replace its functionals by clones
  // and leave outside pointers to the old ones dangling.
  if (&s == this) return;
  constexpr uint16_t kCopied = 1u << kAttrIsDynamic | 1u << kAttrIsAutoFill | 1u << kAttrIsLateFill |
                               1u << kAttrKeyUnique | 1u << kAttrIsObjHEntry;
  Name = s.Name;
  Physic = s.Physic;
  AType = s.AType;
  Exactness = s.Exactness;
  // Only the bits in kCopied come from the source. Flags 0x54 assigned from 0x83 become 0x53: bits
  // 4 and 6 stay, bit 2 is cleared, bits 0 and 1 arrive and the source's bit 7 is left behind.
  Flags = static_cast<uint16_t>((Flags & ~kCopied) | (s.Flags & kCopied));
  // A clone would name the source as its owner, which may be freed first (a redefinition outlives
  // the attribute it was copied from).
  const auto own_clone = [this](const TFunctional* func) {
    std::unique_ptr<TFunctional> copy = TFunctional::Clone(func);
    if (copy != nullptr) copy->Owner = this;
    return copy;
  };
  SetInitFunc(own_clone(s.InitFunc()));
  SetCalcFunc(own_clone(s.CalcFunc()));
  SetLimitFunc(own_clone(s.LimitFunc()));
  ElementCount = s.ElementCount;
  ElementNames.Assign(s.ElementNames);
  KeyType = s.KeyType;
  KeyComplex = s.KeyComplex;
  KeyEtn = s.KeyEtn;
  AuxText = s.AuxText;
  X1 = s.X1;
  VTL_TABOO.Assign(&s.VTL_TABOO);
  VTL_LEGAL.Assign(&s.VTL_LEGAL);
  DelTrigger = s.DelTrigger;
  RstrDelTrgr = s.RstrDelTrgr;
  RstrLackTrgr = s.RstrLackTrgr;
  IOMask = s.IOMask;
  Store = s.Store;
  EVisibility = s.EVisibility;
  GUID = s.GUID;
}

std::unique_ptr<TAttr> TAttr::Copy() const {
  std::unique_ptr<TAttr> copy(NewOfSameClass());
  // Catches a descendant that does not override NewOfSameClass; its copy would be of the base
  // class and lack the descendant's own fields.
  if (typeid(*copy) != typeid(*this)) RaiseAlgorithmError("NewOfSameClass gives the same class");
  copy->Assign(*this);
  return copy;
}

std::unique_ptr<TAttr> TAttr::CreateRedefinition() const {
  std::unique_ptr<TAttr> copy = Copy();
  copy->UID = 0;
  copy->Revision = 0;
  copy->GUID.clear();
  for (int32_t i = 1; i <= Sockets->Count(); ++i) {
    TSocketsRec rec;
    Sockets->GetSlot(i, rec);
    const bool hole = rec.State == srsHole || rec.Socket == nullptr;
    // Holes are added too, so that each socket keeps its position: with slot 2 a hole, the third
    // socket is still IDS 3. Add writes that number into the shared socket itself. The copy never
    // frees these sockets, so their owner must outlive its use of them.
    copy->Sockets->Add({hole ? uint8_t(srsHole) : uint8_t(srsInherited), hole ? nullptr : rec.Socket, rec.Mark});
  }
  return copy;
}

TFunctional* TAttr::FunctionalOfKind(uint8_t role) const {
  switch (role) {
    case 0: return nullptr;
    case 1: return InitFunc();
    case 2: return CalcFunc();
    case 3: return LimitFunc();
    case 4: return nullptr;
    default: RaiseCaseError("AInFuncKind");
  }
}

void TAttr::SetFlag(int bit, bool on) {
  // Other bits are ignored without an error, and Flag reads them as false.
  if (bit < 0 || bit > 15) return;
  if (on) Flags = static_cast<uint16_t>(Flags | 1u << bit);
  else Flags = static_cast<uint16_t>(Flags & ~(1u << bit));
}

TType* TAttr::ValueType() const {
  TType* first = VTL_LEGAL.First();
  return VTL_LEGAL.Count() > 0 ? first : AType;
}

int32_t TAttr::NarrowedIDT() const {
  const TType* v = ValueType();
  // 0 means not narrowed: VTL_LEGAL is empty or begins with AType itself.
  return IsNarrowed() && v != nullptr ? v->IDT : 0;
}

std::string TAttr::FullName() const {
  std::string text;
  if (AType == nullptr || AType->IsStructured()) {
    // A structured value type "Order" with Name "Main" gives "Order_Main", or "[U] Order_Main" for
    // a unique key. Without an AType the same Name gives "Attr_Main".
    const TType* v = ValueType();
    text = AType == nullptr || v == nullptr ? std::string("Attr") : v->Name;
    if (!Name.empty()) text += "_" + Name;
  } else {
    text = Name;
  }
  if (Flag(kAttrKeyUnique)) text = "[U] " + text;
  return text;
}

std::string TAttr::ElementName(int32_t n) const {
  if (n >= 1 && n <= ElementNames.Count() && !ElementNames[n - 1].empty()) return ElementNames[n - 1];
  return "<" + IntToStr(n) + ">";
}

bool TAttr::IsInterval() const { return PhysicComplexity(Physic) == vcInterval; }
bool TAttr::IsOutside() const { return PhysicMethod(Physic) == vmOutside; }
bool TAttr::IsMulti() const { return ValuePhysicIsMulti(Physic); }
// The qualification is needed because the member of the same name hides the free function.
bool TAttr::PhysicFlag() const { return qx::PhysicFlag(Physic) != 0; }
bool TAttr::IsSingleScalar() const { return IsSingle() && AType != nullptr && AType->IsScalar(); }

bool TAttr::IsLateFillRelation() const {
  return Flag(kAttrIsLateFill) && AType != nullptr && AType->IsClass() && PairedAttr != nullptr;
}

bool TAttr::IsSuperObjectRef() const { return AType != nullptr && AType->IDT == kIDTSuperclass; }

bool TAttr::NextSocket(TSocket*& cursor, uint8_t mask) const {
  // The walk resumes after the cursor's own IDS, so the cursor socket must stay alive and keep its
  // number between calls. From IDS 2 with slot 3 a hole, the next candidate is slot 4.
  for (int32_t i = cursor == nullptr ? 1 : cursor->IDS + 1; i <= Sockets->Count(); ++i) {
    TSocketsRec rec;
    Sockets->GetSlot(i, rec);
    if (rec.State == srsHole || rec.Socket == nullptr) continue;
    // A Mark of 2 passes with mask 1 but is skipped with mask 3; mask 0 disregards the marks.
    if (rec.Socket->Deleted || rec.Socket->PendingRemoval || (rec.Mark & mask) != 0) continue;
    if (rec.Socket->NewMark) continue;  // made in the running new-socket batch
    cursor = rec.Socket;
    return true;
  }
  cursor = nullptr;
  return false;
}

// --- TSocket ---

TSocket::~TSocket() { IDS = kDestroyedID; }

void TSocket::Assign(const TDeclEntity& source) {
  const auto& s = dynamic_cast<const TSocket&>(source);
  TDeclEntity::Assign(s);
  if (&s == this) return;
  // Bit 6 is the gap in the low byte: SockFlags 0 assigned from 0xC1 becomes 0x81.
  constexpr uint16_t kCopied = 0x3F | 0x80;
  Kind = s.Kind;
  Element = s.Element;
  SockFlags = static_cast<uint16_t>((SockFlags & ~kCopied) | (s.SockFlags & kCopied));
  // The links are copied as plain pointers, and the entities they lead to are not told of the new
  // socket. IDS and the run-time marks are not taken over.
  SetA = s.SetA;
  GetCtxA = s.GetCtxA;
  GetA = s.GetA;
  SetS = s.SetS;
  GetCtxS = s.GetCtxS;
  GetS = s.GetS;
  GetCtxA2 = s.GetCtxA2;
  GetCtxS2 = s.GetCtxS2;
  Vector = s.Vector;
  Code2 = s.Code2;
  Code1 = s.Code1;
  // Each socket frees its own functionals, so sharing the pointers would free them twice.
  SetOutFunc(TFunctional::Clone(s.OutFunc()));
  SetSrcFunc(TFunctional::Clone(s.SrcFunc()));
  Code3 = s.Code3;
  SocketType = s.SocketType;
}

void TSocket::SetOutFunc(std::unique_ptr<TFunctional> func) {
  // The same guard as in TAttr::Replace, against freeing the functional that is being kept.
  if (func.get() == out_func_.get()) {
    (void)func.release();
    return;
  }
  out_func_ = std::move(func);
}

void TSocket::SetSrcFunc(std::unique_ptr<TFunctional> func) {
  if (func.get() == src_func_.get()) {
    (void)func.release();
    return;
  }
  src_func_ = std::move(func);
}

TAttr* TSocket::LinkAttr(int direction) const {
  switch (direction) {
    case 0: return GetA;
    case 1: return SetA;
    case 2: return GetCtxA;
    case 3: return GetCtxA2;
    default: RaiseCaseError("ADirection");
  }
}

// Numbered as in LinkAttr, so one direction yields both the attribute and the socket of a link.
TSocket* TSocket::LinkSocket(int direction) const {
  switch (direction) {
    case 0: return GetS;
    case 1: return SetS;
    case 2: return GetCtxS;
    case 3: return GetCtxS2;
    default: RaiseCaseError("ADirection");
  }
}

void TSocket::SetFlag(int bit, bool on) {
  if (bit < 0 || bit > 15) return;
  if (on) SockFlags = static_cast<uint16_t>(SockFlags | 1u << bit);
  else SockFlags = static_cast<uint16_t>(SockFlags & ~(1u << bit));
}

// --- TResource ---

void TResource::Assign(const TDeclEntity& source) {
  const auto& s = dynamic_cast<const TResource&>(source);
  TDeclEntity::Assign(s);
  // No test for self-assignment is needed, as these fields hold nothing that is freed or cloned.
  Name = s.Name;
  Code2 = s.Code2;
  Code1 = s.Code1;
  Value = s.Value;
}

std::unique_ptr<TResource> TResource::Copy() const {
  std::unique_ptr<TResource> copy(NewOfSameClass());
  if (typeid(*copy) != typeid(*this)) RaiseAlgorithmError("NewOfSameClass gives the same class");
  copy->Assign(*this);
  return copy;
}

std::unique_ptr<TResource> TResource::CopyAsNew() const {
  std::unique_ptr<TResource> copy = Copy();
  copy->UID = 0;
  copy->Revision = 0;
  return copy;
}

// --- navigation ---

TAttr* AttrOfType(const TType* type, int32_t ida) {
  // Tested first because ByID raises for an identifier outside the table; a hole within it gives
  // nil as well.
  if (type == nullptr || !type->Attrs->InRange(ida)) return nullptr;
  return type->Attrs->ByID(ida);
}

bool IsSecretAttr(const TAttr* attr) {
  return attr != nullptr && strcasecmp(attr->GUID.c_str(), kUserPasswordAttrGUID) == 0;
}

TResource* ResourceOfType(const TType* type, int32_t idf) {
  if (type == nullptr || !type->Resources->InRange(idf)) return nullptr;
  return type->Resources->ByID(idf);
}

TSocket* SocketOfAttr(const TAttr* attr, int32_t ids) {
  if (attr == nullptr || !attr->Sockets->InRange(ids)) return nullptr;
  return attr->Sockets->ByID(ids);
}

// With a non-zero idt the result of the lookup is returned as it is, without falling back to type.
TType* TypeOrOther(TType* type, int32_t idt) { return idt != 0 ? TypeByIDOrNil(idt) : type; }

// The type is set before the attribute is looked up, so a caller may receive a type together with
// a nil attribute when ida is out of range. An unknown kind raises and leaves type unchanged.
TAttr* ResolveGetContext(TType* own_type, TType* other_type, uint8_t kind, TType*& type, TType* alt_type, int32_t ida) {
  switch (kind) {
    case skParam:
    case skConstant:
      type = nullptr;
      return nullptr;
    case skTrpGet:
      type = alt_type != nullptr ? alt_type : other_type;
      return AttrOfType(type, ida);
    case skMain:
    case skTrpSet:
      type = own_type;
      return AttrOfType(type, ida);
    default:
      RaiseCaseError("AKind");
  }
}

// The transit kinds change sides against ResolveGetContext: skTrpSet uses the alternative or other
// type here and skTrpGet the own type. skParam, which has no source attribute there, does have a
// target in the own type.
TAttr* ResolveSetContext(TType* own_type, TType* other_type, uint8_t kind, TType*& type, TType* alt_type, int32_t ida) {
  switch (kind) {
    case skMain:
    case skParam:
    case skTrpGet:
      type = own_type;
      return AttrOfType(type, ida);
    case skTrpSet:
      type = alt_type != nullptr ? alt_type : other_type;
      return AttrOfType(type, ida);
    case skConstant:
      type = nullptr;
      return nullptr;
    default:
      RaiseCaseError("AKind");
  }
}

}  // namespace qx
