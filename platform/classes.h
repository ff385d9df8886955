// The class library's component model, which C++ lacks: meta-classes, TPersistent and TComponent,
// and published properties.
//
// Meta-classes. A class that puts QX_CLASS (Self, Parent) first in its body gets one TMetaClass
// object: its name, its parent's meta-class, a factory (the virtual constructor, taking the owner)
// and its published properties. A TClass (a pointer to the meta-class) is a class reference usable
// as a value: stored in lists, compared, asked InheritsFrom, told to Create an instance.
// ClassTypeOf answers the meta-class of any object; an object of a class without QX_CLASS answers
// its nearest declared ancestor's.
//
// Published properties. A class declares its own properties in a static DeclareProperties
// (TPropertyDeclarer<Self>&) next to the class, each with a kind, a getter, a setter (nullptr for a
// read-only property), a declared default for ordinal kinds, and the element names of
// enumerations and sets. The meta-class lists every published property of the class, ancestors'
// first; a class that declares a property of an ancestor's name replaces it in its place.
//
// Ownership. A component made with an owner is freed by that owner and must therefore be made with
// new; deleting it earlier takes it out of its owner. C++ runs a derived destructor before
// ~TComponent frees the owned components: a class whose owned components call back into it while
// they go away calls DestroyComponents first in its own destructor.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/object.h"

namespace qx {

class TMetaClass;
class TComponent;
using TClass = const TMetaClass*;

class EPropertyError : public Exception { using Exception::Exception; };
class EPropertyConvertError : public Exception { using Exception::Exception; };
class EComponentError : public Exception { using Exception::Exception; };

// A set of up to 32 elements of an enumeration whose values run from 0: element n is bit n, as
// the class library's small sets are laid out.
template <class E>
class TSet {
public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> elements) {
    for (E e : elements) Include(e);
  }
  static constexpr TSet FromBits(uint32_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool Contains(E e) const { return (bits_ >> Bit(e)) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr void Include(E e) { bits_ |= 1u << Bit(e); }
  constexpr void Exclude(E e) { bits_ &= ~(1u << Bit(e)); }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

private:
  static constexpr unsigned Bit(E e) { return static_cast<unsigned>(e) & 31u; }
  uint32_t bits_ = 0;
};

// --- published properties ---

enum TTypeKind : uint8_t { tkInteger, tkEnumeration, tkSet, tkString, tkClass, tkFloat, tkMethod };

// One published property. Ordinal kinds (integer, enumeration, set) are read and written as 64-bit
// values so that unsigned 32-bit properties keep their range; sets as the bits of their elements.
// A method property's value is the handler object itself (for example a std::function) in a
// std::any.
struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkInteger;
  // The declared default of an ordinal property; none means the value is always stored.
  std::optional<int64_t> Default;
  // Enumerations: the names of the values 0..n-1; sets: the names of their elements 0..n-1.
  std::vector<std::string> ElementNames;
  // Class properties: the declared class of the property.
  TClass PropClass = nullptr;
  // Only the pair of the property's kind is set; a read-only property has no setter.
  std::function<int64_t(const TObject&)> GetOrd;
  std::function<void(TObject&, int64_t)> SetOrd;
  std::function<std::string(const TObject&)> GetStr;
  std::function<void(TObject&, const std::string&)> SetStr;
  std::function<long double(const TObject&)> GetFloat;
  std::function<void(TObject&, long double)> SetFloat;
  std::function<TObject*(const TObject&)> GetObj;
  std::function<void(TObject&, TObject*)> SetObj;
  std::function<std::any(const TObject&)> GetMethod;
  std::function<void(TObject&, const std::any&)> SetMethod;

  bool IsReadOnly() const {
    return !SetOrd && !SetStr && !SetFloat && !SetObj && !SetMethod;
  }
};

template <class C>
class TPropertyDeclarer;

template <class Self, class Parent>
struct TClassTag {};

// The meta-class of one class. Made once per class (by QX_CLASS) and never freed.
class TMetaClass {
public:
  using TFactory = TObject* (*)(TComponent* owner);
  using TInstanceTest = bool (*)(const TObject* object);

  template <class Self, class Parent>
  TMetaClass(TClassTag<Self, Parent>, const char* name);
  // The root: the meta-class of TObject.
  TMetaClass(const char* name, TFactory factory, TInstanceTest is_instance, const std::type_info& type);
  TMetaClass(const TMetaClass&) = delete;
  TMetaClass& operator=(const TMetaClass&) = delete;

  const std::string& ClassName() const { return name_; }
  TClass ClassParent() const { return parent_; }
  // True for the class itself and for every descendant of ancestor; nil gives false.
  bool InheritsFrom(TClass ancestor) const;
  bool IsAbstract() const { return factory_ == nullptr; }
  // The virtual constructor. A component made with an owner belongs to the owner; anything else to
  // the caller. An abstract class raises EAbstractError.
  TObject* Create(TComponent* owner = nullptr) const;
  // The object is of this class or of a descendant (nil: false).
  bool IsInstance(const TObject* object) const { return object != nullptr && is_instance_(object); }
  const std::type_info& TypeInfo() const { return *type_; }
  int Depth() const { return depth_; }

  // Every published property, ancestors' first.
  const std::vector<const TPropInfo*>& Properties() const { return props_; }
  // By name, letter case ignored as the class library does; nil when absent.
  const TPropInfo* FindProperty(std::string_view name) const;

private:
  void Init(std::vector<TPropInfo> own);

  std::string name_;
  TClass parent_ = nullptr;
  TFactory factory_ = nullptr;
  TInstanceTest is_instance_ = nullptr;
  const std::type_info* type_ = nullptr;
  int depth_ = 0;
  std::vector<TPropInfo> own_;
  std::vector<const TPropInfo*> props_;
};

// The meta-class of TObject, the root of every class reference.
TClass TObjectClass();

template <class T>
TClass StaticClassOf() {
  if constexpr (std::is_same_v<T, TObject>)
    return TObjectClass();
  else
    return T::StaticClass();
}

// The meta-class of the object's class (the nearest declared ancestor's when the class itself has
// no QX_CLASS); nil for nil.
TClass ClassTypeOf(const TObject* object);
inline TClass ClassTypeOf(const TObject& object) { return ClassTypeOf(&object); }
// The class library's "is": the object's class is cls or descends from it.
bool ObjectInheritsFrom(const TObject* object, TClass cls);
// nil gives the empty text.
std::string ClassNameOf(TClass cls);

// Declares a class's meta-class. Put it first in the class body; the members after it are private.
#define QX_CLASS(Self, Parent)                                                          \
 public:                                                                                \
  static ::qx::TClass StaticClass() {                                                   \
    static const ::qx::TMetaClass qx_meta_class(::qx::TClassTag<Self, Parent>{}, #Self); \
    return &qx_meta_class;                                                              \
  }                                                                                     \
                                                                                        \
 private:                                                                               \
  friend class ::qx::TMetaClass;                                                        \
  static inline const ::qx::TClass qx_class_declared_ = StaticClass();

// --- property access by the class library's names; each checks the property's kind ---

int64_t GetOrdProp(const TObject& instance, const TPropInfo& prop);
// Enumerations refuse a value outside their names and sets bits beyond their elements
// (EPropertyConvertError "Invalid property value"); a read-only property raises EPropertyError.
void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value);
std::string GetStrProp(const TObject& instance, const TPropInfo& prop);
void SetStrProp(TObject& instance, const TPropInfo& prop, const std::string& value);
long double GetFloatProp(const TObject& instance, const TPropInfo& prop);
void SetFloatProp(TObject& instance, const TPropInfo& prop, long double value);
TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop);
void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value);
std::any GetMethodProp(const TObject& instance, const TPropInfo& prop);
void SetMethodProp(TObject& instance, const TPropInfo& prop, const std::any& value);
// The set's text without brackets: element names joined by "," ("fsBold,fsItalic").
std::string GetSetProp(const TObject& instance, const TPropInfo& prop);
void SetSetProp(TObject& instance, const TPropInfo& prop, std::string_view text);
// The enumeration's value by name.
std::string GetEnumProp(const TObject& instance, const TPropInfo& prop);
void SetEnumProp(TObject& instance, const TPropInfo& prop, std::string_view name);

// The name of value; the empty text outside the names.
std::string GetEnumName(const TPropInfo& prop, int64_t value);
// The value of a name, letter case ignored; -1 when absent.
int GetEnumValue(const TPropInfo& prop, std::string_view name);
std::string SetToString(const TPropInfo& prop, uint32_t bits, bool brackets = false);
// Names separated by ",", blanks around them and enclosing brackets allowed; an unknown name raises
// EPropertyConvertError "Invalid property element: <name>".
uint32_t StringToSet(const TPropInfo& prop, std::string_view text);

// --- declaring properties ---

namespace classes_detail {

template <class C, class G>
decltype(auto) Get(const G& get, const TObject& instance) {
  return std::invoke(get, static_cast<const C&>(instance));
}

template <class C, class S, class V>
void Set(const S& set, TObject& instance, V&& value) {
  std::invoke(set, static_cast<C&>(instance), std::forward<V>(value));
}

template <class T>
int64_t ToOrd(const T& value) {
  if constexpr (requires { value.Bits(); })
    return static_cast<int64_t>(value.Bits());
  else
    return static_cast<int64_t>(value);
}

template <class T>
T FromOrd(int64_t value) {
  if constexpr (requires { T::FromBits(0u); })
    return T::FromBits(static_cast<uint32_t>(value));
  else if constexpr (std::is_same_v<T, bool>)
    return value != 0;
  else
    return static_cast<T>(value);
}

// The value type a setter takes.
template <class S>
struct SetterArg;
template <class C, class A>
struct SetterArg<void (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};
template <class C, class A>
struct SetterArg<void (C::*)(A) noexcept> {
  using type = std::remove_cvref_t<A>;
};

}  // namespace classes_detail

// Handed to a class's DeclareProperties. Getters are const member functions (or callables taking
// the object), setters member functions taking the value; nullptr is the setter of a read-only
// property.
template <class C>
class TPropertyDeclarer {
public:
  explicit TPropertyDeclarer(std::vector<TPropInfo>& out) : out_(out) {}

  template <class G, class S>
  void Integer(std::string name, G get, S set, std::optional<int64_t> def = std::nullopt) {
    Ordinal(std::move(name), tkInteger, get, set, def, {});
  }
  template <class G, class S>
  void Enumeration(std::string name, G get, S set, std::vector<std::string> names,
                   std::optional<int64_t> def = std::nullopt) {
    Ordinal(std::move(name), tkEnumeration, get, set, def, std::move(names));
  }
  // The class library's Boolean: an enumeration of False and True.
  template <class G, class S>
  void Boolean(std::string name, G get, S set, std::optional<bool> def = std::nullopt) {
    std::optional<int64_t> d;
    if (def) d = *def ? 1 : 0;
    Ordinal(std::move(name), tkEnumeration, get, set, d, {"False", "True"});
  }
  template <class G, class S>
  void Set(std::string name, G get, S set, std::vector<std::string> names,
           std::optional<int64_t> def = std::nullopt) {
    Ordinal(std::move(name), tkSet, get, set, def, std::move(names));
  }
  template <class G, class S>
  void String(std::string name, G get, S set) {
    TPropInfo& p = Add(std::move(name), tkString);
    p.GetStr = [get](const TObject& o) { return std::string(classes_detail::Get<C>(get, o)); };
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetStr = [set](TObject& o, const std::string& v) { classes_detail::Set<C>(set, o, v); };
  }
  template <class G, class S>
  void Float(std::string name, G get, S set) {
    TPropInfo& p = Add(std::move(name), tkFloat);
    p.GetFloat = [get](const TObject& o) {
      return static_cast<long double>(classes_detail::Get<C>(get, o));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      using V = typename classes_detail::SetterArg<S>::type;
      p.SetFloat = [set](TObject& o, long double v) { classes_detail::Set<C>(set, o, static_cast<V>(v)); };
    }
  }
  // A property holding an object of class T (the getter answers T*).
  template <class G, class S>
  void Class(std::string name, G get, S set) {
    using R = std::remove_cvref_t<decltype(classes_detail::Get<C>(get, std::declval<const TObject&>()))>;
    using T = std::remove_cv_t<std::remove_pointer_t<R>>;
    TPropInfo& p = Add(std::move(name), tkClass);
    p.PropClass = StaticClassOf<T>();
    p.GetObj = [get](const TObject& o) -> TObject* {
      return const_cast<T*>(classes_detail::Get<C>(get, o));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.SetObj = [set](TObject& o, TObject* v) {
        T* typed = v == nullptr ? nullptr : dynamic_cast<T*>(v);
        if (v != nullptr && typed == nullptr) throw EPropertyConvertError("Invalid property value");
        classes_detail::Set<C>(set, o, typed);
      };
    }
  }
  // An event: the getter answers the handler (for example a std::function), kept in a std::any.
  template <class G, class S>
  void Method(std::string name, G get, S set) {
    using R = std::remove_cvref_t<decltype(classes_detail::Get<C>(get, std::declval<const TObject&>()))>;
    TPropInfo& p = Add(std::move(name), tkMethod);
    p.GetMethod = [get](const TObject& o) { return std::any(R(classes_detail::Get<C>(get, o))); };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.SetMethod = [set](TObject& o, const std::any& v) {
        const R* handler = std::any_cast<R>(&v);
        if (v.has_value() && handler == nullptr) throw EPropertyConvertError("Invalid property value");
        classes_detail::Set<C>(set, o, handler != nullptr ? *handler : R());
      };
    }
  }

private:
  TPropInfo& Add(std::string name, TTypeKind kind) {
    TPropInfo& p = out_.emplace_back();
    p.Name = std::move(name);
    p.Kind = kind;
    return p;
  }

  template <class G, class S>
  void Ordinal(std::string name, TTypeKind kind, G get, S set, std::optional<int64_t> def,
               std::vector<std::string> names) {
    TPropInfo& p = Add(std::move(name), kind);
    p.Default = def;
    p.ElementNames = std::move(names);
    p.GetOrd = [get](const TObject& o) { return classes_detail::ToOrd(classes_detail::Get<C>(get, o)); };
    if constexpr (!std::is_null_pointer_v<S>) {
      using V = typename classes_detail::SetterArg<S>::type;
      p.SetOrd = [set](TObject& o, int64_t v) {
        classes_detail::Set<C>(set, o, classes_detail::FromOrd<V>(v));
      };
    }
  }

  std::vector<TPropInfo>& out_;
};

template <class Self, class Parent>
TMetaClass::TMetaClass(TClassTag<Self, Parent>, const char* name) : name_(name) {
  static_assert(std::is_base_of_v<Parent, Self>, "QX_CLASS: the parent must be a base of the class");
  static_assert(std::is_base_of_v<TObject, Self>, "QX_CLASS: classes descend from TObject");
  parent_ = StaticClassOf<Parent>();
  type_ = &typeid(Self);
  is_instance_ = [](const TObject* o) { return dynamic_cast<const Self*>(o) != nullptr; };
  // Components are made with their owner, every other class without arguments.
  if constexpr (!std::is_abstract_v<Self>) {
    if constexpr (std::is_base_of_v<TComponent, Self>) {
      if constexpr (std::is_constructible_v<Self, TComponent*>)
        factory_ = [](TComponent* owner) -> TObject* { return new Self(owner); };
    } else if constexpr (std::is_default_constructible_v<Self>) {
      factory_ = [](TComponent*) -> TObject* { return new Self(); };
    }
  }
  std::vector<TPropInfo> own;
  if constexpr (requires(TPropertyDeclarer<Self>& d) { Self::DeclareProperties(d); }) {
    TPropertyDeclarer<Self> declarer(own);
    Self::DeclareProperties(declarer);
  }
  Init(std::move(own));
}

// --- TPersistent and TComponent ---

class TPersistent : public TObject {
  QX_CLASS(TPersistent, TObject)

public:
  TPersistent() = default;

  TClass ClassType() const { return ClassTypeOf(this); }
  bool InheritsFrom(TClass cls) const { return ObjectInheritsFrom(this, cls); }

  // Copies source's value: source->AssignTo (this); a pair that neither side knows raises
  // EConvertError "Cannot assign a <source class> to a <this class>" ("nil" for no source).
  virtual void Assign(const TPersistent* source);

protected:
  virtual void AssignTo(TPersistent* dest) const;
};

// What a free notification reports (the class library calls it TOperation; that name belongs to the
// operation atoms here).
enum TComponentOperation : uint8_t { opInsert, opRemove };
enum TComponentStateItem : uint8_t { csDestroying, csFreeNotification };
using TComponentState = TSet<TComponentStateItem>;

class TComponent : public TPersistent {
  QX_CLASS(TComponent, TPersistent)

public:
  // With an owner, the owner frees the component (which must have been made with new).
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // 0-based; out of range raises EListError.
  TComponent* Components(int index) const;
  // The place in the owner's list, -1 without an owner.
  int ComponentIndex() const;
  // An owned component of that name, letter case ignored; nil when none.
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees the owned components, the last first.
  void DestroyComponents();
  // Marks the component as going away.
  void Destroying();

  const std::string& Name() const { return name_; }
  // The empty text or an identifier unique (letter case ignored) among the owner's components:
  // EComponentError "'<name>' is not a valid component name" or
  // "A component named <name> already exists".
  virtual void SetName(const std::string& name);
  // Memory only: wide enough for a pointer.
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }
  TComponentState ComponentState() const { return state_; }

  // Asks for Notification (this, opRemove) on component when this one goes away, and the other way
  // round. Components of one owner hear of each other through the owner instead.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  static void DeclareProperties(TPropertyDeclarer<TComponent>& d);

protected:
  // Called when a component is inserted into or removed from the owner, or when a component that
  // asked for a free notification goes away. The base forgets a removed component's notification
  // and passes the call on to every owned component.
  virtual void Notification(TComponent* component, TComponentOperation operation);
  virtual void ValidateRename(TComponent* component, const std::string& cur_name,
                              const std::string& new_name);

private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  intptr_t tag_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TComponentState state_;
};

// Identifier check of component names: a letter or "_", then letters, digits or "_" (ASCII).
bool IsValidIdent(std::string_view ident);

}  // namespace qx
