// The structured storage against SQLite doing the same work in one program, in alternating rounds
// (ours, then SQLite, five times; medians of wall time, since both wait on the disk):
//   (a) write 10,000 small streams (100 bytes, in 100 folders) into a new store and close it
//       (the close flushes to the device); SQLite: one table path -> blob, one transaction,
//       synchronous=FULL;
//   (b) reopen and read the 10,000 streams back by path; SQLite: a point select for each;
//   (c) compact a store of 50 MB whose every other file was deleted; SQLite: VACUUM of the same data.
// Each benchmark runs once and reports ours_ms, sqlite_ms and ratio = sqlite / ours (above 1: we are
// faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "metaedit/persist/structured_storage.h"
#include "platform/files.h"

namespace qx {
namespace {

constexpr int kStreams = 10000;
constexpr int kSmall = 100;
constexpr int kBigFiles = 100;
constexpr int kBigSize = 1024 * 1024;  // 100 files of 1 MB; half deleted, 50 MB compacted
constexpr int kRounds = 5;

std::string PathOf(int i) { return "\\f" + std::to_string(i % 100) + "\\s" + std::to_string(i); }

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3* OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS f(path TEXT PRIMARY KEY, data BLOB)",
                     nullptr, nullptr, nullptr), db);
  return db;
}

void SqliteWrite(sqlite3* db, int count, int size, char fill) {
  const std::string data(size, fill);
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO f VALUES(?, ?)", -1, &stmt, nullptr), db);
  for (int i = 0; i < count; ++i) {
    const std::string path = PathOf(i);
    sqlite3_bind_text(stmt, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 2, data.data(), size, SQLITE_STATIC);
    Check(sqlite3_step(stmt), db);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

void StgWrite(IGpStructuredStorage& storage, int count, int size, char fill) {
  const std::string data(size, fill);
  for (int i = 0; i < count; ++i) {
    auto file = storage.OpenFile(PathOf(i), kStgCreateMode);
    file->WriteBuffer(data.data(), size);
  }
}

std::shared_ptr<IGpStructuredStorage> OpenStg(const std::string& path) {
  auto storage = CreateStructuredStorage();
  storage->Initialize(path, FileExists(path) ? kStgOpenMode : kStgCreateMode);
  return storage;
}

double Millis(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs prepare + ours, then prepare + theirs, kRounds times, and reports the medians.
void Alternate(benchmark::State& state, const std::function<void(const std::string&)>& prepare_ours,
               const std::function<void(const std::string&)>& ours,
               const std::function<void(const std::string&)>& prepare_theirs,
               const std::function<void(const std::string&)>& theirs) {
  std::vector<double> ours_ms, theirs_ms;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string dir = MakePrivateTempDir("stgb");
      prepare_ours(dir + "a.stg");
      ours_ms.push_back(Millis([&] { ours(dir + "a.stg"); }));
      prepare_theirs(dir + "a.db");
      theirs_ms.push_back(Millis([&] { theirs(dir + "a.db"); }));
      std::filesystem::remove_all(dir);
    }
  }
  state.counters["ours_ms"] = Median(ours_ms);
  state.counters["sqlite_ms"] = Median(theirs_ms);
  state.counters["ratio"] = Median(theirs_ms) / Median(ours_ms);
}

void Nothing(const std::string&) {}

void BM_Write10000SmallStreams(benchmark::State& state) {
  Alternate(state, Nothing, [](const std::string& path) { StgWrite(*OpenStg(path), kStreams, kSmall, 's'); },
            Nothing, [](const std::string& path) {
              sqlite3* db = OpenSqlite(path);
              SqliteWrite(db, kStreams, kSmall, 's');
              sqlite3_close(db);
            });
}
BENCHMARK(BM_Write10000SmallStreams)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read10000SmallStreams(benchmark::State& state) {
  Alternate(
      state, [](const std::string& path) { StgWrite(*OpenStg(path), kStreams, kSmall, 's'); },
      [](const std::string& path) {
        auto storage = OpenStg(path);
        char buffer[kSmall];
        for (int i = 0; i < kStreams; ++i) storage->OpenFile(PathOf(i), kStgOpenMode)->ReadBuffer(buffer, kSmall);
      },
      [](const std::string& path) {
        sqlite3* db = OpenSqlite(path);
        SqliteWrite(db, kStreams, kSmall, 's');
        sqlite3_close(db);
      },
      [](const std::string& path) {
        sqlite3* db = OpenSqlite(path);
        sqlite3_stmt* stmt = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT data FROM f WHERE path = ?", -1, &stmt, nullptr), db);
        for (int i = 0; i < kStreams; ++i) {
          const std::string key = PathOf(i);
          sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
          if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_bytes(stmt, 0) != kSmall) throw std::runtime_error("row");
          sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
      });
}
BENCHMARK(BM_Read10000SmallStreams)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compact50MB(benchmark::State& state) {
  Alternate(
      state,
      [](const std::string& path) {
        auto storage = OpenStg(path);
        StgWrite(*storage, kBigFiles, kBigSize, 'b');
        for (int i = 0; i < kBigFiles; i += 2) storage->Delete(PathOf(i));
      },
      [](const std::string& path) { OpenStg(path)->Compact(); },
      [](const std::string& path) {
        sqlite3* db = OpenSqlite(path);
        SqliteWrite(db, kBigFiles, kBigSize, 'b');
        Check(sqlite3_exec(db, "DELETE FROM f WHERE rowid % 2 = 1", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
      },
      [](const std::string& path) {
        sqlite3* db = OpenSqlite(path);
        Check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
      });
}
BENCHMARK(BM_Compact50MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qx
