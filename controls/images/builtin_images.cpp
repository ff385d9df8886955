// The program's built-in pictures (resource type "QXIMAGE"): drawn here once, at first use, as bitmap
// cells of version 513 with an alpha channel and a zlib body, so that the program carries no binary
// resources.
#include <cmath>
#include <cstring>

#include "controls/images/image_manager.h"
#include "controls/images/picture_drawing.h"
#include "platform/byte_order.h"

namespace qx {

namespace {

using namespace picture;

// Copies the whole cell into a string that owns its bytes, because the holder lets go of the drawn
// cell on return. Shapes work in fractions of the cell, so one shape serves any size. Several
// shapes become the frames of one cell, as in ctl_checkbox.
std::string MakeCell(int32_t width, int32_t height, const std::vector<TShape>& frames, int32_t fps = 0) {
  const TCellHolder cell = DrawPictureCell(width, height, frames, fps);
  // The patch must come before the copy below, or the string would keep the version the drawing
  // wrote.
  PutLE32(CellData(cell.get()) + 4, 513);  // the version the built-in pictures carry
  // The length is passed because the bytes contain zeros: 513 is stored as 01 02 00 00, and a
  // plain C string would end there.
  return std::string(reinterpret_cast<const char*>(cell.get()), static_cast<size_t>(CellSize(cell.get())));
}

}  // namespace

// The static is filled by the first call and lives until the program ends, so callers may keep the
// reference. No sort runs here; the entries already stand in ascending name order.
const std::vector<std::pair<std::string, std::string>>& BuiltInImageResources() {
  static const std::vector<std::pair<std::string, std::string>> resources = [] {
    // The first hit wins. Tab and body overlap from y 0.3 to 0.32, so (0.2, 0.31) gets the tab's
    // colour, not the body's rim.
    const TShape folder = [](float x, float y) {
      if (InRect(x, y, 0.08f, 0.2f, 0.45f, 0.32f)) return Colour(0xE0A020);
      if (InRect(x, y, 0.08f, 0.3f, 0.92f, 0.82f)) return InRect(x, y, 0.1f, 0.34f, 0.9f, 0.8f) ? Colour(0xF8D048) : Colour(0xB07810);
      return kClear;
    };
    const TShape box = [](float x, float y) { return InRect(x, y, 0.1f, 0.1f, 0.9f, 0.9f) ? Colour(InRect(x, y, 0.18f, 0.18f, 0.82f, 0.82f) ? 0xFFFFFF : 0x404040) : kClear; };
    const TShape checked = [](float x, float y) {
      if (!InRect(x, y, 0.1f, 0.1f, 0.9f, 0.9f)) return kClear;
      // Tested before rim and fill so that the tick covers both.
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
           // The hole starts lower than the other margins suggest: at 13 pixels the top bar is 0.2
           // x 13 = 2.6 pixels thick, the sides about 1.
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
           // A ring of radius 0.14 without its lower left quarter: (0.64, 0.4) stays, (0.36, 0.4)
           // is dropped.
           const bool hook = std::fabs(std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.38f) * (y - 0.38f)) - 0.14f) < 0.05f &&
                             !(y > 0.38f && x < 0.5f);
           // The stem starts at y 0.52, the ring's lowest point (0.38 + 0.14), so the two join.
           return hook || SegmentDistance(x, y, 0.5f, 0.52f, 0.5f, 0.6f) < 0.05f || InCircle(x, y, 0.5f, 0.74f, 0.05f);
         })})},
        {"info", MakeCell(64, 64, {RoundSign(0x2060C0, [](float x, float y) {
           return InCircle(x, y, 0.5f, 0.27f, 0.06f) || InRect(x, y, 0.45f, 0.4f, 0.55f, 0.78f);
         })})},
        {"ok", MakeCell(32, 32, {[](float x, float y) { return Check(x, y, 0.09f) ? Colour(0x209030) : kClear; }})},
        {"warning", MakeCell(64, 64, {WarningSign()})},
    };
  }();
  return resources;
}

}  // namespace qx
