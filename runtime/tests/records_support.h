// Shared by the tests of the replicated records: the value classes registered for the length of a
// test (the model's addresses and the runtime's transfer value), and the registry as it was after.
#pragma once

#include <vector>

#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"

namespace qx::test {

class TValueClassesScope {
public:
  TValueClassesScope() : saved_(RegisteredValueClasses()) {
    ClearValueClasses();
    OMAddressesInitialize();
  }
  ~TValueClassesScope() {
    ClearValueClasses();
    for (TValueClass cls : saved_) RegisterValueClasses({cls});
  }
  TValueClassesScope(const TValueClassesScope&) = delete;
  TValueClassesScope& operator=(const TValueClassesScope&) = delete;

private:
  std::vector<TValueClass> saved_;
};

}  // namespace qx::test
