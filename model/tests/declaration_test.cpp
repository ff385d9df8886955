/*
 * Checks a TDeclaration from the outside: its type table and inheritance queries, its registry
 * from UIDs to entities, its revision and UID searches, and its consistency check. Tests build
 * small trees of types, attributes, sockets and resources, then alter fields or slots directly and
 * ask the declaration again. The tables of rows run one scenario per row, several of them on a
 * fresh local declaration that is made the global one with SetMDecl and drops out of that role
 * when it is destroyed. Error and log texts are compared literally, so rewording a message in the
 * model breaks these tests.
 */
#include "model/declared/declaration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/tests/declaration_fixture.h"
#include "model/tests/standard_types.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using testing::DeclarationTest;
using test::BuildStandardTypes;
using test::kStandardTypeRows;

// --- standard types and the type table ---

TEST_F(DeclarationTest, StandardTypesThroughTheAccessors) {
  BuildStandardTypes(decl_);
  const TTypes& t = *decl_.Types;
  // Pairs an IDT with the accessor that should return the type at that position. The lambdas
  // capture the table by reference and call the accessor later, inside the loop. IDTs 17 and 19
  // have no row.
  const std::vector<std::pair<int32_t, std::function<TType*()>>> rows = {
      {1, [&] { return t.DataTypesRoot(); }},     {2, [&] { return t.AtomicRoot(); }},
      {3, [&] { return t.EnumerationsRoot(); }},  {4, [&] { return t.LogicType(); }},
      {5, [&] { return t.CharType(); }},          {6, [&] { return t.OperationType(); }},
      {7, [&] { return t.DayOfWeekType(); }},     {8, [&] { return t.MonthOfYearType(); }},
      {9, [&] { return t.UnboundedRoot(); }},     {10, [&] { return t.StringType(); }},
      {11, [&] { return t.DateType(); }},         {12, [&] { return t.TimeType(); }},
      {13, [&] { return t.EventType(); }},        {14, [&] { return t.NumericRoot(); }},
      {15, [&] { return t.NumberType(); }},       {16, [&] { return t.ModelEntityType(); }},
      {18, [&] { return t.AttributeType(); }},    {20, [&] { return t.TimeDiscretesRoot(); }},
      {21, [&] { return t.CenturiesType(); }},    {22, [&] { return t.YearsType(); }},
      {23, [&] { return t.MonthsType(); }},       {24, [&] { return t.DaysType(); }},
      {25, [&] { return t.HoursType(); }},        {26, [&] { return t.MinutesType(); }},
      {27, [&] { return t.SecondsType(); }},      {28, [&] { return t.StructureType(); }},
      {29, [&] { return t.ClassRoot(); }},        {30, [&] { return t.SuperclassType(); }},
      {31, [&] { return t.StandardClassType(); }},
  };
  for (const auto& [idt, accessor] : rows) {
    // The expected rows are zero-based while IDTs start at 1, so IDT 31 reads index 30.
    const test::TStandardTypeRow& row = kStandardTypeRows[idt - 1];
    TType* type = accessor();
    // Stops the test here on null, because the checks below dereference the pointer.
    ASSERT_NE(type, nullptr) << idt;
    EXPECT_EQ(type->IDT, idt);
    EXPECT_EQ(type->Name, row.Name) << idt;
    EXPECT_EQ(type->Kind, row.Kind) << idt;
    // A zero Parent marks a type without ancestors; First() on its empty list gives null, which is
    // what the other branch expects.
    EXPECT_EQ(type->Ancestors.First(), row.Parent ? t.ByID(row.Parent) : nullptr) << idt;
    EXPECT_EQ(t.FindByName(row.Name), type) << idt;
    EXPECT_EQ(decl_.EntityByUID(type->UID), type) << idt;
  }
  EXPECT_TRUE(t.ClassRoot()->IsClassRoot());
  EXPECT_TRUE(t.StandardClassType()->IsStandardClass());
  EXPECT_TRUE(t.SuperclassType()->IsSuperclass());
  EXPECT_TRUE(t.ByID(31)->IsStandard());
  EXPECT_FALSE(t.ByID(31)->IsUserClass());
}

TEST_F(DeclarationTest, ClassAccessorsNeedALongEnoughTable) {
  struct Row {
    int32_t count;
    bool class_root, superclass, standard_class;
  };
  // The counts sit on both sides of the thresholds: with 28 types none of the three accessors
  // finds anything, and types 29, 30 and 31 bring in the class root, the super-class and the
  // standard class in turn.
  for (const Row& row : {Row{0, false, false, false}, Row{28, false, false, false}, Row{29, true, false, false},
                         Row{30, true, true, false}, Row{31, true, true, true}}) {
    TDeclaration d;
    SetMDecl(&d);
    BuildStandardTypes(d, row.count);
    EXPECT_EQ(d.Types->ClassRoot() != nullptr, row.class_root) << row.count;
    EXPECT_EQ(d.Types->SuperclassType() != nullptr, row.superclass) << row.count;
    EXPECT_EQ(d.Types->StandardClassType() != nullptr, row.standard_class) << row.count;
    // Type 28 exists only from this count on. It stands directly before the class root, so it
    // catches a test for the root that is off by one.
    if (row.count >= 28) {
      EXPECT_FALSE(d.Types->ByID(28)->IsClassRoot());
    }
  }
  EXPECT_EQ(MDecl(), nullptr);  // a declaration that goes stops being the global one
}

TEST_F(DeclarationTest, UniqueTypeName) {
  // With "Type" and "Type 1" live and "Type 2" deleted, the first free name for base "Type" is
  // "Type 2": a deleted type does not hold on to its name.
  TType* type = AddType("Type", tkcClass);
  AddType("Type 1", tkcClass);
  AddType("Type 2", tkcClass)->Deleted = true;
  AddType("Счёт", tkcClass);
  struct Row {
    std::string base;
    const TType* except;
    std::string expected;
  };
  // An empty base behaves like "Type", and surrounding spaces are trimmed. Passing the type itself
  // as the exception lets it keep its own name. The comparison is case-sensitive, so "type" is
  // free although "Type" is taken.
  for (const Row& row : {Row{"Type", nullptr, "Type 2"}, Row{"", nullptr, "Type 2"}, Row{"  Type ", nullptr, "Type 2"},
                         Row{"Type", type, "Type"}, Row{"Счёт", nullptr, "Счёт 1"}, Row{"Новый", nullptr, "Новый"},
                         Row{"type", nullptr, "type"}}) {
    std::string name;
    decl_.Types->UniqueTypeName(row.base, row.except, name);
    EXPECT_EQ(name, row.expected) << "base '" << row.base << "'";
  }
  EXPECT_EQ(decl_.Types->FindByName("Type 2"), nullptr);  // deleted types are not found
}

TEST_F(DeclarationTest, InheritanceQueries) {
  BuildStandardTypes(decl_);
  TType* days = decl_.Types->DaysType();
  TType* a = AddType("A", tkcClass, {decl_.Types->StandardClassType()});
  // The order of the two parents matters: the super-class comes first, and the nearest-ancestor
  // check below depends on that branch being walked before the one through A.
  TType* b = AddType("B", tkcClass, {decl_.Types->SuperclassType(), a});
  TType* my_days = AddType("Мои дни", tkcUnbounded, {days});
  EXPECT_TRUE(b->ISA(a));
  EXPECT_TRUE(b->ISA(decl_.Types->ClassRoot()));
  EXPECT_FALSE(a->ISA(b));
  EXPECT_FALSE(a->ISA(nullptr));
  // The result does not depend on the order of the arguments; for unrelated types it is null.
  EXPECT_EQ(NarrowerType(a, b), b);
  EXPECT_EQ(NarrowerType(b, a), b);
  EXPECT_EQ(NarrowerType(a, my_days), nullptr);
  EXPECT_TRUE(TypesRelated(a, b));
  // Depth first: the super-class branch reaches the class root before the second parent.
  EXPECT_EQ(b->NearestAncestorOf(a), decl_.Types->ClassRoot());
  // A is itself an ancestor of B, so the search ends at its starting type and goes no higher.
  EXPECT_EQ(a->NearestAncestorOf(b), a);
  // The class branch and the time branch meet only at the root of the data types, while a type
  // without parents, as in the next check, shares nothing and gives null.
  EXPECT_EQ(a->NearestAncestorOf(my_days), decl_.Types->DataTypesRoot());
  EXPECT_EQ(AddType("Одинокий", tkcClass)->NearestAncestorOf(a), nullptr);
  EXPECT_TRUE(b->IsUserClass());

  TTypeList list;
  // With the flag set, an empty list accepts the type. Once the list holds an entry, the type has
  // to descend from one of its entries.
  EXPECT_TRUE(a->ISAAny(&list, true));
  list.Add(my_days);
  EXPECT_FALSE(a->ISAAny(&list, true));
  list.Add(a);
  EXPECT_TRUE(b->ISAAny(&list, false));

  // Priority ancestor: honoured only while it names a live direct parent.
  b->PriorAnc = a->IDT;
  EXPECT_EQ(b->PriorAncestor(), a);
  a->Deleted = true;
  EXPECT_EQ(b->PriorAncestor(), nullptr);
  // The class root is an ancestor of B but not a direct parent, so naming it as the priority has
  // no effect.
  b->PriorAnc = decl_.Types->ClassRoot()->IDT;
  EXPECT_EQ(b->PriorAncestor(), nullptr);
  a->Deleted = false;

  // A null cursor starts the walk. NextChildType moves the cursor to the next child and returns
  // false when none is left.
  TType* child = nullptr;
  std::vector<std::string> children;
  while (NextChildType(a, child)) children.push_back(child->Name);
  EXPECT_EQ(children, std::vector<std::string>{"B"});
}

// The walk over direct children reads an index: every change of the type table or of a parent list
// must show at the next step, a deleted child is passed over, and a parent from elsewhere is still
// found the long way.
TEST_F(DeclarationTest, ChildWalkFollowsEveryChange) {
  TType* a = AddType("A", tkcClass);
  TType* b = AddType("B", tkcClass, {a});
  TType* c = AddType("C", tkcClass, {a, a});  // a parent named twice counts once
  TType* d = AddType("D", tkcClass, {b});
  // Starts a new walk from a null cursor on each call, so the names reflect the table as it stands
  // after the latest change.
  const auto children = [](const TType* parent) {
    std::vector<std::string> names;
    for (TType* t = nullptr; NextChildType(parent, t);) names.push_back(t->Name);
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(children(a), (Names{"B", "C"}));
  EXPECT_EQ(children(b), Names{"D"});
  // Edits the parent list directly, without going through the type table; the walk has to notice
  // this as well.
  d->Ancestors.Add(a);
  EXPECT_EQ(children(a), (Names{"B", "C", "D"}));
  AddType("E", tkcClass, {a});
  EXPECT_EQ(children(a), (Names{"B", "C", "D", "E"}));
  c->Ancestors.Clear();
  b->Deleted = true;
  EXPECT_EQ(children(a), (Names{"D", "E"}));
  b->Deleted = false;
  // The parent list of C was cleared above, so this assignment empties the one of D and takes D
  // out of the children of A.
  d->Ancestors.Assign(&c->Ancestors);
  EXPECT_EQ(children(a), (Names{"B", "E"}));
  // From a cursor that is no child of the parent: the children after it.
  TType* cursor = c;
  // C no longer has a parent but still has its place in the table. B stands before it and is
  // skipped, D has lost its parents, so E comes next.
  ASSERT_TRUE(NextChildType(a, cursor));
  EXPECT_EQ(cursor->Name, "E");

  TType stranger;
  stranger.IDT = b->IDT;  // an IDT of this table, yet another object
  // Parents are matched by object and not by IDT: C becomes a child of the stranger, while B,
  // which has the same IDT, gets none.
  c->Ancestors.Add(&stranger);
  EXPECT_EQ(children(&stranger), Names{"C"});
  EXPECT_EQ(children(b), Names{});
  // The stranger lives on the stack, so its pointer must leave the parent list before the test
  // ends. Afterwards A, C and D have no parents, yet a null parent still does not claim them as
  // children.
  c->Ancestors.Clear();
  EXPECT_EQ(children(nullptr), Names{});
}

TEST_F(DeclarationTest, TimeDiscreteIndex) {
  BuildStandardTypes(decl_);
  // The seven discretes from centuries to seconds have consecutive IDTs, so the index is the
  // distance from 21: days, with IDT 24, gives 3.
  for (int32_t idt = 21; idt <= 27; ++idt)
    EXPECT_EQ(decl_.TimeDiscreteIndex(decl_.Types->ByID(idt)), idt - 21) << idt;
  // A derived type takes the index of the discrete it descends from, here 3 for days.
  EXPECT_EQ(decl_.TimeDiscreteIndex(AddType("Рабочие дни", tkcUnbounded, {decl_.Types->DaysType()})), 3);
  // The common root is not a discrete itself, so it fails just like an unrelated type or null. The
  // cast gives the list elements one type, without which the loop would not compile.
  for (const TType* t : {decl_.Types->NumberType(), decl_.Types->TimeDiscretesRoot(), static_cast<TType*>(nullptr)})
    EXPECT_EQ(ErrorText([&] { decl_.TimeDiscreteIndex(t); }), "IF ... ELSE ...: AType.ISA[...");
}

TEST_F(DeclarationTest, TypeListOperations) {
  TType* a = AddType("A", tkcClass);
  TType* b = AddType("B", tkcClass);
  TType* c = AddType("C", tkcClass);
  TTypeList x;
  // These five calls leave a, b, b, nil. AddUnique skips the second a, a false flag lets b in
  // twice, and IDT 0 adds a null entry that counts as an item.
  x.Add(a);
  x.AddUnique(a);
  x.AddMaybeUnique(b, false);
  x.AddMaybeUnique(b, false);
  x.AddByIDT(0);
  EXPECT_EQ(x.Count(), 4);
  // Positions start at 1, so 4 is the null entry and 5 is out of range. That leaves 0 free for
  // IndexOf to report a missing type; for a repeated one it gives the first position.
  EXPECT_EQ(x.Items(4), nullptr);
  EXPECT_EQ(x.IndexOf(b), 2);
  EXPECT_EQ(x.IndexOf(c), 0);
  EXPECT_THROW(x.Items(5), EListError);

  TTypeList y;
  y.AddByIDT(c->IDT);
  y.AddAll(&x);
  EXPECT_EQ(y.Count(), 4);  // c, a, b, nil: each once
  // c is in y but not in x, so the sets differ, while a and b keep them from being disjoint.
  EXPECT_FALSE(x.SameSet(&y));
  TTypeList z;
  z.Assign(&y);
  EXPECT_TRUE(z.SameSet(&y));
  EXPECT_FALSE(x.Disjoint(&y));
  TTypeList only_c;
  only_c.Add(c);
  TTypeList ab;
  ab.Add(a);
  ab.Add(b);
  EXPECT_TRUE(ab.Disjoint(&only_c));
  // The static form accepts a null list and answers as it does for an empty one.
  EXPECT_EQ(TTypeList::First(nullptr), nullptr);
  EXPECT_EQ(TTypeList().First(), nullptr);
}

// --- the registry ---

TEST_F(DeclarationTest, RegistryChecksTheOccupant) {
  TType* type = AddType("T", tkcClass);
  TType* other_type = AddType("U", tkcClass);
  TAttr* attr = AddAttr(type, "a", 1);
  AddAttr(type, "b");
  TSocket* socket = attr->Sockets->ByID(1);
  auto* resource = new TResource;
  type->Resources->AddSlot(rrsBase, resource);

  struct Row {
    std::string what;
    std::function<TDeclEntity*()> make;  // an entity with the occupant's UID (owned by the row)
    uint32_t uid;
    std::string error;
  };
  // Owns the entities created by the rows. The row that registers the existing type again bypasses
  // it, because that type belongs to the table.
  std::vector<std::unique_ptr<TDeclEntity>> made;
  // Takes ownership of the entity and writes the number into IDA, IDS or IDT, whichever its
  // runtime type has, since the registry compares that number with the occupant's.
  const auto keep = [&](TDeclEntity* e, int32_t id) -> TDeclEntity* {
    made.emplace_back(e);
    if (auto* a = dynamic_cast<TAttr*>(e)) a->IDA = id;
    if (auto* s = dynamic_cast<TSocket*>(e)) s->IDS = id;
    if (auto* t = dynamic_cast<TType*>(e)) t->IDT = id;
    return e;
  };
  // The number closing a message depends on the kind of the incoming entity, not of the occupant:
  // 1 for a socket, 2 for an attribute, 3 for a type. The kind must match first, then the slot
  // number; a different object with the same kind and number is accepted.
  const std::vector<Row> rows = {
      {"attribute over a type", [&] { return keep(new TAttr, 1); }, type->UID, "другой тип сущности 2"},
      {"socket over an attribute", [&] { return keep(new TSocket, 1); }, attr->UID, "другой тип сущности 1"},
      {"type over a socket", [&] { return keep(new TType, 1); }, socket->UID, "другой тип сущности 3"},
      {"attribute of another slot", [&] { return keep(new TAttr, 2); }, attr->UID, "несовпадение индексов 2"},
      {"socket of another slot", [&] { return keep(new TSocket, 2); }, socket->UID, "несовпадение индексов 1"},
      {"type of another slot", [&] { return keep(new TType, other_type->IDT); }, type->UID,
       "несовпадение индексов 3"},
      {"the same type again", [&] { return type; }, type->UID, "<no error>"},
      {"a copy in the same slot", [&] { return keep(new TAttr, 1); }, attr->UID, "<no error>"},
  };
  for (const Row& row : rows) {
    TDeclEntity* e = row.make();
    // The UID is set by hand so that registration meets an occupied entry instead of drawing a new
    // number.
    e->UID = row.uid;
    TDeclEntity* before = decl_.EntityByUID(row.uid);
    EXPECT_EQ(ErrorText([&] { decl_.RegisterEntity(e); }), row.error) << row.what;
    // A refused entity leaves the occupant in place; an accepted one replaces it.
    EXPECT_EQ(decl_.EntityByUID(row.uid), row.error == "<no error>" ? e : before) << row.what;
    decl_.RegisterEntity(before);  // put the table's own entity back
  }
  // A resource replaces any occupant unchecked; a type does not replace the resource.
  {
    // The inner scope matters: the stray resource is destroyed at its end, and its entry is
    // checked right after.
    TResource stray;
    stray.UID = type->UID;
    decl_.RegisterEntity(&stray);
    EXPECT_EQ(decl_.EntityByUID(type->UID), &stray);
    EXPECT_EQ(ErrorText([&] { decl_.RegisterEntity(type); }), "другой тип сущности 3");
  }
  EXPECT_EQ(decl_.EntityByUID(type->UID), nullptr);  // the resource took its place with it
  // The entry is empty now, so the type can register again under the UID it already has.
  decl_.RegisterEntity(type);
  EXPECT_EQ(decl_.UIDs->TypeAt(type->UID), type);
  EXPECT_EQ(decl_.UIDs->TypeAt(0), nullptr);
  // The typed lookup refuses an entity of another kind, whereas an empty entry, as for UID 0
  // above, simply gives null.
  EXPECT_THROW(decl_.UIDs->AttrAt(type->UID), EInvalidCast);
  EXPECT_EQ(decl_.EntityByUID(resource->UID), resource);
}

TEST_F(DeclarationTest, RegistryGivesUIDsAndForgetsFreedEntities) {
  TType* type = AddType("T", tkcClass);
  TAttr* attr = AddAttr(type, "a");
  EXPECT_EQ(type->UID, 1u);
  EXPECT_EQ(attr->UID, 2u);
  // A conflict stores nothing, but the UID given just before stays given.
  decl_.SetUIDCounter(1);
  auto* late = new TAttr;
  EXPECT_EQ(ErrorText([&] { type->Attrs->AddSlot(amrsBase, late); }), "несовпадение индексов 2");
  EXPECT_EQ(late->UID, 2u);
  EXPECT_EQ(decl_.EntityByUID(2), attr);
  // Moves the counter past the UIDs in use again, so that the attributes added below do not
  // collide.
  decl_.SetUIDCounter(decl_.MaxUID());
  // A freed entity leaves the registry instead of staying there dangling.
  const uint32_t uid = attr->UID;
  type->Attrs->Put(1, new TAttr);
  EXPECT_EQ(decl_.EntityByUID(uid), nullptr);
  // A huge UID from a damaged image costs one entry.
  auto* far = new TAttr;
  far->UID = 0xFFFFFFF0u;
  type->Attrs->AddSlot(amrsBase, far);
  EXPECT_EQ(decl_.EntityByUID(0xFFFFFFF0u), far);
  // The counter stands at the largest 32-bit value, so a further UID must raise an error and not
  // wrap round to 0.
  decl_.SetUIDCounter(0xFFFFFFFFu);
  EXPECT_EQ(ErrorText([&] { type->Attrs->AddSlot(amrsBase, new TAttr); }), "Счётчик UID исчерпан");
}

TEST_F(DeclarationTest, EntitiesOutliveTheirDeclarationSafely) {
  // Declared outside the inner block so that the attribute is destroyed after the declaration it
  // was registered in.
  auto attr = std::make_unique<TAttr>();
  {
    TDeclaration d;
    d.RegisterEntity(attr.get());
    EXPECT_EQ(d.EntityByUID(attr->UID), attr.get());
  }
  attr.reset();  // must not touch the registry that is gone
}

// --- revisions, counts, consistency ---

TEST_F(DeclarationTest, FindRevision) {
  struct Row {
    std::vector<uint32_t> revisions;
    uint32_t value;
    bool result;
    uint32_t found;
  };
  // The search gives the smallest revision not below the value, whatever order the entities come
  // in: for 5 among 3, 7 and 9 it is 7, and an equal revision counts as found. With 3 alone there
  // is none, so the result is false and the output 0.
  for (const Row& row : {Row{{3, 7, 9}, 5, true, 7}, Row{{3}, 5, false, 0}, Row{{9, 3, 7}, 7, true, 7},
                         Row{{}, 1, false, 0}, Row{{3, 9}, 1, true, 3}, Row{{9, 3}, 9, true, 9}}) {
    TDeclaration d;
    SetMDecl(&d);
    // The revisions spread over a type, its attribute, a socket and a resource.
    auto* t = new TType;
    d.Types->Add(t);
    auto* a = new TAttr;
    t->Attrs->AddSlot(amrsBase, a);
    auto* s = new TSocket;
    a->Sockets->AddSlot(srsBase, s);
    auto* r = new TResource;
    t->Resources->AddSlot(rrsBase, r);
    TDeclEntity* entities[] = {a, s, r, t};
    // Values go to the attribute, the socket and the resource in turn. Entities without a value
    // keep their initial revision, which does not satisfy a search for 1, as the empty row shows.
    for (size_t i = 0; i < row.revisions.size(); ++i) entities[i]->Revision = row.revisions[i];
    // A value found in no row, which proves that a failed search writes 0 and does not leave the
    // variable alone.
    uint32_t found = 12345;
    EXPECT_EQ(d.FindRevision(row.value, found), row.result) << row.value;
    EXPECT_EQ(found, row.found) << row.value;
  }
  EXPECT_EQ(decl_.MaxRevision(), 0u);
}

TEST_F(DeclarationTest, MaxUIDAndCountLive) {
  BuildStandardTypes(decl_);
  TType* base = AddType("База", tkcClass, {decl_.Types->StandardClassType()});
  AddAttr(base, "a", 2);
  AddAttr(base, "b")->Deleted = true;
  TType* child = AddChild("Потомок", base);
  // Replaces the inherited slot with a redefinition of the same attribute. release() hands
  // ownership to the list, and the state set next makes the slot count as the child's own.
  child->Attrs->Put(1, child->Attrs->ByID(1)->CreateRedefinition().release());
  child->Attrs->SetState(1, amrsRedefined);
  AddType("Удалённый", tkcClass)->Deleted = true;
  int32_t types = 0;
  int32_t attrs = 0;
  decl_.CountLive(types, attrs);
  // The 31 standard types plus the base and its child; the deleted type at position 34 is left
  // out.
  EXPECT_EQ(types, 33);
  EXPECT_EQ(attrs, 2);  // base "a" and its redefinition; "b" is deleted, inherited slots do not count
  EXPECT_EQ(decl_.MaxUID(), decl_.UIDs->Counter);  // the last UID went to the deleted type
  // Type 34 is deleted, yet its UID still raises the maximum, unlike in the live counts above. It
  // is lowered to 1 afterwards so that it does not disturb the socket checks.
  decl_.Types->ByID(34)->UID = 999;
  EXPECT_EQ(decl_.MaxUID(), 999u);
  decl_.Types->ByID(34)->UID = 1;
  // The socket counts through the base slot that owns it, not through the redefinition's slot.
  child->Attrs->ByID(1)->Sockets->ByID(2)->UID = 1000;
  EXPECT_EQ(decl_.MaxUID(), 1000u);
  // With its slot marked as inherited the same socket drops out of the maximum, and restoring the
  // state brings it back: the slot state decides, not the mere presence of the object.
  base->Attrs->ByID(1)->Sockets->SetState(2, srsInherited);
  EXPECT_LT(decl_.MaxUID(), 1000u);
  base->Attrs->ByID(1)->Sockets->SetState(2, srsBase);
  EXPECT_EQ(decl_.MaxUID(), 1000u);
}

// Sends the system log to a file in a private directory so that tests can compare the lines
// written by the consistency check. The log is shared by the whole process, so it is shut down
// before being opened anew and again before the directory is removed.
class ConsistencyTest : public DeclarationTest {
protected:
  void SetUp() override {
    DeclarationTest::SetUp();
    dir_ = MakePrivateTempDir("decl");
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "check.log", "");
  }
  void TearDown() override {
    SysLogShutdown();
    std::filesystem::remove_all(dir_);
    DeclarationTest::TearDown();
  }
  // Shuts the log down first so that its lines are in the file before it is read. Logging stays
  // off afterwards until SysLogInit is called again.
  std::vector<std::string> LoggedTexts() {
    SysLogShutdown();
    std::vector<std::string> texts;
    std::ifstream in(dir_ + "check.log");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("omDeclaration: ");
      // Skips the 15 characters of the marker, so the time or other prefix of a log line does not
      // enter the comparison. Lines without the marker are ignored.
      if (at != std::string::npos) texts.push_back(line.substr(at + 15));
    }
    return texts;
  }

  std::string dir_;
};

TEST_F(ConsistencyTest, ReportsEachBrokenSlotAndChangesNothing) {
  struct Row {
    std::string what;
    std::function<void(TType*)> spoil;
    std::string line;
  };
  // Positions in the messages follow from the type built below: attribute slots 1 to 3 are filled
  // or a hole, so an added one is 4; the second attribute has one socket, so an added one is 2; an
  // added resource slot is 3.
  const std::vector<Row> rows = {
      {"empty base attribute slot", [](TType* t) { t->Attrs->AddSlot(amrsBase, nullptr); },
       "ERROR: состояние атрибута не соответствует содержанию name=Товар. pos=4"},
      {"attribute identifier", [](TType* t) { t->Attrs->ByID(2)->IDA = 7; },
       "ERROR: несоответствие индекса атрибута name=Товар.Цена IDT=1 pos=2 IDA=7"},
      {"type identifier", [](TType* t) { t->IDT = 5; }, "несоответствие индекса типа name=Товар Pos=1 IDT=5"},
      {"socket identifier", [](TType* t) { t->Attrs->ByID(2)->Sockets->ByID(1)->IDS = 4; },
       "ERROR: несоответствие индекса сокета name=Товар.Цена IDT=1 IDA=2 pos=1 IDS=4"},
      {"empty base socket slot", [](TType* t) { t->Attrs->ByID(2)->Sockets->AddSlot(srsBase, nullptr); },
       "ERROR: состояние сокета не соответствует содержанию name=Товар.Цена IDA=2 IDS=2"},
      {"resource identifier", [](TType* t) { t->Resources->ByID(1)->IDF = 9; },
       "ERROR: несоответствие индекса ресурса name=Товар IDT=1 pos=1 IDA=9"},
      {"empty base resource slot", [](TType* t) { t->Resources->AddSlot(rrsBase, nullptr); },
       "ERROR: состояние ресурса не соответствует содержанию name=Товар pos=3"},
  };
  for (const Row& row : rows) {
    TDeclaration d;
    SetMDecl(&d);
    auto* t = new TType;
    t->Name = "Товар";
    d.Types->Add(t);
    AddAttr(t, "Ключ");
    AddAttr(t, "Цена", 1);
    // A hole without an entity is a valid state, so this slot and the resource hole below must not
    // raise the first error count above 0.
    t->Attrs->AddSlot(amrsHole, nullptr);
    t->Resources->AddSlot(rrsBase, new TResource);
    t->Resources->AddSlot(rrsHole, nullptr);

    // Starts an empty log for each row: the file is closed before it is removed, and logging
    // resumes afterwards.
    SysLogShutdown();
    std::filesystem::remove(dir_ + "check.log");
    SysLogInit(kSysLogToFile, dir_ + "check.log", "");
    // Starts at -1 so that a count of 0 proves the check wrote to it.
    int32_t errors = -1;
    d.CheckConsistency(true, &errors);
    EXPECT_EQ(errors, 0) << row.what;
    row.spoil(t);
    const int32_t idt = t->IDT;
    d.CheckConsistency(true, &errors);
    // With false the check runs silently, so it adds nothing to the expected lines; the null
    // pointer shows that the count is optional.
    d.CheckConsistency(false, nullptr);
    EXPECT_EQ(errors, 1) << row.what;
    EXPECT_EQ(t->IDT, idt) << row.what;
    // One closing line from the run before the damage, then the row's error and the closing line
    // of the second logged run.
    const std::vector<std::string> expected = {"проверка завершена ... количество ошибок 0 ", row.line,
                                               "проверка завершена ... количество ошибок 1 "};
    EXPECT_EQ(LoggedTexts(), expected) << row.what;
    // Undoes the row that set the IDT to 5, so that the type matches position 1 again before its
    // declaration is destroyed.
    t->IDT = 1;
  }
}

TEST_F(ConsistencyTest, SocketsOfDeletedTypesAreNotChecked) {
  auto* t = new TType;
  t->Name = "Старый";
  decl_.Types->Add(t);
  // The socket stands at position 1 but carries 3, which is one error while the type is live;
  // marking the type as deleted brings the count to 0 with the socket still unchanged.
  AddAttr(t, "a", 1)->Sockets->ByID(1)->IDS = 3;
  int32_t errors = 0;
  decl_.CheckConsistency(false, &errors);
  EXPECT_EQ(errors, 1);
  t->Deleted = true;
  decl_.CheckConsistency(false, &errors);
  EXPECT_EQ(errors, 0);
}

TEST(DeclarationStatics, SlotStateNames) {
  // Besides the three named states, 3 is the first value past them and 255 the largest a byte
  // holds; both must give the placeholder instead of reading beyond the names.
  for (const auto& [state, name] : std::vector<std::pair<uint8_t, std::string>>{
           {0, "Base"}, {1, "Inherited"}, {2, "Hole"}, {3, "<?>"}, {255, "<?>"}}) {
    std::string text;
    TDeclaration::SlotStateName(state, text);
    EXPECT_EQ(text, name);
  }
}

}  // namespace
}  // namespace qx
