// Cuts the power under the standard store's bank files at their sync points (platform/power_cut.h).
// The workload is the kill test's writer: transactions appended to a journal block, object records
// to an objects block (each flushed), the objects block compressed into an archive block now and
// then. After each cut every transaction and record that returned reads back byte for byte, the
// blocks open, and every finished archive bank inflates to a prefix of its work bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/tests/standard_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;

struct TReport {
  uint32_t id;
  uint32_t bank;
  int64_t cluster;
};

void SetGeometry(TQxsCommunicator& comm) {
  comm.ClusterSize = 64;
  comm.ClustersPerBank = 256;  // 15 KiB of body per bank: the run fills several
}

std::string TransactionBytes(uint32_t id, bool object) {
  TBlob blob(PackedTransaction(id, object ? PayloadFor(0x10000000ull + id, 300) : PayloadFor(id)));
  return blob.Bytes();
}

uint32_t Transactions() { return PowerCutFullRun() ? 400 : 60; }

void RunBankWorkload(const std::string& folder, std::vector<TReport>& reports) {
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  reports.clear();
  TQxsCommunicator comm(nullptr, nullptr);
  SetGeometry(comm);
  auto journal = CreateBlock<TQxsTransactBlock>(dir + "journal/", &comm);
  auto data = CreateBlock<TQxsObjectsBlock>(dir + "data/", &comm);
  auto archive = CreateBlock<TQxsObjectsBlock>(dir + "arc/", &comm);
  data->SyncTo(kCopyCompress, *archive, 14);
  for (uint32_t id = 1, last_id = Transactions(); id <= last_id; ++id) {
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
    reports.push_back(r);
    PowerCutAck();
    if (id % 4 == 0) data->SyncTo(kCopyCompress, *archive, 14);
  }
}

std::string CheckBanks(const std::string& folder, int64_t acked, const std::vector<TReport>& reports) {
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  TQxsCommunicator comm(nullptr, nullptr);
  SetGeometry(comm);
  {
    auto journal = CreateBlock<TQxsTransactBlock>(dir + "journal/", &comm);
    if (journal->LastID() < acked) return "the journal ends at " + std::to_string(journal->LastID());
    uint32_t expected = 0;
    journal->ResetAll();
    while (journal->NextTransaction()) {
      ++expected;
      if (journal->CursorID() != expected) return "journal record " + std::to_string(journal->CursorID()) + " out of order";
      if (RawBytes(journal->CursorRecord()) != TransactionBytes(expected, false))
        return "journal record " + std::to_string(expected) + " differs";
    }
    if (expected != journal->LastID()) return "the journal reads to " + std::to_string(expected);
  }
  auto data = CreateBlock<TQxsObjectsBlock>(dir + "data/", &comm);
  for (int64_t i = 0; i < acked; ++i) {
    const TReport& rep = reports[static_cast<size_t>(i)];
    if (rep.bank > static_cast<uint32_t>(data->BankCount())) return "bank " + std::to_string(rep.bank) + " is gone";
    TBlob got(data->ReadObjAt(static_cast<int>(rep.bank), rep.cluster));
    if (got.Bytes() != TransactionBytes(rep.id, true)) return "record " + std::to_string(rep.id) + " differs";
  }
  auto archive = CreateBlock<TQxsObjectsBlock>(dir + "arc/", &comm);
  for (int i = 1; i <= archive->BankCount(); ++i) {
    TQXStoreBank& bank = archive->Bank(i);
    if (bank.Version() == -1) continue;  // being copied at the cut
    TQXStoreBank* work = data->FindBank(bank.FileName());
    if (work == nullptr) return "archive bank " + bank.FileName() + " has no work bank";
    const std::string packed = FileBytes(bank.Path()).substr(1024);
    const TZBuffer body = ZDecompressBuf(packed.data(), static_cast<int32_t>(packed.size()));
    const std::string inflated(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(body.size()));
    const std::string work_body = FileBytes(work->Path()).substr(1024);
    if (inflated.size() > work_body.size() || work_body.compare(0, inflated.size(), inflated) != 0)
      return "archive bank " + bank.FileName() + " is no prefix of its work bank";
  }
  return "";
}

class StandardPowerCutTest : public TStandardTest {};

TEST_F(StandardPowerCutTest, EveryReturnedTransactionAndRecordSurvivesACut) {
  std::vector<TReport> reports;
  TPowerCutCase c;
  c.name = "banks";
  c.workload = [&reports](const std::string& folder) { RunBankWorkload(folder, reports); };
  c.check = [&reports](const std::string& folder, int64_t acked, uint64_t) { return CheckBanks(folder, acked, reports); };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 4, 60));
  RecordProperty("sync_points", static_cast<int>(report.sync_points));
  RecordProperty("states", static_cast<int>(report.states));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.cuts), static_cast<long long>(report.states));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << report.failure_count << " of " << report.states << text;
}

// CheckBanks with what it raises as the problem.
std::string CheckedBanks(const std::string& folder, int64_t acked, const std::vector<TReport>& reports) {
  try {
    return CheckBanks(folder, acked, reports);
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

// The nth write, flush or rename fails: the run stops at the first error (unless the store retries
// past it), and what returned before it must be there in the folder as it is and after a cut right
// then.
TEST_F(StandardPowerCutTest, AFailedWriteFlushOrRenameIsNeverReportedDone) {
  int64_t counts[3];
  std::vector<TReport> reports;
  {
    const std::string work = PowerCutScratchFolder();
    TPowerCut::Start(work);
    RunBankWorkload(work, reports);
    for (int k = 0; k < 3; ++k) counts[k] = TPowerCut::Count(static_cast<TPowerCut::TFaultKind>(k));
    TPowerCut::Stop();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
  const char* const names[] = {"write", "flush", "rename"};
  int64_t runs = 0, recovered = 0;
  for (int k = 0; k < 3; ++k) {
    const int64_t step = PowerCutFullRun() ? 1 : std::max<int64_t>(1, counts[k] / 20);
    for (int64_t nth = 1; nth <= counts[k]; nth += step) {
      SCOPED_TRACE(std::string(names[k]) + " " + std::to_string(nth) + " of " + std::to_string(counts[k]));
      const std::string work = PowerCutScratchFolder();
      const std::string folder = work + "banks";
      ForceDirectories(folder);
      TPowerCut::Start(folder);
      TPowerCut::InjectFault(static_cast<TPowerCut::TFaultKind>(k), nth, nth % 2 == 0 ? EIO : ENOSPC);
      bool raised = false;
      try {
        RunBankWorkload(folder, reports);
      } catch (const std::exception&) {
        raised = true;
      }
      // A bank's open is retried (sharing conflicts pass), which also gets past a failed write of a
      // new bank's header: then the run goes through, and the checks below must still hold.
      if (!raised) ++recovered;
      TPowerCut::Materialise(work + "cut", 0);
      TPowerCut::Stop();
      const int64_t acked = static_cast<int64_t>(reports.size());
      EXPECT_EQ(CheckedBanks(folder, acked, reports), "");
      EXPECT_EQ(CheckedBanks(work + "cut", acked, reports), "");
      ++runs;
      std::error_code ec;
      std::filesystem::remove_all(work, ec);
    }
  }
  std::printf("faults: %lld writes, %lld flushes, %lld renames in the run; %lld runs with a fault, %lld retried past it\n",
              static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), static_cast<long long>(counts[2]),
              static_cast<long long>(runs), static_cast<long long>(recovered));
}

}  // namespace
}  // namespace qx::enterprise
