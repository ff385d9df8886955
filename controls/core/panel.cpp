/*
 * Gives a windowed panel its shared behaviour: nested disabling, focus, shortcuts, partial
 * repainting, design-time selection, layout membership and saving to a record. Window messages
 * enter through WndProc, which filters mouse input and then hands over to the library; Dispatch
 * treats the remaining messages, and the mouse and key methods turn them into clicks, drags and
 * shortcuts. Knowledge about forms, actions and dragging comes in through PanelHooks, whose
 * entries are tested before use and may be empty. State bits such as psShowing, psHiding and
 * psClickSuppressed link steps that run in different messages, so the order in which they are set
 * and cleared matters.
 */
#include "controls/core/panel.h"

#include <algorithm>
#include <climits>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/colors.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "controls/core/size_editor.h"

namespace qx {

namespace {

// Built on first use, which makes it available to panels created during static initialization. The
// constructor adds a panel and the destructor removes it.
std::vector<TQXCustomPanel*>& Registry() {
  static std::vector<TQXCustomPanel*> panels;
  return panels;
}

bool g_design_mode = false;
// The control whose key the form's preview has just run as a shortcut (KeyDown): its own pass up
// the parents' shortcuts is skipped, while the control still handles the key itself.
TQXCustomPanel* g_shortcut_previewed = nullptr;

// Rectangles that do not meet give an inverted result with Right below Left or Bottom below Top; a
// caller must test for that before using it as an area.
TRect Intersect(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// The second press of a double click arrives as its own message and counts as a press here;
// without it the following release would find no button bit and be dropped by WndProc.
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

// This is the live list, which changes as panels come and go; copy it before a loop that may
// create or destroy panels, as SetDesignMode does.
const std::vector<TQXCustomPanel*>& PanelRegistry() { return Registry(); }
bool DesignMode() { return g_design_mode; }

void SetDesignMode(bool value) {
  if (g_design_mode == value) return;
  g_design_mode = value;
  const std::vector<TQXCustomPanel*> panels = Registry();
  for (TQXCustomPanel* panel : panels) panel->DesignModeChanged();
}

// --- construction ---

TQXCustomPanel::TQXCustomPanel(TComponent* owner) : TPanelLifetime(owner) {
  // The signals are made before SetBounds, which reports the first bounds through bounds_signal_
  // because no window handle exists yet.
  click_signal_ = new TSignal(this);
  bounds_signal_ = new TSignal(this);
  font_signal_ = new TSignal(this);
  SetBounds(0, 0, 40, 40);
  cursor_ = std::make_unique<TQXCursor>(this);
  Registry().push_back(this);
  // Clicks are raised by MouseUp through DoClick; the library's own click events are switched off
  // so that a press does not produce two.
  ControlStyle().Exclude(csClickEvents);
  Constraints()->OnChange = [this](TObject*) { ConstraintsChanged(); };
  SetColor(clWindow);
  Font()->SetName("Tahoma");
  Font()->SetColor(clBlack);
}

TQXCustomPanel::~TQXCustomPanel() {
  TControl::Destroying();
  CallDestroyHandlers();
  if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::Destroying);
  // Both ends of the blocking link are undone: the panel blocked by this one is released, and this
  // panel's own blocker forgets it. Otherwise the other panel would keep a pointer to freed
  // memory.
  if (blocked_ != nullptr) blocked_->SetBlocker(nullptr);
  SetBlocker(nullptr);
  EndSizing();
  if (properties_ != nullptr) {
    // The handler runs while the properties object still exists and before the layouts are
    // detached.
    if (properties_->OnDestroy) properties_->OnDestroy(this);
    properties_.reset();
  }
  DetachLayouts();
  cursor_.reset();
  auto& panels = Registry();
  panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
  SetOwnedObject(nullptr);
  FreeSizeEditor();
  if (update_region_ != 0) DeleteObject(update_region_);
}

TQXProperties* TQXCustomPanel::Properties() {
  // Created on first request. Code that merely looks for a handler tests properties_ directly and
  // so does not create the object for panels that never needed one.
  if (properties_ == nullptr) properties_ = CreateProperties();
  return properties_.get();
}

void TQXCustomPanel::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  // These class styles would repaint the whole window at every change of size, whereas Resize
  // works out the smaller area that needs it.
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
  if (GetOption(poTransparent)) params.ExStyle |= WS_EX_TRANSPARENT;
}

void TQXCustomPanel::OptionsChanged(uint32_t changed) {
  // The argument is a mask with one bit per option, so several options changed together are
  // handled in one call.
  if (changed & (1u << poTransparent)) {
    if (HandleAllocated()) {
      const int32_t ex = GetWindowLong(Handle(), GWL_EXSTYLE);
      SetWindowLong(Handle(), GWL_EXSTYLE,
                    GetOption(poTransparent) ? ex | static_cast<int32_t>(WS_EX_TRANSPARENT)
                                             : ex & ~static_cast<int32_t>(WS_EX_TRANSPARENT));
      // Moves and resizes nothing; SWP_FRAMECHANGED makes the system take up the changed extended
      // style. Without a handle this is not needed, as CreateParams sets the style when the window
      // is made.
      SetWindowPos(Handle(), 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
    if (GetOption(poTransparent)) SetDoubleBuffered(false);
    Invalidate();
  }
  if (changed & (1u << poAutoSize)) DoAutoSize();
  if ((changed & (1u << poFocusable)) && PanelHooks().TellForm)
    PanelHooks().TellForm(this, TPanelFormNotice::FocusableChanged);
  if (changed & (1u << poSizeEditor)) {
    if (GetOption(poSizeEditor) && Focused() && SizeEditor() == nullptr)
      CreateSizeEditor(true);
    else if (!GetOption(poSizeEditor))
      FreeSizeEditor();
  }
  if (changed & (1u << poAlwaysFocused)) FocusChanged();
}

// --- enabled and the disabled count ---

bool TQXCustomPanel::GetEnabled() { return !(GetState(psDisabled)); }

void TQXCustomPanel::SetEnabled(bool value) {
  if (value == GetEnabled()) return;
  SetStateBit(psDisabled, !value);
  ChangeDisabledCount(this, value ? -1 : +1);
  // The library is told true in both cases. Whether the panel is disabled is kept in psDisabled
  // and disabled_count_, and WndProc discards mouse input by that count.
  TCustomControl::SetEnabled(true);
}

void TQXCustomPanel::ChangeDisabledCount(TQXCustomPanel* panel, int32_t delta) {
  if (delta == 0) return;
  // The count adds up the disabled panels from this one upwards through its panel parents. With an
  // outer and an inner panel both disabled the inner one has 2; enabling the outer leaves 1, so
  // the inner one stays disabled. It never falls below zero.
  if (delta > 0) {
    panel->disabled_count_ += delta;
  } else if (panel->disabled_count_ > 0) {
    panel->disabled_count_ = std::max(panel->disabled_count_ + delta, 0);
  }
  // Runs before the children are visited, because a child's DisabledCountChanged reads the count
  // of its parent to choose its look.
  panel->DisabledCountChanged();
  for (int i = 0; i < panel->ControlCount(); ++i)
    if (auto* child = dynamic_cast<TQXCustomPanel*>(panel->Controls(i))) ChangeDisabledCount(child, delta);
}

void TQXCustomPanel::DisabledCountChanged() {
  uint8_t s = SkinState();
  if (disabled_count_ > 0) {
    s &= static_cast<uint8_t>(~kSkinHot);
    if (HandleAllocated()) {
      // The pointer may be resting on the panel, and no mouse move would come to change the
      // cursor, so it is updated from the present position.
      TPoint pointer;
      if (GetCursorPos(pointer)) UpdateCursor(ScreenToClient(pointer));
    }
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
  // A panel that fills its parent leaves the old parent's layout: the rule joins the new one's.
  if (align_client_ && Layout() != nullptr && !Destroying()) SetLayout(nullptr);
  // The old parent's share is taken off while Parent() still names it, and the new parent's share
  // is added after the change. A panel disabled itself under a parent with count 2 goes from 3 to
  // 1, then to 2 under a parent with count 1.
  if (auto* old_parent = dynamic_cast<TQXCustomPanel*>(Parent()))
    ChangeDisabledCount(this, -old_parent->disabled_count_);
  TCustomControl::SetParent(parent);
  if (auto* new_parent = dynamic_cast<TQXCustomPanel*>(Parent()))
    ChangeDisabledCount(this, new_parent->disabled_count_);
  // A disabled panel's look depends on its new parent even when no count changed.
  if (disabled_count_ > 0) DisabledCountChanged();
  RunAlignClientRule();
}

void TQXCustomPanel::SetAlignClient(bool value) {
  if (align_client_ == value) return;
  align_client_ = value;
  RunAlignClientRule();
  // Switching off undoes both forms of the rule, the library alignment and the place in the
  // parent's layout.
  if (!value) {
    SetAlign(alNone);
    SetLayout(nullptr);
  }
}

void TQXCustomPanel::RunAlignClientRule() {
  if (Parent() == nullptr || Destroying() || !align_client_) return;
  if (auto* parent = dynamic_cast<TQXCustomPanel*>(Parent())) {
    // A panel that already belongs to a layout stays there. Otherwise it joins the parent's own
    // layout, made as a column if there is none, and that layout loses its margin and spacing so
    // the panel can reach the edges.
    if (Layout() != nullptr) return;
    TQXLayout* layout = parent->OwnLayout();
    if (layout == nullptr) layout = TQXLayout::CreateIn(parent, false, lkColumn);
    layout->SetMargin(0);
    layout->SetSpacing(0);
    SetLayout(layout);
  } else {
    SetAlign(alClient);
  }
}

// --- blocking and visibility ---

void TQXCustomPanel::SetBlocker(TQXCustomPanel* blocker) {
  // blocker_ and the other panel's blocked_ form a pair and change together. The panel is disabled
  // while it has a blocker and enabled when the blocker is cleared, except during destruction.
  if (blocker_ != nullptr) blocker_->blocked_ = nullptr;
  blocker_ = blocker;
  if (blocker_ != nullptr) blocker_->blocked_ = this;
  if (!Destroying()) SetEnabled(blocker_ == nullptr);
}

void TQXCustomPanel::SetVisible(bool value) {
  if (value == Visible()) return;
  if (value) {
    // Set while the panel is still invisible, so the layout counts it as visible and gives it its
    // place before it appears. The bit is cleared once Visible() is true.
    SetStateBit(psShowing, true);
    if (Layout() != nullptr) Layout()->Realign();
  }
  TControl::SetVisible(value);
  if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::VisibilityChanged);
  if (Visible()) SetStateBit(psShowing, false);
}

void TQXCustomPanel::VisibleChanging() {
  // Runs before the visible flag flips, so Visible() being true means the panel is about to hide.
  // psHiding then makes CanFocus refuse until CM_SHOWINGCHANGED clears it, and hiding a blocker
  // releases the panel it blocks.
  if (Visible()) {
    SetStateBit(psHiding, true);
    if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::Hiding);
    if (blocked_ != nullptr) blocked_->SetBlocker(nullptr);
  } else {
    SetStateBit(psHiding, false);
  }
}

namespace {
void RealignOwnLayouts(TWinControl* control) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(control); panel != nullptr && panel->OwnLayout() != nullptr)
    panel->OwnLayout()->Realign();
  // Descends through ordinary windowed controls too, so panels inside them are reached as well.
  for (int i = 0; i < control->ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control->Controls(i))) RealignOwnLayouts(child);
}
}  // namespace

void TQXCustomPanel::ShowingChanged() {
  if (PanelHooks().TellForm) PanelHooks().TellForm(this, TPanelFormNotice::VisibilityChanged);
  if (Visible() && Showing()) {
    // TQXLayout::Realign does nothing while its panel has no window handle; the layouts below this
    // panel catch up here when it is shown.
    RealignOwnLayouts(this);
    ReapplySizeRules();
  }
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
  return TCustomControl::CanFocus() && GetOption(poFocusable) && !Destroying() && !GetState(psHiding);
}

// With poAlwaysFocused the answer is true without the keyboard focus. Code that needs the real
// focus reads psHasFocus, which follows WM_SETFOCUS and WM_KILLFOCUS.
bool TQXCustomPanel::Focused() { return GetOption(poAlwaysFocused) || TCustomControl::Focused(); }

void TQXCustomPanel::UpdateFocusSkinState() {
  // With poFocusLook the panel also looks focused while the focus is on a control inside it, which
  // DoEnter and DoExit record in psEntered.
  const bool focused = GetState(psHasFocus) || (GetOption(poFocusLook) && GetState(psEntered));
  SetSkinState(focused ? SkinState() | kSkinFocused : SkinState() & static_cast<uint8_t>(~kSkinFocused));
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
  // The base is asked when this panel or a parent has a window, or when the chain holds a form. A
  // loose panel is measured from Width and Height instead, so it can be laid out before it is
  // placed in a window.
  bool windowed = HandleAllocated();
  for (TWinControl* p = Parent(); !windowed && p != nullptr; p = p->Parent())
    windowed = p->HandleAllocated() || dynamic_cast<TCustomForm*>(p) != nullptr;
  if (windowed) return TCustomControl::GetClientRect();
  return {0, 0, Width(), Height()};
}

void TQXCustomPanel::PaintDesignGrid(TCanvas& canvas) {
  const uint32_t c = ColorShift(ColorToRGB(Color()), -30);
  const TRect in = GetInnerRect();
  const TRect clip = Intersect(canvas.ClipRect(), in);
  // The loops start at the corner of the inner rectangle, not of the clip area, so a partial
  // repaint puts the dots on the same grid as before.
  for (int y = in.Top; y < in.Bottom; y += kDesignGridStep) {
    if (y < clip.Top || y >= clip.Bottom) continue;
    for (int x = in.Left; x < in.Right; x += kDesignGridStep)
      if (x >= clip.Left && x < clip.Right) canvas.SetPixel(x, y, static_cast<TColor>(c));
  }
}

bool TQXCustomPanel::DesignOutlineShows() const {
  if (!GetOption(poDesignSelect) || !g_design_mode) return false;
  return GetOption(poTransparent) || (GetOption(poDesignOutline) && Frame() == fsSolid && FrameWidth() == 0);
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
    // The pen stays with the canvas, so its style is set back for later drawing.
    canvas.Pen()->SetStyle(psSolid);
  }
}

void TQXCustomPanel::Invalidate() {
  // Requests made under a paint lock are dropped, not stored; the last LockPaint(false, true)
  // invalidates the whole panel instead.
  if (GetState(psPaintLocked) || !HandleAllocated()) return;
  InvalidateArea(GetClientRect());
}

void TQXCustomPanel::InvalidateArea(const TRect& r) {
  InvalidateRectWithParents(r);
  InvalidateTransparentChildren(r);
}

void TQXCustomPanel::InvalidateRectWithParents(const TRect& r) {
  if (!HandleAllocated()) return;
  // What lies behind a transparent panel is painted by its parent, so the area is passed up until
  // an opaque panel or another window has been reached. It is shifted into parent coordinates: {0,
  // 0, 10, 10} in a panel at Left 20, Top 5 becomes {20, 5, 30, 15}.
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
    // Transparent children show this panel's surface and must be redrawn with it. An opaque child
    // hides the surface, so the descent stops there.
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
  // Locks nest: two calls with true need two with false before painting resumes. A surplus unlock
  // leaves the count at zero.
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
      // Pixels inside both the old and the new interior are still right, so they are cut out of
      // the invalid region. If the inner right edge moves from 98 to 148 in a client area 150
      // wide, the part from 98 to 150 is repainted along with the other frame strips.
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
    // Remembered even when nothing was invalidated, as the next resize compares against it.
    last_inner_rect_ = in;
    SetStateBit(psResized, true);
  }
  TCustomControl::Resize();
}

// --- geometry ---

void TQXCustomPanel::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, Constraints()->MinWidth());
  height = std::max(height, Constraints()->MinHeight());
  // The minimal size is applied only once a window exists; the constraints apply from the start.
  if (GetOption(poGrowToMinSize) && HandleAllocated()) {
    const TSize min = GetMinSize();
    width = std::max(width, min.cx);
    height = std::max(height, min.cy);
  }
  TCustomControl::SetBounds(left, top, width, height);
  // With a window the change is reported by the WM_WINDOWPOSCHANGED case in Dispatch. Without one
  // no such message comes, so it is reported here.
  if (!HandleAllocated() && bounds_signal_ != nullptr) BoundsChanged();
}

void TQXCustomPanel::SetZOrder(bool topmost) {
  TCustomControl::SetZOrder(topmost);
  // Raising the panel would otherwise cover its size editor, which has to stay on top of it.
  if (topmost && SizeEditor() != nullptr) SizeEditor()->BringToFront();
}

TRect TQXCustomPanel::GetScreenRect() {
  const TPoint o = ClientToScreen({0, 0});
  return {o.X, o.Y, o.X + Width(), o.Y + Height()};
}

void TQXCustomPanel::SetScreenBounds(const TRect& r) {
  TPoint p{r.Left, r.Top};
  if (Parent() != nullptr) p = Parent()->ScreenToClient(p);
  // An inverted rectangle gives size zero. A panel without a parent uses the screen coordinates as
  // they are.
  SetBounds(p.X, p.Y, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
}

TPoint TQXCustomPanel::MapPointFrom(TControl* control, TPoint p) { return ScreenToClient(control->ClientToScreen(p)); }

void TQXCustomPanel::PostChar(char32_t ch) { PostMessage(Handle(), WM_CHAR, static_cast<uintptr_t>(ch), 0); }

// --- lifecycle ---

void TQXCustomPanel::FreeChildren() {
  // Deleting from the end leaves the indexes of the others alone. The loop ends because a
  // destroyed control leaves its parent's list.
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
    // A non-zero result from the hook means the message is handled; none of the steps below run
    // then.
    if (m.Result != 0) return;
  }
  if (m.Msg == WM_QX_RELEASE) {
    // No member may be touched after the delete, so the method returns at once.
    if (!Destroying()) delete this;
    return;
  }
  if (m.Msg < WM_MOUSEFIRST || m.Msg > WM_MOUSELAST) return TCustomControl::WndProc(m);
  // A disabled panel that still holds the mouse capture keeps getting mouse messages, so a press
  // that began before it was disabled can be finished.
  const bool captured = HandleAllocated() && GetCapture() == Handle();
  if (disabled_count_ > 0 && !captured) {
    m.Result = 1;
    return;
  }
  if (g_design_mode && (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN)) {
    // A press taken for design selection is marked as handled, yet the focus still moves in the
    // next step before the method returns. psClickSuppressed keeps such a press from ending in a
    // click.
    if (DesignMouseDown(m.Msg == WM_LBUTTONDOWN, (m.WParam & MK_SHIFT) != 0)) m.Result = 1;
    if (m.Result != 0) SetStateBit(psClickSuppressed, true);
  }
  if (IsButtonDown(m.Msg) && !GetState(psHasFocus)) {
    // The search starts at this panel, so it takes the focus itself if it can; otherwise the
    // nearest focusable parent gets it.
    TWinControl* focusable = FindFocusableAncestor(this);
    if (focusable != nullptr && !focusable->Focused()) focusable->SetFocus();
    TWinControl* form = FindParentForm(this);
    if (form != nullptr && form != focusable && PanelHooks().ActivateForm) PanelHooks().ActivateForm(form);
  }
  if (m.Result != 0) return;
  // A press on a sizing edge returns before its button bit is set. The matching release ends the
  // sizing and is then dropped by the bit test below, so resizing never raises a click.
  if (m.Msg == WM_LBUTTONDOWN && GetOption(poSizable) && Align() == alNone) {
    const TPoint p{LParamX(m.LParam), LParamY(m.LParam)};
    const TSkinBoxSides sides = GetSizingSides(p);
    if (!sides.Empty()) {
      StartSizingAt(sides, ClientToScreen(p));
      return;
    }
  }
  if (m.Msg == WM_LBUTTONUP) EndSizing();
  const int bit = ButtonStateBit(m.Msg);
  if (IsButtonDown(m.Msg)) {
    SetStateBit(static_cast<uint8_t>(bit), true);
  } else if (IsButtonUp(m.Msg) && !GetState(static_cast<uint8_t>(bit))) {
    return;  // the press went to another window
  }
  TCustomControl::WndProc(m);
  if (IsButtonUp(m.Msg)) {
    // Cleared after the library has handled the release, because MouseUp still reads
    // psClickSuppressed during that call.
    SetState(static_cast<uint16_t>(State() & ~((1u << bit) | (1u << psClickSuppressed))));
  }
}

namespace {

// The handlers of Dispatch's longer messages; each passes the message on to the control's own
// handling where Dispatch did.

void SetFocusMessage(TQXCustomPanel& panel, TMessage& m) {
  if (TWinControl* form = FindParentForm(&panel); form != nullptr && form != &panel && PanelHooks().FocusInForm) {
    // A panel that cannot take the focus hands it on to the next tab stop directly inside the
    // form, or passes null when the form is no panel or has none.
    if (!panel.CanFocus()) {
      auto* form_panel = dynamic_cast<TQXCustomPanel*>(form);
      PanelHooks().FocusInForm(form, form_panel != nullptr ? form_panel->FindNextPanel(&panel, true, true, true) : nullptr);
      return;
    }
    PanelHooks().FocusInForm(form, &panel);
  }
  // Set before the library handles the message, so handlers called from there already see the
  // panel as focused; FocusChanged follows when that is done.
  panel.SetStateBit(psHasFocus, true);
  panel.TCustomControl::Dispatch(m);
  panel.FocusChanged();
}

void KeyDownMessage(TQXCustomPanel& panel, TMessage& m) {
  // Removes a mark left by an earlier key. The dispatch below may set it again, through KeyDown,
  // for the present one.
  if (g_shortcut_previewed == &panel) g_shortcut_previewed = nullptr;
  panel.TCustomControl::Dispatch(m);
  uint16_t key = static_cast<uint16_t>(m.WParam);
  const TShiftState shift = KeyDataToShiftState(m.LParam);
  const bool previewed = g_shortcut_previewed == &panel;
  if (previewed) g_shortcut_previewed = nullptr;
  // The key is taken from the message after the dispatch, so a WParam cleared there stops the
  // shortcuts, as does a shortcut already run by the form's preview.
  if (key == 0 || previewed) return;
  panel.HandleShortCut(key, shift);
  // The panel itself is asked first, then its panel parents from the inside out, until one sets
  // key to 0.
  for (auto* p = dynamic_cast<TQXCustomPanel*>(panel.Parent()); key != 0 && p != nullptr;
       p = dynamic_cast<TQXCustomPanel*>(p->Parent()))
    p->HandleShortCut(key, shift);
  // Tells a previewing caller (KeyDown below) that a shortcut took the key.
  if (key == 0) m.Result = 1;
}

void ChildKeyMessage(TQXCustomPanel& panel, TMessage& m) {
  const auto key = static_cast<uint16_t>(m.WParam);
  const bool nav = key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN);
  // The lParam names the control the key arrived at; the modifiers come from the keyboard.
  const TShiftState shift = KeyboardStateToShiftState();
  // Tab and the arrow keys go to an open size editor first, and what it does not take can move the
  // focus in the form. poOwnNavKeys leaves that second step out for panels that use these keys
  // themselves.
  if (panel.SizeEditor() != nullptr && nav) {
    uint16_t k = key;
    panel.SizeEditor()->KeyNudge(k, shift);
    if (k == 0) {
      m.Result = 1;
      return;
    }
  }
  if (!panel.GetOption(poOwnNavKeys) && nav) {
    // Offered by the controls inside a form, not by the form itself.
    if (TWinControl* form = FindParentForm(&panel); form != nullptr && form != &panel) {
      if (form->Perform(CM_DIALOGKEY, key, shift.Contains(ssAlt) ? AltMask : 0) != 0) {
        m.Result = 1;
        return;
      }
    }
  }
  panel.TCustomControl::Dispatch(m);
}

void DragMessage(TQXCustomPanel& panel, TMessage& m) {
  TQXProperties* properties = panel.Properties();
  const TQXDragEvent& handler = m.Msg == WM_QX_DRAGOVER ? properties->OnDragOver : properties->OnDragDrop;
  bool accept = false;
  if (handler) handler(&panel, static_cast<intptr_t>(m.WParam), accept, {LParamX(m.LParam), LParamY(m.LParam)});
  // Without a handler, accept stays false and the answer is 0, a refusal.
  m.Result = accept ? -1 : 0;
}

}  // namespace

void TQXCustomPanel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      // Reports the background as erased without drawing it; Paint fills it, which avoids a flash
      // between the two steps.
      m.Result = 1;
      return;
    case WM_PAINT:
      if (HandleAllocated()) {
        if (update_region_ == 0) update_region_ = CreateRectRgn(0, 0, 0, 0);
        // The update region has to be copied before the library handles the message, since
        // beginning to paint validates the window and empties it. GetUpdateBox reads this copy
        // during painting.
        GetUpdateRgn(Handle(), update_region_, false);
      }
      TCustomControl::Dispatch(m);
      return;
    case WM_SETCURSOR:
      // WParam names the window under the pointer. Messages passed up from child windows fail this
      // test and go on to the library.
      if (cursor_ != nullptr && static_cast<HWND>(m.WParam) == Handle()) {
        qx::SetCursor(cursor_->Handle());
        m.Result = 1;
        return;
      }
      TCustomControl::Dispatch(m);
      return;
    case WM_WINDOWPOSCHANGED: {
      TCustomControl::Dispatch(m);
      // The picture behind a transparent panel changes when it moves, so its old pixels cannot be
      // kept.
      if (GetOption(poTransparent)) Invalidate();
      auto* wp = reinterpret_cast<TWindowPos*>(m.LParam);
      // When both flags are set the window was neither moved nor sized, as with a mere change of
      // order, and no bounds change is reported.
      if (wp != nullptr && (wp->flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
        if (OnBoundsChanged) OnBoundsChanged(this);
        BoundsChanged();
      }
      return;
    }
    case WM_SETFOCUS:
      SetFocusMessage(*this, m);
      return;
    case WM_KILLFOCUS:
      SetStateBit(psHasFocus, false);
      TCustomControl::Dispatch(m);
      FocusChanged();
      return;
    case WM_CAPTURECHANGED:
      TCustomControl::Dispatch(m);
      // After the capture is lost the release may go to another window, so the three lowest state
      // bits are cleared here instead of waiting for it.
      SetState(static_cast<uint16_t>(State() & ~0x7u));
      return;
    case CM_ENABLEDCHANGED:
      // Goes no further, because enabling is kept by the disabled count and not by the library.
      return;
    case WM_KEYDOWN:
      KeyDownMessage(*this, m);
      return;
    case CM_CHILDKEY:
      ChildKeyMessage(*this, m);
      return;
    case CM_WANTSPECIALKEY:
      // Claims the arrow keys for the panel, which would otherwise go to the library's movement
      // between controls.
      if (m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
        m.Result = 1;
        return;
      }
      TCustomControl::Dispatch(m);
      return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      if (GetOption(poHotTrack)) {
        if (disabled_count_ > 0) return;
        SetSkinState(m.Msg == CM_MOUSEENTER ? SkinState() | kSkinHot : SkinState() & static_cast<uint8_t>(~kSkinHot));
      }
      TCustomControl::Dispatch(m);
      return;
    case CM_SHOWINGCHANGED:
      ShowingChanged();
      TCustomControl::Dispatch(m);
      SetStateBit(psHiding, false);
      return;
    case CM_VISIBLECHANGED:
      // Hides the panel without leaving the focus on it. Panels with poAlwaysFocused are left out,
      // since their Focused() is true even when the focus is elsewhere.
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
    case WM_QX_DRAGDROP:
      DragMessage(*this, m);
      return;
    default:
      TCustomControl::Dispatch(m);
      return;
  }
}

// --- mouse ---

void TQXCustomPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Remembers where the press began; MouseMove turns it into a drag of the size editor once the
  // pointer has gone far enough.
  if (button == mbLeft && SizeEditor() != nullptr) pending_drag_point_ = {x, y};
  TCustomControl::MouseDown(button, shift, x, y);
  if (button == mbLeft && properties_ != nullptr && properties_->OnStartDrag) {
    intptr_t data = 0;
    TBitmap* image = nullptr;
    properties_->OnStartDrag(this, data, image);
    // A drag starts only when the handler has supplied data; zero means there is nothing to drag.
    if (data != 0 && PanelHooks().StartDrag) PanelHooks().StartDrag(this, data, image);
  }
  if (shift.Contains(ssDouble) && ControlStyle().Contains(csDoubleClicks) && !GetState(psClickSuppressed)) {
    DoDblClick(ClickInfo(button, shift, x, y));
    // The double click is raised on the second press, and this bit stops its release from raising
    // a click as well. An ordinary press clears the bit.
    SetStateBit(psClickSuppressed, true);
  } else {
    SetStateBit(psClickSuppressed, false);
  }
}

void TQXCustomPanel::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  SizingPointerMoved(ClientToScreen({x, y}));
  UpdateCursor({x, y});
  // X of -1 means that no press is waiting. The pointer must move more than 5 pixels on one axis:
  // 5 is still a click, 6 starts the drag. The point is reset first, so the start happens once,
  // and the drag begins at the place of the press.
  if (pending_drag_point_.X != -1 && SizeEditor() != nullptr &&
      (std::abs(x - pending_drag_point_.X) > 5 || std::abs(y - pending_drag_point_.Y) > 5)) {
    const TPoint from = ClientToScreen(pending_drag_point_);
    pending_drag_point_ = {-1, -1};
    SizeEditor()->BeginSizing(15, from);
  }
  if (GetOption(poHotTrack) && disabled_count_ == 0) {
    const TRect r = GetClientRect();
    // While the mouse is captured, moves arrive from outside the panel too, so the position is
    // tested before the hot look is set.
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) SetSkinState(SkinState() | kSkinHot);
  }
}

void TQXCustomPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  pending_drag_point_ = {-1, -1};
  const TRect r = GetClientRect();
  // Leaving the panel before the release cancels the click. The button is not tested here;
  // handlers that receive the click information find it there.
  if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom && !GetState(psClickSuppressed))
    DoClick(ClickInfo(button, shift, x, y));
  TCustomControl::MouseUp(button, shift, x, y);
}

void TQXCustomPanel::DoClick(const TClickInfo& info) {
  if (GetState(psDisabled)) return;
  // The hook is told whether OnClick is empty. Handlers then run in a fixed order: the hook,
  // OnClick, the properties' handler and the signal.
  if (PanelHooks().ActionClick) PanelHooks().ActionClick(this, !OnClick);
  if (OnClick) OnClick(this);
  if (properties_ != nullptr && properties_->OnClick) properties_->OnClick(this, info);
  // The signal carries a pointer to the caller's click record, which is valid only during Emit; a
  // receiver that needs it later must copy it.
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
    // Keeps the size and drops the position: a panel at {30, 40, 230, 140} is stored as {0, 0,
    // 200, 100}.
    if (GetOption(poSaveSizeOnly)) r = {0, 0, r.Right - r.Left, r.Bottom - r.Top};
    saver.WriteValue("BoundsRect", RectCell(r));
  }
  saver.WriteValue("Color", IntCell(static_cast<int32_t>(Color())));
  const uint8_t frame = Frame(), sides = static_cast<uint8_t>(Sides().Bits());
  saver.WriteValue("Frame", FlagsCell(&frame, 1));
  saver.WriteValue("FrameColor1", IntCell(static_cast<int32_t>(FrameColor1())));
  saver.WriteValue("FrameColor2", IntCell(static_cast<int32_t>(FrameColor2())));
  saver.WriteValue("FrameWidth", IntCell(FrameWidth()));
  saver.WriteValue("Sides", FlagsCell(&sides, 1));
  saver.WriteValue("Cursor", StrCell(cursor_->Name()));
  saver.WriteValue("Transparent", BoolCell(GetOption(poTransparent)));
  // Written only after a record that contained the value has been loaded, or when the flag was set
  // elsewhere, so other panels do not get an entry.
  if (skin_kind_saved_) saver.WriteValue("SkinType", IntCell(SkinKind()));
  if (align_client_) saver.WriteValue("AlignClient", BoolCell(true));
}

void TQXCustomPanel::LoadFromRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  // A value missing from the record leaves the present setting alone; the same test guards the
  // other values down to SkinType.
  if (PCell c = saver.ReadValue("BoundsRect"); c != nullptr && !GetOption(poNoSaveBounds)) {
    TRect r;
    CellToRect(c, r);
    // Takes width and height from the record and the corner from the panel: {0, 0, 200, 100}
    // loaded at Left 30, Top 40 gives {30, 40, 230, 140}.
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
  // Applied last, so when it is switched on, filling the parent takes effect after the stored
  // bounds.
  SetAlignClient(CellToBool(saver.ReadValue("AlignClient")));
}

// --- free routines ---

TWinControl* FindFocusableAncestor(TControl* control) {
  // Begins with the control itself, so the result can be the argument. Null gives null.
  for (TControl* c = control; c != nullptr; c = c->Parent())
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->CanFocus()) return w;
  return nullptr;
}

TWinControl* FindParentForm(TControl* control) {
  return PanelHooks().FindParentForm ? PanelHooks().FindParentForm(control) : nullptr;
}

bool IsVisibleChain(TControl* control) {
  // One hidden parent hides all below it. A null control counts as visible, as no link in the
  // chain is hidden.
  for (TControl* c = control; c != nullptr; c = c->Parent())
    if (!c->Visible()) return false;
  return true;
}

TPoint GetTargetScreenPoint(TObject* component) {
  TPoint result{-1, -1};
  if (auto* as_component = dynamic_cast<TComponent*>(component); as_component != nullptr && PanelHooks().ActionInvoker) {
    TObject* invoker = nullptr;
    // An action has no place on the screen, so the hook may replace the component by the control
    // that invoked it.
    if (PanelHooks().ActionInvoker(as_component, invoker)) component = invoker;
  }
  // Panels are tested before general windowed controls, which they also are, so that their own
  // anchor point is used instead of the centre of the client area.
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
  // WindowFromPoint passes over disabled windows, so the direct children are also searched by
  // their rectangles. The search runs backwards because later children lie above earlier ones.
  for (int i = window->ControlCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<TWinControl*>(window->Controls(i));
    if (child != nullptr && child->Visible() && p.X >= child->Left() && p.X < child->Left() + child->Width() &&
        p.Y >= child->Top() && p.Y < child->Top() + child->Height())
      return child;
  }
  return window;
}

}  // namespace qx

namespace qx {

// --- sizes ---

void TQXCustomPanel::AlignControls(TControl* control, TRect& rect) {
  TCustomControl::AlignControls(control, rect);
  // Children resized in here would otherwise start another alignment. The destructor of TEnd first
  // drops any request noted meanwhile, so EnableAlign does not run it, and it does so even after
  // an exception.
  DisableAlign();
  struct TEnd {
    TQXCustomPanel* panel;
    ~TEnd() {
      panel->ControlState().Exclude(csAlignmentNeeded);
      panel->EnableAlign();
    }
  } end{this};
  ApplySizeModes();
  if (Parent() != nullptr && OwnLayout() != nullptr) OwnLayout()->Realign();
  // A panel inside a layout is sized by that layout, which already counts its minimal size, so it
  // must not grow by itself.
  if (GetOption(poGrowToMinSize) && Layout() == nullptr) {
    const TSize min = GetMinSize();
    if (Width() < min.cx || Height() < min.cy)
      SetBounds(Left(), Top(), std::max(Width(), min.cx), std::max(Height(), min.cy));
  }
}

void TQXCustomPanel::UpdateCursor(TPoint p) {
  // During sizing the dragged sides decide, as the pointer may have run ahead of the edge.
  const TSkinBoxSides sides = IsSizing() ? SizingSides() : GetSizingSides(p);
  uint8_t kind = disabled_count_ > 0 ? 1 : 0;
  if (GetOption(poSizable)) {
    // The bits pair up: 1 with 4, 2 with 8, 3 (1 + 2) with 12 (4 + 8), and 6 (2 + 4) with 9 (1 +
    // 8). Another combination keeps the kind chosen by the disabled count.
    const uint32_t b = sides.Bits();
    if (b == 1 || b == 4)
      kind = 4;
    else if (b == 2 || b == 8)
      kind = 5;
    else if (b == 3 || b == 12)
      kind = 6;
    else if (b == 6 || b == 9)
      kind = 7;
  }
  cursor_->SetKind(kind);
}

// --- design selection ---

bool TQXCustomPanel::DesignMouseDown(bool is_left, bool shift_held) {
  // True means the press was used up by the selection. Shift with the left button adds or removes
  // this panel without touching other editors; a plain left press selects it alone. The right
  // button also selects, but returns false so the press goes on.
  if (!GetOption(poDesignSelect)) return false;
  const bool editable = GetOption(poSizeEditor);
  if (is_left && shift_held) {
    if (!editable) return false;
    if (SizeEditor() != nullptr)
      FreeSizeEditor();
    else
      CreateSizeEditor(false);
    return true;
  }
  if (is_left && editable) {
    // On a panel already selected the press goes on to MouseDown, which can then begin a drag of
    // the editor.
    if (SizeEditor() != nullptr) return false;
    CreateSizeEditor(true);
    return true;
  }
  if (!is_left && editable) {
    if (SizeEditor() == nullptr) CreateSizeEditor(true);
    return false;
  }
  SizeEditors().Clear();
  return false;
}

void TQXCustomPanel::CreateSizeEditor(bool clear_others) {
  if (!GetOption(poSizeEditor)) return;
  if (clear_others) SizeEditors().Clear();
  if (SizeEditor() != nullptr || Destroying()) return;
  TWinControl* host = FindParentForm(this);
  // The editor is placed in the form's child host, or in the panel's parent when no form is found,
  // because it must lie over the panel and not inside it.
  if (auto* form_panel = dynamic_cast<TQXCustomPanel*>(host)) host = form_panel->GetChildHost();
  if (host == nullptr) host = Parent();
  if (host == nullptr) return;
  auto* editor = new TSizeEditor(nullptr);
  editor->SetAllowedSides(static_cast<uint8_t>(SizeEditorSides().Bits()));
  editor->SetAllowedMoveSides(SizeEditorMoveMask());
  editor->SetParent(host);
  SetSizeEditorLink(editor);
  editor->SetTarget(this);
  SizeEditors().Add(editor);
}

void TQXCustomPanel::FreeSizeEditor() {
  TSizeEditor* editor = SizeEditor();
  // The link is cleared before the delete, so nothing reached from the editor's destructor finds
  // it through this panel. Without an editor both steps do nothing.
  SetSizeEditorLink(nullptr);
  delete editor;
}

// --- focus and keys ---

void TQXCustomPanel::SetFocus() {
  TWinControl* form = FindParentForm(this);
  // Inside a form the hook decides how the focus moves; a form itself, or a panel without one,
  // uses the library directly.
  if (form != nullptr && form != this && PanelHooks().FocusInForm)
    PanelHooks().FocusInForm(form, this);
  else
    TCustomControl::SetFocus();
}

TQXCustomPanel* TQXCustomPanel::FindNextPanel(TWinControl* control, bool go_forward, bool children_only,
                                              bool tab_stops_only) {
  TQXCustomPanel* from = nullptr;
  if (control != nullptr) {
    // The control may be a plain window inside a panel, so the search starts from the nearest
    // panel at or above it.
    for (TControl* c = control; c != nullptr && from == nullptr; c = c->Parent()) from = dynamic_cast<TQXCustomPanel*>(c);
    if (from == nullptr) return nullptr;
  }
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  const int n = static_cast<int>(list.size());
  if (n == 0) return nullptr;
  // Used when the starting panel is not in the list: forward from the last entry tries index 0
  // first, backward from 0 tries the last one.
  int start = go_forward ? n - 1 : 0;
  for (int i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == from) start = i;
  for (int step = 1; step <= n; ++step) {
    // Wraps at both ends. With five entries and start 1, going backward gives 0, then 4. The last
    // step comes back to the start itself, which is returned if nothing else fits.
    const int i = go_forward ? (start + step) % n : (start - step % n + n) % n;
    auto* candidate = dynamic_cast<TQXCustomPanel*>(list[static_cast<size_t>(i)]);
    if (candidate == nullptr || !candidate->CanFocus()) continue;
    if (tab_stops_only && !candidate->TabStop()) continue;
    if (children_only && candidate->Parent() != this) continue;
    return candidate;
  }
  return nullptr;
}

void TQXCustomPanel::SelectNextPanel(TWinControl* control, bool go_forward, bool tab_stops_only) {
  // With tab stops the search covers nested panels too; without them it is limited to direct
  // children, since the third argument is the inverse of the fourth.
  if (TQXCustomPanel* next = FindNextPanel(control, go_forward, !tab_stops_only, tab_stops_only)) next->SetFocus();
}

void TQXCustomPanel::HandleShortCut(uint16_t& key, TShiftState shift) {
  if (PanelHooks().ExecuteShortCut && PanelHooks().ExecuteShortCut(this, key, shift)) key = 0;
}

void TQXCustomPanel::KeyDown(uint16_t& key, TShiftState shift) {
  // The key passes through the size editor, the library, the properties' handler and the form's
  // preview in this order; setting it to 0 at one stage keeps it from the next.
  if (SizeEditor() != nullptr) {
    SizeEditor()->KeyNudge(key, shift);
    if (key == 0) return;
  }
  TCustomControl::KeyDown(key, shift);
  if (key == 0) return;
  if (properties_ != nullptr && properties_->OnKeyDown) properties_->OnKeyDown(this, key, shift);
  if (key == 0) return;
  TWinControl* form = FindParentForm(this);
  // A shortcut the form's preview ran (through the form and its parents) is not run again by this
  // control's pass up its parents; the control itself still gets the key (a tree's Delete).
  if (form != nullptr && form != this && PanelHooks().FormKeyPreview && PanelHooks().FormKeyPreview(form) &&
      form->Perform(WM_KEYDOWN, key, 0) != 0)
    g_shortcut_previewed = this;
}

void TQXCustomPanel::KeyUp(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyUp(key, shift);
  TWinControl* form = FindParentForm(this);
  // The form sees the release only if no handler took the key, and no shortcut mark is needed
  // because shortcuts run on the press.
  if (key != 0 && form != nullptr && form != this && PanelHooks().FormKeyPreview && PanelHooks().FormKeyPreview(form))
    form->Perform(WM_KEYUP, key, 0);
}

}  // namespace qx
