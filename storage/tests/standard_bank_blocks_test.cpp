// Bank blocks: file names and membership, loading and cleanness, new banks, the byte stream across
// banks, copies into another block and the objects block's records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

class BankBlocksTest : public TStandardTest {
protected:
  // Makes closed banks of the kind with these file names in the folder.
  template <class Bank>
  void MakeBanks(const std::string& folder, const std::vector<std::string>& names, int32_t version = 4) {
    ForceDirectories(folder);
    // Closing gives the bank a real version in place of -1, so a block made of these banks can
    // load clean. The default of 4 is relied on by the sync test further down.
    for (const std::string& name : names) CreateBank<Bank>(folder + name, comm_.get())->Close(version);
  }
};

// Numbers are padded to five digits, and 100000, which no longer fits, gives exclamation marks. A
// name belongs to a block by its extension, in either letter case, or by its prefix, so
// "Objs_00012.bak" counts although its extension differs.
TEST_F(BankBlocksTest, FileNamesAndMembership) {
  EXPECT_EQ(TQXSBlock::BankFileName(1, "qxa"), "00001.qxa");
  EXPECT_EQ(TQXSBlock::BankFileName(99999, "qxo"), "99999.qxo");
  EXPECT_EQ(TQXSBlock::BankFileName(100000, "qxo"), "!!!!!.qxo");
  struct Case {
    std::string name;
    bool belongs;
    int32_t number;
  } cases[] = {
      {"00001.qxa", true, 1},
      {"Objs_00003.qxa", true, 3},
      {"00007.QXA", true, 7},
      {"Objs_00012.bak", true, 12},  // the prefix alone is enough
      {"00002.qxo", false, 2},
      {"~00001-qxa.tmp", false, 0},  // a rebuild's sibling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TQXSBlock::BelongsTo(c.name, "Objs_", "qxa"), c.belongs);
    // The number is asked only of names that belong; for the other rows the number column is not
    // compared.
    if (c.belongs) {
      EXPECT_EQ(TQXSBlock::BankNumber(c.name, "Objs_"), c.number);
    }
  }
  // A name with the right extension but no digits raises instead of giving some default number.
  EXPECT_THROW(TQXSBlock::BankNumber("abcde.qxa", "Objs_"), EConvertError);
  // The underscore and the dot turn into dashes and a tilde goes in front, so neither the prefix
  // nor the extension matches and a half-made copy is not loaded as a bank.
  EXPECT_EQ(BankSiblingPath("/a/Objs_00003.qxa"), "/a/~Objs-00003-qxa.tmp");
}

// A block's version is the highest among its banks: 3, 5 and 4 give 5. It is clean when the
// numbers have no gap and no bank is left at -1, and a folder without banks is clean with version
// 0. The -1 of an open bank shows as 0xFFFFFFFF because the block's version is unsigned.
TEST_F(BankBlocksTest, LoadingDecidesCleanness) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<int32_t> versions;  // per file
    int banks;
    bool clean;
    uint32_t version;
  } cases[] = {
      {"complete", {"00001.qxa", "00002.qxa", "00003.qxa"}, {3, 5, 4}, 3, true, 5},
      {"gap", {"00001.qxa", "00002.qxa", "00004.qxa"}, {1, 1, 1}, 3, false, 1},
      {"left open", {"00001.qxa"}, {-1}, 1, false, 0xFFFFFFFF},
      {"prefixed names", {"Objs_00001.qxa", "Objs_00002.qxa"}, {2, 2}, 2, true, 2},
      {"empty", {}, {}, 0, true, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "load" + std::to_string(++n) + "/";
    ForceDirectories(folder);
    for (size_t i = 0; i < c.files.size(); ++i) {
      auto bank = CreateBank<TQXDATBank>(folder + c.files[i], comm_.get());
      // Leaving out Close for -1 keeps the version a new bank is created with; the bank object
      // goes at the end of this pass, before the block loads the folder.
      if (c.versions[i] != -1) bank->Close(c.versions[i]);
    }
    auto block = CreateBlock<TQxsObjDatBlock>(folder, comm_.get());
    EXPECT_EQ(block->BankCount(), c.banks);
    EXPECT_EQ(block->Clean(), c.clean);
    EXPECT_EQ(block->Version(), c.version);
  }
}

// The next number follows the highest one present, not the count: banks 6 and 7 lead to 8, not 3.
// An empty block starts at 1.
TEST_F(BankBlocksTest, NewBankTakesTheNextNumber) {
  const std::string folder = dir_ + "data/";
  MakeBanks<TQXObjBank>(folder, {"00006.qxo", "00007.qxo"});
  auto block = CreateBlock<TQxsObjectsBlock>(folder, comm_.get());
  EXPECT_EQ(block->NewBank().FileName(), "00008.qxo");
  EXPECT_TRUE(FileExists(folder + "00008.qxo"));
  auto empty = CreateBlock<TQxsObjectsBlock>(dir_ + "empty/", comm_.get());
  EXPECT_EQ(empty->NewBank().FileName(), "00001.qxo");
  EXPECT_EQ(empty->LastBank()->Version(), -1) << "a new bank is open for writing";
}

// A damaged bank ends the listing, or, while DeleteDamaged is asked, is moved aside unchanged
// ("<bank>.damaged", which no block takes for a bank) so that nothing of it is lost.
TEST_F(BankBlocksTest, ADamagedBankEndsTheLoadOrIsMovedAsideWhenAsked) {
  // Bytes written over bank 2 at a header offset: 0 is the kind, 22 the header state and 25 the
  // version. The kind is padded with spaces to its full field, so nothing of the old text remains.
  // An unreadable version is logged with a different text from a header that reads but fails its
  // test.
  struct Case {
    std::string name;
    int64_t offset;
    std::string bytes;
    std::string moved_line;  // logged while DeleteDamaged is set
  } cases[] = {
      {"version not a number", 25, "xx", "Внимание! Файл завален, отложен в "},
      {"another kind of bank", 0, "DAT Bank            ", "Внимание! Файл не прошел тест, отложен в "},
      {"header state 7", 22, "7", "Внимание! Файл не прошел тест, отложен в "},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (bool delete_damaged : {false, true}) {
      SCOPED_TRACE(c.name + (delete_damaged ? ", moved aside" : ", kept"));
      // The counter runs on through both loops, so the six runs get separate folders and a moved
      // file cannot show up in a later one.
      const std::string folder = dir_ + "d" + std::to_string(++n) + "/";
      MakeBanks<TQXObjBank>(folder, {"00001.qxo", "00002.qxo", "00003.qxo"});
      WriteBytesAt(folder + "00002.qxo", c.offset, c.bytes);
      // Taken after the damage, so the later comparisons prove that loading did not alter the
      // bytes.
      const std::string damaged = FileBytes(folder + "00002.qxo");
      comm_->DeleteDamaged = delete_damaged;
      auto block = CreateBlock<TQxsObjectsBlock>(folder, comm_.get());
      // The flag is on just for the load, because the communicator is shared by all runs of this
      // test.
      comm_->DeleteDamaged = false;
      EXPECT_FALSE(block->Clean()) << "a block that lost a bank is not clean";
      if (delete_damaged) {
        // Banks 1 and 3 remain: once the damaged bank is moved away, the listing goes on past it.
        EXPECT_EQ(block->BankCount(), 2);
        EXPECT_FALSE(FileExists(folder + "00002.qxo"));
        EXPECT_EQ(FileBytes(folder + "00002.qxo.damaged"), damaged);
        EXPECT_TRUE(LoggedContaining(c.moved_line + folder + "00002.qxo.damaged: " + folder + "00002.qxo"));
        EXPECT_EQ(comm_->SetAsideFiles.back(), folder + "00002.qxo.damaged");
      } else {
        EXPECT_EQ(block->BankCount(), 1) << "the banks before the damaged one stay";
        EXPECT_EQ(FileBytes(folder + "00002.qxo"), damaged);
      }
    }
  }
}

TEST_F(BankBlocksTest, ReadingAnEmptyByteBlockMakesItsFirstBankAndGivesZeros) {
  auto block = CreateBlock<TQxsObjDatBlock>(dir_ + "dat/", comm_.get());
  // Filled with ones so that the zeros found afterwards must have been written by Read.
  char eight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  block->Read(eight, 8, 0);
  EXPECT_EQ(std::string(eight, 8), std::string(8, '\0'));
  EXPECT_EQ(block->BankCount(), 1);
  EXPECT_TRUE(FileExists(dir_ + "dat/00001.qxa"));
  // The two Seek calls differ in the second flag alone: without it a position that cannot be
  // reached gives false, with it the call raises.
  EXPECT_FALSE(block->Seek(false, false, 100));
  EXPECT_EQ(RaisedText([&] { block->Seek(false, true, 100); }), "Невозможно осуществить позиционирование в файле");
}

// Write returns the position after its last byte. With 1024 bytes per bank, ten bytes at 1020 end
// at 1030: "0123" fills bank 1 and "456789" opens bank 2. Read joins the two parts again.
TEST_F(BankBlocksTest, AWriteAtCapacitySplitsAcrossTwoBanks) {
  SmallBanks();  // 1024 bytes of body per bank
  const int64_t capacity = comm_->BankCapacity();
  ASSERT_EQ(capacity, 1024);
  auto block = CreateBlock<TQxsListDatBlock>(dir_ + "lists/", comm_.get());
  std::string full(static_cast<size_t>(capacity), 'a');
  EXPECT_EQ(block->Write(full.data(), capacity, 0), capacity);
  ASSERT_EQ(block->BankCount(), 1);
  EXPECT_EQ(block->Write("0123456789", 10, capacity - 4), capacity + 6);
  ASSERT_EQ(block->BankCount(), 2);
  EXPECT_EQ(block->Bank(1).BodySize(), capacity);
  EXPECT_EQ(block->Bank(2).BodySize(), 6);
  EXPECT_EQ(block->TotalSize(), capacity + 6);
  char ten[10];
  block->Read(ten, 10, capacity - 4);
  EXPECT_EQ(std::string(ten, 10), "0123456789");
  // The body begins after a 1024-byte header, so stream position 1020 is found at file offset 2044
  // of the first bank.
  EXPECT_EQ(FileBytes(dir_ + "lists/00001.qxl").substr(1024 + capacity - 4), "0123");
  EXPECT_EQ(FileBytes(dir_ + "lists/00002.qxl").substr(1024), "456789");
  // Appending at the stream's end stays in the bank with room.
  EXPECT_EQ(block->Write("xy", 2, capacity + 6), capacity + 8);
  EXPECT_EQ(block->BankCount(), 2);
  // A write far beyond the end makes banks of zeros up to it.
  EXPECT_EQ(block->Write("z", 1, 3 * capacity + 10), 3 * capacity + 11);
  EXPECT_EQ(block->BankCount(), 5);
  // The stream now has 3083 bytes, which four banks of 1024 could hold, yet there is a fifth with
  // three bytes. A bank before the last has therefore stayed short of its capacity, and a stream
  // position cannot be turned into a bank number by dividing by the capacity.
  EXPECT_EQ(block->Bank(5).BodySize(), 3);
  char gap[3];
  block->Read(gap, 3, 3 * capacity + 8);
  EXPECT_EQ(std::string(gap, 3), std::string("\0\0z", 3));
  // Without this close the banks would still say -1 on disk and the reloaded block would not be
  // clean.
  block->CloseBanks(9);
  auto reloaded = CreateBlock<TQxsListDatBlock>(dir_ + "lists/", comm_.get());
  EXPECT_TRUE(reloaded->Clean());
  EXPECT_EQ(reloaded->TotalSize(), 3 * capacity + 11);
  // Entries are four bytes wide and a partial one is not counted: 3083 / 4 gives 770.
  EXPECT_EQ(reloaded->EntryCount(), (3 * capacity + 11) / 4);
}

TEST_F(BankBlocksTest, SyncToCopiesOnlyChangedBanks) {
  SmallBanks();
  auto source = CreateBlock<TQxsObjectsBlock>(dir_ + "work/", comm_.get());
  for (uint32_t id = 1; id <= 30; ++id) {
    TQXStoreBank* last = source->LastBank();
    // Fullness is tested before a record is added and records are not split, so a bank may end
    // somewhat above its capacity. The new bank has to exist before WriteObjAt, which addresses
    // the last bank through BankCount.
    if (last == nullptr || last->BodySize() >= comm_->BankCapacity()) last = &source->NewBank();
    TBlob blob(PackedTransaction(id, PayloadFor(id, 200)));
    source->WriteObjAt(source->BankCount(), last->BodyClusters() + 1, id, blob.blob);
  }
  source->CloseBanks(30);
  // At least three banks, so that bank 2, changed later, has unchanged neighbours on both sides.
  ASSERT_GE(source->BankCount(), 3);
  auto archive = CreateBlock<TQxsObjectsBlock>(dir_ + "arc/", comm_.get());
  source->SyncTo(kCopyCompress, *archive, 14);
  EXPECT_EQ(archive->BankCount(), source->BankCount());
  std::vector<std::string> before;
  for (int i = 1; i <= archive->BankCount(); ++i) before.push_back(FileBytes(archive->Bank(i).Path()));

  // The count of system flushes shows whether files were written: a sync that finds the archive
  // current must leave it as it was.
  const int64_t flushes = TFlushFileStream::SystemFlushCount();
  source->SyncTo(kCopyCompress, *archive, 14);
  EXPECT_EQ(TFlushFileStream::SystemFlushCount(), flushes) << "nothing copied the second time";

  // One source bank written again: only it is compressed anew.
  TBlob extra(PackedTransaction(99, "extra"));
  source->WriteObjAt(2, source->Bank(2).BodyClusters() + 1, 99, extra.blob);
  // The close raises the generation of the rewritten bank, which is what sets it apart from its
  // archive copy.
  source->CloseBanks(31);
  source->SyncTo(kCopyCompress, *archive, 14);
  for (int i = 1; i <= archive->BankCount(); ++i) {
    std::string now = FileBytes(archive->Bank(i).Path());
    if (i == 2) {
      EXPECT_NE(now, before[static_cast<size_t>(i - 1)]);
    } else {
      EXPECT_EQ(now, before[static_cast<size_t>(i - 1)]) << "bank " << i;
    }
  }

  // Restoring gives back the work banks byte for byte in their bodies.
  auto restored = CreateBlock<TQxsObjectsBlock>(dir_ + "restored/", comm_.get());
  archive->SyncTo(kCopyDecompress, *restored, kSyncClearTarget);
  ASSERT_EQ(restored->BankCount(), source->BankCount());
  for (int i = 1; i <= source->BankCount(); ++i) {
    // Bodies are compared from offset 1024, because the unused header bytes of a rebuilt bank
    // differ from those of a newly made one; the generation is checked by itself.
    EXPECT_EQ(FileBytes(restored->Bank(i).Path()).substr(1024), FileBytes(source->Bank(i).Path()).substr(1024));
    EXPECT_EQ(restored->Bank(i).Generation(), source->Bank(i).Generation());
  }
  EXPECT_TRUE(restored->Clean());
}

// The target begins with a good bank 1, a dirty bank 2 and a bank 3 that the source does not have.
// After the sync, bank 2 has the source's version 4 and bank 3 is deleted and logged, so the
// target is clean.
TEST_F(BankBlocksTest, SyncToDropsDirtyAndMissingTargetBanks) {
  MakeBanks<TQXDATBank>(dir_ + "src/", {"00001.qxa", "00002.qxa"});
  MakeBanks<TQXDATBank>(dir_ + "dst/", {"00001.qxa", "00002.qxa", "00003.qxa"});
  CreateBank<TQXDATBank>(dir_ + "dst/00002.qxa", comm_.get())->EnsureWritable();  // left open: dirty
  auto source = CreateBlock<TQxsObjDatBlock>(dir_ + "src/", comm_.get());
  auto target = CreateBlock<TQxsObjDatBlock>(dir_ + "dst/", comm_.get());
  source->SyncTo(kCopyPlain, *target, 14);
  EXPECT_EQ(target->BankCount(), 2);
  EXPECT_FALSE(FileExists(dir_ + "dst/00003.qxa"));
  EXPECT_TRUE(LoggedContaining("Удаляется отсутствующий целевой банк: " + dir_ + "dst/00003.qxa"));
  EXPECT_EQ(target->Bank(2).Version(), 4);
  EXPECT_TRUE(target->Clean());
}

// Reading the counts of an empty map block gives zeros; after the setters there is one bank for
// all three values.
TEST_F(BankBlocksTest, MapBlockKeepsGeometryAndCounts) {
  auto map = CreateBlock<TQxsMapBlock>(dir_ + "map/", comm_.get());
  EXPECT_EQ(map->ObjBankCount(), 0);
  EXPECT_EQ(map->MapClusterSize(), 0);
  map->SetObjBankCount(3);
  map->SetObjIndexBankCount(2);
  map->SetListIndexBankCount(1);
  EXPECT_EQ(map->BankCount(), 1);
  map->CloseBanks(8);
  auto again = CreateBlock<TQxsMapBlock>(dir_ + "map/", comm_.get());
  EXPECT_EQ(again->ObjBankCount(), 3);
  EXPECT_EQ(again->ObjIndexBankCount(), 2);
  EXPECT_EQ(again->ListIndexBankCount(), 1);
  // The test did not set the cluster size or clusters per bank: 64 and 0x40000 (262,144) were
  // filled in when the bank was made, and they equal the communicator's defaults.
  EXPECT_EQ(again->MapClusterSize(), 64);
  EXPECT_EQ(again->MapClustersPerBank(), 0x40000);
  // One close is one save, however many values were set before it.
  EXPECT_EQ(again->SaveCount(), 1);
  EXPECT_EQ(again->Version(), 8u);
}

TEST_F(BankBlocksTest, ObjectsBlockRecordsByGlobalCluster) {
  SmallBanks();
  auto block = CreateBlock<TQxsObjectsBlock>(dir_ + "objs/", comm_.get());
  block->NewBank();
  block->NewBank();
  TBlob a(PackedTransaction(1, "first"));
  TBlob b(PackedTransaction(2, "second"));
  block->WriteObjAt(1, 1, 10, a.blob);
  block->WriteObjAt(2, 3, 20, b.blob);
  // A global cluster number joins bank and cluster in one value; reading by it must find the
  // record that was written by the pair (2, 3).
  const uint32_t g = comm_->GlobalCluster(2, 3);
  TBlob read(block->ReadObj(g));
  EXPECT_EQ(read.Bytes(), b.Bytes());
  TRecordPrefix prefix;
  EXPECT_TRUE(block->ReadPrefix(g, true, prefix));
  EXPECT_EQ(prefix.ObjID, 20u);
  // The flag decides what a missing prefix means: false makes cluster 9, past the end of bank 2, a
  // plain "no", while true makes the absent bank 3 an error.
  EXPECT_FALSE(block->ReadPrefix(comm_->GlobalCluster(2, 9), false, prefix));
  EXPECT_EQ(RaisedText([&] { block->ReadPrefix(comm_->GlobalCluster(3, 1), true, prefix); }),
            "Заголовок объекта не прочитан");
  block->WritePrefixAt(1, 2, TQxsCommunicator::MakeHole(1));
  EXPECT_EQ(block->ObjectWrites(), 2);
  EXPECT_EQ(block->HoleWrites(), 1);
  // Used clusters are counted from the start of the body, so clusters 1 and 2 of this bank, which
  // were skipped, are included along with the record's own.
  EXPECT_EQ(block->UsedClusters(2), 2 + comm_->RecordClusters(b.blob));
}

// Two kinds of bank share one folder, and clearing the objects block must leave the other kind's
// file. FirstGUIDInFolder tells the same story: it still finds the GUID for the remaining kind and
// gives an empty text where no bank is left.
TEST_F(BankBlocksTest, ClearBlockDeletesItsFilesOnly) {
  MakeBanks<TQXObjBank>(dir_ + "mix/", {"00001.qxo", "00002.qxo"});
  MakeBanks<TQXDATBank>(dir_ + "mix/", {"00001.qxa"});
  auto block = CreateBlock<TQxsObjectsBlock>(dir_ + "mix/", comm_.get());
  EXPECT_EQ(block->BlockGUID(), comm_->StoreGUID);
  block->ClearBlock();
  EXPECT_TRUE(block->IsEmpty());
  EXPECT_FALSE(FileExists(dir_ + "mix/00001.qxo"));
  EXPECT_TRUE(FileExists(dir_ + "mix/00001.qxa"));
  EXPECT_EQ(TQXSBlock::FirstGUIDInFolder(dir_ + "mix/", TQxsObjDatBlock::kPrefix, TQxsObjDatBlock::kExt),
            comm_->StoreGUID);
  EXPECT_EQ(TQXSBlock::FirstGUIDInFolder(dir_ + "mix/", TQxsObjectsBlock::kPrefix, TQxsObjectsBlock::kExt), "");
}

}  // namespace
}  // namespace qx::enterprise
