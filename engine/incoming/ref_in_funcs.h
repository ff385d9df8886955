// The reference and trigger incoming functionals, which act on objects rather than plain values: the
// deleted flag computed from auto-delete and deletion-forbidding conditions, guarding direct
// deletion and restoration; a reference filled from several kinds of sources in a fixed order of
// precedence, keeping strong sources consistent and creating the referenced object for a grouping
// value; and a new object made and referenced when a control flag becomes true. What they change
// beyond their own value (objects made, values written, deletions) is made by actions and never while
// the journal is replayed, which holds those actions already.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"

namespace qx {

// The deleted flag (IDA 2): true when every auto-delete source is true and nothing forbids deleting;
// a direct deletion of an object that a restricting reference or a condition forbids is refused,
// and so is a direct restoration of an auto-deleted one.
class TInFunc_Deleted : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Deleted, TAtomIncomingFunc)

public:
  uint8_t Category() const override { return 1; }
  void FillDecl(TInFuncDecl& decl) const override;
  // "Логика" for both parameters.
  TType* ParamType(int32_t param_index) const override;
  // True inside a deleted object; an impulse on parameter 2 keeps the old value; otherwise
  // auto-delete and not forbidden.
  void Execute(TFullInExec& exec, uint8_t mode) override;
  // "Объект не может быть удален, так как связан значением: %s" with the restricting attribute's full
  // name, or "запрет удаления" when parameter 2 alone forbids it; "Объект не может быть восстановлен"
  // for an auto-deleted object, unless the restore runs inside another action (it stays deleted).
  void OnOwnValueSet(TOwnValueSetRec& rec) override;

private:
  struct TConditions {
    bool AutoDelete = false;
    bool Forbidden = false;
    TAttr* Culprit = nullptr;  // the last attribute restricting deletion by its value
  };
  TConditions Evaluate(const TFullInExec& exec);
};

// A reference to an object of the owner's value type from parameters 1 and 2 (a strong source beats
// a weak one; two strong ones naming different objects are an integrity error), the grouping value
// (parameter 5, which may create the object), the fallback source (parameter 7) and the initial
// value (parameter 3).
class TInFunc_Direct : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Direct, TAtomIncomingFunc)

public:
  // Set by the metadata constructor when parameter 5's route leads through a grouping; 0 otherwise.
  uint16_t GroupAttrID = 0;     // the owner object's attribute holding the grouping objects
  int32_t GroupElement = 0;     // its element the route names
  uint16_t GroupKeyAttrID = 0;  // the grouping object's attribute whose value's type narrows a new object's
  uint8_t GroupPerElement = 0;  // the grouping is read per element …
  uint8_t GroupSameElement = 0;  // … at the execution's own element

  void AssignFrom(const TFunctional& source) override;
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  // Unsuitable sources are skipped; a second equal one is logged, a second different one raises
  // "второе значение не ожидалось".
  void AccumulateParam(TParamAccumRec& rec) override;
  bool ParamFlagA(int32_t param_index) const override;
  bool ParamFlagB(int32_t param_index) const override;
  bool ParamTriggers(int32_t param_index) const override;
  bool ParamTriggersDeep(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;

private:
  void Calc(TFullInExec& exec, bool auto_create, bool keep_when_none);
  // The type of a new object for the grouping value: the narrower of the owner's value type and the
  // grouping's, narrowed further by the grouping objects; nil when they are unrelated.
  TType* CreationType(const TFullInExec& exec, const TCustomVal& grouping);
  // Queues the optional deletion of the object a replaced grouping reference named.
  void MustDel(TFullInExec& exec, const TCustomVal* replaced);
  // The source value suits the owner attribute.
  bool Suits(const TCustomVal* value) const;
};

// When the control flag (parameter 2) becomes true and the target attribute (parameter 1's source)
// is empty: a new object of the target's value type referenced from the target; the own value counts
// the objects made.
class TInFunc_RefAutoFill : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_RefAutoFill, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  // Every impulse decides afresh.
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
};

// The designer shows no row for the parameter: parameters 3, 6, 8 and 9 of TInFunc_Direct (the
// initial value, the creation switch, the relation number and the deletion flag, which its
// grouping and direct sources set); every parameter of any other class is shown.
bool InFuncHidesParam(const TIncomingFunc& func, int32_t param_index);

}  // namespace qx
