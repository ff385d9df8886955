// The standard store: the enterprise engine's durable store. Objects live in the work area's banks
// (work_area.h); every committed transaction is appended, flushed, to the hot control point's journal
// (control_points.h) before its objects reach the work area, and the work area is closed and archived
// only at a clean stop. After a crash the start decides from what it finds on disk which of the work
// area, the archive ("arc" in the work folder) and the hot point to trust, rebuilds the rest, and asks
// the engine to re-execute the journal from the data version on.
//
// Invariants kept here:
// - Every point's journal continues its data version: a point made while the store runs takes the
//   transactions after the archive's version from the earlier points.
// - Archive brings the archive in step bank by bank in place: only the banks whose generation
//   changed are compressed again, each built whole beside its file and renamed over it, the map's
//   last, after the others are on the device. An archive cut short reads as damaged or behind the
//   work area, which the start then archives again. A copy from a point is built in "~arc" and
//   swapped in by renames ("~arc-new", "~arc-old"); DoOpen finishes a swap that a crash interrupted.
// - Journal and points are guarded by one lock of the store, taken before the work area's lock;
//   objects go through the work area's own lock.
// - The start reads every record the work area's index names unless the area's close seal holds
//   (work_area.h): a clean stop seals the area last, after its archive; the first write after a
//   start removes the seal before any bank changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/string_list.h"
#include "platform/sync.h"
#include "storage/qx_store.h"
#include "storage/standard/control_points.h"
#include "storage/standard/work_area.h"

namespace qx::enterprise {

class TStandartQXStore : public TCustomQXStore {
public:
  TStandartQXStore(std::string work_path, std::string reserve_path, std::string rollback_path);
  // The folders from standart_store\workpath, fulljournalpath (or rollback2path) and rollbackpath.
  static std::unique_ptr<TStandartQXStore> FromConfig();
  ~TStandartQXStore() override;

  PObj DoObjRead(TIDO ido) override;
  void DoObjWrite(TIDO ido, const PObj blob) override;
  void DoWriteTransaction(uint32_t aid, PObj blob, bool flush) override;
  PObj DoLastTransaction() override;
  int32_t DoLastTransactionID() override;
  bool DoReexecNext() override;
  void DoOpen() override;
  TStoreState DoStart() override;
  void DoStop() override;
  void DoClear() override;
  void DoClose() override;
  void GetInfo(TStringList& lines) override;
  void DoCreateControlPoint(const std::string& caption, int32_t frequency) override;
  PObj ReexecTransaction() override;
  int32_t ReexecLastID() override { return static_cast<int32_t>(reexec_last_id_); }
  int32_t ReexecFirstID() override { return static_cast<int32_t>(reexec_first_id_); }
  PObj DoReadTransaction(int32_t id) override;
  PObj LastReadTransaction() override;
  bool ReadNextTransaction() override;
  void ResetJournalCursor() override;
  bool DoObjExists(TIDO ido) override;
  void StartOptimizer() override;
  void StopOptimizer() override;
  void TruncateJournal(int32_t id) override;
  void ClearWorkArea() override;
  void FlushJournal() override;
  void DoObjDelete(TIDO ido) override;
  // The budget of the work area's record copies (TQxsRecordCache) from the next Open on.
  void SetCacheBytes(int64_t bytes) override { record_cache_bytes_ = bytes; }

  // Logs prefix + "Cнимок данных: " + Snapshot in one line.
  void LogSnapshot(const std::string& prefix);
  std::string Snapshot();
  // 1 archive in step with the work area, 0 behind it, 2 ahead of it.
  int CompareArchive();
  void Archive(const std::string& reason);
  void RestoreFromArchive(const std::string& reason);
  void RestoreAreaFromPoint();
  void RestoreArchiveFromPoint();
  void MakeControlPoint(const std::string& caption);
  void PeriodicControlPoint(std::string caption, int32_t frequency);
  void FirstControlPoint();

  TQxsWorkArea* WorkArea() const { return work_area_.get(); }
  TWorkAreaArchive* ArchiveStorage() const { return archive_.get(); }
  TQXSRollBack* RollBack() const { return rollback_.get(); }
  TQXSRollBack* Reserve() const { return reserve_.get(); }
  TQxsCommunicator& Communicator() const { return *communicator_; }
  const std::string& WorkPath() const { return work_path_; }
  const std::string& RollBackPath() const { return rollback_path_; }
  const std::string& ReservePath() const { return reserve_path_; }
  std::string ArchivePath() const { return work_path_ + "arc/"; }

private:
  // The start's recovery, one step a function in the order Recover runs them.
  void Recover();
  // The hot point's own state and the empty data; true when nothing is left to recover.
  bool RecoverStart(TQXSSafePoint*& hot);
  // A broken archive or work area cleared, then each mended from the other.
  void RecoverFromEachOther();
  // Both broken: the data taken from the hot point; true when the point holds the empty data.
  bool RecoverFromPoint(TQXSSafePoint* hot);
  // Whole data and archive that the hot point does not match: the point made anew or its data taken.
  void MatchHotPoint(TQXSSafePoint*& hot);
  // Raises unless the work area, the hot point and the archive are whole and agree.
  void CheckRecovered(TQXSSafePoint* hot);
  // Before anything is written: a work area whose records do not all read has its damaged bank
  // moved aside (the recovery then rebuilds it from the archive or the hot point); with neither to
  // rebuild from, raises naming the bank and leaves every file as it is. Answers what was found
  // ("" when nothing).
  std::string SetAsideDamagedBank();
  // The work area made anew from its folder (after a bank was moved out of it).
  void ReopenWorkArea();
  // Builds a new archive in "~arc" with fill and swaps it in.
  void ReplaceArchive(const std::function<void(TWorkAreaArchive&)>& fill);
  void FinishArchiveSwap();
  // Makes one point of the area: built beside it, with the archive's copy (unless skip_data) and the
  // journal after its data version, then renamed into place.
  void BuildPoint(TQXSRollBack& area, const std::string& caption, bool skip_data);
  void InfoOfStorage(TStringList& lines, TQxsStorage& storage, const std::string& head, int indent, bool fill);
  void InfoOfBlock(TStringList& lines, TQXSBlock& block, const std::string& caption, int indent, bool fill,
                   bool journal);

  std::string work_path_;
  std::string rollback_path_;
  std::string reserve_path_;
  std::unique_ptr<TQxsCommunicator> communicator_;
  std::unique_ptr<TQXSRollBack> rollback_;
  std::unique_ptr<TQxsWorkArea> work_area_;
  std::unique_ptr<TWorkAreaArchive> archive_;
  std::unique_ptr<TQXSRollBack> reserve_;
  int64_t record_cache_bytes_ = TQxsRecordCache::kBudget;
  uint32_t reexec_last_id_ = 0;
  uint32_t reexec_first_id_ = 0;
  TCriticalSection journal_lock_;
};

}  // namespace qx::enterprise
