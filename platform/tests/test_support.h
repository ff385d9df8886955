// Small helpers shared by the test programs of every subsystem.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/exceptions.h"

namespace qx {

// The message of the E that f raises, or `none` when it raises none; other exceptions pass. E is
// the error unit's Exception or one of its classes, or a standard exception (its what()).
template <class E = Exception, class F>
std::string ErrorText(F&& f, const char* none = "<no error>") {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    if constexpr (std::is_base_of_v<Exception, E>) return e.Message();
    else return e.what();
  }
  return none;
}

// The message of the E that f raises, or "" when it raises none; other exceptions pass.
template <class E = std::exception, class F>
std::string RaisedText(F&& f) {
  return ErrorText<E>(std::forward<F>(f), "");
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
