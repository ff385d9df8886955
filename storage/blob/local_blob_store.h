// Local copies of blobs: per user, a working copy of a blob's content in a folder of its own, with the
// checksum of the data file as last written, which tells whether the copy was changed since. Under the
// local root L the copy of blob B for user U lives in L\U10\B10 (the numbers with zeros in front to 10
// digits): the data file and a "Caption.ini" whose section "main" holds "crc". The data file is the
// folder's first entry whose name is not a part of the text "Caption.ini"; without one its name is
// "datafile".
//
// A new data file name is a plain name inside the copy's folder: names with a separator, "", ".", ".."
// and names that are a part of "Caption.ini" are refused, and characters invalid in file names become
// "_".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/blob/blob_store.h"

namespace qx {

class TQXLocalBlobStoreCustom;

class TQXLocalBlobCustom : public TObject {
 public:
  TQXLocalBlobCustom(TQXLocalBlobStoreCustom& store, int32_t blob_id, int32_t user)
      : Store(store), BlobID(blob_id), User(user) {}

  // Empty when the folder holds no data file.
  virtual std::string FileName() = 0;
  virtual void SetFileName(const std::string& name) = 0;
  virtual bool IsReadOnly() = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  virtual std::unique_ptr<TQXBlobValueCustom> GetValue() = 0;
  virtual void SetValue(const TQXBlobValueCustom& value) = 0;
  virtual bool Exists() = 0;
  virtual bool IsModified() = 0;

  TQXLocalBlobStoreCustom& Store;
  const int32_t BlobID;
  const int32_t User;
};

class TQXLocalBlobUserCustom : public TObject {
 public:
  TQXLocalBlobUserCustom(TQXLocalBlobStoreCustom& store, int32_t user) : Store(store), User(user) {}

  virtual std::unique_ptr<TQXLocalBlobCustom> GetLocalBlob(int32_t blob_id) = 0;
  virtual void DeleteLocalBlob(int32_t blob_id) = 0;

  TQXLocalBlobStoreCustom& Store;
  const int32_t User;
};

class TQXLocalBlobStoreCustom : public TObject {
 public:
  void StartWork();
  void StopWork();
  bool Started() const { return started_; }
  virtual std::unique_ptr<TQXLocalBlobUserCustom> GetUser(int32_t user) = 0;

 protected:
  virtual void DoStart() {}
  virtual void DoStop() {}

 private:
  bool started_ = false;
};

class TQXFileLocalBlobStore : public TQXLocalBlobStoreCustom {
 public:
  explicit TQXFileLocalBlobStore(std::string root);
  std::unique_ptr<TQXLocalBlobUserCustom> GetUser(int32_t user) override;
  // L\U10\B10 with a trailing separator.
  std::string CopyFolder(int32_t user, int32_t blob_id) const;

 private:
  std::string root_;
};

class TQXFileLocalBlobUser : public TQXLocalBlobUserCustom {
 public:
  using TQXLocalBlobUserCustom::TQXLocalBlobUserCustom;
  std::unique_ptr<TQXLocalBlobCustom> GetLocalBlob(int32_t blob_id) override;
  void DeleteLocalBlob(int32_t blob_id) override;
};

class TQXFileLocalBlob : public TQXLocalBlobCustom {
 public:
  TQXFileLocalBlob(TQXFileLocalBlobStore& store, int32_t blob_id, int32_t user);

  std::string FileName() override;
  void SetFileName(const std::string& name) override;
  bool IsReadOnly() override;
  void SetReadOnly(bool read_only) override;
  std::unique_ptr<TQXBlobValueCustom> GetValue() override;
  void SetValue(const TQXBlobValueCustom& value) override;
  bool Exists() override;
  bool IsModified() override;

  const std::string& Folder() const { return folder_; }
  // The data file's path ("datafile" when the folder holds none).
  std::string DataFilePath();

 private:
  std::string folder_;
  TIniFile ini_;
};

// The global local store (owned); setting another frees the one before.
void SetLocalBlobStore(std::unique_ptr<TQXLocalBlobStoreCustom> store);
TQXLocalBlobStoreCustom* LocalBlobStore();

}  // namespace qx
