// Cells: the system's universal unit of data. A cell is one heap block whose first 4 bytes hold
// the total size (bits 0-23) and the type (bits 24-31), followed by its data.
#pragma once

#include <cstdint>

namespace qx {

struct TCell;           // opaque: the block itself; never declared further
using PCell = TCell*;   // the pointer is the cell's identity; whoever holds it owns it

// Frees the block (nil allowed) and sets the variable to nil.
void CellFree(PCell& cell);

}  // namespace qx
