// The standard store against its peers, in alternating rounds of one program.
// Against SQLite (a table id -> blob in WAL mode with synchronous=FULL, the same objects): a durable
// commit of one small object and of 1,000 objects (the journal record synced, then the objects; on
// SQLite one transaction replacing the rows), warm random reads of 100,000 stored objects, and random
// reads right after a reopen.
// Against the personal store (the unitary data store with its journal): the same commits, random
// reads of 100,000 objects after a reopen, and compaction: the work area's optimizer packing banks
// with half their records dead against the unitary store's reassembly of a file with half its
// records dead (MB/s of live data moved).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/service_bench_support.h"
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

// The peer of the SQLite figures: the same objects as rows of a table id -> blob.
class TSqlitePeer {
public:
  TSqlitePeer() { Open(); }
  ~TSqlitePeer() { Close(); }
  TSqlitePeer(const TSqlitePeer&) = delete;
  TSqlitePeer& operator=(const TSqlitePeer&) = delete;

  // One transaction writing every object (a row replaced when its IDO is stored); synchronous=FULL
  // makes every commit durable.
  void Commit(const std::vector<PObj>& objects, bool /*flush*/ = true) {
    Exec("BEGIN");
    for (PObj obj : objects) {
      sqlite3_bind_int64(put_, 1, CustomObjGetID(obj));
      sqlite3_bind_blob(put_, 2, obj, ObjSize(obj), SQLITE_STATIC);
      bench::SqliteCheck(sqlite3_step(put_), db_, SQLITE_DONE);
      sqlite3_reset(put_);
    }
    Exec("COMMIT");
  }
  // A new copy of the stored blob, as the store answers one.
  PObj Read(TIDO ido) {
    sqlite3_bind_int64(get_, 1, ido);
    bench::SqliteCheck(sqlite3_step(get_), db_, SQLITE_ROW);
    const int size = sqlite3_column_bytes(get_, 0);
    void* copy = std::malloc(static_cast<size_t>(size));
    std::memcpy(copy, sqlite3_column_blob(get_, 0), static_cast<size_t>(size));
    sqlite3_reset(get_);
    return static_cast<PObj>(copy);
  }
  void Exec(const char* sql) { bench::SqliteCheck(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_); }
  void Reopen() {
    Close();
    Open();
  }

private:
  void Open() {
    db_ = bench::OpenBlobTable(dir_.Path() + "bench.db");
    bench::SqliteCheck(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO t(id, data) VALUES(?, ?)", -1, &put_, nullptr), db_);
    bench::SqliteCheck(sqlite3_prepare_v2(db_, "SELECT data FROM t WHERE id = ?", -1, &get_, nullptr), db_);
  }
  void Close() {
    sqlite3_finalize(put_);
    sqlite3_finalize(get_);
    sqlite3_close(db_);
    put_ = get_ = nullptr;
    db_ = nullptr;
  }

  TBenchDir dir_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
};


// Objects 1..count stored on both sides in commits of 1,000, not flushed.
template <class Peer>
void StoreOnBoth(TOurs& ours, Peer& peer, TIDO count) {
  for (TIDO from = 1; from <= count; from += 1000) {
    std::vector<PObj> batch;
    for (TIDO ido = from; ido < from + 1000; ++ido) batch.push_back(MakeObject(ido));
    ours.Commit(batch, false);
    peer.Commit(batch, false);
    for (PObj obj : batch) ObjFree(obj);
  }
}

// 100,000 objects of about 250 bytes stored in commits of 1,000 on both sides. Arg 0: warm reads
// (each side read every object once before the rounds); arg 1: each round reopens both sides first,
// untimed.
void BM_SqliteRandomReads(benchmark::State& state) {
  constexpr TIDO kCount = 100000;
  constexpr int kReads = 20000;
  const bool reopen = state.range(0) != 0;
  TOurs ours;
  TSqlitePeer peer;
  StoreOnBoth(ours, peer, kCount);
  peer.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!reopen)
    for (TIDO ido = 1; ido <= kCount; ++ido) {
      TObjHolder ours_read(ours.Store().ObjRead(ido));
      TObjHolder peer_read(peer.Read(ido));
    }
  std::mt19937 random_ours(7);
  std::mt19937 random_peer(7);
  std::uniform_int_distribution<TIDO> pick(1, kCount);
  qx::bench::AlternateWithSetup(
      state, 11, [&] { if (reopen) ours.Reopen(); },
      [&] {
        for (int i = 0; i < kReads; ++i) TObjHolder read(ours.Store().ObjRead(pick(random_ours)));
        return kReads;
      },
      [&] { if (reopen) peer.Reopen(); },
      [&] {
        peer.Exec("BEGIN");
        for (int i = 0; i < kReads; ++i) TObjHolder read(peer.Read(pick(random_peer)));
        peer.Exec("COMMIT");
        return kReads;
      });
}
BENCHMARK(BM_SqliteRandomReads)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

// Arg: objects per commit (1 or 1000). Each round makes a few durable commits on each side.
template <class Peer>
void BM_DurableCommitAgainst(benchmark::State& state) {
  const auto per_commit = static_cast<TIDO>(state.range(0));
  const int commits = per_commit == 1 ? 50 : 3;
  TObjects objects(per_commit);
  TOurs ours;
  Peer peer;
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
BENCHMARK(BM_DurableCommitAgainst<TSqlitePeer>)
    ->Name("BM_SqliteDurableCommit")
    ->Arg(1)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurableCommitAgainst<TPeer>)
    ->Name("BM_DurableCommit")
    ->Arg(1)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 100,000 objects of about 250 bytes stored in commits of 1,000, the store reopened, then read at random.
void BM_RandomReadAfterReopen(benchmark::State& state) {
  constexpr TIDO kCount = 100000;
  constexpr int kReads = 20000;
  TOurs ours;
  TPeer peer;
  StoreOnBoth(ours, peer, kCount);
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
