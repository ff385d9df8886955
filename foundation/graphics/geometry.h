// Point, range and rectangle arithmetic.
// A range is a point: x from, y to; an axis is 0 or 1.
#pragma once

#include <cstdint>

#include "platform/ui_hooks.h"

namespace qx {

bool PointsEqual(const TPoint& a, const TPoint& b);
bool RectEqual(const TRect& a, const TRect& b);
// From straight up, clockwise on the screen, in radians.
double PointAngle(const TPoint& p1, const TPoint& p2);
double PointDistance(const TPoint& p1, const TPoint& p2);
TPoint MakePair(int32_t a, int32_t b);
TPoint RangeOrder(const TPoint& r);
int32_t RangeLength(const TPoint& r);
TPoint RangeShift(const TPoint& r, int32_t d);
TPoint RangeIntersect(const TPoint& r1, const TPoint& r2);
// Ranges that only touch do not overlap.
bool RangesOverlap(const TPoint& r1, const TPoint& r2);

TRect RectMoveTo(const TRect& r, int32_t x, int32_t y);
TRect RectMoveToRect(const TRect& r, const TRect& r2);
TRect RectMoveAxis(const TRect& r, int axis, int32_t pos);
TRect RectMoveToX(const TRect& r, int32_t x);
TRect RectMoveToY(const TRect& r, int32_t y);
TRect RectInflate(const TRect& r, int32_t dx, int32_t dy);
TRect RectDeflate(const TRect& r, int32_t dx, int32_t dy);
TRect RectEnlarge(const TRect& r, int32_t dw, int32_t dh);
int32_t RectWidth(const TRect& r);   // 0 when negative
int32_t RectHeight(const TRect& r);  // 0 when negative
int32_t RectAxisSize(const TRect& r, int axis);
TRect RectSetSize(const TRect& r, const TSize& size);
TRect RectSetAxisSize(const TRect& r, int axis, int32_t size);
TRect RectSetWidth(const TRect& r, int32_t width);
TRect RectSetHeight(const TRect& r, int32_t height);
TPoint RectCenter(const TRect& r);
TRect RectCenteredAt(const TSize& size, const TPoint& p);
TRect OrderRect(const TRect& r);
TRect RectToExclusive(const TRect& r);
// The intersection, (0, 0, 0, 0) when it is empty; answers whether it is not empty.
bool RectIntersect(const TRect& r1, const TRect& r2, TRect& r);
bool RectsIntersect(const TRect& r1, const TRect& r2);
TRect RectUnion(const TRect& r1, const TRect& r2);
// Borders included.
bool RectContains(const TRect& outer, const TRect& inner);
// The point lies inside: left and top included, right and bottom not (the class library's PtInRect).
bool RectHoldsPoint(const TRect& r, const TPoint& p);
TPoint RectSpan(const TRect& r, int axis);
TPoint RectXSpan(const TRect& r);
TPoint RectYSpan(const TRect& r);
TRect RectSetSpan(const TRect& r, const TPoint& span, int axis);
TRect RectWithSpan(const TRect& r, const TPoint& span, int axis);
// 0 for the best overlap, below 1 for any overlap, 1 + the gap between the nearest edges apart.
double RectDistance(const TRect& r1, const TRect& r2);
// The largest (smallest) rectangle of size's proportions inside (covering) r, centred on r. A size
// with a side of 0 or less gives the empty rectangle at r's centre.
TRect RectFitInside(const TRect& r, const TSize& size);
TRect RectFitCover(const TRect& r, const TSize& size);

}  // namespace qx
