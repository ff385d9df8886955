/*
 * Runs TUnitaryStore against real files in a test folder and checks the bytes it leaves as well as
 * what it reads back. A typical test writes objects with Put, commits, closes the store by ending
 * its scope, sometimes patches the files, then opens a second store on them. The scopes matter,
 * because closing drops uncommitted records and settles the index files, and the next constructor
 * does the recovery work. Expected heads are built by hand here, so a change of the file layout
 * shows up as a byte difference.
 */
#include "storage/personal/unitary_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal {
namespace {

using testing::BlobBytes;
using testing::FileBytes;
using testing::LE32;
using testing::LE64;
using testing::MakeObject;
using testing::Put;
using testing::ReadBytes;
using testing::TStoreFolderTest;
using testing::WriteBytesAt;
using testing::WriteFile;

// The head of a data file, laid out field by field.
std::string DataHead(uint32_t db_state, int64_t committed) {
  // The title is 51 characters long and its length goes in front of it as one byte. That byte sits
  // at offset 116 (4 + 4 + 8 + 100), and the title runs from 117 to 167.
  std::string title = "Quor Vantis Unitary Data Store Version = 4294967295";
  // Later tests patch the head by these offsets: the state is at 4 and the committed length at 8.
  std::string head = LE32(0xFFFFFFFF) + LE32(db_state) + LE64(static_cast<uint64_t>(committed)) +
                     std::string(100, '\0') + std::string(1, static_cast<char>(title.size())) + title;
  // Zeros fill the rest up to 205 bytes, where the first record starts. An empty store therefore
  // has a committed length of 205, not 0.
  head.resize(205, '\0');
  return head;
}

std::string IndexHead(uint32_t db_state, uint32_t records, uint32_t entries) {
  // The byte \x14 is 20, the length of the title after it. The state comes first, so zeroing the
  // first word of an index file overwrites exactly this field.
  std::string head = LE32(db_state) + LE32(records) + LE32(entries) + std::string(100, '\0') + "\x14" +
                     "Quor Vantis DAT File";
  // Entries start at offset 213 and take 8 bytes each, so the position of object n is stored at
  // 213 + 8 * (n - 1). Two tests below write entries directly with this formula.
  head.resize(213, '\0');
  return head;
}

class UnitaryStoreTest : public TStoreFolderTest<> {
protected:
  std::string DataFile() const { return dir_ + "SDataStore.qxb"; }

  // A crash leaves 0 in the first word of the index files.
  void MakeIndexUnreliable() {
    // Call this with the store closed, so that the next open finds the zero and has to rebuild
    // both indexes by scanning the data file.
    WriteBytesAt(dir_ + "Objs.dat", 0, LE32(0));
    WriteBytesAt(dir_ + "Lists.dat", 0, LE32(0));
  }
};

TEST_F(UnitaryStoreTest, NewFilesAreByteExact) {
  {
    TUnitaryStore store(DataFile());
    EXPECT_EQ(store.DBState, 0u);
    EXPECT_EQ(store.NextObjIDO, 1u);
    // List identifiers start at the top and go down: after 0x7FFFFFFF is used, the next one is
    // 0x7FFFFFFE.
    EXPECT_EQ(store.NextListIDO, 0x7FFFFFFFu);
    // The head is already complete while the store is open. The index files are compared after the
    // close.
    EXPECT_EQ(FileBytes(DataFile()), DataHead(0, 205));
  }
  EXPECT_EQ(FileBytes(DataFile()), DataHead(0, 205));
  EXPECT_EQ(FileBytes(dir_ + "Objs.dat"), IndexHead(0, 0, 0));
  EXPECT_EQ(FileBytes(dir_ + "Lists.dat"), IndexHead(0, 0, 0));
}

// The suffix is added to the whole index file name, so a temporary store does not touch the normal
// index files in the same folder.
TEST_F(UnitaryStoreTest, TemporaryModeNamesItsIndexFilesWithTmp) {
  { TUnitaryStore store(DataFile(), true); }
  EXPECT_TRUE(FileExists(dir_ + "Objs.dattmp"));
  EXPECT_TRUE(FileExists(dir_ + "Lists.dattmp"));
  EXPECT_FALSE(FileExists(dir_ + "Objs.dat"));
}

TEST_F(UnitaryStoreTest, CommittedVersionsSurviveReopenAndTheNewestRecordIsRead) {
  std::string first, second, list, deleted;
  {
    TUnitaryStore store(DataFile());
    store.BeginVersion();
    first = Put(store, 1, "first");
    list = Put(store, MakeIDO(kIDOList, 3), "list three");
    deleted = Put(store, 5, "object five");
    store.CommitVersion();
    store.BeginVersion();
    second = Put(store, 1, "second, longer than the first");
    // Deleting appends no record: the file size expected below is the sum of the four Put results
    // alone.
    store.DeleteObject(5);
    store.CommitVersion();
    EXPECT_EQ(ReadBytes(store, 1), second);
  }
  TUnitaryStore store(DataFile());
  EXPECT_EQ(store.DBState, 2u);
  // Two records of object 1, one of the list, one of object 5.
  EXPECT_EQ(FileSize(DataFile()),
            static_cast<int64_t>(205 + first.size() + second.size() + list.size() + deleted.size()));
  EXPECT_EQ(store.RecordCount(), 4u);
  EXPECT_EQ(ReadBytes(store, 1), second);
  // Offset 12 + 8 = 20 within a record holds the version stamp, and offset 12 holds the
  // identifier, which later tests overwrite. Object 1 was rewritten in the second version, so its
  // stamp is 2.
  EXPECT_EQ(GetLE32(second.data() + 12 + 8), 2u) << "stamped with its version";
  EXPECT_EQ(ReadBytes(store, MakeIDO(kIDOList, 3)), list);
  EXPECT_EQ(ReadBytes(store, 5), deleted) << "a deleted identifier keeps its newest record";
  EXPECT_EQ(ReadBytes(store, 2), "<nil>");
  // The counters continue after the highest number found, not at the first gap: objects 1 and 5
  // give 6, although 2 to 4 were never written.
  EXPECT_EQ(store.NextObjIDO, 6u);
  EXPECT_EQ(store.NextListIDO, MakeIDO(kIDOList, 4));
  EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(2, FileSize(DataFile())));
}

// The step of a commit runs when the version's records are in the file and before the head names
// them; the head then names them at once, or (with the journal covering) only once FlushCommitted
// (or the head falling far enough behind, or the close) has synced the records first.
TEST_F(UnitaryStoreTest, TheCommitStepRunsBetweenTheRecordsAndTheHead) {
  // Both modes must end in the same files. They differ in when the head catches up with the state
  // held in memory.
  for (const bool covers : {false, true}) {
    SCOPED_TRACE(covers ? "journal covers" : "alone");
    std::string one;
    {
      TUnitaryStore store(DataFile());
      store.JournalCovers = covers;
      store.BeginVersion();
      one = Put(store, 1, "one");
      bool ran = false;
      store.CommitVersionAfter([&] {
        ran = true;
        EXPECT_EQ(FileSize(DataFile()), static_cast<int64_t>(205 + one.size()));
        // Inside the step the head still describes the empty store, so a crash here would leave
        // the new record as an uncommitted tail.
        EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(0, 205));
      });
      EXPECT_TRUE(ran);
      EXPECT_EQ(store.DBState, 1u);
      if (covers) {
        // DBState is already 1 in memory while the head on disk still says 0 and 205. Code that
        // needs the head to be current must call FlushCommitted first.
        EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(0, 205));
        EXPECT_EQ(ReadBytes(store, 1), one) << "committed, read from the file";
        store.FlushCommitted();
      }
      EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(1, FileSize(DataFile())));
      // A step that raises leaves the version uncommitted; the next version drops its records.
      store.BeginVersion();
      Put(store, 2, "two");
      // The exception passes through to the caller, and neither DBState nor the head moves,
      // although the record of object 2 has been written.
      EXPECT_THROW(store.CommitVersionAfter([] { throw EInOutError("flush failed", 5); }), EInOutError);
      EXPECT_EQ(store.DBState, 1u);
      EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(1, static_cast<int64_t>(205 + one.size())));
    }
    TUnitaryStore store(DataFile());
    EXPECT_EQ(store.DBState, 1u);
    EXPECT_EQ(ReadBytes(store, 1), one);
    EXPECT_EQ(ReadBytes(store, 2), "<nil>");
    // The record of the failed version is gone from the file, not merely absent from the index.
    EXPECT_EQ(FileSize(DataFile()), static_cast<int64_t>(205 + one.size()));
    // The second pass of the loop uses the same paths and expects to start from an empty store.
    ASSERT_TRUE(DeleteFile(DataFile()));
    ASSERT_TRUE(DeleteFile(dir_ + "Objs.dat"));
    ASSERT_TRUE(DeleteFile(dir_ + "Lists.dat"));
  }
}

// With the journal covering, the head follows every kMaxVersionsBehind versions and at the close;
// in between the versions are committed and read from the file's records.
TEST_F(UnitaryStoreTest, WithTheJournalCoveringTheHeadFollowsLazily) {
  // Three versions past the catch-up show that the head then stays put again. This relies on
  // kMaxVersionsBehind being greater than 3, otherwise a second catch-up would fall inside the
  // loop.
  const uint32_t versions = kMaxVersionsBehind + 3;
  std::vector<std::string> written(versions + 1);
  int64_t length_at_catch_up = 0;
  {
    TUnitaryStore store(DataFile());
    store.JournalCovers = true;
    for (uint32_t v = 1; v <= versions; ++v) {
      store.BeginVersion();
      written[v] = Put(store, v, "v" + std::to_string(v));
      store.CommitVersion();
      // The head names version 0 until v reaches kMaxVersionsBehind, then names that version for
      // the remaining three.
      const uint32_t named = v < kMaxVersionsBehind ? 0 : kMaxVersionsBehind;
      // The length has to be taken at this moment, because the next versions make the file longer
      // while the head keeps the committed length of the catch-up.
      if (v == kMaxVersionsBehind) length_at_catch_up = FileSize(DataFile());
      ASSERT_EQ(FileBytes(DataFile()).substr(4, 4), LE32(named)) << "version " << v;
      ASSERT_EQ(ReadBytes(store, v), written[v]);
    }
    EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(kMaxVersionsBehind, length_at_catch_up));
  }
  EXPECT_EQ(FileBytes(DataFile()).substr(0, 205), DataHead(versions, FileSize(DataFile()))) << "the close";
  TUnitaryStore store(DataFile());
  EXPECT_EQ(store.DBState, versions);
  for (uint32_t v = 1; v <= versions; ++v) EXPECT_EQ(ReadBytes(store, v), written[v]);
}

// The ratio is live entries divided by records in the file. A rewrite adds a record but no entry,
// so 7 objects with 3 rewritten give 7 / 10, and a ratio of exactly 0.7 is left alone.
TEST_F(UnitaryStoreTest, ReassembleRebuildsBelowTheRatio) {
  struct Case {
    int entries;
    int rewritten;
    bool rebuilt;
  } cases[] = {
      {1, 1, true},   // 2 records, 1 entry: 0.5
      {7, 3, false},  // 10 records, 7 entries: exactly 0.7
      {6, 4, true},   // 10 records, 6 entries: 0.6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.entries << " entries, " << c.rewritten << " rewritten");
    // Index file names are the same for every store, so each case needs a folder of its own.
    std::string file = dir_ + "case" + std::to_string(c.entries) + "/SDataStore.qxb";
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(file)));
    std::vector<std::string> latest(static_cast<size_t>(c.entries) + 1);
    {
      TUnitaryStore store(file);
      for (int k = 1; k <= c.entries; ++k) latest[k] = Put(store, k, "v1 " + std::to_string(k));
      store.CommitVersion();
      for (int k = 1; k <= c.rewritten; ++k) latest[k] = Put(store, k, "v2 of " + std::to_string(k));
      store.CommitVersion();
      int64_t before = FileSize(file);
      store.Reassemble();
      // A rebuilt file holds the head and the newest record of each object. With 6 entries and 4
      // rewritten, 10 records shrink to 6.
      int64_t live = 205;
      for (int k = 1; k <= c.entries; ++k) live += static_cast<int64_t>(latest[k].size());
      EXPECT_EQ(FileSize(file), c.rebuilt ? live : before);
      EXPECT_EQ(store.RecordCount(), static_cast<uint32_t>(c.rebuilt ? c.entries : c.entries + c.rewritten));
      for (int k = 1; k <= c.entries; ++k) EXPECT_EQ(ReadBytes(store, k), latest[k]);
    }
    TUnitaryStore reopened(file);
    // Rebuilding does not count as a version: the state stays at 2, for the two commits.
    EXPECT_EQ(reopened.DBState, 2u);
    EXPECT_EQ(reopened.CommittedLength(), FileSize(file));
    for (int k = 1; k <= c.entries; ++k) EXPECT_EQ(ReadBytes(reopened, k), latest[k]);
  }
}

TEST_F(UnitaryStoreTest, ReassemblyCanBeForcedByConfiguration) {
  // The setting must be in place before the store is used. With one record and one entry the ratio
  // is 1.0, so without it Reassemble would leave the file as it is.
  folder_.WriteConfig({"[object_service]", "ReassemblySimpleStore=1"});
  TUnitaryStore store(DataFile());
  std::string one = Put(store, 1, "only");
  store.CommitVersion();
  store.Reassemble();
  EXPECT_TRUE(Logged("Пересборка файла данных ..."));
  EXPECT_EQ(ReadBytes(store, 1), one);
  EXPECT_GT(processed_, 0) << "the rebuild lets the UI process its messages";
}

TEST_F(UnitaryStoreTest, AFailedRebuildLeavesTheOldFileInUse) {
  std::string latest, two;
  {
    TUnitaryStore store(DataFile());
    Put(store, 1, "first");
    store.CommitVersion();
    latest = Put(store, 1, "second");
    store.CommitVersion();
    // A folder where the finished file must go makes the replacement fail.
    ASSERT_TRUE(ForceDirectories(DataFile() + "new/x"));
    // One entry in two records gives 0.5, so the rebuild is really attempted and fails at the
    // replacement.
    try {
      store.Reassemble();
      ADD_FAILURE() << "rebuilt";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), "not RenameFile 1");
    }
    // The store object must stay usable after the exception, for reading as well as for another
    // commit.
    EXPECT_EQ(ReadBytes(store, 1), latest);
    two = Put(store, 2, "after the failure");
    store.CommitVersion();
    std::filesystem::remove_all(DataFile() + "new");
    // Now 3 records hold 2 entries, about 0.67, which is still below 0.7. The rebuild goes through
    // once the folder is out of the way and leaves 2 records.
    store.Reassemble();
    EXPECT_EQ(store.RecordCount(), 2u);
  }
  TUnitaryStore store(DataFile());
  EXPECT_EQ(ReadBytes(store, 1), latest);
  EXPECT_EQ(ReadBytes(store, 2), two);
}

TEST_F(UnitaryStoreTest, AnUncommittedTailIsCutAtOpenAndTheIndexRebuilt) {
  std::string kept;
  {
    TUnitaryStore store(DataFile());
    kept = Put(store, 1, "committed");
    store.CommitVersion();
  }
  // What a writer that died before its commit leaves: a whole record and a torn one.
  TObjHolder lost(MakeObject(2, "never committed", 2));
  // The whole record shows that being well formed is not enough: what counts is whether it lies
  // below the committed length. The 10 bytes cannot be parsed as a record at all.
  std::string tail = BlobBytes(lost.get()) + BlobBytes(lost.get()).substr(0, 10);
  int64_t committed = FileSize(DataFile());
  WriteBytesAt(DataFile(), committed, tail);

  TUnitaryStore store(DataFile());
  EXPECT_TRUE(Logged(Format("Хвост файла данных ненадежен, отбраковывается %f байт", static_cast<double>(tail.size()))));
  EXPECT_TRUE(Logged("Пересборка DAT файлов..."));
  EXPECT_EQ(FileSize(DataFile()), committed);
  EXPECT_EQ(ReadBytes(store, 1), kept);
  EXPECT_EQ(ReadBytes(store, 2), "<nil>");
  // The dropped record of object 2 does not use up its number.
  EXPECT_EQ(store.NextObjIDO, 2u);
}

TEST_F(UnitaryStoreTest, ACrashWhileOpenLeavesAnIndexThatIsRebuiltByAScan) {
  std::string one, list;
  std::string copy = dir_ + "copy/";
  ASSERT_TRUE(ForceDirectories(copy));
  {
    TUnitaryStore store(DataFile());
    one = Put(store, 1, "one");
    list = Put(store, MakeIDO(kIDOList, 2), "list");
    store.CommitVersion();
    // The files as a crash at this moment would leave them.
    for (const char* name : {"SDataStore.qxb", "Objs.dat", "Lists.dat"})
      ASSERT_TRUE(CopyFile(dir_ + name, copy + name, false));
  }
  // The copies were taken while the first store was open, so their index files are still marked
  // unreliable. The data file was already committed, and the scan recovers everything from it.
  TUnitaryStore store(copy + "SDataStore.qxb");
  EXPECT_TRUE(Logged("Файл " + copy + "Objs.dat не надежен => самоликведируется"));
  EXPECT_TRUE(Logged("Пересборка DAT файлов завершена за "));
  EXPECT_EQ(store.DBState, 1u);
  EXPECT_EQ(ReadBytes(store, 1), one);
  EXPECT_EQ(ReadBytes(store, MakeIDO(kIDOList, 2)), list);
  EXPECT_EQ(store.NextListIDO, MakeIDO(kIDOList, 3));
}

// Records of one identifier met in a scan: the later in the file replaces the earlier unless its
// stamp is lower.
TEST_F(UnitaryStoreTest, ReindexKeepsTheLaterOfEqualStampsAndTheHigherStamp) {
  std::string earlier, later;
  {
    TUnitaryStore store(DataFile());
    // An empty commit still counts as a version, so the next two records are stamped 2 and the
    // stale one further down, with stamp 1, is really lower.
    store.CommitVersion();  // version 1
    // A version written twice: the first attempt's record stays in the file with the same stamp.
    earlier = Put(store, 1, "first attempt");
    // Without a BeginVersion in between, the first attempt is not dropped, and both records are
    // committed together.
    later = Put(store, 1, "retry");
    store.CommitVersion();
  }
  MakeIndexUnreliable();
  {
    TUnitaryStore store(DataFile());
    EXPECT_EQ(ReadBytes(store, 1), later);
    // Equal stamps are an expected result of a retry and are resolved without this message. It is
    // logged for a falling stamp, as the last open checks.
    EXPECT_FALSE(Logged("Необъяснимая ситуация 1"));
    // A later record carrying a lower stamp does not replace the entry.
    TObjHolder stale(MakeObject(1, "stale", 1));
    store.WriteObject(1, stale.get());
    store.CommitVersion();
  }
  MakeIndexUnreliable();
  TUnitaryStore store(DataFile());
  EXPECT_EQ(ReadBytes(store, 1), later);
  EXPECT_TRUE(Logged("Необъяснимая ситуация 1"));
}

// Version 1 writes a1 and b1, version 2 writes a2 and c2, version 3 writes b3 and l3. Cutting to 2
// gives a2, b1 and c2: object 2 falls back to its older record, and the list disappears.
TEST_F(UnitaryStoreTest, CutToVersionKeepsTheNewestRecordWithinTheLimit) {
  struct Case {
    uint32_t cut;
    uint32_t db_state;
    const char* obj1;
    const char* obj2;
    const char* obj3;
    const char* list1;
    TIDO next_obj;
    TIDO next_list;
  } cases[] = {
      {0, 3, "a2", "b3", "c2", "l3", 4, 0x7FFFFFFE},  // 0 is no limit
      {1, 1, "a1", "b1", nullptr, nullptr, 3, 0x7FFFFFFF},
      {2, 2, "a2", "b1", "c2", nullptr, 4, 0x7FFFFFFF},
      {3, 3, "a2", "b3", "c2", "l3", 4, 0x7FFFFFFE},
      {7, 3, "a2", "b3", "c2", "l3", 4, 0x7FFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cut to " << c.cut);
    std::string file = dir_ + "cut" + std::to_string(c.cut) + "/SDataStore.qxb";
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(file)));
    std::map<std::string, std::string> bytes;
    {
      TUnitaryStore store(file);
      bytes["a1"] = Put(store, 1, "a1");
      bytes["b1"] = Put(store, 2, "b1");
      store.CommitVersion();
      bytes["a2"] = Put(store, 1, "a2");
      bytes["c2"] = Put(store, 3, "c2");
      store.CommitVersion();
      bytes["b3"] = Put(store, 2, "b3");
      bytes["l3"] = Put(store, 0x7FFFFFFF, "l3");
      store.CommitVersion();
      // A limit above the newest version changes nothing: cutting to 7 leaves the state at 3. The
      // identifier counters follow what is left, so a cut to 1 makes object number 3 free again.
      store.CutToVersion(c.cut);
      auto expect = [&](TUnitaryStore& s) {
        EXPECT_EQ(s.DBState, c.db_state);
        EXPECT_EQ(ReadBytes(s, 1), c.obj1 ? bytes[c.obj1] : "<nil>");
        EXPECT_EQ(ReadBytes(s, 2), c.obj2 ? bytes[c.obj2] : "<nil>");
        EXPECT_EQ(ReadBytes(s, 3), c.obj3 ? bytes[c.obj3] : "<nil>");
        EXPECT_EQ(ReadBytes(s, 0x7FFFFFFF), c.list1 ? bytes[c.list1] : "<nil>");
        EXPECT_EQ(s.NextObjIDO, c.next_obj);
        EXPECT_EQ(s.NextListIDO, c.next_list);
      };
      expect(store);
    }
    TUnitaryStore reopened(file);
    // The result must hold on disk too, with the head matching the shortened file and no helper
    // files left beside it.
    EXPECT_EQ(reopened.DBState, c.db_state);
    EXPECT_EQ(reopened.CommittedLength(), FileSize(file));
    EXPECT_EQ(ReadBytes(reopened, 1), c.obj1 ? bytes[c.obj1] : "<nil>");
    EXPECT_EQ(ReadBytes(reopened, 0x7FFFFFFF), c.list1 ? bytes[c.list1] : "<nil>");
    EXPECT_FALSE(FileExists(file + "tmp"));
    EXPECT_FALSE(FileExists(file + "new"));
  }
}

TEST_F(UnitaryStoreTest, WritesOfAnUnfinishedVersionNeverJoinALaterOne) {
  std::string a;
  std::string d;
  {
    TUnitaryStore store(DataFile());
    a = Put(store, 1, "A");
    store.CommitVersion();
    int64_t committed = store.CommittedLength();
    // A version whose storing failed half way.
    store.BeginVersion();
    Put(store, 1, "B, never committed");
    Put(store, 2, "C, never committed");
    // Within an open version, reads see its uncommitted writes.
    EXPECT_NE(ReadBytes(store, 1), a);
    // The next version starts clean.
    store.BeginVersion();
    EXPECT_EQ(ReadBytes(store, 1), a);
    EXPECT_EQ(ReadBytes(store, 2), "<nil>");
    // BeginVersion undoes the index changes and also takes the data size back to the last commit,
    // so D lands directly behind A.
    EXPECT_EQ(store.DataSize(), committed);
    d = Put(store, 3, "D");
    store.CommitVersion();
    // Closing drops what was written since the last commit, too.
    Put(store, 1, "E, never committed");
  }
  TUnitaryStore store(DataFile());
  EXPECT_EQ(store.DBState, 2u);
  EXPECT_EQ(ReadBytes(store, 1), a);
  EXPECT_EQ(ReadBytes(store, 2), "<nil>");
  EXPECT_EQ(ReadBytes(store, 3), d);
  EXPECT_EQ(FileSize(DataFile()), static_cast<int64_t>(205 + a.size() + d.size()));
  EXPECT_EQ(store.RecordCount(), 2u);
}

// The first three bytes of a record are its length, and the fourth must identify a stored object.
// FF FF FF claims 16,777,215 bytes, far more than the file holds.
TEST_F(UnitaryStoreTest, DamagedRecordsGiveTheDamagedDataPath) {
  struct Case {
    const char* name;
    int64_t offset;  // within the record of object 1
    std::string bytes;
    const char* read_error;
  } cases[] = {
      {"zero length", 0, std::string("\0\0\0", 3), "ObjSize = 0"},
      {"length past the end", 0, std::string("\xFF\xFF\xFF", 3), kDataDamagedText},
      {"root outside the record", 4, LE32(0x7FFF), kDataDamagedText},
      {"not a stored object", 3, std::string("\x05", 1), kDataDamagedText},
      {"other IDO than indexed", 12, LE32(9), kDataDamagedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + "damage" + std::to_string(&c - cases) + "/SDataStore.qxb";
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(file)));
    std::string two;
    {
      TUnitaryStore store(file);
      Put(store, 1, "the damaged one");
      two = Put(store, 2, "a sound one");
      store.CommitVersion();
    }
    // Object 1 was written first, so its record starts right behind the 205-byte head.
    WriteBytesAt(file, 205 + c.offset, c.bytes);
    {
      TUnitaryStore store(file);  // the index is valid: nothing is scanned
      try {
        TObjHolder obj(store.ReadObject(1));
        ADD_FAILURE() << "read a damaged record";
      } catch (const EQXException& e) {
        EXPECT_EQ(e.Message(), c.read_error);
      }
      // Damage in one record must not keep its neighbour from being read through the index.
      EXPECT_EQ(ReadBytes(store, 2), two);
    }
    // A scan takes identifiers from the records themselves, so it has no index entry that would
    // contradict the 9.
    if (std::string(c.name) == "other IDO than indexed") continue;  // a sound record of object 9
    // A scan meets the damage at open.
    std::string objs = ExtractFilePath(file) + "Objs.dat";
    // One unreliable index file is enough to force the scan.
    WriteBytesAt(objs, 0, LE32(0));
    // The list is emptied so that the check below counts the message boxes of this open alone, and
    // it expects exactly one.
    boxes_.clear();
    EXPECT_THROW({ TUnitaryStore store(file); }, EQXException);
    EXPECT_EQ(boxes_, std::vector<std::string>{kDataDamagedText});
    EXPECT_TRUE(Logged("Ошибка при пересборке DAT файлов!!!"));
  }
}

// The index is sized by the identifiers' numbers: a number the data cannot account for is damage,
// not an index of a billion entries that rebuilds and cuts then walk.
TEST_F(UnitaryStoreTest, AnIdentifierBeyondWhatTheFileHoldsIsDamage) {
  // At 8 bytes an entry, number 0x3FFFFFF0 would need an index of about 8 GiB for a data file with
  // two small records.
  struct Case {
    const char* name;
    TIDO written;
    TIDO stored;  // the IDO the record carries after the damage
  } cases[] = {
      {"object", 3, MakeIDO(kIDOObject, 0x3FFFFFF0)},
      {"list", MakeIDO(kIDOList, 3), MakeIDO(kIDOList, 0x3FFFFFF0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + c.name + "/SDataStore.qxb";
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(file)));
    int64_t at = 0;
    {
      TUnitaryStore store(file);
      Put(store, 1, "sound");
      // The size before the write is where the next record will start, so at + 12 is its
      // identifier.
      at = store.DataSize();
      Put(store, c.written, "the damaged one");
      store.CommitVersion();
    }
    WriteBytesAt(file, at + 12, LE32(c.stored));
    WriteBytesAt(ExtractFilePath(file) + "Objs.dat", 0, LE32(0));
    boxes_.clear();
    EXPECT_THROW({ TUnitaryStore store(file); }, EQXException);
    EXPECT_EQ(boxes_, std::vector<std::string>{kDataDamagedText});
    // The refusal has to come before the index is extended: both files together stay below 1 MiB.
    EXPECT_LT(FileSize(ExtractFilePath(file) + "Objs.dat") + FileSize(ExtractFilePath(file) + "Lists.dat"), 1 << 20);
  }
}

TEST_F(UnitaryStoreTest, GapsInTheNumbersAndAnOverlongIndex) {
  std::string far;
  {
    TUnitaryStore store(DataFile());
    Put(store, 1, "near");
    far = Put(store, 5000, "numbers handed out but never written lie between");
    store.CommitVersion();
  }
  MakeIndexUnreliable();
  {
    TUnitaryStore store(DataFile());
    EXPECT_EQ(ReadBytes(store, 5000), far);
    // A moderate gap is accepted: 5000 with just two records in the file is not treated as damage.
    EXPECT_EQ(store.NextObjIDO, 5001u);
  }
  // A saved index whose file grew far beyond the data (an entry of number 2^28) is rebuilt.
  WriteBytesAt(dir_ + "Objs.dat", 213 + 8 * ((int64_t{1} << 28) - 1), LE64(205));
  // The index was closed cleanly, so its first word raises no suspicion and its length must give
  // it away. The patched entry sits near 2 GiB and points to the real record at 205, yet number
  // 2^28 must not resolve to it.
  TUnitaryStore store(DataFile());
  EXPECT_TRUE(Logged("Пересборка DAT файлов завершена за "));
  EXPECT_EQ(store.NextObjIDO, 5001u);
  EXPECT_EQ(ReadBytes(store, 5000), far);
  EXPECT_EQ(store.ReadObject(1 << 28), nullptr);
}

TEST_F(UnitaryStoreTest, ACommitPointBehindTheEndOfTheFileIsDamage) {
  {
    TUnitaryStore store(DataFile());
    Put(store, 1, "x");
    store.CommitVersion();
  }
  // This is the reverse of an uncommitted tail. Surplus bytes can be cut off, but 100 committed
  // bytes that are missing cannot be recovered, so the open fails.
  WriteBytesAt(DataFile(), 8, LE64(static_cast<uint64_t>(FileSize(DataFile()) + 100)));
  try {
    TUnitaryStore store(DataFile());
    ADD_FAILURE() << "opened";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), kDataDamagedText);
  }
  EXPECT_EQ(boxes_, std::vector<std::string>{kDataDamagedText});
}

TEST_F(UnitaryStoreTest, PositionsBeyondFourGiB) {
  std::string a, b;
  {
    TUnitaryStore store(DataFile());
    a = Put(store, 1, "far away");
    store.CommitVersion();
  }
  // The record moved to 5 GiB + 3 with a hole in front (a sparse file), the head and the index
  // following it; the index stays valid, so nothing scans the hole.
  const int64_t far = (int64_t{5} << 30) + 3;
  // 5 GiB + 3 is 5,368,709,123. Cut to 32 bits it would become 1,073,741,827, a place inside the
  // hole, so a narrowed position anywhere on the way makes the read fail.
  WriteBytesAt(DataFile(), far, a);
  WriteBytesAt(DataFile(), 8, LE64(static_cast<uint64_t>(far) + a.size()));
  WriteBytesAt(dir_ + "Objs.dat", 213, LE64(static_cast<uint64_t>(far)));
  {
    TUnitaryStore store(DataFile());
    EXPECT_EQ(ReadBytes(store, 1), a);
    b = Put(store, 2, "further");
    store.CommitVersion();
    EXPECT_EQ(store.CommittedLength(), far + static_cast<int64_t>(a.size() + b.size()));
  }
  TUnitaryStore store(DataFile());
  EXPECT_EQ(ReadBytes(store, 1), a);
  EXPECT_EQ(ReadBytes(store, 2), b);
  // Just 16 bytes are read here, because FileBytes would load more than 5 GiB into memory.
  std::ifstream in(DataFile(), std::ios::binary);
  char head[16];
  in.read(head, 16);
  EXPECT_EQ(static_cast<int64_t>(GetLE64(head + 8)), far + static_cast<int64_t>(a.size() + b.size()));
}

TEST_F(UnitaryStoreTest, AFileOfThePreviousFormatIsConverted) {
  TObjHolder one(MakeObject(1, "old one", 3));
  TObjHolder two(MakeObject(2, "old two", 7));
  std::string records = BlobBytes(one.get()) + BlobBytes(two.get());
  // The older head is also 205 bytes long but starts with the state itself, where the current one
  // has 0xFFFFFFFF. The \xAB filler proves that conversion replaces the remaining head bytes
  // instead of keeping them.
  std::string file = LE32(7) + std::string(201, '\xAB') + records;
  WriteFile(DataFile(), file);

  TUnitaryStore store(DataFile());
  EXPECT_TRUE(Logged("Файл ДАННЫХ будет конвертирован в новую версию..."));
  EXPECT_TRUE(Logged("Файл данных успешно конвертирован."));
  EXPECT_EQ(store.DBState, 7u);
  EXPECT_EQ(store.CommittedLength(), static_cast<int64_t>(file.size()));
  // Records keep their positions and their bytes; the head is the one part that changes.
  EXPECT_EQ(FileBytes(DataFile()), DataHead(7, static_cast<int64_t>(file.size())) + records);
  EXPECT_EQ(ReadBytes(store, 1), BlobBytes(one.get()));
  EXPECT_EQ(ReadBytes(store, 2), BlobBytes(two.get()));
}

TEST_F(UnitaryStoreTest, ClearLeavesAFreshStore) {
  {
    TUnitaryStore store(DataFile());
    Put(store, 1, "gone");
    Put(store, 0x7FFFFFFF, "gone too");
    store.CommitVersion();
    store.Clear();
    EXPECT_EQ(store.DBState, 0u);
    EXPECT_EQ(store.NextObjIDO, 1u);
    EXPECT_EQ(store.NextListIDO, 0x7FFFFFFFu);
    EXPECT_EQ(ReadBytes(store, 1), "<nil>");
    // The data file shrinks back to the bare head at once, while the store is still open.
    EXPECT_EQ(FileBytes(DataFile()), DataHead(0, 205));
    EXPECT_EQ(processed_, 1);
  }
  EXPECT_EQ(FileBytes(dir_ + "Objs.dat"), IndexHead(0, 0, 0));
  TUnitaryStore store(DataFile());
  EXPECT_EQ(ReadBytes(store, 0x7FFFFFFF), "<nil>");
}

TEST_F(UnitaryStoreTest, ArchiveCopiesTheDataFileOnly) {
  std::string one;
  {
    TUnitaryStore store(DataFile());
    one = Put(store, 1, "archived");
    store.CommitVersion();
    // The target folder does not exist yet, so ArchiveTo has to create it. The store stays open
    // and goes on taking commits afterwards.
    store.ArchiveTo(dir_ + "arc/2024_01_01");
    EXPECT_EQ(FileBytes(dir_ + "arc/2024_01_01/SDataStore.qxb"), FileBytes(DataFile()));
    EXPECT_FALSE(FileExists(dir_ + "arc/2024_01_01/Objs.dat"));
    std::string two = Put(store, 2, "after the archive");
    store.CommitVersion();
    EXPECT_EQ(ReadBytes(store, 2), two);
  }
  // The archive has no index files, so opening it builds them from the data file.
  TUnitaryStore copy(dir_ + "arc/2024_01_01/SDataStore.qxb");
  EXPECT_EQ(copy.DBState, 1u);
  EXPECT_EQ(ReadBytes(copy, 1), one);
}

TEST_F(UnitaryStoreTest, AFinishedRebuildIsPutInPlaceByTheNextOpen) {
  std::string fresh;
  ASSERT_TRUE(ForceDirectories(dir_ + "other"));
  {
    TUnitaryStore other(dir_ + "other/SDataStore.qxb");
    fresh = Put(other, 1, "rebuilt");
    other.CommitVersion();
  }
  {
    TUnitaryStore store(DataFile());
    Put(store, 1, "old");
    store.CommitVersion();
  }
  // A finished rebuild that was not yet renamed looks like this: a complete file with the suffix
  // new beside the old data file.
  ASSERT_TRUE(CopyFile(dir_ + "other/SDataStore.qxb", DataFile() + "new", false));
  // The index files describe the old data file, so they are marked unreliable and the open has to
  // index the file it has just put in place.
  MakeIndexUnreliable();
  TUnitaryStore store(DataFile());
  EXPECT_FALSE(FileExists(DataFile() + "new"));
  EXPECT_EQ(ReadBytes(store, 1), fresh);
}

}  // namespace
}  // namespace qx::personal
