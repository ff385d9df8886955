/*
 * Computes numeric and aggregate results from the sources of an attribute's parameters, and turns
 * an edited result back into source values. A full run reads its parameters, does the arithmetic
 * and stores the outcome through SingleModifierOf. On an impulse the sums add a signed delta to
 * the kept old result, minimum and maximum try a shortcut before searching again, and the others
 * recalculate. For an edit, ReverseParam works out what a whole parameter must amount to, and
 * ReverseApply takes another source's share out of that. Totalisation also has an iterative
 * reverse, whose two steps share the running rests held in the iteration object.
 */
#include "engine/incoming/num_in_funcs.h"

#include <algorithm>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/float_engine.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/transact_errors.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

// A copy of the value with the number x in it (a new number value when there is none).
std::unique_ptr<TCustomVal> NumberLike(const TCalcIncomingFunc& func, const TCustomVal* like, Extended x) {
  std::unique_ptr<TCustomVal> value = like == nullptr ? func.ResultFloat(x) : TCustomVal::Clone(like, true);
  // A clone still carries the number of like, so x has to be written over it.
  SetValFloat(value.get(), x);
  return value;
}

// Raised by the division's reverse when no source value could produce the edited result. The error
// carries the bit, the attribute and, when there is an object, a clone of its address.
[[noreturn]] void RaiseZeroReverse(const TReverseParamRec& rec) {
  throw ETransactError("реверс MUL через нуль => реверс не может быть отработан", true, rec.Bit, rec.Attr,
                       rec.Obj == nullptr ? nullptr : CloneDataAddr(rec.Obj->Address()));
}

// The other source's share out of a product: Target / Other, 0 for a zero Other.
void DivideTarget(TReverseApplyRec& rec) {
  // Both the product and the division reverse through here. For 2 * 3 edited to 12, the target of
  // the first source starts at 12 and dividing by the other source, 3, leaves 4.
  const Extended other = ValFloat(rec.Source);
  SetValFloat(rec.Target, other == 0 ? 0 : ValFloat(rec.Target) / other);
}

// False for a null atom and for an empty atom of another type, so an empty number is not filtered
// out by this test.
bool IsEmptyCalendar(const TAtomValue* atom) {
  if (atom == nullptr || !atom->IsEmpty()) return false;
  return dynamic_cast<const TAtomDate*>(atom) != nullptr || dynamic_cast<const TAtomTime*>(atom) != nullptr ||
         dynamic_cast<const TAtomEvent*>(atom) != nullptr;
}

}  // namespace

// --- TInFunc_NumAdditive ---

void TInFunc_NumAdditive::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_NumAdditive::StaticClass(), "Сложение чисел", "+", "func_add", kIDTNumber,
             kShapesSingleSimple);
  // The order of the AddParam calls fixes the parameter indexes: "+" is 1 and "-" is 2 in SignOf,
  // ReverseParam and CalcFull. Swapping the two calls would swap the signs.
  WithOpts(decl.Params.AddParam("+", "Прибавляемые числа", false, true), {4});
  WithOpts(decl.Params.AddParam("-", "Вычитаемые числа", false, true), {4});
}

TType* TInFunc_NumAdditive::ParamType(int32_t) const { return ValueType(); }

void TInFunc_NumAdditive::AccumulateParam(TParamAccumRec& rec) {
  if (rec.Current == nullptr) return;
  // The accumulator is created at the first source that has a value, which is what keeps "no
  // values" (null) apart from a sum of 0.
  if (rec.Accumulated == nullptr) rec.Accumulated = ResultFloat(0);
  SetValFloat(rec.Accumulated.get(), ValFloat(rec.Accumulated.get()) + ValFloat(rec.Current));
}

std::unique_ptr<TCustomVal> TInFunc_NumAdditive::ReverseParam(const TReverseParamRec& rec) {
  // The result is P - M, so an edit gives P = edited + M for parameter 1 and M = P - edited for
  // parameter 2. With P = 10, M = 4 and the result edited from 6 to 9, parameter 1 must become 13,
  // or parameter 2 must become 1.
  const Extended edited = ValFloat(EditedResult(rec));
  switch (rec.ParamIndex) {
    case 1:
      return ResultFloat(edited + ValFloat(ReadParamRec(rec, 2).get()));
    case 2:
      return ResultFloat(ValFloat(ReadParamRec(rec, 1).get()) - edited);
    default:
      RaiseCaseError("AParams.ParamNum");
  }
}

void TInFunc_NumAdditive::ReverseApply(TReverseApplyRec& rec) {
  // Target starts as the sum wanted for the whole parameter. If that is 13 and another source of
  // the parameter holds 3, 10 is left for the edited source.
  SetValFloat(rec.Target, ValFloat(rec.Target) - ValFloat(rec.Source));
}

bool TInFunc_NumAdditive::AcceptsParam(int32_t, const TCustomVal* value) const {
  return static_cast<Extended>(IDA()) < ValFloat(value);
}

void TInFunc_NumAdditive::CalcFull(TFullInExec& exec) {
  const Extended plus = ValFloat(ReadParamExec(exec, 1).get());
  const Extended minus = ValFloat(ReadParamExec(exec, 2).get());
  SingleModifierOf(exec).SetNewValue(ResultFloat(plus - minus));
}

// The impulse handlers multiply their delta by this sign, so the totalisation can reuse OnEvent,
// OnData and ApplyPhase by overriding this one method.
int TInFunc_NumAdditive::SignOf(int32_t param_index, const char* case_text) const {
  switch (param_index) {
    case 1:
      return 1;
    case 2:
      return -1;
    default:
      RaiseCaseError(case_text);
  }
}

void TInFunc_NumAdditive::AddToResult(const TFullInExec& exec, Extended delta) {
  // The new value is changed in place, so the handlers call KeepOldValue first; without it the
  // delta would not be added to the old result.
  TCustomVal* result = SingleModifierOf(exec).NewValue();
  if (result == nullptr) {
    SingleModifierOf(exec).SetNewValue(ResultFloat(delta));
    return;
  }
  SetValFloat(result, ValFloat(result) + delta);
}

void TInFunc_NumAdditive::OnDirect(TFullInExec& exec, TDirectIID& data) {
  // The sign is resolved before the result is touched, so an unknown parameter index raises with
  // the modifier unchanged.
  const int sign = SignOf(ImpulseParam(exec), "Rec.InImpulse.ParamIndex");
  KeepOldValue(exec);
  // Ref3 holds the value after the change and Ref1 the one before it. A source of parameter 2
  // going from 5 to 8 gives -1 * (8 - 5) = -3, so a result of 10 becomes 7.
  AddToResult(exec, sign * (ValFloat(RefVal(data.Ref3.get())) - ValFloat(RefVal(data.Ref1.get()))));
}

// Two signs combine here: the direction of the phase and the sign of the parameter. A 4 leaving
// parameter 2 gives -1 * -1 * 4 = +4, because it is no longer subtracted; a 4 coming back there
// gives -4.
void TInFunc_NumAdditive::ApplyPhase(const TFullInExec& exec, TWavePhase phase, int32_t param_index,
                                     const TCustomVal* value, const char* phase_text) {
  int direction = 0;
  switch (phase) {
    case wpUnset:
      direction = -1;
      break;
    case wpReset:
      direction = 1;
      break;
    default:
      RaiseCaseError(phase_text);
  }
  const int sign = SignOf(param_index, "ARec.InImpulse.ParamIndex");
  AddToResult(exec, direction * sign * ValFloat(value));
}

void TInFunc_NumAdditive::OnData(TFullInExec& exec, TURDataIID& data) {
  KeepOldValue(exec);
  ApplyPhase(exec, data.Phase(), ImpulseParam(exec), RefVal(data.Ref1.get()), "D.Phase");
}

void TInFunc_NumAdditive::OnEvent(TFullInExec& exec, TUREventIID& data) {
  // Checked up front because ApplyPhase sees the phase just when the walk delivers a value; a
  // wrong phase on a parameter without values would otherwise pass silently.
  if (data.Phase() != wpUnset && data.Phase() != wpReset) RaiseCaseError("UR.Phase");
  KeepOldValue(exec);
  const int32_t param_index = ImpulseParam(exec);
  // An event carries no single value, so the values reached through the impulse's parameter are
  // applied one by one to the same kept result.
  WalkParam(*this, exec, param_index, true, [&](const TCustomVal* value, const TCustomVal*) {
    ApplyPhase(exec, data.Phase(), param_index, value, "UR.Phase");
    return true;
  });
}

// --- TInFunc_NumTotalize ---

void TInFunc_NumTotalize::FillDecl(TInFuncDecl& decl) const {
  // Calls the base of the additive class, not the additive class itself, whose "+" and "-"
  // parameters would otherwise be declared here too.
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_NumTotalize::StaticClass(), "Тотализация чисел", "Summ", "func_totalize", kIDTNumber,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("Totalize", "Тотализируемые числа", false, true), {4, 5, 6});
}

// The index is ignored, so the inherited ApplyPhase adds for a returning value and subtracts for a
// leaving one, whatever the parameter.
int TInFunc_NumTotalize::SignOf(int32_t, const char*) const { return 1; }

std::unique_ptr<TCustomVal> TInFunc_NumTotalize::ReverseParam(const TReverseParamRec& rec) {
  // The whole edited total is the starting target; the inherited ReverseApply then subtracts
  // another source's value from it.
  return NumberLike(*this, nullptr, ValFloat(EditedResult(rec)));
}

// Must run before ReverseIterateDone, which raises the algorithm error when either the iteration
// or the working value set here is absent. The iteration object outlives the call because params
// takes it over, so the rests carry on from element to element.
void TInFunc_NumTotalize::ReverseIterate(TIterativeReverseParams& params) {
  auto iteration = std::make_unique<TNTIterateReverseSafe>();
  iteration->OldRest = ValFloat(ReadParamReverse(params, params.Number).get());
  iteration->NewRest = ValFloat(params.Modifier == nullptr ? nullptr : params.Modifier->NewValue());
  params.SetIteration(std::move(iteration));
  auto work = std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(0));
  work->Entity = TypeByIDOrNil(kIDTNumeric);
  params.SetValue(std::move(work));
}

void TInFunc_NumTotalize::ReverseIterateDone(TIterativeReverseParams& params) {
  TNTIterateReverseSafe* rests = params.Iteration();
  if (rests == nullptr || params.Value() == nullptr) RaiseAlgorithmError("not assigned(Iteration)");
  const Extended old_value = ValFloat(TValRef::Val(params.Ref1.get()));
  // The share is taken of the old rest, not of the original total. When the old rest is 0 there is
  // no proportion to follow, and the element gets 0.
  const Extended share = rests->OldRest != 0 ? old_value / rests->OldRest : 0;
  // Taking the rounded element off the rest passes its rounding error on to the later elements.
  // Old values 1, 1, 1 with the total edited to 10 and whole-number rounding: 1/3 * 10 gives 3,
  // 1/2 * 7 gives 4, 1/1 * 3 gives 3, which add up to exactly 10.
  const Extended element = RoundHalfAway(share * rests->NewRest, params.Word);
  rests->OldRest -= old_value;
  rests->NewRest -= element;
  SetValFloat(params.Value(), element);
}

void TInFunc_NumTotalize::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> total = ResultFloat(0);
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal*) {
    SetValFloat(total.get(), ValFloat(total.get()) + ValFloat(value));
    return true;
  });
  SingleModifierOf(exec).SetNewValue(std::move(total));
}

void TInFunc_NumTotalize::OnDirect(TFullInExec& exec, TDirectIID& data) {
  KeepOldValue(exec);
  // With a single adding parameter the impulse's index does not matter, so it is not looked up as
  // in the additive version.
  AddToResult(exec, ValFloat(RefVal(data.Ref3.get())) - ValFloat(RefVal(data.Ref1.get())));
}

// --- TInFunc_NumMultiplicative ---

void TInFunc_NumMultiplicative::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_NumMultiplicative::StaticClass(), "Умножение чисел", "*", "func_mult", kIDTNumber,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("Mul", "Умножаемые числа", false, true), {3, 4});
}

TType* TInFunc_NumMultiplicative::ParamType(int32_t) const { return ValueType(); }

std::unique_ptr<TCustomVal> TInFunc_NumMultiplicative::ReverseParam(const TReverseParamRec& rec) {
  // Hands out the edited product undivided; ReverseApply divides another source's value out of it.
  return NumberLike(*this, nullptr, ValFloat(EditedResult(rec)));
}

void TInFunc_NumMultiplicative::ReverseApply(TReverseApplyRec& rec) { DivideTarget(rec); }

// The mode is ignored and the product is built from scratch: a factor of 0 could not be divided
// back out of an old result.
void TInFunc_NumMultiplicative::Execute(TFullInExec& exec, uint8_t) {
  Extended product = 1;
  // Tells an empty walk from a real product, since the neutral start value 1 would otherwise
  // become the result when there are no values.
  bool any = false;
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal*) {
    product *= ValFloat(value);
    any = true;
    return true;
  });
  SingleModifierOf(exec).SetNewValue(ResultFloat(any ? product : 0));
}

// --- TInFunc_NumDivision ---

void TInFunc_NumDivision::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_NumDivision::StaticClass(), "Деление чисел", "/", "func_div", kIDTNumber,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("*", "Умножаемые числа", false, true), {3, 4});
  WithOpts(decl.Params.AddParam("/", "Делители", false, true), {3, 4});
}

TType* TInFunc_NumDivision::ParamType(int32_t) const { return ValueType(); }

void TInFunc_NumDivision::AccumulateParam(TParamAccumRec& rec) {
  if (rec.Current == nullptr) {
    // Before the first value there is no product to zero, so the accumulator stays null. Once
    // zeroed, the product stays 0 through later finite factors.
    if (rec.Accumulated != nullptr) SetValFloat(rec.Accumulated.get(), 0);
    return;
  }
  // Starts at 1, so the first value enters the product unchanged.
  if (rec.Accumulated == nullptr) rec.Accumulated = ResultFloat(1);
  SetValFloat(rec.Accumulated.get(), ValFloat(rec.Accumulated.get()) * ValFloat(rec.Current));
}

std::unique_ptr<TCustomVal> TInFunc_NumDivision::ReverseParam(const TReverseParamRec& rec) {
  const Extended edited = ValFloat(EditedResult(rec));
  // The result is D / Q, so an edit gives D = edited * Q or Q = D / edited. For 24 / (2 * 3) = 4
  // edited to 2, the divisors must multiply to 12; ReverseApply divides out the 3, and the source
  // that held 2 becomes 4.
  switch (rec.ParamIndex) {
    case 1: {
      const Extended divisor = ValFloat(ReadParamRec(rec, 2).get());
      // With a zero divisor Execute gives 0 for any dividend, so no dividend could bring about the
      // edited result.
      if (divisor == 0) RaiseZeroReverse(rec);
      return ResultFloat(edited * divisor);
    }
    case 2: {
      const Extended dividend = ValFloat(ReadParamRec(rec, 1).get());
      // No finite divisor turns a non-zero dividend into 0, and dividing by the edited 0 is
      // impossible.
      if (edited == 0) RaiseZeroReverse(rec);
      return ResultFloat(dividend / edited);
    }
    default:
      RaiseCaseError("AParams.ParamNum");
  }
}

void TInFunc_NumDivision::ReverseApply(TReverseApplyRec& rec) { DivideTarget(rec); }

void TInFunc_NumDivision::Execute(TFullInExec& exec, uint8_t mode) {
  // A mode above 1 leaves the modifier untouched.
  if (mode > 1) return;
  const Extended dividend = ValFloat(ReadParamExec(exec, 1).get());
  const Extended divisor = ValFloat(ReadParamExec(exec, 2).get());
  SingleModifierOf(exec).SetNewValue(ResultFloat(FloatEquals(divisor, 0) ? 0 : dividend / divisor));
}

// --- TInFunc_Mod, TInFunc_Div ---

void TInFunc_Mod::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Mod::StaticClass(), "A Mod B(Остаток от целочисленного деления)", "Mod", "", kIDTNumber,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("A", "Делимое", false, true), {3});
  WithOpts(decl.Params.AddParam("B", "Делитель", false, true), {3});
}

TType* TInFunc_Mod::ParamType(int32_t) const { return TypeByIDOrNil(kIDTNumber); }

namespace {

// An operand of the integer division as a 32-bit whole number; a wrong number is worse than an error.
int32_t WholeOperand(Extended x) {
  // Halves go away from zero before the range test: 2.5 becomes 3 and -2.5 becomes -3.
  const Extended whole = RoundHalfAway(x);
  // The condition is written as a negated range so that NaN, for which both comparisons are false,
  // also raises instead of reaching the cast.
  if (!(whole >= -2147483648.0L && whole <= 2147483647.0L)) RaiseInvalidOp();
  return static_cast<int32_t>(whole);
}

}  // namespace

// Shared with the quotient class, which overrides just Compute. For A = -7.5 and B = 3 the
// operands become -8 and 3, so the remainder is -2 and the quotient is -2.
void TInFunc_Mod::CalcFull(TFullInExec& exec) {
  // In 64 bits, so that the smallest 32-bit number divided by -1 does not overflow.
  const int64_t a = WholeOperand(ValFloat(ReadParamExec(exec, 1).get()));
  const int64_t b = WholeOperand(ValFloat(ReadParamExec(exec, 2).get()));
  // Zero is tested after rounding, so a divisor of 0.4 also counts as 0 and gives 0. Compute
  // relies on this test, because integer division by zero is undefined.
  SingleModifierOf(exec).SetNewValue(ResultFloat(b == 0 ? 0 : Compute(a, b)));
}

void TInFunc_Div::FillDecl(TInFuncDecl& decl) const {
  // Skips the parent's FillDecl, which would add its own A and B ahead of the two added here.
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Div::StaticClass(), "A Div B(Целочисленное деления)", "Div", "", kIDTNumber,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("A", "Делимое"), {3});
  WithOpts(decl.Params.AddParam("B", "Делитель"), {3});
}

// --- TInFunc_AtomMinimum, TInFunc_AtomMaximum ---

void TInFunc_AtomMinimum::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_AtomMinimum::StaticClass(), "Минимум", "min", "", kIDTAtomic, kShapesSingleSimple);
  decl.Params.AddParam("Min", "значения", false, true);
}

void TInFunc_AtomMaximum::FillDecl(TInFuncDecl& decl) const {
  // Goes past the minimum's FillDecl, so that its "Min" parameter is not declared as well.
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_AtomMaximum::StaticClass(), "Максимум", "Max", "", kIDTAtomic, kShapesSingleSimple);
  decl.Params.AddParam("Max", "Максимизируемые значения", false, true);
}

TType* TInFunc_AtomMinimum::ParamType(int32_t) const { return ValueType(); }

bool TInFunc_AtomMinimum::AcceptsParam(int32_t, const TCustomVal* value) const {
  return static_cast<Extended>(IDA()) < ValFloat(value);
}

bool TInFunc_AtomMinimum::Beats(const TAtomVal& candidate, const TAtomVal& current) const {
  // Compare answers 0 for smaller and 2 for larger; OnData below uses 1 for equal. A tie does not
  // beat, so among equal values the earliest one found stays.
  return candidate.Compare(current) == 0;
}

bool TInFunc_AtomMaximum::Beats(const TAtomVal& candidate, const TAtomVal& current) const {
  return candidate.Compare(current) == 2;
}

// The maximum uses this same search and differs in Beats alone. For 5, 3, 3 the minimum starts at
// 5, takes the first 3 and keeps it against the second.
void TInFunc_AtomMinimum::Search(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> result;
  bool first = true;
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal*) {
    if (first) {
      first = false;
      // A first value that is null still seeds the result, with a fresh result value; later null
      // values are skipped.
      result = value == nullptr ? NewResultValue() : TCustomVal::Clone(value, true);
      return true;
    }
    const auto* candidate = dynamic_cast<const TAtomVal*>(value);
    const auto* current = dynamic_cast<const TAtomVal*>(result.get());
    if (candidate == nullptr || IsEmptyCalendar(candidate->Atom())) return true;
    if (current == nullptr || Beats(*candidate, *current)) result = TCustomVal::Clone(value, true);
    return true;
  });
  SingleModifierOf(exec).SetNewValue(result != nullptr ? std::move(result) : NewResultValue());
}

// The shortcut holds because the old result already beats or ties the other sources, so a value
// that beats it wins overall. With a minimum of 3, a source changing from 7 to 2 is taken at once.
// If the source that held the 3 rises to 9, it does not beat 3, and the search must find the new
// minimum.
void TInFunc_AtomMinimum::TakeOrSearch(TFullInExec& exec, const TCustomVal* value) {
  const auto* candidate = dynamic_cast<const TAtomVal*>(value);
  const auto* current = dynamic_cast<const TAtomVal*>(SingleModifierOf(exec).OldValue());
  if (candidate != nullptr && current != nullptr && !IsEmptyCalendar(candidate->Atom()) &&
      Beats(*candidate, *current)) {
    SingleModifierOf(exec).SetNewValue(TCustomVal::Clone(value, true));
    return;
  }
  Search(exec);
}

void TInFunc_AtomMinimum::CalcFull(TFullInExec& exec) { Search(exec); }

void TInFunc_AtomMinimum::OnDirect(TFullInExec& exec, TDirectIID& data) { TakeOrSearch(exec, RefVal(data.Ref3.get())); }

void TInFunc_AtomMinimum::OnEvent(TFullInExec& exec, TUREventIID&) { Search(exec); }

void TInFunc_AtomMinimum::OnData(TFullInExec& exec, TURDataIID& data) {
  const TCustomVal* value = RefVal(data.Ref1.get());
  switch (data.Phase()) {
    case wpReset:
      TakeOrSearch(exec, value);
      return;
    case wpUnset: {
      const auto* leaving = dynamic_cast<const TAtomVal*>(value);
      const auto* current = dynamic_cast<const TAtomVal*>(SingleModifierOf(exec).OldValue());
      // A leaving value equal to the result may have been the one that supplied it, so the rest
      // must be searched. With a minimum of 3, a leaving 7 changes nothing and the old result is
      // kept.
      if (leaving != nullptr && current != nullptr && leaving->Compare(*current) == 1)
        Search(exec);
      else
        KeepOldValue(exec);
      return;
    }
    default:
      RaiseCaseError("D.Phase");
  }
}

// --- TInFunc_NotSmalle ---

namespace {

// Other stands for an unsupported type. KindNumber and SetKindNumber would treat it as a plain
// number, so CalcFull and ReverseParam reject it before calling them.
enum class TNotSmalleKind { Number, Date, Time, Event, Other };

TNotSmalleKind NotSmalleKind(const TType* type) {
  if (type == nullptr) return TNotSmalleKind::Other;
  if (type->ISA(TypeByIDOrNil(kIDTNumeric))) return TNotSmalleKind::Number;
  if (type->ISA(TypeByIDOrNil(kIDTDate))) return TNotSmalleKind::Date;
  if (type->ISA(TypeByIDOrNil(kIDTTime))) return TNotSmalleKind::Time;
  if (type->ISA(TypeByIDOrNil(kIDTEvent))) return TNotSmalleKind::Event;
  return TNotSmalleKind::Other;
}

// The number of a value of the kind: day number, seconds or event seconds, or the number itself.
Extended KindNumber(TNotSmalleKind kind, const TCustomVal* value) {
  switch (kind) {
    case TNotSmalleKind::Date:
      return ValDate(value);
    case TNotSmalleKind::Time:
      return ValTime(value);
    case TNotSmalleKind::Event:
      return static_cast<Extended>(ValEvent(value));
    default:
      return ValFloat(value);
  }
}

void SetKindNumber(TNotSmalleKind kind, TCustomVal* value, Extended x) {
  switch (kind) {
    case TNotSmalleKind::Date:
      SetValDate(value, static_cast<uint32_t>(TruncTowardZero(x)));
      return;
    case TNotSmalleKind::Time:
      SetValTime(value, static_cast<uint32_t>(TruncTowardZero(x)));
      return;
    case TNotSmalleKind::Event:
      SetValEvent(value, static_cast<int64_t>(TruncTowardZero(x)));
      return;
    default:
      SetValFloat(value, x);
  }
}

// The delta as the kind adds it: whole units for dates, times and events.
Extended KindDelta(TNotSmalleKind kind, Extended delta) {
  // Truncation goes toward zero: a delta of 1.7 on a date adds 1 day, and -1.7 takes off 1 day.
  return kind == TNotSmalleKind::Number ? delta : TruncTowardZero(delta);
}

}  // namespace

void TInFunc_NotSmalle::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_NotSmalle::StaticClass(), "Не меньше, чем другое значение.",
             "Не меньше, чем другое значение.", "", kIDTUnbounded, kShapesSingleSimple);
  decl.Description =
      "Result := Max(Result, Source + Delta). Удобно применять для получения функциональности интервалов. Есть "
      "возможность реверса в Source значение.";
  WithOpts(decl.Params.AddParam("Другое значение", ""), {1, 3, 4});
  WithOpts(decl.Params.AddParam("Дельта", "по умолчанию = 0"), {1, 3});
}

TType* TInFunc_NotSmalle::ParamType(int32_t param_index) const {
  // The source shares the type that CalcFull and ReverseParam derive their kind from, so both
  // sides are compared in the same unit; the delta is a number for each kind.
  return param_index == 1 ? AType() : TypeByIDOrNil(kIDTNumeric);
}

void TInFunc_NotSmalle::Execute(TFullInExec& exec, uint8_t) { CalcFull(exec); }

void TInFunc_NotSmalle::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> source = ReadParamExec(exec, 1);
  TSingleModifier& modifier = SingleModifierOf(exec);
  // An absent or empty source clears the result instead of holding the previous maximum. This
  // comes before the type check, so an unsupported type raises just when there is a value to work
  // on.
  if (source == nullptr || source->IsEmpty()) {
    modifier.SetNewValue(nullptr);
    return;
  }
  const TNotSmalleKind kind = NotSmalleKind(AType());
  if (kind == TNotSmalleKind::Other) RaiseError("Тип данных в функционале не поддерживается");
  const Extended delta = KindDelta(kind, ValFloat(ReadParamExec(exec, 2).get()));
  const Extended previous = KindNumber(kind, modifier.OldValue());
  std::unique_ptr<TCustomVal> result = NewResultValue();
  // The old result acts as a floor while the source has a value. With delta 2, a source of 10
  // gives 12; when the source drops to 5, max(12, 7) stays 12.
  SetKindNumber(kind, result.get(), std::max(previous, KindNumber(kind, source.get()) + delta));
  modifier.SetNewValue(std::move(result));
}

std::unique_ptr<TCustomVal> TInFunc_NotSmalle::ReverseParam(const TReverseParamRec& rec) {
  // The delta cannot be reversed into; an edit goes to the source alone.
  if (rec.ParamIndex != 1) RaiseCaseError("AParams.ParamNum");
  const TNotSmalleKind kind = NotSmalleKind(AType());
  if (kind == TNotSmalleKind::Other) RaiseError("остальные типы не поддерживаются");
  const Extended delta = KindDelta(kind, ValFloat(ReadParamRec(rec, 2).get()));
  std::unique_ptr<TCustomVal> current = ReadParamRec(rec, 1);
  const Extended edited = KindNumber(kind, EditedResult(rec));
  std::unique_ptr<TCustomVal> value = current != nullptr ? std::move(current) : NewResultValue();
  // The minimum lowers the source when needed and never raises it, so source + delta does not
  // exceed the edit. With source 10 and delta 2, editing the result to 9 gives min(7, 10) = 7,
  // while editing it to 20 gives min(18, 10) = 10 and leaves the source as it was. The current
  // number is read from value, because current has been moved from by now.
  SetKindNumber(kind, value.get(), std::min(edited - delta, KindNumber(kind, value.get())));
  return value;
}

void TInFunc_NotSmalle::ReverseApply(TReverseApplyRec&) { RaiseCaseError("Алгоритмическая ошибка"); }

}  // namespace qx
