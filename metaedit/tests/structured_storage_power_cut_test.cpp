// Cuts the power under a structured storage file at its flushes (platform/power_cut.h). The storage
// changes its file in place and flushes it when it closes: a state where the writes since the last
// flush were all lost or all kept must read back exactly as the storage stood after one of the two
// closes; a torn state may raise the storage's error, but never crash or read out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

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

void RunStorageWorkload(const std::string& folder) {
  TContent content;
  for (uint32_t k = 1, sessions = Sessions(); k <= sessions; ++k) {
    {
      std::shared_ptr<IGpStructuredStorage> storage = CreateStructuredStorage();
      const bool exists = FileExists(StoreName(folder));
      storage->Initialize(StoreName(folder), exists ? kStgOpenMode : kStgCreateMode);
      ApplySession(k, content, storage.get());
      if (k % 10 == 0) storage->Compact();
    }  // the last reference closes and flushes
    PowerCutAck();
  }
}

TEST(StructuredStoragePowerCutTest, ClosedSessionsSurviveACut) {
  int64_t refused = 0, torn_read = 0;
  TPowerCutCase c;
  c.name = "structured storage";
  c.workload = RunStorageWorkload;
  c.check = [&](const std::string& folder, int64_t acked, uint64_t seed) -> std::string {
    const bool strict = seed <= 1;
    if (!FileExists(StoreName(folder))) return acked == 0 ? "" : "the storage file is gone";
    TContent got;
    try {
      std::shared_ptr<IGpStructuredStorage> storage = CreateStructuredStorage();
      storage->Initialize(StoreName(folder), fmOpenRead | fmShareDenyNone);
      got = ReadContent(*storage);
    } catch (const Exception& e) {
      if (acked == 0 && FileSize(StoreName(folder)) < 1024) return "";  // made, never closed
      if (strict) return std::string("raised ") + e.what();
      ++refused;
      return "";
    }
    if (got == ContentAfter(static_cast<uint32_t>(acked)) || got == ContentAfter(static_cast<uint32_t>(acked) + 1))
      return "";
    if (!strict) {
      ++torn_read;
      return "";
    }
    return "reads as neither session " + std::to_string(acked) + " nor the next";
  };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 4, 0));
  RecordProperty("refused_torn_states", static_cast<int>(refused));
  RecordProperty("torn_states_read", static_cast<int>(torn_read));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states; torn states refused %lld, read %lld\n",
              static_cast<long long>(report.sync_points), static_cast<long long>(report.cuts),
              static_cast<long long>(report.states), static_cast<long long>(refused),
              static_cast<long long>(torn_read));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << text;
}

}  // namespace
}  // namespace qx
