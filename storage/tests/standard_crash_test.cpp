// Kills a writer process at random moments, 200 times. The writer appends transactions to a journal
// block and object records to an objects block, flushing each, and now and then compresses the
// objects block into an archive block. After every kill: every transaction the writer reported is read
// back in order, byte for byte; every object record it reported reads back byte for byte; the blocks
// open; and every finished archive bank inflates to a prefix of its work bank.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/tests/kill_loop.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

constexpr int kKills = 200;

struct TReport {
  uint32_t id;
  uint32_t bank;
  int64_t cluster;
};

void SetGeometry(TQxsCommunicator& comm) {
  comm.ClusterSize = 64;
  comm.ClustersPerBank = 1024;  // 63 KiB of body per bank
}

// The bytes the writer stores for an ID, made once.
const std::string& Expected(std::vector<std::string>& cache, uint32_t id, bool object) {
  if (cache.size() <= id) cache.resize(id + 1);
  if (cache[id].empty()) {
    TBlob blob(PackedTransaction(id, object ? PayloadFor(0x10000000ull + id, 300) : PayloadFor(id)));
    cache[id] = blob.Bytes();
  }
  return cache[id];
}

[[noreturn]] void RunWriter(const std::string& dir, int report) {
  try {
    TQxsCommunicator comm(nullptr, nullptr);
    SetGeometry(comm);
    auto journal = CreateBlock<TQxsTransactBlock>(dir + "journal/", &comm);
    auto data = CreateBlock<TQxsObjectsBlock>(dir + "data/", &comm);
    auto archive = CreateBlock<TQxsObjectsBlock>(dir + "arc/", &comm);
    data->SyncTo(kCopyCompress, *archive, 14);
    for (;;) {
      const uint32_t id = journal->Version() + 1;
      {
        TBlob t(PackedTransaction(id, PayloadFor(id)));
        journal->Append(id, t.blob, true);
      }
      TQXStoreBank* last = data->LastBank();
      if (last == nullptr || last->BodySize() >= comm.BankCapacity()) last = &data->NewBank();
      TReport r{id, static_cast<uint32_t>(data->BankCount()), last->BodyClusters() + 1};
      {
        TBlob o(PackedTransaction(id, PayloadFor(0x10000000ull + id, 300)));
        data->WriteObjAt(static_cast<int>(r.bank), r.cluster, id, o.blob);
      }
      last->Flush();
      if (::write(report, &r, sizeof r) != sizeof r) ::_exit(3);
      if (id % 4 == 0) data->SyncTo(kCopyCompress, *archive, 14);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer failed: %s\n", e.what());
  }
  ::_exit(2);
}

// A kill keeps the page cache, so what the test proves does not depend on the medium; a memory file
// system, where there is one, only spares it the waits for the device.
class StandardCrashTest : public TStandardTest {
protected:
  void SetUp() override {
    TStandardTest::SetUp();
    folder_ = dir_;
    if (DirectoryExists("/dev/shm")) {
      char name[] = "/dev/shm/qxcrashXXXXXX";
      if (::mkdtemp(name) != nullptr) folder_ = std::string(name) + "/";
    }
  }
  void TearDown() override {
    if (folder_ != dir_) std::filesystem::remove_all(folder_);
    TStandardTest::TearDown();
  }
  std::string folder_;
};

TEST_F(StandardCrashTest, EveryReportedTransactionAndRecordSurvivesAKill) {
  std::vector<TReport> reported;
  uint32_t last_reported = 0;
  std::mt19937 random(20261217u);
  std::uniform_int_distribution<int> delay_us(0, 10000);
  int archive_banks_checked = 0;
  std::vector<std::string> transactions;
  std::vector<std::string> objects;

  // Writers are forked by a small process made now, while this one is small.
  qx::testing::TForkServer server([&](int report) { RunWriter(folder_, report); });
  ASSERT_TRUE(server.Started());
  const int reports = server.ReportFd();

  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const pid_t pid = server.Launch();
    ASSERT_GT(pid, 0);
    TReport r;
    auto drain = [&] {
      while (::read(reports, &r, sizeof r) == sizeof r) {
        reported.push_back(r);
        last_reported = r.id;
      }
    };
    // Every other round counts its delay from the writer's first report, so that a loaded machine,
    // where opening the blocks alone can outlast the delay, still kills writers in the middle of writing.
    if (round % 2 == 1) {
      const uint32_t before = last_reported;
      pollfd ready{reports, POLLIN, 0};
      for (int waited = 0; last_reported == before && waited < 100; ++waited) {
        ::poll(&ready, 1, 100);
        drain();
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    const int status = server.Reap();
    ASSERT_NE(status, -1);
    drain();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";

    TQxsCommunicator comm(nullptr, nullptr);
    SetGeometry(comm);
    {
      auto journal = CreateBlock<TQxsTransactBlock>(folder_ + "journal/", &comm);
      ASSERT_TRUE(journal->Clean());
      ASSERT_GE(journal->LastID(), last_reported);
      uint32_t expected = 0;
      journal->ResetAll();
      while (journal->NextTransaction()) {
        ++expected;
        ASSERT_EQ(journal->CursorID(), expected);
        ASSERT_TRUE(RawBytes(journal->CursorRecord()) == Expected(transactions, expected, false)) << "transaction " << expected;
      }
      ASSERT_EQ(expected, journal->LastID());
    }
    auto data = CreateBlock<TQxsObjectsBlock>(folder_ + "data/", &comm);
    for (const TReport& rep : reported) {
      ASSERT_LE(rep.bank, static_cast<uint32_t>(data->BankCount()));
      TBlob got(data->ReadObjAt(static_cast<int>(rep.bank), rep.cluster));
      ASSERT_TRUE(got.Bytes() == Expected(objects, rep.id, true)) << "record " << rep.id;
    }
    auto archive = CreateBlock<TQxsObjectsBlock>(folder_ + "arc/", &comm);
    for (int i = 1; i <= archive->BankCount(); ++i) {
      TQXStoreBank& bank = archive->Bank(i);
      if (bank.Version() == -1) continue;  // being copied when the writer died
      TQXStoreBank* work = data->FindBank(bank.FileName());
      ASSERT_NE(work, nullptr) << bank.FileName();
      const std::string packed = FileBytes(bank.Path()).substr(1024);
      const TZBuffer body = ZDecompressBuf(packed.data(), static_cast<int32_t>(packed.size()));
      const std::string inflated(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(body.size()));
      const std::string work_body = FileBytes(work->Path()).substr(1024);
      ASSERT_LE(inflated.size(), work_body.size());
      ASSERT_TRUE(work_body.compare(0, inflated.size(), inflated) == 0) << "archive bank " << bank.FileName();
      ++archive_banks_checked;
    }
  }
  EXPECT_GT(last_reported, 50u) << "the writer hardly wrote";
  EXPECT_GT(archive_banks_checked, 0);
  std::printf("[ crash ] %d kills, %u transactions reported, %d archive banks checked\n", kKills, last_reported,
              archive_banks_checked);
}

}  // namespace
}  // namespace qx::enterprise
