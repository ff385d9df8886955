/*
 * Places scenario grids on a form in the designer and edits their settings. The plugin creates the
 * design actions once and hands them to the session when it starts; the action mapper then offers
 * those that suit the first selected entity. Placing a grid collects the list sources near the
 * selection, lets the user pick one in a single-page dialog, and builds the grid from that source.
 * Two property panels copy the grid's settings into their controls on loading and write them back
 * on applying. The mapper finds the plugin through a file-level pointer, so it offers nothing
 * while no plugin exists.
 */
#include "forms/design/grid_design.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/grid/grid_control.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "platform/sysutils.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_placer.h"
#include "forms/design/design_forms.h"
#include "forms/design/ds_list_tree.h"
#include "forms/design/form_select.h"
#include "forms/design/std_actions.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/ui/forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

// Set by the plugin's constructor and cleared by its destructor, without ownership; readers must
// expect null.
TGridPlugin* g_grid_plugin = nullptr;

// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

}  // namespace

TGridPlugin::TGridPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Сценарная сетка");
  Description = "Сценарная сетка и все что с ней связано";
  Category = "Дизайн";
  ImageName = "classes";
  place_grid_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { PlaceGridWithDialog(); },
      "grid", "", "Разместить сетку", "PlaceGridAction", kFormDesignerKinds);
  column_move_left_ = TDesignAction::CreateAction(
      this, ShortCut(VK_LEFT, {ssCtrl}), [this](TObject*) { MoveSelectedColumn(-1); }, "left", "",
      "Переместить колонку влево", "ColumnMoveLeft", kFormDesignerKinds);
  column_move_right_ = TDesignAction::CreateAction(
      this, ShortCut(VK_RIGHT, {ssCtrl}), [this](TObject*) { MoveSelectedColumn(1); }, "right", "",
      "Переместить колонку вправо", "ColumnMoveRight", kFormDesignerKinds);
  // The dialog run is a replaceable callback: PlaceGridWithDialog goes on only when it returns
  // true and the dialog has a chosen source.
  RunPlaceDialog = [](TGridPlaceDialog& dialog) { return dialog.Execute(); };
  g_grid_plugin = this;
}

// The pointer is cleared only if it still names this instance, so destroying an older plugin does
// not unhook a newer one.
TGridPlugin::~TGridPlugin() {
  Destroying();
  if (g_grid_plugin == this) g_grid_plugin = nullptr;
}

TGridPlugin* TGridPlugin::Current() { return g_grid_plugin; }

// Null when there is no session or it is not a client session, so callers test the result before
// use.
TClientSession* TGridPlugin::Session() const { return dynamic_cast<TClientSession*>(Application()->Session()); }

void TGridPlugin::SessionStarted() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  for (TDesignAction* action : {place_grid_action_, column_move_left_, column_move_right_}) session->AddAction(action);
}

// Climbs from the selected entity to the nearest one with its own source list and keeps the
// list-mode sources from it. The climb stops at that entity even if none of its sources is a list;
// sources higher up are not added. The result is never null: with no selection or no such entity
// it is empty.
std::unique_ptr<TDSList> TGridPlugin::PlaceableSources() {
  auto list = std::make_unique<TDSList>();
  TClientSession* session = Session();
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return list;
  TCustomScenarioEntity* owner = selected;
  while (owner != nullptr && owner->OwnDataSources() == nullptr) owner = owner->Parent();
  if (owner == nullptr) return list;
  const TDSList* own = owner->OwnDataSources();
  for (int32_t i = 0; i < own->Count(); ++i)
    if (own->GetSource(i)->IsList()) list->Add(own->GetSource(i));
  return list;
}

// Builds the grid under the selected entity and returns it, or null when nothing is selected. The
// parent, session and source are set before the visual is placed and shown. The selection is read
// again here, so it must still be the intended parent after the dialog has closed.
TDGrid* TGridPlugin::PlaceGrid(TCustomDataSource* source) {
  TClientSession* session = Session();
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  auto* grid = static_cast<TDGrid*>(TCustomScenarioEntity::CreateEntity(TDGrid::StaticClass(), selected));
  // The holder keeps the grid until release(), which is reached only after every step has passed.
  // A new step that may throw belongs before the release.
  TEntityHolder held(grid);
  grid->SetParent(selected);
  grid->SetSession(session);
  grid->Activate();
  grid->SetDataSource(source);
  TEntityPlacer::PlaceEntity(grid, session->Selection()->ClickPosition2, -1);
  grid->ShowVisual();
  grid->FocusVisual();
  held.release();
  return grid;
}

TDGrid* TGridPlugin::PlaceGridWithDialog() {
  TClientSession* session = Session();
  if (session == nullptr || session->Selection()->Current() == nullptr) return nullptr;
  // Declared before the dialog, so it is destroyed after it: the dialog works on this list by
  // pointer and must not outlive it.
  std::unique_ptr<TDSList> sources = PlaceableSources();
  std::unique_ptr<TGridPlaceDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TGridPlaceDialog(nullptr));
  }
  TClientApplication* app = ClientApplication();
  TWinControl* main = app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow();
  dialog->SetParent(main);
  dialog->SetPosition(4);
  if (main != nullptr) {
    // The click position is in screen coordinates while the dialog's bounds are relative to its
    // parent, hence the conversion. Without a parent window the dialog keeps its default place.
    const TPoint at = main->ScreenToClient(session->Selection()->ClickPosition1);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  dialog->SetSources(sources.get());
  if (!RunPlaceDialog(*dialog) || dialog->ChosenSource() == nullptr) return nullptr;
  // The choice is stored in the dialog, so it is read before reset() destroys it.
  TCustomDataSource* source = dialog->ChosenSource();
  dialog.reset();
  return PlaceGrid(source);
}

// Moves the selected column by step among its siblings, in design mode only. A move past either
// end is ignored: with three columns, index 2 and step 1 give 3, which is not below the count, so
// nothing changes.
void TGridPlugin::MoveSelectedColumn(int32_t step) {
  TClientSession* session = Session();
  if (session == nullptr || !session->DesignMode()) return;
  auto* column = dynamic_cast<TDGridColumn*>(session->Selection()->Current());
  TCustomScenarioEntity* grid = column != nullptr ? column->Parent() : nullptr;
  if (grid == nullptr) return;
  const int32_t index = column->GetChildIndex() + step;
  if (index < 0 || index >= grid->GetChildCount()) return;
  column->SetChildIndex(index);
  // The entity order and the control's column order are separate and must be changed together; a
  // column without a visual has only the first.
  if (column->GridColumn() != nullptr) column->GridColumn()->SetIndex(index);
}

// Only the first selected entity decides, whatever else is selected. The branches are tried in
// order and the first match wins, so an entity of container kind 2 gets the placing action and
// none of the later ones.
void TGridActionMapper::MapActions() {
  TGridPlugin* plugin = TGridPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  if (plugin == nullptr || selection == nullptr || selection->Count() == 0) return;
  TScenarioEntity* first = selection->GetItem(0);
  // The class constructor offers its own actions.
  if (TCustomScenarioEntity::GetEntityDesignKind(first) == 1) return;
  if (dynamic_cast<TDesignCustomForm*>(first) != nullptr || first->GetContainerKind() == 2) {
    OfferAction(plugin->PlaceGridAction());
  } else if (dynamic_cast<TDGridColumn*>(first) != nullptr) {
    OfferAction(plugin->ColumnMoveLeft());
    OfferAction(plugin->ColumnMoveRight());
    if (TStdScenarioActionsPlugin* std_actions = TStdScenarioActionsPlugin::Current())
      OfferAction(std_actions->EditTextAction());
  } else if (dynamic_cast<TDGrid*>(first) != nullptr) {
    if (TStdScenarioActionsPlugin* std_actions = TStdScenarioActionsPlugin::Current())
      OfferAction(std_actions->CreateLabelAction());
  }
}

// --- TGridPlaceDialog ---

namespace {

// The page that fills its tree as it is entered.
class TGridSourcePage : public TQXMasterPage {
public:
  explicit TGridSourcePage(TComponent* owner) : TQXMasterPage(owner) {}
  std::function<void()> OnEnter;
  void PageEnter() override {
    if (OnEnter) OnEnter();
  }
};

}  // namespace

TGridPlaceDialog::TGridPlaceDialog(TComponent* owner) : TQXMasterDialog(owner) {
  GetCaptionContainer()->SetText("Размещение сетки");
  GetIconContainer()->SetImageName("grid");
  auto* page = new TGridSourcePage(this);
  page->Caption = "Укажите источник данных";
  page->ImageName = "ds";
  page->OnEnter = [this] { FillTree(); };
  AddExistingPage(page);
  page_ = page;
  TLayoutScope scope;
  OpenLayout(page_, lkColumn, 0, 0);
  tree_ = CreateInLayout<TDSListTree>();
  tree_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  tree_->DblClickAction = OkAction();
}

// The state is updated explicitly as well as on selection changes, so that an empty source list,
// where nothing can be selected, still leaves the buttons disabled.
void TGridPlaceDialog::FillTree() {
  tree_->SetDSList(sources_);
  tree_->SelectFirstIfNone();
  UpdateState();
}

// The dialog has one page: with no current page it is the next one, and from it there is none.
TQXMasterPage* TGridPlaceDialog::GetNextPage() { return CurrentPage() == nullptr ? page_ : nullptr; }

void TGridPlaceDialog::UpdateState() {
  TQXMasterDialog::UpdateState();
  // The tree is created after the page is added in the constructor, so a call in between must find
  // a null tree acceptable. The buttons are set after the inherited update, which could otherwise
  // override them.
  const bool chosen = tree_ != nullptr && tree_->GetSelectedDS() != nullptr;
  OkAction()->SetEnabled(chosen);
  NextOrFinishAction()->SetEnabled(chosen);
}

bool TGridPlaceDialog::Apply() {
  if (!TQXMasterDialog::Apply()) return false;
  chosen_ = tree_->GetSelectedDS();
  return chosen_ != nullptr;
}

// --- TGridPropsPanel ---

TGridPropsPanel::TGridPropsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Настройка сетки";
  ImageName = "grid";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  CreateGroupBox("Визуальные характеристики", 1);
  header_box_ = CreateCheckBox("Показывать шапку", nullptr);
  lines_box_ = CreateCheckBox("Показывать линии сетки", nullptr);
  row_height_edit_ = CreateEdit("Высота строки", 0);
  slave_list_box_ = CreateCheckBox("Задавать список дочернему источнику данных", nullptr);
}

TDGrid* TGridPropsPanel::Grid() const { return dynamic_cast<TDGrid*>(Entity()); }

// Values come from the live control, so without a grid or its control the boxes stay as they are
// and the load still counts as successful.
bool TGridPropsPanel::LoadValues() {
  TDGrid* grid = Grid();
  if (grid == nullptr || grid->GridCtrl() == nullptr) return true;
  header_box_->SetChecked(grid->GridCtrl()->HeaderVisible());
  lines_box_->SetChecked(grid->GridCtrl()->DrawLines());
  row_height_edit_->Text()->SetText(std::to_string(grid->GridCtrl()->RowHeight()));
  slave_list_box_->SetChecked(grid->DefineSlaveList());
  return true;
}

bool TGridPropsPanel::ApplyChanges() {
  TDGrid* grid = Grid();
  if (grid == nullptr || grid->GridCtrl() == nullptr) return true;
  TQXGridCtrl* ctrl = grid->GridCtrl();
  ctrl->SetHeaderVisible(header_box_->Checked());
  ctrl->SetDrawLines(lines_box_->Checked());
  const int32_t height = StrToInt(row_height_edit_->Text()->Text());
  ctrl->SetRowHeight(height);
  ctrl->InvalidateRows();
  // The height is also written to the configuration store, so applying this panel reaches beyond
  // the one grid.
  TConfigStore store(kGridConfigStore);
  store.WriteValue(kGridRowHeightValue, IntCell(height));
  grid->SetDefineSlaveList(slave_list_box_->Checked());
  return true;
}

// --- TGridFormsPanel ---

namespace {

// Each item carries its mode as data; loading selects by that value and SelectedMode casts it
// back, so the item order is free to change.
void FillModeBox(TQXComboBox* box) {
  box->SetEditable(false);
  box->AddItem("Запрещена", "cancel", gmmNone);
  box->AddItem("Внутри сетки", "grid", gmmInternal);
  box->AddItem("Через объектную форму", "form", gmmForm);
}

// No selection counts as gmmNone, so applying then forbids the operation.
TGridModifyMode SelectedMode(const TQXComboBox* box) {
  return box->SelectedItem() != nullptr ? static_cast<TGridModifyMode>(box->GetSelectedData()) : gmmNone;
}

}  // namespace

TGridFormsPanel::TGridFormsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Создание/Модификация";
  ImageName = "::new::edit";
  ChoosePath = [](TComponent* target, const TOMTypeAddr& class_addr) { return ChooseAttribute(target, class_addr); };
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  PushLayout();
  OpenSubLayout(lkRow, 0, 4);
  create_box_ = CreateComboBox("Создание", 1, nullptr);
  FillModeBox(create_box_);
  modify_box_ = CreateComboBox("Модификация / Просмотр", 1, nullptr);
  FillModeBox(modify_box_);
  PopLayout();
  path_field_ = CreateDataField("view", "Просмотр объекта по пути", 1, [this](TObject*) { PathButtonClick(); });
  // The text is only a caption of path_; the path itself changes through the button, never by
  // typing.
  path_field_->SetOption(poReadOnly, true);
  delete_box_ = CreateCheckBox("Удаление разрешено", nullptr);
  options_page_ = CreateInLayout<TFormLoadOptPanel>();
  options_page_->Purposes = kPurposeCreate | kPurposeModify;
}

TDGrid* TGridFormsPanel::Grid() const { return dynamic_cast<TDGrid*>(Entity()); }

// Takes ownership of the path and keeps caption and button picture in step with it; null empties
// both the path and the text. The picture tells what the next click does: clear a set path or
// choose one.
void TGridFormsPanel::SetPath(std::unique_ptr<TOMAttrAddr> path) {
  path_ = std::move(path);
  path_field_->Text()->SetText(path_ != nullptr ? GetEntityCaption(path_.get()) : std::string());
  if (TQXButton* button = path_field_->GetButton()) button->Image()->SetImageName(path_ != nullptr ? "res>cancel" : "view");
}

// One button with two roles: a set path is cleared at once, an empty one opens the choice.
// Choosing needs the class of the grid's source, so a missing source or class raises an error
// first. A null choice leaves the path empty.
void TGridFormsPanel::PathButtonClick() {
  if (path_ != nullptr) {
    SetPath(nullptr);
    return;
  }
  TDGrid* grid = Grid();
  TClDataSource* source = grid != nullptr ? grid->Source() : nullptr;
  if (source == nullptr || !IsValidAddr(source->ClassAddr())) RaiseError("В источнике данных не назначен класс");
  if (std::unique_ptr<TOMAttrAddr> chosen = ChoosePath(path_field_, *source->ClassAddr())) SetPath(std::move(chosen));
}

bool TGridFormsPanel::LoadValues() {
  TDGrid* grid = Grid();
  if (grid == nullptr) return true;
  create_box_->SelectByData(grid->CreateMode());
  modify_box_->SelectByData(grid->ModifyMode());
  // The panel edits its own copy, so the grid's path stays untouched until the changes are
  // applied.
  SetPath(grid->ModifyPath() != nullptr ? grid->ModifyPath()->Clone() : nullptr);
  delete_box_->SetChecked(!grid->DeleteDisabled());
  // The options must exist before the nested page is pointed at them and loads.
  grid->EnsureFormOptions();
  options_page_->Options = grid->FormOptions();
  return options_page_->LoadValues();
}

// The nested options page goes first: if it refuses, the grid's modes, deletion flag and path are
// left unchanged. The box says deletion is allowed while the grid stores it as disabled, so the
// value is inverted here as in loading.
bool TGridFormsPanel::ApplyChanges() {
  TDGrid* grid = Grid();
  if (grid == nullptr) return true;
  if (!options_page_->ApplyChanges()) return false;
  grid->SetCreateMode(SelectedMode(create_box_));
  grid->SetModifyMode(SelectedMode(modify_box_));
  grid->SetDeleteDisabled(!delete_box_->Checked());
  grid->SetModifyPath(path_ != nullptr ? path_->Clone() : nullptr);
  return true;
}

// Only registers the plugin and mapper classes; no plugin is created here, and Current() stays
// null until one is.
void GridDesignInitialize() {
  RegisterPluginClass<TGridPlugin>();
  ActionMapperClasses()->RegisterClasses({TGridActionMapper::StaticClass()});
}

}  // namespace qx
