// The reference domain of new values: whether an object a reference attribute is given lies inside
// the attribute's value type, inside one of its allowed classes and outside its excluded ones.
#include "engine/data/data_engine.h"

#include <string>
#include <typeinfo>

#include "foundation/cells/errors.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"

namespace qx {

namespace {

// The first failed test of type against the attribute's domain; 0 when it fits.
int DomainCode(const TAttr& attr, const TType& type) {
  if (!type.ISA(attr.ValueType())) return 1;
  if (attr.VTL_LEGAL.Count() > 0 && !type.ISAAny(&attr.VTL_LEGAL, true)) return 2;
  if (type.ISAAny(&attr.VTL_TABOO, false)) return 3;
  return 0;
}

}  // namespace

bool TDataEngine::IsRefAttr(const TAttr& attr) {
  if (attr.IsTypeAttr() || attr.IsSuperObjectRef()) return false;
  const TType* type = attr.ValueType();
  return type != nullptr && type->IsClass();
}

bool TDataEngine::TypeFitsAttr(TAttr& attr, TType* type, bool silent) {
  if (!IsRefAttr(attr)) return true;
  const int code = type == nullptr ? 1 : DomainCode(attr, *type);
  if (code == 0) return true;
  if (silent) return false;
  throw ETransactValueDomain("код " + std::to_string(code), false, 0, &attr);
}

bool TDataEngine::AddrFitsAttr(TAttr& attr, const TAtomValue* atom, bool silent) {
  if (!IsRefAttr(attr) || atom == nullptr) return true;
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  if (address == nullptr || address->ObjectID() == 0) return true;
  std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*address);
  return TypeFitsAttr(attr, object->Type(), silent);
}

bool TDataEngine::ValueFitsAttr(TAttr& attr, const TCustomVal* value, bool silent) {
  if (!IsRefAttr(attr) || value == nullptr) return true;
  if (const auto* structure = dynamic_cast<const TStructVal*>(value)) return TypeFitsAttr(attr, structure->Type(), silent);
  if (const auto* atom = dynamic_cast<const TAtomVal*>(value)) return AddrFitsAttr(attr, atom->Atom(), silent);
  RaiseAlgorithmError(std::string("AValue is ") + typeid(*value).name());
}

void TDataEngine::CheckValueRef(TModifyCustom& modify) {
  TAttr* attr = modify.Obj->MapAttr(modify.Attr);
  if (attr == nullptr) attr = modify.Attr;
  const TType* type = attr->ValueType();
  if (type == nullptr || !type->IsClass()) return;
  const TCustomVal* value = modify.GetModifier()->NewValue();
  if (dynamic_cast<const TListVal*>(value) != nullptr) return;
  ValueFitsAttr(*attr, value, false);
}

}  // namespace qx
