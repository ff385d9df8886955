#include "controls/images/picture_drawing.h"

namespace qx::picture {

TCellHolder DrawPictureCell(int32_t width, int32_t height, const std::vector<TShape>& frames, int32_t fps) {
  TQXBitmap bitmap;
  bitmap.Header.Width = width;
  bitmap.Header.Height = height;
  bitmap.Header.Flags = kBitmapAlpha;
  bitmap.Header.FrameCount = static_cast<int32_t>(frames.size());
  bitmap.Header.FPS = fps;
  // Not animated: the frames of these pictures are chosen by index (a check box shows frame 1 when
  // checked, which an animation would override).
  bitmap.Header.Animation = kAnimationNone;
  for (size_t i = 0; i < frames.size(); ++i) Paint(bitmap, static_cast<int32_t>(i), frames[i]);
  return TCellHolder(bitmap.SaveToCell());
}

}  // namespace qx::picture
