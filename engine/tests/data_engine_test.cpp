// The data engine's modifications and waves: when a change runs a wave and when it is stored, the
// passes by list change kind, which sockets emit, the modifier texts with the password masked, the
// object-state actions of the deleted flag, and the execution of actions in nested blocks with the
// collection of executed actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/tests/engine_fixture.h"
#include "model/om/om_trash.h"
#include "model/values/transact_errors.h"
#include "model/values/list_values.h"
#include "foundation/registry/global_info.h"
#include "foundation/tests/test_support.h"

namespace qx {

// An action whose body the test gives.
class TDETestAction : public TCustomTransactionAction {
public:
  // Left empty by the sub-actions and children that only have to exist or be counted; Execute then
  // does nothing and succeeds.
  std::function<void()> Body;
  // Handed to the engine through RunsInOwnBlock. When true, the action's changes live in a nested
  // block, and a failure rolls that block back without reaching the caller of Execute.
  bool OwnBlock = false;
  TOMDataActionClass ClassType() const override { return ActionClassOf<TDETestAction>(); }
  static std::string Description() { return "проверочное действие"; }
  void Execute() override {
    if (Body) Body();
  }
  bool RunsInOwnBlock() const override { return OwnBlock; }
  std::string DebugText() const override { return "проверка"; }
};

// Accepts values up to and including 10: 10 passes, 11 is refused by returning false. The text is
// filled in before the comparison, so it is set on a pass as well. The engine puts its own prefix
// before this text when it raises the limit error.
class TDERefuseAbove : public TLimitIncomingFunc {
  QX_CLASS(TDERefuseAbove, TLimitIncomingFunc)
public:
  bool CheckValue(TLimitValParams& p) override {
    p.ErrorText = "больше десяти";
    return ValFloat(p.Modifier->NewValue()) <= 10;
  }
};

// Fails while the value is being changed.
class TDEFailingLimit : public TLimitIncomingFunc {
  QX_CLASS(TDEFailingLimit, TLimitIncomingFunc)
public:
  // Raises instead of returning false, so the caller gets this text as it stands, without the
  // prefix of a limit refusal. It stands for a modification that breaks off, as opposed to one
  // that is refused.
  bool CheckValue(TLimitValParams&) override { RaiseError("сбой проверки"); }
};

namespace {

using test::Logic;
using test::Number;
using test::Text;
using test::TSocketSpec;

// Gives each test a document attribute of number type that has no sockets yet. Tests add the
// sockets they need, and the socket IDs in the expected wave calls follow the order of adding: the
// first socket added to an attribute is 1, the second 2.
class DataEngineTest : public test::TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    value_ = test::TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
  }
  TAttr* value_ = nullptr;
};

// --- when a change waves and when it is stored ---

TEST_F(DataEngineTest, AnEqualValueWavesNeverAndIsStoredOnlyWithoutAPreviousModifier) {
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();

  // No value yet, a null number: equal, no wave, but stored (the cell now holds an empty value).
  auto null_number = std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(0));
  null_number->SetNull();
  EXPECT_EQ(obj->AttrValueState(value_->IDA, 0), dkNone);
  EXPECT_FALSE(Change(*obj, value_, std::move(null_number)));
  EXPECT_TRUE(DE().WaveCalls.empty());
  // The step from dkNone to dkNull is the only trace of the write, since Change returned false and
  // no wave ran.
  EXPECT_EQ(obj->AttrValueState(value_->IDA, 0), dkNull);

  // A real change waves once through the main socket and is stored.
  EXPECT_TRUE(Change(*obj, value_, Number(5)));
  // An entry names the kind of socket, its ID and the element: main socket 1, with element 0 for
  // the whole value.
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"main 1 el=0"}));
  EXPECT_EQ(Read(*obj, value_), "5");

  // Inside that wave a second modification of the same value, equal to the pending new value:
  // neither sent nor stored; the cell still names the pending modifier.
  DE().WaveCalls.clear();
  // The handler would be entered again if the inner change waved. The counter ends such a
  // recursion at its second call, and the single entry expected in WaveCalls below shows that the
  // inner change sent nothing.
  int nested_runs = 0;
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) {
    if (nested_runs++ > 0) return;
    EXPECT_FALSE(Change(*outer.Obj, value_, Number(7)));
    // The inner change must not take the cell over: the outer modification is still under way and
    // its modifier has to stay attached until it ends.
    EXPECT_EQ(outer.Obj->AttrModifier(value_->IDA, 0), outer.Modifier());
  };
  EXPECT_TRUE(Change(*obj, value_, Number(7)));
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"main 1 el=0"}));
  EXPECT_EQ(Read(*obj, value_), "7");
}

TEST_F(DataEngineTest, AChangeOverAPendingModifierIsStoredButASecondAttachIsRefused) {
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  // Makes the handler act once. It is cleared before the inner Change, because a wave started by
  // that change would call the same handler again.
  bool armed = true;
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) {
    if (!armed) return;
    armed = false;
    // Another value over the pending one: stored at once when no socket of the attribute emits.
    value_->Sockets->ByID(1)->NoEmit = true;
    // With its only socket silenced, the attribute has nothing to send, so the 8 goes straight to
    // the store and can be read while the outer 3 is still pending. The flag is put back
    // afterwards, as the second half of the test needs the socket to emit.
    EXPECT_TRUE(Change(*outer.Obj, value_, Number(8)));
    EXPECT_EQ(Read(*outer.Obj, value_), "8");
    value_->Sockets->ByID(1)->NoEmit = false;
  };
  EXPECT_TRUE(Change(*obj, value_, Number(3)));
  EXPECT_EQ(Read(*obj, value_), "3");  // the outer modification stores last

  // A wave of a change over a pending modifier may not attach a second one.
  armed = true;
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) {
    if (!armed) return;
    armed = false;
    // Here the socket emits, so the inner change has to attach its modifier for the wave and finds
    // the outer one in place. ErrorOf takes the exception inside the handler, so the outer wave
    // goes on and stores its 4. The space at the end belongs to the expected text.
    EXPECT_EQ(ErrorOf([&] { Change(*outer.Obj, value_, Number(9)); }), "попытка записи второго модификатора... ");
  };
  EXPECT_TRUE(Change(*obj, value_, Number(4)));
  EXPECT_EQ(Read(*obj, value_), "4");
}

// A computed attribute has nothing of its own to store, yet its readers must hear that it may have
// changed. The test therefore commits a modifier to which no new value was given and expects the
// wave with no write.
TEST_F(DataEngineTest, AComputedAttributeWavesUnchangedAndIsNeverStoredOrAttached) {
  TAttr* computed =
      test::TEngineModel::AddAttr(model_.Doc(), "Вычисляемое", model_.Std(kIDTNumber), PhysicSingle, 1);
  test::TEngineModel::AddParam(computed);
  test::TEngineModel::AddMain(computed);
  std::unique_ptr<TStructVal> obj = NewObject();
  // Starts as true so that the false expected below can come only from the handler, which also
  // proves that the main socket was served.
  bool attached_seen = true;
  DE().OnMainSocket = [&](TModifyCustom& modify, TSocket&, int32_t) { attached_seen = modify.Attached; };

  // Storage mode 1 refuses every write, so a store or an attach would raise here.
  std::unique_ptr<TModifyCustom> modify = DE().BeginModify(obj.get(), computed, mcValue, 0);
  modify->GetModifier();
  bool changed = false;
  DE().EndModify(modify, true, &changed);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(attached_seen);
  // The parameter socket gets the passes before and after the main one, both with nil, since the
  // modifier carries neither an old nor a new value.
  EXPECT_EQ(DE().WaveCalls,
            (std::vector<std::string>{"param 1 wpUnset nil", "main 2 el=0", "param 1 wpReset nil"}));
  EXPECT_EQ(computed->StatCount2, 1);  // the wave was counted
}

TEST_F(DataEngineTest, TheLoopTrapWarnsAtFiftyAndRefusesTheTwoHundredAndFirstOpenModification) {
  std::unique_ptr<TStructVal> obj = NewObject();
  std::vector<std::unique_ptr<TModifyCustom>> open;
  // The records are kept open on purpose, because the trap counts modifications begun and not yet
  // ended, not modifications in total.
  for (int i = 1; i <= 200; ++i) open.push_back(DE().BeginModify(obj.get(), value_, mcValue, 0));
  EXPECT_EQ(ErrorOf([&] { DE().BeginModify(obj.get(), value_, mcValue, 0); }),
            "ловушка зацикливания прерывает отработку N = 201");
  // The refused call must leave the counter as it was. If it stayed at 201, ending the 200 open
  // records would not bring it back to zero.
  EXPECT_EQ(ThreadContext()->LoopTrap(), 200);
  // Records are ended in the reverse order of their beginning, as nested modifications would be,
  // and without commit, so nothing is stored and no wave runs.
  while (!open.empty()) {
    DE().EndModify(open.back(), false);
    open.pop_back();
  }
  EXPECT_EQ(ThreadContext()->LoopTrap(), 0);
  EXPECT_EQ(ThreadContext()->Block()->ModifyWaveCount(), 0);
  // The counter climbed on to 200 after the warning, but the line must be in the log once, not
  // once for every further modification.
  const std::vector<std::string> lines = LogTexts("omSessionContext");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "предупреждение: счетчик ловушки зацикливания приближается к линии Маннергейма"),
            1);
}

// TModifyScope ties the end of a modification to the end of a C++ scope. Whichever way the scope
// is left, the loop trap and the block's wave counter must return to zero, or later modifications
// in the thread would start from a wrong count.
TEST_F(DataEngineTest, AModificationScopeEndsItsRecordHoweverItIsLeftAndCommitsOnlyOnCommit) {
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, value_, Number(1));
  bool fail_wave = false;
  DE().OnMainSocket = [&](TModifyCustom&, TSocket&, int32_t) {
    if (fail_wave) RaiseError("волна отказала");
  };
  struct Case {
    const char* name;
    bool commit, raise_before_commit, fail_wave;
    const char* error;
    const char* value;  // the value afterwards
  };
  const Case cases[] = {
      {"Commit", true, false, false, "no error", "2"},
      {"the end of the scope without Commit", false, false, false, "no error", "2"},
      {"an exception before Commit", true, true, false, "отказ до записи", "2"},
      {"a failed commit", true, false, true, "волна отказала", "2"},
  };
  // Each case writes its own number: 2, 3, 4 and 5. Only the first is committed successfully, so
  // the value stays 2, and a write leaking from a later case would show up as that case's number.
  int32_t next = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fail_wave = c.fail_wave;
    const int32_t value = next++;
    EXPECT_EQ(ErrorOf([&] {
                TModifyScope modify(DE(), obj.get(), value_, mcValue, 0);
                static_cast<TSingleModifier*>(modify->GetModifier())->SetNewValue(Number(value));
                if (c.raise_before_commit) RaiseError("отказ до записи");
                if (!c.commit) return;
                modify.Commit();
                // Commit gives up the record, so the end of the scope finds nothing left to end a
                // second time.
                EXPECT_EQ(modify.get(), nullptr);
              }),
              c.error);
    EXPECT_EQ(Read(*obj, value_), c.value);
    EXPECT_EQ(ThreadContext()->LoopTrap(), 0);
    EXPECT_EQ(ThreadContext()->Block()->ModifyWaveCount(), 0);
  }
}

TEST_F(DataEngineTest, AStateChangeWavesOnlyThroughTransitSocketsAndHidesTheValue) {
  // The main socket becomes ID 1 and the transit socket below ID 2, so every call expected from
  // the state change names socket 2.
  test::TEngineModel::AddMain(value_);
  test::TEngineModel::AddSocket(value_, {.Kind = skTrpSet, .OnUnset = true, .OnReset = true});
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, value_, Number(6));
  DE().WaveCalls.clear();
  std::unique_ptr<TModifyCustom> modify = DE().BeginModify(obj.get(), value_, mcState, 0);
  auto& state = static_cast<TStateModify&>(*modify);
  state.SetNewState(dsHidden);
  // The old state is still available after the new one is set: the modifier holds both until the
  // modification ends.
  EXPECT_EQ(state.OldState(), dsNormal);
  DE().EndModify(modify, true);
  // The transit socket sees the change; the main socket does not.
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"trigger 2 wpUnset", "trigger 2 wpReset"}));
  // The state is kept beside the value and does not replace it: the flag is set while the read
  // still gives 6.
  EXPECT_TRUE(obj->AttrFlag2(value_->IDA, 0));
  EXPECT_EQ(Read(*obj, value_), "6");

  // A state change over a pending modifier is refused.
  bool armed = true;
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) {
    if (!armed) return;
    armed = false;
    std::unique_ptr<TModifyCustom> inner = DE().BeginModify(outer.Obj, value_, mcState, 0);
    // BeginModify succeeds and the refusal comes only when the modifier is asked for. The inner
    // record is therefore open at this point and must be ended without commit, or it would stay
    // counted.
    EXPECT_EQ(ErrorOf([&] { inner->GetModifier(); }),
              "попытка создать модификатор смены состояния значения над модификатором, что не поддерживается");
    DE().EndModify(inner, false);
  };
  Change(*obj, value_, Number(7));
  // Proves that the handler ran; without this, a wave that never reached the socket would skip the
  // refusal check unnoticed.
  EXPECT_FALSE(armed);
}

// PendingValuesDiffer decides whether a value differs from the one still pending. Nil and a zero
// number count as the same, in either order, and atoms are compared by value. Two separate lists
// count as different even when both are empty.
TEST(DataEnginePendingValues, NilAndAnEmptyAtomAreEqualOverAPendingModifier) {
  struct TCase {
    std::unique_ptr<TCustomVal> A, B;
    bool Differ;
  };
  TCase cases[] = {
      {nullptr, nullptr, false},
      {nullptr, Number(0), false},
      {Number(0), nullptr, false},
      {nullptr, Number(2), true},
      {Number(2), Number(2), false},
      {Number(2), Number(3), true},
      {Number(0), Number(3), true},
      {Text("а"), Text("а"), false},
      {std::make_unique<TInnerListVal>(), std::make_unique<TInnerListVal>(), true},
  };
  // The cases own their values through unique_ptr and cannot be copied, so the loop has to take
  // them by reference.
  for (const TCase& c : cases)
    EXPECT_EQ(PendingValuesDiffer(c.A.get(), c.B.get()), c.Differ) << ValueText(c.A.get()) << " / " << ValueText(c.B.get());
}

// --- passes ---

struct TListPassCase {
  TListModifierKind Kind;
  // Expected calls in the order the wave makes them; the order is part of what is checked.
  std::vector<std::string> Calls;
};

TEST_F(DataEngineTest, ListChangesRunThePassesOfTheirKind) {
  TAttr* list = test::TEngineModel::AddAttr(model_.Doc(), "Строки", model_.Std(kIDTString), PhysicMulti1);
  list->KeyType = model_.Std(kIDTNumber);
  // The passes with Nil in their names run only for a main key; without this flag neither list
  // below could hold them.
  list->IsMainKey = true;  // all five passes
  test::TEngineModel::AddParam(list);
  test::TEngineModel::AddMain(list);
  test::TEngineModel::AddTrigger(list);
  // The two kinds mirror each other. An insertion serves the main socket first and then the pair
  // UnsetNil and Reset; a deletion runs the pair Unset and ResetNil and serves the main socket
  // last. Neither kind runs all five passes.
  const TListPassCase cases[] = {
      {lmkInsert,
       {"main 2 el=0", "param 1 wpUnsetNil nil", "trigger 3 wpUnsetNil", "param 1 wpReset списокэлементов: 0",
        "trigger 3 wpReset"}},
      {lmkDelete,
       {"param 1 wpUnset списокэлементов: 0", "trigger 3 wpUnset", "param 1 wpResetNil nil", "trigger 3 wpResetNil",
        "main 2 el=0"}},
  };
  for (const TListPassCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    DE().WaveCalls.clear();
    std::unique_ptr<TStructVal> obj = NewObject();
    std::unique_ptr<TModifyCustom> modify = DE().BeginModify(obj.get(), list, mcValue, 0);
    auto* m = dynamic_cast<TListModifier*>(modify->GetModifier());
    ASSERT_NE(m, nullptr);
    // The modifier is filled in by hand in place of a real list operation: Kind selects the
    // passes, and Changed marks that there is something to send.
    m->SetList(std::make_unique<TInnerListVal>());
    m->Kind = c.Kind;
    m->Changed = true;
    if (c.Kind == lmkDelete) {
      m->SetKey(TAtomFloat::CreateFrom(1));
      m->SetData(TAtomString::CreateFrom("а"));
    }
    DE().EndModify(modify, true);
    // The list's own text depends on its class; compare the shape of the calls.
    std::vector<std::string> calls = DE().WaveCalls;
    for (std::string& call : calls) {
      // Everything from this word to the end of the call is replaced by a fixed tail, so the kind
      // of list and the number of elements it prints do not take part in the comparison. Calls
      // without a list text, such as those of the main socket, are left alone.
      const size_t at = call.find("список");
      if (at != std::string::npos) call = call.substr(0, at) + "списокэлементов: 0";
    }
    EXPECT_EQ(calls, c.Calls);
  }
}

// Of the three cases only one writes: the list was changed and its ID is not yet known to the
// store. An unchanged list, or a changed one whose ID is already there, leaves the cell at dkNone.
TEST_F(DataEngineTest, AnOuterListIsWrittenOnlyWhenItsChangeIsNewToTheStore) {
  TAttr* list = test::TEngineModel::AddAttr(model_.Doc(), "Внешний", model_.Std(kIDTString), PhysicMulti2);
  struct TCase {
    bool Changed, HasListID;
    uint8_t State;
  } cases[] = {{false, false, dkNone}, {true, false, dkData}, {true, true, dkNone}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Changed) + std::to_string(c.HasListID));
    std::unique_ptr<TStructVal> obj = NewObject();
    std::unique_ptr<TModifyCustom> modify = DE().BeginModify(obj.get(), list, mcValue, 0);
    auto* m = dynamic_cast<TListModifier*>(modify->GetModifier());
    ASSERT_NE(m, nullptr);
    auto outer = std::make_unique<TOuterListVal>();
    // The list value carries the same ID in every case, so the outcome can depend only on the two
    // flags of the modifier.
    outer->ListID = 0x80000077;
    m->SetList(std::move(outer));
    m->Changed = c.Changed;
    m->HasListID = c.HasListID;
    DE().EndModify(modify, true);
    EXPECT_EQ(obj->AttrValueState(list->IDA, 0), c.State);
  }
}

TEST_F(DataEngineTest, EachPassServesItsEmittingSocketsInIDSOrderAndSkipsTheRefusedOnes) {
  // More sockets than the wave keeps without allocating, of every kind, two of them refused.
  test::TEngineModel::AddParam(value_);                                                  // 1
  // Triggers 2 and 6 are added around the main sockets, so that order by ID within a pass can be
  // told from order by kind or by pass.
  test::TEngineModel::AddTrigger(value_);                                                // 2
  test::TEngineModel::AddMain(value_);                                                   // 3
  test::TEngineModel::AddSocket(value_, {.Kind = skMain, .Vector = svIn, .OnSet = true});  // 4: incoming
  test::TEngineModel::AddSocket(value_, {.Kind = skParam, .OnUnset = true, .OnReset = true, .NoEmit = true});  // 5
  test::TEngineModel::AddTrigger(value_);                                                // 6
  test::TEngineModel::AddMain(value_);                                                   // 7
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, value_, Number(1));
  // Sockets 4 and 5 are absent: the first is incoming, the second never emits. Parameter 1 gets
  // the old value, shown as 0 since nothing was stored, in the pass before the change, and the new
  // 1 in the pass after it.
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"param 1 wpUnset 0", "trigger 2 wpUnset", "trigger 6 wpUnset",
                                                      "main 3 el=0", "main 7 el=0", "param 1 wpReset 1",
                                                      "trigger 2 wpReset", "trigger 6 wpReset"}));
}

TEST_F(DataEngineTest, ASingleChangeRunsTheNilPassesOnlyForAMainKey) {
  test::TEngineModel::AddParam(value_);
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, value_, Number(1));
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"param 1 wpUnset 0", "main 2 el=0", "param 1 wpReset 1"}));
  DE().WaveCalls.clear();
  // Switching the flag on an attribute that already has sockets is enough; the next change runs
  // five passes instead of three. The steps to nil and from nil appear on either side of the main
  // socket, so the old 1 is taken away before the 2 is announced.
  value_->IsMainKey = true;
  Change(*obj, value_, Number(2));
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"param 1 wpUnset 1", "param 1 wpResetNil nil", "main 2 el=0",
                                                      "param 1 wpUnsetNil nil", "param 1 wpReset 2"}));
}

TEST_F(DataEngineTest, APassRefusesASocketKindThatMayNotEmitInItAndTheValueStays) {
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, value_, Number(5));
  test::TEngineModel::AddSocket(value_, {.Kind = skParam, .OnSet = true});
  EXPECT_EQ(ErrorOf([&] { Change(*obj, value_, Number(1)); }), "CASE OUT OF RANGE: Socket.Kind");
  // The set pass comes before the reset pass, so socket 1 has to be silenced or its error would
  // come first and socket 2 would never be reached. The two messages end differently, which shows
  // which pass raised the error.
  value_->Sockets->ByID(1)->SetFlag(kSockEmitOnSet, false);
  test::TEngineModel::AddSocket(value_, {.Kind = skMain, .OnReset = true});
  EXPECT_EQ(ErrorOf([&] { Change(*obj, value_, Number(1)); }), "CASE OUT OF RANGE: Socket.Kind {11859E3F-8BFE-49CC-8D20-2139D224E3AF}");
  // The failed wave had attached its modifier; the cell holds the old value again.
  EXPECT_EQ(Read(*obj, value_), "5");
  // The read alone would not show whether the failed wave left its modifier in the cell; the state
  // must be back to plain stored data.
  EXPECT_EQ(obj->AttrValueState(value_->IDA, 0), dkData);
}

// --- which sockets emit ---

struct TEmitCase {
  const char* Name;
  TSocketSpec Spec;
  int32_t ModifyElement;
  // Passed straight to Emits. When it is nonzero, only sockets marked ListElemWise may emit. When
  // it is 0, such a socket emits only if it is bound to the very element being changed.
  int32_t ListElementMode;
  bool StateModifier;
  // A suppressed modifier silences sockets that have no transfer functional; a socket with one
  // still emits.
  int32_t Suppress;
  bool Emits;
  bool WithOutFunc = false;
  // Stronger than the absence of Suppress suggests: an announcement silences even a socket that
  // has a transfer functional.
  int32_t Announcement = 0;
};

TEST_F(DataEngineTest, EmitsFollowsVectorFlagsElementsAndModifierKind) {
  TAttr* slots = test::TEngineModel::AddAttr(model_.Doc(), "Ячейки", model_.Std(kIDTNumber),
                                             MakeValuePhysic(1, 0, vmInside, vcSimple));
  slots->ElementCount = 4;
  const TEmitCase cases[] = {
      {"plain", {.OnSet = true}, 0, 0, false, 0, true},
      {"incoming vector", {.Vector = svIn, .OnSet = true}, 0, 0, false, 0, false},
      {"flag off", {.OnUnset = true, .OnReset = true}, 0, 0, false, 0, false},
      {"list element mode, whole-value socket", {.OnSet = true}, 0, 1, false, 0, false},
      {"list element mode, element-wise socket", {.OnSet = true, .ListElemWise = true}, 0, 1, false, 0, true},
      {"whole value, element-wise socket", {.OnSet = true, .ListElemWise = true}, 0, 0, false, 0, false},
      {"element 3 bound, element 3", {.OnSet = true, .Element = 3}, 3, 0, false, 0, true},
      {"element 3 bound, element 3, element-wise", {.OnSet = true, .Element = 3, .ListElemWise = true}, 3, 0, false, 0,
       true},
      {"element 3 bound, element 2", {.OnSet = true, .Element = 3}, 2, 0, false, 0, false},
      {"element 3 bound, element 2, list element mode", {.OnSet = true, .Element = 3, .ListElemWise = true}, 2, 1,
       false, 0, false},
      {"state change, main socket", {.OnSet = true}, 1, 0, true, 0, false},
      {"state change, transit socket", {.Kind = skTrpGet, .OnSet = true}, 1, 0, true, 0, true},
      {"never emits", {.OnSet = true, .NoEmit = true}, 0, 0, false, 0, false},
      {"suppressed, no transfer functional", {.OnSet = true}, 0, 0, false, 1, false},
      {"suppressed, transfer functional", {.OnSet = true}, 0, 0, false, 1, true, true},
      {"announcement, transfer functional", {.OnSet = true}, 0, 0, false, 0, false, true, 1},
  };
  std::unique_ptr<TStructVal> obj = NewObject();
  obj->WriteAttr(slots->IDA, 1, Number(1).get());
  for (const TEmitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case adds one more socket to the same attribute. This does no harm, because Emits
    // judges only the socket it is given and every record is ended without commit, so no wave
    // reaches the sockets of earlier cases.
    TSocket* socket = test::TEngineModel::AddSocket(slots, c.Spec);
    if (c.WithOutFunc) socket->SetOutFunc(TFunctional::Create(TAtomOutgoingFunc::StaticClass(), slots, 0));
    std::unique_ptr<TModifyCustom> modify =
        DE().BeginModify(obj.get(), slots, c.StateModifier ? mcState : mcValue, c.ModifyElement);
    // Both marks belong to the modifier and not to the modification record, so the modifier has to
    // be obtained before Emits is asked.
    modify->GetModifier()->Suppress = c.Suppress;
    modify->GetModifier()->Announcement = c.Announcement;
    EXPECT_EQ(DE().Emits(*modify, *socket, ekSet, c.ListElementMode), c.Emits);
    DE().EndModify(modify, false);
  }
  std::unique_ptr<TModifyCustom> modify = DE().BeginModify(obj.get(), slots, mcValue, 0);
  // A pass kind that Emits does not know raises an error. Returning false would make a wrong call
  // look like a socket that merely stays silent.
  EXPECT_EQ(ErrorOf([&] { DE().Emits(*modify, *slots->Sockets->ByID(1), static_cast<TEmitKind>(7), 0); }), "CASE OUT OF RANGE: AEmitKind");
  DE().EndModify(modify, false);
}

// The changed source element is 2. A target without elements gets the wave at 0, a socket with the
// same-element flag at 2, and otherwise every element from 1 to the count is a receiver. With a
// count of 0 the list is empty and nobody receives the wave.
TEST(DataEngineWaveKind, ReceiverElementsFollowTheWaveKind) {
  struct TCase {
    bool TargetHasElements, SameElement;
    int32_t Count;
    std::vector<int32_t> Elements;
  };
  const TCase cases[] = {
      {false, true, 3, {0}},
      {true, true, 3, {2}},
      {true, false, 3, {1, 2, 3}},
      {true, false, 0, {}},
  };
  for (const TCase& c : cases) {
    TSocket socket;
    socket.TargetHasElements = c.TargetHasElements;
    socket.SetFlag(kSockSameElement, c.SameElement);
    socket.TargetElemCount = c.Count;
    // Differs from the source element 2, so the result of SocketElement shows which was used: the
    // source's element under the same-element flag, the socket's own 5 without it.
    socket.Element = 5;
    EXPECT_EQ(TDataEngine::ReceiverElements(socket, 2), c.Elements);
    EXPECT_EQ(TDataEngine::SocketElement(socket, 2), c.SameElement ? 2 : 5);
  }
}

TEST_F(DataEngineTest, ASocketBoundToAnElementEmitsOnlyForThatElement) {
  TAttr* slots = test::TEngineModel::AddAttr(model_.Doc(), "Ячейки", model_.Std(kIDTNumber),
                                             MakeValuePhysic(1, 0, vmInside, vcSimple));
  slots->ElementCount = 4;
  test::TEngineModel::AddSocket(slots, {.OnSet = true, .Element = 3, .ListElemWise = true});
  std::unique_ptr<TStructVal> obj = NewObject();
  // Each element gets its own number as its value. All four changes are stored, but only the one
  // at element 3 waves, which leaves a single call. The later read of element 2 shows that a
  // change without a wave is not lost.
  for (int32_t element = 1; element <= 4; ++element) Change(*obj, slots, Number(element), element);
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"main 1 el=0"}));
  EXPECT_EQ(Read(*obj, slots, 2), "2");
}

// --- limits ---

TEST_F(DataEngineTest, ALimitRefusesBeforeTheWaveAndNothingIsStored) {
  value_->SetLimitFunc(TFunctional::Create(TDERefuseAbove::StaticClass(), value_, 3));
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  EXPECT_TRUE(Change(*obj, value_, Number(10)));
  DE().WaveCalls.clear();
  try {
    Change(*obj, value_, Number(11));
    FAIL() << "no limit error";
  } catch (const ETransactError& e) {
    // The engine's prefix followed by the text the limit function left in its parameters.
    EXPECT_EQ(e.Text(), "Нарушение ограничения значения: больше десяти");
  }
  EXPECT_TRUE(DE().WaveCalls.empty());
  EXPECT_EQ(Read(*obj, value_), "10");
  // The refusal leaves the modification through an exception, and the counters raised at its
  // beginning must still come down.
  EXPECT_EQ(ThreadContext()->LoopTrap(), 0);
  EXPECT_EQ(ThreadContext()->Block()->ModifyWaveCount(), 0);
}

// --- texts and the failure log ---

TEST_F(DataEngineTest, ModifierTextsByKindWithThePasswordMasked) {
  // The attribute is taken for a password by its GUID; neither of these two attributes has a name.
  TAttr password;
  password.GUID = "{169c5ee2-e754-4627-bfaa-c38835546f40}";
  TAttr plain;
  // The argument orders differ: a single modifier takes the old value first and the new one last,
  // a state modifier takes the value, then the new state, then the old one. All texts print new
  // before old.
  auto single = std::make_unique<TSingleModifier>(Text("старый"), nullptr, Text("новый"));
  auto state = std::make_unique<TValueStateModifier>(Text("x"), dsHidden, dsNormal);
  auto list = std::make_unique<TListModifier>(nullptr);
  list->Kind = lmkInsert;
  list->SetKey(TAtomFloat::CreateFrom(2));
  list->SetData(TAtomString::CreateFrom("тайна"));
  auto empty_list = std::make_unique<TListModifier>(nullptr);
  empty_list->Kind = lmkDelete;
  struct TCase {
    const TModifier* Modifier;
    const TAttr* Attr;
    std::string Text;
  } cases[] = {
      {single.get(), &plain, "новый <- старый"},
      {single.get(), &password, "*** <- ***"},
      {state.get(), &plain, "состояние значения [x]: dsHidden <- dsNormal"},
      {state.get(), &password, "состояние значения [***]: dsHidden <- dsNormal"},
      {list.get(), &plain, "Kind=lmkInsert key=2, data=тайна"},
      {list.get(), &password, "Kind=lmkInsert key=***, data=***"},
      {empty_list.get(), &plain, "Kind=lmkDelete key=nil, data=nil"},
  };
  // Masking covers the values, keys and data but leaves the change kind and the state names
  // readable, so a log line about a password still tells what happened. A key or data that was
  // never set prints as nil.
  for (const TCase& c : cases) EXPECT_EQ(TDataEngine::ModifierText(c.Modifier, c.Attr), c.Text);
}

TEST_F(DataEngineTest, TheRecordTextNamesObjectAttributeAndPreviousModifier) {
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  std::string inner_text;
  bool armed = true;
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) {
    if (!armed) return;
    armed = false;
    std::unique_ptr<TModifyCustom> inner = DE().BeginModify(outer.Obj, value_, mcValue, 0);
    // The value is set so that the text has something to show; the record is ended without commit,
    // so the 6 is never stored.
    static_cast<TSingleModifier*>(inner->GetModifier())->SetNewValue(Number(6));
    inner_text = TDataEngine::RecordText(*inner, ".");
    DE().EndModify(inner, false);
  };
  Change(*obj, value_, Number(5));
  const std::string address = obj->Address()->GetText();
  // The old side of the inner change is 5, the value pending in the outer modification, although
  // the store does not hold it yet. The outer modifier follows as the previous one, with its own 5
  // and 0. The leading dot is the prefix passed to RecordText.
  EXPECT_EQ(inner_text, "." + address + ": Док.Сумма: 6 <- 5 Предыдущий модификатор: 5 <- 0 ");
}

TEST_F(DataEngineTest, ANestedModificationLogsItsBeginAndCommitLinesInsideTheOuterOnes) {
  folder_->WriteConfig({"[object_service]", "ArchiveDeep=0", "[debug]", "LogModifyBegin=1", "LogDataModify=1"});
  DoneGlobalInfo();
  TAttr* other = test::TEngineModel::AddAttr(model_.Doc(), "Другое", model_.Std(kIDTNumber));
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) { Change(*outer.Obj, other, Number(7)); };
  // Remembers how many lines the log already holds, so that only those added by the change below
  // are compared.
  const size_t before = LogTexts("omDataEngine").size();
  Change(*obj, value_, Number(5));
  const std::vector<std::string> all = LogTexts("omDataEngine");
  const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  const std::string address = obj->Address()->GetText();
  // The begin lines carry no values, since none is set at that moment. Each level of nesting adds
  // two spaces, and a commit line stands two deeper than its begin line. The outer commit line
  // precedes the inner begin line, so it is written before the main sockets are served.
  EXPECT_EQ(lines, (std::vector<std::string>{"b." + address + ": Док.Сумма: ",
                                             ".  " + address + ": Док.Сумма: 5 <- 0",
                                             "b.  " + address + ": Док.Другое: ",
                                             ".    " + address + ": Док.Другое: 7 <- 0"}));
  DoneGlobalInfo();
}

TEST_F(DataEngineTest, AFailedModificationIsLoggedWithThePasswordMasked) {
  TAttr* password = test::TEngineModel::AddAttr(model_.Doc(), "_____password", model_.Std(kIDTString));
  password->GUID = kPasswordAttrGUID;
  password->SetLimitFunc(TFunctional::Create(TDEFailingLimit::StaticClass(), password, 3));
  // The counterpart to the password: it fails in the same way, so the two log entries can differ
  // only because of the attribute. It shows that masking is not applied to every failure.
  TAttr* name = test::TEngineModel::AddAttr(model_.Doc(), "_____name", model_.Std(kIDTString));
  name->SetLimitFunc(TFunctional::Create(TDEFailingLimit::StaticClass(), name, 3));
  std::unique_ptr<TStructVal> obj = NewObject();
  EXPECT_EQ(ErrorOf([&] { Change(*obj, password, Text("секрет-123")); }), "сбой проверки");
  EXPECT_EQ(ErrorOf([&] { Change(*obj, name, Text("иванов")); }), "сбой проверки");

  const std::vector<std::string> lines = LogTexts("omDataEngine");
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  // Searches the whole log, not just the line that names the modifier, because the value must not
  // slip through in any other line of the failure either.
  EXPECT_EQ(all.find("секрет-123"), std::string::npos) << all;
  EXPECT_NE(all.find("Текущий модификатор / "), std::string::npos) << all;
  EXPECT_NE(all.find(": ***"), std::string::npos) << all;
  EXPECT_NE(all.find("иванов"), std::string::npos) << all;  // ordinary values stay readable
  EXPECT_NE(all.find("Except_OnModifyEnd"), std::string::npos) << all;
  EXPECT_NE(all.find("attr=_____password Elem=0"), std::string::npos) << all;
}

// --- the deleted flag ---

TEST_F(DataEngineTest, OppositeDeletedFlagChangesLeaveNoStateActionAndEqualOnesAreAnError) {
  std::unique_ptr<TStructVal> obj = NewObject();
  TAttr* deleted = obj->AttrByID(2);
  // Lists the states filed with the running action. A missing queue counts as an empty one, items
  // are numbered from 1, and an action of another class appears as "other", so an unexpected entry
  // fails the comparison instead of being passed over.
  auto queued = [] {
    TOMDataActionList* queue = ThreadContext()->Block()->ActionStack().TopDeferred();
    std::vector<std::string> texts;
    for (int32_t i = 1; queue != nullptr && i <= queue->Count(); ++i) {
      auto* action = dynamic_cast<TActionNewObjState*>(queue->Items(i));
      texts.push_back(action == nullptr ? "other" : std::to_string(action->State));
    }
    return texts;
  };
  TDETestAction action;
  action.Body = [&] {
    Change(*obj, deleted, Logic(true));
    EXPECT_EQ(queued(), (std::vector<std::string>{"1"}));
    // Setting the flag back withdraws the queued action instead of adding an opposite one, so a
    // change and its reversal leave nothing to run.
    Change(*obj, deleted, Logic(false));
    EXPECT_EQ(queued(), (std::vector<std::string>{}));
    Change(*obj, deleted, Logic(true));
    EXPECT_EQ(queued(), (std::vector<std::string>{"1"}));
    // The same state filed twice (the stored flag put back behind the engine's back).
    obj->WriteAttr(2, 0, Logic(false).get());
    EXPECT_EQ(ErrorOf([&] { Change(*obj, deleted, Logic(true)); }), "Алгоритмическая ошибка ... AddObjectStateChangeAction");
  };
  // The state action left runs after the body: the object is marked deleted in its header.
  DE().Execute(action, 0);
  // The header is read directly, since the attribute alone would not show that the queued state
  // action has run.
  uint8_t header[kObjHeaderSize];
  obj->ReadObjectHeader(header);
  EXPECT_EQ(header[kObjHdrDeleted], 1);
}

TEST_F(DataEngineTest, AStateActionFiledUnderADeletionTakesItsOwner) {
  std::unique_ptr<TStructVal> obj = NewObject();
  TAttr* deleted = obj->AttrByID(2);
  // A deletion on the stack whose body changes the flag: the state action remembers the owner.
  class TDeleting : public TActionDObjDeleteEx {
  public:
    std::function<void()> Body;
    void Execute() override { Body(); }
  } deleting;
  // The owner is given values unlike those of the object itself, so a state action that took its
  // own object's data by mistake would be noticed.
  deleting.OwnerIDA = 7;
  deleting.SetOwner(TAtomDataAddr::CreateFor(77));
  deleting.Body = [&] {
    Change(*obj, deleted, Logic(true));
    TOMDataActionList* queue = ThreadContext()->Block()->ActionStack().TopDeferred();
    // A failed ASSERT returns only from this lambda; the rest of the test goes on and still checks
    // the header.
    ASSERT_EQ(queue->Count(), 1);
    auto* state = dynamic_cast<TActionNewObjState*>(queue->Items(1));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->OwnerIDA, 7);
    EXPECT_EQ(state->Owner()->ObjectID(), 77u);
    // Owner and address stay apart: the owner is copied from the deletion, while the address names
    // the object whose flag was changed.
    EXPECT_EQ(state->Address()->ObjectID(), obj->ObjectID());
  };
  DE().Execute(deleting, 0);
  uint8_t header[kObjHeaderSize];
  obj->ReadObjectHeader(header);
  EXPECT_EQ(header[kObjHdrDeleted], 1);
}

// --- actions ---

TEST_F(DataEngineTest, OnlyAnActionRunningInItsOwnBlockMayFailWithoutFailingItsCaller) {
  std::unique_ptr<TStructVal> obj = NewObject();
  // Only the ID is kept. Each body and each check opens the object anew from it, so no object
  // opened before a rollback is read after it.
  const TIDO ido = obj->ObjectID();
  obj.reset();
  auto failing = [&](bool own_block, bool with_sub_actions) {
    auto action = std::make_unique<TDETestAction>();
    action->OwnBlock = own_block;
    // A single empty sub-action is enough to give the action a block of its own even when OwnBlock
    // is false.
    if (with_sub_actions) action->SubActions().Add(std::make_unique<TDETestAction>());
    action->Body = [ido, this] {
      std::unique_ptr<TStructVal> target = TStructVal::CreateByID(ido);
      Change(*target, value_, Number(99));
      RaiseError("сбой действия");
    };
    return action;
  };
  // Runs in its own block: the block is rolled back, the failure swallowed.
  DE().Execute(*failing(true, false), 0);
  EXPECT_EQ(Read(*TStructVal::CreateByID(ido), value_), "0");  // never set: an empty number
  // Depth 1 is the test's own block; a nested block left open by the failure would make it 2.
  EXPECT_EQ(ThreadContext()->BlockDepth(), 1);
  // Has sub-actions, so a block of its own, but a failure is the caller's failure.
  EXPECT_EQ(ErrorOf([&] { DE().Execute(*failing(false, true), 0); }), "сбой действия");
  EXPECT_EQ(Read(*TStructVal::CreateByID(ido), value_), "0");  // never set: an empty number
  EXPECT_EQ(ThreadContext()->BlockDepth(), 1);
  // Neither: no block, the failure passes on and the change stays for the caller to roll back.
  EXPECT_EQ(ErrorOf([&] { DE().Execute(*failing(false, false), 0); }), "сбой действия");
  // With no nested block there was nothing to roll back, so the 99 written before the failure is
  // still visible to the caller.
  EXPECT_EQ(Read(*TStructVal::CreateByID(ido), value_), "99");
  const std::vector<std::string> lines = LogTexts("omDataEngine");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "действие [проверочное действие] проверка"), lines.end());
}

TEST_F(DataEngineTest, ANestedBlockThatSucceedsKeepsItsChangesAndHandsOnItsActions) {
  std::unique_ptr<TStructVal> obj = NewObject();
  const TIDO ido = obj->ObjectID();
  obj.reset();
  TDETestAction action;
  action.OwnBlock = true;
  action.Body = [&] {
    std::unique_ptr<TStructVal> target = TStructVal::CreateByID(ido);
    Change(*target, value_, Number(12));
    auto child = std::make_unique<TDETestAction>();
    // Marks the child as one to be collected; the check of sub-actions at the end relies on it.
    child->Recorded = true;
    DE().AddAction(std::move(child));
  };
  DE().Execute(action, kExecCollect);
  EXPECT_EQ(Read(*TStructVal::CreateByID(ido), value_), "12");
  // The child ran inside the nested block and is filed under the action's copy.
  TOMDataActionList& collected = ThreadContext()->Block()->Collected();
  ASSERT_EQ(collected.Count(), 1);
  EXPECT_EQ(collected.Items(1)->SubActionCount(), 1);
}

TEST_F(DataEngineTest, ExecutedActionsAreCollectedByFlags) {
  struct TCase {
    uint8_t Flags;
    int32_t Collected;
    int32_t SubActions;
  } cases[] = {{0, 0, 0}, {kExecCollect, 1, 1}, {kExecCollect | kExecNoCopy, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Flags);
    TOMDataActionList& collected = ThreadContext()->Block()->Collected();
    // The cases share the list of one block, so what an earlier case collected has to go before
    // the next one is counted.
    collected.Clear();
    TDETestAction parent;
    parent.Body = [&] {
      auto child = std::make_unique<TDETestAction>();
      child->Recorded = true;
      DE().AddAction(std::move(child));
    };
    const int32_t before = DE().ActionCount;
    DE().Execute(parent, c.Flags);
    // The parent and its queued child both run under every combination of flags; the flags change
    // only what is collected.
    EXPECT_EQ(DE().ActionCount - before, 2);
    ASSERT_EQ(collected.Count(), c.Collected + (c.Flags == 0 ? 1 : 0));
    if (c.Flags == 0) {
      // Without collecting, the queued child files its own copy in the block's list.
      EXPECT_EQ(collected.Items(1)->SubActionCount(), 0);
    } else if (c.Collected > 0) {
      EXPECT_EQ(collected.Items(1)->SubActionCount(), c.SubActions);
    }
    if (c.Flags == (kExecCollect | kExecNoCopy)) {
      // Under kExecNoCopy no copy of the parent goes to the block's list, and the child is filed
      // with the parent object itself.
      EXPECT_EQ(parent.SubActionCount(), 1);
    }
  }
}

TEST_F(DataEngineTest, NothingIsCollectedWhileTheJournalIsReplayed) {
  TDETestAction parent;
  parent.Body = [&] {
    auto child = std::make_unique<TDETestAction>();
    child->Recorded = true;
    DE().AddAction(std::move(child));
  };
  // The mark is global to the process, not to the engine or the block. It is reset on the
  // exception path too, or later tests would run as if the journal were still being replayed and
  // would collect nothing.
  QXGlobalInfo().Replaying.store(1);
  try {
    DE().Execute(parent, kExecCollect);
  } catch (...) {
    QXGlobalInfo().Replaying.store(0);
    throw;
  }
  QXGlobalInfo().Replaying.store(0);
  EXPECT_EQ(ThreadContext()->Block()->Collected().Count(), 0);
  // The child is not filed with the parent either, so replaying leaves no second record anywhere.
  EXPECT_EQ(parent.SubActionCount(), 0);
}

TEST_F(DataEngineTest, StatisticsAreNotCountedInATemporaryState) {
  std::unique_ptr<TStructVal> obj = NewObject();
  const TIDO ido = obj->ObjectID();
  Change(*obj, value_, Number(1));
  EXPECT_EQ(value_->StatCount1, 1);  // modifications
  // The attribute has no sockets here, so a wave is counted even when it finds nobody to serve.
  EXPECT_EQ(value_->StatCount2, 1);  // waves
  TDETestAction action;
  action.OwnBlock = true;
  action.Body = [&] { Change(*TStructVal::CreateByID(ido), value_, Number(2)); };
  DE().Execute(action, 0);
  EXPECT_EQ(Read(*TStructVal::CreateByID(ido), value_), "2");
  // The 2 has been stored, as the read above shows, but work done in a nested block must not move
  // the counters: both stay at 1.
  EXPECT_EQ(value_->StatCount1, 1);
  EXPECT_EQ(value_->StatCount2, 1);
}

// Modifications made inside a wave count by their own block: in the wave's block as the outer
// one, in a temporary block opened from the wave not at all.
TEST_F(DataEngineTest, StatisticsInsideAWaveFollowTheBlockOfEachModification) {
  TAttr* same_block = test::TEngineModel::AddAttr(model_.Doc(), "В том же блоке", model_.Std(kIDTNumber));
  TAttr* own_block = test::TEngineModel::AddAttr(model_.Doc(), "В своем блоке", model_.Std(kIDTNumber));
  test::TEngineModel::AddMain(value_);
  std::unique_ptr<TStructVal> obj = NewObject();
  const TIDO ido = obj->ObjectID();
  // Needs no guard against recursion: only value_ has a main socket, so the changes to the two
  // other attributes cannot call the handler again.
  DE().OnMainSocket = [&](TModifyCustom& outer, TSocket&, int32_t) {
    Change(*outer.Obj, same_block, Number(1));
    TDETestAction action;
    action.OwnBlock = true;
    // The object is opened again by its ID inside the nested block; the one held by the outer
    // modification still has a pending modifier.
    action.Body = [&] { Change(*TStructVal::CreateByID(ido), own_block, Number(2)); };
    DE().Execute(action, 0);
  };
  EXPECT_TRUE(Change(*obj, value_, Number(5)));
  EXPECT_EQ(value_->StatCount1, 1);
  EXPECT_EQ(same_block->StatCount1, 1);
  EXPECT_EQ(same_block->StatCount2, 1);
  // Zero although the change did run, since it belongs to the temporary block and not to the block
  // of the wave around it.
  EXPECT_EQ(own_block->StatCount1, 0);
  EXPECT_EQ(own_block->StatCount2, 0);
}

TEST_F(DataEngineTest, PendingActionsOfABlockRunInOrder) {
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) {
    auto action = std::make_unique<TDETestAction>();
    // The number is captured by value, as the loop variable is gone by the time the actions run;
    // the vector outlives them and is taken by reference.
    action->Body = [&order, i] { order.push_back(i); };
    ThreadContext()->Block()->Deferred().Add(std::move(action));
  }
  DE().ExecutePendingActions(*ThreadContext()->Block());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // Actions are taken off the list as they are run, so a second call would not repeat them.
  EXPECT_EQ(ThreadContext()->Block()->Deferred().Count(), 0);
}

TEST_F(DataEngineTest, ActionsRunThroughTheTransactionEngineAndAreJournalled) {
  std::unique_ptr<TStructVal> obj = NewObject();
  const TIDO ido = obj->ObjectID();
  obj.reset();
  TDETestAction action;
  action.Body = [&] { Change(*TStructVal::CreateByID(ido), value_, Number(42)); };
  action.NotJournalled = true;
  // Goes through the transaction engine instead of calling Execute on the data engine directly; a
  // true result means that the action was carried out.
  EXPECT_TRUE(engine_->ExecuteAction(action));
  EXPECT_EQ(Read(*TStructVal::CreateByID(ido), value_), "42");
  EXPECT_EQ(ErrorOf([&] { DE().Reserved(); }), "пусто");
}

}  // namespace
}  // namespace qx
