// The structural edits of types, attributes and resources: copy-on-write, growth and holes,
// creation, the propagation and renumbering of resources, deletion with conglomerates and the
// redirection of references, on the declared model of the fixture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/tests/declared_model_fixture.h"

namespace qx {
namespace {

using testing::DeclaredModelTest;

constexpr char kNoSession[] = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)";

TEST_F(DeclaredModelTest, EveryEditNeedsASession) {
  Alt().EndAlteration(true);
  TAttr* x = a_->Attrs->ByID(x_);
  TTypeProps type_props;
  TAttrProps attr_props;
  TSocketProps socket_props;
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"SetTypeProps", [&] { Alt().SetTypeProps(a_->IDT, type_props); }},
      {"CopyTypeProps", [&] { Alt().CopyTypeProps(b_->IDT, a_->IDT); }},
      {"SetAttrProps", [&] { Alt().SetAttrProps(a_->IDT, x_, attr_props); }},
      {"PropagateTypeProps", [&] { Alt().PropagateTypeProps(a_, type_props); }},
      {"PropagateAttr", [&] { Alt().PropagateAttr(x_, a_, b_, nullptr); }},
      {"OwnAttr", [&] { Alt().OwnAttr(b_, x_); }},
      {"OwnResource", [&] { Alt().OwnResource(b_, 1); }},
      {"GrowAttrs", [&] { Alt().GrowAttrs(a_, 9); }},
      {"GrowResources", [&] { Alt().GrowResources(a_, 9); }},
      {"MakeAttrHole", [&] { Alt().MakeAttrHole(a_, x_); }},
      {"ClearResourceSlot", [&] { Alt().ClearResourceSlot(a_, 1); }},
      {"CreateType", [&] { Alt().CreateType(type_props); }},
      {"CreateAttr", [&] { Alt().CreateAttr(a_->IDT, attr_props, 0); }},
      {"PropagateResource", [&] { Alt().PropagateResource(1, a_, b_); }},
      {"MoveResource", [&] { Alt().MoveResource(a_, 1, 2); }},
      {"DeleteType", [&] { Alt().DeleteType(a_); }},
      {"DeleteAttr", [&] { Alt().DeleteAttr(a_, x_); }},
      {"DeleteConglomerate", [&] { Alt().DeleteConglomerate(1); }},
      {"MarkDeleted", [&] { Alt().MarkDeleted(x); }},
      {"RedirectAttrRefs", [&] { Alt().RedirectAttrRefs(x, x); }},
      {"MoveAttr", [&] { Alt().MoveAttr(a_, x_, x_ + 1); }},
      {"MergeSocketsWithin", [&] { Alt().MergeSocketsWithin(a_, 4, x_); }},
      {"GrowSockets", [&] { Alt().GrowSockets(a_, x_, 2); }},
      {"MakeSocketHole", [&] { Alt().MakeSocketHole(a_, x_, 1); }},
      {"CreateSocket", [&] { Alt().CreateSocket(a_->IDT, x_, 0, socket_props); }},
      {"PropagateSocket", [&] { Alt().PropagateSocket(a_, b_, 1, x_); }},
      {"MergeSocketSlot", [&] { Alt().MergeSocketSlot(a_, b_, 1, x_); }},
      {"PropagateSocketsTo", [&] { Alt().PropagateSocketsTo(a_, b_, x_); }},
      {"PropagateSocketsToChildren", [&] { Alt().PropagateSocketsToChildren(a_, x_); }},
      {"RelocateSocket", [&] { Alt().RelocateSocket(a_, x_, nullptr, 1); }},
      {"MoveSocket", [&] { Alt().MoveSocket(a_, x_, 2, 1); }},
      {"DeleteSocket", [&] { Alt().DeleteSocket(a_, x_, false, 1); }},
      {"SetSocketProps", [&] { Alt().SetSocketProps(a_->IDT, x_, 1, socket_props); }},
  };
  for (const auto& [name, edit] : edits) EXPECT_EQ(ErrorOf(edit), kNoSession) << name;
  EXPECT_FALSE(x->Deleted);
  EXPECT_FALSE(a_->Deleted);
}

// --- copy-on-write, growth, holes ---

TEST_F(DeclaredModelTest, OwnAttrGivesARedefinedCopyToTheTypeAndItsInheritors) {
  TType* e = AddClass("E", {b_});
  TAttr* original = a_->Attrs->ByID(x_);
  std::unique_ptr<TTypeProps> props = TypeProps(b_);
  props->NameAttr = x_;
  Alt().SetTypeProps(b_->IDT, *props);
  ASSERT_EQ(b_->NameAttr, original);
  // D, whose priority ancestor is B, takes the name attribute by number: its own copy of it.
  EXPECT_EQ(d_->NameAttr, d_->Attrs->ByID(x_));
  EXPECT_NE(d_->NameAttr, original);

  TAttr* own = Alt().OwnAttr(b_, x_);
  EXPECT_NE(own, original);
  EXPECT_EQ(b_->Attrs->StateOf(x_), amrsRedefined);
  EXPECT_EQ(b_->Attrs->ByID(x_), own);
  EXPECT_EQ(own->Name, "x");
  EXPECT_EQ(b_->NameAttr, own);  // the type's references follow its slot
  EXPECT_EQ(e->Attrs->ByID(x_), own);
  EXPECT_EQ(e->Attrs->StateOf(x_), amrsInherited);
  EXPECT_EQ(a_->Attrs->ByID(x_), original);  // the parent keeps its object
  EXPECT_EQ(c_->Attrs->ByID(x_), original);  // and so does the other branch
  EXPECT_NE(d_->Attrs->ByID(x_), own);       // D has its own already
  // Once own, it stays.
  EXPECT_EQ(Alt().OwnAttr(b_, x_), own);
  EXPECT_EQ(Alt().OwnAttr(a_, x_), original);
}

TEST_F(DeclaredModelTest, OwnResourceGivesARedefinedCopy) {
  TResource* form = AddResource(a_, "форма");
  TType* e = AddClass("E", {b_});
  for (TType* t : {b_, c_}) Alt().PropagateResource(1, a_, t);
  ASSERT_EQ(e->Resources->ByID(1), form);
  std::unique_ptr<TTypeProps> props = TypeProps(b_);
  props->FormCreate = 1;
  Alt().SetTypeProps(b_->IDT, *props);

  TResource* own = Alt().OwnResource(b_, 1);
  EXPECT_NE(own, form);
  EXPECT_EQ(own->Name, "форма");
  EXPECT_EQ(b_->Resources->StateOf(1), rrsRedefined);
  EXPECT_EQ(b_->FormCreate, own);
  EXPECT_EQ(e->Resources->ByID(1), own);
  EXPECT_EQ(a_->Resources->ByID(1), form);
  EXPECT_EQ(c_->Resources->ByID(1), form);
}

TEST_F(DeclaredModelTest, GrowthAndHolesReachEveryDescendant) {
  TType* e = AddClass("E", {b_});
  const int32_t slots = a_->AttrCount();
  Alt().GrowAttrs(a_, slots + 2);
  Alt().GrowResources(b_, 2);
  for (TType* t : {a_, b_, c_, d_, e}) {
    EXPECT_EQ(t->AttrCount(), slots + 2) << t->Name;
    EXPECT_TRUE(t->Attrs->IsHole(slots + 2)) << t->Name;
  }
  EXPECT_EQ(a_->ResourceCount(), 0);
  for (TType* t : {b_, d_, e}) EXPECT_EQ(t->ResourceCount(), 2) << t->Name;
  Alt().GrowAttrs(a_, 1);  // never shrinks
  EXPECT_EQ(a_->AttrCount(), slots + 2);

  // A hole in B frees B's and D's own copies and reaches E; A and C keep theirs.
  Alt().OwnAttr(b_, x_);
  Alt().MakeAttrHole(b_, x_);
  for (TType* t : {b_, d_, e}) EXPECT_TRUE(t->Attrs->IsHole(x_)) << t->Name;
  EXPECT_EQ(a_->Attrs->StateOf(x_), amrsBase);
  EXPECT_EQ(c_->Attrs->ByID(x_), a_->Attrs->ByID(x_));

  AddResource(b_, "форма");
  Alt().PropagateResource(3, b_, d_);
  Alt().ClearResourceSlot(b_, 3);
  EXPECT_EQ(b_->Resources->StateOf(3), rrsHole);
  EXPECT_EQ(d_->Resources->StateOf(3), rrsHole);
}

// --- creation ---

TEST_F(DeclaredModelTest, CreateTypeAppendsAndStampsTheConglomerate) {
  const int32_t count = MDecl()->Types->Count();
  TTypeProps props;
  props.Init("Склад", tkcClass, 0, 0, firm_);
  Alt().BeginConglomerate();
  std::unique_ptr<TTypeAddr> addr = Alt().CreateType(props);
  const uint32_t number = static_cast<uint32_t>(Alt().CurrentConglomerate());
  Alt().EndConglomerate();
  TType* made = addr->ResolveType();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->IDT, count + 1);
  EXPECT_EQ(made->Name, "Склад");
  EXPECT_EQ(made->Revision, number);
  EXPECT_NE(made->UID, 0u);
  ASSERT_EQ(made->Ancestors.Count(), 1);
  EXPECT_EQ(made->Ancestors.Items(1), firm_);
  EXPECT_EQ(made->AttrCount(), 0);  // the slots come with AddParent
  TType* child = nullptr;
  ASSERT_TRUE(NextChildType(firm_, child));
  EXPECT_EQ(child, made);
  // Outside a conglomerate the stamp is 0.
  EXPECT_EQ(Alt().CreateType(props)->ResolveType()->Revision, 0u);
}

TEST_F(DeclaredModelTest, CreateAttrPlacesAndPropagates) {
  const int32_t slots = a_->AttrCount();
  struct Row {
    const char* name;
    int32_t ida;
    int32_t placed;  // 0: refused
  };
  for (const Row& row : {Row{"next free slot", 0, slots + 1}, Row{"beyond the end: holes before it", slots + 3, slots + 3},
                         Row{"a hole", slots + 1, slots + 1}, Row{"an occupied slot", x_, 0}}) {
    Restart();
    if (row.ida == slots + 1) Alt().GrowAttrs(a_, slots + 1);
    TAttrProps props;
    props.Init("новый", PhysicSingle, 0, kIDTString);
    if (row.placed == 0) {
      ExpectQX([&] { Alt().CreateAttr(a_->IDT, props, row.ida); }, "ошибка алгоритма");
      EXPECT_EQ(a_->Attrs->ByID(x_)->Name, "x") << row.name;
      continue;
    }
    std::unique_ptr<TAttrAddr> addr = Alt().CreateAttr(a_->IDT, props, row.ida);
    EXPECT_EQ(addr->AttrKey(), row.placed) << row.name;
    TAttr* made = addr->ResolveAttr();
    ASSERT_NE(made, nullptr) << row.name;
    EXPECT_EQ(made->Name, "новый") << row.name;
    EXPECT_EQ(a_->Attrs->StateOf(row.placed), amrsBase) << row.name;
    for (int32_t ida = slots + 1; ida < row.placed; ++ida) EXPECT_TRUE(a_->Attrs->IsHole(ida)) << row.name;
    // Inherited below; D, with two parents providing it, has its own copy.
    for (TType* t : {b_, c_}) {
      EXPECT_EQ(t->Attrs->ByID(row.placed), made) << row.name << " " << t->Name;
      EXPECT_EQ(t->Attrs->SourceIDT(row.placed), a_->IDT) << row.name;
    }
    EXPECT_EQ(d_->Attrs->StateOf(row.placed), amrsRedefined) << row.name;
    EXPECT_EQ(d_->Attrs->ByID(row.placed)->Name, "новый") << row.name;
  }
}

// --- resources ---

TEST_F(DeclaredModelTest, ResourcesPropagateAndOwnWhereTwoParentsGiveThem) {
  TResource* form = AddResource(a_, "форма");
  Alt().PropagateResource(1, a_, b_);
  // Through B down to D, which then inherits it from one parent only.
  EXPECT_EQ(b_->Resources->ByID(1), form);
  EXPECT_EQ(d_->Resources->ByID(1), form);
  EXPECT_EQ(d_->Resources->StateOf(1), rrsInherited);
  Alt().PropagateResource(1, a_, c_);
  EXPECT_EQ(c_->Resources->ByID(1), form);
  // C and B both give it to D now: D takes its own copy.
  EXPECT_EQ(d_->Resources->StateOf(1), rrsRedefined);
  EXPECT_NE(d_->Resources->ByID(1), form);
  // A target that declared its own resource under the number refuses it.
  TType* g = AddClass("G", {});
  AddResource(g, "своя");
  AddResource(person_, "чужая");
  TTypeProps props;
  props.Capture(*g);
  props.Ancestors.AddType(person_);
  props.Apply(*g);
  ExpectQX([&] { Alt().PropagateResource(1, person_, g); }, "недопустимая ситуация для ресурсов");
}

TEST_F(DeclaredModelTest, MoveResourceRenumbersTheTypeAndItsDescendants) {
  TResource* form = AddResource(a_, "форма");
  TType* e = AddClass("E", {b_});
  for (TType* t : {b_, c_}) Alt().PropagateResource(1, a_, t);
  TResource* own = Alt().OwnResource(e, 1);
  ASSERT_EQ(d_->Resources->StateOf(1), rrsRedefined);
  TResource* d_own = d_->Resources->ByID(1);

  Alt().MoveResource(a_, 1, 3);
  for (TType* t : {a_, b_, c_, d_, e}) {
    EXPECT_EQ(t->ResourceCount(), 3) << t->Name;
    EXPECT_EQ(t->Resources->StateOf(1), rrsHole) << t->Name;
  }
  EXPECT_EQ(a_->Resources->ByID(3), form);
  EXPECT_EQ(form->IDF, 3);
  EXPECT_EQ(b_->Resources->ByID(3), form);
  EXPECT_EQ(b_->Resources->StateOf(3), rrsInherited);
  EXPECT_EQ(c_->Resources->ByID(3), form);
  EXPECT_EQ(d_->Resources->ByID(3), d_own);  // the own copies move with it
  EXPECT_EQ(e->Resources->ByID(3), own);
  EXPECT_EQ(e->Resources->StateOf(3), rrsRedefined);

  // Onto a slot that exists.
  AddResource(person_, "первая");
  AddResource(person_, "вторая");
  ExpectQX([&] { Alt().MoveResource(person_, 1, 2); }, "недопустимая ситуация для ресурсов");
  EXPECT_EQ(person_->Resources->ByID(1)->Name, "первая");
}

// --- deletion ---

TEST_F(DeclaredModelTest, DeletingOneMemberDeletesItsConglomerate) {
  Alt().BeginConglomerate();
  const uint32_t number = static_cast<uint32_t>(Alt().CurrentConglomerate());
  TType* store = AddStandardClass("Склад");
  TAttr* link = AddAttr(person_, "склад", store, PhysicOutside);
  TAttr* back = AddAttr(store, "владелец", person_, PhysicOutside);
  auto* socket = new TSocket;
  back->Sockets->AddSlot(srsBase, socket);
  Alt().StampConglomerate(socket);
  Alt().EndConglomerate();
  TAttr* unrelated = AddAttr(person_, "рост", Type(15));

  Alt().DeleteAttr(person_, link->IDA);
  EXPECT_TRUE(link->Deleted);
  EXPECT_TRUE(store->Deleted);
  EXPECT_TRUE(back->Deleted);
  EXPECT_TRUE(socket->Deleted);
  EXPECT_TRUE(store->Attrs->ByID(4)->Deleted);  // its super-object relation, the same number
  EXPECT_TRUE(Superclass()->Attrs->ByID(Superclass()->AttrCount())->Deleted);
  // Every entity that carries the number, and nothing else.
  for (TType* t = nullptr; MDecl()->NextType(t);) {
    EXPECT_NE(t->Revision, number) << t->Name;
    for (TAttr* a = nullptr; t->NextAttr(a);) EXPECT_NE(a->Revision, number) << t->Name << "." << a->Name;
  }
  EXPECT_FALSE(person_->Deleted);
  EXPECT_FALSE(unrelated->Deleted);
}

TEST_F(DeclaredModelTest, ARedefinitionStaysWhileAParentStillProvidesTheAttribute) {
  TAttr* d_x = d_->Attrs->ByID(x_);
  ASSERT_EQ(d_->Attrs->StateOf(x_), amrsRedefined);
  Alt().DeleteAttr(d_, x_);
  EXPECT_FALSE(d_x->Deleted);
  // Once the attribute goes above, no parent provides a live one: D's copy goes too.
  Alt().DeleteAttr(a_, x_);
  EXPECT_TRUE(a_->Attrs->ByID(x_)->Deleted);
  EXPECT_TRUE(d_x->Deleted);
}

TEST_F(DeclaredModelTest, StandardTypesAndAttributesRefuseDeletion) {
  struct Row {
    const char* name;
    std::function<void()> edit;
    std::string error;
  };
  const std::string standard_attr = "стандартные атрибуты можно удалять только в удаленном типе";
  for (const Row& row : {Row{"standard class", [&] { Alt().DeleteType(StandardClass()); }, "запрещено удалять стандартные типы"},
                         Row{"string type", [&] { Alt().DeleteType(Type(kIDTString)); }, "запрещено удалять стандартные типы"},
                         Row{"super-object of a user class", [&] { Alt().DeleteAttr(person_, 4); }, standard_attr},
                         Row{"\"Объект\" of the class root", [&] { Alt().DeleteAttr(ClassRoot(), 3); }, standard_attr},
                         Row{"\"Тип\" of a user class", [&] { Alt().DeleteAttr(firm_, 1); }, standard_attr}}) {
    Restart();
    ExpectQX(row.edit, row.error);
  }
  // An attribute above the standard ones goes alone, the standard ones with their type.
  Restart();
  TAttr* height = AddAttr(person_, "рост", Type(15));
  Alt().DeleteAttr(person_, height->IDA);
  EXPECT_TRUE(height->Deleted);
  Alt().DeleteType(firm_);
  EXPECT_TRUE(firm_->Deleted);
  EXPECT_TRUE(firm_->Attrs->ByID(4)->Deleted);
  EXPECT_FALSE(firm_->Attrs->ByID(1)->Deleted);  // inherited from the class root: not Firm's to delete
}

TEST_F(DeclaredModelTest, DeleteTypeTakesItsDescendantsAndOwnAttributes) {
  TAttr* x = a_->Attrs->ByID(x_);
  TAttr* list = Superclass()->Attrs->ByID(Superclass()->AttrCount());  // A's objects
  ASSERT_EQ(list->AType, a_);
  Alt().DeleteType(b_);
  EXPECT_TRUE(b_->Deleted);
  EXPECT_TRUE(d_->Deleted);  // a child of B, whatever its other parent
  EXPECT_FALSE(a_->Deleted);
  EXPECT_FALSE(c_->Deleted);
  EXPECT_FALSE(x->Deleted);  // B only inherited it

  Alt().DeleteType(a_);
  EXPECT_TRUE(c_->Deleted);
  EXPECT_TRUE(x->Deleted);
  EXPECT_TRUE(a_->Attrs->ByID(4)->Deleted);
  EXPECT_TRUE(list->Deleted);  // the other side of the super-object relation
  EXPECT_FALSE(person_->Deleted);
  Alt().DeleteType(a_);  // deleted already: nothing more
  Alt().MarkDeleted(nullptr);
  Alt().MarkDeleted(person_);
  EXPECT_TRUE(person_->Deleted);
}

// --- references ---

TEST_F(DeclaredModelTest, RedirectAttrRefsMovesEveryReference) {
  TAttr* from = AddAttr(firm_, "старый", Type(kIDTString));
  TAttr* to = AddAttr(firm_, "новый", Type(kIDTString));
  std::unique_ptr<TTypeProps> props = TypeProps(firm_);
  props->NameAttr = from->IDA;
  props->PrimaryAttr = from->IDA;
  Alt().SetTypeProps(firm_->IDT, *props);
  auto* socket = new TSocket;
  person_->Attrs->ByID(4)->Sockets->AddSlot(srsBase, socket);
  socket->GetA = socket->SetA = socket->GetCtxA = socket->GetCtxA2 = from;

  // A missing end is logged and changes nothing.
  struct Row {
    TAttr* from;
    TAttr* to;
    std::string line;
  };
  for (const Row& row : {Row{nullptr, to, "not assigned(AFrom) ... ошибка или нет пока не ясно"},
                         Row{from, nullptr, "not assigned(ATo) ... ошибка или нет пока не ясно"}}) {
    Alt().RedirectAttrRefs(row.from, row.to);
    EXPECT_EQ(Logged().back(), row.line);
    EXPECT_EQ(socket->GetCtxA2, from);
    EXPECT_EQ(firm_->NameAttr, from);
  }

  Alt().RedirectAttrRefs(from, to);
  EXPECT_EQ(firm_->NameAttr, to);
  EXPECT_EQ(firm_->PrimaryAttr, to);
  // All four links, the second context link too.
  for (TAttr* link : {socket->GetA, socket->SetA, socket->GetCtxA, socket->GetCtxA2}) EXPECT_EQ(link, to);
}

// --- end to end ---

// Edits of one session, committed, saved in the background and loaded again from the stored image:
// the reloaded model is the edited one; a session thrown away leaves no trace.
TEST_F(DeclaredModelTest, CommittedEditsSurviveTheSaveAndAReload) {
  std::unique_ptr<TAttrProps> renamed = AttrProps(b_, x_);
  renamed->Name = "переименованный";
  renamed->Exactness = 2;
  Alt().SetAttrProps(b_->IDT, x_, *renamed);
  TAttrProps added;
  added.Init("добавленный", PhysicSingle, 0, kIDTString);
  const int32_t new_ida = Alt().CreateAttr(a_->IDT, added, 0)->AttrKey();
  std::unique_ptr<TTypeProps> props = TypeProps(a_);
  props->NameAttr = new_ida;
  Alt().SetTypeProps(a_->IDT, *props);
  Alt().DeleteType(firm_);
  const int32_t firm_idt = firm_->IDT;
  Commit();
  Restart();  // the stored image, read back

  EXPECT_EQ(b_->Attrs->StateOf(x_), amrsRedefined);
  EXPECT_EQ(b_->Attrs->ByID(x_)->Name, "переименованный");
  EXPECT_EQ(d_->Attrs->ByID(x_)->Name, "переименованный");  // from its priority ancestor
  EXPECT_EQ(d_->Attrs->ByID(x_)->Exactness, 2);
  EXPECT_EQ(c_->Attrs->ByID(x_), a_->Attrs->ByID(x_));
  EXPECT_EQ(a_->Attrs->ByID(x_)->Name, "x");
  TAttr* made = a_->Attrs->ByID(new_ida);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, "добавленный");
  EXPECT_EQ(b_->Attrs->ByID(new_ida), made);
  EXPECT_EQ(a_->NameAttr, made);
  EXPECT_EQ(d_->NameAttr, d_->Attrs->ByID(new_ida));
  EXPECT_EQ(MDecl()->Types->FindByName("Firm"), nullptr);
  EXPECT_TRUE(Type(firm_idt)->Deleted);
  EXPECT_TRUE(Type(firm_idt)->Attrs->ByID(4)->Deleted);

  // Thrown away: nothing of it comes back.
  Alt().DeleteType(a_);
  Restart();
  EXPECT_FALSE(a_->Deleted);
  EXPECT_FALSE(d_->Deleted);
}

}  // namespace
}  // namespace qx
