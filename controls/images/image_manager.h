// The image manager: image stores registered by index and prefix, the source manager (bitmap cells read
// from the stores, decoded and kept in the source cache) and the modification manager (frames resampled
// to a size, kept in the modification cache), and one shared work bitmap for drawing.
//
// Stores: 1 "res" (the program's built-in pictures, read-only), 2 "sys" and 3 "col" (the registry file
// under "SystemImages" and "ImageCollection", registered by the client application).
//
// Caches: slots numbered from 1 in an insertion list. Adding appends slots up to the soft limit, then
// reuses the slot of the oldest entry not in use, and grows up to the hard limit only while every entry
// is in use. Finding never moves an entry. A picture that cannot be read is logged on "ImageMan" and
// cached as an empty picture, so its store is not asked again while the entry lives.
//
// Main thread only: nothing here takes a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/qx_bitmap.h"
#include "platform/object.h"

namespace qx {

struct TImageModifiers;

// --- stores ---

struct TImageItemEnumRec {
  std::string Path;
  std::string Name;
  bool IsFolder = false;
  std::shared_ptr<void> Handle;  // the store's enumeration state
};

class TImageCustomStore : public TObject {
 public:
  TImageCustomStore(std::string caption, std::string prefix) : Caption(std::move(caption)), Prefix(std::move(prefix)) {}

  virtual std::string GetCaption() { return Caption; }
  // A new cell owned by the caller.
  virtual TCellHolder ReadImage(const std::string& name) = 0;
  // As ReadImage, but nil for a picture the store does not hold, without raising: a missing picture
  // is an expected outcome (the image manager logs it in one line). The base asks ReadImage.
  virtual TCellHolder TryReadImage(const std::string& name);
  virtual void WriteImage(const PCell cell, const std::string& name) = 0;
  virtual void Delete(const std::string& name);
  virtual void CreateFolder(const std::string& path) = 0;
  virtual void DeleteFolder(const std::string& path);
  virtual void EnumOpen(const std::string& path, TImageItemEnumRec& rec);
  virtual bool EnumNext(TImageItemEnumRec& rec) = 0;
  virtual void EnumClose(TImageItemEnumRec& rec) = 0;

  std::string Caption;
  std::function<void(TImageCustomStore&, const std::string&)> OnDeleteFolder;
  std::function<void(TImageCustomStore&, const std::string&)> OnDeleteImage;
  std::string Prefix;
};

// Pictures as cell values of the registry file under Key; folders are registry keys.
class TImageRegStore : public TImageCustomStore {
 public:
  TImageRegStore(std::string caption, std::string prefix, std::string key)
      : TImageCustomStore(std::move(caption), std::move(prefix)), Key(std::move(key)) {}

  TCellHolder ReadImage(const std::string& name) override;
  TCellHolder TryReadImage(const std::string& name) override;
  void WriteImage(const PCell cell, const std::string& name) override;
  void Delete(const std::string& name) override;
  void CreateFolder(const std::string& path) override;
  void DeleteFolder(const std::string& path) override;
  bool EnumNext(TImageItemEnumRec& rec) override;
  void EnumClose(TImageItemEnumRec& rec) override;

  std::string Key;

 private:
  std::string PathOf(const std::string& name) const;
  void DeleteEntry(const std::string& name);
};

// The program's own pictures of one resource type; no folders, nothing can be written.
class TImageResStore : public TImageCustomStore {
 public:
  TImageResStore(std::string caption, std::string prefix, std::string res_type)
      : TImageCustomStore(std::move(caption), std::move(prefix)), ResType(std::move(res_type)) {}

  TCellHolder ReadImage(const std::string& name) override;
  TCellHolder TryReadImage(const std::string& name) override;
  void WriteImage(const PCell cell, const std::string& name) override;
  void Delete(const std::string& name) override;
  void CreateFolder(const std::string& path) override;
  void DeleteFolder(const std::string& path) override;
  bool EnumNext(TImageItemEnumRec& rec) override;
  void EnumClose(TImageItemEnumRec& rec) override;

  std::string ResType;
};

// The program's resources of type "QXIMAGE": the built-in pictures as bitmap cells (version 513), by
// lower-case name in enumeration order.
const std::vector<std::pair<std::string, std::string>>& BuiltInImageResources();

// --- caches ---

class TCustomCache : public TObject {
 public:
  struct TSlot {
    int32_t UseCount = 0;
    int32_t Prev = 0;
    int32_t Next = 0;
    TObject* Item = nullptr;  // owned; nil in a free slot
  };

  TCustomCache(int32_t soft_limit, int32_t hard_limit) : SoftLimit(soft_limit), HardLimit(hard_limit) {}
  ~TCustomCache() override;
  TCustomCache(const TCustomCache&) = delete;
  TCustomCache& operator=(const TCustomCache&) = delete;

  // The new id, locked once; the cache owns the item from now on (freed when adding fails).
  int32_t Add(TObject* item);
  // The first slot in id order holding the same item, locked once more; 0 when none.
  int32_t FindAndLock(const void* key);
  TObject* GetItem(int32_t id, bool lock);
  // Unlocks and sets id to 0.
  void Release(int32_t& id);
  bool IsShared(int32_t id);

  int32_t ItemCount() const;
  int32_t LockCount() const;
  int64_t MemorySize() const;
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  const TSlot& Slot(int32_t id) const { return slots_[static_cast<size_t>(id - 1)]; }

  int32_t First = 0;
  int32_t Last = 0;
  const int32_t SoftLimit;
  const int32_t HardLimit;

 protected:
  virtual void FreeItem(TObject*& item);
  virtual bool SameItem(const TObject* item, const void* key) const;
  virtual int64_t ItemSize(const TObject* item) const;

 private:
  TSlot& CheckedSlot(int32_t id);
  void Unlink(int32_t id);

  std::vector<TSlot> slots_;
};

class TSourceRec : public TObject {
 public:
  std::unique_ptr<TQXBitmap> Bitmap;
  TImageSource Source;
  int32_t CacheID = 0;
};

class TImageSourceCache : public TCustomCache {
 public:
  using TCustomCache::TCustomCache;

 protected:
  void FreeItem(TObject*& item) override;
  bool SameItem(const TObject* item, const void* key) const override;  // key: TImageSource
  int64_t ItemSize(const TObject* item) const override;
};

// Entries 0..5 of two int32 values each (48 bytes): an entry is active when its A is not 0. Entry 5 is
// the size the picture is wanted at.
struct TImageModifiers {
  int32_t A[6] = {};
  int32_t B[6] = {};
  bool operator==(const TImageModifiers& other) const;
};
constexpr int kModTranslucency = 0;
constexpr int kModBlend = 1;
constexpr int kModContrast = 3;
constexpr int kModBrightness = 4;
constexpr int kModSize = 5;

class TModifyRec : public TObject {
 public:
  int32_t Frame = 0;
  std::unique_ptr<TQXBitmap> Bitmap;  // nil when the size was too small to resample
  TImageModifiers Modifiers;
  TImageSource Source;
  int32_t CacheID = 0;
};

class TModifyCache : public TCustomCache {
 public:
  using TCustomCache::TCustomCache;

 protected:
  void FreeItem(TObject*& item) override;
  bool SameItem(const TObject* item, const void* key) const override;  // key: TModifyRec
  int64_t ItemSize(const TObject* item) const override;
};

// --- managers ---

class TImageSourceMan : public TObject {
 public:
  TImageSourceMan();
  ~TImageSourceMan() override;

  // Index 0 appends; another index must be an empty position ("Хранилище с заданным индексом уже
  // зарегистрировано"). The manager owns the store.
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index);
  // A locked record; a picture that cannot be read gives an empty one (logged, never raised).
  TSourceRec* Acquire(const TImageSource& source);
  void Release(TSourceRec* record);
  void ReleaseAndNil(TSourceRec*& record);
  void CheckImageNotOpen(TImageCustomStore& store, const std::string& name);
  void CheckFolderNotOpen(TImageCustomStore& store, const std::string& path);

  std::vector<std::unique_ptr<TImageCustomStore>> Stores;
  TImageSourceCache Cache{1000, 10000};

 private:
  int32_t IndexOf(const TImageCustomStore& store) const;
  void CheckNotOpen(TImageCustomStore& store, const std::string& name, bool folder);
};

class TImageModifyMan : public TObject {
 public:
  TImageModifyMan();
  ~TImageModifyMan() override;

  TModifyRec* Acquire(const TImageSource& source, const TImageModifiers& modifiers, int32_t frame);
  // The record to use from now on: a shared one is replaced by a new one, an unshared one recomputed.
  TModifyRec* Update(TModifyRec* record, const TImageModifiers& modifiers);
  void Release(TModifyRec* record);

  TModifyCache Cache{1000, 10000};

 private:
  void Compute(TModifyRec& record);
};

// One 32-bit work buffer, B, G, R, A, rows top-down; it only grows.
struct TWorkBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
  uint8_t* Row(int32_t y) { return Pixels.data() + static_cast<size_t>(y) * Width * 4; }
};

class TQXImageMan : public TObject {
 public:
  TQXImageMan();
  ~TQXImageMan() override;

  TWorkBitmap& GetWorkBitmap(int32_t width, int32_t height);
  TImageSourceCache& GetSourceCache() { return source_man_->Cache; }
  TModifyCache& GetModifyCache() { return modify_man_->Cache; }
  TImageSourceMan& SourceMan() { return *source_man_; }
  TImageModifyMan& ModifyMan() { return *modify_man_; }
  int32_t StoreCount() const { return static_cast<int32_t>(source_man_->Stores.size()); }
  // Nil for an empty position; an index outside 1..StoreCount raises the list's index error.
  TImageCustomStore* GetStore(int32_t index);
  // The lowest index whose prefix equals the text exactly; 0 when none.
  int32_t FindStoreByPrefix(const std::string& prefix) const;
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index);

  int32_t LiveImages = 0;

 private:
  TWorkBitmap work_;
  std::unique_ptr<TImageSourceMan> source_man_;
  std::unique_ptr<TImageModifyMan> modify_man_;
};

// The global manager: made with the built-in store 1 by ImageManInitialize, freed by ImageManFinalize.
TQXImageMan* ImageMan();
void ImageManInitialize();
void ImageManFinalize();
// Stores 2 and 3 over the registry file, as the client application registers them when it starts.
void RegisterRegistryImageStores();

}  // namespace qx
