/*
 * Reads single attributes of stored objects and reduces them to numbers, texts, identifiers,
 * counts or flags. The readers fetch a value with ReadAttr, hold it in a local unique_ptr and
 * convert it through the atom helpers before it is freed. The functions that start from an
 * identifier open the object through a temporary reference and pass its structure value on, to the
 * reader of the same kind where there is one. The list search opens the listed objects in turn,
 * compares one attribute of each and hands the first match to the caller.
 */
#include "model/om/om_variants.h"

#include "foundation/cells/errors.h"
#include "model/values/list_values.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

// The read value as an atom value; nil stays nil, another kind of value raises.
const TAtomVal* AsAtomVal(const TCustomVal* value) {
  if (value == nullptr) return nullptr;
  auto* atom_val = dynamic_cast<const TAtomVal*>(value);
  if (atom_val == nullptr) RaiseInvalidCast();
  return atom_val;
}

// The atom comes back as a bare pointer, so the caller keeps the value it was read from alive
// until it is done with the atom.
const TAtomValue* ReadAtom(const TCustomVal* value) {
  const TAtomVal* atom_val = AsAtomVal(value);
  return atom_val == nullptr ? nullptr : atom_val->Atom();
}

// A missing atom and a null atom both give 0, so 0 means "refers to nothing"; ObjAttrStructVal
// relies on this to stop before opening an object.
TIDO AddressID(const TAtomValue* atom) {
  if (atom == nullptr || atom->IsNull()) return 0;
  auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  if (address == nullptr) RaiseInvalidCast();
  return address->ObjectID();
}

std::unique_ptr<TDObjRef> RefOfID(TIDO ido) { return DObjRefFromVariant(TVariant::OfInt(ido, varLongWord)); }

}  // namespace

bool TVariant::IsInteger() const { return IsIntegerVarType(var_type_); }

std::unique_ptr<TDObjRef> DObjRefFromVariant(const TVariant& dobj) {
  if (dobj.IsInteger()) {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(static_cast<TIDO>(dobj.AsInt()));
    return std::make_unique<TDObjRef>(std::move(value));
  }
  // The type code is checked before AsObject, because a variant built by OfType carries a null
  // pointer whatever its code.
  if (dobj.VarType() != varObject) RaiseCaseError("VarType(ADObj)");
  TObject* object = dobj.AsObject();
  // A null object pointer fails both casts and ends in the error at the bottom. The borrowed value
  // must outlive the reference made here.
  if (auto* value = dynamic_cast<TStructVal*>(object)) return TDObjRef::Borrow(value);
  if (auto* address = dynamic_cast<TAtomDataAddr*>(object)) {
    std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*address);
    return std::make_unique<TDObjRef>(std::move(value));
  }
  RaiseIfElseError("Obj is ");
}

std::unique_ptr<TCustomVal> AttrValue(TStructVal& value, int32_t ida, int32_t element) {
  return value.ReadAttr(ida, element);
}

Extended AttrFloat(TStructVal& value, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> read = value.ReadAttr(ida, element);
  const TAtomValue* atom = ReadAtom(read.get());
  return atom == nullptr || atom->IsNull() ? 0 : atom->AsFloat();
}

void AttrText(TStructVal& value, int32_t ida, int32_t element, std::string& text) {
  std::unique_ptr<TCustomVal> read = value.ReadAttr(ida, element);
  const TAtomValue* atom = ReadAtom(read.get());
  if (atom == nullptr || atom->IsNull()) {
    text.clear();
  } else if (auto* string_atom = dynamic_cast<const TAtomString*>(atom)) {
    text = string_atom->Value();
  } else {
    text = atom->GetText();
  }
}

TIDO AttrObjectID(TStructVal& value, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> read = value.ReadAttr(ida, element);
  return AddressID(ReadAtom(read.get()));
}

int32_t AttrListCount(TStructVal& value, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> read = value.ReadAttr(ida, element);
  if (read == nullptr) return 0;
  auto* list = dynamic_cast<TListVal*>(read.get());
  if (list == nullptr) RaiseInvalidCast();
  const int32_t count = list->Count();
  list->Release();
  return count;
}

bool AttrIsEmpty(TStructVal& value, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> read = value.ReadAttr(ida, element);
  return read == nullptr || read->IsEmpty();
}

std::unique_ptr<TCustomVal> ObjAttrValue(TIDO ido, int32_t ida, int32_t element) {
  std::unique_ptr<TDObjRef> ref = RefOfID(ido);
  // The reference is a local, so the structure value stays open until the read has finished.
  return AttrValue(*ref->Val(), ida, element);
}

TIDO ObjAttrObjectID(TIDO ido, int32_t ida, int32_t element) {
  std::unique_ptr<TDObjRef> ref = RefOfID(ido);
  return AttrObjectID(*ref->Val(), ida, element);
}

int32_t ObjAttrListCount(TIDO ido, int32_t ida, int32_t element) {
  std::unique_ptr<TDObjRef> ref = RefOfID(ido);
  return AttrListCount(*ref->Val(), ida, element);
}

std::unique_ptr<TStructVal> ObjAttrStructVal(TIDO ido, int32_t ida, int32_t element) {
  const TIDO target = ObjAttrObjectID(ido, ida, element);
  if (target == 0) return nullptr;
  return TStructVal::CreateByID(target);
}

std::unique_ptr<TStructVal> FindInListByAttr(TListVal* list, int32_t ida, int32_t element, const TAtomValue& atom) {
  if (list == nullptr || list->Count() == 0) return nullptr;
  // The cursor is put back to the start, so the whole list is searched wherever an earlier user
  // left it.
  list->First();
  while (list->OnElement()) {
    std::unique_ptr<TStructVal> item;
    // The try block covers one item only: after an exception the loop still reaches Next and goes
    // on with the following item.
    try {
      auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      if (address != nullptr && !address->IsNull()) {
        item = TStructVal::CreateFor(*address);
        std::unique_ptr<TCustomVal> read = item->ReadAttr(ida, element);
        auto* atom_val = dynamic_cast<TAtomVal*>(read.get());
        if (atom_val != nullptr && atom_val->Atom() != nullptr &&
            atom_val->Atom()->ClassType() == atom.ClassType() &&
            TAtomValue::CompareOp(atom_val->Atom(), coEqual, &atom)) {
          // Next is not called on this path, so the cursor stays on the matching item.
          return item;
        }
      }
    } catch (const std::exception&) {
      // An item that cannot be opened or read is not the one looked for.
    }
    if (!list->Next(false)) break;
  }
  return nullptr;
}

std::unique_ptr<TStructVal> FindInListByNumber(TListVal* list, int32_t ida, int32_t element, Extended number) {
  // The atom is a TAtomFloat and FindInListByAttr compares classes before values, so an attribute
  // holding an atom of another class is passed over even when it shows the same number.
  std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateFrom(number);
  return FindInListByAttr(list, ida, element, *atom);
}

}  // namespace qx
