// Damaged banks, journal banks and compressed banks: every one gives a clear error or is repaired,
// never a crash or a read outside the file (this program runs under the sanitizers).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/identifiers/guid_text.h"
#include "foundation/text/numbers.h"
#include "platform/files.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

// PutLE32 writes into a string already sized to four bytes, so zero bytes stay part of the result:
// LE32(5000) is 88 13 00 00 in hex, and all four bytes reach the file.
std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  PutLE32(s.data(), v);
  return s;
}

// The tests share one pattern: build a sound bank, keep its bytes, then for each case write those
// bytes back, damage them and open the bank anew. The damage goes straight into the file, so the
// offsets here must follow the layout on disk.
class DamagedBanksTest : public TStandardTest {
protected:
  // An object bank with three records; starts receives their clusters.
  std::string MakeObjectBank(std::vector<int64_t>& starts, std::vector<std::string>& blobs) {
    const std::string path = dir_ + "objs/00001.qxo";
    ForceDirectories(dir_ + "objs/");
    auto bank = CreateBank<TQXObjBank>(path, comm_.get());
    for (uint32_t id = 1; id <= 3; ++id) {
      TBlob blob(PackedTransaction(id, PayloadFor(id, 300)));
      // Clusters count from 1, so the first free one is one past those the body already has; an
      // empty bank gives cluster 1.
      int64_t cluster = bank->BodyClusters() + 1;
      bank->WriteObj(blob.blob, cluster, id);
      starts.push_back(cluster);
      blobs.push_back(blob.Bytes());
    }
    bank->Close(5);
    return path;
  }
  // File offset of a cluster: the body begins behind a 1024-byte header and cluster 1 is its
  // first, so cluster 1 gives 1024 and cluster 6 gives 1344. The 64 must equal the cluster size
  // the bank was written with.
  static int64_t At(int64_t cluster) { return 1024 + (cluster - 1) * 64; }
};

TEST_F(DamagedBanksTest, DamagedObjectRecords) {
  std::vector<int64_t> starts;
  std::vector<std::string> blobs;
  const std::string path = MakeObjectBank(starts, blobs);
  const std::string pristine = FileBytes(path);
  // The cases below aim at parts of the second record: its size in the first four bytes, the
  // checksum at 4 and the blob from 12 on. Records one and three stay whole around it, except
  // where the file is cut.
  const int64_t r2 = At(starts[1]);
  const uint32_t size2 = static_cast<uint32_t>(blobs[1].size());
  struct Case {
    std::string name;
    // Runs after the file has been restored. An ASSERT inside such a lambda leaves only the
    // lambda, so after a failed truncate the case still goes on to its checks.
    std::function<void()> damage;
    int64_t cluster;   // read here
    std::string error; // part of the message
  } cases[] = {
      {"size beyond the limit", [&] { WriteBytesAt(path, r2, LE32(0xFFFFFFF0)); }, starts[1], "Слишком большой объект"},
      {"size beyond the body", [&] { WriteBytesAt(path, r2, LE32(100000)); }, starts[1], "поврежден"},
      {"size one short", [&] { WriteBytesAt(path, r2, LE32(size2 - 1)); }, starts[1], "поврежден"},
      {"size 0", [&] { WriteBytesAt(path, r2, LE32(0)); }, starts[1], "неверный размер записи"},
      {"flipped payload byte", [&] { WriteBytesAt(path, r2 + 12 + size2 - 3, "\x5A"); }, starts[1],
       "контрольная сумма"},
      {"broken structure under a matching checksum",
       [&] {
         std::string blob = blobs[1];
         PutLE32(blob.data() + 4, 0x00FFFFF0);  // the root offset points far outside
         // The checksum is made to match the altered blob. Otherwise the checksum test would
         // reject the record first and the check of its structure would never be reached.
         WriteBytesAt(path, r2 + 4, LE32(BufChecksum(blob.data(), blob.size())));
         WriteBytesAt(path, r2 + 12, blob);
       },
       starts[1], "поврежден"},
      {"file cut inside the last record", [&] { ASSERT_EQ(::truncate(path.c_str(), At(starts[2]) + 20), 0); },
       starts[2], "поврежден"},
      {"cluster beyond the body", [] {}, 10000, "поврежден"},
      {"cluster 0", [] {}, 0, "AClaster = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the whole file, so damage from the case before, a cut included, does
    // not carry over.
    WriteFile(path, pristine);
    c.damage();
    TQXObjBank bank(path, comm_.get());
    // RaisedText gives an empty string when nothing is raised, and no expected text is found in
    // that, so a read that quietly succeeds fails the case too.
    std::string message = RaisedText([&] { TObjHolder blob(bank.ReadObj(c.cluster)); });
    EXPECT_NE(message.find(c.error), std::string::npos) << message;
    // The check of a sweep finds the same, also from bytes its window read for the first record.
    TRecordWindow window;
    std::vector<uint8_t> scratch;
    // Checking the first record fills the window before the damaged one is checked through the
    // same window; the order matters, as a fresh window would not test bytes that were read
    // earlier.
    EXPECT_EQ(bank.CheckRecord(starts[0], scratch, window).ObjID, 1u);
    message = RaisedText([&] { bank.CheckRecord(c.cluster, scratch, window); });
    EXPECT_NE(message.find(c.error), std::string::npos) << message;
    // The first record is untouched and reads.
    TBlob first(bank.ReadObj(starts[0]));
    // Read through the same bank object after two failed attempts, which shows that an error
    // leaves the bank usable.
    EXPECT_EQ(first.Bytes(), blobs[0]);
  }
}

// A sweep through one window over a bank several windows long, with records of every size up to
// one larger than a window: each record checks as its read gives it, and a flipped byte of the
// record that lies across the first window's end is found, every record before it passing.
TEST_F(DamagedBanksTest, ASweepThroughOneWindowChecksEveryRecordAsItsReadGivesIt) {
  const std::string path = dir_ + "objs/00001.qxo";
  ForceDirectories(dir_ + "objs/");
  std::vector<int64_t> starts;
  std::vector<std::string> blobs;
  {
    auto bank = CreateBank<TQXObjBank>(path, comm_.get());
    const size_t sizes[] = {300, 5000, 70000, 40, 300000};
    // The size is picked by id % 5, so the records run 5000, 70000, 40, 300000, 300 and then
    // repeat, each on top of its own payload. Small and large records thus alternate until the
    // body fills four windows.
    for (uint32_t id = 1; bank->BodySize() < 4 * TRecordWindow::kBytes; ++id) {
      TBlob blob(PackedTransaction(id, PayloadFor(id, 64) + std::string(sizes[id % 5], static_cast<char>(id))));
      const int64_t cluster = bank->BodyClusters() + 1;
      bank->WriteObj(blob.blob, cluster, id);
      starts.push_back(cluster);
      blobs.push_back(blob.Bytes());
    }
    bank->Close(5);
  }
  // Every call opens the bank and starts a window anew, so the second sweep sees the byte changed
  // on disk and not what the first one had read.
  auto sweep = [&](size_t& passed) {
    TQXObjBank bank(path, comm_.get());
    TRecordWindow window;
    std::vector<uint8_t> scratch;
    passed = 0;
    return RaisedText([&] {
      for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(bank.CheckRecord(starts[i], scratch, window).ObjID, i + 1);
        // After a check, scratch holds just the blob, without the 12 bytes in front of it.
        EXPECT_EQ(std::string(scratch.begin(), scratch.end()), blobs[i]) << "record " << i + 1;
        // Reached only when the check raised nothing. As passed is the caller's variable, it keeps
        // its count when an error ends the loop, and then equals the zero-based index of the
        // failing record.
        ++passed;
      }
    });
  };
  size_t passed = 0;
  EXPECT_EQ(sweep(passed), "");
  EXPECT_EQ(passed, starts.size());
  // The first window is read from the first record on: the record across its end.
  size_t across = 0;
  // Finds the first record whose end, counted from the start of the body, lies past the window:
  // cluster offset plus 12 plus blob size. A record ending exactly at kBytes still fits and is
  // skipped.
  while (across < starts.size() &&
         (starts[across] - 1) * 64 + 12 + static_cast<int64_t>(blobs[across].size()) <= TRecordWindow::kBytes)
    ++across;
  // Must come before the next lines, which index starts and blobs with across.
  ASSERT_LT(across, starts.size());
  ASSERT_LT((starts[across] - 1) * 64 + 12, TRecordWindow::kBytes) << "its head inside the first window";
  const int64_t beyond = 1024 + TRecordWindow::kBytes + 8;  // a payload byte behind the window's end
  // Makes sure the chosen byte still belongs to this record; otherwise the damage would hit a
  // later record or unused space and the count below would not hold.
  ASSERT_LT(beyond, At(starts[across]) + 12 + static_cast<int64_t>(blobs[across].size()));
  // XOR with a nonzero value changes the byte whatever it was, while a fixed value might happen to
  // be there already.
  WriteBytesAt(path, beyond, std::string(1, static_cast<char>(FileBytes(path)[static_cast<size_t>(beyond)] ^ 0x5A)));
  EXPECT_NE(sweep(passed).find("контрольная сумма"), std::string::npos);
  EXPECT_EQ(passed, across);
}

TEST_F(DamagedBanksTest, DamagedHeadersFailTheTest) {
  std::vector<int64_t> starts;
  std::vector<std::string> blobs;
  const std::string path = MakeObjectBank(starts, blobs);
  const std::string pristine = FileBytes(path);
  // The header holds text at fixed offsets. Replacements are padded with blanks where the old text
  // could be longer, so that no digits of it remain behind the new ones.
  struct Case {
    std::string name;
    int64_t offset;
    std::string bytes;
  } cases[] = {
      {"version letters", 25, "abc     "},
      {"generation negative", 80, "-5      "},
      {"generation letters", 80, "1x      "},
      {"GUID garbage", 35, "{not-a-guid}"},
      {"kind text", 0, "Transact Bank       "},
      {"header state", 22, "x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, pristine);
    WriteBytesAt(path, c.offset, c.bytes);
    // Opening a bank with a damaged header raises nothing here; the error comes from TestHeader.
    TQXObjBank bank(path, comm_.get());
    EXPECT_NE(RaisedText([&] { bank.TestHeader(); }).find("поврежден"), std::string::npos);
    // A block over the same folder does not raise for such a bank: it leaves it out, so the count
    // is 0, and reports itself as not clean.
    auto block = CreateBlock<TQxsObjectsBlock>(dir_ + "objs/", comm_.get());
    EXPECT_FALSE(block->Clean());
    EXPECT_EQ(block->BankCount(), 0);
  }
  // A short file: the header is padded with zeros and reads as damaged, not as a bank.
  WriteFile(path, pristine.substr(0, 20));
  TQXObjBank shortened(path, comm_.get());
  EXPECT_NE(RaisedText([&] { shortened.TestHeader(); }).find("поврежден"), std::string::npos);
  // Opening has lengthened the 20-byte file itself to a full header of 1024 bytes.
  EXPECT_EQ(FileSize(path), 1024);
}

TEST_F(DamagedBanksTest, DamagedJournalBanks) {
  const std::string folder = dir_ + "journal/";
  const std::string path = folder + "00001.qxj";
  std::vector<int64_t> starts;
  {
    auto journal = CreateBlock<TQxsTransactBlock>(folder, comm_.get());
    for (uint32_t id = 1; id <= 3; ++id) {
      TBlob blob(PackedTransaction(id, PayloadFor(id, 300)));
      journal->Append(id, blob.blob, true);
      // Taken right after each append, while it still names that record. Asking bank 1 relies on
      // all three records fitting into it.
      starts.push_back(journal->TransactBank(1).LastWritten());
    }
    journal->CloseBanks(3);
  }
  const std::string pristine = FileBytes(path);
  // Journal positions are bytes counted from 1, not clusters, hence the minus one: position 1 is
  // file offset 1024.
  auto at = [&](int i) { return 1024 + starts[static_cast<size_t>(i)] - 1; };
  // Where the damage lies decides the outcome. A bad record with another behind it is an error,
  // while a bad last record counts as an unfinished tail: it is dropped, and records 1 and 2 are
  // still read.
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::vector<uint32_t> kept;  // what reading in order gives, when it gives no error
    std::string error;           // else part of the message
  } cases[] = {
      {"flipped byte inside a middle record", [&] { WriteBytesAt(path, at(1) + 40, "\xEE"); }, {}, "контрольная сумма"},
      {"size of the last record huge", [&] { WriteBytesAt(path, at(2), LE32(0x7FFFFFFF)); }, {1, 2}, ""},
      {"size of the last record past the end", [&] { WriteBytesAt(path, at(2), LE32(5000)); }, {1, 2}, ""},
      {"last record's blob broken", [&] { WriteBytesAt(path, at(2) + 12, LE32(0)); }, {1, 2}, ""},
      {"cut inside the first record's prefix", [&] { ASSERT_EQ(::truncate(path.c_str(), 1030), 0); }, {}, ""},
      {"last record position letters", [&] { WriteBytesAt(path, 90, "zz      "); }, {}, "no bank"},
      {"last record position negative", [&] { WriteBytesAt(path, 90, "-7      "); }, {}, "no bank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, pristine);
    c.damage();
    auto journal = CreateBlock<TQxsTransactBlock>(folder, comm_.get());
    // "no bank" is a marker for this branch and not message text: with a damaged header the
    // journal opens without the bank, so there is nothing to read.
    if (c.error == "no bank") {
      EXPECT_FALSE(journal->Clean());
      EXPECT_EQ(journal->BankCount(), 0);
      continue;
    }
    std::vector<uint32_t> ids;
    std::string message = RaisedText([&] {
      journal->ResetAll();
      while (journal->NextTransaction()) ids.push_back(journal->CursorID());
    });
    if (!c.error.empty()) {
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, "");
      EXPECT_EQ(ids, c.kept);
      // Dropping a broken tail does not make the block unclean, unlike a damaged header.
      EXPECT_TRUE(journal->Clean());
    }
  }
}

TEST_F(DamagedBanksTest, DamagedCompressedBanks) {
  SmallBanks(64);
  const std::string work = dir_ + "work/";
  ForceDirectories(work);
  auto source = CreateBank<TQXObjBank>(work + "00001.qxo", comm_.get());
  for (uint32_t id = 1; id <= 8; ++id) {
    TBlob blob(PackedTransaction(id, PayloadFor(id, 300)));
    source->WriteObj(blob.blob, source->BodyClusters() + 1, id);
  }
  source->Close(8);
  ForceDirectories(dir_ + "arc/");
  const std::string arc_path = dir_ + "arc/00001.qxo";
  CreateBank<TQXObjBank>(arc_path, comm_.get())->CopyFrom(*source, kCopyCompress);
  const std::string pristine = FileBytes(arc_path);
  // All three cases leave the 1024-byte header whole and harm only the compressed data behind it,
  // so the failure has to come from unpacking and not from the header test.
  struct Case {
    std::string name;
    std::function<void()> damage;
  } cases[] = {
      {"cut compressed data", [&] { ASSERT_EQ(::truncate(arc_path.c_str(), static_cast<off_t>(pristine.size() - 20)), 0); }},
      {"flipped compressed byte", [&] { WriteBytesAt(arc_path, 1024 + 40, "\xA5\x5A"); }},
      {"no compressed data", [&] { ASSERT_EQ(::truncate(arc_path.c_str(), 1024), 0); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(arc_path, pristine);
    c.damage();
    // A folder of its own for each case, restore1/ and so on, so files left by one restore cannot
    // affect the next.
    const std::string target = dir_ + "restore" + std::to_string(++n) + "/";
    ForceDirectories(target);
    TQXObjBank arc(arc_path, comm_.get());
    auto restored = CreateBank<TQXObjBank>(target + "00001.qxo", comm_.get());
    // Any message will do; only an empty one, meaning the copy went through, fails the case.
    EXPECT_NE(RaisedText([&] { restored->CopyFrom(arc, kCopyDecompress); }), "");
    // The target stays a whole bank, marked dirty, and no half-built file is left.
    TQXObjBank left(target + "00001.qxo", comm_.get());
    EXPECT_EQ(left.Version(), -1);
    EXPECT_EQ(left.BodySize(), 0);
    for (const TDirEntry& e : ListDirectory(target)) EXPECT_EQ(e.name, "00001.qxo");
  }
}

}  // namespace
}  // namespace qx::enterprise
