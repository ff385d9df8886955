// The numeric and aggregate incoming functionals: sum and difference, totalisation (with the
// iterative reverse that spreads an edited total over the elements of a list), product, division
// of products, integer remainder and quotient, minimum and maximum, and "not smaller than". Each
// computes one atomic value of its owner attribute; the additive ones change the old result in
// place on an impulse instead of reading every source again.
#pragma once

#include <memory>

#include "engine/functionals/incoming_base.h"

namespace qx {

// Result = sum of parameter 1's sources - sum of parameter 2's sources.
class TInFunc_NumAdditive : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_NumAdditive, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // Sources without a value are skipped; the others are summed (nil when none had a value).
  void AccumulateParam(TParamAccumRec& rec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  // Target := Target - Other.
  void ReverseApply(TReverseApplyRec& rec) override;
  // True when the owner attribute's identifier is below the value's (a number).
  bool AcceptsParam(int32_t param_index, const TCustomVal* value) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;

protected:
  // The sign a value of the parameter enters the result with: +1, -1; another index raises the
  // case error with case_text.
  virtual int SignOf(int32_t param_index, const char* case_text) const;
  // Adds delta to the new value (made from delta when there is none).
  void AddToResult(const TFullInExec& exec, Extended delta);
  // A value leaving (wpUnset) or coming back (wpReset) on the parameter.
  void ApplyPhase(const TFullInExec& exec, TWavePhase phase, int32_t param_index, const TCustomVal* value,
                  const char* phase_text);
};

// Sum of every source value of its one parameter. Its reverse through a list transport spreads the
// edited total over the elements in proportion to their old values.
class TInFunc_NumTotalize : public TInFunc_NumAdditive {
  QX_CLASS(TInFunc_NumTotalize, TInFunc_NumAdditive)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  // Starts the spread: OldRest := the parameter's total, NewRest := the edited result.
  void ReverseIterate(TIterativeReverseParams& params) override;
  // One element with old value B (params.Ref1): its share of the old rest times the new rest,
  // rounded half away from zero to the target's precision (params.Word), becomes its new value;
  // both rests shrink, so the last element takes what is left.
  void ReverseIterateDone(TIterativeReverseParams& params) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;

protected:
  // Every parameter adds.
  int SignOf(int32_t param_index, const char* case_text) const override;
};

// Product of parameter 1's values, recalculated in full on every run; no value at all gives 0.
class TInFunc_NumMultiplicative : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_NumMultiplicative, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool ParamFlagB(int32_t) const override { return true; }
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  // Target := Target / Other, 0 for a zero Other.
  void ReverseApply(TReverseApplyRec& rec) override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Product of parameter 1's sources over the product of parameter 2's; a divisor below 1e-10 gives 0.
class TInFunc_NumDivision : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_NumDivision, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // The product of the sources; a source without a value makes an existing product 0.
  void AccumulateParam(TParamAccumRec& rec) override;
  // Reversing through a zero product raises "реверс MUL через нуль => реверс не может быть
  // отработан".
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  void ReverseApply(TReverseApplyRec& rec) override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// The remainder (sign of A) and the quotient of the truncating division of A by B, both rounded
// half away from zero to 32-bit whole numbers first (beyond that range the invalid-operation
// error); B = 0 gives 0.
class TInFunc_Mod : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Mod, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleSimple; }
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  // An impulse recalculates in full.
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }

protected:
  virtual Extended Compute(int64_t a, int64_t b) const { return static_cast<Extended>(a % b); }
};

class TInFunc_Div : public TInFunc_Mod {
  QX_CLASS(TInFunc_Div, TInFunc_Mod)

public:
  void FillDecl(TInFuncDecl& decl) const override;

protected:
  Extended Compute(int64_t a, int64_t b) const override { return static_cast<Extended>(a / b); }
};

// The smallest of parameter 1's values by the atoms' own comparison. An empty date, time or event
// value only becomes the result as the first value.
class TInFunc_AtomMinimum : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_AtomMinimum, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool AcceptsParam(int32_t param_index, const TCustomVal* value) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;

protected:
  // Whether candidate replaces current: strictly smaller here.
  virtual bool Beats(const TAtomVal& candidate, const TAtomVal& current) const;
  // The full search over every value of parameter 1.
  void Search(TFullInExec& exec);
  // Takes value as the result when it exists and beats the old result; else the full search.
  void TakeOrSearch(TFullInExec& exec, const TCustomVal* value);
};

class TInFunc_AtomMaximum : public TInFunc_AtomMinimum {
  QX_CLASS(TInFunc_AtomMaximum, TInFunc_AtomMinimum)

public:
  void FillDecl(TInFuncDecl& decl) const override;

protected:
  bool Beats(const TAtomVal& candidate, const TAtomVal& current) const override;
};

// Result := max(previous result, source + delta) for numbers, dates, times and events.
class TInFunc_NotSmalle : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_NotSmalle, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // Parameter 1 takes min(edited result - delta, its current value).
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  // One source per parameter is expected: the algorithm error.
  void ReverseApply(TReverseApplyRec& rec) override;
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  // Every mode runs CalcFull.
  void Execute(TFullInExec& exec, uint8_t mode) override;
  void CalcFull(TFullInExec& exec) override;
};

}  // namespace qx
