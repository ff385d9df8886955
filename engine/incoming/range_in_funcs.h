// The interval incoming functionals: the intersection and the union of intervals, an interval
// assembled from two bounds, and whether all values lie in all intervals or any value in any
// interval. They only recalculate in full.
#pragma once

#include <memory>
#include <vector>

#include "engine/functionals/incoming_base.h"

namespace qx {

class TAtomRange;

// The interval common to every source interval; empty when one is reversed, a later one open, or
// they do not meet.
class TInFunc_RangeIntersection : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_RangeIntersection, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleInterval; }
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
};

// The smallest interval holding every source interval; reversed ones are left out.
class TInFunc_RangeUnion : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_RangeUnion, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleInterval; }
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
};

// The interval from parameter 1 (low bound) and parameter 2 (high bound).
class TInFunc_RangeAssembly : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_RangeAssembly, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleSimple; }
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
};

// True when every value of parameter 2 (numbers or intervals) lies in every interval of parameter
// 1; a list of intervals is tested from position "Min Pos" to "Max Pos" (1-based, parameters 4 and
// 5). Without intervals or values, and for an open interval, the default of parameter 3.
class TInFunc_RangeSubvalues : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_RangeSubvalues, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;

protected:
  struct TState {
    bool Result = true;
    bool Default = true;
    int32_t Count = 0;
    // The values of parameter 2 with a value, as (low, high).
    std::vector<std::pair<long double, long double>> Values;
  };
  virtual bool StartResult() const { return true; }
  // Tests one interval; answers true to end the calculation.
  virtual bool TestInterval(const TAtomRange& interval, TState& state) const;
  // The result when no value was counted.
  virtual void Finish(TState& state) const;
};

// True when any value lies in any interval.
class TInFunc_RangeAnySubvalues : public TInFunc_RangeSubvalues {
  QX_CLASS(TInFunc_RangeAnySubvalues, TInFunc_RangeSubvalues)

public:
  void FillDecl(TInFuncDecl& decl) const override;

protected:
  bool StartResult() const override { return false; }
  bool TestInterval(const TAtomRange& interval, TState& state) const override;
  void Finish(TState& state) const override;
};

}  // namespace qx
