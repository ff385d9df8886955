/*
 * Puts a window with up to eight grab handles over a panel and lets the mouse or arrow keys move
 * and resize it. A drag runs from MouseDown through BeginSizing, Track and EndSizing; in between
 * only an outline window moves, and the panel gets its new bounds at the end. Sides travel as a
 * bit mask: 1 left, 2 top, 4 right, 8 bottom, so 15 is a move. A session exists exactly while
 * sizing_ is set, and the handlers test it to know whether a drag is running. The shared list from
 * SizeEditors carries key nudges to every editor's target and announces editors joining and
 * leaving.
 */
#include "controls/core/size_editor.h"

#include <algorithm>
#include <cmath>

#include "controls/core/panel.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

// Side masks by handle number, clockwise from the top left corner: handle 1 is 3 (left and top),
// handle 5 is 12 (right and bottom). Entry 0, no handle hit, is the whole rectangle.
constexpr uint8_t kHandleSides[9] = {15, 3, 2, 6, 4, 12, 8, 9, 1};

bool Empty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// v put on the grid of step from origin, halves to even.
int32_t Snap(int32_t v, int32_t origin) {
  // An offset of 2.5 steps goes to 2 and one of 3.5 steps to 4, under the default rounding mode.
  return origin + static_cast<int32_t>(std::nearbyint(static_cast<double>(v - origin) / kDesignGridStep)) * kDesignGridStep;
}

}  // namespace

// --- TSizeEditor ---

TSizeEditor::TSizeEditor(TComponent* owner) : TCustomControl(owner) {
  // The constructor does not add the editor to the list, so an editor made while the list is empty
  // becomes the primary one. HandleSides gives 0 for the others, which leaves them with handles
  // that cannot be dragged.
  primary_ = SizeEditors().Count() == 0;
  cursor_ = std::make_unique<TQXCursor>(this);
  timer_ = new TTimer(this);
  timer_->SetInterval(50);
  timer_->SetEnabled(false);
  timer_->SetOnTimer([this](TObject*) { FollowTarget(); });
  SetAlign(alCustom);
}

TSizeEditor::~TSizeEditor() {
  // Sets csDestroying first, so that EndSizing still gives the target its last rectangle but does
  // not touch the capture or reposition this window.
  TControl::Destroying();
  if (sizing_ != nullptr) EndSizing();
  cursor_.reset();
  frame_.reset();
  // The target may already be linked to another editor, and that link must stay.
  if (target_ != nullptr && target_->SizeEditor() == this) target_->SetSizeEditorLink(nullptr);
  SizeEditors().Extract(this);
}

void TSizeEditor::SetTarget(TQXCustomPanel* target) {
  if (target_ == target) return;
  target_ = target;
  Hide();
  TakeTargetPosition();
  timer_->SetEnabled(true);
  Show();
}

void TSizeEditor::SetAllowedSides(uint8_t sides) {
  allowed_sides_ = sides;
  if (HandleAllocated()) Resize();
}

// Covers the target plus half a handle on each side, which centres the handles on its edges. With
// a handle size of 6, a target 100 wide gives an editor 106 wide, starting 3 pixels further left.
void TSizeEditor::TakeTargetPosition() {
  if (target_ == nullptr || Parent() == nullptr) return;
  last_target_rect_ = target_->GetScreenRect();
  const TPoint tl = Parent()->ScreenToClient({last_target_rect_.Left, last_target_rect_.Top});
  const int32_t half = handle_size_ / 2;
  SetBounds(tl.X - half, tl.Y - half, target_->Width() + 2 * half, target_->Height() + 2 * half);
  BringToFront();
}

// The timer polls for moves of the target made by other code. During a drag it does nothing, as
// the target keeps its old bounds until EndSizing.
void TSizeEditor::FollowTarget() {
  if (target_ == nullptr || sizing_ != nullptr) return;
  const TRect r = target_->GetScreenRect();
  if (r.Left != last_target_rect_.Left || r.Top != last_target_rect_.Top || r.Right != last_target_rect_.Right ||
      r.Bottom != last_target_rect_.Bottom)
    TakeTargetPosition();
}

// Lays out the handles and cuts the window down to them. Middle handles appear only on edges
// longer than three handles: with a size of 6, an edge of 18 has corners only and one of 19 gets
// its middle handle. Left-out handles stay empty rectangles, which painting and hit testing skip.
void TSizeEditor::Resize() {
  const TRect r = GetClientRect();
  const int32_t s = handle_size_, mx = (r.Right - r.Left) / 2, my = (r.Bottom - r.Top) / 2;
  handles_.fill(TRect{});
  handles_[1] = {r.Left, r.Top, r.Left + s, r.Top + s};
  handles_[3] = {r.Right - s, r.Top, r.Right, r.Top + s};
  handles_[5] = {r.Right - s, r.Bottom - s, r.Right, r.Bottom};
  handles_[7] = {r.Left, r.Bottom - s, r.Left + s, r.Bottom};
  if (r.Bottom - r.Top > 3 * s) {
    handles_[4] = {r.Right - s, my - s / 2, r.Right, my - s / 2 + s};
    handles_[8] = {r.Left, my - s / 2, r.Left + s, my - s / 2 + s};
  }
  if (r.Right - r.Left > 3 * s) {
    handles_[2] = {mx - s / 2, r.Top, mx - s / 2 + s, r.Top + s};
    handles_[6] = {mx - s / 2, r.Bottom - s, mx - s / 2 + s, r.Bottom};
  }
  if (HandleAllocated()) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (int i = 1; i <= 8; ++i) {
      if (Empty(handles_[static_cast<size_t>(i)])) continue;
      const TRect& h = handles_[static_cast<size_t>(i)];
      HRGN piece = CreateRectRgn(h.Left, h.Top, h.Right, h.Bottom);
      CombineRgn(region, region, piece, RGN_OR);
      DeleteObject(piece);
    }
    // The system owns the region from here on, so unlike the pieces it must not be deleted.
    SetWindowRgn(Handle(), region, true);
  }
  TCustomControl::Resize();
}

void TSizeEditor::Paint() {
  TCanvas& c = *Canvas();
  c.Pen()->SetColor(clBlack);
  c.Pen()->SetStyle(psSolid);
  for (int i = 1; i <= 8; ++i) {
    if (Empty(handles_[static_cast<size_t>(i)])) continue;
    // Lime marks handles that can be dragged; the other colour marks those whose sides are all
    // disallowed or whose editor is not primary.
    c.Brush()->SetColor(HandleSides(i) != 0 ? clLime : static_cast<TColor>(10526880));
    c.Rectangle(handles_[static_cast<size_t>(i)]);
  }
}

// Right and bottom edges are exclusive, as in the window region. The result 0 means that no handle
// was hit.
int TSizeEditor::HandleAt(TPoint p) const {
  for (int i = 1; i <= 8; ++i) {
    const TRect& h = handles_[static_cast<size_t>(i)];
    if (!Empty(h) && p.X >= h.Left && p.X < h.Right && p.Y >= h.Top && p.Y < h.Bottom) return i;
  }
  return 0;
}

// Masks the handle's sides with the allowed ones. With 12 allowed (right and bottom), handle 3
// keeps only its right side (6 & 12 = 4), while handle 1 gives 0 and is dead.
uint8_t TSizeEditor::HandleSides(int handle) const {
  if (!primary_ || handle < 0 || handle > 8) return 0;
  return kHandleSides[handle] & allowed_sides_;
}

uint8_t TSizeEditor::SizingSides() const { return sizing_ != nullptr ? sizing_->Sides : 0; }
TRect TSizeEditor::SizingRect() const { return sizing_ != nullptr ? sizing_->Current : TRect{}; }

void TSizeEditor::BeginSizing(uint8_t sides, TPoint screen_point) {
  if (sizing_ != nullptr || target_ == nullptr) return;
  SetMouseCapture(true);
  // Pending messages run here before the session exists, so a capture change among them finds
  // nothing to end. They may also drop the target or start a session, hence the second test.
  Application->ProcessMessages();
  if (sizing_ != nullptr || target_ == nullptr) return;
  sizing_ = std::make_unique<TSizingState>();
  // A full move has its own mask. If that is 5, left and right shift together and the panel moves
  // only sideways; 10 does the same vertically. Both count as moving below.
  sizing_->Sides = sides == 15 ? sides & allowed_move_sides_ : sides & allowed_sides_;
  sizing_->Start = screen_point;
  sizing_->StartBounds = target_->BoundsRect();
  sizing_->Current = sizing_->StartBounds;
  if (auto* parent = dynamic_cast<TQXCustomPanel*>(target_->Parent())) {
    TWinControl* host = parent->GetChildHost();
    auto* host_panel = dynamic_cast<TQXCustomPanel*>(host);
    // Limit and the target's bounds must share one coordinate space, that of the window hosting
    // the target.
    sizing_->Limit = host_panel != nullptr ? host_panel->GetInnerRect() : host->ClientRect();
  } else if (target_->Parent() != nullptr) {
    sizing_->Limit = target_->Parent()->ClientRect();
  }
  const uint8_t s = sizing_->Sides;
  target_->SetStateBit(s == 5 || s == 10 || s == 15 ? psMoving : psSizing, true);
  if (s == 15) cursor_->SetKind(3);
  ShowFrame(sizing_->Current);
}

// Works from the starting bounds and the total pointer travel, not from the last rectangle, so
// snapping and clamping errors never add up. The order is shift, snap, size limits, then the
// parent's limits.
void TSizeEditor::Track(TPoint screen_point, bool snap) {
  if (sizing_ == nullptr || target_ == nullptr) return;
  TSizingState& st = *sizing_;
  const uint8_t sides = st.Sides;
  const int32_t dx = screen_point.X - st.Start.X, dy = screen_point.Y - st.Start.Y;
  TRect r = st.StartBounds;
  if (sides & 1) r.Left += dx;
  if (sides & 4) r.Right += dx;
  if (sides & 2) r.Top += dy;
  if (sides & 8) r.Bottom += dy;
  if (snap) {
    TPoint origin{0, 0};
    if (auto* parent = dynamic_cast<TQXCustomPanel*>(target_->Parent())) {
      auto* host_panel = dynamic_cast<TQXCustomPanel*>(parent->GetChildHost());
      const TRect in = host_panel != nullptr ? host_panel->GetInnerRect() : parent->GetChildHost()->ClientRect();
      origin = {in.Left, in.Top};
    }
    // A move snaps only the top left corner and carries the size along; snapping all four edges
    // could change the size.
    if (sides == 15) {
      const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
      r.Left = Snap(r.Left, origin.X);
      r.Top = Snap(r.Top, origin.Y);
      r.Right = r.Left + w;
      r.Bottom = r.Top + h;
    } else {
      if (sides & 1) r.Left = Snap(r.Left, origin.X);
      if (sides & 4) r.Right = Snap(r.Right, origin.X);
      if (sides & 2) r.Top = Snap(r.Top, origin.Y);
      if (sides & 8) r.Bottom = Snap(r.Bottom, origin.Y);
    }
  }
  const TSize min = target_->GetMinSize(), max = target_->GetMaxSize();
  // The maximum is applied last and wins over a larger minimum.
  const int32_t w = std::min(std::max(r.Right - r.Left, min.cx), max.cx);
  const int32_t h = std::min(std::max(r.Bottom - r.Top, min.cy), max.cy);
  // The edge opposite the dragged one stays put. Dragging the left edge of 10..60 by 45 gives
  // 55..60; with a minimum width of 20 it becomes 40..60.
  if (sides & 1 && sides != 15) r.Left = r.Right - w; else r.Right = r.Left + w;
  if (sides & 2 && sides != 15) r.Top = r.Bottom - h; else r.Bottom = r.Top + h;
  const TRect& l = st.Limit;
  // Only a full move is held inside the parent, and an empty limit means no bounds. Right and
  // bottom are corrected last, so they win for an oversized panel: width 120 in 0..100 ends at
  // -20..100.
  if (sides == 15 && !Empty(l)) {
    const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
    if (r.Left < l.Left) r = {l.Left, r.Top, l.Left + width, r.Bottom};
    if (r.Top < l.Top) r = {r.Left, l.Top, r.Right, l.Top + height};
    if (r.Right > l.Right) r = {l.Right - width, r.Top, l.Right, r.Bottom};
    if (r.Bottom > l.Bottom) r = {r.Left, l.Bottom - height, r.Right, l.Bottom};
  }
  if (r.Left != st.Current.Left || r.Top != st.Current.Top || r.Right != st.Current.Right ||
      r.Bottom != st.Current.Bottom) {
    st.Current = r;
    ShowFrame(r);
  }
}

// Applies the last tracked rectangle, also when the drag ends through loss of the capture; there
// is no cancel.
void TSizeEditor::EndSizing() {
  if (sizing_ == nullptr) return;
  // Emptied before anything else because releasing the capture below sends WM_CAPTURECHANGED,
  // which calls this method again; that call must find no session.
  const std::unique_ptr<TSizingState> st = std::move(sizing_);
  if (frame_ != nullptr) frame_->ShowAt({});
  SizeEditors().SizingEnded();
  if (target_ != nullptr) {
    target_->SetBoundsRect(st->Current);
    target_->SetStateBit(psMoving, false);
    target_->SetStateBit(psSizing, false);
  }
  if (!ComponentState().Contains(csDestroying)) {
    if (MouseCapture()) SetMouseCapture(false);
    TakeTargetPosition();
  }
}

// Takes a rectangle in the client space of the target's parent. The outline window is made at the
// first drag and reused; without an owner, it is freed by frame_ alone.
void TSizeEditor::ShowFrame(const TRect& r) {
  if (target_ == nullptr || target_->Parent() == nullptr) return;
  if (frame_ == nullptr) {
    frame_ = std::make_unique<TSizingFrame>(nullptr);
    frame_->SetVisible(false);
    // A popup placed in screen coordinates; its parent only lends it the form's showing state.
    frame_->SetParent(GetParentForm(target_));
  }
  const TPoint tl = target_->Parent()->ClientToScreen({r.Left, r.Top});
  frame_->ShowAt({tl.X, tl.Y, tl.X + r.Right - r.Left, tl.Y + r.Bottom - r.Top});
}

// The four arrow codes are consecutive, so one range test covers them. Shift moves only the right
// and bottom edges, which resizes; Alt steps by one pixel instead of the grid. Ctrl combinations
// are left for others, while a handled key is set to 0.
void TSizeEditor::KeyNudge(uint16_t& key, TShiftState shift) {
  if (key < VK_LEFT || key > VK_DOWN) return;
  const TShiftState mods = shift * TShiftState{ssShift, ssAlt, ssCtrl};
  if (mods.Contains(ssCtrl)) return;
  const uint8_t sides = mods.Contains(ssShift) ? 12 : 15;
  const int32_t step = mods.Contains(ssAlt) ? 1 : kDesignGridStep;
  switch (key) {
    case VK_LEFT: SizeEditors().MoveSelected(-step, 0, sides); break;
    case VK_UP: SizeEditors().MoveSelected(0, -step, sides); break;
    case VK_RIGHT: SizeEditors().MoveSelected(step, 0, sides); break;
    default: SizeEditors().MoveSelected(0, step, sides); break;
  }
  key = 0;
}

void TSizeEditor::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const uint8_t sides = HandleSides(HandleAt({x, y}));
  if (sides != 0) BeginSizing(sides, ClientToScreen({x, y}));
}

void TSizeEditor::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (sizing_ != nullptr) {
    // Holding Alt turns the grid off, and this is read anew at each move.
    Track(ClientToScreen({x, y}), !shift.Contains(ssAlt));
    return;
  }
  const int handle = HandleAt({x, y});
  uint8_t kind = 0;
  if (HandleSides(handle) != 0) {
    // Opposite handles share a cursor kind; entry 0 is the kind BeginSizing uses for a move.
    static constexpr uint8_t kKinds[9] = {3, 6, 5, 7, 4, 6, 5, 7, 4};
    kind = kKinds[handle];
  }
  cursor_->SetKind(kind);
}

void TSizeEditor::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button == mbLeft) EndSizing();
}

void TSizeEditor::Dispatch(TMessage& m) {
  if (m.Msg == WM_CAPTURECHANGED) {
    TCustomControl::Dispatch(m);
    EndSizing();
    return;
  }
  // Result 1 tells the system that the cursor is set, so it does not put the default one back.
  if (m.Msg == WM_SETCURSOR && cursor_ != nullptr && static_cast<HWND>(m.WParam) == Handle()) {
    qx::SetCursor(cursor_->Handle());
    m.Result = 1;
    return;
  }
  TCustomControl::Dispatch(m);
}

// --- TSizingFrame ---

void TSizingFrame::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  // Replaces the style altogether, since a child window would be clipped to its parent. The
  // no-activate style keeps the focus where it is during a drag.
  params.Style = WS_POPUP;
  params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
}

void TSizingFrame::ShowAt(const TRect& r) {
  rect_ = r;
  if (Empty(r)) {
    Hide();
    return;
  }
  SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  // Only the three outlines belong to the window.
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  HRGN outer = CreateRectRgn(0, 0, w, h);
  // The hole starts 3 pixels in from each side. For a width or height of 6 or less it is empty,
  // and the window stays solid.
  HRGN inner = CreateRectRgn(3, 3, std::max(w - 3, 3), std::max(h - 3, 3));
  CombineRgn(outer, outer, inner, RGN_DIFF);
  DeleteObject(inner);
  SetWindowRgn(Handle(), outer, true);
  Show();
  Invalidate();
}

void TSizingFrame::Paint() {
  TCanvas& c = *Canvas();
  const TRect r = ClientRect();
  // Focus rectangles are drawn by XOR, so each paint needs a fresh white ground; drawing over the
  // old ones would erase them.
  c.Brush()->SetColor(clWhite);
  c.FillRect(r);
  for (int inset = 0; inset < 3; ++inset)
    c.DrawFocusRect({r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset});
}

// --- TSizeEditorList ---

TSizeEditorList::TSizeEditorList()
    : selection_(std::make_unique<TSignal>(nullptr)), sizing_end_(std::make_unique<TSignal>(nullptr)) {}

TSizeEditorList::~TSizeEditorList() { Clear(); }

// Listeners are told before the list changes, here and in Extract: a new editor is not yet in it,
// a leaving one still is. The notice is on the stack and its pointer must not be kept.
void TSizeEditorList::Add(TSizeEditor* editor) {
  TSizeEditorNotice notice{editor, seAdded};
  selection_->Emit(reinterpret_cast<intptr_t>(&notice));
  editors_.push_back(editor);
}

void TSizeEditorList::Extract(TSizeEditor* editor) {
  auto it = std::find(editors_.begin(), editors_.end(), editor);
  if (it == editors_.end()) return;
  TSizeEditorNotice notice{editor, seRemoved};
  selection_->Emit(reinterpret_cast<intptr_t>(&notice));
  // Searched again, because a listener may have changed the vector and left the first iterator
  // stale.
  editors_.erase(std::find(editors_.begin(), editors_.end(), editor));
}

void TSizeEditorList::Clear() {
  while (!editors_.empty()) {
    TSizeEditor* editor = editors_.back();
    // With the link cleared first, the destructor finds none to undo. Its call to Extract shrinks
    // the list and so ends this loop.
    if (editor->Target() != nullptr) editor->Target()->SetSizeEditorLink(nullptr);
    delete editor;  // leaves the list itself
  }
}

void TSizeEditorList::MoveSelected(int32_t dx, int32_t dy, uint8_t sides) {
  // Iterates over a copy, so that changes to the list during a move do not invalidate the loop.
  for (TSizeEditor* editor : std::vector<TSizeEditor*>(editors_)) {
    if (editor->Target() == nullptr) continue;
    MovePanelBy(editor->Target(), dx, dy, sides);
    editor->FollowTarget();
  }
}

// Shifts the edges named in sides, with no snapping, maximum or parent limit. Too small a size is
// made up at the right and bottom: width 25 shrunk by 10 with a minimum of 20 ends at 20, the left
// edge unmoved.
void TSizeEditorList::MovePanelBy(TControl* control, int32_t dx, int32_t dy, uint8_t sides) {
  TRect r = control->BoundsRect();
  if (sides & 1) r.Left += dx;
  if (sides & 4) r.Right += dx;
  if (sides & 2) r.Top += dy;
  if (sides & 8) r.Bottom += dy;
  TSize min{control->Constraints()->MinWidth(), control->Constraints()->MinHeight()};
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(control)) min = panel->GetMinSize();
  control->SetBounds(r.Left, r.Top, std::max(r.Right - r.Left, min.cx), std::max(r.Bottom - r.Top, min.cy));
}

TSizeEditorList& SizeEditors() {
  // Lives to the end of the program; its editors are freed whenever the selection is cleared.
  static auto* list = new TSizeEditorList;
  return *list;
}

}  // namespace qx
