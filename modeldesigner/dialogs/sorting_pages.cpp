#include "modeldesigner/dialogs/sorting_pages.h"

#include "controls/dialogs/layout_builder.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/declaration.h"
#include "model/editing/meta_addr.h"
#include "model/meta/meta_routes.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/model_change.h"

namespace qx {

namespace {

std::unique_ptr<TSorting> NewSorting(const TOMAttrAddr& base_list, const TOMAttrAddr& key, const TOMAttrAddr* filter) {
  std::unique_ptr<TSorting> sorting = TSorting::CreateForList(*TAttrAddr::CreateFromKeys(base_list.IDT, base_list.IDA));
  sorting->KeyRoute = TMetaRoute::CreateTo(key.IDA, false, 0, key.Elem);
  if (filter != nullptr) sorting->LockerRoute = TMetaRoute::CreateTo(filter->IDA, false, 0, filter->Elem);
  return sorting;
}

}  // namespace

// --- TOMSortingsPanel ---

TOMSortingsPanel::TOMSortingsPanel(TComponent* owner) : TQXListPropPanel(owner) {
  Caption = "Сортировки";
  ImageName = "scroll";
  Tree()->SetListStyle();
}

bool TOMSortingsPanel::LoadValues() {
  sortings_.clear();
  while (Tree()->Items()->Count() > 0) delete Tree()->Items()->GetItem(Tree()->Items()->Count() - 1);
  if (base_list_ == nullptr || !base_list_->IsValid()) return true;
  const std::unique_ptr<TAttrAddr> base = TAttrAddr::CreateFromKeys(base_list_->IDT, base_list_->IDA);
  TOMType* owner_type = OMGlobal() != nullptr ? OMGlobal()->TypeByID(base_list_->IDT) : nullptr;
  TType* owner = owner_type != nullptr ? owner_type->Decl : nullptr;
  if (owner == nullptr) return true;
  for (TAttr* attr = nullptr; owner->NextAttr(attr);) {
    if (attr->Deleted || !TMetaConstructor::IsSortingAttr(attr)) continue;
    std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(owner, attr->IDA);
    if (sorting == nullptr || sorting->BaseList == nullptr || !sorting->BaseList->Equals(*base)) continue;
    sortings_.push_back(attr);
    new TQXTreeItem(Tree(), sorting->Name, "scroll");
  }
  Tree()->SelectFirstIfNone();
  return true;
}

// --- TOMSortingPropPanel ---

TOMSortingPropPanel::TOMSortingPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Сортировка";
  ImageName = "scroll::::new";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, -1, 4);
  name_edit_ = CreateEdit("Имя", 1);
  key_edit_ = CreateEdit("Ключ сортировки", 1);
  key_edit_->SetOption(poReadOnly, true);
  filter_edit_ = CreateEdit("Ключ фильтрации", 1);
  filter_edit_->SetOption(poReadOnly, true);
}

void TOMSortingPropPanel::Prepare(const TOMAttrAddr& base_list, const TOMAttrAddr& key, const TOMAttrAddr* filter) {
  base_list_ = base_list.Clone();
  key_ = key.Clone();
  filter_ = filter != nullptr ? filter->Clone() : nullptr;
}

bool TOMSortingPropPanel::LoadValues() {
  key_edit_->Text()->SetText(key_ != nullptr ? GetEntityCaption(key_.get()) : std::string());
  filter_edit_->Text()->SetText(filter_ != nullptr ? GetEntityCaption(filter_.get()) : std::string());
  name_edit_->Text()->SetText(base_list_ != nullptr && key_ != nullptr
                                  ? NewSorting(*base_list_, *key_, filter_.get())->DefaultName()
                                  : std::string());
  return true;
}

bool TOMSortingPropPanel::ApplyChanges() {
  if (base_list_ == nullptr || key_ == nullptr) RaiseError("Не задан ключ сортировки");
  TModelChangeScope change;
  std::unique_ptr<TSorting> sorting = NewSorting(*base_list_, *key_, filter_.get());
  sorting->Name = name_edit_->Text()->Text();
  sorting->Apply();
  return true;
}

}  // namespace qx
