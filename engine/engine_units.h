// The start-up units of the data engine and its functionals, in their order: the functional
// registry ("omFuncManager"), the simplest outgoing functionals plugged into it ("omOutFuncSimplest"),
// the built-in incoming functionals plugged into it ("omInFuncSimplest"), the text-formula limit
// ("omLimitFunc_TextFormula"), the date, time and event incoming functionals
// ("omIncomingTimeFunctionals"), the library's periphery (periphery_units.h), then the storage methods
// ("omStoreFunctional").
#pragma once

#include "foundation/startup/startup.h"

namespace qx {

void AddEngineUnits(TUnitList& list);

}  // namespace qx
