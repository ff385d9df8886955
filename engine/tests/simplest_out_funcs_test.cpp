// The simplest outgoing functionals: passing the stored value on, the logic answers on presence and
// initialisation, negation both ways, the logic lockers (forward and in reverse), the element lock and
// their plugging into the registry's positions.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/engine_units.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/fake_services.h"
#include "engine/tests/out_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"

namespace qx {
namespace {

// These ids pick the number and logic types out of the standard declaration; the expected
// parameter and result types further down are compared with the same ids.
constexpr int32_t kNumberIDT = 15;
constexpr int32_t kLogicIDT = 4;

// Create hands back the base type, so ownership is released and taken up again under the concrete
// class. The cast is unchecked and holds because the class asked for is F's own StaticClass().
template <class F>
std::unique_ptr<F> Make(TAttr* owner) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, 0);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

// The atom goes into a value and the value into a reference that takes over its ownership, so the
// result can be moved straight into an execution record's SourceRef, NearRef, FarRef or ExtraRef.
std::unique_ptr<TValRef> Owned(std::unique_ptr<TAtomValue> atom) {
  return std::make_unique<TValRef>(std::make_unique<TAtomVal>(std::move(atom)));
}
std::unique_ptr<TValRef> Number(double x) { return Owned(TAtomFloat::CreateFrom(x)); }
std::unique_ptr<TValRef> Logic(bool b) { return Owned(TAtomLogic::CreateFrom(b)); }

using test::TSingleReverseExec;

// "nil" for no result, "[nil]" for a result without a value, else the value's text.
std::string Answer(TOutgoingFunc& f, TOutExec& exec) {
  // The result may merely point at the value held in exec, so the text is taken while both are
  // alive. The execution record is not consumed, which lets a test put the same one through
  // several functionals in turn.
  std::unique_ptr<TOutResult> result = f.Calculate(exec);
  if (result == nullptr) return "nil";
  if (result->ValueRef == nullptr) return "[nil]";
  return ValText(result->ValueRef->Val());
}

class SimplestOutFuncsTest : public ::testing::Test {
protected:
  // Both attributes point at types that belong to decl_. Since decl_ is declared before them, it
  // is destroyed after them, and the type pointers stay valid for the attributes' whole life.
  SimplestOutFuncsTest() {
    number_.Physic = PhysicSingle;
    number_.AType = decl_.Type(kNumberIDT);
    logic_.Physic = PhysicSingle;
    logic_.AType = decl_.Type(kLogicIDT);
  }
  test::TStandardDeclaration decl_;
  test::TFakeFuncServices services_;
  TAttr number_;
  TAttr logic_;
};

// Presence and initialisation are separate questions, and number 0 tells them apart: it is
// initialised, yet counts as having no data, so the three answers are "false", "true", "true". A
// null atom holds an atom object but answers exactly like a missing value.
TEST_F(SimplestOutFuncsTest, PresenceAndInitialisationAnswerLogicValues) {
  struct Row {
    std::string name;
    std::unique_ptr<TValRef> stored;
    std::string have, not_have, initialized;
  };
  Row rows[] = {
      {"missing value", nullptr, "false", "true", "false"},
      {"number 0", Number(0), "false", "true", "true"},
      {"number 5", Number(5), "true", "false", "true"},
      {"null atom", Owned(std::make_unique<TAtomFloat>()), "false", "true", "false"},
  };
  auto have = Make<TOutFunc_HaveData>(&number_);
  auto not_have = Make<TOutFunc_NotHaveData>(&number_);
  auto initialized = Make<TOutFunc_AtomStoredValueInitialized>(&number_);
  for (Row& row : rows) {
    TOutExec exec;
    // The stored value moves out of the row, so each row can be run once. The three functionals
    // then share this record, and a functional that altered the source would spoil the answers
    // after it.
    exec.SourceRef = std::move(row.stored);
    EXPECT_EQ(Answer(*have, exec), row.have) << row.name;
    EXPECT_EQ(Answer(*not_have, exec), row.not_have) << row.name;
    EXPECT_EQ(Answer(*initialized, exec), row.initialized) << row.name;
  }
  // The owner is a number attribute, but the answer is a logic value: the result type comes from
  // the functional and not from its owner.
  EXPECT_EQ(have->ResultType(), decl_.Type(kLogicIDT));
}

TEST_F(SimplestOutFuncsTest, PresenceInAListCountsItsElements) {
  TAttr list_attr;
  list_attr.Physic = PhysicMulti1;
  list_attr.AType = decl_.Type(kNumberIDT);
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = decl_.Type(kNumberIDT);
  // The list is about to be moved into the record, so a raw pointer is kept to add an element
  // later. It stays valid as long as exec.SourceRef holds the list.
  TInnerListVal* raw = list.get();
  TOutExec exec;
  exec.SourceRef = std::make_unique<TValRef>(std::move(list));
  auto have = Make<TOutFunc_HaveDataInList>(&list_attr);
  auto not_have = Make<TOutFunc_NotHaveDataInList>(&list_attr);
  EXPECT_EQ(Answer(*have, exec), "false");
  EXPECT_EQ(Answer(*not_have, exec), "true");
  // The added atom is a temporary freed at the end of this statement, so its pointer is good for
  // the duration of Add and no longer. The functionals must look at the list afresh, since the
  // same objects now have to answer the other way round.
  raw->Add(nullptr, TAtomFloat::CreateFrom(3).get());
  EXPECT_EQ(Answer(*have, exec), "true");
  EXPECT_EQ(Answer(*not_have, exec), "false");
}

// Forward, a missing value is negated as if it were false and gives "true". In reverse, the edited
// result is negated to find what to store: editing the answer to true stores false, and the other
// way round.
TEST_F(SimplestOutFuncsTest, LogicNotBothWays) {
  auto f = Make<TOutFunc_LogicNot>(&logic_);
  struct Row {
    std::unique_ptr<TValRef> stored;
    std::string answer;
  };
  Row rows[] = {{nullptr, "true"}, {Logic(true), "false"}, {Logic(false), "true"}};
  for (Row& row : rows) {
    TOutExec exec;
    exec.SourceRef = std::move(row.stored);
    EXPECT_EQ(Answer(*f, exec), row.answer);
  }
  for (bool edited : {true, false}) {
    TSingleModifier modifier(nullptr, nullptr, nullptr);
    std::unique_ptr<TValRef> value = Logic(edited);
    // The record gets a bare pointer to the edited value, so the reference that owns it has to
    // outlive the reverse call.
    TSingleReverseExec exec(&modifier, &logic_, value->Val());
    f->ReverseExecute(exec);
    EXPECT_EQ(ValLogic(modifier.NewValue(), edited), !edited);
    EXPECT_EQ(ValLogic(value->Val()), edited);  // the edited value itself is left alone
  }
}

TEST_F(SimplestOutFuncsTest, EqualityPassesTheStoredValueAndStoresTheEditedOne) {
  auto f = Make<TOutFunc_AtomEqual>(&number_);
  TOutExec exec;
  exec.SourceRef = Number(7);
  std::unique_ptr<TOutResult> result = f->Calculate(exec);
  ASSERT_NE(result->ValueRef, nullptr);
  EXPECT_EQ(result->ValueRef->Val(), exec.SourceRef->Val());  // passed on, not copied
  EXPECT_FALSE(result->ValueRef->Owned());
  // Plain equality supplies no old value; the variant with a key, tested next, uses this same slot
  // to carry the key.
  EXPECT_EQ(result->OldRef, nullptr);

  TSingleModifier modifier(nullptr, nullptr, nullptr);
  std::unique_ptr<TValRef> edited = Number(9);
  TSingleReverseExec reverse(&modifier, &number_, edited->Val());
  f->ReverseExecute(reverse);
  EXPECT_EQ(ValText(modifier.NewValue()), "9");
  // In reverse the modifier must hold a value of its own. The edited one belongs to the caller's
  // reference, and sharing the pointer would tie the stored value to that reference's lifetime.
  EXPECT_NE(modifier.NewValue(), edited->Val());

  TAttr interval;
  interval.Physic = PhysicInterval;
  EXPECT_EQ(f->ResultShapes(), 168);
  // The shapes of the result depend on the owner's Physic: the single number attribute gives 168,
  // while an interval attribute gives 164 for the same functional.
  EXPECT_EQ(Make<TOutFunc_AtomEqual>(&interval)->ResultShapes(), 164);
}

// The key arrives as the near value and leaves in the result's OldRef, beside the stored value in
// ValueRef. In the variant with a locker the near slot is already taken by the key, so the lock
// comes in through ExtraRef.
TEST_F(SimplestOutFuncsTest, KeyedEqualitiesAnswerTheKey) {
  TOutExec exec;
  exec.SourceRef = Number(7);
  exec.NearRef = Owned(TAtomString::CreateFrom("ключ"));
  // The functional here is a temporary that is gone after this statement, while exec lives on, so
  // the result may refer to the record's values but not to the functional.
  std::unique_ptr<TOutResult> context = Make<TOutFunc_AtomEqualContext>(&number_)->Calculate(exec);
  EXPECT_EQ(ValText(context->ValueRef->Val()), "7");
  EXPECT_EQ(ValText(context->OldRef->Val()), "ключ");

  auto keyed = Make<TOutFunc_EqualWithKeyAndLogicLocker>(&number_);
  EXPECT_EQ(keyed->Calculate(exec), nullptr);  // no second near value: locked
  exec.ExtraRef = Logic(false);
  // A lock that is false and a lock that is missing give the same outcome: no result at all,
  // rather than a result with an empty value.
  EXPECT_EQ(keyed->Calculate(exec), nullptr);
  exec.ExtraRef = Logic(true);
  std::unique_ptr<TOutResult> passed = keyed->Calculate(exec);
  ASSERT_NE(passed, nullptr);
  EXPECT_EQ(ValText(passed->ValueRef->Val()), "7");
  EXPECT_EQ(ValText(passed->OldRef->Val()), "ключ");
}

// OutFlags tells which parameters were given: 1 for the near one, 4 for the far one. A given
// parameter must be true for the value to pass, so flags 5 with near true and far false answer
// "nil". With flags 0 both false values are ignored and "7" passes.
TEST_F(SimplestOutFuncsTest, LogicLockerBlocksOnlyByGivenParameters) {
  auto f = Make<TOutFunc_EqualWithLogicLocker>(&number_);
  struct Row {
    uint8_t flags;
    std::optional<bool> near, far;
    std::string answer;
  };
  for (const Row& row : {Row{0, false, false, "7"},  // values exist but were not given
                         Row{1, false, std::nullopt, "nil"}, Row{1, true, std::nullopt, "7"},
                         Row{1, std::nullopt, std::nullopt, "nil"},  // missing counts as false
                         Row{4, true, false, "nil"}, Row{5, true, true, "7"}, Row{5, true, false, "nil"}}) {
    TOutExec exec;
    exec.SourceRef = Number(7);
    // The test is whether the optional is filled, not what it holds: a contained false still makes
    // a near value, while nullopt leaves the reference null.
    if (row.near) exec.NearRef = Logic(*row.near);
    if (row.far) exec.FarRef = Logic(*row.far);
    // One functional serves every row, so its flags are set anew before each calculation;
    // otherwise the previous row's flags would decide the answer.
    f->OutFlags = row.flags;
    EXPECT_EQ(Answer(*f, exec), row.answer) << int(row.flags);
  }
}

TEST_F(SimplestOutFuncsTest, LogicLockerInReverseRaisesAndLeavesTheModifier) {
  auto f = Make<TOutFunc_EqualWithLogicLocker>(&number_);
  std::unique_ptr<TValRef> edited = Number(9);
  // The modifier starts with the value 1, so that a blocked reverse can be told from one that
  // wrote something. A clone is passed because the temporary Number(1) ends with this statement.
  TSingleModifier modifier(nullptr, nullptr, Number(1)->Val()->Clone());
  TSingleReverseExec exec(&modifier, &number_, edited->Val());
  // For the reverse call the given-parameter flags are set on the execution record, whereas the
  // forward tests set them on the functional itself.
  exec.OutFlags = 4;
  exec.FarRef = Logic(false);
  try {
    f->ReverseExecute(exec);
    // This records a failure without leaving the test, so the checks on the modifier below still
    // run when no error is raised.
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "реверс не может отработать в данное значение, так как передача блокирована логическим значением");
    EXPECT_EQ(e.Attr(), &number_);
  }
  // The lock has to be checked before anything is written: after the error the modifier still
  // holds 1. Opening the lock on the same record then lets the 9 through.
  EXPECT_EQ(ValText(modifier.NewValue()), "1");
  exec.FarRef = Logic(true);
  f->ReverseExecute(exec);
  EXPECT_EQ(ValText(modifier.NewValue()), "9");
}

// What a blocked list turns into depends on the owner's type. A list of simple values becomes an
// empty list, so the reader still gets a list, while for a list of references there is no result.
TEST_F(SimplestOutFuncsTest, ListLockerEmptiesSimpleListsAndDropsReferenceLists) {
  TAttr list_attr;
  list_attr.Physic = PhysicMulti1;
  list_attr.AType = decl_.Type(kNumberIDT);
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = decl_.Type(kNumberIDT);
  list->Add(nullptr, TAtomFloat::CreateFrom(3).get());
  TOutExec exec;
  exec.SourceRef = std::make_unique<TValRef>(std::move(list));
  exec.NearRef = Logic(false);
  auto f = Make<TListOutFunc_EqualWithLogicLocker>(&list_attr);
  f->OutFlags = 1;
  std::unique_ptr<TOutResult> blocked = f->Calculate(exec);
  ASSERT_NE(blocked, nullptr);
  // The empty list is newly made and belongs to the result. A list that is let through is instead
  // the stored one itself, as the last check of this test shows by comparing pointers.
  EXPECT_TRUE(blocked->ValueRef->Owned());
  EXPECT_EQ(static_cast<TListVal*>(blocked->ValueRef->Val())->Count(), 0);
  EXPECT_EQ(static_cast<TListVal*>(exec.SourceRef->Val())->Count(), 1);  // the stored list is untouched

  TAttr refs;
  refs.Physic = PhysicMulti1;
  refs.AType = decl_.Type(kIDTStandardClass);
  auto on_refs = Make<TListOutFunc_EqualWithLogicLocker>(&refs);
  on_refs->OutFlags = 1;
  // The record still carries the list of numbers from above, so the different outcome comes from
  // the owner attribute's type and not from the value passed.
  EXPECT_EQ(on_refs->Calculate(exec), nullptr);
  // The false near value is still in the record; clearing the flag is enough to make the locker
  // disregard it.
  f->OutFlags = 0;
  EXPECT_EQ(f->Calculate(exec)->ValueRef->Val(), exec.SourceRef->Val());
}

TEST_F(SimplestOutFuncsTest, ListEqualityRefusesARunningCounter) {
  TAttr list_attr;
  list_attr.Physic = PhysicMulti1;
  auto f = Make<TOutFunc_ListEqual>(&list_attr);
  TOutExec exec;
  exec.SourceRef = Number(1);
  EXPECT_EQ(Answer(*f, exec), "1");
  // With the counter left as it was, the stored value passed through; set to 1, the same call on
  // the same record must raise instead of answering.
  exec.Counter = 1;
  EXPECT_EQ(ErrorText([&] { f->Calculate(exec); }), "недопустимый вызов");
}

// A reverse record over a list modifier with a list reverse impulse.
class TListReverseExec : public TOutReverseExec {
public:
  // The modifier, attribute and impulse are borrowed, so the caller keeps them alive while the
  // record is used. The remaining accessors answer null or zero, as these tests have no object,
  // array element or extra data.
  TListReverseExec(TModifier* modifier, TAttr* attr, TReverseImpulse* impulse)
      : TOutReverseExec(impulse), modifier_(modifier), attr_(attr) {}
  TModifier* Modifier() const override { return modifier_; }
  TAttr* Attr() const override { return attr_; }
  TStructVal* Obj() const override { return nullptr; }
  int32_t Bit() const override { return 0; }
  int32_t Extra() const override { return 0; }

private:
  TModifier* modifier_;
  TAttr* attr_;
};

TEST_F(SimplestOutFuncsTest, ListEqualityInsertsAndDeletesInReverse) {
  TAttr refs;
  refs.Physic = PhysicMulti1;
  refs.AType = decl_.Type(kIDTStandardClass);
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = decl_.Type(kIDTStandardClass);
  // The modifier takes the list over, so from here on its contents are looked at through
  // modifier.List().
  TListModifier modifier(std::move(list));
  auto f = Make<TOutFunc_ListEqual>(&refs);
  // The impulses below receive bare pointers to these two addresses, which therefore have to
  // outlive them. Only the first is ever inserted; the second serves as an element the list does
  // not contain.
  std::unique_ptr<TAtomDataAddr> first = TAtomDataAddr::CreateFor(7);
  std::unique_ptr<TAtomDataAddr> missing = TAtomDataAddr::CreateFor(8);

  TInsertListReverseImpulse insert(nullptr, first.get());
  TListReverseExec insert_exec(&modifier, &refs, &insert);
  f->ReverseExecute(insert_exec);
  EXPECT_EQ(modifier.List()->Count(), 1);

  // Deleting an element that is not there is an error and not a silent no-op, and it leaves the
  // list at one element. The message shows nothing after "Key=" and the address's own text after
  // "Val=".
  TDeleteListReverseImpulse absent(nullptr, missing.get());
  TListReverseExec absent_exec(&modifier, &refs, &absent);
  EXPECT_EQ(ErrorText([&] { f->ReverseExecute(absent_exec); }),
            "Элемент списка не найден Key= Val=" + missing->GetText());
  EXPECT_EQ(modifier.List()->Count(), 1);

  TDeleteListReverseImpulse present(nullptr, first.get());
  TListReverseExec present_exec(&modifier, &refs, &present);
  f->ReverseExecute(present_exec);
  EXPECT_EQ(modifier.List()->Count(), 0);

  // List equality cannot apply an impulse meant for a single value and must raise. Just a fragment
  // of the message is compared, so the rest of its wording is not fixed here.
  TSingleReverseImpulse single(nullptr);
  TListReverseExec wrong(&modifier, &refs, &single);
  EXPECT_NE(ErrorText([&] { f->ReverseExecute(wrong); }).find("LI is ..."), std::string::npos);
}

// Whether the value passes depends on the near and far numbers together with the element number in
// Bit. Near 2 with far 0 passes element 2 but empties element 3; near 1 with far 3 empties both 1
// and 3; near 2 with far 2 passes even element 7. Near -1 alone empties elements 1 and 2, and with
// neither parameter the value passes.
TEST_F(SimplestOutFuncsTest, ElementLockPassesOnlyTheChosenElements) {
  auto f = Make<TOutFunc_AtomEqualByElem>(&number_);
  struct Row {
    std::optional<double> near, far;
    int32_t bit;
    std::string answer;  // "" an emptied value
  };
  for (const Row& row : {Row{2, std::nullopt, 2, "5"}, Row{2, std::nullopt, 0, "5"}, Row{2, 0, 3, ""},
                         Row{2, 0, 2, "5"}, Row{1, 3, 1, ""}, Row{1, 3, 3, ""}, Row{-1, std::nullopt, 1, ""},
                         Row{-1, std::nullopt, 2, ""}, Row{std::nullopt, std::nullopt, 4, "5"},
                         Row{1.6, 2, 2, "5"}, Row{2, 2, 7, "5"}}) {
    TOutExec exec;
    exec.SourceRef = Number(5);
    exec.Bit = row.bit;
    // The functional is shared by the rows, so the flags start from zero and gain 1 or 4 as each
    // parameter is filled in. A number placed in the record without its flag would not count as
    // given.
    f->OutFlags = 0;
    if (row.near) {
      exec.NearRef = Number(*row.near);
      f->OutFlags |= 1;
    }
    if (row.far) {
      exec.FarRef = Number(*row.far);
      f->OutFlags |= 4;
    }
    std::unique_ptr<TOutResult> result = f->Calculate(exec);
    ASSERT_NE(result, nullptr);
    // Identity of the pointers tells the two outcomes apart: a passed value is the stored one
    // itself, while a blocked one is a different value that exists but is empty.
    const bool passed = result->ValueRef->Val() == exec.SourceRef->Val();
    EXPECT_EQ(passed ? ValText(result->ValueRef->Val()) : std::string(), row.answer)
        << (row.near ? *row.near : -99) << " " << (row.far ? *row.far : -99) << " bit " << row.bit;
    if (!passed) {
      EXPECT_TRUE(result->ValueRef->Val()->IsEmpty());
    }
  }
  TOutExec nothing;
  nothing.NearRef = Number(1);
  nothing.Bit = 2;
  f->OutFlags = 1;
  EXPECT_EQ(f->Calculate(nothing), nullptr);  // blocked without a stored value: no result
}

// Each row lists the expected declaration in the order of the Row fields. A caption and a sign may
// differ, as "Равно" and "=" do, or be the same text, so both are compared.
TEST_F(SimplestOutFuncsTest, DeclarationsCarryTheirCaptionsAndFlags) {
  struct Row {
    TClass cls;
    std::string caption, sign;
    uint8_t source_idt, shapes, no_old, multi, reverse, near, far, near2;
  };
  for (const Row& row : {
           Row{TOutFunc_AtomEqual::StaticClass(), "Равно", "=", 1, 172, 0, 0, 1, 0, 0, 0},
           Row{TOutFunc_ListEqual::StaticClass(), "Равно", "=", 1, 156, 0, 1, 0, 0, 0, 0},
           Row{TOutFunc_AtomEqualContext::StaticClass(), "Равно с ключом", "=+key", 1, 172, 0, 1, 1, 2, 0, 0},
           Row{TOutFunc_LogicNot::StaticClass(), "Логическое отрицание", "NOT", 4, 172, 0, 0, 1, 0, 0, 0},
           Row{TOutFunc_HaveDataInList::StaticClass(), "Наличие данных", "Наличие данных в списке", 1, 156, 1, 0, 0,
               0, 0, 0},
           Row{TOutFunc_EqualWithKeyAndLogicLocker::StaticClass(),
               "Передача значения с логической блокировкой и ключом",
               "Передача значения с логической блокировкой и ключом", 1, 172, 0, 0, 0, 2, 0, 2},
           Row{TOutFunc_AtomEqualByElem::StaticClass(), "Равно с блокировкой по номеру элемента массива",
               "= по номеру элемента", 1, 172, 0, 1, 0, 1, 1, 0},
           Row{TOutFunc_ObjHierTopVal::StaticClass(), "значение из вершины объектной иерархии",
               "значение из вершины объектной иерархии", 1, 172, 0, 0, 0, 0, 0, 0},
       }) {
    std::unique_ptr<TFunctional> f = TFunctional::Create(row.cls, &number_, 0);
    // CreateDecl returns the general declaration type; the cast relies on outgoing functionals
    // making a TOutFuncDecl. The reference points into made, which must stay alive through the
    // checks.
    std::unique_ptr<TFuncDecl> made = static_cast<TFuncEx&>(*f).CreateDecl();
    auto& decl = static_cast<TOutFuncDecl&>(*made);
    const std::string name = row.cls->ClassName();
    EXPECT_EQ(decl.FuncClass, row.cls) << name;
    EXPECT_EQ(decl.Caption, row.caption) << name;
    EXPECT_EQ(decl.Sign, row.sign) << name;
    EXPECT_EQ(decl.SourceIDT, row.source_idt) << name;
    EXPECT_EQ(decl.SourceShapes, row.shapes) << name;
    EXPECT_EQ(decl.NoOldValue, row.no_old) << name;
    EXPECT_EQ(decl.AllowsMulti, row.multi) << name;
    EXPECT_EQ(decl.AcceptsReverse, row.reverse) << name;
    EXPECT_EQ(decl.NearParam, row.near) << name;
    EXPECT_EQ(decl.FarParam, row.far) << name;
    EXPECT_EQ(decl.NearParam2, row.near2) << name;
    // Among the listed classes, list equality alone is expected to set this option, so it is
    // worked out from the class instead of taking a column in the table.
    EXPECT_EQ(decl.OutOption1, row.cls == TOutFunc_ListEqual::StaticClass() ? 1 : 0) << name;
  }
}

TEST(SimplestOutFuncsUnits, TheStartUpPlugsTheClassesIntoTheirPositions) {
  TUnitList units;
  AddEngineUnits(units);
  // The registry positions are looked up after this call, because initialising the units is what
  // plugs the classes in. The checks below do not stop the test on failure, so Finalize is still
  // reached to undo the start-up.
  units.Initialize();
  struct Row {
    int32_t position;
    TClass cls;
  };
  for (const Row& row : {Row{1, TOutFunc_AtomEqual::StaticClass()}, Row{4, TOutFunc_HaveData::StaticClass()},
                         Row{7, TOutFunc_LogicNot::StaticClass()},
                         Row{70, TListOutFunc_EqualWithLogicLocker::StaticClass()}})
    EXPECT_EQ(FuncManager().FuncClass(fkOutgoing, row.position), row.cls) << row.position;
  // For these two classes the test asks that they are registered as outgoing, without fixing the
  // position they receive.
  EXPECT_NE(FuncManager().IndexOfClass(TOutFunc_AtomEqualByElem::StaticClass(), fkOutgoing), 0);
  EXPECT_NE(FuncManager().IndexOfClass(TOutFunc_ObjHierTopVal::StaticClass(), fkOutgoing), 0);
  units.Finalize();
}

// A parameter's type and shapes may follow the owner or be fixed by the functional. The key takes
// the owner's type: 15 with shapes 168 for the simple number owner, 11 with 164 for the interval
// owner, and 1 with 172 when there is no owner. The lockers ask for a logic value whoever the
// owner is.
TEST_F(SimplestOutFuncsTest, ParameterSourcesAreAnsweredAsTypeAndShapes) {
  TOwnerKeyInfo simple_owner{kNumberIDT, vcSimple};
  TOwnerKeyInfo interval_owner{11, vcInterval};
  // The second field is neither of the two kinds used above, so asking for the key's shapes must
  // raise the out-of-range error rather than fall back on a default.
  TOwnerKeyInfo odd_owner{kNumberIDT, 7};
  struct Row {
    const char* name;
    TClass cls;
    const TOwnerKeyInfo* owner;
    bool second, far;
    int32_t idt;
    uint8_t shapes;
    std::string error;
  };
  const Row rows[] = {
      {"key, no owner", TOutFunc_AtomEqualContext::StaticClass(), nullptr, false, false, 1, 172, ""},
      {"key, simple owner", TOutFunc_AtomEqualContext::StaticClass(), &simple_owner, true, false, kNumberIDT, 168, ""},
      {"key, interval owner", TOutFunc_AtomEqualContext::StaticClass(), &interval_owner, false, false, 11, 164, ""},
      {"key, odd owner", TOutFunc_AtomEqualContext::StaticClass(), &odd_owner, false, false, 0, 0,
       "CASE OUT OF RANGE: AComplex"},
      {"keyed lock: the lock", TOutFunc_EqualWithKeyAndLogicLocker::StaticClass(), &simple_owner, true, false,
       kLogicIDT, 168, ""},
      {"keyed lock: the key", TOutFunc_EqualWithKeyAndLogicLocker::StaticClass(), &simple_owner, false, false,
       kNumberIDT, 168, ""},
      {"lock: near", TOutFunc_EqualWithLogicLocker::StaticClass(), nullptr, false, false, kLogicIDT, 232, ""},
      {"lock: far", TOutFunc_EqualWithLogicLocker::StaticClass(), nullptr, false, true, kLogicIDT, 168, ""},
      {"list lock: near", TListOutFunc_EqualWithLogicLocker::StaticClass(), nullptr, false, false, kLogicIDT, 232, ""},
      {"list lock: far", TListOutFunc_EqualWithLogicLocker::StaticClass(), nullptr, false, true, kLogicIDT, 168, ""},
      {"element: near", TOutFunc_AtomEqualByElem::StaticClass(), nullptr, false, false, 14, 168, ""},
      {"element: far", TOutFunc_AtomEqualByElem::StaticClass(), nullptr, false, true, 14, 168, ""},
      {"equality keeps the base", TOutFunc_AtomEqual::StaticClass(), nullptr, false, false, 0, 0,
       "исходящий функционал не требует наличия ближнего параметра"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TFunctional> made = TFunctional::Create(row.cls, &number_, 0);
    auto& f = static_cast<TOutgoingFunc&>(*made);
    std::unique_ptr<TFuncDecl> decl = f.CreateDecl();
    // The functional only borrows its declaration, which stays with decl, and it is set before any
    // parameter is asked for.
    f.Decl = decl.get();
    TOutParamInfo info;
    info.Owner = row.owner;
    const std::string error = ErrorText(
        [&] {
          if (row.far)
            f.FarParamInfo(0, info);
          else
            f.ParamInfo(0, row.second, info);
        },
        "");
    EXPECT_EQ(error, row.error);
    // A row that expects an error has no type or shapes to compare, so it ends once the message
    // has matched.
    if (!row.error.empty()) continue;
    EXPECT_EQ(info.IDT, row.idt);
    EXPECT_EQ(info.Shapes, row.shapes);
  }
}

// List equality answers from its own attribute's key type and ignores the pair given, so 11 and
// the interval kind come back. Equality with a key hands the given pair on. The second call reuses
// the same output, so it must overwrite both fields left by the first.
TEST_F(SimplestOutFuncsTest, OwnerKeyInformation) {
  TAttr list_attr;
  list_attr.Physic = PhysicMulti1;
  list_attr.AType = decl_.Type(kNumberIDT);
  list_attr.KeyType = decl_.Type(11);
  list_attr.KeyComplex = vcInterval;
  auto list_equal = Make<TOutFunc_ListEqual>(&list_attr);
  TOwnerKeyInfo given{kNumberIDT, vcSimple};
  TOwnerKeyInfo pair;
  list_equal->GetOwnerKeyInfo(&given, 0, pair);
  EXPECT_EQ(pair.KeyIDT, 11);
  EXPECT_EQ(pair.KeyComplex, vcInterval);
  auto keyed = Make<TOutFunc_AtomEqualContext>(&number_);
  keyed->GetOwnerKeyInfo(&given, 0, pair);
  EXPECT_EQ(pair.KeyIDT, kNumberIDT);
  EXPECT_EQ(pair.KeyComplex, vcSimple);
}

}  // namespace
}  // namespace qx
