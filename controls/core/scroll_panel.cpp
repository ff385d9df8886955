/*
 * Implements a skinned scroll bar and the scrolling panels built on it. Arrow presses, track
 * presses, the repeat timer and wheel turns all become a new position, which is limited to the
 * range, offered to the Scroll handlers, stored and then shown by a realign. A scroll panel lays
 * out a client panel with a bar on two of its sides, and the client sends its mouse, key and
 * scroll messages up to it. The scroll box puts one inner panel in the client and moves it to
 * negative offsets as the bars scroll. Bar ranges are refreshed by a posted message, so several
 * requests end in one update.
 */
#include "controls/core/scroll_panel.h"

#include <algorithm>
#include <cmath>

#include "controls/core/layout.h"
#include "foundation/graphics/colors.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"

namespace qx {

namespace {

constexpr TColor kBarColour = 11053224;  // 168, 168, 168
constexpr uint8_t kScrollBarSkin = 8;
constexpr uint16_t kArrowImageStyle = 10;
constexpr uint16_t kThumbImageStyle = 4;

// Rounding to the nearest integer, halves to even (the default floating-point mode).
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

bool IsMouseMessage(uint32_t msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }

}  // namespace

// --- TQXCustomScrollBar ---

TScrollBarGeometry TQXCustomScrollBar::ComputeGeometry(const TRect& inner, bool horizontal, int32_t max,
                                                       int32_t page_size, int32_t position) {
  const int32_t length = horizontal ? inner.Right - inner.Left : inner.Bottom - inner.Top;
  const int32_t thickness = horizontal ? inner.Bottom - inner.Top : inner.Right - inner.Left;
  int32_t b1, b2;
  // Square arrow buttons need room for both; otherwise they share the whole length and no track is
  // left. A bar 21 long and 17 thick gets buttons of 10 and 11, the odd pixel going to the second.
  if (2 * thickness < length) {
    b1 = b2 = thickness;
  } else {
    b1 = length / 2;
    b2 = length - length / 2;
  }
  const int32_t track = length - b1 - b2;
  const float k = max > 0 ? static_cast<float>(track) / static_cast<float>(max) : 0.0f;
  // The thumb covers the same share of the track as the page does of the range, but is never
  // shorter than 10. With an inner area of 200 x 17, the track is 166; Max 100 and page 20 give
  // 33.
  const int32_t thumb = std::max(RoundEven(static_cast<double>(page_size) * static_cast<double>(k)), 10);
  // The scale uses the travel that is left after the thumb, so the last position puts the thumb
  // exactly at the track's end. In the same example it is 133 / 80, so position 80 gives 133 + 17
  // = 150, and the thumb ends at 183, where the second button starts. With nothing to scroll the
  // scale is 0 and the thumb rests at the start.
  const float k2 =
      max - page_size > 0 ? static_cast<float>(track - thumb) / static_cast<float>(max - page_size) : 0.0f;
  const int32_t offset = RoundEven(static_cast<double>(position) * static_cast<double>(k2)) + b1;
  TScrollBarGeometry g;
  if (horizontal) {
    g.First = {inner.Left, inner.Top, inner.Left + b1, inner.Bottom};
    g.Second = {inner.Right - b2, inner.Top, inner.Right, inner.Bottom};
    g.Track = {inner.Left + b1, inner.Top, inner.Right - b2, inner.Bottom};
    g.Thumb = {inner.Left + offset, inner.Top, inner.Left + offset + thumb, inner.Bottom};
  } else {
    g.First = {inner.Left, inner.Top, inner.Right, inner.Top + b1};
    g.Second = {inner.Left, inner.Bottom - b2, inner.Right, inner.Bottom};
    g.Track = {inner.Left, inner.Top + b1, inner.Right, inner.Bottom - b2};
    g.Thumb = {inner.Left, inner.Top + offset, inner.Right, inner.Top + offset + thumb};
  }
  return g;
}

TQXCustomScrollBar::TQXCustomScrollBar(TComponent* owner) : TQXCustomPanel(owner) {
  SetColor(kBarColour);
  thickness_ = GetSystemMetrics(SM_CYHSCROLL);
  SetBounds(Left(), Top(), 200, thickness_);
  SetFrameWidth(0);
  SetSkinKind(kScrollBarSkin);
  repeat_timer_ = new TTimer(this);
  repeat_timer_->SetEnabled(false);
  repeat_timer_->SetOnTimer([this](TObject*) { RepeatTick(); });
  auto place = [this](TQXButton* button, uint16_t image_style) {
    button->Image()->SetStyle(image_style);
    button->Image()->SetMargin(0);
    // AlignControls places the three buttons itself from the computed geometry.
    button->SetAlign(alCustom);
    button->TrackMouse = false;
    button->SetOption(poFocusable, false);
    button->SetParent(this);
  };
  first_ = new TQXButton(this);
  place(first_, kArrowImageStyle);
  second_ = new TQXButton(this);
  place(second_, kArrowImageStyle);
  thumb_ = new TQXThumbButton(this);
  place(thumb_, kThumbImageStyle);
  for (TQXButton* button : {first_, second_}) {
    const uint8_t code = button == first_ ? SB_LINEUP : SB_LINEDOWN;
    button->OnMouseDown = [this, code](TObject*, TMouseButton b, TShiftState, int, int) {
      if (b == mbLeft) StartRepeat(code);
    };
    button->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { StopRepeat(); };
  }
  thumb_->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int, int) {
    if (b == mbLeft) ThumbDown();
  };
  // A thumb drag is a sizing operation of the thumb panel, so its end arrives as the end of
  // sizing.
  thumb_->OnSizingEnd = [this](TObject*) { ThumbReleased(); };
  SetImages();
}

TQXCustomScrollBar::~TQXCustomScrollBar() {
  // The timer belongs to the bar as a component and outlives this body, so it is stopped first; a
  // tick would call into a bar that is being destroyed.
  if (repeat_timer_ != nullptr) repeat_timer_->SetEnabled(false);
}

void TQXCustomScrollBar::SetImages() {
  const bool h = Horizontal();
  thumb_->Image()->SetImageName(h ? "res>ctl_scroll_thumb_horiz" : "res>ctl_scroll_thumb_vert");
  first_->Image()->SetImageName(h ? "res>ctl_scroll_left" : "res>ctl_scroll_up");
  second_->Image()->SetImageName(h ? "res>ctl_scroll_right" : "res>ctl_scroll_down");
}

// The length is carried over to the other axis: a horizontal bar of 200 x 17 becomes a vertical
// one of 17 x 200.
void TQXCustomScrollBar::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  SetImages();
  // The thickness now runs across the other axis.
  if (Horizontal())
    SetBounds(Left(), Top(), Height(), thickness_);
  else
    SetBounds(Left(), Top(), thickness_, Width());
}

void TQXCustomScrollBar::SetThickness(int32_t value) {
  if (value == thickness_) return;
  thickness_ = value;
  if (Horizontal())
    SetHeight(value);
  else
    SetWidth(value);
}

// The last position is Max less the page: with Max 100 and page 20 it is 80. When the page fills
// the range, the result is 0.
int32_t TQXCustomScrollBar::Clamp(int32_t value) const {
  return std::max(0, std::min(value, max_ - page_size_));
}

void TQXCustomScrollBar::SetMax(int32_t value) {
  if (value == max_) return;
  // The new limit is stored first because SetPageSize and Clamp both read it. With page 20 and
  // position 80, lowering Max from 100 to 90 moves the position to 70. A limit below the page
  // shrinks the page instead, which limits the position in turn.
  max_ = value;
  if (value < page_size_)
    SetPageSize(value);
  else if (value < position_ + page_size_)
    SetPosition(value - page_size_);
  Realign();
}

void TQXCustomScrollBar::SetPageSize(int32_t value) {
  value = std::max(0, std::min(value, max_));
  if (value == page_size_) return;
  page_size_ = value;
  // A larger page lowers the last position, so the current one is limited again: with Max 100,
  // growing the page from 20 to 30 moves position 80 to 70.
  SetPosition(position_);
  Realign();
}

// A value that is equal to the current position after limiting raises no event. Otherwise Scroll
// runs before the store, so handlers still see the old Position() and may change the new value
// through the reference.
void TQXCustomScrollBar::SetPositionWithCode(uint8_t code, int32_t value) {
  value = Clamp(value);
  if (value == position_) return;
  Scroll(code, value);
  position_ = value;
  Realign();
}

void TQXCustomScrollBar::Scroll(uint8_t code, int32_t& new_position) {
  if (OnScroll) OnScroll(this, code, new_position);
}

// The steps may run past either end, because SetPositionWithCode limits them; SB_BOTTOM passes Max
// and ends at Max less the page. An unknown code leaves the position as it is.
void TQXCustomScrollBar::ScrollBy(uint8_t code) {
  int32_t p = position_;
  switch (code) {
    case SB_LINEUP: p = position_ - line_step_; break;
    case SB_LINEDOWN: p = position_ + line_step_; break;
    case SB_PAGEUP: p = position_ - page_size_; break;
    case SB_PAGEDOWN: p = position_ + page_size_; break;
    case SB_TOP: p = 0; break;
    case SB_BOTTOM: p = max_; break;
    default: break;
  }
  SetPositionWithCode(code, p);
}

void TQXCustomScrollBar::ScrollWheel(int32_t amount) {
  // The handler hears the wheel amount even when the position is already at its end and cannot
  // move.
  if (OnWheel) OnWheel(this, amount);
  SetPosition(position_ + amount);
}

TSize TQXCustomScrollBar::GetContentExtent() {
  // Only the thickness is fixed; 0 along the bar leaves its length to the layout.
  return Horizontal() ? TSize{0, thickness_} : TSize{thickness_, 0};
}

void TQXCustomScrollBar::AlignControls(TControl* control, TRect& rect) {
  TQXCustomPanel::AlignControls(control, rect);
  // Without a window there is nothing to place, and during construction the buttons may not have
  // been made yet.
  if (!HandleAllocated()) return;
  geometry_ = ComputeGeometry(GetInnerRect(), Horizontal(), max_, page_size_, position_);
  first_->SetBoundsRect(geometry_.First);
  second_->SetBoundsRect(geometry_.Second);
  const bool h = Horizontal();
  const int32_t track = h ? geometry_.Track.Right - geometry_.Track.Left : geometry_.Track.Bottom - geometry_.Track.Top;
  // During a drag the calculation runs backwards, from the thumb's place to the position, and the
  // thumb is left where the pointer put it. Setting its bounds here would work against the drag.
  if (thumb_->GetState(psSizing)) {
    // The dragged thumb's place in the track gives the position.
    const int32_t thumb = h ? thumb_->Width() : thumb_->Height();
    const int32_t offset = h ? thumb_->Left() - geometry_.Track.Left : thumb_->Top() - geometry_.Track.Top;
    int32_t p = 0;
    if (thumb < track && max_ != page_size_) {
      // This is the inverse of the scale in ComputeGeometry: with 133 pixels of travel and 80
      // positions, an offset of 133 gives position 80. The test above keeps both the dividend and
      // the divisor from being zero.
      const float k = static_cast<float>(track - thumb) / static_cast<float>(max_ - page_size_);
      p = RoundEven(static_cast<double>(offset) / static_cast<double>(k));
    }
    SetPositionWithCode(SB_THUMBTRACK, p);
    return;
  }
  // The shortest thumb is 10 long, so a shorter track shows none.
  thumb_->SetVisible(track > 9);
  thumb_->SetBoundsRect(geometry_.Thumb);
}

void TQXCustomScrollBar::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  // The code keeps its last value after a repeat ends, so the running timer is checked as well.
  if ((scroll_code_ != SB_PAGEUP && scroll_code_ != SB_PAGEDOWN) || !repeat_timer_->Enabled()) return;
  // The part of the track being paged over shows darker.
  const TRect& t = geometry_.Track;
  const TRect th = thumb_->BoundsRect();
  TRect r = t;
  if (Horizontal()) {
    // The shaded part runs from the thumb to the track's end on the side being paged towards, and
    // shrinks as the thumb moves.
    if (scroll_code_ == SB_PAGEUP) r.Right = th.Left; else r.Left = th.Right;
  } else {
    if (scroll_code_ == SB_PAGEUP) r.Bottom = th.Top; else r.Top = th.Bottom;
  }
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(static_cast<TColor>(ColorShift(ColorToRGB(Color()), -10)));
  canvas.FillRect(r);
}

void TQXCustomScrollBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const TRect& t = geometry_.Track;
  // The far edges are excluded, so a point on the border between track and second button belongs
  // to the button.
  if (x < t.Left || x >= t.Right || y < t.Top || y >= t.Bottom) return;
  const bool before = Horizontal() ? x < geometry_.Thumb.Left : y < geometry_.Thumb.Top;
  StartRepeat(before ? SB_PAGEUP : SB_PAGEDOWN);
}

void TQXCustomScrollBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (scroll_code_ == SB_PAGEUP || scroll_code_ == SB_PAGEDOWN) {
    // Clearing the page code keeps PaintFrame from shading the track in the repaint requested
    // below.
    scroll_code_ = SB_ENDSCROLL;
    StopRepeat();
    Invalidate();
  }
  TQXCustomPanel::MouseUp(button, shift, x, y);
}

// The first step is made at once, the second after 400 ms, and later ones every 50 ms, since
// RepeatTick shortens the interval.
void TQXCustomScrollBar::StartRepeat(uint8_t code) {
  scroll_code_ = code;
  ScrollBy(code);
  repeat_timer_->SetInterval(400);
  repeat_timer_->SetEnabled(true);
  // The paged part of the track shows darker from now on.
  if (code == SB_PAGEUP || code == SB_PAGEDOWN) Invalidate();
}

void TQXCustomScrollBar::StopRepeat() { repeat_timer_->SetEnabled(false); }

void TQXCustomScrollBar::RepeatTick() {
  repeat_timer_->SetInterval(50);
  ScrollBy(scroll_code_);
}

void TQXCustomScrollBar::ThumbDown() {
  drag_start_position_ = position_;
  const TSkinBoxSides sides = Horizontal() ? TSkinBoxSides{fsLeft, fsRight} : TSkinBoxSides{fsTop, fsBottom};
  // The track is the limit of the drag. While the thumb is in its sizing state, AlignControls
  // turns its place into the position.
  thumb_->StartSizingIn(sides, geometry_.Track);
}

void TQXCustomScrollBar::ThumbReleased() {
  // An end code is reported only when the drag changed the position; a thumb brought back to where
  // it started gives SB_ENDSCROLL, even at an end.
  uint8_t code = SB_ENDSCROLL;
  if (position_ != drag_start_position_) {
    if (position_ == 0)
      code = SB_TOP;
    else if (position_ == max_ - page_size_)
      code = SB_BOTTOM;
  }
  int32_t p = position_;
  // Scroll is called directly because SetPositionWithCode would stay silent for an unchanged
  // position, and the end of a drag must be reported in either case. The handler may still change
  // the value, so it is limited again before the store.
  Scroll(code, p);
  position_ = Clamp(p);
  Realign();
}

// --- TQXPanelScroll ---

void TQXPanelScroll::Scroll(uint8_t code, int32_t& new_position) {
  // OnScroll goes first and may change the position, so the panel receives the value that handler
  // left.
  TQXCustomScrollBar::Scroll(code, new_position);
  if (auto* panel = dynamic_cast<TQXCustomScrollPanel*>(Parent())) panel->ScrollBarScrolled(this, new_position);
}

// --- client panels ---

void TQXClientPanel::WndProc(TMessage& m) {
  const bool forwarded = m.Msg == WM_KEYDOWN || m.Msg == WM_HSCROLL || m.Msg == WM_VSCROLL ||
                         IsMouseMessage(m.Msg) || m.Msg == WM_CAPTURECHANGED || m.Msg == CM_CHILDKEY ||
                         m.Msg == CM_CONTROLCHANGE;
  if (!forwarded) return TQXCustomPanel::WndProc(m);
  TWinControl* parent = Parent();
  // Without a parent the forwarded messages are dropped.
  if (parent == nullptr) return;
  intptr_t lparam = m.LParam;
  // Mouse points are shifted from client to parent coordinates: (10, 5) in a client at (2, 2)
  // becomes (12, 7). The wheel message already carries screen coordinates and passes unchanged.
  if (IsMouseMessage(m.Msg) && m.Msg != WM_MOUSEWHEEL)
    lparam = PointToLParam(LParamX(m.LParam) + Left(), LParamY(m.LParam) + Top());
  m.Result = parent->Perform(m.Msg, m.WParam, lparam);
}

void TQXScrollClientPanel::CreateParams(TCreateParams& params) {
  TQXClientPanel::CreateParams(params);
  if (ClipChildren) params.Style |= WS_CLIPCHILDREN;
}

TSize TQXScrollClientPanel::GetContentExtent() {
  TSize size{0, 0};
  if (auto* panel = dynamic_cast<TQXCustomScrollPanel*>(Parent())) panel->GetContentSize(size);
  return size;
}

void TQXScrollClientPanel::AlignControls(TControl* control, TRect& rect) {
  TQXClientPanel::AlignControls(control, rect);
  if (auto* panel = dynamic_cast<TQXCustomScrollPanel*>(Parent())) panel->ChildrenAligned(control);
}

void TQXScrollClientPanel::PaintFrame(TCanvas& canvas) {
  // The scroll panel draws its content at this step in place of the client's own frame.
  if (auto* panel = dynamic_cast<TQXCustomScrollPanel*>(Parent())) panel->PaintContent(canvas);
}

// --- TQXCustomScrollPanel ---

TQXCustomScrollPanel::TQXCustomScrollPanel(TComponent* owner) : TQXCustomPanel(owner) {
  // The column holds the row above the horizontal bar, and the row holds the client beside the
  // vertical bar. The order of the SetLayout calls below builds this arrangement, and EndUpdate
  // follows once all parts are in.
  TQXLayout* column = TQXLayout::CreateIn(this, true, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  row_ = column->AddRow();
  row_->SetMargin(0);
  row_->SetSpacing(0);
  SetFrame(fsSunken);
  SetColor(clWhite);
  client_ = new TQXScrollClientPanel(this);
  client_->SetFrameWidth(0);
  client_->SetParent(this);
  client_->SetLayout(row_);
  client_->OnResize = [this](TObject*) { ClientResized(); };
  vert_ = new TQXPanelScroll(this);
  vert_->SetKind(kScrollVertical);
  horz_ = new TQXPanelScroll(this);
  for (TQXPanelScroll* bar : {horz_, vert_}) {
    bar->SetMax(0);
    bar->SetPageSize(0);
    bar->SetVisible(false);
    bar->SetParent(this);
  }
  // Mode 1 takes the minimal size, which across a bar comes from its GetContentExtent, that is,
  // its thickness.
  horz_->SetVertSizeMode(1);
  vert_->SetHorzSizeMode(1);
  vert_->SetLayout(row_);
  horz_->SetLayout(column);
  column->EndUpdate();
  SetTabStop(true);
}

TQXCustomScrollPanel::~TQXCustomScrollPanel() = default;

void TQXCustomScrollPanel::ChildrenAligned(TControl*) {}
void TQXCustomScrollPanel::ScrollBarScrolled(TQXCustomScrollBar*, int32_t&) {}
void TQXCustomScrollPanel::PaintContent(TCanvas&) {}
void TQXCustomScrollPanel::ClientResized() {}
void TQXCustomScrollPanel::GetContentSize(TSize& size) { size = {0, 0}; }
void TQXCustomScrollPanel::UpdateScrollBars() {}

void TQXCustomScrollPanel::RequestUpdate() {
  // One pending request stands for all that follow until the update runs. While the client's
  // painting is locked no message is posted; the flag alone remains, and LockPaint acts on it when
  // unlocking.
  if (update_pending_ || !HandleAllocated()) return;
  update_pending_ = true;
  if (!client_->GetState(psPaintLocked)) PostMessage(Handle(), WM_QX_SCROLLUPDATE, 1, 0);
}

void TQXCustomScrollPanel::InvalidateClient() {
  if (!client_->GetState(psPaintLocked)) client_->Invalidate();
}

void TQXCustomScrollPanel::InvalidateClientRect(const TRect& r) {
  if (!client_->GetState(psPaintLocked)) client_->InvalidateArea(r);
}

void TQXCustomScrollPanel::ScrollClient(const TRect& r, int32_t dx, int32_t dy) {
  // The same rectangle serves as the scrolled area and the clip, so pixels outside it stay put.
  // ScrollWindow invalidates the strip it uncovers.
  if (client_->HandleAllocated()) ScrollWindow(client_->Handle(), dx, dy, &r, &r);
}

void TQXCustomScrollPanel::LockPaint(bool lock, bool repaint) {
  client_->LockPaint(lock, repaint);
  // Locks can nest, so the held-back update waits until the client's lock state has really
  // cleared.
  if (!lock && update_pending_ && !client_->GetState(psPaintLocked)) {
    update_pending_ = false;
    UpdateScrollBars();
  }
}

TWinControl* TQXCustomScrollPanel::GetChildHost() {
  // Once the panel has its own layout, children added to it belong in the client, not among the
  // bars.
  return OwnLayout() != nullptr ? static_cast<TWinControl*>(client_) : this;
}

void TQXCustomScrollPanel::CursorChanged() {
  TQXCustomPanel::CursorChanged();
  // The client covers the inner area, so the pointer over the content shows the client's cursor
  // and needs a copy.
  if (client_ != nullptr) client_->Cursor()->Assign(*Cursor());
}

void TQXCustomScrollPanel::OptionsChanged(uint32_t changed) {
  TQXCustomPanel::OptionsChanged(changed);
  if ((changed & (1u << poDesignSelect)) && client_ != nullptr)
    client_->SetOption(poDesignSelect, GetOption(poDesignSelect));
}

void TQXCustomScrollPanel::PaintBackground(TCanvas&) {}

void TQXCustomScrollPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseDown(button, shift, x, y);
  // Presses on the client are forwarded here too, so clicking the content focuses the scroll
  // panel.
  if (Visible() && CanFocus()) SetFocus();
}

void TQXCustomScrollPanel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_QX_SCROLLUPDATE:
      if (m.WParam == 1) {
        update_pending_ = false;
        UpdateScrollBars();
        return;
      }
      break;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const uint8_t code = static_cast<uint8_t>(m.WParam & 0xFFFF);
      // Line and page steps and the two ends are passed on; thumb and end-of-scroll codes are
      // ignored.
      if (code <= SB_PAGEDOWN || code == SB_TOP || code == SB_BOTTOM)
        (m.Msg == WM_HSCROLL ? horz_ : vert_)->ScrollBy(code);
      return;
    }
    case WM_MOUSEWHEEL: {
      TQXPanelScroll* bar = nullptr;
      // The vertical bar has priority, and the horizontal one takes the wheel only when there is
      // nothing to scroll vertically. When neither has a range, the message ends here with its
      // Result unset.
      if (vert_->PageSize() < vert_->Max())
        bar = vert_;
      else if (horz_->PageSize() < horz_->Max())
        bar = horz_;
      if (bar == nullptr) return;
      const int delta = static_cast<int16_t>((m.WParam >> 16) & 0xFFFF);
      uint32_t lines = 3;
      SystemParametersInfo(SPI_GETWHEELSCROLLLINES, &lines);
      // Turning the wheel away from the user gives a positive delta and must lower the position:
      // 120 with 3 lines moves by -3 line steps.
      bar->ScrollWheel(delta / -120 * static_cast<int32_t>(lines) * bar->LineStep());
      m.Result = 1;
      return;
    }
    default:
      break;
  }
  TQXCustomPanel::Dispatch(m);
}

// --- TQXScrollBox ---

TQXScrollBox* TQXScrollBoxPanel::Box() const {
  // The inner panel sits in the client, whose parent is the scroll box.
  return Parent() != nullptr ? dynamic_cast<TQXScrollBox*>(Parent()->Parent()) : nullptr;
}

void TQXScrollBoxPanel::PaintBackground(TCanvas& canvas) {
  if (CustomPaint && Box() != nullptr) return Box()->PaintBoxBackground(canvas);
  TQXCustomPanel::PaintBackground(canvas);
}

void TQXScrollBoxPanel::PaintFrame(TCanvas& canvas) {
  if (CustomPaint && Box() != nullptr) return Box()->PaintBoxFrame(canvas);
  TQXCustomPanel::PaintFrame(canvas);
}

TQXScrollBox::TQXScrollBox(TComponent* owner) : TQXScrollPanel(owner) {
  SetSkinKind(1);
  SetParentColor(true);
  box_ = new TQXScrollBoxPanel(this);
  // Mode 2 makes PositionBox keep the size the inner panel already has.
  box_->SetHorzSizeMode(2);
  box_->SetVertSizeMode(2);
  box_->SetParent(client_);
  horz_->SetVisible(false);
  vert_->SetVisible(false);
}

TWinControl* TQXScrollBox::GetChildHost() { return box_ != nullptr ? static_cast<TWinControl*>(box_) : this; }

// The update is posted, not run, because this call comes from inside an alignment and the update
// moves the inner panel again.
void TQXScrollBox::ChildrenAligned(TControl*) { RequestUpdate(); }

void TQXScrollBox::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  if (bar == vert_) {
    // The moving bar has not stored its position yet, so its new value comes from the argument,
    // while the other bar's stored position is current.
    horz_offset_ = horz_->Position();
    vert_offset_ = new_position;
  } else {
    horz_offset_ = new_position;
    vert_offset_ = vert_->Position();
  }
  PositionBox();
}

void TQXScrollBox::PositionBox() {
  const TSize min = box_->GetMinSize();
  const TRect client = client_->GetClientRect();
  auto size = [](uint8_t mode, int32_t minimal, int32_t current, int32_t available) {
    // Mode 0 fills the client but never goes below the minimum: a minimum of 300 gives 500 in a
    // client of 500, and stays 300 in one of 200.
    if (mode == 0) return std::max(minimal, available);
    if (mode == 1) return minimal;
    return current;
  };
  const int32_t w = size(box_->HorzSizeMode(), min.cx, box_->Width(), client.Right - client.Left);
  const int32_t h = size(box_->VertSizeMode(), min.cy, box_->Height(), client.Bottom - client.Top);
  // Alignment of the client is held back while the box moves, and the guard restores it on every
  // way out.
  client_->DisableAlign();
  struct TEnable {
    TWinControl* c;
    ~TEnable() { c->EnableAlign(); }
  } enable{client_};
  // Scrolling down by 40 puts the box's top at -40.
  box_->SetBounds(-horz_offset_, -vert_offset_, w, h);
}

void TQXScrollBox::UpdateScrollBars() {
  const TSize min = box_->GetMinSize();
  // In mode 0 the current size may only be the result of filling the client, so the minimum
  // decides whether a bar is needed. A box stretched to 500 with a minimum of 300 needs none in a
  // client of 400.
  const TSize content{box_->HorzSizeMode() == 0 ? min.cx : box_->Width(),
                      box_->VertSizeMode() == 0 ? min.cy : box_->Height()};
  const TRect client = client_->GetClientRect();
  const int32_t cw = client.Right - client.Left, ch = client.Bottom - client.Top;
  horz_->SetVisible(cw < content.cx);
  // Max goes before the page size because SetPageSize limits its value to Max.
  horz_->SetMax(box_->Width());
  horz_->SetPageSize(cw);
  vert_->SetVisible(ch < content.cy);
  vert_->SetMax(box_->Height());
  vert_->SetPageSize(ch);
  // The bars move the box only when their position changes, so it is placed here in any case to
  // follow a new client or minimal size.
  PositionBox();
}

}  // namespace qx
