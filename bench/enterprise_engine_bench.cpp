// The enterprise engine in memory, against a plain map of blobs under a reader-writer lock
// (std::shared_mutex, copy on write) doing the same work in the same program:
//   (a) reads of one cached object from 1, 4 and 16 threads: a read session per read (open, get,
//       read the value, release, close), and many reads inside one read session per thread;
//   (b) write sessions that change one object (open, get, own copy, change, apply, close), from
//       1 and 4 threads.
// Real time: threads wait on each other's locks. Run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true to alternate the rounds of the two sides.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "foundation/cells/blob.h"
#include "storage/enterprise/memory_store.h"
#include "storage/enterprise/service_control.h"

namespace qx::enterprise {
namespace {

constexpr int32_t kInfo = 100;  // info bytes of the object (a packed object of ~120 bytes)

PObj MakeObj(TIDO ido, uint32_t value) {
  PObj obj = ObjCreate(kStoredObjKind, kInfo);
  uint8_t* info = ObjInfoData(obj);
  std::memset(info, 0, kInfo);
  PutLE32(info + kObjHdrIDO, ido);
  PutLE32(info + kObjHeaderSize, value);
  return obj;
}

uint32_t ValueOf(const PObj obj) { return GetLE32(ObjInfoData(obj) + kObjHeaderSize); }

// One engine for the whole run, with one committed object.
struct TBenchEngine {
  TBenchEngine() {
    TServiceParameters p;
    p.Loaded = true;  // the default table of 1048575 cells
    control = std::make_unique<TServiceControl>([] { return std::make_unique<TMemoryQXStore>(); });
    control->Init(p);
    TWriteState w(control.get());
    ido = w.NewIDO(kIDOObject);
    PObj blob = MakeObj(ido, 1);
    w.ObjPut(ido, blob, true);
    ObjFree(blob);
    w.Apply();
  }
  std::unique_ptr<TServiceControl> control;
  TIDO ido = 0;
};

TBenchEngine& Engine() {
  static TBenchEngine engine;
  return engine;
}

// The peer: committed blobs in a map under a reader-writer lock; a writer copies, changes and
// swaps the blob.
struct TLockedMap {
  TLockedMap() { blobs[1] = MakeObj(1, 1); }
  std::shared_mutex lock;
  std::unordered_map<TIDO, PObj> blobs;
};

TLockedMap& Map() {
  static TLockedMap map;
  return map;
}

void BM_Engine_ReadSessionPerRead(benchmark::State& state) {
  TBenchEngine& e = Engine();
  uint64_t sum = 0;
  for (auto _ : state) {
    TReadState r(e.control.get());
    TObjAccess* cell = r.GetObject(e.ido);
    sum += ValueOf(cell->GetObj());
    cell->Release();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Map_ReadSessionPerRead(benchmark::State& state) {
  TLockedMap& m = Map();
  uint64_t sum = 0;
  for (auto _ : state) {
    std::shared_lock lock(m.lock);
    sum += ValueOf(m.blobs.find(1)->second);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Engine_ReadsInOneSession(benchmark::State& state) {
  TBenchEngine& e = Engine();
  TReadState r(e.control.get());
  uint64_t sum = 0;
  for (auto _ : state) {
    TObjAccess* cell = r.GetObject(e.ido);
    sum += ValueOf(cell->GetObj());
    cell->Release();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Engine_WriteSessionChangingOneObject(benchmark::State& state) {
  TBenchEngine& e = Engine();
  int64_t retries = 0;
  for (auto _ : state) {
    try {
      TWriteState w(e.control.get());
      TObjAccess* cell = w.GetObject(e.ido);
      cell->BeginModify();
      PObj own = cell->GetObj();
      PutLE32(ObjInfoData(own) + kObjHeaderSize, ValueOf(own) + 1);
      cell->Release();
      w.Apply();
    } catch (const EQXService& error) {
      // The writer is behind (no free cells) or another writer holds the ring: wait as the
      // service does, a little.
      if (error.Critical) throw;
      ++retries;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  state.SetItemsProcessed(state.iterations() - retries);
  state.counters["retries"] = static_cast<double>(retries);
}

void BM_Map_WriteChangingOneObject(benchmark::State& state) {
  TLockedMap& m = Map();
  for (auto _ : state) {
    std::unique_lock lock(m.lock);
    PObj& place = m.blobs[1];
    PObj own = ObjCopy(place);
    PutLE32(ObjInfoData(own) + kObjHeaderSize, ValueOf(own) + 1);
    std::swap(place, own);
    ObjFree(own);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Engine_ReadSessionPerRead)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_Map_ReadSessionPerRead)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_Engine_ReadsInOneSession)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_Engine_WriteSessionChangingOneObject)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Map_WriteChangingOneObject)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace qx::enterprise
