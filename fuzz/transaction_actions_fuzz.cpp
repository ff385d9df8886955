// Stored transactions from outside (the journal of a store): each entry of both lists and of their
// sub-lists is read back as its action, the way replay reads it, and describes itself. Nothing is
// executed.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "fuzz/fuzz_support.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"

using namespace qx;

namespace {

// Entries nest through sub-lists; a journal cannot nest deeper than this without being damaged.
constexpr int kMaxDepth = 32;

void ReadList(TActionList& list, int depth) {
  if (depth > kMaxDepth) return;
  const int32_t count = list.Count();
  for (int32_t entry = 1; entry <= count; ++entry) {
    fuzz::Guarded([&] {
      std::unique_ptr<TCustomTransactionAction> action = TTransactionEngine::LoadAction(list, entry);
      (void)action->DebugText();
    });
    fuzz::Guarded([&] {
      if (!list.HasSubActions(entry)) return;
      std::unique_ptr<TActionList> subs = list.SubActionList(entry);
      ReadList(*subs, depth + 1);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterTransactionActions();
    return true;
  }();
  (void)registered;
  TCellHolder blob = fuzz::SoundBlobCopy(data, size);
  if (blob.get() == nullptr) return 0;
  std::unique_ptr<TTransaction> transaction;
  // The point takes the blob whether it accepts it or not (a refused one is freed there).
  fuzz::Guarded([&] { transaction = TTransaction::CreateFromBlob(blob.release(), true); });
  if (!transaction) return 0;
  fuzz::Guarded([&] { ReadList(*transaction->Actions(), 0); });
  fuzz::Guarded([&] { ReadList(*transaction->Deferred(), 0); });
  return 0;
}
