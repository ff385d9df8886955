/*
 * Carries out the design changes asked for through the two constructor interfaces, and owns the
 * one constructor instance. Deletions and socket marks run in saved sessions, while new types and
 * attributes are made as editing copies whose live object is returned. Initialize creates the
 * instance, installs it and connects it to the alteration sessions, whose change signal then
 * recomputes the cached properties. Finalize undoes the installation before freeing it.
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

std::unique_ptr<TMetaConstructor> g_constructor;

}  // namespace

std::array<uint8_t, 4> TMetaConstructor::RelationRecord(int32_t idt, int32_t ida) {
  return RelationBytes(AttrOfType(ModelTypeOrNil(idt), ida));
}

int32_t TMetaConstructor::CounterpartIDA(int32_t idt, int32_t ida) {
  const TType* type = ModelTypeOrNil(idt);
  if (!IsReferenceAttr(AttrOfType(type, ida))) return 0;
  return OppositeAttrID(type, ida);
}

void TMetaConstructor::ConnectTo(IMetaAlteration& alteration) {
  // Replacing the old connections object first keeps a second call from leaving the handler
  // connected twice.
  connections_.reset(TSignalConnections::CreateFor(this));
  connections_->Connect(&alteration.OnDeclarationChanged(),
                        SignalMethod<&TMetaConstructor::OnAlterationDone>(this));
}

void TMetaConstructor::OnAlterationDone(TObject*, intptr_t) { RecalcCachedProperties(true); }

// --- IOMMetaConstructor: each change runs in a session of its own (nested in the caller's) ---


void TMetaConstructor::DeleteType(int32_t idt) {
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
  InSavedSession([&](TMetaStructAlteration& alt) {
    // Any nonzero mark counts as 1, so a mark of 2 has the same effect.
    alt.SetSocketActive(RequireType(addr.TypeKey()), addr.AttrKey(), true, mark != 0, addr.SocketKey());
  });
}

// --- IModelConstructor ---

TType* TMetaConstructor::CreateType(std::string_view name, uint8_t kind, TType* parent, int16_t precision,
                                    PCell icon) {
  std::unique_ptr<TVType> copy = TVType::CreateNew(name, false, precision, parent, kind);
  // The icon is set before Apply so that it enters the model together with the type. The copy is
  // freed on return, and the caller gets the live type, not the copy.
  copy->Props().SetIcon(icon);
  copy->Apply();
  return copy->LiveType();
}

TType* TMetaConstructor::CreateSettingsClass(std::string_view name) {
  TDeclaration* decl = MDecl();
  TType* superclass = decl == nullptr ? nullptr : decl->Types->SuperclassType();
  // Refusing here, before anything is created, avoids leaving a class without its relation to the
  // Superclass.
  if (superclass == nullptr) RaiseError("нет возможности создать настройки");
  TType* type = CreateType(name, tkcClass, decl->Types->ClassRoot(), 0, nullptr);
  // The class has to exist first, because the relation refers to it by IDT. Keep is false, so the
  // relation object is freed and there is no result to use.
  CreateRelation(false, superclass->IDT, 0, 0, 0, 0, 1, 0, rkAccordance, "", "", type->IDT);
  return type;
}

TType* TMetaConstructor::CreateSettingsClassWithGUID(std::string_view name, std::string_view guid) {
  TType* type = CreateSettingsClass(name);
  // The GUID goes in through a second copy, bound to the class just created, so this path applies
  // twice: once for the class and once for its GUID.
  std::unique_ptr<TVType> copy = TVType::CreateForIDT(type->IDT, true);
  copy->Props().GUID = guid;
  copy->Apply();
  return copy->LiveType();
}

TAttr* TMetaConstructor::CreateAttr(TType* owner, std::string_view name, TType* value_type, uint8_t physic) {
  // No Apply follows here, unlike in CreateRelation, which passes false as the second argument,
  // fills in the copy and applies it itself.
  return TVAttr::CreateNew(DeclEntityID(owner), true, 0, DeclEntityID(value_type), physic, name)->LiveAttr();
}

TAttr* TMetaConstructor::CreateRelation(TType* from, TType* to, uint8_t multiplicity, uint8_t direction,
                                        uint8_t kind) {
  std::unique_ptr<TVAttr> copy =
      TVAttr::CreateNew(DeclEntityID(from), false, 0, DeclEntityID(to), PhysicOutside, "");
  // The whole relation descriptor is set on the copy before the single Apply, so the attribute
  // does not enter the model half described.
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
  // The instance must exist before its plain pointer is handed to the two interfaces, which do not
  // own it. Without installed alteration sessions nothing is connected, and ConnectTo has to be
  // called later for automatic recalculation.
  g_constructor = std::make_unique<TMetaConstructor>();
  SetOMMetaConstructor(g_constructor.get());
  SetModelConstructor(g_constructor.get());
  if (IMetaAlteration* alteration = MetaAlteration()) g_constructor->ConnectTo(*alteration);
}

void MetaConstructorFinalize() {
  // The pointers are withdrawn before the instance is freed, so neither interface is left with a
  // dangling one. The start-up's constructor is cleared only while it is still this instance; one
  // installed in its place stays.
  SetOMMetaConstructor(nullptr);
  if (ModelConstructor() == g_constructor.get()) SetModelConstructor(nullptr);
  g_constructor.reset();
}

}  // namespace qx
