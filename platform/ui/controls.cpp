/*
 * Keeps controls in a parent-child tree and turns window messages into state changes, layout and
 * events. A message enters through Perform, goes to WindowProc or WndProc, then to Dispatch and
 * last to DefaultHandler. Plain controls have no window and use their parent's for drawing and
 * mouse capture, while windowed ones create theirs on demand, parents first. Many setters return
 * early when nothing changes, and otherwise store the value and send a CM_ message, which is how
 * colour and font reach the children. A change of bounds asks the parent to align its children
 * again, and a level counter keeps such requests from recursing.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/ui_internal.h"

namespace qx {

// --- TSizeConstraints ---

void TSizeConstraints::Changed() {
  if (OnChange) OnChange(this);
}
// Raising the minimum above a set maximum lifts the maximum too, so the pair does not cross: with
// a maximum of 100, a minimum of 150 makes both 150. A maximum of 0 means no limit and stays 0.
void TSizeConstraints::SetMinWidth(int32_t v) {
  if (v == min_width_) return;
  min_width_ = v;
  if (max_width_ > 0 && v > max_width_) max_width_ = v;
  Changed();
}
void TSizeConstraints::SetMinHeight(int32_t v) {
  if (v == min_height_) return;
  min_height_ = v;
  if (max_height_ > 0 && v > max_height_) max_height_ = v;
  Changed();
}
// The mirror of SetMinWidth: with a minimum of 100, a maximum of 60 makes both 60. Setting 0
// removes the limit and leaves the minimum alone.
void TSizeConstraints::SetMaxWidth(int32_t v) {
  if (v == max_width_) return;
  max_width_ = v;
  if (v > 0 && v < min_width_) min_width_ = v;
  Changed();
}
void TSizeConstraints::SetMaxHeight(int32_t v) {
  if (v == max_height_) return;
  max_height_ = v;
  if (v > 0 && v < min_height_) min_height_ = v;
  Changed();
}
// All four limits are copied before the single Changed, so the control is not resized to a
// half-copied set. A null source or one of another type goes to the base class.
void TSizeConstraints::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TSizeConstraints*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  min_width_ = other->min_width_;
  min_height_ = other->min_height_;
  max_width_ = other->max_width_;
  max_height_ = other->max_height_;
  Changed();
}

// --- TControl ---

TControl::TControl(TComponent* owner)
    : TComponent(owner), constraints_(std::make_unique<TSizeConstraints>()), font_(std::make_unique<TFont>()) {
  // The font and the constraints report back to the control that owns them. A changed constraint
  // sets the present bounds again, which sends them through CheckNewSize and resizes the control
  // if it no longer fits.
  font_->OnChange = [this](TFont*) { FontChanged(); };
  constraints_->OnChange = [this](TObject*) { SetBounds(left_, top_, width_, height_); };
}

// A windowed control arrives here with parent_ already null, because ~TWinControl has detached it.
TControl::~TControl() {
  Destroying();
  if (parent_ != nullptr) parent_->RemoveControl(this);
}

// A WindowProc hook replaces WndProc entirely, so it has to pass on the messages it does not want
// itself. Result starts at 0, which senders such as CNKeyDown read as not taken.
intptr_t TControl::Perform(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  if (WindowProc)
    WindowProc(m);
  else
    WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& message) { Dispatch(message); }

void TControl::DefaultHandler(TMessage&) {}

// A single left press only marks the control as csClicked; Click waits for the release. A double
// press calls DblClick without setting the mark, so its release brings no further Click.
// csNoStdEvents suppresses just the MouseDown at the end, not the capture or the click handling.
void TControl::HandleMouseDown(TMessage& m, TMouseButton button, bool dbl) {
  DefaultHandler(m);
  if (button == mbLeft && control_style_.Contains(csCaptureMouse)) SetMouseCapture(true);
  if (button == mbLeft) {
    if (dbl) {
      if (control_style_.Contains(csClickEvents)) DblClick();
    } else if (control_style_.Contains(csClickEvents)) {
      control_state_.Include(csClicked);
    }
  }
  if (control_style_.Contains(csNoStdEvents)) return;
  TShiftState shift = KeysToShiftState(static_cast<uint32_t>(m.WParam));
  if (dbl) shift.Include(ssDouble);
  MouseDown(button, shift, LParamX(m.LParam), LParamY(m.LParam));
}

void TControl::HandleMouseUp(TMessage& m, TMouseButton button) {
  DefaultHandler(m);
  int x = LParamX(m.LParam), y = LParamY(m.LParam);
  if (button == mbLeft) {
    // The capture goes first: its loss is seen before the click and MouseUp.
    if (control_style_.Contains(csCaptureMouse)) SetMouseCapture(false);
    if (control_state_.Contains(csClicked)) {
      // The mark goes before Click runs, and it goes even when the button is released outside,
      // which cancels the click. The right and bottom edges are exclusive: with a client area 100
      // wide, x = 99 clicks and x = 100 does not.
      control_state_.Exclude(csClicked);
      TRect r = GetClientRect();
      if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) Click();
    }
  }
  if (control_style_.Contains(csNoStdEvents)) return;
  MouseUp(button, KeysToShiftState(static_cast<uint32_t>(m.WParam)), x, y);
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN: HandleMouseDown(m, mbLeft, false); break;
    case WM_LBUTTONDBLCLK: HandleMouseDown(m, mbLeft, true); break;
    case WM_RBUTTONDOWN: HandleMouseDown(m, mbRight, false); break;
    case WM_RBUTTONDBLCLK: HandleMouseDown(m, mbRight, true); break;
    case WM_MBUTTONDOWN: HandleMouseDown(m, mbMiddle, false); break;
    case WM_MBUTTONDBLCLK: HandleMouseDown(m, mbMiddle, true); break;
    case WM_LBUTTONUP: HandleMouseUp(m, mbLeft); break;
    case WM_RBUTTONUP: HandleMouseUp(m, mbRight); break;
    case WM_MBUTTONUP: HandleMouseUp(m, mbMiddle); break;
    case WM_MOUSEMOVE:
      DefaultHandler(m);
      if (!control_style_.Contains(csNoStdEvents))
        MouseMove(KeysToShiftState(static_cast<uint32_t>(m.WParam)), LParamX(m.LParam), LParamY(m.LParam));
      break;
    case CM_PARENTCOLORCHANGED:
      if (parent_color_ && parent_ != nullptr) {
        // SetColor treats a new colour as the control's own and clears parent_color_, so the flag
        // is set again afterwards; otherwise the control would follow its parent only once.
        SetColor(parent_->Color());
        parent_color_ = true;
      }
      break;
    case CM_PARENTFONTCHANGED:
      if (parent_font_ && parent_ != nullptr) {
        // A change reported by the font runs FontChanged, which clears parent_font_, hence the
        // same restoring of the flag.
        font_->Assign(parent_->Font());
        parent_font_ = true;
      }
      break;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
      Invalidate();
      break;
    default:
      DefaultHandler(m);
      break;
  }
}

// parent_ is not written here: RemoveControl and InsertControl keep it in step with the parent's
// lists. The self-parent check comes before the removal, so a refused call leaves the control
// where it was.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_ != nullptr) parent_->RemoveControl(this);
  if (parent != nullptr) parent->InsertControl(this);
}

// The minimum is applied last and wins a conflict that ConstrainedResize may create: with a
// minimum of 80 and a maximum of 50, the width becomes 80. Limits of 0 or less are ignored.
// SetBounds drops the whole change if the answer is false.
bool TControl::CheckNewSize(int32_t& width, int32_t& height) {
  int32_t min_w = constraints_->MinWidth(), min_h = constraints_->MinHeight();
  int32_t max_w = constraints_->MaxWidth(), max_h = constraints_->MaxHeight();
  ConstrainedResize(min_w, min_h, max_w, max_h);
  if (max_w > 0 && width > max_w) width = max_w;
  if (min_w > 0 && width < min_w) width = min_w;
  if (max_h > 0 && height > max_h) height = max_h;
  if (min_h > 0 && height < min_h) height = min_h;
  return true;
}

// Gets copies of the limits, so adjusting them affects the size being checked and not the stored
// constraints.
void TControl::ConstrainedResize(int32_t&, int32_t&, int32_t&, int32_t&) {}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!CheckNewSize(width, height)) return;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // Called on both sides of the change: first for the rectangle being left, which the parent must
  // repaint, then for the new one.
  Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  // A plain control has no window position to pass, so handlers of this message must accept an
  // LParam of 0.
  Perform(WM_WINDOWPOSCHANGED, 0, 0);
  RequestAlign();
  Resize();
}

TRect TControl::GetClientRect() { return {0, 0, width_, height_}; }

// Adds the difference between outer and client size to the request: an outer width of 200 with a
// client width of 180 turns a request for 300 into 320.
void TControl::SetClientSize(int32_t width, int32_t height) {
  TRect r = GetClientRect();
  SetBounds(left_, top_, width_ - (r.Right - r.Left) + width, height_ - (r.Bottom - r.Top) + height);
}

// Adds up offsets towards the root until a windowed parent with a window answers with its real
// screen position. A parent origin of (100, 50) and a control at (10, 5) give (110, 55).
TPoint TControl::ClientOrigin() {
  if (parent_ == nullptr) return {left_, top_};
  TPoint o = parent_->ClientOrigin();
  return {o.X + left_, o.Y + top_};
}

void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  align_ = align;
  RequestAlign();
}

void TControl::RequestAlign() {
  if (parent_ != nullptr) parent_->AlignControl(this);
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  // Runs while visible_ still has the old value, so an exception thrown here leaves the state
  // unchanged.
  VisibleChanging();
  visible_ = visible;
  Perform(CM_VISIBLECHANGED, visible ? 1 : 0, 0);
  // AlignControls passes over hidden controls, so the siblings take up or give back the space.
  RequestAlign();
}

bool TControl::Showing() const { return visible_ && parent_ != nullptr && parent_->Showing(); }

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor color) {
  // An unchanged colour returns before parent_color_ is touched, so a control that follows its
  // parent goes on following it.
  if (color_ == color) return;
  color_ = color;
  parent_color_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

// Switching on fetches the parent's colour at once through the message; switching off keeps the
// present colour and just stops following.
void TControl::SetParentColor(bool v) {
  if (parent_color_ == v) return;
  parent_color_ = v;
  if (v && parent_ != nullptr) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

// Reached from the font's own OnChange, so editing the font directly also ends the following of
// the parent's font.
void TControl::FontChanged() {
  parent_font_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v) {
  if (parent_font_ == v) return;
  parent_font_ = v;
  if (v && parent_ != nullptr) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

// parent_show_hint_ is cleared before the comparison, unlike parent_color_ in SetColor: setting
// the value it already has still makes the setting the control's own.
void TControl::SetShowHint(bool v) {
  parent_show_hint_ = false;
  if (show_hint_ == v) return;
  show_hint_ = v;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

// The nearest control, from this one upwards, that does not follow its parent decides. When all of
// them follow, the application's setting counts, or true if there is no application object.
bool TControl::HintsShown() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_)
    if (!c->parent_show_hint_) return c->show_hint_;
  return Application == nullptr || Application->ShowHint();
}

void TControl::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor cursor) {
  if (cursor_ == cursor) return;
  cursor_ = cursor;
  Perform(CM_CURSORCHANGED, 0, 0);
}

// Capture belongs to a window, so a plain control answers for its parent's, which it shares with
// its siblings. HandleAllocated is asked first because Handle() would create a missing window.
bool TControl::MouseCapture() {
  auto* self = dynamic_cast<TWinControl*>(this);
  TWinControl* w = self != nullptr ? self : parent_;
  return w != nullptr && w->HandleAllocated() && GetCapture() == w->Handle();
}

void TControl::SetMouseCapture(bool capture) {
  if (MouseCapture() == capture) return;
  if (!capture) {
    ReleaseCapture();
    return;
  }
  auto* self = dynamic_cast<TWinControl*>(this);
  TWinControl* w = self != nullptr ? self : parent_;
  if (w != nullptr) SetCapture(w->Handle());
}

// controls_ is kept in stacking order with the topmost control last; ControlAtPos depends on this
// when it searches from the end.
void TControl::SetZOrder(bool topmost) {
  if (parent_ == nullptr) return;
  auto& list = parent_->controls_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  if (topmost)
    list.push_back(this);
  else
    list.insert(list.begin(), this);
  Invalidate();
}

// Marks the control's rectangle in the parent's window, in the parent's coordinates. Before that
// window exists there is nothing to mark.
void TControl::Invalidate() {
  if (parent_ != nullptr && parent_->HandleAllocated() && visible_) {
    TRect r = BoundsRect();
    ui_internal::WindowInvalidate(parent_->WindowImpl(), &r);
  }
}

void TControl::Update() {
  if (parent_ != nullptr) parent_->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// Takes the root of the tree, not the nearest form, so a form placed inside another gives the
// outer one. A root form gives itself, which is why callers compare the result with this. The
// answer is null when the root is no form.
TCustomForm* GetParentForm(TControl* control) {
  if (control == nullptr) return nullptr;
  while (control->Parent() != nullptr) control = control->Parent();
  return dynamic_cast<TCustomForm*>(control);
}

// --- TWinControl ---

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  Destroying();
  // Must come while parent_ is set, because RemoveFocus finds the form by walking up from here.
  if (parent_ != nullptr) RemoveFocus(true);
  DestroyHandle();
  // Child controls go with their parent, the last first, whoever owns them.
  while (!controls_.empty()) {
    // The child is unlinked from both lists and loses its parent_ before the delete, so its
    // destructor does not call RemoveControl on a parent that is itself being destroyed.
    TControl* child = controls_.back();
    controls_.pop_back();
    tab_list_.erase(std::remove(tab_list_.begin(), tab_list_.end(), child), tab_list_.end());
    child->parent_ = nullptr;
    delete child;
  }
  if (parent_ != nullptr) parent_->RemoveControl(this);
}

HWND TWinControl::Handle() {
  HandleNeeded();
  return handle_;
}

// Works from the root down, since a child window is created inside its parent's window.
void TWinControl::HandleNeeded() {
  if (handle_ != 0) return;
  if (parent_ != nullptr) parent_->HandleNeeded();
  CreateHandle();
}

void TWinControl::CreateParams(TCreateParams& params) {
  params.Caption = Caption();
  params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (tab_stop_) params.Style |= WS_TABSTOP;
  params.X = left_;
  params.Y = top_;
  params.Width = width_;
  params.Height = height_;
  params.WndParent = parent_ != nullptr ? parent_->Handle() : 0;
  params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  // Without CS_DBLCLKS a window gets a second plain press in place of the double-click message, so
  // DblClick is not reached.
  if (!ControlStyle().Contains(csDoubleClicks)) params.WindowClass.style &= ~CS_DBLCLKS;
}

void TWinControl::CreateHandle() {
  if (handle_ != 0) return;
  CreateWnd();
  Realign();
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  // A CreateParams override may have left a child-style window without a parent window; it is
  // given the parent control's. Popup styles may stay without one.
  if (params.WndParent == 0 && (params.Style & WS_CHILD) && !(params.Style & WS_POPUP) && parent_ != nullptr)
    params.WndParent = parent_->Handle();
  class_style_ = params.WindowClass.style;
  window_ = ui_internal::CreateWindowImpl(this, params);
  handle_ = ui_internal::RegisterHandle(this);
  // CreateParams puts no disabled style into the parameters, so the disabled state is applied to
  // the finished window.
  if (!GetEnabled()) ui_internal::WindowSetEnabled(window_, false);
}

void TWinControl::DestroyWnd() {
  HWND h = handle_;
  TWindowImpl* w = window_;
  // Both fields are cleared before the teardown, so code that runs during it finds no handle and
  // leaves the dying window alone.
  handle_ = 0;
  window_ = nullptr;
  ui_internal::UnregisterHandle(h);
  ui_internal::DestroyWindowImpl(w);
}

void TWinControl::DestroyHandle() {
  if (handle_ == 0) return;
  // The children's windows go before the one that holds them. The controls themselves stay and can
  // get new windows later.
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  DestroyWnd();
  // Without this reset UpdateShowing would see no change on the next window and would not send the
  // message that makes it visible.
  showing_ = false;
}

// Does nothing for a control without a window. The new window appears at once only if all parents
// are showing; otherwise it waits until it is needed.
void TWinControl::RecreateWnd() {
  if (handle_ == 0) return;
  DestroyHandle();
  UpdateControlState();
}

// Creates missing windows from the top down but announces the showing state from the bottom up, so
// the children are ready before their parent appears. Hiding does not visit the children.
void TWinControl::UpdateShowing() {
  bool show = Visible();
  if (show) {
    if (handle_ == 0) CreateHandle();
    // A copy, because creating windows runs handlers that may add or remove controls.
    std::vector<TControl*> children = controls_;
    for (TControl* c : children)
      if (auto* w = dynamic_cast<TWinControl*>(c)) w->UpdateShowing();
  }
  if (handle_ != 0 && showing_ != show) {
    // Set before the message because the CM_SHOWINGCHANGED handler reads it. If a handler throws,
    // it is turned back so that a later call tries again.
    showing_ = show;
    try {
      Perform(CM_SHOWINGCHANGED, 0, 0);
    } catch (...) {
      showing_ = !show;
      throw;
    }
  }
}

// Stops at the first parent that is not showing, and acts only under a root that is a form, so
// windows are not built for a tree that cannot be seen yet.
void TWinControl::UpdateControlState() {
  TWinControl* control = this;
  while (control->parent_ != nullptr) {
    control = control->parent_;
    if (!control->Showing()) return;
  }
  if (dynamic_cast<TCustomForm*>(control) != nullptr) UpdateShowing();
}

TPoint TWinControl::ClientOrigin() {
  if (handle_ != 0 && window_ != nullptr) return ui_internal::WindowScreenOrigin(window_);
  return TControl::ClientOrigin();
}

TRect TWinControl::GetClientRect() { return {0, 0, width_, height_}; }

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount())
    RaiseListIndexError(index);
  return controls_[static_cast<size_t>(index)];
}

// CM_CONTROLLISTCHANGE goes out before the lists change and CM_CONTROLCHANGE once the control is
// in place, both with 1 for insertion. RemoveControl sends them in the opposite order with 0. The
// new control goes to the end, so it is topmost and last in tab order.
void TWinControl::InsertControl(TControl* control) {
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<uintptr_t>(control), 1);
  controls_.push_back(control);
  auto* win = dynamic_cast<TWinControl*>(control);
  if (win != nullptr) tab_list_.push_back(win);
  // Has to precede the two messages below, whose handlers read the parent's colour and font
  // through it.
  control->parent_ = this;
  control->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  control->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (win != nullptr)
    win->UpdateControlState();
  else if (handle_ != 0)
    control->Invalidate();
  AlignControl(control);
  Perform(CM_CONTROLCHANGE, reinterpret_cast<uintptr_t>(control), 1);
}

void TWinControl::RemoveControl(TControl* control) {
  Perform(CM_CONTROLCHANGE, reinterpret_cast<uintptr_t>(control), 0);
  if (auto* win = dynamic_cast<TWinControl*>(control)) {
    // Focus and window are given up while the control is still linked, since the form is found
    // through parent_.
    win->RemoveFocus(true);
    win->DestroyHandle();
  } else if (handle_ != 0) {
    control->Invalidate();
  }
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  tab_list_.erase(std::remove(tab_list_.begin(), tab_list_.end(), control), tab_list_.end());
  control->parent_ = nullptr;
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<uintptr_t>(control), 0);
  if (!ComponentState().Contains(csDestroying)) Realign();
}

// A control contains itself, and null is contained nowhere; RemoveFocus relies on both when it
// tests the form's records, which may be null.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c != nullptr; c = c->Parent())
    if (c == this) return true;
  return false;
}

// Looks at direct children from the topmost down, with p in this control's client coordinates. A
// skipped control lets the search go on to what lies beneath it. The loop condition tests before
// it decrements, so an empty list ends at once.
TControl* TWinControl::ControlAtPos(TPoint p, bool allow_disabled) {
  for (size_t i = controls_.size(); i-- > 0;) {
    TControl* c = controls_[i];
    if (!c->Visible() || (!allow_disabled && !c->Enabled())) continue;
    TRect r = c->BoundsRect();
    if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom) return c;
  }
  return nullptr;
}

// All children share one message, and the first to set a nonzero Result ends the round. The loop
// runs over a copy because handlers may change controls_.
void TWinControl::Broadcast(TMessage& message) {
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    c->WindowProc ? c->WindowProc(message) : c->WndProc(message);
    if (message.Result != 0) return;
  }
}

void TWinControl::NotifyControls(uint32_t msg) {
  TMessage m{msg, 0, 0, 0};
  Broadcast(m);
}

// Pairs with DisableAlign. Requests made in between only set csAlignmentNeeded, so however many
// there were, one pass follows when the level returns to 0.
void TWinControl::EnableAlign() {
  if (align_level_ > 0) --align_level_;
  if (align_level_ == 0 && ControlState().Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() { AlignControl(nullptr); }

void TWinControl::AlignControl(TControl* control) {
  if (ComponentState().Contains(csDestroying)) return;
  if (align_level_ != 0) {
    ControlState().Include(csAlignmentNeeded);
    return;
  }
  // AlignControls moves children, and each move asks this parent to align again. The raised level
  // turns those requests into the early return above instead of a recursion.
  DisableAlign();
  try {
    TRect r = GetClientRect();
    AlignControls(control, r);
  } catch (...) {
    ControlState().Exclude(csAlignmentNeeded);
    --align_level_;
    throw;
  }
  // The children's own requests have set this flag during the pass that just served them. It is
  // cleared and the level lowered by hand, because EnableAlign would see the flag and start
  // another pass.
  ControlState().Exclude(csAlignmentNeeded);
  --align_level_;
}

namespace {

// Ranks the control being aligned by its present position, so moving it reorders it: between
// siblings at Top 0 and 30, one moved to Top 20 goes in the middle. Bottom and right controls
// stack inwards from the far edge, so there the larger edge comes first, and a tie puts the moved
// control ahead.
bool InsertBefore(TControl* c1, TControl* c2, TAlign align) {
  switch (align) {
    case alTop: return c1->Top() < c2->Top();
    case alBottom: return c1->Top() + c1->Height() >= c2->Top() + c2->Height();
    case alLeft: return c1->Left() < c2->Left();
    case alRight: return c1->Left() + c1->Width() >= c2->Left() + c2->Width();
    default: return false;
  }
}

}  // namespace

// Each aligned control takes a strip from rect, and the next gets what remains. In 400 by 300, a
// top control 30 high takes the full width, a left one 100 wide then gets 100 by 270 at (0, 30),
// and a client control gets 300 by 270 at (100, 30). Controls with other alignments keep their
// bounds.
void TWinControl::AlignControls(TControl* control, TRect& rect) {
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    // The control named by the caller is held back and inserted by position below; with null, as
    // from Realign, the order of controls_ stands.
    for (TControl* c : controls_)
      if (c != control && c->Align() == kind && c->Visible()) list.push_back(c);
    if (control != nullptr && control->Align() == kind && control->Visible()) {
      auto it = list.begin();
      while (it != list.end() && !InsertBefore(control, *it, kind)) ++it;
      list.insert(it, control);
    }
    for (TControl* c : list) {
      int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
      switch (kind) {
        case alTop:
          c->SetBounds(rect.Left, rect.Top, w, c->Height());
          // Height is read again after SetBounds because the constraints may have changed it; the
          // strip removed must match the real size.
          rect.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(rect.Left, rect.Bottom - c->Height(), w, c->Height());
          rect.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(rect.Left, rect.Top, c->Width(), h);
          rect.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(rect.Right - c->Width(), rect.Top, c->Width(), h);
          rect.Right -= c->Width();
          break;
        case alClient:
          // rect is not reduced here, so several client controls lie on top of one another in the
          // same area.
          c->SetBounds(rect.Left, rect.Top, w, h);
          break;
        default:
          break;
      }
    }
  }
}

int TWinControl::TabOrder() {
  if (parent_ == nullptr) return -1;
  auto& list = parent_->tab_list_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (parent_ == nullptr) return;
  auto& list = parent_->tab_list_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Counted after the erase, so n is the last valid place: in A, B, C, moving A to 2 leaves n = 2
  // and gives B, C, A. Orders out of range also go to the end.
  int n = static_cast<int>(list.size());
  if (order < 0 || order > n) order = n;
  list.insert(list.begin() + order, this);
}

void TWinControl::SetTabStop(bool v) {
  if (tab_stop_ == v) return;
  tab_stop_ = v;
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

// Lists a control, then everything nested in it, before its next sibling, which is the order that
// Tab follows.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
  for (TWinControl* c : tab_list_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

// One hidden or disabled control on the way up to the form is enough to refuse. For the form
// itself the loop does not run and just the last line counts.
bool TWinControl::CanFocus() {
  TCustomForm* form = GetParentForm(this);
  if (form == nullptr) return false;
  for (TWinControl* c = this; c != form; c = c->parent_)
    if (!c->Visible() || !c->Enabled()) return false;
  return form->Visible() && form->Enabled();
}

bool TWinControl::Focused() { return handle_ != 0 && GetFocus() == handle_; }

void TWinControl::SetFocus() {
  // Goes through the form so that its record of the active control stays in step; a form, or a
  // control outside any form, takes the window focus directly.
  if (TCustomForm* form = GetParentForm(this); form != nullptr && form != this) {
    form->FocusControl(this);
    return;
  }
  SetFocusWindow(Handle());
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool go_forward, bool check_tab_stop,
                                          bool check_parent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  auto found = std::find(list.begin(), list.end(), current);
  // When current is not in the list, the start is placed so that the first step lands on the first
  // entry going forward (n - 1 wraps to 0) or on the last going back (0 wraps to n - 1).
  int start = found == list.end() ? (go_forward ? n - 1 : 0) : static_cast<int>(found - list.begin());
  int i = start;
  // Steps before it tests and wraps round, so start is examined last: current itself is returned
  // when it alone qualifies, and null when nothing does.
  do {
    if (go_forward) {
      if (++i == n) i = 0;
    } else {
      if (i == 0) i = n;
      --i;
    }
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c->CanFocus() && (!check_tab_stop || c->TabStop()) && (!check_parent || c->parent_ == this)) return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop) {
  // When tab stops are ignored, the search is limited to direct children instead, so it does not
  // land inside a nested control.
  if (TWinControl* next = FindNextControl(current, go_forward, check_tab_stop, !check_tab_stop)) next->SetFocus();
}

// Clears this control, and all it contains, from the form's records. Hiding or disabling passes
// false and leaves focused_control_ as it is; taking the control out of the tree passes true,
// because that pointer would then refer to a control outside the form.
void TWinControl::RemoveFocus(bool removing) {
  if (TCustomForm* form = GetParentForm(this); form != nullptr && form != this) {
    if (removing && ContainsControl(form->focused_control_)) form->focused_control_ = parent_;
    if (ContainsControl(form->last_focused_)) form->last_focused_ = parent_;
    if (ContainsControl(form->active_control_)) form->active_control_ = nullptr;
  }
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}
void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

// True means the key is used up, and Dispatch then skips DefaultHandler. A form with KeyPreview
// gets the key first and can end it there. A handler uses up the key by setting it to 0; another
// value is written back to the message for whoever comes next.
bool TWinControl::DoKeyDown(TMessage& m) {
  TCustomForm* form = GetParentForm(this);
  if (form != nullptr && form != this && form->KeyPreview() && form->DoKeyDown(m)) return true;
  if (!ControlStyle().Contains(csNoStdEvents)) {
    uint16_t key = static_cast<uint16_t>(m.WParam);
    KeyDown(key, KeyDataToShiftState(m.LParam));
    m.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  TCustomForm* form = GetParentForm(this);
  if (form != nullptr && form != this && form->KeyPreview() && form->DoKeyUp(m)) return true;
  if (!ControlStyle().Contains(csNoStdEvents)) {
    uint16_t key = static_cast<uint16_t>(m.WParam);
    KeyUp(key, KeyDataToShiftState(m.LParam));
    m.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  TCustomForm* form = GetParentForm(this);
  if (form != nullptr && form != this && form->KeyPreview() && form->DoKeyPress(m)) return true;
  if (!ControlStyle().Contains(csNoStdEvents)) {
    // Read after the form's turn, so a character the form replaced is the one this control sees.
    char32_t ch = static_cast<char32_t>(m.WParam);
    KeyPress(ch);
    m.WParam = ch;
    if (ch == 0) return true;
  }
  return false;
}

// The dialog-key path: the parents may take the key (CM_CHILDKEY); Tab, arrows, Enter and
// Escape go to the form as CM_DIALOGKEY unless the control wants them.
void TWinControl::CNKeyDown(TMessage& m) {
  // Set first so that the early returns report the key as taken; falling through to the end resets
  // it to 0.
  m.Result = 1;
  uint16_t key = static_cast<uint16_t>(m.WParam);
  if (Perform(CM_CHILDKEY, key, reinterpret_cast<intptr_t>(this)) != 0) return;
  intptr_t mask = 0;
  switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN: case VK_ESCAPE: mask = DLGC_WANTALLKEYS; break;
    default: break;
  }
  // The control can keep a special key in two ways: a nonzero answer to CM_WANTSPECIALKEY, or the
  // matching bit in its WM_GETDLGCODE answer. A Tab with DLGC_WANTTAB set therefore does not go to
  // the form.
  if (mask != 0 && Perform(CM_WANTSPECIALKEY, key, 0) == 0 && (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0) {
    TCustomForm* form = GetParentForm(this);
    if (form != nullptr && form->Perform(CM_DIALOGKEY, key, m.LParam) != 0) return;
  }
  m.Result = 0;
}

void TWinControl::UpdateWindowBounds(uint32_t flags) {
  ui_internal::WindowSetGeometry(window_, BoundsRect());
  // Lives on the stack, so handlers may use the pointer only while the message is being handled.
  TWindowPos wp{handle_, left_, top_, width_, height_, flags};
  Perform(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&wp));
}

// Unlike TControl's version it does not call Resize: with a window, that comes from the WM_SIZE
// which DefaultHandler derives from the position message.
void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!CheckNewSize(width, height)) return;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE;
  // These flags decide which messages follow: a pure move sends WM_MOVE but no WM_SIZE, so the
  // children are not aligned again.
  if (left == left_ && top == top_) flags |= SWP_NOMOVE;
  if (width == width_ && height == height_) flags |= SWP_NOSIZE;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (handle_ != 0) UpdateWindowBounds(flags);
  RequestAlign();
}

void TWinControl::ScrollBy(int dx, int dy) {
  if (handle_ != 0) ui_internal::WindowScroll(window_, dx, dy, nullptr);
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    // Written directly, because SetBounds would move the child's window separately and ask for an
    // alignment that could undo the scroll.
    c->left_ += dx;
    c->top_ += dy;
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->handle_ != 0) {
      TWindowPos wp{w->handle_, w->left_, w->top_, w->width_, w->height_,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE};
      w->Perform(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&wp));
    }
  }
}

void TWinControl::SetZOrder(bool topmost) {
  TControl::SetZOrder(topmost);
  if (handle_ != 0) ui_internal::WindowSetZOrder(window_, topmost);
}

void TWinControl::Invalidate() {
  if (handle_ != 0) ui_internal::WindowInvalidate(window_, nullptr);
}

void TWinControl::Update() {
  if (handle_ != 0) ui_internal::WindowUpdate(window_);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_KEYDOWN:
      CNKeyDown(m);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!DoKeyDown(m)) DefaultHandler(m);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!DoKeyUp(m)) DefaultHandler(m);
      break;
    case WM_CHAR:
      if (!DoKeyPress(m)) DefaultHandler(m);
      break;
    case CM_CHILDKEY:
      // Passes from parent to parent until one overrides the handling, or ends at the root with
      // Result still 0.
      if (parent_ != nullptr) m.Result = parent_->Perform(m.Msg, m.WParam, m.LParam);
      break;
    case CM_DIALOGKEY:
      // Runs downwards instead, until a child answers nonzero.
      Broadcast(m);
      break;
    case WM_SETFOCUS:
      // When the form refuses the focus change, the default handling is skipped.
      if (TCustomForm* form = GetParentForm(this); form != nullptr && !form->SetFocusedControl(this)) break;
      DefaultHandler(m);
      break;
    case CM_ENTER:
      DoEnter();
      break;
    case CM_EXIT:
      DoExit();
      break;
    case WM_SIZE:
      DefaultHandler(m);
      // The children are placed before Resize, so an OnResize handler sees the finished layout.
      Realign();
      Resize();
      break;
    case CM_SHOWINGCHANGED:
      if (handle_ != 0) ui_internal::WindowSetVisible(window_, showing_);
      break;
    case CM_VISIBLECHANGED:
      if (!Visible() && parent_ != nullptr) RemoveFocus(false);
      UpdateControlState();
      break;
    case CM_ENABLEDCHANGED:
      if (!Enabled() && parent_ != nullptr) RemoveFocus(false);
      if (handle_ != 0) ui_internal::WindowSetEnabled(window_, Enabled());
      break;
    case CM_COLORCHANGED:
      Invalidate();
      // Children that follow the parent's colour take it and pass it on in the same way, so the
      // change spreads down the tree.
      NotifyControls(CM_PARENTCOLORCHANGED);
      break;
    case CM_FONTCHANGED:
      Invalidate();
      NotifyControls(CM_PARENTFONTCHANGED);
      break;
    case WM_ERASEBKGND:
      // There is a paint context only while painting. Result is 1 either way, which by the Windows
      // convention says that the background needs no further erasing.
      if (ui_internal::TPaintContext* paint = ui_internal::CurrentPaint())
        ui_internal::PaintFill(paint, GetClientRect(), Color());
      m.Result = 1;
      break;
    default:
      TControl::Dispatch(m);
      break;
  }
}

void TWinControl::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<TWindowPos*>(m.LParam);
      if (wp == nullptr) break;
      // Size is reported before position, and an unchanged half is left out.
      if (!(wp->flags & SWP_NOSIZE))
        Perform(WM_SIZE, 0, PointToLParam(wp->cx, wp->cy));
      if (!(wp->flags & SWP_NOMOVE))
        Perform(WM_MOVE, 0, PointToLParam(wp->x, wp->y));
      break;
    }
    case WM_SETCURSOR: {
      // A screen-wide cursor beats the control's own. With neither set, the question goes to the
      // parent, and the arrow is used when no one above has answered.
      TCursor cursor = Screen().Cursor() != crDefault ? Screen().Cursor() : Cursor();
      if (cursor != crDefault) {
        // The qualifier is needed because the member SetCursor hides the free function of that
        // name.
        qx::SetCursor(Screen().Cursors(cursor));
        m.Result = 1;
        break;
      }
      if (parent_ != nullptr) m.Result = parent_->Perform(m.Msg, m.WParam, m.LParam);
      if (m.Result == 0) {
        qx::SetCursor(LoadCursor(IDC_ARROW));
        m.Result = 1;
      }
      break;
    }
    case WM_MOUSEWHEEL:
      // Not taken here: the parent may scroll.
      if (parent_ != nullptr) m.Result = parent_->Perform(m.Msg, m.WParam, m.LParam);
      break;
    default:
      TControl::DefaultHandler(m);
      break;
  }
}

// --- TCustomControl ---

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(ui_internal::MakeControlCanvas(this)) {}

TCustomControl::~TCustomControl() {
  // The window goes before the canvas it paints with.
  Destroying();
  // Left to ~TWinControl this would come too late, since canvas_ is destroyed before the base
  // destructor runs.
  DestroyHandle();
}

void TCustomControl::Dispatch(TMessage& m) {
  if (m.Msg != WM_PAINT) return TWinControl::Dispatch(m);
  ui_internal::TPaintContext* paint = ui_internal::CurrentPaint();
  if (paint == nullptr) return;
  ui_internal::CanvasBeginPaint(canvas_.get(), paint);
  // Ends the canvas's painting from a destructor, so it also happens when Paint throws and the
  // canvas does not keep a context that is no longer current.
  struct TEnd {
    TCanvas* canvas;
    ~TEnd() { ui_internal::CanvasEndPaint(canvas); }
  } end{canvas_.get()};
  Paint();
}

}  // namespace qx
