// Data fields: a one-line edit with square buttons inside its frame, left or right of the text
// (a selection button, a drop-down button, command buttons). The buttons take their room from the
// inner rectangle, one square of the inner height each; empty entries and hidden buttons take
// none. Entry 0 of the right list is the right button nearest to the text.
//
// The text is edited only when the user starts editing it (edit on focus is off). The main button
// (entry 0 of the ButtonSide list) calls ButtonClick for a plain left click; so does Enter unless
// the field is read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/widgets/edit.h"

namespace qx {

class TQXCustomData : public TQXEdit {
  QX_CLASS(TQXCustomData, TQXEdit)

public:
  explicit TQXCustomData(TComponent* owner);
  ~TQXCustomData() override;

  // 0 left, 1 right.
  uint8_t ButtonSide = 1;
  TNotifyEvent OnButtonClick;

  // A new side button put at index of the side's list (0 left, 1 right).
  TQXButton* AddButton(uint8_t side, int32_t index);
  // The list grows to index + 1 entries; a button there before is freed. Nil empties the entry.
  void SetLeftButton(int32_t index, TQXButton* button);
  void SetRightButton(int32_t index, TQXButton* button);
  // Nil for an index the list does not hold or an empty entry.
  TQXButton* GetLeftButton(int32_t index) const;
  TQXButton* GetRightButton(int32_t index) const;
  // 0 frees the right list with its buttons; otherwise exactly count entries.
  void SetRightButtonCount(int32_t count);
  int32_t LeftButtonCount() const { return left_ ? static_cast<int32_t>(left_->size()) : 0; }
  int32_t RightButtonCount() const { return right_ ? static_cast<int32_t>(right_->size()) : 0; }
  // The main button, nil when none.
  TQXButton* GetButton() const;
  bool ShowButton() const { return show_button_; }
  void SetShowButton(bool value);

  virtual void ButtonClick();

  TRect GetInnerRect() override;
  void SkinStateChanged(uint8_t changed) override;
  // The side buttons show the field's disabled look (inner panels of a disabled panel do not).
  void SetEnabled(bool value) override;

protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  TQXButton* NewSideButton(uint8_t side);

private:
  using TButtonList = std::vector<TQXButton*>;
  static TQXButton* Entry(const std::unique_ptr<TButtonList>& list, int32_t index);
  void PutButton(std::unique_ptr<TButtonList>& list, int32_t index, TQXButton* button);
  void UpdateButton();
  void AlignButtons();
  void HookMainButton(TQXButton* button);
  void PassSkinBits(uint8_t bits);

  std::unique_ptr<TButtonList> left_;
  std::unique_ptr<TButtonList> right_;
  bool show_button_ = false;
  bool aligning_ = false;
};

// The editor-looking field of forms and dialogs.
class TQXData : public TQXCustomData {
  QX_CLASS(TQXData, TQXCustomData)

public:
  explicit TQXData(TComponent* owner);
};

}  // namespace qx
