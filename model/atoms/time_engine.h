// Calendar arithmetic under the date, time and event values: packed dates, packed times and event
// records, their day numbers and second counts, shifts by whole and fractional units, distances in
// units, limits at an exactness level, checks, texts and words. The calendar is the proleptic
// Gregorian one from 01.01.0001 to 31.12.25599. Plain functions on values, safe on any thread.
//
// The unit has a namespace of its own: EncodeDate and DaysInMonth of the class library's date unit
// (platform/datetime.h) take the same arguments and mean other things.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/errors.h"
#include "platform/datetime.h"
#include "platform/extended.h"

namespace qx {
class TQXParser;
}

namespace qx::time_engine {

// Exactness level: how fine a date, time or event is.
using Etn = uint8_t;
inline constexpr Etn etnCentury = 0;
inline constexpr Etn etnYear = 1;
inline constexpr Etn etnMonth = 2;
inline constexpr Etn etnDay = 3;
inline constexpr Etn etnHour = 4;
inline constexpr Etn etnMinute = 5;
inline constexpr Etn etnSecond = 6;
inline constexpr int kEtnCount = 7;

struct TEventEtnInf {
  const char* Text;
};
// "Столетия" … "Секунды" and the short codes "С", "Y", "M", "D", "HH", "MM", "SS", by level.
extern const TEventEtnInf EventEtnNames[kEtnCount];
extern const TEventEtnInf EventEtnCodes[kEtnCount];

// The exactness level sits in the low byte of an atom's precision word.
inline Etn PrecisionToExactness(uint16_t precision) { return static_cast<Etn>(precision & 0xFF); }
inline uint16_t ExactnessToPrecision(Etn etn) { return etn; }
inline Etn NextExactness(Etn etn) { return static_cast<Etn>(etn + 1); }

// A byte that holds 255 is a part that is not given; texts write it "#".
inline constexpr uint8_t kNotGiven = 255;

// Packed date: century (year div 100), year in the century, month, day. As a 32-bit value the
// century is the lowest byte. The fields run from coarse to fine, so the member-wise order is the
// order in time.
struct TPackedDate {
  uint8_t Century = 0;
  uint8_t Year = 0;
  uint8_t Month = 0;
  uint8_t Day = 0;

  friend auto operator<=>(const TPackedDate&, const TPackedDate&) = default;

  uint32_t ToUInt32() const;
  static TPackedDate FromUInt32(uint32_t value);
};

// Packed time: the low 24 bits of a 32-bit value, hour in the lowest byte.
struct TPackedTime {
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;

  friend auto operator<=>(const TPackedTime&, const TPackedTime&) = default;

  uint32_t ToUInt32() const;
  static TPackedTime FromUInt32(uint32_t value);
};

// Event record, 7 bytes: the packed date, then hour, minute, second.
struct TEventRec {
  TPackedDate Date;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;

  friend auto operator<=>(const TEventRec&, const TEventRec&) = default;

  TPackedTime Time() const { return {Hour, Minute, Second}; }
  static constexpr int kBytes = 7;
  void ToBytes(uint8_t out[kBytes]) const;
  static TEventRec FromBytes(const uint8_t in[kBytes]);
};

inline constexpr TPackedDate kBaseDate{0, 1, 1, 1};                // 01.01.0001
inline constexpr TEventRec kBaseEvent{{0, 1, 1, 1}, 0, 0, 0};      // 01.01.0001 00:00:00
inline constexpr TEventRec kLatestEvent{{255, 99, 12, 31}, 23, 59, 59};  // 31.12.25599 23:59:59
inline constexpr uint8_t kMaxHour = 23;
inline constexpr uint8_t kMaxMinute = 59;
inline constexpr uint8_t kMaxSecond = 59;
inline constexpr uint32_t kMidday = 43200;
// The day number of the latest event's date.
extern const uint32_t DayLimit;

// The unit's errors. ETimeLimitError: a shift or check that leaves the calendar's range.
class ETimeError : public EQXException {
public:
  explicit ETimeError(std::string message) : EQXException(std::move(message)) {}
};
class ETimeLimitError : public ETimeError {
public:
  explicit ETimeLimitError(std::string message) : ETimeError(std::move(message)) {}
};

// --- Conversions ---

TPackedDate PackDate(uint8_t century, uint8_t year, uint8_t month, uint8_t day);
// A year outside 0..25599 raises ETimeLimitError "некорректная дата".
TPackedDate EncodeDate(int year, uint8_t month, uint8_t day);
TEventRec PackEvent(uint8_t century, uint8_t year, uint8_t month, uint8_t day, uint8_t hour,
                    uint8_t minute, uint8_t second);
TEventRec EncodeEvent(int year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                      uint8_t second);
TEventRec MakeEvent(const TPackedDate& date, const TPackedTime& time);

int YearOf(const TPackedDate& date);
int YearOf(const TEventRec& event);
// Year × 12 + month.
int MonthNumber(const TPackedDate& date);
int MonthNumber(const TEventRec& event);

// Days since 01.01.0001. A month outside 1..12 or day 0 raises "некорректная дата"; a date before
// the calendar (year 0) raises "Days <= 0".
uint32_t PackedDateToDayNumber(const TPackedDate& date);
// AddDays of the base date: DayLimit itself raises "Days > DayLimit".
TPackedDate DayNumberToPackedDate(uint32_t day_number);

uint32_t PackedTimeToSeconds(const TPackedTime& time);
// Wraps past 24 hours.
TPackedTime SecondsToPackedTime(uint32_t seconds);
uint32_t TimeToMinutes(const TPackedTime& time);

// Counts from the base event.
int64_t EventToHours(const TEventRec& event);
int64_t EventToMinutes(const TEventRec& event);
int64_t EventToSeconds(const TEventRec& event);
TEventRec SecondsToEvent(int64_t event_seconds);
int64_t DayAndSecondsToEventSeconds(uint32_t day_number, uint32_t seconds);
uint32_t EventSecondsToDayNumber(int64_t event_seconds);
uint32_t EventSecondsToTimeSeconds(int64_t event_seconds);

// The class library's floating date-time (days since 30.12.1899 and the fraction of the day).
TPackedDate DateTimeToPackedDate(TDateTime value);
TDateTime PackedDateToDateTime(const TPackedDate& date);
uint32_t DateTimeToDayNumber(TDateTime value);
TPackedTime DateTimeToPackedTime(TDateTime value);
uint32_t DateTimeToSeconds(TDateTime value);
TEventRec DateTimeToEvent(TDateTime value);
TDateTime EventToDateTime(const TEventRec& event);

// A month outside 1..12 raises "некорректная дата".
int DaysInMonth(const TPackedDate& date);
int DaysInMonth(int year, int month);
int DaysInYear(int year);
// Days from 01.01 of year Century × 100 + 1 to 01.01 of year (Century + 1) × 100 + 1.
int DaysInCentury(int century);
// Days from 01.01 of year Millennium × 1000 to 01.01 of year (Millennium + 1) × 1000.
int DaysInMillennium(int millennium);
// 0 for 1 January.
int DayOfYear(const TPackedDate& date);
// Day number of B minus day number of A.
int64_t DaysBetween(const TPackedDate& a, const TPackedDate& b);

// More than 43200 seconds of the day.
bool IsAfternoon(const TPackedTime& time);
bool IsAfternoon(uint32_t seconds);

// --- Arithmetic ---
// Whole calendar units; month and day bytes are kept as they are (31.01 plus a month is 31.02).
// A century leaving 0..255 raises EQXException "попытка превысить предел даты"; a day number
// leaving the calendar raises ETimeLimitError "Days <= 0" or "Days > DayLimit".

TPackedDate AddYears(const TPackedDate& date, int64_t n);
TPackedDate AddMonths(const TPackedDate& date, int64_t n);
TPackedDate AddDays(const TPackedDate& date, int64_t days);
TEventRec AddYears(const TEventRec& event, int64_t n);
TEventRec AddMonths(const TEventRec& event, int64_t n);
TEventRec AddDays(const TEventRec& event, int64_t days);
TEventRec AddHours(const TEventRec& event, int64_t n);
TEventRec AddMinutes(const TEventRec& event, int64_t n);
TEventRec AddSeconds(const TEventRec& event, int64_t n);
// Wraps past midnight.
TPackedTime AddSecondsToTime(const TPackedTime& time, int64_t n);

// Shift by Count units of level AEtn (dates: levels 0 to 3). Status is 0, or -1 when a negative
// shift would end before the base date and AllowUnderflow holds: the result is then the base.
TPackedDate ShiftDate(const TPackedDate& date, Etn etn, bool allow_underflow, int& status,
                      int64_t count);
void ShiftEvent(const TEventRec& event, Etn etn, bool allow_underflow, TEventRec& result,
                int& status, int64_t count);
// Shift by a fractional number of units: the whole part at the level, the fraction carried to the
// finer levels down to seconds.
void ShiftEventFrac(const TEventRec& event, Etn etn, bool allow_underflow, TEventRec& result,
                    int& status, Extended x);
TPackedDate ShiftDateFrac(const TPackedDate& date, Etn etn, bool allow_underflow, int& status,
                          Extended x);
TPackedTime ShiftTimeFrac(const TPackedTime& time, Etn etn, bool allow_underflow, int& status,
                          Extended x);

// --- Measuring ---

// Whole units of level AUnit since the start of the enclosing unit of level ABase - 1 (the era
// for ABase 0).
int64_t WholeUnits(const TEventRec& event, Etn base, Etn unit);
int32_t WholeUnits_Time(Etn base, Etn unit, const TPackedTime& time);
// Seconds in the unit that directly contains units of level AEtn, seconds passed in it, and their
// ratio.
int64_t UnitLength(const TEventRec& event, Etn etn);
int64_t UnitPosition(const TEventRec& event, Etn etn);
Extended UnitFraction(const TEventRec& event, Etn etn);
int64_t TimeUnitLength(const TPackedTime& time, Etn etn);
int64_t TimeUnitPosition(const TPackedTime& time, Etn etn);
Extended TimeUnitFraction(const TPackedTime& time, Etn etn);
// Whole units plus the part of the current unit that has passed.
Extended Units(const TEventRec& event, Etn base, Etn unit);
Extended DateUnits(const TPackedDate& date, Etn base, Etn unit);
Extended TimeUnits(const TPackedTime& time, Etn base, Etn unit);
// Units of B minus units of A.
Extended EventUnitsBetween(const TEventRec& a, const TEventRec& b, Etn etn);
Extended DateUnitsBetween(const TPackedDate& a, const TPackedDate& b, Etn etn);
Extended TimeUnitsBetween(const TPackedTime& a, const TPackedTime& b, Etn etn);

// --- Limits, checks, texts ---

// The first (LimitKind 0) or last (1) instant of the unit of level AEtn that holds the value.
TPackedDate DateLimit(const TPackedDate& date, Etn etn, int limit_kind);
TPackedTime TimeLimit(Etn etn, int limit_kind, const TPackedTime& time);
TEventRec EventLimit(const TEventRec& event, Etn etn, int limit_kind);

// A failure raises ETimeLimitError "некорректная дата" when RaiseOnError holds.
bool IsValidDate(const TPackedDate& date, bool raise_on_error);
bool IsValidTime(bool raise_on_error, const TPackedTime& time);
bool IsValidEvent(const TEventRec& event, bool raise_on_error);

// "1.2.2003", "15.#.2003", "1.2.#5"; "9:5:0"; the date text, a blank, the time text.
std::string DateToText(const TPackedDate& date);
std::string TimeToText(const TPackedTime& time);
std::string EventToText(const TEventRec& event);

// Kind 0 "20 век", 1 "2003 г.", 2 "<month> 2003 г.", other "05 <month> 2003 г."; Form 0 gives
// the nominative month name, 1 the genitive.
std::string DateToWords(const TPackedDate& date, int form, int kind);
// "#" for a month outside 1..12.
std::string MonthName(int form, int month);

// Read a date ("d[.m[.[cc]yy]]") or a time ("h[:m[:s]]") at the scanner's position. On success the
// scanner is after the text read; on failure it is back where it began, and Value keeps the parts
// already read. A part that is not "#" or an integer raises EConvertError.
bool ScanDate(TQXParser& parser, TPackedDate& value);
bool ScanTime(TQXParser& parser, TPackedTime& value);
// Raise EQXException "Ошибка перевода" when the text holds no date (no time).
TPackedDate TextToDate(std::string_view text);
TPackedTime TextToTime(std::string_view text);
TEventRec TextToEvent(std::string_view text);

}  // namespace qx::time_engine
