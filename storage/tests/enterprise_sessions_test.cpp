/*
 * Exercises sessions, version absorption and cells of the storage engine, with a fresh engine in
 * each test. Commit makes one new version of an object and returns its IDO, a first argument of 0
 * meaning a new object; Read gives the object's value as a given session sees it. A session pins
 * the version it opened on, and ending it lets older versions be absorbed into one, so the count
 * of standing versions shows whether a pin worked. Sessions, held cells and lock guards have to
 * end before their engine, which is why scopes, resets and the order of declarations matter here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "storage/tests/enterprise_fixture.h"

namespace qx::enterprise {
namespace {

using testing::ServiceCode;
using testing::TEngine;

TEST(EnterpriseSessionsTest, ReadSessionsSeeTheVersionTheyStartedOn) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  // Held by pointer so that the pin can be dropped in the middle of the test. It opens on the
  // version with x = 1, before the next two commits.
  auto before = std::make_unique<TReadState>(e.control.get());
  e.Commit(x, 2);
  TIDO y = e.Commit(0, 3);
  TReadState after(e.control.get());
  EXPECT_EQ(TEngine::Read(*before, x), 1u);
  // An object newer than the session may show as no cell at all or as the value 0; both answers
  // count as not there.
  EXPECT_EQ(before->GetObject(y) == nullptr || TEngine::Read(*before, y) == 0, true);
  EXPECT_EQ(TEngine::Read(after, x), 2u);
  EXPECT_EQ(TEngine::Read(after, y), 3u);
  // One version for each commit: x = 1, x = 2 and y = 3. The first is pinned by the older session,
  // and the second stands behind it and cannot be absorbed past it.
  EXPECT_EQ(e.States().Statistic().Count, 3);  // the old version is pinned
  before.reset();
  EXPECT_EQ(e.States().Statistic().Count, 1);  // and absorbed once it is free
  EXPECT_EQ(TEngine::Read(after, x), 2u);
}

// Follows two objects to the store: x, whose second value must win, and y, which is made and then
// deleted before the engine stops.
TEST(EnterpriseSessionsTest, StoppingWritesEveryAbsorbedEdition) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  e.Commit(x, 2);
  TIDO y = e.Commit(0, 3);
  {
    // The session lives in a block of its own because Stop refuses to run while a session is open.
    TWriteState w(e.control.get());
    w.ObjDelete(y);
    w.Apply();
  }
  e.control->Stop(false);
  EXPECT_EQ(e.StoredValue(x), 2u);
  EXPECT_FALSE(e.IsStored(y));  // the deletion reached the store as a delete
  EXPECT_EQ(e.Data->deletes, 1);
  // Three commits and the deletion make four versions, so the store has to end at version 4.
  EXPECT_EQ(e.Data->db_version, 4u);
}

// A write session that is dropped must give back its slot, its version number and its cells. The
// counts taken before it opens are compared with those after it has ended.
TEST(EnterpriseSessionsTest, AWriteSessionFreedWithoutApplyLeavesNoTrace) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  const int32_t free_cells = e.Cells().FreeChain->Count;
  const auto before = e.States().Statistic();
  // Declared outside the block because the SID has to outlive the session; the next write session
  // is expected to get the same one.
  uint16_t sid;
  {
    TWriteState w(e.control.get());
    sid = w.SID;
    // The session leaves both kinds of work behind, a changed old object and a newly made one, so
    // dropping it has to undo each.
    TEngine::Change(w, x, 5);
    TIDO n = w.NewIDO(kIDOObject);
    TObjHolder blob(testing::MakeValueObj(n, 9));
    w.ObjPut(n, blob.get(), true);
    EXPECT_EQ(TEngine::Read(w, x), 5u);
  }
  const auto after = e.States().Statistic();
  EXPECT_EQ(after.Last, before.Last);
  EXPECT_EQ(after.Count, before.Count);
  TReadState r(e.control.get());
  EXPECT_EQ(TEngine::Read(r, x), 1u);
  TWriteState again(e.control.get());
  EXPECT_EQ(again.SID, sid);
  // The reader stands on the last committed version. The new writer gets exactly the next number,
  // so the dropped session used none up.
  EXPECT_EQ(again.DBVersion, r.DBVersion + 1);
  // Only the placeholder of the datum that was never committed may still stand in the DAT.
  EXPECT_GE(e.Cells().FreeChain->Count + e.Cells().UnusedCells->Count + e.Cells().UnusedObjects->Count + 1,
            free_cells);
}

// The pinned first version and the four commits after it fill the ring, so a further write session
// finds no slot, waits and gives up with a non-critical error. Once the pin goes, absorption frees
// the slots and writing works again.
TEST(EnterpriseSessionsTest, AFullRingMakesANewWriteSessionWaitAndFailWithError9) {
  TEngine e;  // five slots, 100 ms wait
  TIDO x = e.Commit(0, 1);
  auto pin = std::make_unique<TReadState>(e.control.get());
  // Values 2 to 5 add four versions to the pinned one: 1 + 4 = 5, which is every slot.
  for (uint32_t v = 2; v <= 5; ++v) e.Commit(x, v);
  EXPECT_EQ(e.States().Statistic().Count, 5);
  try {
    TWriteState w(e.control.get());
    // Reached if the constructor does not throw. It ends the test as failed, as the checks in the
    // handler would otherwise be skipped unnoticed.
    FAIL() << "no time-out";
  } catch (const EQXServiceHidden& error) {
    EXPECT_EQ(error.Code(), kSvcErrTimeout);
    EXPECT_EQ(error.Message(), "Открытие сессии записи - таймаут!");
    EXPECT_FALSE(error.Critical);
  }
  pin.reset();
  EXPECT_EQ(e.States().Statistic().Count, 1);
  EXPECT_EQ(e.Commit(x, 6), x);
}

// The second thread holds a read session while it asks for a write session that cannot be had. It
// must get a time-out instead of waiting for ever; the join below returns only if it does.
TEST(EnterpriseSessionsTest, AThreadWithAReadSessionAsksForAWriteSessionAndGetsError9NotADeadlock) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  TWriteState held(e.control.get());  // another writer keeps the WriteLock
  // Starts at -1, which differs both from the expected code and from the 0 that ServiceCode gives
  // when nothing is thrown.
  std::atomic<int32_t> code{-1};
  std::thread other([&] {
    TReadState r(e.control.get());
    EXPECT_EQ(TEngine::Read(r, x), 1u);
    code = ServiceCode([&] { TWriteState w(e.control.get()); });
  });
  // Has to come before the check, which reads what the thread stored, and before the captured
  // locals go out of scope.
  other.join();
  EXPECT_EQ(code.load(), kSvcErrTimeout);
}

// Walks a nested session through its life: one open child for each parent, changes hidden from the
// parent until Apply, and changes lost when the child ends without it. The parent then commits
// what it has gathered.
TEST(EnterpriseSessionsTest, NestedWriteSessionsApplyIntoTheirParent) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  auto owner = std::make_unique<TWriteState>(e.control.get());
  TWriteState& parent = *owner;
  TIDO made;
  {
    TWriteState child(&parent);
    EXPECT_EQ(child.Level, 1);
    // The first child is still open, so a second one under the same parent is refused. The refusal
    // must leave the first child usable, as the steps below go on with it.
    EXPECT_EQ(ServiceCode([&] { TWriteState second(&parent); }), kSvcErrRule);
    TEngine::Change(child, x, 2);
    made = child.NewIDO(kIDOObject);
    TObjHolder blob(testing::MakeValueObj(made, 7));
    child.ObjPut(made, blob.get(), true);
    EXPECT_EQ(TEngine::Read(parent, x), 1u);  // a deeper edition is not the parent's yet
    child.Apply();
  }
  // Apply also hands up the last IDO given out in the child, so the parent knows of the object
  // made there.
  EXPECT_EQ(parent.LastObjIDO, made);
  EXPECT_EQ(TEngine::Read(parent, x), 2u);
  EXPECT_EQ(TEngine::Read(parent, made), 7u);
  {
    TWriteState second(&parent);  // the parent has no child any more
    TEngine::Change(second, x, 3);
  }  // freed without Apply: the parent keeps its own edition
  // The dropped child had set x to 3. The parent still shows the 2 it took over from the first
  // child.
  EXPECT_EQ(TEngine::Read(parent, x), 2u);
  parent.Apply();
  owner.reset();  // the version is the newest once its session ends
  TReadState r(e.control.get());
  EXPECT_EQ(TEngine::Read(r, x), 2u);
  EXPECT_EQ(TEngine::Read(r, made), 7u);
}

// The child's cell is taken first and reads straight through to the committed edition. When the
// parent then gets a cell of its own for x, that cell slips in between, and the child's later
// release has to count down the right one.
TEST(EnterpriseSessionsTest, AParentEditionMadeUnderANestedOneTakesOverItsPin) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  {
    TWriteState parent(e.control.get());
    TWriteState child(&parent);
    TObjAccess* held = child.GetObject(x);  // redirected: it reads through the committed edition
    EXPECT_EQ(TEngine::Read(parent, x), 1u);  // the parent's edition goes in between
    EXPECT_EQ(testing::ValueOf(held->GetObj()), 1u);
    // Releasing comes before the change to the parent. Both calls must give 0, meaning no service
    // error: a pin left on the wrong cell would show up in one of them.
    EXPECT_EQ(ServiceCode([&] { held->Release(); }), 0);
    EXPECT_EQ(ServiceCode([&] { TEngine::Change(parent, x, 2); }), 0);
  }
  TReadState r(e.control.get());
  // Neither session was applied, so the change to 2 is gone. The commit that follows shows that no
  // pin was left behind on the cell.
  EXPECT_EQ(TEngine::Read(r, x), 1u);
  EXPECT_EQ(e.Commit(x, 3), x);
}

// Object IDOs count up and list IDOs count down towards each other. With the counters at 10 and 13
// there are four to give: 10 and 11 for objects, 13 and 12 for lists. The fifth request fails
// whichever kind it asks for.
TEST(EnterpriseSessionsTest, TemporaryIDOsComeFromAPrivateRangeAndStopWhereTheyMeet) {
  TEngine e(testing::SmallParameters(), [](TMemoryStoreData& d) {
    d.next_obj = 10;
    d.next_list = 13;
  });
  {
    TTempState t(e.control.get());
    EXPECT_EQ(t.NewIDO(kIDOObject), 10u);
    EXPECT_EQ(t.NewIDO(kIDOList), 13u);
    EXPECT_EQ(t.NewIDO(kIDOObject), 11u);
    EXPECT_EQ(t.NewIDO(kIDOList), 12u);
    // Both kinds are tried because the two counters have passed each other, and the check for that
    // must hold from either side.
    for (uint8_t kind : {kIDOObject, kIDOList}) {
      try {
        t.NewIDO(kind);
        FAIL() << "the ranges met";
      } catch (const EQXService& error) {
        EXPECT_EQ(error.Code(), kSvcErrTempIDOs);
        EXPECT_EQ(error.Message(), "Закончились IDO временного состояния!");
        EXPECT_FALSE(error.Critical);
        EXPECT_FALSE(error.Hidden);
      }
    }
    EXPECT_EQ(e.Store->NextObjIDO, 10u);  // the store hands out nothing for them
    EXPECT_GT(e.Cells().HeapCells->Value(), 0);
  }
  // Ending the session frees its heap cells, and the refused requests above must not have leaked
  // one.
  EXPECT_EQ(e.Cells().HeapCells->Value(), 0);
  TTempState later(e.control.get());
  // The private range starts over from the store's counters, which the first session never moved,
  // so 10 comes again.
  EXPECT_EQ(later.NewIDO(kIDOObject), 10u);
}

// A temporary session at the top has nothing to apply into and refuses. A nested one hands its
// changes to its parent once, and a second Apply gets the same refusal.
TEST(EnterpriseSessionsTest, OnlyANestedTemporarySessionAppliesAndOnlyOnce) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  TTempState outer(e.control.get());
  EXPECT_EQ(ErrorText([&] { outer.Apply(); }), "Нельзя применить временное состояние");
  TIDO made;
  {
    TTempState inner(&outer);
    TEngine::Change(inner, x, 2);
    made = inner.NewIDO(kIDOObject);
    TObjHolder blob(testing::MakeValueObj(made, 8));
    inner.ObjPut(made, blob.get(), true);
    inner.Apply();
    EXPECT_EQ(ErrorText([&] { inner.Apply(); }), "Нельзя применить временное состояние");
  }
  // The parent receives the child's last object IDO along with its editions, as with nested write
  // sessions.
  EXPECT_EQ(outer.LastObjIDO, made);
  EXPECT_EQ(TEngine::Read(outer, x), 2u);
  EXPECT_EQ(TEngine::Read(outer, made), 8u);
  TReadState r(e.control.get());
  EXPECT_EQ(TEngine::Read(r, x), 1u);  // nothing of it is committed
}

// A heap cell that was only read goes as soon as its last user releases it, while a changed one
// has to stay, since it holds the session's own value.
TEST(EnterpriseSessionsTest, ATemporarySessionThatOnlyReadLeavesNoHeapCells) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  TTempState t(e.control.get());
  TObjAccess* cell = t.GetObject(x);
  EXPECT_EQ(testing::ValueOf(cell->GetObj()), 1u);
  // The cell is still held here, so exactly one heap cell stands; the release below brings the
  // number back to 0.
  EXPECT_EQ(e.Cells().HeapCells->Value(), 1);
  cell->Release();
  EXPECT_EQ(e.Cells().HeapCells->Value(), 0);
  TEngine::Change(t, x, 4);
  EXPECT_EQ(TEngine::Read(t, x), 4u);
  TReadState r(e.control.get());
  EXPECT_EQ(TEngine::Read(r, x), 1u);
}

// The same commits run twice. A locked session keeps its version, so the ring fills up; an
// unlocked one is closed by absorption after the wait, and the versions collapse into one.
TEST(EnterpriseSessionsTest, ALockedTemporarySessionHoldsAbsorptionUntilItCloses) {
  for (bool locked : {true, false}) {
    TEngine e;  // five slots; absorption waits 50 ms for temporary sessions
    TIDO x = e.Commit(0, 1);
    auto t = std::make_unique<TTempState>(e.control.get());
    if (locked) t->Lock();
    // With the first commit these make four versions, one short of the five slots, so the locked
    // case still has room for one more commit.
    for (uint32_t v = 2; v <= 4; ++v) e.Commit(x, v);
    if (locked) {
      EXPECT_TRUE(t->IsOpenLocked());
      EXPECT_EQ(e.States().Statistic().Count, 4);
      EXPECT_EQ(TEngine::Read(*t, x), 1u);
      // Takes the fifth and last slot. The write session asked for next has nowhere to go and
      // times out.
      e.Commit(x, 5);
      EXPECT_EQ(ServiceCode([&] { TWriteState w(e.control.get()); }), kSvcErrTimeout);
      EXPECT_EQ(ErrorText([&] {
                  // The first call undoes the single Lock above; the second finds nothing to undo
                  // and raises the error that is checked.
                  t->Unlock();
                  t->Unlock();
                }),
                "Попытка разблокировать разблокированное состояние");
      // Ending the session lets go of the version it opened on, so the five versions are absorbed
      // into one.
      t.reset();
      EXPECT_EQ(e.States().Statistic().Count, 1);
    } else {
      // Not locked: the absorption closed it after waiting.
      EXPECT_FALSE(t->IsOpenLocked());
      EXPECT_EQ(e.States().Statistic().Count, 1);
      // Absorption closed the session, but the object itself still has to be destroyed by its
      // owner before the engine goes.
      t.reset();
    }
    EXPECT_EQ(e.Cells().HeapCells->Value(), 0);
    EXPECT_EQ(e.Commit(x, 6), x) << locked;
  }
}

// A held cell protects an open temporary session just as Lock does: absorption must not take away
// a blob that someone is still reading.
TEST(EnterpriseSessionsTest, AbsorptionDoesNotCloseATemporarySessionWhoseCellIsHeld) {
  TEngine e;  // five slots; absorption waits 50 ms for temporary sessions
  TIDO x = e.Commit(0, 1);
  auto t = std::make_unique<TTempState>(e.control.get());
  TObjAccess* held = t->GetObject(x);
  for (uint32_t v = 2; v <= 4; ++v) e.Commit(x, v);
  EXPECT_TRUE(t->IsOpenLocked());
  EXPECT_EQ(testing::ValueOf(held->GetObj()), 1u);  // still there to read
  // The cell belongs to the session, so it is released before the session is destroyed; only then
  // can the versions be absorbed.
  held->Release();
  t.reset();
  EXPECT_EQ(e.States().Statistic().Count, 1);
  EXPECT_EQ(e.Cells().HeapCells->Value(), 0);
}

// What is made in this temporary session can end up committed through its write session. Its IDOs
// must therefore use up the store's counters, or a later session would be given the same IDO for
// another object.
TEST(EnterpriseSessionsTest, ATemporarySessionInAWriteSessionTakesItsIDOsFromTheStore) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  TIDO made;
  {
    TWriteState w(e.control.get());
    TEngine::Change(w, x, 2);
    TTempState t(&w);
    EXPECT_EQ(TEngine::Read(t, x), 2u);  // it sees its write session's change
    made = t.NewIDO(kIDOObject);
    TObjHolder blob(testing::MakeValueObj(made, 5));
    t.ObjPut(made, blob.get(), true);
    // Two steps are needed: this Apply moves the object into the write session, and the write
    // session's own Apply commits it.
    t.Apply();
    EXPECT_EQ(TEngine::Read(w, made), 5u);
    w.Apply();
  }
  TWriteState next(e.control.get());
  TIDO fresh = next.NewIDO(kIDOObject);
  // With a private range, as a top-level temporary session has, the store would hand out the same
  // number again here.
  EXPECT_NE(fresh, made);
  EXPECT_EQ(TEngine::Read(next, made), 5u);
  TObjHolder blob(testing::MakeValueObj(fresh, 6));
  next.ObjPut(fresh, blob.get(), true);
  next.Apply();
  EXPECT_EQ(TEngine::Read(next, made), 5u);  // two objects, two IDOs
}

// A refused Stop must change nothing: the old reader still sees its version, new commits work, and
// a second Stop succeeds once the reader is gone.
TEST(EnterpriseSessionsTest, StoppingWithOpenSessionsFailsAndTheEngineGoesOn) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  auto r = std::make_unique<TReadState>(e.control.get());
  e.Commit(x, 2);
  EXPECT_EQ(ErrorText([&] { e.control->Stop(false); }), "Некоорректное завершение! Есть открытые состояния");
  EXPECT_EQ(TEngine::Read(*r, x), 1u);
  r.reset();
  EXPECT_EQ(e.Commit(x, 3), x);
  e.control->Stop(false);
  EXPECT_EQ(e.StoredValue(x), 3u);
}

// Absorption here starts on a thread that already holds the MainLock, and has to wait for a
// temporary session that another thread will close. If the waiter kept the lock, even at one level
// of nesting, the closer could not get on.
TEST(EnterpriseSessionsTest, AbsorptionLeavesARecursivelyHeldMainLockWhileItWaits) {
  TServiceParameters p = testing::SmallParameters();
  // Set high so that the wait is ended by the closer thread and not by running out.
  p.WaitCloseTS = 20000;
  TEngine e(p);
  TIDO x = e.Commit(0, 1);
  auto pin = std::make_unique<TReadState>(e.control.get());
  // Opened beside the pin on the same first version. While the pin stands, absorption does not get
  // as far as waiting for this session.
  auto t = std::make_unique<TTempState>(e.control.get());
  for (uint32_t v = 2; v <= 4; ++v) e.Commit(x, v);
  std::atomic<bool> saw_wait{false};
  std::thread closer([&] {
    // A limit of its own, so that the thread ends and can be joined even if the wait is never
    // seen; saw_wait then stays false and the test fails.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      if (e.States().Statistic().Absorbing) {  // reachable only while the waiter left the MainLock
        saw_wait = true;
        // Closing the session here is what ends the waiting on the main thread. That thread does
        // not touch t again.
        t.reset();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    // Holds the lock once from outside, so that the end of the read session takes it a second time
    // on the same thread.
    TRankedGuard twice(e.States().MainLock);
    pin.reset();  // the read session's end absorbs and waits for the temporary session
  }
  closer.join();
  EXPECT_TRUE(saw_wait.load());
  EXPECT_EQ(e.States().Statistic().Count, 1);
}

// The writer may skip an edition when a newer one is waiting, and then marks it stored although
// the store has an older value. Unloading such an edition would lose it: a later read would fetch
// 1 from the store where the session must see 2.
TEST(EnterpriseSessionsTest, AnEditionTheWriterPassedOverIsNeverUnloaded) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  // Value 1 has to be in the store before the later commits; the check that the store still holds
  // 1 rests on it.
  ASSERT_TRUE(e.WaitStored(x));
  auto pin1 = std::make_unique<TReadState>(e.control.get());
  e.Commit(x, 2);  // edition A
  TReadState pin2(e.control.get());
  e.Commit(x, 3);  // edition B, newer than A
  pin1.reset();    // A becomes the base; B waits behind pin2
  TStaticObjAccess* a = nullptr;
  // Polls for the writer with a pause of 1 ms. The lock is taken anew for each look, so that the
  // writer can work in between.
  for (int i = 0; i < 10000; ++i) {
    {
      TRankedGuard guard(e.Cells().CellLock());
      a = e.Cells().Cell(e.control->DAT->GetCell(x));
      if (a->FisStored) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    // Held over the checks and the unloading, so that the cell's flags and memory cannot change
    // between them.
    TRankedGuard guard(e.Cells().CellLock());
    ASSERT_TRUE(a->FisStored);
    EXPECT_TRUE(a->FisSkipped);
    EXPECT_EQ(e.StoredValue(x), 1u);  // the store still holds the edition before A
    bool was_static;
    // Runs until there is nothing more to free, so A had its turn as a candidate and was passed
    // over.
    while (e.Cells().TryFreeMemoryForCache(was_static)) {
    }
    EXPECT_EQ(a->FMemory, camAccess);
  }
  EXPECT_EQ(TEngine::Read(pin2, x), 2u);
}

// Each case breaks one rule on an engine of its own and names the code and text it must get. The
// sessions and cells of a case are released while the exception unwinds, as the engine has to take
// another commit afterwards.
TEST(EnterpriseSessionsTest, RuleAndStateErrors) {
  struct Case {
    const char* name;
    std::function<void(TEngine&, TIDO)> call;
    // 0 stands for an error that carries no service code.
    int32_t code;
    // An empty text means that the message is not compared.
    const char* text;
  };
  const Case cases[] = {
      {"apply with a held access",
       [](TEngine& e, TIDO x) {
         TWriteState w(e.control.get());
         TObjAccess* cell = w.GetObject(x);
         cell->BeginModify();
         // Releases the cell while the error unwinds. Declared after the session, it is destroyed
         // before it, so the session never ends with its cell still held.
         struct TRelease {
           TObjAccess* cell;
           ~TRelease() { cell->Release(); }
         } release{cell};
         w.Apply();
       },
       kSvcErrInconsistent, "Некорректное состояние объекта при применении модиф."},
      {"a blob of another datum",
       [](TEngine& e, TIDO x) {
         TWriteState w(e.control.get());
         // The blob carries the IDO x + 1 but is put under x, so the two do not agree.
         TObjHolder blob(testing::MakeValueObj(x + 1, 1));
         w.ObjPut(x, blob.get(), true);
       },
       0, "IDO <> CustomObjGetID(Obj)"},
      {"too deep",
       [](TEngine& e, TIDO) {
         TWriteState w(e.control.get());
         // Sets the depth directly to the limit instead of nesting that many sessions; the next
         // nested one is then too deep.
         w.Level = kMaxCellCount;
         TWriteState nested(&w);
       },
       kSvcErrRule, "Слишком много вложенных состояний!"},
      {"a bad SID", [](TEngine& e, TIDO) { e.States().Slot(6); }, kSvcErrBadSID, ""},
      {"a loading heap cell",
       [](TEngine& e, TIDO x) {
         TTempState t(e.control.get());
         TObjAccess* cell = t.GetObject(x);
         struct TRelease {
           TObjAccess* cell;
           ~TRelease() { cell->Release(); }
         } release{cell};
         cell->SetMemory(camLoading);
       },
       kSvcErrRule, "Динамические ячейки не могут иметь этот статус!"},
      {"modifying a committed edition",
       [](TEngine& e, TIDO x) {
         TReadState r(e.control.get());
         TObjAccess* cell = r.GetObject(x);
         struct TRelease {
           TObjAccess* cell;
           ~TRelease() { cell->Release(); }
         } release{cell};
         cell->BeginModify();
       },
       kSvcErrCellAccess, "Модификация ячейки "},
  };
  for (const Case& c : cases) {
    TEngine e;
    TIDO x = e.Commit(0, 1);
    std::string text;
    int32_t code = 0;
    try {
      c.call(e, x);
    } catch (const EQXService& error) {
      code = error.Code();
      text = error.Message();
    } catch (const Exception& error) {
      // Errors of this wider type have no code to read, so code keeps its 0, as the table expects.
      text = error.Message();
    }
    EXPECT_EQ(code, c.code) << c.name;
    if (*c.text != 0) {
      EXPECT_EQ(text, c.text) << c.name;
    }
    // The engine is still usable.
    EXPECT_EQ(e.Commit(x, 2), x) << c.name;
  }
}

// A store whose reads wait until the test lets them go.
class TBlockingStore : public TMemoryQXStore {
public:
  using TMemoryQXStore::TMemoryQXStore;
  // Signals that a read has arrived and then holds it. The wait has a limit, so a test that never
  // sets the release event still ends; the read then simply goes on.
  PObj DoObjRead(TIDO ido) override {
    if (block.load()) {
      entered.SetEvent();
      release.WaitFor(10000);
    }
    return TMemoryQXStore::DoObjRead(ido);
  }
  // Off at first, so that reads made while the engine starts pass straight through.
  std::atomic<bool> block{false};
  TEvent entered{true, false};
  TEvent release{true, false};
};

// One thread is stopped in the middle of loading x while another asks for the same object. The
// second must give up with a non-critical time-out, and its giving up must not spoil the load,
// which finishes afterwards and serves both.
TEST(EnterpriseSessionsTest, AThreadWaitsForAnotherThreadsLoadOutsideTheCellLockAndGivesUpWithError9) {
  TEngine first;
  TIDO x = first.Commit(0, 1);
  first.control->Stop(false);  // x is in the store and nowhere in memory
  // Only a view for the test: the store goes to the engine, which keeps it alive.
  TBlockingStore* store = nullptr;
  TServiceControl control([&] {
    auto made = std::make_unique<TBlockingStore>(first.Data);
    store = made.get();
    return made;
  });
  control.Init(testing::SmallParameters());
  store->block = true;
  std::atomic<uint32_t> loaded{0};
  std::thread loader([&] {
    TReadState r(&control);
    loaded = TEngine::Read(r, x);
  });
  // Makes sure that the loader is inside the store's read, so the next session meets a load under
  // way and does not start one itself.
  ASSERT_EQ(store->entered.WaitFor(10000), wrSignaled);
  {
    TFakeClock clock;  // the sleeps of the wait pass at once
    TScopedClock scoped(clock);
    TReadState r(&control);
    try {
      r.GetObject(x);
      FAIL() << "no time-out";
    } catch (const EQXServiceHidden& error) {
      EXPECT_EQ(error.Code(), kSvcErrTimeout);
      EXPECT_EQ(error.Message(), "Не дождались загрузки!");
      EXPECT_FALSE(error.Critical);
    }
  }
  store->release.SetEvent();
  loader.join();
  EXPECT_EQ(loaded.load(), 1u);
  // The thread that timed out tries again: the failed wait left the cell readable.
  TReadState r(&control);
  EXPECT_EQ(TEngine::Read(r, x), 1u);
}

// One free cell is always kept back. Of three cells two can be taken; the third request is refused
// and leaves the chain at 1. Index 0 means no cell, and index 4 is outside the table.
TEST(EnterpriseCellsTest, TheLastFreeCellStaysAndError93IsHidden) {
  TServiceParameters p = testing::SmallParameters();
  p.CATableSize = 4;  // cells 1..3
  TEngine e(p);
  TRankedGuard guard(e.Cells().CellLock());
  e.Cells().GetFreeCell();
  e.Cells().GetFreeCell();
  EXPECT_EQ(e.Cells().FreeChain->Count, 1);
  try {
    e.Cells().GetFreeCell();
    FAIL();
  } catch (const EQXServiceHidden& error) {
    EXPECT_EQ(error.Code(), kSvcErrNoFreeCells);
    EXPECT_EQ(error.Message(), "Нет свободных ячеек!");
    EXPECT_FALSE(error.Critical);
  }
  EXPECT_EQ(e.Cells().FreeChain->Count, 1);
  EXPECT_EQ(ServiceCode([&] { e.Cells().Cell(4); }), kSvcErrCellIndex);
  EXPECT_EQ(e.Cells().Cell(0), nullptr);
}

// FreeChain hands the cells out in index order, a recycled cell first; the table makes a cell only
// when it is first asked for, and a cell never handed out reads as a cleared one.
TEST(EnterpriseCellsTest, FreeCellsComeInIndexOrderRecycledFirst) {
  TServiceParameters p = testing::SmallParameters();
  p.CATableSize = 1000000;
  TEngine e(p);
  TRankedGuard guard(e.Cells().CellLock());
  const int32_t free_cells = e.Cells().FreeChain->Count;
  const uint32_t a = e.Cells().GetFreeCell();
  const uint32_t b = e.Cells().GetFreeCell();
  const uint32_t c = e.Cells().GetFreeCell();
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
  // b goes back before a, so a is on top and comes out first: recycled cells are reused last in,
  // first out.
  e.Cells().Recycle(e.Cells().Cell(b));
  e.Cells().Recycle(e.Cells().Cell(a));
  // Three taken and two given back: one fewer than at the start. The three taken next bring that
  // to four.
  EXPECT_EQ(e.Cells().FreeChain->Count, free_cells - 1);
  EXPECT_EQ(e.Cells().GetFreeCell(), a);
  EXPECT_EQ(e.Cells().GetFreeCell(), b);
  EXPECT_EQ(e.Cells().GetFreeCell(), c + 1);
  // The highest index of a table of 1000000. Looking at it makes the cell but leaves the chain
  // alone, so the next free cell is still c + 2.
  const TStaticObjAccess* far = e.Cells().Cell(999999);
  EXPECT_EQ(far->Index(), 999999u);
  EXPECT_EQ(far->FNext, 0u);
  EXPECT_EQ(far->FA, 0u);
  EXPECT_EQ(e.Cells().FreeChain->Count, free_cells - 4);  // asking for a cell hands out none
  EXPECT_EQ(e.Cells().GetFreeCell(), c + 2);
}

// The user count has a fixed ceiling. Counting past it is refused and leaves the count as it was,
// where wrapping round to 0 would free a cell still in use.
TEST(EnterpriseCellsTest, UserCountsStopAt4095) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  TReadState r(e.control.get());
  TObjAccess* cell = r.GetObject(x);
  TRankedGuard guard(e.Cells().CellLock());
  // The read session keeps its use of the cell: the count goes back to what it was, so that the
  // session's own release at its end is the last one.
  const uint16_t held = cell->FCount;
  cell->FCount = kMaxCellCount;
  EXPECT_EQ(ServiceCode([&] { cell->CountInc(); }), kSvcErrCounterCheck);
  EXPECT_EQ(cell->FCount, kMaxCellCount);
  cell->FCount = held;
}

// A redirected cell shows the committed blob itself, not a copy. BeginModify has to give the
// session its own blob first, or a write would change what other sessions read.
TEST(EnterpriseCellsTest, BeginModifyOnARedirectedCellMakesAPrivateCopy) {
  TEngine e;
  TIDO x = e.Commit(0, 1);
  TWriteState w(e.control.get());
  TObjAccess* cell = w.GetObject(x);
  ASSERT_EQ(cell->FMemory, camRedirect);
  PObj shared = cell->GetObj();
  EXPECT_EQ(shared, cell->PrevEditionCell()->GetObj());
  cell->BeginModify();
  EXPECT_EQ(cell->FMemory, camAccess);
  EXPECT_NE(cell->GetObj(), shared);
  PutLE32(ObjInfoData(cell->GetObj()) + qx::personal::testing::kValueOffset, 9);
  EXPECT_EQ(testing::ValueOf(shared), 1u);
  cell->Release();
  TReadState r(e.control.get());
  EXPECT_EQ(TEngine::Read(r, x), 1u);
}

// An edition put in a session is built in the large block; a change in place that then adds a
// cell of its own must not stay there, or the commit would keep a blob whose extra cells freeing
// its block never frees (the leak check catches that) and the store would get it unpacked.
TEST(EnterpriseCellsTest, AnEditionChangedInPlaceAfterObjPutIsCommittedPacked) {
  TEngine e;
  TIDO x;
  {
    TWriteState w(e.control.get());
    x = w.NewIDO(kIDOObject);
    TObjHolder blob(testing::MakeValueObj(x, 4));
    w.ObjPut(x, blob.get(), true);
    TObjAccess* cell = w.GetObject(x);
    cell->BeginModify();
    // Fetched after BeginModify, since that call is what moves the edition to a blob of its own; a
    // pointer taken earlier would be to the old one.
    PObj own = cell->GetObj();
    EXPECT_FALSE(e.control->Cache->InLargeBlock(own));
    PRoute route = MakeRoute({2});
    ObjPut(own, route, IntCell(77));
    RouteFree(route);
    // The added cell lives outside the blob's own block for now. The commit has to pack it again,
    // which the read session below checks.
    EXPECT_FALSE(ObjIsPacked(own));
    cell->Release();
    w.Apply();
  }
  {
    TReadState r(e.control.get());
    TObjAccess* cell = r.GetObject(x);
    ASSERT_NE(cell, nullptr);
    bool intact = false;
    EXPECT_EQ(testing::ValueOf(cell->GetObj(), &intact), 4u);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(ObjIsPacked(cell->GetObj()));
    EXPECT_EQ(CellToInt(ObjGetItem(cell->GetObj(), 2)), 77);
    cell->Release();
  }
  // Writes the edition out, so that the copy in the store can be checked for the added cell as
  // well.
  e.control->Stop(false);
  TObjHolder stored(TMemoryQXStore(e.Data).StoredCopy(x));
  EXPECT_EQ(CellToInt(ObjGetItem(stored.get(), 2)), 77);
}

// ObjPut of the very blob the session's cell shows (its own edition, its heap copy, or the
// committed edition a redirected cell reads through) takes a whole copy: the old edition goes only
// after the new one is made.
TEST(EnterpriseCellsTest, ObjPutOfTheBlobTheCellShowsKeepsItWhole) {
  // The three places a shown blob can come from: an edition put by the session (2), that edition
  // changed afterwards (3), and no edition of its own, reading through to the committed value (1).
  enum class Kind { Put, Changed, Redirected };
  for (Kind kind : {Kind::Put, Kind::Changed, Kind::Redirected}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TEngine e;
    const TIDO x = e.Commit(0, 1);
    {
      TWriteState w(e.control.get());
      if (kind != Kind::Redirected) {
        TObjHolder blob(testing::MakeValueObj(x, 2));
        w.ObjPut(x, blob.get(), true);
      }
      if (kind == Kind::Changed) TEngine::Change(w, x, 3);
      TObjAccess* cell = w.GetObject(x);
      ASSERT_EQ(cell->FMemory, kind == Kind::Redirected ? camRedirect : camAccess);
      // Source and target are the same blob. Dropping the old edition before copying would read
      // freed memory.
      w.ObjPut(x, cell->GetObj(), true);
      cell->Release();
      w.Apply();
    }
    TReadState r(e.control.get());
    TObjAccess* cell = r.GetObject(x);
    bool intact = false;
    EXPECT_EQ(testing::ValueOf(cell->GetObj(), &intact), kind == Kind::Put ? 2u : kind == Kind::Changed ? 3u : 1u);
    EXPECT_TRUE(intact);
    cell->Release();
  }
}

// Builds by hand a base cell that is stored but has no blob in memory, for an object that was
// never committed. It still knows its IDO, gives no blob, and goes back to the free chain when its
// last user leaves.
TEST(EnterpriseCellsTest, UnloadedCells) {
  TEngine e;
  TRankedGuard guard(e.Cells().CellLock());
  TStaticObjAccess* cell = e.Cells().Cell(e.Cells().GetFreeCell());
  cell->FStatus = cstBase;
  cell->FisStored = 1;
  cell->FA = 77;
  // Enters the cell in the DAT, so that the check below can see the entry cleared when the cell
  // goes.
  e.control->DAT->SetiCache(77, static_cast<uint32_t>(cell->Index()));
  EXPECT_EQ(cell->GetObj(), nullptr);  // only logged
  EXPECT_EQ(cell->GetIDO(), 77u);
  const int32_t free_cells = e.Cells().FreeChain->Count;
  cell->FCount = 1;
  cell->CountDec();  // nobody holds it and nothing newer: it goes
  EXPECT_EQ(e.control->DAT->GetCell(77), 0u);
  EXPECT_EQ(e.Cells().FreeChain->Count, free_cells + 1);
}

#ifndef NDEBUG
// The allowed order is MainLock first, then CellLock. Debug builds stop the program on the reverse
// order, which could deadlock with a thread that takes them the right way round.
TEST(EnterpriseLockOrderDeathTest, TakingTheMainLockUnderTheCellLockIsCaught) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  TEngine e;
  EXPECT_DEATH(
      {
        TRankedGuard cells(e.Cells().CellLock());
        TRankedGuard main(e.States().MainLock);
      },
      "порядок блокировок");
}
#endif

}  // namespace
}  // namespace qx::enterprise
