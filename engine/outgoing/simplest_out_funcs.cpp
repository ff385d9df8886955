/*
 * Implements functionals that answer an attribute read with the stored value itself, with a
 * blocked or emptied value, or with a logic value computed from it. A FillDecl lets its base fill
 * the declaration first and then overwrites fields, and the parameter methods name the type and
 * shapes of a key, lock or element number. Calculate takes the stored value from the evaluation
 * record and builds its answer through shared helpers. ReverseExecute runs the other way, from the
 * impulse's edit to the modifier; the single-value ones raise an error when either is missing or
 * of the wrong kind.
 */
#include "engine/outgoing/simplest_out_funcs.h"

#include "engine/outgoing/time_out_funcs.h"

#include <cmath>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr int32_t kAnyIDT = 1;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kNumericIDT = 14;

// The pair of a parameter's source.
void Pair(TOutParamInfo& info, const TOutgoingFunc& func, int32_t idt, uint8_t shapes) {
  info.Decl = func.OutDecl();
  info.IDT = idt;
  info.Shapes = shapes;
  info.ParamType = TypeByIDOrNil(idt);
}

TType* LogicType() { return TypeByIDOrNil(kLogicIDT); }

// Nil stands for "no stored value", so a caller that looks inside the value must test the pointer
// first.
TCustomVal* StoredValue(const TOutExec& exec) { return TValRef::Val(exec.SourceRef.get()); }

// A not-owned reference to the stored value, nil for no stored value.
std::unique_ptr<TValRef> Borrowed(TCustomVal* value) {
  // The reference does not free the value, so a result built on it must not be used after the
  // value's real owner is gone.
  return value == nullptr ? nullptr : TValRef::Borrow(value);
}

// Passes the stored value on with an optional companion (a key).
std::unique_ptr<TOutResult> Pass(const TOutExec& exec, TCustomVal* companion = nullptr) {
  // The result object exists even when there is no stored value; then its ValueRef is nil. The
  // lockers' nil answer is a different thing: it means the transfer is blocked.
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = Borrowed(StoredValue(exec));
  result->OldRef = Borrowed(companion);
  return result;
}

// A logic result as a single value of the standard type "Логика".
std::unique_ptr<TOutResult> LogicResult(bool truth) {
  std::unique_ptr<TCustomVal> value = ValueEngine().NewValueByPhysic(LogicType(), PhysicSingle);
  // The truth is written before the value moves into the reference, because the local pointer is
  // empty after the move.
  SetValLogic(value.get(), truth);
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = std::make_unique<TValRef>(std::move(value));
  return result;
}

// An owned copy of the stored value made empty; nil without a stored value.
std::unique_ptr<TOutResult> EmptiedCopy(const TOutExec& exec) {
  const TCustomVal* stored = StoredValue(exec);
  if (stored == nullptr) return nullptr;
  // The copy comes before SetNull because the stored value is shared with its owner; emptying it
  // in place would wipe the attribute's data.
  std::unique_ptr<TCustomVal> copy = stored->Clone(true);
  copy->SetNull();
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = std::make_unique<TValRef>(std::move(copy));
  return result;
}

// A missing value and an empty one give the same answer. The four presence classes share this
// test, so the "absence" answers stay exact negations of the "presence" ones.
bool HasData(const TOutExec& exec) {
  const TCustomVal* stored = StoredValue(exec);
  return stored != nullptr && !stored->IsEmpty();
}

// The logic value a parameter holds; a missing one counts as false.
bool LogicOf(const TValRef* ref) { return ValLogic(TValRef::Val(ref), false); }

// A number parameter rounded to an integer; a missing one counts as 0.
int64_t RoundedNumber(const TValRef* ref) { return std::llround(static_cast<double>(ValFloat(TValRef::Val(ref), 0))); }

// The cast gives nil both for no modifier and for one of another kind, so one check covers both.
// The raise must not return, since the pointer is dereferenced right after it.
TSingleModifier& ReverseSingleModifier(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.Modifier());
  if (modifier == nullptr) RaiseAlgorithmError("not assigned(SingleModifier)");
  return *modifier;
}

// The edited value of a single reverse impulse.
const TCustomVal* ReverseValue(const TOutReverseExec& exec) {
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  // Only the impulse is checked here. Its Value is handed back as it is and can be nil, a case the
  // reverse of TOutFunc_LogicNot provides for.
  if (impulse == nullptr) RaiseAlgorithmError("not assigned(SingleReverseImpulse)");
  return impulse->Value;
}

// Call it after the base FillDecl, whose fields it overwrites. The value classes pass shapes 172
// with no_old_value 0, the list classes 156 with 1.
void FillPresenceDecl(TOutFuncDecl& decl, TClass cls, const char* caption, const char* description,
                      const char* sign, uint8_t source_shapes, uint8_t no_old_value) {
  decl.FuncClass = cls;
  decl.Caption = caption;
  decl.Description = description;
  decl.Sign = sign;
  decl.SourceIDT = 1;
  decl.SourceShapes = source_shapes;
  decl.NoOldValue = no_old_value;
}

// The single-value locker and the list locker share these captions, so a changed text shows in
// both declarations.
const char* const kLockedCaption = "Передача значения с логической блокировкой";
const char* const kNearLockCaption = "значение для блокирования передачи у источника";
const char* const kFarLockCaption = "значение для блокирования передачи у цели";

}  // namespace

const TSysLog& OutFuncSimplestLog() {
  // Made on the first call and kept until the program ends; the start-up calls it early so that
  // the channel exists from then on.
  static const TSysLog log("omOutFuncSimplest");
  return log;
}

void OutFuncSimplestInitialize() {
  OutFuncSimplestLog();
  TFuncManager& manager = FuncManager();
  // Keep the first seven classes in this order and add new ones behind them: the data engine takes
  // the first seven registry positions as its defaults.
  for (TClass cls : {TOutFunc_AtomEqual::StaticClass(), TOutFunc_ListEqual::StaticClass(),
                     TOutFunc_AtomEqualContext::StaticClass(), TOutFunc_HaveData::StaticClass(),
                     TOutFunc_NotHaveData::StaticClass(), TOutFunc_EqualWithLogicLocker::StaticClass(),
                     TOutFunc_LogicNot::StaticClass(), TOutFunc_AtomStoredValueInitialized::StaticClass(),
                     TOutFunc_HaveDataInList::StaticClass(), TOutFunc_NotHaveDataInList::StaticClass(),
                     TOutFunc_EqualWithKeyAndLogicLocker::StaticClass(),
                     TListOutFunc_EqualWithLogicLocker::StaticClass(), TOutFunc_AtomEqualByElem::StaticClass(),
                     TOutFunc_ObjHierTopVal::StaticClass()})
    manager.PlugFuncClass(fkOutgoing, cls);
  // Runs after the loop so that the default classes above are plugged first.
  PlugTimeOutFuncs(manager);
}

void OutFuncSimplestFinalize() {}

// --- TOutFunc_AtomEqual and its kin ---

void TOutFunc_AtomEqual::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_AtomEqual::StaticClass();
  decl.Caption = "Равно";
  decl.Description = "Дублирование хранимого значения";
  decl.Sign = "=";
  // Descendants that call this FillDecl inherit the permission to reverse; those that cannot write
  // a value back must set it to 0 again, as TOutFunc_AtomEqualByElem and TOutFunc_ObjHierTopVal
  // do.
  decl.AcceptsReverse = 1;
}

// The physic decides the shape: 168 is 160 + 8 and 164 is 160 + 4, the same split KeyParamPair
// makes for keys.
uint8_t TOutFunc_AtomEqual::ResultShapes() const {
  switch (PhysicComplexity(Physic())) {
    case vcSimple:
      return 168;
    case vcInterval:
      return 164;
    default:
      RaiseCaseError("BaseComplex");
  }
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqual::Calculate(TOutExec& exec) { return Pass(exec); }

void TOutFunc_AtomEqual::ReverseExecute(TOutReverseExec& exec) {
  TSingleModifier& modifier = ReverseSingleModifier(exec);
  // Modifier and impulse are both checked before this point, so a failed check leaves the modifier
  // untouched. The modifier takes ownership of what it gets, hence a clone: the impulse keeps its
  // own value.
  modifier.SetNewValue(TCustomVal::Clone(ReverseValue(exec), true));
}

void TOutFunc_AtomEqualContext::FillDecl(TOutFuncDecl& decl) const {
  // The reverse permission stays on from the base, and so does the base's ReverseExecute, which
  // writes the value alone and does not look at the key.
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.FuncClass = TOutFunc_AtomEqualContext::StaticClass();
  decl.Caption = "Равно с ключом";
  decl.Description = "Дублирование хранимого значения + ключом";
  decl.Sign = "=+key";
  decl.AllowsMulti = 1;
  decl.NearParam = 2;
  decl.NearCaption = "ключ";
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualContext::Calculate(TOutExec& exec) {
  // The key travels in the result's OldRef, borrowed like the value itself, so the near parameter
  // must stay alive as long as the result is in use.
  return Pass(exec, TValRef::Val(exec.NearRef.get()));
}

// Static so that TOutFunc_EqualWithKeyAndLogicLocker can describe its key the same way. It does
// not set info.Decl; the caller has to do that.
void TOutFunc_AtomEqualContext::KeyParamPair(const TOwnerKeyInfo* owner, TOutParamInfo& info) {
  if (owner == nullptr) {
    info.IDT = kAnyIDT;
    // 172 is 160 + 8 + 4, so with no owner description both the simple and the interval shape are
    // allowed.
    info.Shapes = 172;
  } else {
    info.IDT = owner->KeyIDT;
    switch (owner->KeyComplex) {
      case vcSimple:
        info.Shapes = 160 + 8;
        break;
      case vcInterval:
        info.Shapes = 160 + 4;
        break;
      default:
        RaiseCaseError("AComplex");
    }
  }
  // Looked up after the branches because either of them may have set IDT.
  info.ParamType = TypeByIDOrNil(info.IDT);
}

void TOutFunc_AtomEqualContext::ParamInfo(int32_t, bool, TOutParamInfo& info) const {
  info.Decl = OutDecl();
  // info is input and output at once: the caller fills Owner, or leaves it nil, before the call,
  // and the type and shapes come back in the same record.
  KeyParamPair(info.Owner, info);
}

void TOutFunc_AtomEqualContext::GetOwnerKeyInfo(const TOwnerKeyInfo* info, int32_t, TOwnerKeyInfo& rec) const {
  // Without a description rec keeps its old contents, so the caller must initialize it beforehand.
  if (info != nullptr) rec = *info;
}

void TOutFunc_AtomEqualByElem::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.FuncClass = TOutFunc_AtomEqualByElem::StaticClass();
  decl.Caption = "Равно с блокировкой по номеру элемента массива";
  decl.Description =
      "Применять для передачи значения в заданный номер элемента массива. Номер элемента - число.";
  decl.Sign = "= по номеру элемента";
  // Takes back the permission set by the base: a blocked element arrives empty, so the received
  // value does not tell what is stored.
  decl.AcceptsReverse = 0;
  decl.AllowsMulti = 1;
  decl.NearParam = 1;
  decl.NearCaption = "Номер элемента массива";
  decl.FarParam = 1;
  decl.FarCaption = "Номер элемента массива";
}

// Zero means "no number given". Numbers 2 and 2 pass whatever the bit is, 2 and 3 block whatever
// it is, and 3 with 0 passes bit 3 but blocks bit 4.
bool TOutFunc_AtomEqualByElem::Blocked(int64_t near_number, int64_t far_number, int32_t bit) {
  if (near_number < 0 || far_number < 0) {
    // Turns a negative number into the pair 1 and 2, two different non-zero numbers, which the
    // next test blocks for every bit. With -1 and 0 the transfer is therefore blocked, not treated
    // as half given.
    near_number = 1;
    far_number = 2;
  }
  // With both numbers given they are compared with each other and the bit plays no part.
  if (near_number != 0 && far_number != 0) return near_number != far_number;
  if (near_number == 0 && far_number == 0) return false;
  // Reached with exactly one number non-zero; the bit is compared with both, the zero included.
  return bit != near_number && bit != far_number;
}

void TOutFunc_AtomEqualByElem::ParamInfo(int32_t, bool, TOutParamInfo& info) const {
  Pair(info, *this, kNumericIDT, 168);
}

void TOutFunc_AtomEqualByElem::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kNumericIDT, 168);
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualByElem::Calculate(TOutExec& exec) {
  // A parameter that is not declared counts as 0, like a declared one without a value. Rounding
  // comes before the sign test in Blocked: -0.4 becomes 0 and means "not given", while -0.5
  // becomes -1 and blocks.
  const int64_t near_number = HasNear() ? RoundedNumber(exec.NearRef.get()) : 0;
  const int64_t far_number = HasFar() ? RoundedNumber(exec.FarRef.get()) : 0;
  if (!Blocked(near_number, far_number, exec.Bit)) return Pass(exec);
  // A blocked element yields an empty value instead of the nil answer the single-value lockers
  // give.
  return EmptiedCopy(exec);
}

void TOutFunc_ObjHierTopVal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.FuncClass = TOutFunc_ObjHierTopVal::StaticClass();
  decl.Caption = "значение из вершины объектной иерархии";
  decl.Description = decl.Caption;
  decl.Sign = decl.Caption;
  decl.AcceptsReverse = 0;
}

std::unique_ptr<TOutResult> TOutFunc_ObjHierTopVal::Calculate(TOutExec& exec) {
  if (exec.Obj == nullptr || !exec.Obj->HasHierarchy()) return Pass(exec);
  // The climb moves the object it works on, so it runs on a copy; otherwise exec.Obj would end up
  // pointing at the top for whoever uses the record next.
  std::unique_ptr<TStructVal> top = exec.Obj->Copy();
  // Taken once from the starting class, after HasHierarchy was confirmed, and used for each step
  // of the climb.
  const int32_t hierarchy_ida = top->Type()->HierarchyAttr->IDA;
  // An object that is already the top skips the loop, and its attribute is read below like that of
  // any other top.
  while (!top->IsHierarchyTop()) {
    top->Descend(hierarchy_ida, 0);
    // A superior of a class without the hierarchy ends the climb.
    if (!top->HasHierarchy()) break;
  }
  // The functional's own attribute goes first; the attribute being read stands in for it. With
  // neither there is nothing to read at the top, and the stored value is passed on.
  TAttr* owner = Owner == nullptr ? exec.Attr : Owner;
  if (owner == nullptr) return Pass(exec);
  auto result = std::make_unique<TOutResult>();
  // The value is read for the same bit as the request. It is new and owned by the result, because
  // the top object is freed when this method returns.
  std::unique_ptr<TCustomVal> value = top->ReadAttr(owner->IDA, exec.Bit);
  // When the top holds no value, the result stays present with a nil ValueRef, which differs from
  // a blocked transfer.
  if (value != nullptr) result->ValueRef = std::make_unique<TValRef>(std::move(value));
  return result;
}

// --- logic answers ---

void TOutFunc_AtomStoredValueInitialized::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_AtomStoredValueInitialized::StaticClass();
  decl.Caption = "Инициализированность хранимого значения";
  decl.Description = "Инициализированность хранимого значения. True, если инициализировано.";
  decl.Sign = "Init";
}

TType* TOutFunc_AtomStoredValueInitialized::ResultType() const { return LogicType(); }

std::unique_ptr<TOutResult> TOutFunc_AtomStoredValueInitialized::Calculate(TOutExec& exec) {
  const TCustomVal* stored = StoredValue(exec);
  if (stored == nullptr) return LogicResult(false);
  const TAtomValue* atom = ValAtom(stored);
  // A value from which no atom can be taken counts as not initialized, the same as a null atom.
  return LogicResult(atom != nullptr && !atom->IsNull());
}

void TOutFunc_LogicNot::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_LogicNot::StaticClass();
  decl.Caption = "Логическое отрицание";
  decl.Description = decl.Caption;
  decl.Sign = "NOT";
  decl.SourceIDT = kLogicIDT;
  decl.AcceptsReverse = 1;
}

TType* TOutFunc_LogicNot::ResultType() const { return LogicType(); }

std::unique_ptr<TOutResult> TOutFunc_LogicNot::Calculate(TOutExec& exec) {
  const TCustomVal* stored = StoredValue(exec);
  if (stored == nullptr) return LogicResult(true);
  return LogicResult(!ValLogic(stored, false));
}

// Undoes Calculate: an edited true is stored as false, which Calculate then shows as true again.
void TOutFunc_LogicNot::ReverseExecute(TOutReverseExec& exec) {
  TSingleModifier& modifier = ReverseSingleModifier(exec);
  const TCustomVal* edited = ReverseValue(exec);
  std::unique_ptr<TCustomVal> stored = TCustomVal::Clone(edited, true);
  // An impulse without a value gives no clone, so a fresh value of the attribute's type is made to
  // hold the answer.
  if (stored == nullptr) stored = ValueEngine().NewValueByPhysic(ValueType(), PhysicSingle);
  // The truth is read from the edited value, not from the clone, which may be a fresh one. A
  // missing edit counts as false and so stores true.
  SetValLogic(stored.get(), !ValLogic(edited, false));
  modifier.SetNewValue(std::move(stored));
}

// --- the logic lockers ---

bool TOutFunc_EqualWithLogicLocker::Locked(bool has_near, const TValRef* near_ref, bool has_far,
                                           const TValRef* far_ref) {
  // A parameter that is not given never locks; a given one must hold true. Near true with far
  // false locks, near true with no far passes, and with neither given the transfer is open.
  return (has_near && !LogicOf(near_ref)) || (has_far && !LogicOf(far_ref));
}

void TOutFunc_EqualWithLogicLocker::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_EqualWithLogicLocker::StaticClass();
  decl.Caption = kLockedCaption;
  decl.Description = decl.Caption;
  decl.Sign = decl.Caption;
  decl.AcceptsReverse = 1;
  decl.NearParam = 1;
  decl.NearCaption = kNearLockCaption;
  decl.FarParam = 1;
  decl.FarCaption = kFarLockCaption;
}

void TOutFunc_EqualWithLogicLocker::ParamInfo(int32_t, bool, TOutParamInfo& info) const {
  Pair(info, *this, kLogicIDT, 232);
}

void TOutFunc_EqualWithLogicLocker::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kLogicIDT, 168);
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithLogicLocker::Calculate(TOutExec& exec) {
  // The nil answer tells the caller that the transfer is blocked, before any result is built.
  if (Locked(HasNear(), exec.NearRef.get(), HasFar(), exec.FarRef.get())) return nullptr;
  return Pass(exec);
}

void TOutFunc_EqualWithLogicLocker::ReverseExecute(TOutReverseExec& exec) {
  // Bit 1 of OutFlags says that the near lock is given and bit 4 the far one; with OutFlags 1 the
  // far reference is not looked at. The test stands before the modifier is touched, so a blocked
  // reverse changes nothing. The error gets its own copy of the object's address, or nil without
  // an object.
  if (Locked((exec.OutFlags & 1) != 0, exec.NearRef.get(), (exec.OutFlags & 4) != 0, exec.FarRef.get()))
    throw ETransactError(
        "реверс не может отработать в данное значение, так как передача блокирована логическим значением", false,
        exec.Bit(), exec.Attr(), exec.Obj() == nullptr ? nullptr : CloneDataAddr(exec.Obj()->Address()));
  TSingleModifier& modifier = ReverseSingleModifier(exec);
  modifier.SetNewValue(TCustomVal::Clone(ReverseValue(exec), true));
}

void TOutFunc_EqualWithKeyAndLogicLocker::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_EqualWithKeyAndLogicLocker::StaticClass();
  decl.Caption = "Передача значения с логической блокировкой и ключом";
  decl.Description = decl.Caption;
  decl.Sign = decl.Caption;
  decl.NearParam = 2;
  decl.NearCaption = "ключ";
  decl.NearParam2 = 2;
  // The second near parameter's caption has no field of its own in the declaration.
}

void TOutFunc_EqualWithKeyAndLogicLocker::ParamInfo(int32_t, bool second, TOutParamInfo& info) const {
  // Needed for the key branch, since KeyParamPair leaves Decl alone; Pair sets it again for the
  // lock.
  info.Decl = OutDecl();
  if (second) {
    Pair(info, *this, kLogicIDT, 168);
    return;
  }
  TOutFunc_AtomEqualContext::KeyParamPair(info.Owner, info);
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithKeyAndLogicLocker::Calculate(TOutExec& exec) {
  // Here the lock is mandatory: no test asks whether it was given, so a missing one counts as
  // false and blocks. In TOutFunc_EqualWithLogicLocker a lock that is not given lets the value
  // through.
  if (!LogicOf(exec.ExtraRef.get())) return nullptr;
  return Pass(exec, TValRef::Val(exec.NearRef.get()));
}

// --- lists ---

void TOutFunc_ListEqual::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_ListEqual::StaticClass();
  decl.Caption = "Равно";
  decl.Description = "Дублирование хранимого значения";
  decl.Sign = "=";
  decl.AllowsMulti = 1;
  decl.OutOption1 = 1;
}

std::unique_ptr<TOutResult> TOutFunc_ListEqual::Calculate(TOutExec& exec) {
  // The whole list goes out in a single answer, so there is nothing to deliver for a later
  // counter.
  if (exec.Counter != 0) RaiseError("недопустимый вызов");
  return Pass(exec);
}

void TOutFunc_ListEqual::ReverseExecute(TOutReverseExec& exec) {
  auto* impulse = dynamic_cast<TIterateListReverseImpulse*>(exec.Impulse);
  if (impulse == nullptr) RaiseIfElseError("LI is ...");
  // Key and value may each be nil, which is why the error text below tests both before asking for
  // their text.
  const TAtomValue* key = impulse->Addr1;
  const TAtomValue* value = impulse->Addr2;
  // Insertion needs no search and goes straight to the base's helper. Whatever is neither an
  // insertion nor a deletion raises an error before the list is touched.
  if (dynamic_cast<TInsertListReverseImpulse*>(impulse) != nullptr) {
    ReverseInsert(exec, key, value);
    return;
  }
  if (dynamic_cast<TDeleteListReverseImpulse*>(impulse) == nullptr) RaiseIfElseError("ILI is ...");
  TListModifier* modifier = exec.ListModifier();
  if (modifier == nullptr || modifier->List() == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  // Locate also makes the found element the current one, and ReverseDeleteCurrent deletes the
  // current element. Nothing may move the list between the two calls.
  if (!modifier->List()->Locate(0, key, value))
    throw ETransactError(Format("Элемент списка не найден Key=%s Val=%s", key == nullptr ? "" : key->GetText().c_str(),
                                value == nullptr ? "" : value->GetText().c_str()),
                         false, exec.Bit(), exec.Attr(),
                         exec.Obj() == nullptr ? nullptr : CloneDataAddr(exec.Obj()->Address()));
  ReverseDeleteCurrent(exec);
}

// The incoming description is ignored: the key data come from the functional's own attribute. rec
// is always written, with 0 for whatever the attribute does not supply.
void TOutFunc_ListEqual::GetOwnerKeyInfo(const TOwnerKeyInfo*, int32_t, TOwnerKeyInfo& rec) const {
  const TAttr* owner = Owner;
  rec.KeyIDT = owner == nullptr || owner->KeyType == nullptr ? 0 : owner->KeyType->IDT;
  rec.KeyComplex = owner == nullptr ? 0 : owner->KeyComplex;
}

void TListOutFunc_EqualWithLogicLocker::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TListOutFunc_EqualWithLogicLocker::StaticClass();
  decl.Caption = kLockedCaption;
  decl.Description = decl.Caption;
  decl.Sign = decl.Caption;
  decl.NearParam = 1;
  decl.NearCaption = kNearLockCaption;
  decl.FarParam = 1;
  decl.FarCaption = kFarLockCaption;
}

void TListOutFunc_EqualWithLogicLocker::ParamInfo(int32_t, bool, TOutParamInfo& info) const {
  Pair(info, *this, kLogicIDT, 232);
}

void TListOutFunc_EqualWithLogicLocker::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kLogicIDT, 168);
}

std::unique_ptr<TOutResult> TListOutFunc_EqualWithLogicLocker::Calculate(TOutExec& exec) {
  if (!TOutFunc_EqualWithLogicLocker::Locked(HasNear(), exec.NearRef.get(), HasFar(), exec.FarRef.get()))
    return Pass(exec);
  const TType* declared = AType();
  // Checked once the lock has closed the transfer. An unknown declared type is treated like a
  // non-class one and gets the emptied copy, which is itself nil when no list is stored.
  if (declared != nullptr && declared->IsClass()) return nullptr;
  return EmptiedCopy(exec);
}

// --- presence of data ---

void TOutFunc_HaveData::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  FillPresenceDecl(decl, StaticClass(), "Наличие данных",
                   "Наличие данных в значении. = true, если данные есть. Например, если число <> 0, то "
                   "результат = true)",
                   "Наличие данных", 172, 0);
}
TType* TOutFunc_HaveData::ResultType() const { return LogicType(); }
std::unique_ptr<TOutResult> TOutFunc_HaveData::Calculate(TOutExec& exec) { return LogicResult(HasData(exec)); }

void TOutFunc_NotHaveData::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  FillPresenceDecl(decl, StaticClass(), "Отсутствие данных",
                   "Отсутствие данных в значении. = true, если данных нет. Например, если число = 0, то "
                   "результат = true.",
                   "Отсутствие данных", 172, 0);
}
TType* TOutFunc_NotHaveData::ResultType() const { return LogicType(); }
std::unique_ptr<TOutResult> TOutFunc_NotHaveData::Calculate(TOutExec& exec) { return LogicResult(!HasData(exec)); }

void TOutFunc_HaveDataInList::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  FillPresenceDecl(decl, StaticClass(), "Наличие данных",
                   "Наличие данных в списке. = true, если количество элементов > 0", "Наличие данных в списке", 156,
                   1);
}
TType* TOutFunc_HaveDataInList::ResultType() const { return LogicType(); }
std::unique_ptr<TOutResult> TOutFunc_HaveDataInList::Calculate(TOutExec& exec) {
  return LogicResult(HasData(exec));
}

void TOutFunc_NotHaveDataInList::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  FillPresenceDecl(decl, StaticClass(), "Отсутствие данных",
                   "Отсутствие данных в списоке. = true, если количество элементов = 0.", "Отсутствие данных", 156,
                   1);
}
TType* TOutFunc_NotHaveDataInList::ResultType() const { return LogicType(); }
std::unique_ptr<TOutResult> TOutFunc_NotHaveDataInList::Calculate(TOutExec& exec) {
  return LogicResult(!HasData(exec));
}

}  // namespace qx
