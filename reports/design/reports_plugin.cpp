/*
 * Loads report forms and puts report panels, labels, frames, tables and report buttons into the
 * entity selected in the designer. The plug-in's constructor builds the design actions,
 * SessionStarted hands them to the client session, and the mapper reaches the plug-in through a
 * global pointer to offer them according to the selected entity. A running action reads the
 * session's selection afresh, creates a child entity there and focuses it. The button wizard
 * finishes before its button exists, whereas the table wizard edits a table already placed, so
 * cancelling it has to free that table.
 */
#include "reports/design/reports_plugin.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/entity_placer.h"
#include "forms/design/action_buttons.h"
#include "forms/design/ds_list_tree.h"
#include "model/om/om_forms.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"
#include "model/om/om_global.h"
#include "reports/design/report_button.h"
#include "reports/design/report_button_master.h"
#include "reports/graphic/report_form_entity.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

// Set by the plug-in's constructor and read through Current(). Not owning: the application's
// plug-in object clears it when it is destroyed.
TReportsPlugin* g_reports_plugin = nullptr;

// Design kinds (bit k: kind k): the form designer and the report designer.
constexpr uint8_t kFormDesignerKinds = 1u << 2;
constexpr uint8_t kReportDesignerKinds = 1u << 3;
constexpr int32_t kTableLineHeight = 50;
constexpr uint8_t kReportFormType = 2;

}  // namespace

// --- TReportPlaceTableDialog ---

TReportPlaceTableDialog::TReportPlaceTableDialog(TComponent* owner) : TQXMasterDialog(owner) {
  GetCaptionContainer()->SetText("Размещение таблицы");
  GetIconContainer()->SetImageName("grid");
  source_page_ = AddPage("Укажите источник данных для таблицы", "classes");
  setup_page_ = AddPage("Настройте создаваемую таблицу", "grid");
  TLayoutScope scope;
  OpenLayout(source_page_, lkColumn, 0, 0);
  tree_ = CreateInLayout<TDSListTree>();
  // Whether Finish is enabled depends on the tree's selection, so a selection change has to
  // refresh the state.
  tree_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  tree_->DblClickAction = NextAction();
  OpenLayout(setup_page_, lkColumn, 0, 4);
  header_box_ = CreateCheckBox("Создать заголовок", nullptr);
  header_box_->SetChecked(true);
  footer_box_ = CreateCheckBox("Создать подвал", nullptr);
}

TReportPlaceTableDialog::~TReportPlaceTableDialog() = default;

// Rebuilds the list from the table's sources, keeping the list sources alone, since a table
// repeats its line over rows. Without a table, or when it reports no sources, the tree gets an
// empty list.
void TReportPlaceTableDialog::FillSources() {
  sources_ = std::make_unique<TDSList>();
  if (table_ != nullptr) {
    std::unique_ptr<TDSList> all = table_->GetDataSources(false);
    for (int32_t i = 0; all != nullptr && i < all->Count(); ++i)
      if (all->GetSource(i)->IsList()) sources_->Add(all->GetSource(i));
  }
  tree_->SetDSList(sources_.get());
}

// With no current page the wizard starts at the source page. The setup page follows only once a
// source is selected; nil means there is nowhere further to go, as on the setup page.
TQXMasterPage* TReportPlaceTableDialog::GetNextPage() {
  if (CurrentPage() == nullptr) return source_page_;
  if (CurrentPage() == source_page_ && tree_->GetSelectedDS() != nullptr) return setup_page_;
  return nullptr;
}

void TReportPlaceTableDialog::ShowPage(TQXMasterPage* page) {
  // Filled before the base shows the page, so the tree is ready when it appears. Coming back to
  // the page builds the list again.
  if (page == source_page_) FillSources();
  TQXMasterDialog::ShowPage(page);
}

void TReportPlaceTableDialog::UpdateState() {
  TQXMasterDialog::UpdateState();
  // The tree is still nil while the constructor adds the pages, so a call arriving that early
  // counts as nothing chosen.
  const bool chosen = tree_ != nullptr && tree_->GetSelectedDS() != nullptr;
  // Set after the base call so that this condition has the last word. Finish is thus available
  // from the source page too, with the setup boxes left as they stand.
  OkAction()->SetEnabled(chosen);
  RefreshButtons();
}

bool TReportPlaceTableDialog::Apply() {
  if (!TQXMasterDialog::Apply()) return false;
  TCustomDataSource* source = tree_->GetSelectedDS();
  if (source == nullptr || table_ == nullptr) return false;
  // The source is bound before the optional panels are added. With the boxes as they start, a
  // header is added and no footer.
  table_->SetDataSource(source);
  if (header_box_->Checked()) table_->AddPanel(rptHeader);
  if (footer_box_->Checked()) table_->AddPanel(rptFooter);
  return true;
}

// --- TReportsPlugin ---

TReportsPlugin::TReportsPlugin(TCustomApplication* application) : TCustomFormPlugin(application) {
  SetCaption("Отчеты");
  Description = "Предоставляет набор действий для работы с отчетами";
  Category = "Дизайн";
  ImageName = "list:printer";
  place_button_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceReportButton(); }, "button:printer", "", "Кнопка отчета",
                                              "PlaceReportButton", kFormDesignerKinds);
  place_main_panel_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceMainPanel(); }, "print_panels#2",
                                                  "", "Основная панель отчета", "PlaceReportMainPanel",
                                                  kReportDesignerKinds);
  place_label_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceDecor(dtText); }, "caption", "",
                                             "Метка", "PlaceReportLabel", kReportDesignerKinds);
  place_panel_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceDecor(dtFrame); }, "panel", "",
                                             "Панель", "PlaceReportPanel", kReportDesignerKinds);
  place_table_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceReportTable(); }, "grid", "",
                                             "Разместить отчетную таблицу", "PlaceReportTable", kReportDesignerKinds);
  // The defaults run the real dialogs modally. The place methods call through these members, so an
  // empty function here would make the call throw.
  RunTableDialog = [](TReportPlaceTableDialog& dialog) { return dialog.Execute(); };
  RunButtonMaster = [](TPlaceReportMaster& master) { return master.Execute(); };
  g_reports_plugin = this;
}

TReportsPlugin::~TReportsPlugin() {
  Destroying();
  // Tested against this, so that destroying an older plug-in does not clear the pointer to a newer
  // one.
  if (g_reports_plugin == this) g_reports_plugin = nullptr;
}

TReportsPlugin* TReportsPlugin::Current() { return g_reports_plugin; }

// Nil when the application's session is missing or is no client session; the callers have to test
// for it.
TClientSession* TReportsPlugin::Session() const { return dynamic_cast<TClientSession*>(Application()->Session()); }

void TReportsPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  TClientSession* session = Session();
  if (session == nullptr) return;
  for (TDesignAction* action : {place_button_, place_main_panel_, place_label_, place_panel_, place_table_})
    session->AddAction(action);
}

TCustomFormEntity* TReportsPlugin::CreateFormEntity() {
  // The entity belongs to the owner named in the load parameters. When there are no parameters, or
  // they name no owner, the client session owns it.
  TComponent* owner = LoadParams() != nullptr && LoadParams()->Owner != nullptr ? LoadParams()->Owner
                                                                                 : static_cast<TComponent*>(ClientSession());
  return static_cast<TCustomFormEntity*>(TCustomScenarioEntity::CreateEntity(TReportForm::StaticClass(), owner));
}

void TReportsPlugin::LoadFormEntity() {
  const auto* addr = dynamic_cast<const TOMFormAddr*>(LoadParams()->ObjectAddr());
  // The address is nil when the load is not for a form. That case, an unknown form and a form of
  // another type all end here without an error and without loading.
  TOMForm* form = addr != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
  if (form != nullptr && form->Decl()->FormType == kReportFormType) TCustomFormPlugin::LoadFormEntity();
}

// Yields nil without a session as well as for a selection of another class, so a non-nil result
// also tells the caller that a session exists.
TReportItem* TReportsPlugin::SelectedItem() const {
  TClientSession* session = Session();
  return session != nullptr ? dynamic_cast<TReportItem*>(session->Selection()->Current()) : nullptr;
}

// Needs a live session and does not test for it: PlaceDecor and PlaceReportTable get here only
// after SelectedItem has found a parent through that session.
void TReportsPlugin::PlaceAndSelect(TReportItem* item) {
  TClientSession* session = Session();
  auto* page = static_cast<TReportPage*>(item->FindParentOfClass(TReportPage::StaticClass()));
  // A step of -1 is passed when the item is on no report page or the page is shown by no page
  // control, so there is no grid to take it from.
  const int32_t step = page != nullptr && page->PageControl() != nullptr ? page->PageControl()->GridStep() : -1;
  TEntityPlacer::PlaceEntity(item, session->Selection()->ClickPosition2, step);
  item->FocusVisual();
}

// Gathers the sources, runs the wizard and only then creates the button, so a cancelled wizard
// leaves the edited form untouched.
TDReportButton* TReportsPlugin::PlaceReportButton() {
  TClientSession* session = Session();
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  std::unique_ptr<TDSList> sources = selected->GetDataSources(false);
  std::unique_ptr<TPlaceReportMaster> master;
  {
    TLayoutScope scope;
    master = std::make_unique<TPlaceReportMaster>(nullptr);
  }
  TWinControl* desktop = session->DesktopPanel() != nullptr ? static_cast<TWinControl*>(session->DesktopPanel()) : MainWindow();
  master->SetParent(desktop);
  if (desktop != nullptr) {
    // The click position is converted from screen to desktop coordinates, because the wizard is a
    // child of the desktop panel. The wizard keeps its own width and height.
    const TPoint at = desktop->ScreenToClient(session->Selection()->ClickPosition1);
    master->SetBounds(at.X, at.Y, master->Width(), master->Height());
  }
  master->SetSources(sources.get());
  // Finish alone is not enough: without a chosen form there would be nothing to bind the button
  // to.
  if (!RunButtonMaster(*master) || master->Form() == nullptr) return nullptr;
  // Placed like the other action buttons, then bound to what the wizard chose.
  auto* button = static_cast<TDReportButton*>(PlaceActionButton(session, TDReportButton::StaticClass()));
  // Frees the button if one of the setters below throws. It is released once the button is fully
  // bound.
  TEntityHolder held(button);
  button->SetDataSource(master->Source());
  // The wizard keeps its addresses and dies on return, so the button is given clones, whose
  // ownership passes with release(). A nil attribute means the report follows the source itself.
  button->SetAttrAddr(master->Attr() != nullptr ? master->Attr()->Clone().release() : nullptr);
  button->SetFormAddr(master->Form()->Clone().release());
  held.release();
  button->FocusVisual();
  return button;
}

TReportPanel* TReportsPlugin::PlaceMainPanel() {
  TClientSession* session = Session();
  auto* page = session != nullptr ? dynamic_cast<TReportPage*>(session->Selection()->Current()) : nullptr;
  if (page == nullptr) return nullptr;
  // The panel type is set in the callback handed to PlaceChildEntity. Unlike decorations, the
  // panel is not moved to the drop point, only focused.
  auto* panel = static_cast<TReportPanel*>(PlaceChildEntity(TReportPanel::StaticClass(), page, [](TCustomScenarioEntity* e) {
    static_cast<TReportPanel*>(e)->SetPanelType(rptMain);
  }));
  panel->FocusVisual();
  return panel;
}

TReportDecor* TReportsPlugin::PlaceDecor(TDecorType type) {
  TReportItem* parent = SelectedItem();
  if (parent == nullptr) return nullptr;
  auto* decor = static_cast<TReportDecor*>(PlaceChildEntity(TReportDecor::StaticClass(), parent, [type](TCustomScenarioEntity* e) {
    static_cast<TReportDecor*>(e)->SetDecorType(type);
  }));
  PlaceAndSelect(decor);
  return decor;
}

// The table is created and placed before the wizard opens, because the wizard asks the table
// itself for its sources. From then on an exception or a cancel has to free it.
TReportTable* TReportsPlugin::PlaceReportTable() {
  TReportItem* parent = SelectedItem();
  TClientSession* session = Session();
  if (parent == nullptr || session == nullptr) return nullptr;
  auto* table = static_cast<TReportTable*>(PlaceChildEntity(TReportTable::StaticClass(), parent));
  bool finished = false;
  try {
    // Moves the bottom edge alone; the top and both sides stay where they are.
    auto set_height = [table](int32_t height) {
      TRect r = table->Item()->BoundsRect();
      r.Bottom = r.Top + height;
      table->Item()->SetBoundsRect(r);
    };
    set_height(kTableLineHeight);
    table->AddPanel(rptLine);
    PlaceAndSelect(table);
    std::unique_ptr<TReportPlaceTableDialog> dialog;
    {
      TLayoutScope scope;
      dialog = std::make_unique<TReportPlaceTableDialog>(nullptr);
    }
    TClientApplication* app = ClientApplication();
    TWinControl* main = app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow();
    dialog->SetParent(main);
    if (main != nullptr) {
      const TPoint at = main->ScreenToClient(session->Selection()->ClickPosition1);
      dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
    }
    dialog->SetTable(table);
    finished = RunTableDialog(*dialog);
    // One line height for each child panel. The data line with a header and a footer makes 3 * 50
    // = 150; the data line alone stays at 50.
    if (finished) set_height(kTableLineHeight * table->GetChildCount());
  } catch (...) {
    // The half-made table is removed before the error goes on to the caller, so no unbound table
    // stays on the page.
    TCustomScenarioEntity::FreeEntity(table);
    throw;
  }
  if (!finished) {
    TCustomScenarioEntity::FreeEntity(table);
    return nullptr;
  }
  return table;
}

// --- TRepActionMapper ---

void TRepActionMapper::MapActions() {
  // The base maps its actions first; the offers and suppressions below then adjust that result for
  // reports.
  TCustomActionMapper::MapActions();
  TReportsPlugin* plugin = TReportsPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TCustomScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  if (plugin == nullptr || entity == nullptr) return;
  auto standard = [this](const char* name) { return Session->Actions()->FindByName(name); };
  auto offer = [&](const char* name) {
    // A standard action the session does not have is skipped, so the mapper does not depend on the
    // full set being registered.
    if (TQXCustomAction* action = standard(name)) OfferAction(action);
  };
  auto suppress = [&](const char* name) {
    if (TQXCustomAction* action = standard(name)) SuppressAction(action);
  };
  const int design_kind = TCustomScenarioEntity::GetEntityDesignKind(entity);
  auto* page = dynamic_cast<TReportPage*>(entity);
  auto* panel = dynamic_cast<TReportPanel*>(entity);
  auto* decor = dynamic_cast<TReportDecor*>(entity);
  auto* table = dynamic_cast<TReportTable*>(entity);
  const int container_kind = entity->GetContainerKind();
  if (design_kind == 2 && (container_kind == 1 || container_kind == 2)) OfferAction(plugin->PlaceReportButtonAction());
  if (page != nullptr) OfferAction(plugin->PlaceMainPanelAction());
  if (panel != nullptr || decor != nullptr) {
    OfferAction(plugin->PlaceLabelAction());
    OfferAction(plugin->PlacePanelAction());
    OfferAction(plugin->PlaceTableAction());
  }
  // A table is created with its data line and depends on it to print rows, so neither that line
  // nor the page itself may be deleted by this action.
  if ((panel != nullptr && panel->PanelType() == rptLine) || page != nullptr) suppress("DeleteAction");
  if (design_kind == 4) {
    suppress("VisualProps");
    suppress("CreatePanelAction");
  }
  // Of the panels, these types alone get the data source properties. A header or a data line does
  // not, while a page or a table does whatever the panel type.
  const bool sources_panel = panel != nullptr && (panel->PanelType() == rptTopRunTitle ||
                                                  panel->PanelType() == rptBottomRunTitle ||
                                                  panel->PanelType() == rptMain || panel->PanelType() == rptFooter);
  if (page != nullptr || table != nullptr || sources_panel) offer("ShowDSProps");
  if (panel != nullptr || decor != nullptr) offer("PlaceAction");
  if (table != nullptr) suppress("PlaceAction");
}

void ReportsPluginInitialize() {
  // Registers both halves: the plug-in supplies the actions and the mapper offers them. With the
  // mapper alone, MapActions finds no current plug-in and adds nothing of its own.
  RegisterPluginClass<TReportsPlugin>();
  ActionMapperClasses()->RegisterClasses({TRepActionMapper::StaticClass()});
}

}  // namespace qx
