// A dynamic_cast that answers an object of exactly the target class without walking the class
// hierarchy: for the hot casts where the object nearly always is of that class.
#pragma once

#include <type_traits>
#include <typeinfo>

namespace qx {

// dynamic_cast<T*>(object); nil for nil.
template <class T, class From>
T* ExactOrDynamicCast(From* object) {
  using Target = std::remove_const_t<T>;
  if (object == nullptr) return nullptr;
  if (typeid(*object) == typeid(Target)) return static_cast<T*>(object);
  return dynamic_cast<T*>(object);
}

}  // namespace qx
