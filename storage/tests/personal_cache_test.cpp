#include "storage/personal/data_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "foundation/cells/errors.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal {
namespace {


// A stored object of the IDO padded to about `bytes` packed bytes.
PObj MakeObj(TIDO ido, int32_t bytes = 0) {
  TObjHolder obj(CustomObjCreate());
  PutLE32(CustomObjHeader(obj.get()) + kObjHdrIDO, ido);
  if (bytes > 0) {
    TObjHolder big(ObjCreate(kStoredObjKind, bytes));
    std::memcpy(ObjInfoData(big.get()), ObjInfoData(obj.get()), kObjHeaderSize);
    obj = std::move(big);
  }
  return obj.release();
}

// A cache over a fake store that counts its loads; IDOs in `missing` are not stored.
struct CacheFixture {
  TDATAdvCache cache;
  std::map<TIDO, int> loads;
  std::vector<TIDO> missing;
  int32_t object_bytes = 0;

  CacheFixture() {
    cache.Loader = [this](TIDO ido) -> PObj {
      ++loads[ido];
      for (TIDO m : missing)
        if (m == ido) return nullptr;
      return MakeObj(ido, object_bytes);
    };
  }
};

TEST(PersonalCacheTest, MissingObjectIsCachedAsNilAndMustBeReleased) {
  CacheFixture f;
  f.missing = {42};
  EXPECT_EQ(f.cache.CountedGet(42), nullptr);
  EXPECT_EQ(f.cache.Count(), 1);
  EXPECT_EQ(f.cache.Size(), 0);
  EXPECT_EQ(f.cache.UseCounter, 1);
  EXPECT_EQ(f.cache.Get(42), nullptr);  // answered from the record, not loaded again
  EXPECT_EQ(f.loads[42], 1);
  f.cache.Release(42);
  f.cache.CountedRelease(42);
  EXPECT_EQ(f.cache.UseCounter, 0);
  EXPECT_EQ(RaisedText([&] { f.cache.Release(42); }), "Объект IDO=42 уже освобожден");
}

TEST(PersonalCacheTest, ReleaseAndRemoveErrors) {
  struct Case {
    const char* what;
    int gets;
    int releases;             // before the call that is checked
    std::function<void(TDATAdvCache&)> call;
    const char* message;      // "" when the call succeeds
    int use_count_after;      // -1: no record afterwards
  } cases[] = {
      {"release without record", 0, 0, [](TDATAdvCache& c) { c.Release(7); }, "Объект IDO=7 в КЭШ не найден", -1},
      {"second release of two gets", 2, 1, [](TDATAdvCache& c) { c.Release(7); }, "", 0},
      {"third release of two gets", 2, 2, [](TDATAdvCache& c) { c.Release(7); }, "Объект IDO=7 уже освобожден", 0},
      {"first release of two gets", 2, 0, [](TDATAdvCache& c) { c.Release(7); }, "", 1},
      {"remove while in use", 1, 0, [](TDATAdvCache& c) { c.Remove(7); }, "Объект используется", 1},
      {"remove when released", 1, 1, [](TDATAdvCache& c) { c.Remove(7); }, "", -1},
      {"remove without record", 0, 0, [](TDATAdvCache& c) { c.Remove(7); }, "", -1},
  };
  for (const Case& c : cases) {
    CacheFixture f;
    for (int i = 0; i < c.gets; ++i) f.cache.Get(7);
    for (int i = 0; i < c.releases; ++i) f.cache.Release(7);
    EXPECT_EQ(RaisedText([&] { c.call(f.cache); }), c.message) << c.what;
    const TAdvCacheRec* rec = f.cache.Find(7);
    if (c.use_count_after < 0) {
      EXPECT_EQ(rec, nullptr) << c.what;
      EXPECT_EQ(f.cache.Count(), 0) << c.what;
      EXPECT_EQ(f.cache.Size(), 0) << c.what;
    } else {
      ASSERT_NE(rec, nullptr) << c.what;
      EXPECT_EQ(rec->UseCount, c.use_count_after) << c.what;
    }
  }
}

TEST(PersonalCacheTest, EvictsEarliestReleasedJustEnough) {
  CacheFixture f;
  f.object_bytes = 1000;
  TObjHolder probe(MakeObj(1, 1000));
  const int64_t each = ObjSize(probe.get());
  f.cache.Capacity = each * 4;
  // Four objects fill the budget; released in the order 3, 1, 4, 2.
  for (TIDO ido : {1, 2, 3, 4}) f.cache.Get(ido);
  for (TIDO ido : {3, 1, 4, 2}) f.cache.Release(ido);
  EXPECT_EQ(f.cache.Size(), each * 4);

  f.cache.Get(5);  // room for one: 3 goes
  EXPECT_EQ(f.cache.Find(3), nullptr);
  EXPECT_NE(f.cache.Find(1), nullptr);
  f.cache.Get(6);  // then 1
  EXPECT_EQ(f.cache.Find(1), nullptr);
  EXPECT_NE(f.cache.Find(4), nullptr);
  EXPECT_NE(f.cache.Find(2), nullptr);
  EXPECT_EQ(f.cache.Count(), 4);
  EXPECT_EQ(f.cache.Size(), each * 4);

  // A record taken again leaves the release list: 4 is in use now, so 2 goes next.
  f.cache.Get(4);
  f.cache.Get(7);
  EXPECT_EQ(f.cache.Find(2), nullptr);
  EXPECT_NE(f.cache.Find(4), nullptr);
  // Everything in use: the cache grows beyond its budget instead of evicting.
  f.cache.Get(8);
  EXPECT_EQ(f.cache.Count(), 5);
  EXPECT_GT(f.cache.Size(), f.cache.Capacity);
  // An evicted object is loaded again on its next Get.
  f.cache.Get(3);
  EXPECT_EQ(f.loads[3], 2);
}

TEST(PersonalCacheTest, IndexSeparatesHighBitsAndCountsItsLists) {
  CacheFixture f;
  const TIDO idos[] = {5, 5 + (1u << 10), 5 + (1u << 20), 0x7FFFFFFF, 0x7FFFFFFF - (1u << 10)};
  for (TIDO ido : idos) f.cache.Get(ido);
  for (TIDO ido : idos) {
    const TAdvCacheRec* rec = f.cache.Find(ido);
    ASSERT_NE(rec, nullptr) << ido;
    EXPECT_EQ(rec->IDO, ido);
    EXPECT_EQ(CustomObjGetID(rec->Obj), ido);
  }
  EXPECT_EQ(f.cache.Find(5 + (1u << 11)), nullptr);
  // Top list; object IDOs under level-1 index 0: two level-2 slots (bits 29-20 = 0 and 1), three
  // leaves; list 1 under level-1 index 1: one level-2 list, one level-3 list, two leaves.
  EXPECT_EQ(f.cache.IndexMemory(), 20 + 4100 * (1 + 2 + 3) + 4100 * (1 + 1 + 2));
}

TEST(PersonalCacheTest, RemoveFreesTheRecordAndNextGetLoadsAgain) {
  CacheFixture f;
  f.cache.Get(9);
  f.cache.Release(9);
  const int64_t before = f.cache.Size();
  EXPECT_GT(before, 0);
  f.cache.Remove(9);
  EXPECT_EQ(f.cache.Size(), 0);
  EXPECT_EQ(f.cache.Count(), 0);
  f.cache.Get(9);
  EXPECT_EQ(f.loads[9], 2);
  EXPECT_EQ(f.cache.Size(), before);
}

}  // namespace
}  // namespace qx::personal
