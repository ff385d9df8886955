// The library's limits, the functionals of an attribute's restriction place: they accept or refuse a
// new value of their owner attribute (a refusal becomes the engine's "Нарушение ограничения
// значения: " with the limit's text), and one of them, in its type's before-modify list, locks every
// attribute of an object while its own logic value is true.
#pragma once

#include <cstdint>

#include "engine/functionals/incoming_base.h"

namespace qx {

// A number not below zero (zero is accepted).
class TInLimit_NumMoreEqualZero : public TLimitIncomingFunc {
  QX_CLASS(TInLimit_NumMoreEqualZero, TLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool CheckValue(TLimitValParams& p) override;
};

// A number between the minimum and the maximum, both included; a missing bound reads as 0.
class TInLimit_NumInterval : public TLimitIncomingFunc {
  QX_CLASS(TInLimit_NumInterval, TLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // "Числовые типы" for both bounds.
  TType* ParamType(int32_t param_index) const override;
  bool CheckValue(TLimitValParams& p) override;
};

// Without permission (parameter 1 false) only writing the same atom again is accepted; the refusal's
// text is parameter 2's sources joined.
class TInLimit_ChangePermission : public TLimitIncomingFunc {
  QX_CLASS(TInLimit_ChangePermission, TLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void AccumulateParam(TParamAccumRec& rec) override;
  bool CheckValue(TLimitValParams& p) override;
};

// The owner's value A against parameter 3, B: A operation B must hold (no operation, no B or a null A
// pass).
class TInLimit_RelativeControl : public TStdLimitIncomingFunc {
  QX_CLASS(TInLimit_RelativeControl, TStdLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool DoCheckValue(TLimitValParams& p) override;
  bool DoCheckCondition(TLimitCondParams& p) override;
};

// At most the maximal number of list elements while the limit is active (it is unless parameter 2
// says false).
class TInLimit_ListCount : public TStdLimitIncomingFunc {
  QX_CLASS(TInLimit_ListCount, TStdLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool DoCheckValue(TLimitValParams& p) override;
  bool DoCheckCondition(TLimitCondParams& p) override;
};

// While its owner (a logic attribute) holds true and the control (parameter 2) is on, no other
// attribute of the object may change but its type and object attributes and the embedded structures
// (whose own attributes answer for themselves); the refusal's text is parameter 1's, "Модификация
// запрещена" without one. While the journal is replayed the refusal is only logged.
class TInLimit_FixObjectModify : public TStdLimitIncomingFunc {
  QX_CLASS(TInLimit_FixObjectModify, TStdLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // Parameter 2's sources joined by AND.
  void AccumulateParam(TParamAccumRec& rec) override;
  // Only the before-modify list.
  uint8_t Options() const override { return 2; }
  void DoBeforeModify(TEventAttrBeforModifyParams& params) override;
  // The lock refuses through the before-modify event alone; its own value is accepted, or the lock
  // could never be set.
  bool DoCheckValue(TLimitValParams&) override { return true; }
  bool DoCheckCondition(TLimitCondParams&) override { return true; }
};

}  // namespace qx
