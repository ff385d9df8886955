// The list incoming functionals: rebuilding the list of values (with the unique-key check off and
// the progress lines of a buffered recalculation), the overlap test of a list of intervals, the
// intersection and union of two lists over a stale result, and the value at the greatest key.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/incoming/list_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_time.h"
#include "model/values/list_values.h"
#include "platform/files.h"

namespace qx::test {
namespace {

using TPairs = std::vector<std::pair<double, std::string>>;

class ListInFuncsTest : public InFuncTest {
protected:
  void SetUp() override {
    attr_.AType = decl_.Type(kIDTString);
    attr_.KeyType = decl_.Type(kIDTNumber);
    attr_.Physic = MakeValuePhysic(0, 1, vmInside, vcSimple);
    result_ = std::make_unique<TListModifier>(NewList({}));
  }
  std::unique_ptr<TInnerListVal> NewList(const TPairs& pairs) {
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.Type(kIDTString);
    list->KeyType = decl_.Type(kIDTNumber);
    for (const auto& [key, value] : pairs)
      list->Add(TAtomFloat::CreateFrom(key).get(), TAtomString::CreateFrom(value).get());
    return list;
  }
  // A run over the result list; its elements as "key:value ...".
  std::string Run(TListIncomingFunc& func, uint8_t mode, std::unique_ptr<TInImpulseData> data = nullptr,
                  int32_t param = 0) {
    TIncomingImpulse impulse;
    impulse.SetNumber(param);
    impulse.SetData(std::move(data));
    TFullInExec exec(impulse.Data() != nullptr ? &impulse : nullptr, nullptr, result_.get(), &attr_, 0);
    func.Execute(exec, mode);
    return Elements(*result_->List());
  }
  static std::string Elements(TListVal& list) { return ListElements(list); }

  std::unique_ptr<TListModifier> result_;
};

TEST_F(ListInFuncsTest, TheListOfValuesHoldsEverySourceValueWithItsKey) {
  auto values = MakeFunc<TInFunc_ListOfValues>(&attr_);
  result_->List()->Unique = true;
  result_->List()->Add(TAtomFloat::CreateFrom(9).get(), TAtomString::CreateFrom("old").get());
  // Two sources with one key: the rebuild runs with the unique-key check off and restores it.
  for (auto [key, value] : TPairs{{1, "а"}, {1, "б"}, {2, "в"}}) {
    services_.AddSource(1, Text(value));
    services_.Keys[1].push_back(Number(key));
  }
  EXPECT_EQ(Run(*values, 1), "1:а 1:б 2:в");
  EXPECT_TRUE(result_->List()->Unique);

  // A source changing its value, leaving and coming back.
  EXPECT_EQ(Run(*values, 0, std::make_unique<TDirectIID>(Owned(Text("в")), Owned(Number(2)), Owned(Text("г"))), 1),
            "1:а 1:б 2:г");
  EXPECT_EQ(Run(*values, 0,
                std::make_unique<TURDataIID>(wpUnset, Owned(Text("а")), Owned(Number(1))), 1),
            "1:б 2:г");
  // Removing what is not there is an error of the wave.
  EXPECT_EQ(ErrorText([&] {
              Run(*values, 0,
                  std::make_unique<TURDataIID>(wpUnset, Owned(Text("я")), Owned(Number(5))),
                  1);
            }),
            "элемент списка не найден:  value=я/5");
  // A source without a value or key adds nothing, and the walk goes on to the next one.
  services_.Sources.clear();
  services_.Keys.clear();
  for (auto [key, value] : TPairs{{1, "а"}, {0, ""}, {3, "д"}}) {
    services_.AddSource(1, value.empty() ? nullptr : Text(value));
    services_.Keys[1].push_back(value.empty() ? nullptr : Number(key));
  }
  EXPECT_EQ(Run(*values, 1), "1:а 3:д");
}

TEST_F(ListInFuncsTest, ABufferedRecalculationLogsEveryFiveHundredPairs) {
  const std::string dir = MakePrivateTempDir("qxlif");
  const std::string log_name = dir + "/list.log";
  SysLogShutdown();
  SysLogInit(kSysLogToFile, log_name, "");
  attr_.Name = "Строки";
  attr_.RecalcBuffered = true;
  for (int i = 1; i <= 1200; ++i) {
    services_.AddSource(1, Text("v"));
    services_.Keys[1].push_back(Number(i));
  }
  auto values = MakeFunc<TInFunc_ListOfValues>(&attr_);
  Run(*values, 1);
  EXPECT_EQ(result_->List()->Count(), 1200);
  const std::string name = attr_.FullName();
  EXPECT_EQ(SysLogChannelLines(log_name, "omInFuncSimplest"),
            (std::vector<std::string>{"Идет пересчет: 500 из 1200: " + name + " ",
                                      "Идет пересчет: 1000 из 1200: " + name + " "}));
  SysLogShutdown();
  std::filesystem::remove_all(dir);
}

TEST_F(ListInFuncsTest, IntersectionAndUnionOverAStaleResult) {
  const TPairs abc = {{1, "a"}, {2, "b"}, {3, "c"}}, bcd = {{2, "b"}, {3, "c"}, {4, "d"}};
  services_.AddSource(1, NewList(abc));
  services_.AddSource(2, NewList(bcd));
  result_ = std::make_unique<TListModifier>(NewList({{1, "a"}, {2, "b"}}));
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ListIntersection>(&attr_), 1), "2:b 3:c");
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ListUnion>(&attr_), 1), "1:a 2:b 3:c 4:d");
  // A missing list: the intersection is empty, the union the other list.
  services_.Sources[1].clear();
  services_.Sources[2].clear();
  services_.AddSource(2, NewList({{7, "x"}}));
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ListUnion>(&attr_), 1), "7:x");
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ListIntersection>(&attr_), 1), "");
  services_.Sources[2].clear();
  result_ = std::make_unique<TListModifier>(NewList({{7, "x"}}));
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ListUnion>(&attr_), 1), "");
}

TEST_F(ListInFuncsTest, ElementImpulsesOfIntersectionAndUnion) {
  services_.AddSource(1, NewList({{1, "a"}, {2, "b"}}));
  services_.AddSource(2, NewList({{2, "b"}, {3, "c"}}));
  auto both = MakeFunc<TInFunc_ListIntersection>(&attr_);
  auto either = MakeFunc<TInFunc_ListUnion>(&attr_);
  // The impulse's atoms are borrowed: the test keeps them.
  std::vector<std::unique_ptr<TAtomValue>> atoms;
  auto element = [&](std::unique_ptr<TListInsDelIID> data, double key, const char* value) {
    atoms.push_back(TAtomFloat::CreateFrom(key));
    data->SetKey(atoms.back().get());
    atoms.push_back(TAtomString::CreateFrom(value));
    data->SetData(atoms.back().get());
    return data;
  };
  // "c" inserted into the first list: now in both.
  result_ = std::make_unique<TListModifier>(NewList({{2, "b"}}));
  EXPECT_EQ(Run(*both, 0, element(std::make_unique<TListInsertIID>(), 3, "c"), 1), "2:b 3:c");
  // "a" deleted from the first list: the union keeps it only while the second holds it.
  result_ = std::make_unique<TListModifier>(NewList({{1, "a"}, {2, "b"}, {3, "c"}}));
  EXPECT_EQ(Run(*either, 0, element(std::make_unique<TListDeleteIID>(), 1, "a"), 1), "2:b 3:c");
  EXPECT_EQ(Run(*either, 0, element(std::make_unique<TListDeleteIID>(), 2, "b"), 1), "2:b 3:c");
}

TEST_F(ListInFuncsTest, TheValueAtTheGreatestKey) {
  attr_.Physic = MakeValuePhysic(0, 0, vmInside, vcSimple);
  auto max_value = MakeFunc<TInFunc_ListMaxValue>(&attr_);
  InFuncTest::Owner(kIDTString);
  // An empty list gives an empty value, not nil.
  services_.AddSource(1, NewList({}));
  EXPECT_EQ(InFuncTest::Run(*max_value, 1, nullptr), "");
  services_.Sources[1].clear();
  services_.AddSource(1, NewList({{3, "в"}, {1, "а"}, {2, "б"}}));
  EXPECT_EQ(InFuncTest::Run(*max_value, 1, nullptr), "в");
  EXPECT_EQ(InFuncTest::Run(*max_value, 0, nullptr, std::make_unique<TDirectIID>(nullptr, nullptr, nullptr), 1), "");
}

// A list of number intervals.
class RangeListTest : public ListInFuncsTest {
protected:
  void SetUp() override {
    attr_.Name = "Периоды";
    attr_.AType = decl_.Type(kIDTNumber);
    attr_.KeyType = nullptr;
    attr_.Physic = MakeValuePhysic(0, 1, vmInside, vcInterval);
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.Type(kIDTNumber);
    list->Complex = vcInterval;
    result_ = std::make_unique<TListModifier>(std::move(list));
    func_ = MakeFunc<TInFunc_ListOfNonIntersectionRange>(&attr_);
    Insert(1, 5);
  }
  static std::unique_ptr<TAtomRange> Range(long double low, long double high) {
    auto range = std::make_unique<TAtomRange>();
    range->SetBoundClass(TAtomFloat::Class());
    range->SetLowBound(TAtomFloat::CreateFrom(low));
    range->SetHighBound(TAtomFloat::CreateFrom(high));
    return range;
  }
  // Inserting the interval; the error text, or "" when accepted.
  std::string Insert(long double low, long double high) {
    TFullInExec exec(nullptr, nullptr, result_.get(), &attr_, 0);
    return ErrorText([&] { func_->InsertElement(exec, nullptr, Range(low, high).get()); }, "");
  }

  std::unique_ptr<TInFunc_ListOfNonIntersectionRange> func_;
};

TEST_F(RangeListTest, IntervalsThatMeetAreRefused) {
  struct Row {
    long double low, high;
    std::string error;
  };
  const std::string overlap = "Атрибут " + attr_.FullName() + ": интервалы пересекаются";
  const std::vector<Row> rows = {
      {5, 9, overlap},  // touches [1..5]
      {0, 1, overlap},  // touches from below
      {2, 3, overlap},  // inside
      {6, 9, ""},       // next to it
      {12, 10, ""},     // reversed: never tested
      {1.1L, 1.3L, overlap},
  };
  for (const Row& row : rows) EXPECT_EQ(Insert(row.low, row.high), row.error) << static_cast<double>(row.low);
  // Parameter 2 gives the text; parameter 3 switches the test off.
  services_.AddSource(2, Text("пересечение"));
  EXPECT_EQ(Insert(4, 4.5L), "пересечение");
  services_.AddSource(3, Logic(true));
  EXPECT_EQ(Insert(4, 4.5L), "");
}

TEST_F(RangeListTest, NumberBoundsCompareExactly) {
  // Whole-number rounding would make [1.1..1.3] and [1.35..1.45] both [1..1].
  result_ = std::make_unique<TListModifier>(std::make_unique<TInnerListVal>());
  EXPECT_EQ(Insert(1.1L, 1.3L), "");
  EXPECT_EQ(Insert(1.35L, 1.45L), "");
  EXPECT_EQ(result_->List()->Count(), 2);
  attr_.ChecksSuspended = true;
  EXPECT_EQ(Insert(1.2L, 1.4L), "");
}

}  // namespace
}  // namespace qx::test
