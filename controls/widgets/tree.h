// TQXCustomTree: the owner of a hierarchy of tree items (tree_items.h) over a scroll panel. This
// unit keeps the tree's state and its rules for items: the top-level list, the columns, the
// selection in the order it was made with the first selected item, the focused item, the
// notifications the items send (added, removed, changed, expanded, selected) and the selection
// lock that coalesces selection changes into one SelectionChanged at the outermost unlock.
//
// Rows come from ExpandedItems, kept with the top of every row, so painting, hit tests and key moves
// find rows by position instead of walking the rows above them; every structural change drops the
// caches and they are rebuilt on the next use.
//
// Removing the focused item passes the focus to its former next sibling, else the previous one,
// else its parent; collapsing an ancestor of the focused item focuses and selects that ancestor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

  // --- layout, kept behind the cache bits ---
  bool Striped() const { return striped_; }
  void SetStriped(bool value);
  bool RowSelect() const { return row_select_; }
  void SetRowSelect(bool value);
  bool CheckSelect = false;
  int32_t HeaderHeight() const { return header_height_; }
  bool ColumnsVisible() const { return columns_visible_; }
  void SetColumnsVisible(bool value);
  // The shown items in tree order (not hidden, reachable through expanded ancestors).
  const std::vector<TQXCustomTreeItem*>& ExpandedItems();
  // Every item in tree order.
  const std::vector<TQXCustomTreeItem*>& AllItems();
  // Position in ExpandedItems, -1 when not shown.
  int32_t RowOf(TQXCustomTreeItem* item);
  // The row's top in content coordinates (0 = first row).
  int32_t RowTop(int32_t row);
  TRect GetItemsRect();
  TSize ContentSize();
  // Client-panel rectangle of the item's row as laid out now.
  TRect GetItemRect(TQXCustomTreeItem* item);
  TQXCustomTreeItem* ItemAt(TPoint client_point);
  // The column whose header border lies within 4 pixels of the point, or nil.
  TQXTreeColumn* ColumnBorderAt(TPoint client_point);
  void ScrollIntoView(TQXCustomTreeItem* item);
  void MoveFocusByPage(int32_t direction);
  void SelectAll();
  // The keys of the tree (arrows, Home, End, pages, Space, Ctrl+A); clears key when handled.
  void HandleKey(uint16_t& key, TShiftState shift);
  // Presses, moves and releases in client-panel coordinates.
  void HandleMouseDown(TMouseButton button, TShiftState shift, TPoint p);
  void HandleMouseMove(TPoint p);
  void HandleMouseUp();
  bool Resizing() const { return resized_column_ != nullptr; }

  void PaintContent(TCanvas& canvas) override;
  void UpdateScrollBars() override;
  void GetContentSize(TSize& size) override;
  void ClientResized() override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;

  std::function<int32_t(TQXCustomTreeItem* a, TQXCustomTreeItem* b)> OnCompare;
  std::function<void(TQXCustomTreeItem* item, bool& selected)> OnSelecting;
  std::function<void(TQXCustomTreeItem* item, bool& expanded)> OnExpanding;
  TQXNotifyEvent OnSelectionChanged;

protected:
  virtual void SelectionChanged();
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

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
  int32_t HPos() const;
  int32_t VPos() const;
  void InvalidateLayout();
  void DrawItem(TCanvas& canvas, TQXCustomTreeItem* item, int32_t row, const TRect& row_rect, const TRect& area);
  void FocusRow(int32_t row);

  bool striped_ = false;
  bool row_select_ = false;
  bool columns_visible_ = true;
  int32_t header_height_ = 20;
  // Caches: rebuilt on demand after a structural change.
  bool expanded_valid_ = false;
  bool all_valid_ = false;
  std::vector<TQXCustomTreeItem*> expanded_items_;
  std::vector<int32_t> row_tops_;  // one more than the rows: the last is the content height
  std::vector<TQXCustomTreeItem*> all_items_;
  uint32_t row_stamp_ = 0;  // the items' Row is valid when their RowStamp equals this
  int32_t content_width_ = 0;
  TQXTreeColumn* resized_column_ = nullptr;
  int32_t resize_start_x_ = 0;
  int32_t resize_start_width_ = 0;
};

// The published tree: sorting by caption and the search over the item texts. A failed search
// reports through the notification hook ("Поиск завершен" after a selected item, else "Ничего не
// найдено") and clears the selection.
class TQXTree : public TQXCustomTree {
  QX_CLASS(TQXTree, TQXCustomTree)

public:
  explicit TQXTree(TComponent* owner) : TQXCustomTree(owner) {}

  bool Sorted() const { return sorted_; }
  // Sorts every child list by caption from now on (and at once).
  void SetSorted(bool value);
  // The platform's text order of the value-0 captions; both items must be TQXTreeItems.
  static int32_t CompareCaptions(TQXCustomTreeItem* a, TQXCustomTreeItem* b);

  std::string SearchText;
  // The first TQXTreeItem after `after` (from the first when nil or not found, no wrapping) with a
  // value text containing the text, case ignored ("*" matches any run).
  TQXCustomTreeItem* FindMatch(const std::string& text, TQXCustomTreeItem* after);
  void FindNext();
  void FindText(const std::string& text);
  // Exact, case-sensitive value-0 text.
  TQXCustomTreeItem* FindByCaption(const std::string& text, TQXCustomTreeItem* after);

protected:
  // F3 continues the search.
  void KeyDown(uint16_t& key, TShiftState shift) override;

private:
  bool sorted_ = false;
};

}  // namespace qx
