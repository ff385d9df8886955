// The standard store's files with records of about 1 KB, each against the personal engine's files
// doing the same work in the same program: appends to an object bank without and with a flush per
// record (peer: the unitary store's appends and its commit per object), random reads of 20,000 stored
// records (peer: the unitary store's reads), and durable journal appends (peer: the personal journal).
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=3 to alternate rounds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/obj_service.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/standard/bank_blocks.h"
#include "storage/standard/transact_journal.h"

namespace qx::enterprise {
namespace {

constexpr int kPayload = 1024 - 64;  // with its head and header the packed blob is about 1 KB

PObj WithPayload(PObj blob, char fill) {
  std::string payload(kPayload, fill);
  PRoute route = MakeRoute({1});
  ObjPut(blob, route, CellCreate(ctNone, payload.data(), kPayload));
  RouteFree(route);
  ObjPack(blob);
  return blob;
}

PObj MakeObject(TIDO ido) {
  PObj obj = CustomObjCreate();
  PutLE32(CustomObjHeader(obj) + kObjHdrIDO, ido);
  return WithPayload(obj, static_cast<char>('a' + ido % 26));
}

class TBenchDir {
public:
  TBenchDir() : path_(MakePrivateTempDir("qxbench")) {}
  ~TBenchDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// An objects block with the store's default geometry (16 MiB banks) that appends records.
class TAppender {
public:
  explicit TAppender(const std::string& folder)
      : comm_([] { return 1u; }, [] { return 1u; }), block_(CreateBlock<TQxsObjectsBlock>(folder, &comm_)) {}

  // Appends at the end of the last bank (a new one when it is full); answers the global cluster.
  uint32_t Append(TIDO ido, const PObj blob, bool flush) {
    TQXStoreBank* last = block_->LastBank();
    if (last == nullptr || last->BodySize() >= comm_.BankCapacity()) last = &block_->NewBank();
    const int64_t cluster = last->BodyClusters() + 1;
    block_->WriteObjAt(block_->BankCount(), cluster, ido, blob);
    if (flush) last->Flush();
    return comm_.GlobalCluster(static_cast<uint32_t>(block_->BankCount()), static_cast<uint32_t>(cluster));
  }
  TQxsObjectsBlock& Block() { return *block_; }

private:
  TQxsCommunicator comm_;
  std::unique_ptr<TQxsObjectsBlock> block_;
};

// Arg 0: appends only; arg 1: each record flushed to the device.
void BM_BankAppend(benchmark::State& state) {
  TBenchDir dir;
  TAppender appender(dir.Path() + "data/");
  PObj obj = MakeObject(1);
  TIDO ido = 0;
  for (auto _ : state) appender.Append(++ido, obj, state.range(0) == 1);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * ObjSize(obj));
  ObjFree(obj);
}
BENCHMARK(BM_BankAppend)->Arg(0)->Arg(1)->UseRealTime();

// The peer: arg 0 appends to the unitary store; arg 1 commits a version per object.
void BM_PeerUnitaryAppend(benchmark::State& state) {
  TBenchDir dir;
  auto store = std::make_unique<personal::TUnitaryStore>(dir.Path() + "SDataStore.qxb");
  PObj obj = MakeObject(1);
  TIDO ido = 0;
  for (auto _ : state) {
    ido = ido % 100000 + 1;
    PutLE32(CustomObjHeader(obj) + kObjHdrIDO, ido);
    if (state.range(0) == 1) {
      store->BeginVersion();
      store->WriteStamped(ido, obj);
      store->CommitVersion();
    } else {
      store->WriteObject(ido, obj);
      if (ido == 100000) {
        state.PauseTiming();
        store->BeginVersion();
        state.ResumeTiming();
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * ObjSize(obj));
  ObjFree(obj);
}
BENCHMARK(BM_PeerUnitaryAppend)->Arg(0)->Arg(1)->UseRealTime();

constexpr TIDO kReadCount = 20000;

void BM_BankRandomRead(benchmark::State& state) {
  TBenchDir dir;
  TAppender appender(dir.Path() + "data/");
  std::vector<uint32_t> where(kReadCount + 1);
  for (TIDO ido = 1; ido <= kReadCount; ++ido) {
    PObj obj = MakeObject(ido);
    where[ido] = appender.Append(ido, obj, false);
    ObjFree(obj);
  }
  appender.Block().CloseBanks(1);
  std::mt19937 random(7);
  std::uniform_int_distribution<TIDO> pick(1, kReadCount);
  int64_t bytes = 0;
  for (auto _ : state) {
    PObj read = appender.Block().ReadObj(where[pick(random)]);
    bytes += CellSize(read);
    ObjFree(read);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BankRandomRead)->UseRealTime();

void BM_PeerUnitaryRandomRead(benchmark::State& state) {
  TBenchDir dir;
  auto store = std::make_unique<personal::TUnitaryStore>(dir.Path() + "SDataStore.qxb");
  PObj obj = MakeObject(1);
  for (TIDO ido = 1; ido <= kReadCount; ++ido) {
    PutLE32(CustomObjHeader(obj) + kObjHdrIDO, ido);
    store->WriteStamped(ido, obj);
  }
  store->CommitVersion();
  ObjFree(obj);
  std::mt19937 random(7);
  std::uniform_int_distribution<TIDO> pick(1, kReadCount);
  int64_t bytes = 0;
  for (auto _ : state) {
    PObj read = store->ReadObject(pick(random));
    bytes += CellSize(read);
    ObjFree(read);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PeerUnitaryRandomRead)->UseRealTime();

// Durable appends of 1 KB transactions: the record flushed, then the head that names it.
void BM_JournalAppend(benchmark::State& state) {
  TBenchDir dir;
  TQxsCommunicator comm([] { return 0u; }, [] { return 0u; });
  auto journal = CreateBlock<TQxsTransactBlock>(dir.Path() + "journal/", &comm);
  PObj t = WithPayload(TransactionCreate(), 't');
  uint32_t id = 0;
  for (auto _ : state) {
    ++id;
    PutLE32(TransactionHeader(t), id);
    journal->Append(id, t, true);
  }
  state.SetItemsProcessed(state.iterations());
  ObjFree(t);
}
BENCHMARK(BM_JournalAppend)->UseRealTime();

void BM_PeerPersonalJournalAppend(benchmark::State& state) {
  TBenchDir dir;
  auto journal = std::make_unique<personal::TUnitaryTransactStore>(dir.Path() + "STransactStore.qxt");
  PObj t = WithPayload(TransactionCreate(), 't');
  int32_t id = 0;
  for (auto _ : state) {
    ++id;
    PutLE32(TransactionHeader(t), static_cast<uint32_t>(id));
    journal->Write(id, t, false);
  }
  state.SetItemsProcessed(state.iterations());
  ObjFree(t);
}
BENCHMARK(BM_PeerPersonalJournalAppend)->UseRealTime();

}  // namespace
}  // namespace qx::enterprise
