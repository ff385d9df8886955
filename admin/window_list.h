// The desktop's window list: a pop-up menu of the open internal windows (Ctrl+Alt+0, also on the
// session's tool bar) and switching in the manner of Alt+Tab: while Ctrl is held each Ctrl+Tab
// moves the selection in a small list of windows, and releasing Ctrl activates the chosen one.
//
// A window is listed when its caption is not empty, front first (the form manager's order). A
// window that a modal loop (or its own state) disabled shows disabled in the menu and without a
// number, and is left out of the switch list; the first ten enabled windows are numbered "1. " to
// "10. ". Whether Ctrl is still held is polled every 50 ms through the keyboard state
// (KeyboardStateToShiftState), not learnt from a key-up message.
//
// Main thread only.
#pragma once

#include <vector>

#include "controls/core/internal_form.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXPopupMenu;
class TQXTree;
class TTimer;

// The windows the list shows, front first: every form of the form manager with a caption.
std::vector<TQXCustomForm*> ListedWindows();
// Whether the window is held disabled (by a modal loop or its own state).
bool WindowLocked(TQXCustomForm* form);

class TSwitchWindowDialog : public TQXSimpleForm {
  QX_CLASS(TSwitchWindowDialog, TQXSimpleForm)

public:
  explicit TSwitchWindowDialog(TComponent* owner);

  TQXTree* Tree() const { return tree_; }
  // The window of the selected item; nil without one.
  TQXCustomForm* SelectedWindow() const;
  // The next item selected, wrapping after the last; the first when none is.
  void SelectNext();

  // One item per enabled listed window, the first selected, the size fitted to the list.
  void BeforeShow() override;

private:
  TQXTree* tree_;
};

class TWindowListPlugin : public TCoreClientPlugin {
  QX_CLASS(TWindowListPlugin, TCoreClientPlugin)

public:
  explicit TWindowListPlugin(TCustomApplication* application);
  ~TWindowListPlugin() override;

  TQXAction* MenuAction() const { return menu_action_; }
  TQXAction* SwitchAction() const { return switch_action_; }
  TQXPopupMenu* WindowMenu() const { return menu_; }
  // The open switch list; nil otherwise.
  TSwitchWindowDialog* SwitchDialog() const { return switch_dialog_; }
  TTimer* PollTimer() const { return timer_; }

  // The menu action on the session's tool bar.
  void SessionStarted() override;

  // The menu filled anew from the listed windows.
  void BuildWindowMenu();
  // The menu built and popped up at the invoking component's target point, else at the centre of
  // the desktop's work area.
  void ShowWindowMenu();
  // Opens the switch list on the first press (the main panel disabled meanwhile), and moves its
  // selection on every press.
  void SwitchWindow();
  // The timer's look at the keyboard: once Ctrl is up the list closes, the main panel is enabled
  // again and the chosen window gets the focus.
  void PollControlKey();

private:
  TQXAction* menu_action_;
  TQXAction* switch_action_;
  TQXPopupMenu* menu_;
  TTimer* timer_;
  TSwitchWindowDialog* switch_dialog_ = nullptr;
};

// The unit "DP_WindowList": the plug-in.
void WindowListInitialize();

}  // namespace qx
