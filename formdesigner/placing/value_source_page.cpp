/*
 * Edits the value source of a data field: a combo picks its class, one tab hosts that class's own
 * property page and the other lists its actions with check marks. Field and DataPart look the
 * objects up through Entity on each call; only the inner page and the action rows hold on to the
 * value source, so both must go before the field replaces it. LoadValues and KindChosen rebuild
 * the two together. A new kind and a toggled action take effect at once, while the inner page's
 * values wait for ApplyChanges.
 */
#include "formdesigner/placing/value_source_page.h"

#include <memory>
#include <string>
#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree_items.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part.h"
#include "forms/fields/data_part_pages.h"

namespace qx {

namespace {

constexpr const char* kChecked = "checkbox#1";
constexpr const char* kUnchecked = "checkbox#0";

// Nil for a cell of another kind. ShowAction uses the result unchecked, so columns 0 and 1 must
// hold TQXItemValue cells.
TQXItemValue* ValueOf(TQXCustomTreeItem* item, int32_t column) {
  return dynamic_cast<TQXItemValue*>(item->GetValue(column));
}

}  // namespace

TSEDataPartPropPanel::TSEDataPartPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Метод получения данных";
  ImageName = "list:apply";
  toggle_action_ = TQXAction::CreateCategorized(this, "", "Включить / выключить", "", kChecked,
                                                [this](TObject*) { ToggleSelected(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  {
    TLayoutGuard guard;
    CreateGroupBox("Тип получателя", 1);
    kind_box_ = CreateComboBox("", 0, nullptr);
    AttachKindHandler();
  }
  tabs_ = CreateInLayout<TQXTabControl>();
  tabs_->SetHorzSizeMode(0);
  tabs_->SetVertSizeMode(0);
  {
    TLayoutGuard guard;
    // Kept because BuildInnerPage later creates the property pages in this panel's layout.
    props_tab_ = static_cast<TQXCustomPanel*>(tabs_->AddTab("Свойства", "")->GetPage());
    OpenLayout(props_tab_, lkColumn, 5, 4);
  }
  {
    TLayoutGuard guard;
    auto* actions_tab = static_cast<TQXCustomPanel*>(tabs_->AddTab("Действия", "")->GetPage());
    OpenLayout(actions_tab, lkRow, 5, 4);
    action_tree_ = CreateTree(true, "", 0);
    // ShowAction addresses the columns by position: 0 is the check mark, 1 the action's icon and
    // caption.
    action_tree_->AddColumn("Включено", "", 60);
    action_tree_->AddColumn("Действие", "", 400);
    action_tree_->SetColumnsVisible(true);
    // Double click, Enter and the popup menu share one action, so UpdateToggle enables or disables
    // all three together.
    action_tree_->DblClickAction = toggle_action_;
    action_tree_->EnterAction = toggle_action_;
    action_tree_->OnSelectionChanged = [this](TObject*) { UpdateToggle(); };
    auto* menu = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(menu, toggle_action_);
    TQXTree* tree = action_tree_;
    action_tree_->OnMouseUp = [tree, menu](TObject*, TMouseButton button, TShiftState, int x, int y) {
      if (button != mbRight) return;
      // The mouse position is relative to the tree, while the menu is placed in screen
      // coordinates.
      const TPoint at = tree->ClientToScreen({x, y});
      menu->Popup(at.X, at.Y);
    };
  }
  tabs_->SetTabIndex(0);
  StoredControls().push_back(action_tree_);
}

TSEDataPartPropPanel::~TSEDataPartPropPanel() {
  // The handler captures this panel and the tree is not deleted here, so a later change of
  // selection must not reach it.
  action_tree_->OnSelectionChanged = nullptr;
  ClearActions();
  FreeInnerPage();
}

// Nil for an entity of another class; DataPart is then nil too, and the page shows no properties
// and no actions.
TEditableDataFieldCustom* TSEDataPartPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(Entity());
}

TCustomDataPart* TSEDataPartPropPanel::DataPart() const {
  TEditableDataFieldCustom* field = Field();
  return field != nullptr ? field->DataPart() : nullptr;
}

void TSEDataPartPropPanel::UpdateToggle() { toggle_action_->SetEnabled(action_tree_->GetSelected() != nullptr); }

void TSEDataPartPropPanel::AttachKindHandler() {
  kind_box_->OnChange = [this](TObject*) { KindChosen(); };
}

void TSEDataPartPropPanel::SelectCurrentKind() {
  // The box changes under the page's own hand: its change handler is detached meanwhile.
  kind_box_->OnChange = nullptr;
  TCustomDataPart* part = DataPart();
  SelectDataPartKind(kind_box_, part != nullptr ? part->ClassType() : nullptr);
  AttachKindHandler();
}

bool TSEDataPartPropPanel::LoadValues() {
  UpdateToggle();
  // Filling may change the box's selection, which the handler would take for the user's choice and
  // ask to confirm. SelectCurrentKind attaches it again.
  kind_box_->OnChange = nullptr;
  FillDataPartKinds(kind_box_);
  SelectCurrentKind();
  BuildInnerPage();
  FillActions();
  return true;
}

bool TSEDataPartPropPanel::ApplyChanges() {
  if (!TSEPropPanel::ApplyChanges()) return false;
  if (inner_page_ == nullptr) return true;
  inner_page_->ApplyAction()->Execute();
  // After this a second ApplyChanges has nothing to write until LoadValues or KindChosen builds
  // another page.
  FreeInnerPage();
  return true;
}

void TSEDataPartPropPanel::KindChosen() {
  TEditableDataFieldCustom* field = Field();
  TClass chosen = SelectedDataPartKind(kind_box_);
  if (field == nullptr || chosen == nullptr) return;
  // Choosing the present kind again asks nothing and keeps its settings.
  if (field->DataPart() != nullptr && chosen == field->DataPart()->ClassType()) return;
  if (!Confirm("Изменение", "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?",
               kind_box_)) {
    // The box already shows the refused kind, so it is set back to the field's own.
    SelectCurrentKind();
    return;
  }
  // Created before anything is torn down: if creation throws, the old value source, its page and
  // its rows are still in place.
  std::unique_ptr<TCustomDataPart> fresh = TCustomDataPart::CreateOfClass(chosen);
  // Nothing may refer to the old value source once the field frees it.
  FreeInnerPage();
  ClearActions();
  // The field takes ownership of the new value source; the calls below read it back through
  // DataPart.
  field->SetDataPart(std::move(fresh));
  BuildInnerPage();
  FillActions();
}

void TSEDataPartPropPanel::FreeInnerPage() {
  if (inner_page_ == nullptr) return;
  TDataPartPropPanel* page = inner_page_;
  // Cleared before the deletion, so that a call arriving while the page goes finds no page and
  // returns.
  inner_page_ = nullptr;
  // The page lets go of the value source before its destructor runs.
  page->SetDataPart(nullptr);
  delete page;
}

void TSEDataPartPropPanel::BuildInnerPage() {
  FreeInnerPage();
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  TClass page_class = TCustomDataPart::PropPanelClassOf(part->ClassType());
  // A kind without a suitable page class leaves the tab empty. The check also justifies the
  // static_cast below.
  if (page_class == nullptr || !page_class->InheritsFrom(TDataPartPropPanel::StaticClass())) return;
  TLayoutScope scope;
  SetCurrentLayout(props_tab_->OwnLayout());
  auto* page = static_cast<TDataPartPropPanel*>(CreateInLayout(page_class));
  inner_page_ = page;
  page->SetDataPart(part);
}

void TSEDataPartPropPanel::ClearActions() {
  while (action_tree_->Items()->Count() > 0) delete action_tree_->Items()->GetItem(action_tree_->Items()->Count() - 1);
  // With no rows left the toggle action is disabled, even if the tree reported no change of
  // selection.
  UpdateToggle();
}

void TSEDataPartPropPanel::FillActions() {
  action_tree_->BeginUpdate();
  ClearActions();
  if (TCustomDataPart* part = DataPart())
    for (int32_t i = 0; i < part->Actions()->Count(); ++i) {
      auto* action = dynamic_cast<TDPAction*>(part->Actions()->GetAction(i));
      // An action of another class gets no row, so row numbers need not match indexes in
      // Actions().
      if (action == nullptr) continue;
      auto* item = new TQXTreeItem(action_tree_, "", "");
      // Must come before ShowAction, which finds the action through the row.
      item->SetEntity(action);
      ShowAction(item);
    }
  action_tree_->EndUpdate();
  UpdateToggle();
}

void TSEDataPartPropPanel::ShowAction(TQXCustomTreeItem* item) {
  auto* action = dynamic_cast<TDPAction*>(item->Entity());
  if (action == nullptr) return;
  ValueOf(item, 0)->GetImageContainer(0)->SetImageName(action->Selected() ? kChecked : kUnchecked);
  TQXItemValue* caption = ValueOf(item, 1);
  caption->GetTextContainer()->SetText(action->Caption());
  caption->GetImageContainer(0)->SetImageName(action->ImageName());
  action_tree_->InvalidateItem(item);
}

void TSEDataPartPropPanel::ToggleSelected() {
  TQXCustomTreeItem* item = action_tree_->GetSelected();
  auto* action = item != nullptr ? dynamic_cast<TDPAction*>(item->Entity()) : nullptr;
  if (action == nullptr) return;
  // Written straight to the value source's action, without waiting for ApplyChanges; only this row
  // is then redrawn.
  action->SetSelected(!action->Selected());
  ShowAction(item);
}

}  // namespace qx
