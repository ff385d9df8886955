// The computed attribute of the engine's tests: the sum of parameter 1's values, recomputed in full
// from the parameter walk on every impulse. Tests derive a class of their own from it (a class name
// is registered for the whole program) to add a reverse or something to do on every run.
#pragma once

#include <memory>

#include "engine/functionals/incoming_base.h"
#include "engine/tests/engine_model.h"

namespace qx {

class TTestSum : public TAtomIncomingFunc {
  QX_CLASS(TTestSum, TAtomIncomingFunc)
public:
  // Full runs of every class of the family since a test set it to 0.
  static inline int Runs = 0;
  TType* ParamType(int32_t) const override { return ValueType(); }
  void AccumulateParam(TParamAccumRec& rec) override {
    const Extended sum = ValFloat(rec.Accumulated.get()) + ValFloat(rec.Current);
    rec.Accumulated = test::Number(static_cast<double>(sum));
  }
  void CalcFull(TFullInExec& exec) override {
    ++Runs;
    OnRun();
    std::unique_ptr<TCustomVal> sum = ReadParamExec(exec, 1);
    exec.SingleModifier()->SetNewValue(sum != nullptr ? std::move(sum) : test::Number(0));
  }
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }

protected:
  virtual void OnRun() {}
};

}  // namespace qx
