/*
 * Checks helpers that shorten, pad, escape, split, search and replace text, and that find caret
 * positions, run regular expressions and test indexes and bit flags. Most tests walk a table of
 * cases and print the inputs on a mismatch, so the failing row can be recognised. Many helpers
 * deliver their result through an output argument, and several tests pass the same string to one
 * call after another, so those helpers must replace its old content. Lengths and positions count
 * characters, not bytes, which is why Cyrillic rows stand beside the ASCII ones.
 */
#include "foundation/text/string_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/regexpr.h"
#include "platform/string_list.h"

namespace qx {
namespace {

TEST(StringTools, ShortenText) {
  // The mode picks what is dropped: 0 the start, 1 the middle, 2 the end. The dots count toward
  // max_length, so a limit of 7 leaves four characters of the original.
  struct Case {
    std::string text;
    int max_length;
    int mode;
    std::string expected;
  };
  const Case cases[] = {
      {"0123456789", 7, 0, "...6789"},
      {"0123456789", 7, 1, "01...89"},
      {"0123456789", 7, 2, "0123..."},
      {"0123456789", 8, 1, "01...789"},   // N(4) - N(1.5) = 2: halves round to even
      {"0123456789", 10, 0, "0123456789"},  // not longer: unchanged
      {"0123456789", 3, 0, "789"},          // no room for an ellipsis
      {"0123456789", 3, 1, "019"},
      {"0123456789", 3, 2, "012"},
      {"0123456789", 0, 1, ""},
      {"абвгдежзик", 7, 0, "...жзик"},    // characters, not bytes
      {"абвгдежзик", 7, 1, "аб...ик"},
      {"абвгдежзик", 7, 2, "абвг..."},
  };
  for (const auto& c : cases) {
    std::string out;
    ShortenText(c.text, c.max_length, c.mode, out);
    EXPECT_EQ(out, c.expected) << c.text << " " << c.max_length << " mode " << c.mode;
  }
}

TEST(StringTools, Padding) {
  struct Case {
    uint32_t number;
    int width;
    char32_t pad;
    std::string expected;
  };
  // The result has exactly width characters. A number that needs more is not cut but replaced by
  // exclamation marks, so 123 in two places gives "!!", and zero places give an empty string.
  const Case cases[] = {
      {123, 2, ' ', "!!"},       {7, 3, '0', "007"},      {123, 5, ' ', "  123"},
      {0xFFFFFFFFu, 10, '0', "4294967295"}, {5, 3, U'ж', "жж5"}, {5, 0, ' ', ""},
  };
  for (const auto& c : cases) {
    std::string out;
    PadLeft(c.number, c.width, c.pad, out);
    EXPECT_EQ(out, c.expected) << c.number << " " << c.width;
  }
  std::string z;
  ZeroPad(7, 3, z);
  EXPECT_EQ(z, "007");
}

TEST(StringTools, EscapeRoundTrip) {
  // An escape is a backslash and exactly two hex digits. The fixed length makes "a\5cb"
  // unambiguous: 5c is the backslash and the b after it is plain text, although b is a hex digit
  // too.
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"a\\b", "a\\5cb"},
      {"line1\r\nline2", "line1\\0d\\0aline2"},
      {"say \"hi\"", "say \\22hi\\22"},
      {"tab\there", "tab\\09here"},
      {"кириллица", "кириллица"},
      {"\\0d", "\\5c0d"},  // a backslash that looks like an escape stays itself
  };
  for (const auto& c : cases) {
    std::string escaped, back;
    EscapeControlChars(c.text, escaped);
    EXPECT_EQ(escaped, c.escaped) << c.text;
    UnescapeControlChars(escaped, back);
    EXPECT_EQ(back, c.text) << c.escaped;
  }
  // Codes are those of code page 1251, so a Cyrillic letter in the set comes out as one byte code.
  std::string out, back;
  // Only characters in the given set are escaped, so the "a" stays. In code page 1251 "я" is FF,
  // and reading back stops after two digits, which keeps that "a" out of the code.
  EscapeChars("яa", TCharSet("я"), out);
  EXPECT_EQ(out, "\\ffa");
  UnescapeChars(out, back);
  EXPECT_EQ(back, "яa");
  // Upper-case digits are read too; a backslash without two hex digits is kept.
  UnescapeChars("\\4A\\zz\\4", back);
  // 4A is the code of "J". Neither "zz" nor the lone "4" at the end forms a full code, so both
  // stay as written.
  EXPECT_EQ(back, "J\\zz\\4");
}

TEST(StringTools, SplitAndJoin) {
  struct Case {
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
  };
  // The count of pieces is one more than the count of separators, so empty text gives one empty
  // piece and a trailing separator adds another. An empty separator splits nothing.
  const Case cases[] = {
      {"a;b;", ";", {"a", "b", ""}},
      {"", ";", {""}},
      {";a", ";", {"", "a"}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"a;b", "", {"a;b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    SplitByString(c.text, list, c.separator);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, c.pieces) << c.text;
  }
  TStringList list;
  SplitByString("a;;b", list, ";");
  std::string joined;
  // The flag tells whether empty pieces are skipped; here it is false, so the gap between "a" and
  // "b" survives as two separators in a row.
  JoinStrings(&list, ", ", false, joined);
  EXPECT_EQ(joined, "a, , b");
  JoinStrings(&list, ", ", true, joined);
  EXPECT_EQ(joined, "a, b");
  // A null list counts as empty, and the "a, b" left from the call before must be cleared.
  JoinStrings(nullptr, ", ", true, joined);
  EXPECT_EQ(joined, "");
  std::string acc;
  // The separator goes in only when the accumulator already holds text, so the first call gives
  // "x" without a leading dash.
  AppendWithSep(acc, "x", "-");
  AppendWithSep(acc, "y", "-");
  EXPECT_EQ(acc, "x-y");
}

TEST(StringTools, EnumerateParts) {
  struct Case {
    std::string text;
    char32_t separator;
    std::vector<std::string> parts;
  };
  // The rules differ from SplitByString: one separator at the very start is swallowed, and an
  // empty piece at the end is not reported. So ",,a" gives an empty part and "a", while empty text
  // gives no parts.
  const Case cases[] = {
      {"a,,b", ',', {"a", "", "b"}},
      {",a", ',', {"a"}},
      {"a,", ',', {"a"}},
      {",,a", ',', {"", "a"}},
      {"", ',', {}},
      {"при№вет№", U'№', {"при", "вет"}},
  };
  for (const auto& c : cases) {
    // The state carries the scan from call to call: EnumSubStrInit must fill it first, then each
    // successful EnumSubStrNext leaves the next part in Current.
    TEnumSubStrRec state;
    EnumSubStrInit(c.text, c.separator, state);
    std::vector<std::string> got;
    while (EnumSubStrNext(state)) got.push_back(state.Current);
    EXPECT_EQ(got, c.parts) << c.text;
  }
}

TEST(StringTools, SearchingAndReplacing) {
  // Positions start at 1 and are counted from the beginning of the text, not from the search
  // start; 0 means not found. Searching "cb" in "abcb" from 4 fails because the match begins at 3.
  struct PosCase {
    std::string sub;
    std::string text;
    int from;
    int expected;
  };
  const PosCase pos_cases[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0}, {"", "abc", 1, 0},  {"a", "", 1, 0},
      {"a", "abc", 0, 0},  {"cb", "abcb", 4, 0}, {"в", "абвв", 2, 3}, {"в", "абвв", 4, 4},
  };
  for (const auto& c : pos_cases) EXPECT_EQ(PosFrom(c.sub, c.text, c.from), c.expected) << c.sub << " " << c.from;

  EXPECT_EQ(ReplaceAll("aXbXc", "X", "--"), "a--b--c");
  // Matches are taken from left to right without overlap: the first two letters become "b" and the
  // single "a" left over no longer matches.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllIgnoreCase("Мир, МИР и мир", "мИр", "дом"), "дом, дом и дом");
  // Case is ignored only for matching; the letters around a match keep theirs.
  EXPECT_EQ(ReplaceAllIgnoreCase("ABC abc", "b", "_"), "A_C a_c");
  EXPECT_EQ(ReplaceHash("#-#", "12"), "12-12");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");

  // Unlike PosFrom, this index starts at 0 and a miss is -1. The first of equal entries wins, and
  // case matters.
  EXPECT_EQ(IndexOfText("b", {"a", "b", "b"}), 1);
  EXPECT_EQ(IndexOfText("B", {"a", "b"}), -1);
  const std::vector<std::string> v = {"x", "y"};
  EXPECT_TRUE(TextInList("y", v));
  EXPECT_FALSE(TextInList("z", v));

  // Two independent choices: after picks the side of the delimiter that is returned, from_last
  // picks the last delimiter instead of the first. With "a::b::c" the last one gives "a::b" before
  // it and "c" after it.
  struct CutCase {
    std::string text, delimiter;
    bool after, from_last;
    std::string expected;
  };
  const CutCase cuts[] = {
      {"x::y", "::", false, false, "x"}, {"x::y", "::", true, false, "y"},   {"a::b::c", "::", true, true, "c"},
      {"a::b::c", "::", false, true, "a::b"}, {"abc", "::", true, false, ""}, {"", "::", false, false, ""},
  };
  for (const auto& c : cuts) {
    // The junk proves that the output is overwritten even when the result is empty.
    std::string out = "junk";
    TextBeforeOrAfter(c.text, c.delimiter, c.after, c.from_last, out);
    EXPECT_EQ(out, c.expected) << c.text << " after=" << c.after << " last=" << c.from_last;
  }
}

TEST(StringTools, CaretPosition) {
  struct Case {
    std::string text;
    int index;
    int line, column;
  };
  const Case cases[] = {
      {"ab\ncd", 4, 2, 0}, {"ab\ncd", 5, 2, 1}, {"ab\r\ncd", 5, 2, 0}, {"ab", 1, 1, 0}, {"жук\nёж", 6, 2, 1},
  };
  for (const auto& c : cases) {
    int column = -1, line = -1;
    CaretPos(c.text, c.index, column, line);
    EXPECT_EQ(line, c.line) << c.text << " " << c.index;
    EXPECT_EQ(column, c.column) << c.text << " " << c.index;
  }
}

TEST(StringTools, RegularExpressions) {
  EXPECT_TRUE(RegExprMatch("file 1920x1080", "(\\d+)x(\\d+)"));
  EXPECT_FALSE(RegExprMatch("abc", "^b"));
  std::string group;
  RegExprGroup("size 1920x1080", "(\\d+)x(\\d+)", 2, group);
  EXPECT_EQ(group, "1080");
  // No match empties the group, which still held "1080"; a broken pattern, as below, raises
  // instead.
  RegExprGroup("size", "(\\d+)", 0, group);
  EXPECT_EQ(group, "");
  EXPECT_THROW(RegExprMatch("x", "("), ERegExpr);
}

TEST(StringTools, SmallTests) {
  // IndexInCount takes indexes from 1 up to and including the count, while IndexInCountSigned
  // starts at 0.
  EXPECT_FALSE(IndexInCount(0, 5));
  EXPECT_TRUE(IndexInCount(5, 5));
  EXPECT_FALSE(IndexInCount(-1, 5));
  EXPECT_TRUE(IndexInCountSigned(0, 5));
  EXPECT_FALSE(IndexInCountSigned(-1, 5));
  EXPECT_TRUE(IsNonNegative(0));
  // An empty mask counts as not present. Otherwise every bit of the mask must be set: 1010 lacks
  // the 0100 of 0110.
  EXPECT_FALSE(FlagsHas(0xFF, 0));
  EXPECT_TRUE(FlagsHas(0b1110, 0b0110));
  EXPECT_FALSE(FlagsHas(0b1010, 0b0110));
  uint32_t flags = 0b0001;
  SetFlagBits(&flags, 0b0110, true);
  EXPECT_EQ(flags, 0b0111u);
  // Clearing touches only the bits of the mask: 0111 without 0011 leaves 0100.
  SetFlagBits(&flags, 0b0011, false);
  EXPECT_EQ(flags, 0b0100u);
  // A null target must be ignored; the check is simply that the call returns.
  SetFlagBits(nullptr, 1, true);
  EXPECT_EQ(SwapOneTwo(1), 2);
  EXPECT_EQ(SwapOneTwo(2), 1);
  EXPECT_EQ(SwapOneTwo(3), 0);
  std::string crlf;
  SetCRLF(crlf);
  EXPECT_EQ(crlf, "\r\n");
  std::string oem;
  OemToAnsiText("\x8F\xE0\xA8\xA2\xA5\xE2", oem);  // "Привет" in code page 866
  EXPECT_EQ(oem, "Привет");
}

}  // namespace
}  // namespace qx
