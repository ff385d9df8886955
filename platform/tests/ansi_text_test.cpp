#include "platform/ansi_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace qx {
namespace {

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(AnsiText, CaseMapping) {
  struct Case {
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"привет, world 42!", "ПРИВЕТ, WORLD 42!"},
      {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"ґєіїўђѓљњќћџѕј", "ҐЄІЇЎЂЃЉЊЌЋЏЅЈ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiUpperCase(c.lower), c.upper);
    EXPECT_EQ(AnsiLowerCase(c.upper), c.lower);
  }
  // Letters outside code page 1251, signs and invalid bytes pass through untouched.
  EXPECT_EQ(AnsiUpperCase("ßäѐω№µ"), "ßäѐω№µ");
  EXPECT_EQ(AnsiUpperCase("a\xFF" "b\xD0"), "A\xFF" "B\xD0");
  EXPECT_EQ(AnsiLowerCase("Ä\xC0Z"), "Ä\xC0z");
}

TEST(AnsiText, CollationPairs) {
  struct Case {
    const char* a;
    const char* b;
    int str;   // sign of AnsiCompareStr(a, b)
    int text;  // sign of AnsiCompareText(a, b)
  };
  const Case cases[] = {
      {"", "", 0, 0},
      {"", "а", -1, -1},
      {"а", "аб", -1, -1},          // a prefix comes first
      {"abc", "abd", -1, -1},
      {" ", "!", -1, -1},           // blanks before other signs
      {"!", "0", -1, -1},           // signs before digits
      {"№", "0", -1, -1},
      {"a!", "a1", -1, -1},
      {"9", "a", -1, -1},           // digits before Latin
      {"z", "а", -1, -1},           // Latin before Cyrillic
      {"Z", "а", -1, -1},
      {"я", "日", -1, -1},          // outside the code page: after everything
      {"日", "本", -1, -1},         // ... by code point
      {"a", "A", -1, 0},            // lower case first, only on a tie
      {"A", "b", -1, -1},
      {"aab", "Aab", -1, 0},
      {"Aab", "aac", -1, -1},
      {"яблоко", "Яблоко", -1, 0},
      {"г", "ґ", -1, -1},
      {"і", "ї", -1, -1},
      {"ї", "й", -1, -1},
      {"у", "ў", -1, -1},
      {"е", "ё", -1, -1},           // ё is е with a diacritic
      {"ё", "ж", -1, -1},
      {"Е", "ё", -1, -1},           // the diacritic outweighs case
      {"ёж", "Ёж", -1, 0},
      {"ёлка", "елки", -1, -1},     // letters outweigh the diacritic
      {"еж", "ёж", -1, -1},
      {"coop", "co-op", -1, -1},    // hyphen only breaks the last tie
      {"co-op", "cop", -1, -1},
      {"co_op", "co-op", -1, -1},   // the underscore is an ordinary sign
      {"co-op", "Coop", -1, 1},     // case before hyphens
      {"were", "we're", -1, -1},
      {"went", "we're", -1, -1},
      {"", "-", -1, -1},
      {"-", "a", -1, -1},
      {"a'b", "a-b", -1, -1},
      {"a-b", "ab-", -1, -1},       // the earlier hyphen first
      {"a-b", "a-b", 0, 0},
      {"a\xFE", "a\xFF", -1, 0},    // invalid bytes: equal as text, ordered as bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(AnsiCompareStr(c.a, c.b)), c.str) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(AnsiCompareStr(c.b, c.a)), -c.str) << c.b << " | " << c.a;
    EXPECT_EQ(Sign(AnsiCompareText(c.a, c.b)), c.text) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(AnsiCompareText(c.b, c.a)), -c.text) << c.b << " | " << c.a;
  }
  EXPECT_TRUE(AnsiSameText("ПРИВЕТ ёЖ", "привет Ёж"));
  EXPECT_FALSE(AnsiSameText("ёж", "еж"));
  EXPECT_FALSE(AnsiSameStr("Ёж", "ёж"));
  EXPECT_TRUE(AnsiSameStr("Ёж", "Ёж"));
}

TEST(AnsiText, UnicodeSameTextFoldsEveryLetter) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"ИтОг", "иТоГ", true},
      {"Ёлка", "ёЛКА", true},
      {"ёлка", "елка", false},  // a letter of its own, as in the code page comparison
      {"ÄRGER straße", "ärger STRAẞE", true},
      {"ΣΟΦΊΑ", "σοφία", true},
      {"ΜΈΣΟΣ", "μέσος", true},  // the final sigma
      {"Ǆ", "ǆ", true},
      {"Ѓ Ў Ґ", "ѓ ў ґ", true},
      {"Ք", "ք", true},
      {"strasse", "straße", false},  // one character never becomes two
      {"abc", "ab", false},
      {"", "", true},
      {"a", "", false},
      {"\xFF", "\xFF", true},
      {"\xFF", "\xFE", false},  // two invalid bytes are not one character
      {"\xFF", "\xEF\xBF\xBD", false},  // nor the replacement character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeSameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(UnicodeSameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(AnsiText, ShuffledListSortsIntoLocaleOrder) {
  const std::vector<std::string> expected = {
      "",      "-",     " ",     "!",    "_",    "0",    "1",     "10",    "2",  "a",
      "A",     "ab",    "co_op", "coat", "coop", "co-op", "Coop", "cork",  "z",  "µ",
      "а",     "А",     "аб",    "е",    "Е",    "ё",    "Ё",     "ёлка",  "ель", "ж",
      "я",     "Я",     "日"};
  std::vector<std::string> list = expected;
  std::mt19937 rng(12345);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(list.begin(), list.end(), rng);
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
    EXPECT_EQ(list, expected);
  }
}

// Every character of the code page has its own place, in the groups the locale orders them by.
TEST(AnsiText, EveryCodePageCharacterInItsGroup) {
  std::vector<std::string> chars;
  for (int b = 0; b < 256; ++b) chars.push_back(Cp1251ToUtf8(std::string(1, static_cast<char>(b))));

  for (const auto& a : chars) {
    for (const auto& b : chars) {
      const int str = Sign(AnsiCompareStr(a, b));
      EXPECT_EQ(str, -Sign(AnsiCompareStr(b, a)));
      EXPECT_EQ(str == 0, a == b) << a << " | " << b;
      const bool case_pair = AnsiUpperCase(a) == AnsiUpperCase(b);
      EXPECT_EQ(AnsiCompareText(a, b) == 0, case_pair) << a << " | " << b;
    }
  }

  auto group = [](const std::string& s) {
    size_t pos = 0;
    const char32_t cp = Utf8Decode(s, pos);
    if (cp == '\'' || cp == '-') return 0;
    if (cp >= '0' && cp <= '9') return 2;
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return 3;
    if (cp == U'µ') return 4;
    if (cp >= 0x400 && cp < 0x500) return 5;
    return 1;
  };
  std::sort(chars.begin(), chars.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
  for (size_t i = 1; i < chars.size(); ++i) {
    EXPECT_LE(group(chars[i - 1]), group(chars[i])) << chars[i - 1] << " | " << chars[i];
    EXPECT_LT(AnsiCompareStr(chars[i - 1], chars[i]), 0);
  }
  EXPECT_EQ(chars[2], std::string(1, '\0'));  // after the apostrophe and hyphen: nothing unweighed
}

}  // namespace
}  // namespace qx
