/*
 * Splits a packed colour into its channels, computes on them as wider numbers, then clamps and
 * packs them again. Bits above the third byte are ignored on input and come out as zero.
 */
#include "foundation/graphics/colors.h"

#include <algorithm>
#include <cmath>

namespace qx {

namespace {

int RedOf(uint32_t c) { return static_cast<int>(c & 0xFF); }
int GreenOf(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int BlueOf(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
uint32_t MakeColor(int r, int g, int b) {
  return static_cast<uint32_t>(ClampByte(r)) | (static_cast<uint32_t>(ClampByte(g)) << 8) |
         (static_cast<uint32_t>(ClampByte(b)) << 16);
}
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint32_t ColorShift(uint32_t color, int delta) {
  // Each channel saturates on its own: 250 shifted by 16 stays at 255 while the others still move
  // the full 16.
  return MakeColor(RedOf(color) + delta, GreenOf(color) + delta, BlueOf(color) + delta);
}

int ColorToGray(uint32_t color) {
  // The weights add up to 1, so white stays 255; pure green gives 127.5, rounded to 128.
  return ClampByte(RoundEven(0.3 * RedOf(color) + 0.5 * GreenOf(color) + 0.2 * BlueOf(color)));
}

uint32_t BlendColors(uint32_t c1, uint32_t c2, int w) {
  w = std::clamp(w, 0, 256);
  // The two shares are truncated separately: 100 and 200 at w 64 give 75 + 50 = 125.
  auto mix = [w](int a, int b) { return ((a * (256 - w)) >> 8) + (b * w) / 256; };
  return MakeColor(mix(RedOf(c1), RedOf(c2)), mix(GreenOf(c1), GreenOf(c2)), mix(BlueOf(c1), BlueOf(c2)));
}

void HLSToRGB(int h, int l, int s, uint8_t& red, uint8_t& green, uint8_t& blue) {
  if (s == 0) {
    red = green = blue = ClampByte(l);
    return;
  }
  const double L = l, S = s;
  // m2 is the highest channel level and m1 the lowest; the lambda places a channel between them by
  // hue.
  const double m2 = L <= 127.5 ? (L * (S + 255) + 127.5) / 255 : L + S - (L * S + 127.5) / 255;
  const double m1 = 2 * L - m2;
  auto v = [m1, m2](double hue) {
    // Wraps the hue once around the 255 circle, enough for h in 0..255 with the shifts of 85, a
    // third of a turn, below. A sixth of a turn is 42.5.
    if (hue < 0) hue += 255;
    if (hue > 255) hue -= 255;
    if (hue < 42.5) return m1 + ((m2 - m1) * hue + 21.25) / 42.5;
    if (hue < 127.5) return m2;
    if (hue < 170) return m1 + ((m2 - m1) * (170 - hue) + 21.25) / 42.5;
    return m1;
  };
  red = ClampByte(RoundEven(v(h + 85)));
  green = ClampByte(RoundEven(v(h)));
  blue = ClampByte(RoundEven(v(h - 85)));
}

TRGBTriple MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue) { return {red, green, blue}; }

uint32_t ColorRGB(uint32_t color) { return color & 0xFFFFFF; }

}  // namespace qx
