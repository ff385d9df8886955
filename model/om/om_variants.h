// One attribute of one stored object as a plain number, text, identifier, list length or emptiness,
// for code that does not want to handle value objects itself (users, login, import and export,
// data-version tasks, the data engine, the metadata manager); a data-object reference made from a
// variant (an integer identifier or an object); and the search of a list of references for the
// object whose attribute holds a given atom.
//
// An attribute is addressed by IDA and element (0: the attribute itself). Every reader reads the
// attribute with TStructVal::ReadAttr and frees what it read before it returns. Everything works in
// the thread's current session (a read or modify block must be open).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/meta/index_keeper.h"
#include "model/values/dobj_ref.h"
#include "model/values/values.h"

namespace qx {

class TListVal;

// The variant type codes beside those of the keeper's values (meta/index_keeper.h), numbered as the
// class library numbers them. varObject: an object pointer (not owned).
constexpr uint16_t varString = 0x100;
constexpr uint16_t varObject = 0x101;

// The little variant the model's callers hand over: an integer of one of the integer types, an
// object pointer, or only a type code (whatever else a caller may hold; its value is never read).
class TVariant {
public:
  TVariant() = default;
  static TVariant OfInt(int64_t value, uint16_t var_type = varInteger) { return TVariant(var_type, value, nullptr); }
  static TVariant OfObject(TObject* object) { return TVariant(varObject, 0, object); }
  static TVariant OfType(uint16_t var_type) { return TVariant(var_type, 0, nullptr); }

  uint16_t VarType() const { return var_type_; }
  bool IsInteger() const;
  int64_t AsInt() const { return int_; }
  TObject* AsObject() const { return object_; }

private:
  TVariant(uint16_t var_type, int64_t value, TObject* object) : var_type_(var_type), int_(value), object_(object) {}

  uint16_t var_type_ = varEmpty;
  int64_t int_ = 0;
  TObject* object_ = nullptr;
};

// An integer: a reference owning a new structure value of the stored object with that identifier
// (a list identifier raises "Вместо объекта получен список"). An object that is a TStructVal: a
// reference to it, not owned. An object that is a TAtomDataAddr: a reference owning a new structure
// value for that address. Any other object: "IF ... ELSE ...: Obj is "; any other type:
// "CASE OUT OF RANGE: VarType(ADObj)".
std::unique_ptr<TDObjRef> DObjRefFromVariant(const TVariant& dobj);

// --- readers on a structure value ---
// The read value itself, the caller's (nil when the storage method gives none).
std::unique_ptr<TCustomVal> AttrValue(TStructVal& value, int32_t ida, int32_t element);
// The atom's number; 0 when there is no value. A value that is no atom value raises EInvalidCast,
// as in the other atom readers.
Extended AttrFloat(TStructVal& value, int32_t ida, int32_t element);
// The atom's text (a string atom's own text); empty when there is none.
void AttrText(TStructVal& value, int32_t ida, int32_t element, std::string& text);
// The object identifier of the data address the atom holds; 0 when empty. An atom of another
// class raises EInvalidCast.
TIDO AttrObjectID(TStructVal& value, int32_t ida, int32_t element);
// The count of the list value; 0 when there is none; another value raises EInvalidCast.
int32_t AttrListCount(TStructVal& value, int32_t ida, int32_t element);
// Whether the read value is empty (nil is).
bool AttrIsEmpty(TStructVal& value, int32_t ida, int32_t element);

// --- the same by object identifier (through DObjRefFromVariant of an integer variant) ---
std::unique_ptr<TCustomVal> ObjAttrValue(TIDO ido, int32_t ida, int32_t element);
TIDO ObjAttrObjectID(TIDO ido, int32_t ida, int32_t element);
int32_t ObjAttrListCount(TIDO ido, int32_t ida, int32_t element);
// The object the attribute refers to as a new structure value; nil when it refers to none.
std::unique_ptr<TStructVal> ObjAttrStructVal(TIDO ido, int32_t ida, int32_t element);

// From the first item on: the first object of the list (a list of data addresses) whose attribute
// (IDA, element) is an atom value equal to the atom; the caller owns it. Nil for a nil or empty
// list and when none matches. An item that cannot be opened or read is skipped. The list's cursor
// is left where the search stopped.
std::unique_ptr<TStructVal> FindInListByAttr(TListVal* list, int32_t ida, int32_t element, const TAtomValue& atom);
// FindInListByAttr with a number atom of the value.
std::unique_ptr<TStructVal> FindInListByNumber(TListVal* list, int32_t ida, int32_t element, Extended number);

}  // namespace qx
