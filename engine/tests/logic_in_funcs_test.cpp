// The logic, choice and assignment incoming functionals: which impulses recalculate and which only
// look at the old result, the choice by number and by condition, and what each assignment does
// when its source goes away or changes again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/logic_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"

namespace qx::test {
namespace {

class LogicInFuncsTest : public InFuncTest {
protected:
  // The default owner is a logic attribute; tests of the choices and assignments call Owner again
  // with their own type before making a functional.
  void SetUp() override { Owner(kIDTLogic); }
  // The answer of a run, or its error text.
  std::string Outcome(TCalcIncomingFunc& func, uint8_t mode, std::unique_ptr<TCustomVal> old,
                      std::unique_ptr<TInImpulseData> data = nullptr, int32_t param = 1) {
    std::string result;
    // An empty text from ErrorText means that the run finished, so one string can carry either
    // outcome. The lambda moves old and data away and can therefore be run only once.
    const std::string error = ErrorText([&] { result = Run(func, mode, std::move(old), std::move(data), param); }, "");
    return error.empty() ? result : error;
  }
};

TEST_F(LogicInFuncsTest, AndOrNot) {
  auto conj = MakeFunc<TInFunc_LogicAND>(&attr_);
  auto disj = MakeFunc<TInFunc_LogicOR>(&attr_);
  auto neg = MakeFunc<TInFunc_LogicNot>(&attr_);
  const std::string no = TextOf(Logic(false).get()), yes = TextOf(Logic(true).get());
  // Mode 1 is a full run. Without sources a conjunction is false, not the neutral true, and the
  // negation treats the missing source as false.
  EXPECT_EQ(Run(*conj, 1, nullptr), no);  // no sources
  EXPECT_EQ(Run(*disj, 1, nullptr), no);
  EXPECT_EQ(Run(*neg, 1, nullptr), yes);
  // Sources pile up on the parameter: first two trues, then a false beside them, which is enough
  // to turn the conjunction while the disjunction stays true.
  services_.AddSource(1, Logic(true));
  services_.AddSource(1, Logic(true));
  EXPECT_EQ(Run(*conj, 1, nullptr), yes);
  services_.AddSource(1, Logic(false));
  EXPECT_EQ(Run(*conj, 1, nullptr), no);
  EXPECT_EQ(Run(*disj, 1, nullptr), yes);
}

TEST_F(LogicInFuncsTest, ImpulsesRecalculateOnlyWhenTheOldResultCannotTell) {
  auto conj = MakeFunc<TInFunc_LogicAND>(&attr_);
  auto disj = MakeFunc<TInFunc_LogicOR>(&attr_);
  // The sources as they are after the change: a full run would give false for both.
  services_.AddSource(1, Logic(false));
  // With both sources false, a row that expects true can pass only if the answer came from the old
  // result or the impulse.
  services_.AddSource(1, Logic(false));
  struct Row {
    std::string name;
    TCalcIncomingFunc* func;
    bool old_result;
    std::function<std::unique_ptr<TInImpulseData>()> data;
    bool expected;
    // Whether the sources had to be read. A conjunction that was true turns false with one false
    // source, no reading needed; one that was false may still have another false source, so it
    // must look. The disjunction mirrors this: only a true source turning false from an old true
    // forces a read.
    bool reads;
  };
  const std::vector<Row> rows = {
      {"and: a true source turns false", conj.get(), true, [] { return Direct(Logic(true), Logic(false)); }, false,
       false},
      {"and: false, a source turns true", conj.get(), false, [] { return Direct(Logic(false), Logic(true)); }, false,
       true},
      {"and: a source leaves", conj.get(), true, [] { return Data(wpUnset, Logic(true)); }, false, false},
      {"and: a true source returns to true", conj.get(), true, [] { return Data(wpReset, Logic(true)); }, true, false},
      {"or: true, a source turns true", disj.get(), true, [] { return Direct(Logic(false), Logic(true)); }, true,
       false},
      {"or: the true source turns false", disj.get(), true, [] { return Direct(Logic(true), Logic(false)); }, false,
       true},
      {"or: false, the source turns true", disj.get(), false, [] { return Direct(Logic(false), Logic(true)); }, true,
       false},
      {"or: a false source leaves", disj.get(), true, [] { return Data(wpUnset, Logic(false)); }, true, false},
  };
  for (const Row& row : rows) {
    // The log grows over the runs, so it is emptied before each row to show that row's reads
    // alone.
    services_.Reads.clear();
    EXPECT_EQ(Run(*row.func, 0, Logic(row.old_result), row.data(), 1), TextOf(Logic(row.expected).get())) << row.name;
    EXPECT_EQ(!services_.Reads.empty(), row.reads) << row.name;
  }
  // An impulse on a parameter the functional does not have, and one in a phase it does not handle,
  // both end in an error and leave no guessed result.
  EXPECT_EQ(Outcome(*conj, 0, Logic(true), Direct(Logic(true), Logic(false)), 2),
            "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex");
  EXPECT_EQ(Outcome(*conj, 0, Logic(true), Data(wpSet, Logic(false))), "CASE OUT OF RANGE: D.Phase");
}

TEST_F(LogicInFuncsTest, ComparisonOfTwoValues) {
  // Parameters 1 and 2 hold the operands and parameter 3 the operation.
  auto compare = MakeFunc<TInFunc_AnyComparison>(&attr_);
  auto operation = [](TOperation op) { return std::make_unique<TAtomVal>(TAtomOperation::CreateFrom(op)); };
  const std::string no = TextOf(Logic(false).get()), yes = TextOf(Logic(true).get());
  EXPECT_EQ(Run(*compare, 1, nullptr), "<nil>");  // no operation: no new value
  services_.AddSource(1, Number(5));
  services_.AddSource(2, Number(3));
  services_.AddSource(3, operation(coMore));
  // 5 > 3.
  EXPECT_EQ(Run(*compare, 1, nullptr), yes);
  // AddSource appends, so the former operation must be cleared before another is put in its place.
  services_.Sources[3].clear();
  services_.AddSource(3, operation(doTransfer));  // counts as equality
  EXPECT_EQ(Run(*compare, 1, nullptr), no);
  services_.Sources[3].clear();
  services_.AddSource(3, operation(doAdd));
  // An arithmetic operation is no comparison and answers false without an error.
  EXPECT_EQ(Run(*compare, 1, nullptr), no);
  services_.AddSource(3, operation(coLess));
  // coLess was added without clearing, so parameter 3 now has two sources, and the run fails
  // instead of picking one of them.
  EXPECT_EQ(Outcome(*compare, 1, nullptr), "assigned(Rec.ParamValue)");
}

TEST_F(LogicInFuncsTest, CaseChoosesTheSourceByTheRoundedCondition) {
  Owner(kIDTNumber);
  auto choice = MakeFunc<TInFunc_Case>(&attr_);
  // Condition n belongs to parameter n + 1, as parameter 1 is the condition itself. The branches
  // fill parameters 2 to 71 with 101 to 170, so an answer tells which branch was read: condition
  // 70 gives 170.
  for (int n = 1; n <= 70; ++n) services_.AddSource(n + 1, Number(100 + n));
  struct Row {
    // Halves go to the even neighbour: 2.5 becomes 2 and gives 102, 3.5 becomes 4 and gives 104.
    // 71 and -1 have no branch and leave no new value.
    double condition;
    std::string expected;
  };
  const std::vector<Row> rows = {{2.5, "102"},  {3.5, "104"},  {70, "170"},
                                 {71, "<nil>"}, {-1, "<nil>"}, {0, "0"}};  // 0: a null copy of the old 7
  for (const Row& row : rows) {
    services_.Sources[1].clear();
    services_.AddSource(1, Number(row.condition));
    std::unique_ptr<TCustomVal> old = Number(7);
    EXPECT_EQ(Run(*choice, 1, std::move(old)), row.expected) << row.condition;
  }
  // Condition 0: the old value itself, its type kept and its atom cleared, not a new 0 or an
  // empty value of the owner's type.
  services_.Sources[1].clear();
  services_.AddSource(1, Number(0));
  std::unique_ptr<TCustomVal> old = Number(7);
  // A type other than the owner's is needed here, or a result built from the owner's type would
  // look the same as a copy of the old value.
  TType* numeric = decl_.Type(14);  // "Числовые типы", not the owner's type
  old->Entity = numeric;
  // Run returns only a text, so the modifier is built by hand to keep both the old and the new
  // value open to inspection.
  TSingleModifier modifier(std::move(old), nullptr, nullptr);
  TFullInExec exec(nullptr, nullptr, &modifier, &attr_, 0);
  choice->Execute(exec, 1);
  ASSERT_NE(modifier.NewValue(), nullptr);
  // The cleared value must be a separate object; clearing the old one in place would lose the 7
  // checked below.
  EXPECT_NE(modifier.NewValue(), modifier.OldValue());
  EXPECT_EQ(modifier.NewValue()->Entity, numeric);
  EXPECT_TRUE(modifier.NewValue()->IsEmpty());
  EXPECT_EQ(ValFloat(modifier.OldValue()), 7);
}

TEST_F(LogicInFuncsTest, OneOrTheOtherReversesOnlyIntoTheChosenBranch) {
  Owner(kIDTNumber);
  // Parameter 3 chooses between the values of parameters 1 and 2.
  auto either = MakeFunc<TInFunc_OdnoIliDrugoe>(&attr_);
  services_.AddSource(1, Number(1));
  services_.AddSource(2, Number(2));
  services_.AddSource(3, Logic(true));
  EXPECT_EQ(Run(*either, 1, nullptr), "1");
  TSingleModifier edited(nullptr, nullptr, Number(9));
  TReverseParamRec rec;
  rec.Attr = &attr_;
  rec.Modifier = &edited;
  rec.ParamIndex = 1;
  // With the condition true, the edited 9 goes back into parameter 1. Parameter 2 has no say in
  // the result then, so a reverse into it is refused.
  EXPECT_EQ(TextOf(either->ReverseParam(rec).get()), "9");
  rec.ParamIndex = 2;
  EXPECT_EQ(ErrorText([&] { either->ReverseParam(rec); }), "Нет возможности ввести значение.");
  services_.Sources[3].clear();  // no condition: the second branch
  EXPECT_EQ(Run(*either, 1, nullptr), "2");
  // ParamIndex is still 2: the branch that was refused above takes the 9 now that the missing
  // condition selects it.
  EXPECT_EQ(TextOf(either->ReverseParam(rec).get()), "9");
}

TEST_F(LogicInFuncsTest, AssignmentsWhenTheSourceGoesAndChanges) {
  Owner(kIDTString);
  auto emptying = MakeFunc<TInFunc_AnySimpleEqual>(&attr_);
  auto keeping = MakeFunc<TInFunc_AnySimpleEqualWithoutUnset>(&attr_);
  auto back = MakeFunc<TInFunc_AtomBack>(&attr_);
  struct Row {
    std::string name;
    std::function<std::unique_ptr<TInImpulseData>()> data;
    // All start from the same old text and no source is registered yet, so each answer comes from
    // the old value and the impulse. The first empties when the source goes, the second keeps the
    // old text, and both follow a change; the third holds on to any value it already has.
    std::string emptying, keeping, back;
  };
  const std::vector<Row> rows = {
      {"source unset", [] { return Data(wpUnset, Text("а")); }, "<nil>", "а", "а"},
      {"source event unset", [] { return std::make_unique<TUREventIID>(wpUnset); }, "<nil>", "а", "а"},
      {"source changes", [] { return Direct(Text("а"), Text("б")); }, "б", "б", "а"},
      {"source returns", [] { return Data(wpReset, Text("в")); }, "в", "в", "а"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Run(*emptying, 0, Text("а"), row.data(), 1), row.emptying) << row.name;
    EXPECT_EQ(Run(*keeping, 0, Text("а"), row.data(), 1), row.keeping) << row.name;
    EXPECT_EQ(Run(*back, 0, Text("а"), row.data(), 1), row.back) << row.name;
  }
  // Without a value the initialising assignment takes the source's.
  EXPECT_EQ(Run(*back, 0, nullptr, Direct(nullptr, Text("г")), 1), "г");
  // A full run without a source: emptied, kept.
  EXPECT_EQ(Run(*emptying, 1, Text("а")), "<nil>");
  // The difference between the two assignments holds in a full run as well, not only for impulses.
  EXPECT_EQ(Run(*keeping, 1, Text("а")), "а");
  // A value whose object does not suit the attribute is not taken.
  services_.Fits = false;
  TAtomVal reference(std::make_unique<TAtomDataAddr>());
  reference.Entity = decl_.Type(kIDTClassRoot);
  // The services get a clone, as reference is a local object that they cannot own.
  services_.AddSource(1, reference.Clone(true));
  // The source is there this time; Fits being false is what leaves the result without a value.
  EXPECT_EQ(Run(*emptying, 1, Text("а")), "<nil>");
  EXPECT_EQ(back->Category(), 3);
}

TEST_F(LogicInFuncsTest, TheSequenceKeepsItsValueAndReadsEveryParameterInOrder) {
  Owner(kIDTNumber);
  auto sequence = MakeFunc<TInFunc_Sequence>(&attr_);
  services_.AddSource(3, Number(1));
  EXPECT_EQ(Run(*sequence, 1, Number(4)), "4");
  // Reads maps a parameter to its number of reads: each of the five is read exactly once, although
  // only the third has a source.
  EXPECT_EQ(services_.Reads, (std::map<int32_t, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  // A change of a source does not touch the value either.
  EXPECT_EQ(Run(*sequence, 0, Number(4), Direct(Number(1), Number(2)), 3), "4");
}

}  // namespace
}  // namespace qx::test
