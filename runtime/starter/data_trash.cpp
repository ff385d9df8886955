/*
 * Holds the one global trash object and keeps the transaction engine's pointer to it in step with
 * its lifetime.
 */
#include "runtime/starter/data_trash.h"

#include <memory>

#include "model/om/om_trash.h"
#include "model/session/transaction_engine.h"

namespace qx {

namespace {

std::unique_ptr<TDObjTrash> g_data_trash;

}  // namespace

void CreateDataTrash() {
  FreeDataTrash();
  g_data_trash = std::make_unique<TDObjTrash>();
  if (TTransactionEngine* engine = TransactionEngine()) engine->SetTrash(&g_data_trash->AutoClean());
}

void FreeDataTrash() {
  if (g_data_trash == nullptr) return;
  // Detached before the reset, so the engine is not left pointing at freed memory.
  if (TTransactionEngine* engine = TransactionEngine()) engine->SetTrash(nullptr);
  g_data_trash.reset();
}

}  // namespace qx
