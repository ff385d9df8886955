/*
 * Carries an impulse from a socket to the functional of the receiving attribute and stores what
 * that functional computes. SendEventImpulse wraps a wave phase and a copy of the value into an
 * impulse and hands it to DeliverImpulse, which picks the receiver by the socket's Code2: 3 checks
 * a limit, 1 fills an initial value, another place runs its calculating functional. NeedsFullCalc
 * tells whether the place must be computed from scratch. Computation works on a TModifyScope that
 * is committed only after Execute has returned, so an exception skips the commit.
 */
#include "engine/data/incoming_impulse.h"

#include <string>

#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "engine/functionals/incoming_base.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/declared/decl_attrs.h"
#include "model/session/transaction_engine.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace qx {

// Only the address of the socket is kept, so the socket must outlive the impulse, while the source
// value is owned here.
TFullIncomingImpulse::TFullIncomingImpulse(TStructVal* source_obj, TSocket& socket, int32_t element,
                                           std::unique_ptr<TValRef> source_value)
    : Socket(&socket), Element(element), source_value_(std::move(source_value)) {
  SetObject(source_obj);
  SetNumber(socket.Code1);
}

namespace {

// Socket flag: the impulse is not delivered while a modifier of the receiving value is pending.
constexpr int kSockNotWhilePending = 7;
constexpr uint8_t kStatePending = 3;

bool SocketSwitchedOff(const TAttr& attr, const TSocket& socket) {
  TSocketsRec rec;
  attr.Sockets->GetSlot(socket.IDS, rec);
  return rec.Mark != 0;
}

std::string ObjAddressText(const TStructVal& obj) {
  return obj.Address() != nullptr ? obj.Address()->GetText() : std::to_string(obj.ObjectID());
}

// Writes the timing line when the run took strictly longer than the configured milliseconds.
class TExecTiming {
public:
  // The limit is read once, so start and end of the run use the same setting; zero or less
  // switches the timing off.
  TExecTiming(TStructVal& obj, TAttr& attr, TFunctional& func)
      : obj_(obj), attr_(attr), func_(func), limit_(QXGlobalInfo().LogInFuncCalcTime()) {
    if (limit_ > 0) start_ = CurrentClock().TickCount64();
  }
  // Being a destructor, this also reports a run that ended in an exception. With a limit of 100, a
  // run of 100 ms is silent and one of 101 ms is logged.
  ~TExecTiming() {
    if (limit_ <= 0) return;
    const uint64_t elapsed = CurrentClock().TickCount64() - start_;
    if (elapsed <= static_cast<uint64_t>(limit_)) return;
    TSessionContext* session = ThreadContext();
    const std::string indent = session == nullptr ? std::string() : session->LogIndent();
    TransactionEngineLog().Write(Format(". %s Функционал исполнялся %d ms. Obj: %s;   Type: %s;  Attr: %s  Func:%s",
                                        indent, static_cast<int64_t>(elapsed), ObjAddressText(obj_),
                                        EntityName(obj_.Entity), attr_.FullName(), func_.ClassName()));
  }
  TExecTiming(const TExecTiming&) = delete;
  TExecTiming& operator=(const TExecTiming&) = delete;

private:
  TStructVal& obj_;
  TAttr& attr_;
  TFunctional& func_;
  int32_t limit_;
  uint64_t start_ = 0;
};

}  // namespace

bool TDataEngine::NeedsFullCalc(TStructVal& obj, TAttr& attr, int32_t param_index, uint8_t place, int32_t element) {
  const uint8_t state = StoreOf(attr).GetState(obj, attr.IDA, element);
  if (state == 0 || state == 2) return true;
  // Beyond the state, only a multi attribute can ask for a full calculation, and there its
  // functional decides.
  if (place == 0 || !attr.IsMulti()) return false;
  auto* func = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(place));
  if (func == nullptr) return false;
  TNeedsRecalcRec rec;
  rec.Func = func;
  rec.Obj = &obj;
  rec.Attr = &attr;
  rec.Element = element;
  rec.ParamIndex = param_index;
  return func->NeedsRecalc(rec);
}

void TDataEngine::InitAttrValue(TStructVal& obj, TAttr& attr, TIncomingImpulse* impulse, int32_t element) {
  auto* func = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(1));
  if (func == nullptr) return;
  TModifyScope modify(*this, &obj, &attr, mcValue, element);
  TFullInExec exec(impulse, &obj, modify->GetModifier(), &attr, element, 1);
  exec.Modify = modify.get();
  func->Execute(exec, 1);
  modify.Commit();
}

void TDataEngine::DeliverImpulse(TStructVal& obj, TAttr& attr, TFullIncomingImpulse& impulse, int32_t element) {
  TSocket& socket = *impulse.Socket;
  if (SocketSwitchedOff(attr, socket)) return;
  if (socket.Flag(kSockNotWhilePending) && StoreOf(attr).GetState(obj, attr.IDA, element) == kStatePending) return;
  const uint8_t place = socket.Code2;
  // A limit place changes no value: the condition holds or an error is raised, so no modification
  // is opened.
  if (place == 3) {
    auto* limit = dynamic_cast<TLimitIncomingFunc*>(attr.LimitFunc());
    if (limit == nullptr) return;
    TLimitCondParams params;
    params.Obj = &obj;
    params.Attr = &attr;
    params.Bit = element;
    params.Impulse = &impulse;
    if (!limit->CheckCondition(params)) RaiseLimitError(obj, attr, params.ErrorText);
    return;
  }
  const bool full = NeedsFullCalc(obj, attr, socket.Code1, place, element);
  if (place == 1) {
    // An initial value is computed only when NeedsFullCalc asks for it; otherwise the impulse ends
    // here without effect.
    if (full) InitAttrValue(obj, attr, &impulse, element);
    return;
  }
  auto* func = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(place));
  if (func == nullptr) return;
  // The condition groups as (full or Store is 1), so such an attribute gets mode 1 even when
  // NeedsFullCalc said no.
  const uint8_t mode = full || attr.Store == 1 ? 1 : 0;
  TModifyScope modify(*this, &obj, &attr, mcValue, element);
  try {
    // Declared inside the try block, so the measured time ends before Commit and leaves its cost
    // out.
    TExecTiming timing(obj, attr, *func);
    TFullInExec exec(&impulse, &obj, modify->GetModifier(), &attr, element, place);
    exec.Modify = modify.get();
    func->Execute(exec, mode);
  } catch (const std::exception& e) {
    // A transaction error passes on without this log entry; other standard exceptions are logged
    // first. Both are rethrown unchanged.
    if (dynamic_cast<const ETransactError*>(&e) == nullptr) LogModifyFailure(*modify);
    throw;
  }
  modify.Commit();
}

void TDataEngine::SendEventImpulse(TStructVal& obj, TAttr& attr, const TValRef* value_ref, TSocket& socket,
                                   TWavePhase phase, int32_t element) {
  // DeliverImpulse tests the same switch, but asking here first spares the deep copy of the value
  // for an incoming socket.
  if (socket.IsIn() && SocketSwitchedOff(attr, socket)) return;
  std::unique_ptr<TValRef> copy;
  if (value_ref != nullptr && value_ref->Val() != nullptr)
    copy = std::make_unique<TValRef>(value_ref->Val()->Clone(true));
  TFullIncomingImpulse impulse(nullptr, socket, element, std::move(copy));
  impulse.SetData(std::make_unique<TUREventIID>(phase));
  DeliverImpulse(obj, attr, impulse, element);
}

}  // namespace qx
