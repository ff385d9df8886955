// The reference, trigger and limit classes of the built-in incoming library, plugged into their
// registry positions; the library's start-up unit ("omInFuncSimplest") runs it after its own classes.
#pragma once

namespace qx {

void PlugRefAndLimitFuncClasses();

}  // namespace qx
