#include "controls/images/default_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "controls/images/image_manager.h"
#include "controls/images/picture_drawing.h"

namespace qx {

namespace {

using namespace picture;

// The distance d counts to either side and includes its ends, so Near(y, 0.5f, 0.07f) is a band
// 0.14 high, about one and a half pixels of an 11 pixel frame.
bool Near(float a, float b, float d) { return std::fabs(a - b) <= d; }

// Whether the point lies within width of one of the segments (x0, y0, x1, y1).
bool OnSegments(float x, float y, std::initializer_list<std::array<float, 4>> segments, float width) {
  for (const auto& s : segments)
    if (SegmentDistance(x, y, s[0], s[1], s[2], s[3]) < width) return true;
  return false;
}

TShape Radio(bool on) {
  return [on](float x, float y) {
    // The circles are asked from the outside in, so each later test only has to deal with what
    // lies inside the one before. The dot's radius of 0.17 makes it about 5 pixels wide in a frame
    // of 16.
    if (!InCircle(x, y, 0.5f, 0.5f, 0.44f)) return kClear;
    if (!InCircle(x, y, 0.5f, 0.5f, 0.36f)) return Colour(0x404040);
    if (on && InCircle(x, y, 0.5f, 0.5f, 0.17f)) return Colour(0x000000);
    return Colour(0xFFFFFF);
  };
}

// The expand button of tree rows: a box with a plus (collapsed) or a minus (expanded).
TShape TreeButton(bool expanded) {
  return [expanded](float x, float y) {
    if (!InRect(x, y, 0.02f, 0.02f, 0.98f, 0.98f)) return kClear;
    if (!InRect(x, y, 0.11f, 0.11f, 0.89f, 0.89f)) return Colour(0x808080);
    // The rectangle limits only x here, its y range being the whole square, while Near limits the
    // height. The post below is the same bar with x and y exchanged; leaving it out turns the plus
    // into a minus.
    const bool bar = Near(y, 0.5f, 0.07f) && InRect(x, y, 0.25f, 0.0f, 0.75f, 1.0f);
    const bool post = !expanded && Near(x, 0.5f, 0.07f) && InRect(x, y, 0.0f, 0.25f, 1.0f, 0.75f);
    return bar || post ? Colour(0x000000) : Colour(0xFFFFFF);
  };
}

// A sheet of paper with a folded top-right corner.
TShape Sheet(float l, float t, float r, float b, uint32_t fill) {
  return [=](float x, float y) {
    // The fold is 30 percent of the sheet's width and is used for its height too. Sheet(0.1f,
    // 0.06f, 0.72f, 0.94f) gives 0.186, so the folded corner lies right of x = 0.534 and above y =
    // 0.246.
    const float fold = (r - l) * 0.3f;
    if (!InRect(x, y, l, t, r, b)) return kClear;
    if (x > r - fold && y < t + fold) {  // the folded corner
      // Measured from the corner's top left, u to the right and v down, the crease is the diagonal
      // u = v. Above it the paper is missing: u = 0.1, v = 0.02 is clear. Below it lies the flap:
      // u = 0.05, v = 0.1 is light grey, except along the sheet's right rim.
      const float u = x - (r - fold), v = y - t;
      if (u > v + 0.02f) return kClear;
      return Near(u, v, 0.03f) || x > r - 0.05f ? Colour(0x606060) : Colour(0xD8D8D8);
    }
    if (!InRect(x, y, l + 0.05f, t + 0.05f, r - 0.05f, b - 0.05f)) return Colour(0x606060);
    return Colour(fill);
  };
}

// Shapes drawn over each other, the first that answers a colour wins.
TShape Over(std::vector<TShape> shapes) {
  // The list runs from front to back: Over({Key(), Person(c)}) lays the key on the person. The
  // vector is moved into the returned shape, which therefore does not depend on the caller's list.
  return [shapes = std::move(shapes)](float x, float y) {
    for (const TShape& s : shapes) {
      const TRgba c = s(x, y);
      // Any alpha above 0 counts as an answer. Colours are not blended, so a half transparent
      // front shape hides what lies behind it completely.
      if (c.a > 0) return c;
    }
    return kClear;
  };
}

TShape Lines(float l, float r, std::vector<float> ys, uint32_t colour) {
  return [=](float x, float y) {
    for (float line : ys)
      if (Near(y, line, 0.025f) && x >= l && x <= r) return Colour(colour);
    return kClear;
  };
}

TShape Magnifier() {
  return [](float x, float y) {
    // Distance from the middle of the lens: glass below 0.24, rim up to 0.31. The handle starts at
    // (0.63, 0.63), about 0.297 from that middle and thus under the rim, so no gap opens between
    // them.
    const float d = std::sqrt((x - 0.42f) * (x - 0.42f) + (y - 0.42f) * (y - 0.42f));
    if (d < 0.24f) return Colour(0xCDE6FA);
    if (d < 0.31f) return Colour(0x303030);
    if (SegmentDistance(x, y, 0.63f, 0.63f, 0.88f, 0.88f) < 0.08f) return Colour(0x804020);
    return kClear;
  };
}

TShape Pencil() {
  return [](float x, float y) {
    // The shaft is asked first, its outer 0.03 being the dark outline. The tip and the rubber
    // below both start inside the shaft's ends, so only the parts that stick out beyond it are
    // seen.
    if (SegmentDistance(x, y, 0.3f, 0.7f, 0.8f, 0.2f) < 0.1f)
      return SegmentDistance(x, y, 0.3f, 0.7f, 0.8f, 0.2f) < 0.07f ? Colour(0xF0B030) : Colour(0x704010);
    if (InTriangle(x, y, 0.12f, 0.88f, 0.2f, 0.66f, 0.34f, 0.8f)) return Colour(0x303030);
    if (SegmentDistance(x, y, 0.78f, 0.22f, 0.86f, 0.14f) < 0.1f) return Colour(0xE06060);
    return kClear;
  };
}

TShape Calendar() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.1f, 0.14f, 0.9f, 0.9f)) return kClear;
    if (InRect(x, y, 0.1f, 0.14f, 0.9f, 0.34f)) return Colour(0xC83228);
    if (!InRect(x, y, 0.14f, 0.34f, 0.86f, 0.86f)) return Colour(0x606060);
    // a grid of days, four by three
    const float cx = (x - 0.18f) / 0.17f, cy = (y - 0.4f) / 0.15f;
    // cx and cy count in day cells of 0.17 by 0.15, and fx and fy are the place within the cell.
    // For the point (0.4, 0.5) cx is 1.29 and cy 0.67, so fx is 0.29 and fy 0.67: the second
    // column of the first row, but in the gap below the mark.
    const float fx = cx - std::floor(cx), fy = cy - std::floor(cy);
    // The limits on cx and cy are needed because floor would repeat the pattern over the whole
    // sheet, also left of and above the grid where they are negative.
    if (cx >= 0 && cx < 4 && cy >= 0 && cy < 3 && fx < 0.6f && fy < 0.6f) return Colour(0x808080);
    return Colour(0xFFFFFF);
  };
}

TShape Landscape() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.06f, 0.16f, 0.94f, 0.84f)) return kClear;
    if (!InRect(x, y, 0.1f, 0.2f, 0.9f, 0.8f)) return Colour(0x505050);
    if (InCircle(x, y, 0.7f, 0.36f, 0.08f)) return Colour(0xF8D030);
    // The hills overlap between x = 0.4 and 0.66; the lighter one is asked first and so stands in
    // front.
    if (InTriangle(x, y, 0.1f, 0.8f, 0.38f, 0.42f, 0.66f, 0.8f)) return Colour(0x3C8C3C);
    if (InTriangle(x, y, 0.4f, 0.8f, 0.64f, 0.52f, 0.9f, 0.8f)) return Colour(0x2E6E2E);
    return Colour(0xA8D8F8);
  };
}

TShape Bulb() {
  return [](float x, float y) {
    // The glass reaches down to y = 0.65 and the socket begins at 0.62. Asking the glass first
    // keeps its round outline whole.
    if (InCircle(x, y, 0.5f, 0.38f, 0.27f)) return InCircle(x, y, 0.5f, 0.38f, 0.23f) ? Colour(0xF8E048) : Colour(0x806010);
    if (InRect(x, y, 0.38f, 0.62f, 0.62f, 0.82f)) return Near(y, 0.7f, 0.02f) ? Colour(0x505050) : Colour(0xA0A0A0);
    if (InRect(x, y, 0.44f, 0.82f, 0.56f, 0.9f)) return Colour(0x505050);
    return kClear;
  };
}

TShape Pin() {
  return [](float x, float y) {
    if (InCircle(x, y, 0.5f, 0.36f, 0.26f)) return InCircle(x, y, 0.5f, 0.36f, 0.1f) ? Colour(0xFFFFFF) : Colour(0xD03020);
    // The triangle's upper corners, 0.28 and 0.72 at y = 0.5, lie almost exactly on the edge of
    // the disc, so the head runs into the point without a step. Change the disc's radius and these
    // corners must move with it.
    if (InTriangle(x, y, 0.28f, 0.5f, 0.72f, 0.5f, 0.5f, 0.94f)) return Colour(0xD03020);
    return kClear;
  };
}

TShape Folder() {
  return [](float x, float y) {
    // The same rectangles and colours as the "folder" of the built-in pictures; to keep the two
    // alike, change both.
    if (InRect(x, y, 0.08f, 0.2f, 0.45f, 0.32f)) return Colour(0xE0A020);
    if (InRect(x, y, 0.08f, 0.3f, 0.92f, 0.82f)) return InRect(x, y, 0.1f, 0.34f, 0.9f, 0.8f) ? Colour(0xF8D048) : Colour(0xB07810);
    return kClear;
  };
}

// A person: a round head over rounded shoulders.
TShape Person(uint32_t colour) {
  return [colour](float x, float y) {
    const bool head = InCircle(x, y, 0.5f, 0.3f, 0.17f);
    // The shoulders are the upper half of a circle whose middle lies on the lower edge at y =
    // 0.92. The head ends at 0.47 and the shoulders begin at 0.54, which leaves a clear neck.
    const bool body = y > 0.52f && y < 0.92f && InCircle(x, y, 0.5f, 0.92f, 0.38f);
    if (head || body) {
      // A point of the figure belongs to the rim when it is in neither of the two parts shrunk by
      // 0.03. At (0.5, 0.56) the distance to the lower circle's middle is 0.36: inside 0.38 but
      // outside 0.35, hence rim.
      const bool rim = !InCircle(x, y, 0.5f, 0.3f, 0.14f) && !(y > 0.55f && y < 0.9f && InCircle(x, y, 0.5f, 0.92f, 0.35f));
      return rim ? Colour(0x303030) : Colour(colour);
    }
    return kClear;
  };
}

// A small key lying across the lower right corner.
TShape Key() {
  return [](float x, float y) {
    // The hole in the key's head falls through to kClear, so a person drawn behind the key can be
    // seen through it.
    if (InCircle(x, y, 0.7f, 0.64f, 0.13f) && !InCircle(x, y, 0.7f, 0.64f, 0.05f)) return Colour(0xD8A818);
    if (InRect(x, y, 0.4f, 0.61f, 0.6f, 0.67f) || InRect(x, y, 0.42f, 0.67f, 0.47f, 0.76f)) return Colour(0xD8A818);
    return kClear;
  };
}

// A thick arrow pointing right, from left to right at the height cy.
TShape RightArrow(float left, float right, float cy, uint32_t colour) {
  return [=](float x, float y) {
    // The shaft takes 55 percent of the length and the head the rest. From 0.12 to 0.9 the head
    // starts at 0.549. The heights are fixed, 0.16 for the shaft and 0.4 for the head, however
    // long the arrow is.
    const float head = left + (right - left) * 0.55f;
    if (InRect(x, y, left, cy - 0.08f, head, cy + 0.08f)) return Colour(colour);
    if (InTriangle(x, y, head, cy - 0.2f, head, cy + 0.2f, right, cy)) return Colour(colour);
    return kClear;
  };
}

// A half-open door in its frame.
TShape Door() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.12f, 0.06f, 0.62f, 0.94f)) return kClear;
    // This rectangle ends at 0.94 like the outer one, so the frame has two sides and a top but no
    // sill.
    if (!InRect(x, y, 0.17f, 0.11f, 0.57f, 0.94f)) return Colour(0x5A3A1A);
    if (InCircle(x, y, 0.5f, 0.54f, 0.035f)) return Colour(0xF0D040);
    return Colour(0xA8703A);
  };
}

// A window: a blue title bar over a grey body with two white fields.
TShape Window(float l, float t, float r, float b) {
  return [=](float x, float y) {
    if (!InRect(x, y, l, t, r, b)) return kClear;
    if (!InRect(x, y, l + 0.04f, t + 0.04f, r - 0.04f, b - 0.04f)) return Colour(0x404040);
    // The title bar's 24 percent of the height includes the rim above it. For Window(0.08f, 0.1f,
    // 0.92f, 0.9f) it ends at y = 0.292.
    const float bar = t + (b - t) * 0.24f;
    if (y < bar) return Colour(0x2858C8);
    const float w = r - l, h = b - bar;
    // The fields are centred at 30 and 65 percent of the body below the bar, at y = 0.474 and
    // 0.687 in the same example. Their places and widths follow the window's size, but their
    // height is a fixed 0.08.
    for (float row : {0.3f, 0.65f})
      if (InRect(x, y, l + w * 0.35f, bar + h * row - 0.04f, r - w * 0.12f, bar + h * row + 0.04f)) return Colour(0xFFFFFF);
    return Colour(0xC8C8C8);
  };
}

// A box with a darker rim: one class, one type.
TShape Box(float l, float t, float r, float b, uint32_t fill) {
  return [=](float x, float y) {
    if (!InRect(x, y, l, t, r, b)) return kClear;
    // The rim is 0.04 wide whatever the size of the box; it is not a share of its sides.
    return InRect(x, y, l + 0.04f, t + 0.04f, r - 0.04f, b - 0.04f) ? Colour(fill) : Colour(0x303030);
  };
}

// A class tree: one box on top, two below it, joined by lines.
TShape ClassTree() {
  const TShape boxes = Over({Box(0.34f, 0.06f, 0.66f, 0.32f, 0xF0C040), Box(0.06f, 0.62f, 0.38f, 0.88f, 0x60A0E0),
                             Box(0.62f, 0.62f, 0.94f, 0.88f, 0x60A0E0)});
  return [boxes](float x, float y) {
    // The boxes are asked before the lines. Lines drawn by distance have round ends that reach
    // 0.03 beyond their last point, here into the boxes, which hide them.
    const TRgba c = boxes(x, y);
    if (c.a > 0) return c;
    const bool line = OnSegments(x, y,
                                 {{0.5f, 0.32f, 0.5f, 0.47f},
                                  {0.22f, 0.47f, 0.78f, 0.47f},
                                  {0.22f, 0.47f, 0.22f, 0.62f},
                                  {0.78f, 0.47f, 0.78f, 0.62f}},
                                 0.03f);
    return line ? Colour(0x303030) : kClear;
  };
}

// A monitor: a blue screen on a stand.
TShape Monitor() {
  return [](float x, float y) {
    if (InRect(x, y, 0.06f, 0.1f, 0.94f, 0.72f))
      return InRect(x, y, 0.11f, 0.15f, 0.89f, 0.67f) ? Colour(0x3C7CC8, 1.0f) : Colour(0x303030);
    if (InRect(x, y, 0.44f, 0.72f, 0.56f, 0.84f)) return Colour(0x606060);
    if (InRect(x, y, 0.26f, 0.84f, 0.74f, 0.92f)) return Colour(0x404040);
    return kClear;
  };
}

// A raised push button.
TShape PushButton() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.06f, 0.26f, 0.94f, 0.74f)) return kClear;
    // The rim is light in the upper half and dark in the lower, as if lit from above, which makes
    // the button look raised.
    if (!InRect(x, y, 0.1f, 0.3f, 0.9f, 0.7f)) return y > 0.5f ? Colour(0x404040) : Colour(0xF8F8F8);
    return Near(y, 0.5f, 0.03f) && InRect(x, y, 0.3f, 0, 0.7f, 1) ? Colour(0x303030) : Colour(0xD0D0D0);
  };
}

// A table of three columns and four rows, the first row a header.
TShape Table() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.08f, 0.12f, 0.92f, 0.88f)) return kClear;
    // The rules divide the table evenly: columns 0.28 apart and rows 0.19 apart. The outer ones
    // are cut by the rectangle test above, so only the inner half of each, 0.03, is seen, against
    // 0.04 for a rule inside the table.
    const bool rule = Near(x, 0.08f, 0.03f) || Near(x, 0.92f, 0.03f) || Near(x, 0.36f, 0.02f) || Near(x, 0.64f, 0.02f) ||
                      Near(y, 0.12f, 0.03f) || Near(y, 0.88f, 0.03f) || Near(y, 0.31f, 0.02f) || Near(y, 0.5f, 0.02f) ||
                      Near(y, 0.69f, 0.02f);
    if (rule) return Colour(0x404040);
    return y < 0.31f ? Colour(0xA8C8F0) : Colour(0xFFFFFF);
  };
}

// A globe with its meridian and two parallels.
TShape Globe() {
  return [](float x, float y) {
    if (!InCircle(x, y, 0.5f, 0.5f, 0.42f)) return kClear;
    if (!InCircle(x, y, 0.5f, 0.5f, 0.38f)) return Colour(0x204878);
    // Scaled by its half axes 0.2 and 0.4, an ellipse becomes a circle of radius 1, so the curved
    // meridians are where the scaled distance is within 0.12 of 1. Its top and bottom, at y = 0.1
    // and 0.9, fall under the globe's rim. A straight middle line and three level ones complete
    // the net.
    const float ex = (x - 0.5f) / 0.2f, ey = (y - 0.5f) / 0.4f;
    const bool meridian = std::fabs(std::sqrt(ex * ex + ey * ey) - 1) < 0.12f || Near(x, 0.5f, 0.025f);
    const bool parallel = Near(y, 0.36f, 0.02f) || Near(y, 0.64f, 0.02f) || Near(y, 0.5f, 0.02f);
    return meridian || parallel ? Colour(0x204878) : Colour(0x58A8E8);
  };
}

// A pocket calculator: a display over a grid of keys.
TShape Calculator() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.16f, 0.06f, 0.84f, 0.94f)) return kClear;
    if (!InRect(x, y, 0.2f, 0.1f, 0.8f, 0.9f)) return Colour(0x303030);
    if (InRect(x, y, 0.26f, 0.16f, 0.74f, 0.34f)) return Colour(0xC8E8C0);
    // Keys in three columns and three rows, with a pitch of 0.165 by 0.16. The point (0.45, 0.5)
    // gives cx = 1.15 and cy = 0.5, thus fx = 0.15 and fy = 0.5: on the second key of the first
    // row. The parts of a cell beyond 0.75 and 0.7 are the gaps.
    const float cx = (x - 0.26f) / 0.165f, cy = (y - 0.42f) / 0.16f;
    const float fx = cx - std::floor(cx), fy = cy - std::floor(cy);
    if (cx >= 0 && cx < 3 && cy >= 0 && cy < 3 && fx < 0.75f && fy < 0.7f) return Colour(0xF0F0F0);
    return Colour(0x707070);
  };
}

// A bell with its clapper.
TShape Bell() {
  return [](float x, float y) {
    // The clapper reaches up to y = 0.76 and the bell down to 0.78; asked first, the clapper lies
    // over the bell's lower rim.
    if (InCircle(x, y, 0.5f, 0.84f, 0.08f)) return Colour(0x806010);
    // Half the bell's width at this height. It is clamped to 0.12 above y = 0.2 and 0.38 below
    // 0.75, and grows evenly between them: 0.25 at y = 0.475.
    const float half = 0.12f + 0.26f * std::max(0.0f, std::min(1.0f, (y - 0.2f) / 0.55f));
    if (y >= 0.16f && y <= 0.78f && std::fabs(x - 0.5f) <= half && InCircle(x, y, 0.5f, 0.34f, 0.6f)) {
      const bool rim = std::fabs(x - 0.5f) > half - 0.05f || y > 0.73f || y < 0.2f;
      return rim ? Colour(0x806010) : Colour(0xF8D030);
    }
    return InCircle(x, y, 0.5f, 0.13f, 0.05f) ? Colour(0x806010) : kClear;
  };
}

// A printer with a sheet in it.
TShape Printer() {
  return [](float x, float y) {
    // The white part reaches the sheet's lower edge, so no rim is drawn where the paper enters the
    // printer. The sheet coming out below leaves out its upper rim in the same way.
    if (InRect(x, y, 0.28f, 0.08f, 0.72f, 0.44f)) return InRect(x, y, 0.31f, 0.11f, 0.69f, 0.44f) ? Colour(0xFFFFFF) : Colour(0x606060);
    if (InRect(x, y, 0.08f, 0.4f, 0.92f, 0.78f)) {
      if (!InRect(x, y, 0.12f, 0.44f, 0.88f, 0.74f)) return Colour(0x303030);
      return InCircle(x, y, 0.78f, 0.52f, 0.035f) ? Colour(0x30C030) : Colour(0xA0A0A0);
    }
    if (InRect(x, y, 0.26f, 0.78f, 0.74f, 0.92f)) return InRect(x, y, 0.29f, 0.78f, 0.71f, 0.89f) ? Colour(0xFFFFFF) : Colour(0x606060);
    return kClear;
  };
}

// A luggage tag with its hole: an attribute hung on an object.
TShape Tag() {
  return [](float x, float y) {
    const bool body = InRect(x, y, 0.34f, 0.2f, 0.9f, 0.8f) || InTriangle(x, y, 0.1f, 0.5f, 0.34f, 0.2f, 0.34f, 0.8f);
    if (!body) return kClear;
    // Asked before the colours, so the hole is truly clear and shows whatever is behind the tag.
    if (InCircle(x, y, 0.3f, 0.5f, 0.06f)) return kClear;
    const bool inner = InRect(x, y, 0.38f, 0.25f, 0.86f, 0.75f) ||
                       InTriangle(x, y, 0.17f, 0.5f, 0.36f, 0.26f, 0.36f, 0.74f);
    return inner ? Colour(0x58B058) : Colour(0x205020);
  };
}

TShape Plus(uint32_t colour) {
  return [colour](float x, float y) {
    const bool bar = InRect(x, y, 0.14f, 0.4f, 0.86f, 0.6f) || InRect(x, y, 0.4f, 0.14f, 0.6f, 0.86f);
    // The same cross grown by 0.04 on all sides. It is used only where the inner cross has not
    // answered, and its dark green does not follow the colour argument.
    const bool edge = InRect(x, y, 0.1f, 0.36f, 0.9f, 0.64f) || InRect(x, y, 0.36f, 0.1f, 0.64f, 0.9f);
    return bar ? Colour(colour) : edge ? Colour(0x205020) : kClear;
  };
}

TShape WhatsThis() {
  return [](float x, float y) {
    // an arrow pointer beside a question mark
    if (InTriangle(x, y, 0.08f, 0.1f, 0.08f, 0.62f, 0.38f, 0.46f)) return Colour(0x000000);
    if (SegmentDistance(x, y, 0.2f, 0.48f, 0.32f, 0.72f) < 0.05f) return Colour(0x000000);
    const float d = std::sqrt((x - 0.68f) * (x - 0.68f) + (y - 0.32f) * (y - 0.32f));
    // A ring about (0.68, 0.32) less its lower left quarter; the stem and the dot of the question
    // mark follow below it.
    const bool hook = std::fabs(d - 0.14f) < 0.05f && !(y > 0.32f && x < 0.68f);
    if (hook || SegmentDistance(x, y, 0.68f, 0.46f, 0.68f, 0.58f) < 0.05f || InCircle(x, y, 0.68f, 0.76f, 0.06f))
      return Colour(0x2060C0);
    return kClear;
  };
}

TShape Star() {
  return [](float x, float y) {
    // a small yellow star for "new"
    const float cx = 0.74f, cy = 0.26f;
    const float a = std::atan2(y - cy, x - cx), r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // The absolute cosine of 2.5 times the angle repeats every 72 degrees, which makes five
    // points. The radius is 0.2 at angle 0 and 0.1 at 36 degrees. At 180 and -180 degrees, where
    // atan2 jumps, both sides give 0.1, so there is no seam.
    const float limit = 0.1f + 0.1f * std::fabs(std::cos(2.5f * a));
    return r < limit ? Colour(0xF8C820) : kClear;
  };
}

// A navigation arrowhead pointing left or right, one or two of them ("fast").
TShape NavArrow(bool right, bool fast) {
  return [=](float x, float y) {
    // Mirroring x lets one drawing, pointing right, serve both directions.
    const float u = right ? x : 1 - x;
    auto head = [&](float tip) { return InTriangle(u, y, tip, 0.5f, tip - 0.34f, 0.2f, tip - 0.34f, 0.8f); };
    // A head's base lies 0.34 behind its tip. The two heads of the fast arrow cover 0.24 to 0.58
    // and 0.56 to 0.9, so they just touch; the single one covers 0.38 to 0.72.
    const bool inside = fast ? head(0.58f) || head(0.9f) : head(0.72f);
    return inside ? Colour(0x2858A8) : kClear;
  };
}

// The line-feed sign: a bar down the right side turning left into an arrow head; without the line
// feed it is grey and struck through in red.
TShape LineFeedSign(bool on) {
  return [on](float x, float y) {
    if (!on && SegmentDistance(x, y, 0.14f, 0.86f, 0.86f, 0.14f) < 0.06f) return Colour(0xC83228);
    const bool bar = SegmentDistance(x, y, 0.76f, 0.16f, 0.76f, 0.62f) < 0.07f ||
                     SegmentDistance(x, y, 0.76f, 0.62f, 0.36f, 0.62f) < 0.07f;
    const bool head = InTriangle(x, y, 0.12f, 0.62f, 0.4f, 0.4f, 0.4f, 0.84f);
    if (!bar && !head) return kClear;
    return on ? Colour(0x2858A8) : Colour(0x909090);
  };
}

// A slanted eraser rising to the right: a pink rubber end and a blue sleeve, outlined.
TShape Eraser() {
  return [](float x, float y) {
    const float dx = x - 0.5f, dy = y - 0.52f;
    // A turn of the axes: 0.8 and 0.6 are a cosine and sine (0.64 + 0.36 = 1), so lengths are kept
    // and the limits below are true sizes. u grows to the right and upwards, which puts the pink
    // end, u below -0.06, at the lower left.
    const float u = dx * 0.8f - dy * 0.6f;  // along the slant
    const float v = dx * 0.6f + dy * 0.8f;  // across it
    if (std::fabs(u) > 0.44f || std::fabs(v) > 0.2f) return kClear;
    if (std::fabs(u) > 0.39f || std::fabs(v) > 0.15f) return Colour(0x303030);
    return u < -0.06f ? Colour(0xE85880) : Colour(0x3C7CC8);
  };
}

// An arrow up (0) or down (1): a head on a shaft, blue.
TShape BlockArrow(int direction) {
  return [direction](float x, float y) {
    // The arrow is drawn pointing up; for any direction but 0 it is turned over by mirroring y.
    const float v = direction == 0 ? y : 1 - y;
    const bool head = InTriangle(x, v, 0.5f, 0.1f, 0.14f, 0.5f, 0.86f, 0.5f);
    const bool shaft = InRect(x, v, 0.36f, 0.48f, 0.64f, 0.9f);
    if (!head && !shaft) return kClear;
    // The edge is what lies outside a smaller arrow. Its shaft starts at 0.44, above the base of
    // its head at 0.46; without that overlap a dark line would cross the join.
    const bool edge = !InTriangle(x, v, 0.5f, 0.17f, 0.23f, 0.46f, 0.77f, 0.46f) && !InRect(x, v, 0.41f, 0.44f, 0.59f, 0.85f);
    return edge ? Colour(0x1C3C78) : Colour(0x4C84D8);
  };
}

// A capital A in dark blue, as a font's sign.
TShape LetterA() {
  return [](float x, float y) {
    // The legs meet at (0.5, 0.12). The cross bar's ends lie within the thickness of the legs, so
    // its round ends do not show outside them.
    const bool strokes = SegmentDistance(x, y, 0.2f, 0.88f, 0.5f, 0.12f) < 0.08f ||
                         SegmentDistance(x, y, 0.8f, 0.88f, 0.5f, 0.12f) < 0.08f ||
                         SegmentDistance(x, y, 0.33f, 0.6f, 0.67f, 0.6f) < 0.06f;
    return strokes ? Colour(0x203C8C) : kClear;
  };
}

// A painter's palette with four colour dabs.
TShape Palette() {
  return [](float x, float y) {
    const float dx = (x - 0.5f) / 0.44f, dy = (y - 0.52f) / 0.36f;
    // The square of the scaled distance, 1 on the edge of the oval. The rim, d above 0.8, is thus
    // the outer tenth or so of the radius, since the root of 0.8 is 0.89.
    const float d = dx * dx + dy * dy;
    // The thumb hole is clear like the outside, so it must be asked before the palette's own
    // colours.
    if (d > 1.0f || InCircle(x, y, 0.66f, 0.7f, 0.08f)) return kClear;
    if (InCircle(x, y, 0.3f, 0.42f, 0.08f)) return Colour(0xD03020);
    if (InCircle(x, y, 0.48f, 0.3f, 0.08f)) return Colour(0xF0C020);
    if (InCircle(x, y, 0.68f, 0.38f, 0.08f)) return Colour(0x30A040);
    if (InCircle(x, y, 0.34f, 0.66f, 0.08f)) return Colour(0x3060D0);
    return d > 0.8f ? Colour(0x805020) : Colour(0xE8C890);
  };
}

// A set square and a pencil: the designer's sign.
TShape SetSquare() {
  return [](float x, float y) {
    // The pencil is asked before the triangle and its cut-out, so it lies over both.
    if (SegmentDistance(x, y, 0.34f, 0.86f, 0.9f, 0.3f) < 0.07f)
      return SegmentDistance(x, y, 0.34f, 0.86f, 0.9f, 0.3f) < 0.045f ? Colour(0xF0B030) : Colour(0x704010);
    if (!InTriangle(x, y, 0.08f, 0.12f, 0.08f, 0.9f, 0.86f, 0.9f)) return kClear;
    if (InTriangle(x, y, 0.2f, 0.42f, 0.2f, 0.78f, 0.56f, 0.78f)) return kClear;
    return Colour(0x3C8CC8, 0.85f);
  };
}

// Two links of a chain along the diagonal: an internal reference.
TShape ChainLinks() {
  return [](float x, float y) {
    // The point turned by 45 degrees about the centre, so that the rings lie along u.
    const float u = 0.5f + ((x - 0.5f) + (y - 0.5f)) * 0.7071f;
    const float v = 0.5f + ((y - 0.5f) - (x - 0.5f)) * 0.7071f;
    auto ring = [u, v](float cx) {
      // A ring is the part of an oval with half axes 0.24 and 0.14 whose scaled distance lies
      // between 0.55 and 1. The two cover u from 0.1 to 0.58 and from 0.42 to 0.9; where they
      // cross, the ring asked first is in front.
      const float du = (u - cx) / 0.24f, dv = (v - 0.5f) / 0.14f;
      const float d = std::sqrt(du * du + dv * dv);
      return d < 1.0f && d > 0.55f;
    };
    if (ring(0.34f)) return Colour(0x606060);
    if (ring(0.66f)) return Colour(0x909090);
    return kClear;
  };
}

// A green "play" triangle with a dark rim: running something.
TShape PlayTriangle() {
  return [](float x, float y) {
    if (!InTriangle(x, y, 0.2f, 0.1f, 0.2f, 0.9f, 0.9f, 0.5f)) return kClear;
    return InTriangle(x, y, 0.26f, 0.2f, 0.26f, 0.8f, 0.78f, 0.5f) ? Colour(0x30A040) : Colour(0x1E6428);
  };
}

// A funnel (a filter): a wide triangle on top narrowing into a short spout.
TShape Funnel() {
  return [](float x, float y) {
    const bool cone = InTriangle(x, y, 0.08f, 0.14f, 0.92f, 0.14f, 0.5f, 0.62f);
    const bool spout = InRect(x, y, 0.42f, 0.5f, 0.58f, 0.88f);
    if (!cone && !spout) return kClear;
    if (cone && InTriangle(x, y, 0.18f, 0.2f, 0.82f, 0.2f, 0.5f, 0.54f)) return Colour(0xE8B030);
    if (spout && InRect(x, y, 0.46f, 0.5f, 0.54f, 0.84f)) return Colour(0xE8B030);
    return Colour(0x8A5A10);
  };
}

// A floppy disk: a blue body, a white label below and a grey shutter at the top.
TShape FloppyDisk() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.1f, 0.1f, 0.9f, 0.9f) || (x > 0.8f && y < 0.2f && x - 0.8f > y - 0.1f)) return kClear;
    if (InRect(x, y, 0.26f, 0.52f, 0.74f, 0.86f)) return Colour(0xFFFFFF);
    if (InRect(x, y, 0.3f, 0.14f, 0.68f, 0.38f)) return InRect(x, y, 0.54f, 0.18f, 0.62f, 0.34f) ? Colour(0x2A4A7A) : Colour(0xC0C0C0);
    return InRect(x, y, 0.14f, 0.14f, 0.86f, 0.86f) ? Colour(0x3C64A8) : Colour(0x1E3460);
  };
}

// A database: a blue cylinder with a lighter top and two rims round its body.
TShape Cylinder() {
  return [](float x, float y) {
    const auto in_ellipse = [x, y](float cy, float ry) {
      const float du = (x - 0.5f) / 0.36f, dv = (y - cy) / ry;
      return du * du + dv * dv <= 1.0f;
    };
    if (in_ellipse(0.22f, 0.12f)) return in_ellipse(0.22f, 0.09f) && std::fabs(x - 0.5f) < 0.33f ? Colour(0x8CB8E8) : Colour(0x1E4C80);
    if (!(InRect(x, y, 0.14f, 0.22f, 0.86f, 0.8f) || in_ellipse(0.8f, 0.12f))) return kClear;
    if (std::fabs(x - 0.5f) > 0.33f || y > 0.8f + 0.12f * std::sqrt(std::max(0.0f, 1 - ((x - 0.5f) / 0.36f) * ((x - 0.5f) / 0.36f))) - 0.03f)
      return Colour(0x1E4C80);
    for (float rim : {0.42f, 0.62f}) {
      const float du = (x - 0.5f) / 0.36f;
      if (Near(y, rim + 0.12f * std::sqrt(std::max(0.0f, 1 - du * du)), 0.025f)) return Colour(0x1E4C80);
    }
    return Colour(0x3C7CC8);
  };
}

// Two arrowheads pointing down, one under the other.
TShape DoubleDown() {
  return [](float x, float y) {
    const bool upper = InTriangle(x, y, 0.12f, 0.1f, 0.88f, 0.1f, 0.5f, 0.48f);
    const bool lower = InTriangle(x, y, 0.12f, 0.5f, 0.88f, 0.5f, 0.5f, 0.9f);
    return upper || lower ? Colour(0x2E9E3E) : kClear;
  };
}

// A check box of 16 pixels, empty (frame 0) or checked (frame 1).
TShape CheckBox(bool checked) {
  return [checked](float x, float y) {
    if (!InRect(x, y, 0.06f, 0.06f, 0.94f, 0.94f)) return kClear;
    if (!InRect(x, y, 0.13f, 0.13f, 0.87f, 0.87f)) return Colour(0x404040);
    // The rim has answered already, so the tick is cut off at the white field and never covers the
    // rim.
    if (checked && Check(x, y, 0.08f)) return Colour(0x000000);
    return Colour(0xFFFFFF);
  };
}

// A frame line of a style (fsSolid, fsDot, fsDash, fsLongDash, fsDashDot, fsRaised, fsSunken)
// across a wide strip.
TShape LineStyle(int style) {
  return [style](float x, float y) {
    const float across = std::fabs(y - 0.5f);
    if (style >= 5) {  // a raised or sunken edge: light over dark, or dark over light
      if (x < 0.04f || x > 0.96f || across > 0.25f) return kClear;
      const bool upper = y < 0.5f;
      // The upper half is white when raised (5) and grey when sunken (6); the comparison of the
      // two truths turns the halves round for 6.
      return (upper == (style == 5)) ? Colour(0xFFFFFF) : Colour(0x606060);
    }
    if (x < 0.04f || x > 0.96f || across > 0.1f) return kClear;
    // The strip is drawn 64 pixels wide, so t counts pixels from the line's start. A cell of
    // another width would stretch the patterns below with it.
    const float t = (x - 0.04f) * 64.0f;  // in pixels of the strip
    bool on = true;
    switch (style) {
      // The patterns, as pixels drawn and left out: 2 and 2 here, 6 and 3 for the dash, 12 and 4
      // for the long dash.
      case 1: on = std::fmod(t, 4.0f) < 2.0f; break;
      case 2: on = std::fmod(t, 9.0f) < 6.0f; break;
      case 3: on = std::fmod(t, 16.0f) < 12.0f; break;
      case 4: {
        // A period of 12: 6 drawn, 2 left out, 2 drawn, 2 left out. At t = 21 the rest is 9, which
        // falls in the dot.
        const float m = std::fmod(t, 12.0f);
        on = m < 6.0f || (m >= 8.0f && m < 10.0f);
        break;
      }
      default: break;
    }
    return on ? Colour(0x000000) : kClear;
  };
}

// A frame line of a width in pixels across a strip 12 high; width 0 is no line (a faint mark).
TShape LineWidth(int width) {
  return [width](float x, float y) {
    if (x < 0.04f || x > 0.96f) return kClear;
    // Twice the distance from the middle in pixels, so that it compares with the full width: at
    // width 3 the line takes 1.5 pixels above and 1.5 below. The 12 is the strip's height and must
    // agree with the cell it is drawn in.
    const float pixels = std::fabs(y - 0.5f) * 12.0f * 2.0f;
    if (width == 0) return pixels < 1.0f && std::fmod((x - 0.04f) * 64.0f, 6.0f) < 1.0f ? Colour(0xA0A0A0) : kClear;
    return pixels < static_cast<float>(width) ? Colour(0x000000) : kClear;
  };
}

// Three sample lines: the frame style's sign (solid, dashed, dotted) or, with widths, of growing width.
TShape LineSamples(bool widths) {
  return [widths](float x, float y) {
    if (x < 0.12f || x > 0.88f) return kClear;
    const float rows[3] = {0.26f, 0.52f, 0.78f};
    for (int i = 0; i < 3; ++i) {
      // With widths, the half heights are 0.02, 0.055 and 0.09. The rows are far enough apart that
      // a point is within one of them at most, so the first match can decide.
      const float half = widths ? 0.02f + 0.035f * static_cast<float>(i) : 0.04f;
      if (std::fabs(y - rows[i]) > half) continue;
      const float t = (x - 0.12f) * 32.0f;
      // In pixels of a 32 pixel picture, the second row draws 4 and leaves out 2, and the third
      // draws and leaves out 1.5 each.
      const bool on = widths || i == 0 || (i == 1 ? std::fmod(t, 6.0f) < 4.0f : std::fmod(t, 3.0f) < 1.5f);
      return on ? Colour(0x202020) : kClear;
    }
    return kClear;
  };
}

// A grey box whose one side (0 left, 1 right, 2 top, 3 bottom) is drawn bold.
TShape Side(int side) {
  return [side](float x, float y) {
    const float l = 0.16f, t = 0.16f, r = 0.84f, b = 0.84f;
    // The bold bar is 0.12 thick, three times the thin line, and is asked first so that it covers
    // the thin side beneath it.
    const bool bold = (side == 0 && InRect(x, y, l - 0.06f, t - 0.06f, l + 0.06f, b + 0.06f)) ||
                      (side == 1 && InRect(x, y, r - 0.06f, t - 0.06f, r + 0.06f, b + 0.06f)) ||
                      (side == 2 && InRect(x, y, l - 0.06f, t - 0.06f, r + 0.06f, t + 0.06f)) ||
                      (side == 3 && InRect(x, y, l - 0.06f, b - 0.06f, r + 0.06f, b + 0.06f));
    if (bold) return Colour(0x000000);
    const bool thin = InRect(x, y, l - 0.02f, t - 0.02f, r + 0.02f, b + 0.02f) && !InRect(x, y, l + 0.02f, t + 0.02f, r - 0.02f, b - 0.02f);
    return thin ? Colour(0xA0A0A0) : kClear;
  };
}

// An opaque background (frame 0) or a see-through one (frame 1, a chequer board).
TShape Background(bool transparent) {
  return [transparent](float x, float y) {
    if (!InRect(x, y, 0.1f, 0.1f, 0.9f, 0.9f)) return kClear;
    if (!InRect(x, y, 0.16f, 0.16f, 0.84f, 0.84f)) return Colour(0x404040);
    if (!transparent) return Colour(0x5088C8);
    // Squares of a sixth of the picture, coloured by whether column plus row is even: (0.3, 0.4)
    // is column 1, row 2, sum 3, hence white. The cast cuts off the fraction, which works as a
    // floor because x and y are positive here.
    const bool dark = (static_cast<int>(x * 6.0f) + static_cast<int>(y * 6.0f)) % 2 == 0;
    return dark ? Colour(0xC0C0C0) : Colour(0xFFFFFF);
  };
}

// Text alignment: bars of text left, centred or right (frames 0 to 2), or one bar at the top, the
// middle or the bottom of a box (frames 3 to 5).
TShape TextAlign(int frame) {
  return [frame](float x, float y) {
    if (frame < 3) {
      const float rows[4] = {0.2f, 0.4f, 0.6f, 0.8f};
      const float lengths[4] = {0.8f, 0.5f, 0.7f, 0.4f};
      for (int i = 0; i < 4; ++i) {
        if (std::fabs(y - rows[i]) > 0.05f) continue;
        const float len = lengths[i];
        // The bar starts at 0.1, is centred on 0.5, or ends at 0.9. The second row, 0.5 long,
        // starts at 0.1, 0.25 or 0.4 for the frames 0, 1 and 2.
        const float l = frame == 0 ? 0.1f : frame == 1 ? 0.5f - len / 2 : 0.9f - len;
        return x >= l && x <= l + len ? Colour(0x202020) : kClear;
      }
      return kClear;
    }
    if (!InRect(x, y, 0.08f, 0.08f, 0.92f, 0.92f)) return kClear;
    if (!InRect(x, y, 0.13f, 0.13f, 0.87f, 0.87f)) return Colour(0x808080);
    // Frames 3, 4 and 5 differ only in the height of this one bar inside the box.
    const float row = frame == 3 ? 0.27f : frame == 4 ? 0.5f : 0.73f;
    return std::fabs(y - row) < 0.07f && InRect(x, y, 0.24f, 0.0f, 0.76f, 1.0f) ? Colour(0x202020) : kClear;
  };
}

// One of the nine text positions of a box (3 × row + column: rows top, centre, bottom; columns
// left, centre, right): two short bars of text in that corner, side or middle of a grey frame.
TShape TextPosition(int position) {
  return [position](float x, float y) {
    if (!InRect(x, y, 0.06f, 0.06f, 0.94f, 0.94f)) return kClear;
    if (!InRect(x, y, 0.11f, 0.11f, 0.89f, 0.89f)) return Colour(0x808080);
    const int row = position / 3, column = position % 3;
    const float top = row == 0 ? 0.2f : row == 1 ? 0.4f : 0.6f;
    const float lengths[2] = {0.42f, 0.28f};
    for (int i = 0; i < 2; ++i) {
      const float bar = top + 0.2f * static_cast<float>(i);
      if (std::fabs(y - bar + 0.04f) > 0.06f) continue;
      const float len = lengths[i];
      const float l = column == 0 ? 0.2f : column == 1 ? 0.5f - len / 2 : 0.8f - len;
      return x >= l && x <= l + len ? Colour(0x2050A0) : kClear;
    }
    return kClear;
  };
}

// Text that runs past its box (frame 0), ends in an ellipsis (1) or wraps (2).
TShape TextClip(int frame) {
  return [frame](float x, float y) {
    const bool box = InRect(x, y, 0.2f, 0.1f, 0.8f, 0.9f) && !InRect(x, y, 0.24f, 0.14f, 0.76f, 0.86f);
    // The outline is asked before the text, so the long bar of frame 0 passes behind the box's
    // sides and comes out again on both.
    if (box) return Colour(0xA0A0A0);
    const auto bar = [&](float row, float l, float r) { return std::fabs(y - row) < 0.06f && x >= l && x <= r; };
    switch (frame) {
      case 0: return bar(0.5f, 0.04f, 0.96f) ? Colour(0x202020) : kClear;
      case 1:
        if (bar(0.5f, 0.3f, 0.5f)) return Colour(0x202020);
        for (float dot : {0.58f, 0.65f, 0.72f})
          if (InCircle(x, y, dot, 0.5f, 0.03f)) return Colour(0x202020);
        return kClear;
      default: return bar(0.36f, 0.3f, 0.7f) || bar(0.64f, 0.3f, 0.56f) ? Colour(0x202020) : kClear;
    }
  };
}

// A picture in its place: centred (frame 0), fitted to the box (1) or at the top left (2).
TShape ImageStyle(int frame) {
  return [frame](float x, float y) {
    const bool box = InRect(x, y, 0.04f, 0.04f, 0.96f, 0.96f) && !InRect(x, y, 0.09f, 0.09f, 0.91f, 0.91f);
    if (box) return Colour(0x808080);
    float l = 0.3f, t = 0.3f, size = 0.4f;
    // Frame 1 fills the box with a picture of 0.76; frame 2 keeps the size 0.4 of frame 0 and only
    // moves it to the upper left.
    if (frame == 1) l = t = 0.12f, size = 0.76f;
    if (frame == 2) l = t = 0.12f;
    if (!InRect(x, y, l, t, l + size, t + size)) return kClear;
    // The place within the picture, from 0 to 1, so that the same sun and hill are drawn at any
    // size.
    const float u = (x - l) / size, v = (y - t) / size;
    if (InCircle(u, v, 0.7f, 0.3f, 0.14f)) return Colour(0xF8D030);
    if (InTriangle(u, v, 0.0f, 1.0f, 0.4f, 0.4f, 0.8f, 1.0f)) return Colour(0x3C8C3C);
    return Colour(0xA8D8F8);
  };
}

TShape MenuHeader() {
  return [](float x, float) {
    const float t = x;
    // Each colour channel runs evenly from its left value to 0xE0 at the right, with the fraction
    // dropped. At x = 0.5 the red is 48 + 176 / 2 = 136, or 0x88, and the whole colour is
    // 0x889CBC.
    const auto mix = [t](int a, int b) { return static_cast<uint32_t>(a + (b - a) * t); };
    return Colour((mix(0x30, 0xE0) << 16) | (mix(0x58, 0xE0) << 8) | mix(0x98, 0xE0));
  };
}

// The data tree's: a root box with two branches of boxes joined by lines.
TShape DataTreePicture() {
  return Over({Box(0.08f, 0.08f, 0.36f, 0.3f, 0x3C7CC8), Box(0.44f, 0.4f, 0.72f, 0.6f, 0x2E9E3E),
               Box(0.44f, 0.72f, 0.72f, 0.92f, 0x2E9E3E),
               [](float x, float y) {
                 // The stem starts at the root box's lower edge. The branches, at y = 0.5 and
                 // 0.82, are the middle heights of the two lower boxes and end at their left
                 // edges, so moving a box means moving its line.
                 const bool stem = Near(x, 0.22f, 0.03f) && y >= 0.3f && y <= 0.82f;
                 const bool branch = (Near(y, 0.5f, 0.03f) || Near(y, 0.82f, 0.03f)) && x >= 0.22f && x <= 0.44f;
                 return stem || branch ? Colour(0x404040) : kClear;
               }});
}

// --- The pictures a fresh start asks for before and right after the first login: the program's
// icon, the login banner and the auto-login's splash, and the icons of the model's standard types.

// A shape drawn into the part (l, t, r, b) of the unit square instead of the whole of it.
TShape Placed(TShape shape, float l, float t, float r, float b) {
  return [=](float x, float y) {
    // Needed because a shape may answer a colour beyond its unit square, as MenuHeader does
    // everywhere; without this test it would spill over the rest of the picture.
    if (!InRect(x, y, l, t, r, b)) return kClear;
    // Maps the part back to the unit square, so l must be less than r and t less than b. For the
    // part (0.55, 0, 1, 0.45) the point (0.775, 0.225) becomes (0.5, 0.5).
    return shape((x - l) / (r - l), (y - t) / (b - t));
  };
}

// The look rows' pictures: a box with the edge its row moves (0 left, 1 top) or the extent it sets
// (2 width, 3 height) in red.
TShape BoundsPart(int part) {
  return [part](float x, float y) {
    const bool red = (part == 0 && InRect(x, y, 0.16f, 0.2f, 0.28f, 0.8f)) ||
                     (part == 1 && InRect(x, y, 0.2f, 0.16f, 0.8f, 0.28f)) ||
                     (part == 2 && OnSegments(x, y, {{0.26f, 0.5f, 0.74f, 0.5f}, {0.26f, 0.5f, 0.38f, 0.4f},
                                                     {0.26f, 0.5f, 0.38f, 0.6f}, {0.74f, 0.5f, 0.62f, 0.4f},
                                                     {0.74f, 0.5f, 0.62f, 0.6f}}, 0.045f)) ||
                     (part == 3 && OnSegments(x, y, {{0.5f, 0.26f, 0.5f, 0.74f}, {0.5f, 0.26f, 0.4f, 0.38f},
                                                     {0.6f, 0.38f, 0.5f, 0.26f}, {0.5f, 0.74f, 0.4f, 0.62f},
                                                     {0.6f, 0.62f, 0.5f, 0.74f}}, 0.045f));
    if (red) return Colour(0xD03020);
    const bool box = InRect(x, y, 0.18f, 0.18f, 0.82f, 0.82f) && !InRect(x, y, 0.23f, 0.23f, 0.77f, 0.77f);
    return box ? Colour(0x707070) : kClear;
  };
}

// The font style buttons' letters: a bold B, a slanted I, an underlined U.
TShape StyleLetter(char letter) {
  return [letter](float x, float y) {
    bool on = false;
    if (letter == 'B')
      on = OnSegments(x, y, {{0.3f, 0.15f, 0.3f, 0.85f}, {0.3f, 0.15f, 0.58f, 0.15f}, {0.58f, 0.15f, 0.68f, 0.31f},
                             {0.68f, 0.31f, 0.58f, 0.48f}, {0.3f, 0.48f, 0.62f, 0.48f}, {0.62f, 0.48f, 0.74f, 0.66f},
                             {0.74f, 0.66f, 0.62f, 0.85f}, {0.62f, 0.85f, 0.3f, 0.85f}}, 0.09f);
    else if (letter == 'I')
      on = OnSegments(x, y, {{0.6f, 0.15f, 0.42f, 0.85f}, {0.46f, 0.15f, 0.74f, 0.15f}, {0.28f, 0.85f, 0.56f, 0.85f}},
                      0.05f);
    else
      on = OnSegments(x, y, {{0.3f, 0.12f, 0.3f, 0.6f}, {0.7f, 0.12f, 0.7f, 0.6f}, {0.3f, 0.6f, 0.42f, 0.72f},
                             {0.42f, 0.72f, 0.58f, 0.72f}, {0.58f, 0.72f, 0.7f, 0.6f}, {0.2f, 0.88f, 0.8f, 0.88f}},
                      0.05f);
    return on ? Colour(0x202020) : kClear;
  };
}

// A letter with its grey shadow below and to the right.
TShape ShadowedLetter() {
  TShape letter = Placed(LetterA(), 0.04f, 0.04f, 0.84f, 0.84f);
  TShape shade = Placed(LetterA(), 0.16f, 0.16f, 0.96f, 0.96f);
  return [=](float x, float y) {
    if (letter(x, y).a > 0) return letter(x, y);
    return shade(x, y).a > 0 ? Colour(0x909090) : kClear;
  };
}

// A zero struck through: zero values shown as empty text.
TShape HiddenZero() {
  return [](float x, float y) {
    if (SegmentDistance(x, y, 0.2f, 0.85f, 0.8f, 0.15f) < 0.06f) return Colour(0xD03020);
    const float dx = (x - 0.5f) / 0.26f, dy = (y - 0.5f) / 0.38f;
    const float d = dx * dx + dy * dy;
    return d <= 1.0f && d >= 0.55f ? Colour(0x202020) : kClear;
  };
}

// The program's mark: a white ring with a tail, a "Q", on a blue rounded square.
TShape ProgramMark() {
  return [](float x, float y) {
    const float d = std::sqrt((x - 0.47f) * (x - 0.47f) + (y - 0.45f) * (y - 0.45f));
    // The tail starts inside the ring's hole, 0.17 from its middle, and so crosses the ring from
    // within.
    if ((d < 0.3f && d > 0.18f) || SegmentDistance(x, y, 0.58f, 0.58f, 0.8f, 0.82f) < 0.07f) return Colour(0xFFFFFF);
    return kClear;
  };
}

TShape ProgramIcon() {
  const TShape mark = ProgramMark();
  return [mark](float x, float y) {
    // The nearest point of the inner square from 0.2 to 0.8. Keeping what lies within 0.16 of it
    // gives a square from 0.04 to 0.96 with round corners: (0.1, 0.1) is 0.14 away and on the rim,
    // (0.05, 0.05) is 0.21 away and clear.
    const float cx = std::clamp(x, 0.2f, 0.8f), cy = std::clamp(y, 0.2f, 0.8f);
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    if (d > 0.16f) return kClear;
    if (d > 0.12f) return Colour(0x17306A);
    if (const TRgba m = mark(x, y); m.a > 0) return m;
    // Falls from 128 at the top to 48 at the bottom, so red and green fade downwards while blue
    // stays at 0xD0.
    const auto shade = static_cast<uint32_t>(0x30 + 0x50 * (1 - y));
    return Colour((shade / 3) << 16 | (shade + 0x20) << 8 | 0xD0);
  };
}

// A band from deep to lighter blue, top to bottom, with the shapes over it.
TShape BlueBand(std::vector<TShape> over) {
  const TShape front = Over(std::move(over));
  return [front](float x, float y) {
    if (const TRgba c = front(x, y); c.a > 0) return c;
    // The band answers at every point, which makes the picture opaque and leaves nothing to see
    // behind it. It runs from 0x184898 at the top to 0x4A86C8 at the bottom.
    const auto mix = [y](int a, int b) { return static_cast<uint32_t>(a + (b - a) * y); };
    return Colour((mix(0x18, 0x4A) << 16) | (mix(0x48, 0x86) << 8) | mix(0x98, 0xC8));
  };
}

TShape Clock() {
  return [](float x, float y) {
    if (!InCircle(x, y, 0.5f, 0.5f, 0.42f)) return kClear;
    if (!InCircle(x, y, 0.5f, 0.5f, 0.35f)) return Colour(0x2858C8);
    if (SegmentDistance(x, y, 0.5f, 0.5f, 0.5f, 0.24f) < 0.05f || SegmentDistance(x, y, 0.5f, 0.5f, 0.7f, 0.58f) < 0.05f)
      return Colour(0x202020);
    return Colour(0xFFFFFF);
  };
}

// A gear: a ring with six teeth round a hole.
TShape Gear() {
  return [](float x, float y) {
    const float dx = x - 0.5f, dy = y - 0.5f, d = std::sqrt(dx * dx + dy * dy);
    // The angle in sixths of a turn, from -3 to 3. The first half of each sixth is a tooth, 30
    // degrees wide; floor also handles the negative half, -2.75 giving 0.25.
    const float a = std::atan2(dy, dx) * 6.0f / 6.2831853f;
    const bool tooth = d < 0.44f && a - std::floor(a) < 0.5f;
    // The dark rim is drawn only between the teeth, so that no line separates a tooth from the
    // body.
    if ((d < 0.33f || tooth) && d > 0.13f) return d > 0.29f && !tooth ? Colour(0x404040) : Colour(0x909090);
    return kClear;
  };
}

// A yellow ruler lying across with its marks.
TShape Ruler() {
  return [](float x, float y) {
    const float u = (x + y) / 1.4142f, v = (y - x) / 1.4142f;  // along and across the ruler
    if (std::fabs(v) > 0.16f || u < 0.12f || u > 1.3f) return kClear;
    if (std::fabs(v) > 0.13f) return Colour(0x806010);
    // One mark for each 0.1 along the ruler, a quarter of that wide. At u = 0.33 step is 2.1 and
    // its fraction 0.1, so a mark is drawn, but only on the side where v is below -0.02, the upper
    // right one.
    const float step = (u - 0.12f) / 0.1f;
    if (v < -0.02f && step - std::floor(step) < 0.25f) return Colour(0x303030);
    return Colour(0xF8D030);
  };
}

// A number sign: numbers.
TShape NumberSign() {
  return [](float x, float y) {
    const bool stroke = OnSegments(x, y,
                                   {{0.42f, 0.14f, 0.32f, 0.86f},
                                    {0.68f, 0.14f, 0.58f, 0.86f},
                                    {0.16f, 0.36f, 0.86f, 0.36f},
                                    {0.14f, 0.64f, 0.84f, 0.64f}},
                                   0.06f);
    return stroke ? Colour(0x2858C8) : kClear;
  };
}

// A bookmark: a red ribbon with a notch.
TShape Bookmark() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.28f, 0.08f, 0.72f, 0.92f)) return kClear;
    // The notch's base lies at 0.93, just below the ribbon's end at 0.92, so that the cut is open
    // at the bottom.
    if (InTriangle(x, y, 0.28f, 0.93f, 0.72f, 0.93f, 0.5f, 0.7f)) return kClear;
    return InRect(x, y, 0.33f, 0.08f, 0.67f, 0.92f) ? Colour(0xD03020) : Colour(0x701810);
  };
}

// A wooden crate: a box with a cross brace.
TShape Crate() {
  return [](float x, float y) {
    if (!InRect(x, y, 0.12f, 0.12f, 0.88f, 0.88f)) return kClear;
    const bool brace = !InRect(x, y, 0.18f, 0.18f, 0.82f, 0.82f) || SegmentDistance(x, y, 0.18f, 0.18f, 0.82f, 0.82f) < 0.05f ||
                       SegmentDistance(x, y, 0.82f, 0.18f, 0.18f, 0.82f) < 0.05f;
    return brace ? Colour(0x704010) : Colour(0xD09050);
  };
}

// A camera: a dark body with a round lens and a flash window.
TShape Camera() {
  return [](float x, float y) {
    const float d = std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.56f) * (y - 0.56f));
    if (d < 0.1f) return Colour(0x90C8F0);
    if (d < 0.2f) return Colour(0x202020);
    if (d < 0.24f) return Colour(0xB0B0B0);
    if (InRect(x, y, 0.66f, 0.34f, 0.8f, 0.42f)) return Colour(0xF0F0A0);
    if (InRect(x, y, 0.08f, 0.3f, 0.92f, 0.84f)) return Colour(0x505A64);
    if (InRect(x, y, 0.34f, 0.18f, 0.62f, 0.3f)) return Colour(0x505A64);
    return kClear;
  };
}

// The types of the model's standard type tree, by their icon names (the "types" folder).
std::vector<std::pair<std::string, std::vector<TShape>>> TypeIcons() {
  const TShape check = [](float x, float y) { return Check(x, y, 0.1f) ? Colour(0x209030) : kClear; };
  const TShape arrow = RightArrow(0.12f, 0.9f, 0.5f, 0x2858C8);
  // The names are the keys under which the pictures are found and stored. They are compared byte
  // for byte, so capitals, spaces and the folder part must stay as they are.
  return {
      {"types\\NUMBERS 41", {NumberSign()}},
      {"types\\bookmark", {Bookmark()}},
      {"types\\classes", {ClassTree()}},
      {"types\\clock", {Clock()}},
      {"types\\colors", {Palette()}},
      {"types\\create_child_class", {Over({Placed(Plus(0x30A040), 0.5f, 0.5f, 1.0f, 1.0f), Box(0.1f, 0.1f, 0.7f, 0.7f, 0x60A0E0)})}},
      {"types\\create_class", {Box(0.16f, 0.16f, 0.84f, 0.84f, 0xF0C040)}},
      {"types\\date", {Calendar()}},
      {"types\\font", {LetterA()}},
      {"types\\fonts", {Over({Placed(LetterA(), 0.0f, 0.0f, 0.7f, 0.7f), Placed(LetterA(), 0.35f, 0.35f, 1.0f, 1.0f)})}},
      {"types\\form_obj", {Window(0.08f, 0.1f, 0.92f, 0.9f)}},
      {"types\\kalarm", {Over({Placed(Bell(), 0.55f, 0.0f, 1.0f, 0.45f), Clock()})}},
      {"types\\karm", {Bell()}},
      {"types\\kruler", {Ruler()}},
      {"types\\kthememgr", {Tag()}},
      {"types\\ksokoban", {Crate()}},
      {"types\\list", {Over({Lines(0.26f, 0.62f, {0.36f, 0.5f, 0.64f, 0.78f}, 0x606060), Sheet(0.14f, 0.06f, 0.78f, 0.94f, 0xFFFFFF)})}},
      {"types\\metric", {Over({Lines(0.2f, 0.8f, {0.84f}, 0x303030), Placed(LetterA(), 0.1f, 0.0f, 0.9f, 0.8f)})}},
      {"types\\network", {Over({Placed(Globe(), 0.45f, 0.45f, 1.0f, 1.0f), Calendar()})}},
      {"types\\nfs_unmount", {ChainLinks()}},
      {"types\\ok", {check}},
      {"types\\package_system", {Gear()}},
      {"types\\unit_count", {Over({Placed(NumberSign(), 0.5f, 0.5f, 1.0f, 1.0f), Calendar()})}},
      {"types\\vector_active_right", {arrow}},
  };
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& DefaultSystemPictures() {
  static const std::vector<std::pair<std::string, std::string>> pictures = [] {
    auto cell = [](int32_t w, int32_t h, const std::vector<TShape>& frames) {
      const TCellHolder holder = DrawPictureCell(w, h, frames);
      return std::string(reinterpret_cast<const char*>(holder.get()), static_cast<size_t>(CellSize(holder.get())));
    };
    const TShape clipboard = [](float x, float y) {
      if (InRect(x, y, 0.36f, 0.06f, 0.64f, 0.2f)) return Colour(0x505050);
      if (!InRect(x, y, 0.16f, 0.12f, 0.84f, 0.94f)) return kClear;
      return InRect(x, y, 0.22f, 0.2f, 0.78f, 0.88f) ? Colour(0xFFFFFF) : Colour(0x9C6A30);
    };
    auto frames = [](int32_t count, const std::function<TShape(int)>& shape) {
      std::vector<TShape> list;
      for (int i = 0; i < count; ++i) list.push_back(shape(i));
      return list;
    };
    const TShape red_cross = RoundSign(0xC83228, [](float x, float y) { return Cross(x, y, 0.07f); });
    std::vector<std::pair<std::string, std::string>> list{
        {"accessuser", cell(32, 32, {Over({Key(), Person(0x3C7CC8)})})},
        {"add", cell(32, 32, {Plus(0x30A040)})},
        {"apply", cell(32, 32, {RoundSign(0x2E9E3E, [](float x, float y) { return Check(x, y, 0.07f); })})},
        {"attribute", cell(32, 32, {Tag()})},
        {"base", cell(32, 32, {Cylinder()})},
        {"bell", cell(32, 32, {Bell()})},
        {"button", cell(32, 32, {PushButton()})},
        {"calc", cell(32, 32, {Calculator()})},
        {"cancel", cell(32, 32, {red_cross})},
        {"checkbox", cell(16, 16, {CheckBox(false), CheckBox(true)})},
        {"classes", cell(32, 32, {ClassTree()})},
        // The wizards' banners: a relation to make, a data source (a table of rows).
        {"create_relation", cell(32, 32, {Over({Placed(Plus(0x30A040), 0.5f, 0.5f, 1.0f, 1.0f),
                                                Placed(ChainLinks(), 0.0f, 0.0f, 0.78f, 0.78f)})})},
        {"date", cell(32, 32, {Calendar()})},
        {"ds", cell(32, 32, {Over({Lines(0.26f, 0.74f, {0.38f, 0.54f, 0.7f}, 0x2060A0),
                                   Box(0.16f, 0.14f, 0.84f, 0.86f, 0xD8E8F8)})})},
        {"delete", cell(32, 32, {red_cross})},
        {"design", cell(32, 32, {SetSquare()})},
        {"designer", cell(32, 32, {Over({Pencil(), Person(0xE09030)})})},
        {"desktop", cell(32, 32, {Monitor()})},
        {"down", cell(32, 32, {BlockArrow(1)})},
        {"down2", cell(32, 32, {DoubleDown()})},
        {"arrows\\down", cell(32, 32, {BlockArrow(1)})},
        // Back to an earlier state (a document's rollback).
        {"arrows\\reference", cell(32, 32, {NavArrow(false, false)})},
        {"execution", cell(32, 32, {PlayTriangle()})},
        {"fileopen", cell(32, 32, {Over({Folder(), Sheet(0.3f, 0.08f, 0.78f, 0.6f, 0xFFFFFF)})})},
        {"filesave", cell(32, 32, {FloppyDisk()})},
        {"filter", cell(32, 32, {Funnel()})},
        {"edit", cell(32, 32, {Over({Pencil(), Sheet(0.1f, 0.06f, 0.72f, 0.94f, 0xFFFFFF)})})},
        {"editcopy", cell(32, 32, {Over({Lines(0.42f, 0.78f, {0.5f, 0.62f, 0.74f}, 0x808080),
                                         Sheet(0.32f, 0.32f, 0.88f, 0.94f, 0xFFFFFF),
                                         Sheet(0.1f, 0.06f, 0.64f, 0.68f, 0xF0F0F0)})})},
        {"editpaste", cell(32, 32, {Over({Lines(0.3f, 0.7f, {0.42f, 0.54f, 0.66f, 0.78f}, 0x808080), clipboard})})},
        {"camera_unmount", cell(32, 32, {Camera()})},
        {"eraser", cell(32, 32, {Eraser()})},
        {"exit", cell(32, 32, {Over({RightArrow(0.42f, 0.96f, 0.5f, 0x2E9E3E), Door()})})},
        {"folder", cell(32, 32, {Folder()})},
        {"font", cell(32, 32, {LetterA()})},
        {"form", cell(32, 32, {Window(0.08f, 0.1f, 0.92f, 0.9f)})},
        {"forms", cell(32, 32, {Over({Window(0.3f, 0.32f, 0.96f, 0.94f), Window(0.04f, 0.06f, 0.7f, 0.68f)})})},
        {"globalvar", cell(32, 32, {Globe()})},
        {"grid", cell(32, 32, {Table()})},
        {"idea", cell(32, 32, {Bulb()})},
        {"image", cell(32, 32, {Landscape()})},
        {"image_style", cell(16, 16, frames(3, ImageStyle))},
        {"internal_ref", cell(32, 32, {ChainLinks()})},
        {"left", cell(16, 16, {NavArrow(false, false)})},
        {"left_fast", cell(16, 16, {NavArrow(false, true)})},
        {"line_style", cell(32, 32, {LineSamples(false)})},
        {"line_styles", cell(64, 12, frames(7, LineStyle))},
        {"line_width", cell(32, 32, {LineSamples(true)})},
        {"line_widths", cell(64, 12, frames(6, LineWidth))},
        {"logout", cell(32, 32, {Over({RightArrow(0.5f, 0.98f, 0.74f, 0xC83228), Person(0x808080)})})},
        {"menuheader", cell(32, 32, {MenuHeader()})},
        {"new", cell(32, 32, {Over({Star(), Sheet(0.14f, 0.06f, 0.78f, 0.94f, 0xFFFFFF)})})},
        {"newline", cell(32, 32, {LineFeedSign(true)})},
        {"newline_off", cell(32, 32, {LineFeedSign(false)})},
        {"ok", cell(32, 32, {[](float x, float y) { return Check(x, y, 0.09f) ? Colour(0x209030) : kClear; }})},
        {"place", cell(32, 32, {Pin()})},
        {"printer", cell(32, 32, {Printer()})},
        {"radio", cell(16, 16, {Radio(false), Radio(true)})},
        {"ref16", cell(16, 16, {ChainLinks()})},
        {"right", cell(16, 16, {NavArrow(true, false)})},
        {"right_fast", cell(16, 16, {NavArrow(true, true)})},
        {"sides", cell(16, 16, frames(4, Side))},
        {"text_align", cell(16, 16, frames(6, TextAlign))},
        {"text_clip", cell(16, 16, frames(3, TextClip))},
        // The property editors' pictures: the nine text positions, the palette and the font size.
        {"format-up-left", cell(32, 32, {TextPosition(0)})},
        {"format-up-center", cell(32, 32, {TextPosition(1)})},
        {"format-up-right", cell(32, 32, {TextPosition(2)})},
        {"format-left", cell(32, 32, {TextPosition(3)})},
        {"format-center", cell(32, 32, {TextPosition(4)})},
        {"format-right", cell(32, 32, {TextPosition(5)})},
        {"format-down-left", cell(32, 32, {TextPosition(6)})},
        {"format-down-center", cell(32, 32, {TextPosition(7)})},
        {"format-down-right", cell(32, 32, {TextPosition(8)})},
        {"colors", cell(32, 32, {Palette()})},
        {"prop_font_size", cell(32, 32, {Over({Placed(LetterA(), 0.42f, 0.1f, 0.98f, 0.9f), Placed(LetterA(), 0.02f, 0.5f, 0.4f, 0.9f)})})},
        {"transparent", cell(16, 16, {Background(false), Background(true)})},
        // The look and field rows' pictures: the bounds, the font styles, the shadow, hidden zeros.
        {"prop_left", cell(32, 32, {BoundsPart(0)})},
        {"prop_top", cell(32, 32, {BoundsPart(1)})},
        {"prop_width", cell(32, 32, {BoundsPart(2)})},
        {"prop_height", cell(32, 32, {BoundsPart(3)})},
        {"format-text-bold", cell(32, 32, {StyleLetter('B')})},
        {"format-text-italic", cell(32, 32, {StyleLetter('I')})},
        {"format-text-underline", cell(32, 32, {StyleLetter('U')})},
        {"shadow", cell(32, 32, {ShadowedLetter()})},
        {"hide_zero", cell(32, 32, {HiddenZero()})},
        {"tree_status", cell(11, 11, {TreeButton(false), TreeButton(true)})},
        {"unit", cell(32, 32, {Box(0.2f, 0.2f, 0.8f, 0.8f, 0x60A0E0)})},
        {"up", cell(32, 32, {BlockArrow(0)})},
        {"user", cell(32, 32, {Person(0x3C7CC8)})},
        {"view", cell(32, 32, {Magnifier()})},
        {"visualeditor", cell(32, 32, {Palette()})},
        {"warning", cell(32, 32, {WarningSign()})},
        {"whatsthis", cell(32, 32, {WhatsThis()})},
        // The data tree's pictures: the tree, a list of objects, a scroll of rows, a caption, an object.
        {"tree", cell(32, 32, {DataTreePicture()})},
        {"list", cell(32, 32, {Over({Lines(0.3f, 0.8f, {0.3f, 0.5f, 0.7f}, 0x404040), Box(0.14f, 0.26f, 0.22f, 0.34f, 0x3C7CC8),
                                     Box(0.14f, 0.46f, 0.22f, 0.54f, 0x3C7CC8), Box(0.14f, 0.66f, 0.22f, 0.74f, 0x3C7CC8)})})},
        {"scroll", cell(32, 32, {Over({Lines(0.26f, 0.7f, {0.34f, 0.48f, 0.62f}, 0x606060), Sheet(0.14f, 0.08f, 0.86f, 0.92f, 0xFFF4D0)})})},
        {"caption", cell(32, 32, {LetterA()})},
        {"object", cell(32, 32, {Box(0.18f, 0.18f, 0.82f, 0.82f, 0xE0A040)})},
        // The relation page's pictures: the direction of a relation end (forward, backward) and
        // the button of an end's sortings (a list with a down arrow beside it).
        {"vector_active_right", cell(32, 32, {RightArrow(0.08f, 0.92f, 0.5f, 0x2858C8)})},
        {"vector_active_left", cell(32, 32, {[arrow = RightArrow(0.08f, 0.92f, 0.5f, 0x2858C8)](float x, float y) {
           return arrow(1.0f - x, y);
         }})},
        {"list2", cell(32, 32, {Over({Placed(BlockArrow(1), 0.56f, 0.2f, 1.0f, 0.86f),
                                      Lines(0.26f, 0.58f, {0.3f, 0.5f, 0.7f}, 0x404040),
                                      Box(0.08f, 0.26f, 0.16f, 0.34f, 0x3C7CC8), Box(0.08f, 0.46f, 0.16f, 0.54f, 0x3C7CC8),
                                      Box(0.08f, 0.66f, 0.16f, 0.74f, 0x3C7CC8)})})},
    };
    // The class constructor's actions and fields: a class box with what the action adds (a plus, a
    // child box below, a chain of the relation kind), the analytic's sum sign, the functional's "f".
    {
      const TShape cls = Box(0.12f, 0.12f, 0.62f, 0.62f, 0xF0C040);
      const TShape add = Placed(Plus(0x30A040), 0.5f, 0.5f, 1.0f, 1.0f);
      auto with_chain = [&](uint32_t fill) {
        return Over({Placed(ChainLinks(), 0.3f, 0.3f, 1.0f, 1.0f), Box(0.04f, 0.04f, 0.5f, 0.5f, fill)});
      };
      const TShape function_sign = [](float x, float y) {
        const bool f = OnSegments(x, y, {{0.42f, 0.86f, 0.52f, 0.18f}, {0.52f, 0.18f, 0.72f, 0.14f}, {0.3f, 0.44f, 0.66f, 0.44f}}, 0.06f);
        return f ? Colour(0x2060A0) : kClear;
      };
      list.insert(list.end(), {
          {"create_class", cell(32, 32, {Over({add, cls})})},
          {"create_child_class", cell(32, 32, {Over({add, Box(0.36f, 0.5f, 0.72f, 0.86f, 0x60A0E0), Box(0.08f, 0.06f, 0.44f, 0.42f, 0xF0C040)})})},
          {"create_slave_class", cell(32, 32, {Over({add, Box(0.06f, 0.5f, 0.42f, 0.86f, 0x60A0E0), Placed(ChainLinks(), 0.2f, 0.2f, 0.7f, 0.7f),
                                                     Box(0.5f, 0.06f, 0.86f, 0.42f, 0xF0C040)})})},
          {"create_2parent", cell(32, 32, {Over({Box(0.32f, 0.56f, 0.68f, 0.92f, 0x60A0E0), Box(0.04f, 0.06f, 0.4f, 0.42f, 0xF0C040),
                                                 Box(0.6f, 0.06f, 0.96f, 0.42f, 0xF0C040)})})},
          {"create_ref1", cell(32, 32, {with_chain(0x60A0E0)})},
          {"create_ref2", cell(32, 32, {with_chain(0x2E9E3E)})},
          {"create_ref3", cell(32, 32, {with_chain(0xE09030)})},
          {"connect_interface", cell(32, 32, {Over({Box(0.3f, 0.3f, 0.7f, 0.7f, 0x60A0E0), Box(0.08f, 0.08f, 0.92f, 0.92f, 0xF0C040)})})},
          {"create_interface", cell(32, 32, {Over({Box(0.3f, 0.3f, 0.7f, 0.7f, 0x60A0E0), Box(0.08f, 0.08f, 0.92f, 0.92f, 0xF0C040)})})},
          {"create_peer_to_peer", cell(32, 32, {Over({Placed(ChainLinks(), 0.2f, 0.2f, 0.8f, 0.8f), Box(0.02f, 0.02f, 0.38f, 0.38f, 0xF0C040),
                                                      Box(0.62f, 0.62f, 0.98f, 0.98f, 0xF0C040)})})},
          {"role", cell(32, 32, {Person(0xE09030)})},
          {"configure", cell(32, 32, {Gear()})},
          {"function", cell(32, 32, {function_sign})},
          {"func_analytic_equal", cell(32, 32, {Over({[](float x, float y) {
                                                        const bool sigma = OnSegments(x, y, {{0.24f, 0.16f, 0.76f, 0.16f}, {0.24f, 0.16f, 0.54f, 0.5f},
                                                                                             {0.54f, 0.5f, 0.24f, 0.84f}, {0.24f, 0.84f, 0.76f, 0.84f}}, 0.06f);
                                                        return sigma ? Colour(0x2060A0) : kClear;
                                                      }})})},
          {"up2", cell(32, 32, {BlockArrow(0)})},
      });
    }
    // The start's pictures, kept apart from the controls' ones above.
    list.push_back({"ext\\login", cell(256, 56, {BlueBand({Placed(Over({Key(), Person(0x3C7CC8)}), 0.04f, 0.08f, 0.22f, 0.92f),
                                                          Placed(ProgramMark(), 0.76f, 0.06f, 0.97f, 0.94f)})})});
    list.push_back({"ext\\splash", cell(320, 200, {BlueBand({Placed(ProgramIcon(), 0.3f, 0.1f, 0.7f, 0.74f)})})});
    list.push_back({"mainicon", cell(32, 32, {ProgramIcon()})});
    // The states of a form's histories in two configurations: not comparable, equal, older (newer is
    // "up2", the class constructor's arrow above).
    {
      const auto down_chevrons = [](uint32_t colour) -> TShape {
        return [colour](float x, float y) {
          const bool upper = InTriangle(x, y, 0.12f, 0.1f, 0.88f, 0.1f, 0.5f, 0.48f);
          const bool lower = InTriangle(x, y, 0.12f, 0.5f, 0.88f, 0.5f, 0.5f, 0.9f);
          return upper || lower ? Colour(colour) : kClear;
        };
      };
      list.push_back({"question2", cell(32, 32, {WhatsThis()})});
      list.push_back({"equal", cell(32, 32, {[](float x, float y) {
                                       return InRect(x, y, 0.18f, 0.28f, 0.82f, 0.42f) || InRect(x, y, 0.18f, 0.58f, 0.82f, 0.72f)
                                                  ? Colour(0x2060A0)
                                                  : kClear;
                                     }})});
      list.push_back({"down2_red", cell(32, 32, {down_chevrons(0xC83228)})});
    }
    // The object map's pictures: the map itself as four blocks laid out freely, and a report field
    // (a framed text line) for the map's decoration labels.
    {
      list.push_back({"ksirtet", cell(32, 32, {[](float x, float y) {
                                        if (InRect(x, y, 0.08f, 0.1f, 0.46f, 0.44f)) return Colour(0x3C7CC8);
                                        if (InRect(x, y, 0.54f, 0.1f, 0.92f, 0.44f)) return Colour(0xE0A020);
                                        if (InRect(x, y, 0.08f, 0.56f, 0.46f, 0.9f)) return Colour(0x30A040);
                                        if (InRect(x, y, 0.54f, 0.56f, 0.92f, 0.9f)) return Colour(0xC83228);
                                        return kClear;
                                      }})});
      list.push_back({"rep_field", cell(32, 32, {[](float x, float y) {
                                          if (!InRect(x, y, 0.06f, 0.26f, 0.94f, 0.74f)) return kClear;
                                          if (!InRect(x, y, 0.12f, 0.32f, 0.88f, 0.68f)) return Colour(0x505050);
                                          return InRect(x, y, 0.2f, 0.44f, 0.7f, 0.56f) ? Colour(0x2060A0) : Colour(0xFFFFFF);
                                        }})});
    }
    for (auto& [name, shapes] : TypeIcons()) list.push_back({name, cell(16, 16, shapes)});
    std::sort(list.begin(), list.end());
    return list;
  }();
  return pictures;
}

namespace {

// Needs at least 4 bytes. The length given to CellCreate is the string's less 4, while the copy
// starts at the cell's very beginning and so also replaces the first four bytes with the stored
// ones. The caller owns the result.
PCell CellOfBytes(const std::string& bytes) {
  PCell cell = CellCreate(0, nullptr, static_cast<int32_t>(bytes.size()) - 4);
  std::memcpy(cell, bytes.data(), bytes.size());
  return cell;
}

}  // namespace

TCellHolder DefaultPictureCell(std::string_view name) {
  const auto& pictures = DefaultSystemPictures();
  const auto it = std::lower_bound(pictures.begin(), pictures.end(), name,
                                   [](const auto& picture, std::string_view n) { return picture.first < n; });
  return TCellHolder(it != pictures.end() && it->first == name ? CellOfBytes(it->second) : nullptr);
}

// Answers how many pictures were written, not how many the store holds afterwards; names already
// present are not counted.
int32_t InstallDefaultPictures(TImageCustomStore& store) {
  int32_t written = 0;
  for (const auto& [name, bytes] : DefaultSystemPictures()) {
    // The picture is read in full just to learn whether it exists, and the holder takes the cell
    // so that it is released again on either path.
    if (TCellHolder existing(store.TryReadImage(name)); existing.get() != nullptr) continue;  // the user's picture stays
    // The list holds plain bytes, so a cell is made for each write. get() only lends it to the
    // store; the holder still owns it after the call.
    TCellHolder cell(CellOfBytes(bytes));
    store.WriteImage(cell.get(), name);
    ++written;
  }
  return written;
}

}  // namespace qx
