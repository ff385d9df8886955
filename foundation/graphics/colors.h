// Colour arithmetic.
// Red in the low byte, then green, then blue.
#pragma once

#include <cstdint>

namespace qx {

struct TRGBTriple {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool operator==(const TRGBTriple&) const = default;
};

uint8_t ClampByte(int v);
uint32_t ColorShift(uint32_t color, int delta);
int ColorToGray(uint32_t color);
// w from 0 (all c1) to 256 (all c2).
uint32_t BlendColors(uint32_t c1, uint32_t c2, int w);
// Hue, lightness and saturation on a 0..255 scale (hue 85 is 120 degrees).
void HLSToRGB(int h, int l, int s, uint8_t& red, uint8_t& green, uint8_t& blue);
TRGBTriple MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue);
uint32_t ColorRGB(uint32_t color);

}  // namespace qx
