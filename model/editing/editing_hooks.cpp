#include <atomic>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_manager_intf.h"
#include "platform/scope_close.h"

namespace qx {

namespace {
// Read by the background save thread as well as by the session thread.
std::atomic<IMetaAlteration*> g_alteration{nullptr};
std::atomic<IMetaManager*> g_manager{nullptr};

const TSysLog& AlterationBlockLog() {
  static const TSysLog log("omMetaAlteration");
  return log;
}
}  // namespace

TAlterationBlock::TAlterationBlock(IMetaAlteration& alteration)
    : alteration_(alteration), exceptions_(ExceptionsInFlight()) {
  alteration_.BeginAlteration();
}

TAlterationBlock::~TAlterationBlock() noexcept(false) {
  if (!open_) return;
  open_ = false;
  // Saved when the scope is left normally, ended without saving when an exception leaves it.
  const bool save = std::uncaught_exceptions() <= exceptions_;
  CloseOnScopeExit(exceptions_, [this, save] { alteration_.EndAlteration(save); }, [](const std::exception& e) {
    AlterationBlockLog().WriteFmt("EndAlteration при выходе по ошибке: %s", e.what());
  });
}

void TAlterationBlock::Cancel() {
  if (!open_) return;
  open_ = false;
  alteration_.EndAlteration(false);
}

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
