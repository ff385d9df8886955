/*
 * Composes a picture of the program's own visible windows by letting each widget draw itself into
 * one image, then copies that image into a TBitmap. GrabOwnWindows does the collecting and also
 * reports the screen rectangle the picture covers, which CaptureOwnRect needs to turn screen
 * coordinates into picture coordinates. A false result comes before the output bitmap is touched.
 */
#include "platform/ui/window_capture.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QWidget>

#include <cstring>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

// The standard arrow, its hot spot at the tip (0, 0).
void DrawArrow(QPainter& painter, QPoint tip) {
  static const QPoint kArrow[] = {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}};
  QPolygon arrow;
  for (const QPoint& p : kArrow) arrow << tip + p;
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow);
}

// Every visible top-level window of the program over black, in the rectangle holding them all.
bool GrabOwnWindows(bool with_pointer, QImage& picture, QRect& bounds) {
  if (QApplication::instance() == nullptr) return false;
  QWidget* main = nullptr;
  if (Application != nullptr && Application->MainForm() != nullptr) {
    TCustomForm* form = Application->MainForm();
    // Only a window already made: capturing must not create one.
    if (form->HandleAllocated()) {
      auto* w = static_cast<QWidget*>(ui_internal::WindowWidget(form->WindowImpl()));
      if (w != nullptr) main = w->window();
    }
  }
  std::vector<QWidget*> windows;
  // Later windows are painted over earlier ones, so the main window, put in first, ends up beneath
  // the others.
  if (main != nullptr && main->isVisible()) windows.push_back(main);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != main && w->isVisible() && w->windowType() != Qt::Desktop) windows.push_back(w);
  if (windows.empty()) return false;
  bounds = QRect();
  // Windows of 200x100 at (100, 50) and 100x100 at (250, 120) give a rectangle of 250x170 at (100,
  // 50); the second is then drawn at (150, 70).
  for (QWidget* w : windows) bounds = bounds.united(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
  if (bounds.isEmpty()) return false;
  picture = QImage(bounds.size(), QImage::Format_ARGB32);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  for (QWidget* w : windows) painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - bounds.topLeft(), w->grab());
  const QPoint pointer = QCursor::pos();
  if (with_pointer && bounds.contains(pointer)) DrawArrow(painter, pointer - bounds.topLeft());
  return true;
}

void CopyToBitmap(const QImage& picture, TBitmap& out) {
  out.SetPixelFormat(pf32bit);
  // Size and format come first, because the row copy below writes width * 4 bytes into each scan
  // line.
  out.SetSize(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y)
    std::memcpy(out.ScanLine(y), picture.constScanLine(y), static_cast<size_t>(picture.width()) * 4);
}

}  // namespace

bool CaptureOwnWindows(TBitmap& out) {
  QImage picture;
  QRect bounds;
  if (!GrabOwnWindows(true, picture, bounds)) return false;
  CopyToBitmap(picture, out);
  return true;
}

bool CaptureOwnRect(const TRect& r, TBitmap& out) {
  const QRect wanted(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  if (wanted.isEmpty()) return false;
  QImage picture;
  QRect bounds;
  if (!GrabOwnWindows(false, picture, bounds)) return false;
  QImage cut(wanted.size(), QImage::Format_ARGB32);
  cut.fill(Qt::black);
  {
    QPainter painter(&cut);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // For a picture starting at (100, 50) and a wanted corner of (120, 60) the offset is (-20,
    // -10): the painter clips what falls outside, and uncovered parts stay black.
    painter.drawImage(bounds.topLeft() - wanted.topLeft(), picture);
  }
  CopyToBitmap(cut, out);
  return true;
}

}  // namespace qx
