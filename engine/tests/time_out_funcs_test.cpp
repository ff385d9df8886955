// The outgoing functionals that take dates, times, events and intervals apart: the parts of a date
// and the bounds of its month and year, the parts of a time and whether it is after noon, the two
// halves of an event, the length of an interval by its type and its bounds, and their positions in
// the registry.
#include "engine/outgoing/time_out_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/fake_services.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/values/transact_errors.h"

namespace qx::test {
namespace {

// Type codes handed to decl_.Type. The date, time and event codes come back in the registry test
// as the source types 11, 12 and 13.
constexpr int32_t kString = 10, kDate = 11, kTime = 12, kEvent = 13, kNumber = 15;

// Builds the functional from its class object, as a TFunctional in place 0. The cast is unchecked
// and holds because the class passed in is F's own. Release hands ownership to the returned
// pointer, so the object is never owned twice.
template <class F>
std::unique_ptr<F> Make(TAttr* owner) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, 0);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

// Starts from a zero atom of class A and lets SetText read the calendar text into it.
template <class A>
std::unique_ptr<TCustomVal> Calendar(const std::string& text) {
  auto value = std::make_unique<TAtomVal>(A::CreateFrom(0));
  value->SetText(text);
  return value;
}
// Expected texts go through the same reading and printing as the answers, so the tests do not
// depend on how a date or a time is displayed.
std::string DateText(const std::string& text) { return ValText(Calendar<TAtomDate>(text).get()); }
std::string TimeText(const std::string& text) { return ValText(Calendar<TAtomTime>(text).get()); }

// The bound class is chosen before the texts are set, so that each text is read as a value of that
// class. The order of low and high is not checked here, and the row of reversed dates relies on
// that.
std::unique_ptr<TCustomVal> Range(TAtomClass bounds, const std::string& low, const std::string& high) {
  auto range = std::make_unique<TAtomRange>();
  range->SetBoundClass(bounds);
  range->LowBound()->SetText(low);
  range->HighBound()->SetText(high);
  return std::make_unique<TAtomVal>(std::move(range));
}

class TimeOutFuncsTest : public ::testing::Test {
protected:
  // Reshapes the one attribute that the functional and the exec share, so it has to run before
  // Answer. For the length of an interval, exactness carries the unit: in the rows below 2 is
  // months, 3 days, 4 hours and 5 minutes.
  void Owner(int32_t idt, uint8_t complex = vcSimple, int16_t exactness = 0) {
    attr_.AType = decl_.Type(idt);
    attr_.Physic = MakeValuePhysic(0, 0, vmInside, complex);
    attr_.Exactness = exactness;
  }
  // "nil" for no result, "[nil]" for a result holding no value, else the value's text.
  template <class F>
  std::string Answer(std::unique_ptr<TCustomVal> stored) {
    TOutExec exec;
    exec.Attr = &attr_;
    // With no stored value SourceRef stays empty, which keeps a missing source apart from a source
    // whose value is null.
    if (stored != nullptr) exec.SourceRef = std::make_unique<TValRef>(std::move(stored));
    // The functional is a temporary that is destroyed at the end of this statement, while the
    // result is still read afterwards.
    std::unique_ptr<TOutResult> result = Make<F>(&attr_)->Calculate(exec);
    if (result == nullptr) return "nil";
    if (result->ValueRef == nullptr || result->ValueRef->Val() == nullptr) return "[nil]";
    return ValText(result->ValueRef->Val());
  }

  TStandardDeclaration decl_;
  TFakeFuncServices services_;
  TAttr attr_;
};

TEST_F(TimeOutFuncsTest, APartOfADateOrTheBoundOfItsMonthOrYear) {
  Owner(kDate);
  // Answer takes ownership of its argument, so each call needs a fresh date.
  auto date = [] { return Calendar<TAtomDate>("15.02.2006"); };
  EXPECT_EQ(Answer<TOutFunc_DataYear>(date()), "2006");
  EXPECT_EQ(Answer<TOutFunc_DataMonth>(date()), "2");
  EXPECT_EQ(Answer<TOutFunc_DataDay>(date()), "15");
  EXPECT_EQ(Answer<TOutFunc_DataMonthFirstDate>(date()), DateText("01.02.2006"));
  EXPECT_EQ(Answer<TOutFunc_DataMonthLastDate>(date()), DateText("28.02.2006"));
  EXPECT_EQ(Answer<TOutFunc_DataYearFirstDate>(date()), DateText("01.01.2006"));
  EXPECT_EQ(Answer<TOutFunc_DataYearLastDate>(date()), DateText("31.12.2006"));
  // 2004 is a leap year, so February ends on the 29th, against the 28th for 2006 above.
  EXPECT_EQ(Answer<TOutFunc_DataMonthLastDate>(Calendar<TAtomDate>("10.02.2004")), DateText("29.02.2004"));
  // A missing or null date gives no result at all, not an empty value.
  auto null_date = std::make_unique<TAtomVal>(TAtomDate::CreateFrom(0));
  null_date->Atom()->Clear();
  EXPECT_EQ(Answer<TOutFunc_DataYear>(std::move(null_date)), "nil");
  EXPECT_EQ(Answer<TOutFunc_DataMonthLastDate>(nullptr), "nil");
}

TEST_F(TimeOutFuncsTest, APartOfATimeAMissingOneBeingMidnight) {
  Owner(kTime);
  struct Row {
    const char* time;  // nullptr: no stored value
    std::string hour, minute, second, after_noon;
  };
  // The texts of true and false are taken from the logic atom itself, not written out in the rows.
  const std::string yes = ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(true)).get());
  const std::string no = ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(false)).get());
  // Noon itself is not after noon: 12:00:00 answers no and 12:00:01 answers yes. A missing time
  // answers as 00:00:00, unlike a missing date, which gives no result.
  for (const Row& row : {Row{nullptr, "0", "0", "0", no}, Row{"12:00:00", "12", "0", "0", no},
                         Row{"12:00:01", "12", "0", "1", yes}, Row{"22:15:03", "22", "15", "3", yes}}) {
    // Four functionals each consume a value, so the lambda builds a new one per call, or a null
    // pointer for the missing row.
    auto stored = [&] { return row.time == nullptr ? nullptr : Calendar<TAtomTime>(row.time); };
    const std::string name = row.time == nullptr ? "missing" : row.time;
    EXPECT_EQ(Answer<TOutFunc_TimeHour>(stored()), row.hour) << name;
    EXPECT_EQ(Answer<TOutFunc_TimeMinute>(stored()), row.minute) << name;
    EXPECT_EQ(Answer<TOutFunc_TimeSecond>(stored()), row.second) << name;
    EXPECT_EQ(Answer<TOutFunc_TimeIsAfterNoon>(stored()), row.after_noon) << name;
  }
}

TEST_F(TimeOutFuncsTest, TheDateAndTheTimeOfAnEvent) {
  Owner(kEvent);
  EXPECT_EQ(Answer<TOutFunc_EventDate>(Calendar<TAtomEvent>("15.02.2006 23:59:59")), DateText("15.02.2006"));
  EXPECT_EQ(Answer<TOutFunc_EventTime>(Calendar<TAtomEvent>("15.02.2006 23:59:59")), TimeText("23:59:59"));
  // A missing event is not "nil" here: it answers with the first day of the calendar, just as a
  // missing time answers with midnight.
  EXPECT_EQ(Answer<TOutFunc_EventDate>(nullptr), DateText("01.01.0001"));
}

TEST_F(TimeOutFuncsTest, TheLengthOfAnIntervalByItsType) {
  struct Row {
    const char* name;
    int32_t owner;
    int16_t unit;
    TAtomClass bounds;
    std::string low, high, expected;
  };
  // The 59 days are 31 of January plus 28 of February, so the upper bound itself is not counted.
  // The same two dates make 2 when the unit is months. Equal bounds give a result without a value,
  // not "0", and reversed bounds give a negative length.
  const std::vector<Row> rows = {
      {"numbers", kNumber, 0, TAtomFloat::Class(), "3", "10", "7"},
      {"equal numbers", kNumber, 0, TAtomFloat::Class(), "4", "4", "[nil]"},
      {"dates in days", kDate, 3, TAtomDate::Class(), "01.01.2006", "01.03.2006", "59"},
      {"dates in months", kDate, 2, TAtomDate::Class(), "01.01.2006", "01.03.2006", "2"},
      {"times in minutes", kTime, 5, TAtomTime::Class(), "10:00:00", "11:30:00", "90"},
      {"events in hours", kEvent, 4, TAtomEvent::Class(), "15.02.2006 23:00:00", "16.02.2006 02:00:00", "3"},
      {"reversed dates", kDate, 3, TAtomDate::Class(), "01.03.2006", "01.01.2006", "-59"},
  };
  for (const Row& row : rows) {
    Owner(row.owner, vcInterval, row.unit);
    EXPECT_EQ(Answer<TOutFunc_RangeLen>(Range(row.bounds, row.low, row.high)), row.expected) << row.name;
  }
  // Strings have no length between bounds, so the functional must throw. The error is not quiet
  // and points at the very attribute the exec was given.
  Owner(kString, vcInterval);
  try {
    Answer<TOutFunc_RangeLen>(Range(TAtomString::Class(), "а", "я"));
    ADD_FAILURE() << "a string interval has a length";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "неизвестный тип значения");
    EXPECT_FALSE(e.Quiet);
    EXPECT_EQ(e.Attr(), &attr_);
  }
  // A plain number and a missing value give no result at all, unlike equal bounds, which give a
  // result holding no value.
  Owner(kNumber);
  EXPECT_EQ(Answer<TOutFunc_RangeLen>(std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(5))), "nil");
  EXPECT_EQ(Answer<TOutFunc_RangeLen>(nullptr), "nil");
}

TEST_F(TimeOutFuncsTest, TheBoundsOfAnInterval) {
  Owner(kDate, vcInterval);
  EXPECT_EQ(Answer<TOutFunc_RangeFirstVal>(Range(TAtomDate::Class(), "01.01.2006", "01.03.2006")),
            DateText("01.01.2006"));
  EXPECT_EQ(Answer<TOutFunc_RangeSecondVal>(Range(TAtomDate::Class(), "01.01.2006", "01.03.2006")),
            DateText("01.03.2006"));
  // A single date is not treated as an interval with equal bounds: it gives no result, even though
  // the owner is declared as an interval.
  EXPECT_EQ(Answer<TOutFunc_RangeFirstVal>(Calendar<TAtomDate>("01.01.2006")), "nil");
  EXPECT_EQ(Answer<TOutFunc_RangeSecondVal>(nullptr), "nil");
}

TEST_F(TimeOutFuncsTest, EveryClassHasItsRegistryPosition) {
  // The function manager is set up first and the outgoing functionals after it; the lookups by
  // name below need both.
  FuncManagerInitialize();
  OutFuncSimplestInitialize();
  struct Row {
    const char* name;
    const char* caption;
    uint8_t source_idt, source_shapes;
  };
  const std::vector<Row> rows = {
      {"TOutFunc_DataYear", "Номер года", 11, 172},
      {"TOutFunc_DataMonth", "Номер месяца", 11, 172},
      {"TOutFunc_DataDay", "Номер дня", 11, 172},
      {"TOutFunc_DataMonthFirstDate", "Начало месяца", 11, 168},
      {"TOutFunc_DataMonthLastDate", "Конец месяца", 11, 168},
      {"TOutFunc_DataYearFirstDate", "Начало года", 11, 168},
      {"TOutFunc_DataYearLastDate", "Конец года", 11, 168},
      {"TOutFunc_TimeHour", "Час", 12, 172},
      {"TOutFunc_TimeMinute", "Минута", 12, 172},
      {"TOutFunc_TimeSecond", "Секунда", 12, 172},
      {"TOutFunc_TimeIsAfterNoon", "После полудня", 12, 172},
      {"TOutFunc_EventDate", "Дата", 13, 172},
      {"TOutFunc_EventTime", "Время", 13, 172},
      {"TOutFunc_RangeLen", "Протяженность интервала", 2, 164},
      {"TOutFunc_RangeFirstVal", "Первое значение интервала", 2, 164},
      {"TOutFunc_RangeSecondVal", "Второе значение интервала", 2, 164},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TFunctional> made = FuncManager().CreateFuncByName(fkOutgoing, row.name, 0, &attr_);
    // An assertion, not an expectation, because the next lines dereference the pointer.
    ASSERT_NE(made, nullptr) << row.name;
    EXPECT_EQ(made->ClassName(), row.name);
    // The unchecked cast relies on the lookup having been made among the outgoing functionals.
    const TOutFuncDecl* decl = static_cast<TOutgoingFunc&>(*made).OutDecl();
    ASSERT_NE(decl, nullptr) << row.name;
    EXPECT_EQ(decl->Caption, row.caption);
    EXPECT_EQ(decl->Sign, row.caption);
    EXPECT_EQ(decl->SourceIDT, row.source_idt) << row.name;
    EXPECT_EQ(decl->SourceShapes, row.source_shapes) << row.name;
    EXPECT_EQ(decl->AcceptsReverse, 0) << row.name;
  }
}

}  // namespace
}  // namespace qx::test
