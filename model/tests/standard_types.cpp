/*
 * Fills a declaration with the start-up's standard types and adds single types and attributes for
 * tests; the objects made with new are handed to its lists.
 */
#include "model/tests/standard_types.h"

namespace qx::test {

void BuildStandardTypes(TDeclaration& decl, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const TStandardTypeRow& row = kStandardTypeRows[i];
    auto* type = new TType;
    type->Name = row.Name;
    type->Kind = row.Kind;
    // Ancestors are looked up among types already added, so a parent's row must come first.
    if (row.Parent != 0) type->Ancestors.Add(decl.Types->ByID(row.Parent));
    decl.Types->Add(type);
  }
}

TType* AddTestType(TDeclaration& decl, const std::string& name, uint8_t kind, TType* parent) {
  auto* type = new TType;
  type->Name = name;
  type->Kind = kind;
  if (parent != nullptr) {
    type->Ancestors.Add(parent);
    // Copied in order, so inherited attributes keep the parent's numbers.
    for (int32_t i = 1; i <= parent->Attrs->Count(); ++i)
      type->Attrs->AddSlot(amrsInherited, parent->Attrs->ByID(i), parent->IDT);
  }
  decl.Types->Add(type);
  return type;
}

TAttr* AddTestAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic, uint8_t store) {
  auto* attr = new TAttr;
  attr->Name = name;
  attr->AType = value_type;
  attr->Physic = physic;
  attr->Store = store;
  type->Attrs->AddSlot(amrsBase, attr);
  return attr;
}

}  // namespace qx::test
