// Number routines under the number atom and the number functionals: tolerant equality, decimal
// rounding, the text form of a number and its reading, and numbers and money in Russian words.
// Every value stays an 80-bit Extended: the rounding tolerance only works at that precision
// (2.675 that passed through a double rounds to 2.67). Plain functions, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/extended.h"

namespace qx {

// Relative tolerance of RoundToDecimals: a scaled value this close below a half counts as the half,
// so decimal fractions that binary floating point cannot hold are rounded as written.
inline constexpr Extended kRoundTolerance = 2.676624113359375e-19L;
// Largest scaled magnitude DecimalRound accepts (2^63 - 3).
inline constexpr Extended kMaxRoundScaled = 9223372036854775805.0L;
// Absolute tolerance of FloatEquals.
inline constexpr Extended kFloatEqualsTolerance = 1e-10L;

// Exact powers of ten 10^0 .. 10^27.
inline constexpr int kMaxPowerOfTen = 27;
Extended PowerOfTen(int n);

// True when A equals B exactly or they differ by less than 1e-10.
inline bool FloatEquals(Extended a, Extended b) { return a == b || std::fabs(a - b) < kFloatEqualsTolerance; }

// X rounded to Places decimal places, halves away from zero; a negative Places rounds to tens,
// hundreds and so on. Raises Exception for Places outside -27..27 or a scaled value above 2^63 - 3.
Extended RoundToDecimals(int16_t places, Extended x);
// RoundToDecimals(0, X) as a 32-bit integer; a result outside the 32-bit range raises Exception.
int32_t RoundToInt(Extended x);
// The rounding under RoundToDecimals with its own relative tolerance; NaN and infinities pass
// through unchanged.
Extended DecimalRound(Extended x, int places, Extended relative_tolerance);

// 10^-N (1 for 0).
Extended PowerOfTenNeg(int16_t n);

// The smallest integer not below X and the largest not above X. NaN and values outside the
// 64-bit range raise Exception "Invalid floating point operation".
int64_t FloatCeil(Extended x);
int64_t FloatFloor(Extended x);

// Ten decimals at most, trailing zeros and a bare separator dropped: 1.5 -> "1,5", 2.0 -> "2".
std::string FloatToText(Extended x);
// Reads "." or "," (or the locale's separator) as the decimal separator; EConvertError when the
// text is not a number.
Extended TextToFloat(std::string_view float_text);
// The first of ".", "," and " " (looked for in that order) that occurs has its first occurrence
// replaced by the locale's decimal separator, then the locale's conversion: "1 5" reads as 1.5.
// EConvertError when the text is then not a number.
Extended StrToFloatAnySep(std::string_view float_text);

// A decimal digit string (an optional leading "-") in Russian words, each word followed by a blank;
// "ноль" for zero. At most 18 digits are spoken; further digits on the left are ignored. Raises
// EConvertError for any other character.
std::string NumberToWords(std::string_view digit_text);
// X in words, capitalised; with AsMoney as roubles in words and kopecks in digits. A number too
// large for words comes back as its exponent text.
std::string MoneyToWords(bool as_money, Extended x);

}  // namespace qx
