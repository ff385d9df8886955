// Shared by the tests that drive an object service through its interface (either engine): a
// working folder configured for a small enterprise engine, transactions that carry the values they
// write (so that re-execution replays them as the transaction engine would), a commit as the data
// layer makes it (journal first, then the session's apply) and the re-execution the data start runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "platform/byte_order.h"
#include "storage/obj_service.h"
#include "storage/tests/personal_service_fixture.h"
#include "storage/tests/standard_store_fixture.h"

namespace qx::testing {

using qx::personal::testing::MakeValueObj;
using qx::personal::testing::TWorkFolder;
using qx::personal::testing::ValueOf;

// The configuration of a test folder: the personal or the enterprise service, a small engine.
inline std::vector<std::string> ServiceConfig(bool personal, const std::vector<std::string>& more = {}) {
  std::vector<std::string> lines{"[object_service]",
                                 personal ? "Personal=1" : "Personal=0",
                                 "[SESSION]",
                                 "SES_CATABLESIZE=8192",
                                 "WAIT_OPENSESSION=5000",
                                 "[CACHE]",
                                 "CH_SIZE=4194304",
                                 "[standart_store]",
                                 "clastersbybank=4096",
                                 "pointslimit=4"};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// One write of a transaction; value 0 deletes the datum.
struct TValueWrite {
  TIDO ido;
  uint32_t value;
};

inline PObj ValueTransaction(int32_t id, const std::vector<TValueWrite>& writes) {
  std::string payload;
  for (const TValueWrite& w : writes) {
    char bytes[8];
    PutLE32(bytes, w.ido);
    PutLE32(bytes + 4, w.value);
    payload.append(bytes, 8);
  }
  return qx::personal::testing::MakeTransaction(id, payload);
}

inline std::vector<TValueWrite> WritesOf(const PObj transaction) {
  const std::string payload = qx::enterprise::testing::PayloadOf(transaction);
  std::vector<TValueWrite> writes;
  for (size_t at = 0; at + 8 <= payload.size(); at += 8)
    writes.push_back({GetLE32(payload.data() + at), GetLE32(payload.data() + at + 4)});
  return writes;
}

// The filler of the value object of (ido, value): its size changes with both.
inline int32_t FillerOf(TIDO ido, uint32_t value) { return static_cast<int32_t>((value * 37 + ido * 101) % 300); }

// Runs the writes in a new write session (objects beyond the session's last IDO are made first, so
// that a replay makes the same IDOs), journals them under id (the next one when 0), applies and
// frees the session. Answers the id.
inline int32_t CommitWrites(TCustomObjService& service, const std::vector<TValueWrite>& writes, int32_t id = 0) {
  std::unique_ptr<TState2> state(service.OpenState(false));
  auto* write = static_cast<TWriteState2*>(state.get());
  for (const TValueWrite& w : writes) {
    if (service.IsObjectID(w.ido)) write->ReserveObjIDOsUpTo(w.ido);
    if (w.value == 0) {
      write->ObjDelete(w.ido);
      continue;
    }
    TObjHolder obj(MakeValueObj(w.ido, w.value, FillerOf(w.ido, w.value)));
    write->ObjPut(w.ido, obj.get());
  }
  if (id == 0) id = service.LastTransactionID() + 1;
  TObjHolder transaction(ValueTransaction(id, writes));
  service.PutTransaction(id, transaction.get(), 0);
  write->Apply();  // the session goes with its holder, applied or not
  return id;
}

// Re-executes what waits, as the data start does; answers the IDs replayed (empty when nothing
// waited).
inline std::vector<int32_t> Reexecute(TCustomObjService& service) {
  std::vector<int32_t> ids;
  if (!service.IsReexecution()) return ids;
  while (service.ReexecNext()) {
    const int32_t id = service.ReexecTransactionID();
    ids.push_back(id);
    const std::vector<TValueWrite> writes = WritesOf(service.ReexecTransaction());
    CommitWrites(service, writes, id);
  }
  service.FinishReexecution();
  service.Close(true);
  service.Open();
  return ids;
}

// The value the session sees (0 when missing); intact tells whether the object is whole and of the
// filler its value gives.
inline uint32_t ReadValue(TState2& state, TIDO ido, bool* intact = nullptr) {
  TObjAccessHolder access = state.GetObject(ido);
  const PObj obj = access->Obj();
  bool filler_ok = false;
  const uint32_t value = ValueOf(obj, &filler_ok);
  if (intact != nullptr)
    *intact = obj != nullptr && filler_ok &&
              CellDataSize(ObjInfoCell(obj)) - qx::personal::testing::kValueOffset - 4 == FillerOf(ido, value);
  access.reset();
  return value;
}

}  // namespace qx::testing
