// TQXLayout: arranges panels and nested layouts inside one panel in a row, a column or a flow
// that wraps into rows. A layout is no window: it owns a rectangle in the client space of the panel
// that holds it, its item list (panels it does not own, nested layouts it owns), a margin, a
// spacing and size modes.
//
// Size modes per axis: 0 stretch (shares the free space by stored size, within the item's minimal
// and maximal size), 1 minimal, 2 stored. An arrangement runs on every change unless the layout (or
// its parent layout) is locked or the owning panel has no parent window or no window handle;
// the next arrangement after that places everything. Rows and columns start one margin inside the
// layout's top-left corner; so do the rows of a flow.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/classes.h"
#include "platform/ui_hooks.h"

namespace qx {

class TQXCustomPanel;
class TWinControl;

enum TLayoutKind : uint8_t { lkNone = 0, lkRow = 1, lkColumn = 2, lkFlow = 3 };

struct TLayoutItem {
  TObject* Item = nullptr;  // a TQXCustomPanel or a TQXLayout
  int32_t Width = 0;        // the stored (preferred) size
  int32_t Height = 0;
};

struct TLayoutPlacement {
  TObject* Item = nullptr;
  TRect Bounds{};
  TPoint MinSize{}, MaxSize{}, Stored{};
  uint8_t HorzMode = 0, VertMode = 0;
  float Weight = 0;
  int32_t Size = 0;
  bool Fixed = false;
};

class TQXLayout : public TObject {
public:
  TQXLayout();
  // Leaves its parent, frees the nested layouts and detaches the panels.
  ~TQXLayout() override;
  TQXLayout(const TQXLayout&) = delete;
  TQXLayout& operator=(const TQXLayout&) = delete;

  // A new layout in the parent (a panel or a layout); when locked the caller ends the lock with
  // EndUpdate(1).
  static TQXLayout* CreateIn(TObject* parent, bool locked, TLayoutKind kind);
  // A nested row with margin 0.
  TQXLayout* AddRow();

  void AddItem(TObject* item);
  void RemoveItem(TObject* item);
  // Raises "Компонент не зарегистрирован" for an object that is no item.
  void MoveItem(TObject* item, int32_t index);
  void SetIndex(int32_t index);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t IndexOf(const TObject* item) const;
  TLayoutItem& GetItem(int32_t index) { return items_.at(static_cast<size_t>(index)); }
  bool IsItemShown(int32_t index) const;
  int32_t GetVisibleCount() const;
  bool IsItemVisible(const TObject* item) const;

  TLayoutKind Kind() const { return kind_; }
  void SetKind(TLayoutKind kind);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t margin);
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t spacing);
  const TRect& Bounds() const { return bounds_; }
  void SetBounds(const TRect& r);
  int32_t GetLeft() const { return bounds_.Left; }
  int32_t GetTop() const { return bounds_.Top; }
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  uint8_t HorzSizeMode() const { return horz_mode_; }
  uint8_t VertSizeMode() const { return vert_mode_; }
  void SetHorzSizeMode(uint8_t mode);
  void SetVertSizeMode(uint8_t mode);
  TObject* Parent() const { return parent_; }
  void SetParent(TObject* parent);
  bool GetVisible();
  void SetVisible(bool value);
  bool FixedVisibility = false;

  void BeginUpdate(int32_t n = 1);
  void EndUpdate(int32_t n = 1);
  bool IsLocked() const { return lock_ > 0; }

  TPoint GetMinSize();
  void Realign();
  void NotifyItems();
  TWinControl* GetOwnerControl() const;
  bool IsAttached() const;

  std::function<void(TObject* sender)> OnRealign;

private:
  TPoint GetLinearMinSize();
  TPoint GetFlowMinSize();
  void GetItemMetrics(TLayoutPlacement& p, const TLayoutItem& item);
  bool ArrangeLinear();
  void ArrangeFlow();
  void PlaceFlowRow(const std::vector<TLayoutPlacement*>& row, int32_t row_top, int32_t row_height);
  TQXCustomPanel* OwnerPanel() const;

  std::vector<TLayoutItem> items_;
  TLayoutKind kind_ = lkNone;
  TObject* parent_ = nullptr;
  int32_t spacing_ = 10;
  int32_t margin_ = 10;
  int32_t lock_ = 0;
  TRect bounds_{0, 0, 50, 50};
  uint8_t vert_mode_ = 0;
  uint8_t horz_mode_ = 0;
  bool visible_ = true;
  std::vector<TLayoutPlacement> placements_;
};

}  // namespace qx
