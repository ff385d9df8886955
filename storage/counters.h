// Statistics of the storage engine: named 32-bit counters that any thread bumps without a lock,
// and the traced values, a tree of named values under one global group that the statistics view
// walks and refreshes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/containers.h"
#include "platform/object.h"

namespace qx {

// Counter flags.
constexpr uint8_t cfLoadOnCreate = 4;   // take the start value from the settings
constexpr uint8_t cfSaveOnDestroy = 8;  // the saving destructors write the value

// Where a counter loads its start value and saves its value: text under (section, name).
class TCounterSettingsReader {
public:
  virtual ~TCounterSettingsReader() = default;
  virtual std::string ReadString(const std::string& section, const std::string& name,
                                 const std::string& def) = 0;
};

class TCounterSettingsWriter {
public:
  virtual ~TCounterSettingsWriter() = default;
  virtual void WriteString(const std::string& section, const std::string& name, const std::string& value) = 0;
};

// A named counter. Every access to the value is one atomic operation: cheap enough to bump on
// every object access from any thread.
class TCounter : public TObject {
public:
  // With cfLoadOnCreate the reader is asked for (section, name); a text that is not an integer
  // leaves the initial value.
  TCounter(uint8_t flags, std::string section, TCounterSettingsReader* reader, int32_t initial, std::string name);

  const std::string& Name() const { return name_; }
  const std::string& Section() const { return section_; }
  uint8_t Flags() const { return flags_; }

  int32_t Value() const { return value_.load(); }
  void SetValue(int32_t value) { value_.exchange(value); }
  // Statistics only: no ordering with other memory is needed.
  void Add(int32_t n) { value_.fetch_add(n, std::memory_order_relaxed); }
  void Sub(int32_t n) { value_.fetch_sub(n, std::memory_order_relaxed); }
  // "name = value".
  virtual std::string AsText() const;

  // The saving destructors: with cfSaveOnDestroy the value is saved first (as decimal text under
  // (section, name), or as 4 little-endian bytes at an offset of an existing file, written only
  // when the seek lands there); the counter is freed in every case.
  static void DestroySaving(std::unique_ptr<TCounter> counter, TCounterSettingsWriter& writer);
  static void DestroySavingToFile(std::unique_ptr<TCounter> counter, const std::string& file_name, int64_t offset);

private:
  std::string name_;
  std::string section_;
  uint8_t flags_;
  std::atomic<int32_t> value_;
};

// A counter without flags or reader: how the engine makes all of its counters.
std::unique_ptr<TCounter> NewCounter(const std::string& name, const std::string& section, int32_t initial);

// --- Traced values ---

class TTracedValue : public TObject {
public:
  virtual void SetName(const std::string& name);
  virtual void GetName(std::string& name) const;
  virtual void GetText(std::string& text) const;
  virtual void Refresh() {}

  std::string Name() const {
    std::string s;
    GetName(s);
    return s;
  }
  std::string Text() const {
    std::string s;
    GetText(s);
    return s;
  }
};

class TNamedTracedValue : public TTracedValue {
public:
  explicit TNamedTracedValue(std::string name = "") : name_(std::move(name)) {}
  void SetName(const std::string& name) override { name_ = name; }
  void GetName(std::string& name) const override { name = name_; }

private:
  std::string name_;
};

class TIntegerTracedValue : public TNamedTracedValue {
public:
  TIntegerTracedValue(std::string name, int32_t value) : TNamedTracedValue(std::move(name)), Value(value) {}
  void GetText(std::string& text) const override;

  int32_t Value;
};

// A named group that owns its items; items are numbered from 1.
class TTracedValueGroup : public TNamedTracedValue {
public:
  explicit TTracedValueGroup(std::string name = "") : TNamedTracedValue(std::move(name)), items_(okObject) {}

  // For each item: its name, its text and CR LF.
  void GetText(std::string& text) const override;
  void Refresh() override;

  // The group takes the item.
  void Add(TTracedValue* item);
  TIntegerTracedValue* AddInteger(const std::string& name, int32_t value);
  // Removes and frees the item.
  void Remove(TTracedValue* item);
  int Count() const { return items_.Count(); }
  TTracedValue* Item(int index) const;

private:
  TIndexList items_;
};

// "Глобальная группа": the root of the storage engine's statistics, made on first use.
TTracedValueGroup& GlobalTracedValues();

}  // namespace qx
