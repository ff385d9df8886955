/*
 * Looks up a named value and checks its cell type before handing it on; absence passes through as
 * nil.
 */
#include "reports/map/map_cells.h"

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"

namespace qx {

PCell MapValue(TObjMaker& maker, std::string_view name, uint8_t cell_type) {
  PCell cell = TComponentSaver::ReadNamedValue(maker, name);
  if (cell != nullptr && CellType(cell) != cell_type) RaiseError("Несовпадение типов");
  return cell;
}

}  // namespace qx
