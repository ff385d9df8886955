// The designer's choice of model entities, each dialog over a tree filled by a tree manager
// (tree_managers.h) or by itself; Ok is enabled exactly while something that can be chosen is
// selected; Enter and a double click on the tree confirm; each window's state is kept per user.
//
// - TOMSelectDialog ("Выбор"): a plain list of the caller's entities (types, attributes, forms).
// - TOMSelectEntityDialog ("Выбор сущности"): a class's attributes, references and elements
//   under the filter word 17148 of its tree manager, filled as items expand; an attribute with
//   elements cannot be chosen itself, only one of its elements.
// - TOMPlaceEntityDialog ("Размещение сущности"): the attributes to place on a form, several at
//   once, and whether a reference goes there "Как кнопка" or "Как панель" (stored per user as
//   "AsButton", true until changed).
// - TQXTypeHierarchySelectDialog ("Выбор класса"): a class from the hierarchy below a root type.
//
// The addresses the dialogs answer stay owned by their tree items (or their tree managers):
// a caller that keeps one copies it before the dialog is freed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TComponent;
class TDSList;
class TOMEntity;
class TOMTreeManager;
class TOMTypeHierarchyTreeManager;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXGroupBox;
class TValueList;

class TOMSelectDialog : public TQXCustomListDialog {
  QX_CLASS(TOMSelectDialog, TQXCustomListDialog)

public:
  explicit TOMSelectDialog(TComponent* owner);
  ~TOMSelectDialog() override;

  // The entities offered, in this order (the caller's, not owned).
  const std::vector<TOMEntity*>* Items = nullptr;
  // Addresses offered after the entities (an element of an attribute among them), in this order;
  // each item keeps its own copy (the caller's list, not owned).
  const std::vector<const TOMAddr*>* Addrs = nullptr;
  // The address bound to the selected item; nil when none.
  const TOMAddr* GetSelectedValue() const;

protected:
  void BeforeShow() override;

private:
  void UpdateOk();
};

class TOMSelectEntityDialog : public TQXCustomListDialog {
  QX_CLASS(TOMSelectEntityDialog, TQXCustomListDialog)

public:
  explicit TOMSelectEntityDialog(TComponent* owner);
  ~TOMSelectEntityDialog() override;

  // Bound to the dialog's tree, Flags 17148. The caller sets its root (usually the class of a data
  // source) and, where needed, FlipElementAddrs before Execute.
  TOMTreeManager* TreeManager() const { return tree_manager_; }

  // The chosen class or attribute address, owned by its tree item; nil when none.
  const TOMAddr* GetSelectedAddr() const;
  // A type address: true; an attribute address: unless the attribute has elements and the address
  // names none; anything else (and nil) false.
  static bool IsAddrEnabled(const TCustomValue* addr);
  // IsAddrEnabled of the item's address.
  static bool IsItemEnabled(TQXCustomTreeItem* item);

protected:
  void BeforeShow() override;

private:
  void UpdateOk();
  TOMTreeManager* tree_manager_ = nullptr;
};

// Runs the dialog next to the target over the class, with the filter word and the tree's flipped
// element addresses (the caller's, may be nil); on Ok a copy of the chosen attribute address (nil
// when the user cancelled or chose a class).
std::unique_ptr<TOMAttrAddr> ChooseAttribute(TComponent* target, const TOMTypeAddr& class_addr,
                                             uint32_t flags = 17148,
                                             const std::vector<const TOMAttrAddr*>* flip_element_addrs = nullptr);

class TOMPlaceEntityDialog : public TQXPropDialog {
  QX_CLASS(TOMPlaceEntityDialog, TQXPropDialog)

public:
  explicit TOMPlaceEntityDialog(TComponent* owner);
  ~TOMPlaceEntityDialog() override;

  // The class whose attributes are offered (taken over).
  const TOMTypeAddr* TypeAddr() const { return type_addr_.get(); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> type_addr) { type_addr_ = std::move(type_addr); }
  bool ClassMode() const { return class_mode_; }
  // Mirrored into the tree manager: attributes do not expand, an address is chosen once.
  void SetClassMode(bool value);
  // The addresses already placed (the caller's): shown disabled, only to reach what lies below.
  void SetPlacedAddrs(const std::vector<const TCustomValue*>* placed) { placed_addrs_ = placed; }
  // The sources offered outside class mode (the caller's; may be nil).
  TDSList* DataSources = nullptr;

  TOMTreeManager* TreeManager() const { return tree_manager_; }
  TQXComboBox* SourceBox() const { return source_box_; }
  TQXGroupBox* SourceGroup() const { return source_group_; }
  TQXButton* AsButtonButton() const { return as_button_; }
  TQXButton* AsPanelButton() const { return as_panel_; }

  // After Ok: the chosen addresses (the tree manager's; valid while the dialog lives) and whether
  // a reference goes on the form as a button.
  const TValueList& GetSelectedAddrs();
  bool GetAsButton() const;

  void LoadState(TConfigStore& store) override;
  void SaveState(TConfigStore& store) override;

protected:
  void BeforeShow() override;

private:
  void SourceChanged();
  void UpdateOk();
  void SetAsButton(bool as_button);

  std::unique_ptr<TOMTypeAddr> type_addr_;
  bool class_mode_ = false;
  const std::vector<const TCustomValue*>* placed_addrs_ = nullptr;
  TOMTreeManager* tree_manager_ = nullptr;
  TQXGroupBox* source_group_ = nullptr;
  TQXComboBox* source_box_ = nullptr;
  TQXTree* tree_ = nullptr;
  TQXButton* as_button_ = nullptr;
  TQXButton* as_panel_ = nullptr;
};

class TQXTypeHierarchySelectDialog : public TQXCustomListDialog {
  QX_CLASS(TQXTypeHierarchySelectDialog, TQXCustomListDialog)

public:
  explicit TQXTypeHierarchySelectDialog(TComponent* owner);
  ~TQXTypeHierarchySelectDialog() override;

  // Bound to the dialog's tree; the caller sets its root and refills, or calls SelectType.
  TOMTypeHierarchyTreeManager* TreeManager() const { return tree_manager_; }
  // Refills first when the tree is empty, then selects the type's item.
  void SelectType(const TOMTypeAddr* type_addr);
  // The selected type's address (owned by its item); nil when none.
  const TOMTypeAddr* GetSelectedTypeAddr() const;

protected:
  void BeforeShow() override;

private:
  void UpdateOk();
  TOMTypeHierarchyTreeManager* tree_manager_ = nullptr;
};

}  // namespace qx
