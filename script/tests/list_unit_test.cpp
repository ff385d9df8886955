// The LIST module through scripts: element numbers from 0 with numbers truncated, the lists the
// changing functions make when none is given, what each function gives back, the index errors and
// the constant literals, INDEXOF's own variable CUR, and NEW's changeable copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/tests/script_fixture.h"

namespace qx {
namespace {

constexpr const char* kInternal = "error: Внутренняя ошибка скрипта";

class ListUnitTest : public test::ScriptTest {};

TEST_F(ListUnitTest, FunctionsAnswerAsDeclared) {
  struct TCase {
    const char* script;
    std::string expected;
  };
  const TCase cases[] = {
      // GET: 0-based, truncated toward zero; beyond the end the list index error.
      {"LIST::GET([7, 8, 9], 1)", "8"},
      {"LIST::GET([7, 8, 9], 1.9)", "8"},
      {"LIST::GET([7, 8, 9], 0.5)", "7"},
      {"LIST::GET([7, 8, 9], 3)", kInternal},
      {"LIST::GET([7, 8, 9], -1)", kInternal},
      {"LIST::GET([7, 8, 9], 99999999999)", kInternal},
      {"LIST::GET(NUM: 1)", kInternal},  // no list at all
      // Elements are evaluated when taken.
      {"LIST::GET([1, 2 + 3], 1)", "5"},
      // COUNT and LAST; an empty list comes from NEW (a literal [] holds one nil element).
      {"LIST::COUNT([1, 2, 3])", "3"},
      {"LIST::COUNT()", "0"},
      {"LIST::COUNT([])", "1"},
      {"LIST::LAST([1, 2, 3])", "3"},
      {"LIST::LAST(LIST::NEW())", "nil"},
      // POP and EXTRACT give the element taken and leave the rest.
      {"$l := LIST::NEW([1, 2, 3]); LIST::POP($l)", "3"},
      {"$l := LIST::NEW([1, 2, 3]); LIST::POP($l); $l", "[1, 2]"},
      {"LIST::POP(LIST::NEW())", kInternal},
      {"$l := LIST::NEW([1, 2, 3]); LIST::EXTRACT($l, 1)", "2"},
      {"$l := LIST::NEW([1, 2, 3]); LIST::EXTRACT($l, 1); $l", "[1, 3]"},
      {"$l := LIST::NEW([1, 2, 3]); LIST::EXTRACT($l, 3)", kInternal},
      // DELETE, INSERT and PUSH give the list itself.
      {"LIST::DELETE(LIST::NEW([1, 2, 3]), 0)", "[2, 3]"},
      {"$l := LIST::NEW([1, 2]); LIST::DELETE($l, 2)", kInternal},
      {"$l := LIST::NEW([1, 2]); LIST::DELETE($l, 2); $l", kInternal},
      {"LIST::INSERT(LIST::NEW([1, 2]), 0, 0)", "[0, 1, 2]"},
      {"LIST::INSERT(LIST::NEW([1, 2]), 2, 3)", "[1, 2, 3]"},  // at the count: appends
      {"LIST::INSERT(LIST::NEW([1, 2]), 3, 3)", kInternal},
      {"LIST::INSERT(LIST::NEW(), 5, 1)", "[1]"},  // a list that never held an element appends
      {"LIST::INSERT(POS: 0, VALUE: 'a')", "['a']"},
      {"LIST::PUSH(LIST::NEW([1]), 2)", "[1, 2]"},
      {"LIST::PUSH(VALUE: 5)", "[5]"},
      // A nil value is an element like any other, and taken as nil.
      {"LIST::PUSH(LIST::NEW(), $none)", "[nil]"},
      {"LIST::GET(LIST::PUSH(LIST::NEW(), $none), 0)", "nil"},
      {"LIST::POP(LIST::PUSH(LIST::NEW(), $none))", "nil"},
      // Literals are constants: every change is refused and the literal stays as it was.
      {"LIST::PUSH([1, 2], 3)", kInternal},
      {"$a := [1, 2]; LIST::POP($a)", kInternal},
      {"$a := [1, 2]; LIST::INSERT($a, 0, 3); $a", kInternal},
      {"$a := [1, 2]; $b := LIST::NEW($a); LIST::PUSH($b, 3); $b", "[1, 2, 3]"},
      {"$a := [1, 2]; $b := LIST::NEW($a); LIST::PUSH($b, 3); $a", "[1, 2]"},
      // NEW copies the elements themselves: a change of the copy's list leaves the source.
      {"$a := LIST::NEW([1, 2]); $b := LIST::NEW($a); LIST::DELETE($b, 0); $a", "[1, 2]"},
      // INDEXOF: the first element for which COND holds; CUR is its own.
      {"LIST::INDEXOF([1, 2, 3], $CUR = 2)", "1"},
      {"LIST::INDEXOF([1, 2, 3], $CUR > 5)", "-1"},
      {"LIST::INDEXOF([1, 2, 3])", "-1"},
      {"LIST::INDEXOF(COND: $CUR = 2)", "-1"},
      {"LIST::INDEXOF([1, 2, 3], $CUR = 2); $CUR", "nil"},
      {"$CUR := 'outer'; LIST::INDEXOF([1, 2, 3], $CUR = 2); $CUR", "'outer'"},
      {"$seen := 0; LIST::INDEXOF([1, 2, 3], ($seen := $seen + 1; $CUR = 2)); $seen", "2"},
      {"LIST::INDEXOF([1, 2, 3], 5)", "error: Недопустимый тип параметра"},
      {"$c := 5; LIST::INDEXOF([1, 2, 3], $c)", kInternal},
      // The parser refuses what cannot be a list; a variable is only known when it runs.
      {"LIST::GET(5, 0)", "error: Недопустимый тип параметра"},
      {"LIST::GET([1], 'a')", "error: Недопустимый тип параметра"},
      {"$x := 5; LIST::GET($x, 0)", kInternal},
      {"LIST::NEW(5)", "error: Недопустимый тип параметра"},
  };
  for (const TCase& c : cases) {
    root_ = CreateScriptContext();
    EXPECT_EQ(Outcome(std::string("USE LIST; ") + c.script), c.expected) << c.script;
  }
}

// The functions' own texts, as the call inside a script has them before it turns them into the
// internal error.
TEST_F(ListUnitTest, ConstantListsRefuseChangesWithTheirOwnText) {
  TValuePtr<> literal = parser_.Parse(root_.get(), "[1, 2]");
  TValue* list = test::FirstStatement(literal.get());
  const char* changes[] = {"PUSH", "POP", "DELETE", "INSERT", "EXTRACT"};
  for (const char* change : changes) {
    EXPECT_EQ(Direct("LIST", change, {{"LIST", TValuePtr<>::Share(list)}, {"VALUE", NewFloatValue(3)}}),
              "error: Недопустимо изменение константного значения")
        << change;
  }
  EXPECT_EQ(test::Shape(list), "[1, 2]");
  EXPECT_EQ(Direct("LIST", "GET", {{"LIST", TValuePtr<>::Share(list)}, {"NUM", NewFloatValue(2)}}),
            "error: List index out of bounds (2)");
}

TEST_F(ListUnitTest, DeclarationsCarryTheirTypesAndTexts) {
  TContext* unit = GetUnitManager(root_.get())->GetUnit("LIST")->GetContext();
  std::vector<std::string> names;
  ListFunctions(unit, names);
  EXPECT_EQ(names.size(), 10u);
  struct TCase {
    const char* function;
    const char* param;  // "" for the result
    const char* type;
  };
  const TCase cases[] = {
      {"GET", "LIST", "2 "},        {"GET", "NUM", "1 TAtomFloat"},      {"INSERT", "POS", "1 TAtomFloat"},
      {"INSERT", "VALUE", "7 "},    {"INDEXOF", "COND", "1 TAtomLogic"}, {"NEW", "SRCLIST", "2 "},
      {"NEW", "ANYTHING", "2 "},    {"GET", "ANYTHING", "0 "},           {"POP", "LIST", "2 "},
      {"NEW", "", "2 "},            {"GET", "", "7 "},                   {"COUNT", "", "7 "},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(test::DeclaredType(root_.get(), "LIST", c.function, c.param), c.type) << c.function << " " << c.param;
  EXPECT_EQ(FindFunction(unit, "GET")->Description,
            "Получение NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля.");
  EXPECT_EQ(FindFunction(unit, "INDEXOF")->Description,
            "Определение позиции значения в списке LIST, соответствующего условию COND.");
}

}  // namespace
}  // namespace qx
