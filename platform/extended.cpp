#include "platform/extended.h"
#include "platform/exceptions.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

  // 18 significant digits, correctly rounded from the binary value: "d.ddd…e±x".
  char buf[64];
  {
    ScopedCLocale c;
    std::snprintf(buf, sizeof buf, "%.*Le", kExtendedPrecision - 1, std::fabs(value));
  }
  std::string digits;
  const char* p = buf;
  for (; *p != 'e' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
  int exponent = exp10 + 1;  // value = 0.digits * 10^exponent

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
