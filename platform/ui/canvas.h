// TCanvas: drawing with the class library's geometry (right and bottom edges excluded, the last
// point of a line not drawn, no antialiasing). A window control's canvas draws only inside its
// paint handler and answers metrics elsewhere.
#pragma once

#include <memory>

#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"

namespace qx {

struct TCanvasImpl;

class TCanvas : public TPersistent {
  QX_CLASS(TCanvas, TPersistent)

public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont* Font() const;
  // Drawing is possible now (a bitmap canvas, or a window canvas inside its paint).
  bool CanDraw() const;
  void FillRect(const TRect& r);
  TColor BrushColor() const;
  void SetBrushColor(TColor color);

  TCanvasImpl* Impl() const { return impl_.get(); }

private:
  std::unique_ptr<TCanvasImpl> impl_;
};

}  // namespace qx
