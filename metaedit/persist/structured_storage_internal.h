// The structured storage object behind IGpStructuredStorage: it opens or creates the file, owns the
// header, the allocation table and the root folder, walks paths, keeps the folder cache and does the
// tree operations and the compaction. The folders, files and infos of structured_streams.h call back
// into it; nothing else includes this header.
//
// The folder cache maps (parent, name) to the live folder object so that one folder never has two
// objects, and the ten folders released last stay cached.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "metaedit/persist/structured_blocks.h"
#include "metaedit/persist/structured_storage.h"
#include "metaedit/persist/structured_streams.h"

namespace qx {

class TGpStructuredStorage final : public IGpStructuredStorage,
                                   public std::enable_shared_from_this<TGpStructuredStorage> {
 public:
  TGpStructuredStorage() = default;
  ~TGpStructuredStorage() override;

  std::string GetStorageFileName() override { return file_name_; }
  int64_t GetDataSize() override { return data_ ? data_->Size() : 0; }
  std::shared_ptr<IGpStructuredFileInfo> GetFileInfo(const std::string& path) override;
  bool IsStructuredStorage(const std::string& file_name) override;
  bool IsStructuredStorage(TStream& stream) override;
  void Initialize(const std::string& file_name, uint16_t mode) override;
  void Initialize(TStream& stream) override;
  std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t mode) override;
  void CreateFolder(const std::string& path) override;
  void Move(const std::string& source_path, const std::string& destination_path) override;
  void Delete(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  void FileNames(const std::string& folder_path, TStringList& names) override;
  void FolderNames(const std::string& folder_path, TStringList& names) override;
  bool IsFolderEmpty(const std::string& folder_path) override;
  void Compact() override;

  // --- used by the folders, files and infos ---
  TGpStructuredStream& Blocks() { return *blocks_; }
  TGpStructuredFAT& FAT() { return *fat_; }
  TGpStructuredHeader& Header() { return *header_; }
  bool IsOpen() const { return root_ != nullptr; }
  int& OpenStreams() { return open_streams_; }
  bool Writable() const { return writable_; }
  const PFolder& Root() const { return root_; }
  // The folder at path (normalised to end with "\"); nil when missing and create is false.
  PFolder OpenFolder(const std::string& path, bool create);
  // The subfolder object of parent for an existing folder entry (from the cache when alive).
  PFolder Subfolder(const PFolder& parent, const TGpStructuredFolderEntry& entry);
  void Forget(TGpStructuredFolder* folder);
  void Rekey(TGpStructuredFolder* folder, const PFolder& new_parent, const std::string& new_name);
  void Released(const PFolder& folder);
  std::string ReadAttributes(const PFolder& parent, const std::string& name);
  void WriteAttributes(const PFolder& parent, const std::string& name, const std::string& bytes);

 private:
  using TCacheKey = std::pair<const TGpStructuredFolder*, std::string>;

  static TCacheKey KeyOf(const TGpStructuredFolder* parent, const std::string& name);
  std::string CheckPath(const std::string& path) const;
  // A storage whose closing or reopening failed (a damaged allocation table met by Compact) has no
  // root any more: every later call raises instead of working on nothing.
  void CheckOpen() const;
  void InitializeOn(TStream* stream);
  void OpenStorage();
  void CreateStorage();
  void Close(bool keep_data);
  void DeleteEntry(const PFolder& folder, const std::string& name);
  void DeleteAll(const PFolder& folder);
  void Names(const std::string& folder_path, TStringList& names, bool folders);
  void CopyTree(TGpStructuredStorage& target, const PFolder& source, const PFolder& target_parent,
                const std::string& path);
  void AcquireWriteLock(TFileStream& file);
  [[noreturn]] static void RaiseWriterPresent(const std::string& file_name);
  // The file in the caller's mode; a refusal because another writer holds the store raises the
  // store's own error.
  static std::unique_ptr<TFileStream> OpenStoreFile(const std::string& file_name, uint16_t mode);

  std::string file_name_;
  uint16_t mode_ = 0;
  std::unique_ptr<TStream> owned_data_;
  TStream* data_ = nullptr;
  std::unique_ptr<TGpStructuredStream> blocks_;
  std::unique_ptr<TGpStructuredHeader> header_;
  std::unique_ptr<TGpStructuredFAT> fat_;
  PFolder root_;
  std::map<TCacheKey, std::weak_ptr<TGpStructuredFolder>> cache_;
  std::vector<PFolder> released_;  // most recent first
  std::vector<std::weak_ptr<TGpStructuredFileInfo>> infos_;
  bool initialized_ = false;
  bool writable_ = false;
  int open_streams_ = 0;
};

}  // namespace qx
