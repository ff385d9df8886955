// TPanelLook: the first floor of the panel (TQXCustomPanel in panel.h) — how it looks and what it
// is switched to. It holds the skin kind and the frame (style, sides, two colours, width), the skin
// state the skin draws, the 32-bit option set and the 16-bit state, and paints the background and
// the frame through the skin.
//
// Every change of an option, a state bit or the skin state is reported once, with the changed bits,
// to the virtual handlers below; a setter that changes nothing reports nothing. A change of the
// frame or the skin kind realigns the children (the inner rectangle moved) and repaints.
#pragma once

#include <cstdint>

#include "controls/core/skins.h"
#include "platform/ui/controls.h"

namespace qx {

// Option bits.
enum TPanelOption : uint8_t {
  poHotTrack = 0, poTransparent = 1, poSizable = 2, poSizeEditor = 3, poDesignSelect = 5, poDesignGrid = 6,
  poFullRepaint = 7, poNoBackground = 8, poNoFrame = 9, poAutoSize = 10, poFocusable = 11, poFocusLook = 12,
  poNoExtent = 14, poGrowToMinSize = 15, poReadOnly = 16, poButtonGroup = 17, poDesignOutline = 18,
  poAlwaysFocused = 19, poSaveSizeOnly = 20, poNoSaveBounds = 21, poOwnNavKeys = 22
};

// State bits.
enum TPanelState : uint8_t {
  psLeftDown = 0, psRightDown = 1, psMiddleDown = 2, psSizing = 3, psMoving = 4, psResized = 5, psDisabled = 6,
  psFree7 = 7, psPaintLocked = 8, psHasFocus = 9, psEntered = 10, psHiding = 11, psShowing = 12,
  psClickSuppressed = 14, psReleased = 15
};

class TPanelLook : public TCustomControl {
public:
  explicit TPanelLook(TComponent* owner) : TCustomControl(owner) {}

  // --- look ---
  TFrameStyle Frame() const { return frame_; }
  void SetFrame(TFrameStyle frame);
  uint8_t SkinKind() const { return skin_kind_; }
  void SetSkinKind(uint8_t kind);
  TCustomSkin* GetSkin() const { return Skins().GetSkin(skin_kind_); }
  TSkinBoxSides Sides() const { return sides_; }
  void SetSides(TSkinBoxSides sides);
  TColor FrameColor1() const { return frame_color1_; }
  void SetFrameColor1(TColor c);
  TColor FrameColor2() const { return frame_color2_; }
  void SetFrameColor2(TColor c);
  int32_t FrameWidth() const { return frame_width_; }
  void SetFrameWidth(int32_t width);
  uint8_t SkinState() const { return skin_state_; }
  virtual void SetSkinState(uint8_t state);
  // (horizontal, vertical) frame thickness, never negative.
  TSize GetFrameExtent();
  bool Transparent() const { return GetOption(poTransparent); }
  void SetTransparent(bool v) { SetOption(poTransparent, v); }
  // The client rectangle less the skin's frame (the whole client rectangle when transparent).
  virtual TRect GetInnerRect();

  // --- options and state ---
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t options);
  void SetOption(uint8_t bit, bool value);
  bool GetOption(uint8_t bit) const { return (options_ >> bit) & 1u; }
  uint16_t State() const { return state_; }
  void SetState(uint16_t state);
  void SetStateBit(uint8_t bit, bool value);
  // Bits 9 and 10 read as set while poAlwaysFocused is.
  bool GetState(uint8_t bit) const;

  virtual void OptionsChanged(uint32_t) {}
  virtual void StateChanged(uint16_t) {}
  virtual void SkinStateChanged(uint8_t) { Invalidate(); }
  virtual void PaintFrame(TCanvas& canvas);
  virtual void PaintBackground(TCanvas& canvas);

private:
  // The frame the skin draws.
  TFrameStyle frame_ = fsSolid;
  TSkinBoxSides sides_ = kAllSides;
  int32_t frame_width_ = 0;
  TColor frame_color1_ = 0, frame_color2_ = 0xFFFFFF;
  // The skin and the state it draws.
  uint8_t skin_kind_ = 0, skin_state_ = 0;
  // The option set and the state bits.
  uint32_t options_ = 0;
  uint16_t state_ = 0;
};

}  // namespace qx
