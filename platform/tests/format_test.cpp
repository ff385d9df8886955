/*
 * Pins down the text Format produces for integers, pointers, strings and floats, the argument
 * selection by index and star, and the errors for unfit arguments. The rules differ from printf in
 * several places, such as rounding, the meaning of precision and strict argument types. Default
 * separators are a decimal comma and a no-break space between thousands. They live in a settings
 * record that outlasts a test, so the fixture resets it after each one.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

// U+00A0 takes two bytes in UTF-8, so a thousand separator has to be a string and not a char.
const std::string kNbsp = "\xC2\xA0";

class FormatTest : public ::testing::Test {
protected:
  void TearDown() override { ResetFormatSettings(); }
};

// Both texts are computed while a table is built, so the loops only compare them.
struct Case {
  std::string got;
  std::string want;
};

TEST_F(FormatTest, IntegersFollowTheClassLibrary) {
  // Precision is applied before width: 5 with %6.3d becomes 005 and is then padded to six. Hex of
  // a negative number follows the argument's size, eight digits for an int and sixteen for an
  // int64. An unsigned 64-bit value stays unsigned under %d, and digits beyond the precision are
  // kept, as in ABC under %2.2x.
  const Case cases[] = {
      {Format("%d", 42), "42"},
      {Format("%d", -42), "-42"},
      {Format("%5d|", -42), "  -42|"},
      {Format("%-5d|", 42), "42   |"},
      {Format("%2d", 5), " 5"},
      {Format("%2d", 123), "123"},  // width never truncates
      {Format("%4d", 7), "   7"},
      {Format("%7d", 1234567), "1234567"},
      {Format("%.4d", -12), "-0012"},  // precision pads with zeros after the sign
      {Format("%6.3d|", 5), "   005|"},
      {Format("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Format("%d", uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {Format("%u", 7u), "7"},
      {Format("%u", -1), "4294967295"},  // an Integer shows as the Cardinal of its bits
      {Format("%x", 255), "FF"},
      {Format("%x", -1), "FFFFFFFF"},
      {Format("%x", int64_t{-1}), "FFFFFFFFFFFFFFFF"},
      {Format("%2.2x", 5), "05"},
      {Format("%2.2x", 0xABC), "ABC"},
      {Format("%8.4x|", 0x1F), "    001F|"},
      {Format("%d", true), "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(FormatTest, PointerIsSixteenUpperHexDigits) {
  // The value has twelve hex digits, so four zeros lead it. The "$" belongs to the format string;
  // %p adds no prefix.
  const void* p = reinterpret_cast<const void*>(uintptr_t{0x7F12ABCD0040});
  EXPECT_EQ(Format("$%p", p), "$00007F12ABCD0040");
  EXPECT_EQ(Format("%p", static_cast<const void*>(nullptr)), "0000000000000000");
}

TEST_F(FormatTest, StringsWidthPrecisionAndChars) {
  // The three Cyrillic letters take six bytes, so a width counted in bytes would add no padding to
  // "жук", and a precision of two bytes would leave one letter.
  const Case cases[] = {
      {Format("%s", "abc"), "abc"},
      {Format("%s", std::string("x y")), "x y"},
      {Format("%6s|", "ab"), "    ab|"},
      {Format("%-6s|", "ab"), "ab    |"},
      {Format("%.2s", "abcdef"), "ab"},
      {Format("%s%s", 'x', 'y'), "xy"},
      {Format("%6s|", "жук"), "   жук|"},  // widths count characters of UTF-8 text
      {Format("%.2s|", "жук"), "жу|"},
      {Format("%s", ""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(FormatTest, FloatsUseLocaleSeparatorAndRoundHalfAway) {
  // Halves round away from zero: 0.125 is exact in binary and still gives 0,13. For %e the
  // precision counts significant digits and not decimals, so %.3e gives 1,23, and the default is
  // 15 digits. Its exponent has a sign and at least three digits, while %g writes a short 1E20. %n
  // groups thousands, and %m adds the currency sign as well.
  const Case cases[] = {
      {Format("%f", 1.5), "1,50"},  // two decimals by default
      {Format("%f", -1234.5), "-1234,50"},
      {Format("%.2f", 2.675L), "2,68"},
      {Format("%.2f", 0.125), "0,13"},  // printf would give the even 0,12
      {Format("%.0f", 2.5), "3"},
      {Format("%.2f", -0.001), "0,00"},  // no negative zero
      {Format("%8.2f|", 3.14159), "    3,14|"},
      {Format("%-8.2f|", -3.14159), "-3,14   |"},
      {Format("%0.10f", 1.0 / 3), "0,3333333333"},
      {Format("%.2f", 99.999), "100,00"},
      {Format("%.3f", 0.0005), "0,001"},
      {Format("%n", 1234567.891), "1" + kNbsp + "234" + kNbsp + "567,89"},
      {Format("%.0n", -1000.0), "-1" + kNbsp + "000"},
      {Format("%n", 999.0), "999,00"},
      {Format("%m", 1234.5), "1" + kNbsp + "234,50р."},
      {Format("%m", -5.0), "-5,00р."},
      {Format("%e", 1000.0), "1,00000000000000E+003"},
      {Format("%.3e", -0.00012345), "-1,23E-004"},
      {Format("%e", 0.0), "0,00000000000000E+000"},
      {Format("%g", 0.1), "0,1"},
      {Format("%g", 1e20), "1E20"},
      {Format("%g", -2.5L), "-2,5"},
      {Format("%f", 1.0f), "1,00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(FormatTest, FloatsAreFormattedFromLongDouble) {
  // 0.1L and the double 0.1 differ from the 17th significant digit; %f must see the difference.
  EXPECT_EQ(Format("%.18f", 0.1L), "0,100000000000000000");
  // The double is about 0.10000000000000000555, so its 18th decimal rounds up to 6.
  EXPECT_EQ(Format("%.18f", 0.1), "0,100000000000000006");
}

TEST_F(FormatTest, SeparatorsComeFromTheLocaleRecord) {
  // The record is changed in place and the next Format call picks it up.
  FormatSettings().DecimalSeparator = '.';
  FormatSettings().ThousandSeparator = ",";
  EXPECT_EQ(Format("%.1f", 1.25), "1.3");
  EXPECT_EQ(Format("%n", 1234.5), "1,234.50");
  // An empty separator turns grouping off.
  FormatSettings().ThousandSeparator = "";
  EXPECT_EQ(Format("%n", 1234.5), "1234.50");
}

TEST_F(FormatTest, PercentIndexAndStar) {
  // A star takes its number from the argument list ahead of the value, so 5 is the width and 42
  // the value in %*d. An index moves the position for the specifiers after it, and it stands
  // before the minus sign and the width. Specifier letters work in either case.
  const Case cases[] = {
      {Format("100%%"), "100%"},
      {Format("%d%%", 5), "5%"},
      {Format("%1:s %0:s", "a", "b"), "b a"},
      {Format("%1:s %s", "a", "b", "c"), "b c"},  // after an index the next argument follows it
      {Format("%0:s-%0:s", "a"), "a-a"},
      {Format("%*d|", 5, 42), "   42|"},
      {Format("%-*d|", 4, 1), "1   |"},
      {Format("%.*f", 3, 1.0), "1,000"},
      {Format("%*s|", size_t{3}, "a"), "  a|"},
      {Format("%1:-4s|", "a", "b"), "b   |"},
      {Format("%D %S %X", 1, "s", 10), "1 s A"},
      {Format("%s: %d (%x) %f", "n", 10, 255, 0.5), "n: 10 (FF) 0,50"},
      {Format("no specifiers"), "no specifiers"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(FormatTest, MismatchOrMissingArgumentRaisesConvertError) {
  // The calls are wrapped in lambdas so that they throw inside EXPECT_THROW and not while the
  // array is built. Types are not converted: even an int for %f is refused. The rest covers
  // missing arguments, an unknown letter, a lone percent at the end, an index past the list, and
  // widths too large for an int, such as 2^40 given through a star.
  const std::function<std::string()> bad[] = {
      [] { return Format("%d", "abc"); },
      [] { return Format("%s", 5); },
      [] { return Format("%f", 5); },
      [] { return Format("%x", 1.5); },
      [] { return Format("%p", 5); },
      [] { return Format("%d"); },
      [] { return Format("%d %d", 1); },
      [] { return Format("%q", 1); },
      [] { return Format("abc%", 1); },
      [] { return Format("%*d", "x", 1); },
      [] { return Format("%*d", int64_t{1} << 40, 1); },
      [] { return Format("%5:d", 1); },
      [] { return Format("%99999999999d", 1); },
  };
  for (const auto& f : bad) EXPECT_THROW(f(), EConvertError);

  try {
    Format("%d items", "x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // The message quotes the whole format string, which helps to find the faulty call.
    EXPECT_EQ(e.Message(), "Format '%d items' invalid or incompatible with argument");
  }
}

TEST_F(FormatTest, FormatVTakesAnArgumentList) {
  // The arguments are wrapped by hand here, for callers that already hold a list; Format accepts a
  // braced list of the same records.
  const TVarRec args[] = {TVarRec("x"), TVarRec(3), TVarRec(2.5)};
  EXPECT_EQ(FormatV("%s=%d/%.1f", args), "x=3/2,5");
  EXPECT_EQ(Format("%s-%d", {TVarRec("a"), TVarRec(1)}), "a-1");
}

}  // namespace
}  // namespace qx
