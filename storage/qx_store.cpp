/*
 * Puts state checks in front of a concrete store's virtual operations and moves the store through
 * its life cycle. Open, Start, Stop and Close check the current state, call the matching Do method
 * and only then assign the new state, so a Do method that throws leaves the old state standing.
 * Start also fixes FDBVersionByStart, the floor against which WriteTransaction and SetDBVersion
 * later test their argument. The IDO counters are plain members with no state check, so they can
 * be set in any state.
 */
#include "storage/qx_store.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/registry/global_info.h"

namespace qx::enterprise {

const TSysLog& CustomQXStoreLog() {
  static const TSysLog log("CustomQXStore");
  return log;
}

void TCustomQXStore::CheckState(std::initializer_list<TStoreState> allowed) const {
  if (std::find(allowed.begin(), allowed.end(), State) == allowed.end())
    RaiseError("ожидолось другое состояние хранилища данных");
}

void TCustomQXStore::Open() {
  CheckState({ssClosed});
  DoOpen();
  State = ssOpen;
}

void TCustomQXStore::Start() {
  CheckState({ssOpen});
  // DoStart runs while State is still ssOpen, so a checked call such as ObjRead or SetDBVersion
  // made from inside it would raise. DBVersion is copied afterwards, which makes a version loaded
  // by DoStart the floor of the run.
  State = DoStart();
  FDBVersionByStart = DBVersion;
  // OptimizationOn called before the start only sets the flag; this second call starts the
  // optimizer, now that State allows it.
  if (Optimization) OptimizationOn();
  if (State == ssRunning) {
    int32_t frequency = QXGlobalInfo().RollBackPointFrequency();
    if (frequency != 0) CreateControlPoint("Очередная контрольная точка", frequency);
  }
}

void TCustomQXStore::Stop() {
  CheckState({ssRunning, ssReexecution});
  // Goes before DoStop so that the optimizer is told to stop while the store is still up.
  OptimizationOff();
  DoStop();
  State = ssOpen;
}

void TCustomQXStore::Close() {
  CheckState({ssOpen});
  DoClose();
  State = ssClosed;
}

void TCustomQXStore::Clear() {
  CheckState({ssClosed});
  DoClear();
}

void TCustomQXStore::CreateControlPoint(const std::string& caption, int32_t frequency) {
  CheckState({ssOpen, ssRunning});
  DoCreateControlPoint(caption, frequency);
}

PObj TCustomQXStore::ObjRead(TIDO ido) {
  CheckState({ssRunning, ssReexecution});
  PObj blob = DoObjRead(ido);
  if (CustomObjGetID(blob) != ido) {
    // The caller never receives this blob, so it has to be freed here before the raise.
    ObjFree(blob);
    RaiseError("!!! TCustomQXStore.ObjRead: Ошибка хранилища. По ID получен не тот объект.");
  }
  return blob;
}

void TCustomQXStore::ObjWrite(TIDO ido, const PObj blob) {
  CheckState({ssRunning, ssReexecution});
  if (CustomObjGetID(blob) != ido)
    RaiseError(
        "!!! TCustomQXStore.ObjWrite: Ошибка использования хранилища. Переданный дескриптор не соответствует "
        "заголовку.");
  DoObjWrite(ido, blob);
}

TIDO TCustomQXStore::NewObjIDO() {
  TIDO result = NextObjIDO;
  NextObjIDO = NextIDO(kIDOObject, NextObjIDO);
  return result;
}

TIDO TCustomQXStore::NewListIDO() {
  TIDO result = NextListIDO;
  NextListIDO = NextIDO(kIDOList, NextListIDO);
  return result;
}

void TCustomQXStore::SetIDOCounters(TIDO next_obj, TIDO next_list) {
  NextObjIDO = next_obj;
  NextListIDO = next_list;
}

void TCustomQXStore::WriteTransaction(uint32_t aid, PObj blob, bool flush) {
  CheckState({ssRunning, ssReexecution});
  // The floor itself is allowed: with a floor of 50, AID 49 raises and 50 passes. The AID is then
  // stamped into the caller's blob, little-endian, before the concrete store gets it.
  if (FDBVersionByStart > aid) RaiseError("DBVersion > AID");
  LastAID = aid;
  PutLE32(TransactionHeader(blob), aid);
  DoWriteTransaction(aid, blob, flush);
}

void TCustomQXStore::SetDBVersion(uint32_t value) {
  CheckState({ssRunning, ssReexecution});
  if (FDBVersionByStart > value) RaiseError("FDBVersionByStart > AValue");
  DBVersion = value;
}

PObj TCustomQXStore::ReadTransaction(int32_t id) {
  CheckState({ssRunning, ssReexecution});
  return DoReadTransaction(id);
}

PObj TCustomQXStore::LastTransaction() {
  CheckState({ssRunning, ssReexecution});
  return DoLastTransaction();
}

int32_t TCustomQXStore::LastTransactionID() {
  CheckState({ssRunning, ssReexecution});
  return DoLastTransactionID();
}

bool TCustomQXStore::ReexecNext() {
  CheckState({ssReexecution});
  return DoReexecNext();
}

void TCustomQXStore::OptimizationOn() {
  Optimization = true;
  // In the closed and open states only the flag changes, and Start picks it up.
  if (State == ssRunning || State == ssReexecution) StartOptimizer();
}

void TCustomQXStore::OptimizationOff() {
  Optimization = false;
  StopOptimizer();
}

void TCustomQXStore::GetInfo(TStringList&) {}

void TCustomQXStore::DoCreateControlPoint(const std::string&, int32_t) {}

}  // namespace qx::enterprise
