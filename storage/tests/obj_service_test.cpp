/*
 * Checks the storage layer's object-service interface: ID arithmetic, the headers of stored
 * objects and transactions, and the behaviour that the service and session base classes supply
 * themselves. Sessions here are stubs that keep counters but no data, and a service built on the
 * in-memory one hands them out and records each transaction that reaches its write method. A test
 * calls a base-class method, then reads those records, the base's session counts or the access
 * counts. The access counts are compared with a baseline, and the global service is set back to
 * nil at the end of its test.
 */
#include "storage/obj_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

// --- IDOs ---

TEST(IDOTest, Helpers) {
  // Objects are numbered upwards from 1 and lists downwards from 0x80000000, so list n is
  // 0x80000000 - n: list 2 is 0x7FFFFFFE. The kind follows from the value alone, with 0x3FFFFFFF
  // the first list IDO. IDONumberOfKind applies the formula of the kind it is given, whatever the
  // value looks like: 5 read as a list gives 0x80000000 - 5 = 0x7FFFFFFB.
  struct Case {
    const char* what;
    uint64_t got;
    uint64_t expected;
  } cases[] = {
      {"MakeIDO(list, 1)", MakeIDO(kIDOList, 1), 0x7FFFFFFF},
      {"MakeIDO(list, 2)", MakeIDO(kIDOList, 2), 0x7FFFFFFE},
      {"MakeIDO(object, 1)", MakeIDO(kIDOObject, 1), 1},
      {"number of list 1", IDONumber(0x7FFFFFFF), 1},
      {"number of list 2", IDONumber(0x7FFFFFFE), 2},
      {"number of object 7", IDONumber(7), 7},
      {"kind below the limit", IDOKind(0x3FFFFFFE), kIDOObject},
      {"kind of the limit", IDOKind(0x3FFFFFFF), kIDOList},
      {"kind of list 1", IDOKind(0x7FFFFFFF), kIDOList},
      {"kind of a high IDO", IDOKind(0xFFFFFFFF), kIDOList},
      {"next list after list 1", NextIDO(kIDOList, 0x7FFFFFFF), 0x7FFFFFFE},
      {"next object after 1", NextIDO(kIDOObject, 1), 2},
      {"next object after none", NextIDO(kIDOObject, 0), 1},
      {"previous object before 1", PrevIDO(kIDOObject, 1), 0},
      {"previous list before list 1", PrevIDO(kIDOList, 0x7FFFFFFF), 0x80000000},
      {"list number 0 has number 0", IDONumberOfKind(0x80000000, kIDOList), 0},
      {"next list after list number 0", NextIDO(kIDOList, 0x80000000), 0x7FFFFFFF},
      {"an object read as a list", IDONumberOfKind(5, kIDOList), 0x7FFFFFFB},
      {"round trip of list 1000", MakeIDO(kIDOList, IDONumber(MakeIDO(kIDOList, 1000))), 0x80000000 - 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(IDOTest, OtherKindsRaiseTheCaseError) {
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { MakeIDO(2, 1); }, "CASE OUT OF RANGE: AType"},
      {[] { NextIDO(3, 1); }, "CASE OUT OF RANGE: IDO2_gType(AIDO)"},
      {[] { IDONumberOfKind(1, 255); }, "CASE OUT OF RANGE: IDO2_gType(AIDO)"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached only when the call returned normally; without it a helper that accepted the wrong
      // kind would pass unnoticed.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// --- Stored objects and transaction blobs ---

TEST(StoredObjectTest, HeaderIsCopiedOrZeroed) {
  TObjHolder empty(CustomObjCreate());
  EXPECT_EQ(CellType(empty.get()), kStoredObjKind);
  EXPECT_EQ(CellDataSize(ObjInfoCell(empty.get())), kObjHeaderSize);
  EXPECT_EQ(std::vector<uint8_t>(CustomObjHeader(empty.get()), CustomObjHeader(empty.get()) + 32), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(ObjRoot(empty.get()), nullptr);

  // Bytes 1 to 32 are all different, so a shifted or partial copy shows. The ID is the first four
  // bytes in little-endian order: 01 02 03 04 reads as 0x04030201.
  uint8_t header[32];
  for (int i = 0; i < 32; ++i) header[i] = static_cast<uint8_t>(i + 1);
  TObjHolder made(CustomObjCreate(header));
  EXPECT_EQ(std::memcmp(CustomObjHeader(made.get()), header, 32), 0);
  EXPECT_EQ(CustomObjGetID(made.get()), 0x04030201u);
  // The ID readers answer 0 for nil, whereas asking for the header of nil raises an error, as the
  // next test shows.
  EXPECT_EQ(CustomObjGetID(nullptr), 0u);

  TObjHolder trans(TransactionCreate());
  EXPECT_EQ(CellDataSize(ObjInfoCell(trans.get())), kTransHeaderSize);
  EXPECT_EQ(TransactionBlobID(trans.get()), 0);
  // A transaction ID is signed, unlike an object's: all bits set reads back as -1.
  PutLE32(TransactionHeader(trans.get()), 0xFFFFFFFF);
  EXPECT_EQ(TransactionBlobID(trans.get()), -1);
  EXPECT_EQ(TransactionBlobID(nullptr), 0);
}

TEST(StoredObjectTest, AShortHeaderIsRefused) {
  TObjHolder small(ObjCreate(kStoredObjKind, 8));
  EXPECT_THROW(CustomObjHeader(small.get()), EQXException);
  EXPECT_THROW(TransactionHeader(small.get()), EQXException);
  EXPECT_THROW(CustomObjHeader(nullptr), EQXException);
  // Two bytes cannot hold even the four-byte ID, so the ID reader has to refuse the blob by
  // itself.
  TObjHolder tiny(ObjCreate(kStoredObjKind, 2));
  EXPECT_THROW(CustomObjGetID(tiny.get()), EQXException);
}

// --- A service over memory: what the interface itself does ---

class TestAccess : public TObjAccess2 {
public:
  // Carries nothing but the IDO: Obj gives nil and BeginModify does nothing, which is enough to
  // test how access objects are made, counted and released.
  explicit TestAccess(TIDO ido) : ido_(ido) {}
  PObj Obj() override { return nullptr; }
  TIDO ID() override { return ido_; }
  void BeginModify() override {}

private:
  TIDO ido_;
};

// Common part of the write and temporary stubs. The inherited constructors let a session be built
// either on a service or on a parent session. Changes are dropped and Apply does nothing; only the
// ID counters move.
template <class Base>
class TestWriteSession : public Base {
public:
  using Base::Base;
  TIDO LastListIDO() override { return last_list; }
  TIDO LastObjIDO() override { return last_obj; }
  int32_t DBVersion() override { return 1; }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TestAccess(ido)); }
  bool Applied() override { return false; }
  void ObjPut(TIDO, PObj) override {}
  void ObjDelete(TIDO) override {}
  TIDO NewIDO(uint8_t kind) override {
    ++new_ido_calls;
    // The counter steps first and the new value is returned, so the first object is 1 and the
    // first list 0x7FFFFFFF. Any kind other than object counts as a list.
    return kind == kIDOObject ? ++last_obj : --last_list;
  }
  void ResetModifications() override {}
  void Apply() override {}

  TIDO last_obj = 0;
  TIDO last_list = 0x80000000;
  // Counts calls for both kinds, so a test can tell IDs taken one by one from a counter that was
  // simply moved.
  int new_ido_calls = 0;
};

class TestWriteState : public TestWriteSession<TWriteState2> {
public:
  using TestWriteSession<TWriteState2>::TestWriteSession;
};

class TestTempState : public TestWriteSession<TTempState2> {
public:
  using TestWriteSession<TTempState2>::TestWriteSession;
  bool IsOpen() override { return true; }
  void CloseUnlessKept(bool) override {}
  bool IsLocked() override { return false; }
  void Lock() override {}
  void Unlock() override {}
};

class TestReadState : public TReadState2 {
public:
  using TReadState2::TReadState2;
  TIDO LastListIDO() override { return 0x80000000; }
  TIDO LastObjIDO() override { return 0; }
  int32_t DBVersion() override { return 1; }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TestAccess(ido)); }
};

// Records what reaches WriteTransaction; sessions of its own, the rest as the memory service.
class TestService : public TMemoryObjService {
public:
  // Plain values taken during the call, not the blob pointer: the blob passed in is
  // PutTransaction's own copy and is freed afterwards.
  struct Written {
    int32_t id;
    int32_t header_id;
    bool packed;
    bool same_blob_as_callers;
    uint8_t flag;
  };

  // The flag belongs to the caller and must outlive the service, whose destructor writes to it.
  explicit TestService(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TestService() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  int32_t WriteTransaction(int32_t id, PObj transaction, uint8_t flag) override {
    // Recorded before the simulated failure, so a write that throws still leaves its entry. The ID
    // is kept twice, as the argument and as read from the blob's header, to show that the two
    // agree.
    written.push_back({id, TransactionBlobID(transaction), ObjIsPacked(transaction), transaction == callers_blob, flag});
    if (fail_writes) RaiseException("журнал недоступен");
    return 0;
  }
  // OpenState, inherited from the memory service, calls these virtual methods, so it hands out the
  // stub sessions too.
  std::unique_ptr<TReadState2> NewReadState() override { return std::make_unique<TestReadState>(this); }
  std::unique_ptr<TWriteState2> NewWriteState() override { return std::make_unique<TestWriteState>(this); }
  std::unique_ptr<TTempState2> NewTempState() override { return std::make_unique<TestTempState>(this); }
  std::unique_ptr<TWriteState2> NewWriteStateOver(TState2* parent) override {
    return std::make_unique<TestWriteState>(parent);
  }
  std::unique_ptr<TTempState2> NewTempStateOver(TState2* parent) override {
    return std::make_unique<TestTempState>(parent);
  }

  std::vector<Written> written;
  // Set by the test before the call and compared by address only; the service does not own it.
  PObj callers_blob = nullptr;
  bool fail_writes = false;

private:
  bool* destroyed_;
};

// The bytes of a blob's packed form, to tell whether it changed.
std::vector<uint8_t> PackedBytes(PObj blob) {
  // Reads from a copy so that the blob under test stays in the form it was in; the holder frees
  // the copy once the bytes are in the vector.
  TObjHolder copy(ObjCopy(blob));
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(copy.get()), reinterpret_cast<uint8_t*>(copy.get()) + ObjSize(copy.get()));
  return bytes;
}

// A transaction in working form: header words 1..4 set, one journalled entry added after creation.
PObj MakeTransaction() {
  // The caller owns the result. The first header word, the ID, stays 0, so a stamp written into
  // this blob instead of into a copy would show.
  PObj blob = TransactionCreate();
  PutLE32(TransactionHeader(blob) + 4, 11);
  PutLE32(TransactionHeader(blob) + 8, 12);
  PRoute route = MakeRoute({1, 1, 1});
  ObjPut(blob, route, IntCell(77));
  RouteFree(route);
  return blob;
}

TEST(ObjServiceTest, PutTransactionStampsAPackedCopyAndLeavesTheCallersBlob) {
  struct Case {
    int32_t id;
    uint8_t flag;
    bool fail;
  } cases[] = {{42, 0, false}, {-5, 1, false}, {0x7FFFFFFF, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TestService service;
    service.fail_writes = c.fail;
    TObjHolder blob(MakeTransaction());
    service.callers_blob = blob.get();
    // Taken before the call, together with the packed state, because the caller's blob must come
    // out the same in both, even when the write throws. For ID 42 the written copy reads 42 while
    // this blob still reads 0.
    std::vector<uint8_t> before = PackedBytes(blob.get());
    bool was_packed = ObjIsPacked(blob.get());

    if (c.fail)
      EXPECT_THROW(service.PutTransaction(c.id, blob.get(), c.flag), Exception);  // the copy is freed anyway
    else
      service.PutTransaction(c.id, blob.get(), c.flag);

    // Has to stop the test on failure, since the lines below index the first entry. The service is
    // new for each case, so exactly one entry is expected.
    ASSERT_EQ(service.written.size(), 1u);
    EXPECT_EQ(service.written[0].id, c.id);
    EXPECT_EQ(service.written[0].header_id, c.id);
    EXPECT_TRUE(service.written[0].packed);
    EXPECT_FALSE(service.written[0].same_blob_as_callers);
    EXPECT_EQ(service.written[0].flag, c.flag);
    EXPECT_EQ(TransactionBlobID(blob.get()), 0);
    EXPECT_EQ(ObjIsPacked(blob.get()), was_packed);
    EXPECT_EQ(PackedBytes(blob.get()), before);
  }
  TestService service;
  // Nil is refused before anything reaches WriteTransaction, hence no entry.
  EXPECT_THROW(service.PutTransaction(1, nullptr, 0), EQXException);
  EXPECT_TRUE(service.written.empty());
}

TEST(ObjServiceTest, HeldTransactionAndBaseOperations) {
  TestService service;
  EXPECT_EQ(service.HeldTransactionID(), 0);
  PObj blob = TransactionCreate();
  PutLE32(TransactionHeader(blob), 9);
  // The service takes ownership, so the blob is not put in a holder here and must not be used
  // after the next SetTransaction.
  service.SetTransaction(blob);
  EXPECT_EQ(service.HeldTransactionID(), 9);
  service.SetTransaction(TransactionCreate());  // the held one is freed
  EXPECT_EQ(service.HeldTransactionID(), 0);

  std::string info;
  service.GetInfo(info);
  EXPECT_EQ(info, "Информация не задана");
  EXPECT_FALSE(service.IsOptimizationOn());
  EXPECT_FALSE(service.IsReexecution());
  EXPECT_FALSE(service.Opened);
  try {
    service.ReservedOperation(0);
    ADD_FAILURE();
  } catch (const EQXException& e) {
    // The search text leaves out the first letter of the message, so it matches whether that
    // letter is a capital or not.
    EXPECT_NE(e.Message().find("е реализовано"), std::string::npos);
  }
}

TEST(ObjServiceTest, NewStateOverFollowsTheParentsKind) {
  TestService service;
  std::unique_ptr<TWriteState2> write = service.NewWriteState();
  std::unique_ptr<TTempState2> temp = service.NewTempState();
  std::unique_ptr<TReadState2> read = service.NewReadState();
  EXPECT_EQ(service.ReadCount, 1);
  EXPECT_EQ(service.WriteCount, 1);
  EXPECT_EQ(service.TempCount, 1);

  // A session over a parent takes the parent's kind and service and is counted like any other, so
  // both counts rise from 1 to 2. A read session or nil cannot be a parent.
  std::unique_ptr<TCustomWriteState2> over_write = service.NewStateOver(write.get());
  std::unique_ptr<TCustomWriteState2> over_temp = service.NewStateOver(temp.get());
  EXPECT_NE(dynamic_cast<TWriteState2*>(over_write.get()), nullptr);
  EXPECT_EQ(over_write->Parent, write.get());
  EXPECT_EQ(over_write->Service, &service);
  EXPECT_NE(dynamic_cast<TTempState2*>(over_temp.get()), nullptr);
  EXPECT_EQ(over_temp->Parent, temp.get());
  EXPECT_EQ(service.WriteCount, 2);
  EXPECT_EQ(service.TempCount, 2);
  try {
    (void)service.NewStateOver(read.get());
    ADD_FAILURE() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "IF ... ELSE ...: AParent is...");
  }
  EXPECT_THROW((void)service.NewStateOver(nullptr), EQXException);

  // CommitAndFree also clears the pointer it is given. Both child sessions go before their
  // parents, because Parent is a plain pointer to the session below.
  CommitAndFree(over_write);
  EXPECT_EQ(over_write, nullptr);
  over_temp.reset();
  write.reset();
  temp.reset();
  read.reset();
  EXPECT_EQ(service.ReadCount, 0);
  EXPECT_EQ(service.WriteCount, 0);
  EXPECT_EQ(service.TempCount, 0);
}

TEST(ObjServiceTest, ReserveObjIDOsUpTo) {
  // One NewIDO call is expected for each missing number: from 5 up to 8 takes 6, 7 and 8, three
  // calls. A target at or below the last ID takes none and never moves the counter back.
  struct Case {
    TIDO last;
    TIDO up_to;
    int calls;
  } cases[] = {{5, 3, 0}, {5, 5, 0}, {5, 8, 3}, {0, 1, 1}, {0x3FFFFFF0, 0x3FFFFFF2, 2}};
  TestService service;
  for (const Case& c : cases) {
    TestWriteState state(&service);
    state.last_obj = c.last;
    state.ReserveObjIDOsUpTo(c.up_to);
    EXPECT_EQ(state.new_ido_calls, c.calls) << c.last << " up to " << c.up_to;
    EXPECT_EQ(state.last_obj, std::max(c.last, c.up_to));
    EXPECT_EQ(state.last_list, 0x80000000u);  // lists untouched
  }
}

TEST(ObjServiceTest, AccessObjectsAreCounted) {
  TestService service;
  std::unique_ptr<TState2> state = service.OpenState(true);
  // The counts are shared by the whole process, so everything below is measured from these two
  // values. The live count falls on release; the total only grows.
  int32_t live = LiveAccessCount();
  int32_t total = TotalAccessCount();
  TObjAccessHolder a = service.ObjGet(state.get(), 7);
  TObjAccessHolder b = state->GetObject(MakeIDO(kIDOList, 1));
  EXPECT_EQ(a->ID(), 7u);
  EXPECT_EQ(b->ID(), 0x7FFFFFFFu);
  EXPECT_EQ(LiveAccessCount(), live + 2);
  EXPECT_EQ(TotalAccessCount(), total + 2);
  a.reset();
  b.reset();
  EXPECT_EQ(LiveAccessCount(), live);
  EXPECT_EQ(TotalAccessCount(), total + 2);

  // Many threads at once; half of the accesses are released by another thread than their maker.
  constexpr int kThreads = 6, kEach = 5000;
  // Sized in advance, and each thread appends only to its own inner vector, so no lock is needed.
  // The shared session is no obstacle either, as its GetObject touches none of its fields.
  std::vector<std::vector<TObjAccessHolder>> handed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        TObjAccessHolder access = state->GetObject(static_cast<TIDO>(i + 1));
        // Odd turns are kept and even ones released at the end of the turn by the thread that made
        // them: 2500 of 5000 stay per thread, 15000 over six.
        if (i % 2 == 1) handed[t].push_back(std::move(access));
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(LiveAccessCount(), live + kThreads * kEach / 2);
  // The joined threads must go before the vector is reused, or the second join loop would join
  // them again and throw.
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&handed, t] {
      // Each thread empties its neighbour's vector, the last one taking vector 0, so every vector
      // is cleared exactly once and never by the thread that filled it.
      handed[(t + 1) % kThreads].clear();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(LiveAccessCount(), live);
  EXPECT_EQ(TotalAccessCount(), total + 2 + kThreads * kEach);
}

TEST(ObjServiceTest, ExternalVersionIsNotImplementedInTheBase) {
  std::string dir = MakePrivateTempDir("objsvc");
  // Ends any log already running, so that the message goes to this test's file. The second
  // shutdown comes before the file is read back.
  SysLogShutdown();
  SysLogInit(kSysLogToFile, dir + "test.log", "");
  TestService service;
  TestReadState state(&service);
  // The base method reports through the log and does not throw, so the log text is the only thing
  // to check.
  state.SetExternalDBVersion(5);
  SysLogShutdown();
  std::ifstream in(dir + "test.log");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("CustomObjService: TState2.ExternalDBVersionset - не реализована"), std::string::npos) << all;
  std::filesystem::remove_all(dir);
}

TEST(ObjServiceTest, TheGlobalServiceFreesTheOneItReplaces) {
  // Declared ahead of the services, whose destructors set them. The pointer in first is dead once
  // the second service is set.
  bool first_gone = false, second_gone = false;
  SetObjService(std::make_unique<TestService>(&first_gone));
  TCustomObjService* first = ObjService();
  ASSERT_NE(first, nullptr);
  SetObjService(std::make_unique<TestService>(&second_gone));
  EXPECT_TRUE(first_gone);
  EXPECT_NE(ObjService(), nullptr);
  // Setting nil frees the current service and leaves none behind for later tests.
  SetObjService(nullptr);
  EXPECT_TRUE(second_gone);
  EXPECT_EQ(ObjService(), nullptr);
}

}  // namespace
}  // namespace qx
