// Format with the class library's rules: %d %u %x %s %p %f %e %g %n %m, width, precision,
// "-" for left alignment, "*" taken from the arguments and "%%". Not the C printf: the decimal
// separator comes from the locale record and %f defaults to 2 decimals.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qx {

// One argument of Format, as the class library's "array of const" holds it.
class TVarRec {
public:
  enum class Kind { Integer, Int64, UInt64, Float, String, Pointer };

  TVarRec(int v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(unsigned v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(long v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(long long v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(unsigned long v) : kind_(Kind::UInt64), u_(v) {}
  TVarRec(unsigned long long v) : kind_(Kind::UInt64), u_(v) {}
  TVarRec(short v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(unsigned short v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(signed char v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(unsigned char v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(bool v) : kind_(Kind::Integer), i_(v ? 1 : 0) {}
  TVarRec(double v) : kind_(Kind::Float), f_(v) {}
  TVarRec(long double v) : kind_(Kind::Float), f_(v) {}
  TVarRec(char v) : kind_(Kind::String), s_(&c_, 1), c_(v) {}
  TVarRec(const char* v) : kind_(Kind::String), s_(v ? v : "") {}
  TVarRec(const std::string& v) : kind_(Kind::String), s_(v) {}
  TVarRec(std::string_view v) : kind_(Kind::String), s_(v) {}
  TVarRec(const void* v) : kind_(Kind::Pointer), p_(v) {}

  TVarRec(const TVarRec& other) { *this = other; }
  TVarRec& operator=(const TVarRec& other) {
    kind_ = other.kind_;
    i_ = other.i_;
    u_ = other.u_;
    f_ = other.f_;
    p_ = other.p_;
    c_ = other.c_;
    s_ = other.s_.data() == &other.c_ ? std::string_view(&c_, 1) : other.s_;
    return *this;
  }

  Kind kind() const { return kind_; }
  int64_t AsInt64() const { return kind_ == Kind::UInt64 ? static_cast<int64_t>(u_) : i_; }
  uint64_t AsUInt64() const { return kind_ == Kind::UInt64 ? u_ : static_cast<uint64_t>(i_); }
  long double AsExtended() const { return f_; }
  std::string_view AsString() const { return s_; }
  const void* AsPointer() const { return p_; }

private:
  Kind kind_ = Kind::Integer;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  long double f_ = 0;
  std::string_view s_;
  const void* p_ = nullptr;
  char c_ = 0;
};

// Raises EConvertError "Format '<fmt>' invalid or incompatible with argument" when a specifier
// does not fit its argument or arguments run out.
std::string FormatV(std::string_view fmt, std::span<const TVarRec> args);

inline std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return FormatV(fmt, std::span<const TVarRec>(args.begin(), args.size()));
}

template <class... A>
std::string Format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatV(fmt, {});
  } else {
    const TVarRec list[] = {TVarRec(args)...};
    return FormatV(fmt, std::span<const TVarRec>(list, sizeof...(A)));
  }
}

}  // namespace qx
