// TObjMaker writing a record of 10,000 fields and reading it back, flat and as 1,000 nested records of
// 10 fields. The "ns_per_field" counter is the time of one field write or read.
#include <benchmark/benchmark.h>

#include <chrono>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"

namespace qx {
namespace {

// Each benchmark times its own span with a steady clock, adds the spans up and hands the total to
// Report, which turns it into the counter. The write cases build a new maker in every iteration,
// outside the span. The read cases fill and pack one maker before the loop and read it again in
// each iteration.
constexpr int kFields = 10000;
// Must divide kFields evenly: the nested loops cover kFields / kInner records, 10000 / 10 = 1000,
// while Report always divides by kFields.
constexpr int kInner = 10;

using Clock = std::chrono::steady_clock;

void Report(benchmark::State& state, Clock::duration spent) {
  state.SetItemsProcessed(state.iterations() * kFields);
  double ns = std::chrono::duration<double, std::nano>(spent).count();
  // For example, 20 ms spent over 10 iterations is 2,000,000 ns each, so 200 ns per field.
  state.counters["ns_per_field"] = ns / static_cast<double>(state.iterations()) / kFields;
}

void WriteFlat(TObjMaker& m) {
  for (int i = 1; i <= kFields; ++i) m.PutInt(i, i);
}

void WriteNested(TObjMaker& m) {
  for (int r = 1; r <= kFields / kInner; ++r) {
    // Named so that it lives through the inner loop; an unnamed temporary would be destroyed at
    // the end of this line.
    TMakerLevel level(m, r);
    for (int i = 1; i <= kInner; ++i) m.PutInt(i, i);
  }
}

void BM_MakerWriteFlat(benchmark::State& state) {
  Clock::duration spent{};
  for (auto _ : state) {
    TObjMaker m = TObjMaker::CreateNew();
    auto start = Clock::now();
    WriteFlat(m);
    // The maker's creation and destruction fall outside this span, though the library's own time
    // per iteration includes them.
    spent += Clock::now() - start;
    benchmark::DoNotOptimize(m.Obj());
  }
  Report(state, spent);
}
BENCHMARK(BM_MakerWriteFlat);

void BM_MakerReadFlat(benchmark::State& state) {
  TObjMaker m = TObjMaker::CreateNew();
  WriteFlat(m);
  m.PackObj();  // as a record arrives from a file, a pipe or a store
  Clock::duration spent{};
  for (auto _ : state) {
    auto start = Clock::now();
    int64_t sum = 0;
    for (int i = 1; i <= kFields; ++i) sum += m.GetInt(i);
    spent += Clock::now() - start;
    // Using the sum keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(sum);
  }
  Report(state, spent);
}
BENCHMARK(BM_MakerReadFlat);

void BM_MakerWriteNested(benchmark::State& state) {
  Clock::duration spent{};
  for (auto _ : state) {
    TObjMaker m = TObjMaker::CreateNew();
    auto start = Clock::now();
    WriteNested(m);
    spent += Clock::now() - start;
    benchmark::DoNotOptimize(m.Obj());
  }
  Report(state, spent);
}
BENCHMARK(BM_MakerWriteNested);

void BM_MakerReadNested(benchmark::State& state) {
  TObjMaker m = TObjMaker::CreateNew();
  WriteNested(m);
  m.PackObj();
  Clock::duration spent{};
  for (auto _ : state) {
    auto start = Clock::now();
    int64_t sum = 0;
    for (int r = 1; r <= kFields / kInner; ++r) {
      // Opened inside the timed span, so each field's figure carries a tenth of the cost of
      // entering and leaving a level.
      TMakerLevel level(m, r);
      for (int i = 1; i <= kInner; ++i) sum += m.GetInt(i);
    }
    spent += Clock::now() - start;
    benchmark::DoNotOptimize(sum);
  }
  Report(state, spent);
}
BENCHMARK(BM_MakerReadNested);

}  // namespace
}  // namespace qx
