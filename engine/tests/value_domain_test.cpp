// The reference domain of new values: the codes of a type outside the attribute's domain, the silent
// answers, addresses and structure values, and the check at commit that leaves the value unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/tests/engine_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/values/transact_errors.h"

namespace qx::test {
namespace {

// Three types span the cases: ref_ takes Doc, act_ descends from Doc and so fits, and other_
// descends from the root and does not.
class ValueDomainTest : public TEngineFixture {
protected:
  // The extra types and the attribute join the model before the base fixture is set up, so the
  // base starts with them in place.
  void SetUp() override {
    act_ = model_.AddType("Акт", tkcClass, model_.Doc());
    other_ = model_.AddType("Прочее", tkcClass, model_.Root());
    ref_ = TEngineModel::AddAttr(model_.Doc(), "Основание", model_.Doc());
    TEngineFixture::SetUp();
  }
  // The domain code raised for the type, "" when it fits.
  std::string Code(TType* type) {
    // The last argument selects the silent form: false throws for a type that does not fit, true
    // only returns false. Each refusal is therefore checked in both forms.
    try {
      EXPECT_TRUE(TDataEngine::TypeFitsAttr(*ref_, type, false));
      return "";
    } catch (const ETransactValueDomain& e) {
      EXPECT_FALSE(TDataEngine::TypeFitsAttr(*ref_, type, true));
      return e.DomainText();
    }
  }

  TType* act_ = nullptr;
  TType* other_ = nullptr;
  TAttr* ref_ = nullptr;
};

TEST_F(ValueDomainTest, TypesOutsideTheDomainGetTheirCodes) {
  EXPECT_EQ(Code(model_.Doc()), "");
  EXPECT_EQ(Code(act_), "");
  EXPECT_EQ(Code(other_), "код 1");
  // act_ fitted a moment ago, so the taboo list overrides descent and has its own code. Its
  // ancestor Doc still fits: a taboo does not spread upwards.
  ref_->VTL_TABOO.Add(act_);
  EXPECT_EQ(Code(act_), "код 3");
  EXPECT_EQ(Code(model_.Doc()), "");
  // Attributes that hold no references take any type.
  TAttr* number = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
  EXPECT_FALSE(TDataEngine::IsRefAttr(*number));
  EXPECT_TRUE(TDataEngine::TypeFitsAttr(*number, other_, false));
  EXPECT_FALSE(TDataEngine::IsRefAttr(*model_.Doc()->Attrs->ByID(1)));
  EXPECT_TRUE(TDataEngine::IsRefAttr(*ref_));
}

TEST_F(ValueDomainTest, AddressesAndStructuresAreJudgedByTheObjectsType) {
  std::unique_ptr<TStructVal> other = NewObject(other_);
  std::unique_ptr<TStructVal> act = NewObject(act_);
  TAtomVal to_other(TAtomDataAddr::CreateFor(other->ObjectID()));
  TAtomVal to_act(TAtomDataAddr::CreateFor(act->ObjectID()));
  // Object ID 0 names no object, so there is no type to judge and the address fits even in the
  // form that throws.
  TAtomVal to_none(TAtomDataAddr::CreateFor(0));
  EXPECT_FALSE(TDataEngine::ValueFitsAttr(*ref_, &to_other, true));
  EXPECT_TRUE(TDataEngine::ValueFitsAttr(*ref_, &to_act, true));
  EXPECT_TRUE(TDataEngine::ValueFitsAttr(*ref_, &to_none, false));
  EXPECT_TRUE(TDataEngine::ValueFitsAttr(*ref_, nullptr, false));
  // A structure value is judged by its own type, with the same outcome as an address that leads to
  // it.
  EXPECT_FALSE(TDataEngine::ValueFitsAttr(*ref_, other.get(), true));
  EXPECT_TRUE(TDataEngine::ValueFitsAttr(*ref_, act.get(), true));
  EXPECT_TRUE(TDataEngine::AddrFitsAttr(*ref_, nullptr, false));
}

TEST_F(ValueDomainTest, ACommitOutsideTheDomainRaisesAndKeepsTheValue) {
  std::unique_ptr<TStructVal> doc = NewObject();
  std::unique_ptr<TStructVal> other = NewObject(other_);
  std::unique_ptr<TStructVal> act = NewObject(act_);
  // A fitting reference is stored first, so that the refused change has a real value to leave in
  // place.
  EXPECT_TRUE(Change(*doc, ref_, std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(act->ObjectID()))));
  const std::string before = Read(*doc, ref_);
  try {
    Change(*doc, ref_, std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(other->ObjectID())));
    // Reached only if the change was accepted without an exception; without this line the test
    // would then pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ETransactValueDomain& e) {
    EXPECT_EQ(e.DomainText(), "код 1");
    EXPECT_FALSE(IsQuietException(e));
  }
  // Read after the exception, this shows that the refused address did not replace the reference to
  // act.
  EXPECT_EQ(Read(*doc, ref_), before);
}

}  // namespace
}  // namespace qx::test
