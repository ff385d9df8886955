/*
 * Forwards user-interface requests from lower layers to the functions held in one process-wide
 * table, which the setter and the scoped guard replace as a whole. Each wrapper reads the table
 * anew, so a replacement takes effect at the next call. Nothing here locks, so the table may
 * change only while no other thread is using it.
 */
#include "platform/ui_hooks.h"

#include <utility>

namespace qx {

namespace {

// Built at the first call, so initialisers of static objects elsewhere can already use the table.
TUIHooks& Hooks() {
  static TUIHooks hooks;
  return hooks;
}

}  // namespace

void SetUIHooks(TUIHooks hooks) { Hooks() = std::move(hooks); }

const TUIHooks& UIHooks() { return Hooks(); }

// The old table moves into previous_ as the new one goes in. Nested scopes must end innermost
// first, since each puts back the table it found.
TScopedUIHooks::TScopedUIHooks(TUIHooks hooks) : previous_(std::exchange(Hooks(), std::move(hooks))) {}

TScopedUIHooks::~TScopedUIHooks() { Hooks() = std::move(previous_); }

void ProcessPendingMessages() {
  if (Hooks().ProcessPendingMessages) Hooks().ProcessPendingMessages();
}

int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return Hooks().ShowMessageBox ? Hooks().ShowMessageBox(text, caption, flags) : 0;
}

std::string UIClipboardGetText() { return Hooks().GetClipboardText ? Hooks().GetClipboardText() : std::string(); }

void UIClipboardSetText(const std::string& text) {
  if (Hooks().SetClipboardText) Hooks().SetClipboardText(text);
}

void UIClipboardPutData(uint32_t format, const void* data, size_t size) {
  if (Hooks().ClipboardPutData) Hooks().ClipboardPutData(format, data, size);
}

bool UIScreenWorkArea(TRect& r) { return Hooks().ScreenWorkArea && Hooks().ScreenWorkArea(r); }

bool UIScreenSize(TSize& size) { return Hooks().ScreenSize && Hooks().ScreenSize(size); }

bool UICursorPos(TPoint& p) { return Hooks().CursorPos && Hooks().CursorPos(p); }

bool UIKeyIsDown(int virtual_key) { return Hooks().KeyIsDown && Hooks().KeyIsDown(virtual_key); }

void UIActivateMainWindow() {
  if (Hooks().ActivateMainWindow) Hooks().ActivateMainWindow();
}

void UIPostCharMessage(TWindowId window, char32_t ch) {
  if (Hooks().PostCharMessage) Hooks().PostCharMessage(window, ch);
}

std::string UIWallpaperPath() { return Hooks().WallpaperPath ? Hooks().WallpaperPath() : std::string(); }

void UINotifyInfo(const std::string& text, const std::string& caption) {
  if (Hooks().NotifyInfo) Hooks().NotifyInfo(text, caption);
}

}  // namespace qx
