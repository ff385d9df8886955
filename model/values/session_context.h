// The session context: everything one thread keeps while it reads or changes stored data. A thread
// has one TSessionContext in its thread variable (ThreadContext) from its first open read or modify
// block to the close of its outermost block. The context owns the stack of blocks (one
// TSessionBlock per open object-service state, innermost current), the transaction being built, the
// nesting counters, the rollback flags and the per-session facilities of the data engine and the
// functionals: the loop trap, the log indentation, the evaluation stack, the named session counters,
// the cache of computed values, the table of pending modifiers and the blobs the session made.
//
// Everything here is reached through the thread's own context: no operation locks. A server seance
// may keep a context of its own and install it in ThreadContext while it works.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/transactions/transaction.h"
#include "model/values/dobj_ref.h"
#include "model/values/values.h"
#include "storage/obj_service.h"

namespace qx {

class TModifier;
class TSysLog;

// The log channel "omSessionContext".
const TSysLog& SessionContextLog();

// The value cache holds at most this many entries plus one.
constexpr int32_t kValCacheLimit = 10000;
// The loop trap warns when its counter reaches the first and raises beyond the second.
constexpr int32_t kLoopTrapWarning = 50;
constexpr int32_t kLoopTrapLimit = 200;

// Evaluation values of the open context: (key, value) pairs, the key an identity (the attribute a
// computed value stands for), the value owned.
class TCloseCtxStack {
public:
  void Push(const void* key, std::unique_ptr<TCustomVal> value);
  // Removes the last n pairs (fewer when there are fewer), freeing their values.
  void Pop(int32_t n);
  // The value of the topmost pair with the key, or nil.
  TCustomVal* Find(const void* key) const;
  int32_t Count() const { return static_cast<int32_t>(pairs_.size()); }

private:
  std::vector<std::pair<const void*, std::unique_ptr<TCustomVal>>> pairs_;
};

// A named session counter; the address may be nil.
struct TSessionNumInc {
  std::string Name;
  std::unique_ptr<TAtomDataAddr> Address;
  int32_t Count = 0;
};
using TSessionNumIncs = std::vector<TSessionNumInc>;

// One open object-service state, which the block owns.
// One change a wave made in the blob store: a blob made whole, or on a blob that was there a version
// added (its number; 0 for none) and the caption it had before, when the wave renamed it.
struct TBlobChange {
  int32_t BlobID = 0;
  bool Made = false;
  int32_t Version = 0;
  bool Renamed = false;
  std::string OldCaption;
};

class TSessionBlock {
public:
  TSessionBlock(std::unique_ptr<TState2> state, bool nested);
  ~TSessionBlock();
  TSessionBlock(const TSessionBlock&) = delete;
  TSessionBlock& operator=(const TSessionBlock&) = delete;

  // Nil-safe.
  static TStructVal* TransactObject(const TSessionBlock* block);
  TStructVal* TransactObject() const { return TransactObject(this); }
  TDObjRef& TransactObjectRef() { return transact_object_; }
  TState2* State() const { return state_.get(); }
  // The block keeps no state afterwards: it is neither writable nor temporary.
  std::unique_ptr<TState2> TakeState() {
    writable_ = false;
    temp_ = false;
    return std::move(state_);
  }
  bool Nested() const { return nested_; }
  // The state is a write or temporary state (answered when the block opens: a block keeps its state
  // until it is taken).
  bool IsWritable() const { return writable_; }
  // The state is a temporary state.
  bool IsTemp() const { return temp_; }
  // More than one action is executing.
  bool InNestedAction() const { return action_stack_.Depth() > 1; }
  TDataActionStack& ActionStack() { return action_stack_; }
  TOMDataActionList& Deferred() { return deferred_; }
  TOMDataActionList& Collected() { return *collected_; }
  std::unique_ptr<TOMDataActionList> TakeCollected();
  int32_t ModifyWaveCount() const { return modify_wave_count_; }
  void BeginWave() { ++modify_wave_count_; }
  // Below 0 raises "Алгоритмическая ошибка ... FModifyWaveCount < 0" (after the decrement).
  void EndWave();
  // The rollback of the block: no transaction object, the write state's changes dropped, no
  // executing or deferred actions, no open waves.
  void Reset();

private:
  // First, so that it goes last: the values of the block may still hold accesses to it.
  std::unique_ptr<TState2> state_;
  TDObjRef transact_object_;
  bool nested_;
  bool writable_;
  bool temp_;
  TDataActionStack action_stack_;
  TOMDataActionList deferred_;
  int32_t modify_wave_count_ = 0;
  std::unique_ptr<TOMDataActionList> collected_;
};

class TSessionContext {
public:
  TSessionContext(int32_t user, bool can_rollback);
  // Frees what the context owns. States of blocks still open (a session that failed half way) are
  // released innermost first.
  ~TSessionContext();
  TSessionContext(const TSessionContext&) = delete;
  TSessionContext& operator=(const TSessionContext&) = delete;

  // --- blocks ---
  // Without a block a new read (read_only) or write state; with one a temporary state nested in the
  // current one (which must be a write or temporary state: "IF ... ELSE ...: AParent is..."). A
  // failure after the state was opened releases it.
  void OpenBlock(bool read_only);
  // A block over the state, made current; over a read state raises "попытка открыть вложенный
  // блок в немодифицирующем блоке" (the state is freed). A nested block starts with a copy of its
  // parent's transaction object.
  void PushBlock(std::unique_ptr<TState2> state);
  // Runs the block's deferred actions through the data engine when asked, hands its collected
  // actions on as the closed actions, frees it and makes the enclosing block current. Answers the
  // block's state.
  std::unique_ptr<TState2> PopBlock(bool run_deferred);
  // PopBlock(commit), then with commit applies the state: the outermost write state commits (after
  // before_apply, when given, has run), a temporary state hands its changes to its parent. The
  // state is released in every case.
  void CloseBlock(bool commit, const std::function<void()>& before_apply = {});

  TSessionBlock* Block() const { return block_.get(); }
  int32_t BlockDepth() const;
  // The current block's state; nil without a block.
  TState2* State() const;
  bool IsWriteState() const;
  bool IsTempState() const;
  TStructVal* TransactObject() const { return TSessionBlock::TransactObject(block_.get()); }
  // Stores the value in the current block's reference, which then owns it.
  void SetTransactObject(std::unique_ptr<TStructVal> value);
  // The current block's value when its reference owns it (the reference is emptied); nil otherwise.
  std::unique_ptr<TStructVal> ExtractTransactObject();
  // The number of data objects the current state reports.
  int32_t StateInfo() const;
  // Has the current write or temporary state erase a stored object.
  void EraseObject(TIDO ido);

  // --- the transaction ---
  TTransaction* Transaction() const { return transaction_.get(); }
  std::unique_ptr<TTransaction> TakeTransaction() { return std::move(transaction_); }
  void SetTransaction(std::unique_ptr<TTransaction> transaction) { transaction_ = std::move(transaction); }
  int32_t StartActionNo() const { return start_action_no_; }
  void SetStartActionNo(int32_t number) {
    start_action_no_ = number;
    last_action_no_ = number;
    run_first_action_no_ = number + 1;
  }
  // The last action number this session took from the engine (the start number until it takes one).
  int32_t LastActionNo() const { return last_action_no_; }
  // The first number of the session's last unbroken run of numbers: no other session holds a number
  // between it and LastActionNo, so these are the numbers a discarded session can give back.
  int32_t RunFirstActionNo() const { return run_first_action_no_; }
  // Records a number the session took.
  void TookActionNo(int32_t number) {
    if (number != last_action_no_ + 1) run_first_action_no_ = number;
    last_action_no_ = number;
  }
  std::unique_ptr<TOMDataActionList> TakeClosedActions() { return std::move(closed_actions_); }
  TOMDataActionList* ClosedActions() const { return closed_actions_.get(); }
  // Where the data engine files copies of executed actions: the list set, else the current
  // block's collected list.
  TOMDataActionList* CollectList() const;
  void SetCollectList(TOMDataActionList* list) { collect_list_ = list; }
  // The list set with SetCollectList (nil when none is set).
  TOMDataActionList* CollectListSet() const { return collect_list_; }

  // --- counters and flags ---
  void IncReadDeep() { ++read_deep_; }
  // At 0 raises "FReadDeep = 0".
  void DecReadDeep();
  void IncModifyDeep() { ++modify_deep_; }
  // At 0 raises "FModifyDeep = 0".
  void DecModifyDeep();
  int32_t ReadDeep() const { return read_deep_; }
  int32_t ModifyDeep() const { return modify_deep_; }
  bool IsIdle() const { return read_deep_ == 0 && modify_deep_ == 0; }
  bool InRead() const { return read_deep_ != 0; }
  bool InModify() const { return modify_deep_ != 0; }
  // Set while the outermost block closes: blocks opened and closed meanwhile (by deferred actions)
  // count as nested.
  bool Closing() const { return closing_; }
  void SetClosing(bool closing) { closing_ = closing; }
  bool CanRollback() const { return can_rollback_; }
  bool RollingBack() const { return rolling_back_; }
  void SetRollingBack(bool rolling_back) { rolling_back_ = rolling_back; }
  int32_t DataVersion() const { return data_version_; }
  void SetDataVersion(int32_t version) { data_version_ = version; }
  bool IsInitialVersion() const { return data_version_ == 1; }
  bool HasDataVersion() const { return data_version_ != 0; }
  int32_t User() const { return user_; }
  void SetUser(int32_t user) { user_ = user; }
  bool InTrashClean() const { return in_trash_clean_; }
  void SetInTrashClean(bool flag) { in_trash_clean_ = flag; }
  void* CurrentModify() const { return current_modify_; }
  void SetCurrentModify(void* modify) { current_modify_ = modify; }
  // True while the journal is re-executed: replayed at the data start, or the session's own journal
  // executed again by a rollback. Changes outside the store that the journal already accounts for
  // (a blob made) are not made again then.
  bool ReExecuting() const;

  // The changes the session's waves made in the blob store, which lies outside the transactions, in
  // the order made: the transaction engine gives back those of an action it rolls back, and all of
  // them when the session ends without a commit.
  void NoteBlobChange(TBlobChange change) { blob_changes_.push_back(std::move(change)); }
  std::vector<TBlobChange>& BlobChanges() { return blob_changes_; }

  // --- per-session facilities ---
  // Called for every nested modification wave: warns on the log when the counter reaches 50 and
  // raises ETransactError "ловушка зацикливания прерывает отработку N = <n>" beyond 200.
  void EnterLoopTrap();
  void LeaveLoopTrap() { --loop_trap_; }
  int32_t LoopTrap() const { return loop_trap_; }
  void IndentLog() { log_indent_ += "  "; }
  void UnindentLog();
  const std::string& LogIndent() const { return log_indent_; }
  TCloseCtxStack& CloseCtxStack() { return close_ctx_stack_; }

  // 1, 2, 3 … per name; a counter restarts at 1 when it is asked with another address than it
  // holds (a counter made without an address never restarts).
  int32_t NextSessionNumber(const std::string& name, const TAtomDataAddr* address);
  // Saves the counters and starts with none; restores the saved ones, dropping the current.
  void PushNumIncs();
  void PopNumIncs();

  // The cached copy of the value of (object, IDA, element), owned by the cache; false when none.
  bool CachedValue(const TAtomDataAddr& address, int32_t ida, int32_t element, TCustomVal*& value) const;
  // Stores a copy; nothing while the cache holds more than 10000 entries.
  void CacheValue(const TAtomDataAddr& address, int32_t ida, int32_t element, const TCustomVal& value);
  // Drops every cached value: a stored value changed, and computed values may depend on it.
  void ClearValueCache() { val_cache_.clear(); }
  int32_t ValueCacheCount() const { return static_cast<int32_t>(val_cache_.size()); }

  // Pending modifiers: a value cell of kind 3 holds a 4-byte handle into this table, never a
  // pointer. Handles are never reused within a session; an unknown handle resolves to nil. The
  // pending modifiers are those of the running modifications, nested one in another, so the table
  // is a short list searched from its newest end.
  uint32_t RegisterModifier(TModifier* modifier);
  void UnregisterModifier(uint32_t handle);
  TModifier* ModifierOf(uint32_t handle) const;

private:
  std::unique_ptr<TOMDataActionList> closed_actions_;
  std::unique_ptr<TTransaction> transaction_;
  std::vector<std::unique_ptr<TSessionBlock>> block_stack_;
  std::unique_ptr<TSessionBlock> block_;
  TOMDataActionList* collect_list_ = nullptr;
  int32_t start_action_no_ = 0;
  int32_t last_action_no_ = 0;
  int32_t run_first_action_no_ = 1;
  bool can_rollback_;
  bool rolling_back_ = false;
  bool closing_ = false;
  int32_t data_version_ = 0;
  int32_t user_;
  TCloseCtxStack close_ctx_stack_;
  int32_t loop_trap_ = 0;
  std::unique_ptr<TSessionNumIncs> num_incs_;
  std::vector<std::unique_ptr<TSessionNumIncs>> num_incs_stack_;
  int32_t read_deep_ = 0;
  int32_t modify_deep_ = 0;
  bool in_trash_clean_ = false;
  std::map<std::string, std::unique_ptr<TCustomVal>> val_cache_;
  void* current_modify_ = nullptr;
  std::vector<TBlobChange> blob_changes_;
  std::string log_indent_;
  std::vector<std::pair<uint32_t, TModifier*>> modifiers_;
  uint32_t next_modifier_handle_ = 0;
};

// The calling thread's context; nil outside any block.
TSessionContext* ThreadContext();
void SetThreadContext(TSessionContext* context);
// The current state of the thread's session; without one raises "not assigned(ThreadContext)".
TState2& CurrentState();

// The type name of the object at the address, read in the thread's session: false without a
// session or when the object or its type cannot be read. Transaction errors name the type with it.
bool ObjectTypeNameInSession(const TAtomDataAddr& address, std::string& type_name);

// A value cell of kind 3 at (index1, index2) under the point holding the handle of a modifier of
// the thread's session, and the modifier such a cell names (nil for another kind, an unknown handle
// or no session).
void WriteModifierRef(THDSPoint& point, int32_t index1, int32_t index2, uint32_t handle);
TModifier* ReadModifierRef(THDSPoint& point, int32_t index1, int32_t index2);

}  // namespace qx
