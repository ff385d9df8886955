// Design-time selection: a TSizeEditor lies over the edges of a selected panel and shows eight
// handles; the primary editor (the first of a selection) sizes its panel by the handles with
// snapping to the design grid (Alt suppresses it), and the arrow keys move or grow every selected
// panel. TSizeEditorList holds the editors of all selected panels and signals the selection and
// the end of sizing. While the mouse sizes, a dotted frame on a screen overlay shows the new bounds.
//
// Handles: 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7 bottom-left,
// 8 left; 0 is none. Side sets: 1 left, 2 top, 4 right, 8 bottom; 15 moves the whole rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/core/cursor.h"
#include "foundation/components/signals.h"
#include "platform/ui/controls.h"
#include "platform/ui/timers.h"

namespace qx {

class TQXCustomPanel;
class TSizingFrame;

class TSizeEditor : public TCustomControl {
  QX_CLASS(TSizeEditor, TCustomControl)

public:
  explicit TSizeEditor(TComponent* owner);
  // Ends a running sizing, clears the panel's link and leaves the list without freeing.
  ~TSizeEditor() override;

  TQXCustomPanel* Target() const { return target_; }
  void SetTarget(TQXCustomPanel* target);
  bool Primary() const { return primary_; }
  uint8_t AllowedSides() const { return allowed_sides_; }
  void SetAllowedSides(uint8_t sides);
  void SetAllowedMoveSides(uint8_t sides) { allowed_move_sides_ = sides; }
  int32_t HandleSize() const { return handle_size_; }
  // In client coordinates; empty for a missing handle.
  const TRect& HandleRect(int handle) const { return handles_.at(static_cast<size_t>(handle)); }
  int HandleAt(TPoint p) const;
  uint8_t HandleSides(int handle) const;

  void BeginSizing(uint8_t sides, TPoint screen_point);
  void Track(TPoint screen_point, bool snap);
  void EndSizing();
  bool IsSizing() const { return sizing_ != nullptr; }
  uint8_t SizingSides() const;
  // The bounds the sizing would give now.
  TRect SizingRect() const;
  // Arrow keys with no modifier, Shift, Alt or Shift+Alt; the key is consumed.
  void KeyNudge(uint16_t& key, TShiftState shift);
  // Follows the target now (the timer does it every 50 ms).
  void FollowTarget();
  TQXCursor* Cursor() const { return cursor_.get(); }
  TSizingFrame* Frame() const { return frame_.get(); }

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Dispatch(TMessage& message) override;

private:
  struct TSizingState {
    uint8_t Sides = 0;
    TPoint Start;
    TRect StartBounds;
    TRect Current;
    TRect Limit;
  };
  void TakeTargetPosition();
  void ShowFrame(const TRect& bounds_in_parent);

  std::array<TRect, 9> handles_{};
  TQXCustomPanel* target_ = nullptr;
  int32_t handle_size_ = 8;
  bool primary_ = false;
  std::unique_ptr<TSizingState> sizing_;
  std::unique_ptr<TQXCursor> cursor_;
  TTimer* timer_ = nullptr;
  TRect last_target_rect_{};
  uint8_t allowed_sides_ = 15;
  uint8_t allowed_move_sides_ = 15;
  std::unique_ptr<TSizingFrame> frame_;
};

// The dotted frame of a running sizing: three nested dotted rectangles in a window of their own
// above everything, shaped to the frame so that only the frame shows.
class TSizingFrame : public TCustomControl {
  QX_CLASS(TSizingFrame, TCustomControl)

public:
  explicit TSizingFrame(TComponent* owner) : TCustomControl(owner) {}
  // Shows the frame around a screen rectangle; an empty rectangle hides it.
  void ShowAt(const TRect& screen_rect);
  const TRect& ScreenRect() const { return rect_; }

protected:
  void CreateParams(TCreateParams& params) override;
  void Paint() override;

private:
  TRect rect_{};
};

enum TSizeEditorAction : uint8_t { seAdded, seRemoved };

struct TSizeEditorNotice {
  TSizeEditor* Editor = nullptr;
  TSizeEditorAction Action = seAdded;
};

class TSizeEditorList {
public:
  TSizeEditorList();
  ~TSizeEditorList();

  int32_t Count() const { return static_cast<int32_t>(editors_.size()); }
  TSizeEditor* GetEditor(int32_t index) const { return editors_.at(static_cast<size_t>(index)); }
  void Add(TSizeEditor* editor);
  // Takes the editor out without freeing it.
  void Extract(TSizeEditor* editor);
  // Frees every editor.
  void Clear();
  // Fired for every insertion and removal with a TSizeEditorNotice*.
  TSignal* SelectionSignal() const { return selection_.get(); }
  TSignal* SizingEndSignal() const { return sizing_end_.get(); }
  void SizingEnded() { sizing_end_->Emit(0); }
  // Every selected panel moved or sized by (dx, dy) on the sides, its editor following.
  void MoveSelected(int32_t dx, int32_t dy, uint8_t sides);
  // dx added to the left (side 1) and right (4) edges, dy to the top (2) and bottom (8); the size
  // then raised to the control's minimal size keeping the top-left corner.
  static void MovePanelBy(TControl* control, int32_t dx, int32_t dy, uint8_t sides);

private:
  std::vector<TSizeEditor*> editors_;
  std::unique_ptr<TSignal> selection_;
  std::unique_ptr<TSignal> sizing_end_;
};

TSizeEditorList& SizeEditors();

}  // namespace qx
