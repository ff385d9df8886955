#include "controls/widgets/tree.h"

#include <algorithm>

#include "controls/widgets/edit.h"
#include "foundation/text/text_masks.h"
#include "platform/ansi_text.h"
#include "platform/regexpr.h"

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
  for (TQXCustomTreeItem* item : AllItems()) item->InvalidateSize();
  InvalidateLayout();
}

void TQXCustomTree::InvalidateLayout() {
  expanded_valid_ = false;
  all_valid_ = false;
}

void TQXCustomTree::ItemAdded(TQXCustomTreeItem* item) {
  if (OnCompare && item->ParentList() != nullptr) item->ParentList()->Sort(false);
  item->InvalidateSize();
  InvalidateLayout();
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::ItemRemoved(TQXCustomTreeItem* item, TQXTreeItemList* former_list, int32_t former_index) {
  if (destroying_) return;
  const bool was_selected = item->Selected();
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
  InvalidateLayout();
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::ItemChanged(TQXCustomTreeItem* item) {
  item->InvalidateSize();
  InvalidateLayout();
  Invalidate();
  RequestUpdate();
}

void TQXCustomTree::Expanding(TQXCustomTreeItem* item, bool& expanded) {
  if (OnExpanding) OnExpanding(item, expanded);
}

void TQXCustomTree::ItemExpandedChanged(TQXCustomTreeItem* item) {
  expanded_valid_ = false;
  Invalidate();
  if (HandleAllocated() && !ClientPanel()->GetState(psPaintLocked)) {
    UpdateScrollBars();
    const int32_t row = item->Expanded() ? RowOf(item) : -1;
    if (row >= 0) {
      // Children scroll in; the item itself never leaves the top.
      const TRect items = GetItemsRect();
      const TRect r = GetItemRect(item);
      const int32_t overflow = r.Bottom + item->GetDescendantsHeight() - items.Bottom;
      if (overflow > 0 && r.Bottom > items.Top && r.Top < items.Bottom)
        VertScroll()->SetPosition(VPos() + std::min(overflow, r.Top - items.Top));
    }
  } else {
    RequestUpdate();
  }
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
  // The item's flag has just changed, so it is in the list exactly when it was selected before;
  // clearing goes from the back, where the search ends at once.
  if (item->Selected()) {
    selection_.push_back(item);
  } else {
    const auto it = std::find(selection_.rbegin(), selection_.rend(), item);
    if (it != selection_.rend()) selection_.erase(std::next(it).base());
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
  int32_t left = -HPos();
  for (int32_t i = 0; i < index; ++i) left += columns_[static_cast<size_t>(i)]->Width();
  int32_t right = left + columns_[static_cast<size_t>(index)]->Width();
  if (index == 0) left += (level + 1) * indent_;
  return {left, b.Top, right, b.Bottom};
}

// --- layout ---

int32_t TQXCustomTree::HPos() const { return HorizScroll()->Position(); }
int32_t TQXCustomTree::VPos() const { return VertScroll()->Position(); }

void TQXCustomTree::SetStriped(bool value) {
  if (value == striped_) return;
  striped_ = value;
  Invalidate();
}

void TQXCustomTree::SetRowSelect(bool value) {
  if (value == row_select_) return;
  row_select_ = value;
  Invalidate();
}

void TQXCustomTree::SetColumnsVisible(bool value) {
  if (value == columns_visible_) return;
  columns_visible_ = value;
  Invalidate();
  RequestUpdate();
}

const std::vector<TQXCustomTreeItem*>& TQXCustomTree::AllItems() {
  if (all_valid_) return all_items_;
  all_items_.clear();
  // Depth first by list positions: no sibling look-ups.
  std::vector<std::pair<TQXTreeItemList*, int32_t>> stack{{items_.get(), 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->Count()) {
      stack.pop_back();
      continue;
    }
    TQXCustomTreeItem* item = list->GetItem(index++);
    all_items_.push_back(item);
    if (item->GetChildCount() > 0) stack.push_back({item->Children(), 0});
  }
  all_valid_ = true;
  return all_items_;
}

const std::vector<TQXCustomTreeItem*>& TQXCustomTree::ExpandedItems() {
  if (expanded_valid_) return expanded_items_;
  expanded_items_.clear();
  row_tops_.assign(1, 0);
  ++row_stamp_;
  content_width_ = 0;
  std::vector<std::pair<TQXTreeItemList*, int32_t>> stack{{items_.get(), 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->Count()) {
      stack.pop_back();
      continue;
    }
    TQXCustomTreeItem* item = list->GetItem(index++);
    if (!item->GetVisible()) continue;  // a hidden item hides its subtree
    const TSize size = item->GetSize();
    const int32_t level = static_cast<int32_t>(stack.size()) - 1;
    item->Row = static_cast<int32_t>(expanded_items_.size());
    item->RowStamp = row_stamp_;
    expanded_items_.push_back(item);
    row_tops_.push_back(row_tops_.back() + size.cy);
    content_width_ = std::max(content_width_, level * indent_ + size.cx + indent_);
    if (item->Expanded() && item->GetChildCount() > 0) stack.push_back({item->Children(), 0});
  }
  expanded_valid_ = true;
  return expanded_items_;
}

int32_t TQXCustomTree::RowOf(TQXCustomTreeItem* item) {
  ExpandedItems();
  return item != nullptr && item->Tree() == this && item->RowStamp == row_stamp_ ? item->Row : -1;
}

int32_t TQXCustomTree::RowTop(int32_t row) {
  ExpandedItems();
  return row_tops_[static_cast<size_t>(std::clamp<int32_t>(row, 0, static_cast<int32_t>(row_tops_.size()) - 1))];
}

TRect TQXCustomTree::GetItemsRect() {
  TRect r = ClientPanel()->GetClientRect();
  if (!columns_.empty() && columns_visible_) r.Top += header_height_;
  return r;
}

TSize TQXCustomTree::ContentSize() {
  ExpandedItems();
  return {content_width_, row_tops_.back()};
}

// The client panel's least size follows this: the tree's rows scroll inside the panel, so they ask
// for no room (the scroll ranges come from ContentSize).
void TQXCustomTree::GetContentSize(TSize& size) { size = {0, 0}; }

TRect TQXCustomTree::GetItemRect(TQXCustomTreeItem* item) {
  const int32_t row = RowOf(item);
  if (row < 0) return {};
  const TRect items = GetItemsRect();
  const int32_t top = items.Top - VPos() + row_tops_[static_cast<size_t>(row)];
  const int32_t left = item->GetLevel() * indent_ - HPos();
  const TSize size = item->GetSize();
  int32_t right = left + size.cx + (show_buttons_ ? indent_ : 0);
  int32_t l = left;
  if (columns_.empty()) {
    if (row_select_) right = std::max(right, items.Right);
  } else {
    int32_t first_right = columns_[0]->Width() - HPos();
    int32_t last_right = -HPos();
    for (const auto& c : columns_) last_right += c->Width();
    if (row_select_) {
      right = last_right;
      l = std::min(l, first_right);
    } else {
      right = std::max(left + size.cx, first_right);
    }
  }
  return {l, top, right, top + size.cy};
}

TQXCustomTreeItem* TQXCustomTree::ItemAt(TPoint p) {
  const TRect items = GetItemsRect();
  if (p.Y < items.Top || p.Y >= items.Bottom) return nullptr;
  const auto& rows = ExpandedItems();
  const int32_t y = p.Y - items.Top + VPos();
  // The last row whose top is at or above y.
  const auto it = std::upper_bound(row_tops_.begin(), row_tops_.end(), y);
  const int32_t row = static_cast<int32_t>(it - row_tops_.begin()) - 1;
  if (row < 0 || row >= static_cast<int32_t>(rows.size())) return nullptr;
  TQXCustomTreeItem* item = rows[static_cast<size_t>(row)];
  item->Bounds = GetItemRect(item);
  if (p.X < item->Bounds.Left || p.X >= item->Bounds.Right) return nullptr;
  return item;
}

TQXTreeColumn* TQXCustomTree::ColumnBorderAt(TPoint p) {
  if (columns_.empty() || !columns_visible_ || p.Y < 0 || p.Y >= header_height_) return nullptr;
  int32_t x = -HPos();
  for (const auto& c : columns_) {
    x += c->Width();
    if (p.X >= x - 4 && p.X <= x + 4) return c.get();
  }
  return nullptr;
}

void TQXCustomTree::UpdateScrollBars() {
  if (!HandleAllocated() || ClientPanel()->GetState(psPaintLocked)) return;
  const TSize content = ContentSize();
  int32_t total_width = content.cx;
  if (!columns_.empty()) {
    total_width = 0;
    for (const auto& c : columns_) total_width += c->Width();
  }
  const TRect items = GetItemsRect();
  const int32_t width = std::max(items.Right - items.Left, 0);
  const int32_t height = std::max(items.Bottom - items.Top, 0);
  auto place = [](TQXPanelScroll* bar, int32_t extent, int32_t total) {
    const bool show = extent < total;
    bar->SetVisible(show);
    if (show) {
      bar->SetMax(total);
      bar->SetPageSize(extent);
    } else {
      bar->SetPosition(0);
    }
  };
  place(VertScroll(), height, content.cy);
  place(HorizScroll(), width, total_width);
  VertScroll()->SetLineStep(10);
  HorizScroll()->SetLineStep(10);
}

void TQXCustomTree::ClientResized() { RequestUpdate(); }

void TQXCustomTree::ScrollBarScrolled(TQXCustomScrollBar*, int32_t&) { InvalidateClient(); }

void TQXCustomTree::ScrollIntoView(TQXCustomTreeItem* item) {
  if (!HandleAllocated() || item == nullptr) return;
  const TRect r = GetItemRect(item);
  const TRect items = GetItemsRect();
  if (r.Top < items.Top) VertScroll()->SetPosition(VPos() - (items.Top - r.Top));
  else if (r.Bottom > items.Bottom) VertScroll()->SetPosition(VPos() + (r.Bottom - items.Bottom));
}

// --- painting ---

void TQXCustomTree::PaintContent(TCanvas& canvas) {
  canvas.Font()->Assign(ClientPanel()->Font());
  const TRect area = canvas.ClipRect();
  const int32_t hpos = HPos();
  if (columns_visible_ && !columns_.empty()) {
    int32_t x = -hpos;
    canvas.Brush()->SetStyle(bsSolid);
    for (const auto& c : columns_) {
      const TRect cell{x, 0, x + c->Width(), header_height_};
      c->HeaderRect = {x + hpos, 0, x + hpos + c->Width(), header_height_};
      canvas.Brush()->SetColor(clBtnFace);
      canvas.FillRect(cell);
      canvas.Pen()->SetColor(clBtnShadow);
      canvas.MoveTo(cell.Right - 1, cell.Top);
      canvas.LineTo(cell.Right - 1, cell.Bottom - 1);
      canvas.LineTo(cell.Left - 1, cell.Bottom - 1);
      if (!c->Image()->IsEmpty()) c->Image()->Draw(canvas, {cell.Left, cell.Top, cell.Left + header_height_, cell.Bottom});
      canvas.Brush()->SetStyle(bsClear);
      c->Caption()->Draw(canvas, {cell.Left + (c->Image()->IsEmpty() ? 0 : header_height_), cell.Top, cell.Right - 1,
                                  cell.Bottom - 1});
      canvas.Brush()->SetStyle(bsSolid);
      x += c->Width();
    }
    const TRect inner = ClientPanel()->GetClientRect();
    canvas.Brush()->SetColor(clBtnFace);
    canvas.FillRect({x, 0, inner.Right, header_height_});
  }
  const TRect items = GetItemsRect();
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  // Only the rows that meet the repainted area: found by the row tops, not by a walk.
  const int32_t from_y = std::max(area.Top, items.Top) - items.Top + VPos();
  const int32_t to_y = std::min(area.Bottom, items.Bottom) - items.Top + VPos();
  auto first = std::upper_bound(row_tops_.begin(), row_tops_.end(), from_y);
  int32_t row = std::max<int32_t>(static_cast<int32_t>(first - row_tops_.begin()) - 1, 0);
  const int32_t saved = SaveDC(canvas.Handle());
  IntersectClipRect(canvas.Handle(), items.Left, items.Top, items.Right, items.Bottom);
  for (; row < static_cast<int32_t>(rows.size()) && row_tops_[static_cast<size_t>(row)] < to_y; ++row) {
    TQXCustomTreeItem* item = rows[static_cast<size_t>(row)];
    const TRect r = GetItemRect(item);
    item->Bounds = r;
    DrawItem(canvas, item, row, r, area);
  }
  RestoreDC(canvas.Handle(), saved);
}

void TQXCustomTree::DrawItem(TCanvas& canvas, TQXCustomTreeItem* item, int32_t row, const TRect& r, const TRect& area) {
  const TRect items = GetItemsRect();
  const int32_t hpos = HPos();
  if (striped_ && row % 2 == 1) {
    int32_t right = items.Right;
    if (!columns_.empty()) {
      right = -hpos;
      for (const auto& c : columns_) right += c->Width();
    }
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(15790320);
    canvas.FillRect({items.Left, r.Top, right, r.Bottom});
  }
  if (show_lines_ && indent_ > 0) {
    const TColor base = ColorToRGB(Color());
    const auto channel = [&](int shift) { return std::max(static_cast<int>((base >> shift) & 0xFF) - 100, 0); };
    canvas.Pen()->SetStyle(psSolid);
    canvas.Pen()->SetColor(static_cast<TColor>(channel(0) | channel(8) << 8 | channel(16) << 16));
    int32_t cell_left = item->GetLevel() * indent_ - hpos;
    const int32_t cy = (r.Top + r.Bottom) / 2;
    int32_t cx = cell_left + indent_ / 2;
    canvas.MoveTo(cx, r.Top);
    canvas.LineTo(cx, item->IsLastSibling() ? cy : r.Bottom);
    canvas.MoveTo(cx, cy);
    canvas.LineTo(cell_left + indent_, cy);
    for (TQXCustomTreeItem* p = item->GetParentItem(); p != nullptr; p = p->GetParentItem()) {
      cell_left -= indent_;
      cx = cell_left + indent_ / 2;
      if (!p->IsLastSibling()) {
        canvas.MoveTo(cx, r.Top);
        canvas.LineTo(cx, r.Bottom);
      }
    }
  }
  TRect highlight = r;
  if (show_buttons_) highlight.Left += indent_;
  if (!columns_.empty() && row_select_) highlight.Left = std::min(highlight.Left, columns_[0]->Width() - hpos);
  const bool focused = item == focused_ && Focused();
  if (item->Selected()) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(14706728);
    canvas.FillRect(highlight);
  }
  if (focused || item == focused_) {
    canvas.Pen()->SetStyle(psSolid);
    canvas.Pen()->SetColor(14706728);
    canvas.Brush()->SetStyle(bsClear);
    canvas.Rectangle(highlight.Left, highlight.Top, highlight.Right, highlight.Bottom);
  }
  if (columns_.empty()) {
    int32_t x = r.Left;
    if (show_buttons_) {
      item->DrawButton(canvas, {x, r.Top, x + indent_, r.Bottom});
      x += indent_;
    }
    for (int32_t i = 0; i < item->GetValueCount(); ++i) {
      TQXCustomItemValue* value = item->TQXCustomTreeItem::GetValue(i);
      if (value == nullptr) continue;
      int32_t w = 0;
      int32_t h = 0;
      value->Measure(canvas, w, h);
      value->Selected = item->Selected();
      value->Draw(canvas, {x, r.Top, x + w, r.Bottom});
      x += w;
    }
    return;
  }
  int32_t x = -hpos;
  const int32_t saved = SaveDC(canvas.Handle());
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    TRect cell{x, r.Top, x + columns_[static_cast<size_t>(i)]->Width(), r.Bottom};
    x = cell.Right;
    if (i == 0) cell.Left = r.Left;
    TQXCustomItemValue* value = item->TQXCustomTreeItem::GetValue(i);
    if (value == nullptr || cell.Right <= area.Left || cell.Left >= area.Right) continue;
    RestoreDC(canvas.Handle(), saved);
    SaveDC(canvas.Handle());
    IntersectClipRect(canvas.Handle(), cell.Left, cell.Top, cell.Right, cell.Bottom);
    if (i == 0) {
      if (show_buttons_) item->DrawButton(canvas, {cell.Left, cell.Top, cell.Left + indent_, cell.Bottom});
      cell.Left += indent_;
    }
    value->Selected = item->Selected();
    value->Draw(canvas, cell);
  }
  RestoreDC(canvas.Handle(), saved);
}

// --- keys and mouse ---

void TQXCustomTree::FocusRow(int32_t row) {
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  row = std::clamp<int32_t>(row, 0, static_cast<int32_t>(rows.size()) - 1);
  SetFocused(rows[static_cast<size_t>(row)]);
}

void TQXCustomTree::MoveFocusByPage(int32_t direction) {
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  const int32_t page = std::max(GetItemsRect().Bottom - GetItemsRect().Top, 0);
  int32_t row = focused_ == nullptr ? (direction > 0 ? -1 : static_cast<int32_t>(rows.size())) : RowOf(focused_);
  int32_t sum = 0;
  int32_t reached = row;
  for (int32_t next = row + direction; next >= 0 && next < static_cast<int32_t>(rows.size()); next += direction) {
    sum += rows[static_cast<size_t>(next)]->GetSize().cy;
    if (sum >= page && reached != row) break;
    reached = next;
  }
  FocusRow(reached);
}

void TQXCustomTree::SelectAll() {
  LockSelectionNotify();
  for (TQXCustomTreeItem* item : AllItems()) {
    if (selection_.empty()) SetSelected(item);
    item->SetItemSelected(true);
  }
  UnlockSelectionNotify();
}

void TQXCustomTree::HandleKey(uint16_t& key, TShiftState shift) {
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  LockSelectionNotify();
  struct Unlock {
    TQXCustomTree* tree;
    ~Unlock() { tree->UnlockSelectionNotify(); }
  } unlock{this};
  TQXCustomTreeItem* before = focused_;
  const int32_t row = focused_ == nullptr ? -1 : RowOf(focused_);
  const bool ctrl = shift.Contains(ssCtrl);
  bool moved = true;
  switch (key) {
    case VK_SPACE:
      if ((ctrl || CheckSelect) && focused_ != nullptr) focused_->SetItemSelected(!focused_->Selected());
      key = 0;
      return;
    case 'A':
      if (ctrl) {
        SelectAll();
        key = 0;
      }
      return;
    case VK_PRIOR: MoveFocusByPage(-1); break;
    case VK_NEXT: MoveFocusByPage(1); break;
    case VK_END: FocusRow(static_cast<int32_t>(rows.size()) - 1); break;
    case VK_HOME: FocusRow(0); break;
    case VK_LEFT:
      if (focused_ == nullptr) FocusRow(0);
      else if (focused_->Expanded() && focused_->GetChildCount() > 0) focused_->SetExpanded(false);
      else if (focused_->GetParentItem() != nullptr) SetFocused(focused_->GetParentItem());
      else FocusRow(row - 1);
      break;
    case VK_RIGHT:
      if (focused_ == nullptr) FocusRow(0);
      else if (!focused_->Expanded() && (focused_->GetChildCount() > 0 || focused_->GetHasChildren()))
        focused_->SetExpanded(true);
      else FocusRow(row + 1);
      break;
    case VK_UP: FocusRow(row < 0 ? 0 : row - 1); break;
    case VK_DOWN: FocusRow(row < 0 ? 0 : row + 1); break;
    default: moved = false;
  }
  if (!moved) return;
  const bool up_down = key == VK_UP || key == VK_DOWN;
  key = 0;
  ScrollIntoView(focused_);
  if (up_down && (shift.Contains(ssShift) || ctrl || CheckSelect)) {
    // Shift adds the newly focused item; Ctrl and the check mode only move the focus.
    if (shift.Contains(ssShift) && focused_ != nullptr) focused_->SetItemSelected(true);
    return;
  }
  if (!ctrl && focused_ != before) SetSelected(focused_);
}

void TQXCustomTree::KeyDown(uint16_t& key, TShiftState shift) {
  TQXCustomScrollPanel::KeyDown(key, shift);
  if (key != 0) HandleKey(key, shift);
}

void TQXCustomTree::HandleMouseDown(TMouseButton, TShiftState shift, TPoint p) {
  if (TQXTreeColumn* column = ColumnBorderAt(p)) {
    resized_column_ = column;
    resize_start_x_ = p.X;
    resize_start_width_ = column->Width();
    return;
  }
  const TRect items = GetItemsRect();
  if (p.X < items.Left || p.X >= items.Right || p.Y < items.Top || p.Y >= items.Bottom) return;
  LockSelectionNotify();
  struct Unlock {
    TQXCustomTree* tree;
    ~Unlock() { tree->UnlockSelectionNotify(); }
  } unlock{this};
  TQXCustomTreeItem* item = ItemAt(p);
  if (item != nullptr && show_buttons_ && p.X < item->Bounds.Left + indent_) {
    item->ButtonClick({});
    return;
  }
  if (shift.Contains(ssShift) || CheckSelect) {
    if (item == nullptr) return;
    SetFocused(item);
    item->SetItemSelected(!item->Selected());
    return;
  }
  if (item != focused_ || (item != nullptr && !item->Selected())) SetSelected(item);
}

void TQXCustomTree::HandleMouseMove(TPoint p) {
  if (resized_column_ == nullptr) return;
  int32_t width = resize_start_width_ + (p.X - resize_start_x_);
  if (width < 5) width = 4;
  resized_column_->SetWidth(width);
}

void TQXCustomTree::HandleMouseUp() { resized_column_ = nullptr; }

void TQXCustomTree::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseDown(button, shift, x, y);
  HandleMouseDown(button, shift, ClientPanel()->ScreenToClient(ClientToScreen({x, y})));
}

void TQXCustomTree::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseMove(shift, x, y);
  HandleMouseMove(ClientPanel()->ScreenToClient(ClientToScreen({x, y})));
}

void TQXCustomTree::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseUp(button, shift, x, y);
  HandleMouseUp();
}

// --- TQXTree ---

int32_t TQXTree::CompareCaptions(TQXCustomTreeItem* a, TQXCustomTreeItem* b) {
  return AnsiCompareText(static_cast<TQXTreeItem*>(a)->Caption(), static_cast<TQXTreeItem*>(b)->Caption());
}

void TQXTree::SetSorted(bool value) {
  if (value == sorted_) return;
  sorted_ = value;
  if (!value) {
    OnCompare = nullptr;
    return;
  }
  OnCompare = &TQXTree::CompareCaptions;
  Items()->Sort(false);
  for (TQXCustomTreeItem* item : AllItems())
    if (item->Children() != nullptr) item->Children()->Sort(false);
  InvalidateItemCaches();
  Invalidate();
  RequestUpdate();
}

TQXCustomTreeItem* TQXTree::FindMatch(const std::string& text, TQXCustomTreeItem* after) {
  std::string expression;
  MaskToRegExpr("*" + text, expression);
  TRegExpr regex(expression);
  const auto& all = AllItems();
  size_t start = 0;
  if (after != nullptr) {
    const auto it = std::find(all.begin(), all.end(), after);
    if (it != all.end()) start = static_cast<size_t>(it - all.begin()) + 1;
  }
  for (size_t i = start; i < all.size(); ++i) {
    auto* item = dynamic_cast<TQXTreeItem*>(all[i]);
    if (item == nullptr) continue;
    for (int32_t v = 0; v < item->GetValueCount(); ++v) {
      auto* value = dynamic_cast<TQXItemValue*>(item->TQXCustomTreeItem::GetValue(v));
      if (value == nullptr) continue;
      if (regex.Exec(value->GetTextContainer()->Text())) return item;
    }
  }
  return nullptr;
}

void TQXTree::FindNext() {
  TQXCustomTreeItem* after = FirstSelected();
  TQXCustomTreeItem* found = FindMatch(SearchText, after);
  if (found != nullptr) {
    found->ExpandParents();
  } else if (NotificationHook()) {
    NotificationHook()(after != nullptr ? "Поиск завершен" : "Ничего не найдено", "");
  }
  SetSelected(found);
  ScrollIntoView(found);
}

void TQXTree::FindText(const std::string& text) {
  SearchText = "*" + text;
  SetSelected(FindMatch(SearchText, nullptr));
}

TQXCustomTreeItem* TQXTree::FindByCaption(const std::string& text, TQXCustomTreeItem* after) {
  const auto& all = AllItems();
  size_t start = 0;
  if (after != nullptr) {
    const auto it = std::find(all.begin(), all.end(), after);
    if (it != all.end()) start = static_cast<size_t>(it - all.begin()) + 1;
  }
  for (size_t i = start; i < all.size(); ++i) {
    auto* item = dynamic_cast<TQXTreeItem*>(all[i]);
    if (item != nullptr && item->Caption() == text) return item;
  }
  return nullptr;
}

void TQXTree::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_F1 + 2 && shift.Empty() && !SearchText.empty()) {
    key = 0;
    FindNext();
    return;
  }
  TQXCustomTree::KeyDown(key, shift);
}

}  // namespace qx
