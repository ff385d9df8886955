/*
 * Translates object-model addresses between the running model's identifiers and declaration UIDs,
 * singly or throughout an object blob, and moves attribute paths from one class to another.
 * TAddrConverter works on a clone of a single address, with helpers that walk the path step by
 * step, because an attribute is resolved in the class reached by the steps before it. For a blob,
 * ConvertAt passes leaf fields from ForEachLeafField to ConvertValueField and recurses into nested
 * blobs; WalkAt uses the same traversal only to read. The converter keeps no state, so its results
 * depend on the declaration MDecl returns at the time of the call.
 */
#include "metaedit/persist/addr_convert.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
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

// The text of a type address's class and path. A step through an attribute that is no relation
// adds nothing to the text; the walk still goes on in its value type, where the next step's
// attribute is.
std::string TypePartText(const TOMTypeAddr& addr) {
  const TType* type = RequireType(addr.IDT);
  std::string text = Quoted(type->Name);
  for (const TOMPathStep& step : addr.Steps) {
    const TAttr* attr = RequireAttr(type, step.IDA);
    // The walk moves on before the text is added, so a relation step shows the class it leads to:
    // from "Person", a relation step with element 2 into "Firm" gives "Person"-"Firm":2.
    type = attr->ValueType();
    if (type == nullptr) RaiseError("Атрибут не найден в классе");
    if (TMetaConstructor::IsRelationAttr(attr)) text += "-" + Quoted(type->Name) + ElementSuffix(step.Elem);
  }
  return text;
}

// Guards the unchecked casts in ToPortable and FromPortable: once this passes, an address that is
// not a form address is taken to be a TOMTypeAddr or its descendant.
void CheckAddrClass(const TOMAddr& addr) {
  const uint8_t code = addr.ClassCode();
  if (code != TOMTypeAddr::ClassCode() && code != TOMAttrAddr::ClassCode() && code != TOMFormAddr::ClassCode())
    RaiseError("Неподдерживаемый тип адреса");
}

std::unique_ptr<TOMAddr> CloneAddr(const TOMAddr& addr) {
  // Clone returns the general value type; the cast relies on the clone having the class of its
  // source, and release hands ownership to the new pointer.
  std::unique_ptr<TCustomValue> clone = addr.Clone();
  return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(clone.release()));
}

TType* TypeByUID(int32_t uid) {
  TDeclaration* decl = MDecl();
  // A UID travels in the signed IDT field, so the cast back to unsigned restores its bits:
  // 0x80000001 is negative in the address and is looked up as 0x80000001 again.
  TType* type = decl == nullptr ? nullptr : decl->UIDs->TypeAt(static_cast<uint32_t>(uid));
  if (type == nullptr) RaiseError("Не удалось найти тип по UID");
  return type;
}

// The attribute of the UID, which must be the one the type has under its IDA.
TAttr* AttrOfTypeByUID(const TType* type, int32_t uid) {
  // MDecl is not tested here because RestoreIdentifiers calls TypeByUID first, and that raises
  // when there is no declaration.
  TAttr* attr = MDecl()->UIDs->AttrAt(static_cast<uint32_t>(uid));
  if (attr == nullptr) RaiseError("Не найден атрибут по UID");
  if (AttrOfType(type, attr->IDA) != attr) RaiseError("Атрибут не найден в классе");
  return attr;
}

// Replaces the UIDs of the class and of every step's (and the final) attribute by the running
// model's identifiers, walking through the value types.
void RestoreIdentifiers(TOMTypeAddr& addr) {
  const TType* type = TypeByUID(addr.IDT);
  addr.IDT = type->IDT;
  for (TOMPathStep& step : addr.Steps) {
    const TAttr* attr = AttrOfTypeByUID(type, step.IDA);
    step.IDA = attr->IDA;
    type = attr->ValueType();
  }
  // By now type is the value type of the last step, or the address's own class when there are no
  // steps, which is where the final attribute belongs.
  if (auto* attr_addr = dynamic_cast<TOMAttrAddr*>(&addr)) attr_addr->IDA = AttrOfTypeByUID(type, attr_addr->IDA)->IDA;
}

void RestoreFormIdentifiers(TOMFormAddr& addr) {
  // The class must be restored first, since TypeByID below expects a running identifier. The
  // form's GUID is the same in both forms of the address and is only checked for existence.
  addr.IDT = TypeByUID(addr.IDT)->IDT;
  TOMGlobal* global = OMGlobal();
  TOMType* type = global == nullptr ? nullptr : global->TypeByID(addr.IDT);
  if (type == nullptr || type->FormByGUID(addr.FormGUID) == nullptr) RaiseError("Не удалось найти форму по UID");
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
  // The type is fetched while IDT still holds a running identifier; after the next line the
  // address can no longer be looked up that way. The steps below follow the same order: look up,
  // overwrite, move on.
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
  // Attribute addresses are tested before type addresses because they are type addresses too; in
  // the other order the final attribute would be missing from the text.
  if (const auto* attr_addr = dynamic_cast<const TOMAttrAddr*>(&addr)) {
    std::vector<TAttrPathItem> items = AttrPathItems(*attr_addr);
    // AttrPathItems stops at the first missing attribute, so a complete walk has one item more
    // than there are steps: two steps need three items. Fewer means that a step was not found.
    const TAttrPathItem* last = items.size() == attr_addr->Steps.size() + 1 ? &items.back() : nullptr;
    if (last == nullptr || last->Attr == nullptr) RaiseError("Атрибут не найден в классе");
    std::string text = TypePartText(*attr_addr) + ".";
    if (TMetaConstructor::IsRelationAttr(last->Attr)) {
      const TType* value_type = last->Attr->ValueType();
      text += "@" + Quoted(EntityName(value_type));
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
  CheckAddrClass(addr);
  std::unique_ptr<TOMAddr> portable = CloneAddr(addr);
  // The text is built from the untouched input, because building it needs running identifiers and
  // PortableText returns nothing for a text-only address.
  const std::string text = PortableText(addr);
  if (auto* form_addr = dynamic_cast<TOMFormAddr*>(portable.get()))
    form_addr->IDT = static_cast<int32_t>(RequireType(form_addr->IDT)->UID);
  else
    ReplaceIdentifiers(static_cast<TOMTypeAddr&>(*portable));
  portable->IsText = true;
  portable->Text = text;
  return portable;
}

std::unique_ptr<TOMAddr> TAddrConverter::FromPortable(const TOMAddr& addr) const {
  CheckAddrClass(addr);
  std::unique_ptr<TOMAddr> restored = CloneAddr(addr);
  if (auto* form_addr = dynamic_cast<TOMFormAddr*>(restored.get()))
    RestoreFormIdentifiers(*form_addr);
  else
    RestoreIdentifiers(static_cast<TOMTypeAddr&>(*restored));
  restored->IsText = false;
  restored->Text.clear();
  return restored;
}

// --- addresses in blobs ---

namespace {

bool IsConvertedClass(uint8_t code) {
  return code == TOMTypeAddr::ClassCode() || code == TOMAttrAddr::ClassCode() || code == TOMFormAddr::ClassCode();
}

std::string FieldText(const TObjMaker& maker, int32_t field) {
  const std::string route = RouteToText(maker.CurrentRoute());
  return route.empty() ? Format("%d", field) : Format("%s.%d", route, field);
}

// The field's value cell converted by mode, in place.
void ConvertValueField(TObjMaker& maker, int32_t field, const PCell cell, uint8_t mode, const TAddrConverter& converter) {
  std::unique_ptr<TCustomValue> value;
  try {
    value = CreateValueFromCell(cell);
  } catch (const Exception&) {
    return;  // a route cell (the same cell type) or a value of no known class: no address
  }
  const auto* addr = dynamic_cast<const TOMAddr*>(value.get());
  if (addr == nullptr) return;
  // Stays empty when ToPortable raises, and the PutCell at the end then clears the field. In the
  // other direction a failure returns early, so the field keeps its cell.
  TCellHolder converted;
  if (mode == bamToPortable) {
    // An address of another class is not stopped here: ToPortable refuses it, so its field is
    // logged and emptied.
    if (addr->IsText || (IsConvertedClass(addr->ClassCode()) && !addr->IsValid())) return;
    try {
      converted = converter.ToPortable(*addr)->ToCell();
    } catch (const Exception& e) {
      AddrConverterLog().WriteFmt("Поле %s очищено: адрес %s не переводится в переносимый (%s)", FieldText(maker, field),
                                  addr->AsText(), e.Message());
    }
  } else {
    if (!addr->IsText) return;
    try {
      converted = converter.FromPortable(*addr)->ToCell();
    } catch (const Exception&) {
      return;  // stays portable
    }
  }
  maker.PutCell(field, converted.release());
}

// Declared ahead because ConvertAt and ConvertNestedBlob call each other.
PObj ConvertAt(const PObj blob, uint8_t mode, int32_t depth);

// A nested blob is outside bytes like any other: checked before it is walked.
PObj ConvertNestedBlob(const PCell cell, uint8_t mode, int32_t depth) {
  TCellHolder copy(CellClone(cell));
  ObjValidate(copy.get());
  return ConvertAt(copy.get(), mode, depth + 1);
}

// Every field of the maker's records that is neither empty nor a record, with its cell: the root
// record first, each record entered where it stands. Records may nest as deep as the blob is long,
// so they are walked without recursion.
template <class Visit>
void ForEachLeafField(TObjMaker& maker, Visit visit) {
  // Holds the next field number for the root and for each record currently entered. If field 2 of
  // the root is a record, the stack becomes 3, 1; when that record is exhausted, its entry is
  // popped and the root resumes at field 3.
  std::vector<int32_t> next{1};
  while (!next.empty()) {
    const int32_t field = next.back();
    if (field > maker.FieldCount(0)) {
      next.pop_back();
      // The root was never entered, so popping its entry must not leave a level.
      if (!next.empty()) maker.LeaveLevel();
      continue;
    }
    // Advanced before the record is entered or the field visited: otherwise the walk would enter
    // the same record again on its return. It also lets visit replace the cell, which is not read
    // afterwards.
    next.back() = field + 1;
    const PCell cell = maker.GetCell(field);
    if (CellType(cell) == ctNode) {
      maker.Enter(field);
      next.push_back(1);
    } else if (cell != nullptr) {
      visit(field, cell);
    }
  }
}

PObj ConvertAt(const PObj blob, uint8_t mode, int32_t depth) {
  // Depth counts nested blobs, not records, and starts at 1 for the outermost, so level 64 is
  // accepted and level 65 raises.
  if (depth > kMaxNestedBlobDepth) RaiseError("Слишком глубокая вложенность объектов");
  if (mode == bamKeep) return ObjCopy(blob);
  TObjMaker maker(ObjCopy(blob), true);
  {
    const TAddrConverter converter;
    ForEachLeafField(maker, [&](int32_t field, const PCell cell) {
      switch (CellType(cell)) {
        case ctValue: ConvertValueField(maker, field, cell, mode, converter); break;
        // Errors from a nested blob are not caught here, so one damaged blob ends the whole
        // conversion, while an address that cannot be converted affects only its own field.
        case ctObject: maker.PutCell(field, ConvertNestedBlob(cell, mode, depth)); break;
        default: break;
      }
    });
  }
  // Packing alone keeps the bytes of emptied fields in place (the addresses that were to be
  // dropped): the result is a compact copy.
  const TObjHolder converted(maker.ExtractObj(false));
  return ObjCopy(converted.get());
}

void WalkAt(const PObj blob, const std::function<void(const TOMAddr& addr)>& visit, int32_t depth) {
  if (depth > kMaxNestedBlobDepth) RaiseError("Слишком глубокая вложенность объектов");
  TObjMaker maker(blob, false);
  ForEachLeafField(maker, [&](int32_t, const PCell cell) {
    if (CellType(cell) == ctObject) {
      TCellHolder copy(CellClone(cell));
      ObjValidate(copy.get());
      WalkAt(copy.get(), visit, depth + 1);
      return;
    }
    if (CellType(cell) != ctValue) return;
    std::unique_ptr<TCustomValue> value;
    try {
      value = CreateValueFromCell(cell);
    } catch (const Exception&) {
      return;  // a value of no known class: no address
    }
    // Addresses are passed on unfiltered, text-only and invalid ones included, so the visitor has
    // to tell them apart.
    if (const auto* addr = dynamic_cast<const TOMAddr*>(value.get())) visit(*addr);
  });
}

}  // namespace

std::string RunningTaskUID() {
  const TDeclaration* decl = MDecl();
  return decl == nullptr ? std::string() : decl->TaskUID;
}

PObj ConvertBlobAddresses(const PObj blob, uint8_t mode) {
  // Checked before the nil test, so a mode of 3 or more raises even without a blob.
  if (mode > bamKeep) RaiseCaseError("Mode");
  if (blob == nullptr) return nullptr;
  return ConvertAt(blob, mode, 1);
}

PObj BlobAddressesToPortable(const PObj blob) { return ConvertBlobAddresses(blob, bamToPortable); }

void WalkResourceAddrs(const PCell resource, const std::function<void(const TOMAddr& addr)>& visit) {
  if (resource == nullptr) return;
  // Either branch yields a tree owned by this function, so validation and the walk work on a copy
  // and not on the caller's cell.
  TCellHolder tree(CellType(resource) == ctPacked ? CellUnpack(resource) : CellClone(resource));
  ObjValidate(tree.get());
  WalkAt(tree.get(), visit, 1);
}

const TSysLog& AddrConverterLog() {
  static const TSysLog log("omAddrConverter");
  return log;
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
    // The first class that B shares decides, even when the answer is false; later parents are not
    // tried. If A and B both descend from Base, A itself fails the test and slot IDA is then
    // checked in Base.
    if (b->ISA(type)) return type->IDAInRange(ida) && !type->Attrs->IsHole(ida);
    // Pushed last to first because the stack pops from its end: with parents P1 and P2, P1 and its
    // own ancestors are examined before P2.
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
    // A missing attribute or value type makes the side nil, which the test at the top of the next
    // step, or the final return, turns into false.
    own = own_attr == nullptr ? nullptr : own_attr->ValueType();
    other = other_attr == nullptr ? nullptr : other_attr->ValueType();
  }
  return own != nullptr && other != nullptr && AttrValidInType(own->IDT, addr.IDA, other->IDT);
}

std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(const TOMAttrAddr& addr, const TOMTypeAddr& type_addr) {
  if (!IsValidAddr(&addr) || !IsValidAddr(&type_addr) || addr.IDT == type_addr.IDT) return nullptr;
  if (AttrPathValidInType(addr, type_addr)) {
    std::unique_ptr<TOMAttrAddr> moved = addr.Clone();
    // Changing the class alone is enough, since the check above found the step and final
    // identifiers valid along the other class's path too.
    moved->IDT = type_addr.IDT;
    return moved;
  }
  std::unique_ptr<TOMAddr> portable = TAddrConverter().ToPortable(addr);
  // The cast holds because ToPortable clones its input, so an attribute address comes back as one.
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(portable.release()));
}

}  // namespace qx
