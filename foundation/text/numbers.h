// Number and byte helpers and a binary search over an object list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

#include "foundation/containers/containers.h"

namespace qx {

// Of the absolute values; when one is 0, the sum of the absolute values.
int32_t Gcd(int32_t a, int32_t b);
// a * b div Gcd (a, b); 0 when both are 0.
int32_t Lcm(int32_t a, int32_t b);
// XOR of each byte, then a left rotation by one bit; never 0 (a final 0 is answered as 1).
uint32_t BufChecksum(const void* buffer, size_t length);
// b - a for 32-bit tick counts, 0xFFFFFFFF - a + b when the counter wrapped.
uint32_t TickDiff(uint32_t a, uint32_t b);
// The first differing byte's difference (unsigned, a - b); the longer is greater when one is a
// prefix of the other (1 or -1); else 0.
int CompareBytes(const void* a, size_t len_a, const void* b, size_t len_b);
bool AllBytesEqual(const void* data, size_t length, uint8_t value);
bool IntInArray(int32_t value, std::span<const int32_t> values);
bool IntInArray(int32_t value, std::initializer_list<int32_t> values);
template <class T>
void SwapPointers(T*& a, T*& b) {
  T* t = a;
  a = b;
  b = t;
}

// A binary search over an object list with a comparison of the key against an item.
struct TListSearchRec {
  const TObjList* List = nullptr;
  const void* Key = nullptr;
  std::function<int(const void* key, void* item)> Compare;
  uint8_t Mode = bsExact;
  int Index = 0;  // the result
};

// BinarySearch of the containers over the record's list; leaves the index in the record.
bool ListBinarySearch(TListSearchRec& search);

}  // namespace qx
