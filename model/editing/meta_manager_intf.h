// The least of the metadata manager that the alteration sessions and the background save use: the
// stored declaration image of the current start mode, new images, and writing an image back. The
// manager installs itself here when it starts.
#pragma once

#include <memory>

#include "model/meta/index_keeper.h"

namespace qx {

class IMetaManager {
public:
  virtual ~IMetaManager() = default;
  // A new keeper over the stored image (the caller owns it). Waits first until the background save
  // is idle, so that a save in progress is part of what it reads.
  virtual std::unique_ptr<TCustomIndexKeeper> StoredKeeper() = 0;
  // A new empty keeper (the caller owns it).
  virtual std::unique_ptr<TCustomIndexKeeper> NewKeeper() = 0;
  // Writes the keeper's image to the store of the current start mode when it differs from the
  // stored one; an equal image leaves the store untouched.
  virtual void StoreKeeper(TCustomIndexKeeper& keeper) = 0;
};

// Nil while no manager is installed.
void SetMetaManager(IMetaManager* manager);
IMetaManager* MetaManager();
// The installed manager; raises "менеджер метаданных не установлен" when there is none.
IMetaManager& RequireMetaManager();

}  // namespace qx
