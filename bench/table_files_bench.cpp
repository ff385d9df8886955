// Reading a "txt" table as the data import does: open it (the row offsets scanned), index one column
// unique and read every row in the index's order, cell by cell. The peer is what a person would
// write without the drivers, in the same program: read the file, split it at CR/LF and TAB, sort the
// row numbers by the key column (stable, first of each key kept) and walk the rows the same way.
// Both sides hash every cell they read in the same order and must agree, index included.
//
// BM_Ratio_TxtIndexRead: alternating rounds at 100,000 rows, ratio = peer time / our time.
// BM_TxtIndexRead/<rows>, BM_PeerIndexRead/<rows>: each side alone at 100,000 to 1,000,000 rows, ns
// per row (growth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "admin/exchange/table_driver.h"
#include "bench/alternate.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace qx {
namespace {

struct TDigest {
  std::vector<int64_t> index;
  uint64_t hash = 1469598103934665603ull;
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull;
  }
  bool operator==(const TDigest& other) const { return index == other.index && hash == other.hash; }
};

// A table of `rows` rows: a unique code in shuffled order (every tenth repeated, so the unique pass
// has work), a name, a town and a price, code page 1251, CR LF.
const std::string& TableFile(int rows) {
  static std::map<int, std::string> files;
  std::string& path = files[rows];
  if (!path.empty()) return path;
  // Removed when the program ends.
  static const struct TFolder {
    std::string path = MakePrivateTempDir("qxbench");
    ~TFolder() { std::filesystem::remove_all(path); }
  } folder_holder;
  const std::string& folder = folder_holder.path;
  path = folder + "/table" + std::to_string(rows) + ".txt";
  static const char* const kNames[] = {"Молоко", "Хлеб ржаной", "Сыр «Российский»", "Ёлочные игрушки", "Масло"};
  static const char* const kTowns[] = {"Москва", "Тверь", "Санкт-Петербург", "Казань"};
  std::vector<int> codes(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) codes[static_cast<size_t>(i)] = i % 10 == 9 ? i - 1 : i;
  std::shuffle(codes.begin(), codes.end(), std::mt19937(42));
  std::string text = Utf8ToCp1251("Код\tНаименование\tГород\tЦена") + "\r\n";
  for (int i = 0; i < rows; ++i) {
    text += "K" + std::to_string(1000000 + codes[static_cast<size_t>(i)]) + "\t";
    text += Utf8ToCp1251(kNames[i % 5]) + " " + std::to_string(i % 97) + "\t" + Utf8ToCp1251(kTowns[i % 4]) + "\t";
    text += std::to_string(i % 1000) + "," + std::to_string(i % 100) + "\r\n";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// The text bytes of a STR cell, up to its terminating zero, without a copy.
std::string_view CellText(const PCell cell) {
  if (cell == nullptr || CellData(cell) == nullptr) return std::string_view();
  const char* data = reinterpret_cast<const char*>(CellData(cell));
  const size_t size = static_cast<size_t>(CellDataSize(cell));
  const void* zero = std::memchr(data, 0, size);
  return std::string_view(data, zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size);
}

// Ours: the "txt" driver, the shared unique index of column 0, every row read whole.
TDigest Ours(const std::string& path) {
  TDigest digest;
  std::unique_ptr<TCustomTableDriver> driver = TTextTableDriver::Class().Create();
  driver->SetMode(kTableReadMode);
  driver->SetFileName(path);
  TIndexListHold index(GetColumnIndex(*driver, 0, true));
  const int columns = driver->ColumnCount();
  for (int i = 0; i < index.get()->Count(); ++i) {
    const int row = static_cast<int>(index.get()->Item(i));
    digest.index.push_back(row);
    driver->SetCurrentRow(row);
    for (int c = 0; c < columns; ++c) {
      const PCell cell = driver->GetRowValue(c);
      digest.Add(CellText(cell));
    }
  }
  return digest;
}

// The peer: the whole file split at line ends and TABs.
TDigest Peer(const std::string& path) {
  TDigest digest;
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  std::vector<std::vector<std::string_view>> rows;
  size_t pos = 0;
  bool header = true;
  size_t columns = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string_view> fields;
    for (size_t p = pos; p < end;) {
      size_t tab = text.find('\t', p);
      if (tab == std::string::npos || tab > end) tab = end;
      fields.emplace_back(text.data() + p, tab - p);
      p = tab + 1;
    }
    if (header)
      columns = fields.size();
    else
      rows.push_back(std::move(fields));
    header = false;
    pos = text.find_first_not_of("\r\n", end);
    if (pos == std::string::npos) break;
  }
  std::vector<int64_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
  auto key = [&rows](int64_t r) { return rows[static_cast<size_t>(r)].empty() ? std::string_view() : rows[static_cast<size_t>(r)][0]; };
  std::stable_sort(order.begin(), order.end(), [&key](int64_t a, int64_t b) { return key(a) < key(b); });
  order.erase(std::unique(order.begin(), order.end(), [&key](int64_t a, int64_t b) { return key(a) == key(b); }),
              order.end());
  for (int64_t row : order) {
    digest.index.push_back(row);
    const std::vector<std::string_view>& fields = rows[static_cast<size_t>(row)];
    for (size_t c = 0; c < columns; ++c) digest.Add(c < fields.size() ? fields[c] : std::string_view());
  }
  return digest;
}

struct TUnit {
  TUnit() { TableDriverInitialize(); }
  ~TUnit() { TableDriverFinalize(); }
};

void BM_Ratio_TxtIndexRead(benchmark::State& state) {
  TUnit unit;
  const int rows = static_cast<int>(state.range(0));
  const std::string& path = TableFile(rows);
  TDigest ours, peer;
  bench::AlternateWithSetup(
      state, 7, [] {},
      [&] {
        ours = Ours(path);
        return rows;
      },
      [] {},
      [&] {
        peer = Peer(path);
        return rows;
      });
  if (!(ours == peer) || ours.index.size() != static_cast<size_t>(rows - rows / 10)) state.SkipWithError("results differ");
}
BENCHMARK(BM_Ratio_TxtIndexRead)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One side alone over a table of state.range(0) rows: ns per row.
void Growth(benchmark::State& state, TDigest (*side)(const std::string& path)) {
  TUnit unit;
  const int rows = static_cast<int>(state.range(0));
  const std::string& path = TableFile(rows);
  size_t kept = 0;
  for (auto _ : state) kept = side(path).index.size();
  if (kept != static_cast<size_t>(rows - rows / 10)) state.SkipWithError("wrong row count");
  state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
}

void BM_TxtIndexRead(benchmark::State& state) { Growth(state, Ours); }
BENCHMARK(BM_TxtIndexRead)->Arg(100000)->Arg(300000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The peer's own growth over the same files, beside ours: what the machine's caches add at size.
void BM_PeerIndexRead(benchmark::State& state) { Growth(state, Peer); }
BENCHMARK(BM_PeerIndexRead)->Arg(100000)->Arg(300000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
