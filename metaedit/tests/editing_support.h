// What the tests of type and attribute editing add to the declared model: the metadata constructor
// installed for the test, the digest of the model's image (a refused change must leave it as it
// was) and the constructor's log lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/type_editing.h"
#include "metaedit/tests/declared_model_fixture.h"
#include "model/declared/decl_keeper.h"
#include "model/om/meta_manager.h"

namespace qx::testing {

// The lowercase SHA-256 of the image the declaration would be saved as now.
inline std::string ModelDigest() {
  std::unique_ptr<TContainerIndexKeeper> keeper = NewContainerKeeper();
  DeclarationKeeper().Save(*keeper);
  return MetaImageDigest(keeper->Maker().Obj());
}

class EditingTest : public DeclaredModelTest {
protected:
  void SetUp() override {
    DeclaredModelTest::SetUp();
    MetaConstructorInitialize();
  }
  void TearDown() override {
    MetaConstructorFinalize();
    DeclaredModelTest::TearDown();
  }

  static TMetaConstructor& Constructor() { return RequireMetaConstructor(); }
  std::vector<std::string> ConstructorLog() { return Logged("omMetaConstructor"); }

  // Expects the change to raise the text and to leave the model's image as it was.
  template <class F>
  void ExpectRefused(F&& change, const std::string& text) {
    const std::string before = ModelDigest();
    ExpectQX(std::forward<F>(change), text);
    EXPECT_EQ(ModelDigest(), before) << text;
  }

  // A new attribute copy of the owner, not applied.
  static std::unique_ptr<TVAttr> NewAttr(const TType* owner, const std::string& name, const TType* value_type,
                                         uint8_t physic = PhysicSingle, int16_t precision = 0) {
    return TVAttr::CreateNew(owner->IDT, false, precision, DeclEntityID(value_type), physic, name);
  }
  // A bound copy of the attribute, read.
  static std::unique_ptr<TVAttr> BoundAttr(const TType* owner, int32_t ida) {
    return TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(owner->IDT, ida), true);
  }
};

}  // namespace qx::testing
