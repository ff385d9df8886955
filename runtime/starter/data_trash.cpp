#include "runtime/starter/data_trash.h"

namespace qx {

// The trash of deleted objects is not built yet: the engine runs without automatic clean-up.
void CreateDataTrash() {}
void FreeDataTrash() {}

}  // namespace qx
