#include "controls/widgets/tool_bar.h"

namespace qx {

TQXToolBar::TQXToolBar(TComponent* owner) : TQXCustomPanel(owner) {
  TQXLayout* layout = TQXLayout::CreateIn(this, false, lkRow);
  layout->SetMargin(4);
  layout->SetSpacing(4);
  SetFrameWidth(0);
  UpdateOrientation();
}

void TQXToolBar::SetOrientation(uint8_t value) {
  if (orientation_ == value) return;
  orientation_ = value;
  UpdateOrientation();
}

void TQXToolBar::SetButtonSizeKind(uint8_t value) {
  if (button_size_kind_ == value) return;
  button_size_kind_ = value;
  static constexpr int32_t kSizes[] = {30, 20, 25, 35};
  if (value < 4) ButtonSize = kSizes[value];
}

void TQXToolBar::UpdateOrientation() {
  TQXLayout* layout = OwnLayout();
  layout->BeginUpdate();
  struct TEnd {
    TQXLayout* layout;
    ~TEnd() { layout->EndUpdate(); }
  } end{layout};
  layout->SetKind(orientation_ == 0 ? lkRow : orientation_ == 1 ? lkColumn : lkNone);
  if (orientation_ == 0) {
    SetHorzSizeMode(0);
    SetVertSizeMode(1);
  } else if (orientation_ == 1) {
    SetHorzSizeMode(1);
    SetVertSizeMode(0);
  }
}

TQXButton* TQXToolBar::NewButton() {
  auto* button = new TQXButton(this);
  button->SetBounds(0, 0, ButtonSize, ButtonSize);
  button->SetHorzSizeMode(2);
  button->SetVertSizeMode(2);
  button->SetFlat(true);
  button->SetParentColor(true);
  button->SetOption(poFocusable, false);
  button->Image()->SetMargin(3);
  button->Image()->SetStyle(9);
  button->SetParent(this);
  button->SetLayout(OwnLayout());
  button->TQXCustomPanel::SetVisible(true);
  return button;
}

TQXButton* TQXToolBar::AddAction(TBasicAction* action) {
  TQXButton* button = NewButton();
  button->SetAction(action);
  button->Text()->SetText("");
  return button;
}

TQXButton* TQXToolBar::AddButton(const std::string& image_address, const std::string& hint, TNotifyEvent on_click) {
  TQXButton* button = NewButton();
  button->Image()->SetImageName(image_address);
  button->SetHint(hint);
  button->SetShowHint(!hint.empty());
  button->OnClick = std::move(on_click);
  return button;
}

void TQXToolBar::AddControl(TQXCustomPanel* panel) {
  panel->SetParent(this);
  panel->SetLayout(OwnLayout());
}

TQXSpacer* TQXToolBar::AddSeparator() {
  auto* spacer = new TQXSpacer(this);
  spacer->SetParent(this);
  spacer->SetLayout(OwnLayout());
  spacer->TQXCustomPanel::SetVisible(true);
  return spacer;
}

}  // namespace qx
