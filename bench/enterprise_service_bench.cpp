// The enterprise object service (the engine over the standard store) through its interface, against
// SQLite doing the same work in one run, in alternating rounds:
//   (a) one small object per transaction, durable (the journal record flushed before the commit
//       returns; the writer stores the object in the background);
//   (b) 1,000 small objects per transaction, durable;
//   (c) random point reads of 100,000 stored objects right after a reopen (the reopen itself is not
//       timed on either side);
//   (d) eight threads committing one-object transactions at once;
//   (e) loading 10,000, 100,000 and 1,000,000 objects into a new store in 1,000-object transactions
//       (time, CPU and resident memory per object, so that growth shows), then random reads of the
//       loaded objects without a reopen;
//   (f) a store of 1,000,000 objects, closed and opened once: each round rewrites 1,000 of them at
//       random in one transaction, then closes the store (timed: what a user waits for at the end
//       of work) and opens it up to its first read (timed: what a user waits for at the start),
//       with the flushes (fsync, fdatasync) each side makes in either; a second round of ours takes
//       the close seal away before the open (open_checked: every record read and checked, as after
//       a crash).
// SQLite: a table id -> blob in WAL mode with synchronous=FULL; in (d) one connection per thread with
// a busy time-out. Figures are medians per operation; ratio = SQLite's time / ours (above 1: we are
// faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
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
#include "storage/standard/work_area.h"

// Every flush of the program is counted: both sides call these (ours statically, SQLite through
// its shared library, which the program's own definitions take precedence over).
namespace {
std::atomic<int64_t> g_flushes{0};
}  // namespace
extern "C" int fsync(int fd) {
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
extern "C" int fdatasync(int fd) {
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return real(fd);
}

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

  // The engine's settings of the measurements, or (with `defaults`) those of the program.
  explicit TEnterprise(bool defaults = false) {
    Use();
    std::ofstream(folder.Path() + "config.ini")
        << (defaults ? ""
                     : "[SESSION]\r\nSES_CATABLESIZE=262144\r\nWAIT_OPENSESSION=60000\r\n[CACHE]\r\nCH_SIZE=67108864\r\n");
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
  // One durable transaction rewriting each of the objects.
  void Rewrite(const std::vector<TIDO>& idos, uint32_t value) {
    std::unique_ptr<TState2> state(service->OpenState(false));
    auto* write = static_cast<TWriteState2*>(state.get());
    for (TIDO ido : idos) {
      TObjHolder obj(bench::MakeSmallObj(ido, value));
      write->ObjPut(ido, obj.get());
    }
    TObjHolder transaction(ObjCreate(kStoredObjKind, kTransHeaderSize + static_cast<int32_t>(idos.size()) * kActionBytes));
    service->PutTransaction(service->LastTransactionID() + 1, transaction.get(), 0);
    write->Apply();
    state.reset();
  }
  // Waits until the writer has stored every committed edition.
  void Drain() {
    TServiceControl& control = service->Control();
    for (;;) {
      {
        TRankedGuard guard(control.StateTable->MainLock);
        if (control.StateTable->WriteQueueHead == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
  sqlite3_stmt* update = nullptr;

  explicit TSqliteConnection(const std::string& path) {
    db = bench::OpenBlobTable(path);
    sqlite3_busy_timeout(db, 60000);
    SqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO t(data) VALUES(?)", -1, &insert, nullptr), db);
    SqliteCheck(sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id = ?", -1, &select, nullptr), db);
  }
  ~TSqliteConnection() {
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    sqlite3_close(db);
  }
  void Exec(const char* sql) { SqliteCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
  void Insert(const std::vector<uint8_t>& payload) {
    sqlite3_bind_blob(insert, 1, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    SqliteCheck(sqlite3_step(insert), db, SQLITE_DONE);
    sqlite3_reset(insert);
  }
  void Update(int64_t id, const std::vector<uint8_t>& payload) {
    if (update == nullptr)
      SqliteCheck(sqlite3_prepare_v2(db, "UPDATE t SET data = ? WHERE id = ?", -1, &update, nullptr), db);
    sqlite3_bind_blob(update, 1, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, id);
    SqliteCheck(sqlite3_step(update), db, SQLITE_DONE);
    sqlite3_reset(update);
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

// Runs ours() and peer() once per round, their order swapping every round; each times itself.
template <class Ours, class Peer>
void AlternateRounds(int rounds, Ours&& ours, Peer&& peer) {
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
  }
}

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
  for (auto _ : state) AlternateRounds(5, ours, peer);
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

// The heap bytes in use (small blocks and mapped ones).
int64_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Arg: objects loaded. Each round loads a new store on each side, then reads 10,000 loaded objects
// at random on each side. Reported per object: the real time until the last commit returned
// (ours_ns, peer_ns, ratio), our CPU time of the load (the writer's included), the time our idle
// writer then took to store what was left (ours_drain_ns), the heap the load added on each side
// (after the store or the database was opened), and the random reads' times.
void BM_E_LoadGrowth(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int rounds = count >= 1000000 ? 3 : 5;
  constexpr int kReads = 10000;
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours_ns, peer_ns, ours_cpu_ns, ours_drain_ns, ours_mem, peer_mem, ours_read_ns, peer_read_ns;
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  std::mt19937 rng(99);
  std::uniform_int_distribution<TIDO> pick(1, static_cast<TIDO>(count));
  uint32_t sum = 0;
  auto ours = [&] {
    TEnterprise e;
    const int64_t heap = HeapBytes();
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    for (int done = 0; done < count; done += kBatch) e.Commit(std::min(kBatch, count - done), 1);
    const auto committed = Clock::now();
    ours_ns.push_back(std::chrono::duration<double, std::nano>(committed - start).count() / count);
    e.Drain();
    ours_drain_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - committed).count() / count);
    ours_cpu_ns.push_back((CpuSeconds() - cpu) * 1e9 / count);
    ours_mem.push_back(static_cast<double>(HeapBytes() - heap) / count);
    std::unique_ptr<TState2> reader(e.service->OpenState(true));
    const auto read_start = Clock::now();
    for (int i = 0; i < kReads; ++i) sum += e.Read(reader.get(), pick(rng));
    ours_read_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - read_start).count() / kReads);
  };
  auto peer = [&] {
    TSqlite s;
    const int64_t heap = HeapBytes();
    const auto start = Clock::now();
    for (int done = 0; done < count; done += kBatch) {
      s.connection->Exec("BEGIN");
      for (int k = 0; k < std::min(kBatch, count - done); ++k) s.connection->Insert(payload);
      s.connection->Exec("COMMIT");
    }
    peer_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
    peer_mem.push_back(static_cast<double>(HeapBytes() - heap) / count);
    s.connection->Exec("BEGIN");
    const auto read_start = Clock::now();
    for (int i = 0; i < kReads; ++i) sum += s.connection->Read(pick(rng));
    peer_read_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - read_start).count() / kReads);
    s.connection->Exec("COMMIT");
  };
  for (auto _ : state) AlternateRounds(rounds, ours, peer);
  bench::Keep(sum);
  Report(state, ours_ns, peer_ns);
  state.counters["ours_cpu_ns"] = bench::Median(ours_cpu_ns);
  state.counters["ours_drain_ns"] = bench::Median(ours_drain_ns);
  state.counters["ours_heap_per_obj"] = bench::Median(ours_mem);
  state.counters["peer_heap_per_obj"] = bench::Median(peer_mem);
  state.counters["ours_read_ns"] = bench::Median(ours_read_ns);
  state.counters["peer_read_ns"] = bench::Median(peer_read_ns);
  state.counters["read_ratio"] = bench::Median(peer_read_ns) / bench::Median(ours_read_ns);
}
BENCHMARK(BM_E_LoadGrowth)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A store of 1,000,000 objects, loaded, closed and opened once before the rounds, with the program's
// default settings. Each round rewrites 1,000 objects at random in one durable transaction, waits
// for the writer, then closes (close_*: ms, flushes) and opens the store up to the first read
// (open_*). The peer: the same rows, one transaction of 1,000 updates, sqlite3_close (which
// checkpoints the WAL into the database), then open and the first read.
void BM_F_CloseAndOpenAfterChanges(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  constexpr int kChanged = 1000;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  TEnterprise e(true);
  TSqlite s;
  for (int done = 0; done < count; done += kBatch) e.Commit(std::min(kBatch, count - done), 1);
  e.Drain();
  e.Reopen();
  const std::vector<uint8_t> payload = bench::SmallObjPayload(7);
  for (int done = 0; done < count; done += kBatch) {
    s.connection->Exec("BEGIN");
    for (int k = 0; k < std::min(kBatch, count - done); ++k) s.connection->Insert(payload);
    s.connection->Exec("COMMIT");
  }
  s.Reopen();
  std::mt19937 rng(7);
  std::uniform_int_distribution<TIDO> pick(1, static_cast<TIDO>(count));
  std::vector<double> ours_close, peer_close, ours_open, peer_open, ours_close_flushes, peer_close_flushes,
      ours_open_flushes, peer_open_flushes;
  uint32_t value = 2;
  uint32_t sum = 0;
  std::vector<double> ours_open_checked;
  // checked: the close seal is taken away before the open, which then reads and checks every record
  // as it does after a crash.
  auto run_ours = [&](bool checked) {
    std::vector<TIDO> idos(kChanged);
    for (TIDO& ido : idos) ido = pick(rng);
    e.Rewrite(idos, ++value);
    e.Drain();
    const int64_t flushes = g_flushes.load();
    const auto start = Clock::now();
    e.service->Close(false);
    if (!checked) {
      ours_close.push_back(ms(Clock::now() - start));
      ours_close_flushes.push_back(static_cast<double>(g_flushes.load() - flushes));
    } else {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(e.folder.Path()))
        if (entry.path().filename() == TQxsCloseSeal::kFileName) std::filesystem::remove(entry.path());
    }
    e.Use();
    const int64_t open_flushes = g_flushes.load();
    const auto open_start = Clock::now();
    e.service->Open();
    {
      std::unique_ptr<TState2> reader(e.service->OpenState(true));
      sum += e.Read(reader.get(), idos.front());
    }
    (checked ? ours_open_checked : ours_open).push_back(ms(Clock::now() - open_start));
    if (!checked) ours_open_flushes.push_back(static_cast<double>(g_flushes.load() - open_flushes));
  };
  int turn = 0;
  auto ours = [&] {
    const bool sealed_first = turn++ % 2 == 0;
    run_ours(!sealed_first);
    run_ours(sealed_first);
  };
  auto peer = [&] {
    const std::vector<uint8_t> changed = bench::SmallObjPayload(++value);
    s.connection->Exec("BEGIN");
    int64_t first = 0;
    for (int k = 0; k < kChanged; ++k) {
      const auto id = static_cast<int64_t>(pick(rng));
      if (k == 0) first = id;
      s.connection->Update(id, changed);
    }
    s.connection->Exec("COMMIT");
    const int64_t flushes = g_flushes.load();
    const auto start = Clock::now();
    s.connection.reset();
    peer_close.push_back(ms(Clock::now() - start));
    peer_close_flushes.push_back(static_cast<double>(g_flushes.load() - flushes));
    const int64_t open_flushes = g_flushes.load();
    const auto open_start = Clock::now();
    s.connection = std::make_unique<TSqliteConnection>(s.path);
    sum += s.connection->Read(first);
    peer_open.push_back(ms(Clock::now() - open_start));
    peer_open_flushes.push_back(static_cast<double>(g_flushes.load() - open_flushes));
  };
  for (auto _ : state) AlternateRounds(5, ours, peer);
  bench::Keep(sum);
  const double oc = bench::Median(ours_close), pc = bench::Median(peer_close);
  const double oo = bench::Median(ours_open), po = bench::Median(peer_open);
  state.counters["close_ours_ms"] = oc;
  state.counters["close_peer_ms"] = pc;
  state.counters["close_ours_max_ms"] = *std::max_element(ours_close.begin(), ours_close.end());
  state.counters["close_ratio"] = pc / oc;
  state.counters["close_ours_flushes"] = bench::Median(ours_close_flushes);
  state.counters["close_peer_flushes"] = bench::Median(peer_close_flushes);
  state.counters["open_ours_ms"] = oo;
  state.counters["open_peer_ms"] = po;
  state.counters["open_ours_max_ms"] = *std::max_element(ours_open.begin(), ours_open.end());
  state.counters["open_checked_ms"] = bench::Median(ours_open_checked);
  state.counters["open_checked_min_ms"] = *std::min_element(ours_open_checked.begin(), ours_open_checked.end());
  state.counters["open_checked_max_ms"] = *std::max_element(ours_open_checked.begin(), ours_open_checked.end());
  state.counters["open_ours_min_ms"] = *std::min_element(ours_open.begin(), ours_open.end());
  state.counters["open_peer_min_ms"] = *std::min_element(peer_open.begin(), peer_open.end());
  state.counters["open_peer_max_ms"] = *std::max_element(peer_open.begin(), peer_open.end());
  state.counters["open_ratio"] = po / oo;
  state.counters["open_ours_flushes"] = bench::Median(ours_open_flushes);
  state.counters["open_peer_flushes"] = bench::Median(peer_open_flushes);
  state.counters["load1"] = bench::LoadAverage();
}
BENCHMARK(BM_F_CloseAndOpenAfterChanges)->Arg(100000)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::enterprise
