/*
 * Exercises a calendar engine that keeps a date as four bytes (century, year within it, month,
 * day) and a time as three, and converts them to and from day numbers, second counts, TDateTime
 * and text. Short builders make the packed values, which are passed through the engine and
 * compared with literals, mostly in tables of cases. Failures are compared as strings too: a
 * helper catches the exception and returns its kind and message, so a changed message text breaks
 * a test. Units are numbered from 0 for the century to 6 for the second. The tests share no state
 * and can run in any order.
 */
#include "model/atoms/time_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "foundation/text/text_scanner.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"

namespace qx::time_engine {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to stay outside
// the unnamed namespace below. With them a failed comparison shows 1.2.2003 instead of raw bytes.
void PrintTo(const TPackedDate& d, std::ostream* os) { *os << DateToText(d); }
void PrintTo(const TPackedTime& t, std::ostream* os) { *os << TimeToText(t); }
void PrintTo(const TEventRec& e, std::ostream* os) { *os << EventToText(e); }

namespace {

// Builds dates without checking them, and the tests rely on that: D(2003, 2, 31) is a usable
// value. Month and day are cut to a byte, so an argument above 255 would wrap silently; the year
// stays an int until EncodeDate splits it, 2003 into century 20 and year 3.
TPackedDate D(int year, int month, int day) {
  return EncodeDate(year, static_cast<uint8_t>(month), static_cast<uint8_t>(day));
}
// As unchecked as D: hour 24 passes through and is left for IsValidEvent to refuse.
TEventRec E(int year, int month, int day, int h, int m, int s) {
  return EncodeEvent(year, static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                     static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s));
}
// Fills the three bytes directly, in the order hour, minute, second, so impossible times such as
// 0:60:0 can be built for the validity tests.
TPackedTime T(int h, int m, int s) {
  return {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s)};
}

// The message of the exception f raises, prefixed by its kind.
std::string Failure(const std::function<void()>& f) {
  // The first matching handler wins, so a handler for a base class has to follow those for classes
  // derived from it, or the prefix would name the wrong kind. An exception that matches none of
  // the handlers leaves this function and fails the test.
  try {
    f();
  } catch (const ETimeLimitError& e) {
    return "limit: " + e.Message();
  } catch (const EQXException& e) {
    return "qx: " + e.Message();
  } catch (const EConvertError& e) {
    return "convert: " + e.Message();
  } catch (const Exception& e) {
    return "other: " + e.Message();
  }
  // Differs from every prefixed message, so a call that was expected to raise but returns normally
  // fails the comparison.
  return "(none)";
}

TEST(TimeEngineTest, PackedFormsKeepTheirByteOrder) {
  const TPackedDate d = D(2003, 2, 1);
  EXPECT_EQ(d.ToUInt32(), 0x01020314u);  // century 20 in the lowest byte, day in the highest
  EXPECT_EQ(TPackedDate::FromUInt32(0x01020314u), d);
  // The hour sits in the lowest byte and the seconds in the third: 9, 5, 7 gives 0x070509.
  EXPECT_EQ(T(9, 5, 7).ToUInt32(), 0x070509u);
  // The fourth byte has no place in a time; FromUInt32 drops the 0xFF instead of failing.
  EXPECT_EQ(TPackedTime::FromUInt32(0xFF070509u), T(9, 5, 7));

  uint8_t bytes[TEventRec::kBytes];
  E(2003, 2, 1, 9, 5, 7).ToBytes(bytes);
  const uint8_t expected[] = {20, 3, 2, 1, 9, 5, 7};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  EXPECT_EQ(TEventRec::FromBytes(bytes), E(2003, 2, 1, 9, 5, 7));

  // Member-wise order is the order in time.
  EXPECT_LT(D(2003, 12, 31), D(2004, 1, 1));
  // The century has to be compared before the year: 1999 is 19 and 99, 2000 is 20 and 0, so
  // comparing the year byte first would reverse them.
  EXPECT_LT(D(1999, 12, 31), D(2000, 1, 1));
  EXPECT_LT(E(2003, 1, 1, 23, 59, 59), E(2003, 1, 2, 0, 0, 0));
}

TEST(TimeEngineTest, DayNumbers) {
  struct Case {
    uint32_t number;
    TPackedDate date;
  };
  // Numbers count from 0 at 01.01.0001, so 1 March of year 1 is 31 + 28 = 59. A span of 400 years
  // has 146097 days, which makes 146096 its last day. 693593 is 30.12.1899, the zero of TDateTime.
  const Case cases[] = {
      {0, D(1, 1, 1)},          {59, D(1, 3, 1)},          {36524, D(101, 1, 1)},
      {146096, D(400, 12, 31)}, {146097, D(401, 1, 1)},    {693593, D(1899, 12, 30)},
      {730119, D(2000, 1, 1)},  {731278, D(2003, 3, 5)},   {3652058, D(9999, 12, 31)},
      {DayLimit - 1, D(25599, 12, 30)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumberToPackedDate(c.number), c.date) << c.number;
    EXPECT_EQ(PackedDateToDayNumber(c.date), c.number) << c.number;
  }
  // This is the number of 31.12.25599, the last day of the largest year a century byte can hold.
  // PackedDateToDayNumber returns it, but DayNumberToPackedDate refuses it, so the reverse
  // conversion ends one day earlier.
  EXPECT_EQ(DayLimit, 9349841u);
  EXPECT_EQ(PackedDateToDayNumber(D(25599, 12, 31)), DayLimit);
  EXPECT_EQ(Failure([] { DayNumberToPackedDate(DayLimit); }), "limit: Days > DayLimit");

  // PackDate takes the four bytes as they are, which lets month 13 and day 0 reach the conversion.
  for (const TPackedDate bad : {PackDate(20, 3, 13, 1), PackDate(20, 3, 1, 0)}) {
    EXPECT_EQ(Failure([&] { PackedDateToDayNumber(bad); }), "limit: некорректная дата");
  }
  // 31 December of year 0 is the day before number 0, so a well-formed month and day still fall
  // below the calendar.
  EXPECT_EQ(Failure([] { PackedDateToDayNumber(PackDate(0, 0, 12, 31)); }), "limit: Days <= 0");
}

// Over a seeded sample of the whole calendar: a day number survives packing and unpacking, the
// packed order is the numeric order, and after 1900 the class library's calendar agrees.
TEST(TimeEngineTest, DayNumbersRoundTripAndAgreeWithThePlatformCalendar) {
  // A fixed seed makes a failing sample repeatable with the same standard library.
  std::mt19937 random(20030305);
  // The distribution includes its upper bound, hence the minus 1: DayLimit itself would raise in
  // DayNumberToPackedDate.
  std::uniform_int_distribution<uint32_t> any_day(0, DayLimit - 1);
  const uint32_t first_after_1900 = PackedDateToDayNumber(D(1900, 1, 1));
  const uint32_t last_platform_day = PackedDateToDayNumber(D(9999, 12, 31));
  std::uniform_int_distribution<uint32_t> platform_day(first_after_1900, last_platform_day);

  for (int i = 0; i < 20000; ++i) {
    const uint32_t d = any_day(random);
    const TPackedDate date = DayNumberToPackedDate(d);
    ASSERT_TRUE(IsValidDate(date, false)) << d;
    ASSERT_EQ(PackedDateToDayNumber(date), d);
    const uint32_t other = any_day(random);
    // Comparing the two results of < covers both directions and equality: if the numbers are
    // equal, neither side may be less.
    ASSERT_EQ(date < DayNumberToPackedDate(other), d < other) << d << " " << other;
  }
  for (int i = 0; i < 20000; ++i) {
    const uint32_t d = platform_day(random);
    const TPackedDate date = DayNumberToPackedDate(d);
    ASSERT_EQ(PackedDateToDayNumber(date), d);
    const TDateTime dt = PackedDateToDateTime(date);
    // The platform counts from 30.12.1899, so the two scales differ by a constant: 01.01.2000 is
    // 730119 here and 730119 - 693593 = 36526 there.
    ASSERT_EQ(dt, static_cast<TDateTime>(d) - 693593) << d;
    // Day 0, 01.01.0001, was a Monday; DayOfWeek counts 1 = Sunday.
    ASSERT_EQ(DayOfWeek(dt), static_cast<int>((d + 1) % 7) + 1) << DateToText(date);
    // A fraction of 0.75 is 18:00 on the same day and must not round up to the next day number.
    ASSERT_EQ(DateTimeToDayNumber(dt + 0.75), d);
  }
}

TEST(TimeEngineTest, AddDaysStaysInTheCalendar) {
  EXPECT_EQ(AddDays(D(2003, 12, 31), 1), D(2004, 1, 1));
  EXPECT_EQ(AddDays(D(2004, 3, 1), -1), D(2004, 2, 29));
  EXPECT_EQ(AddDays(D(2003, 2, 31), 0), D(2003, 2, 31));  // no shift, no check
  // 31 February runs on past the month's 28 days and counts as 3 March; one day more is 4 March.
  EXPECT_EQ(AddDays(D(2003, 2, 31), 1), D(2003, 3, 4));
  EXPECT_EQ(Failure([] { AddDays(D(1, 1, 1), -1); }), "limit: Days <= 0");
  EXPECT_EQ(Failure([] { AddDays(D(25599, 12, 30), 1); }), "limit: Days > DayLimit");
  // The extreme counts must be reported as leaving the calendar. Adding a day number to INT64_MAX
  // directly would overflow a signed integer, which is undefined in C++.
  EXPECT_EQ(Failure([] { AddDays(D(2000, 1, 1), INT64_MAX); }), "limit: Days > DayLimit");
  EXPECT_EQ(Failure([] { AddDays(D(2000, 1, 1), INT64_MIN); }), "limit: Days <= 0");
}

TEST(TimeEngineTest, AddMonthsAndYearsKeepTheDay) {
  struct Case {
    TPackedDate from;
    int64_t months;
    TPackedDate to;
  };
  // Months are counted through the year boundary: January 2004 is 2004 * 12 + 0 = 24048, minus 13
  // is 24035, which is 2002 * 12 + 11, December 2002. The day is carried over untouched, so 31
  // January plus one month gives 31 February.
  const Case cases[] = {
      {D(2003, 1, 31), 1, D(2003, 2, 31)},    {D(2003, 11, 15), 1, D(2003, 12, 15)},
      {D(2003, 12, 15), 1, D(2004, 1, 15)},   {D(2004, 1, 15), -1, D(2003, 12, 15)},
      {D(2004, 1, 15), -13, D(2002, 12, 15)}, {D(2003, 5, 10), 24, D(2005, 5, 10)},
      {D(2003, 5, 10), -5, D(2002, 12, 10)},  {D(25599, 11, 15), 1, D(25599, 12, 15)},
  };
  for (const Case& c : cases) EXPECT_EQ(AddMonths(c.from, c.months), c.to) << DateToText(c.from);
  // The shifted date may not exist, so a caller that needs a real day has to check the result
  // itself.
  EXPECT_FALSE(IsValidDate(AddMonths(D(2003, 1, 31), 1), false));

  EXPECT_EQ(AddYears(D(2004, 2, 29), 1), D(2005, 2, 29));
  EXPECT_EQ(AddYears(D(1999, 6, 1), 1), D(2000, 6, 1));
  EXPECT_EQ(AddYears(D(2000, 6, 1), -1), D(1999, 6, 1));
  // The shift borrows across centuries: century 20, year 3 becomes century 17, year 53.
  EXPECT_EQ(AddYears(D(2003, 6, 1), -250), D(1753, 6, 1));
  // Year 25600 would need century 256, which does not fit in its byte. Year and month shifts
  // report this with a different exception and text than day shifts do.
  EXPECT_EQ(Failure([] { AddYears(D(25599, 1, 1), 1); }), "qx: попытка превысить предел даты");
  EXPECT_EQ(Failure([] { AddYears(D(50, 1, 1), -51); }), "qx: попытка превысить предел даты");
  EXPECT_EQ(Failure([] { AddMonths(D(25599, 12, 1), 1); }), "qx: попытка превысить предел даты");
}

TEST(TimeEngineTest, TimeUnitsCarryIntoTheDate) {
  struct Case {
    TEventRec from;
    int unit;  // 4 hours, 5 minutes, 6 seconds
    int64_t n;
    TEventRec to;
  };
  // The carry has to work downwards as well. Ten hours minus 34 is -24, exactly one day back at
  // hour 0, and 00:30 minus 90 minutes is 23:00 the day before, here 29 February. 86400 * 2 + 61
  // seconds is two days, one minute and one second.
  const Case cases[] = {
      {E(2003, 12, 31, 23, 59, 59), 6, 1, E(2004, 1, 1, 0, 0, 0)},
      {E(2004, 1, 1, 0, 0, 0), 6, -1, E(2003, 12, 31, 23, 59, 59)},
      {E(2004, 1, 1, 0, 0, 0), 6, 86400 * 2 + 61, E(2004, 1, 3, 0, 1, 1)},
      {E(2004, 2, 28, 22, 0, 0), 4, 25, E(2004, 2, 29, 23, 0, 0)},
      {E(2004, 3, 1, 0, 30, 0), 5, -90, E(2004, 2, 29, 23, 0, 0)},
      {E(2004, 3, 1, 10, 0, 0), 4, -34, E(2004, 2, 29, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const TEventRec r = c.unit == 4 ? AddHours(c.from, c.n)
                        : c.unit == 5 ? AddMinutes(c.from, c.n)
                                      : AddSeconds(c.from, c.n);
    EXPECT_EQ(r, c.to) << EventToText(c.from) << " + " << c.n;
  }
  // Without a date there is nowhere to carry to, so a time wraps around midnight in both
  // directions.
  EXPECT_EQ(AddSecondsToTime(T(23, 59, 59), 2), T(0, 0, 1));
  EXPECT_EQ(AddSecondsToTime(T(0, 0, 0), -1), T(23, 59, 59));
  EXPECT_EQ(AddSecondsToTime(T(12, 0, 0), -86400 * 3), T(12, 0, 0));
  // 90061 is 86400 + 3600 + 60 + 1, and the full day is dropped.
  EXPECT_EQ(SecondsToPackedTime(90061), T(1, 1, 1));  // 25 hours wrap
}

TEST(TimeEngineTest, SecondCountsAndDateTimes) {
  const TEventRec ev = E(2003, 3, 5, 10, 20, 30);
  // The day number is zero-based, so days * 24 plus the hour counts the full hours since
  // 01.01.0001 0:00:00.
  EXPECT_EQ(EventToHours(ev), int64_t{731278} * 24 + 10);
  EXPECT_EQ(EventToMinutes(ev), EventToHours(ev) * 60 + 20);
  const int64_t seconds = EventToSeconds(ev);
  // 37230 is 10 * 3600 + 20 * 60 + 30, the seconds of 10:20:30 since midnight. The checks below
  // split the total back into this and the day number.
  EXPECT_EQ(seconds, DayAndSecondsToEventSeconds(731278, 37230));
  EXPECT_EQ(SecondsToEvent(seconds), ev);
  EXPECT_EQ(EventSecondsToDayNumber(seconds), 731278u);
  EXPECT_EQ(EventSecondsToTimeSeconds(seconds), 37230u);
  EXPECT_EQ(PackedTimeToSeconds(ev.Time()), 37230u);
  EXPECT_EQ(TimeToMinutes(ev.Time()), 620u);
  EXPECT_EQ(MakeEvent(ev.Date, ev.Time()), ev);
  EXPECT_EQ(YearOf(ev), 2003);
  // January counts as 1 here, giving 2003 * 12 + 3 for March, while WholeUnits with base 0 counts
  // it as 0 and gives 2003 * 12 + 2. The two are not interchangeable.
  EXPECT_EQ(MonthNumber(ev), 2003 * 12 + 3);

  const TDateTime dt = EncodeDateTime(2003, 3, 5, 10, 20, 30, 0);
  EXPECT_EQ(DateTimeToEvent(dt), ev);
  EXPECT_EQ(EventToDateTime(ev), dt);
  EXPECT_EQ(DateTimeToPackedDate(dt), ev.Date);
  // The qualification matters: inside this namespace a plain EncodeDate is the engine's own and
  // returns a packed date, not a TDateTime.
  EXPECT_EQ(PackedDateToDateTime(ev.Date), qx::EncodeDate(2003, 3, 5));
  EXPECT_EQ(DateTimeToPackedTime(dt), ev.Time());
  EXPECT_EQ(DateTimeToSeconds(dt), 37230u);
  // A time that rounds up to midnight moves the date with it.
  EXPECT_EQ(DateTimeToEvent(qx::EncodeDate(2003, 3, 5) + 0.9999999999), E(2003, 3, 6, 0, 0, 0));

  // Noon itself is second 43200 and does not count as afternoon; the next second does.
  EXPECT_FALSE(IsAfternoon(T(12, 0, 0)));
  EXPECT_TRUE(IsAfternoon(T(12, 0, 1)));
  EXPECT_TRUE(IsAfternoon(43201u));
}

TEST(TimeEngineTest, CalendarLengths) {
  EXPECT_EQ(DaysInMonth(D(2004, 2, 1)), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2003, 4), 30);
  EXPECT_EQ(Failure([] { DaysInMonth(2003, 13); }), "limit: некорректная дата");
  EXPECT_EQ(DaysInYear(1900), 365);
  EXPECT_EQ(DaysInYear(2000), 366);
  EXPECT_EQ(DaysInYear(2004), 366);
  EXPECT_EQ(DaysInCentury(19), 36525);  // 1901..2000
  EXPECT_EQ(DaysInCentury(20), 36524);  // 2001..2100
  // Millennia start at year 000, unlike the centuries above, which start at 01. 2000..2999 has 250
  // - 10 + 3 = 243 leap years because 2000, 2400 and 2800 keep theirs; 1000..1999 keeps just 1200
  // and 1600, hence one day less.
  EXPECT_EQ(DaysInMillennium(2), 365243);
  EXPECT_EQ(DaysInMillennium(1), 365242);
  // Zero-based, so the last day of a leap year is 365, not 366.
  EXPECT_EQ(DayOfYear(D(2004, 1, 1)), 0);
  EXPECT_EQ(DayOfYear(D(2004, 12, 31)), 365);
  // The result is the second date minus the first: 730119 - 731278 = -1159.
  EXPECT_EQ(DaysBetween(D(2003, 3, 5), D(2000, 1, 1)), -1159);
}

TEST(TimeEngineTest, ShiftByWholeUnits) {
  // Starts at a value the engine is not expected to write, so the check for 0 proves that a
  // successful shift sets the status.
  int status = 7;
  EXPECT_EQ(ShiftDate(D(2000, 5, 5), etnCentury, false, status, 1), D(2100, 5, 5));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ShiftDate(D(2000, 5, 5), etnYear, false, status, -3), D(1997, 5, 5));
  EXPECT_EQ(ShiftDate(D(2000, 5, 5), etnMonth, false, status, 8), D(2001, 1, 5));
  EXPECT_EQ(ShiftDate(D(2000, 5, 5), etnDay, false, status, -5), D(2000, 4, 30));
  EXPECT_EQ(ShiftDate(D(1, 1, 2), etnDay, false, status, -1), D(1, 1, 1));

  // The bool chooses what happens below the calendar: true returns the base value with status -1,
  // false raises.
  EXPECT_EQ(ShiftDate(D(1, 1, 1), etnDay, true, status, -1), kBaseDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Failure([&] { ShiftDate(D(1, 3, 1), etnYear, false, status, -1); }),
            "limit: задано недопустимое смещение");
  // A count too large for the calendar is an underflow too, not a different failure.
  EXPECT_EQ(ShiftDate(D(2000, 1, 1), etnDay, true, status, INT64_MIN), kBaseDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(ShiftDate(D(2000, 1, 1), etnCentury, true, status, -1000000), kBaseDate);
  EXPECT_EQ(status, -1);
  // A date has no hours, so the units finer than a day are refused here, while ShiftEvent below
  // accepts them.
  EXPECT_EQ(Failure([&] { ShiftDate(D(2000, 1, 1), etnHour, false, status, 1); }),
            "qx: CASE OUT OF RANGE: Exactness");
  // Running past the upper end raises, and the extreme count must not wrap into a plausible date.
  EXPECT_EQ(Failure([&] { ShiftDate(D(2000, 1, 1), etnCentury, false, status, INT64_MAX); }),
            "qx: попытка превысить предел даты");

  TEventRec r;
  ShiftEvent(E(1, 1, 1, 12, 0, 0), etnDay, true, r, status, -1);
  EXPECT_EQ(r, kBaseEvent);
  EXPECT_EQ(status, -1);
  // Twelve hours back from noon lands exactly on the base event. Status 0 is what tells this true
  // result from the clamped one above, whose event is the same.
  ShiftEvent(E(1, 1, 1, 12, 0, 0), etnHour, true, r, status, -12);
  EXPECT_EQ(r, kBaseEvent);
  EXPECT_EQ(status, 0);
  // The message carries the event, the count and the unit number; etnDay is 3.
  EXPECT_EQ(Failure([&] { ShiftEvent(E(1, 1, 1, 12, 0, 0), etnDay, false, r, status, -1); }),
            "limit: Задано недопустимое смещение: Event=1.1.1 12:0:0 Count=-1 Etn=3");
  ShiftEvent(E(2003, 12, 31, 23, 0, 0), etnMinute, false, r, status, 61);
  EXPECT_EQ(r, E(2004, 1, 1, 0, 1, 0));
  // Unit numbers end at 6, so 7 is refused.
  EXPECT_EQ(Failure([&] { ShiftEvent(kBaseEvent, 7, false, r, status, 1); }),
            "qx: CASE OUT OF RANGE: Exactness");
}

TEST(TimeEngineTest, ShiftByFractions) {
  struct Case {
    TEventRec from;
    Etn etn;
    long double x;
    TEventRec to;
  };
  // Whole units are shifted first, then the rest is taken as a share of a unit's length. For 1.5
  // months from 1 February 2004 that is 1 March plus 29 / 2 = 14.5 days, so 15 March 12:00;
  // March's 31 days would give the 16th. Parts of a second are cut off, not rounded: 1.75 seconds
  // adds one.
  const Case cases[] = {
      {E(2003, 1, 1, 0, 0, 0), etnDay, 1.5L, E(2003, 1, 2, 12, 0, 0)},
      {E(2003, 1, 3, 0, 0, 0), etnDay, -1.5L, E(2003, 1, 1, 12, 0, 0)},
      {E(2003, 1, 1, 0, 0, 0), etnYear, 0.5L, E(2003, 7, 2, 12, 0, 0)},  // half of 365 days
      {E(2004, 1, 1, 0, 0, 0), etnYear, 0.5L, E(2004, 7, 2, 0, 0, 0)},   // half of 366 days
      {E(2004, 2, 1, 0, 0, 0), etnMonth, 1.5L, E(2004, 3, 15, 12, 0, 0)},  // half of February's 29
      {E(2003, 1, 1, 0, 0, 0), etnCentury, 0.25L, E(2028, 1, 1, 0, 0, 0)},
      {E(2003, 1, 1, 10, 0, 0), etnHour, 1.25L, E(2003, 1, 1, 11, 15, 0)},
      {E(2003, 1, 1, 10, 0, 0), etnSecond, 1.75L, E(2003, 1, 1, 10, 0, 1)},
  };
  for (const Case& c : cases) {
    TEventRec r;
    int status = 7;
    ShiftEventFrac(c.from, c.etn, false, r, status, c.x);
    EXPECT_EQ(r, c.to) << EventToText(c.from) << " + " << c.x << " at " << int{c.etn};
    EXPECT_EQ(status, 0);
  }

  int status = 0;
  // The half day is lost because a date cannot hold it.
  EXPECT_EQ(ShiftDateFrac(D(2003, 1, 1), etnDay, false, status, 1.5L), D(2003, 1, 2));
  EXPECT_EQ(ShiftTimeFrac(T(10, 0, 0), etnHour, false, status, 1.5L), T(11, 30, 0));
  // Unlike AddSecondsToTime, this does not wrap: eleven hours back from 10:00 passes midnight, so
  // the result is clamped to 0:00:00 with status -1.
  EXPECT_EQ(ShiftTimeFrac(T(10, 0, 0), etnHour, true, status, -11), T(0, 0, 0));
  EXPECT_EQ(status, -1);
  TEventRec r;
  // The count is far outside the range of int64_t, where converting a floating-point value to an
  // integer is undefined, yet it must end as an ordinary underflow.
  ShiftEventFrac(E(2003, 1, 1, 0, 0, 0), etnDay, true, r, status, -1e30L);
  EXPECT_EQ(r, kBaseEvent);
  EXPECT_EQ(status, -1);
  // The flag covers the lower end of the calendar; running past the upper end raises even when it
  // is true.
  EXPECT_THROW(ShiftEventFrac(kBaseEvent, etnDay, true, r, status, 1e30L), ETimeLimitError);
}

TEST(TimeEngineTest, WholeUnitsByBaseAndUnit) {
  const TEventRec ev = E(2003, 3, 5, 10, 20, 30);
  const int64_t day = 731278;
  struct Case {
    Etn base, unit;
    int64_t count;
  };
  // The base sets where counting starts: at the period that encloses that unit. Base 1 counts from
  // the start of the century, so 2003-03 is 3 * 12 + 2 = 38 months; base 2 from the start of the
  // year, so 5 March is 31 + 28 + 4 = 63 days; base 3 from the start of the month; base 4 from
  // midnight. Base 0 takes the century and year numbers as they stand, but its days count from
  // 01.01.0001.
  const Case cases[] = {
      {0, 0, 20},  {0, 1, 2003}, {0, 2, 2003 * 12 + 2}, {0, 3, day}, {0, 4, day * 24 + 10},
      {0, 6, (day * 24 + 10) * 3600 + 20 * 60 + 30},
      {1, 1, 3},   {1, 2, 38},   {1, 3, 1159},          {1, 4, 1159 * 24 + 10},
      {2, 2, 2},   {2, 3, 63},   {2, 5, (63 * 24 + 10) * 60 + 20},
      {3, 3, 4},   {3, 4, 4 * 24 + 10},
      {4, 4, 10},  {4, 5, 620},  {4, 6, 37230},
      {5, 5, 20},  {5, 6, 1230}, {6, 6, 30},
      {3, 1, 0},   {6, 0, 0},  // a coarser unit than the base counts nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholeUnits(ev, c.base, c.unit), c.count) << int{c.base} << "/" << int{c.unit};
  }
  EXPECT_EQ(WholeUnits_Time(4, 6, T(10, 20, 30)), 37230);
  EXPECT_EQ(WholeUnits_Time(5, 5, T(10, 20, 30)), 20);

  struct Error {
    Etn base, unit;
    const char* text;
  };
  // Unit 7 is invalid throughout, and the text depends on the base that was being handled. In the
  // first row both are invalid and the base is the one reported.
  const Error errors[] = {{7, 7, "ABase"},   {0, 7, "AUnit 4"}, {1, 7, "AUnit 3"},
                          {2, 7, "AUnit 2"}, {3, 7, "AUnit 1"}, {4, 7, "AUnit 2"},
                          {5, 7, "AUnit 2"}, {6, 7, "AUnit 1"}};
  for (const Error& e : errors) {
    EXPECT_EQ(Failure([&] { WholeUnits(ev, e.base, e.unit); }),
              std::string("qx: CASE OUT OF RANGE: ") + e.text);
  }
  // A time alone has no day of the month, so base 3 is refused where WholeUnits accepts it.
  EXPECT_EQ(Failure([] { WholeUnits_Time(3, 4, T(1, 2, 3)); }),
            "qx: CASE OUT OF RANGE: WholeUnits_Time");
}

TEST(TimeEngineTest, UnitLengthsPositionsAndFractions) {
  const TEventRec ev = E(2003, 3, 5, 10, 20, 30);
  struct Case {
    Etn etn;
    int64_t length, position;
  };
  const int64_t day = 86400;
  // The length and position are those of the period enclosing the unit, not of the unit: 2 (month)
  // measures the year, 4 (hour) the day, 6 (second) the minute. For 5 March 10:20:30, unit 3 gives
  // a month of 31 days with 4 days and 37230 seconds gone.
  const Case cases[] = {
      {0, 365243 * day, 1159 * day + 37230},  // 2000..2999, since 01.01.2000
      {1, 36525 * day, 1159 * day + 37230},                        // 2000..2099
      {2, 365 * day, 63 * day + 37230},
      {3, 31 * day, 4 * day + 37230},
      {4, day, 37230},
      {5, 3600, 1230},
      {6, 60, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnitLength(ev, c.etn), c.length) << int{c.etn};
    EXPECT_EQ(UnitPosition(ev, c.etn), c.position) << int{c.etn};
    // Exact comparison works because both sides are the same quotient of the same two integers.
    EXPECT_EQ(UnitFraction(ev, c.etn),
              static_cast<long double>(c.position) / static_cast<long double>(c.length));
  }
  EXPECT_EQ(Failure([&] { UnitLength(ev, 7); }), "qx: CASE OUT OF RANGE: AEtn");
  EXPECT_EQ(TimeUnitLength(T(10, 20, 30), 5), 3600);
  EXPECT_EQ(TimeUnitPosition(T(10, 20, 30), 4), 37230);
  EXPECT_EQ(TimeUnitFraction(T(12, 0, 0), 4), 0.5L);
  // Unit 3 would need the length of a month, which a time cannot supply.
  EXPECT_EQ(Failure([] { TimeUnitLength(T(1, 2, 3), 3); }),
            "qx: CASE OUT OF RANGE: недопустимая case ветка");

  // The last instant of every unit is still inside it.
  const TEventRec last = E(2099, 12, 31, 23, 59, 59);
  // The century is the tight case. This instant lies 36524 days and 86399 seconds after
  // 01.01.2000, which is inside a period of 36525 days. With the 36524 days that DaysInCentury(20)
  // gives for 2001..2100, the fraction would exceed 1.
  for (Etn etn = 0; etn <= 6; ++etn) EXPECT_LT(UnitFraction(last, etn), 1.0L) << int{etn};
}

TEST(TimeEngineTest, UnitsAndDistances) {
  const TEventRec ev = E(2003, 3, 5, 12, 0, 0);
  // The whole count plus the elapsed part of the current unit: 731278 days and half a day at noon.
  EXPECT_EQ(Units(ev, 0, 3), 731278.5L);
  EXPECT_EQ(Units(ev, 3, 4), 4 * 24 + 12.0L);
  EXPECT_EQ(Units(ev, 6, 6), 0.0L);
  // A unit coarser than the base raises here, whereas WholeUnits returns 0 for it.
  EXPECT_EQ(Failure([&] { Units(ev, 4, 3); }), "qx: ABase > AUnit");
  EXPECT_EQ(DateUnits(D(2003, 3, 5), 3, 3), 4.0L);
  EXPECT_EQ(TimeUnits(T(12, 30, 0), 4, 4), 12.5L);

  EXPECT_EQ(EventUnitsBetween(E(2003, 1, 1, 0, 0, 0), E(2003, 1, 2, 12, 0, 0), etnDay), 1.5L);
  // The sign follows the order of the arguments: an earlier second event gives a negative
  // distance.
  EXPECT_EQ(EventUnitsBetween(E(2003, 1, 2, 12, 0, 0), E(2003, 1, 1, 0, 0, 0), etnHour), -36.0L);
  // The distance is the difference of two positions, each fraction measured in its own month: 14
  // of 29 days in February 2004 against 14 of 31 in January 2003. The same day of the month
  // therefore does not give a whole 13, and the rounding calls for a tolerance.
  EXPECT_NEAR(DateUnitsBetween(D(2003, 1, 15), D(2004, 2, 15), etnMonth),
              13 + (14.0L / 29 - 14.0L / 31), 1e-12L);
  EXPECT_EQ(DateUnitsBetween(D(2003, 1, 1), D(2005, 1, 1), etnYear), 2.0L);
  EXPECT_EQ(TimeUnitsBetween(T(10, 0, 0), T(11, 30, 0), etnMinute), 90.0L);
}

TEST(TimeEngineTest, Limits) {
  struct Case {
    TPackedDate date;
    Etn etn;
    TPackedDate lower, upper;
  };
  const Case cases[] = {
      // The century starts at its year 1, unless the date lies before that, in its year 00.
      {D(2050, 5, 15), etnCentury, D(2001, 1, 1), D(2099, 12, 31)},
      {D(2099, 5, 5), etnCentury, D(2001, 1, 1), D(2099, 12, 31)},
      {D(2001, 1, 1), etnCentury, D(2001, 1, 1), D(2099, 12, 31)},
      {D(2000, 5, 5), etnCentury, D(2000, 1, 1), D(2099, 12, 31)},
      {D(50, 5, 5), etnCentury, D(1, 1, 1), D(99, 12, 31)},
      {D(2000, 5, 5), etnYear, D(2000, 1, 1), D(2000, 12, 31)},
      {D(2004, 2, 5), etnMonth, D(2004, 2, 1), D(2004, 2, 29)},
      {D(2003, 2, 5), etnMonth, D(2003, 2, 1), D(2003, 2, 28)},
      {D(2003, 2, 5), etnDay, D(2003, 2, 5), D(2003, 2, 5)},
      {D(2003, 2, 5), etnSecond, D(2003, 2, 5), D(2003, 2, 5)},
  };
  for (const Case& c : cases) {
    // The last argument selects the end: 0 for the first day of the period, 1 for the last. Units
    // finer than a day leave the date as it is.
    EXPECT_EQ(DateLimit(c.date, c.etn, 0), c.lower) << DateToText(c.date) << " " << int{c.etn};
    EXPECT_EQ(DateLimit(c.date, c.etn, 1), c.upper) << DateToText(c.date) << " " << int{c.etn};
    // Whatever the unit, the two limits must enclose the date, including one in a century's year
    // 00.
    EXPECT_LE(DateLimit(c.date, c.etn, 0), c.date);
    EXPECT_GE(DateLimit(c.date, c.etn, 1), c.date);
  }

  struct TimeCase {
    Etn etn;
    TPackedTime lower, upper;
  };
  const TimeCase times[] = {
      {etnDay, T(0, 0, 0), T(23, 59, 59)},   {etnHour, T(10, 0, 0), T(10, 59, 59)},
      {etnMinute, T(10, 20, 0), T(10, 20, 59)}, {etnSecond, T(10, 20, 30), T(10, 20, 30)},
  };
  for (const TimeCase& c : times) {
    EXPECT_EQ(TimeLimit(c.etn, 0, T(10, 20, 30)), c.lower) << int{c.etn};
    EXPECT_EQ(TimeLimit(c.etn, 1, T(10, 20, 30)), c.upper) << int{c.etn};
  }
  // Both parts move: the date goes to the end of its month and the time to the end of its day.
  // With etnHour in the next check the date stays and the minutes and seconds are cleared.
  EXPECT_EQ(EventLimit(E(2003, 2, 5, 10, 20, 30), etnMonth, 1), E(2003, 2, 28, 23, 59, 59));
  EXPECT_EQ(EventLimit(E(2003, 2, 5, 10, 20, 30), etnHour, 0), E(2003, 2, 5, 10, 0, 0));
  EXPECT_EQ(Failure([] { DateLimit(D(2003, 1, 1), 0, 2); }),
            "qx: CASE OUT OF RANGE: Unknown Date Limit Type");
  EXPECT_EQ(Failure([] { TimeLimit(4, -1, T(1, 2, 3)); }),
            "qx: CASE OUT OF RANGE: Unknown Date Limit Type");
}

TEST(TimeEngineTest, Checks) {
  struct Case {
    TPackedDate date;
    bool valid;
  };
  // The day is checked against the length of its month, so 29 February passes in 2000 and 2004 but
  // not in 1900 or 2003.
  const Case cases[] = {
      {D(2004, 2, 29), true},          {D(2003, 2, 29), false},         {D(2000, 2, 29), true},
      {D(1900, 2, 29), false},         {D(2003, 4, 31), false},         {D(2003, 12, 31), true},
      {PackDate(20, 3, 0, 1), false},  {PackDate(20, 3, 13, 1), false},
      {PackDate(20, 3, 1, 0), false},
      {PackDate(255, 255, 1, 1), true},  // century and year may hold anything
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidDate(c.date, false), c.valid) << DateToText(c.date);
    // The second argument turns the false result into an exception, so both ways of reporting are
    // compared for the invalid rows.
    if (!c.valid) {
      EXPECT_EQ(Failure([&] { IsValidDate(c.date, true); }), "limit: некорректная дата");
    }
  }
  // The flag that asks for an exception comes first here, but last in IsValidDate and
  // IsValidEvent.
  EXPECT_TRUE(IsValidTime(false, T(23, 59, 59)));
  EXPECT_FALSE(IsValidTime(false, T(24, 0, 0)));
  EXPECT_FALSE(IsValidTime(false, T(0, 60, 0)));
  EXPECT_FALSE(IsValidTime(false, T(0, 0, 60)));
  // An invalid time raises the same text as an invalid date.
  EXPECT_EQ(Failure([] { IsValidTime(true, T(0, 0, 60)); }), "limit: некорректная дата");
  EXPECT_TRUE(IsValidEvent(E(2004, 2, 29, 23, 59, 59), true));
  EXPECT_FALSE(IsValidEvent(E(2003, 2, 29, 12, 0, 0), false));
  EXPECT_FALSE(IsValidEvent(E(2003, 2, 28, 24, 0, 0), false));
}

TEST(TimeEngineTest, TextsAndWords) {
  struct Case {
    TPackedDate date;
    const char* text;
  };
  // A byte of 255 is written as #. Century and year are separate bytes, so the year may be half
  // known: 20# has a century and no year, #5 a year and no century. Parts are not padded, and a
  // zero century is left out, so year 5 is just 5.
  const Case cases[] = {
      {D(2003, 2, 1), "1.2.2003"},           {PackDate(20, 3, 255, 15), "15.#.2003"},
      {PackDate(255, 5, 2, 1), "1.2.#5"},    {PackDate(20, 255, 2, 1), "1.2.20#"},
      {PackDate(255, 99, 12, 31), "31.12.#99"}, {D(5, 6, 7), "7.6.5"},
      {PackDate(255, 255, 255, 255), "#.#.##"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToText(c.date), c.text);
    EXPECT_EQ(TextToDate(c.text), c.date) << c.text;  // every text written reads back
  }
  EXPECT_EQ(TimeToText(T(9, 5, 0)), "9:5:0");
  EXPECT_EQ(TimeToText(T(255, 5, 0)), "#:5:0");
  EXPECT_EQ(EventToText(E(2003, 2, 1, 9, 5, 0)), "1.2.2003 9:5:0");

  struct Words {
    int form, kind;
    const char* text;
  };
  // The first number selects the grammatical form of the month name, 1 for the genitive and 0 for
  // the nominative. The second selects how much is written: century, year, month with year, or the
  // full date with a two-digit day. The century is the stored byte, so 2003 gives 20.
  const Words words[] = {
      {1, 3, "05 марта 2003 г."}, {0, 3, "05 март 2003 г."}, {1, 0, "20 век"},
      {1, 1, "2003 г."},          {0, 2, "март 2003 г."},    {1, 2, "марта 2003 г."},
  };
  for (const Words& w : words) EXPECT_EQ(DateToWords(D(2003, 3, 5), w.form, w.kind), w.text);
  // Kind 9 gives the full date, as kind 3 does.
  EXPECT_EQ(DateToWords(D(2003, 12, 25), 1, 9), "25 декабря 2003 г.");
  EXPECT_EQ(MonthName(0, 1), "январь");
  EXPECT_EQ(MonthName(1, 12), "декабря");
  // The name lookup must not index past December; an unset month gives the same # as in a numeric
  // date.
  EXPECT_EQ(MonthName(1, 255), "#");

  EXPECT_STREQ(EventEtnNames[etnCentury].Text, "Столетия");
  EXPECT_STREQ(EventEtnCodes[etnCentury].Text, "С");
  EXPECT_STREQ(EventEtnNames[etnSecond].Text, "Секунды");
  EXPECT_STREQ(EventEtnCodes[etnMinute].Text, "MM");
}

TEST(TimeEngineTest, ReadingTexts) {
  struct Case {
    const char* text;
    TEventRec event;
  };
  // Missing parts take defaults: 1 for day, month and year, 0 for the time. A lone number is a
  // day, a colon makes it a time, and after a date a single number is enough for the hour.
  const Case cases[] = {
      {"12:30", E(1, 1, 1, 12, 30, 0)},
      {"12.05.2003", E(2003, 5, 12, 0, 0, 0)},
      {"12.05.2003 10:20:30", E(2003, 5, 12, 10, 20, 30)},
      {"12.05.2003   10:20", E(2003, 5, 12, 10, 20, 0)},
      {"12.05.03", E(3, 5, 12, 0, 0, 0)},  // two digits are the year 3, not 2003
      {"12.05", E(1, 5, 12, 0, 0, 0)},
      {"12", E(1, 1, 12, 0, 0, 0)},
      {"1.2.12005 1", E(12005, 2, 1, 1, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToEvent(c.text), c.event) << c.text;

  EXPECT_EQ(TextToTime("12:30"), T(12, 30, 0));
  // From a text with both parts, TextToTime returns the time and TextToDate the date; neither
  // objects to the other part.
  EXPECT_EQ(TextToTime("12.05.2003 10:20:30"), T(10, 20, 30));
  EXPECT_EQ(TextToDate("12.05.2003 10:20:30"), D(2003, 5, 12));

  struct Bad {
    const char* text;
    const char* failure;
  };
  const Bad bad[] = {
      {"", "qx: Ошибка перевода"},
      {" ", "qx: Ошибка перевода"},
      {"abc", "qx: Ошибка перевода"},  // a part that is no number: the engine's own text
      {"12.", "qx: Ошибка перевода"},  // no date, and no hour either
  };
  for (const Bad& b : bad) EXPECT_EQ(Failure([&] { TextToEvent(b.text); }), b.failure) << b.text;
  EXPECT_EQ(Failure([] { TextToDate("300.1.2003"); }), "qx: Ошибка перевода");  // no byte wraps
  // A lone 10 reads as a day, so there is no time to return; the next check is the reverse, a time
  // without a date.
  EXPECT_EQ(Failure([] { TextToTime("10"); }), "qx: Ошибка перевода");
  EXPECT_EQ(Failure([] { TextToDate("12:30"); }), "qx: Ошибка перевода");
}

TEST(TimeEngineTest, ScannersLeaveThePositionAsTheyFoundItOnFailure) {
  TQXParser parser("5.x 7");
  TPackedDate date;
  EXPECT_FALSE(ScanDate(parser, date));
  // Positions count from 1, so this is the start of the text: the scanner went back although it
  // had already read the 5 and its dot.
  EXPECT_EQ(parser.Pos(), 1);
  EXPECT_EQ(date.Day, 5);  // parts already read stay in the output

  parser.SetText("12. ");
  EXPECT_FALSE(ScanDate(parser, date));
  EXPECT_EQ(parser.Pos(), 1);
  // The dot promises a month that does not come, so the scan fails with day 12 read and month and
  // year at their default of 1. A caller has to use the return value, since the output alone looks
  // like a valid date.
  EXPECT_EQ(date, D(1, 1, 12));

  parser.SetText("3.4.2005 6:07 rest");
  ASSERT_TRUE(ScanDate(parser, date));
  EXPECT_EQ(date, D(2005, 4, 3));
  // The date takes eight characters, which leaves the position on the space after it; the spaces
  // are skipped before the time is scanned.
  EXPECT_EQ(parser.Pos(), 9);
  parser.SkipSpaces();
  TPackedTime time;
  ASSERT_TRUE(ScanTime(parser, time));
  EXPECT_EQ(time, T(6, 7, 0));
  // The time starts at 10 and takes four characters, so the scan stops before the trailing word
  // without failing on it.
  EXPECT_EQ(parser.Pos(), 14);
  // Nothing is left on the scanner's stack of saved positions.
  EXPECT_EQ(parser.PopPos(true), 1);
}

}  // namespace
}  // namespace qx::time_engine
