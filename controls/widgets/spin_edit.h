// TQXSpinEdit: a numeric editor. An edit shows the value through a number input template, with an
// up and a down button (auto-repeating) on the right. The value stays within MinValue and
// MaxValue; it changes by Increment through the buttons and Shift+Up/Down, by whole units through
// the mouse wheel, and by typing (accepted text is read back through the template; text that is
// no number brings the current value's text back, silently).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controls/widgets/edit.h"

namespace qx {

// The spin edit's edit: Up and Down never move its caret; Shift+Up/Down step the value and are
// not used for dialog navigation; the wheel steps by notches.
class TIntEdit : public TQXEdit {
  QX_CLASS(TIntEdit, TQXEdit)

public:
  explicit TIntEdit(TComponent* owner) : TQXEdit(owner) {}
  // +1 for Shift+Up, -1 for Shift+Down.
  std::function<void(int32_t direction)> OnShiftArrow;
  // Whole wheel notches, positive away from the user.
  std::function<void(int32_t notches)> OnWheel;

  void EditorMessage(TMessage& message) override;
  void Dispatch(TMessage& message) override;

protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
};

class TQXSpinEdit : public TQXCustomPanel {
  QX_CLASS(TQXSpinEdit, TQXCustomPanel)

public:
  explicit TQXSpinEdit(TComponent* owner);
  ~TQXSpinEdit() override;

  TQXButton* UpButton() const { return up_button_; }
  TQXButton* DownButton() const { return down_button_; }
  TIntEdit* Edit() const { return edit_; }
  double Increment = 1.0;
  double MinValue = 0.0;
  double MaxValue = 2147483647.0;
  double Value() const { return value_; }
  TNotifyEvent OnChange;
  int32_t Decimals() const { return decimals_; }

  // Limited to MinValue .. MaxValue; a new value is shown and fires OnChange.
  void SetValue(double x);
  void SetValueSilently(double x);
  void SpinBy(double delta);
  void SetDecimals(int32_t n);
  void SetEnabled(bool value) override;
  void SkinStateChanged(uint8_t changed) override;

  void ShowValue();
  void ApplyDecimals();

private:
  void EditDone(uint8_t flags);

  TQXButton* up_button_ = nullptr;
  TQXButton* down_button_ = nullptr;
  TIntEdit* edit_ = nullptr;
  double value_ = 0.0;
  int32_t decimals_ = 0;
};

}  // namespace qx
