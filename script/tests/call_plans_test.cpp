#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/core/call_plan.h"
#include "script/tests/call_plan_scripts.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

using test::TPlansOrNone;

// One run of a tree as its outcome's text: the result, or the error with its position.
std::string Outcome(TValue* tree, TContext* root) {
  try {
    TValuePtr<> result = tree->Evaluate(root);
    return result == nullptr ? "nil" : test::Shape(result.get());
  } catch (const EScript& e) {
    return "error at " + std::to_string(e.Position) + ": " + e.Message();
  } catch (const EScriptHidden& e) {
    return "left by " + e.Message();
  }
}

// Every run of a script three times over one tree in one root, as the outcomes' texts: the result,
// or the error with its position. The first run of a call makes no plan, the second makes it, the
// third runs by it from the start. Unplanned, with no plan maker: every call runs as it is.
std::vector<std::string> ThreeRuns(const char* text, bool planned) {
  auto root = CreateScriptContext();
  TPlansOrNone plans(planned);
  TFunctionParser parser;
  TValuePtr<> tree;
  try {
    tree = parser.Parse(root.get(), text);
  } catch (const Exception& e) {
    ADD_FAILURE() << text << ": " << e.Message();
    return {};
  }
  std::vector<std::string> outcomes;
  for (int run = 0; run < 3; ++run) outcomes.push_back(Outcome(tree.get(), root.get()));
  return outcomes;
}

TEST(CallPlans, PlannedRunsGiveWhatUnplannedRunsGive) {
  for (const char* text : test::kPlannedScripts) EXPECT_EQ(ThreeRuns(text, true), ThreeRuns(text, false)) << text;
}

// Scripts run one after another in one root that holds their variables, each three times over
// its own tree: what a loop left in its variables when an error stopped it is what the next
// script reads.
std::vector<std::string> RunsInOneRoot(const std::vector<const char*>& texts, bool planned) {
  auto root = CreateScriptContext();
  for (const char* name : {"A", "B", "I", "P", "Q", "W"}) SetScriptVar(root.get(), name, nullptr, true);
  TPlansOrNone plans(planned);
  std::vector<std::string> outcomes;
  for (const char* text : texts) {
    TFunctionParser parser;
    TValuePtr<> tree = parser.Parse(root.get(), text);
    for (int run = 0; run < 3; ++run) outcomes.push_back(Outcome(tree.get(), root.get()));
  }
  return outcomes;
}

TEST(CallPlans, ALoopStoppedByAnErrorLeavesItsVariablesAsItsRoundsSetThem) {
  for (const auto& texts : test::kScriptsInOneRoot) EXPECT_EQ(RunsInOneRoot(texts, true), RunsInOneRoot(texts, false)) << texts[0];
}

// A harness's step limit stops a run that would not end, in each way a loop or a call runs: by
// the calls' own runs, by the plans, and over registers.
TEST(CallPlans, AStepLimitStopsEveryWayOfRunning) {
  const char* const endless[] = {
      "WHILE TRUE DO 1",
      "$i := 0; WHILE $i >= 0 DO $i := $i + 1",
      "$i := 0; WHILE $i >= 0 DO ($i := $i + 1; $t := 'x' + $i)",
      "$i := 0.5; WHILE $i > 0 DO ($i := $i + 1)",
      "FUNC F(N) (IF N > 0 THEN F(N - 1) + F(N - 1) ELSE 0); F(60)",
  };
  for (const bool planned : {false, true}) {
    for (const char* text : endless) {
      auto root = CreateScriptContext();
      TPlansOrNone plans(planned);
      TFunctionParser parser;
      TValuePtr<> tree = parser.Parse(root.get(), text);
      steps_left = 5000;
      EXPECT_THROW(tree->Evaluate(root.get()), TStepsSpent) << text << (planned ? " planned" : "");
      steps_left = INT64_MAX;
    }
  }
}

// A negative zero prints as zero and compares equal to it, so only its sign tells it apart: the
// loop's steps over integers must leave the sign Extended arithmetic gives.
TEST(CallPlans, ALoopOverWholeNumbersLeavesANegativeZeroItsSign) {
  for (const bool planned : {false, true}) {
    auto root = CreateScriptContext();
    TPlansOrNone plans(planned);
    for (const char* name : {"Y", "Z"}) SetScriptVar(root.get(), name, nullptr, true);
    TFunctionParser parser;
    TValuePtr<> tree =
        parser.Parse(root.get(), "$x := 0; $i := 0; WHILE $i < 5 DO ($i := $i + 1; $y := -$x; $z := $x * (0 - 3)); 0");
    tree->Evaluate(root.get());
    for (const char* name : {"Y", "Z"}) {
      const TValue* value = GetScriptVar(root.get(), name);
      ASSERT_NE(value, nullptr) << name;
      EXPECT_TRUE(std::signbit(ScriptValueFloat(value))) << name << (planned ? " planned" : " unplanned");
    }
  }
}

// A loop is planned at its first run; a statement at its second run in the same context (a
// function's body statement in the call's kept context: a function of two statements, since one
// of a single statement is planned inline where it is called).
TEST(CallPlans, LoopsArePlannedAtOnceAndStatementsAtTheirSecondRun) {
  auto root = CreateScriptContext();
  TFunctionParser parser;
  TValuePtr<> tree = parser.Parse(root.get(), "FUNC F(X) (0; X * 2 + 1); $n := 0; $i := 0; WHILE $i < 10 DO ($i := $i + 1; $n := $n + F($i)); $n");
  TValuePtr<> result = tree->Evaluate(root.get());
  EXPECT_EQ(ScriptValueFloat(result.get()), 120);
  auto* statements = dynamic_cast<TValueListCustom*>(dynamic_cast<TValueFunction*>(tree.get())->Params.Find("LIST"));
  auto* loop = dynamic_cast<TValueFunction*>(statements->Item(3));
  ASSERT_NE(loop, nullptr);
  EXPECT_NE(loop->Plan, nullptr);
  auto* define = dynamic_cast<TValueFunction*>(statements->Item(0));
  ASSERT_NE(define, nullptr);
  auto* function_body = dynamic_cast<TValueListCustom*>(define->Params.Find("FUNCLIST"));
  ASSERT_NE(function_body, nullptr);
  auto* statement = dynamic_cast<TValueFunction*>(function_body->Item(1));
  ASSERT_NE(statement, nullptr);
  EXPECT_NE(statement->Plan, nullptr) << "run ten times in the function's kept context";
}

}  // namespace
}  // namespace qx
