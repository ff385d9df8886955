// User variables: which attributes may become one, the local-variables reference of a settings
// class, and what makes an attribute a user variable and what releasing it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/tests/test_support.h"
#include "metaedit/tests/editing_support.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"

namespace qx::testing {
namespace {

class UserVarsTest : public EditingTest {
protected:
  // The users class with its local-variables attribute and the local-variables class, found by
  // their GUIDs; a value of the settings class.
  void SetUp() override {
    EditingTest::SetUp();
    TMetaConstructor& c = Constructor();
    TType* users = c.NewTypeCopy("_____Users", tkcClass, StandardClass()->IDT)->LiveType();
    users->GUID = kUsersClassGUID;
    TType* local_vars = c.NewTypeCopy("Локальные переменные", tkcClass, StandardClass()->IDT)->LiveType();
    local_vars->GUID = sysguid::kLocalVars;
    local_vars_ = local_vars->IDT;
    c.CreateRelation(users, local_vars, 1, 0, rkEmbedding)->GUID = kUserVarsAttrGUID;
    // Slot 4 of a user class is kept for the super-object reference, whose functionals are fixed.
    if (settings_->AttrCount() < 4) c.NewSimpleAttr(settings_->IDT, "заполнитель", 0, kIDTString);
    value_ = c.NewSimpleAttr(settings_->IDT, "порог", 0, kIDTString)->IDA;
    other_ = c.NewSimpleAttr(settings_->IDT, "предел", 0, kIDTString)->IDA;
    Commit();
  }

  int LocalVarsRefs() const {
    int n = 0;
    for (TAttr* a = nullptr; settings_->NextAttr(a);) n += a->ValueType() == Type(local_vars_) && a->Store == 3;
    return n;
  }

  // The state MakeUserVariable leaves, written by hand: the reference, the dynamic mark, the value
  // functional and a reverse socket reading through the reference.
  void MakeByHand(int32_t ida) {
    TAttr* ref = nullptr;
    if (!Constructor().FindLocalVarsRef(settings_, ref)) ref = Constructor().CreateLocalVarsRef(settings_);
    TAttr* attr = settings_->Attrs->ByID(ida);
    attr->Store = 1;
    attr->SetCalcFunc(FuncManager().CreateFunc(
        fkIncoming, FuncManager().IndexOfClassName("TInFunc_AnySimpleEqualWithoutUnset", fkIncoming), 2, attr));
    std::unique_ptr<TSocketProps> in = NewSocketProps(skMain, svIn, 2, 1);
    in->GetA = ref->IDA;
    const int32_t ids = Alt().CreateSocket(settings_->IDT, ida, 0, *in)->SocketKey();
    SocketAt(settings_, ida, ids)->SetFlag(kSockReverse, true);
  }

  int32_t local_vars_ = 0;
  int32_t value_ = 0;
  int32_t other_ = 0;
};

TEST_F(UserVarsTest, OnlyAnOrdinaryAttributeOfASettingsClassMayBecomeOne) {
  struct TCase {
    const char* What;
    bool Ordinary;  // an attribute of a class under the standard class, else of the settings class
    int32_t IDA;    // 0: a new one
    const char* Error;
  };
  const TCase cases[] = {
      {"a class under the standard class", true, 0, "тип данных не позволяет создавать локальную пременную"},
      {"\"Объект\"", false, 3, "системный атрибут не может стать пользовательской переменной"},
      {"\"Тип\"", false, 1, "системный атрибут не может стать пользовательской переменной"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.What);
    TType* type = t.Ordinary ? person_ : settings_;
    const int32_t ida = t.IDA != 0 ? t.IDA : AddAttr(type, "поле", Type(kIDTString))->IDA;
    ExpectRefused([&] { Constructor().MakeUserVariable(type, ida); }, t.Error);
    Restart();
  }
  EXPECT_TRUE(Constructor().CanMakeUserVariable(settings_, value_));
}

TEST_F(UserVarsTest, TheLocalVariablesReferenceIsMadeOnceAndFoundAfter) {
  TAttr* ref = nullptr;
  EXPECT_FALSE(Constructor().FindLocalVarsRef(settings_, ref));
  EXPECT_EQ(ref, nullptr);
  const TAttr* made = Constructor().CreateLocalVarsRef(settings_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Physic, 0x08);
  EXPECT_EQ(made->Store, 3);
  EXPECT_TRUE(made->Name.empty());
  EXPECT_TRUE(Constructor().FindLocalVarsRef(settings_, ref));
  EXPECT_EQ(ref, made);
  EXPECT_EQ(LocalVarsRefs(), 1);
}

TEST_F(UserVarsTest, EachUserVariableReadsThroughTheOneReference) {
  // An attribute with a GUID of its own: its per-user copy is a new entity and takes none of it.
  const std::string guid = "{0B9E3C55-8F6A-4E5B-9A71-2C4D6E8F1A3B}";
  settings_->Attrs->ByID(value_)->GUID = guid;
  // The functionals of this registry are not built, so the reverse cannot be assigned: each call
  // stops at the last check, after the reference and the connection are made.
  for (int32_t ida : {value_, other_}) {
    SCOPED_TRACE(ida);
    try {
      Constructor().MakeUserVariable(settings_, ida);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("не удалось обратить атрибут"), std::string::npos) << e.what();
    }
    EXPECT_EQ(LocalVarsRefs(), 1);
    const TAttr* attr = settings_->Attrs->ByID(ida);
    EXPECT_EQ(attr->Store, 1);
    TAttr* ref = nullptr;
    ASSERT_TRUE(Constructor().FindLocalVarsRef(settings_, ref));
    int fed = 0;
    for (TSocket* s = nullptr; attr->NextSocket(s, 0);) fed += s->IsMain() && s->IsIn() && s->GetA == ref;
    EXPECT_EQ(fed, 1);
    const TAttr* copy = Type(local_vars_)->FindAttrByName(attr->Name);
    ASSERT_NE(copy, nullptr) << "the per-user copy";
    EXPECT_EQ(copy->GUID, "");
  }
  EXPECT_EQ(settings_->Attrs->ByID(value_)->GUID, guid);
  EXPECT_EQ(Type(local_vars_)->FindAttrByGUID(guid), nullptr);
}

TEST_F(UserVarsTest, ASecondCallIsLoggedAndRefused) {
  MakeByHand(value_);
  EXPECT_TRUE(Constructor().IsUserVariable(settings_, value_));
  const size_t before = ConstructorLog().size();
  ExpectRefused([&] { Constructor().MakeUserVariable(settings_, value_); },
                "атрибут не может стать пользовательской переменной");
  const std::vector<std::string> log = ConstructorLog();
  EXPECT_NE(std::find(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                      "лишний вызов: атрибут уже является пользовательской переменной"),
            log.end());
}

TEST_F(UserVarsTest, ReleasingKeepsTheDynamicMarkAndDropsTheFunctional) {
  MakeByHand(value_);
  Constructor().ReleaseUserVariable(settings_, value_);
  const TAttr* attr = settings_->Attrs->ByID(value_);
  // As it is specified: the mark stays 1 (dynamic), not 0, and no main functional is left.
  EXPECT_EQ(attr->Store, 1);
  EXPECT_EQ(attr->CalcFunc(), nullptr);
  EXPECT_FALSE(Constructor().IsUserVariable(settings_, value_));
  // An attribute that is no user variable is left as it is.
  const std::string before = ModelDigest();
  Constructor().ReleaseUserVariable(settings_, other_);
  EXPECT_EQ(ModelDigest(), before);
}

}  // namespace
}  // namespace qx::testing
