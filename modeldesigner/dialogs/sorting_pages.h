// The sorting pages of a list attribute, as far as the data-source designer opens them: the page
// that lists the sortings over a relation end ("Сортировки") and the page of one new sorting over
// a relation end, prepared with its key attribute and its filter attribute ("Сортировка"). A new
// sorting is written in one model change on Ok, cancelled whole on a failure.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TAttr;

class TOMSortingsPanel : public TQXListPropPanel {
  QX_CLASS(TOMSortingsPanel, TQXListPropPanel)

public:
  explicit TOMSortingsPanel(TComponent* owner);

  // The relation end whose sortings are listed (taken over).
  const TOMAttrAddr* AttrAddr() const { return base_list_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> base_list) { base_list_ = std::move(base_list); }
  // The sorting attributes shown, in attribute order.
  const std::vector<TAttr*>& Sortings() const { return sortings_; }

  // One item per sorting attribute of the end's class over that end, captioned by its name.
  bool LoadValues() override;

private:
  std::unique_ptr<TOMAttrAddr> base_list_;
  std::vector<TAttr*> sortings_;
};

class TOMSortingPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMSortingPropPanel, TQXPropPanelCustom)

public:
  explicit TOMSortingPropPanel(TComponent* owner);

  // The relation end the sorting orders, its key attribute and its filter attribute (nil: none),
  // each copied.
  void Prepare(const TOMAttrAddr& base_list, const TOMAttrAddr& key, const TOMAttrAddr* filter);
  TQXEdit* NameEdit() const { return name_edit_; }

  // The name a new sorting of these routes takes.
  bool LoadValues() override;
  // The sorting created with the name in one model change.
  bool ApplyChanges() override;

private:
  std::unique_ptr<TOMAttrAddr> base_list_;
  std::unique_ptr<TOMAttrAddr> key_;
  std::unique_ptr<TOMAttrAddr> filter_;
  TQXEdit* name_edit_ = nullptr;
  TQXEdit* key_edit_ = nullptr;
  TQXEdit* filter_edit_ = nullptr;
};

}  // namespace qx
