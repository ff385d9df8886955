// Text operations shared by the whole system: replacing, repeating, searching from a position,
// splitting and joining, escaping control characters for single-line storage, shortening with an
// ellipsis, numbers filled to a width, regular-expression tests, and small integer and flag tests.
//
// Texts are UTF-8; positions are 1-based and, like lengths, count characters. Character codes
// (escapes, character sets) are those of code page 1251, the code page stored texts use.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace qx {

class TStringList;

// A set of characters of code page 1251, the class library's "set of char". A character outside
// the code page is in no set.
class TCharSet {
public:
  TCharSet() = default;
  // Every character of the UTF-8 text.
  explicit TCharSet(std::string_view chars);
  // The code page 1251 codes from..to, both included.
  static TCharSet Range(uint8_t from, uint8_t to);

  TCharSet& Include(uint8_t code) {
    bits_.set(code);
    return *this;
  }
  TCharSet& Include(std::string_view chars);
  TCharSet operator|(const TCharSet& other) const;
  bool HasCode(uint8_t code) const { return bits_.test(code); }
  bool Has(char32_t ch) const;

private:
  std::bitset<256> bits_;
};

std::string ReplaceAll(std::string_view text, std::string_view old_text, std::string_view new_text);
// Letter case ignored, Cyrillic included.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view old_text, std::string_view new_text);
// Every "#" replaced by the replacement.
std::string ReplaceHash(std::string_view text, std::string_view replacement);
std::string RepeatString(std::string_view text, int count);

// The character position of the first sub at or after character position from; 0 when there is
// none, when either text is empty, when from < 1 or when sub cannot fit after from.
int PosFrom(std::string_view sub, std::string_view text, int from);

// The 0-based index of the first element equal to the text, -1 when none.
int IndexOfText(std::string_view text, std::span<const std::string_view> array);
int IndexOfText(std::string_view text, std::span<const std::string> array);
int IndexOfText(std::string_view text, std::initializer_list<std::string_view> array);
bool TextInList(std::string_view text, std::span<const std::string_view> array);
bool TextInList(std::string_view text, std::span<const std::string> array);
bool TextInList(std::string_view text, std::initializer_list<std::string_view> array);

// The state of an enumeration of the parts of a text between separator characters.
struct TEnumSubStrRec {
  std::string Text;
  char32_t Separator = 0;
  size_t Pos = 0;       // byte offset of the next character to look at
  std::string Current;  // the part found last
};

void EnumSubStrInit(std::string_view text, char32_t separator, TEnumSubStrRec& state);
// Finds the next part. A leading or trailing separator yields no empty part; two separators in a
// row yield one ("a,,b" gives a, "" and b).
bool EnumSubStrNext(TEnumSubStrRec& state);

// Adds the pieces between occurrences of the separator, empty ones included; the piece after the
// last separator is always added. An empty separator adds the whole text.
void SplitByString(std::string_view text, TStringList& list, std::string_view separator);
// Appends part, preceded by the separator unless text is empty.
void AppendWithSep(std::string& text, std::string_view part, std::string_view separator);
// A missing list gives the empty text.
void JoinStrings(const TStringList* list, std::string_view separator, bool skip_empty, std::string& text);

// Every character of the set, and every backslash, becomes "\" and two lower-case hex digits of
// its code page 1251 code.
void EscapeChars(std::string_view text, const TCharSet& chars, std::string& result);
// Every backslash followed by two hex digits (either case) becomes the character of that code page
// 1251 code; any other backslash stays as it is.
void UnescapeChars(std::string_view text, std::string& result);
// Escapes the codes 0 to 31 and the double quote.
void EscapeControlChars(std::string_view text, std::string& result);
void UnescapeControlChars(std::string_view text, std::string& result);

// Shortens to max_length characters with "..." (no ellipsis when max_length <= 3): mode 0 keeps
// the end, mode 1 the start and the end, mode 2 (and any other) the start.
void ShortenText(std::string_view text, int max_length, int mode, std::string& result);

// The text before or after the first (or, with from_last, the last) occurrence of the delimiter;
// empty when it does not occur or either text is empty.
void TextBeforeOrAfter(std::string_view text, std::string_view delimiter, bool after, bool from_last,
                       std::string& result);

// The number as an unsigned 32-bit value, right-aligned in width characters filled with pad; a
// number longer than width gives width times "!".
void PadLeft(uint32_t number, int width, char32_t pad, std::string& result);
void ZeroPad(uint32_t number, int width, std::string& result);

// Line (from 1) and column (from 0) of character index (1-based): LF starts a line, CR is not
// counted.
void CaretPos(std::string_view text, int index, int& column, int& line);

// Text in the DOS code page 866 (raw bytes) to UTF-8.
void OemToAnsiText(std::string_view text, std::string& result);

// Perl syntax; syntax errors raise ERegExpr.
bool RegExprMatch(std::string_view text, std::string_view expression);
// Group 0 is the whole match; empty when nothing matches.
void RegExprGroup(std::string_view text, std::string_view expression, int group, std::string& result);

void SetCRLF(std::string& text);

// 1 <= index <= count, compared unsigned.
bool IndexInCount(int32_t index, int32_t count);
// 0 <= index <= count.
bool IndexInCountSigned(int32_t index, int32_t count);
bool IsNonNegative(int32_t v);
// The mask is not 0 and all its bits are set.
bool FlagsHas(uint32_t value, uint32_t mask);
// A missing variable is ignored.
void SetFlagBits(uint32_t* value, uint32_t mask, bool on);
// 1 gives 2, 2 gives 1, anything else 0.
int SwapOneTwo(int code);

}  // namespace qx
