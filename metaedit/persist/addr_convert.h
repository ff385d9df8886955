// Portable addresses and moving attribute addresses between classes. An object-model address names
// types and attributes by the identifiers of the running model; its portable copy names them by
// their declaration UIDs instead, is text-only (so never valid) and carries a readable text:
//   type       "Person" then, per relation step, -"Firm" and :n for a non-zero element
//              (a step through any other attribute adds nothing)
//   attribute  the type text, ".", then @"ValueType" for a relation attribute, else "Name";
//              then :n for a non-zero element
//   form       the class name, ".", then "FormName" (the GUID's 32 hex digits, quoted too, when
//              unnamed)
// An address that is not valid gets the empty text. The walk over a path goes on in each step
// attribute's value type, whether the step adds to the text or not.
//
// Exported forms carry portable addresses between models: ConvertBlobAddresses turns every address
// an object blob holds (in nested records and nested blobs too) into a portable one, or back;
// WalkResourceAddrs visits the same addresses without changing anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"

namespace qx {

class TSysLog;

class TAddrConverter {
public:
  // A new portable copy of a type (class code 1), attribute (2) or form (10) address; any other
  // raises "Неподдерживаемый тип адреса". A class the model lacks raises "Не удалось найти тип по
  // UID", a step or attribute it lacks "Атрибут не найден в классе".
  std::unique_ptr<TOMAddr> ToPortable(const TOMAddr& addr) const;
  // A new copy of a portable address with the identifiers of the running model, the text-only flag
  // cleared and the text emptied. Class codes as ToPortable. Raises "Не удалось найти тип по UID"
  // for a class UID the declaration lacks, "Не найден атрибут по UID" for an attribute UID it lacks,
  // "Атрибут не найден в классе" for an attribute that is not the one the class reached has under
  // its IDA, "Не удалось найти форму по UID" for a form GUID the class lacks; a UID of an entity of
  // the other kind raises EInvalidCast.
  std::unique_ptr<TOMAddr> FromPortable(const TOMAddr& addr) const;
  // The readable text of the address, built from the running model.
  std::string PortableText(const TOMAddr& addr) const;
};

// What ConvertBlobAddresses does to the addresses it meets.
enum TBlobAddrMode : uint8_t {
  bamToPortable = 0,    // text-only ones stay; others become portable, and a field that fails is emptied
  bamFromPortable = 1,  // text-only ones are resolved; a field that fails keeps the portable one
  bamKeep = 2,          // nothing changes
};
// Nested blobs deeper than this are refused with "Слишком глубокая вложенность объектов".
constexpr int32_t kMaxNestedBlobDepth = 64;

// A new compact packed copy of the blob (ObjCopy's layout: nothing of an emptied field is left)
// with the addresses in its value cells converted by mode: the root record's fields, records (type
// 254) entered, nested blobs (type 100, validated first) converted the same way. An address of
// class 1, 2 or 10 that is not valid (an empty one: the forbidden mark of form load options) names
// nothing of the model and stays as it is in mode 0. Each field emptied in mode 0 is logged on
// "omAddrConverter". The input is not changed. A blob error (a damaged nested blob) passes on.
PObj ConvertBlobAddresses(const PObj blob, uint8_t mode);
PObj BlobAddressesToPortable(const PObj blob);
// Every address value a form resource holds (packed, type 17, or not), in the order it stands: the
// root record's fields, records entered, nested blobs (validated first) walked the same way; the
// deepest nesting as above. The resource is not changed and the address lives only for the call.
// Nil visits nothing; a damaged resource raises.
void WalkResourceAddrs(const PCell resource, const std::function<void(const TOMAddr& addr)>& visit);
// The task UID of the running model (empty without one): a record that carries the one it was made
// under has its portable addresses resolved again only when the two are equal.
std::string RunningTaskUID();
const TSysLog& AddrConverterLog();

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
