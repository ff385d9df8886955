// Cuts the power under the file blob store at its sync points (platform/power_cut.h): every blob,
// version and check-out that returned must be there after the cut, byte for byte, and nothing of a
// half-done one may read back as data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/blob/blob_store.h"

namespace qx {
namespace {

struct TBlobModel {
  std::vector<std::string> versions;
  int32_t checked_out_by = 0;
};
using TStoreModel = std::vector<TBlobModel>;  // blob ID - 1

std::string Content(uint32_t op) {
  std::string text((op * 977) % 3000 + 1, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (op + i * 7) % 26);
  return text;
}

TQXFileBlobValue Value(const std::string& text) {
  TQXFileBlobValue value;
  value.SetText(text);
  return value;
}

// Operation op: every third adds a blob; the others check a blob out, or check it back in with a
// new version.
void ApplyOp(uint32_t op, TStoreModel& model, TQXFileBlobStore* store) {
  const int32_t user = static_cast<int32_t>(op % 3 + 1);
  if (op % 3 == 1 || model.empty()) {
    model.push_back(TBlobModel{{Content(op)}, 0});
    if (store) store->AddBlob(Value(Content(op)), user, 0);
    return;
  }
  const size_t index = (op * 7) % model.size();
  TBlobModel& blob = model[index];
  const int32_t id = static_cast<int32_t>(index + 1);
  if (blob.checked_out_by == 0) {
    blob.checked_out_by = user;
    if (store) store->GetBlob(id)->CheckOut(user, 0);
  } else {
    blob.versions.push_back(Content(op));
    const int32_t by = blob.checked_out_by;
    blob.checked_out_by = 0;
    if (store) store->GetBlob(id)->CheckIn(Value(Content(op)), by, 0);
  }
}

TStoreModel ModelAfter(uint32_t ops) {
  TStoreModel model;
  for (uint32_t op = 1; op <= ops; ++op) ApplyOp(op, model, nullptr);
  return model;
}

TStoreModel ReadModel(TQXFileBlobStore& store) {
  TStoreModel model;
  for (int32_t id = 1, last = store.HighestBlobID(); id <= last; ++id) {
    std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(id);
    TBlobModel b;
    b.checked_out_by = blob->CheckOutUser();
    for (int32_t number = 0; blob->NextVersion(number);) {
      std::unique_ptr<TQXBlobValueCustom> value = blob->VersionByNumber(number)->GetValue();
      b.versions.push_back(static_cast<TQXFileBlobValue&>(*value).Bytes());
    }
    model.push_back(std::move(b));
  }
  return model;
}

// The store must read as it stood after the last operation that returned, except that the one in
// flight may show: a blob being added may exist without its version yet, a blob being checked in may
// be free before its new version is there. Every version that is there is whole.
std::string Compare(const TStoreModel& got, const TStoreModel& before, const TStoreModel& after) {
  if (got.size() < before.size() || got.size() > after.size())
    return std::to_string(got.size()) + " blobs, expected " + std::to_string(before.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const TBlobModel& g = got[i];
    const std::string where = "blob " + std::to_string(i + 1) + ": ";
    if (i >= before.size()) {
      // Being added.
      if (!g.versions.empty() && g.versions != after[i].versions) return where + "a torn first version";
      continue;
    }
    const TBlobModel& b = before[i];
    const TBlobModel& a = after[i];
    if (g.versions == b.versions && g.checked_out_by == b.checked_out_by) continue;
    if (g.versions == a.versions && (g.checked_out_by == a.checked_out_by || g.checked_out_by == b.checked_out_by))
      continue;
    // A check-in clears the mark before it adds the version.
    if (g.versions == b.versions && g.checked_out_by == a.checked_out_by) continue;
    return where + std::to_string(g.versions.size()) + " versions, out to " + std::to_string(g.checked_out_by) +
           "; expected " + std::to_string(b.versions.size()) + ", out to " + std::to_string(b.checked_out_by);
  }
  return "";
}

uint32_t Ops() { return PowerCutFullRun() ? 200 : 40; }

std::string Root(const std::string& folder) { return IncludeTrailingPathDelimiter(folder) + "store"; }

// The store as a start finds it: its model, and a check-out list that says what the blobs' marks say.
std::string CheckedModel(const std::string& folder, int64_t acked) {
  try {
    TQXFileBlobStore store(Root(folder));
    store.StartWork();
    const TStoreModel got = ReadModel(store);
    std::vector<int32_t> marked;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i].checked_out_by != 0) marked.push_back(static_cast<int32_t>(i + 1));
    const std::vector<int32_t> listed = store.CheckedOutAll();
    store.StopWork();
    if (listed != marked)
      return "the check-out list holds " + std::to_string(listed.size()) + " blobs, the marks " + std::to_string(marked.size());
    return Compare(got, ModelAfter(static_cast<uint32_t>(acked)), ModelAfter(static_cast<uint32_t>(acked) + 1));
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

TEST(BlobStorePowerCutTest, EveryReturnedChangeSurvivesACut) {
  TPowerCutCase c;
  c.name = "blobs";
  c.workload = [](const std::string& folder) {
    TQXFileBlobStore store(Root(folder));
    store.StartWork();
    TStoreModel model;
    for (uint32_t op = 1, ops = Ops(); op <= ops; ++op) {
      ApplyOp(op, model, &store);
      PowerCutAck();
    }
    store.StopWork();
  };
  c.check = [](const std::string& folder, int64_t acked, uint64_t) { return CheckedModel(folder, acked); };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(0, 4, 60));
  RecordProperty("sync_points", static_cast<int>(report.sync_points));
  RecordProperty("states", static_cast<int>(report.states));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.cuts), static_cast<long long>(report.states));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << report.failure_count << " of " << report.states << text;
}

// The nth write, flush or rename fails: no operation returns after it, and what returned before it
// is there in the folder as it is and after a cut right then.
TEST(BlobStorePowerCutTest, AFailedWriteFlushOrRenameIsNeverReportedDone) {
  const uint32_t ops = 30;
  auto run = [ops](const std::string& folder, int64_t& acked) {
    TQXFileBlobStore store(Root(folder));
    store.StartWork();
    TStoreModel model;
    for (uint32_t op = 1; op <= ops; ++op) {
      ApplyOp(op, model, &store);
      acked = op;
    }
    store.StopWork();
  };
  int64_t counts[3];
  {
    const std::string work = PowerCutScratchFolder();
    TPowerCut::Start(work);
    int64_t acked = 0;
    run(work, acked);
    for (int k = 0; k < 3; ++k) counts[k] = TPowerCut::Count(static_cast<TPowerCut::TFaultKind>(k));
    TPowerCut::Stop();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
  const char* const names[] = {"write", "flush", "rename"};
  for (int k = 0; k < 3; ++k) {
    const int64_t step = PowerCutFullRun() ? 1 : std::max<int64_t>(1, counts[k] / 20);
    for (int64_t nth = 1; nth <= counts[k]; nth += step) {
      SCOPED_TRACE(std::string(names[k]) + " " + std::to_string(nth) + " of " + std::to_string(counts[k]));
      const std::string work = PowerCutScratchFolder();
      ForceDirectories(work + "blobs");
      TPowerCut::Start(work + "blobs");
      TPowerCut::InjectFault(static_cast<TPowerCut::TFaultKind>(k), nth, nth % 2 == 0 ? EIO : ENOSPC);
      int64_t acked = 0;
      bool raised = false;
      try {
        run(work + "blobs", acked);
      } catch (const std::exception&) {
        raised = true;
      }
      EXPECT_TRUE(raised) << "the run went through although an operation failed";
      TPowerCut::Materialise(work + "cut", 0);
      TPowerCut::Stop();
      EXPECT_EQ(CheckedModel(work + "blobs", acked), "");
      EXPECT_EQ(CheckedModel(work + "cut", acked), "");
      std::error_code ec;
      std::filesystem::remove_all(work, ec);
    }
  }
  std::printf("faults: %lld writes, %lld flushes, %lld renames in the run\n", static_cast<long long>(counts[0]),
              static_cast<long long>(counts[1]), static_cast<long long>(counts[2]));
}

}  // namespace
}  // namespace qx
