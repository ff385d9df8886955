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

class TAtomDate : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomDate>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomDate> CreateFrom(uint32_t day_number);

  uint32_t Value() const { return value_; }
  void SetValue(uint32_t day_number) {
    value_ = day_number;
    SetNullFlag(false);
  }
  time_engine::TPackedDate PackedDate() const;
  void SetPackedDate(const time_engine::TPackedDate& date);
  TDateTime AsDateTime() const;

  bool IsEqual(const TAtomValue& other) const override;
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return 4; }
  const uint8_t* RawData() const override;
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  Extended AsFloat() const override { return value_; }
  void SetFloat(Extended x) override;
  // "1.2.2003".
  std::string GetText() const override;
  // "*" (trimmed) is today; otherwise a date text of the time engine, which must name a real day.
  void SetText(std::string_view text) override;
  // dd.mm.yy to dd.mm.yyyy and nothing else.
  static bool CanParse(std::string_view text);
  // The first day of the unit at the exactness level in the precision's low byte.
  void ApplyPrecision(int16_t precision) override;
  bool IsNumeric() const override { return true; }
  static int32_t FixedSize() { return 4; }

private:
  uint32_t value_ = 0;
  mutable uint8_t raw_[4] = {};
};

class TAtomTime : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomTime>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomTime> CreateFrom(uint32_t seconds);

  uint32_t Value() const { return value_; }
  void SetValue(uint32_t seconds) {
    value_ = seconds;
    SetNullFlag(false);
  }
  time_engine::TPackedTime PackedTime() const;
  void SetPackedTime(const time_engine::TPackedTime& time);

  bool IsEqual(const TAtomValue& other) const override;
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return 4; }
  const uint8_t* RawData() const override;
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  Extended AsFloat() const override { return value_; }
  void SetFloat(Extended x) override;
  // "9:5:0".
  std::string GetText() const override;
  // "*" (trimmed) is the time of day now; otherwise a time text, which must name a real time.
  void SetText(std::string_view text) override;
  // hh:mm or hh:mm:ss.
  static bool CanParse(std::string_view text);
  void ApplyPrecision(int16_t precision) override;
  bool IsNumeric() const override { return true; }
  static int32_t FixedSize() { return 4; }

private:
  uint32_t value_ = 0;
  mutable uint8_t raw_[4] = {};
};

class TAtomEvent : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomEvent>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomEvent> CreateFrom(int64_t seconds);

  int64_t Value() const { return value_; }
  void SetValue(int64_t seconds) {
    value_ = seconds;
    SetNullFlag(false);
  }
  time_engine::TEventRec EventRecord() const;
  TDateTime AsDateTime() const;

  bool IsEqual(const TAtomValue& other) const override;
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return 8; }
  const uint8_t* RawData() const override;
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  Extended AsFloat() const override { return static_cast<Extended>(value_); }
  void SetFloat(Extended x) override;
  // "1.2.2003 9:5:0".
  std::string GetText() const override;
  // "*" (trimmed) is now; otherwise an event text, which must name a real day and time.
  void SetText(std::string_view text) override;
  void ApplyPrecision(int16_t precision) override;
  bool IsNumeric() const override { return true; }
  static int32_t FixedSize() { return 8; }

private:
  int64_t value_ = 0;
  mutable uint8_t raw_[8] = {};
};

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
