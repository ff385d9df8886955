/*
 * Answers an attribute's stored number and, inside a writable block, arranges for that number plus
 * one to be stored. Both Calculate methods take the answer first, then test CanWrite, then build
 * the address, path and next value with the same helpers. The deferred class hands a pair of
 * actions to FuncServices, while its descendant runs one action directly through DataEngine.
 * Whether a block is open is read from the calling thread's session context.
 */
#include "engine/outgoing/auto_inc_funcs.h"

#include <utility>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/func_services.h"
#include "engine/outgoing/out_results.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/session_context.h"

namespace qx {

namespace {

// The stored number as it is handed on.
std::unique_ptr<TOutResult> StoredNumber(const TOutExec& exec) {
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = std::make_unique<TValRef>(TCustomVal::Clone(StoredValue(exec), true));
  return result;
}

bool InModifyingBlock() {
  const TSessionContext* session = ThreadContext();
  return session != nullptr && session->Block() != nullptr && session->Block()->IsWritable();
}

// A path of one step, relative to the object, so the caller has to name the object separately. It
// dereferences exec.Attr and therefore runs only after CanWrite has passed.
std::unique_ptr<TAtomPath> AttrPath(const TOutExec& exec) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(exec.Attr->IDA), exec.Bit);
  return path;
}

// The stored number plus one, as the raw data of a float atom; a stored value that is no number
// raises the invalid cast.
template <class Action>
void SetNextNumber(Action& action, const TOutExec& exec) {
  // The sum is fixed when the action is built, not when it runs: a stored 7 puts 8 into the
  // action, whatever the attribute holds by then.
  std::unique_ptr<TAtomFloat> next = TAtomFloat::CreateFrom(ValFloat(StoredValue(exec), 0) + 1);
  action.SetData(next->RawData(), next->RawSize());
}

bool CanWrite(const TOutExec& exec) { return InModifyingBlock() && exec.Obj != nullptr && exec.Attr != nullptr; }

}  // namespace

const TSysLog& OutFuncAutoIncLog() {
  static const TSysLog log("omOutFunc_AutoInc");
  return log;
}

void OutFuncAutoIncInitialize() {
  OutFuncAutoIncLog();
  FuncManager().PlugFuncClass(fkOutgoing, TOutFunc_NumberAutoInc::StaticClass());
  FuncManager().PlugFuncClass(fkOutgoing, TOutFunc_NumberAutoInc2::StaticClass());
}

void OutFuncAutoIncFinalize() {}

void TOutFunc_NumberAutoInc::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  decl.FuncClass = StaticClass();
  decl.Caption = "Автоинкремент отсроченный";
  decl.Description = "Выполняется после того, как действие завершено.";
  decl.Sign = decl.Caption;
  decl.SourceShapes = 168;
}

std::unique_ptr<TOutResult> TOutFunc_NumberAutoInc::Calculate(TOutExec& exec) {
  std::unique_ptr<TOutResult> result = StoredNumber(exec);
  if (!CanWrite(exec)) return result;
  auto current = std::make_unique<TActionDObjSetCurrent>();
  current->SetAddress(AddressOf(*exec.Obj));
  auto set = std::make_unique<TActionSetAtomValue>();
  set->SetValue(AttrPath(exec));
  SetNextNumber(*set, exec);
  // Journalled like the immediate write, so that a replay of the journal advances the counter too.
  current->Recorded = true;
  set->Recorded = true;
  // The order matters: the value action carries only a path, so the action that sets the current
  // object must run before it.
  FuncServices().AddAction(std::move(current));
  FuncServices().AddAction(std::move(set));
  return result;
}

void TOutFunc_NumberAutoInc2::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_NumberAutoInc::FillDecl(decl);
  // The parent has just filled in its own class and texts, so these assignments must follow its
  // call.
  decl.FuncClass = StaticClass();
  decl.Caption = "Автоинкремент";
  decl.Description = "Выполняется сразу";
  decl.Sign = decl.Caption;
}

std::unique_ptr<TOutResult> TOutFunc_NumberAutoInc2::Calculate(TOutExec& exec) {
  std::unique_ptr<TOutResult> result = StoredNumber(exec);
  if (!CanWrite(exec)) return result;
  TActionSetAtomValue2 set;
  // The object is named in the action itself, so no separate current-object action is needed here.
  set.SetObject(AddressOf(*exec.Obj));
  set.SetValue(AttrPath(exec));
  SetNextNumber(set, exec);
  DataEngine().ExecuteAction(set, kExecCollect);
  return result;
}

}  // namespace qx
