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
//
// Scrolling moves the pixels already painted and posts message 1027 to itself (wParam 2: repaint
// the highlighted rows of a row-select tree after a horizontal move; 3: paint what became visible
// at once), so nothing is painted inside the scroll notification itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/scroll_panel.h"
#include "controls/widgets/tree_items.h"
#include "foundation/components/signals.h"

namespace qx {

// The tree's own deferred message: wParam 2 repaints the highlighted rows, 3 updates the window.
constexpr uint32_t WM_QX_TREEUPDATE = 1027;

// CacheState bits.
constexpr uint8_t kTreeHeaderValid = 1;
constexpr uint8_t kTreeContentSizeValid = 2;
constexpr uint8_t kTreeOnScreenValid = 4;
constexpr uint8_t kTreeAllItemsValid = 8;
constexpr uint8_t kTreeExpandedValid = 16;
constexpr uint8_t kTreeSelectionPending = 32;
constexpr uint8_t kTreeChangePending = 64;

// The item row fill of striped trees.
constexpr TColor kTreeStripeColor = 15790320;
// Frame and fill of highlighted rows.
constexpr TColor kTreeHighlightColor = 14706728;

class TQXCustomTree : public TQXCustomScrollPanel {
  QX_CLASS(TQXCustomTree, TQXCustomScrollPanel)

public:
  explicit TQXCustomTree(TComponent* owner);
  ~TQXCustomTree() override;

  TQXTreeItemList* Items() const { return items_.get(); }
  bool Destroying() const { return destroying_; }
  uint8_t CacheState() const { return cache_state_; }

  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t value);
  int32_t ImageSize() const { return image_size_; }
  void SetImageSize(int32_t value);
  bool ShowLines() const { return show_lines_; }
  void SetShowLines(bool value);
  bool ShowButtons() const { return show_buttons_; }
  void SetShowButtons(bool value);
  TQXImageContainer* StatusImage() const { return status_image_.get(); }
  // RowSelect on, lines, buttons and indent off: the plain-list look.
  void SetListStyle();

  // --- columns ---
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  int32_t GetColumnCount() const { return ColumnCount(); }
  TQXTreeColumn* Column(int32_t index) const { return columns_[static_cast<size_t>(index)].get(); }
  TQXTreeColumn* GetColumn(int32_t index) const { return Column(index); }
  TQXTreeColumn* AddColumn();
  // Width 0 or less keeps the default of 100.
  TQXTreeColumn* AddColumn(const std::string& caption, const std::string& image_address, int32_t width);
  void SetColumnCount(int32_t count);
  void ClearColumns();
  // A column's caption or image changed.
  void ColumnChanged(TQXTreeColumn* column);
  // Told before the column stores its new width.
  virtual void ColumnWidthChanged(TQXTreeColumn* column, int32_t new_width);
  // The header cells side by side from x = 0 (before horizontal scrolling), when invalid.
  void LayoutColumns();
  int32_t HeaderHeight() const { return header_height_; }
  void SetHeaderHeight(int32_t value);
  bool ColumnsVisible() const { return columns_visible_; }
  void SetColumnsVisible(bool value);

  // --- selection and focus ---
  // Selection, oldest first.
  const std::vector<TQXCustomTreeItem*>& Selection() const { return selection_; }
  TQXCustomTreeItem* FirstSelected() const { return selection_.empty() ? nullptr : selection_.front(); }
  TQXCustomTreeItem* GetSelected() const { return FirstSelected(); }
  TQXCustomTreeItem* GetSelection(int32_t index) const { return selection_.at(static_cast<size_t>(index)); }
  int32_t GetSelectionCount() const { return static_cast<int32_t>(selection_.size()); }
  TQXCustomTreeItem* FocusedItem() const { return focused_; }
  void SetFocused(TQXCustomTreeItem* item);
  // Focuses item and makes it the only selection (nil clears it).
  void SetSelected(TQXCustomTreeItem* item);
  void ClearSelection();
  void SelectAll();
  void SelectFirstIfNone();
  void LockSelectionNotify() { ++selection_lock_; }
  void UnlockSelectionNotify();
  bool CheckSelect = false;
  // Emitted after OnSelectionChanged (parameter 0).
  TSignal* SelectionSignal() const { return selection_signal_; }

  // --- updates ---
  // Locks painting and the selection notifications; EndUpdate repaints, fires what is pending
  // once and, when painting is free again and the rows changed, TreeChanged.
  void BeginUpdate();
  void EndUpdate();
  bool IsPaintLocked() const;
  void NotifyTreeChanged();
  // The rows' layout changed (descendants redraw what depends on it).
  virtual void TreeChanged() {}

  // --- notifications from the items ---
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
  // The content size and the three item lists.
  void InvalidateItemLists();

  // --- expansion and sorting ---
  void FullExpand();
  void SaveExpandState();
  void RestoreExpandState();
  bool HasSavedState() const { return saved_state_ != nullptr; }
  // Every child list, deepest first, the top-level list last.
  void SortAll();

  // The rectangle of value index of item (client-panel coordinates, rows as laid out in Bounds).
  TRect ValueRect(TQXCustomTreeItem* item, int32_t index);
  // The measured width of one value, on the client panel's canvas with its font.
  int32_t ValueWidth(TQXCustomTreeItem* item, int32_t index);
  // The item's rectangle relative to its row, before horizontal scrolling.
  TRect ItemBounds(TQXCustomTreeItem* item);

  // --- layout, kept behind the cache bits ---
  bool Striped() const { return striped_; }
  void SetStriped(bool value);
  bool RowSelect() const { return row_select_; }
  void SetRowSelect(bool value);
  // The shown items in tree order (not hidden, reachable through expanded ancestors).
  const std::vector<TQXCustomTreeItem*>& ExpandedItems();
  const std::vector<TQXCustomTreeItem*>& GetExpandedItems() { return ExpandedItems(); }
  // Every item in tree order.
  const std::vector<TQXCustomTreeItem*>& AllItems();
  const std::vector<TQXCustomTreeItem*>& GetAllItems() { return AllItems(); }
  // The items whose rows meet the items rectangle now; their Bounds are set.
  const std::vector<TQXCustomTreeItem*>& GetOnScreenItems();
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
  // Repaints the item's rectangle (nothing while painting is locked or before the window exists).
  void InvalidateItem(TQXCustomTreeItem* item);
  // With RowSelect: repaints the shown rows that are selected or focused.
  void InvalidateHighlightedRows();
  void MoveFocusByPage(int32_t direction);
  // The keys of the tree (arrows, Home, End, pages, Enter, Space, Ctrl+A); clears key when handled.
  void HandleKey(uint16_t& key, TShiftState shift);
  // Presses, moves and releases in client-panel coordinates.
  void HandleMouseDown(TMouseButton button, TShiftState shift, TPoint p);
  void HandleMouseMove(TPoint p);
  void HandleMouseUp();
  bool Resizing() const { return resized_column_ != nullptr; }

  // The tree's own shortcut actions, made on first use.
  TQXActionList* GetActionList();
  bool HasActions() const { return actions_ != nullptr; }
  // Run on a double click and by Enter, with the first selected item as the target.
  TQXAction* DblClickAction = nullptr;
  TQXAction* EnterAction = nullptr;

  void PaintContent(TCanvas& canvas) override;
  void UpdateScrollBars() override;
  void GetContentSize(TSize& size) override;
  void ClientResized() override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void SkinStateChanged(uint8_t changed) override;
  TPoint GetAnchorPoint() override;
  void DoClick(const TClickInfo& info) override;
  void DoDblClick(const TClickInfo& info) override;
  void Dispatch(TMessage& message) override;

  std::function<int32_t(TQXCustomTreeItem* a, TQXCustomTreeItem* b)> OnCompare;
  std::function<void(TQXCustomTreeItem* item, bool& selected)> OnSelecting;
  std::function<void(TQXCustomTreeItem* item, bool& expanded)> OnExpanding;
  TQXNotifyEvent OnSelectionChanged;

protected:
  // Fires OnSelectionChanged, then the selection signal.
  virtual void SelectionChanged();
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  int32_t HPos() const;
  int32_t VPos() const;
  // The right of the last column (content coordinates), 0 without columns.
  int32_t ColumnsRight() const;
  void DrawItem(TCanvas& canvas, TQXCustomTreeItem* item, int32_t row, const TRect& row_rect, const TRect& area);
  void DrawHeaderBand(TCanvas& canvas, const TRect& r);
  void FocusRow(int32_t row);
  bool Valid(uint8_t bit) const { return (cache_state_ & bit) != 0; }
  void Mark(uint8_t bit, bool value) {
    cache_state_ = static_cast<uint8_t>(value ? cache_state_ | bit : cache_state_ & ~bit);
  }

  std::unique_ptr<TQXTreeItemList> items_;
  std::vector<std::unique_ptr<TQXTreeColumn>> columns_;
  std::unique_ptr<TQXImageContainer> status_image_;
  std::vector<TQXCustomTreeItem*> selection_;
  TQXCustomTreeItem* focused_ = nullptr;
  int32_t selection_lock_ = 0;
  bool destroying_ = false;
  uint8_t cache_state_ = 0;
  int32_t indent_ = 24;
  int32_t image_size_ = 24;
  bool show_lines_ = true;
  bool show_buttons_ = true;
  bool striped_ = false;
  bool row_select_ = false;
  bool columns_visible_ = true;
  int32_t header_height_ = 20;
  TSignal* selection_signal_ = nullptr;
  TQXActionList* actions_ = nullptr;
  std::unique_ptr<std::vector<int32_t>> saved_state_;
  // Caches: rebuilt on demand after a structural change.
  std::vector<TQXCustomTreeItem*> expanded_items_;
  std::vector<int32_t> row_tops_;  // one more than the rows: the last is the content height
  std::vector<TQXCustomTreeItem*> all_items_;
  std::vector<TQXCustomTreeItem*> on_screen_items_;
  // What the on-screen list was built for: the items rectangle and the two scroll positions.
  TRect on_screen_rect_{};
  int32_t on_screen_hpos_ = 0;
  int32_t on_screen_vpos_ = 0;
  uint32_t row_stamp_ = 0;  // the items' Row is valid when their RowStamp equals this
  int32_t content_width_ = 0;
  TQXTreeColumn* resized_column_ = nullptr;
  int32_t resize_start_x_ = 0;
  int32_t resize_start_y_ = 0;
  int32_t resize_start_width_ = 0;
};

class TQXCaptionEditor;

// The published tree: sorting by caption and the quick search over the item texts. Ctrl+F
// ("Быстрый поиск") or typing opens a caption editor over the selected row; Enter searches from
// the selected item on, F3 ("Искать дальше") continues. A failed search reports through the
// notification hook ("Поиск завершен" after a selected item, else "Ничего не найдено") and
// clears the selection.
class TQXTree : public TQXCustomTree {
  QX_CLASS(TQXTree, TQXCustomTree)

public:
  explicit TQXTree(TComponent* owner);
  ~TQXTree() override;
  // Published: OnMouseDown, OnMouseMove, OnMouseUp and the read-only VertScroll and HorizScroll.
  static void DeclareProperties(TPropertyDeclarer<TQXTree>& d);

  bool Sorted() const { return sorted_; }
  // Sorts every child list by caption from now on (and at once).
  void SetSorted(bool value);
  // The platform's text order of the value-0 captions; both items must be TQXTreeItems.
  static int32_t CompareCaptions(TQXCustomTreeItem* a, TQXCustomTreeItem* b);

  std::string SearchText;
  TQXAction* QuickSearchAction() const { return quick_search_action_; }
  TQXAction* FindNextAction() const { return find_next_action_; }
  TQXCaptionEditor* SearchEditor() const { return search_editor_; }

  // Opens a fresh search editor (frame 1, picture "view") over the selected row.
  void StartQuickSearch();
  void PlaceSearchEditor();
  // FindNext with a search text, else the quick search.
  void FindNextOrStart();
  // The first TQXTreeItem after `after` (from the first when nil or not found, no wrapping) with a
  // value text containing the text, case ignored ("*" matches any run).
  TQXCustomTreeItem* FindMatch(const std::string& text, TQXCustomTreeItem* after);
  void FindNext();
  void FindText(const std::string& text);
  // Exact, case-sensitive value-0 text.
  TQXCustomTreeItem* FindByCaption(const std::string& text, TQXCustomTreeItem* after);

protected:
  // A typed character opens the quick search with that character as its first input.
  void KeyPress(char32_t& key) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  bool sorted_ = false;
  TQXAction* quick_search_action_ = nullptr;
  TQXAction* find_next_action_ = nullptr;
  TQXCaptionEditor* search_editor_ = nullptr;
};

}  // namespace qx
