#include "platform/ui/canvas.h"

#include <QColor>
#include <QPainter>

#include <vector>

#include "platform/ui/ui_internal.h"

namespace qx {

struct TCanvasImpl {
  std::unique_ptr<TFont> font = std::make_unique<TFont>();
  TColor brush_color = clWhite;
  QPainter* painter = nullptr;
};

namespace {

std::vector<ui_internal::TPaintContext*> g_paints;

QColor ToQColor(TColor color) {
  uint32_t c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

TCanvas::TCanvas() : impl_(std::make_unique<TCanvasImpl>()) {}
TCanvas::~TCanvas() = default;

TFont* TCanvas::Font() const { return impl_->font.get(); }
bool TCanvas::CanDraw() const { return impl_->painter != nullptr; }
TColor TCanvas::BrushColor() const { return impl_->brush_color; }
void TCanvas::SetBrushColor(TColor color) { impl_->brush_color = color; }

void TCanvas::FillRect(const TRect& r) {
  if (impl_->painter == nullptr) return;
  impl_->painter->fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), ToQColor(impl_->brush_color));
}

namespace ui_internal {

TPaintContext* CurrentPaint() { return g_paints.empty() ? nullptr : g_paints.back(); }
void PushPaint(TPaintContext* context) { g_paints.push_back(context); }
void PopPaint() { g_paints.pop_back(); }

void CanvasBeginPaint(TCanvas* canvas, TPaintContext* context) {
  canvas->Impl()->painter = static_cast<QPainter*>(context->painter);
}

void CanvasEndPaint(TCanvas* canvas) { canvas->Impl()->painter = nullptr; }

std::unique_ptr<TCanvas> MakeControlCanvas(TCustomControl*) { return std::make_unique<TCanvas>(); }

void PaintFill(TPaintContext* context, const TRect& r, TColor color) {
  auto* painter = static_cast<QPainter*>(context->painter);
  if (painter == nullptr) return;
  painter->fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), ToQColor(color));
}

}  // namespace ui_internal
}  // namespace qx
