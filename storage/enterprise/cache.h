// Memory for the editions the enterprise engine keeps, and the map from IDOs to cells.
//
// TCache carves one large block into blocks on demand (first fit within size classes, split when
// more than MinSplit bytes would be left, merged with free neighbours when freed) and falls back
// to the heap when the large block is full or an object is larger than CH_STATICOBJMAXSIZE. Each
// edition is one packed object blob in one block, so one allocation is made and freed per edition.
//
// Block layout inside the large block (offsets from its start, never pointers: the block may be
// 1 GiB and offsets keep the 9-byte header of the format):
//   +0 next header (4), +4 previous header (4), +8 in use (1), then the data.
// The last 9 bytes hold the end marker. The first 8 data bytes of an indexed free block hold its two
// links in TRangeTable, which chains every free block larger than 32 bytes ordered by size class
// and keeps, per class, its first item.
//
// TDAT maps every IDO to the cell of its base edition: one table for objects, one for lists,
// indexed by number, grown in steps of 100000 entries.
//
// Locking: none here. Every caller holds the cell-table lock, which also guards the DAT; the eight
// counters are atomic and the statistics view reads them at any time.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/cells/blob.h"
#include "platform/object.h"
#include "storage/chains.h"
#include "storage/counters.h"
#include "storage/obj_service.h"

namespace qx::enterprise {

constexpr int32_t kBlockHeaderSize = 9;
constexpr int32_t kSizeClassCount = 70;

// The size class of a byte size: 32..511 → s/8 - 1, then one class per power of two up to 16383,
// 69 for everything else; 63 is never used.
int32_t SizeClassOf(uint32_t size);

class TCache;

// The free blocks of the large block. Items are data offsets; 0 is nil.
class TRangeTable : public TCustomTwoChainEx {
public:
  explicit TRangeTable(TCache* cache) : cache_(cache) {}

  TChainHandle GetNext(TChainHandle item) override;
  void SetNext(TChainHandle item, TChainHandle next) override;
  TChainHandle GetPrev(TChainHandle item) override;
  void SetPrev(TChainHandle item, TChainHandle prev) override;

  // The first free block of at least `size` data bytes, taken out of the index; 0 when none.
  uint32_t FindFree(uint32_t size);
  // Sizes up to 32 are not indexed.
  void AddFree(uint32_t block, uint32_t size);
  void RemoveFree(uint32_t block, uint32_t size);

  uint32_t Bucket(int32_t size_class) const { return buckets_[size_class]; }

private:
  // Sets the first item of a class, keeping the map of classes that have one.
  void SetBucket(int32_t size_class, uint32_t block);
  // The first class from `size_class` on that has a free block; kSizeClassCount when none.
  int32_t FirstFilledClass(int32_t size_class) const;

  // The bucket of the class loses the block: it takes the next chain item when that one is of the
  // same class.
  void LeaveBucket(uint32_t block, int32_t size_class);

  TCache* cache_;
  uint32_t buckets_[kSizeClassCount] = {};
  // Bit c set when class c has a free block: a request finds the first such class at or above its
  // own in two word scans instead of a walk over every empty bucket.
  uint64_t filled_[2] = {};
};

// Who gives memory back when the large block is full (the cell table).
class ICacheEvictor {
public:
  virtual ~ICacheEvictor() = default;
  // Evicts the oldest unused object: false when there is none; was_static tells whether its
  // memory lay in the large block.
  virtual bool TryFreeMemoryForCache(bool& was_static) = 0;
};

class TCache : public TObject {
public:
  TCache() = default;
  ~TCache() override;
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;

  // ch_size is raised to a multiple of 8. The evictor may be nil.
  void Start(ICacheEvictor* evictor, uint32_t ch_size, uint32_t static_max_size);
  void Stop();
  bool Started() const { return base_ != nullptr; }

  // With static_flag false the caller wants heap memory. Otherwise the size is aligned up (a
  // multiple of 8 grows by 8) and carved from the large block, evicting unused objects when it is
  // full; when that fails too the memory comes from the heap, static_flag turns false and the
  // refusal is counted.
  void* GetMemory(bool& static_flag, uint32_t size);
  // Gives the blob's memory back (nil does nothing): heap memory is freed as an object blob and
  // uncounted, a block of the large block is merged with its free neighbours.
  void FreeMemory(PObj blob, bool& static_flag);
  void FreeMemory(PObj blob) {
    bool was_static;
    FreeMemory(blob, was_static);
  }
  // A packed copy of the blob in memory from GetMemory.
  PObj AllocCopy(bool& static_flag, const PObj blob, uint32_t size);
  // Gives the blob its place in cache memory; the variable then holds the edition. A blob in the
  // large block already stays where it is (nothing changes such a blob in place: see
  // TakeOutForChange); a packed blob larger than CH_STATICOBJMAXSIZE is kept as counted heap
  // memory without a copy; any other is copied into cache memory (the large block when its packed
  // size is at most CH_STATICOBJMAXSIZE) and the source freed. static_flag tells where it ended.
  void CacheBlob(PObj& blob, bool& static_flag);
  // Before a blob is changed in place: one that lies in the large block is replaced by a heap
  // copy (a change may add cells in blocks of their own, which freeing a block of the large block
  // would not free). A blob elsewhere stays.
  void TakeOutForChange(PObj& blob);

  bool InLargeBlock(const void* p) const;
  // Data bytes of the large block's block holding this data address.
  uint32_t BlockDataSize(const void* data) const;

  uint32_t Size() const { return size_; }
  uint32_t StaticMaxSize() const { return static_max_; }
  int32_t MinSplit = 16;

  // The statistics, group "Кэш".
  std::unique_ptr<TCounter> TotalAllocated;    // "Всего выделено памяти"
  std::unique_ptr<TCounter> StaticFree;        // "Свободная статическая память"
  std::unique_ptr<TCounter> StaticUsed;        // "Занятая статическая память"
  std::unique_ptr<TCounter> DynamicUsed;       // "Занятая динамическая память"
  std::unique_ptr<TCounter> Refusals;          // "Количество отказов запросов стат памяти "
  std::unique_ptr<TCounter> FreeBlocks;        // "Количество блоков свободной памяти"
  std::unique_ptr<TCounter> UsedBlocks;        // "Количество блоков занятой памяти"
  std::unique_ptr<TCounter> TotalBlocks;       // "Общее количество блоков"

  // For the range table and tests: headers are offsets into the large block.
  uint8_t* Base() const { return base_; }
  uint32_t NextOf(uint32_t header) const;
  uint32_t PrevOf(uint32_t header) const;
  bool UsedAt(uint32_t header) const { return base_[header + 8] != 0; }
  uint32_t DataSizeAt(uint32_t header) const { return NextOf(header) - header - kBlockHeaderSize; }
  uint32_t EndNode() const { return size_ - kBlockHeaderSize; }
  TRangeTable* Index() const { return index_.get(); }

private:
  void SetNextOf(uint32_t header, uint32_t next);
  void SetPrevOf(uint32_t header, uint32_t prev);
  void* HeapMemory(uint32_t size);
  // Counts a heap blob made elsewhere as the cache's dynamic memory (once).
  void AdoptHeapBlob(PObj blob, uint32_t size);

  ICacheEvictor* evictor_ = nullptr;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  uint32_t static_max_ = 0;
  std::unique_ptr<TRangeTable> index_;
  // The bytes each heap block was counted with, so that freeing it uncounts exactly that.
  std::unordered_map<const void*, uint32_t> heap_sizes_;
};

// IDO → the cell index of the datum's base edition, 0 for none.
class TDAT : public TObject {
public:
  static constexpr uint32_t kGrowStep = 100000;

  void Start();
  uint32_t GetCell(TIDO ido) const;
  // Grows the table when the number lies beyond it; 0 clears the entry.
  void SetiCache(TIDO ido, uint32_t cell);
  // Logs every entry still holding a cell on "DATManager_new"; frees nothing (the cell table owns
  // the cells).
  void ShutDown();

  uint32_t ObjectsCount() const { return static_cast<uint32_t>(objects_.size() - 1); }
  uint32_t ListsCount() const { return static_cast<uint32_t>(lists_.size() - 1); }
  // Calls f(ido, cell) for every entry holding a cell, objects first.
  template <class F>
  void ForEach(F&& f) const {
    for (uint32_t n = 1; n < objects_.size(); ++n)
      if (objects_[n] != 0) f(MakeIDO(kIDOObject, n), objects_[n]);
    for (uint32_t n = 1; n < lists_.size(); ++n)
      if (lists_[n] != 0) f(MakeIDO(kIDOList, n), lists_[n]);
  }

private:
  // Index 0 is never used.
  std::vector<uint32_t> objects_{0};
  std::vector<uint32_t> lists_{0};
};

}  // namespace qx::enterprise
