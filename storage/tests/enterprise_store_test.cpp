/*
 * Checks the state rules and counters of the data store on its in-memory form, without an engine
 * above it. A store goes from closed to open and from there to running or re-execution, and each
 * operation is allowed in some of these states only. The other tests cover what Start and Stop do,
 * the lowest version that may be written, the match between an object's IDO and its blob, and the
 * IDO counters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/tests/test_support.h"
#include "storage/enterprise/memory_store.h"
#include "storage/tests/personal_service_fixture.h"

namespace qx::enterprise {
namespace {

using qx::personal::testing::MakeTransaction;
using qx::personal::testing::MakeValueObj;

// Compared character for character with the store's message, so the two have to be changed
// together.
constexpr const char* kWrongState = "ожидолось другое состояние хранилища данных";

// Brings a fresh store to the state.
void Reach(TMemoryQXStore& store, TStoreState state) {
  if (state == ssClosed) return;
  store.Open();
  if (state == ssOpen) return;
  // StartAs picks the state that Start ends in, so one path serves both running and re-execution.
  store.StartAs = state;
  store.Start();
}

// Runs each operation in each of the four states on a fresh store. A refused call must give the
// state error and leave the state as it was.
TEST(EnterpriseStoreTest, EveryOperationChecksTheStateFirst) {
  struct Case {
    const char* name;
    std::function<void(TMemoryQXStore&)> call;
    std::vector<TStoreState> allowed;
  };
  const Case cases[] = {
      {"Open", [](TMemoryQXStore& s) { s.Open(); }, {ssClosed}},
      {"Start", [](TMemoryQXStore& s) { s.Start(); }, {ssOpen}},
      {"Stop", [](TMemoryQXStore& s) { s.Stop(); }, {ssRunning, ssReexecution}},
      {"Close", [](TMemoryQXStore& s) { s.Close(); }, {ssOpen}},
      {"Clear", [](TMemoryQXStore& s) { s.Clear(); }, {ssClosed}},
      {"CreateControlPoint", [](TMemoryQXStore& s) { s.CreateControlPoint("x", 1); }, {ssOpen, ssRunning}},
      {"ObjRead", [](TMemoryQXStore& s) { TObjHolder read(s.ObjRead(0)); }, {ssRunning, ssReexecution}},
      {"LastTransactionID", [](TMemoryQXStore& s) { s.LastTransactionID(); }, {ssRunning, ssReexecution}},
      {"SetDBVersion", [](TMemoryQXStore& s) { s.SetDBVersion(0); }, {ssRunning, ssReexecution}},
      {"ReexecNext", [](TMemoryQXStore& s) { s.ReexecNext(); }, {ssReexecution}},
  };
  for (const Case& c : cases) {
    for (TStoreState state : {ssClosed, ssOpen, ssRunning, ssReexecution}) {
      TMemoryQXStore store;
      Reach(store, state);
      bool allowed = std::find(c.allowed.begin(), c.allowed.end(), state) != c.allowed.end();
      // An allowed call may still fail for another reason, such as reading object 0 from an empty
      // store. So the check is only that the error is not the one about the state.
      std::string error = ErrorText([&] { c.call(store); }, "");
      if (allowed)
        EXPECT_NE(error, kWrongState) << c.name << " in state " << int(state);
      else {
        EXPECT_EQ(error, kWrongState) << c.name << " in state " << int(state);
        EXPECT_EQ(store.State, state) << c.name;
      }
    }
  }
}

// Start writes a control point by itself when the store goes to running, and writes none when it
// goes to re-execution.
TEST(EnterpriseStoreTest, StartMakesThePeriodicPointOnlyWhenRunning) {
  TMemoryQXStore running;
  Reach(running, ssRunning);
  EXPECT_EQ(running.ControlPoints, std::vector<std::string>{"Очередная контрольная точка"});
  TMemoryQXStore reexec;
  Reach(reexec, ssReexecution);
  EXPECT_TRUE(reexec.ControlPoints.empty());
}

// The version the store has when it starts becomes the lowest it accepts. With 7, writing 6 is
// refused and LastAID stays 0, while 7 and above pass.
TEST(EnterpriseStoreTest, TheVersionAtStartIsAFloor) {
  TMemoryQXStore store;
  store.Open();
  store.DBVersion = 7;
  store.Start();
  TObjHolder t(MakeTransaction(0));
  EXPECT_EQ(ErrorText([&] { store.WriteTransaction(6, t.get(), false); }), "DBVersion > AID");
  EXPECT_EQ(store.LastAID, 0u);
  store.WriteTransaction(7, t.get(), false);  // equal to the floor is accepted
  EXPECT_EQ(store.LastAID, 7u);
  // Writing also stamps the number into the transaction blob itself.
  EXPECT_EQ(TransactionBlobID(t.get()), 7);
  EXPECT_EQ(store.LastTransactionID(), 7);
  EXPECT_EQ(ErrorText([&] { store.SetDBVersion(6); }), "FDBVersionByStart > AValue");
  store.SetDBVersion(9);
  EXPECT_EQ(store.DBVersion, 9u);
}

// Stop clears the switch and a later Start does not set it again, so it has to be turned on anew
// after each restart.
TEST(EnterpriseStoreTest, StopSwitchesTheOptimizerOffForGood) {
  TMemoryQXStore store;
  Reach(store, ssRunning);
  store.OptimizationOn();
  EXPECT_TRUE(store.Optimization);
  store.Stop();
  store.Start();
  EXPECT_FALSE(store.Optimization);
}

// An object is filed under an IDO that its own header carries too, and both directions check that
// they agree. A refused write stores nothing, and reading an IDO that was never written fails the
// same check.
TEST(EnterpriseStoreTest, IdentityOfObjectsIsChecked) {
  TMemoryQXStore store;
  Reach(store, ssRunning);
  TObjHolder blob(MakeValueObj(5, 1));
  EXPECT_EQ(ErrorText([&] { store.ObjWrite(6, blob.get()); }),
            "!!! TCustomQXStore.ObjWrite: Ошибка использования хранилища. Переданный дескриптор не соответствует "
            "заголовку.");
  EXPECT_FALSE(store.ObjExists(6));
  store.ObjWrite(5, blob.get());
  TObjHolder read(store.ObjRead(5));
  EXPECT_EQ(CustomObjGetID(read.get()), 5u);
  EXPECT_EQ(ErrorText([&] { store.ObjRead(4); }),
            "!!! TCustomQXStore.ObjRead: Ошибка хранилища. По ID получен не тот объект.");
}

// Object IDOs go up by one and list IDOs down by one, each without moving the other. The call
// returns the old value: 10 is handed out and 11 is next.
TEST(EnterpriseStoreTest, IDOCountersMoveByOneOfTheirKind) {
  TMemoryQXStore store;
  store.SetIDOCounters(10, 0x7FFFFFF0);
  EXPECT_EQ(store.NewObjIDO(), 10u);
  EXPECT_EQ(store.NextObjIDO, 11u);
  EXPECT_EQ(store.NewListIDO(), 0x7FFFFFF0u);
  EXPECT_EQ(store.NextListIDO, 0x7FFFFFEFu);
}

}  // namespace
}  // namespace qx::enterprise
