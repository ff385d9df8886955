/*
 * Converts between day-count values, calendar and clock fields, text and system clock times. Every
 * decoding passes through DateTimeToTimeStamp, which rounds to whole milliseconds once, so the
 * date and the time taken from one value agree. In a negative value the fraction still counts
 * forward within its day, so composing code subtracts the time when the date is below zero. Text
 * goes out through TDateTimeFormatter and comes in through TDateTimeScanner, both driven by a
 * TFormatSettings. The Try functions report bad input by returning false, and their counterparts
 * throw EConvertError.
 */
#include "platform/datetime.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

// Lengths of the Gregorian cycles in days: 365, 1461, 36524 and 146097. A century loses one leap
// day and a 400-year cycle gets one back, hence the -1 and +1.
constexpr int kDays1 = 365;
constexpr int kDays4 = kDays1 * 4 + 1;
constexpr int kDays100 = kDays4 * 25 - 1;
constexpr int kDays400 = kDays100 * 4 + 1;

// A two-digit year lies within this many years before the current year, or later.
constexpr int kTwoDigitYearCenturyWindow = 50;

// The first index is 1 for a leap year, the second is the month less one.
constexpr uint8_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

const char* const kShortMonthNames[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                          "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const kLongMonthNames[12] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                         "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
// Used after a day number, where Russian needs the genitive: "5 мая" but "май 2024".
const char* const kGenitiveMonthNames[12] = {"января", "февраля", "марта",     "апреля",  "мая",    "июня",
                                             "июля",   "августа", "сентября",  "октября", "ноября", "декабря"};
// Sunday comes first, to match DayOfWeek, which returns 1 for Sunday.
const char* const kShortDayNames[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
const char* const kLongDayNames[7] = {"воскресенье", "понедельник", "вторник", "среда",
                                      "четверг",     "пятница",     "суббота"};

// Out-of-range values are clamped so that the millisecond count and the day number stay
// within their integer types; such values decode to meaningless but harmless dates.
constexpr long double kMaxDays = 1.0e9L;

// The date part the class library's replace-time rule keeps, with the time's magnitude put back
// on the side away from zero.
TDateTime WithTimeOf(TDateTime date, TDateTime time) {
  // With date -5 and time 10.25 the result is -5.25: the sign of the date decides the side, and
  // the whole days of time are dropped.
  double whole = std::trunc(date);
  double frac = std::fabs(time - std::trunc(time));
  return whole >= 0 ? whole + frac : whole - frac;
}

// Pads with zeros but never cuts: 7 with two digits gives "07", 123 gives "123".
void AppendNumber(std::string& out, unsigned value, int digits) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < digits) out.append(digits - text.size(), '0');
  out += text;
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view what) {
  // The position is checked first, because the unsigned subtraction would wrap if pos lay past the
  // end. Case is folded for ASCII letters only, other bytes must match exactly.
  if (pos > text.size() || text.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    char a = text[pos + i];
    char b = what[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

class TDateTimeFormatter {
public:
  // Keeps a reference to the settings, so they must outlive the formatter. One object serves one
  // Run, which moves the output away.
  TDateTimeFormatter(TDateTime value, const TFormatSettings& settings) : value_(value), fs_(settings) {}

  std::string Run(std::string_view format) {
    Append(format.empty() ? std::string_view("c") : format);
    return std::move(out_);
  }

private:
  // Decodes on the first token that needs the date and keeps the fields for the rest, nested
  // locale formats included, since value_ does not change.
  void DecodeDateOnce() {
    if (!date_decoded_) {
      DecodeDate(value_, year_, month_, day_);
      date_decoded_ = true;
    }
  }
  void DecodeTimeOnce() {
    if (!time_decoded_) {
      DecodeTime(value_, hour_, min_, sec_, msec_);
      time_decoded_ = true;
    }
  }

  // Where a format is being read: the text, the next position and what earlier tokens decided.
  struct TCursor {
    // Every Append call has its own cursor, so an am/pm or a day number seen in a nested format
    // does not affect the outer one.
    std::string_view f;
    size_t i = 0;
    bool use_12_hour = false;
    bool day_number_seen = false;
  };

  // The length of the run of `starter` that began just before the cursor; the cursor passes it.
  static int CountRun(TCursor& c, char starter) {
    // Starts at 1 because the caller has already consumed the first letter. The comparison is
    // case-sensitive, so "dD" is two runs of one.
    int count = 1;
    while (c.i < c.f.size() && c.f[c.i] == starter) {
      ++c.i;
      ++count;
    }
    return count;
  }

  void Append(std::string_view f) {
    // Locale formats may refer to each other; two levels are enough and stop any loop.
    if (level_ >= 2) return;
    // For "c" the outer format is level 1 and ShortDateFormat is level 2. A "ddddd" inside that
    // short format would be level 3 and adds nothing.
    ++level_;
    TCursor c{f};
    char last_token = ' ';
    while (c.i < f.size()) {
      const char starter = f[c.i++];
      char token = starter;
      if (token >= 'a' && token <= 'z') token = static_cast<char>(token - 32);
      if (token >= 'A' && token <= 'Z') {
        // An M run means minutes when the last letter token was H, so "hh:mm" works although the
        // separator stands between. The token is then remembered as N, so a second "mm" in "hh:mm
        // mm" is the month again.
        if (token == 'M' && last_token == 'H') token = 'N';
        last_token = token;
      }
      switch (token) {
        case 'Y':
        case 'M':
        case 'D':
          AppendDatePart(token, CountRun(c, starter), c);
          break;
        case 'H':
        case 'N':
        case 'S':
        case 'Z':
          AppendTimePart(token, CountRun(c, starter), c);
          break;
        case 'T':
          Append(CountRun(c, starter) == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat);
          break;
        case 'C':
          CountRun(c, starter);
          Append(fs_.ShortDateFormat);
          DecodeTimeOnce();
          // At midnight only the date is written. Milliseconds are not looked at, so a time below
          // one second counts as midnight.
          if (hour_ != 0 || min_ != 0 || sec_ != 0) {
            out_ += ' ';
            Append(fs_.LongTimeFormat);
          }
          break;
        case 'A':
          DecodeTimeOnce();
          if (StartsWithNoCase(f, c.i - 1, "AM/PM")) {
            // The case of the format's own letters is kept.
            out_.append(f.substr(hour_ >= 12 ? c.i + 2 : c.i - 1, 2));
            // The cursor is already past the A, so four more bytes pass the rest of "AM/PM". For
            // the same reason the PM letters start at c.i + 2 above.
            c.i += 4;
            c.use_12_hour = true;
          } else {
            out_ += starter;
          }
          break;
        case '/':
          // A zero separator in the settings means that nothing is written for this token.
          if (fs_.DateSeparator != '\0') out_ += fs_.DateSeparator;
          break;
        case ':':
          if (fs_.TimeSeparator != '\0') out_ += fs_.TimeSeparator;
          break;
        case '\'':
        case '"': {
          const size_t start = c.i;
          while (c.i < f.size() && f[c.i] != starter) ++c.i;
          // Quoted text is copied as it stands up to the same kind of quote, so "'" may appear
          // inside double quotes. An unclosed quote runs to the end of the format.
          out_.append(f.substr(start, c.i - start));
          if (c.i < f.size()) ++c.i;
          break;
        }
        default:
          // Bytes outside ASCII also land here and are copied one by one, which keeps UTF-8 text
          // in a format intact.
          out_ += starter;
          break;
      }
    }
    --level_;
  }

  // Y, M and D runs: the year, the month as number or name, the day, the day's name and the
  // locale's short and long date formats.
  void AppendDatePart(char token, int count, TCursor& c) {
    if (token == 'Y') {
      DecodeDateOnce();
      if (count <= 2) {
        // Year 2005 gives "05" for "y" as well as "yy"; three or more letters give four digits.
        AppendNumber(out_, year_ % 100, 2);
      } else {
        AppendNumber(out_, year_, 4);
      }
    } else if (token == 'M') {
      DecodeDateOnce();
      if (count <= 2) {
        AppendNumber(out_, month_, count);
      } else if (month_ >= 1 && month_ <= 12) {
        if (count == 3) {
          out_ += kShortMonthNames[month_ - 1];
        } else {
          out_ += c.day_number_seen ? kGenitiveMonthNames[month_ - 1] : kLongMonthNames[month_ - 1];
        }
      }
    } else if (count <= 2) {
      DecodeDateOnce();
      AppendNumber(out_, day_, count);
      // Only a day number written earlier in the same format turns a later "mmmm" to the genitive;
      // the day names do not.
      c.day_number_seen = true;
    } else if (count == 3) {
      out_ += kShortDayNames[DayOfWeek(value_) - 1];
    } else if (count == 4) {
      out_ += kLongDayNames[DayOfWeek(value_) - 1];
    } else if (count == 5) {
      Append(fs_.ShortDateFormat);
    } else {
      Append(fs_.LongDateFormat);
    }
  }

  // H, N, S and Z runs: hours (on the 12-hour clock where an am/pm follows), minutes, seconds and
  // milliseconds.
  void AppendTimePart(char token, int count, TCursor& c) {
    DecodeTimeOnce();
    switch (token) {
      case 'H': {
        // The 12-hour clock applies when an am/pm follows before the next hour, outside quotes.
        bool quoted = false;
        // The look-ahead starts after the hour run, since the hour must be written before its
        // am/pm is reached. The first unquoted A ends it, whether or not it begins "AM/PM".
        for (size_t p = c.i; p < c.f.size(); ++p) {
          const char ch = c.f[p];
          if ((ch == 'A' || ch == 'a') && !quoted) {
            if (StartsWithNoCase(c.f, p, "AM/PM")) c.use_12_hour = true;
            break;
          }
          if (ch == 'H' || ch == 'h') break;
          if (ch == '\'' || ch == '"') quoted = !quoted;
        }
        unsigned h = hour_;
        if (c.use_12_hour) {
          // On the 12-hour clock 0 becomes 12, 13 becomes 1, and 12 stays 12.
          if (h == 0) {
            h = 12;
          } else if (h > 12) {
            h -= 12;
          }
        }
        AppendNumber(out_, h, std::min(count, 2));
        break;
      }
      case 'N':
        AppendNumber(out_, min_, std::min(count, 2));
        break;
      case 'S':
        AppendNumber(out_, sec_, std::min(count, 2));
        break;
      default:
        // Milliseconds are a number padded on the left: 7 is "7" for "z" and "007" for "zzz".
        AppendNumber(out_, msec_, std::min(count, 3));
        break;
    }
  }

  TDateTime value_;
  const TFormatSettings& fs_;
  std::string out_;
  int level_ = 0;
  bool date_decoded_ = false;
  bool time_decoded_ = false;
  uint16_t year_ = 0, month_ = 0, day_ = 0;
  uint16_t hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

// The class library's scanner for date and time texts: blanks (spaces only) may stand around
// every number and separator.
class TDateTimeScanner {
public:
  // Each reading method moves pos_ forward and does not put it back on failure, so a second
  // attempt at the same text needs a new scanner or SetPos.
  TDateTimeScanner(std::string_view s, const TFormatSettings& settings) : s_(s), fs_(settings) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  size_t Pos() const { return pos_; }
  void SetPos(size_t pos) { pos_ = pos; }

  void SkipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }

  bool Number(int& number, int& length) {
    SkipBlanks();
    size_t i = pos_;
    int n = 0;
    // Reading stops once the value reaches 1000, so the result never exceeds 9999 and int cannot
    // overflow. "20240115" yields 2024 and leaves "0115" for the next call. Leading zeros do not
    // use up this limit but do count in length.
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && n < 1000) {
      n = n * 10 + (s_[i] - '0');
      ++i;
    }
    if (i == pos_) return false;
    length = static_cast<int>(i - pos_);
    pos_ = i;
    number = n;
    return true;
  }

  // Blanks before the character are skipped even when it is not found, which is harmless because
  // the other reading methods skip them as well.
  bool Char(char c) {
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    SkipBlanks();
    if (StartsWithNoCase(s_, pos_, word)) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  bool Date(TDateTime& date) {
    // The first E, Y, M or D in the short date format fixes the order of the numbers: "dd.mm.yyyy"
    // means day first. A format with none of these letters is read as month first.
    enum { kMDY, kDMY, kYMD } order = kMDY;
    for (char c : fs_.ShortDateFormat) {
      const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (u == 'E' || u == 'Y') {
        order = kYMD;
        break;
      }
      if (u == 'M') {
        order = kMDY;
        break;
      }
      if (u == 'D') {
        order = kDMY;
        break;
      }
    }
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!(Number(n1, l1) && Char(fs_.DateSeparator) && Number(n2, l2))) return false;
    int y = 0, m = 0, d = 0;
    if (Char(fs_.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      int year_length = 0;
      switch (order) {
        case kMDY: y = n3; year_length = l3; m = n1; d = n2; break;
        case kDMY: y = n3; year_length = l3; m = n2; d = n1; break;
        case kYMD: y = n1; year_length = l1; m = n2; d = n3; break;
      }
      // The number of digits typed decides, not the value: "24" gets a century, while "0024" is
      // the year 24.
      if (year_length <= 2) {
        const int century_base = CurrentYear() - kTwoDigitYearCenturyWindow;
        // Picks the one year in the hundred from century_base on. If the current year is 2030 the
        // base is 1980: 80 gives 1980, while 79 gives 1979, lies below the base and becomes 2079.
        y += century_base / 100 * 100;
        if (y < century_base) y += 100;
      }
    } else {
      // The year comes from the clock, so 29 February without a year is accepted only while the
      // current year is a leap year.
      y = CurrentYear();
      if (order == kMDY) {
        m = n1;
        d = n2;
      } else {
        d = n1;
        m = n2;
      }
    }
    // A separator after the last number is allowed and its absence is no error, so the result is
    // ignored. Skipping blanks then lets AtEnd hold for a text with trailing spaces.
    Char(fs_.DateSeparator);
    SkipBlanks();
    return TryEncodeDate(y, m, d, date);
  }

  bool Time(TDateTime& time) {
    // -1 means that no AM or PM was seen. The marker may stand before or after the time; once it
    // is found in front, none is looked for behind.
    int base_hour = -1;
    if (Word("AM")) {
      base_hour = 0;
    } else if (Word("PM")) {
      base_hour = 12;
    }
    int hour = 0, min = 0, sec = 0, msec = 0, length = 0;
    // The hour alone is enough: minutes and later parts stay 0 when no separator follows.
    if (!Number(hour, length)) return false;
    if (Char(fs_.TimeSeparator)) {
      if (!Number(min, length)) return false;
      if (Char(fs_.TimeSeparator)) {
        if (!Number(sec, length)) return false;
        // The digits after the decimal separator are a count of milliseconds, so a 5 there means 5
        // ms.
        if (Char(fs_.DecimalSeparator) && !Number(msec, length)) return false;
      }
    }
    if (base_hour < 0) {
      if (Word("AM")) {
        base_hour = 0;
      } else if (Word("PM")) {
        base_hour = 12;
      }
    }
    if (base_hour >= 0) {
      // With a marker the hour must be 1 to 12. Turning 12 into 0 before adding the base makes 12
      // AM 0, 12 PM 12 and 3 PM 15.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += base_hour;
    }
    SkipBlanks();
    return TryEncodeTime(hour, min, sec, msec, time);
  }

private:
  std::string_view s_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
};

[[noreturn]] void RaiseConvert(const char* pattern_tail, std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' " + pattern_tail);
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  long double days = value;
  // NaN and infinities become day 0, because llrint has no defined result for them.
  if (!std::isfinite(days)) days = 0;
  if (days > kMaxDays) days = kMaxDays;
  if (days < -kMaxDays) days = -kMaxDays;
  // The product is taken in extended precision and rounded half to even, as the class library's
  // FPU code does, so that 1 ms boundaries fall where it puts them.
  int64_t ms = std::llrint(days * static_cast<long double>(MSecsPerDay));
  TTimeStamp stamp;
  // The sign is taken off before splitting, so the time is never negative. For -1.25 the count is
  // 108000000 ms: one whole day back from DateDelta, with 21600000 ms left, which is 06:00.
  if (ms < 0) {
    ms = -ms;
    stamp.Date = DateDelta - static_cast<int32_t>(ms / MSecsPerDay);
  } else {
    stamp.Date = DateDelta + static_cast<int32_t>(ms / MSecsPerDay);
  }
  stamp.Time = static_cast<int32_t>(ms % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  // Widened before multiplying, since the millisecond count of even a month does not fit 32 bits.
  // The time then goes on the side away from zero, undoing the split in DateTimeToTimeStamp.
  int64_t ms = (static_cast<int64_t>(stamp.Date) - DateDelta) * MSecsPerDay;
  if (ms >= 0) {
    ms += stamp.Time;
  } else {
    ms -= stamp.Time;
  }
  return static_cast<double>(ms) / MSecsPerDay;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  // An impossible month gives 0 days and is not used as an index. DaysInMonth therefore returns 0
  // for a value that has no calendar date.
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

int DaysInMonth(TDateTime value) {
  uint16_t y, m, d;
  DecodeDate(value, y, m, d);
  return DaysInAMonth(y, m);
}

// All fields are checked before anything is computed, and date is left alone on failure.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInAMonth(year, month)) return false;
  const uint8_t* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
  // Turns day into the day of the year: 1 March 2024 becomes 31 + 29 + 1 = 61.
  for (int i = 0; i < month - 1; ++i) day += table[i];
  const int y = year - 1;
  // Days of the full years before this one, with their leap days; for 2024 y is 2023 and the leap
  // days are 505 - 20 + 5 = 490. Subtracting DateDelta moves the count from 1.1.0001 to the
  // TDateTime origin.
  date = y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
  return date;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  int t = DateTimeToTimeStamp(value).Date;
  // Day 1 is 1.1.0001. Earlier values have no calendar date here and come out as three zeros,
  // which callers must be ready for.
  if (t <= 0) {
    year = month = day = 0;
    return;
  }
  // The divisions below need a count from zero.
  --t;
  int y = 1 + t / kDays400 * 400;
  t %= kDays400;
  int i = t / kDays100;
  int d = t % kDays100;
  // The fourth century is a day longer than the others. For t = 146096 the quotient is 4 and the
  // remainder 0, which would give 1 January of the next cycle; stepping back makes it 31 December
  // of year 400.
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    d += kDays100;
  }
  y += i * 100;
  y += d / kDays4 * 4;
  d %= kDays4;
  i = d / kDays1;
  d %= kDays1;
  if (i == 4) {  // the last day of a leap 4-year cycle
    --i;
    d += kDays1;
  }
  y += i;
  const uint8_t* table = kMonthDays[IsLeapYear(y) ? 1 : 0];
  int m = 1;
  // Ends within the twelve months, because d is below the length of the year: 365 occurs only in a
  // leap year.
  while (d >= table[m - 1]) {
    d -= table[m - 1];
    ++m;
  }
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d + 1);
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  // Hour 24 and second 60 are refused, so the result is at least 0 and below one day.
  if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000) {
    return false;
  }
  time = static_cast<double>(hour * 3600000 + min * 60000 + sec * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, min, sec, msec, time)) throw EConvertError("Invalid argument to time encode");
  return time;
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  // The time is taken from the rounded stamp, so a value a hair before midnight gives 00:00 here
  // and the next day in DecodeDate.
  const int32_t t = DateTimeToTimeStamp(value).Time;
  const int32_t minutes = t / 60000;
  const int32_t rest = t % 60000;
  hour = static_cast<uint16_t>(minutes / 60);
  min = static_cast<uint16_t>(minutes % 60);
  sec = static_cast<uint16_t>(rest / 1000);
  msec = static_cast<uint16_t>(rest % 1000);
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value) {
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  // A date of -2 at 06:00 is stored as -2.25; adding would give -1.75, which decodes as another
  // day and hour.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, msec);
  return date >= 0 ? date + time : date - time;
}

void DecodeDateTime(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
  const int32_t t = DateTimeToTimeStamp(value).Date;
  // 1.1.0001 (day 1) was a Monday.
  const int r = t % 7;
  // C++ keeps the sign of the dividend in %, so days before year 1 need the shift. Day 1 gives 2
  // for Monday, day -1 gives -1, then 6, then 7 for Saturday.
  return (r < 0 ? r + 7 : r) + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
  uint16_t y16, m16, d16;
  DecodeDate(value, y16, m16, d16);
  int year = y16, month = m16, day = d16;
  const int sign = months >= 0 ? 1 : -1;
  year += months / 12;
  // Division and remainder both round toward zero, so the remainder has the sign of months and one
  // correction by 12 is enough. November plus 3 is 14, that is February of the next year; January
  // minus 1 is 0, that is December of the year before.
  month += months % 12;
  if (month < 1 || month > 12) {
    year += sign;
    month -= sign * 12;
  }
  const int last = DaysInAMonth(year, month);
  // 31 January plus one month is the last day of February, not a date in March.
  if (day > last) day = last;
  // EncodeDate throws when the year leaves 1..9999, and also for a value without a calendar date,
  // whose day is 0. The time is taken from the original value, so it is not rounded to
  // milliseconds.
  return WithTimeOf(EncodeDate(year, month, day), value);
}

TDateTime Now() { return NowDateTime(); }

TDateTime Date() { return std::trunc(NowDateTime()); }

TDateTime Time() {
  const TDateTime now = NowDateTime();
  // The magnitude is taken so that the result is a plain time of day for a negative value as well.
  return std::fabs(now - std::trunc(now));
}

int CurrentYear() {
  uint16_t y, m, d;
  DecodeDate(NowDateTime(), y, m, d);
  return y;
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  return TDateTimeFormatter(value, settings).Run(format);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  // Five d's stand for the locale's short date format; "tt" and "c" below stand for the long time
  // and for date with time.
  return FormatDateTime("ddddd", value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("tt", value, settings);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeScanner scan(s, settings);
  TDateTime date;
  // The whole text must be used up, so anything left after the date makes it fail. The caller's
  // value is written only on success.
  if (!scan.Date(date) || !scan.AtEnd()) return false;
  value = date;
  return true;
}
bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeScanner scan(s, settings);
  TDateTime time;
  if (!scan.Time(time) || !scan.AtEnd()) return false;
  value = time;
  return true;
}
bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeScanner scan(s, settings);
  TDateTime date, time = 0;
  // A date may stand alone, with time left at 0. If any part fails, the text is read again from
  // its start as a bare time, whose value then has no whole days.
  if (scan.Date(date) && (scan.AtEnd() || (scan.Time(time) && scan.AtEnd()))) {
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  return TryStrToTime(s, value, settings);
}
bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& settings) {
  // Set before it is read, because RaiseConvert does not return.
  TDateTime value;
  if (!TryStrToDate(s, value, settings)) RaiseConvert("is not a valid date", s);
  return value;
}
TDateTime StrToDate(std::string_view s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToTime(s, value, settings)) RaiseConvert("is not a valid time", s);
  return value;
}
TDateTime StrToTime(std::string_view s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDateTime(s, value, settings)) RaiseConvert("is not a valid date and time", s);
  return value;
}
TDateTime StrToDateTime(std::string_view s) { return StrToDateTime(s, FormatSettings()); }

TDateTime TimePointToDateTime(std::chrono::system_clock::time_point point) {
  using namespace std::chrono;
  const int64_t total_ms = duration_cast<milliseconds>(point.time_since_epoch()).count();
  int64_t secs = total_ms / 1000;
  int ms = static_cast<int>(total_ms % 1000);
  // For a moment before 1970 the remainder is negative: -1 ms becomes second -1 with 999 ms, since
  // the time fields cannot hold a negative part.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) RaiseLastOSError();
  // A leap second shows as the last second of its minute.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        sec, ms);
}

std::chrono::system_clock::time_point DateTimeToTimePoint(TDateTime local) {
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(local, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, the reverse of the shifts in
  // TimePointToDateTime.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;  // let the zone rules decide
  const std::time_t t = mktime(&tm);
  // std::time_t carries whole seconds here, so the milliseconds are added afterwards.
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
}

TDateTime TimeTToDateTime(std::time_t t) { return TimePointToDateTime(std::chrono::system_clock::from_time_t(t)); }

std::time_t DateTimeToTimeT(TDateTime local) { return std::chrono::system_clock::to_time_t(DateTimeToTimePoint(local)); }

// Plain arithmetic with no time zone, unlike TimeTToDateTime, which gives local time.
TDateTime UnixToDateTime(int64_t seconds) { return UnixDateDelta + static_cast<double>(seconds) / SecsPerDay; }

// Rounds to the nearest second, because a second is not an exact binary fraction of a day and
// cutting could lose one.
int64_t DateTimeToUnix(TDateTime value) { return std::llrint((value - UnixDateDelta) * SecsPerDay); }

}  // namespace qx
