// The process registry file and its key API: at most one registry file per process, reached through
// free functions that take key handles (0 is the root, -1 means failure) and run each under one
// process-wide recursive lock, plus TQXRegistry, a key object that raises ERegistry with Russian texts.
//
// A registry path is a key path, a backslash and a value name; it addresses one value from the root.
// Readers size and copy in one locked call, or copy at most the buffer they are given, so a write by
// another thread between the two cannot overflow a buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cells.h"
#include "foundation/registry/registry.h"
#include "platform/exceptions.h"
#include "platform/sync.h"

namespace qx {

class ERegistry : public Exception {
public:
  using Exception::Exception;
};

// The lock around every call of the key API. Hold it to make several calls one step; it is
// recursive, so the calls may be made under it.
TCriticalSection& RegistryLock();
// The open process registry, or nullptr; only meaningful while RegistryLock is held.
TRegistry* ProcessRegistry();

// Opens the process registry file (created when absent); growth_size 0 means 10240. False when the
// file cannot be opened, and also when a registry file is already open, which stays open.
bool OpenRegistryFile(const std::string& file_name, int32_t growth_size = 0);
// OpenRegistryFile; when it fails on the file's content (a damaged file, or one that is no registry
// file at all), the file is moved aside unchanged (MoveFileAside) and a fresh registry file is
// opened in its place. notice then receives the Russian text that tells a person what happened and
// where the old file is; it stays empty otherwise. False when no registry file could be opened.
bool OpenRegistryFileOrMoveAside(const std::string& file_name, int32_t growth_size, std::string& notice);
// Closes and frees the process registry (the unit's finalization).
void CloseRegistryFile();
// True while the open process registry file is one that OpenRegistryFile has just made (it did
// not exist before): what a fresh installation fills with its defaults.
bool RegistryFileIsNew();

// All of these answer the failure value (-1, false, nil) when no registry file is open.
int32_t RegFileCreateKey(int32_t parent, std::string_view path);
int32_t RegFileOpenKey(int32_t parent, std::string_view path);
bool RegFileCloseKey(int32_t handle);
// Values, links and whole key trees.
bool RegFileDelete(int32_t handle, std::string_view name);
bool RegFileFindFirst(int32_t handle, TRegSearchRec* rec);
bool RegFileFindNext(TRegSearchRec* rec);
// The first size bytes of the cell as a kind-1 value; size may not exceed the cell's total size.
bool RegFileWriteCell(int32_t handle, std::string_view name, const PCell cell, int32_t size);
bool RegFileReadInt(int32_t handle, std::string_view name, int32_t& value);
bool RegFileReadStr(int32_t handle, std::string_view name, std::string& text);
// Fails, copying nothing, when the value is longer than buffer_size.
bool RegFileReadCell(int32_t handle, std::string_view name, void* buffer, int32_t buffer_size);
int32_t RegFileDataSize(int32_t handle, std::string_view name);
bool RegFileValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info);
// Writes the cell whole under the path's key (created when missing).
bool RegFilePutCell(std::string_view path, const PCell cell);
// A new cell the caller owns; nil when the key is missing, no file is open or the value is not one
// whole cell. A missing value in an existing key raises EQXException "Sz < 0".
TCellHolder RegFileGetCell(std::string_view path);

// A new cell holding the value of size bytes (its data size), or nil when the value is not one
// whole cell. For the process registry, hold RegistryLock.
TCellHolder ReadWholeCell(TAbstractRegistry& registry, int32_t handle, std::string_view name, int32_t size);

// The text before the last backslash ("" without one), and the text after it (all without one).
std::string ExtractKeyPath(std::string_view path);
std::string ExtractValueName(std::string_view path);

struct TRegEnumItem {
  uint8_t Kind = 0;   // the low byte of the kind word
  bool Link = false;  // bit 24 of the kind word
  std::string Name;
};

// One open key of the process registry. Not shared between threads.
class TQXRegistry : public TObject {
public:
  // Opens or creates the key; raises ERegistry "Не удалось создать ключ".
  explicit TQXRegistry(std::string_view key_path, int32_t parent = 0);
  ~TQXRegistry() override;
  TQXRegistry(const TQXRegistry&) = delete;
  TQXRegistry& operator=(const TQXRegistry&) = delete;

  int32_t Handle() const { return handle_; }
  // Closes the held key when it is not 0 and differs from handle.
  void SetHandle(int32_t handle);

  int32_t ReadInteger(std::string_view name);
  // Empty for a missing or empty value.
  std::string ReadString(std::string_view name);
  // A new cell the caller owns.
  TCellHolder ReadCell(std::string_view name);
  void WriteCell(std::string_view name, const PCell cell);
  // A value or a link, not a key.
  bool ValueExists(std::string_view name);
  // 1..4; raises EQXException for a missing entry or another kind word (a link).
  int ValueKind(std::string_view name);
  void Delete(std::string_view name);

  // Steps through the key's entries; the current one is Item().
  bool NextEntry();
  void EndEnum();
  const TRegEnumItem& Item() const { return item_; }

private:
  int32_t handle_ = 0;
  TRegEnumItem item_;
  std::unique_ptr<TRegSearchRec> search_;
};

}  // namespace qx
