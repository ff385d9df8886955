/*
 * Answers parts and bounds of stored dates, times, events and intervals as new values. A family
 * base reads the stored value, turns it into a day number, seconds or event seconds and hands that
 * to a virtual From method, where the concrete class picks its part and builds the answer. The
 * interval functionals work on the stored atom's two bounds directly, giving either their distance
 * or a copy of one of them. No evaluation changes the stored value. Declarations are filled in
 * layers, from the inherited record through the family's source to the class's own texts, and each
 * layer relies on the one before it.
 */
#include "engine/outgoing/time_out_funcs.h"

#include <utility>

#include "engine/outgoing/out_results.h"

#include "foundation/cells/errors.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/transact_errors.h"
#include "platform/exceptions.h"

namespace qx {

namespace te = time_engine;

namespace {

// Resets the class and texts and sets the family's source. FuncClass stays nil until FillClassDecl
// names the concrete class, so this has to come first.
void FillFamilyDecl(TOutFuncDecl& decl, uint8_t source_idt, uint8_t source_shapes) {
  decl.FuncClass = nullptr;
  decl.Caption.clear();
  decl.Description.clear();
  decl.Sign.clear();
  decl.Identifier.clear();
  decl.SourceIDT = source_idt;
  decl.SourceShapes = source_shapes;
}

// Description and Sign are the caption.
void FillClassDecl(TOutFuncDecl& decl, TClass cls, const char* caption, uint8_t source_shapes = 172) {
  // SourceIDT is left as the family set it, but SourceShapes is overwritten even when the argument
  // is omitted. A class whose source differs from 172 therefore has to pass its shapes here,
  // although its family has already set them.
  decl.FuncClass = cls;
  decl.Caption = caption;
  decl.Description = caption;
  decl.Sign = caption;
  decl.SourceShapes = source_shapes;
}

// The interval's bounds as atoms of class T; nil when they are of another class.
template <class T>
std::pair<const T*, const T*> BoundsAs(const TAtomRange& range) {
  // A missing bound and a bound of another atom class both come out as nil, so callers need one
  // test for the two cases.
  return {dynamic_cast<const T*>(range.LowBound()), dynamic_cast<const T*>(range.HighBound())};
}

// Gives nil when the stored atom is not an interval; the interval functionals turn that into a nil
// answer.
const TAtomRange* RangeOf(const TOutExec& exec) { return dynamic_cast<const TAtomRange*>(ValAtom(StoredValue(exec))); }

}  // namespace

void PlugTimeOutFuncs(TFuncManager& manager) {
  // The Custom bases are left out: their From methods or SecondBound only raise the abstract
  // error, so they cannot be evaluated themselves.
  for (TClass cls : {
           TOutFunc_RangeLen::StaticClass(),
           TOutFunc_RangeFirstVal::StaticClass(),
           TOutFunc_RangeSecondVal::StaticClass(),
           TOutFunc_DataMonthFirstDate::StaticClass(),
           TOutFunc_DataMonthLastDate::StaticClass(),
           TOutFunc_DataYearFirstDate::StaticClass(),
           TOutFunc_DataYearLastDate::StaticClass(),
           TOutFunc_DataMonth::StaticClass(),
           TOutFunc_DataYear::StaticClass(),
           TOutFunc_DataDay::StaticClass(),
           TOutFunc_EventDate::StaticClass(),
           TOutFunc_TimeHour::StaticClass(),
           TOutFunc_TimeMinute::StaticClass(),
           TOutFunc_TimeSecond::StaticClass(),
           TOutFunc_TimeIsAfterNoon::StaticClass(),
           TOutFunc_EventTime::StaticClass(),
       })
    manager.PlugFuncClass(fkOutgoing, cls);
}

// --- the family bases ---

void TOutFunc_CustomDateSource::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillFamilyDecl(decl, kIDTDate, 172);
}

std::unique_ptr<TOutResult> TOutFunc_CustomDateSource::Calculate(TOutExec& exec) {
  const TCustomVal* stored = StoredValue(exec);
  const TAtomValue* atom = ValAtom(stored);
  // An absent or null date ends here with a nil answer, before a day number is taken, so FromDay
  // can rely on a real date. The time and event families have no such test.
  if (stored == nullptr || atom == nullptr || atom->IsNull()) return nullptr;
  return Holding(FromDay(ValDate(stored)));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomDateSource::FromDay(uint32_t) { AbstractError(); }

void TOutFunc_CustomTimeSource::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillFamilyDecl(decl, kIDTTime, 172);
}

std::unique_ptr<TOutResult> TOutFunc_CustomTimeSource::Calculate(TOutExec& exec) {
  // FromTime is called even when no time is stored; 0 is handed over as the fallback, which is
  // midnight. The hour of an empty time is thus the number 0, not a missing value.
  return Holding(FromTime(ValTime(StoredValue(exec), 0)));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomTimeSource::FromTime(uint32_t) { AbstractError(); }

void TOutFunc_CustomEventSource::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillFamilyDecl(decl, kIDTEvent, 172);
}

std::unique_ptr<TOutResult> TOutFunc_CustomEventSource::Calculate(TOutExec& exec) {
  // As with times, 0 is the fallback and FromEvent runs in every case.
  return Holding(FromEvent(ValEvent(StoredValue(exec), 0)));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomEventSource::FromEvent(int64_t) { AbstractError(); }

// --- dates ---

void TOutFunc_DataYear::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Номер года");
}
TType* TOutFunc_DataYear::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }
std::unique_ptr<TCustomVal> TOutFunc_DataYear::FromDay(uint32_t day) {
  // The packed date gives month and day as plain fields, while the year is obtained through
  // YearOf.
  return NumberValue(te::YearOf(te::DayNumberToPackedDate(day)));
}

void TOutFunc_DataMonth::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Номер месяца");
}
TType* TOutFunc_DataMonth::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }
std::unique_ptr<TCustomVal> TOutFunc_DataMonth::FromDay(uint32_t day) {
  return NumberValue(te::DayNumberToPackedDate(day).Month);
}

void TOutFunc_DataDay::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Номер дня");
}
TType* TOutFunc_DataDay::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }
std::unique_ptr<TCustomVal> TOutFunc_DataDay::FromDay(uint32_t day) {
  return NumberValue(te::DayNumberToPackedDate(day).Day);
}

namespace {

// A date of the owner's value type: the day's date with the month and day given (0 keeps the
// date's own; a day of 32 is the last day of the month).
std::unique_ptr<TCustomVal> DateWith(const TOutgoingFunc& func, uint32_t day, uint8_t month, uint8_t day_of_month) {
  te::TPackedDate date = te::DayNumberToPackedDate(day);
  // The month has to be replaced before the last day is worked out, because DaysInMonth looks at
  // the date as it then stands. For 10 April with month 12 and day 32, December is set first and
  // the day becomes 31; the other order would give April's 30. The year stays that of the given
  // day.
  if (month != 0) date.Month = month;
  // Only 32 is special here, and other numbers are written as they are. The callers pass 1 or 32;
  // unlike the month, a 0 would not keep the date's own day.
  date.Day = day_of_month == 32 ? static_cast<uint8_t>(te::DaysInMonth(date)) : day_of_month;
  std::unique_ptr<TCustomVal> value = NewSingleValue(func.ResultType());
  SetValDate(value.get(), te::PackedDateToDayNumber(date));
  return value;
}

}  // namespace

void TOutFunc_DataMonthFirstDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  // The first and last day functionals narrow the source to 168, where the number functionals
  // above keep the default 172.
  FillClassDecl(decl, StaticClass(), "Начало месяца", 168);
}
// Month 0 keeps the date's month, so 17 May 2023 gives 1 May 2023.
std::unique_ptr<TCustomVal> TOutFunc_DataMonthFirstDate::FromDay(uint32_t day) { return DateWith(*this, day, 0, 1); }

void TOutFunc_DataMonthLastDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Конец месяца", 168);
}
std::unique_ptr<TCustomVal> TOutFunc_DataMonthLastDate::FromDay(uint32_t day) { return DateWith(*this, day, 0, 32); }

void TOutFunc_DataYearFirstDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Начало года", 168);
}
std::unique_ptr<TCustomVal> TOutFunc_DataYearFirstDate::FromDay(uint32_t day) { return DateWith(*this, day, 1, 1); }

void TOutFunc_DataYearLastDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Конец года", 168);
}
// Month 12 with day 32 turns 17 May 2023 into 31 December 2023.
std::unique_ptr<TCustomVal> TOutFunc_DataYearLastDate::FromDay(uint32_t day) { return DateWith(*this, day, 12, 32); }

// --- times ---

void TOutFunc_TimeHour::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Час");
}
TType* TOutFunc_TimeHour::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }
std::unique_ptr<TCustomVal> TOutFunc_TimeHour::FromTime(uint32_t seconds) {
  // The seconds are counted from midnight: 3725 unpacks to 1:02:05, so this class answers 1, the
  // minute class 2 and the second class 5.
  return NumberValue(te::SecondsToPackedTime(seconds).Hour);
}

void TOutFunc_TimeMinute::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Минута");
}
TType* TOutFunc_TimeMinute::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }
std::unique_ptr<TCustomVal> TOutFunc_TimeMinute::FromTime(uint32_t seconds) {
  return NumberValue(te::SecondsToPackedTime(seconds).Minute);
}

void TOutFunc_TimeSecond::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Секунда");
}
TType* TOutFunc_TimeSecond::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }
std::unique_ptr<TCustomVal> TOutFunc_TimeSecond::FromTime(uint32_t seconds) {
  return NumberValue(te::SecondsToPackedTime(seconds).Second);
}

void TOutFunc_TimeIsAfterNoon::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "После полудня");
}
TType* TOutFunc_TimeIsAfterNoon::ResultType() const { return TypeByIDOrNil(kIDTLogic); }
std::unique_ptr<TCustomVal> TOutFunc_TimeIsAfterNoon::FromTime(uint32_t seconds) {
  // The answer is a logic value, so it is built from ResultType here instead of through
  // NumberValue.
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  SetValLogic(value.get(), te::IsAfternoon(seconds));
  return value;
}

// --- events ---

void TOutFunc_EventDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Дата");
}
TType* TOutFunc_EventDate::ResultType() const { return TypeByIDOrNil(kIDTDate); }
std::unique_ptr<TCustomVal> TOutFunc_EventDate::FromEvent(int64_t event) {
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  // An event joins a day and a time of day in one count of seconds. This class keeps the day and
  // drops the time, and TOutFunc_EventTime does the reverse.
  SetValDate(value.get(), te::EventSecondsToDayNumber(event));
  return value;
}

void TOutFunc_EventTime::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Время");
}
TType* TOutFunc_EventTime::ResultType() const { return TypeByIDOrNil(kIDTTime); }
std::unique_ptr<TCustomVal> TOutFunc_EventTime::FromEvent(int64_t event) {
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  SetValTime(value.get(), te::EventSecondsToTimeSeconds(event));
  return value;
}

// --- intervals ---

void TOutFunc_RangeLen::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillFamilyDecl(decl, kIDTAtomic, 164);
  // The 164 is repeated because the default argument would widen the source to 172 again.
  FillClassDecl(decl, StaticClass(), "Протяженность интервала", 164);
}

TType* TOutFunc_RangeLen::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }

std::unique_ptr<TOutResult> TOutFunc_RangeLen::Calculate(TOutExec& exec) {
  const TAtomRange* range = RangeOf(exec);
  if (range == nullptr) return nullptr;
  const TAtomValue* first = range->LowBound();
  const TAtomValue* second = range->HighBound();
  // An interval open on either side has no length, so the answer is nil and not an error. Past
  // this point both bounds can be dereferenced.
  if (first == nullptr || second == nullptr) return nullptr;
  // The functional's own attribute takes precedence over the one being read; its type selects the
  // branch below and its exactness the unit of counting.
  TAttr* owner = Owner == nullptr ? exec.Attr : Owner;
  TType* type = owner == nullptr ? nullptr : owner->AType;
  // Only the low byte of Exactness names the unit, so 0x0203 counts in unit 3. Without an
  // attribute the unit is 0, but then the type is nil as well and the call ends in the error
  // below.
  const auto unit = static_cast<te::Etn>((owner == nullptr ? 0 : owner->Exactness) & 0xFF);
  // ISA accepts descendants of the standard types too. A nil type fails each test and so falls
  // through to the last branch.
  auto is = [&](int32_t idt) { return type != nullptr && type->ISA(TypeByIDOrNil(idt)); };
  Extended length = 0;
  bool known = true;
  if (is(kIDTNumeric)) {
    // Numbers are subtracted as they are and the unit plays no part: 2.5 to 7 gives 4.5.
    length = second->AsFloat() - first->AsFloat();
  } else if (is(kIDTDate)) {
    const auto [a, b] = BoundsAs<TAtomDate>(*range);
    // Bounds whose atoms do not fit the declared type are treated like an unknown type and raise,
    // rather than being measured wrongly.
    known = a != nullptr && b != nullptr;
    if (known) length = te::DateUnitsBetween(a->PackedDate(), b->PackedDate(), unit);
  } else if (is(kIDTTime)) {
    const auto [a, b] = BoundsAs<TAtomTime>(*range);
    known = a != nullptr && b != nullptr;
    if (known) length = te::TimeUnitsBetween(a->PackedTime(), b->PackedTime(), unit);
  } else if (is(kIDTEvent)) {
    const auto [a, b] = BoundsAs<TAtomEvent>(*range);
    known = a != nullptr && b != nullptr;
    if (known) length = te::EventUnitsBetween(a->EventRecord(), b->EventRecord(), unit);
  } else {
    known = false;
  }
  // Reached with both bounds present but no way to measure them. The error carries the element,
  // the attribute and, when there is one, the object's address, so the failing value can be found.
  if (!known)
    throw ETransactError("неизвестный тип значения", false, exec.Bit, exec.Attr,
                         exec.Obj == nullptr ? nullptr : AddressOf(*exec.Obj));
  // A zero length is answered as a result that holds no value, not as the number 0: the interval 5
  // to 5 comes out empty. This still differs from the nil answer given for a missing bound.
  return Holding(length == 0 ? nullptr : NumberValue(length));
}

void TOutFunc_RangeValCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillFamilyDecl(decl, kIDTAtomic, 164);
}

// Descendants answer true for the high bound and false for the low one; Calculate asks this before
// it copies.
bool TOutFunc_RangeValCustom::SecondBound() const { AbstractError(); }

std::unique_ptr<TOutResult> TOutFunc_RangeValCustom::Calculate(TOutExec& exec) {
  const TAtomRange* range = RangeOf(exec);
  if (range == nullptr) return nullptr;
  const TAtomValue* bound = SecondBound() ? range->HighBound() : range->LowBound();
  // The bound belongs to the stored interval, so a clone is wrapped and the new value has an atom
  // of its own. One bound is a single point, hence vcSimple although the source is an interval.
  return Holding(ValueEngine().WrapAtom(ResultType(), TAtomValue::Clone(bound), vcSimple));
}

void TOutFunc_RangeFirstVal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  FillClassDecl(decl, StaticClass(), "Первое значение интервала", 164);
}

void TOutFunc_RangeSecondVal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  // Shapes are passed once more for the same reason as in TOutFunc_RangeLen: the default would
  // replace the family's 164.
  FillClassDecl(decl, StaticClass(), "Второе значение интервала", 164);
}

}  // namespace qx
