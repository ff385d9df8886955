// The canvas over QPainter with the class library's geometry, fonts over Qt fonts, bitmaps over
// QImage, regions over QRegion.

#include "platform/ui/canvas.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

// Coordinates far outside any window: "no clip" as a region.
const QRect kEverywhere(-32768, -32768, 65536, 65536);

// ColorToRGB runs first, so the channels are taken from a plain RGB value; the result has full
// alpha.
QColor ToQColor(TColor color) {
  uint32_t c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// TRect's Right and Bottom lie one past the last pixel, while QRect wants a size: {2, 3, 10, 8}
// becomes x 2, y 3, width 8, height 5.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

// Adds width and height to the origin because QRect::right() and bottom() name the last pixel
// inside, which would make the result one short each way.
TRect ToTRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

int RegionKind(const QRegion& r) {
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// --- fonts ---

QString FamilyFor(const std::string& name) {
  // Keys must be lower case, since the lookup uses the lowered name.
  static const std::map<std::string, const char*> kMap = {
      {"tahoma", "DejaVu Sans"},           {"ms sans serif", "DejaVu Sans"},
      {"microsoft sans serif", "DejaVu Sans"}, {"arial", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},          {"segoe ui", "DejaVu Sans"},
      {"ms shell dlg", "DejaVu Sans"},     {"ms shell dlg 2", "DejaVu Sans"},
      {"courier new", "DejaVu Sans Mono"}, {"courier", "DejaVu Sans Mono"},
      {"lucida console", "DejaVu Sans Mono"}, {"times new roman", "DejaVu Serif"},
  };
  std::string lower;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // UTF-8 bytes can be where char is signed.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kMap.find(lower);
  if (it != kMap.end()) return QString::fromLatin1(it->second);
  QString family = QString::fromUtf8(name.c_str());
  // A name outside the table is used as it stands only if that family is installed; an empty or
  // unknown name falls to the default below.
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) return family;
  return QStringLiteral("DejaVu Sans");
}

QFont MakeQFont(const TFont& font) {
  QFont f(FamilyFor(font.Name()));
  int32_t height = font.Height();
  // A negative height is already the em size in pixels, so dropping the sign is enough; only a
  // positive one needs the conversion below.
  int pixels = height < 0 ? -height : height;
  if (height > 0) {
    // A positive height is the cell height (em plus internal leading).
    QFont probe(f);
    probe.setPixelSize(100);
    QFontMetrics pm(probe);
    int cell = pm.ascent() + pm.descent();
    // Scales the wanted cell height by the probe's ratio of em to cell, with half a cell added to
    // round to nearest. With a probe cell of 117, height 21 gives (2100 + 58) / 117 = 18, where
    // plain division would give 17.
    if (cell > 0) pixels = std::max(1, (height * 100 + cell / 2) / cell);
  }
  // Qt refuses pixel sizes below 1, so a height of 0 ends up as a one-pixel font.
  f.setPixelSize(std::max(1, pixels));
  TFontStyles style = font.Style();
  f.setBold(style.Contains(fsBold));
  f.setItalic(style.Contains(fsItalic));
  f.setUnderline(style.Contains(fsUnderline));
  f.setStrikeOut(style.Contains(fsStrikeOut));
  // Without kerning a letter pair is not pulled together, so advances stay steady as text is
  // measured prefix by prefix.
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Fonts are made often (every measure and text call): keep the last ones.
QFont ToQFont(const TFont& font) {
  // The key has to hold every font property that MakeQFont reads. If that function starts to use
  // another one, add it here, or two different fonts will share an entry.
  struct TKey {
    std::string name;
    int32_t height;
    uint32_t style;
    bool operator<(const TKey& o) const {
      return std::tie(name, height, style) < std::tie(o.name, o.height, o.style);
    }
  };
  static std::map<TKey, QFont> cache;
  TKey key{font.Name(), font.Height(), font.Style().Bits()};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // The whole cache is dropped once it has passed 256 entries, with no tracking of age. Callers
  // get the QFont by value, so clearing does not disturb fonts already handed out.
  if (cache.size() > 256) cache.clear();
  return cache.emplace(key, MakeQFont(font)).first->second;
}

// Passes the length explicitly, so a zero byte inside the string does not end it.
QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The first n characters (code points) of s.
QString PrefixChars(const QString& s, int n) {
  qsizetype units = 0;
  // QString counts UTF-16 units, and a character outside the basic plane takes two. For a letter
  // followed by such a pair, n = 2 gives 3 units, so a cut never falls inside a pair. An n beyond
  // the end yields the whole string.
  for (int i = 0; i < n && units < s.size(); ++i) units += s.at(units).isHighSurrogate() && units + 1 < s.size() ? 2 : 1;
  return s.left(units);
}

// Counts code points, the same steps PrefixChars takes, so 1 to CharCount(s) are the useful prefix
// lengths for it.
int CharCount(const QString& s) { return static_cast<int>(s.toUcs4().size()); }

// --- regions ---

std::map<HRGN, QRegion>& Regions() {
  // Owns every region behind a handle. Map nodes do not move, so a pointer from FindRegion stays
  // good while other regions are added, until its own entry is erased.
  static std::map<HRGN, QRegion> regions;
  return regions;
}
// Starts at 1 because 0 means "no region" to SelectClipRgn. Numbers only go up, so a deleted
// handle is not given to a later region.
HRGN g_next_region = 1;

// Gives null for 0 and for unknown or deleted handles; callers turn that into ERROR_REGION, false
// or a "no region" case.
QRegion* FindRegion(HRGN rgn) {
  auto it = Regions().find(rgn);
  return it == Regions().end() ? nullptr : &it->second;
}

// A stack of the paints in progress, innermost last. The contexts are borrowed and must stay alive
// until PopPaint.
std::vector<ui_internal::TPaintContext*> g_paints;

// The dash pattern of a one-pixel pen: on and off runs.
std::vector<int> DashPattern(TPenStyle style) {
  // Even positions are drawn runs and odd ones gaps, lengths in pixels. An empty pattern means a
  // solid line, which ThinLine relies on.
  switch (style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

}  // namespace

std::string ui_internal::ScreenFontFamily(const std::string& name) { return FamilyFor(name).toStdString(); }

// The state behind a canvas, which also serves as the device context: the HDC functions read and
// change the same fields through Impl(). Drawing goes to a borrowed painter during a paint, or
// else to a bitmap's image; with neither, drawing calls do nothing.
struct TCanvasImpl {
  TCanvas* owner = nullptr;
  std::unique_ptr<TPen> pen = std::make_unique<TPen>();
  // Empty until the TCanvas constructor fills it, because the brush needs the canvas pointer to
  // report its changes.
  std::unique_ptr<TBrush> brush;
  std::unique_ptr<TFont> font = std::make_unique<TFont>();
  // Null means the canvas's own font is in use. A font set here is borrowed and must outlive its
  // selection.
  HFONT selected = nullptr;
  // Kept apart from the font and brush: a change to those overwrites these values, while
  // SetTextColor, SetBkColor and SetBkMode change them without touching the font or brush.
  uint32_t text_color = 0;
  uint32_t bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  // Tells "no clip" from an empty clip: an active clip with an empty region hides everything,
  // while an inactive one is ignored.
  bool clip_active = false;
  QRegion clip;
  TPoint pen_pos;
  // Where drawing goes: a paint in progress, or a bitmap's image.
  QPainter* painter = nullptr;
  QRect paint_rect;
  // The paint's update region, rectangle by rectangle (paint_rect is its bounding box).
  QRegion paint_region;
  QImage* image = nullptr;
  // Used only to give DeviceRect a size when there is no painter and no image; it is not a drawing
  // target.
  TCustomControl* control = nullptr;

  // One SaveDC level. The font is copied, but the selected font is kept as a pointer, so it must
  // still exist when RestoreDC brings it back.
  struct TSaved {
    TPen pen;
    TColor brush_color;
    TBrushStyle brush_style;
    TFont font;
    HFONT selected;
    uint32_t text_color, bk_color;
    int bk_mode;
    bool clip_active;
    QRegion clip;
    TPoint pen_pos;
  };
  std::vector<std::unique_ptr<TSaved>> saved;

  const TFont& EffectiveFont() const { return selected != nullptr ? *selected : *font; }
  QFont QtFont() const { return ToQFont(EffectiveFont()); }

  // False for a control's canvas outside a paint and for a bitmap with no pixels yet.
  bool CanDraw() const { return painter != nullptr || (image != nullptr && !image->isNull()); }

  // The device's own area.
  QRect DeviceRect() const {
    // During a paint the area is the bounding box of the update, not the whole control.
    if (painter != nullptr) return paint_rect;
    if (image != nullptr) return QRect(0, 0, image->width(), image->height());
    if (control != nullptr) return ToQRect(control->ClientRect());
    return QRect();
  }

  QRegion ClipRegion() const {
    QRegion r(DeviceRect());
    if (clip_active) r &= clip;
    return r;
  }

  // All drawing passes through here. The paint's painter is shared with other code, so clip, pen
  // and composition mode are undone after f. An image gets a painter that lives for this call
  // only, so the bitmap is free to replace its image between calls. With no target f is not run at
  // all, so state that must change regardless belongs outside it.
  template <class F>
  void Draw(F&& f) {
    if (painter != nullptr) {
      painter->save();
      Setup(*painter);
      f(*painter);
      painter->restore();
    } else if (image != nullptr && !image->isNull()) {
      QPainter p(image);
      Setup(p);
      f(p);
    }
  }

  void Setup(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Intersecting keeps the clip the painter already carries; replacing it would let a canvas
    // clip draw outside the paint's own limits.
    if (clip_active) p.setClipRegion(clip, Qt::IntersectClip);
  }

  // The raster operation stays set until Draw restores the painter, so brush areas have to be
  // filled before this is called, or they would be combined with the pixels too.
  void SetMode(QPainter& p, TPenMode mode) const {
    if (mode == pmXor || mode == pmNotXor)
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    else if (mode == pmNot)
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
  }

  // A one-pixel line from a to b without b, with the pen's dashes.
  void ThinLine(QPainter& p, QPoint a, QPoint b, const QColor& color) {
    std::vector<int> pattern = DashPattern(pen->Style());
    // A solid line along an axis is one rectangle of the same pixels: grid lines span whole rows.
    if (pattern.empty() && (a.x() == b.x() || a.y() == b.y())) {
      if (a == b) return;
      // The start pixel is painted and the end is not, in either direction. From x = 1 to 5 this
      // gives left 1, width 4, pixels 1 to 4; from 5 back to 1 it gives min(5, 2) = 2, width 4,
      // pixels 2 to 5.
      const int left = a.x() == b.x() ? a.x() : std::min(a.x(), b.x() + 1);
      const int top = a.y() == b.y() ? a.y() : std::min(a.y(), b.y() + 1);
      p.fillRect(left, top, std::max(std::abs(b.x() - a.x()), 1), std::max(std::abs(b.y() - a.y()), 1), color);
      return;
    }
    // Bresenham's algorithm with dy held negative, so a single error term serves all directions.
    // From (0, 0) to (4, 2) err starts at 2 and the painted pixels are (0, 0), (1, 1), (2, 1) and
    // (3, 2).
    int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
    int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
    int err = dx + dy;
    int x = a.x(), y = a.y();
    int step = 0, period = 0;
    for (int v : pattern) period += v;
    // The test comes before painting, so b itself is left out and a line from a point to itself
    // paints nothing.
    while (x != b.x() || y != b.y()) {
      bool on = true;
      if (period > 0) {
        // Finds the run that holds this step. For psDashDot the runs 9, 6, 3, 6 have period 24:
        // step 40 gives pos 16, the sums go 9, 15, 18, and run 2 is even, so the pixel is drawn.
        int pos = step % period, acc = 0;
        for (size_t i = 0; i < pattern.size(); ++i) {
          acc += pattern[i];
          if (pos < acc) {
            on = i % 2 == 0;
            break;
          }
        }
      }
      if (on) p.fillRect(x, y, 1, 1, color);
      // Counts gaps as well as drawn pixels. It starts at 0 for each line, so every segment of a
      // polyline begins its dashes afresh.
      ++step;
      // Both tests below must use this one value, taken before err changes; when both hold, the
      // step is diagonal.
      int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  void Line(QPainter& p, QPoint a, QPoint b) {
    if (pen->Style() == psClear) return;
    // White as the source makes XOR flip every colour bit. The NOT operation works on the
    // destination alone, so the pen's colour plays no part there either.
    QColor color = pen->Mode() == pmXor || pen->Mode() == pmNot ? QColor(255, 255, 255) : ToQColor(pen->Color());
    SetMode(p, pen->Mode());
    if (pen->Width() <= 1) {
      ThinLine(p, a, b, color);
      return;
    }
    if (pen->Geometric()) return GeometricLine(p, a, b, color);
    // A wide pen that is not geometric is drawn solid whatever dash style it has.
    QPen qpen(color, pen->Width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(qpen);
    p.drawLine(a, b);
  }

  // The pixels [c - w / 2, c - w / 2 + w) of a wide geometric stroke centred on coordinate c.
  static int StrokeStart(int c, int w) { return c - w / 2; }

  static Qt::PenStyle QtDashes(TPenStyle style) {
    switch (style) {
      case psDash: return Qt::DashLine;
      case psDot: return Qt::DotLine;
      case psDashDot: return Qt::DashDotLine;
      case psDashDotDot: return Qt::DashDotDotLine;
      // Takes in psInsideFrame as well as psSolid. psClear would land here too, so callers have to
      // return before asking.
      default: return Qt::SolidLine;
    }
  }

  // A solid axis-parallel stroke is filled as one rectangle, the square caps included; others are
  // stroked with square caps and mitre joins.
  void GeometricLine(QPainter& p, QPoint a, QPoint b, const QColor& color) {
    const int w = pen->Width();
    if (QtDashes(pen->Style()) == Qt::SolidLine && (a.x() == b.x() || a.y() == b.y())) {
      // Unlike ThinLine this covers both end points. With width 3 from (10, 5) to (20, 5) the
      // rectangle starts at (9, 4) and measures 13 by 3, so x runs from 9 to 21.
      const int left = StrokeStart(std::min(a.x(), b.x()), w), top = StrokeStart(std::min(a.y(), b.y()), w);
      p.fillRect(left, top, std::abs(b.x() - a.x()) + w, std::abs(b.y() - a.y()) + w, color);
      return;
    }
    p.setPen(QPen(color, w, QtDashes(pen->Style()), Qt::SquareCap, Qt::MiterJoin));
    p.drawLine(a, b);
  }

  // The outline of a rectangle with a wide geometric pen, centred on the path through its
  // corners (left, top) and (right - 1, bottom - 1).
  void GeometricFrame(QPainter& p, int left, int top, int right, int bottom) {
    const int w = pen->Width();
    const QColor color = ToQColor(pen->Color());
    SetMode(p, pen->Mode());
    if (QtDashes(pen->Style()) != Qt::SolidLine) {
      p.setPen(QPen(color, w, QtDashes(pen->Style()), Qt::SquareCap, Qt::MiterJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(QPolygon({QPoint(left, top), QPoint(right - 1, top), QPoint(right - 1, bottom - 1),
                              QPoint(left, bottom - 1)}));
      return;
    }
    const int x0 = StrokeStart(left, w), y0 = StrokeStart(top, w);
    // One past the last pixel of the right and bottom strokes. With left 10, right 20 and width 3,
    // x0 is 9 and x1 is 18 + 3 = 21, so the frame reaches one pixel beyond the rectangle on each
    // side.
    const int x1 = StrokeStart(right - 1, w) + w, y1 = StrokeStart(bottom - 1, w) + w;
    p.fillRect(QRect(x0, y0, x1 - x0, w), color);
    p.fillRect(QRect(x0, y1 - w, x1 - x0, w), color);
    // The sides run only between the top and bottom strips, so the corners are not painted a
    // second time, which would cancel them under XOR. The max leaves the sides empty when the
    // strips already meet.
    p.fillRect(QRect(x0, y0 + w, w, std::max(0, y1 - y0 - 2 * w)), color);
    p.fillRect(QRect(x1 - w, y0 + w, w, std::max(0, y1 - y0 - 2 * w)), color);
  }
};

// --- TPen, TBrush ---

void TPen::Assign(const TPersistent* source) {
  // The cast also gives null for a null source, so both that and a foreign type go to the base
  // class.
  auto* o = dynamic_cast<const TPen*>(source);
  if (o == nullptr) return TPersistent::Assign(source);
  color_ = o->color_;
  width_ = o->width_;
  style_ = o->style_;
  mode_ = o->mode_;
  geometric_ = o->geometric_;
}

// The canvas is told even when the colour is the same, so any call here also puts the text
// background back to the brush's, undoing SetBkColor and SetBkMode.
void TBrush::SetColor(TColor c) {
  color_ = c;
  if (canvas_ != nullptr) canvas_->BrushChanged();
}

void TBrush::SetStyle(TBrushStyle s) {
  style_ = s;
  if (canvas_ != nullptr) canvas_->BrushChanged();
}

// The link to the canvas is not copied: the brush stays tied to its own canvas, which is told once
// after both values are in place.
void TBrush::Assign(const TPersistent* source) {
  auto* o = dynamic_cast<const TBrush*>(source);
  if (o == nullptr) return TPersistent::Assign(source);
  color_ = o->color_;
  style_ = o->style_;
  if (canvas_ != nullptr) canvas_->BrushChanged();
}

// --- TCanvas ---

TCanvas::TCanvas() : impl_(std::make_unique<TCanvasImpl>()) {
  // The brush has to exist before BrushChanged below, which reads it. The two calls at the end
  // derive the text and background colours from the default font and brush.
  impl_->owner = this;
  impl_->brush = std::make_unique<TBrush>(this);
  impl_->font->OnChange = [this](TFont*) { FontChanged(); };
  FontChanged();
  BrushChanged();
}

// Defined here, where TCanvasImpl is a complete type, as unique_ptr needs that to delete it.
TCanvas::~TCanvas() = default;

TPen* TCanvas::Pen() const { return impl_->pen.get(); }
TBrush* TCanvas::Brush() const { return impl_->brush.get(); }
TFont* TCanvas::Font() const { return impl_->font.get(); }
bool TCanvas::CanDraw() const { return impl_->CanDraw(); }

// A clear brush makes text transparent; any other style makes it opaque on the brush colour. This
// overwrites whatever SetBkColor or SetBkMode had set.
void TCanvas::BrushChanged() {
  impl_->bk_color = ColorToRGB(impl_->brush->Color());
  impl_->bk_mode = impl_->brush->Style() == bsClear ? TRANSPARENT : OPAQUE;
}

void TCanvas::FontChanged() { impl_->text_color = ColorToRGB(impl_->font->Color()); }

TPoint TCanvas::PenPos() const { return impl_->pen_pos; }
void TCanvas::SetPenPos(TPoint p) { impl_->pen_pos = p; }
void TCanvas::MoveTo(int x, int y) { impl_->pen_pos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  QPoint a(impl_->pen_pos.X, impl_->pen_pos.Y), b(x, y);
  impl_->Draw([&](QPainter& p) { impl_->Line(p, a, b); });
  // The pen moves even when nothing could be drawn. With a thin pen the end pixel is left for the
  // next line, so joined lines paint each joint once.
  impl_->pen_pos = {x, y};
}

// Does not read or move the pen position, unlike LineTo.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  impl_->Draw([&](QPainter& p) {
    for (size_t i = 0; i + 1 < points.size(); ++i)
      impl_->Line(p, QPoint(points[i].X, points[i].Y), QPoint(points[i + 1].X, points[i + 1].Y));
  });
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  impl_->Draw([&](QPainter& p) {
    // The fill comes first so that the outline lies on top and the pen's mode does not affect the
    // fill.
    if (impl_->brush->Style() != bsClear) {
      p.setPen(Qt::NoPen);
      p.setBrush(ToQColor(impl_->brush->Color()));
      // Under the odd-even rule, parts that the outline encloses twice stay unfilled.
      p.drawPolygon(poly, Qt::OddEvenFill);
    }
    for (size_t i = 0; i < points.size(); ++i) {
      const TPoint& a = points[i];
      // The modulo joins the last point back to the first, so callers need not repeat it.
      const TPoint& b = points[(i + 1) % points.size()];
      impl_->Line(p, QPoint(a.X, a.Y), QPoint(b.X, b.Y));
    }
  });
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  impl_->Draw([&](QPainter& p) {
    if (impl_->pen->Style() == psClear) {
      // Without a pen the filled area is one pixel smaller each way.
      if (impl_->brush->Style() != bsClear)
        p.fillRect(QRect(left, top, right - left - 1, bottom - top - 1), ToQColor(impl_->brush->Color()));
      return;
    }
    if (impl_->pen->Geometric() && impl_->pen->Width() > 1) {
      if (impl_->brush->Style() != bsClear)
        p.fillRect(QRect(left, top, right - left, bottom - top), ToQColor(impl_->brush->Color()));
      // This frame is centred on the edge and reaches over it, so the fill above covers the full
      // rectangle first and the stroke is laid over it.
      impl_->GeometricFrame(p, left, top, right, bottom);
      return;
    }
    // Limits the pen to half the rectangle, rounded up. On a rectangle 5 wide and 20 high a pen of
    // 4 becomes min(4, 3, 10) = 3, and the two side strips together cover all 5 columns.
    int w = std::min({impl_->pen->Width(), (right - left + 1) / 2, (bottom - top + 1) / 2});
    // The brush fills only what the frame leaves free, and nothing if no interior remains.
    if (impl_->brush->Style() != bsClear && right - left > 2 * w && bottom - top > 2 * w)
      p.fillRect(QRect(left + w, top + w, right - left - 2 * w, bottom - top - 2 * w), ToQColor(impl_->brush->Color()));
    QColor color = ToQColor(impl_->pen->Color());
    if (impl_->pen->Style() != psSolid && impl_->pen->Style() != psInsideFrame) {
      // Goes once around the outline, each side starting where the previous one stopped. Since a
      // thin line omits its end pixel, each corner is painted once.
      impl_->Line(p, {left, top}, {right - 1, top});
      impl_->Line(p, {right - 1, top}, {right - 1, bottom - 1});
      impl_->Line(p, {right - 1, bottom - 1}, {left, bottom - 1});
      impl_->Line(p, {left, bottom - 1}, {left, top});
      return;
    }
    impl_->SetMode(p, impl_->pen->Mode());
    p.fillRect(QRect(left, top, right - left, w), color);
    p.fillRect(QRect(left, bottom - w, right - left, w), color);
    p.fillRect(QRect(left, top + w, w, bottom - top - 2 * w), color);
    p.fillRect(QRect(right - w, top + w, w, bottom - top - 2 * w), color);
  });
}

void TCanvas::FillRect(const TRect& r) {
  if (impl_->brush->Style() == bsClear) return;
  impl_->Draw([&](QPainter& p) { p.fillRect(ToQRect(r), ToQColor(impl_->brush->Color())); });
}

void TCanvas::FrameRect(const TRect& r) {
  // The border takes the brush's colour and ignores the pen, so a clear brush draws nothing.
  if (impl_->brush->Style() == bsClear || r.Right <= r.Left || r.Bottom <= r.Top) return;
  impl_->Draw([&](QPainter& p) {
    QColor c = ToQColor(impl_->brush->Color());
    p.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, 1), c);
    p.fillRect(QRect(r.Left, r.Bottom - 1, r.Right - r.Left, 1), c);
    p.fillRect(QRect(r.Left, r.Top, 1, r.Bottom - r.Top), c);
    p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Bottom - r.Top), c);
  });
}

void TCanvas::DrawFocusRect(const TRect& r) {
  impl_->Draw([&](QPainter& p) {
    // XOR with white inverts the pixels, so drawing the same rectangle a second time removes it.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QColor white(255, 255, 255);
    auto dot = [&](int x, int y) {
      // The pattern hangs on absolute coordinates, so a dot falls on the same pixels wherever the
      // rectangle starts; redrawing at the same place therefore erases exactly.
      if (((x + y) & 1) == 0) p.fillRect(x, y, 1, 1, white);
    };
    for (int x = r.Left; x < r.Right; ++x) {
      dot(x, r.Top);
      // In a rectangle one row high, top and bottom are the same row, and a second XOR would wipe
      // out the first. The columns have the same guard.
      if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
    }
    // The rows above have already drawn the corners, so the columns leave them out.
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
      dot(r.Left, y);
      if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
    }
  });
}

TColor TCanvas::Pixel(int x, int y) const {
  QImage* img = impl_->image;
  // Reading works only on a bitmap's canvas; during a window paint there is no image, and the
  // answer is CLR_INVALID as for a point outside.
  if (img == nullptr || x < 0 || y < 0 || x >= img->width() || y >= img->height()) return static_cast<TColor>(CLR_INVALID);
  QRgb c = img->pixel(x, y);
  return static_cast<TColor>(RGB(static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c))));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  impl_->Draw([&](QPainter& p) { p.fillRect(x, y, 1, 1, ToQColor(color)); });
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  QString s = ToQString(text);
  QFont f = impl_->QtFont();
  QFontMetrics fm(f);
  int width = fm.horizontalAdvance(s);
  impl_->Draw([&](QPainter& p) {
    if (impl_->bk_mode == OPAQUE) p.fillRect(x, y, width, fm.height(), ToQColor(static_cast<TColor>(impl_->bk_color)));
    p.setFont(f);
    p.setPen(ToQColor(static_cast<TColor>(impl_->text_color)));
    // drawText places the baseline, while y is the top of the text, hence the added ascent.
    p.drawText(QPoint(x, y + fm.ascent()), s);
  });
  // Leaves the pen at the right end of the text, so a following LineTo starts from there. This
  // happens even when nothing was drawn.
  impl_->pen_pos = {x + width, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  QString s = ToQString(text);
  QFont f = impl_->QtFont();
  QFontMetrics fm(f);
  impl_->Draw([&](QPainter& p) {
    p.setClipRect(ToQRect(r), Qt::IntersectClip);
    // The whole rectangle is filled from the brush, not from bk_color, so SetBkColor and SetBkMode
    // have no effect here.
    if (impl_->brush->Style() != bsClear) p.fillRect(ToQRect(r), ToQColor(impl_->brush->Color()));
    p.setFont(f);
    p.setPen(ToQColor(static_cast<TColor>(impl_->text_color)));
    p.drawText(QPoint(x, y + fm.ascent()), s);
  });
}

int TCanvas::TextWidth(const std::string& text) { return TextExtent(text).cx; }
int TCanvas::TextHeight(const std::string& text) { return TextExtent(text).cy; }

TSize TCanvas::TextExtent(const std::string& text) {
  QFontMetrics fm(impl_->QtFont());
  // The height comes from the font alone: an empty string has width 0 but still a full line's
  // height.
  return {fm.horizontalAdvance(ToQString(text)), fm.height()};
}

namespace {

QImage* ImageOf(const TBitmap& b) { return static_cast<QImage*>(b.ImageHandle()); }

// What a window gets from a bitmap: its colours without alpha.
QImage Opaque(const QImage& img) { return img.convertToFormat(QImage::Format_RGB32); }

void Blit(TCanvasImpl& dest, const QRect& to, const QImage& src, const QRect& from) {
  dest.Draw([&](QPainter& p) {
    if (dest.painter != nullptr) {
      // Cuts out the source part first and then drops its alpha, so a window gets plain colours
      // and nothing is blended. Where the source rectangle passes the image's edge, copy()
      // supplies zero pixels, which come out black.
      p.drawImage(to, Opaque(src.copy(from)));
    } else {
      // Source mode writes colour and alpha as they are, so copying between bitmaps keeps
      // transparency instead of blending with what was there.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(to, src, from);
    }
  });
}

}  // namespace

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  QImage* img = ImageOf(bitmap);
  if (img == nullptr || img->isNull()) return;
  Blit(*impl_, QRect(x, y, img->width(), img->height()), *img, img->rect());
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
  QImage* img = ImageOf(bitmap);
  if (img == nullptr || img->isNull()) return;
  Blit(*impl_, ToQRect(r), *img, img->rect());
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  // The source must be a bitmap's canvas; from a control's canvas nothing is copied.
  QImage* img = source.impl_->image;
  if (img == nullptr || img->isNull()) return;
  Blit(*impl_, ToQRect(dest), *img, ToQRect(src));
}

TRect TCanvas::ClipRect() const { return ToTRect(impl_->ClipRegion().boundingRect()); }

// --- TBitmap ---

struct TBitmap::TImage {
  QImage image;
};

TBitmap::TBitmap() : image_(std::make_unique<TImage>()), canvas_(std::make_unique<TCanvas>()) {
  // The canvas keeps a pointer to this QImage object. Later code may assign new contents to it but
  // must not replace the TImage, or the pointer would dangle.
  canvas_->Impl()->image = &image_->image;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : TBitmap() {
  // Must be set before SetSize, which chooses the image format and the fill from it.
  format_ = format;
  SetSize(width, height);
}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->image.width(); }
int TBitmap::Height() const { return image_->image.height(); }

void TBitmap::SetSize(int width, int height) {
  // Keeps the pixels as they are when the size does not change; this call is no way to clear a
  // bitmap.
  if (width == Width() && height == Height()) return;
  QImage next(std::max(width, 0), std::max(height, 0),
              format_ == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // New area starts fully transparent in a 32-bit bitmap and opaque black in the others.
  next.fill(format_ == pf32bit ? 0u : 0xFF000000u);
  QPainter p(&next);
  // Copies the old pixels to the top left with their alpha untouched; whatever exceeds the new
  // size is lost.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  if (!image_->image.isNull()) p.drawImage(0, 0, image_->image);
  // The painter has to let go of the image before it is moved.
  p.end();
  image_->image = std::move(next);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  // Recorded even for a bitmap without pixels, so the next SetSize creates the right format.
  format_ = format;
  if (!image_->image.isNull())
    image_->image = image_->image.convertToFormat(format == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= Height()) throw EInvalidOperation("Scan line index out of range");
  // Gives this image its own copy of the pixels if it shares them. The pointer is good only until
  // the image is resized, converted or assigned.
  return image_->image.scanLine(y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= Height()) throw EInvalidOperation("Scan line index out of range");
  return image_->image.constScanLine(y);
}

void TBitmap::Assign(const TPersistent* source) {
  auto* o = dynamic_cast<const TBitmap*>(source);
  if (o == nullptr) return TPersistent::Assign(source);
  format_ = o->format_;
  // A deep copy, so writing through ScanLine in one bitmap cannot reach the other. The canvas
  // keeps its own pen, brush and font.
  image_->image = o->image_->image.copy();
}

bool TBitmap::SaveToPngFile(const std::string& path) const { return image_->image.save(ToQString(path), "PNG"); }

// Points at the QImage inside the bitmap, which keeps ownership; ImageOf casts it back to the same
// type.
void* TBitmap::ImageHandle() const { return &image_->image; }

// --- device-context functions ---

uint32_t SetTextColor(HDC dc, TColor color) {
  uint32_t old = dc->Impl()->text_color;
  dc->Impl()->text_color = ColorToRGB(color);
  return old;
}

uint32_t GetTextColor(HDC dc) { return dc->Impl()->text_color; }

uint32_t SetBkColor(HDC dc, TColor color) {
  uint32_t old = dc->Impl()->bk_color;
  dc->Impl()->bk_color = ColorToRGB(color);
  return old;
}

int SetBkMode(HDC dc, int mode) {
  int old = dc->Impl()->bk_mode;
  // Other values are ignored, but the current mode is returned all the same.
  if (mode == TRANSPARENT || mode == OPAQUE) dc->Impl()->bk_mode = mode;
  return old;
}

int GetBkMode(HDC dc) { return dc->Impl()->bk_mode; }

HFONT SelectObject(HDC dc, HFONT font) {
  TCanvasImpl* c = dc->Impl();
  // Returns the font in effect, the canvas's own one if none was selected, so a caller can select
  // it back afterwards.
  HFONT old = c->selected != nullptr ? c->selected : c->font.get();
  // The own font is stored as null, so selecting it back means following the canvas's font again.
  c->selected = font == c->font.get() ? nullptr : font;
  return old;
}

bool GetTextMetrics(HDC dc, TTextMetric& tm) {
  QFont f = dc->Impl()->QtFont();
  QFontMetrics fm(f);
  tm.tmAscent = fm.ascent();
  tm.tmDescent = fm.descent();
  tm.tmHeight = fm.height();
  // The part of the line height beyond the em size: a height of 19 at pixel size 16 gives 3.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - f.pixelSize());
  tm.tmAveCharWidth = fm.averageCharWidth();
  tm.tmMaxCharWidth = fm.maxWidth();
  return true;
}

bool GetTextExtentPoint32(HDC dc, const std::string& text, TSize& size) {
  size = dc->TextExtent(text);
  return true;
}

bool GetTextExtentExPoint(HDC dc, const std::string& text, int max_extent, int* fit, std::vector<int>* extents) {
  QFontMetrics fm(dc->Impl()->QtFont());
  QString s = ToQString(text);
  int n = CharCount(s);
  if (extents != nullptr) extents->clear();
  int fitted = 0;
  for (int i = 1; i <= n; ++i) {
    // Measures each whole prefix rather than adding up single characters, so the extents are
    // cumulative and the cost grows with the square of the length.
    int w = fm.horizontalAdvance(PrefixChars(s, i));
    if (extents != nullptr) extents->push_back(w);
    // The second condition stops the count at the first prefix that is too wide. Prefix widths 7,
    // 14 and 21 with a limit of 15 give 2, while extents still receives all three.
    if (w <= max_extent && fitted == i - 1) fitted = i;
  }
  if (fit != nullptr) *fit = fitted;
  return true;
}

namespace {

struct TTextLine {
  QString text;
  int underline = -1;  // index of the mnemonic character in text
};

// Removes the mnemonic marks: "&x" underlines x, "&&" is "&".
TTextLine StripPrefix(const QString& s, bool no_prefix) {
  TTextLine out;
  if (no_prefix) {
    out.text = s;
    return out;
  }
  for (qsizetype i = 0; i < s.size(); ++i) {
    // "Save && &Exit" becomes "Save & Exit" with underline 7. A mark at the very end has nothing
    // to act on and stays as text.
    if (s.at(i) == QLatin1Char('&') && i + 1 < s.size()) {
      ++i;
      // Only the first mark counts. The index is taken before the character is appended, so it is
      // its position in the stripped text.
      if (s.at(i) != QLatin1Char('&') && out.underline < 0) out.underline = static_cast<int>(out.text.size());
    }
    out.text += s.at(i);
  }
  return out;
}

std::vector<QString> BreakWords(const QString& paragraph, const QFontMetrics& fm, int width) {
  std::vector<QString> lines;
  // Runs of spaces yield empty words, which the joining below turns back into the same spaces.
  QStringList words = paragraph.split(QLatin1Char(' '));
  QString current;
  bool empty = true;
  for (const QString& word : words) {
    QString candidate = empty ? word : current + QLatin1Char(' ') + word;
    // Fills each line as far as it goes. The first word is taken whatever its width, and a word
    // too long for the line stays whole on a line of its own.
    if (empty || fm.horizontalAdvance(candidate) <= width) {
      current = candidate;
      empty = false;
    } else {
      lines.push_back(current);
      current = word;
    }
  }
  // Also runs for an empty paragraph, which therefore still counts as one blank line.
  lines.push_back(current);
  return lines;
}

QString WithEllipsis(const QString& line, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(line) <= width) return line;
  const QString dots = QStringLiteral("...");
  int n = CharCount(line);
  // Drops one code point at a time from the end until the rest fits with the dots. If even the
  // dots are too wide, they are returned anyway.
  for (int k = n - 1; k >= 0; --k) {
    QString candidate = PrefixChars(line, k) + dots;
    if (fm.horizontalAdvance(candidate) <= width) return candidate;
  }
  return dots;
}

}  // namespace

int DrawText(HDC dc, const std::string& text, TRect& r, uint32_t flags) {
  TCanvasImpl* c = dc->Impl();
  QFont f = c->QtFont();
  QFontMetrics fm(f);
  int width = r.Right - r.Left;
  int line_height = fm.height();
  TTextLine stripped = StripPrefix(ToQString(text), (flags & DT_NOPREFIX) != 0);
  std::vector<QString> paragraphs;
  if (flags & DT_SINGLELINE) {
    QString s = stripped.text;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    paragraphs.push_back(s);
  } else {
    QString s = stripped.text;
    // Pairs have to be joined first; otherwise the next step would turn "\r\n" into two line
    // breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& p : s.split(QLatin1Char('\n'))) paragraphs.push_back(p);
  }
  if (flags & DT_EXPANDTABS)
    for (QString& p : paragraphs) p.replace(QLatin1Char('\t'), QStringLiteral("        "));
  std::vector<QString> lines;
  for (const QString& p : paragraphs) {
    if ((flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE)) {
      for (QString& l : BreakWords(p, fm, width)) lines.push_back(std::move(l));
    } else {
      lines.push_back(p);
    }
  }
  // Both flags get the same treatment: each line is cut by characters, not at word ends.
  if (flags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
    for (QString& l : lines) l = WithEllipsis(l, fm, width);
  int height = static_cast<int>(lines.size()) * line_height;
  // Measures only: the left and top stay, and the right and bottom shrink or grow to the text. The
  // incoming width has already been used for word breaks and ellipsis, so it must be set even for
  // this call.
  if (flags & DT_CALCRECT) {
    int widest = 0;
    for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
    r.Right = r.Left + widest;
    r.Bottom = r.Top + height;
    return height;
  }
  int y = r.Top;
  // Vertical alignment applies to single-line text only. DT_BOTTOM is tested last and wins over
  // DT_VCENTER, as DT_RIGHT does over DT_CENTER below.
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER) y = r.Top + (r.Bottom - r.Top - line_height) / 2;
    if (flags & DT_BOTTOM) y = r.Bottom - line_height;
  }
  c->Draw([&](QPainter& p) {
    if (!(flags & DT_NOCLIP)) p.setClipRect(ToQRect(r), Qt::IntersectClip);
    p.setFont(f);
    QColor text_color = ToQColor(static_cast<TColor>(c->text_color));
    int underline_left = stripped.underline;
    for (const QString& l : lines) {
      int lw = fm.horizontalAdvance(l);
      int x = r.Left;
      if (flags & DT_CENTER) x = r.Left + (width - lw) / 2;
      if (flags & DT_RIGHT) x = r.Right - lw;
      if (c->bk_mode == OPAQUE) p.fillRect(x, y, lw, line_height, ToQColor(static_cast<TColor>(c->bk_color)));
      p.setPen(text_color);
      p.drawText(QPoint(x, y + fm.ascent()), l);
      if (underline_left >= 0 && underline_left < l.size()) {
        int ux = x + fm.horizontalAdvance(l.left(underline_left));
        int uw = fm.horizontalAdvance(l.mid(underline_left, 1));
        p.fillRect(ux, y + fm.ascent() + 1, uw, 1, text_color);
      }
      // Makes the index relative to the next line; the 1 stands for the line break or space that
      // the split took away. For "ab\n&cd" the index is 3, and 3 - 3 = 0 marks the c on the second
      // line. After the marked line it is negative, so no later line is underlined.
      underline_left -= static_cast<int>(l.size()) + 1;
      y += line_height;
    }
  });
  return height;
}

// --- regions and clipping ---

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // The caller owns the handle and frees it with DeleteObject. Corners may come in any order, as
  // the rectangle is put right below.
  HRGN h = g_next_region++;
  Regions()[h] = QRegion(QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                               QSize(std::abs(right - left), std::abs(bottom - top))));
  return h;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  QRegion* d = FindRegion(dest);
  QRegion* ra = FindRegion(a);
  // RGN_COPY ignores b, so an invalid handle there must not make the call fail.
  QRegion* rb = mode == RGN_COPY ? ra : FindRegion(b);
  if (d == nullptr || ra == nullptr || rb == nullptr) return ERROR_REGION;
  switch (mode) {
    // The result is complete before it is stored, so dest may be the same region as a or b.
    case RGN_AND: *d = *ra & *rb; break;
    case RGN_OR: *d = *ra | *rb; break;
    case RGN_XOR: *d = *ra ^ *rb; break;
    case RGN_DIFF: *d = *ra - *rb; break;
    case RGN_COPY: *d = *ra; break;
    default: return ERROR_REGION;
  }
  return RegionKind(*d);
}

int GetRgnBox(HRGN rgn, TRect& r) {
  QRegion* q = FindRegion(rgn);
  if (q == nullptr) return ERROR_REGION;
  r = q->isEmpty() ? TRect{} : ToTRect(q->boundingRect());
  return RegionKind(*q);
}

bool PtInRegion(HRGN rgn, int x, int y) {
  QRegion* q = FindRegion(rgn);
  return q != nullptr && q->contains(QPoint(x, y));
}

// Frees a region by handle. A canvas that has it as its clip is not affected, since SelectClipRgn
// stored a copy.
bool DeleteObject(HRGN rgn) { return Regions().erase(rgn) > 0; }

int SelectClipRgn(HDC dc, HRGN rgn) {
  TCanvasImpl* c = dc->Impl();
  if (rgn == 0) {
    // Handle 0 removes the clip, whereas an unknown handle below fails and leaves the current clip
    // as it was.
    c->clip_active = false;
    c->clip = QRegion();
    return SIMPLEREGION;
  }
  QRegion* q = FindRegion(rgn);
  if (q == nullptr) return ERROR_REGION;
  c->clip_active = true;
  c->clip = *q;
  return RegionKind(c->ClipRegion());
}

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  if (mode == RGN_COPY) return SelectClipRgn(dc, rgn);
  TCanvasImpl* c = dc->Impl();
  QRegion* q = FindRegion(rgn);
  if (q == nullptr) return ERROR_REGION;
  // With no clip set, combining starts from a region covering everything. Excluding a rectangle
  // then leaves all the rest, where an empty start would leave nothing.
  QRegion current = c->clip_active ? c->clip : QRegion(kEverywhere);
  switch (mode) {
    case RGN_AND: current &= *q; break;
    case RGN_OR: current |= *q; break;
    case RGN_XOR: current ^= *q; break;
    case RGN_DIFF: current -= *q; break;
    default: return ERROR_REGION;
  }
  c->clip_active = true;
  c->clip = current;
  return RegionKind(c->ClipRegion());
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  // The handle is temporary: the canvas keeps its own copy of the result, so it can be deleted
  // right after.
  HRGN r = CreateRectRgn(left, top, right, bottom);
  int kind = ExtSelectClipRgn(dc, r, RGN_AND);
  DeleteObject(r);
  return kind;
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  HRGN r = CreateRectRgn(left, top, right, bottom);
  int kind = ExtSelectClipRgn(dc, r, RGN_DIFF);
  DeleteObject(r);
  return kind;
}

bool RectVisible(HDC dc, const TRect& r) {
  const TCanvasImpl* c = dc->Impl();
  // Tests the update rectangles themselves, not their bounding box. When two opposite corners of a
  // window need painting, a rectangle between them is reported as not visible and can be skipped.
  QRegion area = c->painter != nullptr ? c->paint_region : QRegion(c->DeviceRect());
  if (c->clip_active) area &= c->clip;
  return area.intersects(ToQRect(r));
}

int GetClipBox(HDC dc, TRect& r) {
  QRegion region = dc->Impl()->ClipRegion();
  r = region.isEmpty() ? TRect{} : ToTRect(region.boundingRect());
  return RegionKind(region);
}

int SaveDC(HDC dc) {
  TCanvasImpl* c = dc->Impl();
  auto s = std::make_unique<TCanvasImpl::TSaved>();
  s->pen.Assign(c->pen.get());
  s->brush_color = c->brush->Color();
  s->brush_style = c->brush->Style();
  s->font.Assign(c->font.get());
  s->selected = c->selected;
  s->text_color = c->text_color;
  s->bk_color = c->bk_color;
  s->bk_mode = c->bk_mode;
  s->clip_active = c->clip_active;
  s->clip = c->clip;
  s->pen_pos = c->pen_pos;
  c->saved.push_back(std::move(s));
  // Returns the new depth, counted from 1, which is the level RestoreDC takes.
  return static_cast<int>(c->saved.size());
}

bool RestoreDC(HDC dc, int saved) {
  TCanvasImpl* c = dc->Impl();
  int n = static_cast<int>(c->saved.size());
  // Negative values count back from the latest save: with three saved, -1 is level 3 and -2 is
  // level 2. Levels above the chosen one are discarded, and the chosen one is used up as well.
  int level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return false;
  while (static_cast<int>(c->saved.size()) > level) c->saved.pop_back();
  std::unique_ptr<TCanvasImpl::TSaved> s = std::move(c->saved.back());
  c->saved.pop_back();
  c->pen->Assign(&s->pen);
  // The brush must be restored before bk_color and bk_mode: each setter calls BrushChanged, which
  // overwrites both. The font likewise comes before text_color, as its change handler sets that.
  c->brush->SetColor(s->brush_color);
  c->brush->SetStyle(s->brush_style);
  c->font->Assign(&s->font);
  c->selected = s->selected;
  c->text_color = s->text_color;
  c->bk_color = s->bk_color;
  c->bk_mode = s->bk_mode;
  c->clip_active = s->clip_active;
  c->clip = s->clip;
  c->pen_pos = s->pen_pos;
  return true;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, uint32_t rop) {
  return StretchBlt(dest, x, y, width, height, src, sx, sy, width, height, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                uint32_t rop) {
  if (rop != SRCCOPY) return false;
  // Only a bitmap's canvas can be a source, and SRCCOPY is the only supported operation; other
  // cases return false without drawing.
  QImage* img = src->Impl()->image;
  if (img == nullptr || img->isNull() || !dest->CanDraw()) return false;
  Blit(*dest->Impl(), QRect(x, y, width, height), *img, QRect(sx, sy, sw, sh));
  return true;
}

int SetStretchBltMode(HDC, int) { return COLORONCOLOR; }

void AlphaDraw(TCanvas& dest, const TRect& dest_rect, const TBitmap& src, const TRect& src_rect,
               uint8_t constant_alpha, bool per_pixel_alpha) {
  QImage* img = ImageOf(src);
  if (img == nullptr || img->isNull()) return;
  QImage part = img->copy(ToQRect(src_rect));
  // Converting to RGB32 drops the alpha channel, so only the constant alpha takes effect.
  if (!per_pixel_alpha) part = part.convertToFormat(QImage::Format_RGB32);
  dest.Impl()->Draw([&](QPainter& p) {
    // Multiplies with the per-pixel alpha where that is kept: a constant of 128 gives about half,
    // so a half-transparent pixel ends near a quarter.
    p.setOpacity(constant_alpha / 255.0);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(ToQRect(dest_rect), part);
  });
}

// --- windows ---

bool InvalidateRect(HWND hwnd, const TRect* r, bool) {
  TWinControl* c = FindControl(hwnd);
  if (c == nullptr) return false;
  ui_internal::WindowInvalidate(c->WindowImpl(), r);
  return true;
}

bool InvalidateRgn(HWND hwnd, HRGN rgn, bool) {
  TWinControl* c = FindControl(hwnd);
  QRegion* q = FindRegion(rgn);
  if (c == nullptr) return false;
  // An unknown or zero region handle invalidates with no rectangle given, as InvalidateRect does
  // for a null r.
  if (q == nullptr) {
    ui_internal::WindowInvalidate(c->WindowImpl(), nullptr);
    return true;
  }
  std::vector<TRect> rects;
  // Passes the region piece by piece, so gaps between its rectangles are not invalidated with it.
  for (const QRect& part : *q) rects.push_back(ToTRect(part));
  ui_internal::WindowInvalidateRects(c->WindowImpl(), rects);
  return true;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, bool) {
  QRegion* q = FindRegion(rgn);
  if (q == nullptr) return ERROR_REGION;
  *q = QRegion();
  // Searches from the innermost paint outwards and takes the first for this window. A window that
  // is not being painted gets an empty region.
  for (auto it = g_paints.rbegin(); it != g_paints.rend(); ++it) {
    if ((*it)->hwnd != hwnd) continue;
    for (const TRect& r : (*it)->update_rects) *q += ToQRect(r);
    break;
  }
  return RegionKind(*q);
}

bool UpdateWindow(HWND hwnd) {
  TWinControl* c = FindControl(hwnd);
  if (c == nullptr) return false;
  c->Update();
  return true;
}

bool SetWindowRgn(HWND hwnd, HRGN rgn, bool) {
  TWinControl* c = FindControl(hwnd);
  if (c == nullptr) return false;
  QRegion* q = FindRegion(rgn);
  if (q == nullptr) {
    ui_internal::WindowSetMask(c->WindowImpl(), nullptr);
    return true;
  }
  std::vector<TRect> rects;
  for (const QRect& part : *q) rects.push_back(ToTRect(part));
  ui_internal::WindowSetMask(c->WindowImpl(), &rects);
  // The window takes over the region on success, so the caller must neither use nor delete the
  // handle afterwards. On failure it still belongs to the caller.
  DeleteObject(rgn);
  return true;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
  TWinControl* c = FindControl(hwnd);
  QRegion* q = FindRegion(rgn);
  std::vector<TRect> rects;
  // Fails with rgn unchanged when either handle is unknown or no mask is reported for the window.
  if (c == nullptr || q == nullptr || !ui_internal::WindowGetMask(c->WindowImpl(), rects)) return ERROR_REGION;
  QRegion shape;
  for (const TRect& r : rects) shape += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  *q = shape;
  return RegionKind(*q);
}

bool ScrollWindow(HWND hwnd, int dx, int dy, const TRect* r, const TRect*) {
  TWinControl* c = FindControl(hwnd);
  if (c == nullptr) return false;
  // Without a rectangle the scroll goes through the control's own ScrollBy; with one it goes
  // straight to the window layer for that part.
  if (r == nullptr)
    c->ScrollBy(dx, dy);
  else
    ui_internal::WindowScroll(c->WindowImpl(), dx, dy, r);
  return true;
}

namespace ui_internal {

TPaintContext* CurrentPaint() { return g_paints.empty() ? nullptr : g_paints.back(); }
void PushPaint(TPaintContext* context) { g_paints.push_back(context); }
// Each call must match an earlier PushPaint, as popping an empty stack is undefined.
void PopPaint() { g_paints.pop_back(); }

void CanvasBeginPaint(TCanvas* canvas, TPaintContext* context) {
  TCanvasImpl* c = canvas->Impl();
  // Borrowed from the context for the length of the paint; CanvasEndPaint has to clear it before
  // the painter goes away.
  c->painter = static_cast<QPainter*>(context->painter);
  c->paint_rect = ToQRect(context->update_rect);
  c->paint_region = QRegion();
  for (const TRect& r : context->update_rects) c->paint_region += ToQRect(r);
  // A context that lists no rectangles counts as one update of the whole bounding box; otherwise
  // RectVisible would answer false for everything.
  if (c->paint_region.isEmpty()) c->paint_region = c->paint_rect;
  // A fresh device context takes the canvas's font and brush colours.
  c->text_color = ColorToRGB(c->font->Color());
  // Discards what SetBkColor or SetBkMode left behind since the last brush change.
  c->bk_color = ColorToRGB(c->brush->Color());
  c->bk_mode = c->brush->Style() == bsClear ? TRANSPARENT : OPAQUE;
}

void CanvasEndPaint(TCanvas* canvas) {
  TCanvasImpl* c = canvas->Impl();
  // From here on drawing calls do nothing, and DeviceRect falls back to the control's client area.
  c->painter = nullptr;
  c->paint_rect = QRect();
  c->paint_region = QRegion();
  // The device context's temporary state does not outlive the paint.
  c->saved.clear();
  c->clip_active = false;
  c->clip = QRegion();
  c->selected = nullptr;
}

std::unique_ptr<TCanvas> MakeControlCanvas(TCustomControl* control) {
  auto canvas = std::make_unique<TCanvas>();
  // The canvas knows its control from the start but cannot draw until CanvasBeginPaint gives it a
  // painter.
  canvas->Impl()->control = control;
  return canvas;
}

void PaintFill(TPaintContext* context, const TRect& r, TColor color) {
  auto* painter = static_cast<QPainter*>(context->painter);
  if (painter == nullptr) return;
  // Goes straight to the painter, so the canvas's clip, brush and pen have no influence.
  painter->fillRect(ToQRect(r), ToQColor(color));
}

}  // namespace ui_internal
}  // namespace qx
