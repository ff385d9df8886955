// The class library's controls: TControl (bounds, alignment, visibility, colour and font with their
// parent flags, message dispatch), TWinControl (a window with a lazily made handle, child controls in
// z-order, tab order, focus and the keyboard path) and TCustomControl (a window with a canvas).
//
// Messages. Perform hands a message to WindowProc, which is WndProc unless replaced; WndProc passes
// it to Dispatch, whose handlers pass what they do not finish to DefaultHandler. Subclasses
// override WndProc or Dispatch and call the base for the rest. Every input event of the window
// system reaches a control once, as the message of the same meaning.
//
// Handles. A windowed control gets its window (HWND, a 32-bit id never reused) when it becomes
// showing (visible, its parent showing, its top ancestor a form) or on HandleNeeded. Bounds live
// in the control and are valid before a window exists. Handle creation ends in one
// CM_SHOWINGCHANGED. Destroying a control destroys its window first, then the child controls (the
// last first); each control leaves its parent and owner on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/ui/messages.h"

namespace qx {

class TWinControl;
class TCustomForm;
class TCanvas;
struct TWindowImpl;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char32_t& key)>;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TControlStyleItem : uint8_t {
  csAcceptsControls, csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks, csFixedWidth,
  csFixedHeight, csNoStdEvents
};
using TControlStyle = TSet<TControlStyleItem>;

enum TControlStateItem : uint8_t { csLButtonDown, csClicked, csAlignmentNeeded, csFocusing, csCreating };
using TControlState = TSet<TControlStateItem>;

// Cursor values of the class library; a control's Cursor selects one for its client area.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// Window styles read by CreateWnd.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000u;
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr uint32_t CS_SAVEBITS = 0x0800;
constexpr uint32_t CS_DROPSHADOW = 0x00020000;

struct TCreateParams {
  std::string Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  HWND WndParent = 0;
  struct {
    uint32_t style = 0;
  } WindowClass;
};

// Size limits of a control; 0 is no limit.
class TSizeConstraints : public TPersistent {
  QX_CLASS(TSizeConstraints, TPersistent)

public:
  TNotifyEvent OnChange;
  int32_t MinWidth() const { return min_width_; }
  int32_t MinHeight() const { return min_height_; }
  int32_t MaxWidth() const { return max_width_; }
  int32_t MaxHeight() const { return max_height_; }
  void SetMinWidth(int32_t v);
  void SetMinHeight(int32_t v);
  void SetMaxWidth(int32_t v);
  void SetMaxHeight(int32_t v);
  void Assign(const TPersistent* source) override;

private:
  void Changed();
  int32_t min_width_ = 0, min_height_ = 0, max_width_ = 0, max_height_ = 0;
};

class TControl : public TComponent {
  QX_CLASS(TControl, TComponent)

public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  // --- messages ---
  intptr_t Perform(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);
  // Where Perform sends messages; WndProc when empty.
  std::function<void(TMessage&)> WindowProc;
  virtual void WndProc(TMessage& message);
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  // --- parent and geometry ---
  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
  virtual TRect GetClientRect();
  TRect ClientRect() { return GetClientRect(); }
  int32_t ClientWidth() { return GetClientRect().Right; }
  int32_t ClientHeight() { return GetClientRect().Bottom; }
  void SetClientSize(int32_t width, int32_t height);
  // The client origin in screen coordinates.
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(TPoint p) { TPoint o = ClientOrigin(); return {p.X + o.X, p.Y + o.Y}; }
  TPoint ScreenToClient(TPoint p) { TPoint o = ClientOrigin(); return {p.X - o.X, p.Y - o.Y}; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TSizeConstraints* Constraints() const { return constraints_.get(); }

  // --- state ---
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent showing.
  virtual bool Showing() const;
  bool Enabled() { return GetEnabled(); }
  virtual bool GetEnabled() { return enabled_; }
  virtual void SetEnabled(bool enabled);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v);
  TFont* Font() const { return font_.get(); }
  void SetFont(const TFont* font) { font_->Assign(font); }
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }
  bool ShowHint() const { return show_hint_; }
  // Setting ShowHint ends following the parent, as the class library's ParentShowHint.
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parent_show_hint_; }
  void SetParentShowHint(bool v) { parent_show_hint_ = v; }
  // Whether the control's hint shows on hover: its own ShowHint once set, else its parent's, up
  // to the top, where the application's ShowHint decides.
  bool HintsShown() const;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  TControlStyle& ControlStyle() { return control_style_; }
  TControlState& ControlState() { return control_state_; }
  bool MouseCapture();
  void SetMouseCapture(bool capture);

  // --- z-order and painting ---
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool topmost);
  virtual void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }

  // --- events ---
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnResize;

protected:
  virtual void VisibleChanging() {}
  virtual void Resize();
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Asks the parent to realign when the control is aligned.
  void RequestAlign();
  // Applies the constraints; false refuses the size.
  bool CheckNewSize(int32_t& width, int32_t& height);
  virtual void ConstrainedResize(int32_t& min_width, int32_t& min_height, int32_t& max_width,
                                 int32_t& max_height);
  virtual void FontChanged();
  // Called by the parent's list operations.
  void SetParentField(TWinControl* parent) { parent_ = parent; }

  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;

private:
  friend class TWinControl;
  void HandleMouseDown(TMessage& m, TMouseButton button, bool dbl);
  void HandleMouseUp(TMessage& m, TMouseButton button);

  TWinControl* parent_ = nullptr;
  TAlign align_ = alNone;
  std::unique_ptr<TSizeConstraints> constraints_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = static_cast<TColor>(0x8000000Fu);  // clBtnFace
  bool parent_color_ = true;
  std::unique_ptr<TFont> font_;
  bool parent_font_ = true;
  std::string hint_;
  bool show_hint_ = false;
  bool parent_show_hint_ = true;
  std::string caption_;
  TCursor cursor_ = crDefault;
  TControlStyle control_style_{csCaptureMouse, csClickEvents, csDoubleClicks};
  TControlState control_state_;
};

class TWinControl : public TControl {
  QX_CLASS(TWinControl, TControl)

public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // --- the window ---
  // The window handle, made on demand.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != 0; }
  void HandleNeeded();
  void RecreateWnd();
  bool Showing() const override { return showing_; }
  TPoint ClientOrigin() override;
  TRect GetClientRect() override;
  // Scrolls the window's pixels and moves the child controls along.
  void ScrollBy(int dx, int dy);
  bool DoubleBuffered() const { return double_buffered_; }
  void SetDoubleBuffered(bool v) { double_buffered_ = v; }

  // --- children, in z-order (the last is topmost) ---
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  bool ContainsControl(const TControl* control) const;
  // The visible enabled child at the client point (the topmost), nil when none.
  TControl* ControlAtPos(TPoint p, bool allow_disabled = false);
  void Broadcast(TMessage& message);
  void NotifyControls(uint32_t msg);

  // --- alignment ---
  void DisableAlign() { ++align_level_; }
  void EnableAlign();
  void Realign();
  void AlignControl(TControl* control);

  // --- focus and tab order ---
  int TabOrder();
  void SetTabOrder(int order);
  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool v);
  // The window controls of this one and of its children, in tab order.
  void GetTabOrderList(std::vector<TWinControl*>& list);
  virtual bool CanFocus();
  virtual bool Focused();
  virtual void SetFocus();
  void SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop);
  TWinControl* FindNextControl(TWinControl* current, bool go_forward, bool check_tab_stop,
                               bool check_parent);

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  void Dispatch(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetZOrder(bool topmost) override;
  void Invalidate() override;
  void Update() override;
  void Repaint() override;

  // The window of a control (the window-system side); internal to the UI layer.
  TWindowImpl* WindowImpl() const { return window_; }
  // The class style the window was made with.
  uint32_t WindowClassStyle() const { return class_style_; }

protected:
  virtual void CreateParams(TCreateParams& params);
  void CreateHandle();
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void DestroyHandle();
  // Puts Showing right and makes the window when the control becomes showing.
  void UpdateShowing();
  void UpdateControlState();
  virtual void AlignControls(TControl* control, TRect& rect);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  // Form key preview, then the event and KeyDown; true when the key was taken.
  bool DoKeyDown(TMessage& m);
  bool DoKeyUp(TMessage& m);
  bool DoKeyPress(TMessage& m);

private:
  friend class TControl;
  friend class TCustomForm;
  friend struct TWindowImpl;
  void CNKeyDown(TMessage& m);
  void RemoveFocus(bool removing);
  void UpdateWindowBounds(uint32_t flags);

  HWND handle_ = 0;
  TWindowImpl* window_ = nullptr;
  uint32_t class_style_ = 0;
  bool showing_ = false;
  bool double_buffered_ = false;
  bool tab_stop_ = false;
  int align_level_ = 0;
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tab_list_;
};

class TCustomControl : public TWinControl {
  QX_CLASS(TCustomControl, TWinControl)

public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  // Draws only inside Paint; outside it answers metrics.
  TCanvas* Canvas() const { return canvas_.get(); }
  void Dispatch(TMessage& message) override;

protected:
  virtual void Paint() {}

private:
  std::unique_ptr<TCanvas> canvas_;
};

// --- window functions over handles ---

// The control of a window handle; nil for an unknown or destroyed handle.
TWinControl* FindControl(HWND hwnd);
// Queued for the main loop; false when the handle is unknown.
bool PostMessage(HWND hwnd, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);
// Handled at once; 0 for an unknown handle.
intptr_t SendMessage(HWND hwnd, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);
HWND GetCapture();
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetFocus();
// Moves the keyboard focus: WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one.
HWND SetFocusWindow(HWND hwnd);
// Our window under a screen point, nil when none.
TWinControl* FindVCLWindow(TPoint screen_point);
// The cursor shown over the window that is handling WM_SETCURSOR.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursor(uint32_t idc);
constexpr uint32_t IDC_ARROW = 32512;
constexpr uint32_t IDC_IBEAM = 32513;
constexpr uint32_t IDC_WAIT = 32514;
constexpr uint32_t IDC_CROSS = 32515;
constexpr uint32_t IDC_UPARROW = 32516;
constexpr uint32_t IDC_SIZENWSE = 32642;
constexpr uint32_t IDC_SIZENESW = 32643;
constexpr uint32_t IDC_SIZEWE = 32644;
constexpr uint32_t IDC_SIZENS = 32645;
constexpr uint32_t IDC_SIZEALL = 32646;
constexpr uint32_t IDC_NO = 32648;
constexpr uint32_t IDC_HAND = 32649;
constexpr uint32_t IDC_APPSTARTING = 32650;
constexpr uint32_t IDC_HELP = 32651;

// Our window under a screen point (0 when none), and its child window at a client point.
HWND WindowFromPoint(TPoint screen_point);
bool IsWindowVisible(HWND hwnd);
// The window's bounds in screen coordinates.
bool GetWindowRect(HWND hwnd, TRect& r);
bool GetClientRect(HWND hwnd, TRect& r);
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
// Moves, sizes, shows, hides or re-stacks the window as the flags say; the window gets
// WM_WINDOWPOSCHANGED with them (a frame change alone included).
bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, uint32_t flags);
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
// The window's style or extended style (as CreateParams made it, or as last set); setting
// WS_EX_TRANSPARENT lets the parent show through, WS_EX_TOPMOST keeps a popup above the others.
int32_t GetWindowLong(HWND hwnd, int index);
int32_t SetWindowLong(HWND hwnd, int index, int32_t value);
// GetKeyState: the high bit is set while the key (Shift, Ctrl, Alt, a mouse button) is down.
int16_t GetKeyState(int vk);
bool GetCursorPos(TPoint& p);
// Moves the pointer to a screen point.
bool SetCursorPos(TPoint p);
// The pointer's screen position at the last mouse message (the cursor position before any).
bool GetMessagePos(TPoint& p);
// Hides (false) or shows (true) the pointer over the whole program: a display count, the pointer
// shows while it is 0 or more; answers the new count.
int ShowCursor(bool show);

// The form that holds the control (the control itself when it is a form); nil when none.
TCustomForm* GetParentForm(TControl* control);

}  // namespace qx
