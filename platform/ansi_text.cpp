#include "platform/ansi_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "platform/codepage.h"

namespace qx {
namespace {

// Collation weights of one character (see the levels in the header).
struct Weight {
  uint32_t primary = 0;
  uint8_t diacritic = 0;
  uint8_t upper = 0;
  uint8_t special = 0;  // non-zero: hyphen or apostrophe, weighed only on the last level
};

// Signs in sort order after the control characters and blanks. Characters of the same kind sit
// together: quotes, dots, dashes, then the mathematical signs last, as the locale's table has them.
constexpr char32_t kSymbols[] =
    U"!\"«»„“”#$%&()*,‚.…/:;?@[\\]^_`{|}~‘’‹›–—\u00AD¦§¶©®™°•·†‡‰№¤€+±<=>¬";

// Cyrillic letters in sort order, lower case then upper case. "ё" is not here: it is "е" with a
// diacritic weight.
constexpr char32_t kCyrillic[] =
    U"аАбБвВгГґҐѓЃдДђЂеЕєЄжЖзЗѕЅиИіІїЇйЙјЈкКќЌлЛљЉмМнНњЊоОпПрРсСтТћЋуУўЎфФхХцЦчЧџЏшШщЩъЪыЫьЬэЭюЮяЯ";

// Characters outside code page 1251 sort after every table weight.
constexpr uint32_t kOutside = 0x1000;

struct Tables {
  Weight weight[256];
  unsigned char upper[256];
  unsigned char lower[256];

  Tables() {
    uint32_t next = 1;
    auto byte_of = [](char32_t cp) { return static_cast<unsigned char>(CodePointToCp1251(cp)); };
    auto plain = [&](unsigned char b) { weight[b].primary = next++; };
    auto letter = [&](unsigned char lo, unsigned char up) {
      weight[lo].primary = weight[up].primary = next++;
      weight[up].upper = 1;
      upper[lo] = up;
      lower[up] = lo;
    };
    for (int b = 0; b < 256; ++b) upper[b] = lower[b] = static_cast<unsigned char>(b);

    // Control characters, then blanks, then signs.
    for (int b = 0; b < 0x20; ++b)
      if (b < 0x09 || b > 0x0D) plain(static_cast<unsigned char>(b));
    plain(0x7F);
    plain(0x98);
    for (unsigned char b : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0}) plain(b);
    for (const char32_t* p = kSymbols; *p; ++p) plain(byte_of(*p));
    for (char c = '0'; c <= '9'; ++c) plain(static_cast<unsigned char>(c));
    for (char c = 'a'; c <= 'z'; ++c)
      letter(static_cast<unsigned char>(c), static_cast<unsigned char>(c - 'a' + 'A'));
    plain(byte_of(U'µ'));  // Greek comes between Latin and Cyrillic
    for (const char32_t* p = kCyrillic; *p; p += 2) {
      letter(byte_of(p[0]), byte_of(p[1]));
      if (p[0] == U'е') {
        --next;  // "ё" shares the primary weight of "е"
        letter(byte_of(U'ё'), byte_of(U'Ё'));
        weight[byte_of(U'ё')].diacritic = weight[byte_of(U'Ё')].diacritic = 1;
      }
    }
    weight[static_cast<unsigned char>('\'')].special = 1;
    weight[static_cast<unsigned char>('-')].special = 2;
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

// The code page 1251 byte of a code point, -1 when it has none; Russian letters without a search.
inline int ByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp - 0x410 < 0x40) return static_cast<int>(0xC0 + (cp - 0x410));
  return CodePointToCp1251(cp);
}

inline char32_t NextChar(std::string_view s, size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  return Utf8Decode(s, pos);
}

inline Weight WeightOf(const Tables& t, char32_t cp) {
  const int b = ByteOf(cp);
  if (b < 0) return Weight{kOutside + cp, 0, 0, 0};
  return t.weight[b];
}

inline bool IsContinuation(std::string_view s, size_t pos) {
  return pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80;
}

inline int Sign(uint32_t a, uint32_t b) { return a < b ? -1 : 1; }

// Advances pos to the next character that is not a hyphen or apostrophe; false at the end.
inline bool NextWeighed(const Tables& t, std::string_view s, size_t& pos, Weight& w) {
  while (pos < s.size()) {
    w = WeightOf(t, NextChar(s, pos));
    if (!w.special) return true;
  }
  return false;
}

// Advances pos to the next hyphen or apostrophe, counting characters in index; false at the end.
inline bool NextSpecial(const Tables& t, std::string_view s, size_t& pos, size_t& index, Weight& w) {
  while (pos < s.size()) {
    w = WeightOf(t, NextChar(s, pos));
    ++index;
    if (w.special) return true;
  }
  return false;
}

int Collate(std::string_view a, std::string_view b, bool case_sensitive) {
  // An identical prefix weighs the same on every level; start at a character boundary after it.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t start = 0;
  while (start < n && a[start] == b[start]) ++start;
  if (start == a.size() && start == b.size()) return 0;
  while (start > 0 && (IsContinuation(a, start) || IsContinuation(b, start))) --start;

  const Tables& t = T();
  int diacritic = 0;
  int upper = 0;
  size_t i = start;
  size_t j = start;
  for (;;) {
    Weight wa, wb;
    const bool ha = NextWeighed(t, a, i, wa);
    const bool hb = NextWeighed(t, b, j, wb);
    if (!ha || !hb) {
      if (ha == hb) break;
      return ha ? 1 : -1;
    }
    if (wa.primary != wb.primary) return Sign(wa.primary, wb.primary);
    if (!diacritic && wa.diacritic != wb.diacritic) diacritic = Sign(wa.diacritic, wb.diacritic);
    if (!upper && wa.upper != wb.upper) upper = Sign(wa.upper, wb.upper);
  }
  if (diacritic) return diacritic;
  if (case_sensitive && upper) return upper;

  i = j = start;
  size_t ia = 0;
  size_t ib = 0;
  for (;;) {
    Weight wa, wb;
    const bool ha = NextSpecial(t, a, i, ia, wa);
    const bool hb = NextSpecial(t, b, j, ib, wb);
    if (!ha || !hb) {
      if (ha == hb) break;
      return ha ? 1 : -1;
    }
    if (ia != ib) return ia < ib ? -1 : 1;
    if (wa.special != wb.special) return Sign(wa.special, wb.special);
  }
  if (!case_sensitive) return 0;
  // Only texts with invalid UTF-8 get here: keep the order total.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string MapCase(std::string_view s, bool to_upper) {
  const Tables& t = T();
  const unsigned char* map = to_upper ? t.upper : t.lower;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out += static_cast<char>(map[c]);
      ++pos;
      continue;
    }
    const size_t from = pos;
    const char32_t cp = Utf8Decode(s, pos);
    const int b = ByteOf(cp);
    if (b < 0 || map[b] == b) {
      out.append(s.substr(from, pos - from));  // invalid bytes stay as they were
    } else {
      Utf8Append(out, Cp1251ToCodePoint(map[b]));
    }
  }
  return out;
}

// The locale whose case tables cover all of Unicode, made once; nil when it is not installed.
locale_t UnicodeLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// One character of s at pos, case folded; an invalid byte becomes a value above every code point.
char32_t NextFolded(std::string_view s, size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b >= 'A' && b <= 'Z' ? b + 0x20 : b;
  }
  const size_t at = pos;
  const char32_t cp = Utf8Decode(s, pos);
  if (cp == 0xFFFD && pos - at == 1) return 0x110000 + b;
  if (const locale_t loc = UnicodeLocale()) {
    // Lower of upper: the long s, the final sigma and the title-case digraphs meet their letters.
    return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(cp), loc), loc));
  }
  const int byte = ByteOf(cp);
  return byte < 0 ? cp : Cp1251ToCodePoint(T().lower[byte]);
}

}  // namespace

bool UnicodeSameText(std::string_view s1, std::string_view s2) {
  size_t p1 = 0, p2 = 0;
  while (p1 < s1.size() && p2 < s2.size())
    if (NextFolded(s1, p1) != NextFolded(s2, p2)) return false;
  return p1 == s1.size() && p2 == s2.size();
}

std::string AnsiUpperCase(std::string_view s) { return MapCase(s, true); }
std::string AnsiLowerCase(std::string_view s) { return MapCase(s, false); }

int AnsiCompareStr(std::string_view s1, std::string_view s2) { return Collate(s1, s2, true); }
int AnsiCompareText(std::string_view s1, std::string_view s2) { return Collate(s1, s2, false); }

}  // namespace qx
