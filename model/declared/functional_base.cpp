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
  std::unique_ptr<TFunctional> owned(func);
  owned->Owner = Owner;
  owned->Role = Role;
  owned->AfterConstruction();
  return owned;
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

// --- TFuncDecl and TFuncDelcList ---

int32_t TFuncDelcList::Add(std::unique_ptr<TFuncDecl> Decl) {
  if (Decl == nullptr) RaiseAlgorithmError("assigned(Decl)");
  items_.push_back(std::move(Decl));
  const auto index = static_cast<int32_t>(items_.size());
  items_.back()->RegIndex = index;
  return index;
}

TFuncDecl* TFuncDelcList::GetItem(int32_t Index) const {
  if (Index < 1 || Index > Count()) RaiseListIndexError(Index - 1);
  return items_[static_cast<size_t>(Index - 1)].get();
}

void TFuncDelcList::Replace(int32_t Index, std::unique_ptr<TFuncDecl> Decl) {
  if (Index < 1 || Index > Count()) RaiseListIndexError(Index - 1);
  if (Decl == nullptr) RaiseAlgorithmError("assigned(Decl)");
  Decl->RegIndex = Index;
  items_[static_cast<size_t>(Index - 1)] = std::move(Decl);
}

// --- TFuncEx ---

TAtomValue* TFuncEx::GetProperty(int32_t) const { throw EAbstractError("Abstract error"); }

void TFuncEx::SetPropertyObject(int32_t, std::unique_ptr<TAtomValue>) { throw EAbstractError("Abstract error"); }

void TFuncEx::GetPropertyName(int32_t, std::string&) const { throw EAbstractError("Abstract error"); }

void TFuncEx::GetPropertyDomain(int32_t, std::string& Text) const {
  Text = "Разработчик не утрудился написанием ОДЗ";
}

bool TFuncEx::CheckProperty(int32_t, const TAtomValue*) const { return true; }

std::unique_ptr<TAtomValue> TFuncEx::DefaultProperty(int32_t) const { RaiseError("вызов абстрактной функции"); }

void TFuncEx::SetPropertyValue(int32_t Index, std::unique_ptr<TAtomValue> Value) {
  // Value is a local owner: whatever is not handed on is freed on every way out.
  if (!CheckProperty(Index, Value.get())) RaiseError("значение не может быть установлено свойтсву");
  if (TAtomValue* current = GetProperty(Index)) {
    current->Assign(Value.get());
    return;
  }
  SetPropertyObject(Index, std::move(Value));
}

void TFuncEx::SetPropertyText(int32_t Index, std::string_view Text) {
  TAtomValue* atom = GetProperty(Index);
  if (atom == nullptr) return;
  if (auto* text = dynamic_cast<TAtomString*>(atom))
    text->SetValue(Text);
  else
    atom->SetText(Text);
}

std::unique_ptr<TFuncDecl> TFuncEx::CreateDecl() const {
  auto decl = std::make_unique<TFuncDecl>();
  decl->Caption = ClassName();
  decl->Sign = decl->Caption;
  decl->Description = decl->Caption;
  decl->FuncClass = ClassTypeOf(this);
  return decl;
}

TFuncEx* TFuncEx::BindAttr(TType*, TAttr*) { return this; }

void TFuncEx::AfterConstruction() {
  for (int32_t i = 1; i <= PropertyCount(); ++i)
    if (GetProperty(i) == nullptr) SetPropertyValue(i, DefaultProperty(i));
}

void TFuncEx::AssignFrom(const TFunctional& Source) {
  TFunctional::AssignFrom(Source);
  const auto* s = dynamic_cast<const TFuncEx*>(&Source);
  if (s == nullptr) throw EInvalidCast("Invalid class typecast");
  if (s == this) return;
  Decl = s->Decl;
  StoredClassName = s->StoredClassName;
  StoredPropTexts = s->StoredPropTexts;
  if (s->PropertyCount() != PropertyCount()) return;
  for (int32_t i = 1; i <= PropertyCount(); ++i) GetProperty(i)->Assign(s->GetProperty(i));
}

int32_t FuncRegIndex(const TFunctional* Func) {
  const auto* fx = dynamic_cast<const TFuncEx*>(Func);
  return fx == nullptr || fx->Decl == nullptr ? 0 : fx->Decl->RegIndex;
}

bool FuncHasRegIndex(int32_t Index, const TFunctional* Func) {
  if (Index == 0) return Func == nullptr;
  return Func != nullptr && FuncRegIndex(Func) == Index;
}

bool SameFuncClass(const TFunctional* A, const TFunctional* B) {
  if (A == nullptr || B == nullptr) return A == nullptr && B == nullptr;
  return FuncRegIndex(A) == FuncRegIndex(B);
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

namespace {

void RequireFuncClass(TClass Class) {
  if (Class == nullptr || !Class->InheritsFrom(TFunctional::StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(Class));
}

// The declaration a class registers with: its own CreateDecl on a prototype made without owner,
// naming the class whatever the class's FillDecl said.
std::unique_ptr<TFuncDecl> DeclOfClass(TClass Class) {
  RequireFuncClass(Class);
  std::unique_ptr<TFuncDecl> decl;
  if (Class->InheritsFrom(TFuncEx::StaticClass())) {
    std::unique_ptr<TFunctional> prototype = TFunctional::Create(Class, nullptr, 0);
    decl = static_cast<TFuncEx&>(*prototype).CreateDecl();
  } else {
    decl = std::make_unique<TFuncDecl>();
    decl->Caption = Class->ClassName();
  }
  decl->FuncClass = Class;
  decl->RegName = Class->ClassName();
  return decl;
}

}  // namespace

int32_t TFuncManager::RegisterFuncClass(uint8_t Kind, TClass Class) {
  List(Kind);
  return RegisterDecl(Kind, DeclOfClass(Class));
}

int32_t TFuncManager::RegisterDecl(uint8_t Kind, std::unique_ptr<TFuncDecl> Decl) {
  TKindList& list = List(Kind);
  if (Decl == nullptr) RaiseAlgorithmError("assigned(Decl)");
  if (Decl->FuncClass != nullptr) RequireFuncClass(Decl->FuncClass);
  const std::string name = Decl->RegName;
  const int32_t index = list.decls.Add(std::move(Decl));
  if (!name.empty()) list.by_name.emplace(name, index);
  return index;
}

int32_t TFuncManager::PlugFuncClass(uint8_t Kind, TClass Class) {
  TKindList& list = List(Kind);
  RequireFuncClass(Class);
  const int32_t index = IndexOfClassName(Class->ClassName(), Kind);
  if (index == 0) RaiseErrorFmt("Функционал %s не зарегистрирован", Class->ClassName());
  list.decls.Replace(index, DeclOfClass(Class));
  return index;
}

const TFuncDelcList& TFuncManager::DeclsOfKind(uint8_t Kind) const {
  if (Kind > fkSource) RaiseListIndexError(Kind);
  return lists_[Kind].decls;
}

int32_t TFuncManager::Count(uint8_t Kind) const { return List(Kind).decls.Count(); }

TClass TFuncManager::FuncClass(uint8_t Kind, int32_t Index) const {
  return List(Kind).decls.GetItem(Index)->FuncClass;
}

int32_t TFuncManager::IndexOfClass(TClass Class, uint8_t Kind) const {
  const TFuncDelcList& decls = List(Kind).decls;
  if (Class == nullptr) return 0;
  for (int32_t i = 1; i <= decls.Count(); ++i)
    if (decls.GetItem(i)->FuncClass == Class) return i;
  return 0;
}

int32_t TFuncManager::IndexOfClassName(std::string_view Name, uint8_t Kind) const {
  const TKindList& list = List(Kind);
  if (Name.empty()) return 0;
  const auto it = list.by_name.find(std::string(Name));
  return it == list.by_name.end() ? 0 : it->second;
}

int32_t TFuncManager::IndexOfClassAnyKind(TClass Class) const {
  for (uint8_t kind : {fkIncoming, fkOutgoing, fkSource})
    if (const int32_t index = IndexOfClass(Class, kind); index != 0) return index;
  return 0;
}

std::unique_ptr<TFunctional> TFuncManager::CreateFunc(uint8_t Kind, int32_t Index, uint8_t Role,
                                                      TAttr* Owner) const {
  if (Index == 0) return nullptr;
  TFuncDecl* decl = List(Kind).decls.GetItem(Index);
  if (decl->FuncClass == nullptr) {
    // A position whose class is not built: the bare base stands in and keeps the position's name.
    std::unique_ptr<TFunctional> made = TFunctional::Create(BaseFuncClass(Kind), Owner, Role);
    auto& standin = static_cast<TFuncEx&>(*made);
    standin.Decl = decl;
    standin.StoredClassName = decl->RegName;
    return made;
  }
  std::unique_ptr<TFunctional> made = TFunctional::Create(decl->FuncClass, Owner, Role);
  if (auto* fx = dynamic_cast<TFuncEx*>(made.get())) fx->Decl = decl;
  return made;
}

std::unique_ptr<TFunctional> TFuncManager::CreateFuncByName(uint8_t Kind, std::string_view ClassName,
                                                            uint8_t Role, TAttr* Owner) const {
  return CreateFunc(Kind, IndexOfClassName(ClassName, Kind), Role, Owner);
}

std::unique_ptr<TFuncEx> TFuncManager::CreatePlaceholderFunc(std::string_view ClassName, TAttr* Owner,
                                                             uint8_t Role, uint8_t Kind) const {
  const TClass base = BaseFuncClass(Kind);
  const uint8_t role = Kind == fkIncoming ? Role : 0;
  const int32_t index = IndexOfClass(base, Kind);
  std::unique_ptr<TFunctional> made =
      index != 0 ? CreateFunc(Kind, index, role, Owner) : TFunctional::Create(base, Owner, role);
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

bool TFuncManager::IsBaseFuncClass(TClass Class) const {
  if (Class == nullptr) return false;
  for (uint8_t kind : {fkIncoming, fkOutgoing, fkSource})
    if (BaseFuncClass(kind) == Class) return true;
  return false;
}

void TFuncManager::RememberStandardPositions() {
  auto out = [&](const char* name) { return IndexOfClassName(name, fkOutgoing); };
  auto in = [&](const char* name) { return IndexOfClassName(name, fkIncoming); };
  std_.atom_equal = out("TOutFunc_AtomEqual");
  std_.list_equal = out("TOutFunc_ListEqual");
  std_.atom_equal_context = out("TOutFunc_AtomEqualContext");
  std_.have_data = out("TOutFunc_HaveData");
  std_.not_have_data = out("TOutFunc_NotHaveData");
  std_.logic_locker = out("TOutFunc_EqualWithLogicLocker");
  std_.logic_not = out("TOutFunc_LogicNot");
  std_.simple_equal = in("TInFunc_AnySimpleEqualWithoutUnset");
  std_.list_of_values = in("TInFunc_ListOfValues");
  std_.deleted = in("TInFunc_Deleted");
}

int32_t TFuncManager::EqualityFuncIndex(bool IsList, bool WithContext) const {
  if (IsList) return std_.list_equal;
  return WithContext ? std_.atom_equal_context : std_.atom_equal;
}

int32_t TFuncManager::OutFuncIndexOrDefault(int32_t Index, bool IsList) const {
  return Index != 0 ? Index : EqualityFuncIndex(IsList, false);
}

bool TFuncManager::IsStandardOutFunc(int32_t Index) const {
  if (Index == 0) return true;
  for (int32_t p : {std_.atom_equal, std_.list_equal, std_.have_data, std_.not_have_data, std_.logic_locker,
                    std_.logic_not})
    if (p != 0 && p == Index) return true;
  return false;
}

bool TFuncManager::IsPlainEqualityFunc(int32_t Index) const {
  if (Index < 0 || Index > 255) return false;
  return (std_.list_equal != 0 && Index == std_.list_equal) || (std_.atom_equal != 0 && Index == std_.atom_equal);
}

int32_t TFuncManager::StdIncomingIndex(bool IsList) const { return IsList ? std_.list_of_values : std_.simple_equal; }

TFuncManager& FuncManager() {
  // Made on first use and never freed: functionals may be cloned while the program ends.
  static TFuncManager* manager = new TFuncManager;
  return *manager;
}

}  // namespace qx
