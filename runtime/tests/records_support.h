// Shared by the tests of the replicated records: the value classes registered for the length of a
// test (the model's addresses and the runtime's transfer value), and the registry as it was after;
// a model of the standard types for the transfer values.
#pragma once

#include <vector>

#include "model/atoms/value_cells.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/tests/standard_types.h"
#include "runtime/records/om_value.h"

namespace qx::test {

class TValueClassesScope {
public:
  TValueClassesScope() : saved_(RegisteredValueClasses()) {
    ClearValueClasses();
    OMAddressesInitialize();
    CommonDSInitialize();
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

// A declaration of the standard types, the global one for the length of a test.
class TStandardModelScope {
public:
  TStandardModelScope() {
    BuildStandardTypes(decl_);
    SetMDecl(&decl_);
  }
  ~TStandardModelScope() { SetMDecl(nullptr); }
  TStandardModelScope(const TStandardModelScope&) = delete;
  TStandardModelScope& operator=(const TStandardModelScope&) = delete;
  TDeclaration& Decl() { return decl_; }

private:
  TDeclaration decl_;
};

// Standard type numbers the tests use.
constexpr int32_t kStringType = 10;
constexpr int32_t kDateType = 11;
constexpr int32_t kNumberType = 15;

}  // namespace qx::test
