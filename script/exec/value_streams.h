// Script values as bytes: how a script's parameter and result cross between the two halves of a
// data source. A stream holds exactly one value (little-endian):
//   byte Tag: 0 nil, 1 atom, 2 list
//   Tag 1: int32 CellLen, then the atom cell (CellLen bytes, header included: a raw cell holding the
//          atom's class number and its data, atom_registry.h)
//   Tag 2: int32 Count, then Count values in this same form, in list order
// A blob of values is one raw cell (type 0) whose data are the stream's bytes.
//
// The bytes come from the peer: the reader checks every length and count against the bytes left
// and the nesting of lists against kMaxScriptValueNesting before it makes anything; a stream that
// ends early raises EReadError "Stream read error".
#pragma once

#include <cstdint>

#include "foundation/cells/cells.h"
#include "script/core/values.h"

namespace qx {

// The deepest a list may stand inside the value (the value itself at depth 1).
constexpr int32_t kMaxScriptValueNesting = 256;

// A new raw cell, the caller's. An atom value without an atom is written as nil; a value that is
// neither an atom nor a list raises "Неизвестный тип значения для сохранения в поток"; lists
// nested deeper than the limit raise "Превышена вложенность списков значения".
PCell ScriptValueToBlob(TValue* value);
// The value of the cell's data (nil for a nil cell): atoms as new atom values, lists as new simple
// lists. A tag other than 0, 1, 2 raises "Неизвестный тип загружаемого значения"; an atom cell whose
// length disagrees with its header, or a list nested too deep, is refused as damaged
// ("Поток значения поврежден: ...").
TValuePtr<> ScriptValueFromBlob(const PCell cell);

}  // namespace qx
