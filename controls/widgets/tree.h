// TQXCustomTree: the owner of a hierarchy of tree items (tree_items.h) over a scroll panel. This
// unit keeps the tree's state and its rules for items: the top-level list, the columns, the
// selection in the order it was made with the first selected item, the focused item, the
// notifications the items send (added, removed, changed, expanded, selected) and the selection
// lock that coalesces selection changes into one SelectionChanged at the outermost unlock.
//
// Removing the focused item passes the focus to its former next sibling, else the previous one,
// else its parent; collapsing an ancestor of the focused item focuses and selects that ancestor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "controls/widgets/tree_items.h"

namespace qx {

class TQXCustomTree : public TQXCustomScrollPanel {
  QX_CLASS(TQXCustomTree, TQXCustomScrollPanel)

public:
  explicit TQXCustomTree(TComponent* owner);
  ~TQXCustomTree() override;

  TQXTreeItemList* Items() const { return items_.get(); }
  bool Destroying() const { return destroying_; }

  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t value);
  int32_t ImageSize() const { return image_size_; }
  void SetImageSize(int32_t value);
  bool ShowLines() const { return show_lines_; }
  void SetShowLines(bool value) { show_lines_ = value; }
  bool ShowButtons() const { return show_buttons_; }
  void SetShowButtons(bool value) { show_buttons_ = value; }
  TQXImageContainer* StatusImage() const { return status_image_.get(); }

  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  TQXTreeColumn* Column(int32_t index) const { return columns_[static_cast<size_t>(index)].get(); }
  TQXTreeColumn* AddColumn();
  virtual void ColumnWidthChanged(TQXTreeColumn* column, int32_t new_width);

  // Selection, oldest first.
  const std::vector<TQXCustomTreeItem*>& Selection() const { return selection_; }
  TQXCustomTreeItem* FirstSelected() const { return selection_.empty() ? nullptr : selection_.front(); }
  TQXCustomTreeItem* Focused() const { return focused_; }
  void SetFocused(TQXCustomTreeItem* item);
  // Focuses item and makes it the only selection (nil clears it).
  void SetSelected(TQXCustomTreeItem* item);
  void ClearSelection();
  void LockSelectionNotify() { ++selection_lock_; }
  void UnlockSelectionNotify();

  // Notifications from the items.
  virtual void ItemAdded(TQXCustomTreeItem* item);
  // The item has left former_list, where it stood at former_index.
  virtual void ItemRemoved(TQXCustomTreeItem* item, TQXTreeItemList* former_list, int32_t former_index);
  virtual void ItemChanged(TQXCustomTreeItem* item);
  virtual void ItemExpandedChanged(TQXCustomTreeItem* item);
  virtual void ItemSelectedChanged(TQXCustomTreeItem* item);
  // The expansion hook: may change the value an item is about to take (children loaded on demand).
  virtual void Expanding(TQXCustomTreeItem* item, bool& expanded);
  // Invalidates every item's cached size and the layout.
  void InvalidateItemCaches();

  // The rectangle of value index of item (client-panel coordinates, rows as laid out in Bounds).
  TRect ValueRect(TQXCustomTreeItem* item, int32_t index);
  // The measured width of one value, on the client panel's canvas with its font.
  int32_t ValueWidth(TQXCustomTreeItem* item, int32_t index);

  std::function<int32_t(TQXCustomTreeItem* a, TQXCustomTreeItem* b)> OnCompare;
  std::function<void(TQXCustomTreeItem* item, bool& selected)> OnSelecting;
  std::function<void(TQXCustomTreeItem* item, bool& expanded)> OnExpanding;
  TQXNotifyEvent OnSelectionChanged;

protected:
  virtual void SelectionChanged();

private:
  std::unique_ptr<TQXTreeItemList> items_;
  std::vector<std::unique_ptr<TQXTreeColumn>> columns_;
  std::unique_ptr<TQXImageContainer> status_image_;
  std::vector<TQXCustomTreeItem*> selection_;
  TQXCustomTreeItem* focused_ = nullptr;
  int32_t selection_lock_ = 0;
  bool selection_pending_ = false;
  bool destroying_ = false;
  int32_t indent_ = 24;
  int32_t image_size_ = 24;
  bool show_lines_ = true;
  bool show_buttons_ = true;
  int32_t h_position_ = 0;
};

}  // namespace qx
