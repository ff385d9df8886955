/*
 * Checks conversion between TDateTime and calendar fields, text, Unix time and the clock. A
 * TDateTime is a double whose whole part counts days from 30.12.1899 and whose fraction is the
 * time of day, so negative values need special care throughout. Expected values are written as
 * literal day numbers first, and later tests build theirs with the encoding functions those
 * literals have checked. Three things are shared by the whole process, namely the format settings,
 * the current clock and the TZ variable, and a test that changes one puts it back before the next
 * test runs.
 */
#include "platform/datetime.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

// Signed int fields, so that the tables can also hold impossible dates such as the year -5.
struct Ymd {
  int y, m, d;
};

TEST(DateTime, EncodeAndDecodeDates) {
  struct Case {
    Ymd date;
    double value;
  };
  // Day 0 is 30.12.1899, so 1.1.1900 is 2. The years 1 and 9999 are the ends of the accepted
  // range. 1.3.2100 checks a century year without a leap day: 1.1.2100 is 73051, and 31 + 28 days
  // later is 73110.
  const Case cases[] = {
      {{1899, 12, 30}, 0},       {{1900, 1, 1}, 2},        {{2000, 1, 1}, 36526},
      {{2000, 2, 29}, 36585},    {{2000, 3, 1}, 36586},    {{1970, 1, 1}, 25569},
      {{1899, 12, 29}, -1},      {{1800, 1, 1}, -36522},   {{1, 1, 1}, -693593},
      {{9999, 12, 31}, 2958465}, {{2100, 3, 1}, 73110},    {{2024, 12, 31}, 45657},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.date.d) + "." + std::to_string(c.date.m) + "." + std::to_string(c.date.y));
    EXPECT_EQ(EncodeDate(c.date.y, c.date.m, c.date.d), c.value);
    uint16_t y, m, d;
    DecodeDate(c.value, y, m, d);
    EXPECT_EQ(y, c.date.y);
    EXPECT_EQ(m, c.date.m);
    EXPECT_EQ(d, c.date.d);
  }
}

TEST(DateTime, EveryDayOfFourCenturiesRoundTrips) {
  // One full 400-year cycle crosses every leap rule and the cycle's last day.
  const int first = static_cast<int>(EncodeDate(1600, 1, 1));
  // From 1.1.1600 this takes in the 146097 days of a 400-year cycle plus the 366 days of 2000.
  const int last = static_cast<int>(EncodeDate(2000, 12, 31));
  for (int day = first; day <= last; ++day) {
    uint16_t y, m, d;
    DecodeDate(day, y, m, d);
    // ASSERT stops at the first bad day; a broken rule would otherwise print a failure for
    // thousands of days.
    ASSERT_EQ(EncodeDate(y, m, d), day) << day;
  }
}

TEST(DateTime, InvalidDatesAreRefused) {
  // Years outside 1 to 9999 are refused just like a day past the end of its month. 1900 is not a
  // leap year, so it has no 29 February.
  const Ymd cases[] = {{2001, 2, 29}, {1900, 2, 29}, {2000, 4, 31}, {2000, 13, 1}, {2000, 0, 1},
                       {2000, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1},    {2000, 1, 32}};
  for (const auto& c : cases) {
    // A marker value: the Try form must leave its output alone when it answers false.
    TDateTime value = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, value));
    EXPECT_EQ(value, 123);
    try {
      EncodeDate(c.y, c.m, c.d);
      ADD_FAILURE() << c.d << "." << c.m << "." << c.y << " was accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
}

TEST(DateTime, EncodeAndDecodeTimes) {
  struct Case {
    double value;
    int h, n, s, ms;
  };
  // Most of these fractions have no exact binary form, so decoding has to round to the
  // millisecond; cutting off could show one unit too few. 10:20 is 620 of 1440 minutes, or
  // 0.43055... The whole part, as in 36526.5, plays no role.
  const Case cases[] = {
      {0.0, 0, 0, 0, 0},        {0.25, 6, 0, 0, 0},          {0.5, 12, 0, 0, 0},
      {0.75, 18, 0, 0, 0},      {1.0 / 24, 1, 0, 0, 0},      {1.0 / 86400, 0, 0, 1, 0},
      {36526.5, 12, 0, 0, 0},   {1.0 / 86400000, 0, 0, 0, 1}, {0.4305555555555556, 10, 20, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t h, n, s, ms;
    DecodeTime(c.value, h, n, s, ms);
    EXPECT_EQ(h, c.h) << c.value;
    EXPECT_EQ(n, c.n) << c.value;
    EXPECT_EQ(s, c.s) << c.value;
    EXPECT_EQ(ms, c.ms) << c.value;
  }
  uint16_t h, n, s, ms;
  // The last millisecond of the day must come back unchanged and not round over to midnight.
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
  EXPECT_EQ((std::array<int, 4>{h, n, s, ms}), (std::array<int, 4>{23, 59, 59, 999}));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, DecodingRoundsToTheMillisecond) {
  // 0.4 ms and 0.6 ms past 10:00:00.
  const double base = 36526 + 10.0 / 24;
  uint16_t h, n, s, ms;
  DecodeTime(base + 0.4 / MSecsPerDay, h, n, s, ms);
  EXPECT_EQ(ms, 0);
  DecodeTime(base + 0.6 / MSecsPerDay, h, n, s, ms);
  EXPECT_EQ(ms, 1);
  // Within half a millisecond of midnight the value belongs to the next day.
  uint16_t y, m, d;
  // The value lies about a thousandth of a millisecond before midnight. Rounding has to happen
  // before the day is split off, otherwise the result would be 1 January at 00:00, a whole day
  // early.
  DecodeDateTime(36526.99999999999, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}), (std::array<int, 7>{2000, 1, 2, 0, 0, 0, 0}));
}

TEST(DateTime, NegativeValuesKeepTheTimeOfDayInTheFraction) {
  // The fraction counts forward from midnight even below zero: day -1 with 0.25 of a day is
  // written -1.25, not -0.75.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
  // The Try form answers the same values, and false where EncodeDateTime raises.
  TDateTime value = 7;
  EXPECT_TRUE(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, value));
  EXPECT_EQ(value, -1.25);
  EXPECT_TRUE(TryEncodeDateTime(1899, 12, 30, 6, 0, 0, 0, value));
  EXPECT_EQ(value, 0.25);
  EXPECT_FALSE(TryEncodeDateTime(1899, 13, 1, 0, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeDateTime(1899, 12, 30, 24, 0, 0, 0, value));
  EXPECT_EQ(value, 0.25);  // untouched by a failure
  struct Case {
    double value;
    int y, m, d, h;
  };
  // -2.75 splits into day -2, which is 28.12.1899, and 0.75 of a day, which is 18:00. Rounding
  // down to -3 would pick the wrong day.
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6},
      {-0.5, 1899, 12, 30, 12},  // the day of 0 holds both signs
      {-2.75, 1899, 12, 28, 18},
      {EncodeDateTime(1812, 9, 7, 18, 0, 0, 0), 1812, 9, 7, 18},
  };
  for (const auto& c : cases) {
    uint16_t y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::array<int, 4>{y, m, d, h}), (std::array<int, 4>{c.y, c.m, c.d, c.h})) << c.value;
  }
  // The day is found by cutting toward zero, to -1. Rounding down would give -2, a Thursday.
  EXPECT_EQ(DayOfWeek(-1.25), 6);  // 29.12.1899 was a Friday
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
  struct Case {
    Ymd date;
    int dow;
  };
  // 1 is Sunday and 7 is Saturday.
  const Case cases[] = {
      {{2000, 1, 1}, 7}, {{2000, 1, 2}, 1}, {{2000, 1, 3}, 2}, {{1899, 12, 30}, 7},
      {{2025, 12, 17}, 4}, {{1, 1, 1}, 2},   {{2024, 2, 29}, 5},
  };
  for (const auto& c : cases) {
    // 18:00 adds three quarters of a day, so a day number that was rounded instead of cut would
    // show the next weekday. For the year 1 the value is negative, which tests the cut on that
    // side too.
    EXPECT_EQ(DayOfWeek(EncodeDateTime(c.date.y, c.date.m, c.date.d, 18, 0, 0, 0)), c.dow) << c.date.y;
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  // A century year is a leap year only when 400 divides it: 2000 is one, 1900 is not.
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2000, 2), 29);
  EXPECT_EQ(DaysInAMonth(2100, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 10)), 29);
}

TEST(DateTime, IncMonthCutsTheDayAndKeepsTheTime) {
  struct Case {
    Ymd from;
    int months;
    Ymd to;
  };
  // The month moves first, then the day is cut to the length of the new month. 31.5.2000 less 13
  // months lands in April 1999, which has 30 days, so the day becomes 30. For 30.11.2000 plus 14
  // months, 11 + 14 = 25 is January two years on.
  const Case cases[] = {
      {{2000, 1, 31}, 1, {2000, 2, 29}},   {{2001, 1, 31}, 1, {2001, 2, 28}},
      {{2000, 3, 31}, -1, {2000, 2, 29}},  {{2000, 12, 15}, 1, {2001, 1, 15}},
      {{2000, 1, 15}, -1, {1999, 12, 15}}, {{2000, 5, 31}, 12, {2001, 5, 31}},
      {{2000, 5, 31}, -13, {1999, 4, 30}}, {{2000, 5, 10}, 0, {2000, 5, 10}},
      {{2000, 11, 30}, 14, {2002, 1, 30}},
  };
  for (const auto& c : cases) {
    // 10:30 is 0.4375 of a day, which a double holds exactly, so the sums below can be compared
    // for equality.
    const double time = EncodeTime(10, 30, 0, 0);
    const double got = IncMonth(EncodeDate(c.from.y, c.from.m, c.from.d) + time, c.months);
    EXPECT_EQ(got, EncodeDate(c.to.y, c.to.m, c.to.d) + time) << c.from.y << "." << c.from.m << " " << c.months;
  }
  // Crosses day 0. Simply adding 31 days to -1.25 would give 29.75, which is 28.1.1900 at 18:00;
  // the time has to be taken off and put back with the sign of the new day.
  EXPECT_EQ(IncMonth(-1.25, 1), EncodeDateTime(1900, 1, 29, 6, 0, 0, 0));
}

TEST(DateTime, FormatDateTimeLetters) {
  // A fresh settings record is passed to each call, so the process-wide settings cannot affect
  // this test.
  const TFormatSettings fs;
  const TDateTime morning = EncodeDateTime(2000, 1, 5, 9, 7, 3, 45);  // a Wednesday
  const TDateTime evening = EncodeDateTime(2024, 12, 1, 21, 30, 0, 0);
  struct Case {
    const char* format;
    TDateTime value;
    const char* text;
  };
  // The meaning of a letter depends on its neighbours. "mm" is the month unless an hour came
  // before it, and "mmmm" takes the genitive after a day ("5 января") but the nominative alone
  // ("январь"). "c" leaves out the time at exact midnight, and an empty format acts like "c".
  // Quoted text is copied as it stands.
  const Case cases[] = {
      {"dd.mm.yyyy", morning, "05.01.2000"},
      {"d.m.yy", morning, "5.1.00"},
      {"yyyy-mm-dd_hhnnss", morning, "2000-01-05_090703"},
      {"yyyy/mm/dd", morning, "2000.01.05"},  // "/" is the locale's separator
      {"d mmmm yyyy", morning, "5 января 2000"},
      {"d mmmm yyyy", evening, "1 декабря 2024"},
      {"mmmm yyyy", morning, "январь 2000"},
      {"mmmm yyyy", evening, "декабрь 2024"},
      {"d mmm", evening, "1 дек"},
      {"ddd, dddd", morning, "Ср, среда"},
      {"hh:nn:ss.zzz", morning, "09:07:03.045"},
      {"h:m:s.z", morning, "9:7:3.45"},
      {"h:mm", morning, "9:07"},   // m after h is minutes
      {"hh mm", evening, "21 30"},
      {"dd mm", evening, "01 12"},
      {"hh:nn am/pm", evening, "09:30 pm"},
      {"hh:nn AM/PM", morning, "09:07 AM"},
      {"h:nn am/pm", EncodeTime(0, 15, 0, 0), "12:15 am"},
      {"'d' d \"yyyy\"", morning, "d 5 yyyy"},
      {"c", morning, "05.01.2000 9:07:03"},
      {"c", EncodeDate(2000, 1, 5), "05.01.2000"},
      {"", evening, "01.12.2024 21:30:00"},
      {"ddddd", evening, "01.12.2024"},
      {"dddddd", morning, "5 января 2000 г."},
      {"t / tt", morning, "9:07 . 9:07:03"},
      {"«dd»", morning, "«05»"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value, fs), c.text) << c.format;
  }
}

TEST(DateTime, TextsFollowTheLocaleRecord) {
  // Starts from the defaults, because the calls below use the process-wide settings; the reset at
  // the end keeps the changes from reaching other tests.
  ResetFormatSettings();
  const TDateTime value = EncodeDateTime(2000, 1, 5, 9, 7, 3, 0);
  EXPECT_EQ(DateToStr(value), "05.01.2000");
  EXPECT_EQ(TimeToStr(value), "9:07:03");
  EXPECT_EQ(DateTimeToStr(value), "05.01.2000 9:07:03");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2000, 1, 5)), "05.01.2000");

  FormatSettings().DateSeparator = '/';
  FormatSettings().ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(DateToStr(value), "2000/01/05");
  // Reading takes the order of the parts from ShortDateFormat, now year first, and accepts single
  // digits where the format has two.
  EXPECT_EQ(StrToDate("2000/1/5"), EncodeDate(2000, 1, 5));
  ResetFormatSettings();
}

class DateTimeParse : public ::testing::Test {
protected:
  // The current year decides years left out and two-digit years.
  TFakeClock clock_{EncodeDateTime(2000, 6, 15, 12, 0, 0, 0)};
  // Declared after clock_, so it is destroyed first and the previous clock is current again before
  // the fake one goes away.
  TScopedClock scoped_{clock_};
  TFormatSettings fs_;
};

TEST_F(DateTimeParse, Dates) {
  struct Case {
    const char* text;
    std::optional<Ymd> date;
  };
  // With the current year 2000, two-digit years fall between 1950 and 2049: 49 becomes 2049 and 50
  // becomes 1950. Four digits are taken literally, so 0075 is the year 75. A missing year is the
  // current one, but a lone day is refused, as is text left over after the date.
  const Case cases[] = {
      {"05.01.2000", Ymd{2000, 1, 5}},
      {"5.1.2000", Ymd{2000, 1, 5}},
      {" 5 . 1 . 2000 ", Ymd{2000, 1, 5}},
      {"29.02.2000", Ymd{2000, 2, 29}},
      {"5.1", Ymd{2000, 1, 5}},
      {"5.1.2000.", Ymd{2000, 1, 5}},
      {"5.1.75", Ymd{1975, 1, 5}},
      {"5.1.49", Ymd{2049, 1, 5}},
      {"5.1.50", Ymd{1950, 1, 5}},
      {"5.1.0075", Ymd{75, 1, 5}},
      {"29.02.2001", std::nullopt},
      {"31.04.2000", std::nullopt},
      {"05/01/2000", std::nullopt},
      {"05.01.2000x", std::nullopt},
      {"05.01.2000 10:00", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-5.1.2000", std::nullopt},
  };
  for (const auto& c : cases) {
    TDateTime value = -7;
    const bool ok = TryStrToDate(c.text, value, fs_);
    EXPECT_EQ(ok, c.date.has_value()) << c.text;
    // Both sides are tested, so a wrongly accepted text is reported above without reading an empty
    // optional here.
    if (ok && c.date) {
      EXPECT_EQ(value, EncodeDate(c.date->y, c.date->m, c.date->d)) << c.text;
    }
  }
  try {
    StrToDate("31.02.2000", fs_);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31.02.2000' is not a valid date");
  }
}

TEST_F(DateTimeParse, Times) {
  struct Case {
    const char* text;
    double value;  // negative: invalid
  };
  // A number alone is an hour. The am/pm mark may stand before or after the time and needs an hour
  // of at most 12, so "13:00 PM" is refused; 12 am is midnight.
  const Case cases[] = {
      {"9:07", EncodeTime(9, 7, 0, 0)},
      {"09:07:03", EncodeTime(9, 7, 3, 0)},
      {"9:07:03,045", EncodeTime(9, 7, 3, 45)},
      {"9", EncodeTime(9, 0, 0, 0)},
      {" 9 : 07 ", EncodeTime(9, 7, 0, 0)},
      {"9:07 PM", EncodeTime(21, 7, 0, 0)},
      {"12:00 am", EncodeTime(0, 0, 0, 0)},
      {"pm 1:00", EncodeTime(13, 0, 0, 0)},
      {"13:00 PM", -1},
      {"24:00", -1},
      {"9:60", -1},
      {"9:07:03.045", -1},  // the decimal separator is ","
      {"9:07x", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    TDateTime value = -7;
    const bool ok = TryStrToTime(c.text, value, fs_);
    // Zero has to count as valid, since midnight encodes to 0.
    EXPECT_EQ(ok, c.value >= 0) << c.text;
    if (ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_THROW(StrToTime("24:00", fs_), EConvertError);
}

TEST_F(DateTimeParse, DatesWithTimes) {
  EXPECT_EQ(StrToDateTime("05.01.2000 09:07:03", fs_), EncodeDateTime(2000, 1, 5, 9, 7, 3, 0));
  EXPECT_EQ(StrToDateTime("05.01.2000", fs_), EncodeDate(2000, 1, 5));
  // A time without a date falls on day 0, so the result is the bare fraction.
  EXPECT_EQ(StrToDateTime("9:07", fs_), EncodeTime(9, 7, 0, 0));
  // Adding the two parts would give -1 + 0.25 = -0.75, which reads as 30.12.1899 18:00. Below zero
  // the time has to be subtracted from the day.
  EXPECT_EQ(StrToDateTime("29.12.1899 06:00", fs_), -1.25);
  TDateTime value;
  EXPECT_FALSE(TryStrToDateTime("05.01.2000 9:07 x", value, fs_));
  EXPECT_FALSE(TryStrToDateTime("05.01.2000 25:00", value, fs_));
  try {
    StrToDateTime("завтра", fs_);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'завтра' is not a valid date and time");
  }
}

TEST(Clock, FakeClockDrivesNowTicksAndSleep) {
  const TDateTime start = EncodeDateTime(2000, 1, 5, 23, 59, 59, 900);
  // The tick count starts 0x100 below the 32-bit limit, and the time stands 100 ms before
  // midnight, so one Sleep crosses both borders.
  TFakeClock clock(start, 0xFFFFFF00u);
  {
    TScopedClock scoped(clock);
    EXPECT_EQ(&CurrentClock(), &clock);
    EXPECT_EQ(Now(), start);
    EXPECT_EQ(Date(), EncodeDate(2000, 1, 5));
    EXPECT_EQ(Time(), start - EncodeDate(2000, 1, 5));
    EXPECT_EQ(CurrentYear(), 2000);

    const uint32_t before = GetTickCount();
    Sleep(0x200);  // returns at once, the clock moves
    const uint32_t after = GetTickCount();
    EXPECT_EQ(after, 0x100u);  // the 32-bit count wrapped
    // The difference is taken modulo 2^32: 0x100 - 0xFFFFFF00 wraps to 0x200. A plain comparison
    // of the two counts would say that time ran backwards.
    EXPECT_EQ(TicksElapsed(before, after), 0x200u);
    EXPECT_EQ(GetTickCount64(), 0x100000100u);
    // 59.900 s plus 512 ms is 0.412 s into the next day. Moving the clock adds a fraction that a
    // double cannot hold exactly, so the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(Now(), EncodeDateTime(2000, 1, 6, 0, 0, 0, 412));

    clock.SetNow(-1.25);
    // One second later the stored number is lower than -1.25, because the fraction grows away from
    // zero on negative days. Adding the step directly would turn the clock back.
    clock.Advance(1000);
    EXPECT_DOUBLE_EQ(Now(), EncodeDateTime(1899, 12, 29, 6, 0, 1, 0));
  }
  EXPECT_EQ(&CurrentClock(), &SystemClock());
}

TEST(Clock, SystemTickCountMovesForward) {
  const uint32_t a = GetTickCount();
  // Waits on the real clock. Only a lower bound is checked, because a sleep can last longer than
  // asked.
  Sleep(2);
  EXPECT_GE(TicksElapsed(a, GetTickCount()), 1u);
}

class DateTimeZone : public ::testing::Test {
protected:
  // Copies the text, since the pointer from getenv may not survive a later setenv. An empty saved_
  // means that TZ was not set, which is not the same as an empty TZ.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // The C library goes on using the old zone until tzset reads the variable again.
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(DateTimeZone, TimeTIsReadAsLocalTime) {
  const std::time_t y2k = 946684800;  // 1.1.2000 00:00 UTC
  UseZone("UTC0");
  EXPECT_EQ(TimeTToDateTime(y2k), 36526);
  EXPECT_EQ(DateTimeToTimeT(36526), y2k);
  // In a TZ text the sign is reversed: MSK-3 lies three hours east of UTC. Midnight UTC is
  // therefore 03:00 local, and 3 / 24 = 0.125.
  UseZone("MSK-3");
  EXPECT_EQ(TimeTToDateTime(y2k), 36526.125);
  EXPECT_EQ(DateTimeToTimeT(36526.125), y2k);

  const auto point = std::chrono::system_clock::from_time_t(y2k) + std::chrono::milliseconds(250);
  const TDateTime local = TimePointToDateTime(point);
  // The zone shift and the 250 ms must both arrive, and the way back must give the same instant.
  EXPECT_EQ(local, EncodeDateTime(2000, 1, 1, 3, 0, 0, 250));
  EXPECT_EQ(DateTimeToTimePoint(local), point);
}

TEST(DateTime, UnixSecondsWithoutZone) {
  // 25569 is the day number of 1.1.1970. 946684800 s is 10957 days, and 25569 + 10957 = 36526, the
  // first day of 2000.
  EXPECT_EQ(UnixToDateTime(0), 25569);
  EXPECT_EQ(UnixToDateTime(946684800 + 43200), 36526.5);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(2000, 1, 1)), 946684800);
  // One second is 1 / 86400 of a day and not exact in binary, so the result must be rounded;
  // cutting off could lose the second.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2000, 1, 1, 0, 0, 1, 0)), 946684801);
}

}  // namespace
}  // namespace qx
