// User variables: an attribute of a settings class whose value is kept per user. The value lives in
// a copy of the attribute in the system class "Локальные переменные", which the users class reaches
// through its local-variables attribute; the settings class reaches it through its own
// local-variables reference, and the attribute reads and writes it through a passive connection
// along that reference whose socket carries the reverse mark.
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"

namespace qx {

namespace {

// Context marks of an attribute (its Store byte).
constexpr uint8_t kDynamicMark = 1;
constexpr uint8_t kLocalVarsRefMark = 3;
// A single reference kept outside the object.
constexpr uint8_t kLocalVarsRefPhysic = 0x08;

TType* LocalVarsClass() {
  const TDeclaration* d = MDecl();
  return d == nullptr ? nullptr : d->Types->FindByGUID(sysguid::kLocalVars);
}

// The users class's local-variables attribute; nil while the model has none.
const TAttr* UsersLocalVarsAttr() {
  const TDeclaration* d = MDecl();
  const TType* users = d == nullptr ? nullptr : d->Types->FindByGUID(kUsersClassGUID);
  return users == nullptr ? nullptr : users->FindAttrByGUID(kUserVarsAttrGUID);
}

// The value functional a user variable reads its copy with.
const char* StandardValueFunc(const TAttr* attr) {
  return attr->IsMulti() ? "TInFunc_ListOfValues" : "TInFunc_AnySimpleEqualWithoutUnset";
}

bool HasStandardValueFunc(const TAttr* attr) {
  return attr->CalcFunc() != nullptr && StoredFuncName(attr->CalcFunc()) == StandardValueFunc(attr);
}

TAttr* LiveAttrOf(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || attr->Deleted) RaiseError("Атрибут не найден");
  return attr;
}

}  // namespace

bool TMetaConstructor::FindLocalVarsRef(const TType* type, TAttr*& attr) {
  attr = nullptr;
  const TType* local_vars = LocalVarsClass();
  if (type == nullptr || local_vars == nullptr || UsersLocalVarsAttr() == nullptr) return false;
  for (TAttr* a = nullptr; type->NextAttr(a);)
    if (a->ValueType() == local_vars && a->Store == kLocalVarsRefMark) {
      attr = a;
      return true;
    }
  return false;
}

TAttr* TMetaConstructor::CreateLocalVarsRef(const TType* type) {
  const TType* local_vars = LocalVarsClass();
  if (type == nullptr || local_vars == nullptr) RaiseError("Тип не найден");
  std::unique_ptr<TVAttr> copy = TVAttr::CreateNew(type->IDT, false, 0, local_vars->IDT, kLocalVarsRefPhysic, "");
  copy->Props().Store = kLocalVarsRefMark;
  copy->Apply();
  return copy->LiveAttr();
}

bool TMetaConstructor::CanMakeUserVariable(const TType* type, int32_t ida) {
  if (!IsSettingsClass(type)) RaiseError("тип данных не позволяет создавать локальную пременную");
  if (IsUserVariable(type, ida)) {
    MetaConstructorLog().Write("лишний вызов: атрибут уже является пользовательской переменной");
    return false;
  }
  const TAttr* attr = LiveAttrOf(type, ida);
  if (attr->IsTypeAttr() || attr->IsDeletedAttr() || attr->IsObjectAttr() || attr->IsSuperObjectRef())
    RaiseError("системный атрибут не может стать пользовательской переменной");
  return true;
}

void TMetaConstructor::MakeUserVariable(const TType* type, int32_t ida) {
  if (!CanMakeUserVariable(type, ida)) RaiseError("атрибут не может стать пользовательской переменной");
  const int32_t idt = type->IDT;
  TAttr* ref = nullptr;
  if (!FindLocalVarsRef(type, ref)) ref = CreateLocalVarsRef(type);
  const int32_t ref_ida = ref->IDA;

  // The per-user copy in the local-variables class.
  const TAttr* attr = LiveAttrOf(RequireType(idt), ida);
  const bool array = attr->PhysicFlag();
  auto props = std::make_unique<TAttrProps>();
  props->Capture(*attr);
  // A new entity: neither the original's number nor its GUID, which would make two attributes
  // answer to one GUID.
  props->UID = 0;
  props->GUID.clear();
  std::unique_ptr<TVAttr> value = TVAttr::CreateNew(LocalVarsClass()->IDT, false, 0, 0, 0, "");
  value->SetProps(std::move(props));
  value->Apply();
  const int32_t value_ida = value->LiveAttr()->IDA;

  const int32_t func_index = FuncManager().IndexOfClassName(StandardValueFunc(attr), fkIncoming);
  std::unique_ptr<TVAttr> target = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
  target->Props().Store = kDynamicMark;
  target->Props().SetFuncIndex(2, func_index);
  target->Apply();

  auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
  connection->Target = TElemAddr::Create(idt, ida, 0);
  connection->FuncKind = 2;
  connection->ParamNo = 1;
  connection->AllElements = array;
  connection->Activity = 2;
  connection->SourceRoute = TMetaRoute::CreateTo(value_ida, array, 0, 0);
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->IDA = ref_ida;
  connection->SourceRoute->Path.Add(std::move(step));
  connection->Apply();
  const int32_t ids = connection->SocketAddr->SocketKey();

  AssignReverse(idt, ida, ids);
  if (!IsUserVariable(RequireType(idt), ida)) RaiseAlgorithmError("не удалось обратить атрибут");
}

bool TMetaConstructor::IsUserVariable(const TType* type, int32_t ida) {
  TAttr* ref = nullptr;
  if (!IsSettingsClass(type) || !FindLocalVarsRef(type, ref)) return false;
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || attr->Deleted || attr->Store != kDynamicMark || !HasStandardValueFunc(attr)) return false;
  for (TSocket* s = nullptr; attr->NextSocket(s, 0);)
    if (s->IsMain() && s->IsIn() && s->GetA == ref && s->Flag(kSockReverse)) return true;
  return false;
}

void TMetaConstructor::ReleaseUserVariable(const TType* type, int32_t ida) {
  if (!IsUserVariable(type, ida)) return;
  std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(type->IDT, ida), true);
  // Mark 1 is what the attribute has already; the functional goes, the attribute stays dynamic.
  copy->Props().Store = kDynamicMark;
  copy->Props().SetFuncIndex(2, 0);
  copy->Apply();
}

}  // namespace qx
