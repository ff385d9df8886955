/*
 * Draws a few small icons from geometric formulas and serves them through an image store that sits
 * in front of the built-in one. Each picture is a function from a point of the unit square to a
 * colour, which Render samples into a packed bitmap cell kept as a string. JobManImages renders
 * the whole set on its first call and keeps it for the life of the program. The store copies cells
 * out of that set and turns to the base store for other names, once InstallJobManImages has put it
 * in the first slot of the image manager.
 */
#include "jobman/job_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "controls/images/qx_bitmap.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/ansi_text.h"

namespace qx::jobman {

namespace {

// Colour channels run from 0 to 255 but alpha from 0 to 1, so a sample's alpha can serve directly
// as its weight in Render.
struct TRgba {
  float r = 0, g = 0, b = 0, a = 0;
};

constexpr TRgba kNone{};

constexpr TRgba Rgb(uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
          static_cast<float>(rgb & 0xFF), 1};
}

// A picture answers the colour at a point of the unit square (y down).
using TPicture = std::function<TRgba(float x, float y)>;

float Distance(float x, float y, float cx, float cy) { return std::hypot(x - cx, y - cy); }

// Projects the point onto the segment and clamps to its ends, so comparing the result with a
// radius gives a stroke with round caps. The two ends must differ, because the squared length is
// the divisor.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  return Distance(px, py, ax + t * vx, ay + t * vy);
}

bool InBox(float x, float y, float l, float t, float r, float b) { return x >= l && x <= r && y >= t && y <= b; }

// Point in the triangle a, b, c (either winding).
bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  auto side = [x, y](float px, float py, float qx, float qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
  const float d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
  // Inside means the three signs do not conflict; a zero, a point on an edge, counts as inside.
  // For Play at (0.5, 0.5) the sides are about -0.175, -0.1225 and -0.1225, so the point is
  // filled.
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// Renders the picture with 4 x 4 samples a pixel into a version 513 bitmap cell with alpha.
std::string Render(int32_t size, const TPicture& picture) {
  TQXBitmap bitmap;
  bitmap.Header.Width = size;
  bitmap.Header.Height = size;
  bitmap.Header.Flags = kBitmapAlpha;
  bitmap.Header.FrameCount = 1;
  bitmap.Header.Animation = kAnimationNone;
  uint8_t* pixels = bitmap.FramePixels(0);
  constexpr int kSamples = 4;
  for (int32_t py = 0; py < size; ++py) {
    for (int32_t px = 0; px < size; ++px) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const TRgba c = picture((static_cast<float>(px) + (sx + 0.5f) / kSamples) / static_cast<float>(size),
                                  (static_cast<float>(py) + (sy + 0.5f) / kSamples) / static_cast<float>(size));
          // Colours are summed weighted by alpha and divided by the alpha sum below, so clear
          // samples do not darken an edge. With 12 of 16 samples covered by one colour, the pixel
          // keeps that colour and gets alpha 191.
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      uint8_t* p = pixels + (static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)) * 4;
      // Bytes go out as blue, green, red, alpha; a fully clear pixel skips the division by zero.
      p[0] = a > 0 ? static_cast<uint8_t>(b / a) : 0;
      p[1] = a > 0 ? static_cast<uint8_t>(g / a) : 0;
      p[2] = a > 0 ? static_cast<uint8_t>(r / a) : 0;
      p[3] = static_cast<uint8_t>(std::lround(255.0f * a / (kSamples * kSamples)));
    }
  }
  TCellHolder cell(bitmap.SaveToCell());
  PutLE32(CellData(cell.get()) + 4, 513);  // the version built-in pictures carry
  return std::string(reinterpret_cast<const char*>(cell.get()), static_cast<size_t>(CellSize(cell.get())));
}

// A wall clock: a white face in a dark ring with hour ticks and two hands at ten past ten.
TRgba Clock(float x, float y) {
  // Tests run from the rim inwards and the first match wins, so their order is the drawing order,
  // topmost first.
  const float d = Distance(x, y, 0.5f, 0.5f);
  if (d > 0.47f) return kNone;
  if (d > 0.40f) return Rgb(0x2F5F9F);
  const float angle = std::atan2(y - 0.5f, x - 0.5f);
  // atan2 can be negative; adding a full turn keeps fmod's result between 0 and 30 degrees. A tick
  // lies around each multiple, hence the test near both ends of that range.
  const float tick = std::fmod(angle + 2 * static_cast<float>(M_PI), static_cast<float>(M_PI) / 6);
  if (d > 0.32f && (tick < 0.09f || tick > static_cast<float>(M_PI) / 6 - 0.09f)) return Rgb(0x404040);
  if (SegmentDistance(x, y, 0.5f, 0.5f, 0.5f, 0.2f) < 0.035f) return Rgb(0x202020);     // minutes
  if (SegmentDistance(x, y, 0.5f, 0.5f, 0.69f, 0.39f) < 0.045f) return Rgb(0x202020);   // hours
  if (d < 0.05f) return Rgb(0xC03020);
  return Rgb(0xFFFFF4);
}

TRgba Close(float x, float y) {
  return SegmentDistance(x, y, 0.25f, 0.25f, 0.75f, 0.75f) < 0.08f || SegmentDistance(x, y, 0.75f, 0.25f, 0.25f, 0.75f) < 0.08f
             ? Rgb(0x303030)
             : kNone;
}

TRgba Pause(float x, float y) {
  return InBox(x, y, 0.22f, 0.18f, 0.42f, 0.82f) || InBox(x, y, 0.58f, 0.18f, 0.78f, 0.82f) ? Rgb(0x2F5F9F) : kNone;
}

TRgba Play(float x, float y) { return InTriangle(x, y, 0.25f, 0.15f, 0.25f, 0.85f, 0.85f, 0.5f) ? Rgb(0x2E8B3E) : kNone; }

TRgba Cancel(float x, float y) {
  const float d = Distance(x, y, 0.5f, 0.5f);
  if (d > 0.45f) return kNone;
  if (SegmentDistance(x, y, 0.32f, 0.32f, 0.68f, 0.68f) < 0.07f || SegmentDistance(x, y, 0.68f, 0.32f, 0.32f, 0.68f) < 0.07f)
    return Rgb(0xFFFFFF);
  return d > 0.40f ? Rgb(0x802018) : Rgb(0xD03A2C);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& JobManImages() {
  static const std::vector<std::pair<std::string, std::string>> images{
      {"ctl_close", Render(13, Close)},  {"img_cancel", Render(16, Cancel)}, {"img_clock", Render(32, Clock)},
      {"img_pause", Render(16, Pause)},  {"img_play", Render(16, Play)},
  };
  return images;
}

TJobManImageStore::TJobManImageStore() : TImageResStore("Встроенные системные иконы", "res", "QXIMAGE") {}

TCellHolder TJobManImageStore::ReadImage(const std::string& name) {
  for (const auto& [own, bytes] : JobManImages()) {
    if (AnsiSameText(own, name)) {
      // The stored bytes include the 4-byte cell header, which CellCreate adds to the length it is
      // given. The copy then overwrites header and data together, and the caller owns the new
      // cell.
      TCellHolder cell(CellCreate(0, nullptr, static_cast<int32_t>(bytes.size()) - 4));
      std::memcpy(cell.get(), bytes.data(), bytes.size());
      return cell;
    }
  }
  return TImageResStore::ReadImage(name);
}

bool TJobManImageStore::EnumNext(TImageItemEnumRec& rec) {
  // The own pictures first, then the control library's that the own ones do not replace.
  if (!rec.Handle) rec.Handle = std::make_shared<size_t>(0);
  auto& next = *static_cast<size_t*>(rec.Handle.get());
  const auto& own = JobManImages();
  const auto& base = BuiltInImageResources();
  while (next < own.size() + base.size()) {
    // Advances before the name is tested, so a skipped name is not met again. With five own
    // pictures, position 5 is the first base entry.
    const size_t i = next++;
    const std::string& name = i < own.size() ? own[i].first : base[i - own.size()].first;
    if (i >= own.size() && std::any_of(own.begin(), own.end(), [&](const auto& o) { return AnsiSameText(o.first, name); }))
      continue;
    rec.Name = AnsiLowerCase(name);
    rec.IsFolder = false;
    return true;
  }
  return false;
}

void InstallJobManImages() {
  TImageSourceMan& sources = ImageMan()->SourceMan();
  // An empty list gets one slot to assign into; otherwise only the first store is replaced and the
  // others keep their positions.
  if (sources.Stores.empty()) sources.Stores.resize(1);
  sources.Stores[0] = std::make_unique<TJobManImageStore>();
}

}  // namespace qx::jobman
