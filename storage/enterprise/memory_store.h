// A store that keeps its objects and journal in memory: the stand-in for the standard store in
// tests and benchmarks of the engine. The data live in a TMemoryStoreData that several stores may
// share one after the other, so a test can read what an engine wrote after the engine freed its
// store, or restart an engine over it. Its own lock guards the data, because the writer thread
// writes while sessions read.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/qx_store.h"

namespace qx::enterprise {

struct TMemoryStoreData {
  ~TMemoryStoreData();

  std::mutex mutex;
  std::map<TIDO, PObj> objects;
  std::map<int32_t, PObj> journal;
  int32_t writes = 0;
  int32_t deletes = 0;
  // What Stop saved and Open restores.
  uint32_t db_version = 0;
  TIDO next_obj = 1;
  TIDO next_list = kIDOFirstList;
};

class TMemoryQXStore : public TCustomQXStore {
public:
  explicit TMemoryQXStore(std::shared_ptr<TMemoryStoreData> data = std::make_shared<TMemoryStoreData>());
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
  void DoOpen() override;
  TStoreState DoStart() override { return StartAs; }
  void DoStop() override;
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

  const std::shared_ptr<TMemoryStoreData>& Data() const { return data_; }

private:
  std::shared_ptr<TMemoryStoreData> data_;
};

}  // namespace qx::enterprise
