// Internal to the UI layer: what its units share about windows, the message queue, painting and
// timers. Window-system objects stay inside the .cpp files; this header names none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include <memory>

namespace qx {

class TBitmap;
class TTimer;

namespace ui_internal {

// --- windows (window_host.cpp) ---
// Makes the window of control from params; the window of params.WndParent (or none) holds it.
TWindowImpl* CreateWindowImpl(TWinControl* control, const TCreateParams& params);
// Detaches the window from its control and frees it (later when it is inside its own event).
void DestroyWindowImpl(TWindowImpl* window);
void WindowSetGeometry(TWindowImpl* window, const TRect& bounds);
void WindowSetVisible(TWindowImpl* window, bool visible);
void WindowSetEnabled(TWindowImpl* window, bool enabled);
void WindowSetZOrder(TWindowImpl* window, bool topmost);
// Queues a repaint of r (the whole window when r is nil).
void WindowInvalidate(TWindowImpl* window, const TRect* r);
// Paints what is pending at once.
void WindowUpdate(TWindowImpl* window);
TPoint WindowScreenOrigin(TWindowImpl* window);
void WindowSetFocus(TWindowImpl* window);
void WindowSetTitle(TWindowImpl* window, const std::string& title);
// The window's icon from a bitmap; nil removes it.
void WindowSetIcon(TWindowImpl* window, const TBitmap* icon);
void WindowSetMinimumSize(TWindowImpl* window, int width, int height);
void WindowInvalidateRects(TWindowImpl* window, const std::vector<TRect>& rects);
// Moves the window's pixels (only inside r, children staying, when r is given).
void WindowScroll(TWindowImpl* window, int dx, int dy, const TRect* r);
bool WindowVisible(TWindowImpl* window);
uint32_t WindowStyle(TWindowImpl* window, bool extended);
void WindowSetStyle(TWindowImpl* window, bool extended, uint32_t value);
// Limits the window's shape to the rectangles (nil: the whole window).
void WindowSetMask(TWindowImpl* window, const std::vector<TRect>* rects);
// The rectangles of the window's shape; false when the window has none (or no window exists).
bool WindowGetMask(TWindowImpl* window, std::vector<TRect>& rects);
// Applies a cursor shape to the window.
void WindowSetCursor(TWindowImpl* window, HCURSOR cursor);
void WindowGrabMouse(TWindowImpl* window, bool grab);
// The window-system widget of a window (opaque), nil without one.
void* WindowWidget(TWindowImpl* window);
// The control whose window a window-system widget (opaque) is, or holds; nil for none.
TWinControl* WidgetControl(void* widget);
// The window of the control under a screen point (own windows only).
TWinControl* WindowAtScreenPoint(TPoint p);

// The installed family a font of that (Windows) name is drawn with (canvas.cpp).
std::string ScreenFontFamily(const std::string& name);

// Visible screen overlays over the point are hidden (overlay.cpp); false when there was none.
bool HideOverlaysAt(TPoint p);
// Shows the overlays HideOverlaysAt hid.
void RestoreOverlays();

// --- handles and the queue (window_host.cpp) ---
HWND RegisterHandle(TWinControl* control);
HWND RegisterHandle(std::function<void(TMessage&)> proc);
void UnregisterHandle(HWND hwnd);
// A window handle's control is gone: capture, focus and the mouse control forget it.
void ForgetWindow(HWND hwnd);
bool QueueEmpty();
size_t QueueSize();
// Runs the window system's event loop once; wait blocks until something arrives.
void PumpEvents(bool wait);
void StartPump();
// Drops the queue and frees what waits to be freed.
void StopPump();
// The modifier keys of the last input (MK_SHIFT, MK_CONTROL, 0x20 for Alt), and setting them.
uint32_t LiveModifierKeys();
void SetLiveModifiers(uint32_t keys);
// While set, every key message goes to the interceptor first (WM_KEYDOWN or WM_KEYUP and the
// virtual key); true swallows the key, characters included. An open popup menu takes the keys so.
void SetKeyInterceptor(std::function<bool(uint32_t msg, uint16_t vk)> interceptor);
// Called with the outermost window each time a popup menu has opened (menus.cpp); tests drive the
// menu from there.
void SetPopupMenuShownHandler(std::function<void(TCustomControl* window)> handler);
// Handles exceptions at every entry from the window system.
void HandleEntryException(TObject* sender);
// Runs fn at an entry from the window system: an exception goes to the application.
template <class F>
void Guarded(TObject* sender, F&& fn) {
  try {
    fn();
  } catch (...) {
    HandleEntryException(sender);
  }
}

// --- painting (canvas.cpp) ---
// The paint in progress on a window: a window-system painter (opaque) and the update rectangle.
struct TPaintContext {
  void* painter = nullptr;
  TRect update_rect;
  HWND hwnd = 0;
  // The update region as rectangles.
  std::vector<TRect> update_rects;
};
// The innermost paint in progress, nil outside paint handlers.
TPaintContext* CurrentPaint();
void PushPaint(TPaintContext* context);
void PopPaint();
// Binds a control canvas to the paint in progress for the time of Paint, and unbinds it.
void CanvasBeginPaint(TCanvas* canvas, TPaintContext* context);
void CanvasEndPaint(TCanvas* canvas);
// Fills r of the paint in progress with a colour (the erase of the background).
void PaintFill(TPaintContext* context, const TRect& r, TColor color);
// A canvas for a window control: metrics only outside its paint.
std::unique_ptr<TCanvas> MakeControlCanvas(TCustomControl* control);

// --- timers (timers.cpp) ---
void TimerArmed(TTimer* timer);
void TimerDisarmed(TTimer* timer);
// The armed timer due first; nil when none.
TTimer* NextDueTimer();
// Every armed timer is due one interval from now (after the clock was exchanged).
void RestartTimers();
// The clock is a test clock: timers wait for the test to advance it.
bool TestClockInstalled();

// --- hover hints (application.cpp) ---
// The pointer moved to a screen point over the program's windows (ended: it left them all).
void HintPointerAt(TPoint screen_point);
void HintPointerGone();
// A button, wheel or key: the hover hint goes, and the control under the pointer shows none
// until the pointer has been over another one.
void HintInputSeen();

// --- screen, message boxes (application.cpp) ---
using TMessageBoxResponder = std::function<int(const std::string&, const std::string&, uint32_t)>;
void SetMessageBoxResponder(TMessageBoxResponder responder);
// Called with the button captions of each window-system box once it shows; answers the 0-based
// button to press (any other number closes the box unanswered). A picture path saves the box first.
using TMessageBoxShownHandler = std::function<int(const std::vector<std::string>& captions)>;
void SetMessageBoxShownHandler(TMessageBoxShownHandler handler, std::string picture_path);
void SetScreenOverride(bool active, const TRect& screen, const TRect& work_area);
void NotifyWorkAreaChanged();
// The forms that exist, in creation order.
std::vector<TCustomForm*>& AllForms();

}  // namespace ui_internal
}  // namespace qx
