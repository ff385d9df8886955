#include "controls/core/panel_sizing.h"

#include <algorithm>
#include <climits>

#include "platform/ui/graphics.h"
#include "controls/core/layout.h"
#include "controls/core/size_editor.h"

namespace qx {

TSize TPanelSizing::GetContentExtent() {
  TSize extent{0, 0};
  if (!HandleAllocated()) return extent;
  const TRect in = GetInnerRect();
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* child = Controls(i);
    if (!child->Visible() || child->Align() != alNone) continue;
    if (auto* panel = dynamic_cast<TPanelLayoutLink*>(child);
        panel != nullptr && (panel->Layout() != nullptr || panel->GetOption(poNoExtent)))
      continue;
    extent.cx = std::max(extent.cx, child->Left() + child->Width() - in.Left);
    extent.cy = std::max(extent.cy, child->Top() + child->Height() - in.Top);
  }
  if (OwnLayout() != nullptr) {
    const TPoint min = OwnLayout()->GetMinSize();
    extent.cx = std::max(extent.cx, min.X);
    extent.cy = std::max(extent.cy, min.Y);
  }
  return extent;
}

TSize TPanelSizing::GetMinSize() {
  const TRect r = GetClientRect(), in = GetInnerRect();
  const TSize e = GetContentExtent();
  return {std::max((r.Right - r.Left) - (in.Right - in.Left) + e.cx, Constraints()->MinWidth()),
          std::max((r.Bottom - r.Top) - (in.Bottom - in.Top) + e.cy, Constraints()->MinHeight())};
}

TSize TPanelSizing::GetMaxExtent() {
  TSize extent{INT_MAX, INT_MAX};
  TSkinBoxSides sides;
  if (sizing_ != nullptr)
    sides = sizing_->Sides;
  else if (size_editor_ != nullptr && size_editor_->IsSizing())
    sides = TSkinBoxSides::FromBits(size_editor_->SizingSides());
  if (sides.Empty()) return extent;
  TRect limit{-INT_MAX, -INT_MAX, INT_MAX, INT_MAX};
  if (auto* parent = dynamic_cast<TPanelLook*>(Parent()))
    limit = parent->GetInnerRect();
  else if (Parent() != nullptr)
    limit = Parent()->ClientRect();
  const TRect b = BoundsRect();
  auto clamp_to = [](int32_t& v, int64_t bound) { v = static_cast<int32_t>(std::min<int64_t>(v, bound)); };
  if (sides.Contains(fsLeft)) clamp_to(extent.cx, int64_t{b.Right} - limit.Left);
  if (sides.Contains(fsTop)) clamp_to(extent.cy, int64_t{b.Bottom} - limit.Top);
  if (sides.Contains(fsRight)) clamp_to(extent.cx, int64_t{limit.Right} - b.Left);
  if (sides.Contains(fsBottom)) clamp_to(extent.cy, int64_t{limit.Bottom} - b.Top);
  return extent;
}

TSize TPanelSizing::GetMaxSize() {
  TSize s = GetMaxExtent();
  if (Constraints()->MaxWidth() > 0) s.cx = std::min(s.cx, Constraints()->MaxWidth());
  if (Constraints()->MaxHeight() > 0) s.cy = std::min(s.cy, Constraints()->MaxHeight());
  return s;
}

TSize TPanelSizing::ConstrainSize(TSize size) {
  const TSize min = Parent() != nullptr ? GetMinSize() : TSize{Constraints()->MinWidth(), Constraints()->MinHeight()};
  const TSize max{Constraints()->MaxWidth() > 0 ? Constraints()->MaxWidth() : INT_MAX,
                  Constraints()->MaxHeight() > 0 ? Constraints()->MaxHeight() : INT_MAX};
  if (HorzSizeMode() == 1) size.cx = min.cx;
  if (VertSizeMode() == 1) size.cy = min.cy;
  size.cx = std::min(std::max(size.cx, min.cx), max.cx);
  size.cy = std::min(std::max(size.cy, min.cy), max.cy);
  return size;
}

void TPanelSizing::FitToMinSize() {
  const TSize min = GetMinSize();
  SetBounds(Left(), Top(), min.cx, min.cy);
}

void TPanelSizing::FitHeightToMinSize() { SetBounds(Left(), Top(), Width(), GetMinSize().cy); }

void TPanelSizing::ApplySizeModes() {
  if (HorzSizeMode() != 1 && VertSizeMode() != 1) return;
  ReapplySizeRules();
}

void TPanelSizing::ReapplySizeRules() {
  const TSize s = ConstrainSize({Width(), Height()});
  SetBounds(Left(), Top(), s.cx, s.cy);
}

void TPanelSizing::ConstraintsChanged() {
  int32_t w = std::max(Width(), Constraints()->MinWidth()), h = std::max(Height(), Constraints()->MinHeight());
  if (Constraints()->MaxWidth() > 0) w = std::min(w, Constraints()->MaxWidth());
  if (Constraints()->MaxHeight() > 0) h = std::min(h, Constraints()->MaxHeight());
  SetBounds(Left(), Top(), w, h);
}

void TPanelSizing::DoAutoSize() {
  if (GetOption(poAutoSize) && Parent() != nullptr) FitToMinSize();
}

TSkinBoxSides TPanelSizing::GetSizingSides(TPoint p) {
  const TRect r = GetClientRect();
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  const int32_t mx = w < 8 ? w / 2 : 4, my = h < 8 ? h / 2 : 4;
  if (p.X >= r.Left + mx && p.X < r.Right - mx && p.Y >= r.Top + my && p.Y < r.Bottom - my) return {};
  const int32_t bw = Width() < 20 ? Width() / 2 : 10, bh = Height() < 20 ? Height() / 2 : 10;
  auto in = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return p.X >= left && p.X < right && p.Y >= top && p.Y < bottom;
  };
  TSkinBoxSides sides;
  if (in(r.Left, r.Top, r.Left + bw, r.Bottom) && Sides().Contains(fsLeft)) sides.Include(fsLeft);
  if (in(r.Left, r.Top, r.Right, r.Top + bh) && Sides().Contains(fsTop)) sides.Include(fsTop);
  if (in(r.Right - bw, r.Top, r.Right, r.Bottom) && Sides().Contains(fsRight)) sides.Include(fsRight);
  if (in(r.Left, r.Bottom - bh, r.Right, r.Bottom) && Sides().Contains(fsBottom)) sides.Include(fsBottom);
  return sides;
}

void TPanelSizing::StartSizingIn(TSkinBoxSides sides, const TRect& limit) {
  if (sizing_ == nullptr) sizing_ = std::make_unique<TSizing>();
  TPoint pointer{};
  GetCursorPos(pointer);
  sizing_->Sides = sides;
  sizing_->StartScreen = pointer;
  sizing_->StartClient = ScreenToClient(pointer);
  sizing_->StartBounds = BoundsRect();
  sizing_->Limit = limit;
  sizing_pointer_ = pointer;
  if (ControlStyle().Contains(csCaptureMouse)) SetMouseCapture(true);
  SetStateBit(psSizing, true);
  SizingStarted();
}

void TPanelSizing::StartSizingAt(TSkinBoxSides sides, TPoint screen_point) {
  StartSizing(sides);
  sizing_->StartScreen = screen_point;
  sizing_->StartClient = ScreenToClient(screen_point);
  sizing_pointer_ = screen_point;
}

bool TPanelSizing::EndSizing() {
  if (sizing_ == nullptr) return false;
  sizing_.reset();
  if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
  SetStateBit(psSizing, false);
  SizingEnded();
  return true;
}

void TPanelSizing::SizingPointerMoved(TPoint screen_point) {
  if (sizing_ == nullptr) return;
  sizing_pointer_ = screen_point;
  SizingStep();
}

TSkinBoxSides TPanelSizing::SizingSides() const { return sizing_ != nullptr ? sizing_->Sides : TSkinBoxSides{}; }

void TPanelSizing::SizingStep() {
  const TSizing& s = *sizing_;
  const int32_t dx = sizing_pointer_.X - s.StartScreen.X, dy = sizing_pointer_.Y - s.StartScreen.Y;
  TRect r = s.StartBounds;
  const TSize min = GetMinSize(), max = GetMaxSize();
  auto fit = [](int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); };
  if (s.Sides.Contains(fsLeft)) {
    r.Left += dx;
    if (!s.Sides.Contains(fsRight)) r.Left = r.Right - fit(r.Right - r.Left, min.cx, max.cx);
  }
  if (s.Sides.Contains(fsTop)) {
    r.Top += dy;
    if (!s.Sides.Contains(fsBottom)) r.Top = r.Bottom - fit(r.Bottom - r.Top, min.cy, max.cy);
  }
  if (s.Sides.Contains(fsRight)) {
    r.Right += dx;
    if (!s.Sides.Contains(fsLeft)) r.Right = r.Left + fit(r.Right - r.Left, min.cx, max.cx);
  }
  if (s.Sides.Contains(fsBottom)) {
    r.Bottom += dy;
    if (!s.Sides.Contains(fsTop)) r.Bottom = r.Top + fit(r.Bottom - r.Top, min.cy, max.cy);
  }
  const TRect& l = s.Limit;
  if (l.Left != 0 || l.Top != 0 || l.Right != 0 || l.Bottom != 0) {
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    if (r.Left < l.Left) r = {l.Left, r.Top, l.Left + w, r.Bottom};
    if (r.Right > l.Right) r = {l.Right - w, r.Top, l.Right, r.Bottom};
    if (r.Top < l.Top) r = {r.Left, l.Top, r.Right, l.Top + h};
    if (r.Bottom > l.Bottom) r = {r.Left, l.Bottom - h, r.Right, l.Bottom};
  }
  const TSize size = ConstrainSize({r.Right - r.Left, r.Bottom - r.Top});
  SetBounds(r.Left, r.Top, size.cx, size.cy);
  if (Parent() != nullptr) Parent()->Update();
}

void TPanelSizing::SizingEnded() {
  if (OnSizingEnd) OnSizingEnd(this);
}

void TPanelSizing::SizingStarted() {
  if (OnSizingStart) OnSizingStart(this);
}

}  // namespace qx
