// The picture of the program's own windows, for the error reports: every visible top-level window of
// this program drawn where it stands on the screen, the main window first, over black, in the
// rectangle that holds them all, with the arrow cursor drawn where the pointer is when it lies
// inside. Nothing else of the screen is ever read: the windows draw themselves into the picture, so
// it works without a screen too (the offscreen platform).
#pragma once

#include "platform/ui/canvas.h"

namespace qx {

// The picture into out (32-bit pixels); false when no window of the program shows or the UI has
// not started.
bool CaptureOwnWindows(TBitmap& out);

// The screen rectangle r cut from the same picture, without the pointer (what the windows show,
// as a copy of the screen would), black where no window of the program lies; false as above or
// when r is empty.
bool CaptureOwnRect(const TRect& r, TBitmap& out);

}  // namespace qx
