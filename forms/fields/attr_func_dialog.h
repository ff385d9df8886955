// The choice of an attribute of a class together with the outgoing functional that reads it
// ("Выбор атрибута"): the attribute tree (filled from the caller's root by its own tree manager,
// filter word 184796) and the list "Функция" of "[Нет функции]" and the outgoing functionals that
// suit the selected attribute's representation and value type, refilled at each selection.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TOMTreeManager;

class TSelectAttrAndFuncDialog : public TQXCustomDialog {
  QX_CLASS(TSelectAttrAndFuncDialog, TQXCustomDialog)

public:
  explicit TSelectAttrAndFuncDialog(TComponent* owner);
  ~TSelectAttrAndFuncDialog() override;

  // The caller sets its root address before running the dialog.
  TOMTreeManager* TreeManager() const { return tree_manager_; }
  TQXTree* AttrTree() const { return attr_tree_; }
  TQXTree* FuncList() const { return func_list_; }

  // The selected item's address (owned by the tree manager's item); nil when nothing or a class is
  // selected.
  const TOMAttrAddr* GetSelectedAttr() const;
  // The registry index of the selected outgoing functional; 0 for "[Нет функции]" and when nothing
  // is selected.
  int32_t GetSelectedFunc() const;

  void BeforeShow() override;

private:
  void FillFuncs();

  TOMTreeManager* tree_manager_ = nullptr;
  TQXTree* attr_tree_ = nullptr;
  TQXTree* func_list_ = nullptr;
  std::vector<std::pair<TQXCustomTreeItem*, int32_t>> funcs_;
};

}  // namespace qx
