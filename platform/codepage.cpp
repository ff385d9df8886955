/*
 * Converts text between code page 1251, code page 866 and UTF-8, with the Unicode code point as
 * the meeting place: a byte becomes a code point, and the code point is then looked up in the
 * target. The reverse directions use tables that are derived from the forward ones on first use
 * and only read afterwards. Every walk over UTF-8 characters goes through Utf8Decode, which moves
 * the position by at least one byte, so loops end on malformed input too. The position functions
 * at the end count characters from 1 but search and cut by bytes.
 */
#include "platform/codepage.h"

#include <algorithm>
#include <array>

namespace qx {
namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr char32_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// CP866 bytes 0xB0..0xDF (box drawing) and 0xF0..0xFF.
constexpr char32_t kCp866Box[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
};
constexpr char32_t kCp866Tail[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
                                     0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

struct ReverseTable {
  // Index: code point - 0x80 for U+0080..U+04FF; the General Punctuation block is searched.
  std::array<short, 0x480> low{};
  // Built from the forward mapping, so the two directions cannot drift apart. An entry of -1 means
  // that no byte exists. For example byte 0xA8 is U+0401 and fills low[0x381].
  ReverseTable() {
    low.fill(-1);
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t cp = Cp1251ToCodePoint(static_cast<unsigned char>(b));
      if (cp >= 0x80 && cp < 0x500) low[cp - 0x80] = static_cast<short>(b);
    }
  }
};

// A function-local static is built at the first call and under the language's initialization lock,
// so it works during static initialization and from several threads.
const ReverseTable& Reverse() {
  static const ReverseTable table;
  return table;
}

// Meant for code points that code page 1251 lacks. Single and double lines keep their direction,
// corners and crossings become '+', and shades and blocks, which start at U+2580, fall through to
// '?'.
char BoxToPlain(char32_t cp) {
  switch (cp) {
    case 0x2502: case 0x2551: return '|';
    case 0x2500: case 0x2550: return '-';
    default: break;
  }
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  return '?';
}

// The Russian letters stand in two runs in code page 866: 0x80..0xAF hold U+0410..U+043F and
// 0xE0..0xEF hold U+0440..U+044F, with the box characters between them.
char32_t Cp866ToCodePoint(unsigned char b) {
  if (b < 0x80) return b;
  if (b < 0xB0) return 0x0410 + (b - 0x80);
  if (b < 0xE0) return kCp866Box[b - 0xB0];
  if (b < 0xF0) return 0x0440 + (b - 0xE0);
  return kCp866Tail[b - 0xF0];
}

// Code page 1251 characters that code page 866 lacks, and the byte each becomes.
struct OemLookAlike {
  char32_t cp;
  char oem;
};
// Each code point here is used as an unchecked index in OemTable, so an added entry must stay
// below 0x2600. The bytes are code page 866 values: 0x83 is U+0413 and 0xA3 is U+0433.
constexpr OemLookAlike kOemLookAlikes[] = {
    {0x0402, '?'}, {0x0403, '\x83'}, {0x201A, ','}, {0x0453, '\xA3'}, {0x201E, '"'}, {0x2026, '?'},
    {0x2013, '-'}, {0x2014, '-'}, {0x2018, '\''}, {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'},
    {0x2022, '\xF9'}, {0x0490, '\x83'}, {0x0491, '\xA3'}, {0x0406, 'I'}, {0x0456, 'i'}, {0x0408, 'J'},
    {0x0458, 'j'}, {0x0405, 'S'}, {0x0455, 's'}, {0x00AB, '"'}, {0x00BB, '"'}, {0x00A6, '|'},
    {0x00AD, '-'}, {0x00A9, 'c'}, {0x00AE, 'R'},
};

struct OemTable {
  std::array<char, 256> bytes{};
  OemTable() {
    // Large enough for the highest code point of code page 866, U+25A0. It is needed only while
    // the 256 final bytes are worked out.
    std::array<short, 0x2600> by_code_point{};
    by_code_point.fill(-1);
    for (int b = 0; b <= 0xFF; ++b) by_code_point[Cp866ToCodePoint(static_cast<unsigned char>(b))] = static_cast<short>(b);
    // The cast to unsigned char matters: where char is signed, '\x83' would be stored as a
    // negative number and be taken below for a missing character.
    for (const OemLookAlike& l : kOemLookAlikes) by_code_point[l.cp] = static_cast<unsigned char>(l.oem);
    for (int b = 0; b <= 0xFF; ++b) {
      const char32_t cp = Cp1251ToCodePoint(static_cast<unsigned char>(b));
      const short oem = cp < by_code_point.size() ? by_code_point[cp] : short{-1};
      // What has neither an exact byte nor a look-alike ends as '?', for example byte 0x88,
      // U+20AC.
      bytes[static_cast<size_t>(b)] = oem < 0 ? '?' : static_cast<char>(oem);
    }
  }
};

}  // namespace

char32_t Cp1251ToCodePoint(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHigh[byte - 0x80];
}

// The ASCII test must come first, because the table index cp - 0x80 would wrap for smaller values.
// Only code points from U+0500 up reach the linear search, such as dashes and quotation marks.
int CodePointToCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return 0xC0 + static_cast<int>(cp - 0x0410);
  if (cp < 0x500) return Reverse().low[cp - 0x80];
  for (int i = 0; i < 64; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// The caller must keep pos below s.size(), since the first byte is read without a check. On
// success pos moves past the whole sequence.
char32_t Utf8Decode(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  // The smallest code point that needs this length; anything below it is an overlong form. The
  // bytes C0 80 decode to 0, which is under 0x80, and are refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last byte needed is at pos + extra. A three-byte lead at 0 in a two-byte text gives 2 >= 2
  // and is cut.
  if (pos + extra >= s.size()) {  // truncated sequence
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is given up, so the byte that broke the sequence is read again as a
      // possible start and a following ASCII character is not lost.
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: D0 96 gives 0x10, then 0x10 << 6 | 0x16 = U+0416.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

// The length follows from the size of cp alone. Surrogates and values past U+10FFFF are not
// filtered, so the caller passes valid code points.
void Utf8Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string Utf8ToChars(std::string_view s) {
  std::u32string chars;
  // The byte count is an upper bound, as each code point takes at least one byte.
  chars.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) chars.push_back(Utf8Decode(s, pos));
  return chars;
}

std::string CharsToUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) Utf8Append(out, c);
  return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (const char c : cp1251) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      Utf8Append(out, Cp1251ToCodePoint(b));
  }
  return out;
}

// Each undecodable byte arrives as U+FFFD, which has no byte in code page 1251, so it yields one
// '?' of its own.
std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const int mapped = CodePointToCp1251(Utf8Decode(utf8, pos));
    out += mapped < 0 ? '?' : static_cast<char>(mapped);
  }
  return out;
}

namespace {
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    // An invalid sequence decodes as U+FFFD and advances one byte; the real U+FFFD takes three.
    if (Utf8Decode(bytes, pos) == 0xFFFD && pos - start == 1) return false;
  }
  return true;
}

std::string TextFileToUtf8(std::string_view bytes, TTextEncoding* encoding) {
  TTextEncoding found = TTextEncoding::Cp1251;
  // The mark is tested first. Otherwise its three bytes would pass as ordinary valid UTF-8 and
  // stay in the text as a character. Text after a mark is not validated.
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    found = TTextEncoding::Utf8Bom;
    bytes.remove_prefix(kUtf8Mark.size());
  } else if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
             IsValidUtf8(bytes)) {
    found = TTextEncoding::Utf8;
  }
  if (encoding != nullptr) *encoding = found;
  return found == TTextEncoding::Cp1251 ? Cp1251ToUtf8(bytes) : std::string(bytes);
}

std::string Utf8ToTextFile(std::string_view text, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8Bom: return std::string(kUtf8Mark) + std::string(text);
    case TTextEncoding::Utf8: return std::string(text);
    default: return Utf8ToCp1251(text);
  }
}

// The result has one byte for each input byte, so column positions in a table survive. For example
// 0xC4 is U+2500 and becomes '-'.
std::string Cp866ToCp1251(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size());
  for (const char c : cp866) {
    const auto b = static_cast<unsigned char>(c);
    const char32_t cp = Cp866ToCodePoint(b);
    const int mapped = CodePointToCp1251(cp);
    out += mapped < 0 ? BoxToPlain(cp) : static_cast<char>(mapped);
  }
  return out;
}

void StrToOem(std::string_view cp1251, std::string& out) {
  static const OemTable table;
  out.resize(cp1251.size());
  for (size_t i = 0; i < cp1251.size(); ++i) out[i] = table.bytes[static_cast<unsigned char>(cp1251[i])];
}

std::string StrToOem(std::string_view cp1251) {
  std::string out;
  StrToOem(cp1251, out);
  return out;
}

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    Utf8Decode(s, pos);
    ++n;
  }
  return n;
}

// Positions 0 and 1 both give offset 0. An undecodable byte counts as one character, as in
// Utf8Length.
size_t Utf8Offset(std::string_view s, size_t pos) {
  size_t off = 0;
  for (size_t i = 1; i < pos && off < s.size(); ++i) Utf8Decode(s, off);
  return off;
}

std::string Utf8Copy(std::string_view s, ptrdiff_t index, ptrdiff_t count) {
  // A start before the text is moved to 1 without shortening count: index -2 with count 3 still
  // returns the first three characters.
  if (index < 1) index = 1;
  if (count <= 0) return {};
  const size_t start = Utf8Offset(s, static_cast<size_t>(index));
  size_t end = start;
  for (ptrdiff_t i = 0; i < count && end < s.size(); ++i) Utf8Decode(s, end);
  return std::string(s.substr(start, end - start));
}

size_t Utf8Pos(std::string_view sub, std::string_view s, size_t from) {
  if (sub.empty() || from < 1) return 0;
  const size_t start = Utf8Offset(s, from);
  if (start >= s.size()) return 0;
  // A byte search is enough: in valid UTF-8 a lead byte never looks like a continuation byte, so a
  // match begins on a character.
  const size_t found = s.find(sub, start);
  if (found == std::string_view::npos) return 0;
  // Only the stretch between start and the match is counted. With from = 3 and two characters
  // skipped the result is 5.
  return from + Utf8Length(s.substr(start, found - start));
}

}  // namespace qx
