// The work area of the standard store and the storages built like it. A storage is one folder with
// four bank blocks: the list index ("Lists_", .qxl), the bank map ("Bnks_", .qxc), the object index
// ("Objs_", .qxa) and the objects ("Data_", .qxo). The work area keeps the current state of every
// object and list: the two index tables map an object or list number to the global cluster of its
// record, the map counts the dead clusters of each object bank. The archive has the same four blocks
// holding compressed copies; a control point (control_points.h) has them plus a journal.
//
// Invariants kept here:
// - Every object operation and every optimizer step runs under the work area's lock (HasObject only
//   reads the index, which allows it without); opening bank files takes the process-wide bank-file
//   lock inside it, never the other way round.
// - A bank that is not open for writing is never rewritten in place: new and grown records go to the
//   end of the hot bank, and the clusters they leave count as dead in the map.
// - Between the first write after Load and CloseArea the last banks of all four blocks carry -1 on
//   disk, so a run that ends without CloseArea leaves the area unclean.
// - CloseArea gives every block the data version when it moved since Load, whatever the session
//   wrote, so that a clean close always leaves the area whole.
// - The optimizer (work_area_optimizer.cpp) moves only live records, never picks the hot bank as its
//   target or source, and truncates a bank only when its records, not just the map, show every used
//   cluster dead.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"
#include "storage/obj_service.h"
#include "storage/standard/bank_blocks.h"

namespace qx::enterprise {

// The status text of a storage whose last check found nothing wrong.
extern const char* const kStorageStatusOk;

class TQxsStorage : public TObject {
public:
  // Makes the four blocks in the folder (list index, object index, objects, map). The most derived
  // constructor then runs CheckIntegrity.
  TQxsStorage(const std::string& folder, TQxsCommunicator* communicator);
  ~TQxsStorage() override;
  TQxsStorage(const TQxsStorage&) = delete;
  TQxsStorage& operator=(const TQxsStorage&) = delete;

  // Logs "Очистка данных: <caption>(<reason>)", clears the four blocks, AfterClear, CheckIntegrity.
  void ClearStorage(const std::string& reason);

  virtual void AfterClear() {}
  // Sets Integral and Status; never raises.
  virtual void CheckIntegrity();
  virtual void AfterCheck() {}
  virtual uint32_t Version() { return list_index_->Version(); }
  virtual std::string StorageGUID() { return list_index_->BlockGUID(); }
  virtual std::string Caption() = 0;
  virtual bool HasObjIndexBanks() { return !obj_index_->IsEmpty(); }
  virtual bool HasBanks();

  // No object data: the objects block has no bank.
  bool HoldsNoObjects() const { return objects_->IsEmpty(); }

  TQxsListDatBlock& ListIndex() { return *list_index_; }
  TQxsObjDatBlock& ObjIndex() { return *obj_index_; }
  TQxsObjectsBlock& Objects() { return *objects_; }
  TQxsMapBlock& Map() { return *map_; }
  // The four blocks in the order list index, object index, objects, map.
  std::vector<TQXSBlock*> DataBlocks();
  TQxsCommunicator* Communicator() const { return communicator_; }
  const std::string& Folder() const { return folder_; }

  bool Integral = false;
  std::string Status = kStorageStatusOk;

protected:
  std::unique_ptr<TQxsListDatBlock> list_index_;
  std::unique_ptr<TQxsObjDatBlock> obj_index_;
  std::unique_ptr<TQxsObjectsBlock> objects_;
  std::unique_ptr<TQxsMapBlock> map_;

private:
  TQxsCommunicator* communicator_;
  std::string folder_;
};

// The object and list index in memory: entry n-1 of a kind holds the global cluster of number n's
// record, 0 when there is none. Entries live in chunks of kChunk that never move once made, so that
// Get may run on any thread while the work area's lock holder changes entries (an answer for an
// entry being changed is its old or its new value); everything else runs under that lock.
class TQxsDatTable {
public:
  static constexpr uint32_t kChunk = 100000;
  // Numbers of either kind stay below this; a higher one is refused.
  static constexpr uint32_t kNumberLimit = 0x80000000u;

  explicit TQxsDatTable(TQxsCommunicator* communicator);

  uint32_t Get(TIDO ido) const;
  // Grows the kind's table to cover the number, in steps of kChunk entries.
  void Set(TIDO ido, uint32_t global);
  void Load(TQxsObjDatBlock& objects, TQxsListDatBlock& lists);
  void Save(TQxsObjDatBlock& objects, TQxsListDatBlock& lists);
  uint32_t ObjectCount() const { return objects_.count.load(std::memory_order_relaxed); }
  uint32_t ListCount() const { return lists_.count.load(std::memory_order_relaxed); }
  size_t ObjectCapacity() const { return objects_.owned.size() * size_t{kChunk}; }
  bool ObjectsModified() const { return objects_.modified; }
  bool ListsModified() const { return lists_.modified; }

private:
  using TEntry = std::atomic<uint32_t>;
  // Save writes back only the pages of entries changed since the last Load or Save.
  static constexpr uint32_t kPage = 1024;
  struct TKind {
    TKind();
    // Slot c holds chunk c once it is made (readers take it from here).
    std::unique_ptr<std::atomic<TEntry*>[]> chunks;
    std::vector<std::unique_ptr<TEntry[]>> owned;
    std::atomic<uint32_t> count{0};
    bool modified = false;
    // Per page of kPage entries: changed since the block was read or written; and how many entries
    // the block holds.
    std::vector<uint8_t> dirty;
    uint32_t saved = 0;
  };
  static constexpr uint32_t kMaxChunks = (kNumberLimit + kChunk - 1) / kChunk;

  TKind& KindOf(TIDO ido) { return IDOKind(ido) == kIDOObject ? objects_ : lists_; }
  const TKind& KindOf(TIDO ido) const { return IDOKind(ido) == kIDOObject ? objects_ : lists_; }
  // Makes the chunks up to the one of entry n-1.
  static void Cover(TKind& kind, uint32_t n);
  static void LoadKind(TKind& kind, TQxsBytesBlock& block, uint32_t count);
  static void SaveKind(TKind& kind, TQxsBytesBlock& block);

  TQxsCommunicator* communicator_;
  TKind lists_;
  TKind objects_;
};

// Copies of the object records the work area read or wrote last, by IDO, each with the global
// cluster of its record: a read of such an object takes no file access and no second check, and a
// rewrite knows the size of the record it replaces without reading its prefix. An entry counts only
// while the index still puts the IDO at its cluster. At most budget bytes of entries are kept (and
// always the newest one); the least recently used go first.
class TQxsRecordCache {
public:
  static constexpr int64_t kBudget = int64_t{64} << 20;

  explicit TQxsRecordCache(int64_t budget = kBudget) : budget_(budget) {}

  // The cached blob of the IDO when its record lies at the global cluster, else nil. A hit becomes
  // the most recently used entry.
  const uint8_t* Find(TIDO ido, uint32_t global, uint32_t& size);
  // Keeps a copy of the blob (its ObjSize bytes) as the IDO's record at the global cluster.
  void Put(TIDO ido, uint32_t global, const PObj blob);
  // The IDO's record moved to another cluster, its bytes unchanged.
  void Relocate(TIDO ido, uint32_t global);
  void Drop(TIDO ido);
  void Clear();
  size_t Count() const { return entries_.size(); }
  int64_t Bytes() const { return bytes_; }

private:
  struct TEntry {
    TIDO ido;
    uint32_t global;
    std::vector<uint8_t> bytes;
  };
  // Besides the bytes, what an entry costs in the list and the map.
  static constexpr int64_t kEntryCost = 96;
  void Erase(std::list<TEntry>::iterator it);

  int64_t budget_;
  std::list<TEntry> entries_;  // most recently used first
  std::unordered_map<TIDO, std::list<TEntry>::iterator> by_ido_;
  int64_t bytes_ = 0;
};

// Dead clusters per object bank: entry n-1 for bank n.
class TQxsMapTable {
public:
  uint32_t Get(uint32_t bank) const;
  void Set(uint32_t bank, uint32_t value);
  void Load(TQxsMapBlock& map);
  void Save(TQxsMapBlock& map);
  static uint32_t ReadDirect(TQxsMapBlock& map, uint32_t bank);
  bool Modified() const { return modified_; }

private:
  std::vector<uint32_t> entries_;
  bool modified_ = false;
};

// The optimizer's thread: runs its callback once per wake-up, at a priority below normal.
class TIterateTread : public TThread {
public:
  explicit TIterateTread(std::function<void()> callback);
  ~TIterateTread() override;

  void Wake();
  // Waits until the callback is not running.
  void WaitIdle();
  // Waits for the running callback, then ends the thread and waits for its end.
  void StopThread();
  // Whether the callback is running now.
  bool Busy() { return no_work_state_.WaitFor(0) == wrTimeout; }

protected:
  void Execute() override;

private:
  std::function<void()> callback_;
  TEvent wake_{false, false};
  TEvent no_work_state_{true, true};
  std::atomic<bool> stop_{false};
};

// The optimizer's read or write position: a bank (0 none), a cluster in it (0 before its start) and
// whether a record (source) or a gap (target) was found there.
struct TOptimizerCursor {
  uint32_t bank = 0;
  uint32_t cluster = 0;
  bool ready = false;
};

// The close seal of a work area: a small file in its folder, written at a clean close once every
// bank is on the device, that names each bank of the four blocks with its header's version and
// generation and its file's identity (platform/files.h). While it holds, the start need not read
// every record again: the banks are the ones the close left, and nothing has changed them through
// the file system since.
//
// Invariants kept here:
// - Before any bank of the area opens for writing (the gate of its blocks), the seal is removed and
//   the removal synced: a run that ends in a crash or a power cut after its first write never leaves
//   one, and the start that follows checks every record.
// - The seal holds only when it names exactly the banks the blocks have now, each as it is now, and
//   the seal itself was stamped later than every bank changed: a change stamped in the same tick as
//   the bank's last one before the seal cannot pass for no change.
// - A seal is written only once the banks are on the device; it is not synced itself: a failed, lost
//   or torn write of it leaves no seal, or one that does not hold (its last line is "end").
class TQxsCloseSeal : public TBankWriteGate {
public:
  static constexpr const char* kFileName = "closed.seal";

  explicit TQxsCloseSeal(const std::string& folder);

  // Whether the seal file is there and describes the blocks' banks as they are now.
  bool Holds(const std::vector<TQXSBlock*>& blocks);
  // Writes the seal over the banks as they are (closed and synced by the caller), unless it holds
  // already. Raises when it cannot be written; the seal then does not hold.
  void Write(const std::vector<TQXSBlock*>& blocks);
  // Removes the seal, durably, unless it is gone already.
  void BeforeWrite() override;

  const std::string& Path() const { return path_; }
  // The seal's text for the banks as they are now, and the latest status-change time among their
  // files; "" when a bank's file cannot be examined.
  static std::string Describe(const std::vector<TQXSBlock*>& blocks, int64_t& latest_change);

private:
  std::string folder_;
  std::string path_;
  TCriticalSection lock_;
  // The seal file may be there (until BeforeWrite removed it).
  std::atomic<bool> present_{false};
};

class TQxsWorkArea : public TQxsStorage {
public:
  // record_cache_bytes: the budget of the copies of records read and written last.
  TQxsWorkArea(const std::string& folder, TQxsCommunicator* communicator,
               int64_t record_cache_bytes = TQxsRecordCache::kBudget);
  ~TQxsWorkArea() override;

  std::string Caption() override { return "Рабочая область"; }
  void AfterClear() override;

  void Load();
  void CloseArea();
  // Reads every record that the index tables on disk name and checks it whole, as a read does
  // (inside its bank, sizes, checksum, blob), and that it was written for that number. "" when all
  // hold; else what is wrong, naming the bank file, which damaged_bank receives: the objects bank
  // that does not read, or the index bank whose entry names a record of another number or a place
  // outside the banks. Reads only; runs before Load, so that a damaged bank is found before
  // anything is written over it.
  std::string CheckRecords(std::string& damaged_bank);
  // The close seal (TQxsCloseSeal) holds: the records are as a clean close left them.
  bool SealHolds() { return seal_.Holds(DataBlocks()); }
  // Seals the area after a clean close (every bank closed).
  void Seal() { seal_.Write(DataBlocks()); }

  // A new blob the caller frees; an IDO without a record raises.
  PObj ReadObject(TIDO ido);
  void WriteObject(TIDO ido, const PObj blob);
  void DeleteObject(TIDO ido);
  bool HasObject(TIDO ido);
  void MarkModified();

  void ChooseHotBank();
  void SetHotBank(uint32_t n);
  uint32_t HotBank() const { return hot_bank_; }

  int32_t SaveCount() { return map_->SaveCount(); }
  int32_t MapClusterSize() { return map_->MapClusterSize(); }
  int32_t MapClustersPerBank() { return map_->MapClustersPerBank(); }

  // --- Optimizer (work_area_optimizer.cpp) ---
  void StartOptimizer();
  void StopOptimizer();
  void WakeOptimizer();
  void StepCallback();
  bool Step();
  bool NeedsPacking(uint32_t bank);
  bool CanDissolve(uint32_t bank);
  bool AllFree(uint32_t bank);
  void FreeBank(uint32_t bank);
  bool OptimizerRunning();
  // Whether an optimizer step is running now (or waiting for the lock).
  bool OptimizerBusy();

  // Dead clusters of an object bank, as the map table counts them.
  uint32_t DeadClusters(uint32_t bank);
  // The global cluster of the IDO's record, 0 when none.
  uint32_t LocationOf(TIDO ido);
  const TQxsDatTable& IndexTable() const { return index_; }
  const TQxsRecordCache& RecordCache() const { return records_; }
  TOptimizerCursor SourceCursor() const { return source_; }
  TOptimizerCursor TargetCursor() const { return target_; }
  TCriticalSection& Lock() { return lock_; }

  bool OptimizerAllowed() const { return optimizer_allowed_.load(); }
  // Most moves per run of the optimizer, 0 for no limit.
  std::atomic<int32_t> StepLimit{0};
  int32_t MoveCount() const { return move_count_.load(); }

private:
  bool PickTarget();
  bool FindGap();
  bool PickSource();
  bool FindSource();
  void Move();
  bool IsLive(const TRecordPrefix& prefix, uint32_t global) const;
  // The clusters of the IDO's record at the global cluster (the cached copy's, or its prefix's).
  uint32_t RecordClustersAt(TIDO ido, uint32_t global);
  // Counts the bank's dead clusters from its records and puts the map's count right (logged).
  void RecountDead(uint32_t bank);
  // The clusters a scan steps over a record; at least one, so a damaged prefix never stalls it.
  uint32_t Span(const TRecordPrefix& prefix) const;

  TQxsCloseSeal seal_;
  TQxsDatTable index_;
  TQxsRecordCache records_;
  TQxsMapTable map_table_;
  std::unique_ptr<TIterateTread> optimizer_;
  std::atomic<bool> optimizer_allowed_{false};
  TCriticalSection lock_;
  uint32_t hot_bank_ = 0;
  TOptimizerCursor source_;
  TOptimizerCursor target_;
  std::atomic<int32_t> move_count_{0};
};

class TWorkAreaArchive : public TQxsStorage {
public:
  TWorkAreaArchive(const std::string& folder, TQxsCommunicator* communicator);
  std::string Caption() override { return "Архив рабочей области"; }
  int32_t SaveCount() { return map_->SaveCount(); }
};

}  // namespace qx::enterprise
