/*
 * Checks long double arithmetic helpers against the x87 80-bit format: the ten-byte encoding,
 * decimal digits, parsing and truncation to int64. Stored values are compared through their
 * encoded bytes, so a change in the last mantissa bit shows. For digits, FloatToDecimal is held
 * against snprintf over a large table that also exercises ShortDecimal. The expected numbers rest
 * on a 64-bit mantissa, so they do not hold where long double is narrower or wider.
 */
#include "platform/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/short_decimal.h"

namespace qx {
namespace {

// Comparing encodings instead of values tells -0 from 0 and lets a NaN equal itself, neither of
// which == does.
std::vector<uint8_t> Bytes(long double v) {
  uint8_t b[kExtendedBytes];
  ExtendedToBytes(v, b);
  return std::vector<uint8_t>(b, b + kExtendedBytes);
}

TEST(ExtendedTest, OneIsLaidOutAsTheX87Format) {
  // Eight mantissa bytes come lowest first, the explicit integer bit being the 0x80 of the eighth;
  // sign and exponent follow. 1.0 has the bias 16383 = 0x3FFF, stored FF 3F; -2.0 has 0x4000 plus
  // the sign bit 0x8000, stored 00 C0.
  EXPECT_EQ(Bytes(1.0L), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x3F}));
  EXPECT_EQ(Bytes(-2.0L), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0xC0}));
}

TEST(ExtendedTest, WritesExactlyTenBytes) {
  uint8_t buf[16];
  // A long double usually takes up more than ten bytes in memory, so copying the whole object
  // would overwrite some of this filler.
  std::memset(buf, 0xAA, sizeof buf);
  ExtendedToBytes(3.5L, buf);
  for (size_t i = kExtendedBytes; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xAA) << i;
}

TEST(ExtendedTest, ValuesRoundTripBitExact) {
  const long double values[] = {
      2.675L,
      LDBL_MAX,
      -LDBL_MAX,
      LDBL_MIN,
      std::numeric_limits<long double>::denorm_min(),
      0.1L,
      -0.0L,
      std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(),
  };
  for (long double v : values) {
    uint8_t b[kExtendedBytes];
    ExtendedToBytes(v, b);
    const long double back = BytesToExtended(b);
    EXPECT_EQ(Bytes(back), Bytes(v));
    // Looks at the sign of the decoded value itself, without going through the encoder again.
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
}

TEST(ExtendedTest, NaNPayloadsAndOddEncodingsSurvive) {
  const std::vector<std::vector<uint8_t>> patterns = {
      {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xC0, 0xFF, 0x7F},  // quiet NaN with payload
      {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF},  // signalling NaN, negative
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x3F},  // unnormal
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00},  // pseudo-denormal
      {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // smallest denormal
  };
  for (const auto& p : patterns) {
    // The value is just loaded and stored again; arithmetic on it could quiet the signalling NaN
    // or normalise the odd encodings.
    const long double v = BytesToExtended(p.data());
    EXPECT_EQ(Bytes(v), p);
  }
}

TEST(ExtendedTest, DecimalDigitsComeFromTheFullMantissa) {
  TFloatRec r = FloatToDecimal(0.1L, 18);
  EXPECT_EQ(r.Digits, "1");
  EXPECT_EQ(r.Exponent, 0);
  r = FloatToDecimal(0.1, 18);  // the double 0.1
  // The double nearest 0.1 is 0.10000000000000000555..., which rounds to a 6 in the eighteenth
  // digit.
  EXPECT_EQ(r.Digits, "100000000000000006");

  // The third argument limits the decimals: -2.675 becomes 2.68 with the sign kept apart, that is
  // 0.268 * 10^1.
  r = FloatToDecimal(-2.675L, 18, 2);
  EXPECT_TRUE(r.Negative);
  EXPECT_EQ(r.Digits, "268");
  EXPECT_EQ(r.Exponent, 1);

  // 9.995 rounds to 10.00, whose trailing zeros are dropped: 0.1 * 10^2.
  r = FloatToDecimal(9.995L, 18, 2);  // carry into a new digit
  EXPECT_EQ(r.Digits, "1");
  EXPECT_EQ(r.Exponent, 2);

  r = FloatToDecimal(0.004L, 18, 2);  // below the last decimal: zero, unsigned
  EXPECT_EQ(r.Digits, "");
  EXPECT_FALSE(r.Negative);

  // NaN and infinity have no digits to give, so reserved Exponent values mark them.
  EXPECT_EQ(FloatToDecimal(std::nanl(""), 15).Exponent, kFloatRecNaN);
  EXPECT_EQ(FloatToDecimal(-std::numeric_limits<long double>::infinity(), 15).Exponent, kFloatRecInf);
}

// The 18 digits printf gives of a magnitude (the oracle), trailing zeros dropped, as value =
// 0.<digits> * 10^exponent.
TFloatRec PrintfDigits(long double magnitude) {
  // One digit before the point and 17 after it make 18. The magnitude must be finite, since the
  // loop below runs until it meets the 'e'.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17Le", magnitude);
  TFloatRec rec;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') rec.Digits += *p;
  // printf puts the point after the first digit, the record before it, hence the + 1: 2.675 prints
  // as 2.675...e+00 and becomes 0.2675 * 10^1.
  rec.Exponent = std::atoi(p + 1) + 1;
  while (!rec.Digits.empty() && rec.Digits.back() == '0') rec.Digits.pop_back();
  return rec;
}

// Short decimals take their digits without printf: whole numbers and a few decimals, at the edges
// of both, their neighbours one unit of the last place away, and values that are not short.
TEST(ExtendedTest, ShortDecimalsGiveThePrintfDigits) {
  std::vector<long double> values = {
      1, 9, 10, 0.5L, 0.25L, 1.5L, 7.125L, 0.1L, 0.1, 0.3L, 2.675L, 123456.000001L, 1e-10L, 3e-10L, 1e-11L,
      0.0000000001L, 1.0000000001L, 99999999.99L, 999999999999999999.0L, 1e18L, 1e17L + 1, 123456789012345678.0L,
      9223372036854775807.0L, 18446744073709551615.0L, 1.0L / 3, 2.0L / 3, 1e-300L, 1e300L, LDBL_MIN,
      2.5L, 0x1p53L, 0x1p53L + 1, 0x1p59L + 1, 0x1p63L, 0x1p64L, LDBL_MAX,
      3 * std::numeric_limits<long double>::denorm_min(),  // its neighbours are denormals too, not 0
  };
  // n runs 1, 10, 73, 514 and so on, filling the range below 1e18 with numbers of growing length.
  // Going two places past kShortDecimals puts values on both sides of that limit.
  for (long double n = 1; n < 1e18L; n = n * 7 + 3) {
    for (int k = 0; k <= kShortDecimals + 2; ++k) values.push_back(n / std::pow(10.0L, k));
  }
  // The count is taken first because the loop appends to the same vector; it must not visit the
  // neighbours it adds.
  const size_t made = values.size();
  for (size_t i = 0; i < made; ++i) {
    values.push_back(std::nextafter(values[i], 0.0L));
    // Towards 2e18 is up for smaller values and down for larger ones, so the neighbour of LDBL_MAX
    // stays finite.
    values.push_back(std::nextafter(values[i], 2e18L));
  }
  int short_ones = 0;
  for (const long double v : values) {
    uint64_t n = 0;
    int k = 0;
    if (ShortDecimal(v, n, k)) ++short_ones;
    const TFloatRec got = FloatToDecimal(v, 18);
    const TFloatRec want = PrintfDigits(v);
    EXPECT_EQ(got.Digits, want.Digits) << static_cast<double>(v);
    EXPECT_EQ(got.Exponent, want.Exponent) << static_cast<double>(v);
    const TFloatRec negative = FloatToDecimal(-v, 18);
    EXPECT_TRUE(negative.Negative);
    EXPECT_EQ(negative.Digits, want.Digits);
  }
  EXPECT_GT(short_ones, 100);  // the table does reach the short way
  uint64_t n = 0;
  int k = 0;
  EXPECT_TRUE(ShortDecimal(123.45L, n, k));
  EXPECT_EQ(n, 12345u);
  EXPECT_EQ(k, 2);
  // Whole numbers up to the limit keep every bit, halves are no whole numbers, negative zero is 0.
  const struct {
    // Each row means magnitude = n / 10^k. 2^53 + 1 does not fit a double, so a detour through
    // double would lose its last bit.
    long double magnitude;
    uint64_t n;
    int k;
  } kShort[] = {
      {0x1p53L + 1, (uint64_t{1} << 53) + 1, 0}, {0x1p59L + 1, (uint64_t{1} << 59) + 1, 0},
      {999999999999999999.0L, 999999999999999999u, 0}, {2.5L, 25, 1}, {0.5L, 5, 1}, {-0.0L, 0, 0},
  };
  for (const auto& c : kShort) {
    EXPECT_TRUE(ShortDecimal(c.magnitude, n, k)) << static_cast<double>(c.magnitude);
    EXPECT_EQ(n, c.n) << static_cast<double>(c.magnitude);
    EXPECT_EQ(k, c.k) << static_cast<double>(c.magnitude);
  }
  // 1e18 is one above the largest whole number accepted earlier, and -1 is refused because the
  // function takes magnitudes.
  for (const long double v : {1e18L, 1.0L / 3, std::nanl(""), std::numeric_limits<long double>::infinity(), -1.0L,
                              0x1p63L, 0x1p64L, LDBL_MAX, std::numeric_limits<long double>::denorm_min(), LDBL_MIN})
    EXPECT_FALSE(ShortDecimal(v, n, k)) << static_cast<double>(v);
}

TEST(ExtendedTest, ParseIgnoresTheCLocaleAndDoubleRounding) {
  long double v = 0;
  ASSERT_TRUE(ParseExtended("2,675", ',', v));
  // Parsing to double first and widening afterwards would leave other low mantissa bits than the
  // literal has.
  EXPECT_EQ(Bytes(v), Bytes(2.675L));
  ASSERT_TRUE(ParseExtended("1.18973149535723176502e4932", '.', v));
  EXPECT_EQ(Bytes(v), Bytes(LDBL_MAX));
  ASSERT_TRUE(ParseExtended("-3.6451995318824746025e-4951", '.', v));
  EXPECT_EQ(v, -std::numeric_limits<long double>::denorm_min());
  // The separator must be the one passed in. strtold itself would accept both the hexadecimal form
  // and the leading blank.
  EXPECT_FALSE(ParseExtended("2.675", ',', v));
  EXPECT_FALSE(ParseExtended("0x1p3", '.', v));
  EXPECT_FALSE(ParseExtended(" 1", '.', v));
}

// The edges of the int64 range: the largest value below 2^63 converts, 2^63 itself does not.
TEST(Extended, TruncToInt64TruncatesInRangeAndRaisesOutside) {
  constexpr long double kTwo63 = 9223372036854775808.0L;
  struct Case {
    long double x;
    int64_t want;
  };
  // Just below 2^63 long doubles are 0.5 apart, so the largest one is 9223372036854775807.5, which
  // truncates to the int64 maximum. -2^63 is exactly the minimum and still fits.
  const Case ok[] = {{0.0L, 0},
                     {2.9L, 2},
                     {-2.9L, -2},
                     {-kTwo63, std::numeric_limits<int64_t>::min()},
                     {std::nextafter(kTwo63, 0.0L), std::numeric_limits<int64_t>::max()}};
  for (const Case& c : ok) EXPECT_EQ(TruncToInt64(c.x), c.want) << static_cast<double>(c.x);
  // Beyond -2^63 the step is 1, so the second value is -2^63 - 1, the first whole number too low.
  const long double bad[] = {kTwo63, std::nextafter(-kTwo63, -kTwo63 * 2), std::numeric_limits<long double>::infinity(),
                             -std::numeric_limits<long double>::infinity(), std::nanl("")};
  for (long double x : bad) {
    // Caught by hand instead of with EXPECT_THROW, so that the message can be checked too.
    try {
      TruncToInt64(x);
      ADD_FAILURE() << "no exception for " << static_cast<double>(x);
    } catch (const EInvalidOp& e) {
      EXPECT_EQ(e.Message(), "Invalid floating point operation");
    }
  }
}

}  // namespace
}  // namespace qx
