// The incoming functionals of dates, times and events (unit "omIncomingTimeFunctionals", with its
// log channel of that name):
//   - for each of the three kinds a shift (the value moved by years … seconds), an assembly (the
//     value put together from its parts) and an interval length (the distance between two values in
//     the unit of the owner's time-discrete type), all nine running in reverse as well;
//   - the date loop, which rebuilds a list of objects, one per step from a first to a last date;
//   - the lower and upper limits of the time unit (the owner's precision) a value lies in.
// Every calculation is the time engine's (model/atoms/time_engine.h) on day numbers, packed dates
// and times and event records. They recompute in full on every impulse (TRecalcOnImpulse).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"
#include "engine/incoming/in_func_common.h"

namespace qx {

class TSysLog;

// The unit's log channel.
const TSysLog& IncomingTimeFunctionalsLog();

// The unit's start-up: makes the log channel and plugs every class below into its registry
// position.
void IncomingTimeFunctionalsInitialize();
void IncomingTimeFunctionalsFinalize();

// --- shifts: parameter 1 the value, the others amounts in their units, fractions carried into the
// finer units. An absent value empties the attribute; an empty one (the zero date, midnight, the
// zero event) leaves it as it is. Reversed, a parameter answers the value that would give the
// edited result with the others as they are.

class TInFunc_DataShift : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_DataShift, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // 1 "Дата", the others "Числовые типы".
  TType* ParamType(int32_t param_index) const override;
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  // Parameters 2 to 7: units 1 (years) to 6 (seconds); another index "AParamIndex". A move by hours
  // and finer goes through the date's midnight and keeps the date.
  uint8_t ParamUnit(int32_t param_index) const;
  // A move out of the calendar raises ETransactError "Функционал не смог вычислить новое значение: "
  // with the time engine's message.
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

// The result is of the owner's declared type; parameters 2 to 4 are hours, minutes, seconds. The time
// is moved as a moment of the zero date: forward past midnight it wraps, backward before the zero
// date's midnight it is the time engine's error.
class TInFunc_TimeShift : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_TimeShift, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  // Parameters 2 to 4: units 4 to 6; another index "AParamIndex".
  uint8_t ParamUnit(int32_t param_index) const;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

class TInFunc_EventShift : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_EventShift, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  // As the date shift's.
  uint8_t ParamUnit(int32_t param_index) const;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

// --- assemblies: parameter 1 the starting value (the zero value when absent), the others replace
// its parts; a month or day of 0 counts as 1, and a result that is no real date or time becomes the
// zero value. Reversed, a part answers the edited result's part.

// "года" (below 1 counts as 1), "месяца", "дни". Empty without "дата" and "года".
class TInFunc_DataAssembly : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_DataAssembly, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  // 1 a copy of the edited date, 2 to 4 its year, month and day; another "AParams.ParamNum".
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

// "часы", "минуты", "секунды". Empty when all four are absent.
class TInFunc_TimeAssembly : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_TimeAssembly, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

// "дата" and "время" replace the two halves, then "года" … "секунды" the parts. Empty without
// "событие", "дата" and "года".
class TInFunc_EventAssembly : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_EventAssembly, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

// --- interval lengths: the second value minus the first in the unit of the owner's type ("Века" …
// "Секунды"; another type "AType.ISA[..."), with the fraction of an incomplete unit; empty when a
// bound is absent. Reversed, a bound answers the other one moved by the edited length.

class TInFunc_DataRange : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_DataRange, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

class TInFunc_TimeRange : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_TimeRange, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

class TInFunc_EventRange : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_EventRange, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override;
};

// --- the date loop ---

// Rebuilds the objects of a list attribute (parameter 9, by UID) of the computed object: deletes
// every object the list refers to, then for each step from the first date (parameter 1) while before
// the last one (parameter 2) — a step of parameters 3 to 8 years … seconds — creates an object of
// the list's class, refers it to the computed object through the list's back reference (element
// parameter 10) and writes the step's date into its loop attribute (parameter 11, element
// parameter 12; none for 0). Every change is an action run by the data engine, so it is journalled
// with the transaction; while the journal is replayed nothing is done. A list attribute that holds
// no several values or no class, or a loop attribute of another type, refuses the run with a line on
// the unit's channel; so does a step that does not move the date or moves it backwards. The
// attribute's own value is kept.
class TInFunc_DateLoop : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_DateLoop, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // 1, 2 the owner's declared type; 3 to 8 "Годы" … "Секунды"; 9, 11 "Атрибут"; 10, 12 "Число";
  // another "Param".
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
};

// --- discrete limits: the first (Low) or last (High) instant of the time unit that holds parameter
// 1, the unit being the owner's precision minus 1 (0 century … 6 second; a coarser precision
// changes nothing). A missing parameter leaves a date as it is and empties a time or an event.

class TInFunc_DateDiscreteLimitCustom : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_DateDiscreteLimitCustom, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The owner's declared type.
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  // Abstract here.
  virtual bool IsHigh() const;
};

class TInFunc_DateDiscreteLimitLow : public TInFunc_DateDiscreteLimitCustom {
  QX_CLASS(TInFunc_DateDiscreteLimitLow, TInFunc_DateDiscreteLimitCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHigh() const override { return false; }
};

class TInFunc_DateDiscreteLimitHigh : public TInFunc_DateDiscreteLimitCustom {
  QX_CLASS(TInFunc_DateDiscreteLimitHigh, TInFunc_DateDiscreteLimitCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHigh() const override { return true; }
};

class TInFunc_TimeDiscreteLimitCustom : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_TimeDiscreteLimitCustom, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  virtual bool IsHigh() const;
};

class TInFunc_TimeDiscreteLimitLow : public TInFunc_TimeDiscreteLimitCustom {
  QX_CLASS(TInFunc_TimeDiscreteLimitLow, TInFunc_TimeDiscreteLimitCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHigh() const override { return false; }
};

class TInFunc_TimeDiscreteLimitHigh : public TInFunc_TimeDiscreteLimitCustom {
  QX_CLASS(TInFunc_TimeDiscreteLimitHigh, TInFunc_TimeDiscreteLimitCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHigh() const override { return true; }
};

class TInFunc_EventDiscreteLimitCustom : public TRecalcOnImpulse<TAtomIncomingFunc> {
  QX_CLASS(TInFunc_EventDiscreteLimitCustom, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void CalcFull(TFullInExec& exec) override;
  virtual bool IsHigh() const;
};

class TInFunc_EventDiscreteLimitLow : public TInFunc_EventDiscreteLimitCustom {
  QX_CLASS(TInFunc_EventDiscreteLimitLow, TInFunc_EventDiscreteLimitCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHigh() const override { return false; }
};

class TInFunc_EventDiscreteLimitHigh : public TInFunc_EventDiscreteLimitCustom {
  QX_CLASS(TInFunc_EventDiscreteLimitHigh, TInFunc_EventDiscreteLimitCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHigh() const override { return true; }
};

}  // namespace qx
