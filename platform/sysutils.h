// The class library's conversion helpers and the one locale record that all texts of numbers,
// dates and money follow. The record holds the Russian defaults; it is made once, on first use,
// and tests may change it and put it back with ResetFormatSettings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

struct TFormatSettings {
  char DecimalSeparator = ',';
  std::string ThousandSeparator = "\xC2\xA0";  // no-break space, UTF-8
  char DateSeparator = '.';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "d MMMM yyyy 'г.'";
  char TimeSeparator = ':';
  std::string ShortTimeFormat = "h:mm";
  std::string LongTimeFormat = "h:mm:ss";
  std::string CurrencyString = "р.";
  // Placement of the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int CurrencyFormat = 1;
  // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
  // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  int NegCurrFormat = 5;
  int CurrencyDecimals = 2;
};

// The process-wide locale record.
TFormatSettings& FormatSettings();
// Puts the Russian defaults back (for tests).
void ResetFormatSettings();

// Integers.
std::string IntToStr(int32_t value);
std::string IntToStr(int64_t value);
// Upper-case hex with at least `digits` digits; a negative value shows its two's complement
// (8 digits for the 32-bit overload, 16 for the 64-bit one).
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);

// Leading blanks, a sign, then decimal digits or hex after "$" or "0x". Nothing may follow.
// StrToInt raises EConvertError "'<s>' is not a valid integer value" when the text is not an
// Integer (out of range included).
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);

// Remove characters <= blank (control characters and spaces) from the ends. Byte-wise; bytes of
// multi-byte UTF-8 characters are all above blank, so UTF-8 text stays whole.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// The class library's WrapText: breaks the text into lines of at most max_col characters (a
// break character ending a line may stand beyond) by inserting break_str after the last of the
// break_chars (ASCII) that fits; a word longer than a line is not split, nothing inside '…' or
// "…" is broken, a break_str already in the text starts a new line, and no break is added at the
// very end or before the first word.
std::string WrapText(std::string_view text, std::string_view break_str, std::string_view break_chars, int max_col);

// Latin letters only; every other byte is kept.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Floats, from and to Extended without passing through double.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The class library's FloatToStrF: ffGeneral (shortest of fixed and "1,5E20" forms, `digits` the
// least exponent digits), ffExponent ("1,00E+003"), ffFixed, ffNumber (thousand separators),
// ffCurrency (with CurrencyString). NaN gives "NAN", infinities "INF" and "-INF".
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);

// General form with 15 significant digits: 0.1 -> "0,1", 1e20 -> "1E20", 1e-5 -> "1E-5".
std::string FloatToStr(long double value);
std::string FloatToStr(long double value, const TFormatSettings& settings);

// The locale's decimal separator only; blanks around the number allowed; an exponent may follow.
// StrToFloat raises EConvertError "'<s>' is not a valid floating point value".
long double StrToFloat(std::string_view s);
long double StrToFloat(std::string_view s, const TFormatSettings& settings);
long double StrToFloatDef(std::string_view s, long double def);
bool TryStrToFloat(std::string_view s, long double& value);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& settings);

// The run time's RoundTo: value rounded to the power of ten 10^digit (digit -2 keeps two decimals,
// 1 rounds to tens), a half going to the even neighbour. |digit| at most 18.
long double RoundTo(long double value, int digit);

// Currency: int64_t scaled by 10,000. As FloatToStr, at most 4 decimals.
std::string CurrToStr(int64_t value);

}  // namespace qx
