/*
 * Computes values that depend on a setting or on the surroundings: a constant text, an attribute's
 * IDA, the current user's address and the superobject's address. Each class extends the base
 * declaration, names its result type and builds the value in Compute through the value engine. The
 * two constant classes keep their setting as property 1 in a shared template. Compute may consult
 * the thread's session context and the global declaration, so one functional can give different
 * results on different calls. A separate lookup maps a type identifier to an atom class.
 */
#include "engine/functionals/source_funcs.h"

#include "engine/functionals/func_services.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/session_context.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Types of this kind hold external values.
constexpr uint8_t kTypeKindExternal = 6;

// The type of the IDT in the global declaration; nil without one.
TType* StandardType(int32_t idt) {
  // Identifiers run from 1 to Count. With 20 types, 0 and 21 both give nil instead of reaching
  // ByID.
  TDeclaration* decl = MDecl();
  return decl == nullptr || idt < 1 || idt > decl->Types->Count() ? nullptr : decl->Types->ByID(idt);
}

// The moment "*" stands for: the thread's transaction time stamp, else now.
TDateTime ConstMoment() {
  // Taking the transaction's stamp first makes all "*" constants computed within one transaction
  // agree, however long it runs.
  TSessionContext* context = ThreadContext();
  if (context != nullptr && context->Transaction() != nullptr) return context->Transaction()->Time();
  return NowDateTime();
}

std::string NewGUIDText() {
  TGUID guid;
  try {
    guid = NewGUID();
  } catch (const std::exception&) {
    // Whatever standard exception the platform throws, the caller sees this one error. RaiseError
    // does not return, so guid is set whenever the conversion below is reached.
    RaiseError("GUID не получен");
  }
  return GUIDToString(guid);
}

std::unique_ptr<TCustomVal> WrapAddress(TType* type, std::unique_ptr<TAtomDataAddr> address) {
  // A nil address becomes an empty address atom, so callers get a wrapped value with an atom
  // inside and not a nil result.
  std::unique_ptr<TAtomValue> atom = address != nullptr ? std::move(address) : std::make_unique<TAtomDataAddr>();
  return ValueEngine().WrapAtom(type, std::move(atom), vcSimple);
}

}  // namespace

// --- TSourceFunc ---

std::unique_ptr<TFuncDecl> TSourceFunc::CreateDecl() const {
  auto decl = std::make_unique<TSourceFuncDecl>();
  FillDecl(*decl);
  return decl;
}

// Overrides call this first and then replace the captions and FuncClass.
void TSourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  decl.Caption = "Custom Source Function";
  decl.Sign = decl.Caption;
  decl.Description = decl.Caption;
  decl.FuncClass = TSourceFunc::StaticClass();
}

std::unique_ptr<TCustomVal> TSourceFunc::Compute(TStructVal*, TType*) { AbstractError(); }
TType* TSourceFunc::ResultType() const { AbstractError(); }

// --- the property of the two constant classes ---

template <class A>
TAtomValue* TSourceFuncWithValue<A>::GetProperty(int32_t index) const {
  // The template has a single property, numbered 1. The returned atom stays owned by the
  // functional and is nil while unset.
  if (index != 1) RaiseCaseError("index");
  return value_.get();
}

template <class A>
void TSourceFuncWithValue<A>::SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value) {
  if (index != 1) RaiseCaseError("index");
  // The class is checked before ownership is released: on a mismatch the argument is still freed
  // by its own pointer and the stored value stays unchanged. Nil passes the check and clears the
  // property.
  if (value != nullptr && dynamic_cast<A*>(value.get()) == nullptr) RaiseInvalidCast();
  value_.reset(static_cast<A*>(value.release()));
}

template <class A>
void TSourceFuncWithValue<A>::GetPropertyName(int32_t index, std::string& text) const {
  if (index != 1) RaiseCaseError("index");
  text = "значение";
}

template <class A>
std::unique_ptr<TAtomValue> TSourceFuncWithValue<A>::DefaultProperty(int32_t index) const {
  if (index != 1) RaiseCaseError("index");
  // Makes a fresh atom for the caller without storing it, so GetProperty can still answer nil
  // afterwards.
  return std::make_unique<A>();
}

// The member bodies live in this source file, so other units can link only to the instantiations
// listed here. Using the template with another atom class needs another line.
template class TSourceFuncWithValue<TAtomString>;
template class TSourceFuncWithValue<TAtomIndex>;

// --- TAtomConstSourceFunc ---

void TAtomConstSourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "Константное значение";
  // The base has already copied its own caption into Sign and Description, so both must be
  // assigned again once Caption changes.
  decl.Sign = decl.Description = decl.Caption;
  decl.FuncClass = TAtomConstSourceFunc::StaticClass();
}

void TAtomConstSourceFunc::GetText(std::string& text) const { text = Value() == nullptr ? "" : Value()->GetText(); }

TType* TAtomConstSourceFunc::ResultType() const { return StandardType(kIDTAtomic); }

// The value is built for the caller's value_type, not for ResultType. Three texts are markers and
// are replaced at each computation; other text is handed to the value as it stands. "*" and "*uid"
// must match exactly, whereas the class name marker is trimmed and lowercased first, so "
// *GetClassName " matches but "*UID" is plain text.
std::unique_ptr<TCustomVal> TAtomConstSourceFunc::Compute(TStructVal* obj, TType* value_type) {
  std::unique_ptr<TCustomVal> value = ValueEngine().NewValueByPhysic(value_type, ResultPhysic());
  const std::string text = Value() == nullptr ? std::string() : Value()->GetText();
  TAtomValue* atom = ValAtom(value.get());
  // A value without an atom skips the markers and takes the text literally. For "*", a date atom
  // gets the day number and a time atom the seconds of the same moment; an atom of neither class
  // keeps the asterisk itself.
  if (atom != nullptr && text == "*") {
    const TDateTime moment = ConstMoment();
    if (auto* date = dynamic_cast<TAtomDate*>(atom))
      date->SetValue(time_engine::DateTimeToDayNumber(moment));
    else if (auto* time = dynamic_cast<TAtomTime*>(atom))
      time->SetValue(time_engine::DateTimeToSeconds(moment));
    else
      atom->SetText(text);
  } else if (atom != nullptr && text == "*uid") {
    // A new identifier is made on every call, so two computations of the same constant differ.
    atom->SetText(NewGUIDText());
  } else if (atom != nullptr && LowerCase(Trim(text)) == "*getclassname") {
    // The name comes from the type of the structure being computed for, not from value_type.
    TType* type = obj == nullptr ? nullptr : obj->Type();
    atom->SetText(EntityName(type));
  } else {
    value->SetText(text);
  }
  return value;
}

// --- TAttrIDASourceFunc ---

void TAttrIDASourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "IDA атрибута";
  decl.Sign = decl.Description = decl.Caption;
  decl.FuncClass = TAttrIDASourceFunc::StaticClass();
}

// Shows the stored UID, or 0 when unset; the IDA itself is looked up only in Compute.
void TAttrIDASourceFunc::GetText(std::string& text) const {
  text = Format("UID = %d", static_cast<int64_t>(Value() == nullptr ? 0 : Value()->Value()));
}

TType* TAttrIDASourceFunc::ResultType() const { return StandardType(kIDTModelEntity); }

// The setting holds a UID, which is resolved in the global declaration on each call, and the
// attribute found supplies the IDA. When the number is 0, there is no declaration, or the entity
// is not an attribute, the atom is wrapped as constructed.
std::unique_ptr<TCustomVal> TAttrIDASourceFunc::Compute(TStructVal*, TType*) {
  auto atom = std::make_unique<TAtomIndex>();
  const uint32_t number = Value() == nullptr ? 0 : Value()->Value();
  TDeclaration* decl = MDecl();
  if (number != 0 && decl != nullptr)
    if (const auto* attr = dynamic_cast<const TAttr*>(decl->EntityByUID(number))) atom->SetValue(attr->IDA);
  return ValueEngine().WrapAtom(ResultType(), std::move(atom), vcSimple);
}

// --- TSourceFunc_CurrentUserAddr ---

void TSourceFunc_CurrentUserAddr::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "текущий пользователь";
  decl.Sign = decl.Description = decl.Caption;
  decl.FuncClass = TSourceFunc_CurrentUserAddr::StaticClass();
}

TType* TSourceFunc_CurrentUserAddr::ResultType() const { return FuncServices().UserRefType(); }

std::unique_ptr<TCustomVal> TSourceFunc_CurrentUserAddr::Compute(TStructVal*, TType*) {
  TSessionContext* context = ThreadContext();
  const int32_t user = context == nullptr ? 0 : context->User();
  // User 0 and a thread without a session context are treated alike: both give an empty address.
  return WrapAddress(ResultType(), user == 0 ? nullptr : TAtomDataAddr::CreateFor(static_cast<uint32_t>(user)));
}

// --- TSourceFunc_SuperObjectAddr ---

void TSourceFunc_SuperObjectAddr::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "Суперобъект";
  decl.Sign = decl.Description = decl.Caption;
  decl.FuncClass = TSourceFunc_SuperObjectAddr::StaticClass();
}

TType* TSourceFunc_SuperObjectAddr::ResultType() const { return StandardType(kIDTSuperclass); }

std::unique_ptr<TCustomVal> TSourceFunc_SuperObjectAddr::Compute(TStructVal*, TType*) {
  // WrapAddress turns a nil superobject address into an empty one.
  return WrapAddress(ResultType(), FuncServices().SuperObjectAddr());
}

// --- AtomClassForType ---

TAtomClass AtomClassForType(int32_t idt) {
  // Finds the atom class by ancestry, so a type derived from standard type 11 gets TAtomDate just
  // as type 11 itself does. The answer is nil for an unknown identifier or a type that fits
  // nothing, and callers must expect that.
  TType* type = StandardType(idt);
  if (type == nullptr) return nullptr;
  struct TStandard {
    int32_t IDT;
    TAtomClass Class;
  };
  const TStandard standard[] = {
      {4, TAtomLogic::Class()},      {5, TAtomChar::Class()},        {6, TAtomOperation::Class()},
      {7, TAtomDayOfWeek::Class()},  {8, TAtomMonthOfYear::Class()}, {kIDTString, TAtomString::Class()},
      {11, TAtomDate::Class()},      {12, TAtomTime::Class()},       {13, TAtomEvent::Class()},
      {14, TAtomFloat::Class()},
  };
  // The first matching root wins, so the order of the table decides if a type descends from two of
  // them. Roots that the declaration lacks are skipped.
  for (const TStandard& s : standard) {
    TType* root = StandardType(s.IDT);
    if (root != nullptr && type->ISA(root)) return s.Class;
  }
  // Tested after the table, so an external type that descends from a listed standard type gets
  // that type's atom class instead.
  if (type->Kind == kTypeKindExternal) return TAtomExternal::Class();
  return nullptr;
}

}  // namespace qx
