// The engine of the personal object service: it owns the data store, the transaction journal, the
// journal of transactions waiting for re-execution and the object cache, and gives out states
// (sessions) in which objects are read and changed.
//
// Versions. Every state sees one consistent version of the data. A state records, as its parent,
// the newest applied version that is not stored yet (the queue head) and reads through it. Applying
// an outermost write state makes its changes the next version: stored at once when no other state
// could see the difference, otherwise queued as a holder state until every state that reads an
// older version is gone. Queued versions are stored oldest first (ApplyQueue).
//
// Counts. A state is "locked" on its parent (the parent's UseCount) or, without a parent, on the
// service (LockedRootCount). A queued version can be stored only when nobody is locked on it and
// nobody is locked on the stored data itself.
//
// Durable commit. A transaction is committed by its journal record, which the transaction engine
// writes (WriteTransaction) before the write state is applied. The main journal runs with the
// deferred flush and the data store with JournalCovers, and a commit of version v goes:
//   1. WriteTransaction appends the journal record v, not synced yet (into zeros the journal wrote
//      ahead, so that its flush writes data only; transact_store.h);
//   2. applying appends the version's records to the data file, not synced;
//   3. FinishWrite points the journal head at the record, with the record's length and CRC-32,
//      and syncs once: from here v is durable, and only from here the commit returns;
//   4. the data head is left as it is: it names an older version u whose records are on the device.
// Once the data head has fallen kMaxVersionsBehind versions (or kMaxBytesBehind bytes of records)
// behind, a commit syncs the data records before step 3 and writes the data head with v after it,
// unsynced (the next such sync or the close carries it); the close, FlushCommitted and every
// operation that drops journal records (BeforeCut: truncation, clearing, compaction) bring the data
// head up to date and sync it first. So a commit waits for one flush, and for a second only once in
// kMaxVersionsBehind commits.
// Why one flush is enough for the journal: its head checks the record it names (transact_store.h),
// so the open recognises a record that a cut left torn and goes back to the one before it, which the
// commit before made durable. The data head carries no check and so still follows its records'
// sync; it is off the commit's path. Records keep their formats; the journal head uses bytes that
// were zeros before, and a head without a check is read as before.
// What a crash can leave, and what the next Open makes of it:
//   - the journal head is the journal's commit point: a head that names a record the cut left
//     torn (its check fails) is moved back to the record before it, and what lies behind the head
//     (an unfinished record, the zeros written ahead) is cut;
//   - the data head is written only after the records it vouches for are synced, and only after
//     the journal holds its version: the data on the device are never ahead of the journal and
//     never vouch for records that are not on the device; the records behind the data head are
//     cut as a tail;
//   - the data on the device are therefore some versions behind the journal (at most
//     kMaxVersionsBehind, plus the one in flight): Open moves those transactions into the
//     re-execution journal (PrepareReexec), which runs them again at start. A returned commit is
//     never lost. A crash during that re-execution leaves the data behind the main journal again
//     and the re-execution journal holding what was not re-executed yet: Open moves the main
//     journal's transactions ahead of the data into a new re-execution journal followed by the
//     old one's transactions after them (ReexecCutShort), so nothing is run twice or dropped;
//   - a new re-execution journal is written whole under a name no open trusts and synced before
//     it takes the temporary name and then its own, and only then does the main journal give its
//     transactions up: a crash while it is written leaves the earlier files as they were, and the
//     next Open prepares it again;
//   - a re-execution journal whose transactions the main journal holds already (one that ran to
//     its end before a crash kept it from being renamed) is deleted, never run again;
//   - a re-execution file that cannot take its name (the move fails) is logged, and its
//     transactions wait under the temporary name: Open takes that file as the re-execution journal
//     (now and at every later Open until they have run), so they are neither lost nor their ids
//     taken by other commits than their own re-execution.
// A head found at open may have been written by a process that crashed before syncing it: the
// store counts it as unsynced, so that FlushCommitted (before a compaction of the journal at open,
// BeforeCut, the close) syncs it.
// A flush of the data beside the journal's on another thread was tried and not kept: two flushes
// at once took about as long as two in turn on the devices measured.
//
// Lock order, the one place it is written down: writer lock, then state lock, then state-list lock,
// then cache lock (innermost, only around cache calls). The writer lock is held by a TWriteState for
// its whole life, so write states of other threads wait; nested write states of the same thread
// enter it again. The state lock guards states, accesses, the queue and every data store and journal
// call (a queued version stored on a reader's thread finishes the journal's pending record).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "foundation/system/recycled_blocks.h"
#include "platform/object.h"
#include "platform/sync.h"
#include "storage/obj_service.h"
#include "storage/personal/data_cache.h"
#include "storage/personal/data_store.h"
#include "storage/personal/transact_store.h"

namespace qx::personal {

// The log channel "SimpleDataService".
const TSysLog& SimpleDataServiceLog();

// What a store that asks for its journal to be re-executed gives where nothing may be written.
extern const char* const kReexecNeededText;  // "требуется переисполнение журнала"

class TSimpleService;
class TState;
class TCustomWriteState;
class TTempState;

// --- Accesses ---

class TObjAccess : public TObject {
public:
  TObjAccess(TSimpleService* service, TIDO ido) : IDO(ido), Service(service) {}
  TObjAccess(const TObjAccess&) = delete;
  TObjAccess& operator=(const TObjAccess&) = delete;

  // Makes Obj the state's own copy.
  virtual void Modify() = 0;
  virtual void Release() = 0;

  const TIDO IDO;
  PObj Obj = nullptr;
  TSimpleService* const Service;
};

// A read access hands out the cached blob; Release gives it back to the cache and frees the access.
class TReadObjAccess final : public TObjAccess {
public:
  using TObjAccess::TObjAccess;
  // One is made and freed for every read: the blocks are reused.
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;
  // Raises "Для состояния чтения недопустима модификация".
  void Modify() override;
  void Release() override;
};

// Where a write access's object comes from.
constexpr uint8_t kSourceOwn = 0;      // the state's own copy (counts as changed)
constexpr uint8_t kSourceCarrier = 1;  // borrowed from the carrier's access of the same IDO
constexpr uint8_t kSourceCache = 3;    // the cached blob

// An access of a write, temporary or holder state; it stays in its state's list until the state
// ends or is reset.
class TWriteObjAccess final : public TObjAccess {
public:
  TWriteObjAccess(TCustomWriteState* state, TIDO ido);
  // Drops the source under the state lock.
  ~TWriteObjAccess() override;
  // One is made for every object a state opens: the thread's recycled blocks serve.
  static constexpr std::size_t kBlockSize = 64;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }

  void Modify() override;
  // A use count of 0 raises "Объект уже закрыт".
  void Release() override;
  // Frees an own object, releases a borrowed or cached one; Obj becomes nil. Under the state lock.
  void DropSource();

  TCustomWriteState* State;
  uint8_t Source = kSourceOwn;
  int32_t UseCount = 0;
  bool Deleted = false;
  TWriteObjAccess* Borrowed = nullptr;  // the carrier's access when the source is the carrier
};

// --- States ---

class TState : public TObject {
public:
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  ~TState() override;

  virtual TIDO NextListIDO() = 0;
  virtual TIDO NextObjIDO() = 0;
  // The datum as this state sees it (Obj nil when it does not exist); the caller releases it.
  virtual TObjAccess* GetObject(TIDO ido) = 0;

  // Moves the lock from the old parent to the new one. Under the state lock.
  void SetParent(TCustomWriteState* parent);
  void SetLocked(bool locked);

  TCustomWriteState* Parent() const { return parent_; }
  bool Locked() const { return locked_; }

  int32_t UseCount = 0;        // locked states whose parent this is
  uint32_t DBVersion = 0;      // the version this state sees or builds
  TSimpleService* const Service;

protected:
  explicit TState(TSimpleService* service);
  // The base part of Init: enters the state list; parent := queue head, locked, counted open. Under
  // the state lock, in the constructor of the final class.
  void InitState();
  // The base part of the destructor: leaves the state list, uncounts, unlocks, forgets the parent.
  // Under the state lock; runs once.
  void FinishState();

private:
  TCustomWriteState* parent_ = nullptr;
  bool locked_ = false;
  bool counted_ = false;
  bool listed_ = false;
};

class TReadState final : public TState {
public:
  explicit TReadState(TSimpleService* service);
  // Under the state lock, then ApplyQueue.
  ~TReadState() override;

  TIDO NextListIDO() override;
  TIDO NextObjIDO() override;
  TObjAccess* GetObject(TIDO ido) override;
};

// The common part of write and temporary states; as a class of its own it is the holder of a
// queued version.
class TCustomWriteState : public TState {
public:
  // A holder: initialised under the caller's state lock.
  explicit TCustomWriteState(TSimpleService* service);
  ~TCustomWriteState() override;

  TIDO NextListIDO() override { return next_list_; }
  TIDO NextObjIDO() override { return next_obj_; }
  // The state's access of the IDO, made on first use (from the carrier, the parent or the cache).
  // An access deleted in this state raises "Объект удален в этом состоянии".
  TObjAccess* GetObject(TIDO ido) override;
  // Nests this state in the carrier, which must be of the same class ("Классы вкладываемого и
  // носителя должны совпадать") — except that a temporary state may also nest in a write state: the
  // data engine runs every action with sub-actions in a temporary state over the open write state.
  virtual void Attach(TCustomWriteState* carrier);
  // Base: ApplyChanges.
  virtual void Apply();

  // A packed copy of obj becomes the datum's version in this state; NewID never hands out an IDO
  // that was put.
  void PutObject(TIDO ido, const PObj obj);
  // The same with the object itself (the state takes it) and without the identifier rule.
  void PutOwned(TIDO ido, PObj obj);
  // An access in use raises "Объект еще используется".
  void MarkDeleted(TIDO ido);
  // Kind 1 an object IDO, kind 0 a list IDO; "Дескрипторы закончились" when the kinds meet.
  TIDO NewID(uint8_t kind);
  // Drops every change and takes the identifiers anew.
  void Reset();
  // Logs every access still in use and then raises "не все объекты освобождены" (with do_raise).
  // Answers whether all were released.
  bool CheckReleased(bool do_raise = true);
  // Apply, then free the state.
  void ApplyAndFree();

  TCustomWriteState* Carrier() const { return carrier_; }
  bool Queued() const { return queued_; }
  int32_t OpenAccessCount() const { return open_accesses_; }
  int AccessCount() const { return static_cast<int>(accesses_.size()); }

protected:
  // For the kinds that run Init themselves.
  struct TNoInit {};
  TCustomWriteState(TSimpleService* service, TNoInit) : TState(service) {}
  // The write part of Init. Under the state lock.
  void InitWrite();
  // The whole destructor's work: access check, accesses freed, base part. Under the state lock.
  void FinishWrite();
  // The common part of Apply.
  void ApplyChanges();

private:
  friend class TSimpleService;
  friend class TWriteObjAccess;

  // Through the index; nil when none.
  TWriteObjAccess* FindAccess(TIDO ido) const;
  // The access of the IDO, added empty (own source, no object) when there is none.
  TWriteObjAccess* FindOrAddAccess(TIDO ido);
  TWriteObjAccess* AddAccess(std::unique_ptr<TWriteObjAccess> access);
  // The accesses in IDO order, the order in which they are written, handed on and reported.
  const std::vector<std::unique_ptr<TWriteObjAccess>>& SortedAccesses();
  void ClearAccesses();
  void TakeIDOsFromBase();

  TCustomWriteState* carrier_ = nullptr;
  TIDO next_obj_ = 0;
  TIDO next_list_ = 0;
  // In the order they were made, which is IDO order while sorted_; found by IDO through index_,
  // which holds every access once there are more than kLinearAccesses (and none before: a state
  // that opens a few objects, as a search in a read block does, looks them up in the vector).
  static constexpr size_t kLinearAccesses = 8;
  std::vector<std::unique_ptr<TWriteObjAccess>> accesses_;
  std::unordered_map<TIDO, TWriteObjAccess*> index_;
  bool sorted_ = true;
  TCustomWriteState* newer_ = nullptr;  // the next newer queued version (holders only)
  bool queued_ = false;
  int32_t open_accesses_ = 0;
  bool finished_ = false;
};

class TWriteState final : public TCustomWriteState {
public:
  // Notes its start tick and enters the writer lock, held until the destructor ends.
  explicit TWriteState(TSimpleService* service);
  ~TWriteState() override;

  // ApplyChanges; an outermost state then deactivates every temporary state nobody has locked.
  void Apply() override;

  uint32_t StartTick = 0;

private:
  bool writer_entered_ = false;
};

class TTempState final : public TCustomWriteState {
public:
  explicit TTempState(TSimpleService* service);
  ~TTempState() override;

  // Without a carrier raises "Для временного самого нижнего уровня недопустимо применение".
  void Apply() override;

  bool IsLocked() const { return user_locks_ > 0; }
  void Lock();
  // At 0 raises "Состояние не заперто".
  void Unlock();
  // Clearing it resets the state.
  void SetActive(bool active);
  bool Active() const { return active_; }

private:
  friend class TWriteState;
  bool active_ = false;
  int32_t user_locks_ = 0;
};

// --- The service ---

class TSimpleService : public TObject {
public:
  TSimpleService() = default;
  ~TSimpleService() override;
  TSimpleService(const TSimpleService&) = delete;
  TSimpleService& operator=(const TSimpleService&) = delete;

  // Creates the stores over the names below, reconciles the data with the journal (cutting data
  // that is ahead, moving journal transactions that are ahead into the re-execution journal),
  // reassembles the data and makes the cache.
  void Open();
  // Opens the stores for reading only (see TReadOnly): nothing is reconciled, prepared, cut or
  // reassembled, and no file changes. Data and journal that disagree, or transactions waiting for
  // re-execution, raise kReexecNeededText; whatever else the open would have to put right raises
  // kNeedsRepairText. Applying a write state then raises kReadOnlyText.
  void OpenReadOnly();
  // Frees the cache and the stores.
  void Shutdown();
  bool IsOpen() const { return data_store_ != nullptr; }

  bool HasReexec() const { return reexec_ != nullptr; }
  void SetReexecJournal(std::unique_ptr<TUnitaryTransactStore> journal);
  // The re-execution journal is open and starts right after the main journal (at 1 for an empty
  // one).
  bool ReexecValid();
  bool IsListID(TIDO ido) const { return IDOKind(ido) == kIDOList; }
  bool IsObjectID(TIDO ido) const { return IDOKind(ido) == kIDOObject; }

  // The cache's counted get and release, under the cache lock.
  PObj CacheGet(TIDO ido);
  void CacheRelease(TIDO ido);
  // Stores the queued versions nobody needs any more, oldest first; nested runs do nothing.
  void ApplyQueue();

  TCustomDataStore* DataStore() const { return data_store_.get(); }
  TUnitaryTransactStore* Journal() const { return journal_.get(); }
  TUnitaryTransactStore* ReexecJournal() const { return reexec_.get(); }
  TDATAdvCache* Cache() const { return cache_.get(); }
  TCustomWriteState* QueueHead() const { return queue_head_; }
  int32_t LockedRootCount() const { return locked_roots_; }
  int32_t OpenStateCount() const { return open_states_; }
  // The states alive now, in order of creation (a snapshot, for statistics and tests).
  std::vector<TState*> States();

  TCriticalSection& StateLock() { return state_lock_; }
  TCriticalSection& CacheLock() { return cache_lock_; }
  TCriticalSection& WriterLock() { return writer_lock_; }

  // Set by the owner before Open.
  std::string DataStoreName;
  std::string JournalName;
  std::string ReexecName;

private:
  friend class TState;
  friend class TCustomWriteState;
  friend class TWriteState;

  // Copies the main journal's transactions from first_id on into the re-execution journal, then
  // cuts them from the main journal. A re-execution journal cut short (see ReexecCutShort) keeps
  // its transactions after the main journal's last behind them: they were never re-executed. The
  // new file is written under ReexecWorkName, which no open trusts, synced, and only then moved to
  // the temporary name (ReexecTempName) and from there to the re-execution name: a file under
  // either name is always complete. When it cannot take the re-execution name, the log says so and
  // the transactions stay in the temporary file, which Open then takes as the re-execution journal.
  void PrepareReexec(int32_t first_id);
  // The re-execution journal, opened, when it holds transactions after last (the main journal's
  // last) and reaches back to last + 1 or before: a re-execution that a crash cut short, or one not
  // started yet. Else nil. Of the temporary file and the file under the name, the one that reaches
  // further; the temporary file when they reach as far.
  std::unique_ptr<TUnitaryTransactStore> ReexecCutShort(int32_t last);
  // The journal in the file name, opened, when it holds transactions after last and reaches back to
  // last + 1 or before. Else nil.
  static std::unique_ptr<TUnitaryTransactStore> PendingIn(const std::string& name, int32_t last);
  // PendingIn of the temporary file; nil also when that cannot be read.
  std::unique_ptr<TUnitaryTransactStore> PendingTemp(int32_t last);
  std::string ReexecTempName() const;
  // Where PrepareReexec writes; whatever an open finds there is deleted.
  std::string ReexecWorkName() const;
  // Stores the state's accesses as the next version of the data store.
  void StoreVersion(TCustomWriteState* state);
  // Makes the version queued: a holder takes over the state's accesses.
  void QueueVersion(TCustomWriteState* state);
  void DeactivateTempStates();
  void FreeStores();
  // Makes the cache over the data store.
  void MakeCache();
  // The steps of Open, in its order. The journal and the data store of the configured kind.
  void OpenStores();
  // Data versions the journal never reached are cut off (one always, more only when allowed).
  void CutDataToJournal();
  // Transactions the data lack, or a cut-short re-execution's rest, moved into a re-execution journal.
  void MoveWaitingTransactions();
  // The re-execution journal taken from the temporary file or the name, when it follows the main
  // journal; the leftover files removed.
  void PickReexecJournal();
  // The journal compacted when so configured, the versions checked equal, the data reassembled and
  // the commit order set.
  void MatchDataToJournal();
  // Writes both versions to the service's log before a step that drops or re-executes.
  void LogVersions() const;

  std::unique_ptr<TUnitaryTransactStore> reexec_;
  std::vector<TState*> states_;
  TCriticalSection state_list_lock_;
  std::unique_ptr<TCustomDataStore> data_store_;
  std::unique_ptr<TUnitaryTransactStore> journal_;
  int32_t locked_roots_ = 0;
  std::unique_ptr<TDATAdvCache> cache_;
  TCustomWriteState* queue_head_ = nullptr;
  int32_t open_states_ = 0;
  bool applying_queue_ = false;
  bool read_only_ = false;
  TCriticalSection state_lock_;
  TCriticalSection cache_lock_;
  TCriticalSection writer_lock_;
};

}  // namespace qx::personal
