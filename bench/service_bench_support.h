// What the object-service benchmarks share: the small stored object both sides write and the
// SQLite error check of the peer.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "platform/byte_order.h"
#include "storage/obj_service.h"

namespace qx::bench {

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
