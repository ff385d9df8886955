/*
 * Checks the enterprise data service and its engine from several sides: retry and wait rules,
 * nested sessions, the background writer, recovery from the journal, heap use, and the global
 * service in both its personal and enterprise form. Small fakes stand in for the clock, the read
 * session and the store, so that failures and pauses can be set and counted. Most tests follow one
 * path: open the service, commit value objects together with a journalled transaction, read them
 * back through a fresh session, then close. Sessions are released before the service is closed.
 * Where the writer thread is involved, a test waits for a counter, flag or queue before it goes
 * on.
 */
#include "storage/enterprise/enterprise_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "foundation/registry/global_info.h"
#include "platform/clock.h"
#include "storage/global/global_service.h"
#include "storage/personal/personal_service.h"
#include "storage/tests/enterprise_fixture.h"
#include "storage/tests/kill_loop.h"
#include "storage/tests/object_service_fixture.h"
#include "storage/tests/test_support.h"

namespace qx::enterprise {
namespace {

using ::testing::HasSubstr;
using qx::testing::CommitWrites;
using qx::testing::ReadValue;
using qx::testing::Reexecute;
using qx::testing::ServiceConfig;
using qx::testing::TValueWrite;
using qx::testing::TWorkFolder;

// A fake clock that keeps the sleeps asked of it.
class TRecordingClock : public TFakeClock {
public:
  // Notes the pause first and then hands it to the fake clock. The inner block ends the lock
  // before the base class runs, so Sleeps() in another thread is not held up by that call.
  void Sleep(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      sleeps_.push_back(ms);
    }
    TFakeClock::Sleep(ms);
  }
  // Returns a copy taken under the lock, so the caller can compare it while other threads still
  // add pauses.
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleeps_;
  }

private:
  std::mutex mutex_;
  std::vector<uint32_t> sleeps_;
};

// An access to a value object of the IDO.
class TFakeAccess final : public TObjAccess2 {
public:
  // The access owns its object, and ID() is read from the object itself, so it agrees with the ID
  // passed here.
  explicit TFakeAccess(TIDO ido) : obj_(qx::testing::MakeValueObj(ido, 7)) {}
  PObj Obj() override { return obj_.get(); }
  TIDO ID() override { return CustomObjGetID(obj_.get()); }
  void BeginModify() override {}

private:
  TObjHolder obj_;
};

// A session whose GetObject fails a given number of times with a given service error.
class TFlakyState final : public TReadState2 {
public:
  // The base class gets a null pointer because this session has no engine behind it; every
  // override answers from its own fields.
  TFlakyState(int failures, bool critical) : TReadState2(nullptr), failures_(failures), critical_(critical) {}
  TIDO LastListIDO() override { return 0; }
  TIDO LastObjIDO() override { return 0; }
  int32_t DBVersion() override { return 0; }
  TObjAccessHolder GetObject(TIDO ido) override {
    ++Calls;
    // The old value is tested, then lowered. With 2 failures, calls 1 and 2 throw and call 3
    // returns an access; with 0, the first call already succeeds. Calls counts the failed attempts
    // too.
    if (failures_-- > 0) {
      if (critical_) throw EQXService("сбой ячейки", kSvcErrInconsistent);
      throw EQXServiceHidden("таймаут загрузки", kSvcErrTimeout, true, false);
    }
    return TObjAccessHolder(new TFakeAccess(ido));
  }
  int Calls = 0;

private:
  int failures_;
  bool critical_;
};

// Builds a service over a store held in memory. The factory captures the shared data by value, so
// each store it makes works on the same data, and the data live at least as long as the factory.
// Without data a new, empty set is made.
std::unique_ptr<TEnterpriseObjectService> MemoryService(std::shared_ptr<TMemoryStoreData> data = nullptr,
                                                        TServiceParameters parameters = testing::SmallParameters()) {
  if (data == nullptr) data = std::make_shared<TMemoryStoreData>();
  return std::make_unique<TEnterpriseObjectService>([data] { return std::make_unique<TMemoryQXStore>(data); },
                                                    parameters);
}

TEST(EnterpriseServiceTest, ObjGetRetriesOnlyNonCriticalErrors) {
  struct TCase {
    const char* config;  // object_service\CellTryCount
    int failures;
    bool critical;
    std::string error;  // "" when the access comes back
    int calls;
    std::vector<uint32_t> sleeps;
  };
  // Pauses grow by 400 ms and fall only between attempts: three attempts give 400 and 800, whether
  // the third one succeeds or fails. The critical error ends the case after one call and no pause,
  // although three tries are allowed.
  const TCase cases[] = {
      {"CellTryCount=1", 1, false, "ObjGet. не удалось получить объект из сервиса, исполнено 1 попыток", 1, {}},
      {"CellTryCount=3", 5, false, "ObjGet. не удалось получить объект из сервиса, исполнено 3 попыток", 3, {400, 800}},
      {"CellTryCount=3", 2, false, "", 3, {400, 800}},
      {"CellTryCount=3", 1, true, "сбой ячейки", 1, {}},
      {"CellTryCount=3", 0, false, "", 1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.config << " failures " << c.failures << " critical " << c.critical);
    TWorkFolder folder({"[object_service]", c.config});
    TRecordingClock clock;
    TScopedClock use(clock);
    TEnterpriseObjectService service;
    TFlakyState state(c.failures, c.critical);
    // Stays empty when ObjGet returns an access, which is how the cases without an error are
    // recognised.
    std::string error;
    try {
      (void)service.ObjGet(&state, 5);
    } catch (const EQXService& e) {
      EXPECT_TRUE(c.critical);  // a critical error passes unchanged, as its own class
      error = e.what();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(state.Calls, c.calls);
    EXPECT_EQ(clock.Sleeps(), c.sleeps);
  }
}

TEST(EnterpriseServiceTest, ObjGetOfADatumThatExistsNowhereRaisesTheMismatchAtOnce) {
  TRecordingClock clock;
  TScopedClock use(clock);
  auto service = MemoryService();
  service->Open();
  std::unique_ptr<TState2> read(service->OpenState(true));
  // Opening the service and the session may already have slept, so only pauses added by ObjGet
  // itself count.
  const size_t sleeps_before = clock.Sleeps().size();
  // A missing object comes back with ID 0, which differs from the 12345 asked for. That is
  // reported as a mismatch without any retry, and the access count below shows that nothing stays
  // held after the exception.
  EXPECT_EQ(MessageOf([&] { (void)service->ObjGet(read.get(), 12345); }),
            "TEnterpriseObjectService.ObjGet: по переданному ID=12345 сервис вернул объект с другим ID=0");
  EXPECT_EQ(clock.Sleeps().size(), sleeps_before);
  EXPECT_EQ(LiveAccessCount(), 0);
  read.reset();
  service->Close(false);
}

TEST(EnterpriseServiceTest, OpenStateWaitsForABusyWriterOnlyForWriteSessions) {
  TServiceParameters parameters = testing::SmallParameters();
  parameters.WaitOpenSession = 20;
  auto service = MemoryService(nullptr, parameters);
  service->Open();
  std::atomic<bool> held{false}, done{false};
  // The write session is created and destroyed on this thread and stays open until done is set,
  // which keeps the writer busy for the whole block below.
  std::thread holder([&] {
    std::unique_ptr<TState2> write(service->NewWriteState());
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // Installed only once the writer is held, and removed before it is let go. The waiting loops
    // use the real std::this_thread sleep, so their pauses never enter the record.
    TRecordingClock clock;
    TScopedClock use(clock);
    std::unique_ptr<TState2> read(service->OpenState(true));  // read sessions never wait
    EXPECT_NE(dynamic_cast<TEOSReadState*>(read.get()), nullptr);
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(MessageOf([&] { (void)service->OpenState(false); }),
              "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено 3 попыток исполнить действие)");
    // Three attempts give three pauses, each 200 ms longer than the last. ObjGet differs here: it
    // records one pause fewer than it makes attempts.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{200, 400, 600}));
  }
  done = true;
  holder.join();
  std::unique_ptr<TState2> write(service->OpenState(false));  // free again
  EXPECT_NE(dynamic_cast<TEOSWriteState*>(write.get()), nullptr);
  write.reset();
  service->Close(false);
}

TEST(EnterpriseServiceTest, FixedAnswersOfTheService) {
  auto service = MemoryService();
  service->Open();
  std::string info;
  service->GetInfo(info);
  EXPECT_EQ(info, "TEnterpriseObjectService.GetInfo - не реализована");
  // An empty message means the call raised nothing, so this one is accepted silently, while the
  // calls below it refuse with a text.
  EXPECT_EQ(MessageOf([&] { service->Transact_TructFrom(1); }), "");
  EXPECT_EQ(MessageOf([&] { service->ArchiveTo("x", "y"); }), "не реализовано");
  EXPECT_EQ(MessageOf([&] { service->ClearJournal(); }), "не реализовано");
  EXPECT_EQ(MessageOf([&] { service->ReservedOperation(1); }), "не реализовано");
  EXPECT_EQ(MessageOf([&] { service->ReleaseTransaction(); }), "Не реализовано");
  // Init is meant for an engine not yet set up; on the open service it must refuse and leave the
  // engine usable for the checks that follow.
  EXPECT_EQ(MessageOf([&] { service->Control().Init(testing::SmallParameters()); }), "Cant Init not Uninited service!");
  EXPECT_TRUE(service->IsObjectID(5));
  EXPECT_TRUE(service->IsListID(kIDOFirstList));
  service->Close(false);
  // After Close a new session is refused with a message instead of being opened over a stopped
  // engine.
  EXPECT_EQ(MessageOf([&] { service->NewReadState(); }), "Сервис данных не открыт");
}

TEST(EnterpriseServiceTest, SessionsOfTheInterfaceWorkOverTheEngine) {
  auto data = std::make_shared<TMemoryStoreData>();
  auto service = MemoryService(data);
  service->Open();
  // Returns the transaction's ID, which is 1 for the first commit on an empty store. The write
  // session below therefore journals its transaction as number 2.
  const int32_t id = CommitWrites(*service, {{1, 10}, {2, 20}});
  EXPECT_EQ(id, 1);
  {
    std::unique_ptr<TState2> write(service->OpenState(false));
    auto* outer = static_cast<TWriteState2*>(write.get());
    // A session stacked on the outer one. Its Apply hands the change to the outer session only, so
    // object 1 reads as 11 through outer before outer itself has been applied.
    std::unique_ptr<TCustomWriteState2> nested(service->NewStateOver(outer));
    TObjHolder obj(qx::testing::MakeValueObj(1, 11, qx::testing::FillerOf(1, 11)));
    nested->ObjPut(1, obj.get());
    nested->Apply();
    nested.reset();
    // The deletion lives in the temporary session alone. Because that is dropped without Apply,
    // object 2 still reads as 20 through outer.
    std::unique_ptr<TTempState2> temp(service->NewTempStateOver(outer));
    temp->ObjDelete(2);
    temp.reset();  // dropped unapplied
    EXPECT_EQ(ReadValue(*outer, 1), 11u);
    EXPECT_EQ(ReadValue(*outer, 2), 20u);
    TObjHolder transaction(qx::testing::ValueTransaction(2, {{1, 11}}));
    // The transaction is journalled before the outer session is applied, under the next number
    // after the first commit. The version read below is 2 to match.
    service->PutTransaction(2, transaction.get(), 0);
    outer->Apply();
    write.reset();
  }
  std::unique_ptr<TState2> read(service->OpenState(true));
  bool intact = false;
  EXPECT_EQ(ReadValue(*read, 1, &intact), 11u);
  EXPECT_TRUE(intact);
  EXPECT_EQ(read->DBVersion(), 2);
  service->ReadLastTransaction();
  EXPECT_EQ(service->HeldTransactionID(), 2);
  // The read session goes before ClearData, since it was opened on the data about to be emptied.
  read.reset();
  service->ClearData();  // an empty store and a running engine
  read = service->OpenState(true);
  EXPECT_EQ(ReadValue(*read, 1), 0u);
  read.reset();
  // Shows that the service takes commits again after ClearData without being closed and reopened.
  CommitWrites(*service, {{1, 5}});
  service->Close(false);
  EXPECT_EQ(LiveAccessCount(), 0);
}

// The writer passes over nothing that is not yet the base, even when it is woken.
TEST(EnterpriseWriteManagerTest, EditionsOfAVersionNotYetTheBaseAreNotWritten) {
  testing::TEngine e;
  TIDO x = e.Commit(0, 1);
  ASSERT_TRUE(e.WaitStored(x));
  // This read session keeps the first version as the base, so the commit of value 2 that follows
  // cannot become the base while the pin lives.
  auto pin = std::make_unique<TReadState>(e.control.get());
  e.Commit(x, 2);
  e.control->WriteManager->Signal();
  // Gives the woken writer time to act. A slow machine cannot make the check fail, because a
  // writer that has not run yet also leaves 1 in the store.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(e.StoredValue(x), 1u);
  pin.reset();
  // With the pin gone the second version can become the base, and by the time Stop returns its
  // value 2 has reached the store.
  e.control->Stop(false);
  EXPECT_EQ(e.StoredValue(x), 2u);
}

// A version applied by a write session that is still open is not absorbed when the base frees up:
// a read session opened meanwhile pins the version before it and must keep seeing that one.
TEST(EnterpriseAbsorptionTest, AnAppliedVersionWhoseWriterIsOpenIsNotAbsorbed) {
  testing::TEngine e;
  const TIDO x = e.Commit(0, 1);
  // Holds the base at the committed version, so that the new version is applied while the base is
  // still in use.
  auto first = std::make_unique<TReadState>(e.control.get());
  const uint32_t committed = first->DBVersion;
  auto write = std::make_unique<TWriteState>(e.control.get());
  testing::TEngine::Change(*write, x, 2);
  write->Apply();
  first.reset();  // the base is free; the applied version is not yet the last
  // Opened while the writer is still open, so it gets the committed version and value 1, not the
  // applied value 2.
  TReadState second(e.control.get());
  EXPECT_EQ(second.DBVersion, committed);
  EXPECT_EQ(testing::TEngine::Read(second, x), 1u);
  // Ending the write session makes its version the last one. The third session then sees 2, while
  // the second, opened earlier, must go on seeing 1.
  write.reset();
  TReadState third(e.control.get());
  EXPECT_EQ(testing::TEngine::Read(third, x), 2u);
  EXPECT_EQ(testing::TEngine::Read(second, x), 1u);
}

TEST(EnterpriseServiceControlTest, TheCellTestFindsADATEntryNamingAnotherDatumOnce) {
  testing::TEngine e;
  const TIDO a = e.Commit(0, 1);
  const TIDO b = e.Commit(0, 2);
  auto check = [&] {
    // CellTest is called with the engine's main lock held; the DAT entries below are touched under
    // the cell lock instead, taken separately.
    TRankedGuard guard(e.States().MainLock);
    e.control->CellTest();
  };
  check();
  EXPECT_FALSE(e.control->CellTestError);
  uint32_t cell_of_a = 0, cell_of_b = 0;
  {
    TRankedGuard guard(e.Cells().CellLock());
    cell_of_a = e.control->DAT->GetCell(a);
    cell_of_b = e.control->DAT->GetCell(b);
    // Points b at the cell that holds a. The cell then names another datum than the DAT entry
    // leading to it, which is the mismatch CellTest has to find.
    e.control->DAT->SetiCache(b, cell_of_a);
  }
  check();
  EXPECT_TRUE(e.control->CellTestError);
  {
    TRankedGuard guard(e.Cells().CellLock());
    // Puts the right cell back before the engine is torn down, so b can be reached again.
    e.control->DAT->SetiCache(b, cell_of_b);
  }
  check();  // no longer tests: the flag stays
  EXPECT_TRUE(e.control->CellTestError);
}

// A standard store whose object writes fail once the writes it still allows are used up (fewer
// than 0: never).
class TFailingStore final : public TStandartQXStore {
public:
  // The paths come from the global configuration at the moment the store is built, so the work
  // folder must be in place before the factory runs. The counter is shared, which lets the test
  // change it while the service owns the store.
  explicit TFailingStore(std::shared_ptr<std::atomic<int>> writes_left)
      : TStandartQXStore(QXGlobalInfo().WorkPath(), QXGlobalInfo().FullJournalPath(), QXGlobalInfo().RollBackPath()),
        writes_left_(std::move(writes_left)) {}
  void DoObjWrite(TIDO ido, const PObj blob) override {
    // Throws before anything is written, so the refused object leaves no trace in the store.
    // Starting from 1, the first write passes and lowers the counter to 0, and the second throws.
    // At -1 neither test applies and writes go on without limit.
    if (writes_left_->load() == 0) throw EInOutError("диск недоступен", 5);
    if (writes_left_->load() > 0) --*writes_left_;
    TStandartQXStore::DoObjWrite(ido, blob);
  }

private:
  std::shared_ptr<std::atomic<int>> writes_left_;
};

// The writer fails at the first object of a commit, or after one of them was written: either way the
// objects it did not write stay readable, and the next start brings them back from the journal.
TEST(EnterpriseServiceTest, AFailedWriterStopsCommitsAndTheJournalBringsBackWhatItDidNotWrite) {
  for (const int written_first : {0, 1}) {
    SCOPED_TRACE(written_first);
    TWorkFolder folder(ServiceConfig(false));
    auto writes_left = std::make_shared<std::atomic<int>>(-1);
    auto make_store = [writes_left] { return std::make_unique<TFailingStore>(writes_left); };
    {
      TEnterpriseObjectService service(make_store);
      service.Open();
      CommitWrites(service, {{1, 11}, {2, 12}});
      // Waits, for about ten seconds at most, until both objects of the first commit are stored.
      // Otherwise their writes would use up the allowance set next, and the failure would hit the
      // wrong commit.
      for (int i = 0; i < 10000 && service.Control().WriteManager->WriteCount->Value() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      writes_left->store(written_first);
      CommitWrites(service, {{1, 21}, {3, 23}, {4, 24}});  // journalled; not all its objects reach the store
      for (int i = 0; i < 10000 && !service.Control().Failed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(service.Control().Failed());
      {
        std::unique_ptr<TState2> read(service.OpenState(true));  // reads go on, over what was committed
        EXPECT_EQ(ReadValue(*read, 1), 21u);
        EXPECT_EQ(ReadValue(*read, 3), 23u);
        EXPECT_EQ(ReadValue(*read, 4), 24u);
      }
      // Two objects came from the first commit. The second adds none or one before the failure, so
      // the count is 2 or 3.
      EXPECT_EQ(service.Control().WriteManager->WriteCount->Value(), 2 + written_first);
      // The refusal carries the store's own error text as well, so the user sees why changes are
      // no longer taken.
      const std::string refused = MessageOf([&] { CommitWrites(service, {{1, 31}}); });
      EXPECT_THAT(refused, HasSubstr("Сервис данных не принимает изменений"));
      EXPECT_THAT(refused, HasSubstr("диск недоступен"));
      EXPECT_THAT(MessageOf([&] {
                    TObjHolder t(qx::testing::ValueTransaction(3, {{1, 31}}));
                    service.PutTransaction(3, t.get(), 0);
                  }),
                  HasSubstr("Сервис данных не принимает изменений"));
      // Neither refused attempt took a number: the last transaction is still the one journalled
      // before the failure.
      EXPECT_EQ(service.LastTransactionID(), 2);
      EXPECT_EQ(MessageOf([&] { service.Close(false); }), "");
    }
    // Lifts the limit before the second service opens, since re-execution has to write the objects
    // that were lost.
    writes_left->store(-1);
    TEnterpriseObjectService service(make_store);
    service.Open();
    // Guards the later back() call, which needs at least one replayed transaction.
    ASSERT_TRUE(service.IsReexecution());
    EXPECT_EQ(service.ReexecLastID(), 2);
    const std::vector<int32_t> replayed = Reexecute(service);
    EXPECT_EQ(replayed.back(), 2);
    std::unique_ptr<TState2> read(service.OpenState(true));
    EXPECT_EQ(read->DBVersion(), 2);
    EXPECT_EQ(ReadValue(*read, 1), 21u);
    // Object 2 appears only in the first commit, so its 12 shows that the replay kept older data
    // as well.
    EXPECT_EQ(ReadValue(*read, 2), 12u);
    EXPECT_EQ(ReadValue(*read, 3), 23u);
    EXPECT_EQ(ReadValue(*read, 4), 24u);
    read.reset();
    service.Close(false);
  }
}

// Slots are numbered from 1 to count and wrap around. From 9 to 2 with 10 slots the window is 9,
// 10, 1, 2; when base and last are equal it is that one slot.
TEST(LiveStateSlotsTest, TheWindowFromBaseToLastInRingOrder) {
  struct TCase {
    uint16_t base, last, count;
    std::vector<uint16_t> sids;
  };
  const TCase cases[] = {
      {9, 2, 10, {9, 10, 1, 2}}, {3, 3, 10, {3}}, {2, 5, 10, {2, 3, 4, 5}}, {10, 1, 10, {10, 1}}, {4, 5, 10, {4, 5}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LiveStateSlots(c.base, c.last, c.count), c.sids) << c.base << ".." << c.last;
}

int CountNamed(const TTracedValueGroup& group, const std::string& name) {
  // Items of a group are numbered from 1, so the loop runs up to and including Count().
  int n = 0;
  for (int i = 1; i <= group.Count(); ++i) n += group.Item(i)->Name() == name ? 1 : 0;
  return n;
}

TTracedValueGroup* FindGroup(const TTracedValueGroup& group, const std::string& name) {
  // The first item of that name decides. Null comes back both when there is none and when the item
  // is a plain value rather than a group.
  for (int i = 1; i <= group.Count(); ++i)
    if (group.Item(i)->Name() == name) return dynamic_cast<TTracedValueGroup*>(group.Item(i));
  return nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The heap in use, as the allocator in force counts it.
int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer replaces malloc, so glibc's own figures would not show the program's
  // allocations in such a build.
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  // Large blocks that glibc maps directly are counted in hblkhd, not in uordblks, so a big index
  // would be missed without the sum.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The engine's memory is what its settings give it (the cache of editions and the store's copies
// of records from CH_SIZE, the cells from SES_CATABLESIZE, the appends gathered for one bank) and
// two in-memory indexes of 4 bytes an object each (the engine's DAT and the work area's object
// index): loading a million objects adds nothing else that grows with the store.
TEST(EnterpriseServiceMemoryTest, AMillionObjectsStayWithinTheSettings) {
  constexpr int64_t kCacheBytes = 4 << 20;
  TWorkFolder folder({"[object_service]", "Personal=0", "[SESSION]", "SES_CATABLESIZE=8192", "WAIT_OPENSESSION=5000",
                      "[CACHE]", "CH_SIZE=" + std::to_string(kCacheBytes), "[standart_store]", "pointslimit=4"});
  const int64_t before = HeapInUse();
  TEnterpriseObjectService service;
  service.Open();
  // Waits until the writer's queue is empty, so that unwritten editions do not count as memory in
  // use. The inner block frees MainLock before each pause; holding it there would keep other
  // threads from the lock.
  auto drain = [&] {
    for (;;) {
      {
        TRankedGuard guard(service.Control().StateTable->MainLock);
        if (service.Control().StateTable->WriteQueueHead == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  constexpr uint32_t kPerCommit = 1000;
  uint32_t loaded = 0;
  auto load_up_to = [&](uint32_t objects) {
    std::vector<TValueWrite> writes(kPerCommit);
    // The counter outlives the call, so the second load continues at object 100001. Object IDs
    // start at 1, and each value is 1 plus the remainder of ID - 1 by 7.
    for (; loaded < objects; loaded += kPerCommit) {
      for (uint32_t k = 0; k < kPerCommit; ++k) writes[k] = {loaded + k + 1, 1 + (loaded + k) % 7};
      CommitWrites(service, writes);
    }
    drain();
  };
  load_up_to(100000);
  // Taken once the fixed parts such as cache and cells exist, so the difference to the next figure
  // is mainly what grows with the number of objects.
  const int64_t at_100k = HeapInUse();
  load_up_to(1000000);
  const int64_t at_1m = HeapInUse();
  // Comes to 16 bytes an object. The 900000 objects added may thus take 14400000 bytes plus the 8
  // MiB of slack, 22788608 in all.
  constexpr int64_t kIndexBytes = 2 * 2 * 4;  // two indexes of 4 bytes an object, at most twice grown
  constexpr int64_t kSlack = 8 << 20;
  EXPECT_LE(at_1m - at_100k, 900000 * kIndexBytes + kSlack) << "after 100k: " << at_100k - before;
  // The whole service may take 31728640 bytes: 5 MiB for the cache and a quarter more, 2 MiB for
  // the cells, 16000000 for the indexes and 8 MiB of slack.
  EXPECT_LE(at_1m - before, kCacheBytes + kCacheBytes / 4 + 8192 * 256 + 1000000 * kIndexBytes + kSlack);
  {
    std::unique_ptr<TState2> read(service.OpenState(true));
    // The remainder of 777776 by 7 is 6, so the value read is 7.
    EXPECT_EQ(ReadValue(*read, 777777), 1 + 777776u % 7);
  }
  service.Close(false);
}

class GlobalServiceTest : public ::testing::TestWithParam<bool> {};

TEST_P(GlobalServiceTest, StatisticsKeepOneServiceSubGroup) {
  const bool personal = GetParam();
  TWorkFolder folder(ServiceConfig(personal));
  CreateObjectService();
  CreateObjectService();  // the second replaces the first, group and all
  EXPECT_EQ(CountNamed(GlobalTracedValues(), "Сервис данных"), 1);
  ObjService()->Open();
  CommitWrites(*ObjService(), {{1, 1}});
  // Kept open across both refreshes, so that the counter of read sessions checked below stands at
  // 1.
  std::unique_ptr<TState2> read(ObjService()->OpenState(true));
  TTracedValueGroup* traced = FindGroup(GlobalTracedValues(), "Сервис данных");
  ASSERT_NE(traced, nullptr);
  traced->Refresh();
  // A second refresh must update the service's sub-group in place; adding it again would make the
  // count below 2.
  traced->Refresh();
  const std::string sub = personal ? "Personal Service" : "Enterprise Service";
  EXPECT_EQ(CountNamed(*traced, sub), 1);
  EXPECT_EQ(traced->Count(), 7);
  EXPECT_EQ(traced->Text().find("Состояний чтения") != std::string::npos, true);
  EXPECT_EQ(static_cast<TIntegerTracedValue*>(traced->Item(2))->Value, 1);  // the read session
  TTracedValueGroup* detail = FindGroup(*traced, sub);
  ASSERT_NE(detail, nullptr);
  if (personal) {
    EXPECT_NE(FindGroup(*detail, "Транзакции"), nullptr);
  } else {
    EXPECT_NE(FindGroup(*detail, "Write Manager"), nullptr);
    // One commit absorbed: base and last are the second slot.
    EXPECT_NE(FindGroup(*detail, "State 2"), nullptr);
    EXPECT_EQ(FindGroup(*detail, "State 1"), nullptr);
  }
  read.reset();
  ObjService()->Close(false);
  FreeObjectService();
  // Freeing the service also takes its group out of the global statistics, so nothing there points
  // to a service that is gone.
  EXPECT_EQ(CountNamed(GlobalTracedValues(), "Сервис данных"), 0);
}

// End to end through the global service: open, create, commit, close, reopen, read; then a process
// killed after its commits leaves them to the next start.
TEST_P(GlobalServiceTest, CommitsSurviveACloseAndAKill) {
  const bool personal = GetParam();
  TWorkFolder folder(ServiceConfig(personal));
  CreateObjectService();
  EXPECT_EQ(dynamic_cast<personal::TPersonalObjectService*>(ObjService()) != nullptr, personal);
  EXPECT_EQ(ObjService()->BackUpPath, folder.Path() + "/BackUp");
  ObjService()->Open();
  std::vector<TIDO> made;
  {
    std::unique_ptr<TState2> state(ObjService()->OpenState(false));
    auto* write = static_cast<TWriteState2*>(state.get());
    for (uint32_t v = 1; v <= 3; ++v) {
      const TIDO ido = write->NewIDO(kIDOObject);
      made.push_back(ido);
      TObjHolder obj(qx::testing::MakeValueObj(ido, v, qx::testing::FillerOf(ido, v)));
      write->ObjPut(ido, obj.get());
    }
    std::vector<TValueWrite> writes;
    // The journalled transaction lists the same IDs and values as the objects put above, so that
    // replaying it would give the same data.
    for (uint32_t v = 1; v <= 3; ++v) writes.push_back({made[v - 1], v});
    TObjHolder transaction(qx::testing::ValueTransaction(1, writes));
    // Journalled before Apply, as the next number after the last one, which here makes it
    // transaction 1.
    ObjService()->PutTransaction(ObjService()->LastTransactionID() + 1, transaction.get(), 0);
    write->Apply();
    state.reset();
  }
  ObjService()->Close(false);
  FreeObjectService();

  CreateObjectService();
  ObjService()->Open();
  {
    std::unique_ptr<TState2> read(ObjService()->OpenState(true));
    for (uint32_t v = 1; v <= 3; ++v) EXPECT_EQ(ReadValue(*read, made[v - 1]), v);
  }
  ObjService()->Close(false);
  FreeObjectService();

  // The service of this process has been freed by now, so the child opens the folder alone. It
  // reports its last transaction, 1 + 3 = 4, and then waits in pause() until it is killed, so its
  // service is never closed.
  const qx::testing::TKilledChild child = qx::testing::RunAndKill(
      [&](int fd) {
        CreateObjectService();
        ObjService()->Open();
        for (uint32_t k = 1; k <= 3; ++k) CommitWrites(*ObjService(), {{made[0], 100 + k}, {made[2] + k, 200 + k}});
        qx::testing::Report(fd, static_cast<uint32_t>(ObjService()->LastTransactionID()));
        for (;;) ::pause();
      },
      0, 1);
  ASSERT_TRUE(child.killed);
  ASSERT_EQ(child.reports, std::vector<uint32_t>{4});

  CreateObjectService();
  ObjService()->Open();
  // Only the enterprise service is required to have transactions waiting after the kill. For the
  // personal one the replayed list may be empty, so back() is not called on it.
  if (!personal) {
    ASSERT_TRUE(ObjService()->IsReexecution());
    EXPECT_EQ(ObjService()->ReexecLastID(), 4);
  }
  const std::vector<int32_t> replayed = Reexecute(*ObjService());
  if (!personal) {
    EXPECT_EQ(replayed.back(), 4);
  }
  EXPECT_FALSE(ObjService()->IsReexecution());
  {
    std::unique_ptr<TState2> read(ObjService()->OpenState(true));
    EXPECT_EQ(read->DBVersion(), 4);
    bool intact = false;
    // The child wrote this object three times, as 101, 102 and 103, and the last one counts. The
    // second object was left alone and keeps its 2.
    EXPECT_EQ(ReadValue(*read, made[0], &intact), 103u);
    EXPECT_TRUE(intact);
    EXPECT_EQ(ReadValue(*read, made[1]), 2u);
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(ReadValue(*read, made[2] + k), 200 + k);
  }
  ObjService()->Close(false);
  FreeObjectService();
}

// The stamp a data source compares: the header word that every commit of the object renews, read
// through an access given back at once; a write session closed without changes leaves nothing behind.
TEST_P(GlobalServiceTest, StoredHeaderStampsFollowCommitsAndAClosedWriteLeavesNothing) {
  TWorkFolder folder(ServiceConfig(GetParam()));
  CreateObjectService();
  ObjService()->Open();
  CommitWrites(*ObjService(), {{1, 1}});
  CommitWrites(*ObjService(), {{2, 5}});  // another object's commit
  // Opens a new read session on each call, so it sees the latest commit. The equal access counts
  // show that the header's access was given back while the session was still open.
  auto header_now = [](TIDO ido, bool& found) {
    std::unique_ptr<TState2> read(ObjService()->OpenState(true));
    uint8_t header[kObjHeaderSize];
    const int32_t live = LiveAccessCount();
    found = ReadStoredHeader(*read, ido, header);
    EXPECT_EQ(LiveAccessCount(), live);
    return std::vector<uint8_t>(header, header + kObjHeaderSize);
  };
  bool found = false;
  const std::vector<uint8_t> first = header_now(1, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(GetLE32(first.data() + kObjHdrIDO), 1u);
  EXPECT_EQ(header_now(2, found), header_now(2, found));  // nothing committed between two reads
  EXPECT_EQ(header_now(1, found), first);                 // another object's commit leaves it

  CommitWrites(*ObjService(), {{1, 2}});
  const std::vector<uint8_t> second = header_now(1, found);
  uint8_t a[kObjHeaderSize], b[kObjHeaderSize];
  std::copy(first.begin(), first.end(), a);
  std::copy(second.begin(), second.end(), b);
  EXPECT_NE(StoredHeaderStamp(a), StoredHeaderStamp(b));

  // The local header array starts uninitialised, so the zeros for a missing object come from
  // ReadStoredHeader itself.
  EXPECT_EQ(header_now(777, found), std::vector<uint8_t>(kObjHeaderSize, 0));
  EXPECT_FALSE(found);

  std::unique_ptr<TWriteState2> write = ObjService()->NewWriteState();
  TObjHolder changed(qx::testing::MakeValueObj(1, 9));
  write->ObjPut(1, changed.get());
  // Ends the session without Apply and sets the caller's pointer to null. The 9 put above is
  // dropped, and the count of write sessions returns to 0.
  TWriteState2::Close(write);
  EXPECT_EQ(write, nullptr);
  EXPECT_EQ(ObjService()->WriteCount.load(), 0);
  TWriteState2::Close(write);  // nil: nothing
  {
    std::unique_ptr<TState2> read(ObjService()->OpenState(true));
    EXPECT_EQ(ReadValue(*read, 1), 2u);
  }
  CommitWrites(*ObjService(), {{1, 3}});  // the closed session held nothing back
  {
    std::unique_ptr<TState2> read(ObjService()->OpenState(true));
    EXPECT_EQ(ReadValue(*read, 1), 3u);
  }
  ObjService()->Close(false);
  FreeObjectService();
}

// Runs each test of the suite for both services; false gives the suffix Enterprise and true gives
// Personal.
INSTANTIATE_TEST_SUITE_P(Services, GlobalServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "Personal" : "Enterprise");
                         });

}  // namespace
}  // namespace qx::enterprise
