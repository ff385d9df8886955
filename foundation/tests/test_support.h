// Helpers shared by the test programs of foundation and the subsystems above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "platform/tests/test_support.h"

namespace qx {

// Expects f to raise an EQXException with exactly this message, not a quiet one.
template <class F>
void ExpectQX(F&& f, const std::string& message) {
  try {
    std::forward<F>(f)();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_FALSE(e.Quiet);
  }
}

// The message of the E that f raises, or "no error".
template <class E = EQXException, class F>
std::string ErrorOf(F&& f) {
  return ErrorText<E>(std::forward<F>(f), "no error");
}

// The data bytes of a cell (empty for nil or a cell without data).
inline std::vector<uint8_t> CellBytes(const PCell cell) {
  const uint8_t* p = CellData(cell);
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + CellDataSize(cell));
}

}  // namespace qx
