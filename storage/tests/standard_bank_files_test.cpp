// Bank files: the header fields at their offsets, the version and generation rules of opening and
// closing, records in clusters, hole records, body sizes, copies, and sharing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/text/numbers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/power_cut.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

class BankFilesTest : public TStandardTest {};

// Takes a header field out of a whole file's bytes, padding included, so a value written too short
// or in the wrong place fails the comparison.
std::string Field(const std::string& bytes, size_t offset, size_t width) { return bytes.substr(offset, width); }

// Left-aligned and filled with spaces, as the header stores its fields. The text must not be
// longer than the width, because the unsigned subtraction would wrap round.
std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

TEST_F(BankFilesTest, NewBanksCarryTheirHeaderFieldsAtTheirOffsets) {
  // The factories return the common base, so the four bank classes go through the same checks;
  // kind is the text expected at the start of the file.
  struct Case {
    std::function<std::unique_ptr<TQXStoreBank>(const std::string&)> make;
    std::string kind;
  } cases[] = {
      {[&](const std::string& p) { return CreateBank<TQXDATBank>(p, comm_.get()); }, "DAT Bank"},
      {[&](const std::string& p) { return CreateBank<TQXMapBank>(p, comm_.get()); }, "Bank Map"},
      {[&](const std::string& p) { return CreateBank<TQXObjBank>(p, comm_.get()); }, "Object Bank"},
      {[&](const std::string& p) { return CreateBank<TQXTransactBank>(p, comm_.get()); }, "Transact Bank"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = dir_ + "bank" + std::to_string(++n) + ".bin";
    std::unique_ptr<TQXStoreBank> bank = c.make(path);
    // Open for writing from its creation: dirty on disk.
    std::string bytes = FileBytes(path);
    // A new bank is its header alone. ASSERT stops the test here because the checks below cut
    // fields out of these bytes.
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(Field(bytes, 25, 8), Padded("-1", 8));
    bank->Close(1234);
    bytes = FileBytes(path);
    EXPECT_EQ(Field(bytes, 0, 20), Padded(c.kind, 20));
    EXPECT_EQ(Field(bytes, 20, 2), "  ");
    EXPECT_EQ(Field(bytes, 22, 2), "1 ");
    EXPECT_EQ(Field(bytes, 25, 8), Padded("1234", 8));
    EXPECT_EQ(Field(bytes, 35, 38), comm_->StoreGUID);
    // The first close brings the generation to 1.
    EXPECT_EQ(Field(bytes, 80, 8), Padded("1", 8));
    // A map bank counts its save at 90; beyond the fields every byte is a space.
    const bool map = c.kind == "Bank Map";
    if (map) {
      EXPECT_EQ(Field(bytes, 90, 8), Padded("1", 8));
    }
    // The search starts right after the last field: 90 + 8 = 98 for a map bank, 80 + 8 = 88 for
    // the others.
    EXPECT_EQ(bytes.find_first_not_of(' ', map ? 98 : 88), std::string::npos);
  }
  EXPECT_EQ(comm_->StoreGUID.size(), 38u);
  TGUID guid;
  EXPECT_TRUE(TryStringToGUID(comm_->StoreGUID, guid));
}

// Close applies its version and raises the generation if the bank was opened for writing, even
// when nothing was written. After mere reading, or with no opening at all, the version passed to
// Close is ignored and 5 with generation 1 remain. A later EnsureOpen does not take the writing
// state back.
TEST_F(BankFilesTest, VersionAndGenerationAfterWritingAndAfterReading) {
  struct Case {
    std::string name;
    std::function<void(TQXObjBank&)> use;
    int32_t close_with;
    int32_t version;     // expected after Close
    int32_t generation;  // expected after Close (the bank starts at version 5, generation 1)
  } cases[] = {
      {"opened for writing, nothing else", [](TQXObjBank& b) { b.EnsureWritable(); }, 9, 9, 2},
      {"written", [](TQXObjBank& b) { b.SetBodySize(64); }, 10, 10, 2},
      {"only read", [](TQXObjBank& b) { b.Version(), b.BodySize(); }, 9, 5, 1},
      {"not opened", [](TQXObjBank&) {}, 9, 5, 1},
      {"written then reopened for reading", [](TQXObjBank& b) { b.SetBodySize(64), b.EnsureOpen(); }, 11, 11, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "v.qxo";
    // The cases share one path, so the file of the case before is removed first.
    DeleteFile(path);
    CreateBank<TQXObjBank>(path, comm_.get())->Close(5);
    {
      TQXObjBank bank(path, comm_.get());
      c.use(bank);
      bank.Close(c.close_with);
    }
    // A second object after the first is gone, so the values come from the file and not from
    // memory.
    TQXObjBank again(path, comm_.get());
    EXPECT_EQ(again.Version(), c.version);
    EXPECT_EQ(again.Generation(), c.generation);
  }
}

TEST_F(BankFilesTest, ABankLeftOpenForWritingKeepsMinusOne) {
  const std::string path = dir_ + "crash.qxo";
  CreateBank<TQXObjBank>(path, comm_.get())->Close(3);
  {
    TQXObjBank bank(path, comm_.get());
    bank.SetBodySize(64);
    // destroyed without Close, as a crash leaves it
  }
  TQXObjBank again(path, comm_.get());
  EXPECT_EQ(again.Version(), -1);
  // The generation goes up in the close, so a bank that was not closed still has the old one.
  EXPECT_EQ(again.Generation(), 1);
}

// A record is a 12-byte prefix and the object, rounded up to 64-byte clusters. 52 + 12 = 64 takes
// one cluster, 53 + 12 = 65 takes two, 116 + 12 = 128 still two and 117 three.
TEST_F(BankFilesTest, RecordsTakeWholeClusters) {
  struct Case {
    int32_t size;
    int64_t clusters;
  } cases[] = {{52, 1}, {53, 2}, {116, 2}, {117, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir_ + "r" + std::to_string(c.size) + ".qxo";
    auto bank = CreateBank<TQXObjBank>(path, comm_.get());
    TBlob first(BlobOfSize(c.size));
    TBlob second(PackedTransaction(2, "second"));
    bank->WriteObj(first.blob, 1, 77);
    EXPECT_EQ(bank->BodyClusters(), c.clusters);
    EXPECT_EQ(comm_->RecordClusters(first.blob), c.clusters);
    // Clusters are numbered from 1, so the next free one is the body's count plus one. The second
    // record would be damaged if the first took more clusters than it reports.
    bank->WriteObj(second.blob, bank->BodyClusters() + 1, 78);
    bank->Close(1);
    TQXObjBank read(path, comm_.get());
    TBlob a(read.ReadObj(1));
    TBlob b(read.ReadObj(c.clusters + 1));
    EXPECT_EQ(a.Bytes(), first.Bytes());
    EXPECT_EQ(b.Bytes(), second.Bytes());
    TRecordPrefix p = read.ReadPrefix(1);
    EXPECT_EQ(p.ObjSize, static_cast<uint32_t>(c.size));
    // The checksum covers the object's bytes without the prefix.
    EXPECT_EQ(p.CRC, BufChecksum(first.blob, static_cast<size_t>(c.size)));
    // The ID is the one passed to WriteObj; the 77 is chosen for this call.
    EXPECT_EQ(p.ObjID, 77u);
  }
}

// Records appended to a bank wait in memory and reach the file in one piece: reads see them (also
// reads that begin on the file, after a rewrite in place and under a prefix written over them), and
// whatever ends the writing (a flush, a close, a growth of the body, the bank left without a close)
// leaves the file holding them.
TEST_F(BankFilesTest, GatheredAppendsAreReadAndReachTheFile) {
  // The ways in which gathering can end; each runs as the last step on a bank that still has a
  // record in memory.
  struct Case {
    const char* name;
    std::function<void(TQXObjBank&)> then;
  } cases[] = {
      {"flushed", [](TQXObjBank& bank) { bank.Flush(); }},
      {"closed", [](TQXObjBank& bank) { bank.Close(4); }},
      {"body grown", [](TQXObjBank& bank) { bank.GrowBody(bank.BodySize() + 640); }},
      {"left without a close", [](TQXObjBank&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "gather.qxo";
    DeleteFile(path);
    CreateBank<TQXObjBank>(path, comm_.get())->Close(1);
    TBlob first(PackedTransaction(1, "first"));
    TBlob again(PackedTransaction(1, "FIRST"));  // the same size: rewritten in place
    TBlob second(PackedTransaction(2, std::string(300, 's')));
    int64_t at = 0;
    {
      TQXObjBank bank(path, comm_.get());
      bank.WriteObj(first.blob, 1, 1);
      // Puts the first record on the file, while the second, written next, is still waiting. The
      // reads below have to combine both places.
      bank.Flush();
      at = bank.BodyClusters() + 1;
      bank.WriteObj(second.blob, at, 2);
      // A read of the record on the file reads ahead into the gathered one.
      EXPECT_EQ(TBlob(bank.ReadObj(1)).Bytes(), first.Bytes());
      bank.WriteObj(again.blob, 1, 1);
      EXPECT_EQ(TBlob(bank.ReadObj(1)).Bytes(), again.Bytes());
      EXPECT_EQ(TBlob(bank.ReadObj(at)).Bytes(), second.Bytes());
      EXPECT_EQ(bank.ReadPrefix(at).ObjID, 2u);
      // The hole's prefix goes over the waiting record and must be seen at once. The record is
      // then written again, so the file has to end with the record and not the hole.
      bank.WritePrefix(at, TQxsCommunicator::MakeHole(7));
      EXPECT_TRUE(TQxsCommunicator::IsHole(bank.ReadPrefix(at)));
      bank.WriteObj(second.blob, at, 2);
      c.then(bank);
    }
    // The least the file must hold: the 1024-byte header, the clusters before the second record,
    // its 12-byte prefix and its object. Rounding or the grown body may make it longer.
    EXPECT_GE(FileBytes(path).size(), static_cast<size_t>(1024 + (at - 1) * 64 + 12 + ObjSize(second.blob)));
    TQXObjBank read(path, comm_.get());
    EXPECT_EQ(TBlob(read.ReadObj(1)).Bytes(), again.Bytes());
    EXPECT_EQ(TBlob(read.ReadObj(at)).Bytes(), second.Bytes());
  }
}

// A gathered write that fails is reported where it is written out, and the bank never reads clean
// again: it takes no more records, its close raises and leaves -1 on disk.
TEST_F(BankFilesTest, AFailedGatheredWriteLeavesTheBankDirty) {
  const std::string work = PowerCutScratchFolder();
  const std::string folder = work + "bank/";
  ForceDirectories(folder);
  CreateBank<TQXObjBank>(folder + "f.qxo", comm_.get())->Close(5);
  TPowerCut::Start(folder);
  {
    TQXObjBank bank(folder + "f.qxo", comm_.get());
    TBlob blob(PackedTransaction(1, "lost"));
    bank.WriteObj(blob.blob, 1, 1);  // opened for writing: -1 is on the device
    // Set after WriteObj, whose opening for writing has itself written the -1 marker; set earlier,
    // the fault would have hit the marker and not the gathered record.
    TPowerCut::InjectFault(TPowerCut::fkWrite, 1, ENOSPC);
    EXPECT_NE(RaisedText([&] { bank.Flush(); }), "");
    // The failed bytes are not silently dropped and followed by new ones: the bank refuses another
    // record after the failure.
    EXPECT_NE(RaisedText([&] { bank.WriteObj(blob.blob, 1, 1); }), "");
    // A close that succeeded here would stamp version 6 on a bank that lost a record.
    EXPECT_NE(RaisedText([&] { bank.Close(6); }).find("поврежден"), std::string::npos);
  }
  TPowerCut::Stop();
  TQXObjBank again(folder + "f.qxo", comm_.get());
  EXPECT_EQ(again.Version(), -1);
  std::error_code ec;
  // The overload with an error code does not throw, so trouble in cleaning up does not hide the
  // test's own result.
  std::filesystem::remove_all(work, ec);
}

// A new bank whose first attempt at its file fails (the header's write or a flush) and whose next
// attempt succeeds is the bank one attempt makes, byte for byte: the next attempt starts from no
// file, not from the half-made one (whose header would hold zeros where a space belongs).
TEST_F(BankFilesTest, ANewBankMadeOnASecondAttemptIsTheBankOneAttemptMakes) {
  const std::string work = PowerCutScratchFolder();
  const std::string plain = work + "plain.qxo";
  CreateBank<TQXObjBank>(plain, comm_.get())->Close(3);
  const struct {
    const char* name;
    TPowerCut::TFaultKind kind;
  } cases[] = {{"the header's write fails", TPowerCut::fkWrite}, {"the first flush fails", TPowerCut::fkFlush}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = work + "bank" + std::to_string(++n) + "/";
    ForceDirectories(folder);
    TPowerCut::Start(folder);
    TPowerCut::InjectFault(c.kind, 1, EIO);
    CreateBank<TQXObjBank>(folder + "plain.qxo", comm_.get())->Close(3);
    TPowerCut::Stop();
    EXPECT_EQ(FileBytes(folder + "plain.qxo"), FileBytes(plain));
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
}

// An object bank rounds its file up to whole clusters: 100 bytes of body become 128, and with the
// 1024-byte header 1152. A byte bank keeps the exact length, so 100 gives 1124 and 1 gives 1025.
TEST_F(BankFilesTest, SetBodySizeRoundsTheFileToWholeClusters) {
  struct Case {
    bool bytes_bank;
    int64_t body;
    int64_t file;
  } cases[] = {{false, 100, 1152}, {false, 128, 1152}, {false, 0, 1024}, {true, 100, 1124}, {true, 1, 1025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string path = dir_ + "s.bank";
    DeleteFile(path);
    std::unique_ptr<TQXStoreBank> bank;
    if (c.bytes_bank) bank = CreateBank<TQXDATBank>(path, comm_.get());
    else bank = CreateBank<TQXObjBank>(path, comm_.get());
    bank->SetBodySize(c.body);
    EXPECT_EQ(bank->FileSize(), c.file);
    // Half the present body is a request already met, so the file size must stay.
    bank->GrowBody(c.body / 2);  // never shrinks
    EXPECT_EQ(bank->FileSize(), c.file);
  }
}

TEST_F(BankFilesTest, HoleRecordsHaveTheirMarkerBytes) {
  const std::string path = dir_ + "hole.qxo";
  auto bank = CreateBank<TQXObjBank>(path, comm_.get());
  bank->WritePrefix(3, TQxsCommunicator::MakeHole(5));
  TRecordPrefix p = bank->ReadPrefix(3);
  EXPECT_TRUE(TQxsCommunicator::IsHole(p));
  EXPECT_EQ(comm_->PrefixClusters(p), 5);
  bank->Close(1);
  std::string bytes = FileBytes(path);
  // Cluster 3 begins two clusters into the body, at 1024 + 2 * 64. A hole is told from an object
  // by the 12 bytes of its prefix, so a change to them would make existing holes unreadable as
  // holes.
  EXPECT_EQ(bytes.substr(1024 + 128, 12), std::string("\x05\0\0\0\xED\x7F\x1C\xC5\x13\x80\xE3\x3A", 12));
  // A hole is no object.
  TQXObjBank read(path, comm_.get());
  EXPECT_NE(RaisedText([&] { TObjHolder got(read.ReadObj(3)); }).find("поврежден"), std::string::npos);
}

// Global numbers count data clusters alone. A bank has 262,144 - 16 = 262,128 of them, so cluster
// 1 of bank 2 is 262,129 and cluster 5 of bank 3 is 2 * 262,128 + 5. Zero means no cluster: a zero
// bank or cluster gives global 0, and global 0 gives bank 0.
TEST_F(BankFilesTest, ClusterArithmetic) {
  // Defaults: 64-byte clusters, 262,144 per bank, 16 of header.
  EXPECT_EQ(comm_->BankBytes(), 16 * 1024 * 1024);
  EXPECT_EQ(comm_->HeaderClusters(), 16u);
  EXPECT_EQ(comm_->DataClustersPerBank(), 262128u);
  struct Case {
    uint32_t bank, cluster, global;
  } cases[] = {{1, 1, 1}, {1, 262128, 262128}, {2, 1, 262129}, {3, 5, 2 * 262128 + 5}, {0, 5, 0}, {4, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(comm_->GlobalCluster(c.bank, c.cluster), c.global);
    // The way back is asked of real clusters only, since both zero rows give the same 0 and cannot
    // be told apart.
    if (c.global != 0) {
      EXPECT_EQ(comm_->BankOfCluster(c.global), c.bank);
      EXPECT_EQ(comm_->ClusterInBank(c.global), c.cluster);
    }
  }
  EXPECT_EQ(comm_->BankOfCluster(0), 0u);
  // RunInBank cuts a run at the end of its bank. It takes a cluster within the bank: from the last
  // one, 262,128, one of three fits; from the number after it none; from 10 all three.
  EXPECT_EQ(comm_->RunInBank(262128, 3), 1u);
  EXPECT_EQ(comm_->RunInBank(262129, 3), 0u);
  EXPECT_EQ(comm_->RunInBank(10, 3), 3u);
  // Comes last because it spoils the geometry of the shared communicator. A cluster size of zero
  // has to raise before anything is divided by it.
  comm_->ClusterSize = 0;
  EXPECT_THROW(comm_->DataClustersPerBank(), EQXException);
}

TEST_F(BankFilesTest, CompressedCopyAndRestoreByteForByte) {
  const std::string a_path = dir_ + "00001.qxo";
  auto a = CreateBank<TQXObjBank>(a_path, comm_.get());
  int64_t cluster = 1;
  for (uint32_t id = 1; id <= 40; ++id) {
    TBlob blob(PackedTransaction(id, PayloadFor(id)));
    a->WriteObj(blob.blob, cluster, id);
    // The next record goes after the last cluster in use, whatever the size of the one just
    // written.
    cluster = a->BodyClusters() + 1;
  }
  a->Close(17);
  // Opening for writing and closing again is enough to reach generation 2, which lets the copies
  // show that they carry the source's generation and do not count from 1.
  a->EnsureWritable();
  a->Close(18);  // generation 2
  const std::string a_bytes = FileBytes(a_path);

  std::string arc = dir_ + "arc/";
  ForceDirectories(arc);
  auto b = CreateBank<TQXObjBank>(arc + "00001.qxo", comm_.get());
  b->CopyFrom(*a, kCopyCompress);
  const std::string b_bytes = FileBytes(arc + "00001.qxo");
  // Offset and width of the kind, header state, version, store GUID and generation. These must be
  // equal in the compressed copy, so it can be compared with its source without unpacking.
  for (auto [offset, width] : {std::pair{0, 20}, {22, 2}, {25, 8}, {35, 38}, {80, 8}})
    EXPECT_EQ(b_bytes.substr(offset, width), a_bytes.substr(offset, width)) << "field at " << offset;
  EXPECT_EQ(b_bytes[24], '\0') << "bytes between the fields are zero in a rebuilt bank";
  EXPECT_LT(b_bytes.size(), a_bytes.size());
  // The header stays uncompressed, and what follows the first 1024 bytes is a single compressed
  // stream of the entire body.
  const TZBuffer inflated = ZDecompressBuf(b_bytes.data() + 1024, static_cast<int32_t>(b_bytes.size() - 1024));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated.data()), static_cast<size_t>(inflated.size())),
            a_bytes.substr(1024));

  std::string back = dir_ + "back/";
  ForceDirectories(back);
  auto c = CreateBank<TQXObjBank>(back + "00001.qxo", comm_.get());
  c->CopyFrom(*b, kCopyDecompress);
  const std::string c_bytes = FileBytes(back + "00001.qxo");
  EXPECT_EQ(c_bytes.substr(1024), a_bytes.substr(1024));
  // Opened anew from the file, so the restored fields and the header test do not depend on what
  // the copying object remembers.
  TQXObjBank restored(back + "00001.qxo", comm_.get());
  EXPECT_EQ(restored.Version(), 18);
  EXPECT_EQ(restored.Generation(), 2);
  EXPECT_EQ(restored.StoreGUID(), comm_->StoreGUID);
  EXPECT_EQ(restored.HeaderKindText(), "Object Bank");
  EXPECT_NO_THROW(restored.TestHeader());

  auto plain = CreateBank<TQXObjBank>(dir_ + "plain.qxo", comm_.get());
  plain->CopyFrom(*a, kCopyPlain);
  // A plain copy is the same in its header as well, unlike the rebuilt ones above.
  EXPECT_EQ(FileBytes(dir_ + "plain.qxo"), a_bytes);
  EXPECT_TRUE(LoggedContaining("Файл скопирован: " + a_path + " -> " + dir_ + "plain.qxo"));
  EXPECT_EQ(RaisedText([&] { plain->CopyFrom(*a, 3); }), "Запрошенный тип перемещения файлов не поддерживается.");
  // No sibling is left behind.
  for (const std::string& folder : {dir_, arc, back})
    for (const TDirEntry& e : ListDirectory(folder)) EXPECT_EQ(e.name.find(".tmp"), std::string::npos) << e.name;
}

TEST_F(BankFilesTest, MapBanksCopyTheirFieldsAndCountSaves) {
  auto map = CreateBank<TQXMapBank>(dir_ + "00001.qxc", comm_.get());
  map->SetMapClusterSize(64);
  map->SetMapClustersPerBank(4096);
  map->SetObjBankCount(3);
  map->SetObjIndexBankCount(1);
  map->SetListIndexBankCount(2);
  map->WriteBytes("abcd", 4, 0);
  map->Close(5);
  EXPECT_EQ(map->SaveCount(), 1);
  // The first close has ended the writing, so this one must not count another save.
  map->Close(5);  // not open: nothing changes
  EXPECT_EQ(map->SaveCount(), 1);
  auto copy = CreateBank<TQXMapBank>(dir_ + "copy.qxc", comm_.get());
  copy->CopyFrom(*map, kCopyCompress);
  auto back = CreateBank<TQXMapBank>(dir_ + "back.qxc", comm_.get());
  // The map goes through compression and back, so its own header fields have to survive both
  // copies. SaveCount is still 1 at the end: copying is not saving.
  back->CopyFrom(*copy, kCopyDecompress);
  TQXMapBank read(dir_ + "back.qxc", comm_.get());
  EXPECT_EQ(read.SaveCount(), 1);
  EXPECT_EQ(read.MapClusterSize(), 64);
  EXPECT_EQ(read.MapClustersPerBank(), 4096);
  EXPECT_EQ(read.ObjBankCount(), 3);
  EXPECT_EQ(read.ObjIndexBankCount(), 1);
  EXPECT_EQ(read.ListIndexBankCount(), 2);
  char four[4];
  read.ReadBytes(four, 4, 0);
  EXPECT_EQ(std::string(four, 4), "abcd");
  // The body has four bytes, so four bytes from offset 1 would need a fifth. The read raises
  // instead of returning a short result.
  EXPECT_EQ(RaisedText([&] { read.ReadBytes(four, 4, 1); }), "Попытка читать больше, чем есть");
}

// The first GUID given is adopted as the store's. An empty text is answered with the known one,
// and a different GUID with an empty text and one log line, while the known one stays.
TEST_F(BankFilesTest, CheckGUIDKeepsTheFirstItLearned) {
  const std::string first = "{11111111-2222-3333-4444-555555555555}";
  EXPECT_EQ(comm_->CheckGUID(first), first);
  EXPECT_EQ(comm_->CheckGUID(""), first);
  EXPECT_EQ(comm_->CheckGUID("{99999999-2222-3333-4444-555555555555}"), "");
  EXPECT_EQ(comm_->StoreGUID, first);
  EXPECT_EQ(CountLines("Найдены элементы разных баз или незавершенная операция по перемещению файлов"), 1);
}

TEST_F(BankFilesTest, ObjectRecordErrors) {
  auto bank = CreateBank<TQXObjBank>(dir_ + "e.qxo", comm_.get());
  TBlob blob(PackedTransaction(1, "x"));
  // Clusters count from 1, so 0 is refused by an error of its own, before it could give an offset
  // inside the header.
  EXPECT_EQ(RaisedText([&] { bank->ReadPrefix(0); }), "AClaster = 0");
  // Cluster 1 is a valid number, but the new bank has no body yet, so there is no prefix to read.
  EXPECT_NE(RaisedText([&] { bank->ReadPrefix(1); }).find("поврежден"), std::string::npos);
  TObjHolder loose(qx::personal::testing::MakeTransaction(1, "loose"));  // not packed
  EXPECT_EQ(RaisedText([&] { bank->WriteObj(loose.get(), 1, 1); }), "not ObjPAcked");
  // Naming a missing file is no error in itself. The first use that needs the file raises, and
  // asking must not create it.
  TQXObjBank missing(dir_ + "none.qxo", comm_.get());
  EXPECT_EQ(RaisedText([&] { missing.Version(); }), "нет файла для чтения: " + dir_ + "none.qxo");
  EXPECT_FALSE(FileExists(dir_ + "none.qxo"));
}

TEST_F(BankFilesTest, DeleteBankFileLogsOnlyAnExistingFile) {
  auto bank = CreateBank<TQXObjBank>(dir_ + "d.qxo", comm_.get());
  bank->DeleteBankFile();
  EXPECT_FALSE(FileExists(dir_ + "d.qxo"));
  EXPECT_EQ(CountLines("Удален файл: " + dir_ + "d.qxo"), 1);
  // Deleting a file that is already gone does not raise and adds no second log line, so the count
  // stays 1.
  bank->DeleteBankFile();
  EXPECT_EQ(CountLines("Удален файл: " + dir_ + "d.qxo"), 1);
}

// A clock whose pauses run a callback instead of sleeping.
class TPauseClock : public TFakeClock {
public:
  // Receives the number of the pause, starting at 1, and may be left empty. A test uses it to
  // change the file's state between two attempts to open.
  std::function<void(int)> OnPause;
  void Sleep(uint32_t ms) override {
    // Counted before the callback runs, so the first pause is reported as 1.
    ++pauses;
    if (OnPause) OnPause(pauses);
    TFakeClock::Sleep(ms);
  }
  int pauses = 0;
};

TEST_F(BankFilesTest, OpeningWaitsForAWriterAndGivesUpAfterSevenAttempts) {
  const std::string path = dir_ + "shared.qxo";
  CreateBank<TQXObjBank>(path, comm_.get())->Close(1);
  {
    auto holder = std::make_unique<TFileStream>(path, fmOpenReadWrite);
    TPauseClock clock;
    TScopedClock scoped(clock);
    // The other handle is let go during the third pause, so the fourth attempt succeeds after
    // three pauses.
    clock.OnPause = [&](int n) {
      if (n == 3) holder.reset();
    };
    TQXObjBank bank(path, comm_.get());
    EXPECT_NO_THROW(bank.EnsureOpen());
    EXPECT_EQ(clock.pauses, 3);
  }
  // This handle stays open to the end of the test. Seven attempts have six pauses between them,
  // and the seventh failure is passed on to the caller.
  TFileStream writer(path, fmOpenReadWrite);
  TPauseClock clock;
  TScopedClock scoped(clock);
  TQXObjBank bank(path, comm_.get());
  EXPECT_THROW(bank.EnsureOpen(), EFOpenError);
  EXPECT_EQ(clock.pauses, 6);
}

TEST_F(BankFilesTest, ADurableWriteFlushesTheDirtyMarkerFirst) {
  const std::string path = dir_ + "f.qxo";
  CreateBank<TQXObjBank>(path, comm_.get())->Close(1);
  TQXObjBank bank(path, comm_.get());
  // Read before the first write, since constructing the bank has not yet opened it for writing.
  const int64_t before = TFlushFileStream::SystemFlushCount();
  TBlob blob(PackedTransaction(1, "data"));
  bank.WriteObj(blob.blob, 1, 1);
  // Opening for writing put -1 on the device before the record was written.
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 1);
  bank.Flush();
  // With nothing new to write the second Flush costs no system flush, so the total is two and not
  // three.
  bank.Flush();
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 2);
}

// A changed bank reads clean only with its new generation: wherever the power is cut in its close,
// and whichever write or flush of the close fails, the bank reads dirty or clean with generation 2,
// never clean with the old one (an archive copy of the old generation would pass for current).
TEST_F(BankFilesTest, AChangedBankNeverReadsCleanWithItsOldGeneration) {
  // Gives an empty text for an acceptable state and a description otherwise. Version -1 is
  // acceptable with either generation, because a dirty bank is not taken for a current one.
  auto judge = [this](const std::string& path) -> std::string {
    TQXObjBank again(path, comm_.get());
    if (again.Version() == -1 || again.Generation() == 2) return "";
    return "version " + std::to_string(again.Version()) + " with generation " + std::to_string(again.Generation());
  };
  // state: the close cut at each of its sync points (every unsynced write lost, or every one kept),
  // or the close with its nth write or flush failing (two flushes: the body with the generation,
  // then the version).
  struct Case {
    std::string name;
    int fault_kind;  // -1: cut at each sync point
    int64_t nth;
  } cases[] = {
      {"cuts", -1, 0},          {"write 1 fails", TPowerCut::fkWrite, 1}, {"write 2 fails", TPowerCut::fkWrite, 2},
      {"flush 1 fails", TPowerCut::fkFlush, 1}, {"flush 2 fails", TPowerCut::fkFlush, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string work = PowerCutScratchFolder();
    const std::string folder = work + "bank/";
    ForceDirectories(folder);
    CreateBank<TQXObjBank>(folder + "c.qxo", comm_.get())->Close(5);
    std::vector<std::string> states;
    TPowerCut::Start(folder);
    {
      TQXObjBank bank(folder + "c.qxo", comm_.get());
      // Opens the bank for writing before the hook or the fault is set. Sync points, writes and
      // flushes are then those of the close alone, and "write 1" means the first one within it.
      bank.SetBodySize(64);
      if (c.fault_kind < 0) {
        TPowerCut::SetSyncHook([&](int64_t point) {
          for (uint64_t seed : {0, 1}) {
            // Point and seed go into the folder name, so the states of one close do not overwrite
            // each other.
            states.push_back(work + "cut" + std::to_string(point) + "s" + std::to_string(seed) + "/");
            TPowerCut::Materialise(states.back(), seed);
          }
        });
      } else {
        TPowerCut::InjectFault(static_cast<TPowerCut::TFaultKind>(c.fault_kind), c.nth, EIO);
      }
      const std::string error = RaisedText([&] { bank.Close(9); });
      if (c.fault_kind >= 0) {
        // An injected failure has to reach the caller of Close; a close that hid it would let a
        // block believe the bank was saved.
        EXPECT_NE(error, "");
      }
    }
    TPowerCut::Stop();
    // The real folder is judged as well: the finished close in the run with cuts, and what the
    // failed close left behind in the others.
    states.push_back(folder);
    // Done after Stop, so opening the banks for judging sets off no further cuts or faults.
    for (const std::string& state : states) EXPECT_EQ(judge(state + "c.qxo"), "") << state;
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
}

}  // namespace
}  // namespace qx::enterprise
