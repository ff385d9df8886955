// Extended: the 80-bit x87 floating-point value that FLOAT cells carry as 10 bytes, and its exact
// conversion to and from decimal digits. Nothing here goes through double, so no digit is lost.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

using Extended = long double;
static_assert(LDBL_MANT_DIG == 64, "Extended must be the 80-bit x87 format (64-bit mantissa)");
static_assert(sizeof(long double) >= 10, "Extended must hold at least 10 bytes");

// Bytes of an Extended in memory: 8 bytes of mantissa, then sign and exponent (little-endian).
// Exactly these 10 are stored; the padding bytes of a long double never leave memory.
constexpr int kExtendedBytes = 10;

// Truncation toward zero into 64 bits, the one checked conversion of a long double to an
// integer: NaN, infinities and values outside [-2^63, 2^63) raise EInvalidOp (the cast itself is
// undefined there).
int64_t TruncToInt64(long double x);

void ExtendedToBytes(long double value, uint8_t out[kExtendedBytes]);
long double BytesToExtended(const uint8_t in[kExtendedBytes]);

// A value as decimal digits: value = 0.<Digits> * 10^Exponent, Digits without trailing zeros.
// Zero has empty Digits and Exponent 0. Infinity has Exponent kFloatRecInf, NaN kFloatRecNaN.
struct TFloatRec {
  int Exponent = 0;
  bool Negative = false;
  std::string Digits;
};

constexpr int kFloatRecInf = 0x7FFF;
constexpr int kFloatRecNaN = -0x8000;
constexpr int kExtendedPrecision = 18;  // decimal digits an Extended yields

// Rounds value to at most `precision` significant digits (1..18) and at most `decimals` digits after
// the decimal point (decimals >= 9999 means no limit). As the class library does, the value is first
// taken to 18 significant digits and then rounded half away from zero, so 2.675 gives 2.68.
// A value that rounds to zero is zero, without a sign.
TFloatRec FloatToDecimal(long double value, int precision, int decimals = 9999);

// Parses a number in the C form ("-1.5e3", "inf" and "nan" excluded) with `decimal_separator`
// in place of ".", whole text, no blanks. Never goes through double and ignores the C locale.
bool ParseExtended(std::string_view text, char decimal_separator, long double& value);

}  // namespace qx
