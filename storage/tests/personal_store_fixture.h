// Shared by the personal engine's tests: a private working folder, objects and transactions whose
// root holds one raw payload cell, the bytes of blobs and files, files patched in place, the log's
// texts, and a fixture that gives each test its own folder, log and UI hooks.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/app_config.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"
#include "storage/personal/data_store.h"
#include "storage/tests/test_support.h"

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

// A well-spread 64-bit number for a key (the splitmix64 finalizer): the kill and power-cut
// workloads derive what each transaction writes from it.
inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A stored object of the IDO, stamped with the version, whose root holds one raw cell with the payload.
inline PObj MakeObject(TIDO ido, const std::string& payload, uint32_t stamp = 0) {
  PObj obj = CustomObjCreate();
  PutLE32(CustomObjHeader(obj) + kObjHdrIDO, ido);
  PutLE32(CustomObjHeader(obj) + kObjHdrDBVersion, stamp);
  PRoute route = MakeRoute({1});
  ObjPut(obj, route, CellCreate(ctNone, payload.data(), static_cast<int32_t>(payload.size())));
  RouteFree(route);
  return obj;
}

// A transaction with the id whose root holds one raw cell with the payload.
inline PObj MakeTransaction(int32_t id, const std::string& payload) {
  PObj t = TransactionCreate();
  PutLE32(TransactionHeader(t), static_cast<uint32_t>(id));
  PRoute route = MakeRoute({1});
  ObjPut(t, route, CellCreate(ctNone, payload.data(), static_cast<int32_t>(payload.size())));
  RouteFree(route);
  return t;
}

// The blob's bytes as they lie in memory; "<nil>" for none.
inline std::string RawBytes(const PObj obj) {
  if (obj == nullptr) return "<nil>";
  return std::string(reinterpret_cast<const char*>(obj), static_cast<size_t>(CellSize(obj)));
}

// The bytes of the blob's packed copy, as a store writes it.
inline std::string BlobBytes(const PObj obj) {
  TObjHolder copy(ObjCopy(obj));
  std::string bytes = RawBytes(copy.get());
  return bytes;
}

// The blob's bytes ("<nil>" for none); the blob is freed.
inline std::string TakeBytes(PObj obj) {
  TObjHolder holder(obj);
  return RawBytes(obj);
}

inline std::string ReadBytes(TCustomDataStore& store, TIDO ido) { return TakeBytes(store.ReadObject(ido)); }

// Stamps and writes the object, answering its bytes as stored.
inline std::string Put(TCustomDataStore& store, TIDO ido, const std::string& payload) {
  TObjHolder obj(MakeObject(ido, payload));
  store.WriteStamped(ido, obj.get());
  std::string bytes = BlobBytes(obj.get());
  return bytes;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Overwrites the bytes at the position of an existing file (past its end the file grows).
inline void WriteBytesAt(const std::string& path, int64_t position, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), position), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  PutLE32(s.data(), v);
  return s;
}

inline std::string LE64(uint64_t v) {
  std::string s(8, '\0');
  PutLE64(s.data(), v);
  return s;
}

// Every entry below the folder by its relative path: for a file its size, modification time and
// bytes. Two pictures differ when anything was written, touched, made or removed. Entries whose
// name ends in one of the suffixes (a log) are left out.
inline std::map<std::string, std::string> FolderPicture(const std::string& dir,
                                                        const std::vector<std::string>& except = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> picture;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    bool skipped = false;
    for (const std::string& suffix : except)
      skipped = skipped || (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
    if (skipped) continue;
    if (!entry.is_regular_file()) {
      picture[name] = "folder";
      continue;
    }
    const auto modified = entry.last_write_time().time_since_epoch().count();
    picture[name] = std::to_string(entry.file_size()) + " " + std::to_string(modified) + " " + FileBytes(entry.path().string());
  }
  return picture;
}

// The texts that the log file holds from the source, each after its "<source>: ".
inline std::vector<std::string> LogTexts(const std::string& log_file, const std::string& source) {
  std::vector<std::string> texts;
  std::ifstream in(log_file);
  const std::string tag = " " + source + ": ";
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(tag);
    if (at != std::string::npos) texts.push_back(line.substr(at + tag.size()));
  }
  return texts;
}

// A test in its own working folder (dir_, ending in "/"), logging to test.log there, with UI hooks
// that record message boxes and count the processing of pending messages.
template <class Base = ::testing::Test>
class TStoreFolderTest : public Base {
protected:
  void SetUp() override {
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "test.log", "");
    TUIHooks hooks;
    hooks.ShowMessageBox = [this](const std::string& text, const std::string&, uint32_t) {
      boxes_.push_back(text);
      return 1;
    };
    hooks.ProcessPendingMessages = [this] { ++processed_; };
    ui_ = std::make_unique<TScopedUIHooks>(hooks);
  }
  void TearDown() override {
    ui_.reset();
    SysLogShutdown();
  }

  // Whether the store logged a text that starts with the prefix.
  bool Logged(const std::string& prefix) const {
    for (const std::string& t : LogTexts(dir_ + "test.log", "DataStore"))
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  }

  TWorkFolder folder_;
  const std::string dir_ = folder_.Path() + "/";
  std::vector<std::string> boxes_;
  int processed_ = 0;
  std::unique_ptr<TScopedUIHooks> ui_;
};

}  // namespace qx::personal::testing
