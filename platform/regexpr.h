// Regular expressions in Perl syntax over UTF-8 text (PCRE2 underneath).
//
// Expressions are compiled once and kept in a process-wide cache, so the same expression text used
// again (from any thread) costs a lookup. Matching runs in UTF mode: "(?i)" folds Cyrillic letters
// as well as Latin ones, while \d, \w and \s stay ASCII. As in the class library's regular-expression
// unit, "." also matches line breaks. Positions and lengths count characters, not bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace qx {

// A syntax error in an expression. The exception log treats it as silent.
class ERegExpr : public Exception {
public:
  ERegExpr(std::string message, size_t error_offset) : Exception(std::move(message)), error_offset_(error_offset) {}
  // The byte offset in the expression where the compiler gave up.
  size_t ErrorOffset() const { return error_offset_; }

private:
  size_t error_offset_;
};

struct TRegExprCode;  // the compiled form, shared through the cache

class TRegExpr {
public:
  // Compiles (or takes from the cache); raises ERegExpr on a syntax error.
  explicit TRegExpr(std::string_view expression);

  const std::string& Expression() const;

  // Searches text from the 1-based character position from; true when a match is found. A text
  // that runs into the matching limits counts as no match.
  bool Exec(std::string_view text, size_t from = 1);

  // Groups of the last successful Exec; group 0 is the whole match.
  int SubExprMatchCount() const;                  // the highest group number that took part
  std::string Match(int group) const;             // empty when the group did not take part
  size_t MatchPos(int group) const;               // 1-based character position, 0 when none
  size_t MatchLen(int group) const;               // in characters, 0 when none

private:
  std::shared_ptr<const TRegExprCode> code_;
  std::string text_;                              // the text of the last Exec
  std::vector<size_t> ovector_;                   // byte offsets, pairs per group
  int groups_ = 0;                                // pairs filled by the last successful Exec
};

// Drops every compiled expression from the cache (tests; memory pressure).
void RegExprClearCache();

}  // namespace qx
