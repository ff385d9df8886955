/*
 * Edits the properties of one entity as a tree of pages and opens the list of data sources a form
 * or panel provides. TSEPropDialog asks the entity for its page classes, creates the pages and
 * hands the entity to them; a change of entity discards the old pages first. TSEDSPropPanel is
 * such a page: LoadValues copies the data source and the hint into its controls and ApplyChanges
 * writes them back. The source list has its own plug-in and action mapper. DesignerPagesInitialize
 * registers these and publishes the page classes.
 */
#include "formdesigner/placing/entity_prop_dialog.h"

#include <string>
#include <utility>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/placing/ds_dialogs.h"
#include "formdesigner/placing/ds_props_dialog.h"
#include "formdesigner/placing/value_source_page.h"
#include "forms/design/decorations.h"
#include "forms/design/design_forms.h"
#include "forms/fields/designer_pages.h"
#include "forms/fields/ds_select_combo.h"
#include "foundation/components/class_list.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

// --- TSEPropDialog ---

TSEPropDialog::TSEPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства сущности");
  GetIconContainer()->SetImageName("field_props");
  StoreState = true;
  PageControl()->Banner()->SetVisible(true);
  // Wide enough for the widest pages (a script page's file lists beside its text); the page list
  // takes a quarter of the width, the page the rest.
  SetBounds(Left(), Top(), kDefaultWidth, kDefaultHeight);
  PageControl()->Splitter()->SetPosition(kPageListPercent);
}

// Setting the same entity again does nothing, so input on the pages survives. The old pages go
// before the pointer changes, because they still refer to the old entity. Nil leaves the dialog
// without entity pages.
void TSEPropDialog::SetEntity(TComponent* component) {
  if (component == entity_) return;
  FreePages();
  entity_ = component;
  if (entity_ == nullptr) return;
  // The name follows the entity's class, so a TDGrid gives "TDGrid_PropDialog" and dialogs for
  // different classes are named differently.
  SetName(Format("%s_PropDialog", {entity_->ClassName()}));
  BuildPages();
}

void TSEPropDialog::FreePages() {
  TQXTree* tree = PageControl()->Tree();
  // Runs over a copy of the item list, because deleting items inside the loop changes the tree's
  // own list.
  for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(tree->AllItems())) {
    auto* page = dynamic_cast<TSEPropPanel*>(TQXTreePageControl::ItemPage(item));
    if (page == nullptr) continue;
    // Taken off the stored controls before it is freed, otherwise that list would keep a dangling
    // pointer. Pages that are no TSEPropPanel were skipped above and stay.
    std::erase(StoredControls(), page);
    delete item;
    delete page;
  }
}

void TSEPropDialog::BuildPages() {
  auto* entity = dynamic_cast<TScenarioEntity*>(entity_);
  // A component that is no scenario entity gets a dialog without pages.
  if (entity == nullptr) return;
  std::unique_ptr<std::vector<TClass>> classes = TScenarioEntity::PropPanelsOf(entity);
  for (TClass page_class : *classes) {
    // Nil entries and classes that are no TSEPropPanel are passed over; this test is also what
    // allows the static_cast below.
    if (page_class == nullptr || !page_class->InheritsFrom(TSEPropPanel::StaticClass())) continue;
    auto* page = static_cast<TSEPropPanel*>(PageControl()->AddPageOfClass(page_class, nullptr, ""));
    StoredControls().push_back(page);
    page->SetEntity(entity_);
  }
  PageControl()->SelectFirstPage();
}

// --- TSEDSPropPanel ---

TSEDSPropPanel::TSEDSPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Общие свойства";
  ImageName = "view";
  // Made before the layout, because the button created there is bound to it.
  show_source_action_ =
      TQXAction::CreateCategorized(this, "", "Показать источник данных", "", "view", [this](TObject*) { ShowSource(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  {
    TLayoutGuard guard;
    CreateGroupBox("Источник данных", 2);
    source_combo_ = CreateInLayout<TDSSelectCombo>();
    source_combo_->SetHorzSizeMode(0);
    TQXButton* button = CreateButton(5, "", "", nullptr, "", 4);
    button->SetAction(show_source_action_);
  }
  {
    TLayoutGuard guard;
    CreateGroupBox("Подсказка", 1);
    hint_edit_ = CreateEdit("", 0);
  }
}

// sources_ is destroyed after this body, and the combo, a child control, later still with the base
// class. It must therefore drop its pointer to the list here.
TSEDSPropPanel::~TSEDSPropPanel() { source_combo_->SetDSList(nullptr); }

// Nil both without an entity and for one of another kind; the callers treat the two alike.
TScenarioEntity* TSEDSPropPanel::ScenarioEntity() const { return dynamic_cast<TScenarioEntity*>(Entity()); }

bool TSEDSPropPanel::LoadValues() {
  // The combo lets go first: a new list may be made where the old one lay and pass for it.
  source_combo_->SetDSList(nullptr);
  sources_.reset();
  TScenarioEntity* entity = ScenarioEntity();
  // Having no entity is no failure: the combo stays without a list and loading succeeds.
  if (entity == nullptr) return true;
  // The page owns the list and the combo merely points to it. The list must be in the combo before
  // the entity's current source can be selected in it.
  sources_ = entity->GetDataSources(false);
  source_combo_->SetDSList(sources_.get());
  source_combo_->SelectDS(entity->DataSource());
  hint_edit_->Text()->SetText(entity->UserHint());
  return true;
}

bool TSEDSPropPanel::ApplyChanges() {
  // The base class may refuse, and then nothing is written to the entity.
  if (!TSEPropPanel::ApplyChanges()) return false;
  TScenarioEntity* entity = ScenarioEntity();
  if (entity == nullptr) return true;
  // Source and hint are written back whether or not they were changed.
  entity->SetDataSource(source_combo_->GetSelectedDS());
  entity->SetUserHint(hint_edit_->Text()->Text());
  return true;
}

TQXCustomDialog* TSEDSPropPanel::ShowSource() {
  // Takes the source selected in the combo, not the entity's, so a choice that has not been
  // applied yet can be looked at. The entity needs a session because that is what will own the
  // dialog.
  auto* source = dynamic_cast<TClDataSource*>(source_combo_->GetSelectedDS());
  TScenarioEntity* entity = ScenarioEntity();
  if (source == nullptr || entity == nullptr || entity->GetSession() == nullptr) return nullptr;
  // Owned by the session from the start; until it shows, a failure frees it here.
  std::unique_ptr<TDSPropsDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TDSPropsDialog>(entity->GetSession());
  }
  dialog->Source = source;
  // Closed, it only hides: the session frees it with its other components.
  TDSPropsDialog* hidden = dialog.get();
  dialog->OnCloseQuery = [hidden](TObject*, bool& allow) {
    allow = false;
    hidden->SetVisible(false);
  };
  TWinControl* own_dialog = FindParentForm(this);
  // The source dialog goes into whatever holds the property dialog, beside it and not inside it.
  // The application's main panel serves when there is no such parent.
  TWinControl* parent = own_dialog != nullptr ? own_dialog->Parent() : nullptr;
  if (parent == nullptr && ClientApplication() != nullptr) parent = ClientApplication()->GetMainPanel();
  dialog->SetParent(parent);
  dialog->SetTarget(show_source_action_->Target());
  dialog->SetVisible(true);
  return dialog.release();
}

// --- TDSPropsPlugin ---

TDSPropsPlugin::TDSPropsPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Список источников данных");
  Description = "Редактирование и просмотр списка источников данных компонента";
  Category = "Системные";
  // Design kinds 2, 3 and 4: the form designer, a report page and a text report.
  constexpr uint8_t kKinds = 1 << 2 | 1 << 3 | 1 << 4;
  show_ds_props_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { ShowDSProps(); }, "ds", "",
                                               "Предоставляемые источники данных", "ShowDSProps", kKinds);
}

void TDSPropsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr) session->AddActions({show_ds_props_});
}

void TDSPropsPlugin::ShowDSProps() {
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  TScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  // A missing application, session, selection or entity ends up as nil here, so one test covers
  // the whole chain.
  if (entity == nullptr) return;
  std::unique_ptr<TDSListDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TDSListDialog>(nullptr);
  }
  dialog->Entity = entity;
  RunDSDialog(*dialog, show_ds_props_);
}

// --- TDSPropsActionMapper ---

void TDSPropsActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  // A nil entity fails both casts, so getting past this line also proves that Session is set,
  // which the next line depends on.
  if (dynamic_cast<TDesignCustomForm*>(entity) == nullptr && dynamic_cast<TDecorPanel*>(entity) == nullptr) return;
  auto* plugin = dynamic_cast<TDSPropsPlugin*>(Session->GetApplication()->FindPlugin(TDSPropsPlugin::StaticClass()));
  if (plugin != nullptr) OfferAction(plugin->ShowDSPropsAction());
}

void DesignerPagesInitialize() {
  RegisterPluginClass<TDSPropsPlugin>();
  ActionMapperClasses()->RegisterClasses({TDSPropsActionMapper::StaticClass()});
  // Just the class references are stored; no page is created until BuildPages meets the class in
  // an entity's list.
  DesignerPageClasses().Common = TSEDSPropPanel::StaticClass();
  DesignerPageClasses().ValueSource = TSEDataPartPropPanel::StaticClass();
}

// Assigning an empty record clears both entries at once.
void DesignerPagesFinalize() { DesignerPageClasses() = {}; }

}  // namespace qx
