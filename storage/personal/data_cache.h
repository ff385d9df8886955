// The personal engine's object cache: the packed blobs of recently used identifiers, loaded from
// the data store on first use, counted while in use and kept after their last release until the
// memory budget needs their room; then the records released longest ago go first.
//
// Invariants kept here: a record is in the release list exactly when its use count is 0; the list
// runs from the record released longest ago to the one released last; size is the sum of the
// packed sizes of the cached blobs (a nil record counts 0). Records in use are never evicted, so
// the cache exceeds its budget when everything in it is in use.
//
// The cache has no lock of its own: the engine calls it only under its cache lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/cells/blob.h"
#include "platform/object.h"
#include "storage/obj_service.h"

namespace qx::personal {

// Takes an IDO and answers a new packed blob (the cache owns it from then on), or nil when the
// identifier is not stored.
using TDOLoader = std::function<PObj(TIDO)>;

class TDOCacheCustom : public TObject {
public:
  TDOCacheCustom() = default;
  TDOCacheCustom(const TDOCacheCustom&) = delete;
  TDOCacheCustom& operator=(const TDOCacheCustom&) = delete;

  // The identifier's blob (nil when not stored), counted as in use. The caller neither changes nor
  // frees it, and releases it with Release.
  virtual PObj Get(TIDO ido) = 0;
  virtual void Release(TIDO ido) = 0;
  // Drops the identifier's record; an identifier in use raises "Объект используется".
  virtual void Remove(TIDO ido) = 0;
  // Bytes held (the packed sizes) and records held.
  virtual int64_t Size() const { return 0; }
  virtual int32_t Count() const { return 0; }

  // Get and Release that also move the use counter.
  PObj CountedGet(TIDO ido);
  void CountedRelease(TIDO ido);

  TDOLoader Loader;
  // Gets not yet released ("Количество использований").
  int32_t UseCounter = 0;
};

// One cached identifier.
class TAdvCacheRec : public TObject {
public:
  ~TAdvCacheRec() override;

  PObj Obj = nullptr;       // owned; nil when the store had none
  int32_t UseCount = 0;
  uint32_t Tick = 0;        // tick count of the last Get (the cache's clock, see TDATAdvCache)
  TIDO IDO = 0;
  TAdvCacheRec* Prev = nullptr;  // release list
  TAdvCacheRec* Next = nullptr;
};

// Maps an IDO to its record through a four-level tree of lists created on demand: bits 31-30,
// 29-20, 19-10, and the leaf index 9-0. Lists grow to the index needed and never shrink.
class TDatList : public TObject {
public:
  // The record or nil; creates nothing.
  TAdvCacheRec* Find(TIDO ido) const;
  // Stores the record (nil allowed), creating the path as needed and freeing the record that was
  // there.
  void Put(TIDO ido, std::unique_ptr<TAdvCacheRec> record);
  // Estimate of the tree's memory: 20 bytes for the top list and 4100 for each lower one.
  int64_t Memory() const { return memory_; }

private:
  using TLeaf = std::vector<std::unique_ptr<TAdvCacheRec>>;
  using TLevel3 = std::vector<std::unique_ptr<TLeaf>>;
  using TLevel2 = std::vector<std::unique_ptr<TLevel3>>;

  std::unique_ptr<std::array<std::unique_ptr<TLevel2>, 4>> top_;
  int64_t memory_ = 0;
};

class TDATAdvCache : public TDOCacheCustom {
public:
  static constexpr int64_t kDefaultCapacity = 0x2000000;  // 32 MiB

  TDATAdvCache() = default;
  ~TDATAdvCache() override;

  PObj Get(TIDO ido) override;
  // An IDO without record raises "Объект IDO=%d в КЭШ не найден", one not in use "Объект IDO=%d уже
  // освобожден".
  void Release(TIDO ido) override;
  void Remove(TIDO ido) override;
  int64_t Size() const override { return size_; }
  int32_t Count() const override { return count_; }

  // Drops every record not in use (after the data was cleared under the cache).
  void DropReleased();

  // "Память под DAT (Кб)" shows it.
  int64_t IndexMemory() const { return index_.Memory(); }
  // The record of an identifier, nil when none (for statistics and tests).
  const TAdvCacheRec* Find(TIDO ido) const { return index_.Find(ido); }

  int64_t Capacity = kDefaultCapacity;

private:
  // Evicts from the oldest released record on until n more bytes fit the budget.
  void MakeRoom(int64_t n);
  void Unlink(TAdvCacheRec* rec);
  void Append(TAdvCacheRec* rec);
  // Takes a released record out of the cache and frees it.
  void Drop(TAdvCacheRec* rec);
  // The record of an identifier; the one found last is at hand without a walk of the index (a
  // release mostly follows its get).
  TAdvCacheRec* FindRecord(TIDO ido) {
    if (recent_ == nullptr || recent_->IDO != ido) recent_ = index_.Find(ido);
    return recent_;
  }

  // The tick the records note: read from the clock at every load from the store and at every
  // kTickEvery-th Get, so that a read served from the cache does not ask the clock each time.
  uint32_t Tick();
  static constexpr uint32_t kTickEvery = 64;

  TDatList index_;
  TAdvCacheRec* recent_ = nullptr;  // nil, or a record in the index
  int64_t size_ = 0;
  TAdvCacheRec* oldest_ = nullptr;
  TAdvCacheRec* newest_ = nullptr;
  int32_t count_ = 0;
  uint32_t tick_ = 0;
  uint32_t gets_since_tick_ = kTickEvery;
};

}  // namespace qx::personal
