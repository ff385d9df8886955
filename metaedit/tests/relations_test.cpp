// Relations: the pair of reference attributes made from the kind's table, the back connections
// that fill the opposite end, the fixed kind and direction of a written relation, the settings
// link; the super-object link and the Superclass lists that class creation makes of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/tests/test_support.h"
#include "metaedit/constructor/relations.h"
#include "metaedit/tests/related_model.h"
#include "model/om/om_startup.h"

namespace qx::testing {
namespace {

// Builds relations between two freshly made classes through the metadata constructor, then reads
// the result back from the live attributes at both ends: shape, stored descriptor, functionals and
// sockets. SetUp makes the classes and Relate makes a relation between them; the static helpers
// then turn sockets and functionals into counts and indexes that a test can compare. Tests start
// from the base attribute of the relation and reach the other end through GetOppositeAttr, so a
// broken back connection shows up early. Relations made in one test pile up on the same two
// classes until the test ends.
class RelationsTest : public RelatedModelTest {
protected:
  // The base SetUp has to run first, since it prepares the model and commits its own relations.
  // The two classes come after that commit, so they are still uncommitted edits when a test body
  // starts.
  void SetUp() override {
    RelatedModelTest::SetUp();
    left_ = Constructor().NewTypeCopy("Левый", tkcClass, StandardClass()->IDT)->LiveType();
    right_ = Constructor().NewTypeCopy("Правый", tkcClass, StandardClass()->IDT)->LiveType();
  }

  // CreateRelation takes the names in the opposite order to the classes: "первый" always lands on
  // the attribute held by the first class and "второй" on the one held by the second, whichever
  // direction is asked. Direction and kind also change places between this signature and the call.
  std::unique_ptr<TRelation> Relate(uint8_t kind, uint32_t multiplicity, uint8_t direction, const TType* first,
                                    const TType* second) {
    return Constructor().CreateRelation(true, first->IDT, 0, 0, 0, 0, multiplicity, direction, kind, "второй",
                                        "первый", second->IDT);
  }

  // The incoming main sockets of the attribute that feed its functional of the kind.
  static int FedSockets(const TType* type, const TAttr* attr, uint8_t func_kind) {
    // Socket numbers start at 1 and a slot may be empty or deleted, so both are skipped. Code2
    // says which functional the socket feeds: the tests pass 2 when counting back connections and
    // 1 for the initialization connection.
    int count = 0;
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      const TSocket* s = SocketAt(type, attr->IDA, ids);
      if (s != nullptr && !s->Deleted && s->Kind == skMain && s->Vector == svIn && s->Code2 == func_kind) ++count;
    }
    return count;
  }
  // Matches the whole name and answers the attribute with the lowest IDA, or null. It suits only
  // names that were free in the class, because a taken name is altered when the attribute is made.
  static TAttr* Named(const TType* type, const std::string& name) {
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida)
      if (TAttr* a = AttrOfType(type, ida); a != nullptr && a->Name == name) return a;
    return nullptr;
  }
  static int32_t InFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkIncoming); }
  static int32_t FuncIndex(const TFunctional* f) {
    return f == nullptr ? 0 : FuncManager().IndexOfClassName(f->ClassName(), fkIncoming);
  }
  // A placeholder reports its own class name, so the name it stores is looked up instead; both
  // forms then compare equal to InFunc of the expected name. Answers 0 when the attribute has no
  // main functional or one that is not a TFuncEx.
  static int32_t MainFuncIndex(const TAttr* attr) {
    const auto* fx = dynamic_cast<const TFuncEx*>(attr->CalcFunc());
    if (fx == nullptr) return 0;
    return FuncManager().IndexOfClassName(fx->IsPlaceholder() ? fx->StoredClassName : fx->ClassName(), fkIncoming);
  }

  // Plain pointers to the live types, set again for each test; the fixture never deletes them.
  TType* left_ = nullptr;
  TType* right_ = nullptr;
};

// Every kind is asked for multiplicity 5 so that the table shows which kinds keep it: embedding
// and enumeration store 5, transfer stores 2 and the others fall back to 1.
TEST_F(RelationsTest, EachKindGivesBothEndsTheirShapeMultiplicityFunctionalAndBackConnections) {
  struct TCase {
    uint8_t Kind;
    uint8_t Physic0, Physic1;
    uint8_t Stored;  // asked 5
    // Expected ElementCount of each end, which need not equal the stored multiplicity: enumeration
    // stores 5 on both ends but has 5 elements on the first and 1 on the second.
    int32_t Dim0, Dim1;
    int Fed0, Fed1;  // back connections on each end
    const char* Main0;
    const char* Main1;
  };
  // Index 0 is the end in the left class, index 1 the end in the right one. The rkSingle row
  // reads: a direct reference 0x08 on the left, a list 0x28 on the right, multiplicity 1, no
  // elements counted, and one back connection, on the list end only.
  const TCase cases[] = {
      {rkSingle, 0x08, 0x28, 1, 0, 0, 0, 1, "TInFunc_Direct", "TInFunc_ListOfValues"},
      {rkEmbedding, 0x80, 0x08, 5, 5, 0, 0, 1, "TInFunc_AnySimpleEqualWithoutUnset",
       "TInFunc_AnySimpleEqualWithoutUnset"},
      {rkAccordance, 0x08, 0x08, 1, 0, 0, 1, 1, "TInFunc_Direct", "TInFunc_Direct"},
      {rkChain, 0x08, 0x08, 1, 0, 0, 1, 1, "TInFunc_Direct", "TInFunc_Direct"},
      {rkChaotic, 0x28, 0x28, 1, 1, 1, 1, 1, "TInFunc_ListOfValues", "TInFunc_ListOfValues"},
      {rkEnumeration, 0x88, 0x28, 5, 5, 1, 0, 1, "TInFunc_Direct", "TInFunc_ListOfValues"},
      {rkInternal, 0x08, 0x28, 1, 0, 0, 0, 1, "TInFunc_Direct", "TInFunc_ListOfValues"},
      {rkTransfer, 0x88, 0x28, 2, 2, 1, 0, 1, "TInFunc_Direct", "TInFunc_ListOfValues"},
      {rkSingleInv, 0x28, 0x08, 1, 0, 0, 0, 1, "TInFunc_ListOfValues", "TInFunc_Direct"},
  };
  // The relations are not removed between passes, so later ones meet names already taken; that is
  // why only the beginning of each name is compared.
  for (const TCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.Kind));
    std::unique_ptr<TRelation> relation = Relate(c.Kind, 5, 0, left_, right_);
    EXPECT_FALSE(relation->IsNew);
    TAttr* first = relation->LiveBaseAttr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name.rfind("первый", 0), 0u);  // made unique among the class's names
    TType* owner = nullptr;
    // The opposite end is found through the connections, and owner is filled in by the call.
    // Asking again from the right class must lead back to the first attribute.
    TAttr* second = Constructor().GetOppositeAttr(left_, first->IDA, owner);
    ASSERT_EQ(owner, right_);
    EXPECT_EQ(second->Name.rfind("второй", 0), 0u);
    EXPECT_EQ(Constructor().OppositeAttrID(right_, second->IDA), first->IDA);
    EXPECT_EQ(first->Physic, c.Physic0);
    EXPECT_EQ(second->Physic, c.Physic1);
    EXPECT_EQ(first->ElementCount, c.Dim0);
    EXPECT_EQ(second->ElementCount, c.Dim1);
    // Multiplicity, kind and role are written alike on both ends; the direction is what tells them
    // apart, 0 on the left and 1 on the right.
    for (const TAttr* end : {static_cast<const TAttr*>(first), static_cast<const TAttr*>(second)}) {
      EXPECT_EQ(TMetaConstructor::RelationMultiplicity(end), c.Stored);
      EXPECT_EQ(TMetaConstructor::RelationKind(end), c.Kind);
      EXPECT_EQ(TMetaConstructor::RelationRole(end), kRelationRole);
    }
    EXPECT_EQ(TMetaConstructor::RelationDirection(first), 0);
    EXPECT_EQ(TMetaConstructor::RelationDirection(second), 1);
    EXPECT_EQ(FedSockets(left_, first, 2), c.Fed0);
    EXPECT_EQ(FedSockets(right_, second, 2), c.Fed1);
    EXPECT_EQ(MainFuncIndex(first), InFunc(c.Main0));
    EXPECT_EQ(MainFuncIndex(second), InFunc(c.Main1));
    // The rows of accordance and chain are the same in every column, so this flag on the first end
    // is the visible difference between them besides the stored kind.
    EXPECT_EQ(first->Flag(kAttrIsLateFill), c.Kind == rkAccordance);
    EXPECT_FALSE(second->Flag(kAttrIsLateFill));
  }
}

// Each end that is a list is keyed by the key attribute of the class it points into: its key type
// is that attribute's value type, and its back connection reads the key there.
TEST_F(RelationsTest, AKeyedListIsKeyedByTheKeyOfTheClassItPointsInto) {
  // The attribute is created through a virtual one, which is dropped on return; the live attribute
  // it applied to the class is what the test keeps.
  auto key_of = [&](TType* owner, const char* name, int32_t idt) {
    std::unique_ptr<TVAttr> key = NewAttr(owner, name, Type(idt));
    key->Apply();
    return key->LiveAttr();
  };
  const TAttr* left_key = key_of(left_, "Код", kIDTString);
  const TAttr* right_key = key_of(right_, "Номер", kIDTNumber);
  // Counts outgoing sockets of any kind: a connection that reads the key leaves one on the key
  // attribute.
  auto out_sockets = [](const TType* type, const TAttr* attr) {
    int count = 0;
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
      if (const TSocket* s = SocketAt(type, attr->IDA, ids); s != nullptr && !s->Deleted && s->Vector == svOut) ++count;
    return count;
  };
  struct TCase {
    uint8_t Kind;
    bool List0, List1;  // which ends are lists
  };
  // With rkSingle only the right end is a list. It lists left objects, so its key type is the
  // string type of "Код" and the new outgoing socket appears on the left key. With rkChaotic both
  // ends are lists and both keys gain sockets.
  const TCase cases[] = {{rkSingle, false, true}, {rkChaotic, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.Kind));
    // Taken anew in each pass, because the sockets of the previous relation stay on the keys; only
    // growth since this point belongs to the relation under test.
    const int left_reads = out_sockets(left_, left_key);
    const int right_reads = out_sockets(right_, right_key);
    std::unique_ptr<TRelation> relation = Constructor().CreateRelation(
        true, left_->IDT, 0, left_key->IDA, 0, right_key->IDA, 1, 0, c.Kind, "второй", "первый", right_->IDT);
    TAttr* first = relation->LiveBaseAttr();  // held by the left class, pointing into the right one
    TType* owner = nullptr;
    TAttr* second = Constructor().GetOppositeAttr(left_, first->IDA, owner);
    ASSERT_EQ(first->IsMulti(), c.List0);
    ASSERT_EQ(second->IsMulti(), c.List1);
    EXPECT_EQ(first->KeyType, c.List0 ? Type(kIDTNumber) : nullptr);
    EXPECT_EQ(second->KeyType, c.List1 ? Type(kIDTString) : nullptr);
    // A keyed list's back connection reads the key of the objects it lists.
    EXPECT_EQ(out_sockets(right_, right_key) > right_reads, c.List0);
    EXPECT_EQ(out_sockets(left_, left_key) > left_reads, c.List1);
  }
}

// The direction changes which end is made first and serves as the base, not what each side looks
// like: with direction 1 the base is the right class's end, and it is still the list 0x28 named
// "второй", as in a relation made with direction 0.
TEST_F(RelationsTest, TheDirectionNamesTheSideMadeFirstWhichBecomesTheBase) {
  std::unique_ptr<TRelation> relation = Relate(rkSingle, 1, 1, left_, right_);
  TAttr* base = relation->LiveBaseAttr();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(relation->BaseAttr->TypeKey(), right_->IDT);
  EXPECT_EQ(base->Name, "второй");
  EXPECT_EQ(base->Physic, 0x28);
  EXPECT_EQ(TMetaConstructor::RelationDirection(base), 1);
  TAttr* other = Named(left_, "первый");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(TMetaConstructor::RelationDirection(other), 0);
  // The list end carries the back connection though it was made first, so that either end finds
  // the other.
  EXPECT_EQ(FedSockets(right_, base, 2), 1);
  EXPECT_EQ(FedSockets(left_, other, 2), 0);
  EXPECT_EQ(Constructor().OppositeAttrID(right_, base->IDA), other->IDA);
  EXPECT_EQ(Constructor().OppositeAttrID(left_, other->IDA), base->IDA);

  // Read back through the base attribute.
  std::unique_ptr<TRelation> bound = TRelation::CreateBound(*relation->BaseAttr, true);
  // A bound relation numbers its sides from the base attribute, so Name1 and Class1 describe the
  // right class here although it was passed as the second class.
  EXPECT_EQ(bound->Name1, "второй");
  EXPECT_EQ(bound->Name2, "первый");
  EXPECT_EQ(bound->Class1->TypeKey(), right_->IDT);
  EXPECT_EQ(bound->Class2->TypeKey(), left_->IDT);
  EXPECT_EQ(bound->Kind, rkSingle);
  EXPECT_EQ(bound->Direction, 1);
  EXPECT_EQ(bound->Multiplicity, 1u);
}

// Enumeration is raised from 3 to 4 through a bound relation. Both ends must store the new
// multiplicity, but only the base grows to 4 elements while the opposite list stays at 1.
TEST_F(RelationsTest, AWrittenRelationKeepsItsKindAndDirectionAndOnlyTwoKindsChangeMultiplicity) {
  std::unique_ptr<TRelation> listed = Relate(rkEnumeration, 3, 0, left_, right_);
  std::unique_ptr<TRelation> enumeration = TRelation::CreateBound(*listed->BaseAttr, true);
  enumeration->Multiplicity = 4;
  enumeration->Apply();
  TAttr* base = enumeration->LiveBaseAttr();
  EXPECT_EQ(TMetaConstructor::RelationMultiplicity(base), 4);
  EXPECT_EQ(base->ElementCount, 4);
  TType* owner = nullptr;
  TAttr* opposite = Constructor().GetOppositeAttr(left_, base->IDA, owner);
  EXPECT_EQ(TMetaConstructor::RelationMultiplicity(opposite), 4);
  EXPECT_EQ(opposite->ElementCount, 1);

  std::unique_ptr<TRelation> single = Relate(rkSingle, 1, 0, left_, right_);
  struct TCase {
    void (*Change)(TRelation&);
    const char* Text;
  };
  // Each case changes a single property of a relation written as rkSingle, multiplicity 1,
  // direction 0, so the refusal text can come from that property alone.
  const TCase cases[] = {
      {[](TRelation& r) { r.Multiplicity = 2; }, "кратность отношения можно менять только для перечисления и вложения"},
      {[](TRelation& r) { r.Kind = rkChain; }, "запрещено менять вид отношения"},
      {[](TRelation& r) { r.Direction = 1; }, "запрещено менять направление отношения"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Bound afresh for each case, so that a refused change does not stay in the object and trigger
    // the wrong refusal in the next one.
    std::unique_ptr<TRelation> bound = TRelation::CreateBound(*single->BaseAttr, true);
    c.Change(*bound);
    ExpectRefused([&] { bound->Apply(); }, c.Text);
  }
}

TEST_F(RelationsTest, AnUnknownKindAndASecondHierarchyAreTreatedAsTheirRulesSay) {
  ExpectRefused([&] { Relate(0, 1, 0, left_, right_); }, "Тип отношения не распознан");
  ExpectRefused([&] { Relate(10, 1, 0, left_, right_); }, "Тип отношения не распознан");
  // A new relation without its second class makes neither end.
  const int32_t slots = left_->AttrCount();
  // The second class is left unset. The slot count taken beforehand proves that the check comes
  // before the first end is made, so the refusal leaves no half relation in the left class.
  auto lone = TVirtualMeta::CreateWithState<TRelation>(true);
  lone->Class1 = TTypeAddr::CreateFromKey(left_->IDT);
  lone->Kind = rkSingle;
  ExpectRefused([&] { lone->Apply(); }, "Не указан класс отношения");
  EXPECT_EQ(left_->AttrCount(), slots);
  // The first internal relation of the left class logs nothing, even though the fixture already
  // made one from Person to Firm, so the rule does not count over the whole model. The second is
  // still created and only adds a message to the log.
  Relate(rkInternal, 1, 0, left_, right_);
  EXPECT_TRUE(ConstructorLog().empty());
  Relate(rkInternal, 1, 0, left_, right_);
  ASSERT_EQ(ConstructorLog().size(), 1u);
  EXPECT_EQ(ConstructorLog()[0], "Будет создано второе отношение объектной иерархии");
}

// Besides its back connections, such a relation gets an initial value: the left object goes to its
// super-object and takes the settings object found there. The test follows that path socket by
// socket.
TEST_F(RelationsTest, ARelationToASettingsClassIsInitialisedFromTheOwnersSuperObject) {
  std::unique_ptr<TRelation> relation = Relate(rkAccordance, 1, 0, left_, settings_);
  TAttr* base = relation->LiveBaseAttr();
  const auto* init = dynamic_cast<const TFuncEx*>(base->InitFunc());
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->StoredClassName.empty() ? init->ClassName() : init->StoredClassName,
            "TInFunc_AnySimpleEqualWithoutUnset");
  ASSERT_EQ(FedSockets(left_, base, 1), 1);
  // The initialization connection goes one step through the super-object to the Superclass's end
  // of the settings class's relation.
  const TSocket* target = nullptr;
  // Code2 of 1 marks the socket feeding the initialization functional, as opposed to 2 for the
  // back connection that an accordance also puts on this end.
  for (int32_t ids = 1; ids <= base->SocketCount() && target == nullptr; ++ids)
    if (const TSocket* s = SocketAt(left_, base->IDA, ids); s->Code2 == 1) target = s;
  ASSERT_NE(target->GetS, nullptr);
  // IDA 4 is the super-object attribute of the left class; from there the step must arrive at an
  // attribute whose value type is the settings class.
  EXPECT_EQ(target->GetA->IDA, 4);
  EXPECT_EQ(target->GetS->Kind, skTrpGet);
  EXPECT_TRUE(target->GetS->Flag(kSocketUBit) && target->GetS->Flag(kSocketRBit));  // the active step
  ASSERT_NE(target->GetS->GetS, nullptr);
  EXPECT_EQ(target->GetS->GetA->ValueType(), settings_);

  // A list pointing at a settings class is refused before either end is made.
  ExpectRefused([&] { Relate(rkSingleInv, 1, 0, left_, settings_); },
                "попытка построения неунитарного отношения с настройкой");
}

TEST_F(RelationsTest, ClassesBelowAStandardClassGetTheirOwnSuperclassListsFedThroughTheSuperObject) {
  TMetaConstructor& c = Constructor();
  TAttr* up = left_->SuperObjectAttr();
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->IDA, 4);
  // The left class holds attribute 4 as its own, while the subclass made below only inherits it.
  // That difference decides whether a new super-object relation or just a new list is needed.
  EXPECT_TRUE(left_->Attrs->StateOf(4) == amrsBase);
  const int32_t list_ida = c.OppositeAttrID(left_, 4);
  ASSERT_NE(list_ida, 0);
  EXPECT_EQ(AttrOfType(Superclass(), list_ida)->ValueType(), left_);

  TType* sub = c.NewTypeCopy("Левый 2", tkcClass, left_->IDT)->LiveType();
  // IDA 1-4 come from the parent (4 stays the parent's super-object, not a second relation).
  for (int32_t ida = 1; ida <= 4; ++ida) EXPECT_NE(sub->Attrs->StateOf(ida), amrsBase) << ida;
  EXPECT_EQ(sub->SuperObjectAttr()->Name, "суперобъект");
  // Equal counts show that the subclass gained no attribute of its own; the addition is on the
  // Superclass side.
  EXPECT_EQ(sub->AttrCount(), left_->AttrCount());
  TAttr* own_list = nullptr;
  // The new list is recognised by its value type, the subclass, because nothing returned by the
  // class creation leads to it.
  for (int32_t ida = 1; ida <= Superclass()->AttrCount(); ++ida)
    if (TAttr* a = AttrOfType(Superclass(), ida); a != nullptr && !a->Deleted && a->ValueType() == sub) own_list = a;
  ASSERT_NE(own_list, nullptr);
  EXPECT_EQ(own_list->Name, "");
  EXPECT_EQ(own_list->Physic, PhysicMulti2Outside);
  EXPECT_EQ(TMetaConstructor::RelationDirection(own_list), 1);
  EXPECT_EQ(MainFuncIndex(own_list), InFunc("TInFunc_ListOfValues"));
  ASSERT_EQ(FedSockets(Superclass(), own_list, 2), 1);
  // Fed through the inherited super-object: the set step lies on IDA 4 of the subclass.
  const TSocket* target = SocketAt(Superclass(), own_list->IDA, 1);
  ASSERT_NE(target->GetS, nullptr);
  // Two get links lead from the list's incoming socket through the step to the end socket. The
  // end's set link names the attribute that fills the list, and its get link is empty because the
  // path stops there.
  const TSocket* end = target->GetS->GetS;
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->SetA->IDA, 4);
  EXPECT_EQ(end->GetA, nullptr);
  EXPECT_EQ(c.OppositeAttrID(Superclass(), own_list->IDA), 4);
  // The left class keeps its own list.
  EXPECT_EQ(c.OppositeAttrID(left_, 4), list_ida);

  // A class right below the class root gets none.
  const int32_t before = Superclass()->AttrCount();
  // The attribute count of the Superclass must stay the same, since such a class has no standard
  // class above it.
  c.NewTypeCopy("Отдельный", tkcClass, kIDTClassRoot);
  EXPECT_EQ(Superclass()->AttrCount(), before);
}

// Creating a settings class also creates its accordance with the Superclass, whose end has
// direction 0 and is therefore the first side. The end is found by value type and the settings
// side through GetOppositeAttr.
TEST_F(RelationsTest, ASettingsClassIsRelatedToTheSuperclassAndTakesItsGUID) {
  TType* made = Constructor().CreateSettingsClassWithGUID("Параметры", "{0A1B2C3D-0000-0000-0000-000000000001}");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GUID, "{0A1B2C3D-0000-0000-0000-000000000001}");
  EXPECT_TRUE(TMetaConstructor::IsSettingsClass(made));
  TAttr* end = nullptr;
  for (int32_t ida = 1; ida <= Superclass()->AttrCount(); ++ida)
    if (TAttr* a = AttrOfType(Superclass(), ida); a != nullptr && a->ValueType() == made) end = a;
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(TMetaConstructor::RelationKind(end), rkAccordance);
  EXPECT_EQ(TMetaConstructor::RelationDirection(end), 0);
  TType* owner = nullptr;
  TAttr* back = Constructor().GetOppositeAttr(Superclass(), end->IDA, owner);
  EXPECT_EQ(owner, made);
  EXPECT_EQ(back->ValueType(), Superclass());
  // An accordance connects both ends.
  EXPECT_EQ(FedSockets(Superclass(), end, 2), 1);
  EXPECT_EQ(FedSockets(made, back, 2), 1);
}

TEST_F(RelationsTest, ASettingsClassNeedsTheSuperclass) {
  // The current declaration is global, so it is remembered here and an empty one, which has no
  // Superclass, is put in its place.
  TDeclaration* held = MDecl();
  TDeclaration bare;
  SetMDecl(&bare);
  const auto restore = [held](TDeclaration*) { SetMDecl(held); };
  // Used as a scope guard: the deleter frees nothing and only puts the held declaration back, also
  // when an exception leaves the test. Declared after bare, it is destroyed before it, so the
  // global pointer never refers to a dead declaration.
  std::unique_ptr<TDeclaration, decltype(restore)> guard(&bare, restore);
  ExpectQX([] { RequireMetaConstructor().CreateSettingsClass("Параметры"); }, "нет возможности создать настройки");
  // The refusal must come before any type is added, leaving the empty declaration empty.
  EXPECT_EQ(bare.Types->Count(), 0);
}

}  // namespace
}  // namespace qx::testing
