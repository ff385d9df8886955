/*
 * Builds a second list beside a relation's list, ordered by a key, filtered by a locker, or both,
 * and reads such a list back into an editable form. Creation copies the base list into a new
 * attribute and feeds it through a connection whose parameter routes are the key and the locker.
 * Nothing else records those routes, so Refresh recovers them by walking the sockets back from the
 * attribute. The name of the outgoing functional tells which route is which, so the choice in
 * WriteNew and the tests in Refresh have to be changed together.
 */
#include "metaedit/constructor/sortings.h"

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "model/atoms/value_physic.h"

namespace qx {

namespace {

constexpr int32_t kObjectIDA = 3;

int32_t OutFuncIndex(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }

}  // namespace

TSorting::TSorting() = default;
TSorting::~TSorting() = default;

// Without reading, just SortAttr is set; the base list, routes and name stay empty until a
// refresh.
std::unique_ptr<TSorting> TSorting::CreateFromAddr(const TAttrAddr& sort_attr, bool read_now) {
  auto sorting = std::make_unique<TSorting>();
  sorting->SortAttr = TAttrAddr::CreateFromKeys(sort_attr.TypeKey(), sort_attr.AttrKey());
  if (read_now) sorting->Reload();
  return sorting;
}

// A new sorting knows its base list but has no SortAttr until WriteNew makes one; the caller still
// has to supply a key or locker route.
std::unique_ptr<TSorting> TSorting::CreateForList(const TAttrAddr& base_list) {
  auto sorting = CreateWithState<TSorting>(true);
  sorting->BaseList = TAttrAddr::CreateFromKeys(base_list.TypeKey(), base_list.AttrKey());
  return sorting;
}

// Gives null for a missing attribute or one of another role, so a caller that has not tested the
// role must test the result.
std::unique_ptr<TSorting> TSorting::CreateFromAttr(TType* type, int32_t ida) {
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !TMetaConstructor::IsSortingAttr(attr)) return nullptr;
  return CreateFromAddr(*TAttrAddr::CreateFromKeys(type->IDT, ida), true);
}

// Either address will do, because the sorting attribute and its base list live in the same type:
// new sortings have the first, unread bound ones just the second.
TType* TSorting::OwnerType() const {
  const TAttrAddr* addr = BaseList != nullptr ? BaseList.get() : SortAttr.get();
  return addr == nullptr ? nullptr : addr->ResolveType();
}

TAttr* TSorting::SortAttrLive() const { return SortAttr == nullptr ? nullptr : SortAttr->ResolveAttr(); }

TAttr* TSorting::BaseListAttr() const { return BaseList == nullptr ? nullptr : BaseList->ResolveAttr(); }

// The class of the listed objects, where the key and locker routes start.
TType* TSorting::ElementClass() const {
  const TAttr* base = BaseListAttr();
  return base == nullptr ? nullptr : base->ValueType();
}

// The first incoming main socket, from which Refresh starts its walk; null when the attribute has
// none.
TSocket* TSorting::MainInSocket() const {
  const TAttr* attr = SortAttrLive();
  TSocket* socket = nullptr;
  while (attr != nullptr && attr->NextSocket(socket, 0))
    if (socket->IsIn()) return socket;
  return nullptr;
}

// Follows a route from the element class to the attribute it ends at. An empty result stands for a
// missing route, an unknown element class or an end that does not resolve.
TSortingParam TSorting::RouteEnd(const TMetaRoute* route) const {
  TSortingParam param;
  TType* start = ElementClass();
  if (route == nullptr || start == nullptr) return param;
  param.Type = RequireMetaConstructor().ResolveRoute(start, *route, param.Attr);
  // Path items count from 1. With steps the element is taken from the first one; a route without
  // steps that ends at element 2 gives 2.
  param.Element = route->Path.Count() > 0 ? route->Path.Items(1)->GetNumber : route->Last.Element;
  // Type and Attr are set together or not at all, so callers such as KeyAttrCopy need to test just
  // Attr.
  if (param.Attr == nullptr) param.Type = nullptr;
  return param;
}

TSortingParam TSorting::Key() const { return RouteEnd(KeyRoute.get()); }

TSortingParam TSorting::Locker() const { return RouteEnd(LockerRoute.get()); }

std::unique_ptr<TVAttr> TSorting::KeyAttrCopy() const {
  const TSortingParam key = Key();
  if (key.Attr == nullptr) return nullptr;
  return TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(key.Type->IDT, key.Attr->IDA), true);
}

// A key "Name" with a locker "Active" gives "sort_by_Name/filter_by_Active"; the locker alone
// gives "filter_by_Active", without the slash.
std::string TSorting::DefaultName() const {
  std::string name;
  if (const TAttr* key = KeyAttr()) name = "sort_by_" + key->FullName();
  if (const TAttr* locker = LockerAttr()) {
    if (!name.empty()) name += "/";
    name += "filter_by_" + locker->FullName();
  }
  return name;
}

void TSorting::Refresh() {
  TAttr* attr = SortAttrLive();
  if (attr == nullptr) RaiseError("Атрибут не найден");
  TType* type = SortAttr->ResolveType();
  UMark = attr->Flag(kAttrKeyUnique);
  const TAttr* base = RequireMetaConstructor().GetBackAttr(type, attr->IDA);
  BaseList = base == nullptr ? nullptr : TAttrAddr::CreateFromKeys(type->IDT, base->IDA);
  Name = attr->Name;
  // Cleared before the walk, which may return early: a sorting whose chain is incomplete then
  // shows no routes instead of those from an earlier read.
  ListElement = 0;
  KeyRoute = nullptr;
  LockerRoute = nullptr;
  // Two main links back from the sorting's target socket: the step through the base list, then
  // the end socket Q at the element class's "Объект" attribute, in the class the step reaches.
  const TSocket* target = MainInSocket();
  const TSocket* step = target == nullptr ? nullptr : target->GetS;
  const TSocket* end = step == nullptr ? nullptr : step->GetS;
  if (end == nullptr || target->GetA == nullptr) return;
  // A type set on the step takes precedence over the value type of the attribute it reads, since
  // the end socket's links have to be read in the class actually reached.
  const TType* end_type = step->SocketType != nullptr ? step->SocketType : target->GetA->ValueType();
  if (end_type == nullptr) return;
  if (const TSocket* set_side = end->LinkSocket(1)) ListElement = set_side->Element;
  // By name: a placeholder keeps the name of a class that is not plugged in.
  const std::string out_func = StoredFuncClassName(end->OutFunc());
  TMetaConstructor& c = RequireMetaConstructor();
  // Link 2 holds the key or the locker, depending on the functional; with both present the key is
  // at 2 and the locker at 3. Any other functional is read as having a key alone.
  if (out_func == "TOutFunc_EqualWithLogicLocker") {
    LockerRoute = c.RouteOnLink(end_type->IDT, *end, 2);
  } else if (out_func == "TOutFunc_EqualWithKeyAndLogicLocker") {
    KeyRoute = c.RouteOnLink(end_type->IDT, *end, 2);
    LockerRoute = c.RouteOnLink(end_type->IDT, *end, 3);
  } else {
    KeyRoute = c.RouteOnLink(end_type->IDT, *end, 2);
  }
}

// Applies to bound sortings too, so they have to be read first: without a refresh BaseList is null
// and the first test fails.
void TSorting::Check() {
  TVirtualMeta::Check();
  const TAttr* base = BaseListAttr();
  if (base == nullptr) RaiseError("Атрибут не найден");
  if (!TMetaConstructor::IsRelationAttr(base))
    RaiseError("сортировка строится только относительно базового атрибута отношения");
  if (!base->IsMulti()) RaiseError("в качестве базового атрибута должен быть выбран список");
  if (KeyRoute == nullptr && LockerRoute == nullptr) RaiseError("ключ или блокиратор должен быть указан");
}

void TSorting::Write() {
  // The default name is built from the routes, so they must be in place before an unnamed sorting
  // is written.
  if (Name.empty()) Name = DefaultName();
  if (IsNew) {
    WriteNew();
    return;
  }
  // A bound sorting keeps its connection: only the name and the mark are stored.
  if (SortAttr == nullptr) RaiseError("Атрибут не найден");
  std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(*SortAttr, true);
  copy->Props().Name = Name;
  copy->Props().KeyUnique = UMark;
  copy->Props().DelTrigger = copy->Props().RstrDelTrgr = copy->Props().RstrLackTrgr = 0;
  copy->Apply();
}

// Works in two stages that depend on each other: the attribute is applied first, because the
// connection needs its number as target.
void TSorting::WriteNew() {
  TMetaStructAlteration& alt = StructAlteration();
  TType* owner = OwnerType();
  {
    TConglomerateBlock conglomerate(alt);
    const TAttr* base = BaseListAttr();
    if (base == nullptr) RaiseError("Атрибут не найден");
    if (!base->IsMulti()) RaiseError("базовый атрибут должен быть списком");
    // The sorting attribute: a copy of the base list under its own name, role and key.
    auto copy = CreateWithState<TVAttr>(true);
    copy->SetOwner(TTypeAddr::CreateFromKey(owner->IDT));
    TAttrProps& props = copy->Props();
    // Takes over the base list's properties, the relation kind included, which is read back
    // further down. Whatever must differ has to be set after this call or it would be overwritten.
    props.Capture(*base);
    // A new entity: no number and no GUID of the base list's.
    props.UID = 0;
    props.GUID.clear();
    copy->SetRole(kSortingRole);
    props.Name = Name;
    props.KeyUnique = UMark;
    const TSortingParam key = Key();
    if (key.Attr != nullptr) {
      props.SetKeyType(TTypeAddr::CreateFromKey(DeclEntityID(key.Attr->ValueType())));
      props.KeyComplex = key.Attr->IsInterval() ? 1 : 0;
      props.KeyEtn = key.Attr->Exactness;
    } else {
      // With a locker alone the list has no key, and the one captured from the base list has to be
      // cleared.
      props.SetKeyType(nullptr);
      props.KeyComplex = 0;
      props.KeyEtn = 0;
    }
    props.DelTrigger = props.RstrDelTrgr = props.RstrLackTrgr = 0;
    copy->Apply();
    SortAttr = TAttrAddr::CreateFromKeys(copy->Attr()->TypeKey(), copy->Attr()->AttrKey());
    const TAttr* sort_attr = SortAttrLive();

    // The connection that fills it from the base list through the element class's "Объект".
    auto connection = CreateWithState<TConnection>(true);
    // The model's own chain, built active, as the relations' back connections are.
    connection->JudgeCompatibility = false;
    connection->Target = TElemAddr::Create(owner->IDT, sort_attr->IDA, 0);
    connection->FuncKind = 2;
    // The same rule as for the relations' back connections: 7 for TInFunc_Direct, otherwise 1.
    connection->ParamNo = StoredFuncClassName(sort_attr->CalcFunc()) == "TInFunc_Direct" ? 7 : 1;
    connection->Activity = 0;
    TType* opposite_type = nullptr;
    const TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(owner, base->IDA, opposite_type);
    // The set side of the step is the counterpart across it: an element is kept only when it
    // names one of that attribute's elements (a relation of several elements).
    const bool has_elements = opposite->PhysicFlag() || opposite->ElementCount > 0;
    // With an opposite attribute of 3 elements, a ListElement of 2 is kept, while 4 or -1 falls
    // back to 0, meaning no particular element.
    if (!has_elements || ListElement < 0 || ListElement > opposite->ElementCount) ListElement = 0;
    // Whole array and single element exclude each other: for a chaotic relation element 0 sets the
    // whole array, element 2 just that one.
    const bool whole_array = WholeArraySetSide(TMetaConstructor::RelationKind(sort_attr)) && ListElement == 0;
    // Both types stay 0 unless needed: the owner is named when the opposite attribute points at a
    // different type, the value type when the base list is narrowed.
    const int32_t set_type = opposite->ValueType() != owner ? owner->IDT : 0;
    const int32_t get_type = base->IsNarrowed() ? DeclEntityID(base->ValueType()) : 0;
    const bool locker = LockerRoute != nullptr;
    // Check has ensured at least one route, so no locker means a key alone. Refresh recognises the
    // other two cases by these names.
    const char* out_func = !locker               ? "TOutFunc_AtomEqualContext"
                           : KeyRoute != nullptr ? "TOutFunc_EqualWithKeyAndLogicLocker"
                                                 : "TOutFunc_EqualWithLogicLocker";
    connection->SourceRoute = TMetaRoute::CreateTo(kObjectIDA, false, OutFuncIndex(out_func), 0);
    connection->SourceRoute->Path.AddNew(base->IDA, 0, whole_array, set_type, ListElement, false, get_type);
    connection->SourceRoute->ActiveSteps = 0;
    // The key takes the first parameter when present; a locker alone moves into that place. The
    // connection gets clones, so the sorting keeps its own routes.
    if (KeyRoute != nullptr) {
      connection->SourceParamRoute = TMetaRoute::Clone(KeyRoute.get());
      connection->SecondParamRoute = TMetaRoute::Clone(LockerRoute.get());
    } else {
      connection->SourceParamRoute = TMetaRoute::Clone(LockerRoute.get());
    }
    connection->Apply();
  }
  // Runs after the block has closed, when both the new attribute and its connection exist.
  RequireMetaConstructor().PropagateTypeLists(owner, BaseList->AttrKey());
}

void TSorting::DeleteEntity() {
  if (SortAttrLive() == nullptr) RaiseError("Атрибут не найден");
  StructAlteration().DeleteAttr(SortAttr->ResolveType(), SortAttr->AttrKey());
}

// Finds the sorting of a base list with exactly this key and locker. A null argument means the
// sorting must lack that part: a search by key alone passes over one that also has a locker.
// Asking for neither raises, even when the type is null.
TAttr* FindSortingAttr(TType* type, const TAttr* base_list, const TAttr* locker_attr, const TAttr* key_attr) {
  if (key_attr == nullptr && locker_attr == nullptr) RaiseError("(KeyAttr = nil) and (FilterAttr = nil)");
  if (type == nullptr || base_list == nullptr) return nullptr;
  const int32_t key_ida = key_attr == nullptr ? 0 : key_attr->IDA;
  const int32_t locker_ida = locker_attr == nullptr ? 0 : locker_attr->IDA;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (!TMetaConstructor::IsSortingAttr(attr)) continue;
    // The role was tested just above, so the result is not null. Each candidate is read afresh,
    // which walks its sockets.
    std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(type, attr->IDA);
    const TAttr* base = sorting->BaseListAttr();
    if (base == nullptr || base->IDA != base_list->IDA) continue;
    // Compares attribute numbers, with 0 for an absent route; elements and intermediate steps play
    // no part, and the first match is returned.
    if (sorting->Key().IDA() == key_ida && sorting->Locker().IDA() == locker_ida) return attr;
  }
  return nullptr;
}

// The attribute number a keyed reference list is ordered by, or 0 when the attribute is missing,
// single-valued, unkeyed or not a reference.
int32_t ListKeyAttr(const TType* type, int32_t ida) {
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !attr->IsMulti() || attr->KeyType == nullptr || !TMetaConstructor::IsReferenceAttr(attr))
    return 0;
  if (TMetaConstructor::IsSortingAttr(attr)) {
    // The cast serves the signature of CreateFromAttr; the sorting is just read here.
    std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(const_cast<TType*>(type), ida);
    return sorting->Key().IDA();
  }
  // A relation's own list answers with the primary attribute of the class it lists, or 0 if that
  // class has none.
  if (TMetaConstructor::IsRelationAttr(attr)) {
    const TType* value_type = attr->ValueType();
    return value_type == nullptr || value_type->PrimaryAttr == nullptr ? 0 : value_type->PrimaryAttr->IDA;
  }
  // A keyed reference list of any other role is an error, not a 0, so a new role has to be handled
  // above.
  RaiseIfElseError("isSortingAttr(Attr)");
}

}  // namespace qx
