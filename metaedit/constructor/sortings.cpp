#include "metaedit/constructor/sortings.h"

#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"

namespace qx {

namespace {

// The first live incoming socket of the attribute.
TSocket* MainInSocket(const TAttr* attr) {
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (socket->IsIn()) return socket;
  return nullptr;
}

// Follows the route hanging on link `slot` of the end socket through its get steps, from Start.
TSortingParam ReadParamRoute(const TSocket* end, int slot, TType* start) {
  TSortingParam param;
  TAttr* attr = end->LinkAttr(slot);
  const TSocket* socket = end->LinkSocket(slot);
  if (attr == nullptr || socket == nullptr) return param;
  param.Element = socket->Element;
  TType* type = start;
  while (socket != nullptr && socket->IsTrpGet()) {
    type = socket->SocketType != nullptr ? socket->SocketType : attr->ValueType();
    attr = socket->LinkAttr(0);
    socket = socket->LinkSocket(0);
  }
  if (attr == nullptr) return param;
  param.Attr = attr;
  param.Type = type;
  return param;
}

}  // namespace

std::unique_ptr<TSorting> TSorting::CreateFromAttr(TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !TMetaConstructor::IsSortingAttr(attr)) return nullptr;
  auto sorting = std::make_unique<TSorting>();
  sorting->Owner = type;
  sorting->SortAttr = attr;
  sorting->Name = attr->Name;
  sorting->UMark = attr->Flag(kAttrKeyUnique);
  sorting->BaseList = RequireMetaConstructor().GetBackAttr(type, ida);
  sorting->ElementClass = sorting->BaseList == nullptr ? nullptr : sorting->BaseList->ValueType();

  // The sorting's connection: its target socket, the get step through the base list, the end at
  // the element class's "Объект" attribute.
  const TSocket* target = MainInSocket(attr);
  const TSocket* step = target == nullptr ? nullptr : target->LinkSocket(0);
  const TSocket* end = step == nullptr ? nullptr : step->LinkSocket(0);
  if (end == nullptr) return sorting;
  if (const TSocket* set_side = end->LinkSocket(1)) sorting->ListElement = set_side->Element;
  const TFunctional* out_func = end->OutFunc();
  if (dynamic_cast<const TOutFunc_EqualWithLogicLocker*>(out_func) != nullptr) {
    sorting->Locker = ReadParamRoute(end, 2, sorting->ElementClass);
  } else if (dynamic_cast<const TOutFunc_EqualWithKeyAndLogicLocker*>(out_func) != nullptr) {
    sorting->Key = ReadParamRoute(end, 2, sorting->ElementClass);
    sorting->Locker = ReadParamRoute(end, 3, sorting->ElementClass);
  } else {
    sorting->Key = ReadParamRoute(end, 2, sorting->ElementClass);
  }
  return sorting;
}

TAttr* FindSortingAttr(TType* type, const TAttr* base_list, const TAttr* locker_attr, const TAttr* key_attr) {
  if (key_attr == nullptr && locker_attr == nullptr) RaiseError("(KeyAttr = nil) and (FilterAttr = nil)");
  if (type == nullptr || base_list == nullptr) return nullptr;
  const int32_t key_ida = key_attr == nullptr ? 0 : key_attr->IDA;
  const int32_t locker_ida = locker_attr == nullptr ? 0 : locker_attr->IDA;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (!TMetaConstructor::IsSortingAttr(attr)) continue;
    std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(type, attr->IDA);
    if (sorting->BaseList == nullptr || sorting->BaseList->IDA != base_list->IDA) continue;
    if (sorting->Key.IDA() == key_ida && sorting->Locker.IDA() == locker_ida) return attr;
  }
  return nullptr;
}

int32_t ListKeyAttr(const TType* type, int32_t ida) {
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !attr->IsMulti() || attr->KeyType == nullptr || !TMetaConstructor::IsReferenceAttr(attr))
    return 0;
  if (TMetaConstructor::IsSortingAttr(attr)) {
    std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(const_cast<TType*>(type), ida);
    return sorting->Key.IDA();
  }
  if (TMetaConstructor::IsRelationAttr(attr)) {
    const TType* value_type = attr->ValueType();
    return value_type == nullptr || value_type->PrimaryAttr == nullptr ? 0 : value_type->PrimaryAttr->IDA;
  }
  RaiseIfElseError("isSortingAttr(Attr)");
}

}  // namespace qx
