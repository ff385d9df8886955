/*
 * Converts integers, floats and scaled currency to text and back, and trims, wraps and changes the
 * case of text. Integer parsing runs through ParseInteger, over which the Try, raising and default
 * variants are thin wrappers. Float output goes value, FloatToDecimal, TFloatRec, then
 * ScientificText or FixedParts, with grouping and currency placement applied to the finished
 * digits. Float overloads without a settings argument, and CurrToStr, read the shared record
 * behind FormatSettings at the moment of the call, so changing it affects later conversions.
 */
#include "platform/sysutils.h"

#include <climits>
#include <cmath>

#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/extended.h"

namespace qx {

TFormatSettings& FormatSettings() {
  // Built on the first call, and the language makes that construction happen once even when
  // threads race for it. Callers get a reference to the live record, not a copy.
  static TFormatSettings settings;
  return settings;
}

// Assigns into the existing record, so references obtained earlier from FormatSettings stay valid
// and see the defaults.
void ResetFormatSettings() { FormatSettings() = TFormatSettings(); }

// ---------------------------------------------------------------------------------------------
// Integers

namespace {

// Fills the buffer from its end, since division yields the lowest digit first. The largest
// uint64_t has 20 digits, so 24 bytes are enough. The loop tests after the first digit so that 0
// gives "0" and not an empty string.
std::string UnsignedToStr(uint64_t v) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return std::string(p, buf + sizeof buf);
}

std::string HexDigits(uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // The cap equals the buffer size and keeps the zero padding below from running past its start;
  // the value itself needs 16 digits at most.
  if (digits > 32) digits = 32;
  char buf[32];
  char* p = buf + sizeof buf;
  int n = 0;
  do {
    *--p = kHex[v & 15];
    v >>= 4;
    ++n;
  } while (v != 0);
  // Pads only: a value with more digits than asked for is shown whole, so 0x1234 with 2 digits
  // gives "1234".
  while (n < digits) {
    *--p = '0';
    ++n;
  }
  return std::string(p, buf + sizeof buf);
}

// The class library's Val for integers: spaces, sign, decimal or "$"/"0x" hex, nothing after.
// Hex may use the whole unsigned range of the width (so "$FFFFFFFF" is -1 for an Integer);
// decimal must fit the signed range.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // No digits after the blanks, sign and prefix: "", "-" and "$" are rejected here.
  if (i >= n) return false;
  // A shift by the full 64 bits would be undefined, hence the separate case.
  const uint64_t unsigned_max = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    const uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, so v * base + d cannot exceed unsigned_max or wrap. For 32 bits,
    // "4294967296" reaches v = 429496729 with d = 6; (4294967295 - 6) / 10 is 429496728, so it is
    // refused, while a last digit of 5 passes. The tighter signed limit for decimals comes after
    // the loop.
    if (v > (unsigned_max - d) / base) return false;
    v = v * base + d;
  }
  const uint64_t signed_max = unsigned_max >> 1;
  int64_t result;
  if (hex) {
    // Two's complement of the width.
    if (v > signed_max) {
      // Subtracts 2^bits in two steps: for 32 bits "$FFFFFFFF" gives 4294967295 - 4294967295 - 1 =
      // -1, and "$80000000" gives -2147483648.
      result = bits == 64 ? static_cast<int64_t>(v) : static_cast<int64_t>(v) - static_cast<int64_t>(unsigned_max) - 1;
    } else {
      result = static_cast<int64_t>(v);
    }
    if (negative) {
      // The lowest value has no positive counterpart in the width, so "-$80000000" fails for 32
      // bits, while "-$FFFFFFFF" negates -1 and gives 1.
      if (result == (bits == 64 ? INT64_MIN : INT32_MIN)) return false;
      result = -result;
    }
  } else if (negative) {
    if (v > signed_max + 1) return false;
    // The negative side reaches one further than the positive, so "-2147483648" is valid. That
    // limit is returned as a constant because for 64 bits the magnitude 2^63 does not fit int64_t
    // and could not be negated there.
    result = v == signed_max + 1 ? (bits == 64 ? INT64_MIN : int64_t{INT32_MIN}) : -static_cast<int64_t>(v);
  } else {
    if (v > signed_max) return false;
    result = static_cast<int64_t>(v);
  }
  // Written only on success; the TryStrTo functions rely on this to leave the caller's variable
  // untouched when they return false.
  out = result;
  return true;
}

[[noreturn]] void RaiseNotInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

std::string IntToStr(int32_t value) { return IntToStr(static_cast<int64_t>(value)); }

std::string IntToStr(int64_t value) {
  // Negates in unsigned arithmetic, which is defined for INT64_MIN too: its magnitude
  // 9223372036854775808 does not fit int64_t.
  if (value < 0) return "-" + UnsignedToStr(0 - static_cast<uint64_t>(value));
  return UnsignedToStr(static_cast<uint64_t>(value));
}

std::string IntToHex(int32_t value, int digits) {
  // Goes through uint32_t first; widening a negative value directly would extend the sign and show
  // -1 as sixteen F's instead of eight.
  return HexDigits(static_cast<uint32_t>(value), digits);
}

std::string IntToHex(int64_t value, int digits) {
  return HexDigits(static_cast<uint64_t>(value), digits);
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  // ParseInteger has already checked the 32-bit range, so the cast loses nothing.
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInteger(s, 64, value); }

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) RaiseNotInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) RaiseNotInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {
// The cast matters where char is signed: bytes of UTF-8 characters from 0x80 up would be negative
// there and count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

// Scans once, copying a line to the output when it ends; text from line_start on is still pending.
// For "aaa bbb ccc" with break "\n", break character " " and max_col 5, column 6 is reached at the
// second b; "aaa " is written with the break, and the result is "aaa \nbbb \nccc".
std::string WrapText(std::string_view text, std::string_view break_str, std::string_view break_chars, int max_col) {
  constexpr size_t kNone = std::string_view::npos;
  std::string out;
  size_t line_start = 0;  // where the line being collected begins
  size_t break_at = kNone;  // just after the line's last break character
  int col = 0;  // characters of the line so far
  char quote = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // An existing break is copied with its line and restarts the count. Inside quotes it is
    // treated as ordinary text.
    if (quote == 0 && !break_str.empty() && text.substr(pos, break_str.size()) == break_str) {
      pos += break_str.size();
      out.append(text.substr(line_start, pos - line_start));
      line_start = pos;
      break_at = kNone;
      col = 0;
      continue;
    }
    const char c = text[pos];
    size_t next = pos;
    Utf8Decode(text, next);
    if (c == '\'' || c == '"') {
      // Only the same kind of quote closes a quotation, so an apostrophe within double quotes is
      // plain text. An unclosed quote prevents breaks up to the end of the text.
      if (quote == 0) quote = c;
      else if (quote == c) quote = 0;
    } else if (quote == 0 && static_cast<unsigned char>(c) < 0x80 && break_chars.find(c) != kNone) {
      // Points past the character, so the break character stays at the end of the line it closes.
      break_at = next;
    }
    pos = next;
    ++col;
    // A break character that begins the line breaks nothing; one that ends the text neither.
    if (quote == 0 && col > max_col && break_at != kNone && break_at > line_start + 1 && break_at < text.size()) {
      out.append(text.substr(line_start, break_at - line_start));
      out.append(break_str);
      // The characters after the break have already been read, so they are counted again as the
      // start of the new line. In characters, not bytes, to match col.
      col = static_cast<int>(Utf8Length(text.substr(break_at, pos - break_at)));
      line_start = break_at;
      break_at = kNone;
    }
  }
  out.append(text.substr(line_start));
  return out;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    // Compares byte ranges instead of calling toupper, so the result does not depend on the C
    // locale and multi-byte characters stay whole.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Floats

namespace {

// Expects digits without a sign, which would be counted as a digit. A separator goes in wherever
// the number of digits left is a multiple of three: "1234567" is split before indexes 1 and 4. It
// is a string because one UTF-8 separator may take several bytes.
std::string GroupThousands(const std::string& int_part, const std::string& separator) {
  if (separator.empty() || int_part.size() <= 3) return int_part;
  std::string r;
  const size_t n = int_part.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) r += separator;
    r += int_part[i];
  }
  return r;
}

// "d[,ddd]E[-]x" of the general form, or with the sign always and `digits` padding digits of
// the exponent form when `exponent_form`.
std::string ScientificText(const TFloatRec& rec, int mantissa_digits, int exponent_digits,
                           bool always_sign, char decimal_separator) {
  std::string digits = rec.Digits;
  // Pads the mantissa with zeros for the exponent form; the other callers pass 0 and keep just the
  // digits present.
  if (static_cast<int>(digits.size()) < mantissa_digits) digits.resize(mantissa_digits, '0');
  if (digits.empty()) digits = "0";
  std::string r;
  if (rec.Negative) r += '-';
  r += digits[0];
  if (digits.size() > 1) {
    r += decimal_separator;
    r.append(digits, 1, std::string::npos);
  }
  r += 'E';
  // rec.Exponent places the decimal point before the first digit, while this form has it after one
  // digit, hence the 1 less: 1500 is "15" with Exponent 4 and gives "1,5E3". Zero has no digits
  // and takes exponent 0.
  const int e = rec.Digits.empty() ? 0 : rec.Exponent - 1;
  if (e < 0) {
    r += '-';
  } else if (always_sign) {
    r += '+';
  }
  std::string ed = UnsignedToStr(static_cast<uint64_t>(e < 0 ? -e : e));
  if (static_cast<int>(ed.size()) < exponent_digits) ed.insert(0, exponent_digits - ed.size(), '0');
  return r + ed;
}

// Integer part and `decimals` fraction digits of a rounded value, without sign.
void FixedParts(const TFloatRec& rec, int decimals, std::string& int_part, std::string& frac_part) {
  // Does no rounding, so the record must already be rounded to `decimals`; further digits would
  // simply be cut. Positions without a digit become '0': 12.5 is "125" with exponent 2 and gives
  // "12" and "50" for two decimals; 0.05 is "5" with exponent -1 and gives "0" and "05".
  const std::string& d = rec.Digits;
  const int e = d.empty() ? 0 : rec.Exponent;
  int_part.clear();
  frac_part.clear();
  if (e <= 0) {
    int_part = "0";
  } else {
    for (int i = 0; i < e; ++i) int_part += i < static_cast<int>(d.size()) ? d[i] : '0';
  }
  for (int k = 0; k < decimals; ++k) {
    const int idx = e + k;  // index into digits of the k-th fraction digit
    frac_part += idx >= 0 && idx < static_cast<int>(d.size()) ? d[idx] : '0';
  }
}

std::string PlaceCurrency(const std::string& amount, bool negative, const TFormatSettings& fs) {
  // `amount` comes without a sign; the pattern supplies the minus or parentheses. Format numbers
  // not listed fall to the defaults, which also serve 1 for positive and 5 for negative amounts.
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + amount;
      case 2: return c + " " + amount;
      case 3: return amount + " " + c;
      default: return amount + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + amount + ")";
    case 1: return "-" + c + amount;
    case 2: return c + "-" + amount;
    case 3: return c + amount + "-";
    case 4: return "(" + amount + c + ")";
    case 6: return amount + "-" + c;
    case 7: return amount + c + "-";
    case 8: return "-" + amount + " " + c;
    case 9: return "-" + c + " " + amount;
    case 10: return amount + " " + c + "-";
    case 11: return c + " " + amount + "-";
    case 12: return c + " " + "-" + amount;
    case 13: return amount + "- " + c;
    case 14: return "(" + c + " " + amount + ")";
    case 15: return "(" + amount + " " + c + ")";
    default: return "-" + amount + c;
  }
}

}  // namespace

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  if (precision < 1) precision = 1;
  if (precision > kExtendedPrecision) precision = kExtendedPrecision;
  const char sep = settings.DecimalSeparator;

  // `digits` has two meanings: the least number of exponent digits in these two forms, the number
  // of decimals in the others. Each has its own limit.
  if (format == TFloatFormat::ffGeneral || format == TFloatFormat::ffExponent) {
    if (digits < 0) digits = 0;
    if (digits > 4) digits = 4;
  } else {
    if (digits < 0) digits = 0;
    if (digits > kExtendedPrecision) digits = kExtendedPrecision;
  }

  const bool general_or_exp = format == TFloatFormat::ffGeneral || format == TFloatFormat::ffExponent;
  // In the general and exponent forms `digits` must not limit the decimals, so a large count is
  // passed and the precision decides the rounding.
  TFloatRec rec = FloatToDecimal(value, precision, general_or_exp ? 9999 : digits);
  // NaN and infinity are marked by special Exponent values, so they must be sorted out before
  // Exponent is used as a digit position.
  if (rec.Exponent == kFloatRecNaN) return "NAN";
  if (rec.Exponent == kFloatRecInf) return rec.Negative ? "-INF" : "INF";

  switch (format) {
    case TFloatFormat::ffExponent:
      return ScientificText(rec, precision, digits, true, sep);
    case TFloatFormat::ffGeneral: {
      // Returns before the sign is looked at, so a zero never shows a minus here.
      if (rec.Digits.empty()) return "0";
      // With precision 15, 1e14 has Exponent 15 and is written out, 1e15 has 16 and becomes
      // "1E15". At the small end 0.0001 has Exponent -3 and stays "0,0001", 0.00001 has -4 and
      // becomes "1E-5".
      if (rec.Exponent > precision || rec.Exponent < -3) {
        return ScientificText(rec, 0, digits, false, sep);
      }
      std::string int_part, frac_part;
      // Just enough decimals for the digits present, so no trailing zeros are added: "125" with
      // Exponent 2 needs one. Negative for whole numbers ending in zeros, such as 1500.
      const int frac_digits = static_cast<int>(rec.Digits.size()) - rec.Exponent;
      FixedParts(rec, frac_digits > 0 ? frac_digits : 0, int_part, frac_part);
      std::string r = rec.Negative ? "-" : "";
      r += int_part;
      if (!frac_part.empty()) r += sep + frac_part;
      return r;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      // More integer digits than the precision holds: the class library falls back to the
      // scientific form.
      if (!rec.Digits.empty() && rec.Exponent > precision) {
        // Converts again without the limit on decimals. The result has neither grouping nor
        // currency string: 12345 with precision 3 gives "1,23E4".
        return ScientificText(FloatToDecimal(value, precision), 0, 0, false, sep);
      }
      std::string int_part, frac_part;
      FixedParts(rec, digits, int_part, frac_part);
      // Grouping comes before the sign and the fraction are attached, as GroupThousands counts
      // every character as an integer digit.
      if (format != TFloatFormat::ffFixed) int_part = GroupThousands(int_part, settings.ThousandSeparator);
      std::string amount = int_part;
      if (!frac_part.empty()) amount += sep + frac_part;
      if (format == TFloatFormat::ffCurrency) return PlaceCurrency(amount, rec.Negative, settings);
      return rec.Negative ? "-" + amount : amount;
    }
  }
  return std::string();
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStr(long double value, const TFormatSettings& settings) {
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStr(long double value) { return FloatToStr(value, FormatSettings()); }

bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& settings) {
  // Strips spaces only, not the control characters that Trim removes.
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return ParseExtended(s.substr(b, e - b), settings.DecimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, long double& value) {
  return TryStrToFloat(s, value, FormatSettings());
}

bool TryStrToFloat(std::string_view s, double& value) {
  // Parsed as long double and narrowed once at the end; the caller's variable is left alone on
  // failure.
  long double v;
  if (!TryStrToFloat(s, v)) return false;
  value = static_cast<double>(v);
  return true;
}

long double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  long double v;
  if (!TryStrToFloat(s, v, settings)) {
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  }
  return v;
}

long double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }

long double StrToFloatDef(std::string_view s, long double def) {
  long double v;
  return TryStrToFloat(s, v) ? v : def;
}

long double RoundTo(long double value, int digit) {
  // Scaling by an exact power of ten (not by its inverse, which no binary float holds) keeps
  // 1.239 at 123.9 before the rounding.
  long double scale = 1;
  for (int i = 0; i < (digit < 0 ? -digit : digit); ++i) scale *= 10;
  // nearbyint follows the current rounding mode, by default to nearest with halves to even:
  // RoundTo(2.5, 0) is 2. RoundTo(1.239, -2) rounds 123.9 to 124 and returns 1.24; RoundTo(1234,
  // 2) rounds 12.34 to 12 and returns 1200.
  if (digit < 0) return std::nearbyint(value * scale) / scale;
  return std::nearbyint(value / scale) * scale;
}

std::string CurrToStr(int64_t value) {
  const bool negative = value < 0;
  // Works on the unsigned magnitude, which also holds for INT64_MIN. The sign is kept apart
  // because the integer part may be 0: -500 gives "-0,05".
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string r = negative ? "-" : "";
  r += UnsignedToStr(mag / 10000);
  // Adding 10000 and dropping the leading 1 keeps the zeros in front: for 10500 the remainder 500
  // becomes "10500", then "0500", and without trailing zeros "05", giving "1,05". A whole amount
  // ends up with no fraction and no separator.
  std::string frac = UnsignedToStr(mag % 10000 + 10000).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) r += FormatSettings().DecimalSeparator + frac;
  return r;
}

}  // namespace qx
