// The logic, choice and assignment incoming functionals: NOT, AND and OR of logic parameters (AND
// and OR change the old result on an impulse and recalculate only when they must), the comparison
// of two values, the choice of one of seventy sources by a number and of one of two by a condition
// (which reverses only into the chosen branch), the sequence that evaluates its parameters in order,
// and the assignments that copy a source's value (emptying the attribute when the source goes, or
// not, or only once as an initial value).
#pragma once

#include <memory>

#include "engine/functionals/incoming_base.h"

namespace qx {

// The base of the logic functionals: a logic result from logic parameters.
class TInFunc_LogicResultANDParams : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_LogicResultANDParams, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // "Логика" for every parameter, with 168.
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleSimple; }
  // The logic value of the parameter; false when it has none.
  bool ParamLogic(const TFullInExec& exec, int32_t param_index);

protected:
  // The old result as a logic value (false for none).
  static bool OldLogic(const TFullInExec& exec);
  void SetLogic(const TFullInExec& exec, bool truth);
  // The first source's value, then each further one joined by AND (conjunction) or OR; a missing
  // source reads as false.
  void CombineParam(TParamAccumRec& rec, bool conjunction);
  // Only parameter 1 takes impulses: another raises "Rec.InImpulse.ParamIndex".
  static void RequireParamOne(const TFullInExec& exec);
};

class TInFunc_LogicNot : public TInFunc_LogicResultANDParams {
  QX_CLASS(TInFunc_LogicNot, TInFunc_LogicResultANDParams)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
};

// True when every source is true; a source turning false gives false without reading the others.
class TInFunc_LogicAND : public TInFunc_LogicResultANDParams {
  QX_CLASS(TInFunc_LogicAND, TInFunc_LogicResultANDParams)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void AccumulateParam(TParamAccumRec& rec) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
};

// True when any source is true.
class TInFunc_LogicOR : public TInFunc_LogicResultANDParams {
  QX_CLASS(TInFunc_LogicOR, TInFunc_LogicResultANDParams)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void AccumulateParam(TParamAccumRec& rec) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
};

// A compared with B by the operation of parameter 3; recalculated in full on every run.
class TInFunc_AnyComparison : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_AnyComparison, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // One source per parameter: a second raises "assigned(Rec.ParamValue)".
  void AccumulateParam(TParamAccumRec& rec) override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// The value of source N (1 to 70) for the condition rounded half to even; 0 gives a null copy of
// the old value, any other number nil.
class TInFunc_Case : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Case, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Parameter 1 while the condition (parameter 3) holds, else parameter 2; an edit reverses only into
// the chosen one ("Нет возможности ввести значение." for the other).
class TInFunc_OdnoIliDrugoe : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_OdnoIliDrugoe, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  void ReverseApply(TReverseApplyRec&) override {}
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Keeps its value; a full run reads parameters 1 to 5 in order so that their sources are evaluated
// one after the other.
class TInFunc_Sequence : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Sequence, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return 188; }
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override;
  void OnEvent(TFullInExec& exec, TUREventIID&) override;
  void OnData(TFullInExec& exec, TURDataIID&) override;
};

// The source's value; emptied when the source goes away. Values that refer to an object that does
// not suit the attribute are not taken.
class TInFunc_AnySimpleEqual : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_AnySimpleEqual, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // The last suitable source wins.
  void AccumulateParam(TParamAccumRec& rec) override;
  bool ParamFlagB(int32_t) const override { return true; }
  bool ParamTriggersDeep(int32_t) const override { return false; }
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;

protected:
  // A suitable value copied in, else the old value kept.
  void TakeValue(const TFullInExec& exec, const TCustomVal* value);
};

// Never empties: a source going away keeps the value.
class TInFunc_AnySimpleEqualWithoutUnset : public TInFunc_AnySimpleEqual {
  QX_CLASS(TInFunc_AnySimpleEqualWithoutUnset, TInFunc_AnySimpleEqual)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
};

// An initialising assignment: once the value is present and not empty, later changes of the source
// are ignored.
class TInFunc_AtomBack : public TInFunc_AnySimpleEqualWithoutUnset {
  QX_CLASS(TInFunc_AtomBack, TInFunc_AnySimpleEqualWithoutUnset)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  uint8_t Category() const override { return 3; }
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;

private:
  void TakeUnlessPresent(const TFullInExec& exec, const TCustomVal* value);
};

// Many sources, those without a value or with an empty one skipped; every impulse recalculates.
class TInFunc_AnyMultySimpleEqualWithClearing : public TInFunc_AnySimpleEqual {
  QX_CLASS(TInFunc_AnyMultySimpleEqualWithClearing, TInFunc_AnySimpleEqual)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void AccumulateParam(TParamAccumRec& rec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
};

}  // namespace qx
