#include "controls/core/panel.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/text/utils.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

std::vector<TQXCustomPanel*>& Registry() {
  static std::vector<TQXCustomPanel*> panels;
  return panels;
}

bool g_design_mode = false;

TRect Intersect(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

bool IsButtonDown(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

// The state bit of a button message's button; -1 for other messages.
int ButtonStateBit(uint32_t msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_LBUTTONUP: return psLeftDown;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_RBUTTONUP: return psRightDown;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_MBUTTONUP: return psMiddleDown;
    default: return -1;
  }
}

// A one-byte FLAGS value of a record; a cell of another size raises.
uint8_t FlagsByte(const PCell cell) {
  uint8_t value = 0;
  CellReadData(cell, &value, 1);
  return value;
}

bool IsButtonUp(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }

}  // namespace

TPanelHooks& PanelHooks() {
  static TPanelHooks hooks;
  return hooks;
}

const std::vector<TQXCustomPanel*>& PanelRegistry() { return Registry(); }
bool DesignMode() { return g_design_mode; }

void SetDesignMode(bool value) {
  if (g_design_mode == value) return;
  g_design_mode = value;
  const std::vector<TQXCustomPanel*> panels = Registry();
  for (TQXCustomPanel* panel : panels) panel->DesignModeChanged();
}

// --- construction ---

TQXCustomPanel::TQXCustomPanel(TComponent* owner) : TCustomControl(owner) {
  click_signal_ = new TSignal(this);
  bounds_signal_ = new TSignal(this);
  font_signal_ = new TSignal(this);
  SetBounds(0, 0, 40, 40);
  cursor_ = std::make_unique<TQXCursor>(this);
  Registry().push_back(this);
  ControlStyle().Exclude(csClickEvents);
  SetColor(clWindow);
  Font()->SetName("Tahoma");
  Font()->SetColor(clBlack);
}

TQXCustomPanel::~TQXCustomPanel() {
  TControl::Destroying();
  CallDestroyHandlers();
  if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::Destroying);
  if (blocked_ != nullptr) blocked_->SetBlocker(nullptr);
  SetBlocker(nullptr);
  if (properties_ != nullptr) {
    if (properties_->OnDestroy) properties_->OnDestroy(this);
    properties_.reset();
  }
  cursor_.reset();
  auto& panels = Registry();
  panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
  owned_.reset();
  if (update_region_ != 0) DeleteObject(update_region_);
}

TQXProperties* TQXCustomPanel::Properties() {
  if (properties_ == nullptr) properties_ = CreateProperties();
  return properties_.get();
}

void TQXCustomPanel::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
  if (GetOption(poTransparent)) params.ExStyle |= WS_EX_TRANSPARENT;
}

// --- look ---

void TQXCustomPanel::SetFrame(TFrameStyle frame) {
  if (frame_ == frame) return;
  frame_ = frame;
  Realign();
  Invalidate();
}

void TQXCustomPanel::SetSkinKind(uint8_t kind) {
  if (skin_kind_ == kind) return;
  skin_kind_ = kind;
  Realign();
  Invalidate();
}

void TQXCustomPanel::SetSides(TSkinBoxSides sides) {
  if (sides_ == sides) return;
  sides_ = sides;
  Realign();
  Invalidate();
}

void TQXCustomPanel::SetFrameWidth(int32_t width) {
  if (frame_width_ == width) return;
  frame_width_ = width;
  Realign();
  Invalidate();
}

void TQXCustomPanel::SetFrameColor1(TColor c) {
  if (frame_color1_ == c) return;
  frame_color1_ = c;
  Invalidate();
}

void TQXCustomPanel::SetFrameColor2(TColor c) {
  if (frame_color2_ == c) return;
  frame_color2_ = c;
  Invalidate();
}

void TQXCustomPanel::SetSkinState(uint8_t state) {
  const uint8_t old = skin_state_;
  skin_state_ = state;
  if (old != state) SkinStateChanged(old ^ state);
}

TSize TQXCustomPanel::GetFrameExtent() {
  const TRect r{0, 0, 1000, 1000};
  const TRect in = GetSkin()->GetInnerRect(r, frame_, sides_, frame_width_);
  return {std::max(1000 - (in.Right - in.Left), 0), std::max(1000 - (in.Bottom - in.Top), 0)};
}

// --- options and state ---

void TQXCustomPanel::SetOptions(uint32_t options) {
  const uint32_t changed = options_ ^ options;
  options_ = options;
  if (changed != 0) OptionsChanged(changed);
}

void TQXCustomPanel::SetOption(uint8_t bit, bool value) {
  SetOptions(value ? options_ | (1u << bit) : options_ & ~(1u << bit));
}

void TQXCustomPanel::SetState(uint16_t state) {
  const uint16_t changed = state_ ^ state;
  state_ = state;
  if (changed != 0) StateChanged(changed);
}

void TQXCustomPanel::SetStateBit(uint8_t bit, bool value) {
  SetState(static_cast<uint16_t>(value ? state_ | (1u << bit) : state_ & ~(1u << bit)));
}

bool TQXCustomPanel::GetState(uint8_t bit) const {
  if ((bit == psHasFocus || bit == psEntered) && GetOption(poAlwaysFocused)) return true;
  return bit < 16 && ((state_ >> bit) & 1u);
}

void TQXCustomPanel::OptionsChanged(uint32_t changed) {
  if (changed & (1u << poTransparent)) {
    if (HandleAllocated()) {
      const int32_t ex = GetWindowLong(Handle(), GWL_EXSTYLE);
      SetWindowLong(Handle(), GWL_EXSTYLE,
                    GetOption(poTransparent) ? ex | static_cast<int32_t>(WS_EX_TRANSPARENT)
                                             : ex & ~static_cast<int32_t>(WS_EX_TRANSPARENT));
      SetWindowPos(Handle(), 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
    if (GetOption(poTransparent)) SetDoubleBuffered(false);
    Invalidate();
  }
  if (changed & (1u << poAutoSize)) DoAutoSize();
  if ((changed & (1u << poFocusable)) && PanelHooks().TellForm)
    PanelHooks().TellForm(this, TPanelFormNotice::FocusableChanged);
  if (changed & (1u << poAlwaysFocused)) FocusChanged();
}

// --- enabled and the disabled count ---

bool TQXCustomPanel::GetEnabled() { return !((state_ >> psDisabled) & 1u); }

void TQXCustomPanel::SetEnabled(bool value) {
  if (value == GetEnabled()) return;
  SetStateBit(psDisabled, !value);
  ChangeDisabledCount(this, value ? -1 : +1);
  TCustomControl::SetEnabled(true);
}

void TQXCustomPanel::ChangeDisabledCount(TQXCustomPanel* panel, int32_t delta) {
  if (delta == 0) return;
  if (delta > 0) {
    panel->disabled_count_ += delta;
  } else if (panel->disabled_count_ > 0) {
    panel->disabled_count_ = std::max(panel->disabled_count_ + delta, 0);
  }
  panel->DisabledCountChanged();
  for (int i = 0; i < panel->ControlCount(); ++i)
    if (auto* child = dynamic_cast<TQXCustomPanel*>(panel->Controls(i))) ChangeDisabledCount(child, delta);
}

void TQXCustomPanel::DisabledCountChanged() {
  uint8_t s = skin_state_;
  if (disabled_count_ > 0) {
    s &= static_cast<uint8_t>(~kSkinHot);
    // Only the outermost disabled panel inside an enabled panel shows the disabled look.
    auto* parent = dynamic_cast<TQXCustomPanel*>(Parent());
    if (parent != nullptr && parent->disabled_count_ == 0)
      s |= kSkinDisabled;
    else
      s &= static_cast<uint8_t>(~kSkinDisabled);
  } else {
    s &= static_cast<uint8_t>(~kSkinDisabled);
  }
  SetSkinState(s);
}

void TQXCustomPanel::SetParent(TWinControl* parent) {
  if (parent == Parent()) return;
  if (auto* old_parent = dynamic_cast<TQXCustomPanel*>(Parent()))
    ChangeDisabledCount(this, -old_parent->disabled_count_);
  TCustomControl::SetParent(parent);
  if (auto* new_parent = dynamic_cast<TQXCustomPanel*>(Parent()))
    ChangeDisabledCount(this, new_parent->disabled_count_);
  // A disabled panel's look depends on its new parent even when no count changed.
  if (disabled_count_ > 0) DisabledCountChanged();
}

void TQXCustomPanel::SetAlignClient(bool value) {
  if (align_client_ == value) return;
  align_client_ = value;
  if (value && Parent() != nullptr && dynamic_cast<TQXCustomPanel*>(Parent()) == nullptr) SetAlign(alClient);
  if (!value) SetAlign(alNone);
}

// --- blocking and visibility ---

void TQXCustomPanel::SetBlocker(TQXCustomPanel* blocker) {
  if (blocker_ != nullptr) blocker_->blocked_ = nullptr;
  blocker_ = blocker;
  if (blocker_ != nullptr) blocker_->blocked_ = this;
  if (!Destroying()) SetEnabled(blocker_ == nullptr);
}

void TQXCustomPanel::SetVisible(bool value) {
  if (value == Visible()) return;
  if (value) SetStateBit(psShowing, true);
  TControl::SetVisible(value);
  if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::VisibilityChanged);
  if (Visible()) SetStateBit(psShowing, false);
}

void TQXCustomPanel::VisibleChanging() {
  if (Visible()) {
    SetStateBit(psHiding, true);
    if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::Hiding);
    if (blocked_ != nullptr) blocked_->SetBlocker(nullptr);
  } else {
    SetStateBit(psHiding, false);
  }
}

void TQXCustomPanel::ShowingChanged() {
  if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::VisibilityChanged);
}

void TQXCustomPanel::PropertiesChanged(int32_t code) {
  if (code == kPropParent) {
    TObject* parent = properties_ != nullptr ? properties_->Parent() : nullptr;
    SetParent(dynamic_cast<TWinControl*>(parent));
  } else if (code == kPropVisible && properties_ != nullptr) {
    SetVisible(properties_->GetVisible());
  }
}

// --- focus ---

bool TQXCustomPanel::CanFocus() {
  return TCustomControl::CanFocus() && GetOption(poFocusable) && !Destroying() && !((state_ >> psHiding) & 1u);
}

bool TQXCustomPanel::Focused() { return GetOption(poAlwaysFocused) || TCustomControl::Focused(); }

void TQXCustomPanel::UpdateFocusSkinState() {
  const bool focused = GetState(psHasFocus) || (GetOption(poFocusLook) && GetState(psEntered));
  SetSkinState(focused ? skin_state_ | kSkinFocused : skin_state_ & static_cast<uint8_t>(~kSkinFocused));
}

void TQXCustomPanel::FocusChanged() {
  if (Destroying()) return;
  UpdateFocusSkinState();
  if (OnFocusChanged) OnFocusChanged(this);
}

void TQXCustomPanel::DoEnter() {
  SetStateBit(psEntered, true);
  if (GetOption(poFocusLook)) UpdateFocusSkinState();
  TCustomControl::DoEnter();
}

void TQXCustomPanel::DoExit() {
  SetStateBit(psEntered, false);
  if (GetOption(poFocusLook)) UpdateFocusSkinState();
  TCustomControl::DoExit();
}

void TQXCustomPanel::DownButtonChanged() {
  if (OnDownButtonChanged) OnDownButtonChanged(this);
}

void TQXCustomPanel::SizingEnded() {
  if (OnSizingEnd) OnSizingEnd(this);
}

void TQXCustomPanel::SizingStarted() {
  if (OnSizingStart) OnSizingStart(this);
}

void TQXCustomPanel::BoundsChanged() { bounds_signal_->Emit(0); }

TPoint TQXCustomPanel::GetAnchorPoint() {
  const TRect in = GetInnerRect();
  return {in.Left + (in.Right - in.Left) / 2, in.Top + (in.Bottom - in.Top) / 2};
}

void TQXCustomPanel::DesignModeChanged() {
  if (GetOption(poDesignSelect)) Invalidate();
  if (cursor_ != nullptr) cursor_->Reload();
}

// --- painting ---

TRect TQXCustomPanel::GetClientRect() {
  bool windowed = HandleAllocated();
  for (TWinControl* p = Parent(); !windowed && p != nullptr; p = p->Parent())
    windowed = p->HandleAllocated() || dynamic_cast<TCustomForm*>(p) != nullptr;
  if (windowed) return TCustomControl::GetClientRect();
  return {0, 0, Width(), Height()};
}

TRect TQXCustomPanel::GetInnerRect() {
  const TRect r = GetClientRect();
  if (GetOption(poTransparent)) return r;
  return GetSkin()->GetInnerRect(r, frame_, sides_, frame_width_);
}

void TQXCustomPanel::PaintBackground(TCanvas& canvas) {
  if (GetOption(poNoBackground)) return;
  TCustomSkin* skin = GetSkin();
  skin->BeginPaint(&canvas);
  struct TEnd {
    TCustomSkin* s;
    ~TEnd() { s->EndPaint(); }
  } end{skin};
  skin->SetBackgroundColor(Color());
  skin->FillBackground(GetInnerRect(), skin_state_);
}

void TQXCustomPanel::PaintFrame(TCanvas& canvas) {
  if (GetOption(poTransparent) || GetOption(poNoFrame)) return;
  TCustomSkin* skin = GetSkin();
  skin->BeginPaint(&canvas);
  struct TEnd {
    TCustomSkin* s;
    ~TEnd() { s->EndPaint(); }
  } end{skin};
  skin->SetFrameColor(frame_color1_);
  skin->SetColor(Color());
  if (Parent() != nullptr) skin->SetParentColor(Parent()->Color());
  skin->DrawFrame(GetClientRect(), frame_, skin_state_, sides_, frame_width_);
}

void TQXCustomPanel::PaintDesignGrid(TCanvas& canvas) {
  const uint32_t c = ColorShift(ColorToRGB(Color()), -30);
  const TRect in = GetInnerRect();
  const TRect clip = Intersect(canvas.ClipRect(), in);
  for (int y = in.Top; y < in.Bottom; y += kDesignGridStep) {
    if (y < clip.Top || y >= clip.Bottom) continue;
    for (int x = in.Left; x < in.Right; x += kDesignGridStep)
      if (x >= clip.Left && x < clip.Right) canvas.SetPixel(x, y, static_cast<TColor>(c));
  }
}

bool TQXCustomPanel::DesignOutlineShows() const {
  if (!GetOption(poDesignSelect) || !g_design_mode) return false;
  return GetOption(poTransparent) || (GetOption(poDesignOutline) && frame_ == fsSolid && frame_width_ == 0);
}

void TQXCustomPanel::Paint() {
  if (Destroying()) return;
  TCanvas& canvas = *Canvas();
  if (!GetOption(poTransparent)) PaintBackground(canvas);
  PaintFrame(canvas);
  if (GetOption(poDesignGrid) && g_design_mode) PaintDesignGrid(canvas);
  if (DesignOutlineShows()) {
    canvas.Pen()->SetColor(clBlack);
    canvas.Pen()->SetStyle(psDot);
    canvas.Pen()->SetWidth(1);
    canvas.Rectangle(GetClientRect());
    canvas.Pen()->SetStyle(psSolid);
  }
}

void TQXCustomPanel::Invalidate() {
  if (GetState(psPaintLocked) || !HandleAllocated()) return;
  InvalidateArea(GetClientRect());
}

void TQXCustomPanel::InvalidateArea(const TRect& r) {
  InvalidateRectWithParents(r);
  InvalidateTransparentChildren(r);
}

void TQXCustomPanel::InvalidateRectWithParents(const TRect& r) {
  if (!HandleAllocated()) return;
  if (GetOption(poTransparent) && Parent() != nullptr) {
    const TRect pr{r.Left + Left(), r.Top + Top(), r.Right + Left(), r.Bottom + Top()};
    if (auto* parent = dynamic_cast<TQXCustomPanel*>(Parent()))
      parent->InvalidateRectWithParents(pr);
    else if (Parent()->HandleAllocated())
      InvalidateRect(Parent()->Handle(), &pr, true);
  }
  InvalidateRect(Handle(), &r, true);
}

void TQXCustomPanel::InvalidateTransparentChildren(const TRect& r) {
  if (!HandleAllocated()) return;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* child = dynamic_cast<TQXCustomPanel*>(Controls(i));
    if (child == nullptr || child->Destroying()) continue;
    const TRect cr{r.Left - child->Left(), r.Top - child->Top(), r.Right - child->Left(), r.Bottom - child->Top()};
    if (child->GetOption(poTransparent) && child->HandleAllocated()) {
      InvalidateRect(child->Handle(), &cr, true);
      child->InvalidateTransparentChildren(cr);
    }
  }
}

void TQXCustomPanel::LockPaint(bool lock, bool repaint) {
  if (lock) {
    ++paint_lock_count_;
    SetStateBit(psPaintLocked, true);
    return;
  }
  if (paint_lock_count_ > 0) --paint_lock_count_;
  if (paint_lock_count_ == 0) {
    SetStateBit(psPaintLocked, false);
    if (repaint) Invalidate();
  }
}

TRect TQXCustomPanel::GetUpdateBox() {
  TRect r{};
  if (update_region_ != 0) GetRgnBox(update_region_, r);
  return r;
}

void TQXCustomPanel::Resize() {
  if (GetOption(poFullRepaint)) {
    Invalidate();
  } else {
    TRect in = GetInnerRect();
    if (DesignOutlineShows()) in = {in.Left + 1, in.Top + 1, in.Right - 1, in.Bottom - 1};
    if (HandleAllocated() && !GetState(psPaintLocked)) {
      const TRect client = GetClientRect();
      const TRect kept = Intersect(in, last_inner_rect_);
      HRGN rgn = CreateRectRgn(client.Left, client.Top, client.Right, client.Bottom);
      if (kept.Right > kept.Left && kept.Bottom > kept.Top) {
        HRGN inner = CreateRectRgn(kept.Left, kept.Top, kept.Right, kept.Bottom);
        CombineRgn(rgn, rgn, inner, RGN_DIFF);
        DeleteObject(inner);
      }
      InvalidateRgn(Handle(), rgn, false);
      DeleteObject(rgn);
    }
    last_inner_rect_ = in;
    SetStateBit(psResized, true);
  }
  TCustomControl::Resize();
}

// --- geometry ---

void TQXCustomPanel::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TCustomControl::SetBounds(left, top, width, height);
  if (!HandleAllocated() && bounds_signal_ != nullptr) BoundsChanged();
}

void TQXCustomPanel::SetZOrder(bool topmost) { TCustomControl::SetZOrder(topmost); }

TRect TQXCustomPanel::GetScreenRect() {
  const TPoint o = ClientToScreen({0, 0});
  return {o.X, o.Y, o.X + Width(), o.Y + Height()};
}

void TQXCustomPanel::SetScreenBounds(const TRect& r) {
  TPoint p{r.Left, r.Top};
  if (Parent() != nullptr) p = Parent()->ScreenToClient(p);
  SetBounds(p.X, p.Y, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
}

TPoint TQXCustomPanel::MapPointFrom(TControl* control, TPoint p) { return ScreenToClient(control->ClientToScreen(p)); }

void TQXCustomPanel::PostChar(char32_t ch) { PostMessage(Handle(), WM_CHAR, static_cast<uintptr_t>(ch), 0); }

// --- lifecycle ---

void TQXCustomPanel::CallDestroyHandlers() {
  if (destroy_handlers_ == nullptr) return;
  const std::unique_ptr<std::vector<TPanelMethod>> handlers = std::move(destroy_handlers_);
  for (auto it = handlers->rbegin(); it != handlers->rend(); ++it) it->Code(it->Object, this, 0);
}

void TQXCustomPanel::AddDestroyHandler(const TPanelMethod& method) {
  if (destroy_handlers_ == nullptr) destroy_handlers_ = std::make_unique<std::vector<TPanelMethod>>();
  destroy_handlers_->push_back(method);
}

void TQXCustomPanel::RemoveDestroyHandler(const TPanelMethod& method) {
  if (destroy_handlers_ != nullptr) {
    auto it = std::find(destroy_handlers_->begin(), destroy_handlers_->end(), method);
    if (it != destroy_handlers_->end()) {
      destroy_handlers_->erase(it);
      return;
    }
  }
  RaiseError("Событие не зарегистрировано");
}

void TQXCustomPanel::Release() {
  if (GetState(psReleased)) return;
  PostMessage(Handle(), WM_QX_RELEASE, 0, 0);
  SetStateBit(psReleased, true);
  CallDestroyHandlers();
}

void TQXCustomPanel::FreeChildren() {
  TWinControl* host = GetChildHost();
  while (host->ControlCount() > 0) delete host->Controls(host->ControlCount() - 1);
}

// --- messages ---

TClickInfo TQXCustomPanel::ClickInfo(TMouseButton button, TShiftState shift, int x, int y) {
  TClickInfo info;
  info.Panel = this;
  info.Button = button;
  info.Shift = shift;
  info.Point = {x, y};
  info.ScreenPoint = ClientToScreen({x, y});
  return info;
}

void TQXCustomPanel::WndProc(TMessage& m) {
  if (MessageHook) {
    MessageHook(this, m);
    if (m.Result != 0) return;
  }
  if (m.Msg == WM_QX_RELEASE) {
    if (!Destroying()) delete this;
    return;
  }
  if (m.Msg < WM_MOUSEFIRST || m.Msg > WM_MOUSELAST) return TCustomControl::WndProc(m);
  const bool captured = HandleAllocated() && GetCapture() == Handle();
  if (disabled_count_ > 0 && !captured) {
    m.Result = 1;
    return;
  }
  if (g_design_mode && (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN)) {
    if (DesignMouseDown(m.Msg == WM_LBUTTONDOWN, (m.WParam & MK_SHIFT) != 0)) m.Result = 1;
    if (m.Result != 0) SetStateBit(psClickSuppressed, true);
  }
  if (IsButtonDown(m.Msg) && !GetState(psHasFocus)) {
    TWinControl* focusable = FindFocusableAncestor(this);
    if (focusable != nullptr && !focusable->Focused()) focusable->SetFocus();
    TWinControl* form = FindParentForm(this);
    if (form != nullptr && form != focusable && PanelHooks().ActivateForm) PanelHooks().ActivateForm(form);
  }
  if (m.Result != 0) return;
  if (m.Msg == WM_LBUTTONDOWN && GetOption(poSizable) && Align() == alNone) {
    const TSkinBoxSides sides = GetSizingSides({LParamX(m.LParam), LParamY(m.LParam)});
    if (!sides.Empty()) return;  // mouse sizing starts here once the panel can be sized
  }
  const int bit = ButtonStateBit(m.Msg);
  if (IsButtonDown(m.Msg)) {
    SetStateBit(static_cast<uint8_t>(bit), true);
  } else if (IsButtonUp(m.Msg) && !GetState(static_cast<uint8_t>(bit))) {
    return;  // the press went to another window
  }
  TCustomControl::WndProc(m);
  if (IsButtonUp(m.Msg)) {
    SetState(static_cast<uint16_t>(state_ & ~((1u << bit) | (1u << psClickSuppressed))));
  }
}

void TQXCustomPanel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      m.Result = 1;
      return;
    case WM_PAINT:
      if (HandleAllocated()) {
        if (update_region_ == 0) update_region_ = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(Handle(), update_region_, false);
      }
      TCustomControl::Dispatch(m);
      return;
    case WM_SETCURSOR:
      if (cursor_ != nullptr && static_cast<HWND>(m.WParam) == Handle()) {
        qx::SetCursor(cursor_->Handle());
        m.Result = 1;
        return;
      }
      TCustomControl::Dispatch(m);
      return;
    case WM_WINDOWPOSCHANGED: {
      TCustomControl::Dispatch(m);
      if (GetOption(poTransparent)) Invalidate();
      auto* wp = reinterpret_cast<TWindowPos*>(m.LParam);
      if (wp != nullptr && (wp->flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
        if (OnBoundsChanged) OnBoundsChanged(this);
        BoundsChanged();
      }
      return;
    }
    case WM_SETFOCUS:
      SetStateBit(psHasFocus, true);
      TCustomControl::Dispatch(m);
      FocusChanged();
      return;
    case WM_KILLFOCUS:
      SetStateBit(psHasFocus, false);
      TCustomControl::Dispatch(m);
      FocusChanged();
      return;
    case WM_CAPTURECHANGED:
      TCustomControl::Dispatch(m);
      SetState(static_cast<uint16_t>(state_ & ~0x7u));
      return;
    case CM_ENABLEDCHANGED:
      return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      if (GetOption(poHotTrack)) {
        if (disabled_count_ > 0) return;
        SetSkinState(m.Msg == CM_MOUSEENTER ? skin_state_ | kSkinHot : skin_state_ & static_cast<uint8_t>(~kSkinHot));
      }
      TCustomControl::Dispatch(m);
      return;
    case CM_SHOWINGCHANGED:
      ShowingChanged();
      TCustomControl::Dispatch(m);
      SetStateBit(psHiding, false);
      return;
    case CM_VISIBLECHANGED:
      if (!Visible() && Focused() && !GetOption(poAlwaysFocused)) {
        if (TWinControl* next = FindFocusableAncestor(Parent())) next->SetFocus();
      }
      TCustomControl::Dispatch(m);
      return;
    case CM_FONTCHANGED:
      TCustomControl::Dispatch(m);
      font_signal_->Emit(0);
      return;
    case WM_QX_DRAGOVER:
    case WM_QX_DRAGDROP: {
      const TQXDragEvent& handler = m.Msg == WM_QX_DRAGOVER ? Properties()->OnDragOver : Properties()->OnDragDrop;
      bool accept = false;
      if (handler) handler(this, static_cast<intptr_t>(m.WParam), accept, {LParamX(m.LParam), LParamY(m.LParam)});
      m.Result = accept ? -1 : 0;
      return;
    }
    default:
      TCustomControl::Dispatch(m);
      return;
  }
}

// --- mouse ---

void TQXCustomPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button == mbLeft && properties_ != nullptr && properties_->OnStartDrag) {
    intptr_t data = 0;
    TBitmap* image = nullptr;
    properties_->OnStartDrag(this, data, image);
    if (data != 0 && PanelHooks().StartDrag) PanelHooks().StartDrag(this, data, image);
  }
  if (shift.Contains(ssDouble) && ControlStyle().Contains(csDoubleClicks) && !GetState(psClickSuppressed)) {
    DoDblClick(ClickInfo(button, shift, x, y));
    SetStateBit(psClickSuppressed, true);
  } else {
    SetStateBit(psClickSuppressed, false);
  }
}

void TQXCustomPanel::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (GetOption(poHotTrack) && disabled_count_ == 0) {
    const TRect r = GetClientRect();
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) SetSkinState(skin_state_ | kSkinHot);
  }
}

void TQXCustomPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  pending_drag_point_ = {-1, -1};
  const TRect r = GetClientRect();
  if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom && !GetState(psClickSuppressed))
    DoClick(ClickInfo(button, shift, x, y));
  TCustomControl::MouseUp(button, shift, x, y);
}

void TQXCustomPanel::DoClick(const TClickInfo& info) {
  if (GetState(psDisabled)) return;
  if (PanelHooks().ActionClick) PanelHooks().ActionClick(this, !OnClick);
  if (OnClick) OnClick(this);
  if (properties_ != nullptr && properties_->OnClick) properties_->OnClick(this, info);
  if (!click_signal_->IsBlocked()) click_signal_->Emit(reinterpret_cast<intptr_t>(&info));
}

void TQXCustomPanel::DoDblClick(const TClickInfo& info) {
  if (GetState(psDisabled)) return;
  DblClick();
  if (properties_ != nullptr && properties_->OnDblClick) properties_->OnDblClick(this, info);
}

// --- persistence ---

void TQXCustomPanel::SaveToRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  if (!GetOption(poNoSaveBounds)) {
    TRect r = BoundsRect();
    if (GetOption(poSaveSizeOnly)) r = {0, 0, r.Right - r.Left, r.Bottom - r.Top};
    saver.WriteValue("BoundsRect", RectCell(r));
  }
  saver.WriteValue("Color", IntCell(static_cast<int32_t>(Color())));
  const uint8_t frame = frame_, sides = static_cast<uint8_t>(sides_.Bits());
  saver.WriteValue("Frame", FlagsCell(&frame, 1));
  saver.WriteValue("FrameColor1", IntCell(static_cast<int32_t>(frame_color1_)));
  saver.WriteValue("FrameColor2", IntCell(static_cast<int32_t>(frame_color2_)));
  saver.WriteValue("FrameWidth", IntCell(frame_width_));
  saver.WriteValue("Sides", FlagsCell(&sides, 1));
  saver.WriteValue("Cursor", StrCell(cursor_->Name()));
  saver.WriteValue("Transparent", BoolCell(GetOption(poTransparent)));
  if (skin_kind_saved_) saver.WriteValue("SkinType", IntCell(skin_kind_));
  if (align_client_) saver.WriteValue("AlignClient", BoolCell(true));
}

void TQXCustomPanel::LoadFromRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  if (PCell c = saver.ReadValue("BoundsRect"); c != nullptr && !GetOption(poNoSaveBounds)) {
    TRect r;
    CellToRect(c, r);
    if (GetOption(poSaveSizeOnly)) r = {Left(), Top(), Left() + r.Right - r.Left, Top() + r.Bottom - r.Top};
    SetBoundsRect(r);
  }
  if (PCell c = saver.ReadValue("Color")) SetColor(static_cast<TColor>(CellToInt(c)));
  if (PCell c = saver.ReadValue("Frame")) SetFrame(static_cast<TFrameStyle>(FlagsByte(c)));
  if (PCell c = saver.ReadValue("FrameColor1")) SetFrameColor1(static_cast<TColor>(CellToInt(c)));
  if (PCell c = saver.ReadValue("FrameColor2")) SetFrameColor2(static_cast<TColor>(CellToInt(c)));
  if (PCell c = saver.ReadValue("FrameWidth")) SetFrameWidth(CellToInt(c));
  if (PCell c = saver.ReadValue("Sides")) SetSides(TSkinBoxSides::FromBits(FlagsByte(c) & 15u));
  if (PCell c = saver.ReadValue("Cursor")) cursor_->SetName(CellToStr(c));
  if (PCell c = saver.ReadValue("Transparent")) SetOption(poTransparent, CellToBool(c));
  if (PCell c = saver.ReadValue("SkinType")) {
    skin_kind_saved_ = true;
    SetSkinKind(static_cast<uint8_t>(CellToInt(c)));
  }
  SetAlignClient(CellToBool(saver.ReadValue("AlignClient")));
}

// --- free routines ---

TWinControl* FindFocusableAncestor(TControl* control) {
  for (TControl* c = control; c != nullptr; c = c->Parent())
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->CanFocus()) return w;
  return nullptr;
}

TWinControl* FindParentForm(TControl* control) {
  return PanelHooks().FindParentForm ? PanelHooks().FindParentForm(control) : nullptr;
}

bool IsVisibleChain(TControl* control) {
  for (TControl* c = control; c != nullptr; c = c->Parent())
    if (!c->Visible()) return false;
  return true;
}

TPoint GetTargetScreenPoint(TObject* component) {
  TPoint result{-1, -1};
  if (auto* as_component = dynamic_cast<TComponent*>(component); as_component != nullptr && PanelHooks().ActionInvoker) {
    TComponent* invoker = nullptr;
    if (PanelHooks().ActionInvoker(as_component, invoker)) component = invoker;
  }
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(component)) {
    result = panel->ClientToScreen(panel->GetAnchorPoint());
  } else if (auto* win = dynamic_cast<TWinControl*>(component)) {
    const TRect r = win->ClientRect();
    result = win->ClientToScreen({r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2});
  } else if (auto* object = dynamic_cast<TQXObject*>(component)) {
    result = object->GetAnchorPoint();
  } else {
    RaiseError("Неизвестный компонент target");
  }
  return result;
}

TWinControl* ChildWindowAtScreenPoint(TPoint screen_point) {
  TWinControl* window = FindControl(WindowFromPoint(screen_point));
  if (window == nullptr) return nullptr;
  const TPoint p = window->ScreenToClient(screen_point);
  for (int i = window->ControlCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<TWinControl*>(window->Controls(i));
    if (child != nullptr && child->Visible() && p.X >= child->Left() && p.X < child->Left() + child->Width() &&
        p.Y >= child->Top() && p.Y < child->Top() + child->Height())
      return child;
  }
  return window;
}

}  // namespace qx
