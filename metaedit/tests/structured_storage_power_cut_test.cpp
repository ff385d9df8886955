// Cuts the power under a structured storage file at its flushes (platform/power_cut.h). The storage
// flushes when it closes (and at Compact) through a side file: every state a cut can leave, torn
// writes included, must open and read exactly, byte for byte, as the storage stood after the last
// close that finished or after the one running at the cut; a reader sees the same as a writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <map>
#include <memory>
#include <string>

#include "foundation/files/syslog.h"
#include "foundation/registry/flush_journal.h"
#include "foundation/tests/side_file_damage.h"
#include "metaedit/persist/structured_storage.h"
#include "platform/files.h"
#include "platform/power_cut.h"

namespace qx {
namespace {

using TContent = std::map<std::string, std::string>;

std::string FilePath(uint32_t folder, uint32_t file) {
  return "\\D" + std::to_string(folder) + "\\f" + std::to_string(file);
}

std::string Bytes(uint32_t session, uint32_t j) {
  std::string bytes((session * 131 + j * 577) % 2600 + 1, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((session * 31 + j * 7 + i) % 251);
  return bytes;
}

// Session k writes three files (new ones and rewrites of older ones, of changing lengths) and every
// fourth session deletes one.
void ApplySession(uint32_t k, TContent& content, IGpStructuredStorage* storage) {
  for (uint32_t j = 0; j < 3; ++j) {
    std::string path = FilePath(k % 3, (k * 7 + j) % 10);
    std::string bytes = Bytes(k, j);
    content[path] = bytes;
    if (storage) {
      if (storage->FileExists(path)) storage->Delete(path);
      auto stream = storage->OpenFile(path, kStgCreateMode);
      stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
  }
  if (k % 4 == 0) {
    std::string path = FilePath((k + 1) % 3, k % 10);
    content.erase(path);
    if (storage) storage->Delete(path);
  }
}

TContent ContentAfter(uint32_t sessions) {
  TContent content;
  for (uint32_t k = 1; k <= sessions; ++k) ApplySession(k, content, nullptr);
  return content;
}

TContent ReadContent(IGpStructuredStorage& storage) {
  TContent content;
  for (uint32_t d = 0; d < 3; ++d) {
    for (uint32_t f = 0; f < 10; ++f) {
      std::string path = FilePath(d, f);
      if (!storage.FileExists(path)) continue;
      auto stream = storage.OpenFile(path, fmOpenRead);
      std::string bytes(static_cast<size_t>(stream->Size()), '\0');
      if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      content[path] = bytes;
    }
  }
  return content;
}

std::string StoreName(const std::string& folder) { return IncludeTrailingPathDelimiter(folder) + "forms.stg"; }

uint32_t Sessions() { return PowerCutFullRun() ? 200 : 30; }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes after each flush of a session (keyed by the session; every run writes the same).
std::mutex g_images_mutex;
std::map<uint32_t, std::set<std::string>> g_images;

void NoteImage(uint32_t session, const std::string& folder) {
  std::string bytes = FileBytes(StoreName(folder));
  std::lock_guard<std::mutex> lock(g_images_mutex);
  g_images[session].insert(std::move(bytes));
}

bool IsImage(uint32_t session, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_images_mutex);
  auto it = g_images.find(session);
  return it != g_images.end() && it->second.count(bytes) > 0;
}

std::shared_ptr<IGpStructuredStorage> OpenStore(const std::string& folder) {
  std::shared_ptr<IGpStructuredStorage> storage = CreateStructuredStorage();
  const bool exists = FileExists(StoreName(folder));
  storage->Initialize(StoreName(folder), exists ? kStgOpenMode : kStgCreateMode);
  return storage;
}

// Every tenth session is closed (flushed), then compacted (which flushes first and renames the
// compacted copy into place), so that each flushed state of the session is one NoteImage saw.
// go_on, when given, may stop the session after its close.
void RunSession(uint32_t k, TContent& content, const std::string& folder, bool note_images,
                const std::function<bool()>& go_on = {}) {
  {
    std::shared_ptr<IGpStructuredStorage> storage = OpenStore(folder);
    ApplySession(k, content, storage.get());
  }  // the last reference closes and flushes
  if (k % 10 != 0 || (go_on && !go_on())) return;
  if (note_images) NoteImage(k, folder);
  std::shared_ptr<IGpStructuredStorage> storage = OpenStore(folder);
  storage->Compact();
}

void RunStorageWorkload(const std::string& folder) {
  TContent content;
  for (uint32_t k = 1, sessions = Sessions(); k <= sessions; ++k) {
    RunSession(k, content, folder, true);
    NoteImage(k, folder);
    PowerCutAck();
  }
}

// "" when the storage in folder reads, for a reader and then for a writer, as the close of session
// acked or acked + 1 left it, contents and bytes; else what is wrong.
std::string CheckClosed(const std::string& folder, int64_t acked) {
  if (!FileExists(StoreName(folder))) return acked == 0 ? "" : "the storage file is gone";
  const auto session = static_cast<uint32_t>(acked);
  const std::string journal = FlushJournalName(StoreName(folder));
  auto judge = [&](const TContent& got) -> std::string {
    if (got == ContentAfter(session) || got == ContentAfter(session + 1)) return "";
    return "reads as neither session " + std::to_string(acked) + " nor the next";
  };
  try {
    {
      std::shared_ptr<IGpStructuredStorage> storage = CreateStructuredStorage();
      storage->Initialize(StoreName(folder), fmOpenRead | fmShareDenyNone);
      if (std::string problem = judge(ReadContent(*storage)); !problem.empty()) return "reader: " + problem;
    }
    std::shared_ptr<IGpStructuredStorage> storage = CreateStructuredStorage();
    storage->Initialize(StoreName(folder), kStgOpenMode);
    if (FileExists(journal)) return "the side file outlived a writer's open";
    // Before the first close the file holds the fresh storage its creation flushed.
    const std::string bytes = FileBytes(StoreName(folder));
    if (!(acked == 0 && !IsImage(1, bytes)) && !IsImage(session, bytes) && !IsImage(session + 1, bytes))
      return "bytes differ from session " + std::to_string(acked) + " and the next (size " + std::to_string(bytes.size()) + ")";
    if (std::string problem = judge(ReadContent(*storage)); !problem.empty()) return "writer: " + problem;
  } catch (const Exception& e) {
    return std::string("raised ") + e.what();
  }
  return "";
}

TEST(StructuredStoragePowerCutTest, EveryCutReadsAsAClose) {
  TPowerCutCase c;
  c.name = "structured storage";
  c.workload = RunStorageWorkload;
  c.check = [](const std::string& folder, int64_t acked, uint64_t) { return CheckClosed(folder, acked); };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 4, 0));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.cuts), static_cast<long long>(report.states));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << text;
}

// Each sync and each write of a run of sessions fails in turn. A close cannot raise: the session
// whose close met the fault is not taken for durable, and a cut right after it (every seed) leaves
// the storage as the previous close left it, or as the failed one would have.
TEST(StructuredStoragePowerCutTest, AFailedFlushIsNotTakenForDurable) {
  constexpr uint32_t kSessions = 12;  // one Compact among them
  {
    // The bytes of every close, the failing one's included, from a run without faults.
    const std::string work = PowerCutScratchFolder();
    TContent content;
    for (uint32_t k = 1; k <= kSessions; ++k) {
      RunSession(k, content, work, true);
      NoteImage(k, work);
    }
    std::filesystem::remove_all(work);
  }
  for (TPowerCut::TFaultKind kind : {TPowerCut::fkFlush, TPowerCut::fkWrite, TPowerCut::fkRename}) {
    for (int64_t nth = 1;; ++nth) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " op " + std::to_string(nth));
      const std::string work = PowerCutScratchFolder();
      const std::string folder = work + "stg";
      ForceDirectories(folder);
      TPowerCut::Start(folder);
      TPowerCut::InjectFault(kind, nth, nth % 2 == 0 ? EIO : ENOSPC);
      uint32_t acked = 0;
      bool failed = false;
      TContent content;
      for (uint32_t k = 1; k <= kSessions && !failed; ++k) {
        const int64_t before = TPowerCut::Count(kind);
        auto hit = [&] { return before < nth && nth <= TPowerCut::Count(kind); };
        try {
          // A failed close stops the run there: a Compact after it would flush a new state.
          RunSession(k, content, folder, false, [&] { return !hit(); });
        } catch (const Exception&) {
          failed = true;  // the open or the Compact raised
        }
        if (hit()) failed = true;
        if (!failed) acked = k;
      }
      for (uint64_t seed = 0; seed < 4; ++seed) TPowerCut::Materialise(work + "cut" + std::to_string(seed), seed);
      TPowerCut::ClearFaults();
      TPowerCut::Stop();
      for (uint64_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_EQ(CheckClosed(work + "cut" + std::to_string(seed), acked), "");
      }
      std::filesystem::remove_all(work);
      if (!failed) break;  // past the last operation of the run
    }
  }
}

// A close whose flush fails cannot raise: it logs an error, leaves its side file, and the next
// writer's open completes the flush.
TEST(StructuredStoragePowerCutTest, AFailedCloseIsLoggedAndRepairedAtTheNextOpen) {
  const std::string work = PowerCutScratchFolder();
  const std::string folder = work + "stg";
  ForceDirectories(folder);
  TContent content;
  RunSession(1, content, folder, false);
  SysLogShutdown();
  SysLogInit(kSysLogToFile, work + "close.log", "");
  TPowerCut::Start(folder);
  TPowerCut::InjectFault(TPowerCut::fkFlush, 3, EIO);  // the store's sync, after the side file's two
  RunSession(2, content, folder, false);
  TPowerCut::ClearFaults();
  TPowerCut::Stop();
  SysLogShutdown();
  const std::string log = FileBytes(work + "close.log");
  EXPECT_NE(log.find("StructuredStorage: Ошибка: хранилище " + StoreName(folder)), std::string::npos) << log;
  ASSERT_TRUE(FileExists(FlushJournalName(StoreName(folder))));
  std::shared_ptr<IGpStructuredStorage> storage = OpenStore(folder);
  EXPECT_FALSE(FileExists(FlushJournalName(StoreName(folder))));
  EXPECT_EQ(ReadContent(*storage), ContentAfter(2));
  storage.reset();
  std::filesystem::remove_all(work);
}

// Side files planted by hand: a whole one completes the store (torn in place or untouched) for a
// writer and shows through for a reader; a torn or damaged one is dropped.
TEST(StructuredStoragePowerCutTest, OpenAppliesAWholeSideFileAndDropsATornOne) {
  for (const testing::TSideFileCase& c : testing::kSideFileCases) {
    const uint32_t expect = c.Applied ? 3 : 2;  // sessions the store reads as
    SCOPED_TRACE(c.Name);
    const std::string work = PowerCutScratchFolder();
    const std::string folder = work + "stg";
    ForceDirectories(folder);
    const std::string name = StoreName(folder);
    const std::string journal = FlushJournalName(name);
    TContent content;
    RunSession(1, content, folder, false);
    RunSession(2, content, folder, false);
    const std::string flushed = FileBytes(name);
    TPowerCut::Start(folder);
    // Write 1 is the side file; a failed write 2 keeps the store untouched, a failed sync 3 comes
    // after the in-place writes.
    if (c.StoreWritten)
      TPowerCut::InjectFault(TPowerCut::fkFlush, 3, EIO);
    else
      TPowerCut::InjectFault(TPowerCut::fkWrite, 2, EIO);
    RunSession(3, content, folder, false);  // the close logs the failure
    TPowerCut::ClearFaults();
    TPowerCut::Stop();
    ASSERT_TRUE(FileExists(journal));
    std::string store = FileBytes(name);
    if (c.StoreWritten) {
      // Torn: every other changed 512-byte sector back to the old bytes, one sector garbage.
      int changed = 0;
      for (size_t at = 0; at + 512 <= std::min(store.size(), flushed.size()); at += 512) {
        if (store.compare(at, 512, flushed, at, 512) == 0) continue;
        if (changed++ % 2 == 0)
          store.replace(at, 512, flushed, at, 512);
        else if (changed == 2)
          store.replace(at, 512, std::string(512, '\x5A'));
      }
      ASSERT_GT(changed, 1);
      std::ofstream(name, std::ios::binary | std::ios::trunc) << store;
    } else {
      // The side file was never whole, or the in-place writes never began: the store as flushed
      // (the failed write may have set its size already).
      std::ofstream(name, std::ios::binary | std::ios::trunc) << flushed;
    }
    testing::DamageSideFile(journal, c.Damage);
    if (!c.StoreWritten) {
      // A reader sees through a whole side file and leaves it for the writer.
      std::shared_ptr<IGpStructuredStorage> reader = CreateStructuredStorage();
      reader->Initialize(name, fmOpenRead | fmShareDenyNone);
      EXPECT_EQ(ReadContent(*reader), ContentAfter(expect));
      EXPECT_TRUE(FileExists(journal));
    }
    {
      std::shared_ptr<IGpStructuredStorage> storage = CreateStructuredStorage();
      storage->Initialize(name, kStgOpenMode);
      EXPECT_FALSE(FileExists(journal));
      if (expect == 2) {
        EXPECT_TRUE(FileBytes(name) == flushed);
      }
      EXPECT_EQ(ReadContent(*storage), ContentAfter(expect));
    }
    std::filesystem::remove_all(work);
  }
}

}  // namespace
}  // namespace qx
