#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_fixture.h"

namespace qx {
namespace {

class SystemTest : public test::ScriptTest {};

TEST_F(SystemTest, ScriptsGiveTheirResultsOrErrors) {
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      // variables and blocks
      {"$x := 1; $x", "1"},
      {"(NEWVAR('Y', 5)); $Y", "nil"},
      {"$x := 1; (NEWVAR('x', 2); $x := 3); $x", "1"},
      {"$x := 1; ($x := 3); $x", "3"},
      {"$a := 2; $A", "2"},
      // a variable met by one read, then shadowed, then gone with its block
      {"$x := 1; $r := 0; FOREACH [1, 2] DO ($r := $r * 10 + $x; NEWVAR('X', 5); $r := $r * 10 + $x); $r", "1515"},
      // a value shared by two variables stays when one of them is set again
      {"$a := [1]; $b := $a; $a := 2; $b", "[1]"},
      // a number shared by a second variable or a kept result stays when the first is set
      // to a new number
      {"$a := 1; $b := $a; $a := $a + 1; $b", "1"},
      {"$a := 1; $b := $a; $a := $a + 1; $a", "2"},
      {"$x := 1; $y := ($x := $x + 1); $x := $x + 1; $y * 10 + $x", "23"},
      {"$x := 1; $x := $x + 1; $x := $x * 5; $x", "10"},
      // a literal the variable took stays what the text says at the next run
      {"$i := 0; $n := 0; WHILE $n < 2 DO ($i := 0; $i := $i + 1; $n := $n + $i); $n", "2"},
      // conditions
      {"IF $undefined THEN 1 ELSE 2", "2"},
      {"IF TRUE THEN 1", "1"},
      {"IF FALSE THEN 1", "nil"},
      {"IF $a + $b THEN 1 ELSE 2", "2"},
      // loops
      {"FOREACH [1, 2, 3] DO $RESULT := $RESULT + $CUR", "6"},
      {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN BREAK; $RESULT := $RESULT + $CUR)", "1"},
      {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN CONTINUE; $RESULT := $RESULT + $CUR)", "4"},
      {"FOREACH [1, , 3] DO $RESULT := $RESULT + 1", "3"},
      {"$i := 0; WHILE $i < 5 DO $i := $i + 1; $i", "5"},
      {"$i := 0; WHILE $i < 5 DO ($i := $i + 1; $RESULT := $i)", "5"},
      // the condition reads the caller's RESULT, not the loop's
      {"$n := 0; WHILE $RESULT <> 1 AND $n < 3 DO ($n := $n + 1; $RESULT := 1); $n", "3"},
      // logic short-cut
      {"FALSE AND ERROR('x')", "false"},
      {"TRUE OR ERROR('x')", "true"},
      {"TRUE AND FALSE", "false"},
      {"NOT $nothing", "true"},
      // arithmetic and comparisons
      {"1 + 2 * 3", "7"},
      {"8 - 2 - 1", "5"},
      {"-2 * 3", "-6"},
      {"7 / 2", "3,5"},
      {"1 + 'a'", "'1a'"},
      // a number's text in a string: whole, negative, and a fraction rounded to ten decimals
      {"'k' + 1000000 + 'x'", "'k1000000x'"},
      {"'k' + (0 - 2.5) + 'x'", "'k-2,5x'"},
      {"1 / 3 + 'x'", "'0,3333333333x'"},
      {"'a' + TRUE", "'atrue'"},
      {"'a' + 'b'", "'ab'"},
      {"TRUE + 1", "error: Внутренняя ошибка скрипта"},
      {"1 = 'a'", "error: Внутренняя ошибка скрипта"},
      {"$none < 5", "true"},
      {"$none + $none", "nil"},
      {"IF $none + $none THEN 1 ELSE 2", "2"},
      {"1 / 0", "error: Внутренняя ошибка скрипта"},
      {"'b' > 'a'", "true"},
      {"2 >= 2", "true"},
      {"2 <> 2", "false"},
      // exits and errors
      {"1; RETURN(5); 2", "5"},
      {"1; BREAK; 2", "nil"},
      {"ERROR('boom')", "error: boom"},
      {"$x", "nil"},
      {"UNDECLARED_NAME", "error: В конце лиший текст"},
      // user functions
      {"FUNC F(P) (P; P); $c := 0; F($c := $c + 1); $c", "2"},
      {"FUNC F(P) (P + 1); F(2)", "3"},
      // each use of a parameter reads the caller's variables as they are then
      {"$c := 1; FUNC F(P) ($r := P; $c := 5; $r + P); F($c)", "6"},
      {"FUNC F(P) (P); $i := 0; WHILE $i < 3 DO $i := F($i + 1); $i", "3"},
      {"FUNC G(Q) (Q * 2); FUNC F(P) (G(P) + P); F(3)", "9"},
      {"FUNC F(P) (P); F()", "nil"},
      {"FUNC F() (FOREACH [1, 2] DO RETURN(7); 8); F()", "7"},
      {"FUNC F() (BREAK; 8); F()", "nil"},
      {"FUNC FACT(N) (IF N <= 1 THEN 1 ELSE N * FACT(N - 1)); FACT(10)", "3628800"},
      {"$k := 1; FUNC F() ($k); (NEWVAR('K', 2); F())", "1"},
      // every use of a parameter runs the argument again, side effects included
      {"FUNC F(X) (X + X); $i := 0; F($i := $i + 1)", "3"},
      // calls again and again, arguments by position and by name, the parameter by its module's name
      {"FUNC F(A, B) (A - B); $s := 0; $i := 0; WHILE $i < 3 DO ($i := $i + 1; $s := $s + F($i, 1) * 10 + F(B: $i, A: 0)); $s",
       "24"},
      {"FUNC F(P) (SYSTEM::P + 1); F(2)", "3"},
      // a block run again: a variable its run declared is gone the next time; it reads the
      // variables of the loop it runs in now
      {"$x := 1; $r := ''; $i := 0; WHILE $i < 3 DO ($i := $i + 1; (IF $i = 2 THEN NEWVAR('X', 9); $r := $r + $x)); $r",
       "'191'"},
      {"$s := 0; $k := 0; WHILE $k < 2 DO ($k := $k + 1; FOREACH [1, 2] DO ($s := $s * 10 + $CUR * $k)); $s", "1224"},
      {"$r := 0; $i := 0; WHILE $i < 3 DO ($i := $i + 1; FUNC G() ($i * 10); $r := $r + G()); $r", "60"},
      // a user function called again: what one call declared, and the arguments it had, are gone
      // at the next; a function declared in a call sees that call's parameters
      {"FUNC F(P) (IF P = 2 THEN NEWVAR('V', 7); $v); $v := 1; F(1) * 100 + F(2) * 10 + F(3)", "171"},
      {"FUNC F(P) (P); F(5) + F()", "5"},
      {"FUNC F(P) (FUNC G() (P * 2); G()); F(1) + F(2) + F(3)", "12"},
      {"FUNC F(P) (IF P = 2 THEN NEWVAR('P', 0); $P + P); F(1) + F(2) + F(3)", "6"},
      {"FUNC FACT(N) (IF N <= 1 THEN 1 ELSE FACT(N - 1) * N); FACT(6) + FACT(3)", "726"},
      {"FUNC F(P) ($t := P); $t := 0; F(4); $t", "4"},
      // modules
      {"USE SYSTEM, SYSTEM; 1", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.outcome) << c.text;
}

// Numbers and truths that the interpreter works out without making values must come out as the
// full runs give them: after a name is shadowed or declared once a call has run, through
// parameters, with non-numbers, at the float tolerance and at the nesting limit.
TEST_F(SystemTest, ShortcutsGiveWhatFullRunsGive) {
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      // an operator replaced by a user function after its calls have run
      {"FUNC G(X) (X + 1); $a := G(1); FUNC ADD(A, B) (A * B); $a * 100 + G(5)", "500"},
      {"$s := 1; $i := 0; WHILE $i < 3 DO ($i := 1 - (0 - $i); IF $i = 2 THEN FUNC ADD(A, B) (A * B); $s := $s + 2); $s",
       "8"},
      {"$r := ''; $i := 0; WHILE 3 > $i DO ($i := $i + 1; (IF $i = 2 THEN FUNC LESS(A, B) (TRUE); $r := $r + (5 < $i))); $r",
       "'truetruetrue'"},
      // a variable shadowed in the middle of a loop's body, and modules opened there
      {"$x := 1; $r := 0; $i := 0; WHILE $i < 3 DO ($i := $i + 1; $r := $r * 10 + $x + $i; IF $i = 2 THEN NEWVAR('X', 5); $r := $r * 10 + $x * 2); $r",
       "224042"},
      {"$i := 0; $s := 0; WHILE $i < 3 DO ($i := $i + 1; USE SYSTEM; $s := $s + $i); $s", "6"},
      // parameters: numbers, strings, absent, a function value's context
      {"FUNC F(X) (X * X + X); $i := 2; F($i + 1)", "12"},
      {"FUNC F(X) (X + 1); F('a')", "'a1'"},
      {"FUNC F(X) (X + 1); F()", "1"},
      {"FUNC F(X) (-X < 0 AND NOT (X = 3)); F(2)", "true"},
      {"FUNC F(X) (FUNC G(Y) (X + Y); G(X * 10)); F(1) + F(2)", "33"},
      {"FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(15)", "610"},
      // values of other kinds in the variables
      {"$x := 'a'; $y := $x + 1; $y", "'a1'"},
      {"FUNC F(X) (X + $b); $b := 'y'; F('x')", "'xy'"},
      {"$a := 'a'; $b := TRUE; $a + $b", "'atrue'"},
      {"$a := 'b'; $b := 'a'; $a > $b", "true"},
      {"$a := 'ab'; $b := 'cd'; $t := ''; $i := 0; WHILE $i < 3 DO ($t := $t + $a + $b; $i := $i + 1); $t",
       "'abcdabcdabcd'"},
      {"$x := TRUE; $n := 0; WHILE $x DO ($n := $n + 1; IF $n = 3 THEN $x := FALSE); $n", "3"},
      {"$x := [1]; $x + 1", "error: Внутренняя ошибка скрипта"},
      {"$x := 1; IF $x > 0 OR ERROR('x') THEN 1", "1"},
      {"$x := 1; IF $x < 0 AND ERROR('x') THEN 1 ELSE 2", "2"},
      {"$x := 1; NOT $x", "error: Внутренняя ошибка скрипта"},
      {"$x := 1; WHILE $x DO 1", "error: Внутренняя ошибка скрипта"},
      // comparisons within the float tolerance
      {"0.1 + 0.2 = 0.3", "true"},
      {"$a := 1; $b := 1.00000000001; (IF $a < $b THEN 'y' ELSE 'n') + (IF $a = $b THEN 'y' ELSE 'n') + "
       "(IF $a <= $b THEN 'y' ELSE 'n')",
       "'nyy'"},
      {"$a := 1; $b := 1.001; (IF $a < $b THEN 'y' ELSE 'n') + (IF $a = $b THEN 'y' ELSE 'n') + "
       "(IF $a >= $b THEN 'y' ELSE 'n')",
       "'ynn'"},
      {"$z := 0; $i := 1; $i / $z", "error: Внутренняя ошибка скрипта"},
      {"$z := 0; $i := 0; $i / $z", "error: Внутренняя ошибка скрипта"},
      // a variable that changes kind in the middle of a loop
      {"$x := 'a'; $r := ''; $i := 0; WHILE $i < 30 DO ($i := $i + 1; IF $i = 25 THEN $x := 1; IF $i = 28 THEN "
       "$x := 'b'; $r := $r + ($x + $i)); $r",
       "'a1a2a3a4a5a6a7a8a9a10a11a12a13a14a15a16a17a18a19a20a21a22a23a24262728b28b29b30'"},
      // a number kept in a variable is not the one another variable holds
      {"$a := 1; $b := $a + 0; $a := 5; $b", "1"},
      // by-name parameters nested deep: the nesting limit holds where it held
      {"FUNC F(N) (IF N <= 0 THEN 0 ELSE 1 + F(N - 1)); F(199)", "199"},
      {"FUNC F(N) (IF N <= 0 THEN 0 ELSE F(N - 1) + 1); F(199)", "199"},
  };
  for (const auto& c : cases) {
    // Each in a root of its own: some replace operators.
    root_ = CreateScriptContext();
    EXPECT_EQ(Outcome(c.text), c.outcome) << c.text;
  }
}

TEST_F(SystemTest, ScriptErrorsCarryTheEndOfTheFailingCall) {
  const struct {
    const char* text;
    const char* message;
    int32_t position;
  } cases[] = {
      {"ERROR('boom')", "boom", 14},
      {"1;\n  ERROR('x') + 1", "x", 20},
      {"TRUE + 1", "Внутренняя ошибка скрипта", 9},
      {"$a := 1; 'z' < $a", "Внутренняя ошибка скрипта", 18},
      // An error raised deep inside keeps the position of the innermost call that has one.
      {"FUNC F() (ERROR('in')); F()", "in", 22},
      // an argument read by name inside the function fails at its own call
      {"FUNC F(P) (1 + P); F(ERROR('e'))", "e", 32},
      {"FUNC F(P) (1 + P); $i := 0; WHILE $i < 3 DO ($i := $i + 1; F(IF $i = 3 THEN 'z' < 1 ELSE 1))", "Внутренняя ошибка скрипта", 84},
      // a call that ran cleanly before fails at its own place
      {"FUNC F(P) (P + 1); F(1); F(2); F('a' < 1)", "Внутренняя ошибка скрипта", 41},
      {"$i := 0; WHILE $i < 3 DO ($i := $i + 1; (IF $i = 3 THEN ERROR('third')))", "third", 71},
      // numbers worked out in place fail where the full run fails
      {"$z := 0; $i := 1; $i / $z", "Внутренняя ошибка скрипта", 26},
      {"$x := [1]; $x + 1", "Внутренняя ошибка скрипта", 18},
      {"$a := TRUE; $a + 1", "Внутренняя ошибка скрипта", 19},
      {"$x := 1; WHILE $x DO 1", "Внутренняя ошибка скрипта", 23},
      {"FUNC F(N) (IF N <= 0 THEN 0 ELSE 1 + F(N - 1)); F(200)",
       "Превышен максимальный уровень вложенности контекстов исполнения", 45},
      {"FUNC F(N) (IF N <= 0 THEN 0 ELSE F(N - 1) + 1); F(200)",
       "Превышен максимальный уровень вложенности контекстов исполнения", 41},
  };
  for (const auto& c : cases) {
    try {
      Run(c.text);
      ADD_FAILURE() << c.text << " ran without error";
    } catch (const EScript& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
      EXPECT_EQ(e.Position, c.position) << c.text;
    }
  }
}

TEST_F(SystemTest, UnknownModuleFailsAndKnownModuleOpensTwice) {
  EXPECT_EQ(Outcome("USE XYZ"), "error: Неизвестное имя модуля XYZ");
  const size_t parents = root_->Parents().size();
  Run("USE SYSTEM, system");
  // Opened while parsing in the parse context (the run opens them again in the root block's own
  // context); a module named twice is listed twice.
  EXPECT_EQ(root_->Parents().size(), parents + 2);
}

TEST_F(SystemTest, UseWithoutModuleManagerFails) {
  TContext bare(root_.get());
  // The manager is found through the parents: a context without it in its chain fails.
  TContext orphan;
  orphan.AddParent(root_->Parents().front());
  TParams params;
  auto names = MakeValue<TValueListSimple>();
  names->Add(MakeValue<TValueAtom>(TAtomString::CreateFrom("SYSTEM")));
  params.Put("LIST", std::move(names));
  TFunctionDecl* use = FindFunction(&orphan, "__USE");
  ASSERT_NE(use, nullptr);
  try {
    use->Execute(&orphan, params);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "В контексте не найден менеджер модулей");
  }
  EXPECT_EQ(use->Execute(&bare, params), nullptr);
}

TEST_F(SystemTest, RecursionWithoutEndFailsInsteadOfOverflowingTheStack) {
  try {
    Run("FUNC F() (F()); F()");
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message(), "Превышен максимальный уровень вложенности контекстов исполнения");
    EXPECT_GT(e.Position, 0);
  }
  // The longest chain of operators that parses also runs.
  std::string chain = "0";
  for (int i = 0; i < kMaxTreeHeight - 3; ++i) chain += "+1";
  EXPECT_EQ(Outcome(chain), std::to_string(kMaxTreeHeight - 3));
  // The failed run leaves nothing behind: the next script runs.
  EXPECT_EQ(Outcome("FUNC G(N) (IF N <= 0 THEN 0 ELSE G(N - 1) + 1); G(50)"), "50");
}

TEST_F(SystemTest, FunctionRedefinedByItsOwnArgumentKeepsRunning) {
  // The argument, evaluated in the defining context, replaces F while F runs.
  EXPECT_EQ(Outcome("FUNC F(P) (P; 1); F(IF TRUE THEN FUNC F() (2)); F()"), "2");
}

TEST_F(SystemTest, DeclarationsListTheirTextsAndTypes) {
  std::vector<std::string> names;
  ListFunctions(FindFunction(root_.get(), "NOT")->Context, names);
  const std::vector<std::string> expected = {"__FOREACH", "__IF", "__USE", "__WHILE", "ADD", "AND", "BLOCK",
                                             "BREAK", "CONTINUE", "DIV", "EQUAL", "ERROR", "LESS", "LESSEQUAL",
                                             "MORE", "MOREEQUAL", "MUL", "NEG", "NEWFUNC", "NEWVAR", "NOT",
                                             "NOTEQUAL", "OR", "RETURN", "SUB", "VAR", "VARSET"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> want = expected;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  TFunctionDecl* add = FindFunction(root_.get(), "SYSTEM::ADD");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add, FindFunction(root_.get(), "ADD"));
  std::string text;
  add->AsText(text);
  EXPECT_EQ(text, "ADD(A, B)");
  EXPECT_EQ(add->Description, "Сумма A и B");
  TValuePhys type;
  FindFunction(root_.get(), "__WHILE")->GetParamType(root_.get(), "COND", type);
  EXPECT_EQ(type.Kind, 1);
  EXPECT_EQ(type.ClassName, "TAtomLogic");
  FindFunction(root_.get(), "__WHILE")->GetParamType(root_.get(), "FUNC", type);
  EXPECT_EQ(type.Kind, 7);
}

}  // namespace
}  // namespace qx
