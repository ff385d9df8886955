// Keys applied to template fields: TemplateTypeChar and TemplateCheckText of template_masks.h.
// The rules work on the field's text between prefix and suffix, with the caret 1-based in it.
#include <algorithm>
#include <vector>

#include "foundation/files/syslog.h"
#include "platform/exceptions.h"
#include "script/masks/mask_engine.h"
#include "script/masks/template_masks.h"

namespace qx {

namespace {

constexpr char32_t kBackspace = 8;
constexpr char32_t kDelete = 2;

bool IsDeletion(char32_t key) { return key == kBackspace || key == kDelete; }

// The editable stop at or after p (forward) or at or before it: p itself when the character
// before it stands at a text run, or when an element lies between the one of the character before
// and the one of the character at p (an optional place to insert into); otherwise the nearest
// position in the walking direction whose character is not at a literal; 0 when the walk leaves
// the text.
int32_t EditableStop(TMaskEngine& engine, const std::vector<int32_t>& places, int32_t p, bool forward) {
  const int32_t n = static_cast<int32_t>(places.size());
  if (p >= 2 && p <= n + 1) {
    const TMaskElement before = engine.ElementAt(places[static_cast<size_t>(p - 2)]);
    if (before.Is(kElTextRun)) return p;
    if (p <= n && before.Next != 0 && before.Next < places[static_cast<size_t>(p - 1)]) return p;
  }
  if (forward) p = std::max(p, 1);
  for (int32_t q = p; q >= 1 && q <= n; q += forward ? 1 : -1)
    if (!engine.ElementAt(places[static_cast<size_t>(q - 1)]).IsLiteral()) return q;
  return 0;
}

// The characters from..to-1 as their elements show when empty: a literal keeps its character,
// another mandatory element holds the blank, an optional element's character goes.
std::u32string Blanked(TMaskEngine& engine, const std::u32string& text, const std::vector<int32_t>& places,
                       int32_t from, int32_t to) {
  std::u32string result;
  for (int32_t i = 1; i <= static_cast<int32_t>(text.size()); ++i) {
    const char32_t ch = text[static_cast<size_t>(i - 1)];
    if (i < from || i >= to) {
      result += ch;
      continue;
    }
    const TMaskElement el = engine.ElementAt(places[static_cast<size_t>(i - 1)]);
    if (el.IsLiteral()) result += ch;
    else if (el.IsMandatory()) result += kBlank;
  }
  return result;
}

// String fields: literals stay, a key replaces a blank or is inserted (or else overwrites), and
// Backspace and Delete blank one position.
void TypeString(TMaskEngine& engine, std::u32string& body, char32_t key, int32_t sel_length, int32_t& caret) {
  std::u32string text = body;
  std::vector<int32_t> places;
  // The positions earlier edits blanked are gone from the field's text: they come back as blanks,
  // so that the field stays editable.
  if (!engine.MatchTextToMask(text, places, true)) {
    TSysLog::WriteTo("QXMask", "QXMask error");
    return;
  }
  // Characters beyond the mask were cut off.
  caret = std::min(caret, static_cast<int32_t>(text.size()) + 1);
  if (sel_length > 0) {
    std::u32string blanked = Blanked(engine, text, places, caret, caret + sel_length);
    if (!engine.MatchTextToMask(blanked, places)) return;
    text = std::move(blanked);
    body = text;
    if (IsDeletion(key)) return;
  }
  if (IsDeletion(key)) {
    const bool back = key == kBackspace;
    const int32_t stop = EditableStop(engine, places, back ? caret - 1 : caret, !back);
    if (stop == 0) return;
    std::u32string blanked = Blanked(engine, text, places, stop, stop + 1);
    if (!engine.MatchTextToMask(blanked, places)) return;
    const int32_t next = EditableStop(engine, places, stop, !back);
    caret = next != 0 ? next : static_cast<int32_t>(blanked.size()) + 1;
    body = std::move(blanked);
    return;
  }
  const auto at = static_cast<size_t>(caret - 1);
  std::u32string typed = text;
  if (at < text.size() && text[at] == kBlank) typed[at] = key;
  else typed.insert(at, 1, key);
  if (!engine.MatchTextToMask(typed, places)) {
    if (at >= text.size()) return;
    typed = text;
    typed[at] = key;
    if (!engine.MatchTextToMask(typed, places)) return;
  }
  const int32_t next = EditableStop(engine, places, caret + 1, true);
  caret = next != 0 ? next : static_cast<int32_t>(typed.size()) + 1;
  body = std::move(typed);
}

// Day 01..31, month 01..12, hour up to 23, minute and second up to 59; century and year as typed.
void BringIntoRange(TMaskEngine& engine, std::u32string& text, const std::vector<int32_t>& places) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (places[i] != places[i + 1]) continue;
    const TMaskElement el = engine.ElementAt(places[i]);
    if (!el.IsTwoDigitField() || !IsDigitChar(text[i]) || !IsDigitChar(text[i + 1])) continue;
    int32_t v = static_cast<int32_t>(text[i] - U'0') * 10 + static_cast<int32_t>(text[i + 1] - U'0');
    if (el.Is(kElDay)) v = std::clamp(v, 1, 31);
    else if (el.Is(kElMonth)) v = std::clamp(v, 1, 12);
    else if (el.Is(kElHour)) v = std::min(v, 23);
    else if (el.Is(kElMinute | kElSecond)) v = std::min(v, 59);
    text[i] = U'0' + static_cast<char32_t>(v / 10);
    text[i + 1] = U'0' + static_cast<char32_t>(v % 10);
    ++i;
  }
}

// Date fields: digits overwrite the digit fields, Backspace and Delete set one to "0".
void TypeDate(TMaskEngine& engine, std::u32string& body, char32_t key, int32_t sel_length, int32_t& caret) {
  std::u32string text = body;
  std::vector<int32_t> places;
  if (!engine.MatchTextToMask(text, places)) return;
  const int32_t n = static_cast<int32_t>(text.size());
  auto digit_at = [&](int32_t p) { return engine.ElementAt(places[static_cast<size_t>(p - 1)]).IsTwoDigitField(); };
  if (sel_length > 0) {
    for (int32_t i = caret; i < caret + sel_length && i <= n; ++i) {
      if (!digit_at(i)) continue;
      if (!IsDigitChar(text[static_cast<size_t>(i - 1)])) return;
      text[static_cast<size_t>(i - 1)] = U'0';
    }
    BringIntoRange(engine, text, places);
    body = text;
    if (IsDeletion(key)) return;
  }
  if (IsDeletion(key)) {
    const bool back = key == kBackspace;
    const int32_t stop = EditableStop(engine, places, back ? caret - 1 : caret, true);
    if (stop == 0 || !digit_at(stop)) return;
    text[static_cast<size_t>(stop - 1)] = U'0';
    BringIntoRange(engine, text, places);
    const int32_t next = EditableStop(engine, places, stop + 1, true);
    caret = back ? stop : next != 0 ? next : n;
    body = std::move(text);
    return;
  }
  if (!IsDigitChar(key)) return;
  const int32_t stop = EditableStop(engine, places, caret, true);
  if (stop == 0 || !digit_at(stop)) return;
  text[static_cast<size_t>(stop - 1)] = key;
  BringIntoRange(engine, text, places);
  const int32_t next = EditableStop(engine, places, stop + 1, true);
  caret = next != 0 ? next : n + 1;
  body = std::move(text);
}

// The nearest digit, "-" or separator at or after the caret, or the end.
int32_t NearestNumberChar(const TMaskEngine& engine, const std::u32string& text, int32_t caret) {
  for (int32_t q = std::max(caret, 1); q <= static_cast<int32_t>(text.size()); ++q) {
    const char32_t ch = text[static_cast<size_t>(q - 1)];
    if (IsDigitChar(ch) || ch == U'-' || engine.IsSeparator(ch)) return q;
  }
  return static_cast<int32_t>(text.size()) + 1;
}

// Where a caret standing before character caret_in of the number text stands in the laid text: as
// many integer digits to its right, or as many fraction digits to its left, as in the number.
int32_t CaretInLaid(const TMaskEngine& engine, std::u32string_view number, int32_t caret_in, const TLaidNumber& laid) {
  const std::u32string& text = laid.Text;
  const int32_t n = static_cast<int32_t>(text.size());
  if (!number.empty() && number[0] == U'-' && caret_in <= 1) {
    const size_t minus = text.find(U'-');
    return minus == std::u32string::npos ? 1 : static_cast<int32_t>(minus) + 1;
  }
  const size_t sep = number.find(engine.InputDecimalSep);
  const auto at = static_cast<size_t>(caret_in - 1);
  if (sep == std::u32string_view::npos || at <= sep) {
    int32_t right = 0;
    for (size_t j = at; j < std::min(sep, number.size()); ++j)
      if (IsDigitChar(number[j])) ++right;
    if (right == 0) return laid.IntEnd + 1;
    int32_t seen = 0;
    int32_t first_digit = 1;
    for (int32_t q = laid.IntEnd; q >= 1; --q) {
      if (!IsDigitChar(text[static_cast<size_t>(q - 1)])) continue;
      first_digit = q;
      if (++seen == right) return q;
    }
    return first_digit;
  }
  int32_t left = 0;
  for (size_t j = sep + 1; j < at && j < number.size(); ++j)
    if (IsDigitChar(number[j])) ++left;
  int32_t q = laid.IntEnd + 1;
  if (q <= n && !IsDigitChar(text[static_cast<size_t>(q - 1)])) ++q;  // past the separator
  for (int32_t seen = 0; seen < left && q <= n; ++q)
    if (IsDigitChar(text[static_cast<size_t>(q - 1)])) ++seen;
  return std::min(q, n + 1);
}

// Number fields: the field is read as a number, the key applied to the number and the number laid
// into the mask again. True when a typed key or a deletion changed the number.
bool TypeNumber(TMaskEngine& engine, std::u32string& body, char32_t key, int32_t sel_length, int32_t& caret) {
  // The separator may go only where the decimals after it are optional.
  const TMaskElement decimal = engine.ElementAt(engine.MaskDecimal());
  const bool may_delete_separator = !decimal.Exists || !engine.ElementAt(decimal.Next).IsMandatory();

  // Removes the number's characters that came from the field's characters from..to-1 and lays
  // the rest again, rounded and without trailing zeros; false when that cannot be done.
  auto remove = [&](int32_t from, int32_t to) {
    const TReadNumber read = engine.NumberFromTemplateText(body, false);
    std::u32string number;
    int32_t before = 0;
    for (size_t j = 0; j < read.Text.size(); ++j) {
      const int32_t source = read.Sources[j];
      const bool separator = read.Text[j] == engine.InputDecimalSep;
      if (source >= from && source < to && (may_delete_separator || !separator)) continue;
      if (source < from) ++before;
      number += read.Text[j];
    }
    const bool has_digit = std::any_of(number.begin(), number.end(), IsDigitChar);
    TLaidNumber laid;
    try {
      laid = engine.LayNumber(has_digit ? number : U"0", true, true);
    } catch (const Exception&) {
      return false;
    }
    if (laid.Status != TNumberLay::Ok) return false;
    caret = CaretInLaid(engine, number, before + 1, laid);
    body = std::move(laid.Text);
    return true;
  };

  bool changed = false;
  if (sel_length > 0) {
    changed = remove(caret, caret + sel_length);
    if (IsDeletion(key)) {
      caret = NearestNumberChar(engine, body, caret);
      return changed;
    }
  }
  if (IsDeletion(key)) {
    const int32_t n = static_cast<int32_t>(body.size());
    auto deletable = [&](int32_t q) {
      const char32_t ch = body[static_cast<size_t>(q - 1)];
      return IsDigitChar(ch) || ch == U'-' || (may_delete_separator && engine.IsSeparator(ch));
    };
    int32_t q = key == kBackspace ? caret - 1 : caret;
    if (key == kBackspace) {
      while (q >= 1 && !deletable(q)) --q;
      if (q < 1) return false;
    } else {
      while (q <= n && !deletable(q)) ++q;
      if (q > n) return false;
    }
    if (!remove(q, q + 1)) return false;
    caret = NearestNumberChar(engine, body, caret);
    return true;
  }

  const bool separator = engine.IsSeparator(key);
  if (!IsDigitChar(key) && !separator && key != U'-') return false;
  if (separator) {
    const auto existing = std::find_if(body.begin(), body.end(), [&](char32_t ch) { return engine.IsSeparator(ch); });
    if (existing != body.end()) {
      caret = static_cast<int32_t>(existing - body.begin()) + 2;
      return false;
    }
  }
  const TReadNumber read = engine.NumberFromTemplateText(body, false);
  std::u32string number = read.Text;
  int32_t at = 1 + static_cast<int32_t>(std::count_if(read.Sources.begin(), read.Sources.end(),
                                                      [&](int32_t source) { return source < caret; }));
  if (number == std::u32string(1, engine.InputDecimalSep)) {
    number.clear();
    at = 1;
  }
  number.insert(static_cast<size_t>(at - 1), 1, separator ? engine.InputDecimalSep : key);
  const TLaidNumber laid = engine.LayNumber(number, false, false);
  if (laid.Status != TNumberLay::Ok) {
    // Too many digits or a misplaced sign: a digit overwrites the next digit instead.
    if (!IsDigitChar(key)) return false;
    const auto next = std::find_if(body.begin() + std::clamp(caret - 1, 0, static_cast<int32_t>(body.size())),
                                   body.end(), IsDigitChar);
    if (next == body.end()) return false;
    *next = key;
    caret = NearestNumberChar(engine, body, static_cast<int32_t>(next - body.begin()) + 2);
    return true;
  }
  body = laid.Text;
  caret = NearestNumberChar(engine, body, CaretInLaid(engine, number, at + 1, laid));
  return true;
}

}  // namespace

bool TemplateTypeChar(std::string_view template_text, std::u32string& text, char32_t key, int32_t sel_length,
                      int32_t& caret) {
  TTemplateCall call;
  TMaskEngine& engine = call.Engine();
  engine.Parse(template_text);
  const auto prefix = static_cast<int32_t>(engine.Prefix.size());
  std::u32string body = engine.InnerText(text);
  const std::u32string before = body;
  int32_t at = caret - prefix;
  bool result = false;
  if (at <= static_cast<int32_t>(body.size()) + 1 && (at > 0 || at + sel_length > 0)) {
    at = std::max(at, 1);
    switch (engine.Kind) {
      case kMaskString: TypeString(engine, body, key, sel_length, at); break;
      case kMaskNumber: result = TypeNumber(engine, body, key, sel_length, at); break;
      default: TypeDate(engine, body, key, sel_length, at); break;
    }
  }
  // The caret keeps its place among the characters that stay.
  if (at > 1)
    at -= static_cast<int32_t>(
        std::count(body.begin(), body.begin() + std::min(static_cast<size_t>(at - 1), body.size()), kBlank));
  std::erase(body, kBlank);
  const bool changed = body != before;
  text = engine.Prefix + body + engine.Suffix;
  caret = at + prefix;
  return result && changed;
}

bool TemplateCheckText(std::string_view template_text, const std::u32string& text, int32_t caret) {
  TTemplateCall call;
  TMaskEngine& engine = call.Engine();
  engine.Parse(template_text);
  std::u32string body = engine.InnerText(text);
  const int32_t at = caret - static_cast<int32_t>(engine.Prefix.size());
  if (at < 1 || at > static_cast<int32_t>(body.size()) + 1) return false;
  if (engine.Kind != kMaskDate) return true;
  std::vector<int32_t> places;
  if (!engine.MatchTextToMask(body, places)) return false;
  const int32_t stop = EditableStop(engine, places, at, true);
  return stop == at || stop == 0;
}

}  // namespace qx
