// The outgoing functionals that take a stored date, time, event or interval apart: the year, month or
// day of a date and the first or last day of its month or year; the hour, minute or second of a time
// and whether it is after noon; the date or time of an event; the length of an interval and its
// bounds. Every calculation is the time engine's (model/atoms/time_engine.h).
//
//   TAtomOutgoingFunc <- TOutFunc_CustomDateSource <- TOutFunc_DataYear, TOutFunc_DataMonth,
//                        TOutFunc_DataDay, TOutFunc_DataMonthFirstDate, TOutFunc_DataMonthLastDate,
//                        TOutFunc_DataYearFirstDate, TOutFunc_DataYearLastDate
//                     <- TOutFunc_CustomTimeSource <- TOutFunc_TimeHour, TOutFunc_TimeMinute,
//                        TOutFunc_TimeSecond, TOutFunc_TimeIsAfterNoon
//                     <- TOutFunc_CustomEventSource <- TOutFunc_EventDate, TOutFunc_EventTime
//                     <- TOutFunc_RangeLen
//                     <- TOutFunc_RangeValCustom <- TOutFunc_RangeFirstVal, TOutFunc_RangeSecondVal
//
// The four Custom classes are family bases, not registered. Each answers an owned new value; none
// runs in reverse.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/outgoing_base.h"

namespace qx {

class TFuncManager;

// Plugs every registered class of this file into its registry position.
void PlugTimeOutFuncs(TFuncManager& manager);

// No result for a missing or null date; else FromDay of its day number.
class TOutFunc_CustomDateSource : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_CustomDateSource, TAtomOutgoingFunc)

public:
  // Empty texts, no class, source "Дата" with 172.
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The result for a day number; abstract here.
  virtual std::unique_ptr<TCustomVal> FromDay(uint32_t day);
};

// A missing time counts as midnight.
class TOutFunc_CustomTimeSource : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_CustomTimeSource, TAtomOutgoingFunc)

public:
  // Empty texts, no class, source "Время" with 172.
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The result for the seconds since midnight; abstract here.
  virtual std::unique_ptr<TCustomVal> FromTime(uint32_t seconds);
};

// A missing event counts as the zero event.
class TOutFunc_CustomEventSource : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_CustomEventSource, TAtomOutgoingFunc)

public:
  // Empty texts, no class, source "Событие" with 172.
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The result for an event's seconds since 01.01.0001 00:00:00; abstract here.
  virtual std::unique_ptr<TCustomVal> FromEvent(int64_t event);
};

// The full year, the month and the day of the month, as numbers.
class TOutFunc_DataYear : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataYear, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

class TOutFunc_DataMonth : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataMonth, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

class TOutFunc_DataDay : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataDay, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

// The first and last days of the date's month and year, of the owner's value type.
class TOutFunc_DataMonthFirstDate : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataMonthFirstDate, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

class TOutFunc_DataMonthLastDate : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataMonthLastDate, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

class TOutFunc_DataYearFirstDate : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataYearFirstDate, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

class TOutFunc_DataYearLastDate : public TOutFunc_CustomDateSource {
  QX_CLASS(TOutFunc_DataYearLastDate, TOutFunc_CustomDateSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDay(uint32_t day) override;
};

// The hour, minute and second, as numbers.
class TOutFunc_TimeHour : public TOutFunc_CustomTimeSource {
  QX_CLASS(TOutFunc_TimeHour, TOutFunc_CustomTimeSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromTime(uint32_t seconds) override;
};

class TOutFunc_TimeMinute : public TOutFunc_CustomTimeSource {
  QX_CLASS(TOutFunc_TimeMinute, TOutFunc_CustomTimeSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromTime(uint32_t seconds) override;
};

class TOutFunc_TimeSecond : public TOutFunc_CustomTimeSource {
  QX_CLASS(TOutFunc_TimeSecond, TOutFunc_CustomTimeSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromTime(uint32_t seconds) override;
};

// True past 12:00:00.
class TOutFunc_TimeIsAfterNoon : public TOutFunc_CustomTimeSource {
  QX_CLASS(TOutFunc_TimeIsAfterNoon, TOutFunc_CustomTimeSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromTime(uint32_t seconds) override;
};

// The date and the time of day of an event.
class TOutFunc_EventDate : public TOutFunc_CustomEventSource {
  QX_CLASS(TOutFunc_EventDate, TOutFunc_CustomEventSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromEvent(int64_t event) override;
};

class TOutFunc_EventTime : public TOutFunc_CustomEventSource {
  QX_CLASS(TOutFunc_EventTime, TOutFunc_CustomEventSource)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TCustomVal> FromEvent(int64_t event) override;
};

// The second bound minus the first: for numbers as numbers; for dates, times and events in the
// time unit of the owner's precision (its low byte), with the fraction of an incomplete unit. A
// length of 0 answers a result holding no value; an interval of any other type raises ETransactError
// "неизвестный тип значения". No result for a stored value that is no interval.
class TOutFunc_RangeLen : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_RangeLen, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// A copy of one bound of the stored interval, of the owner's value type; no result for a stored value
// that is no interval.
class TOutFunc_RangeValCustom : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_RangeValCustom, TAtomOutgoingFunc)

public:
  // Empty texts, source "Атомарные" with 164.
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  // Which bound; abstract here.
  virtual bool SecondBound() const;
};

class TOutFunc_RangeFirstVal : public TOutFunc_RangeValCustom {
  QX_CLASS(TOutFunc_RangeFirstVal, TOutFunc_RangeValCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  bool SecondBound() const override { return false; }
};

class TOutFunc_RangeSecondVal : public TOutFunc_RangeValCustom {
  QX_CLASS(TOutFunc_RangeSecondVal, TOutFunc_RangeValCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  bool SecondBound() const override { return true; }
};

}  // namespace qx
