/*
 * Releases a cell's block with free, so it must come from malloc.
 */
#include "foundation/cells.h"

#include <cstdlib>

namespace qx {

void CellFree(PCell& cell) {
  std::free(cell);
  cell = nullptr;
}

}  // namespace qx
