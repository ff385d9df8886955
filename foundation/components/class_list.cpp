/*
 * Keeps class references sorted by name and finds them by binary search, so registering is a
 * sorted insert and a duplicate name shows up at the very place where the new one would go.
 * Registering changes the list and lookups only read it. The program-wide registry exists between
 * CreateGlobalClassList and FreeGlobalClassList, and GlobalClassList answers nil at other times.
 */
#include "foundation/components/class_list.h"

#include "platform/ansi_text.h"

namespace qx {

namespace {

const char kNotRegistered[] = "Класс \"%s\" не зарегистрирован";

std::unique_ptr<TClassList> g_class_list;

}  // namespace

TClassList* GlobalClassList() { return g_class_list.get(); }

// A second call keeps the existing registry together with the classes in it.
void CreateGlobalClassList() {
  if (!g_class_list) g_class_list = std::make_unique<TClassList>();
}

void FreeGlobalClassList() { g_class_list.reset(); }

int TClassFind::Compare(const void* key, int index) {
  const auto* name = static_cast<const std::string_view*>(key);
  const auto* cls = static_cast<const TMetaClass*>(List->Get(index));
  const int c = AnsiCompareStr(*name, cls->ClassName());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TClassList::TClassList(TClass base_class) : base_class_(base_class) {}

void TClassList::RegisterClasses(std::span<const TClass> classes) {
  TClassFind finder(&classes_);
  // Insert below relies on a failed search leaving index at the place where the name belongs; that
  // alone keeps the list sorted.
  finder.Mode = bsFirst;
  // Each class is searched for after the previous one went in, so a name repeated within one call
  // is refused too.
  for (TClass cls : classes) {
    if (cls == nullptr) RaiseAlgorithmError("cls <> nil");
    if (base_class_ != nullptr && !cls->InheritsFrom(base_class_))
      RaiseErrorFmt("Попытка зарегистрировать класс \"%s\" в списке, котором разрешены наследники \"%s\"",
                    cls->ClassName(), base_class_->ClassName());
    const std::string_view name = cls->ClassName();
    int index = 0;
    if (BinarySearch(finder, &name, index)) RaiseErrorFmt("Класс \"%s\" уже зарегистрирован", name);
    classes_.Insert(index, const_cast<TMetaClass*>(cls));
  }
}

TClass TClassList::LookupClass(std::string_view name, TClass base) const {
  TClassFind finder(&classes_);
  finder.Mode = bsExact;
  int index = 0;
  if (!BinarySearch(finder, &name, index)) return nullptr;
  TClass cls = static_cast<const TMetaClass*>(classes_.Get(index));
  return base == nullptr || cls->InheritsFrom(base) ? cls : nullptr;
}

TClass TClassList::FindClass(std::string_view name) const { return FindClass(name, nullptr); }

TClass TClassList::FindClass(std::string_view name, TClass base) const {
  TClass cls = LookupClass(name, base);
  if (cls == nullptr) RaiseErrorFmt(kNotRegistered, name);
  return cls;
}

TClass TClassList::GetClass(int index) const { return static_cast<const TMetaClass*>(classes_.Get(index)); }

}  // namespace qx
