// Text formulas: the grouping of operators, the text rebuilt from the tree, parse errors with their
// positions and the bounds on nesting, the old text kept after a failed change, and the atom
// operators with their result classes.
#include "engine/functionals/text_formula.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/cells/errors.h"
#include "model/atoms/atoms.h"

namespace qx {
namespace {

// Leaves read as atoms: a quoted text is a string without its quotes, anything else AtomFromText.
class TTestFormula : public TAtomValueFormula {
public:
  std::unique_ptr<TCustomFormulaItem> NewItem() const override { return std::make_unique<TAtomValueItem>(); }
  void PrepareItem(TCustomFormulaItem& custom_item) override {
    if (custom_item.IsOperator) return;
    auto& item = static_cast<TAtomValueItem&>(custom_item);
    const std::string& text = item.Text;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      item.SetValue(TAtomString::CreateFrom(text.substr(1, text.size() - 2)));
    else if (!text.empty())
      item.SetValue(AtomFromText(text));
    item.AtomClass = item.Value() == nullptr ? nullptr : item.Value()->ClassType();
  }
};

// op(left, right) for operators, [..] around a bracketed node, the text for leaves.
std::string Shape(const TCustomFormulaItem* item) {
  if (item == nullptr) return "";
  std::string text = item->IsOperator ? item->Op->Name + "(" + Shape(item->Left()) + ", " + Shape(item->Right()) + ")"
                                      : item->Text;
  return item->Bracketed ? "[" + text + "]" : text;
}

class TextFormulaTest : public ::testing::Test {
protected:
  std::string ShapeOf(const std::string& text) {
    formula_.SetText(text);
    return Shape(formula_.Root());
  }
  TTestFormula formula_;
};

TEST_F(TextFormulaTest, GroupsOperatorsAndRebuildsText) {
  struct Case {
    const char* text;
    const char* shape;
    const char* rebuilt;
  };
  const Case cases[] = {
      {"x >= 10 and x < 100", "and(>=(x, 10), <(x, 100))", "x >= 10 and x < 100"},
      {"a + b * c", "+(a, *(b, c))", "a + b * c"},
      {"a * b + c", "+(*(a, b), c)", "a * b + c"},
      // After the inserted "*", the second "*" of equal priority regroups at the top.
      {"a + b * c * d", "*(+(a, *(b, c)), d)", "a + b * c * d"},
      {"(a + b) * c", "*([+(a, b)], c)", "(a + b) * c"},
      {"a * (b + c)", "*(a, [+(b, c)])", "a * (b + c)"},
      {"not x", "not(, x)", "notx"},
      {"a and not b", "and(a, not(, b))", "a and notb"},
      {"x AND y", "x AND y", "x AND y"},
      {"color", "or(col, )", "col or "},
      {"\"a or b\" = c", "=(\"a or b\", c)", "\"a or b\" = c"},
      {"\"open + b", "+(\"open, b)", "\"open + b"},  // no closing quote: plain operand text
      {"  ", "", ""},
      {"a>=b", ">=(a, b)", "a >= b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShapeOf(c.text), c.shape) << c.text;
    EXPECT_EQ(formula_.AsText(), c.rebuilt) << c.text;
  }
}

// The shapes above print a missing node as an empty one; these need the nodes themselves.
TEST_F(TextFormulaTest, EmptyOperandsAreLeavesOfTheirOwn) {
  formula_.SetText("");
  formula_.SetText("  ");
  ASSERT_NE(formula_.Root(), nullptr);
  EXPECT_FALSE(formula_.Root()->IsOperator);
  EXPECT_EQ(formula_.Root()->Text, "");

  formula_.SetText("not x");
  const TCustomFormulaItem* root = formula_.Root();
  ASSERT_TRUE(root->IsOperator);
  EXPECT_EQ(root->Op, formula_.FindOperator("not"));
  ASSERT_NE(root->Left(), nullptr);
  EXPECT_FALSE(root->Left()->IsOperator);
  EXPECT_EQ(root->Left()->Text, "");
  EXPECT_EQ(root->Right()->Text, "x");
  EXPECT_EQ(root->Right()->Parent(), root);

  formula_.SetText("color");
  root = formula_.Root();
  ASSERT_TRUE(root->IsOperator);
  EXPECT_EQ(root->Left()->Text, "col");
  ASSERT_NE(root->Right(), nullptr);
  EXPECT_EQ(root->Right()->Text, "");
  EXPECT_EQ(formula_.OperatorCount(), 13);
  EXPECT_EQ(formula_.FindOperator("AND"), nullptr);
}

TEST_F(TextFormulaTest, ParseErrorsCarryMessageAndPosition) {
  struct Case {
    std::string text;
    const char* message;
    int32_t position;
  };
  const Case cases[] = {
      {"(a + b", "Ожидается \")\"", 6},
      {"a + (", "Ожидается \")\"", 5},
      {"a) + b", "В хвосте белиберда!", 1},
      {"(a) b", "В хвосте белиберда!", 4},
      // A client's text of nothing but brackets stops at the bound instead of the end of the stack.
      {std::string(100000, '('), "Слишком глубокая вложенность скобок", kFormulaMaxBrackets + 1},
  };
  for (const Case& c : cases) {
    TTestFormula formula;
    try {
      formula.SetText(c.text);
      ADD_FAILURE() << c.text.substr(0, 20) << " parsed";
    } catch (const EFormulaParse& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text.substr(0, 20);
      EXPECT_EQ(e.Position, c.position) << c.text.substr(0, 20);
    }
    EXPECT_EQ(formula.AsText(), "");
  }
}

TEST_F(TextFormulaTest, LongOperatorChainsAreBounded) {
  std::string text = "a";
  for (int i = 0; i < kFormulaMaxOperators; ++i) text += " or a";
  formula_.SetText(text);
  EXPECT_EQ(formula_.AsText(), text);
  try {
    formula_.SetText(text + " or a");
    ADD_FAILURE() << "parsed";
  } catch (const EFormulaParse& e) {
    EXPECT_EQ(e.Message(), "Слишком длинная формула");
  }
  // The formula that stood before is read again.
  EXPECT_EQ(formula_.Text(), text);
  EXPECT_EQ(formula_.AsText(), text);
}

TEST_F(TextFormulaTest, FailedChangeKeepsTheOldFormula) {
  formula_.SetText("1 + 2");
  EXPECT_THROW(formula_.SetText("1 + (2"), EFormulaParse);
  EXPECT_EQ(formula_.Text(), "1 + 2");
  EXPECT_EQ(formula_.Value()->GetText(), "3");
}

TEST_F(TextFormulaTest, CalculatesAtomOperators) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 - 2 - 1", "4"},
      {"1 / 4", "0,25"},
      {"1 + \"ab\"", "1ab"},
      {"\"ab\" + 1", "ab1"},
      {"\"ab\" + \"cd\"", "abcd"},
      {"2 > 1 and 1 >= 1 and 1 <= 1 and 0 < 1", "true"},
      {"2 = 2 and 2 <> 3", "true"},
      {"1 > 2 or not 1 = 1", "false"},
      // Two strings: >= and <= match a word mask, ignoring case.
      {"\"Иванов Пётр\" >= \"*пётр*иван*\"", "true"},
      {"\"*пётр*\" <= \"Иванов Пётр\"", "true"},
      {"\"Иванов\" >= \"*сидор*\"", "false"},
  };
  for (const Case& c : cases) {
    TTestFormula formula;
    formula.SetText(c.text);
    ASSERT_NE(formula.Value(), nullptr) << c.text;
    EXPECT_EQ(formula.Value()->GetText(), c.value) << c.text;
  }
}

// The inferred class and the calculation agree: a formula whose class is known calculates a value
// of that class, and one the calculation has no result for is refused already by ResultClass.
TEST_F(TextFormulaTest, ResultClassAndOperandsWithoutResult) {
  struct Case {
    const char* text;
    TAtomClass cls;  // nil: "Ошибка вычисления"
  };
  const Case cases[] = {
      {"1 + 2", TAtomFloat::Class()},
      {"1 + \"a\"", TAtomString::Class()},
      {"\"a\" + 1", TAtomString::Class()},
      {"01.02.2020 + \"a\"", TAtomString::Class()},
      {"\"a\" + 12:30", TAtomString::Class()},
      {"1 + 2 > 2", TAtomLogic::Class()},
      {"\"a\" * 2", nullptr},
      {"true + 1", nullptr},
      {"\"a\" + true", nullptr},  // a string beside a logic value has no sum
      {"true + \"a\"", nullptr},
      {"01.02.2020 + 1", nullptr},
  };
  for (const Case& c : cases) {
    TTestFormula formula;
    formula.SetText(c.text);
    if (c.cls != nullptr) {
      EXPECT_EQ(formula.ResultClass(), c.cls) << c.text;
      ASSERT_NE(formula.Value(), nullptr) << c.text;
      EXPECT_EQ(formula.Value()->ClassType(), c.cls) << c.text;
      continue;
    }
    for (auto step : {0, 1}) {
      try {
        if (step == 0)
          (void)formula.ResultClass();
        else
          (void)formula.Value();
        ADD_FAILURE() << c.text << " step " << step;
      } catch (const EQXException& e) {
        EXPECT_EQ(e.Message(), "Ошибка вычисления") << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace qx
