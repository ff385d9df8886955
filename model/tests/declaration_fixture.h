// The fixture shared by the declaration's tests: an empty declaration made the global one for
// the test, with helpers that add types, attributes and inheriting child types.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/declared/declaration.h"

namespace qx::testing {

// A declaration that is the global one for the test.
class DeclarationTest : public ::testing::Test {
protected:
  void SetUp() override { SetMDecl(&decl_); }
  void TearDown() override { SetMDecl(nullptr); }

  TType* AddType(const std::string& name, uint8_t kind, std::vector<TType*> parents = {}) {
    auto* t = new TType;
    t->Name = name;
    t->Kind = kind;
    for (TType* p : parents) t->Ancestors.Add(p);
    decl_.Types->Add(t);
    return t;
  }
  // A base attribute with the given number of base sockets.
  static TAttr* AddAttr(TType* type, const std::string& name, int sockets = 0) {
    auto* a = new TAttr;
    a->Name = name;
    type->Attrs->AddSlot(amrsBase, a);
    for (int i = 0; i < sockets; ++i) a->Sockets->AddSlot(srsBase, new TSocket);
    return a;
  }
  // A child type inheriting every attribute slot of its parent.
  TType* AddChild(const std::string& name, TType* parent) {
    TType* child = AddType(name, parent->Kind, {parent});
    for (int32_t i = 1; i <= parent->Attrs->Count(); ++i) {
      if (parent->Attrs->IsHole(i)) child->Attrs->AddSlot(amrsHole, nullptr);
      else child->Attrs->AddSlot(amrsInherited, parent->Attrs->ByID(i), parent->IDT);
    }
    return child;
  }

  TDeclaration decl_;
};

}  // namespace qx::testing
