/*
 * Draws a tinted picture in a frameless, translucent Qt window that stays on top. SetImage keeps
 * an untouched copy of the picture, and both it and SetTint derive the shown picture from that
 * copy for paintEvent to draw. Every window is also entered in one shared list, through which the
 * ui_internal functions at the end hide the overlays at a point and later bring them back.
 */
#include "platform/ui/overlay.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

class TOverlayWidget : public QWidget {
public:
  TOverlayWidget()
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                             Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
  }
  QImage shown;
  // Set by HideOverlaysAt on the windows it hides, so that RestoreOverlays does not show one that
  // was hidden already.
  bool stepped_aside = false;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Source mode writes the picture's alpha into the window as it is instead of blending over
    // what is there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, shown);
  }
};

std::vector<TOverlayWidget*>& Overlays() {
  static std::vector<TOverlayWidget*> overlays;
  return overlays;
}

}  // namespace

struct TScreenOverlay::TImpl {
  TOverlayWidget* widget = nullptr;
  QImage image;
};

TScreenOverlay::TScreenOverlay() : impl_(std::make_unique<TImpl>()) {
  impl_->widget = new TOverlayWidget;
  Overlays().push_back(impl_->widget);
}

TScreenOverlay::~TScreenOverlay() {
  // The list holds bare pointers, so the window leaves it before it is deleted; otherwise
  // HideOverlaysAt would touch a dead widget.
  auto& list = Overlays();
  list.erase(std::remove(list.begin(), list.end(), impl_->widget), list.end());
  delete impl_->widget;
}

namespace {

// Mixes three parts of each channel with one part of the tint and keeps alpha: red 200 under a
// tint red of 100 gives (600 + 100) / 4 = 175. clNone leaves the colours alone.
QImage Tinted(const QImage& image, TColor tint) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  if (tint == clNone) return out;
  const uint32_t rgb = ColorToRGB(tint);
  const int tr = rgb & 0xFF, tg = (rgb >> 8) & 0xFF, tb = (rgb >> 16) & 0xFF;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      line[x] = qRgba((qRed(p) * 3 + tr) / 4, (qGreen(p) * 3 + tg) / 4, (qBlue(p) * 3 + tb) / 4, qAlpha(p));
    }
  }
  return out;
}

}  // namespace

void TScreenOverlay::SetImage(const TBitmap& image) {
  impl_->image = static_cast<QImage*>(image.ImageHandle())->copy();
  impl_->widget->shown = Tinted(impl_->image, tint_);
  impl_->widget->resize(impl_->image.width(), impl_->image.height());
  impl_->widget->update();
}

void TScreenOverlay::SetTint(TColor colour) {
  if (colour == tint_) return;
  tint_ = colour;
  // Starts from the untouched copy again; tinting the shown picture would pile one tint on
  // another.
  impl_->widget->shown = Tinted(impl_->image, tint_);
  impl_->widget->update();
}

void TScreenOverlay::MoveTo(TPoint screen_point) {
  position_ = screen_point;
  impl_->widget->move(screen_point.X, screen_point.Y);
}

TSize TScreenOverlay::Size() const { return {impl_->image.width(), impl_->image.height()}; }

void TScreenOverlay::Show() {
  impl_->widget->move(position_.X, position_.Y);
  impl_->widget->show();
}

void TScreenOverlay::Hide() { impl_->widget->hide(); }

bool TScreenOverlay::Visible() const { return impl_->widget->isVisible(); }

void TScreenOverlay::GetPixels(TBitmap& out) const {
  const QImage& shown = impl_->widget->shown;
  out.SetSize(shown.width(), shown.height());
  QImage* target = static_cast<QImage*>(out.ImageHandle());
  *target = shown.convertToFormat(target->format());
}

namespace ui_internal {

bool HideOverlaysAt(TPoint p) {
  bool any = false;
  for (TOverlayWidget* w : Overlays()) {
    if (w->isVisible() && w->geometry().contains(QPoint(p.X, p.Y))) {
      w->stepped_aside = true;
      w->hide();
      any = true;
    }
  }
  return any;
}

void RestoreOverlays() {
  for (TOverlayWidget* w : Overlays()) {
    if (!w->stepped_aside) continue;
    w->stepped_aside = false;
    w->show();
  }
}

}  // namespace ui_internal

}  // namespace qx
