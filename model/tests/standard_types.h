// The 31 standard types in IDT order, as the object model's start-up makes them, for tests and
// benchmarks of the declared model.
#pragma once

#include <cstdint>
#include <string>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_startup.h"

namespace qx::test {

// The start-up's own table (om_startup.h).
using TStandardTypeRow = TStandardTypeSpec;
inline const TStandardTypeSpec (&kStandardTypeRows)[kStandardTypeCount] = kStandardTypes;

// Appends the first count standard types to an empty declaration, each with its parent.
void BuildStandardTypes(TDeclaration& decl, int32_t count = kStandardTypeCount);

// A type added to the declaration; with a parent, it inherits the parent's attribute slots.
TType* AddTestType(TDeclaration& decl, const std::string& name, uint8_t kind, TType* parent);
// A base attribute added to the type.
TAttr* AddTestAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic, uint8_t store = 0);

}  // namespace qx::test
