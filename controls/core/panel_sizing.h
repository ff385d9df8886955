// TPanelSizing: the third floor of the panel (TQXCustomPanel in panel.h) — how big it may be and
// how the mouse resizes it. The size rules: the minimal size is the frame plus the content (the
// children's extent and the owned layout's minimal size) raised to the constraint minimum; the
// maximal size is the constraint maximum, and while a side is being dragged (by the mouse here or
// by the design size editor linked to the panel) also the parent's inner rectangle. Size mode 1 of
// a direction fixes the panel at its minimal size there.
//
// Mouse sizing: StartSizing notes the pointer and the bounds; every pointer move while sizing
// (SizingPointerMoved) sets the bounds from the start bounds moved by the pointer on the dragged
// sides, kept within the size rules and the limit rectangle (when one was given), until EndSizing.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/core/panel_layout_link.h"

namespace qx {

class TSizeEditor;

class TPanelSizing : public TPanelLayoutLink {
public:
  explicit TPanelSizing(TComponent* owner) : TPanelLayoutLink(owner) {}

  // --- size rules ---
  // Frame thickness plus content, raised to the constraint minimum.
  TSize GetMinSize();
  TSize GetMaxSize();
  // The size limited by the minimal and maximal sizes and the size modes (see the layout).
  TSize ConstrainSize(TSize size);
  void FitToMinSize();
  void FitHeightToMinSize();
  void ApplySizeModes();
  void ReapplySizeRules();
  void ConstraintsChanged();
  virtual TSize GetContentExtent();
  virtual TSize GetMaxExtent();
  virtual void DoAutoSize();

  // --- mouse sizing ---
  void StartSizing(TSkinBoxSides sides) { StartSizingIn(sides, {}); }
  void StartSizingIn(TSkinBoxSides sides, const TRect& limit);
  void StartSizingAt(TSkinBoxSides sides, TPoint screen_point);
  bool EndSizing();
  bool IsSizing() const { return sizing_ != nullptr; }
  TSkinBoxSides SizingSides() const;
  // Sides whose border band holds the client point.
  virtual TSkinBoxSides GetSizingSides(TPoint p);
  virtual void SizingEnded();
  virtual void SizingStarted();
  TNotifyEvent OnSizingStart;
  TNotifyEvent OnSizingEnd;

  // --- the design size editor's link ---
  TSizeEditor* SizeEditor() const { return size_editor_; }
  void SetSizeEditorLink(TSizeEditor* editor) { size_editor_ = editor; }
  TSkinBoxSides SizeEditorSides() const { return size_editor_sides_; }
  void SetSizeEditorSides(TSkinBoxSides sides) { size_editor_sides_ = sides; }
  uint8_t SizeEditorMoveMask() const { return size_editor_move_mask_; }
  void SetSizeEditorMoveMask(uint8_t mask) { size_editor_move_mask_ = mask; }

protected:
  // The pointer moved to the screen point: one sizing step while sizing.
  void SizingPointerMoved(TPoint screen_point);

private:
  struct TSizing {
    TSkinBoxSides Sides;
    TPoint StartScreen;
    TPoint StartClient;
    TRect StartBounds;
    TRect Limit;
  };
  void SizingStep();

  std::unique_ptr<TSizing> sizing_;
  TPoint sizing_pointer_{};
  TSizeEditor* size_editor_ = nullptr;
  TSkinBoxSides size_editor_sides_ = kAllSides;
  uint8_t size_editor_move_mask_ = 15;
};

}  // namespace qx
