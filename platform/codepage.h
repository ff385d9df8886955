// Code page 1251 at the boundary of stored and wire formats, and character-based positions
// in UTF-8 text. Memory text is UTF-8; stored text is code page 1251 where a format says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Lossless for every byte: the unassigned byte 0x98 becomes U+0098 and back.
std::string Cp1251ToUtf8(std::string_view cp1251);
// A character that code page 1251 cannot hold (or a byte that is not valid UTF-8) becomes "?".
std::string Utf8ToCp1251(std::string_view utf8);
// Text files that a person may write as well as the program: their bytes are UTF-8 (every Linux
// editor's form), with or without a byte-order mark, or code page 1251 (the form the system
// writes).
enum class TTextEncoding : uint8_t { Cp1251, Utf8, Utf8Bom };
// True when every byte sequence is UTF-8 as the standard has it: no stray continuation byte, no
// cut sequence, no overlong form, no surrogate, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// A text file's bytes as UTF-8 text. A file that starts with the UTF-8 byte-order mark is UTF-8
// (the mark is dropped); one whose bytes outside ASCII are all valid UTF-8 is UTF-8; anything else
// is code page 1251, plain ASCII included, so that a file the system wrote reads as before.
// encoding, when given, receives what the file was read as.
std::string TextFileToUtf8(std::string_view bytes, TTextEncoding* encoding = nullptr);
// The text as a file of that encoding holds it (with the mark for Utf8Bom).
std::string Utf8ToTextFile(std::string_view text, TTextEncoding encoding);

// The DOS (OEM) Cyrillic code page 866 to code page 1251; box-drawing characters become their
// nearest plain signs ("+", "-", "|"), other characters missing from code page 1251 become "?".
std::string Cp866ToCp1251(std::string_view cp866);
// The reverse: code page 1251 to 866, one byte for each byte, so the length stays. A character
// that code page 866 lacks becomes a fixed look-alike (Ukrainian and Serbian letters their Latin
// or Russian twins, quotation marks '"' or "'", dashes "-", the bullet the small dot 0xF9); any
// other becomes "?".
std::string StrToOem(std::string_view cp1251);
// The same into out (replacing what it held), so a caller that converts many pieces reuses one
// buffer.
void StrToOem(std::string_view cp1251, std::string& out);

// The Unicode code point of one code page 1251 byte, and back (-1 when it has none).
char32_t Cp1251ToCodePoint(unsigned char byte);
int CodePointToCp1251(char32_t cp);

// Decodes one UTF-8 sequence at s[pos]; advances pos. An invalid byte decodes as U+FFFD and
// advances by one, so a scan always ends.
char32_t Utf8Decode(std::string_view s, size_t& pos);
void Utf8Append(std::string& out, char32_t cp);
// The whole text as code points and back: for code that works character by character.
std::u32string Utf8ToChars(std::string_view s);
std::string CharsToUtf8(std::u32string_view chars);

// Counts characters (code points), not bytes.
size_t Utf8Length(std::string_view s);
// Byte offset of the 1-based character position pos; s.size() when pos is past the end.
size_t Utf8Offset(std::string_view s, size_t pos);
// The class library's Copy on characters: count characters from the 1-based position index.
std::string Utf8Copy(std::string_view s, ptrdiff_t index, ptrdiff_t count);
// The 1-based character position of sub in s at or after character position from, 0 when absent.
size_t Utf8Pos(std::string_view sub, std::string_view s, size_t from = 1);

}  // namespace qx
