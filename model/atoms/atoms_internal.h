// Shared by the sources of the atom kinds: the three-way results that Compare and CompareData
// answer, and the order of two plain values in that form.
#pragma once

namespace qx::atoms_internal {

constexpr int kLess = 0;
constexpr int kEqual = 1;
constexpr int kGreater = 2;

template <class T>
int Order(const T& a, const T& b) {
  return a < b ? kLess : (b < a ? kGreater : kEqual);
}

}  // namespace qx::atoms_internal
