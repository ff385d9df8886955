// The outgoing functionals that compute with numbers: whether a number is 0, the number plus or minus
// one (and back when the derived number is edited), a stored sum distributed over the targets of a
// route in proportion to their bases, and, over a list of daily weights keyed by the date from which
// each is in force, the weight of an interval of days and the date at which a weight is reached.
//
//   TAtomOutgoingFunc <- TOutFunc_CustomNumber <- TOutFunc_CustomNumberCompareWithZero
//                                                  <- TOutFunc_NumberEqualZero
//                                              <- TOutFunc_NumberInc, TOutFunc_NumberDec
//                     <- TOutFunc_CustomEventSource (time_out_funcs.h) <- TOutFunc_NumDistribution
//                     <- TOutFunc_WeightByInterval, TOutFunc_GetDateByWeight
//
// A missing number counts as 0. The two Custom classes are family bases, not registered.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/outgoing/time_out_funcs.h"

namespace qx {

class TFuncManager;

// Plugs every registered class of this file into its registry position.
void PlugNumberOutFuncs(TFuncManager& manager);

// Source "Число" with 168, empty texts, no class.
class TOutFunc_CustomNumber : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_CustomNumber, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override { return 168; }
};

// A logic value: Test of the stored number.
class TOutFunc_CustomNumberCompareWithZero : public TOutFunc_CustomNumber {
  QX_CLASS(TOutFunc_CustomNumberCompareWithZero, TOutFunc_CustomNumber)

public:
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // Abstract here.
  virtual bool Test(Extended x) const;
};

class TOutFunc_NumberEqualZero : public TOutFunc_CustomNumberCompareWithZero {
  QX_CLASS(TOutFunc_NumberEqualZero, TOutFunc_CustomNumberCompareWithZero)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t Category() const override { return 4; }
  bool Test(Extended x) const override { return x == 0; }
};

// The stored number plus one; an edited value stores itself minus one (an edit to no value clears).
class TOutFunc_NumberInc : public TOutFunc_CustomNumber {
  QX_CLASS(TOutFunc_NumberInc, TOutFunc_CustomNumber)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  void ReverseExecute(TOutReverseExec& exec) override;
};

// The stored number minus one; an edited value stores itself plus one.
class TOutFunc_NumberDec : public TOutFunc_CustomNumber {
  QX_CLASS(TOutFunc_NumberDec, TOutFunc_CustomNumber)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  void ReverseExecute(TOutReverseExec& exec) override;
};

// The state of one distribution: the base and the sum still to be distributed (the sum kept
// positive, its sign in Negative).
class TNumDistributionSafe : public TMemIterateSafe {
public:
  Extended RestBase = 0;
  Extended RestSum = 0;
  uint8_t Negative = 0;
};

// Distributes the stored sum over the targets of the route (iterative memory): the near parameter is
// the base of the whole sum, each target's far parameter its own base. Each target gets its share
// of what is left, rounded to the route's precision (halves away from zero), so the shares add up
// to the sum when the targets' bases add up to the near base, and no share takes more than is left.
// A target met while the base left is 0 gets 0. Shares carry the sum's sign.
class TOutFunc_NumDistribution : public TOutFunc_CustomEventSource {
  QX_CLASS(TOutFunc_NumDistribution, TOutFunc_CustomEventSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // Both bases come from "Числовые типы" with 168.
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  // Refs[0] the stored sum, Refs[1] the near base; the record's second value is the share.
  void IterateBegin(TMemIterateParams& params) override;
  // Refs[3] the target's base, Word the precision.
  void IterateStep(TMemIterateParams& params) override;
};

// The weight of the days D1 to D2 (both included) of the far interval over the stored list, whose
// values are weights per day in force from their key's date until the next key's. No value for a
// missing or empty bound, D1 after D2, an empty list, or an interval that ends before the first key.
// The far interval comes from "Дата" with 164.
class TOutFunc_WeightByInterval : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_WeightByInterval, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override { return 168; }
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The date at which the weight counted from the first key reaches the far number R, of the owner's
// key type: inside a key's span the day is rounded, after the last key truncated. No value for R
// below 0, an empty list, or weight left after the last key when its rate is 0.
class TOutFunc_GetDateByWeight : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_GetDateByWeight, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return KeyType(); }
  uint8_t ResultShapes() const override { return 168; }
  // "Числовые типы" with 168.
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

}  // namespace qx
