// The start-up units of the functional library's periphery, in their order: the additive analytics
// ("omInFunc_AdditiveAnalytic"), the detalization ("omInFuncDetalization"), the blob functionals
// ("omInFuncBlob"), and the system, configuration and file values ("omInFuncSystem", which starts the
// incoming library's channel "omInFuncSimplest" with the library's own unit). Each plugs its classes
// into their registry positions, so they follow the registry's unit.
#pragma once

#include "foundation/startup/startup.h"

namespace qx {

void AddPeripheryUnits(TUnitList& list);

}  // namespace qx
