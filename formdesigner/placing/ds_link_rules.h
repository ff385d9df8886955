// The link rules of data sources: through which reference attributes a source of one class can be
// hung on a source of another, and which sources of a form's directory can be masters of a source.
// Plain operations on the object model's classes (the facade's wrappers); the lists they fill are
// the caller's.
//
// A reference attribute of a master class can carry a link to a source of the slave class when it
// is live, is not of relation role 2, has a class value type that the slave class is or derives
// from, and is (for an object link) a single simple reference or (for a list link) the backward
// end of a relation. A relation of multiplicity above 1, and every embedding, gives one address per
// element (elements 1 to the multiplicity); an address already in the list is not added again.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "model/om/om_addresses.h"

namespace qx {

class TCustomDataSource;
class TDSArray;
class TDSLink;
class TOMType;

using TAttrAddrList = std::vector<std::unique_ptr<TOMAttrAddr>>;

// Appends copies of the addresses of MasterClass's reference attributes, in the class's attribute
// order, through which a source of SlaveClass can be linked. Nil classes add nothing.
void CollectLinkRefs(TOMType* master_class, TOMType* slave_class, bool for_list, TAttrAddrList& list);
// CollectLinkRefs with the classes of the two sources and the IsList of Source.
void GetLinkRefs(const TCustomDataSource& master, const TCustomDataSource& source, TAttrAddrList& list);
// The sources of the directory, by slot order, that can be masters of a source of the class: not
// the source itself, of a valid class, and of a class related to it (either is or derives from the
// other) or with at least one link reference to it (for Source's IsList; without a source, for
// either).
void CollectPossibleMasters(TOMType* cls, const TDSArray* directory, const TCustomDataSource* source,
                            std::vector<TCustomDataSource*>& list);
// CollectPossibleMasters with the source's own class and directory.
void GetPossibleMasters(const TCustomDataSource& source, std::vector<TCustomDataSource*>& list);
// True when the class has a direct relation end whose opposite end is not a single simple reference.
bool HasListRelation(TOMType* cls);
// Appends every live class with an own relation end whose value type is the class or an ancestor
// of it.
void GetLinkingClasses(TOMType* cls, std::vector<TOMType*>& list);
// A static link's reference set anew: the master reference becomes a copy of RefAddr, the slave
// reference the address of the opposite end of that reference's relation with RefAddr's element
// (nil when RefAddr is nil or names no relation end).
void SetLinkRef(TDSLink& link, const TOMAttrAddr* ref_addr);
// The state of the creation of a source: the reference shown, the type (-1 unset, 0 object, 1
// list), whether the reference can be chosen and whether the type can be chosen. Update, in order:
// the class is the address's when valid; with a class an unset type becomes 1 and 1 becomes 0 for
// a class without a list relation, without one the type is unset; with a master, a class and no
// valid reference the first object link reference, else the first list link reference, is shown;
// a valid reference makes the type 1 exactly when it is not a single simple reference; the
// reference can be chosen with a class, the type only with a class that has a list relation and
// no valid reference.
struct TDSCreateState {
  std::unique_ptr<TOMAttrAddr> Ref;
  int32_t Type = -1;
  bool RefEnabled = false;
  bool TypeChoosable = false;
};
void UpdateDSCreateState(TOMType* master_class, const TOMTypeAddr* class_addr, TDSCreateState& state);
// The class wrapper of a valid type address; nil otherwise.
TOMType* ClassOfAddr(const TOMTypeAddr* addr);

}  // namespace qx
