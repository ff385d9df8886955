// The personal engine's stores with objects of 1 KB: appends to the unitary store without a commit
// (no durability flush) and with a commit per object (the records, then the head, synced), random
// reads of 100,000 stored objects, the journal's appends with and without its flushes, and the file
// store's commit of one object.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "storage/personal/data_store.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"

namespace qx::personal {
namespace {

constexpr int kPayload = 1024 - 64;  // with its head and header the packed object is about 1 KB

// Puts a raw cell of kPayload fill bytes at the root and packs the blob.
PObj WithPayload(PObj blob, char fill) {
  std::string payload(kPayload, fill);
  PRoute route = MakeRoute({1});
  ObjPut(blob, route, CellCreate(ctNone, payload.data(), kPayload));
  RouteFree(route);
  ObjPack(blob);
  return blob;
}

// A packed object of about 1 KB.
PObj MakeObject(TIDO ido) {
  PObj obj = CustomObjCreate();
  PutLE32(CustomObjHeader(obj) + kObjHdrIDO, ido);
  return WithPayload(obj, static_cast<char>('a' + ido % 26));
}

// One packed object written again and again under the identifiers 1..count in turn.
class TCyclingObject {
public:
  explicit TCyclingObject(TIDO count) : count_(count), obj_(MakeObject(1)) {}
  ~TCyclingObject() { ObjFree(obj_); }
  TCyclingObject(const TCyclingObject&) = delete;
  TCyclingObject& operator=(const TCyclingObject&) = delete;

  // Moves the object to the next identifier and answers it.
  TIDO Next() {
    ido_ = ido_ % count_ + 1;
    PutLE32(CustomObjHeader(obj_) + kObjHdrIDO, ido_);
    return ido_;
  }
  PObj Obj() const { return obj_; }

private:
  TIDO count_;
  TIDO ido_ = 0;
  PObj obj_;
};

// Stores objects 1..count in one committed version.
void StoreObjects(TCustomDataStore& store, TIDO count) {
  TCyclingObject obj(count);
  for (TIDO i = 0; i < count; ++i) {
    TIDO ido = obj.Next();
    store.WriteStamped(ido, obj.Obj());
  }
  store.CommitVersion();
}

// A private folder for one benchmark, removed with it.
class TBenchDir {
public:
  TBenchDir() : path_(MakePrivateTempDir("qxbench")) {}
  ~TBenchDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

void BM_UnitaryAppend(benchmark::State& state) {
  TBenchDir dir;
  auto store = std::make_unique<TUnitaryStore>(dir.Path() + "SDataStore.qxb");
  TCyclingObject obj(100000);
  for (auto _ : state) {
    TIDO ido = obj.Next();
    store->WriteObject(ido, obj.Obj());
    if (ido == 100000) {
      // Keep the file small: the writes are dropped again when the next version begins.
      state.PauseTiming();
      store->BeginVersion();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * ObjSize(obj.Obj()));
}
BENCHMARK(BM_UnitaryAppend);

void BM_UnitaryAppendCommitEach(benchmark::State& state) {
  TBenchDir dir;
  auto store = std::make_unique<TUnitaryStore>(dir.Path() + "SDataStore.qxb");
  TCyclingObject obj(100000);
  for (auto _ : state) {
    TIDO ido = obj.Next();
    store->BeginVersion();
    store->WriteStamped(ido, obj.Obj());
    store->CommitVersion();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * ObjSize(obj.Obj()));
}
BENCHMARK(BM_UnitaryAppendCommitEach)->UseRealTime();

// 100,000 objects committed in one version, then read at random (arg 1: after a reopen, whose
// index is valid, so nothing is scanned).
void BM_UnitaryRead(benchmark::State& state) {
  constexpr TIDO kCount = 100000;
  TBenchDir dir;
  std::string file = dir.Path() + "SDataStore.qxb";
  auto store = std::make_unique<TUnitaryStore>(file);
  StoreObjects(*store, kCount);
  if (state.range(0) == 1) {
    store.reset();
    store = std::make_unique<TUnitaryStore>(file);
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<TIDO> pick(1, kCount);
  int64_t bytes = 0;
  for (auto _ : state) {
    PObj read = store->ReadObject(pick(random));
    bytes += CellSize(read);
    ObjFree(read);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_UnitaryRead)->Arg(0)->Arg(1);

// A full scan that rebuilds the index of 100,000 records (an open after a crash).
void BM_UnitaryReindex(benchmark::State& state) {
  constexpr TIDO kCount = 100000;
  TBenchDir dir;
  std::string file = dir.Path() + "SDataStore.qxb";
  {
    TUnitaryStore store(file);
    StoreObjects(store, kCount);
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      TStoreFile index(dir.Path() + "Objs.dat");
      uint8_t zero[4] = {};
      index.WriteAt(0, zero, 4);
    }
    state.ResumeTiming();
    TUnitaryStore store(file);
    benchmark::DoNotOptimize(store.RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_UnitaryReindex)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: flushed (durable) appends; arg 1: the no-flush flag.
void BM_JournalWrite(benchmark::State& state) {
  TBenchDir dir;
  auto journal = std::make_unique<TUnitaryTransactStore>(dir.Path() + "STransactStore.qxt");
  PObj t = WithPayload(TransactionCreate(), 't');
  int32_t id = 0;
  for (auto _ : state) {
    ++id;
    PutLE32(TransactionHeader(t), static_cast<uint32_t>(id));
    journal->Write(id, t, state.range(0) == 1);
  }
  state.SetItemsProcessed(state.iterations());
  ObjFree(t);
}
BENCHMARK(BM_JournalWrite)->Arg(0)->Arg(1)->UseRealTime();

void BM_FileStoreCommitEach(benchmark::State& state) {
  TBenchDir dir;
  auto store = std::make_unique<TFileStore>(dir.Path() + "SDataStore.qxb");
  TCyclingObject obj(1000);
  for (auto _ : state) {
    TIDO ido = obj.Next();
    store->WriteStamped(ido, obj.Obj());
    store->CommitVersion();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileStoreCommitEach)->UseRealTime();

void BM_FileStoreRead(benchmark::State& state) {
  constexpr TIDO kCount = 10000;
  TBenchDir dir;
  auto store = std::make_unique<TFileStore>(dir.Path() + "SDataStore.qxb");
  StoreObjects(*store, kCount);
  std::mt19937 random(7);
  std::uniform_int_distribution<TIDO> pick(1, kCount);
  for (auto _ : state) {
    PObj read = store->ReadObject(pick(random));
    ObjFree(read);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileStoreRead);

}  // namespace
}  // namespace qx::personal
