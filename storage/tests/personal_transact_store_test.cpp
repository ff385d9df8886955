#include "storage/personal/transact_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal {
namespace {

using testing::BlobBytes;
using testing::FileBytes;
using testing::LE32;
using testing::LE64;
using testing::LogTexts;
using testing::MakeTransaction;
using testing::RawBytes;
using testing::TStoreFolderTest;
using testing::WriteBytesAt;
using testing::WriteFile;

// Writes the transaction and answers its bytes.
std::string Append(TCustomTransactionStore& journal, int32_t id, bool no_flush = false) {
  TObjHolder t(MakeTransaction(id, "transaction " + std::to_string(id) + std::string(static_cast<size_t>(id % 7), '+')));
  journal.Write(id, t.get(), no_flush);
  std::string bytes = BlobBytes(t.get());
  return bytes;
}

// Bounded, so that a reading that starts over fails the test instead of hanging it.
std::vector<int32_t> AllIds(TCustomTransactionStore& journal) {
  std::vector<int32_t> ids;
  for (int32_t id = 0; ids.size() < 1000 && journal.ReadNext(id);) ids.push_back(id);
  return ids;
}

// The check a head carries of the record it names (its bytes), durable being the record before it.
std::string HeadCheck(const std::string& record, int64_t durable) {
  return LE32(static_cast<uint32_t>(record.size())) + LE32(ZCrc32(record.data(), record.size())) +
         LE64(static_cast<uint64_t>(durable));
}

// A head naming the record at last; with the record's bytes, the head that checks it. rising: the
// writer saw the ids rise.
std::string JournalHead(int64_t last, const std::string& title, bool rising = false, const std::string& record = {},
                        int64_t durable = 0) {
  const std::string check = (record.empty() ? std::string(16, '\0') : HeadCheck(record, durable)) +
                            LE32(rising ? 1 : 0) + std::string(80, '\0');
  std::string head = LE32(0xFFFFFFFF) + LE64(static_cast<uint64_t>(last)) + check +
                     std::string(1, static_cast<char>(title.size())) + title;
  head.resize(205, '\0');
  return head;
}

class JournalTest : public TStoreFolderTest<> {
protected:
  std::string File() const { return dir_ + "STransactStore.qxt"; }
};

TEST_F(JournalTest, ANewJournalIsJustItsHead) {
  TUnitaryTransactStore journal(File());
  EXPECT_EQ(FileBytes(File()), JournalHead(0, "Quor Vantis Unitary Transact Store"));
  EXPECT_EQ(journal.LastID(), 0);
  EXPECT_EQ(journal.FirstID(), 0);
  int32_t id = 0;
  EXPECT_FALSE(journal.ReadNext(id));
  EXPECT_EQ(journal.Find(1), nullptr);
  EXPECT_EQ(journal.ReadLast(), nullptr);
}

TEST_F(JournalTest, RecordsAreReadBackInOrderAfterReopen) {
  std::vector<std::string> written;
  {
    TUnitaryTransactStore journal(File());
    for (int32_t id = 1; id <= 3; ++id) written.push_back(Append(journal, id));
    EXPECT_EQ(journal.WriteCount, 3);
    EXPECT_EQ(journal.LastWrittenID, 3);
    // Open, the head checks the record it names; the close leaves it without the check.
    EXPECT_EQ(FileBytes(File()).substr(0, 205),
              JournalHead(205 + written[0].size() + written[1].size(), "Quor Vantis Unitary Transact Store", true,
                          written[2], 205 + written[0].size()));
  }
  TUnitaryTransactStore journal(File());
  EXPECT_EQ(journal.LastID(), 3);
  EXPECT_EQ(journal.FirstID(), 1);
  EXPECT_EQ(RawBytes(journal.Current()), written[0]);
  int32_t id = 1;
  ASSERT_TRUE(journal.ReadNext(id));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(RawBytes(journal.Current()), written[1]);
  TObjHolder found(journal.Find(3));
  EXPECT_EQ(RawBytes(found.get()), written[2]);
  TObjHolder last(journal.ReadLast());
  EXPECT_EQ(RawBytes(last.get()), written[2]);
  EXPECT_EQ(FileBytes(File()), JournalHead(205 + written[0].size() + written[1].size(),
                                           "Quor Vantis Unitary Transact Store", true) +
                                   written[0] + written[1] + written[2]);
  EXPECT_THROW(journal.Find(4), EReadError) << "reading runs past the end of the file";
}

TEST_F(JournalTest, TruncateAfterKeepsTheRecordWithTheId) {
  TUnitaryTransactStore journal(File());
  std::string one = Append(journal, 1);
  std::string two = Append(journal, 2);
  Append(journal, 3);
  journal.TruncateAfter(2);
  EXPECT_TRUE(Logged("Файл транзакций срезается: 3 -> 2"));
  EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(journal.LastID(), 2);
  EXPECT_EQ(journal.LastRecordPosition(), static_cast<int64_t>(205 + one.size()));
  EXPECT_EQ(FileSize(File()), static_cast<int64_t>(205 + one.size() + two.size()));
  std::string three = Append(journal, 3);
  EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2, 3}));

  journal.TruncateAfter(0);
  EXPECT_EQ(FileBytes(File()), JournalHead(0, "Quor Vantis Unitary Transact Store", true));
  EXPECT_EQ(journal.LastID(), 0);
  EXPECT_EQ(AllIds(journal), std::vector<int32_t>{});
}

// Every operation that drops records lets the owner act first, while the records are all there.
TEST_F(JournalTest, BeforeCutRunsWhileTheRecordsAreStillThere) {
  const std::pair<const char*, void (*)(TUnitaryTransactStore&)> cases[] = {
      {"TruncateAfter", [](TUnitaryTransactStore& journal) { journal.TruncateAfter(1); }},
      {"Clear", [](TUnitaryTransactStore& journal) { journal.Clear(); }},
      {"Compact", [](TUnitaryTransactStore& journal) { journal.Compact(); }},
  };
  for (const auto& [name, cut] : cases) {
    SCOPED_TRACE(name);
    DeleteFile(File());
    TUnitaryTransactStore journal(File());
    journal.SetDeferredFlush(true);
    Append(journal, 1);
    Append(journal, 2);
    Append(journal, 3);  // pending: finished before the owner is asked
    int calls = 0;
    journal.BeforeCut = [&] {
      ++calls;
      EXPECT_FALSE(journal.WritePending());
      EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2, 3}));
    };
    cut(journal);
    journal.BeforeCut = nullptr;
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(JournalTest, CompactKeepsOnlyTheLastRecord) {
  std::string last;
  {
    TUnitaryTransactStore journal(File());
    journal.Compact();  // empty: nothing happens
    EXPECT_FALSE(Logged("Очистка журнала транзакций."));
    for (int32_t id = 1; id <= 100; ++id) last = Append(journal, id);
    journal.Compact();
    EXPECT_TRUE(Logged("Очистка журнала транзакций выполнена."));
    EXPECT_EQ(processed_, 1);
    EXPECT_EQ(AllIds(journal), std::vector<int32_t>{100});
    Append(journal, 101);
  }
  TUnitaryTransactStore journal(File());
  EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{100, 101}));
  EXPECT_EQ(FileBytes(File()).substr(205, last.size()), last);
  EXPECT_FALSE(FileExists(File() + "tmp"));
  EXPECT_FALSE(FileExists(File() + "new"));
}

TEST_F(JournalTest, WhatTheHeadDoesNotNameIsCutAtOpen) {
  std::string one;
  int64_t two_at = 0;
  int64_t two_size = 0;
  {
    TUnitaryTransactStore journal(File());
    one = Append(journal, 1);
    two_at = static_cast<int64_t>(205 + one.size());
    two_size = static_cast<int64_t>(Append(journal, 2, true).size());
    // Open, the file runs on with zeros written ahead; the close cuts them.
    EXPECT_GT(FileSize(File()), two_at + two_size);
    EXPECT_EQ(FileBytes(File()).substr(static_cast<size_t>(two_at + two_size), 16), std::string(16, '\0'));
  }
  EXPECT_EQ(FileSize(File()), two_at + two_size);
  // A crash while open leaves the zeros: the open cuts them as it cuts any tail.
  {
    const int64_t closed_size = FileSize(File());
    WriteBytesAt(File(), closed_size, std::string(1000, '\0'));
    TUnitaryTransactStore journal(File());
    EXPECT_EQ(FileSize(File()), closed_size);
    EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2}));
  }
  // The head update of the unflushed record never reached the device, and a torn third record
  // follows it.
  WriteBytesAt(File(), 4, LE64(205) + HeadCheck(one, 0));
  WriteBytesAt(File(), FileSize(File()), one.substr(0, 9));
  int64_t size = FileSize(File());
  TUnitaryTransactStore journal(File());
  EXPECT_TRUE(Logged(Format("Файл транзакций режется на %f Kb", static_cast<double>(size - two_at) / 1024.0)));
  EXPECT_EQ(FileSize(File()), two_at);
  EXPECT_EQ(AllIds(journal), std::vector<int32_t>{1});
  EXPECT_EQ(journal.LastID(), 1);
  Append(journal, 2);
  EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2}));
}

// With the deferred flush the head names the record only once the write is finished: by
// FinishWrite, by any later operation, or by closing the journal.
TEST_F(JournalTest, ADeferredWriteIsFinishedBeforeAnythingElse) {
  struct TCase {
    const char* name;
    void (*finish)(TUnitaryTransactStore& journal);
    int32_t last;  // the last id after it
  };
  const TCase cases[] = {
      {"FinishWrite",
       [](TUnitaryTransactStore& journal) {
         // The owner's step comes first, while the head still names the record before.
         bool called = false;
         journal.BeforeFinish = [&] {
           called = true;
           EXPECT_EQ(FileBytes(journal.FileName()).substr(4, 8), LE64(205));
         };
         journal.FinishWrite();
         EXPECT_TRUE(called);
         journal.BeforeFinish = nullptr;
       },
       2},
      {"LastID", [](TUnitaryTransactStore& journal) { EXPECT_EQ(journal.LastID(), 2); }, 2},
      {"ReadNext", [](TUnitaryTransactStore& journal) { EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2})); }, 2},
      {"Write", [](TUnitaryTransactStore& journal) { Append(journal, 3, true); }, 3},
      {"close", nullptr, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFile(File());
    int64_t two_at = 0;
    {
      TUnitaryTransactStore journal(File());
      journal.SetDeferredFlush(true);
      two_at = static_cast<int64_t>(205 + Append(journal, 1).size());
      EXPECT_TRUE(journal.WritePending());
      Append(journal, 2);  // finishes the first one
      EXPECT_TRUE(journal.WritePending());
      // The record is in the file, the head still names the one before it.
      EXPECT_EQ(FileBytes(File()).substr(4, 8), LE64(205));
      if (c.finish != nullptr) {
        c.finish(journal);
        EXPECT_FALSE(journal.WritePending());
        if (c.last == 2) {
          EXPECT_EQ(FileBytes(File()).substr(4, 8), LE64(static_cast<uint64_t>(two_at)));
        }
      }
    }
    if (c.last == 2) {
      EXPECT_EQ(FileBytes(File()).substr(4, 8), LE64(static_cast<uint64_t>(two_at)));
    }
    TUnitaryTransactStore journal(File());
    EXPECT_EQ(journal.LastID(), c.last);
  }
}

// One flush makes a record and the head that names it durable, so a power cut may keep the head
// without the whole record. The open recognises the record by the head's check and, when it is not
// whole, goes back to the record before it: that commit never returned.
TEST_F(JournalTest, ALastRecordThatIsNotWholeIsDroppedAtOpen) {
  std::string one;
  std::string two;
  std::string three;
  std::string sound;
  {
    TUnitaryTransactStore journal(File());
    one = Append(journal, 1);
    two = Append(journal, 2);
    TObjHolder long_one(MakeTransaction(3, std::string(1500, 'x')));  // spans sectors
    journal.Write(3, long_one.get(), false);
    three = BlobBytes(long_one.get());
    // What a power cut right after the commit's flush may leave: the journal as it stands while open.
    sound = FileBytes(File());
  }
  const int64_t three_at = static_cast<int64_t>(205 + one.size() + two.size());
  ASSERT_EQ(sound.substr(4, 8), LE64(static_cast<uint64_t>(three_at)));
  ASSERT_GT(three.size(), 600u);
  struct Case {
    const char* name;
    int64_t at;          // where bytes are overwritten (-1: none)
    std::string bytes;
    int64_t cut_to;      // the file's length after the damage (-1: unchanged)
    bool kept;
  } cases[] = {
      {"whole", -1, "", -1, true},
      {"never reached the device", three_at, std::string(three.size(), '\0'), -1, false},
      {"a later sector lost", three_at + 512, std::string(three.size() - 512, '\0'), -1, false},
      {"one byte differs", three_at + 300, "\x5A", -1, false},
      {"the file ends inside it", -1, "", three_at + 10, false},
      {"the file ends before it", -1, "", three_at, false},
  };
  const std::string dropped = "Последняя запись журнала транзакций не дописана (позиция " + std::to_string(three_at) + ")";
  auto dropped_logged = [&] {
    const std::vector<std::string> texts = LogTexts(dir_ + "test.log", "DataStore");
    return static_cast<int>(std::count(texts.begin(), texts.end(), dropped));
  };
  int logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(File(), sound);
    if (c.at >= 0) WriteBytesAt(File(), c.at, c.bytes);
    if (c.cut_to >= 0) TStoreFile(File()).SetSize(c.cut_to);
    {
      TUnitaryTransactStore journal(File());
      EXPECT_EQ(AllIds(journal), c.kept ? (std::vector<int32_t>{1, 2, 3}) : (std::vector<int32_t>{1, 2}));
      const int now_logged = dropped_logged();
      EXPECT_EQ(now_logged - logged, c.kept ? 0 : 1);
      logged = now_logged;
      if (!c.kept) {
        EXPECT_EQ(FileSize(File()), three_at);
        Append(journal, 4);
      }
    }
    if (!c.kept) {
      TUnitaryTransactStore journal(File());
      EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 2, 4}));
    }
  }
}

TEST_F(JournalTest, DamageFoundAtOpenIsReported) {
  std::string one;
  std::string two;
  {
    TUnitaryTransactStore journal(File());
    one = Append(journal, 1);
    two = Append(journal, 2);
  }
  const std::string sound = FileBytes(File());
  const int64_t last = static_cast<int64_t>(205 + one.size());
  struct Case {
    const char* name;
    int64_t at;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"head names a record behind the end", 4, LE64(sound.size() + 50), "DataFile.Size < ANewSize"},
      {"the named record runs past the end", last, std::string("\xFF\xFF\x00", 3), "DataFile.Size < ANewSize"},
      {"the named record has length 0", last, std::string("\0\0\0", 3), "ObjSize = 0"},
      {"the named record is not a blob", last + 4, LE32(0x7FFF), kDataDamagedText},
      {"the head names the file's head", 4, LE64(20), kDataDamagedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(File(), sound);
    // A head without a check vouches for its record: what does not hold is damage.
    WriteBytesAt(File(), 12, std::string(16, '\0'));
    WriteBytesAt(File(), c.at, c.bytes);
    try {
      TUnitaryTransactStore journal(File());
      ADD_FAILURE() << "opened";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(JournalTest, AFileOfThePreviousFormatIsConverted) {
  TObjHolder a(MakeTransaction(5, "old five"));
  TObjHolder b(MakeTransaction(6, "old six"));
  ObjPack(a.ref());
  ObjPack(b.ref());
  std::string records = RawBytes(a.get()) + RawBytes(b.get());
  WriteFile(File(), LE32(1234) + std::string(201, '\x11') + records);
  int64_t second = static_cast<int64_t>(205 + CellSize(a.get()));

  TUnitaryTransactStore journal(File());
  EXPECT_TRUE(Logged("Файл транзакций будет конвертирован в новую версию..."));
  EXPECT_TRUE(Logged("Файл транзакций успешно конвертирован."));
  EXPECT_EQ(FileBytes(File()),
            JournalHead(second, "Quor Vantis Unitary Transact Store Version = " + std::to_string(second)) + records);
  EXPECT_EQ(journal.LastID(), 6);
  EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{5, 6}));
}

TEST_F(JournalTest, AFinishedCompactionIsPutInPlaceByTheNextOpen) {
  std::string kept;
  {
    TUnitaryTransactStore fresh(File() + "new");
    kept = Append(fresh, 9);
  }
  {
    TUnitaryTransactStore journal(File());
    EXPECT_FALSE(FileExists(File() + "new"));
    EXPECT_EQ(AllIds(journal), std::vector<int32_t>{9});
  }
}

TEST_F(JournalTest, ClearAndArchive) {
  TUnitaryTransactStore journal(File());
  Append(journal, 1);
  journal.ArchiveTo(dir_ + "BackUp/x");
  EXPECT_EQ(FileBytes(dir_ + "BackUp/x/STransactStore.qxt"), FileBytes(File()));
  Append(journal, 2);
  EXPECT_EQ(journal.LastID(), 2);
  journal.Clear();
  EXPECT_EQ(processed_, 1);
  EXPECT_EQ(FileBytes(File()), JournalHead(0, "Quor Vantis Unitary Transact Store"));
  EXPECT_EQ(journal.LastID(), 0);
  Append(journal, 1);
  EXPECT_EQ(AllIds(journal), std::vector<int32_t>{1});
}

// The head tells whether its writer saw the ids rise; only a journal that does not say so has its
// records read through at open. Reading stops at a record out of sequence either way.
TEST_F(JournalTest, TheSequenceIsCheckedAtOpenUnlessTheWriterSawItRise) {
  std::string one;
  std::string two;
  std::string three;
  {
    TUnitaryTransactStore journal(File());
    one = Append(journal, 1);
    two = Append(journal, 2);
    three = Append(journal, 3);
  }
  EXPECT_EQ(FileBytes(File()).substr(28, 4), LE32(1));
  const std::string sound = FileBytes(File());
  const int64_t two_at = static_cast<int64_t>(205 + one.size());
  const int64_t three_at = two_at + static_cast<int64_t>(two.size());
  const std::pair<bool, const char*> cases[] = {{true, "the writer saw the ids rise"}, {false, "unknown"}};
  for (const auto& [rising, name] : cases) {
    SCOPED_TRACE(name);
    WriteFile(File(), sound);
    WriteBytesAt(File(), two_at + 12, LE32(7));  // record 2 now claims id 7, before record 3
    WriteBytesAt(File(), 28, LE32(rising ? 1 : 0));
    TUnitaryTransactStore journal(File());
    EXPECT_EQ(AllIds(journal), (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(FileSize(File()), rising ? static_cast<int64_t>(sound.size()) : three_at);
    EXPECT_EQ(journal.LastID(), rising ? 3 : 7);
  }
}

TEST_F(JournalTest, ARecordOutOfSequenceEndsTheJournal) {
  struct Case {
    const char* name;
    std::vector<int32_t> written;
    std::vector<int32_t> kept;
  } cases[] = {
      {"id 0 in the middle", {1, 0, 2}, {1}},
      {"ids out of order", {1, 9, -5, 4}, {1, 9}},
      {"a repeated id", {3, 3, 4}, {3}},
      {"id 0 first", {0, 1}, {}},
      {"a negative id first", {-2, 1}, {}},
  };
  auto cuts = [&] {
    int n = 0;
    for (const std::string& t : testing::LogTexts(dir_ + "test.log", "DataStore"))
      n += t.rfind("Файл транзакций режется на", 0) == 0 ? 1 : 0;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFile(File());
    std::vector<int64_t> ends;
    {
      TUnitaryTransactStore journal(File());
      for (int32_t id : c.written) {
        TObjHolder t(MakeTransaction(id, "out of sequence"));
        journal.Write(id, t.get(), false);
        ends.push_back(journal.LastRecordPosition() + ObjSize(t.get()));
      }
      // Read in the same session, before any open could cut the file.
      EXPECT_EQ(AllIds(journal), c.kept);
    }
    const int cut_before = cuts();
    TUnitaryTransactStore journal(File());
    const size_t kept = c.kept.size();
    EXPECT_EQ(cuts(), cut_before + 1);
    EXPECT_EQ(FileSize(File()), kept == 0 ? 205 : ends[kept - 1]);
    EXPECT_EQ(journal.LastRecordPosition(), kept == 0 ? 0 : kept == 1 ? 205 : ends[kept - 2]);
    EXPECT_EQ(AllIds(journal), c.kept);
    EXPECT_EQ(journal.LastID(), kept == 0 ? 0 : c.kept.back());
    EXPECT_EQ(journal.FirstID(), kept == 0 ? 0 : c.kept.front());
  }
}

}  // namespace
}  // namespace qx::personal
