// Shared by the standard store's tests: stored objects and transactions that carry the objects they
// write (so that a test re-executes a journal as the engine would), a commit as the engine makes it
// (journal first, then the objects, then the data version), and a store in the test folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "platform/byte_order.h"
#include "storage/standard/standard_store.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise::testing {

struct TObjWrite {
  TIDO ido;
  std::string payload;
};

// A packed stored object of the IDO whose root holds the payload.
inline PObj PackedObject(TIDO ido, const std::string& payload, uint32_t stamp = 0) {
  PObj obj = qx::personal::testing::MakeObject(ido, payload, stamp);
  ObjPack(obj);
  return obj;
}

// A stored object whose record takes exactly the clusters (nil when no payload gives it).
inline PObj ObjectOfClusters(TQxsCommunicator& comm, TIDO ido, int64_t clusters) {
  for (size_t n = 0; n < 100000; ++n) {
    TObjHolder obj(PackedObject(ido, std::string(n, 'o')));
    const int64_t got = comm.RecordClusters(obj.get());
    if (got == clusters) return obj.release();
    if (got > clusters) break;
  }
  return nullptr;
}

// The payload of a stored object or transaction made here.
inline std::string PayloadOf(const PObj blob) {
  PRoute route = MakeRoute({1});
  PCell cell = ObjGet(blob, route);
  RouteFree(route);
  if (cell == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(CellData(cell)), static_cast<size_t>(CellDataSize(cell)));
}

inline std::string EncodeWrites(const std::vector<TObjWrite>& writes) {
  std::string text;
  for (const TObjWrite& w : writes) {
    char head[8];
    PutLE32(head, w.ido);
    PutLE32(head + 4, static_cast<uint32_t>(w.payload.size()));
    text.append(head, 8);
    text += w.payload;
  }
  return text;
}

inline std::vector<TObjWrite> DecodeWrites(const std::string& text) {
  std::vector<TObjWrite> writes;
  for (size_t at = 0; at + 8 <= text.size();) {
    const TIDO ido = GetLE32(text.data() + at);
    const uint32_t size = GetLE32(text.data() + at + 4);
    writes.push_back({ido, text.substr(at + 8, size)});
    at += 8 + size;
  }
  return writes;
}

// Applies a transaction's writes to the store's objects (an empty payload deletes) and moves the
// data version to its ID.
inline void ApplyTransaction(TCustomQXStore& store, uint32_t aid, const PObj transaction) {
  for (const TObjWrite& w : DecodeWrites(PayloadOf(transaction))) {
    if (w.payload.empty()) {
      store.ObjDelete(w.ido);
      continue;
    }
    TObjHolder obj(PackedObject(w.ido, w.payload, aid));
    store.ObjWrite(w.ido, obj.get());
  }
  store.SetDBVersion(aid);
}

// What the engine does for a commit: the journal first (durable with flush), then the objects.
inline void Commit(TCustomQXStore& store, uint32_t aid, const std::vector<TObjWrite>& writes, bool flush = true) {
  TObjHolder t(PackedTransaction(aid, EncodeWrites(writes)));
  store.WriteTransaction(aid, t.get(), flush);
  ApplyTransaction(store, aid, t.get());
}

// Re-executes what the store asks for; answers how many transactions ran.
inline int Reexecute(TCustomQXStore& store) {
  int count = 0;
  while (store.ReexecNext()) {
    TObjHolder copy(ObjCopy(store.ReexecTransaction()));
    ApplyTransaction(store, static_cast<uint32_t>(TransactionBlobID(copy.get())), copy.get());
    ++count;
  }
  return count;
}

// The store's three folders under a test folder.
struct TStorePaths {
  std::string work;
  std::string rollback;
  std::string reserve;  // "" for none
  std::unique_ptr<TStandartQXStore> Make() const {
    return std::make_unique<TStandartQXStore>(work, reserve, rollback);
  }
};

// Opens and starts the store; a store that asks for re-execution gets it, is stopped, closed and
// started again, as the engine does. Answers the store running.
inline std::unique_ptr<TStandartQXStore> OpenRunning(const TStorePaths& paths, int* reexecuted = nullptr) {
  auto store = paths.Make();
  store->Open();
  store->Start();
  if (store->State == ssReexecution) {
    const int n = Reexecute(*store);
    if (reexecuted != nullptr) *reexecuted = n;
    store->Stop();
    store->Close();
    store->Open();
    store->Start();
  }
  return store;
}

inline void StopAndClose(TStandartQXStore& store) {
  store.Stop();
  store.Close();
}

// The payload the store holds for the IDO, "<none>" when it holds none.
inline std::string StoredPayload(TStandartQXStore& store, TIDO ido) {
  if (!store.ObjExists(ido)) return "<none>";
  TObjHolder obj(store.ObjRead(ido));
  return PayloadOf(obj.get());
}

}  // namespace qx::enterprise::testing
