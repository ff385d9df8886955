// Templates: how a value is shown as text and how typed text is read back. A template text is a
// prefix, "|", one ignored character at most, the kind letter ("s" string, "n" number, "d" date),
// optional width digits, "|", the mask, "|" and a suffix; the empty text stands for "|s|*|".
// For example «|n|@999 999 999 990.00|» shows money as «1 234 567,00» and «|d|D.M.CY|» a date as
// «05.03.2024».
//
// Every operation parses its template into the engine's globals (there is no cache), so all of
// them run under TemplateLock from start to end, also when they fail; the set of characters read
// as a decimal separator is saved before the parse and restored after. Errors are the program's
// ordinary error with the Russian texts the template fields show.
//
// A month name is read back by the whole word, in either letter case, from the nominative and the
// genitive names alike («март», «Марта»). String text read back is the text as it fits the mask,
// also when mandatory positions are still empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace qx {

// The recursive lock every template operation holds.
TCriticalSection& TemplateLock();

// The value laid into the template, with prefix and suffix. A number value is a number text in
// the locale's format, a date value a date-time text the date atoms read. Fails with "Не удалось
// перевести из числа в шаблон" (a number too long for its mask or not a number), "Строка не
// подходит для данного шаблона" (a string that does not fit), "Ошибка перевода" (no date).
void ValueToTemplateText(std::string_view value_text, std::string_view template_text, std::string& text);
// The value of templated text: as many characters as the prefix and the suffix have are cut off
// both ends (unchecked), the rest read back: a string as it fits the mask ("Строка не коректна для
// данного шаблона"), a number as a plain number text ("0" for no digits at all), a date as the
// date-time text of its parts with "#" for the parts the mask has not ("Не удалось перевести
// шаблона в дату"). On failure value_text holds the remaining text.
void TemplateToValueText(std::string_view text, std::string_view template_text, std::string& value_text);
// 1 string, 2 number, 3 date.
int32_t TemplateKind(std::string_view template_text);

// Applies one key to a template field's whole text (prefix and suffix included) and moves the
// caret (1-based, counted in characters, before the character it stands at). key 8 is Backspace,
// 2 Delete, any other code a typed character; sel_length characters from the caret are selected.
// True only for a number field that took a typed key or lost a character.
bool TemplateTypeChar(std::string_view template_text, std::u32string& text, char32_t key, int32_t sel_length,
                      int32_t& caret);
// Whether the caret may stand at the position: never inside the prefix or beyond the end; in a
// date field only at a position a digit can be typed at, or at the end.
bool TemplateCheckText(std::string_view template_text, const std::u32string& text, int32_t caret);

// What the last operation parsed (the globals). Texts are UTF-8; Kind is 0 string, 1 number, 2 date.
struct TTemplateParse {
  std::string Prefix;
  std::string Suffix;
  std::string Mask;
  int32_t Width = 0;
  uint8_t Kind = 0;
};
TTemplateParse LastTemplateParse();

}  // namespace qx
