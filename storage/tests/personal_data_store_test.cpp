/*
 * Checks the version and stamp rules of the data store base class through a stub that only counts,
 * then runs the file store against real folders. Writes gather in a version being built, and
 * CommitVersion moves them into object files and raises the number in dbstate. Most file store
 * tests therefore write and commit in an inner scope, let that store go, and open a second one on
 * the same folder to see what really reached the disk. Some put a prepared redo, object or dbstate
 * file in place between the two, to check how an open or a read takes it.
 */
#include "storage/personal/data_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal {
namespace {

using testing::BlobBytes;
using testing::FileBytes;
using testing::LE32;
using testing::MakeObject;
using testing::Put;
using testing::ReadBytes;
using testing::TStoreFolderTest;
using testing::WriteFile;

// A store that only counts, for the base class's own rules.
class TCountingStore : public TCustomDataStore {
public:
  void Flush() override { ++flushes; }
  PObj ReadObject(TIDO) override { return nullptr; }
  void WriteObject(TIDO ido, const PObj obj) override {
    // The base class runs first, so the recorded stamp is what the header holds once its part of
    // the write is done.
    TCustomDataStore::WriteObject(ido, obj);
    stamps.push_back(GetLE32(CustomObjHeader(obj) + kObjHdrDBVersion));
  }
  // The remaining overrides do nothing, so whatever the test observes comes from the base class.
  void DeleteObject(TIDO) override {}
  void ArchiveTo(const std::string&) override {}
  void CutToVersion(uint32_t) override {}
  void Reassemble() override {}

  int flushes = 0;
  std::vector<uint32_t> stamps;
};

TEST(DataStoreBaseTest, VersionsStampsAndCounters) {
  TCountingStore store;
  // A new store is already at version 0, so setting 0 is no change; going to 4 is one, and costs
  // one flush.
  store.SetDBState(0);
  EXPECT_EQ(store.flushes, 0) << "an unchanged version is not flushed";
  store.SetDBState(4);
  EXPECT_EQ(store.flushes, 1);
  // A commit moves to the next version, 4 to 5, with a single flush of its own.
  store.CommitVersion();
  EXPECT_EQ(store.DBState, 5u);
  EXPECT_EQ(store.flushes, 2);

  TObjHolder obj(MakeObject(1, "abc"));
  store.WriteStamped(1, obj.get());
  // An object carries the number its version will have after the commit: DBState is 5, so the
  // stamp is 6.
  EXPECT_EQ(GetLE32(CustomObjHeader(obj.get()) + kObjHdrDBVersion), 6u) << "the version being built";
  EXPECT_EQ(store.stamps, std::vector<uint32_t>{6});
  EXPECT_EQ(store.WriteCount, 1);
  EXPECT_EQ(store.WrittenBytes, ObjSize(obj.get()));

  store.Clear();
  EXPECT_EQ(store.DBState, 0u);
  EXPECT_EQ(store.NextObjIDO, 1u);
  // Object identifiers are handed out upwards from 1 and list identifiers downwards from
  // 0x7FFFFFFF.
  EXPECT_EQ(store.NextListIDO, 0x7FFFFFFFu);
}

class FileStoreTest : public TStoreFolderTest<> {
protected:
  // Ends in a slash because the tests append relative paths to it directly.
  std::string Root() const { return dir_ + "SDataStore.qxb/"; }
};

// The stored bytes; "<nil>" for a deleted identifier, "<no file>" for one never written.
std::string Stored(TFileStore& store, TIDO ido) {
  try {
    return ReadBytes(store, ido);
  } catch (const EInOutError& e) {
    // Any other I/O error comes back as its own text, so the comparison fails and shows the
    // reason.
    return e.ErrorCode() == ENOENT ? "<no file>" : e.what();
  }
}

TEST_F(FileStoreTest, FilesOfObjectsAndListsLieWhereTheLayoutSays) {
  struct Case {
    TIDO ido;
    const char* path;
  } cases[] = {
      {5, "Objects/000/000/000/000000005.qxo"},
      {1000, "Objects/000/000/003/000001000.qxo"},
      {70000, "Objects/000/001/273/000070000.qxo"},
      {0x7FFFFFFF, "Lists/000/000/000/000000001.qxo"},
      {0x7FFFFFFE, "Lists/000/000/000/000000002.qxo"},
      // Folder numbers of four digits and more, and a ten-digit file number, in plain decimal.
      {256000, "Objects/000/003/1000/000256000.qxo"},
      {70000000, "Objects/004/1068/273437/070000000.qxo"},
      {0x3FFFFFFE, "Objects/063/16383/4194303/1073741822.qxo"},
      {MakeIDO(kIDOList, 300000), "Lists/000/004/1171/000300000.qxo"},
  };
  // The three folders are the number divided by 2^24, 2^16 and 2^8, without reduction modulo 256:
  // 70000 gives 0, 1 and 273. Lists are numbered from the top, 0x7FFFFFFF being 1 and 0x7FFFFFFE
  // being 2.
  TFileStore store(Root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(store.FilePath(c.ido), Root() + c.path);
    std::string bytes = Put(store, c.ido, std::string("payload of ") + c.path);
    store.CommitVersion();
    EXPECT_EQ(FileBytes(Root() + c.path), bytes) << "the packed blob, as an object file holds it";
    EXPECT_EQ(ReadBytes(store, c.ido), bytes);
  }
  // Zero and values with the top bit set are outside both identifier ranges, so no path exists for
  // them.
  EXPECT_THROW(store.FilePath(0), EQXException);
  EXPECT_THROW(store.FilePath(0x80000000), EQXException);
}

TEST_F(FileStoreTest, ReopenFindsTheVersionAndTheNextIdentifiers) {
  struct Case {
    std::vector<TIDO> written;
    std::vector<TIDO> deleted;
    TIDO next_obj;
    TIDO next_list;
  } cases[] = {
      {{}, {}, 1, 0x7FFFFFFF},
      {{5, 0x7FFFFFFE}, {}, 6, 0x7FFFFFFD},
      {{5, 70000, 300000, 1000, MakeIDO(kIDOList, 9)}, {}, 300001, MakeIDO(kIDOList, 10)},
      // A deleted identifier keeps its number taken.
      {{5, 300000}, {300000}, 300001, 0x7FFFFFFF},
      // Deleting what was never written changes nothing.
      {{7}, {9, 0x7FFFFFF0}, 8, 0x7FFFFFFF},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::string root = dir_ + "case" + std::to_string(n++) + "/";
    {
      TFileStore store(root);
      store.BeginVersion();
      for (TIDO ido : c.written) Put(store, ido, "x");
      store.CommitVersion();
      store.BeginVersion();
      for (TIDO ido : c.deleted) store.DeleteObject(ido);
      store.CommitVersion();
    }
    TFileStore store(root);
    // Both commits count, even where the second version deletes nothing.
    EXPECT_EQ(store.DBState, 2u);
    EXPECT_EQ(FileBytes(root + "dbstate"), LE32(2));
    EXPECT_EQ(store.NextObjIDO, c.next_obj);
    // List numbers grow as identifiers fall: after 0x7FFFFFFE the next one is 0x7FFFFFFD.
    EXPECT_EQ(store.NextListIDO, c.next_list);
    for (TIDO ido : c.deleted) {
      bool written = std::find(c.written.begin(), c.written.end(), ido) != c.written.end();
      EXPECT_EQ(Stored(store, ido), written ? "<nil>" : "<no file>");
      EXPECT_EQ(FileExists(store.FilePath(ido)), written) << "only a written file stays, emptied";
    }
  }
}

TEST_F(FileStoreTest, WritesReachTheFilesOnlyWithTheirCommit) {
  std::string one;
  {
    TFileStore store(Root());
    EXPECT_FALSE(FileExists(store.VersionFileName())) << "absent until the first flush";
    one = Put(store, 1, "one");
    EXPECT_EQ(ReadBytes(store, 1), one) << "the version being built reads its own writes";
    // A second store on the same folder sees only what is on disk, so the pending write of the
    // first must not show.
    TFileStore other(Root());
    EXPECT_EQ(Stored(other, 1), "<no file>");
    EXPECT_EQ(other.DBState, 0u);
    store.CommitVersion();
    Put(store, 2, "never committed");
  }
  TFileStore store(Root());
  EXPECT_EQ(store.DBState, 1u);
  EXPECT_EQ(ReadBytes(store, 1), one);
  EXPECT_EQ(Stored(store, 2), "<no file>");
  // Identifier 2 was used only in the lost version, so it is free again.
  EXPECT_EQ(store.NextObjIDO, 2u);
}

TEST_F(FileStoreTest, ClearRemovesTheTree) {
  TFileStore store(Root());
  Put(store, 1, "gone");
  store.CommitVersion();
  store.Clear();
  EXPECT_FALSE(DirectoryExists(Root()));
  EXPECT_FALSE(FileExists(store.VersionFileName()));
  EXPECT_EQ(store.DBState, 0u);
  EXPECT_EQ(store.NextObjIDO, 1u);
  EXPECT_EQ(store.NextListIDO, 0x7FFFFFFFu);
  EXPECT_EQ(processed_, 1);
  std::string two = Put(store, 70000, "back");
  store.CommitVersion();
  EXPECT_EQ(FileBytes(Root() + "Objects/000/001/273/000070000.qxo"), two);
  // Numbering restarts after Clear: the first commit is version 1 again.
  EXPECT_EQ(FileBytes(store.VersionFileName()), LE32(1));
  EXPECT_EQ(Stored(store, 1), "<no file>");
}

// The redo file of a commit: magic, version, count, then IDO, size and bytes per identifier.
std::string Redo(uint32_t version, const std::vector<std::pair<TIDO, std::string>>& entries) {
  // An entry with an empty blob stands for a deletion and takes just its eight bytes of IDO and
  // size.
  std::string bytes = "QXFSREDO" + LE32(version) + LE32(static_cast<uint32_t>(entries.size()));
  for (const auto& [ido, blob] : entries) bytes += LE32(ido) + LE32(static_cast<uint32_t>(blob.size())) + blob;
  return bytes;
}

TEST_F(FileStoreTest, AnOpenFinishesACommittedVersionAndDropsAnUnfinishedOne) {
  TObjHolder b(MakeObject(1, "B"));
  TObjHolder c(MakeObject(2, "C"));
  const std::string b_bytes = BlobBytes(b.get());
  const std::string c_bytes = BlobBytes(c.get());
  struct Case {
    const char* name;
    const char* file;
    uint32_t version;
    uint32_t db_state;
    bool applied;
  } cases[] = {
      {"past its commit point", "commit", 2, 2, true},
      {"already in dbstate", "commit", 1, 1, false},
      {"before its commit point", "commit.tmp", 2, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string root = dir_ + k.name + "/";
    std::string a;
    {
      TFileStore store(root);
      a = Put(store, 1, "A");
      Put(store, 3, "to be deleted");
      store.CommitVersion();
    }
    // The store was left at version 1. A commit file for version 2 is the next step and is
    // replayed; one for version 1 is already contained and is dropped, as is a commit.tmp whatever
    // its version.
    WriteFile(root + k.file, Redo(k.version, {{1, b_bytes}, {2, c_bytes}, {3, ""}}));
    TFileStore store(root);
    EXPECT_EQ(store.DBState, k.db_state);
    EXPECT_EQ(ReadBytes(store, 1), k.applied ? b_bytes : a);
    EXPECT_EQ(Stored(store, 2), k.applied ? c_bytes : "<no file>");
    // Without the replay, object 3 still reads as its old bytes, so both sides are false.
    EXPECT_EQ(Stored(store, 3) == "<nil>", k.applied);
    EXPECT_FALSE(FileExists(root + "commit"));
    EXPECT_FALSE(FileExists(root + "commit.tmp"));
  }
}

TEST_F(FileStoreTest, ArchiveCopiesTheCommittedTree) {
  std::string one, list;
  {
    TFileStore store(Root());
    one = Put(store, 70000, "one");
    list = Put(store, 0x7FFFFFFF, "list");
    store.CommitVersion();
    Put(store, 2, "not committed");
    store.ArchiveTo(dir_ + "BackUp/2024_01_01");
    // The archive adds the store's own folder name to the target, so dir_ would lead back to the
    // source.
    EXPECT_THROW(store.ArchiveTo(dir_), EQXException) << "a copy over the store itself";
    EXPECT_EQ(ReadBytes(store, 70000), one);
  }
  TFileStore copy(dir_ + "BackUp/2024_01_01/SDataStore.qxb");
  EXPECT_EQ(copy.DBState, 1u);
  EXPECT_EQ(ReadBytes(copy, 70000), one);
  EXPECT_EQ(ReadBytes(copy, 0x7FFFFFFF), list);
  EXPECT_EQ(Stored(copy, 2), "<no file>");
  EXPECT_EQ(copy.NextObjIDO, 70001u);
}

TEST_F(FileStoreTest, DamagedFilesGiveTheDamagedDataPath) {
  std::string path;
  std::string bytes;
  {
    TFileStore store(Root());
    bytes = Put(store, 1, "sound");
    store.CommitVersion();
    path = store.FilePath(1);
  }
  // Each content breaks one thing in the packed blob: its length, the four bytes at offset 4 that
  // locate the root, or the four at offset 12 that hold the IDO.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"cut short", bytes.substr(0, bytes.size() - 3)},
      {"root outside the blob", bytes.substr(0, 4) + LE32(0x7FFF) + bytes.substr(8)},
      {"another IDO", bytes.substr(0, 12) + LE32(2) + bytes.substr(16)},
      {"a few bytes", "\x05\x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.content);
    // Opening does not look into object files, so it has to succeed here; the damage shows only
    // when the object is read.
    TFileStore store(Root());
    try {
      TObjHolder obj(store.ReadObject(1));
      ADD_FAILURE() << "read a damaged file";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), kDataDamagedText);
    }
  }
  WriteFile(Root() + "dbstate", "\x01\x00");
  // A dbstate shorter than its four bytes already stops the open.
  EXPECT_THROW(TFileStore store(Root()), EQXException);
}

TEST_F(FileStoreTest, CutToVersionIsNotImplemented) {
  TFileStore store(Root());
  // Caught by hand because the message text is checked too, not just the exception type.
  try {
    store.CutToVersion(0);
    ADD_FAILURE() << "cut";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "не реализовано");
  }
}

TEST_F(FileStoreTest, CopyFileToFolderMakesTheFolderAndReplacesACopy) {
  std::string file = dir_ + "journal.qxt";
  WriteFile(file, "first");
  CopyFileToFolder(dir_ + "a/b/c", file);
  WriteFile(file, "second");
  CopyFileToFolder(dir_ + "a/b/c", file);
  EXPECT_EQ(FileBytes(dir_ + "a/b/c/journal.qxt"), "second");
  try {
    // The target folder exists by now, so the error can come only from the missing source.
    CopyFileToFolder(dir_ + "a", dir_ + "missing.qxt");
    ADD_FAILURE() << "copied a missing file";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "не удалось копировать файл");
  }
}

}  // namespace
}  // namespace qx::personal
