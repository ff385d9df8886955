// Finding the first object of a list whose attribute has a given value: a positioned search in a
// sorted list (a sorting attribute of the owner over the list, keyed by the compared attribute) or
// a linear walk. A string value holding "*" is a mask and is always walked: the mask, matched from
// the start of the text and ignoring case (Cyrillic letters too), with "*" standing for any text;
// a string without "*" is matched the same way, so it finds a prefix.
#pragma once

#include <functional>
#include <memory>

#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_addresses.h"

namespace qx {

// The search record; the addresses and the value are not owned (nor freed by the search).
struct TListSearchParams {
  // An extra test of a candidate (the element's data address); optional.
  std::function<bool(const TAtomDataAddr& object)> Accept;
  const TOMDObjAddr* Owner = nullptr;    // the object that holds the list
  const TOMAttrAddr* ListAttr = nullptr; // its list attribute
  const TOMAttrAddr* KeyAttr = nullptr;  // the compared attribute of the listed objects
  const TAtomValue* Value = nullptr;     // the value sought
  const TOMAttrAddr* FilterKey = nullptr;  // the filter attribute of the sorting to use; nil none
  bool Exact = false;  // in: an exactly equal value is wanted
  bool Found = false;  // out: an exactly equal value was found
};

// A string atom whose text holds "*".
bool IsMask(const TAtomValue* value);

// The object found (a new address, the caller's), or nil. Runs in the thread's open read or
// modify block.
//  Walk: the first element whose value matches (for a string the mask, else an equal value) and
//  that Accept takes; with Exact only an equal one (a string ignoring case), which sets Found.
//  Values compare as atoms do: comparing with a key of another atom class raises "Ошибка
//  атомарных типов: %s и %s".
//  Elements whose type is not the key attribute's class or below it are skipped, except in a
//  sorting, whose keys are the values.
//  Sorted: the list stands at the first key not less than Value (the nearest element). With Exact
//  the first accepted element of an equal key is the result and sets Found; otherwise, or when
//  there is none, the nearest element, except that with Accept alone it is the first accepted
//  element from there on.
std::unique_ptr<TOMDObjAddr> FindInList(TListSearchParams& params);

}  // namespace qx
