#include "model/declared/functional_base.h"

#include "foundation/cells/errors.h"
#include "model/atoms/atoms.h"
#include "model/declared/decl_attrs.h"
#include "model/atoms/value_physic.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

// --- TFunctional ---

TClass TFunctional::StaticClass() {
  static const TMetaClass meta(TClassTag<TFunctional, TObject>{}, "TFunctional");
  return &meta;
}

TClass TFuncEx::StaticClass() {
  static const TMetaClass meta(TClassTag<TFuncEx, TFunctional>{}, "TFuncEx");
  return &meta;
}

namespace {

// The two meta-classes exist before any object asks for its class, so that a bare TFuncEx is not
// taken for an instance of a class made earlier.
const bool kBaseClassesMade = TFunctional::StaticClass() != nullptr && TFuncEx::StaticClass() != nullptr;

}  // namespace

std::unique_ptr<TFunctional> TFunctional::Create(TClass cls, TAttr* Owner, uint8_t Role) {
  if (cls == nullptr || !cls->InheritsFrom(StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(cls));
  std::unique_ptr<TObject> made(cls->Create());
  auto* func = dynamic_cast<TFunctional*>(made.get());
  if (func == nullptr) RaiseAlgorithmError("made is TFunctional");
  made.release();
  func->Owner = Owner;
  func->Role = Role;
  return std::unique_ptr<TFunctional>(func);
}

void TFunctional::GetText(std::string& Text) const { Text = ClassName(); }

std::string TFunctional::Text(const TFunctional* Func) {
  if (Func == nullptr) return "[nil]";
  std::string text;
  Func->GetText(text);
  return text;
}

void TFunctional::AssignFrom(const TFunctional& Source) {
  Role = Source.Role;
  Owner = Source.Owner;
}

std::unique_ptr<TFunctional> TFunctional::Clone() const {
  (void)kBaseClassesMade;
  TClass cls = ClassTypeOf(this);
  if (cls->TypeInfo() != typeid(*this)) RaiseAlgorithmError("the functional's class has its meta-class");
  std::unique_ptr<TFunctional> copy = Create(cls, Owner, Role);
  copy->AssignFrom(*this);
  return copy;
}

std::unique_ptr<TFunctional> TFunctional::Clone(const TFunctional* Func) {
  return Func == nullptr ? nullptr : Func->Clone();
}

uint8_t TFunctional::Physic() const { return Owner == nullptr ? 0 : Owner->Physic; }
bool TFunctional::IsInterval() const { return PhysicComplexity(Physic()) == vcInterval; }
uint8_t TFunctional::CountKind() const { return PhysicMultiplicity(Physic()); }
bool TFunctional::IsOutside() const { return PhysicMethod(Physic()) == vmOutside; }
int16_t TFunctional::Exactness() const { return Owner == nullptr ? 0 : Owner->Exactness; }
uint8_t TFunctional::ExactnessByte() const { return static_cast<uint8_t>(Exactness() & 0xFF); }
uint8_t TFunctional::KeyComplex() const { return Owner == nullptr ? 0 : Owner->KeyComplex; }
TType* TFunctional::KeyType() const { return Owner == nullptr ? nullptr : Owner->KeyType; }
TType* TFunctional::AType() const { return Owner == nullptr ? nullptr : Owner->AType; }
TType* TFunctional::ValueType() const { return Owner == nullptr ? nullptr : Owner->ValueType(); }
int32_t TFunctional::IDA() const { return Owner == nullptr ? 0 : Owner->IDA; }

// --- TFuncEx ---

TAtomValue* TFuncEx::GetProperty(int32_t) const { throw EAbstractError("Abstract error"); }

void TFuncEx::AssignFrom(const TFunctional& Source) {
  TFunctional::AssignFrom(Source);
  const auto* s = dynamic_cast<const TFuncEx*>(&Source);
  if (s == nullptr || s == this) return;
  StoredClassName = s->StoredClassName;
  StoredPropTexts = s->StoredPropTexts;
  if (s->PropertyCount() != PropertyCount()) return;
  for (int32_t i = 1; i <= PropertyCount(); ++i) GetProperty(i)->Assign(s->GetProperty(i));
}

// --- TFuncManager ---

const TFuncManager::TKindList& TFuncManager::List(uint8_t Kind) const {
  if (Kind > fkSource) RaiseCaseError("AKind");
  return lists_[Kind];
}

TFuncManager::TKindList& TFuncManager::List(uint8_t Kind) {
  if (Kind > fkSource) RaiseCaseError("AKind");
  return lists_[Kind];
}

int32_t TFuncManager::RegisterFuncClass(uint8_t Kind, TClass Class) {
  TKindList& list = List(Kind);
  if (Class == nullptr || !Class->InheritsFrom(TFunctional::StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(Class));
  list.classes.push_back(Class);
  const auto index = static_cast<int32_t>(list.classes.size());
  list.by_name.emplace(Class->ClassName(), index);
  return index;
}

int32_t TFuncManager::Count(uint8_t Kind) const { return static_cast<int32_t>(List(Kind).classes.size()); }

TClass TFuncManager::FuncClass(uint8_t Kind, int32_t Index) const {
  const TKindList& list = List(Kind);
  if (Index < 1 || Index > static_cast<int32_t>(list.classes.size()))
    throw EListError(Format("List index out of bounds (%d)", Index - 1));
  return list.classes[static_cast<size_t>(Index - 1)];
}

int32_t TFuncManager::IndexOfClassName(std::string_view Name, uint8_t Kind) const {
  const TKindList& list = List(Kind);
  if (Name.empty()) return 0;
  const auto it = list.by_name.find(std::string(Name));
  return it == list.by_name.end() ? 0 : it->second;
}

std::unique_ptr<TFunctional> TFuncManager::CreateFunc(uint8_t Kind, int32_t Index, uint8_t Role,
                                                      TAttr* Owner) const {
  if (Index == 0) return nullptr;
  return TFunctional::Create(FuncClass(Kind, Index), Owner, Role);
}

std::unique_ptr<TFunctional> TFuncManager::CreateFuncByName(uint8_t Kind, std::string_view ClassName,
                                                            uint8_t Role, TAttr* Owner) const {
  return CreateFunc(Kind, IndexOfClassName(ClassName, Kind), Role, Owner);
}

std::unique_ptr<TFuncEx> TFuncManager::CreatePlaceholderFunc(std::string_view ClassName, TAttr* Owner,
                                                             uint8_t Role, uint8_t Kind) const {
  std::unique_ptr<TFunctional> made = TFunctional::Create(BaseFuncClass(Kind), Owner, Kind == fkIncoming ? Role : 0);
  std::unique_ptr<TFuncEx> placeholder(static_cast<TFuncEx*>(made.release()));
  placeholder->StoredClassName = ClassName;
  return placeholder;
}

void TFuncManager::SetBaseFuncClass(uint8_t Kind, TClass Class) {
  TKindList& list = List(Kind);
  if (Class == nullptr || !Class->InheritsFrom(TFuncEx::StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(Class));
  list.base = Class;
}

TClass TFuncManager::BaseFuncClass(uint8_t Kind) const {
  const TKindList& list = List(Kind);
  return list.base != nullptr ? list.base : TFuncEx::StaticClass();
}

TFuncManager& FuncManager() {
  // Made on first use and never freed: functionals may be cloned while the program ends.
  static TFuncManager* manager = new TFuncManager;
  return *manager;
}

}  // namespace qx
