// The model that the fuzz targets reading addresses, formulas and old forms work over, and their
// seeds are written in: the standard types and a class "Doc" with a name, a number, a reference and
// the forms 101, 102 and 103 (deleted), set as the global declaration while the holder lives. The address classes are registered once.
#pragma once

#include <tuple>

#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/forms/form_decls.h"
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
    number = test::AddTestAttr(doc, "Number", decl.TypeByID(15), PhysicSingle);
    ref = test::AddTestAttr(doc, "Ref", doc, PhysicOutside);
    // Forms of the class by their unique numbers, as the old stores and form files name them.
    for (const auto& [uid, form_name, deleted] : {std::tuple{101u, "Карточка", false}, std::tuple{102u, "Список", false},
                                                   std::tuple{103u, "Удаленная", true}}) {
      auto* form = new TResource;
      form->UID = uid;
      form->Name = form_name;
      form->Code1 = ftClass;
      form->Code2 = fkObject;
      form->Deleted = deleted;
      doc->Resources->AddSlot(rrsBase, form);
    }
  }
  ~TDocModel() { SetMDecl(nullptr); }
  TDocModel(const TDocModel&) = delete;
  TDocModel& operator=(const TDocModel&) = delete;

  TDeclaration decl;
  TType* doc = nullptr;
  TAttr* name = nullptr;
  TAttr* number = nullptr;
  TAttr* ref = nullptr;
};

}  // namespace qx::fuzz
