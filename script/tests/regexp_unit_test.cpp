// The REGEXP module: expressions made without compiling, run over texts, and the groups of the last
// run read back; what the parser and the run time refuse; the value's text, type and clone.
#include <gtest/gtest.h>

#include <string>

#include "script/modules/regexp_unit.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

constexpr const char* kInternal = "error: Внутренняя ошибка скрипта";

class RegExpUnitTest : public test::ScriptTest {};

TEST_F(RegExpUnitTest, ExecKeepsTheGroupsOfItsLastRun) {
  // In script strings a backslash escapes the next character: "\\d" is \d.
  const std::string made = R"~(USE REGEXP; $rx := REGEXP::NEW("(\\d+)-(\\d+)"); )~";
  struct TCase {
    std::string script;
    std::string expected;
  };
  const TCase cases[] = {
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"))~", "true"},
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"); REGEXP::MATCH($rx, 0))~", "'12-34'"},
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"); REGEXP::MATCH($rx, 1))~", "'12'"},
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"); REGEXP::MATCH($rx, 2.7))~", "'34'"},
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"); REGEXP::MATCH($rx, 3))~", "''"},
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"); REGEXP::MATCH($rx, -1))~", "''"},
      {R"~(REGEXP::EXEC($rx, "нет цифр"))~", "false"},
      // A run that does not match leaves no groups of the run before it.
      {R"~(REGEXP::EXEC($rx, "a 12-34 b"); REGEXP::EXEC($rx, "ab"); REGEXP::MATCH($rx, 1))~", "''"},
      {R"~(REGEXP::MATCH($rx, 0))~", "''"},  // before any run
      {R"~(REGEXP::EXEC($rx))~", "false"},   // no text: the empty one
      // Groups past 14 are never read, even when the expression has them.
      {R"~($many := REGEXP::NEW("(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(b)");
          REGEXP::EXEC($many, "aaaaaaaaaaaaaaab"); REGEXP::MATCH($many, 14) + REGEXP::MATCH($many, 15))~",
       "'a'"},
      // Letters of either case, Cyrillic too, with "(?i)".
      {R"~(REGEXP::EXEC(REGEXP::NEW("(?i)^ПРИВЕТ"), "привет, мир"))~", "true"},
      // NEW takes any expression; one that does not compile fails its first run.
      {R"~($bad := REGEXP::NEW("(a"); 1)~", "1"},
      {R"~($bad := REGEXP::NEW("(a"); REGEXP::EXEC($bad, "a"))~", kInternal},
      {R"~(REGEXP::MATCH(REGEXP::NEW("(a"), 0))~", "''"},
      // A text is no regular expression: the parser refuses a literal, the run time a variable.
      {R"~(REGEXP::EXEC("(\\d+)", "12"))~", "error: Недопустимый тип параметра"},
      {R"~($t := "x"; REGEXP::EXEC($t, "x"))~", kInternal},
      {R"~(REGEXP::EXEC(STR: "x"))~", kInternal},
      {R"~(REGEXP::EXEC($rx, 12))~", "error: Недопустимый тип параметра"},
  };
  for (const TCase& c : cases) {
    root_ = CreateScriptContext();
    EXPECT_EQ(Outcome(made + c.script), c.expected) << c.script;
  }
}

TEST_F(RegExpUnitTest, TheValueShowsItsExpressionAndClonesWithoutMatchState) {
  TValuePtr<> made =
      Run(R"~(USE REGEXP; $rx := REGEXP::NEW("(\\d+)-(\\d+)"); REGEXP::EXEC($rx, "a 12-34 b"); $rx)~");
  auto* rx = dynamic_cast<TValueRegExp*>(made.get());
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(ValueText(rx), R"~(RX=(\d+)-(\d+))~");
  TValuePhys type;
  rx->GetType(root_.get(), type);
  EXPECT_EQ(type.Kind, TValuePhys::kAtom);
  EXPECT_EQ(type.ClassName, "RegExp");

  TValuePtr<> copy = rx->Clone();
  auto* clone = dynamic_cast<TValueRegExp*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Expression(), rx->Expression());
  EXPECT_EQ(clone->Match(1), "");
  EXPECT_EQ(rx->Match(1), "12");
  EXPECT_TRUE(clone->Exec("5-6"));
  EXPECT_EQ(clone->Match(2), "6");
  EXPECT_EQ(rx->Match(2), "34");  // each keeps its own state

  // A list copy clones the expression inside it.
  SetScriptVar(root_.get(), "RX", made, true);
  EXPECT_EQ(Outcome("USE LIST, REGEXP; REGEXP::MATCH(LIST::GET(LIST::NEW(LIST::PUSH(LIST::NEW(), $rx)), 0), 1)"),
            "''");
  EXPECT_EQ(Outcome("USE LIST, REGEXP; REGEXP::MATCH(LIST::GET(LIST::PUSH(LIST::NEW(), $rx), 0), 1)"), "'12'");
}

TEST_F(RegExpUnitTest, DeclarationsCarryTheirTypesAndTexts) {
  struct TCase {
    const char* function;
    const char* param;  // "" for the result
    const char* type;
  };
  const TCase cases[] = {
      {"NEW", "STR", "1 TAtomString"},    {"NEW", "OTHER", "1 TAtomString"}, {"NEW", "", "1 RegExp"},
      {"EXEC", "REGEXP", "1 RegExp"},     {"EXEC", "STR", "1 TAtomString"},  {"EXEC", "", "1 TAtomLogic"},
      {"MATCH", "REGEXP", "1 RegExp"},    {"MATCH", "NUM", "1 TAtomFloat"},  {"MATCH", "", "1 TAtomString"},
      {"MATCH", "OTHER", "0 "},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(test::DeclaredType(root_.get(), "REGEXP", c.function, c.param), c.type) << c.function << " " << c.param;
  TContext* unit = GetUnitManager(root_.get())->GetUnit("REGEXP")->GetContext();
  EXPECT_EQ(FindFunction(unit, "EXEC")->Description,
            "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, true - если выражение "
            "подошло.");
}

}  // namespace
}  // namespace qx
