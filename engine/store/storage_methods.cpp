/*
 * Answers reads of attributes whose values are not kept in the object: by running a calculation,
 * from the session's user, or from the context of an enclosing calculation.
 * StoreFunctionalInitialize creates one instance of each method and registers it under its mode,
 * and StoreFunctionalFinalize takes them out again. The methods meet in the thread's session: a
 * dynamic read pushes context values there before it runs the calculation, and TStoreOpenCtx
 * searches the same stack while that calculation is running.
 */
#include "engine/store/storage_methods.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"

namespace qx {

const TSysLog& StoreFunctionalLog() {
  static const TSysLog log("omStoreFunctional");
  return log;
}

namespace {

[[noreturn]] void RefuseWrite() { RaiseAlgorithmError("недопустимый вызов"); }

// For the dynamic read, which cannot work without a session. The user and context methods test
// ThreadContext themselves and treat a missing session as no value.
TSessionContext& RequireContext() {
  TSessionContext* context = ThreadContext();
  if (context == nullptr) RaiseAlgorithmError("not assigned(ThreadContext)");
  return *context;
}

// Undoes a dynamic read's session state on every way out: the context pairs it pushed and the
// loop-trap level it entered.
class TDynamicReadScope {
public:
  explicit TDynamicReadScope(TSessionContext& context) : context_(context) {}
  ~TDynamicReadScope() {
    // Undone in the reverse order of entry: the trap level was entered after the pairs were
    // pushed.
    if (trapped_) context_.LeaveLoopTrap();
    context_.CloseCtxStack().Pop(pushed_);
  }
  // A copy would leave the trap and pop the pairs a second time.
  TDynamicReadScope(const TDynamicReadScope&) = delete;
  TDynamicReadScope& operator=(const TDynamicReadScope&) = delete;

  void Pushed(int32_t count) { pushed_ = count; }
  // The level counts from the moment it is entered, also when entering it raises.
  void EnterTrap() {
    trapped_ = true;
    context_.EnterLoopTrap();
  }

private:
  TSessionContext& context_;
  int32_t pushed_ = 0;
  bool trapped_ = false;
};

// A modifier for the computation of the attribute: over a new inner list bound to the attribute
// for a list, else a single modifier.
std::unique_ptr<TModifier> NewComputeModifier(TAttr& attr) {
  if (!attr.IsMulti()) return std::make_unique<TSingleModifier>(nullptr, nullptr, nullptr);
  // The new list knows nothing of the attribute, so element type, method, complexity and key rules
  // are copied over before the calculation fills it.
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = attr.ValueType();
  list->Method = PhysicMethod(attr.Physic);
  list->Complex = PhysicComplexity(attr.Physic);
  list->KeyType = attr.KeyType;
  list->KeyComplex = attr.KeyComplex;
  list->Unique = attr.Flag(kAttrKeyUnique);
  return std::make_unique<TListModifier>(std::move(list));
}

}  // namespace

// --- not stored ---

bool TStoreNotStored::GetFlag4(TStructVal&, int32_t, int32_t) { return false; }
bool TStoreNotStored::GetFlag8(TStructVal&, int32_t, int32_t) { return false; }
bool TStoreNotStored::GetFlag16(TStructVal&, int32_t, int32_t) { return false; }
void TStoreNotStored::SetState(TStructVal&, int32_t, uint8_t, int32_t) { RefuseWrite(); }
void TStoreNotStored::SetFlag4(TStructVal&, int32_t, bool, int32_t) { RefuseWrite(); }
void TStoreNotStored::SetFlag8(TStructVal&, int32_t, bool, int32_t) { RefuseWrite(); }
void TStoreNotStored::SetFlag16(TStructVal&, int32_t, bool, int32_t) { RefuseWrite(); }
void TStoreNotStored::WriteValue(TStructVal&, int32_t, int32_t, const TCustomVal*, uint8_t) { RefuseWrite(); }
void TStoreNotStored::WriteData(TStructVal&, int32_t, int32_t, const void*, int32_t, uint8_t) { RefuseWrite(); }

const uint8_t* TStoreNotStored::ReadData(TStructVal&, int32_t, int32_t, int32_t& size) {
  size = 0;
  return nullptr;
}

// --- computed on every read ---

std::unique_ptr<TCustomVal> TStoreDynamic::ReadValue(TStructVal& obj, int32_t ida, int32_t element) {
  TAttr* attr = obj.AttrByID(ida);
  auto* calc = attr == nullptr ? nullptr : dynamic_cast<TCalcIncomingFunc*>(attr->CalcFunc());
  // Tested before RequireContext, so an attribute without a calculation answers null even on a
  // thread without a session.
  if (calc == nullptr) return nullptr;
  TSessionContext& context = RequireContext();
  const TType* type = attr->AType;
  // The object's address is part of the cache key, so an object without one is computed on each
  // read, as lists are.
  const bool cached = attr->IsSingle() && type != nullptr && type->Kind >= tkcAtomic && type->Kind <= tkcUnbounded &&
                      obj.Address() != nullptr;
  if (cached) {
    TCustomVal* hit = nullptr;
    // The caller gets a clone, since it will own the result while the cache keeps its entry.
    if (context.CachedValue(*obj.Address(), ida, element, hit)) return hit->Clone();
  }
  std::unique_ptr<TCustomVal> answer;
  {
    // The block ends the session state before the answer is cached. If the calculation raises, the
    // scope still unwinds and nothing reaches the cache.
    TDynamicReadScope scope(context);
    scope.Pushed(FuncServices().PushContextValues(obj, *attr, element));
    scope.EnterTrap();
    std::unique_ptr<TModifier> modifier = NewComputeModifier(*attr);
    TRecalcInExec exec(&obj, modifier.get(), attr, element);
    calc->Execute(exec, 1);
    // Copied because the modifier and its value are destroyed at the end of this block.
    answer = TCustomVal::Clone(modifier->NewValue(), true);
  }
  // Done before CacheValue, so that the value handed to the cache is already bound to the
  // attribute. A null answer is not cached and is computed again on the next read.
  if (auto* atom = dynamic_cast<TAtomVal*>(answer.get())) atom->Entity = attr;
  if (cached && answer != nullptr) context.CacheValue(*obj.Address(), ida, element, *answer);
  return answer;
}

// --- the current user ---

std::unique_ptr<TAtomDataAddr> TStoreUserObject::UserAddress() {
  TSessionContext* context = ThreadContext();
  if (context == nullptr || context->User() == 0) return nullptr;
  return TAtomDataAddr::CreateFor(static_cast<uint32_t>(context->User()));
}

uint8_t TStoreUserObject::GetState(TStructVal&, int32_t, int32_t) {
  TSessionContext* context = ThreadContext();
  // The same test as in UserAddress, so state 1 goes together with an address being asked for and
  // state 2 with a null value.
  return context != nullptr && context->User() != 0 ? 1 : 2;
}

std::unique_ptr<TCustomVal> TStoreUserObject::ReadValue(TStructVal&, int32_t, int32_t) {
  std::unique_ptr<TAtomDataAddr> address = UserAddress();
  if (address == nullptr) return nullptr;
  return ValueEngine().WrapAtom(FuncServices().UserRefType(), std::move(address), vcSimple);
}

std::unique_ptr<TCustomVal> TStoreUserVarsObject::ReadValue(TStructVal&, int32_t, int32_t) {
  std::unique_ptr<TAtomDataAddr> address = UserAddress();
  if (address == nullptr) return nullptr;
  address->AddStepOf(static_cast<uint32_t>(FuncServices().UserVarsIDA()), 1);
  return ValueEngine().WrapAtom(FuncServices().UserRefType(), std::move(address), vcSimple);
}

// --- the enclosing computation's context ---

std::unique_ptr<TCustomVal> TStoreOpenCtx::ReadValue(TStructVal& obj, int32_t ida, int32_t) {
  TSessionContext* context = ThreadContext();
  TAttr* attr = obj.AttrByID(ida);
  if (context == nullptr || attr == nullptr) return nullptr;
  // The object serves only to turn the IDA into the attribute that is searched for. The copy is
  // needed because the stack entry goes away when the enclosing computation ends.
  return TCustomVal::Clone(context->CloseCtxStack().Find(attr), true);
}

// --- the unit ---

namespace {

struct TStoreMethods {
  TStoreDynamic dynamic;
  TStoreUserObject user;
  TStoreUserVarsObject user_vars;
  TStoreOpenCtx open_ctx;
};

std::unique_ptr<TStoreMethods>& Methods() {
  static std::unique_ptr<TStoreMethods> methods;
  return methods;
}

}  // namespace

void StoreFunctionalInitialize() {
  // Called for its effect: the static log channel is constructed at start-up and not at its first
  // use.
  StoreFunctionalLog();
  // A repeated call keeps the installed methods; replacing them would free objects that the
  // registered pointers still name.
  if (Methods() != nullptr) return;
  Methods() = std::make_unique<TStoreMethods>();
  SetStoreMethod(1, &Methods()->dynamic);
  SetStoreMethod(2, &Methods()->user);
  SetStoreMethod(3, &Methods()->user_vars);
  SetStoreMethod(4, &Methods()->open_ctx);
}

void StoreFunctionalFinalize() {
  // The registrations are cleared before the objects are freed, so no mode is left pointing at a
  // destroyed method. With Methods() empty again, a later StoreFunctionalInitialize installs a new
  // set.
  for (uint8_t mode = 1; mode <= 4; ++mode) SetStoreMethod(mode, nullptr);
  Methods().reset();
}

}  // namespace qx
