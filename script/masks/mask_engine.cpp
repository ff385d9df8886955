/*
 * Parses a template into a prefix, a mask and a suffix, then lays strings, numbers and dates out
 * by the mask and reads numbers and dates back from laid-out text. Parse has to run first: it
 * stores the mask's elements by position, and the other methods walk them through ElementAt,
 * following Next forward or PreviousPos backward. Mask positions count from 1, and 0 ends a walk.
 * Strings are matched by MatchTextToMask, numbers are laid from the decimal position outwards, and
 * dates go element by element. The parsed template is state of the engine, so each Parse replaces
 * it.
 */
#include "script/masks/mask_engine.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/time_engine.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Latin letters and the Cyrillic lower-case letters а to я (ё and the capitals are no letters here).
bool IsMaskLetter(char32_t ch) {
  return (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z') || (ch >= U'а' && ch <= U'я');
}

// A letter of either case, for the end of a month name's word.
bool IsWordLetter(char32_t ch) {
  return IsMaskLetter(ch) || (ch >= U'А' && ch <= U'Я') || ch == U'ё' || ch == U'Ё';
}

// Two digits, with a leading zero below 10.
std::u32string TwoDigits(int32_t value) {
  return Utf8ToChars((value < 10 ? "0" : "") + IntToStr(value));
}

// Both expressions are compiled once; their match state is the engine's, under TemplateLock.
TRegExpr& TemplateGrammar() {
  // The groups are 1 prefix, 4 kind, 5 width, 6 mask and 7 suffix. "No |n8|990.00| kg" gives "No
  // ", "n", "8", "990.00" and " kg".
  static TRegExpr grammar(R"(^(.*)(\|(.?)([snd])(\d+)?\|(.*)\|)(.*)$)");
  return grammar;
}

TRegExpr& NumberMaskGrammar() {
  // Group 2 is the one character between two runs of digits: "." in "990.00", and empty in "9900",
  // where the first run takes the whole mask.
  static TRegExpr grammar(R"(^@?[0-9\s]+((.{1})([0-9\s]+))?$)");
  return grammar;
}

}  // namespace

TMaskEngine::TMaskEngine() {
  // The step through unsigned char keeps a separator above 127 from being sign-extended when it
  // widens to char32_t.
  InputDecimalSep = static_cast<unsigned char>(FormatSettings().DecimalSeparator);
  OutDecimalSep = InputDecimalSep;
  DecimalSepSet = U",.";
  if (!IsSeparator(InputDecimalSep)) DecimalSepSet += InputDecimalSep;
}

TMaskEngine& MaskEngine() {
  // One engine serves the whole process, so a caller has to hold the lock from Parse through the
  // last use of that template, or another Parse changes the mask underneath it.
  static TMaskEngine engine;
  return engine;
}

void TMaskEngine::Parse(std::string_view template_text) {
  backslash_logged_ = false;
  TRegExpr& grammar = TemplateGrammar();
  if (!grammar.Exec(template_text.empty() ? std::string_view("|s|*|") : template_text))
    RaiseError("Ошибка в синтаксисе шаблона");
  Prefix = Utf8ToChars(grammar.Match(1));
  const std::string kind = grammar.Match(4);
  const std::string width = grammar.Match(5);
  Width = width.empty() ? 0 : StrToInt(width);
  Mask = Utf8ToChars(grammar.Match(6));
  Suffix = Utf8ToChars(grammar.Match(7));
  Kind = kind == "n" ? kMaskNumber : kind == "d" ? kMaskDate : kMaskString;
  elements_.clear();
  // ReadElement looks at Mask and Kind, so both are set before this loop. Every position gets an
  // entry, even one inside a longer element, which lets ElementAt index by position; walks along
  // Next step over the inner ones.
  for (int32_t pos = 1; pos <= static_cast<int32_t>(Mask.size()); ++pos) elements_.push_back(ReadElement(pos));
  trailing_backslash_ = !Mask.empty() && Mask.back() == U'\\';
  if (Kind != kMaskNumber) return;

  TRegExpr& number = NumberMaskGrammar();
  if (!number.Exec(grammar.Match(6))) RaiseError("Ошибка в числовом шаблоне");
  const std::u32string separator = Utf8ToChars(number.Match(2));
  const char32_t locale_sep = static_cast<unsigned char>(FormatSettings().DecimalSeparator);
  if (separator.empty()) {
    OutDecimalSep = locale_sep;
  } else {
    DecimalChar = separator[0];
    // Decides whether the output follows the locale. With a comma locale "|n|990.00|" prints a
    // comma, "|n8|990.00|" keeps the point because a width is given, and "|n8|990*00|" prints the
    // comma again.
    const bool locale = (Width == 0 && DecimalChar == U'.') || (Width != 0 && DecimalChar == U'*');
    OutDecimalSep = locale ? locale_sep : DecimalChar;
  }
  if (!IsSeparator(DecimalChar)) DecimalSepSet += DecimalChar;
}

std::u32string TMaskEngine::InnerText(std::u32string_view text) const {
  // Cuts by length alone without comparing the characters. The back part is limited to what the
  // front leaves, so a prefix of 3 and a suffix of 4 on a text of 5 take 3 and 2 and leave an
  // empty string.
  const size_t front = std::min(Prefix.size(), text.size());
  const size_t back = std::min(Suffix.size(), text.size() - front);
  return std::u32string(text.substr(front, text.size() - front - back));
}

TMaskElement TMaskEngine::ElementAt(int32_t pos) {
  // Position 0, the Next of the last element, lands here too, so callers can follow Next and test
  // Exists instead of checking bounds.
  if (pos < 1 || pos > static_cast<int32_t>(elements_.size())) return {};
  // A backslash at the end of the mask has no character to quote; it is logged when first reached
  // and once per Parse, since ElementAt is called many times for the same position.
  if (pos == static_cast<int32_t>(elements_.size()) && trailing_backslash_ && !backslash_logged_) {
    TSysLog::WriteTo("QXMask", "QXMask error");
    backslash_logged_ = true;
  }
  return elements_[static_cast<size_t>(pos - 1)];
}

TMaskElement TMaskEngine::ReadElement(int32_t pos) const {
  TMaskElement el;
  const int32_t length = static_cast<int32_t>(Mask.size());
  el.Exists = true;
  const char32_t ch = Mask[static_cast<size_t>(pos - 1)];
  int32_t span = 1;
  auto set = [&el](uint32_t flags) { el.Flags = flags; };
  // This first pass gives the meaning that holds in every kind; the block after it replaces the
  // flags where the kind gives the character another one. So 'D' shows itself in a string mask and
  // is a field in a date mask.
  switch (ch) {
    case U'0': set(0x18001); break;
    case U'9': set(0x10001); break;
    case U'#': set(0x18004); break;
    case U'%': set(0x10004); break;
    case U'A': set(0x18010); break;
    case U'a': set(0x10010); break;
    case U'\\':
      set(0x1C000);
      if (pos == length) {
        el.Display = 0;
      } else {
        // The quoted character becomes the display and belongs to this element, so the span of 2
        // makes Next skip it.
        el.Display = Mask[static_cast<size_t>(pos)];
        span = 2;
      }
      break;
    default:
      set(0x1C000);
      el.Display = ch;
      break;
  }
  if (Kind == kMaskNumber && ch == U'@') {
    set(0x10008);
    el.Display = kBlank;
  } else if (Kind == kMaskString && ch == U'*') {
    set(0x2);
    el.Display = kBlank;
    while (pos - 1 + span < length && Mask[static_cast<size_t>(pos - 1 + span)] == U'*') ++span;
  } else if (Kind == kMaskDate) {
    uint32_t flags = 0;
    switch (ch) {
      case U'D': flags = 0xA200; break;
      case U'M':
        // "MM" is one element over two mask characters and a lone "M" is another kind of element,
        // so the pair has to be tested first.
        if (pos < length && Mask[static_cast<size_t>(pos)] == U'M') {
          flags = 0x2100;
          span = 2;
        } else {
          flags = 0xA080;
        }
        break;
      case U'C': flags = 0xA040; break;
      case U'Y': flags = 0xA020; break;
      case U'h': flags = 0xA400; break;
      case U'm': flags = 0xA800; break;
      case U's': flags = 0xB000; break;
      default: break;
    }
    if (flags != 0) {
      set(flags);
      el.Display = kBlank;
    }
  }
  el.Next = pos + span <= length ? pos + span : 0;
  return el;
}

int32_t TMaskEngine::PreviousPos(int32_t pos) const {
  // A position one past the mask is allowed, so a walk may start behind the last element. The 0
  // answered at position 1 ends the backward walks in ZeroFill and LayNumber.
  if (pos <= 1 || pos > static_cast<int32_t>(Mask.size()) + 1) return 0;
  if (pos == 2) return 1;
  const char32_t before = Mask[static_cast<size_t>(pos - 2)];
  return std::u32string_view(U"hDmMYCs").find(before) != std::u32string_view::npos ? pos - 2 : pos - 1;
}

bool TMaskEngine::IsSeparator(char32_t ch) const {
  return ch == InputDecimalSep || DecimalSepSet.find(ch) != std::u32string::npos;
}

bool TMaskEngine::CharFits(int32_t pos, char32_t ch) {
  const TMaskElement el = ElementAt(pos);
  if (!el.Exists) return false;
  if (ch == kBlank) return !el.IsLiteral();
  // Comes before the literal test so that any accepted separator fits the mask's decimal
  // character: a "," fits position 4 of "990.00" although the element there shows ".".
  if (Kind == kMaskNumber && IsSeparator(ch)) return el.Display == DecimalChar;
  if (el.IsLiteral()) return ch == el.Display;
  if (el.Is(kElDigit | kElDateParts)) return IsDigitChar(ch);
  if (el.Is(kElTextRun)) return Kind != kMaskNumber || IsDigitChar(ch);
  if (el.Is(kElAnyChar)) return true;
  if (el.Is(kElLetter | kElMonthName)) return IsMaskLetter(ch);
  if (el.Is(kElSign)) return ch == U'-';
  return false;
}

int32_t TMaskEngine::MaskDecimal() const {
  const size_t at = Mask.find(DecimalChar);
  // Without a decimal character the answer is one past the mask, so integer digits still start at
  // its last position: 4 for "990.00" and 5 for "9900".
  return at == std::u32string::npos ? static_cast<int32_t>(Mask.size()) + 1 : static_cast<int32_t>(at) + 1;
}

// Walks the text and the mask together and records in places the mask position each character
// took. A character is tried on the next mandatory element first, then on the element at m; if
// neither takes it, an optional element is skipped and a mandatory one gets a blank or fails the
// match. The text may come back shorter or longer, with places kept at the same length.
bool TMaskEngine::MatchTextToMask(std::u32string& text, std::vector<int32_t>& places, bool fill_blanks) {
  places.assign(text.size(), 0);
  int32_t m = 1;
  bool second_of_field = false;  // the next character is the second one of the date field at m
  size_t i = 0;
  while (i < text.size()) {
    const char32_t ch = text[i];
    const TMaskElement at_m = ElementAt(m);
    if (!at_m.Exists) {
      if (Kind != kMaskString) return false;
      // Characters beyond the mask are dropped.
      text.resize(i);
      places.resize(i);
      return true;
    }
    int32_t c = m;
    TMaskElement mandatory = at_m;
    // Optional elements give way to the mandatory one behind them. If position 1 is optional,
    // position 2 mandatory and both accept "5", the "5" goes to 2 and position 1 stays unused.
    while (mandatory.Exists && !mandatory.IsMandatory()) {
      c = mandatory.Next;
      mandatory = ElementAt(c);
    }
    if (mandatory.Exists && CharFits(c, ch)) {
      places[i++] = c;
      if (mandatory.Is(kElDateField)) {
        // A date field takes two characters, so m stays on it after the first and moves on after
        // the second. The test c == m makes sure the first one went to this same field.
        const bool second = second_of_field && c == m;
        second_of_field = !second;
        m = second ? mandatory.Next : c;
      } else {
        second_of_field = false;
        m = mandatory.Next;
      }
      continue;
    }
    if (CharFits(m, ch)) {
      second_of_field = false;
      // A text run, and a month name (a word, not one letter), take characters until one fits the
      // element after them.
      const bool run = at_m.Is(kElTextRun | kElMonthName);
      // The element after the run is asked first, otherwise the run would swallow the character
      // meant to end it.
      if (run && at_m.Next != 0 && CharFits(at_m.Next, ch)) {
        places[i++] = at_m.Next;
        m = ElementAt(at_m.Next).Next;
      } else {
        places[i++] = m;
        if (!run) m = at_m.Next;
      }
      continue;
    }
    if (at_m.IsMandatory()) {
      if (!fill_blanks || at_m.IsLiteral()) return false;
      // The blank fits the element at m, so the next turn places it there.
      text.insert(text.begin() + static_cast<ptrdiff_t>(i), kBlank);
      places.insert(places.begin() + static_cast<ptrdiff_t>(i), 0);
      continue;
    }
    second_of_field = false;
    m = at_m.Next;
  }
  // Mask elements left over are no failure; FormatString completes them.
  return true;
}

std::u32string TMaskEngine::FormatString(std::u32string value) {
  std::vector<int32_t> places;
  int32_t from = 1;
  if (!value.empty()) {
    if (!MatchTextToMask(value, places)) RaiseError("Строка не подходит для данного шаблона");
    // Completion starts behind the element that took the last character. For the mask "xy-z" the
    // value "xy" ends at position 2, so positions 3 and 4 add "-z".
    from = places.empty() ? 1 : ElementAt(places.back()).Next;
  }
  // Optional elements add nothing to the text, and a Next of 0 in the last element ends the loop.
  for (int32_t p = from; p != 0;) {
    const TMaskElement el = ElementAt(p);
    if (!el.Exists) break;
    if (el.IsLiteral()) value += el.Display;
    else if (el.IsZeroDigit()) value += U'0';
    else if (el.IsMandatory()) value += kBlank;
    p = el.Next;
  }
  return value;
}

std::u32string TMaskEngine::ZeroFill(int32_t pos, bool forward) {
  std::u32string fill;
  // Literals wait here until a zero digit follows them, so none is left hanging. From the decimal
  // position "990.00" yields ".00", while "990.99" yields nothing because the 9 stops the walk
  // with "." still pending.
  std::u32string pending;
  while (pos >= 1) {
    const TMaskElement el = ElementAt(pos);
    if (!el.Exists) break;
    if (el.IsZeroDigit()) {
      fill += pending;
      fill += U'0';
      pending.clear();
    } else if (el.IsLiteral()) {
      pending += el.Display;
    } else {
      break;
    }
    pos = forward ? el.Next : PreviousPos(pos);
  }
  return fill;
}

TLaidNumber TMaskEngine::LayNumber(std::u32string value, bool round, bool drop_zeros) {
  TLaidNumber laid;
  std::u32string sign;
  if (!value.empty() && value[0] == U'-') {
    value.erase(0, 1);
    // The minus is kept only when the mask begins with a sign element; otherwise the digits are
    // laid without it.
    if (ElementAt(1).Is(kElSign)) sign = U"-";
  }
  const int32_t decimal = MaskDecimal();
  if (round) {
    int32_t decimals = 0;
    // Counts the digit elements behind the decimal position, which is how many decimals the
    // rounding keeps: "990.00" gives 2, so 1.237 becomes 1.24.
    for (int32_t p = decimal; p != 0;) {
      const TMaskElement el = ElementAt(p);
      if (!el.Exists) break;
      if (p > decimal && el.Is(kElDigit)) ++decimals;
      p = el.Next;
    }
    long double x = 0;
    if (!TryStrToFloat(CharsToUtf8(value), x)) RaiseError("Error use FloatToStrF or StrToFloat in template!");
    value = Utf8ToChars(FloatToStrF(RoundTo(x, -decimals), TFloatFormat::ffGeneral, 15, 0));
  }
  const size_t sep_at = value.find(InputDecimalSep);
  std::u32string whole = value.substr(0, sep_at);
  // The separator stays as the first character of the fraction, so a fraction of size 1 has no
  // digits. When zeros are dropped "12.50" keeps ".5", and "3.00" loses the separator as well.
  std::u32string fraction = sep_at == std::u32string::npos ? std::u32string() : value.substr(sep_at);
  const size_t first_significant = whole.find_first_not_of(U'0');
  // A whole part of zeros only becomes empty; a zero then appears only where the mask has a zero
  // digit.
  whole.erase(0, first_significant == std::u32string::npos ? whole.size() : first_significant);
  if (drop_zeros && !fraction.empty()) {
    while (fraction.size() > 1 && fraction.back() == U'0') fraction.pop_back();
    if (fraction.size() == 1) fraction.clear();
  }

  // The integer digits from right to left into the elements before the decimal position; an
  // element a digit does not fit (a literal) shows itself and the digit tries the next one.
  std::u32string left;  // built from the right, reversed at the end
  int32_t e = decimal - 1;
  for (size_t k = whole.size(); k-- > 0;) {
    const char32_t ch = whole[k];
    if (!IsDigitChar(ch)) {
      laid.Status = TNumberLay::BadChar;
      return laid;
    }
    for (;;) {
      // No element is left for this digit. With "990.00" the number 1234 puts 4, 3 and 2 at
      // positions 3, 2 and 1, and the 1 finds e at 0.
      if (e < 1) {
        laid.Status = TNumberLay::TooLong;
        return laid;
      }
      const bool fits = CharFits(e, ch);
      left += fits ? ch : ElementAt(e).Display;
      e = PreviousPos(e);
      if (fits) break;
    }
  }
  // ZeroFill also works from right to left here, so its characters are appended before the
  // reversal, not after it.
  left += ZeroFill(e, false);
  std::reverse(left.begin(), left.end());

  std::u32string right;
  e = decimal;
  for (const char32_t ch : fraction) {
    const bool separator = IsSeparator(ch);
    if (!separator && !IsDigitChar(ch)) {
      laid.Status = TNumberLay::BadChar;
      return laid;
    }
    for (;;) {
      const TMaskElement el = ElementAt(e);
      // The fraction is longer than the mask allows: 1.234 on "990.00" fills positions 4 to 6 and
      // the 4 finds nothing. A mask without a decimal part refuses the separator itself in the
      // same way.
      if (!el.Exists) {
        laid.Status = TNumberLay::TooManyDecimals;
        return laid;
      }
      const bool fits = CharFits(e, ch);
      right += fits ? (separator ? OutDecimalSep : ch) : el.Display;
      e = el.Next;
      if (fits) break;
    }
  }
  // The fixed decimals, with the decimal character before them.
  right += ZeroFill(e, true);

  std::u32string text = sign + left + right;
  // ZeroFill and the literals write the mask's own decimal character, so it is exchanged for the
  // output separator here.
  const size_t decimal_char = text.find(DecimalChar);
  if (decimal_char != std::u32string::npos) text[decimal_char] = OutDecimalSep;
  int32_t int_end = static_cast<int32_t>(sign.size() + left.size());
  // IntEnd is the length of the sign and integer part in the finished text, so the blanks in that
  // part are counted before they are erased. For "-5.00" it is 2.
  laid.IntEnd = int_end - static_cast<int32_t>(std::count(text.begin(), text.begin() + int_end, kBlank));
  std::erase(text, kBlank);
  laid.Text = std::move(text);
  return laid;
}

std::u32string TMaskEngine::FormatDate(std::u32string_view value) {
  const time_engine::TEventRec event =
      value.empty() ? time_engine::kBaseEvent : time_engine::TextToEvent(CharsToUtf8(value));
  // The whole mask is searched for a day before anything is written, because a day picks the other
  // form of the month name even when it stands after the month.
  bool has_day = false;
  for (TMaskElement el = ElementAt(1); el.Exists; el = ElementAt(el.Next))
    if (el.Is(kElDay)) has_day = true;
  std::u32string text;
  for (TMaskElement el = ElementAt(1); el.Exists; el = ElementAt(el.Next)) {
    if (el.Is(kElMonthName)) text += Utf8ToChars(time_engine::MonthName(has_day ? 1 : 0, event.Date.Month));
    else if (el.Is(kElDay)) text += TwoDigits(event.Date.Day);
    else if (el.Is(kElMonth)) text += TwoDigits(event.Date.Month);
    else if (el.Is(kElCentury)) text += TwoDigits(event.Date.Century);
    else if (el.Is(kElYear)) text += TwoDigits(event.Date.Year);
    else if (el.Is(kElHour)) text += TwoDigits(event.Hour);
    else if (el.Is(kElMinute)) text += TwoDigits(event.Minute);
    else if (el.Is(kElSecond)) text += TwoDigits(event.Second);
    else text += el.Display;
  }
  return text;
}

// Collects the digits of a laid-out number and, for each character kept, its 1-based place in the
// text. "0012,50" gives 12, the input separator and 50, with the sources 3 to 7; reading back also
// drops the last zero.
TReadNumber TMaskEngine::NumberFromTemplateText(std::u32string_view text, bool reading_back) {
  TReadNumber read;
  auto put = [&read](char32_t ch, size_t index) {
    read.Text += ch;
    read.Sources.push_back(static_cast<int32_t>(index) + 1);
  };
  size_t from = 0;
  if (!text.empty() && text[0] == U'-') {
    put(U'-', 0);
    from = 1;
  }
  size_t first_sep = std::u32string_view::npos;
  size_t last_sep = std::u32string_view::npos;
  for (size_t i = from; i < text.size(); ++i)
    if (IsSeparator(text[i])) {
      if (first_sep == std::u32string_view::npos) first_sep = i;
      last_sep = i;
    }
  bool significant = false;
  for (size_t i = from; i < std::min(first_sep, text.size()); ++i) {
    // Leading zeros are skipped, so a text of "0" gives an empty string and "0,5" starts with the
    // separator.
    if (!IsDigitChar(text[i]) || (!significant && text[i] == U'0')) continue;
    significant = true;
    put(text[i], i);
  }
  if (first_sep == std::u32string_view::npos) return read;
  put(InputDecimalSep, first_sep);
  size_t end = text.size();
  if (reading_back)
    while (end > last_sep + 1 && (!IsDigitChar(text[end - 1]) || text[end - 1] == U'0')) --end;
  for (size_t i = last_sep + 1; i < end; ++i)
    if (IsDigitChar(text[i])) put(text[i], i);
  return read;
}

bool TMaskEngine::DateFromTemplateText(std::u32string_view text, std::string& value) {
  constexpr uint8_t kNone = time_engine::kNotGiven;
  // Every part starts as not given, so a field the mask lacks reaches EventToText as missing and
  // not as zero.
  time_engine::TEventRec parts{{kNone, kNone, kNone, kNone}, kNone, kNone, kNone};
  size_t p = 0;
  for (int32_t pos = 1; pos != 0;) {
    const TMaskElement el = ElementAt(pos);
    if (!el.Exists) break;
    if (el.Is(kElMonthName)) {
      // The longest name of either table that stands at p as a whole word, in either case.
      size_t best = 0;
      for (int form = 0; form < 2; ++form)
        for (int month = 1; month <= 12; ++month) {
          const std::u32string name = Utf8ToChars(time_engine::MonthName(form, month));
          const size_t end = p + name.size();
          // Only a strictly longer name replaces the best one, which also keeps an empty name from
          // ever matching.
          if (end > text.size() || name.size() <= best) continue;
          if (end < text.size() && IsWordLetter(text[end])) continue;
          if (!AnsiSameText(CharsToUtf8(text.substr(p, name.size())), CharsToUtf8(name))) continue;
          best = name.size();
          parts.Date.Month = static_cast<uint8_t>(month);
        }
      if (best == 0) return false;
      p += best;
    } else if (el.IsTwoDigitField()) {
      int32_t number = 0;
      // The sign test refuses a slice such as "-5", which converts to a number but is no field
      // value.
      if (p + 2 > text.size() || !TryStrToInt(CharsToUtf8(text.substr(p, 2)), number) || number < 0) return false;
      const auto byte = static_cast<uint8_t>(number);
      if (el.Is(kElDay)) parts.Date.Day = byte;
      else if (el.Is(kElMonth)) parts.Date.Month = byte;
      else if (el.Is(kElCentury)) parts.Date.Century = byte;
      else if (el.Is(kElYear)) parts.Date.Year = byte;
      else if (el.Is(kElHour)) parts.Hour = byte;
      else if (el.Is(kElMinute)) parts.Minute = byte;
      else parts.Second = byte;
      p += 2;
    } else {
      if (p >= text.size() || !CharFits(pos, text[p])) return false;
      p += 1;
    }
    pos = el.Next;
  }
  // The caller's value is written only here, so a text that does not match leaves it as it was.
  value = time_engine::EventToText(parts);
  return true;
}

}  // namespace qx
