// What the outgoing functionals' tests share: a reverse record over a single modifier with a
// single reverse impulse.
#pragma once

#include "engine/functionals/outgoing_base.h"
#include "model/values/modifiers.h"

namespace qx::test {

class TSingleReverseExec : public TOutReverseExec {
public:
  TSingleReverseExec(TModifier* modifier, TAttr* attr, TCustomVal* edited)
      : TOutReverseExec(&impulse_), impulse_(edited), modifier_(modifier), attr_(attr) {}
  TModifier* Modifier() const override { return modifier_; }
  TAttr* Attr() const override { return attr_; }
  TStructVal* Obj() const override { return nullptr; }
  int32_t Bit() const override { return 2; }
  int32_t Extra() const override { return 0; }

private:
  TSingleReverseImpulse impulse_;
  TModifier* modifier_;
  TAttr* attr_;
};

}  // namespace qx::test
