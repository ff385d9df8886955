// The work area's optimizer: which banks it packs and dissolves, how it fills a gap, truncation of a
// bank whose clusters are all dead, and stopping it while a step runs. Steps are driven one by one
// here; the stress test runs them on the optimizer's thread against a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/byte_order.h"
#include "storage/standard/work_area.h"
#include "storage/tests/standard_store_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

class OptimizerTest : public TStandardTest {
protected:
  void SetUp() override {
    TStandardTest::SetUp();
    comm_->ClusterSize = 128;
    comm_->ClustersPerBank = 108;  // 100 data clusters per bank
    data_version_ = 3;
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
  }
  void TearDown() override {
    area_.reset();
    TStandardTest::TearDown();
  }

  std::string Payload(TIDO ido) const { return "p" + std::to_string(ido); }
  // Objects of one cluster each.
  void WriteSmall(TIDO from, TIDO to) {
    for (TIDO ido = from; ido <= to; ++ido) {
      TBlob obj(PackedObject(ido, Payload(ido)));
      ASSERT_EQ(comm_->RecordClusters(obj.blob), 1);
      area_->WriteObject(ido, obj.blob);
    }
  }
  void Reopen() {
    area_->CloseArea();
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
  }
  int RunToIdle() {
    int steps = 0;
    while (area_->Step() && steps < 100000) ++steps;
    return steps;
  }
  uint32_t BankOf(TIDO ido) { return comm_->BankOfCluster(area_->LocationOf(ido)); }

  std::unique_ptr<TQxsWorkArea> area_;
};

struct TThresholdCase {
  uint32_t bank;
  int dead;
  bool packs;
};

TEST_F(OptimizerTest, ThresholdsOfFourBanks) {
  // Bank 1 packs above 5 % dead space, bank 4 above 5 % + 3 × 25 % / 4 = 23.75 %.
  const TThresholdCase cases[] = {{1, 5, false}, {1, 6, true}, {4, 23, false}, {4, 24, true}, {2, 13, true}};
  for (const TThresholdCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bank " << c.bank << " dead " << c.dead);
    area_.reset();
    std::filesystem::remove_all(dir_ + "work/");
    area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
    area_->Load();
    WriteSmall(1, 400);
    ASSERT_EQ(area_->Objects().BankCount(), 4);
    Reopen();
    for (int k = 0; k < c.dead; ++k) area_->DeleteObject(100 * (c.bank - 1) + 1 + static_cast<TIDO>(k));
    EXPECT_EQ(area_->NeedsPacking(c.bank), c.packs);
  }
}

TEST_F(OptimizerTest, HotBankIsNeverTargetNorSource) {
  WriteSmall(1, 150);  // bank 1 full, bank 2 half and hot
  ASSERT_EQ(area_->HotBank(), 2u);
  for (TIDO ido = 101; ido <= 140; ++ido) area_->DeleteObject(ido);
  EXPECT_FALSE(area_->NeedsPacking(2));
  EXPECT_FALSE(area_->Step());
  EXPECT_FALSE(LoggedContaining("Упаковка банка"));
  for (TIDO ido = 1; ido <= 30; ++ido) area_->DeleteObject(ido);
  RunToIdle();
  EXPECT_EQ(CountLines("Упаковка банка -> 1"), 1);
  EXPECT_FALSE(LoggedContaining("Расформирование банка -> 2"));
  for (TIDO ido = 141; ido <= 150; ++ido) EXPECT_EQ(BankOf(ido), 2u) << ido;
}

TEST_F(OptimizerTest, GapOfTenFilledWithSevenLeavesAHoleOfThree) {
  TBlob a(ObjectOfClusters(*comm_, 1, 10));
  TBlob c(ObjectOfClusters(*comm_, 2, 7));
  ASSERT_NE(a.blob, nullptr);
  ASSERT_NE(c.blob, nullptr);
  area_->WriteObject(1, a.blob);
  area_->WriteObject(2, c.blob);
  Reopen();
  area_->DeleteObject(1);
  ASSERT_TRUE(area_->NeedsPacking(1));
  RunToIdle();
  EXPECT_EQ(area_->LocationOf(2), comm_->GlobalCluster(1, 1));
  TRecordPrefix prefix;
  ASSERT_TRUE(area_->Objects().ReadPrefixAt(1, 8, prefix));
  EXPECT_TRUE(TQxsCommunicator::IsHole(prefix));
  EXPECT_EQ(prefix.ObjSize, 3u);
  TBlob back(area_->ReadObject(2));
  EXPECT_EQ(back.Bytes(), c.Bytes());
  // 17 clusters used, 7 of them live.
  EXPECT_EQ(area_->DeadClusters(1), 10u);
  EXPECT_EQ(area_->MoveCount(), 1);
}

TEST_F(OptimizerTest, DissolvedBankIsTruncatedAndEveryObjectSurvives) {
  WriteSmall(1, 210);  // banks 1 and 2 full, bank 3 holds 10
  ASSERT_EQ(area_->Objects().BankCount(), 3);
  Reopen();
  std::map<TIDO, bool> live;
  for (TIDO ido = 1; ido <= 210; ++ido) live[ido] = true;
  for (TIDO ido = 1; ido <= 100; ido += 2) {
    area_->DeleteObject(ido);
    live[ido] = false;
  }
  for (TIDO ido = 101; ido <= 180; ++ido) {
    area_->DeleteObject(ido);
    live[ido] = false;
  }
  RunToIdle();
  EXPECT_EQ(CountLines("Упаковка банка -> 1"), 1);
  EXPECT_EQ(CountLines("Расформирование банка -> 2"), 1);
  EXPECT_FALSE(LoggedContaining("Внимание! Карта банка"));  // the counts kept by the moves were right
  EXPECT_EQ(area_->Objects().Bank(2).BodySize(), 0);
  EXPECT_EQ(area_->DeadClusters(2), 0u);
  // Bank 1 holds its 50 live records and the 20 of bank 2 at its start; the rest of it is dead.
  EXPECT_EQ(area_->DeadClusters(1), 30u);
  for (const auto& [ido, alive] : live) {
    SCOPED_TRACE(ido);
    ASSERT_EQ(area_->HasObject(ido), alive);
    if (!alive) continue;
    TBlob back(area_->ReadObject(ido));
    EXPECT_EQ(PayloadOf(back.blob), Payload(ido));
    if (ido <= 180) {
      EXPECT_LE(comm_->ClusterInBank(area_->LocationOf(ido)), 70u);
    }
    EXPECT_NE(BankOf(ido), 2u);
  }
  // What was moved is read back after closing, from the banks alone.
  Reopen();
  EXPECT_TRUE(area_->Integral) << area_->Status;
  for (const auto& [ido, alive] : live) {
    if (!alive) continue;
    TBlob back(area_->ReadObject(ido));
    EXPECT_EQ(PayloadOf(back.blob), Payload(ido));
  }
}

TEST_F(OptimizerTest, AllDeadTargetIsTruncatedThenFilledByAppendsFromItsStart) {
  WriteSmall(1, 210);
  Reopen();
  for (TIDO ido = 1; ido <= 100; ++ido) area_->DeleteObject(ido);
  for (TIDO ido = 101; ido <= 170; ++ido) area_->DeleteObject(ido);
  RunToIdle();
  // Bank 1 lost its body, then took the 30 live records of bank 2 at its end, one after the other.
  for (TIDO ido = 171; ido <= 200; ++ido) {
    EXPECT_EQ(area_->LocationOf(ido), comm_->GlobalCluster(1, ido - 170)) << ido;
    TBlob back(area_->ReadObject(ido));
    EXPECT_EQ(PayloadOf(back.blob), Payload(ido));
  }
  EXPECT_EQ(area_->Objects().Bank(1).BodyClusters(), 30);
  EXPECT_EQ(area_->DeadClusters(1), 0u);
  EXPECT_EQ(area_->Objects().Bank(2).BodySize(), 0);
  EXPECT_FALSE(LoggedContaining("Внимание! Карта банка"));
}

TEST_F(OptimizerTest, DamagedMapCountCostsNoLiveRecord) {
  WriteSmall(1, 210);
  Reopen();
  // The map says bank 2 is all dead while every record in it is live.
  uint8_t entries[12] = {};
  PutLE32(entries + 4, 100);
  area_->Map().Write(entries, 12, 0);
  area_->Map().CloseBanks(3);
  area_ = std::make_unique<TQxsWorkArea>(dir_ + "work/", comm_.get());
  area_->Load();
  ASSERT_EQ(area_->DeadClusters(2), 100u);
  RunToIdle();
  EXPECT_TRUE(LoggedContaining("Внимание! Карта банка 2: мертвых кластеров 100, по записям 0"));
  EXPECT_EQ(area_->DeadClusters(2), 0u);
  EXPECT_NE(area_->Objects().Bank(2).BodySize(), 0);
  for (TIDO ido = 1; ido <= 210; ++ido) {
    TBlob back(area_->ReadObject(ido));
    EXPECT_EQ(PayloadOf(back.blob), Payload(ido));
  }
}

TEST_F(OptimizerTest, StopWaitsForTheRunningStep) {
  WriteSmall(1, 120);
  Reopen();
  for (TIDO ido = 1; ido <= 20; ++ido) area_->DeleteObject(ido);
  std::atomic<bool> stopped{false};
  std::thread stopper;
  {
    TLockGuard hold(area_->Lock());
    area_->StartOptimizer();
    for (int i = 0; i < 5000 && !area_->OptimizerBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(area_->OptimizerBusy());
    stopper = std::thread([&] {
      area_->StopOptimizer();
      stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(stopped.load());
  }
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(area_->OptimizerRunning());
  EXPECT_EQ(CountLines("Упаковка банка -> 1"), 1);  // the step that was waiting ran to its end
}

TEST_F(OptimizerTest, ThreadPacksInTheBackground) {
  WriteSmall(1, 210);
  Reopen();
  for (TIDO ido = 101; ido <= 190; ++ido) area_->DeleteObject(ido);
  area_->StartOptimizer();
  // Bank 2 is packed: its 10 live records slide to its start.
  for (int i = 0; i < 5000 && area_->MoveCount() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  area_->StopOptimizer();
  EXPECT_EQ(area_->MoveCount(), 10);
  for (TIDO ido = 191; ido <= 200; ++ido) {
    TBlob back(area_->ReadObject(ido));
    EXPECT_EQ(PayloadOf(back.blob), Payload(ido));
    EXPECT_EQ(area_->LocationOf(ido), comm_->GlobalCluster(2, ido - 190));
  }
}

}  // namespace
}  // namespace qx::enterprise
