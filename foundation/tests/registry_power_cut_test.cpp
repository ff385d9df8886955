// Cuts the power under a registry file at its flushes (platform/power_cut.h). A flush is the
// registry's only durability point and goes through a side file: every state a cut can leave, torn
// writes included, must open and read back exactly, byte for byte, as the file stood after the last
// flush that returned true or after the flush that was running.
#include "foundation/registry/registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <memory>
#include <string>

#include "foundation/files/syslog.h"
#include "foundation/registry/flush_journal.h"
#include "foundation/tests/side_file_damage.h"
#include "platform/files.h"
#include "platform/power_cut.h"

namespace qx {
namespace {

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// "key\name" -> value text ("i:<n>" or "s:<text>") after batch b.
using TContent = std::map<std::string, std::string>;

const char* const kKeys[] = {"", "Settings", "Settings\\Forms", "Users\\Admin", "Users\\Guest"};

// Batch b writes a few values (strings of changing length, integers) and deletes one now and then.
void ApplyBatch(uint32_t b, TContent& content, TRegistry* reg) {
  uint64_t h = Mix(b);
  int count = 1 + static_cast<int>(h % 6);
  for (int i = 0; i < count; ++i) {
    uint64_t r = Mix(h + static_cast<uint64_t>(i));
    std::string key = kKeys[r % 5];
    std::string name = "v" + std::to_string((r >> 8) % 12);
    std::string full = key + "\\" + name;
    if ((r >> 16) % 7 == 0) {
      content.erase(full);
      if (reg) {
        int32_t handle = key.empty() ? 0 : reg->CreateKey(0, key);
        reg->DeleteValue(handle, name);
        if (handle != 0) reg->CloseKey(handle);
      }
      continue;
    }
    bool integer = (r >> 20) % 3 == 0;
    int32_t number = static_cast<int32_t>(r >> 32);
    std::string text(static_cast<size_t>((r >> 24) % 700), static_cast<char>('a' + b % 26));
    // An integer value cannot replace a string one of the same name and back: keep each name's kind.
    integer = name.back() < '5';
    content[full] = integer ? "i:" + std::to_string(number) : "s:" + text;
    if (reg) {
      int32_t handle = key.empty() ? 0 : reg->CreateKey(0, key);
      bool ok = integer ? reg->WriteInteger(handle, name, number) : reg->WriteString(handle, name, text);
      if (!ok) throw std::runtime_error("write failed");
      if (handle != 0) reg->CloseKey(handle);
    }
  }
}

TContent ContentAfter(uint32_t batches) {
  TContent content;
  for (uint32_t b = 1; b <= batches; ++b) ApplyBatch(b, content, nullptr);
  return content;
}

std::string RegName(const std::string& folder) { return IncludeTrailingPathDelimiter(folder) + "test.reg"; }

// What the registry holds of the names the workload uses.
TContent ReadContent(TRegistry& reg) {
  TContent content;
  for (const char* key : kKeys) {
    int32_t handle = *key == '\0' ? 0 : reg.OpenKey(0, key);
    if (handle < 0) continue;
    for (int n = 0; n < 12; ++n) {
      std::string name = "v" + std::to_string(n);
      std::string full = std::string(key) + "\\" + name;
      int32_t number;
      std::string text;
      if (name.back() < '5') {
        if (reg.ReadInteger(handle, name, number)) content[full] = "i:" + std::to_string(number);
      } else if (reg.ReadString(handle, name, text)) {
        content[full] = "s:" + text;
      }
    }
    if (handle != 0) reg.CloseKey(handle);
  }
  return content;
}

uint32_t Batches() { return PowerCutFullRun() ? 400 : 40; }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes after each flush that returned (index = batches flushed). The workload is the
// same in every run, so every run writes the same bytes.
std::mutex g_images_mutex;
std::map<uint32_t, std::string> g_images;

void NoteImage(uint32_t batch, const std::string& folder) {
  std::string bytes = FileBytes(RegName(folder));
  std::lock_guard<std::mutex> lock(g_images_mutex);
  g_images[batch] = std::move(bytes);
}

bool IsImage(uint32_t batch, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_images_mutex);
  auto it = g_images.find(batch);
  return it != g_images.end() && it->second == bytes;
}

void RunRegistryWorkload(const std::string& folder) {
  auto reg = std::make_unique<TRegistry>();
  reg->SetFileName(RegName(folder));
  if (!reg->Open()) throw std::runtime_error("open failed");
  TContent content;
  for (uint32_t b = 1, batches = Batches(); b <= batches; ++b) {
    ApplyBatch(b, content, reg.get());
    if (!reg->Flush()) throw std::runtime_error("flush failed");
    NoteImage(b, folder);
    PowerCutAck();
    if (b % 15 == 0) {
      reg->Close();
      reg = std::make_unique<TRegistry>();
      reg->SetFileName(RegName(folder));
      if (!reg->Open()) throw std::runtime_error("reopen failed");
    }
  }
  reg->Close();
}

// "" when the registry in folder opens and reads as flush acked or acked + 1 left it, values and
// bytes; else what is wrong.
std::string CheckFlushed(const std::string& folder, int64_t acked) {
  if (!FileExists(RegName(folder))) return acked == 0 ? "" : "the registry file is gone";
  const auto batch = static_cast<uint32_t>(acked);
  {
    TRegistry reg;
    reg.SetFileName(RegName(folder));
    reg.SetCreateMissing(false);
    if (!reg.Open()) return "refused after flush " + std::to_string(acked);
    if (!reg.CheckFile()) return "damaged heap after flush " + std::to_string(acked);
    TContent got = ReadContent(reg);
    reg.Close();
    if (got != ContentAfter(batch) && got != ContentAfter(batch + 1))
      return "reads as neither flush " + std::to_string(acked) + " nor the next";
  }
  if (FileExists(FlushJournalName(RegName(folder)))) return "the side file outlived an open";
  const std::string bytes = FileBytes(RegName(folder));
  // Before the first flush the file is empty; opening it wrote a fresh registry.
  if (acked == 0 && !IsImage(1, bytes)) return "";
  if (!IsImage(batch, bytes) && !IsImage(batch + 1, bytes))
    return "bytes differ from flush " + std::to_string(acked) + " and the next";
  return "";
}

TEST(RegistryPowerCutTest, EveryCutReadsAsAFlush) {
  TPowerCutCase c;
  c.name = "registry";
  c.workload = RunRegistryWorkload;
  c.check = [](const std::string& folder, int64_t acked, uint64_t) { return CheckFlushed(folder, acked); };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 4, 0));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.cuts), static_cast<long long>(report.states));
  EXPECT_GE(report.sync_points, 2 * static_cast<int64_t>(Batches()));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << text;
}

// A flush that fails answers false, and what it did not make durable is not taken for durable: a cut
// right after it leaves the registry as the last flush that answered true left it, or as the failed
// one would have (its side file was complete). Every seed, torn writes included.
TEST(RegistryPowerCutTest, AFailedFlushAnswersFalse) {
  // The flushes of 40 batches: the new file's folder, then per batch that changed something the side
  // file, its folder and the registry file (118 in all); the last ones fail nothing.
  {
    // The bytes of every flush, the failing one's included, from a run without faults.
    const std::string work = PowerCutScratchFolder();
    TRegistry reg;
    reg.SetFileName(RegName(work));
    ASSERT_TRUE(reg.Open());
    TContent content;
    for (uint32_t b = 1; b <= 40; ++b) {
      ApplyBatch(b, content, &reg);
      ASSERT_TRUE(reg.Flush());
      NoteImage(b, work);
    }
    reg.Close();
    std::filesystem::remove_all(work);
  }
  for (int64_t nth = 1; nth <= 121; ++nth) {
    SCOPED_TRACE("flush " + std::to_string(nth));
    const std::string work = PowerCutScratchFolder();
    const std::string folder = work + "reg";
    ForceDirectories(folder);
    TPowerCut::Start(folder);
    TPowerCut::InjectFault(TPowerCut::fkFlush, nth, nth % 2 == 0 ? EIO : ENOSPC);
    uint32_t acked = 0;
    bool failed = false;
    int64_t flushes = 0;
    {
      TRegistry reg;
      reg.SetFileName(RegName(folder));
      if (!reg.Open()) {
        failed = true;  // the new file's entry could not be made durable
      } else {
        TContent content;
        for (uint32_t b = 1; b <= 40 && !failed; ++b) {
          ApplyBatch(b, content, &reg);
          const int64_t before = TPowerCut::Count(TPowerCut::fkFlush);
          const bool ok = reg.Flush();
          // The flush fails exactly when one of its own syncs was the failing one.
          EXPECT_EQ(ok, !(before < nth && nth <= TPowerCut::Count(TPowerCut::fkFlush))) << "batch " << b;
          if (ok) {
            acked = b;
          } else {
            failed = true;
          }
        }
      }
      for (uint64_t seed = 0; seed < 4; ++seed)
        TPowerCut::Materialise(work + "cut" + std::to_string(seed), seed);
      flushes = TPowerCut::Count(TPowerCut::fkFlush);
      TPowerCut::ClearFaults();
    }
    TPowerCut::Stop();
    EXPECT_EQ(failed, nth <= flushes);
    if (acked > 0) {
      for (uint64_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_EQ(CheckFlushed(work + "cut" + std::to_string(seed), acked), "");
      }
    }
    std::filesystem::remove_all(work);
  }
}

// A close whose flush fails does not pass for a clean one: the side file stays, and the next open
// completes the flush.
TEST(RegistryPowerCutTest, AFailedFlushAtCloseIsRepairedAtTheNextOpen) {
  const std::string work = PowerCutScratchFolder();
  const std::string folder = work + "reg";
  ForceDirectories(folder);
  TContent content;
  SysLogShutdown();
  SysLogInit(kSysLogToFile, work + "close.log", "");
  {
    TRegistry reg;
    reg.SetFileName(RegName(folder));
    ASSERT_TRUE(reg.Open());
    ApplyBatch(1, content, &reg);
    ASSERT_TRUE(reg.Flush());
    ApplyBatch(2, content, &reg);
    TPowerCut::Start(folder);
    TPowerCut::InjectFault(TPowerCut::fkFlush, 3, EIO);  // the registry file's sync
    reg.Close();
    TPowerCut::Materialise(work + "cut", 0);
    TPowerCut::Stop();
  }
  SysLogShutdown();
  const std::string log = FileBytes(work + "close.log");
  EXPECT_NE(log.find("Registry: Ошибка: реестр " + ExpandFileName(RegName(folder))), std::string::npos) << log;
  EXPECT_TRUE(FileExists(FlushJournalName(RegName(folder))));
  for (const std::string& at : {folder, work + "cut"}) {
    SCOPED_TRACE(at);
    TRegistry reg;
    reg.SetFileName(RegName(at));
    ASSERT_TRUE(reg.Open());
    EXPECT_EQ(ReadContent(reg), ContentAfter(2));
    reg.Close();
    EXPECT_FALSE(FileExists(FlushJournalName(RegName(at))));
  }
  std::filesystem::remove_all(work);
}

// After a flush whose in-place writes failed the file holds some of them; a later flush must not
// trust its old picture of the file: a value put back as it was flushed before is written again.
TEST(RegistryPowerCutTest, AFlushAfterAFailedOneRewritesWhatTheFailedOneLeft) {
  const std::string work = PowerCutScratchFolder();
  const std::string name = RegName(work);
  {
    TRegistry reg;
    reg.SetFileName(name);
    ASSERT_TRUE(reg.Open());
    ASSERT_TRUE(reg.WriteString(0, "v", std::string(600, 'a')));
    ASSERT_TRUE(reg.Flush());
    ASSERT_TRUE(reg.WriteString(0, "v", std::string(600, 'b')));
    TPowerCut::Start(work);
    TPowerCut::InjectFault(TPowerCut::fkFlush, 3, EIO);  // after the in-place writes
    EXPECT_FALSE(reg.Flush());
    TPowerCut::ClearFaults();
    TPowerCut::Stop();
    ASSERT_TRUE(reg.WriteString(0, "v", std::string(600, 'a')));
    EXPECT_TRUE(reg.Flush());
    reg.Close();
  }
  TRegistry reg;
  reg.SetFileName(name);
  ASSERT_TRUE(reg.Open());
  std::string text;
  EXPECT_TRUE(reg.ReadString(0, "v", text));
  EXPECT_EQ(text, std::string(600, 'a'));
  reg.Close();
  std::filesystem::remove_all(work);
}

// Side files planted by hand: a complete one repairs whatever the in-place writes left; a torn or
// damaged one is dropped and the file read as it is.
TEST(RegistryPowerCutTest, OpenAppliesAWholeSideFileAndDropsATornOne) {
  for (const testing::TSideFileCase& c : testing::kSideFileCases) {
    const uint32_t expect = c.Applied ? 2 : 1;  // batches the store reads as
    SCOPED_TRACE(c.Name);
    const std::string work = PowerCutScratchFolder();
    const std::string folder = work + "reg";
    ForceDirectories(folder);
    const std::string name = RegName(folder);
    const std::string journal = FlushJournalName(name);
    TContent content;
    std::string flushed;
    {
      TRegistry reg;
      reg.SetFileName(name);
      ASSERT_TRUE(reg.Open());
      ApplyBatch(1, content, &reg);
      for (int i = 0; i < 40; ++i) reg.WriteString(0, "pad" + std::to_string(i), std::string(300, 'p'));
      ASSERT_TRUE(reg.Flush());
      flushed = FileBytes(name);
      for (int i = 0; i < 40; ++i) reg.DeleteValue(0, "pad" + std::to_string(i));
      ApplyBatch(2, content, &reg);
      TPowerCut::Start(folder);
      // Write 1 is the side file; a failed write 2 keeps the registry file untouched, a failed
      // sync 3 comes after the in-place writes.
      if (c.StoreWritten)
        TPowerCut::InjectFault(TPowerCut::fkFlush, 3, EIO);
      else
        TPowerCut::InjectFault(TPowerCut::fkWrite, 2, EIO);
      ASSERT_FALSE(reg.Flush());
      TPowerCut::ClearFaults();
      TPowerCut::Stop();
      ASSERT_TRUE(FileExists(journal));
      // Copy what the registry would write at close, then drop the object without it: the files
      // are taken as the cut left them.
      std::filesystem::copy_file(name, work + "store", std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(journal, work + "journal", std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::copy_file(work + "store", name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(work + "journal", journal, std::filesystem::copy_options::overwrite_existing);
    std::string store = FileBytes(name);
    if (c.StoreWritten) {
      // Torn: every other changed 512-byte sector back to the old bytes, and one sector garbage.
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
    {
      TRegistry reg;
      reg.SetFileName(name);
      ASSERT_TRUE(reg.Open());
      EXPECT_FALSE(FileExists(journal));
      EXPECT_TRUE(reg.CheckFile());
      EXPECT_EQ(ReadContent(reg), ContentAfter(expect));
      reg.Close();
    }
    if (expect == 1) {
      EXPECT_TRUE(FileBytes(name) == flushed);
    }
    std::filesystem::remove_all(work);
  }
}

}  // namespace
}  // namespace qx
