// Reading the named values of map records: packets and kinds come from attribute values, files and
// form records, so every value is checked for its cell type before it is read.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"

namespace qx {

// The value of that name in the maker's current named-value record, or nil; a value of another
// cell type raises "Несовпадение типов".
PCell MapValue(TObjMaker& maker, std::string_view name, uint8_t cell_type);

}  // namespace qx
