/*
 * Exercises a cursor-based text scanner that reads delimited blocks, matches literals, reads up to
 * a stop string and skips character sets. Each case starts a parser on a fresh text, runs one
 * operation and checks both the result and the 1-based position after it. Positions are saved and
 * restored through a stack inside the parser, so the order of pushes and pops matters.
 */
#include "foundation/text/text_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(QXParser, ReadBlock) {
  struct Case {
    std::string text;
    std::string open, close;
    bool ok;
    std::string inner;
    int pos_after;
  };
  const Case cases[] = {
      {"((a))", "(", ")", true, "(a)", 6},
      {"(a)(b)", "(", ")", true, "a", 4},
      {"(a", "(", ")", false, "", 1},
      {"x(a)", "(", ")", false, "", 1},
      {"'a''b'", "'", "'", true, "a", 4},          // equal delimiters do not nest
      {"begin x begin y end end!", "begin", "end", true, " x begin y end ", 24},
      {"«жук»", "«", "»", true, "жук", 6},       // positions count characters
      {"(a)", "", ")", false, "", 1},             // an empty delimiter never matches
  };
  for (const auto& c : cases) {
    TQXParser p(c.text);
    // Seeded so that a failed read is seen to clear the output.
    std::string inner = "junk";
    EXPECT_EQ(p.ReadBlock(c.open, c.close, inner), c.ok) << c.text;
    EXPECT_EQ(inner, c.inner) << c.text;
    EXPECT_EQ(p.Pos(), c.pos_after) << c.text;
  }
  TQXParser p("(a");
  std::string inner;
  try {
    p.ExpectBlock("(", ")", inner);
    ADD_FAILURE();
  } catch (const EQXParse& e) {
    EXPECT_EQ(e.Message(), "Ождается строка");
    EXPECT_EQ(e.Position, -1);
  }
  // The raising variant also leaves the position at the start of the block.
  EXPECT_EQ(p.Pos(), 1);
}

TEST(QXParser, MatchAndPositions) {
  TQXParser p("SELECT Жук from");
  EXPECT_FALSE(p.Match("select"));
  EXPECT_TRUE(p.Match("select", false));
  EXPECT_EQ(p.Pos(), 7);
  EXPECT_EQ(p.SkipSpaces(), 1);
  EXPECT_FALSE(p.Match("жук", false));  // only Latin letters fold
  p.PushPos();
  EXPECT_TRUE(p.Match("Жук"));
  EXPECT_EQ(p.Pos(), 11);
  EXPECT_EQ(p.PopPos(true), 8);  // keep: stays where it is
  EXPECT_EQ(p.Pos(), 11);
  // The pop that kept its place still removed 8 from the stack, so this 11 is the only entry, and
  // the second pop below finds nothing.
  p.PushPos();
  EXPECT_TRUE(p.Match(" FROM", false));
  EXPECT_TRUE(p.AtEnd());
  EXPECT_FALSE(p.Match("x"));  // nothing left
  EXPECT_EQ(p.PopPos(), 11);
  EXPECT_EQ(p.Pos(), 11);
  EXPECT_EQ(p.PopPos(), 1);  // an empty stack gives 1
  EXPECT_EQ(p.Pos(), 1);
  p.SetText("ab");
  EXPECT_EQ(p.Pos(), 1);
  EXPECT_FALSE(p.Match("abc"));  // longer than the rest
}

TEST(QXParser, ReadUntilAndSkip) {
  struct Case {
    std::string text;
    std::vector<std::string_view> stops;
    std::string read;
    int pos_after;
  };
  // The stop itself is not consumed: "name " fills characters 1 to 5 and the position stays at 6,
  // on the "=". Without a stop the whole rest is read.
  const Case cases[] = {
      {"name = value", {"=", ";"}, "name ", 6},
      {"a;b=c", {"=", ";"}, "a", 2},
      {"abc", {"x"}, "abc", 4},
      {"abEnd", {"end"}, "abEnd", 6},  // case-sensitive
      {"ёлка;", {";"}, "ёлка", 5},
  };
  for (const auto& c : cases) {
    TQXParser p(c.text);
    std::string read;
    p.ReadUntil(std::span<const std::string_view>(c.stops), read);
    EXPECT_EQ(read, c.read) << c.text;
    EXPECT_EQ(p.Pos(), c.pos_after) << c.text;
  }
  TQXParser p("0012345x");
  const TCharSet digits = TCharSet::Range('0', '9');
  // The limit takes just "00"; the next call takes "12345" and halts at 8, on the "x".
  EXPECT_EQ(p.SkipChars(digits, 2), 2);
  EXPECT_EQ(p.SkipChars(digits), 5);
  EXPECT_EQ(p.Pos(), 8);
  EXPECT_EQ(p.SkipChars(digits), 0);
  TQXParser cyr("ааб");
  EXPECT_EQ(cyr.SkipChars(TCharSet("а")), 2);
  EXPECT_EQ(cyr.Pos(), 3);
}

}  // namespace
}  // namespace qx
