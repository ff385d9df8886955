#include <atomic>

#include "foundation/cells/errors.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_manager_intf.h"

namespace qx {

namespace {
// Read by the background save thread as well as by the session thread.
std::atomic<IMetaAlteration*> g_alteration{nullptr};
std::atomic<IMetaManager*> g_manager{nullptr};
}  // namespace

void SetMetaAlteration(IMetaAlteration* alteration) { g_alteration.store(alteration); }
IMetaAlteration* MetaAlteration() { return g_alteration.load(); }

void SetMetaManager(IMetaManager* manager) { g_manager.store(manager); }
IMetaManager* MetaManager() { return g_manager.load(); }

IMetaManager& RequireMetaManager() {
  IMetaManager* m = g_manager.load();
  if (m == nullptr) RaiseError("менеджер метаданных не установлен", false);
  return *m;
}

}  // namespace qx
