// Shared by the targets that end with a standard store: how they run it as the enterprise service
// would, open and started (the start-up recovery decides what to trust), re-executing what it asks
// for, read object by object and described, then stopped and closed. Errors pass on.
#pragma once

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "platform/string_list.h"
#include "storage/standard/standard_store.h"

namespace qx::fuzz {

inline void RunStandardStore(enterprise::TStandartQXStore& store) {
  store.Open();
  store.Start();
  for (int i = 0; i < 500 && store.State == enterprise::ssReexecution && store.ReexecNext(); ++i) {
    TObjHolder copy(ObjCopy(store.ReexecTransaction()));
    ObjValidate(copy.get());
    store.SetDBVersion(static_cast<uint32_t>(TransactionBlobID(copy.get())));
  }
  for (TIDO ido = 1; ido <= 40; ++ido) {
    Guarded([&] {
      if (!store.ObjExists(ido)) return;
      TObjHolder obj(store.ObjRead(ido));
    });
  }
  TStringList info;
  store.GetInfo(info);
  (void)store.Snapshot();
  Guarded([&] { TObjHolder last(ObjCopy(store.LastTransaction())); });
  store.Stop();
  store.Close();
}

}  // namespace qx::fuzz
