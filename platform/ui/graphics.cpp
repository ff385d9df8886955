/*
 * Resolves colours to plain 0x00BBGGRR values, looking system colours up in a fixed table by
 * index.
 */
#include "platform/ui/graphics.h"

#include <array>

namespace qx {

namespace {

// The system's classic defaults.
constexpr std::array<uint32_t, 25> kSysColors = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
};

}  // namespace

uint32_t GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return 0;
  return kSysColors[static_cast<size_t>(index)];
}

uint32_t ColorToRGB(TColor color) {
  uint32_t c = static_cast<uint32_t>(color);
  // For example 0x8000000F gives index 15, RGB(212, 208, 200), which is 0x00C8D0D4.
  if (c & 0x80000000u) return GetSysColor(static_cast<int>(c & 0xFF));
  // The top byte is dropped, so clNone comes out as white and clDefault as black; callers must
  // test for those two first.
  return c & 0x00FFFFFFu;
}

}  // namespace qx
