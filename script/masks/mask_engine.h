// The template engine's working part: the parse of one template text into prefix, kind, width,
// mask and suffix, the mask read element by element, and the formatters and readers of strings,
// numbers and dates that the template operations (template_masks.h) are made of.
//
// There is one engine, MaskEngine(): its parse and its decimal-separator state are globals shared
// by every template field of the program, which is why every use runs under TemplateLock. Texts
// here are code points, positions 1-based (a mask position, or a character of a text), so that
// carets and masks count characters. The character code 0 (kBlank) stands for an unfilled
// position while a text is built; the public operations remove it from what they give back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

constexpr char32_t kBlank = 0;

inline bool IsDigitChar(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// Template kinds as the parse keeps them.
constexpr uint8_t kMaskString = 0;
constexpr uint8_t kMaskNumber = 1;
constexpr uint8_t kMaskDate = 2;

// Flags of a mask element.
constexpr uint32_t kElDigit = 0x1;
constexpr uint32_t kElTextRun = 0x2;
constexpr uint32_t kElAnyChar = 0x4;
constexpr uint32_t kElSign = 0x8;
constexpr uint32_t kElLetter = 0x10;
constexpr uint32_t kElYear = 0x20;
constexpr uint32_t kElCentury = 0x40;
constexpr uint32_t kElMonth = 0x80;
constexpr uint32_t kElMonthName = 0x100;
constexpr uint32_t kElDay = 0x200;
constexpr uint32_t kElHour = 0x400;
constexpr uint32_t kElMinute = 0x800;
constexpr uint32_t kElSecond = 0x1000;
constexpr uint32_t kElDateField = 0x2000;
constexpr uint32_t kElLiteral = 0x4000;
constexpr uint32_t kElMandatory = 0x8000;
constexpr uint32_t kElOneChar = 0x10000;
// The parts a two-digit date field writes.
constexpr uint32_t kElDateParts = kElYear | kElCentury | kElMonth | kElDay | kElHour | kElMinute | kElSecond;

struct TMaskElement {
  bool Exists = false;
  char32_t Display = kBlank;  // the character itself for a literal
  uint32_t Flags = 0;
  int32_t Next = 0;  // the position of the element after it; 0 past the end

  bool Is(uint32_t flags) const { return (Flags & flags) != 0; }
  bool IsLiteral() const { return Is(kElLiteral); }
  bool IsMandatory() const { return Is(kElMandatory); }
  // "0": the mandatory digit, which fills numbers and empty string positions with "0".
  bool IsZeroDigit() const { return Is(kElDigit) && IsMandatory(); }
  // Day, month number, century, year, hour, minute or second: two digits in the text.
  bool IsTwoDigitField() const { return Is(kElDateParts); }
};

// The outcome of laying a number into the mask.
enum class TNumberLay : uint8_t { Ok, BadChar, TooLong, TooManyDecimals };

struct TLaidNumber {
  TNumberLay Status = TNumberLay::Ok;
  std::u32string Text;  // blanks removed
  int32_t IntEnd = 0;   // characters of Text before the fraction part (sign and integer part)
};

// A number text read from templated text: the sign, the integer digits, the separator and the
// fraction digits, and for each of its characters the 1-based position in the text it came from.
struct TReadNumber {
  std::u32string Text;
  std::vector<int32_t> Sources;
};

class TMaskEngine {
public:
  TMaskEngine();

  // The parse (as texts of code points).
  std::u32string Prefix;
  std::u32string Suffix;
  std::u32string Mask;
  int32_t Width = 0;
  uint8_t Kind = kMaskString;

  // The separator character of the last number mask that had one; "." at start.
  char32_t DecimalChar = U'.';
  // What a number's decimal separator is written as.
  char32_t OutDecimalSep = U',';
  // The locale's decimal separator as it was when the engine started.
  char32_t InputDecimalSep = U',';
  // The characters read as a decimal separator; the operations save and restore it around a parse.
  std::u32string DecimalSepSet;

  // "|s|*|" for an empty text; "Ошибка в синтаксисе шаблона" when the text has no template part,
  // "Ошибка в числовом шаблоне" for a number mask of another shape. A number mask updates
  // DecimalChar, OutDecimalSep and DecimalSepSet.
  void Parse(std::string_view template_text);
  // The text without as many characters at its ends as the prefix and the suffix have (they are
  // not compared).
  std::u32string InnerText(std::u32string_view text) const;

  // The element at the mask position (none outside the mask); Next is the position after it.
  // A backslash at the very end writes "QXMask error" on the channel "QXMask" (once a parse).
  TMaskElement ElementAt(int32_t pos);
  // The position before pos when walking the mask backward (0 from position 1).
  int32_t PreviousPos(int32_t pos) const;
  // Whether the character may stand at the element at pos; kBlank fits every element but literals.
  bool CharFits(int32_t pos, char32_t ch);
  bool IsSeparator(char32_t ch) const;
  // The position of DecimalChar in the mask, or its length + 1.
  int32_t MaskDecimal() const;

  // Places every character of the text at a mask position (places[i] for text[i]); false when a
  // character finds none. In a string template characters beyond the mask are cut off. With
  // fill_blanks an unfilled mandatory position before a character (one an edit blanked) gets a
  // kBlank inserted instead of failing the match.
  bool MatchTextToMask(std::u32string& text, std::vector<int32_t>& places, bool fill_blanks = false);

  // The value laid into the mask (kBlank where a mandatory position stays empty).
  // "Строка не подходит для данного шаблона" when a value does not fit.
  std::u32string FormatString(std::u32string value);
  // The number text laid into the mask. With rounding the value is read with the locale, rounded
  // to the mask's decimals (halves to even) and written back in 15 digits ("Error use FloatToStrF
  // or StrToFloat in template!" when that fails); with drop_zeros the fraction's trailing zeros go.
  TLaidNumber LayNumber(std::u32string value, bool round, bool drop_zeros);
  // The date-time text read by the time engine ("Ошибка перевода"), written field by field; the
  // empty text stands for 01.01.0001 00:00:00.
  std::u32string FormatDate(std::u32string_view value);

  // The number in templated text; reading back drops the fraction's trailing zeros as well.
  TReadNumber NumberFromTemplateText(std::u32string_view text, bool reading_back);
  // The date-time text of the parts read from templated text ("#" for a part not given); false
  // when the text does not fit the mask.
  bool DateFromTemplateText(std::u32string_view text, std::string& value);

private:
  // The element read at the position from the mask (ElementAt answers it from the table).
  TMaskElement ReadElement(int32_t pos) const;
  // The mandatory zeros met walking from pos, each with the literals met since the one before, up
  // to the first other element; in walking order.
  std::u32string ZeroFill(int32_t pos, bool forward);

  // The element at each mask position, read at the parse.
  std::vector<TMaskElement> elements_;
  // The mask ends in a backslash that escapes nothing.
  bool trailing_backslash_ = false;
  bool backslash_logged_ = false;
};

// The one engine (the globals); use it only while holding TemplateLock.
TMaskEngine& MaskEngine();

// One template operation: holds TemplateLock and gives the engine back its decimal-separator set
// when it ends, also by an error.
class TTemplateCall {
public:
  TTemplateCall();
  ~TTemplateCall();
  TTemplateCall(const TTemplateCall&) = delete;
  TTemplateCall& operator=(const TTemplateCall&) = delete;

  TMaskEngine& Engine() { return engine_; }

private:
  TMaskEngine& engine_;
  std::u32string saved_set_;
};

}  // namespace qx
