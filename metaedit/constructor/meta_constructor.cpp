/*
 * Finds the attribute at the other end of a relation by following socket links, and makes simple
 * model changes inside saved alteration sessions. The queries build on each other: a main
 * reference socket is picked first, the counterpart's number is read from its links, and the
 * attribute itself is then looked up in the value type. Deletions and socket marks go through
 * InSavedSession, while new types and attributes are made as copies that become live once applied.
 * A single constructor object serves the program between MetaConstructorInitialize and
 * MetaConstructorFinalize.
 */
#include "metaedit/constructor/meta_constructor.h"

#include <memory>

#include "foundation/cells/errors.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/relations.h"
#include "metaedit/constructor/type_editing.h"
#include "model/atoms/value_physic.h"

namespace qx {

namespace {

// Owns the constructor. The object-model and start-up hooks receive only its raw pointer, so they
// must be cleared before it is reset.
std::unique_ptr<TMetaConstructor> g_constructor;

bool IsObjectLink(const TAttr* attr) { return attr != nullptr && attr->IsObjectAttr(); }

// The socket's candidacy as the main reference socket of the attribute. On the direct end the get
// step of the attribute's own back connection (present when both ends are connected) also leads to
// an "Объект" attribute, but back to the attribute itself, which is never its own counterpart.
bool IsMainRefCandidate(const TSocket* socket, const TAttr* attr, bool backward) {
  // On the direction-1 side the "Объект" attribute lies one socket further away: the main socket's
  // link 0 is the get step, and that step's link 0 must be the attribute.
  if (backward) {
    if (!socket->IsMain() || !socket->IsIn()) return false;
    const TSocket* fetch = socket->LinkSocket(0);
    return fetch != nullptr && IsObjectLink(fetch->LinkAttr(0));
  }
  // A missing link-1 attribute is rejected too, because IsRelationAttr answers false for nil.
  return socket->IsTransit() && IsObjectLink(socket->LinkAttr(0)) && socket->LinkAttr(1) != attr &&
         TMetaConstructor::IsRelationAttr(socket->LinkAttr(1));
}

}  // namespace

const TSysLog& MetaConstructorLog() {
  static const TSysLog log("omMetaConstructor");
  return log;
}

// A cast from nil gives nil, so having no alteration installed and having one of another class
// raise the same error.
TMetaStructAlteration& StructAlteration() {
  auto* alteration = dynamic_cast<TMetaStructAlteration*>(MetaAlteration());
  if (alteration == nullptr) RaiseError("сессии изменения метаданных не подключены");
  return *alteration;
}

// Byte 0 is the lowest: a low half of 0x01000301 gives {1, 3, 0, 1}, that is multiplicity 1, kind
// 3, direction 0, role 1. The upper half of X1 is masked off, and nil gives four zeros.
std::array<uint8_t, 4> TMetaConstructor::RelationBytes(const TAttr* attr) {
  if (attr == nullptr) return {};
  const auto descriptor = static_cast<uint32_t>(attr->X1 & 0xFFFFFFFF);
  return {static_cast<uint8_t>(descriptor), static_cast<uint8_t>(descriptor >> 8),
          static_cast<uint8_t>(descriptor >> 16), static_cast<uint8_t>(descriptor >> 24)};
}

// A sorting attribute passes as well, since its role 2 alone makes the descriptor non-zero.
bool TMetaConstructor::IsReferenceAttr(const TAttr* attr) {
  if (attr == nullptr) return false;
  return attr->PairedAttr != nullptr || (attr->X1 & 0xFFFFFFFF) != 0;
}

TAttr* TMetaConstructor::RequireAttr(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

TSocket* TMetaConstructor::MainRefSocket(const TType* type, int32_t ida) {
  const TAttr* attr = RequireAttr(type, ida);
  if (!IsReferenceAttr(attr)) RaiseError("атрибут не является ссылочным");
  const bool backward = RelationDirection(attr) != 0;
  TSocket* first = nullptr;
  TSocket* socket = nullptr;
  // A base-slot candidate ends the walk at once, while others are only remembered. With candidates
  // in a non-base slot 2 and a base slot 5, the socket in slot 5 is returned.
  while (attr->NextSocket(socket, 0)) {
    if (!IsMainRefCandidate(socket, attr, backward)) continue;
    if (attr->Sockets->StateOf(socket->IDS) == srsBase) return socket;
    if (first == nullptr) first = socket;
  }
  return first;
}

int32_t TMetaConstructor::OppositeAttrID(const TType* type, int32_t ida) {
  const TAttr* attr = RequireAttr(type, ida);
  if (!IsReferenceAttr(attr)) RaiseError("атрибут не является ссылочным");
  const TSocket* main = MainRefSocket(type, ida);
  if (main == nullptr) return 0;
  const TAttr* opposite = nullptr;
  if (RelationDirection(attr) != 0) {
    // Target socket -> get step -> the "Объект" end, whose set side is the counterpart.
    const TSocket* step = main->LinkSocket(0);
    const TSocket* end = step == nullptr ? nullptr : step->LinkSocket(0);
    opposite = end == nullptr ? nullptr : end->LinkAttr(1);
  } else {
    // IsMainRefCandidate has already required link 1 to be a relation attribute other than this
    // one, so it is the counterpart.
    opposite = main->LinkAttr(1);
  }
  return opposite == nullptr ? 0 : opposite->IDA;
}

int32_t TMetaConstructor::OppositeAttrIDByIDT(int32_t idt, int32_t ida) {
  return OppositeAttrID(ModelTypeOrNil(idt), ida);
}

int32_t TMetaConstructor::OppositeAttrIDByAddr(const TAttrAddr& addr) {
  return OppositeAttrID(addr.ResolveType(), addr.AttrKey());
}

// Clears opposite_type first, so it stays nil if anything raises. A counterpart number of 0 and a
// number the value type lacks end in the same error.
TAttr* TMetaConstructor::GetOppositeAttr(const TType* type, int32_t ida, TType*& opposite_type) {
  opposite_type = nullptr;
  const int32_t opposite_ida = OppositeAttrID(type, ida);
  TType* value_type = RequireAttr(type, ida)->ValueType();
  TAttr* opposite = opposite_ida == 0 ? nullptr : AttrOfType(value_type, opposite_ida);
  if (opposite == nullptr) RaiseError("Оппозитный атрибут не получен");
  opposite_type = value_type;
  return opposite;
}

bool TMetaConstructor::HasHierarchyAttr(const TType* type, TAttr*& attr, TAttr*& other) {
  attr = other = nullptr;
  if (type == nullptr) return false;
  for (TAttr* a = nullptr; type->NextAttr(a);) {
    if (!IsRelationAttr(a) || !IsHierarchyAttr(a)) continue;
    attr = a;
    // Cannot raise the non-reference error, since the relation role already makes the descriptor
    // non-zero. The first match ends the search, so the answer may be true with other still nil.
    const int32_t opposite_ida = OppositeAttrID(type, a->IDA);
    other = opposite_ida == 0 ? nullptr : AttrOfType(a->ValueType(), opposite_ida);
    return true;
  }
  return false;
}

TAttr* TMetaConstructor::GetOppositeAttrByAddr(const TAttrAddr& addr) {
  TType* opposite_type = nullptr;
  return GetOppositeAttr(addr.ResolveType(), addr.AttrKey(), opposite_type);
}

// Takes two hops, to the counterpart and back, and looks the result up in the starting type. The
// result need not be the attribute asked about: a sorting attribute leads to its base list.
TAttr* TMetaConstructor::GetBackAttr(const TType* type, int32_t ida) {
  TType* opposite_type = nullptr;
  const TAttr* opposite = GetOppositeAttr(type, ida, opposite_type);
  return AttrOfType(type, OppositeAttrID(opposite_type, opposite->IDA));
}

std::array<uint8_t, 4> TMetaConstructor::RelationRecord(int32_t idt, int32_t ida) {
  return RelationBytes(AttrOfType(ModelTypeOrNil(idt), ida));
}

// Tests for a reference before asking OppositeAttrID, so a missing or plain attribute gives 0 here
// instead of an exception.
int32_t TMetaConstructor::CounterpartIDA(int32_t idt, int32_t ida) {
  const TType* type = ModelTypeOrNil(idt);
  if (!IsReferenceAttr(AttrOfType(type, ida))) return 0;
  return OppositeAttrID(type, ida);
}

void TMetaConstructor::ConnectTo(IMetaAlteration& alteration) {
  connections_.reset(TSignalConnections::CreateFor(this));
  connections_->Connect(&alteration.OnDeclarationChanged(),
                        SignalMethod<&TMetaConstructor::OnAlterationDone>(this));
}

// The pass does nothing while CachesReady is set, so a change to the declaration takes effect here
// only if that flag was cleared before.
void TMetaConstructor::OnAlterationDone(TObject*, intptr_t) { RecalcCachedProperties(true); }

// --- IOMMetaConstructor: each change runs in a session of its own (nested in the caller's) ---


void TMetaConstructor::DeleteType(int32_t idt) {
  // The temporary bound copy lives until Delete returns, so the whole deletion runs inside the
  // open session; an exception ends the session without saving.
  InSavedSession([&](TMetaStructAlteration&) { TVType::CreateForIDT(idt, false)->Delete(); });
}

void TMetaConstructor::DeleteAttr(const TAttrAddr& addr) {
  InSavedSession([&](TMetaStructAlteration&) { TVAttr::CreateFromAddr(addr, false)->Delete(); });
}

void TMetaConstructor::DeleteSocket(const TSocketAddr& addr) {
  InSavedSession([&](TMetaStructAlteration& alt) {
    alt.DeleteSocket(RequireType(addr.TypeKey()), addr.AttrKey(), false, addr.SocketKey());
  });
}

void TMetaConstructor::SetSocketMark(const TSocketAddr& addr, uint8_t mark) {
  // Any non-zero mark counts as set: 1 and 5 both pass true.
  InSavedSession([&](TMetaStructAlteration& alt) {
    alt.SetSocketActive(RequireType(addr.TypeKey()), addr.AttrKey(), true, mark != 0, addr.SocketKey());
  });
}

// --- IModelConstructor ---

TType* TMetaConstructor::CreateType(std::string_view name, uint8_t kind, TType* parent, int16_t precision,
                                    PCell icon) {
  std::unique_ptr<TVType> copy = TVType::CreateNew(name, false, precision, parent, kind);
  copy->Props().SetIcon(icon);
  copy->Apply();
  return copy->LiveType();
}

TType* TMetaConstructor::CreateSettingsClass(std::string_view name) {
  TDeclaration* decl = MDecl();
  // Checked before anything is created, so a model without a Superclass is left unchanged.
  TType* superclass = decl == nullptr ? nullptr : decl->Types->SuperclassType();
  if (superclass == nullptr) RaiseError("нет возможности создать настройки");
  TType* type = CreateType(name, tkcClass, decl->Types->ClassRoot(), 0, nullptr);
  // Keep is false, so the relation object is freed once applied. The four zeros after the
  // Superclass are the two empty keys; the new class comes last as the second end.
  CreateRelation(false, superclass->IDT, 0, 0, 0, 0, 1, 0, rkAccordance, "", "", type->IDT);
  return type;
}

TType* TMetaConstructor::CreateSettingsClassWithGUID(std::string_view name, std::string_view guid) {
  TType* type = CreateSettingsClass(name);
  std::unique_ptr<TVType> copy = TVType::CreateForIDT(type->IDT, true);
  copy->Props().GUID = guid;
  copy->Apply();
  return copy->LiveType();
}

TAttr* TMetaConstructor::CreateAttr(TType* owner, std::string_view name, TType* value_type, uint8_t physic) {
  // Passes true where CreateRelation passes false and calls Apply itself, so the live attribute is
  // read straight away.
  return TVAttr::CreateNew(DeclEntityID(owner), true, 0, DeclEntityID(value_type), physic, name)->LiveAttr();
}

TAttr* TMetaConstructor::CreateRelation(TType* from, TType* to, uint8_t multiplicity, uint8_t direction,
                                        uint8_t kind) {
  std::unique_ptr<TVAttr> copy =
      TVAttr::CreateNew(DeclEntityID(from), false, 0, DeclEntityID(to), PhysicOutside, "");
  // These four setters fill the descriptor that RelationBytes reads back, and must run before
  // Apply. Only the attribute on the from side is made here.
  copy->SetMultiplicity(multiplicity);
  copy->SetKind(kind);
  copy->SetDirection(direction);
  copy->SetRole(kRelationRole);
  // A transfer reference's first side holds its two ends.
  if (kind == rkTransfer && direction == 0) copy->Props().ElementCount = 2;
  copy->SetDefaultTriggers();
  copy->Apply();
  return copy->LiveAttr();
}

TMetaConstructor* GetMetaConstructor() { return g_constructor.get(); }

TMetaConstructor& RequireMetaConstructor() {
  if (!g_constructor) RaiseError("конструктор метаданных не установлен");
  return *g_constructor;
}

void MetaConstructorInitialize() {
  MetaConstructorLog();
  g_constructor = std::make_unique<TMetaConstructor>();
  SetOMMetaConstructor(g_constructor.get());
  SetModelConstructor(g_constructor.get());
  // Connects only if alteration sessions are already installed; otherwise ConnectTo has to be
  // called later for the cached properties to follow changes.
  if (IMetaAlteration* alteration = MetaAlteration()) g_constructor->ConnectTo(*alteration);
}

void MetaConstructorFinalize() {
  SetOMMetaConstructor(nullptr);
  // The start-up hook is cleared only while it still points to this object, so a constructor
  // installed by someone else stays.
  if (ModelConstructor() == g_constructor.get()) SetModelConstructor(nullptr);
  g_constructor.reset();
}

}  // namespace qx
