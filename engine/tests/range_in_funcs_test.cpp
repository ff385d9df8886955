// The interval incoming functionals: intersection and union of intervals, assembling one from two
// bounds, and the tests whether values lie in intervals (with positions in a list of intervals).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/range_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_time.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

// Shared builders for interval sources and a reader for interval results. The sources go into
// services_ under a parameter number, and the functional under test is made over attr_.
class RangeInFuncsTest : public InFuncTest {
protected:
  void SetUp() override { Owner(kIDTNumber, vcInterval); }
  // The bounds are stored as given, without being put in order: RangeAtom(9, 3) stays reversed,
  // and the tests of reversed intervals depend on that.
  static std::unique_ptr<TAtomRange> RangeAtom(long double low, long double high) {
    auto range = std::make_unique<TAtomRange>();
    range->SetBoundClass(TAtomFloat::Class());
    range->SetLowBound(TAtomFloat::CreateFrom(low));
    range->SetHighBound(TAtomFloat::CreateFrom(high));
    return range;
  }
  static std::unique_ptr<TCustomVal> Range(long double low, long double high) {
    return std::make_unique<TAtomVal>(RangeAtom(low, high));
  }
  // The high bound is left unset, which is what makes the interval open.
  static std::unique_ptr<TCustomVal> Open(long double low) {
    auto range = std::make_unique<TAtomRange>();
    range->SetBoundClass(TAtomFloat::Class());
    range->SetLowBound(TAtomFloat::CreateFrom(low));
    return std::make_unique<TAtomVal>(std::move(range));
  }
  // "[low..high]" of an interval result, "empty" for a null one.
  std::string Interval(TCalcIncomingFunc& func) {
    // Starts without values and receives the result of Execute. The range read from it below
    // belongs to the modifier, so it is valid only while the modifier lives.
    TSingleModifier modifier(nullptr, nullptr, nullptr);
    TFullInExec exec(nullptr, nullptr, &modifier, &attr_, 0);
    func.Execute(exec, 1);
    const auto* range = dynamic_cast<const TAtomRange*>(ValAtom(modifier.NewValue()));
    // Kept apart from "empty": here the result is no interval at all, whereas a null interval is a
    // proper answer.
    if (range == nullptr) return "<nil>";
    if (range->IsNull()) return "empty";
    return "[" + range->LowBound()->GetText() + ".." + range->HighBound()->GetText() + "]";
  }
};

TEST_F(RangeInFuncsTest, IntersectionOfIntervals) {
  struct Row {
    std::string name;
    // Factories rather than values, because a unique_ptr cannot be copied out of the initializer
    // list below, and each source is handed over to the services.
    std::vector<std::function<std::unique_ptr<TCustomVal>()>> sources;
    std::string expected;
  };
  // The result runs from the greatest low bound to the least high bound: [1..10] and [5..20] give
  // 5 and 10. For [1..3] and [5..9] that would be 5 to 3, hence empty. An open interval empties
  // the whole result instead of leaving [2..10].
  const std::vector<Row> rows = {
      {"meeting", {[] { return Range(1, 10); }, [] { return Range(5, 20); }}, "[5..10]"},
      {"apart", {[] { return Range(1, 3); }, [] { return Range(5, 9); }}, "empty"},
      {"with an open one", {[] { return Range(1, 10); }, [] { return Open(2); }}, "empty"},
      {"reversed first", {[] { return Range(9, 3); }, [] { return Range(1, 20); }}, "empty"},
      {"none", {}, "empty"},
      {"past a source without a value",
       {[] { return Range(1, 10); }, [] { return std::unique_ptr<TCustomVal>(); }, [] { return Range(5, 20); }},
       "[5..10]"},
  };
  for (const Row& row : rows) {
    // The services are shared by the rows, so a former row's intervals would otherwise take part
    // in this one.
    services_.Sources.clear();
    for (const auto& source : row.sources) services_.AddSource(1, source());
    EXPECT_EQ(Interval(*MakeFunc<TInFunc_RangeIntersection>(&attr_)), row.expected) << row.name;
  }
}

TEST_F(RangeInFuncsTest, UnionLeavesReversedIntervalsOut) {
  services_.AddSource(1, Range(5, 9));
  services_.AddSource(1, Range(9, 3));
  services_.AddSource(1, Range(1, 2));
  // The union is the span from the least low bound to the greatest high bound, so the gap between
  // [1..2] and [5..9] is covered as well.
  EXPECT_EQ(Interval(*MakeFunc<TInFunc_RangeUnion>(&attr_)), "[1..9]");
  // A source without a value is passed over, not the end.
  services_.AddSource(1, nullptr);
  // Wider than all before it on both sides: had the calculation ended at the source without a
  // value, the result would still be [1..9].
  services_.AddSource(1, Range(0, 12));
  EXPECT_EQ(Interval(*MakeFunc<TInFunc_RangeUnion>(&attr_)), "[0..12]");
  services_.Sources.clear();
  // Without sources the answer is a null interval, not a missing value.
  EXPECT_EQ(Interval(*MakeFunc<TInFunc_RangeUnion>(&attr_)), "empty");
}

TEST_F(RangeInFuncsTest, AssemblyFromTwoBounds) {
  // Parameter 1 gives the low bound and parameter 2 the high one.
  services_.AddSource(1, Number(2));
  services_.AddSource(2, Number(7));
  EXPECT_EQ(Interval(*MakeFunc<TInFunc_RangeAssembly>(&attr_)), "[2..7]");
  // The low bound 2 stays in place; just the high one is replaced by a text, which cannot bound a
  // number interval. The check asks for some error, whatever its wording.
  services_.Sources[2].clear();
  services_.AddSource(2, Text("x"));
  EXPECT_NE(ErrorText([&] { Interval(*MakeFunc<TInFunc_RangeAssembly>(&attr_)); }, ""), "");
}

class SubvaluesTest : public RangeInFuncsTest {
protected:
  // These functionals answer yes or no, so the owner is logical here, while the interval builders
  // are inherited.
  void SetUp() override { Owner(kIDTLogic); }
  std::string Test(TCalcIncomingFunc& func) { return Run(func, 1, nullptr); }
  // Rendered when the fixture is constructed, before SetUp, and by the fixture's own means, so the
  // tests do not depend on how a logical value is spelled.
  const std::string yes_ = TextOf(Logic(true).get());
  const std::string no_ = TextOf(Logic(false).get());
};

TEST_F(SubvaluesTest, AllValuesInAllIntervals) {
  auto all = MakeFunc<TInFunc_RangeSubvalues>(&attr_);
  services_.AddSource(1, Range(1, 10));
  EXPECT_EQ(Test(*all), yes_);  // no values: the default, true when not given
  services_.AddSource(2, Number(3));
  // A value may be an interval itself; [4..6] lies wholly within [1..10].
  services_.AddSource(2, Range(4, 6));
  EXPECT_EQ(Test(*all), yes_);
  // A value that lies outside, behind a source without a value.
  services_.AddSource(2, nullptr);
  services_.AddSource(2, Number(11));
  EXPECT_EQ(Test(*all), no_);
  // The same for the intervals: [4..6], behind one without a value, does not hold 3.
  services_.Sources[2].clear();
  services_.AddSource(2, Number(3));
  services_.AddSource(1, nullptr);
  services_.AddSource(1, Range(4, 6));
  EXPECT_EQ(Test(*all), no_);
  // An open interval gives the default.
  services_.Sources.clear();
  services_.AddSource(1, Open(1));
  services_.AddSource(2, Number(3));
  // Parameter 3 is the default. The value 3 lies above the open interval's bound 1, yet the answer
  // is this false.
  services_.AddSource(3, Logic(false));
  EXPECT_EQ(Test(*all), no_);
}

TEST_F(SubvaluesTest, OnlyThePositionsOfAListOfIntervalsAreTested) {
  auto all = MakeFunc<TInFunc_RangeSubvalues>(&attr_);
  // The whole list is one source of parameter 1, with intervals of numbers as its elements.
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = decl_.Type(kIDTNumber);
  list->Complex = vcInterval;
  list->KeyType = decl_.Type(kIDTNumber);
  // Only the second and third hold the value 5.
  const std::vector<std::pair<long double, long double>> intervals = {{20, 30}, {1, 9}, {4, 6}, {20, 30}, {7, 8}};
  // Keys run from 1 to 5, in step with the elements' places. Key and interval are temporaries
  // freed after each Add, so the list must hold its own copies.
  for (size_t i = 0; i < intervals.size(); ++i)
    list->Add(TAtomFloat::CreateFrom(static_cast<long double>(i + 1)).get(),
              RangeAtom(intervals[i].first, intervals[i].second).get());
  services_.AddSource(1, std::move(list));
  services_.AddSource(2, Number(5));
  EXPECT_EQ(Test(*all), no_);  // every interval
  // Parameters 4 and 5 narrow the test to elements 2 and 3, [1..9] and [4..6]. Both hold 5, so the
  // answer turns to yes although [20..30] and [7..8] do not.
  services_.AddSource(4, Number(2));
  services_.AddSource(5, Number(3));
  EXPECT_EQ(Test(*all), yes_);
}

TEST_F(SubvaluesTest, AnUndeclaredParameterIsACaseError) {
  auto all = MakeFunc<TInFunc_RangeSubvalues>(&attr_);
  struct Row {
    int32_t index;
    std::string type_error, shapes_error;
  };
  // The parameters run from 1 to 5, so 0 and 6 are the nearest indexes outside. The two methods
  // name different selectors in their errors, Param and index.
  const std::vector<Row> rows = {{0, "CASE OUT OF RANGE: Param", "CASE OUT OF RANGE: index"},
                                 {5, "", ""},
                                 {6, "CASE OUT OF RANGE: Param", "CASE OUT OF RANGE: index"}};
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorText([&] { all->ParamType(row.index); }, ""), row.type_error) << row.index;
    EXPECT_EQ(ErrorText([&] { all->ParamShapes(row.index); }, ""), row.shapes_error) << row.index;
  }
}

TEST_F(SubvaluesTest, AnyValueInAnyInterval) {
  auto any = MakeFunc<TInFunc_RangeAnySubvalues>(&attr_);
  services_.AddSource(1, Range(1, 2));
  services_.AddSource(3, Logic(true));
  EXPECT_EQ(Test(*any), yes_);  // no values: the default
  services_.AddSource(2, Number(5));
  services_.AddSource(2, Number(6));
  // Neither 5 nor 6 lies in [1..2]. Now that there are values, the default true no longer decides.
  EXPECT_EQ(Test(*any), no_);
  // One value inside is enough, though 5 and 6 are still among the sources.
  services_.AddSource(2, Number(1.5));
  EXPECT_EQ(Test(*any), yes_);
}

}  // namespace
}  // namespace qx::test
