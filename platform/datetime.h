// TDateTime: days since 30.12.1899 as a double, with the class library's encode, decode and text
// rules. The whole part is the date and the fraction the time of day; for dates before 1899 the
// value is negative and its fraction is still the time of day by magnitude (-1.25 is 29.12.1899
// 06:00). Every reading of "now" goes through the injectable clock (platform/clock.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace qx {

struct TFormatSettings;

using TDateTime = double;

constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerDay = 24 * 60;
constexpr int32_t SecsPerDay = MinsPerDay * 60;
constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
// Days from 1.1.0001 to 30.12.1899, and from 30.12.1899 to 1.1.1970.
constexpr int32_t DateDelta = 693594;
constexpr int32_t UnixDateDelta = 25569;

// Days since 1.1.0001 (1 for that day) and milliseconds since midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// Rounds to the millisecond (half to even, as the class library's conversion does).
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);
int DaysInMonth(TDateTime value);

// Year 1..9999, month 1..12, day 1..days of that month.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
// A value before 1.1.0001 decodes as 0.0.0.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);

// Hour < 24, minute < 60, second < 60, millisecond < 1000.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);

// The time is added to a date on or after 30.12.1899 and subtracted from an earlier one.
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value);
// Raises the date or the time encode error of EncodeDate/EncodeTime.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDateTime(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// The same day `months` months later (or earlier); the day is cut to the target month's length.
// The time of day is kept.
TDateTime IncMonth(TDateTime value, int months = 1);

// Local date and time from the clock; Date is its whole part, Time its fraction.
TDateTime Now();
TDateTime Date();
TDateTime Time();
int CurrentYear();

// Texts. Format letters (case-insensitive): d dd ddd dddd ddddd dddddd, m mm mmm mmmm (after h or
// hh: minutes), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm, "/" and ":" for the locale's
// separators, text in '…' or "…" as is. Month names are Russian; mmmm takes the genitive
// ("января") when a day number (d or dd) comes before it, the nominative ("январь") otherwise.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
// ShortDateFormat; LongTimeFormat; both, the time left out when it is 0:00:00.
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Numbers in the order of ShortDateFormat, separated by DateSeparator; the year may be left out
// (the current year) or given with two digits (within 50 years before the current year, or
// later). Times are h[:n[:s[<DecimalSeparator>z]]] with an optional AM/PM. Blanks around the
// parts are allowed; nothing else may follow. The Str* forms raise EConvertError
// "'<s>' is not a valid date" / "… valid time" / "… valid date and time".
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings);

// Local time of the system time zone, to the millisecond.
TDateTime TimePointToDateTime(std::chrono::system_clock::time_point point);
std::chrono::system_clock::time_point DateTimeToTimePoint(TDateTime local);
TDateTime TimeTToDateTime(std::time_t t);
std::time_t DateTimeToTimeT(TDateTime local);
// Seconds since 1.1.1970 with no time zone applied (the value's own clock).
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

}  // namespace qx
