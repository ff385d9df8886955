// TPanelLayoutLink: the second floor of the panel (TQXCustomPanel in panel.h) — its two links to
// layouts (layout.h): the layout it is an item of, and the one layout made inside it that places
// its children, with the size modes a layout reads.
//
// A panel is an item of at most one layout and owns at most one. The item link is kept on both
// sides: setting it adds the panel to the new layout and removes it from the old one, and a layout
// being freed detaches itself through LayoutDetached. The owned layout frees itself with the panel
// (its destructor clears the link).
#pragma once

#include <cstdint>

#include "controls/core/panel_look.h"

namespace qx {

class TQXLayout;

class TPanelLayoutLink : public TPanelLook {
public:
  explicit TPanelLayoutLink(TComponent* owner) : TPanelLook(owner) {}

  TQXLayout* Layout() const { return layout_; }
  TQXLayout* OwnLayout() const { return own_layout_; }
  void SetLayout(TQXLayout* layout);
  // Called by a layout made in the panel; raises "Layout компоненту уже назначен" for a second one.
  void SetOwnLayout(TQXLayout* layout);
  // The layout let go of the panel (it is being freed).
  void LayoutDetached(TQXLayout* layout);
  uint8_t HorzSizeMode() const { return horz_size_mode_; }
  uint8_t VertSizeMode() const { return vert_size_mode_; }
  void SetHorzSizeMode(uint8_t mode) { horz_size_mode_ = mode; }
  void SetVertSizeMode(uint8_t mode) { vert_size_mode_ = mode; }
  // Raise "Не в лайауте!" outside a layout.
  int32_t GetLayoutIndex() const;
  void SetLayoutIndex(int32_t index);
  // (0, 0) outside a layout; setting raises "Layout не назначен" there.
  TSize GetItemSize() const;
  void SetItemSize(TSize size);
  int32_t GetItemWidth() const { return GetItemSize().cx; }
  int32_t GetItemHeight() const { return GetItemSize().cy; }
  void SetItemWidth(int32_t w) { SetItemSize({w, GetItemSize().cy}); }
  void SetItemHeight(int32_t h) { SetItemSize({GetItemSize().cx, h}); }

  virtual void LayoutChanged() {}

protected:
  // For the panel's destructor: leaves the layout it is an item of and frees the one it owns.
  void DetachLayouts();

private:
  TQXLayout* layout_ = nullptr;
  TQXLayout* own_layout_ = nullptr;
  uint8_t horz_size_mode_ = 0;
  uint8_t vert_size_mode_ = 0;
};

}  // namespace qx
