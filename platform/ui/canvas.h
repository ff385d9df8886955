// Drawing as the class library does it: TCanvas with TPen, TBrush and TFont, TBitmap (32-bit
// pixels, B G R A bytes, rows top-down), regions, and the device-context functions over a canvas.
//
// Geometry of the class library: a rectangle's right column and bottom row are outside it, a line
// leaves out its last point, nothing is antialiased, stretching is nearest-neighbour. A window
// control's canvas draws only inside its paint handler (elsewhere drawing calls do nothing and
// metrics still answer); a bitmap's canvas draws any time.
//
// Fonts are measured at 96 pixels per inch; Windows family names map to installed families while
// the font keeps its stored name; kerning is off, so the extent of a text is the sum of the
// extents of its parts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"

namespace qx {

struct TCanvasImpl;
class TBitmap;
class TCanvas;

// A device context is the canvas itself.
using HDC = TCanvas*;
using HFONT = const TFont*;
// A region: an id in the table of regions, freed by DeleteObject; 0 is none.
using HRGN = uint32_t;

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t { pmCopy, pmNot, pmXor, pmNotXor };
enum TBrushStyle : uint8_t { bsSolid, bsClear };

class TPen : public TPersistent {
  QX_CLASS(TPen, TPersistent)

public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t w) { width_ = w < 1 ? 1 : w; }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s) { style_ = s; }
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode m) { mode_ = m; }
  // A geometric pen: a wide line is centred on its path, with square end caps that reach half
  // the width past each end, mitre joins, and dashes that grow with the width. Off (a cosmetic
  // pen), wide lines have round ends.
  bool Geometric() const { return geometric_; }
  void SetGeometric(bool value) { geometric_ = value; }
  void Assign(const TPersistent* source) override;

private:
  TColor color_ = clBlack;
  int32_t width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  bool geometric_ = false;
};

class TBrush : public TPersistent {
  QX_CLASS(TBrush, TPersistent)

public:
  explicit TBrush(TCanvas* canvas = nullptr) : canvas_(canvas) {}
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s);
  void Assign(const TPersistent* source) override;

private:
  TCanvas* canvas_;
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

struct TTextMetric {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
};

class TCanvas : public TPersistent {
  QX_CLASS(TCanvas, TPersistent)

public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen* Pen() const;
  TBrush* Brush() const;
  TFont* Font() const;
  HDC Handle() { return this; }
  // Drawing is possible now (a bitmap canvas, or a window canvas inside its paint).
  bool CanDraw() const;

  TPoint PenPos() const;
  void SetPenPos(TPoint p);
  void MoveTo(int x, int y);
  // From the pen position to (x, y) without that last point; the pen moves there.
  void LineTo(int x, int y);
  // Lines through the points; the last point is not drawn.
  void Polyline(const std::vector<TPoint>& points);
  // Filled with the brush, outlined with the pen.
  void Polygon(const std::vector<TPoint>& points);
  // Outline with the pen on the outermost pixels inside r, the inside with the brush. A wide
  // geometric pen is centred on the outline through left, top, right - 1, bottom - 1 instead.
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  // A one-pixel frame in the brush's colour.
  void FrameRect(const TRect& r);
  // A dotted frame that inverts what is under it (drawn twice it disappears).
  void DrawFocusRect(const TRect& r);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // The top of the character cell at y; the background is filled when the brush is solid.
  void TextOut(int x, int y, const std::string& text);
  // Text at (x, y) clipped to r; r is filled first when the brush is solid.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  TSize TextExtent(const std::string& text);

  void Draw(int x, int y, const TBitmap& bitmap);
  // Nearest-neighbour stretch of the whole bitmap into r.
  void StretchDraw(const TRect& r, const TBitmap& bitmap);
  // Copies source's pixels in src (stretched) to dest; the source must be a bitmap canvas.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
  // The drawable area now: the paint's update rectangle, the bitmap, less the clip.
  TRect ClipRect() const;

  TCanvasImpl* Impl() const { return impl_.get(); }

private:
  friend class TBrush;
  void BrushChanged();
  void FontChanged();
  std::unique_ptr<TCanvasImpl> impl_;
};

enum TPixelFormat : uint8_t { pf24bit, pf32bit };

// A picture in memory: 32 bits a pixel, bytes B G R A, rows top-down. pf24bit keeps alpha at 255.
class TBitmap : public TPersistent {
  QX_CLASS(TBitmap, TPersistent)

public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf32bit);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const;
  int Height() const;
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  // Row y's first byte; rows are Width * 4 bytes.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  TCanvas* Canvas() const { return canvas_.get(); }
  void Assign(const TPersistent* source) override;
  // A PNG file of the pixels; false when it cannot be written.
  bool SaveToPngFile(const std::string& path) const;

  // The window-system image (opaque); internal to the UI layer.
  void* ImageHandle() const;

private:
  TPixelFormat format_ = pf32bit;
  struct TImage;
  std::unique_ptr<TImage> image_;
  std::unique_ptr<TCanvas> canvas_;
};

// --- device-context functions ---

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr uint32_t CLR_INVALID = 0xFFFFFFFF;

uint32_t SetTextColor(HDC dc, TColor color);
uint32_t GetTextColor(HDC dc);
uint32_t SetBkColor(HDC dc, TColor color);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
// Selects the font into the device context; answers the one selected before.
HFONT SelectObject(HDC dc, HFONT font);
bool GetTextMetrics(HDC dc, TTextMetric& tm);
bool GetTextExtentPoint32(HDC dc, const std::string& text, TSize& size);
// How many characters fit into max_extent (fit), and the extent of every prefix: extents[i] is
// the extent of the first i + 1 characters.
bool GetTextExtentExPoint(HDC dc, const std::string& text, int max_extent, int* fit, std::vector<int>* extents);

constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_EXPANDTABS = 0x40;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;
// Text in r with the device context's font, colours and background mode; answers the text's
// height. With DT_CALCRECT nothing is drawn and r gets the text's size (its width grows only for
// a word longer than the line). Lines break at line ends and, with DT_WORDBREAK, between words
// (never inside one). "&" marks a mnemonic unless DT_NOPREFIX ("&&" is "&"). An ellipsis is "...".
int DrawText(HDC dc, const std::string& text, TRect& r, uint32_t flags);

// Clipping. Regions are in the canvas's coordinates.
constexpr int ERROR_REGION = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// dest := a mode b (b unused for RGN_COPY); answers the kind of the result.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int GetRgnBox(HRGN rgn, TRect& r);
bool PtInRegion(HRGN rgn, int x, int y);
bool DeleteObject(HRGN rgn);
// rgn 0 removes the clip.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, TRect& r);
// Some part of r lies where the device context may draw now: inside a window's paint, the update
// region itself (not only its bounding box), less the clip.
bool RectVisible(HDC dc, const TRect& r);
// Saves the state (pen, brush, font, colours, clip); RestoreDC(dc, -1) takes the last back.
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int saved);

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int COLORONCOLOR = 3;
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, uint32_t rop);
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                uint32_t rop);
int SetStretchBltMode(HDC dc, int mode);

// Draws src_rect of a 32-bit bitmap into dest_rect: per-pixel alpha (straight, not
// premultiplied) when per_pixel_alpha, times constant_alpha (255 = opaque).
void AlphaDraw(TCanvas& dest, const TRect& dest_rect, const TBitmap& src, const TRect& src_rect,
               uint8_t constant_alpha, bool per_pixel_alpha);

// --- windows ---

bool InvalidateRect(HWND hwnd, const TRect* r, bool erase);
bool InvalidateRgn(HWND hwnd, HRGN rgn, bool erase);
// During the window's paint: its update region into rgn; answers the region kind.
int GetUpdateRgn(HWND hwnd, HRGN rgn, bool erase);
bool UpdateWindow(HWND hwnd);
// Shapes the window by the region (0: rectangular again); the region then belongs to the window.
bool SetWindowRgn(HWND hwnd, HRGN rgn, bool redraw);
// Copies the window's shape (window coordinates) into rgn and answers its kind; ERROR_REGION, rgn
// unchanged, for a window without a shape, an unknown window or region.
int GetWindowRgn(HWND hwnd, HRGN rgn);
// Moves the window's pixels by (dx, dy) and invalidates only what is uncovered. With r, only
// that part scrolls and the child windows stay; without, the children move along.
bool ScrollWindow(HWND hwnd, int dx, int dy, const TRect* r, const TRect* clip);

}  // namespace qx
