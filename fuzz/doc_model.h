// The model that the fuzz targets reading addresses and formulas work over, and their seeds are
// written in: the standard types and a class "Doc" with a name, a number and a reference, set as
// the global declaration while the holder lives. The address classes are registered once.
#pragma once

#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/tests/standard_types.h"

namespace qx::fuzz {

class TDocModel {
public:
  TDocModel() {
    if (FindValueClass(TOMAttrAddr::ClassCode()) == nullptr) OMAddressesInitialize();
    test::BuildStandardTypes(decl);
    SetMDecl(&decl);
    doc = test::AddTestType(decl, "Doc", tkcClass, decl.TypeByID(kIDTStandardClass));
    name = test::AddTestAttr(doc, "Name", decl.TypeByID(kIDTString), PhysicSingle);
    test::AddTestAttr(doc, "Number", decl.TypeByID(15), PhysicSingle);
    ref = test::AddTestAttr(doc, "Ref", doc, PhysicOutside);
  }
  ~TDocModel() { SetMDecl(nullptr); }
  TDocModel(const TDocModel&) = delete;
  TDocModel& operator=(const TDocModel&) = delete;

  TDeclaration decl;
  TType* doc = nullptr;
  TAttr* name = nullptr;
  TAttr* ref = nullptr;
};

}  // namespace qx::fuzz
