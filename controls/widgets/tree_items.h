// Tree items: the windowless hierarchy a tree shows. TQXTreeItemList holds the ordered children of
// a tree (its top-level list) or of an item and owns them; TQXCustomTreeItem is one node with its
// expansion, selection, visibility and per-column values; TQXTreeItem shows a caption and a picture
// in value 0; the logic items add a check mark and radio items make equal groups of siblings
// exclusive. Items never paint or scroll by themselves: each structural change is told to the tree
// (removal before the item joins a new list, insertion after), which lays out and paints them.
//
// Values (TQXCustomItemValue) fill the item's column slots; TQXItemValue holds a text container
// and a list of image containers. TQXTreeColumn describes a header column.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_container.h"
#include "controls/core/qx_object.h"
#include "controls/core/text_container.h"

namespace qx {

class TQXCustomTree;
class TQXCustomTreeItem;
class TQXCustomItemValue;

class TQXTreeItemList : public TObject {
public:
  TQXTreeItemList() = default;
  // Owner: a TQXCustomTree (the top-level list) or the TQXCustomTreeItem whose children it holds.
  explicit TQXTreeItemList(TObject* owner) : owner_(owner) {}
  ~TQXTreeItemList() override;
  TQXTreeItemList(const TQXTreeItemList&) = delete;
  TQXTreeItemList& operator=(const TQXTreeItemList&) = delete;

  TObject* Owner() const { return owner_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 0-based; out of range raises.
  TQXCustomTreeItem* GetItem(int32_t index) const;
  int32_t IndexOf(const TQXCustomTreeItem* item) const;
  // The first item whose owned object is object, or nil.
  TQXCustomTreeItem* FindByObject(const TObject* object) const;
  TObject* OwnedObject() const { return owned_.get(); }
  // Frees the previous one.
  void SetOwnedObject(TObject* object);
  // Sorts by the tree's OnCompare (ascending, stable); with refresh the tree rebuilds its layout.
  void Sort(bool refresh);
  void SortAndRefresh() { Sort(true); }

  // Raw access for the item's moves: no notification, no ownership change.
  void InsertRaw(TQXCustomTreeItem* item, int32_t index);
  void RemoveRaw(TQXCustomTreeItem* item);

private:
  TObject* owner_ = nullptr;
  std::vector<TQXCustomTreeItem*> items_;  // owned
  std::unique_ptr<TObject> owned_;
};

// The tree of an item, a tree itself, or the tree of a list's owner; anything else raises
// "Из переданного объекта нельзя получить дерево".
TQXCustomTree* TreeOf(TObject* object);
// The top-level list of a tree, the child list of an item (nil without one), nil otherwise.
TQXTreeItemList* ChildListOf(TObject* object);
// 1 in the expand-button part (the first Indent of Bounds, when the tree shows buttons or lines),
// 2 elsewhere in Bounds, 0 outside.
int32_t TreeItemPartAt(TQXCustomTreeItem* item, TPoint point);

constexpr uint8_t kItemSizeValid = 1;
constexpr uint8_t kItemHidden = 2;
constexpr uint8_t kItemHasChildren = 4;
constexpr uint8_t kItemUnselectable = 8;

class TQXCustomTreeItem : public TQXObject {
public:
  TQXCustomTreeItem();
  // Frees the children, leaves the parent list (the tree is told), frees the values.
  ~TQXCustomTreeItem() override;

  // Creates the item and puts it at the end of parent's children (parent: a tree, an item or nil).
  void CreateIn(TObject* parent) { SetParent(parent); }

  void SetParent(TObject* parent);
  void SetParentList(TQXTreeItemList* list);
  void InsertInto(TQXTreeItemList* list, int32_t index);
  // Under the tree's selection lock; the first selected item stays the only selection and gets
  // its new ancestors expanded.
  void MoveTo(TQXTreeItemList* list, int32_t index);
  void SetIndex(int32_t index);
  int32_t GetIndex() const;

  TQXTreeItemList* ParentList() const { return parent_list_; }
  TQXTreeItemList* Children() const { return children_.get(); }
  TQXTreeItemList* EnsureChildList();
  TQXCustomTree* Tree() const { return tree_; }
  int32_t GetChildCount() const;
  TQXCustomTreeItem* GetParentItem() const;
  TObject* GetParentOwner() const;
  int32_t GetLevel() const;
  TQXCustomTreeItem* GetNextSibling() const;
  TQXCustomTreeItem* GetPrevSibling() const;
  TQXCustomTreeItem* GetNext() const;
  TQXCustomTreeItem* GetPrev() const;
  bool IsLastSibling() const;
  bool IsReachable() const;
  bool IsFocused() const;
  void ResolveTree();

  bool Expanded() const { return expanded_; }
  void SetExpanded(bool value);
  void ExpandParents();
  bool Selected() const { return selected_; }
  void SetItemSelected(bool value);
  bool GetVisible() const { return (state_ & kItemHidden) == 0; }
  void SetVisible(bool value);
  bool GetHasChildren() const { return (state_ & kItemHasChildren) != 0; }
  void SetHasChildren(bool value);
  bool GetUnselectable() const { return (state_ & kItemUnselectable) != 0; }
  void SetUnselectable(bool value);
  uint8_t State() const { return state_; }
  // For the tree: an item that left it is no longer selected (no OnSelecting, no notification).
  void DropSelected() { selected_ = false; }

  int32_t GetValueCount() const { return static_cast<int32_t>(values_.size()); }
  // Nil for an empty slot and beyond the count.
  virtual TQXCustomItemValue* GetValue(int32_t index);
  // Grows the slots, replaces (frees) the value at index, takes ownership.
  void SetValue(int32_t index, TQXCustomItemValue* value);
  void ValueChanged(TQXCustomItemValue* value);
  // The cached size, measured when invalid.
  TSize GetSize();
  void InvalidateSize() { state_ &= static_cast<uint8_t>(~kItemSizeValid); }
  int32_t GetDescendantsHeight();

  // Kept by the tree: the rectangle as last laid out, in client-panel coordinates.
  TRect Bounds;
  // Kept by the tree: the item's row in its shown list, valid while RowStamp is the tree's.
  int32_t Row = -1;
  uint32_t RowStamp = 0;

  TPoint GetAnchorPoint() override;

  virtual void Measure(int32_t& width, int32_t& height);
  virtual void DrawButton(TCanvas& canvas, const TRect& r);
  virtual void Changed();
  virtual void ButtonClick(const TClickInfo& info);
  // Dispatches to the value whose rectangle holds the point (client-panel coordinates), with the
  // point made relative to that rectangle.
  virtual void Click(const TClickInfo& info);
  // The value's rectangle; the tree decides (an empty rectangle without a tree).
  virtual TRect GetValueRect(int32_t index);
  // The item's rectangle relative to its row, before horizontal scrolling (empty without a tree).
  void GetBounds(TRect& r);

protected:
  std::unique_ptr<TQXProperties> CreateProperties() override { return nullptr; }

private:
  bool expanded_ = false;
  bool selected_ = false;
  uint8_t state_ = 0;
  std::unique_ptr<TQXTreeItemList> children_;
  TQXTreeItemList* parent_list_ = nullptr;
  TQXCustomTree* tree_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<std::unique_ptr<TQXCustomItemValue>> values_;
};

class TQXItemValue;

class TQXTreeItem : public TQXCustomTreeItem {
public:
  TQXTreeItem() = default;
  // CreateIn(parent), then value 0's caption and first image.
  TQXTreeItem(TObject* parent, const std::string& caption, const std::string& image_address);

  // Makes a TQXItemValue in an empty slot first.
  TQXCustomItemValue* GetValue(int32_t index) override;
  TQXItemValue* GetFirstValue();
  TQXTextContainer* GetTextContainer();
  TQXImageContainer* GetImageContainer();
  std::string Caption();
};

class TQXCustomLogicItem : public TQXTreeItem {
public:
  TQXCustomLogicItem() = default;
  TQXCustomLogicItem(TObject* parent, const std::string& caption, const std::string& image_address)
      : TQXTreeItem(parent, caption, image_address) {}

  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  // The inherited dispatch, then Toggle when the point lies in the check square (value 0's left,
  // as wide as that rectangle is high).
  void Click(const TClickInfo& info) override;

  TQXNotifyEvent OnChange;

protected:
  virtual void CheckedChanged();
  virtual void Toggle() {}

private:
  bool checked_ = false;
};

class TQXRadioItem : public TQXCustomLogicItem {
public:
  // Value 0's picture is "radio", drawn unscaled (frame 0 off, frame 1 on).
  explicit TQXRadioItem(TObject* parent = nullptr, const std::string& caption = "");

  int32_t GroupIndex = 0;

protected:
  // Unchecks the other radio items of the same list and group.
  void CheckedChanged() override;
  // Checks; a checked radio stays checked.
  void Toggle() override { SetChecked(true); }
};

class TQXCustomItemValue : public TObject {
public:
  TQXCustomItemValue() = default;
  ~TQXCustomItemValue() override = default;
  TQXCustomItemValue(const TQXCustomItemValue&) = delete;
  TQXCustomItemValue& operator=(const TQXCustomItemValue&) = delete;

  TQXCustomTreeItem* Item = nullptr;
  // Set by the tree before each paint to the row's selected state.
  bool Selected = false;
  TObject* OwnedObject() const { return owned_.get(); }
  void SetOwnedObject(TObject* object) { owned_.reset(object); }

  virtual void Changed();
  virtual void Click(const TClickInfo&) {}
  virtual void Draw(TCanvas& canvas, const TRect& r) = 0;
  virtual void Measure(TCanvas& canvas, int32_t& width, int32_t& height) = 0;

private:
  std::unique_ptr<TObject> owned_;
};

class TQXItemValue : public TQXCustomItemValue {
public:
  TQXItemValue() = default;
  ~TQXItemValue() override;

  // Made on first use (style 138, borders 4 all round).
  TQXTextContainer* GetTextContainer();
  TQXTextContainer* TextIfAny() const { return text_.get(); }
  // Made on first use at index (proportional fit, margin 2); the list grows to index + 1.
  TQXImageContainer* GetImageContainer(int32_t index);
  int32_t ImageCount() const { return static_cast<int32_t>(images_.size()); }

  void Draw(TCanvas& canvas, const TRect& r) override;
  // Text plus borders, images at the tree's ImageSize; never lower than ImageSize.
  void Measure(TCanvas& canvas, int32_t& width, int32_t& height) override;

private:
  int32_t ImageSizeOfTree() const;
  int32_t ImageWidth(const TQXImageContainer& image) const;

  std::unique_ptr<TQXTextContainer> text_;
  std::vector<std::unique_ptr<TQXImageContainer>> images_;
};

class TQXTreeColumn : public TObject {
public:
  explicit TQXTreeColumn(TQXCustomTree* tree);
  ~TQXTreeColumn() override;

  TQXCustomTree* Tree() const { return tree_; }
  int32_t Width() const { return width_; }
  // The tree hears of the change before the width is stored.
  void SetWidth(int32_t width);
  TQXImageContainer* Image() const { return image_.get(); }
  TQXTextContainer* Caption() const { return caption_.get(); }
  // The header cell as the tree lays it out (before horizontal scrolling).
  TRect HeaderRect;
  void GetHeaderRect(TRect& r);
  // Grid-header look with right and bottom edges; the picture at the inner height, then the caption.
  void DrawHeader(TCanvas& canvas, const TRect& rect);

private:
  TQXCustomTree* tree_;
  int32_t width_ = 100;
  std::unique_ptr<TQXImageContainer> image_;
  std::unique_ptr<TQXTextContainer> caption_;
};

}  // namespace qx
