// How the object model refers to a blob of the blob store: by its number, held in the first four bytes of
// an external atom.
#pragma once

#include <cstdint>
#include <memory>

#include "model/atoms/atoms_path.h"
#include "model/values/values.h"

namespace qx {

// The blob number of a value: 0 unless the value is an atom value holding a non-empty atom, which must
// then be an external atom (another atom class raises the invalid-cast error).
int32_t BlobIDFromValue(const TCustomVal* value);
// A new external atom holding the four bytes of the number.
std::unique_ptr<TAtomValue> ExternalFromBlobID(int32_t blob_id);

}  // namespace qx
