// The date, time and event incoming functionals: shifts by calendar units with fractions carried
// down, assemblies from parts, interval lengths in the owner's time unit, each in reverse, and the
// lower and upper limits of the unit of the owner's precision.
#include "engine/incoming/time_in_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/values/transact_errors.h"

namespace qx::test {
namespace {

// Type numbers handed to Owner before a calculation. The discrete limits test also switches on
// them to choose the date, time or event functional for a row.
constexpr int32_t kDate = 11, kTime = 12, kEvent = 13;
// Owners of the interval tests. The unit comes from the owner and not from the parameters:
// 01.01.2006 to 01.03.2006 gives 59 under kDays and 2 under kMonths.
constexpr int32_t kMonths = 23, kDays = 24, kHours = 25, kMinutes = 26;

// Starts from a date atom built from 0 and then has SetText read the text into it. Time and Event
// below do the same with their own atom classes.
std::unique_ptr<TCustomVal> Date(const std::string& text) {
  auto value = std::make_unique<TAtomVal>(TAtomDate::CreateFrom(0));
  value->SetText(text);
  return value;
}
std::unique_ptr<TCustomVal> Time(const std::string& text) {
  auto value = std::make_unique<TAtomVal>(TAtomTime::CreateFrom(0));
  value->SetText(text);
  return value;
}
std::unique_ptr<TCustomVal> Event(const std::string& text) {
  auto value = std::make_unique<TAtomVal>(TAtomEvent::CreateFrom(0));
  value->SetText(text);
  return value;
}
// Expected texts take the same way through SetText and TextOf as a result does, so the tables
// compare values and don't depend on how a date, time or event is printed.
std::string DateText(const std::string& text) { return TextOf(Date(text).get()); }
std::string TimeText(const std::string& text) { return TextOf(Time(text).get()); }
std::string EventText(const std::string& text) { return TextOf(Event(text).get()); }
// Needed where a result has a fraction, since the printed decimal separator need not be the dot of
// a C++ literal. Whole numbers are written directly, such as "59".
std::string NumberText(double x) { return TextOf(Number(x).get()); }

// A parameter's value: a date, time, event or number by the text's form; "" for no source.
std::unique_ptr<TCustomVal> Param(const std::string& text) {
  // Params skips empty texts before it gets here, so this matters only to a direct call.
  if (text.empty()) return nullptr;
  // Two different dots are required, so "1.5" goes on to be a number while "15.01.2006" is a date.
  const bool dotted = text.find('.') != std::string::npos && text.find('.') != text.rfind('.');
  const bool colon = text.find(':') != std::string::npos;
  // Has to come before the two single checks: "15.01.2006 10:00:00" has both dots and colons and
  // would otherwise be taken for a date.
  if (dotted && colon) return Event(text);
  if (dotted) return Date(text);
  if (colon) return Time(text);
  // std::stod throws on text that doesn't start with a number, and it follows the C locale, so the
  // "1.5" in the tables relies on a dot as decimal separator.
  return Number(std::stod(text));
}

// A case of a full calculation: the parameters' texts and the result's text.
struct TCalcCase {
  const char* name;
  // Position i holds parameter i + 1. A list shorter than the functional's parameters leaves the
  // rest without a source, the same as "".
  std::vector<std::string> params;
  std::string expected;
};

// Runs one functional forwards (Calc) or backwards (Reverse) over the inherited services_ and
// attr_. Both replace the sources on each call, while the owner type and precision stay in attr_
// from one call to the next, so a test calls Owner before the calculations that depend on it.
class TimeInFuncsTest : public InFuncTest {
protected:
  // The sources of parameters 1 … n, "" for none.
  void Params(const std::vector<std::string>& texts) {
    // Without this a source from the previous table row would still feed a parameter that the
    // current row leaves empty.
    services_.Sources.clear();
    for (size_t i = 0; i < texts.size(); ++i)
      if (!texts[i].empty()) services_.AddSource(static_cast<int32_t>(i + 1), Param(texts[i]));
  }
  // The full calculation over the old value; the new value's text, "<nil>" for an emptied attribute.
  // A time is always a time of day: its text alone would hide 24:00:00 stored as 86400 seconds.
  template <class F>
  std::string Calc(const std::vector<std::string>& texts, std::unique_ptr<TCustomVal> old = nullptr) {
    // The old value goes in as the modifier's first argument, and a functional that writes nothing
    // leaves it as the result. With the default null old value, "writes nothing" can't be told
    // from "empties", so rows about that difference pass one.
    Params(texts);
    TSingleModifier modifier(std::move(old), nullptr, nullptr);
    TFullInExec exec(nullptr, nullptr, &modifier, &attr_, 0);
    MakeFunc<F>(&attr_)->Execute(exec, 1);
    // The cast gives null for dates, events, numbers and an emptied attribute, so the range check
    // applies to times alone. The largest allowed value is 86399, which is 23:59:59.
    if (auto* time = dynamic_cast<const TAtomTime*>(ValAtom(modifier.NewValue()))) {
      EXPECT_LT(time->Value(), 86400u);
    }
    return TextOf(modifier.NewValue());
  }
  // What the parameter must take for the edited result.
  template <class F>
  std::string Reverse(int32_t param, const std::vector<std::string>& texts, std::unique_ptr<TCustomVal> edited) {
    Params(texts);
    // The edited result takes the third place here, and there is no old value. The record below
    // only points at the modifier and attr_, so both must live until ReverseParam returns.
    TSingleModifier modifier(nullptr, nullptr, std::move(edited));
    TReverseParamRec rec;
    rec.Attr = &attr_;
    rec.ParamIndex = param;
    rec.Modifier = &modifier;
    return TextOf(MakeFunc<F>(&attr_)->ReverseParam(rec).get());
  }
};

TEST_F(TimeInFuncsTest, ShiftsMoveByEachGivenAmountInItsUnit) {
  // The parameters of a date shift are the date, years, months, days, hours, minutes and seconds.
  // An amount's fraction uses the month reached: 0.5 month from 01.02.2005 is 14 of 28 days,
  // giving 15.02.2005.
  Owner(kDate);
  const std::vector<TCalcCase> dates = {
      {"a year and two months", {"15.01.2006", "1", "2"}, DateText("15.03.2007")},
      {"36 hours keep the date", {"31.01.2005", "", "", "", "36"}, DateText("01.02.2005")},
      {"a day and a half", {"31.01.2005", "", "", "1.5"}, DateText("01.02.2005")},
      {"each amount on its own: 12 hours and 720 minutes stay the day",
       {"31.01.2005", "", "", "", "12", "720"},
       DateText("31.01.2005")},
      {"half a month of 28 days", {"01.02.2005", "", "0.5"}, DateText("15.02.2005")},
      {"backwards", {"01.03.2004", "", "", "-1"}, DateText("29.02.2004")},
      {"the zero date writes nothing", {"01.01.0001", "1"}, DateText("05.05.2005")},
      {"no date empties", {"", "1"}, "<nil>"},
  };
  // The old value 05.05.2005 separates two outcomes: a zero date keeps it, a missing date replaces
  // it with "<nil>".
  for (const TCalcCase& row : dates)
    EXPECT_EQ(Calc<TInFunc_DataShift>(row.params, Date("05.05.2005")), row.expected) << row.name;

  // A time shift takes the time, hours, minutes and seconds. The result wraps at midnight:
  // 23:00:00 plus 2 hours and 30 seconds is 01:00:30.
  Owner(kTime);
  const std::vector<TCalcCase> times = {
      {"an hour and a half", {"10:00:00", "1.5"}, TimeText("11:30:00")},
      {"past midnight", {"23:00:00", "2", "", "30"}, TimeText("01:00:30")},
      {"midnight writes nothing", {"00:00:00", "1"}, TimeText("07:00:00")},
      {"no time empties", {"", "1"}, "<nil>"},
  };
  for (const TCalcCase& row : times)
    EXPECT_EQ(Calc<TInFunc_TimeShift>(row.params, Time("07:00:00")), row.expected) << row.name;

  // Events keep the time that a date drops, so amounts add up across midnight: 15.01.2006 23:59:59
  // plus a month is 15.02.2006 23:59:59, and one more second makes it 16.02.2006 00:00:00.
  Owner(kEvent);
  const std::vector<TCalcCase> events = {
      {"a day and an hour and a half", {"15.01.2006 10:00:00", "", "", "1", "1.5"}, EventText("16.01.2006 11:30:00")},
      {"a month and a second carry into the next day",
       {"15.01.2006 23:59:59", "", "1", "", "", "", "1"},
       EventText("16.02.2006 00:00:00")},
      {"no event empties", {"", "1"}, "<nil>"},
  };
  for (const TCalcCase& row : events) EXPECT_EQ(Calc<TInFunc_EventShift>(row.params), row.expected) << row.name;
}

TEST_F(TimeInFuncsTest, ADateShiftOutOfTheCalendarIsTheFunctionalsErrorOtherErrorsTravelUp) {
  Owner(kDate);
  // Ten days before 05.01.0001 lies below the first date, 01.01.0001. The date shift puts its own
  // prefix before the engine's message and raises it as ETransactError.
  EXPECT_EQ(
      ErrorText<ETransactError>(
          [&] {
            Calc<TInFunc_DataShift>({"05.01.0001", "", "", "-10"});
          },
          "no error"),
      "Функционал не смог вычислить новое значение: Задано недопустимое смещение: Event=5.1.1 0:0:0 Count=-10 Etn=3");
  // Leaving the last century is no time-limit error of the engine.
  EXPECT_EQ(ErrorOf([&] { Calc<TInFunc_DataShift>({"05.01.2006", "30000"}); }), "попытка превысить предел даты");
  // The event shift fails for the same reason, but its message arrives without the functional's
  // prefix.
  Owner(kEvent);
  EXPECT_EQ(ErrorOf([&] {
              Calc<TInFunc_EventShift>({"01.01.0001 12:00:00", "", "", "-1"});
            }),
            "Задано недопустимое смещение: Event=1.1.1 12:0:0 Count=-1 Etn=3");
}

TEST_F(TimeInFuncsTest, AShiftReversedAnswersTheAmountOrTheValueThatGivesTheEditedResult) {
  struct Row {
    const char* name;
    int32_t param;
    std::vector<std::string> params;
    std::string edited;
    std::string expected;
  };
  // The other amounts are applied before the wanted one is measured: 01.01.2006 plus 1 month is
  // 01.02.2006, which leaves 10 days to 11.02.2006. With no date the count starts at 01.01.0001.
  // Parameter 1 is found by going back from the edited date.
  Owner(kDate);
  const std::vector<Row> dates = {
      {"days", 4, {"01.01.2006"}, "11.01.2006", "10"},
      {"days past the other amounts", 4, {"01.01.2006", "", "1"}, "11.02.2006", "10"},
      {"months with a fraction", 3, {"01.02.2005"}, "15.02.2005", NumberText(0.5)},
      {"the date", 1, {"", "", "", "10"}, "11.01.2006", DateText("01.01.2006")},
      {"days from no date", 4, {}, "02.01.0001", "1"},
  };
  for (const Row& row : dates)
    EXPECT_EQ(Reverse<TInFunc_DataShift>(row.param, row.params, Date(row.edited)), row.expected) << row.name;
  // A date shift has seven parameters, so 8 is the first index out of range. For the time shift
  // below, with four, it is 5.
  EXPECT_EQ(ErrorOf([&] { Reverse<TInFunc_DataShift>(8, {}, Date("01.01.2006")); }), "CASE OUT OF RANGE: AParamIndex");

  Owner(kTime);
  EXPECT_EQ(Reverse<TInFunc_TimeShift>(2, {"10:00:00"}, Time("12:30:00")), NumberText(2.5));
  EXPECT_EQ(Reverse<TInFunc_TimeShift>(1, {"", "", "90"}, Time("12:30:00")), TimeText("11:00:00"));
  EXPECT_EQ(ErrorOf([&] { Reverse<TInFunc_TimeShift>(5, {}, Time("12:30:00")); }), "CASE OUT OF RANGE: AParamIndex");

  Owner(kEvent);
  // The given day leads to 16.01.2006 10:00:00, so the hours have to cover the remaining 1.5.
  EXPECT_EQ(Reverse<TInFunc_EventShift>(5, {"15.01.2006 10:00:00", "", "", "1"}, Event("16.01.2006 11:30:00")),
            NumberText(1.5));
}

TEST_F(TimeInFuncsTest, AssembliesPutTheValueTogetherFromItsParts) {
  // The parameters are a date, then year, month and day, which override the parts of that date.
  // Without a date, a missing month or day counts as 1, but a missing year empties the result.
  // Parts that form no real date, such as month 13 or 31 February, give 01.01.0001.
  Owner(kDate);
  const std::vector<TCalcCase> dates = {
      {"only the year", {"", "2006"}, DateText("01.01.2006")},
      {"a year divisible by 100", {"", "2000"}, DateText("01.01.2000")},
      {"the year 0 counts as 1", {"", "0"}, DateText("01.01.0001")},
      {"month 13", {"", "2006", "13"}, DateText("01.01.0001")},
      {"31 February", {"15.02.2006", "", "", "31"}, DateText("01.01.0001")},
      {"month 0 counts as 1", {"15.02.2006", "", "0"}, DateText("15.01.2006")},
      {"parts of a date", {"15.02.2006", "2004", "", "29"}, DateText("29.02.2004")},
      {"a fraction is cut", {"", "2006.9", "2.7", "3.99"}, DateText("03.02.2006")},
      {"only the month", {"", "", "5"}, "<nil>"},
      {"only the day", {"", "", "", "5"}, "<nil>"},
  };
  for (const TCalcCase& row : dates) EXPECT_EQ(Calc<TInFunc_DataAssembly>(row.params), row.expected) << row.name;

  // Missing parts of a time count as 0, and a single part is enough for a result. Hour 24 wraps to
  // midnight, and the check in Calc makes sure it isn't stored as 86400.
  Owner(kTime);
  const std::vector<TCalcCase> times = {
      {"24 hours", {"", "24"}, TimeText("00:00:00")},
      {"minutes of a time", {"10:20:30", "", "5"}, TimeText("10:05:30")},
      {"only seconds", {"", "", "", "7"}, TimeText("00:00:07")},
      {"nothing", {}, "<nil>"},
  };
  for (const TCalcCase& row : times) EXPECT_EQ(Calc<TInFunc_TimeAssembly>(row.params), row.expected) << row.name;

  // The order is event, date, time, year, month, day, hour, minute, second. Unlike the time
  // assembly, hour 24 doesn't wrap here but gives the zero event. A time alone has no year to
  // build on and empties the result.
  Owner(kEvent);
  const std::vector<TCalcCase> events = {
      {"only the year", {"", "", "", "2006"}, EventText("01.01.2006 00:00:00")},
      {"a year divisible by 100", {"", "", "", "2000"}, EventText("01.01.2000 00:00:00")},
      {"date and time", {"", "15.02.2006", "22:15:03"}, EventText("15.02.2006 22:15:03")},
      {"parts of an event", {"15.02.2006 22:15:03", "", "", "", "3", "", "", "0"}, EventText("15.03.2006 22:00:03")},
      {"hour 24", {"15.02.2006 22:15:03", "", "", "", "", "", "24"}, EventText("01.01.0001 00:00:00")},
      {"only the time", {"", "", "22:15:03"}, "<nil>"},
  };
  for (const TCalcCase& row : events) EXPECT_EQ(Calc<TInFunc_EventAssembly>(row.params), row.expected) << row.name;
}

TEST_F(TimeInFuncsTest, AnAssemblyReversedAnswersThePartOfTheEditedResult) {
  Owner(kDate);
  std::vector<std::string> parts;
  // No sources are given, so each part can come only from the edited date.
  for (int32_t param = 1; param <= 4; ++param)
    parts.push_back(Reverse<TInFunc_DataAssembly>(param, {}, Date("15.02.2006")));
  EXPECT_EQ(parts, (std::vector<std::string>{DateText("15.02.2006"), "2006", "2", "15"}));
  Owner(kEvent);
  parts.clear();
  // Day and minute are both 15 in this event, so the sixth and eighth answers look alike; the hour
  // 22 and second 3 around the minute show the order.
  for (int32_t param = 1; param <= 9; ++param)
    parts.push_back(Reverse<TInFunc_EventAssembly>(param, {}, Event("15.02.2006 22:15:03")));
  EXPECT_EQ(parts, (std::vector<std::string>{EventText("15.02.2006 22:15:03"), DateText("15.02.2006"),
                                             TimeText("22:15:03"), "2006", "2", "15", "22", "15", "3"}));
  EXPECT_EQ(ErrorOf([&] { Reverse<TInFunc_EventAssembly>(10, {}, Event("15.02.2006 22:15:03")); }),
            "CASE OUT OF RANGE: AParams.ParamNum");
  Owner(kTime);
  EXPECT_EQ(Reverse<TInFunc_TimeAssembly>(3, {}, Time("22:15:03")), "15");
}

TEST_F(TimeInFuncsTest, AnIntervalLengthIsMeasuredInTheUnitOfTheOwnersType) {
  struct Row {
    int32_t owner;
    std::vector<std::string> params;
    std::string expected;
  };
  // The 59 days are 31 of January and 28 of February. Half a month is 14 of February's 28 days.
  // Bounds in reverse order give a negative length, and a missing bound on either side empties the
  // result.
  for (const Row& row :
       {Row{kDays, {"01.01.2006", "01.03.2006"}, "59"}, Row{kMonths, {"01.01.2006", "01.03.2006"}, "2"},
        Row{kMonths, {"01.02.2006", "15.02.2006"}, NumberText(0.5)}, Row{kDays, {"01.03.2006", "01.01.2006"}, "-59"},
        Row{kDays, {"01.01.2006"}, "<nil>"}, Row{kDays, {"", "01.01.2006"}, "<nil>"}}) {
    Owner(row.owner);
    EXPECT_EQ(Calc<TInFunc_DataRange>(row.params), row.expected) << row.params[0] << " " << row.owner;
  }
  Owner(kHours);
  EXPECT_EQ(Calc<TInFunc_TimeRange>({"10:00:00", "11:30:00"}), NumberText(1.5));
  Owner(kMinutes);
  // The interval crosses midnight: 10 minutes before it and 10.5 after make 20.5.
  EXPECT_EQ(Calc<TInFunc_EventRange>({"15.02.2006 23:50:00", "16.02.2006 00:10:30"}), NumberText(20.5));
  Owner(15);  // "Число" is no time unit
  EXPECT_EQ(ErrorOf([&] { Calc<TInFunc_DataRange>({"01.01.2006", "01.03.2006"}); }), "IF ... ELSE ...: AType.ISA[...");
}

TEST_F(TimeInFuncsTest, AnIntervalLengthReversedMovesTheOtherBound) {
  Owner(kDays);
  // The end is the start plus the length, and the start in the next check is the end minus it.
  // Both use the same 59 days as the forward test.
  EXPECT_EQ(Reverse<TInFunc_DataRange>(2, {"01.01.2006"}, Number(59)), DateText("01.03.2006"));
  EXPECT_EQ(Reverse<TInFunc_DataRange>(1, {"", "01.03.2006"}, Number(59)), DateText("01.01.2006"));
  EXPECT_EQ(ErrorOf([&] { Reverse<TInFunc_DataRange>(3, {}, Number(59)); }), "CASE OUT OF RANGE: AParams.ParamNum");
  Owner(kHours);
  EXPECT_EQ(Reverse<TInFunc_EventRange>(2, {"15.02.2006 23:00:00"}, Number(1.5)), EventText("16.02.2006 00:30:00"));
}

TEST_F(TimeInFuncsTest, DiscreteLimitsTakeTheBoundsOfTheUnitOfThePrecision) {
  struct Row {
    const char* name;
    int32_t owner;
    int16_t unit;  // precision - 1
    std::string param;
    std::string low, high;
  };
  // Unit 1 is the year, 2 the month, 3 the day, 4 the hour, 5 the minute and 6 the second. For a
  // date, units finer than a day behave like the day, so both limits are the date itself. For a
  // time, the day unit spans 00:00:00 to 23:59:59.
  const std::vector<Row> rows = {
      {"date, month", kDate, 2, "15.02.2006", DateText("01.02.2006"), DateText("28.02.2006")},
      {"date, month of March", kDate, 2, "15.03.2006", DateText("01.03.2006"), DateText("31.03.2006")},
      {"date, month of a leap year", kDate, 2, "10.02.2008", DateText("01.02.2008"), DateText("29.02.2008")},
      {"date, year", kDate, 1, "15.02.2006", DateText("01.01.2006"), DateText("31.12.2006")},
      {"date, century", kDate, 0, "15.02.2006", DateText("01.01.2001"), DateText("31.12.2099")},
      {"date, day", kDate, 3, "15.02.2006", DateText("15.02.2006"), DateText("15.02.2006")},
      {"date, second", kDate, 6, "15.02.2006", DateText("15.02.2006"), DateText("15.02.2006")},
      {"date, no precision", kDate, -1, "15.02.2006", DateText("15.02.2006"), DateText("15.02.2006")},
      {"time, minute", kTime, 5, "22:15:03", TimeText("22:15:00"), TimeText("22:15:59")},
      {"time, hour", kTime, 4, "22:15:03", TimeText("22:00:00"), TimeText("22:59:59")},
      {"time, day", kTime, 3, "22:15:03", TimeText("00:00:00"), TimeText("23:59:59")},
      {"event, day", kEvent, 3, "15.02.2006 22:15:03", EventText("15.02.2006 00:00:00"),
       EventText("15.02.2006 23:59:59")},
      {"event, month", kEvent, 2, "15.02.2006 22:15:03", EventText("01.02.2006 00:00:00"),
       EventText("28.02.2006 23:59:59")},
  };
  for (const Row& row : rows) {
    Owner(row.owner);
    // Exactness is one above the unit, so the row with unit -1 sets 0, which stands for no
    // precision.
    attr_.Exactness = static_cast<int16_t>(row.unit + 1);
    std::string low, high;
    switch (row.owner) {
      case kDate:
        low = Calc<TInFunc_DateDiscreteLimitLow>({row.param});
        high = Calc<TInFunc_DateDiscreteLimitHigh>({row.param});
        break;
      case kTime:
        low = Calc<TInFunc_TimeDiscreteLimitLow>({row.param});
        high = Calc<TInFunc_TimeDiscreteLimitHigh>({row.param});
        break;
      // Event rows land here, and so would a row with any other owner type; a new type needs its
      // own case.
      default:
        low = Calc<TInFunc_EventDiscreteLimitLow>({row.param});
        high = Calc<TInFunc_EventDiscreteLimitHigh>({row.param});
    }
    EXPECT_EQ(low, row.low) << row.name;
    EXPECT_EQ(high, row.high) << row.name;
  }
}

TEST_F(TimeInFuncsTest, AMissingParameterLeavesADateButEmptiesATimeOrAnEvent) {
  // Exactness 3 is the month. Limits taken from the old date would be 01.02.2006 and 28.02.2006,
  // so getting 15.02.2006 back shows that the old value was left alone.
  attr_.Exactness = 3;
  Owner(kDate);
  EXPECT_EQ(Calc<TInFunc_DateDiscreteLimitLow>({}, Date("15.02.2006")), DateText("15.02.2006"));
  EXPECT_EQ(Calc<TInFunc_DateDiscreteLimitHigh>({}, Date("15.02.2006")), DateText("15.02.2006"));
  Owner(kTime);
  // An old value is passed on purpose: "<nil>" then proves that the functional emptied the
  // attribute and didn't merely skip it.
  EXPECT_EQ(Calc<TInFunc_TimeDiscreteLimitLow>({}, Time("22:15:03")), "<nil>");
  Owner(kEvent);
  EXPECT_EQ(Calc<TInFunc_EventDiscreteLimitHigh>({}, Event("15.02.2006 22:15:03")), "<nil>");
}

// Every class of the unit has its registry position; the nine take reversed values on every
// parameter, the loop and the limits on none.
TEST_F(TimeInFuncsTest, TheUnitPlugsItsClassesIntoTheirPositions) {
  // The manager is set up before the unit adds its classes; the loop below then creates each one
  // from it by name.
  FuncManagerInitialize();
  IncomingTimeFunctionalsInitialize();
  struct Row {
    const char* name;
    int32_t params;
    uint8_t reversed;
    const char* sign;
  };
  // The signs are compared exactly, including the trailing space in "|-D-| " and "Date Loop ".
  const std::vector<Row> rows = {
      {"TInFunc_DataShift", 7, 1, "D+"},
      {"TInFunc_DataAssembly", 4, 1, "D<="},
      {"TInFunc_DataRange", 2, 1, "|-D-| "},
      {"TInFunc_TimeShift", 4, 1, "T+"},
      {"TInFunc_TimeAssembly", 4, 1, "T<="},
      {"TInFunc_TimeRange", 2, 1, "|-T-| "},
      {"TInFunc_EventShift", 7, 1, "E+"},
      {"TInFunc_EventAssembly", 9, 1, "E<="},
      {"TInFunc_EventRange", 2, 1, "|-E-| "},
      {"TInFunc_DateLoop", 12, 0, "Date Loop "},
      {"TInFunc_DateDiscreteLimitLow", 1, 0, "LowDiscrete"},
      {"TInFunc_DateDiscreteLimitHigh", 1, 0, "HighDiscrete"},
      {"TInFunc_TimeDiscreteLimitLow", 1, 0, "LowTimeDiscrete"},
      {"TInFunc_TimeDiscreteLimitHigh", 1, 0, "HighTimeDiscrete"},
      {"TInFunc_EventDiscreteLimitLow", 1, 0, "LowEventDiscrete"},
      {"TInFunc_EventDiscreteLimitHigh", 1, 0, "HighEventDiscrete"},
  };
  for (const Row& row : rows) {
    // The manager returns the base class. The static_cast below is unchecked and relies on
    // fkIncoming yielding a TIncomingFunc.
    std::unique_ptr<TFunctional> made = FuncManager().CreateFuncByName(fkIncoming, row.name, 2, &attr_);
    ASSERT_NE(made, nullptr) << row.name;
    auto& func = static_cast<TIncomingFunc&>(*made);
    // Creating by name can also yield a placeholder, so a non-null result alone wouldn't show that
    // the real class is in its position.
    EXPECT_FALSE(func.IsPlaceholder()) << row.name;
    EXPECT_EQ(made->ClassName(), row.name);
    TInFuncDecl* decl = func.InDecl();
    ASSERT_NE(decl, nullptr) << row.name;
    EXPECT_EQ(decl->Sign, row.sign) << row.name;
    ASSERT_EQ(decl->Params.Count(), row.params) << row.name;
    // GetItem counts parameters from 1, like the parameter numbers used in Reverse.
    for (int32_t i = 1; i <= row.params; ++i) {
      EXPECT_EQ(decl->Params.GetItem(i)->ParamOpt4, row.reversed) << row.name << " " << i;
      // The two options are opposites: a parameter that takes reversed values has ParamOpt4 = 1
      // and ParamOpt1 = 0, and the loop and limits have 0 and 1.
      EXPECT_EQ(decl->Params.GetItem(i)->ParamOpt1, 1 - row.reversed) << row.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace qx::test
