/*
 * Computes logical results (negation, conjunction, disjunction, comparison) and chooses or copies
 * values into an attribute through a single modifier. A full calculation reads the parameters,
 * with AccumulateParam folding or filtering what the sources deliver; the impulse handlers try to
 * settle the result from the old value and the arriving one, and fall back to CalcFull when these
 * two are not enough. The comparison and the choices have no such shortcut and work out their
 * result in Execute. In the FillDecl chains the base runs first, because the derived class then
 * overwrites its fields or edits the parameter it added.
 */
#include "engine/incoming/logic_in_funcs.h"

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"

namespace qx {

namespace {

// Shared by the declaration and the range check in TInFunc_Case, so the declared sources and the
// accepted numbers stay in step. Sources occupy parameters 2 to 71, since parameter 1 is the
// condition.
constexpr int32_t kCaseSources = 70;

bool IsTrue(const TCustomVal* value) { return ValLogic(value, false); }

}  // namespace

// --- the logic base ---

void TInFunc_LogicResultANDParams::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.FuncClass = TInFunc_LogicResultANDParams::StaticClass();
  decl.ResultIDT = kIDTLogic;
  decl.ResultShapes = kShapesSingleSimple;
}

TType* TInFunc_LogicResultANDParams::ParamType(int32_t) const { return TypeByIDOrNil(kIDTLogic); }

bool TInFunc_LogicResultANDParams::ParamLogic(const TFullInExec& exec, int32_t param_index) {
  return IsTrue(ReadParamExec(exec, param_index).get());
}

// The result before the current impulse. AND and OR use it as a summary of all their sources,
// which spares them a full read.
bool TInFunc_LogicResultANDParams::OldLogic(const TFullInExec& exec) {
  return IsTrue(SingleModifierOf(exec).OldValue());
}

void TInFunc_LogicResultANDParams::SetLogic(const TFullInExec& exec, bool truth) {
  SingleModifierOf(exec).SetNewValue(ResultLogic(truth));
}

// Folds one more source into the running result. For the sources true, false, true the conjunction
// goes true, false, false, while the disjunction stays true throughout.
void TInFunc_LogicResultANDParams::CombineParam(TParamAccumRec& rec, bool conjunction) {
  const bool current = IsTrue(rec.Current);
  // The first source creates the accumulator and is taken as it stands, so no neutral starting
  // value is needed; later sources change that same object in place.
  if (rec.Accumulated == nullptr) {
    rec.Accumulated = ResultLogic(current);
    return;
  }
  const bool so_far = IsTrue(rec.Accumulated.get());
  SetValLogic(rec.Accumulated.get(), conjunction ? so_far && current : so_far || current);
}

// The logic functionals take their sources through parameter 1 only. An impulse on another index
// is raised as an error before any result is written.
void TInFunc_LogicResultANDParams::RequireParamOne(const TFullInExec& exec) {
  if (ImpulseParam(exec) != 1) RaiseCaseError("Rec.InImpulse.ParamIndex");
}

// --- NOT ---

void TInFunc_LogicNot::FillDecl(TInFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillInDecl(decl, TInFunc_LogicNot::StaticClass(), "NOT", "NOT", "", kIDTLogic, kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("not", "not"), {3});
}

// Negation depends on one value, so the direct and data handlers can compute it from the impulse
// alone, without the old result.
void TInFunc_LogicNot::CalcFull(TFullInExec& exec) { SetLogic(exec, !ParamLogic(exec, 1)); }

void TInFunc_LogicNot::OnDirect(TFullInExec& exec, TDirectIID& data) {
  RequireParamOne(exec);
  SetLogic(exec, !IsTrue(RefVal(data.Ref3.get())));
}

void TInFunc_LogicNot::OnData(TFullInExec& exec, TURDataIID& data) {
  switch (data.Phase()) {
    case wpReset:
      return SetLogic(exec, !IsTrue(RefVal(data.Ref1.get())));
    case wpUnset:
      return SetLogic(exec, false);
    default:
      RaiseCaseError("D.Phase");
  }
}

// The event handler takes no value from the impulse, so a reset reads the parameter again through
// CalcFull.
void TInFunc_LogicNot::OnEvent(TFullInExec& exec, TUREventIID& data) {
  switch (data.Phase()) {
    case wpReset:
      return CalcFull(exec);
    case wpUnset:
      return SetLogic(exec, false);
    default:
      RaiseCaseError("D.Phase");
  }
}

// --- AND ---

void TInFunc_LogicAND::FillDecl(TInFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillInDecl(decl, TInFunc_LogicAND::StaticClass(), "AND", "AND", "", kIDTLogic, kShapesSingleSimple);
  decl.Params.AddParam("and", "and", false, true);
}

// The conjunction is formed here, source by source; CalcFull then only has to read parameter 1 and
// store the outcome.
void TInFunc_LogicAND::AccumulateParam(TParamAccumRec& rec) { CombineParam(rec, true); }

void TInFunc_LogicAND::CalcFull(TFullInExec& exec) { SetLogic(exec, ParamLogic(exec, 1)); }

void TInFunc_LogicAND::OnDirect(TFullInExec& exec, TDirectIID& data) {
  RequireParamOne(exec);
  KeepOldValue(exec);
  const bool source = IsTrue(RefVal(data.Ref3.get()));
  if (OldLogic(exec)) return SetLogic(exec, source);  // every other source was true
  // The old result was false, so at least one source was false, but not known which. If it was
  // this one, the conjunction may now hold, and only reading them all can tell.
  if (source) return CalcFull(exec);                  // every source may be true now
  SetLogic(exec, false);
}

void TInFunc_LogicAND::OnData(TFullInExec& exec, TURDataIID& data) {
  KeepOldValue(exec);
  switch (data.Phase()) {
    case wpReset:
      // One false source settles a conjunction, so neither the old result nor the other sources
      // are consulted.
      if (!IsTrue(RefVal(data.Ref1.get()))) return SetLogic(exec, false);
      // A true old result means the remaining sources were true, and this one is true as well, so
      // nothing needs to be read.
      if (OldLogic(exec)) return SetLogic(exec, true);
      return CalcFull(exec);
    case wpUnset:
      return SetLogic(exec, false);
    default:
      RaiseCaseError("D.Phase");
  }
}

void TInFunc_LogicAND::OnEvent(TFullInExec& exec, TUREventIID& data) {
  KeepOldValue(exec);
  switch (data.Phase()) {
    case wpReset:
      return CalcFull(exec);
    case wpUnset:
      return SetLogic(exec, false);
    default:
      RaiseCaseError("D.Phase");
  }
}

// --- OR ---

void TInFunc_LogicOR::FillDecl(TInFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillInDecl(decl, TInFunc_LogicOR::StaticClass(), "OR", "OR", "", kIDTLogic, kShapesSingleSimple);
  decl.Params.AddParam("or", "or", false, true);
}

// The mirror of AND: the same fold with disjunction, and the shortcuts in the handlers below swap
// the roles of true and false.
void TInFunc_LogicOR::AccumulateParam(TParamAccumRec& rec) { CombineParam(rec, false); }

void TInFunc_LogicOR::CalcFull(TFullInExec& exec) { SetLogic(exec, ParamLogic(exec, 1)); }

void TInFunc_LogicOR::OnDirect(TFullInExec& exec, TDirectIID& data) {
  RequireParamOne(exec);
  KeepOldValue(exec);
  const bool source = IsTrue(RefVal(data.Ref3.get()));
  // A false old result means no source was true, so the arriving value alone decides.
  if (!OldLogic(exec)) return SetLogic(exec, source);
  if (source) return SetLogic(exec, true);
  // The old result was true and this source is now false. It may have been the only true one, so
  // the others have to be read: with sources true and false, turning the first to false gives
  // false, but with true and true the result stays true.
  CalcFull(exec);
}

void TInFunc_LogicOR::OnData(TFullInExec& exec, TURDataIID& data) {
  KeepOldValue(exec);
  const bool value = IsTrue(RefVal(data.Ref1.get()));
  switch (data.Phase()) {
    case wpReset:
      if (value) return SetLogic(exec, true);
      // Same reasoning as for a direct impulse: a true result may have rested on this source, so
      // it has to be worked out again.
      if (OldLogic(exec)) return CalcFull(exec);
      return SetLogic(exec, false);
    case wpUnset:
      // Only the loss of a true value can change a disjunction. In the other case the handler
      // writes nothing more, and the result is what KeepOldValue left at the top, so that call
      // must stay ahead of the switch.
      if (value) CalcFull(exec);
      return;
    default:
      RaiseCaseError("D.Phase");
  }
}

void TInFunc_LogicOR::OnEvent(TFullInExec& exec, TUREventIID& data) {
  KeepOldValue(exec);
  switch (data.Phase()) {
    case wpReset:
      if (OldLogic(exec)) return SetLogic(exec, true);
      return CalcFull(exec);
    case wpUnset:
      return CalcFull(exec);
    default:
      RaiseCaseError("D.Phase");
  }
}

// --- comparison ---

void TInFunc_AnyComparison::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_AnyComparison::StaticClass(), "Сравнение (A операция B)", "cmp", "func_compare", kIDTLogic,
             kShapesSingleSimple);
  decl.Description = "Сравнение";
  decl.Params.AddParam("A", "");
  decl.Params.AddParam("B", "");
  decl.Params.AddParam("операция", "");
}

TType* TInFunc_AnyComparison::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
    case 2:
      return TypeByIDOrNil(kIDTAny);
    case 3:
      return TypeByIDOrNil(kIDTOperation);
    default:
      RaiseCaseError("Param");
  }
}

// Each side and the operation accept exactly one source. A second one is an error here, whereas
// AND and OR fold several together.
void TInFunc_AnyComparison::AccumulateParam(TParamAccumRec& rec) {
  if (rec.Accumulated != nullptr) RaiseError("assigned(Rec.ParamValue)");
  KeepLastParam(rec);
}

// The mode is ignored: every call reads all three parameters again and compares from scratch.
void TInFunc_AnyComparison::Execute(TFullInExec& exec, uint8_t) {
  std::unique_ptr<TCustomVal> a = ReadParamExec(exec, 1);
  std::unique_ptr<TCustomVal> b = ReadParamExec(exec, 2);
  std::unique_ptr<TCustomVal> op = ReadParamExec(exec, 3);
  // Without an operation, or with both sides missing, there is no kind to build a null from and
  // nothing to compare; the modifier is then left untouched rather than set to false.
  if (op == nullptr || (a == nullptr && b == nullptr)) return;
  // A missing side compares as a null value of the other's kind.
  if (a == nullptr) {
    a = b->Clone(true);
    a->SetNull();
  } else if (b == nullptr) {
    b = a->Clone(true);
    b->SetNull();
  }
  uint8_t code = ValOperation(op.get());
  // The transfer operation counts as a test for equality. A code still outside coEqual to coInside
  // is not passed to CompareOp and gives false.
  if (code == doTransfer) code = coEqual;
  bool result = false;
  if (code >= coEqual && code <= coInside) result = TAtomValue::CompareOp(ValAtom(a.get()), code, ValAtom(b.get()));
  SingleModifierOf(exec).SetNewValue(ResultLogic(result));
}

// --- choice ---

void TInFunc_Case::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Case::StaticClass(), "Выбор",
             "\xD0\xA1"
             "ase",
             "func_case", kIDTAtomic, 172);
  decl.Description = "Выбор значения из нескольких источников по условию";
  WithOpts(decl.Params.AddParam("Условие выбора", ""), {3});
  for (int32_t n = 1; n <= kCaseSources; ++n) WithOpts(decl.Params.AddParam(Format("Источник № %d", n), ""), {3});
}

TType* TInFunc_Case::ParamType(int32_t param_index) const {
  return param_index == 1 ? TypeByIDOrNil(kIDTNumeric) : ValueType();
}

// Reads the condition first and then only the chosen source. Zero and an out-of-range number end
// differently: the former stores a nulled copy of the old value, the latter stores no value object
// at all.
void TInFunc_Case::Execute(TFullInExec& exec, uint8_t) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  const Extended condition = ValFloat(ReadParamExec(exec, 1).get());
  if (condition == 0) {
    // Cloning the old value keeps its kind while SetNull empties it. With no clone to empty, the
    // modifier receives nullptr.
    std::unique_ptr<TCustomVal> cleared = TCustomVal::Clone(modifier.OldValue(), true);
    if (cleared != nullptr) cleared->SetNull();
    modifier.SetNewValue(std::move(cleared));
    return;
  }
  // Halves go to the even neighbour: 1.5 and 2.5 both choose source 2, and 70.5 still chooses
  // source 70. A condition of 0.5 is not zero, so it passes the test above, but it rounds to 0 and
  // is rejected below.
  const Extended n = RoundHalfEven(condition);
  if (n < 1 || n > kCaseSources) {
    modifier.SetNewValue(nullptr);
    return;
  }
  // The condition takes parameter 1, so source n is parameter n + 1: a condition of 3 reads
  // parameter 4.
  modifier.SetNewValue(ReadParamExec(exec, static_cast<int32_t>(n) + 1));
}

void TInFunc_OdnoIliDrugoe::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_OdnoIliDrugoe::StaticClass(), "Или (одно или другое значение)", "Или", "", kIDTAny,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("Значение, если ДА", "если ДА"), {1, 3, 4});
  WithOpts(decl.Params.AddParam("Значение, если НЕТ", "если НЕТ"), {1, 3, 4});
  WithOpts(decl.Params.AddParam("Условие", "Да - брать первое значение, Нет - второе"), {1, 3});
}

TType* TInFunc_OdnoIliDrugoe::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
    case 2:
      return ValueType();
    case 3:
      return TypeByIDOrNil(kIDTLogic);
    default:
      RaiseCaseError("Param");
  }
}

// The condition is parameter 3, after the two values it chooses between. Only the chosen value is
// read.
void TInFunc_OdnoIliDrugoe::Execute(TFullInExec& exec, uint8_t) {
  const bool condition = IsTrue(ReadParamExec(exec, 3).get());
  SingleModifierOf(exec).SetNewValue(ReadParamExec(exec, condition ? 1 : 2));
}

// Carries an edit of the result back to a parameter. Only the value the condition currently
// selects can take it: with a false condition that is parameter 2, and an edit aimed at parameter
// 1 or at the condition itself is refused with an error, since it would not show in the result.
std::unique_ptr<TCustomVal> TInFunc_OdnoIliDrugoe::ReverseParam(const TReverseParamRec& rec) {
  const bool condition = IsTrue(ReadParamRec(rec, 3).get());
  if (rec.ParamIndex != (condition ? 1 : 2))
    throw ETransactError("Нет возможности ввести значение.", false, rec.Bit, rec.Attr,
                         rec.Obj == nullptr ? nullptr : CloneDataAddr(rec.Obj->Address()));
  return TCustomVal::Clone(EditedResult(rec), true);
}

// --- sequence ---

void TInFunc_Sequence::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Sequence::StaticClass(), "Последовательность", "Sequence", "", kIDTNumber,
             kShapesSingleSimple);
  decl.Description = "Последовательно опрашиваются входные параметры";
  for (const char* name : {"1", "2", "3", "4", "5"}) WithOpts(decl.Params.AddParam(name, "", false, true), {1, 2, 3});
}

TType* TInFunc_Sequence::ParamType(int32_t) const { return TypeByIDOrNil(kIDTAny); }

// Reads parameters 1 to 5 strictly in that order and discards what they return; the result keeps
// its old value. The reading itself is the purpose, so the loop must not be dropped or reordered
// as if it had no effect.
void TInFunc_Sequence::CalcFull(TFullInExec& exec) {
  KeepOldValue(exec);
  for (int32_t param_index = 1; param_index <= 5; ++param_index) ReadParamExec(exec, param_index);
}

// Impulses keep the old result and read nothing; the parameters are polled only by CalcFull.
void TInFunc_Sequence::OnDirect(TFullInExec& exec, TDirectIID&) { KeepOldValue(exec); }
void TInFunc_Sequence::OnEvent(TFullInExec& exec, TUREventIID&) { KeepOldValue(exec); }
void TInFunc_Sequence::OnData(TFullInExec& exec, TURDataIID&) { KeepOldValue(exec); }

// --- assignments ---

void TInFunc_AnySimpleEqual::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_AnySimpleEqual::StaticClass(), "Присвоение (с опустошением)", "=", "func_equal", kIDTAny,
             172);
  decl.Description = "Присвоение значения источника (с опустошением)";
  WithOpts(decl.Params.AddParam("=", "простое равно"), {3, 4});
}

TType* TInFunc_AnySimpleEqual::ParamType(int32_t) const { return ValueType(); }

// A source whose value does not fit the owner attribute is skipped, so it cannot displace a
// fitting one accumulated earlier.
void TInFunc_AnySimpleEqual::AccumulateParam(TParamAccumRec& rec) {
  if (!ValueFitsAttr(Owner, rec.Current, 0)) return;
  KeepLastParam(rec);
}

// An assignment is its own inverse, so the edited result goes back to the source as an unchanged
// copy.
std::unique_ptr<TCustomVal> TInFunc_AnySimpleEqual::ReverseParam(const TReverseParamRec& rec) {
  return TCustomVal::Clone(EditedResult(rec), true);
}

void TInFunc_AnySimpleEqual::CalcFull(TFullInExec& exec) { SingleModifierOf(exec).SetNewValue(ReadParamExec(exec, 1)); }

// Common path for values carried by an impulse. These do not come through AccumulateParam, so the
// fit with the owner attribute is checked here, and a value that does not fit leaves the old one
// in place.
void TInFunc_AnySimpleEqual::TakeValue(const TFullInExec& exec, const TCustomVal* value) {
  if (!ValueFitsAttr(Owner, value, 0)) {
    KeepOldValue(exec);
    return;
  }
  SingleModifierOf(exec).SetNewValue(TCustomVal::Clone(value, true));
}

void TInFunc_AnySimpleEqual::OnDirect(TFullInExec& exec, TDirectIID& data) { TakeValue(exec, RefVal(data.Ref3.get())); }

void TInFunc_AnySimpleEqual::OnData(TFullInExec& exec, TURDataIID& data) {
  switch (data.Phase()) {
    case wpReset:
      return TakeValue(exec, RefVal(data.Ref1.get()));
    case wpUnset:
      // An unset source empties the attribute. The variant without unset intercepts this phase
      // before it gets here.
      return SingleModifierOf(exec).SetNewValue(nullptr);
    default:
      RaiseCaseError("D.Phase");
  }
}

void TInFunc_AnySimpleEqual::OnEvent(TFullInExec& exec, TUREventIID& data) {
  switch (data.Phase()) {
    case wpReset:
      return SingleModifierOf(exec).SetNewValue(ReadParamExec(exec, 1));
    case wpUnset:
      return SingleModifierOf(exec).SetNewValue(nullptr);
    default:
      RaiseCaseError("D.Phase");
  }
}

void TInFunc_AnySimpleEqualWithoutUnset::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  FillInDecl(decl, TInFunc_AnySimpleEqualWithoutUnset::StaticClass(), "Присвоение", "=[nil]", "func_equal", kIDTAny,
             172);
  WithOpts(decl.Params.GetItem(1), {1});
}

// A missing source keeps the old value here, where the base would store the null and empty the
// attribute.
void TInFunc_AnySimpleEqualWithoutUnset::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> source = ReadParamExec(exec, 1);
  if (source == nullptr) {
    KeepOldValue(exec);
    return;
  }
  SingleModifierOf(exec).SetNewValue(std::move(source));
}

// Only the unset phase differs from the base; other phases, including the error for an unknown
// one, are left to it.
void TInFunc_AnySimpleEqualWithoutUnset::OnData(TFullInExec& exec, TURDataIID& data) {
  if (data.Phase() == wpUnset) {
    KeepOldValue(exec);
    return;
  }
  TInFunc_AnySimpleEqual::OnData(exec, data);
}

void TInFunc_AnySimpleEqualWithoutUnset::OnEvent(TFullInExec& exec, TUREventIID& data) {
  if (data.Phase() == wpUnset) {
    KeepOldValue(exec);
    return;
  }
  TInFunc_AnySimpleEqual::OnEvent(exec, data);
}

void TInFunc_AtomBack::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqualWithoutUnset::FillDecl(decl);
  FillInDecl(decl, TInFunc_AtomBack::StaticClass(), "Back [=* без опустошения инициализационное]", "Back", "func_equal",
             kIDTAny, 172);
  decl.Description = "Простое равно";
  // Edits the parameter that the inherited FillDecl has already added, so that call has to come
  // first. Items are counted from 1.
  TInParam* param = decl.Params.GetItem(1);
  param->ParamMulti = 1;
  param->ParamOpt4 = 0;
}

// Fills the attribute only while it has no value. With 5 already stored, an arriving 7 is ignored;
// with a missing or empty old value, the 7 is stored.
void TInFunc_AtomBack::TakeUnlessPresent(const TFullInExec& exec, const TCustomVal* value) {
  const TCustomVal* old_value = SingleModifierOf(exec).OldValue();
  if (old_value != nullptr && !old_value->IsEmpty()) {
    KeepOldValue(exec);
    return;
  }
  SingleModifierOf(exec).SetNewValue(TCustomVal::Clone(value, true));
}

void TInFunc_AtomBack::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TakeUnlessPresent(exec, RefVal(data.Ref3.get()));
}
void TInFunc_AtomBack::OnData(TFullInExec& exec, TURDataIID& data) { TakeUnlessPresent(exec, RefVal(data.Ref1.get())); }

void TInFunc_AnyMultySimpleEqualWithClearing::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  FillInDecl(decl, TInFunc_AnyMultySimpleEqualWithClearing::StaticClass(), "=*(c опустошением)", "=[nil]*",
             "func_equal", kIDTAny, 172);
  TInParam* param = decl.Params.GetItem(1);
  param->ParamOpt1 = 0;
  param->ParamMulti = 1;
  param->ParamOpt4 = 0;
}

// Missing and empty sources are passed over before the base sees them, so with the sources 5 and
// empty the 5 survives. If every source is empty, nothing is accumulated.
void TInFunc_AnyMultySimpleEqualWithClearing::AccumulateParam(TParamAccumRec& rec) {
  if (rec.Current == nullptr || rec.Current->IsEmpty()) return;
  TInFunc_AnySimpleEqual::AccumulateParam(rec);
}

}  // namespace qx
