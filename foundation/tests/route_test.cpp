/*
 * Checks the growable, zero-terminated index arrays behind PRoute: growth, copying, text form,
 * cutting, comparison, the shared empty route and the length limit. Most tests build a route with
 * MakeRoute, hand it to a Route guard that frees it, and compare the contents through Indexes.
 * Calls that may move the block change the caller's pointer, or return a new one that must be
 * stored back.
 */
#include "foundation/cells/route.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/cells/errors.h"

namespace qx {
namespace {

// Owns a route for the length of a test.
struct Route {
  // Stays assignable because growing can replace the block; the destructor frees whatever pointer
  // is held at the end.
  PRoute r;
  explicit Route(PRoute route) : r(route) {}
  ~Route() { RouteFree(r); }
};

// Also checks that a zero stands just past the last index. The route must not be null, since that
// slot is read even at length 0.
std::vector<int32_t> Indexes(PRoute r) {
  std::vector<int32_t> v;
  for (int i = 0; i < RouteLen(r); ++i) v.push_back(r[i]);
  EXPECT_EQ(r[RouteLen(r)], 0) << "terminator";
  return v;
}

TEST(Route, GrowthRule) {
  struct Case {
    int from, to;
  };
  // The cases fit three ranges: up to 8 adds 4, up to 64 adds 16, above that a quarter is added,
  // as in 65 + 65 / 4 = 81.
  const Case cases[] = {{0, 4}, {4, 8}, {8, 12}, {9, 25}, {64, 80}, {65, 81}, {100, 125}};
  for (const auto& c : cases) EXPECT_EQ(GrowCapacity(c.from), c.to) << c.from;
}

TEST(Route, ReserveGrowsStepByStepThenOnce) {
  Route r(RouteAlloc(0));
  EXPECT_EQ(RouteCapacity(r.r), 0);
  RouteReserve(r.r, 10);  // 4, 8, 12
  EXPECT_EQ(RouteCapacity(r.r), 12);
  EXPECT_EQ(RouteLen(r.r), 0);
  RouteReserve(r.r, 12);
  EXPECT_EQ(RouteCapacity(r.r), 12);
  RouteReserve(r.r, 13);  // 12 + 16
  EXPECT_EQ(RouteCapacity(r.r), 28);
}

TEST(Route, MakeCopyAndText) {
  Route r(MakeRoute({3, 1, 12}));
  EXPECT_EQ(RouteCapacity(r.r), 3);
  EXPECT_EQ(RouteToStr(r.r), "3.1.12");
  EXPECT_EQ(RouteToText(r.r), "3.1.12");
  Route empty(MakeRoute({}));
  EXPECT_EQ(RouteToStr(empty.r), "");
  EXPECT_EQ(RouteToStr(nullptr), "");
  EXPECT_EQ(RouteMemSize(r.r), 20);
  EXPECT_EQ(RouteMemSize(nullptr), 0);
  RouteAdd(r.r, 7);
  // The copy's capacity equals the length, 4, whatever spare room the add left in the source.
  Route copy(RouteCopy(r.r));
  EXPECT_EQ(RouteCapacity(copy.r), 4);
  EXPECT_EQ(Indexes(copy.r), (std::vector<int32_t>{3, 1, 12, 7}));
  EXPECT_EQ(RouteCopy(nullptr), nullptr);
}

TEST(Route, SetLenCutSetLast) {
  Route r(MakeRoute({5}));
  r.r = RouteSetLen(r.r, 3);
  EXPECT_EQ(Indexes(r.r), (std::vector<int32_t>{5, 0, 0}));
  r.r = RouteSetLen(r.r, 1);
  EXPECT_EQ(Indexes(r.r), (std::vector<int32_t>{5}));
  Route fresh(RouteSetLen(nullptr, 2));
  EXPECT_EQ(Indexes(fresh.r), (std::vector<int32_t>{0, 0}));

  Route c(MakeRoute({1, 2, 3}));
  // The result is the new length: 3 - 1 = 2. Cutting 5 from the remaining 2 stops at 0.
  EXPECT_EQ(RouteCut(c.r, 1), 2);
  EXPECT_EQ(Indexes(c.r), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(RouteCut(c.r, 5), 0);
  EXPECT_EQ(RouteLen(c.r), 0);

  Route l(MakeRoute({4, 7}));
  RouteSetLast(l.r, 9);
  EXPECT_EQ(Indexes(l.r), (std::vector<int32_t>{4, 9}));
  // A zero as the last index removes it, while an empty route ignores both zero and nonzero
  // values.
  RouteSetLast(l.r, 0);
  EXPECT_EQ(Indexes(l.r), (std::vector<int32_t>{4}));
  EXPECT_EQ(RouteLast(l.r), 4);
  Route e(MakeRoute({}));
  RouteSetLast(e.r, 0);
  RouteSetLast(e.r, 5);
  EXPECT_EQ(RouteLen(e.r), 0);
  EXPECT_EQ(RouteLast(e.r), 0);
  EXPECT_EQ(RouteLast(nullptr), 0);
}

TEST(Route, AddAndAppendGrow) {
  PRoute r = nullptr;
  for (int i = 1; i <= 100; ++i) RouteAdd(r, i);
  EXPECT_EQ(RouteLen(r), 100);
  EXPECT_GE(RouteCapacity(r), 100);
  EXPECT_EQ(r[99], 100);
  EXPECT_EQ(r[100], 0);
  Route tail(MakeRoute({7, 8}));
  RouteAppend(r, tail.r);
  EXPECT_EQ(RouteLen(r), 102);
  EXPECT_EQ(RouteLast(r), 8);
  RouteFree(r);
  EXPECT_EQ(r, nullptr);
  PRoute n = nullptr;
  RouteAppend(n, tail.r);
  EXPECT_TRUE(RouteEqual(n, tail.r));
  RouteFree(n);
}

TEST(Route, EqualPrefixTail) {
  Route a(MakeRoute({1, 2, 3})), b(MakeRoute({1, 2, 3})), p(MakeRoute({1, 2})), q(MakeRoute({2})),
      e(MakeRoute({}));
  struct Case {
    PRoute x, y;
    bool equal;
  };
  // Null and an empty route are different values here, though both have no indexes.
  const Case cases[] = {{a.r, b.r, true}, {a.r, p.r, false}, {nullptr, nullptr, true},
                        {nullptr, e.r, false}, {e.r, e.r, true}, {p.r, q.r, false}};
  for (const auto& c : cases) EXPECT_EQ(RouteEqual(c.x, c.y), c.equal);
  EXPECT_TRUE(RouteIsPrefix(p.r, a.r));
  EXPECT_TRUE(RouteIsPrefix(e.r, a.r));
  EXPECT_FALSE(RouteIsPrefix(q.r, a.r));
  EXPECT_FALSE(RouteIsPrefix(a.r, p.r));
  EXPECT_THROW(RouteIsPrefix(nullptr, a.r), EQXException);
  Route t(RouteTail(a.r, 1));
  EXPECT_EQ(Indexes(t.r), (std::vector<int32_t>{2, 3}));
  Route t3(RouteTail(a.r, 3));
  EXPECT_EQ(RouteLen(t3.r), 0);
}

TEST(Route, SharedEmptyRouteStaysEmpty) {
  PRoute shared = EmptyRoute();
  EXPECT_EQ(RouteLen(shared), 0);
  EXPECT_EQ(*shared, 0);
  EXPECT_EQ(RouteCut(shared, 3), 0);
  PRoute grown = shared;
  RouteAdd(grown, 5);  // a new block; the shared one is left alone
  EXPECT_NE(grown, shared);
  EXPECT_EQ(RouteLen(shared), 0);
  RouteFree(grown);
  // Freeing through an alias must leave the shared block usable for later EmptyRoute calls.
  PRoute alias = shared;
  RouteFree(alias);
  EXPECT_EQ(RouteLen(EmptyRoute()), 0);
}

TEST(Route, LengthLimit) {
  PRoute r = RouteAlloc(0);
  EXPECT_THROW(RouteReserve(r, 65536), EQXException);
  // The refused request leaves the route usable, and growth ends exactly at the limit instead of a
  // step beyond it.
  RouteReserve(r, 65535);
  EXPECT_EQ(RouteCapacity(r), 65535);
  RouteFree(r);
}

}  // namespace
}  // namespace qx
