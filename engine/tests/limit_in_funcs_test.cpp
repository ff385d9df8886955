// The limits: numbers within bounds and not below zero, permission to change, the comparison with
// another value, the number of list elements, and the lock of a whole object in its type's
// before-modify list (refused, allowed for the type attribute, only logged while the journal is
// replayed).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/incoming/limit_in_funcs.h"
#include "engine/incoming/simplest_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/registry/global_info.h"
#include "foundation/tests/test_support.h"
#include "model/values/transact_errors.h"

namespace qx {
namespace test {
namespace {

// Tests the limit functionals at two levels. The first fixture calls a limit's CheckValue directly
// on a hand-made modifier, with parameters supplied as numbered sources in services_, and turns
// the outcome into a string. The second writes attributes of a real object through the data
// engine, so the object lock is reached through its type's list and a refusal arrives as an
// exception. In both, a source that was added or erased changes the result of the next check, so
// the order of steps within a test matters.
class LimitFuncTest : public InFuncTest {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    PlugInFuncSimplestClasses();
  }
  // The unit's start is counted: each start ends, so that no test leaves the channel held.
  template <class F>
  std::unique_ptr<F> Made() {
    // 3 is the limit's place on the attribute, the same number the lock test passes when it
    // creates its functional by name.
    return MakeRegistered<F>(&attr_, 3);
  }
  // "ok", or the refusal's text.
  static std::string Check(TLimitIncomingFunc& limit, TModifier& modifier) {
    // CheckValue reports a refusal by returning false and leaving the reason in ErrorText, so one
    // string compares both. A refusal without a text still differs from a pass: it reads "refused:
    // ".
    TLimitValParams p;
    p.Attr = nullptr;
    p.Modifier = &modifier;
    return limit.CheckValue(p) ? "ok" : "refused: " + p.ErrorText;
  }
  static std::string CheckNew(TLimitIncomingFunc& limit, std::unique_ptr<TCustomVal> old_value,
                              std::unique_ptr<TCustomVal> new_value) {
    TSingleModifier modifier(std::move(old_value), nullptr, std::move(new_value));
    return Check(limit, modifier);
  }
  // A value object that exists but is null, unlike the nullptr other tests pass as the old value.
  static std::unique_ptr<TCustomVal> NullNumber() {
    auto value = Number(0);
    value->SetNull();
    return value;
  }
};

TEST_F(LimitFuncTest, ANumberMustLieWithinTheBoundsOrNotBelowZero) {
  Owner(15);
  std::unique_ptr<TInLimit_NumInterval> interval = Made<TInLimit_NumInterval>();
  services_.AddSource(1, Number(1));
  services_.AddSource(2, Number(10));
  // The numbers go through the same Format call as the expected message needs, so the test does
  // not spell out how many decimals %f gives.
  const std::string bounds = "refused: Значение должно быть больше " + Format("%f", Extended(1)) + " и меньше " +
                             Format("%f", Extended(10)) + ", текущее значение = ";
  struct TCase {
    double Value;
    std::string Answer;
  };
  // The bounds themselves pass: with sources 1 and 10, the values 1 and 10 are accepted while 0
  // and 10.5 are refused.
  for (const TCase& c : {TCase{1, "ok"}, TCase{10, "ok"}, TCase{0, bounds + Format("%f", Extended(0))},
                         TCase{10.5, bounds + Format("%f", Extended(10.5))}})
    EXPECT_EQ(CheckNew(*interval, nullptr, Number(c.Value)), c.Answer) << c.Value;
  // Without a maximum every positive value is refused.
  services_.Sources.erase(2);
  EXPECT_EQ(CheckNew(*interval, nullptr, Number(0.5)).rfind("refused: ", 0), 0u);
  // 1 passed while source 2 held 10, so this refusal comes from the missing maximum alone; 0.5
  // lies below the minimum in any case.
  EXPECT_EQ(CheckNew(*interval, nullptr, Number(1)).rfind("refused: ", 0), 0u);

  std::unique_ptr<TInLimit_NumMoreEqualZero> non_negative = Made<TInLimit_NumMoreEqualZero>();
  EXPECT_EQ(CheckNew(*non_negative, nullptr, Number(0)), "ok");
  EXPECT_EQ(CheckNew(*non_negative, nullptr, Number(-0.5)),
            "refused: Значение должно быть > 0, текущее значение = " + Format("%f", Extended(-0.5)));
}

TEST_F(LimitFuncTest, WithoutPermissionOnlyTheSameValueMayBeWrittenAgain) {
  Owner(15);
  std::unique_ptr<TInLimit_ChangePermission> limit = Made<TInLimit_ChangePermission>();
  services_.AddSource(1, Logic(false));
  // Two values under one parameter are joined in order into the refusal's text, which is why the
  // first ends with a space.
  services_.AddSource(2, Text("изменять "));
  services_.AddSource(2, Text("нельзя"));
  EXPECT_EQ(CheckNew(*limit, Number(3), Number(3)), "ok");
  EXPECT_EQ(CheckNew(*limit, Number(3), Number(4)), "refused: изменять нельзя");
  services_.Sources.erase(1);  // permission missing: allowed
  EXPECT_EQ(CheckNew(*limit, Number(3), Number(4)), "ok");
}

TEST_F(LimitFuncTest, TheValueIsComparedWithTheSecondOne) {
  Owner(15);
  std::unique_ptr<TInLimit_RelativeControl> limit = Made<TInLimit_RelativeControl>();
  services_.AddSource(1, Text("не меньше десяти"));
  // The operation is itself a source: with coLess and 10, the value 5 satisfies "5 < 10" and
  // passes, while 15 fails and is refused with the text of source 1.
  services_.AddSource(2, std::make_unique<TAtomVal>(TAtomOperation::CreateFrom(coLess)));
  services_.AddSource(3, Number(10));
  EXPECT_EQ(CheckNew(*limit, nullptr, Number(5)), "ok");
  EXPECT_EQ(CheckNew(*limit, nullptr, Number(15)), "refused: не меньше десяти");
  // A null value passes although the operation and the second value are both present.
  EXPECT_EQ(CheckNew(*limit, nullptr, NullNumber()), "ok");
  services_.Sources.erase(2);  // no operation: anything passes
  EXPECT_EQ(CheckNew(*limit, nullptr, Number(15)), "ok");
}

TEST_F(LimitFuncTest, AListMayHoldNoMoreThanTheMaximum) {
  Owner(15);
  attr_.Physic = PhysicMulti1;
  std::unique_ptr<TInLimit_ListCount> limit = Made<TInLimit_ListCount>();
  services_.AddSource(3, Number(3));
  // The elements have no keys and hold 0 to n-1; only their number matters to this limit.
  auto list_of = [](int n) {
    auto list = std::make_unique<TInnerListVal>();
    for (int i = 0; i < n; ++i) list->Add(nullptr, TAtomFloat::CreateFrom(i).get());
    return list;
  };
  auto check = [&](int n) {
    TListModifier modifier(list_of(n));
    return Check(*limit, modifier);
  };
  EXPECT_EQ(check(3), "ok");
  // No source supplies a text here, so nothing follows the prefix.
  EXPECT_EQ(check(4), "refused: ");
  services_.AddSource(2, Logic(false));  // not active
  EXPECT_EQ(check(4), "ok");
}

// --- the object lock, over the data engine ---

class FixObjectTest : public TEngineFixture {
protected:
  void SetUp() override {
    locked_ = TEngineModel::AddAttr(model_.Doc(), "Проведен", model_.Std(kIDTLogic));
    amount_ = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
    TEngineFixture::SetUp();
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    // Without its class plugged in, a registry position yields only a placeholder, so this must
    // come before the lock is created by name.
    PlugInFuncSimplestClasses();
    locked_->SetLimitFunc(FuncManager().CreateFuncByName(fkIncoming, "TInLimit_FixObjectModify", 3, locked_));
    // What the metadata constructor does for a functional whose options ask for it.
    auto* lock = dynamic_cast<TIncomingFunc*>(locked_->LimitFunc());
    // The options value matches the list number used in the next call, where the lock is attached
    // to the whole type and not just to its own attribute.
    ASSERT_EQ(lock->Options(), 2);
    model_.Doc()->AddIncomingFunc(2, lock);
    services_.AddSource(2, Logic(true));  // the control is on
  }
  void TearDown() override {
    // The list was given a plain pointer to the functional set on the attribute, so it is emptied
    // before the base fixture tears down.
    model_.Doc()->ClearIncomingFuncs();
    TEngineFixture::TearDown();
  }
  TAttr* locked_ = nullptr;
  TAttr* amount_ = nullptr;
};

TEST_F(FixObjectTest, ALockedObjectRefusesChangesButOfItsTypeAndOnlyLogsWhileReplaying) {
  std::unique_ptr<TStructVal> doc = NewObject();
  EXPECT_TRUE(Change(*doc, amount_, Number(1)));  // not locked yet
  // The write that turns the lock on goes through; the next write to another attribute is the
  // first to be refused.
  EXPECT_TRUE(Change(*doc, locked_, Logic(true)));
  ETransactError* refused = nullptr;
  try {
    Change(*doc, amount_, Number(2));
  } catch (ETransactError& e) {
    // Serves only as a sign that the handler ran. The exception ends with the handler, so its
    // details are checked here.
    refused = &e;
    EXPECT_EQ(e.Text(), "Модификация запрещена");
    EXPECT_TRUE(e.Quiet);
    EXPECT_EQ(e.Attr(), locked_);
    EXPECT_EQ(e.Address()->ObjectID(), doc->ObjectID());
  }
  EXPECT_NE(refused, nullptr);
  // The refused 2 was not stored; the earlier 1 is still there.
  EXPECT_EQ(Read(*doc, amount_), "1");

  QXGlobalInfo().Replaying.store(1);
  EXPECT_EQ(ErrorOf([&] { Change(*doc, amount_, Number(3)); }), "no error");
  QXGlobalInfo().Replaying.store(0);
  EXPECT_EQ(Read(*doc, amount_), "3");
  // The same refusal text is logged behind a prefix in place of the exception, and the write of 3
  // takes effect.
  EXPECT_EQ(LogTexts("omInFuncSimplest").back(), "Ограничение обнаружено, но проигнорировано: Модификация запрещена");

  // The type attribute may change.
  TType* special = model_.AddType("Особый док", tkcClass, model_.Doc());
  // The lock is on again for ordinary writes, as Replaying is back to 0, so it is the attribute
  // that makes the difference. The inner check covers the write's result, the outer one the
  // absence of an error.
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(Change(*doc, doc->AttrByID(1), Number(special->IDT))); }), "no error");

  // The control switched off: nothing is locked.
  services_.Sources.erase(2);
  // The object's own lock attribute is still true; removing source 2 is enough to let the write
  // through.
  EXPECT_TRUE(Change(*doc, amount_, Number(4)));
}

}  // namespace
}  // namespace test
}  // namespace qx
