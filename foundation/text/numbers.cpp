#include "foundation/text/numbers.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace qx {

int32_t Gcd(int32_t a, int32_t b) {
  // Euclid's remainders give what repeated subtraction gives, without its running time.
  int64_t x = std::llabs(a), y = std::llabs(b);
  // With one argument 0 the sum is simply the other absolute value, and with both 0 it is 0, which
  // Lcm relies on.
  if (x == 0 || y == 0) return static_cast<int32_t>(x + y);
  // For 12 and 18 the pair runs (12, 18), (18, 12), (12, 6), (6, 0) and gives 6; a smaller first
  // number is just swapped in the first round.
  while (y != 0) {
    const int64_t t = x % y;
    x = y;
    y = t;
  }
  return static_cast<int32_t>(x);
}

int32_t Lcm(int32_t a, int32_t b) {
  const int32_t g = Gcd(a, b);
  if (g == 0) return 0;  // both are 0
  // The product is formed in 64 bits because it can exceed 32 bits before the division. The sign
  // of a * b survives: -4 and 6 give -24 / 2 = -12.
  return static_cast<int32_t>(static_cast<int64_t>(a) * b / g);
}

uint32_t BufChecksum(const void* buffer, size_t length) {
  // Byte i ends up rotated by length - i bits, so bytes 32 apart rotate alike: they are XORed
  // together first, 32 lanes at a time (a loop the compiler turns into vector XORs, where one byte
  // after another would wait on the rotation before it), and each lane is rotated once at the end.
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint8_t lanes[32] = {};
  size_t i = 0;
  for (; i + 32 <= length; i += 32)
    for (size_t k = 0; k < 32; ++k) lanes[k] ^= p[i + k];
  for (; i < length; ++i) lanes[i & 31] ^= p[i];
  uint32_t value = 0;
  for (size_t r = 0; r < 32; ++r) value ^= std::rotl(static_cast<uint32_t>(lanes[r]), static_cast<int>((length - r) & 31));
  return value == 0 ? 1 : value;
}

uint32_t TickDiff(uint32_t a, uint32_t b) { return b >= a ? b - a : 0xFFFFFFFFu - a + b; }

int CompareBytes(const void* a, size_t len_a, const void* b, size_t len_b) {
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  const size_t n = std::min(len_a, len_b);
  for (size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
  // The shared part is equal here, so length decides. Callers should use just the sign, since a
  // byte difference above can be anything from -255 to 255.
  if (len_a > len_b) return 1;
  if (len_a < len_b) return -1;
  return 0;
}

bool AllBytesEqual(const void* data, size_t length, uint8_t value) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // An empty range satisfies the test, so length 0 gives true.
  return std::all_of(p, p + length, [value](uint8_t b) { return b == value; });
}

bool IntInArray(int32_t value, std::span<const int32_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

bool IntInArray(int32_t value, std::initializer_list<int32_t> values) {
  return IntInArray(value, std::span<const int32_t>(values.begin(), values.size()));
}

namespace {

class TListFind : public TCustomBinaryFind {
public:
  explicit TListFind(const TListSearchRec& search) : search_(search) { Mode = search.Mode; }
  int Compare(const void* key, int index) override { return search_.Compare(key, search_.List->Get(index)); }
  int Count() override { return search_.List ? search_.List->Count() : 0; }

private:
  // A reference, so the record must outlive the finder; ListBinarySearch keeps the finder local to
  // its call.
  const TListSearchRec& search_;
};

}  // namespace

bool ListBinarySearch(TListSearchRec& search) {
  TListFind finder(search);
  int index = 0;
  const bool found = BinarySearch(finder, search.Key, index);
  // Stored whether or not the key was found, so the return value has to be checked to tell the two
  // apart.
  search.Index = index;
  return found;
}

}  // namespace qx
