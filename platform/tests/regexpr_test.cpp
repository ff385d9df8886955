/*
 * Pins down what the regular expression wrapper promises its callers: UTF-8 text is searched by
 * character, and positions count from 1. A TRegExpr is built from an expression, Exec searches a
 * text, and Match, MatchPos and MatchLen then describe that last search. Syntax errors raise at
 * construction, while a search that gets out of hand merely finds nothing. The last test shares
 * the cache between threads.
 */
#include "platform/regexpr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qx {
namespace {

TEST(RegExpr, FindsAnywhere) {
  struct Case {
    const char* expression;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"b+", "aabbbc", true},
      {"^b", "abc", false},
      {"^\\d{4}-\\d{2}-\\d{2}_\\d{6}$", "2024-01-31_235959", true},
      {"^\\d{4}-\\d{2}-\\d{2}_\\d{6}$", "2024-01-31_23595", false},
      {"^-?[0-9]+([,.][0-9]+|)", "-12,5", true},
      {"(?i)привет", "ПРИВЕТ, мир", true},       // Cyrillic folds under (?i)
      {"(?i)ёж", "ЁЖИК", true},
      {"привет", "ПРИВЕТ", false},                // and only under (?i)
      {"^\\d$", "٣", false},                       // \d stays ASCII (an Arabic-Indic three)
      {"^\\w+$", "слово", false},                  // so does \w
      {"^.{3}$", "абв", true},                     // "." is one character, not one byte
      {"a.b", "a\nb", true},                       // "." matches a line break
      {"x", "", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    TRegExpr re(c.expression);
    EXPECT_EQ(re.Exec(c.text), c.found) << c.expression << " / " << c.text;
  }
}

TEST(RegExpr, GroupsCountCharacters) {
  TRegExpr re("(ж+)(x)?(у)");
  ASSERT_TRUE(re.Exec("абжжу"));
  EXPECT_EQ(re.Match(0), "жжу");
  EXPECT_EQ(re.Match(1), "жж");
  // Counted in characters: а and б come first, so the group starts at 3 and is 2 long, although
  // each of these letters takes two bytes.
  EXPECT_EQ(re.MatchPos(1), 3u);
  EXPECT_EQ(re.MatchLen(1), 2u);
  EXPECT_EQ(re.Match(2), "");       // did not take part
  // Positions start at 1, which leaves 0 free to mean that the group took no part.
  EXPECT_EQ(re.MatchPos(2), 0u);
  EXPECT_EQ(re.Match(3), "у");
  EXPECT_EQ(re.SubExprMatchCount(), 3);
  EXPECT_EQ(re.Match(9), "");
}

TEST(RegExpr, ExecFromCharacterPosition) {
  TRegExpr re("я");
  ASSERT_TRUE(re.Exec("яbя", 2));
  // The search starts at the second character, yet the position still counts from the start of the
  // text.
  EXPECT_EQ(re.MatchPos(0), 3u);
  EXPECT_FALSE(re.Exec("яbя", 4));
}

TEST(RegExpr, InvalidTextDoesNotStopTheSearch) {
  TRegExpr re("ok");
  EXPECT_TRUE(re.Exec("\xFF\xFE ok"));
}

TEST(RegExpr, SyntaxErrorRaisesOneClass) {
  for (const char* bad : {"(", "a{2,1}", "[z-a]", "\\"}) {
    EXPECT_THROW(TRegExpr{bad}, ERegExpr) << bad;
  }
}

TEST(RegExpr, RunawayExpressionCountsAsNoMatch) {
  // A backtracking matcher can split forty letters between the nested repeats in about 2^39 ways
  // before it gives up at the final b.
  TRegExpr re("^(a+)+$");
  EXPECT_FALSE(re.Exec(std::string(40, 'a') + "b"));
}

TEST(RegExpr, SharedCacheAcrossThreads) {
  // Starts from an empty cache, so the four threads meet on the first use of the same expression.
  // Each thread counts in its own element of hits, which needs no lock.
  RegExprClearCache();
  std::vector<std::thread> threads;
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &hits] {
      for (int i = 0; i < 200; ++i) {
        TRegExpr re("^(\\d+)x(\\d+)$");
        if (re.Exec(std::to_string(i) + "x" + std::to_string(t)) && re.Match(2) == std::to_string(t)) ++hits[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 200);
  EXPECT_EQ(TRegExpr("^(\\d+)x(\\d+)$").Expression(), "^(\\d+)x(\\d+)$");
}

}  // namespace
}  // namespace qx
