/*
 * Runs one drag at a time as a hidden window that captures the mouse and deletes itself. StartDrag
 * creates the object and Start begins watching; from then on Dispatch drives it. A move past the
 * system threshold leads to BeginDrag, further moves to UpdateFeedback, and a button release to
 * Drop. A drop, a plain click and a lost capture all end in Finish, which posts the message whose
 * handler deletes the object.
 */
#include "controls/core/drag_drop.h"

#include "platform/ui/forms.h"

namespace qx {

namespace {

// The drag object frees itself through this posted message once the drag has ended.
constexpr uint32_t WM_QX_DRAGFREE = WM_USER + 2;

TQXDragObject* g_current = nullptr;

}  // namespace

TQXDragObject::TQXDragObject(std::unique_ptr<TBitmap> image) : TCustomControl(nullptr), image_(std::move(image)) {
  SetVisible(false);
  // The picture must not be null. Its size is read from image_ because the parameter is empty
  // after the move.
  SetBounds(0, 0, image_->Width(), image_->Height());
}

TQXDragObject::~TQXDragObject() {
  if (g_current == this) g_current = nullptr;
  // Only a drag destroyed midway still has an overlay to hide and a cursor to restore; Drop and
  // Finish set finished_.
  if (!finished_) {
    overlay_.Hide();
    if (dragging_) ShowCursor(true);
  }
  if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
}

void TQXDragObject::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style = WS_POPUP;
  params.WndParent = 0;
}

void TQXDragObject::SetImage(std::unique_ptr<TBitmap> image) {
  if (image == nullptr || image.get() == image_.get()) return;
  image_ = std::move(image);
  SetBounds(Left(), Top(), image_->Width(), image_->Height());
  overlay_.SetImage(*image_);
}

void TQXDragObject::Start(intptr_t data) {
  TPoint pointer;
  GetMessagePos(pointer);
  position_ = {pointer.X - HotSpot.X, pointer.Y - HotSpot.Y};
  press_point_ = pointer;
  cursor_point_ = pointer;
  data_ = data;
  watching_ = true;
  g_current = this;
  SetCapture(Handle());
}

intptr_t TQXDragObject::SendDragMessage(uint32_t msg, TPoint pointer) {
  const HWND target = WindowFromPoint(pointer);
  // Only our own windows take part; anything else is a foreign window and refuses.
  if (target == 0 || target == Handle()) return 0;
  return SendMessage(target, msg, static_cast<uintptr_t>(data_), PointToLParam(pointer.X, pointer.Y));
}

void TQXDragObject::BeginDrag(TPoint pointer) {
  dragging_ = true;
  SendDragMessage(WM_QXDRAGSTART, pointer);
  overlay_.SetImage(*image_);
  overlay_.MoveTo(position_);
  overlay_.Show();
  UpdateFeedback(pointer);
  // ShowCursor keeps a counter, so this hide needs exactly one matching show: in Drop, on lost
  // capture or in the destructor.
  ShowCursor(false);
}

void TQXDragObject::UpdateFeedback(TPoint pointer) {
  cursor_point_ = pointer;
  const TPoint next{pointer.X - HotSpot.X, pointer.Y - HotSpot.Y};
  const bool accepted = SendDragMessage(WM_QXDRAGOVER, pointer) != 0;
  SetColor(accepted ? AcceptedColour : RefusedColour);
  overlay_.SetTint(Color());
  MoveTo(next);
}

void TQXDragObject::MoveTo(TPoint point) {
  // The overlay window keeps what lies under it intact; moving it is all a move needs.
  overlay_.MoveTo(point);
  position_ = point;
}

void TQXDragObject::Drop(TPoint pointer) {
  overlay_.Hide();
  finished_ = true;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; with watching_ still
  // set, that handler would show the cursor a second time and finish the drag before the drop
  // message is sent.
  watching_ = false;
  if (GetCapture() == Handle()) ReleaseCapture();
  ShowCursor(true);
  SendDragMessage(WM_QXDRAGDROP, pointer);
  Finish();
}

void TQXDragObject::Finish() {
  if (free_posted_) return;
  free_posted_ = true;
  finished_ = true;
  watching_ = false;
  // Cleared now rather than at deletion, so a new drag can start while the posted message is still
  // waiting.
  if (g_current == this) g_current = nullptr;
  PostMessage(Handle(), WM_QX_DRAGFREE, 0, 0);
}

void TQXDragObject::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      m.Result = 1;
      return;
    case WM_QX_DRAGFREE:
      // Deleting from a posted message keeps the object alive until the handler that called Finish
      // has returned. No member may be touched after this line.
      delete this;
      return;
    case WM_MOUSEMOVE: {
      if (!watching_) return;
      const TPoint pointer = ClientToScreen({LParamX(m.LParam), LParamY(m.LParam)});
      if (dragging_) {
        UpdateFeedback(pointer);
      } else if (DragDetected(press_point_, pointer)) {
        BeginDrag(pointer);
      }
      return;
    }
    case WM_LBUTTONUP: {
      if (!watching_) return;
      const TPoint pointer = ClientToScreen({LParamX(m.LParam), LParamY(m.LParam)});
      if (dragging_) {
        Drop(pointer);
      } else {
        // A click without movement: no drag at all.
        watching_ = false;
        if (GetCapture() == Handle()) ReleaseCapture();
        Finish();
      }
      return;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse: the drag ends without a drop.
      if (watching_) {
        overlay_.Hide();
        if (dragging_) ShowCursor(true);
        Finish();
      }
      return;
    default:
      TCustomControl::Dispatch(m);
      return;
  }
}

void StartDrag(intptr_t data, std::unique_ptr<TBitmap> image) {
  if (image == nullptr) {
    image = std::make_unique<TBitmap>(100, 100, pf32bit);
    image->Canvas()->Brush()->SetColor(clBlack);
    image->Canvas()->FillRect({0, 0, 100, 100});
  }
  // A drag already running wins; the new picture is then freed on return by its unique_ptr.
  if (g_current != nullptr) return;
  auto* drag = new TQXDragObject(std::move(image));
  drag->Start(data);
}

TQXDragObject* CurrentDrag() { return g_current; }

void DragDropInitialize() {
  PanelHooks().StartDrag = [](TQXCustomPanel*, intptr_t data, TBitmap* image) {
    // The hook passes a raw pointer, and wrapping it here makes the drag its owner.
    StartDrag(data, std::unique_ptr<TBitmap>(image));
  };
}

void DragDropFinalize() { PanelHooks().StartDrag = nullptr; }

}  // namespace qx
