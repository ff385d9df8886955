/*
 * Keeps a tree of items and paints it as scrolling rows, optionally in columns under a header,
 * with selection, focus, keys, mouse and, in the derived tree, a text search. A change clears
 * validity bits, and the next call of AllItems, ExpandedItems or GetOnScreenItems rebuilds its
 * list from the root list. Row numbers, row tops and the content size come from one pass over the
 * visible rows; painting, hit tests and the scroll bars all depend on it. Selection changes are
 * gathered under a counted lock, so a compound operation reports once when the outermost lock
 * ends. Tree changes made under a paint lock wait in the same way for EndUpdate.
 */
#include "controls/widgets/tree.h"

#include <algorithm>

#include "controls/core/skins.h"
#include "controls/widgets/edit.h"
#include "foundation/text/text_masks.h"
#include "platform/ansi_text.h"
#include "platform/regexpr.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

// Edges are half open, so rectangles that only share an edge don't meet: with {0,0,10,10} and
// {10,0,20,10} the test 10 < 10 fails. An empty rectangle strictly inside another does count as
// meeting it, so callers that care test the size first.
bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The right and bottom edges lie outside, so a point on the border of two stacked rows belongs to
// the lower one alone.
bool Holds(const TRect& r, TPoint p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

// A skin bound to a canvas for one scope.
class TSkinPaint {
public:
  // The skin comes from the shared Skins() set and is not deleted here. Copying is forbidden
  // because each BeginPaint must be matched by one EndPaint.
  TSkinPaint(uint8_t kind, TCanvas& canvas) : skin_(Skins().GetSkin(kind)) { skin_->BeginPaint(&canvas); }
  ~TSkinPaint() { skin_->EndPaint(); }
  TSkinPaint(const TSkinPaint&) = delete;
  TSkinPaint& operator=(const TSkinPaint&) = delete;
  TCustomSkin* operator->() const { return skin_; }

private:
  TCustomSkin* skin_;
};

// Holds the selection notifications for one scope.
class TSelectionLock {
public:
  // Scopes may nest, since the unlock counts down. Methods that call each other can each take a
  // lock, and the notification goes out when the outermost one ends.
  explicit TSelectionLock(TQXCustomTree* tree) : tree_(tree) { tree_->LockSelectionNotify(); }
  ~TSelectionLock() { tree_->UnlockSelectionNotify(); }
  TSelectionLock(const TSelectionLock&) = delete;
  TSelectionLock& operator=(const TSelectionLock&) = delete;

private:
  TQXCustomTree* tree_;
};

}  // namespace

TQXCustomTree::TQXCustomTree(TComponent* owner) : TQXCustomScrollPanel(owner) {
  items_ = std::make_unique<TQXTreeItemList>(this);
  status_image_ = std::make_unique<TQXImageContainer>();
  status_image_->SetImageName("tree_status");
  selection_signal_ = new TSignal(this);
  ClientPanel()->SetDoubleBuffered(true);
  ClientPanel()->SetParentFont(true);
  SetOption(poFocusable, true);
  SetTabStop(true);
  SetSkinKind(1);
  // Scroll positions are pixels, subtracted directly from row coordinates, so a line step moves
  // the rows by 10 pixels whatever their height.
  VertScroll()->SetLineStep(10);
  HorizScroll()->SetLineStep(10);
}

TQXCustomTree::~TQXCustomTree() {
  // Set before anything is torn down: ItemRemoved and NotifyTreeChanged return at once on this
  // flag, and the raised lock count keeps balanced lock scopes from reaching zero and reporting a
  // selection change.
  destroying_ = true;
  ++selection_lock_;
  if (ClientPanel() != nullptr) ClientPanel()->LockPaint(true);
  // The selection, the focus and the on-screen list are plain pointers to items owned through
  // items_, so they are emptied before the items are destroyed.
  selection_.clear();
  focused_ = nullptr;
  on_screen_items_.clear();
  status_image_.reset();
  columns_.clear();
  items_.reset();
  resized_column_ = nullptr;
  saved_state_.reset();
}

void TQXCustomTree::SetIndent(int32_t value) {
  if (value == indent_) return;
  indent_ = value;
  // The indent is no part of an item's own size. It enters the content width and the bounds, so
  // the lists are rebuilt while the cached item sizes stay.
  InvalidateItemLists();
  InvalidateClient();
  RequestUpdate();
}

void TQXCustomTree::SetImageSize(int32_t value) {
  if (value == image_size_) return;
  image_size_ = value;
  // Unlike the indent, the picture size can change what an item measures, so the cached sizes are
  // dropped along with the lists.
  InvalidateItemCaches();
  InvalidateClient();
  RequestUpdate();
}

void TQXCustomTree::SetShowLines(bool value) {
  if (value == show_lines_) return;
  show_lines_ = value;
  InvalidateClient();
}

void TQXCustomTree::SetShowButtons(bool value) {
  if (value == show_buttons_) return;
  show_buttons_ = value;
  // Buttons shift the values and widen the bounds by one indent, so the stored bounds are stale.
  // The content width stays right because ExpandedItems adds that indent with or without buttons.
  Mark(kTreeOnScreenValid, false);
  InvalidateClient();
}

void TQXCustomTree::SetStriped(bool value) {
  if (value == striped_) return;
  striped_ = value;
  InvalidateClient();
}

void TQXCustomTree::SetRowSelect(bool value) {
  if (value == row_select_) return;
  row_select_ = value;
  ClientPanel()->SetOption(poFullRepaint, value);
  // ItemBounds stretches a row to the visible right edge or over the columns in this mode. Only
  // the stored bounds change; row order and heights stay valid.
  Mark(kTreeOnScreenValid, false);
  InvalidateClient();
}

void TQXCustomTree::SetListStyle() {
  SetRowSelect(true);
  SetShowLines(false);
  SetShowButtons(false);
  SetIndent(0);
}

// --- columns ---

TQXTreeColumn* TQXCustomTree::AddColumn() { return AddColumn("", "", 0); }

TQXTreeColumn* TQXCustomTree::AddColumn(const std::string& caption, const std::string& image_address,
                                        int32_t width) {
  // The tree owns the column. The returned pointer holds until SetColumnCount or ClearColumns
  // removes that column.
  columns_.push_back(std::make_unique<TQXTreeColumn>(this));
  TQXTreeColumn* column = columns_.back().get();
  column->Caption()->SetText(caption);
  if (!image_address.empty()) column->Image()->SetImageName(image_address);
  // A width of zero or less leaves the column's own default in place.
  if (width > 0) column->SetWidth(width);
  // With columns only value 0 measures the item.
  if (columns_.size() == 1) InvalidateItemCaches();
  Mark(kTreeHeaderValid, false);
  Mark(kTreeOnScreenValid, false);
  InvalidateClient();
  RequestUpdate();
  return column;
}

void TQXCustomTree::SetColumnCount(int32_t count) {
  // A negative count is treated as zero. Growing goes through AddColumn, which does its own
  // invalidation; only shrinking needs it below.
  count = std::max(count, 0);
  while (ColumnCount() < count) AddColumn();
  if (ColumnCount() > count) {
    columns_.resize(static_cast<size_t>(count));
    // With the last column gone an item is measured over its values again and no longer by value 0
    // alone, so the cached sizes are wrong.
    if (count == 0) InvalidateItemCaches();
    Mark(kTreeHeaderValid, false);
    Mark(kTreeOnScreenValid, false);
    InvalidateClient();
    RequestUpdate();
  }
}

void TQXCustomTree::ClearColumns() { SetColumnCount(0); }

void TQXCustomTree::ColumnChanged(TQXTreeColumn*) { InvalidateClient(); }

void TQXCustomTree::ColumnWidthChanged(TQXTreeColumn*, int32_t) {
  Mark(kTreeHeaderValid, false);
  Mark(kTreeOnScreenValid, false);
  // Without a window there is nothing to repaint or scroll; the cleared bits are enough for the
  // first layout later.
  if (!HandleAllocated()) return;
  InvalidateClient();
  RequestUpdate();
}

// Header rectangles are kept unscrolled, and readers subtract HPos. Widths 100 and 50 give the
// spans 0 to 100 and 100 to 150. Call this before reading HeaderRect, which is stale after a width
// change.
void TQXCustomTree::LayoutColumns() {
  if (Valid(kTreeHeaderValid)) return;
  int32_t x = 0;
  for (const auto& c : columns_) {
    c->HeaderRect = {x, 0, x + c->Width(), header_height_};
    x += c->Width();
  }
  Mark(kTreeHeaderValid, true);
}

// Sums the widths themselves and not the header rectangles, so the result is right even while the
// header layout is invalid.
int32_t TQXCustomTree::ColumnsRight() const {
  int32_t right = 0;
  for (const auto& c : columns_) right += c->Width();
  return right;
}

void TQXCustomTree::SetHeaderHeight(int32_t value) {
  if (value == header_height_) return;
  header_height_ = value;
  Mark(kTreeHeaderValid, false);
  Mark(kTreeOnScreenValid, false);
  InvalidateClient();
  RequestUpdate();
}

void TQXCustomTree::SetColumnsVisible(bool value) {
  if (value == columns_visible_) return;
  columns_visible_ = value;
  Mark(kTreeHeaderValid, false);
  Mark(kTreeOnScreenValid, false);
  InvalidateClient();
  RequestUpdate();
}

// --- selection and focus ---

void TQXCustomTree::SetFocused(TQXCustomTreeItem* item) {
  if (item == focused_) return;
  // The old row is repainted while it is still known. InvalidateItem accepts null, so this also
  // works when nothing had the focus.
  InvalidateItem(focused_);
  focused_ = item;
  // Null just takes the focus away, with nothing to scroll to. For an item the scroll comes first,
  // so that its row is repainted at its final place.
  if (item == nullptr) return;
  ScrollIntoView(item);
  InvalidateItem(item);
}

void TQXCustomTree::SetSelected(TQXCustomTreeItem* item) {
  SetFocused(item);
  // The focus has moved by now even if the selection stays. An item that is already the only
  // selected one causes no clearing and no notification.
  if (item != nullptr && FirstSelected() == item && selection_.size() == 1) return;
  TSelectionLock lock(this);
  ClearSelection();
  if (item != nullptr) item->SetItemSelected(true);
}

void TQXCustomTree::ClearSelection() {
  TSelectionLock lock(this);
  // From the last to the first; each leaves the list through ItemSelectedChanged.
  while (!selection_.empty()) {
    TQXCustomTreeItem* item = selection_.back();
    // The sizes before and after tell whether the item really left the list. An item that refuses
    // would otherwise stay at the back and keep the loop running.
    const size_t before = selection_.size();
    item->SetItemSelected(false);
    if (selection_.size() == before) selection_.pop_back();  // OnSelecting kept it: drop it from the list
  }
  // Set even when the list was empty, so a clear leads to a notification of its own accord once
  // the last lock ends.
  Mark(kTreeSelectionPending, true);
}

void TQXCustomTree::SelectAll() {
  TSelectionLock lock(this);
  // Index by index: a selection hook may change the tree, and the list is then rebuilt.
  for (size_t i = 0; i < AllItems().size(); ++i) {
    TQXCustomTreeItem* item = AllItems()[i];
    // The first item goes through SetSelected so that the focus moves with it; the others are
    // added without touching the focus. The walk covers items under collapsed parents too.
    if (selection_.empty()) SetSelected(item);
    item->SetItemSelected(true);
  }
}

void TQXCustomTree::SelectFirstIfNone() {
  if (selection_.empty() && items_->Count() > 0) SetSelected(items_->GetItem(0));
}

void TQXCustomTree::UnlockSelectionNotify() {
  --selection_lock_;
  if (selection_lock_ <= 0 && Valid(kTreeSelectionPending)) {
    // Cleared before the handlers run, so a handler that changes the selection sets it anew and
    // gets its own notification.
    Mark(kTreeSelectionPending, false);
    if (!destroying_) SelectionChanged();
  }
}

void TQXCustomTree::SelectionChanged() {
  if (OnSelectionChanged) OnSelectionChanged(this);
  selection_signal_->Emit(0);
}

// --- updates ---

bool TQXCustomTree::IsPaintLocked() const { return ClientPanel()->GetState(psPaintLocked); }

void TQXCustomTree::BeginUpdate() {
  LockPaint(true);
  LockSelectionNotify();
}

void TQXCustomTree::EndUpdate() {
  // The paint lock goes first, because the tests below and in the selection handlers look at it.
  // In nested updates the panel may still be locked here; the pending change then stays marked for
  // the outer EndUpdate.
  LockPaint(false, true);
  UnlockSelectionNotify();
  if (!IsPaintLocked() && Valid(kTreeChangePending)) {
    Mark(kTreeChangePending, false);
    TreeChanged();
  }
}

void TQXCustomTree::NotifyTreeChanged() {
  // Under a paint lock any number of changes collapse into one mark, and TreeChanged runs once for
  // them in EndUpdate.
  if (destroying_) return;
  if (IsPaintLocked())
    Mark(kTreeChangePending, true);
  else
    TreeChanged();
}

// --- item notifications ---

void TQXCustomTree::InvalidateItemCaches() {
  // The walk needs the full item list, so the lists are invalidated after it and not before.
  for (TQXCustomTreeItem* item : AllItems()) item->InvalidateSize();
  InvalidateItemLists();
}

void TQXCustomTree::InvalidateItemLists() {
  Mark(kTreeContentSizeValid | kTreeOnScreenValid | kTreeAllItemsValid | kTreeExpandedValid, false);
}

void TQXCustomTree::ItemAdded(TQXCustomTreeItem* item) {
  // In a tree with a comparison the item's own list is put in order first, before the lists built
  // from it are declared stale.
  if (OnCompare && item->ParentList() != nullptr) item->ParentList()->Sort(false);
  item->InvalidateSize();
  InvalidateItemLists();
  RequestUpdate();
  InvalidateClient();
  NotifyTreeChanged();
}

void TQXCustomTree::ItemRemoved(TQXCustomTreeItem* item, TQXTreeItemList* former_list, int32_t former_index) {
  if (destroying_) return;
  // Read now, because the loop below takes the selection away from the whole removed subtree.
  const bool was_selected = item->Selected();
  // The removed item's subtree may hold the focus or selected items too.
  auto inside = [item](TQXCustomTreeItem* candidate) {
    // Climbs from the candidate to the root, so the removed item itself and everything below it
    // count as inside.
    for (TQXCustomTreeItem* p = candidate; p != nullptr; p = p->GetParentItem())
      if (p == item) return true;
    return false;
  };
  const size_t before = selection_.size();
  // DropSelected is used and not SetItemSelected, which would come back through
  // ItemSelectedChanged and erase from selection_ while this loop walks it. The list is cut in one
  // go afterwards.
  for (TQXCustomTreeItem* selected : selection_)
    if (inside(selected)) selected->DropSelected();
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(), inside), selection_.end());
  InvalidateItemLists();
  {
    TSelectionLock lock(this);
    if (selection_.size() != before) Mark(kTreeSelectionPending, true);
    if (focused_ != nullptr && inside(focused_)) {
      // The item has left its list already: its former neighbours are found through the old place.
      TQXCustomTreeItem* next = nullptr;
      // The old index now names the next sibling. After removing index 2 of five items, index 2
      // holds the former fourth; after removing index 4, the count is 4 and index 3 is taken. A
      // list left empty gives its parent item, or null for the root list, whose owner is the tree.
      if (former_index < former_list->Count()) next = former_list->GetItem(former_index);
      else if (former_index > 0) next = former_list->GetItem(former_index - 1);
      else next = dynamic_cast<TQXCustomTreeItem*>(former_list->Owner());
      focused_ = next;
      // The selection follows the focus only if the removed item itself was selected; otherwise
      // just the focus moves to the neighbour.
      if (was_selected && focused_ != nullptr) {
        SetSelected(focused_);
        Mark(kTreeSelectionPending, true);
      }
    }
  }
  // Clearing the valid bit is not enough here: the old list still holds pointers to the removed
  // subtree, which must not outlive it.
  on_screen_items_.clear();
  RequestUpdate();
  InvalidateClient();
  NotifyTreeChanged();
}

void TQXCustomTree::ItemChanged(TQXCustomTreeItem* item) {
  // A changed caption may change the item's place in a sorted list and its size, so this takes the
  // same steps as an addition.
  if (OnCompare && item->ParentList() != nullptr) item->ParentList()->Sort(false);
  item->InvalidateSize();
  InvalidateItemLists();
  RequestUpdate();
  InvalidateClient();
  NotifyTreeChanged();
}

// The handler gets the flag by reference and can turn the request down; without a handler it
// passes unchanged.
void TQXCustomTree::Expanding(TQXCustomTreeItem* item, bool& expanded) {
  if (OnExpanding) OnExpanding(item, expanded);
}

void TQXCustomTree::ItemExpandedChanged(TQXCustomTreeItem* item) {
  // The list of all items stays valid, since expanding changes which rows show and not which items
  // exist. Children loaded on the way clear that bit through ItemAdded.
  Mark(kTreeContentSizeValid | kTreeOnScreenValid | kTreeExpandedValid, false);
  if (!IsPaintLocked()) {
    InvalidateClient();
    if (HandleAllocated()) {
      // The scroll range has to include the new rows before the position is moved towards them.
      UpdateScrollBars();
      const int32_t row = item->Expanded() ? RowOf(item) : -1;
      if (row >= 0) {
        // Children scroll in; the item itself never leaves the top.
        const TRect items = GetItemsRect();
        const TRect r = GetItemRect(item);
        // Overflow is how far the opened subtree reaches below the view. With an item at 100 to
        // 120, descendants 300 high and a view from 0 to 200 it is 220, but the scroll is limited
        // to 100, which puts the item at the top edge.
        const int32_t overflow = r.Bottom + item->GetDescendantsHeight() - items.Bottom;
        if (overflow > 0 && r.Bottom > items.Top && r.Top < items.Bottom)
          VertScroll()->SetPosition(VPos() + std::min(overflow, r.Top - items.Top));
      }
    }
  } else {
    RequestUpdate();
  }
  // Collapsing may hide the focused item. The nearest ancestor that can still be reached takes
  // over both focus and selection, under one lock so that one notification results.
  if (!item->Expanded() && focused_ != nullptr && !focused_->IsReachable()) {
    TQXCustomTreeItem* target = focused_->GetParentItem();
    while (target != nullptr && !target->IsReachable()) target = target->GetParentItem();
    TSelectionLock lock(this);
    ClearSelection();
    SetSelected(target);
  }
  NotifyTreeChanged();
}

void TQXCustomTree::ItemSelectedChanged(TQXCustomTreeItem* item) {
  TSelectionLock lock(this);
  InvalidateItem(item);
  // The item's flag has just changed, so it is in the list exactly when it was selected before;
  // clearing goes from the back, where the search ends at once.
  if (item->Selected()) {
    selection_.push_back(item);
  } else {
    const auto it = std::find(selection_.rbegin(), selection_.rend(), item);
    // A reverse iterator's base lies one element further on, so it is advanced once before the
    // conversion to erase the element found.
    if (it != selection_.rend()) selection_.erase(std::next(it).base());
  }
  Mark(kTreeSelectionPending, true);
}

// --- expansion and sorting ---

void TQXCustomTree::FullExpand() {
  {
    TUpdateScope update(this);
    // By index: expanding may load children, which rebuilds the list with them after their parent.
    for (size_t i = 0; i < AllItems().size(); ++i) AllItems()[i]->SetExpanded(true);
  }
  // Must follow the scope above: UpdateScrollBars returns at once while painting is locked.
  UpdateScrollBars();
}

// The state is a list of positions in the depth-first order of AllItems, collapsed branches
// included. An expanded A with child A1, followed by an expanded B, is saved as 0 and 2. It
// therefore fits a tree refilled in the same order.
void TQXCustomTree::SaveExpandState() {
  auto state = std::make_unique<std::vector<int32_t>>();
  const auto& all = AllItems();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->Expanded()) state->push_back(static_cast<int32_t>(i));
  saved_state_ = std::move(state);
}

void TQXCustomTree::RestoreExpandState() {
  if (saved_state_ == nullptr) return;
  // All positions are turned into items before the first is expanded, because expanding may load
  // children and shift every later position.
  std::vector<TQXCustomTreeItem*> targets;
  const auto& all = AllItems();
  for (int32_t position : *saved_state_)
    if (position >= 0 && static_cast<size_t>(position) < all.size()) targets.push_back(all[static_cast<size_t>(position)]);
  // A saved state serves one restore; a second call does nothing.
  saved_state_.reset();
  for (TQXCustomTreeItem* item : targets) item->SetExpanded(true);
}

void TQXCustomTree::SortAll() {
  std::vector<std::pair<int32_t, TQXTreeItemList*>> lists;
  for (TQXCustomTreeItem* item : AllItems())
    if (item->Children() != nullptr) lists.push_back({item->GetLevel(), item->Children()});
  // The deepest lists are sorted first and the root list last. The lists were collected
  // beforehand, so the walk over the items is finished before any order changes.
  std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& entry : lists) entry.second->Sort(true);
  items_->Sort(true);
}

// --- geometry ---

int32_t TQXCustomTree::HPos() const { return HorizScroll()->Position(); }
int32_t TQXCustomTree::VPos() const { return VertScroll()->Position(); }

int32_t TQXCustomTree::ValueWidth(TQXCustomTreeItem* item, int32_t index) {
  // The qualified call skips any override of GetValue. An index past the last value gives a width
  // of 0, as does a missing canvas.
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
  // Measured in the same font PaintContent sets, so that computed and painted positions agree. The
  // guard above puts the canvas font back on every way out.
  canvas->Font()->Assign(ClientPanel()->Font());
  int32_t w = 0;
  int32_t h = 0;
  value->Measure(*canvas, w, h);
  return w;
}

// Works from item->Bounds, which GetOnScreenItems fills in, so the result is current only for rows
// in that list.
TRect TQXCustomTree::ValueRect(TQXCustomTreeItem* item, int32_t index) {
  const TRect& b = item->Bounds;
  const int32_t level = item->GetLevel();
  if (columns_.empty()) {
    if (item->GetValueCount() == 0) return {};
    // Without columns an index past the end means the last value. With Bounds.Left 40, indent 20,
    // buttons shown and value widths 30 and 50, index 1 starts at 40 + 20 + 30 = 90 and ends at
    // 140.
    index = std::min(index, item->GetValueCount() - 1);
    // Values lie where they are painted: after the expand-button cell when buttons show, else
    // from the item's left.
    int32_t x = b.Left + (show_buttons_ ? indent_ : 0);
    for (int32_t i = 0; i < index; ++i) x += ValueWidth(item, i);
    return {x, b.Top, x + ValueWidth(item, index), b.Bottom};
  }
  if (index >= ColumnCount()) return {};
  LayoutColumns();
  const TRect& header = columns_[static_cast<size_t>(index)]->HeaderRect;
  int32_t left = header.Left - HPos();
  const int32_t right = header.Right - HPos();
  // Column 0 starts after the item's indentation and one button cell, which column mode reserves
  // even when buttons are hidden. At level 2 with indent 20 that is 60 pixels.
  if (index == 0) left += (level + 1) * indent_;
  return {left, b.Top, right, b.Bottom};
}

// The result is in unscrolled content coordinates horizontally, with top 0 and the row's height as
// bottom. Callers subtract HPos and add the row's top.
TRect TQXCustomTree::ItemBounds(TQXCustomTreeItem* item) {
  const TSize size = item->GetSize();
  int32_t left = item->GetLevel() * indent_;
  int32_t right = left + size.cx;
  if (columns_.empty()) {
    if (show_buttons_) right += indent_;
    // HPos is added because callers subtract it later; the row then ends at the visible right edge
    // at any scroll position.
    if (row_select_) right = std::max(right, HPos() + GetItemsRect().Right);
  } else {
    const int32_t first_right = columns_[0]->Width();
    if (row_select_) {
      right = ColumnsRight();
      // A deeply nested item could start beyond the first column. At level 8 with indent 20 and a
      // first column of 100, left becomes 100 and not 160, so the row still covers the other
      // columns.
      left = std::min(left, first_right);
    } else {
      right = std::max(right, first_right);
    }
  }
  return {left, 0, right, size.cy};
}

const std::vector<TQXCustomTreeItem*>& TQXCustomTree::AllItems() {
  if (Valid(kTreeAllItemsValid)) return all_items_;
  all_items_.clear();
  // Depth first by list positions: no sibling look-ups.
  std::vector<std::pair<TQXTreeItemList*, int32_t>> stack{{items_.get(), 0}};
  while (!stack.empty()) {
    // These names refer into the top stack entry, and push_back may move the stack, so neither is
    // used after the push. The index has already advanced by then, so the walk resumes with the
    // next sibling.
    auto& [list, index] = stack.back();
    if (index >= list->Count()) {
      stack.pop_back();
      continue;
    }
    TQXCustomTreeItem* item = list->GetItem(index++);
    all_items_.push_back(item);
    if (item->GetChildCount() > 0) stack.push_back({item->Children(), 0});
  }
  Mark(kTreeAllItemsValid, true);
  return all_items_;
}

const std::vector<TQXCustomTreeItem*>& TQXCustomTree::ExpandedItems() {
  // Both bits are needed because this one pass produces the rows and the content size together.
  if (Valid(kTreeExpandedValid) && Valid(kTreeContentSizeValid)) return expanded_items_;
  expanded_items_.clear();
  // Holds one entry more than there are rows: heights 20, 20 and 30 give 0, 20, 40, 70. The last
  // entry is the content height, and an empty tree has just the 0.
  row_tops_.assign(1, 0);
  // A new stamp makes the row numbers of all earlier passes stale at once, so items that are now
  // hidden need no visit to reset them.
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
    // The stack holds one list per depth, so its size gives the level without climbing the
    // parents.
    const int32_t level = static_cast<int32_t>(stack.size()) - 1;
    item->Row = static_cast<int32_t>(expanded_items_.size());
    item->RowStamp = row_stamp_;
    expanded_items_.push_back(item);
    row_tops_.push_back(row_tops_.back() + size.cy);
    // The extra indent is room for the button cell. It is added whether or not buttons show, so
    // switching them doesn't spoil the width.
    content_width_ = std::max(content_width_, level * indent_ + size.cx + indent_);
    if (item->Expanded() && item->GetChildCount() > 0) stack.push_back({item->Children(), 0});
  }
  Mark(kTreeExpandedValid | kTreeContentSizeValid, true);
  return expanded_items_;
}

const std::vector<TQXCustomTreeItem*>& TQXCustomTree::GetOnScreenItems() {
  const auto& rows = ExpandedItems();
  const TRect items = GetItemsRect();
  const int32_t hpos = HPos();
  const int32_t vpos = VPos();
  // The list also follows scroll positions and sizes set without a scroll notification.
  if (Valid(kTreeOnScreenValid) && on_screen_rect_ == items && on_screen_hpos_ == hpos && on_screen_vpos_ == vpos)
    return on_screen_items_;
  on_screen_items_.clear();
  // The first row whose bottom lies below the items top, found by the row tops.
  const auto first = std::upper_bound(row_tops_.begin(), row_tops_.end(), vpos);
  // The bound is the first top beyond vpos, so the row before it is the one cut by the upper edge.
  // With tops 0, 20, 40, 70 and vpos 25 it finds 40 at index 2 and starts at row 1. The limit of 0
  // covers a position before the first top.
  for (size_t row = static_cast<size_t>(std::max<ptrdiff_t>(first - row_tops_.begin() - 1, 0)); row < rows.size(); ++row) {
    const int32_t y = items.Top - vpos + row_tops_[row];
    // Tops only grow, so nothing further down can be visible. A row missed sideways, tested below,
    // is just skipped, since a later one may be wider or less indented.
    if (y >= items.Bottom) break;
    TQXCustomTreeItem* item = rows[row];
    TRect r = ItemBounds(item);
    r = {r.Left - hpos, y, r.Right - hpos, y + r.Bottom};
    if (!Meets(r, items)) continue;
    // Stored in client panel coordinates. Hit tests, ValueRect and painting read this copy and
    // don't compute it again.
    item->Bounds = r;
    on_screen_items_.push_back(item);
  }
  on_screen_rect_ = items;
  on_screen_hpos_ = hpos;
  on_screen_vpos_ = vpos;
  Mark(kTreeOnScreenValid, true);
  return on_screen_items_;
}

int32_t TQXCustomTree::RowOf(TQXCustomTreeItem* item) {
  ExpandedItems();
  // A stamp from the last pass proves the row number current. Null, an item of another tree and an
  // item hidden or under a collapsed parent all give -1.
  return item != nullptr && item->Tree() == this && item->RowStamp == row_stamp_ ? item->Row : -1;
}

int32_t TQXCustomTree::RowTop(int32_t row) {
  ExpandedItems();
  // The limit includes the closing entry, so asking for the row after the last gives the content
  // height.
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

// Computes the place afresh and so works for rows scrolled out of view, unlike item->Bounds. An
// item without a row gives an empty rectangle, which callers test for.
TRect TQXCustomTree::GetItemRect(TQXCustomTreeItem* item) {
  const int32_t row = RowOf(item);
  if (row < 0) return {};
  const TRect b = ItemBounds(item);
  const int32_t top = GetItemsRect().Top - VPos() + row_tops_[static_cast<size_t>(row)];
  return {b.Left - HPos(), top, b.Right - HPos(), top + b.Bottom};
}

TQXCustomTreeItem* TQXCustomTree::ItemAt(TPoint p) {
  for (TQXCustomTreeItem* item : GetOnScreenItems())
    if (Holds(item->Bounds, p)) return item;
  return nullptr;
}

TQXTreeColumn* TQXCustomTree::ColumnBorderAt(TPoint p) {
  if (columns_.empty() || !columns_visible_ || p.Y < 0 || p.Y >= header_height_) return nullptr;
  LayoutColumns();
  for (const auto& c : columns_) {
    const int32_t x = c->HeaderRect.Right - HPos();
    // The grip reaches 4 pixels to each side of the border. Where two borders lie that close
    // together, the left column wins.
    if (p.X >= x - 4 && p.X <= x + 4) return c.get();
  }
  return nullptr;
}

void TQXCustomTree::UpdateScrollBars() {
  if (!HandleAllocated() || IsPaintLocked()) return;
  const TSize content = ContentSize();
  const int32_t total_width = columns_.empty() ? content.cx : ColumnsRight();
  // Both bars are decided together, from the room the rows have with neither bar: a bar that
  // shows takes its thickness from the other's extent at once, whatever the layout does later
  // (a page size read before the other bar showed hid the rows under it at the scroll's end).
  const TRect items = GetItemsRect();
  // Adds the thickness of a visible bar back, so the decision starts from the same room whichever
  // bars show at the moment.
  const int32_t full_width =
      std::max(items.Right - items.Left, 0) + (VertScroll()->Visible() ? VertScroll()->Thickness() : 0);
  const int32_t full_height =
      std::max(items.Bottom - items.Top, 0) + (HorizScroll()->Visible() ? HorizScroll()->Thickness() : 0);
  // Content 210 by 95 in a 200 by 100 view with bars of 16: height alone needs no bar, the width
  // does, and then 95 > 84 brings on the vertical one too. No further round is needed, because the
  // vertical bar can only be added at the last step when the horizontal one already shows.
  bool vertical = content.cy > full_height;
  const bool horizontal = total_width > full_width - (vertical ? VertScroll()->Thickness() : 0);
  vertical = content.cy > full_height - (horizontal ? HorizScroll()->Thickness() : 0);
  const int32_t width = std::max(full_width - (vertical ? VertScroll()->Thickness() : 0), 0);
  const int32_t height = std::max(full_height - (horizontal ? HorizScroll()->Thickness() : 0), 0);
  auto place = [](TQXPanelScroll* bar, int32_t extent, int32_t total) {
    const bool show = extent < total;
    bar->SetVisible(show);
    if (show) {
      bar->SetMax(total);
      bar->SetPageSize(extent);
    } else {
      // A bar that goes away returns to 0, or the content would stay shifted with no way to scroll
      // it back.
      bar->SetPosition(0);
    }
  };
  place(VertScroll(), height, content.cy);
  place(HorizScroll(), width, total_width);
}

void TQXCustomTree::ClientResized() {
  RequestUpdate();
  Mark(kTreeOnScreenValid, false);
}

void TQXCustomTree::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  TQXCustomScrollPanel::ScrollBarScrolled(bar, new_position);
  Mark(kTreeOnScreenValid, false);
  if (!HandleAllocated() || IsPaintLocked()) return;
  // The bar still has its old position here. Going from 0 to 30 gives -30, which moves the painted
  // rows up.
  const int32_t delta = bar->Position() - new_position;
  if (bar == HorizScroll()) {
    // Sideways the header moves with the rows, so the whole client area is shifted. Vertically
    // only the part below the header moves.
    ScrollClient(ClientPanel()->GetClientRect(), delta, 0);
    // Highlights that reach the visible edge can't simply be shifted with the pixels. The message
    // is posted so that they are repainted once the new position is in force; message 3 then has
    // the panel painted.
    PostMessage(Handle(), WM_QX_TREEUPDATE, 2, 0);
  } else {
    ScrollClient(GetItemsRect(), 0, delta);
  }
  PostMessage(Handle(), WM_QX_TREEUPDATE, 3, 0);
}

void TQXCustomTree::ScrollIntoView(TQXCustomTreeItem* item) {
  if (!HandleAllocated() || item == nullptr) return;
  const TRect r = GetItemRect(item);
  // An item without a row, for instance under a collapsed parent, has an empty rectangle and
  // causes no scrolling.
  if (r.Bottom <= r.Top) return;
  const TRect items = GetItemsRect();
  // Scrolls by the least distance: a row above the view comes to its top edge, a row below it to
  // the bottom edge.
  if (r.Top < items.Top) VertScroll()->SetPosition(VPos() - (items.Top - r.Top));
  else if (r.Bottom > items.Bottom) VertScroll()->SetPosition(VPos() + (r.Bottom - items.Bottom));
}

void TQXCustomTree::InvalidateItem(TQXCustomTreeItem* item) {
  if (item == nullptr || IsPaintLocked() || !ClientPanel()->HandleAllocated()) return;
  // With the rows to be laid out again everything is repainted anyway; no rebuild for one row.
  if (!Valid(kTreeExpandedValid) || !Valid(kTreeContentSizeValid)) return ClientPanel()->Invalidate();
  const TRect r = GetItemRect(item);
  // Rows out of view add nothing to the update region.
  if (r.Bottom > r.Top && Meets(r, GetItemsRect())) ClientPanel()->InvalidateArea(r);
}

void TQXCustomTree::InvalidateHighlightedRows() {
  if (!row_select_) return;
  // The selection and the focus, not a walk over every row.
  for (TQXCustomTreeItem* item : selection_)
    if (RowOf(item) >= 0) InvalidateItem(item);
  if (focused_ != nullptr && RowOf(focused_) >= 0) InvalidateItem(focused_);
}

void TQXCustomTree::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_QX_TREEUPDATE:
      if (m.WParam == 2) InvalidateHighlightedRows();
      else if (m.WParam == 3) ClientPanel()->Update();
      return;
    case CM_CHILDKEY:
      // The arrows belong to the tree, not to the dialog's navigation.
      if (m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
        m.Result = 0;
        return;
      }
      break;
    default:
      break;
  }
  TQXCustomScrollPanel::Dispatch(m);
}

void TQXCustomTree::SkinStateChanged(uint8_t changed) {
  TQXCustomScrollPanel::SkinStateChanged(changed);
  // DrawItem shows the focus mark only while the tree has the input focus, so the row must be
  // repainted when that is gained or lost.
  if ((changed & kSkinFocused) != 0) InvalidateItem(focused_);
}

TPoint TQXCustomTree::GetAnchorPoint() {
  TQXCustomTreeItem* item = FirstSelected();
  // A selected item under a collapsed parent has no place on screen, so the base class's point
  // serves instead.
  if (item == nullptr || RowOf(item) < 0) return TQXCustomScrollPanel::GetAnchorPoint();
  const TRect r = GetItemRect(item);
  return ClientPanel()->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

// --- painting ---

void TQXTreeColumn::DrawHeader(TCanvas& canvas, const TRect& rect) {
  TRect inner = rect;
  {
    TSkinPaint skin(9, canvas);
    skin->DrawFrame(rect, fsSolid, 0, TSkinBoxSides::FromBits(4 | 8), 1);
    inner = skin->GetInnerRect(rect, fsSolid, TSkinBoxSides::FromBits(4 | 8), 1);
    skin->FillBackground(inner, 0);
  }
  if (!image_->IsEmpty()) {
    const int32_t w = image_->GetPreferredSize(0, inner.Bottom - inner.Top).cx;
    image_->Draw(canvas, {inner.Left, inner.Top, inner.Left + w, inner.Bottom});
    // The caption gets what the picture leaves, the picture's width being the one it prefers at
    // the header's height.
    inner.Left += w;
  }
  canvas.Brush()->SetStyle(bsClear);
  caption_->Draw(canvas, inner);
  canvas.Brush()->SetStyle(bsSolid);
}

void TQXCustomTree::DrawHeaderBand(TCanvas& canvas, const TRect& r) {
  // The band covers what the columns leave free on the right; columns that fill the panel leave
  // nothing to draw.
  if (r.Right <= r.Left) return;
  TSkinPaint skin(9, canvas);
  const TSkinBoxSides bottom = TSkinBoxSides::FromBits(8);
  skin->DrawFrame(r, fsSolid, 0, bottom, 1);
  skin->FillBackground(skin->GetInnerRect(r, fsSolid, bottom, 1), 0);
}

void TQXCustomTree::PaintContent(TCanvas& canvas) {
  canvas.Font()->Assign(ClientPanel()->Font());
  const TRect area = canvas.ClipRect();
  const int32_t hpos = HPos();
  if (columns_visible_ && !columns_.empty()) {
    LayoutColumns();
    for (const auto& c : columns_) {
      const TRect cell{c->HeaderRect.Left - hpos, 0, c->HeaderRect.Right - hpos, header_height_};
      if (Meets(cell, area)) c->DrawHeader(canvas, cell);
    }
    const TRect inner = ClientPanel()->GetClientRect();
    DrawHeaderBand(canvas, {ColumnsRight() - hpos, 0, inner.Right, header_height_});
  }
  const TRect items = GetItemsRect();
  const auto& shown = GetOnScreenItems();
  if (shown.empty()) return;
  const int32_t saved = SaveDC(canvas.Handle());
  // A row cut by the upper edge starts above the items area and would otherwise paint over the
  // header.
  IntersectClipRect(canvas.Handle(), items.Left, items.Top, items.Right, items.Bottom);
  for (TQXCustomTreeItem* item : shown) {
    const TRect& r = item->Bounds;
    // Tested over the full width and not just the bounds, because the stripe and the connecting
    // lines are painted to the left or right of them.
    if (!Meets({items.Left, r.Top, items.Right, r.Bottom}, area)) continue;
    DrawItem(canvas, item, item->Row, r, area);
  }
  RestoreDC(canvas.Handle(), saved);
}

void TQXCustomTree::DrawItem(TCanvas& canvas, TQXCustomTreeItem* item, int32_t row, const TRect& r, const TRect& area) {
  const TRect items = GetItemsRect();
  const int32_t hpos = HPos();
  // The parity is that of the row among all visible rows, so a stripe stays with its row during
  // scrolling.
  if (striped_ && row % 2 == 1) {
    const int32_t right = columns_.empty() ? items.Right : ColumnsRight() - hpos;
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(kTreeStripeColor);
    canvas.FillRect({items.Left, r.Top, right, r.Bottom});
  }
  if (show_lines_ && indent_ > 0) {
    const TColor base = ColorToRGB(Color());
    // Lines take the background colour with each channel lowered by 100 and stopped at 0: 240
    // becomes 140, 60 becomes 0.
    const auto channel = [&](int shift) { return std::max(static_cast<int>((base >> shift) & 0xFF) - 100, 0); };
    canvas.Pen()->SetStyle(psSolid);
    canvas.Pen()->SetColor(static_cast<TColor>(channel(0) | channel(8) << 8 | channel(16) << 16));
    int32_t cell_left = item->GetLevel() * indent_ - hpos;
    const int32_t cy = (r.Top + r.Bottom) / 2;
    int32_t cx = cell_left + indent_ / 2;
    if (Meets({cell_left, r.Top, cell_left + indent_, r.Bottom}, area)) {
      canvas.MoveTo(cx, r.Top);
      // The last sibling's line ends at the middle of the row, where the branch turns off;
      // otherwise it runs on to the next sibling.
      canvas.LineTo(cx, item->IsLastSibling() ? cy : r.Bottom);
      canvas.MoveTo(cx, cy);
      canvas.LineTo(cell_left + indent_, cy);
    }
    // Each step up moves one indent to the left. A line passes through an ancestor's cell only if
    // that ancestor has later siblings for it to lead to.
    for (TQXCustomTreeItem* p = item->GetParentItem(); p != nullptr; p = p->GetParentItem()) {
      cell_left -= indent_;
      cx = cell_left + indent_ / 2;
      if (!p->IsLastSibling() && Meets({cell_left, r.Top, cell_left + indent_, r.Bottom}, area)) {
        canvas.MoveTo(cx, r.Top);
        canvas.LineTo(cx, r.Bottom);
      }
    }
  }
  TRect highlight = r;
  if (show_buttons_) highlight.Left += indent_;
  // Follows the limit in ItemBounds: after the button cell is taken off, a deeply nested row's
  // highlight could otherwise start beyond the first column.
  if (!columns_.empty() && row_select_) highlight.Left = std::min(highlight.Left, columns_[0]->Width() - hpos);
  uint8_t state = 0;
  if (item == focused_ && GetState(psHasFocus)) state |= kSkinFocused;
  if (item->Selected()) state |= kSkinSelected;
  if (state != 0 && Meets(highlight, area)) {
    TSkinPaint skin(7, canvas);
    skin->SetFrameColor(static_cast<uint32_t>(kTreeHighlightColor));
    skin->SetColor(static_cast<uint32_t>(kTreeHighlightColor));
    skin->SetBackgroundColor(static_cast<uint32_t>(kTreeHighlightColor));
    skin->DrawFrame(highlight, fsSolid, state, kAllSides, 1);
    // A focused row that isn't selected gets the frame alone, which keeps the two states distinct.
    if (item->Selected()) skin->FillBackground(skin->GetInnerRect(highlight, fsSolid, kAllSides, 1), state);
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
      const TRect cell{x, r.Top, x + w, r.Bottom};
      // The position advances even when the cell is outside the painted area, or the values after
      // it would slide left.
      x += w;
      if (!Meets(cell, area)) continue;
      // Set just before each draw, so the value paints with the item's present state.
      value->Selected = item->Selected();
      value->Draw(canvas, cell);
    }
    return;
  }
  LayoutColumns();
  const int32_t saved = SaveDC(canvas.Handle());
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const TRect& header = columns_[static_cast<size_t>(i)]->HeaderRect;
    TRect cell{header.Left - hpos, r.Top, header.Right - hpos, r.Bottom};
    if (i == 0) cell.Left = r.Left;
    TQXCustomItemValue* value = item->TQXCustomTreeItem::GetValue(i);
    if (value == nullptr || !Meets(cell, area)) continue;
    // Clipping can only be narrowed, and two columns have no area in common, so without going back
    // to the saved state the second cell would be clipped away. RestoreDC removes that state from
    // the stack, hence the new SaveDC right after it.
    RestoreDC(canvas.Handle(), saved);
    SaveDC(canvas.Handle());
    IntersectClipRect(canvas.Handle(), cell.Left, cell.Top, cell.Right, cell.Bottom);
    if (i == 0) {
      if (show_buttons_) item->DrawButton(canvas, {cell.Left, cell.Top, cell.Left + indent_, cell.Bottom});
      cell.Left += indent_;
    }
    // White text only over the highlight: without RowSelect it covers column 0 alone.
    value->Selected = item->Selected() && (i == 0 || row_select_);
    value->Draw(canvas, cell);
  }
  RestoreDC(canvas.Handle(), saved);
}

// --- keys and mouse ---

void TQXCustomTree::FocusRow(int32_t row) {
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  // Limiting here lets callers pass row - 1 or row + 1 without testing the ends.
  row = std::clamp<int32_t>(row, 0, static_cast<int32_t>(rows.size()) - 1);
  SetFocused(rows[static_cast<size_t>(row)]);
}

void TQXCustomTree::MoveFocusByPage(int32_t direction) {
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  const TRect items = GetItemsRect();
  const int32_t page = std::max(items.Bottom - items.Top, 0);
  // Without a focus the walk starts just outside the list, before the first or after the last row,
  // so its first step lands on a real row.
  const int32_t row = focused_ == nullptr ? (direction > 0 ? -1 : static_cast<int32_t>(rows.size())) : RowOf(focused_);
  // A page of rows: the walk stops before the sum of heights reaches the page.
  int32_t sum = 0;
  int32_t reached = row;
  for (int32_t next = row + direction; next >= 0 && next < static_cast<int32_t>(rows.size()); next += direction) {
    sum += rows[static_cast<size_t>(next)]->GetSize().cy;
    // With a page of 100 and rows of 30 the sums are 30, 60, 90 and 120, so the focus moves three
    // rows. The second test lets it move at least one row when a single row is higher than the
    // page.
    if (sum >= page && reached != row) break;
    reached = next;
  }
  FocusRow(reached);
}

void TQXCustomTree::HandleKey(uint16_t& key, TShiftState shift) {
  const auto& rows = ExpandedItems();
  if (rows.empty()) return;
  // Held for the whole key, so moving the focus and changing the selection give one notification.
  TSelectionLock lock(this);
  TQXCustomTreeItem* before = focused_;
  const int32_t row = focused_ == nullptr ? -1 : RowOf(focused_);
  const bool ctrl = shift.Contains(ssCtrl);
  switch (key) {
    case VK_RETURN:
      if (EnterAction != nullptr) {
        key = 0;
        // Items are no components: the target is the tree, whose GetSelected names the item.
        EnterAction->ExecuteFor(this);
      }
      return;
    case VK_SPACE:
      // Space without Ctrl, outside the check mode, keeps its code and stays unhandled.
      if ((ctrl || CheckSelect) && focused_ != nullptr) {
        focused_->SetItemSelected(!focused_->Selected());
        key = 0;
      }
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
    // Left first collapses an open item, then goes to the parent, and at the top level goes to the
    // previous row.
    case VK_LEFT:
      if (focused_ == nullptr) FocusRow(0);
      else if (focused_->Expanded() && focused_->GetChildCount() > 0) focused_->SetExpanded(false);
      else if (focused_->GetParentItem() != nullptr) SetFocused(focused_->GetParentItem());
      else FocusRow(row - 1);
      break;
    // Right opens a closed item that has children or announces them through GetHasChildren;
    // otherwise it goes to the next row.
    case VK_RIGHT:
      if (focused_ == nullptr) FocusRow(0);
      else if (!focused_->Expanded() && (focused_->GetChildCount() > 0 || focused_->GetHasChildren()))
        focused_->SetExpanded(true);
      else FocusRow(row + 1);
      break;
    case VK_UP: FocusRow(row < 0 ? 0 : row - 1); break;
    case VK_DOWN: FocusRow(row < 0 ? 0 : row + 1); break;
    default: return;
  }
  // Has to be worked out before the next line clears the key to mark it as handled.
  const bool up_down = key == VK_UP || key == VK_DOWN;
  key = 0;
  ScrollIntoView(focused_);
  if (up_down && (shift.Contains(ssShift) || ctrl || CheckSelect)) {
    // Shift adds the newly focused item; Ctrl and the check mode only move the focus.
    if (shift.Contains(ssShift) && focused_ != nullptr) focused_->SetItemSelected(true);
    return;
  }
  // With Ctrl held only the focus moves. A key that led nowhere, such as Up on the first row,
  // leaves a multiple selection as it is.
  if (!ctrl && focused_ != before) SetSelected(focused_);
}

TQXActionList* TQXCustomTree::GetActionList() {
  // Created on first use with the tree as its owner; Notification clears the pointer when the list
  // goes.
  if (actions_ == nullptr) actions_ = new TQXActionList(this);
  return actions_;
}

void TQXCustomTree::KeyDown(uint16_t& key, TShiftState shift) {
  TQXCustomScrollPanel::KeyDown(key, shift);
  if (key == 0) return;
  // Shortcuts come before the tree's own keys. The field is read directly, so a key press doesn't
  // create a list where none is in use.
  if (actions_ != nullptr) {
    const TShortCut shortcut = ShortCut(key, shift);
    if (shortcut != scNone && actions_->ExecuteShortCut(shortcut, this)) {
      key = 0;
      return;
    }
  }
  HandleKey(key, shift);
}

void TQXCustomTree::HandleMouseDown(TMouseButton, TShiftState shift, TPoint p) {
  TSelectionLock lock(this);
  if (TQXTreeColumn* column = ColumnBorderAt(p)) {
    resized_column_ = column;
    resize_start_x_ = p.X;
    resize_start_y_ = p.Y;
    // The starting width and position are kept so that every mouse move computes the width from
    // the start of the drag.
    resize_start_width_ = column->Width();
    return;
  }
  if (!Holds(GetItemsRect(), p)) return;
  TQXCustomTreeItem* item = ItemAt(p);
  // Everything left of the values counts as the button cell. Such a click goes to the button and
  // changes neither focus nor selection here.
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
  // A focused item that lost its selection (Ctrl+Space) is selected again by a click.
  if (item != focused_ || (item != nullptr && !item->Selected())) SetSelected(item);
}

void TQXCustomTree::HandleMouseMove(TPoint p) {
  if (resized_column_ == nullptr) {
    Cursor()->SetName(ColumnBorderAt(p) != nullptr ? "sizew" : "arrow");
    return;
  }
  // A drag begun at x 200 with width 80 gives 30 at x 150 and -20 at x 100, which becomes 4.
  // Moving back restores the widths exactly, since no step builds on the one before.
  int32_t width = resize_start_width_ + (p.X - resize_start_x_);
  if (width < 5) width = 4;
  resized_column_->SetWidth(width);
}

void TQXCustomTree::HandleMouseUp() { resized_column_ = nullptr; }

void TQXCustomTree::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseDown(button, shift, x, y);
  // The coordinates are those of the tree's own window, while bounds and header rectangles belong
  // to the client panel, so they are converted by way of the screen.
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

void TQXCustomTree::DoClick(const TClickInfo& info) {
  TQXCustomScrollPanel::DoClick(info);
  if (!ClientPanel()->HandleAllocated()) return;
  const TPoint p = ClientPanel()->ScreenToClient(info.ScreenPoint);
  for (TQXCustomTreeItem* item : GetOnScreenItems()) {
    if (!Holds(item->Bounds, p)) continue;
    // The item gets a copy with the point in client panel coordinates, the same ones its bounds
    // use.
    TClickInfo local = info;
    local.Point = p;
    item->Click(local);
    return;
  }
}

void TQXCustomTree::DoDblClick(const TClickInfo& info) {
  TQXCustomScrollPanel::DoDblClick(info);
  if (DblClickAction != nullptr) DblClickAction->ExecuteFor(this);
}

void TQXCustomTree::Notification(TComponent* component, TComponentOperation operation) {
  TQXCustomScrollPanel::Notification(component, operation);
  if (operation != opRemove) return;
  // These are plain pointers to components that may be freed elsewhere; clearing them here keeps
  // later keys and clicks from using a dead object.
  if (component == DblClickAction) DblClickAction = nullptr;
  if (component == EnterAction) EnterAction = nullptr;
  if (component == actions_) actions_ = nullptr;
}

// --- TQXTree ---

TQXTree::TQXTree(TComponent* owner) : TQXCustomTree(owner) {
  quick_search_action_ = TQXAction::CreateWithShortCut(this, "Быстрый поиск", "view", ShortCut('F', {ssCtrl}),
                                                       [this](TObject*) { StartQuickSearch(); });
  // VK_F1 + 2 is F3, with no modifier. Once in the action list, KeyDown finds both shortcuts
  // before it handles the tree's own keys.
  find_next_action_ = TQXAction::CreateWithShortCut(this, "Искать дальше", "view", ShortCut(VK_F1 + 2, {}),
                                                    [this](TObject*) { FindNextOrStart(); });
  GetActionList()->AddActions({quick_search_action_, find_next_action_});
}

void TQXTree::DeclareProperties(TPropertyDeclarer<TQXTree>& d) {
  d.Method("OnMouseDown", [](const TQXTree& t) { return t.OnMouseDown; },
           [](TQXTree& t, const TMouseEvent& e) { t.OnMouseDown = e; });
  d.Method("OnMouseMove", [](const TQXTree& t) { return t.OnMouseMove; },
           [](TQXTree& t, const TMouseMoveEvent& e) { t.OnMouseMove = e; });
  d.Method("OnMouseUp", [](const TQXTree& t) { return t.OnMouseUp; },
           [](TQXTree& t, const TMouseEvent& e) { t.OnMouseUp = e; });
  d.Class("VertScroll", [](const TQXTree& t) { return t.VertScroll(); }, nullptr);
  d.Class("HorizScroll", [](const TQXTree& t) { return t.HorizScroll(); }, nullptr);
}

TQXTree::~TQXTree() {
  if (search_editor_ != nullptr) {
    // The handlers capture this tree, and the editor may still close after this body has run, so
    // they are detached first.
    search_editor_->OnClose = nullptr;
    search_editor_->OnEditDone = nullptr;
    search_editor_->OnChange = nullptr;
  }
}

int32_t TQXTree::CompareCaptions(TQXCustomTreeItem* a, TQXCustomTreeItem* b) {
  // The casts are unchecked, so this comparison may be used only where the items are TQXTreeItem.
  // AnsiCompareText ignores case.
  const int32_t order = AnsiCompareText(static_cast<TQXTreeItem*>(a)->Caption(), static_cast<TQXTreeItem*>(b)->Caption());
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void TQXTree::SetSorted(bool value) {
  if (value == sorted_) return;
  sorted_ = value;
  if (!value) {
    // Switching sorting off keeps the present order; later additions and changes are simply no
    // longer sorted in.
    OnCompare = nullptr;
    return;
  }
  // Set before SortAll, which needs the comparison, and kept afterwards for ItemAdded and
  // ItemChanged.
  OnCompare = &TQXTree::CompareCaptions;
  SortAll();
}

void TQXTree::StartQuickSearch() {
  if (search_editor_ != nullptr) {
    TQXCaptionEditor* old = search_editor_;
    // The pointer and the handlers are detached before the delete, so the old editor's end can't
    // run a search or move the focus.
    search_editor_ = nullptr;
    old->OnClose = nullptr;
    old->OnEditDone = nullptr;
    delete old;
  }
  auto* editor = new TQXCaptionEditor(this);
  search_editor_ = editor;
  // Makes Notification clear search_editor_ if the editor is freed elsewhere.
  editor->FreeNotification(this);
  editor->SetFrameWidth(1);
  editor->Image()->SetImageName("view");
  editor->Image()->SetStyle(1u << icFit | 1u << icProportional);
  editor->WriteBack = false;
  editor->SetEditedObject(this);
  editor->OnEditDone = [this, editor](TObject*, uint8_t& flags) {
    if ((flags & 1) == 0 || editor->Closing()) return;
    SearchText = editor->Text()->Text();
    FindNext();
  };
  editor->OnClose = [this, editor](TObject*) {
    // Back to the tree, unless the focus went to another window.
    const bool by_focus_loss = editor->ClosedByFocusLoss();
    // A newer editor may have taken the field by now, and its pointer must survive the closing of
    // the older one.
    if (search_editor_ == editor) search_editor_ = nullptr;
    if (!by_focus_loss && CanFocus()) SetFocus();
  };
  editor->SetParent(this);
  PlaceSearchEditor();
  editor->TQXCustomPanel::SetVisible(true);
  // Comes last, because a window has to be visible before it can take the focus.
  editor->SetFocus();
}

void TQXTree::PlaceSearchEditor() {
  if (search_editor_ == nullptr) return;
  TQXScrollClientPanel* client = ClientPanel();
  const TRect inner = client->GetClientRect();
  // The fallback is a strip at the top of the view, one picture high. When the selected item has a
  // row, the editor covers that row at the panel's full width.
  TRect r{inner.Left, inner.Top, inner.Right, inner.Top + ImageSize()};
  if (TQXCustomTreeItem* item = FirstSelected(); item != nullptr && RowOf(item) >= 0) {
    const TRect row = GetItemRect(item);
    r = {inner.Left, row.Top, inner.Right, row.Bottom};
  }
  // The bounds are given in screen coordinates once the panel has a window.
  const TPoint origin = client->HandleAllocated() ? client->ClientToScreen({r.Left, r.Top}) : TPoint{r.Left, r.Top};
  search_editor_->SetBounds(origin.X, origin.Y, r.Right - r.Left, r.Bottom - r.Top);
}

void TQXTree::FindNextOrStart() {
  if (!SearchText.empty())
    FindNext();
  else
    quick_search_action_->Execute();
}

void TQXTree::KeyPress(char32_t& key) {
  TQXCustomTree::KeyPress(key);
  // Codes below 32 are control characters such as Enter and Escape and don't start a search.
  if (key < 32 || !quick_search_action_->Enabled()) return;
  const char32_t typed = key;
  // The character is consumed here and handed to the new editor, so it becomes the first letter of
  // the search. The test below covers the case where the action opened no editor.
  key = 0;
  quick_search_action_->Execute();
  if (search_editor_ != nullptr) search_editor_->PostChar(typed);
}

void TQXTree::Notification(TComponent* component, TComponentOperation operation) {
  TQXCustomTree::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == search_editor_) search_editor_ = nullptr;
  if (component == quick_search_action_) quick_search_action_ = nullptr;
  if (component == find_next_action_) find_next_action_ = nullptr;
}

TQXCustomTreeItem* TQXTree::FindMatch(const std::string& text, TQXCustomTreeItem* after) {
  std::string expression;
  // The leading star lets the text begin anywhere in a value, and mask characters typed by the
  // user keep their meaning.
  MaskToRegExpr("*" + text, expression);
  TRegExpr regex(expression);
  const auto& all = AllItems();
  size_t start = 0;
  // The search starts just after the given item and doesn't wrap around. Null, or an item not in
  // the tree, means starting from the first.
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
    // The parents are opened before the item is selected, so that it has a row and SetFocused can
    // scroll to it.
    found->ExpandParents();
  } else if (NotificationHook()) {
    NotificationHook()(after != nullptr ? "Поиск завершен" : "Ничего не найдено", "");
  }
  // Without a match this clears the selection, so the next search starts again from the first
  // item. The message above differs because, with an earlier selection, only the rest of the tree
  // was searched.
  SetSelected(found);
}

void TQXTree::FindText(const std::string& text) {
  // The text stays in SearchText, so a later FindNext continues from the item selected here.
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
    // The whole caption must be equal, case included; masks play no part here. Collapsed branches
    // are searched as well.
    if (item != nullptr && item->Caption() == text) return item;
  }
  return nullptr;
}

}  // namespace qx
