/*
 * Keeps the node hierarchy behind a tree control, with its values, check items and header columns,
 * and tells the tree about changes. Parent changes made here end in InsertInto, which keeps three
 * things in step: the list's vector, the item's parent_list_ and the cached tree_ pointer. Content
 * changes travel the other way: a text or image container fires its handler, the value passes it
 * to its item, and the item drops its cached size and notifies the tree. Sizes are measured again
 * only when GetSize is next called. Items without a tree accept the same calls, but skip the
 * notifications.
 */
#include "controls/widgets/tree_items.h"

#include <algorithm>

#include "controls/widgets/tree.h"
#include "foundation/cells/errors.h"

namespace qx {

// --- TQXTreeItemList ---

TQXTreeItemList::~TQXTreeItemList() {
  // Each item leaves the list as it is freed; take them from the back.
  while (!items_.empty()) delete items_.back();
}

TQXCustomTreeItem* TQXTreeItemList::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseErrorFmt("Индекс {} вне диапазона", index);
  return items_[static_cast<size_t>(index)];
}

// Linear search. GetIndex and the sibling getters go through it, so their cost grows with the
// number of siblings.
int32_t TQXTreeItemList::IndexOf(const TQXCustomTreeItem* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// Passing nullptr finds the first item that has no owned object.
TQXCustomTreeItem* TQXTreeItemList::FindByObject(const TObject* object) const {
  for (TQXCustomTreeItem* item : items_)
    if (item->OwnedObject() == object) return item;
  return nullptr;
}

void TQXTreeItemList::SetOwnedObject(TObject* object) {
  // Resetting the pointer to the object it already holds would free that object and leave the list
  // pointing at it, so the same object is a no-op.
  if (object != owned_.get()) owned_.reset(object);
}

void TQXTreeItemList::Sort(bool refresh) {
  TQXCustomTree* tree = TreeOf(this);
  // Without a tree or a comparer the order stays as it is, and refresh has no effect either.
  if (tree == nullptr || !tree->OnCompare) return;
  std::stable_sort(items_.begin(), items_.end(),
                   [&](TQXCustomTreeItem* a, TQXCustomTreeItem* b) { return tree->OnCompare(a, b) < 0; });
  if (refresh) {
    tree->InvalidateItemLists();
    tree->RequestUpdate();
    tree->InvalidateClient();
  }
}

void TQXTreeItemList::InsertRaw(TQXCustomTreeItem* item, int32_t index) {
  // Out-of-range positions are pulled to the nearest end: with 3 items, -1 inserts at 0 and 99
  // appends at 3.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
}

void TQXTreeItemList::RemoveRaw(TQXCustomTreeItem* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
}

// A list is resolved through its owner, so the call recurses once, into the item or tree case. An
// ownerless list or a detached item gives nullptr; nullptr itself matches none of the casts and
// raises.
TQXCustomTree* TreeOf(TObject* object) {
  if (auto* item = dynamic_cast<TQXCustomTreeItem*>(object)) return item->Tree();
  if (auto* tree = dynamic_cast<TQXCustomTree*>(object)) return tree;
  if (auto* list = dynamic_cast<TQXTreeItemList*>(object)) {
    if (list->Owner() == nullptr) return nullptr;
    return TreeOf(list->Owner());
  }
  RaiseError("Из переданного объекта нельзя получить дерево");
}

// Never creates a list, unlike EnsureChildList, so an item that has had no children yields
// nullptr.
TQXTreeItemList* ChildListOf(TObject* object) {
  if (auto* tree = dynamic_cast<TQXCustomTree*>(object)) return tree->Items();
  if (auto* item = dynamic_cast<TQXCustomTreeItem*>(object)) return item->Children();
  return nullptr;
}

int32_t TreeItemPartAt(TQXCustomTreeItem* item, TPoint point) {
  const TRect& b = item->Bounds;
  // Right and Bottom are exclusive, so a point on the edge shared by two adjoining rows belongs to
  // just one of them.
  if (point.X < b.Left || point.X >= b.Right || point.Y < b.Top || point.Y >= b.Bottom) return 0;
  TQXCustomTree* tree = item->Tree();
  // With Bounds.Left 10 and Indent 20, X from 10 to 29 gives 1 and X from 30 on gives 2.
  if (tree != nullptr && (tree->ShowButtons() || tree->ShowLines()) && point.X < b.Left + tree->Indent()) return 1;
  return 2;
}

// --- TQXCustomTreeItem ---

TQXCustomTreeItem::TQXCustomTreeItem() = default;

TQXCustomTreeItem::~TQXCustomTreeItem() {
  // Children go first, while this item still has its tree, so the tree hears of each child's
  // removal before the removal of this item. The values go last and still exist during those
  // notifications.
  children_.reset();
  SetParentList(nullptr);
  values_.clear();
}

// A null parent only detaches the item. No list owns it from then on, so the caller has to free it
// or give it a new parent.
void TQXCustomTreeItem::SetParent(TObject* parent) {
  TQXTreeItemList* list = nullptr;
  if (parent == nullptr) list = nullptr;
  else if (auto* tree = dynamic_cast<TQXCustomTree*>(parent)) list = tree->Items();
  else if (auto* item = dynamic_cast<TQXCustomTreeItem*>(parent)) list = item->EnsureChildList();
  else RaiseError("Указанный родитель не является деревом или итемом");
  SetParentList(list);
}

void TQXCustomTreeItem::SetParentList(TQXTreeItemList* list) {
  // A list the item is already in leaves its position alone; any other list receives it at the
  // end.
  if (list != parent_list_) InsertInto(list, list == nullptr ? 0 : list->Count());
}

// The one place that changes parent_list_. The index counts positions after the item has been
// taken out, so it is the final position: moving A to 2 in [A, B, C] gives [B, C, A].
void TQXCustomTreeItem::InsertInto(TQXTreeItemList* list, int32_t index) {
  const TQXTreeItemList* old_list = parent_list_;
  if (parent_list_ != nullptr) {
    // Has to be read before RemoveRaw, since afterwards the list can no longer tell where the item
    // was.
    const int32_t former_index = parent_list_->IndexOf(this);
    parent_list_->RemoveRaw(this);
    // At this point the item is out of the vector, but parent_list_ and tree_ still name the old
    // place, so the tree that loses the item is the one notified.
    if (tree_ != nullptr) tree_->ItemRemoved(this, parent_list_, former_index);
  }
  parent_list_ = list;
  // Must come before ItemAdded, which has to go to the new tree. A move within one list cannot
  // change the tree, so the climb is skipped.
  if (list != old_list) ResolveTree();
  if (list != nullptr) {
    list->InsertRaw(this, index);
    if (tree_ != nullptr) tree_->ItemAdded(this);
  }
}

void TQXCustomTreeItem::MoveTo(TQXTreeItemList* list, int32_t index) {
  if (list == parent_list_ && index == GetIndex()) return;
  // The move may change tree_, so the old tree is remembered: the lock and its release must reach
  // the same object.
  TQXCustomTree* tree = tree_;
  // Read before the move, because leaving the list can cost the item its selection.
  const bool was_first = tree != nullptr && tree->FirstSelected() == this;
  if (tree != nullptr) tree->LockSelectionNotify();
  try {
    InsertInto(list, index);
    // tree_ is now the destination tree, possibly a different one, and the selection is set there.
    // An item moved to a null list has no tree and is not reselected.
    if (was_first && tree_ != nullptr) {
      ExpandParents();
      tree_->SetSelected(this);
    }
  } catch (...) {
    // The lock is released on failure too; otherwise the tree's selection notifications would stay
    // locked.
    if (tree != nullptr) tree->UnlockSelectionNotify();
    throw;
  }
  if (tree != nullptr) tree->UnlockSelectionNotify();
}

void TQXCustomTreeItem::SetIndex(int32_t index) {
  if (index != GetIndex()) MoveTo(parent_list_, index);
}

int32_t TQXCustomTreeItem::GetIndex() const { return parent_list_ == nullptr ? -1 : parent_list_->IndexOf(this); }

TQXTreeItemList* TQXCustomTreeItem::EnsureChildList() {
  if (!children_) children_ = std::make_unique<TQXTreeItemList>(this);
  return children_.get();
}

int32_t TQXCustomTreeItem::GetChildCount() const { return children_ ? children_->Count() : 0; }

TQXCustomTreeItem* TQXCustomTreeItem::GetParentItem() const {
  // A top-level list is owned by the tree, so the cast fails there and yields nullptr. The loops
  // that climb through the ancestors rely on this to stop.
  return parent_list_ == nullptr ? nullptr : dynamic_cast<TQXCustomTreeItem*>(parent_list_->Owner());
}

TObject* TQXCustomTreeItem::GetParentOwner() const { return parent_list_ == nullptr ? nullptr : parent_list_->Owner(); }

// Counts ancestor items: 0 for a top-level or detached item, 1 for its children.
int32_t TQXCustomTreeItem::GetLevel() const {
  int32_t level = 0;
  for (TQXCustomTreeItem* p = GetParentItem(); p != nullptr; p = p->GetParentItem()) ++level;
  return level;
}

TQXCustomTreeItem* TQXCustomTreeItem::GetNextSibling() const {
  if (parent_list_ == nullptr) return nullptr;
  const int32_t i = parent_list_->IndexOf(this);
  return i + 1 < parent_list_->Count() ? parent_list_->GetItem(i + 1) : nullptr;
}

TQXCustomTreeItem* TQXCustomTreeItem::GetPrevSibling() const {
  if (parent_list_ == nullptr) return nullptr;
  const int32_t i = parent_list_->IndexOf(this);
  return i > 0 ? parent_list_->GetItem(i - 1) : nullptr;
}

// Depth-first order, regardless of expansion or visibility. For A with children B and C, D under
// C, and E after A, the walk is A, B, C, D, E, then nullptr.
TQXCustomTreeItem* TQXCustomTreeItem::GetNext() const {
  if (GetChildCount() > 0) return children_->GetItem(0);
  for (const TQXCustomTreeItem* p = this; p != nullptr; p = p->GetParentItem())
    if (TQXCustomTreeItem* next = p->GetNextSibling()) return next;
  return nullptr;
}

// Reverse of GetNext: from E in the example there, it steps to sibling A and descends through last
// children to D.
TQXCustomTreeItem* TQXCustomTreeItem::GetPrev() const {
  TQXCustomTreeItem* prev = GetPrevSibling();
  if (prev == nullptr) return GetParentItem();
  while (prev->GetChildCount() > 0) prev = prev->Children()->GetItem(prev->GetChildCount() - 1);
  return prev;
}

bool TQXCustomTreeItem::IsLastSibling() const {
  // Asked for every painted row and its ancestors: no search through the siblings.
  return parent_list_ != nullptr && parent_list_->Count() > 0 &&
         parent_list_->GetItem(parent_list_->Count() - 1) == this;
}

// Tests the ancestors' expansion only; the item's own expanded and hidden states play no part.
// Top-level and detached items return true.
bool TQXCustomTreeItem::IsReachable() const {
  for (TQXCustomTreeItem* p = GetParentItem(); p != nullptr; p = p->GetParentItem())
    if (!p->Expanded()) return false;
  return true;
}

bool TQXCustomTreeItem::IsFocused() const { return tree_ != nullptr && tree_->FocusedItem() == this; }

// Climbs through the owners until a tree turns up, or ends with nullptr when the top item is
// detached.
void TQXCustomTreeItem::ResolveTree() {
  TQXCustomTree* found = nullptr;
  for (TQXTreeItemList* list = parent_list_; list != nullptr;) {
    TObject* owner = list->Owner();
    if (auto* tree = dynamic_cast<TQXCustomTree*>(owner)) {
      found = tree;
      break;
    }
    auto* item = dynamic_cast<TQXCustomTreeItem*>(owner);
    list = item == nullptr ? nullptr : item->ParentList();
  }
  // A whole subtree shares one tree pointer, so if this item's is unchanged, its descendants' are
  // too and need no visit.
  if (found == tree_) return;
  tree_ = found;
  // The descendants follow.
  if (children_)
    for (int32_t i = 0; i < children_->Count(); ++i) children_->GetItem(i)->ResolveTree();
}

void TQXCustomTreeItem::SetExpanded(bool value) {
  if (value == expanded_) return;
  if (tree_ != nullptr) tree_->Expanding(this, value);
  // The Expanding call may itself have changed the state; testing again avoids announcing the same
  // change twice.
  if (value == expanded_) return;
  expanded_ = value;
  if (tree_ != nullptr) tree_->ItemExpandedChanged(this);
}

void TQXCustomTreeItem::ExpandParents() {
  for (TQXCustomTreeItem* p = GetParentItem(); p != nullptr; p = p->GetParentItem()) p->SetExpanded(true);
}

void TQXCustomTreeItem::SetItemSelected(bool value) {
  // An unselectable item refuses both directions, deselection included, which is why
  // SetUnselectable clears the flag itself.
  if (value == selected_ || GetUnselectable()) return;
  if (tree_ != nullptr && tree_->OnSelecting) tree_->OnSelecting(this, value);
  // OnSelecting may have set the state through a nested call, which has then already notified the
  // tree.
  if (value == selected_) return;
  selected_ = value;
  if (tree_ != nullptr) tree_->ItemSelectedChanged(this);
}

void TQXCustomTreeItem::SetVisible(bool value) {
  if (value == GetVisible()) return;
  // The bit means hidden, so showing clears it. Other bits survive: state 3 (size valid, hidden)
  // becomes 1 when shown.
  state_ = static_cast<uint8_t>(value ? state_ & ~kItemHidden : state_ | kItemHidden);
  Changed();
}

void TQXCustomTreeItem::SetHasChildren(bool value) {
  if (value == GetHasChildren()) return;
  state_ = static_cast<uint8_t>(value ? state_ | kItemHasChildren : state_ & ~kItemHasChildren);
  Changed();
}

void TQXCustomTreeItem::SetUnselectable(bool value) {
  if (value == GetUnselectable()) return;
  state_ = static_cast<uint8_t>(value ? state_ | kItemUnselectable : state_ & ~kItemUnselectable);
  // Cleared directly, because SetItemSelected would now return early at the unselectable test.
  // OnSelecting is not called on this path.
  if (value && selected_) {
    selected_ = false;
    if (tree_ != nullptr) tree_->ItemSelectedChanged(this);
  }
}

TQXCustomItemValue* TQXCustomTreeItem::GetValue(int32_t index) {
  if (index < 0 || index >= GetValueCount()) return nullptr;
  return values_[static_cast<size_t>(index)].get();
}

void TQXCustomTreeItem::SetValue(int32_t index, TQXCustomItemValue* value) {
  // Takes ownership before the index check, so that a value passed with a negative index is freed
  // when the raise unwinds.
  std::unique_ptr<TQXCustomItemValue> holder(value);
  if (index < 0) RaiseErrorFmt("Индекс {} вне диапазона", index);
  // Slots skipped over stay empty: setting index 3 on an item with one slot makes four, with 1 and
  // 2 null.
  if (index >= GetValueCount()) values_.resize(static_cast<size_t>(index) + 1);
  values_[static_cast<size_t>(index)] = std::move(holder);
  if (value != nullptr) value->Item = this;
  InvalidateSize();
  Changed();
}

void TQXCustomTreeItem::ValueChanged(TQXCustomItemValue*) {
  InvalidateSize();
  Changed();
}

TSize TQXCustomTreeItem::GetSize() {
  if ((state_ & kItemSizeValid) == 0) {
    Measure(width_, height_);
    // Set only after Measure returns, so a measurement that throws is tried again on the next
    // call.
    state_ |= kItemSizeValid;
  }
  return {width_, height_};
}

// Sums the rows below this item, whether or not it is expanded itself; deeper levels count only
// under expanded children. An expanded child of height 20 with two children of 20, plus a
// collapsed child of 24, gives 84.
int32_t TQXCustomTreeItem::GetDescendantsHeight() {
  // An explicit stack keeps deep trees off the call stack.
  int32_t total = 0;
  std::vector<TQXTreeItemList*> pending;
  if (children_) pending.push_back(children_.get());
  while (!pending.empty()) {
    TQXTreeItemList* list = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < list->Count(); ++i) {
      TQXCustomTreeItem* child = list->GetItem(i);
      total += child->GetSize().cy;
      if (child->Expanded() && child->Children() != nullptr) pending.push_back(child->Children());
    }
  }
  return total;
}

// The centre of Bounds, in screen coordinates once the client panel has a window handle and in
// client-panel coordinates before that.
TPoint TQXCustomTreeItem::GetAnchorPoint() {
  TPoint p{(Bounds.Left + Bounds.Right) / 2, (Bounds.Top + Bounds.Bottom) / 2};
  if (tree_ != nullptr && tree_->ClientPanel() != nullptr && tree_->ClientPanel()->HandleAllocated())
    p = tree_->ClientPanel()->ClientToScreen(p);
  return p;
}

void TQXCustomTreeItem::Measure(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  if (tree_ == nullptr || tree_->ClientPanel() == nullptr) return;
  TQXScrollClientPanel* client = tree_->ClientPanel();
  TCanvas* canvas = client->Canvas();
  if (canvas == nullptr) return;
  // The client panel's font for the duration; the previous one comes back, also on failure.
  TFont saved;
  saved.Assign(canvas->Font());
  // Declared after saved and therefore destroyed before it, so the font it copies back still
  // exists.
  struct Restore {
    TCanvas* canvas;
    TFont* font;
    ~Restore() { canvas->Font()->Assign(font); }
  } restore{canvas, &saved};
  canvas->Font()->Assign(client->Font());
  // In a tree with columns only value 0 sets the size. Without columns the values sit side by
  // side: 60x24 and 40x30 give 100x30.
  const int32_t count = tree_->ColumnCount() > 0 ? std::min(1, GetValueCount()) : GetValueCount();
  for (int32_t i = 0; i < count; ++i) {
    // Reads the slots directly rather than through the virtual GetValue, which in TQXTreeItem
    // would create a value in an empty slot.
    TQXCustomItemValue* value = values_[static_cast<size_t>(i)].get();
    if (value == nullptr) continue;
    int32_t w = 0;
    int32_t h = 0;
    value->Measure(*canvas, w, h);
    width += w;
    height = std::max(height, h);
  }
}

void TQXCustomTreeItem::DrawButton(TCanvas& canvas, const TRect& r) {
  // The has-children flag gives an item a button even while its child list is empty.
  if (GetChildCount() == 0 && !GetHasChildren()) return;
  if (tree_ == nullptr) return;
  TQXImageContainer* status = tree_->StatusImage();
  // The image belongs to the tree and serves all its items, so the frame is chosen anew before
  // each draw.
  status->SetFrameIndex(expanded_ ? 1 : 0);
  status->Draw(canvas, r);
}

void TQXCustomTreeItem::Changed() {
  if (tree_ != nullptr) tree_->ItemChanged(this);
}

void TQXCustomTreeItem::ButtonClick(const TClickInfo&) { SetExpanded(!expanded_); }

void TQXCustomTreeItem::GetBounds(TRect& r) { r = tree_ != nullptr ? tree_->ItemBounds(this) : TRect{}; }

TRect TQXCustomTreeItem::GetValueRect(int32_t index) {
  if (tree_ == nullptr) return {};
  return tree_->ValueRect(this, index);
}

void TQXCustomTreeItem::Click(const TClickInfo& info) {
  for (int32_t i = 0; i < GetValueCount(); ++i) {
    const TRect r = GetValueRect(i);
    if (info.Point.X < r.Left || info.Point.X >= r.Right || info.Point.Y < r.Top || info.Point.Y >= r.Bottom) continue;
    if (TQXCustomItemValue* value = values_[static_cast<size_t>(i)].get()) {
      TClickInfo local = info;
      // With the value's rectangle starting at (100, 40), a click at (112, 45) reaches the value
      // as (12, 5).
      local.Point = {info.Point.X - r.Left, info.Point.Y - r.Top};
      value->Click(local);
    }
    // The first rectangle that holds the point ends the search, even if its slot is empty.
    return;
  }
}

// --- TQXTreeItem ---

TQXTreeItem::TQXTreeItem(TObject* parent, const std::string& caption, const std::string& image_address) {
  // Caption first: a sorted tree places the item by it when it joins.
  GetTextContainer()->SetText(caption);
  // GetImageContainer creates the container on demand, so an empty address leaves the item without
  // one.
  if (!image_address.empty()) GetImageContainer()->SetImageName(image_address);
  CreateIn(parent);
}

// Reading has a side effect: a missing value is created, stored and reported as a change. Asking a
// new item for index 5 grows it to six slots, of which only the last is filled. A negative index
// returns nullptr.
TQXCustomItemValue* TQXTreeItem::GetValue(int32_t index) {
  TQXCustomItemValue* value = TQXCustomTreeItem::GetValue(index);
  if (value == nullptr && index >= 0) {
    value = new TQXItemValue();
    SetValue(index, value);
  }
  return value;
}

// Gives nullptr when slot 0 holds some other value class; the container getters below pass that
// on.
TQXItemValue* TQXTreeItem::GetFirstValue() { return dynamic_cast<TQXItemValue*>(GetValue(0)); }

TQXTextContainer* TQXTreeItem::GetTextContainer() {
  TQXItemValue* value = GetFirstValue();
  return value == nullptr ? nullptr : value->GetTextContainer();
}

TQXImageContainer* TQXTreeItem::GetImageContainer() {
  TQXItemValue* value = GetFirstValue();
  return value == nullptr ? nullptr : value->GetImageContainer(0);
}

std::string TQXTreeItem::Caption() {
  // Uses the base GetValue and TextIfAny so that asking for the caption creates neither a value
  // nor a text container.
  auto* value = dynamic_cast<TQXItemValue*>(TQXCustomTreeItem::GetValue(0));
  return value == nullptr || value->TextIfAny() == nullptr ? std::string() : value->TextIfAny()->Text();
}

// --- logic and radio items ---

void TQXCustomLogicItem::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  CheckedChanged();
}

void TQXCustomLogicItem::CheckedChanged() {
  if (TQXImageContainer* image = GetImageContainer()) image->SetFrameIndex(checked_ ? 1 : 0);
  if (OnChange) OnChange(this);
}

void TQXCustomLogicItem::Click(const TClickInfo& info) {
  TQXTreeItem::Click(info);
  const TRect r = GetValueRect(0);
  const int32_t side = r.Bottom - r.Top;
  // The check square is as wide as the row is high: for a rectangle from (0, 0) to (100, 24), X
  // from 0 to 23 toggles. The value under the point has already had its click.
  if (info.Point.X >= r.Left && info.Point.X < r.Left + side && info.Point.Y >= r.Top && info.Point.Y < r.Bottom)
    Toggle();
}

TQXRadioItem::TQXRadioItem(TObject* parent, const std::string& caption) {
  TQXImageContainer* image = GetImageContainer();
  image->SetImageName("radio");
  // Replaces the proportional fit that GetImageContainer sets on new containers.
  image->SetStyle(0);
  if (!caption.empty()) GetTextContainer()->SetText(caption);
  if (parent != nullptr) CreateIn(parent);
}

void TQXRadioItem::CheckedChanged() {
  if (Checked() && ParentList() != nullptr) {
    TQXTreeItemList* list = ParentList();
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto* radio = dynamic_cast<TQXRadioItem*>(list->GetItem(i));
      // The nested call arrives with Checked() false and skips this loop, so the recursion ends
      // there. The radios switched off fire their OnChange before this one fires its own.
      if (radio != nullptr && radio != this && radio->GroupIndex == GroupIndex) radio->SetChecked(false);
    }
  }
  TQXCustomLogicItem::CheckedChanged();
}

// --- values ---

void TQXCustomItemValue::Changed() {
  if (Item != nullptr) Item->ValueChanged(this);
}

TQXItemValue::~TQXItemValue() {
  // The handlers capture this value, so they are detached before the containers are destroyed.
  if (text_) text_->OnChange = nullptr;
  for (auto& image : images_) {
    if (!image) continue;
    image->OnChange = nullptr;
    image->OnImageChanged = nullptr;
  }
}

TQXTextContainer* TQXItemValue::GetTextContainer() {
  if (!text_) {
    text_ = std::make_unique<TQXTextContainer>();
    text_->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft, tsEllipsis});
    text_->SetBorders({4, 4, 4, 4});
    // Attached after the style and borders are set, so that preparing the container does not
    // report a change.
    text_->OnChange = [this](TObject*) { Changed(); };
  }
  return text_.get();
}

TQXImageContainer* TQXItemValue::GetImageContainer(int32_t index) {
  if (index < 0) return nullptr;
  if (index >= ImageCount()) images_.resize(static_cast<size_t>(index) + 1);
  auto& slot = images_[static_cast<size_t>(index)];
  if (!slot) {
    slot = std::make_unique<TQXImageContainer>();
    slot->SetStyle(1u << icFit | 1u << icProportional);
    slot->SetMargin(2);
    slot->OnChange = [this](TObject*) { Changed(); };
    slot->OnImageChanged = [this](TObject*) { Changed(); };
  }
  return slot.get();
}

int32_t TQXItemValue::ImageSizeOfTree() const {
  // 24 stands in for the image size while the value has no item or the item has no tree.
  return Item != nullptr && Item->Tree() != nullptr ? Item->Tree()->ImageSize() : 24;
}

// Measure and Draw both take image widths from here, so the measured width matches the space the
// pictures use.
int32_t TQXItemValue::ImageWidth(const TQXImageContainer& image) const {
  const int32_t size = ImageSizeOfTree();
  return image.GetPreferredSize(0, size).cx;
}

void TQXItemValue::Measure(TCanvas& canvas, int32_t& width, int32_t& height) {
  width = 0;
  int32_t text_height = 0;
  if (text_) {
    const TRect b = text_->Borders();
    const TSize size = text_->GetNaturalSize(canvas);
    width = size.cx + b.Left + b.Right;
    text_height = size.cy + b.Top + b.Bottom;
  }
  for (const auto& image : images_)
    if (image && !image->IsEmpty()) width += ImageWidth(*image);
  // Text of 50x16 with borders of 4 measures 58x24; two images 24 wide bring the width to 106, and
  // an ImageSize of 32 raises the height to 32.
  height = std::max(text_height, ImageSizeOfTree());
}

void TQXItemValue::Draw(TCanvas& canvas, const TRect& r) {
  int32_t x = r.Left;
  for (const auto& image : images_) {
    // Empty images take no space, as in Measure, so the following ones move left.
    if (!image || image->IsEmpty()) continue;
    const int32_t w = ImageWidth(*image);
    image->Draw(canvas, {x, r.Top, x + w, r.Bottom});
    x += w;
  }
  if (!text_) return;
  canvas.Brush()->SetStyle(bsClear);
  const bool saved_override = text_->ColorOverride;
  const TColor saved_color = text_->OverrideColor;
  if (Selected) {
    text_->ColorOverride = true;
    text_->OverrideColor = 16777215;
  }
  // Puts the text container's own colour settings back even if Draw throws; otherwise the
  // selection colour would remain on an unselected row.
  struct Restore {
    TQXTextContainer* text;
    bool override_on;
    TColor color;
    ~Restore() {
      text->ColorOverride = override_on;
      text->OverrideColor = color;
    }
  } restore{text_.get(), saved_override, saved_color};
  // The text gets whatever width the images leave, up to the right edge.
  text_->Draw(canvas, {x, r.Top, r.Right, r.Bottom});
}

// --- columns ---

TQXTreeColumn::TQXTreeColumn(TQXCustomTree* tree) : tree_(tree) {
  image_ = std::make_unique<TQXImageContainer>();
  image_->SetStyle(1u << icFit | 1u << icProportional);
  image_->SetMargin(1);
  caption_ = std::make_unique<TQXTextContainer>();
  caption_->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft, tsEllipsis});
  caption_->SetBorders({2, 0, 2, 0});
  // One handler serves all three events. It is attached after the setup above, so the tree is not
  // called about a column still being prepared.
  auto repaint = [this](TObject*) {
    if (tree_ != nullptr) tree_->ColumnChanged(this);
  };
  image_->OnChange = repaint;
  image_->OnImageChanged = repaint;
  caption_->OnChange = repaint;
}

TQXTreeColumn::~TQXTreeColumn() {
  // The handlers capture this column and must not run while its containers are being destroyed.
  caption_->OnChange = nullptr;
  image_->OnChange = nullptr;
  image_->OnImageChanged = nullptr;
}

void TQXTreeColumn::GetHeaderRect(TRect& r) {
  // HeaderRect is filled in by the tree's layout, so that runs first; without a tree the last
  // stored rectangle is returned.
  if (tree_ != nullptr) tree_->LayoutColumns();
  r = HeaderRect;
}

void TQXTreeColumn::SetWidth(int32_t width) {
  if (width == width_) return;
  // During this call Width() still returns the old value: going from 100 to 140, the tree can see
  // both and work out the difference of 40.
  if (tree_ != nullptr) tree_->ColumnWidthChanged(this, width);
  width_ = width;
}

}  // namespace qx
