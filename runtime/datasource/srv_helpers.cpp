/*
 * Reads attribute and object addresses for the units of the server data source and hands back what
 * they name. Pointers to attributes belong to the model, while addresses, paths and packed tuples
 * come back as new objects the caller owns. Most helpers take null and answer with null, 0 or
 * false.
 */
#include "runtime/datasource/srv_helpers.h"

#include <vector>

#include "foundation/cells/blob.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_global.h"

namespace qx::srv_detail {

TOMAttr* AttrOf(const TOMAttrAddr* addr) {
  return IsValidAddr(addr) && OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

TAttr* FinalAttr(const TOMAttrAddr& addr) {
  const std::vector<TAttrPathItem> items = AttrPathItems(addr);
  return items.empty() ? nullptr : items.back().Attr;
}

TAttr* DeclOf(const TOMAttrAddr* addr) { return IsValidAddr(addr) ? FinalAttr(*addr) : nullptr; }

uint32_t ObjectOf(const TOMDObjAddr* addr) {
  return addr != nullptr && addr->HeldDataAddr() != nullptr ? addr->HeldDataAddr()->ObjectID() : 0;
}

uint32_t ObjectOf(const TCustomValue* value) { return ObjectOf(dynamic_cast<const TOMDObjAddr*>(value)); }

std::unique_ptr<TAtomDataAddr> DataAddrOf(const TOMDObjAddr& addr) { return CloneDataAddr(addr.HeldDataAddr()); }

std::unique_ptr<TOMDObjAddr> AddrCopy(const TAtomDataAddr& addr) {
  return TOMDObjAddr::CreateWithDataAddr(CloneDataAddr(&addr));
}

bool SameAddr(const TOMDObjAddr* a, const TOMDObjAddr* b) {
  // Two addresses that name nothing do not count as the same object, so comparing null with null
  // gives false.
  if (a == nullptr || b == nullptr || a->HeldDataAddr() == nullptr || b->HeldDataAddr() == nullptr) return false;
  return a->HeldDataAddr()->Equals(b->HeldDataAddr());
}

bool IsDirectRef(const TAttr* attr) {
  return attr != nullptr && TMetaConstructor::IsRelationAttr(attr) && TMetaConstructor::RelationDirection(attr) == 0 &&
         !attr->IsMulti();
}

std::unique_ptr<TAtomPath> ValuePath(const TOMAttrAddr& attr) {
  std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(attr);
  TAttr* decl = FinalAttr(attr);
  if (path->StepCount() == 0) return path;
  if (decl != nullptr && decl->PhysicFlag()) {
    // With elements, 0 becomes 1 and 3 stays 3; otherwise, or when the attribute is not found, 3
    // becomes 0. A path without steps was returned above untouched.
    if (path->LastElement() == 0) path->SetLastElement(1);
  } else {
    path->SetLastElement(0);
  }
  return path;
}

TCellHolder PackedTuple(TCortegeReader& reader, TStructVal& value) {
  if (reader.Query() == nullptr) return TCellHolder();
  // The holder owns the tuple while it is packed, and release then passes that ownership on to the
  // result.
  TObjHolder tuple(reader.ReadTuple(value));
  ObjPack(tuple.ref());
  return TCellHolder(tuple.release());
}

}  // namespace qx::srv_detail
