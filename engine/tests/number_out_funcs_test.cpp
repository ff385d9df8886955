// The outgoing functionals that compute with numbers: the zero test, plus and minus one both ways,
// the distribution of a sum over the targets of a route, and the weight of an interval of days and
// the date a weight is reached over a dated list of daily weights.
#include "engine/outgoing/number_out_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/tests/fake_services.h"
#include "engine/tests/in_func_test_support.h"
#include "engine/tests/out_func_test_support.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

constexpr int32_t kNumber = 15, kDate = 11;

std::unique_ptr<TValRef> NumberRef(double x) {
  return std::make_unique<TValRef>(std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(x)));
}

std::unique_ptr<TAtomDate> Date(const std::string& text) {
  std::unique_ptr<TAtomDate> date = TAtomDate::CreateFrom(0);
  date->SetText(text);
  return date;
}
std::string DateText(const std::string& text) { return ValText(std::make_unique<TAtomVal>(Date(text)).get()); }

std::string TextOfResult(const std::unique_ptr<TOutResult>& result) {
  if (result == nullptr) return "nil";
  return TValRef::Val(result->ValueRef.get()) == nullptr ? "[nil]" : ValText(result->ValueRef->Val());
}

class NumberOutFuncsTest : public ::testing::Test {
protected:
  NumberOutFuncsTest() {
    attr_.AType = decl_.Type(kNumber);
    attr_.Physic = PhysicSingle;
  }
  template <class F>
  std::string Answer(std::unique_ptr<TValRef> stored, std::unique_ptr<TValRef> far = nullptr) {
    TOutExec exec;
    exec.Attr = &attr_;
    exec.SourceRef = std::move(stored);
    exec.FarRef = std::move(far);
    return TextOfResult(MakeFunc<F>(&attr_, 0)->Calculate(exec));
  }
  // The weights {01.01.2006: 2, 11.01.2006: 3} (an inner list, dates to numbers).
  std::unique_ptr<TValRef> Weights(const std::vector<std::pair<std::string, double>>& pairs) {
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.Type(kNumber);
    list->KeyType = decl_.Type(kDate);
    for (const auto& [key, weight] : pairs) list->Add(Date(key).get(), TAtomFloat::CreateFrom(weight).get());
    return std::make_unique<TValRef>(std::move(list));
  }
  // The same with number keys: a list of any atoms may key its weights by plain floats.
  std::unique_ptr<TValRef> NumberKeyedWeights(const std::vector<std::pair<double, double>>& pairs) {
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.Type(kNumber);
    list->KeyType = decl_.Type(kNumber);
    for (const auto& [key, weight] : pairs)
      list->Add(TAtomFloat::CreateFrom(key).get(), TAtomFloat::CreateFrom(weight).get());
    return std::make_unique<TValRef>(std::move(list));
  }
  std::unique_ptr<TValRef> Interval(const std::string& low, const std::string& high) {
    auto range = std::make_unique<TAtomRange>();
    range->SetBoundClass(TAtomDate::Class());
    if (!low.empty()) range->LowBound()->SetText(low);
    if (!high.empty()) range->HighBound()->SetText(high);
    return std::make_unique<TValRef>(std::make_unique<TAtomVal>(std::move(range)));
  }

  TStandardDeclaration decl_;
  TFakeFuncServices services_;
  TAttr attr_;
};

TEST_F(NumberOutFuncsTest, ZeroTestAndPlusMinusOneBothWays) {
  const std::string yes = ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(true)).get());
  const std::string no = ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(false)).get());
  EXPECT_EQ(Answer<TOutFunc_NumberEqualZero>(nullptr), yes);
  EXPECT_EQ(Answer<TOutFunc_NumberEqualZero>(NumberRef(0)), yes);
  EXPECT_EQ(Answer<TOutFunc_NumberEqualZero>(NumberRef(0.5)), no);
  EXPECT_EQ(Answer<TOutFunc_NumberInc>(nullptr), "1");
  EXPECT_EQ(Answer<TOutFunc_NumberInc>(NumberRef(41)), "42");
  EXPECT_EQ(Answer<TOutFunc_NumberDec>(nullptr), "-1");
  EXPECT_EQ(Answer<TOutFunc_NumberDec>(NumberRef(41)), "40");
  struct Row {
    bool inc;
    std::unique_ptr<TValRef> edited;
    std::string stored;
  };
  Row rows[] = {{true, NumberRef(10), "9"}, {false, NumberRef(10), "11"}, {true, nullptr, "[nil]"}};
  for (Row& row : rows) {
    SCOPED_TRACE(std::string(row.inc ? "+1 " : "-1 ") + row.stored);
    TSingleModifier modifier(nullptr, nullptr, nullptr);
    TSingleReverseExec reverse(&modifier, &attr_, TValRef::Val(row.edited.get()));
    if (row.inc)
      MakeFunc<TOutFunc_NumberInc>(&attr_, 0)->ReverseExecute(reverse);
    else
      MakeFunc<TOutFunc_NumberDec>(&attr_, 0)->ReverseExecute(reverse);
    EXPECT_EQ(modifier.NewValue() == nullptr ? "[nil]" : ValText(modifier.NewValue()), row.stored);
    if (row.edited != nullptr) {
      EXPECT_EQ(ValText(row.edited->Val()), "10");  // the edited value stays
    }
  }
}

// The shares of one distribution, target after target, with the state left after each.
TEST_F(NumberOutFuncsTest, ADistributionRoundsEachShareOfWhatIsLeft) {
  struct Row {
    const char* name;
    double sum, near_base;
    int16_t precision;
    std::vector<double> bases;
    std::vector<double> shares, rest_sums;
  };
  const std::vector<Row> rows = {
      {"halves away from zero", 10, 3, 0, {1, 1, 1}, {3, 4, 3}, {7, 3, 0}},
      {"a negative sum", -10, 3, 0, {1, 1, 1}, {-3, -4, -3}, {7, 3, 0}},
      {"no base left", 10, 0, 0, {1}, {0}, {10}},
      {"cents", 1, 3, 2, {1, 1, 1}, {0.33, 0.34, 0.33}, {0.67, 0.33, 0}},
      // 1.6 rounds to 2, more than the 1 left: one unit of the precision is given back.
      {"rounding takes too much", 1, 1, 0, {1.6}, {1}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto func = MakeFunc<TOutFunc_NumDistribution>(&attr_, 0);
    TMemIterateParams params;
    params.Word = row.precision;
    params.Refs[0] = NumberRef(row.sum);
    params.Refs[1] = NumberRef(row.near_base);
    func->IterateBegin(params);
    auto* state = dynamic_cast<TNumDistributionSafe*>(params.State());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Negative, row.sum < 0 ? 1 : 0);
    double rest_base = row.near_base;
    for (size_t i = 0; i < row.bases.size(); ++i) {
      params.Refs[3] = NumberRef(row.bases[i]);
      func->IterateStep(params);
      rest_base -= row.bases[i];
      EXPECT_NEAR(static_cast<double>(ValFloat(params.Second())), row.shares[i], 1e-12) << i;
      EXPECT_NEAR(static_cast<double>(state->RestSum), row.rest_sums[i], 1e-12) << i;
      EXPECT_EQ(static_cast<double>(state->RestBase), rest_base) << i;
    }
  }
}

TEST_F(NumberOutFuncsTest, TheWeightOfAnIntervalOfDays) {
  const std::vector<std::pair<std::string, double>> weights = {{"01.01.2006", 2}, {"11.01.2006", 3}};
  struct Row {
    std::string low, high, weight;
  };
  for (const Row& row : {
           Row{"06.01.2006", "15.01.2006", "25"},  // 5 days at 2, 5 at 3
           Row{"01.01.2006", "01.01.2006", "2"},
           Row{"10.01.2006", "11.01.2006", "5"},
           Row{"20.12.2005", "05.01.2006", "10"},  // the days before the first key weigh nothing
           Row{"20.12.2005", "31.12.2005", "[nil]"},
           Row{"15.01.2006", "06.01.2006", "[nil]"},
           Row{"", "15.01.2006", "[nil]"},
       }) {
    SCOPED_TRACE(row.low + " - " + row.high);
    EXPECT_EQ(Answer<TOutFunc_WeightByInterval>(Weights(weights), Interval(row.low, row.high)), row.weight);
  }
  EXPECT_EQ(Answer<TOutFunc_WeightByInterval>(Weights({}), Interval("06.01.2006", "15.01.2006")), "[nil]");
  EXPECT_EQ(Answer<TOutFunc_WeightByInterval>(nullptr, Interval("06.01.2006", "15.01.2006")), "[nil]");
}

TEST_F(NumberOutFuncsTest, TheDateAWeightIsReached) {
  attr_.KeyType = decl_.Type(kDate);
  struct Row {
    std::vector<std::pair<std::string, double>> weights;
    double weight;
    std::string date;  // empty: no value
  };
  const std::vector<std::pair<std::string, double>> two = {{"01.01.2006", 2}, {"11.01.2006", 3}};
  for (const Row& row : {
           Row{two, 0, "01.01.2006"},
           Row{two, 10, "06.01.2006"},
           Row{two, 11, "07.01.2006"},  // 5.5 days round up inside a span
           Row{two, 20, "11.01.2006"},
           Row{two, 26, "13.01.2006"},  // 2 days after the last key
           Row{two, 28, "13.01.2006"},  // 2.67 days are cut after the last key
           Row{two, -1, ""},
           Row{{{"01.01.2006", 2}, {"11.01.2006", 0}}, 26, ""},  // never reached at a rate of 0
       }) {
    SCOPED_TRACE(row.weight);
    EXPECT_EQ(Answer<TOutFunc_GetDateByWeight>(Weights(row.weights), NumberRef(row.weight)),
              row.date.empty() ? "[nil]" : DateText(row.date));
  }
}

TEST_F(NumberOutFuncsTest, AWeightReachedPastTheDateLimitGivesTheDayBeforeTheLastKey) {
  attr_.KeyType = decl_.Type(kDate);
  // The last day a weight may reach is the one before the limit.
  const double first = static_cast<double>(Date("01.01.2006")->AsFloat());
  const double last = static_cast<double>(Date("30.12.25599")->AsFloat());
  ASSERT_GT(last, first);
  struct Row {
    double rate, weight;
    std::string date;
  };
  for (const Row& row : {
           Row{1, last - first, "30.12.25599"},
           Row{1, last - first + 1, "31.12.2005"},
           Row{1, 1e9, "31.12.2005"},
           // More days than a 64-bit integer holds, of either sign of the rate.
           Row{0.000001, 1e15, "31.12.2005"},
           Row{-0.000001, 1e15, "31.12.2005"},
           Row{1e-300, 1, "31.12.2005"},
       }) {
    SCOPED_TRACE(std::to_string(row.rate) + " " + std::to_string(row.weight));
    EXPECT_EQ(Answer<TOutFunc_GetDateByWeight>(Weights({{"01.01.2006", row.rate}}), NumberRef(row.weight)),
              DateText(row.date));
  }
}

TEST_F(NumberOutFuncsTest, KeysBeyondAnyDayAreHeldToTheFloatRange) {
  attr_.KeyType = decl_.Type(kDate);
  const double first = static_cast<double>(Date("01.01.2006")->AsFloat());
  struct Row {
    double far_key, weight;
    std::string date;
  };
  for (const Row& row : {
           Row{1e30, 26, "14.01.2006"},  // 13 days at 2 come before the far key
           Row{1e300, 20, "11.01.2006"},
           Row{first + 10, 26, "13.01.2006"},  // a near key for contrast: 20 by it, 2 days at 3 after
       }) {
    SCOPED_TRACE(row.far_key);
    EXPECT_EQ(Answer<TOutFunc_GetDateByWeight>(NumberKeyedWeights({{first, 2}, {row.far_key, 3}}),
                                               NumberRef(row.weight)),
              DateText(row.date));
  }
}

}  // namespace
}  // namespace qx::test
