// The structured storage: a small file system of folders, files and named text attributes kept
// inside one ordinary file (".stg"). Form configurations, form-undo snapshots and the form designer's
// older configuration store live in such files.
//
// File layout (every number little-endian; positions are 32-bit signed, so a storage and every stream
// in it stay below 2 GiB):
//   Blocks of 1024 bytes numbered from 0; the file's block count is its length div 1024 (a block that
//   was allocated but never written lies beyond the end of the file). Link 0 means "no block".
//   Block 0, the header: 28-byte signature "GpStructuredStorage file" CR LF 0x1A 0x00, 968 spaces, then
//   seven words at 996: root attribute file first block and size, first FAT block (1, never read), free
//   chain head, root folder first block and size, version 0x01000200.
//   FAT blocks 1 + 257*k hold the links of the 256 blocks after them (word i = link of block
//   1 + 257*k + i). Free blocks form one chain through the same links.
//   A stream (file, folder, attribute file) is a first block, a chain from it and a size kept by its
//   owner; it owns max(1, ceil(size / 1024)) blocks.
//   A folder stream is entries of: 16-bit name length (0 ends the folder), the name in code page 1251,
//   32-bit attributes (bit 0 folder, bit 1 attribute file), first block, size.
//   An attribute file is pairs of 32-bit length + code page 1251 text, ended by a 0 length name; names
//   are compared exactly, entry names without regard to case (Russian collation).
//
// Use: CreateStructuredStorage, then one Initialize, then work by absolute paths ("\" is the only
// separator and every path starts with it; "/" is an ordinary character). Paths, names and attribute
// texts are UTF-8 here and code page 1251 in the file. The last reference to the storage closes it; an
// open file stream keeps its storage open.
//
// Safety beyond the format: a storage opened for writing holds an exclusive advisory lock on its file
// (a second writer gets a Russian error), a file shorter than one block is moved aside to
// "<name>.damaged" before a new storage is written, Compact of a file-backed storage writes the compacted
// image beside the store and renames it into place, and every size, link and nesting read from the
// file is checked before use: a damaged file raises EGpStructuredStorage, never reads outside the file
// or loops.
//
// Durability: a storage on a file is flushed when it closes (the last reference goes), at the
// start of Compact and by Flush; nothing else makes its changes durable. Between flushes the file is not written
// at all: the blocks the storage changes (and its size) are kept in memory as a write-back set of
// 1024-byte pages, and reads see them over the file. A flush writes the changed pages and the new
// size to the side file "<file name>.flush", syncs it and its folder, writes the pages in place,
// syncs the file and removes the side file (foundation/registry/flush_journal.h). Had the storage
// written in place as it went, the system could write some of those blocks back before the flush
// and a power cut would leave a mix of two states that no side file describes; kept back, the file
// changes only inside a flush, after its side file is durable. A writer opening the file completes a
// whole side file left by a cut (or drops a torn one) before it reads; a reader, which may not write,
// reads the file through a whole side file. So after a power cut the file reads exactly as the last
// flush that finished left it, or as the one running at the cut would have. A failed flush raises
// from Compact; at the close, where nobody is left to raise to, it is logged as an error on the
// "StructuredStorage" channel, and its side file (when it was written) completes it at the next open.
// A storage on a caller's stream writes the stream directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/string_list.h"

namespace qx {

class EGpStructuredStorage : public Exception {
 public:
  using Exception::Exception;
};

// Raises EGpStructuredStorage with the message: the storage's own failures (damage, a second writer,
// a failed flush, a wrong path or name).
[[noreturn]] void RaiseStructuredStorage(const std::string& message);

// The open mode that creates a missing file (the callers pass it when the file does not exist).
constexpr uint16_t kStgCreateMode = 0xFFFF;
// The open mode of an existing store: read-write, others denied writing.
constexpr uint16_t kStgOpenMode = fmOpenReadWrite | fmShareDenyWrite;

// The attributes of one file or folder. It outlives its storage: after the storage closes every call
// raises "Structured storage is already destroyed".
class IGpStructuredFileInfo {
 public:
  virtual ~IGpStructuredFileInfo() = default;
  // Empty when absent.
  virtual std::string GetAttribute(const std::string& attribute_name) = 0;
  // Size of the plain file of this name; "File '%s' does not exist." otherwise.
  virtual int64_t GetSize() = 0;
  // An empty value removes the attribute.
  virtual void SetAttribute(const std::string& attribute_name, const std::string& value) = 0;
  virtual void SetSize(int64_t new_size) = 0;
  // Clears names, then adds the attribute names in stored order.
  virtual void AttributeNames(TStringList& names) = 0;
};

class IGpStructuredStorage {
 public:
  virtual ~IGpStructuredStorage() = default;

  // The file name given to Initialize; empty for a storage on a stream.
  virtual std::string GetStorageFileName() = 0;
  virtual int64_t GetDataSize() = 0;
  // "" or "\" gives the root's info (the storage's own attributes). Any other path: its parent folder
  // is opened (missing folders created) and an info is answered when an entry of that name exists.
  virtual std::shared_ptr<IGpStructuredFileInfo> GetFileInfo(const std::string& path) = 0;
  // Whether the file (or stream) holds at least one block, a readable header and the version.
  virtual bool IsStructuredStorage(const std::string& file_name) = 0;
  virtual bool IsStructuredStorage(TStream& stream) = 0;
  // Opens (owning the file stream) or creates the storage. A write-only mode is opened read-write.
  virtual void Initialize(const std::string& file_name, uint16_t mode) = 0;
  // Works on the caller's stream, which must outlive the storage (it is not freed).
  virtual void Initialize(TStream& stream) = 0;
  // Opens a file; with kStgCreateMode a missing file is created empty. An existing file is never cut.
  virtual std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t mode) = 0;
  // Creates the folder and every missing folder above it.
  virtual void CreateFolder(const std::string& path) = 0;
  // Renames or moves a file or folder together with its attribute file.
  virtual void Move(const std::string& source_path, const std::string& destination_path) = 0;
  // Deletes a file or a folder (recursively); a missing name is no error. A path ending with "\"
  // empties that folder and, unless it is the root, removes it.
  virtual void Delete(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // Clear the list, then add the names of the folder's files (subfolders) in stored order; a missing
  // folder is created.
  virtual void FileNames(const std::string& folder_path, TStringList& names) = 0;
  virtual void FolderNames(const std::string& folder_path, TStringList& names) = 0;
  // True when the folder does not exist or has no entries.
  virtual bool IsFolderEmpty(const std::string& folder_path) = 0;
  // Rewrites the storage without free space; tree, contents and attributes stay.
  virtual void Compact() = 0;
  // Makes every change so far durable, as the close does, and goes on with the storage open. With a
  // file open in it, raises EGpStructuredStorage (its blocks would be cut from under it); a failed
  // flush raises too and leaves the storage closed. A storage on a caller's stream, or one opened
  // for reading, has nothing to flush.
  virtual void Flush() = 0;
};

std::shared_ptr<IGpStructuredStorage> CreateStructuredStorage();

}  // namespace qx
