/*
 * Maps a kind and name to a system cursor and keeps its handle loaded. A real change of either
 * goes through Changed, which reloads the handle, refreshes the pointer and then informs the
 * panel.
 */
#include "controls/core/cursor.h"

#include "controls/core/panel.h"

namespace qx {

TQXCursor::TQXCursor(TWinControl* control) : control_(control) { handle_ = LoadCursor(CursorId(kind_, name_)); }

TQXCursor::~TQXCursor() = default;

// The name matters for kind 0 only; kind 1 and unknown kinds end at the default arrow.
uint32_t TQXCursor::CursorId(uint8_t kind, const std::string& name) {
  switch (kind) {
    case 0:
      if (name == "sizew") return IDC_SIZEWE;
      if (name == "sizeh") return IDC_SIZENS;
      if (name == "hand") return IDC_HAND;
      if (name == "help") return IDC_HELP;
      return IDC_ARROW;
    case 2: return IDC_HAND;
    case 3: return IDC_SIZEALL;
    case 4: return IDC_SIZEWE;
    case 5: return IDC_SIZENS;
    case 6: return IDC_SIZENWSE;
    case 7: return IDC_SIZENESW;
    default: return IDC_ARROW;
  }
}

void TQXCursor::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  Changed();
}

void TQXCursor::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Changed();
}

void TQXCursor::Changed() {
  Reload();
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(control_)) panel->CursorChanged();
}

void TQXCursor::Reload() {
  handle_ = LoadCursor(CursorId(kind_, name_));
  if (control_ == nullptr || !control_->HandleAllocated()) return;
  const HWND hwnd = control_->Handle();
  TPoint pointer;
  const bool under_pointer = GetCursorPos(pointer) && WindowFromPoint(pointer) == hwnd;
  // Asks the window to set its cursor now; otherwise the old shape would stay until the next mouse
  // move.
  if (under_pointer || GetCapture() == hwnd) SendMessage(hwnd, WM_SETCURSOR, hwnd, HTCLIENT);
}

}  // namespace qx
