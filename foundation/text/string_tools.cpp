/*
 * Implements text operations on UTF-8 strings, along with a few integer and flag tests. Searches
 * for exact text work on byte offsets, while lengths and positions given by callers count
 * characters, so functions that take them go through the Utf8 helpers. Case folding, character
 * sets and escapes first map a character to its code page 1251 code, where a negative code means
 * it has none. Enumeration keeps its place in a TEnumSubStrRec, which EnumSubStrInit must fill
 * before EnumSubStrNext is called repeatedly until it returns false.
 */
#include "foundation/text/string_tools.h"

#include <array>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/regexpr.h"
#include "platform/string_list.h"

namespace qx {

namespace {

std::string CharToUtf8(char32_t ch) {
  std::string s;
  Utf8Append(s, ch);
  return s;
}

// Upper case of one character, as AnsiUpperCase maps the letters of code page 1251.
char32_t UpperChar(char32_t ch) {
  if (ch < 0x80) return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  // Filled once, on the first character beyond ASCII, so later lookups avoid a string conversion
  // for each character.
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int code = 0; code < 256; ++code) {
      const std::string upper = AnsiUpperCase(Cp1251ToUtf8(std::string(1, static_cast<char>(code))));
      size_t pos = 0;
      t[code] = Utf8Decode(upper, pos);
    }
    return t;
  }();
  const int code = CodePointToCp1251(ch);
  // A character without a code stays as it is and therefore matches only itself when case is
  // ignored.
  return code >= 0 ? table[code] : ch;
}

// Character i occupies the bytes from offsets[i] up to offsets[i + 1], so offsets has one element
// more than chars. The text "aЯ" has the offsets 0, 1 and 3. This lets a match found on
// upper-cased characters be cut out of the original bytes.
struct DecodedText {
  std::vector<char32_t> chars;   // upper-cased characters
  std::vector<size_t> offsets;   // byte offset of each character, plus the text's size at the end
};

DecodedText DecodeUpper(std::string_view s) {
  DecodedText d;
  size_t pos = 0;
  while (pos < s.size()) {
    d.offsets.push_back(pos);
    d.chars.push_back(UpperChar(Utf8Decode(s, pos)));
  }
  d.offsets.push_back(s.size());
  return d;
}

// Round half to even of n / 2.
int HalfRoundedEven(int n) {
  // 5 gives 2, which is even and stays; 7 gives 3, which moves up to 4. Stepping up is right for n
  // >= 0, which is what ShortenText passes.
  int q = n / 2;
  if (n % 2 != 0 && q % 2 != 0) ++q;  // a half: go to the even neighbour
  return q;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class Range>
int IndexIn(std::string_view text, const Range& array) {
  // The comparison is exact, byte for byte and case-sensitive, and the first of several equal
  // elements wins.
  int i = 0;
  for (const auto& item : array) {
    if (std::string_view(item) == text) return i;
    ++i;
  }
  return -1;
}

}  // namespace

// --- TCharSet ---

TCharSet::TCharSet(std::string_view chars) { Include(chars); }

TCharSet TCharSet::Range(uint8_t from, uint8_t to) {
  TCharSet set;
  // The counter is an int because a uint8_t could never exceed 255 and the loop would not end for
  // to = 255. A from above to gives an empty set.
  for (int code = from; code <= to; ++code) set.bits_.set(code);
  return set;
}

TCharSet& TCharSet::Include(std::string_view chars) {
  size_t pos = 0;
  while (pos < chars.size()) {
    const int code = CodePointToCp1251(Utf8Decode(chars, pos));
    // Characters without a code are skipped; passing -1 to the bitset would throw.
    if (code >= 0) bits_.set(code);
  }
  return *this;
}

TCharSet TCharSet::operator|(const TCharSet& other) const {
  TCharSet set;
  set.bits_ = bits_ | other.bits_;
  return set;
}

bool TCharSet::Has(char32_t ch) const {
  const int code = CodePointToCp1251(ch);
  return code >= 0 && bits_.test(code);
}

// --- Replacing and repeating ---

std::string ReplaceAll(std::string_view text, std::string_view old_text, std::string_view new_text) {
  // An empty search text would be found at the same place forever, since from would not advance.
  if (old_text.empty()) return std::string(text);
  std::string result;
  size_t from = 0;
  // The search resumes behind the replaced piece in the source, so inserted text is never searched
  // again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t at; (at = text.find(old_text, from)) != std::string_view::npos; from = at + old_text.size()) {
    result.append(text, from, at - from);
    result.append(new_text);
  }
  result.append(text, from);
  return result;
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view old_text, std::string_view new_text) {
  if (old_text.empty()) return std::string(text);
  const DecodedText t = DecodeUpper(text);
  const DecodedText o = DecodeUpper(old_text);
  const size_t n = t.chars.size(), m = o.chars.size();
  std::string result;
  size_t copied = 0;  // byte offset up to which text is in result
  size_t i = 0;
  // Written as a sum because n - m would wrap around when the search text is the longer one.
  while (i + m <= n) {
    if (std::equal(o.chars.begin(), o.chars.end(), t.chars.begin() + i)) {
      // Copies the stretch before the match from the original, keeping its letter case; the
      // upper-cased form serves the comparison alone.
      result.append(text, copied, t.offsets[i] - copied);
      result.append(new_text);
      i += m;
      copied = t.offsets[i];
    } else {
      ++i;
    }
  }
  result.append(text, copied);
  return result;
}

std::string ReplaceHash(std::string_view text, std::string_view replacement) {
  return ReplaceAll(text, "#", replacement);
}

std::string RepeatString(std::string_view text, int count) {
  std::string result;
  // Must come before the reserve, where a negative count would convert to a huge unsigned size.
  if (count <= 0) return result;
  result.reserve(text.size() * count);
  for (int i = 0; i < count; ++i) result.append(text);
  return result;
}

int PosFrom(std::string_view sub, std::string_view text, int from) {
  if (sub.empty() || text.empty() || from < 1) return 0;
  const size_t text_len = Utf8Length(text);
  // With 5 characters and a sub of 2, from = 4 still fits (3 + 2 = 5) but from = 5 does not. The
  // test for from < 1 above keeps the subtraction from wrapping.
  if (static_cast<size_t>(from) - 1 + Utf8Length(sub) > text_len) return 0;
  return static_cast<int>(Utf8Pos(sub, text, static_cast<size_t>(from)));
}

int IndexOfText(std::string_view text, std::span<const std::string_view> array) { return IndexIn(text, array); }
int IndexOfText(std::string_view text, std::span<const std::string> array) { return IndexIn(text, array); }
int IndexOfText(std::string_view text, std::initializer_list<std::string_view> array) {
  return IndexIn(text, array);
}
bool TextInList(std::string_view text, std::span<const std::string_view> array) {
  return IndexOfText(text, array) >= 0;
}
bool TextInList(std::string_view text, std::span<const std::string> array) { return IndexOfText(text, array) >= 0; }
bool TextInList(std::string_view text, std::initializer_list<std::string_view> array) {
  return IndexOfText(text, array) >= 0;
}

// --- Enumerating, splitting, joining ---

void EnumSubStrInit(std::string_view text, char32_t separator, TEnumSubStrRec& state) {
  // The record holds its own copy, so the caller's text may go away during the enumeration.
  state.Text.assign(text);
  state.Separator = separator;
  state.Pos = 0;
  state.Current.clear();
}

bool EnumSubStrNext(TEnumSubStrRec& state) {
  const std::string sep = CharToUtf8(state.Separator);
  const std::string_view text = state.Text;
  size_t start = state.Pos;
  while (start <= text.size()) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) break;
    // Applies just to a separator at byte 0, so ",a" gives "a", while ",,a" gives an empty part
    // and then "a".
    if (at == 0) {  // a separator that opens the text is skipped
      start = sep.size();
      continue;
    }
    state.Current.assign(text, start, at - start);
    state.Pos = at + sep.size();
    return true;
  }
  if (start > text.size()) start = text.size();
  state.Current.assign(text, start);
  // Leaves nothing for the next call, which then finds an empty rest and returns false. For the
  // same reason "a," ends after "a".
  state.Pos = text.size();
  return !state.Current.empty();
}

void SplitByString(std::string_view text, TStringList& list, std::string_view separator) {
  // Without this case the loop below would never advance.
  if (separator.empty()) {
    list.Add(std::string(text));
    return;
  }
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size())
    list.Add(std::string(text.substr(from, at - from)));
  // Runs even when the rest is empty, so "a," gives "a" and an empty piece, unlike EnumSubStrNext,
  // and an empty text gives one empty piece.
  list.Add(std::string(text.substr(from)));
}

void AppendWithSep(std::string& text, std::string_view part, std::string_view separator) {
  if (!text.empty()) text.append(separator);
  text.append(part);
}

void JoinStrings(const TStringList* list, std::string_view separator, bool skip_empty, std::string& text) {
  // AppendWithSep decides on a separator by whether text is empty, so leftover content would be
  // joined in front.
  text.clear();
  if (list == nullptr) return;
  for (int i = 0; i < list->Count(); ++i) {
    const std::string& line = list->Get(i);
    if (skip_empty && line.empty()) continue;
    AppendWithSep(text, line, separator);
  }
}

// --- Escaping ---

void EscapeChars(std::string_view text, const TCharSet& chars, std::string& result) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = pos;
    const char32_t ch = Utf8Decode(text, pos);
    const int code = CodePointToCp1251(ch);  // an invalid byte decodes to U+FFFD: no code
    // The backslash is escaped whatever the set holds; otherwise a literal "\0a" in the text would
    // come back from UnescapeChars as a line feed.
    if (ch == '\\' || (code >= 0 && chars.HasCode(static_cast<uint8_t>(code)))) {
      out += '\\';
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      // Copies the original bytes rather than re-encoding the character, so invalid bytes pass
      // through unchanged.
      out.append(text, begin, pos - begin);
    }
  }
  // The output is built apart and moved in last, so text may be a view of result itself.
  result = std::move(out);
}

void UnescapeChars(std::string_view text, std::string& result) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. Scanning by bytes is sound because no byte of a
    // multi-byte UTF-8 character equals a backslash.
    if (text[i] == '\\' && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += Cp1251ToUtf8(std::string(1, static_cast<char>(hi * 16 + lo)));
        // Together with the loop's own step this passes the whole escape. The decoded character is
        // not looked at again, so "\5c0a" gives the text "\0a" and not a line feed.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  result = std::move(out);
}

void EscapeControlChars(std::string_view text, std::string& result) {
  // Include returns a reference to the temporary set, which is copied into kControls before the
  // temporary ends.
  static const TCharSet kControls = TCharSet::Range(0, 31).Include('"');
  EscapeChars(text, kControls, result);
}

void UnescapeControlChars(std::string_view text, std::string& result) { UnescapeChars(text, result); }

// --- Shortening, cutting, padding ---

void ShortenText(std::string_view text, int max_length, int mode, std::string& result) {
  const int length = static_cast<int>(Utf8Length(text));
  if (length <= max_length) {
    result.assign(text);
    return;
  }
  if (max_length <= 0) {
    result.clear();
    return;
  }
  // At 3 or fewer the dots would leave no room for text.
  const std::string_view ellipsis = max_length > 3 ? "..." : "";
  const int e = static_cast<int>(ellipsis.size());
  std::string out;
  if (mode == 0) {
    // "abcdefgh" cut to 6 keeps 3 characters starting at position 8 - 3 + 1 = 6, giving "...fgh".
    const int tail = max_length - e;
    out.append(ellipsis);
    out += Utf8Copy(text, length - tail + 1, tail);
  } else if (mode == 1) {
    // "abcdefgh" cut to 6 has a head of 3 - 2 = 1 and a tail of 6 - 1 - 3 = 2, giving "a...gh".
    // The tail takes whatever the head and dots leave, so the total is exactly max_length.
    const int head = HalfRoundedEven(max_length) - HalfRoundedEven(e);
    const int tail = max_length - head - e;
    out = Utf8Copy(text, 1, head);
    out.append(ellipsis);
    out += Utf8Copy(text, length - tail + 1, tail);
  } else {
    out = Utf8Copy(text, 1, max_length - e);
    out.append(ellipsis);
  }
  result = std::move(out);
}

void TextBeforeOrAfter(std::string_view text, std::string_view delimiter, bool after, bool from_last,
                       std::string& result) {
  // Cleared before text is read, so text and delimiter must not be views of result.
  result.clear();
  if (text.empty() || delimiter.empty()) return;
  const size_t at = from_last ? text.rfind(delimiter) : text.find(delimiter);
  if (at == std::string_view::npos) return;
  if (after)
    result.assign(text.substr(at + delimiter.size()));
  else
    result.assign(text.substr(0, at));
}

void PadLeft(uint32_t number, int width, char32_t pad, std::string& result) {
  const std::string digits = std::to_string(number);
  const int len = static_cast<int>(digits.size());
  result.clear();
  if (len > width) {
    // A width of 0 or less leaves the result empty; a negative one would become a huge size in the
    // cast.
    if (width > 0) result.assign(static_cast<size_t>(width), '!');
    return;
  }
  // The pad character may take several bytes, so it is appended as a string while width counts
  // characters.
  const std::string pad_text = CharToUtf8(pad);
  for (int i = len; i < width; ++i) result += pad_text;
  result += digits;
}

void ZeroPad(uint32_t number, int width, std::string& result) { PadLeft(number, width, U'0', result); }

void CaretPos(std::string_view text, int index, int& column, int& line) {
  line = 1;
  column = 0;
  size_t pos = 0;
  for (int i = 1; i < index && pos < text.size(); ++i) {
    const char32_t ch = Utf8Decode(text, pos);
    if (ch == '\n') {
      ++line;
      column = 0;
    } else if (ch != '\r') {
      ++column;
    }
  }
}

void OemToAnsiText(std::string_view text, std::string& result) { result = Cp1251ToUtf8(Cp866ToCp1251(text)); }

// --- Regular expressions ---

bool RegExprMatch(std::string_view text, std::string_view expression) { return TRegExpr(expression).Exec(text); }

void RegExprGroup(std::string_view text, std::string_view expression, int group, std::string& result) {
  TRegExpr re(expression);
  // The group is read only after a successful Exec. The expression object is built anew on each
  // call.
  result = re.Exec(text) ? re.Match(group) : std::string();
}

// --- Small tests ---

void SetCRLF(std::string& text) { text = "\r\n"; }

bool IndexInCount(int32_t index, int32_t count) {
  // A negative index converts to at least 2^31 and so lies above any non-negative count; count
  // itself must not be negative for this to hold.
  return static_cast<uint32_t>(index) >= 1 && static_cast<uint32_t>(index) <= static_cast<uint32_t>(count);
}

bool IndexInCountSigned(int32_t index, int32_t count) { return index >= 0 && index <= count; }

bool IsNonNegative(int32_t v) { return v >= 0; }

// Without the test for 0 an empty mask would match every value.
bool FlagsHas(uint32_t value, uint32_t mask) { return mask != 0 && (value & mask) == mask; }

void SetFlagBits(uint32_t* value, uint32_t mask, bool on) {
  if (value == nullptr) return;
  if (on)
    *value |= mask;
  else
    *value &= ~mask;
}

int SwapOneTwo(int code) { return code == 1 ? 2 : code == 2 ? 1 : 0; }

}  // namespace qx
