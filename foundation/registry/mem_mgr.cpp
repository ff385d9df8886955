/*
 * Serves variable-sized blocks from one region by a free list threaded through the region itself.
 * Alloc takes the first free block that fits, growing the region through OnGrow when none does,
 * and FreeBlock puts a block back in offset order, merging it with free neighbours. Positions are
 * kept as offsets and turned into addresses only in Word and SetWord, so the region may move
 * during a growth. A base and size, followed by Reset for a fresh region, must be set before
 * blocks can be served.
 */
#include "foundation/registry/mem_mgr.h"

#include <limits>

#include "platform/byte_order.h"

namespace qx {

namespace {

constexpr uint32_t kHeader = 8;
constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();

}  // namespace

uint32_t TMemMgr::Word(uint32_t offset) const {
  return GetLE32(base_ + offset);
}

void TMemMgr::SetWord(uint32_t offset, uint32_t value) {
  PutLE32(base_ + offset, value);
}

bool TMemMgr::ValidFree(uint32_t block) const {
  // Offsets below 4 would overlap the head word. The sums are done in 64 bits because a damaged
  // offset near 2^32 would wrap in 32 bits and pass the bounds test.
  if (block < 4 || static_cast<uint64_t>(block) + kHeader > size_) return false;
  uint32_t size = Word(block + 4);
  return size >= kHeader && static_cast<uint64_t>(block) + size <= size_;
}

bool TMemMgr::ValidBlock(uint32_t data_offset) const {
  if (base_ == nullptr || data_offset < 4 + kHeader || data_offset > size_) return false;
  uint32_t block = data_offset - kHeader;
  uint32_t size = Word(block);
  if (size < kHeader || static_cast<uint64_t>(block) + size > size_) return false;
  uint32_t data = Word(block + 4);
  // The first test keeps the subtraction in the second from wrapping. A block of 32 bytes holding
  // 20 has a slack of 32 - 8 - 20 = 4 and passes; one holding 16 has 8 and is refused.
  return data <= size - kHeader && size - kHeader - data <= 7;
}

uint32_t TMemMgr::DataSize(uint32_t data_offset) const {
  return ValidBlock(data_offset) ? Word(data_offset - 4) : 0;
}

void TMemMgr::Reset() {
  SetWord(0, 4);
  SetWord(4, 0);
  // The single free block starts at 4, so its size word is at 8. A region of 4096 bytes gives one
  // free block of 4092.
  SetWord(8, size_ - 4);
}

bool TMemMgr::Grow(uint32_t new_size) {
  if (!OnGrow) return false;
  uint32_t size = new_size;
  uint8_t* base = OnGrow(base_, size);
  if (base == nullptr) return false;
  // The base is taken before the size is judged, since the call may already have moved the region
  // and the old pointer would then be stale.
  base_ = base;
  // A region smaller than asked cannot be tiled into blocks; the heap keeps its old bounds.
  if (size < new_size) return false;
  size_ = size;
  return true;
}

uint32_t TMemMgr::Alloc(uint32_t size) {
  if (base_ == nullptr || size_ < 4 + kHeader) return 0;
  if (size > kMaxSize - kHeader) return 0;
  uint32_t need = size + kHeader;

  auto link = [this](uint32_t prev, uint32_t block) { SetWord(prev, block); };  // prev 0 is the head word
  uint32_t prev = 0;
  uint32_t cur = Word(0);
  // The search ends on a block that fits or on the last free block, which the growth below needs;
  // cur is 0 only when the list is empty.
  if (cur != 0 && !ValidFree(cur)) return 0;
  while (cur != 0) {
    uint32_t cur_size = Word(cur + 4);
    if (cur_size >= need) break;
    uint32_t next = Word(cur);
    if (next == 0) break;
    // Ascending and non-overlapping, so a damaged list cannot loop.
    if (next < cur + cur_size || !ValidFree(next)) return 0;
    prev = cur;
    cur = next;
  }

  if (cur == 0 || Word(cur + 4) < need) {
    uint32_t old_size = size_;
    // A last free block that touches the region's end is stretched, so only the missing bytes are
    // asked for. With 100 bytes, a free block at 80 of size 20 and a need of 28, the region grows
    // to 108.
    if (cur != 0 && cur + Word(cur + 4) == size_) {
      uint64_t want = static_cast<uint64_t>(size_) + need - Word(cur + 4);
      if (want > kMaxSize || !Grow(static_cast<uint32_t>(want))) return 0;
      SetWord(cur + 4, size_ - cur);
    } else {
      uint64_t want = static_cast<uint64_t>(size_) + need;
      if (want > kMaxSize || !Grow(static_cast<uint32_t>(want))) return 0;
      SetWord(old_size, 0);
      SetWord(old_size + 4, size_ - old_size);
      link(cur, old_size);
      prev = cur;
      cur = old_size;
    }
    if (Word(cur + 4) < need) return 0;
  }

  uint32_t cur_size = Word(cur + 4);
  uint32_t cur_next = Word(cur);
  // A remainder under 8 bytes cannot hold a free block's header, so it stays in the block as
  // slack. A need of 28 from a free block of 32 leaves 4, and all 32 are handed out.
  if (cur_size - need < kHeader) {
    link(prev, cur_next);
    need = cur_size;
  } else {
    uint32_t rest = cur + need;
    SetWord(rest, cur_next);
    SetWord(rest + 4, cur_size - need);
    link(prev, rest);
  }
  SetWord(cur, need);
  SetWord(cur + 4, size);
  return cur + kHeader;
}

bool TMemMgr::FreeBlock(uint32_t data_offset) {
  if (!ValidBlock(data_offset)) return false;
  const uint32_t block = data_offset - kHeader;
  const uint32_t size = Word(block);
  const uint64_t block_end = static_cast<uint64_t>(block) + size;

  uint32_t prev = 0, left = 0, right = 0;
  uint64_t last_end = 0;
  // Nothing is written until this walk has ended, so a refusal leaves the heap unchanged.
  // Afterwards prev is the last free block before this one that doesn't touch it, or 0 for the
  // head word.
  for (uint32_t f = Word(0); f != 0; f = Word(f)) {
    if (!ValidFree(f) || f < last_end) return false;  // damaged list
    const uint64_t f_end = static_cast<uint64_t>(f) + Word(f + 4);
    if (f < block_end && block < f_end) return false;  // already free, or not a block boundary
    if (f_end == block) {
      left = f;
    } else if (block_end == f) {
      right = f;
      break;
    } else if (f > block) {
      break;
    } else {
      prev = f;
    }
    last_end = f_end;
  }

  if (left == 0 && right == 0) {
    SetWord(block, Word(prev));
    SetWord(block + 4, size);
    SetWord(prev, block);
  } else if (right == 0) {
    SetWord(left + 4, Word(left + 4) + size);
  } else if (left == 0) {
    SetWord(block, Word(right));
    SetWord(block + 4, size + Word(right + 4));
    SetWord(prev, block);
  } else {
    // The left block swallows both others and takes over the right one's link. Free blocks at 4
    // and 36 around a block at 20, each of 16 bytes, become one at 4 of 48.
    SetWord(left + 4, Word(left + 4) + size + Word(right + 4));
    SetWord(left, Word(right));
  }
  return true;
}

bool TMemMgr::GetStats(TMemStats& stats) const {
  stats = TMemStats();
  if (base_ == nullptr || size_ < 4) return true;
  uint64_t free_bytes = 0;
  uint64_t last_end = 0;
  for (uint32_t f = Word(0); f != 0; f = Word(f)) {
    if (!ValidFree(f) || f < last_end) break;
    uint32_t s = Word(f + 4);
    free_bytes += s;
    ++stats.FreeCount;
    last_end = static_cast<uint64_t>(f) + s;
  }
  stats.FreeBytes = static_cast<uint32_t>(free_bytes);
  stats.Used = static_cast<uint32_t>(size_ - 4 - free_bytes);
  return true;
}

uint32_t TMemMgr::UsedSize() const {
  TMemStats stats;
  GetStats(stats);
  return stats.Used;
}

bool TMemMgr::Check(uint32_t& count) {
  count = 0;
  if (base_ == nullptr || size_ < 4) return false;
  uint64_t pos = 4;
  uint32_t expected = Word(0);
  while (pos < size_) {
    if (OnWalk) OnWalk(*this, static_cast<uint32_t>(pos), size_);
    if (pos + kHeader > size_) return false;
    const uint32_t p = static_cast<uint32_t>(pos);
    // Blocks carry no mark of being free; the walk recognizes one by its position matching the
    // next list entry.
    if (p == expected) {
      uint32_t next = Word(p);
      uint32_t size = Word(p + 4);
      // Free blocks never touch, so at least one allocated block of 8 bytes or more must lie
      // between two. After a free block at 4 of size 16, the next may start at 28 at the earliest.
      if (next != 0 && next < pos + size + kHeader) return false;
      if (next > size_ - kHeader) return false;
      if (size < kHeader) return false;
      pos += size;
      expected = next;
    } else {
      uint32_t block_size = Word(p);
      uint32_t data_size = Word(p + 4);
      if (data_size > block_size || block_size < kHeader) return false;
      pos += block_size;
      ++count;
    }
  }
  // A free-list entry the walk never met points into the middle of a block.
  if (pos != size_ || expected != 0) return false;
  if (OnWalk) OnWalk(*this, static_cast<uint32_t>(pos), size_);
  return true;
}

}  // namespace qx
