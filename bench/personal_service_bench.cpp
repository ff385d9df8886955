// The personal object service through its interface, against SQLite doing the same work in one run:
//   (a) one small object per transaction, durable (each commit flushed to the device);
//   (b) 1,000 small objects per transaction, durable;
//   (c) random point reads of 100,000 stored objects: hot (everything cached) and right after a
//       reopen (the process's caches empty, the system's file cache warm).
// SQLite: a table id -> blob in WAL mode, synchronous=FULL for (a) and (b); reads run inside one read
// transaction, as a read session does. A personal commit is what the data layer does: the transaction
// record into the journal, then the session's objects as the next version.
// The BM_Ratio_ benchmarks run (a), (b), an open of the 100,000-object store up to its first read,
// and the warm reads of (c) against SQLite in alternating rounds, in real time, and report the
// ratio SQLite's time / ours.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/service_bench_support.h"
#include "foundation/registry/app_config.h"
#include "foundation/cells/blob.h"
#include "platform/files.h"
#include "storage/personal/personal_service.h"

namespace qx::personal {
namespace {

constexpr int kBatch = 1000;           // objects per transaction in (b)
constexpr int kStored = 100000;        // objects for (c)
constexpr int kColdReads = 10000;      // reads after each reopen in (c)
constexpr int32_t kActionBytes = 40;   // journal bytes per changed object: its action in the record


PObj MakeTransaction(int objects) { return ObjCreate(kStoredObjKind, kTransHeaderSize + objects * kActionBytes); }


struct TPersonal {
  bench::TPersonalBenchFolder folder{"qxpsbench"};
  TPersonalObjectService service;
  int32_t last_id = 0;

  TPersonal() { service.Open(); }

  // Close and open again, in this store's folder.
  void Reopen() {
    service.Close(false);
    SetStartupDir(folder.Path());
    DoneAppConfig();
    service.Open();
  }

  // One durable transaction writing `count` new objects.
  void Commit(int count, uint32_t value) {
    std::unique_ptr<TWriteState2> state = service.NewWriteState();
    for (int i = 0; i < count; ++i) {
      const TIDO ido = state->NewIDO(kIDOObject);
      PObj obj = bench::MakeSmallObj(ido, value);
      state->ObjPut(ido, obj);
      ObjFree(obj);
    }
    PObj transaction = MakeTransaction(count);
    service.PutTransaction(++last_id, transaction, 0);
    ObjFree(transaction);
    CommitAndFree(state);
  }
};

using bench::SqliteCheck;

struct TSqlite {
  bench::TPersonalBenchFolder folder{"qxpsbench"};
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  int64_t next_id = 1;

  TSqlite() { OpenDb(); }
  ~TSqlite() { CloseDb(); }

  void OpenDb() {
    db = bench::OpenBlobTable(folder.Path() + "bench.db");
    SqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &insert, nullptr), db);
    SqliteCheck(sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id = ?", -1, &select, nullptr), db);
  }
  void CloseDb() {
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(db);
    insert = select = nullptr;
    db = nullptr;
  }
  void Exec(const char* sql) { SqliteCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
  void Insert(const std::vector<uint8_t>& payload) {
    sqlite3_bind_int64(insert, 1, next_id++);
    sqlite3_bind_blob(insert, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    SqliteCheck(sqlite3_step(insert), db, SQLITE_DONE);
    sqlite3_reset(insert);
  }
  // The first byte of the row's blob.
  uint8_t Read(int64_t id) {
    sqlite3_bind_int64(select, 1, id);
    SqliteCheck(sqlite3_step(select), db, SQLITE_ROW);
    const uint8_t* data = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
    const uint8_t first = data[kObjHeaderSize];
    sqlite3_reset(select);
    return first;
  }
};

// --- (a) one small object per transaction ---

void BM_A_Personal_CommitOneObject(benchmark::State& state) {
  TPersonal p;
  uint32_t value = 0;
  for (auto _ : state) p.Commit(1, ++value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_A_Personal_CommitOneObject)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_A_SQLite_CommitOneObject(benchmark::State& state) {
  TSqlite s;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  for (auto _ : state) s.Insert(payload);  // autocommit: one durable transaction per insert
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_A_SQLite_CommitOneObject)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// --- (b) 1,000 objects per transaction ---

void BM_B_Personal_Commit1000Objects(benchmark::State& state) {
  TPersonal p;
  uint32_t value = 0;
  for (auto _ : state) p.Commit(kBatch, ++value);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_B_Personal_Commit1000Objects)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_B_SQLite_Commit1000Objects(benchmark::State& state) {
  TSqlite s;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  for (auto _ : state) {
    s.Exec("BEGIN");
    for (int i = 0; i < kBatch; ++i) s.Insert(payload);
    s.Exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_B_SQLite_Commit1000Objects)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- (c) random point reads of 100,000 stored objects ---

std::vector<TIDO> RandomIDs(size_t count) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<TIDO> pick(1, kStored);
  std::vector<TIDO> ids(count);
  for (TIDO& id : ids) id = pick(rng);
  return ids;
}

// Built once for every (c) benchmark of its kind.
TPersonal& PersonalStore() {
  static std::unique_ptr<TPersonal> p = [] {
    auto made = std::make_unique<TPersonal>();
    for (int i = 0; i < kStored / kBatch; ++i) made->Commit(kBatch, static_cast<uint32_t>(i + 1));
    return made;
  }();
  return *p;
}

TSqlite& SqliteStore() {
  static std::unique_ptr<TSqlite> s = [] {
    auto made = std::make_unique<TSqlite>();
    made->Exec("BEGIN");
    for (int i = 0; i < kStored; ++i) made->Insert(bench::SmallObjPayload(static_cast<uint32_t>(i / kBatch + 1)));
    made->Exec("COMMIT");
    made->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return made;
  }();
  return *s;
}

uint8_t PersonalRead(TPersonalObjectService& service, TState2* reader, TIDO ido) {
  TObjAccessHolder access = service.ObjGet(reader, ido);
  const uint8_t first = ObjInfoData(access->Obj())[kObjHeaderSize];
  access.reset();
  return first;
}

void BM_C_Personal_RandomReadHot(benchmark::State& state) {
  TPersonal& p = PersonalStore();
  const std::vector<TIDO> ids = RandomIDs(1 << 16);
  std::unique_ptr<TState2> reader(p.service.NewReadState());
  for (TIDO ido = 1; ido <= kStored; ++ido) PersonalRead(p.service, reader.get(), ido);  // warm the cache
  size_t i = 0;
  for (auto _ : state) qx::bench::Keep(PersonalRead(p.service, reader.get(), ids[i++ & 0xFFFF]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_C_Personal_RandomReadHot)->Unit(benchmark::kNanosecond);

void BM_C_SQLite_RandomReadHot(benchmark::State& state) {
  TSqlite& s = SqliteStore();
  const std::vector<TIDO> ids = RandomIDs(1 << 16);
  s.Exec("PRAGMA cache_size=-262144");  // 256 MiB: the whole table stays in SQLite's cache
  s.Exec("BEGIN");
  for (int64_t id = 1; id <= kStored; ++id) s.Read(id);  // warm the cache
  size_t i = 0;
  for (auto _ : state) qx::bench::Keep(s.Read(ids[i++ & 0xFFFF]));
  s.Exec("COMMIT");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_C_SQLite_RandomReadHot)->Unit(benchmark::kNanosecond);

void BM_C_Personal_RandomReadAfterReopen(benchmark::State& state) {
  TPersonal& p = PersonalStore();
  const std::vector<TIDO> ids = RandomIDs(kColdReads);
  for (auto _ : state) {
    state.PauseTiming();
    p.Reopen();
    state.ResumeTiming();
    std::unique_ptr<TState2> reader(p.service.NewReadState());
    for (TIDO ido : ids) qx::bench::Keep(PersonalRead(p.service, reader.get(), ido));
  }
  state.SetItemsProcessed(state.iterations() * kColdReads);
}
BENCHMARK(BM_C_Personal_RandomReadAfterReopen)->Unit(benchmark::kMillisecond);

void BM_C_SQLite_RandomReadAfterReopen(benchmark::State& state) {
  TSqlite& s = SqliteStore();
  const std::vector<TIDO> ids = RandomIDs(kColdReads);
  for (auto _ : state) {
    state.PauseTiming();
    s.CloseDb();
    s.OpenDb();
    state.ResumeTiming();
    s.Exec("BEGIN");
    for (TIDO id : ids) qx::bench::Keep(s.Read(id));
    s.Exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kColdReads);
}
BENCHMARK(BM_C_SQLite_RandomReadAfterReopen)->Unit(benchmark::kMillisecond);

// --- Against SQLite in alternating rounds (real time: the durable ones wait on the disk) ---

// Durable commits of one small object each.
void BM_Ratio_CommitOneVsSQLite(benchmark::State& state) {
  TPersonal p;
  TSqlite s;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  uint32_t value = 0;
  constexpr int kCommits = 100;
  bench::Alternate(
      state, 7,
      [&] {
        for (int k = 0; k < kCommits; ++k) p.Commit(1, ++value);
        return kCommits;
      },
      [&] {
        for (int k = 0; k < kCommits; ++k) s.Insert(payload);
        return kCommits;
      });
}
BENCHMARK(BM_Ratio_CommitOneVsSQLite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Durable transactions of 1,000 small objects each.
void BM_Ratio_Commit1000VsSQLite(benchmark::State& state) {
  TPersonal p;
  TSqlite s;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  uint32_t value = 0;
  constexpr int kTransactions = 5;
  bench::Alternate(
      state, 7,
      [&] {
        for (int k = 0; k < kTransactions; ++k) p.Commit(kBatch, ++value);
        return kTransactions;
      },
      [&] {
        for (int k = 0; k < kTransactions; ++k) {
          s.Exec("BEGIN");
          for (int i = 0; i < kBatch; ++i) s.Insert(payload);
          s.Exec("COMMIT");
        }
        return kTransactions;
      });
}
BENCHMARK(BM_Ratio_Commit1000VsSQLite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A closed store of 100,000 objects opened up to its first read (closing is not timed).
void BM_Ratio_OpenToFirstReadVsSQLite(benchmark::State& state) {
  TPersonal& p = PersonalStore();
  TSqlite& s = SqliteStore();
  const std::vector<TIDO> ids = RandomIDs(64);
  size_t next = 0;
  uint32_t sum = 0;
  bench::AlternateWithSetup(
      state, 9,
      [&] {
        p.service.Close(false);
        SetStartupDir(p.folder.Path());
        DoneAppConfig();
      },
      [&] {
        p.service.Open();
        std::unique_ptr<TState2> reader(p.service.NewReadState());
        sum += PersonalRead(p.service, reader.get(), ids[next++ % ids.size()]);
        return 1;
      },
      [&] { s.CloseDb(); },
      [&] {
        s.OpenDb();
        sum += s.Read(static_cast<int64_t>(ids[next++ % ids.size()]));
        return 1;
      });
  qx::bench::Keep(sum);
}
BENCHMARK(BM_Ratio_OpenToFirstReadVsSQLite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Warm random point reads, our read session against SQLite's read transaction in alternating
// rounds; ratio = SQLite's time / ours.
void BM_Ratio_WarmReadVsSQLite(benchmark::State& state) {
  TPersonal& p = PersonalStore();
  TSqlite& s = SqliteStore();
  const std::vector<TIDO> ids = RandomIDs(1 << 16);
  std::unique_ptr<TState2> reader(p.service.NewReadState());
  for (TIDO ido = 1; ido <= kStored; ++ido) PersonalRead(p.service, reader.get(), ido);
  s.Exec("PRAGMA cache_size=-262144");
  s.Exec("BEGIN");
  for (int64_t id = 1; id <= kStored; ++id) s.Read(id);
  constexpr int kReps = 8;
  uint32_t sum = 0;
  bench::Alternate(
      state, 7,
      [&] {
        for (int r = 0; r < kReps; ++r)
          for (TIDO ido : ids) sum += PersonalRead(p.service, reader.get(), ido);
        return kReps * static_cast<int>(ids.size());
      },
      [&] {
        for (int r = 0; r < kReps; ++r)
          for (TIDO ido : ids) sum += s.Read(ido);
        return kReps * static_cast<int>(ids.size());
      });
  s.Exec("COMMIT");
  qx::bench::Keep(sum);
}
BENCHMARK(BM_Ratio_WarmReadVsSQLite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::personal
