// Routes and object blobs: a blob is a cell holding a tree of cells.
#pragma once

#include "foundation/cells.h"

namespace qx {

using PObj = PCell;  // an object blob is a cell whose type is the object kind

// Frees the blob with every cell of its tree (nil allowed) and sets the variable to nil.
void ObjFree(PObj& obj);

}  // namespace qx
