/*
 * Runs the read and modify sessions of each thread, executes actions inside them and journals what
 * was done. The outermost BeginRead or BeginModify makes the thread's context, nested calls only
 * count, and the close that leaves the context idle frees it. ExecuteAction runs an action through
 * the data engine and then appends it to the session's transaction; EndModify writes that
 * transaction to the journal while closing the block. The same journal serves recovery: a failed
 * action is undone by resetting the block and executing the journalled actions again, and a stored
 * transaction is replayed in the same way. Closing of modify sessions is serialized by CommitLock,
 * and the scope classes at the end pair each opening with its close.
 */
#include "model/session/transaction_engine.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "storage/blob/blob_store.h"

namespace qx {

const TSysLog& TransactionEngineLog() {
  static const TSysLog log("omDataEngine");
  return log;
}

TCriticalSection& CommitLock() {
  static TCriticalSection lock;
  return lock;
}

void FreeTransactionActions() { FreeTransactionActionRegistry(); }

// The transaction error is tested first, so its details win over the plain message.
std::string FailureText(const std::exception& e) {
  if (auto* transact = dynamic_cast<const ETransactError*>(&e)) return transact->Details();
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

namespace {

bool IsReplaying() { return QXGlobalInfo().Replaying.load() != 0; }

// Refuses the first action of the tree whose class the journal cannot name.
void CheckJournalled(const TOMDataAction& action, const TTransactionActionList* registry) {
  // An index of 0 from the registry means an unknown class; it passes only when
  // JournalledWithoutClass accepts the action. Sub-actions are held to the same rule, to any
  // depth.
  const bool transaction_action = dynamic_cast<const TCustomTransactionAction*>(&action) != nullptr;
  if (!transaction_action || registry == nullptr ||
      (registry->IndexOf(action.ClassType()) == 0 && !JournalledWithoutClass(action)))
    RaiseErrorFmt("Действие %s не может быть записано в журнал: класс не зарегистрирован", action.ClassName());
  if (const TOMDataActionList* subs = action.SubActionList())
    for (int32_t i = 1; i <= subs->Count(); ++i) CheckJournalled(*subs->Items(i), registry);
}

// Writes the action as one entry and its sub-actions into that entry's own list, recursively.
// CheckJournalled must have passed the whole tree before, because the cast of the sub-actions
// below is unchecked. Sub-actions get link 0; only the top action carries a back link.
void JournalChecked(TActionList& list, const TCustomTransactionAction& action, int32_t link,
                    const TTransactionActionList& registry) {
  const int32_t entry = list.Add(registry.IndexOf(action.ClassType()), link);
  action.SaveToPoint(*list.EntryDataPoint(entry));
  if (action.SubActionCount() == 0) return;
  std::unique_ptr<TActionList> subs = list.SubActionList(entry);
  const TOMDataActionList* actions = action.SubActionList();
  for (int32_t i = 1; i <= actions->Count(); ++i)
    JournalChecked(*subs, static_cast<const TCustomTransactionAction&>(*actions->Items(i)), 0, registry);
}

// Frees the thread's context and clears ThreadContext.
void FreeThreadContext(TSessionContext* context) {
  // The pointer goes first, so that nothing run by the destructor can reach a context being
  // destroyed.
  SetThreadContext(nullptr);
  delete context;
}

}  // namespace

// --- journal ---

void TTransactionEngine::JournalAction(TActionList& list, const TCustomTransactionAction& action, int32_t link) {
  const TTransactionActionList* registry = TransactionActionRegistry();
  // The whole tree is checked before the first write, so a refused sub-action leaves no
  // half-written entry in the list.
  CheckJournalled(action, registry);
  JournalChecked(list, action, link, *registry);
}

void TTransactionEngine::JournalInTransaction(TTransaction& transaction, const TCustomTransactionAction& action,
                                              int32_t link) {
  JournalAction(*transaction.Actions(), action, link);
}

std::unique_ptr<TCustomTransactionAction> TTransactionEngine::LoadAction(TActionList& list, int32_t entry) {
  TActionEntryHeader header;
  list.EntryHeader(entry, header);
  // Index 0 marks an entry saved without a registered class; its data alone must tell which action
  // to make.
  if (header.ClassIndex == 0) {
    std::unique_ptr<TCustomTransactionAction> action = LoadJournalledWithoutClass(*list.EntryDataPoint(entry));
    if (action == nullptr) RaiseError("Класс действия с индексом 0 не зарегистрирован");
    return action;
  }
  const TTransactionActionList* registry = TransactionActionRegistry();
  TOMDataActionClass cls = registry == nullptr ? nullptr : registry->Items(header.ClassIndex);
  if (cls == nullptr) RaiseErrorFmt("Класс действия с индексом %d не зарегистрирован", header.ClassIndex);
  std::unique_ptr<TOMDataAction> made = cls->Create();
  if (dynamic_cast<TCustomTransactionAction*>(made.get()) == nullptr)
    RaiseErrorFmt("Класс действия с индексом %d не зарегистрирован", header.ClassIndex);
  // Ownership moves only after the class test above, so a wrong object is still freed when that
  // test raises.
  std::unique_ptr<TCustomTransactionAction> action(static_cast<TCustomTransactionAction*>(made.release()));
  action->LoadFromPoint(*list.EntryDataPoint(entry));
  return action;
}

// --- the engine ---

TTransactionEngine::TTransactionEngine() : trash_auto_clear_(QXGlobalInfo().TrashAutoClear()) {}

TTransactionEngine::~TTransactionEngine() { FreeTransactionActions(); }

// Only the outermost call uses the user; inside an open session, a modifying one included, just
// the depth grows.
void TTransactionEngine::BeginRead(int32_t user) {
  TSessionContext* context = ThreadContext();
  if (context == nullptr) {
    auto made = std::make_unique<TSessionContext>(user, false);
    // The context stays owned by this scope until it is complete, so a failure while opening frees
    // it and leaves the thread without a session.
    made->OpenBlock(true);
    made->SetDataVersion(made->State()->DBVersion());
    ++read_count_;
    context = made.release();
    SetThreadContext(context);
  }
  context->IncReadDeep();
}

void TTransactionEngine::EndRead() {
  TSessionContext* context = ThreadContext();
  if (context == nullptr) RaiseError("FReadDeep = 0");
  context->DecReadDeep();
  // Only the last close ends the session. While it is closing, nested blocks come back to zero
  // depth too and must not close it a second time.
  if (!context->IsIdle() || context->Closing()) return;
  context->SetClosing(true);
  try {
    context->CloseBlock(true);
  } catch (...) {
    // Freed on failure as well, otherwise the thread would keep a session that can no longer be
    // closed.
    FreeThreadContext(context);
    throw;
  }
  FreeThreadContext(context);
}

void TTransactionEngine::BeginModify(int32_t user, bool can_rollback, double time_stamp) {
  // Called for nested openings too, and before any state changes, so an exception from it leaves
  // the session as it was.
  if (OnBeginModify) OnBeginModify();
  TSessionContext* context = ThreadContext();
  if (context == nullptr) {
    auto made = std::make_unique<TSessionContext>(user, can_rollback);
    made->OpenBlock(false);
    const int32_t start = action_no_.load();
    made->SetStartActionNo(start);
    if (time_stamp == 0) time_stamp = NowDateTime();
    // The transaction is numbered by the first action it can hold: with the counter at 41 it gets
    // 42.
    std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(start + 1, time_stamp);
    transaction->SetUserValue(user);
    made->SetTransaction(std::move(transaction));
    made->SetDataVersion(made->State()->DBVersion());
    context = made.release();
    SetThreadContext(context);
    ++modify_count_;
  } else if (context->ModifyDeep() == 0 && (context->ReadDeep() != 0 || !context->IsWriteState())) {
    // A session opened for reading cannot turn into a modifying one. A closing write session also
    // has modify depth 0, but it is in the write state with no reads open, so its deferred actions
    // may still open blocks.
    RaiseError("модификация при незакрытом чтении");
  }
  context->IncModifyDeep();
}

void TTransactionEngine::GiveBackActionNumbers(TSessionContext& context) {
  // Only from the session's own last number, and only the run of numbers below it that no other
  // session took in between: with one session at a time that is every number since its start.
  int32_t expected = context.LastActionNo();
  // With numbers 10 to 12 taken last by this session the counter goes from 12 back to 9. If
  // another session has already taken 13, the exchange fails and the numbers stay used up.
  action_no_.compare_exchange_strong(expected, context.RunFirstActionNo() - 1);
}

// Undoes the blob changes from index first on and forgets them; 0 undoes those of the whole
// session.
void TTransactionEngine::GiveBackBlobs(TSessionContext& context, size_t first) {
  std::vector<TBlobChange>& changes = context.BlobChanges();
  TQXBlobStoreCustom* store = BlobStore();
  // Last first: a blob renamed twice gets the caption it had before the first.
  for (size_t i = changes.size(); i > first && store != nullptr; --i) {
    const TBlobChange& change = changes[i - 1];
    try {
      // A blob made by the session goes away whole, so its versions and caption need no separate
      // undoing.
      if (change.Made) {
        store->RemoveBlob(change.BlobID);
        continue;
      }
      std::unique_ptr<TQXBlobCustom> blob = store->GetBlob(change.BlobID);
      if (change.Version != 0) {
        // DeleteVersion takes the position and not the version number, so positions are counted
        // along the way: among versions 3, 5 and 8, number 5 is at position 2.
        int32_t index = 0;
        for (int32_t number = 0; blob->NextVersion(number);) {
          ++index;
          if (number == change.Version) {
            blob->DeleteVersion(index);
            break;
          }
        }
      }
      if (change.Renamed) blob->SetCaption(change.OldCaption);
    } catch (const std::exception& e) {
      // One blob that cannot be restored does not stop the others.
      TransactionEngineLog().Write(Format("Блоб %d не восстановлен: ", change.BlobID) + FailureText(e));
    }
  }
  // The smaller size is taken so that the list can only shrink; without a blob store the changes
  // are still forgotten.
  changes.resize(std::min(first, changes.size()));
}

void TTransactionEngine::WriteJournal(TSessionContext& context, TCustomObjService& service, bool replaying) {
  if (replaying) {
    // In a replay the stream being replayed is stored again as it is; actions executed in a replay
    // are not journalled, so the session's own transaction holds none of them.
    PObj stream = QXGlobalInfo().ReplayStream.load();
    if (stream == nullptr) RaiseError("not assigned(ReplayStream)");
    service.PutTransaction(context.DataVersion(), stream, 0);
    return;
  }
  TTransaction* transaction = context.Transaction();
  if (const TOMDataActionList* closed = context.ClosedActions()) {
    // Every closing action is checked first, so a refused one leaves the transaction as it was.
    for (int32_t i = 1; i <= closed->Count(); ++i) CheckJournalled(*closed->Items(i), TransactionActionRegistry());
    for (int32_t i = 1; i <= closed->Count(); ++i)
      JournalAction(*transaction->Deferred(), static_cast<const TCustomTransactionAction&>(*closed->Items(i)), 0);
  }
  service.PutTransaction(context.DataVersion(), transaction->Point()->Blob(), 0);
}

void TTransactionEngine::EndModify(bool commit) {
  TSessionContext* context = ThreadContext();
  if (context == nullptr) RaiseError("FModifyDeep = 0");
  context->DecModifyDeep();
  // Blocks opened and closed by the deferred actions of a closing session are nested ones.
  if (!context->IsIdle() || context->Closing()) return;

  const bool replaying = IsReplaying();
  // Decided now because the context is freed before the clean-up starts. The InTrashClean test
  // keeps the clean-up's own session from starting another one.
  const bool auto_clean =
      commit && trash_auto_clear_ && !replaying && !context->InTrashClean() && trash_ != nullptr && trash_->CleanDue();
  std::exception_ptr failure;
  {
    // Held through journalling, applying and giving back numbers, but released before blobs are
    // restored and before the clean-up, which opens and closes a session of its own.
    TLockGuard guard(CommitLock());
    // Must be set before CloseBlock, since blocks opened by deferred actions would otherwise end
    // this session from inside.
    context->SetClosing(true);
    TCustomObjService& service = *context->State()->Service;
    TTransaction* transaction = context->Transaction();
    // Actions the data engine collected outside any journalled one (the trash clean-up's) go to the
    // closing list: a session holding only those still has work to store.
    const bool collected = context->Block() != nullptr && context->Block()->Collected().Count() > 0;
    // A session that did nothing is closed as a cancelled one and leaves no journal entry. A
    // replay is exempt, as its transaction stays empty although data has changed.
    if (!replaying && (transaction == nullptr || (transaction->Actions()->Count() == 0 && !collected))) commit = false;
    if (commit_count_ == 2 && HasDataEngine()) {
      try {
        DataEngine().CountEffectiveStart();
      } catch (...) {
        // Kept instead of thrown: the session must still be closed, now without commit, and the
        // failure is raised at the end.
        failure = std::current_exception();
        commit = false;
      }
    }
    // The transaction reaches the journal before the state is applied: the store re-executes a
    // journalled transaction whose data it lacks, but drops data that no journal entry covers.
    bool journalled = false;
    try {
      context->CloseBlock(commit, [&] {
        WriteJournal(*context, service, replaying);
        journalled = true;
      });
    } catch (...) {
      // An earlier failure is kept, as it is the cause the caller should see.
      if (failure == nullptr) failure = std::current_exception();
      if (journalled) {
        try {
          // The entry was written but its data was not applied; left in place, it would be
          // executed again by the store.
          service.Transact_TructFrom(context->DataVersion() - 1);
        } catch (const std::exception& e) {
          TransactionEngineLog().Write("Не удалось отменить запись транзакции в журнале: " + FailureText(e));
        }
      }
      commit = false;
      // The failure may leave several blocks open; each is discarded in turn, and errors here are
      // only logged so that the first one is reported.
      while (context->Block() != nullptr) {
        try {
          context->CloseBlock(false);
        } catch (const std::exception& e) {
          TransactionEngineLog().Write(FailureText(e));
        }
      }
    }
    if (!commit) GiveBackActionNumbers(*context);
    context->TakeTransaction().reset();
    // Counts cancelled closes as well as committed ones.
    ++commit_count_;
  }
  // Needs the list kept in the context, so it comes before the context is freed.
  if (!commit) GiveBackBlobs(*context, 0);
  FreeThreadContext(context);
  // Raised only after the context is gone, so the caller can open a new session at once.
  if (failure != nullptr) std::rethrow_exception(failure);
  if (auto_clean) RunTrashClean();
}

// Cleans the trash in a session of its own after the caller's has ended, so a failure here is
// logged and cannot undo or fail the caller's commit.
void TTransactionEngine::RunTrashClean() {
  TModifyBlock block(*this);
  ThreadContext()->SetInTrashClean(true);
  try {
    if (trash_->Clean())
      block.Commit();
    else
      block.Cancel();
  } catch (const std::exception& e) {
    TransactionEngineLog().Write("Ошибка автоочистки корзины: " + FailureText(e));
    // Does nothing when Commit itself failed, because the block is marked closed before EndModify
    // runs.
    block.Cancel();
  }
}

// Chains the actions of one object: returns the number of its previous action and stores the new
// one in it. If the object's last action was 40 and this one is 57, the entry gets link 40 and the
// object then holds 57.
int32_t TTransactionEngine::BackLink(TSessionContext& context, const TCustomTransactionAction& action,
                                     int32_t number) {
  if (!action.NeedsTransactObject()) return 0;
  TStructVal* object = context.TransactObject();
  std::unique_ptr<TStructVal> made;
  // Without a current object, the one at the action's address is opened just for this update.
  if (object == nullptr && action.ObjectAddress() != nullptr && action.ObjectAddress()->ObjectID() != 0) {
    made = TStructVal::CreateByID(action.ObjectAddress()->ObjectID());
    object = made.get();
  }
  if (object == nullptr) {
    TransactionEngineLog().Write("not assigned(ThreadContext.TransactObject)");
    return 0;
  }
  const int32_t link = object->LastActionNo();
  object->SetLastActionNo(number);
  return link;
}

bool TTransactionEngine::ExecuteAction(TCustomTransactionAction& action) {
  TSessionContext* context = ThreadContext();
  if (context == nullptr || !context->InModify()) RaiseError("not ThreadContext.InModify");
  // Marks where this action's blob changes begin, so that a failure gives back only those.
  const size_t blobs_before = context->BlobChanges().size();
  try {
    DataEngine().ExecuteAction(action, kExecCollect | kExecNoCopy);
  } catch (const std::exception& e) {
    TransactionEngineLog().Write("Действие не выполнено... причина: " + FailureText(e));
    // Without rollback the exception goes on to the caller, and a modify block left by it discards
    // the session.
    if (!context->CanRollback()) throw;
    TransactionEngineLog().Write("откат...");
    // What the action made is dropped with its changes; the session's earlier blobs are named
    // again by the journal the rollback executes.
    GiveBackBlobs(*context, blobs_before);
    Rollback(*context);
    return false;
  }
  // Actions executed again are in a journal already; adding them once more would double them and
  // use up new numbers.
  if (context->RollingBack() || IsReplaying() || action.NotJournalled) return true;
  // Taken only after success, so a failed action uses no number; fetch_add returns the old value,
  // hence the 1.
  const int32_t number = action_no_.fetch_add(1) + 1;
  context->TookActionNo(number);
  const int32_t link = BackLink(*context, action, number);
  JournalInTransaction(*context->Transaction(), action, link);
  return true;
}

// Takes the session back to just before the failed action. That action was not journalled yet, so
// dropping all changes and executing the transaction again restores everything except it.
void TTransactionEngine::Rollback(TSessionContext& context) {
  // Reached when an action fails during the rollback's own execution; without this test the two
  // would call each other endlessly.
  if (context.RollingBack()) RaiseError("попытка двойного отката");
  context.SetRollingBack(true);
  try {
    context.Block()->Reset();
    Reexecute(*context.Transaction());
  } catch (...) {
    context.SetRollingBack(false);
    throw;
  }
  context.SetRollingBack(false);
}

void TTransactionEngine::ReplayList(TSessionContext& context, TActionList& list) {
  const int32_t count = list.Count();
  for (int32_t entry = 1; entry <= count; ++entry) {
    {
      // The action lives only in this inner scope and is freed before its sub-actions are loaded.
      std::unique_ptr<TCustomTransactionAction> action = LoadAction(list, entry);
      if (!ExecuteAction(*action)) RaiseError("действие не выполнено");
    }
    if (!list.HasSubActions(entry)) continue;
    const TStructVal* current = context.TransactObject();
    // Sub-actions may change the current object, so a copy is kept and put back after them, also
    // on failure, for the entries that follow.
    std::unique_ptr<TStructVal> remembered = current == nullptr ? nullptr : current->Copy();
    auto restore = [&] { context.SetTransactObject(std::move(remembered)); };
    try {
      std::unique_ptr<TActionList> subs = list.SubActionList(entry);
      ReplayList(context, *subs);
    } catch (...) {
      restore();
      throw;
    }
    restore();
  }
}

// Executes the journalled actions in their order, then the deferred ones, as the user stored in
// the transaction. Serves both rollback and replay, so replay_count_ counts both.
void TTransactionEngine::Reexecute(TTransaction& transaction) {
  TSessionContext* context = ThreadContext();
  if (context == nullptr || !context->InModify()) RaiseError("not ThreadContext.InModify");
  context->SetUser(transaction.UserValue());
  ReplayList(*context, *transaction.Actions());
  ReplayList(*context, *transaction.Deferred());
  ++replay_count_;
}

void TTransactionEngine::ReplayTransaction(const PObj stream) {
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateFromBlob(ObjCopy(stream), true);
  // Opened with the transaction's own user and time and without rollback: an action that fails
  // raises, and the block discards the whole replay.
  TModifyBlock block(*this, transaction->UserValue(), false, transaction->Time());
  TSessionContext* context = ThreadContext();
  TTransactionHeaderRec header;
  transaction->ReadHeader(header);
  const int32_t state_version = context->State()->DBVersion();
  if (state_version != header.ID) {
    TransactionEngineLog().WriteFmt("Версия состояния = %d, ID транзакции = %d", state_version, header.ID);
    TransactionEngineLog().Write("Будет произведена корректировка версии данных.");
    // The state takes the transaction's number: with state version 120 and ID 118 both versions
    // become 118. The session's copy must follow, because WriteJournal stores the transaction
    // under it.
    context->State()->SetExternalDBVersion(header.ID);
    context->SetDataVersion(header.ID);
  }
  // No explicit commit follows; the block commits when this scope is left normally.
  Reexecute(*transaction);
}

bool TTransactionEngine::IsEmptyDatabase() {
  TReadBlock read(*this);
  return ThreadContext()->DataVersion() == 0;
}

// Closes whatever the thread still has open, reads first, then modifications without commit. The
// context is fetched anew in each round because the last close frees it.
void TTransactionEngine::EmergencyClose() {
  TSessionContext* context = ThreadContext();
  if (context == nullptr) return;
  const TSysLog& log = TransactionEngineLog();
  log.Write(std::string(49, '+'));
  log.Write("ВНИМАНИЕ: аварийное закрытие сессии");
  log.WriteFmt("Количество открытий на чтение = %d", context->ReadDeep());
  log.WriteFmt("Количество открытий на модификацию = %d", context->ModifyDeep());
  while (ThreadContext() != nullptr && ThreadContext()->ReadDeep() != 0) EndRead();
  while (ThreadContext() != nullptr && ThreadContext()->ModifyDeep() != 0) EndModify(false);
  log.Write("ВНИМАНИЕ: аварийное закрытие сессии ВЫПОЛНЕНО");
}

namespace {
std::unique_ptr<TTransactionEngine> installed_engine;
}

TTransactionEngine* TransactionEngine() { return installed_engine.get(); }

// For callers that cannot work without an engine; TransactionEngine gives null instead.
TTransactionEngine& InstalledTransactionEngine() {
  TTransactionEngine* engine = installed_engine.get();
  if (engine == nullptr) RaiseError("not assigned(TransactionEngine)");
  return *engine;
}

// Takes ownership; the engine installed before is destroyed, and null uninstalls it.
void SetTransactionEngine(std::unique_ptr<TTransactionEngine> engine) { installed_engine = std::move(engine); }

namespace {
// A failure of closing a block while another exception leaves its scope: logged, never raised (it
// would end the program), so that the first exception passes on.
auto LogCloseFailure(const char* what) {
  return [what](const std::exception& e) {
    TransactionEngineLog().WriteFmt("%s при выходе по ошибке: %s", what, e.what());
  };
}
}  // namespace

TReadBlock::TReadBlock(TTransactionEngine& engine, int32_t user) : engine_(engine), exceptions_(ExceptionsInFlight()) {
  engine_.BeginRead(user);
}

// May throw, since a failed close on a normal exit has to reach the caller.
TReadBlock::~TReadBlock() noexcept(false) {
  CloseOnScopeExit(exceptions_, [this] { engine_.EndRead(); }, LogCloseFailure("EndRead"));
}

TModifyBlock::TModifyBlock(TTransactionEngine& engine, int32_t user, bool can_rollback, double time_stamp)
    : engine_(engine), exceptions_(ExceptionsInFlight()) {
  // If this raises, the object was never built and its destructor does not run, so no unmatched
  // close follows.
  engine_.BeginModify(user, can_rollback, time_stamp);
}

// Exceptions are compared with the count at opening, not with zero, so a block used during
// unwinding still works: opened at 1 and left at 1 it commits, left at 2 it discards.
TModifyBlock::~TModifyBlock() noexcept(false) {
  if (!open_) return;
  open_ = false;
  // Committed when the scope is left normally, discarded when an exception leaves it.
  const bool commit = std::uncaught_exceptions() <= exceptions_;
  CloseOnScopeExit(exceptions_, [this, commit] { engine_.EndModify(commit); }, LogCloseFailure("EndModify"));
}

// Ends the block early without commit; the destructor and later calls then do nothing.
void TModifyBlock::Cancel() {
  if (!open_) return;
  open_ = false;
  engine_.EndModify(false);
}

void TModifyBlock::Commit() {
  if (!open_) return;
  open_ = false;  // a failed commit frees the session itself
  engine_.EndModify(true);
}

}  // namespace qx
