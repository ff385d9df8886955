// The links of sockets and the walks along their chains, the activity of source sockets and the
// queries over sockets. The chains are built by hand below the fixture's model; the functional
// they feed is the probe, whose parameter marks and answers each case switches one at a time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/tests/declared_model_fixture.h"
#include "metaedit/tests/relation_sockets.h"
#include "model/atoms/atoms_path.h"

namespace qx {
namespace {

using testing::AddTestChain;
using testing::AddTestSocket;
using testing::DeclaredModelTest;
using testing::EditTestFuncs;
using testing::ProbeAnswers;
using testing::TProbeAnswers;
using testing::ProbeOutDecl;
using testing::ProbeParam;

// The expected text is compared as a prefix, so whatever the error adds behind it does not matter
// to the test.
constexpr char kLoop[] = "Алгоритмическая ошибка ... цепочка сокетов замкнута в кольцо";

// Class "T" below the standard class with the consumer attribute "y" (a string whose main
// functional is the probe) and the relations "firm" and "firm2" to Firm; on Firm the source
// attribute "name" (a string) and the back relation "owner", held inside the object (an inner class
// reference).
struct TProbeModel {
  // The pointers belong to one built model. Rows that call Restart() build a new probe model
  // afterwards and take their pointers from that one.
  TType* t = nullptr;
  TAttr* y = nullptr;
  TAttr* firm = nullptr;
  TAttr* firm2 = nullptr;
  TAttr* name = nullptr;
  TAttr* owner = nullptr;
};

// The sockets of one chain: the consumer on "y", the get transport on the relation, the outgoing
// end on "name" and the set transport on "owner" that leads back.
struct TProbeChain {
  // The four sockets form a ring over two kinds of link. GetS leads from consumer to get to end,
  // and SetS leads from end to set to consumer. The transports also carry the opposite link: the
  // set link of get returns to consumer, and the get link of set returns to end.
  TSocket* consumer = nullptr;
  TSocket* get = nullptr;
  TSocket* end = nullptr;
  TSocket* set = nullptr;
};

// The rows write kinds, flags, elements and links straight into the sockets, so nothing is
// activated or recalculated until a case calls for it. A mark of 0 means the source is on and 1
// means it is off, which is why freshly built sources count as active.
class SocketActivityTest : public DeclaredModelTest {
protected:
  TProbeModel BuildProbeModel() {
    TProbeModel m;
    m.t = AddClass("T", {StandardClass()});
    m.y = AddAttr(m.t, "y", Type(kIDTString));
    // The 2 is the functional's index on the attribute. The sockets name the same index in Code2,
    // and the later property edits pass it to SetFuncIndex, so these places have to change
    // together.
    m.y->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, EditTestFuncs().Probe, 2, m.y));
    m.firm = AddAttr(m.t, "firm", firm_, PhysicOutside);
    m.firm2 = AddAttr(m.t, "firm2", firm_, PhysicOutside);
    m.name = AddAttr(firm_, "name", Type(kIDTString));
    // Being held inside the object matters to SourcesIndependent: with this attribute two chains
    // through different relations are independent, and once a row turns it into PhysicOutside they
    // are dependent.
    m.owner = AddAttr(firm_, "owner", m.t, PhysicSingle);
    return m;
  }
  // A new chain feeding parameter 1 of y's main functional through the relation.
  static TProbeChain AddConsumer(const TProbeModel& m, TAttr* relation) {
    TProbeChain c;
    // The helper returns the outgoing end, and the other sockets are found by following links from
    // it: the end's set link gives the set transport, that one's set link gives the consumer, and
    // the consumer's get link gives the get transport.
    c.end = AddTestChain(m.y, relation, m.owner, m.name);
    c.end->SetOutFunc(FuncManager().CreateFunc(fkOutgoing, EditTestFuncs().ProbeOut, 0, m.name));
    c.set = c.end->SetS;
    c.consumer = c.set->SetS;
    c.get = c.consumer->GetS;
    // Code2 = 2 picks y's functional of index 2 and Code1 = 1 its parameter 1. Two calls for one
    // model therefore feed the same parameter, which is what the cases on dependent sources need.
    c.consumer->Code2 = 2;
    c.consumer->Code1 = 1;
    return c;
  }
  // A constant socket on y feeding the same parameter, with no links.
  static TSocket* AddConstant(const TProbeModel& m, bool with_source) {
    // The constant sits on y beside any chain already there and has neither a get nor a set link,
    // so its value can come just from the source functional, if one is given.
    TSocket* s = AddTestSocket(m.y, skConstant, svIn);
    s->Code2 = 2;
    s->Code1 = 1;
    if (with_source) s->SetSrcFunc(FuncManager().CreateFunc(fkSource, EditTestFuncs().ProbeSource, 0, m.y));
    return s;
  }
  uint8_t MarkOf(const TType* type, const TAttr* attr, const TSocket* socket) {
    // The attribute is looked up again by number in the given type, so a type with its own copy
    // answers with the copy's mark and a sharing type with the mark of the shared attribute.
    return type->Attrs->ByID(attr->IDA)->Sockets->MarksOf(socket->IDS);
  }
};

// --- links ---

TEST_F(SocketActivityTest, StepsFollowTheLinksAndLeaveTheTypeThroughTransports) {
  const TProbeModel m = BuildProbeModel();
  const TProbeChain c = AddConsumer(m, m.firm);
  // The class derives from Firm, so it can stand in for Firm as a restriction type further down.
  TType* branch = AddClass("Филиал", {firm_});
  struct Triple {
    int32_t idt, ida, ids;
  };
  struct Row {
    const char* name;
    bool get;
    Triple from;
    bool stepped;
    Triple to;
  };
  const int32_t t = m.t->IDT;
  const int32_t f = firm_->IDT;
  const int32_t y = m.y->IDA;
  // A step changes the type in two cases: the get link of a get transport goes from T to Firm, and
  // the set link of a set transport goes from Firm back to T. The opposite link of the same
  // transport stays in its type, as does the consumer's get link. A missing link and an unknown
  // socket number both answer false without an error.
  const std::vector<Row> rows = {
      {"the consumer's get link stays in the type", true, {t, y, c.consumer->IDS}, true, {t, m.firm->IDA, c.get->IDS}},
      {"a get transport goes into the relation's class", true, {t, m.firm->IDA, c.get->IDS}, true,
       {f, m.name->IDA, c.end->IDS}},
      {"a get transport's set link stays", false, {t, m.firm->IDA, c.get->IDS}, true, {t, y, c.consumer->IDS}},
      {"a set transport goes into its attribute's class", false, {f, m.owner->IDA, c.set->IDS}, true,
       {t, y, c.consumer->IDS}},
      {"a set transport's get link stays", true, {f, m.owner->IDA, c.set->IDS}, true, {f, m.name->IDA, c.end->IDS}},
      {"the end has no get link", true, {f, m.name->IDA, c.end->IDS}, false, {}},
      {"the consumer has no set link", false, {t, y, c.consumer->IDS}, false, {}},
      {"no socket there", true, {t, y, 99}, false, {}},
  };
  for (const Row& row : rows) {
    Triple got{};
    const bool stepped = row.get ? Alt().GetStep(row.from.idt, row.from.ida, row.from.ids, got.idt, got.ida, got.ids)
                                 : Alt().SetStep(row.from.idt, row.from.ida, row.from.ids, got.idt, got.ida, got.ids);
    EXPECT_EQ(stepped, row.stepped) << row.name;
    // After a refused step the three outputs are not compared, so the cases promise nothing about
    // their contents.
    if (!row.stepped) continue;
    EXPECT_EQ(got.idt, row.to.idt) << row.name;
    EXPECT_EQ(got.ida, row.to.ida) << row.name;
    EXPECT_EQ(got.ids, row.to.ids) << row.name;
  }
  // A restriction type takes the get transport there instead.
  c.get->SocketType = branch;
  // The socket and attribute reached are still those of Firm's "name", so the type number is what
  // tells the two walks apart: Филиал in place of Firm.
  Triple got{};
  ASSERT_TRUE(Alt().GetStep(t, m.firm->IDA, c.get->IDS, got.idt, got.ida, got.ids));
  EXPECT_EQ(got.idt, branch->IDT);
  // The restriction has to go again, because the walks below expect to arrive in Firm and not in
  // the derived class.
  c.get->SocketType = nullptr;

  // The chain ends, both ways.
  Alt().FollowGetChain(t, y, c.consumer->IDS, got.idt, got.ida, got.ids);
  // The walk takes two steps, from the consumer on y to the transport on "firm" and on to "name"
  // in Firm, and stops there because the end has no get link.
  EXPECT_EQ(got.idt, f);
  EXPECT_EQ(got.ida, m.name->IDA);
  EXPECT_EQ(got.ids, c.end->IDS);
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  EXPECT_EQ(Alt().GetChainEnd(t, c.consumer, end_type, end_attr), c.end);
  EXPECT_EQ(end_type, firm_);
  EXPECT_EQ(end_attr, m.name);
  TSocket* back = nullptr;
  // This is the way back: from the end on "name" through the set transport on "owner" to the
  // consumer on y in T. The output arguments come as socket, attribute, type, while GetChainEnd
  // returns the socket and takes type before attribute.
  Alt().SetChainEnd(f, m.name->IDA, c.end->IDS, back, end_attr, end_type);
  EXPECT_EQ(back, c.consumer);
  EXPECT_EQ(end_attr, m.y);
  EXPECT_EQ(end_type, m.t);
  EXPECT_EQ(Alt().GetChainEnd(t, c.end, end_type, end_attr), nullptr);  // nothing to follow

  // A transport of no known kind.
  for (const bool get : {true, false}) {
    // The kind is broken at the start of each pass and put back at its end, so that the second
    // direction starts from a valid get transport and fails for the same reason as the first.
    c.get->Kind = 7;
    ExpectQX(
        [&] {
          if (get)
            Alt().GetStep(t, m.firm->IDA, c.get->IDS, got.idt, got.ida, got.ids);
          else
            Alt().SetStep(t, m.firm->IDA, c.get->IDS, got.idt, got.ida, got.ids);
        },
        "CASE OUT OF RANGE: Socket.Kind");
    c.get->Kind = skTrpGet;
  }
}

TEST_F(SocketActivityTest, AChainThatLoopsBackEndsWithTheAlgorithmError) {
  const TProbeModel m = BuildProbeModel();
  TAttr* src = AddAttr(m.t, "src", Type(kIDTString));
  TSocket* first = AddTestSocket(m.y, skMain, svIn);
  TSocket* second = AddTestSocket(src, skMain, svOut);
  // Both links are closed into a ring, y to src and back to y, so walks along the get links and
  // walks along the set links fail to find an end alike.
  for (int link : {0, 1}) {
    testing::LinkTestSocket(first, link, src, second);
    testing::LinkTestSocket(second, link, m.y, first);
  }
  first->Code2 = 2;
  first->Code1 = 1;
  const int32_t t = m.t->IDT;
  int32_t i = 0, a = 0, s = 0;
  TType* type = nullptr;
  TAttr* attr = nullptr;
  TSocket* socket = nullptr;
  // The outputs i, a, s, type, attr and socket are shared by the walks and not checked, since each
  // walk is expected to end in an error and not in a result.
  const std::vector<std::pair<const char*, std::function<void()>>> walks = {
      {"FollowGetChain", [&] { Alt().FollowGetChain(t, m.y->IDA, first->IDS, i, a, s); }},
      {"FollowSetChain", [&] { Alt().FollowSetChain(t, m.y->IDA, first->IDS, i, a, s); }},
      {"GetChainEnd", [&] { Alt().GetChainEnd(t, first, type, attr); }},
      {"SetChainEnd", [&] { Alt().SetChainEnd(t, m.y->IDA, first->IDS, socket, attr, type); }},
      {"ChainDirection", [&] { TMetaStructAlteration::ChainDirection(first); }},
      {"ChainHasMultiAttr", [&] { TMetaStructAlteration::ChainHasMultiAttr(first); }},
      {"ChainHasFlag0", [&] { TMetaStructAlteration::ChainHasFlag0(first); }},
      {"MaxLinkedElementCount", [&] { TMetaStructAlteration::MaxLinkedElementCount(m.y, first); }},
      {"CanActivate", [&] { Alt().CanActivate(m.t, m.y->IDA, first->IDS); }},
  };
  // Searching backwards from position 0 can match at the very start of the text only, so 0 means
  // the error begins with kLoop. The walk in the failure message is run a second time, but just
  // when the comparison has failed.
  for (const auto& [name, walk] : walks) EXPECT_EQ(ErrorOf(walk).rfind(kLoop, 0), 0u) << name << ": " << ErrorOf(walk);
  Restart();  // the loop is not the stored model's
}

// --- where a chain leads ---

TEST_F(SocketActivityTest, ChainDirectionReadsTheFlagsAlongTheChain) {
  struct Row {
    const char* name;
    std::function<void(TProbeChain&)> mark;
    int32_t direction;
  };
  // The answers follow from the flags like this: S on the last socket gives 0, even with U on the
  // get transport; without that S, U or R on a transport gives 1; with neither it is 2. U on the
  // consumer itself does not count as a mark on the way, so that row stays at 2.
  const std::vector<Row> rows = {
      {"nothing marked", [](TProbeChain&) {}, 2},
      {"a constant", [](TProbeChain& c) { c.consumer->Kind = skConstant; }, 2},
      {"S on the chain's last socket", [](TProbeChain& c) { c.end->SetFlag(kSocketSBit, true); }, 0},
      {"S on the last socket, U on the way",
       [](TProbeChain& c) {
         c.end->SetFlag(kSocketSBit, true);
         c.get->SetFlag(kSocketUBit, true);
       },
       0},
      {"U on the get transport", [](TProbeChain& c) { c.get->SetFlag(kSocketUBit, true); }, 1},
      {"R on the end's set transport", [](TProbeChain& c) { c.set->SetFlag(kSocketRBit, true); }, 1},
      {"U on the consumer, no transport", [](TProbeChain& c) { c.consumer->SetFlag(kSocketUBit, true); }, 2},
  };
  for (const Row& row : rows) {
    // The flags set by one row would stay in the sockets for the next, so the model is thrown away
    // and built again before a row marks its chain.
    Restart();
    const TProbeModel m = BuildProbeModel();
    TProbeChain c = AddConsumer(m, m.firm);
    row.mark(c);
    EXPECT_EQ(TMetaStructAlteration::ChainDirection(c.consumer), row.direction) << row.name;
  }
}

// --- whether a socket can be active ---

TEST_F(SocketActivityTest, EachTestOfCanActivateRefusesAlone) {
  struct Row {
    const char* name;
    std::function<void(const TProbeModel&, TProbeChain&)> change;
    bool can;
  };
  // The two references are taken once and used by rows that run after ResetProbes, so the reset
  // has to refill the same objects and not replace them.
  TProbeAnswers& answers = ProbeAnswers();
  TInParam& param = ProbeParam();
  // The constant takes the consumer's place in the local chain, and the loop below then asks about
  // the constant's number. The old consumer and its links stay on y but are not asked about.
  const auto make_constant = [&](const TProbeModel& m, TProbeChain& c, bool with_source) {
    c.consumer = AddConstant(m, with_source);
    answers.ParamShapes = kShapesSingleSimple;
  };
  // "as built" is the base: it can be active, so a refusing row fails because of what it changes.
  // Where a row has to change more than one thing, a twin row with one difference is accepted,
  // which shows the deciding value. The numbers in the names group the rows by the test they aim
  // at.
  const std::vector<Row> rows = {
      {"as built", [](auto&, auto&) {}, true},
      {"the functional is not an incoming one",
       [](const TProbeModel& m, TProbeChain&) {
         m.y->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, EditTestFuncs().Calc, 2, m.y));
       },
       false},
      {"the functional has no such parameter", [](auto&, TProbeChain& c) { c.consumer->Code1 = 2; }, false},
      {"1: the outgoing functional delivers several values",
       [&](auto&, auto&) {
         answers.OutShapes = 152;
         answers.ParamShapes = kShapesSingleSimple;
       },
       false},
      {"1: without one, the end attribute's single value",
       [&](auto&, TProbeChain& c) {
         // The outgoing functional's shapes stay as unsuitable as in the row before. That the
         // answer turns to true shows they are no longer asked once the end has no functional, and
         // that the single value of "name" counts instead.
         answers.OutShapes = 152;
         answers.ParamShapes = kShapesSingleSimple;
         c.end->SetOutFunc(nullptr);
       },
       true},
      {"1: a constant's source functional", [&](const TProbeModel& m, TProbeChain& c) { make_constant(m, c, true); },
       true},
      {"1: a constant's source of several values",
       [&](const TProbeModel& m, TProbeChain& c) {
         make_constant(m, c, true);
         answers.SourcePhysic = PhysicMulti1;
       },
       false},
      {"1: a constant without source functional",
       [&](const TProbeModel& m, TProbeChain& c) { make_constant(m, c, false); }, false},
      {"2: a reverse the parameter cannot run",
       [&](auto&, TProbeChain& c) {
         // The reverse flag alone is accepted, as the next row but one proves, so the refusal
         // comes from taking ParamOpt4 away.
         c.consumer->SetFlag(kSocketReverseBit, true);
         param.ParamOpt4 = 0;
       },
       false},
      {"2: a reverse it can run", [](auto&, TProbeChain& c) { c.consumer->SetFlag(kSocketReverseBit, true); }, true},
      {"2: a reverse through a list without iterative reverse",
       [&](const TProbeModel& m, TProbeChain& c) {
         // The list on "firm" would be refused for a parameter of one value, as a row of group 3
         // shows, so ParamMulti is set to 1 to get past that. ParamOpt5 is then the one difference
         // from the accepted row that follows.
         c.consumer->SetFlag(kSocketReverseBit, true);
         m.firm->Physic = PhysicMulti2Outside;
         param.ParamMulti = 1;
         param.ParamOpt5 = 0;
       },
       false},
      {"2: a reverse through a list with iterative reverse",
       [&](const TProbeModel& m, TProbeChain& c) {
         c.consumer->SetFlag(kSocketReverseBit, true);
         m.firm->Physic = PhysicMulti2Outside;
         param.ParamMulti = 1;
       },
       true},
      {"3: a list on the way into one value",
       [](const TProbeModel& m, auto&) { m.firm->Physic = PhysicMulti2Outside; }, false},
      {"3: a whole array into one value",
       [](auto&, TProbeChain& c) { c.consumer->SetFlag(kSocketWholeArrayBit, true); }, false},
      {"3: a whole array into element 0 of an array",
       [](const TProbeModel& m, TProbeChain& c) {
         // The flag that was refused in the row before is accepted here because y itself is now an
         // array; the consumer's Element is left as built.
         c.consumer->SetFlag(kSocketWholeArrayBit, true);
         m.y->Physic = PhysicFlagged;
       },
       true},
      {"4: no first permission, no U on the way",
       [&](auto&, TProbeChain& c) {
         // S on the end gives direction 0, the case in which the first two permissions matter.
         // ParamOpt1 is the first; taking it away refuses the source unless the way carries the
         // right marks, as the rows below show.
         c.end->SetFlag(kSocketSBit, true);
         param.ParamOpt1 = 0;
       },
       false},
      {"4: no first permission, U on the get transport",
       [&](auto&, TProbeChain& c) {
         c.end->SetFlag(kSocketSBit, true);
         c.get->SetFlag(kSocketUBit, true);
         param.ParamOpt1 = 0;
       },
       true},
      {"4: no first permission, U on the set transport too",
       [&](auto&, TProbeChain& c) {
         // U on the get transport alone made up for the missing permission in the row above. With
         // U on the set transport as well the source is refused again, so the marks of both sides
         // are weighed together.
         c.end->SetFlag(kSocketSBit, true);
         c.get->SetFlag(kSocketUBit, true);
         c.set->SetFlag(kSocketUBit, true);
         param.ParamOpt1 = 0;
       },
       false},
      {"4: a list on the way into several values, marked on the set side",
       [&](const TProbeModel& m, TProbeChain& c) {
         // Both permissions are missing, and the marks stand on the set side instead of the get
         // side. Together with a list on the way and a parameter that takes several values this is
         // still accepted.
         c.end->SetFlag(kSocketSBit, true);
         c.set->SetFlag(kSocketUBit, true);
         c.set->SetFlag(kSocketRBit, true);
         m.firm->Physic = PhysicMulti2Outside;
         param.ParamMulti = 1;
         param.ParamOpt1 = param.ParamOpt2 = 0;
       },
       true},
      {"4: no second permission, no R on the way",
       [&](auto&, TProbeChain& c) {
         c.end->SetFlag(kSocketSBit, true);
         param.ParamOpt2 = 0;
       },
       false},
      {"4: no second permission, R on the get transport",
       [&](auto&, TProbeChain& c) {
         // R does for the second permission what U does for the first: with ParamOpt2 gone, the
         // mark on the get transport is enough.
         c.end->SetFlag(kSocketSBit, true);
         c.get->SetFlag(kSocketRBit, true);
         param.ParamOpt2 = 0;
       },
       true},
      {"5: a marked step, the code refused",
       [&](auto&, TProbeChain& c) {
         // No S is set here, so U on the get transport gives direction 1. The functional's own
         // answer on the code then decides: refused here, accepted in the next row, which differs
         // in nothing else.
         c.get->SetFlag(kSocketUBit, true);
         answers.AcceptsCode = false;
       },
       false},
      {"5: a marked step, the code accepted", [](auto&, TProbeChain& c) { c.get->SetFlag(kSocketUBit, true); }, true},
      {"5: the source's veto without the third permission",
       [&](auto&, TProbeChain& c) {
         // The veto is set on the shared declaration of the outgoing functional and refuses only
         // together with the missing ParamOpt3; the following row keeps the veto and the
         // permission and is accepted.
         c.end->SetFlag(kSocketSBit, true);
         param.ParamOpt3 = 0;
         ProbeOutDecl().NoOldValue = 1;
       },
       false},
      {"5: the source's veto with the third permission",
       [](auto&, TProbeChain& c) {
         c.end->SetFlag(kSocketSBit, true);
         ProbeOutDecl().NoOldValue = 1;
       },
       true},
      {"6: a number wanted", [&](auto&, auto&) { answers.ParamTypeIDT = 15; }, false},
      {"6: an ancestor of the string wanted", [&](auto&, auto&) { answers.ParamTypeIDT = 2; }, true},
      {"6: a class wanted, a wider class delivered",
       [&, this](auto&, auto&) {
         // Types need to be related, and the delivered one may be the wider: the standard class is
         // accepted where Person's type is wanted, while Firm, which is not related to it, is
         // refused in the next row. The string row above shows the other direction, with the
         // ancestor on the wanting side.
         answers.ParamTypeIDT = person_->IDT;
         answers.OutTypeIDT = kIDTStandardClass;
       },
       true},
      {"6: a class wanted, another class delivered",
       [&, this](auto&, auto&) {
         answers.ParamTypeIDT = person_->IDT;
         answers.OutTypeIDT = firm_->IDT;
       },
       false},
      {"7: intervals only", [&](auto&, auto&) { answers.ParamShapes = kShapesSingleInterval; }, false},
      {"7: list answer 1", [&](auto&, auto&) { answers.ParamMode = 1; }, false},
      {"7: list answer 1, the outgoing functional allows it",
       [&](auto&, auto&) {
         // Mode 1 was refused in the row above; AllowsMulti on the outgoing declaration is what
         // lifts the refusal.
         answers.ParamMode = 1;
         ProbeOutDecl().AllowsMulti = 1;
       },
       true},
      {"no functional fed: related value types",
       [](const TProbeModel& m, TProbeChain& c) {
         // With Code2 = 4 the number in Code1 is the UID of an attribute and no longer a parameter
         // number. "name" holds a string as y does and is accepted; the next row names "firm", a
         // relation to a class, and is refused.
         c.consumer->Code2 = 4;
         c.consumer->Code1 = static_cast<int32_t>(m.name->UID);
       },
       true},
      {"no functional fed: unrelated value types",
       [](const TProbeModel& m, TProbeChain& c) {
         c.consumer->Code2 = 4;
         c.consumer->Code1 = static_cast<int32_t>(m.firm->UID);
       },
       false},
  };
  for (const Row& row : rows) {
    Restart();
    testing::ResetProbes();
    const TProbeModel m = BuildProbeModel();
    TProbeChain c = AddConsumer(m, m.firm);
    row.change(m, c);
    // The consumer is read after the row's change, because the rows on constants put another
    // socket into the chain.
    EXPECT_EQ(Alt().CanActivate(m.t, m.y->IDA, c.consumer->IDS), row.can) << row.name;
  }
}

// --- activation ---

TEST_F(SocketActivityTest, ASecondSourceOfOneParameterIsActivatedOnlyWhenIndependent) {
  struct Row {
    const char* name;
    bool other_relation;  // the second chain runs through "firm2"
    bool several;         // the parameter takes several values
    uint8_t mark;
  };
  // In the second row both chains run through "firm" into a parameter of one value, so the second
  // source stays at mark 1 and one line is logged. Going through "firm2", or letting the parameter
  // take several values, brings the mark to 0 with no line.
  for (const Row& row : {Row{"independent", true, false, 0}, Row{"dependent", false, false, 1},
                         Row{"dependent, several values taken", false, true, 0}}) {
    Restart();
    testing::ResetProbes();
    ProbeParam().ParamMulti = row.several ? 1 : 0;
    const TProbeModel m = BuildProbeModel();
    const TProbeChain first = AddConsumer(m, m.firm);
    const TProbeChain second = AddConsumer(m, row.other_relation ? m.firm2 : m.firm);
    // The second source is switched off by hand first, because a new socket starts with mark 0 and
    // the activation would otherwise have nothing to change.
    m.y->Sockets->SetMarks(second.consumer->IDS, 1);
    // The lines are counted after the model is built, so what the log already holds does not count
    // as the activation's own message.
    const size_t logged = Logged().size();
    Alt().SetSocketActive(m.t, m.y->IDA, true, false, second.consumer->IDS);
    EXPECT_EQ(MarkOf(m.t, m.y, second.consumer), row.mark) << row.name;
    EXPECT_EQ(MarkOf(m.t, m.y, first.consumer), 0) << row.name;
    const std::vector<std::string> lines = Logged();
    if (row.mark == 1) {
      ASSERT_EQ(lines.size(), logged + 1) << row.name;
      EXPECT_EQ(lines.back(), "источник не может быть активирован") << row.name;
    } else {
      EXPECT_EQ(lines.size(), logged) << row.name;
    }
  }
  // Switching off always goes; a socket that is no source is refused with its own line.
  Restart();
  const TProbeModel m = BuildProbeModel();
  const TProbeChain c = AddConsumer(m, m.firm);
  // The fourth argument asks for switching off: false in the loop above activates, true here
  // leaves mark 1. Further down the same request for the outgoing end is refused, so its mark
  // stays 0 and the log gets the line.
  Alt().SetSocketActive(m.t, m.y->IDA, true, true, c.consumer->IDS);
  EXPECT_EQ(MarkOf(m.t, m.y, c.consumer), 1);
  Alt().SetSocketActive(firm_, m.name->IDA, true, true, c.end->IDS);
  EXPECT_EQ(Logged().back(), "сокет не является началом источника данных");
  EXPECT_EQ(firm_->Attrs->ByID(m.name->IDA)->Sockets->MarksOf(c.end->IDS), 0);
}

// A source in A, shared by B and C; D and E below B have copies of the attribute. When the main
// functional changes class, the source goes off everywhere, E's copy included, which sits below B
// (whose mark is A's).
TEST_F(SocketActivityTest, ASwitchReachesCopiesBelowADescendantThatSharesTheAttribute) {
  const int32_t ids = AddProbeSource(a_, x_).In;
  TType* e = AddClass("E", {b_});
  // E gets an attribute object of its own here, with its own marks. A switch that stopped at B,
  // because B merely shares A's object, would leave this copy on.
  Alt().OwnAttr(e, x_);
  for (TType* t : {a_, d_, e}) ASSERT_EQ(t->Attrs->ByID(x_)->Sockets->MarksOf(ids), 0) << t->Name;

  // The properties are fetched, changed and handed back through SetAttrProps, so the change takes
  // the editor's path with its recalculation, unlike a direct SetCalcFunc on the attribute.
  std::unique_ptr<TAttrProps> calc = AttrProps(a_, x_);
  calc->SetFuncIndex(2, EditTestFuncs().Other);
  Alt().SetAttrProps(a_->IDT, x_, *calc);
  for (TType* t : {a_, b_, c_, d_, e}) EXPECT_EQ(t->Attrs->ByID(x_)->Sockets->MarksOf(ids), 1) << t->Name;
  // Equal pointers show that B still shares A's attribute: the switch reached the types below B
  // without giving B a copy.
  EXPECT_EQ(b_->Attrs->ByID(x_), a_->Attrs->ByID(x_));

  // A copy takes a source of its origin's functional line only: its class or a subclass of it.
  struct Row {
    int32_t origin;  // the functional in A
    int32_t copy;    // the functional in D's copy
    uint8_t mark;
  };
  const testing::TEditTestFuncs& f = EditTestFuncs();
  // The origin's functional is the bound. A copy with the subclass of Probe under an origin with
  // Probe is on. Swapped round, the copy has the wider class and is off, and so is a copy with the
  // unrelated Calc.
  for (const Row& row : {Row{f.Probe, f.ProbeSub, 0}, Row{f.ProbeSub, f.Probe, 1}, Row{f.Probe, f.Calc, 1}}) {
    calc = AttrProps(a_, x_);
    calc->SetFuncIndex(2, row.origin);
    Alt().SetAttrProps(a_->IDT, x_, *calc);
    // The source in A has to be on again before the copy is judged, because the change of
    // functional above switched it off; the assertion after it guards that precondition.
    Alt().SetSocketActive(a_, x_, true, false, ids);
    ASSERT_EQ(a_->Attrs->ByID(x_)->Sockets->MarksOf(ids), 0) << row.copy;
    TAttr* copy = d_->Attrs->ByID(x_);
    copy->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, row.copy, 2, copy));
    // The mark starts at 1, so in the first row the recalculation has to switch the copy on and
    // cannot pass by leaving it alone. ShouldBeActive is asked before that and answers without
    // relying on the mark, since it says true while the mark is still 1.
    copy->Sockets->SetMarks(ids, 1);
    EXPECT_EQ(Alt().ShouldBeActive(d_, x_, ids), row.mark == 0) << row.copy;
    Alt().RecalcSocketActivity(d_, x_, ids);
    EXPECT_EQ(copy->Sockets->MarksOf(ids), row.mark) << row.copy;
  }
}

TEST_F(SocketActivityTest, ActivityLockedIsRecalculatedAtTheUnlockAndNotCopiedIntoSharers) {
  const TProbeModel m = BuildProbeModel();
  TType* sub = AddClass("U", {m.t});
  const TProbeChain first = AddConsumer(m, m.firm);
  // Both chains go through "firm" into the same parameter, and no activation has looked at them,
  // so both have mark 0. That is a state the rules would not allow, which makes the later
  // recalculation visible.
  const TProbeChain second = AddConsumer(m, m.firm);  // dependent on the first, yet on
  ASSERT_EQ(MarkOf(m.t, m.y, second.consumer), 0);
  ASSERT_EQ(sub->Attrs->ByID(m.y->IDA), m.y);

  Alt().LockActivity();
  // Under the lock the request is kept and the mark stays 0. It is carried out by UnlockActivity,
  // which turns the second source off; the first was not asked for and stays on.
  Alt().RecalcSocketActivityTree(m.t, m.y->IDA, second.consumer->IDS);
  EXPECT_EQ(MarkOf(m.t, m.y, second.consumer), 0);
  Alt().UnlockActivity();
  EXPECT_EQ(MarkOf(m.t, m.y, second.consumer), 1);
  EXPECT_EQ(MarkOf(m.t, m.y, first.consumer), 0);
  // U shares T's attribute and with it the mark; it gets no copy of its own, though the rules
  // answer for a type that shares a socket's attribute that it should be active.
  EXPECT_EQ(sub->Attrs->ByID(m.y->IDA), m.y);
  EXPECT_EQ(sub->Attrs->StateOf(m.y->IDA), amrsInherited);
  // The mark lives in the attribute that T and U share. T needs 1 and the answer for U is on, so
  // writing U's answer would either undo T's mark or force a copy on U; the recalculation must
  // pass sharers by.
  EXPECT_TRUE(Alt().ShouldBeActive(sub, m.y->IDA, second.consumer->IDS));
  EXPECT_FALSE(Alt().ShouldBeActive(m.t, m.y->IDA, second.consumer->IDS));
}

// --- independence ---

TEST_F(SocketActivityTest, SourcesIndependent) {
  struct Row {
    const char* name;
    bool other_relation;  // the second chain runs through "firm2"
    std::function<void(const TProbeModel&, TProbeChain&, TProbeChain&)> change;
    bool independent;
    // A text here means the call must raise it, and the independent value of that row is then not
    // looked at. An empty text means the call returns an answer.
    std::string error;
  };
  const auto make_array = [](const TProbeModel& m, TProbeChain& a, TProbeChain& b) {
    m.y->Physic = PhysicFlagged;
    a.consumer->Element = 1;
    b.consumer->Element = 2;
    // Without get links the elements alone have to settle the question. For elements 1 and 2 they
    // do; when the error row below sets both to 1, nothing is left to compare and the algorithm
    // error is raised.
    a.consumer->GetS = b.consumer->GetS = nullptr;  // no chain to walk
  };
  const std::vector<Row> rows = {
      {"the same socket twice", false, [](auto&, TProbeChain& a, TProbeChain& b) { b.consumer = a.consumer; }, false,
       "AIDS1 = AIDS2"},
      {"the first is no source", false, [](auto&, TProbeChain& a, auto&) { a.consumer->Vector = svOut; }, false,
       "not SocketIsSource(Socket1)"},
      {"the second is no source", false, [](auto&, auto&, TProbeChain& b) { b.consumer->Kind = skTrpGet; }, false,
       "not SocketIsSource(Socket2)"},
      {"different elements of an array", false, make_array, true, ""},
      {"the same element of an array, nothing to walk", false,
       [&](const TProbeModel& m, TProbeChain& a, TProbeChain& b) {
         // make_array gives the sockets elements 1 and 2, so the second element must be set back
         // to 1 after it, not before.
         make_array(m, a, b);
         b.consumer->Element = 1;
       },
       false, "Алгоритмическая ошибка ... выход из функции должен быть осуществлен до данной точки"},
      {"a constant", false, [](const TProbeModel&, TProbeChain&, TProbeChain& b) { b.consumer->Kind = skConstant; }, false,
       ""},
      {"through the same relation", false, [](auto&, auto&, auto&) {}, false, ""},
      {"through the same relation, far sockets of different elements", false,
       [](auto&, TProbeChain&, TProbeChain& b) { b.set->Element = 2; }, true, ""},
      {"through unrelated restriction types", false,
       [this](auto&, TProbeChain& a, TProbeChain& b) {
         a.get->SocketType = person_;
         b.get->SocketType = firm_;
       },
       true, ""},
      {"through the same restriction type", false,
       [this](auto&, TProbeChain& a, TProbeChain& b) { a.get->SocketType = b.get->SocketType = firm_; }, false, ""},
      {"through different relations", true, nullptr, true, ""},
      {"through different relations, the far attribute held outside", true,
       [](const TProbeModel& m, auto&, auto&) { m.owner->Physic = PhysicOutside; }, false, ""},
  };
  for (const Row& row : rows) {
    Restart();
    const TProbeModel m = BuildProbeModel();
    TProbeChain a = AddConsumer(m, m.firm);
    TProbeChain b = AddConsumer(m, row.other_relation ? m.firm2 : m.firm);
    // Rows without a change hold an empty function, and calling one would throw, hence the test.
    if (row.change) row.change(m, a, b);
    const auto call = [&] { return Alt().SourcesIndependent(m.t, m.y->IDA, a.consumer->IDS, b.consumer->IDS); };
    if (!row.error.empty()) {
      ExpectQX([&] { call(); }, row.error);
      continue;
    }
    EXPECT_EQ(call(), row.independent) << row.name;
  }
}

// --- queries ---

TEST_F(SocketActivityTest, PhysicAllowedReadsTheShapesOfTheMask) {
  struct Row {
    uint8_t physic;
    uint8_t mask;
    bool allowed;
  };
  // A mask must fit in two ways at once. PhysicSingle passes with 32 and 8, but fails with 32
  // alone and with 16 and 8; the two list kinds pass with 16 and 8; PhysicInterval needs 4 where
  // the simple value needs 8. Adding 64 to a mask that fits PhysicSingle makes it fail. The last
  // row is refused without an error, although its element kind is unknown.
  for (const Row& row : {Row{PhysicSingle, 32 | 8, true}, Row{PhysicSingle, 32, false}, Row{PhysicSingle, 16 | 8, false},
                         Row{PhysicOutside, 32 | 8, true}, Row{PhysicMulti1, 16 | 8, true},
                         Row{PhysicMulti2Outside, 16 | 8, true}, Row{PhysicMulti1, 32 | 8, false},
                         Row{PhysicInterval, 32 | 4, true}, Row{PhysicInterval, 32 | 8, false},
                         Row{PhysicSingle, 64 | 32 | 8, false}, Row{MakeValuePhysic(0, 3, 0, 0), 64 | 16, false}})
    EXPECT_EQ(TMetaStructAlteration::PhysicAllowed(row.physic, row.mask), row.allowed)
        << int(row.physic) << " " << int(row.mask);
  // The same unknown element kind as in the last row now meets a mask that lets the check get as
  // far as the element, and there it is an error instead of a refusal.
  ExpectQX([] { TMetaStructAlteration::PhysicAllowed(MakeValuePhysic(0, 3, 0, 0), 32 | 16 | 8 | 4); },
           "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)");
}

TEST_F(SocketActivityTest, MaxLinkedElementCountTakesTheWidestMarkedSocket) {
  struct Row {
    const char* name;
    std::function<void(const TProbeModel&, TProbeChain&)> mark;
    int32_t count;
  };
  const auto whole = [](TSocket* s) { s->SetFlag(kSocketWholeArrayBit, true); };
  // The attributes get different counts, so a result tells which one was taken: y 2, "name" 3,
  // "firm" 4, "owner" 5 and the two context attributes 6 and 7. Sockets without the flag add
  // nothing, hence 0 for the unmarked chain, and with "name" and "owner" both marked the larger,
  // 5, wins.
  const std::vector<Row> rows = {
      {"nothing marked", [](auto&, auto&) {}, 0},
      {"the socket itself", [&](auto&, TProbeChain& c) { whole(c.consumer); }, 2},
      {"the get transport", [&](auto&, TProbeChain& c) { whole(c.get); }, 4},
      {"the chain's end", [&](auto&, TProbeChain& c) { whole(c.end); }, 3},
      {"the end's set link", [&](auto&, TProbeChain& c) { whole(c.set); }, 5},
      {"the end and its set link", [&](auto&, TProbeChain& c) { whole(c.end), whole(c.set); }, 5},
      {"the socket's context chain",
       [&](const TProbeModel& m, TProbeChain& c) {
         TAttr* ctx = AddAttr(m.t, "ctx", Type(kIDTString));
         ctx->ElementCount = 6;
         // Link 2 is the context link, read back as GetCtxS on the next line. It is neither the
         // get nor the set link, so the chain itself stays as built.
         testing::LinkTestSocket(c.consumer, 2, ctx, AddTestSocket(ctx, skParam, svOut));
         whole(c.consumer->GetCtxS);
       },
       6},
      {"the end's context chain",
       [&](const TProbeModel&, TProbeChain& c) {
         TAttr* ctx = AddAttr(firm_, "ctx", Type(kIDTString));
         ctx->ElementCount = 7;
         testing::LinkTestSocket(c.end, 2, ctx, AddTestSocket(ctx, skParam, svOut));
         whole(c.end->GetCtxS);
       },
       7},
  };
  for (const Row& row : rows) {
    Restart();
    const TProbeModel m = BuildProbeModel();
    TProbeChain c = AddConsumer(m, m.firm);
    m.y->ElementCount = 2;
    m.name->ElementCount = 3;
    m.firm->ElementCount = 4;
    m.owner->ElementCount = 5;
    row.mark(m, c);
    EXPECT_EQ(TMetaStructAlteration::MaxLinkedElementCount(m.y, c.consumer), row.count) << row.name;
  }
}

TEST_F(SocketActivityTest, AnEmbeddingPathIsMatchedStepByStep) {
  struct Row {
    const char* name;
    std::vector<TAtomStep> steps;
    std::function<void(const TProbeModel&, TProbeChain&)> change;
    bool matches;
  };
  // This model serves to learn the attribute numbers used in the paths. Its pointers are not used
  // after the first Restart; the numbers are, so BuildProbeModel must give "firm" and "firm2" the
  // same numbers each time it runs.
  const TProbeModel m0 = BuildProbeModel();
  const auto firm = static_cast<uint32_t>(m0.firm->IDA);
  const auto firm2 = static_cast<uint32_t>(m0.firm2->IDA);
  // A step names a relation and an element, and the element is compared with that of the set
  // transport on the far side: {firm, 0} fits the chain as built, {firm, 2} fits once the set
  // transport has Element 2, and {firm, 1} does not fit. The chain has one relation, so a path of
  // two steps fails.
  const std::vector<Row> rows = {
      {"the relation and its element", {{firm, 0}}, nullptr, true},
      {"another relation", {{firm2, 0}}, nullptr, false},
      {"another element", {{firm, 1}}, nullptr, false},
      {"the element the far socket serves", {{firm, 2}}, [](auto&, TProbeChain& c) { c.set->Element = 2; }, true},
      {"a step more than the chain has", {{firm, 0}, {firm, 0}}, nullptr, false},
      {"a restriction type the type descends from", {{firm, 0}},
       [](auto&, TProbeChain& c) { c.get->SocketType = MDecl()->TypeByID(kIDTStandardClass); }, true},
      {"a restriction type the type does not descend from", {{firm, 0}},
       [this](auto&, TProbeChain& c) { c.get->SocketType = person_; }, false},
      {"an outgoing socket", {{firm, 0}}, [](auto&, TProbeChain& c) { c.consumer->Vector = svOut; }, false},
      {"a constant", {{firm, 0}}, [](auto&, TProbeChain& c) { c.consumer->Kind = skConstant; }, false},
  };
  for (const Row& row : rows) {
    Restart();
    const TProbeModel m = BuildProbeModel();
    TProbeChain c = AddConsumer(m, m.firm);
    if (row.change) row.change(m, c);
    TAtomPath path;
    for (const TAtomStep& step : row.steps) path.AddStep(step);
    EXPECT_EQ(Alt().SocketMatchesEmbedPath(firm_, m.t, &path, c.consumer->IDS, m.y->IDA), row.matches) << row.name;
  }
  Restart();
  const TProbeModel m = BuildProbeModel();
  TProbeChain c = AddConsumer(m, m.firm);
  TAtomPath empty;
  // A null path and a path without steps break the same precondition and raise the same error. The
  // casts give both list entries one type, without which the loop's list could not be deduced.
  for (const TAtomPath* path : {static_cast<const TAtomPath*>(nullptr), static_cast<const TAtomPath*>(&empty)})
    ExpectQX([&] { Alt().SocketMatchesEmbedPath(firm_, m.t, path, c.consumer->IDS, m.y->IDA); },
             "(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  c.consumer->Kind = 7;
  TAtomPath one;
  // The path needs a step to satisfy the precondition checked above, so that the unknown socket
  // kind is what fails.
  one.AddStepOf(firm, 0);
  ExpectQX([&] { Alt().SocketMatchesEmbedPath(firm_, m.t, &one, c.consumer->IDS, m.y->IDA); },
           "CASE OUT OF RANGE: Socket.Kind");
  c.consumer->Kind = skMain;
}

}  // namespace
}  // namespace qx
