// TMemMgr: a first-fit heap of variable-sized blocks inside one contiguous region that it does not
// own. Blocks are named by their offset from the region's start, never by address, so the owner may
// move the region (unmap and map a growing file again) without invalidating anything stored in it.
//
// Layout (little-endian 32-bit words, offsets from the base):
//   0        offset of the first free block, 0 when there is none
//   4 ..     blocks tiling the rest of the region exactly
// A free block holds {next free block, block size}; an allocated one {block size, data size} and its
// data from block + 8 on. Block size - data size - 8 lies in 0..7 for an allocated block. The free
// list ascends by offset and no two free blocks touch.
//
// The region may be a file that came from elsewhere: every word read from it is checked against the
// region's bounds before it is followed, and a heap that does not add up answers failure, never an
// access outside the region.
#pragma once

#include <cstdint>
#include <functional>

namespace qx {

struct TMemStats {
  uint32_t Used = 0;        // UsedSize
  uint32_t FreeCount = 0;   // number of free blocks
  uint32_t FreeBytes = 0;   // their sizes, headers included
};

class TMemMgr;

// Asked for a region of at least `size` bytes: answers the (possibly moved) base, or nullptr when it
// cannot grow (the old region then stays as it was). It may raise `size` (rounding to a quantum); the
// heap takes the base and the size left in the variable.
using TMemGrowEvent = std::function<uint8_t*(uint8_t* base, uint32_t& size)>;
// Called by Check at each block position and once more at the end.
using TMemWalkEvent = std::function<void(TMemMgr& heap, uint32_t position, uint32_t size)>;

class TMemMgr {
public:
  explicit TMemMgr(TMemGrowEvent on_grow = {}) : OnGrow(std::move(on_grow)) {}
  TMemMgr(const TMemMgr&) = delete;
  TMemMgr& operator=(const TMemMgr&) = delete;

  // A data offset, 0 when the region cannot grow, the size does not fit 32 bits with its header or
  // the free list is damaged. Pointers into the region are stale after a successful Alloc.
  uint32_t Alloc(uint32_t size);
  // False, changing nothing, for an offset that is not an allocated block: a header out of bounds or
  // with 8 or more bytes of slack, or a block overlapping a free block (freed twice).
  bool FreeBlock(uint32_t data_offset);
  // The data size recorded at allocation; 0 for an offset that is not a valid block.
  uint32_t DataSize(uint32_t data_offset) const;
  // True when data_offset names a block whose header and data lie inside the region and whose slack
  // is 0..7. Says nothing about whether the block is free.
  bool ValidBlock(uint32_t data_offset) const;

  uint8_t* ToPointer(uint32_t offset) const { return offset == 0 || base_ == nullptr ? nullptr : base_ + offset; }
  uint32_t ToOffset(const void* pointer) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(pointer) - base_);
  }
  uint8_t* Base() const { return base_; }
  void SetBase(uint8_t* base) { base_ = base; }
  uint32_t Size() const { return size_; }
  void SetSize(uint32_t size) { size_ = size; }

  // Formats the whole region as one free block (the region must hold at least 12 bytes).
  void Reset();
  // Size - 4 - the free blocks' sizes.
  uint32_t UsedSize() const;
  bool GetStats(TMemStats& stats) const;
  // Walks every block; false at the first inconsistency. count = allocated blocks.
  bool Check(uint32_t& count);
  // False without OnGrow, when it answers nullptr, or when it gives less than asked.
  bool Grow(uint32_t new_size);

  TMemGrowEvent OnGrow;
  TMemWalkEvent OnWalk;

private:
  uint32_t Word(uint32_t offset) const;
  void SetWord(uint32_t offset, uint32_t value);
  // A free block that lies inside the region with room for its header and a size of at least 8.
  bool ValidFree(uint32_t block) const;

  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace qx
