// The socket slots down the type hierarchy: creation, the slot merge, relocation out of a
// collision, renumbering of attributes with their sockets, the socket properties with their links,
// deletion with conglomerates; and a round trip of such edits through the save and a reload.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/tests/declared_model_fixture.h"
#include "metaedit/tests/relation_sockets.h"

namespace qx {
namespace {

using testing::AddTestSocket;
using testing::DeclaredModelTest;
using testing::EditTestFuncs;

// --- creation ---

TEST_F(DeclaredModelTest, ASocketAboveTheLargestCountIsSharedByEveryDescendant) {
  TType* e = AddClass("E", {b_});
  // D declares two sockets of its own on its copy of "x": the family's largest count is 2.
  for (int i = 0; i < 2; ++i) Alt().CreateSocket(d_->IDT, x_, 0, *NewSocketProps(skMain, svOut));
  TSocket* d_own = SocketAt(d_, x_, 2);
  ASSERT_EQ(Alt().MaxSocketCount(a_, x_), 2);
  EXPECT_EQ(a_->Attrs->ByID(x_)->SocketCount(), 0);

  Alt().BeginConglomerate();
  const auto number = static_cast<uint32_t>(Alt().CurrentConglomerate());
  Alt().BeginNewSockets();
  std::unique_ptr<TSocketAddr> addr = Alt().CreateSocket(a_->IDT, x_, 3, *NewSocketProps(skMain, svOut));
  TSocket* made = addr->ResolveSocket();
  EXPECT_TRUE(made->NewMark);
  Alt().EndNewSockets();
  Alt().EndConglomerate();

  ASSERT_NE(made, nullptr);
  EXPECT_EQ(addr->SocketKey(), 3);
  EXPECT_EQ(made->IDS, 3);
  EXPECT_EQ(made->Revision, number);
  EXPECT_FALSE(made->NewMark);
  for (int32_t ids : {1, 2}) EXPECT_EQ(SocketStateAt(a_, x_, ids), srsHole);
  EXPECT_EQ(SocketStateAt(a_, x_, 3), srsBase);
  // The same object in every descendant: by sharing A's attribute, or inherited into a copy.
  for (TType* t : {b_, c_, e}) {
    EXPECT_EQ(t->Attrs->ByID(x_), a_->Attrs->ByID(x_)) << t->Name;
    EXPECT_EQ(SocketAt(t, x_, 3), made) << t->Name;
  }
  EXPECT_EQ(SocketAt(d_, x_, 3), made);
  EXPECT_EQ(SocketStateAt(d_, x_, 3), srsInherited);
  EXPECT_EQ(SocketAt(d_, x_, 2), d_own);  // its own stay
  EXPECT_EQ(SocketStateAt(d_, x_, 2), srsBase);

  // A slot that holds a socket refuses another, which goes away with the refusal.
  ExpectQX([&] { Alt().CreateSocket(a_->IDT, x_, 3, *NewSocketProps(skMain, svOut)); }, "ошибка алгоритма");
  EXPECT_EQ(SocketAt(a_, x_, 3), made);
  // Without a slot number: the next one.
  EXPECT_EQ(Alt().CreateSocket(a_->IDT, x_, 0, *NewSocketProps(skMain, svOut))->SocketKey(), 4);
  ExpectQX([&] { Alt().CreateSocket(a_->IDT, 99, 0, *NewSocketProps(skMain, svOut)); }, "Атрибут не найден");
}

TEST_F(DeclaredModelTest, GrowthAndHolesOfSocketSlots) {
  TType* e = AddClass("E", {b_});
  TAttr* e_own = Alt().OwnAttr(e, x_);
  Alt().GrowSockets(a_, x_, 2);
  for (TType* t : {a_, d_, e}) EXPECT_EQ(t->Attrs->ByID(x_)->SocketCount(), 2) << t->Name;
  EXPECT_EQ(e->Attrs->ByID(x_), e_own);
  // A type that shares its parent's attribute gets its own copy to grow.
  Alt().GrowSockets(b_, x_, 3);
  EXPECT_EQ(b_->Attrs->StateOf(x_), amrsRedefined);
  EXPECT_EQ(b_->Attrs->ByID(x_)->SocketCount(), 3);
  EXPECT_EQ(a_->Attrs->ByID(x_)->SocketCount(), 2);

  // A hole frees the base socket and reaches every copy below that held it.
  Alt().CreateSocket(a_->IDT, x_, 0, *NewSocketProps(skMain, svOut));
  ASSERT_EQ(SocketStateAt(d_, x_, 3), srsInherited);
  Alt().MakeSocketHole(a_, x_, 3);
  for (TType* t : {a_, c_, d_}) EXPECT_EQ(SocketStateAt(t, x_, 3), srsHole) << t->Name;
  EXPECT_EQ(b_->Attrs->ByID(x_)->SocketCount(), 3);
}

// --- the slot merge ---

TEST_F(DeclaredModelTest, TheSocketSlotMergeHasFourOutcomes) {
  struct Row {
    const char* name;
    uint8_t parent_state;  // srsHole or srsBase (a socket of A)
    int child_slot;        // -1 lacking, srsHole, srsBase (a socket of its own)
    bool changed;
    int outcome;  // 0 inherits the parent's socket, 1 a hole, 2 keeps its own
  };
  for (const Row& row : {Row{"the child lacks the slot", srsBase, -1, true, 0},
                         Row{"the child lacks it, the parent's is a hole", srsHole, -1, true, 1},
                         Row{"the parent's slot is a hole", srsHole, srsBase, true, 1},
                         Row{"the child's slot is a hole", srsBase, srsHole, true, 0},
                         Row{"both hold sockets", srsBase, srsBase, false, 2}}) {
    Restart();
    TAttr* b_own = Alt().OwnAttr(b_, x_);
    TSocket* parents = nullptr;
    if (row.parent_state == srsBase)
      parents = AddTestSocket(a_->Attrs->ByID(x_), skMain, svOut);
    else
      a_->Attrs->ByID(x_)->Sockets->AddSlot(srsHole, nullptr);
    TSocket* own = nullptr;
    if (row.child_slot == srsBase) own = AddTestSocket(b_own, skMain, svOut);
    if (row.child_slot == srsHole) b_own->Sockets->AddSlot(srsHole, nullptr);

    EXPECT_EQ(Alt().MergeSocketSlot(a_, b_, 1, x_), row.changed) << row.name;
    const TAttr* b_x = b_->Attrs->ByID(x_);
    ASSERT_TRUE(b_x->IDSInRange(1)) << row.name;
    switch (row.outcome) {
      case 0:
        EXPECT_EQ(b_x->Sockets->ByID(1), parents) << row.name;
        EXPECT_EQ(b_x->Sockets->StateOf(1), srsInherited) << row.name;
        break;
      case 1:
        EXPECT_EQ(b_x->Sockets->StateOf(1), srsHole) << row.name;
        EXPECT_EQ(b_x->Sockets->ByID(1), nullptr) << row.name;
        break;
      default:
        EXPECT_EQ(b_x->Sockets->ByID(1), own) << row.name;
        EXPECT_EQ(b_x->Sockets->StateOf(1), srsBase) << row.name;
    }
    // A child that shares the parent's attribute has the parent's slot already.
    EXPECT_FALSE(Alt().MergeSocketSlot(a_, c_, 1, x_)) << row.name;
  }
  Restart();
  a_->Attrs->ByID(x_)->Sockets->AddSlot(srsHole, nullptr);
  a_->Attrs->ByID(x_)->Sockets->SetState(1, 7);
  Alt().OwnAttr(b_, x_);
  b_->Attrs->ByID(x_)->Sockets->Delete(1);
  ExpectQX([&] { Alt().MergeSocketSlot(a_, b_, 1, x_); }, "CASE OUT OF RANGE: srcA.Sockets.State[AIDS]");
  Restart();
}

TEST_F(DeclaredModelTest, PropagationGoesOnBelowAChangeOrASharingChild) {
  TType* e = AddClass("E", {b_});
  TAttr* e_own = Alt().OwnAttr(e, x_);
  TAttr* b_own = Alt().OwnAttr(b_, x_);
  TSocket* socket = AddTestSocket(a_->Attrs->ByID(x_), skMain, svOut);
  // B changed: E below it gets the socket too (and D, whose parents are B and C).
  Alt().PropagateSocket(a_, b_, 1, x_);
  EXPECT_EQ(SocketAt(e, x_, 1), socket);
  EXPECT_EQ(SocketAt(d_, x_, 1), socket);
  // Below a copy that did not change the walk stops: E's own socket slot stays a hole.
  e_own->Sockets->SetSlot(1, srsHole, nullptr);
  Alt().PropagateSocket(a_, b_, 1, x_);
  EXPECT_EQ(SocketStateAt(e, x_, 1), srsHole);
  EXPECT_EQ(b_->Attrs->ByID(x_), b_own);
}

// --- collisions and relocation ---

TEST_F(DeclaredModelTest, ACollidingSocketMovesAboveTheLargestCountOfItsOrigins) {
  // C's own copy of "x" with a socket of its own, shared with G, whose copy has three slots.
  TAttr* c_own = Alt().OwnAttr(c_, x_);
  TSocket* from_c = AddTestSocket(c_own, skMain, svOut);
  TType* g = AddClass("G", {c_});
  TAttr* g_own = Alt().OwnAttr(g, x_);
  for (int i = 0; i < 2; ++i) g_own->Sockets->AddSlot(srsHole, nullptr);
  // D's copy holds a socket of its own under the same IDS; H's copy below D inherits it.
  TSocket* from_d = AddTestSocket(d_->Attrs->ByID(x_), skMain, svOut);
  TType* h = AddClass("H", {d_});
  Alt().OwnAttr(h, x_);
  ASSERT_EQ(SocketAt(h, x_, 1), from_d);
  ASSERT_EQ(Alt().SocketOrigin(d_, x_, 1), d_);
  ASSERT_EQ(Alt().SocketOrigin(g, x_, 1), c_);
  ASSERT_EQ(Alt().MaxSocketCount(c_, x_), 3);

  Alt().PropagateSocketsTo(c_, d_, x_);
  // Not to 2, one above D's count: to one above C's family's, where C's socket comes from.
  EXPECT_EQ(from_d->IDS, 4);
  for (TType* t : {d_, h}) {
    EXPECT_EQ(SocketAt(t, x_, 4), from_d) << t->Name;
    EXPECT_EQ(SocketAt(t, x_, 1), from_c) << t->Name;
    EXPECT_EQ(SocketStateAt(t, x_, 1), srsInherited) << t->Name;
  }
  EXPECT_EQ(SocketStateAt(d_, x_, 4), srsBase);
  EXPECT_EQ(SocketStateAt(h, x_, 4), srsInherited);
  EXPECT_EQ(Alt().SocketOrigin(h, x_, 4), d_);
  EXPECT_EQ(Alt().SocketOrigin(h, x_, 1), c_);

  // A slot taken from the parent's line stays where it is.
  Alt().PropagateSocketsTo(c_, g, x_);
  EXPECT_EQ(SocketAt(g, x_, 1), from_c);
  EXPECT_EQ(g_own->SocketCount(), 3);
}

TEST_F(DeclaredModelTest, SocketOriginsFollowTheVerySocketUpwards) {
  Alt().OwnAttr(b_, x_);
  TSocket* socket = Alt().CreateSocket(a_->IDT, x_, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
  Alt().GrowSockets(a_, x_, 2);
  ASSERT_EQ(SocketAt(b_, x_, 1), socket);
  struct Row {
    TType* type;
    int32_t ids;
    TType* origin;
  };
  for (const Row& row : {Row{a_, 1, a_}, Row{b_, 1, a_}, Row{c_, 1, a_}, Row{d_, 1, a_}, Row{a_, 2, nullptr},
                         Row{a_, 3, nullptr}})
    EXPECT_EQ(Alt().SocketOrigin(row.type, x_, row.ids), row.origin) << row.type->Name << " " << row.ids;
  // A slot that claims a socket no parent holds.
  TSocket* stray = AddTestSocket(person_->Attrs->ByID(4), skMain, svOut);
  d_->Attrs->ByID(x_)->Sockets->SetSlot(2, srsInherited, stray);
  ExpectQX([&] { Alt().SocketOrigin(d_, x_, 2); }, "ошибка алгоритма или структур");
  Restart();  // the stray slot renumbered the socket it names
}

// --- renumbering attributes ---

TEST_F(DeclaredModelTest, MoveAttrOntoAnExistingSlotMergesTheSocketsAndFreesTheOldAttribute) {
  const int32_t p = AddAttr(a_, "p", Type(kIDTString))->IDA;
  const int32_t q = AddAttr(a_, "q", Type(kIDTString))->IDA;
  TSocket* from_p = Alt().CreateSocket(a_->IDT, p, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
  TSocket* from_q = Alt().CreateSocket(a_->IDT, q, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
  // References to "p": A's name attribute (D takes its own copy as its own), a link elsewhere.
  std::unique_ptr<TTypeProps> props = TypeProps(a_);
  props->NameAttr = p;
  Alt().SetTypeProps(a_->IDT, *props);
  ASSERT_EQ(d_->NameAttr, d_->Attrs->ByID(p));
  TSocket* elsewhere = AddTestSocket(person_->Attrs->ByID(4), skMain, svIn);
  elsewhere->GetA = a_->Attrs->ByID(p);
  elsewhere->GetS = from_p;
  TType* e = AddClass("E", {b_});

  Alt().MoveAttr(a_, p, q);
  TAttr* merged = a_->Attrs->ByID(q);
  // The old attribute's socket took IDS 1; the new one's own went out of its way.
  EXPECT_EQ(merged->Name, "q");
  EXPECT_EQ(SocketAt(a_, q, 1), from_p);
  EXPECT_EQ(SocketAt(a_, q, 2), from_q);
  EXPECT_EQ(from_p->IDS, 1);
  EXPECT_EQ(from_q->IDS, 2);
  for (int32_t ids : {1, 2}) EXPECT_EQ(SocketStateAt(a_, q, ids), srsBase);
  for (TType* t : {a_, b_, c_, d_, e}) {
    EXPECT_TRUE(t->Attrs->IsHole(p)) << t->Name;
    EXPECT_EQ(SocketAt(t, q, 1), from_p) << t->Name;
    EXPECT_EQ(SocketAt(t, q, 2), from_q) << t->Name;
  }
  EXPECT_EQ(b_->Attrs->ByID(q), merged);
  EXPECT_EQ(a_->NameAttr, merged);
  EXPECT_EQ(d_->NameAttr, d_->Attrs->ByID(q));
  EXPECT_EQ(elsewhere->GetA, merged);
  EXPECT_EQ(elsewhere->GetS, from_p);
}

TEST_F(DeclaredModelTest, MoveAttrToAFreeSlotCarriesTheAttributeAndItsSockets) {
  for (const bool into_hole : {false, true}) {
    Restart();
    TAttr* moved = AddAttr(a_, "p", Type(kIDTString));
    const int32_t p = moved->IDA;
    TSocket* socket = Alt().CreateSocket(a_->IDT, p, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
    TAttr* d_copy = d_->Attrs->ByID(p);
    const int32_t target = p + 2;
    // A hole already there, or slots still to come.
    if (into_hole) Alt().GrowAttrs(a_, target);
    Alt().MoveAttr(a_, p, target);
    const char* name = into_hole ? "into a hole" : "beyond the slots";
    EXPECT_EQ(a_->Attrs->ByID(target), moved) << name;
    EXPECT_EQ(moved->IDA, target) << name;
    EXPECT_EQ(a_->Attrs->StateOf(target), amrsBase) << name;
    EXPECT_EQ(moved->Name, "p") << name;
    for (TType* t : {b_, c_}) {
      EXPECT_EQ(t->Attrs->ByID(target), moved) << name << " " << t->Name;
      EXPECT_EQ(t->Attrs->SourceIDT(target), a_->IDT) << name;
    }
    EXPECT_EQ(d_->Attrs->StateOf(target), amrsRedefined) << name;
    EXPECT_EQ(SocketAt(d_, target, 1), socket) << name;
    EXPECT_NE(d_->Attrs->ByID(target), d_copy) << name;  // the copy merged into the new slot went
    for (TType* t : {a_, b_, c_, d_}) EXPECT_TRUE(t->Attrs->IsHole(p)) << name << " " << t->Name;
  }
}

// --- socket properties ---

TEST_F(DeclaredModelTest, SocketPropertiesResolveTheirLinksFromTheSocketsType) {
  TAttr* name = AddAttr(firm_, "name", Type(kIDTString));
  TSocket* source = Alt().CreateSocket(firm_->IDT, name->IDA, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
  TAttr* target = AddAttr(person_, "y", Type(kIDTString));
  TSocket* consumer =
      Alt().CreateSocket(person_->IDT, target->IDA, 0, *NewSocketProps(skMain, svIn, 2, 1))->ResolveSocket();
  TAttr* relation = AddAttr(person_, "firm", firm_, PhysicOutside);
  TType* branch = AddClass("Филиал", {firm_});  // a narrower class of the relation

  std::unique_ptr<TSocketProps> props = NewSocketProps(skTrpGet, svOut);
  props->GetA = name->IDA;
  props->GetS = source->IDS;
  props->SetA = target->IDA;
  props->SetS = consumer->IDS;
  props->GetCtxA = target->IDA;
  props->GetCtxS = consumer->IDS;
  props->UFlag = true;
  props->Element = 3;
  props->OutFunc().Index = EditTestFuncs().ProbeOut;
  TSocket* step = Alt().CreateSocket(person_->IDT, relation->IDA, 0, *props)->ResolveSocket();
  // Get: into the relation's class; set and context: in the socket's own type.
  EXPECT_EQ(step->GetA, name);
  EXPECT_EQ(step->GetS, source);
  EXPECT_EQ(step->SetA, target);
  EXPECT_EQ(step->SetS, consumer);
  EXPECT_EQ(step->GetCtxA, target);
  EXPECT_TRUE(step->Flag(kSocketUBit));
  EXPECT_EQ(step->Element, 3);
  ASSERT_NE(step->OutFunc(), nullptr);
  EXPECT_EQ(FuncRegIndex(step->OutFunc()), EditTestFuncs().ProbeOut);
  EXPECT_EQ(step->OutFunc()->Owner, relation);

  // With a restriction type the get link lies in that class, on its own copy of the attribute.
  props->SocketType = branch->IDT;
  Alt().SetSocketProps(person_->IDT, relation->IDA, step->IDS, *props);
  EXPECT_EQ(branch->Attrs->StateOf(name->IDA), amrsRedefined);
  EXPECT_EQ(step->GetA, branch->Attrs->ByID(name->IDA));
  EXPECT_EQ(step->GetS, source);
  EXPECT_EQ(step->SocketType, branch);
  EXPECT_EQ(firm_->Attrs->ByID(name->IDA), name);

  // Only the socket's origin may change it; equal properties change nothing anywhere.
  TType* sub = AddClass("Сотрудник", {person_});
  Alt().OwnAttr(sub, relation->IDA);
  ASSERT_EQ(SocketStateAt(sub, relation->IDA, step->IDS), srsInherited);
  props->Capture(*step);
  Alt().SetSocketProps(sub->IDT, relation->IDA, step->IDS, *props);
  props->Element = 4;
  ExpectQX([&] { Alt().SetSocketProps(sub->IDT, relation->IDA, step->IDS, *props); },
           "менять свойства можно только у базового сокета");
  EXPECT_EQ(step->Element, 3);
  ExpectQX([&] { Alt().SetSocketProps(person_->IDT, relation->IDA, 9, *props); }, "Сокет не найден");

  // A constant's snapshot read back and written with another change keeps its source functional.
  std::unique_ptr<TSocketProps> constant = NewSocketProps(skConstant, svIn, 2, 1);
  constant->SrcFunc().Index = EditTestFuncs().ProbeSource;
  TSocket* fed = Alt().CreateSocket(person_->IDT, target->IDA, 0, *constant)->ResolveSocket();
  TSocketProps read;
  read.Capture(*fed);
  read.Code3 = 5;
  Alt().SetSocketProps(person_->IDT, target->IDA, fed->IDS, read);
  EXPECT_EQ(fed->Code3, 5);
  EXPECT_EQ(FuncRegIndex(fed->SrcFunc()), EditTestFuncs().ProbeSource);
}

// --- deletion ---

TEST_F(DeclaredModelTest, DeletingASocketDeletesItsConglomerate) {
  Alt().BeginConglomerate();
  TSocket* socket = Alt().CreateSocket(a_->IDT, x_, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
  TAttr* partner = AddAttr(person_, "партнер", Type(kIDTString));
  Alt().EndConglomerate();
  Alt().BeginConglomerate();
  TSocket* loose = Alt().CreateSocket(a_->IDT, x_, 0, *NewSocketProps(skMain, svOut))->ResolveSocket();
  TAttr* kept = AddAttr(person_, "оставленный", Type(kIDTString));
  Alt().EndConglomerate();

  // Where the socket is only inherited, or alone, only that.
  Alt().DeleteSocket(d_, x_, false, socket->IDS);
  EXPECT_FALSE(socket->Deleted);
  Alt().DeleteSocket(a_, x_, true, loose->IDS);
  EXPECT_TRUE(loose->Deleted);
  EXPECT_FALSE(kept->Deleted);
  EXPECT_FALSE(partner->Deleted);

  Alt().DeleteSocket(a_, x_, false, socket->IDS);
  EXPECT_TRUE(socket->Deleted);
  EXPECT_TRUE(partner->Deleted);
  EXPECT_FALSE(a_->Attrs->ByID(x_)->Deleted);

  // The attribute's deletion deletes its sockets, and so their conglomerates.
  Restart();
  Alt().BeginConglomerate();
  TAttr* other = AddAttr(person_, "другой", Type(kIDTString));
  Alt().EndConglomerate();
  std::unique_ptr<TSocketProps> props = NewSocketProps(skMain, svOut);
  Alt().BeginConglomerate(static_cast<int32_t>(other->Revision));
  socket = Alt().CreateSocket(a_->IDT, x_, 0, *props)->ResolveSocket();
  Alt().EndConglomerate();
  Alt().DeleteAttr(a_, x_);
  EXPECT_TRUE(socket->Deleted);
  EXPECT_TRUE(other->Deleted);
}

// --- end to end ---

// A source built by snapshots (an outgoing socket and the consumer linked to it), the activity the
// consumer gets in the descendants, the source attribute renumbered: committed, saved in the
// background and read back from the stored image.
TEST_F(DeclaredModelTest, SocketEditsSurviveTheSaveAndAReload) {
  const TProbeSource source = AddProbeSource(a_, x_);
  const int32_t src = source.Src;
  const int32_t out_ids = source.Out;
  const int32_t in_ids = source.In;
  ASSERT_TRUE(Alt().CanActivate(d_, x_, in_ids));
  // The consumer is active in A and in D's copy.
  EXPECT_EQ(a_->Attrs->ByID(x_)->Sockets->MarksOf(in_ids), 0);
  EXPECT_EQ(d_->Attrs->ByID(x_)->Sockets->MarksOf(in_ids), 0);
  const int32_t moved_src = src + 3;
  Alt().MoveAttr(a_, src, moved_src);
  Alt().SetSocketActive(a_, x_, true, true, in_ids);
  ASSERT_EQ(d_->Attrs->ByID(x_)->Sockets->MarksOf(in_ids), 1);
  Commit();
  Restart();  // the stored image, read back

  TSocket* consumer = SocketAt(a_, x_, in_ids);
  ASSERT_NE(consumer, nullptr);
  EXPECT_EQ(consumer->GetA, a_->Attrs->ByID(moved_src));
  EXPECT_EQ(consumer->GetS, SocketAt(a_, moved_src, out_ids));
  ASSERT_NE(consumer->GetS, nullptr);
  EXPECT_EQ(consumer->GetS->SetS, consumer);
  EXPECT_EQ(consumer->Code2, 2);
  EXPECT_EQ(FuncRegIndex(consumer->GetS->OutFunc()), EditTestFuncs().ProbeOut);
  EXPECT_TRUE(a_->Attrs->IsHole(src));
  for (TType* t : {b_, c_, d_}) {
    EXPECT_EQ(SocketAt(t, x_, in_ids), consumer) << t->Name;
    EXPECT_EQ(t->Attrs->ByID(x_)->Sockets->MarksOf(in_ids), 1) << t->Name;
  }
  EXPECT_EQ(SocketStateAt(d_, x_, in_ids), srsInherited);
  // Active again, and only by the rules: the recalculation of A's family turns it on.
  Alt().RecalcSocketActivityTree(a_, x_, in_ids);
  EXPECT_EQ(a_->Attrs->ByID(x_)->Sockets->MarksOf(in_ids), 0);
}

}  // namespace
}  // namespace qx
