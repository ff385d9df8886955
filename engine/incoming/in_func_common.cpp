/*
 * Support code for the incoming functionals, in two parts. The log channel is shared state behind
 * one mutex: starts and ends move a counter, and readers get the live channel or a permanent
 * substitute. The rest keeps no state of its own and works on the declaration, number or execution
 * passed in, with SingleModifierOf as the checked way to the modifier that KeepOldValue edits.
 */
#include "engine/incoming/in_func_common.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/float_engine.h"
#include "model/transactions/actions.h"
#include "model/values/transact_errors.h"

namespace qx {

namespace {

constexpr char kSimplestChannel[] = "omInFuncSimplest";

struct TSimplestLog {
  std::mutex lock;
  int32_t starts = 0;
  std::unique_ptr<TSysLog> channel;
};

// Built on the first call, so units may use it whatever their static initialisation order.
TSimplestLog& SimplestLog() {
  static TSimplestLog log;
  return log;
}

}  // namespace

// The lock covers only the lookup, so don't keep the reference past the last InFuncSimplestLogEnd,
// which destroys the channel.
const TSysLog& InFuncSimplestLog() {
  static const TSysLog stand_in(kSimplestChannel);
  TSimplestLog& log = SimplestLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.channel != nullptr ? *log.channel : stand_in;
}

void InFuncSimplestLogStart() {
  TSimplestLog& log = SimplestLog();
  std::lock_guard<std::mutex> guard(log.lock);
  if (log.starts++ == 0) log.channel = std::make_unique<TSysLog>(kSimplestChannel);
}

void InFuncSimplestLogEnd() {
  TSimplestLog& log = SimplestLog();
  std::lock_guard<std::mutex> guard(log.lock);
  // An end without a start is ignored; the count never goes negative.
  if (log.starts == 0) return;
  if (--log.starts == 0) log.channel.reset();
}

Extended RoundHalfAway(Extended x, int16_t places) { return RoundToDecimals(places, x); }

// Because floor goes downward, negatives work too: -2.5 gives whole -3 and fraction 0.5, -3 is
// odd, so the result is -2.
Extended RoundHalfEven(Extended x) {
  const Extended whole = std::floor(x);
  const Extended fraction = x - whole;
  if (fraction > 0.5L) return whole + 1;
  if (fraction < 0.5L) return whole;
  return std::fmod(whole, 2.0L) == 0 ? whole : whole + 1;
}

Extended TruncTowardZero(Extended x) { return std::trunc(x); }

// Overwrites Description, so a caller wanting its own text must set it after this call.
void FillInDecl(TInFuncDecl& decl, TClass cls, const char* caption, const char* sign, const char* identifier,
                uint8_t result_idt, uint8_t result_shapes) {
  decl.FuncClass = cls;
  decl.Caption = caption;
  decl.Description = caption;
  decl.Sign = sign;
  decl.Identifier = identifier;
  decl.ResultIDT = result_idt;
  decl.ResultShapes = result_shapes;
}

TInParam* WithOpts(TInParam* param, std::initializer_list<int> opts) {
  uint8_t* bytes[] = {&param->ParamOpt1, &param->ParamOpt2, &param->ParamOpt3, &param->ParamOpt4,
                      &param->ParamOpt5, &param->ParamOpt6, &param->ParamOpt7};
  for (int opt : opts) {
    // Checked before indexing; options earlier in the list are already set when this raises.
    if (opt < 1 || opt > 7) RaiseCaseError("ParamOpt");
    *bytes[opt - 1] = 1;
  }
  return param;
}

void RaiseTransact(const std::string& text) { throw ETransactError(text); }

int32_t ImpulseParam(const TFullInExec& exec) { return exec.Impulse() == nullptr ? 0 : exec.Impulse()->Number(); }

TSingleModifier& SingleModifierOf(const TFullInExec& exec) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (modifier == nullptr) RaiseAlgorithmError("not assigned(SingleModifier)");
  return *modifier;
}

// Raises without a single modifier, before anything changes.
TCustomVal* KeepOldValue(const TFullInExec& exec) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  modifier.SetNewValue(TCustomVal::Clone(modifier.OldValue(), true));
  return modifier.NewValue();
}

std::unique_ptr<TAtomPath> OneStep(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(ida), element);
  return path;
}

// The address is cloned, so the caller keeps its own object.
std::unique_ptr<TActionSetAtomValue2> SetActionOf(const TAtomDataAddr& object, int32_t ida, int32_t element,
                                                  const TAtomValue& atom) {
  auto set = std::make_unique<TActionSetAtomValue2>();
  set->SetObject(CloneDataAddr(&object));
  set->SetValue(OneStep(ida, element));
  set->SetData(atom.RawData(), atom.RawSize());
  return set;
}

}  // namespace qx
