// The work area: placement of new and rewritten records, dead clusters, the descriptor tables, the
// integrity rule and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/standard/work_area.h"
#include "storage/tests/standard_store_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

class WorkAreaTest : public TStandardTest {
protected:
  void SetUp() override {
    TStandardTest::SetUp();
    comm_->ClusterSize = 64;
    comm_->ClustersPerBank = 116;  // 100 data clusters per bank
    data_version_ = 7;
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
  }
  void TearDown() override {
    area_.reset();
    TStandardTest::TearDown();
  }

  // Writes an object whose record takes the clusters.
  void WriteOfClusters(TIDO ido, int64_t clusters) {
    TBlob obj(ObjectOfClusters(*comm_, ido, clusters));
    ASSERT_NE(obj.blob, nullptr);
    area_->WriteObject(ido, obj.blob);
  }
  void Reopen() {
    area_->CloseArea();
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
  }
  uint32_t Bank(uint32_t global) const { return comm_->BankOfCluster(global); }
  uint32_t Cluster(uint32_t global) const { return comm_->ClusterInBank(global); }

  std::unique_ptr<TQxsWorkArea> area_;
};

TEST_F(WorkAreaTest, FirstWriteMakesBankOneHotAndAppendsThere) {
  TBlob obj(PackedObject(5, "first"));
  area_->WriteObject(5, obj.blob);
  EXPECT_EQ(area_->HotBank(), 1u);
  EXPECT_EQ(CountLines("Кипящий банк теперь -> 1"), 1);
  EXPECT_EQ(area_->LocationOf(5), comm_->GlobalCluster(1, 1));
  TBlob back(area_->ReadObject(5));
  EXPECT_EQ(back.Bytes(), obj.Bytes());
  EXPECT_TRUE(area_->HasObject(5));
  EXPECT_FALSE(area_->HasObject(6));
}

struct TRewriteCase {
  const char* name;
  bool reopen_between;  // the record lies in a bank not open for writing
  int64_t before;
  int64_t after;
  bool stays;
  uint32_t dead;     // dead clusters of bank 1 afterwards
  int64_t hole;      // clusters of the hole record behind a record that stays, 0 for none
};

TEST_F(WorkAreaTest, RewritesStayOrMove) {
  const TRewriteCase cases[] = {
      {"smaller in the hot bank", false, 5, 2, true, 3, 3},
      {"equal in the hot bank", false, 4, 4, true, 0, 0},
      {"larger in the hot bank", false, 2, 5, false, 2, 0},
      {"smaller in a bank not open for writing", true, 5, 2, false, 5, 0},
  };
  TIDO ido = 10;
  for (const TRewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    area_.reset();
    std::filesystem::remove_all(dir_ + "work/");
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
    WriteOfClusters(ido, c.before);
    WriteOfClusters(ido + 1, 2);  // a neighbour behind it
    if (c.reopen_between) Reopen();
    const uint32_t was = area_->LocationOf(ido);
    TBlob fresh(ObjectOfClusters(*comm_, ido, c.after));
    area_->WriteObject(ido, fresh.blob);
    const uint32_t now = area_->LocationOf(ido);
    EXPECT_EQ(now == was, c.stays);
    EXPECT_EQ(area_->DeadClusters(1), c.dead);
    TBlob back(area_->ReadObject(ido));
    EXPECT_EQ(back.Bytes(), fresh.Bytes());
    TBlob neighbour(area_->ReadObject(ido + 1));
    EXPECT_NE(neighbour.blob, nullptr);
    if (c.hole != 0) {
      TRecordPrefix prefix;
      ASSERT_TRUE(area_->Objects().ReadPrefixAt(1, Cluster(now) + c.after, prefix));
      EXPECT_TRUE(TQxsCommunicator::IsHole(prefix));
      EXPECT_EQ(prefix.ObjSize, static_cast<uint32_t>(c.hole));
    }
    if (!c.stays) {
      EXPECT_EQ(Cluster(now), static_cast<uint32_t>(c.before + 3));  // behind the neighbour
    }
    ido += 10;
  }
}

// Rewrites of every size, deletions, reads, the optimizer's moves and reopens in a random order,
// with a record cache that keeps everything and with one that keeps next to nothing: every read
// answers what was written last, and both runs leave the same records in the same places with the
// same dead clusters (a cached size of a replaced record counts exactly as its prefix does).
TEST_F(WorkAreaTest, CachedRecordsNeverOutliveTheirPlaceOrSize) {
  constexpr TIDO kObjects = 24;
  std::vector<std::vector<uint32_t>> runs;
  for (const int64_t budget : {TQxsRecordCache::kBudget, int64_t{600}}) {
    SCOPED_TRACE(budget);
    area_.reset();
    std::filesystem::remove_all(dir_ + "work/");
    auto open = [&] {
      area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get(), budget);
      area_->Load();
    };
    open();
    std::map<TIDO, std::string> model;
    std::vector<uint32_t> seen;  // places and dead clusters at each check
    int64_t moves = 0;
    std::mt19937 random(17);
    auto check_all = [&](int step) {
      SCOPED_TRACE(step);
      for (TIDO ido = 1; ido <= kObjects; ++ido) {
        auto it = model.find(ido);
        ASSERT_EQ(area_->HasObject(ido), it != model.end()) << ido;
        seen.push_back(area_->LocationOf(ido));
        if (it == model.end()) continue;
        TBlob back(area_->ReadObject(ido));
        ASSERT_EQ(back.Bytes(), it->second) << ido;
      }
      for (int b = 1; b <= area_->Objects().BankCount(); ++b) seen.push_back(area_->DeadClusters(static_cast<uint32_t>(b)));
    };
    for (int step = 1; step <= 600; ++step) {
      const TIDO ido = static_cast<TIDO>(random() % kObjects + 1);
      const uint32_t op = random() % 10;
      if (op < 5) {
        TBlob obj(ObjectOfClusters(*comm_, ido, 2 + static_cast<int64_t>(random() % 6)));
        ASSERT_NE(obj.blob, nullptr);
        area_->WriteObject(ido, obj.blob);
        model[ido] = obj.Bytes();
      } else if (op == 5 && model.count(ido) != 0) {
        area_->DeleteObject(ido);
        model.erase(ido);
      } else if (op < 8 && model.count(ido) != 0) {
        TBlob back(area_->ReadObject(ido));
        ASSERT_EQ(back.Bytes(), model[ido]) << "step " << step;
      } else {
        for (int i = 0; i < 20 && area_->Step(); ++i) {
        }
      }
      if (step % 150 == 0) {
        moves += area_->MoveCount();
        area_->CloseArea();
        open();
      }
      if (step % 25 == 0) check_all(step);
    }
    EXPECT_GT(moves, 0) << "the optimizer moved records";
    EXPECT_LE(area_->RecordCache().Bytes(), std::max<int64_t>(budget, 1000));
    runs.push_back(seen);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(WorkAreaTest, DeletingTwiceLogsTheWarningAndCountsTheClustersOnce) {
  WriteOfClusters(3, 4);
  area_->DeleteObject(3);
  EXPECT_FALSE(area_->HasObject(3));
  EXPECT_EQ(area_->DeadClusters(1), 4u);
  area_->DeleteObject(3);
  EXPECT_EQ(area_->DeadClusters(1), 4u);
  EXPECT_EQ(CountLines("Warning. Освобождение дескриптора 3. Размещение объекта уже = 0."), 1);
  EXPECT_NE(RaisedText([&] { TBlob b(area_->ReadObject(3)); }), "");
}

TEST_F(WorkAreaTest, ClosedAreaIsIntegralAndKeepsItsTables) {
  WriteOfClusters(1, 2);
  WriteOfClusters(MakeIDO(kIDOList, 1), 3);
  area_->DeleteObject(1);
  WriteOfClusters(2, 2);
  Reopen();
  EXPECT_TRUE(area_->Integral) << area_->Status;
  EXPECT_EQ(area_->Version(), 7u);
  EXPECT_FALSE(area_->HasObject(1));
  EXPECT_TRUE(area_->HasObject(2));
  EXPECT_TRUE(area_->HasObject(MakeIDO(kIDOList, 1)));
  EXPECT_EQ(area_->DeadClusters(1), 2u);
  EXPECT_EQ(area_->IndexTable().ObjectCount(), 2u);
  EXPECT_EQ(area_->IndexTable().ListCount(), 1u);
}

TEST_F(WorkAreaTest, AreaWithoutListsIsIntegralToo) {
  WriteOfClusters(1, 2);
  Reopen();
  EXPECT_TRUE(area_->Integral) << area_->Status;
}

TEST_F(WorkAreaTest, WrittenAreaIsUncleanUntilClosed) {
  WriteOfClusters(1, 2);
  Reopen();
  WriteOfClusters(2, 2);
  // Dropped without CloseArea, as a crash leaves it.
  area_.reset();
  area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
  EXPECT_FALSE(area_->Integral);
}

// A session that changes no entry of the object index (a rewrite in place, a list alone, a commit
// that writes nothing) still closes the area whole at its new version: every block carries it.
TEST_F(WorkAreaTest, SessionThatLeavesTheObjectIndexAloneClosesIntegral) {
  struct TCase {
    const char* name;
    TIDO ido;  // 0: the commit writes no object
  };
  const TCase cases[] = {
      {"an object rewritten in place", 1},
      {"a list rewritten", MakeIDO(kIDOList, 1)},
      {"nothing written", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    area_.reset();
    std::filesystem::remove_all(dir_ + "work/");
    data_version_ = 7;
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
    WriteOfClusters(1, 2);
    WriteOfClusters(MakeIDO(kIDOList, 1), 2);
    Reopen();
    ASSERT_TRUE(area_->Integral) << area_->Status;
    // The next commit, as the store makes it: the journal marks the area modified, then the objects.
    data_version_ = 8;
    area_->MarkModified();
    if (c.ido != 0) {
      const uint32_t was = area_->LocationOf(c.ido);
      WriteOfClusters(c.ido, 2);
      if (c.ido == 1) {
        EXPECT_EQ(area_->LocationOf(c.ido), was);  // the last bank is open for writing
      }
    }
    Reopen();
    EXPECT_TRUE(area_->Integral) << area_->Status;
    EXPECT_EQ(area_->Version(), 8u);
    EXPECT_EQ(area_->ObjIndex().Version(), 8u);
  }
}

TEST_F(WorkAreaTest, EmptyObjectsBlockAndWrongBankCountAreNotIntegral) {
  EXPECT_FALSE(area_->Integral);
  EXPECT_EQ(area_->Status, "ок");
  // Three object banks, then the map is made to count two.
  for (TIDO ido = 1; ido <= 3; ++ido) WriteOfClusters(ido, 100);  // one full bank each
  ASSERT_EQ(area_->Objects().BankCount(), 3);
  Reopen();
  ASSERT_TRUE(area_->Integral) << area_->Status;
  area_->Map().SetObjBankCount(2);
  area_->Map().CloseBanks(7);
  area_->Map().Reload();
  area_->CheckIntegrity();
  EXPECT_FALSE(area_->Integral);
}

TEST_F(WorkAreaTest, DamagedIndexGivesErrorsOrWholeRecords) {
  for (TIDO ido = 1; ido <= 20; ++ido) WriteOfClusters(ido, 2 + ido % 3);
  Reopen();
  const std::string index = area_->ObjIndex().Bank(1).Path();
  const uint32_t cases[] = {0xFFFFFFFFu, comm_->GlobalCluster(1, 2), comm_->GlobalCluster(1, 200),
                            comm_->GlobalCluster(7, 1), comm_->GlobalCluster(1, 1)};
  for (uint32_t wrong : cases) {
    SCOPED_TRACE(wrong);
    area_.reset();
    std::string entries;
    for (TIDO ido = 1; ido <= 20; ++ido) entries += qx::personal::testing::LE32(wrong);
    WriteBytesAt(index, 1024, entries);
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
    for (TIDO ido = 1; ido <= 20; ++ido) {
      PObj read = nullptr;
      const std::string error = RaisedText([&] { read = area_->ReadObject(ido); });
      TBlob got(read);
      // Either an error or a whole record of the store (whose IDO the store checks against the one asked).
      if (error.empty()) {
        EXPECT_NE(CustomObjGetID(got.blob), 0u);
      }
    }
  }
}

TEST_F(WorkAreaTest, DescriptorTableGrowsToCoverAnyNumber) {
  TQxsDatTable table(comm_.get());
  table.Set(100000, 42);
  EXPECT_EQ(table.ObjectCapacity(), 100000u);
  EXPECT_EQ(table.ObjectCount(), 100000u);
  EXPECT_EQ(table.Get(100000), 42u);
  // Far beyond the end, as a rolled-back session that took many IDOs leaves it.
  table.Set(350001, 43);
  EXPECT_EQ(table.ObjectCapacity(), 400000u);
  EXPECT_EQ(table.Get(350001), 43u);
  EXPECT_EQ(table.Get(350002), 0u);
  table.Set(MakeIDO(kIDOList, 7), 9);
  EXPECT_EQ(table.ListCount(), 7u);
  EXPECT_EQ(table.Get(MakeIDO(kIDOList, 7)), 9u);
}

// Save writes back only the entries changed since the last Load or Save (and those the blocks do
// not hold yet): what a later Load reads must be the whole table, whichever entries changed, near
// the borders of the table's chunks too.
TEST_F(WorkAreaTest, SavedDescriptorTablesReadBackWhateverChanged) {
  std::vector<uint32_t> expected(108000, 0);
  uint32_t count = 105000;
  std::mt19937 random(5);
  auto set = [&](TQxsDatTable& table, uint32_t n, uint32_t global) {
    table.Set(n, global);
    expected[n - 1] = global;
  };
  auto read_back = [&](const std::string& what) {
    TQxsDatTable table(comm_.get());
    table.Load(area_->ObjIndex(), area_->ListIndex());
    ASSERT_EQ(table.ObjectCount(), count) << what;
    for (uint32_t n = 1; n <= count; ++n) ASSERT_EQ(table.Get(n), expected[n - 1]) << what << " " << n;
  };
  {
    TQxsDatTable table(comm_.get());
    for (uint32_t n = 1; n <= count; ++n) set(table, n, n * 3);
    table.Save(area_->ObjIndex(), area_->ListIndex());
  }
  read_back("first save");
  const std::vector<uint32_t> edges = {1, 1024, 1025, 99328, 99999, 100000, 100001, 100351, 100352, 104999, 105000};
  for (int round = 0; round < 3; ++round) {
    TQxsDatTable table(comm_.get());
    table.Load(area_->ObjIndex(), area_->ListIndex());
    for (uint32_t n : edges) set(table, n, random());
    for (int k = 0; k < 50; ++k) set(table, 1 + random() % count, random());
    // New entries behind the saved ones.
    for (uint32_t k = 0; k < 1000; ++k) {
      ++count;
      set(table, count, count);
    }
    table.Save(area_->ObjIndex(), area_->ListIndex());
    read_back("round " + std::to_string(round));
  }
}

TEST_F(WorkAreaTest, ClearStorageLogsAndEmptiesTheBlocks) {
  WriteOfClusters(1, 2);
  Reopen();
  area_->ClearStorage("проверка");
  EXPECT_FALSE(area_->HasBanks());
  EXPECT_EQ(CountLines("Очистка данных: Рабочая область(проверка)"), 1);
}

}  // namespace
}  // namespace qx::enterprise
