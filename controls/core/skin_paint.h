// Binds a skin to a canvas for a scope: BeginPaint now, EndPaint however the scope ends.
#pragma once

#include "controls/core/skins.h"

namespace qx {

class TSkinPaint {
public:
  TSkinPaint(TCustomSkin& skin, TCanvas& canvas) : skin_(skin) { skin_.BeginPaint(&canvas); }
  ~TSkinPaint() { skin_.EndPaint(); }
  TSkinPaint(const TSkinPaint&) = delete;
  TSkinPaint& operator=(const TSkinPaint&) = delete;

private:
  TCustomSkin& skin_;
};

}  // namespace qx
