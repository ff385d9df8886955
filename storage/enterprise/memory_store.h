// A store that keeps its objects and journal in memory: the stand-in for the standard store in
// tests and benchmarks of the engine. It survives Stop and Close (the data stay until Clear), so a
// test can restart the engine over what it wrote. Its own lock guards the data, because the writer
// thread writes while sessions read.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "storage/enterprise/qx_store.h"

namespace qx::enterprise {

class TMemoryQXStore : public TCustomQXStore {
public:
  TMemoryQXStore();
  ~TMemoryQXStore() override;

  // What DoStart answers; a store asked to re-execute makes no periodic control point.
  TStoreState StartAs = ssRunning;
  // Captions of the control points made, in order.
  std::vector<std::string> ControlPoints;
  int32_t WriteCount() const;
  int32_t DeleteCount() const;
  // A packed copy of the stored blob (the caller frees it); nil when not stored.
  PObj StoredCopy(TIDO ido) const;
  std::vector<TIDO> StoredIDOs() const;

  PObj DoObjRead(TIDO ido) override;
  void DoObjWrite(TIDO ido, const PObj blob) override;
  void DoWriteTransaction(uint32_t aid, PObj blob, bool flush) override;
  PObj DoLastTransaction() override;
  int32_t DoLastTransactionID() override;
  bool DoReexecNext() override { return false; }
  void DoOpen() override {}
  TStoreState DoStart() override { return StartAs; }
  void DoStop() override {}
  void DoClear() override;
  void DoClose() override {}
  void DoCreateControlPoint(const std::string& caption, int32_t frequency) override;
  PObj ReexecTransaction() override { return nullptr; }
  PObj DoReadTransaction(int32_t id) override;
  PObj LastReadTransaction() override { return DoLastTransaction(); }
  bool ReadNextTransaction() override { return false; }
  void ResetJournalCursor() override {}
  bool DoObjExists(TIDO ido) override;
  void TruncateJournal(int32_t id) override;
  void ClearWorkArea() override;
  void FlushJournal() override {}
  void DoObjDelete(TIDO ido) override;

private:
  void FreeAll();

  mutable std::mutex mutex_;
  std::map<TIDO, PObj> objects_;
  std::map<int32_t, PObj> journal_;
  int32_t writes_ = 0;
  int32_t deletes_ = 0;
};

}  // namespace qx::enterprise
