/*
 * Keeps a thread's stack of open object-service states and the bookkeeping around it. OpenBlock
 * gets a state and PushBlock makes it current; CloseBlock goes through PopBlock, which can first
 * run deferred actions, and then applies the state on commit. A nested block works on a temporary
 * state over its parent's, so changes move outward one level per close until the outermost write
 * state commits. Counters, the value cache and the modifier table belong to the context rather
 * than to a block, so they outlast a nested close. The free functions at the end work through the
 * thread's context pointer, which must be installed first.
 */
#include "model/values/session_context.h"

#include <iterator>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/declaration.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

// The channel is built on the first call, so other static initialisers may use it whatever their
// order.
const TSysLog& SessionContextLog() {
  static const TSysLog log("omSessionContext");
  return log;
}

// --- TCloseCtxStack ---

void TCloseCtxStack::Push(const void* key, std::unique_ptr<TCustomVal> value) {
  pairs_.emplace_back(key, std::move(value));
}

// Stops at an empty stack, so an n that is too large is harmless and a negative n removes nothing.
void TCloseCtxStack::Pop(int32_t n) {
  for (int32_t i = 0; i < n && !pairs_.empty(); ++i) pairs_.pop_back();
}

// Searches from the newest pair, so an inner evaluation hides an outer one with the same key until
// it is popped.
TCustomVal* TCloseCtxStack::Find(const void* key) const {
  for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it)
    if (it->first == key) return it->second.get();
  return nullptr;
}

// --- TSessionBlock ---

TSessionBlock::TSessionBlock(std::unique_ptr<TState2> state, bool nested)
    : state_(std::move(state)),
      nested_(nested),
      writable_(dynamic_cast<TCustomWriteState2*>(state_.get()) != nullptr),
      temp_(dynamic_cast<TTempState2*>(state_.get()) != nullptr),
      collected_(std::make_unique<TOMDataActionList>()) {}

TSessionBlock::~TSessionBlock() = default;

TStructVal* TSessionBlock::TransactObject(const TSessionBlock* block) {
  return block == nullptr ? nullptr : block->transact_object_.Val();
}

// A fresh list replaces the one handed out because Collected() dereferences the pointer without a
// check.
std::unique_ptr<TOMDataActionList> TSessionBlock::TakeCollected() {
  std::unique_ptr<TOMDataActionList> list = std::move(collected_);
  collected_ = std::make_unique<TOMDataActionList>();
  return list;
}

// The decrement comes before the check, so after a failure the counter stays negative until Reset.
void TSessionBlock::EndWave() {
  --modify_wave_count_;
  if (modify_wave_count_ < 0) RaiseAlgorithmError("FModifyWaveCount < 0");
}

// The block stays open with its state and its collected actions. ResetModifications is called only
// on a TWriteState2; with any other state, or once the state was taken, that step is skipped.
void TSessionBlock::Reset() {
  transact_object_.Reset(nullptr);
  if (auto* write = dynamic_cast<TWriteState2*>(state_.get())) write->ResetModifications();
  action_stack_.Clear();
  deferred_.Clear();
  modify_wave_count_ = 0;
}

// --- TSessionContext ---

TSessionContext::TSessionContext(int32_t user, bool can_rollback) : can_rollback_(can_rollback), user_(user) {}

TSessionContext::~TSessionContext() {
  closed_actions_.reset();
  transaction_.reset();
  // Only a session that failed half way still has blocks: their states go innermost first.
  while (block_ != nullptr) {
    // The inner block must be gone before the next one is moved in, since its temporary state was
    // opened over the state of the enclosing block.
    block_.reset();
    if (!block_stack_.empty()) {
      block_ = std::move(block_stack_.back());
      block_stack_.pop_back();
    }
  }
}

// read_only matters for the outermost block alone; a nested request gets a temporary state
// whatever the flag says.
void TSessionContext::OpenBlock(bool read_only) {
  std::unique_ptr<TState2> state;
  if (block_ == nullptr) {
    if (ObjService() == nullptr) RaiseError("not assigned(ObjService)");
    state = ObjService()->OpenState(read_only);
  } else {
    TState2* parent = block_->State();
    if (dynamic_cast<TCustomWriteState2*>(parent) == nullptr) RaiseIfElseError("AParent is...");
    state = parent->Service->NewTempStateOver(parent);
  }
  PushBlock(std::move(state));
}

void TSessionContext::PushBlock(std::unique_ptr<TState2> state) {
  if (block_ == nullptr) {
    block_ = std::make_unique<TSessionBlock>(std::move(state), false);
    return;
  }
  if (!block_->IsWritable()) RaiseError("попытка открыть вложенный блок в немодифицирующем блоке");
  // Built before the current block is moved to the stack, so an exception here leaves the context
  // as it was.
  auto block = std::make_unique<TSessionBlock>(std::move(state), true);
  const TStructVal* outer = block_->TransactObject();
  // The nested block owns its copy, so resetting or extracting it leaves the outer block's object
  // in place.
  block->TransactObjectRef().Reset(outer == nullptr ? nullptr : outer->Copy());
  block_stack_.push_back(std::move(block_));
  block_ = std::move(block);
}

std::unique_ptr<TState2> TSessionContext::PopBlock(bool run_deferred) {
  if (block_ == nullptr) RaiseError("not assigned(FBlock)");
  // Runs while the block is still current, because the actions work on its state and may file
  // further ones in its collected list; that is why the list is taken afterwards.
  if (run_deferred && block_->Deferred().Count() > 0) DataEngine().ExecutePendingActions(*block_);
  closed_actions_ = block_->TakeCollected();
  // Taken out before the block is freed, so the state outlives the block's other members, which
  // may still refer to it.
  std::unique_ptr<TState2> state = block_->TakeState();
  std::unique_ptr<TSessionBlock> enclosing;
  if (!block_stack_.empty()) {
    enclosing = std::move(block_stack_.back());
    block_stack_.pop_back();
  }
  block_ = std::move(enclosing);
  return state;
}

void TSessionContext::CloseBlock(bool commit, const std::function<void()>& before_apply) {
  // A failing deferred action leaves the block (and its state) current.
  std::unique_ptr<TState2> state = PopBlock(commit);
  // Without commit the local state is freed here unapplied, which drops its changes.
  if (!commit) return;
  // By now the block is off the stack, so before_apply sees the context without it. If
  // before_apply throws, the state is released unapplied.
  if (auto* write = dynamic_cast<TWriteState2*>(state.get())) {
    if (before_apply) before_apply();
    write->Apply();
  } else if (auto* temp = dynamic_cast<TTempState2*>(state.get())) {
    // A nested state hands its changes to its parent; only the outermost write state commits.
    temp->Apply();
  }
}

// The current block is held outside block_stack_: with two enclosing blocks the stack size is 2
// and the depth 3.
int32_t TSessionContext::BlockDepth() const {
  return block_ == nullptr ? 0 : static_cast<int32_t>(block_stack_.size()) + 1;
}

TState2* TSessionContext::State() const { return block_ == nullptr ? nullptr : block_->State(); }

bool TSessionContext::IsWriteState() const { return block_ != nullptr && block_->IsWritable(); }

bool TSessionContext::IsTempState() const { return block_ != nullptr && block_->IsTemp(); }

void TSessionContext::SetTransactObject(std::unique_ptr<TStructVal> value) {
  if (block_ == nullptr) RaiseError("not assigned(FBlock)");
  block_->TransactObjectRef().Reset(std::move(value));
}

std::unique_ptr<TStructVal> TSessionContext::ExtractTransactObject() {
  return block_ == nullptr ? nullptr : block_->TransactObjectRef().Extract();
}

int32_t TSessionContext::StateInfo() const {
  TState2* state = State();
  return state == nullptr ? 0 : static_cast<int32_t>(IDONumber(state->LastObjIDO()));
}

// Without a block State() is nil and the cast gives nil too, so a missing block and a read state
// fail alike.
void TSessionContext::EraseObject(TIDO ido) {
  auto* state = dynamic_cast<TCustomWriteState2*>(State());
  if (state == nullptr) RaiseInvalidCast();
  state->ObjDelete(ido);
}

TOMDataActionList* TSessionContext::CollectList() const {
  if (collect_list_ != nullptr) return collect_list_;
  return block_ == nullptr ? nullptr : &block_->Collected();
}

// Tested before the decrement, so a surplus call raises and leaves the counter at 0.
void TSessionContext::DecReadDeep() {
  if (read_deep_ == 0) RaiseError("FReadDeep = 0");
  --read_deep_;
}

void TSessionContext::DecModifyDeep() {
  if (modify_deep_ == 0) RaiseError("FModifyDeep = 0");
  --modify_deep_;
}

void TSessionContext::EnterLoopTrap() {
  ++loop_trap_;
  if (loop_trap_ == kLoopTrapWarning)
    SessionContextLog().Write("предупреждение: счетчик ловушки зацикливания приближается к линии Маннергейма");
  // A counter of 200 still passes; 201 raises and stays counted until LeaveLoopTrap lowers it.
  if (loop_trap_ > kLoopTrapLimit) throw ETransactError(Format("ловушка зацикливания прерывает отработку N = %d", loop_trap_));
}

void TSessionContext::UnindentLog() {
  // The size is unsigned: without the test, subtracting 2 from an empty indent would wrap to a
  // huge length.
  if (log_indent_.size() >= 2) log_indent_.resize(log_indent_.size() - 2);
}

// A counter remembers just its latest address. For one name, calls with A, A, B, A answer 1, 2, 1,
// 1: returning to A does not resume its earlier count.
int32_t TSessionContext::NextSessionNumber(const std::string& name, const TAtomDataAddr* address) {
  if (num_incs_ == nullptr) num_incs_ = std::make_unique<TSessionNumIncs>();
  for (TSessionNumInc& counter : *num_incs_) {
    if (counter.Name != name) continue;
    if (counter.Address != nullptr && !TAtomValue::Equals(counter.Address.get(), address)) {
      counter.Address = address == nullptr ? nullptr : CloneDataAddr(address);
      counter.Count = 0;
    }
    return ++counter.Count;
  }
  num_incs_->push_back({name, address == nullptr ? nullptr : CloneDataAddr(address), 1});
  return 1;
}

// The saved entry may be nil when no counter was made yet; it is pushed all the same, so that each
// PopNumIncs matches its push.
void TSessionContext::PushNumIncs() {
  num_incs_stack_.push_back(std::move(num_incs_));
  num_incs_.reset();
}

void TSessionContext::PopNumIncs() {
  if (num_incs_stack_.empty()) {
    num_incs_.reset();
    return;
  }
  num_incs_ = std::move(num_incs_stack_.back());
  num_incs_stack_.pop_back();
}

namespace {

// The dashes keep neighbouring numbers apart: ida 1 with element 23 ends in "-1-23", ida 12 with
// element 3 in "-12-3".
std::string CacheKey(const TAtomDataAddr& address, int32_t ida, int32_t element) {
  return Format("%s-%d-%d", address.GetText(), ida, element);
}

}  // namespace

bool TSessionContext::CachedValue(const TAtomDataAddr& address, int32_t ida, int32_t element,
                                  TCustomVal*& value) const {
  value = nullptr;
  auto it = val_cache_.find(CacheKey(address, ida, element));
  if (it == val_cache_.end()) return false;
  // The pointer stays valid until the cache is cleared or the same key is stored again; adding
  // other keys does not move it.
  value = it->second.get();
  return true;
}

void TSessionContext::CacheValue(const TAtomDataAddr& address, int32_t ida, int32_t element,
                                 const TCustomVal& value) {
  // At 10000 entries one more is accepted; at 10001 nothing is stored, not even for a key already
  // present.
  if (ValueCacheCount() > kValCacheLimit) return;
  val_cache_[CacheKey(address, ida, element)] = value.Clone();
}

uint32_t TSessionContext::RegisterModifier(TModifier* modifier) {
  // Handle 0 stands for "none" in a record: skipped when the counter wraps.
  if (++next_modifier_handle_ == 0) ++next_modifier_handle_;
  // The table does not own the modifier: it must be unregistered before it is freed, or ModifierOf
  // would answer a dangling pointer.
  modifiers_.emplace_back(next_modifier_handle_, modifier);
  return next_modifier_handle_;
}

void TSessionContext::UnregisterModifier(uint32_t handle) {
  for (auto it = modifiers_.rbegin(); it != modifiers_.rend(); ++it) {
    if (it->first != handle) continue;
    // base() of a reverse iterator points one past its element, so the step by std::next is needed
    // to erase the one found. The erase invalidates the iterators, hence the immediate return.
    modifiers_.erase(std::next(it).base());
    return;
  }
}

TModifier* TSessionContext::ModifierOf(uint32_t handle) const {
  for (auto it = modifiers_.rbegin(); it != modifiers_.rend(); ++it)
    if (it->first == handle) return it->second;
  return nullptr;
}

// --- the thread's context ---

namespace {
// Not owned: whoever installs a context must clear or replace the pointer before freeing it.
thread_local TSessionContext* thread_context = nullptr;
}

TSessionContext* ThreadContext() { return thread_context; }

void SetThreadContext(TSessionContext* context) { thread_context = context; }

// A context without an open block raises the same error as no context at all.
TState2& CurrentState() {
  TState2* state = thread_context == nullptr ? nullptr : thread_context->State();
  if (state == nullptr) RaiseError("not assigned(ThreadContext)");
  return *state;
}

bool ObjectTypeNameInSession(const TAtomDataAddr& address, std::string& type_name) {
  if (thread_context == nullptr || thread_context->State() == nullptr || MDecl() == nullptr) return false;
  try {
    std::unique_ptr<HDSPService> point = HDSPService::CreateByID(address.ObjectID());
    uint8_t header[kObjHeaderSize];
    point->ReadObjectHeader(header);
    const int32_t idt = static_cast<int32_t>(GetLE32(header + kObjHdrCreatorWord));
    // The number comes from stored bytes, so it is checked against 1..Count before it is used to
    // look up a type.
    if (idt < 1 || idt > MDecl()->Types->Count()) return false;
    type_name = MDecl()->TypeByID(idt)->Name;
    return true;
  } catch (const std::exception&) {
    // Any failure to read becomes false, so a caller composing an error text does not lose its own
    // error to a second one.
    return false;
  }
}

void WriteModifierRef(THDSPoint& point, int32_t index1, int32_t index2, uint32_t handle) {
  uint8_t bytes[4];
  // The byte order is fixed and matches GetLE32 in ReadModifierRef: handle 258 is stored as 2, 1,
  // 0, 0.
  PutLE32(bytes, handle);
  point.WriteDataKindAt(index1, index2, bytes, dkModifier, 4);
}

TModifier* ReadModifierRef(THDSPoint& point, int32_t index1, int32_t index2) {
  // The kind is tested first, so the bytes of an ordinary value are never taken for a handle.
  if (point.KindAt(index1, index2) != dkModifier || thread_context == nullptr) return nullptr;
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(index1, index2, size);
  if (data == nullptr || size != 4) return nullptr;
  return thread_context->ModifierOf(GetLE32(data));
}

}  // namespace qx
