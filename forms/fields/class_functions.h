// The class functions of the form components' kinds (value sources, field kinds): the functions
// a class declares as static members are kept at its registration, and a class that was not
// registered itself answers with its nearest registered ancestor's.
#pragma once

#include <map>

#include "platform/classes.h"

namespace qx {

template <class TFunctions>
class TClassFunctionTable {
public:
  void Register(TClass cls, const TFunctions& functions) { table_[cls] = functions; }
  // Nil when neither the class nor an ancestor was registered.
  const TFunctions* Find(TClass cls) const {
    for (TClass up = cls; up != nullptr; up = up->ClassParent()) {
      auto found = table_.find(up);
      if (found != table_.end()) return &found->second;
    }
    return nullptr;
  }

private:
  std::map<TClass, TFunctions> table_;
};

}  // namespace qx
