// Helpers shared by the storage test programs: those of foundation's tests and the text of any
// standard exception a call raises.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "foundation/tests/test_support.h"

namespace qx {

}  // namespace qx
