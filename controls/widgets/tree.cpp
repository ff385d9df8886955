#include "controls/widgets/tree.h"

#include <algorithm>

namespace qx {

TQXCustomTree::TQXCustomTree(TComponent* owner) : TQXCustomScrollPanel(owner) {
  items_ = std::make_unique<TQXTreeItemList>(this);
  status_image_ = std::make_unique<TQXImageContainer>();
  status_image_->SetImageName("tree_status");
}

TQXCustomTree::~TQXCustomTree() {
  destroying_ = true;
  ++selection_lock_;
  selection_.clear();
  focused_ = nullptr;
  items_.reset();
  columns_.clear();
  status_image_.reset();
}

void TQXCustomTree::SetIndent(int32_t value) {
  if (value == indent_) return;
  indent_ = value;
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::SetImageSize(int32_t value) {
  if (value == image_size_) return;
  image_size_ = value;
  InvalidateItemCaches();
  Invalidate();
  RequestUpdate();
}

TQXTreeColumn* TQXCustomTree::AddColumn() {
  columns_.push_back(std::make_unique<TQXTreeColumn>(this));
  InvalidateItemCaches();
  Invalidate();
  return columns_.back().get();
}

void TQXCustomTree::ColumnWidthChanged(TQXTreeColumn*, int32_t) {
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::SetFocused(TQXCustomTreeItem* item) {
  if (item == focused_) return;
  focused_ = item;
  Invalidate();
}

void TQXCustomTree::SetSelected(TQXCustomTreeItem* item) {
  SetFocused(item);
  if (item != nullptr && FirstSelected() == item && selection_.size() == 1) return;
  LockSelectionNotify();
  try {
    ClearSelection();
    if (item != nullptr) item->SetItemSelected(true);
  } catch (...) {
    UnlockSelectionNotify();
    throw;
  }
  UnlockSelectionNotify();
}

void TQXCustomTree::ClearSelection() {
  LockSelectionNotify();
  try {
    // From the last to the first; each leaves the list through ItemSelectedChanged.
    while (!selection_.empty()) {
      TQXCustomTreeItem* item = selection_.back();
      const size_t before = selection_.size();
      item->SetItemSelected(false);
      if (selection_.size() == before) selection_.pop_back();  // OnSelecting kept it: drop it from the list
    }
    selection_pending_ = true;
  } catch (...) {
    UnlockSelectionNotify();
    throw;
  }
  UnlockSelectionNotify();
}

void TQXCustomTree::UnlockSelectionNotify() {
  --selection_lock_;
  if (selection_lock_ <= 0 && selection_pending_) {
    selection_pending_ = false;
    SelectionChanged();
  }
}

void TQXCustomTree::SelectionChanged() {
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TQXCustomTree::InvalidateItemCaches() {
  for (TQXCustomTreeItem* item = items_->Count() > 0 ? items_->GetItem(0) : nullptr; item != nullptr;
       item = item->GetNext())
    item->InvalidateSize();
}

void TQXCustomTree::ItemAdded(TQXCustomTreeItem* item) {
  if (OnCompare && item->ParentList() != nullptr) item->ParentList()->Sort(false);
  item->InvalidateSize();
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::ItemRemoved(TQXCustomTreeItem* item, TQXTreeItemList* former_list, int32_t former_index) {
  if (destroying_) return;
  const bool was_selected = std::find(selection_.begin(), selection_.end(), item) != selection_.end();
  // The removed item's subtree may hold the focus or selected items too.
  auto inside = [item](TQXCustomTreeItem* candidate) {
    for (TQXCustomTreeItem* p = candidate; p != nullptr; p = p->GetParentItem())
      if (p == item) return true;
    return false;
  };
  const size_t before = selection_.size();
  for (TQXCustomTreeItem* selected : selection_)
    if (inside(selected)) selected->DropSelected();
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(), inside), selection_.end());
  LockSelectionNotify();
  if (selection_.size() != before) selection_pending_ = true;
  if (focused_ != nullptr && inside(focused_)) {
    // The item has left its list already: its former neighbours are found through the old place.
    TQXCustomTreeItem* next = nullptr;
    if (former_index < former_list->Count()) next = former_list->GetItem(former_index);
    else if (former_index > 0) next = former_list->GetItem(former_index - 1);
    else next = dynamic_cast<TQXCustomTreeItem*>(former_list->Owner());
    focused_ = next;
    if (was_selected && focused_ != nullptr) SetSelected(focused_);
    selection_pending_ = true;
  }
  UnlockSelectionNotify();
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::ItemChanged(TQXCustomTreeItem* item) {
  item->InvalidateSize();
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::Expanding(TQXCustomTreeItem* item, bool& expanded) {
  if (OnExpanding) OnExpanding(item, expanded);
}

void TQXCustomTree::ItemExpandedChanged(TQXCustomTreeItem* item) {
  Invalidate();
  RequestUpdate();
  if (!item->Expanded() && focused_ != nullptr && !focused_->IsReachable()) {
    TQXCustomTreeItem* target = focused_->GetParentItem();
    while (target != nullptr && !target->IsReachable()) target = target->GetParentItem();
    LockSelectionNotify();
    try {
      ClearSelection();
      SetSelected(target);
    } catch (...) {
      UnlockSelectionNotify();
      throw;
    }
    UnlockSelectionNotify();
  }
}

void TQXCustomTree::ItemSelectedChanged(TQXCustomTreeItem* item) {
  LockSelectionNotify();
  const auto it = std::find(selection_.begin(), selection_.end(), item);
  if (item->Selected()) {
    if (it == selection_.end()) selection_.push_back(item);
  } else if (it != selection_.end()) {
    selection_.erase(it);
  }
  selection_pending_ = true;
  Invalidate();
  UnlockSelectionNotify();
}

int32_t TQXCustomTree::ValueWidth(TQXCustomTreeItem* item, int32_t index) {
  TQXCustomItemValue* value = item->GetValueCount() > index ? item->TQXCustomTreeItem::GetValue(index) : nullptr;
  if (value == nullptr || ClientPanel() == nullptr || ClientPanel()->Canvas() == nullptr) return 0;
  TCanvas* canvas = ClientPanel()->Canvas();
  TFont saved;
  saved.Assign(canvas->Font());
  struct Restore {
    TCanvas* canvas;
    TFont* font;
    ~Restore() { canvas->Font()->Assign(font); }
  } restore{canvas, &saved};
  canvas->Font()->Assign(ClientPanel()->Font());
  int32_t w = 0;
  int32_t h = 0;
  value->Measure(*canvas, w, h);
  return w;
}

TRect TQXCustomTree::ValueRect(TQXCustomTreeItem* item, int32_t index) {
  const TRect& b = item->Bounds;
  const int32_t level = item->GetLevel();
  if (columns_.empty()) {
    if (item->GetValueCount() == 0) return {};
    index = std::min(index, item->GetValueCount() - 1);
    // Values lie where they are painted: after the expand-button cell when buttons show, else
    // from the item's left.
    int32_t x = b.Left + (show_buttons_ ? indent_ : 0);
    for (int32_t i = 0; i < index; ++i) x += ValueWidth(item, i);
    return {x, b.Top, x + ValueWidth(item, index), b.Bottom};
  }
  if (index >= ColumnCount()) return {};
  int32_t left = -h_position_;
  for (int32_t i = 0; i < index; ++i) left += columns_[static_cast<size_t>(i)]->Width();
  int32_t right = left + columns_[static_cast<size_t>(index)]->Width();
  if (index == 0) left += (level + 1) * indent_;
  return {left, b.Top, right, b.Bottom};
}

}  // namespace qx
