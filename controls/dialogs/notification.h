// The notification window: one non-modal top-level popup in the lower left corner of the desktop
// work area, showing an image, a title and a message, that counts down its display time and hides
// itself. It never takes the focus. While the mouse rests on it the countdown pauses; a press on it
// hides it. A second notification while one shows replaces the texts and starts the countdown
// again; hiding releases the window, so the next notification makes a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/widgets/small_widgets.h"
#include "platform/ui/timers.h"

namespace qx {

class TQXPopupWindow : public TQXCustomPanel {
  QX_CLASS(TQXPopupWindow, TQXCustomPanel)

public:
  explicit TQXPopupWindow(TComponent* owner);
  ~TQXPopupWindow() override;

  TTimer* Timer() const { return timer_; }
  int32_t TickCount() const { return tick_count_; }
  TQXLabel* ImagePanel() const { return image_panel_; }
  TQXLabel* TitlePanel() const { return title_panel_; }
  TQXLabel* MessagePanel() const { return message_panel_; }
  TQXProgressBar* CountdownBar() const { return countdown_bar_; }
  uint32_t DisplayTime = 2000;
  HWND FocusedWindow() const { return focused_window_; }

  // Places the window in the lower left corner of the work area at its minimal size and starts
  // the countdown, without taking the focus.
  void ShowWindow();
  // Stops the countdown, hides the window, releases it and gives the focus back.
  void HideWindow();

  void WndProc(TMessage& message) override;

protected:
  void CreateParams(TCreateParams& params) override;

private:
  void TimerTick();
  bool MouseInside();
  // A press on the window or any of its parts hides it.
  void HookPress(TQXCustomPanel* part);

  TTimer* timer_ = nullptr;
  int32_t tick_count_ = 0;
  TQXLabel* image_panel_ = nullptr;
  TQXLabel* title_panel_ = nullptr;
  TQXLabel* message_panel_ = nullptr;
  TQXProgressBar* countdown_bar_ = nullptr;
  HWND focused_window_ = 0;
};

// The notification window while one exists, else nil.
TQXPopupWindow* NotificationWindow();

// Non-modal; return at once. The first one makes the window (owned by and parented to the main
// window), later ones reuse it while it shows.
void ShowNotification(const std::string& message, const std::string& caption, const std::string& image_address);
void NotifyError(const std::string& message, const std::string& caption);
void NotifyWarning(const std::string& message, const std::string& caption);
void NotifyInfo(const std::string& message, const std::string& caption);

}  // namespace qx
