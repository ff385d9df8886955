// The metadata constructor's answers to the designer and the runtime, its deletions on behalf of
// the object-model wrappers, its classes' super-object links and its recomputation after sessions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/incoming_base.h"
#include "platform/classes.h"
#include "foundation/tests/test_support.h"
#include "metaedit/tests/editing_support.h"
#include "model/om/om_startup.h"

namespace qx::testing {
namespace {

using ConstructorQueriesTest = EditingTest;

// A limit whose Options answer has bit 0, which keeps it out of the designer's lists.
class TQueryTestLimit : public TLimitIncomingFunc {
  QX_CLASS(TQueryTestLimit, TLimitIncomingFunc)

public:
  uint8_t Options() const override { return 1; }
};
// It keeps the inherited Options answer. The two test classes differ in that answer alone, so when
// one is listed and the other is not, Options is the cause.
class TQueryTestPlainLimit : public TLimitIncomingFunc {
  QX_CLASS(TQueryTestPlainLimit, TLimitIncomingFunc)
};

// Registry positions of the two classes above; both are filled in together by QueryTestFuncs.
struct TQueryTestFuncs {
  int32_t Excluded = 0;
  int32_t Limit = 0;
};
// The function-local static registers both classes on the first call, and later calls return the
// same positions.
const TQueryTestFuncs& QueryTestFuncs() {
  static const TQueryTestFuncs funcs = [] {
    // This must run first: it initializes the functional manager and registers the fixture's
    // classes, so the two positions below come after them.
    EditTestFuncs();
    TQueryTestFuncs f;
    f.Excluded = FuncManager().RegisterFuncClass(fkIncoming, TQueryTestLimit::StaticClass());
    f.Limit = FuncManager().RegisterFuncClass(fkIncoming, TQueryTestPlainLimit::StaticClass());
    return f;
  }();
  return funcs;
}

TEST_F(ConstructorQueriesTest, WhatTheDesignerMayMakeFromAType) {
  // Gives Firm an attribute whose value is Firm itself, as an internal relation. That is why its
  // row below denies a second internal relation while Person's row allows one.
  std::unique_ptr<TVAttr> tree = NewAttr(firm_, "родитель", firm_, PhysicOutside);
  tree->Props().X1 = RelationDescriptor(1, rkInternal, 0, 1);
  tree->SetDefaultTriggers();
  tree->Apply();
  // Attr is the expected answer of three queries: a plain attribute, a child and an accordance
  // relation. The settings-class query has no column, because it is expected to be true for the
  // Superclass alone.
  struct TCase {
    TType* Type;
    bool Attr;
    bool Internal;
    bool Successor;
    bool Settings;
  };
  // The columns vary independently: the Superclass takes attributes but no successor, while the
  // standard class and type 3 take a successor but no attributes.
  const TCase cases[] = {
      {Superclass(), true, true, false, false},
      {person_, true, true, true, false},
      {firm_, true, false, true, false},  // has its hierarchy already
      {ClassRoot(), false, false, false, false},
      {StandardClass(), false, false, true, false},
      {Type(1), false, false, false, false},
      {Type(2), false, false, false, false},
      {Type(3), false, false, true, false},
      {Type(9), false, false, false, false},
      {Type(28), false, false, false, false},
      {settings_, true, true, true, true},
  };
  for (const TCase& c : cases) {
    // All rows share one loop body, so the type's name is what tells a reader which row failed.
    SCOPED_TRACE(c.Type->Name);
    EXPECT_EQ(TMetaConstructor::CanCreateAttr(c.Type), c.Attr);
    EXPECT_EQ(TMetaConstructor::CanCreateChild(c.Type), c.Attr);
    EXPECT_EQ(TMetaConstructor::CanCreateAccordanceRel(c.Type), c.Attr);
    EXPECT_EQ(TMetaConstructor::CanCreateInternalRel(c.Type), c.Internal);
    EXPECT_EQ(TMetaConstructor::CanCreateSuccessor(c.Type), c.Successor);
    EXPECT_EQ(TMetaConstructor::IsSettingsClass(c.Type), c.Settings);
    EXPECT_EQ(TMetaConstructor::CanCreateSettingsClass(c.Type), c.Type == Superclass());
  }
}

// Kinds is a bit set compared as a whole: 3 means that bits 1 and 2 are both offered, and 0 that
// nothing is.
TEST_F(ConstructorQueriesTest, TheValueSourcesOfferedForAParameter) {
  const int32_t direct = FuncManager().IndexOfClassName("TInFunc_Direct", fkIncoming);
  // A zero would turn the direct rows into questions about position 0, which is a case of its own
  // in the last row, so the test stops here instead.
  ASSERT_NE(direct, 0);
  struct TCase {
    int32_t Func;
    int32_t Param;
    uint8_t Kinds;
  };
  const TCase cases[] = {{direct, 1, 1}, {direct, 2, 8}, {direct, 3, 0}, {direct, 4, 1}, {direct, 5, 4},
                         {direct, 6, 0}, {EditTestFuncs().Calc, 1, 3}, {EditTestFuncs().Calc, 5, 3}, {0, 1, 3}};
  for (const TCase& c : cases)
    EXPECT_EQ(TMetaConstructor::SourceKindsFor(c.Func, c.Param), c.Kinds) << c.Func << "/" << c.Param;
}

// The same physic and value type are asked about twice with only the last argument changed, so the
// two lists can be compared directly. The expectations run both ways: the probe is in the first
// list alone, the plain limit in the second alone.
TEST_F(ConstructorQueriesTest, LimitFunctionalsAreListedOnlyWhenAskedFor) {
  const TQueryTestFuncs& funcs = QueryTestFuncs();
  const TMetaConstructor& c = Constructor();
  // Lists count from 1. Entries are matched by registry position, which is what the registration
  // calls returned.
  const auto listed = [](const TInFuncDeclList& list, int32_t index) {
    for (int32_t i = 1; i <= list.Count(); ++i)
      if (list.GetItem(i)->RegIndex == index) return true;
    return false;
  };
  TInFuncDeclList others = c.ApplicableInFuncs(PhysicSingle, Type(kIDTString), false);
  TInFuncDeclList limits = c.ApplicableInFuncs(PhysicSingle, Type(kIDTString), true);
  for (int32_t i = 1; i <= others.Count(); ++i) {
    // A declaration may carry no class, so the pointer is tested before its ancestry is asked for.
    const TClass cls = others.GetItem(i)->FuncClass;
    EXPECT_FALSE(cls != nullptr && cls->InheritsFrom(TLimitIncomingFunc::StaticClass())) << others.GetItem(i)->RegName;
  }
  EXPECT_TRUE(listed(others, EditTestFuncs().Probe));
  EXPECT_TRUE(listed(limits, funcs.Limit));
  EXPECT_FALSE(listed(others, funcs.Limit));
  EXPECT_FALSE(listed(limits, EditTestFuncs().Probe));
  // The exclusion concerns the lists, not the check of an attribute's functional.
  EXPECT_FALSE(listed(limits, funcs.Excluded));
  EXPECT_TRUE(c.IsApplicableInFunc(PhysicSingle, Type(kIDTString), false, funcs.Excluded));
  // A result type the attribute's does not descend from.
  auto& decl = dynamic_cast<TInFuncDecl&>(*FuncManager().IncomingDecls().GetItem(EditTestFuncs().Probe));
  // This writes to the declaration held by the registry, not to a copy, so the next two answers
  // change at once: the probe no longer suits a string attribute but suits one of type 4.
  decl.ResultIDT = 4;
  EXPECT_FALSE(c.IsApplicableInFunc(PhysicSingle, Type(kIDTString), false, EditTestFuncs().Probe));
  EXPECT_TRUE(c.IsApplicableInFunc(PhysicSingle, Type(4), false, EditTestFuncs().Probe));
  // Put back by hand, because ResetProbes does not touch ResultIDT and the registry outlives this
  // test. The checks above are EXPECTs, so a failure there still reaches this line.
  decl.ResultIDT = 1;
  // A placeholder position always suits.
  const int32_t deleted = FuncManager().IndexOfClassName("TInFunc_Deleted", fkIncoming);
  EXPECT_TRUE(c.IsApplicableInFunc(PhysicMulti2Outside, firm_, true, deleted));
}

TEST_F(ConstructorQueriesTest, AClassBelowTheStandardClassIsLinkedToTheSuperclass) {
  std::unique_ptr<TVType> store = Constructor().NewTypeCopy("Склад", tkcClass, StandardClass()->IDT);
  TType* made = store->LiveType();
  ASSERT_NE(made, nullptr);
  TAttr* up = made->SuperObjectAttr();
  ASSERT_NE(up, nullptr);
  // The class root's three attributes are inherited as IDA 1 to 3, which makes the reference
  // number 4.
  EXPECT_EQ(up->IDA, 4);
  EXPECT_EQ(up->Name, "суперобъект");
  EXPECT_EQ(up->ValueType(), Superclass());
  TMetaConstructor& c = Constructor();
  // The relation is followed from both ends: IDA 4 of the new class leads to the list in the
  // Superclass, and the list leads back to 4.
  const int32_t list_ida = c.OppositeAttrID(made, 4);
  TAttr* list = AttrOfType(Superclass(), list_ida);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ValueType(), made);
  EXPECT_EQ(list->Physic, PhysicMulti2Outside);
  EXPECT_EQ(c.OppositeAttrID(Superclass(), list_ida), 4);
  EXPECT_EQ(list->RstrLackTrgr, 2);  // the default triggers of its side
  // A subclass of it inherits the reference and makes no second one.
  std::unique_ptr<TVType> sub = c.NewTypeCopy("Склад 2", tkcClass, made->IDT);
  ASSERT_NE(sub->LiveType()->SuperObjectAttr(), nullptr);
  EXPECT_EQ(sub->LiveType()->SuperObjectAttr()->Name, "суперобъект");
  EXPECT_EQ(c.OppositeAttrID(Superclass(), list_ida), 4);
  Commit();  // the placement check holds and the image reads back
  EXPECT_EQ(RequireMetaConstructor().OppositeAttrIDByIDT(kIDTSuperclass, list_ida), 4);
  // Made together, they go together: deleting the class deletes the Superclass's list.
  OMMetaConstructor().DeleteType(MDecl()->Types->FindByName("Склад")->IDT);
  EXPECT_TRUE(AttrOfType(Superclass(), list_ida)->Deleted);
}

TEST_F(ConstructorQueriesTest, NewAttributesFromTheirProperties) {
  TMetaConstructor& c = Constructor();
  // The element names come as one string split at the line break, so "опт\nрозница" gives two
  // elements, the second being "розница".
  std::unique_ptr<TVAttr> list = c.NewAttrCopy(person_->IDT, "цены", 2, "опт\nрозница", 2, 1, kIDTString,
                                               TEditTestCalcFunc::StaticClass(), MakeValuePhysic(1, 1, 0, 0), 15);
  const TAttr* made = list->LiveAttr();
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(list->IsNew);
  EXPECT_EQ(made->Name, "цены");
  EXPECT_EQ(made->Exactness, 2);
  EXPECT_EQ(made->ElementCount, 2);
  EXPECT_EQ(made->ElementName(2), "розница");
  EXPECT_EQ(made->KeyComplex, 1);
  EXPECT_EQ(made->KeyType, Type(kIDTString));
  EXPECT_EQ(FuncRegIndex(made->CalcFunc()), EditTestFuncs().Calc);
  EXPECT_EQ(made->AType, Type(15));
  // An empty name is filled in: for value type 15 the attribute ends up being called "Число".
  TAttr* simple = c.NewSimpleAttr(person_->IDT, "", 0, 15);
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->Name, "Число");
  EXPECT_EQ(simple->Physic, PhysicSingle);
  // The same call with exactness 0 was accepted above; 11 is refused with a message and makes no
  // attribute.
  ExpectRefused([&] { c.NewSimpleAttr(person_->IDT, "x", 11, 15); },
                "указана недопустимая точность значения для числового типа");
}

// The deletions widen step by step: a socket, then the source attribute, then a whole class. Each
// deleted object is still found afterwards with its Deleted flag set, so deleting marks the slot
// and does not remove it.
TEST_F(ConstructorQueriesTest, TheWrappersDeleteThroughTheConstructor) {
  const int32_t total = AddAttr(person_, "итог", Type(kIDTString))->IDA;
  // The socket deleted below has to exist first: source.In feeds "итог" and is linked to the
  // outgoing socket on "src".
  TProbeSource source = AddProbeSource(person_, total);
  IOMMetaConstructor& om = OMMetaConstructor();
  om.SetSocketMark(*TSocketAddr::Create(person_->IDT, total, source.In), 1);
  EXPECT_EQ(AttrOfType(person_, total)->Sockets->MarksOf(source.In), 1);
  om.DeleteSocket(*TSocketAddr::Create(person_->IDT, total, source.In));
  EXPECT_TRUE(SocketAt(person_, total, source.In)->Deleted);
  om.DeleteAttr(*TAttrAddr::CreateFromKeys(person_->IDT, source.Src));
  EXPECT_TRUE(AttrOfType(person_, source.Src)->Deleted);
  ExpectRefused([&] { om.DeleteType(kIDTSuperclass); }, "запрещено удалять стандартные типы");
  om.DeleteType(firm_->IDT);
  EXPECT_TRUE(firm_->Deleted);
}

TEST_F(ConstructorQueriesTest, TheOpenContextsAnAttributeDependsOn) {
  TAttr* total = AddAttr(person_, "итог", Type(kIDTString));
  TProbeSource source = AddProbeSource(person_, total->IDA);
  TMetaConstructor& c = Constructor();
  TAddrList list;
  // The source is already linked here, yet the list stays empty: a dependency counts only once the
  // attribute it leads to carries the context mark set below.
  c.CollectOpenContexts(person_, total->IDA, false, list);
  EXPECT_EQ(list.Count(), 0);
  c.SetContextMark(person_->IDT, source.Src, 4);
  c.CollectOpenContexts(person_, total->IDA, false, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(1).AttrKey(), source.Src);
  // A constant feed of the attribute whose parameter names the open context takes it out.
  const auto open_uid = static_cast<int32_t>(AttrOfType(person_, source.Src)->UID);
  // The parameter of this feed is not a small ordinal but the UID of "src", which is how the
  // constant names the context it replaces.
  std::unique_ptr<TSocketProps> constant = NewSocketProps(skMain, svIn, 4, open_uid);
  const int32_t ids = Alt().CreateSocket(person_->IDT, total->IDA, 0, *constant)->SocketKey();
  // A fresh list, so that the zero below comes from this call and not from what the earlier list
  // already holds.
  TAddrList with_constants;
  c.CollectOpenContexts(person_, total->IDA, true, with_constants);
  EXPECT_EQ(with_constants.Count(), 0);
  TAddrList consts;
  // Asked with 0, the query finds the constant just made, identified by its socket key; asked with
  // 99, it finds none.
  c.ConstSocketsOfParam(person_, total->IDA, consts, 0);
  ASSERT_EQ(consts.Count(), 1);
  EXPECT_EQ(consts.Items(1).SocketKey(), ids);
  TAddrList none;
  c.ConstSocketsOfParam(person_, total->IDA, none, 99);
  EXPECT_EQ(none.Count(), 0);
}

// Counts the recomputations it is asked for.
class TCountingConstructor : public TMetaConstructor {
public:
  // Counts first and then forwards to the base, so the session under test still gets its real
  // recomputation.
  void RecalcCachedProperties(bool mark_valid) override {
    ++Calls;
    TMetaConstructor::RecalcCachedProperties(mark_valid);
  }
  int32_t Calls = 0;
};

TEST_F(ConstructorQueriesTest, AnOutermostSessionRecomputesTheCachedPropertiesOnce) {
  TCountingConstructor counting;
  counting.ConnectTo(Alt());
  Commit();  // the fixture's session ends and another opens
  EXPECT_EQ(counting.Calls, 1);
  // The fixture's session is already open, so this one is nested and the first end below closes
  // only the inner level.
  Alt().BeginAlteration();
  NewAttr(person_, "a", Type(kIDTString))->Apply();
  Alt().EndAlteration(true);
  EXPECT_EQ(counting.Calls, 1);  // an inner end commits nothing
  Alt().EndAlteration(true);
  EXPECT_EQ(counting.Calls, 2);
  // No session is open at this point, so this one is outermost although nothing is edited in it.
  Alt().BeginAlteration();
  Alt().EndAlteration(false);  // a cancelled session reloads the stored declaration
  EXPECT_EQ(counting.Calls, 3);
  // Leaves a session open, as the fixture does for a test; TearDown ends it.
  Alt().BeginAlteration();
}

}  // namespace
}  // namespace qx::testing
