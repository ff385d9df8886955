// In-memory values of stored data. A value (TCustomVal and its descendants) belongs to a declaration
// entity (the type or attribute it is a value of), carries the attribute's method and complexity
// bytes, loads itself from a store point and saves itself into one, has a text form and clones
// itself. TAtomVal wraps one atom; TStructVal is one stored object seen through its own store
// point; list values (list_values.h) and array values complete the tree:
//
//   TCustomVal <- TUnitaryVal <- TSingleVal <- TAtomVal, TStructVal
//   TUnitaryVal <- TListVal <- TListValEx <- TInnerListVal, TOuterListVal      (list_values.h)
//   TCustomVal <- TArrayVal
//
// TValRef is a reference that owns its value or not: the form in which values travel between the
// functionals, the data engine and the script language. TValueEngine makes the empty value or atom
// that a type or attribute calls for.
//
// Values belong to one session (one thread); nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/value_physic.h"
#include "storage/hds_point.h"

namespace qx {

class TDeclEntity;
class TType;
class TAttr;
class HDSPService;

// The log channel "ValueEngine".
const class TSysLog& ValueEngineLog();

class TCustomVal : public TObject {
public:
  TCustomVal() = default;
  TCustomVal(const TCustomVal&) = delete;
  TCustomVal& operator=(const TCustomVal&) = delete;

  TDeclEntity* Entity = nullptr;  // the type or attribute the value belongs to; not owned
  uint8_t Method = vmInside;      // TValMethod
  uint8_t Complex = vcSimple;     // TValComplex

  // Loads from the point. With take the value keeps the point itself (the caller's pointer is
  // cleared); otherwise it works on a clone of it.
  virtual void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) = 0;
  virtual void SaveTo(THDSPoint& point) const = 0;
  // "[не реализовано]" in the base.
  virtual std::string GetText() const;
  virtual void Clear() {}
  // The base raises "нет реализации".
  virtual void SetText(std::string_view text);
  // The base copies the header.
  virtual void AssignFrom(const TCustomVal& source, bool deep);
  // Entity, method and complexity.
  virtual void CopyHeader(const TCustomVal& source);
  virtual bool IsEmpty() const { return false; }
  virtual void SetNull() {}

  // A new value of the same class filled by AssignFrom; nil for nil.
  std::unique_ptr<TCustomVal> Clone(bool deep = false) const;
  static std::unique_ptr<TCustomVal> Clone(const TCustomVal* value, bool deep = false);
  void SaveToPoint(THDSPoint& point) const { SaveTo(point); }
  // LoadFromPoint; with take the point is freed afterwards (the value keeps a clone).
  void LoadFromStorePoint(THDSPoint& point, bool take);
  std::unique_ptr<class TValRef> MakeRef(bool owned);
  // "[nil]"; else class/entity name (or "Type=nil")/method name/complexity name/val ... text.
  static std::string DebugText(const TCustomVal* value);

protected:
  // An empty value of the object's own class.
  virtual std::unique_ptr<TCustomVal> NewInstance() const = 0;
};

class TUnitaryVal : public TCustomVal {};
class TSingleVal : public TUnitaryVal {};

// Clear when not nil.
void ClearVal(TCustomVal* value);
// GetText; empty for nil.
std::string ValText(const TCustomVal* value);
// Clone(not deep) as a single value; nil for nil and for a value that is no single value.
std::unique_ptr<TSingleVal> CloneSingle(const TCustomVal* value);

// Wraps one atom and owns it.
class TAtomVal : public TSingleVal {
public:
  TAtomVal() = default;
  explicit TAtomVal(std::unique_ptr<TAtomValue> atom) : atom_(std::move(atom)) {}
  // Takes the atom over with take, else keeps a clone of it.
  TAtomVal(TAtomValue* atom, bool take);

  TAtomValue* Atom() const { return atom_.get(); }
  // Frees the old atom.
  void SetAtom(std::unique_ptr<TAtomValue> atom) { atom_ = std::move(atom); }
  std::unique_ptr<TAtomValue> ExtractAtom() { return std::move(atom_); }

  // 0 less, 1 equal, 2 greater.
  int Compare(const TAtomVal& other) const;
  // coEqual … coLessEqual; any other operation raises "case Operation of: out of range".
  bool CompareOp(uint8_t operation, const TAtomVal& other) const;
  bool Equals(const TAtomVal& other) const { return CompareOp(coEqual, other); }

  // Reads the cell's data into the atom; the atom is null when the cell's kind is 0, 2 or 3 (a
  // pending modifier's value is the data engine's to give). Without an atom nothing is read.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // The atom's data with kind 1, or no data with kind 2.
  void SaveTo(THDSPoint& point) const override;
  std::string GetText() const override;
  void SetText(std::string_view text) override;
  void AssignFrom(const TCustomVal& source, bool deep) override;
  void Clear() override;
  void SetNull() override { Clear(); }
  // No atom, a null atom, or the kind's zero.
  bool IsEmpty() const override { return TAtomValue::IsEmpty(atom_.get()); }

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TAtomVal>(); }

private:
  std::unique_ptr<TAtomValue> atom_;
};

// The atom of a TAtomVal; nil for nil and for any other value.
TAtomValue* ValAtom(const TCustomVal* value);
// The atom's precision operation; nil-safe.
void ApplyValPrecision(TCustomVal* value, int16_t digits);

// Typed access to the atom of a TAtomVal. The getters give the default for nil; a value holding an
// atom of another class raises EInvalidCast, as do the setters.
Extended ValFloat(const TCustomVal* value, Extended default_value = 0);
std::string ValString(const TCustomVal* value, const std::string& default_value = {});
TOperation ValOperation(const TCustomVal* value, TOperation default_value = doTransfer);
bool ValLogic(const TCustomVal* value, bool default_value = false);
uint32_t ValDate(const TCustomVal* value, uint32_t default_value = 0);
uint32_t ValTime(const TCustomVal* value, uint32_t default_value = 0);
int64_t ValEvent(const TCustomVal* value, int64_t default_value = 0);
void SetValFloat(TCustomVal* value, Extended x);
void SetValString(TCustomVal* value, std::string_view text);
void SetValLogic(TCustomVal* value, bool truth);
void SetValDate(TCustomVal* value, uint32_t day_number);
void SetValTime(TCustomVal* value, uint32_t seconds);
void SetValEvent(TCustomVal* value, int64_t event);

// One stored object (or a structure nested in one) seen through a store point of its own, which
// the value owns. The attribute access of structures is the structure value's own unit; what is
// here is what the sessions and the transaction engine need: opening an object by IDO, its point
// and the last journalled action number in its header.
class TStructVal : public TSingleVal {
public:
  TStructVal();
  ~TStructVal() override;

  // Opens the stored object with that IDO in the session's current state.
  static std::unique_ptr<TStructVal> CreateFor(TIDO ido);

  // Nil before a point is given.
  THDSPoint* Point() const { return point_.get(); }
  void SetPoint(std::unique_ptr<THDSPoint> point);
  // The IDO of the object under the point; 0 without one.
  TIDO ObjectID() const;
  // The int32 at byte 16 of the object's header: the object's last journalled action number.
  int32_t LastActionNo() const;
  void SetLastActionNo(int32_t number);

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Copies the object's subtree under the point.
  void SaveTo(THDSPoint& point) const override;
  std::string GetText() const override { return "структурное значение"; }
  // The header and a point of its own on the same object.
  void AssignFrom(const TCustomVal& source, bool deep) override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TStructVal>(); }

private:
  std::unique_ptr<THDSPoint> point_;
};

// An array value: a fixed number of elements of one kind (the element-kind byte is the attribute's
// list kind). Its elements belong to the array values' unit.
class TArrayVal : public TCustomVal {
public:
  uint8_t ElementKind = 0;

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void SaveTo(THDSPoint& point) const override;
  void AssignFrom(const TCustomVal& source, bool deep) override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TArrayVal>(); }

private:
  std::unique_ptr<THDSPoint> point_;
};

// A reference to a value that owns it or not; an owned value is freed on replacement and
// destruction.
class TValRef {
public:
  TValRef(TCustomVal* value, bool owned) : value_(value), owned_(owned) {}
  explicit TValRef(std::unique_ptr<TCustomVal> value) : value_(value.release()), owned_(true) {}
  ~TValRef() { SetVal(nullptr); }
  TValRef(const TValRef&) = delete;
  TValRef& operator=(const TValRef&) = delete;

  TCustomVal* Val() const { return value_; }
  static TCustomVal* Val(const TValRef* ref) { return ref == nullptr ? nullptr : ref->value_; }
  bool Owned() const { return owned_; }
  // Frees the old value when owned; the owned flag stays.
  void SetVal(TCustomVal* value);
  void SetOwned(bool owned) { owned_ = owned; }
  // A reference that does not own its value replaces it by an owned copy (nil stays nil) and owns.
  void Own();
  static void Own(TValRef* ref) {
    if (ref != nullptr) ref->Own();
  }
  // A new reference to the same value that does not own it; nil for nil.
  static std::unique_ptr<TValRef> Share(const TValRef* ref);
  std::unique_ptr<TValRef> Share() const { return Share(this); }
  // The value; the reference stops owning it.
  TCustomVal* Release() {
    owned_ = false;
    return value_;
  }

private:
  TCustomVal* value_;
  bool owned_;
};

// The logic of the referenced value; false for an empty reference.
bool RefLogic(const TValRef* ref);
Extended RefFloat(const TValRef* ref, Extended default_value = 0);

// Makes the empty values and atoms that types and attributes call for. One global instance,
// made with the object model.
class TValueEngine : public TObject {
public:
  // array 1: a TArrayVal; list kind 1: a TInnerListVal over a new empty point, 2: a TOuterListVal;
  // list kind 0: a TAtomVal with an empty atom of an atomic type, or an empty data address for a
  // structure or class held outside. Errors: "Struct", "AElem", "AMethod" (case errors),
  // "vmInside: точка не реализована. М.б. и не должна быть реализована", and
  // "AAType.isAtom, AAType.isStruct, ... " for any other type.
  std::unique_ptr<TCustomVal> NewValue(TType* type, uint8_t array, uint8_t list_kind, uint8_t method,
                                       uint8_t complex);
  std::unique_ptr<TCustomVal> NewValueByPhysic(TType* type, uint8_t physic);
  // The atom class of the type: by the standard type it descends from (logic, character, operation,
  // day of week, month of year, string, date, time, event, numbers), TAtomIndex for an enumeration, TAtomDataAddr for a structure or
  // class; nil otherwise (and for an IDT that names no type).
  TAtomClass AtomClassOf(int32_t idt);
  // An atom of the type's class loaded from the raw data; complex 1 an interval of that class
  // (TAtomRange); another complex is the case error "AComplex".
  std::unique_ptr<TAtomValue> NewTypeAtom(int32_t idt, uint8_t complex, int32_t size, const void* data);
  // NewTypeAtom for an atomic type (kinds 1 to 3), else a data address loaded from the data.
  std::unique_ptr<TAtomValue> NewAtom(TType* type, uint8_t complex, int32_t size, const void* data);
  // A TAtomVal owning NewAtom, entity the type, method and complexity 0.
  std::unique_ptr<TAtomVal> NewAtomVal(TType* type, uint8_t complex, int32_t size, const void* data);
  // NewTypeAtom of the attribute's value type, complexity its interval flag, no data.
  std::unique_ptr<TAtomValue> NewAtomForAttr(TAttr* attr);
  // A TAtomVal taking the atom over.
  std::unique_ptr<TAtomVal> WrapAtom(TDeclEntity* entity, std::unique_ptr<TAtomValue> atom, uint8_t complex);
};

// The global value engine (made on first use).
TValueEngine& ValueEngine();

// A new empty atom for the attribute (NewAtomForAttr: an interval when the attribute holds
// intervals) loaded from the atom cell's data after its class number.
std::unique_ptr<TAtomValue> IntervalFromCell(TAttr* attr, const PCell cell);

// The value engine unit's initialization and finalization: published properties that hold value
// objects (TCustomValue) are saved and loaded as value cells by the component saver.
void InitValueEngineUnit();
void DoneValueEngineUnit();

}  // namespace qx
