// The enterprise object service (the engine over the standard store) through its interface, against
// SQLite doing the same work in one run, in alternating rounds:
//   (a) one small object per transaction, durable (the journal record flushed before the commit
//       returns; the writer stores the object in the background);
//   (b) 1,000 small objects per transaction, durable;
//   (c) random point reads of 100,000 stored objects right after a reopen (the reopen itself is not
//       timed on either side);
//   (d) eight threads committing one-object transactions at once.
// SQLite: a table id -> blob in WAL mode with synchronous=FULL; in (d) one connection per thread with
// a busy time-out. Figures are medians per operation; ratio = SQLite's time / ours (above 1: we are
// faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/alternate.h"
#include "bench/service_bench_support.h"
#include "foundation/cells/blob.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "storage/enterprise/enterprise_service.h"

namespace qx::enterprise {
namespace {

constexpr int kBatch = 1000;
constexpr int kStored = 100000;
constexpr int kColdReads = 10000;
constexpr int32_t kActionBytes = 40;  // journal bytes per changed object
constexpr int kThreads = 8;


class TBenchFolder {
public:
  explicit TBenchFolder(const char* prefix) : path_(MakePrivateTempDir(prefix)) {}
  ~TBenchFolder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

struct TEnterprise {
  TBenchFolder folder{"qxesbench"};
  std::unique_ptr<TEnterpriseObjectService> service;

  TEnterprise() {
    Use();
    std::ofstream(folder.Path() + "config.ini")
        << "[SESSION]\r\nSES_CATABLESIZE=262144\r\nWAIT_OPENSESSION=60000\r\n[CACHE]\r\nCH_SIZE=67108864\r\n";
    DoneAppConfig();
    service = std::make_unique<TEnterpriseObjectService>();
    service->Open();
  }
  ~TEnterprise() {
    Use();
    service->Close(false);
  }
  void Use() {
    SetStartupDir(folder.Path());
    DoneAppConfig();
  }
  void Reopen() {
    service->Close(false);
    Use();
    service->Open();
  }
  // One durable transaction writing `count` new objects (or rewriting object `ido` when given).
  void Commit(int count, uint32_t value, TIDO ido = 0) {
    std::unique_ptr<TState2> state(service->OpenState(false));
    auto* write = static_cast<TWriteState2*>(state.get());
    for (int i = 0; i < count; ++i) {
      const TIDO target = ido != 0 ? ido : write->NewIDO(kIDOObject);
      TObjHolder obj(bench::MakeSmallObj(target, value));
      write->ObjPut(target, obj.get());
    }
    TObjHolder transaction(ObjCreate(kStoredObjKind, kTransHeaderSize + count * kActionBytes));
    service->PutTransaction(service->LastTransactionID() + 1, transaction.get(), 0);
    write->Apply();
    state.reset();
  }
  uint8_t Read(TState2* reader, TIDO ido) {
    TObjAccessHolder access = service->ObjGet(reader, ido);
    const uint8_t first = ObjInfoData(access->Obj())[kObjHeaderSize];
    access.reset();
    return first;
  }
};

using bench::SqliteCheck;

struct TSqliteConnection {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;

  explicit TSqliteConnection(const std::string& path) {
    SqliteCheck(sqlite3_open(path.c_str(), &db), db);
    sqlite3_busy_timeout(db, 60000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, data BLOB)");
    SqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO t(data) VALUES(?)", -1, &insert, nullptr), db);
    SqliteCheck(sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id = ?", -1, &select, nullptr), db);
  }
  ~TSqliteConnection() {
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  void Exec(const char* sql) { SqliteCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
  void Insert(const std::vector<uint8_t>& payload) {
    sqlite3_bind_blob(insert, 1, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    SqliteCheck(sqlite3_step(insert), db, SQLITE_DONE);
    sqlite3_reset(insert);
  }
  uint8_t Read(int64_t id) {
    sqlite3_bind_int64(select, 1, id);
    SqliteCheck(sqlite3_step(select), db, SQLITE_ROW);
    const uint8_t first = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0))[kObjHeaderSize];
    sqlite3_reset(select);
    return first;
  }
};

struct TSqlite {
  TBenchFolder folder{"qxsqlbench"};
  std::string path = folder.Path() + "bench.db";
  std::unique_ptr<TSqliteConnection> connection = std::make_unique<TSqliteConnection>(path);
  void Reopen() {
    connection.reset();
    connection = std::make_unique<TSqliteConnection>(path);
  }
};

void Report(benchmark::State& state, std::vector<double> ours_ns, std::vector<double> peer_ns) {
  const double o = bench::Median(std::move(ours_ns));
  const double p = bench::Median(std::move(peer_ns));
  state.counters["ours_ns"] = o;
  state.counters["peer_ns"] = p;
  state.counters["ratio"] = p / o;
  state.counters["load1"] = bench::LoadAverage();
}

void BM_A_CommitOneObject(benchmark::State& state) {
  TEnterprise e;
  TSqlite s;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  uint32_t value = 0;
  constexpr int kCommits = 50;
  bench::Alternate(
      state, 7,
      [&] {
        for (int i = 0; i < kCommits; ++i) e.Commit(1, ++value);
        return kCommits;
      },
      [&] {
        for (int i = 0; i < kCommits; ++i) s.connection->Insert(payload);
        return kCommits;
      });
}
BENCHMARK(BM_A_CommitOneObject)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_B_Commit1000Objects(benchmark::State& state) {
  TEnterprise e;
  TSqlite s;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  uint32_t value = 0;
  constexpr int kCommits = 3;
  bench::Alternate(
      state, 7,
      [&] {
        for (int i = 0; i < kCommits; ++i) e.Commit(kBatch, ++value);
        return kCommits * kBatch;
      },
      [&] {
        for (int i = 0; i < kCommits; ++i) {
          s.connection->Exec("BEGIN");
          for (int k = 0; k < kBatch; ++k) s.connection->Insert(payload);
          s.connection->Exec("COMMIT");
        }
        return kCommits * kBatch;
      });
}
BENCHMARK(BM_B_Commit1000Objects)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_C_RandomReadAfterReopen(benchmark::State& state) {
  TEnterprise e;
  TSqlite s;
  for (int i = 0; i < kStored / kBatch; ++i) e.Commit(kBatch, static_cast<uint32_t>(i + 1));
  s.connection->Exec("BEGIN");
  for (int i = 0; i < kStored; ++i) s.connection->Insert(bench::SmallObjPayload(static_cast<uint32_t>(i / kBatch + 1)));
  s.connection->Exec("COMMIT");
  s.connection->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::mt19937 rng(12345);
  std::uniform_int_distribution<TIDO> pick(1, kStored);
  std::vector<TIDO> ids(kColdReads);
  for (TIDO& id : ids) id = pick(rng);
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours_ns, peer_ns;
  uint32_t sum = 0;
  auto ours = [&] {
    e.Reopen();
    const auto start = Clock::now();
    std::unique_ptr<TState2> reader(e.service->OpenState(true));
    for (TIDO ido : ids) sum += e.Read(reader.get(), ido);
    ours_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kColdReads);
  };
  auto peer = [&] {
    s.Reopen();
    const auto start = Clock::now();
    s.connection->Exec("BEGIN");
    for (TIDO id : ids) sum += s.connection->Read(id);
    s.connection->Exec("COMMIT");
    peer_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kColdReads);
  };
  for (auto _ : state)
    for (int r = 0; r < 5; ++r) {
      if (r % 2 == 0) {
        ours();
        peer();
      } else {
        peer();
        ours();
      }
    }
  bench::Keep(sum);
  Report(state, ours_ns, peer_ns);
}
BENCHMARK(BM_C_RandomReadAfterReopen)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_D_EightThreadsCommitting(benchmark::State& state) {
  TEnterprise e;
  TSqlite s;
  constexpr int kEach = 20;
  // Each thread rewrites its own object, made once here.
  std::vector<TIDO> own(kThreads);
  {
    std::unique_ptr<TState2> st(e.service->OpenState(false));
    auto* write = static_cast<TWriteState2*>(st.get());
    for (TIDO& ido : own) {
      ido = write->NewIDO(kIDOObject);
      TObjHolder obj(bench::MakeSmallObj(ido, 1));
      write->ObjPut(ido, obj.get());
    }
    TObjHolder transaction(ObjCreate(kStoredObjKind, kTransHeaderSize));
    e.service->PutTransaction(e.service->LastTransactionID() + 1, transaction.get(), 0);
    write->Apply();
    st.reset();
  }
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  std::vector<std::unique_ptr<TSqliteConnection>> connections;
  for (int t = 0; t < kThreads; ++t) connections.push_back(std::make_unique<TSqliteConnection>(s.path));
  bench::Alternate(
      state, 5,
      [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) e.Commit(1, static_cast<uint32_t>(i), own[static_cast<size_t>(t)]);
          });
        for (std::thread& th : threads) th.join();
        return kThreads * kEach;
      },
      [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) connections[static_cast<size_t>(t)]->Insert(payload);
          });
        for (std::thread& th : threads) th.join();
        return kThreads * kEach;
      });
}
BENCHMARK(BM_D_EightThreadsCommitting)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::enterprise
