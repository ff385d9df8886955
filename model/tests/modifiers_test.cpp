/*
 * Checks how a modifier, the record of one change with an old and a new side, answers sockets and
 * triggers while a wave runs through its phases, and how impulses built from such changes handle
 * ownership. The socket tests set Phase and the reached socket number on a modifier, then let
 * ValueForSocket decide which side, if either, a socket sees. The list tests hold the list as it
 * stands after the change and ask for the one before it. Tests that build string lists first
 * create a TStandardDecl, because the string type comes from the global declaration it installs.
 */
#include "model/values/modifiers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/tests/standard_types.h"
#include "model/transactions/transaction.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

std::unique_ptr<TAtomVal> Str(const std::string& text) { return std::make_unique<TAtomVal>(TAtomString::CreateFrom(text)); }

std::unique_ptr<TAtomVal> NullFloat() { return std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>()); }

std::unique_ptr<TAtomVal> Float(Extended value) { return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(value)); }

std::unique_ptr<TSingleModifier> OldNew() {
  return std::make_unique<TSingleModifier>(Str("old"), nullptr, Str("new"));
}

// Sockets are entities of the declared model and cannot be copied.
const TSocket& SocketOf(uint8_t kind, int32_t ids) {
  // The sockets stay alive until the process ends, since callers receive plain references. Each
  // one is allocated separately, so growth of the vector does not move a socket that an earlier
  // call returned.
  static std::vector<std::unique_ptr<TSocket>> sockets;
  auto socket = std::make_unique<TSocket>();
  socket->Kind = kind;
  socket->IDS = ids;
  sockets.push_back(std::move(socket));
  return *sockets.back();
}

// Turns a missing value into "none" so that one string comparison covers both outcomes. The caller
// may pass a null flag when it does not care whether the socket was passed over.
std::string Seen(TModifier& modifier, const TSocket& socket, bool* passed) {
  std::unique_ptr<TCustomVal> value = ValueForSocket(modifier, socket, passed);
  return value == nullptr ? "none" : value->GetText();
}

TEST(Modifiers, WhatEachSocketSeesInEachPhase) {
  struct TCase {
    TWavePhase Phase;
    uint8_t Kind;
    bool Reached;
    const char* Seen;
    bool Passed;
  };
  // Example: in wpSet a main socket sees "old" while the wave is still ahead of it and "new" once
  // it is reached. A set passed flag comes only with "none" in this table, but "none" does not
  // imply it: a reached main socket in wpResetNil sees nothing and is still not passed. A constant
  // socket keeps "old" in wpUnset after being reached, where a parameter socket is passed.
  const std::vector<TCase> cases = {
      {wpUnset, skMain, false, "old", false},      {wpUnset, skMain, true, "old", false},
      {wpUnset, skParam, false, "old", false},     {wpUnset, skParam, true, "none", true},
      {wpUnset, skTrpGet, true, "none", true},     {wpUnset, skConstant, true, "old", false},
      {wpResetNil, skMain, true, "none", false},   {wpResetNil, skParam, false, "none", true},
      {wpResetNil, skParam, true, "none", false},  {wpResetNil, skTrpSet, false, "none", true},
      {wpSet, skMain, false, "old", false},        {wpSet, skMain, true, "new", false},
      {wpSet, skParam, false, "none", true},       {wpSet, skParam, true, "none", true},
      {wpSet, skTrpGet, true, "none", true},       {wpUnsetNil, skMain, true, "none", false},
      {wpUnsetNil, skParam, false, "none", false}, {wpUnsetNil, skParam, true, "none", true},
      {wpReset, skMain, false, "new", false},      {wpReset, skMain, true, "new", false},
      {wpReset, skParam, false, "none", true},     {wpReset, skParam, true, "new", false},
      {wpReset, skTrpSet, true, "new", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(WavePhaseName(c.Phase)) + " kind " + std::to_string(c.Kind) +
                 (c.Reached ? " reached" : " ahead"));
    auto modifier = OldNew();
    modifier->Phase = c.Phase;
    // The socket's IDS is 5, so a number equal to it already counts as reached, and 4 means the
    // wave is one short.
    modifier->SetSocketNumber(c.Reached ? 5 : 4);
    // Starts as the opposite of the expected flag, so the check fails if ValueForSocket leaves it
    // unwritten.
    bool passed = !c.Passed;
    EXPECT_EQ(Seen(*modifier, SocketOf(c.Kind, 5), &passed), c.Seen);
    EXPECT_EQ(passed, c.Passed);
  }
}

TEST(Modifiers, TheSocketNumberComparesUnsigned) {
  auto modifier = OldNew();
  modifier->Phase = wpSet;
  // Read as unsigned, -1 becomes 4294967295, which is not below 7, so the socket counts as
  // reached. A signed comparison would put the wave behind the socket and yield "old".
  modifier->SetSocketNumber(-1);  // above every socket
  EXPECT_EQ(Seen(*modifier, SocketOf(skMain, 7), nullptr), "new");
}

TEST(Modifiers, ATriggerNeverSeesAHiddenValue) {
  for (TWavePhase phase : {wpUnset, wpSet, wpReset}) {
    for (uint8_t kind : {skTrpGet, skTrpSet}) {
      auto modifier = OldNew();
      // The hidden state alone makes the difference here: in the table above a reached skTrpSet
      // socket in wpReset gets "new". Numbers 9 and 1 try the socket both reached and still ahead.
      modifier->RefState = dsHidden;
      modifier->Phase = phase;
      modifier->SetSocketNumber(9);
      EXPECT_EQ(Seen(*modifier, SocketOf(kind, 9), nullptr), "none") << WavePhaseName(phase);
      modifier->SetSocketNumber(1);
      EXPECT_EQ(Seen(*modifier, SocketOf(kind, 9), nullptr), "none") << WavePhaseName(phase);
    }
  }
  // A main socket still sees it.
  auto modifier = OldNew();
  modifier->RefState = dsHidden;
  modifier->Phase = wpReset;
  EXPECT_EQ(Seen(*modifier, SocketOf(skMain, 3), nullptr), "new");
}

TEST(Modifiers, APhaseOutsideTheWaveIsRefused) {
  auto modifier = OldNew();
  // The cast produces a number that none of the five phases used in this test file has, so the
  // choice by phase has no branch for it and raises.
  modifier->Phase = static_cast<TWavePhase>(5);
  EXPECT_EQ(ErrorText([&] { ValueForSocket(*modifier, SocketOf(skMain, 1)); }), "CASE OUT OF RANGE: Phase");
}

TEST(Modifiers, TheSeenValueIsTheCallersOwnCopy) {
  auto modifier = OldNew();
  modifier->Phase = wpSet;
  modifier->SetSocketNumber(1);
  std::unique_ptr<TCustomVal> seen = ValueForSocket(*modifier, SocketOf(skMain, 1));
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen.get(), modifier->NewValue());
  // The modifier and both of its values are destroyed before the text is read, so a result that
  // merely pointed at NewValue would fail here.
  modifier.reset();
  EXPECT_EQ(seen->GetText(), "new");
}

TEST(Modifiers, ValuesDiffer) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TCustomVal> Old;
    std::unique_ptr<TCustomVal> New;
    bool Differ;
  };
  std::vector<TCase> cases;
  // Rows are pushed one at a time because an initializer list copies its elements, and the
  // unique_ptr members make the rows impossible to copy.
  cases.push_back({"both missing", nullptr, nullptr, false});
  // A missing value and a null atom count as the same state, in either order, so replacing one
  // with the other is no change.
  cases.push_back({"missing and null", nullptr, NullFloat(), false});
  cases.push_back({"null and missing", NullFloat(), nullptr, false});
  // Zero is a real value, not an empty one: it differs from a missing value here and from a null
  // atom below.
  cases.push_back({"missing and value", nullptr, Float(0), true});
  cases.push_back({"value and missing", Float(1), nullptr, true});
  cases.push_back({"equal", Float(2), Float(2), false});
  cases.push_back({"different", Float(2), Float(3), true});
  cases.push_back({"equal, only one null", NullFloat(), Float(0), true});
  cases.push_back({"both null", NullFloat(), NullFloat(), false});
  // Two freshly made structures are still reported as different, because only atoms are compared
  // by content.
  cases.push_back({"old is no atom", std::make_unique<TStructVal>(), std::make_unique<TStructVal>(), true});
  cases.push_back({"missing and a structure", nullptr, std::make_unique<TStructVal>(), true});
  for (const TCase& c : cases) EXPECT_EQ(ValuesDiffer(c.Old.get(), c.New.get()), c.Differ) << c.Name;

  TSingleModifier same(Float(4), nullptr, Float(4));
  EXPECT_FALSE(same.IsChanged());
  // The value 4 gives way to a missing one. Clearing therefore counts as a change, just as storing
  // a different number would.
  TSingleModifier cleared(Float(4), nullptr, nullptr);
  EXPECT_TRUE(cleared.IsChanged());
}

TEST(Modifiers, EachKindAnswersWhatACastWould) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TModifier> Modifier;
    bool List;
    bool State;
  };
  std::vector<TCase> cases;
  cases.push_back({"single", OldNew(), false, false});
  cases.push_back({"state", std::make_unique<TValueStateModifier>(nullptr, dsHidden, dsNormal), false, true});
  cases.push_back({"list", std::make_unique<TListModifier>(std::make_unique<TInnerListVal>()), true, false});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Modifier->AsListModifier() != nullptr, c.List);
    // AsListModifier has to return the same pointer as the cast, including null for the other
    // kinds, so that callers can use it in place of the cast.
    EXPECT_EQ(c.Modifier->AsListModifier(), dynamic_cast<TListModifier*>(c.Modifier.get()));
    EXPECT_EQ(c.Modifier->IsStateModifier(), c.State);
  }
  // The atom a value holds, asked without a cast.
  TAtomVal atom_value(TAtomFloat::CreateFrom(2));
  // The value's own atom comes back, not a copy. A structure or a null value gives null, so the
  // caller can pass either without checking first.
  EXPECT_EQ(ValAtom(&atom_value), atom_value.Atom());
  TStructVal structure;
  EXPECT_EQ(ValAtom(&structure), nullptr);
  EXPECT_EQ(ValAtom(nullptr), nullptr);
}

TEST(Modifiers, PrecisionAppliesToTheNewAtom) {
  TSingleModifier modifier(Float(1.25L), nullptr, Float(2.675L));
  // Rounding to two decimals turns 2.675 into 2.68, printed with a decimal comma, while the old
  // value keeps its text.
  modifier.ApplyPrecision(2);
  EXPECT_EQ(modifier.NewValue()->GetText(), "2,68");
  EXPECT_EQ(modifier.OldValue()->GetText(), "1,25");
}

// A list's cursor atoms are made of its key and value types: the standard types are the global
// declaration while a test of string lists runs.
class TStandardDecl {
public:
  TStandardDecl() {
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
  }
  // The global declaration points at decl_, so it is cleared here, in the destructor body, which
  // runs before the member is destroyed. Two instances must not overlap: the first to die would
  // clear the pointer for the other.
  ~TStandardDecl() { SetMDecl(nullptr); }

private:
  TDeclaration decl_;
};

TType* StringType() { return MDecl()->TypeByID(kIDTString); }

// Builds a list with string keys and string values. A TStandardDecl must be alive at the call, as
// StringType goes through the global declaration.
std::unique_ptr<TInnerListVal> ListOf(std::vector<std::pair<std::string, std::string>> items) {
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = StringType();
  list->KeyType = StringType();
  for (auto& [key, data] : items) list->Add(TAtomString::CreateFrom(key).get(), TAtomString::CreateFrom(data).get());
  return list;
}

TEST(Modifiers, TheOldListIsRebuiltAsBeforeTheChange) {
  const TStandardDecl types;
  // After inserting b=2 the list holds it; before, it did not.
  TListModifier insert(ListOf({{"a", "1"}, {"b", "2"}}));
  insert.Kind = lmkInsert;
  insert.SetKey(TAtomString::CreateFrom("b"));
  insert.SetData(TAtomString::CreateFrom("2"));
  // The argument tells whether a trigger is asking. The returned reference owns the rebuilt list,
  // so it must outlive the raw pointer taken from it below.
  std::unique_ptr<TValRef> before = insert.OldValueRef(false);
  EXPECT_TRUE(before->Owned());
  auto* rebuilt = dynamic_cast<TInnerListVal*>(before->Val());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->Count(), 1);
  EXPECT_TRUE(rebuilt->Locate(0, TAtomString::CreateFrom("a").get(), nullptr));
  EXPECT_FALSE(rebuilt->Locate(0, TAtomString::CreateFrom("b").get(), nullptr));
  // The inserted element was taken out of a separate list: the rebuilt one holds only a=1, and the
  // modifier's own list still holds both elements.
  EXPECT_EQ(insert.List()->Count(), 2);

  // After deleting c=3 the old list holds it again.
  TListModifier del(ListOf({{"a", "1"}}));
  // Undoing a deletion means adding the recorded key and data back: the list with only a=1 becomes
  // one of two elements, with c=3 restored.
  del.Kind = lmkDelete;
  del.SetKey(TAtomString::CreateFrom("c"));
  del.SetData(TAtomString::CreateFrom("3"));
  std::unique_ptr<TValRef> old = del.OldValueRef(false);
  auto* restored = dynamic_cast<TListVal*>(old->Val());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->Count(), 2);
  EXPECT_TRUE(restored->Locate(0, TAtomString::CreateFrom("c").get(), TAtomString::CreateFrom("3").get()));

  // An inserted element that is not there.
  TListModifier broken(ListOf({{"a", "1"}}));
  // Undoing an insertion has to find the recorded key in the current list. Key z is absent, so the
  // rebuild raises instead of returning the list unchanged.
  broken.Kind = lmkInsert;
  broken.SetKey(TAtomString::CreateFrom("z"));
  EXPECT_EQ(ErrorText([&] { broken.OldValueRef(false); }), "элемент не найден");

  // A hidden list is not shown to triggers.
  del.RefState = dsHidden;
  // For a hidden list the reference object itself still exists and only its value is null. Without
  // the trigger flag, the new side is the modifier's own list rather than a copy.
  EXPECT_EQ(del.OldValueRef(true)->Val(), nullptr);
  EXPECT_EQ(del.NewValueRef(true)->Val(), nullptr);
  EXPECT_EQ(del.NewValueRef(false)->Val(), del.List());
}

TEST(Modifiers, ANewOuterListNeedsItsIdentifier) {
  auto fresh = std::make_unique<TOuterListVal>();
  TListModifier modifier(std::move(fresh));
  EXPECT_FALSE(modifier.HasListID);
  EXPECT_FALSE(modifier.IsInnerList());
  EXPECT_FALSE(modifier.NeedsListID());
  // An identifier is needed when three things hold at once: the list is an outer one, it has no
  // identifier yet, and it was changed. The unchanged list above needs none; nor do the two
  // changed lists below, one being already identified and the other an inner list.
  modifier.Changed = true;
  EXPECT_TRUE(modifier.NeedsListID());
  EXPECT_TRUE(modifier.IsChanged());

  auto stored = std::make_unique<TOuterListVal>();
  // The identifier is set before the modifier is constructed, and HasListID is then true without
  // any further call.
  stored->ListID = 0x7FFFFFF0;
  TListModifier known(std::move(stored));
  known.Changed = true;
  EXPECT_TRUE(known.HasListID);
  EXPECT_FALSE(known.NeedsListID());

  TListModifier inner(std::make_unique<TInnerListVal>());
  inner.Changed = true;
  EXPECT_TRUE(inner.IsInnerList());
  EXPECT_FALSE(inner.NeedsListID());
}

TEST(Modifiers, AStateModifierByPhase) {
  struct TCase {
    TDataState Old, New;
    TWavePhase Phase;
    const char* Result;  // "value", "nil" or an error text
  };
  // Hiding a value lets wpUnset see it, because the old state was visible, while wpReset gets nil;
  // showing a value mirrors this. The two other phases tried here raise with the phase number in
  // the text, and equal old and new states raise because neither direction applies.
  const std::vector<TCase> cases = {
      {dsNormal, dsHidden, wpUnset, "value"},
      {dsNormal, dsHidden, wpReset, "nil"},
      {dsNormal, dsHidden, wpSet, "CASE OUT OF RANGE: Phase 1"},
      {dsHidden, dsNormal, wpUnset, "nil"},
      {dsHidden, dsNormal, wpReset, "value"},
      {dsHidden, dsNormal, wpResetNil, "CASE OUT OF RANGE: Phase 2"},
      {dsNormal, dsNormal, wpUnset, "IF ... ELSE ...: (OldState = ?) and (NewState = ?)"},
  };
  for (const TCase& c : cases) {
    // The constructor takes the new state before the old one, the reverse of the order in the
    // table's rows.
    TValueStateModifier modifier(Str("v"), c.New, c.Old);
    modifier.Phase = c.Phase;
    std::string result;
    const std::string error = ErrorText([&] {
      result = modifier.ValueForPhase() == nullptr ? "nil" : "value";
    });
    // The result stays empty when ValueForPhase raises, so the error text is compared in that case
    // and the result otherwise.
    EXPECT_EQ(error == "<no error>" ? result : error, c.Result) << static_cast<int>(c.Old) << "->" << static_cast<int>(c.New) << " " << WavePhaseName(c.Phase);
  }
}

TEST(Modifiers, AStateModifierShowsTriggersTheVisibleSide) {
  // New state hidden, old state normal: a trigger gets nothing for the new side and the value for
  // the old one. Without the trigger flag the hidden side is handed out as well.
  TValueStateModifier hiding(Str("v"), dsHidden, dsNormal);
  EXPECT_EQ(hiding.NewValueRef(true)->Val(), nullptr);
  EXPECT_EQ(hiding.OldValueRef(true)->Val(), hiding.OldValue());
  EXPECT_EQ(hiding.NewValueRef(false)->Val(), hiding.NewValue());
  TValueStateModifier showing(Str("v"), dsNormal, dsHidden);
  EXPECT_EQ(showing.NewValueRef(true)->Val(), showing.NewValue());
  EXPECT_EQ(showing.OldValueRef(true)->Val(), nullptr);
  // State 2 is neither of the two handled states, so a trigger's request raises. IsChanged still
  // answers, as it does not reject an unknown state.
  TValueStateModifier odd(Str("v"), static_cast<TDataState>(2), dsNormal);
  EXPECT_EQ(ErrorText([&] { odd.NewValueRef(true); }), "CASE OUT OF RANGE: NewState");
  EXPECT_TRUE(odd.IsChanged());
}

TEST(Modifiers, DebugTexts) {
  const TStandardDecl types;
  auto modifier = OldNew();
  modifier->Phase = wpUnsetNil;
  EXPECT_EQ(ModifierDebugText(modifier.get()), "TSingleModifier: old=old new=new phase=wpUnsetNil");
  EXPECT_EQ(ModifierDebugText(nullptr), "nil");
  TSingleModifier empty(nullptr, nullptr, nullptr);
  EXPECT_EQ(empty.DebugText(), "TSingleModifier: old=[nil] new=[nil] phase=wpUnset");
  TListModifier list(ListOf({{"a", "1"}, {"b", "2"}}));
  // Kind is not set on this modifier, and both sides print the same list of two elements.
  EXPECT_EQ(list.DebugText(), "TListModifier: old=список 2 элементов new=список 2 элементов phase=wpUnset");
  TStructVal object;
  EXPECT_EQ(ValueText(&object), "структурное значение");
}

TEST(Impulses, PhasesOfAnEventImpulse) {
  // The two nil phases are folded into their plain counterparts when an impulse is made:
  // wpResetNil is kept as wpReset and wpUnsetNil as wpUnset. The other three pass through
  // unchanged.
  const std::vector<std::pair<TWavePhase, TWavePhase>> cases = {
      {wpUnset, wpUnset}, {wpResetNil, wpReset}, {wpSet, wpSet}, {wpUnsetNil, wpUnset}, {wpReset, wpReset}};
  for (auto [given, kept] : cases) {
    EXPECT_EQ(TUREventIID(given).Phase(), kept) << WavePhaseName(given);
    EXPECT_EQ(TURDataIID(given, nullptr, nullptr).Phase(), kept) << WavePhaseName(given);
  }
}

TEST(Impulses, DataImpulsesFreeOnlyWhatTheyOwn) {
  auto value = Str("v");
  {
    // Borrowed references: the impulse frees them but not the value they refer to.
    TURDataIID borrowed(wpSet, TValRef::Borrow(value.get()), TValRef::Borrow(nullptr));
    EXPECT_EQ(TValRef::Val(borrowed.Ref1.get()), value.get());
  }
  EXPECT_EQ(value->GetText(), "v");  // still alive: the sanitizer would catch a use after free
  {
    // A held value goes with the impulse (the sanitizer would report a leak otherwise).
    TURDataIID owning(wpSet, std::make_unique<TValRef>(Str("w")), nullptr);
    EXPECT_EQ(owning.Ref1->Val()->GetText(), "w");
  }
}

TEST(Impulses, ListImpulsesFromAListModifier) {
  const TStandardDecl types;
  TListModifier modifier(ListOf({{"a", "1"}}));
  modifier.SetKey(TAtomString::CreateFrom("a"));
  modifier.SetData(TAtomString::CreateFrom("1"));
  modifier.Kind = lmkInsert;
  auto insert = NewListInsDelIID(modifier);
  EXPECT_NE(dynamic_cast<TListInsertIID*>(insert.get()), nullptr);
  // The impulse hands out the modifier's own list, key and data, not copies, so the modifier has
  // to outlive the impulses made from it.
  EXPECT_EQ(insert->List(), modifier.List());
  EXPECT_EQ(insert->Key(), modifier.Key());
  EXPECT_EQ(insert->Data(), modifier.Data());
  modifier.Kind = lmkDelete;
  EXPECT_NE(dynamic_cast<TListDeleteIID*>(NewListInsDelIID(modifier).get()), nullptr);
  modifier.Kind = lmkNone;
  EXPECT_EQ(ErrorText([&] { NewListInsDelIID(modifier); }), "CASE OUT OF RANGE: Rec.ListModifier.Kind");

  TIncomingImpulse impulse;
  impulse.SetNumber(12);
  // Kind is still lmkNone after the refused call above, so the lambda sets it back to lmkDelete
  // before NewListInsDelIID reads it.
  impulse.SetData(NewListInsDelIID([&]() -> TListModifier& {
    modifier.Kind = lmkDelete;
    return modifier;
  }()));
  EXPECT_EQ(impulse.Number(), 12);
  EXPECT_NE(dynamic_cast<TListDeleteIID*>(impulse.Data()), nullptr);
}

TEST(Impulses, ReverseImpulsesOwnNothing) {
  auto value = Str("v");
  auto a1 = TAtomDataAddr::CreateFor(1);
  auto a2 = TAtomDataAddr::CreateFor(2);
  {
    // These impulses hold bare pointers. They die at the end of the block, and the checks after it
    // read the addresses and the value once more to show that none was freed with them.
    TSingleReverseImpulse single(value.get());
    TInsertListReverseImpulse insert(a1.get(), a2.get());
    TDeleteListReverseImpulse del(a1.get(), a2.get());
    EXPECT_EQ(insert.Addr2, a2.get());
  }
  EXPECT_EQ(a1->ObjectID(), 1u);
  EXPECT_EQ(value->GetText(), "v");
}

TEST(RepresentationFlags, FromTheRepresentationCode) {
  struct TCase {
    uint8_t Code;
    uint8_t Flags;
  };
  // Bits 4 and 5 of the code choose the middle flag: 0 gives 32, 1 and 2 give 16, 3 gives none.
  // Bit 2 chooses 4 when set and 8 when clear, and 128 is present in every row. For example, 0x24
  // has 2 in bits 4 and 5 and has bit 2 set, hence 128 | 16 | 4; the top bit of 0x8C changes
  // nothing.
  const std::vector<TCase> cases = {
      {0x00, 128 | 32 | 8}, {0x04, 128 | 32 | 4}, {0x10, 128 | 16 | 8}, {0x24, 128 | 16 | 4},
      {0x30, 128 | 8},      {0x8C, 128 | 32 | 4},
  };
  for (const TCase& c : cases) EXPECT_EQ(RepresentationFlags(c.Code), c.Flags) << static_cast<int>(c.Code);
  EXPECT_EQ(ComplexityFlag(0), 8);
  EXPECT_EQ(ComplexityFlag(1), 4);
  // Only 0 and 1 are accepted, so a caller has to reduce the code to a single bit first.
  EXPECT_EQ(ErrorText([] { ComplexityFlag(2); }), "CASE OUT OF RANGE: AComplex");
  EXPECT_TRUE(FlagsInclude(RepresentationFlags(0x10), kRepFlagList | kRepFlagSimple));
}

}  // namespace
}  // namespace qx
