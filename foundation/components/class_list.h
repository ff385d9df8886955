// TClassList: a registry of classes by name, the extension points of the system. Units register
// their classes while the program starts; objects are later made from class names that were stored
// or received. A registry may be restricted to the descendants of one base class.
//
// A name that comes from outside must never pick an arbitrary class: create through a registry
// restricted to the class you expect, or through FindClass (Name, Base) / NewObject / NewComponent,
// which refuse a class outside Base as if it were not registered.
//
// Registration happens before other threads run; afterwards the registry is only read, without a
// lock (a lookup changes nothing, not even a finder's mode).
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/cells/errors.h"
#include "foundation/containers/containers.h"
#include "platform/classes.h"

namespace qx {

// Orders a name (a std::string_view*) against the name of a class of the list with the locale's
// case-sensitive comparison, as -1, 0, 1.
class TClassFind : public TCustomBinaryFind {
public:
  explicit TClassFind(const TObjList* list) : List(list) {}
  const TObjList* List;
  int Compare(const void* key, int index) override;
  int Count() override { return List->Count(); }
};

class TClassList : public TObject {
public:
  // With a base class only the base class and its descendants can be registered.
  explicit TClassList(TClass base_class = nullptr);
  TClassList(const TClassList&) = delete;
  TClassList& operator=(const TClassList&) = delete;

  TClass BaseClass() const { return base_class_; }

  // Registers each class in turn; those registered before a failure stay registered.
  // "Попытка зарегистрировать класс "%s" в списке, котором разрешены наследники "%s"" for a class
  // outside the base class, "Класс "%s" уже зарегистрирован" for a name already present.
  void RegisterClasses(std::span<const TClass> classes);
  void RegisterClasses(std::initializer_list<TClass> classes) {
    RegisterClasses(std::span<const TClass>(classes.begin(), classes.size()));
  }
  void RegisterClass(TClass cls) { RegisterClasses({cls}); }

  // The class registered under exactly that name (letter case counts);
  // "Класс "%s" не зарегистрирован" otherwise.
  TClass FindClass(std::string_view name) const;
  // The same, and a registered class that is not base or a descendant of it is refused with the
  // same error: the form for names that were stored or received.
  TClass FindClass(std::string_view name, TClass base) const;
  // The class FindClass (name, base) answers, or nil where it raises: for readers that skip a
  // stored name they do not know (base nil: any registered class).
  TClass LookupClass(std::string_view name, TClass base) const;

  // An object of the class registered under name, which must be T or descend from T. The caller
  // owns it.
  template <class T>
  std::unique_ptr<T> NewObject(std::string_view name) const {
    return std::unique_ptr<T>(Checked<T>(FindClass(name, StaticClassOf<T>())->Create(nullptr)));
  }
  // A component of the class registered under name (T or a descendant), owned by owner.
  template <class T>
  T* NewComponent(std::string_view name, TComponent* owner) const {
    return Checked<T>(FindClass(name, StaticClassOf<T>())->Create(owner));
  }

  // The classes in name order, 0-based.
  TClass GetClass(int index) const;
  int Count() const { return classes_.Count(); }

private:
  template <class T>
  static T* Checked(TObject* made) {
    T* typed = dynamic_cast<T*>(made);
    if (typed == nullptr) {
      delete made;
      RaiseAlgorithmError("made is T");
    }
    return typed;
  }

  TObjList classes_;  // const TMetaClass*, owned by no one
  TClass base_class_;
};

// The program's class registry, without a base class. The start-up unit "ClassList" makes it before
// the units that register into it and frees it after them; nil outside that time. Units register
// their classes in it, and a class whose name was stored or received is looked up and made through
// it with the base-restricted forms (FindClass (Name, Base), NewObject, NewComponent).
TClassList* GlobalClassList();
void CreateGlobalClassList();
void FreeGlobalClassList();

}  // namespace qx
