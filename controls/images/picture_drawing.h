// Drawing of the pictures the program carries in its own code (the built-in store and the default
// pictures of the system store): a shape answers the colour at each point of the unit square and is
// sampled 4 x 4 per pixel into a frame of a bitmap, for smooth edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/images/qx_bitmap.h"
#include "foundation/cells/cells.h"

namespace qx::picture {

struct TRgba {
  float b, g, r, a;
};

inline constexpr TRgba kClear{0, 0, 0, 0};

inline TRgba Colour(uint32_t rgb, float alpha = 1) {
  return TRgba{static_cast<float>(rgb & 0xFF), static_cast<float>((rgb >> 8) & 0xFF), static_cast<float>((rgb >> 16) & 0xFF), alpha};
}

// A shape answers the colour at a point of the unit square (0..1 both ways, y down).
using TShape = std::function<TRgba(float x, float y)>;

inline float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  const float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

inline bool InCircle(float x, float y, float cx, float cy, float r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

inline bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  auto side = [](float px, float py, float qx, float qy, float rx, float ry) { return (px - rx) * (qy - ry) - (qx - rx) * (py - ry); };
  const float d1 = side(x, y, ax, ay, bx, by), d2 = side(x, y, bx, by, cx, cy), d3 = side(x, y, cx, cy, ax, ay);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

inline bool InRect(float x, float y, float l, float t, float r, float b) { return x >= l && x <= r && y >= t && y <= b; }

// A check mark, a cross, and the glyphs of the round signs.
inline bool Check(float x, float y, float w) {
  return SegmentDistance(x, y, 0.22f, 0.52f, 0.42f, 0.72f) < w || SegmentDistance(x, y, 0.42f, 0.72f, 0.8f, 0.3f) < w;
}
inline bool Cross(float x, float y, float w, float m = 0.28f) {
  return SegmentDistance(x, y, m, m, 1 - m, 1 - m) < w || SegmentDistance(x, y, 1 - m, m, m, 1 - m) < w;
}

inline TShape RoundSign(uint32_t fill, const std::function<bool(float, float)>& glyph) {
  return [=](float x, float y) {
    if (!InCircle(x, y, 0.5f, 0.5f, 0.46f)) return kClear;
    if (glyph(x, y)) return Colour(0xFFFFFF);
    return InCircle(x, y, 0.5f, 0.5f, 0.42f) ? Colour(fill) : Colour(0x404040);
  };
}

// A yellow warning triangle with a black exclamation mark.
inline TShape WarningSign() {
  return [](float x, float y) {
    if (!InTriangle(x, y, 0.5f, 0.06f, 0.03f, 0.92f, 0.97f, 0.92f)) return kClear;
    if (InRect(x, y, 0.46f, 0.32f, 0.54f, 0.66f) || InCircle(x, y, 0.5f, 0.78f, 0.05f)) return Colour(0x000000);
    return InTriangle(x, y, 0.5f, 0.12f, 0.09f, 0.88f, 0.91f, 0.88f) ? Colour(0xF8C820) : Colour(0x404040);
  };
}

inline bool Arrow(float x, float y, int direction) {  // 0 up, 1 down, 2 left, 3 right
  float u = x, v = y;
  if (direction == 1) v = 1 - y;
  if (direction == 2) { u = y; v = x; }
  if (direction == 3) { u = y; v = 1 - x; }
  return InTriangle(u, v, 0.5f, 0.25f, 0.15f, 0.7f, 0.85f, 0.7f);
}

inline TShape Glyph(const std::function<bool(float, float)>& glyph) {
  return [=](float x, float y) { return glyph(x, y) ? Colour(0x000000) : kClear; };
}

inline TShape Thumb() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.05f, 0.05f, 0.95f, 0.95f)) return Colour(0x808080);
    return Colour(0xD4D0C8);
  };
}

// Renders the shape into frame of the bitmap.
inline void Paint(TQXBitmap& bitmap, int32_t frame, const TShape& shape) {
  const int32_t w = bitmap.Header.Width, h = bitmap.Header.Height;
  uint8_t* pixels = bitmap.FramePixels(frame);
  constexpr int kSamples = 4;
  for (int32_t py = 0; py < h; ++py) {
    for (int32_t px = 0; px < w; ++px) {
      float sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const float x = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) / static_cast<float>(w);
          const float y = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) / static_cast<float>(h);
          const TRgba c = shape(x, y);
          sum[0] += c.b * c.a;
          sum[1] += c.g * c.a;
          sum[2] += c.r * c.a;
          sum[3] += c.a;
        }
      }
      uint8_t* p = pixels + (static_cast<size_t>(py) * w + px) * 4;
      const float coverage = sum[3];
      for (int i = 0; i < 3; ++i) p[i] = coverage > 0 ? static_cast<uint8_t>(sum[i] / coverage) : 0;
      p[3] = static_cast<uint8_t>(std::lround(255.0f * coverage / (kSamples * kSamples)));
    }
  }
}

// A bitmap cell (alpha channel, zlib body, no animation: frames are chosen by index) of the shapes,
// one frame each.
TCellHolder DrawPictureCell(int32_t width, int32_t height, const std::vector<TShape>& frames, int32_t fps = 0);

}  // namespace qx::picture
