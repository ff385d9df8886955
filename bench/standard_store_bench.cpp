// The standard store against the personal store (the unitary data store with its journal), in
// alternating rounds of one program: a durable commit of one small object and of 1,000 objects
// (the journal record synced, then the objects), random reads of 100,000 objects after a reopen,
// and compaction: the work area's optimizer packing banks with half their records dead against the
// unitary store's reassembly of a file with half its records dead (MB/s of live data moved).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "platform/files.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/standard/standard_store.h"

namespace qx::enterprise {
namespace {

using qx::bench::Alternate;
using qx::bench::Median;

constexpr int kObjectPayload = 200;

PObj WithPayload(PObj blob, int size, char fill) {
  std::string payload(static_cast<size_t>(size), fill);
  PRoute route = MakeRoute({1});
  ObjPut(blob, route, CellCreate(ctNone, payload.data(), size));
  RouteFree(route);
  ObjPack(blob);
  return blob;
}

PObj MakeObject(TIDO ido, int size = kObjectPayload) {
  PObj obj = CustomObjCreate();
  PutLE32(CustomObjHeader(obj) + kObjHdrIDO, ido);
  return WithPayload(obj, size, static_cast<char>('a' + ido % 26));
}

class TBenchDir {
public:
  TBenchDir() : path_(MakePrivateTempDir("qxbench")) {}
  ~TBenchDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// Objects 1..count, each a packed blob the side writes again and again.
class TObjects {
public:
  explicit TObjects(TIDO count) {
    for (TIDO ido = 1; ido <= count; ++ido) objects_.push_back(MakeObject(ido));
  }
  ~TObjects() {
    for (PObj obj : objects_) ObjFree(obj);
  }
  TObjects(const TObjects&) = delete;
  TObjects& operator=(const TObjects&) = delete;
  const std::vector<PObj>& All() const { return objects_; }

private:
  std::vector<PObj> objects_;
};

class TOurs {
public:
  // Banks of the configured size, or of clusters_per_bank clusters of 64 bytes.
  explicit TOurs(uint32_t clusters_per_bank = 0) {
    store_ = std::make_unique<TStandartQXStore>(dir_.Path() + "work/", "", dir_.Path() + "rollback/");
    if (clusters_per_bank != 0) store_->Communicator().ClustersPerBank = clusters_per_bank;
    store_->Open();
    store_->Start();
    transaction_ = WithPayload(TransactionCreate(), 100, 't');
  }
  ~TOurs() {
    store_->Stop();
    store_->Close();
    ObjFree(transaction_);
  }
  TOurs(const TOurs&) = delete;
  TOurs& operator=(const TOurs&) = delete;

  void Commit(const std::vector<PObj>& objects, bool flush) {
    const uint32_t aid = store_->LastAID + 1;
    store_->WriteTransaction(aid, transaction_, flush);
    for (PObj obj : objects) store_->ObjWrite(CustomObjGetID(obj), obj);
    store_->SetDBVersion(aid);
  }
  void Reopen() {
    store_->Stop();
    store_->Close();
    store_->Open();
    store_->Start();
  }
  TStandartQXStore& Store() { return *store_; }

private:
  TBenchDir dir_;
  std::unique_ptr<TStandartQXStore> store_;
  PObj transaction_ = nullptr;
};

class TPeer {
public:
  TPeer()
      : data_(std::make_unique<personal::TUnitaryStore>(dir_.Path() + "SDataStore.qxb")),
        journal_(std::make_unique<personal::TUnitaryTransactStore>(dir_.Path() + "STransactStore.qxt")),
        transaction_(WithPayload(TransactionCreate(), 100, 't')) {}
  ~TPeer() { ObjFree(transaction_); }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  void Commit(const std::vector<PObj>& objects, bool flush) {
    ++id_;
    PutLE32(TransactionHeader(transaction_), static_cast<uint32_t>(id_));
    journal_->Write(id_, transaction_, !flush);
    data_->BeginVersion();
    for (PObj obj : objects) data_->WriteStamped(CustomObjGetID(obj), obj);
    data_->CommitVersion();
  }
  void Reopen() {
    data_.reset();
    data_ = std::make_unique<personal::TUnitaryStore>(dir_.Path() + "SDataStore.qxb");
  }
  personal::TUnitaryStore& Data() { return *data_; }

private:
  TBenchDir dir_;
  std::unique_ptr<personal::TUnitaryStore> data_;
  std::unique_ptr<personal::TUnitaryTransactStore> journal_;
  PObj transaction_;
  int32_t id_ = 0;
};

// Arg: objects per commit (1 or 1000). Each round makes a few durable commits on each side.
void BM_DurableCommit(benchmark::State& state) {
  const auto per_commit = static_cast<TIDO>(state.range(0));
  const int commits = per_commit == 1 ? 50 : 3;
  TObjects objects(per_commit);
  TOurs ours;
  TPeer peer;
  Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < commits; ++i) ours.Commit(objects.All(), true);
        return commits;
      },
      [&] {
        for (int i = 0; i < commits; ++i) peer.Commit(objects.All(), true);
        return commits;
      });
  state.counters["ours_per_s"] = 1e9 / state.counters["ours_ns"];
  state.counters["peer_per_s"] = 1e9 / state.counters["peer_ns"];
}
BENCHMARK(BM_DurableCommit)->Arg(1)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100,000 objects of about 250 bytes stored in commits of 1,000, the store reopened, then read at random.
void BM_RandomReadAfterReopen(benchmark::State& state) {
  constexpr TIDO kCount = 100000;
  constexpr int kReads = 20000;
  TOurs ours;
  TPeer peer;
  for (TIDO from = 1; from <= kCount; from += 1000) {
    std::vector<PObj> batch;
    for (TIDO ido = from; ido < from + 1000; ++ido) batch.push_back(MakeObject(ido));
    ours.Commit(batch, false);
    peer.Commit(batch, false);
    for (PObj obj : batch) ObjFree(obj);
  }
  ours.Reopen();
  peer.Reopen();
  std::mt19937 random_ours(7);
  std::mt19937 random_peer(7);
  std::uniform_int_distribution<TIDO> pick(1, kCount);
  Alternate(
      state, 11,
      [&] {
        for (int i = 0; i < kReads; ++i) TObjHolder read(ours.Store().ObjRead(pick(random_ours)));
        return kReads;
      },
      [&] {
        for (int i = 0; i < kReads; ++i) TObjHolder read(peer.Data().ReadObject(pick(random_peer)));
        return kReads;
      });
}
BENCHMARK(BM_RandomReadAfterReopen)->Iterations(1)->UseRealTime();

// Compaction of 20,000 objects of which every other one was written again (so half the records are
// dead): the optimizer's steps until it falls idle against the unitary store's reassembly. Each
// round builds both sides anew, untimed; the figure is MB of live records per second.
void BM_Compaction(benchmark::State& state) {
  constexpr TIDO kCount = 20000;
  TObjects first(kCount);
  std::vector<PObj> second;
  for (TIDO ido = 2; ido <= kCount; ido += 2) second.push_back(MakeObject(ido, kObjectPayload + 40));
  const double live_mb = static_cast<double>(kCount) * (ObjSize(first.All()[0]) + 20) / 1048576.0;
  std::vector<double> ours_s, peer_s;
  int64_t moved = 0;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      {
        TOurs ours(4096);  // banks of 256 KB
        ours.Commit(first.All(), false);
        ours.Reopen();  // the banks are closed: every rewrite moves to the hot bank
        ours.Commit(second, false);
        TQxsWorkArea& area = *ours.Store().WorkArea();
        const auto start = Clock::now();
        while (area.Step()) {
        }
        ours_s.push_back(seconds(start));
        moved = area.MoveCount();
      }
      {
        TPeer peer;
        peer.Commit(first.All(), false);
        peer.Commit(second, false);
        const auto start = Clock::now();
        peer.Data().Reassemble();
        peer_s.push_back(seconds(start));
      }
    }
  }
  for (PObj obj : second) ObjFree(obj);
  const double ours_mb = static_cast<double>(moved) * (ObjSize(first.All()[0]) + 20) / 1048576.0;
  state.counters["ours_MBps"] = ours_mb / Median(ours_s);
  state.counters["ours_moves"] = static_cast<double>(moved);
  state.counters["peer_MBps"] = live_mb / Median(peer_s);
  state.counters["load1"] = qx::bench::LoadAverage();
}
BENCHMARK(BM_Compaction)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::enterprise
