/*
 * Computes dates, times of day and events for four families of functionals: shifts by amounts,
 * assembly from parts, interval lengths and the limits of a discrete. CalcFull reads the
 * parameters, turns them into packed records, lets time_engine do the calendar work and moves the
 * result into the single modifier. In the first three families ReverseParam runs the other way:
 * from an edited result it works out the value that one asked parameter should have. The families
 * share templates in which TCal selects the date, time or event branch, and GivenAtom tells a
 * present parameter from an absent one. IncomingTimeFunctionalsInitialize plugs the classes into
 * the registry.
 */
#include "engine/incoming/time_in_funcs.h"

#include <cmath>
#include <vector>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/values/transact_errors.h"

namespace qx {

namespace te = time_engine;

namespace {

// The three kinds of calendar values. Every value is worked on as an event record: a date at its
// midnight, a time on the zero date; the zero value of each kind is the zero event.
enum class TCal : uint8_t { Date, Time, Event };

// Gives the standard type that matches the kind. The raise after the switch answers a value
// outside the enum.
int32_t CalIDT(TCal cal) {
  switch (cal) {
    case TCal::Date:
      return kIDTDate;
    case TCal::Time:
      return kIDTTime;
    case TCal::Event:
      return kIDTEvent;
  }
  RaiseCaseError("Cal");
}

// The atom of a parameter that has a value; nil when it is absent (no value or a null atom).
// The low byte of a number truncated toward zero, as a packed part takes it.
uint8_t LowByte(Extended x) {
  // NaN and the infinities have no integer part to take, so they count as 0.
  if (!std::isfinite(x)) return 0;
  // The reduction comes before the cast because converting a floating value outside the target's
  // range is undefined in C++. So 13.9 gives 13, 256 gives 0 and 300 gives 44.
  Extended low = std::fmod(std::trunc(x), 256.0L);
  // fmod keeps the sign of its first argument. For -1 it yields -1, and adding 256 gives 255, the
  // byte a two's complement truncation would leave.
  if (low < 0) low += 256;
  return static_cast<uint8_t>(low);
}

std::unique_ptr<TCustomVal> NewValueOf(TType* type) { return ValueEngine().NewValueByPhysic(type, PhysicSingle); }
std::unique_ptr<TCustomVal> NewStdValue(int32_t idt) { return NewValueOf(TypeByIDOrNil(idt)); }

std::unique_ptr<TCustomVal> NumberValue(Extended x) {
  std::unique_ptr<TCustomVal> value = NewStdValue(kIDTNumeric);
  SetValFloat(value.get(), x);
  return value;
}

// The value must be present: callers test it with GivenAtom first or come through RecordOrZero.
te::TEventRec RecordOf(TCal cal, const TCustomVal* value) {
  switch (cal) {
    case TCal::Date:
      return te::MakeEvent(te::DayNumberToPackedDate(ValDate(value)), te::TPackedTime{});
    case TCal::Time:
      return te::MakeEvent(te::kBaseDate, te::SecondsToPackedTime(ValTime(value)));
    case TCal::Event:
      return te::SecondsToEvent(ValEvent(value));
  }
  RaiseCaseError("Cal");
}

// A parameter's record; the zero value when it is absent.
te::TEventRec RecordOrZero(TCal cal, const TCustomVal* value) {
  return GivenAtom(value) == nullptr ? te::kBaseEvent : RecordOf(cal, value);
}

// The inverse of RecordOf. The half that does not belong to the kind is dropped, so the padding
// date or midnight does not reach the value.
void SetRecord(TCal cal, TCustomVal* value, const te::TEventRec& record) {
  switch (cal) {
    case TCal::Date:
      return SetValDate(value, te::PackedDateToDayNumber(record.Date));
    case TCal::Time:
      return SetValTime(value, te::PackedTimeToSeconds(record.Time()));
    case TCal::Event:
      return SetValEvent(value, te::EventToSeconds(record));
  }
}

std::unique_ptr<TCustomVal> StdValueOf(TCal cal, const te::TEventRec& record) {
  std::unique_ptr<TCustomVal> value = NewStdValue(CalIDT(cal));
  SetRecord(cal, value.get(), record);
  return value;
}

// The record moved by amount units; a date keeps its date, a time its time of day.
te::TEventRec Shift(TCal cal, const te::TEventRec& record, te::Etn unit, Extended amount) {
  int status = 0;
  switch (cal) {
    case TCal::Date:
      // Just the date half goes in and midnight is put back, so a shift by hours or minutes cannot
      // leave a time of day in a date's record.
      return te::MakeEvent(te::ShiftDateFrac(record.Date, unit, false, status, amount), te::TPackedTime{});
    case TCal::Time:
      // The date half is reset to the base date, so nothing from the shift can carry over into it.
      return te::MakeEvent(te::kBaseDate, te::ShiftTimeFrac(record.Time(), unit, false, status, amount));
    case TCal::Event: {
      // An event passes both halves together, and the engine delivers the moved record through
      // this out parameter.
      te::TEventRec moved;
      te::ShiftEventFrac(record, unit, false, moved, status, amount);
      return moved;
    }
  }
  RaiseCaseError("Cal");
}

// The units of second minus the units of first.
Extended Between(TCal cal, const te::TEventRec& first, const te::TEventRec& second, te::Etn unit) {
  switch (cal) {
    case TCal::Date:
      return te::DateUnitsBetween(first.Date, second.Date, unit);
    case TCal::Time:
      return te::TimeUnitsBetween(first.Time(), second.Time(), unit);
    case TCal::Event:
      return te::EventUnitsBetween(first, second, unit);
  }
  RaiseCaseError("Cal");
}

// Every parameter of the nine takes a reversed value.
void AddParams(TInFuncDecl& decl, std::initializer_list<const char*> names) {
  for (const char* name : names) WithOpts(decl.Params.AddParam(name, name), {4});
}

void FillTimeDecl(TInFuncDecl& decl, TClass cls, const char* caption, const char* sign, int32_t result_idt) {
  // The declaration stores the result type in one byte, so the identifier passed in has to fit
  // into 0 to 255.
  FillInDecl(decl, cls, caption, sign, "", static_cast<uint8_t>(result_idt), kShapesSingleSimple);
  decl.HandlesOwnSet = 0;
}

// --- shifts ---

uint8_t DateOrEventUnit(int32_t param_index) {
  // Parameters 2 to 7 are years, months, days, hours, minutes and seconds, and map to units 1 to
  // 6; parameter 4, the days, gives unit 3. Parameter 1 is the value being moved and has no unit,
  // so asking for it raises an error.
  if (param_index < 2 || param_index > 7) RaiseCaseError("AParamIndex");
  return static_cast<uint8_t>(param_index - 1);
}

uint8_t TimeUnit(int32_t param_index) {
  // A time has no calendar amounts, so its parameters 2 to 4 are hours, minutes and seconds.
  // Adding 2 gives units 4 to 6, the same codes DateOrEventUnit gives to its parameters 5 to 7.
  if (param_index < 2 || param_index > 4) RaiseCaseError("AParamIndex");
  return static_cast<uint8_t>(param_index + 2);
}

// Parameter 1 moved by each of the amounts 2 to last that is given, in parameter order, into the
// value made by new_value.
template <class TFunc, class TUnit, class TNew>
void ShiftCalcFull(TFunc& func, TFullInExec& exec, TCal cal, int32_t last, TUnit unit, TNew new_value) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  std::unique_ptr<TCustomVal> x = func.ReadParamExec(exec, 1);
  // An absent parameter 1 sets a null result, whereas a present but empty one, tested next, keeps
  // the old value. The order matters because IsEmpty is called through the pointer.
  if (GivenAtom(x.get()) == nullptr) {
    modifier.SetNewValue(nullptr);
    return;
  }
  if (x->IsEmpty()) {
    KeepOldValue(exec);
    return;
  }
  // The caller chooses the type: the date and event shifts make a standard value, the time shift
  // one of the owner's declared type.
  std::unique_ptr<TCustomVal> result = new_value();
  te::TEventRec record = RecordOf(cal, x.get());
  x.reset();
  // Each shift starts from the outcome of the one before, so the parameter order affects the
  // result. With one month and one day, 28.02.2006 goes to 28.03.2006 and then 29.03.2006; taking
  // the day first would give 01.03.2006 and then 01.04.2006.
  for (int32_t i = 2; i <= last; ++i) {
    std::unique_ptr<TCustomVal> amount = func.ReadParamExec(exec, i);
    // An absent amount is skipped. Fractional amounts are passed on unrounded to the engine's
    // fractional shifts.
    if (const TAtomValue* atom = GivenAtom(amount.get())) record = Shift(cal, record, unit(i), atom->AsFloat());
  }
  SetRecord(cal, result.get(), record);
  modifier.SetNewValue(std::move(result));
}

// The edited result moved back by every given amount but the one asked for; parameter 1 answers the
// moved-back value, an amount the distance from parameter 1 to it in the amount's unit.
template <class TFunc, class TUnit>
std::unique_ptr<TCustomVal> ShiftReverse(TFunc& func, const TReverseParamRec& rec, TCal cal, int32_t last, TUnit unit) {
  const int32_t asked = rec.ParamIndex;
  // Called for its range check alone, so a wrong index raises before a parameter is read. Index 1
  // is exempt because the unit functions reject it.
  if (asked != 1) unit(asked);
  // A missing edited result is taken as the zero value of the kind.
  te::TEventRec moved = RecordOrZero(cal, EditedResult(rec));
  for (int32_t i = 2; i <= last; ++i) {
    if (i == asked) continue;
    std::unique_ptr<TCustomVal> amount = func.ReadParamRec(rec, i);
    // The minus sign undoes what ShiftCalcFull added. The asked amount was skipped above, so its
    // effect stays in the moved record and can be measured against parameter 1.
    if (const TAtomValue* atom = GivenAtom(amount.get())) moved = Shift(cal, moved, unit(i), -atom->AsFloat());
  }
  if (asked == 1) return StdValueOf(cal, moved);
  std::unique_ptr<TCustomVal> first = func.ReadParamRec(rec, 1);
  // If the edited date is 20.05.2006, parameter 1 is 10.05.2006 and no other amount is given,
  // asking for parameter 4 measures the distance in unit 3, days, and answers 10. An absent
  // parameter 1 counts as the zero value.
  return NumberValue(Between(cal, RecordOrZero(cal, first.get()), moved, unit(asked)));
}

// --- assemblies ---

// "года": century and year within it; below 1 counts as 1.
void SetYear(te::TPackedDate& date, const TAtomValue& atom) {
  Extended year = std::trunc(atom.AsFloat());
  // Written as a negated comparison so that NaN, for which every ordering comparison is false,
  // also becomes 1.
  if (!(year >= 1)) year = 1;
  // The packed date keeps the year in two parts: 2006.7 is cut to 2006, the century becomes the
  // low byte of 20.06, which is 20, and the year within it 6.
  date.Century = LowByte(year / 100);
  date.Year = static_cast<uint8_t>(std::fmod(year, 100.0L));
}

// A month or day of 0 becomes 1; so does the year when the whole year is 0 (century and year within
// it), the one year the calendar lacks. A year within a later century of 0 (2000) is a real year.
void FillZeroParts(te::TPackedDate& date) {
  // Such zeros come from an amount of 0 and also from LowByte, which turns 256 into 0. Filling
  // them before the validity check keeps one zero part from sending the whole date back to the
  // base date.
  if (date.Month == 0) date.Month = 1;
  if (date.Day == 0) date.Day = 1;
  if (date.Century == 0 && date.Year == 0) date.Year = 1;
}

// Reads parameters 1 to count, in order.
template <class TFunc, class TRead>
std::vector<std::unique_ptr<TCustomVal>> ReadAll(TFunc& func, int32_t count, TRead read) {
  // The vector owns the values for the whole calculation, so the atoms and pointers taken from it
  // stay valid until the caller returns. Slot 0 is a filler that lets p[i] mean parameter i.
  std::vector<std::unique_ptr<TCustomVal>> values;
  values.push_back(nullptr);  // 1-based
  for (int32_t i = 1; i <= count; ++i) values.push_back(read(func, i));
  return values;
}

// ReverseParam hands its answer over as an owned value, while the edited result is reached through
// a plain const pointer, so the whole-value case answers with a clone.
std::unique_ptr<TCustomVal> CopyOrNil(const TCustomVal* value) { return TCustomVal::Clone(value, true); }

// --- interval lengths ---

te::Etn OwnerTimeUnit(const TFunctional& func) {
  // An interval has no unit parameter. The unit follows from the type of the attribute that
  // receives the length, and finding it needs the current declaration, without which an error is
  // raised.
  TDeclaration* decl = MDecl();
  if (decl == nullptr) RaiseIfElseError("AType.ISA[...");
  return static_cast<te::Etn>(decl->TimeDiscreteIndex(func.AType()));
}

template <class TFunc>
void RangeCalcFull(TFunc& func, TFullInExec& exec, TCal cal) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  std::unique_ptr<TCustomVal> first = func.ReadParamExec(exec, 1);
  std::unique_ptr<TCustomVal> second = func.ReadParamExec(exec, 2);
  // Both ends are needed; one alone gives a null result. The test precedes OwnerTimeUnit, so an
  // incomplete interval does not depend on a declaration being present.
  if (GivenAtom(first.get()) == nullptr || GivenAtom(second.get()) == nullptr) {
    modifier.SetNewValue(nullptr);
    return;
  }
  const te::Etn unit = OwnerTimeUnit(func);
  // The length is the end minus the start. From 10.05.2006 to 15.05.2006 it is 5 with days as the
  // unit, and with the two ends swapped it is -5.
  modifier.SetNewValue(NumberValue(Between(cal, RecordOf(cal, first.get()), RecordOf(cal, second.get()), unit)));
}

template <class TFunc>
std::unique_ptr<TCustomVal> RangeReverse(TFunc& func, const TReverseParamRec& rec, TCal cal) {
  const TAtomValue* edited = GivenAtom(EditedResult(rec));
  // A missing edited length counts as 0, which makes the asked end a shift by nothing from the
  // other one.
  const Extended length = edited == nullptr ? 0 : edited->AsFloat();
  switch (rec.ParamIndex) {
    // The start is the end moved back by the length: 15.05.2006 and 5 days give 10.05.2006. An
    // absent end is replaced by the zero value.
    case 1: {
      std::unique_ptr<TCustomVal> second = func.ReadParamRec(rec, 2);
      return StdValueOf(cal, Shift(cal, RecordOrZero(cal, second.get()), OwnerTimeUnit(func), -length));
    }
    // The end is the start moved forward by the length: 10.05.2006 and 5 days give 15.05.2006.
    case 2: {
      std::unique_ptr<TCustomVal> first = func.ReadParamRec(rec, 1);
      return StdValueOf(cal, Shift(cal, RecordOrZero(cal, first.get()), OwnerTimeUnit(func), length));
    }
    default:
      RaiseCaseError("AParams.ParamNum");
  }
}

// --- discrete limits ---

void FillLimitBaseDecl(TInFuncDecl& decl, TClass cls, int32_t result_idt, const char* param) {
  // First half of a two-step description. The custom classes set the result type, the shapes and
  // the single parameter here; the low and high classes then add their own texts with
  // FillLimitDecl.
  decl.FuncClass = cls;
  decl.ResultIDT = static_cast<uint8_t>(result_idt);
  decl.ResultShapes = kShapesSingleSimple;
  decl.Identifier.clear();
  WithOpts(decl.Params.AddParam(param, param), {1, 3});
}

void FillLimitDecl(TInFuncDecl& decl, TClass cls, const char* caption, const char* sign, const char* description) {
  // Replaces the class that FillLimitBaseDecl stored, which is the custom base. Without it the
  // declaration would go on naming a class whose IsHigh raises an error. The parameter and the
  // result type are left as they were.
  decl.FuncClass = cls;
  decl.Caption = caption;
  decl.Sign = sign;
  decl.Description = description;
}

// The limit of parameter 1 in the unit of the owner's precision into a value of the owner's declared
// type that took the old value over first.
template <class TFunc>
void LimitCalcFull(TFunc& func, TFullInExec& exec, TCal cal) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  std::unique_ptr<TCustomVal> x = func.ReadParamExec(exec, 1);
  if (GivenAtom(x.get()) == nullptr) {
    // An absent parameter is treated by kind: a date keeps its old value, a time or an event gets
    // a null one.
    if (cal == TCal::Date)
      KeepOldValue(exec);
    else
      modifier.SetNewValue(nullptr);
    return;
  }
  std::unique_ptr<TCustomVal> result = NewValueOf(func.AType());
  // The old value is copied before the limit is written, so the setters below must come after it
  // or their work would be overwritten.
  if (const TCustomVal* old_value = modifier.OldValue()) result->AssignFrom(*old_value, true);
  // Exactness counts one higher than the engine's units: 3 becomes unit 2, which is months in the
  // numbering of DateOrEventUnit.
  const auto unit = static_cast<te::Etn>(func.Exactness() - 1);
  // The engine takes 0 for the lower limit and 1 for the upper one. IsHigh is what separates the
  // low class from the high class here.
  const int kind = func.IsHigh() ? 1 : 0;
  switch (cal) {
    case TCal::Date:
      // The value is unpacked from its day number, limited and packed back. With months as the
      // unit, 15.02.2006 gives 01.02.2006 for the low limit.
      SetValDate(result.get(),
                 te::PackedDateToDayNumber(te::DateLimit(te::DayNumberToPackedDate(ValDate(x.get())), unit, kind)));
      break;
    case TCal::Time:
      // TimeLimit takes the unit and the kind before the time, unlike DateLimit and EventLimit,
      // which take the value first.
      SetValTime(result.get(),
                 te::PackedTimeToSeconds(te::TimeLimit(unit, kind, te::SecondsToPackedTime(ValTime(x.get())))));
      break;
    case TCal::Event:
      SetValEvent(result.get(), te::EventToSeconds(te::EventLimit(te::SecondsToEvent(ValEvent(x.get())), unit, kind)));
      break;
  }
  modifier.SetNewValue(std::move(result));
}

}  // namespace

const TSysLog& IncomingTimeFunctionalsLog() {
  // The channel is created at the first call and lives until the program ends; C++ makes the
  // initialization of a local static happen once even when threads race.
  static const TSysLog log("omIncomingTimeFunctionals");
  return log;
}

void IncomingTimeFunctionalsInitialize() {
  // Called for its side effect: the channel exists before a functional is plugged.
  IncomingTimeFunctionalsLog();
  TFuncManager& manager = FuncManager();
  // The three custom limit classes are left out because they are bases: their IsHigh raises an
  // error, so a calculation with one of them could not finish.
  for (TClass cls : {
           TInFunc_DataShift::StaticClass(),
           TInFunc_DataAssembly::StaticClass(),
           TInFunc_DataRange::StaticClass(),
           TInFunc_TimeShift::StaticClass(),
           TInFunc_TimeAssembly::StaticClass(),
           TInFunc_TimeRange::StaticClass(),
           TInFunc_EventShift::StaticClass(),
           TInFunc_EventAssembly::StaticClass(),
           TInFunc_EventRange::StaticClass(),
           TInFunc_DateLoop::StaticClass(),
           TInFunc_DateDiscreteLimitLow::StaticClass(),
           TInFunc_DateDiscreteLimitHigh::StaticClass(),
           TInFunc_TimeDiscreteLimitLow::StaticClass(),
           TInFunc_TimeDiscreteLimitHigh::StaticClass(),
           TInFunc_EventDiscreteLimitLow::StaticClass(),
           TInFunc_EventDiscreteLimitHigh::StaticClass(),
       })
    manager.PlugFuncClass(fkIncoming, cls);
}

// Nothing to give back: the log is a function-local static, destroyed at program exit.
void IncomingTimeFunctionalsFinalize() {}

// --- TInFunc_DataShift ---

void TInFunc_DataShift::FillDecl(TInFuncDecl& decl) const {
  // The base description comes first, since the calls below overwrite parts of it. The other
  // FillDecl methods keep this order too.
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "смещение даты", "D+", kIDTDate);
  // The order is part of the calculation: DateOrEventUnit derives the unit from the position, so
  // inserting or swapping a name would change what an amount means.
  AddParams(decl, {"смещаемая дата", "смещение на года", "смещение на месяца", "смещение на дни", "смещение на часы",
                   "смещение на минуты", "смещение на секунды"});
}

TType* TInFunc_DataShift::ParamType(int32_t param_index) const {
  return TypeByIDOrNil(param_index == 1 ? kIDTDate : kIDTNumeric);
}

// Exposes the same mapping that CalcFull and ReverseParam use, so the unit reported for a
// parameter is the one it is shifted by.
uint8_t TInFunc_DataShift::ParamUnit(int32_t param_index) const { return DateOrEventUnit(param_index); }

void TInFunc_DataShift::CalcFull(TFullInExec& exec) {
  try {
    // The bound 7 is the last amount parameter and also the highest index DateOrEventUnit accepts;
    // the two have to change together.
    ShiftCalcFull(*this, exec, TCal::Date, 7, DateOrEventUnit, [] { return NewStdValue(kIDTDate); });
  } catch (const te::ETimeLimitError& e) {
    // A calendar limit error is rethrown as a transaction error that names the attribute and the
    // object concerned. The object may be null, so its address is taken conditionally.
    throw ETransactError("Функционал не смог вычислить новое значение: " + e.Message(), false, exec.Bit(), exec.Attr(),
                         exec.Obj() == nullptr ? nullptr : AddressOf(*exec.Obj()));
  }
}

std::unique_ptr<TCustomVal> TInFunc_DataShift::ReverseParam(const TReverseParamRec& rec) {
  return ShiftReverse(*this, rec, TCal::Date, 7, DateOrEventUnit);
}

// --- TInFunc_TimeShift ---

void TInFunc_TimeShift::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "смещение времени", "T+", kIDTTime);
  // Three amounts follow the time, which fits the bound 4 in CalcFull and the range 2 to 4 in
  // TimeUnit.
  AddParams(decl, {"смещаемое время", "смещение на часы", "смещение на минуты", "смещение на секунды"});
}

TType* TInFunc_TimeShift::ParamType(int32_t param_index) const {
  return TypeByIDOrNil(param_index == 1 ? kIDTTime : kIDTNumeric);
}

uint8_t TInFunc_TimeShift::ParamUnit(int32_t param_index) const { return TimeUnit(param_index); }

void TInFunc_TimeShift::CalcFull(TFullInExec& exec) {
  // The lambda captures this because the result takes the owner's declared type, not the standard
  // time type.
  ShiftCalcFull(*this, exec, TCal::Time, 4, TimeUnit, [this] { return NewValueOf(AType()); });
}

std::unique_ptr<TCustomVal> TInFunc_TimeShift::ReverseParam(const TReverseParamRec& rec) {
  return ShiftReverse(*this, rec, TCal::Time, 4, TimeUnit);
}

// --- TInFunc_EventShift ---

void TInFunc_EventShift::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "смещение события", "E+", kIDTEvent);
  AddParams(decl, {"смещаемая события", "смещение на года", "смещение на месяца", "смещение на дни", "смещение на часы",
                   "смещение на минуты", "смещение на секунды"});
}

TType* TInFunc_EventShift::ParamType(int32_t param_index) const {
  return TypeByIDOrNil(param_index == 1 ? kIDTEvent : kIDTNumeric);
}

uint8_t TInFunc_EventShift::ParamUnit(int32_t param_index) const { return DateOrEventUnit(param_index); }

void TInFunc_EventShift::CalcFull(TFullInExec& exec) {
  // The event goes through the same steps as a date, with six amounts, but its record keeps the
  // time of day as well.
  ShiftCalcFull(*this, exec, TCal::Event, 7, DateOrEventUnit, [] { return NewStdValue(kIDTEvent); });
}

std::unique_ptr<TCustomVal> TInFunc_EventShift::ReverseParam(const TReverseParamRec& rec) {
  return ShiftReverse(*this, rec, TCal::Event, 7, DateOrEventUnit);
}

// --- TInFunc_DataAssembly ---

void TInFunc_DataAssembly::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "сборка даты", "D<=", kIDTDate);
  AddParams(decl, {"дата", "года", "месяца", "дни"});
}

TType* TInFunc_DataAssembly::ParamType(int32_t param_index) const {
  return TypeByIDOrNil(param_index == 1 ? kIDTDate : kIDTNumeric);
}

void TInFunc_DataAssembly::CalcFull(TFullInExec& exec) {
  const auto p = ReadAll(*this, 4, [&](TInFunc_DataAssembly& f, int32_t i) { return f.ReadParamExec(exec, i); });
  TSingleModifier& modifier = SingleModifierOf(exec);
  // A date or a year is required; a month or a day alone gives a null result.
  if (GivenAtom(p[1].get()) == nullptr && GivenAtom(p[2].get()) == nullptr) {
    modifier.SetNewValue(nullptr);
    return;
  }
  te::TPackedDate date =
      GivenAtom(p[1].get()) == nullptr ? te::kBaseDate : te::DayNumberToPackedDate(ValDate(p[1].get()));
  // Given parts overwrite those of parameter 1, or of the base date when it is absent. With
  // 15.03.2006 and a month of 5 the result is 15.05.2006.
  if (const TAtomValue* year = GivenAtom(p[2].get())) SetYear(date, *year);
  if (const TAtomValue* month = GivenAtom(p[3].get())) date.Month = LowByte(month->AsFloat());
  if (const TAtomValue* day = GivenAtom(p[4].get())) date.Day = LowByte(day->AsFloat());
  FillZeroParts(date);
  // Checked after the parts are in place, because they are valid just in combination. A day of 30
  // with February is not moved to the month's end; the whole date falls back to the base date.
  if (!te::IsValidDate(date, false)) date = te::kBaseDate;
  std::unique_ptr<TCustomVal> result = NewStdValue(kIDTDate);
  SetValDate(result.get(), te::PackedDateToDayNumber(date));
  modifier.SetNewValue(std::move(result));
}

std::unique_ptr<TCustomVal> TInFunc_DataAssembly::ReverseParam(const TReverseParamRec& rec) {
  const TCustomVal* edited = EditedResult(rec);
  // The edited date is taken apart once and the asked part returned: 15.03.2006 answers 2006, 3 or
  // 15. The year comes from YearOf because the packed Year field holds only the year within its
  // century.
  const te::TPackedDate date = te::DayNumberToPackedDate(ValDate(edited));
  switch (rec.ParamIndex) {
    case 1:
      return CopyOrNil(edited);
    case 2:
      return NumberValue(te::YearOf(date));
    case 3:
      return NumberValue(date.Month);
    case 4:
      return NumberValue(date.Day);
    default:
      RaiseCaseError("AParams.ParamNum");
  }
}

// --- TInFunc_TimeAssembly ---

void TInFunc_TimeAssembly::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "сборка времени", "T<=", kIDTTime);
  AddParams(decl, {"время", "часы", "минуты", "секунды"});
}

TType* TInFunc_TimeAssembly::ParamType(int32_t param_index) const {
  return TypeByIDOrNil(param_index == 1 ? kIDTTime : kIDTNumeric);
}

void TInFunc_TimeAssembly::CalcFull(TFullInExec& exec) {
  const auto p = ReadAll(*this, 4, [&](TInFunc_TimeAssembly& f, int32_t i) { return f.ReadParamExec(exec, i); });
  TSingleModifier& modifier = SingleModifierOf(exec);
  // Unlike a date, a time can be built from a single part: minutes of 30 alone give 00:30:00.
  if (GivenAtom(p[1].get()) == nullptr && GivenAtom(p[2].get()) == nullptr && GivenAtom(p[3].get()) == nullptr &&
      GivenAtom(p[4].get()) == nullptr) {
    modifier.SetNewValue(nullptr);
    return;
  }
  te::TPackedTime time =
      GivenAtom(p[1].get()) == nullptr ? te::TPackedTime{} : te::SecondsToPackedTime(ValTime(p[1].get()));
  if (const TAtomValue* hour = GivenAtom(p[2].get())) time.Hour = LowByte(hour->AsFloat());
  if (const TAtomValue* minute = GivenAtom(p[3].get())) time.Minute = LowByte(minute->AsFloat());
  if (const TAtomValue* second = GivenAtom(p[4].get())) time.Second = LowByte(second->AsFloat());
  // Zero parts need no filling, since 0 is a real hour, minute and second. One part out of range
  // resets the whole time: an hour of 25 on 10:30:00 gives 00:00:00.
  if (!te::IsValidTime(false, time)) time = te::TPackedTime{};
  std::unique_ptr<TCustomVal> result = NewStdValue(kIDTTime);
  SetValTime(result.get(), te::PackedTimeToSeconds(time));
  modifier.SetNewValue(std::move(result));
}

std::unique_ptr<TCustomVal> TInFunc_TimeAssembly::ReverseParam(const TReverseParamRec& rec) {
  const TCustomVal* edited = EditedResult(rec);
  // Splits the edited time, so 10:30:05 answers 10, 30 or 5, or a copy of the whole for parameter
  // 1.
  const te::TPackedTime time = te::SecondsToPackedTime(ValTime(edited));
  switch (rec.ParamIndex) {
    case 1:
      return CopyOrNil(edited);
    case 2:
      return NumberValue(time.Hour);
    case 3:
      return NumberValue(time.Minute);
    case 4:
      return NumberValue(time.Second);
    default:
      RaiseCaseError("AParams.ParamNum");
  }
}

// --- TInFunc_EventAssembly ---

void TInFunc_EventAssembly::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "сборка события", "E<=", kIDTEvent);
  // The names run from the whole event through its date and time halves to single parts.
  // ParamType, CalcFull and ReverseParam rely on these positions.
  AddParams(decl, {"событие", "дата", "время", "года", "месяца", "дни", "часы", "минуты", "секунды"});
}

TType* TInFunc_EventAssembly::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
      return TypeByIDOrNil(kIDTEvent);
    case 2:
      return TypeByIDOrNil(kIDTDate);
    case 3:
      return TypeByIDOrNil(kIDTTime);
    default:
      return TypeByIDOrNil(kIDTNumeric);
  }
}

void TInFunc_EventAssembly::CalcFull(TFullInExec& exec) {
  const auto p = ReadAll(*this, 9, [&](TInFunc_EventAssembly& f, int32_t i) { return f.ReadParamExec(exec, i); });
  TSingleModifier& modifier = SingleModifierOf(exec);
  // An event, a date or a year is needed to place the result in the calendar. A time or smaller
  // parts without one of them give a null result.
  if (GivenAtom(p[1].get()) == nullptr && GivenAtom(p[2].get()) == nullptr && GivenAtom(p[4].get()) == nullptr) {
    modifier.SetNewValue(nullptr);
    return;
  }
  std::unique_ptr<TCustomVal> result = NewStdValue(kIDTEvent);
  SetValEvent(result.get(), GivenAtom(p[1].get()) == nullptr ? 0 : ValEvent(p[1].get()));
  te::TEventRec event = te::SecondsToEvent(ValEvent(result.get()));
  // Coarse values go in before fine ones, so a single part wins over the half that contains it. An
  // event of 10.05.2006 08:00:00 with the date 01.06.2006 and an hour of 12 becomes 01.06.2006
  // 12:00:00.
  if (GivenAtom(p[2].get()) != nullptr) event.Date = te::DayNumberToPackedDate(ValDate(p[2].get()));
  if (GivenAtom(p[3].get()) != nullptr) {
    const te::TPackedTime time = te::SecondsToPackedTime(ValTime(p[3].get()));
    event.Hour = time.Hour;
    event.Minute = time.Minute;
    event.Second = time.Second;
  }
  if (const TAtomValue* year = GivenAtom(p[4].get())) SetYear(event.Date, *year);
  // The pointers follow parameters 5 to 9, so index i - 5 selects the field: 5 writes the month, 7
  // the hour and 9 the second. A new entry has to keep both lists aligned.
  uint8_t* const parts[] = {&event.Date.Month, &event.Date.Day, &event.Hour, &event.Minute, &event.Second};
  for (int32_t i = 5; i <= 9; ++i)
    if (const TAtomValue* part = GivenAtom(p[static_cast<size_t>(i)].get())) *parts[i - 5] = LowByte(part->AsFloat());
  FillZeroParts(event.Date);
  // An invalid combination gives the zero event as a whole; a valid time of day is not kept beside
  // a bad date.
  if (!te::IsValidEvent(event, false)) event = te::kBaseEvent;
  SetValEvent(result.get(), te::EventToSeconds(event));
  modifier.SetNewValue(std::move(result));
}

std::unique_ptr<TCustomVal> TInFunc_EventAssembly::ReverseParam(const TReverseParamRec& rec) {
  const TCustomVal* edited = EditedResult(rec);
  const te::TEventRec event = te::SecondsToEvent(ValEvent(edited));
  switch (rec.ParamIndex) {
    case 1:
      return CopyOrNil(edited);
    // The halves are answered as standard date and time values, not as numbers, to match what
    // ParamType declares for parameters 2 and 3.
    case 2: {
      std::unique_ptr<TCustomVal> date = NewStdValue(kIDTDate);
      SetValDate(date.get(), te::PackedDateToDayNumber(event.Date));
      return date;
    }
    case 3: {
      std::unique_ptr<TCustomVal> time = NewStdValue(kIDTTime);
      SetValTime(time.get(), te::PackedTimeToSeconds(event.Time()));
      return time;
    }
    case 4:
      return NumberValue(te::YearOf(event));
    case 5:
      return NumberValue(event.Date.Month);
    case 6:
      return NumberValue(event.Date.Day);
    case 7:
      return NumberValue(event.Hour);
    case 8:
      return NumberValue(event.Minute);
    case 9:
      return NumberValue(event.Second);
    default:
      RaiseCaseError("AParams.ParamNum");
  }
}

// --- the interval lengths ---

void TInFunc_DataRange::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  // The declared result is the general type for time discretes; the unit of a particular length
  // comes from the owner's type through OwnerTimeUnit.
  FillTimeDecl(decl, StaticClass(), "интрервал дат", "|-D-| ", kIDTTimeDiscretes);
  AddParams(decl, {"начальная дата", "конечная дата"});
}

TType* TInFunc_DataRange::ParamType(int32_t) const { return TypeByIDOrNil(kIDTDate); }
void TInFunc_DataRange::CalcFull(TFullInExec& exec) { RangeCalcFull(*this, exec, TCal::Date); }
std::unique_ptr<TCustomVal> TInFunc_DataRange::ReverseParam(const TReverseParamRec& rec) {
  return RangeReverse(*this, rec, TCal::Date);
}

void TInFunc_TimeRange::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "интрервал времени", "|-T-| ", kIDTTimeDiscretes);
  decl.Description = "интрервал dhtvtyb";
  AddParams(decl, {"начальное время", "конечное время"});
}

TType* TInFunc_TimeRange::ParamType(int32_t) const { return TypeByIDOrNil(kIDTTime); }
void TInFunc_TimeRange::CalcFull(TFullInExec& exec) { RangeCalcFull(*this, exec, TCal::Time); }
std::unique_ptr<TCustomVal> TInFunc_TimeRange::ReverseParam(const TReverseParamRec& rec) {
  return RangeReverse(*this, rec, TCal::Time);
}

void TInFunc_EventRange::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTimeDecl(decl, StaticClass(), "интрервал событий", "|-E-| ", kIDTTimeDiscretes);
  AddParams(decl, {"начальное событие", "конечное событие"});
}

TType* TInFunc_EventRange::ParamType(int32_t) const { return TypeByIDOrNil(kIDTEvent); }
void TInFunc_EventRange::CalcFull(TFullInExec& exec) { RangeCalcFull(*this, exec, TCal::Event); }
std::unique_ptr<TCustomVal> TInFunc_EventRange::ReverseParam(const TReverseParamRec& rec) {
  return RangeReverse(*this, rec, TCal::Event);
}

// --- the discrete limits ---

void TInFunc_DateDiscreteLimitCustom::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillLimitBaseDecl(decl, StaticClass(), kIDTDate, "Дата");
}
// The parameter takes the owner's own type, so the value read and the result share one declared
// type.
TType* TInFunc_DateDiscreteLimitCustom::ParamType(int32_t) const { return AType(); }
// A class that calculates must override it, since LimitCalcFull calls it for any present
// parameter.
bool TInFunc_DateDiscreteLimitCustom::IsHigh() const { AbstractError(); }
void TInFunc_DateDiscreteLimitCustom::CalcFull(TFullInExec& exec) { LimitCalcFull(*this, exec, TCal::Date); }

void TInFunc_DateDiscreteLimitLow::FillDecl(TInFuncDecl& decl) const {
  // The custom FillDecl has to run first: it adds the parameter and stores its own class, which
  // FillLimitDecl then replaces. The other five limit classes follow the same two steps.
  TInFunc_DateDiscreteLimitCustom::FillDecl(decl);
  FillLimitDecl(decl, StaticClass(), "взятие нижнего предела дискрета даты", "LowDiscrete",
                "взятие нижнего предела дискрета даты. Например 15.02.2006 -> 01.02.2006");
}

void TInFunc_DateDiscreteLimitHigh::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DateDiscreteLimitCustom::FillDecl(decl);
  FillLimitDecl(decl, StaticClass(), "взятие верхнего предела дискрета даты", "HighDiscrete",
                "взятие верхнего предела дискрета даты. Например 15.03.2006 -> 31.03.2006");
}

void TInFunc_TimeDiscreteLimitCustom::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillLimitBaseDecl(decl, StaticClass(), kIDTTime, "Время");
}
TType* TInFunc_TimeDiscreteLimitCustom::ParamType(int32_t) const { return AType(); }
bool TInFunc_TimeDiscreteLimitCustom::IsHigh() const { AbstractError(); }
// Shares LimitCalcFull with dates, but an absent parameter gives a null result here instead of
// keeping the old value.
void TInFunc_TimeDiscreteLimitCustom::CalcFull(TFullInExec& exec) { LimitCalcFull(*this, exec, TCal::Time); }

void TInFunc_TimeDiscreteLimitLow::FillDecl(TInFuncDecl& decl) const {
  TInFunc_TimeDiscreteLimitCustom::FillDecl(decl);
  FillLimitDecl(decl, StaticClass(), "взятие нижнего предела дискрета времени", "LowTimeDiscrete",
                "взятие нижнего предела дискрета времени. Например 22:15:03 -> 22:15:00");
}

void TInFunc_TimeDiscreteLimitHigh::FillDecl(TInFuncDecl& decl) const {
  TInFunc_TimeDiscreteLimitCustom::FillDecl(decl);
  FillLimitDecl(decl, StaticClass(), "взятие верхнего предела дискрета времени", "HighTimeDiscrete",
                "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:59");
}

void TInFunc_EventDiscreteLimitCustom::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillLimitBaseDecl(decl, StaticClass(), kIDTEvent, "Событие");
}
TType* TInFunc_EventDiscreteLimitCustom::ParamType(int32_t) const { return AType(); }
bool TInFunc_EventDiscreteLimitCustom::IsHigh() const { AbstractError(); }
// The limit is taken over the whole event, date and time of day together, so it is not a date
// limit followed by a time limit.
void TInFunc_EventDiscreteLimitCustom::CalcFull(TFullInExec& exec) { LimitCalcFull(*this, exec, TCal::Event); }

void TInFunc_EventDiscreteLimitLow::FillDecl(TInFuncDecl& decl) const {
  TInFunc_EventDiscreteLimitCustom::FillDecl(decl);
  FillLimitDecl(decl, StaticClass(), "взятие нижнего предела дискрета события", "LowEventDiscrete",
                "взятие нижнего предела дискрета события.");
}

void TInFunc_EventDiscreteLimitHigh::FillDecl(TInFuncDecl& decl) const {
  TInFunc_EventDiscreteLimitCustom::FillDecl(decl);
  FillLimitDecl(decl, StaticClass(), "взятие верхнего предела дискрета события", "HighEventDiscrete",
                "взятие верхнего предела дискрета события.");
}

}  // namespace qx
