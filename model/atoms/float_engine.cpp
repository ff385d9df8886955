#include "model/atoms/float_engine.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "foundation/cells/errors.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/short_decimal.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Decimal literals up to 10^27 are exact in the 64-bit mantissa (5^27 < 2^63).
constexpr std::array<Extended, kMaxPowerOfTen + 1> kPowersOfTen = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};


const char* const kUnitsMasculine[10] = {"",      "один ",  "два ",   "три ",    "четыре ",
                                         "пять ", "шесть ", "семь ",  "восемь ", "девять "};
const char* const kUnitsFeminine[10] = {"",      "одна ",  "две ",   "три ",    "четыре ",
                                        "пять ", "шесть ", "семь ",  "восемь ", "девять "};
const char* const kTens[10] = {"",           "десять ",     "двадцать ",   "тридцать ",
                               "сорок ",     "пятьдесят ",  "шестьдесят ", "семьдесят ",
                               "восемьдесят ", "девяносто "};
const char* const kHundreds[10] = {"",          "сто ",      "двести ",    "триста ",
                                   "четыреста ", "пятьсот ",  "шестьсот ",  "семьсот ",
                                   "восемьсот ", "девятьсот "};
const char* const kTeenStems[10] = {"",    "один",  "две", "три",   "четыр",
                                    "пят", "шест",  "сем", "восем", "девят"};

constexpr int kMaxGroups = 6;
// Order words of the groups of three digits; group 1 is the only feminine one.
const char* const kOrderWords[kMaxGroups] = {"",        "тысяч",    "миллион",
                                             "миллиард", "триллион", "квадраллион"};

// "0" for eleven to nineteen, else the last digit.
char EndingDigit(std::string_view digits) {
  if (digits.empty()) return '0';
  if (digits.size() >= 2 && digits[digits.size() - 2] == '1') return '0';
  return digits.back();
}

const char* OrderEnding(int group, char ending_digit) {
  const int d = ending_digit - '0';
  if (group == 1) {
    if (d == 1) return "а ";
    if (d >= 2 && d <= 4) return "и ";
    return " ";
  }
  if (d == 1) return " ";
  if (d >= 2 && d <= 4) return "а ";
  return "ов ";
}

const char* RoubleEnding(char ending_digit) {
  const int d = ending_digit - '0';
  if (d == 1) return "ь";
  if (d >= 2 && d <= 4) return "я";
  return "ей";
}

const char* KopeckEnding(char ending_digit) {
  const int d = ending_digit - '0';
  if (d == 1) return "йка";
  if (d >= 2 && d <= 4) return "йки";
  return "ек";
}

// Upper-cases the first character; the words are Cyrillic, so ASCII case mapping is not enough.
std::string CapitaliseFirst(const std::string& text) {
  if (text.empty()) return text;
  size_t pos = 0;
  char32_t cp = Utf8Decode(text, pos);
  if (cp >= U'a' && cp <= U'z') {
    cp -= 0x20;
  } else if (cp >= U'а' && cp <= U'я') {
    cp -= 0x20;
  } else if (cp == U'ё') {
    cp = U'Ё';
  } else {
    return text;
  }
  std::string out;
  Utf8Append(out, cp);
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

Extended PowerOfTen(int n) { return kPowersOfTen.at(static_cast<size_t>(n)); }

Extended DecimalRound(Extended x, int places, Extended relative_tolerance) {
  if (std::isnan(x) || std::isinf(x)) return x;
  if (places < -kMaxPowerOfTen || places > kMaxPowerOfTen) {
    RaiseError("DecimalRound: Digits must be in -27 to +27 range.");
  }
  const Extended scaled = places >= 0 ? x * kPowersOfTen[places] : x / kPowersOfTen[-places];
  const Extended g = std::fabs(scaled);
  if (g > kMaxRoundScaled) RaiseError("DecimalRound: Scaled value is too large to round.");
  // Round up when the fraction reaches the half less the tolerance. An exact integer stays: from
  // about 1.9e18 on the tolerance alone passes 0.5 and would move every whole value up by one.
  Extended d = std::floor(g);
  const Extended fraction = g - d;
  if (fraction > 0 && fraction + relative_tolerance * g >= 0.5L) d += 1;
  const Extended r = places >= 0 ? d / kPowersOfTen[places] : d * kPowersOfTen[-places];
  return std::signbit(x) ? -r : r;
}

Extended RoundToDecimals(int16_t places, Extended x) {
  return DecimalRound(x, places, kRoundTolerance);
}

int32_t RoundToInt(Extended x) {
  const Extended r = RoundToDecimals(0, x);
  // The 32-bit result must not wrap around: a wrong number is worse than an error.
  if (std::isnan(r) || r < -2147483648.0L || r > 2147483647.0L) RaiseInvalidOp();
  return static_cast<int32_t>(r);
}

Extended PowerOfTenNeg(int16_t n) {
  if (n >= -kMaxPowerOfTen && n <= 0) return kPowersOfTen[-n];
  if (n > 0 && n <= kMaxPowerOfTen) return 1.0L / kPowersOfTen[n];
  return std::pow(10.0L, static_cast<Extended>(-n));
}

int64_t FloatCeil(Extended x) { return TruncToInt64(std::ceil(x)); }

int64_t FloatFloor(Extended x) { return TruncToInt64(std::floor(x)); }

std::string FloatToText(Extended x) {
  // A short decimal's digits are its text (ShortDecimal): the fixed form of ten decimals with its
  // trailing zeros dropped, without printf.
  uint64_t n = 0;
  int k = 0;
  if (ShortDecimal(std::fabs(x), n, k)) {
    char digits[20];
    const int len = DigitsFromLast(n, digits);
    // Trailing zeros of the fraction are no digits of the text.
    int skip = 0;
    while (skip < k && skip < len && digits[skip] == '0') ++skip;
    if (skip == len) skip = k;  // n is 0, or all of its fraction digits are zeros
    char text[48];
    int at = 0;
    if (n != 0 && std::signbit(x)) text[at++] = '-';
    if (len <= k) {
      text[at++] = '0';
    } else {
      for (int i = len - 1; i >= k; --i) text[at++] = digits[i];
    }
    if (skip < k) {
      text[at++] = FormatSettings().DecimalSeparator;
      for (int i = k - 1; i >= skip; --i) text[at++] = i < len ? digits[i] : '0';
    }
    return std::string(text, static_cast<size_t>(at));
  }
  std::string text = Format("%0.10f", x);
  const char sep = FormatSettings().DecimalSeparator;
  // An exponent form ends in exponent digits, not in decimals: its zeros are not to be dropped.
  if (!std::isfinite(x) || text.find('E') != std::string::npos) return text;
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (!text.empty() && (text.back() == '.' || text.back() == ',' || text.back() == sep)) {
    text.pop_back();
  }
  return text;
}

namespace {

// The first of the candidates that occurs in the text has its first occurrence replaced by the
// locale's decimal separator; then the locale's conversion.
Extended FloatWithFirstSeparator(std::string_view float_text, std::initializer_list<char> candidates) {
  const char sep = FormatSettings().DecimalSeparator;
  std::string text(float_text);
  for (char c : candidates) {
    const size_t at = text.find(c);
    if (at != std::string::npos) {
      text[at] = sep;
      break;
    }
  }
  return StrToFloat(text);
}

}  // namespace

Extended TextToFloat(std::string_view float_text) {
  return FloatWithFirstSeparator(float_text, {'.', ',', FormatSettings().DecimalSeparator});
}

Extended StrToFloatAnySep(std::string_view float_text) { return FloatWithFirstSeparator(float_text, {'.', ',', ' '}); }

std::string NumberToWords(std::string_view digit_text) {
  std::string_view digits = digit_text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  for (char c : digits) {
    if (c < '0' || c > '9') {
      throw EConvertError(Format("'%s' is not a valid integer value", digit_text));
    }
  }

  std::string result;
  for (int group = 0; group < kMaxGroups; ++group) {
    // The three digits of this group, counted from the right; missing ones are zeros.
    char g[3] = {'0', '0', '0'};
    for (int i = 0; i < 3; ++i) {
      const size_t from_right = static_cast<size_t>(group) * 3 + static_cast<size_t>(i);
      if (from_right < digits.size()) g[2 - i] = digits[digits.size() - 1 - from_right];
    }
    const std::string_view three(g, 3);
    if (three == "000") continue;  // no words, no order word

    std::string words = kHundreds[g[0] - '0'];
    if (g[1] == '1' && g[2] != '0') {
      words += kTeenStems[g[2] - '0'];
      words += "надцать ";
    } else {
      words += kTens[g[1] - '0'];
      words += (group == 1 ? kUnitsFeminine : kUnitsMasculine)[g[2] - '0'];
    }
    if (group > 0) {
      words += kOrderWords[group];
      words += OrderEnding(group, EndingDigit(three));
    }
    result = words + result;
  }
  if (result.empty()) result = "ноль";
  if (negative) result = "минус " + result;
  return result;
}

std::string MoneyToWords(bool as_money, Extended x) {
  // Format writes more than 18 integer digits in exponent form, so the words never lose digits.
  const std::string text = Format("%21.2f", x);
  if (!std::isfinite(x) || text.find('E') != std::string::npos) return text;

  // "<integer part><separator><two kopeck digits>"; the separator is one character.
  const std::string integer_part = Trim(std::string_view(text).substr(0, text.size() - 3));
  const std::string kopecks = text.substr(text.size() - 2);

  std::string result = NumberToWords(integer_part);
  if (as_money) {
    result += " рубл";
    result += RoubleEnding(EndingDigit(integer_part));
    result += " ";
    result += kopecks;
    result += " копе";
    result += KopeckEnding(EndingDigit(kopecks));
  }
  return CapitaliseFirst(result);
}

}  // namespace qx
