// What the object-service benchmarks share: the small stored object both sides write, the SQLite
// error check of the peer and the working folder of a personal store.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/registry/app_config.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "storage/obj_service.h"

namespace qx::bench {

// A private working folder for a personal store (the start-up folder points at it); backups at
// open are off. Removed with everything in it.
class TPersonalBenchFolder {
public:
  explicit TPersonalBenchFolder(const char* prefix) : path_(MakePrivateTempDir(prefix)) {
    SetStartupDir(path_);
    std::ofstream(path_ + "config.ini") << "[object_service]\r\nArchiveDeep=0\r\n";
    DoneAppConfig();
  }
  ~TPersonalBenchFolder() { std::filesystem::remove_all(path_); }
  TPersonalBenchFolder(const TPersonalBenchFolder&) = delete;
  TPersonalBenchFolder& operator=(const TPersonalBenchFolder&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

constexpr int32_t kSmallObjectInfo = 100;  // info bytes of a small object (the packed object is ~120 bytes)

// A small stored object: the object header with its IDO, then the value, the rest filled with it.
inline PObj MakeSmallObj(TIDO ido, uint32_t value) {
  PObj obj = ObjCreate(kStoredObjKind, kSmallObjectInfo);
  uint8_t* info = ObjInfoData(obj);
  std::memset(info, static_cast<int>(value & 0xFF), kSmallObjectInfo);
  std::memset(info, 0, kObjHeaderSize);
  PutLE32(info + kObjHdrIDO, ido);
  PutLE32(info + kObjHeaderSize, value);
  return obj;
}

// The same bytes as the blob the peer stores.
inline std::vector<uint8_t> SmallObjPayload(uint32_t value) {
  PObj obj = MakeSmallObj(0, value);
  std::vector<uint8_t> bytes(ObjInfoData(obj), ObjInfoData(obj) + kSmallObjectInfo);
  ObjFree(obj);
  return bytes;
}

inline void SqliteCheck(int rc, sqlite3* db, int expected = SQLITE_OK) {
  if (rc != expected) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// The peer's database: WAL mode, synchronous=FULL, a table t(id INTEGER PRIMARY KEY, data BLOB).
inline sqlite3* OpenBlobTable(const std::string& path) {
  sqlite3* db = nullptr;
  SqliteCheck(sqlite3_open(path.c_str(), &db), db);
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                          "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, data BLOB)"})
    SqliteCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
  return db;
}

}  // namespace qx::bench
