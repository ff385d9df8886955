/*
 * Feeds single lines to the tokenizer and compares the whole sequence of token kinds and texts
 * with tables of expected ones. Tokens sets a start range, hands over the line and steps with Next
 * until GetEol; the range left afterwards is what carries an open comment or path into the next
 * line. The last test reads token positions and attributes directly, then runs the same syntax
 * object through TQXLLineHighlighter, which yields styled spans and returns the range.
 */
#include "forms/fields/qxl_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

// The defaulted comparison lets EXPECT_EQ compare whole vectors, so a token matches only if both
// kind and text agree.
struct TToken {
  int kind;
  std::string text;
  bool operator==(const TToken&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in TToken's
// namespace; otherwise a failed comparison prints raw bytes.
void PrintTo(const TToken& t, std::ostream* os) { *os << "{" << t.kind << ", \"" << t.text << "\"}"; }

// The tokens of one line started in the range, and the range the line leaves.
std::vector<TToken> Tokens(TSynQXLSyn& syntax, const std::string& line, uint8_t range = qrNone) {
  // The range goes in before SetLine, because the loop reads a token straight after SetLine
  // without calling Next first.
  syntax.SetRange(range);
  std::vector<TToken> out;
  // An empty line is at its end at once, so the result is an empty vector.
  for (syntax.SetLine(line, 1); !syntax.GetEol(); syntax.Next())
    out.push_back({syntax.GetTokenKind(), syntax.GetToken()});
  return out;
}

TEST(QXLSyntax, TokenizesEachKind) {
  struct TCase {
    const char* name;
    std::string line;
    std::vector<TToken> tokens;
  };
  // The texts of a case joined together give back its line, so blanks and line breaks are expected
  // as tokens too: "abc1" splits into "abc" and "1".
  const std::vector<TCase> cases = {
      {"reserved words ignore case", "WHILE While while",
       {{2, "WHILE"}, {6, " "}, {2, "While"}, {6, " "}, {2, "while"}}},
      {"a longer run is an identifier", "whilex while_", {{1, "whilex"}, {6, " "}, {1, "while_"}}},
      {"words that are not reserved", "end and true", {{1, "end"}, {6, " "}, {1, "and"}, {6, " "}, {1, "true"}}},
      {"every reserved word", "if do break else func use then foreach return continue",
       {{2, "if"}, {6, " "}, {2, "do"}, {6, " "}, {2, "break"}, {6, " "}, {2, "else"}, {6, " "}, {2, "func"},
        {6, " "}, {2, "use"}, {6, " "}, {2, "then"}, {6, " "}, {2, "foreach"}, {6, " "}, {2, "return"},
        {6, " "}, {2, "continue"}}},
      // "ffi" has the hash of "if" (15) but not its length; "fi" has its hash and length.
      {"a word of a reserved slot with other letters", "fi ffi", {{1, "fi"}, {6, " "}, {1, "ffi"}}},
      {"digits end an identifier", "abc1", {{1, "abc"}, {6, "1"}}},
      {"a string to its partner", "x:=\"a(*b\";", {{1, "x"}, {6, ":"}, {6, "="}, {5, "\"a(*b\""}, {6, ";"}}},
      {"an unpaired quote runs to the line end", "a \"bc d", {{1, "a"}, {6, " "}, {5, "\"bc d"}}},
      {"a path to the first brace", "%{a.b}}", {{4, "%{a.b}"}, {6, "}"}}},
      {"percent, slash and bracket alone", "%a/(b", {{1, "%"}, {1, "a"}, {1, "/"}, {1, "("}, {1, "b"}}},
      {"a comment ends at the first closing pair", "(* a (* b *) c", {{0, "(* a (* b *)"}, {6, " "}, {1, "c"}}},
      {"the opening star may close", "(*)x", {{0, "(*)"}, {1, "x"}}},
      {"a line comment", "a // b *) c", {{1, "a"}, {6, " "}, {0, "// b *) c"}}},
      {"the marker ends a line comment", "// c /\\/\\/\\/\\x", {{0, "// c /\\/\\/\\/\\"}, {1, "x"}}},
      {"the marker may start at the second slash", "//\\/\\/\\/\\x", {{0, "//\\/\\/\\/\\"}, {1, "x"}}},
      {"line breaks", "a\r\nb\rc\n", {{1, "a"}, {6, "\r\n"}, {1, "b"}, {6, "\r"}, {1, "c"}, {6, "\n"}}},
      {"Cyrillic letters are single characters", "Ая", {{6, "А"}, {6, "я"}}},
      {"a character outside the basic plane is one token", "a\U0001F600b", {{1, "a"}, {6, "\U0001F600"}, {1, "b"}}},
      {"the empty line", "", {}},
  };
  // One object serves all the cases; the default range in Tokens keeps what one line left from
  // reaching the next.
  TSynQXLSyn syntax;
  for (const auto& c : cases) {
    EXPECT_EQ(Tokens(syntax, c.line), c.tokens) << c.name;
    EXPECT_EQ(syntax.GetRange() == qrComment || syntax.GetRange() == qrPath, false) << c.name;
  }
}

TEST(QXLSyntax, CarriesCommentsAndPathsIntoTheNextLine) {
  struct TCase {
    const char* name;
    std::string first;
    // qrNone here means neither an open comment nor an open path; the loop folds other ranges into
    // it before comparing.
    uint8_t range_after;
    std::string second;
    std::vector<TToken> second_tokens;
  };
  const std::vector<TCase> cases = {
      {"an open path", "x := %{1.2", qrPath, "3.4} + 1", {{4, "3.4}"}, {6, " "}, {6, "+"}, {6, " "}, {6, "1"}}},
      {"an open comment", "(* a", qrComment, "b *)c", {{0, "b *)"}, {1, "c"}}},
      {"an open comment over a whole line", "(*", qrComment, "while", {{0, "while"}}},
      {"a string stops at the line end", "\"abc", qrNone, "while", {{2, "while"}}},
      {"a line comment stops at the line end", "// a", qrNone, "while", {{2, "while"}}},
  };
  for (const auto& c : cases) {
    TSynQXLSyn syntax;
    Tokens(syntax, c.first);
    const uint8_t left = syntax.GetRange() == qrComment || syntax.GetRange() == qrPath ? syntax.GetRange() : static_cast<uint8_t>(qrNone);
    EXPECT_EQ(left, c.range_after) << c.name;
    // The next line starts from the range as the line left it (a string's or line comment's too).
    EXPECT_EQ(Tokens(syntax, c.second, syntax.GetRange()), c.second_tokens) << c.name;
  }
}

TEST(QXLSyntax, StylesAndPositionsInCharacters) {
  TSynQXLSyn syntax;
  EXPECT_EQ(syntax.KeyAttri.Style.Foreground, RGB(0, 0, 255));
  EXPECT_TRUE(syntax.PathAttri.Style.Italic);
  // The index is not the token kind: index 3 gives the string attribute, while string tokens in
  // the first table have kind 5.
  EXPECT_EQ(syntax.GetDefaultAttribute(3), &syntax.StringAttri);
  EXPECT_EQ(syntax.GetDefaultAttribute(4), nullptr);
  // Positions after Cyrillic text count characters, not bytes.
  syntax.SetLine("Ж while", 1);
  // SetLine stands on "Ж"; two steps pass it and the blank. The key word is then at character 2,
  // though in UTF-8 it begins at byte 3.
  syntax.Next();
  syntax.Next();
  EXPECT_EQ(syntax.GetTokenKind(), qtkKey);
  EXPECT_EQ(syntax.GetTokenPos(), 2);
  EXPECT_EQ(syntax.GetTokenAttribute(), &syntax.KeyAttri);

  // As a line highlighter: styled spans only, in characters, the open range handed on.
  TQXLLineHighlighter highlighter(syntax);
  std::vector<TTextSpan> spans;
  // "if" covers characters 2 to 3, the quoted letter 5 to 7 and the comment 9 to 12. The letter
  // "Ж" and the blanks give no span, and the unclosed comment makes the result qrComment.
  EXPECT_EQ(highlighter.HighlightLine("Ж if \"я\" (* a", 0, spans), qrComment);
  const std::vector<TTextSpan> expected = {{2, 2, syntax.KeyAttri.Style},
                                           {5, 3, syntax.StringAttri.Style},
                                           {9, 4, syntax.CommentAttri.Style}};
  EXPECT_EQ(spans, expected);
}

}  // namespace
}  // namespace qx
