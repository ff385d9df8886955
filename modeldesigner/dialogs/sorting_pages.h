// The sorting pages of a list attribute (a relation end with several values per object).
//
// TOMSortingsPanel "Сортировки": the sorting attributes of the end's class built over that end;
// add opens the page of a new sorting, delete removes the selected sorting at once (no question),
// modify opens the page of the selected sorting.
//
// TOMSortingPropPanel "Сортировка": one sorting through the metadata constructor's TSorting, new
// over a base attribute (optionally with preset key and filter attributes of the element class) or
// read from its sorting attribute. The key and the filter are chosen in the route tree dialog
// among the element class's candidates; they stay in the page's sorting until it is applied, in
// one model change that a refusal cancels whole. "Фильтр по реляции" shows only for a relation of
// several elements.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "controls/dialogs/prop_dialogs.h"
#include "model/meta/meta_routes.h"
#include "model/om/om_addresses.h"

namespace qx {

class TAttr;
class TQXAction;
class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXEdit;
class TQXPopupMenu;
class TSorting;

class TOMSortingsPanel : public TQXListPropPanel {
  QX_CLASS(TOMSortingsPanel, TQXListPropPanel)

public:
  explicit TOMSortingsPanel(TComponent* owner);
  ~TOMSortingsPanel() override;

  // The listed attribute (taken over).
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }

  // Refresh, then UpdateActions.
  bool LoadValues() override;
  // One item per live sorting attribute of the class whose base attribute is the listed one, in
  // attribute order, captioned by the sorting attribute and bound to its address.
  void Refresh();
  // Add always; delete and modify only with a selected sorting.
  void UpdateActions();
  // The selected sorting attribute deleted in one model change and its item freed at once.
  void DeleteSelected();
  // The host dialogs of a new sorting (the list refreshed on Ok) and of the selected one.
  void AddExecute();
  void ModifyExecute();

  TQXAction* AddAction() const { return add_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* ModifyAction() const { return modify_; }

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXAction* add_ = nullptr;
  TQXAction* delete_ = nullptr;
  TQXAction* modify_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
};

class TOMSortingPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMSortingPropPanel, TQXPropPanelCustom)

public:
  explicit TOMSortingPropPanel(TComponent* owner);
  ~TOMSortingPropPanel() override;

  // The edited sorting attribute; the base attribute of a new sorting; the key and filter presets
  // (attributes of the element class itself). Each taken over.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }
  void SetBaseAttr(std::unique_ptr<TOMAttrAddr> addr) { base_attr_ = std::move(addr); }
  void SetKeyPreset(std::unique_ptr<TOMAttrAddr> addr) { key_preset_ = std::move(addr); }
  void SetFilterPreset(std::unique_ptr<TOMAttrAddr> addr) { filter_preset_ = std::move(addr); }

  // The page's sorting: read from a valid sorting attribute, else new over the base attribute.
  TSorting& EnsureSorting();
  // The route to the direct child of the tree that ends at the attribute and element; nil when
  // none does. An address with path steps raises "Допустимы только атрибуты собственного класса".
  static std::unique_ptr<TMetaRoute> RouteForAttr(const TMetaRouteTree& tree, const TOMAttrAddr& addr);

  // The presets turned into routes among the candidates, then the name (a new sorting proposes
  // its default one), the base attribute, the routes' texts ("[nil]" for none), the uniqueness and,
  // for a relation of several elements, the relation filter.
  bool LoadValues() override;
  // In one model change: name, uniqueness, the relation filter where shown, then the sorting
  // applied.
  bool ApplyChanges() override;
  // The route tree dialog over the key (filter) candidates; the chosen route kept in the sorting.
  void KeyClick();
  void FilterClick();
  void ShowRoutes();

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXData* BaseField() const { return base_field_; }
  TQXData* KeyField() const { return key_field_; }
  TQXData* FilterField() const { return filter_field_; }
  TQXCheckBox* UniqueBox() const { return unique_box_; }
  TQXComboBox* RelationFilterCombo() const { return relation_filter_; }

private:
  void ChooseRoute(bool key);
  TAttr* BaseAttr();

  std::unique_ptr<TOMAttrAddr> attr_addr_;
  std::unique_ptr<TOMAttrAddr> base_attr_;
  std::unique_ptr<TOMAttrAddr> key_preset_;
  std::unique_ptr<TOMAttrAddr> filter_preset_;
  std::unique_ptr<TSorting> sorting_;
  TQXEdit* name_edit_ = nullptr;
  TQXData* base_field_ = nullptr;
  TQXData* key_field_ = nullptr;
  TQXData* filter_field_ = nullptr;
  TQXCheckBox* unique_box_ = nullptr;
  TQXComboBox* relation_filter_ = nullptr;
  bool relation_filtered_ = false;
};

}  // namespace qx
