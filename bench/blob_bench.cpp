// Object blobs field by field: building a 1,000-field blob with ObjPut, copying it with ObjCopy,
// and reading every field back with ObjGet. Each benchmark reports the time per field.
// The BM_Ratio_ benchmarks run the same work against a flat encoder (an offset table and the
// fields' bytes appended with memcpy into one buffer) and against memcpy of the packed bytes, in
// alternating rounds, and report the ratio peer time / our time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "foundation/cells/blob.h"
#include "platform/codepage.h"

namespace qx {
namespace {

constexpr int kFields = 1000;

// Seconds per field, shown with an SI prefix ("25.1n" is 25.1 ns).
void PerField(benchmark::State& state) {
  state.counters["per_field"] = benchmark::Counter(
      static_cast<double>(kFields), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Fields 1..1000 of the root record, INT and STR cells in turn.
PObj Build(PRoute route) {
  PObj o = ObjNew(0);
  for (int i = 1; i <= kFields; ++i) {
    route[0] = i;
    ObjPut(o, route, (i & 1) ? IntCell(i) : StrCell("значение"));
  }
  return o;
}

void BM_ObjPutBuild(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  for (auto _ : state) {
    PObj o = Build(route);
    bench::Keep(o);
    ObjFree(o);
  }
  RouteFree(route);
  PerField(state);
}
BENCHMARK(BM_ObjPutBuild);

void BM_ObjCopy(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  PObj o = Build(route);
  if (state.range(0) == 1) ObjPack(o);
  for (auto _ : state) {
    PObj c = ObjCopy(o);
    bench::Keep(c);
    ObjFree(c);
  }
  ObjFree(o);
  RouteFree(route);
  PerField(state);
}
BENCHMARK(BM_ObjCopy)->ArgName("packed")->Arg(0)->Arg(1);

void BM_ObjGetWalk(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  PObj o = Build(route);
  if (state.range(0) == 1) ObjPack(o);
  for (auto _ : state) {
    for (int i = 1; i <= kFields; ++i) {
      route[0] = i;
      bench::Keep(ObjGet(o, route));
    }
  }
  ObjFree(o);
  RouteFree(route);
  PerField(state);
}
BENCHMARK(BM_ObjGetWalk)->ArgName("packed")->Arg(0)->Arg(1);

// --- Against the peers ---

constexpr int kRounds = 7;

// The string field in the stored code page, converted once: the ratios measure the codec, not the
// text conversion.
const std::string& StrValue() {
  static const std::string value = Utf8ToCp1251("значение");
  return value;
}

PObj BuildRaw(PRoute route) {
  PObj o = ObjNew(0);
  for (int i = 1; i <= kFields; ++i) {
    route[0] = i;
    ObjPut(o, route, (i & 1) ? IntCell(i) : StrCellRaw(StrValue()));
  }
  return o;
}

// The peer: a flat record of the same 1,000 fields, each a 4-byte header (size and type, as a
// cell's) and its value, appended with memcpy; a table of the fields' offsets beside it.
struct FlatRecord {
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> bytes;

  void Append(uint8_t type, const void* data, uint32_t size) {
    offsets.push_back(static_cast<uint32_t>(bytes.size()));
    const uint32_t header = (size + 4) | (static_cast<uint32_t>(type) << 24);
    const size_t at = bytes.size();
    bytes.resize(at + 4 + size);
    std::memcpy(bytes.data() + at, &header, 4);
    std::memcpy(bytes.data() + at + 4, data, size);
  }
};

FlatRecord BuildFlat() {
  FlatRecord r;
  const std::string& str = StrValue();
  for (int i = 1; i <= kFields; ++i) {
    if (i & 1) {
      const int32_t v = i;
      r.Append(ctInt, &v, 4);
    } else {
      r.Append(ctStr, str.c_str(), static_cast<uint32_t>(str.size() + 1));
    }
  }
  return r;
}

void BM_Ratio_ObjPutVsFlat(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  constexpr int kReps = 300;
  bench::Alternate(
      state, kRounds,
      [&] {
        for (int k = 0; k < kReps; ++k) {
          PObj o = BuildRaw(route);
          bench::Keep(o);
          ObjFree(o);
        }
        return kReps * kFields;
      },
      [&] {
        for (int k = 0; k < kReps; ++k) {
          FlatRecord r = BuildFlat();
          bench::Keep(r.bytes.data());
        }
        return kReps * kFields;
      });
  RouteFree(route);
}
BENCHMARK(BM_Ratio_ObjPutVsFlat)->Iterations(1)->UseRealTime();

// The same build when the peer too is handed each field as a cell, as ObjPut is: it copies the
// cell's bytes into its buffer and frees the cell, where the blob keeps the cell.
void BM_Ratio_ObjPutVsFlatCells(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  constexpr int kReps = 300;
  const std::string& str = StrValue();
  bench::Alternate(
      state, kRounds,
      [&] {
        for (int k = 0; k < kReps; ++k) {
          PObj o = BuildRaw(route);
          bench::Keep(o);
          ObjFree(o);
        }
        return kReps * kFields;
      },
      [&] {
        for (int k = 0; k < kReps; ++k) {
          FlatRecord r;
          for (int i = 1; i <= kFields; ++i) {
            PCell cell = (i & 1) ? IntCell(i) : StrCellRaw(str);
            r.Append(CellType(cell), CellData(cell), static_cast<uint32_t>(CellDataSize(cell)));
            CellFree(cell);
          }
          bench::Keep(r.bytes.data());
        }
        return kReps * kFields;
      });
  RouteFree(route);
}
BENCHMARK(BM_Ratio_ObjPutVsFlatCells)->Iterations(1)->UseRealTime();

// The floor of ObjPutVsFlat: making and freeing the same 1,000 cells, which the caller of ObjPut
// does and the blob keeps (it takes the cell itself, never a copy), without any blob at all.
void BM_Ratio_CellsAloneVsFlat(benchmark::State& state) {
  constexpr int kReps = 300;
  const std::string& str = StrValue();
  std::vector<PCell> cells(kFields);
  bench::Alternate(
      state, kRounds,
      [&] {
        for (int k = 0; k < kReps; ++k) {
          for (int i = 1; i <= kFields; ++i) cells[static_cast<size_t>(i - 1)] = (i & 1) ? IntCell(i) : StrCellRaw(str);
          bench::Keep(cells.data());
          for (PCell& cell : cells) CellFree(cell);
        }
        return kReps * kFields;
      },
      [&] {
        for (int k = 0; k < kReps; ++k) {
          FlatRecord r = BuildFlat();
          bench::Keep(r.bytes.data());
        }
        return kReps * kFields;
      });
}
BENCHMARK(BM_Ratio_CellsAloneVsFlat)->Iterations(1)->UseRealTime();

// Every field read back by its number, kReps times over: ours(o, route, i) and peer(r, i) give
// field i, and each side sums the fields' first words into a local of its own, as a caller would
// (a sum shared by reference is stored to memory on every read wherever the compiler cannot keep
// it in a register). Arg packed: the blob is read packed or as ObjPut left it.
template <class Ours, class Peer>
void ReadRatio(benchmark::State& state, Ours&& ours, Peer&& peer) {
  PRoute route = MakeRoute({1});
  PObj o = BuildRaw(route);
  if (state.range(0) == 1) ObjPack(o);
  const FlatRecord r = BuildFlat();
  constexpr int kReps = 2000;
  bench::Alternate(
      state, kRounds,
      [&] {
        uint32_t sum = 0;
        for (int k = 0; k < kReps; ++k) {
          for (int i = 1; i <= kFields; ++i) sum += GetLE32(ours(o, route, i));
        }
        bench::Keep(sum);
        return kReps * kFields;
      },
      [&] {
        uint32_t sum = 0;
        for (int k = 0; k < kReps; ++k) {
          for (int i = 1; i <= kFields; ++i) sum += GetLE32(peer(r, i));
        }
        bench::Keep(sum);
        return kReps * kFields;
      });
  ObjFree(o);
  RouteFree(route);
}

// Lambdas rather than functions: each is a type of its own, so the loops above inline them.
constexpr auto kByRoute = [](PObj o, PRoute route, int i) {
  route[0] = i;
  return ObjGet(o, route);
};

constexpr auto kFlatField = [](const FlatRecord& r, int i) {
  return r.bytes.data() + r.offsets[static_cast<size_t>(i - 1)];
};

// The peer's field lookup behind a call, as a per-field API is (inlined, the flat loop becomes a
// vector loop, which no per-field call can match).
[[gnu::noinline]] const uint8_t* FlatGet(const FlatRecord& r, int i) { return kFlatField(r, i); }

void BM_Ratio_ObjGetVsFlat(benchmark::State& state) { ReadRatio(state, kByRoute, kFlatField); }
BENCHMARK(BM_Ratio_ObjGetVsFlat)->ArgName("packed")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

// ObjGetItem: item i of the root, without a route in memory.
void BM_Ratio_ObjGetItemVsFlat(benchmark::State& state) {
  ReadRatio(state, [](PObj o, PRoute, int i) { return ObjGetItem(o, i); }, kFlatField);
}
BENCHMARK(BM_Ratio_ObjGetItemVsFlat)->ArgName("packed")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

void BM_Ratio_ObjGetVsFlatCall(benchmark::State& state) {
  ReadRatio(state, kByRoute, [](const FlatRecord& r, int i) { return FlatGet(r, i); });
}
BENCHMARK(BM_Ratio_ObjGetVsFlatCall)->ArgName("packed")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

// ObjCopy of a packed blob against a new block and memcpy of the same bytes.
void BM_Ratio_ObjCopyPackedVsMemcpy(benchmark::State& state) {
  PRoute route = MakeRoute({1});
  PObj o = BuildRaw(route);
  ObjPack(o);
  const size_t size = static_cast<size_t>(CellSize(o));
  constexpr int kReps = 20000;
  bench::Alternate(
      state, kRounds,
      [&] {
        for (int k = 0; k < kReps; ++k) {
          PObj c = ObjCopy(o);
          bench::Keep(c);
          ObjFree(c);
        }
        return kReps;
      },
      [&] {
        for (int k = 0; k < kReps; ++k) {
          void* c = std::malloc(size);
          std::memcpy(c, o, size);
          bench::Keep(c);
          std::free(c);
        }
        return kReps;
      });
  state.counters["bytes"] = static_cast<double>(size);
  ObjFree(o);
  RouteFree(route);
}
BENCHMARK(BM_Ratio_ObjCopyPackedVsMemcpy)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace qx
