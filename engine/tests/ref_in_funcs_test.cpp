// The reference and trigger functionals: the deleted flag from its conditions and the refusals of
// direct deletion and restoration (with the attribute that restricts deletion named), the precedence
// of strong and weak reference sources, the object created for a grouping value (and not while the
// journal is replayed), and the object made and referenced once by the control flag.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/incoming/ref_in_funcs.h"
#include "engine/incoming/simplest_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/registry/global_info.h"
#include "foundation/tests/test_support.h"
#include "model/transactions/actions.h"
#include "model/values/transact_errors.h"

namespace qx {
namespace test {
namespace {

std::unique_ptr<TAtomVal> Ref(TIDO ido) { return std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(ido)); }

// The journal is being replayed while it lives.
class TReplaying {
public:
  TReplaying() { QXGlobalInfo().Replaying.store(1); }
  ~TReplaying() { QXGlobalInfo().Replaying.store(0); }
};

// --- the functionals alone, over the fake sources ---

class RefFuncTest : public InFuncTest {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    PlugInFuncSimplestClasses();
  }
  // The unit's start is counted: each start ends, so that no test leaves the channel held.
  template <class F>
  std::unique_ptr<F> Made() {
    return MakeRegistered<F>(&attr_, 2);
  }
};

TEST_F(RefFuncTest, TheDeletedFlagNeedsEveryAutoDeleteSourceAndNoForbiddingOne) {
  Owner(4);
  struct TCase {
    std::vector<bool> Auto;
    std::vector<bool> Forbid;
    std::string Result;
  };
  const std::vector<TCase> cases = {
      {{}, {}, "false"},
      {{true}, {}, "true"},
      {{true, true}, {false}, "true"},
      {{true, false}, {}, "false"},
      {{true}, {true}, "false"},
  };
  for (const TCase& c : cases) {
    services_.Sources.clear();
    for (bool b : c.Auto) services_.AddSource(1, Logic(b));
    for (bool b : c.Forbid) services_.AddSource(2, Logic(b));
    std::unique_ptr<TInFunc_Deleted> func = Made<TInFunc_Deleted>();
    EXPECT_EQ(Run(*func, 1, Logic(false)), c.Result) << c.Auto.size() << "/" << c.Forbid.size();
  }
  // A change of the forbidding condition alone keeps the flag as it is.
  services_.Sources.clear();
  services_.AddSource(1, Logic(true));
  std::unique_ptr<TInFunc_Deleted> func = Made<TInFunc_Deleted>();
  EXPECT_EQ(Run(*func, 0, Logic(false), Data(wpReset, Logic(true)), 2), "false");
  EXPECT_EQ(Run(*func, 0, Logic(false), Data(wpReset, Logic(true)), 1), "true");
}

TEST_F(RefFuncTest, ADirectDeletionOrRestoreTheConditionsForbidIsRefused) {
  Owner(4);
  struct TCase {
    bool Auto;
    bool Forbid;
    bool Deleting;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {false, true, true, "Объект не может быть удален, так как связан значением: запрет удаления"},
      {false, false, true, "no error"},
      {true, false, false, "Объект не может быть восстановлен"},
      {false, false, false, "no error"},
  };
  for (const TCase& c : cases) {
    services_.Sources.clear();
    services_.AddSource(1, Logic(c.Auto));
    services_.AddSource(2, Logic(c.Forbid));
    std::unique_ptr<TInFunc_Deleted> func = Made<TInFunc_Deleted>();
    std::unique_ptr<TCustomVal> value = Logic(c.Deleting);
    TStructVal nowhere;
    TOwnValueSetRec rec;
    rec.Obj = &nowhere;
    rec.Attr = &attr_;
    rec.NewValue = value.get();
    EXPECT_EQ(ErrorOf([&] { func->OnOwnValueSet(rec); }), c.Error);
  }
}

// A is the first source of parameter 1, B the second; strong sources come through sockets whose
// route starts at a value that emits on set.
TEST_F(RefFuncTest, AStrongSourceBeatsAWeakOneAndTwoStrongOnesMustAgree) {
  attr_.AType = decl_.Type(kIDTStandardClass);
  attr_.Physic = PhysicOutside;
  struct TCase {
    TIDO A;
    bool StrongA;
    TIDO B;
    bool StrongB;
    std::string Result;
  };
  const std::vector<TCase> cases = {
      {11, false, 12, true, "12 "},
      {11, true, 12, false, "11 "},
      {11, false, 12, false, "12 "},
      {11, true, 11, true, "11 "},
      {11, true, 12, true, "Значение не может быть присвоено (Нарушение ссылочной целостности)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.StrongA << c.StrongB);
    services_.Sources.clear();
    services_.AddSource(1, Ref(c.A));
    services_.AddSource(1, Ref(c.B));
    services_.Strong[1] = {c.StrongA, c.StrongB};
    std::unique_ptr<TInFunc_Direct> func = Made<TInFunc_Direct>();
    std::string result;
    const std::string error = ErrorOf<ETransactError>([&] { result = Run(*func, 1, nullptr); });
    EXPECT_EQ(error == "no error" ? result : error, c.Result);
  }
  // Without any source the initial value (parameter 3) is taken.
  services_.Sources.clear();
  services_.Strong.clear();
  services_.AddSource(3, Ref(21));
  std::unique_ptr<TInFunc_Direct> func = Made<TInFunc_Direct>();
  EXPECT_EQ(Run(*func, 1, nullptr), "21 ");
}

// --- over the data engine ---

class RefFuncEngineTest : public TEngineFixture {
protected:
  void SetUp() override {
    TType* root = model_.Root();
    TEngineModel::AddAttr(root, "Объект", root, PhysicOutside);  // IDA 3
    good_ = model_.AddType("Товар", tkcClass, root);
    special_ = model_.AddType("Особый товар", tkcClass, good_);
    order_ = model_.AddType("Заказ", tkcClass, root);
    TEngineFixture::SetUp();
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    PlugInFuncSimplestClasses();
  }
  void TearDown() override {
    TEngineFixture::TearDown();
  }
  std::unique_ptr<TFunctional> Func(const char* name, TAttr* owner) {
    return FuncManager().CreateFuncByName(fkIncoming, name, 2, owner);
  }
  int32_t CountOf(TType* type) const { return type->CreatedCount; }

  TType* good_ = nullptr;
  TType* special_ = nullptr;
  TType* order_ = nullptr;
};

// An attribute whose delete trigger restricts deletion keeps its object while it holds a value; the
// refusal names the last such attribute that holds one.
TEST_F(RefFuncEngineTest, ARestrictingReferenceWithAValueForbidsTheDeletionNamingIt) {
  TAttr* deleted = order_->DeletedAttr();
  deleted->SetCalcFunc(Func("TInFunc_Deleted", deleted));
  TAttr* single = TEngineModel::AddAttr(order_, "Поставщик", good_, PhysicOutside);
  TAttr* list = TEngineModel::AddAttr(order_, "Позиции", good_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
  single->DelTrigger = 3;
  list->DelTrigger = 3;
  struct TCase {
    bool Single;
    bool List;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {false, false, "no error"},
      {true, false, "Объект не может быть удален, так как связан значением: " + single->FullName()},
      {false, true, "Объект не может быть удален, так как связан значением: " + list->FullName()},
      {true, true, "Объект не может быть удален, так как связан значением: " + list->FullName()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Single << c.List);
    std::unique_ptr<TStructVal> good = NewObject(good_);
    std::unique_ptr<TStructVal> order = NewObject(order_);
    if (c.Single) order->WriteAttr(single->IDA, 0, Ref(good->ObjectID()).get());
    if (c.List) order->WriteAttr(list->IDA, 0, References({good->ObjectID()}, good_).get());
    TActionDObjDelete deletion;
    deletion.SetAddress(AddressOf(*order));
    bool quiet = false;
    std::string error = "no error";
    try {
      DE().Execute(deletion, 0);
    } catch (const ETransactError& e) {
      error = e.Text();
      quiet = e.Quiet;
    }
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(quiet, error != "no error");
    EXPECT_EQ(order->IsDeleted(), error == "no error");
  }
  deleted->SetCalcFunc(nullptr);
}

// An auto-deleted object restored directly is refused; restored from inside another action, it
// stays deleted.
TEST_F(RefFuncEngineTest, AnAutoDeletedObjectStaysDeletedWhenRestoredFromInsideAnotherAction) {
  TAttr* deleted = order_->DeletedAttr();
  deleted->SetCalcFunc(Func("TInFunc_Deleted", deleted));
  services_.AddSource(1, Logic(true));
  std::unique_ptr<TStructVal> order = NewObject(order_);
  TActionDObjDelete deletion;
  deletion.SetAddress(AddressOf(*order));
  DE().Execute(deletion, 0);
  ASSERT_TRUE(order->IsDeleted());

  TActionDObjRestore restore;
  restore.SetAddress(AddressOf(*order));
  EXPECT_EQ(ErrorOf([&] { DE().Execute(restore, 0); }), "Объект не может быть восстановлен");
  EXPECT_TRUE(order->IsDeleted());

  class TOuter : public TActionDObjSetCurrent {
  public:
    TCustomTransactionAction* Inner = nullptr;
    void Execute() override { DataEngine().ExecuteAction(*Inner, 0); }
  } outer;
  outer.Inner = &restore;
  EXPECT_EQ(ErrorOf([&] { DE().Execute(outer, 0); }), "no error");
  EXPECT_TRUE(order->IsDeleted());
  deleted->SetCalcFunc(nullptr);
}

// No reference source, a grouping value of the special goods and creation allowed: a special good is
// made and referenced, and its reference is queued to be stored; a grouping object whose key names a
// still narrower good narrows the new object further; while the journal is replayed the creation is
// the journal's.
TEST_F(RefFuncEngineTest, AGroupingValueCreatesTheReferencedObjectOfTheNarrowestTypeUnlessReplaying) {
  TType* rare = model_.AddType("Редкий товар", tkcClass, special_);
  TType* group = model_.AddType("Группа", tkcClass, model_.Root());
  TAttr* key = TEngineModel::AddAttr(group, "Образец", good_, PhysicOutside);
  TAttr* grouped_by = TEngineModel::AddAttr(order_, "Группа", group, PhysicOutside);
  TAttr* good = TEngineModel::AddAttr(order_, "Товар", good_, PhysicOutside);
  good->SetCalcFunc(Func("TInFunc_Direct", good));
  auto& direct = static_cast<TInFunc_Direct&>(*good->CalcFunc());
  struct TCase {
    const char* Name;
    bool Grouping;  // the order names a grouping object whose key is a rare good
    bool Replaying;
    TType* Made;
  };
  const std::vector<TCase> cases = {
      {"by the grouping value", false, false, special_},
      {"narrowed by the grouping object", true, false, rare},
      {"replaying", false, true, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    services_.Sources.clear();
    services_.Queued.clear();
    std::unique_ptr<TAtomVal> grouping = Ref(0);
    grouping->Entity = special_;
    services_.AddSource(5, std::move(grouping));
    std::unique_ptr<TStructVal> order = NewObject(order_);
    direct.GroupAttrID = 0;
    direct.GroupKeyAttrID = 0;
    if (c.Grouping) {
      std::unique_ptr<TStructVal> sample = NewObject(rare);
      std::unique_ptr<TStructVal> group_obj = NewObject(group);
      group_obj->WriteAttr(key->IDA, 0, Ref(sample->ObjectID()).get());
      order->WriteAttr(grouped_by->IDA, 0, Ref(group_obj->ObjectID()).get());
      direct.GroupAttrID = static_cast<uint16_t>(grouped_by->IDA);
      direct.GroupKeyAttrID = static_cast<uint16_t>(key->IDA);
    }
    const int32_t before = CountOf(c.Made == nullptr ? special_ : c.Made);
    {
      std::unique_ptr<TReplaying> replay = c.Replaying ? std::make_unique<TReplaying>() : nullptr;
      DE().RecalcAttr(*order, *good, 0);
    }
    std::unique_ptr<TCustomVal> value = order->ReadAttr(good->IDA, 0);
    auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(value.get()));
    if (c.Made == nullptr) {
      EXPECT_EQ(CountOf(special_), before);
      EXPECT_TRUE(value == nullptr || value->IsEmpty());
      EXPECT_TRUE(services_.Queued.empty());
      continue;
    }
    EXPECT_EQ(CountOf(c.Made) - before, 1);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(TStructVal::CreateByID(address->ObjectID())->Type(), c.Made);
    ASSERT_EQ(services_.Queued.size(), 1u);
    auto* link = dynamic_cast<TActionSetAtomValue2*>(services_.Queued[0].get());
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->Recorded);
    EXPECT_EQ(link->Object()->ObjectID(), order->ObjectID());
  }
  good->SetCalcFunc(nullptr);
}

// The flag set and the target empty: one good is made and referenced, the counter is 1; calculated
// again, nothing more happens.
TEST_F(RefFuncEngineTest, TheControlFlagMakesAndReferencesOneObject) {
  TAttr* target = TEngineModel::AddAttr(order_, "Товар", good_, PhysicOutside);
  TAttr* counter = TEngineModel::AddAttr(order_, "Создано", model_.Std(kIDTNumber));
  counter->SetCalcFunc(Func("TInFunc_RefAutoFill", counter));
  services_.SourceAttrs[1] = target;
  services_.AddSource(2, Logic(true));
  std::unique_ptr<TStructVal> order = NewObject(order_);
  const int32_t before = CountOf(good_);
  DE().RecalcAttr(*order, *counter, 0);
  EXPECT_EQ(CountOf(good_) - before, 1);
  EXPECT_EQ(Read(*order, counter), "1");
  std::unique_ptr<TCustomVal> made = order->ReadAttr(target->IDA, 0);
  auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(made.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(TStructVal::CreateByID(address->ObjectID())->Type(), good_);
  EXPECT_EQ(services_.Queued.size(), 1u);  // the counter's own write, for the journal

  DE().RecalcAttr(*order, *counter, 0);
  EXPECT_EQ(CountOf(good_) - before, 1);
  EXPECT_EQ(Read(*order, counter), "1");

  // While the journal is replayed the journal makes the object.
  std::unique_ptr<TStructVal> replayed = NewObject(order_);
  {
    TReplaying replay;
    DE().RecalcAttr(*replayed, *counter, 0);
  }
  EXPECT_EQ(CountOf(good_) - before, 1);
  EXPECT_TRUE(replayed->IsAttrEmpty(target->IDA, 0));
  counter->SetCalcFunc(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace qx
