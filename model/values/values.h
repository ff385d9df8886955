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
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/value_physic.h"
#include "foundation/system/recycled_blocks.h"
#include "storage/hds_point.h"

namespace qx {

class TDeclEntity;
class TType;
class TAttr;
class HDSPService;
class TModifier;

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
  // The atom a TAtomVal wraps (nil for every other value): ValAtom asks it on every wave, where a
  // cast would cost more than the rest of the question.
  virtual TAtomValue* HeldAtom() const { return nullptr; }

  // A new value of the same class filled by AssignFrom; nil for nil.
  std::unique_ptr<TCustomVal> Clone(bool deep = false) const;
  static std::unique_ptr<TCustomVal> Clone(const TCustomVal* value, bool deep = false);
  void SaveToPoint(THDSPoint& point) const { SaveTo(point); }
  // LoadFromPoint; with take the point is freed afterwards (the value keeps a clone).
  void LoadFromStorePoint(THDSPoint& point, bool take);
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
  // Made and freed for every single value read or written: recycled by the thread as atoms are.
  static constexpr std::size_t kBlockSize = 32;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }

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
  // As LoadFromPoint, read where the point stands, with no point taken or cloned.
  void LoadHere(THDSPoint& point);
  // As LoadHere, from a cell's info and data as THDSPoint::ReadDataInfo gave them.
  void LoadCell(uint8_t info, const uint8_t* data, int32_t size);
  // The atom's data with kind 1, or no data with kind 2.
  void SaveTo(THDSPoint& point) const override;
  std::string GetText() const override;
  void SetText(std::string_view text) override;
  void AssignFrom(const TCustomVal& source, bool deep) override;
  void Clear() override;
  void SetNull() override { Clear(); }
  // No atom, a null atom, or the kind's zero.
  bool IsEmpty() const override { return TAtomValue::IsEmpty(atom_.get()); }
  TAtomValue* HeldAtom() const override { return atom_.get(); }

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

// One stored object, or a structure nested in one, in the thread's current session: the type it
// stands on (Entity), its data address (the object's IDO, a root tag and the steps (IDA, element)
// from the object's root to the nested structure) and a store point on its data, both owned. It
// caches no attribute values: every read and write goes through the attribute's storage method
// (store_methods.h). What it keeps is its position: the address and the point follow every
// Descend, so a chain of Descend calls costs one point step per nested structure and one object
// opening per reference.
//
// IDA 1 of an object holds its type's IDT as a number, IDA 2 its deleted flag. Errors are
// ETransactError "нет объекта данных" (no point) and "обращение к отсутствующему объекту" (a step
// to a value that is not there).
class TStructVal : public TSingleVal {
public:
  TStructVal();
  ~TStructVal() override;

  // CreateByID of the address's IDO, then ApplyPath of the address.
  static std::unique_ptr<TStructVal> CreateFor(const TAtomDataAddr& address);
  // Opens the stored object with that IDO in the session's current state; an identifier of a list
  // raises "Вместо объекта получен список".
  static std::unique_ptr<TStructVal> CreateByID(TIDO ido);
  // CreateFor of the data address the atom value holds ("Несовпадение типов" for another atom).
  static std::unique_ptr<TStructVal> CreateFromVal(const TAtomVal& value);
  // A new stored object of the type in the current write state (IDO 0: a new identifier).
  static std::unique_ptr<TStructVal> CreateNew(TType* type, TIDO ido);
  // Over a new empty blob of its own.
  static std::unique_ptr<TStructVal> CreateBlank(const TAtomDataAddr* address, TType* type);
  // Takes the point; the type is replaced by TypeFromData when that gives one.
  static std::unique_ptr<TStructVal> CreateWithPoint(const TAtomDataAddr* address, TType* type,
                                                     std::unique_ptr<THDSPoint> point);
  std::unique_ptr<TStructVal> Copy() const;

  TType* Type() const;
  // Nil before a point is given.
  THDSPoint* Point() const { return point_.get(); }
  void SetPoint(std::unique_ptr<THDSPoint> point);
  // Nil before an address is given.
  const TAtomDataAddr* Address() const { return address_.get(); }
  // The IDO of the object under the point; 0 without one.
  TIDO ObjectID() const;
  // The int32 at byte 16 of the object's header: the object's last journalled action number.
  int32_t LastActionNo() const;
  void SetLastActionNo(int32_t number);

  // --- attributes, each through its storage method ---
  // The entity's attribute IDA; nil outside the table and for a hole.
  TAttr* AttrByID(int32_t ida) const;
  // The entity's attribute with the same IDA; nil for nil.
  TAttr* MapAttr(const TAttr* attr) const;
  // A new value, the caller's; nil when the method gives none.
  std::unique_ptr<TCustomVal> ReadAttr(int32_t ida, int32_t element);
  // A reference to an object held by a multi-valued inverse takes no root tag: one given is logged
  // on "ValueEngine" as an extra relation and dropped before the write.
  void WriteAttr(int32_t ida, int32_t element, const TCustomVal* value, uint8_t mode = 0);
  uint8_t AttrValueState(int32_t ida, int32_t element);
  void SetAttrValueState(int32_t ida, int32_t element, uint8_t state);
  // Bit 3 of the state byte (the data state).
  bool AttrFlag2(int32_t ida, int32_t element);
  void SetAttrFlag2(int32_t ida, int32_t element, bool flag);
  // Bit 4 of the state byte (recalculation needed).
  bool AttrFlag3(int32_t ida, int32_t element);
  void SetAttrFlag3(int32_t ida, int32_t element, bool flag);
  // The raw data of the value (nil and 0 without data).
  const uint8_t* AttrRawCell(int32_t ida, int32_t element, int32_t& size);
  // The pending modifier a value in state 3 names; nil otherwise.
  TModifier* AttrModifier(int32_t ida, int32_t element);
  // A raw cell of the kind; kind 3 names the pending modifier registered in the session under the
  // handle.
  void WriteAttrCell(int32_t ida, int32_t element, uint8_t kind, uint32_t modifier_handle);
  // Reads the value and asks it (nil is empty).
  bool IsAttrEmpty(int32_t ida, int32_t element);

  // --- moving along paths ---
  // One step down: into a nested structure, or along a reference to the object (or the nested
  // structure) it names; a value in state 3 is the pending modifier's new structure value.
  void Descend(int32_t ida, int32_t element);
  // Descend along the first n steps; "Path.Len < CrossLen" when the path is shorter.
  void DescendPath(const TAtomCustomPath& path, int32_t n);
  // DescendPath along all but the last step; the last step's attribute and element (nil and 0 for
  // an empty path).
  TAttr* ResolvePath(const TAtomCustomPath& path, int32_t& element);
  std::unique_ptr<TStructVal> ResolvedCopy(const TAtomCustomPath& path, TAttr*& attr, int32_t& element) const;
  // A copy moved one step down, to which apply (the data engine's modification, when it has one)
  // is then applied; the copy is freed when either fails.
  std::unique_ptr<TStructVal> DescendCopy(int32_t ida, int32_t element,
                                          const std::function<void(TStructVal&)>& apply = {}) const;
  // Takes the address's root tag, then Descend along every step of it.
  void ApplyPath(const TAtomDataAddr& address);
  // Rebinds the value to the address; IDO 0 leaves it without point.
  void SetAddr(const TAtomDataAddr& address);
  // IDA outside the table or a hole: false; a reference: it names an object; a nested structure:
  // its state is neither 0 nor 2; another attribute raises "NewVal is ...".
  bool HasObjectAt(int32_t ida, int32_t element);
  // Every one of the first n steps (all for n = 0) has an object, checked on a copy.
  bool PathExists(const TAtomCustomPath& path, int32_t n) const;
  // For a nested value a new value on the structure that holds it; nil on an object's root.
  std::unique_ptr<TStructVal> OwnerValue() const;
  bool IsNested() const { return address_ != nullptr && address_->StepCount() > 0; }
  bool HasPoint() const { return point_ != nullptr; }

  // --- the object ---
  // The type whose IDT IDA 1 holds; nil when absent or null.
  TType* TypeFromData() const;
  // IDA 2; false when absent or null.
  bool IsDeleted() const;
  bool HasHierarchy() const;
  bool IsHierarchyTop();
  bool HierChildrenEmpty();
  // The text of the display attribute's value (the class root's when the entity has none); empty
  // without one; "<error>" when reading fails.
  std::string DisplayText();
  // The live 32-byte header of the object's data (writable), and a copy of it.
  uint8_t* ObjectHeader();
  void ReadObjectHeader(void* buffer) const;

  // Takes or clones the point; the entity becomes TypeFromData.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Every attribute value (element 0) into the point's child (IDA, 0).
  void SaveTo(THDSPoint& point) const override;
  // "/" and the text of each live attribute's value in declaration order; "/МОДИФИКАТОР" for a
  // value whose modifier is pending, "/***" for a user's password (IsSecretAttr).
  std::string GetText() const override;
  void Clear() override { point_.reset(); }
  // The header; deep: a point over a copy of the source's data, else a clone of its point; a copy
  // of the address.
  void AssignFrom(const TCustomVal& source, bool deep) override;
  // The point's own state is 0 or 2 (no point: empty).
  bool IsEmpty() const override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TStructVal>(); }

private:
  TAttr& RequireAttr(int32_t ida) const;
  void RequirePoint() const;
  // Entity := class root, TypeFromData, or for an object's root the IDT in the stored header.
  void RefreshType();
  // The raw value of IDA (element 0) when it holds data.
  const uint8_t* RootData(int32_t ida, int32_t& size) const;

  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<TAtomDataAddr> address_;
};

// A structure value on the datum the address names: true when every step of it has an object and
// following them succeeds; false (and no value) when a step is missing or following it fails (a
// reference to an object that is not there). Errors while opening the address's own object pass on.
bool TryStructValFor(const TAtomDataAddr& address, std::unique_ptr<TStructVal>& value);

// An array value: the elements 1..Count of an attribute with elements, the children of its point,
// each read through the owner's storage method. The element-kind byte is the attribute's list
// kind; IDA, ElementCount and KeyType are the attribute's element properties.
class TArrayVal : public TCustomVal {
public:
  TArrayVal();
  ~TArrayVal() override;

  uint8_t ElementKind = 0;
  int32_t IDA = 0;
  int32_t ElementCount = 0;
  TType* KeyType = nullptr;

  THDSPoint* Point() const { return point_.get(); }
  // The owner's data address extended by (IDA, 0); nil until set.
  const TAtomDataAddr* Address() const { return address_.get(); }
  void SetAddress(std::unique_ptr<TAtomDataAddr> address) { address_ = std::move(address); }
  // The number of children of the point (0 without one).
  int32_t Count() const;
  // Element i (1-based): a new value read on the owner object.
  std::unique_ptr<TCustomVal> Item(int32_t i) const;

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Element i from 1 to Count into the point's child (i, 0).
  void SaveTo(THDSPoint& point) const override;
  void AssignFrom(const TCustomVal& source, bool deep) override;
  // Only the element properties.
  void CopyHeader(const TCustomVal& source) override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TArrayVal>(); }

private:
  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<TAtomDataAddr> address_;
};

// A reference to a value: either it holds the value (freed with the reference) or it refers to a value
// held elsewhere. Which one is told by the holder alone: no flag to keep in step.
class TValRef {
  struct TBorrowKey {};

public:
  // Holds the value (nil for none).
  explicit TValRef(std::unique_ptr<TCustomVal> value) : held_(std::move(value)), value_(held_.get()) {}
  // Refers to a value held elsewhere; only Borrow makes these.
  TValRef(TBorrowKey, TCustomVal* value) : value_(value) {}
  // A wave makes and frees references by the thousand: their memory is recycled by the thread.
  static void* operator new(std::size_t size) { return TRecycledBlocks<sizeof(void*) * 2>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<sizeof(void*) * 2>::Give(block, size); }
  TValRef(const TValRef&) = delete;
  TValRef& operator=(const TValRef&) = delete;

  // A reference to a value someone else holds (nil for none).
  static std::unique_ptr<TValRef> Borrow(TCustomVal* value);

  TCustomVal* Val() const { return value_; }
  static TCustomVal* Val(const TValRef* ref) { return ref == nullptr ? nullptr : ref->value_; }
  // Whether the reference holds its value (an empty reference holds nothing).
  bool Owned() const { return held_ != nullptr; }
  // A reference to a value held elsewhere takes an own copy of it instead (nil stays nil).
  void Own();
  static void Own(TValRef* ref) {
    if (ref != nullptr) ref->Own();
  }
  // A new reference to the same value that does not hold it; nil for nil.
  static std::unique_ptr<TValRef> Share(const TValRef* ref);
  std::unique_ptr<TValRef> Share() const { return Share(this); }
  // The value for the caller to keep: the held one (the reference then only refers to it) or a copy
  // of one held elsewhere; nil for an empty reference.
  std::unique_ptr<TCustomVal> Take();

private:
  std::unique_ptr<TCustomVal> held_;
  TCustomVal* value_;
};

// The logic of the referenced value; false for an empty reference.
bool RefLogic(const TValRef* ref);
Extended RefFloat(const TValRef* ref, Extended default_value = 0);

// Makes the empty values and atoms that types and attributes call for. One global instance,
// made with the object model.
class TValueEngine : public TObject {
public:
  // array 1: a TArrayVal; list kind 1: a TInnerListVal over a new empty point, 2: a TOuterListVal;
  // list kind 0: a TAtomVal with an empty atom of an atomic or external type, or an empty data address for a
  // structure or class held outside. Errors: "Struct", "AElem", "AMethod" (case errors),
  // "vmInside: точка не реализована. М.б. и не должна быть реализована", and
  // "AAType.isAtom, AAType.isStruct, ... " for any other type.
  std::unique_ptr<TCustomVal> NewValue(TType* type, uint8_t array, uint8_t list_kind, uint8_t method,
                                       uint8_t complex);
  std::unique_ptr<TCustomVal> NewValueByPhysic(TType* type, uint8_t physic);
  // The atom class of the type: by the standard type it descends from (logic, character, operation,
  // day of week, month of year, string, date, time, event, numbers), TAtomIndex for an enumeration, TAtomDataAddr for a structure or
  // class, TAtomExternal for an external type or one below it; nil otherwise (and for an IDT that
  // names no type).
  TAtomClass AtomClassOf(int32_t idt);
  // An atom of the type's class loaded from the raw data; complex 1 an interval of that class
  // (TAtomRange); another complex is the case error "AComplex".
  std::unique_ptr<TAtomValue> NewTypeAtom(int32_t idt, uint8_t complex, int32_t size, const void* data);
  // NewTypeAtom for an atomic or external type (kinds 1 to 3 and 6), else a data address loaded from
  // the data.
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
