// Calendar atoms and the interval atom. A date is a day number (days since 01.01.0001), a time the
// seconds of the day, an event the seconds since 01.01.0001 00:00:00; their texts, limits and
// arithmetic are the time engine's. An interval holds two bounds of one atom kind, its bound
// class, which it is given before any other use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/atoms/atoms.h"
#include "model/atoms/time_engine.h"
#include "platform/datetime.h"

namespace qx {

// What the three calendar atoms share: one number kept in raw data of its own size (little-endian),
// compared and tested for zero as a number. Setting a number from a float keeps its low bits, as
// the stored forms do.
template <class TAtom, class TNumber>
class TAtomCalendar : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtom>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtom> CreateFrom(TNumber value);

  TNumber Value() const { return value_; }
  void SetValue(TNumber value) {
    value_ = value;
    SetNullFlag(false);
  }

  bool IsEqual(const TAtomValue& other) const override;
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return FixedSize(); }
  const uint8_t* RawData() const override;
  // Nil data make the number 0; fewer bytes than the number's raise.
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  Extended AsFloat() const override { return static_cast<Extended>(value_); }
  void SetFloat(Extended x) override;
  bool IsNumeric() const override { return true; }
  static int32_t FixedSize() { return static_cast<int32_t>(sizeof(TNumber)); }

protected:
  TNumber value_ = 0;

private:
  mutable uint8_t raw_[sizeof(TNumber)] = {};
};

// A day number.
class TAtomDate : public TAtomCalendar<TAtomDate, uint32_t> {
public:
  time_engine::TPackedDate PackedDate() const;
  void SetPackedDate(const time_engine::TPackedDate& date);
  TDateTime AsDateTime() const;

  // "1.2.2003".
  std::string GetText() const override;
  // "*" (trimmed) is today; otherwise a date text of the time engine, which must name a real day.
  void SetText(std::string_view text) override;
  // dd.mm.yy to dd.mm.yyyy and nothing else.
  static bool CanParse(std::string_view text);
  // The first day of the unit at the exactness level in the precision's low byte.
  void ApplyPrecision(int16_t precision) override;
};

// The seconds of a day.
class TAtomTime : public TAtomCalendar<TAtomTime, uint32_t> {
public:
  time_engine::TPackedTime PackedTime() const;
  void SetPackedTime(const time_engine::TPackedTime& time);

  // "9:5:0".
  std::string GetText() const override;
  // "*" (trimmed) is the time of day now; otherwise a time text, which must name a real time.
  void SetText(std::string_view text) override;
  // hh:mm or hh:mm:ss.
  static bool CanParse(std::string_view text);
  void ApplyPrecision(int16_t precision) override;
};

// The seconds since 01.01.0001 00:00:00.
class TAtomEvent : public TAtomCalendar<TAtomEvent, int64_t> {
public:
  time_engine::TEventRec EventRecord() const;
  TDateTime AsDateTime() const;

  // "1.2.2003 9:5:0".
  std::string GetText() const override;
  // "*" (trimmed) is now; otherwise an event text, which must name a real day and time.
  void SetText(std::string_view text) override;
  void ApplyPrecision(int16_t precision) override;
};

// The shared members are built once, in atoms_time.cpp.
extern template class TAtomCalendar<TAtomDate, uint32_t>;
extern template class TAtomCalendar<TAtomTime, uint32_t>;
extern template class TAtomCalendar<TAtomEvent, int64_t>;

// An interval: two owned bounds of the bound class. Its raw data are the two bounds' raw bytes
// (zeros for a null bound) when the bound class has a fixed size, else none. The interval is null
// while both bounds are null.
class TAtomRange : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomRange>(); }
  TAtomClass ClassType() const override { return Class(); }
  // Nil data leave that bound null.
  static std::unique_ptr<TAtomRange> CreateFromBounds(TAtomClass bound_class, const void* low, const void* high);
  // Low bound at data, high bound FixedSize bytes further; nil data leave both null.
  static std::unique_ptr<TAtomRange> CreateFromData(TAtomClass bound_class, const void* data);

  TAtomClass BoundClass() const { return bound_class_; }
  // A class other than the present one replaces both bounds by null atoms of it.
  void SetBoundClass(TAtomClass cls);
  TAtomValue* LowBound() const { return low_.get(); }
  TAtomValue* HighBound() const { return high_.get(); }
  // Takes the atom in place of the present bound; nil puts a null atom of the bound class.
  void SetLowBound(std::unique_ptr<TAtomValue> atom);
  void SetHighBound(std::unique_ptr<TAtomValue> atom);
  // High minus low as numbers (days, seconds).
  Extended Length() const;
  bool IsReversed() const { return Length() < 0; }
  bool HasNullBound() const;

  void AssignData(const TAtomValue& source) override;
  bool IsEqual(const TAtomValue& other) const override;
  // By the low bounds, then by the high bounds.
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override;
  const uint8_t* RawData() const override;
  // Reads two FixedSize blocks; without data both bounds become null.
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsNull() const override;
  bool IsZero() const override;
  // "<low>..<high>".
  std::string GetText() const override;
  // Splits at the first ".."; without it "разделитель не найден".
  void SetText(std::string_view text) override;
  void ApplyPrecision(int16_t precision) override;
  bool IsNumeric() const override { return false; }

private:
  int32_t BoundSize() const { return bound_class_ ? bound_class_->FixedSize() : 0; }
  void RequireBoundClass() const;

  TAtomClass bound_class_ = nullptr;
  std::unique_ptr<TAtomValue> low_;
  std::unique_ptr<TAtomValue> high_;
  mutable std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace qx
