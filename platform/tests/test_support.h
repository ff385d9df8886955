// Small helpers shared by the test programs of every subsystem.
#pragma once

#include <gtest/gtest.h>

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

// Expects f to raise an E with exactly this message; other exceptions pass.
template <class E = Exception, class F>
void ExpectRaises(F&& f, const std::string& message) {
  try {
    std::forward<F>(f)();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

}  // namespace qx
