#include "modeldesigner/dialogs/sorting_pages.h"

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "model/declared/declaration.h"
#include "model/editing/meta_addr.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "platform/scope_close.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// The caption of element n of an attribute: its name, or the number in angle brackets.
std::string ElementCaption(const TAttr& attr, int32_t n) {
  if (n <= attr.ElementNames.Count() && !attr.ElementNames.Get(n - 1).empty()) return attr.ElementNames.Get(n - 1);
  return "<" + std::to_string(n) + ">";
}

}  // namespace

// --- TOMSortingsPanel ---

TOMSortingsPanel::TOMSortingsPanel(TComponent* owner) : TQXListPropPanel(owner) {
  Caption = "Сортировки";
  ImageName = "::scroll::scroll";
  add_ = TQXAction::CreateCategorized(this, "", "Добавить сортировку", "Добавить сортировку", "add",
                                      [this](TObject*) { AddExecute(); });
  delete_ = TQXAction::CreateCategorized(this, "", "Удалить сортировку", "Удалить сортировку", "delete",
                                         [this](TObject*) { DeleteSelected(); });
  modify_ = TQXAction::CreateCategorized(this, "", "Изменить сортировку", "Изменить сортировку", "view",
                                         [this](TObject*) { ModifyExecute(); });
  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {add_, delete_, modify_}) {
    ToolBar()->AddAction(action);
    TQXMenuItem::CreateForAction(menu_, action);
  }
  Tree()->SetListStyle();
  Tree()->DblClickAction = modify_;
  Tree()->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
}

TOMSortingsPanel::~TOMSortingsPanel() = default;

bool TOMSortingsPanel::LoadValues() {
  Refresh();
  UpdateActions();
  return true;
}

void TOMSortingsPanel::Refresh() {
  TUpdateScope update(Tree());
  while (Tree()->Items()->Count() > 0) delete Tree()->Items()->GetItem(Tree()->Items()->Count() - 1);
  if (LiveAttrWrapper(attr_addr_.get()) != nullptr) {
    TOMType* owner = OMGlobal()->TypeByID(attr_addr_->IDT);
    TMetaConstructor& constructor = RequireMetaConstructor();
    for (TOMAttr* attr = nullptr; owner->NextAttr(attr);) {
      if (!TMetaConstructor::IsSortingAttr(attr->Decl)) continue;
      const TAttr* base = constructor.GetBackAttr(owner->Decl, attr->ID());
      if (base == nullptr || base->IDA != attr_addr_->IDA) continue;
      auto* item = new TQXTreeItem(Tree(), "", "scroll");
      SetControlEntity(item, attr, kEntityCaption | kEntityBind);
    }
  }
}

void TOMSortingsPanel::UpdateActions() {
  const bool selected = Tree()->GetSelected() != nullptr;
  add_->SetEnabled(true);
  delete_->SetEnabled(selected);
  modify_->SetEnabled(selected);
}

void TOMSortingsPanel::DeleteSelected() {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  const auto* addr = item != nullptr ? dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item)) : nullptr;
  TOMAttr* attr = LiveAttrWrapper(addr);
  if (attr == nullptr) return;
  {
    TModelChangeScope change;
    attr->Delete();
  }
  delete item;
  UpdateActions();
}

void TOMSortingsPanel::AddExecute() {
  if (attr_addr_ == nullptr) return;
  const bool confirmed = RunHostedPage(this, nullptr, [&](TQXPropHostDialog& host) {
    auto* page = new TOMSortingPropPanel(&host);
    page->Caption = "Создание сортировки";
    page->ImageName = "scroll::::new";
    page->SetBaseAttr(attr_addr_->Clone());
    return page;
  });
  if (confirmed) LoadValues();
}

void TOMSortingsPanel::ModifyExecute() {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  const auto* addr = item != nullptr ? dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item)) : nullptr;
  if (addr == nullptr) return;
  RunHostedPage(this, nullptr, [&](TQXPropHostDialog& host) {
    auto* page = new TOMSortingPropPanel(&host);
    page->SetAttrAddr(addr->Clone());
    return page;
  });
}

// --- TOMSortingPropPanel ---

TOMSortingPropPanel::TOMSortingPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Сортировка";
  ImageName = "scroll::::view";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 4, 4);
  name_edit_ = CreateEdit("Имя", 0);
  base_field_ = CreateDataField("", "Базовый атрибут", 0, nullptr);
  base_field_->SetOption(poReadOnly, true);
  key_field_ = CreateDataField("view", "Ключ", 0, [this](TObject*) { KeyClick(); });
  key_field_->SetOption(poReadOnly, true);
  filter_field_ = CreateDataField("view", "Фильтр", 0, [this](TObject*) { FilterClick(); });
  filter_field_->SetOption(poReadOnly, true);
  unique_box_ = CreateCheckBox("Уникальность ключа", nullptr);
  relation_filter_ = CreateComboBox("Фильтр по реляции", 0, nullptr);
}

TOMSortingPropPanel::~TOMSortingPropPanel() = default;

TSorting& TOMSortingPropPanel::EnsureSorting() {
  if (sorting_ != nullptr) return *sorting_;
  if (attr_addr_ != nullptr && attr_addr_->IsValid()) {
    sorting_ = TSorting::CreateFromAddr(*TAttrAddr::CreateFromKeys(attr_addr_->IDT, attr_addr_->IDA), true);
  } else {
    if (base_attr_ == nullptr || !base_attr_->IsValid()) RaiseError("Не указан базовый атрибут сортировки");
    sorting_ = TSorting::CreateForList(*TAttrAddr::CreateFromKeys(base_attr_->IDT, base_attr_->IDA));
  }
  return *sorting_;
}

TAttr* TOMSortingPropPanel::BaseAttr() { return EnsureSorting().BaseListAttr(); }

std::unique_ptr<TMetaRoute> TOMSortingPropPanel::RouteForAttr(const TMetaRouteTree& tree, const TOMAttrAddr& addr) {
  if (addr.StepCount() > 0) RaiseError("Допустимы только атрибуты собственного класса");
  for (int32_t i = 1; i <= tree.ChildCount(); ++i) {
    const TMetaRouteTree& child = *tree.Child(i);
    const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(child.Unit());
    if (end != nullptr && end->IDA == addr.IDA && end->Element == addr.Elem) return RouteOfTreeNode(child);
  }
  return nullptr;
}

bool TOMSortingPropPanel::LoadValues() {
  TSorting& sorting = EnsureSorting();
  if (key_preset_ != nullptr && key_preset_->IsValid())
    sorting.KeyRoute = RouteForAttr(*SortingKeyRouteTree(sorting, 1), *key_preset_);
  if (filter_preset_ != nullptr && filter_preset_->IsValid())
    sorting.LockerRoute = RouteForAttr(*SortingFilterRouteTree(sorting, 1), *filter_preset_);
  // A new sorting proposes the name it would take unnamed.
  const bool proposed = sorting.IsNew && sorting.Name.empty() && (sorting.KeyRoute != nullptr || sorting.LockerRoute != nullptr);
  name_edit_->SetTextSilently(proposed ? sorting.DefaultName() : sorting.Name);
  TAttr* base = BaseAttr();
  TOMAttr* base_wrapper =
      base != nullptr ? OMGlobal()->AttrByAddr(*TOMAttrAddr::CreateFromAttrAddr(*sorting.BaseList)) : nullptr;
  if (base_wrapper != nullptr) SetControlEntity(base_field_, base_wrapper, kEntityIcon | kEntityCaption);
  ShowRoutes();
  unique_box_->SetChecked(sorting.UMark);
  const uint8_t multiplicity = TMetaConstructor::RelationMultiplicity(base);
  const bool filtered = multiplicity > 1;
  relation_filtered_ = filtered;
  ShowRow(relation_filter_, filtered);
  if (filtered) {
    relation_filter_->Clear();
    relation_filter_->AddItem("[ Без фильтрации ]", "", 0);
    const TAttr* counterpart = base_wrapper != nullptr && base_wrapper->OppositeAttr() != nullptr
                                   ? base_wrapper->OppositeAttr()->Decl
                                   : nullptr;
    for (int32_t n = 1; n <= multiplicity; ++n)
      relation_filter_->AddItem(counterpart != nullptr ? ElementCaption(*counterpart, n) : "<" + std::to_string(n) + ">",
                                "", n);
    relation_filter_->SelectByData(sorting.ListElement);
  }
  return true;
}

void TOMSortingPropPanel::ShowRoutes() {
  TSorting& sorting = EnsureSorting();
  TType* element_class = sorting.ElementClass();
  TMetaConstructor* constructor = GetMetaConstructor();
  key_field_->Text()->SetText(constructor->RouteText(element_class, sorting.KeyRoute.get()));
  filter_field_->Text()->SetText(constructor->RouteText(element_class, sorting.LockerRoute.get()));
}

void TOMSortingPropPanel::ChooseRoute(bool key) {
  TSorting& sorting = EnsureSorting();
  TAttr* base = BaseAttr();
  if (base == nullptr || base->ValueType() == nullptr) return;
  std::unique_ptr<TMetaRoute> route =
      ChooseRouteFromTree(DialogParentFor(this),
                          key ? key_field_ : filter_field_, "", base->ValueType()->IDT, nullptr,
                          key ? SortingKeyRouteTree(sorting, 1) : SortingFilterRouteTree(sorting, 1));
  if (route == nullptr) return;
  (key ? sorting.KeyRoute : sorting.LockerRoute) = std::move(route);
  ShowRoutes();
}

void TOMSortingPropPanel::KeyClick() { ChooseRoute(true); }

void TOMSortingPropPanel::FilterClick() { ChooseRoute(false); }

bool TOMSortingPropPanel::ApplyChanges() {
  TSorting& sorting = EnsureSorting();
  TModelChangeScope change;
  sorting.Name = name_edit_->Text()->Text();
  sorting.UMark = unique_box_->Checked();
  if (relation_filtered_) sorting.ListElement = static_cast<int32_t>(relation_filter_->GetSelectedData());
  sorting.Apply();
  return true;
}

}  // namespace qx
