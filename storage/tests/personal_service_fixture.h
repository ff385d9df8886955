// Shared by the personal service tests: a private working folder with its own configuration, and
// stored objects that carry a value and a filler derived from it, so that a torn or mixed object
// shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/app_config.h"
#include "foundation/blob.h"
#include "platform/files.h"
#include "storage/obj_service.h"

namespace qx::personal::testing {

// The start-up folder points at a new temporary folder for the object's life; config.ini there holds
// the given lines.
class TWorkFolder {
public:
  explicit TWorkFolder(const std::vector<std::string>& config = {}) {
    previous_ = StartupDir();
    dir_ = MakePrivateTempDir("psvc");
    if (!dir_.empty() && dir_.back() == '/') dir_.pop_back();
    SetStartupDir(dir_);
    WriteConfig(config);
  }
  ~TWorkFolder() {
    SetStartupDir(previous_);
    DoneAppConfig();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  void WriteConfig(const std::vector<std::string>& lines) {
    std::ofstream out(dir_ + "/config.ini", std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    out.close();
    DoneAppConfig();
  }

  const std::string& Path() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

private:
  std::string previous_;
  std::string dir_;
};

constexpr int32_t kValueOffset = kObjHeaderSize;  // the value follows the 32-byte header

// A stored object of the IDO carrying value, followed by filler bytes derived from it.
inline PObj MakeValueObj(TIDO ido, uint32_t value, int32_t filler = 8) {
  PObj obj = ObjCreate(kStoredObjKind, kValueOffset + 4 + filler);
  uint8_t* info = ObjInfoData(obj);
  std::memset(info, 0, kValueOffset);
  PutLE32(info + kObjHdrIDO, ido);
  PutLE32(info + kValueOffset, value);
  for (int32_t i = 0; i < filler; ++i) info[kValueOffset + 4 + i] = static_cast<uint8_t>(value * 31 + i);
  return obj;
}

// The value of an object made by MakeValueObj; intact tells whether its filler matches the value.
inline uint32_t ValueOf(const PObj obj, bool* intact = nullptr) {
  if (intact != nullptr) *intact = false;
  if (obj == nullptr) return 0;
  const int32_t size = CellDataSize(ObjInfoCell(obj));
  if (size < kValueOffset + 4) return 0;
  const uint8_t* info = ObjInfoData(obj);
  const uint32_t value = GetLE32(info + kValueOffset);
  if (intact != nullptr) {
    *intact = true;
    for (int32_t i = 0; i < size - kValueOffset - 4; ++i)
      if (info[kValueOffset + 4 + i] != static_cast<uint8_t>(value * 31 + i)) *intact = false;
  }
  return value;
}

inline uint32_t StampOf(const PObj obj) { return obj == nullptr ? 0 : GetLE32(ObjInfoData(obj) + kObjHdrDBVersion); }

// A serialised transaction whose body repeats its value.
inline PObj MakeTransaction(uint32_t value) {
  PObj blob = ObjCreate(kStoredObjKind, kTransHeaderSize + 8);
  uint8_t* info = ObjInfoData(blob);
  std::memset(info, 0, kTransHeaderSize);
  PutLE32(info, value);
  PutLE32(info + kTransHeaderSize, value);
  PutLE32(info + kTransHeaderSize + 4, ~value);
  return blob;
}

}  // namespace qx::personal::testing
