// The 31 standard types in IDT order, as the object model's start-up makes them, for tests and
// benchmarks of the declared model.
#pragma once

#include <cstdint>

#include "model/declared/declaration.h"

namespace qx::test {

struct TStandardTypeRow {
  int32_t IDT;
  const char* Name;
  uint8_t Kind;
  int32_t Parent;  // 0: none
};

extern const TStandardTypeRow kStandardTypeRows[kStandardTypeCount];

// Appends the first count standard types to an empty declaration, each with its parent.
void BuildStandardTypes(TDeclaration& Decl, int32_t Count = kStandardTypeCount);

}  // namespace qx::test
