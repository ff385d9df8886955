// Replicated records: what a put sends, batches under updates, what arrives and on which cursor it
// is announced, and messages from a damaged or hostile peer.
#include "runtime/records/distributed_maker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "platform/byte_order.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/records_support.h"

namespace qx {
namespace {

// A record with a blob of its own.
void GiveBlob(TObjMaker& maker) {
  maker.OwnsObj = true;
  maker.NewObj(ctObject, 0, false);
}

// What reached a peer handler: the command and a copy of the parameter record.
struct TSeen {
  int32_t Command = 0;
  TObjHolder Params;
  // Parameters count from 1: for command 1 the route is parameter 1 and the value parameter 2, for
  // command 2 the batch is parameter 1.
  PCell Param(int32_t index) const { return ObjGetItem(Params.get(), index); }
};

// Stands in for a record as a message handler and keeps what it was sent for the test to look at.
class TSpy : public TObject {
public:
  void Handle(int32_t command, TObjMaker& params, TObjMaker*) {
    // The parameters are copied because the test reads them after ProcessMessages has returned,
    // when the handler's own parameter record can no longer be counted on.
    TObjHolder copy(ObjCreate(ctObject, 0));
    TObjMaker target(copy.get(), false);
    params.CopyTo(0, target, 0);
    Seen.push_back({command, std::move(copy)});
  }
  std::vector<TSeen> Seen;
};

// Two records on two transports joined in memory, as the two halves of a session hold them.
class ReplicaPair : public ::testing::Test {
protected:
  void SetUp() override {
    // A message posted on one transport waits until the other one's ProcessMessages is called, so
    // a test decides when something arrives.
    TMemoryTransport::Join(client_, server_);
    // The names cross over: A sends to B and B sends to A.
    Bind(a_, client_, "A", "B");
    Bind(b_, server_, "B", "A");
  }
  // The own name is the one the record's handler is registered under on its transport; RemoteName
  // is the handler its messages are addressed to on the other side.
  static void Bind(TDistributedMaker& record, TMemoryTransport& transport, const char* own, const char* remote) {
    GiveBlob(record);
    record.SetTransport(&transport);
    record.SetOwnName(own);
    record.RemoteName = remote;
  }
  // Delivers what the client sent, then what the server sent back (if anything).
  void Deliver() {
    // The server goes first, so that anything it sends while handling the messages is delivered to
    // the client in the same call.
    server_.ProcessMessages();
    client_.ProcessMessages();
  }
  // A spy in place of record B.
  TSpy& SpyOnServer() {
    // Taking the name away withdraws b_'s handler, which frees "B" for the spy. From here on b_
    // receives nothing until it gets its name back.
    b_.SetOwnName("");
    server_.RegisterHandler("B", MessageHandler<&TSpy::Handle>(&spy_));
    return spy_;
  }

  // The transports are declared before the records, so they are destroyed after them and each
  // record can still leave its transport.
  TMemoryTransport client_{nullptr};
  TMemoryTransport server_{nullptr};
  TDistributedMaker a_;
  TDistributedMaker b_;
  TSpy spy_;
};

TEST_F(ReplicaPair, OnlyChangedCellsAreSentAndNothingBouncesBack) {
  // Outside an update block each put that changes a cell is sent at once, so two puts make two
  // messages.
  a_.PutInt(1, 7);
  a_.PutStr(2, "текст");
  EXPECT_EQ(client_.SentCount, 2);
  a_.PutInt(1, 7);  // the same bytes again
  a_.PutStr(2, "текст");
  EXPECT_EQ(client_.SentCount, 2);

  int arrived = 0;
  // Counts the fields announced on b_, one for each of the two messages.
  b_.OnFieldChanged = [&](int32_t*) { ++arrived; };
  Deliver();
  EXPECT_EQ(arrived, 2);
  EXPECT_EQ(b_.GetInt(1), 7);
  EXPECT_EQ(b_.GetStr(2), "текст");
  EXPECT_EQ(server_.SentCount, 0);  // the arrival was not sent back
  EXPECT_TRUE(server_.LoopErrors.empty());

  b_.PutInt(1, 8);  // the other way
  client_.ProcessMessages();
  EXPECT_EQ(a_.GetInt(1), 8);
  // Still the two messages from the start: the client did not echo the value it received either.
  EXPECT_EQ(client_.SentCount, 2);
}

TEST_F(ReplicaPair, ClearingAField) {
  // The fields are filled and delivered first, so that emptying them is a real change.
  a_.PutInt(1, 5);
  a_.PutInt(2, 6);
  Deliver();
  TSpy& spy = SpyOnServer();
  // One field is cleared by a message of its own and the other inside a batch, because the two
  // commands express a cleared field differently.
  a_.PutCell(1, nullptr);
  a_.BeginUpdate();
  a_.PutCell(2, nullptr);
  a_.EndUpdate();
  server_.ProcessMessages();
  ASSERT_EQ(spy.Seen.size(), 2u);
  EXPECT_EQ(spy.Seen[0].Command, 1);
  EXPECT_EQ(RouteToStr(CellToRoute(spy.Seen[0].Param(1))), RouteToStr(TRouteHolder(MakeRoute({1})).get()));
  // Command 1 says "cleared" by having no value at all: the parameter record ends after the route,
  // so its count is 1.
  EXPECT_EQ(spy.Seen[0].Param(2), nullptr);
  EXPECT_EQ(ObjCount(spy.Seen[0].Params.get(), EmptyRoute()), 1);
  EXPECT_EQ(spy.Seen[1].Command, 2);
  // The batch holds a data-less type-11 cell at field 2.
  TObjHolder batch(ObjCopy(spy.Seen[1].Param(1)));
  const PCell mark = ObjGetItem(batch.get(), 2);
  ASSERT_NE(mark, nullptr);
  // A batch needs a mark for a cleared field, since a field that is simply empty in it cannot be
  // told from one that was not touched.
  EXPECT_EQ(CellType(mark), ctMissing);
  EXPECT_EQ(CellDataSize(mark), 0);

  // The peer record clears both.
  server_.UnregisterHandler("B");
  // The spy's handler has to be gone first, as both use the name "B".
  b_.SetOwnName("B");
  // b_ missed the two clearings while the spy was in its place and still holds 5 and 6. The new
  // values bring both sides into step before the fields are cleared again.
  a_.PutInt(1, 1);
  a_.PutInt(2, 2);
  Deliver();
  a_.PutCell(1, nullptr);
  a_.BeginUpdate();
  a_.PutCell(2, nullptr);
  a_.EndUpdate();
  Deliver();
  EXPECT_EQ(b_.GetCell(1), nullptr);
  EXPECT_EQ(b_.GetCell(2), nullptr);
  EXPECT_TRUE(server_.LoopErrors.empty());
}

TEST_F(ReplicaPair, ThreePutsInOneUpdateBlockSendOneBatchWithTheLastValue) {
  TSpy& spy = SpyOnServer();
  a_.BeginUpdate();
  a_.PutInt(3, 1);
  a_.PutInt(3, 2);
  a_.PutInt(3, 3);
  // Three puts have changed field 3, yet nothing is sent while the block is open.
  EXPECT_EQ(client_.SentCount, 0);
  a_.EndUpdate();
  EXPECT_EQ(client_.SentCount, 1);
  server_.ProcessMessages();
  ASSERT_EQ(spy.Seen.size(), 1u);
  EXPECT_EQ(spy.Seen[0].Command, 2);
  TObjHolder batch(ObjCopy(spy.Seen[0].Param(1)));
  // The count follows the highest field index, so a single value in field 3 gives 3 with fields 1
  // and 2 empty.
  EXPECT_EQ(ObjCount(batch.get(), EmptyRoute()), 3);
  EXPECT_EQ(CellToInt(ObjGetItem(batch.get(), 3)), 3);
  // Field 1 was not put, so the batch has neither a value nor a ctMissing mark there.
  EXPECT_EQ(ObjGetItem(batch.get(), 1), nullptr);
}

TEST_F(ReplicaPair, NestedUpdatesOnAChildAndItsRootSendOnceWhenTheRootIsBackAtZero) {
  TDistributedMaker child;
  // The child views field 4 of a_, so its field 1 is [4, 1] of the root.
  child.Attach(&a_, 4, 0);
  ASSERT_EQ(child.Parent(), &a_);
  a_.BeginUpdate();
  child.BeginUpdate();
  // The child's BeginUpdate is counted on the root as well: one from a_ and one from the child.
  EXPECT_EQ(a_.UpdateCount(), 2);
  child.PutInt(1, 10);
  a_.PutInt(1, 11);
  // Takes the root's count from 2 to 1, so the batch stays back; only the root's own EndUpdate
  // brings it to 0 and sends it.
  child.EndUpdate();
  EXPECT_EQ(client_.SentCount, 0);
  a_.EndUpdate();
  EXPECT_EQ(client_.SentCount, 1);
  Deliver();
  // A plain cursor over b_'s blob, used to look at both levels: field 1 at the top, then field 1
  // inside field 4.
  TObjMaker peer(b_.Obj(), false);
  EXPECT_EQ(peer.GetInt(1), 11);
  peer.Enter(4);
  EXPECT_EQ(peer.GetInt(1), 10);
}

TEST_F(ReplicaPair, ArrivalsAreAnnouncedOnTheCursorThatViewsThem) {
  // B has a child viewing field 2; fields arrive at [2, 3], at [5, 1] (no child views it) and at [1].
  TDistributedMaker child;
  child.Attach(&b_, 2, 0);
  std::vector<std::string> child_routes, root_routes;
  int child_changed = 0, root_changed = 0;
  child.OnFieldChanged = [&](int32_t* r) { child_routes.push_back(RouteToStr(r)); };
  b_.OnFieldChanged = [&](int32_t* r) { root_routes.push_back(RouteToStr(r)); };
  child.OnChanged = [&](TObject* sender) {
    EXPECT_EQ(sender, &child);
    ++child_changed;
  };
  b_.OnChanged = [&](TObject*) { ++root_changed; };
  TDistributedMaker a_child;
  a_child.Attach(&a_, 2, 0);
  // Sent as route [2, 3], because the child's place in the root is put before its own field
  // number.
  a_child.PutInt(3, 33);
  server_.ProcessMessages();
  // The announcement is relative to the cursor that gets it: [2, 3] of the root is heard as [3] by
  // the child viewing field 2.
  EXPECT_EQ(child_routes, std::vector<std::string>{RouteToStr(TRouteHolder(MakeRoute({3})).get())});
  EXPECT_TRUE(root_routes.empty());
  EXPECT_EQ(child_changed, 1);
  EXPECT_EQ(root_changed, 0);
  EXPECT_EQ(child.GetInt(3), 33);

  TDistributedMaker deep;
  // Nothing on b_ views field 5, so the arrival falls to the root, which hears the full route [5,
  // 1].
  deep.Attach(&a_, 5, 0);
  deep.PutInt(1, 51);
  server_.ProcessMessages();
  EXPECT_EQ(root_routes, std::vector<std::string>{RouteToStr(TRouteHolder(MakeRoute({5, 1})).get())});
  EXPECT_EQ(root_changed, 0);  // a deep field alone does not change the root's own fields
  EXPECT_EQ(child_changed, 1);

  // A route of one index is a field of the root itself, so this time the root's OnChanged runs and
  // the child's does not.
  a_.PutInt(1, 1);
  server_.ProcessMessages();
  EXPECT_EQ(root_changed, 1);
  EXPECT_EQ(child_changed, 1);
}

TEST_F(ReplicaPair, TheFieldSignalCarriesTheRouteAndTheRecord) {
  class TListener : public TObject {
  public:
    void Heard(TObject* sender, intptr_t param) {
      Sender = sender;
      // The signal passes the route as a pointer in an integer. It is turned into text during the
      // call, so the test does not depend on how long the route lives.
      Route = RouteToStr(reinterpret_cast<PRoute>(param));
    }
    TObject* Sender = nullptr;
    std::string Route;
  } listener;
  b_.FieldSignal().Connect(SignalMethod<&TListener::Heard>(&listener));
  a_.PutInt(2, 1);
  server_.ProcessMessages();
  EXPECT_EQ(listener.Sender, &b_);
  EXPECT_EQ(listener.Route, RouteToStr(TRouteHolder(MakeRoute({2})).get()));
}

TEST_F(ReplicaPair, AFailingOnChangedIsSwallowedAndTheOthersStillHear) {
  TDistributedMaker child;
  child.Attach(&b_, 2, 0);
  int heard = 0;
  // The error is raised in the root's handler while the child has a change to announce too.
  b_.OnChanged = [](TObject*) { RaiseError("сбой"); };
  child.OnChanged = [&](TObject*) { ++heard; };
  // The block puts the root's field and the child's field into one message, so that both cursors
  // have to be told about the same arrival.
  a_.BeginUpdate();
  a_.PutInt(1, 1);
  TDistributedMaker a_child;
  a_child.Attach(&a_, 2, 0);
  a_child.PutInt(1, 2);
  a_.EndUpdate();
  server_.ProcessMessages();
  // The error did not reach the transport's loop, so a failing listener does not count as a failed
  // message.
  EXPECT_TRUE(server_.LoopErrors.empty());
  EXPECT_EQ(heard, 1);
  // The flag is reset although the handler raised; otherwise the root would still look changed
  // after this arrival.
  EXPECT_FALSE(b_.Changed);
}

TEST_F(ReplicaPair, WithoutATransportPutsStayLocal) {
  a_.SetTransport(nullptr);
  a_.PutInt(1, 1);
  a_.BeginUpdate();
  a_.PutInt(2, 2);
  a_.EndUpdate();
  EXPECT_EQ(client_.SentCount, 0);
  // The update block without a transport leaves no batch behind that could go out once a transport
  // is set again.
  EXPECT_FALSE(a_.HasPendingBatch());
  // Removing the transport also withdraws the record's handler. Setting it again below registers
  // the handler under the same name, with no new SetOwnName.
  EXPECT_EQ(client_.FindHandler("A"), nullptr);
  a_.SetTransport(&client_);
  EXPECT_NE(client_.FindHandler("A"), nullptr);
}

TEST_F(ReplicaPair, AddressesAreCachedAndForgottenWhenTheFieldArrives) {
  test::TValueClassesScope classes;
  auto first = TOMVarAddr::CreateFor(5);
  a_.PutAddr(1, first.get());
  EXPECT_EQ(client_.SentCount, 2);  // the cell, and the changed address once more
  // An equal address sends neither the cell nor the extra message, so the count stays at 2.
  a_.PutAddr(1, first.get());
  EXPECT_EQ(client_.SentCount, 2);
  Deliver();
  TOMAddr* got = b_.GetAddr(1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(static_cast<TOMVarAddr*>(got)->VarID, 5);
  // The second call returns the same object, not a new one with equal contents.
  EXPECT_EQ(b_.GetAddr(1), got);  // cached

  auto second = TOMVarAddr::CreateFor(6);
  a_.PutAddr(1, second.get());
  Deliver();
  // A cached address that survived the arrival would still answer 5 here.
  EXPECT_EQ(static_cast<TOMVarAddr*>(b_.GetAddr(1))->VarID, 6);

  // A model address of another class in the same field.
  auto type_addr = TOMTypeAddr::CreateFor(40);
  a_.PutAddr(1, type_addr.get());
  Deliver();
  // The address object follows the class of the arrived value; the variable address cached before
  // is not reused for a type address.
  EXPECT_EQ(b_.GetAddr(1)->ClassCode(), TOMTypeAddr::ClassCode());

  const int before = client_.SentCount;
  a_.PutAddr(1, nullptr);  // removed: sent once
  EXPECT_EQ(client_.SentCount, before + 1);
  Deliver();
  EXPECT_EQ(b_.GetAddr(1), nullptr);

  // An integer is put in the field, so that reading it as an address fails with the type mismatch
  // error instead of returning null.
  b_.PutInt(3, 1);
  client_.ProcessMessages();
  ExpectQX([&] { b_.GetAddr(3); }, "Несовпадение типов");
}

TEST(DistributedMaker, NextFreeIndex) {
  struct Case {
    std::vector<int32_t> filled;
    int32_t expected;
  };
  // The answer is the lowest empty index, counting from 1: a gap is used first ({1, 3} gives 2,
  // {2} gives 1), and only a full row gives the index after its end ({1, 2, 3} gives 4).
  const Case cases[] = {{{}, 1}, {{1, 3}, 2}, {{1, 2, 3}, 4}, {{2}, 1}};
  for (const Case& c : cases) {
    TDistributedMaker record;
    GiveBlob(record);
    for (int32_t i : c.filled) record.PutInt(i, i);
    EXPECT_EQ(record.NextFreeIndex(), c.expected) << c.filled.size();
  }
}

TEST(DistributedMaker, CursorsLeaveTheirRootOnClearDestructionAndTheRootsDestruction) {
  auto root = std::make_unique<TDistributedMaker>();
  GiveBlob(*root);
  TDistributedMaker first, second;
  first.Attach(root.get(), 1, 0);
  {
    TDistributedMaker gone;
    gone.Attach(root.get(), 3, 0);
    TDistributedMaker grandchild;
    grandchild.Attach(&first, 2, 0);
    EXPECT_EQ(grandchild.Parent(), root.get());  // always the topmost root
    // The three are first, gone and grandchild; the last registers with the root although it was
    // attached through first.
    EXPECT_EQ(root->Children().size(), 3u);
  }
  // The end of the block destroyed gone and grandchild, and each took itself off the root's list,
  // leaving first.
  EXPECT_EQ(root->Children().size(), 1u);
  second.Attach(root.get(), 2, 0);
  first.Clear();
  EXPECT_EQ(first.Parent(), nullptr);
  // Views the same blob as the root but is no TDistributedMaker, so attaching second to it must
  // end its link to the root and give it no new one.
  TObjMaker plain(root->Obj(), false);
  second.Attach(&plain, 1, 0);  // not a replicated record: no root
  EXPECT_EQ(second.Parent(), nullptr);
  second.Attach(root.get(), 1, 0);
  // Destroying the root must reset the Parent of second, which would otherwise point at freed
  // memory when second itself goes.
  root.reset();
  EXPECT_EQ(second.Parent(), nullptr);
}

// Messages that a damaged or hostile peer could send: each fails with a clear error in the
// receiving handler and leaves the record as it was.
TEST_F(ReplicaPair, DamagedMessagesAreRefusedAndChangeNothing) {
  // The state every refused message must leave untouched: one field with the value 42.
  b_.PutInt(1, 42);
  const std::string prefix = "Повреждено сообщение записи B: ";
  auto route_cell = [](std::initializer_list<int32_t> indexes) {
    TRouteHolder r(MakeRoute(indexes));
    return RouteCell(r.get());
  };
  auto node_cell = [] { return NodeCreate(2); };
  // Builds a batch with one cell at the given path. A copy is returned because the holder frees
  // its own blob at the end of the call.
  auto batch_with = [](std::initializer_list<int32_t> indexes, PCell cell) {
    TObjHolder batch(ObjCreate(ctObject, 0));
    TRouteHolder r(MakeRoute(indexes));
    ObjPut(batch.get(), r.get(), cell);
    return static_cast<PCell>(ObjCopy(batch.get()));
  };
  auto deep_batch = [] {
    TObjHolder batch(ObjCreate(ctObject, 0));
    // One index more than the allowed depth, all ones: the shortest path that has to be refused.
    const std::vector<int32_t> indexes(kMaxReplicaDepth + 1, 1);
    TRouteHolder r(MakeRoute(indexes.data(), static_cast<int>(indexes.size())));
    ObjPut(batch.get(), r.get(), IntCell(1));
    return static_cast<PCell>(ObjCopy(batch.get()));
  };
  auto broken_batch = [&] {
    PCell batch = batch_with({1}, IntCell(7));
    PutLE32(CellData(batch) + 4, 0x7FFFFF);  // the root's offset far outside the block
    return batch;
  };
  struct Case {
    const char* what;
    int32_t command;
    // A function, not a ready list, so that the cells of a case are created only when that case
    // runs.
    std::function<std::vector<PCell>()> params;
    std::string error;
  };
  // Limits are tested with the first value beyond them (the bound plus one), and the full error
  // text is compared, so each case must fail at its own check and not at another.
  const Case cases[] = {
      {"unknown command", 3, [] { return std::vector<PCell>{}; }, "Неизвестная команда"},
      {"no route", 1, [] { return std::vector<PCell>{nullptr, IntCell(1)}; }, prefix + "нет маршрута поля"},
      {"route of another type", 1, [] { return std::vector<PCell>{IntCell(1), IntCell(1)}; },
       prefix + "нет маршрута поля"},
      {"empty route", 1, [&] { return std::vector<PCell>{route_cell({}), IntCell(1)}; },
       prefix + "недопустимая длина маршрута 0"},
      {"index beyond the bound", 1, [&] { return std::vector<PCell>{route_cell({kMaxReplicaIndex + 1}), IntCell(1)}; },
       prefix + "недопустимый маршрут " + RouteToStr(TRouteHolder(MakeRoute({kMaxReplicaIndex + 1})).get())},
      {"negative index", 1, [&] { return std::vector<PCell>{route_cell({1, -4}), IntCell(1)}; },
       prefix + "недопустимый маршрут " + RouteToStr(TRouteHolder(MakeRoute({1, -4})).get())},
      {"route too deep", 1,
       [&] {
         const std::vector<int32_t> indexes(kMaxReplicaDepth + 1, 1);
         TRouteHolder r(MakeRoute(indexes.data(), static_cast<int>(indexes.size())));
         return std::vector<PCell>{RouteCell(r.get()), IntCell(1)};
       },
       prefix + "недопустимая длина маршрута " + std::to_string(kMaxReplicaDepth + 1)},
      {"a record as the value", 1, [&] { return std::vector<PCell>{route_cell({1}), node_cell()}; },
       prefix + "поле-запись вместо значения"},
      {"no batch", 2, [] { return std::vector<PCell>{StrCell("x")}; }, prefix + "нет пакета полей"},
      {"batch too deep", 2, [&] { return std::vector<PCell>{deep_batch()}; }, prefix + "пакет глубже допустимого"},
      {"batch field beyond the bound", 2, [&] { return std::vector<PCell>{batch_with({kMaxReplicaIndex + 1}, IntCell(1))}; },
       prefix + "запись пакета шире допустимого: " + std::to_string(kMaxReplicaIndex + 1)},
  };
  for (const Case& c : cases) {
    server_.LoopErrors.clear();
    std::vector<TMakerValue> values;
    for (PCell p : c.params()) values.emplace_back(p);
    // Posted directly on the transport, because the messages have to be malformed and so cannot
    // come from puts on a_.
    client_.Post("B", c.command, TTransportParams(values.data(), values.size()));
    server_.ProcessMessages();
    ASSERT_EQ(server_.LoopErrors.size(), 1u) << c.what;
    EXPECT_EQ(server_.LoopErrors[0], c.error) << c.what;
    // The count shows that no field was added, the value below that the old one was not
    // overwritten.
    EXPECT_EQ(b_.Count(0), 1) << c.what;
    EXPECT_EQ(b_.GetInt(1), 42) << c.what;
  }
  // A batch whose bytes do not make a blob.
  server_.LoopErrors.clear();
  // Kept out of the table because only the start of its error is compared: rfind with position 0
  // returns 0 exactly when the text begins with the given string.
  client_.Post("B", 2, {broken_batch()});
  server_.ProcessMessages();
  ASSERT_EQ(server_.LoopErrors.size(), 1u);
  EXPECT_EQ(server_.LoopErrors[0].rfind(prefix + "Объект поврежден", 0), 0u) << server_.LoopErrors[0];
  EXPECT_EQ(b_.GetInt(1), 42);
}

// A well-formed message that the receiving blob refuses (here: it is write-protected) reaches the
// dispatcher as an error, and the copies made of its cells are freed (the leak check of the run
// without the cell pool sees one that is not).
TEST_F(ReplicaPair, ACellTheBlobRefusesIsFreed) {
  // Only the receiver is protected, so the puts on a_ succeed and their messages are well formed.
  ObjSetReadOnly(b_.Obj(), true);
  struct Case {
    const char* what;
    std::function<void()> send;
  };
  // A single field and a batch arrive as different commands, so a refusal is tried with each of
  // them.
  const Case cases[] = {
      {"one field", [&] { a_.PutStr(1, "одно поле"); }},
      {"a batch",
       [&] {
         a_.BeginUpdate();
         a_.PutStr(2, "в пакете");
         a_.EndUpdate();
       }},
  };
  for (const Case& c : cases) {
    server_.LoopErrors.clear();
    c.send();
    server_.ProcessMessages();
    EXPECT_EQ(server_.LoopErrors, std::vector<std::string>{"Объект защищен от записи"}) << c.what;
  }
  ObjSetReadOnly(b_.Obj(), false);
  EXPECT_EQ(b_.Count(0), 0);
}

TEST_F(ReplicaPair, AnOwnersCheckRefusesTheWholeBatch) {
  // The check sees the fields of an arriving batch before the first one is put. Field 1 would pass
  // by itself, but the refusal of field 2 must keep it out as well.
  b_.OnCheckField = [](int32_t* route, const PCell) {
    if (route[0] == 2) RaiseError("поле 2 не принимается");
  };
  a_.BeginUpdate();
  a_.PutInt(1, 1);
  a_.PutInt(2, 2);
  a_.EndUpdate();
  server_.ProcessMessages();
  EXPECT_EQ(server_.LoopErrors, std::vector<std::string>{"поле 2 не принимается"});
  EXPECT_EQ(b_.GetCell(1), nullptr);  // refused before field 1 was put
}

}  // namespace
}  // namespace qx
