// Value writes and reads through TQXRegistry on the process registry file: 100,000 per iteration.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/registry/qx_registry.h"
#include "platform/files.h"

namespace qx {
namespace {

constexpr int kValues = 100000;

// A registry file in a private folder, open as the process registry for the benchmark's life.
class BenchRegistry {
public:
  BenchRegistry() : dir_(MakePrivateTempDir("qxregbench")) {
    if (!OpenRegistryFile(dir_ + "qx.qxr")) throw std::runtime_error("registry file");
  }
  ~BenchRegistry() {
    CloseRegistryFile();
    std::filesystem::remove_all(dir_);
  }

private:
  std::string dir_;
};

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("value" + std::to_string(i));
  return names;
}

// 100,000 rewrites of 100 values of one key.
void BM_RegistryRewrite(benchmark::State& state) {
  BenchRegistry file;
  TQXRegistry key("Bench\\Rewrite");
  const std::vector<std::string> names = Names(100);
  for (auto _ : state) {
    for (int i = 0; i < kValues; ++i) {
      TCellHolder cell(IntCell(i));
      key.WriteCell(names[static_cast<size_t>(i % 100)], cell.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// 100,000 reads of 100 values of one key.
void BM_RegistryRead(benchmark::State& state) {
  BenchRegistry file;
  TQXRegistry key("Bench\\Read");
  const std::vector<std::string> names = Names(100);
  for (const std::string& name : names) {
    TCellHolder cell(StrCell("значение " + name));
    key.WriteCell(name, cell.get());
  }
  for (auto _ : state) {
    for (int i = 0; i < kValues; ++i) {
      PCell cell = key.ReadCell(names[static_cast<size_t>(i % 100)]);
      benchmark::DoNotOptimize(cell);
      CellFree(cell);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// 100,000 new values in 1,000 keys of a fresh file (growing it from one quantum), then all of them
// read back.
void BM_RegistryFillAndReadBack(benchmark::State& state) {
  const std::vector<std::string> names = Names(100);
  for (auto _ : state) {
    BenchRegistry file;
    for (int k = 0; k < kValues / 100; ++k) {
      TQXRegistry key("Bench\\Fill\\" + std::to_string(k));
      for (int i = 0; i < 100; ++i) {
        TCellHolder cell(IntCell(k * 100 + i));
        key.WriteCell(names[static_cast<size_t>(i)], cell.get());
      }
    }
    for (int k = 0; k < kValues / 100; ++k) {
      TQXRegistry key("Bench\\Fill\\" + std::to_string(k));
      for (int i = 0; i < 100; ++i) {
        PCell cell = key.ReadCell(names[static_cast<size_t>(i)]);
        if (CellToInt(cell) != k * 100 + i) state.SkipWithError("wrong value");
        CellFree(cell);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}

BENCHMARK(BM_RegistryRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryFillAndReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
