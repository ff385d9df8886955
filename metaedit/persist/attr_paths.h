// Attribute addresses as the data layer and the user see them: a class (IDT), a path of steps
// through attributes (IDA and element number each) and a final attribute with its element number.
// This unit turns such an address into a path atom and back, into the route of its mark inside an
// object record, into the caption users read, into the key path text and into the formula text that
// formulas and data sources name attributes by (and back), and reads values along it.
//
// The formula text: items joined with "."; each the attribute's name, "ValueType(Name)" for a
// relation attribute, then for a non-zero element ":Text<n>" when the element has a text (see
// AttrElementText), else ":n". Inside names and element texts every "(", ")", ".", ":", "<", ">"
// and backslash is written as a backslash and two lower-case hexadecimal digits of its code page
// 1251 code ("a.b" is "a\2eb").
//
// The walk over an address starts in its class and continues, after each step, in the value type
// of that step's attribute. Relations are read from the attributes' relation descriptors; the
// direct end of a relation is found through the metadata constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_addresses.h"
#include "model/om/om_entities.h"
#include "model/values/values.h"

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

// The formula text (see the top). An address that is not valid gives its stored text when it is
// text-only, else the empty text.
std::string AttrAddrToPathText(const TOMAttrAddr& addr);
// Parses a formula text into an address of the class (its IDT; its steps are not taken). Items are
// matched one after the other; each is looked up among the live attributes of the class reached
// (names unescaped, case ignored as the locale does):
//   - "Type(Name)" (a final item too): the attribute Name; "Type()" the first relation attribute
//     whose value type is named Type;
//   - a step without parentheses: the first relation attribute whose value type has the name, else
//     the attribute of that name;
//   - the final item without parentheses: the attribute of that name.
// The element is the number in angle brackets, else the element text read as a number, else 0.
// After each step the walk continues in the step attribute's value type.
// A text without any item, or with more steps than an address holds, raises "Ошибка в адресе
// атрибута"; an item not found raises "Атрибут \"<item>\" не найден в классе \"<class>\""; an
// element that is no number raises EConvertError.
std::unique_ptr<TOMAttrAddr> PathTextToAttrAddr(std::string_view text, const TOMTypeAddr& class_addr);
// AttrAddrToText of the address (type's IDT, attribute's IDA, element).
std::string AttrCaption(const TType& type, const TAttr& attr, int32_t elem);
// "FullName:ElementName(n)": the element's name of the attribute at the other end when the
// attribute is the backward end of a relation of another kind than embedding, else its own; element
// 0 gives the full name alone.
std::string AttrElementCaption(TOMAttr& attr, int32_t elem);

// Descends in the maker along AttrAddrRoute (one level pushed: pair with LeaveLevel).
void EnterAttrRoute(TObjMaker& maker, const TOMAttrAddr& addr, int32_t element_offset);
// Sets to 0 the element of every step and of the final attribute whose attribute has the physic
// flag clear (the walk of AttrPathItems).
void DropUnnamedElements(TOMAttrAddr& addr);

// The value at the address below a structure value (ReadPathValue, the attribute's own value), and
// below the stored object a data-object address names (read through a temporary structure value).
// Nil when a structure on the way is missing; the readers' errors pass on.
std::unique_ptr<TCustomVal> ReadValueAtAttrAddr(TStructVal& value, const TOMAttrAddr& addr);
std::unique_ptr<TCustomVal> ReadValueAtAddr(const TOMDObjAddr& object, const TOMAttrAddr& addr);

}  // namespace qx
