// Sorting attributes. A sorting is a list attribute (role 2 in its relation descriptor) beside a
// relation's list attribute, its base list, holding the same objects ordered by a key attribute of
// their class, filtered by a logic locker attribute, or both. Its connection runs from the sorting
// attribute through the base list to the element class's "Объект" attribute, whose end socket
// carries the key and the locker as parameters: the key on link 2 and the locker on link 3, or the
// locker alone on link 2 when the end's outgoing functional is the locker-only equality.
//
// TSorting is the virtual entity of one sorting: a new one creates the attribute as a copy of the
// base list and builds its connection; a bound one stores only its name and unique mark (its
// routes are never rebuilt). Reading a sorting needs no alteration session, so the running program
// reads sortings through it too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metaedit/constructor/virtual_meta.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/meta_addr.h"
#include "model/meta/meta_routes.h"

namespace qx {

class TVAttr;

// The end of a parameter route: the attribute the route ends at, the type that holds it and the
// element of the route's first unit.
struct TSortingParam {
  TAttr* Attr = nullptr;
  TType* Type = nullptr;
  int32_t Element = 0;
  int32_t IDA() const { return Attr == nullptr ? 0 : Attr->IDA; }
};

class TSorting : public TVirtualMeta {
  QX_CLASS(TSorting, TVirtualMeta)

public:
  TSorting();
  ~TSorting() override;

  // A copy bound to the sorting attribute; with ReadNow read at once.
  static std::unique_ptr<TSorting> CreateFromAddr(const TAttrAddr& sort_attr, bool read_now);
  // A new sorting (IsNew) over the base list.
  static std::unique_ptr<TSorting> CreateForList(const TAttrAddr& base_list);
  // The sorting attribute IDA of Type bound and read; nil when Type has no sorting attribute there.
  // The base list is found through the relation and back (TMetaConstructor::GetBackAttr), which
  // raises when the connection is broken.
  static std::unique_ptr<TSorting> CreateFromAttr(TType* type, int32_t ida);

  bool UMark = false;  // the sorting attribute's KeyUnique flag
  // The sorting attribute, once it exists.
  std::unique_ptr<TAttrAddr> SortAttr;
  std::unique_ptr<TAttrAddr> BaseList;
  // From the element class to the key attribute; nil for none.
  std::unique_ptr<TMetaRoute> KeyRoute;
  std::string Name;
  // From the element class to the locker attribute; nil for none.
  std::unique_ptr<TMetaRoute> LockerRoute;
  // The element of the base list's counterpart the sorting reads on the set side (0: the whole);
  // kept only when that counterpart has elements.
  int32_t ListElement = 0;

  // The class holding the sorting (the base list's owner).
  TType* OwnerType() const;
  TAttr* SortAttrLive() const;
  TAttr* BaseListAttr() const;
  // The base list's value type, whose objects the sorting holds; nil without a base list.
  TType* ElementClass() const;
  // The sorting attribute's first live incoming socket; nil for none.
  TSocket* MainInSocket() const;
  // The ends of the two routes resolved from the element class (empty for no route).
  TSortingParam Key() const;
  TSortingParam Locker() const;
  TAttr* KeyAttr() const { return Key().Attr; }
  TAttr* LockerAttr() const { return Locker().Attr; }
  // A bound copy of the key attribute, owned by the caller; nil without a key.
  std::unique_ptr<TVAttr> KeyAttrCopy() const;

  // The name "sort_by_" and the key's full name, then "/" and "filter_by_" and the locker's full
  // name (without blanks), for the routes set.
  std::string DefaultName() const;

  // The mark, the base list, the list element, the routes from the end socket of the connection
  // (by its outgoing functional) and the name.
  void Refresh() override;
  // New: in one conglomerate the sorting attribute as a copy of the base list and its connection,
  // then the base list's type lists copied to its sortings. Bound: name, mark and zero triggers.
  // An empty Name takes DefaultName first.
  void Write() override;
  void DeleteEntity() override;
  // The base list is a relation list; a key or a locker is given.
  void Check() override;

private:
  TSortingParam RouteEnd(const TMetaRoute* route) const;
  void WriteNew();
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
