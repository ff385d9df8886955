#include "platform/extended.h"
#include "platform/exceptions.h"
#include "platform/short_decimal.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qx {

namespace {

// The "C" locale, made once: printf and strtold must not see the process locale's separator.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

class ScopedCLocale {
public:
  ScopedCLocale() : old_(uselocale(CLocale())) {}
  ~ScopedCLocale() { uselocale(old_); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
  locale_t old_;
};

}  // namespace

void ExtendedToBytes(long double value, uint8_t out[kExtendedBytes]) {
  std::memcpy(out, &value, kExtendedBytes);
}

long double BytesToExtended(const uint8_t in[kExtendedBytes]) {
  long double value = 0;  // clears the padding too
  std::memcpy(&value, in, kExtendedBytes);
  return value;
}

bool ShortDecimal(long double magnitude, uint64_t& n, int& k) {
  // magnitude * 10^k is rounded once (the powers are exact), so where it comes out whole, the
  // magnitude lies within 2^-64 of n / 10^k relatively: less than half a unit of the 18th digit
  // (at least 5 * 10^-19 relatively), and n has at most 18 digits, so n's are the 18 digits.
  static constexpr long double kPowers[kShortDecimals + 1] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L,
                                                              1e6L, 1e7L, 1e8L, 1e9L, 1e10L};
  //
  // Wholeness without a conversion to an integer (which switches the rounding control word twice):
  // 0 <= scaled < 10^18 < 2^60, so scaled + 2^63 lies in [2^63, 2^64), where the 64-bit significand
  // holds whole numbers only. The sum is exact when scaled is whole and rounds to another whole
  // number otherwise, in any rounding mode; subtracting 2^63 again is exact. A whole sum's
  // significand is then 2^63 + scaled, its explicit leading bit the top one.
  constexpr long double kLimit = 1e18L;
  constexpr long double kBias = 0x1p63L;
  static_assert(std::numeric_limits<long double>::digits == 64, "the x87 extended format");
  if (!(magnitude >= 0 && magnitude < kLimit)) return false;  // NaN too
  for (int i = 0; i <= kShortDecimals; ++i) {
    const long double scaled = magnitude * kPowers[i];
    if (!(scaled < kLimit)) return false;
    const long double biased = scaled + kBias;
    if (biased - kBias == scaled) {
      uint64_t significand = 0;
      std::memcpy(&significand, &biased, sizeof significand);  // its low 8 bytes
      n = significand - (uint64_t{1} << 63);
      k = i;
      return true;
    }
  }
  return false;
}

TFloatRec FloatToDecimal(long double value, int precision, int decimals) {
  TFloatRec rec;
  if (std::isnan(value)) {
    rec.Exponent = kFloatRecNaN;
    return rec;
  }
  rec.Negative = std::signbit(value);
  if (std::isinf(value)) {
    rec.Exponent = kFloatRecInf;
    return rec;
  }
  if (value == 0) {
    rec.Negative = false;
    return rec;
  }
  if (precision < 1) precision = 1;
  if (precision > kExtendedPrecision) precision = kExtendedPrecision;

  // 18 significant digits, correctly rounded from the binary value (value = 0.digits * 10^exponent):
  // those of a short decimal as they are, any other through printf's "d.ddd…e±x".
  std::string digits;
  int exponent = 0;
  uint64_t short_digits = 0;
  int short_decimals = 0;
  if (ShortDecimal(std::fabs(value), short_digits, short_decimals)) {
    char buf[20];
    const int len = DigitsFromLast(short_digits, buf);
    exponent = len - short_decimals;
    digits.assign(static_cast<size_t>(kExtendedPrecision), '0');
    for (int i = 0; i < len; ++i) digits[static_cast<size_t>(i)] = buf[len - 1 - i];
  } else {
    char buf[64];
    {
      ScopedCLocale c;
      std::snprintf(buf, sizeof buf, "%.*Le", kExtendedPrecision - 1, std::fabs(value));
    }
    const char* p = buf;
    for (; *p != 'e' && *p != '\0'; ++p) {
      if (*p >= '0' && *p <= '9') digits += *p;
    }
    const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    exponent = exp10 + 1;
  }

  int keep = precision;
  if (decimals < 9999) {
    const int by_decimals = exponent + decimals;
    if (by_decimals < keep) keep = by_decimals;
  }
  if (keep < 0) {
    rec.Negative = false;
    return rec;
  }
  bool round_up = keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
  digits.resize(keep);
  if (round_up) {
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') {
      digits[i] = '0';
      --i;
    }
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      if (digits.empty()) digits = "1";  // keep was 0: the first digit rounded up to a new one
      ++exponent;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) {
    rec.Negative = false;
    return rec;
  }
  rec.Digits = std::move(digits);
  rec.Exponent = exponent;
  return rec;
}

bool ParseExtended(std::string_view text, char decimal_separator, long double& value) {
  // Check the form ourselves: strtold would also take hex, "inf", "nan" and blanks.
  std::string c;
  c.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) c += text[i++];
  size_t mantissa_digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    c += text[i++];
    ++mantissa_digits;
  }
  if (i < n && text[i] == decimal_separator) {
    c += '.';
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      c += text[i++];
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) c += text[i++];
    size_t exp_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      c += text[i++];
      ++exp_digits;
    }
    if (exp_digits == 0) return false;
  }
  if (i != n) return false;

  errno = 0;
  char* end = nullptr;
  const long double v = strtold_l(c.c_str(), &end, CLocale());
  if (end != c.c_str() + c.size()) return false;
  if (std::isinf(v)) return false;  // overflow
  value = v;
  return true;
}

int64_t TruncToInt64(long double x) {
  // Both limits are exact in a long double.
  constexpr long double kTwo63 = 9223372036854775808.0L;
  if (!std::isfinite(x) || x >= kTwo63 || x < -kTwo63) RaiseInvalidOp();
  return static_cast<int64_t>(x);
}

}  // namespace qx
