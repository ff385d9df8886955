/*
 * Creates, copies and compares attribute functionals by their run-time class, and keeps the
 * registry that numbers those classes. Registration turns a class into a declaration by asking a
 * temporary prototype, appends it to the list of its kind and indexes it by name. Creation goes
 * the other way: a name becomes a position, the position gives a declaration, and its class is
 * built through TFunctional::Create. The functional keeps a raw pointer to that declaration, and
 * its position is read back through it for comparisons. Lists must therefore be filled and classes
 * plugged in before functionals are made, and the standard positions looked up after the names are
 * registered.
 */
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
  // One static object per class, so its address identifies the class: IndexOfClass compares these
  // pointers directly. The second tag argument names the parent, TObject here.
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

// The class is checked before anything is built, so a nil or foreign class raises without leaving
// an object behind. Owner and role are set ahead of AfterConstruction, which lets an override read
// them, for instance through Physic.
std::unique_ptr<TFunctional> TFunctional::Create(TClass cls, TAttr* owner, uint8_t role) {
  if (cls == nullptr || !cls->InheritsFrom(StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(cls));
  std::unique_ptr<TObject> made(cls->Create());
  // made still owns the object while the cast is tested, so a failed cast frees it. Ownership
  // moves to the typed pointer only after that.
  auto* func = dynamic_cast<TFunctional*>(made.get());
  if (func == nullptr) RaiseAlgorithmError("made is TFunctional");
  made.release();
  std::unique_ptr<TFunctional> owned(func);
  owned->Owner = owner;
  owned->Role = role;
  owned->AfterConstruction();
  return owned;
}

void TFunctional::GetText(std::string& text) const { text = ClassName(); }

std::string TFunctional::Text(const TFunctional* func) {
  if (func == nullptr) return "[nil]";
  std::string text;
  func->GetText(text);
  return text;
}

void TFunctional::AssignFrom(const TFunctional& source) {
  Role = source.Role;
  Owner = source.Owner;
}

// The copy comes from Create, so AfterConstruction has already given it default atoms when
// AssignFrom runs. TFuncEx::AssignFrom writes into those atoms and depends on this order.
std::unique_ptr<TFunctional> TFunctional::Clone() const {
  (void)kBaseClassesMade;
  TClass cls = ClassTypeOf(this);
  // A descendant without a meta-class of its own would be reported under another class, and Create
  // would then build an object of that class. Comparing with typeid stops such a copy.
  if (cls->TypeInfo() != typeid(*this)) RaiseAlgorithmError("the functional's class has its meta-class");
  std::unique_ptr<TFunctional> copy = Create(cls, Owner, Role);
  copy->AssignFrom(*this);
  return copy;
}

std::unique_ptr<TFunctional> TFunctional::Clone(const TFunctional* func) {
  return func == nullptr ? nullptr : func->Clone();
}

uint8_t TFunctional::Physic() const { return Owner == nullptr ? 0 : Owner->Physic; }
bool TFunctional::IsInterval() const { return PhysicComplexity(Physic()) == vcInterval; }
uint8_t TFunctional::CountKind() const { return PhysicMultiplicity(Physic()); }
bool TFunctional::IsOutside() const { return PhysicMethod(Physic()) == vmOutside; }
int16_t TFunctional::Exactness() const { return Owner == nullptr ? 0 : Owner->Exactness; }
// Masking keeps the low eight bits: 258 (0x0102) gives 2, and -1 gives 255.
uint8_t TFunctional::ExactnessByte() const { return static_cast<uint8_t>(Exactness() & 0xFF); }
uint8_t TFunctional::KeyComplex() const { return Owner == nullptr ? 0 : Owner->KeyComplex; }
TType* TFunctional::KeyType() const { return Owner == nullptr ? nullptr : Owner->KeyType; }
TType* TFunctional::AType() const { return Owner == nullptr ? nullptr : Owner->AType; }
TType* TFunctional::ValueType() const { return Owner == nullptr ? nullptr : Owner->ValueType(); }
int32_t TFunctional::IDA() const { return Owner == nullptr ? 0 : Owner->IDA; }

// --- TFuncDecl and TFuncDelcList ---

int32_t TFuncDelcList::Add(std::unique_ptr<TFuncDecl> decl) {
  if (decl == nullptr) RaiseAlgorithmError("assigned(Decl)");
  items_.push_back(std::move(decl));
  // Taken after push_back, so the size is already the 1-based position: the first declaration gets
  // 1.
  const auto index = static_cast<int32_t>(items_.size());
  items_.back()->RegIndex = index;
  return index;
}

TFuncDecl* TFuncDelcList::GetItem(int32_t index) const {
  // Positions start at 1, but the error is raised with the zero-based index: asking for 0 reports
  // -1.
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[static_cast<size_t>(index - 1)].get();
}

void TFuncDelcList::Replace(int32_t index, std::unique_ptr<TFuncDecl> decl) {
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  if (decl == nullptr) RaiseAlgorithmError("assigned(Decl)");
  decl->RegIndex = index;
  items_[static_cast<size_t>(index - 1)] = std::move(decl);
}

// --- TFuncEx ---

TAtomValue* TFuncEx::GetProperty(int32_t) const { throw EAbstractError("Abstract error"); }

void TFuncEx::SetPropertyObject(int32_t, std::unique_ptr<TAtomValue>) { throw EAbstractError("Abstract error"); }

void TFuncEx::GetPropertyName(int32_t, std::string&) const { throw EAbstractError("Abstract error"); }

void TFuncEx::GetPropertyDomain(int32_t, std::string& text) const {
  text = "Разработчик не утрудился написанием ОДЗ";
}

bool TFuncEx::CheckProperty(int32_t, const TAtomValue*) const { return true; }

std::unique_ptr<TAtomValue> TFuncEx::DefaultProperty(int32_t) const { RaiseError("вызов абстрактной функции"); }

void TFuncEx::SetPropertyValue(int32_t index, std::unique_ptr<TAtomValue> value) {
  // Value is a local owner: whatever is not handed on is freed on every way out.
  if (!CheckProperty(index, value.get())) RaiseError("значение не может быть установлено свойтсву");
  // The existing atom object stays in place and only its content changes, so pointers to it remain
  // valid. The passed value is freed on return.
  if (TAtomValue* current = GetProperty(index)) {
    current->Assign(value.get());
    return;
  }
  SetPropertyObject(index, std::move(value));
}

void TFuncEx::SetPropertyText(int32_t index, std::string_view text_value) {
  TAtomValue* atom = GetProperty(index);
  // Without an atom there is nothing to parse the text, so it is dropped. CheckProperty is not
  // consulted on this path.
  if (atom == nullptr) return;
  if (auto* text = dynamic_cast<TAtomString*>(atom))
    text->SetValue(text_value);
  else
    atom->SetText(text_value);
}

// The class name serves as caption, sign and description alike. RegName stays empty here;
// DeclOfClass fills it in.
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
  // With the base PropertyCount of 0 the loop does not run, so a bare TFuncEx can be created
  // although its GetProperty throws. Atoms a constructor has already made are kept. Defaults pass
  // through SetPropertyValue and so must satisfy CheckProperty.
  for (int32_t i = 1; i <= PropertyCount(); ++i)
    if (GetProperty(i) == nullptr) SetPropertyValue(i, DefaultProperty(i));
}

void TFuncEx::AssignFrom(const TFunctional& source) {
  TFunctional::AssignFrom(source);
  const auto* s = dynamic_cast<const TFuncEx*>(&source);
  if (s == nullptr) RaiseInvalidCast();
  if (s == this) return;
  Decl = s->Decl;
  StoredClassName = s->StoredClassName;
  StoredPropTexts = s->StoredPropTexts;
  // Atoms are matched by number, so differing counts copy no values, as between a bare placeholder
  // and a class with properties. The declaration and stored texts have been copied by then.
  if (s->PropertyCount() != PropertyCount()) return;
  // Each property of the target must already have an atom, because it is dereferenced here.
  for (int32_t i = 1; i <= PropertyCount(); ++i) GetProperty(i)->Assign(s->GetProperty(i));
}

// A nil argument needs no test of its own, since dynamic_cast of nil gives nil. A plain
// TFunctional has no Decl and also answers 0.
int32_t FuncRegIndex(const TFunctional* func) {
  const auto* fx = dynamic_cast<const TFuncEx*>(func);
  return fx == nullptr || fx->Decl == nullptr ? 0 : fx->Decl->RegIndex;
}

// A functional without a declaration matches no index at all: 0 is reserved for nil, and any other
// index differs from its position 0.
bool FuncHasRegIndex(int32_t index, const TFunctional* func) {
  if (index == 0) return func == nullptr;
  return func != nullptr && FuncRegIndex(func) == index;
}

// Two non-nil functionals without declarations both have position 0 and so compare as equal.
bool SameFuncClass(const TFunctional* a, const TFunctional* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return FuncRegIndex(a) == FuncRegIndex(b);
}

std::string StoredFuncClassName(const TFunctional* func) {
  if (func == nullptr) return {};
  const auto* fx = dynamic_cast<const TFuncEx*>(func);
  return fx != nullptr && fx->IsPlaceholder() ? fx->StoredClassName : func->ClassName();
}

// --- TFuncManager ---

const TFuncManager::TKindList& TFuncManager::List(uint8_t kind) const {
  // kind is unsigned, so the upper bound is enough to keep the index within the three lists.
  if (kind > fkSource) RaiseCaseError("AKind");
  return lists_[kind];
}

TFuncManager::TKindList& TFuncManager::List(uint8_t kind) {
  if (kind > fkSource) RaiseCaseError("AKind");
  return lists_[kind];
}

namespace {

void RequireFuncClass(TClass class_ref) {
  if (class_ref == nullptr || !class_ref->InheritsFrom(TFunctional::StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(class_ref));
}

// The declaration a class registers with: its own CreateDecl on a prototype made without owner,
// naming the class whatever the class's FillDecl said.
std::unique_ptr<TFuncDecl> DeclOfClass(TClass class_ref) {
  RequireFuncClass(class_ref);
  std::unique_ptr<TFuncDecl> decl;
  if (class_ref->InheritsFrom(TFuncEx::StaticClass())) {
    // CreateDecl is a virtual member and needs an object to be called on. Create also runs
    // AfterConstruction, so the class's DefaultProperty has to work with a nil owner. The
    // prototype is freed at the end of this block.
    std::unique_ptr<TFunctional> prototype = TFunctional::Create(class_ref, nullptr, 0);
    decl = static_cast<TFuncEx&>(*prototype).CreateDecl();
  } else {
    decl = std::make_unique<TFuncDecl>();
    decl->Caption = class_ref->ClassName();
  }
  decl->FuncClass = class_ref;
  // Lookup by name and PlugFuncClass both rely on RegName being equal to the class name.
  decl->RegName = class_ref->ClassName();
  return decl;
}

}  // namespace

int32_t TFuncManager::RegisterFuncClass(uint8_t kind, TClass class_ref) {
  // Called for its range check alone: a wrong kind raises before a prototype is built.
  List(kind);
  return RegisterDecl(kind, DeclOfClass(class_ref));
}

int32_t TFuncManager::RegisterDecl(uint8_t kind, std::unique_ptr<TFuncDecl> decl) {
  TKindList& list = List(kind);
  if (decl == nullptr) RaiseAlgorithmError("assigned(Decl)");
  if (decl->FuncClass != nullptr) RequireFuncClass(decl->FuncClass);
  // Copied now because decl is empty once it has been moved into the list.
  const std::string name = decl->RegName;
  const int32_t index = list.decls.Add(std::move(decl));
  // emplace leaves an existing entry alone: a name registered at 3 and again at 7 still resolves
  // to 3, while 7 is reachable by index. A declaration without a name is not indexed.
  if (!name.empty()) list.by_name.emplace(name, index);
  return index;
}

int32_t TFuncManager::PlugFuncClass(uint8_t kind, TClass class_ref) {
  TKindList& list = List(kind);
  RequireFuncClass(class_ref);
  const int32_t index = IndexOfClassName(class_ref->ClassName(), kind);
  if (index == 0) RaiseErrorFmt("Функционал %s не зарегистрирован", class_ref->ClassName());
  // by_name needs no update, since the new declaration carries the same name and takes the same
  // position.
  list.decls.Replace(index, DeclOfClass(class_ref));
  return index;
}

const TFuncDelcList& TFuncManager::DeclsOfKind(uint8_t kind) const {
  if (kind > fkSource) RaiseListIndexError(kind);
  return lists_[kind].decls;
}

int32_t TFuncManager::Count(uint8_t kind) const { return List(kind).decls.Count(); }

TClass TFuncManager::FuncClass(uint8_t kind, int32_t index) const {
  return List(kind).decls.GetItem(index)->FuncClass;
}

int32_t TFuncManager::IndexOfClass(TClass class_ref, uint8_t kind) const {
  const TFuncDelcList& decls = List(kind).decls;
  // Positions waiting for their class hold a nil FuncClass, so without this test a nil argument
  // would match the first of them.
  if (class_ref == nullptr) return 0;
  for (int32_t i = 1; i <= decls.Count(); ++i)
    if (decls.GetItem(i)->FuncClass == class_ref) return i;
  return 0;
}

int32_t TFuncManager::IndexOfClassName(std::string_view name, uint8_t kind) const {
  const TKindList& list = List(kind);
  if (name.empty()) return 0;
  const auto it = list.by_name.find(std::string(name));
  return it == list.by_name.end() ? 0 : it->second;
}

int32_t TFuncManager::IndexOfClassAnyKind(TClass class_ref) const {
  for (uint8_t kind : {fkIncoming, fkOutgoing, fkSource})
    if (const int32_t index = IndexOfClass(class_ref, kind); index != 0) return index;
  return 0;
}

std::unique_ptr<TFunctional> TFuncManager::CreateFunc(uint8_t kind, int32_t index, uint8_t role,
                                                      TAttr* owner) const {
  // Returns before kind is looked at, so index 0 gives nil for any kind.
  if (index == 0) return nullptr;
  TFuncDecl* decl = List(kind).decls.GetItem(index);
  if (decl->FuncClass == nullptr) {
    // A position whose class is not built: the bare base stands in and keeps the position's name.
    std::unique_ptr<TFunctional> made = TFunctional::Create(BaseFuncClass(kind), owner, role);
    // The cast holds because BaseFuncClass answers TFuncEx or a class that SetBaseFuncClass has
    // checked to descend from it.
    auto& standin = static_cast<TFuncEx&>(*made);
    standin.Decl = decl;
    standin.StoredClassName = decl->RegName;
    return made;
  }
  std::unique_ptr<TFunctional> made = TFunctional::Create(decl->FuncClass, owner, role);
  // Decl is set after Create returns, so AfterConstruction still sees it as nil.
  if (auto* fx = dynamic_cast<TFuncEx*>(made.get())) fx->Decl = decl;
  return made;
}

std::unique_ptr<TFunctional> TFuncManager::CreateFuncByName(uint8_t kind, std::string_view class_name,
                                                            uint8_t role, TAttr* owner) const {
  // An unknown name gives index 0, which CreateFunc turns into nil.
  return CreateFunc(kind, IndexOfClassName(class_name, kind), role, owner);
}

std::unique_ptr<TFuncEx> TFuncManager::CreatePlaceholderFunc(std::string_view class_name, TAttr* owner,
                                                             uint8_t asked_role, uint8_t kind) const {
  const TClass base = BaseFuncClass(kind);
  const uint8_t role = kind == fkIncoming ? asked_role : 0;
  // A base registered in its own right gives the placeholder a Decl and a position; otherwise Decl
  // stays nil and FuncRegIndex answers 0.
  const int32_t index = IndexOfClass(base, kind);
  std::unique_ptr<TFunctional> made =
      index != 0 ? CreateFunc(kind, index, role, owner) : TFunctional::Create(base, owner, role);
  std::unique_ptr<TFuncEx> placeholder(static_cast<TFuncEx*>(made.release()));
  // A non-empty name is what makes IsPlaceholder true.
  placeholder->StoredClassName = class_name;
  return placeholder;
}

void TFuncManager::SetBaseFuncClass(uint8_t kind, TClass class_ref) {
  TKindList& list = List(kind);
  // Descending from TFunctional is not enough here, because placeholders are cast to TFuncEx and
  // store their name in it.
  if (class_ref == nullptr || !class_ref->InheritsFrom(TFuncEx::StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является функционалом", ClassNameOf(class_ref));
  list.base = class_ref;
}

TClass TFuncManager::BaseFuncClass(uint8_t kind) const {
  const TKindList& list = List(kind);
  return list.base != nullptr ? list.base : TFuncEx::StaticClass();
}

bool TFuncManager::IsBaseFuncClass(TClass class_ref) const {
  if (class_ref == nullptr) return false;
  // A kind without a base of its own answers TFuncEx, so TFuncEx counts as a base for as long as
  // one such kind remains.
  for (uint8_t kind : {fkIncoming, fkOutgoing, fkSource})
    if (BaseFuncClass(kind) == class_ref) return true;
  return false;
}

// The positions are a snapshot: a name not registered yet is remembered as 0 until the next run.
// Plugging classes in later does not disturb them, since positions stay put.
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

int32_t TFuncManager::EqualityFuncIndex(bool is_list, bool with_context) const {
  // The list test comes first, so with_context has no effect for lists.
  if (is_list) return std_.list_equal;
  return with_context ? std_.atom_equal_context : std_.atom_equal;
}

int32_t TFuncManager::OutFuncIndexOrDefault(int32_t index, bool is_list) const {
  return index != 0 ? index : EqualityFuncIndex(is_list, false);
}

bool TFuncManager::IsStandardOutFunc(int32_t index) const {
  if (index == 0) return true;
  // Standard positions that were not found are 0 and are skipped. Before the lookup has run, index
  // 0 alone is accepted.
  for (int32_t p : {std_.atom_equal, std_.list_equal, std_.have_data, std_.not_have_data, std_.logic_locker,
                    std_.logic_not})
    if (p != 0 && p == index) return true;
  return false;
}

bool TFuncManager::IsPlainEqualityFunc(int32_t index) const {
  if (index < 0 || index > 255) return false;
  // The zero tests keep index 0 from matching a position that was not found, so 0 is false here
  // although IsStandardOutFunc accepts it.
  return (std_.list_equal != 0 && index == std_.list_equal) || (std_.atom_equal != 0 && index == std_.atom_equal);
}

int32_t TFuncManager::StdIncomingIndex(bool is_list) const { return is_list ? std_.list_of_values : std_.simple_equal; }

TFuncManager& FuncManager() {
  // Made on first use and never freed: functionals may be cloned while the program ends.
  static TFuncManager* manager = new TFuncManager;
  return *manager;
}

}  // namespace qx
