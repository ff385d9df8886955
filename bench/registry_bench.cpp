// Value writes and reads through TQXRegistry on the process registry file: 100,000 per iteration.
// The flush of a registry file (side file, then the changed runs in place) against the plain msync
// of a mapping that the registry used to do, on the disk.
#include <benchmark/benchmark.h>

#include <cstring>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "bench/alternate.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/registry/registry.h"
#include "platform/files.h"
#include "platform/mapping.h"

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
      TCellHolder cell = key.ReadCell(names[static_cast<size_t>(i % 100)]);
      benchmark::DoNotOptimize(cell.get());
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
        TCellHolder cell = key.ReadCell(names[static_cast<size_t>(i)]);
        if (CellToInt(cell.get()) != k * 100 + i) state.SkipWithError("wrong value");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}

// Ten values of one key rewritten, then a flush, in a file of 1,000 values (about 30 KB). Ours: the
// registry's flush (side file, its folder, the runs in place, each synced). Peer: the flush the
// registry did before, an msync of a mapping of a file of the same size after the same number of
// 512-byte units (those of the ten values lie in a few pages) were changed.
void BM_RegistryFlush(benchmark::State& state) {
  const std::string dir = MakePrivateTempDir("qxregflush");
  TRegistry reg;
  reg.SetFileName(dir + "flush.qxr");
  if (!reg.Open()) throw std::runtime_error("registry file");
  const int32_t key = reg.CreateKey(0, "Bench\\Flush");
  const std::vector<std::string> names = Names(1000);
  for (int i = 0; i < 1000; ++i) reg.WriteInteger(key, names[static_cast<size_t>(i)], i);
  if (!reg.Flush()) throw std::runtime_error("flush");
  TRegStatistics stats;
  reg.GetStatistics(stats);
  TFileMapping peer;
  peer.Open(dir + "peer.bin", stats.FileSize);
  int32_t round = 0;
  bench::Alternate(
      state, 41,
      [&] {
        ++round;
        for (int i = 0; i < 10; ++i) reg.WriteInteger(key, names[static_cast<size_t>(i * 7)], round * 10 + i);
        if (!reg.Flush()) throw std::runtime_error("flush");
        return 1;
      },
      [&] {
        ++round;
        // Ten 4-byte values (about 100 bytes apart, as the entries of one key) in two pages.
        for (int i = 0; i < 10; ++i) std::memcpy(peer.Data() + 4096 + i * 112, &round, 4);
        std::memcpy(peer.Data() + 8192 + 16, &round, 4);
        peer.Flush();
        return 1;
      });
  peer.Close();
  reg.Close();
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RegistryFlush)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistryRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryFillAndReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
