/*
 * Reads and writes blob numbers as four little-endian bytes inside an external atom.
 */
#include "model/values/blob_refs.h"

#include "foundation/cells/cells.h"
#include "platform/exceptions.h"

namespace qx {

int32_t BlobIDFromValue(const TCustomVal* value) {
  const TAtomValue* atom = ValAtom(value);
  if (atom == nullptr || atom->IsEmpty()) return 0;
  const auto* external = dynamic_cast<const TAtomExternal*>(atom);
  if (external == nullptr) RaiseInvalidCast();
  // Fewer than four bytes cannot hold a number, so a short atom reads as 0, like an empty one.
  if (external->Size() < 4) return 0;
  return static_cast<int32_t>(GetLE32(external->Data()));
}

std::unique_ptr<TAtomValue> ExternalFromBlobID(int32_t blob_id) {
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(blob_id));
  return TAtomExternal::Class()->CreateWithData(bytes, 4);
}

}  // namespace qx
