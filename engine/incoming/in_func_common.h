// What the built-in incoming functionals share: the library's log channel "omInFuncSimplest", the
// three roundings they use (halves away from zero, halves to even, toward zero), and small helpers
// over an execution: the impulse's parameter, the single modifier, keeping the old value, a walk
// over the individual source values of one parameter, and the one-step path and attribute-set
// action of the functionals that write other attributes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/functionals/incoming_base.h"
#include "platform/extended.h"

namespace qx {

class TActionSetAtomValue2;
class TSysLog;

// The library's log channel: made by the first start of the library's units and freed by the last
// end (starts and ends are counted, as several units share it); outside them a stand-in under the
// same name, so a line written then still goes to the channel's name.
const TSysLog& InFuncSimplestLog();
void InFuncSimplestLogStart();
void InFuncSimplestLogEnd();

// X rounded to places decimal places, halves away from zero (2.5 -> 3, -2.5 -> -3).
Extended RoundHalfAway(Extended x, int16_t places = 0);
// X rounded to a whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
Extended RoundHalfEven(Extended x);
// The whole part of x (-2.7 -> -2).
Extended TruncTowardZero(Extended x);

// Fills the texts, class and result of a declaration; Description becomes the caption.
void FillInDecl(TInFuncDecl& decl, TClass cls, const char* caption, const char* sign, const char* identifier,
                uint8_t result_idt, uint8_t result_shapes);
// Sets the parameter's option bytes ParamOpt<n> named in opts (1 to 7) and answers the parameter.
TInParam* WithOpts(TInParam* param, std::initializer_list<int> opts);

// The value a reference holds; nil for none.
inline const TCustomVal* RefVal(const TValRef* ref) { return TValRef::Val(ref); }
// The atom of a parameter's value when it has one; nil when it is absent (no value or a null atom).
inline const TAtomValue* GivenAtom(const TCustomVal* value) {
  const TAtomValue* atom = ValAtom(value);
  return atom == nullptr || atom->IsNull() ? nullptr : atom;
}
// The edited result a reverse execution asks the parameters for.
inline const TCustomVal* EditedResult(const TReverseParamRec& rec) {
  return rec.Modifier == nullptr ? nullptr : rec.Modifier->NewValue();
}

// A path of one step, (ida, element).
std::unique_ptr<TAtomPath> OneStep(int32_t ida, int32_t element);
// An action writing the atom into (IDA, element) of the object.
std::unique_ptr<TActionSetAtomValue2> SetActionOf(const TAtomDataAddr& object, int32_t ida, int32_t element,
                                                  const TAtomValue& atom);

// A user-facing transaction error without object context.
[[noreturn]] void RaiseTransact(const std::string& text);

// The 1-based parameter an impulse came in on; 0 without an impulse.
int32_t ImpulseParam(const TFullInExec& exec);
// The execution's single modifier; "not assigned(SingleModifier)" without one.
TSingleModifier& SingleModifierOf(const TFullInExec& exec);
// The new value becomes a copy of the old one (nil for none), and is answered.
TCustomVal* KeepOldValue(const TFullInExec& exec);

// The answer of a class that recomputes in full on every impulse: its CalcFull.
template <class TBase>
class TRecalcOnImpulse : public TBase {
public:
  void OnDirect(TFullInExec& exec, TDirectIID&) override { this->CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { this->CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { this->CalcFull(exec); }
};

// Calls each(value, key) for every source of the parameter (value and key borrowed from the walk,
// either may be nil: a source without a value is still a source, and the walk goes on after it);
// only_impulse walks only the values the execution's impulse concerns. each answers false to stop
// the walk.
template <class F>
void WalkParam(TIncomingFunc& func, const TFullInExec& exec, int32_t param_index, bool only_impulse, F each) {
  std::unique_ptr<TGetParamState> walk =
      func.BeginParamWalk(exec.Obj(), only_impulse ? 1 : 0, exec.Impulse(), param_index, exec.Bit(), exec.Attr());
  if (walk == nullptr) return;
  while (TIncomingFunc::NextParamValue(*walk)) {
    if (!each(walk->Value, walk->Second)) break;
  }
  TIncomingFunc::EndParamWalk(*walk);
}

}  // namespace qx
