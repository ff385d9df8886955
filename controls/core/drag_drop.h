// Dragging a value between the program's own windows, without the class library's drag machinery.
// A drag carries one data value (memory-only, pointer-wide, never across processes), follows the
// mouse with its picture on a screen overlay, and talks to the window under the pointer with three
// messages, sent at once:
//   1125 drag start, when the drag begins; 1126 drag over, on every move (not 0: accepted);
//   1127 drop, when the mouse button is released;
// wParam the data, lParam the pointer's screen point ((y << 16) | (x & 0xFFFF)). A point over no
// window of ours gets no message and counts as refused.
//
// The drag begins only once the pointer has moved beyond the system's drag rectangle (SM_CXDRAG by
// SM_CYDRAG around the press) with the button held; a release before that ends it with no message.
// The pointer is hidden while the drag runs. The drag object frees itself when the drag ends.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/core/panel.h"
#include "platform/ui/overlay.h"

namespace qx {

constexpr uint32_t WM_QXDRAGSTART = 1125;
constexpr uint32_t WM_QXDRAGOVER = WM_QX_DRAGOVER;
constexpr uint32_t WM_QXDRAGDROP = WM_QX_DRAGDROP;

class TQXDragObject : public TCustomControl {
  QX_CLASS(TQXDragObject, TCustomControl)

public:
  explicit TQXDragObject(std::unique_ptr<TBitmap> image);
  ~TQXDragObject() override;

  intptr_t Data() const { return data_; }
  // The picture's top-left corner on the screen.
  TPoint Position() const { return position_; }
  TPoint CursorPoint() const { return cursor_point_; }
  TColor AcceptedColour = static_cast<TColor>(0xFF8000);
  TColor RefusedColour = clRed;
  TPoint HotSpot{0, 0};
  const TBitmap* Image() const { return image_.get(); }
  // Takes the picture over; the one held so far is freed.
  void SetImage(std::unique_ptr<TBitmap> image);
  // True once the pointer moved far enough for a drag.
  bool Dragging() const { return dragging_; }
  const TScreenOverlay& Overlay() const { return overlay_; }

  // Starts watching the pointer from its position at the last mouse message.
  void Start(intptr_t data);

  void Dispatch(TMessage& message) override;

protected:
  void CreateParams(TCreateParams& params) override;

private:
  void BeginDrag(TPoint pointer);
  void UpdateFeedback(TPoint pointer);
  void MoveTo(TPoint point);
  void Drop(TPoint pointer);
  void Finish();
  intptr_t SendDragMessage(uint32_t msg, TPoint pointer);

  intptr_t data_ = 0;
  TPoint position_{};
  TPoint cursor_point_{};
  TPoint press_point_{};
  std::unique_ptr<TBitmap> image_;
  TScreenOverlay overlay_;
  bool watching_ = false;
  bool dragging_ = false;
  bool finished_ = false;
  bool free_posted_ = false;
};

// Starts a drag with the data and picture (nil: a black 100 x 100 picture); the drag takes the
// picture over.
void StartDrag(intptr_t data, std::unique_ptr<TBitmap> image);
// The drag that runs now (watching or dragging); nil when none.
TQXDragObject* CurrentDrag();

// Panels start drags through this unit (their OnStartDrag hook); the finalization takes it back.
void DragDropInitialize();
void DragDropFinalize();

}  // namespace qx
