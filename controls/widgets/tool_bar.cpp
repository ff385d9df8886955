/*
 * Builds a bar of flat square buttons, separators and other panels, arranged by a layout the bar
 * creates for itself. The bar's own methods pass the bar and its current ButtonSize to free
 * functions that work on any panel having its own layout. Each item gets its parent first and then
 * joins that layout.
 */
#include "controls/widgets/tool_bar.h"

namespace qx {

TQXToolBar::TQXToolBar(TComponent* owner) : TQXCustomPanel(owner) {
  TQXLayout* layout = TQXLayout::CreateIn(this, false, lkRow);
  layout->SetMargin(4);
  layout->SetSpacing(4);
  SetFrameWidth(0);
  // Comes after CreateIn because it fetches the layout through OwnLayout().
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
  // Kind 2 sets ButtonSize to 25; kinds of 4 and up leave the last size in force. Buttons already
  // added are not resized here.
  if (value < 4) ButtonSize = ToolButtonSide(value);
}

void TQXToolBar::UpdateOrientation() {
  TQXLayout* layout = OwnLayout();
  layout->BeginUpdate();
  // The destructor pairs EndUpdate with BeginUpdate even if a setter below throws.
  struct TEnd {
    TQXLayout* layout;
    ~TEnd() { layout->EndUpdate(); }
  } end{layout};
  // An orientation above 1 turns arranging off and keeps the size modes set before.
  layout->SetKind(orientation_ == 0 ? lkRow : orientation_ == 1 ? lkColumn : lkNone);
  if (orientation_ == 0) {
    SetHorzSizeMode(0);
    SetVertSizeMode(1);
  } else if (orientation_ == 1) {
    SetHorzSizeMode(1);
    SetVertSizeMode(0);
  }
}

TQXButton* TQXToolBar::NewButton() { return AddToolButton(this, ButtonSize); }

TQXButton* TQXToolBar::AddAction(TBasicAction* action) { return AddToolActionButton(this, ButtonSize, action); }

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

TQXSpacer* TQXToolBar::AddSeparator() { return AddToolSpacer(this); }

// --- the pieces of tool bars ---

void MakeToolButton(TQXCustomButton* button, int32_t side) {
  button->SetBounds(0, 0, side, side);
  button->SetHorzSizeMode(2);
  button->SetVertSizeMode(2);
  button->SetFlat(true);
  button->SetParentColor(true);
  button->SetOption(poFocusable, false);
  button->Image()->SetMargin(3);
  button->Image()->SetStyle(9);
}

TQXButton* AddToolButton(TQXCustomPanel* bar, int32_t side) {
  auto* button = new TQXButton(bar);
  MakeToolButton(button, side);
  button->SetParent(bar);
  button->SetLayout(bar->OwnLayout());
  // The qualified name calls the panel's SetVisible directly, bypassing any override in the
  // button's class.
  button->TQXCustomPanel::SetVisible(true);
  return button;
}

TQXButton* AddToolActionButton(TQXCustomPanel* bar, int32_t side, TBasicAction* action) {
  TQXButton* button = AddToolButton(bar, side);
  button->SetAction(action);
  // Emptied after SetAction, so no text set by that call remains.
  button->Text()->SetText("");
  return button;
}

TQXSpacer* AddToolSpacer(TQXCustomPanel* bar) {
  auto* spacer = new TQXSpacer(bar);
  spacer->SetParent(bar);
  spacer->SetLayout(bar->OwnLayout());
  spacer->TQXCustomPanel::SetVisible(true);
  return spacer;
}

int32_t ToolButtonSide(uint8_t kind) {
  switch (kind) {
    case 1: return 20;
    case 2: return 25;
    case 3: return 35;
    // Kind 0 lands here too, so sizes do not rise with the kind: 30, 20, 25, 35.
    default: return 30;
  }
}

}  // namespace qx
