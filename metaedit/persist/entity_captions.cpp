#include "metaedit/persist/entity_captions.h"

#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/attr_paths.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"

namespace qx {

namespace {

// The entity the address names; nil when the model has none (also for an identifier outside the
// type table, which the facade's lookups would refuse with a list error).
TOMEntity* EntityOfAddr(const TOMAddr& addr) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return nullptr;
  int32_t idt = 0;
  if (const auto* type_addr = dynamic_cast<const TOMTypeAddr*>(&addr)) idt = type_addr->IDT;
  if (const auto* form_addr = dynamic_cast<const TOMFormAddr*>(&addr)) idt = form_addr->IDT;
  if (idt != 0 && (idt < 1 || idt > global->TypeCount())) return nullptr;
  return global->EntityByAddr(&addr);
}

[[noreturn]] void RaiseBadEntity() { RaiseError("Недопустимый тип сущности Ent"); }

}  // namespace

std::string FormDeclCaption(int32_t idt, const TFormDecl& decl) {
  if (!decl.Name.empty()) return decl.Name;
  const char* format = nullptr;
  const bool object = decl.FormKind == fkObject;
  if (decl.FormKind != fkObject && decl.FormKind != fkList) return {};
  switch (decl.FormType) {
    case ftClass: format = object ? "Объект класса \"%s\"" : "Список класса \"%s\""; break;
    case ftReport: format = object ? "Объектный отчет класса \"%s\"" : "Списковый отчет класса \"%s\""; break;
    case ftConstruct: format = "Конструкторская форма \"%s\""; break;
    case ftFolder: format = object ? "Объектная папка класса \"%s\"" : "Списковая папка класса \"%s\""; break;
    default: return {};
  }
  const TType* type = ModelTypeOrNil(idt);
  return Format(format, type == nullptr ? std::string() : type->Name);
}

void GetEntityCaption(const TObject* entity, std::string& text) {
  text.clear();
  if (entity == nullptr) return;
  const TOMAttrAddr* passed_attr_addr = nullptr;
  const auto* model_entity = dynamic_cast<const TOMEntity*>(entity);
  if (const auto* addr = dynamic_cast<const TOMAddr*>(entity)) {
    if (addr->IsText) {
      text = addr->Text;
      return;
    }
    model_entity = EntityOfAddr(*addr);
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
    if (decl != nullptr) text = FormDeclCaption(form->OwnerType == nullptr ? 0 : form->OwnerType->Key, *decl);
  } else if (dynamic_cast<TOMSocket*>(target) != nullptr) {
    // Sockets are captioned by their routes once the value sources can read them back.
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

}  // namespace qx
