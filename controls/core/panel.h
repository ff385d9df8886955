// TQXCustomPanel: the base of every own windowed control. It paints itself wholly through the skin
// of its skin kind (the window background is never erased by the system), carries a 32-bit option
// set, a 16-bit state, a skin state, a properties object, a named cursor and three signals (click,
// bounds, font), and saves its settings by name into a field record.
//
// Enabled state. The class library's Enabled of the window stays True: the panel keeps its own
// enabled state in state bit 6 and a disabled count = its own disabled state + the number of
// disabled panels around it. The disabled look (skin state bit 3) shows on the outermost disabled
// panel inside an enabled panel only. While the count is above 0 every mouse message is answered
// and dropped unless the panel holds the capture.
//
// The panel is built in floors, each with its own header: how it looks and its option and state
// bits (TPanelLook, panel_look.h), its links to layouts (TPanelLayoutLink, panel_layout_link.h),
// its size rules with mouse sizing (TPanelSizing, panel_sizing.h) and how it ends: release, destroy
// handlers and the owned object (TPanelLifetime, panel_lifetime.h); this class adds input, focus,
// the enabled state and painting.
//
// Links to the layers built on the panel (the enclosing internal form, layouts, size editors,
// actions, the caption editor, drag and drop) go through PanelHooks(), which those layers fill at
// start-up; an empty hook does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/core/cursor.h"
#include "controls/core/layout.h"
#include "controls/core/panel_lifetime.h"
#include "controls/core/qx_object.h"
#include "foundation/components/obj_maker.h"
#include "foundation/components/signals.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"

namespace qx {

// Drag over and drop (wParam the dragged data, lParam the screen point).
constexpr uint32_t WM_QX_DRAGOVER = 1126;
constexpr uint32_t WM_QX_DRAGDROP = 1127;

class TQXCustomPanel;

// What the enclosing internal form is told.
enum class TPanelFormNotice : uint8_t { FocusableChanged, VisibilityChanged, Hiding, Destroying };

struct TPanelHooks {
  // The nearest internal form around the control (itself included); nil without one.
  std::function<TWinControl*(TControl* control)> FindParentForm;
  std::function<void(TQXCustomPanel* panel, TPanelFormNotice notice)> TellForm;
  // Activates the internal form that holds the panel (a press on an unfocused panel).
  std::function<void(TWinControl* form)> ActivateForm;
  // The component an action was invoked for (GetTargetScreenPoint); nil when it is no action.
  std::function<bool(TComponent* component, TObject*& invoker)> ActionInvoker;
  // Asked when the left button goes down with the data and picture a drag would start with.
  std::function<void(TQXCustomPanel* panel, intptr_t data, TBitmap* image)> StartDrag;
  // The internal form focuses one of its controls (SetFocus and WM_SETFOCUS inside a form).
  std::function<void(TWinControl* form, TWinControl* control)> FocusInForm;
  // Whether the form previews the keys of its controls, and its key handlers.
  std::function<bool(TWinControl* form)> FormKeyPreview;
  // The panel's own shortcut actions (the action layer): true when an enabled visible action with
  // that shortcut ran.
  std::function<bool(TQXCustomPanel* panel, uint16_t key, TShiftState shift)> ExecuteShortCut;
  // A click on a panel: the action bound to it gets the panel as its target and, with execute
  // (no OnClick set), runs.
  std::function<void(TQXCustomPanel* panel, bool execute)> ActionClick;
};
TPanelHooks& PanelHooks();

class TQXCustomPanel : public TPanelLifetime {
  QX_CLASS(TQXCustomPanel, TCustomControl)

public:
  explicit TQXCustomPanel(TComponent* owner);
  ~TQXCustomPanel() override;

  int32_t DisabledCount() const { return disabled_count_; }

  // --- parts ---
  TQXProperties* Properties();
  TQXCursor* Cursor() const { return cursor_.get(); }
  TSignal* ClickSignal() const { return click_signal_; }
  TSignal* BoundsSignal() const { return bounds_signal_; }
  TSignal* FontSignal() const { return font_signal_; }
  bool AlignClient() const { return align_client_; }
  void SetAlignClient(bool value);
  // Whether the skin kind is stored ("SkinType") with the panel's record.
  bool SkinKindSaved() const { return skin_kind_saved_; }
  void SetSkinKindSaved(bool value) { skin_kind_saved_ = value; }

  // --- enabled, visible, blocking ---
  bool GetEnabled() override;
  void SetEnabled(bool value) override;
  void SetVisible(bool value);
  void SetBlocker(TQXCustomPanel* blocker);
  TQXCustomPanel* Blocker() const { return blocker_; }

  // --- painting ---
  void Invalidate() override;
  void InvalidateArea(const TRect& r);
  virtual void LockPaint(bool lock, bool repaint = true);
  TRect GetUpdateBox();
  TRect GetClientRect() override;

  // --- lifecycle (the rest in TPanelLifetime) ---
  void FreeChildren();

  // --- geometry ---
  TRect GetScreenRect();
  void SetScreenBounds(const TRect& r);
  TPoint MapPointFrom(TControl* control, TPoint p);
  void PostChar(char32_t ch);
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetParent(TWinControl* parent) override;
  void SetZOrder(bool topmost) override;

  // --- persistence ---
  virtual void SaveToRecord(TObjMaker& record);
  virtual void LoadFromRecord(TObjMaker& record);

  // --- the pointer's cursor, design selection and focus ---
  void UpdateCursor(TPoint client_point);
  void CreateSizeEditor(bool clear_others);
  void FreeSizeEditor();
  TQXCustomPanel* FindNextPanel(TWinControl* control, bool go_forward, bool children_only, bool tab_stops_only);
  void SelectNextPanel(TWinControl* control, bool go_forward, bool tab_stops_only);
  void SetFocus() override;

  // --- virtual operations of the panel ---
  virtual void FocusChanged();
  virtual void DownButtonChanged();
  virtual void CursorChanged() {}
  virtual void ShowingChanged();
  void OptionsChanged(uint32_t changed) override;
  virtual void PropertiesChanged(int32_t code);
  virtual void BoundsChanged();
  virtual TPoint GetAnchorPoint();
  virtual void DoClick(const TClickInfo& info);
  virtual void DoDblClick(const TClickInfo& info);
  virtual void HandleShortCut(uint16_t& key, TShiftState shift);
  virtual void DesignModeChanged();
  virtual TWinControl* GetChildHost() { return this; }
  // A press in design mode; true when it selected the panel and goes no further.
  virtual bool DesignMouseDown(bool is_left, bool shift_held);
  void UpdateFocusSkinState();

  bool CanFocus() override;
  bool Focused() override;

  TNotifyEvent OnBoundsChanged;
  TNotifyEvent OnFocusChanged;
  TNotifyEvent OnDownButtonChanged;
  // Sees every message first; a non-zero Result ends its processing.
  std::function<void(TObject* sender, TMessage& message)> MessageHook;

  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;

protected:
  virtual std::unique_ptr<TQXProperties> CreateProperties() { return std::make_unique<TQXProperties>(this); }
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
  void Resize() override;
  void VisibleChanging() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void AlignControls(TControl* control, TRect& rect) override;
  bool Destroying() const { return ComponentState().Contains(csDestroying); }

private:
  friend class TQXProperties;
  // The modal loop of an internal form raises and lowers its siblings' disabled counts.
  friend class TQXCustomForm;
  static void ChangeDisabledCount(TQXCustomPanel* panel, int32_t delta);
  void DisabledCountChanged();
  void InvalidateRectWithParents(const TRect& r);
  void InvalidateTransparentChildren(const TRect& r);
  TClickInfo ClickInfo(TMouseButton button, TShiftState shift, int x, int y);
  void PaintDesignGrid(TCanvas& canvas);
  bool DesignOutlineShows() const;
  void RunAlignClientRule();

  int32_t disabled_count_ = 0;
  TRect last_inner_rect_{};
  std::unique_ptr<TQXProperties> properties_;
  std::unique_ptr<TQXCursor> cursor_;
  TQXCustomPanel* blocker_ = nullptr;
  TQXCustomPanel* blocked_ = nullptr;
  TPoint pending_drag_point_{-1, -1};
  HRGN update_region_ = 0;
  TSignal* click_signal_ = nullptr;
  TSignal* bounds_signal_ = nullptr;
  TSignal* font_signal_ = nullptr;
  bool skin_kind_saved_ = false;
  bool align_client_ = false;
  int32_t paint_lock_count_ = 0;
};

// --- the panel unit's globals ---

// Every living panel, in creation order.
const std::vector<TQXCustomPanel*>& PanelRegistry();
bool DesignMode();
// Stores the switch and, when it changed, calls DesignModeChanged on every panel.
void SetDesignMode(bool value);
constexpr int32_t kDesignGridStep = 5;

// The control itself or its nearest parent that can take the focus; nil when none.
TWinControl* FindFocusableAncestor(TControl* control);
// The nearest internal form among the control and its parents (through the form hook); nil.
TWinControl* FindParentForm(TControl* control);
bool IsVisibleChain(TControl* control);
// Where popups for a component open, in screen coordinates; raises "Неизвестный компонент target"
// for a component that is no action, panel, windowed control or windowless object.
TPoint GetTargetScreenPoint(TObject* component);
// Our window under a screen point, then its child at that point; nil when none.
TWinControl* ChildWindowAtScreenPoint(TPoint screen_point);

}  // namespace qx
