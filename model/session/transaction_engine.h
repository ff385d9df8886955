// The transaction engine: the only way into stored data. Callers bracket every read in
// BeginRead/EndRead and every change in BeginModify/EndModify on one thread, properly nested; inside
// a modify block they hand transaction actions to ExecuteAction, which runs each through the data
// engine and journals it in the session's transaction. The outermost EndModify commits under the one
// global CommitLock: the transaction goes to the store's journal through the object service, then
// the session's write state is applied. A failed action can be rolled back (the write state
// discarded and the journal so far executed again), and stored transactions are re-executed when
// the data start replays the journal.
//
// Per-thread state lives in the thread's session context (session_context.h); the engine holds
// counters only. Lock order: CommitLock, then the object service's own locks. The action number is
// an atomic counter: a session takes its numbers with an atomic increment, and a discarded session
// gives back (by compare-and-swap from its own last number) only the unbroken run of numbers it
// took last, so that no number another session took is handed out twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/transactions/transaction.h"
#include "platform/sync.h"

namespace qx {

class TSessionContext;
class TCustomObjService;
class TSysLog;

// The log channel "omDataEngine".
const TSysLog& TransactionEngineLog();
// The detailed text of a transaction error, else the message: what the data layer logs of a failure.
std::string FailureText(const std::exception& e);
// Held by every outermost EndModify while it commits (recursive).
TCriticalSection& CommitLock();

// Journal class numbers: fills the registry (RegisterTransactionActions, actions.h), and frees it.
void FreeTransactionActions();

// What the engine asks of the trash of deleted data objects for its automatic clean-up; the trash
// installs itself with SetTrash.
class ITrashAutoClean {
public:
  virtual ~ITrashAutoClean() = default;
  // The trash holds enough to be cleaned now.
  virtual bool CleanDue() = 0;
  // Cleans inside the open modify session; true when it did some work.
  virtual bool Clean() = 0;
};

class TTransactionEngine : public TObject {
public:
  // Reads objtrash\autoclear once; transaction errors name the object's type from now on.
  TTransactionEngine();
  // Frees the registry of action classes.
  ~TTransactionEngine() override;
  TTransactionEngine(const TTransactionEngine&) = delete;
  TTransactionEngine& operator=(const TTransactionEngine&) = delete;

  // Called at the start of every BeginModify when set.
  std::function<void()> OnBeginModify;

  // The first Begin of a thread makes its session context and opens the outermost object-service
  // state (read or write); a failure there frees the context and passes on. The user, can-rollback
  // flag and time stamp (0: now) count only for the BeginModify that opens the session. A modify
  // block opened in a session that only reads raises "модификация при незакрытом чтении".
  void BeginRead(int32_t user = 0);
  void BeginModify(int32_t user = 0, bool can_rollback = false, double time_stamp = 0);
  // At depth 0 raise "FReadDeep = 0" / "FModifyDeep = 0". The End that leaves no block open closes
  // the session: EndRead closes its state; EndModify commits (or, without commit, discards) as
  // described in the unit's comment. An empty transaction is never stored. A failed commit gives the
  // action numbers back, frees the session and raises the failure.
  void EndRead();
  void EndModify(bool commit);

  // Runs the action through the data engine and journals it (unless a rollback runs, the journal is
  // being replayed or the action is not to be journalled). A failure is logged; a session opened
  // with can-rollback is rolled back and the answer is false, otherwise the failure passes on.
  bool ExecuteAction(TCustomTransactionAction& action);
  // True when the store has no data version.
  bool IsEmptyDatabase();
  // Closes whatever the thread left open, with log lines; nothing without a session.
  void EmergencyClose();
  // Re-executes a stored transaction (a blob of the journal) in a session of its own, committed
  // when every action ran; the blob stays the caller's.
  void ReplayTransaction(const PObj stream);
  // Re-executes the transaction's main and closing lists inside the current modify block.
  void Reexecute(TTransaction& transaction);

  // A new action read from the list entry: of the registered class its number names, or for
  // number 0 the journalled in-memory action its data form names (LoadJournalledWithoutClass). Any
  // other number, or a number 0 of another form, raises "Класс действия с индексом <n> не
  // зарегистрирован".
  static std::unique_ptr<TCustomTransactionAction> LoadAction(TActionList& list, int32_t entry);
  // Appends the action to the list: its class number and the back-link in the entry header, its
  // fields at the entry's data point and its sub-actions (back-link 0) in the entry's sub-list. An
  // action or sub-action of a class that is not registered is refused before anything is written:
  // "Действие <class> не может быть записано в журнал: класс не зарегистрирован".
  static void JournalAction(TActionList& list, const TCustomTransactionAction& action, int32_t link);
  // JournalAction into the transaction's main list.
  static void JournalInTransaction(TTransaction& transaction, const TCustomTransactionAction& action, int32_t link);

  int32_t ActionNo() const { return action_no_.load(); }
  void SetActionNo(int32_t number) { action_no_.store(number); }
  int32_t ReadCount() const { return read_count_.load(); }
  int32_t ModifyCount() const { return modify_count_.load(); }
  int32_t ReplayCount() const { return replay_count_.load(); }
  int32_t CommitCount() const { return commit_count_; }
  void SetReadCount(int32_t count) { read_count_.store(count); }
  void SetModifyCount(int32_t count) { modify_count_.store(count); }
  void SetReplayCount(int32_t count) { replay_count_.store(count); }
  bool TrashAutoClear() const { return trash_auto_clear_; }
  // The trash stays the caller's; nil: no automatic clean-up. With objtrash\autoclear on, an
  // outermost commit (not while replaying, not of the clean-up's own session) after which the trash
  // says clean-up is due runs the clean-up in a session of its own, committed when it did work; its
  // failure is logged and swallowed.
  void SetTrash(ITrashAutoClean* trash) { trash_ = trash; }
  ITrashAutoClean* Trash() const { return trash_; }

private:
  void Rollback(TSessionContext& context);
  void RunTrashClean();
  void ReplayList(TSessionContext& context, TActionList& list);
  // The back-link of a journalled action that took the number.
  int32_t BackLink(TSessionContext& context, const TCustomTransactionAction& action, int32_t number);
  // The transaction's share of the commit, before the state is applied.
  void WriteJournal(TSessionContext& context, TCustomObjService& service, bool replaying);
  // Gives the session's numbers back unless another session took one after them.
  void GiveBackActionNumbers(TSessionContext& context);
  // Undoes in the blob store the session's blob changes from the first'th on (0-based), last first,
  // once their changes to the data are dropped: a blob it made is removed (nothing names it), a
  // version it added is deleted and a caption it changed put back. A failure is logged.
  void GiveBackBlobs(TSessionContext& context, size_t first);

  std::atomic<int32_t> action_no_{0};
  std::atomic<int32_t> read_count_{0};
  std::atomic<int32_t> modify_count_{0};
  std::atomic<int32_t> replay_count_{0};
  int32_t commit_count_ = 0;  // under CommitLock
  bool trash_auto_clear_ = false;
  ITrashAutoClean* trash_ = nullptr;
};

// The one engine of the data layer: nil until one is installed. The data start installs it.
TTransactionEngine* TransactionEngine();
// The installed engine; without one raises "not assigned(TransactionEngine)".
TTransactionEngine& InstalledTransactionEngine();
void SetTransactionEngine(std::unique_ptr<TTransactionEngine> engine);

// A read block for the length of a scope: BeginRead when made, EndRead when the scope is left,
// however it is left. An EndRead that fails while an exception is already on its way is logged and
// the first exception passes on; on a normal exit its failure is raised.
class TReadBlock {
public:
  explicit TReadBlock(TTransactionEngine& engine, int32_t user = 0);
  // On the installed engine.
  explicit TReadBlock(int32_t user = 0) : TReadBlock(InstalledTransactionEngine(), user) {}
  ~TReadBlock() noexcept(false);
  TReadBlock(const TReadBlock&) = delete;
  TReadBlock& operator=(const TReadBlock&) = delete;

private:
  TTransactionEngine& engine_;
  int exceptions_ = 0;
};

// A modify block for the length of a scope: BeginModify when made; when the scope is left normally
// (the end of the block, a return, a break) EndModify commits, and a failed commit is raised; when
// an exception leaves it, EndModify discards the block and the exception passes on (a failure of
// the discard is logged). Cancel discards at once, for a scope that must not commit; Commit commits
// at once and raises a failed commit. After either the block is closed and the scope's end does nothing.
class TModifyBlock {
public:
  explicit TModifyBlock(TTransactionEngine& engine, int32_t user = 0, bool can_rollback = false,
                        double time_stamp = 0);
  ~TModifyBlock() noexcept(false);
  TModifyBlock(const TModifyBlock&) = delete;
  TModifyBlock& operator=(const TModifyBlock&) = delete;

  void Cancel();
  void Commit();

private:
  TTransactionEngine& engine_;
  int exceptions_ = 0;
  bool open_ = true;
};

}  // namespace qx
