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
