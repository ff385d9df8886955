/*
 * Checks long double rounding, comparison, powers of ten, conversion to and from text, and the
 * spelling of numbers and money in Russian words. Text output depends on the decimal separator in
 * the shared format settings, so the fixture resets them around each test and a test may switch
 * the separator freely. Most tests walk a table of cases and print the input that failed. The
 * value 2.675 links several of them: it is rounded directly, read from text and then rounded, and
 * spoken as 68 kopecks.
 */
#include "model/atoms/float_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/sysutils.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

// Every test starts and ends with the Russian locale record (decimal separator ",").
class FloatEngineTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(FloatEngineTest, RoundToDecimalsRoundsHalvesAwayFromZeroAsWritten) {
  // Negative places round to the left of the separator: with -2, 1250 is halfway between 1200 and
  // 1300 and goes to 1300.
  struct Case {
    int16_t places;
    long double x;
    long double expected;
  };
  const Case cases[] = {
      {2, 2.675L, 2.68L},       // 2.675 is a little below the half in binary
      {2, -2.675L, -2.68L},
      {0, 0.5L, 1.0L},
      {0, -0.5L, -1.0L},
      {0, 2.5L, 3.0L},          // away from zero, not to even
      {-2, 1250.0L, 1300.0L},
      {-1, -15.0L, -20.0L},
      {2, 1.005L, 1.01L},
      {3, 1.0005L, 1.001L},
      {2, 0.125L, 0.13L},
      {2, 2.674999L, 2.67L},    // a real distance below the half stays below
      {0, 0.4999999999L, 0.0L},
      {4, 123.456789L, 123.4568L},
      {27, 1e-9L, 1e-9L},
  };
  for (const Case& c : cases) {
    // The comparison is exact, so the result must be the same long double as the literal, not
    // merely close to it.
    EXPECT_EQ(RoundToDecimals(c.places, c.x), c.expected) << c.places << " " << c.x;
  }
}

TEST_F(FloatEngineTest, DecimalRoundRejectsPlacesAndMagnitudesOutOfRange) {
  EXPECT_EQ(ErrorText([] { RoundToDecimals(28, 1); }),
            "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_EQ(ErrorText([] { RoundToDecimals(-28, 1); }),
            "DecimalRound: Digits must be in -27 to +27 range.");
  // Two places multiply 1e17 by 100, and 1e19 is past the signed 64-bit limit of about 9.22e18. In
  // the last check below 2e16 scales to 2e18, which still fits.
  EXPECT_EQ(ErrorText([] { RoundToDecimals(2, 1e17L); }),
            "DecimalRound: Scaled value is too large to round.");
  // The largest scaled value still rounds, and a whole scaled value is never moved.
  EXPECT_EQ(RoundToDecimals(0, 9223372036854775805.0L), 9223372036854775805.0L);
  EXPECT_EQ(RoundToDecimals(0, 2e18L), 2e18L);
  EXPECT_EQ(RoundToDecimals(2, 2e16L), 2e16L);

  // Infinities pass through unchanged instead of raising the magnitude error.
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(RoundToDecimals(2, inf), inf);
  EXPECT_EQ(RoundToDecimals(2, -inf), -inf);
  // A number with 28 places is refused, but NaN comes back as NaN, so it has to be handled before
  // the range check.
  EXPECT_TRUE(std::isnan(RoundToDecimals(28, std::numeric_limits<long double>::quiet_NaN())));
}

TEST_F(FloatEngineTest, RoundToIntRoundsAndRefusesToWrap) {
  EXPECT_EQ(RoundToInt(2.5L), 3);
  EXPECT_EQ(RoundToInt(-2.5L), -3);
  // The limit applies to the rounded value: .4 rounds down to the largest 32-bit integer and fits,
  // while .5 below rounds up to 2147483648 and is refused.
  EXPECT_EQ(RoundToInt(2147483647.4L), 2147483647);
  // The smallest value is written as a subtraction because the literal 2147483648 does not fit in
  // a 32-bit int.
  EXPECT_EQ(RoundToInt(-2147483648.0L), -2147483647 - 1);
  EXPECT_THROW(RoundToInt(2147483647.5L), Exception);
  EXPECT_THROW(RoundToInt(3e9L), Exception);
}

TEST_F(FloatEngineTest, FloatEqualsToleratesTenToTheMinusTen) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  struct Case {
    long double a, b;
    bool equal;
  };
  // A difference of 2e-10 is past the tolerance and 5e-11 is within it. Equal infinities need a
  // direct comparison, since their difference is NaN and would fail a tolerance test.
  const Case cases[] = {
      {0.1L + 0.2L, 0.3L, true}, {1.0L, 1.0000000002L, false}, {1.0L, 1.00000000005L, true},
      {-5.0L, -5.0L, true},      {inf, inf, true},            {inf, -inf, false},
      {nan, nan, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatEquals(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST_F(FloatEngineTest, PowersOfTen) {
  // The argument is the negated exponent: -3 gives 1000 and 2 gives 0.01.
  EXPECT_EQ(PowerOfTenNeg(0), 1.0L);
  EXPECT_EQ(PowerOfTenNeg(-3), 1000.0L);
  EXPECT_EQ(PowerOfTenNeg(-9), 1e9L);
  EXPECT_EQ(PowerOfTenNeg(2), 0.01L);
  EXPECT_EQ(PowerOfTenNeg(9), 1e-9L);
  // The table is exact up to 10^27.
  EXPECT_EQ(PowerOfTen(27), 1e27L);
  // 10^27 is 5^27 times 2^27, and 5^27 needs 63 bits, so it fits the 64-bit significand of an
  // 80-bit long double. The quotient is therefore exactly 10.
  EXPECT_EQ(PowerOfTen(27) / PowerOfTen(26), 10.0L);
}

TEST_F(FloatEngineTest, CeilAndFloor) {
  struct Case {
    long double x;
    int64_t ceil, floor;
  };
  // Negative values tell these from truncation: -1.2 has the ceiling -1 and the floor -2.
  const Case cases[] = {{1.2L, 2, 1}, {-1.2L, -1, -2}, {3.0L, 3, 3}, {-0.5L, 0, -1},
                        {9e18L, 9000000000000000000, 9000000000000000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(FloatCeil(c.x), c.ceil) << c.x;
    EXPECT_EQ(FloatFloor(c.x), c.floor) << c.x;
  }
  // NaN has no integer value and 1e19 does not fit in 64 bits, so both throw instead of returning
  // an arbitrary integer.
  EXPECT_THROW(FloatCeil(std::numeric_limits<long double>::quiet_NaN()), Exception);
  EXPECT_THROW(FloatFloor(1e19L), Exception);
}

TEST_F(FloatEngineTest, FloatToTextDropsTrailingZerosAndSeparator) {
  struct Case {
    long double x;
    const char* comma;  // with the Russian separator
    const char* point;  // with "." as the separator
  };
  // Ten decimals are kept and then trimmed: 0.1234567890123 becomes 0.1234567890 and loses its
  // last zero. The limit of eighteen digits can cut in earlier: 13333333333.3333333 has eleven
  // whole digits, which leaves room for seven decimals.
  const Case cases[] = {
      {1.5L, "1,5", "1.5"},
      {2.0L, "2", "2"},
      {0.00000000001L, "0", "0"},
      {-0.25L, "-0,25", "-0.25"},
      {10.0L, "10", "10"},
      {0.1234567890123L, "0,123456789", "0.123456789"},
      {123456.000001L, "123456,000001", "123456.000001"},
      // whole numbers and negatives, up to the largest whole number written without printf
      {-7.0L, "-7", "-7"},
      {-0.0L, "0", "0"},
      {-123456789012.5L, "-123456789012,5", "-123456789012.5"},
      {999999999999999999.0L, "999999999999999999", "999999999999999999"},
      // past it, and fractions of more than ten decimals: the long way, rounded to ten decimals
      // within eighteen digits, a carry into the whole part and a negative that rounds to zero
      {1e18L, "1E18", "1E18"},
      {4.0L / 3 * 1e10L, "13333333333,3333333", "13333333333.3333333"},
      {1.0L / 3, "0,3333333333", "0.3333333333"},
      {2.0L / 3, "0,6666666667", "0.6666666667"},
      {0.1, "0,1", "0.1"},
      {12345678.123456789L, "12345678,123456789", "12345678.123456789"},
      {-0.99999999999L, "-1", "-1"},
      {-1e-11L, "0", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.x), c.comma) << c.x;
  // The separator is read at each call, so the same values can be checked again right after the
  // switch.
  FormatSettings().DecimalSeparator = '.';
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.x), c.point) << c.x;
}

// Short decimals are written without printf: every text is the fixed form of ten decimals with its
// trailing zeros and a bare separator dropped, with either separator.
TEST_F(FloatEngineTest, FloatToTextIsTheFixedFormOfTenDecimalsTrimmed) {
  std::vector<long double> values = {0.0L, -0.0L, 1, -1, 7, 10, 100, 999999, 1000000, 0.5L, -0.5L, 0.05L, 1.25L,
                                     0.1L, 0.1, 2.675L, 1e-10L, -1e-10L, 5e-11L, 1e-11L, 1.00000000005L,
                                     123456.000001L, 99999999.99L, 999999999999999999.0L, 1e18L, 1e17L,
                                     -123456789012.5L, 1.0L / 3, 4.0L / 3};
  // The sweep runs 1, 20, 267 and so on, each divided by powers of ten up to 10^12. That covers
  // many lengths of whole part and, with twelve decimals, values that must be rounded to ten.
  for (long double n = 1; n < 1e18L; n = n * 13 + 7) {
    for (int k = 0; k <= 12; k += 3) values.push_back(n / std::pow(10.0L, k));
  }
  for (const char sep : {',', '.'}) {
    FormatSettings().DecimalSeparator = sep;
    for (const long double v : values) {
      std::string want = FloatToStrF(v, TFloatFormat::ffFixed, 18, 10);
      // Exponent form is left alone, because stripping zeros from a text such as "1E20" would
      // change its value to "1E2".
      if (want.find('E') == std::string::npos) {
        while (want.size() > 1 && want.back() == '0') want.pop_back();
        // Zeros go first and the separator after them: "2,0000000000" becomes "2," and then "2".
        // The separator also stops the stripping, so 100 keeps its own zeros.
        if (want.back() == sep) want.pop_back();
      }
      EXPECT_EQ(FloatToText(v), want) << static_cast<double>(v);
    }
  }
}

TEST_F(FloatEngineTest, FloatToTextKeepsTheExponentOfHugeNumbers) {
  const std::string text = FloatToText(1e20L);
  ASSERT_NE(text.find('E'), std::string::npos) << text;
  // The exponent form has to be readable by TextToFloat, so the value survives the trip to text
  // and back.
  EXPECT_EQ(TextToFloat(text), 1e20L);
}

TEST_F(FloatEngineTest, TextToFloatAcceptsPointOrComma) {
  for (char sep : {',', '.'}) {
    FormatSettings().DecimalSeparator = sep;
    // Both marks are accepted under either setting; the separator setting governs output, not what
    // may be read.
    EXPECT_EQ(TextToFloat("1.5"), 1.5L);
    EXPECT_EQ(TextToFloat("1,5"), 1.5L);
    EXPECT_EQ(TextToFloat("-12"), -12.0L);
    // Read straight into 80 bits: the value is the nearest Extended, not the nearest double.
    EXPECT_EQ(TextToFloat("2.675"), 2.675L);
    EXPECT_EQ(RoundToDecimals(2, TextToFloat("2,675")), 2.68L);
    // A second separator is an error and does not end the number early. Empty text is an error
    // too, not zero.
    EXPECT_THROW(TextToFloat("1.5,2"), EConvertError);
    EXPECT_THROW(TextToFloat("abc"), EConvertError);
    EXPECT_THROW(TextToFloat(""), EConvertError);
  }
}

TEST_F(FloatEngineTest, NumberToWords) {
  struct Case {
    const char* digits;
    const char* words;
  };
  // Words end with a space, except for zero. Thousands take feminine forms ("одна тысяча", "две
  // тысячи") and the larger groups masculine ones, and 11 to 14 take the plural "тысяч" whatever
  // their last digit. The last case has nineteen digits, so its leading 7 is dropped and only the
  // 5 is spoken.
  const Case cases[] = {
      {"0", "ноль"},
      {"", "ноль"},
      {"000", "ноль"},
      {"11", "одиннадцать "},
      {"12", "двенадцать "},
      {"14", "четырнадцать "},
      {"10", "десять "},
      {"21", "двадцать один "},
      {"111", "сто одиннадцать "},
      {"999", "девятьсот девяносто девять "},
      {"1002", "одна тысяча два "},
      {"2000", "две тысячи "},
      {"5000", "пять тысяч "},
      {"11000", "одиннадцать тысяч "},
      {"21000", "двадцать одна тысяча "},
      {"5000000", "пять миллионов "},
      {"1000001", "один миллион один "},
      {"3000000000", "три миллиарда "},
      {"12000000000000", "двенадцать триллионов "},
      {"1000000000000000", "один квадраллион "},
      {"001000", "одна тысяча "},
      {"-7", "минус семь "},
      {"-0", "минус ноль"},
      // Only 18 digits are spoken.
      {"7000000000000000005", "пять "},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberToWords(c.digits), c.words) << c.digits;

  // After at most one leading minus, only digits are accepted; a leading space is not trimmed.
  EXPECT_THROW(NumberToWords("12a"), EConvertError);
  EXPECT_THROW(NumberToWords(" 12"), EConvertError);
  EXPECT_THROW(NumberToWords("--1"), EConvertError);
}

TEST_F(FloatEngineTest, MoneyToWords) {
  struct Case {
    bool as_money;
    long double x;
    const char* text;
  };
  // The amount is rounded to kopecks first, so 2.675 gives 68. The double space before "рубля"
  // comes from the trailing space of the number words, and zero has no such space. Without money
  // the fraction is dropped, not rounded: 1234.56 is spoken as 1234.
  const Case cases[] = {
      {true, 1234.56L, "Одна тысяча двести тридцать четыре  рубля 56 копеек"},
      {true, 1.0L, "Один  рубль 00 копеек"},
      {true, 2.01L, "Два  рубля 01 копейка"},
      {true, 0.05L, "Ноль рублей 05 копеек"},
      {true, -5.0L, "Минус пять  рублей 00 копеек"},
      {true, 11.11L, "Одиннадцать  рублей 11 копеек"},
      {true, 21.22L, "Двадцать один  рубль 22 копейки"},
      {true, 2.675L, "Два  рубля 68 копеек"},
      {true, 1000000.0L, "Один миллион  рублей 00 копеек"},
      {false, 1234.56L, "Одна тысяча двести тридцать четыре "},
      {false, 0.4L, "Ноль"},
  };
  for (const Case& c : cases) EXPECT_EQ(MoneyToWords(c.as_money, c.x), c.text) << c.x;

  // The same with "." as the separator: the kopecks are the last two characters either way.
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(MoneyToWords(true, 2.01L), "Два  рубля 01 копейка");
}

// 1e20 has more digits than can be spoken, so the number is given as text with no currency word.
// The search is for "рубл" because that stem is common to all three forms of the word.
TEST_F(FloatEngineTest, MoneyToWordsGivesHugeNumbersInExponentForm) {
  const std::string text = MoneyToWords(true, 1e20L);
  EXPECT_NE(text.find('E'), std::string::npos) << text;
  EXPECT_EQ(text.find("рубл"), std::string::npos) << text;
  // 18 integer digits are still words.
  EXPECT_EQ(MoneyToWords(false, 100000000000000000.0L), "Сто квадраллионов ");
}

}  // namespace
}  // namespace qx
