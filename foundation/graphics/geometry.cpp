/*
 * Computes on points, ranges and rectangles as plain values, returning new ones and leaving the
 * inputs alone. Right and bottom edges lie just outside a rectangle, so a size is a plain
 * difference and rectangles that only touch do not intersect. Edges are mostly taken as given; a
 * caller with possibly swapped edges runs OrderRect first. Functions with an axis use 0 for
 * horizontal and 1 for vertical, and another value gives back the rectangle unchanged or a zero
 * result.
 */
#include "foundation/graphics/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qx {

bool PointsEqual(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }

bool RectEqual(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

double PointAngle(const TPoint& p1, const TPoint& p2) {
  // The x difference comes first and y is reversed, because screen y grows downwards: from (0, 0),
  // the point (0, -10) gives 0 and (10, 0) gives pi/2. Equal points give 0. Widening to double
  // before subtracting keeps far-apart coordinates from overflowing.
  return std::atan2(static_cast<double>(p2.X) - p1.X, static_cast<double>(p1.Y) - p2.Y);
}

double PointDistance(const TPoint& p1, const TPoint& p2) {
  return std::hypot(static_cast<double>(p2.X) - p1.X, static_cast<double>(p2.Y) - p1.Y);
}

TPoint MakePair(int32_t a, int32_t b) { return {a, b}; }

TPoint RangeOrder(const TPoint& r) { return r.X <= r.Y ? r : TPoint{r.Y, r.X}; }

int32_t RangeLength(const TPoint& r) { return std::abs(r.Y - r.X); }

TPoint RangeShift(const TPoint& r, int32_t d) { return {r.X + d, r.Y + d}; }

TPoint RangeIntersect(const TPoint& r1, const TPoint& r2) {
  const TPoint a = RangeOrder(r1), b = RangeOrder(r2);
  // Ranges that lie apart give a reversed result: (0, 10) with (20, 30) gives (20, 10). Test for X
  // < Y before use, as RangesOverlap does, since RangeLength would report that gap as a length of
  // 10.
  return {std::max(a.X, b.X), std::min(a.Y, b.Y)};
}

bool RangesOverlap(const TPoint& r1, const TPoint& r2) {
  const TPoint i = RangeIntersect(r1, r2);
  return i.X < i.Y;
}

TRect RectMoveTo(const TRect& r, int32_t x, int32_t y) {
  // The size is carried over as it is, so a reversed rectangle stays reversed.
  return {x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)};
}

TRect RectMoveToRect(const TRect& r, const TRect& r2) { return RectMoveTo(r, r2.Left, r2.Top); }

TRect RectMoveAxis(const TRect& r, int axis, int32_t pos) {
  if (axis == 0) return RectMoveToX(r, pos);
  if (axis == 1) return RectMoveToY(r, pos);
  return r;
}

TRect RectMoveToX(const TRect& r, int32_t x) { return {x, r.Top, x + (r.Right - r.Left), r.Bottom}; }

TRect RectMoveToY(const TRect& r, int32_t y) { return {r.Left, y, r.Right, y + (r.Bottom - r.Top)}; }

TRect RectInflate(const TRect& r, int32_t dx, int32_t dy) {
  return {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

TRect RectDeflate(const TRect& r, int32_t dx, int32_t dy) { return RectInflate(r, -dx, -dy); }

TRect RectEnlarge(const TRect& r, int32_t dw, int32_t dh) { return {r.Left, r.Top, r.Right + dw, r.Bottom + dh}; }

int32_t RectWidth(const TRect& r) { return std::max(r.Right - r.Left, 0); }

int32_t RectHeight(const TRect& r) { return std::max(r.Bottom - r.Top, 0); }

// Signed, unlike RectWidth and RectHeight: Left 10 and Right 4 give -6 here and 0 there.
int32_t RectAxisSize(const TRect& r, int axis) {
  if (axis == 0) return r.Right - r.Left;
  if (axis == 1) return r.Bottom - r.Top;
  return 0;
}

TRect RectSetSize(const TRect& r, const TSize& size) { return {r.Left, r.Top, r.Left + size.cx, r.Top + size.cy}; }

TRect RectSetAxisSize(const TRect& r, int axis, int32_t size) {
  if (axis == 0) return RectSetWidth(r, size);
  if (axis == 1) return RectSetHeight(r, size);
  return r;
}

TRect RectSetWidth(const TRect& r, int32_t width) { return {r.Left, r.Top, r.Left + width, r.Bottom}; }

TRect RectSetHeight(const TRect& r, int32_t height) { return {r.Left, r.Top, r.Right, r.Top + height}; }

// Adds half the size to the near edge instead of halving the sum of both edges, which could
// overflow for large coordinates. An odd size rounds towards Left and Top: 0..5 gives 2.
TPoint RectCenter(const TRect& r) { return {(r.Right - r.Left) / 2 + r.Left, (r.Bottom - r.Top) / 2 + r.Top}; }

TRect RectCenteredAt(const TSize& size, const TPoint& p) {
  const int32_t w = std::max(size.cx, 0), h = std::max(size.cy, 0);
  // With an odd size the spare pixel falls to the right and bottom: width 5 around x = 10 spans 8
  // to 13. A negative size counts as 0.
  const int32_t left = p.X - w / 2, top = p.Y - h / 2;
  return {left, top, left + w, top + h};
}

TRect OrderRect(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

// Turns edges that name the last pixel inside into edges just past it: 0..9 becomes 0..10, a width
// of 10.
TRect RectToExclusive(const TRect& r) { return {r.Left, r.Top, r.Right + 1, r.Bottom + 1}; }

bool RectIntersect(const TRect& r1, const TRect& r2, TRect& r) {
  // Worked out in a local before r is written, so r may be the same object as r1 or r2.
  const TRect i{std::max(r1.Left, r2.Left), std::max(r1.Top, r2.Top), std::min(r1.Right, r2.Right),
                std::min(r1.Bottom, r2.Bottom)};
  if (i.Right > i.Left && i.Bottom > i.Top) {
    r = i;
    return true;
  }
  r = TRect{};
  return false;
}

bool RectsIntersect(const TRect& r1, const TRect& r2) {
  TRect i;
  return RectIntersect(r1, r2, i);
}

TRect RectUnion(const TRect& r1, const TRect& r2) {
  // An empty rectangle is not skipped: (0, 0, 0, 0) joined with (10, 10, 20, 20) gives (0, 0, 20,
  // 20).
  return {std::min(r1.Left, r2.Left), std::min(r1.Top, r2.Top), std::max(r1.Right, r2.Right),
          std::max(r1.Bottom, r2.Bottom)};
}

bool RectContains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

bool RectHoldsPoint(const TRect& r, const TPoint& p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

TPoint RectSpan(const TRect& r, int axis) {
  if (axis == 0) return {r.Left, r.Right};
  if (axis == 1) return {r.Top, r.Bottom};
  return {0, 0};
}

TPoint RectXSpan(const TRect& r) { return RectSpan(r, 0); }

TPoint RectYSpan(const TRect& r) { return RectSpan(r, 1); }

// The span's X becomes the left or top edge and its Y the right or bottom one, without ordering;
// pass it through RangeOrder first if it may be reversed.
TRect RectSetSpan(const TRect& r, const TPoint& span, int axis) {
  if (axis == 0) return {span.X, r.Top, span.Y, r.Bottom};
  if (axis == 1) return {r.Left, span.X, r.Right, span.Y};
  return r;
}

TRect RectWithSpan(const TRect& r, const TPoint& span, int axis) { return RectSetSpan(r, span, axis); }

double RectDistance(const TRect& r1, const TRect& r2) {
  TRect i;
  if (RectIntersect(r1, r2, i)) {
    // The largest overlap these two sizes allow, so a rectangle lying wholly inside the other
    // scores 0. Two 10 by 10 squares shifted by 5 along one axis share 50 of 100 and score 0.5.
    // The products are made in double, as large areas would overflow int32_t.
    const double best = static_cast<double>(std::min(RectWidth(r1), RectWidth(r2))) *
                        std::min(RectHeight(r1), RectHeight(r2));
    if (best == 0) return 1;
    return 1 - static_cast<double>(RectWidth(i)) * RectHeight(i) / best;
  }
  // An axis on which the two overlap or touch adds no gap. Gaps of 3 and 4 give 1 + 5 = 6;
  // touching rectangles give exactly 1, so apart never ranks better than overlapping.
  const double dx = std::max(0, std::max(r1.Left, r2.Left) - std::min(r1.Right, r2.Right));
  const double dy = std::max(0, std::max(r1.Top, r2.Top) - std::min(r1.Bottom, r2.Bottom));
  return 1 + std::hypot(dx, dy);
}

namespace {

TRect Fit(const TRect& r, const TSize& size, bool cover) {
  const int32_t w = RectWidth(r), h = RectHeight(r);
  if (size.cx <= 0 || size.cy <= 0) {
    // No proportions to keep: nothing fits.
    const TPoint c = RectCenter(r);
    return {c.X, c.Y, c.X, c.Y};
  }
  const float sx = static_cast<float>(w) / static_cast<float>(size.cx);
  const float sy = static_cast<float>(h) / static_cast<float>(size.cy);
  // The smaller ratio keeps both sides within r, the larger one leaves no part of r bare. For r of
  // 100 by 50 and a size of 40 by 40 the ratios are 2.5 and 1.25: inside gives 50 by 50, cover
  // gives 100 by 100.
  const float scale = cover ? std::max(sx, sy) : std::min(sx, sy);
  // Halves go to the even neighbour, as the default rounding mode does.
  const int32_t nw = static_cast<int32_t>(std::nearbyint(scale * static_cast<float>(size.cx)));
  const int32_t nh = static_cast<int32_t>(std::nearbyint(scale * static_cast<float>(size.cy)));
  // When covering, the difference can be negative, which moves the edge outside r: in the same
  // example top is 25 above r.Top.
  const int32_t left = r.Left + (w - nw) / 2, top = r.Top + (h - nh) / 2;
  return {left, top, left + nw, top + nh};
}

}  // namespace

TRect RectFitInside(const TRect& r, const TSize& size) { return Fit(r, size, false); }

TRect RectFitCover(const TRect& r, const TSize& size) { return Fit(r, size, true); }

}  // namespace qx
