/*
 * Checks the date, time, event and interval atoms by putting values in as raw bytes, text or
 * numbers and comparing what comes back out. Many tests walk a table of rows, each naming an atom
 * class, so one loop body covers several kinds through the common atom interface. Intervals hold
 * two bounds of one class, and that class must be set before text or data can be read into them.
 * Expected texts rest on format settings that the fixture resets before each test, and the current
 * moment comes from a clock that a test can replace.
 */
#include "model/atoms/atoms_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "platform/clock.h"
#include "platform/sysutils.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using namespace time_engine;
using test::Bytes;
using test::RawOf;

// Gives the low n bytes of v, least significant first, the layout that raw atom data use here:
// LE(60, 4) is 60, 0, 0, 0. n must not exceed 8, because shifting a 64-bit value by 64 or more is
// undefined. A negative event cast to uint64_t keeps its two's complement bits.
Bytes LE(uint64_t v, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// Goes through the packed date of the time engine, so expected day numbers come from the same
// calendar as the atoms. Month and day are narrowed to a byte and must already fit.
uint32_t Day(int year, int month, int day) {
  return PackedDateToDayNumber(time_engine::EncodeDate(year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)));
}

// The last day whose text reads back: in the years 25500 to 25599 the century byte is 255, which
// date texts write as "#" (a part not given).
const uint32_t kLastDay = PackedDateToDayNumber(time_engine::EncodeDate(25499, 12, 31));
// 86399 is 23:59:59, the last second of a day of 86400 seconds.
const int64_t kLastEvent = DayAndSecondsToEventSeconds(kLastDay, 86399);
// The last day the calendar holds at all: 30.12.25599.
const uint32_t kLastCalendarDay = DayLimit - 1;

// The bound class is set first because an interval without one throws on SetText. A bad text
// throws out of this helper, so callers pass only texts that parse.
std::unique_ptr<TAtomRange> RangeOf(TAtomClass cls, std::string_view text) {
  auto range = std::make_unique<TAtomRange>();
  range->SetBoundClass(cls);
  range->SetText(text);
  return range;
}

class AtomsTimeTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFormatSettings(); }
};

TEST_F(AtomsTimeTest, ClassNamesAndProperties) {
  struct Row {
    TAtomClass cls;
    std::string name;
    int32_t fixed;
    bool numeric;
  };
  // A fixed size of 0 marks the interval as having no size of its own: its data length follows
  // from the class of its bounds.
  const Row rows[] = {
      {TAtomDate::Class(), "TAtomDate", 4, true},
      {TAtomTime::Class(), "TAtomTime", 4, true},
      {TAtomEvent::Class(), "TAtomEvent", 8, true},
      {TAtomRange::Class(), "TAtomRange", 0, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.cls->ClassName(), r.name);
    EXPECT_EQ(r.cls->FixedSize(), r.fixed);
    EXPECT_EQ(r.cls->Create()->IsNumeric(), r.numeric);
    EXPECT_TRUE(r.cls->Create()->IsNull());
  }
}

// Raw data are taken as they are, without a range check: numbers past the last calendar day, times
// past 86399 and both int64_t extremes must survive bit for bit. Zero bytes make a value, not a
// null atom.
TEST_F(AtomsTimeTest, RawDataRoundTrips) {
  struct Row {
    TAtomClass cls;
    Bytes raw;
  };
  const std::vector<Row> rows = {
      {TAtomDate::Class(), LE(0, 4)},
      {TAtomDate::Class(), LE(Day(2003, 2, 1), 4)},
      {TAtomDate::Class(), LE(kLastDay, 4)},
      {TAtomDate::Class(), LE(kLastCalendarDay, 4)},
      {TAtomDate::Class(), LE(0xFFFFFFFF, 4)},
      {TAtomTime::Class(), LE(0, 4)},
      {TAtomTime::Class(), LE(86399, 4)},
      {TAtomTime::Class(), LE(0xFFFFFFFF, 4)},
      {TAtomEvent::Class(), LE(0, 8)},
      {TAtomEvent::Class(), LE(static_cast<uint64_t>(kLastEvent), 8)},
      {TAtomEvent::Class(), LE(static_cast<uint64_t>(-1), 8)},
      {TAtomEvent::Class(), LE(static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), 8)},
      {TAtomEvent::Class(), LE(static_cast<uint64_t>(std::numeric_limits<int64_t>::min()), 8)},
  };
  for (const Row& r : rows) {
    auto atom = r.cls->CreateWithData(r.raw.data(), static_cast<int32_t>(r.raw.size()));
    EXPECT_FALSE(atom->IsNull());
    EXPECT_EQ(RawOf(*atom), r.raw) << r.cls->ClassName();
    // The second atom is built from the first one's own pointer and size, which shows that
    // DataPointer and DataSize describe a complete copy of the value.
    auto again = r.cls->CreateWithData(atom->DataPointer(), atom->DataSize());
    EXPECT_TRUE(again->Equals(atom.get()));
  }
}

// Output drops leading zeros and always writes the seconds, so "09:05" comes back as "9:5:0". The
// written text must then parse to the same raw bytes, even where it differs from the input.
TEST_F(AtomsTimeTest, TextRoundTrips) {
  struct Row {
    TAtomClass cls;
    std::string in;
    std::string out;
  };
  const std::vector<Row> rows = {
      {TAtomDate::Class(), "1.1.1", "1.1.1"},
      {TAtomDate::Class(), "01.02.2003", "1.2.2003"},
      {TAtomDate::Class(), "15.5.2003", "15.5.2003"},
      {TAtomDate::Class(), "1.2.03", "1.2.3"},  // the year digit for digit
      {TAtomDate::Class(), "29.2.2000", "29.2.2000"},
      {TAtomDate::Class(), "31.12.1999", "31.12.1999"},
      {TAtomDate::Class(), "31.12.25499", "31.12.25499"},
      {TAtomTime::Class(), "0:0:0", "0:0:0"},
      {TAtomTime::Class(), "09:05", "9:5:0"},
      {TAtomTime::Class(), "10:20:30", "10:20:30"},
      {TAtomTime::Class(), "23:59:59", "23:59:59"},
      {TAtomEvent::Class(), "1.1.1 0:0:0", "1.1.1 0:0:0"},
      {TAtomEvent::Class(), "01.02.2003 09:05:00", "1.2.2003 9:5:0"},
      {TAtomEvent::Class(), "31.12.25499 23:59:59", "31.12.25499 23:59:59"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls->ClassName() + " \"" + r.in + "\"");
    auto atom = r.cls->Create();
    atom->SetText(r.in);
    EXPECT_FALSE(atom->IsNull());
    EXPECT_EQ(atom->GetText(), r.out);
    auto again = r.cls->Create();
    again->SetText(atom->GetText());
    EXPECT_EQ(RawOf(*again), RawOf(*atom));
  }
  // Starts from the number instead of the text, so the upper limit is checked in the writing
  // direction on its own.
  EXPECT_EQ(TAtomDate::CreateFrom(kLastDay)->GetText(), "31.12.25499");
  EXPECT_EQ(TAtomEvent::CreateFrom(kLastEvent)->GetText(), "31.12.25499 23:59:59");
}

TEST_F(AtomsTimeTest, NumberFormsMatchTheTimeEngine) {
  auto date = TAtomDate::Class()->Create();
  date->SetText("1.2.2003");
  EXPECT_EQ(date->AsFloat(), Day(2003, 2, 1));
  auto time = TAtomTime::Class()->Create();
  time->SetText("9:05:07");
  // 9:05:07 is 545 minutes and 7 seconds, or 32707 seconds since midnight; the event below adds
  // the same number to its day.
  EXPECT_EQ(time->AsFloat(), (9 * 60 + 5) * 60 + 7);
  auto event = TAtomEvent::Class()->Create();
  event->SetText("1.2.2003 9:05:07");
  EXPECT_EQ(static_cast<TAtomEvent&>(*event).Value(), DayAndSecondsToEventSeconds(Day(2003, 2, 1), 32707));
  // SetFloat truncates toward zero.
  date->SetFloat(12.9L);
  EXPECT_EQ(static_cast<TAtomDate&>(*date).Value(), 12u);
  event->SetFloat(-5.5L);
  // Rounding down would give -6 here, so the negative value tells truncation from floor.
  EXPECT_EQ(static_cast<TAtomEvent&>(*event).Value(), -5);
}

TEST_F(AtomsTimeTest, TextsThatNameNoRealDayFail) {
  struct Row {
    TAtomClass cls;
    std::string text;
  };
  // Covers days missing from the month, parts out of range, a part left open with "#", and
  // 31.12.25599, one day past the end of the calendar. 2003 is no leap year, so 29.2.2003 fails
  // even with a good time behind it.
  const Row rows[] = {
      {TAtomDate::Class(), "31.02.2003"}, {TAtomDate::Class(), "1.13.2003"}, {TAtomDate::Class(), "0.1.2003"},
      {TAtomDate::Class(), "abc"},        {TAtomDate::Class(), "1.#.2003"},  {TAtomDate::Class(), "31.12.25599"},
      {TAtomTime::Class(), "25:00"},      {TAtomTime::Class(), "10:60"},     {TAtomTime::Class(), "abc"},
      {TAtomEvent::Class(), "29.2.2003 10:00"}, {TAtomEvent::Class(), "1.1.2003 24:00"},
  };
  for (const Row& r : rows) {
    auto atom = r.cls->Create();
    // A known value goes in first, so the check after the throw can show that a failed SetText
    // leaves the old value in place.
    atom->SetFloat(5);
    EXPECT_THROW(atom->SetText(r.text), Exception) << r.cls->ClassName() << " " << r.text;
    EXPECT_EQ(atom->AsFloat(), 5) << r.text;
  }
  // Empty text is a conversion error like any other unreadable text; it does not turn the atom
  // into null.
  EXPECT_EQ(ErrorText([] { TAtomDate().SetText(""); }), "Ошибка перевода");
  EXPECT_EQ(ErrorText([] { TAtomTime().SetText(""); }), "Ошибка перевода");
  EXPECT_EQ(ErrorText([] { TAtomDate().SetText("abc"); }), "Ошибка перевода");
  EXPECT_EQ(ErrorText([] { TAtomTime().SetText("x:10"); }), "Ошибка перевода");
}

TEST_F(AtomsTimeTest, StarIsNow) {
  // The clock is fixed at 4 March 2021, 5:06:07. It is declared before the scope object that
  // installs it, so it is destroyed after that object and outlives its use.
  TFakeClock clock(EncodeDateTime(2021, 3, 4, 5, 6, 7, 0));
  TScopedClock use(clock);
  TAtomDate date;
  // Blanks around the star are ignored. Each kind takes its own part of the moment: the date its
  // day, the time its seconds, the event both.
  date.SetText("  * ");
  EXPECT_EQ(date.GetText(), "4.3.2021");
  TAtomTime time;
  time.SetText("*");
  EXPECT_EQ(time.GetText(), "5:6:7");
  TAtomEvent event;
  event.SetText(" *");
  EXPECT_EQ(event.GetText(), "4.3.2021 5:6:7");
}

// CanParse is a check of shape asked of the class, with no atom made. Dates need two-digit day and
// month and a year of two to four digits, times need two digits in each part, and nothing may
// stand before or after. The event class accepts even "anything", so true does not promise that
// SetText will succeed.
TEST_F(AtomsTimeTest, CanParse) {
  struct Row {
    TAtomClass cls;
    std::string text;
    bool ok;
  };
  const Row rows[] = {
      {TAtomDate::Class(), "01.02.03", true},     {TAtomDate::Class(), "01.02.2003", true},
      {TAtomDate::Class(), "01.02.203", true},    {TAtomDate::Class(), "01.02.20031", false},
      {TAtomDate::Class(), "1.2.2003", false},    {TAtomDate::Class(), "01.02.2003\n", false},
      {TAtomDate::Class(), " 01.02.2003", false}, {TAtomDate::Class(), "01/02/2003", false},
      {TAtomTime::Class(), "10:20", true},        {TAtomTime::Class(), "10:20:30", true},
      {TAtomTime::Class(), "1:20", false},        {TAtomTime::Class(), "10:20:3", false},
      {TAtomTime::Class(), "10:20:30:40", false}, {TAtomEvent::Class(), "anything", true},
  };
  for (const Row& r : rows) EXPECT_EQ(r.cls->CanParse(r.text), r.ok) << r.cls->ClassName() << " " << r.text;
  // SetText reads what CanParse refuses.
  TAtomDate date;
  date.SetText("1.2.2003");
  EXPECT_EQ(date.GetText(), "1.2.2003");
}

// Empty means the value is zero, which differs from null: day 0 is the real date 1.1.1 and time 0
// is midnight. An event of -1 is not empty, so the test is for zero and not for "zero or less".
TEST_F(AtomsTimeTest, ZeroValuesAreEmpty) {
  EXPECT_TRUE(TAtomDate::CreateFrom(0)->IsEmpty());  // 01.01.0001
  EXPECT_TRUE(TAtomTime::CreateFrom(0)->IsEmpty());  // 00:00:00
  EXPECT_TRUE(TAtomEvent::CreateFrom(0)->IsEmpty());
  EXPECT_FALSE(TAtomDate::CreateFrom(1)->IsEmpty());
  EXPECT_FALSE(TAtomTime::CreateFrom(1)->IsEmpty());
  EXPECT_FALSE(TAtomEvent::CreateFrom(-1)->IsEmpty());
}

// The result is 0 for less, 1 for equal and 2 for greater, not the usual negative, zero and
// positive. Read as signed, 0xFFFFFFFF would be -1 and the first line would give 0.
TEST_F(AtomsTimeTest, Compare) {
  EXPECT_EQ(TAtomDate::CreateFrom(0xFFFFFFFF)->Compare(TAtomDate::CreateFrom(1).get()), 2);  // unsigned
  EXPECT_EQ(TAtomTime::CreateFrom(0x80000000)->Compare(TAtomTime::CreateFrom(1).get()), 2);
  EXPECT_EQ(TAtomEvent::CreateFrom(-1)->Compare(TAtomEvent::CreateFrom(1).get()), 0);  // signed
  EXPECT_EQ(TAtomEvent::CreateFrom(7)->Compare(TAtomEvent::CreateFrom(7).get()), 1);
  // Atoms of different classes throw instead of being ordered by their numbers, though both hold 1
  // here. The message names the left class first.
  EXPECT_EQ(ErrorText([] { TAtomDate::CreateFrom(1)->Compare(TAtomTime::CreateFrom(1).get()); }),
            "Ошибка атомарных типов: TAtomDate и TAtomTime");
}

TEST_F(AtomsTimeTest, ApplyPrecision) {
  struct Row {
    TAtomClass cls;
    std::string text;
    int16_t precision;
    std::string result;
  };
  // Levels run from coarse to fine: 0 century, 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second.
  // Each cuts the value back to the start of its unit. A time cut at the day level or coarser
  // becomes midnight, and a date is unchanged by levels finer than a day.
  const Row rows[] = {
      {TAtomDate::Class(), "15.05.2003", 0, "1.1.2001"},
      {TAtomDate::Class(), "15.05.2000", 0, "1.1.2000"},  // year 2001 would lie after the date
      {TAtomDate::Class(), "15.05.2003", 1, "1.1.2003"},
      {TAtomDate::Class(), "15.05.2003", 2, "1.5.2003"},
      {TAtomDate::Class(), "15.05.2003", 3, "15.5.2003"},
      {TAtomDate::Class(), "15.05.2003", 6, "15.5.2003"},
      {TAtomDate::Class(), "15.05.2003", 0x0101, "1.1.2003"},  // the low byte is the level
      {TAtomDate::Class(), "15.05.0050", 0, "1.1.1"},          // century 0 begins with year 1
      {TAtomTime::Class(), "10:20:30", 4, "10:0:0"},
      {TAtomTime::Class(), "10:20:30", 5, "10:20:0"},
      {TAtomTime::Class(), "10:20:30", 6, "10:20:30"},
      {TAtomTime::Class(), "10:20:30", 3, "0:0:0"},
      {TAtomEvent::Class(), "15.05.2003 10:20:30", 1, "1.1.2003 0:0:0"},
      {TAtomEvent::Class(), "15.05.2003 10:20:30", 4, "15.5.2003 10:0:0"},
      {TAtomEvent::Class(), "15.05.2003 10:20:30", 6, "15.5.2003 10:20:30"},
  };
  for (const Row& r : rows) {
    auto atom = r.cls->Create();
    atom->SetText(r.text);
    atom->ApplyPrecision(r.precision);
    EXPECT_EQ(atom->GetText(), r.result) << r.cls->ClassName() << " " << r.text << " " << r.precision;
  }
  // A null atom stays null, and a time beyond a day is not wrapped by a level finer than the kind.
  auto null_date = TAtomDate::Class()->Create();
  null_date->ApplyPrecision(1);
  EXPECT_TRUE(null_date->IsNull());
  // 90000 seconds is 25 hours; wrapping into one day would leave 3600.
  auto long_time = TAtomTime::CreateFrom(90000);
  long_time->ApplyPrecision(6);
  EXPECT_EQ(long_time->Value(), 90000u);
}

// --- Intervals ---

TEST_F(AtomsTimeTest, IntervalWithNullHighBound) {
  // The byte buffer is a temporary that dies at the end of this statement, yet the date is read
  // further down, so the bound must hold its own copy.
  auto range = TAtomRange::CreateFromBounds(TAtomDate::Class(), LE(Day(2003, 2, 1), 4).data(), nullptr);
  EXPECT_TRUE(range->HighBound()->IsNull());
  // One null bound is enough for HasNullBound, while IsNull needs both to be null.
  EXPECT_TRUE(range->HasNullBound());
  EXPECT_FALSE(range->IsNull());
  Bytes raw = RawOf(*range);
  Bytes expected = LE(Day(2003, 2, 1), 4);
  expected.insert(expected.end(), 4, 0);
  EXPECT_EQ(raw, expected);
  // Raw data have no mark for a null bound: it is written as zero bytes and comes back as the real
  // value 1.1.1. A round trip through raw data therefore keeps the bytes but loses the null.
  auto back = TAtomRange::CreateFromData(TAtomDate::Class(), raw.data());
  EXPECT_FALSE(back->HighBound()->IsNull());
  EXPECT_EQ(back->HighBound()->GetText(), "1.1.1");
  EXPECT_EQ(back->GetText(), "1.2.2003..1.1.1");
}

TEST_F(AtomsTimeTest, IntervalWithBothBoundsNull) {
  // A null pointer makes both bounds null, and such an interval gives back a null pointer with
  // size 0. SetData accepts that pair, so the wholly null state does survive a round trip, unlike
  // a single null bound.
  auto range = TAtomRange::CreateFromData(TAtomDate::Class(), nullptr);
  EXPECT_TRUE(range->IsNull());
  EXPECT_EQ(range->DataSize(), 0);
  EXPECT_EQ(range->DataPointer(), nullptr);
  auto back = TAtomRange::Class()->Create();
  static_cast<TAtomRange&>(*back).SetBoundClass(TAtomDate::Class());
  back->SetData(range->DataPointer(), range->DataSize());
  EXPECT_TRUE(back->IsNull());
}

TEST_F(AtomsTimeTest, IntervalRawRoundTrips) {
  struct Row {
    TAtomClass cls;
    Bytes raw;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A float bound takes 10 bytes, so the high bound starts at offset 10.
  Bytes float_bytes(20);
  ExtendedToBytes(-1.5L, float_bytes.data());
  ExtendedToBytes(1e300L, float_bytes.data() + 10);
  // The low bound comes first, then the high one. Several rows have the low value above the high,
  // such as 86399 before 0; the order must be kept, not sorted.
  const std::vector<Row> rows = {
      {TAtomDate::Class(), join(LE(0, 4), LE(kLastDay, 4))},
      {TAtomTime::Class(), join(LE(86399, 4), LE(0, 4))},
      {TAtomEvent::Class(), join(LE(0, 8), LE(static_cast<uint64_t>(kLastEvent), 8))},
      {TAtomIndex::Class(), join(LE(0xFFFFFFFF, 4), LE(0, 4))},
      {TAtomLogic::Class(), {0, 1}},
      {TAtomMonthOfYear::Class(), {11, 0}},
      {TAtomFloat::Class(), float_bytes},
  };
  for (const Row& r : rows) {
    // No size is passed, so the buffer must hold two full bounds of the given class.
    auto range = TAtomRange::CreateFromData(r.cls, r.raw.data());
    EXPECT_EQ(range->DataSize(), 2 * r.cls->FixedSize());
    EXPECT_EQ(RawOf(*range), r.raw) << r.cls->ClassName();
    auto copy = range->Clone();
    EXPECT_EQ(static_cast<TAtomRange&>(*copy).BoundClass(), r.cls);
    EXPECT_EQ(RawOf(*copy), r.raw);
    EXPECT_TRUE(copy->Equals(range.get()));
  }
}

TEST_F(AtomsTimeTest, IntervalTextRoundTrips) {
  struct Row {
    TAtomClass cls;
    std::string in;
    std::string out;
  };
  // The split is at the double dot, so the single dots inside dates and in "2.25" do no harm.
  // Floats read either decimal sign but write a comma. A bare ".." gives two empty strings.
  const std::vector<Row> rows = {
      {TAtomFloat::Class(), "1..5", "1..5"},
      {TAtomFloat::Class(), "-1,5..2.25", "-1,5..2,25"},
      {TAtomDate::Class(), "01.02.2003..1.1.1", "1.2.2003..1.1.1"},
      {TAtomTime::Class(), "10:00..23:59:59", "10:0:0..23:59:59"},
      {TAtomEvent::Class(), "1.2.2003 9:5:0..31.12.25499 23:59:59", "1.2.2003 9:5:0..31.12.25499 23:59:59"},
      {TAtomIndex::Class(), "0..4294967295", "0..4294967295"},
      {TAtomString::Class(), "а..я", "а..я"},
      {TAtomString::Class(), "..", ".."},
  };
  for (const Row& r : rows) {
    auto range = RangeOf(r.cls, r.in);
    EXPECT_EQ(range->GetText(), r.out) << r.in;
    EXPECT_EQ(RangeOf(r.cls, range->GetText())->GetText(), r.out) << r.in;
  }
}

TEST_F(AtomsTimeTest, IntervalTextNeedsTheSeparator) {
  auto range = RangeOf(TAtomFloat::Class(), "3..7");
  EXPECT_EQ(static_cast<TAtomFloat*>(range->LowBound())->Value(), 3);
  EXPECT_EQ(static_cast<TAtomFloat*>(range->HighBound())->Value(), 7);
  EXPECT_EQ(ErrorText([&] { range->SetText("3-7"); }), "разделитель не найден");
  // The separator is looked for before any bound is changed, so the failed text leaves 3..7 whole.
  EXPECT_EQ(range->GetText(), "3..7");
  // An error in the second bound leaves the first one set.
  EXPECT_THROW(range->SetText("4..x"), EConvertError);
  EXPECT_EQ(range->GetText(), "4..7");
}

TEST_F(AtomsTimeTest, IntervalComparison) {
  struct Row {
    std::string a, b;
    int result;
  };
  // The low bounds decide first, and the high bounds count only when the low ones are equal: 2..3
  // is greater than 1..9, but 1..5 is less than 1..7. Results use the same 0, 1, 2 as single
  // atoms.
  const Row rows[] = {
      {"1..5", "1..7", 0}, {"2..3", "1..9", 2}, {"1..5", "1..5", 1}, {"1..9", "2..3", 0}, {"1..7", "1..5", 2},
  };
  for (const Row& r : rows) {
    auto a = RangeOf(TAtomFloat::Class(), r.a);
    auto b = RangeOf(TAtomFloat::Class(), r.b);
    EXPECT_EQ(a->Compare(b.get()), r.result) << r.a << " " << r.b;
  }
  // Bounds of different kinds do not meet.
  auto dates = RangeOf(TAtomDate::Class(), "1.1.2000..2.1.2000");
  auto numbers = RangeOf(TAtomFloat::Class(), "1..2");
  EXPECT_EQ(ErrorText([&] { dates->Compare(numbers.get()); }), "Ошибка атомарных типов: TAtomDate и TAtomFloat");
}

TEST_F(AtomsTimeTest, IntervalsOfStringsCompareByTheirBounds) {
  auto ab = RangeOf(TAtomString::Class(), "a..b");
  auto cd = RangeOf(TAtomString::Class(), "c..d");
  EXPECT_EQ(ab->DataSize(), 0);  // strings have no fixed size, so no raw data
  // Both intervals report a data size of 0, so comparing raw bytes would call them equal. Equality
  // has to ask the bounds themselves.
  EXPECT_FALSE(ab->Equals(cd.get()));
  EXPECT_TRUE(ab->Equals(RangeOf(TAtomString::Class(), "a..b").get()));
  EXPECT_EQ(ab->Compare(cd.get()), 0);
}

TEST_F(AtomsTimeTest, IntervalMeasures) {
  auto dates = RangeOf(TAtomDate::Class(), "1.3.2000..1.2.2000");
  // Length is high minus low in the unit of the bound class and may be negative. February 2000 has
  // 29 days, so going from 1 March back to 1 February gives -29. For times the unit is the second:
  // 1:30 is 90.
  EXPECT_EQ(dates->Length(), -29);
  EXPECT_TRUE(dates->IsReversed());
  auto times = RangeOf(TAtomTime::Class(), "10:00..10:01:30");
  EXPECT_EQ(times->Length(), 90);
  EXPECT_FALSE(times->IsReversed());
  EXPECT_FALSE(times->HasNullBound());
  EXPECT_FALSE(times->IsEmpty());
  EXPECT_TRUE(RangeOf(TAtomTime::Class(), "0:0..0:0")->IsEmpty());
}

TEST_F(AtomsTimeTest, IntervalPrecisionAndBoundClass) {
  auto range = RangeOf(TAtomDate::Class(), "15.5.2003..20.6.2004");
  // The level is applied to each bound on its own, so both move to 1 January of their own year.
  range->ApplyPrecision(1);
  EXPECT_EQ(range->GetText(), "1.1.2003..1.1.2004");
  // The same class keeps the bounds; another class replaces them by null atoms.
  range->SetBoundClass(TAtomDate::Class());
  EXPECT_FALSE(range->IsNull());
  range->SetBoundClass(TAtomTime::Class());
  EXPECT_TRUE(range->IsNull());
  EXPECT_EQ(range->LowBound()->ClassType(), TAtomTime::Class());
  EXPECT_EQ(range->DataSize(), 0);
  // One bound that is not null is enough to give the interval data again. The null high bound then
  // shows as 0:0:0 in the text and as four zero bytes in the raw data.
  range->SetLowBound(TAtomTime::CreateFrom(60));
  EXPECT_EQ(range->GetText(), "0:1:0..0:0:0");
  EXPECT_EQ(RawOf(*range), (Bytes{60, 0, 0, 0, 0, 0, 0, 0}));
  // An interval without a bound class refuses data and texts instead of touching absent bounds.
  TAtomRange bare;
  EXPECT_TRUE(bare.IsNull());
  const uint8_t data[8] = {};
  EXPECT_THROW(bare.SetData(data, 8), EQXException);
  EXPECT_THROW(bare.SetText("1..2"), EQXException);
  // Short raw data are refused.
  EXPECT_EQ(ErrorText([&] { range->SetData(data, 7); }), "передан некорректный размер данных");
}

TEST_F(AtomsTimeTest, IntervalAsAnAtomCell) {
  // An interval has no class number: written with -1, read back through whoever knows its bounds.
  auto range = RangeOf(TAtomDate::Class(), "1.1.2000..2.1.2000");
  TCellHolder cell(AtomValueToCell(range.get()));
  EXPECT_EQ(static_cast<int32_t>(GetLE32(CellData(cell.get()))), -1);
  // The cell holds the 4-byte number -1 followed by two date bounds of 4 bytes each, 12 in all.
  EXPECT_EQ(CellDataSize(cell.get()), 12);
  // Skips the 4 bytes of the class number. The cell does not say what its bounds are, so the
  // reader must supply the date class; another class would read the same bytes as different
  // values.
  auto back = TAtomRange::CreateFromData(TAtomDate::Class(), CellData(cell.get()) + 4);
  EXPECT_TRUE(back->Equals(range.get()));
}

}  // namespace
}  // namespace qx
