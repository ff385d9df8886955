/*
 * Moves panels between dock hosts and floating windows. A docked panel sits in its host's slot
 * panel; dragged out with Shift it is wrapped by MakeFloating in a TDockWindow, and while that
 * window is dragged with Shift held TDockMan looks for the nearest host, previews the drop there
 * and calls DockTo at the end. Panel and window point at each other, and whichever goes first
 * clears the other's pointer. Hosts register with the one shared manager in their constructor, so
 * DockingInitialize has to run before hosts are created.
 */
#include "controls/docking/docking.h"

#include <algorithm>
#include <utility>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// One period for the auto-hide, preview and drag timers: ten ticks a second.
constexpr uint32_t kTickMs = 100;
constexpr int32_t kDockReach = 50;
// How far past its client rectangle the pointer may go before a dragged panel floats.
constexpr int32_t kTearOffMargin = 20;
// Room for the floating window's border and header above and left of the panel.
constexpr int32_t kWindowLeftShift = 4;
constexpr int32_t kWindowTopShift = 24;

const char kAutoHideCaption[] = "Автоскрытие панели";
const char kAutoHideOnImage[] = "checkbox#1";
const char kAutoHideOffImage[] = "res>ctl_checkbox#0";

// A static inside a function is created on first use, so callers do not depend on the
// initialization order of source files.
std::unique_ptr<TDockMan>& DockManHolder() {
  static std::unique_ptr<TDockMan> manager;
  return manager;
}

std::function<TQXCustomPanel*()>& MainPanelProvider() {
  static std::function<TQXCustomPanel*()> provider;
  return provider;
}

// The timer gets no owner: the returned unique_ptr alone holds it, and resetting that ends the
// ticks. The callbacks capture their object, so the timer must go before the object does.
std::unique_ptr<TTimer> MakeTickTimer(TNotifyEvent on_tick) {
  auto timer = std::make_unique<TTimer>(nullptr);
  timer->SetInterval(kTickMs);
  timer->SetOnTimer(std::move(on_tick));
  return timer;
}

}  // namespace

int32_t DockDistance(const TRect& r1, const TRect& r2) { return static_cast<int32_t>(RectDistance(r1, r2)); }

// Returns the index of the closest host within reach, or -1. With distances 60, 30 and 30 the
// answer is 1: the first is beyond 50, and the third is not strictly closer than the second. A
// distance of exactly 50 still counts.
int32_t NearestDockHost(const std::vector<TRect>& host_rects, const TRect& window_rect) {
  int32_t best = -1, best_distance = 0;
  for (size_t i = 0; i < host_rects.size(); ++i) {
    const int32_t d = DockDistance(host_rects[i], window_rect);
    if (d <= kDockReach && (best < 0 || d < best_distance)) {
      best = static_cast<int32_t>(i);
      best_distance = d;
    }
  }
  return best;
}

// The pointer is measured as a rectangle without extent: a distance of 3 opens the host, 4 does
// not.
bool PointerOpensHost(TPoint pointer, const TRect& host_rect) {
  return DockDistance({pointer.X, pointer.Y, pointer.X, pointer.Y}, host_rect) < 4;
}

void SetMainPanelProvider(std::function<TQXCustomPanel*()> provider) { MainPanelProvider() = std::move(provider); }

TQXCustomPanel* MainPanel() { return MainPanelProvider() ? MainPanelProvider()() : nullptr; }

// --- TQXSlotPanel ---

void TQXSlotPanel::Dispatch(TMessage& m) {
  TQXPanel::Dispatch(m);
  // Goes on only for a change of children while both slot and host are alive; host_ is null until
  // the host's constructor sets it.
  if (m.Msg != CM_CONTROLCHANGE || host_ == nullptr || Destroying() ||
      host_->ComponentState().Contains(csDestroying))
    return;
  if (m.LParam != 0)
    if (auto* panel = dynamic_cast<TDockingPanel*>(reinterpret_cast<TControl*>(m.WParam))) {
      // A nonzero LParam means the control was added. Layout and orientation are given here, which
      // is why DockTo needs to set no more than the parent.
      panel->SetLayout(host_->SlotLayout());
      panel->SetOrientation(host_->Orientation());
    }
  // What the host holds changed: it takes its size rules again, and its parent arranges it.
  host_->Realign();
}

void TQXSlotPanel::DoClick(const TClickInfo& info) {
  TQXPanel::DoClick(info);
  if (info.Button == mbRight && host_ != nullptr) host_->ShowContextMenu(info.ScreenPoint);
}

// --- TDockHostPanel ---

TDockHostPanel::TDockHostPanel(TComponent* owner) : TQXCustomPanel(owner) {
  auto_hide_action_ =
      TQXAction::CreateCategorized(this, "", kAutoHideCaption, "", "res>ok", [this](TObject*) { ToggleAutoHide(); });
  SetColor(clSilver);
  if (DockMan() != nullptr) DockMan()->RegisterHost(this);
  context_menu_ = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(context_menu_, auto_hide_action_);
  // Made before the slot panel exists: until then the host is its own child host.
  TQXLayout* column = TQXLayout::CreateIn(this, false, lkColumn);
  column->SetMargin(0);
  auto* slot = new TQXSlotPanel(this);
  // Set before the slot gets children, as Dispatch ignores changes while host_ is null.
  slot->host_ = this;
  slot->SetParentColor(true);
  slot->SetParent(this);
  slot->SetLayout(column);
  // From here on GetChildHost answers with the slot. It is assigned after the slot's own
  // SetParent(this), for which the host must still be its own child host.
  slot_panel_ = slot;
  slot_layout_ = TQXLayout::CreateIn(slot, false, lkColumn);
  slot_layout_->SetMargin(0);
  slot_layout_->SetSpacing(0);
  auto_hide_action_->SetImageName(kAutoHideOffImage);
}

TDockHostPanel::~TDockHostPanel() {
  if (DockMan() != nullptr) DockMan()->UnregisterHost(this);
  preview_timer_.reset();
  auto_hide_timer_.reset();
}

void TDockHostPanel::SetOrientation(uint8_t value) {
  orientation_ = value;
  slot_layout_->SetKind(value == 0 ? lkRow : lkColumn);
}

TWinControl* TDockHostPanel::GetChildHost() {
  return slot_panel_ != nullptr ? static_cast<TWinControl*>(slot_panel_) : this;
}

// Turning it on takes the host out of its layout and starts polling the pointer; turning it off
// undoes both.
void TDockHostPanel::SetAutoHide(bool value) {
  if (value == auto_hide_) return;
  auto_hide_ = value;
  auto_hide_action_->SetImageName(value ? kAutoHideOnImage : kAutoHideOffImage);
  ApplyAutoHide();
  if (value) {
    auto_hide_timer_ = MakeTickTimer([this](TObject* sender) { AutoHideTick(sender); });
    // Run at once, so that the slot's visibility and the host's size do not wait for the first
    // timer tick.
    AutoHideTick(nullptr);
  } else {
    auto_hide_timer_.reset();
    // The last tick may have left the slot hidden, and no further tick will show it.
    slot_panel_->TQXCustomPanel::SetVisible(true);
  }
}

void TDockHostPanel::ToggleAutoHide() { SetAutoHide(!auto_hide_); }

// Switches the host between a place in its layout and alignment to an edge. Layout and index are
// remembered on the way out, so that the host returns to the same position among its neighbours.
void TDockHostPanel::ApplyAutoHide() {
  if (auto_hide_) {
    saved_layout_ = Layout();
    saved_index_ = saved_layout_ != nullptr ? GetLayoutIndex() : 0;
    SetLayout(nullptr);
    if (orientation_ == 0) {
      // The edge is taken from the present position: a row host with Top 0 goes to the top, with
      // any other Top to the bottom. Column hosts use Left in the same way.
      SetAlign(Top() != 0 ? alBottom : alTop);
      SetBounds(Left(), Top(), Width(), GetMinSize().cy);
    } else {
      SetAlign(Left() != 0 ? alRight : alLeft);
      SetBounds(Left(), Top(), GetMinSize().cx, Height());
    }
    return;
  }
  SetAlign(alNone);
  // The host was in no layout before, so there is none to return to.
  if (saved_layout_ == nullptr) return;
  TQXLayout* layout = saved_layout_;
  saved_layout_ = nullptr;
  // Joining the layout and moving to the saved index count as one change, without an arrangement
  // at the wrong position.
  layout->BeginUpdate();
  SetLayout(layout);
  SetLayoutIndex(saved_index_);
  layout->EndUpdate();
}

void TDockHostPanel::AutoHideTick(TObject*) {
  TPoint pointer{};
  GetCursorPos(pointer);
  slot_panel_->TQXCustomPanel::SetVisible(PointerOpensHost(pointer, GetScreenRect()));
  // Measured after the slot was shown or hidden, so that the host opens or shrinks with it. Only
  // the size across changes: the height of a row host, the width of a column host.
  const TSize min = GetMinSize();
  if (orientation_ == 0)
    SetBounds(Left(), Top(), Width(), min.cy);
  else
    SetBounds(Left(), Top(), min.cx, Height());
}

void TDockHostPanel::ShowContextMenu(TPoint screen_point) { context_menu_->Popup(screen_point.X, screen_point.Y); }

void TDockHostPanel::DoClick(const TClickInfo& info) {
  TQXCustomPanel::DoClick(info);
  if (info.Button == mbRight) ShowContextMenu(info.ScreenPoint);
}

// Puts a blue placeholder into the slot layout with the dragged panel's size, size modes and
// minimal size, so the host makes the room the panel would take. A former preview is removed
// first, so there is at most one.
void TDockHostPanel::ShowPreview(TDockWindow* window) {
  RemovePreview();
  hover_window_ = window;
  auto* placeholder = new TQXPanel(this);
  placeholder->SetColor(clBlue);
  // Stays hidden until its size, parent and layout are set.
  placeholder->TQXCustomPanel::SetVisible(false);
  TDockingPanel* panel = window != nullptr ? window->DockedPanel() : nullptr;
  if (panel != nullptr) {
    placeholder->SetBounds(0, 0, panel->Width(), panel->Height());
    placeholder->SetHorzSizeMode(panel->HorzSizeMode());
    placeholder->SetVertSizeMode(panel->VertSizeMode());
  }
  placeholder->SetParent(slot_panel_);
  placeholder->SetLayout(slot_layout_);
  if (panel != nullptr) {
    const TSize min = panel->GetMinSize();
    placeholder->Constraints()->SetMinWidth(min.cx);
    placeholder->Constraints()->SetMinHeight(min.cy);
  }
  placeholder_ = placeholder;
  preview_timer_ = MakeTickTimer([this](TObject*) {
    if (placeholder_ != nullptr) placeholder_->TQXCustomPanel::SetVisible(true);
  });
  placeholder->TQXCustomPanel::SetVisible(true);
}

void TDockHostPanel::RemovePreview() {
  hover_window_ = nullptr;
  // The timer's callback uses the placeholder, so the timer goes first. Without a preview both
  // steps do nothing.
  preview_timer_.reset();
  delete placeholder_;
  placeholder_ = nullptr;
}

void TDockHostPanel::SaveToRecord(TObjMaker& record) {
  TComponentSaver(record).WriteValue("AutoHide", BoolCell(auto_hide_));
}

void TDockHostPanel::LoadFromRecord(TObjMaker& record) {
  // Goes through the setter, so that the timer, the image and the alignment follow the stored
  // value.
  SetAutoHide(CellToBool(TComponentSaver(record).ReadValue("AutoHide")));
}

// --- TDockingPanel ---

TDockingPanel::~TDockingPanel() {
  // The window (owned by this panel) goes with it and must not reach back.
  if (float_window_ != nullptr) {
    // Keeps the window's destructor from writing to this panel.
    float_window_->docked_panel_ = nullptr;
    float_window_->OnCloseQuery = nullptr;
    float_window_ = nullptr;
  }
}

void TDockingPanel::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  if (float_window_ != nullptr)
    if (TQXTextContainer* caption = float_window_->GetCaptionContainer()) caption->SetText(caption_);
}

// The usual parent is the slot panel, which knows its host. In a floating window neither cast fits
// and the result is null.
TDockHostPanel* TDockingPanel::GetHost() const {
  if (auto* slot = dynamic_cast<TQXSlotPanel*>(Parent())) return slot->Host();
  return dynamic_cast<TDockHostPanel*>(Parent());
}

void TDockingPanel::DockTo(TDockHostPanel* host) {
  if (host == nullptr) return;
  TDockWindow* window = float_window_;
  if (window != nullptr) {
    // Both links are cut before the panel changes parent, so that ShowingChanged and
    // VisibleChanging already treat it as docked during the move.
    float_window_ = nullptr;
    window->docked_panel_ = nullptr;
  }
  // The slot panel puts it into the slot layout with the host's orientation.
  SetParent(host->SlotPanel());
  if (window != nullptr) {
    // The handler set by MakeFloating hides the panel and refuses to close, so it has to go before
    // Close.
    window->OnCloseQuery = nullptr;
    window->Close();
  }
  DockChanged(0);
}

// Takes the panel out of its host into a new window at the same place on screen, or centred in the
// work area if it has no parent. Returns null if it already floats.
TDockWindow* TDockingPanel::MakeFloating() {
  if (float_window_ != nullptr) return nullptr;
  TRect start;
  if (Parent() == nullptr) {
    start = RectCenteredAt({Width(), Height()}, RectCenter(Screen().WorkAreaRect()));
  } else {
    start = GetScreenRect();
  }
  if (IsSizing()) {
    if (tearing_) {
      // The point grabbed stays under the pointer.
      TPoint pointer{};
      GetMessagePos(pointer);
      // With the pointer at (500, 300) and the panel grabbed at (20, 5), the panel's corner goes
      // to (480, 295) and the window's, set further down, to (476, 271).
      start = RectMoveTo(start, pointer.X - grab_point_.X, pointer.Y - grab_point_.Y);
    }
    // The drag along the host ends before the panel changes parent; MouseMove starts a new one on
    // the returned window.
    EndSizing();
  }
  tearing_ = false;
  auto* window = new TDockWindow(this);
  window->TQXCustomPanel::SetVisible(false);
  window->SetParent(MainPanel());
  window->docked_panel_ = this;
  // Closing the window by hand only hides the panel; VisibleChanging then hides the window, and
  // both can be shown again.
  window->OnCloseQuery = [this](TObject*, bool& allow) {
    SetVisible(false);
    allow = false;
  };
  float_window_ = window;
  window->SetScreenBounds(RectMoveTo(start, start.Left - kWindowLeftShift, start.Top - kWindowTopShift));
  // Read before the panel leaves its layout and set again in the new one, so the move does not
  // decide the size modes.
  const uint8_t horz = HorzSizeMode(), vert = VertSizeMode();
  SetLayout(nullptr);
  SetParent(window->ClientPanel());
  SetLayout(window->DockLayout());
  SetHorzSizeMode(horz);
  SetVertSizeMode(vert);
  // Shown first: sizes are measured on windows that show.
  window->TQXCustomPanel::SetVisible(Visible());
  window->FitToMinSize();
  // Also gives the new window its caption, which is not set above.
  DockChanged(0);
  return window;
}

// The rectangle is meant for the window's client panel, not for its outer edge. While the window
// is not showing it is kept, and ShowingChanged applies it later; without a window it is ignored.
void TDockingPanel::SetFloatingBounds(const TRect& rect) {
  if (float_window_ == nullptr) return;
  bounds_pending_ = !float_window_->Showing();
  pending_bounds_ = rect;
  if (bounds_pending_) return;
  // Twice: a flow inside measures its height at the width it had, so the second pass fits the
  // window to what the first one's width needs.
  for (int pass = 0; pass < 2; ++pass) {
    const TRect outer = float_window_->GetClientRect();
    const TRect inner = float_window_->ClientPanel()->BoundsRect();
    // Widens the rectangle by the window's borders. For a wanted {100, 100, 300, 200}, an outer
    // {0, 0, 210, 130} and an inner {4, 24, 206, 126}, the window gets {96, 76, 304, 204}.
    float_window_->SetScreenBounds({rect.Left - (inner.Left - outer.Left), rect.Top - (inner.Top - outer.Top),
                                    rect.Right + (outer.Right - inner.Right),
                                    rect.Bottom + (outer.Bottom - inner.Bottom)});
  }
}

void TDockingPanel::ShowingChanged() {
  TQXCustomPanel::ShowingChanged();
  if (Destroying()) return;
  if (float_window_ == nullptr) {
    // Docked: the host sizes itself to what it shows, so a panel that appears or goes after it
    // was docked makes it take its size rules again.
    if (TDockHostPanel* host = GetHost(); host != nullptr && !host->ComponentState().Contains(csDestroying))
      host->Realign();
    return;
  }
  if (!Showing()) return;
  // The window showed before this panel had a size to measure: it is arranged around it now. A
  // panel floated before it was ever measured joined the window's layout with no stored size,
  // which would leave it no share there: it takes its minimal size.
  const TSize stored = GetItemSize(), min = GetMinSize();
  if (Layout() == float_window_->DockLayout() && (stored.cx <= 0 || stored.cy <= 0))
    SetItemSize({std::max(stored.cx, min.cx), std::max(stored.cy, min.cy)});
  float_window_->DockLayout()->Realign();
  float_window_->ReapplySizeRules();
  // Last, so that bounds asked for earlier win over the sizes fitted above. The call clears the
  // pending flag once the window shows.
  if (bounds_pending_) SetFloatingBounds(pending_bounds_);
}

void TDockingPanel::DockChanged(intptr_t param) {
  if (OnDockChanged) OnDockChanged(this, param);
  if (float_window_ != nullptr)
    if (TQXTextContainer* caption = float_window_->GetCaptionContainer()) caption->SetText(caption_);
}

void TDockingPanel::SetEnabled(bool value) {
  TQXCustomPanel::SetEnabled(value);
  if (float_window_ != nullptr) float_window_->SetEnabled(value);
}

void TDockingPanel::VisibleChanging() {
  TQXCustomPanel::VisibleChanging();
  // Runs before the panel's flag flips, so the window gets the opposite of the present value.
  if (float_window_ != nullptr) float_window_->TQXCustomPanel::SetVisible(!Visible());
}

void TDockingPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseDown(button, shift, x, y);
  // Worked out anew on each press: a Shift press with the left button on a docked panel may become
  // a drag.
  press_pending_ = button == mbLeft && shift.Contains(ssShift) && IsDocked() && !IsSizing();
  if (press_pending_) {
    grab_point_ = {x, y};
    // Kept in screen coordinates, because the panel itself moves during the drag.
    press_screen_ = ClientToScreen({x, y});
  }
}

// A Shift drag goes through two stages: past the drag threshold the panel slides along its host,
// and once the pointer is far enough outside the panel it floats.
void TDockingPanel::MouseMove(TShiftState shift, int x, int y) {
  // Taken before the move step shifts the panel.
  const TPoint pointer = ClientToScreen({x, y});
  TQXCustomPanel::MouseMove(shift, x, y);
  if (press_pending_ && GetState(psLeftDown)) {
    if (!DragDetected(press_screen_, pointer)) return;
    press_pending_ = false;
    TDockHostPanel* host = GetHost();
    if (host == nullptr) return;
    // A drag, not a click: the panel moves along its host from the press point.
    SetStateBit(psClickSuppressed, true);
    tearing_ = true;
    StartSizingAt(host->Orientation() == 0 ? TSkinBoxSides{fsLeft, fsRight} : TSkinBoxSides{fsTop, fsBottom},
                  press_screen_);
    const TPoint now = ScreenToClient(pointer);
    // Replays the move so that the panel catches up with the pointer at once. It enters this
    // method again with press_pending_ already false and so reaches the tear-off test below.
    Perform(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, PointToLParam(now.X, now.Y));
    return;
  }
  if (!tearing_ || !IsSizing() || !IsDocked()) return;
  const TPoint p = ScreenToClient(pointer);
  const TRect r = GetClientRect();
  // With a client rectangle from 0 to 200 across, X from -20 to 220 keeps the panel docked and 221
  // tears it off.
  if (p.X >= r.Left - kTearOffMargin && p.X <= r.Right + kTearOffMargin && p.Y >= r.Top - kTearOffMargin &&
      p.Y <= r.Bottom + kTearOffMargin)
    return;
  // The window takes over the drag at the same pointer position; with all sides grabbed it moves
  // as a whole.
  if (TDockWindow* window = MakeFloating()) window->StartSizingAt(kAllSides, pointer);
}

void TDockingPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  press_pending_ = false;
  tearing_ = false;
  TQXCustomPanel::MouseUp(button, shift, x, y);
}

// --- TDockWindow ---

TDockWindow::TDockWindow(TComponent* owner) : TQXForm(owner) {
  dock_layout_ = TQXLayout::CreateIn(this, false, lkColumn);
  dock_layout_->SetMargin(0);
  dock_layout_->SetSpacing(0);
  Header()->IconButton()->TQXCustomPanel::SetVisible(false);
  TQXButton* close = Header()->CloseButton();
  close->SetTransparent(true);
  close->Image()->SetImageName("res>cancel");
  close->Constraints()->SetMinWidth(10);
  close->Constraints()->SetMinHeight(10);
  if (TQXHeaderTextContainer* caption = Header()->GetText(0)) {
    caption->SetBorders({0, 0, 0, 0});
    caption->OwnFont()->SetSize(7);
  }
  SetOption(poSizable, true);
  SetFrameWidth(0);
}

TDockWindow::~TDockWindow() {
  // The manager must let go of the window first, or its drag timer would go on using it.
  if (DockMan() != nullptr) DockMan()->ForgetWindow(this);
  if (docked_panel_ != nullptr) {
    docked_panel_->float_window_ = nullptr;
    docked_panel_ = nullptr;
  }
  // The panel inside goes with this window as its child; as our owner it must not free us again.
  if (Owner() != nullptr) Owner()->RemoveComponent(this);
}

void TDockWindow::SizingStarted() {
  TQXForm::SizingStarted();
  if (DockMan() != nullptr) DockMan()->BeginDrag(this);
}

void TDockWindow::SizingEnded() {
  TQXForm::SizingEnded();
  if (DockMan() != nullptr) DockMan()->EndDrag();
}

// --- TDockMan ---

TDockMan::~TDockMan() { drag_timer_.reset(); }

void TDockMan::RegisterHost(TDockHostPanel* host) {
  if (host != nullptr) hosts_.push_back(std::make_unique<THostRec>(host));
}

void TDockMan::UnregisterHost(TDockHostPanel* host) {
  // Cleared directly rather than through SetTarget: the host is being destroyed and its destructor
  // stops the preview timer itself.
  if (target_ == host) target_ = nullptr;
  hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(), [host](const auto& rec) { return rec->Host == host; }),
               hosts_.end());
}

TDockHostPanel* TDockMan::FindHost(const std::string& name) const {
  for (const auto& rec : hosts_)
    if (rec->Host->DockName() == name) return rec->Host;
  return nullptr;
}

void TDockMan::BeginDrag(TDockWindow* window) {
  // Host rectangles are taken once per drag, so a host that grows around its preview does not
  // change the distances and make the target flicker.
  for (const auto& rec : hosts_) rec->ScreenRect = rec->Host->GetScreenRect();
  drag_window_ = window;
  drag_timer_ = MakeTickTimer([this](TObject* sender) { DragTick(sender); });
}

void TDockMan::DragTick(TObject*) {
  TDockHostPanel* host = nullptr;
  // A negative GetKeyState means the key is down. Without Shift host stays null, which also
  // removes a preview already shown.
  if (drag_window_ != nullptr && GetKeyState(VK_SHIFT) < 0) {
    std::vector<TRect> rects;
    rects.reserve(hosts_.size());
    for (const auto& rec : hosts_) rects.push_back(rec->ScreenRect);
    const int32_t index = NearestDockHost(rects, drag_window_->GetScreenRect());
    if (index >= 0) host = hosts_[static_cast<size_t>(index)]->Host;
  }
  SetTarget(host);
}

// Docks into the target of the last tick, the host whose preview is showing, without checking
// Shift again. Without a target the window keeps floating.
void TDockMan::EndDrag() {
  TDockWindow* window = drag_window_;
  if (target_ != nullptr && window != nullptr && window->DockedPanel() != nullptr)
    window->DockedPanel()->DockTo(target_);
  SetTarget(nullptr);
  drag_window_ = nullptr;
  drag_timer_.reset();
}

void TDockMan::SetTarget(TDockHostPanel* host) {
  // An unchanged target returns here, so hovering over one host does not rebuild the placeholder
  // on every tick.
  if (host == target_) return;
  if (target_ != nullptr) target_->RemovePreview();
  target_ = host;
  if (target_ != nullptr) target_->ShowPreview(drag_window_);
}

void TDockMan::ForgetWindow(TDockWindow* window) {
  // Windows other than the one being dragged leave the current drag alone.
  if (window == nullptr || window != drag_window_) return;
  SetTarget(nullptr);
  drag_window_ = nullptr;
  drag_timer_.reset();
}

TDockMan* DockMan() { return DockManHolder().get(); }

void DockingInitialize() {
  // A repeated call keeps the manager and the hosts registered with it.
  if (DockManHolder() == nullptr) DockManHolder() = std::make_unique<TDockMan>();
}

// Afterwards DockMan() gives null, which the destructors of hosts and windows test for.
void DockingFinalize() { DockManHolder().reset(); }

}  // namespace qx
