// Holders of the metadata image (the object blob the declaration keeper writes): in memory, bound to
// a local file ("MetaLocal.xml" and its kind), or read from the database, which keeps the image
// compressed with zlib as the root value of the data object with IDO 2.
//
// The database is reached through IMetaReadBlock: a read block of the transaction engine with its
// object-service session, which the metadata manager passes (EngineMetaReadBlock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "platform/object.h"
#include "storage/obj_service.h"

namespace qx {

// The data object that keeps the metadata image.
constexpr TIDO kMetaDataIDO = 2;

class TMetaObject : public TObject {
public:
  TMetaObject() = default;
  ~TMetaObject() override;
  TMetaObject(const TMetaObject&) = delete;
  TMetaObject& operator=(const TMetaObject&) = delete;

  bool HasBlob() const { return blob_ != nullptr; }
  // Still owned by the holder.
  PObj Blob() const { return blob_; }
  // Frees the held blob and holds the given one (nil allowed).
  void SetBlob(PObj blob);
  // SetBlob, then Store.
  void Assign(PObj blob);
  // An object file of the blob, written through a temporary file.
  void SaveToFile(const std::string& file_name) const;
  // Nothing here; a local holder writes its file.
  virtual void Store() {}

private:
  PObj blob_ = nullptr;
};

// A holder bound to a file, expanded against the start-up folder at each read and write.
class TMetaObjectLocal : public TMetaObject {
public:
  explicit TMetaObjectLocal(std::string file_name) : FileName(std::move(file_name)) {}

  // The file's blob, or nil when the file does not exist.
  void Load();
  void Store() override;

  std::string FileName;
};

// A holder whose blob comes from the database (LoadServiceMetadata).
class TMetaObjectService : public TMetaObject {};

// What the database holder needs of the transaction engine and the object service.
class IMetaReadBlock {
public:
  virtual ~IMetaReadBlock() = default;
  // Open and close a read block of the thread's session.
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  // Whether the open block has a session of the object service.
  virtual bool HasSession() = 0;
  // The access to a datum in that session (nil or an access without an object when it cannot be
  // got).
  virtual TObjAccessHolder ObjGet(TIDO ido) = 0;
};

// The stored data object with IDO 2, opened in the block's session.
class TMDObj : public TObject {
public:
  explicit TMDObj(IMetaReadBlock& block);
  ~TMDObj() override;
  TMDObj(const TMDObj&) = delete;
  TMDObj& operator=(const TMDObj&) = delete;

  // Gets the datum; IDO 0 raises "AIDO = ni", a missing datum "Объект по IDO=%d не получен.
  // OA.Obj = nil", a datum of another IDO "Объектная модель по ID получила объект с другим ID.".
  virtual void Open(TIDO ido);
  // Frees the point and releases the datum.
  virtual void Close();
  // Refused: the datum has no header of its own here.
  virtual uint8_t* GetHeader();
  virtual uint8_t* GetHeaderW();

  bool IsOpen() const { return access_ != nullptr; }
  // The root value's data; nil and 0 when there are none.
  const uint8_t* RawData(int32_t& size);
  // RawData inflated into a new blob (the caller owns it); nil when there are no data.
  PObj MetaBlob();
  // Replaces the root value's data.
  void WriteRaw(const void* data, int32_t size);

private:
  class TPoint;

  IMetaReadBlock& block_;
  TObjAccessHolder access_;
  std::unique_ptr<TPoint> point_;
};

// Reads the image from the database into the holder inside a read block. Without a session the
// blob becomes nil; when reading fails the blob becomes nil and one line goes to the log channel
// "omMetaObjectService" — the failure is not passed on.
void LoadServiceMetadata(TMetaObject& holder, IMetaReadBlock& block);

}  // namespace qx
