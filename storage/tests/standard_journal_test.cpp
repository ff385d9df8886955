// The transaction journal of the standard store: appending in sequence, the repair at load,
// truncation across banks, positioning and reading in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

std::string Expected(uint32_t id) {
  TBlob blob(PackedTransaction(id, PayloadFor(id)));
  return blob.Bytes();
}

class BankJournalTest : public TStandardTest {
protected:
  std::string Folder() const { return dir_ + "journal/"; }
  std::unique_ptr<TQxsTransactBlock> Open() { return CreateBlock<TQxsTransactBlock>(Folder(), comm_.get()); }

  void Append(TQxsTransactBlock& journal, uint32_t id, bool flush = true) {
    TBlob blob(PackedTransaction(id, PayloadFor(id)));
    journal.Append(id, blob.blob, flush);
  }

  // Every transaction in order, as NextTransaction yields them.
  std::vector<uint32_t> ReadAll(TQxsTransactBlock& journal) {
    std::vector<uint32_t> ids;
    journal.ResetAll();
    while (journal.NextTransaction()) {
      ids.push_back(journal.CursorID());
      EXPECT_EQ(RawBytes(journal.CursorRecord()), Expected(journal.CursorID())) << "transaction " << journal.CursorID();
    }
    return ids;
  }

  static std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> ids;
    for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
  }

  // A journal of one bank with the IDs, closed.
  void Write(const std::vector<uint32_t>& ids) {
    auto journal = Open();
    for (uint32_t id : ids) Append(*journal, id);
    journal->CloseBanks(static_cast<int32_t>(ids.back()));
  }
};

TEST_F(BankJournalTest, AppendsInSequenceLogAGapAndIgnoreARepeat) {
  auto journal = Open();
  EXPECT_TRUE(journal->IsJournalEmpty());
  for (uint32_t id : {5u, 6u, 8u, 8u, 7u}) Append(*journal, id);
  EXPECT_EQ(CountLines("Нарушение строгой последовательности транзакций: 6 -> 8"), 1);
  EXPECT_EQ(StoreLines().size(), 1u) << "5 starts an empty journal without a complaint";
  EXPECT_EQ(ReadAll(*journal), (std::vector<uint32_t>{5, 6, 8}));
  EXPECT_EQ(journal->FirstID(), 5u);
  EXPECT_EQ(journal->LastID(), 8u);
  EXPECT_EQ(journal->Version(), 8u);
  journal->CloseBanks(static_cast<int32_t>(journal->Version()));
  auto again = Open();
  EXPECT_TRUE(again->Clean());
  EXPECT_EQ(ReadAll(*again), (std::vector<uint32_t>{5, 6, 8}));
}

TEST_F(BankJournalTest, ADurableAppendFlushesTheRecordAndTheHeadThatNamesItOnce) {
  auto journal = Open();
  Append(*journal, 1);
  TQXTransactBank& bank = journal->TransactBank(1);
  const int64_t before = TFlushFileStream::SystemFlushCount();
  Append(*journal, 2);
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 1);
  EXPECT_EQ(bank.LastRecordPosition(), bank.LastWritten());
  Append(*journal, 3, false);
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 1) << "no flush asked";
  EXPECT_LT(bank.LastRecordPosition(), bank.LastWritten());
  journal->FlushAll();
  EXPECT_EQ(bank.LastRecordPosition(), bank.LastWritten());
}

// A bank open for writing keeps zeros behind its records; they never become body: not when the
// handle goes (the file is cut back), not when the next run appends, not in a file a crash left
// with them.
TEST_F(BankJournalTest, TheZerosKeptBehindTheRecordsNeverBecomeBody) {
  const std::string path = Folder() + "00001.qxj";
  const std::string crashed = dir_ + "crashed/";
  auto journal = Open();
  for (uint32_t id = 1; id <= 3; ++id) Append(*journal, id);
  const int64_t body = journal->TransactBank(1).BodySize();
  ASSERT_GT(FileSize(path), kBankHeaderSize + body) << "no zeros kept: nothing here is tested";
  // What a cut keeps of the running bank once the last commit was flushed.
  ForceDirectories(crashed);
  ASSERT_TRUE(CopyFile(path, crashed + "00001.qxj", false));
  journal.reset();
  EXPECT_EQ(FileSize(path), kBankHeaderSize + body);
  auto again = Open();
  Append(*again, 4);
  again->CloseBanks(4);
  auto closed = Open();
  EXPECT_EQ(FileSize(path), kBankHeaderSize + closed->TransactBank(1).BodySize());
  EXPECT_EQ(ReadAll(*closed), Range(1, 4));
  auto after_cut = CreateBlock<TQxsTransactBlock>(crashed, comm_.get());
  EXPECT_EQ(ReadAll(*after_cut), Range(1, 3));
  EXPECT_EQ(after_cut->LastID(), 3u);
  after_cut.reset();
  EXPECT_EQ(FileSize(crashed + "00001.qxj"), kBankHeaderSize + body);
}

TEST_F(BankJournalTest, RolloverFinishesTheFullBankAndStartsTheNext) {
  SmallBanks(64);  // 3 KiB of body per bank
  auto journal = Open();
  for (uint32_t id = 1; id <= 40; ++id) Append(*journal, id);
  ASSERT_GE(journal->BankCount(), 4);
  for (int i = 1; i < journal->BankCount(); ++i) {
    TQXTransactBank& bank = journal->TransactBank(i);
    EXPECT_LE(bank.BodySize(), comm_->BankCapacity());
    EXPECT_EQ(bank.Version(), static_cast<int32_t>(bank.LastID())) << "bank " << i << " finished with its last ID";
    EXPECT_EQ(journal->TransactBank(i + 1).FirstID(), bank.LastID() + 1);
  }
  EXPECT_EQ(journal->LastBank()->Version(), -1);
  EXPECT_EQ(ReadAll(*journal), Range(1, 40));
  for (uint32_t id : {1u, 17u, 40u}) {
    TBlob found(journal->FindByID(id));
    EXPECT_EQ(found.Bytes(), Expected(id));
  }
  EXPECT_EQ(journal->FindByID(41), nullptr);
}

TEST_F(BankJournalTest, ABankLeftOpenPutsItselfInOrderAtLoad) {
  {
    auto journal = Open();
    for (uint32_t id = 1; id <= 5; ++id) Append(*journal, id);
    // no Close: version -1 on disk
  }
  const std::string path = Folder() + "00001.qxj";
  const std::string whole = FileBytes(path);
  WriteBytesAt(path, static_cast<int64_t>(whole.size()), "partial record bytes");  // a torn sixth record
  auto journal = Open();
  EXPECT_TRUE(journal->Clean());
  EXPECT_EQ(FileBytes(path).size(), whole.size());
  EXPECT_EQ(journal->TransactBank(1).Version(), 5);
  EXPECT_EQ(CountLines("Банк " + path + " привел себя в порядок"), 1);
  EXPECT_TRUE(LoggedContaining("Файл транзакций режется на 0"));
  EXPECT_EQ(ReadAll(*journal), Range(1, 5));
  Append(*journal, 6);
  EXPECT_EQ(ReadAll(*journal), Range(1, 6));
}

// Runs that each append and then die without closing: every start after the first puts the bank in
// order, and the appends behind that repair must mark it dirty again, or the next start finds a
// version that contradicts the records and takes the journal for damaged.
TEST_F(BankJournalTest, ABankPutInOrderIsMarkedDirtyAgainByTheNextAppend) {
  const std::string path = Folder() + "00001.qxj";
  uint32_t last = 0;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto journal = Open();
    EXPECT_TRUE(journal->Clean());
    EXPECT_EQ(ReadAll(*journal), Range(1, last));
    EXPECT_EQ(CountLines("Банк " + path + " привел себя в порядок"), run - 1);
    if (run > 1) {
      EXPECT_EQ(journal->TransactBank(1).Version(), static_cast<int32_t>(last));
    }
    for (int k = 0; k < 2; ++k) Append(*journal, ++last);
    EXPECT_EQ(journal->TransactBank(1).Version(), -1) << "a bank being written is dirty on disk";
    // no Close: the run is killed
  }
  auto journal = Open();
  EXPECT_TRUE(journal->Clean());
  EXPECT_EQ(journal->Version(), last);
  EXPECT_EQ(ReadAll(*journal), Range(1, last));
}

TEST_F(BankJournalTest, RecordsAppendedWithoutFlushSurviveAClose) {
  auto journal = Open();
  for (uint32_t id = 1; id <= 4; ++id) Append(*journal, id, false);
  journal->CloseBanks(4);
  auto again = Open();
  EXPECT_TRUE(again->Clean());
  EXPECT_EQ(ReadAll(*again), Range(1, 4));
}

TEST_F(BankJournalTest, RepairAtLoad) {
  struct Case {
    std::string name;
    std::vector<uint32_t> ids;
    // changes the closed bank file (whole: its bytes; record: start of each record, 1-based body positions)
    std::function<void(const std::string& path, const std::vector<int64_t>& starts)> damage;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"extra bytes after the last record",
       {1, 2, 3},
       [](const std::string& path, const std::vector<int64_t>&) {
         WriteBytesAt(path, FileSize(path), std::string(100, '\x7F'));
       },
       {1, 2, 3}},
      {"file ends inside the last record the head names",
       {1, 2, 3},
       [](const std::string& path, const std::vector<int64_t>& starts) {
         ASSERT_EQ(::truncate(path.c_str(), 1024 + starts[2] - 1 + 20), 0);
       },
       {1, 2}},
      {"the only record is cut",
       {1},
       [](const std::string& path, const std::vector<int64_t>&) { ASSERT_EQ(::truncate(path.c_str(), 1024 + 30), 0); },
       {}},
      {"head names no record",
       {1, 2},
       [](const std::string& path, const std::vector<int64_t>&) { WriteBytesAt(path, 90, "0       "); },
       {}},
      {"head names a place inside a record",
       {1, 2, 3},
       [](const std::string& path, const std::vector<int64_t>& starts) {
         WriteBytesAt(path, 90, std::to_string(starts[1] + 5) + "   ");
       },
       {1, 2, 3}},
      {"head names a place beyond the file",
       {1, 2, 3},
       [](const std::string& path, const std::vector<int64_t>&) { WriteBytesAt(path, 90, "9999999 "); },
       {1, 2, 3}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "r" + std::to_string(++n) + "/";
    std::vector<int64_t> starts;
    {
      auto journal = CreateBlock<TQxsTransactBlock>(folder, comm_.get());
      for (uint32_t id : c.ids) {
        TBlob blob(PackedTransaction(id, PayloadFor(id)));
        journal->Append(id, blob.blob, true);
        starts.push_back(journal->TransactBank(1).LastWritten());
      }
      journal->CloseBanks(static_cast<int32_t>(c.ids.back()));
    }
    c.damage(folder + "00001.qxj", starts);
    auto journal = CreateBlock<TQxsTransactBlock>(folder, comm_.get());
    EXPECT_EQ(ReadAll(*journal), c.kept);
    if (c.kept.empty()) {
      EXPECT_TRUE(journal->IsEmpty()) << "an emptied bank is deleted by the block's repair";
      EXPECT_FALSE(FileExists(folder + "00001.qxj"));
    } else {
      EXPECT_TRUE(journal->Clean());
      EXPECT_EQ(journal->LastID(), c.kept.back());
      // The file ends right behind the last kept record.
      TQXTransactBank& bank = journal->TransactBank(1);
      EXPECT_EQ(bank.BodySize(),
                starts[c.kept.size() - 1] - 1 + 12 + static_cast<int64_t>(Expected(c.kept.back()).size()));
    }
    // Appending goes on behind what was kept.
    uint32_t next = c.kept.empty() ? 1 : c.kept.back() + 1;
    TBlob blob(PackedTransaction(next, PayloadFor(next)));
    journal->Append(next, blob.blob, true);
    std::vector<uint32_t> after = c.kept;
    after.push_back(next);
    EXPECT_EQ(ReadAll(*journal), after);
  }
}

TEST_F(BankJournalTest, TruncateAcrossBanks) {
  SmallBanks(64);
  auto journal = Open();
  for (uint32_t id = 1; id <= 40; ++id) Append(*journal, id);
  ASSERT_GE(journal->BankCount(), 3);
  // To the last ID: nothing goes.
  EXPECT_EQ(journal->Truncate(40), 0);
  EXPECT_EQ(ReadAll(*journal), Range(1, 40));
  // To an ID inside the second bank: the later banks go, the second is cut.
  const uint32_t second_first = journal->TransactBank(2).FirstID();
  const uint32_t second_last = journal->TransactBank(2).LastID();
  const uint32_t cut = (second_first + second_last) / 2;
  const std::string third = journal->Bank(3).Path();
  EXPECT_EQ(journal->Truncate(cut), static_cast<int32_t>(40 - cut));
  EXPECT_EQ(journal->BankCount(), 2);
  EXPECT_FALSE(FileExists(third));
  EXPECT_EQ(journal->LastID(), cut);
  EXPECT_EQ(journal->TransactBank(2).Version(), static_cast<int32_t>(cut));
  EXPECT_EQ(ReadAll(*journal), Range(1, cut));
  EXPECT_EQ(journal->FindByID(cut + 1), nullptr);
  // Outside the journal: logged, nothing removed.
  EXPECT_EQ(journal->Truncate(cut + 5), 0);
  EXPECT_TRUE(LoggedContaining("Усечение журнала транзакций не возможно"));
  EXPECT_EQ(CountLines("транзакции блока: 1->" + std::to_string(cut) + ", номер переданной транзакции " +
                       std::to_string(cut + 5)),
            1);
  // The journal goes on behind the cut, and reopens whole.
  Append(*journal, cut + 1);
  journal->CloseBanks(static_cast<int32_t>(cut + 1));
  auto again = Open();
  EXPECT_TRUE(again->Clean());
  EXPECT_EQ(ReadAll(*again), Range(1, cut + 1));
}

TEST_F(BankJournalTest, SeekToAndReadOn) {
  SmallBanks(64);
  auto journal = Open();
  for (uint32_t id = 10; id <= 50; ++id) Append(*journal, id);
  ASSERT_GE(journal->BankCount(), 3);
  struct Case {
    uint32_t id;
    uint32_t next;  // what NextTransaction yields then; 0 for nothing
  } cases[] = {{3, 10}, {9, 10}, {10, 11}, {journal->TransactBank(2).FirstID(), journal->TransactBank(2).FirstID() + 1},
               {journal->TransactBank(1).LastID(), journal->TransactBank(1).LastID() + 1}, {49, 50}, {50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    journal->SeekTo(c.id);
    if (c.next == 0) {
      EXPECT_FALSE(journal->NextTransaction());
    } else {
      ASSERT_TRUE(journal->NextTransaction());
      EXPECT_EQ(journal->CursorID(), c.next);
      EXPECT_EQ(RawBytes(journal->CursorRecord()), Expected(c.next));
    }
  }
  EXPECT_EQ(RaisedText([&] { journal->SeekTo(51); }), "Не удалось спозиционироваться на транзакцию");
}

TEST_F(BankJournalTest, AnEmptyBankMakesTheJournalUncleanAndIsDeleted) {
  ForceDirectories(Folder());
  CreateBank<TQXTransactBank>(Folder() + "00001.qxj", comm_.get())->Close(0);
  auto journal = Open();
  EXPECT_TRUE(journal->IsEmpty());
  EXPECT_FALSE(FileExists(Folder() + "00001.qxj"));
  EXPECT_TRUE(journal->Clean());
}

// The last record is answered from memory after an append; every change of the bank (a cut back,
// a first-record read through the same buffer, the next append) gives the record it now ends with.
TEST_F(BankJournalTest, TheLastRecordFollowsAppendsAndCuts) {
  auto journal = Open();
  for (uint32_t id = 1; id <= 5; ++id) {
    Append(*journal, id, id % 2 == 0);
    EXPECT_EQ(RawBytes(journal->LastRecordCached()), Expected(id));
  }
  EXPECT_EQ(journal->Truncate(3), 2);
  EXPECT_EQ(RawBytes(journal->LastRecordCached()), Expected(3));
  TQXTransactBank& bank = journal->TransactBank(1);
  EXPECT_EQ(RawBytes(bank.FirstRecord()), Expected(1));
  EXPECT_EQ(RawBytes(bank.LastRecord()), Expected(3));
  Append(*journal, 4);
  EXPECT_EQ(RawBytes(journal->LastRecordCached()), Expected(4));
  journal.reset();  // left as a crash leaves it: the repair at load keeps what was flushed
  auto again = Open();
  EXPECT_EQ(RawBytes(again->LastRecordCached()), Expected(4));
}

TEST_F(BankJournalTest, LastRecordCachedAndFindByID) {
  Write({1, 2, 3});
  auto journal = Open();
  EXPECT_EQ(journal->LastReadRecord(), nullptr);
  EXPECT_EQ(RawBytes(journal->LastRecordCached()), Expected(3));
  EXPECT_EQ(RawBytes(journal->LastReadRecord()), Expected(3));
  TBlob two(journal->FindByID(2));
  EXPECT_EQ(two.Bytes(), Expected(2));
  EXPECT_EQ(journal->FindByID(7), nullptr);
}

}  // namespace
}  // namespace qx::enterprise
