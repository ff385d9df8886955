// Sorting attributes as the running program reads them. A sorting is a list attribute (role 2 in
// its relation descriptor) beside a relation's list attribute, its base list, holding the same
// objects ordered by a key attribute of their class, filtered by a logic locker attribute, or
// both. Its connection runs from the sorting attribute through the base list to the element
// class's "Объект" attribute, whose end socket carries the key and the locker as parameters:
// the key on link 2 and the locker on link 3, or the locker alone on link 2 when the end's
// outgoing functional is the locker-only equality.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "platform/object.h"

namespace qx {

// The end of a parameter route read back from its sockets: the attribute the route ends at, the
// type that holds it and the element of the route's first unit.
struct TSortingParam {
  TAttr* Attr = nullptr;
  TType* Type = nullptr;
  int32_t Element = 0;
  int32_t IDA() const { return Attr == nullptr ? 0 : Attr->IDA; }
};

// A sorting attribute read back from the declaration.
class TSorting : public TObject {
public:
  // Reads the sorting attribute IDA of Type; nil when Type has no sorting attribute there. The base
  // list is found through the relation and back (TMetaConstructor::GetBackAttr), which raises when
  // the connection is broken.
  static std::unique_ptr<TSorting> CreateFromAttr(TType* type, int32_t ida);

  TType* Owner = nullptr;
  TAttr* SortAttr = nullptr;
  TAttr* BaseList = nullptr;
  // The base list's value type, whose objects the sorting holds.
  TType* ElementClass = nullptr;
  std::string Name;
  bool UMark = false;  // the sorting attribute's KeyUnique flag
  // The element of the base list the sorting reads; 0 for none.
  int32_t ListElement = 0;
  TSortingParam Key;
  TSortingParam Locker;
};

// The sorting attribute of Type over the base list whose key and locker attributes are the given
// ones (nil for none); nil when there is none. Both nil raises "(KeyAttr = nil) and (FilterAttr =
// nil)".
TAttr* FindSortingAttr(TType* type, const TAttr* base_list, const TAttr* locker_attr, const TAttr* key_attr);
// The IDA of a list's key attribute: for a list with a key type that is a reference attribute, a
// sorting gives its key attribute and a relation list the class-name attribute of its value type
// (another reference list raises the branch error "isSortingAttr(Attr)"); 0 for any other.
int32_t ListKeyAttr(const TType* type, int32_t ida);

}  // namespace qx
