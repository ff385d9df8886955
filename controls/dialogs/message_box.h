// Message boxes: the modal box with an image, a text, a chosen set of buttons (button set bits of
// dialogs.h) and an optional countdown that closes it by itself, and the short forms for errors,
// questions and information. Escape, the header's close button and the countdown give 2; Ctrl+Enter
// is Ok when the box shows Ok; a plain Enter presses nothing.
//
// The countdown runs on a 100 ms timer and counts only the time the mouse pointer spends outside
// the box; the bar at the box's left shrinks with it.
//
// The unit's start-up installs these boxes behind the platform's message box (the hook the lower
// subsystems call, and the application's error box) and the notification window as the control
// library's notification hook.
#pragma once

#include <cstdint>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "platform/ui/timers.h"

namespace qx {

// Where dialogs, message boxes and notifications open: the window set here, else the client
// panel of the application's main form (the panel that holds the desktop), else the main form;
// nil without one.
TWinControl* MainWindow();
void SetMainWindow(TWinControl* window);

class TQXMessageBox : public TQXCustomDialog {
  QX_CLASS(TQXMessageBox, TQXCustomDialog)

public:
  explicit TQXMessageBox(TComponent* owner);

  TQXImagePanel* ImagePanel() const { return image_panel_; }
  TQXImagePanel* TextPanel() const { return text_panel_; }
  // 0: no countdown.
  int32_t AutoCloseMs = 0;
  TTimer* Timer() const { return timer_; }
  int32_t Elapsed() const { return elapsed_; }
  TQXProgressBar* CountdownBar() const { return countdown_bar_; }
  TQXCheckBox* DontAskCheckBox() const { return dont_ask_check_box_; }

  void BeforeShow() override;

private:
  void TimerTick();

  TQXImagePanel* image_panel_ = nullptr;
  TQXImagePanel* text_panel_ = nullptr;
  TTimer* timer_ = nullptr;
  uint32_t last_tick_ = 0;
  int32_t elapsed_ = 0;
  TQXProgressBar* countdown_bar_ = nullptr;
  TQXCheckBox* dont_ask_check_box_ = nullptr;
};

// Runs a message box modally and answers its modal result. With a target the box shows next to
// it, else in the centre of its parent. The box is freed however the call ends.
int32_t ShowMessageBox(const std::string& image_address, const std::string& caption, const std::string& message,
                       uint8_t buttons, TComponent* target = nullptr, int32_t auto_close_ms = 0);
void ShowError(const std::string& message, const std::string& caption);
// True when Yes was pressed.
bool Confirm(const std::string& caption, const std::string& message, TComponent* target = nullptr);
void ShowInfo(const std::string& caption, const std::string& message, int32_t auto_close_ms = 0);

// The unit's start-up and finalization (the hooks above, and the information notification of the
// platform's UI hooks, through which the layers below show one).
void MessageBoxesInitialize();
void MessageBoxesFinalize();

}  // namespace qx
