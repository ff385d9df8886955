#include "controls/core/panel_layout_link.h"

#include "foundation/cells/errors.h"
#include "controls/core/layout.h"

namespace qx {

void TPanelLayoutLink::SetLayout(TQXLayout* layout) {
  if (layout_ == layout) return;
  if (layout_ != nullptr) {
    TQXLayout* old = layout_;
    layout_ = nullptr;
    old->RemoveItem(this);
  }
  layout_ = layout;
  if (layout_ != nullptr) layout_->AddItem(this);
  LayoutChanged();
}

void TPanelLayoutLink::SetOwnLayout(TQXLayout* layout) {
  if (own_layout_ != nullptr && layout != nullptr && own_layout_ != layout) RaiseError("Layout компоненту уже назначен");
  own_layout_ = layout;
}

void TPanelLayoutLink::LayoutDetached(TQXLayout* layout) {
  if (layout_ != layout) return;
  layout_ = nullptr;
  if (!ComponentState().Contains(csDestroying)) LayoutChanged();
}

void TPanelLayoutLink::DetachLayouts() {
  if (layout_ != nullptr) {
    TQXLayout* layout = layout_;
    layout_ = nullptr;
    layout->RemoveItem(this);
  }
  delete own_layout_;  // its destructor clears the link
  own_layout_ = nullptr;
}

int32_t TPanelLayoutLink::GetLayoutIndex() const {
  if (layout_ == nullptr) RaiseError("Не в лайауте!");
  return layout_->IndexOf(this);
}

void TPanelLayoutLink::SetLayoutIndex(int32_t index) {
  if (layout_ == nullptr) RaiseError("Не в лайауте!");
  layout_->MoveItem(this, index);
}

TSize TPanelLayoutLink::GetItemSize() const {
  if (layout_ == nullptr) return {0, 0};
  const int32_t index = layout_->IndexOf(this);
  if (index < 0) return {0, 0};
  const TLayoutItem& item = layout_->GetItem(index);
  return {item.Width, item.Height};
}

void TPanelLayoutLink::SetItemSize(TSize size) {
  if (layout_ == nullptr) RaiseError("Layout не назначен");
  const int32_t index = layout_->IndexOf(this);
  if (index < 0) RaiseError("Layout не назначен");
  TLayoutItem& item = layout_->GetItem(index);
  if (item.Width == size.cx && item.Height == size.cy) return;
  item.Width = size.cx;
  item.Height = size.cy;
  layout_->Realign();
}

}  // namespace qx
