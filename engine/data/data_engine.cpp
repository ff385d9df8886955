/*
 * Carries a change of one attribute value from its start to the store, and runs the data actions
 * built on such changes. BeginModify makes a record in the calling thread's session block. The
 * record builds its modifier on first use, and EndModify either drops the record or commits it. A
 * commit compares old and new value, runs the before-modify functionals and the limit check, sends
 * the change through the attribute's sockets in ordered passes, and writes the store last. Waves
 * nest through the session's current record, so every path that ends must restore it and close
 * what BeginModify opened. Execute runs an action with the actions it defers and hands the
 * collected ones to the caller's list or block.
 */
#include "engine/data/data_engine.h"

#include <atomic>

#include "engine/data/route_access.h"
#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "platform/byte_order.h"
#include "platform/format.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

// Set by the engine's constructor and taken back by its destructor, so readers get null before the
// first engine and after the last one that published its address.
std::atomic<const TAtomDataAddr*> system_object_addr{nullptr};

// The key of a type's incoming-functional list that holds the before-modify functionals (the bit of
// value 2 of their Options).
constexpr int32_t kBeforeModifyList = 2;

// Replaces the values of attributes for which IsSecretAttr holds, in the record lines and in the
// failure lines alike.
const char* kMaskedText = "***";

// An object without an address is named by its bare object number, so a line can be written for it
// too.
std::string AddressText(const TStructVal* obj) {
  if (obj == nullptr) return "nil";
  return obj->Address() != nullptr ? obj->Address()->GetText() : std::to_string(obj->ObjectID());
}

std::string TypeNameOf(const TStructVal* obj) { return obj == nullptr ? std::string("nil") : EntityName(obj->Entity); }

const char* StateName(TDataState state) { return state == dsHidden ? "dsHidden" : "dsNormal"; }

const char* ListKindName(TListModifierKind kind) {
  switch (kind) {
    case lmkInsert:
      return "lmkInsert";
    case lmkDelete:
      return "lmkDelete";
    default:
      return "lmkNone";
  }
}

// Decides whether this record gets a log line. With the data switch on and the list switch off, a
// single value's change is logged and a list's is not; with both on or both off the modifier's
// class is not looked at.
bool LogSwitchFor(const TModifyCustom& modify) {
  TQXGlobalInfo& info = *modify.GlobalInfo;
  const bool data_log = info.LogDataModify();
  const bool list_log = info.LogListDataModify();
  // The kind of the modifier matters only when the two switches differ.
  if (data_log == list_log) return data_log;
  const bool is_list = dynamic_cast<const TListModifier*>(modify.Modifier()) != nullptr;
  return is_list ? list_log : data_log;
}

// The record's line on the transaction engine's log; out of the commit, whose frame every level of
// a nested wave carries.
[[gnu::noinline]] void LogRecord(TModifyCustom& modify) {
  TransactionEngineLog().Write(TDataEngine::RecordText(modify, "."));
}

// The line of a record that begins, for debug\LogModifyBegin.
[[gnu::noinline]] void LogModifyBegin(TModifyCustom& modify) {
  // The prefix "b." tells this line from the record's own line, which LogRecord writes with "."
  // once the change is known. No value can be shown here, as the modifier has not been built yet.
  const std::string indent = modify.Session->LogIndent();
  TransactionEngineLog().Write(
      Format("b.%s%s: %s.%s: ", indent, AddressText(modify.Obj), TypeNameOf(modify.Obj), modify.Attr->FullName()));
}

// EndModify asks this once and keeps the answer, so that its indenting and unindenting stay paired
// even if a switch is turned during the commit.
bool AnyModifyLog(TQXGlobalInfo& info) {
  return info.LogDataModify() || info.LogListDataModify();
}

}  // namespace

// The result belongs to the engine that published it and must not be used after that engine is
// destroyed.
const TAtomDataAddr* SystemObjectAddr() { return system_object_addr.load(); }

// --- TModifyCustom ---

static_assert(sizeof(TModify) <= TModifyCustom::kBlockSize && sizeof(TStateModify) <= TModifyCustom::kBlockSize,
              "a record must fit its recycled block");

// The session is the one of the constructing thread and stays with the record: the handle is
// registered and unregistered there. A nested record is given the outer record's settings and so
// saves the lookup.
TModifyCustom::TModifyCustom(TStructVal* obj, TAttr* attr, int32_t element, TQXGlobalInfo* global_info)
    : Attr(attr),
      Element(element),
      Obj(obj),
      Session(ThreadContext()),
      GlobalInfo(global_info != nullptr ? global_info : &QXGlobalInfo()) {}

// A registered handle lives as long as the record. Detaching from the cell does not give it up, so
// a record attached again uses the same handle.
TModifyCustom::~TModifyCustom() {
  if (handle_ != 0 && Session != nullptr) Session->UnregisterModifier(handle_);
}

// Building the modifier reads the store, so it waits until someone needs it. A record whose
// modifier was never asked for has nothing to commit, and EndModify then skips CommitRecord.
TModifier* TModifyCustom::GetModifier() {
  if (modifier_ == nullptr) MakeModifier();
  return modifier_.get();
}

void TModifyCustom::PrepareModifier() {
  if (GetModifier() != nullptr) MakeModifier();
}

void TModifyCustom::SetModifier(std::unique_ptr<TModifier> modifier) { modifier_ = std::move(modifier); }

// Without a pending modifier under this one, the modifier compares its own values. With one, the
// comparison is against the value that modifier is about to store, since the stored value is
// already out of date.
bool TModifyCustom::Changed() {
  TModifier* current = GetModifier();
  if (PrevModifier == nullptr) return current->IsChanged();
  TType* value_type = Attr->ValueType();
  auto* prev_state = dynamic_cast<TValueStateModifier*>(PrevModifier);
  // The pending change hides a reference. Setting an empty reference on top of it changes nothing,
  // so it must not start another wave; a reference that is not empty goes on to the ordinary
  // comparison.
  if (value_type != nullptr && value_type->IsClass() && prev_state != nullptr && prev_state->NewState == dsHidden &&
      dynamic_cast<TSingleModifier*>(current) != nullptr) {
    const TCustomVal* value = current->NewValue();
    if (value == nullptr || value->IsEmpty()) return false;
  }
  return PendingValuesDiffer(PrevModifier->NewValue(), current->NewValue());
}

// Compares two values for a change, treating a missing value and an empty atom as the same. Null
// against an empty atom gives false, null against the atom 5 gives true, and 5 against 5 gives
// false. Null against a value that is no TAtomVal counts as different.
bool PendingValuesDiffer(const TCustomVal* a, const TCustomVal* b) {
  if (a == nullptr && b == nullptr) return false;
  if (a == nullptr || b == nullptr) {
    const TCustomVal* present = a != nullptr ? a : b;
    return !(dynamic_cast<const TAtomVal*>(present) != nullptr && present->IsEmpty());
  }
  const TAtomValue* atom_a = ValAtom(a);
  const TAtomValue* atom_b = ValAtom(b);
  // Values without an atom cannot be compared here and count as different, so the wave runs rather
  // than being missed.
  if (atom_a == nullptr || atom_b == nullptr) return true;
  // Empty values are settled before CompareOp, which therefore sees two values that are both
  // filled.
  if (a->IsEmpty() != b->IsEmpty()) return true;
  if (a->IsEmpty()) return false;
  return !TAtomValue::CompareOp(atom_a, coEqual, atom_b);
}

// Puts the modifier's handle into the value's cell, which marks the value as pending: from then on
// CreateModifierFor finds this modifier there and hands it out as the previous one. A cell has
// room for one handle, so a record that itself stands over a pending modifier is refused.
// Attributes with Store 1 are left alone, as CommitRecord does not store them either. Calling it
// again while attached does nothing.
void TModifyCustom::AttachToValue() {
  if (Attached || Attr->Store == 1) return;
  if (PrevModifier != nullptr)
    throw ETransactError("попытка записи второго модификатора... ", false, Element, Attr, AddressOf(*Obj));
  TModifier* modifier = GetModifier();
  // Only a registered modifier can stand in a value's cell, and this record's modifier is registered
  // here alone: before its first attachment there is nothing to look up.
  if (handle_ != 0 && Obj->AttrModifier(Attr->IDA, Element) == modifier)
    RaiseError("попытка повторной записи того же модификатора");
  // The handle is registered once and must exist before its four bytes are written. The session's
  // registry is what turns those bytes back into the modifier.
  if (handle_ == 0) handle_ = Session->RegisterModifier(modifier);
  uint8_t bytes[4];
  PutLE32(bytes, handle_);
  // The cell's bytes are kept aside for DetachFromValue in the same visit that writes the handle.
  saved_kind_ = StoreOf(*Attr).ReplaceData(*Obj, Attr->IDA, Element, bytes, 4, dkModifier, saved_data_);
  Attached = true;
}

// Restores the bytes and the kind that AttachToValue kept aside. This happens only while the cell
// still yields this record's modifier: if something else has been written there since, the old
// bytes must not replace it.
void TModifyCustom::DetachFromValue() {
  if (!Attached || Obj->AttrModifier(Attr->IDA, Element) != Modifier()) return;
  StoreOf(*Attr).WriteData(*Obj, Attr->IDA, Element, saved_data_.Data(), saved_data_.Size(), saved_kind_);
  Attached = false;
}

// Builds the modifier and PrevModifier together, as both come from the same look at the cell. The
// old modifier is freed first, and PrevModifier is set only after the creation has succeeded.
void TModify::MakeModifier() {
  TModifier* prev = nullptr;
  SetModifier(nullptr);
  // The engine is the one that made the record; the record only needs its modifier factory.
  std::unique_ptr<TModifier> made = TDataEngine::CreateModifierFor(*Obj, *Attr, prev, 0, Element);
  PrevModifier = prev;
  SetModifier(std::move(made));
}

// Writes the new value in one of two ways. A record that no socket made attach writes the cell
// plainly; an attached one names its handle, because the cell holds that handle instead of a
// value.
void TModify::Store() {
  if (!Attached) {
    // Only the record of a list attribute holds a list modifier (CreateModifierFor).
    const uint8_t kind = PhysicMultiplicity(Attr->Physic);
    auto* list = kind == 1 || kind == 2 ? dynamic_cast<TListModifier*>(Modifier()) : nullptr;
    // An outer list is written here only if it was changed and has no list id. In the other cases
    // the object's cell is left as it is.
    if (list != nullptr && dynamic_cast<TOuterListVal*>(list->List()) != nullptr && !(list->Changed && !list->HasListID))
      return;
    StoreOf(*Attr).WriteValue(*Obj, Attr->IDA, Element, GetModifier()->NewValue(), 0);
    return;
  }
  StoreOf(*Attr).WriteValueOverModifier(*Obj, Attr->IDA, Element, GetModifier()->NewValue(), Handle());
}

// State mode 1 makes CreateModifierFor return a TValueStateModifier, which is what makes the
// static_cast valid. The factory does not know the wanted state, so it is filled in here from the
// record.
void TStateModify::MakeModifier() {
  TModifier* prev = nullptr;
  SetModifier(nullptr);
  std::unique_ptr<TModifier> made = TDataEngine::CreateModifierFor(*Obj, *Attr, prev, 1, Element);
  PrevModifier = prev;
  static_cast<TValueStateModifier*>(made.get())->NewState = NewState;
  SetModifier(std::move(made));
}

// The state is kept on the record as well as on the modifier, so the call works before and after
// the modifier is built: MakeModifier picks it up later.
void TStateModify::SetNewState(TDataState state) {
  NewState = state;
  if (auto* modifier = dynamic_cast<TValueStateModifier*>(Modifier())) modifier->NewState = state;
}

// Reads the state found in the store when the modifier was built, building it now if that has not
// happened.
TDataState TStateModify::OldState() { return static_cast<TValueStateModifier*>(GetModifier())->OldState; }

void TStateModify::Store() {
  TStoreFunctional& store = StoreOf(*Attr);
  // The value goes first and the hidden flag last, so the flag ends as NewState says, whatever
  // writing the value leaves there.
  store.WriteValue(*Obj, Attr->IDA, Element, GetModifier()->NewValue(), 0);
  store.SetFlag8(*Obj, Attr->IDA, NewState == dsHidden, Element);
}

// --- TDataEngine ---

TDataEngine::TDataEngine()
    : system_addr_(TAtomDataAddr::CreateFor(1)),
      meta_addr_(TAtomDataAddr::CreateFor(2)),
      third_addr_(TAtomDataAddr::CreateFor(3)) {
  system_object_addr.store(system_addr_.get());
}

// Withdraws the engine from the global places it was put in. The three atomic pointers are cleared
// only where they still name this engine, so one installed later stays in force. compare_exchange
// overwrites its first argument on failure, hence the local copies.
TDataEngine::~TDataEngine() {
  const TAtomDataAddr* mine = system_addr_.get();
  system_object_addr.compare_exchange_strong(mine, nullptr);
  IDataEngine* as_engine = this;
  data_engine_detail::installed.compare_exchange_strong(as_engine, nullptr);
  IFuncServices* as_services = this;
  func_services_detail::installed.compare_exchange_strong(as_services, nullptr);
  if (installed_editability_) {
    SetOMEditability(nullptr);
    SetRecalcCollector(nullptr);
  }
  if (MetaDataObjects() == static_cast<IMetaDataObjects*>(this)) SetMetaDataObjects(nullptr);
}

// Kept apart from the constructor, so an engine can exist without being the program's engine. The
// collector holds a plain pointer to this object, and the destructor must therefore remove it.
void TDataEngine::Install() {
  SetDataEngine(this);
  SetFuncServices(this);
  SetOMEditability(this);
  installed_editability_ = true;
  SetMetaDataObjects(this);
  SetRecalcCollector([this](const TAtomDataAddr& start, const TAtomPath& path, int32_t idt) {
    return CollectRecalcElems(start, path, idt);
  });
}

// A thread without a session counts; a session in its temporary state does not.
bool TDataEngine::CountingEnabled() {
  TSessionContext* context = ThreadContext();
  return context == nullptr || !context->IsTempState();
}

void TDataEngine::Reserved() { RaiseError("пусто"); }

// Builds the modifier for a change without writing anything. State mode 1 gives a state modifier;
// otherwise the multiplicity in the attribute's Physic chooses a list modifier (1 or 2) or a
// single one (0), and another multiplicity raises. A modifier already pending in the cell is
// returned through prev_modifier, and the new modifier then starts from a copy of its new value.
std::unique_ptr<TModifier> TDataEngine::CreateModifierFor(TStructVal& obj, TAttr& attr, TModifier*& prev_modifier,
                                                          uint8_t state_mode, int32_t element) {
  TStoreFunctional& store = StoreOf(attr);
  const int32_t ida = attr.IDA;
  const uint8_t kind = PhysicMultiplicity(attr.Physic);
  // Every way below reads a stored single value once unless it is pending under a modifier: the
  // store gives it with the state in one visit, and read_value hands it on.
  std::unique_ptr<TCustomVal> stored;
  bool has_stored = false;
  uint8_t state = 0;
  if (kind == 0 && attr.Store != 1) {
    state = store.ReadValueAndState(obj, ida, element, stored);
    has_stored = DataKind(state) != dkModifier;
  } else {
    state = store.GetStateAndFlag8(obj, ida, element);
  }
  // Hands out the value read with the state once and clears has_stored, since the pointer is moved
  // away. A later call reads the store again instead of returning null.
  auto read_value = [&]() -> std::unique_ptr<TCustomVal> {
    if (!has_stored) return store.ReadValue(obj, ida, element);
    has_stored = false;
    return std::move(stored);
  };
  const TDataState data_state = (state & kDataRefStateBit) != 0 ? dsHidden : dsNormal;
  prev_modifier = nullptr;
  if (DataKind(state) == dkModifier) {
    // The cell holds a handle instead of a value here. A state change needs the stored value
    // itself and is refused; an ordinary change may stand on top of the pending one.
    prev_modifier = obj.AttrModifier(ida, element);
    if (state_mode == 1)
      throw ETransactError(
          "попытка создать модификатор смены состояния значения над модификатором, что не поддерживается", false,
          element, &attr, AddressOf(obj));
  }

  std::unique_ptr<TModifier> result;
  if (state_mode == 1) {
    std::unique_ptr<TCustomVal> value = read_value();
    std::unique_ptr<TSingleVal> single(dynamic_cast<TSingleVal*>(value.get()));
    // Ownership passes from value to single only if the cast succeeded. A value of another class
    // stays with value and is freed, and the modifier is made without one.
    if (single != nullptr) value.release();
    auto modifier = std::make_unique<TValueStateModifier>(std::move(single), dsNormal, dsNormal);
    modifier->OldState = data_state;
    result = std::move(modifier);
  } else {
    // The value the change starts from: the pending modifier's new value if there is one, else the
    // stored value. A hidden value and an attribute with Store 1 give none, so to the wave the
    // change begins from nothing.
    std::unique_ptr<TCustomVal> old_value;
    if (prev_modifier != nullptr)
      old_value = TCustomVal::Clone(prev_modifier->NewValue());
    else if (attr.Store != 1 && data_state != dsHidden)
      old_value = read_value();
    if (kind == 1 || kind == 2) {
      std::unique_ptr<TListVal> list(dynamic_cast<TListVal*>(old_value.get()));
      if (list == nullptr && old_value != nullptr) RaiseIfElseError("AOldValue is TListVal");
      // The list pointer has taken the object over, so old_value must let it go or it would be
      // freed twice. The class check comes first, while old_value is still the owner.
      old_value.release();
      // An inner list read from the store is a view of the object's own cell: the modification
      // works on a copy, so that nothing reaches the store before the commit writes it and a
      // rolled-back change leaves the stored list as it was.
      if (auto* inner = dynamic_cast<TInnerListVal*>(list.get()); inner != nullptr && prev_modifier == nullptr) {
        auto copy = std::make_unique<TInnerListVal>();
        copy->AssignFrom(*inner, true);
        list = std::move(copy);
      }
      result = std::make_unique<TListModifier>(std::move(list));
    } else if (kind != 0) {
      RaiseCaseError("AAttr.Elem");
    } else {
      // The reference the caller edits. A hidden value is handed over here although old_value
      // stays empty, so the stored content is still at hand. Otherwise the reference borrows
      // old_value's object; moving old_value into the modifier below does not move the object
      // itself, so the borrowed pointer stays valid.
      std::unique_ptr<TValRef> edit;
      if (attr.Store == 1)
        edit = std::make_unique<TValRef>(nullptr);
      else if (data_state == dsHidden)
        edit = std::make_unique<TValRef>(read_value());
      else
        edit = TValRef::Borrow(old_value.get());
      result = std::make_unique<TSingleModifier>(std::move(old_value), std::move(edit), nullptr);
    }
  }
  result->RefState = data_state;
  return result;
}

std::unique_ptr<TModifier> TDataEngine::CreateModifier(TStructVal& obj, TAttr& attr, TModifier*& prev_modifier,
                                                       uint8_t state_mode, int32_t element) {
  return CreateModifierFor(obj, attr, prev_modifier, state_mode, element);
}

// Opens a change; each record it returns must reach EndModify once, or the wave and the loop trap
// stay open. TModifyScope does that for its callers. The thread must have a session with an open
// block.
std::unique_ptr<TModifyCustom> TDataEngine::BeginModify(TStructVal* obj, TAttr* attr, TModifyClass modify_class,
                                                        int32_t element) {
  TSessionContext* session = ThreadContext();
  if (session == nullptr || session->Block() == nullptr) RaiseError("not assigned(ThreadContext)");
  // Inside a wave the outer record knows the settings already (they outlive every record), and
  // whether the statistics count when it runs in the same block.
  auto* outer = static_cast<TModifyCustom*>(session->CurrentModify());
  TQXGlobalInfo* global_info = outer != nullptr ? outer->GlobalInfo : nullptr;
  std::unique_ptr<TModifyCustom> modify;
  if (modify_class == mcState)
    modify = std::make_unique<TStateModify>(obj, attr, element, global_info);
  else
    modify = std::make_unique<TModify>(obj, attr, element, global_info);
  try {
    session->EnterLoopTrap();
  } catch (...) {
    // The refused record never reaches EndModify: its count goes again.
    session->LeaveLoopTrap();
    throw;
  }
  // Begun after the loop trap has accepted the record, so a refused one leaves no wave behind.
  session->Block()->BeginWave();
  modify->Block = session->Block();
  modify->Counting = outer != nullptr && outer->Block == modify->Block ? outer->Counting : !session->IsTempState();
  // Counts the changes begun; StatCount2 in CommitRecord counts those whose wave and reverse ran
  // to the end without an error.
  if (modify->Counting) ++attr->StatCount1;
  if (modify->GlobalInfo->LogModifyBegin()) LogModifyBegin(*modify);
  return modify;
}

// Closes what BeginModify opened, on every path, and empties the caller's pointer. Without commit,
// or with a modifier that was never built, the store is not written. An error of the commit is
// passed on after the clean-up.
void TDataEngine::EndModify(std::unique_ptr<TModifyCustom>& modify, bool commit, bool* out_changed,
                            TSkipSource* skip_source, bool run_reverse) {
  TSessionContext* session = modify->Session;
  const bool indent = AnyModifyLog(*modify->GlobalInfo);
  if (indent) session->IndentLog();
  session->LeaveLoopTrap();
  // Clean-up after a failed commit. The failure is logged before the record is detached and freed,
  // since the log lines read from it. An ETransactError is not logged here; other errors are.
  auto fail = [&](bool log_failure) {
    try {
      if (log_failure) LogModifyFailure(*modify);
      modify->DetachFromValue();
      if (indent) session->UnindentLog();
      session->Block()->EndWave();
    } catch (...) {
      // Clean-up on a failed change: the change's own error goes on, not this one.
    }
    modify.reset();
  };
  try {
    if (commit && modify->HasModifier()) CommitRecord(*modify, out_changed, skip_source, run_reverse);
  } catch (const ETransactError&) {
    fail(false);
    throw;
  } catch (...) {
    fail(true);
    throw;
  }
  if (indent) session->UnindentLog();
  // The record goes before the wave ends, so its handle is unregistered while the wave is still
  // open. The session was taken into a local at the start, because the record can no longer be
  // asked for it.
  modify.reset();
  session->Block()->EndWave();
}

TModifyScope::TModifyScope(TDataEngine& engine, TStructVal* obj, TAttr* attr, TModifyClass modify_class,
                           int32_t element)
    : engine_(engine), modify_(engine.BeginModify(obj, attr, modify_class, element)),
      exceptions_(ExceptionsInFlight()) {}

// A scope left without Commit drops its change. The exception count taken in the constructor lets
// CloseOnScopeExit tell an exit by error from an ordinary one, where an error of EndModify may
// leave the destructor. After Commit, even a failed one, modify_ is null and nothing is left to
// do.
TModifyScope::~TModifyScope() noexcept(false) {
  if (modify_ == nullptr) return;
  CloseOnScopeExit(exceptions_, [this] { engine_.EndModify(modify_, false); }, [](const std::exception& e) {
    TransactionEngineLog().WriteFmt("EndModify при выходе по ошибке: %s", e.what());
  });
}

// A second call does nothing, as the first one has emptied modify_.
void TModifyScope::Commit(bool* out_changed, TSkipSource* skip_source, bool run_reverse) {
  if (modify_ != nullptr) engine_.EndModify(modify_, true, out_changed, skip_source, run_reverse);
}

void TDataEngine::CommitRecord(TModifyCustom& modify, bool* out_changed, TSkipSource* skip_source,
                               bool run_reverse) {
  TAttr& attr = *modify.Attr;
  TStructVal& obj = *modify.Obj;
  TModifier& m = *modify.GetModifier();
  // Precision comes before the comparison, so a difference that disappears at the attribute's
  // exactness is no change.
  m.ApplyPrecision(attr.Exactness);
  bool changed = modify.Changed();
  // The flag is raised and not lowered, so a caller can pass one flag through several changes and
  // learn whether one of them changed something.
  if (out_changed != nullptr && !*out_changed) *out_changed = changed;
  TStoreFunctional& store = StoreOf(attr);
  // A dynamic store has its wave run even when the values are equal.
  if (changed || store.IsDynamic()) {
    // Logged before the checks, so a change that they refuse has its line too.
    if (LogSwitchFor(modify)) LogRecord(modify);
    CheckValueRef(modify);
    TSessionContext* session = modify.Session;
    void* outer_modify = session->CurrentModify();
    // Makes this record the outer one for changes begun during the wave: BeginModify takes the
    // settings from it. The previous record is put back after success and after an error, since
    // this one is about to be freed.
    session->SetCurrentModify(&modify);
    try {
      // The before-modify functionals and the limit check stand before the wave, so a change they
      // refuse by throwing has not reached any receiver.
      RunBeforeModify(obj, attr);
      if (attr.LimitFunc() != nullptr) CheckLimitValue(obj, attr, m, modify.Element);
      RunWave(modify, 0, skip_source);
      if (run_reverse && attr.HasReverseSockets) RunReverse(modify, out_changed);
      if (modify.Counting) ++attr.StatCount2;
    } catch (...) {
      session->SetCurrentModify(outer_modify);
      throw;
    }
    session->SetCurrentModify(outer_modify);
  }
  // The store is written after the wave, which works with the value still pending. An unchanged
  // value is written too unless another modifier is pending in its cell, whose handle must stay
  // there.
  if (attr.Store != 1 && (changed || !modify.HasPrevModifier())) modify.Store();
  // Comes after the value is stored, and queues the object's state change instead of running it
  // inside this commit.
  if (changed && attr.IsDeletedAttr()) AddObjectStateChangeAction(modify);
}

// Reverse reports into a local flag, so an answer of false cannot clear a change that the caller's
// flag already shows.
void TDataEngine::RunReverse(TModifyCustom& modify, bool* out_changed) {
  if (RecordWave) WaveCalls.push_back(Format("reverse %d", modify.Attr->IDA));
  bool reversed = false;
  Reverse(modify, &reversed);
  if (out_changed != nullptr && !*out_changed) *out_changed = reversed;
}

// Calls every before-modify functional of the object's type, whichever attribute is changing. A
// functional finds the changing one in ModifiedAttr, while Attr is the attribute it belongs to, or
// null without an owner.
void TDataEngine::RunBeforeModify(TStructVal& obj, TAttr& attr) {
  TType* type = obj.Type();
  if (type == nullptr) return;
  TFunctional* cursor = nullptr;
  while (type->NextIncomingFunc(kBeforeModifyList, cursor)) {
    auto* func = dynamic_cast<TIncomingFunc*>(cursor);
    if (func == nullptr) continue;
    TEventAttrBeforModifyParams params;
    params.Obj = &obj;
    params.Attr = func->Owner == nullptr ? nullptr : obj.AttrByID(func->Owner->IDA);
    params.ModifiedAttr = &attr;
    func->BeforeModify(params);
  }
}

// Sends the change in passes that first take the old value away and then give the new one. For 5
// changed to 7, a parameter socket emitting on both gets unset 5, then reset 7 after the set pass.
// A main key adds two passes with nil between them: unset 5, reset nil, set, unset nil, reset 7.
// What does not vary from pass to pass is decided once, when the sockets are gathered.
void TDataEngine::RunWave(TModifyCustom& modify, int32_t list_element_mode, TSkipSource* skip_source) {
  TWaveModifier m(*modify.GetModifier());
  TWaveSockets sockets;
  TSocket* socket = nullptr;
  while (modify.Attr->NextSocket(socket, 0xFF))
    if (const uint8_t kinds = EmitKinds(modify, *socket, list_element_mode, m)) sockets.Add(socket, kinds);
  const bool main_key = modify.Attr->IsMainKey;
  // A pass without a socket to serve only marks its phase on the modifier.
  auto pass = [&](TWavePhase phase, TEmitKind kind) {
    if (sockets.Any(kind))
      RunPass(modify, m, sockets, phase, kind, list_element_mode, skip_source);
    else
      m.Modifier.Phase = phase;
  };
  pass(wpUnset, ekUnset);
  if (main_key) pass(wpResetNil, ekReset);
  pass(wpSet, ekSet);
  if (main_key) pass(wpUnsetNil, ekUnset);
  pass(wpReset, ekReset);
}

// Finds out the modifier's class on first demand and remembers it for the whole wave. A list
// modifier is not asked whether it is a state modifier.
void TDataEngine::TWaveModifier::Resolve() {
  if (known_) return;
  list_ = Modifier.AsListModifier();
  state_ = list_ == nullptr && Modifier.IsStateModifier();
  known_ = true;
}

TListModifier* TDataEngine::TWaveModifier::List() {
  Resolve();
  return list_;
}

bool TDataEngine::TWaveModifier::IsState() {
  Resolve();
  return state_;
}

// Serves the sockets gathered for one emit kind, in their order. The phase is set on the modifier
// before anything else, because functionals are handed that modifier.
void TDataEngine::RunPass(TModifyCustom& modify, TWaveModifier& wave_modifier, const TWaveSockets& sockets,
                          TWavePhase phase, TEmitKind kind, int32_t list_element_mode, TSkipSource* skip_source) {
  TModifier& m = wave_modifier.Modifier;
  m.Phase = phase;
  TAttr& attr = *modify.Attr;
  for (int32_t i = 0; i < sockets.Count(); ++i) {
    if (!sockets.EmitsOn(i, kind)) continue;
    TSocket* socket = &sockets.Socket(i);
    // Asked again in each pass, since the answer depends on the modifier, which the wave changes
    // as it goes.
    if (!EmitsNow(*socket, m)) continue;
    if (TListModifier* list = wave_modifier.List()) {
      // A deleted list element has only an old side and an inserted one only a new side. A
      // deletion thus passes wpUnset, wpResetNil and wpSet; an insertion passes wpSet, wpUnsetNil
      // and wpReset.
      const bool deletes = list->Kind == lmkDelete;
      if ((phase == wpUnset || phase == wpResetNil) && !deletes) continue;
      if ((phase == wpUnsetNil || phase == wpReset) && deletes) continue;
    }
    m.SocketNumber = socket->IDS;
    // Attached when the first socket really emits, so a change nobody listens to leaves the cell
    // untouched until Store. This is also where a second change over a pending value is refused:
    // it fails only if it has something to send.
    modify.AttachToValue();
    if (phase == wpSet) {
      // The set pass is for main sockets, and the passes below are for parameters and triggers; a
      // socket flagged for the wrong kind of pass raises.
      if (socket->Kind != skMain) RaiseCaseError("Socket.Kind");
      if (OnSetPass) OnSetPass(modify, *socket);
      TMainSocketSend send;
      send.Obj = modify.Obj;
      send.Attr = &attr;
      send.Socket = socket;
      send.Phase = wpSet;
      send.Element = modify.Element;
      send.ListElementMode = list_element_mode;
      send.Modifier = &m;
      send.SkipSource = skip_source;
      SendMainSocket(send);
      continue;
    }
    switch (socket->Kind) {
      case skParam: {
        // The unset pass carries the old value, the reset pass the new one, and the two main-key
        // passes carry nil.
        std::unique_ptr<TValRef> value;
        if (phase == wpUnset)
          value = m.OldValueRef(false);
        else if (phase == wpReset)
          value = m.NewValueRef(false);
        else
          value = TValRef::Borrow(nullptr);
        SendParamImpulse(modify, std::move(value), *socket, phase);
        break;
      }
      case skTrpGet:
      case skTrpSet:
        RunTrigger(modify, phase, *socket);
        break;
      default:
        RaiseCaseError("Socket.Kind {11859E3F-8BFE-49CC-8D20-2139D224E3AF}");
    }
  }
}

// Answers for one socket what RunWave would decide, for callers outside a wave.
bool TDataEngine::Emits(TModifyCustom& modify, TSocket& socket, TEmitKind kind, int32_t list_element_mode) {
  TWaveModifier wave_modifier(*modify.GetModifier());
  return Emits(modify, socket, kind, list_element_mode, wave_modifier);
}

bool TDataEngine::Emits(TModifyCustom& modify, TSocket& socket, TEmitKind kind, int32_t list_element_mode,
                        TWaveModifier& wave_modifier) {
  if (!socket.IsOut()) return false;
  // Checked before the kind is used as a shift count below.
  if (kind != ekUnset && kind != ekSet && kind != ekReset) RaiseCaseError("AEmitKind");
  return (EmitKinds(modify, socket, list_element_mode, wave_modifier) & (1u << kind)) != 0 &&
         EmitsNow(socket, wave_modifier.Modifier);
}

// Gives a bit set of the emit kinds a socket takes part in, leaving out what can differ between
// passes; EmitsNow adds that. The flags are tested first, so a socket without one never makes the
// modifier's class be looked up.
uint8_t TDataEngine::EmitKinds(const TModifyCustom& modify, const TSocket& socket, int32_t list_element_mode,
                               TWaveModifier& wave_modifier) {
  if (!socket.IsOut() || socket.NoEmit) return 0;
  uint8_t kinds = 0;
  if (socket.Flag(kSockEmitOnUnset)) kinds |= 1u << ekUnset;
  if (socket.Flag(kSockEmitOnSet)) kinds |= 1u << ekSet;
  if (socket.Flag(kSockEmitOnReset)) kinds |= 1u << ekReset;
  if (kinds == 0) return 0;
  bool result = socket.ListElemWise ? list_element_mode != 0 : list_element_mode == 0;
  // A socket bound to an element ignores the list mode rule above. A socket with Element 3 takes a
  // change of element 3 and refuses element 4, whether it is ListElemWise or not.
  if (socket.Element != 0) result = modify.Element == socket.Element;
  // A change of the hidden state goes through transit sockets only.
  if (result && !socket.IsTransit()) result = !wave_modifier.IsState();
  return result ? kinds : 0;
}

// Where the socket has an outgoing functional, that functional decides and Suppress is not looked
// at. A functional that is no TOutgoingFunc lets the change through.
bool TDataEngine::EmitsNow(const TSocket& socket, const TModifier& m) {
  if (TFunctional* func = socket.OutFunc()) {
    auto* out = dynamic_cast<TOutgoingFunc*>(func);
    return out == nullptr || out->IsPlainRequest(m);
  }
  return m.Suppress == 0;
}

// The same-element flag matters only when the target has elements; without them the answer is 2
// whatever the flag says.
int32_t TDataEngine::ChooseWaveKind(const TSocket& socket) {
  if (!socket.TargetHasElements) return 2;
  return socket.Flag(kSockSameElement) ? 1 : 0;
}

// For a change of element 4, a socket with the same-element flag gives 4, and one without it gives
// its own Element.
int32_t TDataEngine::SocketElement(const TSocket& socket, int32_t element) {
  return socket.Flag(kSockSameElement) ? element : socket.Element;
}

std::vector<int32_t> TDataEngine::ReceiverElements(const TSocket& socket, int32_t element) {
  std::vector<int32_t> elements;
  ForEachReceiver(socket, element, [&](int32_t receiver) { elements.push_back(receiver); });
  return elements;
}

// A limit functional of another class is treated as no limit. The check sees the modifier, so it
// judges the new value before it is stored, and its own text goes into the error.
void TDataEngine::CheckLimitValue(TStructVal& obj, TAttr& attr, TModifier& modifier, int32_t element) {
  auto* limit = dynamic_cast<TLimitIncomingFunc*>(attr.LimitFunc());
  if (limit == nullptr) return;
  TLimitValParams params;
  params.Obj = &obj;
  params.Attr = &attr;
  params.Bit = element;
  params.Modifier = &modifier;
  if (!limit->CheckValue(params)) RaiseLimitError(obj, attr, params.ErrorText);
}

void TDataEngine::RaiseLimitError(TStructVal& obj, TAttr& attr, const std::string& text) {
  throw ETransactError("Нарушение ограничения значения: " + text, true, 0, &attr, AddressOf(obj));
}

// --- actions ---

void TDataEngine::Execute(TOMDataAction& action, uint8_t flags) {
  // Runs an action, then the actions it deferred, and passes on what was collected. An action that
  // has sub-actions or asks for its own block runs in a new block, which is closed with or without
  // commit by the outcome.
  TSessionContext* ctx = ThreadContext();
  if (ctx == nullptr || ctx->Block() == nullptr) RaiseError("not assigned(ThreadContext)");
  // Both kinds of nested action get a block, but they fail differently: the failure of an
  // own-block action ends here, while that of an action nested for its sub-actions goes on to the
  // caller.
  const bool own_block = action.RunsInOwnBlock();
  const bool nested = own_block || action.SubActionCount() > 0;
  const bool replaying = QXGlobalInfo().Replaying.load() != 0;
  // The list in force before this call. It is put back before the copy is added and whenever an
  // error leaves this method.
  TOMDataActionList* remembered = ctx->CollectListSet();
  // Without a block of its own, the action lets what runs under it collect directly in its own
  // sub-actions.
  if (!replaying && !nested && (flags & kExecCollect) != 0) ctx->SetCollectList(&action.SubActions());

  bool failed = false;
  try {
    if (nested) {
      ctx->OpenBlock(false);
      // The outer list is set aside, so actions run in the new block do not land in it before that
      // block has succeeded.
      ctx->SetCollectList(nullptr);
    }
    try {
      TSessionBlock* block = ctx->Block();
      TDataActionStack& stack = block->ActionStack();
      // Opens the level on which AddAction queues. It is popped after success and after an error,
      // or later actions would be queued on the level of one that has ended.
      stack.Push(&action);
      try {
        // A journal-only action is not executed, but it has its level and its place in the
        // collected list like the others.
        auto* journalled = dynamic_cast<TCustomTransactionAction*>(&action);
        if (journalled == nullptr || !journalled->JournalOnly) action.ResetAndExecute();
        TOMDataActionList* queue = stack.TopDeferred();
        if (queue != nullptr && queue->Count() > 0) {
          // The deferred actions may change the session's current object, so a copy is taken
          // before them and put back after them, null included.
          TStructVal* current = ctx->TransactObject();
          std::unique_ptr<TStructVal> saved = current == nullptr ? nullptr : current->Copy();
          // Run in order and dropped together: taking each off the front would cost the length of
          // the queue per action (a cascading deletion queues one per referenced object). Nothing
          // queues on this level while they run: each runs on a level of its own.
          for (int32_t i = 1; i <= queue->Count(); ++i) {
            TOMDataAction* next = queue->Items(i);
            auto* next_journalled = dynamic_cast<TCustomTransactionAction*>(next);
            Execute(*next, next_journalled != nullptr && next_journalled->Recorded ? kExecCollect : 0);
          }
          queue->Clear();
          ctx->SetTransactObject(std::move(saved));
        }
      } catch (...) {
        stack.Pop();
        throw;
      }
      stack.Pop();
    } catch (...) {
      if (!nested) throw;
      ctx->CloseBlock(false);
      // Only an action that runs in a block of its own may fail without failing its caller.
      if (!own_block) throw;
      failed = true;
    }
    // Stands outside the inner handler, so an error while closing with commit reaches the caller
    // even for an own-block action.
    if (nested && !failed) ctx->CloseBlock(true);

    if (!replaying) {
      if (nested && !failed) {
        std::unique_ptr<TOMDataActionList> closed = ctx->TakeClosedActions();
        if (closed != nullptr) {
          // Actions gathered in the closed block go to this action if it is itself being
          // collected, else to the list that was in force, else to the enclosing block. Nothing is
          // taken from a block that failed.
          if ((flags & kExecCollect) != 0)
            action.SubActions().TakeAll(std::move(closed));
          else if (remembered != nullptr)
            remembered->TakeAll(std::move(closed));
          else
            ctx->Block()->Collected().TakeAll(std::move(closed));
        }
      }
      ctx->SetCollectList(remembered);
      if ((flags & kExecCollect) != 0 && (flags & kExecNoCopy) == 0) {
        // The list gets a clone, since the action belongs to the caller. The sub-actions are moved
        // to the clone, not copied, so the action has none afterwards; with kExecNoCopy it keeps
        // them.
        std::unique_ptr<TOMDataAction> copy = action.Clone(1);
        copy->SetSubActions(action.ExtractSubActions());
        ctx->CollectList()->Add(std::move(copy));
      }
    }
  } catch (const ETransactError&) {
    ctx->SetCollectList(remembered);
    throw;
  } catch (...) {
    ctx->SetCollectList(remembered);
    {
      // An ETransactError passes without this line; the other errors are logged with the action
      // and the object being worked on.
      try {
        std::string line = Format("действие [%s] %s", action.ClassType()->Description(), action.DebugText());
        if (TStructVal* current = ctx->TransactObject())
          line += Format(" текущий объект: ido=%s type=%s", AddressText(current), TypeNameOf(current));
        TransactionEngineLog().Write(line);
      } catch (...) {
        // A failing diagnostic line must not replace the action's error, raised below.
      }
    }
    throw;
  }
  if (CountingEnabled()) ++ActionCount;
}

// Takes the action over and only queues it. Execute runs the queue of its level after the running
// action's own work is done.
void TDataEngine::AddAction(std::unique_ptr<TOMDataAction> action) {
  TSessionContext* ctx = ThreadContext();
  if (ctx == nullptr || ctx->Block() == nullptr) RaiseError("not assigned(ThreadContext)");
  ctx->Block()->ActionStack().Defer(std::move(action));
}

void TDataEngine::ExecutePendingActions(TSessionBlock& block) {
  // The count is read again each time round, so actions queued on the block meanwhile run too. An
  // action is deleted after it has run, as Execute works on the queued object; if it throws, it
  // stays at the head.
  while (block.Deferred().Count() > 0) {
    TOMDataAction* first = block.Deferred().Items(1);
    auto* journalled = dynamic_cast<TCustomTransactionAction*>(first);
    Execute(*first, journalled != nullptr && journalled->Recorded ? kExecCollect : 0);
    block.Deferred().Delete(1);
  }
}

// Queues the action that follows a change of the deleted attribute. An opposite change still
// waiting for the same object is cancelled instead: with state 1 queued, a change back to 0
// removes that entry and queues nothing.
void TDataEngine::AddObjectStateChangeAction(TModifyCustom& modify) {
  const bool new_state = ValLogic(modify.GetModifier()->NewValue());
  TDataActionStack& stack = modify.Session->Block()->ActionStack();
  const TIDO ido = modify.Obj->ObjectID();
  if (TOMDataActionList* queue = stack.TopDeferred()) {
    for (int32_t i = queue->Count(); i >= 1; --i) {
      auto* pending = dynamic_cast<TActionNewObjState*>(queue->Items(i));
      if (pending == nullptr || pending->Address() == nullptr || pending->Address()->ObjectID() != ido) continue;
      // The same state queued twice cannot come from real changes, as an unchanged value does not
      // get here.
      if ((pending->State != 0) == new_state) RaiseAlgorithmError("AddObjectStateChangeAction");
      queue->Delete(i);
      return;
    }
  }
  auto action = std::make_unique<TActionNewObjState>();
  action->SetAddress(AddressOf(*modify.Obj));
  action->SetState(new_state ? 1 : 0);
  // A state change caused by a running deletion carries that deletion's owner along. The address
  // is cloned because the queued action outlives this call.
  if (auto* deleting = dynamic_cast<TActionDObjDeleteEx*>(stack.Top())) {
    action->OwnerIDA = deleting->OwnerIDA;
    if (deleting->Owner() != nullptr) action->SetOwner(CloneDataAddr(deleting->Owner()));
  }
  stack.Defer(std::move(action));
}

// --- logs ---

std::string TDataEngine::ModifierText(const TModifier* modifier, const TAttr* attr) {
  // Masks both the old and the new side of a secret attribute. The words around them stay
  // readable, and a missing list key or data still shows as nil.
  const bool secret = IsSecretAttr(attr);
  auto text = [secret](const TCustomVal* value) { return secret ? std::string(kMaskedText) : ValueText(value); };
  auto atom_text = [secret](const TAtomValue* atom) {
    if (atom == nullptr) return std::string("nil");
    return secret ? std::string(kMaskedText) : atom->GetText();
  };
  if (auto* state = dynamic_cast<const TValueStateModifier*>(modifier))
    return Format("состояние значения [%s]: %s <- %s", text(state->NewValue()), StateName(state->NewState),
                  StateName(state->OldState));
  if (auto* single = dynamic_cast<const TSingleModifier*>(modifier))
    return Format("%s <- %s", text(single->NewValue()), text(single->OldValue()));
  if (auto* list = dynamic_cast<const TListModifier*>(modifier))
    return Format("Kind=%s key=%s, data=%s", ListKindName(list->Kind), atom_text(list->Key()), atom_text(list->Data()));
  return "! Моджификатор неизвестного типа";
}

// Builds one line with the new value left of the arrow and the old one right of it. A modifier
// pending under this one is added at the end with the same masking.
std::string TDataEngine::RecordText(TModifyCustom& modify, const char* prefix) {
  const std::string indent = modify.Session == nullptr ? std::string() : modify.Session->LogIndent();
  std::string text = Format("%s%s%s: %s.%s: ", prefix, indent, AddressText(modify.Obj), TypeNameOf(modify.Obj),
                            modify.Attr->FullName());
  text += ModifierText(modify.Modifier(), modify.Attr);
  if (modify.PrevModifier != nullptr)
    text = Format("%s Предыдущий модификатор: %s ", text, ModifierText(modify.PrevModifier, modify.Attr));
  return text;
}

// Describes the record as it stands. It reads the modifier without building one, as building could
// fail again for the same reason as the change.
void TDataEngine::LogModifyFailure(TModifyCustom& modify) {
  try {
    const TSysLog& log = TransactionEngineLog();
    log.Write("Except_OnModifyEnd...............................................");
    log.Write(Format("addr=%s type=%s", AddressText(modify.Obj), TypeNameOf(modify.Obj)));
    std::string attr_line = Format("attr=%s Elem=%d", modify.Attr->FullName(), modify.Element);
    const uint8_t kind = UnpackValuePhysic(modify.Attr->Physic).Multiplicity;
    if (kind == 1 || kind == 2) attr_line += " / список";
    if (modify.Attr->ValueType() != nullptr && modify.Attr->ValueType()->IsClass()) attr_line += " / ссылка";
    log.Write(attr_line);
    // The modifiers' own debug texts carry the values; the password's are masked.
    auto debug = [&modify](const TModifier* modifier) {
      // The modifier's own debug text would contain the value, so a secret attribute shows the
      // modifier's class name alone.
      if (IsSecretAttr(modify.Attr)) return Format("%s: %s", modifier->ClassName(), kMaskedText);
      return ModifierDebugText(modifier);
    };
    if (modify.PrevModifier != nullptr) log.Write("Первичный модификатор / " + debug(modify.PrevModifier));
    if (auto* state = dynamic_cast<TStateModify*>(&modify)) {
      auto* modifier = dynamic_cast<TValueStateModifier*>(state->Modifier());
      // A record that failed before its modifier was built has no known old state and is logged as
      // dsNormal.
      const TDataState old_state = modifier == nullptr ? dsNormal : modifier->OldState;
      log.Write(Format("%s > %s", StateName(old_state), StateName(state->NewState)));
    } else if (modify.Modifier() != nullptr) {
      log.Write("Текущий модификатор / " + debug(modify.Modifier()));
    }
  } catch (...) {
    // A failing diagnostic line must not replace the failure it describes.
  }
}

// --- operations of the data layer built with their own parts ---

void TDataEngine::ClosePeriod(const TAtomEvent*, const TAtomEvent*) { Reserved(); }

std::unique_ptr<TCustomVal> TDataEngine::EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal* far_value,
                                                         const TCustomVal* near_value, int32_t func_id,
                                                         int32_t element) {
  // The qualified name calls the free function; unqualified, it would find this method and call
  // itself without end.
  return qx::EvaluateOutFunc(value, ida, far_value, near_value, func_id, element);
}

}  // namespace qx
