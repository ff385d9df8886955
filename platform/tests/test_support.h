// Small helpers shared by the test programs of every subsystem.
#pragma once

#include <string>
#include <utility>

#include "platform/exceptions.h"

namespace qx {

// The message of the E that f raises, or `none` when it raises none; other exceptions pass.
template <class E = Exception, class F>
std::string ErrorText(F&& f, const char* none = "<no error>") {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.Message();
  }
  return none;
}

}  // namespace qx
