/*
 * Carves cache memory for object blobs out of one calloc'd block, falls back to the heap, and maps
 * IDOs to cell numbers. A request looks for a free block through the size-class index, evicts if
 * nothing fits, splits what it finds and marks it used; freeing runs the other way, merging
 * neighbours before the result is indexed again. Block headers and index links live inside the
 * same memory, so a block must leave the index before it is used or its size changes. Start must
 * come before any request, because the counters and the index exist only between Start and Stop.
 */
#include "storage/enterprise/cache.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/exceptions.h"

namespace qx::enterprise {

// Below 512 a class spans 8 bytes: 48..55 give 5 and 504..511 give 62. Sizes under 8 would give -1
// and are held at 0.
int32_t SizeClassOf(uint32_t size) {
  if (size < 512) return static_cast<int32_t>(size / 8) - 1 < 0 ? 0 : static_cast<int32_t>(size / 8) - 1;
  if (size < 1024) return 64;
  if (size < 2048) return 65;
  if (size < 4096) return 66;
  if (size < 8192) return 67;
  if (size < 16384) return 68;
  return 69;
}

// --- TRangeTable ---

TChainHandle TRangeTable::GetNext(TChainHandle item) { return GetLE32(cache_->Base() + item); }

// The links overwrite the first 8 data bytes, so only a free block may be linked.
void TRangeTable::SetNext(TChainHandle item, TChainHandle next) {
  PutLE32(cache_->Base() + item, static_cast<uint32_t>(next));
}

TChainHandle TRangeTable::GetPrev(TChainHandle item) { return GetLE32(cache_->Base() + item + 4); }

void TRangeTable::SetPrev(TChainHandle item, TChainHandle prev) {
  PutLE32(cache_->Base() + item + 4, static_cast<uint32_t>(prev));
}

// Bucket and bit change together here; a bucket written directly would leave FirstFilledClass
// blind to the class or pointing at an empty one.
void TRangeTable::SetBucket(int32_t size_class, uint32_t block) {
  buckets_[size_class] = block;
  const uint64_t bit = uint64_t{1} << (size_class % 64);
  if (block != 0)
    filled_[size_class / 64] |= bit;
  else
    filled_[size_class / 64] &= ~bit;
}

int32_t TRangeTable::FirstFilledClass(int32_t size_class) const {
  for (int32_t word = size_class / 64; word < 2; ++word) {
    uint64_t bits = filled_[word];
    // Drops the classes below the one asked for, in the first word only. A start of 70 is allowed
    // (AddFree passes c + 1): no bit that high is set, so the answer is kSizeClassCount.
    if (word == size_class / 64) bits &= ~uint64_t{0} << (size_class % 64);
    if (bits != 0) return word * 64 + std::countr_zero(bits);
  }
  return kSizeClassCount;
}

// Must run before Remove, since it reads the block's own next link to find the successor. A block
// that is not first in its class leaves the bucket alone.
void TRangeTable::LeaveBucket(uint32_t block, int32_t size_class) {
  if (buckets_[size_class] != block) return;
  auto next = static_cast<uint32_t>(GetNext(block));
  SetBucket(size_class,
            next != 0 && SizeClassOf(cache_->DataSizeAt(next - kBlockHeaderSize)) == size_class ? next : 0);
}

uint32_t TRangeTable::FindFree(uint32_t size) {
  const int32_t c = FirstFilledClass(SizeClassOf(size));
  if (c == kSizeClassCount) return 0;
  // Blocks within a class are in no size order, so the first may be too small: a request of 600
  // starts in class 64 and has to pass over a block of 520.
  for (auto item = static_cast<uint32_t>(buckets_[c]); item != 0; item = static_cast<uint32_t>(GetNext(item))) {
    uint32_t found_size = cache_->DataSizeAt(item - kBlockHeaderSize);
    if (found_size >= size) {
      LeaveBucket(item, SizeClassOf(found_size));
      Remove(item);
      return item;
    }
  }
  return 0;  // the chain runs through every higher class: nothing further fits either
}

void TRangeTable::AddFree(uint32_t block, uint32_t size) {
  // A block this small is found by no request; its bytes come back into use when a freed neighbour
  // absorbs it.
  if (size <= 32) return;
  SetNext(block, 0);
  SetPrev(block, 0);
  int32_t c = SizeClassOf(size);
  uint32_t before = buckets_[c];
  // A class with no blocks yet goes in front of the next filled class, which keeps the chain
  // ordered by class.
  if (before == 0) {
    const int32_t h = FirstFilledClass(c + 1);
    if (h != kSizeClassCount) before = buckets_[h];
  }
  InsertBefore(block, before);
  SetBucket(c, block);
}

// The size must be the one the block was added with, since it selects the bucket; the limit of 32
// mirrors AddFree, so a block never linked is not unlinked.
void TRangeTable::RemoveFree(uint32_t block, uint32_t size) {
  if (size <= 32) return;
  LeaveBucket(block, SizeClassOf(size));
  Remove(block);
}

// --- TCache ---

TCache::~TCache() { Stop(); }

uint32_t TCache::NextOf(uint32_t header) const { return GetLE32(base_ + header); }
uint32_t TCache::PrevOf(uint32_t header) const { return GetLE32(base_ + header + 4); }
void TCache::SetNextOf(uint32_t header, uint32_t next) { PutLE32(base_ + header, next); }
void TCache::SetPrevOf(uint32_t header, uint32_t prev) { PutLE32(base_ + header + 4, prev); }

void TCache::Start(ICacheEvictor* evictor, uint32_t ch_size, uint32_t static_max_size) {
  Stop();
  evictor_ = evictor;
  static_max_ = static_max_size;
  size_ = ch_size % 8 == 0 ? ch_size : ch_size + 8 - ch_size % 8;
  if (size_ < 2 * kBlockHeaderSize + 8) size_ = 2 * kBlockHeaderSize + 8;  // room for one block
  // Zeroed memory also leaves the in-use byte of the first block at 0, so it starts out free.
  base_ = static_cast<uint8_t*>(std::calloc(size_, 1));
  if (base_ == nullptr) throw std::bad_alloc();
  SetPrevOf(0, 0);
  SetNextOf(0, EndNode());
  SetPrevOf(EndNode(), 0);
  SetNextOf(EndNode(), 0);
  base_[EndNode() + 8] = 1;  // the end marker is never merged
  index_ = std::make_unique<TRangeTable>(this);
  // The headers must be linked by now: the block's size is the distance to the next header.
  index_->AddFree(kBlockHeaderSize, DataSizeAt(0));
  MinSplit = 16;
  const std::string group = "Кэш";
  auto size = static_cast<int32_t>(size_);
  TotalAllocated = NewCounter("Всего выделено памяти", group, size);
  StaticFree = NewCounter("Свободная статическая память", group, size);
  StaticUsed = NewCounter("Занятая статическая память", group, 0);
  DynamicUsed = NewCounter("Занятая динамическая память", group, 0);
  Refusals = NewCounter("Количество отказов запросов стат памяти ", group, 0);
  FreeBlocks = NewCounter("Количество блоков свободной памяти", group, 1);
  UsedBlocks = NewCounter("Количество блоков занятой памяти", group, 0);
  TotalBlocks = NewCounter("Общее количество блоков", group, 1);
}

void TCache::Stop() {
  if (base_ == nullptr) return;
  std::free(base_);
  base_ = nullptr;
  index_.reset();
  // Heap blobs still out belong to whoever holds them; their sizes are forgotten.
  heap_sizes_.clear();
  TotalAllocated.reset();
  StaticFree.reset();
  StaticUsed.reset();
  DynamicUsed.reset();
  Refusals.reset();
  FreeBlocks.reset();
  UsedBlocks.reset();
  TotalBlocks.reset();
}

bool TCache::InLargeBlock(const void* p) const {
  auto* b = static_cast<const uint8_t*>(p);
  return base_ != nullptr && b >= base_ && b < base_ + size_;
}

uint32_t TCache::BlockDataSize(const void* data) const {
  auto offset = static_cast<uint32_t>(static_cast<const uint8_t*>(data) - base_);
  return DataSizeAt(offset - kBlockHeaderSize);
}

void* TCache::HeapMemory(uint32_t size) {
  // malloc may answer null for 0 bytes, which would look like a failure; the block is still
  // counted as 0.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heap_sizes_[p] = size;
  DynamicUsed->Add(static_cast<int32_t>(size));
  TotalAllocated->Add(static_cast<int32_t>(size));
  return p;
}

void* TCache::GetMemory(bool& static_flag, uint32_t size) {
  if (!static_flag) return HeapMemory(size);
  // Always adds 1 to 8 bytes: 41 becomes 48, and 40 becomes 48 too.
  uint32_t aligned = size + 8 - size % 8;
  uint32_t block = index_->FindFree(aligned);
  if (block == 0 && evictor_ != nullptr) {
    bool was_static = false;
    bool freed_static = false;
    // Evicting a heap object does not help here, so the loop goes on until memory of the large
    // block was released or nothing is left to evict. The search is then repeated once; if the
    // freed block is still too small, the heap serves the request.
    while (evictor_->TryFreeMemoryForCache(was_static)) {
      if (was_static) {
        freed_static = true;
        break;
      }
    }
    if (freed_static) block = index_->FindFree(aligned);
  }
  if (block == 0) {
    static_flag = false;
    Refusals->Add(1);
    return HeapMemory(size);
  }
  uint32_t header = block - kBlockHeaderSize;
  uint32_t found = DataSizeAt(header);
  // FindFree guarantees found >= aligned, so the subtraction cannot wrap. With 100 found and 48
  // needed, 52 are left: 9 become the new header and 43 its data. MinSplit has to leave room for
  // that header.
  bool split = found - aligned > static_cast<uint32_t>(MinSplit);
  if (split) {
    uint32_t rest = block + aligned;
    uint32_t next = NextOf(header);
    SetNextOf(rest, next);
    SetPrevOf(rest, header);
    base_[rest + 8] = 0;
    SetPrevOf(next, rest);
    SetNextOf(header, rest);
    index_->AddFree(rest + kBlockHeaderSize, DataSizeAt(rest));
  }
  base_[header + 8] = 1;
  // Read after the split, so the counters take what the block really holds: 48 in a split of 100,
  // or the whole block when it was not split. FreeMemory subtracts the same figure.
  auto final_size = static_cast<int32_t>(DataSizeAt(header));
  StaticUsed->Add(final_size);
  TotalAllocated->Add(final_size);
  StaticFree->Sub(final_size);
  UsedBlocks->Add(1);
  // A split turns one free block into a used and a free one, so the free count stays and the total
  // grows.
  if (split)
    TotalBlocks->Add(1);
  else
    FreeBlocks->Sub(1);
  return base_ + block;
}

void TCache::FreeMemory(PObj blob, bool& static_flag) {
  if (blob == nullptr) return;
  if (!InLargeBlock(blob)) {
    static_flag = false;
    // A blob with no entry was never counted, or outlived Stop, which also dropped the counters;
    // it is freed without touching them.
    auto it = heap_sizes_.find(blob);
    if (it != heap_sizes_.end()) {
      DynamicUsed->Sub(static_cast<int32_t>(it->second));
      TotalAllocated->Sub(static_cast<int32_t>(it->second));
      heap_sizes_.erase(it);
    }
    ObjFree(blob);
    return;
  }
  static_flag = true;
  // The blob must start exactly at the block's data, as the header is taken to be the 9 bytes
  // before it.
  uint32_t header = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(blob) - base_) - kBlockHeaderSize;
  auto size = static_cast<int32_t>(DataSizeAt(header));
  StaticUsed->Sub(size);
  TotalAllocated->Sub(size);
  StaticFree->Add(size);
  UsedBlocks->Sub(1);
  FreeBlocks->Add(1);
  // Absorbs the free block after h into h.
  auto absorb_next = [&](uint32_t h) {
    uint32_t next = NextOf(h);
    uint32_t after = NextOf(next);
    SetNextOf(h, after);
    SetPrevOf(after, h);
    TotalBlocks->Sub(1);
    FreeBlocks->Sub(1);
  };
  // Merging wins back the header too: 48 freed before a free 43 gives 48 + 9 + 43 = 100.
  uint32_t next = NextOf(header);
  if (next != EndNode() && !UsedAt(next)) {
    index_->RemoveFree(next + kBlockHeaderSize, DataSizeAt(next));
    absorb_next(header);
  }
  if (header != 0 && !UsedAt(PrevOf(header))) {
    uint32_t prev = PrevOf(header);
    // Unlinked under its old size; after absorbing, the size would point to another class.
    index_->RemoveFree(prev + kBlockHeaderSize, DataSizeAt(prev));
    absorb_next(prev);
    header = prev;
  }
  base_[header + 8] = 0;
  // Indexed once, at the final size. This writes links over the start of the old data, so the blob
  // is unreadable from here on.
  index_->AddFree(header + kBlockHeaderSize, DataSizeAt(header));
}

PObj TCache::AllocCopy(bool& static_flag, const PObj blob, uint32_t size) {
  void* memory = GetMemory(static_flag, size);
  ObjCopyInto(blob, memory);
  return reinterpret_cast<PObj>(memory);
}

void TCache::AdoptHeapBlob(PObj blob, uint32_t size) {
  // A blob already in the map keeps its entry and is not counted a second time.
  if (!heap_sizes_.emplace(blob, size).second) return;
  DynamicUsed->Add(static_cast<int32_t>(size));
  TotalAllocated->Add(static_cast<int32_t>(size));
}

void TCache::CacheBlob(PObj& blob, bool& static_flag) {
  if (InLargeBlock(blob)) {
    static_flag = true;
    return;
  }
  auto size = static_cast<uint32_t>(ObjSize(blob));
  static_flag = size <= static_max_;
  if (!static_flag && ObjIsPacked(blob)) {
    AdoptHeapBlob(blob, size);
    return;
  }
  // The source is freed only after the copy exists, so a failed allocation leaves the caller's
  // blob intact.
  PObj copy = AllocCopy(static_flag, blob, size);
  // A source that cache memory of the heap held is uncounted as it goes.
  bool source_static = false;
  FreeMemory(blob, source_static);
  blob = copy;
}

void TCache::TakeOutForChange(PObj& blob) {
  if (blob == nullptr || !InLargeBlock(blob)) return;
  // False makes GetMemory go straight to the heap, so nothing is evicted. The old address is given
  // back, and only the caller's variable follows the move.
  bool heap = false;
  PObj copy = AllocCopy(heap, blob, static_cast<uint32_t>(ObjSize(blob)));
  FreeMemory(blob);
  blob = copy;
}

// --- TDAT ---

void TDAT::Start() {
  // One extra entry, because numbers start at 1: 1..100000 fit at once.
  objects_.assign(kGrowStep + 1, 0);
  lists_.assign(kGrowStep + 1, 0);
}

uint32_t TDAT::GetCell(TIDO ido) const {
  const auto& table = IDOKind(ido) == kIDOObject ? objects_ : lists_;
  uint32_t n = IDONumber(ido);
  return n >= 1 && n < table.size() ? table[n] : 0;
}

void TDAT::SetiCache(TIDO ido, uint32_t cell) {
  auto& table = IDOKind(ido) == kIDOObject ? objects_ : lists_;
  uint32_t n = IDONumber(ido);
  auto count = static_cast<uint32_t>(table.size() - 1);
  if (n > count) {
    uint32_t g = n - count;
    // Rounds the growth up to whole steps: from 100000 entries, number 100001 needs 1 and adds
    // 100000. A larger exact multiple gets one step more: number 300000 needs 200000 and adds
    // 300000.
    if (g != kGrowStep) g += kGrowStep - g % kGrowStep;
    table.resize(static_cast<size_t>(count) + g + 1, 0);
    if (n >= table.size()) RaiseError("Ошибка расширения DAT!");
  }
  if (n == 0) return;
  table[n] = cell;
}

void TDAT::ShutDown() {
  for (uint32_t n = 1; n < objects_.size(); ++n)
    if (objects_[n] != 0)
      TSysLog::WriteFmtTo("DATManager_new", "В ячейке DAT Objs %d остался указатель на ячейку %d",
                          {static_cast<int32_t>(n), static_cast<int32_t>(objects_[n])});
  for (uint32_t n = 1; n < lists_.size(); ++n)
    if (lists_[n] != 0)
      TSysLog::WriteFmtTo("DATManager_new", "В ячейке DAT Lists %d остался указатель на ячейку %d",
                          {static_cast<int32_t>(n), static_cast<int32_t>(lists_[n])});
}

}  // namespace qx::enterprise
