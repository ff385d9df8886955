// The streams inside a structured storage: a file, a folder (a stream of entries) or an attribute
// file (a stream of name/value pairs), each a chain of blocks whose size its owner keeps, and the info
// object that reads and writes an entry's attributes.
//
// Objects: every folder but the root is shared. Open file streams, file infos and subfolder objects
// hold their parent folder; the storage's folder cache makes sure one folder never has two objects.
// An open file stream handed to a caller also holds its storage, so the storage stays open while it
// lives.
//
// Damage: folder entries and attribute pairs must lie inside their stream, sizes stay below 2 GiB and
// folders nest at most kMaxDepth deep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "metaedit/persist/structured_blocks.h"
#include "metaedit/persist/structured_storage.h"
#include "platform/streams.h"
#include "platform/string_list.h"

namespace qx {

class TGpStructuredFolder;
using PFolder = std::shared_ptr<TGpStructuredFolder>;

constexpr int kMaxDepth = 256;

// What the streams need of their storage: its blocks, header and allocation table, whether it is
// open and writable, the count of streams handed to callers, the folder cache's notice and the
// attribute files (the storage's own one lives in the header).
class IGpStructuredVolume {
 public:
  virtual ~IGpStructuredVolume() = default;
  virtual TGpStructuredStream& Blocks() = 0;
  virtual TGpStructuredFAT& FAT() = 0;
  virtual TGpStructuredHeader& Header() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Writable() const = 0;
  virtual int& OpenStreams() = 0;
  // A folder object goes: the cache forgets it.
  virtual void Forget(TGpStructuredFolder* folder) = 0;
  // The bytes of the attribute file of parent's entry of that name (a nil parent: the storage's
  // own); empty when there is none.
  virtual std::string ReadAttributes(const PFolder& parent, const std::string& name) = 0;
  // Rewrites it, made when missing.
  virtual void WriteAttributes(const PFolder& parent, const std::string& name, const std::string& bytes) = 0;
};

struct TGpStructuredFolderEntry {
  uint32_t attributes = 0;
  std::string name;  // UTF-8
  uint32_t first_block = 0;
  int64_t size = 0;

  bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
  bool IsAttributeFile() const { return (attributes & kAttrAttributeFile) != 0; }
};

// One open stream: a file (kind 0), a folder (kind 1) or an attribute file (kind 2). The owner of its
// size (the parent folder's entry, or a header word) is told of every size change.
class TGpStructuredFile : public TStream {
 public:
  TGpStructuredFile(IGpStructuredVolume& storage, uint32_t kind, PFolder parent, std::string name,
                    uint32_t first_block, int64_t size);
  ~TGpStructuredFile() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t new_size) override;

  // An open stream handed to a caller keeps its storage open and blocks Compact.
  void KeepStorage(std::shared_ptr<IGpStructuredVolume> storage);

  uint32_t Kind() const { return kind_; }
  uint32_t FirstBlock() const { return first_block_; }
  const std::string& Name() const { return name_; }
  const PFolder& Parent() const { return parent_; }
  void Reparent(PFolder parent, std::string name) {
    parent_ = std::move(parent);
    name_ = std::move(name);
  }

  std::string ReadAll();
  // Writes bytes from position 0 and cuts the stream to their length.
  void Rewrite(const std::string& bytes);

 protected:
  virtual void SizeChanged();
  void CheckAlive() const;

  IGpStructuredVolume& storage_;
  uint32_t kind_;
  PFolder parent_;
  std::string name_;
  uint32_t first_block_;
  int64_t size_;

 private:
  // Puts current_block_/offset_ on position_ by walking the chain from its first block.
  void Resolve();
  template <class TMove>
  int64_t Transfer(int64_t count, const TMove& move);
  uint32_t LastBlock();

  int64_t position_ = 0;
  uint32_t current_block_ = 0;
  int64_t offset_ = 0;
  uint32_t last_block_ = 0;  // 0 until known
  std::shared_ptr<IGpStructuredVolume> keep_;
};

class TGpStructuredFolder : public TGpStructuredFile {
 public:
  TGpStructuredFolder(IGpStructuredVolume& storage, PFolder parent, std::string name, uint32_t first_block,
                      int64_t size, int depth);
  ~TGpStructuredFolder() override;

  std::vector<TGpStructuredFolderEntry>& Entries() { return entries_; }
  int Depth() const { return depth_; }
  int& OpenFiles() { return open_files_; }
  bool Deleted() const { return deleted_; }
  void MarkDeleted() { deleted_ = true; }

  // The entry of that name among files and folders (attribute_file false) or attribute files.
  TGpStructuredFolderEntry* Find(const std::string& entry_name, bool attribute_file);
  // Adds an empty entry with a new first block and rewrites the folder.
  TGpStructuredFolderEntry& AddEntry(const std::string& entry_name, uint32_t attributes);
  void Save();
  std::string FullName() const;

 private:
  void Load();

  std::vector<TGpStructuredFolderEntry> entries_;
  int depth_;
  int open_files_ = 0;
  bool deleted_ = false;
};

// The attributes of one entry; it holds its parent folder, never the storage.
class TGpStructuredFileInfo final : public IGpStructuredFileInfo {
 public:
  TGpStructuredFileInfo(IGpStructuredVolume* storage, PFolder parent, std::string name)
      : storage_(storage), parent_(std::move(parent)), name_(std::move(name)) {}

  std::string GetAttribute(const std::string& attribute_name) override;
  int64_t GetSize() override;
  void SetAttribute(const std::string& attribute_name, const std::string& value) override;
  void SetSize(int64_t new_size) override;
  void AttributeNames(TStringList& names) override;

  // The storage closes: every later call raises.
  void Detach() {
    storage_ = nullptr;
    parent_.reset();
  }

 private:
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  IGpStructuredVolume& Storage() const;
  TPairs ReadPairs();
  void WritePairs(const TPairs& pairs);
  TGpStructuredFolderEntry& PlainFile();

  IGpStructuredVolume* storage_;
  PFolder parent_;  // nil for the root
  std::string name_;
};

}  // namespace qx
