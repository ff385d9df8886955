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

const TEventEtnInf EventEtnNames[kEtnCount] = {{"Столетия"}, {"Года"},  {"Месяца"}, {"Дни"},
                                               {"Часы"},     {"Минуты"}, {"Секунды"}};
const TEventEtnInf EventEtnCodes[kEtnCount] = {{"С"},  {"Y"},  {"M"}, {"D"},
                                               {"HH"}, {"MM"}, {"SS"}};

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kSecsPerDay = 86400;

const char* const kMonthNames[2][12] = {
    {"январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
     "ноябрь", "декабрь"},
    {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
     "октября", "ноября", "декабря"}};

constexpr bool IsLeap(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 01.01.0001 to 01.01 of the year; negative before year 1 (year 0 is a leap year of the
// proleptic calendar, so that century and millennium spans stay exact).
constexpr int64_t DaysBeforeYear(int64_t year) {
  const int64_t y = year - 1;
  return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

constexpr int MonthLength(int64_t year, int month) {
  return month == 2 && IsLeap(year) ? 29 : kMonthDays[month - 1];
}

[[noreturn]] void RaiseInvalidDate() { throw ETimeLimitError("некорректная дата"); }
[[noreturn]] void RaiseDateLimit() { RaiseError("попытка превысить предел даты"); }

void CheckMonth(int month) {
  if (month < 1 || month > 12) RaiseInvalidDate();
}

int DaysBeforeMonth(int64_t year, int month) {
  CheckMonth(month);
  int days = 0;
  for (int m = 1; m < month; ++m) days += MonthLength(year, m);
  return days;
}

constexpr int64_t DayNumberOf(int64_t year, int month, int day) {
  int64_t days = DaysBeforeYear(year) + day - 1;
  for (int m = 1; m < month; ++m) days += MonthLength(year, m);
  return days;
}

// Rebuilds a date from a day number known to lie within the calendar.
TPackedDate DateFromDayNumber(int64_t n) {
  const int64_t cycles = n / 146097;
  int64_t rest = n % 146097;
  int64_t centuries = rest / 36524;
  rest %= 36524;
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
  while (rest >= MonthLength(year, month)) {
    rest -= MonthLength(year, month);
    ++month;
  }
  return {static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100),
          static_cast<uint8_t>(month), static_cast<uint8_t>(rest + 1)};
}

TPackedDate DateOfYear(int64_t year, uint8_t month, uint8_t day) {
  if (year < 0 || year / 100 > 255) RaiseDateLimit();
  return {static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100), month, day};
}

std::string PartText(uint8_t b) { return b == kNotGiven ? std::string("#") : IntToStr(int32_t{b}); }

int64_t SecondsOfDay(const TEventRec& e) {
  return (int64_t{e.Hour} * 60 + e.Minute) * 60 + e.Second;
}

// Day count of the date within the enclosing unit of level base - 1 (base 0: the era).
int64_t DayCount(const TPackedDate& d, Etn base) {
  const int64_t year = YearOf(d);
  switch (base) {
    case 0: return PackedDateToDayNumber(d);
    case 1: return DaysBeforeYear(year) - DaysBeforeYear(int64_t{d.Century} * 100) + DayOfYear(d);
    case 2: return DayOfYear(d);
    default: return int64_t{d.Day} - 1;
  }
}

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
  if (count >= 0) return false;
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
  explicit SavedPos(TQXParser& parser) : parser_(parser) { parser_.PushPos(); }
  ~SavedPos() {
    if (!done_) parser_.PopPos(false);
  }
  SavedPos(const SavedPos&) = delete;
  SavedPos& operator=(const SavedPos&) = delete;

  bool Keep() {
    parser_.PopPos(true);
    done_ = true;
    return true;
  }

private:
  TQXParser& parser_;
  bool done_ = false;
};

// "#" or an integer that fits the byte; a text that is no integer raises EConvertError.
bool ParsePart(std::string_view text, uint8_t& out) {
  if (text == "#") {
    out = kNotGiven;
    return true;
  }
  const int32_t v = StrToInt(text);
  if (v < 0 || v > 255) return false;  // not a date or time part: no silent wrap into a byte
  out = static_cast<uint8_t>(v);
  return true;
}

[[noreturn]] void RaiseTranslation() { RaiseError("Ошибка перевода"); }

}  // namespace

const uint32_t DayLimit = static_cast<uint32_t>(DayNumberOf(25599, 12, 31));

// --- Packed forms ---

uint32_t TPackedDate::ToUInt32() const {
  return uint32_t{Century} | uint32_t{Year} << 8 | uint32_t{Month} << 16 | uint32_t{Day} << 24;
}

TPackedDate TPackedDate::FromUInt32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

uint32_t TPackedTime::ToUInt32() const {
  return uint32_t{Hour} | uint32_t{Minute} << 8 | uint32_t{Second} << 16;
}

TPackedTime TPackedTime::FromUInt32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

void TEventRec::ToBytes(uint8_t out[kBytes]) const {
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

TPackedDate PackDate(uint8_t Century, uint8_t Year, uint8_t Month, uint8_t Day) {
  return {Century, Year, Month, Day};
}

TPackedDate EncodeDate(int Year, uint8_t Month, uint8_t Day) {
  if (Year < 0 || Year > 25599) RaiseInvalidDate();
  return {static_cast<uint8_t>(Year / 100), static_cast<uint8_t>(Year % 100), Month, Day};
}

TEventRec PackEvent(uint8_t Century, uint8_t Year, uint8_t Month, uint8_t Day, uint8_t Hour,
                    uint8_t Minute, uint8_t Second) {
  return {{Century, Year, Month, Day}, Hour, Minute, Second};
}

TEventRec EncodeEvent(int Year, uint8_t Month, uint8_t Day, uint8_t Hour, uint8_t Minute,
                      uint8_t Second) {
  return {EncodeDate(Year, Month, Day), Hour, Minute, Second};
}

TEventRec MakeEvent(const TPackedDate& Date, const TPackedTime& Time) {
  return {Date, Time.Hour, Time.Minute, Time.Second};
}

int YearOf(const TPackedDate& Date) { return Date.Century * 100 + Date.Year; }
int YearOf(const TEventRec& Event) { return YearOf(Event.Date); }
int MonthNumber(const TPackedDate& Date) { return YearOf(Date) * 12 + Date.Month; }
int MonthNumber(const TEventRec& Event) { return MonthNumber(Event.Date); }

uint32_t PackedDateToDayNumber(const TPackedDate& Date) {
  if (Date.Day == 0) RaiseInvalidDate();
  const int64_t year = YearOf(Date);
  const int64_t n = DaysBeforeYear(year) + DaysBeforeMonth(year, Date.Month) + Date.Day - 1;
  if (n < 0) throw ETimeLimitError("Days <= 0");
  return static_cast<uint32_t>(n);
}

TPackedDate DayNumberToPackedDate(uint32_t DayNumber) { return AddDays(kBaseDate, DayNumber); }

uint32_t PackedTimeToSeconds(const TPackedTime& Time) {
  return (uint32_t{Time.Hour} * 60 + Time.Minute) * 60 + Time.Second;
}

TPackedTime SecondsToPackedTime(uint32_t Seconds) {
  return {static_cast<uint8_t>(Seconds / 3600 % 24), static_cast<uint8_t>(Seconds / 60 % 60),
          static_cast<uint8_t>(Seconds % 60)};
}

uint32_t TimeToMinutes(const TPackedTime& Time) { return uint32_t{Time.Hour} * 60 + Time.Minute; }

int64_t EventToHours(const TEventRec& Event) {
  return int64_t{PackedDateToDayNumber(Event.Date)} * 24 + Event.Hour;
}
int64_t EventToMinutes(const TEventRec& Event) { return EventToHours(Event) * 60 + Event.Minute; }
int64_t EventToSeconds(const TEventRec& Event) { return EventToMinutes(Event) * 60 + Event.Second; }

TEventRec SecondsToEvent(int64_t EventSeconds) { return AddSeconds(kBaseEvent, EventSeconds); }

int64_t DayAndSecondsToEventSeconds(uint32_t DayNumber, uint32_t Seconds) {
  return int64_t{DayNumber} * kSecsPerDay + Seconds;
}

uint32_t EventSecondsToDayNumber(int64_t EventSeconds) {
  return static_cast<uint32_t>(EventSeconds / kSecsPerDay);
}

uint32_t EventSecondsToTimeSeconds(int64_t EventSeconds) {
  return static_cast<uint32_t>(EventSeconds % kSecsPerDay);
}

TPackedDate DateTimeToPackedDate(TDateTime Value) { return DateTimeToEvent(Value).Date; }

TDateTime PackedDateToDateTime(const TPackedDate& Date) {
  return qx::EncodeDate(YearOf(Date), Date.Month, Date.Day);
}

uint32_t DateTimeToDayNumber(TDateTime Value) {
  return PackedDateToDayNumber(DateTimeToPackedDate(Value));
}

TPackedTime DateTimeToPackedTime(TDateTime Value) { return DateTimeToEvent(Value).Time(); }

uint32_t DateTimeToSeconds(TDateTime Value) {
  return PackedTimeToSeconds(DateTimeToPackedTime(Value));
}

TEventRec DateTimeToEvent(TDateTime Value) {
  // One decoding for both halves, so a time rounded up to midnight moves the date too.
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  return {EncodeDate(y, static_cast<uint8_t>(mo), static_cast<uint8_t>(d)), static_cast<uint8_t>(h),
          static_cast<uint8_t>(mi), static_cast<uint8_t>(s)};
}

TDateTime EventToDateTime(const TEventRec& Event) {
  return qx::EncodeDateTime(YearOf(Event), Event.Date.Month, Event.Date.Day, Event.Hour,
                            Event.Minute, Event.Second, 0);
}

int DaysInMonth(const TPackedDate& Date) { return DaysInMonth(YearOf(Date), Date.Month); }

int DaysInMonth(int Year, int Month) {
  CheckMonth(Month);
  return MonthLength(Year, Month);
}

int DaysInYear(int Year) { return IsLeap(Year) ? 366 : 365; }

int DaysInCentury(int Century) {
  return static_cast<int>(DaysBeforeYear(int64_t{Century + 1} * 100 + 1) -
                          DaysBeforeYear(int64_t{Century} * 100 + 1));
}

int DaysInMillennium(int Millennium) {
  return static_cast<int>(DaysBeforeYear(int64_t{Millennium + 1} * 1000) -
                          DaysBeforeYear(int64_t{Millennium} * 1000));
}

int DayOfYear(const TPackedDate& Date) {
  return DaysBeforeMonth(YearOf(Date), Date.Month) + Date.Day - 1;
}

int64_t DaysBetween(const TPackedDate& A, const TPackedDate& B) {
  return int64_t{PackedDateToDayNumber(B)} - int64_t{PackedDateToDayNumber(A)};
}

bool IsAfternoon(const TPackedTime& Time) { return IsAfternoon(PackedTimeToSeconds(Time)); }
bool IsAfternoon(uint32_t Seconds) { return Seconds > kMidday; }

// --- Arithmetic ---

TPackedDate AddYears(const TPackedDate& Date, int64_t N) {
  if (N == 0) return Date;
  int64_t century = int64_t{Date.Century} + N / 100;
  int64_t year = int64_t{Date.Year} + N % 100;
  if (year >= 100) {
    year -= 100;
    ++century;
  } else if (year < 0) {
    year += 100;
    --century;
  }
  if (century < 0 || century > 255) RaiseDateLimit();
  return {static_cast<uint8_t>(century), static_cast<uint8_t>(year), Date.Month, Date.Day};
}

TPackedDate AddMonths(const TPackedDate& Date, int64_t N) {
  if (N == 0) return Date;
  // Counted on whole months, so a step that ends inside the calendar never fails on the way
  // (15.11.25599 plus one month is 15.12.25599).
  int64_t months = 0;
  if (__builtin_add_overflow(int64_t{YearOf(Date)} * 12 + Date.Month - 1, N, &months)) {
    RaiseDateLimit();
  }
  const int64_t year = FloorDiv(months, 12);
  return DateOfYear(year, static_cast<uint8_t>(months - year * 12 + 1), Date.Day);
}

TPackedDate AddDays(const TPackedDate& Date, int64_t N) {
  if (N == 0) return Date;
  const int64_t day_number = PackedDateToDayNumber(Date);
  int64_t n = 0;
  if (__builtin_add_overflow(day_number, N, &n)) {
    if (N < 0) throw ETimeLimitError("Days <= 0");
    throw ETimeLimitError("Days > DayLimit");
  }
  if (n < 0) throw ETimeLimitError("Days <= 0");
  if (n + 1 > int64_t{DayLimit}) throw ETimeLimitError("Days > DayLimit");
  return DateFromDayNumber(n);
}

TEventRec AddYears(const TEventRec& Event, int64_t N) {
  TEventRec r = Event;
  r.Date = AddYears(Event.Date, N);
  return r;
}

TEventRec AddMonths(const TEventRec& Event, int64_t N) {
  TEventRec r = Event;
  r.Date = AddMonths(Event.Date, N);
  return r;
}

TEventRec AddDays(const TEventRec& Event, int64_t N) {
  TEventRec r = Event;
  r.Date = AddDays(Event.Date, N);
  return r;
}

TEventRec AddHours(const TEventRec& Event, int64_t N) {
  int64_t days = N / 24;
  int64_t hour = int64_t{Event.Hour} + N % 24;
  if (hour >= 24) {
    hour -= 24;
    ++days;
  } else if (hour < 0) {
    hour += 24;
    --days;
  }
  TEventRec r = AddDays(Event, days);
  r.Hour = static_cast<uint8_t>(hour);
  return r;
}

TEventRec AddMinutes(const TEventRec& Event, int64_t N) {
  int64_t hours = N / 60;
  int64_t minute = int64_t{Event.Minute} + N % 60;
  if (minute >= 60) {
    minute -= 60;
    ++hours;
  } else if (minute < 0) {
    minute += 60;
    --hours;
  }
  TEventRec r = AddHours(Event, hours);
  r.Minute = static_cast<uint8_t>(minute);
  return r;
}

TEventRec AddSeconds(const TEventRec& Event, int64_t N) {
  int64_t minutes = N / 60;
  int64_t second = int64_t{Event.Second} + N % 60;
  if (second >= 60) {
    second -= 60;
    ++minutes;
  } else if (second < 0) {
    second += 60;
    --minutes;
  }
  TEventRec r = AddMinutes(Event, minutes);
  r.Second = static_cast<uint8_t>(second);
  return r;
}

TPackedTime AddSecondsToTime(const TPackedTime& Time, int64_t N) {
  const int64_t s = (int64_t{PackedTimeToSeconds(Time)} + N % kSecsPerDay) % kSecsPerDay;
  return SecondsToPackedTime(static_cast<uint32_t>(s < 0 ? s + kSecsPerDay : s));
}

TPackedDate ShiftDate(const TPackedDate& Date, Etn AEtn, bool AllowUnderflow, int& Status,
                      int64_t Count) {
  Status = 0;
  if (AEtn > etnDay) RaiseCaseError("Exactness");
  const TEventRec event = MakeEvent(Date, TPackedTime{});
  if (Underflows(event, AEtn, Count)) {
    if (!AllowUnderflow) throw ETimeLimitError("задано недопустимое смещение");
    Status = -1;
    return kBaseDate;
  }
  return ShiftWhole(event, AEtn, Count).Date;
}

void ShiftEvent(const TEventRec& Event, Etn AEtn, bool AllowUnderflow, TEventRec& Result,
                int& Status, int64_t Count) {
  Status = 0;
  if (AEtn > etnSecond) RaiseCaseError("Exactness");
  if (Underflows(Event, AEtn, Count)) {
    if (!AllowUnderflow) {
      throw ETimeLimitError(Format("Задано недопустимое смещение: Event=%s Count=%d Etn=%d",
                                   EventToText(Event), Count, int32_t{AEtn}));
    }
    Status = -1;
    Result = kBaseEvent;
    return;
  }
  Result = ShiftWhole(Event, AEtn, Count);
}

void ShiftEventFrac(const TEventRec& Event, Etn AEtn, bool AllowUnderflow, TEventRec& Result,
                    int& Status, Extended X) {
  Status = 0;
  if (std::isnan(X)) RaiseInvalidOp();
  // Beyond 2^62 units every level leaves the calendar: the shift then fails as such a count does.
  constexpr Extended kMaxCount = 4611686018427387904.0L;
  TEventRec current = Event;
  Etn level = AEtn;
  Extended amount = X;
  for (;;) {
    const Extended whole = std::trunc(amount);
    const Extended count = std::fmax(-kMaxCount, std::fmin(kMaxCount, whole));
    TEventRec next;
    ShiftEvent(current, level, AllowUnderflow, next, Status, static_cast<int64_t>(count));
    Result = next;
    if (Status != 0) return;
    const Extended fraction = amount - whole;
    if (fraction == 0 || level == etnSecond) return;
    switch (level) {
      case etnCentury: amount = 100 * fraction; level = etnYear; break;
      case etnYear: amount = fraction * DaysInYear(YearOf(current)); level = etnDay; break;
      case etnMonth: amount = fraction * DaysInMonth(current.Date); level = etnDay; break;
      case etnDay: amount = 24 * fraction; level = etnHour; break;
      default: amount = 60 * fraction; level = static_cast<Etn>(level + 1); break;
    }
    current = next;
  }
}

TPackedDate ShiftDateFrac(const TPackedDate& Date, Etn AEtn, bool AllowUnderflow, int& Status,
                          Extended X) {
  TEventRec r;
  ShiftEventFrac(MakeEvent(Date, TPackedTime{}), AEtn, AllowUnderflow, r, Status, X);
  return r.Date;
}

TPackedTime ShiftTimeFrac(const TPackedTime& Time, Etn AEtn, bool AllowUnderflow, int& Status,
                          Extended X) {
  TEventRec r;
  ShiftEventFrac(MakeEvent(kBaseDate, Time), AEtn, AllowUnderflow, r, Status, X);
  return r.Time();
}

// --- Measuring ---

int64_t WholeUnits(const TEventRec& Event, Etn ABase, Etn AUnit) {
  if (ABase > etnSecond) RaiseCaseError("ABase");
  if (AUnit < ABase) return 0;
  if (AUnit > etnSecond) RaiseCaseError(UnitErrorText(ABase));
  const TPackedDate& d = Event.Date;
  int64_t count = 0;
  if (ABase <= etnDay) {
    switch (std::min<Etn>(AUnit, etnDay)) {
      case etnCentury: count = d.Century; break;
      case etnYear: count = ABase == 0 ? YearOf(d) : d.Year; break;
      case etnMonth:
        count = (ABase == 0 ? YearOf(d) : ABase == 1 ? d.Year : 0) * int64_t{12} + d.Month - 1;
        break;
      default: count = DayCount(d, ABase); break;
    }
  }
  // Time levels extend the count at the coarser level, or start at the base.
  if (AUnit >= etnHour) count = ABase <= etnHour ? count * 24 + Event.Hour : 0;
  if (AUnit >= etnMinute) count = ABase <= etnMinute ? count * 60 + Event.Minute : 0;
  if (AUnit >= etnSecond) count = count * 60 + Event.Second;
  return count;
}

int32_t WholeUnits_Time(Etn ABase, Etn AUnit, const TPackedTime& Time) {
  if (ABase < etnHour || ABase > etnSecond) RaiseCaseError("WholeUnits_Time");
  return static_cast<int32_t>(WholeUnits(MakeEvent(kBaseDate, Time), ABase, AUnit));
}

int64_t UnitLength(const TEventRec& Event, Etn AEtn) {
  const TPackedDate& d = Event.Date;
  switch (AEtn) {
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

int64_t UnitPosition(const TEventRec& Event, Etn AEtn) {
  const TPackedDate& d = Event.Date;
  const int64_t seconds = SecondsOfDay(Event);
  switch (AEtn) {
    case etnCentury:
    case etnYear: {
      const int64_t first_year =
          AEtn == etnCentury ? int64_t{d.Century} / 10 * 1000 : int64_t{d.Century} * 100;
      const int64_t days = DaysBeforeYear(YearOf(d)) + DayOfYear(d) - DaysBeforeYear(first_year);
      return days * kSecsPerDay + seconds;
    }
    case etnMonth: return DayOfYear(d) * kSecsPerDay + seconds;
    case etnDay: return (int64_t{d.Day} - 1) * kSecsPerDay + seconds;
    case etnHour: return seconds;
    case etnMinute: return int64_t{Event.Minute} * 60 + Event.Second;
    case etnSecond: return Event.Second;
    default: RaiseCaseError("AEtn");
  }
}

Extended UnitFraction(const TEventRec& Event, Etn AEtn) {
  return static_cast<Extended>(UnitPosition(Event, AEtn)) /
         static_cast<Extended>(UnitLength(Event, AEtn));
}

namespace {
void CheckTimeLevel(Etn etn) {
  if (etn < etnHour) RaiseCaseError("недопустимая case ветка");
  if (etn > etnSecond) RaiseCaseError("AEtn");
}
}  // namespace

int64_t TimeUnitLength(const TPackedTime& Time, Etn AEtn) {
  CheckTimeLevel(AEtn);
  return UnitLength(MakeEvent(kBaseDate, Time), AEtn);
}

int64_t TimeUnitPosition(const TPackedTime& Time, Etn AEtn) {
  CheckTimeLevel(AEtn);
  return UnitPosition(MakeEvent(kBaseDate, Time), AEtn);
}

Extended TimeUnitFraction(const TPackedTime& Time, Etn AEtn) {
  CheckTimeLevel(AEtn);
  return UnitFraction(MakeEvent(kBaseDate, Time), AEtn);
}

Extended Units(const TEventRec& Event, Etn ABase, Etn AUnit) {
  if (ABase > AUnit) RaiseError("ABase > AUnit");
  Extended units = static_cast<Extended>(WholeUnits(Event, ABase, AUnit));
  if (AUnit < etnSecond) units += UnitFraction(Event, static_cast<Etn>(AUnit + 1));
  return units;
}

Extended DateUnits(const TPackedDate& Date, Etn ABase, Etn AUnit) {
  return Units(MakeEvent(Date, TPackedTime{}), ABase, AUnit);
}

Extended TimeUnits(const TPackedTime& Time, Etn ABase, Etn AUnit) {
  return Units(MakeEvent(kBaseDate, Time), ABase, AUnit);
}

Extended EventUnitsBetween(const TEventRec& A, const TEventRec& B, Etn AEtn) {
  return Units(B, etnCentury, AEtn) - Units(A, etnCentury, AEtn);
}

Extended DateUnitsBetween(const TPackedDate& A, const TPackedDate& B, Etn AEtn) {
  return DateUnits(B, etnCentury, AEtn) - DateUnits(A, etnCentury, AEtn);
}

Extended TimeUnitsBetween(const TPackedTime& A, const TPackedTime& B, Etn AEtn) {
  return TimeUnits(B, etnCentury, AEtn) - TimeUnits(A, etnCentury, AEtn);
}

// --- Limits and checks ---

TPackedDate DateLimit(const TPackedDate& Date, Etn AEtn, int LimitKind) {
  TPackedDate r = Date;
  if (LimitKind == 0) {
    // The century starts at its year 1; a date of its year 00 lies before that and starts at 1
    // January of its own year (year 0 is not on the calendar).
    if (AEtn == etnCentury) r.Year = r.Year == 0 && r.Century != 0 ? 0 : 1;
    if (AEtn <= etnYear) r.Month = 1;
    if (AEtn <= etnMonth) r.Day = 1;
  } else if (LimitKind == 1) {
    if (AEtn == etnCentury) r.Year = 99;
    if (AEtn <= etnYear) r.Month = 12;
    if (AEtn <= etnMonth) r.Day = static_cast<uint8_t>(DaysInMonth(r));
  } else {
    RaiseCaseError("Unknown Date Limit Type");
  }
  return r;
}

TPackedTime TimeLimit(Etn AEtn, int LimitKind, const TPackedTime& Time) {
  TPackedTime r = Time;
  if (LimitKind == 0) {
    if (AEtn <= etnMinute) r.Second = 0;
    if (AEtn <= etnHour) r.Minute = 0;
    if (AEtn <= etnDay) r.Hour = 0;
  } else if (LimitKind == 1) {
    if (AEtn <= etnMinute) r.Second = kMaxSecond;
    if (AEtn <= etnHour) r.Minute = kMaxMinute;
    if (AEtn <= etnDay) r.Hour = kMaxHour;
  } else {
    RaiseCaseError("Unknown Date Limit Type");
  }
  return r;
}

TEventRec EventLimit(const TEventRec& Event, Etn AEtn, int LimitKind) {
  return MakeEvent(DateLimit(Event.Date, AEtn, LimitKind),
                   TimeLimit(AEtn, LimitKind, Event.Time()));
}

bool IsValidDate(const TPackedDate& Date, bool RaiseOnError) {
  const bool ok = Date.Month >= 1 && Date.Month <= 12 && Date.Day != 0 &&
                  Date.Day <= MonthLength(YearOf(Date), Date.Month);
  if (!ok && RaiseOnError) RaiseInvalidDate();
  return ok;
}

bool IsValidTime(bool RaiseOnError, const TPackedTime& Time) {
  const bool ok = Time.Hour <= kMaxHour && Time.Minute <= kMaxMinute && Time.Second <= kMaxSecond;
  if (!ok && RaiseOnError) RaiseInvalidDate();
  return ok;
}

bool IsValidEvent(const TEventRec& Event, bool RaiseOnError) {
  return IsValidDate(Event.Date, RaiseOnError) && IsValidTime(RaiseOnError, Event.Time());
}

// --- Texts ---

std::string DateToText(const TPackedDate& Date) {
  const std::string year = Date.Century == kNotGiven || Date.Year == kNotGiven
                               ? PartText(Date.Century) + PartText(Date.Year)
                               : IntToStr(int32_t{YearOf(Date)});
  return Format("%s.%s.%s", PartText(Date.Day), PartText(Date.Month), year);
}

std::string TimeToText(const TPackedTime& Time) {
  return Format("%s:%s:%s", PartText(Time.Hour), PartText(Time.Minute), PartText(Time.Second));
}

std::string EventToText(const TEventRec& Event) {
  return DateToText(Event.Date) + " " + TimeToText(Event.Time());
}

std::string DateToWords(const TPackedDate& Date, int Form, int Kind) {
  switch (Kind) {
    case 0: return IntToStr(int32_t{Date.Century}) + " век";
    case 1: return Format("%d г.", YearOf(Date));
    case 2: return Format("%s %d г.", MonthName(Form, Date.Month), YearOf(Date));
    default: {
      const std::string day = (Date.Day < 10 ? "0" : "") + IntToStr(int32_t{Date.Day});
      return Format("%s %s %d г.", day, MonthName(Form, Date.Month), YearOf(Date));
    }
  }
}

std::string MonthName(int Form, int Month) {
  if (Month < 1 || Month > 12) return "#";
  return kMonthNames[Form == 0 ? 0 : 1][Month - 1];
}

bool ScanDate(TQXParser& Parser, TPackedDate& Value) {
  Value = kBaseDate;
  const std::string& text = Parser.Text();
  const std::string_view rest = std::string_view(text).substr(Utf8Offset(text, Parser.Pos()));
  if (rest.find('.') == std::string_view::npos && rest.find(':') != std::string_view::npos) {
    return false;
  }
  SavedPos start(Parser);
  std::string part;
  Parser.ReadUntil({".", " "}, part);
  if (part.empty() || !ParsePart(part, Value.Day)) return false;
  if (!Parser.Match(".")) return start.Keep();
  Parser.ReadUntil({".", " "}, part);
  if (part.empty() || !ParsePart(part, Value.Month)) return false;
  if (!Parser.Match(".")) return start.Keep();
  Parser.ReadUntil({" "}, part);
  if (part.empty()) return false;
  // The year in the century is a final "#" or the last one or two digits; everything before it
  // is the century, so that every text DateToText writes ("#5", "20#", "25599") reads back.
  size_t split = part.size() - 1;
  if (part.back() != '#' && split > 0 && part[split - 1] >= '0' && part[split - 1] <= '9') --split;
  if (!ParsePart(std::string_view(part).substr(split), Value.Year)) return false;
  Value.Century = 0;
  if (split > 0 && !ParsePart(std::string_view(part).substr(0, split), Value.Century)) return false;
  return start.Keep();
}

bool ScanTime(TQXParser& Parser, TPackedTime& Value) {
  Value = TPackedTime{};
  SavedPos start(Parser);
  std::string part;
  Parser.ReadUntil({":", " "}, part);
  if (part.empty() || !ParsePart(part, Value.Hour)) return false;
  if (!Parser.Match(":")) return start.Keep();
  Parser.ReadUntil({":", " "}, part);
  if (part.empty() || !ParsePart(part, Value.Minute)) return false;
  if (!Parser.Match(":")) return start.Keep();
  Parser.ReadUntil({" "}, part);
  if (part.empty() || !ParsePart(part, Value.Second)) return false;
  return start.Keep();
}

TPackedDate TextToDate(std::string_view Text) {
  TQXParser parser(Text);
  TPackedDate date;
  if (!ScanDate(parser, date)) RaiseTranslation();
  return date;
}

TPackedTime TextToTime(std::string_view Text) {
  TQXParser parser(Text);
  TPackedDate ignored;
  ScanDate(parser, ignored);
  parser.SkipSpaces();
  TPackedTime time;
  if (!ScanTime(parser, time)) RaiseTranslation();
  return time;
}

TEventRec TextToEvent(std::string_view Text) {
  TQXParser parser(Text);
  TEventRec event = kBaseEvent;
  const bool has_date = ScanDate(parser, event.Date);
  parser.SkipSpaces();
  TPackedTime time;
  const bool has_time = ScanTime(parser, time);
  if (!has_date && !has_time) RaiseTranslation();
  return MakeEvent(event.Date, time);
}

}  // namespace qx::time_engine
