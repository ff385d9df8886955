// Control points and rollback areas of the standard store. A control point is a dated folder
// ("2026-12-18_000001") holding a plain copy of the archive's four blocks as they were when it was
// made, its "Info.ini" (section "main": "name", "time") and the journal of every transaction after its
// data version. A rollback area is the folder of all points, oldest first, with a limit on their
// number; the newest point is the hot point and receives every transaction.
//
// Invariants kept here:
// - A point's journal starts right after its data version, so a point alone rebuilds the data.
// - A point is built in a folder whose name starts with "~" and is renamed to its dated name only
//   when all its files are on the device; a crash while it is built leaves the earlier points as
//   they were, and the next Rescan removes what was left of the build.
// - A point being removed is first renamed "temppoint" in its "Info.ini"; Rescan finishes the removal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/ini_file.h"
#include "storage/standard/transact_journal.h"
#include "storage/standard/work_area.h"

namespace qx::enterprise {

// The name of a point while it is made or removed.
extern const char* const kTempPointName;

class TQXSSafePoint : public TQxsStorage {
public:
  // The four blocks and the journal in the folder, which is created with all missing parents.
  TQXSSafePoint(const std::string& folder, TQxsCommunicator* communicator);
  ~TQXSSafePoint() override;

  void AfterClear() override;
  void CheckIntegrity() override;
  // The journal's last ID, or the data version when the journal is empty.
  uint32_t Version() override;
  std::string StorageGUID() override { return journal_->BlockGUID(); }
  std::string Caption() override { return "Контрольная точка " + Name(); }
  bool HasObjIndexBanks() override { return !obj_index_->IsEmpty() || !journal_->IsEmpty(); }
  bool HasBanks() override { return HasObjIndexBanks(); }

  std::string Name() const;
  void SetName(const std::string& name);
  void SetTime(TDateTime time);
  bool IsTemporary() const;
  // Closes the data banks with the data version and the journal's banks with its last ID.
  void CloseAll();
  int32_t TruncateJournal(uint32_t id) { return journal_->Truncate(id); }
  uint32_t LastTransactionID() { return journal_->LastID(); }
  uint32_t DataVersion() { return list_index_->Version(); }
  TQxsTransactBlock& Journal() { return *journal_; }
  // The last component of the folder.
  std::string FolderName() const;

private:
  std::unique_ptr<TIniFile> ini_;
  std::unique_ptr<TQxsTransactBlock> journal_;
};

class TQXSRollBack : public TObject {
public:
  TQXSRollBack(int32_t limit, TQxsCommunicator* communicator, const std::string& folder);
  ~TQXSRollBack() override;
  TQXSRollBack(const TQXSRollBack&) = delete;
  TQXSRollBack& operator=(const TQXSRollBack&) = delete;

  // Lists the point folders again: removes what a crash left of a build, clears temporary and empty
  // points, keeps the others.
  void Rescan();
  int PointCount() const { return static_cast<int>(points_.size()); }
  // 1-based, oldest first.
  TQXSSafePoint& Point(int i);
  TQXSSafePoint* HotPoint() { return points_.empty() ? nullptr : points_.back().get(); }
  // The dated folder name the next point takes ("YYYY-MM-DD_NNNNNN", today from the clock).
  std::string NextPointName();
  // A new empty point in place, appended as the hot point.
  TQXSSafePoint& NewPoint();
  // Opens the point in the area's sub-folder and appends it as the hot point.
  TQXSSafePoint& AddPoint(const std::string& name);
  void EnforceLimit();
  void CloseHot();
  // A new copy (the caller frees it), nil when no point holds the ID.
  PObj FindTransaction(uint32_t id);
  // Lives in the journal's buffer.
  PObj LastTransaction();
  uint32_t LastTransactionID();
  void AppendTransaction(uint32_t id, const PObj blob, bool flush);
  // The number after the last journal bank of the newest point (other than the hot point when
  // skip_hot) whose journal has banks; 1 when none has.
  int64_t NextJournalBankNumber(bool skip_hot);

  int32_t Limit() const { return limit_; }
  const std::string& Folder() const { return folder_; }
  TQxsCommunicator* Communicator() const { return communicator_; }

  // The sub-folders of the folder that name points, in the order of their sequence numbers.
  static std::vector<std::string> PointFolders(const std::string& folder);
  // The sequence number in a point folder's name, 0 when it has none.
  static int32_t SequenceOf(const std::string& name);
  // Whether the name is one a point is built under ("~" and a point folder's name).
  static bool IsBuildFolder(const std::string& name);

private:
  void ClearQuietly(TQXSSafePoint& point, const std::string& reason);

  std::string folder_;
  TQxsCommunicator* communicator_;
  int32_t limit_;
  std::vector<std::unique_ptr<TQXSSafePoint>> points_;
};

}  // namespace qx::enterprise
