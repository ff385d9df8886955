/*
 * Checks the text conversions of sysutils against exact strings: integers, floats and currency to
 * text and back, trimming, letter case and word wrapping. Many tests walk a table of inputs and
 * print the input or the expected text when a case fails. The expected float and currency texts
 * hang on one shared format record, whose default decimal separator is a comma. A test may change
 * that record, so the fixture puts the defaults back afterwards. Failing input is held to three
 * rules: the Try form leaves its output alone, the Def form gives the default, and the plain form
 * raises EConvertError.
 */
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "platform/exceptions.h"

namespace qx {
namespace {

class SysUtilsTest : public ::testing::Test {
protected:
  // Runs after a failed test too, so a separator changed in one test cannot spoil the next.
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(SysUtilsTest, LocaleRecordHasRussianDefaultsAndResets) {
  TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  // The no-break space takes two bytes in UTF-8, so this separator is compared as a string and not
  // as a single char.
  EXPECT_EQ(fs.ThousandSeparator, "\xC2\xA0");
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.CurrencyString, "р.");
  fs.DecimalSeparator = '.';
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');  // one shared record
  ResetFormatSettings();
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

TEST_F(SysUtilsTest, IntToStrAndIntToHex) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToStr(int64_t{INT64_MIN}), "-9223372036854775808");
  // The second argument is a minimum width: 255 is padded to 00FF, while 0x12345 keeps its five
  // digits at width 2. A negative number shows the bits of its own type, so -1 gives eight digits
  // as 32-bit and sixteen as int64_t.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 0), "FFFFFFFFFFFFFFFF");
}

TEST_F(SysUtilsTest, StrToIntAcceptsTheClassLibraryForms) {
  // Hex digits may fill the whole 32 bits and wrap into the sign, so $FFFFFFFF is -1, while a
  // decimal must fit the signed range. The sign stands before the prefix: -$10 is -16.
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"$1F", 31},        {"$1f", 31},       {"0x1F", 31},   {"  -12", -12},
      {"+7", 7},          {"007", 7},        {"-$10", -16},  {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},            {"$FFFFFFFF", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.want) << c.text;
}

TEST_F(SysUtilsTest, StrToIntRejectsGarbageAndOverflow) {
  // Blanks are accepted before a number but not after it, so "12 " fails. The last three cases lie
  // just out of range: one above INT32_MAX, one below INT32_MIN, and a hex number that needs 33
  // bits.
  for (const char* text : {"", " ", "abc", "12a", "12 ", "1.5", "$", "0x", "$G", "--1", "2147483648",
                           "-2147483649", "$100000000"}) {
    // 99 is a marker: it must survive the failed call.
    int32_t v = 99;
    EXPECT_FALSE(TryStrToInt(text, v)) << text;
    EXPECT_EQ(v, 99) << text;
    EXPECT_EQ(StrToIntDef(text, 7), 7) << text;
    EXPECT_THROW(StrToInt(text), EConvertError) << text;
  }
  try {
    StrToInt("x1");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
  }
}

TEST_F(SysUtilsTest, StrToInt64Range) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  // Sixteen F digits fill the 64 bits and read as -1; the 17-digit hex number below needs a 65th
  // bit and raises.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), int64_t{4294967296});
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("$10000000000000000"), EConvertError);
  EXPECT_EQ(StrToInt64Def("z", -3), -3);
}

TEST_F(SysUtilsTest, TrimRemovesControlCharactersAndBlanksOnly) {
  EXPECT_EQ(Trim("\t x \n"), "x");
  // Control bytes at both ends go together with the blanks, but the blank between a and b stays.
  EXPECT_EQ(Trim("\x01 a b \x1F"), "a b");
  EXPECT_EQ(Trim("  жук\xC2\xA0"), "жук\xC2\xA0");  // UTF-8 bytes are above blank
  EXPECT_EQ(Trim(" \r\n "), "");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
}

TEST_F(SysUtilsTest, CaseConversionTouchesLatinOnly) {
  // Cyrillic letters are multi-byte in UTF-8 and must come through unchanged, whichever way the
  // case is converted.
  EXPECT_EQ(UpperCase("abc жук Z1"), "ABC жук Z1");
  EXPECT_EQ(LowerCase("ABC ЖУК z1"), "abc ЖУК z1");
}

TEST_F(SysUtilsTest, FloatToStrGeneralFifteenDigits) {
  // The form is chosen after rounding to 15 significant digits. 1e14 has 15 integer digits and is
  // written out, 1e15 would need 16 and takes an exponent, and 999999999999999.9 rounds up to
  // 1E15. On the small side 0.0001 is still plain and 1e-5 is not. Negative zero loses its sign.
  const struct {
    long double value;
    const char* want;
  } cases[] = {
      {0.1, "0,1"},
      {1e20, "1E20"},
      {1e-5, "1E-5"},
      {100, "100"},
      {-2.5, "-2,5"},
      {0, "0"},
      {-0.0L, "0"},
      {1e15, "1E15"},
      {1e14, "100000000000000"},
      {0.0001, "0,0001"},
      {123456789012345678.0L, "1,23456789012346E17"},
      {1.0L / 3, "0,333333333333333"},
      {2.675, "2,675"},
      {1.5e-300, "1,5E-300"},
      {LDBL_MAX, "1,18973149535723E4932"},
      {999999999999999.9L, "1E15"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.want) << c.want;
}

TEST_F(SysUtilsTest, FloatToStrFForms) {
  EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffFixed, 15, 3), "1234,500");
  // The literal is split because a hex escape takes in any hex digits that follow, so 234 would
  // become part of \xA0.
  EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffNumber, 15, 1), "1\xC2\xA0" "234,5");
  // Four significant digits of 1234.5 are an exact tie, which goes away from zero to 1,235; the
  // last argument gives the exponent at least two digits.
  EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffExponent, 4, 2), "1,235E+03");
  // At 18 digits the source type shows: 0.1L prints clean, while the double 0.1 carries its binary
  // error into the text.
  EXPECT_EQ(FloatToStrF(0.1L, TFloatFormat::ffGeneral, 18, 0), "0,1");
  EXPECT_EQ(FloatToStrF(0.1, TFloatFormat::ffGeneral, 18, 0), "0,100000000000000006");
  // 1e20 has 21 integer digits, more than the precision of 15, so the fixed form gives way to the
  // exponent form.
  EXPECT_EQ(FloatToStrF(1e20, TFloatFormat::ffFixed, 15, 2), "1E20");
}

TEST_F(SysUtilsTest, StrToFloatUsesTheLocaleSeparator) {
  EXPECT_EQ(StrToFloat("1,5"), 1.5L);
  // Blanks are allowed on both sides here, unlike in StrToInt; a trailing tab is still refused, as
  // the next test shows.
  EXPECT_EQ(StrToFloat(" -2,25 "), -2.25L);
  EXPECT_EQ(StrToFloat("1E3"), 1000.0L);
  EXPECT_EQ(StrToFloat("1,5e-2"), 0.015L);
  EXPECT_EQ(StrToFloat("+7"), 7.0L);
  EXPECT_EQ(StrToFloat(",5"), 0.5L);
  // Parsed to the full 64-bit mantissa, not through double.
  EXPECT_EQ(StrToFloat("0,1"), 0.1L);
  EXPECT_EQ(StrToFloat("2,675"), 2.675L);
  double d = 0;
  EXPECT_TRUE(TryStrToFloat("0,1", d));
  EXPECT_EQ(d, 0.1);

  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(StrToFloat("1.5"), 1.5L);
  // The separator is exclusive: once it is a period, the comma is an error.
  EXPECT_THROW(StrToFloat("1,5"), EConvertError);
}

TEST_F(SysUtilsTest, StrToFloatRejectsOtherForms) {
  // 1e5000 is well formed but beyond the long double range, which ends near 1.19E4932; it must
  // fail and not become infinity.
  for (const char* text : {"", " ", "1.5", "abc", "1,5x", "1 5", "inf", "nan", "0x10", "1e", "1e+",
                           "e5", ",", "1e5000", "1,5\t"}) {
    long double v = 42;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 42) << text;
    EXPECT_EQ(StrToFloatDef(text, -1), -1) << text;
  }
  try {
    StrToFloat("1.5");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.5' is not a valid floating point value");
  }
}

TEST_F(SysUtilsTest, FloatTextRoundTripsAtFifteenDigits) {
  for (long double v : {0.1L, 123.456L, -9.87654321e-7L, 5e300L, 2.675L}) {
    const long double back = StrToFloat(FloatToStr(v));
    // Texts are compared, not values: 15 digits cannot carry the full mantissa, so back may differ
    // from v in its last bits.
    EXPECT_EQ(FloatToStr(back), FloatToStr(v));
    EXPECT_NEAR(static_cast<double>(back / v), 1.0, 1e-14);
  }
}

TEST_F(SysUtilsTest, WrapTextBreaksAfterTheLastBreakCharacterThatFits) {
  // The break character stays at the end of its line, and a blank there may pass the limit: at 8
  // columns "один два" fills the line and its blank is the ninth. A hyphen breaks the same way, so
  // "северо-" ends a line.
  struct Case {
    const char* text;
    int max_col;
    const char* wrapped;
  } cases[] = {
      {"один два три", 8, "один два \r\nтри"},            // columns are characters, not bytes
      {"aaa bbb ccc ddd", 7, "aaa bbb \r\nccc ddd"},
      {"северо-западный ветер", 10, "северо-\r\nзападный \r\nветер"},
      {"длинноеслово коротко", 5, "длинноеслово \r\nкоротко"},  // a word is never split
      {"a \"b c d e\" f", 3, "a \r\n\"b c d e\" \r\nf"},  // nor a quoted part
      {"ab\r\ncd ef", 3, "ab\r\ncd \r\nef"},               // a break in the text starts a line
      {"abc ", 3, "abc "},                                     // no break at the very end
      {" abcdef", 3, " abcdef"},                               // nor before the first word
      {"", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapText(c.text, "\r\n", " -", c.max_col), c.wrapped) << c.text;
}

TEST_F(SysUtilsTest, CurrToStrIsExact) {
  // The argument is the amount times 10,000 in an int64, so 15000 is 1,5 and -1 is the smallest
  // step below zero.
  EXPECT_EQ(CurrToStr(15000), "1,5");
  EXPECT_EQ(CurrToStr(20000), "2");
  EXPECT_EQ(CurrToStr(-1), "-0,0001");
  // This value has 19 digits and no positive counterpart in int64, so neither 15-digit float text
  // nor a plain sign change would give it.
  EXPECT_EQ(CurrToStr(INT64_MIN), "-922337203685477,5808");
}

}  // namespace
}  // namespace qx
