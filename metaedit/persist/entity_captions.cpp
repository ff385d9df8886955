/*
 * Object-model addresses, model entities and data sources become display text here, and the forms
 * of a class are found or created. An address is first resolved to its entity through the global
 * object model; a chain of casts then picks the text by the entity's kind. The form searches
 * resolve their class address through one shared check before they scan forms or climb to parent
 * classes. The last functions reduce atom classes and option bytes to small codes.
 */
#include "metaedit/persist/entity_captions.h"

#include <vector>

#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/declared/functional_base.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"

namespace qx {

namespace {

[[noreturn]] void RaiseBadEntity() { RaiseError("Недопустимый тип сущности Ent"); }

// A main socket shows the route its value comes along, a constant socket its constant.
std::string SocketCaption(const TOMSocket& socket) {
  const TSocket* decl = socket.Decl;
  if (decl == nullptr) return {};
  if (decl->IsConstant()) {
    std::string text;
    if (decl->SrcFunc() != nullptr) decl->SrcFunc()->GetText(text);
    return text;
  }
  // The constant case is settled above this test, so a constant socket shows its text even without
  // an owner attribute or class, which the route lookup below needs.
  if (!decl->IsMain() || socket.OwnerAttr == nullptr || socket.OwnerAttr->OwnerType == nullptr) return {};
  TMetaConstructor* constructor = GetMetaConstructor();
  if (constructor == nullptr) return {};
  TType* type = socket.OwnerAttr->OwnerType->Decl;
  std::unique_ptr<TMetaRoute> route = constructor->RouteFromSocket(type->IDT, socket.OwnerAttr->Decl->IDA, decl->IDS);
  return constructor->RouteText(type, route.get());
}

}  // namespace

TOMEntity* EntityOfAddrOrNil(const TOMAddr& addr) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return nullptr;
  int32_t idt = 0;
  if (const auto* type_addr = dynamic_cast<const TOMTypeAddr*>(&addr)) idt = type_addr->IDT;
  if (const auto* form_addr = dynamic_cast<const TOMFormAddr*>(&addr)) idt = form_addr->IDT;
  // An idt of 0 means that neither cast found a class number, and the address goes on to the
  // lookup unchecked. Any other number must lie in 1..TypeCount: with 40 types, 41 and -3 both
  // give nil.
  if (idt != 0 && (idt < 1 || idt > global->TypeCount())) return nullptr;
  return global->EntityByAddr(&addr);
}

std::string FormDeclCaption(int32_t idt, const TFormDecl& decl) {
  if (!decl.Name.empty()) return decl.Name;
  const char* format = nullptr;
  const bool object = decl.FormKind == fkObject;
  // Needed before the switch because "object" is false for every kind but fkObject: without this
  // test an unknown kind would be captioned as a list.
  if (decl.FormKind != fkObject && decl.FormKind != fkList) return {};
  switch (decl.FormType) {
    case ftClass: format = object ? "Объект класса \"%s\"" : "Список класса \"%s\""; break;
    case ftReport: format = object ? "Объектный отчет класса \"%s\"" : "Списковый отчет класса \"%s\""; break;
    case ftConstruct: format = "Конструкторская форма \"%s\""; break;
    case ftFolder: format = object ? "Объектная папка класса \"%s\"" : "Списковая папка класса \"%s\""; break;
    default: return {};
  }
  const TType* type = ModelTypeOrNil(idt);
  return Format(format, EntityName(type));
}

void GetEntityCaption(const TObject* entity, std::string& text) {
  // Cleared first, so that the nil return below and a form without a declaration leave an empty
  // text and not the caller's old one.
  text.clear();
  if (entity == nullptr) return;
  const TOMAttrAddr* passed_attr_addr = nullptr;
  const auto* model_entity = dynamic_cast<const TOMEntity*>(entity);
  if (const auto* addr = dynamic_cast<const TOMAddr*>(entity)) {
    // Tested before the lookup: a text-only address is shown as it stands and need not name an
    // entity of the model.
    if (addr->IsText) {
      text = addr->Text;
      return;
    }
    model_entity = EntityOfAddrOrNil(*addr);
    if (model_entity == nullptr) RaiseBadEntity();
    passed_attr_addr = dynamic_cast<const TOMAttrAddr*>(addr);
  } else if (const auto* source = dynamic_cast<const IEntityDataSource*>(entity)) {
    source->GetCaption(text);
    return;
  } else if (model_entity == nullptr) {
    RaiseBadEntity();
  }

  auto* target = const_cast<TOMEntity*>(model_entity);
  if (auto* attr = dynamic_cast<TOMAttr*>(target)) {
    text = AttrAddrToText(passed_attr_addr != nullptr ? *passed_attr_addr : *attr->Address());
  } else if (auto* type = dynamic_cast<TOMType*>(target)) {
    text = type->Decl->Name;
  } else if (auto* form = dynamic_cast<TOMForm*>(target)) {
    const TFormDecl* decl = form->Decl();
    // Class number 0 stands for a form without an owner class; it matters just for an unnamed
    // form, since FormDeclCaption returns a stored name before it uses the number.
    if (decl != nullptr) text = FormDeclCaption(form->OwnerType == nullptr ? 0 : form->OwnerType->Key, *decl);
  } else if (auto* socket = dynamic_cast<TOMSocket*>(target)) {
    text = SocketCaption(*socket);
  } else if (auto* var = dynamic_cast<IOMNamedVar*>(target)) {
    text = var->VarName();
  } else {
    RaiseError("Недопустимая сущность");
  }
}

std::string GetEntityCaption(const TObject* entity) {
  std::string text;
  GetEntityCaption(entity, text);
  return text;
}

namespace {

// Gives nil unless the object model exists, the address is valid and its class is in the model.
// Both finders below rely on this, and FindDefaultClassForm then uses OMGlobal() without testing
// it again.
TOMType* ClassOfAddr(const TOMTypeAddr& class_addr) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr || !IsValidAddr(&class_addr) || ModelTypeOrNil(class_addr.IDT) == nullptr) return nullptr;
  return global->TypeByAddr(class_addr);
}

TOMForm* DefaultFormOf(TOMType& type, int32_t purpose) {
  switch (purpose) {
    case 0: return type.NewForm();
    case 1: return type.EditForm();
    case 2: return type.ListForm();
    // Stands for purpose 3; FindDefaultClassForm has already refused numbers outside 0..3.
    default: return type.ViewForm();
  }
}

}  // namespace

TOMForm* FindClassForm(const TOMTypeAddr& class_addr, uint8_t form_type, uint8_t purpose) {
  TOMType* type = ClassOfAddr(class_addr);
  if (type == nullptr) return nullptr;
  for (int32_t i = 1; i <= type->FormCount(); ++i) {
    TOMForm* form = type->FormAt(i);
    // A deleted form is treated like one without a declaration, and its Decl is not asked for.
    const TFormDecl* decl = form->IsDeleted() ? nullptr : form->Decl();
    if (decl == nullptr) continue;
    if ((form_type == 0 || decl->FormType == form_type) && (purpose == 0 || decl->FormKind == purpose)) return form;
  }
  return nullptr;
}

TOMForm* FindDefaultClassForm(const TOMTypeAddr& class_addr, int32_t purpose) {
  if (purpose < 0 || purpose > 3) return nullptr;
  TOMType* type = ClassOfAddr(class_addr);
  if (type == nullptr) return nullptr;
  // A stack of classes still to be tried. A class reached by two paths is tried twice, which
  // cannot change the result, because a form found the first time would have ended the search.
  std::vector<TType*> pending{type->Decl};
  while (!pending.empty()) {
    TType* decl = pending.back();
    pending.pop_back();
    TOMType* wrapper = OMGlobal()->TypeByID(decl->IDT);
    if (TOMForm* form = wrapper == nullptr ? nullptr : DefaultFormOf(*wrapper, purpose)) return form;
    // Pushed last to first so that the first declared parent is popped next. For parents A and B
    // the stack gets B, then A; A and its own parents are tried before B. This happens even when
    // the class has no wrapper.
    for (int32_t i = decl->Ancestors.Count(); i >= 1; --i) pending.push_back(decl->Ancestors.Items(i));
  }
  // The fallback looks at the class itself and does not climb to its parents again.
  return FindClassForm(class_addr, ftClass, purpose <= 1 ? fkObject : fkList);
}

std::unique_ptr<TOMFormAddr> CreateClassForm(TOMType& type, const std::string& name, uint8_t form_type,
                                             uint8_t purpose) {
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
  modifier->IDT = type.Decl->IDT;
  modifier->Decl.Name = name;
  modifier->Decl.FormType = form_type;
  modifier->Decl.FormKind = purpose;
  // The fields must be filled before Apply, and the lookup must follow it, since the new form is
  // searched for by the modifier's address.
  modifier->Apply();
  TOMForm* form = OMGlobal()->FormByAddr(*modifier->Address());
  if (form == nullptr) RaiseError("Форма не найдена");
  // The caller gets its own copy, independent of the form and of the modifier, which is destroyed
  // on return.
  return form->Address()->Clone();
}

int32_t AtomClassKind(TAtomClass cls) {
  if (cls == nullptr) return 0;
  // A descendant of the string atom has a meta of its own: ask an instance.
  std::unique_ptr<TAtomValue> atom = cls->Create();
  if (dynamic_cast<const TAtomString*>(atom.get()) != nullptr) return 1;
  // From here on the class itself is compared, so a descendant of one of these atoms gives 0,
  // unlike a descendant of the string atom.
  if (cls == TAtomFloat::Class()) return 2;
  if (cls == TAtomDate::Class() || cls == TAtomTime::Class() || cls == TAtomEvent::Class()) return 3;
  return 0;
}

int32_t TypeAtomClassKind(const TType* type) { return type == nullptr ? 0 : AtomClassKind(type->AtomClass); }

// The tested bits work inverted: options 0 give flag 1, multiplicity 1 and vcInterval, while 0xA8
// gives 0, 0 and vcSimple. The other bits are ignored.
uint8_t OutFuncFlagsToReadOptions(uint8_t options) {
  TValuePhysicRec rec;
  rec.Flag = (options & 0x80) == 0 ? 1 : 0;
  rec.Multiplicity = (options & 0x20) == 0 ? 1 : 0;
  rec.Method = vmInside;
  rec.Complexity = (options & 0x08) == 0 ? vcInterval : vcSimple;
  return PackValuePhysic(rec);
}

}  // namespace qx
