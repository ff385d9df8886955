// The storage methods of modes 1 to 4: computing on every read with the session's cache, context
// and loop trap, the current user and the user's variables object, the enclosing computation's
// context, refused writes, and installing the methods at start-up.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/store/storage_methods.h"
#include "engine/tests/fake_services.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"

namespace qx {

// A calculation whose run the test decides.
class TTestCalcFunc : public TAtomIncomingFunc {
  QX_CLASS(TTestCalcFunc, TAtomIncomingFunc)

public:
  // Static, because the functional is made from its class reference and sits inside an attribute,
  // where a test has no handle on it. It must be set before a computation, since calling an empty
  // std::function throws.
  static inline std::function<void(TFullInExec&)> Run;
  void CalcFull(TFullInExec& exec) override { Run(exec); }
};

class TTestListCalcFunc : public TListIncomingFunc {
  QX_CLASS(TTestListCalcFunc, TListIncomingFunc)

public:
  void CalcFull(TFullInExec& exec) override {
    // Key 2 goes in before key 1, yet the reading test finds key 1 first, so the list is ordered
    // by key and not by insertion. The atoms are temporaries that are gone after each statement.
    exec.ListModifier()->List()->Add(TAtomFloat::CreateFrom(2).get(), TAtomString::CreateFrom("б").get());
    exec.ListModifier()->List()->Add(TAtomFloat::CreateFrom(1).get(), TAtomString::CreateFrom("а").get());
  }
};

namespace {

constexpr int32_t kNumberIDT = 15;

class StorageMethodsTest : public ::testing::Test {
protected:
  // Builds one class with four attributes, two objects of it and a session for the thread. By
  // default each run of the calculation numbers its result, which tells a fresh value from a
  // cached one.
  void SetUp() override {
    type_ = new TType;
    type_->Name = "Товар";
    type_->Kind = tkcClass;
    decl_.Decl().Types->Add(type_);
    computed_ = AddAttr("Вычисляемое", decl_.Type(kIDTString), PhysicSingle, 1);
    computed_->SetCalcFunc(TFunctional::Create(TTestCalcFunc::StaticClass(), computed_, 2));
    // Store mode 1 without a calculation: reading it must give nothing rather than fail.
    bare_ = AddAttr("Без функционала", decl_.Type(kIDTString), PhysicSingle, 1);
    list_ = AddAttr("Список", decl_.Type(kIDTString), PhysicMulti1, 1);
    list_->KeyType = decl_.Type(kNumberIDT);
    list_->SetCalcFunc(TFunctional::Create(TTestListCalcFunc::StaticClass(), list_, 2));
    context_attr_ = AddAttr("Из контекста", decl_.Type(kIDTString), PhysicSingle, 4);
    // The two objects differ in their number, 10 and 11, and share the type, so a cache that
    // ignored the object would mix up their values.
    obj_ = TStructVal::CreateBlank(TAtomDataAddr::CreateFor(10).get(), type_);
    other_ = TStructVal::CreateBlank(TAtomDataAddr::CreateFor(11).get(), type_);
    SetThreadContext(&context_);
    runs_ = 0;
    TTestCalcFunc::Run = [this](TFullInExec& exec) {
      ++runs_;
      exec.SingleModifier()->SetNewValue(std::make_unique<TAtomVal>(TAtomString::CreateFrom("итог " + std::to_string(runs_))));
    };
  }
  // The thread points at a member of this fixture and Run captures the fixture or a test's locals.
  // Both must be cleared here, before those objects go.
  void TearDown() override {
    SetThreadContext(nullptr);
    TTestCalcFunc::Run = nullptr;
  }
  // The last argument is the storage mode: 1 for computed on reading, 4 for taken from the
  // enclosing computation's context.
  TAttr* AddAttr(const std::string& name, TType* value_type, uint8_t physic, uint8_t store) {
    auto* a = new TAttr;
    a->Name = name;
    a->AType = value_type;
    a->Physic = physic;
    a->Store = store;
    type_->Attrs->AddSlot(amrsBase, a);
    return a;
  }

  test::TStandardDeclaration decl_;
  test::TFakeFuncServices services_;
  TSessionContext context_{0, false};
  TType* type_ = nullptr;
  TAttr* computed_ = nullptr;
  TAttr* bare_ = nullptr;
  TAttr* list_ = nullptr;
  TAttr* context_attr_ = nullptr;
  std::unique_ptr<TStructVal> obj_, other_;
  int runs_ = 0;
  TStoreDynamic dynamic_;
  TStoreUserObject user_;
  TStoreUserVarsObject user_vars_;
  TStoreOpenCtx open_ctx_;
};

TEST_F(StorageMethodsTest, AComputedValueIsComputedOncePerSessionAndObject) {
  EXPECT_EQ(dynamic_.ReadValue(*obj_, bare_->IDA, 0), nullptr);
  // The missing functional is noticed before any context is pushed, so nothing has to be undone.
  EXPECT_EQ(services_.PushCalls, 0);
  std::unique_ptr<TCustomVal> first = dynamic_.ReadValue(*obj_, computed_->IDA, 0);
  EXPECT_EQ(ValText(first.get()), "итог 1");
  EXPECT_EQ(first->Entity, computed_);
  // Still "итог 1": a second run would have answered "итог 2". The run counter below confirms that
  // the value came from the session's cache.
  EXPECT_EQ(ValText(dynamic_.ReadValue(*obj_, computed_->IDA, 0).get()), "итог 1");
  EXPECT_EQ(runs_, 1);
  // Another object, another element: computed again.
  EXPECT_EQ(ValText(dynamic_.ReadValue(*other_, computed_->IDA, 0).get()), "итог 2");
  // The element number is part of the cache key as well, so element 1 of the same object does not
  // get the value of element 0.
  EXPECT_EQ(ValText(dynamic_.ReadValue(*obj_, computed_->IDA, 1).get()), "итог 3");
  // A stored value changed: the cache is dropped.
  context_.ClearValueCache();
  EXPECT_EQ(ValText(dynamic_.ReadValue(*obj_, computed_->IDA, 0).get()), "итог 4");
  EXPECT_EQ(dynamic_.GetState(*obj_, computed_->IDA, 0), 1);
  EXPECT_TRUE(dynamic_.IsDynamic());
  EXPECT_FALSE(dynamic_.IsStored());
}

// Lists are left out of the session's cache, so each read fills a new one. A reused list would
// show up as a count of 4 on the second pass.
TEST_F(StorageMethodsTest, AComputedListIsComputedOnEveryRead) {
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<TCustomVal> value = dynamic_.ReadValue(*obj_, list_->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 2);
    // The list has to be placed on an entry before CurrentKey is asked.
    list->First();
    EXPECT_EQ(list->CurrentKey()->GetText(), "1");
  }
  EXPECT_EQ(context_.ValueCacheCount(), 0);
}

TEST_F(StorageMethodsTest, TheContextHoldsItsValuesOnlyWhileTheComputationRuns) {
  // The services supply these pairs as the context of a computation. The open context method finds
  // them by attribute while that computation is running.
  services_.ContextPairs = {{context_attr_, "из контекста"}};
  std::string seen;
  TTestCalcFunc::Run = [&](TFullInExec& exec) {
    // This read happens inside the computation of another attribute, the one place where the
    // context is open. The text is kept to be compared after the run.
    seen = ValText(open_ctx_.ReadValue(*obj_, context_attr_->IDA, 0).get());
    EXPECT_EQ(context_.LoopTrap(), 1);
    exec.SingleModifier()->SetNewValue(std::make_unique<TAtomVal>(TAtomString::CreateFrom("x")));
  };
  EXPECT_EQ(open_ctx_.ReadValue(*obj_, context_attr_->IDA, 0), nullptr);  // outside any computation
  dynamic_.ReadValue(*obj_, computed_->IDA, 0);
  EXPECT_EQ(seen, "из контекста");
  // The stack and the loop counter must both return to zero, or later reads would see a stale
  // context and reach the loop limit too early.
  EXPECT_EQ(context_.CloseCtxStack().Count(), 0);
  EXPECT_EQ(context_.LoopTrap(), 0);
  EXPECT_EQ(open_ctx_.ReadValue(*obj_, context_attr_->IDA, 0), nullptr);

  // A failing computation undoes the same.
  TTestCalcFunc::Run = [](TFullInExec&) { RaiseError("сбой вычисления"); };
  // The other object is read because obj_ already has a cached value, which would be returned
  // without running the failing calculation.
  EXPECT_EQ(ErrorText([&] { dynamic_.ReadValue(*other_, computed_->IDA, 0); }), "сбой вычисления");
  EXPECT_EQ(context_.CloseCtxStack().Count(), 0);
  EXPECT_EQ(context_.LoopTrap(), 0);
}

TEST_F(StorageMethodsTest, NestedComputationsStopAtTheLoopTrap) {
  // Each computation reads the next element, so nothing comes from the cache.
  int deepest = 0;
  // Element 0 reads element 1, which reads element 2, and so on without end. Only the trap stops
  // the chain.
  TTestCalcFunc::Run = [&](TFullInExec& exec) {
    deepest = std::max(deepest, context_.LoopTrap());
    dynamic_.ReadValue(*obj_, computed_->IDA, exec.ElemNum() + 1);
  };
  // Caught by hand and not with EXPECT_THROW, because the error's own text has to be compared too.
  try {
    dynamic_.ReadValue(*obj_, computed_->IDA, 0);
    FAIL() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "ловушка зацикливания прерывает отработку N = 201");
  }
  // The 201st computation is refused before its calculation starts, so 200 is the deepest level
  // that ran. The error then passes through all 200 levels, and each must undo its own context and
  // count.
  EXPECT_EQ(deepest, 200);
  EXPECT_EQ(context_.LoopTrap(), 0);
  EXPECT_EQ(context_.CloseCtxStack().Count(), 0);
}

TEST_F(StorageMethodsTest, TheCurrentUserAndTheUsersVariables) {
  services_.UserType = type_;
  // Without a user in the session the state is 2 and the value is nullptr. Once a user is set, the
  // state becomes 1.
  EXPECT_EQ(user_.GetState(*obj_, 1, 0), 2);
  EXPECT_EQ(user_.ReadValue(*obj_, 1, 0), nullptr);
  EXPECT_EQ(user_vars_.ReadValue(*obj_, 1, 0), nullptr);
  context_.SetUser(42);
  EXPECT_EQ(user_.GetState(*obj_, 1, 0), 1);
  std::unique_ptr<TCustomVal> user = user_.ReadValue(*obj_, 1, 0);
  auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(user.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ObjectID(), 42u);
  // The user is addressed as a whole object, with no steps. The variables below use the same
  // object number but add one step, attribute 9 at element 1.
  EXPECT_EQ(address->StepCount(), 0);
  EXPECT_EQ(user->Entity, type_);
  std::unique_ptr<TCustomVal> vars = user_vars_.ReadValue(*obj_, 1, 0);
  address = dynamic_cast<TAtomDataAddr*>(ValAtom(vars.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ObjectID(), 42u);
  ASSERT_EQ(address->StepCount(), 1);
  EXPECT_EQ(address->StepAttr(1), 9u);
  EXPECT_EQ(address->StepElement(1), 1);
  // dynamic_ is left out, because its IsDynamic answers true. These three neither compute through
  // a functional nor keep data, so both questions are answered with false.
  for (TStoreFunctional* m : std::vector<TStoreFunctional*>{&user_, &user_vars_, &open_ctx_}) {
    EXPECT_FALSE(m->IsStored());
    EXPECT_FALSE(m->IsDynamic());
    EXPECT_FALSE(m->GetFlag4(*obj_, 1, 0) || m->GetFlag8(*obj_, 1, 0) || m->GetFlag16(*obj_, 1, 0));
  }
  EXPECT_EQ(open_ctx_.GetState(*obj_, 1, 0), 1);
}

TEST_F(StorageMethodsTest, NoneOfThemCanBeWritten) {
  const std::string refused = "Алгоритмическая ошибка ... недопустимый вызов";
  TAtomVal value(TAtomString::CreateFrom("x"));
  // Each method must refuse each of the six ways of writing with the same error. Reading raw data
  // is no error but yields nothing.
  for (TStoreFunctional* m : std::vector<TStoreFunctional*>{&dynamic_, &user_, &user_vars_, &open_ctx_}) {
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { m->WriteValue(*obj_, 1, 0, &value, 0); }, [&] { m->WriteData(*obj_, 1, 0, "x", 1, 1); },
             [&] { m->SetState(*obj_, 1, 1, 0); }, [&] { m->SetFlag4(*obj_, 1, true, 0); },
             [&] { m->SetFlag8(*obj_, 1, true, 0); }, [&] { m->SetFlag16(*obj_, 1, true, 0); }})
      EXPECT_EQ(ErrorText(write), refused);
    // Starts at -1 so that the 0 checked below can only have been written by ReadData.
    int32_t size = -1;
    EXPECT_EQ(m->ReadData(*obj_, 1, 0, size), nullptr);
    EXPECT_EQ(size, 0);
  }
}

TEST(StorageMethodUnit, InstallsTheMethodsOfModesOneToFour) {
  TAttr attr;
  // Fills the global table that StoreOf reads. The matching Finalize further down belongs to the
  // test, as it checks what is left afterwards.
  StoreFunctionalInitialize();
  struct Row {
    uint8_t mode;
    bool dynamic;
    bool stored;
  };
  // Mode 0 alone is stored and mode 1 alone is dynamic. Modes 2 to 4 look alike by these two
  // answers, so mode 3 is also checked by its class below.
  for (const Row& row : {Row{0, false, true}, Row{1, true, false}, Row{2, false, false}, Row{3, false, false},
                         Row{4, false, false}}) {
    attr.Store = row.mode;
    EXPECT_EQ(StoreOf(attr).IsDynamic(), row.dynamic) << int(row.mode);
    EXPECT_EQ(StoreOf(attr).IsStored(), row.stored) << int(row.mode);
  }
  attr.Store = 1;
  EXPECT_NE(dynamic_cast<TStoreDynamic*>(&StoreOf(attr)), nullptr);
  attr.Store = 3;
  EXPECT_NE(dynamic_cast<TStoreUserVarsObject*>(&StoreOf(attr)), nullptr);
  // A mode beyond the table is a list error. A known mode whose method has been removed, as mode 2
  // after Finalize, is instead reported by its number.
  attr.Store = 5;
  EXPECT_THROW(StoreOf(attr), EListError);
  StoreFunctionalFinalize();
  attr.Store = 2;
  EXPECT_EQ(ErrorText([&] { StoreOf(attr); }), "Способ хранения 2 не подключен");
}

}  // namespace
}  // namespace qx
