// The registry: a tree of keys holding named, typed values in one file, with integer key handles and
// links that mount further registry files below an entry.
//
// File layout (little-endian):
//   0   "REG" with its length byte (the word 0x47455203)
//   4   version, always 1
//   8   heap offset of the root key's first page (0 in a freshly formatted file)
//   12  a TMemMgr heap up to the end of the file; heap offset 0 is file offset 12
// The file grows in whole quanta (10240 bytes unless the opener sets another).
//
// A key is a chain of 272-byte pages {prev, next, count, reserved, 15 entries of 16 bytes, 16 reserved}.
// An entry is {kind word, name offset, tag, data offset}; kinds 1 buffer, 2 string, 3 integer, 4 key,
// bit 24 marks a link (0x01000004) whose data is the target text. Names and string values are code
// page 1251 in the file and UTF-8 at this interface; names compare byte for byte.
//
// The file may come from elsewhere: every offset read from it is checked before it is followed (heap
// bounds, page size, page chains whose back links agree, names that end inside their block), so a
// damaged file answers failure rather than reading outside the image or looping.
//
// Handles: 0 is the root of an open registry; other numbers are drawn from one process-wide counter,
// so a number is never reused, not even by a registry opened later. Deleting a key closes every handle
// into the deleted subtree. A link mounts only a registry file that already exists, named by a
// relative path under the mounting file's folder; one file is open in at most one registry object
// of the process.
//
// Durability: the file is read whole into a private image at Open, and every change works on the
// image; the file itself changes only inside Flush (and Close, which flushes). A flush compares the
// image with a copy of what the file holds (in 512-byte units), writes the changed runs and the new
// size to the side file "<file name>.flush", syncs it and its folder, writes the runs into the file
// in place and syncs it, then removes the side file (flush_journal.h). Open applies a complete side
// file before it reads the file and drops an incomplete one. So after a power cut at any moment the
// file reads exactly as some flush that returned true left it, or as the flush running at the cut
// left it; changes made since the last flush are not durable (nor seen by other readers of the file)
// until the next flush. A shared mapping could not give this: the system writes its pages back
// whenever it likes, so a cut between flushes would leave some changed sectors and not others.
//
// Nothing here locks: a registry object is used by one thread at a time (qx_registry.h serialises
// the process registry).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/registry/mem_mgr.h"
#include "platform/object.h"

namespace qx {

class TFileStream;
struct TFlushRun;

constexpr uint32_t kRegSignature = 0x47455203;
constexpr int32_t kRegVersion = 1;
constexpr uint32_t kRegGrowthSize = 10240;
constexpr uint32_t kRegHeaderSize = 12;
constexpr uint32_t kRegPageSize = 272;
constexpr uint32_t kRegPageEntries = 15;

// Kind words.
constexpr uint32_t rkCell = 1;
constexpr uint32_t rkString = 2;
constexpr uint32_t rkInteger = 3;
constexpr uint32_t rkKey = 4;
constexpr uint32_t rkLinkFlag = 0x01000000;
constexpr uint32_t rkLink = rkLinkFlag | rkKey;
constexpr uint32_t rkKindMask = 0x00FFFFFF;

class TAbstractRegistry;

// The state of an enumeration (FindFirst / FindNext).
struct TRegSearchRec {
  uint32_t Kind = 0;
  std::string Name;  // at most 255 characters
  uint32_t Tag = 0;
  uint32_t Page = 0;
  TAbstractRegistry* Registry = nullptr;  // the registry serving the search; checked before use
  uint64_t RegistryId = 0;
  uint32_t Index = 0;
};

struct TRegValueInfo {
  uint32_t Kind = 0;
  std::string Name;  // at most 255 characters
  uint32_t Tag = 0;
};

struct TRegStatistics {
  uint32_t FileSize = 0;
  uint32_t UsedBytes = 0;
  uint32_t HandleCount = 0;
  uint32_t One = 0;
  uint32_t Reserved1 = 0;  // left as the caller filled them
  uint32_t Reserved2 = 0;
  uint32_t FreeBlocks = 0;
  uint32_t FreeBytes = 0;
};

// (sender, position, max)
using TRegProgressEvent = std::function<void(const void* sender, int32_t position, int32_t max)>;

// The next part of a "\"-separated path from byte position on (position moves past the backslash);
// false when nothing is left. "A\\B" gives A, "" and B; a trailing backslash adds no empty part.
bool ExpandPathParts(std::string_view path, size_t& position, std::string& part);

class TAbstractRegistry : public TObject {
public:
  TAbstractRegistry(TAbstractRegistry* parent, std::string name);
  // Frees the mounted registries and detaches from the parent, closing the parent's handles into it.
  ~TAbstractRegistry() override;
  TAbstractRegistry(const TAbstractRegistry&) = delete;
  TAbstractRegistry& operator=(const TAbstractRegistry&) = delete;

  virtual bool Open() = 0;
  // Drops every handle and frees every mounted registry.
  virtual void Close();
  virtual bool Flush() = 0;
  virtual void GetStatistics(TRegStatistics& stats) = 0;
  // Reports OnProgress once (100 of 100) and answers true.
  virtual bool CheckFile();

  // Handle 0 and unknown handles answer false.
  bool RemoveHandle(int32_t handle);

  // Every operation below looks the handle up first: an unknown handle fails; a handle served by a
  // mounted registry is forwarded to it.
  int32_t CreateKey(int32_t handle, std::string_view path);  // -1 on failure
  int32_t OpenKey(int32_t handle, std::string_view path);    // -1 on failure
  bool CloseKey(int32_t handle);
  bool CreateLink(int32_t handle, std::string_view name, std::string_view target);
  // Fails when an entry named new_name exists.
  bool RenameValue(int32_t handle, std::string_view name, std::string_view new_name);
  // A value, a link (freeing what it mounted) or a whole key tree.
  bool DeleteValue(int32_t handle, std::string_view name);
  bool FindFirst(int32_t handle, TRegSearchRec& rec);
  bool FindNext(TRegSearchRec& rec);
  bool SetValueTag(int32_t handle, std::string_view name, uint32_t tag);
  bool WriteInteger(int32_t handle, std::string_view name, int32_t value);
  // Kind 3 of exactly 4 bytes.
  bool ReadInteger(int32_t handle, std::string_view name, int32_t& value);
  bool WriteString(int32_t handle, std::string_view name, std::string_view text);
  // Kind 2, or a link's target text.
  bool ReadString(int32_t handle, std::string_view name, std::string& text);
  bool WriteBuffer(int32_t handle, std::string_view name, int32_t size, const void* data);
  // Kind 1 (or a link's target text). Fails, copying nothing, when the data is longer than
  // buffer_size; copied bytes are answered in size_read when given.
  bool ReadBuffer(int32_t handle, std::string_view name, void* buffer, int32_t buffer_size,
                  int32_t* size_read = nullptr);
  // -1 when the handle or the name is unknown.
  int32_t GetDataSize(int32_t handle, std::string_view name);
  bool GetValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info);

  bool IsOpen() const { return open_; }
  const std::string& Name() const { return name_; }
  TAbstractRegistry* Parent() const { return parent_; }
  uint32_t GrowthSize() const { return growth_; }
  // 0 means the default 10240; takes effect at the next Open.
  void SetGrowthSize(uint32_t size) { growth_ = size == 0 ? kRegGrowthSize : size; }
  int HandleCount() const { return static_cast<int>(handles_.size()); }
  int MountedCount() const { return static_cast<int>(mounted_.size()); }
  // The folder that relative link targets are resolved against ("" = the current folder).
  virtual std::string MountFolder() const { return {}; }

  TRegProgressEvent OnProgress;

protected:
  struct TKeyHandleRec {
    int32_t Handle;
    TAbstractRegistry* Owner;  // this registry, or the mounted registry serving the key
    uint32_t Key;              // own: the key's first page; mounted: the owner's handle
  };

  const TKeyHandleRec* FindHandle(int32_t handle) const;
  // The row's owner and key; false for an unknown handle.
  bool Route(int32_t handle, TAbstractRegistry*& owner, uint32_t& key) const;
  // A new handle (the root gets 0: only the first root registration of an object). -1 when the
  // process has run out of handle numbers.
  int32_t AddHandle(TAbstractRegistry* owner, uint32_t key, bool root = false);
  // Closes every own handle of the key.
  void DropHandlesOfKey(uint32_t key);
  // The mounted registry named target, or a new one from the resolvers.
  TAbstractRegistry* MountPath(const std::string& target);
  TAbstractRegistry* FindMounted(const std::string& target) const;
  // True when registry is this or mounted somewhere below it, still alive under the same id.
  bool Serves(const TAbstractRegistry* registry, uint64_t id) const;

  // The work on own keys, key being the key's first page and names in code page 1251; the base has
  // no storage and fails.
  virtual int32_t DoWalkPath(bool create, uint32_t key, std::string_view path);
  virtual bool DoWrite(uint32_t kind, uint32_t key, std::string_view name, const void* data, uint32_t size);
  // Locates a readable value of the kind (or a link) and hands its bytes to the reader.
  virtual bool DoRead(uint32_t kind, uint32_t key, std::string_view name,
                      const std::function<bool(const uint8_t* data, uint32_t size)>& reader);
  virtual bool DoRename(uint32_t key, std::string_view name, std::string_view new_name);
  virtual bool DoDelete(uint32_t key, std::string_view name);
  virtual bool DoFindFirst(uint32_t key, TRegSearchRec& rec);
  virtual bool DoFindNext(TRegSearchRec& rec);
  virtual bool DoSetTag(uint32_t key, std::string_view name, uint32_t tag);
  virtual int32_t DoDataSize(uint32_t key, std::string_view name);
  virtual bool DoValueInfo(uint32_t key, std::string_view name, TRegValueInfo& info);

  bool open_ = false;
  bool root_registered_ = false;  // a registry object is opened once in its life
  uint64_t id_;
  std::vector<TKeyHandleRec> handles_;

private:
  // Leaves the parent's mounted list; the parent's handles into this registry are closed.
  void Detach();
  void FreeMounted();

  std::string name_;
  TAbstractRegistry* parent_;
  uint32_t growth_ = kRegGrowthSize;
  std::vector<TAbstractRegistry*> mounted_;  // owned
};

// The file registry.
class TRegistry : public TAbstractRegistry {
public:
  explicit TRegistry(TAbstractRegistry* parent = nullptr, std::string name = {});
  ~TRegistry() override;

  // Takes effect only while closed.
  void SetFileName(const std::string& file_name);
  const std::string& FileName() const { return file_name_; }
  // When false (mounted files), Open fails for a missing file instead of creating it.
  void SetCreateMissing(bool create) { create_missing_ = create; }

  // Opens the file (creating it when absent), completes or drops a side file a cut left, and reads
  // the file into the image. False when already open, when the object was opened before, when the
  // file is not a registry file (left unchanged), when it is damaged, when another registry object
  // of the process has it open, when it cannot be read, or when a whole side file cannot be applied
  // (it stays for the next open).
  bool Open() override;
  // After an Open that failed: whether it failed on the file's content (not a registry file, or a
  // damaged one) rather than on reaching the file.
  bool Damaged() const { return damaged_; }
  // Flushes, then closes. A failed flush is logged on the "Registry" channel as an error; its side
  // file stays, and the next Open completes or discards it.
  void Close() override;
  // Makes the image durable atomically (see the top): false when the side file or the in-place
  // writes failed; the file then holds the last flushed state, or the side file repairs it at the
  // next Open.
  bool Flush() override;
  void GetStatistics(TRegStatistics& stats) override;
  // The heap's structural check, with progress 0..500 of 1000.
  bool CheckFile() override;

  std::string MountFolder() const override;

protected:
  int32_t DoWalkPath(bool create, uint32_t key, std::string_view path) override;
  bool DoWrite(uint32_t kind, uint32_t key, std::string_view name, const void* data, uint32_t size) override;
  bool DoRead(uint32_t kind, uint32_t key, std::string_view name,
              const std::function<bool(const uint8_t* data, uint32_t size)>& reader) override;
  bool DoRename(uint32_t key, std::string_view name, std::string_view new_name) override;
  bool DoDelete(uint32_t key, std::string_view name) override;
  bool DoFindFirst(uint32_t key, TRegSearchRec& rec) override;
  bool DoFindNext(TRegSearchRec& rec) override;
  bool DoSetTag(uint32_t key, std::string_view name, uint32_t tag) override;
  int32_t DoDataSize(uint32_t key, std::string_view name) override;
  bool DoValueInfo(uint32_t key, std::string_view name, TRegValueInfo& info) override;

private:
  struct TEntry {
    uint32_t Kind = 0;
    uint32_t NameOffset = 0;
    uint32_t Tag = 0;
    uint32_t Data = 0;
  };

  // Sizes the image to the wanted size rounded up to the growth quantum; 0 on failure (the old
  // image then stays).
  int64_t MapFile(int64_t wanted);
  uint8_t* GrowFile(uint8_t* base, uint32_t& heap_size);
  void Unmap();
  void TouchFile();

  uint32_t Word(uint32_t offset) const;
  void SetWord(uint32_t offset, uint32_t value);
  bool ValidPage(uint32_t page) const;
  // A key's first page: a valid page with no previous page.
  bool ValidKey(uint32_t page) const;
  // The page after page; false for a damaged chain (next not a page, or its back link not page).
  bool NextPage(uint32_t page, uint32_t& next) const;
  static uint32_t EntryOffset(uint32_t page, uint32_t slot) { return page + 16 + slot * 16; }
  TEntry ReadEntry(uint32_t page, uint32_t slot) const;
  // The code page 1251 name of the entry; false when its block is damaged.
  bool EntryName(const TEntry& entry, std::string_view& name) const;
  // The slot of the entry named name (page moves to the page holding it); -1 when absent, -2 when
  // the chain is damaged.
  int FindEntry(uint32_t& page, std::string_view name) const;
  uint32_t NewKeyPage(uint32_t prev);
  uint32_t AllocName(std::string_view name);
  bool AddEntry(uint32_t key, std::string_view name, uint32_t kind, uint32_t data);
  bool RemoveEntry(uint32_t key, std::string_view name);
  // Deletes every entry of the key, depth first.
  bool EmptyKey(uint32_t key);

  // Writes the runs through the side file; false when any step failed.
  bool FlushRuns(const std::vector<TFlushRun>& runs, int64_t new_size);

  TMemMgr heap_;
  std::vector<uint8_t> image_;    // the registry as this object sees it
  std::vector<uint8_t> durable_;  // the file as the last flush (or the open) left it
  bool file_unknown_ = false;     // an in-place write failed: the next flush rewrites every byte
  std::unique_ptr<TFileStream> share_;  // holds the file's sharing markers while open
  std::string file_name_;
  std::string full_path_;
  bool create_missing_ = true;
  bool damaged_ = false;
  bool registered_file_ = false;
  uint64_t file_dev_ = 0;
  uint64_t file_ino_ = 0;
  std::vector<uint32_t> deleting_;  // keys on the path of a running delete
};

// Path resolvers: (parent, path) -> a new open registry, or nullptr. The list starts with
// RegFileResolver; resolvers are asked in registration order and the first answer is taken.
using TRegistryResolver = std::function<TAbstractRegistry*(TAbstractRegistry* parent, const std::string& path)>;
void RegisterRegistryResolver(TRegistryResolver resolver);
TAbstractRegistry* ResolveRegistryPath(TAbstractRegistry* parent, const std::string& path);
// Empties the list (the unit's finalization).
void ClearRegistryResolvers();

// "reg\<file>": the registry file <file>, which must exist and be named by a relative path without
// ".." parts; it is resolved against the mounting file's folder. Anything else: nullptr.
TAbstractRegistry* RegFileResolver(TAbstractRegistry* parent, const std::string& path);

}  // namespace qx
