// Case mapping and collation of UTF-8 text as the Russian Windows locale does it for code page
// 1251 text. Stored sorted structures were ordered by that locale's word sort, so binary
// searches over them only work if our order agrees with it.
//
// The order, level by level (a later level only decides when all earlier ones tie):
//   1. letters and signs, case-insensitively: symbols, then digits, then Latin letters, then
//      Cyrillic letters; characters outside code page 1251 after all of them, by code point;
//      a text that is a prefix of another comes first; hyphen and apostrophe are skipped here;
//   2. diacritics: "е" before "ё";
//   3. case (only in the case-sensitive comparison): lower case before upper case;
//   4. hyphens and apostrophes: a text without them first ("coop" before "co-op"), then the
//      earlier position first.
// Bytes that are not valid UTF-8 compare as U+FFFD.
//
// Names that need not be code page 1251 text (a scenario variable's name, for one) are compared
// with UnicodeSameText instead, which folds the case of every Unicode letter.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// Upper/lower case of every letter code page 1251 holds (Latin, Russian, Ukrainian,
// Belarusian, Serbian, Macedonian); all other characters are copied unchanged.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// <0, 0 or >0. AnsiCompareStr is 0 only for identical texts.
int AnsiCompareStr(std::string_view s1, std::string_view s2);
// As AnsiCompareStr without the case level: 0 for texts that differ only in case.
int AnsiCompareText(std::string_view s1, std::string_view s2);

inline bool AnsiSameStr(std::string_view s1, std::string_view s2) { return AnsiCompareStr(s1, s2) == 0; }
inline bool AnsiSameText(std::string_view s1, std::string_view s2) { return AnsiCompareText(s1, s2) == 0; }

// Equal after simple case folding of every code point (one character to one: "ẞ" meets "ß", "Σ"
// meets "σ" and "ς"; "ß" does not meet "SS"); "е" and "ё" stay apart. An invalid UTF-8 byte is a
// character of its own, equal only to the same byte. The folding tables are the C library's for
// "C.UTF-8"; where that locale is missing, the letters of code page 1251 fold and others not.
bool UnicodeSameText(std::string_view s1, std::string_view s2);

}  // namespace qx
