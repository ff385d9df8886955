// Attribute addresses as the data layer and the user see them: a class (IDT), a path of steps
// through attributes (IDA and element number each) and a final attribute with its element number.
// This unit turns such an address into a path atom and back, into the route of its mark inside an
// object record, into the caption users read and into the key path text.
//
// The walk over an address starts in its class and continues, after each step, in the value type
// of that step's attribute. Relations are read from the attributes' relation descriptors; the
// direct end of a relation is found through the metadata constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_addresses.h"

namespace qx {

// One item of the walk: the class reached, the attribute (nil when the class has no live attribute
// there) and the element number.
struct TAttrPathItem {
  TType* Type = nullptr;
  int32_t IDA = 0;
  TAttr* Attr = nullptr;
  int32_t Elem = 0;
};
// The steps, then (for an attribute address) the final attribute. The walk stops after the first
// item whose attribute is missing, so only the last item may have a nil Attr.
std::vector<TAttrPathItem> AttrPathItems(const TOMTypeAddr& addr);

// A path atom of the steps (IDA, element) followed by the final IDA and element.
std::unique_ptr<TAtomPath> OMAddrToAtomPath(const TOMAttrAddr& addr);
// The address of class idt whose final attribute is the path's last element and whose steps are
// the elements before it; a path without elements gives an address without attribute.
std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(int32_t idt, const TAtomCustomPath& path);

// The route of the address's mark inside an object record (TObjMaker::EnterRoute): four indexes per step (IDA, 2, element
// + 1, 1), then IDA, 1, element + 1, element_offset + 1 for the final attribute.
std::vector<int32_t> AttrAddrRoute(const TOMAttrAddr& addr, int32_t element_offset);

// The text of an element of the item's attribute: its name ("<n>" when unnamed) for an attribute
// with the physic flag, or for an embedding relation the element name of the relation's direct
// end; empty for element 0 and for other attributes.
std::string AttrElementText(const TAttrPathItem& item);
// The caption: items joined with "."; each the attribute's name, "ValueType(Name)" for a relation
// attribute (the value type's name alone when the attribute has no name), then ":" and the element
// text or number for a non-zero element. An address that is not valid gives its stored text when
// it is text-only, else the empty text.
std::string AttrAddrToText(const TOMAttrAddr& addr);
// Appends "IDA" or "IDA:element" per element, joined with ".".
void AtomPathToText(const TAtomCustomPath& path, std::string& text);
// AtomPathToText of OMAddrToAtomPath: "12:2.7".
std::string AddrToKeyPathText(const TOMAttrAddr& addr);

}  // namespace qx
