/*
 * Paints the backgrounds and frames of controls in thirteen interchangeable looks and keeps one
 * skin object per kind in a process-wide list. A caller gets a skin by its kind number, sets the
 * colours, binds a canvas with BeginPaint, fills the background, draws the frame and unbinds with
 * EndPaint; GetInnerRect tells, without a canvas, how much room the frame leaves for the content.
 * As controls share the skin of a kind, its colours, bound canvas and cached bitmaps are shared
 * state, and the caches are checked against the current colours before use. Rectangles are
 * half-open: the last painted column is Right - 1 and the last row Bottom - 1.
 */
#include "controls/core/skins.h"

#include <algorithm>
#include <cmath>

#include "foundation/cells/errors.h"
#include "foundation/graphics/colors.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

// ColorToRGB turns system colours into real ones, and the mask drops the top byte, so the results
// can be compared and split into channels.
uint32_t Rgb(uint32_t c) { return ColorToRGB(static_cast<TColor>(c)) & 0xFFFFFFu; }
// nearbyint follows the current rounding mode, which by default takes halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }
uint8_t Byte(uint32_t c, int shift) { return static_cast<uint8_t>((c >> shift) & 0xFF); }

void SetBitmapPixel(TBitmap& bitmap, int x, int y, uint32_t c) {
  // A colour keeps red in its low byte while the 32-bit scan line stores blue first, hence the
  // reversed order. The fourth byte is set to opaque.
  uint8_t* p = bitmap.ScanLine(y) + x * 4;
  p[0] = Byte(c, 16);
  p[1] = Byte(c, 8);
  p[2] = Byte(c, 0);
  p[3] = 255;
}

// The 8-pixel dash patterns of the styles 1-4, pixel 1 in the frame colour.
const char* DashPattern(TFrameStyle style) {
  // The string must be exactly 8 characters long, because DashedLine indexes it modulo 8. The
  // default branch serves the fourth dashed style; solid, raised and sunken frames do not get this
  // far.
  switch (style) {
    case fsDot: return "10101010";
    case fsDash: return "11110000";
    case fsLongDash: return "11111100";
    default: return "11110110";
  }
}

}  // namespace

// The steps build on each other, so their order matters: the hot shift comes first, then the focus
// blend towards the highlight, and the disabled blend towards grey last, over whatever the others
// gave. The weight scales the focus blend alone: 1.0 asks for an amount of 200, 0.5 for 100 and
// 0.0 for none.
uint32_t StateColor(uint32_t colour, uint8_t state, double weight, uint32_t highlight) {
  uint32_t c = Rgb(colour);
  if (state & kSkinHot) c = ColorShift(c, 20);
  if (state & kSkinFocused) c = BlendColors(c, highlight, RoundHalfEven(weight * 200));
  if (state & kSkinDisabled) c = BlendColors(c, 0xC0C0C0, 100);
  return c;
}

void FillGradientColumn(uint32_t top, uint32_t bottom, TBitmap& bitmap) {
  const int h = bitmap.Height();
  top = Rgb(top);
  bottom = Rgb(bottom);
  // Row 0 has the top colour exactly, while the last row stops one step short of the bottom
  // colour. With a channel going from 0 to 80 over 40 rows the step is 2, so row 39 gets 78.
  for (int y = 0; y < h; ++y) {
    uint32_t c = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double t = Byte(top, shift), b = Byte(bottom, shift);
      c |= static_cast<uint32_t>(ClampByte(RoundHalfEven(t + (b - t) / h * y))) << shift;
    }
    for (int x = 0; x < bitmap.Width(); ++x) SetBitmapPixel(bitmap, x, y, c);
  }
}

void FillGradient(TCanvas& canvas, const TRect& rect, uint32_t top, uint32_t bottom) {
  const int h = std::max(rect.Bottom - rect.Top, 0);
  // At most 256 bands are painted, as a channel has no more than 256 values. A lower rectangle
  // gets one band per row, and an empty or inverted one gets n = 0, which skips the loop and its
  // divisions.
  const int n = h > 255 ? 256 : h;
  top = Rgb(top);
  bottom = Rgb(bottom);
  for (int i = 0; i < n; ++i) {
    uint32_t c = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double t = Byte(top, shift), b = Byte(bottom, shift);
      c |= static_cast<uint32_t>(ClampByte(RoundHalfEven(t + (b - t) / n * i))) << shift;
    }
    const double band = static_cast<double>(h) / n;
    canvas.Brush()->SetColor(static_cast<TColor>(c));
    // A band ends at the same rounded value where the next one starts, so there are neither gaps
    // nor overlaps. For a height of 600 a band is 2.34375 rows: the first covers rows 0 to 1, the
    // second rows 2 to 4.
    canvas.FillRect({rect.Left, RoundHalfEven(rect.Top + i * band), rect.Right, RoundHalfEven(rect.Top + (i + 1) * band)});
  }
}

// One pixel of width is enough because the column is stretched over the button when painted. A
// pressed button swaps the two shifts, so the gradient runs the other way.
std::unique_ptr<TBitmap> MakeButtonGradient(uint32_t colour, bool pressed) {
  auto bitmap = std::make_unique<TBitmap>(1, 40);
  FillGradientColumn(ColorShift(Rgb(colour), pressed ? -5 : 20), ColorShift(Rgb(colour), pressed ? 20 : -5), *bitmap);
  return bitmap;
}

// --- TCustomSkin ---

TCustomSkin::~TCustomSkin() = default;

// Between paintings canvas_ is null, and that is how a nested BeginPaint on the same shared skin
// is noticed. The drawing helpers use canvas_ unchecked, so they may run only between BeginPaint
// and EndPaint.
void TCustomSkin::BeginPaint(TCanvas* canvas) {
  if (canvas_ != nullptr) RaiseError("Попытка выполнить двойной BeginPaint");
  canvas_ = canvas;
}

// An EndPaint without a matching BeginPaint raises an error, so every binding has to be released
// exactly once.
void TCustomSkin::EndPaint() {
  if (canvas_ == nullptr) RaiseError("Повторный вызов метода");
  canvas_ = nullptr;
}

// The setters store resolved RGB values. The gradient caches can therefore compare colours
// directly, but a later change of a system colour shows only after the colour is set again.
void TCustomSkin::SetFrameColor(uint32_t c) { frame_colour_ = Rgb(c); }
void TCustomSkin::SetColor(uint32_t c) { colour_ = Rgb(c); }
void TCustomSkin::SetBackgroundColor(uint32_t c) { background_colour_ = Rgb(c); }
void TCustomSkin::SetParentColor(uint32_t c) { parent_colour_ = Rgb(c); }

// LineTo leaves out its end point, so callers pass the exclusive edge: a line from Left to Right
// covers the columns Left to Right - 1.
void TCustomSkin::Line(int x1, int y1, int x2, int y2, uint32_t colour) {
  canvas_->Pen()->SetColor(static_cast<TColor>(colour));
  canvas_->Pen()->SetStyle(psSolid);
  canvas_->Pen()->SetWidth(1);
  canvas_->MoveTo(x1, y1);
  canvas_->LineTo(x2, y2);
}

void TCustomSkin::Poly(const std::vector<TPoint>& points, uint32_t colour) {
  canvas_->Pen()->SetColor(static_cast<TColor>(colour));
  canvas_->Pen()->SetStyle(psSolid);
  canvas_->Pen()->SetWidth(1);
  canvas_->Polyline(points);
}

void TCustomSkin::Fill(const TRect& r, uint32_t colour) {
  // The style is set every time because other drawing, such as an outline with a clear brush, may
  // have changed it on the same canvas.
  canvas_->Brush()->SetStyle(bsSolid);
  canvas_->Brush()->SetColor(static_cast<TColor>(colour));
  canvas_->FillRect(r);
}

// Draws the line by repeating a cached 32-pixel strip, which is four rounds of the 8-pixel
// pattern. The strip is always one pixel thick; thicker lines use an enlarged copy of it.
void TCustomSkin::DashedLine(int x, int y, int length, int width, bool vertical, TFrameStyle style, uint8_t state) {
  // The gaps are painted too, in the skin's own colour, so what lies under the line does not show
  // through.
  const uint32_t on = State(frame_colour_, state, 1.0), off = State(colour_, state, 1.0);
  const uint8_t orientation = vertical ? 1 : 0;
  // The pattern also remembers its colours: panels of other colours share this skin.
  if (pattern_ == nullptr || pattern_style_ != style || pattern_orientation_ != orientation || pattern_on_ != on ||
      pattern_off_ != off) {
    pattern_ = vertical ? std::make_unique<TBitmap>(1, 32) : std::make_unique<TBitmap>(32, 1);
    const char* bits = DashPattern(style);
    for (int i = 0; i < 32; ++i) {
      const uint32_t c = bits[i % 8] == '1' ? on : off;
      SetBitmapPixel(*pattern_, vertical ? 0 : i, vertical ? i : 0, c);
    }
    pattern_style_ = style;
    pattern_orientation_ = orientation;
    pattern_on_ = on;
    pattern_off_ = off;
    // The enlarged copy was made from the old strip, so it has to go with it; otherwise thick
    // lines would keep the former style or colours.
    scaled_pattern_.reset();
  }
  TBitmap* source = pattern_.get();
  if (width >= 2) {
    if (scaled_pattern_ == nullptr || pattern_width_ != width) {
      // The strip grows by the same factor both ways, so dashes keep their proportions. At width 3
      // it is 96 pixels long and a 4-pixel dash becomes 12 pixels.
      scaled_pattern_ = vertical ? std::make_unique<TBitmap>(width, 32 * width) : std::make_unique<TBitmap>(32 * width, width);
      pattern_width_ = width;
      if (!StretchBlt(scaled_pattern_->Canvas(), 0, 0, scaled_pattern_->Width(), scaled_pattern_->Height(),
                      pattern_->Canvas(), 0, 0, pattern_->Width(), pattern_->Height(), SRCCOPY)) {
        // Dropping the unfilled bitmap makes the next call try the stretch again instead of
        // drawing from it.
        scaled_pattern_.reset();
        RaiseError(vertical ? "Не удалось прорисовать паттерн вертикальной линии"
                            : "Не удалось прорисовать паттерн горизонтальной линии");
      }
    }
    source = scaled_pattern_.get();
  }
  // The step is a whole number of patterns, so the pieces join without a break in the rhythm. A
  // length of 100 with a step of 32 gives pieces of 32, 32, 32 and 4.
  const int step = vertical ? source->Height() : source->Width();
  for (int done = 0; done < length; done += step) {
    const int piece = std::min(step, length - done);
    const bool ok = vertical ? BitBlt(canvas_, x, y + done, width, piece, source->Canvas(), 0, 0, SRCCOPY)
                             : BitBlt(canvas_, x + done, y, piece, width, source->Canvas(), 0, 0, SRCCOPY);
    if (!ok) RaiseError(vertical ? "Ошибка рисования вертикальной линии" : "Ошибка рисования горизонтальной линии");
  }
}

void TCustomSkin::DrawBaseFrame(const TRect& r, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t w) {
  // Raised and sunken edges are left to the descendants, and a width below 1 means no frame. The
  // comparison relies on those two styles coming after the plain ones in TFrameStyle.
  if (style >= fsRaised || w < 1) return;
  const int width = r.Right - r.Left, height = r.Bottom - r.Top;
  struct TSideLine {
    TSkinBoxSide side;
    int x, y, length;
    bool vertical;
  };
  // The right and bottom lines start w pixels inside the edge, so the frame stays within r. Sides
  // overlap at the corners and the later entry wins: the bottom line covers the ends of both
  // vertical ones.
  const TSideLine lines[] = {{fsLeft, r.Left, r.Top, height, true},
                             {fsTop, r.Left, r.Top, width, false},
                             {fsRight, r.Right - w, r.Top, height, true},
                             {fsBottom, r.Left, r.Bottom - w, width, false}};
  const uint32_t solid = State(frame_colour_, state, 1.0);
  for (const TSideLine& l : lines) {
    if (!sides.Contains(l.side) || l.length <= 0) continue;
    if (style != fsSolid) {
      DashedLine(l.x, l.y, l.length, w, l.vertical, style, state);
    } else if (w == 1) {
      if (l.vertical)
        Line(l.x, l.y, l.x, l.y + l.length, solid);
      else
        Line(l.x, l.y, l.x + l.length, l.y, solid);
    } else {
      Fill(l.vertical ? TRect{l.x, l.y, l.x + w, l.y + l.length} : TRect{l.x, l.y, l.x + l.length, l.y + w}, solid);
    }
  }
}

// Takes w off each side that is present. The result is not clamped: with both vertical sides and w
// = 2, a rectangle from 0 to 3 becomes Left 2, Right 1, so callers must expect an inverted
// rectangle for tiny controls.
TRect TCustomSkin::BaseInnerRect(const TRect& rect, TSkinBoxSides sides, int32_t w) {
  TRect r = rect;
  if (sides.Contains(fsLeft)) r.Left += w;
  if (sides.Contains(fsTop)) r.Top += w;
  if (sides.Contains(fsRight)) r.Right -= w;
  if (sides.Contains(fsBottom)) r.Bottom -= w;
  return r;
}

void TCustomSkin::DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) {
  // state_ carries the given state during the drawing, and the former value is put back
  // afterwards, so an enclosing call finds its own state again.
  const uint8_t saved = state_;
  state_ = state;
  DrawBaseFrame(rect, style, state, sides, width);
  state_ = saved;
}

// The style plays no part here. Skins whose raised and sunken edges have a thickness of their own
// override this, and their rule has to match what their DrawFrame paints.
TRect TCustomSkin::GetInnerRect(const TRect& rect, TFrameStyle, TSkinBoxSides sides, int32_t width) {
  return BaseInnerRect(rect, sides, width);
}

// Backgrounds pass weight 0.0 where frames pass 1.0.
void TCustomSkin::FillBackground(const TRect& rect, uint8_t state) { Fill(rect, State(background_colour_, state, 0.0)); }

// --- TPanelSkin ---

void TPanelSkin::FillBackground(const TRect& rect, uint8_t) { Fill(rect, 0xC0C0C0); }

void TPanelSkin::DrawFrame(const TRect& r, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) {
  // This call paints the plain styles and nothing for raised and sunken, which get their bevel
  // below. The bevel runs around all four edges whatever sides are given.
  TCustomSkin::DrawFrame(r, style, state, sides, width);
  if (style != fsRaised && style != fsSunken) return;
  const bool raised = style == fsRaised;
  const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const uint32_t outer_light = raised ? 0xC0C0C0 : 0x808080, outer_dark = raised ? 0x000000 : 0xF0F0F0;
  const uint32_t inner_light = raised ? 0xF0F0F0 : 0x000000, inner_dark = raised ? 0x808080 : 0xC0C0C0;
  Poly({{L, B - 1}, {L, T}, {R - 1, T}}, outer_light);
  Poly({{R - 1, T}, {R - 1, B - 1}, {L, B - 1}}, outer_dark);
  Poly({{L + 1, B - 2}, {L + 1, T + 1}, {R - 2, T + 1}}, inner_light);
  Poly({{R - 2, T + 1}, {R - 2, B - 2}, {L + 1, B - 2}}, inner_dark);
  canvas_->Brush()->SetColor(static_cast<TColor>(0xC0C0C0));
  // Fills the frame width inside the two-pixel bevel with one-pixel rings. Width 3 gives the
  // insets 2, 3 and 4, so the content starts at 5, which is the width + 2 of GetInnerRect.
  for (int inset = 2; inset <= width + 1; ++inset) canvas_->FrameRect({L + inset, T + inset, R - inset, B - inset});
}

TRect TPanelSkin::GetInnerRect(const TRect& r, TFrameStyle style, TSkinBoxSides sides, int32_t width) {
  if (style != fsRaised && style != fsSunken) return BaseInnerRect(r, sides, width);
  return {r.Left + width + 2, r.Top + width + 2, r.Right - width - 2, r.Bottom - width - 2};
}

// --- TNewPanelSkin ---

void TNewPanelSkin::DrawFrame(const TRect& r, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) {
  // Raised and sunken are a single-pixel edge here whatever the width, so GetInnerRect counts 1
  // for them. Missing sides are left out, unlike in TPanelSkin.
  if (style != fsRaised && style != fsSunken) return TCustomSkin::DrawFrame(r, style, state, sides, width);
  const uint32_t light = State(0xF0F0F0, state, 1.0), dark = State(0x808080, state, 1.0);
  // Light is taken to come from the top left: a raised panel is light there and dark at the bottom
  // right, and a sunken one swaps the two.
  const uint32_t top_left = style == fsRaised ? light : dark, bottom_right = style == fsRaised ? dark : light;
  if (sides.Contains(fsLeft)) Line(r.Left, r.Top, r.Left, r.Bottom, top_left);
  if (sides.Contains(fsTop)) Line(r.Left, r.Top, r.Right, r.Top, top_left);
  if (sides.Contains(fsRight)) Line(r.Right - 1, r.Top, r.Right - 1, r.Bottom, bottom_right);
  if (sides.Contains(fsBottom)) Line(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, bottom_right);
}

TRect TNewPanelSkin::GetInnerRect(const TRect& r, TFrameStyle style, TSkinBoxSides sides, int32_t width) {
  return BaseInnerRect(r, sides, style == fsRaised || style == fsSunken ? 1 : width);
}

// --- TEditSkin ---

void TEditSkin::FillBackground(const TRect& r, uint8_t state) {
  Fill(r, State(background_colour_, state, 0.0));
  // Focus is shown by a small triangle in the bottom-right corner, reaching 4 pixels from the
  // corner along both edges. It belongs to the background, so it appears with any frame style.
  if (state & kSkinFocused) {
    canvas_->Pen()->SetColor(static_cast<TColor>(0xE06828));
    canvas_->Brush()->SetColor(static_cast<TColor>(0xE06828));
    canvas_->Polygon({{r.Right - 5, r.Bottom - 1}, {r.Right - 1, r.Bottom - 5}, {r.Right - 1, r.Bottom - 1}});
  }
}

void TEditSkin::DrawFrame(const TRect& r, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) {
  TCustomSkin::DrawFrame(r, style, state, sides, width);
  if (style != fsRaised && style != fsSunken) return;
  // These are the hot and focus amounts that StateColor uses at weight 1.0, applied here without
  // its disabled step.
  const int c = (state & kSkinHot) ? 20 : 0, w = (state & kSkinFocused) ? 200 : 0;
  canvas_->Pen()->SetColor(static_cast<TColor>(BlendColors(ColorShift(0x808080, c), highlight_colour_, w)));
  canvas_->Pen()->SetStyle(psSolid);
  // With a clear brush Rectangle draws the outline alone and keeps the background already painted.
  // The solid style is restored right after for later drawing on the canvas.
  canvas_->Brush()->SetStyle(bsClear);
  // Rectangle itself excludes its right and bottom coordinates. For an r from 0 to 10 the outline
  // lies on columns 0 and 8, leaving column 9 for the parent's colour.
  canvas_->Rectangle(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
  canvas_->Brush()->SetStyle(bsSolid);
  Poly({{r.Left + 1, r.Bottom - 2}, {r.Left + 1, r.Top + 1}, {r.Right - 1, r.Top + 1}},
       BlendColors(ColorShift(0xC8C8C8, c), highlight_colour_, w));
  // The outline stops one pixel short of the right and bottom edges; that last column and row
  // take the parent's colour, as nothing else paints them.
  Line(r.Right - 1, r.Top, r.Right - 1, r.Bottom, parent_colour_);
  Line(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, parent_colour_);
}

TRect TEditSkin::GetInnerRect(const TRect& r, TFrameStyle style, TSkinBoxSides sides, int32_t width) {
  if (style != fsRaised && style != fsSunken) return BaseInnerRect(r, sides, width);
  // Widths 0 and 1 give the same result, insets of 2 at the left and top and 1 at the right and
  // bottom; from there on each further pixel of width adds one to all four.
  const int w = width > 0 ? width - 1 : width;
  return {r.Left + w + 2, r.Top + w + 2, r.Right - w - 1, r.Bottom - w - 1};
}

namespace {

// Corners whose two sides are present: the corner pixel takes the parent's colour, the pixel
// diagonally inside takes the outline colour.
void RoundCorners(TCanvas& canvas, const TRect& r, TSkinBoxSides sides, uint32_t parent, uint32_t outline) {
  struct TCorner {
    TSkinBoxSide a, b;
    int x, y, dx, dy;
  };
  // dx and dy point into the rectangle. For r from (0, 0) to (10, 10) the bottom-right entry
  // paints (9, 9) in the parent's colour and (8, 8) in the outline colour.
  const TCorner corners[] = {{fsLeft, fsTop, r.Left, r.Top, 1, 1},
                             {fsTop, fsRight, r.Right - 1, r.Top, -1, 1},
                             {fsRight, fsBottom, r.Right - 1, r.Bottom - 1, -1, -1},
                             {fsBottom, fsLeft, r.Left, r.Bottom - 1, 1, -1}};
  for (const TCorner& c : corners) {
    if (!sides.Contains(c.a) || !sides.Contains(c.b)) continue;
    canvas.SetPixel(c.x, c.y, static_cast<TColor>(parent));
    canvas.SetPixel(c.x + c.dx, c.y + c.dy, static_cast<TColor>(outline));
  }
}

}  // namespace

void TRoundedEditSkin::DrawFrame(const TRect& r, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) {
  TEditSkin::DrawFrame(r, style, state, sides, width);
  // The corners come last, since the frame would paint over them. They are rounded for plain
  // styles as well.
  RoundCorners(*canvas_, r, sides, parent_colour_, State(0x808080, state, 1.0));
}

// --- TButtonSkin ---

void TButtonSkin::FillBackground(const TRect& r, uint8_t state) {
  // All four gradients derive from the background colour and are rebuilt together when it differs
  // from the one they were built from. Buttons of two colours painted in turn through one skin
  // rebuild them every time.
  if (normal_ == nullptr || background_colour_ != built_colour_) {
    built_colour_ = background_colour_;
    normal_ = MakeButtonGradient(built_colour_, false);
    hot_ = MakeButtonGradient(ColorShift(built_colour_, 20), false);
    pressed_ = MakeButtonGradient(built_colour_, true);
    pressed_hot_ = MakeButtonGradient(ColorShift(built_colour_, 20), true);
    ++gradient_builds_;
  }
  // Disabled wins over selected and hot: the button is filled flat, without a gradient.
  if (state & kSkinDisabled) return Fill(r, State(background_colour_, state, 0.0));
  const bool selected = state & kSkinSelected, hot = state & kSkinHot;
  const TBitmap* g = selected && hot ? pressed_hot_.get() : selected ? pressed_.get() : hot ? hot_.get() : normal_.get();
  canvas_->StretchDraw(r, *g);
}

void TButtonSkin::DrawFrame(const TRect& r, TFrameStyle, uint8_t state, TSkinBoxSides sides, int32_t) {
  const uint32_t outline = State(0x808080, state, 1.0);
  if (sides.Contains(fsLeft)) Line(r.Left, r.Top, r.Left, r.Bottom, outline);
  if (sides.Contains(fsTop)) Line(r.Left, r.Top, r.Right, r.Top, outline);
  if (sides.Contains(fsRight)) Line(r.Right - 1, r.Top, r.Right - 1, r.Bottom, outline);
  if (sides.Contains(fsBottom)) Line(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, outline);
  // The bevel lies just inside the outline and is drawn on all four edges. Where a side is missing
  // nothing is taken off, so the bevel moves out to the edge of r.
  const TRect in = BaseInnerRect(r, sides, 1);
  const bool selected = state & kSkinSelected;
  // A selected button uses one colour for all bevel edges, so it looks flat instead of raised.
  const uint32_t top_left = State(selected ? 0xE0E0E0 : 0xF0F0F0, state, 1.0);
  const uint32_t bottom_right = State(selected ? 0xE0E0E0 : 0xA8A8A8, state, 1.0);
  Line(in.Left, in.Top, in.Left, in.Bottom, top_left);
  Line(in.Left, in.Top, in.Right, in.Top, top_left);
  Line(in.Right - 1, in.Top, in.Right - 1, in.Bottom, bottom_right);
  Line(in.Left, in.Bottom - 1, in.Right, in.Bottom - 1, bottom_right);
}

TRect TButtonSkin::GetInnerRect(const TRect& r, TFrameStyle style, TSkinBoxSides sides, int32_t) {
  // The constant 2 stands for outline plus bevel and replaces the caller's width. For raised and
  // sunken styles the called rule counts 1 instead.
  return TNewPanelSkin::GetInnerRect(r, style, sides, 2);
}

void TRoundedButtonSkin::DrawFrame(const TRect& r, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) {
  TButtonSkin::DrawFrame(r, style, state, sides, width);
  RoundCorners(*canvas_, r, sides, parent_colour_, State(0x808080, state, 1.0));
}

// --- TGridHeaderSkin ---

void TGridHeaderSkin::DrawFrame(const TRect& r, TFrameStyle, uint8_t state, TSkinBoxSides sides, int32_t width) {
  // The same minimum of 2 is used in GetInnerRect; the two must change together or the content
  // would run into the side strips.
  const int w = std::max(width, 2);
  if (sides.Contains(fsTop)) {
    Line(r.Left, r.Top, r.Right, r.Top, State(0xF0F0F0, state, 1.0));
    Line(r.Left, r.Top + 1, r.Right, r.Top + 1, State(0xE0E0E0, state, 1.0));
  }
  if (sides.Contains(fsBottom)) {
    Line(r.Left, r.Bottom - 2, r.Right, r.Bottom - 2, State(0xA8A8A8, state, 1.0));
    Line(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, State(0x808080, state, 1.0));
  }
  // The side strips are kept between the two-pixel top and bottom bars, because their background
  // fill would otherwise erase the ends of the bars.
  const int top = r.Top + (sides.Contains(fsTop) ? 2 : 0), bottom = r.Bottom - (sides.Contains(fsBottom) ? 2 : 0);
  for (TSkinBoxSide side : {fsLeft, fsRight}) {
    if (!sides.Contains(side)) continue;
    const TRect strip = side == fsLeft ? TRect{r.Left, top, r.Left + w, bottom} : TRect{r.Right - w, top, r.Right, bottom};
    FillBackground(strip, state);
    // Both strips have their divider on their own right edge, shortened by 2 pixels at either end.
    // For a header from 0 to 100 with w = 2, the lines are at columns 1 and 99.
    Line(strip.Right - 1, strip.Top + 2, strip.Right - 1, strip.Bottom - 2, State(0x808080, state, 1.0));
  }
}

TRect TGridHeaderSkin::GetInnerRect(const TRect& r, TFrameStyle, TSkinBoxSides sides, int32_t width) {
  const int w = std::max(width, 2);
  TRect in = r;
  if (sides.Contains(fsLeft)) in.Left += w;
  if (sides.Contains(fsRight)) in.Right -= w;
  if (sides.Contains(fsTop)) in.Top += 2;
  if (sides.Contains(fsBottom)) in.Bottom -= 2;
  return in;
}

// --- TSpacerSkin ---

void TSpacerSkin::FillBackground(const TRect& r, uint8_t state) {
  TNewPanelSkin::FillBackground(r, state);
  // The grip dots run along the longer direction; a square counts as horizontal.
  const bool horizontal = r.Right - r.Left >= r.Bottom - r.Top;
  const int len = horizontal ? r.Right - r.Left : r.Bottom - r.Top;
  // A length below 14 has no room for a dot and ends with the plain background.
  const int n = (len - 2) / 12;
  if (n <= 0) return;
  // Dots are 3 pixels wide and 8 apart, so n of them span 8n - 5 pixels, and this offset centres
  // the row. A length of 50 gives n = 4 and o = -13: the dots start at -13, -5, 3 and 11 from the
  // centre and the last one ends at 13.
  const int o = -((8 * n - 6) >> 1);
  const int cx = r.Left + (r.Right - r.Left) / 2, cy = r.Top + (r.Bottom - r.Top) / 2;
  const uint32_t dark = ColorShift(background_colour_, -80), light = ColorShift(background_colour_, 40);
  for (int i = 0; i < n; ++i) {
    const int x = horizontal ? cx + o + 8 * i : cx - 1, y = horizontal ? cy - 1 : cy + o + 8 * i;
    canvas_->SetPixel(x, y, static_cast<TColor>(dark));
    Poly({{x, y + 2}, {x + 2, y + 2}, {x + 2, y}}, light);
  }
}

// --- TFormCaptionSkin ---

void TFormCaptionSkin::FillBackground(const TRect& r, uint8_t) {
  // The gradient is kept until the background colour changes; the state has no influence on a
  // caption.
  if (gradient_ == nullptr || built_colour_ != background_colour_) {
    built_colour_ = background_colour_;
    gradient_ = std::make_unique<TBitmap>(1, 40);
    FillGradientColumn(ColorShift(built_colour_, 20), ColorShift(built_colour_, -50), *gradient_);
  }
  canvas_->StretchDraw(r, *gradient_);
}

// --- TItemSkin ---

void TItemSkin::FillBackground(const TRect& r, uint8_t state) {
  if (focused_ == nullptr || built_colour_ != background_colour_) {
    built_colour_ = background_colour_;
    focused_ = std::make_unique<TBitmap>(1, 40);
    FillGradientColumn(built_colour_, ColorShift(built_colour_, 40), *focused_);
  }
  // Focus wins over selection. With neither flag nothing is painted, so the surface under the item
  // stays visible.
  if (state & kSkinFocused) return canvas_->StretchDraw(r, *focused_);
  if (state & kSkinSelected) {
    // This gradient comes from a fixed colour, so it is built once and does not depend on the
    // background colour.
    if (selected_ == nullptr) {
      selected_ = std::make_unique<TBitmap>(1, 40);
      FillGradientColumn(0xB4B4B4, ColorShift(0xB4B4B4, 40), *selected_);
    }
    canvas_->StretchDraw(r, *selected_);
  }
}

void TItemSkin::DrawFrame(const TRect& r, TFrameStyle, uint8_t state, TSkinBoxSides, int32_t) {
  // An item without any state has no frame at all; any flag, hot included, brings it out.
  if (state == 0) return;
  const uint32_t b = (state & kSkinFocused) ? frame_colour_ : 0x808080;
  canvas_->Brush()->SetColor(static_cast<TColor>(b));
  canvas_->FrameRect(r);
  const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  Poly({{R - 2, T + 1}, {R - 2, B - 2}, {L - 1, B - 2}}, ColorShift(b, -50));
  Poly({{L + 1, B - 2}, {L + 1, T + 1}, {R - 1, T + 1}}, ColorShift(b, 100));
}

TRect TItemSkin::GetInnerRect(const TRect& r, TFrameStyle, TSkinBoxSides sides, int32_t) {
  // The two pixels for frame and bevel are reserved even when DrawFrame paints nothing, so the
  // content does not shift when an item gets selected.
  return BaseInnerRect(r, sides, 2);
}

// --- group boxes ---

TRect TCustomGroupBoxSkin::GetCaptionRect(const TRect& r) const {
  // Alignment 1 centres the caption, 2 puts it at the right and any other value at the left; the
  // indent counts for the last two. For a box from 0 to 200, caption width 60 and indent 8, that
  // gives 70 to 130, 132 to 192 and 8 to 68.
  const int cw = CaptionWidth, ch = CaptionHeight, d = CaptionIndent;
  switch (CaptionAlignment) {
    case 1: {
      const int x = r.Left + (r.Right - r.Left) / 2 - cw / 2;
      return {x, r.Top, x + cw, r.Top + ch};
    }
    case 2: return {r.Right - d - cw, r.Top, r.Right - d, r.Top + ch};
    default: return {r.Left + d, r.Top, r.Left + d + cw, r.Top + ch};
  }
}

void TGroupBoxSkin::DrawFrame(const TRect& r, TFrameStyle, uint8_t, TSkinBoxSides, int32_t) {
  const TRect cap = GetCaptionRect(r);
  const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const int y = std::max(cap.Top + (cap.Bottom - cap.Top) / 2, 2);
  // The fills cover the caption band and a two-pixel border, which is the area the outline runs
  // through; the interior is left alone.
  Fill({L, T, R, std::max(cap.Bottom, 2)}, background_colour_);
  Fill({L, T, L + 2, B}, background_colour_);
  Fill({L, B - 2, R, B}, background_colour_);
  Fill({R - 2, T, R, B}, background_colour_);
  // The outline is an open path from the left end of the caption, down and around to its right
  // end, so the caption stands in a gap. Corners are cut by 2 pixels.
  Poly({{cap.Left, y}, {L + 2, y}, {L, y + 2}, {L, B - 3}, {L + 2, B - 1}, {R - 3, B - 1}, {R - 1, B - 3},
        {R - 1, y + 2}, {R - 3, y}, {cap.Right, y}},
       frame_colour_);
}

TRect TGroupBoxSkin::GetInnerRect(const TRect& r, TFrameStyle, TSkinBoxSides sides, int32_t) {
  TRect in = BaseInnerRect(r, sides, 2);
  // The content starts below the caption or below the frame, whichever is lower: a caption height
  // of 16 gives Top + 16, while a height of 0 leaves the frame's own inset.
  in.Top = std::max(in.Top, r.Top + CaptionHeight);
  return in;
}

void TLiteGroupBoxSkin::DrawFrame(const TRect& r, TFrameStyle, uint8_t, TSkinBoxSides, int32_t) {
  const TRect cap = GetCaptionRect(r);
  const int y = std::max(cap.Top + (cap.Bottom - cap.Top) / 2, 1);
  // The 4 pixels under the caption and the indent at the left are the insets GetInnerRect
  // reserves, so change them in both places.
  Fill({r.Left, r.Top, r.Right, std::max(cap.Bottom, 1) + 4}, background_colour_);
  Fill({r.Left, r.Top, r.Left + CaptionIndent, r.Bottom}, background_colour_);
  Line(r.Left, y, cap.Left, y, frame_colour_);
  Line(cap.Right, y, r.Right, y, frame_colour_);
}

TRect TLiteGroupBoxSkin::GetInnerRect(const TRect& r, TFrameStyle, TSkinBoxSides, int32_t) {
  const TRect cap = GetCaptionRect(r);
  TRect in = r;
  // A caption height of 16 moves the content down by 20. The sides are not considered, and nothing
  // is taken off at the right and bottom because no line is drawn there.
  in.Top += std::max(cap.Bottom - r.Top, 1) + 4;
  in.Left += CaptionIndent;
  return in;
}

// --- TSkins ---

namespace {
// The position in this table is the kind number, so it must follow the order of registration in
// the constructor; a new kind needs its name at the same index.
const char* const kSkinNames[] = {"Панель", "Редактор", "Кнопка", "Форма", "Заголовок формы", "Закладка", "Страница",
                                  "Элемент", "Полоса прокрутки", "Заголовок сетки", "Панель группировки",
                                  "Панель группировки (легкий стиль)", "Разделитель"};
}

// Kinds 2 and 5 use the same class but are registered separately, so colours set on one do not
// reach the other.
TSkins::TSkins() {
  RegisterSkin(0, SkinClassOf<TNewPanelSkin>);
  RegisterSkin(1, SkinClassOf<TRoundedEditSkin>);
  RegisterSkin(2, SkinClassOf<TRoundedButtonSkin>);
  RegisterSkin(3, SkinClassOf<TPanelSkin>);
  RegisterSkin(4, SkinClassOf<TFormCaptionSkin>);
  RegisterSkin(5, SkinClassOf<TRoundedButtonSkin>);
  RegisterSkin(6, SkinClassOf<TCustomSkin>);
  RegisterSkin(7, SkinClassOf<TItemSkin>);
  RegisterSkin(8, SkinClassOf<TScrollBarSkin>);
  RegisterSkin(9, SkinClassOf<TGridHeaderSkin>);
  RegisterSkin(10, SkinClassOf<TGroupBoxSkin>);
  RegisterSkin(11, SkinClassOf<TLiteGroupBoxSkin>);
  RegisterSkin(12, SkinClassOf<TSpacerSkin>);
}

void TSkins::RegisterSkin(int32_t kind, TSkinClass skin_class) {
  if (kind < 0) RaiseError("Запрошен не зарегистрированный тип скинов");
  // The list grows up to the new kind, and numbers skipped on the way stay empty, which GetSkin
  // reports as not registered. Registering a kind again replaces its skin, so pointers obtained
  // earlier must not be kept across that.
  if (static_cast<size_t>(kind) >= skins_.size()) skins_.resize(static_cast<size_t>(kind) + 1);
  skins_[static_cast<size_t>(kind)] = skin_class();
}

// The list keeps ownership of the returned skin. The result is never null, because an unknown kind
// raises an error.
TCustomSkin* TSkins::GetSkin(int32_t kind) const {
  if (kind < 0 || static_cast<size_t>(kind) >= skins_.size() || skins_[static_cast<size_t>(kind)] == nullptr)
    RaiseError("Запрошен не зарегистрированный тип скинов");
  return skins_[static_cast<size_t>(kind)].get();
}

const TSkinDecl& TSkins::GetSkinDecl(int32_t index) {
  if (index < 0 || index > GetMaxKind()) RaiseError("Неопределенный тип скина");
  if (decls_.empty()) decls_.resize(static_cast<size_t>(GetMaxKind()) + 1);
  auto& decl = decls_[static_cast<size_t>(index)];
  // Descriptors are made on first request and kept, so repeated calls for a kind return the same
  // object.
  if (decl == nullptr) decl.reset(new TSkinDecl{kSkinNames[index], index});
  return *decl;
}

// The list and its skins are created on the first call. All callers share them, so a painter has
// to set its colours again before painting rather than rely on those from its last time.
TSkins& Skins() {
  static TSkins skins;
  return skins;
}

}  // namespace qx
