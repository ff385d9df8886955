/*
 * Exercises a heap that hands out offsets into a movable byte buffer, checking its raw words as
 * well as its return values. Word 0 of the buffer holds the offset of the first free block, and
 * blocks tile the rest from offset 4. An allocated block starts with its block size and the
 * requested size, a free one with the next free offset and its size. Alloc returns the data
 * offset, 8 past the block start, or 0 on failure. Region supplies the buffer and reads the free
 * list directly, so a wrong link shows even where the heap's own Check passes.
 */
#include "foundation/registry/mem_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace qx {
namespace {

using FreeList = std::vector<std::pair<uint32_t, uint32_t>>;  // (offset, size) in list order

// A heap over a vector that grows in quanta and moves (a fresh vector each time), as a remapped
// file does.
class Region {
public:
  explicit Region(uint32_t size, uint32_t quantum = 0) : quantum_(quantum) {
    bytes_ = new std::vector<uint8_t>(size);
    // Base and size come before Reset, which writes the list head and the one free block into that
    // memory.
    heap.SetBase(bytes_->data());
    heap.SetSize(size);
    heap.Reset();
    // With a quantum of 0 no callback is set, so the heap keeps its initial size.
    if (quantum_ != 0) {
      // want carries the total heap size needed on entry and the total granted on return, not the
      // increment.
      heap.OnGrow = [this](uint8_t*, uint32_t& want) -> uint8_t* {
        ++grow_calls;
        // Rounds up to a whole number of quanta: with a quantum of 64, a want of 140 becomes 192.
        uint32_t grown = (want + quantum_ - 1) / quantum_ * quantum_;
        auto* moved = new std::vector<uint8_t>(grown);
        std::memcpy(moved->data(), bytes_->data(), bytes_->size());
        // The old buffer goes at once, so pointers taken before a growth dangle while offsets stay
        // valid.
        delete bytes_;
        bytes_ = moved;
        want = grown;
        return bytes_->data();
      };
    }
  }
  ~Region() { delete bytes_; }

  uint32_t Word(uint32_t offset) const {
    uint32_t v;
    // Copied bytewise because block offsets follow the request sizes and need not be aligned.
    std::memcpy(&v, bytes_->data() + offset, 4);
    return v;
  }
  void SetWord(uint32_t offset, uint32_t v) { std::memcpy(bytes_->data() + offset, &v, 4); }
  std::vector<uint8_t> Snapshot() const { return *bytes_; }

  FreeList Free() const {
    FreeList list;
    // Offset 0 is the list head itself and never a block, so it can end the list. The limit of 100
    // entries stops the walk on a list that loops.
    for (uint32_t f = Word(0); f != 0 && list.size() < 100; f = Word(f)) list.emplace_back(f, Word(f + 4));
    return list;
  }

  TMemMgr heap;
  int grow_calls = 0;

private:
  std::vector<uint8_t>* bytes_;
  uint32_t quantum_;
};

TEST(MemMgrTest, ResetFormatsOneFreeBlock) {
  Region r(1000);
  TMemStats stats;
  ASSERT_TRUE(r.heap.GetStats(stats));
  EXPECT_EQ(r.heap.UsedSize(), 0u);
  EXPECT_EQ(stats.FreeCount, 1u);
  EXPECT_EQ(stats.FreeBytes, 996u);
  EXPECT_EQ(r.Free(), (FreeList{{4, 996}}));
  // Starts at a nonzero value to show that Check writes the count even when there are no allocated
  // blocks.
  uint32_t count = 99;
  EXPECT_TRUE(r.heap.Check(count));
  EXPECT_EQ(count, 0u);
}

struct SplitCase {
  uint32_t request;
  uint32_t block_size;  // what the allocated header records
  FreeList free_after;
};

// One free block of 100 bytes (heap of 104) and one allocation.
TEST(MemMgrTest, AllocTakesWholeBlockOrSplitsIt) {
  const SplitCase cases[] = {
      {0, 8, {{12, 92}}},    // the smallest block: header only
      {84, 92, {{96, 8}}},   // 8 bytes left: split
      {85, 100, {}},         // 7 bytes left stay with the block
      {92, 100, {}},         // exact fit
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.request);
    Region r(104);
    uint32_t data = r.heap.Alloc(c.request);
    ASSERT_EQ(data, 12u);
    EXPECT_EQ(r.Word(4), c.block_size);
    // The header keeps the requested size even when the block is larger: a request of 85 needs 93
    // bytes, and the 7 left over cannot hold an 8-byte header, so the block takes all 100.
    EXPECT_EQ(r.Word(8), c.request);
    EXPECT_EQ(r.heap.DataSize(data), c.request);
    EXPECT_EQ(r.Free(), c.free_after);
    uint32_t count = 0;
    EXPECT_TRUE(r.heap.Check(count));
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(r.heap.FreeBlock(data));
    // Freeing restores the full 100 bytes, whether the block was split or taken whole.
    EXPECT_EQ(r.Free(), (FreeList{{4, 100}}));
  }
}

// Five 24-byte blocks A..E tile a 124-byte heap; freeing some of them in order.
TEST(MemMgrTest, FreeMergesWithNeighbours) {
  // These are block offsets; the data of each block starts 8 bytes later.
  const uint32_t A = 4, B = 28, C = 52, D = 76, E = 100;
  struct MergeCase {
    const char* name;
    std::vector<uint32_t> order;
    FreeList free_after;
  };
  const MergeCase cases[] = {
      {"alone", {C}, {{C, 24}}},
      {"two apart, any order", {D, B}, {{B, 24}, {D, 24}}},
      {"left neighbour", {A, B}, {{A, 48}}},
      {"right neighbour", {B, A}, {{A, 48}}},
      {"between two free blocks", {B, D, C}, {{B, 72}}},
      {"between two, with a block after", {A, C, E, B}, {{A, 72}, {E, 24}}},
      {"right neighbour keeps its next", {D, B, A}, {{A, 48}, {D, 24}}},
      {"everything", {E, A, C, B, D}, {{A, 120}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(124);
    // 16 bytes of data plus the 8-byte header make 24, and 4 + 5 * 24 = 124 leaves nothing free.
    for (uint32_t block : {A, B, C, D, E}) ASSERT_EQ(r.heap.Alloc(16), block + 8);
    ASSERT_TRUE(r.Free().empty());
    for (uint32_t block : c.order) ASSERT_TRUE(r.heap.FreeBlock(block + 8));
    // The list is in offset order with no adjacent entries. Freeing A, C, E and then B joins 4..76
    // into one block of 72 and leaves E linked after it.
    EXPECT_EQ(r.Free(), c.free_after);
    uint32_t count = 0;
    EXPECT_TRUE(r.heap.Check(count));
    EXPECT_EQ(count, 5 - c.order.size());
  }
}

TEST(MemMgrTest, GrowthExtendsTheLastFreeBlockAndKeepsData) {
  Region r(64, 64);
  uint32_t first = r.heap.Alloc(20);  // 28-byte block, 32 bytes free at the end
  ASSERT_EQ(first, 12u);
  std::memcpy(r.heap.ToPointer(first), "keep these twenty by", 20);
  // The free end block at 32 has 32 of the 108 bytes, so 76 more are requested.
  uint32_t big = r.heap.Alloc(100);  // needs 108: the end block grows to 64 + 76 -> 192
  ASSERT_NE(big, 0u);
  EXPECT_EQ(r.grow_calls, 1);
  EXPECT_EQ(r.heap.Size(), 192u);
  EXPECT_EQ(big, 40u);
  EXPECT_EQ(r.Free(), (FreeList{{140, 52}}));  // one free block, absorbing the rounding surplus
  // The pointer is fetched again because the growth moved the buffer.
  EXPECT_EQ(std::memcmp(r.heap.ToPointer(first), "keep these twenty by", 20), 0);
  uint32_t count = 0;
  EXPECT_TRUE(r.heap.Check(count));
  EXPECT_EQ(count, 2u);
}

TEST(MemMgrTest, GrowthAfterAnAllocatedEndAppendsAFreeBlock) {
  Region r(104, 8);
  ASSERT_EQ(r.heap.Alloc(20), 12u);   // 4..32
  ASSERT_EQ(r.heap.Alloc(64), 40u);   // 32..104: the heap is full
  ASSERT_TRUE(r.heap.FreeBlock(12));  // a small free block that does not reach the end
  uint32_t data = r.heap.Alloc(40);   // 48 bytes: the heap grows from 104 to 152
  ASSERT_EQ(data, 112u);
  EXPECT_EQ(r.heap.Size(), 152u);
  // The 28-byte block is too small for 48 and does not touch the end, so it stays as it was. The
  // new space, 104..152, is used up exactly.
  EXPECT_EQ(r.Free(), (FreeList{{4, 28}}));
  uint32_t count = 0;
  EXPECT_TRUE(r.heap.Check(count));
}

TEST(MemMgrTest, AllocFailsWithoutChangeWhenItCannotGrow) {
  struct Case {
    const char* name;
    uint32_t request;
    bool short_grow;  // a callback that answers less than asked
  };
  const Case cases[] = {
      {"no callback", 200, false},
      {"callback gives too little", 200, true},
      {"size + header wraps", 0xFFFFFFF8u, true},
      {"largest size", 0xFFFFFFFFu, true},
  };
  // In 32 bits, 0xFFFFFFF8 + 8 wraps to 0 and 0xFFFFFFFF + 8 to 7, so an unchecked sum would look
  // like a tiny request that fits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(104);
    std::vector<uint8_t> grown(160);
    if (c.short_grow) {
      r.heap.OnGrow = [&grown](uint8_t* base, uint32_t& want) -> uint8_t* {
        // The contents are carried over as in a real move, but 160 bytes are still too few for a
        // request of 200.
        std::memcpy(grown.data(), base, 104);
        want = 160;
        return grown.data();
      };
    }
    uint32_t data = r.heap.Alloc(c.request);
    EXPECT_EQ(data, 0u);
    uint32_t count = 0;
    EXPECT_TRUE(r.heap.Check(count));
    EXPECT_EQ(r.heap.Size(), 104u);
    TMemStats stats;
    r.heap.GetStats(stats);
    EXPECT_EQ(stats.FreeBytes, 100u);
  }
}

TEST(MemMgrTest, FreeBlockRefusesWhatIsNotAnAllocatedBlock) {
  struct Case {
    const char* name;
    // Returns the offset to pass to FreeBlock, after damaging the heap where the case needs it; a
    // and b are data offsets, 12 and 36.
    uint32_t (*offset)(Region& r, uint32_t a, uint32_t b);
  };
  // Blocks: a at 4 (24 bytes), b at 28 (24 bytes, freed), the rest free.
  const Case cases[] = {
      {"slack of 8", [](Region& r, uint32_t a, uint32_t) { r.SetWord(a - 8, 32); return a; }},
      {"freed twice", [](Region&, uint32_t, uint32_t b) { return b; }},
      {"inside a free block", [](Region&, uint32_t, uint32_t b) { return b + 8; }},
      {"header faked inside a free block",
       [](Region& r, uint32_t, uint32_t b) {
         // Block size 16 and data size 8 agree with each other, so the header alone gives no
         // reason to refuse it.
         r.SetWord(b + 8, 16);
         r.SetWord(b + 12, 8);
         return b + 16;
       }},
      {"zero", [](Region&, uint32_t, uint32_t) { return 0u; }},
      {"past the end", [](Region&, uint32_t, uint32_t) { return 5000u; }},
      {"block size beyond the end", [](Region& r, uint32_t a, uint32_t) { r.SetWord(a - 8, 4000); return a; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(200);
    uint32_t a = r.heap.Alloc(16);
    uint32_t b = r.heap.Alloc(16);
    ASSERT_TRUE(r.heap.FreeBlock(b));
    uint32_t offset = c.offset(r, a, b);
    // Taken after the case's own damage, so the comparison covers only what FreeBlock does.
    std::vector<uint8_t> before = r.Snapshot();
    EXPECT_FALSE(r.heap.FreeBlock(offset));
    EXPECT_EQ(r.Snapshot(), before);
  }
}

TEST(MemMgrTest, CheckFindsDamageAndEnds) {
  struct Case {
    const char* name;
    void (*damage)(Region& r);
  };
  // Blocks at 4 and 28 allocated (24 bytes each), free block at 52 up to 200.
  const Case cases[] = {
      {"zero block size", [](Region& r) { r.SetWord(28, 0); }},
      {"block past the end", [](Region& r) { r.SetWord(28, 1000); }},
      {"data larger than block", [](Region& r) { r.SetWord(32, 100); }},
      {"free list into a block", [](Region& r) { r.SetWord(0, 30); }},
      {"free size below header", [](Region& r) { r.SetWord(56, 4); }},
      {"free next beyond the heap", [](Region& r) { r.SetWord(52, 196); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(200);
    ASSERT_NE(r.heap.Alloc(16), 0u);
    ASSERT_NE(r.heap.Alloc(16), 0u);
    uint32_t count = 0;
    // The heap must pass first, so that the later failure comes from the damage alone.
    ASSERT_TRUE(r.heap.Check(count));
    c.damage(r);
    EXPECT_FALSE(r.heap.Check(count));
  }
}

TEST(MemMgrTest, DamagedFreeListFailsAllocInsteadOfLooping) {
  Region r(200);
  ASSERT_NE(r.heap.Alloc(16), 0u);  // 4..28, free 28..200
  r.SetWord(32, 8);                  // free block now 8 bytes...
  r.SetWord(28, 28);                 // ...whose next is itself
  // The request needs 58 bytes, so the 8-byte block is passed over and its next leads back to it.
  EXPECT_EQ(r.heap.Alloc(50), 0u);
  r.SetWord(28, 0);
  r.SetWord(32, 5000);  // a size past the end
  // Here the size would satisfy the request, but the block would run past the heap end at 200.
  EXPECT_EQ(r.heap.Alloc(8), 0u);
}

TEST(MemMgrTest, CheckReportsEveryPositionToOnWalk) {
  Region r(100);
  r.heap.Alloc(10);
  r.heap.Alloc(20);
  std::vector<uint32_t> positions;
  r.heap.OnWalk = [&positions](TMemMgr&, uint32_t position, uint32_t size) {
    EXPECT_EQ(size, 100u);
    positions.push_back(position);
  };
  uint32_t count = 0;
  ASSERT_TRUE(r.heap.Check(count));
  EXPECT_EQ(count, 2u);
  // Blocks of 18 and 28 bytes start at 4 and 22, the free block at 50, and the heap end is
  // reported as a last position.
  EXPECT_EQ(positions, (std::vector<uint32_t>{4, 22, 50, 100}));
}

}  // namespace
}  // namespace qx
