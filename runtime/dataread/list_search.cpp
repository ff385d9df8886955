#include "runtime/dataread/list_search.h"

#include "foundation/cells/errors.h"
#include "foundation/text/text_masks.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "platform/ansi_text.h"
#include "platform/regexpr.h"

namespace qx {

namespace {

// The declared final attribute of the address, reached through its steps; nil when it has none.
TAttr* DeclAttr(const TOMAttrAddr* addr) {
  if (addr == nullptr) return nullptr;
  if (addr->StepCount() > 0) {
    const std::vector<TAttrPathItem> items = AttrPathItems(*addr);
    return items.empty() ? nullptr : items.back().Attr;
  }
  TType* type = TypeByIDOrNil(addr->IDT);
  if (type == nullptr || !type->Attrs->InRange(addr->IDA) || type->Attrs->IsHole(addr->IDA)) return nullptr;
  return type->Attrs->ByID(addr->IDA);
}

// The structure the address's steps lead to below the object (the one holding its final
// attribute, with that attribute and element); nil when an object on the way is missing.
std::unique_ptr<TStructVal> StepsTarget(const TStructVal& object, const TOMAttrAddr& addr, TAttr*& attr,
                                        int32_t& element) {
  std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(addr);
  const int32_t steps = path->StepCount();
  if (steps >= 2 && !object.PathExists(*path, steps - 1)) return nullptr;
  std::unique_ptr<TStructVal> target = object.ResolvedCopy(*path, attr, element);
  if (attr == nullptr) return nullptr;
  return target;
}

// The value at the address below the object, following its steps; nil when there is none.
std::unique_ptr<TCustomVal> ReadAtAddr(TStructVal& object, const TOMAttrAddr& addr) {
  if (addr.StepCount() == 0) return object.ReadAttr(addr.IDA, addr.Elem);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> target = StepsTarget(object, addr, attr, element);
  return target == nullptr ? nullptr : target->ReadAttr(attr->IDA, element);
}

// The list value of the owner's attribute (element 0), or nil when it has none.
std::unique_ptr<TCustomVal> ReadList(TStructVal& owner, int32_t ida) {
  std::unique_ptr<TCustomVal> value = owner.ReadAttr(ida, 0);
  if (value != nullptr && dynamic_cast<TListVal*>(value.get()) == nullptr) RaiseError("Несовпадение типов");
  return value;
}

std::unique_ptr<TOMDObjAddr> AddrOf(const TAtomValue* element) {
  const auto* data_addr = dynamic_cast<const TAtomDataAddr*>(element);
  if (data_addr == nullptr) return nullptr;
  return TOMDObjAddr::CreateWithDataAddr(
      std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(data_addr->Clone().release())));
}

std::unique_ptr<TOMDObjAddr> WalkList(TListSearchParams& params, TListVal& list, bool walking_sorting) {
  const bool is_string = params.Value->ClassType() == TAtomString::Class();
  std::unique_ptr<TRegExpr> mask;
  std::string value_text;
  if (is_string) {
    value_text = params.Value->GetText();
    std::string expression;
    MaskToRegExpr(value_text, expression);
    mask = std::make_unique<TRegExpr>(expression);
  }
  TType* key_class = TypeByIDOrNil(params.KeyAttr->IDT);
  list.First();
  for (bool more = list.OnElement(); more; more = list.MoveBy(1) == 1) {
    // A sorting's key is its value: the element is read only for a match.
    const TAtomDataAddr* element = nullptr;
    std::unique_ptr<TCustomVal> read;
    const TAtomValue* candidate = nullptr;
    if (walking_sorting) {
      candidate = list.CurrentKey();
    } else {
      element = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
      if (element == nullptr) continue;
      std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*element);
      TType* type = object->Type();
      if (type == nullptr || key_class == nullptr || NarrowerType(type, key_class) != type) continue;
      read = ReadAtAddr(*object, *params.KeyAttr);
      if (const auto* atom_val = dynamic_cast<const TAtomVal*>(read.get())) candidate = atom_val->Atom();
    }
    if (candidate == nullptr) continue;
    // Compared as the sorted search compares: a value of another class than the key raises.
    const bool matches =
        is_string ? mask->Exec(candidate->GetText()) : TAtomValue::Compare(candidate, params.Value) == 1;
    if (!matches) continue;
    if (element == nullptr) element = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
    if (element == nullptr) continue;
    if (params.Accept && !params.Accept(*element)) continue;
    if (!params.Exact) return AddrOf(element);
    params.Found = is_string ? AnsiSameText(candidate->GetText(), value_text) : true;
    if (params.Found) return AddrOf(element);
  }
  return nullptr;
}

std::unique_ptr<TOMDObjAddr> SortedSearch(TListSearchParams& params, TListVal& list) {
  if (!list.Locate(0, params.Value, nullptr)) list.Locate(3, params.Value, nullptr);
  if (!list.OnElement()) return nullptr;
  std::unique_ptr<TOMDObjAddr> nearest = AddrOf(list.CurrentValue());
  if (!params.Exact && !params.Accept) return nearest;
  for (bool more = true; more; more = list.MoveBy(1) == 1) {
    const int order = TAtomValue::Compare(list.CurrentKey(), params.Value);
    // In key order, no equal key follows a greater one.
    if (params.Exact && order != 1) break;
    const auto* element = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
    if (element == nullptr || (params.Accept && !params.Accept(*element))) continue;
    if (params.Exact) params.Found = true;
    return AddrOf(element);
  }
  return nearest;
}

}  // namespace

bool IsMask(const TAtomValue* value) {
  return value != nullptr && value->ClassType() == TAtomString::Class() &&
         value->GetText().find('*') != std::string::npos;
}

std::unique_ptr<TOMDObjAddr> FindInList(TListSearchParams& params) {
  if (params.Owner == nullptr || params.Owner->HeldDataAddr() == nullptr || params.ListAttr == nullptr ||
      params.KeyAttr == nullptr || params.Value == nullptr)
    RaiseError("Передан пустой указатель");
  std::unique_ptr<TStructVal> owner = TStructVal::CreateFor(*params.Owner->HeldDataAddr());
  // A list reached through steps belongs to the structure they lead to.
  if (params.ListAttr->StepCount() > 0) {
    TAttr* final_attr = nullptr;
    int32_t element = 0;
    owner = StepsTarget(*owner, *params.ListAttr, final_attr, element);
    if (owner == nullptr) return nullptr;
  }
  TAttr* list_attr = DeclAttr(params.ListAttr);
  TAttr* sorting = nullptr;
  if (list_attr != nullptr && TMetaConstructor::IsSortingAttr(list_attr)) {
    sorting = list_attr;
  } else if (!IsMask(params.Value) && list_attr != nullptr && owner->Type() != nullptr) {
    sorting = FindSortingAttr(owner->Type(), list_attr, DeclAttr(params.FilterKey), DeclAttr(params.KeyAttr));
  }
  const int32_t ida = sorting != nullptr ? sorting->IDA : params.ListAttr->IDA;
  std::unique_ptr<TCustomVal> value = ReadList(*owner, ida);
  auto* list = static_cast<TListVal*>(value.get());
  if (list == nullptr || list->Count() == 0) return nullptr;
  if (sorting == nullptr || IsMask(params.Value)) return WalkList(params, *list, sorting != nullptr);
  return SortedSearch(params, *list);
}

}  // namespace qx
