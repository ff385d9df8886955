#include <gtest/gtest.h>

#include "storage/enterprise/cache.h"
#include "storage/tests/personal_service_fixture.h"

namespace qx::enterprise {
namespace {

using qx::personal::testing::MakeValueObj;

// Free blocks in the large block, walking its headers.
std::vector<uint32_t> FreeSizes(const TCache& cache) {
  std::vector<uint32_t> sizes;
  for (uint32_t h = 0; h != cache.EndNode(); h = cache.NextOf(h))
    if (!cache.UsedAt(h)) sizes.push_back(cache.DataSizeAt(h));
  return sizes;
}

TEST(EnterpriseCacheTest, SizeClasses) {
  const std::pair<uint32_t, int32_t> cases[] = {{32, 3},     {72, 8},     {511, 62},   {512, 64},  {1023, 64},
                                                {1024, 65},  {2047, 65},  {2048, 66},  {4096, 67}, {8191, 67},
                                                {8192, 68},  {16383, 68}, {16384, 69}, {1u << 30, 69}};
  for (auto [size, size_class] : cases) EXPECT_EQ(SizeClassOf(size), size_class) << size;
}

TEST(EnterpriseCacheTest, RequestsAreAlignedUpAndSplit) {
  const std::pair<uint32_t, int32_t> cases[] = {{64, 72}, {65, 72}, {71, 72}, {72, 80}, {1, 8}};
  for (auto [request, taken] : cases) {
    TCache cache;
    cache.Start(nullptr, 4096, 4096);
    bool static_flag = true;
    void* p = cache.GetMemory(static_flag, request);
    EXPECT_TRUE(static_flag);
    EXPECT_TRUE(cache.InLargeBlock(p));
    EXPECT_EQ(cache.BlockDataSize(p), static_cast<uint32_t>(taken)) << request;
    EXPECT_EQ(cache.StaticUsed->Value(), taken) << request;
    EXPECT_EQ(cache.UsedBlocks->Value(), 1);
    EXPECT_EQ(cache.TotalBlocks->Value(), 2);
    EXPECT_EQ(cache.FreeBlocks->Value(), 1);
  }
}

TEST(EnterpriseCacheTest, FreedNeighboursMergeInEitherOrder) {
  for (bool forward : {true, false}) {
    TCache cache;
    cache.Start(nullptr, 4096, 4096);
    const uint32_t whole = FreeSizes(cache).at(0);
    bool s = true;
    auto* a = static_cast<PObj>(cache.GetMemory(s, 100));
    auto* b = static_cast<PObj>(cache.GetMemory(s, 100));
    auto* c = static_cast<PObj>(cache.GetMemory(s, 100));  // keeps b away from the free tail
    cache.FreeMemory(forward ? a : b);
    cache.FreeMemory(forward ? b : a);
    EXPECT_EQ(FreeSizes(cache).size(), 2u);  // a+b merged, and the tail
    EXPECT_EQ(FreeSizes(cache)[0], 104u + kBlockHeaderSize + 104u);
    cache.FreeMemory(c);
    EXPECT_EQ(FreeSizes(cache), std::vector<uint32_t>{whole}) << forward;
    EXPECT_EQ(cache.TotalBlocks->Value(), 1);
    EXPECT_EQ(cache.FreeBlocks->Value(), 1);
    EXPECT_EQ(cache.UsedBlocks->Value(), 0);
    EXPECT_EQ(cache.StaticUsed->Value(), 0);
    // The merged block is found again for a request that needs all of it.
    void* all = cache.GetMemory(s, whole - 8);
    EXPECT_TRUE(s);
    EXPECT_EQ(all, cache.Base() + kBlockHeaderSize);
  }
}

TEST(EnterpriseCacheTest, FirstFitSkipsBlocksTooSmallInTheirClass) {
  TCache cache;
  cache.Start(nullptr, 8192, 8192);
  bool s = true;
  void* small = cache.GetMemory(s, 600);  // class 64 once freed
  void* keep = cache.GetMemory(s, 100);
  void* large = cache.GetMemory(s, 1000);  // class 64 as well, larger
  void* keep2 = cache.GetMemory(s, 100);
  cache.FreeMemory(static_cast<PObj>(large));
  cache.FreeMemory(static_cast<PObj>(small));  // first of the class now, but too small for 900
  EXPECT_EQ(cache.GetMemory(s, 900), large);
  EXPECT_EQ(cache.GetMemory(s, 500), small);
  (void)keep;
  (void)keep2;
}

TEST(EnterpriseCacheTest, LargeObjectsGoToTheHeapAndCountAsDynamic) {
  TCache cache;
  cache.Start(nullptr, 1 << 16, 256);
  PObj blob = MakeValueObj(1, 7, 1000);
  const int32_t size = ObjSize(blob);
  bool static_flag = true;
  cache.CacheBlob(blob, static_flag);
  EXPECT_FALSE(static_flag);
  EXPECT_FALSE(cache.InLargeBlock(blob));
  EXPECT_EQ(cache.DynamicUsed->Value(), size);
  EXPECT_EQ(cache.TotalAllocated->Value(), (1 << 16) + size);
  EXPECT_EQ(cache.Refusals->Value(), 0);
  // Freeing heap memory takes it off both counters again.
  cache.FreeMemory(blob, static_flag);
  EXPECT_EQ(cache.DynamicUsed->Value(), 0);
  EXPECT_EQ(cache.TotalAllocated->Value(), 1 << 16);
}

// A modification's copy lives in counted heap memory until its commit moves it into the large
// block: the move takes it off the heap's counters, however many editions pass that way.
TEST(EnterpriseCacheTest, MovingAHeapCopyIntoTheLargeBlockUncountsIt) {
  TCache cache;
  cache.Start(nullptr, 1 << 16, 1024);
  TObjHolder source(MakeValueObj(1, 7, 10));
  const auto size = static_cast<uint32_t>(ObjSize(source.get()));
  for (int edition = 0; edition < 3; ++edition) {
    bool heap = false;
    PObj blob = cache.AllocCopy(heap, source.get(), size);
    EXPECT_EQ(cache.DynamicUsed->Value(), static_cast<int32_t>(size));
    bool static_flag = true;
    cache.CacheBlob(blob, static_flag);
    EXPECT_TRUE(static_flag);
    EXPECT_TRUE(cache.InLargeBlock(blob));
    EXPECT_EQ(cache.DynamicUsed->Value(), 0);
    cache.FreeMemory(blob, static_flag);
  }
  EXPECT_EQ(cache.TotalAllocated->Value(), 1 << 16);
}

// Where CacheBlob leaves an edition: a block of the large block stays put, a packed blob too large
// for it stays where it is (counted once as heap memory), a changed one is packed into a copy.
TEST(EnterpriseCacheTest, CacheBlobCopiesOnlyWhatIsNotInPlaceYet) {
  enum class Source { LargeBlock, LargeHeapPacked, LargeHeapChanged };
  for (Source source : {Source::LargeBlock, Source::LargeHeapPacked, Source::LargeHeapChanged}) {
    SCOPED_TRACE(static_cast<int>(source));
    TCache cache;
    cache.Start(nullptr, 1 << 16, 256);
    TObjHolder model(MakeValueObj(1, 7, source == Source::LargeBlock ? 10 : 1000));
    const auto size = static_cast<uint32_t>(ObjSize(model.get()));
    bool static_flag = source == Source::LargeBlock;
    PObj blob = cache.AllocCopy(static_flag, model.get(), size);
    if (source == Source::LargeHeapChanged) {
      PRoute route = MakeRoute({2});
      ObjPut(blob, route, IntCell(5));
      RouteFree(route);
    }
    const int32_t static_used = cache.StaticUsed->Value();
    const int32_t dynamic_used = cache.DynamicUsed->Value();
    PObj before = blob;
    cache.CacheBlob(blob, static_flag);
    EXPECT_EQ(static_flag, source == Source::LargeBlock);
    EXPECT_EQ(blob == before, source != Source::LargeHeapChanged);
    EXPECT_TRUE(ObjIsPacked(blob));
    bool intact = false;
    EXPECT_EQ(qx::personal::testing::ValueOf(blob, &intact), 7u);
    EXPECT_TRUE(intact);
    EXPECT_EQ(cache.StaticUsed->Value(), static_used);
    EXPECT_EQ(cache.DynamicUsed->Value(), source == Source::LargeHeapChanged ? ObjSize(blob) : dynamic_used);
    cache.FreeMemory(blob, static_flag);
    EXPECT_EQ(cache.TotalAllocated->Value(), 1 << 16);
  }
}

TEST(EnterpriseCacheTest, TakeOutForChangeMovesOnlyBlocksOfTheLargeBlock) {
  TCache cache;
  cache.Start(nullptr, 1 << 16, 1024);
  TObjHolder model(MakeValueObj(1, 7, 10));
  const auto size = static_cast<uint32_t>(ObjSize(model.get()));
  bool static_flag = true;
  PObj blob = cache.AllocCopy(static_flag, model.get(), size);
  ASSERT_TRUE(cache.InLargeBlock(blob));
  cache.TakeOutForChange(blob);
  EXPECT_FALSE(cache.InLargeBlock(blob));
  EXPECT_EQ(cache.StaticUsed->Value(), 0);  // its block went back
  EXPECT_EQ(cache.DynamicUsed->Value(), static_cast<int32_t>(size));
  EXPECT_EQ(qx::personal::testing::ValueOf(blob), 7u);
  PObj heap = blob;
  cache.TakeOutForChange(blob);
  EXPECT_EQ(blob, heap);
  cache.FreeMemory(blob);
  EXPECT_EQ(cache.TotalAllocated->Value(), 1 << 16);
}

// A request takes the first free block of the lowest class at or above its own that has one,
// also when that class lies far above (across the map's two words) or is the last one.
TEST(EnterpriseCacheTest, ARequestSkipsEmptyClassesToTheFirstFilledOne) {
  TCache cache;
  cache.Start(nullptr, 1 << 16, 1 << 16);
  bool s = true;
  void* small = cache.GetMemory(s, 88);  // 96 bytes: class 11
  cache.GetMemory(s, 8);                 // keepers between the blocks: no merging
  void* middle = cache.GetMemory(s, 600);  // 608 bytes: class 64
  void* keeper = cache.GetMemory(s, 8);
  void* tail = static_cast<uint8_t*>(keeper) + 16 + kBlockHeaderSize;  // the rest: class 69
  cache.FreeMemory(static_cast<PObj>(small));
  cache.FreeMemory(static_cast<PObj>(middle));
  const std::pair<uint32_t, void*> cases[] = {{100, middle}, {80, small}, {2000, tail}};
  for (auto [request, expected] : cases) EXPECT_EQ(cache.GetMemory(s, request), expected) << request;
  EXPECT_TRUE(s);
}

// Gives back one block per call from a list it was handed.
class TListEvictor : public ICacheEvictor {
public:
  bool TryFreeMemoryForCache(bool& was_static) override {
    if (blocks.empty()) return false;
    cache->FreeMemory(blocks.back(), was_static);
    blocks.pop_back();
    ++calls;
    return true;
  }
  TCache* cache = nullptr;
  std::vector<PObj> blocks;
  int calls = 0;
};

TEST(EnterpriseCacheTest, AFullBlockEvictsFirstAndRefusesWhenNothingIsLeft) {
  TListEvictor evictor;
  TCache cache;
  evictor.cache = &cache;
  cache.Start(&evictor, 1024, 1024);
  std::vector<PObj> filled;
  TObjHolder tiny(MakeValueObj(1, 0, 0));  // heap memory is freed as a blob: give it one
  ASSERT_LE(ObjSize(tiny.get()), 100);
  bool s = true;
  while (true) {
    void* p = cache.GetMemory(s, 100);
    if (!s) {
      ObjCopyInto(tiny.get(), p);
      cache.FreeMemory(static_cast<PObj>(p));
      break;
    }
    filled.push_back(static_cast<PObj>(p));
  }
  EXPECT_EQ(cache.Refusals->Value(), 1);
  EXPECT_EQ(cache.DynamicUsed->Value(), 0);
  // With unused objects to evict, a full block makes room instead of refusing.
  evictor.blocks = filled;
  s = true;
  void* p = cache.GetMemory(s, 100);
  EXPECT_TRUE(s);
  EXPECT_TRUE(cache.InLargeBlock(p));
  EXPECT_EQ(evictor.calls, 1);
  EXPECT_EQ(cache.Refusals->Value(), 1);
  // Nothing left to evict: heap memory and one more refusal.
  evictor.blocks.clear();
  void* q = cache.GetMemory(s, 100);
  EXPECT_FALSE(s);
  EXPECT_EQ(cache.Refusals->Value(), 2);
  EXPECT_EQ(cache.DynamicUsed->Value(), 100);
  ObjCopyInto(tiny.get(), q);
  cache.FreeMemory(static_cast<PObj>(q));
}

TEST(EnterpriseCacheTest, DATGrowsInStepsOf100000) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {1, 100000}, {100000, 100000}, {100001, 200000}, {200000, 200000}, {300000, 400000}, {300001, 400000}};
  for (auto [number, count] : cases) {
    TDAT dat;
    dat.Start();
    EXPECT_EQ(dat.GetCell(MakeIDO(kIDOObject, number)), 0u);
    dat.SetiCache(MakeIDO(kIDOObject, number), 42);
    EXPECT_EQ(dat.ObjectsCount(), count) << number;
    EXPECT_EQ(dat.GetCell(MakeIDO(kIDOObject, number)), 42u);
    EXPECT_EQ(dat.ListsCount(), 100000u);
  }
  TDAT dat;
  dat.Start();
  dat.SetiCache(MakeIDO(kIDOList, 2), 9);
  EXPECT_EQ(dat.GetCell(MakeIDO(kIDOList, 2)), 9u);
  EXPECT_EQ(dat.GetCell(MakeIDO(kIDOObject, 2)), 0u);
  EXPECT_EQ(dat.GetCell(MakeIDO(kIDOList, 100001)), 0u);
}

}  // namespace
}  // namespace qx::enterprise
