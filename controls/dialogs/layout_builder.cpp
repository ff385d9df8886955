/*
 * Builds dialog controls in code around one process-wide current layout and a stack of saved ones.
 * OpenLayout replaces the current layout without saving it, so code that must return to the outer
 * one pushes first and pops afterwards, by hand or through a scope object. CreateInLayout finds
 * the panel behind the current layout, makes the control there and adds it to that layout.
 * CreateLabelledControl surrounds this with a label or group box, and the creators that take a
 * placement apply their own settings to its result.
 */
#include "controls/dialogs/layout_builder.h"

#include "foundation/cells/errors.h"

namespace qx {
namespace {

TQXLayout* g_current = nullptr;
// Function-local, so the vector is constructed on first use. An entry may be null: pushing with no
// current layout saves that state too, and the matching pop restores it.
std::vector<TQXLayout*>& Stack() {
  static std::vector<TQXLayout*> stack;
  return stack;
}

}  // namespace

TQXLayout* CurrentLayout() { return g_current; }
void SetCurrentLayout(TQXLayout* layout) { g_current = layout; }
const std::vector<TQXLayout*>& LayoutStack() { return Stack(); }

// PopLayout raises on an empty stack, and an exception leaving a destructor ends the program,
// hence the test. The stack can be empty here if LayoutBuilderFinalize ran while the scope was
// alive.
TLayoutScope::~TLayoutScope() {
  if (!Stack().empty()) PopLayout();
}

TQXLayout* OpenLayout(TObject* parent, TLayoutKind kind, int32_t margin, int32_t spacing) {
  TQXLayout* layout = TQXLayout::CreateIn(parent, false, kind);
  // Zero is a real margin and is applied; only a negative value leaves the layout's default.
  if (margin >= 0) layout->SetMargin(margin);
  if (spacing >= 0) layout->SetSpacing(spacing);
  g_current = layout;
  return layout;
}

TQXLayout* OpenSubLayout(TLayoutKind kind, int32_t margin, int32_t spacing) {
  return OpenLayout(g_current, kind, margin, spacing);
}

void PushLayout() { Stack().push_back(g_current); }

void PopLayout() {
  if (Stack().empty()) RaiseAlgorithmError("PopLayout: стек лайаутов пуст");
  g_current = Stack().back();
  Stack().pop_back();
}

TQXLayout* CreateLayoutGap() {
  // Calls CreateIn directly because OpenSubLayout would make the gap current, and the next control
  // would then land inside it.
  TQXLayout* gap = TQXLayout::CreateIn(g_current, false, lkNone);
  gap->SetMargin(0);
  gap->SetSpacing(0);
  gap->SetWidth(300);
  return gap;
}

void LayoutBuilderFinalize() {
  Stack().clear();
  // clear() keeps the vector's capacity; this asks for the memory back as well.
  Stack().shrink_to_fit();
  g_current = nullptr;
}

TLayoutGuard::~TLayoutGuard() {
  if (!Stack().empty()) PopLayout();
}

// The control must not be null, while the layout may be. The destructor undoes the two steps in
// reverse, so alignment is enabled again while the layout is still locked.
TAlignSuspended::TAlignSuspended(TWinControl* control, TQXLayout* layout) : control_(control), layout_(layout) {
  if (layout_ != nullptr) layout_->BeginUpdate();
  control_->DisableAlign();
}

TAlignSuspended::~TAlignSuspended() {
  control_->EnableAlign();
  if (layout_ != nullptr) layout_->EndUpdate();
}

// --- control creators ---

TQXCustomPanel* CreateInLayout(TClass control_class) {
  if (control_class == nullptr || !control_class->InheritsFrom(TQXCustomPanel::StaticClass()))
    RaiseAlgorithmError("CreateInLayout: класс " + ClassNameOf(control_class) + " не является панелью");
  TQXCustomPanel* control = nullptr;
  {
    // A control's constructor may open layouts of its own and leave one current. The guard
    // restores the caller's layout at the end of this block, also when creation raises.
    TLayoutGuard guard;
    TObject* host = g_current;
    while (auto* layout = dynamic_cast<TQXLayout*>(host)) host = layout->Parent();
    auto* host_panel = dynamic_cast<TQXCustomPanel*>(host);
    if (host != nullptr && host_panel == nullptr)
      RaiseAlgorithmError("CreateInLayout: лайаут вне панели (" + host->ClassName() + ")");
    TWinControl* child_host = host_panel != nullptr ? host_panel->GetChildHost() : nullptr;
    TObject* made = control_class->Create(child_host);
    control = dynamic_cast<TQXCustomPanel*>(made);
    if (child_host != nullptr) control->SetParent(child_host);
  }
  // Must stay outside the block: only after the guard has popped is g_current the caller's layout
  // again. Inside it, the control could be added to a layout its own constructor opened.
  control->SetLayout(g_current);
  return control;
}

// The label is made before the control, so it becomes the first item of the wrapper layout, which
// GetControlLabel relies on. The wrapper's layout is current only within this call; the guard then
// brings back the caller's.
TQXCustomPanel* CreateLabelledControl(TClass control_class, const std::string& caption, uint8_t placement) {
  TLayoutGuard guard;
  TObject* wrapper = nullptr;
  if (!caption.empty()) {
    switch (placement) {
      case 0:
        wrapper = OpenSubLayout(lkRow, 0, -1);
        CreateLabel(caption, "", TTextStyle::FromBits(kLabelStyleRight));
        break;
      case 1:
        wrapper = OpenSubLayout(lkColumn, 0, 4);
        CreateLabel(caption, "", TTextStyle::FromBits(kLabelStyleLeft))->SetVertSizeMode(1);
        break;
      case 2:
        wrapper = CreateGroupBox(caption, 1);
        break;
      case 3:
        // 5 is 4 + 1: light style plus a column, which CreateGroupBox opens with margin 0. The
        // plain box above passes 1 and gets margin 5.
        wrapper = CreateGroupBox(caption, 5);
        break;
      default:
        break;
    }
  }
  TQXCustomPanel* control = CreateInLayout(control_class);
  control->SetItemWidth(300);
  // The wrapper takes over the control's size modes, except that 2 becomes 1: a control with modes
  // 2 and 0 gives a wrapper with 1 and 0. They are read once, here, so a creator that changes the
  // control's modes later does not change the wrapper.
  const uint8_t horz = control->HorzSizeMode() == 2 ? 1 : control->HorzSizeMode();
  const uint8_t vert = control->VertSizeMode() == 2 ? 1 : control->VertSizeMode();
  // The wrapper is null for an empty caption or a placement above 3; both casts then give null and
  // nothing is set.
  if (auto* layout = dynamic_cast<TQXLayout*>(wrapper)) {
    layout->SetHorzSizeMode(horz);
    layout->SetVertSizeMode(vert);
  } else if (auto* box = dynamic_cast<TQXCustomPanel*>(wrapper)) {
    box->SetHorzSizeMode(horz);
    box->SetVertSizeMode(vert);
  }
  if (placement == 4 && !caption.empty()) {
    control->SetShowHint(true);
    control->SetHint(caption);
  }
  return control;
}

TQXImagePanel* CreateLabel(const std::string& text, const std::string& image_address, TTextStyle text_style) {
  auto* label = CreateInLayout<TQXImagePanel>();
  label->Image()->SetImageName(image_address);
  label->Image()->SetStyle(9);
  label->Text()->SetText(text);
  label->Text()->SetTextStyle(text_style);
  label->SetItemWidth(100);
  label->SetFrameWidth(0);
  label->SetOption(poFullRepaint, true);
  return label;
}

TQXGroupBox* CreateGroupBox(const std::string& caption, uint8_t flags) {
  // Has to come before OpenLayout below, which replaces the current layout. With bit 8 the push
  // happens even if neither bit 1 nor 2 opens a layout, so the caller owes one PopLayout either
  // way.
  if (flags & 8) PushLayout();
  auto* box = CreateInLayout<TQXGroupBox>();
  box->CaptionText()->SetText(caption);
  const bool light = (flags & 4) != 0;
  if (light) box->SetLightStyle(true);
  const int32_t margin = light ? 0 : 5;
  if (flags & 1)
    OpenLayout(box, lkColumn, margin, -1);
  else if (flags & 2)
    OpenLayout(box, lkRow, margin, -1);
  return box;
}

// Meant for controls made with a caption in placement 0 or 1, where the label is the first item.
// In a group box the first item is the control itself, and without a wrapper it is whatever the
// caller's layout holds first.
TQXImagePanel* GetControlLabel(TQXCustomPanel* control) {
  TQXLayout* layout = control->Layout();
  if (layout == nullptr) return nullptr;
  TObject* first = layout->GetItem(0).Item;
  auto* label = dynamic_cast<TQXImagePanel*>(first);
  if (label == nullptr)
    RaiseAlgorithmError("GetControlLabel: первый элемент лайаута (" + first->ClassName() + ") не метка");
  return label;
}

TQXEdit* CreateEdit(const std::string& caption, uint8_t placement) {
  return CreateLabelledControl<TQXEdit>(caption, placement);
}

TQXData* CreateDataField(const std::string& image_address, const std::string& caption, uint8_t placement,
                         TNotifyEvent on_click) {
  auto* field = CreateLabelledControl<TQXData>(caption, placement);
  // Either argument alone is enough to show the button; with only a handler, the image name is set
  // to the empty string.
  if (!image_address.empty() || on_click) {
    field->SetShowButton(true);
    TQXButton* button = field->GetButton();
    button->Image()->SetImageName(image_address);
    button->OnClick = std::move(on_click);
  }
  return field;
}

TQXCheckBox* CreateCheckBox(const std::string& caption, TNotifyEvent on_change) {
  auto* box = CreateInLayout<TQXCheckBox>();
  box->Text()->SetText(caption);
  box->OnChange = std::move(on_change);
  box->SetVertSizeMode(1);
  return box;
}

TQXRadioButton* CreateRadioButton(const std::string& caption, TNotifyEvent on_change) {
  auto* button = CreateInLayout<TQXRadioButton>();
  button->Text()->SetText(caption);
  button->OnChange = std::move(on_change);
  return button;
}

TQXComboBox* CreateComboBox(const std::string& caption, uint8_t placement, TNotifyEvent on_change) {
  auto* combo = CreateLabelledControl<TQXComboBox>(caption, placement);
  combo->OnChange = std::move(on_change);
  return combo;
}

TQXTree* CreateTree(bool list_style, const std::string& caption, uint8_t placement) {
  auto* tree = CreateLabelledControl<TQXTree>(caption, placement);
  if (list_style) tree->SetListStyle();
  return tree;
}

TQXToolBar* CreateToolBar(uint8_t orientation, uint8_t button_size, int32_t margin) {
  auto* bar = CreateInLayout<TQXToolBar>();
  bar->SetOrientation(orientation);
  bar->SetButtonSizeKind(button_size);
  // OwnLayout is the layout inside the bar, not the one the bar was added to.
  if (margin >= 0) bar->OwnLayout()->SetMargin(margin);
  return bar;
}

TQXSpacer* CreateSpacer(uint8_t style) {
  auto* spacer = CreateInLayout<TQXSpacer>();
  spacer->SetStyle(style);
  return spacer;
}

TQXSpinEdit* CreateSpinEdit(const std::string& caption, uint8_t placement) {
  return CreateLabelledControl<TQXSpinEdit>(caption, placement);
}

// The text goes on the button's face, while the caption and placement make the label or group box
// around it. The sizes set per kind replace the item width of 300 from CreateLabelledControl;
// kinds without a case keep it.
TQXButton* CreateButton(uint8_t kind, const std::string& text, const std::string& image_address,
                        TNotifyEvent on_click, const std::string& caption, uint8_t placement) {
  auto* button = CreateLabelledControl<TQXButton>(caption, placement);
  button->Text()->SetText(text);
  button->Image()->SetImageName(image_address);
  button->Image()->SetStyle(9);
  button->OnClick = std::move(on_click);
  switch (kind) {
    case 1:
      button->SetItemSize({75, 23});
      button->SetHorzSizeMode(1);
      button->SetVertSizeMode(2);
      button->Constraints()->SetMinWidth(75);
      break;
    case 2:
    case 3: {
      const int32_t side = kind == 2 ? 30 : 25;
      button->SetItemSize({side, side});
      button->SetHorzSizeMode(2);
      button->SetVertSizeMode(2);
      button->SetFlat(true);
      button->SetParentColor(true);
      break;
    }
    case 5:
      button->SetItemSize({25, 25});
      button->SetHorzSizeMode(2);
      button->SetVertSizeMode(2);
      break;
    default:
      break;
  }
  return button;
}

TQXMemo* CreateMemo(bool editable, const std::string& caption, uint8_t placement) {
  auto* memo = CreateLabelledControl<TQXMemo>(caption, placement);
  memo->SetOption(poReadOnly, !editable);
  // Only with a caption and placement 0 or 1 is the memo's layout the row or column made just for
  // it. Without this condition the mode of the caller's own layout, or of a group box's inner
  // column, would change.
  if (!caption.empty() && placement <= 1 && memo->Layout() != nullptr) memo->Layout()->SetVertSizeMode(0);
  return memo;
}

TQXProgressBar* CreateProgressBar(uint8_t orientation, const std::string& caption, uint8_t placement) {
  auto* bar = CreateLabelledControl<TQXProgressBar>(caption, placement);
  bar->SetOrientation(orientation);
  return bar;
}

}  // namespace qx
