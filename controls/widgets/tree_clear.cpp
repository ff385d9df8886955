/*
 * Empties a tree through its top-level list.
 */
#include "controls/widgets/tree_clear.h"

#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"

namespace qx {

// Ends because each deleted item leaves that list.
void DeleteAllItems(TQXCustomTree* tree) {
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

}  // namespace qx
