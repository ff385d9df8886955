// TScreenOverlay: a picture shown over everything at a screen point, tinted by a colour, in a
// top-level window that takes no input and never answers hit tests (WindowFromPoint looks
// through it). It stands in for drawing straight onto the screen: hiding or moving it leaves what
// is underneath untouched.
#pragma once

#include <memory>

#include "platform/ui/canvas.h"

namespace qx {

class TScreenOverlay {
public:
  TScreenOverlay();
  ~TScreenOverlay();
  TScreenOverlay(const TScreenOverlay&) = delete;
  TScreenOverlay& operator=(const TScreenOverlay&) = delete;

  // A copy of the picture; the overlay takes its size.
  void SetImage(const TBitmap& image);
  // The colour blended over the picture (a quarter of it).
  void SetTint(TColor colour);
  TColor Tint() const { return tint_; }
  // The overlay's top-left corner in screen coordinates.
  void MoveTo(TPoint screen_point);
  TPoint Position() const { return position_; }
  TSize Size() const;
  void Show();
  void Hide();
  bool Visible() const;
  // What the overlay shows now (the tinted picture).
  void GetPixels(TBitmap& out) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  TColor tint_ = clNone;
  TPoint position_{};
};

}  // namespace qx
