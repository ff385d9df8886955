// Support for the UI tests of every subsystem: an offscreen start, synthetic mouse and key input
// that takes the same translation path as real input, a clock that drives timers, fixed screen
// metrics, an answering message box and window screenshots.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"

namespace qx {

// Starts the UI once per process on the offscreen platform (unless QT_QPA_PLATFORM names
// another); later calls do nothing. The UI stays until the process ends.
void StartUIForTests();

// Clears Application->Terminated() after a test that terminated the loop (declared in forms.h).
void ResetTerminatedForTests();

enum TMouseAction : uint8_t { maMove, maDown, maUp, maClick, maDoubleClick, maWheel };

// Mouse input at a client point of the control's window (the window is made when missing).
// maClick is down and up, maDoubleClick two clicks; maWheel turns by wheel_delta (120 a notch).
void SendMouse(TWinControl* control, TMouseAction action, TPoint client_point, TShiftState shift = {},
               TMouseButton button = mbLeft, int wheel_delta = 0);

// A key pressed and released on the focused window with a Latin layout; text is what the key
// types (the empty text for keys that type nothing; a Ctrl+letter types its control character).
void SendKey(uint16_t vk, TShiftState shift = {}, const std::string& text = "");
// The modifier keys the keyboard state (GetKeyState, KeyboardStateToShiftState) reports as held
// until the next input says otherwise: a key held down between the key events of a test.
void SetHeldModifiersForTests(TShiftState shift);
// A key as a non-Latin layout reports it: the layout's character and the key's native scan code
// (the X11 key code; 0 when unknown).
void SendLayoutKey(char32_t layout_char, uint32_t native_scan_code, TShiftState shift = {},
                   const std::string& text = "");

// A fake platform clock for the scope; Advance moves it and fires the timers that fall due, in
// due order, each at its own moment, then handles the pending messages. Timers still running at
// the end of the scope continue on the real clock, one interval from then.
class TUITestClock {
public:
  TUITestClock();
  ~TUITestClock();
  TUITestClock(const TUITestClock&) = delete;
  TUITestClock& operator=(const TUITestClock&) = delete;
  void Advance(uint32_t ms);
  TFakeClock& Clock() { return clock_; }

private:
  TFakeClock clock_;
  std::optional<TScopedClock> scope_;
};

// Fixes the screen size and work area that TScreen and the hooks answer; a changed work area
// raises the change signal. ResetScreenMetrics returns to the window system's.
void SetScreenMetrics(const TRect& screen, const TRect& work_area);
void ResetScreenMetrics();

// Answers message boxes instead of showing them (nil: show them).
void SetMessageBoxResponder(
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> responder);

// Lets the window system's own message box (the one shown when no responder and no handler
// answers) show, calls the handler with its button captions in order, and presses the button whose
// 0-based index the handler returns. A picture path keeps a PNG of the box as it showed. Nil: the
// box waits for the user.
void SetMessageBoxShownHandler(std::function<int(const std::vector<std::string>& captions)> handler,
                               const std::string& picture_path = "");

// Called with the outermost window each time a popup menu has opened, inside Popup and before its
// loop; the handler drives the menu (SendMouse, SendKey) and must close it. Nil: no handler.
void SetPopupMenuShownHandler(std::function<void(TCustomControl* window)> handler);

// The next dialog of the window system itself (colour, font) that opens is closed from inside its
// modal loop with Ok (accept) or Cancel, leaving its value as it was opened on.
void AnswerNextSystemDialog(bool accept);

// The text the window system's hint window shows now (lines broken by "\n"); "" when it is hidden.
std::string ShownHintText();

// The control whose top-level window the control's own top-level window stays above (its transient
// parent in the window system); nil when it has none.
TWinControl* WindowOwner(TWinControl* control);
// The size of the icon the window system shows for the control's top-level window; (0, 0) for none.
TSize WindowIconSize(TWinControl* control);

// The folder that tests write pictures to: $QX_TEST_OUTPUT_DIR, else "test-output" in the current
// folder; made when missing.
std::string TestOutputDir();
// The pixels the window system shows for the control's window now (after handling what is
// pending); false when they cannot be read.
bool GrabWindowPixels(TWinControl* control, TBitmap& out);
// A screenshot of the control's window into a PNG file; false on failure.
bool SaveWindowScreenshot(TWinControl* control, const std::string& path);

// The window system's own queued call, the peer that benchmarks hold the message loop against:
// the call runs when Qt's event loop next handles its events (ProcessQueuedCalls, or the loop).
void QueueCall(std::function<void()> call);
// Handles Qt's pending events once, queued calls among them.
void ProcessQueuedCalls();

// The window system's own two-column table of texts, the peer that benchmarks hold the property
// inspector against: shown (made on first use, width x height), emptied and filled with the rows
// (caption, value), then laid out. FreePeerTable frees it.
void FillPeerTable(const std::vector<std::pair<std::string, std::string>>& rows, int width, int height);
void FreePeerTable();

}  // namespace qx
