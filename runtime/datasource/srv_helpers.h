// The small address helpers the units of the server data source share (srv_data_source,
// srv_pages, srv_page_builder, srv_modification): the object an address names, the attribute it
// ends in, the path a value action is applied to, and the texts of a refused change. Only
// those units include this header.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cells/cells.h"

namespace qx {

class TAtomDataAddr;
class TAtomPath;
class TAttr;
class TCortegeReader;
class TCustomValue;
class TOMAttr;
class TOMAttrAddr;
class TOMDObjAddr;
class TStructVal;

namespace srv_detail {

inline constexpr char kRefused[] = "Транзакция не исполнена";
inline constexpr char kNoCurrentObject[] = "Текущий объект не определен";
inline constexpr char kSuperObjectKept[] = "Суперобъект не может быть удален";

// The model's attribute an address names; nil for an invalid address or without the model.
TOMAttr* AttrOf(const TOMAttrAddr* addr);
// The declared attribute an address ends in, through its steps; nil when there is none.
TAttr* FinalAttr(const TOMAttrAddr& addr);
// The same for an address that may be nil or invalid.
TAttr* DeclOf(const TOMAttrAddr* addr);
// The object an address designates; 0 for none.
uint32_t ObjectOf(const TOMDObjAddr* addr);
uint32_t ObjectOf(const TCustomValue* value);
std::unique_ptr<TAtomDataAddr> DataAddrOf(const TOMDObjAddr& addr);
// A new object address holding a copy of the data address.
std::unique_ptr<TOMDObjAddr> AddrCopy(const TAtomDataAddr& addr);
// The same object (the root tag and the steps too).
bool SameAddr(const TOMDObjAddr* a, const TOMDObjAddr* b);
// A reference of one value that names an object of another class (a relation's direct end).
bool IsDirectRef(const TAttr* attr);
// The path of an attribute whose last element is normalised for a value action: an attribute
// with elements gets element 1 for 0, any other element 0.
std::unique_ptr<TAtomPath> ValuePath(const TOMAttrAddr& attr);
// The tuple of the object as the page carries it: packed (the caller's); nil without a query.
TCellHolder PackedTuple(TCortegeReader& reader, TStructVal& value);

}  // namespace srv_detail
}  // namespace qx
