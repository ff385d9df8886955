// The program's built-in pictures (resource type "QXIMAGE"): drawn here once, at first use, as bitmap
// cells of version 513 with an alpha channel and a zlib body, so that the program carries no binary
// resources. Shapes are sampled 4 x 4 per pixel for smooth edges.
#include <cmath>
#include <cstring>
#include <functional>

#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"

namespace qx {

namespace {

struct TRgba {
  float b, g, r, a;
};

constexpr TRgba kClear{0, 0, 0, 0};

TRgba Colour(uint32_t rgb, float alpha = 1) {
  return TRgba{static_cast<float>(rgb & 0xFF), static_cast<float>((rgb >> 8) & 0xFF), static_cast<float>((rgb >> 16) & 0xFF), alpha};
}

// A shape answers the colour at a point of the unit square (0..1 both ways, y down).
using TShape = std::function<TRgba(float x, float y)>;

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  const float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

bool InCircle(float x, float y, float cx, float cy, float r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  auto side = [](float px, float py, float qx, float qy, float rx, float ry) { return (px - rx) * (qy - ry) - (qx - rx) * (py - ry); };
  const float d1 = side(x, y, ax, ay, bx, by), d2 = side(x, y, bx, by, cx, cy), d3 = side(x, y, cx, cy, ax, ay);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

bool InRect(float x, float y, float l, float t, float r, float b) { return x >= l && x <= r && y >= t && y <= b; }

// A check mark, a cross, and the glyphs of the round signs.
bool Check(float x, float y, float w) {
  return SegmentDistance(x, y, 0.22f, 0.52f, 0.42f, 0.72f) < w || SegmentDistance(x, y, 0.42f, 0.72f, 0.8f, 0.3f) < w;
}
bool Cross(float x, float y, float w, float m = 0.28f) {
  return SegmentDistance(x, y, m, m, 1 - m, 1 - m) < w || SegmentDistance(x, y, 1 - m, m, m, 1 - m) < w;
}

TShape RoundSign(uint32_t fill, const std::function<bool(float, float)>& glyph) {
  return [=](float x, float y) {
    if (!InCircle(x, y, 0.5f, 0.5f, 0.46f)) return kClear;
    if (glyph(x, y)) return Colour(0xFFFFFF);
    return InCircle(x, y, 0.5f, 0.5f, 0.42f) ? Colour(fill) : Colour(0x404040);
  };
}

bool Arrow(float x, float y, int direction) {  // 0 up, 1 down, 2 left, 3 right
  float u = x, v = y;
  if (direction == 1) v = 1 - y;
  if (direction == 2) { u = y; v = x; }
  if (direction == 3) { u = y; v = 1 - x; }
  return InTriangle(u, v, 0.5f, 0.25f, 0.15f, 0.7f, 0.85f, 0.7f);
}

TShape Glyph(const std::function<bool(float, float)>& glyph) {
  return [=](float x, float y) { return glyph(x, y) ? Colour(0x000000) : kClear; };
}

TShape Thumb() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.05f, 0.05f, 0.95f, 0.95f)) return Colour(0x808080);
    return Colour(0xD4D0C8);
  };
}

// Renders the shape into frame of the bitmap.
void Paint(TQXBitmap& bitmap, int32_t frame, const TShape& shape) {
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

std::string MakeCell(int32_t width, int32_t height, const std::vector<TShape>& frames, int32_t fps = 0) {
  TQXBitmap bitmap;
  bitmap.Header.Width = width;
  bitmap.Header.Height = height;
  bitmap.Header.Flags = kBitmapAlpha;
  bitmap.Header.FrameCount = static_cast<int32_t>(frames.size());
  bitmap.Header.FPS = fps;
  // Not animated: the frames of a built-in picture are chosen by index (the check box shows frame 1
  // when checked, which an animation would override).
  bitmap.Header.Animation = kAnimationNone;
  for (size_t i = 0; i < frames.size(); ++i) Paint(bitmap, static_cast<int32_t>(i), frames[i]);
  TCellHolder cell(bitmap.SaveToCell());
  PutLE32(CellData(cell.get()) + 4, 513);  // the version the built-in pictures carry
  return std::string(reinterpret_cast<const char*>(cell.get()), static_cast<size_t>(CellSize(cell.get())));
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& BuiltInImageResources() {
  static const std::vector<std::pair<std::string, std::string>> resources = [] {
    const TShape folder = [](float x, float y) {
      if (InRect(x, y, 0.08f, 0.2f, 0.45f, 0.32f)) return Colour(0xE0A020);
      if (InRect(x, y, 0.08f, 0.3f, 0.92f, 0.82f)) return InRect(x, y, 0.1f, 0.34f, 0.9f, 0.8f) ? Colour(0xF8D048) : Colour(0xB07810);
      return kClear;
    };
    const TShape box = [](float x, float y) { return InRect(x, y, 0.1f, 0.1f, 0.9f, 0.9f) ? Colour(InRect(x, y, 0.18f, 0.18f, 0.82f, 0.82f) ? 0xFFFFFF : 0x404040) : kClear; };
    const TShape checked = [](float x, float y) {
      if (!InRect(x, y, 0.1f, 0.1f, 0.9f, 0.9f)) return kClear;
      if (Check(x, y, 0.08f)) return Colour(0x000000);
      return Colour(InRect(x, y, 0.18f, 0.18f, 0.82f, 0.82f) ? 0xFFFFFF : 0x404040);
    };
    return std::vector<std::pair<std::string, std::string>>{
        {"apply", MakeCell(32, 32, {RoundSign(0x2E9E3E, [](float x, float y) { return Check(x, y, 0.07f); })})},
        {"cancel", MakeCell(32, 32, {RoundSign(0xC83228, [](float x, float y) { return Cross(x, y, 0.07f); })})},
        {"ctl_checkbox", MakeCell(16, 16, {box, checked}, 5)},
        {"ctl_close", MakeCell(13, 13, {Glyph([](float x, float y) { return Cross(x, y, 0.09f, 0.2f); })})},
        {"ctl_combo_down", MakeCell(9, 9, {Glyph([](float x, float y) { return Arrow(x, y, 1); })})},
        {"ctl_maximize", MakeCell(13, 13, {Glyph([](float x, float y) {
           return InRect(x, y, 0.12f, 0.12f, 0.88f, 0.88f) && !InRect(x, y, 0.2f, 0.32f, 0.8f, 0.8f);
         })})},
        {"ctl_scroll_down", MakeCell(9, 9, {Glyph([](float x, float y) { return Arrow(x, y, 1); })})},
        {"ctl_scroll_left", MakeCell(9, 9, {Glyph([](float x, float y) { return Arrow(x, y, 2); })})},
        {"ctl_scroll_right", MakeCell(9, 9, {Glyph([](float x, float y) { return Arrow(x, y, 3); })})},
        {"ctl_scroll_thumb_horiz", MakeCell(18, 9, {Thumb()})},
        {"ctl_scroll_thumb_vert", MakeCell(9, 18, {Thumb()})},
        {"ctl_scroll_up", MakeCell(9, 9, {Glyph([](float x, float y) { return Arrow(x, y, 0); })})},
        {"error", MakeCell(64, 64, {RoundSign(0xD03020, [](float x, float y) { return Cross(x, y, 0.06f, 0.32f); })})},
        {"folder", MakeCell(65, 65, {folder})},
        {"help", MakeCell(64, 64, {RoundSign(0x2060C0, [](float x, float y) {
           const bool hook = std::fabs(std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.38f) * (y - 0.38f)) - 0.14f) < 0.05f &&
                             !(y > 0.38f && x < 0.5f);
           return hook || SegmentDistance(x, y, 0.5f, 0.52f, 0.5f, 0.6f) < 0.05f || InCircle(x, y, 0.5f, 0.74f, 0.05f);
         })})},
        {"info", MakeCell(64, 64, {RoundSign(0x2060C0, [](float x, float y) {
           return InCircle(x, y, 0.5f, 0.27f, 0.06f) || InRect(x, y, 0.45f, 0.4f, 0.55f, 0.78f);
         })})},
        {"ok", MakeCell(32, 32, {[](float x, float y) { return Check(x, y, 0.09f) ? Colour(0x209030) : kClear; }})},
        {"warning", MakeCell(64, 64, {[](float x, float y) {
           if (!InTriangle(x, y, 0.5f, 0.06f, 0.03f, 0.92f, 0.97f, 0.92f)) return kClear;
           if (InRect(x, y, 0.46f, 0.32f, 0.54f, 0.66f) || InCircle(x, y, 0.5f, 0.78f, 0.05f)) return Colour(0x000000);
           return InTriangle(x, y, 0.5f, 0.12f, 0.09f, 0.88f, 0.91f, 0.88f) ? Colour(0xF8C820) : Colour(0x404040);
         }})},
    };
  }();
  return resources;
}

}  // namespace qx
