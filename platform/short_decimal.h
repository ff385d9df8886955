// Numbers whose decimal digits need no printf: whole numbers below 10^18 and numbers of a few
// decimals, taken first by FloatToDecimal (extended.h) and by the number texts.
#pragma once

#include <cstdint>

namespace qx {

// The magnitude's 18 significant digits, correctly rounded as FloatToDecimal takes them, are those
// of n / 10^k with n < 10^18 and k <= kShortDecimals (the smallest such k); false for any other
// magnitude (negative ones, NaN and infinities too).
constexpr int kShortDecimals = 10;
bool ShortDecimal(long double magnitude, uint64_t& n, int& k);

// The decimal digits of n, the last first (none for 0), into 'digits' (room for 20): their count.
inline int DigitsFromLast(uint64_t n, char* digits) {
  int len = 0;
  for (; n != 0; n /= 10) digits[len++] = static_cast<char>('0' + n % 10);
  return len;
}

}  // namespace qx
