// Helpers shared by the model's test programs: those of foundation's tests and the data bytes of
// an atom, as the atom kinds' tests compare them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tests/test_support.h"
#include "model/atoms/atoms.h"

namespace qx::test {

using Bytes = std::vector<uint8_t>;

// Empty for an atom without data.
inline Bytes RawOf(const TAtomValue& atom) {
  const uint8_t* p = atom.DataPointer();
  return p ? Bytes(p, p + atom.DataSize()) : Bytes();
}

}  // namespace qx::test
