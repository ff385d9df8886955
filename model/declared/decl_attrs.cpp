#include "model/declared/decl_attrs.h"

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
    T::Entity(rec) = nullptr;
    if (owned) delete entity;
  }
}

template <class R>
R& TDeclSlots<R>::Slot(int32_t Id) {
  if (!InRange(Id)) RaiseListIndexError(Id - 1);
  return slots_[static_cast<size_t>(Id - 1)];
}

template <class R>
const R& TDeclSlots<R>::Slot(int32_t Id) const {
  if (!InRange(Id)) RaiseListIndexError(Id - 1);
  return slots_[static_cast<size_t>(Id - 1)];
}

template <class R>
void TDeclSlots<R>::Store(int32_t Id, E* entity) {
  T::Entity(Slot(Id)) = entity;
  if (entity == nullptr) return;
  T::SetID(entity, Id);
  RegisterInMDecl(entity);
}

template <class R>
int32_t TDeclSlots<R>::Add(const R& Rec) {
  slots_.push_back(Rec);
  const int32_t id = Count();
  Store(id, T::Entity(Rec));
  return id;
}

template <class R>
void TDeclSlots<R>::Put(int32_t Id, E* Entity) {
  R& rec = Slot(Id);
  E* old = T::Entity(rec);
  if (old != Entity && old != nullptr && Owns(rec.State)) {
    const uint8_t state = rec.State;
    rec.State = T::kHole;
    T::Entity(rec) = nullptr;
    delete old;
    rec.State = state;
  }
  Store(Id, Entity);
}

template <class R>
void TDeclSlots<R>::MakeHole(int32_t Id, R& Old) {
  R& rec = Slot(Id);
  Old = rec;
  rec.State = T::kHole;
  T::Entity(rec) = nullptr;
}

template class TDeclSlots<TAttrsRec>;
template class TDeclSlots<TSocketsRec>;
template class TDeclSlots<TResourcesRec>;

void TSockets::SetSlot(int32_t Id, uint8_t State, TSocket* Socket) {
  TSocketsRec& rec = Slot(Id);
  TSocket* old = rec.Socket;
  // Whether the old socket is this table's to free is a matter of the state it was held in.
  const bool owned = old != nullptr && old != Socket && Owns(rec.State);
  rec.State = State;
  rec.Socket = nullptr;
  if (owned) delete old;
  Store(Id, Socket);
}

void TSockets::Delete(int32_t Id) {
  TSocketsRec& rec = Slot(Id);
  if (rec.State == srsBase) {
    TSocket* old = rec.Socket;
    rec.Socket = nullptr;
    delete old;
  }
  slots_.erase(slots_.begin() + (Id - 1));
  for (int32_t i = Id; i <= Count(); ++i) {
    TSocketsRec& later = slots_[static_cast<size_t>(i - 1)];
    if (later.State == srsBase && later.Socket != nullptr) later.Socket->IDS = i;
  }
}

// --- TAttr ---

TAttr::TAttr() : Sockets(std::make_unique<TSockets>()) {}

TAttr::~TAttr() {
  IDA = kDestroyedID;
  Sockets.reset();
}

void TAttr::Replace(std::unique_ptr<TFunctional>& place, std::unique_ptr<TFunctional> func) {
  if (func.get() == place.get()) {
    (void)func.release();  // the same object again: it is already held
    return;
  }
  place = std::move(func);
}

void TAttr::Assign(const TDeclEntity& Source) {
  const auto& s = dynamic_cast<const TAttr&>(Source);
  TDeclEntity::Assign(s);
  if (&s == this) return;
  constexpr uint16_t kCopied = 1u << kAttrIsDynamic | 1u << kAttrIsAutoFill | 1u << kAttrIsLateFill |
                               1u << kAttrKeyUnique | 1u << kAttrIsObjHEntry;
  Name = s.Name;
  Physic = s.Physic;
  AType = s.AType;
  Exactness = s.Exactness;
  Flags = static_cast<uint16_t>((Flags & ~kCopied) | (s.Flags & kCopied));
  SetInitFunc(TFunctional::Clone(s.InitFunc()));
  SetCalcFunc(TFunctional::Clone(s.CalcFunc()));
  SetLimitFunc(TFunctional::Clone(s.LimitFunc()));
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
    copy->Sockets->Add({hole ? uint8_t(srsHole) : uint8_t(srsInherited), hole ? nullptr : rec.Socket, rec.Mark});
  }
  return copy;
}

TFunctional* TAttr::FunctionalOfKind(uint8_t Role) const {
  switch (Role) {
    case 0: return nullptr;
    case 1: return InitFunc();
    case 2: return CalcFunc();
    case 3: return LimitFunc();
    case 4: return nullptr;
    default: RaiseCaseError("AInFuncKind");
  }
}

void TAttr::SetFlag(int Bit, bool On) {
  if (Bit < 0 || Bit > 15) return;
  if (On) Flags = static_cast<uint16_t>(Flags | 1u << Bit);
  else Flags = static_cast<uint16_t>(Flags & ~(1u << Bit));
}

TType* TAttr::ValueType() const {
  TType* first = VTL_LEGAL.First();
  return VTL_LEGAL.Count() > 0 ? first : AType;
}

int32_t TAttr::NarrowedIDT() const {
  const TType* v = ValueType();
  return IsNarrowed() && v != nullptr ? v->IDT : 0;
}

std::string TAttr::FullName() const {
  std::string text;
  if (AType == nullptr || AType->IsStructured()) {
    const TType* v = ValueType();
    text = AType == nullptr || v == nullptr ? std::string("Attr") : v->Name;
    if (!Name.empty()) text += "_" + Name;
  } else {
    text = Name;
  }
  if (Flag(kAttrKeyUnique)) text = "[U] " + text;
  return text;
}

std::string TAttr::ElementName(int32_t N) const {
  if (N >= 1 && N <= ElementNames.Count() && !ElementNames[N - 1].empty()) return ElementNames[N - 1];
  return "<" + IntToStr(N) + ">";
}

bool TAttr::IsInterval() const { return PhysicComplexity(Physic) == vcInterval; }
bool TAttr::IsOutside() const { return PhysicMethod(Physic) == vmOutside; }
bool TAttr::IsMulti() const { return ValuePhysicIsMulti(Physic); }
bool TAttr::PhysicFlag() const { return qx::PhysicFlag(Physic) != 0; }
bool TAttr::IsSingleScalar() const { return IsSingle() && AType != nullptr && AType->IsScalar(); }

bool TAttr::IsLateFillRelation() const {
  return Flag(kAttrIsLateFill) && AType != nullptr && AType->IsClass() && PairedAttr != nullptr;
}

bool TAttr::IsSuperObjectRef() const { return AType != nullptr && AType->IDT == kIDTSuperclass; }

bool TAttr::NextSocket(TSocket*& Cursor, uint8_t Mask) const {
  for (int32_t i = Cursor == nullptr ? 1 : Cursor->IDS + 1; i <= Sockets->Count(); ++i) {
    TSocketsRec rec;
    Sockets->GetSlot(i, rec);
    if (rec.State == srsHole || rec.Socket == nullptr) continue;
    if (rec.Socket->Deleted || rec.Socket->PendingRemoval || (rec.Mark & Mask) != 0) continue;
    if (rec.Socket->NewMark) continue;  // made in the running new-socket batch
    Cursor = rec.Socket;
    return true;
  }
  Cursor = nullptr;
  return false;
}

// --- TSocket ---

TSocket::~TSocket() { IDS = kDestroyedID; }

void TSocket::Assign(const TDeclEntity& Source) {
  const auto& s = dynamic_cast<const TSocket&>(Source);
  TDeclEntity::Assign(s);
  if (&s == this) return;
  constexpr uint16_t kCopied = 0x3F | 0x80;
  Kind = s.Kind;
  Element = s.Element;
  SockFlags = static_cast<uint16_t>((SockFlags & ~kCopied) | (s.SockFlags & kCopied));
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
  SetOutFunc(TFunctional::Clone(s.OutFunc()));
  SetSrcFunc(TFunctional::Clone(s.SrcFunc()));
  Code3 = s.Code3;
  SocketType = s.SocketType;
}

void TSocket::SetOutFunc(std::unique_ptr<TFunctional> Func) {
  if (Func.get() == out_func_.get()) {
    (void)Func.release();
    return;
  }
  out_func_ = std::move(Func);
}

void TSocket::SetSrcFunc(std::unique_ptr<TFunctional> Func) {
  if (Func.get() == src_func_.get()) {
    (void)Func.release();
    return;
  }
  src_func_ = std::move(Func);
}

TAttr* TSocket::LinkAttr(int Direction) const {
  switch (Direction) {
    case 0: return GetA;
    case 1: return SetA;
    case 2: return GetCtxA;
    case 3: return GetCtxA2;
    default: RaiseCaseError("ADirection");
  }
}

TSocket* TSocket::LinkSocket(int Direction) const {
  switch (Direction) {
    case 0: return GetS;
    case 1: return SetS;
    case 2: return GetCtxS;
    case 3: return GetCtxS2;
    default: RaiseCaseError("ADirection");
  }
}

void TSocket::SetFlag(int Bit, bool On) {
  if (Bit < 0 || Bit > 15) return;
  if (On) SockFlags = static_cast<uint16_t>(SockFlags | 1u << Bit);
  else SockFlags = static_cast<uint16_t>(SockFlags & ~(1u << Bit));
}

// --- TResource ---

void TResource::Assign(const TDeclEntity& Source) {
  const auto& s = dynamic_cast<const TResource&>(Source);
  TDeclEntity::Assign(s);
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

TAttr* AttrOfType(const TType* Type, int32_t IDA) {
  if (Type == nullptr || !Type->Attrs->InRange(IDA)) return nullptr;
  return Type->Attrs->ByID(IDA);
}

TSocket* SocketOfAttr(const TAttr* Attr, int32_t IDS) {
  if (Attr == nullptr || !Attr->Sockets->InRange(IDS)) return nullptr;
  return Attr->Sockets->ByID(IDS);
}

TType* TypeOrOther(TType* Type, int32_t IDT) { return IDT != 0 ? TypeByIDOrNil(IDT) : Type; }

TAttr* ResolveGetContext(TType* OwnType, TType* OtherType, uint8_t Kind, TType*& Type, TType* AltType, int32_t IDA) {
  switch (Kind) {
    case skParam:
    case skConstant:
      Type = nullptr;
      return nullptr;
    case skTrpGet:
      Type = AltType != nullptr ? AltType : OtherType;
      return AttrOfType(Type, IDA);
    case skMain:
    case skTrpSet:
      Type = OwnType;
      return AttrOfType(Type, IDA);
    default:
      RaiseCaseError("AKind");
  }
}

TAttr* ResolveSetContext(TType* OwnType, TType* OtherType, uint8_t Kind, TType*& Type, TType* AltType, int32_t IDA) {
  switch (Kind) {
    case skMain:
    case skParam:
    case skTrpGet:
      Type = OwnType;
      return AttrOfType(Type, IDA);
    case skTrpSet:
      Type = AltType != nullptr ? AltType : OtherType;
      return AttrOfType(Type, IDA);
    case skConstant:
      Type = nullptr;
      return nullptr;
    default:
      RaiseCaseError("AKind");
  }
}

}  // namespace qx
