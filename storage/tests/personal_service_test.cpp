#include "storage/personal/personal_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/power_cut.h"
#include "platform/string_list.h"
#include "storage/personal/simple_data_service.h"
#include "storage/personal/unitary_store.h"
#include "storage/tests/personal_service_fixture.h"

namespace qx::personal {
namespace {

using testing::FileBytes;
using testing::LogTexts;
using testing::MakeTransaction;
using testing::MakeValueObj;
using testing::StampOf;
using testing::TWorkFolder;
using testing::ValueOf;

// --- The engine ---

class PersonalServiceEngineTest : public ::testing::Test {
protected:
  void SetUp() override { OpenEngine(); }
  void TearDown() override { svc_.reset(); }

  // Replaces the engine with one that has no memory of the old. The assignment destroys the
  // previous engine before the names are set and Open touches the files, and the re-execution
  // folder is made first because the engine is only given a path inside it.
  void OpenEngine() {
    svc_ = std::make_unique<TSimpleService>();
    svc_->DataStoreName = folder_ / "SDataStore.qxb";
    svc_->JournalName = folder_ / "STransactStore.qxt";
    ForceDirectories(folder_ / "Reexec");
    svc_->ReexecName = folder_ / "Reexec/STransactStore.qxt";
    svc_->Open();
  }
  // After the shutdown a new engine reads the files, so what a test sees next comes from what
  // reached them and not from a cache or a queued version.
  void Reopen() {
    svc_->Shutdown();
    OpenEngine();
  }

  // One committed transaction: the journal record first (unless data_only), then the version.
  void Commit(const std::map<TIDO, uint32_t>& values, bool data_only = false) {
    // The id is the journal's last one plus one, so record and version carry the same number as
    // long as the two are in step. With data_only the data gets a version the journal lacks, which
    // is the state the reconciliation test needs.
    if (!data_only) JournalOnly(svc_->Journal()->LastID() + 1);
    TWriteState state(svc_.get());
    for (auto [ido, value] : values) {
      TObjHolder obj(MakeValueObj(ido, value));
      state.PutObject(ido, obj.get());
    }
    state.Apply();
  }
  // Leaves the journal ahead of the data, as a stop between the record and its version does. The
  // record's payload is the same number as its id, so a test can later tell a record that was
  // moved whole from one under a wrong id.
  void JournalOnly(int32_t id) {
    TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
    svc_->Journal()->Write(id, t.get(), false);
  }

  // Reads through the state, so queued versions and the state's own changes count. The value is
  // taken before the release, and the release is needed because Apply refuses a state with
  // accesses in use. An object that does not exist reads as 0.
  static uint32_t Read(TState& state, TIDO ido) {
    TObjAccess* access = state.GetObject(ido);
    const uint32_t value = ValueOf(access->Obj);
    access->Release();
    return value;
  }
  // Goes to the data store past all states and the queue, so it shows a version only once that
  // version has been stored. The caller takes the result into a holder.
  PObj Stored(TIDO ido) { return svc_->DataStore()->ReadObject(ido); }
  uint32_t StoredValue(TIDO ido) {
    TObjHolder obj(Stored(ido));
    const uint32_t value = ValueOf(obj.get());
    return value;
  }

  // A nested state of either kind in an outer write state hands its changes over at Apply: a nested
  // write state, or the temporary state in which the data engine runs an action with sub-actions.
  template <class TInner>
  void NestedStateHandsItsChangesToTheWriteCarrier() {
    // Version 1 holds objects 1 to 3, so the next new object is 4. The three objects cover the
    // three kinds of change handed over: 1 is modified, 2 stays as it is, 3 is deleted.
    Commit({{1, 10}, {2, 20}, {3, 30}});
    TWriteState outer(svc_.get());
    {
      auto inner = std::make_unique<TInner>(svc_.get());
      inner->Attach(&outer);
      TObjAccess* a = inner->GetObject(1);  // borrowed from the carrier
      EXPECT_EQ(ValueOf(a->Obj), 10u);
      // Modify comes before the bytes are changed, and a->Obj is read again after it. The inner
      // state then works on its own copy: the outer one still reads 10 below, while the inner one
      // holds 12.
      a->Modify();
      PutLE32(ObjInfoData(a->Obj) + testing::kValueOffset, 12);
      // Released before the inner Apply, which raises when an access is still in use.
      a->Release();
      inner->MarkDeleted(3);
      const TIDO made = inner->NewID(kIDOObject);
      EXPECT_EQ(made, 4u);
      TObjHolder obj(MakeValueObj(made, 40));
      inner->PutObject(made, obj.get());
      EXPECT_EQ(Read(outer, 1), 10u);  // not handed over yet
      inner->Apply();
    }
    EXPECT_EQ(outer.NextObjIDO(), 5u);
    EXPECT_EQ(Read(outer, 1), 12u);
    EXPECT_EQ(Read(outer, 4), 40u);
    // The deletion mark has moved as well: the outer state itself now refuses object 3, although
    // it never deleted it.
    EXPECT_EQ(RaisedText([&] { outer.GetObject(3); }), "Объект удален в этом состоянии");
    // Only the outermost Apply makes a version. The nested one changed the carrier alone, so the
    // data goes from version 1 to 2 and not to 3.
    outer.Apply();
    EXPECT_EQ(svc_->DataStore()->DBState, 2u);
    EXPECT_EQ(StoredValue(1), 12u);
    EXPECT_EQ(StoredValue(4), 40u);
    EXPECT_EQ(svc_->DataStore()->NextObjIDO, 5u);
  }

  TWorkFolder folder_;
  std::unique_ptr<TSimpleService> svc_;
};

TEST_F(PersonalServiceEngineTest, ApplyWithNoOtherStateStoresAtOnce) {
  Commit({{1, 10}, {2, 20}});
  EXPECT_EQ(svc_->DataStore()->DBState, 1u);
  EXPECT_EQ(svc_->QueueHead(), nullptr);
  Commit({{2, 21}});
  EXPECT_EQ(svc_->DataStore()->DBState, 2u);
  struct Case {
    TIDO ido;
    uint32_t value;
    uint32_t stamp;
  } cases[] = {{1, 10, 1}, {2, 21, 2}};
  // The stamp is the version that last wrote the object. Version 2 wrote only object 2, so object
  // 1 keeps stamp 1 and object 2 gets stamp 2.
  for (const Case& c : cases) {
    TObjHolder obj(Stored(c.ido));
    EXPECT_EQ(ValueOf(obj.get()), c.value) << c.ido;
    EXPECT_EQ(StampOf(obj.get()), c.stamp) << c.ido;
  }
  // One past the highest object stored, 2; rewriting an existing object does not move it.
  EXPECT_EQ(svc_->DataStore()->NextObjIDO, 3u);
}

TEST_F(PersonalServiceEngineTest, OlderReadStateKeepsItsVersionWhileTheNewOneIsQueued) {
  Commit({{1, 10}, {2, 20}});
  auto older = std::make_unique<TReadState>(svc_.get());
  Commit({{1, 11}});
  // Queued: the data store still holds version 1, the old reader sees it.
  EXPECT_EQ(svc_->DataStore()->DBState, 1u);
  ASSERT_NE(svc_->QueueHead(), nullptr);
  EXPECT_EQ(Read(*older, 1), 10u);
  EXPECT_EQ(older->DBVersion, 1u);

  auto newer = std::make_unique<TReadState>(svc_.get());
  // A state opened now belongs to version 2 although the data store is still at 1. It finds object
  // 1 in the queued version and object 2, which that version did not touch, in the data below it.
  EXPECT_EQ(newer->DBVersion, 2u);
  EXPECT_EQ(Read(*newer, 1), 11u);
  EXPECT_EQ(Read(*newer, 2), 20u);  // unchanged objects through the queued version
  EXPECT_EQ(Read(*older, 1), 10u);

  older.reset();  // the newer reader still needs the queued version
  EXPECT_EQ(svc_->DataStore()->DBState, 1u);
  // Freeing the last state that reads through version 2 is what stores it: nothing else is called,
  // yet the data moves from 1 to 2, the queue empties and no root stays locked.
  newer.reset();
  EXPECT_EQ(svc_->DataStore()->DBState, 2u);
  EXPECT_EQ(svc_->QueueHead(), nullptr);
  TObjHolder obj(Stored(1));
  EXPECT_EQ(ValueOf(obj.get()), 11u);
  EXPECT_EQ(StampOf(obj.get()), 2u);
  EXPECT_EQ(svc_->OpenStateCount(), 0);
  EXPECT_EQ(svc_->LockedRootCount(), 0);
}

TEST_F(PersonalServiceEngineTest, QueuedVersionsAreStoredInOrder) {
  Commit({{1, 10}});
  auto reader = std::make_unique<TReadState>(svc_.get());
  Commit({{1, 11}, {2, 21}});
  Commit({{1, 12}});
  // This reader belongs to version 3. It takes object 1 as 12 from version 3 itself and object 2
  // as 21 from version 2 below it, and must not see the 23 that version 4 puts on top.
  auto middle = std::make_unique<TReadState>(svc_.get());
  Commit({{2, 23}});
  EXPECT_EQ(Read(*middle, 1), 12u);
  EXPECT_EQ(Read(*middle, 2), 21u);
  reader.reset();
  // The two versions before the middle reader's could go; the one it reads through stays queued.
  EXPECT_EQ(svc_->DataStore()->DBState, 2u);
  EXPECT_EQ(Read(*middle, 1), 12u);
  // Versions 3 and 4 now go to the data in that order. Object 1 ends with 12 from version 3, and
  // object 2 with 23 from version 4, which replaces the 21 stored with version 2.
  middle.reset();
  EXPECT_EQ(svc_->DataStore()->DBState, 4u);
  EXPECT_EQ(StoredValue(1), 12u);
  EXPECT_EQ(StoredValue(2), 23u);
}

TEST_F(PersonalServiceEngineTest, NewIDHandsOutInOrderUntilTheKindsMeet) {
  Commit({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  // Objects are numbered upwards and lists downwards from 0x7FFFFFFF. In the last two cases the
  // puts make 0x3FFFFFFE the highest object and 0x40000000 the lowest list, so both counters stand
  // at 0x3FFFFFFF, and a new identifier of either kind raises.
  struct Case {
    const char* what;
    std::vector<std::pair<TIDO, uint32_t>> puts;
    std::vector<uint8_t> kinds;
    std::vector<TIDO> expected;
    const char* error;  // raised by the last NewID, "" when none
  } cases[] = {
      {"objects from 5", {}, {1, 1}, {5, 6}, ""},
      {"lists from list 1", {}, {0, 0}, {0x7FFFFFFF, 0x7FFFFFFE}, ""},
      {"put raises the next object", {{9, 9}}, {1}, {10}, ""},
      {"put raises the next list", {{0x7FFFFFFD, 0}}, {0}, {0x7FFFFFFC}, ""},
      {"objects meet the lists", {{0x3FFFFFFE, 0}, {0x40000000, 0}}, {1}, {0x3FFFFFFF}, "Дескрипторы закончились"},
      {"lists meet the objects", {{0x3FFFFFFE, 0}, {0x40000000, 0}}, {0}, {0x3FFFFFFF}, "Дескрипторы закончились"},
  };
  for (const Case& c : cases) {
    // The state is never applied, so its puts and identifiers vanish with it and every case starts
    // from the stored objects 1 to 4.
    TWriteState state(svc_.get());
    for (auto [ido, value] : c.puts) {
      TObjHolder obj(MakeValueObj(ido, value));
      state.PutObject(ido, obj.get());
    }
    std::vector<TIDO> got;
    std::string error;
    for (uint8_t kind : c.kinds) {
      // The counter is noted before the call, since a NewID that raises returns nothing. Its value
      // then stands in the list of results, which is how the 0x3FFFFFFF of the last two cases gets
      // there.
      const TIDO before = kind == kIDOObject ? state.NextObjIDO() : state.NextListIDO();
      error = RaisedText([&] { got.push_back(state.NewID(kind)); });
      if (!error.empty()) got.push_back(before);
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(PersonalServiceEngineTest, RuleViolationsRaiseTheirTexts) {
  Commit({{1, 10}});
  struct Case {
    const char* what;
    std::function<void(TSimpleService*)> call;
    const char* message;
  } cases[] = {
      {"apply with an access in use",
       [](TSimpleService* s) {
         TWriteState w(s);
         w.GetObject(1);
         w.Apply();
       },
       "не все объекты освобождены"},
      {"get of an object deleted in the state",
       [](TSimpleService* s) {
         TWriteState w(s);
         w.MarkDeleted(1);
         w.GetObject(1);
       },
       "Объект удален в этом состоянии"},
      {"delete of an object in use",
       [](TSimpleService* s) {
         TWriteState w(s);
         TObjAccess* a = w.GetObject(1);
         // The text is caught here so that the access can be released while its state still lives,
         // and is then raised again for the common check below. The read state case does the same.
         std::string m = RaisedText([&] { w.MarkDeleted(1); });
         a->Release();
         throw std::runtime_error(m);
       },
       "Объект еще используется"},
      {"second release of an access",
       [](TSimpleService* s) {
         TWriteState w(s);
         TObjAccess* a = w.GetObject(1);
         a->Release();
         a->Release();
       },
       "Объект уже закрыт"},
      {"unlock of a temporary state not locked",
       [](TSimpleService* s) {
         TTempState t(s);
         t.Unlock();
       },
       "Состояние не заперто"},
      {"apply of an outermost temporary state",
       [](TSimpleService* s) {
         // An outermost temporary state has no carrier to hand its changes to, and it makes no
         // version of its own.
         TTempState t(s);
         t.Apply();
       },
       "Для временного самого нижнего уровня недопустимо применение"},
      {"write state nested in a temporary state",
       [](TSimpleService* s) {
         // The other way round is allowed: a temporary state can be attached to a write state, as
         // the nested state tests do.
         TTempState t(s);
         TWriteState w(s);
         w.Attach(&t);
       },
       "Классы вкладываемого и носителя должны совпадать"},
      {"modify through a read state",
       [](TSimpleService* s) {
         TReadState r(s);
         TObjAccess* a = r.GetObject(1);
         std::string m = RaisedText([&] { a->Modify(); });
         a->Release();
         throw std::runtime_error(m);
       },
       "Для состояния чтения недопустима модификация"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedText([&] { c.call(svc_.get()); }), c.message) << c.what;
    // Every state was freed whole: nothing stays counted, locked or in use.
    EXPECT_EQ(svc_->OpenStateCount(), 0) << c.what;
    EXPECT_EQ(svc_->LockedRootCount(), 0) << c.what;
    EXPECT_EQ(svc_->Cache()->UseCounter, 0) << c.what;
  }
  // The writer lock was left each time: another thread can open a write state.
  bool opened = false;
  // One thread may have a second write state open inside its first, as the nested tests do, so a
  // lock left behind would not show on this thread. The other thread is joined at once because it
  // uses the local flag.
  std::thread([&] {
    TWriteState w(svc_.get());
    opened = true;
  }).join();
  EXPECT_TRUE(opened);
}

// A state keeps one access per object however many it opens, in whatever order: a change made
// through the first is what every later look-up of the object sees and what Apply stores.
TEST_F(PersonalServiceEngineTest, EveryObjectOfAStateHasOneAccessAtAnyNumberOfThem) {
  for (const int count : {1, 8, 9, 30}) {
    SCOPED_TRACE(count);
    std::map<TIDO, uint32_t> values;
    for (int i = 1; i <= count; ++i) values[static_cast<TIDO>(i)] = static_cast<uint32_t>(100 * count + i);
    Commit(values);
    std::vector<TIDO> order;
    for (auto [ido, value] : values) order.push_back(ido);
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(count)));
    TWriteState w(svc_.get());
    for (TIDO ido : order) {
      TObjAccess* a = w.GetObject(ido);
      a->Modify();
      PutLE32(ObjInfoData(a->Obj) + testing::kValueOffset, values[ido] + 1);
      a->Release();
    }
    for (auto [ido, value] : values) EXPECT_EQ(Read(w, ido), value + 1) << ido;
    EXPECT_EQ(w.AccessCount(), count);
    w.Apply();
    for (auto [ido, value] : values) EXPECT_EQ(StoredValue(ido), value + 1) << ido;
  }
}

TEST_F(PersonalServiceEngineTest, UnreleasedAccessesAreLoggedBeforeTheError) {
  // Logging is stopped and started again so that the engine's messages go to a file of this test.
  // It is stopped once more before the file is read.
  SysLogShutdown();
  const std::string log_file = folder_ / "test.log";
  SysLogInit(kSysLogToFile, log_file, "");
  Commit({{1, 10}, {7, 70}});
  {
    TWriteState w(svc_.get());
    // Object 7 is taken twice and never released, which gives one log line with Count=2 and not
    // two lines. Object 1 is taken and released, so it must not be listed.
    w.GetObject(7);
    w.GetObject(7);
    TObjAccess* released = w.GetObject(1);
    released->Release();
    EXPECT_EQ(RaisedText([&] { w.Apply(); }), "не все объекты освобождены");
  }
  SysLogShutdown();
  const std::vector<std::string> texts = LogTexts(log_file, "SimpleDataService");
  // Apply logs once; freeing the state logs again before it drops the accesses.
  const std::vector<std::string> once = {"Не все объекты освобождены: ", "IDO=7, Count=2"};
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 2), once);
}

TEST_F(PersonalServiceEngineTest, NestedWriteStateHandsItsChangesToTheCarrier) {
  NestedStateHandsItsChangesToTheWriteCarrier<TWriteState>();
}

TEST_F(PersonalServiceEngineTest, TemporaryStateInAWriteStateHandsItsChangesToTheCarrier) {
  NestedStateHandsItsChangesToTheWriteCarrier<TTempState>();
}

// The carrier keeps the identifiers it handed out while the nested state was open.
TEST_F(PersonalServiceEngineTest, ApplyingANestedStateNeverTakesIdentifiersBack) {
  Commit({{1, 10}});
  TWriteState outer(svc_.get());
  TTempState inner(svc_.get());
  inner.Attach(&outer);
  // The nested state is already attached when the outer one hands out 2 and 3, and it hands out
  // none itself. Its Apply must leave the outer counter at 4; taking over a lower counter would
  // give 2 and 3 out a second time.
  EXPECT_EQ(outer.NewID(kIDOObject), 2u);
  EXPECT_EQ(outer.NewID(kIDOObject), 3u);
  inner.Apply();
  EXPECT_EQ(outer.NextObjIDO(), 4u);
}

TEST_F(PersonalServiceEngineTest, DroppedNestedStateChangesNothing) {
  Commit({{1, 10}});
  TWriteState outer(svc_.get());
  {
    // Freed at the end of the block without Apply, so its 99 goes nowhere and the outer state
    // still reads the stored 10.
    TWriteState inner(svc_.get());
    inner.Attach(&outer);
    TObjHolder obj(MakeValueObj(1, 99));
    inner.PutObject(1, obj.get());
  }
  EXPECT_EQ(Read(outer, 1), 10u);
  outer.Reset();
  EXPECT_EQ(outer.AccessCount(), 0);
}

TEST_F(PersonalServiceEngineTest, OutermostWriteDeactivatesUnlockedTemporaryStates) {
  Commit({{1, 10}});
  // Both temporary states belong to version 1 and each holds a root. They differ only in the Lock
  // call, which decides their fate at the next commit.
  auto loose = std::make_unique<TTempState>(svc_.get());
  auto kept = std::make_unique<TTempState>(svc_.get());
  kept->Lock();
  EXPECT_EQ(Read(*loose, 1), 10u);
  EXPECT_EQ(Read(*kept, 1), 10u);
  EXPECT_EQ(svc_->LockedRootCount(), 2);

  // The outermost write state inside Commit deactivates the temporary state that is not locked,
  // and drops its accesses and its root without any call on it. The locked one goes on reading
  // version 1.
  Commit({{1, 11}});
  EXPECT_FALSE(loose->Active());
  EXPECT_FALSE(loose->Locked());
  EXPECT_EQ(loose->AccessCount(), 0);
  EXPECT_TRUE(kept->Active());
  // The locked temporary state still sees its version, so the new one waits in the queue.
  EXPECT_EQ(Read(*kept, 1), 10u);
  EXPECT_EQ(svc_->DataStore()->DBState, 1u);
  kept->Unlock();
  // The queued version can be stored once nobody reads version 1 any more. The deactivated state
  // still exists at this point but does not hold the version back.
  kept.reset();
  EXPECT_EQ(svc_->DataStore()->DBState, 2u);
  loose.reset();
  EXPECT_EQ(svc_->OpenStateCount(), 0);
}

TEST_F(PersonalServiceEngineTest, DeactivatedTemporaryStateOutlivesItsQueuedParent) {
  Commit({{1, 10}});
  auto reader = std::make_unique<TReadState>(svc_.get());
  Commit({{1, 11}});  // queued behind the reader
  // Opened while version 2 waits in the queue, so its parent is that queued version and not the
  // data store.
  auto temp = std::make_unique<TTempState>(svc_.get());
  ASSERT_NE(temp->Parent(), nullptr);
  Commit({{1, 12}});  // deactivates the temporary state, queued again
  EXPECT_FALSE(temp->Active());
  // Storing versions 2 and 3 frees the queued state that was the temporary state's parent. The
  // parent must be null afterwards, as a pointer kept there would lead to freed memory. The next
  // read goes to the current data and gives 12, not 11.
  reader.reset();  // both queued versions are stored and freed
  EXPECT_EQ(svc_->DataStore()->DBState, 3u);
  EXPECT_EQ(temp->Parent(), nullptr);
  EXPECT_EQ(Read(*temp, 1), 12u);
  temp.reset();
}

TEST_F(PersonalServiceEngineTest, VersionsQueuedAtShutdownWaitForReexecution) {
  Commit({{1, 10}});
  auto reader = std::make_unique<TReadState>(svc_.get());
  Commit({{1, 11}});
  Commit({{1, 12}});
  // The reader of version 1 is still open, so versions 2 and 3 were never stored. The shutdown
  // drops them from memory, and their journal records are all that is left of them.
  svc_->Shutdown();
  EXPECT_EQ(svc_->OpenStateCount(), 1);  // the reader; the queued versions are gone
  reader.reset();                        // after the stop nothing is stored
  EXPECT_EQ(svc_->OpenStateCount(), 0);
  EXPECT_EQ(svc_->LockedRootCount(), 0);
  svc_->Open();
  EXPECT_EQ(svc_->DataStore()->DBState, 1u);
  // The data stands at 1 and the journal had reached 3, so the open moves records 2 and 3 into the
  // re-execution journal, and a new reader sees version 1 until they have run again.
  ASSERT_TRUE(svc_->HasReexec());
  EXPECT_EQ(svc_->ReexecJournal()->FirstID(), 2);
  EXPECT_EQ(svc_->ReexecJournal()->LastID(), 3);
  TReadState fresh(svc_.get());
  EXPECT_EQ(Read(fresh, 1), 10u);
}

// --- Reconciliation of data and journal at open ---

TEST_F(PersonalServiceEngineTest, OpenReconcilesDataWithTheJournal) {
  // The data always starts with versions 1 to 3. Take "re-execution cut short, data behind": the
  // journal holds 1 to 4 and the old file 3 to 6. Record 4 comes from the journal, 5 and 6 from
  // the old file, and 3 is dropped because the data has it, so 4 to 6 wait.
  struct Case {
    const char* what;
    int data_only;             // versions committed without journal record
    int journal_only;          // journal records without version
    bool multi_cut;
    int32_t file_first;        // a re-execution file found at open holds these ids (0: none):
    int32_t file_last;         // stale, prepared before a crash, or a re-execution cut short
    int32_t temp_first;        // the temporary file holds these (0: none): the start of a new
    int32_t temp_last;         // file that an earlier writer, stopped, left as it wrote it there
    const char* error;         // "" when Open succeeds
    uint32_t data_version;
    int32_t reexec_first;      // 0: no re-execution journal
    int32_t reexec_last;
  } cases[] = {
      {"in step", 0, 0, false, 0, 0, 0, 0, "", 3, 0, 0},
      {"journal one behind", 1, 0, false, 0, 0, 0, 0, "", 3, 0, 0},
      {"journal two behind", 2, 0, false, 0, 0, 0, 0,
       "Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением последних состояний. "
       "ключ: CanMultiCut",
       5, 0, 0},
      {"journal two behind, multi-cut allowed", 2, 0, true, 0, 0, 0, 0, "", 3, 0, 0},
      {"journal ahead", 0, 2, false, 0, 0, 0, 0, "", 3, 4, 5},
      {"journal ahead, file prepared before a crash", 0, 2, false, 4, 5, 0, 0, "", 3, 4, 5},
      {"stale re-execution file", 0, 0, false, 2, 3, 0, 0, "", 3, 0, 0},
      // Its transactions are in the journal already: run again they would be committed twice.
      {"finished re-execution from the first transaction", 0, 0, false, 1, 3, 0, 0, "", 3, 0, 0},
      // What a re-execution did not reach before a crash still waits after the journal.
      {"re-execution cut short, data caught up", 0, 0, false, 2, 6, 0, 0, "", 3, 4, 6},
      {"re-execution cut short, data behind", 0, 1, false, 3, 6, 0, 0, "", 3, 4, 6},
      {"re-execution cut short, data caught up, a new file begun", 0, 0, false, 2, 6, 4, 5, "", 3, 4, 6},
      {"re-execution cut short, data behind, a new file begun", 0, 1, false, 3, 6, 4, 5, "", 3, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine of the previous case is shut down before its files are removed. The configuration
    // goes with the folder, so it is written again before an engine opens.
    svc_->Shutdown();
    std::filesystem::remove_all(folder_.Path());
    ForceDirectories(folder_.Path());
    folder_.WriteConfig({"[object_service]", std::string("CanMultiCut=") + (c.multi_cut ? "1" : "0")});
    OpenEngine();
    // Version v writes objects 1 and v + 1, so after version 3 object 1 holds 3, the highest
    // object is 4 and the next new one is 5.
    for (uint32_t v = 1; v <= 3; ++v) Commit({{1, v}, {v + 1, v}});
    // These versions also write object 10. When they are cut off, object 10 must be gone and the
    // next object number must be back at 5, which the end of the loop checks.
    for (int i = 0; i < c.data_only; ++i) Commit({{1, 100u + i}, {10, 100u + i}}, true);
    for (int i = 0; i < c.journal_only; ++i) JournalOnly(4 + i);
    // The files are written through a store of their own in an inner block, so each is closed
    // again before the engine opens over it.
    if (c.file_first != 0) {
      TUnitaryTransactStore reexec(svc_->ReexecName);
      for (int32_t id = c.file_first; id <= c.file_last; ++id) {
        TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
        reexec.Write(id, t.get(), false);
      }
    }
    if (c.temp_first != 0) {
      TUnitaryTransactStore temp(svc_->ReexecName + "tmp");
      for (int32_t id = c.temp_first; id <= c.temp_last; ++id) {
        TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
        temp.Write(id, t.get(), true);
      }
    }
    svc_->Shutdown();
    // Set up by hand and not by OpenEngine, because Open itself is under test here and may raise.
    svc_ = std::make_unique<TSimpleService>();
    svc_->DataStoreName = folder_ / "SDataStore.qxb";
    svc_->JournalName = folder_ / "STransactStore.qxt";
    svc_->ReexecName = folder_ / "Reexec/STransactStore.qxt";
    EXPECT_EQ(RaisedText([&] { svc_->Open(); }), c.error);
    if (*c.error != 0) {
      // The stores are left untouched: data 5 against journal 3.
      TUnitaryStore data(folder_ / "SDataStore.qxb");
      EXPECT_EQ(data.DBState, c.data_version);
      continue;
    }
    EXPECT_EQ(svc_->DataStore()->DBState, c.data_version);
    // After an open that succeeds both stand at the same version, whichever was ahead: extra
    // journal records move to the re-execution journal, extra data versions are cut off. One
    // version is cut without asking, two only with CanMultiCut.
    EXPECT_EQ(static_cast<uint32_t>(svc_->Journal()->LastID()), c.data_version);
    EXPECT_EQ(svc_->HasReexec(), c.reexec_first != 0);
    // The file exists exactly when something waits in it. A file whose transactions are all in the
    // journal already is removed, since running it again would commit them twice.
    EXPECT_EQ(FileExists(svc_->ReexecName), c.reexec_first != 0);
    EXPECT_FALSE(FileExists(svc_->ReexecName + "tmp"));
    if (svc_->HasReexec()) {
      EXPECT_EQ(svc_->ReexecJournal()->FirstID(), c.reexec_first);
      EXPECT_EQ(svc_->ReexecJournal()->LastID(), c.reexec_last);
      int32_t expected = c.reexec_first;
      // An id of 0 starts the walk at the first record, and ReadNext puts the id it found into the
      // variable. The id inside the record is compared too, so a record copied under another
      // number is noticed. For records 4 to 6 the walk ends with expected at 7.
      for (int32_t id = 0; svc_->ReexecJournal()->ReadNext(id); ++expected) {
        EXPECT_EQ(id, expected);
        EXPECT_EQ(TransactionBlobID(svc_->ReexecJournal()->Current()), expected);
      }
      EXPECT_EQ(expected, c.reexec_last + 1);
    }
    // The data are version 3 whole: object 1 carries 3 and object 10 was cut off with its version.
    TReadState reader(svc_.get());
    EXPECT_EQ(Read(reader, 1), 3u);
    EXPECT_EQ(Read(reader, 4), 3u);
    EXPECT_EQ(Read(reader, 10), 0u);
    EXPECT_EQ(reader.NextObjIDO(), 5u);
  }
}

TEST_F(PersonalServiceEngineTest, AReexecutionFileThatCannotTakeItsNameKeepsTheTransactions) {
  SysLogShutdown();
  const std::string log_file = folder_ / "test.log";
  SysLogInit(kSysLogToFile, log_file, "");
  Commit({{1, 10}});
  JournalOnly(2);
  JournalOnly(3);
  svc_->Shutdown();
  // A file cannot be renamed over a folder that holds something, so the last step of the
  // preparation fails while all steps before it succeed.
  ForceDirectories(svc_->ReexecName + "/taken");  // a folder that is not empty holds the name
  EXPECT_EQ(RaisedText([&] { svc_->Open(); }), "");
  SysLogShutdown();
  const std::vector<std::string> texts = LogTexts(log_file, "SimpleDataService");
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Не удалось сформировать файл переисполнения... переисполнения не будет"),
            texts.end());
  // The transactions wait under the temporary name, at this open and at the next ones.
  for (int open = 1; open <= 2; ++open) {
    SCOPED_TRACE(open);
    EXPECT_EQ(svc_->DataStore()->DBState, 1u);
    EXPECT_EQ(svc_->Journal()->LastID(), 1);
    ASSERT_TRUE(svc_->HasReexec());
    // The prepared file stays under its temporary name and is used from there. The main journal
    // has already been cut back to 1, so this file is the only place that still holds records 2
    // and 3.
    EXPECT_EQ(svc_->ReexecJournal()->FileName(), NormalizePath(svc_->ReexecName + "tmp"));
    EXPECT_EQ(svc_->ReexecJournal()->FirstID(), 2);
    EXPECT_EQ(svc_->ReexecJournal()->LastID(), 3);
    Reopen();
  }
}

// A re-execution waiting under the temporary name is cut short: its first transaction ran again and
// reached the journal but not the data. The next open prepares a new file from the journal's part and
// the waiting rest, beside the old one, and puts it in the old one's place; with the name free the
// new file takes it.
TEST_F(PersonalServiceEngineTest, AWaitingTemporaryReexecutionCutShortIsPreparedAgain) {
  // The second pass goes on with the store the first one left. The first pass works with ids 2 and
  // 3 and ends with the journal at 3; the second commits 4 and then leaves 5 and 6 waiting.
  for (const bool name_held : {true, false}) {
    SCOPED_TRACE(name_held ? "the name held" : "the name free");
    // Removes the folder that the pass before put in the way of the name.
    RemoveFileOrDir(svc_->ReexecName);
    Commit({{1, 10}});
    JournalOnly(svc_->Journal()->LastID() + 1);
    JournalOnly(svc_->Journal()->LastID() + 1);
    const int32_t first = svc_->Journal()->LastID() - 1;
    svc_->Shutdown();
    // The name is taken before the open, so the first preparation has to leave its file under the
    // temporary name. Only then is there a waiting temporary file to be cut short.
    ForceDirectories(svc_->ReexecName + "/taken");
    OpenEngine();
    ASSERT_TRUE(svc_->HasReexec());
    ASSERT_EQ(svc_->ReexecJournal()->FirstID(), first);
    // The first one runs again and is journalled; its version never reaches the data.
    JournalOnly(first);
    svc_->Shutdown();
    if (!name_held) RemoveFileOrDir(svc_->ReexecName);
    OpenEngine();
    ASSERT_TRUE(svc_->HasReexec());
    EXPECT_EQ(svc_->ReexecJournal()->FileName(), NormalizePath(svc_->ReexecName + (name_held ? "tmp" : "")));
    EXPECT_EQ(svc_->ReexecJournal()->FirstID(), first);
    EXPECT_EQ(svc_->ReexecJournal()->LastID(), first + 1);
    // The record that had been journalled again is out of the main journal and waits with the
    // rest, because the data never got its version.
    EXPECT_EQ(svc_->Journal()->LastID(), first - 1);
    EXPECT_FALSE(FileExists(svc_->ReexecName + "tmp2"));
    EXPECT_EQ(FileExists(svc_->ReexecName + "tmp"), name_held);
    // Re-executed, and so gone.
    for (int32_t id = first; id <= first + 1; ++id) Commit({{1, static_cast<uint32_t>(id)}});
    // The name is taken while the journal object is still there. The engine lets go of the journal
    // before the file is deleted, and the next open then finds nothing waiting.
    const std::string name = svc_->ReexecJournal()->FileName();
    svc_->SetReexecJournal(nullptr);
    DeleteFile(name);
    Reopen();
    EXPECT_FALSE(svc_->HasReexec());
    EXPECT_EQ(svc_->Journal()->LastID(), first + 1);
  }
}

// What a crash while the temporary re-execution file was written leaves under its name is no
// waiting work: the open goes on without it and removes it.
TEST_F(PersonalServiceEngineTest, AHalfWrittenTemporaryReexecutionFileIsDropped) {
  Commit({{1, 10}});
  svc_->Shutdown();
  // Short junk, a longer run of equal bytes and an empty file. None of them holds a transaction,
  // so the open must neither raise nor start a re-execution, and the journal stays at 1.
  for (const std::string& bytes : {std::string("\x01\x02garbage", 9), std::string(100, '\xFF'), std::string()}) {
    {
      std::ofstream out(svc_->ReexecName + "tmp", std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    EXPECT_EQ(RaisedText([&] { svc_->Open(); }), "");
    EXPECT_FALSE(svc_->HasReexec());
    EXPECT_FALSE(FileExists(svc_->ReexecName + "tmp"));
    EXPECT_EQ(svc_->Journal()->LastID(), 1);
    svc_->Shutdown();
  }
}

// An engine over the store files in dir (its re-execution folder made).
std::unique_ptr<TSimpleService> EngineIn(const std::string& dir) {
  auto engine = std::make_unique<TSimpleService>();
  engine->DataStoreName = dir + "/SDataStore.qxb";
  engine->JournalName = dir + "/STransactStore.qxt";
  ForceDirectories(dir + "/Reexec");
  engine->ReexecName = dir + "/Reexec/STransactStore.qxt";
  return engine;
}

// What the next start finds waiting: "" when the data and the journal stand at d and exactly the
// transactions d + 1 .. last wait for re-execution, in order and whole.
std::string Waiting(TSimpleService& engine, uint32_t d, int32_t last) {
  if (engine.DataStore()->DBState != d) return "data at " + std::to_string(engine.DataStore()->DBState);
  if (engine.Journal()->LastID() != static_cast<int32_t>(d))
    return "journal at " + std::to_string(engine.Journal()->LastID());
  if (!engine.HasReexec()) return "nothing waits";
  int32_t expected = static_cast<int32_t>(d) + 1;
  // With d = 3 and last = 10 the walk must meet 4, 5 and so on to 10 and leave expected at 11. A
  // gap, a repeat or a payload that differs from its id ends it at once; a missing tail shows only
  // in the check after the loop.
  for (int32_t id = 0; engine.ReexecJournal()->ReadNext(id); ++expected) {
    const PObj record = engine.ReexecJournal()->Current();
    if (id != expected || GetLE32(ObjInfoData(record) + kTransHeaderSize) != static_cast<uint32_t>(id))
      return "transaction " + std::to_string(id) + " where " + std::to_string(expected) + " was due";
  }
  if (expected != last + 1) return "waiting up to " + std::to_string(expected - 1);
  return "";
}

// A start that stops at any write, flush or rename while it prepares the re-execution (the files
// left as they are, as a kill leaves them) must leave every transaction to the next start, once.
TEST_F(PersonalServiceEngineTest, AReexecutionPreparationStoppedAnywhereLosesNothing) {
  svc_->Shutdown();
  struct Case {
    const char* what;
    int replayed;        // transactions of the first re-execution journalled again before the stop...
    bool with_data;      // ...with their versions in the data
    bool name_held;      // the re-execution file cannot take its name
    uint32_t data;       // what the next start finds
    int32_t last;
  };
  const Case cases[] = {
      {"journal ahead", 0, false, false, 3, 10},
      {"re-execution cut short, data behind", 3, false, false, 3, 10},
      {"re-execution cut short, data caught up", 3, true, false, 6, 10},
      {"re-execution waiting under the temporary name, cut short", 3, false, true, 3, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The store as the stopped start finds it: versions 1..3, the journal up to 10; with replays,
    // a first preparation ran and its start re-executed a few.
    const std::string base = folder_ / "base";
    std::filesystem::remove_all(base);
    {
      // The fixture's engine is pointed at the base folder, so that Commit and JournalOnly build
      // the store there. Each run below works on a copy, and the base stays as it was made.
      svc_ = EngineIn(base);
      svc_->Open();
      for (uint32_t v = 1; v <= 3; ++v) Commit({{1, v}});
      for (int32_t id = 4; id <= 10; ++id) JournalOnly(id);
      svc_->Shutdown();
      if (c.name_held) ForceDirectories(svc_->ReexecName + "/taken");
      // The first open makes 4 to 10 wait, and three of them are then journalled again as 4, 5 and
      // 6. With their versions in the data the next start should find 7 to 10 waiting after 6;
      // without them it should find 4 to 10 after 3.
      if (c.replayed > 0) {
        svc_->Open();
        for (int i = 0; i < c.replayed; ++i) {
          if (c.with_data)
            Commit({{1, static_cast<uint32_t>(4 + i)}});
          else
            JournalOnly(4 + i);
        }
        svc_->Shutdown();
      }
    }
    // Every operation of the kind in the stopped start, counted in a run that goes through.
    int64_t counts[3];
    {
      const std::string dir = folder_ / "count";
      std::filesystem::remove_all(dir);
      std::filesystem::copy(base, dir, std::filesystem::copy_options::recursive);
      TPowerCut::Start(dir);
      auto engine = EngineIn(dir);
      engine->Open();
      // The counts are taken before the mode stops and serve as the bounds of the loops below, so
      // each write, flush and rename of a normal start gets its turn to fail. The same run also
      // checks the result without a fault.
      for (int k = 0; k < 3; ++k) counts[k] = TPowerCut::Count(static_cast<TPowerCut::TFaultKind>(k));
      TPowerCut::Stop();
      EXPECT_EQ(Waiting(*engine, c.data, c.last), "");
    }
    for (int k = 0; k < 3; ++k) {
      for (int64_t nth = 1; nth <= counts[k]; ++nth) {
        SCOPED_TRACE(::testing::Message() << "operation " << k << " #" << nth);
        const std::string dir = folder_ / "stop";
        std::filesystem::remove_all(dir);
        std::filesystem::copy(base, dir, std::filesystem::copy_options::recursive);
        TPowerCut::Start(dir);
        TPowerCut::InjectFault(static_cast<TPowerCut::TFaultKind>(k), nth, EIO);
        {
          auto engine = EngineIn(dir);
          // Both outcomes are accepted here: the open may raise or get past the fault. The engine
          // is then destroyed without a Shutdown, so the files stay as the stopped start left
          // them.
          try {
            engine->Open();
          } catch (const std::exception&) {
          }
        }
        // The faults end before the second engine opens, which must succeed and find each waiting
        // transaction once.
        TPowerCut::Stop();
        auto engine = EngineIn(dir);
        ASSERT_EQ(RaisedText([&] { engine->Open(); }), "");
        ASSERT_EQ(Waiting(*engine, c.data, c.last), "");
      }
    }
  }
  svc_ = EngineIn(folder_.Path());
}

// --- The personal object service ---

class PersonalServiceTest : public ::testing::Test {
protected:
  void TearDown() override { svc_.reset(); }

  std::string S(const std::string& name = "") const { return name.empty() ? folder_ / "sdb" : folder_ / ("sdb/" + name); }

  // One transaction as the data layer commits it: the journal record, then the session.
  void Commit(const std::map<TIDO, uint32_t>& values) {
    std::unique_ptr<TWriteState2> state = svc_->NewWriteState();
    for (auto [ido, value] : values) {
      TObjHolder obj(MakeValueObj(ido, value));
      state->ObjPut(ido, obj.get());
    }
    // The id is taken while the write session is open. The record is put before the session
    // commits, because an open treats data ahead of the journal as versions to cut off, while a
    // journal ahead of the data is run again.
    const int32_t id = svc_->LastTransactionID() + 1;
    TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
    svc_->PutTransaction(id, t.get(), 0);
    CommitAndFree(state);
  }
  // ObjGet raises for an object that does not exist, so this cannot be used to show that one is
  // missing; such a test reads through the session's GetObject instead.
  uint32_t ReadValue(TIDO ido) {
    std::unique_ptr<TState2> reader(svc_->NewReadState());
    TObjAccessHolder access = svc_->ObjGet(reader.get(), ido);
    const uint32_t value = ValueOf(access->Obj());
    access.reset();
    return value;
  }
  void Reopen() {
    svc_->Close(false);
    svc_->Open();
  }

  // The order of the members matters: the folder and the fake clock must be in place before the
  // service is made, and the service must go before them. The clock's date and time decide the
  // names of the backup folders.
  TWorkFolder folder_;
  TFakeClock clock_{EncodeDateTime(2024, 3, 13, 10, 20, 30, 0)};  // a Wednesday
  TScopedClock scoped_clock_{clock_};
  std::unique_ptr<TPersonalObjectService> svc_ = std::make_unique<TPersonalObjectService>();
};

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  TDirectory dir(folder);
  // TDirectory counts its items from 1. The tests compare the whole list, so they rely on the
  // entries coming in the order of their names.
  for (int i = 1; i <= dir.Count(); ++i) names.push_back(dir.Items(i).Name);
  return names;
}

TEST_F(PersonalServiceTest, FirstOpenMakesTheFilesAndOneCopyOfEachKind) {
  svc_->Open();
  EXPECT_TRUE(svc_->Opened);
  for (const std::string& folder : {S(), S("Reexec"), S("BackUp/1_by_weeks/2024_03_11"), S("BackUp/2_by_days/2024_03_13"),
                                    S("BackUp/3_by_start/2024_03_13__10_20_30")})
    EXPECT_TRUE(DirectoryExists(folder)) << folder;
  for (const std::string& file : {S("SDataStore.qxb"), S("Objs.dat"), S("Lists.dat"), S("STransactStore.qxt"),
                                  S("Readme.txt"), S("BackUp/2_by_days/2024_03_13/SDataStore.qxb"),
                                  S("BackUp/2_by_days/2024_03_13/STransactStore.qxt")})
    EXPECT_TRUE(FileExists(file)) << file;
  EXPECT_EQ(FileSize(S("SDataStore.qxb")), 205);
  // The folder for re-execution is made at the first open, but a journal in it would start a
  // re-execution, so there must be none when nothing waits.
  EXPECT_FALSE(FileExists(S("Reexec/STransactStore.qxt")));
  EXPECT_EQ(svc_->BackUpPath, S("BackUp/BeforReexec"));
  EXPECT_EQ(TPersonalObjectService::DataStoreFileName(), S("SDataStore.qxb"));
  EXPECT_EQ(TPersonalObjectService::TransactStoreFileName(), S("STransactStore.qxt"));

  TStringList readme;
  readme.LoadFromFile(S("Readme.txt"));
  ASSERT_EQ(readme.Count(), 4);
  EXPECT_EQ(readme[0], "Описание каталогов файлов.");
  EXPECT_EQ(readme[3], "- [" + S("Reexec/STransactStore.qxt") +
                           "] - журнал транзакций для переисполнения. Если он есть, то переисполнение начинается "
                           "автоматически.");

  // A second start on the same day adds only a copy per start.
  clock_.SetNow(EncodeDateTime(2024, 3, 13, 17, 5, 9, 0));
  Reopen();
  EXPECT_EQ(Entries(S("BackUp/1_by_weeks")), std::vector<std::string>{"2024_03_11"});
  EXPECT_EQ(Entries(S("BackUp/2_by_days")), std::vector<std::string>{"2024_03_13"});
  EXPECT_EQ(Entries(S("BackUp/3_by_start")),
            (std::vector<std::string>{"2024_03_13__10_20_30", "2024_03_13__17_05_09"}));
}

// Every open leaves the description as it should read; one that reads so already is not written.
TEST_F(PersonalServiceTest, TheDescriptionIsWrittenOnlyWhenItDiffers) {
  svc_->Open();
  const std::string readme = S("Readme.txt");
  const std::string text = FileBytes(readme);
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // With the file dated a year back, even a rewrite with the same text would show as a new time.
  // After that the text is spoilt and then the file deleted, and each open must restore it.
  std::filesystem::last_write_time(readme, long_ago);
  Reopen();
  EXPECT_EQ(std::filesystem::last_write_time(readme), long_ago);
  EXPECT_EQ(FileBytes(readme), text);

  std::ofstream(readme, std::ios::trunc) << "something else\r\n";
  Reopen();
  EXPECT_EQ(FileBytes(readme), text);
  DeleteFile(readme);
  Reopen();
  EXPECT_EQ(FileBytes(readme), text);
}

TEST_F(PersonalServiceTest, AnObjectMissingFromAFileStoreReportsTheFileError) {
  folder_.WriteConfig({"[object_service]", "SimpleStoreKind=2"});
  svc_->Open();
  Commit({{1, 7}});
  EXPECT_EQ(ReadValue(1), 7u);
  // With SimpleStoreKind=2 a missing object is reported as an input/output error with a code. The
  // code is what is checked here, so the exception is caught by its type and not turned into a
  // text.
  std::unique_ptr<TState2> reader(svc_->NewReadState());
  try {
    (void)svc_->ObjGet(reader.get(), 2);
    ADD_FAILURE() << "an object that was never written";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
}

TEST_F(PersonalServiceTest, BackupsFollowTheConfiguredFolderAndCanBeOff) {
  folder_.WriteConfig({"[meta]", "BackUpDir=" + (folder_ / "elsewhere")});
  svc_->Open();
  EXPECT_TRUE(DirectoryExists(folder_ / "elsewhere/2_by_days/2024_03_13"));
  EXPECT_FALSE(DirectoryExists(S("BackUp")));
  svc_->Close(false);
  std::filesystem::remove_all(folder_ / "elsewhere");
  folder_.WriteConfig({"[object_service]", "ArchiveDeep=0"});
  svc_->Open();
  EXPECT_FALSE(DirectoryExists(S("BackUp")));
}

TEST_F(PersonalServiceTest, DailyAndPerStartCopiesKeepTheNewestSeven) {
  svc_->Open();
  Commit({{1, 1}});
  for (int day = 0; day < 10; ++day) {
    // A date counts in days, so adding day moves the clock from 13 to 22 March at nine o'clock.
    // With the first open at 10:20:30 that makes ten dates and eleven starts, of which the newest
    // seven stay: 16 to 22 March in both folders.
    clock_.SetNow(EncodeDateTime(2024, 3, 13, 9, 0, 0, 0) + day);
    Reopen();
    Commit({{1, static_cast<uint32_t>(day + 2)}});
  }
  EXPECT_EQ(Entries(S("BackUp/1_by_weeks")), (std::vector<std::string>{"2024_03_11", "2024_03_18"}));
  EXPECT_EQ(Entries(S("BackUp/2_by_days")),
            (std::vector<std::string>{"2024_03_16", "2024_03_17", "2024_03_18", "2024_03_19", "2024_03_20",
                                      "2024_03_21", "2024_03_22"}));
  const std::vector<std::string> starts = Entries(S("BackUp/3_by_start"));
  ASSERT_EQ(starts.size(), 7u);
  EXPECT_EQ(starts.front(), "2024_03_16__09_00_00");
  // A copy holds the data as they were at that start: on 22.03 the value of 21.03's commit.
  TUnitaryStore copy(S("BackUp/2_by_days/2024_03_22/SDataStore.qxb"), true);
  TObjHolder obj(copy.ReadObject(1));
  EXPECT_EQ(ValueOf(obj.get()), 10u);
}

TEST(PersonalServiceBackupTest, PruningDeletesTheEarliestDatedEntries) {
  // Seven entries are kept, and every name counts towards the seven, but only one that reads as a
  // date before 2501 can be deleted. So "notes" and seven dates make eight, and the earliest date
  // goes. In the third case no name qualifies, and all eight entries stay.
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> deleted;
  } cases[] = {
      {"eight dated folders",
       {"2024_03_01", "2024_02_29", "2024_03_05", "2023_12_31", "2024_03_02", "2024_03_03", "2024_03_04", "2024_03_06"},
       {"2023_12_31"}},
      {"a folder named notes is never chosen",
       {"notes", "2024_03_01", "2024_03_02", "2024_03_03", "2024_03_04", "2024_03_05", "2024_03_06", "2024_03_07"},
       {"2024_03_01"}},
      {"nothing dated before 2501 to delete",
       {"notes", "2501_01_01", "2600_05_05", "2024_3_1", "x2024_03_01", "2024_03_01_", "a", "b"},
       {}},
      {"a date without time counts as midnight",
       {"2024_03_13__00_00_01", "2024_03_13", "2024_03_14", "2024_03_15", "2024_03_16", "2024_03_17", "2024_03_18",
        "2024_03_19"},
       {"2024_03_13"}},
      {"ten entries lose three",
       {"2024_01_10", "2024_01_09", "2024_01_08", "2024_01_07", "2024_01_06", "2024_01_05", "2024_01_04",
        "2024_01_03", "2024_01_02", "2024_01_01"},
       {"2024_01_01", "2024_01_02", "2024_01_03"}},
  };
  for (const Case& c : cases) {
    TWorkFolder folder;
    const std::string dir = folder / "days";
    // Entries are made in turn as folders with something inside and as plain files, so pruning has
    // to remove both, a folder with its contents.
    for (size_t i = 0; i < c.entries.size(); ++i) {
      if (i % 2 == 0) {
        ForceDirectories(dir + "/" + c.entries[i] + "/inner");
      } else {
        ForceDirectories(dir);
        std::ofstream(dir + "/" + c.entries[i]) << "x";
      }
    }
    TPersonalObjectService::PruneBackups(dir, "- траблы");
    for (const std::string& name : c.entries) {
      // Here gone is true for a name that is not in the deleted list, which is what exists must
      // answer for it.
      const bool gone = std::find(c.deleted.begin(), c.deleted.end(), name) == c.deleted.end();
      EXPECT_EQ(std::filesystem::exists(dir + "/" + name), gone) << c.what << ": " << name;
    }
  }
}

TEST(PersonalServiceBackupTest, PruningStopsAfter101Deletions) {
  TWorkFolder folder;
  const std::string dir = folder / "starts";
  // The names run from 00_00_00 in steps of one second. Keeping seven of 120 would take 113
  // deletions, but one call stops after 101, so 19 stay and the first of them is number 101, that
  // is 00_01_41.
  for (int i = 0; i < 120; ++i) ForceDirectories(dir + "/" + Format("2024_01_01__00_%.2d_%.2d", i / 60, i % 60));
  SysLogShutdown();
  SysLogInit(kSysLogToFile, folder / "test.log", "");
  TPersonalObjectService::PruneBackups(dir, "- траблы с удалением старого BackUp за запуск");
  SysLogShutdown();
  EXPECT_EQ(Entries(dir).size(), 19u);
  EXPECT_EQ(Entries(dir).front(), "2024_01_01__00_01_41");
  const std::string all = FileBytes(folder / "test.log");
  EXPECT_NE(all.find("PersonalObjectService: - траблы с удалением старого BackUp за запуск"), std::string::npos);
}

TEST(PersonalServiceBackupTest, WeekStartIsTheMonday) {
  // The cases take a Monday, which is its own start, a Sunday, which still belongs to the Monday
  // six days before, weeks that reach back over a year's or a month's end, and a time just before
  // midnight, which must not push the date into the next week.
  struct Case {
    TDateTime date;
    const char* monday;
  } cases[] = {
      {EncodeDate(2024, 3, 13), "2024_03_11"}, {EncodeDate(2024, 3, 11), "2024_03_11"},
      {EncodeDate(2024, 3, 17), "2024_03_11"}, {EncodeDate(2024, 3, 18), "2024_03_18"},
      {EncodeDate(2021, 1, 2), "2020_12_28"},  {EncodeDate(2000, 3, 1), "2000_02_28"},
      {EncodeDate(1, 1, 7), "0001_01_01"},     {EncodeDateTime(2024, 3, 17, 23, 59, 59, 0), "2024_03_11"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TPersonalObjectService::BackupName(TPersonalObjectService::WeekStart(c.date), false), c.monday);
}

TEST_F(PersonalServiceTest, SessionsWorkThroughTheInterface) {
  svc_->Open();
  Commit({{1, 10}, {0x7FFFFFFF, 20}});
  std::unique_ptr<TState2> reader(svc_->OpenState(true));
  EXPECT_NE(dynamic_cast<TReadState2*>(reader.get()), nullptr);
  EXPECT_EQ(reader->DBVersion(), 1);
  EXPECT_EQ(reader->LastObjIDO(), 1u);
  EXPECT_EQ(reader->LastListIDO(), 0x7FFFFFFFu);
  TObjAccessHolder read = svc_->ObjGet(reader.get(), 1);
  EXPECT_EQ(read->ID(), 1u);
  EXPECT_EQ(RaisedText([&] { read->BeginModify(); }), "Для состояния чтения недопустима модификация");
  // The access is given back before its session is freed on the next line.
  read.reset();
  reader.reset();

  // A write session with a nested one over it.
  std::unique_ptr<TWriteState2> writer(svc_->NewWriteState());
  EXPECT_FALSE(writer->Applied());
  std::unique_ptr<TCustomWriteState2> nested = svc_->NewStateOver(writer.get());
  ASSERT_NE(dynamic_cast<TWriteState2*>(nested.get()), nullptr);
  const TIDO made = nested->NewIDO(kIDOObject);
  // Object 1 is stored, so the nested session gets 2. The writer learns of it only when the nested
  // session commits, after which its own last object is 2 as well.
  EXPECT_EQ(made, 2u);
  TObjHolder obj(MakeValueObj(made, 30));
  nested->ObjPut(made, obj.get());
  TObjAccessHolder change = svc_->ObjGet(nested.get(), 1);
  change->BeginModify();
  PutLE32(ObjInfoData(change->Obj()) + testing::kValueOffset, 11);
  // The changed object must be released before the commit, which refuses accesses in use.
  change.reset();
  CommitAndFree(nested);
  EXPECT_EQ(writer->LastObjIDO(), 2u);
  writer->ObjDelete(0x7FFFFFFF);
  EXPECT_EQ(RaisedText([&] { svc_->ObjGet(writer.get(), 0x7FFFFFFF); }), "Объект удален в этом состоянии");
  CommitAndFree(writer);
  EXPECT_EQ(ReadValue(1), 11u);
  EXPECT_EQ(ReadValue(2), 30u);

  // Parents of the wrong kind.
  std::unique_ptr<TReadState2> plain_reader(svc_->NewReadState());
  std::unique_ptr<TTempState2> temp(svc_->NewTempState());
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"nested in a read session", [&] { (void)svc_->NewStateOver(plain_reader.get()); }, "IF ... ELSE ...: AParent is..."},
      {"write session over a read session", [&] { (void)svc_->NewWriteStateOver(plain_reader.get()); },
       "Invalid class typecast"},
      {"write session over a temporary one", [&] { (void)svc_->NewWriteStateOver(temp.get()); },
       "Классы вкладываемого и носителя должны совпадать"},
      {"nested in no session", [&] { (void)svc_->NewTempStateOver(nullptr); }, "IF ... ELSE ...: AState is..."},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedText(c.call), c.message) << c.what;
  // The sessions that could not be made are not left in the counters: no write session is counted,
  // and the one temporary session is temp.
  EXPECT_EQ(svc_->WriteCount.load(), 0);
  EXPECT_EQ(svc_->TempCount.load(), 1);

  // A temporary session is closed unless kept.
  EXPECT_TRUE(temp->IsOpen());
  temp->Lock();
  EXPECT_TRUE(temp->IsLocked());
  temp->Unlock();
  // With true the session stays open even though it is no longer locked; with false it is closed.
  temp->CloseUnlessKept(true);
  EXPECT_TRUE(temp->IsOpen());
  temp->CloseUnlessKept(false);
  EXPECT_FALSE(temp->IsOpen());
  EXPECT_EQ(RaisedText([&] { temp->Apply(); }), "Для временного самого нижнего уровня недопустимо применение");
}

TEST_F(PersonalServiceTest, ObjGetOfAMissingObjectRaisesAndGivesTheAccessBack) {
  svc_->Open();
  Commit({{1, 10}});
  std::unique_ptr<TWriteState2> writer = svc_->NewWriteState();
  EXPECT_EQ(RaisedText([&] { (void)svc_->ObjGet(writer.get(), 5); }), "По переданному ID сервис вернул объект с другим ID");
  // No access is left in use, so the session commits.
  CommitAndFree(writer);
  EXPECT_EQ(svc_->Engine().Cache()->UseCounter, 0);
  // Without a re-execution journal the first and last ids are 0 and ReexecNext answers false, so a
  // caller's loop over it simply does not run.
  EXPECT_EQ(svc_->ReexecFirstID(), 0);
  EXPECT_EQ(svc_->ReexecLastID(), 0);
  EXPECT_FALSE(svc_->IsReexecution());
  EXPECT_FALSE(svc_->ReexecNext());
  EXPECT_EQ(RaisedText([&] { svc_->ReservedOperation(1); }), "не реализовано");
}

TEST_F(PersonalServiceTest, JournalIsReadIntoTheHeldTransaction) {
  svc_->Open();
  EXPECT_EQ(svc_->HeldTransactionID(), 0);
  for (uint32_t v = 1; v <= 3; ++v) Commit({{1, v}});
  EXPECT_EQ(svc_->LastTransactionID(), 3);
  svc_->ReadTransaction(2);
  EXPECT_EQ(svc_->HeldTransactionID(), 2);
  // Letting go of the held transaction also puts the reading back to the start: the loop below
  // begins with 1 and not with 3.
  svc_->ReleaseTransaction();
  std::vector<int32_t> ids;
  while (svc_->ReadNextTransaction()) ids.push_back(svc_->HeldTransactionID());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  svc_->ReadLastTransaction();
  EXPECT_EQ(svc_->HeldTransactionID(), 3);
  // The given id is the last one kept, so 3 goes and 2 stays.
  svc_->Transact_TructFrom(2);
  EXPECT_EQ(svc_->LastTransactionID(), 2);
  svc_->ClearJournal();
  EXPECT_EQ(svc_->LastTransactionID(), 0);
}

TEST_F(PersonalServiceTest, ClearedDataIsNotReadFromTheCache) {
  svc_->Open();
  Commit({{1, 10}});
  // This read brings object 1 into the cache. If ClearData emptied only the files, the session
  // opened after it could still find the old 10 there.
  EXPECT_EQ(ReadValue(1), 10u);
  svc_->ClearData();
  std::unique_ptr<TState2> reader(svc_->NewReadState());
  TObjAccessHolder access = reader->GetObject(1);
  EXPECT_EQ(access->Obj(), nullptr);
  access.reset();
}

// The login reads the store before anything may be written: whatever the files hold, no file of
// the working folder changes, and what only a full open can put right is refused.
TEST_F(PersonalServiceTest, AReadOnlyOpenChangesNoFile) {
  struct Case {
    const char* what;
    bool file_store;
    std::function<void()> leave;  // what the last run left behind
    const char* error;
  };
  // Answers a function that opens the service in full, journals count transactions without
  // versions and closes it again. With versions 1 to 3 stored, a count of 2 leaves records 4 and 5
  // ahead of the data.
  auto journal_only = [this](int32_t count) {
    return [this, count] {
      svc_->Open();
      for (int32_t i = 0; i < count; ++i) {
        const int32_t id = svc_->LastTransactionID() + 1;
        TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
        svc_->PutTransaction(id, t.get(), 0);
      }
      svc_->Close(false);
    };
  };
  const Case cases[] = {
      {"closed cleanly", false, [] {}, ""},
      {"a data tail behind the commit point", false,
       [this] { testing::WriteBytesAt(S("SDataStore.qxb"), FileSize(S("SDataStore.qxb")), std::string(300, 'x')); },
       ""},
      {"zeros behind the journal's last record", false,
       [this] { testing::WriteBytesAt(S("STransactStore.qxt"), FileSize(S("STransactStore.qxt")), std::string(4096, '\0')); },
       ""},
      {"a half-written temporary re-execution file", false,
       [this] { testing::WriteFile(S("Reexec/STransactStore.qxttmp"), "\x01\x02garbage"); }, ""},
      {"a finished re-execution", false,
       [this] {
         // Transactions 2 and 3 are in the main journal already, so nothing waits. A full open
         // would remove this file; the read-only one must see that it is finished and leave it
         // where it is.
         TUnitaryTransactStore done(S("Reexec/STransactStore.qxt"));
         for (int32_t id = 2; id <= 3; ++id) {
           TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
           done.Write(id, t.get(), false);
         }
       },
       ""},
      {"the journal ahead of the data", false, journal_only(2), kReexecNeededText},
      {"transactions waiting for re-execution", false, [&] { journal_only(2)(); svc_->Open(); svc_->Close(false); },
       kReexecNeededText},
      {"an index a crash left unreliable", false, [this] { testing::WriteBytesAt(S("Objs.dat"), 0, testing::LE32(0)); },
       kNeedsRepairText},
      {"no store yet", false, [this] { std::filesystem::remove_all(S()); }, kNeedsRepairText},
      {"a file store closed cleanly", true, [] {}, ""},
      {"a file store with a commit to finish", true,
       [this] { testing::WriteFile(S("SDataStore.qxb/commit"), "QXFSREDO"); }, kNeedsRepairText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service of the previous case is freed before the folder is cleared, and a new one is
    // made after the configuration for this case is written.
    svc_.reset();
    std::filesystem::remove_all(S());
    folder_.WriteConfig(c.file_store ? std::vector<std::string>{"[object_service]", "ArchiveDeep=0", "SimpleStoreKind=2"}
                                     : std::vector<std::string>{});
    svc_ = std::make_unique<TPersonalObjectService>();
    svc_->Open();
    for (uint32_t v = 1; v <= 3; ++v) Commit({{1, v}, {v + 1, v}});
    svc_->Close(false);
    c.leave();
    svc_ = std::make_unique<TPersonalObjectService>();
    // The picture is taken after the case has done its damage and before the read-only open. Log
    // files are left out, as they may grow. The comparison at the end covers the refused opens as
    // well as the attempts to write.
    const std::map<std::string, std::string> before = testing::FolderPicture(folder_.Path(), {".log"});
    EXPECT_EQ(RaisedText([&] { svc_->OpenReadOnly(); }), c.error);
    if (*c.error == 0) {
      EXPECT_FALSE(svc_->IsReexecution());
      EXPECT_EQ(svc_->LastTransactionID(), 3);
      EXPECT_EQ(ReadValue(1), 3u);
      EXPECT_EQ(ReadValue(4), 3u);
      // Nothing is written, by a transaction or by a session alone.
      EXPECT_EQ(RaisedText([&] { Commit({{1, 9}}); }), kReadOnlyText);
      std::unique_ptr<TWriteState2> state = svc_->NewWriteState();
      TObjHolder obj(MakeValueObj(1, 9));
      state->ObjPut(1, obj.get());
      // Apply is called on the session itself because it must outlive the error: it is freed
      // afterwards, and the last read shows that its 9 went nowhere.
      EXPECT_EQ(RaisedText([&] { state->Apply(); }), kReadOnlyText);
      state.reset();
      EXPECT_EQ(ReadValue(1), 3u);
      svc_->Close(false);
    }
    EXPECT_TRUE(testing::FolderPicture(folder_.Path(), {".log"}) == before);
  }
}

TEST_F(PersonalServiceTest, ReexecutionCycle) {
  svc_->Open();
  for (uint32_t v = 1; v <= 3; ++v) Commit({{1, v}, {v + 1, v}});
  // Two transactions reach the journal but not the data: the data layer stopped before storing them.
  for (int32_t id = 4; id <= 5; ++id) {
    TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
    svc_->PutTransaction(id, t.get(), 0);
  }
  Reopen();
  ASSERT_TRUE(svc_->IsReexecution());
  EXPECT_EQ(svc_->LastTransactionID(), 3);
  EXPECT_EQ(svc_->ReexecFirstID(), 4);
  EXPECT_EQ(svc_->ReexecLastID(), 5);
  // Each transaction runs again and is journalled again under the next id.
  std::vector<int32_t> replayed;
  // The open cut the journal back to 3, so the Commit in the loop journals the first transaction
  // as 4 and the second as 5, the ids they had before. The number inside the record is used as the
  // value to write, as a real re-execution would use its contents.
  while (svc_->ReexecNext()) {
    replayed.push_back(svc_->ReexecTransactionID());
    const uint32_t value = GetLE32(ObjInfoData(svc_->ReexecTransaction()) + kTransHeaderSize);
    EXPECT_EQ(static_cast<int32_t>(value), svc_->ReexecTransactionID());
    EXPECT_EQ(svc_->HeldTransactionID(), svc_->ReexecTransactionID());
    Commit({{1, value}, {value + 1, value}});
  }
  EXPECT_EQ(replayed, (std::vector<int32_t>{4, 5}));
  // The journal is not deleted but kept under its name with an underscore added, where an open no
  // longer takes it for waiting work. The second run at the end replaces that file, so its first
  // id becomes 6 and not 4.
  svc_->FinishReexecution();
  EXPECT_FALSE(svc_->IsReexecution());
  EXPECT_FALSE(FileExists(S("Reexec/STransactStore.qxt")));
  EXPECT_TRUE(FileExists(S("Reexec/STransactStore.qxt_")));
  Reopen();
  EXPECT_FALSE(svc_->IsReexecution());
  EXPECT_EQ(svc_->LastTransactionID(), 5);
  EXPECT_EQ(ReadValue(1), 5u);
  EXPECT_EQ(ReadValue(6), 5u);
  // A later run replaces the kept file of the earlier one.
  TObjHolder t(MakeTransaction(6));
  svc_->PutTransaction(6, t.get(), 0);
  Reopen();
  ASSERT_TRUE(svc_->IsReexecution());
  while (svc_->ReexecNext()) Commit({{1, 6}});
  svc_->FinishReexecution();
  TUnitaryTransactStore kept(S("Reexec/STransactStore.qxt_"));
  EXPECT_EQ(kept.FirstID(), 6);
}

// The move of the prepared re-execution file to its name fails (an injected I/O error): the log
// says so, the service opens, and the transactions still wait for re-execution, at once or after a
// reopen. Their ids go to their own re-execution, a new commit takes the next one, and after two more
// opens every transaction is in the journal once and nothing waits any more. When already the move
// of the finished file to the temporary name fails, the open fails with the main journal untouched,
// and the next one prepares the file again.
TEST_F(PersonalServiceTest, AReexecutionFileThatCannotTakeItsNameLosesNothing) {
  for (const bool reopen_first : {false, true}) {
    SCOPED_TRACE(reopen_first ? "re-executed after a reopen" : "re-executed at once");
    svc_ = std::make_unique<TPersonalObjectService>();
    std::filesystem::remove_all(S());
    svc_->Open();
    Commit({{1, 1}, {2, 1}});
    for (int32_t id = 2; id <= 3; ++id) {  // journalled, not stored
      TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
      svc_->PutTransaction(id, t.get(), 0);
    }
    svc_->Close(false);

    SysLogShutdown();
    const std::string log_file = folder_ / "test.log";
    std::filesystem::remove(log_file);
    SysLogInit(kSysLogToFile, log_file, "");
    TPowerCut::Start(S());
    // The first rename gives the finished file its temporary name. When it fails the open raises,
    // and the main journal must still reach 3, because its records are cut off only once the other
    // file holds them.
    TPowerCut::InjectFault(TPowerCut::fkRename, 1, EIO);
    EXPECT_EQ(RaisedText([&] { svc_->Open(); }), "not RenameFile");
    EXPECT_EQ(TUnitaryTransactStore(S("STransactStore.qxt")).LastID(), 3);
    // Now the first move goes through and the second, to the final name, fails. The open succeeds
    // all the same and works with the file under the temporary name.
    TPowerCut::InjectFault(TPowerCut::fkRename, 2, EIO);
    const std::string raised = RaisedText([&] { svc_->Open(); });
    const int64_t renames = TPowerCut::Count(TPowerCut::fkRename);
    TPowerCut::Stop();
    SysLogShutdown();
    // Checked only after the fault mode and the log have been stopped, so that a failure here does
    // not leave either running for the next test.
    ASSERT_EQ(raised, "");
    EXPECT_GE(renames, 2);
    const std::vector<std::string> texts = LogTexts(log_file, "SimpleDataService");
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Не удалось сформировать файл переисполнения... переисполнения не будет"),
              texts.end());

    if (reopen_first) Reopen();
    ASSERT_TRUE(svc_->IsReexecution());
    EXPECT_EQ(svc_->LastTransactionID(), 1);
    EXPECT_EQ(svc_->ReexecFirstID(), 2);
    EXPECT_EQ(svc_->ReexecLastID(), 3);
    while (svc_->ReexecNext()) {
      const uint32_t value = GetLE32(ObjInfoData(svc_->ReexecTransaction()) + kTransHeaderSize);
      Commit({{1, value}, {value + 1, value}});
    }
    svc_->FinishReexecution();
    // The waiting ids 2 and 3 have been used by their own re-execution, so this commit gets 4.
    Commit({{1, 4}, {5, 4}});
    // Opened twice, because a file left under either name could make its transactions run again at
    // a later start and not only at the next one.
    Reopen();
    Reopen();
    EXPECT_FALSE(svc_->IsReexecution());
    EXPECT_EQ(svc_->LastTransactionID(), 4);
    // Transaction v wrote objects 1 and v + 1. So object 1 holds the last value, 4, and object 5,
    // for example, holds 5 - 1 = 4.
    for (TIDO ido = 1; ido <= 5; ++ido) EXPECT_EQ(ReadValue(ido), ido == 1 ? 4u : ido - 1) << ido;
    svc_->Close(false);
    EXPECT_FALSE(FileExists(S("Reexec/STransactStore.qxttmp")));
    TUnitaryTransactStore journal(S("STransactStore.qxt"));
    std::vector<int32_t> ids;
    for (int32_t id = 0; journal.ReadNext(id);) {
      ids.push_back(id);
      EXPECT_EQ(static_cast<int32_t>(GetLE32(ObjInfoData(journal.Current()) + kTransHeaderSize)), id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
  }
}

TEST_F(PersonalServiceTest, ADamagedReexecutionJournalEndsAtTheRecordOutOfSequence) {
  svc_->Open();
  for (uint32_t v = 1; v <= 2; ++v) Commit({{1, v}});
  svc_->Close(false);
  {
    // Written as a crash with damaged sectors might leave it: the second record lost its id.
    TUnitaryTransactStore reexec(S("Reexec/STransactStore.qxt"));
    // The record between 3 and 4 carries 0, which is also the id a walk starts from. Reading on
    // from it could begin again at the first record, so re-execution has to stop there.
    for (int32_t id : {3, 0, 4}) {
      TObjHolder t(MakeTransaction(static_cast<uint32_t>(id)));
      reexec.Write(id, t.get(), false);
    }
  }
  svc_->Open();
  ASSERT_TRUE(svc_->IsReexecution());
  std::vector<int32_t> replayed;
  // The limit of ten ends the test with a failure instead of an endless loop if the reading should
  // start over. Only 3 may run: the 4 behind the damaged record is not in sequence any more.
  while (replayed.size() < 10 && svc_->ReexecNext()) {
    replayed.push_back(svc_->ReexecTransactionID());
    Commit({{1, 3}});
  }
  EXPECT_EQ(replayed, std::vector<int32_t>{3});
  svc_->FinishReexecution();
  std::vector<int32_t> journal;
  while (journal.size() < 10 && svc_->ReadNextTransaction()) journal.push_back(svc_->HeldTransactionID());
  EXPECT_EQ(journal, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qx::personal
