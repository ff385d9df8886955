// The trash of deleted data objects as the data start makes and frees it: one place, so that the
// start and the stop of the data layer do not know how the trash is built.
#pragma once

namespace qx {

// Makes the global trash and hands it to the transaction engine for its automatic clean-up.
void CreateDataTrash();
// Takes it from the engine (when there is one) and frees it.
void FreeDataTrash();

}  // namespace qx
