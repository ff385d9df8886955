#include "controls/core/panel_look.h"

#include <algorithm>

#include "controls/core/skin_paint.h"

namespace qx {

namespace {

// Sets one field of the look and repaints; a field that moves the inner rectangle (the frame, the
// skin) realigns the children first. Setting the value the field has does nothing.
template <class T>
void SetLookField(TPanelLook& panel, T& field, T value, bool realign) {
  if (field == value) return;
  field = value;
  if (realign) panel.Realign();
  panel.Invalidate();
}

// Stores the bits and returns the ones that changed.
template <class T>
T TakeBits(T& field, T value) {
  const T changed = field ^ value;
  field = value;
  return changed;
}

}  // namespace

void TPanelLook::SetFrame(TFrameStyle frame) { SetLookField(*this, frame_, frame, true); }
void TPanelLook::SetSkinKind(uint8_t kind) { SetLookField(*this, skin_kind_, kind, true); }
void TPanelLook::SetSides(TSkinBoxSides sides) { SetLookField(*this, sides_, sides, true); }
void TPanelLook::SetFrameWidth(int32_t width) { SetLookField(*this, frame_width_, width, true); }
void TPanelLook::SetFrameColor1(TColor c) { SetLookField(*this, frame_color1_, c, false); }
void TPanelLook::SetFrameColor2(TColor c) { SetLookField(*this, frame_color2_, c, false); }

void TPanelLook::SetSkinState(uint8_t state) {
  const uint8_t old = skin_state_;
  skin_state_ = state;
  if (old != state) SkinStateChanged(old ^ state);
}

TSize TPanelLook::GetFrameExtent() {
  const TRect r{0, 0, 1000, 1000};
  const TRect in = GetSkin()->GetInnerRect(r, frame_, sides_, frame_width_);
  return {std::max(1000 - (in.Right - in.Left), 0), std::max(1000 - (in.Bottom - in.Top), 0)};
}

TRect TPanelLook::GetInnerRect() {
  const TRect r = GetClientRect();
  if (GetOption(poTransparent)) return r;
  return GetSkin()->GetInnerRect(r, frame_, sides_, frame_width_);
}

void TPanelLook::SetOptions(uint32_t options) {
  if (const uint32_t changed = TakeBits(options_, options); changed != 0) OptionsChanged(changed);
}

void TPanelLook::SetOption(uint8_t bit, bool value) {
  SetOptions(value ? options_ | (1u << bit) : options_ & ~(1u << bit));
}

void TPanelLook::SetState(uint16_t state) {
  if (const uint16_t changed = TakeBits(state_, state); changed != 0) StateChanged(changed);
}

void TPanelLook::SetStateBit(uint8_t bit, bool value) {
  SetState(static_cast<uint16_t>(value ? state_ | (1u << bit) : state_ & ~(1u << bit)));
}

bool TPanelLook::GetState(uint8_t bit) const {
  if ((bit == psHasFocus || bit == psEntered) && GetOption(poAlwaysFocused)) return true;
  return bit < 16 && ((state_ >> bit) & 1u);
}

void TPanelLook::PaintBackground(TCanvas& canvas) {
  if (GetOption(poNoBackground)) return;
  TCustomSkin* skin = GetSkin();
  const TSkinPaint paint(*skin, canvas);
  skin->SetBackgroundColor(Color());
  skin->FillBackground(GetInnerRect(), skin_state_);
}

void TPanelLook::PaintFrame(TCanvas& canvas) {
  if (GetOption(poTransparent) || GetOption(poNoFrame)) return;
  TCustomSkin* skin = GetSkin();
  const TSkinPaint paint(*skin, canvas);
  skin->SetFrameColor(frame_color1_);
  skin->SetColor(Color());
  if (Parent() != nullptr) skin->SetParentColor(Parent()->Color());
  skin->DrawFrame(GetClientRect(), frame_, skin_state_, sides_, frame_width_);
}

}  // namespace qx
