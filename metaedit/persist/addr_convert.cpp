#include "metaedit/persist/addr_convert.h"

#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/attr_paths.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"

namespace qx {

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string ElementSuffix(int32_t elem) { return elem == 0 ? std::string() : Format(":%d", elem); }

TType* RequireType(int32_t idt) {
  TType* type = ModelTypeOrNil(idt);
  if (type == nullptr) RaiseError("Не удалось найти тип по UID");
  return type;
}

TAttr* RequireAttr(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || attr->Deleted) RaiseError("Атрибут не найден в классе");
  return attr;
}

// The text of a type address's class and path (the walk stays put on a non-relation step).
std::string TypePartText(const TOMTypeAddr& addr) {
  const TType* type = RequireType(addr.IDT);
  std::string text = Quoted(type->Name);
  for (const TOMPathStep& step : addr.Steps) {
    const TAttr* attr = RequireAttr(type, step.IDA);
    if (!TMetaConstructor::IsRelationAttr(attr)) continue;
    type = attr->ValueType();
    text += "-" + Quoted(type == nullptr ? std::string() : type->Name) + ElementSuffix(step.Elem);
    if (type == nullptr) RaiseError("Атрибут не найден в классе");
  }
  return text;
}

std::string FormName(const TOMFormAddr& addr) {
  TOMGlobal* global = OMGlobal();
  TOMForm* form = global == nullptr ? nullptr : global->FormByAddr(addr);
  TFormDecl* decl = form == nullptr ? nullptr : form->Decl();
  return decl == nullptr ? std::string() : decl->Name;
}

// Replaces the class and every step's (and the final) attribute identifier by its UID, walking
// through the value types.
void ReplaceIdentifiers(TOMTypeAddr& addr) {
  const TType* type = RequireType(addr.IDT);
  addr.IDT = static_cast<int32_t>(type->UID);
  for (TOMPathStep& step : addr.Steps) {
    const TAttr* attr = RequireAttr(type, step.IDA);
    step.IDA = static_cast<int32_t>(attr->UID);
    type = attr->ValueType();
  }
  if (auto* attr_addr = dynamic_cast<TOMAttrAddr*>(&addr))
    attr_addr->IDA = static_cast<int32_t>(RequireAttr(type, attr_addr->IDA)->UID);
}

}  // namespace

std::string TAddrConverter::PortableText(const TOMAddr& addr) const {
  if (!addr.IsValid() || addr.IsText) return {};
  if (const auto* attr_addr = dynamic_cast<const TOMAttrAddr*>(&addr)) {
    std::vector<TAttrPathItem> items = AttrPathItems(*attr_addr);
    const TAttrPathItem* last = items.size() == attr_addr->Steps.size() + 1 ? &items.back() : nullptr;
    if (last == nullptr || last->Attr == nullptr) RaiseError("Атрибут не найден в классе");
    std::string text = TypePartText(*attr_addr) + ".";
    if (TMetaConstructor::IsRelationAttr(last->Attr)) {
      const TType* value_type = last->Attr->ValueType();
      text += "@" + Quoted(value_type == nullptr ? std::string() : value_type->Name);
    } else {
      text += Quoted(last->Attr->Name);
    }
    return text + ElementSuffix(attr_addr->Elem);
  }
  if (const auto* type_addr = dynamic_cast<const TOMTypeAddr*>(&addr)) return TypePartText(*type_addr);
  if (const auto* form_addr = dynamic_cast<const TOMFormAddr*>(&addr)) {
    const std::string name = FormName(*form_addr);
    return RequireType(form_addr->IDT)->Name + "." + Quoted(name.empty() ? GUIDToHex(form_addr->FormGUID) : name);
  }
  RaiseError("Неподдерживаемый тип адреса");
}

std::unique_ptr<TOMAddr> TAddrConverter::ToPortable(const TOMAddr& addr) const {
  const uint8_t code = addr.ClassCode();
  if (code != TOMTypeAddr::ClassCode() && code != TOMAttrAddr::ClassCode() && code != TOMFormAddr::ClassCode())
    RaiseError("Неподдерживаемый тип адреса");
  std::unique_ptr<TCustomValue> clone = addr.Clone();
  std::unique_ptr<TOMAddr> portable(static_cast<TOMAddr*>(clone.release()));
  const std::string text = PortableText(addr);
  if (auto* form_addr = dynamic_cast<TOMFormAddr*>(portable.get()))
    form_addr->IDT = static_cast<int32_t>(RequireType(form_addr->IDT)->UID);
  else
    ReplaceIdentifiers(static_cast<TOMTypeAddr&>(*portable));
  portable->IsText = true;
  portable->Text = text;
  return portable;
}

bool AttrValidInType(int32_t idt_a, int32_t ida, int32_t idt_b) {
  if (idt_a == idt_b) return true;
  TType* a = ModelTypeOrNil(idt_a);
  const TType* b = ModelTypeOrNil(idt_b);
  if (a == nullptr || b == nullptr) return false;
  // Depth-first from A through its parents in declared order.
  std::vector<TType*> pending{a};
  while (!pending.empty()) {
    TType* type = pending.back();
    pending.pop_back();
    if (b->ISA(type)) return type->IDAInRange(ida) && !type->Attrs->IsHole(ida);
    for (int32_t i = type->Ancestors.Count(); i >= 1; --i) pending.push_back(type->Ancestors.Items(i));
  }
  return false;
}

bool AttrPathValidInType(const TOMAttrAddr& addr, const TOMTypeAddr& type_addr) {
  const TType* own = ModelTypeOrNil(addr.IDT);
  const TType* other = ModelTypeOrNil(type_addr.IDT);
  for (const TOMPathStep& step : addr.Steps) {
    if (own == nullptr || other == nullptr || !AttrValidInType(own->IDT, step.IDA, other->IDT)) return false;
    const TAttr* own_attr = AttrOfType(own, step.IDA);
    const TAttr* other_attr = AttrOfType(other, step.IDA);
    own = own_attr == nullptr ? nullptr : own_attr->ValueType();
    other = other_attr == nullptr ? nullptr : other_attr->ValueType();
  }
  return own != nullptr && other != nullptr && AttrValidInType(own->IDT, addr.IDA, other->IDT);
}

std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(const TOMAttrAddr& addr, const TOMTypeAddr& type_addr) {
  if (!IsValidAddr(&addr) || !IsValidAddr(&type_addr) || addr.IDT == type_addr.IDT) return nullptr;
  if (AttrPathValidInType(addr, type_addr)) {
    std::unique_ptr<TOMAttrAddr> moved = addr.Clone();
    moved->IDT = type_addr.IDT;
    return moved;
  }
  std::unique_ptr<TOMAddr> portable = TAddrConverter().ToPortable(addr);
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(portable.release()));
}

}  // namespace qx
