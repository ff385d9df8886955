/*
 * Converts dates and times between packed records, day or second counts, TDateTime and texts, and
 * shifts, measures and limits them by levels from century to second. Day and second counts start
 * at 01.01.0001. Whole shifts pass down a chain: seconds carry into minutes, then hours, then
 * AddDays, which checks the calendar's bounds, while years and months work on the packed fields
 * alone. Fractional shifts repeat whole shifts at ever finer levels. The functions keep no state
 * between calls; the scanners move the caller's parser and put it back on failure.
 */
#include "model/atoms/time_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/text/text_scanner.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx::time_engine {

// The rows run from the coarsest level to the finest, the same order that comparisons such as etn
// <= etnDay rely on.
const TEventEtnInf EventEtnNames[kEtnCount] = {{"Столетия"}, {"Года"},  {"Месяца"}, {"Дни"},
                                               {"Часы"},     {"Минуты"}, {"Секунды"}};
const TEventEtnInf EventEtnCodes[kEtnCount] = {{"С"},  {"Y"},  {"M"}, {"D"},
                                               {"HH"}, {"MM"}, {"SS"}};

namespace {

// February has its common length here; MonthLength adds the leap day, so read month lengths
// through that function.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// 64 bits wide, so that a product with a day count does not overflow: the last day of year 25599
// is already more than 8 * 10^11 seconds from the start.
constexpr int64_t kSecsPerDay = 86400;

// Row 0 is the nominative, for a month standing without a day; row 1 is the genitive that follows
// a day number, as in "05 марта".
const char* const kMonthNames[2][12] = {
    {"январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
     "ноябрь", "декабрь"},
    {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
     "октября", "ноября", "декабря"}};

constexpr bool IsLeap(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// C++ division cuts toward zero, but years before year 1 need rounding down: FloorDiv(-1, 4) is
// -1, where -1 / 4 is 0.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 01.01.0001 to 01.01 of the year; negative before year 1 (year 0 is a leap year of the
// proleptic calendar, so that century and millennium spans stay exact).
constexpr int64_t DaysBeforeYear(int64_t year) {
  // Only completed years count, hence year - 1. Year 1 gives 0; year 0 gives -365 - 1 + 1 - 1 =
  // -366, the length of that leap year.
  const int64_t y = year - 1;
  return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

constexpr int MonthLength(int64_t year, int month) {
  return month == 2 && IsLeap(year) ? 29 : kMonthDays[month - 1];
}

// A malformed date is an ETimeLimitError, while a year or month step off the calendar goes through
// RaiseError with another text.
[[noreturn]] void RaiseInvalidDate() { throw ETimeLimitError("некорректная дата"); }
[[noreturn]] void RaiseDateLimit() { RaiseError("попытка превысить предел даты"); }

void CheckMonth(int month) {
  if (month < 1 || month > 12) RaiseInvalidDate();
}

int DaysBeforeMonth(int64_t year, int month) {
  // The check has to precede the loop, because MonthLength indexes kMonthDays with month - 1 and
  // does no test of its own.
  CheckMonth(month);
  int days = 0;
  for (int m = 1; m < month; ++m) days += MonthLength(year, m);
  return days;
}

// Works without checks so that it can be evaluated at compile time for DayLimit; the month must be
// 1 to 12.
constexpr int64_t DayNumberOf(int64_t year, int month, int day) {
  int64_t days = DaysBeforeYear(year) + day - 1;
  for (int m = 1; m < month; ++m) days += MonthLength(year, m);
  return days;
}

// Rebuilds a date from a day number known to lie within the calendar.
TPackedDate DateFromDayNumber(int64_t n) {
  // Peels off cycles of 400 years (146097 days), then centuries (36524), groups of four years
  // (1461) and single years (365). Day 146096 runs into both corrections below: centuries comes
  // out as 4 and becomes 3, then years comes out as 4 and becomes 3, which gives 1 + 300 + 96 + 3
  // = 400 and the date 31.12.0400.
  const int64_t cycles = n / 146097;
  int64_t rest = n % 146097;
  int64_t centuries = rest / 36524;
  rest %= 36524;
  // The fourth century of a cycle is one day longer than 36524, so its last day would otherwise
  // open a fifth century.
  if (centuries == 4) {  // the last day of a 400-year cycle
    centuries = 3;
    rest += 36524;
  }
  const int64_t fours = rest / 1461;
  rest %= 1461;
  int64_t years = rest / 365;
  rest %= 365;
  if (years == 4) {  // the last day of a leap year
    years = 3;
    rest += 365;
  }
  const int64_t year = 1 + 400 * cycles + 100 * centuries + 4 * fours + years;
  int month = 1;
  // rest is the zero-based day of the year; the loop takes off whole months until it falls inside
  // one, and the day is then rest + 1.
  while (rest >= MonthLength(year, month)) {
    rest -= MonthLength(year, month);
    ++month;
  }
  return {static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100),
          static_cast<uint8_t>(month), static_cast<uint8_t>(rest + 1)};
}

TPackedDate DateOfYear(int64_t year, uint8_t month, uint8_t day) {
  // The century must fit one byte, so the last year is 255 * 100 + 99 = 25599. A negative year is
  // refused before the casts could wrap it.
  if (year < 0 || year / 100 > 255) RaiseDateLimit();
  return {static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100), month, day};
}

std::string PartText(uint8_t b) { return b == kNotGiven ? std::string("#") : IntToStr(int32_t{b}); }

int64_t SecondsOfDay(const TEventRec& e) {
  return (int64_t{e.Hour} * 60 + e.Minute) * 60 + e.Second;
}

// Day count of the date within the enclosing unit of level base - 1 (base 0: the era).
int64_t DayCount(const TPackedDate& d, Etn base) {
  // For 15.03.2003, base 1 counts from 01.01.2000: 1096 days of the years 2000 to 2002 plus 73
  // gives 1169. Base 2 gives 73, the days since 1 January, and base 3 gives 14. WholeUnits relies
  // on all of these being zero-based.
  const int64_t year = YearOf(d);
  switch (base) {
    case 0: return PackedDateToDayNumber(d);
    case 1: return DaysBeforeYear(year) - DaysBeforeYear(int64_t{d.Century} * 100) + DayOfYear(d);
    case 2: return DayOfYear(d);
    default: return int64_t{d.Day} - 1;
  }
}

// Used by WholeUnits when the unit lies past the second; the text depends on the base alone.
const char* UnitErrorText(Etn base) {
  switch (base) {
    case 0: return "AUnit 4";
    case 1: return "AUnit 3";
    case 2: case 4: case 5: return "AUnit 2";
    default: return "AUnit 1";
  }
}

// Shift by whole units without the underflow rule.
TEventRec ShiftWhole(const TEventRec& e, Etn etn, int64_t count) {
  switch (etn) {
    case etnCentury: {
      int64_t years = 0;
      // Counts may be as large as 2^62 when they come from ShiftEventFrac, so the multiplication
      // is checked; an overflow is reported as leaving the calendar.
      if (__builtin_mul_overflow(count, int64_t{100}, &years)) RaiseDateLimit();
      return AddYears(e, years);
    }
    case etnYear: return AddYears(e, count);
    case etnMonth: return AddMonths(e, count);
    case etnDay: return AddDays(e, count);
    case etnHour: return AddHours(e, count);
    case etnMinute: return AddMinutes(e, count);
    case etnSecond: return AddSeconds(e, count);
    default: RaiseCaseError("Exactness");
  }
}

// Whether a negative shift by count units ends before the base: the value is earlier than the base
// moved forward by -count units. A move that leaves the calendar is certainly too far.
bool Underflows(const TEventRec& e, Etn etn, int64_t count) {
  // Comparing with the base moved forward avoids doing the backward shift at all. For 15.03.0001
  // and -3 months the base moves to 01.04.0001, which is later, so the shift underflows; with -2
  // months it moves to 01.03.0001 and the shift may go ahead.
  if (count >= 0) return false;
  // The smallest 64-bit number has no positive counterpart, so negating it below would overflow.
  if (count == std::numeric_limits<int64_t>::min()) return true;
  try {
    return e < ShiftWhole(kBaseEvent, etn, -count);
  } catch (const EQXException&) {
    return true;
  }
}

// Keeps the scanner's position when committed, else puts it back (also when a part raises).
class SavedPos {
public:
  // Each push is matched by exactly one pop, either in Keep or in the destructor, so an early
  // return false in a scanner needs no clean-up of its own.
  explicit SavedPos(TQXParser& parser) : parser_(parser) { parser_.PushPos(); }
  ~SavedPos() {
    if (!done_) parser_.PopPos(false);
  }
  SavedPos(const SavedPos&) = delete;
  SavedPos& operator=(const SavedPos&) = delete;

  // Returns true so that a scanner can commit its position and report success in one return
  // statement. Call it once at most, as each call pops a saved position.
  bool Keep() {
    parser_.PopPos(true);
    done_ = true;
    return true;
  }

private:
  TQXParser& parser_;
  bool done_ = false;
};

// "#" or an integer that fits the byte. Any other text is no date or time part: the scan fails, and
// the caller reports the time engine's own "Ошибка перевода" rather than the conversion's text.
bool ParsePart(std::string_view text, uint8_t& out) {
  // Only the byte range is tested here; whether a month or an hour exists is left to IsValidDate
  // and IsValidTime.
  if (text == "#") {
    out = kNotGiven;
    return true;
  }
  int32_t v = 0;
  if (!TryStrToInt(text, v)) return false;
  if (v < 0 || v > 255) return false;  // not a date or time part: no silent wrap into a byte
  out = static_cast<uint8_t>(v);
  return true;
}

[[noreturn]] void RaiseTranslation() { RaiseError("Ошибка перевода"); }

}  // namespace

// The day number of 31.12.25599, the last date whose century fits in a byte. Its initialiser is a
// constant expression, so it does not depend on the order of static initialisation.
const uint32_t DayLimit = static_cast<uint32_t>(DayNumberOf(25599, 12, 31));

// --- Packed forms ---

uint32_t TPackedDate::ToUInt32() const {
  // The century sits in the lowest byte and the day in the highest: 15.03.2003 becomes 0x0F030314.
  // These numbers therefore do not sort by date; compare day numbers for that.
  return uint32_t{Century} | uint32_t{Year} << 8 | uint32_t{Month} << 16 | uint32_t{Day} << 24;
}

TPackedDate TPackedDate::FromUInt32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

uint32_t TPackedTime::ToUInt32() const {
  // The top byte stays zero, and FromUInt32 ignores whatever it holds.
  return uint32_t{Hour} | uint32_t{Minute} << 8 | uint32_t{Second} << 16;
}

TPackedTime TPackedTime::FromUInt32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

void TEventRec::ToBytes(uint8_t out[kBytes]) const {
  // The byte order here and in FromBytes must stay the same, or records written by one are misread
  // by the other.
  out[0] = Date.Century;
  out[1] = Date.Year;
  out[2] = Date.Month;
  out[3] = Date.Day;
  out[4] = Hour;
  out[5] = Minute;
  out[6] = Second;
}

TEventRec TEventRec::FromBytes(const uint8_t in[kBytes]) {
  return {{in[0], in[1], in[2], in[3]}, in[4], in[5], in[6]};
}

// --- Conversions ---

TPackedDate PackDate(uint8_t century, uint8_t year, uint8_t month, uint8_t day) {
  return {century, year, month, day};
}

// Only the year is tested, because it has to split into two bytes; month and day pass through
// unchecked, and IsValidDate is the test for them.
TPackedDate EncodeDate(int year, uint8_t month, uint8_t day) {
  if (year < 0 || year > 25599) RaiseInvalidDate();
  return {static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100), month, day};
}

TEventRec PackEvent(uint8_t century, uint8_t year, uint8_t month, uint8_t day, uint8_t hour,
                    uint8_t minute, uint8_t second) {
  return {{century, year, month, day}, hour, minute, second};
}

TEventRec EncodeEvent(int year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                      uint8_t second) {
  return {EncodeDate(year, month, day), hour, minute, second};
}

TEventRec MakeEvent(const TPackedDate& date, const TPackedTime& time) {
  return {date, time.Hour, time.Minute, time.Second};
}

int YearOf(const TPackedDate& date) { return date.Century * 100 + date.Year; }
int YearOf(const TEventRec& event) { return YearOf(event.Date); }
int MonthNumber(const TPackedDate& date) { return YearOf(date) * 12 + date.Month; }
int MonthNumber(const TEventRec& event) { return MonthNumber(event.Date); }

// Day 0 and a bad month are refused, but a day beyond the end of its month counts on into the
// next: 31.02.2003 has the number of 03.03.2003. A date in year 0 comes out negative and raises
// before the unsigned cast.
uint32_t PackedDateToDayNumber(const TPackedDate& date) {
  if (date.Day == 0) RaiseInvalidDate();
  const int64_t year = YearOf(date);
  const int64_t n = DaysBeforeYear(year) + DaysBeforeMonth(year, date.Month) + date.Day - 1;
  if (n < 0) throw ETimeLimitError("Days <= 0");
  return static_cast<uint32_t>(n);
}

// The number is added to the base date, so AddDays applies its upper limit here too.
TPackedDate DayNumberToPackedDate(uint32_t day_number) { return AddDays(kBaseDate, day_number); }

uint32_t PackedTimeToSeconds(const TPackedTime& time) {
  return (uint32_t{time.Hour} * 60 + time.Minute) * 60 + time.Second;
}

// Whole days are dropped: 90061 seconds are 25:01:01 and come back as 1:01:01.
TPackedTime SecondsToPackedTime(uint32_t seconds) {
  return {static_cast<uint8_t>(seconds / 3600 % 24), static_cast<uint8_t>(seconds / 60 % 60),
          static_cast<uint8_t>(seconds % 60)};
}

uint32_t TimeToMinutes(const TPackedTime& time) { return uint32_t{time.Hour} * 60 + time.Minute; }

// Hours, minutes and seconds build on each other, each in 64 bits, with the day number as their
// common start.
int64_t EventToHours(const TEventRec& event) {
  return int64_t{PackedDateToDayNumber(event.Date)} * 24 + event.Hour;
}
int64_t EventToMinutes(const TEventRec& event) { return EventToHours(event) * 60 + event.Minute; }
int64_t EventToSeconds(const TEventRec& event) { return EventToMinutes(event) * 60 + event.Second; }

// Inverse of EventToSeconds. A negative count borrows down to the days, where AddDays raises "Days
// <= 0".
TEventRec SecondsToEvent(int64_t event_seconds) { return AddSeconds(kBaseEvent, event_seconds); }

int64_t DayAndSecondsToEventSeconds(uint32_t day_number, uint32_t seconds) {
  return int64_t{day_number} * kSecsPerDay + seconds;
}

// Together with EventSecondsToTimeSeconds this undoes DayAndSecondsToEventSeconds. The count must
// not be negative: division cuts toward zero and the unsigned cast would wrap.
uint32_t EventSecondsToDayNumber(int64_t event_seconds) {
  return static_cast<uint32_t>(event_seconds / kSecsPerDay);
}

uint32_t EventSecondsToTimeSeconds(int64_t event_seconds) {
  return static_cast<uint32_t>(event_seconds % kSecsPerDay);
}

TPackedDate DateTimeToPackedDate(TDateTime value) { return DateTimeToEvent(value).Date; }

TDateTime PackedDateToDateTime(const TPackedDate& date) {
  // The qx:: prefix is needed, since the plain name would find this namespace's own EncodeDate,
  // which returns a packed date.
  return qx::EncodeDate(YearOf(date), date.Month, date.Day);
}

uint32_t DateTimeToDayNumber(TDateTime value) {
  return PackedDateToDayNumber(DateTimeToPackedDate(value));
}

TPackedTime DateTimeToPackedTime(TDateTime value) { return DateTimeToEvent(value).Time(); }

uint32_t DateTimeToSeconds(TDateTime value) {
  return PackedTimeToSeconds(DateTimeToPackedTime(value));
}

TEventRec DateTimeToEvent(TDateTime value) {
  // One decoding for both halves, so a time rounded up to midnight moves the date too.
  uint16_t y, mo, d, h, mi, s, ms;
  // The milliseconds are decoded but not carried on, as an event has whole seconds only.
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  return {EncodeDate(y, static_cast<uint8_t>(mo), static_cast<uint8_t>(d)), static_cast<uint8_t>(h),
          static_cast<uint8_t>(mi), static_cast<uint8_t>(s)};
}

TDateTime EventToDateTime(const TEventRec& event) {
  return qx::EncodeDateTime(YearOf(event), event.Date.Month, event.Date.Day, event.Hour,
                            event.Minute, event.Second, 0);
}

int DaysInMonth(const TPackedDate& date) { return DaysInMonth(YearOf(date), date.Month); }

int DaysInMonth(int year, int month) {
  CheckMonth(month);
  return MonthLength(year, month);
}

int DaysInYear(int year) { return IsLeap(year) ? 366 : 365; }

// Spans the years c01 to (c+1)00: for 20 that is 2001 to 2100, 36524 days. UnitLength uses the
// years c00 to c99 instead, so the two are not interchangeable.
int DaysInCentury(int century) {
  return static_cast<int>(DaysBeforeYear(int64_t{century + 1} * 100 + 1) -
                          DaysBeforeYear(int64_t{century} * 100 + 1));
}

int DaysInMillennium(int millennium) {
  return static_cast<int>(DaysBeforeYear(int64_t{millennium + 1} * 1000) -
                          DaysBeforeYear(int64_t{millennium} * 1000));
}

// Zero-based: 1 January gives 0 and 31 December of a leap year gives 365.
int DayOfYear(const TPackedDate& date) {
  return DaysBeforeMonth(YearOf(date), date.Month) + date.Day - 1;
}

int64_t DaysBetween(const TPackedDate& a, const TPackedDate& b) {
  // Both numbers are widened to signed 64 bits first; unsigned subtraction would wrap when b is
  // the earlier date.
  return int64_t{PackedDateToDayNumber(b)} - int64_t{PackedDateToDayNumber(a)};
}

bool IsAfternoon(const TPackedTime& time) { return IsAfternoon(PackedTimeToSeconds(time)); }
// The comparison is strict, so kMidday itself is not yet afternoon.
bool IsAfternoon(uint32_t seconds) { return seconds > kMidday; }

// --- Arithmetic ---

TPackedDate AddYears(const TPackedDate& date, int64_t n) {
  if (n == 0) return date;
  // Splitting the step into centuries and years keeps the sums far from overflow for every 64-bit
  // n, and one carry is enough. 2003 minus 5 gives year -2, corrected to 98 with the century
  // lowered to 19: 1998.
  int64_t century = int64_t{date.Century} + n / 100;
  int64_t year = int64_t{date.Year} + n % 100;
  if (year >= 100) {
    year -= 100;
    ++century;
  } else if (year < 0) {
    year += 100;
    --century;
  }
  if (century < 0 || century > 255) RaiseDateLimit();
  // The day is carried over as it stands, so 29.02.2004 plus one year is 29.02.2005; AddMonths
  // keeps the day in the same way.
  return {static_cast<uint8_t>(century), static_cast<uint8_t>(year), date.Month, date.Day};
}

TPackedDate AddMonths(const TPackedDate& date, int64_t n) {
  if (n == 0) return date;
  // Counted on whole months, so a step that ends inside the calendar never fails on the way
  // (15.11.25599 plus one month is 15.12.25599).
  int64_t months = 0;
  // Months are counted from zero so that division gives the year directly: 15.11.2003 plus 3 is
  // 2003 * 12 + 10 + 3 = 24049, which is year 2004, remainder 1, so February.
  if (__builtin_add_overflow(int64_t{YearOf(date)} * 12 + date.Month - 1, n, &months)) {
    RaiseDateLimit();
  }
  const int64_t year = FloorDiv(months, 12);
  return DateOfYear(year, static_cast<uint8_t>(months - year * 12 + 1), date.Day);
}

TPackedDate AddDays(const TPackedDate& date, int64_t days) {
  // A zero step returns the date before any check, so an unusual day or month comes back
  // unchanged.
  if (days == 0) return date;
  const int64_t day_number = PackedDateToDayNumber(date);
  int64_t n = 0;
  if (__builtin_add_overflow(day_number, days, &n)) {
    if (days < 0) throw ETimeLimitError("Days <= 0");
    throw ETimeLimitError("Days > DayLimit");
  }
  if (n < 0) throw ETimeLimitError("Days <= 0");
  if (n + 1 > int64_t{DayLimit}) throw ETimeLimitError("Days > DayLimit");
  return DateFromDayNumber(n);
}

TEventRec AddYears(const TEventRec& event, int64_t n) {
  TEventRec r = event;
  r.Date = AddYears(event.Date, n);
  return r;
}

TEventRec AddMonths(const TEventRec& event, int64_t n) {
  TEventRec r = event;
  r.Date = AddMonths(event.Date, n);
  return r;
}

TEventRec AddDays(const TEventRec& event, int64_t days) {
  TEventRec r = event;
  r.Date = AddDays(event.Date, days);
  return r;
}

TEventRec AddHours(const TEventRec& event, int64_t n) {
  // Hour and remainder together lie between -23 and 46, so a single carry or borrow suffices.
  // 23:00 plus 2 hours gives hour 25, which becomes 1 on the next day. AddMinutes and AddSeconds
  // carry in the same way, and all of them need fields within their normal ranges.
  int64_t days = n / 24;
  int64_t hour = int64_t{event.Hour} + n % 24;
  if (hour >= 24) {
    hour -= 24;
    ++days;
  } else if (hour < 0) {
    hour += 24;
    --days;
  }
  TEventRec r = AddDays(event, days);
  r.Hour = static_cast<uint8_t>(hour);
  return r;
}

TEventRec AddMinutes(const TEventRec& event, int64_t n) {
  int64_t hours = n / 60;
  int64_t minute = int64_t{event.Minute} + n % 60;
  if (minute >= 60) {
    minute -= 60;
    ++hours;
  } else if (minute < 0) {
    minute += 60;
    --hours;
  }
  TEventRec r = AddHours(event, hours);
  r.Minute = static_cast<uint8_t>(minute);
  return r;
}

TEventRec AddSeconds(const TEventRec& event, int64_t n) {
  int64_t minutes = n / 60;
  int64_t second = int64_t{event.Second} + n % 60;
  if (second >= 60) {
    second -= 60;
    ++minutes;
  } else if (second < 0) {
    second += 60;
    --minutes;
  }
  TEventRec r = AddMinutes(event, minutes);
  r.Second = static_cast<uint8_t>(second);
  return r;
}

TPackedTime AddSecondsToTime(const TPackedTime& time, int64_t n) {
  // n is reduced to less than a day before the addition, so no count can overflow, and the result
  // goes round the clock: 0:00:10 minus 20 seconds is -10, then 86390, which is 23:59:50.
  const int64_t s = (int64_t{PackedTimeToSeconds(time)} + n % kSecsPerDay) % kSecsPerDay;
  return SecondsToPackedTime(static_cast<uint32_t>(s < 0 ? s + kSecsPerDay : s));
}

// status is 0 for a normal shift. A shift to before the base either raises or, with
// allow_underflow, sets status to -1 and returns the base date. Moving past the upper end raises
// whatever the flag says.
TPackedDate ShiftDate(const TPackedDate& date, Etn etn, bool allow_underflow, int& status,
                      int64_t count) {
  status = 0;
  if (etn > etnDay) RaiseCaseError("Exactness");
  const TEventRec event = MakeEvent(date, TPackedTime{});
  if (Underflows(event, etn, count)) {
    if (!allow_underflow) throw ETimeLimitError("задано недопустимое смещение");
    status = -1;
    return kBaseDate;
  }
  return ShiftWhole(event, etn, count).Date;
}

void ShiftEvent(const TEventRec& event, Etn etn, bool allow_underflow, TEventRec& result,
                int& status, int64_t count) {
  status = 0;
  if (etn > etnSecond) RaiseCaseError("Exactness");
  // The underflow test comes before the shift itself, because shifting first would raise from the
  // arithmetic and allow_underflow would have no effect.
  if (Underflows(event, etn, count)) {
    if (!allow_underflow) {
      throw ETimeLimitError(Format("Задано недопустимое смещение: Event=%s Count=%d Etn=%d",
                                   EventToText(event), count, int32_t{etn}));
    }
    status = -1;
    result = kBaseEvent;
    return;
  }
  result = ShiftWhole(event, etn, count);
}

void ShiftEventFrac(const TEventRec& event, Etn etn, bool allow_underflow, TEventRec& result,
                    int& status, Extended x) {
  status = 0;
  // std::fmin returns its other argument for a NaN, so a NaN would pass the clamp below as
  // kMaxCount.
  if (std::isnan(x)) RaiseInvalidOp();
  // Beyond 2^62 units every level leaves the calendar: the shift then fails as such a count does.
  constexpr Extended kMaxCount = 4611686018427387904.0L;
  TEventRec current = event;
  Etn level = etn;
  Extended amount = x;
  for (;;) {
    const Extended whole = std::trunc(amount);
    // The clamp must come before the cast to int64_t, which is undefined for infinities and for
    // values outside the 64-bit range.
    const Extended count = std::fmax(-kMaxCount, std::fmin(kMaxCount, whole));
    TEventRec next;
    ShiftEvent(current, level, allow_underflow, next, status, static_cast<int64_t>(count));
    // result is written after each step, so if a later step raises, it holds the partly shifted
    // value.
    result = next;
    if (status != 0) return;
    const Extended fraction = amount - whole;
    // A fraction of a second has no finer level to go to and is dropped.
    if (fraction == 0 || level == etnSecond) return;
    switch (level) {
      case etnCentury: amount = 100 * fraction; level = etnYear; break;
      // A year goes straight to days, as its months differ in length. current is still the date
      // before this step, so its year sets the number of days.
      case etnYear: amount = fraction * DaysInYear(YearOf(current)); level = etnDay; break;
      case etnMonth: amount = fraction * DaysInMonth(current.Date); level = etnDay; break;
      case etnDay: amount = 24 * fraction; level = etnHour; break;
      default: amount = 60 * fraction; level = static_cast<Etn>(level + 1); break;
    }
    current = next;
  }
}

TPackedDate ShiftDateFrac(const TPackedDate& date, Etn etn, bool allow_underflow, int& status,
                          Extended x) {
  TEventRec r;
  ShiftEventFrac(MakeEvent(date, TPackedTime{}), etn, allow_underflow, r, status, x);
  // The time of day reached is dropped: 1.5 days move the date by one day.
  return r.Date;
}

TPackedTime ShiftTimeFrac(const TPackedTime& time, Etn etn, bool allow_underflow, int& status,
                          Extended x) {
  TEventRec r;
  // The time is placed on the base date. Going forward past midnight wraps, since only the time is
  // returned, while going back past midnight counts as an underflow.
  ShiftEventFrac(MakeEvent(kBaseDate, time), etn, allow_underflow, r, status, x);
  return r.Time();
}

// --- Measuring ---

int64_t WholeUnits(const TEventRec& event, Etn base, Etn unit) {
  if (base > etnSecond) RaiseCaseError("ABase");
  if (unit < base) return 0;
  if (unit > etnSecond) RaiseCaseError(UnitErrorText(base));
  const TPackedDate& d = event.Date;
  int64_t count = 0;
  if (base <= etnDay) {
    switch (std::min<Etn>(unit, etnDay)) {
      case etnCentury: count = d.Century; break;
      case etnYear: count = base == 0 ? YearOf(d) : d.Year; break;
      case etnMonth:
        // For 15.03.2003 this is 2003 * 12 + 2 = 24038 from the century base, 3 * 12 + 2 = 38 from
        // the year base and 2 from the month base.
        count = (base == 0 ? YearOf(d) : base == 1 ? d.Year : 0) * int64_t{12} + d.Month - 1;
        break;
      default: count = DayCount(d, base); break;
    }
  }
  // Time levels extend the count at the coarser level, or start at the base.
  if (unit >= etnHour) count = base <= etnHour ? count * 24 + event.Hour : 0;
  // With the hour as base and seconds as unit, 9:05:00 goes 9, then 545, then 32700. A base finer
  // than the minute resets the count to 0 so that only the seconds remain.
  if (unit >= etnMinute) count = base <= etnMinute ? count * 60 + event.Minute : 0;
  if (unit >= etnSecond) count = count * 60 + event.Second;
  return count;
}

int32_t WholeUnits_Time(Etn base, Etn unit, const TPackedTime& time) {
  if (base < etnHour || base > etnSecond) RaiseCaseError("WholeUnits_Time");
  // The base is a time level, so the date plays no part and the count stays below 86400, well
  // inside 32 bits.
  return static_cast<int32_t>(WholeUnits(MakeEvent(kBaseDate, time), base, unit));
}

// Gives the seconds in the unit that encloses the level, not in the level itself: the year for
// etnMonth, the month for etnDay, the hour for etnMinute. UnitPosition must measure inside exactly
// the same span, or UnitFraction would leave the range from 0 up to 1.
int64_t UnitLength(const TEventRec& event, Etn etn) {
  const TPackedDate& d = event.Date;
  switch (etn) {
    case etnCentury: return DaysInMillennium(d.Century / 10) * kSecsPerDay;
    case etnYear:
      // The century of the packed date: years c00 to c99, the span its position counts in.
      return (DaysBeforeYear((int64_t{d.Century} + 1) * 100) -
              DaysBeforeYear(int64_t{d.Century} * 100)) * kSecsPerDay;
    case etnMonth: return DaysInYear(YearOf(d)) * kSecsPerDay;
    case etnDay: return DaysInMonth(d) * kSecsPerDay;
    case etnHour: return kSecsPerDay;
    case etnMinute: return 3600;
    case etnSecond: return 60;
    default: RaiseCaseError("AEtn");
  }
}

// Seconds passed since the start of the span that UnitLength measures. On 15.03.2003 12:00:00 at
// etnDay this is 14 * 86400 + 43200 = 1252800 out of 31 * 86400, so the fraction is 14.5 / 31.
int64_t UnitPosition(const TEventRec& event, Etn etn) {
  const TPackedDate& d = event.Date;
  const int64_t seconds = SecondsOfDay(event);
  switch (etn) {
    case etnCentury:
    case etnYear: {
      // The first year matches the spans of UnitLength: century 20 starts at 2000 for both the
      // millennium and the century.
      const int64_t first_year =
          etn == etnCentury ? int64_t{d.Century} / 10 * 1000 : int64_t{d.Century} * 100;
      const int64_t days = DaysBeforeYear(YearOf(d)) + DayOfYear(d) - DaysBeforeYear(first_year);
      return days * kSecsPerDay + seconds;
    }
    case etnMonth: return DayOfYear(d) * kSecsPerDay + seconds;
    case etnDay: return (int64_t{d.Day} - 1) * kSecsPerDay + seconds;
    case etnHour: return seconds;
    case etnMinute: return int64_t{event.Minute} * 60 + event.Second;
    case etnSecond: return event.Second;
    default: RaiseCaseError("AEtn");
  }
}

Extended UnitFraction(const TEventRec& event, Etn etn) {
  return static_cast<Extended>(UnitPosition(event, etn)) /
         static_cast<Extended>(UnitLength(event, etn));
}

namespace {
// Without this check a date level would be accepted and would measure the base date that the time
// wrappers put in.
void CheckTimeLevel(Etn etn) {
  if (etn < etnHour) RaiseCaseError("недопустимая case ветка");
  if (etn > etnSecond) RaiseCaseError("AEtn");
}
}  // namespace

int64_t TimeUnitLength(const TPackedTime& time, Etn etn) {
  CheckTimeLevel(etn);
  return UnitLength(MakeEvent(kBaseDate, time), etn);
}

int64_t TimeUnitPosition(const TPackedTime& time, Etn etn) {
  CheckTimeLevel(etn);
  return UnitPosition(MakeEvent(kBaseDate, time), etn);
}

Extended TimeUnitFraction(const TPackedTime& time, Etn etn) {
  CheckTimeLevel(etn);
  return UnitFraction(MakeEvent(kBaseDate, time), etn);
}

Extended Units(const TEventRec& event, Etn base, Etn unit) {
  if (base > unit) RaiseError("ABase > AUnit");
  Extended units = static_cast<Extended>(WholeUnits(event, base, unit));
  // The fraction of the running unit is the position of the next finer level inside it. For
  // 12:30:00 in hours, 12 whole hours plus 1800 / 3600 at etnMinute give 12.5.
  if (unit < etnSecond) units += UnitFraction(event, static_cast<Etn>(unit + 1));
  return units;
}

Extended DateUnits(const TPackedDate& date, Etn base, Etn unit) {
  return Units(MakeEvent(date, TPackedTime{}), base, unit);
}

Extended TimeUnits(const TPackedTime& time, Etn base, Etn unit) {
  return Units(MakeEvent(kBaseDate, time), base, unit);
}

// Both events are measured from the same start and subtracted, so units follow the calendar:
// 01.02.2003 to 01.03.2003 is exactly one month although it has 28 days. The result is negative
// when b is earlier.
Extended EventUnitsBetween(const TEventRec& a, const TEventRec& b, Etn etn) {
  return Units(b, etnCentury, etn) - Units(a, etnCentury, etn);
}

Extended DateUnitsBetween(const TPackedDate& a, const TPackedDate& b, Etn etn) {
  return DateUnits(b, etnCentury, etn) - DateUnits(a, etnCentury, etn);
}

Extended TimeUnitsBetween(const TPackedTime& a, const TPackedTime& b, Etn etn) {
  return TimeUnits(b, etnCentury, etn) - TimeUnits(a, etnCentury, etn);
}

// --- Limits and checks ---

TPackedDate DateLimit(const TPackedDate& date, Etn etn, int limit_kind) {
  // Kind 0 gives the first day and kind 1 the last day of the unit that holds the date. Levels
  // from etnDay on leave the date as it is.
  TPackedDate r = date;
  if (limit_kind == 0) {
    // The century starts at its year 1; a date of its year 00 lies before that and starts at 1
    // January of its own year (year 0 is not on the calendar).
    if (etn == etnCentury) r.Year = r.Year == 0 && r.Century != 0 ? 0 : 1;
    if (etn <= etnYear) r.Month = 1;
    if (etn <= etnMonth) r.Day = 1;
  } else if (limit_kind == 1) {
    if (etn == etnCentury) r.Year = 99;
    if (etn <= etnYear) r.Month = 12;
    // The day comes last because DaysInMonth reads the year and month just set: 15.02.2004 at
    // etnYear must get the 31 days of December.
    if (etn <= etnMonth) r.Day = static_cast<uint8_t>(DaysInMonth(r));
  } else {
    RaiseCaseError("Unknown Date Limit Type");
  }
  return r;
}

TPackedTime TimeLimit(Etn etn, int limit_kind, const TPackedTime& time) {
  TPackedTime r = time;
  if (limit_kind == 0) {
    // Each test also holds for all coarser levels, so the fields below the level are reset
    // together. Kind 0 turns 9:05:30 into 9:05:00 at etnMinute, 9:00:00 at etnHour and midnight at
    // etnDay or coarser.
    if (etn <= etnMinute) r.Second = 0;
    if (etn <= etnHour) r.Minute = 0;
    if (etn <= etnDay) r.Hour = 0;
  } else if (limit_kind == 1) {
    if (etn <= etnMinute) r.Second = kMaxSecond;
    if (etn <= etnHour) r.Minute = kMaxMinute;
    if (etn <= etnDay) r.Hour = kMaxHour;
  } else {
    RaiseCaseError("Unknown Date Limit Type");
  }
  return r;
}

TEventRec EventLimit(const TEventRec& event, Etn etn, int limit_kind) {
  return MakeEvent(DateLimit(event.Date, etn, limit_kind),
                   TimeLimit(etn, limit_kind, event.Time()));
}

bool IsValidDate(const TPackedDate& date, bool raise_on_error) {
  // The month tests must stand before MonthLength, which would otherwise index outside kMonthDays.
  const bool ok = date.Month >= 1 && date.Month <= 12 && date.Day != 0 &&
                  date.Day <= MonthLength(YearOf(date), date.Month);
  if (!ok && raise_on_error) RaiseInvalidDate();
  return ok;
}

bool IsValidTime(bool raise_on_error, const TPackedTime& time) {
  const bool ok = time.Hour <= kMaxHour && time.Minute <= kMaxMinute && time.Second <= kMaxSecond;
  if (!ok && raise_on_error) RaiseInvalidDate();
  return ok;
}

bool IsValidEvent(const TEventRec& event, bool raise_on_error) {
  return IsValidDate(event.Date, raise_on_error) && IsValidTime(raise_on_error, event.Time());
}

// --- Texts ---

std::string DateToText(const TPackedDate& date) {
  // If either half of the year is not given, the halves are written side by side, as in "20#";
  // otherwise the year is one number without leading zeros.
  const std::string year = date.Century == kNotGiven || date.Year == kNotGiven
                               ? PartText(date.Century) + PartText(date.Year)
                               : IntToStr(int32_t{YearOf(date)});
  return Format("%s.%s.%s", PartText(date.Day), PartText(date.Month), year);
}

std::string TimeToText(const TPackedTime& time) {
  return Format("%s:%s:%s", PartText(time.Hour), PartText(time.Minute), PartText(time.Second));
}

std::string EventToText(const TEventRec& event) {
  return DateToText(event.Date) + " " + TimeToText(event.Time());
}

std::string DateToWords(const TPackedDate& date, int form, int kind) {
  // kind sets how much of the date is written and form is passed on to MonthName. For 05.03.2003,
  // kind 2 with form 0 gives "март 2003 г." and the default branch with form 1 gives "05 марта
  // 2003 г.".
  switch (kind) {
    case 0: return IntToStr(int32_t{date.Century}) + " век";
    case 1: return Format("%d г.", YearOf(date));
    case 2: return Format("%s %d г.", MonthName(form, date.Month), YearOf(date));
    default: {
      const std::string day = (date.Day < 10 ? "0" : "") + IntToStr(int32_t{date.Day});
      return Format("%s %s %d г.", day, MonthName(form, date.Month), YearOf(date));
    }
  }
}

std::string MonthName(int form, int month) {
  if (month < 1 || month > 12) return "#";
  return kMonthNames[form == 0 ? 0 : 1][month - 1];
}

bool ScanDate(TQXParser& parser, TPackedDate& value) {
  // Parts missing at the end of the text keep the base date's values, so "15.3" is 15 March of the
  // base year. On failure value may be partly overwritten.
  value = kBaseDate;
  const std::string& text = parser.Text();
  const std::string_view rest = std::string_view(text).substr(Utf8Offset(text, parser.Pos()));
  // A colon without any dot means that the rest is a time alone. Refusing it here keeps "9:05"
  // from being read as a day and leaves it for ScanTime.
  if (rest.find('.') == std::string_view::npos && rest.find(':') != std::string_view::npos) {
    return false;
  }
  SavedPos start(parser);
  std::string part;
  parser.ReadUntil({".", " "}, part);
  if (part.empty() || !ParsePart(part, value.Day)) return false;
  if (!parser.Match(".")) return start.Keep();
  parser.ReadUntil({".", " "}, part);
  if (part.empty() || !ParsePart(part, value.Month)) return false;
  if (!parser.Match(".")) return start.Keep();
  parser.ReadUntil({" "}, part);
  if (part.empty()) return false;
  // The year in the century is a final "#" or the last one or two digits; everything before it
  // is the century, so that every text DateToText writes ("#5", "20#", "25599") reads back.
  size_t split = part.size() - 1;
  // "2003" splits into "20" and "03", while in "#5" the character before the last is no digit, so
  // the split stays and only "5" is the year.
  if (part.back() != '#' && split > 0 && part[split - 1] >= '0' && part[split - 1] <= '9') --split;
  if (!ParsePart(std::string_view(part).substr(split), value.Year)) return false;
  // A year of one or two digits gets century 0: "15.03.99" is in the year 99, with no current
  // century added.
  value.Century = 0;
  if (split > 0 && !ParsePart(std::string_view(part).substr(0, split), value.Century)) return false;
  return start.Keep();
}

bool ScanTime(TQXParser& parser, TPackedTime& value) {
  // Minutes and seconds may be left out and then keep the values of a fresh TPackedTime.
  value = TPackedTime{};
  SavedPos start(parser);
  std::string part;
  parser.ReadUntil({":", " "}, part);
  if (part.empty() || !ParsePart(part, value.Hour)) return false;
  if (!parser.Match(":")) return start.Keep();
  parser.ReadUntil({":", " "}, part);
  if (part.empty() || !ParsePart(part, value.Minute)) return false;
  if (!parser.Match(":")) return start.Keep();
  parser.ReadUntil({" "}, part);
  if (part.empty() || !ParsePart(part, value.Second)) return false;
  return start.Keep();
}

TPackedDate TextToDate(std::string_view text) {
  TQXParser parser(text);
  TPackedDate date;
  if (!ScanDate(parser, date)) RaiseTranslation();
  return date;
}

TPackedTime TextToTime(std::string_view text) {
  TQXParser parser(text);
  TPackedDate ignored;
  // A leading date is read past and its result ignored, so the time can be taken from a full event
  // text.
  ScanDate(parser, ignored);
  parser.SkipSpaces();
  TPackedTime time;
  if (!ScanTime(parser, time)) RaiseTranslation();
  return time;
}

TEventRec TextToEvent(std::string_view text) {
  TQXParser parser(text);
  TEventRec event = kBaseEvent;
  const bool has_date = ScanDate(parser, event.Date);
  parser.SkipSpaces();
  TPackedTime time;
  const bool has_time = ScanTime(parser, time);
  // One part is enough: a date alone gets a fresh TPackedTime, and a time alone falls on the base
  // date that ScanDate has put into event.
  if (!has_date && !has_time) RaiseTranslation();
  return MakeEvent(event.Date, time);
}

}  // namespace qx::time_engine
