// Reverse execution: every value the engine writes is written as the reverse execution of an
// outgoing functional (the attribute's equality, or the transfer functional of a socket) into a
// modification of the target value. When the written value is computed and its attribute has a
// socket marked Reverse, committing it asks the calculation which value that socket's parameter
// must take and writes it into the parameter's sources the same way, so a chain of computed values
// reverses step by step back to stored ones (TDataEngine::Reverse and friends, reverse.cpp).
#pragma once

#include <cstdint>

#include "engine/data/data_engine.h"
#include "engine/functionals/outgoing_base.h"

namespace qx {

// The reverse record the engine hands an outgoing functional's ReverseExecute: the modification of
// the written value and the reverse impulse. The near and far parameter values of the reversed
// transfer and their flags (TOutReverseExec) are filled for a write into a parameter's source, so
// that a transfer with a lock can refuse to run backwards.
class TFullOutReverseExec : public TOutReverseExec {
public:
  explicit TFullOutReverseExec(TModifyCustom& modify, TReverseImpulse* impulse = nullptr)
      : TOutReverseExec(impulse), Modify(modify) {}

  TModifyCustom& Modify;  // not owned

  TModifier* Modifier() const override { return Modify.GetModifier(); }
  TAttr* Attr() const override { return Modify.Attr; }
  TStructVal* Obj() const override { return Modify.Obj; }
  int32_t Bit() const override { return Modify.Element; }
  // The attribute's has-list-element-sockets byte.
  int32_t Extra() const override { return Modify.Attr->HasListElemSockets ? 1 : 0; }
  bool HasListElemSockets() const { return Modify.Attr->HasListElemSockets; }
};

}  // namespace qx
