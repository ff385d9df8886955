// Scroll bars and scroll panels drawn by the library itself.
//
// TQXCustomScrollBar: a panel with two arrow buttons, a thumb and the track between the buttons.
// The range is 0 .. Max, the visible part PageSize, the position 0 .. Max - PageSize. Scroll codes
// are the system's SB_ values; OnScroll sees every change before it is made and may change the new
// position. Holding an arrow button or the track scrolls at once, again after 400 ms and then every
// 50 ms; dragging the thumb scrolls with code 5 and ends with 6, 7 or 8.
//
// The arrow buttons are TQXButtons and the thumb a TQXThumbButton, each showing its built-in picture
// and not following the pointer while held (the bar itself decides what a held button does).
//
// TQXCustomScrollPanel: the frame of every scrollable control: a client panel showing the content
// and two TQXPanelScroll bars placed by layouts (the client with the vertical bar in a row, the
// horizontal bar below). Descendants give the content's size and painting through six virtual
// operations. Scroll-bar updates are deferred: RequestUpdate posts message 1026 (wParam 1) once;
// while the client panel's painting is locked nothing is posted and the unlock updates.
//
// TQXScrollBox scrolls ordinary controls: they live in the box panel inside the client panel, which
// is moved by the scroll offsets. Client panels hand their keys, mouse, scroll and notification
// messages to the scroll panel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/core/panel.h"

namespace qx {

class TTimer;
class TQXCustomScrollBar;

// Scroll codes.
constexpr uint8_t SB_LINEUP = 0;
constexpr uint8_t SB_LINEDOWN = 1;
constexpr uint8_t SB_PAGEUP = 2;
constexpr uint8_t SB_PAGEDOWN = 3;
constexpr uint8_t SB_THUMBPOSITION = 4;
constexpr uint8_t SB_THUMBTRACK = 5;
constexpr uint8_t SB_TOP = 6;
constexpr uint8_t SB_BOTTOM = 7;
constexpr uint8_t SB_ENDSCROLL = 8;

// The scroll panel's deferred scroll-bar update (wParam 1).
constexpr uint32_t WM_QX_SCROLLUPDATE = 1026;

// Bar kinds.
constexpr uint8_t kScrollVertical = 0;
constexpr uint8_t kScrollHorizontal = 1;

// Where the parts of a bar lie, in the bar's client coordinates.
struct TScrollBarGeometry {
  TRect First, Second, Track, Thumb;
};

class TQXCustomScrollBar : public TQXCustomPanel {
  QX_CLASS(TQXCustomScrollBar, TQXCustomPanel)

public:
  explicit TQXCustomScrollBar(TComponent* owner);
  ~TQXCustomScrollBar() override;

  // The geometry rule: arrow buttons as long as the bar is thick (half the length each on a short
  // bar), the thumb page / max of the track but at least 10 pixels, placed by position; the scale
  // factors are single-precision and rounding takes halves to even.
  static TScrollBarGeometry ComputeGeometry(const TRect& inner, bool horizontal, int32_t max, int32_t page_size,
                                            int32_t position);

  int32_t PageSize() const { return page_size_; }
  void SetPageSize(int32_t value);
  int32_t Position() const { return position_; }
  void SetPosition(int32_t value) { SetPositionWithCode(SB_THUMBPOSITION, value); }
  // Clamps to 0 .. Max - PageSize; nothing when that is the position; Scroll may change it.
  void SetPositionWithCode(uint8_t code, int32_t value);
  int32_t Max() const { return max_; }
  void SetMax(int32_t value);
  uint8_t Kind() const { return kind_; }
  void SetKind(uint8_t kind);
  bool Horizontal() const { return kind_ == kScrollHorizontal; }
  int32_t LineStep() const { return line_step_; }
  void SetLineStep(int32_t value) { line_step_ = value; }
  int32_t Thickness() const { return thickness_; }
  void SetThickness(int32_t value);
  uint8_t ScrollCode() const { return scroll_code_; }

  void ScrollBy(uint8_t code);
  // OnWheel may change the amount; then the position moves by it.
  void ScrollWheel(int32_t amount);

  // Left or up arrow, right or down arrow; their pictures follow the kind.
  TQXButton* FirstButton() const { return first_; }
  TQXButton* SecondButton() const { return second_; }
  TQXThumbButton* Thumb() const { return thumb_; }
  TTimer* RepeatTimer() const { return repeat_timer_; }
  const TScrollBarGeometry& Geometry() const { return geometry_; }

  TSize GetContentExtent() override;

  std::function<void(TObject* sender, uint8_t code, int32_t& new_position)> OnScroll;
  std::function<void(TObject* sender, int32_t& amount)> OnWheel;

protected:
  // Fires OnScroll.
  virtual void Scroll(uint8_t code, int32_t& new_position);
  void AlignControls(TControl* control, TRect& rect) override;
  void PaintFrame(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void SetImages();
  void StartRepeat(uint8_t code);
  void StopRepeat();
  void RepeatTick();
  void ThumbDown();
  void ThumbReleased();
  int32_t Clamp(int32_t value) const;

  int32_t page_size_ = 10;
  int32_t position_ = 0;
  int32_t drag_start_position_ = 0;
  int32_t max_ = 100;
  uint8_t kind_ = kScrollHorizontal;
  TQXButton* first_ = nullptr;
  TQXButton* second_ = nullptr;
  TQXThumbButton* thumb_ = nullptr;
  TScrollBarGeometry geometry_{};
  int32_t line_step_ = 1;
  TTimer* repeat_timer_ = nullptr;
  uint8_t scroll_code_ = 0;
  int32_t thickness_ = 17;
};

class TQXScrollBar : public TQXCustomScrollBar {
  QX_CLASS(TQXScrollBar, TQXCustomScrollBar)

public:
  explicit TQXScrollBar(TComponent* owner) : TQXCustomScrollBar(owner) {}
};

// The bar of scroll panels: a scroll panel parent hears of every move.
class TQXPanelScroll : public TQXCustomScrollBar {
  QX_CLASS(TQXPanelScroll, TQXCustomScrollBar)

public:
  explicit TQXPanelScroll(TComponent* owner) : TQXCustomScrollBar(owner) {}

protected:
  void Scroll(uint8_t code, int32_t& new_position) override;
};

// Hands key-down, scroll, mouse (points mapped into the parent's client space), capture-change,
// child-key and control-change messages to the parent's window procedure; without a parent they
// are dropped.
class TQXClientPanel : public TQXCustomPanel {
  QX_CLASS(TQXClientPanel, TQXCustomPanel)

public:
  explicit TQXClientPanel(TComponent* owner) : TQXCustomPanel(owner) {}
  void WndProc(TMessage& message) override;
};

class TQXScrollClientPanel : public TQXClientPanel {
  QX_CLASS(TQXScrollClientPanel, TQXClientPanel)

public:
  explicit TQXScrollClientPanel(TComponent* owner) : TQXClientPanel(owner) {}
  // Read when the window is made: off, child windows do not clip the panel's own painting (a
  // grid's header columns are its children and paint over it).
  bool ClipChildren = true;
  // The parent scroll panel's content size.
  TSize GetContentExtent() override;

protected:
  void CreateParams(TCreateParams& params) override;
  void AlignControls(TControl* control, TRect& rect) override;
  // The parent scroll panel paints the content instead of the frame.
  void PaintFrame(TCanvas& canvas) override;
};

class TQXCustomScrollPanel : public TQXCustomPanel {
  QX_CLASS(TQXCustomScrollPanel, TQXCustomPanel)

public:
  explicit TQXCustomScrollPanel(TComponent* owner);
  ~TQXCustomScrollPanel() override;

  TQXScrollClientPanel* ClientPanel() const { return client_; }
  TQXPanelScroll* HorizScroll() const { return horz_; }
  TQXPanelScroll* VertScroll() const { return vert_; }
  bool UpdatePending() const { return update_pending_; }

  // --- virtual operations, in slot order ---
  // The client panel re-aligned its children.
  virtual void ChildrenAligned(TControl* control);
  // A bar is about to move to new_position.
  virtual void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position);
  virtual void PaintContent(TCanvas& canvas);
  virtual void ClientResized();
  virtual void GetContentSize(TSize& size);
  virtual void UpdateScrollBars();

  // Posts the deferred update once (not while the client's painting is locked); nothing before
  // the window exists.
  void RequestUpdate();
  void InvalidateClient();
  void InvalidateClientRect(const TRect& r);
  // Scrolls the client panel's pixels within r.
  void ScrollClient(const TRect& r, int32_t dx, int32_t dy);

  // The lock goes to the client panel; an unlock with an update pending updates at once.
  void LockPaint(bool lock, bool repaint = true) override;
  TWinControl* GetChildHost() override;
  void CursorChanged() override;
  void OptionsChanged(uint32_t changed) override;
  void PaintBackground(TCanvas& canvas) override;
  void Dispatch(TMessage& message) override;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

  TQXScrollClientPanel* client_ = nullptr;
  TQXLayout* row_ = nullptr;
  bool update_pending_ = false;
  TQXPanelScroll* horz_ = nullptr;
  TQXPanelScroll* vert_ = nullptr;
};

class TQXScrollPanel : public TQXCustomScrollPanel {
  QX_CLASS(TQXScrollPanel, TQXCustomScrollPanel)

public:
  explicit TQXScrollPanel(TComponent* owner) : TQXCustomScrollPanel(owner) {}
};

class TQXScrollBox;

// The panel inside a scroll box that holds the user's controls.
class TQXScrollBoxPanel : public TQXCustomPanel {
  QX_CLASS(TQXScrollBoxPanel, TQXCustomPanel)

public:
  explicit TQXScrollBoxPanel(TComponent* owner) : TQXCustomPanel(owner) {}
  // The box paints background and frame through the scroll box.
  bool CustomPaint = false;

  void PaintBackground(TCanvas& canvas) override;
  void PaintFrame(TCanvas& canvas) override;

private:
  TQXScrollBox* Box() const;
};

class TQXScrollBox : public TQXScrollPanel {
  QX_CLASS(TQXScrollBox, TQXScrollPanel)

public:
  explicit TQXScrollBox(TComponent* owner);

  TQXScrollBoxPanel* BoxPanel() const { return box_; }
  int32_t HorzOffset() const { return horz_offset_; }
  int32_t VertOffset() const { return vert_offset_; }
  // Places the box at minus the offsets, sized by its size modes.
  void PositionBox();

  virtual void PaintBoxBackground(TCanvas&) {}
  virtual void PaintBoxFrame(TCanvas&) {}

  void ChildrenAligned(TControl* control) override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void UpdateScrollBars() override;
  TWinControl* GetChildHost() override;

private:
  TQXScrollBoxPanel* box_ = nullptr;
  int32_t horz_offset_ = 0;
  int32_t vert_offset_ = 0;
};

}  // namespace qx
