#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "model/atoms/atoms_path.h"
#include "platform/extended.h"
#include "platform/sysutils.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

using test::FirstStatement;
using test::Shape;

class ParserTest : public ::testing::Test {
protected:
  std::unique_ptr<TContext> root_ = CreateScriptContext();
  TFunctionParser parser_;

  // The shape of the whole statement list.
  std::string Statements(std::string_view text) {
    TValuePtr<> tree = parser_.Parse(root_.get(), text);
    return Shape(static_cast<TValueFunction*>(tree.get())->Params.Find("LIST"));
  }
  std::string One(std::string_view text) {
    TValuePtr<> tree = parser_.Parse(root_.get(), text);
    return Shape(FirstStatement(tree.get()));
  }
  // "message @position" of the parse error, or "parsed".
  std::string Error(std::string_view text) {
    try {
      parser_.Parse(root_.get(), text);
      return "parsed";
    } catch (const EParse& e) {
      EXPECT_EQ(e.Text, std::string(text));
      return e.Message() + " @" + std::to_string(e.Position);
    }
  }
};

TEST_F(ParserTest, OperatorsBindByLevelAndGroupFromTheLeft) {
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"1 + 2 * 3", "ADD(1, MUL(2, 3))"},
      {"8 - 2 - 1", "SUB(SUB(8, 2), 1)"},
      {"NOT $a = $b", "NOT(EQUAL($a, $b))"},
      {"NOT $a AND $b", "AND(NOT($a), $b)"},
      {"-$a * $b", "NEG(MUL($a, $b))"},
      {"2 * -5", "MUL(2, -5)"},
      {"$a <= 1 OR $b <> 2", "OR(LESSEQUAL($a, 1), NOTEQUAL($b, 2))"},
      {"$a >= 1 AND $b > 2 AND $c < 3", "AND(AND(MOREEQUAL($a, 1), MORE($b, 2)), LESS($c, 3))"},
      {"(1 + 2) * 3", "MUL(BLOCK([ADD(1, 2)]), 3)"},
      {"8 / 4 / 2", "DIV(DIV(8, 4), 2)"},
      {"$x := 1 + 2", "VARSET('x', ADD(1, 2))"},
      {"if $a then 1 else 2", "__IF(2, $a, 1)"},
      {"IF $a THEN IF $b THEN 1 ELSE 2", "__IF($a, __IF(2, $b, 1))"},
      {"FOREACH [1, 2] DO $r := $r + $cur", "__FOREACH(VARSET('r', ADD($r, $cur)), [1, 2])"},
      {"WHILE $c DO (BREAK)", "__WHILE($c, BLOCK([BREAK()]))"},
      {"FOREACH $l DO BREAK", "__FOREACH(BREAK(), $l)"},
      {"FOREACH [1] DO 1 + 2", "__FOREACH(ADD(1, 2), [1])"},
      {"ERROR('x')", "ERROR('x')"},
      {"SYSTEM::ERROR(MSG: 'x')", "ERROR('x')"},
      {"[]", "[nil]"},
      {"[1,,2]", "[1, nil, 2]"},
      {"1.5", "1,5"},
      {"(* a (* nested *) comment *) 1", "1"},
      {"// a line comment\r\n1", "1"},
      {"*) 1", "1"},
      {"'a\\qb\\tc\\\\d\\'e'", "'ab\tc\\d'e'"},
      {"\"abc", "'abc'"},
      {"'a\\nb'", "'a\r\nb'"},
      {"TRUE", "true"},
      {"false", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(c.text), c.shape) << c.text;
}

TEST_F(ParserTest, StatementSequences) {
  EXPECT_EQ(Statements(""), "[nil]");
  EXPECT_EQ(Statements("1;;2"), "[1, nil, 2]");
  EXPECT_EQ(Statements("1; 2 // trailing comment"), "[1, 2]");
  // NOT after "=" is no operator: it is read as a call of NOT without arguments, and $b is left.
  EXPECT_EQ(Error("$a = NOT $b"), "В конце лиший текст @10");
  // In 2 * -$a no right operand can be read: the expression ends after the 2.
  EXPECT_EQ(Error("2 * -$a"), "В конце лиший текст @3");
}

TEST_F(ParserTest, BlanksAndCommentsPassInAnyMix) {
  const struct {
    const char* text;
    const char* shape;  // of the statements
    int32_t start;      // of the first statement
    int32_t end;
  } cases[] = {
      {"// a\r\n(* b *) 1", "[1]", 15, 16},
      {"(* a *)// b\n 1", "[1]", 14, 15},
      {"1 (* a *) + // b\n 2", "[ADD(1, 2)]", 1, 20},
      {"1 *) + 2", "[ADD(1, 2)]", 1, 9},
      {"\t\r\n $a (* (* *) *)", "[$a]", 5, 7},
      {"(* never closed 1", "[nil]", 0, 0},
      {"1 // to the end", "[1]", 1, 2},
      {"(**)(**) 1 ;(**)2", "[1, 2]", 10, 11},
  };
  for (const auto& c : cases) {
    TValuePtr<> tree = parser_.Parse(root_.get(), c.text);
    auto* list = static_cast<TValueListCustom*>(static_cast<TValueFunction*>(tree.get())->Params.Find("LIST"));
    EXPECT_EQ(Shape(list), c.shape) << c.text;
    TValue* first = list->Item(0);
    EXPECT_EQ(first == nullptr ? 0 : first->StartPos, c.start) << c.text;
    EXPECT_EQ(first == nullptr ? 0 : first->EndPos, c.end) << c.text;
  }
}

TEST_F(ParserTest, ValuesCarryPositionsAndConstancy) {
  TValuePtr<> tree2 = parser_.Parse(root_.get(), "  $a + 2;\n  [2, 3]");
  auto* list2 = static_cast<TValueListCustom*>(static_cast<TValueFunction*>(tree2.get())->Params.Find("LIST"));
  EXPECT_EQ(tree2->IsConst, 0);
  EXPECT_EQ(list2->IsConst, 0);
  TValue* sum = list2->Item(0);
  EXPECT_EQ(sum->StartPos, 3);
  EXPECT_EQ(sum->EndPos, 9);
  EXPECT_EQ(sum->IsConst, 1);
  auto* literal = dynamic_cast<TValueListCustom*>(list2->Item(1));
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->StartPos, 13);
  EXPECT_EQ(literal->EndPos, 19);
  EXPECT_THROW(literal->Add(nullptr), Exception);
  TValuePtr<> copy = literal->Clone();
  static_cast<TValueListCustom*>(copy.get())->Add(nullptr);
  EXPECT_EQ(static_cast<TValueListCustom*>(copy.get())->Count(), 3);
  // Positions count characters, not bytes.
  TValuePtr<> tree3 = parser_.Parse(root_.get(), "'жжж' + 1");
  TValue* cyr = FirstStatement(tree3.get());
  EXPECT_EQ(cyr->EndPos, 10);
}

TEST_F(ParserTest, VariablesOfOneNameShareTheirNameAtomAndTheParserKeepsNone) {
  // Names in more places than the parser keeps, so that some meet in one place.
  std::string text = "$a := 1; $a + $b; $A; $a";
  std::vector<std::string> names = {"a", "a", "b", "A", "a"};
  for (int i = 0; i < 40; ++i) {
    text += "; $v" + std::to_string(i) + "; $a";
    names.push_back("v" + std::to_string(i));
    names.push_back("a");
  }
  TValuePtr<> tree = parser_.Parse(root_.get(), text);
  // Every call of a variable, in the order of the text.
  std::vector<TValue*> atoms;
  auto walk = [&](auto& self, TValue* value) -> void {
    if (auto* call = dynamic_cast<TValueFunction*>(value)) {
      if (call->Name() == "SYSTEM::VAR" || call->Name() == "SYSTEM::VARSET") atoms.push_back(call->Params.Find("NAME"));
      for (int32_t i = 0; i < call->Params.Count(); ++i) self(self, call->Params.ValueAt(i));
    } else if (auto* list = dynamic_cast<TValueListCustom*>(value)) {
      for (int32_t i = 0; i < list->Count(); ++i) self(self, list->Item(i));
    }
  };
  walk(walk, tree.get());
  ASSERT_EQ(atoms.size(), names.size());
  std::map<std::string, std::set<TValue*>> by_name;
  for (size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_EQ(ScriptValueText(atoms[i]), names[i]) << i;
    EXPECT_EQ(atoms[i]->IsConst, 0) << i;
    EXPECT_EQ(atoms[i]->StartPos, 0) << i;
    by_name[names[i]].insert(atoms[i]);
  }
  // The holders of each atom are the calls alone.
  std::map<TValue*, int32_t> holders;
  for (TValue* atom : atoms) ++holders[atom];
  for (const auto& [atom, count] : holders) EXPECT_EQ(atom->RefCount, count) << ScriptValueText(atom);
  // "a" is named by every other statement: it meets the other names in its place, and still the
  // first calls share one atom.
  EXPECT_EQ(atoms[0], atoms[1]);
  EXPECT_EQ(atoms[1], atoms[4]);
  EXPECT_NE(atoms[0], atoms[3]);  // names differ in case
  // The tree runs as written.
  EXPECT_EQ(ScriptValueFloat(ExecuteScript(root_.get(), parser_.Parse(root_.get(), "$n := 2; $n := $n * 3; $n").get(),
                                           "").get()),
            6);
}

TEST_F(ParserTest, ErrorsHaveTheirTextsAndCharacterPositions) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 2", "В конце лиший текст @3"},
      {"WHILE $c", "В конце лиший текст @1"},  // without DO the form fails quietly
      {"1 )", "В конце лиший текст @3"},
      {"(1", "Ожидается \")\" @3"},
      {"(1 ]", "Ожидается \")\" @5"},
      {"[1", "Ожидается \"]\" @3"},
      {"IF TRUE 1", "Ожидается \"THEN\" @10"},
      {"IF TRUE THEN", "Ожидается значение @13"},
      {"1 + (", "Ожидается \")\" @6"},
      {"1 + ", "В конце лиший текст @3"},
      {"$a := ", "Ожидается значение @7"},
      {"NOT", "Ожидается значение @4"},
      {"$", "Ожидается имя @2"},
      {"USE", "Ожидается имя @4"},
      {"USE XYZ", "Неизвестное имя модуля XYZ @8"},
      {"FUNC (", "Ожидается имя @6"},
      {"FUNC F", "Ожидается \"(\" @7"},
      {"FUNC F() 1", "Ожидается \"(\" @11"},
      {"ERROR(1)", "Недопустимый тип параметра @8"},
      {"ERROR('a', 'b')", "Лишний параметр, несоответствие декларации @15"},
      {"ERROR(X: 'a')", "Неверное имя параметра \"X\" @13"},
      {"ERROR('a', )", "Ожидается параметр @12"},
      {"BREAK(1)", "Лишний параметр, несоответствие декларации @8"},
      {"WHILE 1 DO 2", "Недопустимый тип параметра @8"},
      {"WHILE $c DO BREAK", "Недопустимый тип параметра @18"},
      {"NOT 5", "Недопустимый тип параметра @6"},
      {"'a' - 1", "Недопустимый тип параметра @4"},
      {"%{}", "Ожидается целое число @3"},
      {"%{1.}", "Ожидается целое число @5"},
      {"%{12345678901}", "Ожидается \"}\" @14"},
      {"%{9999999999}", "Ожидается целое число @3"},
      {"%{3000000000}", "Ожидается целое число @3"},
      {"%{1", "Ожидается \"}\" @4"},
      {"'жж' ж", "В конце лиший текст @6"},
      {"(жж", "Ожидается \")\" @3"},
      {"1e5", "В конце лиший текст @2"},
      {"F(", "В конце лиший текст @1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.text), c.error) << c.text;
}

TEST_F(ParserTest, CallsTakeNamedAndPositionalArguments) {
  Statements("FUNC F() (1); FUNC G(P) (P)");
  EXPECT_EQ(One("F()"), "F()");
  EXPECT_EQ(One("F"), "F()");
  EXPECT_EQ(Error("F(1)"), "Лишний параметр, несоответствие декларации @4");
  EXPECT_EQ(Error("G(1, )"), "Ожидается параметр @6");
  EXPECT_EQ(One("G(P: 1, )"), "G(1)");
  EXPECT_EQ(One("g(p: 1)"), "G(1)");
  EXPECT_EQ(One("G(1)"), "G(1)");
}

TEST_F(ParserTest, NamesAreFoundAsDeclaredAtTheirPlaceInTheText) {
  // A name read before a declaration, inside another function's parameters or in another context
  // is looked up again where the declarations it sees have changed.
  const struct {
    const char* text;
    const char* last;  // the shape of the last statement, or the parse error
  } cases[] = {
      // A keyword that no function had the name of becomes a call once one has.
      {"IF TRUE THEN 1; FUNC IF() (2); IF", "IF()"},
      {"FUNC F() (1); F; FUNC F(X) (X); F(1)", "F(1)"},
      // A function declared over a module's function of the same name takes its place.
      {"USE STR; NUM('1'); FUNC NUM(A, B) (A); NUM(1, 2)", "NUM(1, 2)"},
      {"NUM('1')", "В конце лиший текст @1"},
      {"USE STR; NUM('1')", "NUM('1')"},
      // Parameters are functions of their function's body only.
      {"FUNC G(A) (A); A", "В конце лиший текст @16"},
      {"FUNC F(A) (FUNC G(B) (A + B); G(A)); F(1)", "F(1)"},
      {"FUNC F(A) (FUNC G(B) (B); B)", "Ожидается \")\" @28"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TContext> root = CreateScriptContext();
    std::string last;
    try {
      TValuePtr<> tree = parser_.Parse(root.get(), c.text);
      auto* list = static_cast<TValueListCustom*>(static_cast<TValueFunction*>(tree.get())->Params.Find("LIST"));
      last = Shape(list->Item(list->Count() - 1));
    } catch (const EParse& e) {
      last = e.Message() + " @" + std::to_string(e.Position);
    }
    EXPECT_EQ(last, c.last) << c.text;
  }
  // One parser over two contexts: what the first declared is not in the second.
  EXPECT_EQ(One("FUNC H() (1); H"), "NEWFUNC([1], 'H', [])");
  std::unique_ptr<TContext> other = CreateScriptContext();
  try {
    parser_.Parse(other.get(), "H");
    ADD_FAILURE();
  } catch (const EParse& e) {
    EXPECT_EQ(e.Message() + " @" + std::to_string(e.Position), "В конце лиший текст @1");
  }
  EXPECT_EQ(Statements("H"), "[H()]");
}

TEST_F(ParserTest, PathsAndNumbersReadTheirSteps) {
  TValuePtr<> tree = parser_.Parse(root_.get(), "%{ 3.4:2 }");
  auto* atom = dynamic_cast<TValueAtomCustom*>(FirstStatement(tree.get()));
  ASSERT_NE(atom, nullptr);
  const auto* path = dynamic_cast<const TAtomPath*>(atom->GetAtom());
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->StepCount(), 2);
  EXPECT_EQ(path->Step(1), (TAtomStep{3, 0}));
  EXPECT_EQ(path->Step(2), (TAtomStep{4, 2}));

  // "1.5" is one and a half whatever the decimal separator of the settings.
  for (char separator : {',', '.'}) {
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = separator;
    TValuePtr<> number = parser_.Parse(root_.get(), "1.5");
    FormatSettings() = saved;
    EXPECT_EQ(ScriptValueFloat(FirstStatement(number.get())), 1.5L);
  }
  // Every literal gives the number the text conversion gives, the sign of a zero included; the
  // operand of "*" is read as a literal with its minus.
  const char* const literals[] = {"0", "7", "-0", "-7", "123456789012345678", "-123456789012345678",
                                  "1234567890123456789", "99999999999999999999", "0.1", "12.50"};
  for (const char* literal : literals) {
    Extended expected = 0;
    ASSERT_TRUE(ParseExtended(literal, '.', expected)) << literal;
    TValuePtr<> product = parser_.Parse(root_.get(), std::string("1 * ") + literal);
    auto* call = dynamic_cast<TValueFunction*>(FirstStatement(product.get()));
    ASSERT_NE(call, nullptr) << literal;
    const Extended read = ScriptValueFloat(call->Params.Find("B"));
    EXPECT_EQ(read, expected) << literal;
    EXPECT_EQ(std::signbit(read), std::signbit(expected)) << literal;
  }
  // A "." without digits after it is no number.
  EXPECT_EQ(Error("1."), "В конце лиший текст @1");
  EXPECT_EQ(Error("1 + 1."), "В конце лиший текст @3");
}

TEST_F(ParserTest, UseOpensModulesWhileParsing) {
  EXPECT_EQ(One("USE SYSTEM, system"), "__USE(['SYSTEM', 'system'])");
  EXPECT_EQ(root_->Parents().size(), 3u);
}

TEST_F(ParserTest, NestingIsBoundedInsteadOfRunningTheStackOut) {
  const std::string parens(100000, '(');
  EXPECT_EQ(Error(parens).substr(0, 20), std::string("Превышена допустимая вложенность выражений скрипта").substr(0, 20));
  std::string ifs;
  for (int i = 0; i < 50000; ++i) ifs += "IF ";
  EXPECT_NE(Error(ifs + "TRUE").find("вложенность"), std::string::npos);
  // A long chain of operators nests no deeper in the reader, but its tree would.
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_NE(Error(chain).find("вложенность"), std::string::npos);
  std::string lists(100000, '[');
  EXPECT_NE(Error(lists).find("вложенность"), std::string::npos);
  // Just inside the bounds a script parses.
  std::string ok = "0";
  for (int i = 0; i < kMaxTreeHeight - 3; ++i) ok += "+1";
  EXPECT_EQ(One(ok).substr(0, 4), "ADD(");
  EXPECT_EQ(One(std::string(kMaxParseNesting - 1, '(') + "1" + std::string(kMaxParseNesting - 1, ')')).substr(0, 6),
            "BLOCK(");
  EXPECT_NE(Error(std::string(kMaxParseNesting + 1, '(') + "1" + std::string(kMaxParseNesting + 1, ')')).find("вложенность"),
            std::string::npos);
}

TEST_F(ParserTest, DamagedTextsGiveParseErrors) {
  // Bytes that are no UTF-8, NULs and lone quotes end in a parse error or a tree, never a crash.
  const std::string texts[] = {std::string("\xff\xfe(", 3), std::string("1\0", 2), "'\\", "(*", "%{1:", "$a :=",
                               "FUNC F(,) (", "IF", "FOREACH [1] 2", "USE ,"};
  for (const std::string& t : texts) {
    try {
      parser_.Parse(root_.get(), t);
    } catch (const EParse& e) {
      EXPECT_GE(e.Position, 1) << t;
    }
  }
}

}  // namespace
}  // namespace qx
