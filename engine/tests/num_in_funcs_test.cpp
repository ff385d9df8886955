// The numeric and aggregate incoming functionals: full runs, the in-place impulse handling of the
// additive ones, their reverse and the iterative spread of an edited total, and the zero cases.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/in_func_common.h"
#include "engine/incoming/num_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"

namespace qx::test {
namespace {

class NumInFuncsTest : public InFuncTest {
protected:
  void SetUp() override { Owner(kIDTNumber); }
  // Appends to the parameter and never clears, so tests that go through a table empty
  // services_.Sources before each row.
  void Sources(int32_t param, const std::vector<double>& values) {
    for (double x : values) services_.AddSource(param, Number(x));
  }
};

TEST_F(NumInFuncsTest, RoundingsHaveTheirOwnRulesForHalves) {
  struct Row {
    long double x;
    // The three rules part on halves: 2.5 gives 3, 2 and 2, while 3.5 gives 4, 4 and 3. Negative
    // numbers mirror positive ones, so -2.5 gives -3, -2 and -2.
    long double away, even, trunc;
  };
  const std::vector<Row> rows = {
      {2.5L, 3, 2, 2}, {3.5L, 4, 4, 3}, {-2.5L, -3, -2, -2}, {-3.5L, -4, -4, -3}, {2.4L, 2, 2, 2}, {-2.7L, -3, -3, -2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RoundHalfAway(row.x), row.away) << static_cast<double>(row.x);
    EXPECT_EQ(RoundHalfEven(row.x), row.even) << static_cast<double>(row.x);
    EXPECT_EQ(TruncTowardZero(row.x), row.trunc) << static_cast<double>(row.x);
  }
  // With two digits the half sits in the third decimal: 234.5 hundredths become 235.
  EXPECT_EQ(RoundHalfAway(2.345L, 2), 2.35L);
}

TEST_F(NumInFuncsTest, AdditiveSumsPlusesLessMinusesAndReversesIntoOneSource) {
  auto add = MakeFunc<TInFunc_NumAdditive>(&attr_);
  EXPECT_EQ(Run(*add, 1, nullptr), "0");  // no sources
  Sources(1, {5, 7});
  Sources(2, {2});
  // 5 + 7 - 2.
  EXPECT_EQ(Run(*add, 1, nullptr), "10");
  // The result edited to 20 and reversed into the first "+" source: 20 + 2, less the other "+" 7.
  TSingleModifier edited(Number(10), nullptr, Number(20));
  TReverseParamRec rec;
  rec.Attr = &attr_;
  rec.ParamIndex = 1;
  rec.Modifier = &edited;
  // The reverse takes two steps in this order: ReverseParam creates the target value, and
  // ReverseApply then corrects that same object in place for a single source.
  std::unique_ptr<TCustomVal> target = add->ReverseParam(rec);
  TReverseApplyRec apply;
  apply.Param = rec;
  apply.Target = target.get();
  apply.Source = services_.Sources[1][1].get();
  // Nothing is returned; the target itself goes from 22 to 22 - 7 = 15.
  add->ReverseApply(apply);
  EXPECT_EQ(TextOf(target.get()), "15");
  // Into the "-" parameter: what the pluses give less the edited result.
  rec.ParamIndex = 2;
  // 5 + 7 - 20. A negative share is a valid answer and is not cut at zero.
  EXPECT_EQ(TextOf(add->ReverseParam(rec).get()), "-8");
  rec.ParamIndex = 3;
  // There are only the "+" parameter 1 and the "-" parameter 2.
  EXPECT_EQ(ErrorText([&] { add->ReverseParam(rec); }), "CASE OUT OF RANGE: AParams.ParamNum");
}

TEST_F(NumInFuncsTest, AdditiveImpulsesChangeTheOldResultWithoutReadingSources) {
  auto add = MakeFunc<TInFunc_NumAdditive>(&attr_);
  struct Row {
    std::string name;
    std::function<std::unique_ptr<TInImpulseData>()> data;
    int32_t param;
    // Starting from 10, the old contribution is taken out and the new one put in: minus 2 -> 5
    // gives 10 + 2 - 5 = 7, plus 5 -> 8 gives 10 - 5 + 8 = 13. Unset only takes out and reset only
    // puts in, with the sign turned round for parameter 2. The last two rows expect an error text.
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"minus 2 -> 5", [] { return Direct(Number(2), Number(5)); }, 2, "7"},
      {"plus 5 -> 8", [] { return Direct(Number(5), Number(8)); }, 1, "13"},
      {"plus appears", [] { return Direct(nullptr, Number(4)); }, 1, "14"},
      {"plus leaves", [] { return Data(wpUnset, Number(5)); }, 1, "5"},
      {"minus leaves", [] { return Data(wpUnset, Number(2)); }, 2, "12"},
      {"plus returns", [] { return Data(wpReset, Number(5)); }, 1, "15"},
      {"minus returns", [] { return Data(wpReset, Number(2)); }, 2, "8"},
      {"unknown parameter", [] { return Direct(Number(1), Number(2)); }, 3,
       "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex"},
      {"unknown phase", [] { return Data(wpSet, Number(2)); }, 1, "CASE OUT OF RANGE: D.Phase"},
  };
  for (const Row& row : rows) {
    std::string result;
    const std::string error = ErrorText([&] { result = Run(*add, 0, Number(10), row.data(), row.param); }, "");
    EXPECT_EQ(error.empty() ? result : error, row.expected) << row.name;
  }
  // Checked once after all rows: no impulse may have caused a read, the failing ones included.
  EXPECT_TRUE(services_.Reads.empty());
}

TEST_F(NumInFuncsTest, AnEventWalksTheConcernedValues) {
  auto total = MakeFunc<TInFunc_NumTotalize>(&attr_);
  // An event carries a phase but no value, so the amounts have to come from the sources: unset
  // gives 10 - 3 - 4 = 3 and reset 10 + 3 + 4 = 17.
  Sources(1, {3, 4});
  EXPECT_EQ(Run(*total, 0, Number(10), std::make_unique<TUREventIID>(wpUnset), 1), "3");
  EXPECT_EQ(Run(*total, 0, Number(10), std::make_unique<TUREventIID>(wpReset), 1), "17");
  // A full run ignores the old 10 and adds up the sources alone.
  EXPECT_EQ(Run(*total, 1, Number(10)), "7");
  // Totalisation takes a change on any parameter as an addition.
  EXPECT_EQ(Run(*total, 0, Number(10), Direct(Number(3), Number(1)), 1), "8");
}

TEST_F(NumInFuncsTest, TheWalkGoesOnPastASourceWithoutAValue) {
  struct Row {
    std::string name;
    std::function<std::unique_ptr<TAtomIncomingFunc>()> func;
    std::vector<double> before, after;  // the sources on either side of the empty one
    uint8_t mode;
    // A walk that stopped at the empty source would give 1 for the total, 4 for the minimum, 1 for
    // the maximum and 10 - 3 = 7 for the event. The product is different: the empty source counts
    // as 0 and makes the whole product 0.
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"total", [&] { return MakeFunc<TInFunc_NumTotalize>(&attr_); }, {1}, {2}, 1, "3"},
      {"product", [&] { return MakeFunc<TInFunc_NumMultiplicative>(&attr_); }, {2}, {3}, 1, "0"},
      {"minimum", [&] { return MakeFunc<TInFunc_AtomMinimum>(&attr_); }, {4}, {2}, 1, "2"},
      {"maximum", [&] { return MakeFunc<TInFunc_AtomMaximum>(&attr_); }, {1}, {5}, 1, "5"},
      // An event withdrawing the values of the parameter from an old 10.
      {"additive event", [&] { return MakeFunc<TInFunc_NumAdditive>(&attr_); }, {3}, {4}, 0, "3"},
  };
  for (const Row& row : rows) {
    services_.Sources.clear();
    Sources(1, row.before);
    // A source that is present but has no value, which is not the same as having no source.
    services_.AddSource(1, nullptr);
    Sources(1, row.after);
    std::unique_ptr<TAtomIncomingFunc> func = row.func();
    // Full runs start without an old value; only the event needs the 10 from which it subtracts.
    const std::string got = row.mode == 1 ? Run(*func, 1, nullptr)
                                          : Run(*func, 0, Number(10), std::make_unique<TUREventIID>(wpUnset), 1);
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

TEST_F(NumInFuncsTest, TheIterativeReverseSpreadsAnEditedTotalInProportion) {
  struct Row {
    std::vector<double> elements;
    double edited;
    int16_t precision;
    std::vector<std::string> expected;
  };
  // Each share is taken from what is still left, so the rounded shares add up to the edited total.
  // For 1, 1, 2 and 10: 10 * 1 / 4 = 2.5 becomes 3, then 7 * 1 / 3 becomes 2, and the last gets
  // the remaining 5. A zero element gets 0 and leaves the rest to the others.
  const std::vector<Row> rows = {
      {{1, 1, 2}, 10, 0, {"3", "2", "5"}},
      {{1, 1, 1}, 10, 2, {"3,33", "3,34", "3,33"}},  // the middle share is 6,67 / 2, a half
      {{2, 0, 2}, 9, 0, {"5", "0", "4"}},
  };
  for (const Row& row : rows) {
    services_.Sources.clear();
    Sources(1, row.elements);
    auto total = MakeFunc<TInFunc_NumTotalize>(&attr_);
    TSingleModifier edited(nullptr, nullptr, Number(row.edited));
    // One params object serves the whole row, because it carries the state from each element to
    // the next.
    TIterativeReverseParams params(&edited, row.precision, 1, 0, &attr_, nullptr);
    // Must come once before the elements are handled; the calls below then follow the order of the
    // sources, and another order would place the roundings differently.
    total->ReverseIterate(params);
    std::vector<std::string> got;
    for (double element : row.elements) {
      params.Ref1 = Owned(Number(element));
      total->ReverseIterateDone(params);
      // The share is copied out as text before the next element reuses params.
      got.push_back(TextOf(params.Value()));
    }
    EXPECT_EQ(got, row.expected) << row.edited;
  }
}

TEST_F(NumInFuncsTest, RemainderAndQuotientRoundHalvesAwayAndTruncate) {
  struct Row {
    double a, b;
    std::string mod, div;
  };
  // Both operands are rounded to whole numbers first: 7.5 and 2 become 8 and 2, so the remainder
  // is 0 and the quotient 4. The division then truncates, so -7 by 3 gives -2 and the remainder
  // keeps the sign, -1. A zero divisor gives 0 for both. -2147483648 by -1 gives its positive
  // counterpart without overflow, while 3000000000 is refused as an operand.
  const std::vector<Row> rows = {
      {-7, 3, "-1", "-2"},
      {7.5, 2, "0", "4"},
      {7, 0, "0", "0"},
      {-2147483648.0, -1, "0", "2147483648"},
      // Halves go away from zero: 6,5 is 7 (6 to the even neighbour), -6,5 is -7, 2,5 is 3.
      {6.5, 4, "3", "1"},
      {-6.5, 4, "-3", "-1"},
      {10, 2.5, "1", "3"},
      {3000000000.0, 7, "Invalid floating point operation", "Invalid floating point operation"},
  };
  for (const Row& row : rows) {
    services_.Sources.clear();
    Sources(1, {row.a});
    Sources(2, {row.b});
    std::string mod, div;
    const std::string mod_error = ErrorText([&] { mod = Run(*MakeFunc<TInFunc_Mod>(&attr_), 1, nullptr); }, "");
    const std::string div_error = ErrorText([&] { div = Run(*MakeFunc<TInFunc_Div>(&attr_), 1, nullptr); }, "");
    EXPECT_EQ(mod_error.empty() ? mod : mod_error, row.mod) << row.a << " mod " << row.b;
    EXPECT_EQ(div_error.empty() ? div : div_error, row.div) << row.a << " div " << row.b;
  }
}

TEST_F(NumInFuncsTest, WhichIdentifiersTheAggregatesAccept) {
  // The owner's own identifier, lying between the 3 and the 9 that are offered. Sum, total and
  // maximum accept only the greater one, division accepts neither, and the last two accept both.
  attr_.IDA = 5;
  struct Row {
    std::string name;
    std::function<std::unique_ptr<TCalcIncomingFunc>()> func;
    bool below, above;  // the answers for 3 and for 9
  };
  const std::vector<Row> rows = {
      {"sum", [&] { return MakeFunc<TInFunc_NumAdditive>(&attr_); }, false, true},
      {"total", [&] { return MakeFunc<TInFunc_NumTotalize>(&attr_); }, false, true},
      {"maximum", [&] { return MakeFunc<TInFunc_AtomMaximum>(&attr_); }, false, true},
      {"division", [&] { return MakeFunc<TInFunc_NumDivision>(&attr_); }, false, false},
      {"remainder", [&] { return MakeFunc<TInFunc_Mod>(&attr_); }, true, true},
      {"not smaller", [&] { return MakeFunc<TInFunc_NotSmalle>(&attr_); }, true, true},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TCalcIncomingFunc> func = row.func();
    EXPECT_EQ(func->AcceptsParam(1, Number(3).get()), row.below) << row.name;
    EXPECT_EQ(func->AcceptsParam(1, Number(9).get()), row.above) << row.name;
  }
}

TEST_F(NumInFuncsTest, ProductsAndDivisions) {
  auto product = MakeFunc<TInFunc_NumMultiplicative>(&attr_);
  EXPECT_EQ(Run(*product, 1, Number(3)), "0");  // no values: 0, not 1
  Sources(1, {2, 3});
  // 2 * 3 from the sources. Scaling the old 3 by the change from 1 to 3 would give 9, so the
  // impulse leads to a full recalculation.
  EXPECT_EQ(Run(*product, 0, Number(3), Direct(Number(1), Number(3)), 1), "6");
  services_.Sources.clear();

  auto division = MakeFunc<TInFunc_NumDivision>(&attr_);
  Sources(1, {6, 2});
  Sources(2, {0.00000000001});
  // A divisor this close to zero is treated as zero, and the quotient is 0 instead of a huge
  // number.
  EXPECT_EQ(Run(*division, 1, nullptr), "0");
  services_.Sources[2].clear();
  Sources(2, {2, 3});
  // The sources of each parameter are multiplied first: (6 * 2) / (2 * 3) = 2.
  EXPECT_EQ(Run(*division, 1, nullptr), "2");
  // A source without a value makes the product 0.
  services_.AddSource(2, nullptr);
  // The divisor is now 0, so the zero rule above applies to it.
  EXPECT_EQ(Run(*division, 1, nullptr), "0");
}

TEST_F(NumInFuncsTest, ReversingADivisionThroughZeroIsRefused) {
  auto division = MakeFunc<TInFunc_NumDivision>(&attr_);
  Sources(1, {6});
  Sources(2, {0});
  TSingleModifier edited(nullptr, nullptr, Number(4));
  TReverseParamRec rec;
  rec.Attr = &attr_;
  rec.Modifier = &edited;
  rec.ParamIndex = 1;
  const std::string refused = "реверс MUL через нуль => реверс не может быть отработан";
  // With a divisor of 0 no dividend can produce the edited 4, so there is nothing to put into
  // parameter 1.
  EXPECT_EQ(ErrorText([&] { division->ReverseParam(rec); }), refused);
  rec.ParamIndex = 2;
  // The divisor that turns 6 into 4 is 6 / 4; the present zero in parameter 2 does not matter, as
  // that is the value being replaced.
  EXPECT_EQ(TextOf(division->ReverseParam(rec).get()), "1,5");
  edited.SetNewValue(Number(0));
  // A result of 0 would need 6 / 0 as the divisor.
  EXPECT_EQ(ErrorText([&] { division->ReverseParam(rec); }), refused);
}

TEST_F(NumInFuncsTest, MinimumAndMaximum) {
  auto minimum = MakeFunc<TInFunc_AtomMinimum>(&attr_);
  auto maximum = MakeFunc<TInFunc_AtomMaximum>(&attr_);
  Sources(1, {4, 2, 9});
  EXPECT_EQ(Run(*minimum, 1, nullptr), "2");
  EXPECT_EQ(Run(*maximum, 1, nullptr), "9");
  // A beating new value is taken without a search; the minimum leaving makes one.
  services_.Reads.clear();
  EXPECT_EQ(Run(*minimum, 0, Number(2), Direct(Number(4), Number(1)), 1), "1");
  EXPECT_TRUE(services_.Reads.empty());
  // The value leaving, 3, is not the minimum, so the old 2 stands unread.
  EXPECT_EQ(Run(*minimum, 0, Number(2), Data(wpUnset, Number(3)), 1), "2");
  EXPECT_TRUE(services_.Reads.empty());
  // The value leaving equals the old minimum, and only the sources can tell the next one: of 4, 2
  // and 9 it is 2, found by reading the parameter once.
  EXPECT_EQ(Run(*minimum, 0, Number(1), Data(wpUnset, Number(1)), 1), "2");
  EXPECT_EQ(services_.Reads[1], 1);
}

TEST_F(NumInFuncsTest, AnEmptyDateOnlyBecomesTheMinimumAsTheFirstValue) {
  Owner(11);
  auto minimum = MakeFunc<TInFunc_AtomMinimum>(&attr_);
  auto date = [](uint32_t day) { return std::make_unique<TAtomVal>(TAtomDate::CreateFrom(day)); };
  services_.AddSource(1, date(700000));
  // The empty date stands between two filled ones, where it must neither replace 700000 nor end
  // the search.
  services_.AddSource(1, std::make_unique<TAtomVal>(std::make_unique<TAtomDate>()));
  services_.AddSource(1, date(700005));
  EXPECT_EQ(Run(*minimum, 1, nullptr), TextOf(date(700000).get()));
}

TEST_F(NumInFuncsTest, NotSmallerThanTheSourcePlusDelta) {
  auto not_smaller = MakeFunc<TInFunc_NotSmalle>(&attr_);
  EXPECT_EQ(Run(*not_smaller, 1, Number(5)), "<nil>");  // an empty source empties the result
  Sources(1, {3});
  Sources(2, {1.5});
  // The bound is 3 + 1.5 = 4.5: the old 5 is above it and stays, while the old 4 in the next run
  // is raised to it.
  EXPECT_EQ(Run(*not_smaller, 1, Number(5)), "5");
  EXPECT_EQ(Run(*not_smaller, 0, Number(4)), "4,5");
  // Reversed: the source takes min(edited - delta, its value).
  TSingleModifier edited(nullptr, nullptr, Number(10));
  TReverseParamRec rec;
  rec.Attr = &attr_;
  rec.Modifier = &edited;
  rec.ParamIndex = 1;
  // min(10 - 1.5, 3) = 3: a generous result does not push the source up.
  EXPECT_EQ(TextOf(not_smaller->ReverseParam(rec).get()), "3");
  edited.SetNewValue(Number(2));
  // min(2 - 1.5, 3) = 0.5: the source is lowered just far enough to allow the edited result.
  EXPECT_EQ(TextOf(not_smaller->ReverseParam(rec).get()), "0,5");
  // Another type is refused.
  Owner(kIDTString);
  // The type is checked on the owner at run time, so the functional made for a number attribute
  // refuses once that attribute becomes a string.
  EXPECT_EQ(ErrorText([&] { Run(*not_smaller, 1, nullptr); }), "Тип данных в функционале не поддерживается");
}

}  // namespace
}  // namespace qx::test
