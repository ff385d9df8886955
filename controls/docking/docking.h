// Docking. A dockable panel (TDockingPanel) lives either docked in a dock host (TDockHostPanel, a
// strip along an edge of the main window's desktop panel, holding its panels in the slot layout of
// its slot panel) or floating in a small internal window (TDockWindow) on that desktop panel.
//
// A docked panel is torn off by a left drag with Shift held: the drag starts as a mouse move of the
// panel along its host; once the pointer is more than 20 pixels out of the panel's client rectangle
// the panel floats and the drag goes on as a move of its window. While a floating window moves, the dock manager
// (TDockMan) looks every 100 ms for the nearest host within distance 50 (the first registered on a
// tie) while Shift is held and shows a blue placeholder in it; the window docks there when the move
// ends, else it stays where it was dropped. A floating window's close button only hides its panel;
// the window goes when its panel docks.
//
// A host with AutoHide leaves its layout, clings to its parent's nearest edge and shows its slot
// panel only while the pointer is inside it or less than 3 pixels away (checked every 100 ms).
//
// The floating windows' parent is the program's main panel, named by the provider the runtime sets
// at start (SetMainPanelProvider). The one dock manager is made by DockingInitialize and freed by
// DockingFinalize; hosts register in their constructor and unregister in their destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/internal_form.h"
#include "controls/widgets/popup_menu.h"
#include "platform/ui/timers.h"

namespace qx {

class TDockHostPanel;
class TDockWindow;

// Distance of two rectangles as docking measures it: RectDistance truncated to an integer (every
// overlap counts 0, touching 1, apart 1 + the gap between the nearest edges).
int32_t DockDistance(const TRect& r1, const TRect& r2);
// The host a window at window_rect is offered to: the index of the nearest of host_rects within
// distance 50, the first on equal distance; -1 when none is that near.
int32_t NearestDockHost(const std::vector<TRect>& host_rects, const TRect& window_rect);
// An auto-hidden host opens while the pointer is inside its screen rectangle or less than 3
// pixels away from it (distance below 4, the pointer taken as an empty rectangle).
bool PointerOpensHost(TPoint pointer, const TRect& host_rect);

// The panel floating windows are made children of; nil without a provider or a main panel.
void SetMainPanelProvider(std::function<TQXCustomPanel*()> provider);
TQXCustomPanel* MainPanel();

// The panel inside a host that holds the docked panels in the host's slot layout. A dockable panel
// made its child joins that layout and takes the host's orientation.
class TQXSlotPanel : public TQXPanel {
  QX_CLASS(TQXSlotPanel, TQXPanel)

public:
  explicit TQXSlotPanel(TComponent* owner) : TQXPanel(owner) {}
  TDockHostPanel* Host() const { return host_; }

  void Dispatch(TMessage& message) override;
  void DoClick(const TClickInfo& info) override;

private:
  friend class TDockHostPanel;
  TDockHostPanel* host_ = nullptr;
};

class TDockHostPanel : public TQXCustomPanel {
  QX_CLASS(TDockHostPanel, TQXCustomPanel)

public:
  explicit TDockHostPanel(TComponent* owner);
  ~TDockHostPanel() override;

  // 0 horizontal (docked panels side by side), 1 vertical (one above the other).
  uint8_t Orientation() const { return orientation_; }
  void SetOrientation(uint8_t value);
  const std::string& DockName() const { return dock_name_; }
  void SetDockName(const std::string& name) { dock_name_ = name; }
  TQXSlotPanel* SlotPanel() const { return slot_panel_; }
  TQXLayout* SlotLayout() const { return slot_layout_; }

  bool AutoHide() const { return auto_hide_; }
  void SetAutoHide(bool value);
  // The handler of AutoHideAction.
  void ToggleAutoHide();
  TQXAction* AutoHideAction() const { return auto_hide_action_; }
  TTimer* AutoHideTimer() const { return auto_hide_timer_.get(); }
  // Where the host stood while AutoHide has taken it out of its layout; nil otherwise.
  TQXLayout* SavedLayout() const { return saved_layout_; }
  int32_t SavedIndex() const { return saved_index_; }
  // Opens the host's context menu (AutoHideAction) at a screen point.
  void ShowContextMenu(TPoint screen_point);

  // The preview of a floating window offered to this host: a blue placeholder in the slot layout
  // as large as the window's panel, made by ShowPreview and freed by RemovePreview.
  TDockWindow* HoverWindow() const { return hover_window_; }
  TQXPanel* Placeholder() const { return placeholder_; }
  TTimer* PreviewTimer() const { return preview_timer_.get(); }
  void ShowPreview(TDockWindow* window);
  void RemovePreview();

  // The record holds "AutoHide" only; a record without it turns AutoHide off.
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  TWinControl* GetChildHost() override;
  void DoClick(const TClickInfo& info) override;

private:
  void ApplyAutoHide();
  void AutoHideTick(TObject* sender);

  uint8_t orientation_ = 0;
  TDockWindow* hover_window_ = nullptr;
  TQXLayout* slot_layout_ = nullptr;
  std::unique_ptr<TTimer> preview_timer_;
  TQXPanel* placeholder_ = nullptr;
  std::string dock_name_;
  bool auto_hide_ = false;
  TQXAction* auto_hide_action_ = nullptr;
  std::unique_ptr<TTimer> auto_hide_timer_;
  TQXSlotPanel* slot_panel_ = nullptr;
  TQXLayout* saved_layout_ = nullptr;
  int32_t saved_index_ = 0;
  TQXPopupMenu* context_menu_ = nullptr;
};

// A panel that docks into hosts and floats in its own window. Docked: its parent is a host's slot
// panel. Floating: FloatWindow is set and its parent is that window's client panel. DockTo and
// MakeFloating move it between the two, each ending with DockChanged.
class TDockingPanel : public TQXCustomPanel {
  QX_CLASS(TDockingPanel, TQXCustomPanel)

public:
  explicit TDockingPanel(TComponent* owner) : TQXCustomPanel(owner) {}
  ~TDockingPanel() override;

  // Copied from the host when docked.
  uint8_t Orientation() const { return orientation_; }
  virtual void SetOrientation(uint8_t value) { orientation_ = value; }
  TDockWindow* FloatWindow() const { return float_window_; }
  const std::string& Caption() const { return caption_; }
  // Also the floating window's caption.
  void SetCaption(const std::string& text);

  // A floating panel's window is closed (released); nil does nothing.
  void DockTo(TDockHostPanel* host);
  // The new window; nil when the panel floats already.
  TDockWindow* MakeFloating();
  // The host whose slot panel (or the host itself) is the parent; nil.
  TDockHostPanel* GetHost() const;
  bool IsDocked() const { return GetHost() != nullptr; }
  // Floating only: the window's client area takes the screen rectangle (a hidden window takes it
  // once it shows, when its header and client are measured).
  void SetFloatingBounds(const TRect& rect);

  // Fires OnDockChanged, then gives the floating window the caption.
  virtual void DockChanged(intptr_t param);
  void SetEnabled(bool value) override;

  std::function<void(TObject* sender, intptr_t param)> OnDockChanged;

  void ShowingChanged() override;

protected:
  void VisibleChanging() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  friend class TDockWindow;

  uint8_t orientation_ = 0;
  TDockWindow* float_window_ = nullptr;
  std::string caption_;
  // A Shift press waiting for the drag detection, and the client point it grabbed.
  bool press_pending_ = false;
  bool tearing_ = false;
  TPoint grab_point_{};
  TPoint press_screen_{};
  bool bounds_pending_ = false;
  TRect pending_bounds_{};
};

// The internal window a floating panel lives in: a narrow header with a small caption and a close
// button, the panel below it in a column layout. Moving it drives the dock manager.
class TDockWindow : public TQXForm {
  QX_CLASS(TDockWindow, TQXForm)

public:
  explicit TDockWindow(TComponent* owner);
  ~TDockWindow() override;

  TQXLayout* DockLayout() const { return dock_layout_; }
  TDockingPanel* DockedPanel() const { return docked_panel_; }

  void SizingStarted() override;
  void SizingEnded() override;

private:
  friend class TDockingPanel;
  TQXLayout* dock_layout_ = nullptr;
  TDockingPanel* docked_panel_ = nullptr;
};

class THostRec : public TObject {
public:
  explicit THostRec(TDockHostPanel* host) : Host(host) {}
  TDockHostPanel* Host;
  // Taken when a move starts.
  TRect ScreenRect{};
};

class TDockMan : public TObject {
public:
  TDockMan() = default;
  ~TDockMan() override;
  TDockMan(const TDockMan&) = delete;
  TDockMan& operator=(const TDockMan&) = delete;

  void RegisterHost(TDockHostPanel* host);
  void UnregisterHost(TDockHostPanel* host);
  int32_t GetHostCount() const { return static_cast<int32_t>(hosts_.size()); }
  // 0-based in registration order.
  TDockHostPanel* GetHost(int32_t index) const { return hosts_.at(static_cast<size_t>(index))->Host; }
  // The host whose DockName equals the name exactly; nil.
  TDockHostPanel* FindHost(const std::string& name) const;

  // The window's move started: the hosts' screen rectangles are taken and the 100 ms tick runs.
  void BeginDrag(TDockWindow* window);
  // The move ended: with a target the window's panel docks there.
  void EndDrag();
  // The host offered the window now (nil: none); its preview follows.
  void SetTarget(TDockHostPanel* host);
  // A window going away mid-move: the move ends without docking.
  void ForgetWindow(TDockWindow* window);

  TDockWindow* DragWindow() const { return drag_window_; }
  TDockHostPanel* Target() const { return target_; }
  TTimer* DragTimer() const { return drag_timer_.get(); }
  const THostRec& GetHostRec(int32_t index) const { return *hosts_.at(static_cast<size_t>(index)); }

private:
  void DragTick(TObject* sender);

  std::vector<std::unique_ptr<THostRec>> hosts_;
  TDockWindow* drag_window_ = nullptr;
  std::unique_ptr<TTimer> drag_timer_;
  TDockHostPanel* target_ = nullptr;
};

// The one dock manager; nil outside DockingInitialize ... DockingFinalize.
TDockMan* DockMan();
void DockingInitialize();
void DockingFinalize();

}  // namespace qx
