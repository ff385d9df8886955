/*
 * Implements date, time and event atoms, each holding one number, and a range atom holding two
 * bound atoms. The calendar template supplies creation, comparison, raw bytes and float
 * conversion, while the three kinds add texts, packed records and rounding by way of the
 * time_engine routines. A range hands texts, data, comparison and precision on to its bounds, so
 * its bound class must be set before it takes a text or non-null data. AtomFromText chooses a kind
 * by asking the classes in turn whether they can parse the text.
 */
#include "model/atoms/atoms_time.h"

#include <algorithm>
#include <cstring>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_internal.h"
#include "platform/clock.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

static_assert(sizeof(TAtomDate) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomEvent) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomRange) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomTime) <= TAtomValue::kBlockSize,
              "an atom kind must fit its recycled block");

using namespace time_engine;

namespace {

using namespace atoms_internal;

[[noreturn]] void RaiseBadSize() { RaiseError("передан некорректный размер данных"); }

// The day number of a date that the calendar holds and prints back.
uint32_t CheckedDayNumber(const TPackedDate& date) {
  // The answer is dropped, so only an error raised by the call itself can stop a bad date here.
  IsValidDate(date, true);
  const uint32_t day = PackedDateToDayNumber(date);
  DayNumberToPackedDate(day);  // raises past the last day the calendar prints
  return day;
}

// Blanks around the star are allowed. The SetText methods of date, time and event take it as the
// current moment.
bool IsStar(std::string_view text) { return Trim(text) == "*"; }

}  // namespace

// --- what the calendar atoms share ---

template <class TAtom, class TNumber>
std::unique_ptr<TAtom> TAtomCalendar<TAtom, TNumber>::CreateFrom(TNumber value) {
  auto atom = std::make_unique<TAtom>();
  atom->SetValue(value);
  return atom;
}

template <class TAtom, class TNumber>
bool TAtomCalendar<TAtom, TNumber>::IsEqual(const TAtomValue& other) const {
  // The cast is unchecked: the other atom must be of the same calendar kind. CompareData relies on
  // this too.
  return value_ == static_cast<const TAtomCalendar&>(other).value_;
}

template <class TAtom, class TNumber>
int TAtomCalendar<TAtom, TNumber>::CompareData(const TAtomValue& other) const {
  return Order(value_, static_cast<const TAtomCalendar&>(other).value_);
}

template <class TAtom, class TNumber>
const uint8_t* TAtomCalendar<TAtom, TNumber>::RawData() const {
  // The width follows the number type: events take 8 bytes, dates and times 4. SetRawData makes
  // the same choice, and the two must stay in step.
  if constexpr (sizeof(TNumber) == 8) {
    PutLE64(raw_, static_cast<uint64_t>(value_));
  } else {
    PutLE32(raw_, static_cast<uint32_t>(value_));
  }
  return raw_;
}

template <class TAtom, class TNumber>
void TAtomCalendar<TAtom, TNumber>::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr) {
    value_ = 0;
    return;
  }
  // Longer data are accepted and only the leading bytes are read. The check precedes the store, so
  // a short block leaves the value as it was.
  if (size < FixedSize()) RaiseBadSize();
  if constexpr (sizeof(TNumber) == 8) {
    value_ = static_cast<TNumber>(GetLE64(data));
  } else {
    value_ = static_cast<TNumber>(GetLE32(data));
  }
}

template <class TAtom, class TNumber>
void TAtomCalendar<TAtom, TNumber>::SetFloat(Extended x) {
  // The fraction is cut off, so 3.9 becomes 3. For the 32-bit kinds only the low 32 bits remain:
  // 4294967301 becomes 5.
  SetValue(static_cast<TNumber>(static_cast<uint64_t>(TruncToInt64(x))));
}

// The template bodies live in this source, so other sources can link only to the instances named
// here; a further calendar kind needs its own line.
template class TAtomCalendar<TAtomDate, uint32_t>;
template class TAtomCalendar<TAtomTime, uint32_t>;
template class TAtomCalendar<TAtomEvent, int64_t>;

// --- TAtomDate ---

TPackedDate TAtomDate::PackedDate() const { return DayNumberToPackedDate(value_); }

void TAtomDate::SetPackedDate(const TPackedDate& date) { SetValue(PackedDateToDayNumber(date)); }

TDateTime TAtomDate::AsDateTime() const { return PackedDateToDateTime(PackedDate()); }

std::string TAtomDate::GetText() const { return DateToText(PackedDate()); }

void TAtomDate::SetText(std::string_view text) {
  if (IsStar(text)) {
    SetValue(DateTimeToDayNumber(NowDateTime()));
    return;
  }
  // Parsing and checking finish before SetValue, so a text that raises leaves the old date in
  // place.
  SetValue(CheckedDayNumber(TextToDate(text)));
}

bool TAtomDate::CanParse(std::string_view text) {
  // Tests the shape only: 99.99.2024 passes, and SetText has to judge the calendar. The \z anchor
  // accepts no line break after the year.
  TRegExpr re("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{2,4}\\z");
  return re.Exec(text);
}

void TAtomDate::ApplyPrecision(int16_t precision) {
  const Etn etn = PrecisionToExactness(static_cast<uint16_t>(precision));
  // Exactness values grow finer, so a date has nothing to lose at day precision or beyond. A null
  // atom returns here with its number untouched.
  if (IsNull() || etn >= etnDay) return;
  value_ = PackedDateToDayNumber(DateLimit(PackedDate(), etn, 0));
}

// --- TAtomTime ---

TPackedTime TAtomTime::PackedTime() const { return SecondsToPackedTime(value_); }

void TAtomTime::SetPackedTime(const TPackedTime& time) { SetValue(PackedTimeToSeconds(time)); }

std::string TAtomTime::GetText() const { return TimeToText(PackedTime()); }

void TAtomTime::SetText(std::string_view text) {
  if (IsStar(text)) {
    SetValue(DateTimeToSeconds(NowDateTime()));
    return;
  }
  const TPackedTime time = TextToTime(text);
  IsValidTime(true, time);
  SetPackedTime(time);
}

bool TAtomTime::CanParse(std::string_view text) {
  // Seconds are optional but hours need two digits: 12:30 and 12:30:45 fit, 9:30 does not.
  TRegExpr re("^[0-9]{2}\\:[0-9]{2}(\\:[0-9]{2})?$");
  return re.Exec(text);
}

void TAtomTime::ApplyPrecision(int16_t precision) {
  const Etn etn = PrecisionToExactness(static_cast<uint16_t>(precision));
  // Seconds are the finest unit stored, so precision of a second or finer changes nothing.
  if (IsNull() || etn >= etnSecond) return;
  value_ = PackedTimeToSeconds(TimeLimit(etn, 0, PackedTime()));
}

// --- TAtomEvent ---

TEventRec TAtomEvent::EventRecord() const { return SecondsToEvent(value_); }

TDateTime TAtomEvent::AsDateTime() const { return EventToDateTime(EventRecord()); }

std::string TAtomEvent::GetText() const { return EventToText(EventRecord()); }

void TAtomEvent::SetText(std::string_view text) {
  if (IsStar(text)) {
    SetValue(EventToSeconds(DateTimeToEvent(NowDateTime())));
    return;
  }
  const TEventRec event = TextToEvent(text);
  IsValidEvent(event, true);
  // Called for its errors, not its result: it refuses a date past the last day the calendar can
  // print before the event is stored.
  CheckedDayNumber(event.Date);
  SetValue(EventToSeconds(event));
}

void TAtomEvent::ApplyPrecision(int16_t precision) {
  const Etn etn = PrecisionToExactness(static_cast<uint16_t>(precision));
  if (IsNull() || etn >= etnSecond) return;
  value_ = EventToSeconds(EventLimit(EventRecord(), etn, 0));
}

// --- TAtomRange ---

std::unique_ptr<TAtomRange> TAtomRange::CreateFromBounds(TAtomClass bound_class, const void* low, const void* high) {
  auto range = std::make_unique<TAtomRange>();
  range->SetBoundClass(bound_class);
  // Must precede the use of the bounds: without a class SetBoundClass creates none, and low_ would
  // be null below.
  range->RequireBoundClass();
  const int32_t size = range->BoundSize();
  range->low_->SetData(low, size);
  range->high_->SetData(high, size);
  return range;
}

std::unique_ptr<TAtomRange> TAtomRange::CreateFromData(TAtomClass bound_class, const void* data) {
  if (data == nullptr) return CreateFromBounds(bound_class, nullptr, nullptr);
  const int32_t size = bound_class ? bound_class->FixedSize() : 0;
  // The bounds lie back to back: with 4-byte bounds the high one starts at data + 4. No length is
  // passed, so the caller must provide both in full. A null class gives size 0 here and raises in
  // CreateFromBounds.
  return CreateFromBounds(bound_class, data, static_cast<const uint8_t*>(data) + size);
}

void TAtomRange::SetBoundClass(TAtomClass cls) {
  // Setting the same class again keeps the bounds and their values; a different one replaces them
  // with new atoms.
  if (cls == bound_class_) return;
  bound_class_ = cls;
  low_ = cls ? cls->Create() : nullptr;
  high_ = cls ? cls->Create() : nullptr;
  const int32_t size = BoundSize();
  // Room for both bounds, 8 bytes for a 4-byte kind. Kinds without a fixed size get no buffer, and
  // RawData then answers null.
  buffer_ = size > 0 ? std::make_unique<uint8_t[]>(2 * static_cast<size_t>(size)) : nullptr;
}

void TAtomRange::RequireBoundClass() const {
  if (bound_class_ == nullptr) RaiseError("Класс границ интервала не задан");
}

void TAtomRange::SetLowBound(std::unique_ptr<TAtomValue> atom) {
  // Takes the atom over. Null puts a fresh atom of the bound class in its place, or nothing when
  // no class is set; bound_class_ and buffer_ stay as they are.
  low_ = atom ? std::move(atom) : (bound_class_ ? bound_class_->Create() : nullptr);
}

void TAtomRange::SetHighBound(std::unique_ptr<TAtomValue> atom) {
  high_ = atom ? std::move(atom) : (bound_class_ ? bound_class_->Create() : nullptr);
}

Extended TAtomRange::Length() const {
  if (!low_ || !high_) return 0;
  // Counted in the unit of the bounds and without the end itself: day numbers 10 and 12 give 2,
  // and swapped bounds give -2.
  return high_->AsFloat() - low_->AsFloat();
}

// True as soon as one end is missing or null, whereas IsNull needs both.
bool TAtomRange::HasNullBound() const { return !low_ || !high_ || low_->IsNull() || high_->IsNull(); }

void TAtomRange::AssignData(const TAtomValue& source) {
  const auto& s = static_cast<const TAtomRange&>(source);
  // The class goes first so that bounds of the source's kind exist to receive the values. Each
  // range keeps its own atoms.
  SetBoundClass(s.bound_class_);
  if (low_) low_->Assign(s.low_.get());
  if (high_) high_->Assign(s.high_.get());
}

bool TAtomRange::IsEqual(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomRange&>(other);
  // Ranges of different kinds are unequal even when their numbers agree.
  if (bound_class_ != o.bound_class_) return false;
  if (BoundSize() > 0) return TAtomValue::IsEqual(other);
  // Bounds without a fixed size leave no raw bytes to compare: compare the bounds themselves.
  return Equals(low_.get(), o.low_.get()) && Equals(high_.get(), o.high_.get());
}

int TAtomRange::CompareData(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomRange&>(other);
  const int r = Compare(low_.get(), o.low_.get());
  // The high bounds count only when the low ones are equal: 1..9 sorts before 2..3.
  return r == kEqual ? Compare(high_.get(), o.high_.get()) : r;
}

int32_t TAtomRange::RawSize() const { return 2 * BoundSize(); }

const uint8_t* TAtomRange::RawData() const {
  const int32_t size = BoundSize();
  if (size == 0) return nullptr;
  uint8_t* place = buffer_.get();
  for (const TAtomValue* bound : {low_.get(), high_.get()}) {
    // Capped at the slot size, because a bound handed in by SetLowBound or SetHighBound may carry
    // more bytes than the slot holds.
    const int32_t n = std::min(DataSize(bound), size);
    if (n > 0) std::memcpy(place, DataPointer(bound), static_cast<size_t>(n));
    // Pads a short bound with zeros, which also wipes what an earlier call left in the buffer.
    std::memset(place + n, 0, static_cast<size_t>(size - n));
    place += size;
  }
  return buffer_.get();
}

void TAtomRange::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr) {
    // The bound class stays, so the cleared range can take new data at once.
    if (low_) low_->Clear();
    if (high_) high_->Clear();
    return;
  }
  RequireBoundClass();
  const int32_t n = BoundSize();
  // Checked before either bound changes. Bounds of 4 bytes need at least 8, and anything beyond
  // that is ignored.
  if (size < 2 * n) RaiseBadSize();
  low_->SetData(data, n);
  high_->SetData(data + n, n);
}

bool TAtomRange::IsNull() const { return (!low_ || low_->IsNull()) && (!high_ || high_->IsNull()); }

bool TAtomRange::IsZero() const { return IsEmpty(low_.get()) && IsEmpty(high_.get()); }

std::string TAtomRange::GetText() const {
  return (low_ ? low_->GetText() : std::string()) + ".." + (high_ ? high_->GetText() : std::string());
}

void TAtomRange::SetText(std::string_view text) {
  // The first double dot splits the text; the single dots inside dates do not match. In
  // 01.02.2024..05.02.2024 it is found at 10 and the high text starts at 12.
  const size_t at = text.find("..");
  if (at == std::string_view::npos) RaiseError("разделитель не найден");
  RequireBoundClass();
  low_->SetText(text.substr(0, at));
  high_->SetText(text.substr(at + 2));
}

void TAtomRange::ApplyPrecision(int16_t precision) {
  if (IsNull()) return;
  low_->ApplyPrecision(precision);
  high_->ApplyPrecision(precision);
}

// --- Atoms from texts ---

std::unique_ptr<TAtomValue> AtomFromText(std::string_view text) {
  // Stays the choice when none of the candidates accepts the text.
  TAtomClass cls = TAtomString::Class();
  // The first class to accept wins, so the order decides for a text that several would take;
  // logic, for instance, is asked before float.
  for (TAtomClass candidate : {TAtomDate::Class(), TAtomTime::Class(), TAtomLogic::Class(), TAtomFloat::Class()}) {
    if (candidate->CanParse(text)) {
      cls = candidate;
      break;
    }
  }
  std::unique_ptr<TAtomValue> atom = cls->Create();
  // The choice is final: 99.99.2024 has the shape of a date, so it meets the date's own checks and
  // does not fall back to a string.
  atom->SetText(text);
  return atom;
}

}  // namespace qx
