// The blocks of small cells: reused within and across threads, resized in and out of their size
// class, freed beside blocks of the general heap, and watched by AddressSanitizer as heap blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_TEST_ASAN 1
#endif
#endif

namespace qx {
namespace {

// These tests are about pooled blocks: a run with the pool switched off skips them.
class CellPool : public ::testing::Test {
protected:
  void SetUp() override {
    if (!CellPoolOn()) GTEST_SKIP() << "the pool is switched off (QX_CELL_POOL=0)";
  }
};
using CellPoolDeathTest = CellPool;

std::vector<uint8_t> Pattern(int32_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(seed + k * 3);
  return bytes;
}

PCell Made(int32_t size, uint8_t seed) { return CellCreate(ctFlags, Pattern(size, seed).data(), size); }

bool Intact(PCell c, int32_t size, uint8_t seed) {
  return CellSize(c) == size + 4 && CellType(c) == ctFlags &&
         (size == 0 || std::memcmp(CellData(c), Pattern(size, seed).data(), static_cast<size_t>(size)) == 0);
}

// Data sizes of every class and of the heap beyond them, in a fixed mix.
int32_t SizeOf(int k, int t) { return (k * 7 + t) % 100; }

// Threads make cells of every size, free and remake some, and end while the cells live on; other
// threads check, grow, shrink and free them. Every cell keeps its own bytes throughout.
TEST_F(CellPool, CellsKeepTheirBytesAcrossResizesAndThreads) {
  constexpr int kThreads = 4;
  constexpr int kCells = 3000;
  std::vector<std::vector<PCell>> made(kThreads);
  std::vector<std::thread> makers;
  for (int t = 0; t < kThreads; ++t) {
    makers.emplace_back([&made, t] {
      std::vector<PCell>& cells = made[static_cast<size_t>(t)];
      for (int k = 0; k < kCells; ++k) cells.push_back(Made(SizeOf(k, t), static_cast<uint8_t>(k)));
      // Freed by their maker and made again: the new cells take the freed blocks.
      for (int k = 0; k < kCells; k += 2) CellFree(cells[static_cast<size_t>(k)]);
      for (int k = 0; k < kCells; k += 2) cells[static_cast<size_t>(k)] = Made(SizeOf(k, t), static_cast<uint8_t>(k));
    });
  }
  for (std::thread& m : makers) m.join();
  int pooled = 0;
  for (PCell c : made[0]) pooled += CellIsPooled(c) ? 1 : 0;
  EXPECT_GT(pooled, kCells / 2);  // sizes up to 60 data bytes take the pool

  std::vector<int> damaged(kThreads, 0);
  std::vector<std::thread> checkers;
  for (int t = 0; t < kThreads; ++t) {
    checkers.emplace_back([&made, &damaged, t] {
      const int maker = (t + 1) % kThreads;
      std::vector<PCell>& cells = made[static_cast<size_t>(maker)];
      int& bad = damaged[static_cast<size_t>(t)];
      for (int k = 0; k < kCells; ++k) {
        PCell& c = cells[static_cast<size_t>(k)];
        const int32_t size = SizeOf(k, maker);
        const auto seed = static_cast<uint8_t>(k);
        if (!Intact(c, size, seed)) ++bad;
        if (k % 3 == 0) {
          // Within the class, out to the heap and back to a small size.
          c = CellResize(c, size + 1);
          CellData(c)[size] = 0xEE;
          c = CellResize(c, size + 200);
          std::memset(CellData(c) + size, 0xEE, 200);
          c = CellResize(c, size);
          if (!Intact(c, size, seed)) ++bad;
        }
        CellFree(c);
      }
    });
  }
  for (std::thread& c : checkers) c.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(damaged[static_cast<size_t>(t)], 0) << "checker " << t;
}

// Building and freeing the same cells over and over takes the same blocks again: the pool holds a
// bounded set of blocks and loses none. A blob's cells all come back with ObjFree.
TEST_F(CellPool, BlocksAreReusedAndNoneIsLost) {
  const int64_t before = CellPoolBlocksInUse();
  constexpr int kCells = 20000;
  std::set<PCell> seen;
  std::vector<PCell> cells(kCells);
  for (int round = 0; round < 10; ++round) {
    for (int k = 0; k < kCells; ++k) cells[static_cast<size_t>(k)] = Made(k % 60, static_cast<uint8_t>(k));
    EXPECT_EQ(CellPoolBlocksInUse(), before + kCells);
    for (PCell c : cells) seen.insert(c);
    for (PCell& c : cells) CellFree(c);
  }
  EXPECT_EQ(CellPoolBlocksInUse(), before);
  // Ten rounds of 20,000 cells took little more than one round's blocks.
  EXPECT_LT(seen.size(), static_cast<size_t>(kCells) * 3 / 2);

  TRouteIndex route[3] = {0, 0, 0};
  PObj obj = ObjNew(4);
  for (int i = 1; i <= 300; ++i) {
    route[0] = i % 7 + 1;
    route[1] = i;
    ObjPut(obj, route, IntCell(i));
    if (i % 5 == 0) ObjPut(obj, route, StrCellRaw("abc"));  // replaces the cell just put
  }
  EXPECT_GT(CellPoolBlocksInUse(), before);
  ObjFree(obj);
  EXPECT_EQ(CellPoolBlocksInUse(), before);
}

// A thread that only frees cells made by another hands the blocks back when it ends: a third
// thread making a few more cells (the shared list is handed out in batches) takes every one of
// those blocks again.
TEST_F(CellPool, BlocksFreedByAThreadThatEndsAreReusedByOthers) {
  constexpr int kCells = 20000;
  std::vector<PCell> cells(kCells);
  std::thread([&cells] {
    for (PCell& c : cells) c = IntCell(1);
  }).join();
  const std::set<PCell> made(cells.begin(), cells.end());
  std::thread([&cells] {
    for (PCell& c : cells) CellFree(c);
  }).join();
  size_t reused = 0;
  std::thread([&reused, &made] {
    std::vector<PCell> again(kCells + 512);
    for (PCell& c : again) c = IntCell(2);
    for (PCell& c : again) {
      reused += made.count(c);
      CellFree(c);
    }
  }).join();
  EXPECT_EQ(reused, static_cast<size_t>(kCells));
}

// Blocks that never came from the pool are freed by CellFree and ObjFree beside pooled ones.
TEST_F(CellPool, BlocksOfTheGeneralHeapAreFreedAsWell) {
  TRouteIndex route[2] = {1, 0};
  PObj obj = ObjNew(0);
  ObjPut(obj, route, IntCell(5));
  PObj copy = ObjCopy(obj);  // one block of the general heap
  EXPECT_FALSE(CellIsPooled(copy));
  route[0] = 2;
  ObjPut(copy, route, IntCell(6));  // a pooled cell in a heap blob
  EXPECT_EQ(CellToInt(ObjGetItem(copy, 1)), 5);
  EXPECT_EQ(CellToInt(ObjGetItem(copy, 2)), 6);
  ObjFree(copy);
  ObjFree(obj);

  PCell small = IntCell(7);
  PCell packed = CellPack(small, ctPacked);
  PCell unpacked = CellUnpack(packed);  // the inflated bytes' own block
  EXPECT_TRUE(CellIsPooled(small));
  EXPECT_FALSE(CellIsPooled(unpacked));
  EXPECT_TRUE(CellEqual(small, unpacked));
  unpacked = CellResize(unpacked, 2);
  CellFree(unpacked);
  CellFree(packed);
  CellFree(small);

  auto* raw = static_cast<uint8_t*>(std::malloc(8));
  std::memcpy(raw, "\x08\x00\x00\x06\x01\x00\x00\x00", 8);
  PCell cell = reinterpret_cast<PCell>(raw);
  EXPECT_EQ(CellToInt(cell), 1);
  CellFree(cell);
}

#ifdef QX_TEST_ASAN
// A pooled cell is addressable over exactly its own bytes and not at all once freed.
TEST_F(CellPoolDeathTest, ReadsPastACellOrAfterItsFreeAreReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto read = [](const uint8_t* p) { return *static_cast<const volatile uint8_t*>(p); };
  PCell cell = CellCreate(ctFlags, nullptr, 5);  // 9 bytes in a block of 16
  ASSERT_TRUE(CellIsPooled(cell));
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell);
  EXPECT_EQ(read(bytes + 8), 0);
  EXPECT_DEATH(read(bytes + 9), "use-after-poison");
  PCell grown = CellResize(cell, 10);  // in place, within the class
  ASSERT_EQ(grown, cell);
  reinterpret_cast<uint8_t*>(grown)[13] = 0x5A;
  EXPECT_EQ(read(bytes + 13), 0x5A);
  EXPECT_DEATH(read(bytes + 14), "use-after-poison");
  PCell freed = cell;
  CellFree(freed);
  EXPECT_DEATH(read(bytes), "use-after-poison");
  EXPECT_DEATH(read(bytes + 4), "use-after-poison");
}
#endif

}  // namespace
}  // namespace qx
