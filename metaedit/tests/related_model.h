// The edits' declared model with one relation of each kind from "Person" to "Firm", made by the
// metadata constructor and committed: the tests of relations, connections and sources run beside
// them, and the placement check that ends every test must still find nothing with them there.
#pragma once

#include <cstdint>
#include <string>

#include "metaedit/tests/editing_support.h"
#include "model/om/om_startup.h"

namespace qx::testing {

class RelatedModelTest : public EditingTest {
protected:
  void SetUp() override {
    EditingTest::SetUp();
    for (uint8_t kind = rkSingle; kind <= rkSingleInv; ++kind) {
      const std::string n = std::to_string(kind);
      related_[kind] =
          Constructor().CreateRelationGet(person_->IDT, 0, 0, 0, 0, 2, 0, kind, "связь " + n, "к " + n, firm_->IDT)->IDA;
    }
    Commit();
  }

  // The base attribute of each kind's relation in Person, by kind.
  int32_t related_[rkSingleInv + 1] = {};
};

}  // namespace qx::testing
