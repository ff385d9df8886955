/*
 * Expands a format string against typed arguments in one left-to-right pass. Run copies literal
 * text, parses one specifier at a time, lets Convert turn the argument into text and then pads
 * that text to the width. Arguments are fetched through NextArg, whose cursor is shared by
 * converted values and "*" numbers, so the parsing order decides which argument each part
 * receives. A mismatch raises from wherever it is found, and the output built so far is dropped.
 */
#include "platform/format.h"

#include <climits>

#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

[[noreturn]] void RaiseInvalid(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Division yields the lowest digit first, so the buffer is filled from its end. The do loop runs
// once even for 0, which gives "0". 24 characters hold the 20 decimal digits of the largest
// uint64_t; base 2 would need 64 and overrun it.
std::string Digits(uint64_t v, unsigned base) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = kDigits[v % base];
    v /= base;
  } while (v != 0);
  return std::string(p, buf + sizeof buf);
}

// Precision is a minimum digit count: "42" with 5 becomes "00042". An absent precision (-1) or a
// small one changes nothing.
void ZeroPad(std::string& digits, int precision) {
  if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
}

// Characters, not bytes, of UTF-8 text: widths and %s precision count what the user sees.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts one per
    // character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Cuts at the lead byte of the first character not wanted, so a multi-byte sequence is never
// split. The result points into s.
std::string_view FirstChars(std::string_view s, size_t chars) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// Holds views only, so the format text and the arguments must outlive it. The argument cursor is
// not reset, so an object serves one Run.
class Formatter {
public:
  Formatter(std::string_view fmt, std::span<const TVarRec> args) : fmt_(fmt), args_(args) {}

  std::string Run() {
    std::string out;
    out.reserve(fmt_.size() + 16);
    size_t i = 0;
    const size_t n = fmt_.size();
    while (i < n) {
      const char c = fmt_[i];
      if (c != '%') {
        out += c;
        ++i;
        continue;
      }
      ++i;
      if (i >= n) RaiseInvalid(fmt_);
      if (fmt_[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      Spec spec;
      // [index ":"] ["-"] [width] ["." precision] type; index, width and precision may be "*".
      int number = -1;
      // What this number means depends on the next character: an index before ":", otherwise the
      // width. In "%1:5d" the 1 becomes the index and a second call reads the 5.
      ParseNumber(i, number);
      if (i < n && fmt_[i] == ':') {
        if (number < 0) RaiseInvalid(fmt_);
        // The index is zero-based and moves the cursor for later specifiers too: after "%0:d" a
        // plain "%d" takes argument 1. Its range is checked in NextArg.
        next_arg_ = static_cast<size_t>(number);
        ++i;
        number = -1;
        if (i < n && fmt_[i] == '-') {
          spec.left = true;
          ++i;
        }
        ParseNumber(i, number);
      } else if (number < 0 && i < n && fmt_[i] == '-') {
        spec.left = true;
        ++i;
        ParseNumber(i, number);
      }
      spec.width = number;
      if (i < n && fmt_[i] == '.') {
        ++i;
        int prec = -1;
        ParseNumber(i, prec);
        // "%.f" means precision 0, whereas -1 lets Convert pick the default for the type.
        spec.precision = prec < 0 ? 0 : prec;
      }
      if (i >= n) RaiseInvalid(fmt_);
      spec.type = fmt_[i];
      if (spec.type >= 'A' && spec.type <= 'Z') spec.type = static_cast<char>(spec.type - 'A' + 'a');
      ++i;
      // Any "*" has already taken its argument, so the value comes after them: "%*d" with 6 and 42
      // gives 42 padded to six characters.
      std::string text = Convert(spec, NextArg());
      const size_t chars = CharCount(text);
      // Width is a minimum: longer text passes uncut.
      if (spec.width > 0 && static_cast<size_t>(spec.width) > chars) {
        const size_t pad = spec.width - chars;
        if (spec.left) {
          text.append(pad, ' ');
        } else {
          text.insert(0, pad, ' ');
        }
      }
      out += text;
    }
    return out;
  }

private:
  struct Spec {
    bool left = false;
    int width = -1;
    int precision = -1;
    char type = 0;
  };

  const TVarRec& NextArg() {
    if (next_arg_ >= args_.size()) RaiseInvalid(fmt_);
    return args_[next_arg_++];
  }

  // Digits or "*" (an integer argument); leaves `value` at -1 when neither is there.
  void ParseNumber(size_t& i, int& value) {
    const size_t n = fmt_.size();
    if (i < n && fmt_[i] == '*') {
      ++i;
      const TVarRec& a = NextArg();
      if (!IsInteger(a)) RaiseInvalid(fmt_);
      // Checked before AsInt64, which would turn a huge unsigned value negative and so let it
      // through as 0.
      if (a.kind() == TVarRec::Kind::UInt64 && a.AsUInt64() > INT_MAX) RaiseInvalid(fmt_);
      const int64_t v = a.AsInt64();
      if (v > INT_MAX) RaiseInvalid(fmt_);
      // A negative "*" counts as 0; it does not switch to left alignment as in C.
      value = v < 0 ? 0 : static_cast<int>(v);
      return;
    }
    if (i >= n || fmt_[i] < '0' || fmt_[i] > '9') return;
    int64_t v = 0;
    while (i < n && fmt_[i] >= '0' && fmt_[i] <= '9') {
      v = v * 10 + (fmt_[i] - '0');
      // Testing after each digit keeps v small enough that the next multiplication cannot overflow
      // int64_t.
      if (v > INT_MAX) RaiseInvalid(fmt_);
      ++i;
    }
    value = static_cast<int>(v);
  }

  static bool IsInteger(const TVarRec& a) {
    return a.kind() == TVarRec::Kind::Integer || a.kind() == TVarRec::Kind::Int64 ||
           a.kind() == TVarRec::Kind::UInt64;
  }

  std::string Convert(const Spec& spec, const TVarRec& a) {
    switch (spec.type) {
      case 'd': {
        if (!IsInteger(a)) RaiseInvalid(fmt_);
        const bool negative = a.kind() != TVarRec::Kind::UInt64 && a.AsInt64() < 0;
        // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude 2^63
        // has no signed counterpart.
        const uint64_t mag = negative ? 0 - a.AsUInt64() : a.AsUInt64();
        std::string s = Digits(mag, 10);
        // The sign is added after padding and does not count: -5 with precision 3 gives "-005".
        ZeroPad(s, spec.precision);
        return negative ? "-" + s : s;
      }
      case 'u': {
        if (!IsInteger(a)) RaiseInvalid(fmt_);
        // An Integer shows as the Cardinal of the same bits.
        const uint64_t v = a.kind() == TVarRec::Kind::Integer
                               ? static_cast<uint32_t>(static_cast<int32_t>(a.AsInt64()))
                               : a.AsUInt64();
        std::string s = Digits(v, 10);
        ZeroPad(s, spec.precision);
        return s;
      }
      case 'x': {
        if (!IsInteger(a)) RaiseInvalid(fmt_);
        // The kind decides the width of a negative number: -1 prints as 8 F digits from an
        // Integer, as 16 from an Int64.
        const uint64_t v = a.kind() == TVarRec::Kind::Integer
                               ? static_cast<uint32_t>(static_cast<int32_t>(a.AsInt64()))
                               : a.AsUInt64();
        std::string s = Digits(v, 16);
        ZeroPad(s, spec.precision);
        return s;
      }
      case 'p': {
        if (a.kind() != TVarRec::Kind::Pointer) RaiseInvalid(fmt_);
        std::string s = Digits(reinterpret_cast<uintptr_t>(a.AsPointer()), 16);
        ZeroPad(s, 16);
        return s;
      }
      case 's': {
        if (a.kind() != TVarRec::Kind::String) RaiseInvalid(fmt_);
        std::string_view s = a.AsString();
        if (spec.precision >= 0) s = FirstChars(s, static_cast<size_t>(spec.precision));
        return std::string(s);
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (a.kind() != TVarRec::Kind::Float) RaiseInvalid(fmt_);
        const TFormatSettings& fs = FormatSettings();
        const long double v = a.AsExtended();
        const int p = spec.precision;
        // The precision goes into the third argument for 'e' and 'g' (15 when absent), but into
        // the fourth for the others, where the third stays 18. The default branch is reached by
        // 'm' alone.
        switch (spec.type) {
          case 'e': return FloatToStrF(v, TFloatFormat::ffExponent, p < 0 ? 15 : p, 3, fs);
          case 'g': return FloatToStrF(v, TFloatFormat::ffGeneral, p < 0 ? 15 : p, 0, fs);
          case 'f': return FloatToStrF(v, TFloatFormat::ffFixed, 18, p < 0 ? 2 : p, fs);
          case 'n': return FloatToStrF(v, TFloatFormat::ffNumber, 18, p < 0 ? 2 : p, fs);
          default: return FloatToStrF(v, TFloatFormat::ffCurrency, 18, p < 0 ? fs.CurrencyDecimals : p, fs);
        }
      }
      default:
        RaiseInvalid(fmt_);
    }
  }

  std::string_view fmt_;
  std::span<const TVarRec> args_;
  size_t next_arg_ = 0;
};

}  // namespace

std::string FormatV(std::string_view fmt, std::span<const TVarRec> args) {
  return Formatter(fmt, args).Run();
}

}  // namespace qx
