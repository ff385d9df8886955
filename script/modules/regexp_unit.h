// The REGEXP module: a regular expression (Perl syntax) as a script value, run over a text, with
// the groups of its last run read back. The value keeps the expression's text and compiles it at
// its first run, so NEW never fails: an expression that does not compile fails the first EXEC.
#pragma once

#include <memory>
#include <string>

#include "platform/regexpr.h"
#include "script/core/contexts.h"

namespace qx {

// A regular expression with the state of its last run.
class TValueRegExp : public TValue {
public:
  explicit TValueRegExp(std::string expression) : expression_(std::move(expression)) {}

  // The compiled expression; nil until the first Exec.
  std::unique_ptr<TRegExpr> Expr;

  const std::string& Expression() const { return expression_; }
  // Compiles on the first run (ERegExpr when it does not compile); true when the expression matches
  // somewhere in the text. The groups stay until the next run.
  bool Exec(std::string_view text);
  // The text of a group of the last run: empty outside 0..14, before any run, after a run that did
  // not match and for a group that took no part.
  std::string Match(int32_t group) const;

  // "RX=<expression>".
  void AsText(std::string& text) const override;
  // The same expression, without match state.
  TValuePtr<> Clone() const override;
  TValuePtr<> Evaluate(TContext* context) override;
  // Kind atom with the class name "RegExp", which parameters asking for a regular expression name.
  void GetType(TContext* context, TValuePhys& type) override;

  static constexpr int32_t kMaxGroup = 14;

private:
  std::string expression_;
};

class TFuncUnitRegExp : public TFuncUnitCustom {
public:
  TFuncUnitRegExp() : TFuncUnitCustom("REGEXP") {}

protected:
  // NEW, EXEC, MATCH.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
