/*
 * Registers a factory for the plug-in that ensures one atomic type under a parent found by GUID.
 */
#include "admin/tools/blob_type.h"

#include <memory>

#include "foundation/files/syslog.h"
#include "model/declared/declaration.h"

namespace qx {

void TBlobTypePlugin::Execute(int32_t mode) {
  // With no declaration loaded the parent stays null and is passed on as such.
  TType* parent = MDecl() != nullptr ? MDecl()->Types->FindByGUID(sysguid::kExternalData) : nullptr;
  EnsureAtomicType(mode != 0, kBlobTypeName, parent, kBlobTypeGUID);
}

void BlobTypeInitialize() {
  static const TSysLog log("DP_Blob");
  (void)log;
  RegisterTypePlugin("TBlobTypePlugin",
                     [] { return std::unique_ptr<TCustomTypePlugin>(std::make_unique<TBlobTypePlugin>()); });
}

}  // namespace qx
