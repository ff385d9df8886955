/*
 * Creates, copies, compares and converts the in-memory values that carry stored data, and picks
 * the atom class that a declared type calls for. Callers get an empty value from the engine, which
 * stamps entity, method and complexity on it; loading then fills the atom from a store cell, and
 * saving writes it back. The atom class comes from a walk over the type's ancestors whose result
 * is remembered on the type until the ancestry epoch changes. Typed getters, setters and
 * references all reach the data through the one atom that a value holds. The component hooks have
 * to be installed by the init function before value objects are streamed as cells.
 */
#include "model/values/values.h"

#include <bit>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_cells.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/dobj_ref.h"
#include "model/values/list_values.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

// TAtomVal's own operator new draws blocks of kBlockSize bytes, so a field that grows the class
// past 32 needs that constant raised too.
static_assert(sizeof(TAtomVal) <= TAtomVal::kBlockSize, "an atom value must fit its recycled block");

const TSysLog& ValueEngineLog() {
  static const TSysLog log("ValueEngine");
  return log;
}

// --- TCustomVal ---

std::string TCustomVal::GetText() const { return "[не реализовано]"; }

void TCustomVal::SetText(std::string_view) { RaiseError("нет реализации"); }

// The deep flag has no meaning here because the header holds a plain pointer and two bytes; Entity
// stays shared between source and copy.
void TCustomVal::AssignFrom(const TCustomVal& source, bool) { CopyHeader(source); }

void TCustomVal::CopyHeader(const TCustomVal& source) {
  Entity = source.Entity;
  Method = source.Method;
  Complex = source.Complex;
}

// Both steps are virtual: NewInstance fixes the class of the copy and AssignFrom fills it. A
// descendant that inherits NewInstance unchanged would be cloned as its parent class.
std::unique_ptr<TCustomVal> TCustomVal::Clone(bool deep) const {
  std::unique_ptr<TCustomVal> copy = NewInstance();
  copy->AssignFrom(*this, deep);
  return copy;
}

std::unique_ptr<TCustomVal> TCustomVal::Clone(const TCustomVal* value, bool deep) {
  return value == nullptr ? nullptr : value->Clone(deep);
}

// The caller's point is only cloned from, since LoadFromPoint may move the pointer it is given.
// With take the value can keep this clone; without it the clone dies on return.
void TCustomVal::LoadFromStorePoint(THDSPoint& point, bool take) {
  std::unique_ptr<THDSPoint> copy = point.Clone();
  LoadFromPoint(copy, take);
}

// Any Method other than vmOutside prints as vmInside, and any Complex other than vcInterval as
// vcSimple, so an unexpected byte does not show in the text.
std::string TCustomVal::DebugText(const TCustomVal* value) {
  if (value == nullptr) return "[nil]";
  std::string text = value->ClassName() + "/";
  text += value->Entity == nullptr ? std::string("Type=nil") : value->Entity->EntityName();
  text += value->Method == vmOutside ? "/vmOutside" : "/vmInside";
  text += value->Complex == vcInterval ? "/vcInterval" : "/vcSimple";
  return text + "/val ... " + value->GetText();
}

void ClearVal(TCustomVal* value) {
  if (value != nullptr) value->Clear();
}

std::string ValText(const TCustomVal* value) { return value == nullptr ? std::string() : value->GetText(); }

// The cast back to TSingleVal relies on Clone returning an object of the source's own class. The
// dynamic_cast test also filters out a nil value before it is dereferenced.
std::unique_ptr<TSingleVal> CloneSingle(const TCustomVal* value) {
  if (dynamic_cast<const TSingleVal*>(value) == nullptr) return nullptr;
  return std::unique_ptr<TSingleVal>(static_cast<TSingleVal*>(value->Clone(false).release()));
}

// --- TAtomVal ---

TAtomVal::TAtomVal(TAtomValue* atom, bool take) {
  // With take the wrapper becomes the sole owner, so the caller must not free the atom; without it
  // the caller's atom stays the caller's.
  if (take)
    atom_.reset(atom);
  else
    atom_ = TAtomValue::Clone(atom);
}

int TAtomVal::Compare(const TAtomVal& other) const { return TAtomValue::Compare(atom_.get(), other.atom_.get()); }

// Maps the three-way result (0 less, 1 equal, 2 greater) to a truth value. With a result of 2,
// coMore, coMoreEqual and coNotEqual are true and the other three false.
bool TAtomVal::CompareOp(uint8_t operation, const TAtomVal& other) const {
  const int c = Compare(other);
  switch (operation) {
    case coEqual:
      return c == 1;
    case coNotEqual:
      return c != 1;
    case coMore:
      return c == 2;
    case coMoreEqual:
      return c == 1 || c == 2;
    case coLess:
      return c == 0;
    case coLessEqual:
      return c == 0 || c == 1;
    default:
      RaiseError("case Operation of: out of range");
  }
}

// An atom value keeps no point: with take the caller's pointer is emptied and the point is freed
// when this returns, after the data has been read.
void TAtomVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  std::unique_ptr<THDSPoint> own = take ? std::move(point) : point->Clone();
  LoadHere(*own);
}

void TAtomVal::LoadHere(THDSPoint& point) {
  if (atom_ == nullptr) return;
  // The cell is found once for its kind and its data.
  int32_t size = 0;
  uint8_t info = 0;
  // ReadDataInfo fills both size and info by reference, so they are meaningful only after this
  // call.
  const uint8_t* data = point.ReadDataInfo(size, info);
  LoadCell(info, data, size);
}

void TAtomVal::LoadCell(uint8_t info, const uint8_t* data, int32_t size) {
  if (atom_ == nullptr) return;
  // A cell without plain data empties the atom but keeps the object, so its class survives for the
  // next load or SetText.
  if (DataKind(info) != dkData) {
    atom_->Clear();
    return;
  }
  atom_->SetData(data, size);
}

// Data size alone decides the kind: an atom whose data is 0 bytes long is written as having no
// data, and loading that cell clears the atom again.
void TAtomVal::SaveTo(THDSPoint& point) const {
  const int32_t size = TAtomValue::DataSize(atom_.get());
  point.WriteDataKind(TAtomValue::DataPointer(atom_.get()), size, KindOfData(size > 0));
}

std::string TAtomVal::GetText() const { return atom_ == nullptr ? std::string() : atom_->GetText(); }

void TAtomVal::SetText(std::string_view text) {
  if (atom_ == nullptr) RaiseError("нет реализации");
  atom_->SetText(text);
}

void TAtomVal::AssignFrom(const TCustomVal& source, bool deep) {
  TSingleVal::AssignFrom(source, deep);
  // The atom is cloned whether deep is set or not, so two values never share one. A source of
  // another class passes on its header only, and the present atom stays.
  if (auto* from = dynamic_cast<const TAtomVal*>(&source)) atom_ = TAtomValue::Clone(from->atom_.get());
}

void TAtomVal::Clear() {
  if (atom_ != nullptr) atom_->Clear();
}

TAtomValue* ValAtom(const TCustomVal* value) { return value == nullptr ? nullptr : value->HeldAtom(); }

void ApplyValPrecision(TCustomVal* value, int16_t digits) {
  if (TAtomValue* atom = ValAtom(value)) atom->ApplyPrecision(digits);
}

namespace {

// The atom of the value as T; nil for a nil value; anything else that is not a T raises.
template <class T>
T* TypedAtom(const TCustomVal* value) {
  // Only a nil value leads to the caller's default. A value that exists but holds no atom, such as
  // a TAtomVal made empty or a structure value, fails the cast below and raises.
  if (value == nullptr) return nullptr;
  auto* atom = dynamic_cast<T*>(ValAtom(value));
  if (atom == nullptr) RaiseInvalidCast();
  return atom;
}

}  // namespace

Extended ValFloat(const TCustomVal* value, Extended default_value) {
  auto* atom = TypedAtom<TAtomFloat>(value);
  return atom == nullptr ? default_value : atom->Value();
}

std::string ValString(const TCustomVal* value, const std::string& default_value) {
  auto* atom = TypedAtom<TAtomString>(value);
  return atom == nullptr ? default_value : atom->Value();
}

TOperation ValOperation(const TCustomVal* value, TOperation default_value) {
  auto* atom = TypedAtom<TAtomOperation>(value);
  return atom == nullptr ? default_value : atom->Value();
}

bool ValLogic(const TCustomVal* value, bool default_value) {
  auto* atom = TypedAtom<TAtomLogic>(value);
  return atom == nullptr ? default_value : atom->Value();
}

uint32_t ValDate(const TCustomVal* value, uint32_t default_value) {
  auto* atom = TypedAtom<TAtomDate>(value);
  return atom == nullptr ? default_value : atom->Value();
}

uint32_t ValTime(const TCustomVal* value, uint32_t default_value) {
  auto* atom = TypedAtom<TAtomTime>(value);
  return atom == nullptr ? default_value : atom->Value();
}

int64_t ValEvent(const TCustomVal* value, int64_t default_value) {
  auto* atom = TypedAtom<TAtomEvent>(value);
  return atom == nullptr ? default_value : atom->Value();
}

namespace {

// TypedAtom lets a nil value through as nil; a setter has nowhere to write then, so that case
// raises here as well.
template <class T>
T& SettableAtom(TCustomVal* value) {
  T* atom = TypedAtom<T>(value);
  if (atom == nullptr) RaiseInvalidCast();
  return *atom;
}

}  // namespace

void SetValFloat(TCustomVal* value, Extended x) { SettableAtom<TAtomFloat>(value).SetValue(x); }
void SetValString(TCustomVal* value, std::string_view text) { SettableAtom<TAtomString>(value).SetValue(text); }
void SetValLogic(TCustomVal* value, bool truth) { SettableAtom<TAtomLogic>(value).SetValue(truth); }
void SetValDate(TCustomVal* value, uint32_t day_number) { SettableAtom<TAtomDate>(value).SetValue(day_number); }
void SetValTime(TCustomVal* value, uint32_t seconds) { SettableAtom<TAtomTime>(value).SetValue(seconds); }
void SetValEvent(TCustomVal* value, int64_t event) { SettableAtom<TAtomEvent>(value).SetValue(event); }

// --- TValRef ---

std::unique_ptr<TValRef> TValRef::Borrow(TCustomVal* value) { return std::make_unique<TValRef>(TBorrowKey{}, value); }

void TValRef::Own() {
  // A reference that already holds its value returns early; cloning again would free the held
  // value while others may still refer to it.
  if (held_ != nullptr || value_ == nullptr) return;
  held_ = value_->Clone();
  // Val() must now lead to the copy, so that the reference no longer depends on the lifetime of
  // the original.
  value_ = held_.get();
}

// The new reference refers to the value and not to the other reference, so whoever holds the value
// must outlive it.
std::unique_ptr<TValRef> TValRef::Share(const TValRef* ref) { return ref == nullptr ? nullptr : Borrow(ref->value_); }

std::unique_ptr<TCustomVal> TValRef::Take() {
  // Only held_ is emptied; value_ still points at the value, so the reference stays usable just as
  // long as the caller keeps what it took. A second Take returns a clone.
  if (held_ != nullptr) return std::move(held_);
  return TCustomVal::Clone(value_);
}

bool RefLogic(const TValRef* ref) { return ValLogic(TValRef::Val(ref), false); }

Extended RefFloat(const TValRef* ref, Extended default_value) { return ValFloat(TValRef::Val(ref), default_value); }

// --- TValueEngine ---

std::unique_ptr<TCustomVal> TValueEngine::NewValue(TType* type, uint8_t array, uint8_t list_kind, uint8_t method,
                                                   uint8_t complex) {
  std::unique_ptr<TCustomVal> value;
  // The checks run from array to list kind to type, so arrays and lists are made without looking
  // at the type, which may be nil for them. The type matters only when both bytes are 0.
  if (array == 1) {
    auto made = std::make_unique<TArrayVal>();
    made->ElementKind = list_kind;
    value = std::move(made);
  } else if (array != 0) {
    RaiseCaseError("Struct");
  } else if (list_kind == 1) {
    value = std::make_unique<TInnerListVal>();
  } else if (list_kind == 2) {
    value = std::make_unique<TOuterListVal>();
  } else if (list_kind != 0) {
    RaiseCaseError("AElem");
  } else if (type != nullptr && (type->IsScalar() || type->IsExternal())) {
    // No check of method is made for atomic and external types; it is just recorded below. An
    // unknown complex raises inside NewTypeAtom.
    value = std::make_unique<TAtomVal>(NewTypeAtom(type->IDT, complex, 0, nullptr));
  } else if (type != nullptr && type->IsStructured()) {
    if (method == vmInside) RaiseIfElseError("vmInside: точка не реализована. М.б. и не должна быть реализована");
    if (method != vmOutside) RaiseCaseError("AMethod");
    value = std::make_unique<TAtomVal>(std::make_unique<TAtomDataAddr>());
  } else {
    RaiseIfElseError("AAType.isAtom, AAType.isStruct, ... ");
  }
  // The header is set in one place for every branch, after the value exists; a branch that raises
  // leaves nothing behind.
  value->Entity = type;
  value->Method = method;
  value->Complex = complex;
  return value;
}

std::unique_ptr<TCustomVal> TValueEngine::NewValueByPhysic(TType* type, uint8_t physic) {
  const TValuePhysicRec rec = UnpackValuePhysic(physic);
  return NewValue(type, rec.Flag, rec.Multiplicity, rec.Method, rec.Complexity);
}

namespace {

// The type of the global declaration, nil for an IDT outside its table.
TType* DeclaredType(int32_t idt) {
  // IDTs count from 1, so 0 and anything above the table's count give nil before TypeByID is
  // asked.
  TDeclaration* decl = MDecl();
  if (decl == nullptr || idt < 1 || idt > decl->Types->Count()) return nullptr;
  return decl->TypeByID(idt);
}

// The standard types an atomic type may descend from, by IDT, with their atom classes; a type
// descending from several takes the one with the lowest IDT.
constexpr int32_t kFirstStandardAtomIDT = 4;
constexpr int32_t kLastStandardAtomIDT = 14;

// IDT 9 lies inside the standard range but has no atom class, so it falls to nil and is never
// marked as a standard ancestor.
TAtomClass StandardAtomClass(int32_t idt) {
  switch (idt) {
    case 4: return TAtomLogic::Class();
    case 5: return TAtomChar::Class();
    case 6: return TAtomOperation::Class();
    case 7: return TAtomDayOfWeek::Class();
    case 8: return TAtomMonthOfYear::Class();
    case 10: return TAtomString::Class();
    case 11: return TAtomDate::Class();
    case 12: return TAtomTime::Class();
    case 13: return TAtomEvent::Class();
    case 14: return TAtomFloat::Class();
    default: return nullptr;
  }
}

// Marks, in one walk over the type and its ancestors (depth first, as ISA goes), each standard
// atomic type met: bit IDT set when the declaration's type of that IDT is reached.
void MarkStandardAncestors(const TType* type, uint32_t& marks) {
  // The number alone is not enough: the type must be the very object the global declaration holds
  // under that IDT. The walk starts with the type itself, so a standard type counts as its own
  // ancestor.
  const int32_t idt = type->IDT;
  if (idt >= kFirstStandardAtomIDT && idt <= kLastStandardAtomIDT && (marks & (1u << idt)) == 0 &&
      StandardAtomClass(idt) != nullptr && DeclaredType(idt) == type)
    marks |= 1u << idt;
  // Nothing records visited types, so an ancestor reached by two paths is walked twice, and a
  // cycle among ancestors would recurse without end.
  for (int32_t i = 1; i <= type->Ancestors.Count(); ++i)
    if (const TType* a = type->Ancestors.Items(i)) MarkStandardAncestors(a, marks);
}

// The IDT of the standard atomic type that the type (of the global declaration) descends from, 0
// for none: one walk over the ancestors, remembered on the type for the ancestry epoch it was made
// in. A declaration that does not hold every standard atomic type yet may still gain one: its
// types remember nothing.
int32_t StandardAncestorIDT(TType& type) {
  // Four bits hold 0 to 15, enough for the highest standard IDT, 14; the assertion stops the build
  // if the range outgrows them.
  constexpr int kIDTBits = 4;
  static_assert(kLastStandardAtomIDT < (1 << kIDTBits));
  const uint64_t epoch = AncestryEpoch();
  // Epoch and IDT share one atomic word, so a reader never sees the epoch of one result with the
  // IDT of another; relaxed order is enough because nothing else is published with it.
  const uint64_t memo = type.StandardAncestorMemo.load(std::memory_order_relaxed);
  // The upper bits hold epoch + 1, so a zero memo does not pass for a result of epoch 0. For epoch
  // 2 and IDT 10 the memo is 3 * 16 + 10 = 58; reading it gives 58 >> 4 = 3 and 58 & 15 = 10.
  if (memo >> kIDTBits == epoch + 1) return static_cast<int32_t>(memo & ((1u << kIDTBits) - 1));
  uint32_t marks = 0;
  MarkStandardAncestors(&type, marks);
  // The lowest set bit is the lowest IDT: a type below both 10 and 14 has marks 1024 + 16384, with
  // 10 trailing zeros, and becomes a string. Zero marks need their own case, as countr_zero would
  // return 32.
  const int32_t standard = marks == 0 ? 0 : std::countr_zero(marks);
  if (const TDeclaration* decl = MDecl(); decl != nullptr && decl->Types->Count() >= kLastStandardAtomIDT)
    type.StandardAncestorMemo.store((epoch + 1) << kIDTBits | static_cast<uint64_t>(standard),
                                    std::memory_order_relaxed);
  return standard;
}

// An external type, or a type below one (the document type below "Внешние данные"): its values
// are external atoms.
bool IsExternalType(const TType* type) {
  // Like the standard walk, this climbs through all ancestors, but it stops at the first external
  // one.
  if (type->IsExternal()) return true;
  for (int32_t i = 1; i <= type->Ancestors.Count(); ++i)
    if (const TType* a = type->Ancestors.Items(i); a != nullptr && IsExternalType(a)) return true;
  return false;
}

}  // namespace

// The order of the tests decides: an enumeration or external type that also descends from a
// standard type gets the standard atom, and TAtomIndex or TAtomExternal only when no standard
// ancestor is found.
TAtomClass TValueEngine::AtomClassOf(int32_t idt) {
  TType* type = DeclaredType(idt);
  if (type == nullptr) return nullptr;
  if (type->IsStructured()) return TAtomDataAddr::Class();
  // By the standard type the type descends from, read off the type's ancestors.
  if (const int32_t standard = StandardAncestorIDT(*type)) return StandardAtomClass(standard);
  if (type->Kind == tkcEnumeration) return TAtomIndex::Class();
  if (IsExternalType(type)) return TAtomExternal::Class();
  return nullptr;
}

std::unique_ptr<TAtomValue> TValueEngine::NewTypeAtom(int32_t idt, uint8_t complex, int32_t size, const void* data) {
  TAtomClass cls = AtomClassOf(idt);
  if (cls == nullptr) RaiseErrorFmt("Тип %d не задает класс атома", idt);
  switch (complex) {
    case vcSimple:
      return cls->CreateWithData(data, size);
    case vcInterval:
      // CreateFromData is given no size, so empty data is passed as a null pointer rather than as
      // a pointer with nothing to read behind it.
      return TAtomRange::CreateFromData(cls, size > 0 ? data : nullptr);
    default:
      RaiseCaseError("AComplex");
  }
}

std::unique_ptr<TAtomValue> TValueEngine::NewAtom(TType* type, uint8_t complex, int32_t size, const void* data) {
  if (type != nullptr && (type->IsScalar() || type->IsExternal())) return NewTypeAtom(type->IDT, complex, size, data);
  // A nil type also ends here and gives a data address; complex is ignored on this path.
  return TAtomDataAddr::Class()->CreateWithData(data, size);
}

std::unique_ptr<TAtomVal> TValueEngine::NewAtomVal(TType* type, uint8_t complex, int32_t size, const void* data) {
  auto value = std::make_unique<TAtomVal>(NewAtom(type, complex, size, data));
  // Method and Complex keep their defaults even when the atom is an interval; WrapAtom is the way
  // to record another complexity.
  value->Entity = type;
  return value;
}

std::unique_ptr<TAtomValue> TValueEngine::NewAtomForAttr(TAttr* attr) {
  TType* type = attr->ValueType();
  // An attribute without a value type passes IDT 0, which names no type, so NewTypeAtom raises
  // instead of returning nil.
  return NewTypeAtom(type == nullptr ? 0 : type->IDT, attr->IsInterval() ? vcInterval : vcSimple, 0, nullptr);
}

std::unique_ptr<TAtomVal> TValueEngine::WrapAtom(TDeclEntity* entity, std::unique_ptr<TAtomValue> atom,
                                                 uint8_t complex) {
  auto value = std::make_unique<TAtomVal>(std::move(atom));
  value->Entity = entity;
  value->Complex = complex;
  return value;
}

TValueEngine& ValueEngine() {
  static TValueEngine engine;
  return engine;
}

std::unique_ptr<TAtomValue> IntervalFromCell(TAttr* attr, const PCell cell) {
  std::unique_ptr<TAtomValue> atom = ValueEngine().NewAtomForAttr(attr);
  // The atom's class and interval form come from the attribute, so the cell must have been written
  // for a matching attribute.
  LoadAtomFromCell(*atom, cell);
  return atom;
}

void InitValueEngineUnit() {
  TValueObjectHooks hooks;
  hooks.ValueClass = TCustomValue::StaticClass();
  // The hooks cast without checking, so they may be called only with objects of ValueClass or its
  // descendants.
  hooks.ToCell = [](const TObject& value) { return TCustomValue::ToCell(&static_cast<const TCustomValue&>(value)); };
  hooks.LoadFromCell = [](TObject& value, const PCell cell) { static_cast<TCustomValue&>(value).LoadFromCell(cell); };
  hooks.IsEmpty = [](const TObject& value) { return CustomValueIsEmpty(&static_cast<const TCustomValue&>(value)); };
  SetValueObjectHooks(std::move(hooks));
}

// Replaces the hooks with an empty set; value objects must not be streamed as cells after this
// point.
void DoneValueEngineUnit() { SetValueObjectHooks({}); }

}  // namespace qx
