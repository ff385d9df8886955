#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(Codepage, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Codepage, KnownCharacters) {
  struct Case {
    std::string utf8;
    std::string cp1251;
  };
  const Case cases[] = {
      {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"Ёё№", "\xA8\xB8\xB9"},
      {"\xC2\x98", "\x98"},     // the unassigned byte keeps its own code point
      {"€—", "\x88\x97"},
      {"日", "?"},               // outside the code page
      {"a\xFF" "b", "a?b"},      // invalid UTF-8
      {"\xD0", "?"},             // truncated sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
  }
  EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

// What a text file is read as: the mark or valid UTF-8 outside ASCII make it UTF-8, anything else
// (plain ASCII included, which is the same bytes both ways) code page 1251.
TEST(Codepage, TextFilesAreReadAsWhatTheyAre) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;  // nil: the bytes as code page 1251
    TTextEncoding encoding;
  };
  const Case cases[] = {
      {"UTF-8", "Склад=1", "Склад=1", TTextEncoding::Utf8},
      {"UTF-8 with its mark", "\xEF\xBB\xBFСклад", "Склад", TTextEncoding::Utf8Bom},
      {"the mark alone", "\xEF\xBB\xBF", "", TTextEncoding::Utf8Bom},
      {"code page 1251", "\xD1\xEA\xEB\xE0\xE4", "Склад", TTextEncoding::Cp1251},
      {"ASCII", "[Login]\r\nLocalLogin=1\r\n", "[Login]\r\nLocalLogin=1\r\n", TTextEncoding::Cp1251},
      {"empty", "", "", TTextEncoding::Cp1251},
      {"UTF-8 cut in its last character", "Скла\xD0", nullptr, TTextEncoding::Cp1251},
      {"a stray continuation byte", "Склад\x80", nullptr, TTextEncoding::Cp1251},
      {"an overlong form", "a\xC0\xAF" "b", nullptr, TTextEncoding::Cp1251},
      {"a surrogate", "\xED\xA0\x80", nullptr, TTextEncoding::Cp1251},
      {"past U+10FFFF", "\xF4\x90\x80\x80", nullptr, TTextEncoding::Cp1251},
      {"four-byte UTF-8", "\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82", TTextEncoding::Utf8},
      {"the replacement character itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD", TTextEncoding::Utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextEncoding encoding = TTextEncoding::Utf8;
    EXPECT_EQ(TextFileToUtf8(c.bytes, &encoding), c.text != nullptr ? std::string(c.text) : Cp1251ToUtf8(c.bytes));
    EXPECT_EQ(encoding, c.encoding);
    // Written back in that encoding, the file is the same bytes.
    EXPECT_EQ(Utf8ToTextFile(TextFileToUtf8(c.bytes), encoding), c.bytes);
  }
}

TEST(Codepage, Cp866) {
  // "Пр" in CP866, then a box corner and a horizontal line.
  EXPECT_EQ(Cp1251ToUtf8(Cp866ToCp1251("\x8F\xE0\xDA\xC4\xF0")), "Пр+-Ё");
}

TEST(Codepage, CharacterPositions) {
  const std::string s = "аб-вг";
  EXPECT_EQ(Utf8Length(s), 5u);
  EXPECT_EQ(Utf8Copy(s, 2, 3), "б-в");
  EXPECT_EQ(Utf8Copy(s, 4, 100), "вг");
  EXPECT_EQ(Utf8Copy(s, 9, 1), "");
  EXPECT_EQ(Utf8Pos("-", s), 3u);
  EXPECT_EQ(Utf8Pos("г", s, 4), 5u);
  EXPECT_EQ(Utf8Pos("а", s, 2), 0u);
}

}  // namespace
}  // namespace qx
