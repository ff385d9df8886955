// Cuts the power under a registry file at its flushes (platform/power_cut.h). The registry changes
// its file in place through a mapping, and a flush is its only durability point: a state where the
// last flush's pages were all kept or all lost must read back exactly as the registry stood at one
// of the two flushes; a state where they were torn may be refused as damaged, but never read out
// of bounds (the sanitizer build runs this) or crash.
#include "foundation/registry/registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>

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

void RunRegistryWorkload(const std::string& folder) {
  auto reg = std::make_unique<TRegistry>();
  reg->SetFileName(RegName(folder));
  if (!reg->Open()) throw std::runtime_error("open failed");
  TContent content;
  for (uint32_t b = 1, batches = Batches(); b <= batches; ++b) {
    ApplyBatch(b, content, reg.get());
    if (!reg->Flush()) throw std::runtime_error("flush failed");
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

struct TRegistryCuts {
  int64_t refused = 0;  // torn states the registry refused as damaged
  int64_t torn_read = 0;  // torn states that opened but read as neither flush
};

TEST(RegistryPowerCutTest, FlushedValuesSurviveACut) {
  TRegistryCuts figures;
  TPowerCutCase c;
  c.name = "registry";
  c.workload = RunRegistryWorkload;
  c.check = [&figures](const std::string& folder, int64_t acked, uint64_t seed) -> std::string {
    const bool strict = seed <= 1;  // the last flush's pages all lost or all kept
    TRegistry reg;
    reg.SetFileName(RegName(folder));
    reg.SetCreateMissing(false);
    if (!FileExists(RegName(folder))) return acked == 0 ? "" : "the registry file is gone";
    if (!reg.Open()) {
      if (strict) return "refused a state of whole flushes";
      ++figures.refused;
      return "";
    }
    reg.CheckFile();
    TContent got = ReadContent(reg);
    reg.Close();
    if (got == ContentAfter(static_cast<uint32_t>(acked)) || got == ContentAfter(static_cast<uint32_t>(acked) + 1))
      return "";
    if (!strict) {
      ++figures.torn_read;
      return "";
    }
    return "reads as neither flush " + std::to_string(acked) + " nor the next";
  };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 4, 0));
  RecordProperty("refused_torn_states", static_cast<int>(figures.refused));
  RecordProperty("torn_states_read", static_cast<int>(figures.torn_read));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states; torn states refused %lld, read %lld\n",
              static_cast<long long>(report.sync_points), static_cast<long long>(report.cuts),
              static_cast<long long>(report.states), static_cast<long long>(figures.refused),
              static_cast<long long>(figures.torn_read));
  EXPECT_GE(report.sync_points, 2 * static_cast<int64_t>(Batches()));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << text;
}

// A flush that fails answers false, and what it did not make durable is not taken for durable: a cut
// right after it leaves the registry as the last flush that answered true left it (or as the failed
// one would have, had the pages reached the device anyway).
TEST(RegistryPowerCutTest, AFailedFlushAnswersFalse) {
  // The flushes of 40 batches: the new file's folder, then msync and fdatasync of each batch.
  for (int64_t nth = 1; nth <= 81; ++nth) {
    SCOPED_TRACE("flush " + std::to_string(nth));
    const std::string work = PowerCutScratchFolder();
    const std::string folder = work + "reg";
    ForceDirectories(folder);
    TPowerCut::Start(folder);
    TPowerCut::InjectFault(TPowerCut::fkFlush, nth, nth % 2 == 0 ? EIO : ENOSPC);
    uint32_t acked = 0;
    bool failed = false;
    {
      TRegistry reg;
      reg.SetFileName(RegName(folder));
      if (!reg.Open()) {
        failed = true;  // the new file's entry could not be made durable
      } else {
        TContent content;
        for (uint32_t b = 1; b <= 40 && !failed; ++b) {
          ApplyBatch(b, content, &reg);
          if (reg.Flush()) {
            acked = b;
          } else {
            failed = true;
          }
        }
      }
      TPowerCut::Materialise(work + "cut", 0);
      TPowerCut::ClearFaults();
    }
    TPowerCut::Stop();
    EXPECT_TRUE(failed);
    EXPECT_EQ(acked, nth < 2 ? 0 : static_cast<uint32_t>((nth - 2) / 2));
    if (acked > 0) {
      TRegistry reg;
      reg.SetFileName(RegName(work + "cut"));
      reg.SetCreateMissing(false);
      ASSERT_TRUE(reg.Open());
      TContent got = ReadContent(reg);
      EXPECT_TRUE(got == ContentAfter(acked) || got == ContentAfter(acked + 1));
      reg.Close();
    }
    std::filesystem::remove_all(work);
  }
}

}  // namespace
}  // namespace qx
