/*
 * Pairs an attribute tree with a list of the functionals that suit the selected attribute. The
 * tree manager reports each selection change, and the list is then rebuilt. BeforeShow refills the
 * tree before the list, since the root arrives from the caller after construction and the list
 * depends on the tree's selection.
 */
#include "forms/fields/attr_func_dialog.h"

#include "controls/dialogs/layout_builder.h"
#include "forms/core/tree_managers.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

// The filter word of the attribute choice for a formula.
constexpr uint32_t kFormulaAttrFlags = 184796;

}  // namespace

TSelectAttrAndFuncDialog::TSelectAttrAndFuncDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Выбор атрибута");
  GetIconContainer()->SetImageName("view");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenSubLayout(lkRow, 0, 5);
    attr_tree_ = CreateTree(false, "Атрибут", 1);
    func_list_ = CreateTree(true, "Функция", 1);
  }
  tree_manager_ = new TOMTreeManager(this);
  tree_manager_->Flags = kFormulaAttrFlags;
  tree_manager_->SetTree(attr_tree_);
  tree_manager_->OnSelectionChanged = [this](TOMTreeManager*) { FillFuncs(); };
  func_list_->DblClickAction = OkAction();
  func_list_->EnterAction = OkAction();
  StoredControls().push_back(attr_tree_);
  SetBounds(Left(), Top(), 500, 400);
  FocusControl(attr_tree_);
}

TSelectAttrAndFuncDialog::~TSelectAttrAndFuncDialog() { SaveStateOnce(); }

const TOMAttrAddr* TSelectAttrAndFuncDialog::GetSelectedAttr() const {
  return dynamic_cast<const TOMAttrAddr*>(tree_manager_->GetSelectedValue());
}

// Finds the index by item pointer, so funcs_ must match the items now in the list. No selection
// and "[Нет функции]" both give 0.
int32_t TSelectAttrAndFuncDialog::GetSelectedFunc() const {
  TQXCustomTreeItem* selected = func_list_->GetSelected();
  for (const auto& [item, index] : funcs_)
    if (selected != nullptr && item == selected) return index;
  return 0;
}

void TSelectAttrAndFuncDialog::FillFuncs() {
  TUpdateScope update(func_list_);
  func_list_->ClearSelection();
  // Emptied before the items are deleted, so that GetSelectedFunc cannot meet a pointer to a
  // deleted item.
  funcs_.clear();
  while (func_list_->Items()->Count() > 0) delete func_list_->Items()->GetItem(func_list_->Items()->Count() - 1);
  const TOMAttrAddr* addr = GetSelectedAttr();
  if (addr != nullptr && addr->IsValid()) {
    // Added first with index 0, so a newly selected attribute starts without a functional once
    // SelectFirstIfNone has run. An invalid address, such as a selected class, leaves the list
    // empty.
    funcs_.emplace_back(new TQXTreeItem(func_list_, "[Нет функции]", ""), 0);
    TOMType* owner = OMGlobal() != nullptr ? OMGlobal()->TypeByID(addr->IDT) : nullptr;
    TOMAttr* attr = owner != nullptr ? owner->AttrByID(addr->IDA) : nullptr;
    if (TMetaConstructor* constructor = GetMetaConstructor();
        constructor != nullptr && attr != nullptr && attr->ValueType != nullptr)
      for (TOutFuncDecl* decl : constructor->ApplicableOutFuncs(attr->Decl->Physic, attr->ValueType->Decl))
        funcs_.emplace_back(new TQXTreeItem(func_list_, decl->Caption, ""), decl->RegIndex);
    func_list_->SelectFirstIfNone();
  }
}

void TSelectAttrAndFuncDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  tree_manager_->Refill();
  FillFuncs();
}

}  // namespace qx
