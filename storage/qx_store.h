// The enterprise engine's store: where committed editions and the transaction journal live. The
// store has a life cycle (closed, open, running, re-execution), hands out the IDO counters and
// keeps the data version. Every public operation checks the state first and only then calls the
// concrete store's virtual operation, so a concrete store never sees a call in the wrong state.
//
// The store takes no lock of its own here: a concrete store guards its data, and the service
// control orders the calls (the write manager writes, sessions read, the one open write session
// allocates IDOs).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "platform/object.h"
#include "platform/string_list.h"
#include "storage/obj_service.h"

namespace qx::enterprise {

// The log channel "CustomQXStore".
const TSysLog& CustomQXStoreLog();

enum TStoreState : uint8_t { ssClosed = 0, ssOpen = 1, ssRunning = 2, ssReexecution = 3 };

class TCustomQXStore : public TObject {
public:
  TCustomQXStore() = default;
  TCustomQXStore(const TCustomQXStore&) = delete;
  TCustomQXStore& operator=(const TCustomQXStore&) = delete;

  // --- Public operations; a call in a state the operation does not allow raises "ожидолось
  // другое состояние хранилища данных" and changes nothing. ---

  void Open();   // closed
  // Open. The concrete store answers running or re-execution; the data version becomes the floor
  // of the run; a running store then makes the periodic control point when
  // common\RollBackPointFrequency is not 0.
  void Start();
  void Stop();   // running, re-execution: the optimizer goes off for good
  void Close();  // open
  void Clear();  // closed
  void CreateControlPoint(const std::string& caption, int32_t frequency);  // open, running
  // Running, re-execution. The blob must carry the IDO asked for ("!!! TCustomQXStore.ObjRead:
  // Ошибка хранилища. По ID получен не тот объект."); the caller owns it.
  PObj ObjRead(TIDO ido);
  // Running, re-execution. A blob carrying another IDO is refused and nothing is stored.
  void ObjWrite(TIDO ido, const PObj blob);
  void ObjDelete(TIDO ido) { DoObjDelete(ido); }
  bool ObjExists(TIDO ido) { return DoObjExists(ido); }
  bool IsObjectID(TIDO ido) const { return IDOKind(ido) == kIDOObject; }
  bool IsListID(TIDO ido) const { return IDOKind(ido) == kIDOList; }
  // The counter's value, which then moves on by one IDO of its kind.
  TIDO NewObjIDO();
  TIDO NewListIDO();
  void SetIDOCounters(TIDO next_obj, TIDO next_list);
  // Running, re-execution. An AID below the floor raises "DBVersion > AID".
  void WriteTransaction(uint32_t aid, PObj blob, bool flush);
  // Running, re-execution. A value below the floor raises "FDBVersionByStart > AValue".
  void SetDBVersion(uint32_t value);
  PObj ReadTransaction(int32_t id);  // running, re-execution
  PObj LastTransaction();            // running, re-execution
  int32_t LastTransactionID();       // running, re-execution
  bool ReexecNext();                 // re-execution
  int32_t ReexecTransactionID() { return TransactionBlobID(ReexecTransaction()); }
  int32_t LastReadTransactionID() { return TransactionBlobID(LastReadTransaction()); }
  void OptimizationOn();
  void OptimizationOff();
  // The memory the store may keep in copies of objects (its own caches), set before Open; the
  // service control gives it a share of the object cache setting. The base keeps none.
  virtual void SetCacheBytes(int64_t) {}

  // --- What a concrete store provides (in slot order). Blobs returned by DoObjRead and
  // DoReadTransaction belong to the caller; the other transaction blobs stay the store's. ---

  virtual PObj DoObjRead(TIDO ido) = 0;
  virtual void DoObjWrite(TIDO ido, const PObj blob) = 0;
  virtual void DoWriteTransaction(uint32_t aid, PObj blob, bool flush) = 0;
  virtual PObj DoLastTransaction() = 0;
  virtual int32_t DoLastTransactionID() = 0;
  virtual bool DoReexecNext() = 0;
  virtual void DoOpen() = 0;
  virtual TStoreState DoStart() = 0;
  virtual void DoStop() = 0;
  virtual void DoClear() = 0;
  virtual void DoClose() = 0;
  virtual void GetInfo(TStringList& lines);
  virtual void DoCreateControlPoint(const std::string& caption, int32_t frequency);
  virtual PObj ReexecTransaction() = 0;
  virtual int32_t ReexecLastID() { return 0; }
  virtual int32_t ReexecFirstID() { return 0; }
  virtual PObj DoReadTransaction(int32_t id) = 0;
  virtual PObj LastReadTransaction() = 0;
  virtual bool ReadNextTransaction() = 0;
  virtual void ResetJournalCursor() = 0;
  virtual bool DoObjExists(TIDO ido) = 0;
  virtual void StartOptimizer() {}
  virtual void StopOptimizer() {}
  virtual void TruncateJournal(int32_t id) = 0;
  virtual void ClearWorkArea() = 0;
  virtual void FlushJournal() = 0;
  virtual void DoObjDelete(TIDO ido) = 0;

  bool Optimization = false;
  uint32_t DBVersion = 0;
  uint32_t LastAID = 0;
  TIDO NextObjIDO = 0;
  TIDO NextListIDO = 0;
  TStoreState State = ssClosed;
  uint32_t FDBVersionByStart = 0;

private:
  void CheckState(std::initializer_list<TStoreState> allowed) const;
};

}  // namespace qx::enterprise
