/*
 * Builds a numeric editor from a text edit and two stacked buttons, and keeps the number itself in
 * value_. Buttons, Shift+arrows and the wheel arrive through callbacks in SpinBy, typed text in
 * EditDone, and both paths end in SetValue, which limits, stores, shows and announces the number.
 * The edit is therefore only a view of value_, rewritten by ShowValue through the current input
 * template.
 */
#include "controls/widgets/spin_edit.h"

#include "platform/sysutils.h"

namespace qx {

// --- TIntEdit ---

void TIntEdit::EditorMessage(TMessage& m) {
  if (m.Msg == WM_KEYDOWN && (m.WParam == VK_UP || m.WParam == VK_DOWN)) return;
  TQXEdit::EditorMessage(m);
}

void TIntEdit::Dispatch(TMessage& m) {
  if (m.Msg == CM_CHILDKEY && (m.WParam == VK_UP || m.WParam == VK_DOWN) &&
      KeyDataToShiftState(m.LParam).Contains(ssShift))
    return;  // the spin edit's own keys, not a move to the next control
  if (m.Msg == WM_MOUSEWHEEL) {
    // The high word of WParam is the signed wheel distance, 120 to a notch: 0xFF88 reads as -120
    // and gives -1. The cast to int16_t keeps the sign.
    const auto delta = static_cast<int16_t>(static_cast<uint16_t>(m.WParam >> 16));
    if (OnWheel) OnWheel(delta / 120);
    m.Result = 1;
    return;
  }
  TQXEdit::Dispatch(m);
}

void TIntEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_UP || key == VK_DOWN) {
    if (shift.Contains(ssShift) && OnShiftArrow) OnShiftArrow(key == VK_UP ? 1 : -1);
    // Zeroing the key consumes it, with or without Shift, so the base edit never acts on it.
    key = 0;
    return;
  }
  TQXEdit::KeyDown(key, shift);
}

// --- TQXSpinEdit ---

TQXSpinEdit::TQXSpinEdit(TComponent* owner) : TQXCustomPanel(owner) {
  SetSkinKind(1);
  SetFrame(fsSunken);
  SetOption(poFocusLook, true);
  SetColor(clWhite);
  Constraints()->SetMinHeight(21);
  SetVertSizeMode(1);
  // Stored directly because SetValue would call ShowValue, which needs edit_.
  value_ = MinValue;

  TQXLayout* row = TQXLayout::CreateIn(this, true, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  edit_ = new TIntEdit(this);
  edit_->SetFrame(fsSolid);
  edit_->SetFrameWidth(0);
  edit_->SetSkinKind(0);
  edit_->Constraints()->SetMinHeight(0);
  edit_->SetParent(this);
  edit_->SetLayout(row);
  edit_->TQXCustomPanel::SetVisible(true);
  // Increment is read at each step, so changing it later needs no new handler.
  edit_->OnShiftArrow = [this](int32_t direction) { SpinBy(direction * Increment); };
  edit_->OnWheel = [this](int32_t notches) { SpinBy(notches); };
  edit_->OnEditDone = [this](TObject*, uint8_t& flags) { EditDone(flags); };

  TQXLayout* column = TQXLayout::CreateIn(row, false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  column->SetHorzSizeMode(1);
  auto make_button = [&](const char* image, double sign) {
    auto* button = new TQXButton(this);
    button->Image()->SetImageName(image);
    button->Image()->SetMargin(0);
    button->SetBounds(0, 0, 20, 10);
    button->SetHorzSizeMode(2);
    button->SetSides({fsLeft});
    button->SetOption(poFocusable, false);
    button->AutoRepeat = true;
    button->OnClick = [this, sign](TObject*) { SpinBy(sign * Increment); };
    // A quick second press can arrive as a double click; sharing the handler makes it step too.
    button->OnDblClick = button->OnClick;
    button->SetParent(this);
    button->SetLayout(column);
    button->TQXCustomPanel::SetVisible(true);
    return button;
  };
  up_button_ = make_button("res>ctl_scroll_up", 1);
  down_button_ = make_button("res>ctl_scroll_down", -1);
  row->EndUpdate(1);
  ApplyDecimals();
}

TQXSpinEdit::~TQXSpinEdit() {
  TControl::Destroying();
  // The handler captures this object, so it is cut before the edit is destroyed and could still
  // report an end of editing.
  if (edit_ != nullptr) edit_->OnEditDone = nullptr;
}

// The value is stored before OnChange runs, so a handler reads the new one. With MaxValue 100, 150
// becomes 100.
void TQXSpinEdit::SetValue(double x) {
  if (x < MinValue) x = MinValue;
  if (x > MaxValue) x = MaxValue;
  if (x == value_) return;
  value_ = x;
  ShowValue();
  if (OnChange) OnChange(this);
}

void TQXSpinEdit::SetValueSilently(double x) {
  TNotifyEvent saved = std::move(OnChange);
  // A moved-from handler has no guaranteed state, hence the explicit null. TRestore puts the
  // handler back even if SetValue throws.
  OnChange = nullptr;
  struct TRestore {
    TQXSpinEdit* spin;
    TNotifyEvent& saved;
    ~TRestore() { spin->OnChange = std::move(saved); }
  } restore{this, saved};
  SetValue(x);
}

void TQXSpinEdit::SpinBy(double delta) { SetValue(value_ + delta); }

void TQXSpinEdit::SetDecimals(int32_t n) {
  if (decimals_ == n) return;
  decimals_ = n;
  ApplyDecimals();
}

void TQXSpinEdit::ShowValue() { edit_->SetTextByTemplateSilently(FloatToStr(value_)); }

void TQXSpinEdit::ApplyDecimals() {
  // Two decimals give the suffix ",00"; zero or fewer give none.
  const std::string suffix = decimals_ <= 0 ? "" : "," + std::string(static_cast<size_t>(decimals_), '0');
  edit_->Text()->SetInputTemplate("|n|@999 999 999 990" + suffix + "|");
  ShowValue();
}

void TQXSpinEdit::EditDone(uint8_t flags) {
  if (!(flags & 1)) return;
  double typed = 0;
  if (TryStrToFloat(edit_->Text()->GetValueByTemplate(), typed)) SetValue(typed);
  else ShowValue();
}

void TQXSpinEdit::SetEnabled(bool value) {
  edit_->SetEnabled(value);
  TQXCustomPanel::SetEnabled(value);
}

void TQXSpinEdit::SkinStateChanged(uint8_t changed) {
  TQXCustomPanel::SkinStateChanged(changed);
  const uint8_t bits = changed & (kSkinFocused | kSkinDisabled);
  // State changes can come while the constructor is still running, before the buttons exist.
  if (bits == 0 || up_button_ == nullptr) return;
  // Copies only the changed focus and disabled bits; the buttons' other state bits stay as they
  // are.
  for (TQXButton* b : {up_button_, down_button_})
    b->SetSkinState(static_cast<uint8_t>((b->SkinState() & ~bits) | (SkinState() & bits)));
}

}  // namespace qx
