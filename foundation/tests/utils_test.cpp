#include "foundation/graphics/colors.h"
#include "foundation/graphics/geometry.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/system/small_classes.h"
#include "foundation/system/system_queries.h"
#include "foundation/text/numbers.h"
#include "foundation/text/text_masks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "platform/regexpr.h"
#include "platform/string_list.h"

namespace qx {
namespace {

TEST(Utils, ParseBool) {
  struct Case {
    std::string text;
    bool value;
  };
  // Surrounding spaces and tabs are dropped and case is ignored.
  const Case cases[] = {{" Yes ", true}, {"TRUE", true}, {"y", true}, {"1", true},
                        {"0", false},    {"No\t", false}, {"n", false}, {"false", false}};
  for (const auto& c : cases) EXPECT_EQ(ParseBool(c.text), c.value) << c.text;
  // Anything outside the known words raises, the empty text included; it does not count as false.
  for (const char* bad : {"ok", "", "да", "2"}) {
    try {
      ParseBool(bad);
      ADD_FAILURE() << bad;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), "константа не распознана");
    }
  }
}

TEST(Utils, MaskToRegExpr) {
  struct Case {
    std::string mask;
    std::string expression;
  };
  // Only the star is a wildcard. The question mark is escaped to stand for itself, and Cyrillic
  // letters are escaped one by one, which leaves their meaning unchanged.
  const Case cases[] = {
      {"a*.txt", "(?i)^a.*\\.txt"},
      {"a?b", "(?i)^a\\?b"},
      {"отчёт*", "(?i)^\\о\\т\\ч\\ё\\т.*"},
      {"", "(?i)^"},
  };
  for (const auto& c : cases) {
    std::string expression;
    MaskToRegExpr(c.mask, expression);
    EXPECT_EQ(expression, c.expression) << c.mask;
  }
  struct Use {
    std::string mask, text;
    bool matches;
  };
  const Use uses[] = {
      {"a*.txt", "ABC.TXT", true},  {"a*.txt", "abc.txt.bak", true},  // no end anchor
      {"a*.txt", "xa.txt", false},  {"a*.txt", "abcxtxt", false},     // the point is a point
      {"отчёт*", "ОТЧЁТ за май", true}, {"a?b", "aXb", false}, {"a?b", "a?b", true},
  };
  for (const auto& u : uses) {
    std::string expression;
    MaskToRegExpr(u.mask, expression);
    EXPECT_EQ(TRegExpr(expression).Exec(u.text), u.matches) << u.mask << " / " << u.text;
  }
}

TEST(Utils, TextMaskMatch) {
  struct Case {
    std::string mask, text;
    bool matches;
  };
  // The parts between stars are looked for anywhere in the text, each on its own: "b*a" matches
  // "abc" although the "b" comes after the "a". Stars alone leave no part to look for and so match
  // anything. Case is ignored for Cyrillic too.
  const Case cases[] = {
      {"b*a", "abc", true}, {"b*d", "abc", false}, {"***", "anything", true}, {"", "", true},
      {"ab*bc", "abc", true},  // parts may overlap
      {"ЖУК*", "майский жук", true},
  };
  for (const auto& c : cases) {
    TTextMaskMatch m(c.mask);
    EXPECT_EQ(m.Matches(c.text), c.matches) << c.mask << " / " << c.text;
  }
  TTextMaskMatch m("x");
  EXPECT_FALSE(m.Matches("abc"));
  // A new mask fully replaces the old one, so the object can be reused.
  m.SetMask("b");
  EXPECT_TRUE(m.Matches("abc"));
}

TEST(Utils, RangesAndRectangles) {
  struct Overlap {
    TPoint r1, r2;
    bool overlaps;
  };
  // The ends may come in either order, {5, 1} being the range 1 to 5, and the upper end is
  // outside: {1, 3} and {3, 5} only touch and do not overlap.
  const Overlap overlaps[] = {
      {{1, 3}, {3, 5}, false}, {{5, 1}, {2, 3}, true}, {{0, 10}, {10, 0}, true}, {{0, 1}, {2, 3}, false}};
  for (const auto& o : overlaps)
    EXPECT_EQ(RangesOverlap(o.r1, o.r2), o.overlaps) << o.r1.X << "," << o.r1.Y << " " << o.r2.X << "," << o.r2.Y;
  EXPECT_EQ(RangeIntersect({5, 1}, {2, 8}), (TPoint{2, 5}));
  EXPECT_EQ(RangeLength({5, 1}), 4);

  struct Distance {
    TRect r1, r2;
    double expected;
  };
  // Separate rectangles score 1 plus the gap between them: gaps of 3 and 4 give 5 + 1 = 6.
  // Overlapping ones score below 1, by how much of the smaller is covered: 1 - 50/100 = 0.5, and 0
  // for a rectangle wholly inside. Any overlap therefore ranks nearer than mere touching.
  const Distance distances[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 0},
      {{0, 0, 10, 10}, {13, 14, 20, 20}, 6},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, 1},     // touching
      {{0, 0, 10, 10}, {5, 0, 15, 10}, 0.5},    // half of the best overlap
      {{0, 0, 10, 10}, {2, 2, 4, 4}, 0},        // inside: the best overlap
  };
  for (const auto& d : distances) EXPECT_DOUBLE_EQ(RectDistance(d.r1, d.r2), d.expected);

  TRect i;
  // Sharing the edge at x = 5 is no intersection, as the right side is exclusive.
  EXPECT_FALSE(RectIntersect({0, 0, 5, 5}, {5, 0, 9, 5}, i));
  EXPECT_EQ(i, TRect{});
  EXPECT_TRUE(RectIntersect({0, 0, 5, 5}, {3, 1, 9, 9}, i));
  EXPECT_EQ(i, (TRect{3, 1, 5, 5}));
  // The union is the bounding box, with the gap between the two included.
  EXPECT_EQ(RectUnion({0, 0, 1, 1}, {5, 5, 6, 7}), (TRect{0, 0, 6, 7}));
  EXPECT_TRUE(RectContains({0, 0, 10, 10}, {0, 0, 10, 10}));
  EXPECT_FALSE(RectContains({0, 0, 10, 10}, {0, 0, 11, 10}));
  EXPECT_TRUE(RectHoldsPoint({2, 3, 6, 8}, {2, 3}));
  EXPECT_FALSE(RectHoldsPoint({2, 3, 6, 8}, {6, 5}));  // the right column is outside
  EXPECT_FALSE(RectHoldsPoint({2, 3, 6, 8}, {4, 8}));  // and the bottom row
  // Axis 0 is horizontal and axis 1 vertical. The size is kept: the top goes to 10, so the bottom
  // goes to 10 + 4 = 14. The next line shows that another axis number changes nothing.
  EXPECT_EQ(RectMoveAxis({1, 2, 4, 6}, 1, 10), (TRect{1, 10, 4, 14}));
  EXPECT_EQ(RectMoveAxis({1, 2, 4, 6}, 2, 10), (TRect{1, 2, 4, 6}));
  EXPECT_EQ(RectAxisSize({5, 0, 1, 0}, 0), -4);  // not clamped
  EXPECT_EQ(RectWidth({5, 0, 1, 0}), 0);
  // The centre 2.5, 4.5 comes out as the whole point 2, 4.
  EXPECT_EQ(RectCenter({0, 0, 5, 9}), (TPoint{2, 4}));
  // The size comes first, then the centre. The negative height counts as 0, so top and bottom are
  // both 10.
  EXPECT_EQ(RectCenteredAt({4, -3}, {10, 10}), (TRect{8, 10, 12, 10}));
  EXPECT_EQ(RectSetSpan({0, 0, 5, 5}, {7, 9}, 1), (TRect{0, 7, 5, 9}));
  EXPECT_EQ(RectSpan({1, 2, 3, 4}, 5), (TPoint{0, 0}));
  EXPECT_EQ(OrderRect({5, 6, 1, 2}), (TRect{1, 2, 5, 6}));
  // Angles start at straight up and grow clockwise, with y increasing downwards.
  EXPECT_NEAR(PointAngle({0, 0}, {1, 0}), M_PI / 2, 1e-12);  // right of the point: a quarter turn
  EXPECT_NEAR(PointAngle({0, 0}, {0, -1}), 0, 1e-12);        // straight up

  struct Fit {
    TRect r;
    TSize size;
    bool cover;
    TRect expected;
  };
  // Inside takes the smaller scale and cover the larger, both centred. A square in 100 by 50
  // becomes 50 by 50 with 25 free on each side, or 100 by 100 reaching 25 above and below. In the
  // third row the width is 5 and the margin of 2.5 becomes 2.
  const Fit fits[] = {
      {{0, 0, 100, 50}, {4, 4}, false, {25, 0, 75, 50}},
      {{0, 0, 100, 50}, {4, 4}, true, {0, -25, 100, 75}},
      {{0, 0, 10, 10}, {4, 8}, false, {2, 0, 7, 10}},
      {{0, 0, 5, 5}, {2, 1}, false, {0, 1, 5, 3}},     // 2.5 high rounds to the even 2
      {{0, 0, 10, 10}, {0, 8}, false, {5, 5, 5, 5}},   // no proportions: empty at the centre
  };
  for (const auto& f : fits) {
    const TRect got = f.cover ? RectFitCover(f.r, f.size) : RectFitInside(f.r, f.size);
    EXPECT_EQ(got, f.expected) << f.size.cx << "x" << f.size.cy << " cover=" << f.cover;
  }
}

// The moves, resizes and spans that keep one corner, one edge or the size, on a rectangle whose
// sides all differ so that a mixed-up coordinate shows.
TEST(Utils, RectangleMovesAndResizes) {
  const TRect r{1, 2, 4, 7};  // 3 wide, 5 high
  struct Case {
    const char* what;
    TRect got, want;
  };
  // Inflate moves all four sides, so x runs from 1 - 1 = 0 to 4 + 1 = 5. Enlarge moves only the
  // right and bottom, to 4 + 2 = 6 and 7 - 1 = 6. The size setters keep the top left corner.
  const Case cases[] = {
      {"move to", RectMoveTo(r, 10, 20), {10, 20, 13, 25}},
      {"move to rect", RectMoveToRect(r, {-5, -6, 0, 0}), {-5, -6, -2, -1}},
      {"move to x", RectMoveToX(r, 10), {10, 2, 13, 7}},
      {"move to y", RectMoveToY(r, 10), {1, 10, 4, 15}},
      {"inflate", RectInflate(r, 1, 2), {0, 0, 5, 9}},
      {"deflate", RectDeflate(r, 1, 2), {2, 4, 3, 5}},
      {"enlarge", RectEnlarge(r, 2, -1), {1, 2, 6, 6}},
      {"set size", RectSetSize(r, {6, 1}), {1, 2, 7, 3}},
      {"set width", RectSetWidth(r, 9), {1, 2, 10, 7}},
      {"set height", RectSetHeight(r, 9), {1, 2, 4, 11}},
      {"set axis size 0", RectSetAxisSize(r, 0, 9), {1, 2, 10, 7}},
      {"set axis size 1", RectSetAxisSize(r, 1, 9), {1, 2, 4, 11}},
      {"set axis size, no axis", RectSetAxisSize(r, 2, 9), r},
      {"to exclusive", RectToExclusive(r), {1, 2, 5, 8}},
      {"with span 0", RectWithSpan(r, {8, 9}, 0), {8, 2, 9, 7}},
      {"with span 1", RectWithSpan(r, {8, 9}, 1), {1, 8, 4, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  EXPECT_EQ(RectHeight(r), 5);
  EXPECT_EQ(RectHeight({0, 7, 0, 2}), 0);  // upside down: clamped
  EXPECT_EQ(RectXSpan(r), (TPoint{1, 4}));
  EXPECT_EQ(RectYSpan(r), (TPoint{2, 7}));
  EXPECT_TRUE(RectEqual(r, {1, 2, 4, 7}));
  EXPECT_FALSE(RectEqual(r, {1, 2, 4, 8}));
  // One column and one row in common, 3 to 4 and 6 to 7, are enough.
  EXPECT_TRUE(RectsIntersect(r, {3, 6, 9, 9}));
  EXPECT_FALSE(RectsIntersect(r, {4, 2, 9, 7}));  // sharing an edge only

  EXPECT_TRUE(PointsEqual({3, -4}, {3, -4}));
  EXPECT_FALSE(PointsEqual({3, -4}, {-4, 3}));
  EXPECT_DOUBLE_EQ(PointDistance({1, 1}, {4, 5}), 5);
  EXPECT_EQ(MakePair(7, -2), (TPoint{7, -2}));
  EXPECT_EQ(RangeOrder({9, 2}), (TPoint{2, 9}));
  EXPECT_EQ(RangeOrder({2, 9}), (TPoint{2, 9}));
  EXPECT_EQ(RangeShift({2, 9}, -3), (TPoint{-1, 6}));
}

TEST(Utils, Colours) {
  const uint32_t c1 = 0x00102030, c2 = 0x00F0E0D0;
  // The weight runs from 0 to 256, where 0 gives the first colour and 256 the second.
  EXPECT_EQ(BlendColors(c1, c2, 0), c1);
  EXPECT_EQ(BlendColors(c1, c2, 256), c2);
  // 255 * 128 / 256 = 127.5, which is cut to 127, 0x7F.
  EXPECT_EQ(BlendColors(0x000000, 0x0000FF, 128), 0x00007Fu);
  // Each channel is clamped on its own and the top byte is dropped: 0x10 + 20 = 0x24, while 0xF0 +
  // 20 and 0xFE + 20 both stop at 0xFF.
  EXPECT_EQ(ColorShift(0xFF10F0FE, 20), 0x0024FFFFu);
  EXPECT_EQ(ColorShift(0x00050505, -10), 0u);
  EXPECT_EQ(ColorToGray(0x00FFFFFF), 255);
  EXPECT_EQ(ColorToGray(0x000000FF), 76);  // 0.3 * 255 = 76.5: halves to even
  EXPECT_EQ(ColorRGB(0x80FFFFFF), 0x00FFFFFFu);
  EXPECT_EQ(MakeRGBTriple(1, 2, 3), (TRGBTriple{1, 2, 3}));
  struct Hls {
    int h, l, s;
    uint8_t r, g, b;
  };
  // All three inputs use the scale 0 to 255, so hues 85 and 170 are one and two thirds of the
  // circle.
  const Hls hls[] = {
      {0, 128, 0, 128, 128, 128},     // no saturation: grey of the lightness
      {0, 128, 255, 254, 2, 2},       // red (254.5 rounds to the even 254)
      {85, 128, 255, 2, 254, 2},      // green at 120 degrees
      {170, 128, 255, 2, 2, 254},     // blue
      {0, 255, 255, 254, 255, 255},   // 256 clamped to 255
      {42, 100, 200, 179, 178, 21},
      {200, 60, 90, 69, 38, 82},
  };
  for (const auto& c : hls) {
    uint8_t r = 0, g = 0, b = 0;
    HLSToRGB(c.h, c.l, c.s, r, g, b);
    EXPECT_EQ(r, c.r) << c.h << " " << c.l << " " << c.s;
    EXPECT_EQ(g, c.g) << c.h << " " << c.l << " " << c.s;
    EXPECT_EQ(b, c.b) << c.h << " " << c.l << " " << c.s;
  }
}

TEST(Utils, Guids) {
  const TGUID g = NewGUID();
  const std::string hex = GUIDToHex(g);
  ASSERT_EQ(hex.size(), 32u);
  TGUID back;
  ASSERT_TRUE(HexToGUID(hex, back));
  EXPECT_EQ(back.ToBytes(), g.ToBytes());
  EXPECT_TRUE(SameGUID(back, g));
  // Memory order: the first group is little-endian.
  const TGUID known = StringToGUID("{01020304-0506-0708-090A-0B0C0D0E0F10}");
  // The second and third groups are swapped as well, 0506 to 0605 and 0708 to 0807; the last eight
  // bytes keep their written order.
  EXPECT_EQ(GUIDToHex(known), "0403020106050807090A0B0C0D0E0F10");
  // The text is too short. The target held a valid GUID until now, so the next check proves that
  // failure clears it.
  EXPECT_FALSE(HexToGUID("04030201", back));
  EXPECT_TRUE(IsNullGUID(back));
  // Here the length is right but one character is not a hexadecimal digit.
  EXPECT_FALSE(HexToGUID(std::string(31, '0') + "g", back));
  TGUID cleared = g;
  ClearGUID(cleared);
  EXPECT_TRUE(IsNullGUID(cleared));
  // 32 digits, 4 hyphens and 2 braces.
  EXPECT_EQ(NewGUIDString().size(), 38u);
  EXPECT_NE(NewGUIDHex(), NewGUIDHex());
}

TEST(Utils, NumbersAndBytes) {
  struct GcdCase {
    int32_t a, b, gcd, lcm;
  };
  // The divisor is never negative here, while the multiple keeps the sign of the product: -4 and 6
  // give 2 and -12. With a zero argument the multiple is 0, even for two zeros, where the divisor
  // is 0 too.
  const GcdCase cases[] = {
      {12, 18, 6, 36}, {-4, 6, 2, -12}, {0, 5, 5, 0}, {-7, 0, 7, 0}, {0, 0, 0, 0}, {1000000007, 1, 1, 1000000007},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Gcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
    EXPECT_EQ(Lcm(c.a, c.b), c.lcm) << c.a << " " << c.b;
  }
  // The running value starts at 0, and a final 0 is returned as 1, so an empty buffer and one of
  // zeros give the same sum.
  EXPECT_EQ(BufChecksum(nullptr, 0), 1u);
  const uint8_t zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(BufChecksum(zeros, 4), 1u);  // a checksum is never 0
  const uint8_t bytes[3] = {0x01, 0x80, 0xFF};
  // ((1 rol 1) ^ 0x80 = 0x82) rol 1 = 0x104; ^ 0xFF = 0x1FB; rol 1 = 0x3F6
  EXPECT_EQ(BufChecksum(bytes, 3), 0x3F6u);
  const uint8_t top[1] = {0};
  EXPECT_EQ(BufChecksum(top, 1), 1u);
  EXPECT_EQ(TickDiff(10, 15), 5u);
  EXPECT_EQ(TickDiff(0xFFFFFFF0u, 5), 0x14u);
  struct Cmp {
    std::string a, b;
    int sign;
  };
  // Bytes compare as unsigned, so 0xFF is above 0x01. When one text is the beginning of the other,
  // the shorter comes first.
  const Cmp cmps[] = {{"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0}, {"\xFF", "\x01", 1}};
  for (const auto& c : cmps) {
    const int r = CompareBytes(c.a.data(), c.a.size(), c.b.data(), c.b.size());
    // Reduces the result to -1, 0 or 1, since the function may return any magnitude.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
  // The value is the difference of the first unequal bytes, 255 - 1.
  EXPECT_EQ(CompareBytes("\xFF", 1, "\x01", 1), 254);
  EXPECT_TRUE(AllBytesEqual(zeros, 4, 0));
  EXPECT_FALSE(AllBytesEqual(bytes, 3, 1));
  EXPECT_TRUE(IntInArray(3, {1, 2, 3}));
  EXPECT_FALSE(IntInArray(4, {1, 2, 3}));
  int a = 1, b = 2;
  int* pa = &a;
  int* pb = &b;
  SwapPointers(pa, pb);
  // The pointers changed places, not the numbers: pa now points to b.
  EXPECT_EQ(*pa, 2);
}

// Records of any size keep the checksum their bytes gave when they were written: each byte XORed
// in, then a rotation by one bit, across every 32-byte stretch and its remainder, from any start.
TEST(Utils, BufChecksumOfLongBuffersIsTheByteByByteRotation) {
  std::vector<uint8_t> bytes(5000);
  uint32_t seed = 20261230;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  for (const size_t length : {size_t{5}, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{64}, size_t{95},
                              size_t{100}, size_t{1000}, size_t{4097}}) {
    for (const size_t from : {size_t{0}, size_t{1}, size_t{31}}) {
      uint32_t expected = 0;
      for (size_t i = from; i < from + length; ++i) {
        expected ^= bytes[i];
        expected = (expected << 1) | (expected >> 31);
      }
      EXPECT_EQ(BufChecksum(bytes.data() + from, length), expected == 0 ? 1u : expected) << length << " from " << from;
    }
  }
  // Bytes 32 apart fold into one lane: two equal bytes there cancel, as they do one after another.
  std::vector<uint8_t> pair(64, 0);
  pair[3] = pair[35] = 0x5A;
  EXPECT_EQ(BufChecksum(pair.data(), pair.size()), 1u);
  pair[35] = 0;
  EXPECT_EQ(BufChecksum(pair.data(), pair.size()), std::rotl(uint32_t{0x5A}, 61 % 32));
}

TEST(Utils, ListBinarySearch) {
  std::vector<int> values = {10, 20, 20, 30};
  TObjList list;
  // The list holds addresses of the vector's elements, so the vector must not grow while the list
  // is in use.
  for (int& v : values) list.Add(&v);
  TListSearchRec search;
  search.List = &list;
  // The key is the first argument, and a negative result means it sorts before the item. The list
  // must already be in this order.
  search.Compare = [](const void* key, void* item) { return *static_cast<const int*>(key) - *static_cast<int*>(item); };
  const int key = 20;
  search.Key = &key;
  // Among equal items this mode finds the first: the 20 at index 1, not the one at 2.
  search.Mode = bsFirst;
  EXPECT_TRUE(ListBinarySearch(search));
  EXPECT_EQ(search.Index, 1);
  // This mode gives the index just past the last equal item, here that of 30, where a new 20 could
  // be inserted and keep the order.
  search.Mode = bsAfterEqual;
  EXPECT_TRUE(ListBinarySearch(search));
  EXPECT_EQ(search.Index, 3);
}

TEST(Utils, SmallClasses) {
  TLocker locker;
  EXPECT_FALSE(locker.IsLocked());
  locker.Lock();
  // Locks are counted, so two locks need two unlocks before the object is free.
  locker.Lock();
  locker.Unlock();
  EXPECT_TRUE(locker.IsLocked());
  locker.Unlock();
  EXPECT_FALSE(locker.IsLocked());

  TAutoBuffer buffer;
  buffer.SetSize(16);
  const auto* first = static_cast<const uint8_t*>(buffer.Memory());
  EXPECT_TRUE(AllBytesEqual(first, 16, 0));  // a first block is zero-filled
  // Marks the last byte of the old block, to show below that growing keeps the content.
  static_cast<uint8_t*>(buffer.Memory())[15] = 7;
  buffer.EnsureSize(8);
  EXPECT_EQ(buffer.Size(), 16u);  // only ever grows
  buffer.EnsureSize(64);
  EXPECT_EQ(buffer.Size(), 64u);
  EXPECT_EQ(static_cast<const uint8_t*>(buffer.Memory())[15], 7);
  buffer.SetSize(0);
  EXPECT_EQ(buffer.Memory(), nullptr);
}

// Records the name that the system reports for the running thread, so the test can see it from
// outside.
class NamedWorker : public TNamedThread {
public:
  using TNamedThread::TNamedThread;
  std::string seen;

protected:
  void Execute() override {
    // The base method sets the thread's name, so it must run before the name is read back.
    TNamedThread::Execute();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  }
};

TEST(Utils, NamedThread) {
  struct Case {
    std::string name, expected;
  };
  // An empty name falls back to the name of the class.
  const Case cases[] = {{"qx-writer", "qx-writer"}, {"", "NamedWorker"}};
  for (const auto& c : cases) {
    NamedWorker worker(c.name);
    worker.Start();
    // The worker writes its result on its own thread, so it must have ended before the result is
    // read.
    worker.WaitFor();
    EXPECT_EQ(worker.seen, c.expected);
  }
}

// --- Operating system and the UI hooks ---

TEST(Utils, ProcessPriority) {
  struct Case {
    int code;
    uint32_t major;
    TPriorityClass expected;
  };
  // On major version 4 the codes 1 and -1 both fall back to the normal priority, while 2 still
  // gives high.
  const Case cases[] = {
      {-2, 10, TPriorityClass::Idle},    {-1, 10, TPriorityClass::BelowNormal}, {0, 10, TPriorityClass::Normal},
      {1, 10, TPriorityClass::AboveNormal}, {2, 10, TPriorityClass::High},     {3, 10, TPriorityClass::RealTime},
      {1, 4, TPriorityClass::Normal},    {-1, 4, TPriorityClass::Normal},     {2, 4, TPriorityClass::High},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessPriorityForCode(c.code, c.major), c.expected) << c.code << " " << c.major;
  // The valid codes run from -2 to 3; these two lie just outside and must raise.
  for (int bad : {4, -3}) {
    try {
      SetProcessPriority(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Неверный приоритет");
    }
  }
  SetProcessPriority(0);  // the normal priority this test runs at
}

TEST(Utils, WithoutAUserInterface) {
  // With no hook set, each question must give its neutral answer and each command must do nothing.
  // The variables hold other values beforehand, so an output left untouched would show.
  TScopedUIHooks none{TUIHooks{}};
  std::string text = "left";
  GetClipboardText(text);
  EXPECT_EQ(text, "");
  SetClipboardText("x");
  TRect r{1, 2, 3, 4};
  GetScreenRect(true, r);
  EXPECT_EQ(r, TRect{});
  GetScreenRect(false, r);
  EXPECT_EQ(r, TRect{});
  TPoint p;
  GetMousePos(p);
  EXPECT_EQ(p, (TPoint{-1, -1}));
  EXPECT_EQ(GetKeyShiftState(), 0u);
  PostTextAsChars(1, "abc");
  GetWallpaperPath(text);
  EXPECT_EQ(text, "");
}

TEST(Utils, ThroughInstalledHooks) {
  std::string clipboard;
  std::vector<std::pair<TWindowId, char32_t>> posted;
  std::vector<uint32_t> formats;
  TUIHooks hooks;
  // These functions capture locals by reference. The locals are declared before the scoped
  // installation, so they outlive it.
  hooks.SetClipboardText = [&](const std::string& t) { clipboard = t; };
  hooks.GetClipboardText = [&] { return clipboard; };
  hooks.ClipboardPutData = [&](uint32_t format, const void*, size_t) { formats.push_back(format); };
  hooks.ScreenWorkArea = [](TRect& area) {
    area = {0, 0, 1920, 1040};
    return true;
  };
  hooks.ScreenSize = [](TSize& size) {
    size = {1920, 1080};
    return true;
  };
  hooks.CursorPos = [](TPoint& at) {
    at = {5, 6};
    return true;
  };
  hooks.KeyIsDown = [](int vk) { return vk == VK_SHIFT || vk == VK_CONTROL; };
  hooks.PostCharMessage = [&](TWindowId w, char32_t ch) { posted.emplace_back(w, ch); };
  TScopedUIHooks installed(hooks);

  SetClipboardText("Привет");
  std::string text;
  GetClipboardText(text);
  EXPECT_EQ(text, "Привет");
  ClipboardPutData(49321, "x", 1);
  EXPECT_EQ(formats, (std::vector<uint32_t>{49321}));
  TRect r;
  // True asks for the work area, 1040 high, and false for the whole screen, 1080 high.
  GetScreenRect(true, r);
  EXPECT_EQ(r, (TRect{0, 0, 1920, 1040}));
  GetScreenRect(false, r);
  EXPECT_EQ(r, (TRect{0, 0, 1920, 1080}));
  TPoint p;
  GetMousePos(p);
  EXPECT_EQ(p, (TPoint{5, 6}));
  // Shift and Control held together set bits 0 and 2.
  EXPECT_EQ(GetKeyShiftState(), 0b101u);
  PostTextAsChars(7, "ая");
  // One message goes out for each character, not for each of the four UTF-8 bytes.
  EXPECT_EQ(posted, (std::vector<std::pair<TWindowId, char32_t>>{{7, U'а'}, {7, U'я'}}));
}

// A registry whose value holds raw bytes.
class FakeRegistry : public TOSRegistry {
public:
  explicit FakeRegistry(std::string bytes, bool exists = true) : bytes_(std::move(bytes)), exists_(exists) {}
  // Fills in the bytes even when it reports the value as absent, so a caller must go by the
  // returned flag.
  bool ReadValueBytes(const std::string&, std::string& bytes) override {
    bytes = bytes_;
    return exists_;
  }

private:
  std::string bytes_;
  bool exists_;
};

TEST(Utils, RegistryAndBios) {
  std::string text = "unchanged";
  ReadRegString(HKEY_LOCAL_MACHINE, "\\Software\\X", "Y", text);
  // With no value to read, the caller's text stays as it was, so a default can be put there first.
  EXPECT_EQ(text, "unchanged");

  struct Case {
    std::string bytes;
    bool exists;
    bool nil;
    std::vector<std::string> lines;
  };
  // The explicit lengths keep the zero bytes that separate the lines. The bytes C2 E5 F0 are code
  // page 1251 for "Вер".
  const Case cases[] = {
      {std::string("BIOS 1\0\xC2\xE5\xF0\0\0", 11), true, false, {"BIOS 1", "Вер"}},
      {std::string("a\r\n\nb", 5), true, false, {"a"}},  // the last byte is not looked at
      {"", true, true, {}},
      {"x", false, true, {}},
  };
  for (const auto& c : cases) {
    FakeRegistry reg(c.bytes, c.exists);
    auto lines = ReadRegMultiString(&reg, "SystemBiosVersion");
    // An absent value and an empty one both give no list at all rather than an empty list.
    EXPECT_EQ(lines == nullptr, c.nil);
    if (lines) {
      std::vector<std::string> got;
      for (int i = 0; i < lines->Count(); ++i) got.push_back((*lines)[i]);
      EXPECT_EQ(got, c.lines);
    }
  }
  try {
    ReadRegMultiString(nullptr, "X");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TRegistry object not assigned.");
  }
  std::string bios = "junk\n";
  BiosVersionText(bios);
  EXPECT_EQ(bios.find('\n'), std::string::npos);
}

// The identification text joins the lines of the DMI files there are; none gives an empty text.
TEST(Utils, BiosInfoTextFromDmiFiles) {
  const std::string dir = MakePrivateTempDir("qxdmi");
  // The directory name must end in a separator, as the file name is simply appended. The temporary
  // stream closes at the end of the statement, so the file is complete before it is read.
  auto put = [&](const char* name, const char* text) { std::ofstream(dir + name, std::ios::binary) << text; };
  std::string text = "junk";
  BiosInfoText(text, dir);
  EXPECT_EQ(text, "");
  put("bios_version", "1.2 \n");
  BiosInfoText(text, dir);
  EXPECT_EQ(text, "1.2");
  put("bios_vendor", "Vendor Inc.\n");
  put("bios_date", "03/14/2024\n");
  BiosInfoText(text, dir);
  // The order is fixed as vendor, version, date, whatever order the files were created in. The
  // ends of the lines are trimmed before joining.
  EXPECT_EQ(text, "Vendor Inc.\r\n1.2\r\n03/14/2024");
  std::filesystem::remove_all(dir);
}

TEST(Utils, SystemQuestions) {
  EXPECT_TRUE(IsWinNT());
  EXPECT_GE(OSMajorVersion(), 5u);
  std::string name;
  GetLoginUserName(name);
  EXPECT_FALSE(name.empty());
  errno = 0;
  std::string text = "junk";
  LastErrorText(text);
  EXPECT_EQ(text, "");
  // The text is built from errno, so nothing that could change it may come between setting it and
  // the call.
  errno = ENOENT;
  LastErrorText(text);
  EXPECT_EQ(text.rfind("Win32: ", 0), 0u);
  // The prefix takes 7 characters, so a longer text proves that a message follows it.
  EXPECT_GT(text.size(), 7u);
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace qx
