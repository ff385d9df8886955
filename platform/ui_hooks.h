// Hooks through which code below the UI layer reaches the user interface: pending messages, a
// message box, the clipboard, the screen, the cursor, the keyboard, the main window and the
// information notification.
//
// The UI layer installs its implementations once at start-up, before other threads run; tests
// install recorders with TScopedUIHooks. Without an installed hook every call is a no-op or
// answers empty, zero or false, so headless runs and the lower subsystems' tests need no UI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qx {

// The class library's point, size and rectangle (right and bottom exclusive).
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TSize&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};

// Virtual-key codes of the keys whose state is asked.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;  // Alt

// A window as the lower layers know it: an opaque id handed out by the UI layer.
using TWindowId = uintptr_t;

struct TUIHooks {
  // Runs the handlers of queued UI messages; the UI layer ignores calls off the main thread.
  std::function<void()> ProcessPendingMessages;
  // A modal message box; answers the button pressed (the class library's IDOK, IDYES, ...).
  std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> ShowMessageBox;
  std::function<std::string()> GetClipboardText;
  std::function<void(const std::string& text)> SetClipboardText;
  // A block of a numbered clipboard format other than text.
  std::function<void(uint32_t format, const void* data, size_t size)> ClipboardPutData;
  std::function<bool(TRect& r)> ScreenWorkArea;
  std::function<bool(TSize& size)> ScreenSize;
  std::function<bool(TPoint& p)> CursorPos;
  std::function<bool(int virtual_key)> KeyIsDown;
  std::function<void()> ActivateMainWindow;
  // Posts one character message (the character's code) to the window.
  std::function<void(TWindowId window, char32_t ch)> PostCharMessage;
  // The desktop wallpaper file, empty when there is none.
  std::function<std::string()> WallpaperPath;
  // The non-modal information notification (the control library's window); returns at once.
  std::function<void(const std::string& text, const std::string& caption)> NotifyInfo;
};

// Replaces every hook at once (unset members mean "no UI").
void SetUIHooks(TUIHooks hooks);
const TUIHooks& UIHooks();

// Installs hooks for a scope and puts the previous ones back at its end (tests).
class TScopedUIHooks {
public:
  explicit TScopedUIHooks(TUIHooks hooks);
  ~TScopedUIHooks();
  TScopedUIHooks(const TScopedUIHooks&) = delete;
  TScopedUIHooks& operator=(const TScopedUIHooks&) = delete;

private:
  TUIHooks previous_;
};

void ProcessPendingMessages();
// 0 without a UI.
int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags = 0);
std::string UIClipboardGetText();
void UIClipboardSetText(const std::string& text);
void UIClipboardPutData(uint32_t format, const void* data, size_t size);
// False (and r or p untouched) without a UI.
bool UIScreenWorkArea(TRect& r);
bool UIScreenSize(TSize& size);
bool UICursorPos(TPoint& p);
bool UIKeyIsDown(int virtual_key);
void UIActivateMainWindow();
void UIPostCharMessage(TWindowId window, char32_t ch);
std::string UIWallpaperPath();
void UINotifyInfo(const std::string& text, const std::string& caption);

}  // namespace qx
