#include "engine/incoming/in_func_common.h"

#include <cmath>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/float_engine.h"

namespace qx {

const TSysLog& InFuncSimplestLog() {
  static const TSysLog log("omInFuncSimplest");
  return log;
}

Extended RoundHalfAway(Extended x, int16_t places) { return RoundToDecimals(places, x); }

Extended RoundHalfEven(Extended x) {
  const Extended whole = std::floor(x);
  const Extended fraction = x - whole;
  if (fraction > 0.5L) return whole + 1;
  if (fraction < 0.5L) return whole;
  return std::fmod(whole, 2.0L) == 0 ? whole : whole + 1;
}

Extended TruncTowardZero(Extended x) { return std::trunc(x); }

int32_t ImpulseParam(const TFullInExec& exec) { return exec.Impulse() == nullptr ? 0 : exec.Impulse()->Number(); }

TSingleModifier& SingleModifierOf(const TFullInExec& exec) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (modifier == nullptr) RaiseAlgorithmError("not assigned(SingleModifier)");
  return *modifier;
}

TCustomVal* KeepOldValue(const TFullInExec& exec) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  modifier.SetNewValue(TCustomVal::Clone(modifier.OldValue(), true));
  return modifier.NewValue();
}

}  // namespace qx
