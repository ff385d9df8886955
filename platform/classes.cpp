/*
 * Keeps the registry of run-time classes, gives access to properties through their declarations,
 * and implements the component tree. A meta-class merges its parent's properties with its own and
 * then enters itself in a shared table, from which ClassTypeOf finds the class of an object. The
 * property functions check kind and access before they call the accessors in TPropInfo. Components
 * own one another through a list and can also listen to components of other owners; a dying
 * component tells its listeners, deletes what it owns and then leaves its owner.
 */
#include "platform/classes.h"

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace qx {

namespace {

// Every meta-class by the run-time type of its class. Meta-classes are made while the program
// starts (and on first use), so the table is guarded; it lives until the process ends.
struct ClassTable {
  std::mutex lock;
  std::unordered_map<std::type_index, TClass> by_type;
  // Declared classes only, whereas by_type also collects the answers ClassTypeOf worked out for
  // undeclared ones.
  std::vector<TClass> all;
};

ClassTable& Table() {
  // Never deleted, so objects destroyed late in the program's exit can still look up their class.
  static ClassTable* table = new ClassTable();
  return *table;
}

void RegisterType(const std::type_info& type, TClass cls) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.by_type.emplace(std::type_index(type), cls);
  t.all.push_back(cls);
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds only the letters a to z, whatever the locale; other bytes, such as those of Cyrillic
// letters, must match exactly.
bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

[[noreturn]] void InvalidPropertyType(const TPropInfo& prop) {
  throw EPropertyError("Invalid property type: " + prop.Name);
}

[[noreturn]] void ReadOnlyProperty() { throw EPropertyError("Property is read-only"); }

[[noreturn]] void InvalidPropertyValue() { throw EPropertyConvertError("Invalid property value"); }

void CheckKind(const TPropInfo& prop, TTypeKind kind) {
  if (prop.Kind != kind) InvalidPropertyType(prop);
}

}  // namespace

// --- TMetaClass ---

TMetaClass::TMetaClass(const char* name, TFactory factory, TInstanceTest is_instance,
                       const std::type_info& type)
    : name_(name), factory_(factory), is_instance_(is_instance), type_(&type) {
  Init({});
}

// The parent must have been through Init already, since its depth and finished list are copied.
// With Name and Tag inherited and "tag" and Left declared here, the result is Name, the new tag,
// Left: an override keeps the ancestor's position.
void TMetaClass::Init(std::vector<TPropInfo> own) {
  depth_ = parent_ != nullptr ? parent_->depth_ + 1 : 0;
  // Moved into the member before any address is taken: props_ points into own_, here and in
  // descendants, so own_ must not change afterwards.
  own_ = std::move(own);
  if (parent_ != nullptr) props_ = parent_->props_;
  for (const TPropInfo& p : own_) {
    auto same = std::find_if(props_.begin(), props_.end(),
                             [&](const TPropInfo* q) { return SameAsciiText(q->Name, p.Name); });
    if (same != props_.end())
      *same = &p;  // a descendant's declaration takes the ancestor's place
    else
      props_.push_back(&p);
  }
  // Comes last, so another thread that finds the class in the table sees its properties complete.
  RegisterType(*type_, this);
}

// A class counts as inheriting from itself.
bool TMetaClass::InheritsFrom(TClass ancestor) const {
  if (ancestor == nullptr) return false;
  for (TClass c = this; c != nullptr; c = c->parent_)
    if (c == ancestor) return true;
  return false;
}

TObject* TMetaClass::Create(TComponent* owner) const {
  if (factory_ == nullptr) AbstractError();
  return factory_(owner);
}

const TPropInfo* TMetaClass::FindProperty(std::string_view name) const {
  // props_ already holds the inherited properties, so the parents need no search and an override
  // is what is found.
  for (const TPropInfo* p : props_)
    if (SameAsciiText(p->Name, name)) return p;
  return nullptr;
}

TClass TObjectClass() {
  // Made on the first call. The factory ignores the owner, and the instance test is always true
  // because every argument is a TObject already.
  static const TMetaClass root(
      "TObject", [](TComponent*) -> TObject* { return new TObject(); },
      [](const TObject*) { return true; }, typeid(TObject));
  return &root;
}

TClass ClassTypeOf(const TObject* object) {
  if (object == nullptr) return nullptr;
  // Yields the object's actual class, not the pointer's static type; the null test above has to
  // come first.
  const std::type_info& type = typeid(*object);
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.by_type.find(std::type_index(type));
  if (found != t.by_type.end()) return found->second;
  // A class without its own meta-class: the deepest declared class the object belongs to.
  TClass best = nullptr;
  // The cheap depth comparison precedes the instance test. For an undeclared class below B (depth
  // 2), itself below A (depth 1), A may be taken first but B replaces it. At equal depth the class
  // registered earlier stays.
  for (TClass c : t.all)
    if ((best == nullptr || c->Depth() > best->Depth()) && c->IsInstance(object)) best = c;
  if (best == nullptr) best = TObjectClass();
  // Remembers the answer, so the scan runs once for each undeclared type.
  t.by_type.emplace(std::type_index(type), best);
  return best;
}

bool ObjectInheritsFrom(const TObject* object, TClass cls) {
  if (object == nullptr || cls == nullptr) return false;
  // Tests the object directly, which takes no lock and also works for a class without its own
  // meta-class.
  return cls->IsInstance(object);
}

std::string ClassNameOf(TClass cls) { return cls != nullptr ? cls->ClassName() : std::string(); }

// --- property access ---

int64_t GetOrdProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind != tkInteger && prop.Kind != tkEnumeration && prop.Kind != tkSet) InvalidPropertyType(prop);
  return prop.GetOrd(instance);
}

void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value) {
  if (prop.Kind != tkInteger && prop.Kind != tkEnumeration && prop.Kind != tkSet) InvalidPropertyType(prop);
  // An absent setter is what marks a property as read-only; this is reported before the value is
  // looked at.
  if (!prop.SetOrd) ReadOnlyProperty();
  const int64_t n = static_cast<int64_t>(prop.ElementNames.size());
  // Plain integers get no range check here; an enumeration must name one of its elements.
  if (prop.Kind == tkEnumeration && (value < 0 || value >= n)) InvalidPropertyValue();
  if (prop.Kind == tkSet) {
    // One bit for each element: three elements give the mask 7, so 5 passes and 8 is refused. From
    // 32 elements on the mask stays at 32 bits, which also keeps the shift within its width.
    const uint64_t all = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
    if (value < 0 || (static_cast<uint64_t>(value) & ~all) != 0) InvalidPropertyValue();
  }
  prop.SetOrd(instance, value);
}

std::string GetStrProp(const TObject& instance, const TPropInfo& prop) {
  CheckKind(prop, tkString);
  return prop.GetStr(instance);
}

void SetStrProp(TObject& instance, const TPropInfo& prop, const std::string& value) {
  CheckKind(prop, tkString);
  if (!prop.SetStr) ReadOnlyProperty();
  prop.SetStr(instance, value);
}

long double GetFloatProp(const TObject& instance, const TPropInfo& prop) {
  CheckKind(prop, tkFloat);
  return prop.GetFloat(instance);
}

void SetFloatProp(TObject& instance, const TPropInfo& prop, long double value) {
  CheckKind(prop, tkFloat);
  if (!prop.SetFloat) ReadOnlyProperty();
  prop.SetFloat(instance, value);
}

TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop) {
  CheckKind(prop, tkClass);
  return prop.GetObj(instance);
}

void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value) {
  CheckKind(prop, tkClass);
  if (!prop.SetObj) ReadOnlyProperty();
  prop.SetObj(instance, value);
}

std::any GetMethodProp(const TObject& instance, const TPropInfo& prop) {
  CheckKind(prop, tkMethod);
  return prop.GetMethod(instance);
}

void SetMethodProp(TObject& instance, const TPropInfo& prop, const std::any& value) {
  CheckKind(prop, tkMethod);
  if (!prop.SetMethod) ReadOnlyProperty();
  prop.SetMethod(instance, value);
}

std::string GetSetProp(const TObject& instance, const TPropInfo& prop) {
  CheckKind(prop, tkSet);
  return SetToString(prop, static_cast<uint32_t>(prop.GetOrd(instance)));
}

void SetSetProp(TObject& instance, const TPropInfo& prop, std::string_view text) {
  CheckKind(prop, tkSet);
  // Going through SetOrdProp adds the read-only and mask checks.
  SetOrdProp(instance, prop, StringToSet(prop, text));
}

std::string GetEnumProp(const TObject& instance, const TPropInfo& prop) {
  CheckKind(prop, tkEnumeration);
  return GetEnumName(prop, prop.GetOrd(instance));
}

void SetEnumProp(TObject& instance, const TPropInfo& prop, std::string_view name) {
  CheckKind(prop, tkEnumeration);
  int value = GetEnumValue(prop, name);
  // Thrown here so that the message can name the element; SetOrdProp would only report an invalid
  // value.
  if (value < 0) throw EPropertyConvertError("Invalid property element: " + std::string(name));
  SetOrdProp(instance, prop, value);
}

std::string GetEnumName(const TPropInfo& prop, int64_t value) {
  // A value without a name gives an empty text, not an error.
  if (value < 0 || value >= static_cast<int64_t>(prop.ElementNames.size())) return {};
  return prop.ElementNames[static_cast<size_t>(value)];
}

int GetEnumValue(const TPropInfo& prop, std::string_view name) {
  for (size_t i = 0; i < prop.ElementNames.size(); ++i)
    if (SameAsciiText(prop.ElementNames[i], name)) return static_cast<int>(i);
  return -1;
}

std::string SetToString(const TPropInfo& prop, uint32_t bits, bool brackets) {
  std::string text;
  // The bits fit in 32, so later elements cannot appear in the text.
  const size_t n = std::min<size_t>(prop.ElementNames.size(), 32);
  for (size_t i = 0; i < n; ++i) {
    if (((bits >> i) & 1u) == 0) continue;
    // For elements a, b, c the bits 5 give "a,c", or "[a,c]" with brackets; an empty set gives ""
    // or "[]".
    if (!text.empty()) text += ',';
    text += prop.ElementNames[i];
  }
  return brackets ? "[" + text + "]" : text;
}

// The reverse of SetToString, with or without brackets: for elements a, b, c the text "[a, c]"
// gives 1 | 4 = 5. A repeated name does no harm, as its bit is merely set again.
uint32_t StringToSet(const TPropInfo& prop, std::string_view text) {
  auto separator = [](char c) { return c == ',' || c == ' ' || c == ']'; };
  size_t p = 0;
  while (p < text.size() && (text[p] == '[' || text[p] == ' ')) ++p;
  uint32_t bits = 0;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size() && !separator(text[end])) ++end;
    std::string_view name = text.substr(p, end - p);
    while (end < text.size() && separator(text[end])) ++end;
    p = end;
    // Happens for "[]": the opening bracket was skipped and the closing one ends the name at once,
    // so the set is empty.
    if (name.empty()) break;
    int value = GetEnumValue(prop, name);
    // Refuses an unknown name (-1) as well as an element whose bit would not fit.
    if (value < 0 || value >= 32)
      throw EPropertyConvertError("Invalid property element: " + std::string(name));
    bits |= 1u << value;
  }
  return bits;
}

// --- TPersistent ---

void TPersistent::Assign(const TPersistent* source) {
  // The source does the copying, as it knows its own data; a class supports assignment by
  // overriding AssignTo.
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + ClassName());
}

// Reached when no override has handled the destination's class.
void TPersistent::AssignTo(TPersistent* dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}

// --- TComponent ---

bool IsValidIdent(std::string_view ident) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (ident.empty() || !alpha(ident[0])) return false;
  for (char c : ident.substr(1))
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

TComponent::TComponent(TComponent* owner) {
  // The owner is notified while only the TComponent part of the new object exists and its name is
  // still empty.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell everyone who asked; a Notification normally takes its entry out of the list.
  for (size_t i = free_notifies_.size(); i-- > 0;) {
    // One Notification may remove several entries. If the list shrinks from five to two, i comes
    // back as 3, is reset to 2, and the loop goes on with entry 1.
    if (i >= free_notifies_.size()) {
      i = free_notifies_.size();
      continue;
    }
    free_notifies_[i]->Notification(this, opRemove);
  }
  // Whoever kept its entry must not keep a pointer to this component either.
  std::vector<TComponent*> rest;
  // The list is emptied before the leftover entries are walked, so nothing can change it under the
  // loop.
  rest.swap(free_notifies_);
  for (TComponent* c : rest) c->RemoveNotification(this);
  DestroyComponents();
  // Null when the owner is the one deleting this component, since DestroyComponents unlinks it
  // first.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    RaiseListIndexError(index);
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  auto& list = owner_->components_;
  auto at = std::find(list.begin(), list.end(), this);
  return at == list.end() ? -1 : static_cast<int>(at - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components are never found, so any number of them can share an owner.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameAsciiText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // A component belongs to one owner at a time.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  ValidateRename(component, std::string(), component->name_);
  Insert(component);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  ValidateRename(component, component->name_, std::string());
  // Sent while the component is still in the list, so it hears of its own removal along with its
  // siblings.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    // Newest first, and the end of the list is read afresh each time because a destructor may
    // remove siblings.
    TComponent* instance = components_.back();
    // A component others listen to is removed with notifications; the rest quietly.
    if (instance->state_.Contains(csFreeNotification))
      RemoveComponent(instance);
    else
      Remove(instance);
    // Already unlinked, so its destructor does not call RemoveComponent a second time.
    delete instance;
  }
}

void TComponent::Destroying() { state_.Include(csDestroying); }

void TComponent::SetName(const std::string& name) {
  // An exact comparison, so a change of case alone still goes through.
  if (name_ == name) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  if (owner_ != nullptr)
    owner_->ValidateRename(this, name_, name);
  else
    ValidateRename(nullptr, name_, name);
  // Assigned after the checks, so an exception leaves the old name in place.
  name_ = name;
}

void TComponent::ValidateRename(TComponent* component, const std::string& cur_name,
                                const std::string& new_name) {
  // A change of case alone is let through, as the search would otherwise find the component
  // itself. An empty new name never clashes.
  if (component != nullptr && !SameAsciiText(cur_name, new_name) && component->owner_ == this &&
      FindComponent(new_name) != nullptr)
    throw EComponentError("A component named " + new_name + " already exists");
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Under a common owner no entry is needed, since the owner's Notification reaches both; the flag
  // below makes DestroyComponents send it.
  if (owner_ == nullptr || component->owner_ != owner_) {
    if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
      free_notifies_.push_back(component);
      // Makes the link mutual, so whichever goes first tells the other. The call comes back here
      // once, finds the entry just added and ends.
      component->FreeNotification(this);
    }
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  // Both directions are dropped, as FreeNotification made both.
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::Notification(TComponent* component, TComponentOperation operation) {
  // This is what takes a dying component's entry out of the lists. An override that skips the base
  // call leaves it to the destructor's final sweep.
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Walked by index because a handler may add or remove components, which would invalidate
  // iterators.
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->Notification(component, operation);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

// Only unlinks, with no notification and no delete; those are up to the caller.
void TComponent::Remove(TComponent* component) {
  auto at = std::find(components_.begin(), components_.end(), component);
  if (at != components_.end()) components_.erase(at);
  component->owner_ = nullptr;
}

void TComponent::RemoveNotification(TComponent* component) {
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component),
                       free_notifies_.end());
}

void TComponent::DeclareProperties(TPropertyDeclarer<TComponent>& d) {
  // Through Init these two come ahead of the properties a descendant adds.
  d.String("Name", &TComponent::Name, &TComponent::SetName);
  d.Integer("Tag", &TComponent::Tag, &TComponent::SetTag, 0);
}

}  // namespace qx
