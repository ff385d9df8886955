// Atoms that point at data instead of holding a scalar: a path of steps through the attributes of
// stored objects, the address of a datum (a stored object and a path inside it), a block of
// bytes held as a value, and a reference to an object that lives only in memory.
//
// A step is an attribute's IDA followed by an element number, 8 bytes little-endian. A path's raw
// data are its steps; a data address's are its root entry (object IDO, root tag) followed by its
// steps. Steps are numbered from 1; in a data address the root is never a step, but the last-step
// operations of an address without steps act on the root.
//
// Object references never hold a pointer in their data: the 4 bytes are a handle of the
// process-wide handle table, which only objects that registered themselves are in. A handle read
// from text or stored bytes is accepted only while its object is registered, and a reference whose
// object has gone resolves to nil.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/atoms/atoms.h"
#include "model/atoms/object_handles.h"

namespace qx {

struct TAtomStep {
  uint32_t IDA = 0;
  int32_t Element = 0;

  friend bool operator==(const TAtomStep&, const TAtomStep&) = default;
};

// The bytes of a path's entries: the root entry of a data address without steps, the most common,
// and a path of one step lie inline; longer blocks on the heap. Grown bytes are zero.
class TPathBytes {
public:
  TPathBytes() = default;
  TPathBytes(const TPathBytes&) = delete;
  TPathBytes& operator=(const TPathBytes&) = delete;

  size_t size() const { return size_; }
  const uint8_t* data() const { return heap_ != nullptr ? heap_.get() : inline_; }
  uint8_t* data() { return heap_ != nullptr ? heap_.get() : inline_; }
  // n bytes, all zero.
  void Assign(size_t n);
  // n bytes, the first min(old, n) kept.
  void Resize(size_t n);
  // count bytes put in at offset, the ones from there on moved behind them.
  void Insert(size_t offset, const uint8_t* bytes, size_t count);

private:
  static constexpr uint32_t kInline = 8;
  void Reserve(size_t n);

  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
  uint8_t inline_[kInline] = {};
  std::unique_ptr<uint8_t[]> heap_;
};

// Base of paths and data addresses: a block of 8-byte entries, the root entries first (none in a
// path, one in a data address), then the steps. Index arguments must lie within 1 to StepCount;
// another index raises "Индекс шага вне диапазона: <index>".
class TAtomCustomPath : public TAtomValue {
public:
  int32_t StepCount() const { return count_; }

  // The last step (the root entry of a data address without steps).
  void GetLastStep(TAtomStep& step) const;
  int32_t LastElement() const;
  uint32_t LastAttr() const;
  void GetStep(int32_t index, TAtomStep& step) const;
  TAtomStep Step(int32_t index) const;
  int32_t StepElement(int32_t index) const;
  uint32_t StepAttr(int32_t index) const;
  void SetLastStep(const TAtomStep& step);
  void SetLastElement(int32_t element);
  void SetLastAttr(uint32_t ida);
  // Keeps the first min(old, N) steps; new steps are zero. A count above 0 clears the null flag.
  void SetCount(int32_t n);
  void SetStep(int32_t index, const TAtomStep& step);
  void SetStepElement(int32_t index, int32_t element);
  void SetStepAttr(int32_t index, uint32_t ida);
  // Appends a step and clears the null flag.
  void AddStep(const TAtomStep& step);
  void AddStepOf(uint32_t ida, int32_t element) { AddStep({ida, element}); }
  // Kept for its slot; raises "empty".
  virtual void ReservedStep(int32_t value);
  // Puts the step at Index (1 to StepCount + 1) and clears the null flag; callers pass 1.
  virtual void InsertStep(int32_t index, const TAtomStep& step);
  void InsertStepOf(int32_t index, uint32_t ida, int32_t element) { InsertStep(index, {ida, element}); }

  int32_t RawSize() const override { return static_cast<int32_t>(block_.size()); }
  const uint8_t* RawData() const override { return block_.data(); }
  bool IsNumeric() const override { return false; }
  // "", or "/" followed by "<IDA>.<element>/" for each step: /12.1/15.3/.
  std::string PathText() const;

protected:
  explicit TAtomCustomPath(int32_t root_entries);

  // Entry e (0-based, roots included) of the block.
  TAtomStep Entry(int32_t e) const;
  void PutEntry(int32_t e, const TAtomStep& step);
  // The entry of step Index; raises outside 1..StepCount.
  int32_t StepEntry(int32_t index) const;
  // The entry of the last step; a path without steps raises.
  int32_t LastEntry() const;
  // Resizes the block to the root entries and n steps, keeping what fits and zeroing the rest.
  void Resize(int32_t n);
  // Compares the steps of two blocks: count first, then IDA and element, all unsigned.
  int CompareSteps(const TAtomCustomPath& other) const;

  const int32_t root_entries_;
  int32_t count_ = 0;
  TPathBytes block_;
};

class TAtomPath : public TAtomCustomPath {
public:
  TAtomPath() : TAtomCustomPath(0) {}
  static TAtomClass Class() { return AtomClassOf<TAtomPath>(); }
  TAtomClass ClassType() const override { return Class(); }
  // One AddStepOf per IDA with the element at the same place; Elements may not be shorter.
  static std::unique_ptr<TAtomPath> CreateFromArrays(std::span<const uint32_t> id_as,
                                                     std::span<const int32_t> elements);

  int CompareData(const TAtomValue& other) const override;
  // Size div 8 steps; nil removes all steps.
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return count_ == 0; }
  std::string GetText() const override { return PathText(); }
  // Raises "TAtomPath.LoadStr ... не реализована".
  void SetText(std::string_view text) override;
};

class TAtomDataAddr : public TAtomCustomPath {
public:
  TAtomDataAddr() : TAtomCustomPath(1) {}
  static TAtomClass Class() { return AtomClassOf<TAtomDataAddr>(); }
  TAtomClass ClassType() const override { return Class(); }
  static std::unique_ptr<TAtomDataAddr> CreateFor(uint32_t object_id);

  uint32_t ObjectID() const { return Entry(0).IDA; }
  // Clears the null flag.
  void SetObjectID(uint32_t object_id);
  int32_t RootTag() const { return Entry(0).Element; }
  // Clears the null flag.
  void SetRootTag(int32_t tag);

  // Object identifier, root tag, step count, then the steps, all unsigned.
  int CompareData(const TAtomValue& other) const override;
  // (Size - 8) div 8 steps; nil sets no steps and object 0 and keeps the root tag.
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return ObjectID() == 0; }
  // "1234 /12.1/", with " [2]" after it when the root tag is not 0; "1234 " without steps.
  std::string GetText() const override;
  // Raises "Empty".
  void SetText(std::string_view text) override;
  // Raises "empty": an address has no step before its root.
  void InsertStep(int32_t index, const TAtomStep& step) override;
};

class TAtomExternal : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomExternal>(); }
  TAtomClass ClassType() const override { return Class(); }

  // Nil when there are no bytes.
  const uint8_t* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }
  // Takes a copy of the bytes and clears the null flag.
  void SetBytes(const void* data, int32_t size);

  // Equal sizes: 1 for equal bytes, 2 for different ones (in both directions); else by size.
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return Size(); }
  const uint8_t* RawData() const override { return Data(); }
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return bytes_.empty(); }
  // "External Val".
  std::string GetText() const override;
  // Raises "Empty".
  void SetText(std::string_view text) override;
  bool IsNumeric() const override { return false; }

private:
  std::vector<uint8_t> bytes_;
};

// A reference to a registered run-time object; never owns it. Raw data are the 4 bytes of the
// handle; the text is the handle in decimal.
class TAtomObjectRef : public TAtomValue {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomObjectRef>(); }
  TAtomClass ClassType() const override { return Class(); }
  // Create, then SetValue: the atom stays null until SetData gives it data.
  static std::unique_ptr<TAtomObjectRef> CreateFrom(const TObject* object);

  // The object, or nil when there is none or it has gone.
  TObject* Value() const { return TObjectHandles::Resolve(handle_); }
  int32_t Handle() const { return handle_; }
  // Stores the reference and leaves the null flag as it is. An object that is not registered
  // raises "Объект не зарегистрирован в таблице ссылок".
  void SetValue(const TObject* object);

  // The handles as signed 32-bit integers.
  int CompareData(const TAtomValue& other) const override;
  int32_t RawSize() const override { return 4; }
  const uint8_t* RawData() const override;
  // Nil clears the reference; a size other than 4 raises "передан некорректный размер данных",
  // a handle that is not registered "Неизвестная ссылка на объект: <handle>"; on an error the
  // reference stays.
  void SetRawData(const uint8_t* data, int32_t size) override;
  bool IsZero() const override { return handle_ == 0; }
  std::string GetText() const override;
  // A decimal handle, which must be registered (0 is none) and clears the null flag; an empty
  // text clears the atom.
  void SetText(std::string_view text) override;
  // The number test of TAtomFloat.
  static bool CanParse(std::string_view text);
  void AssignData(const TAtomValue& source) override;
  bool IsNumeric() const override { return false; }

private:
  void SetHandle(int32_t handle);

  int32_t handle_ = 0;
  mutable uint8_t raw_[4] = {};
};

// Step 1's IDA and element number, or 0 when there is no atom or no step.
uint32_t FirstStepAttr(const TAtomCustomPath* path);
int32_t FirstStepElement(const TAtomCustomPath* path);
// Equals, or else both exist with the same object identifier and the same steps (the root tag is
// not compared).
bool SameDataAddress(const TAtomDataAddr* a, const TAtomDataAddr* b);
// Clone cast to the class; an atom of another class raises the invalid-cast error.
std::unique_ptr<TAtomDataAddr> CloneDataAddr(const TAtomValue* atom);
std::unique_ptr<TAtomPath> ClonePath(const TAtomValue* atom);
std::unique_ptr<TAtomCustomPath> CloneCustomPath(const TAtomValue* atom);

// The unit's start-up: makes sure of the atom numbers 8 (path), 9 (data address) and 10 (external
// value), which the registry holds from its first use. Running it again changes nothing.
void AtomsPathInitialize();

}  // namespace qx
