// The start-up unit of the built-in incoming functionals ("omInFuncSimplest"): it makes the library's
// log channel and plugs every class of the library into its registry position.
#pragma once

namespace qx {

void InFuncSimplestInitialize();
void InFuncSimplestFinalize();

// What the unit's start does besides the channel: every class of the library into its position.
void PlugInFuncSimplestClasses();

}  // namespace qx
