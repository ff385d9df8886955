// Portable addresses and moving attribute addresses between classes. An object-model address names
// types and attributes by the identifiers of the running model; its portable copy names them by
// their declaration UIDs instead, is text-only (so never valid) and carries a readable text:
//   type       "Person" then, per relation step, -"Firm" and :n for a non-zero element
//              (a step through any other attribute adds nothing)
//   attribute  the type text, ".", then @"ValueType" for a relation attribute, else "Name";
//              then :n for a non-zero element
//   form       the class name, ".", then "FormName" (the GUID's 32 hex digits when unnamed)
// An address that is not valid gets the empty text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"

namespace qx {

class TAddrConverter {
public:
  // A new portable copy of a type (class code 1), attribute (2) or form (10) address; any other
  // raises "Неподдерживаемый тип адреса". A step or attribute the model lacks raises "Атрибут не
  // найден в классе"; a class it lacks "Не удалось найти тип по UID".
  std::unique_ptr<TOMAddr> ToPortable(const TOMAddr& addr) const;
  // The readable text of the address, built from the running model.
  std::string PortableText(const TOMAddr& addr) const;
};

// Whether attribute IDA of class A also exists in class B: the same class, or the first class met
// depth-first from A through its parents (A first, parents in declared order) that B is or
// descends from has a slot IDA that is not a hole.
bool AttrValidInType(int32_t idt_a, int32_t ida, int32_t idt_b);
// Every step and the final attribute of the address pass AttrValidInType when the walk starts in
// the other class; each side then moves to the value type of the step's attribute in its class.
bool AttrPathValidInType(const TOMAttrAddr& addr, const TOMTypeAddr& type_addr);
// The same attribute path addressed from the class of TypeAddr: nil when either address is not
// valid or the attribute address already has that class; a copy with the class's IDT when the
// path holds there; else the portable copy (text-only), which names the path for the caller.
std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(const TOMAttrAddr& addr, const TOMTypeAddr& type_addr);

}  // namespace qx
