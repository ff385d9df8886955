#include "forms/design/grid_design.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/grid/grid_control.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "platform/sysutils.h"
#include "forms/core/entity_placer.h"
#include "forms/design/design_forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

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
      this, 0, [this](TObject*) {
        std::unique_ptr<TDSList> sources = PlaceableSources();
        // Choosing among several list sources needs the placing dialog; one is its own answer.
        if (sources->Count() == 1) PlaceGrid(sources->GetSource(0));
      },
      "grid", "", "Разместить сетку", "PlaceGridAction", kFormDesignerKinds);
  column_move_left_ = TDesignAction::CreateAction(
      this, ShortCut(VK_LEFT, {ssCtrl}), [this](TObject*) { MoveSelectedColumn(-1); }, "left", "",
      "Переместить колонку влево", "ColumnMoveLeft", kFormDesignerKinds);
  column_move_right_ = TDesignAction::CreateAction(
      this, ShortCut(VK_RIGHT, {ssCtrl}), [this](TObject*) { MoveSelectedColumn(1); }, "right", "",
      "Переместить колонку вправо", "ColumnMoveRight", kFormDesignerKinds);
  g_grid_plugin = this;
}

TGridPlugin::~TGridPlugin() {
  Destroying();
  if (g_grid_plugin == this) g_grid_plugin = nullptr;
}

TGridPlugin* TGridPlugin::Current() { return g_grid_plugin; }

TClientSession* TGridPlugin::Session() const { return dynamic_cast<TClientSession*>(Application()->Session()); }

void TGridPlugin::SessionStarted() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  for (TDesignAction* action : {place_grid_action_, column_move_left_, column_move_right_}) session->AddAction(action);
}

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

TDGrid* TGridPlugin::PlaceGrid(TCustomDataSource* source) {
  TClientSession* session = Session();
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  auto* grid = static_cast<TDGrid*>(TCustomScenarioEntity::CreateEntity(TDGrid::StaticClass(), selected));
  try {
    grid->SetParent(selected);
    grid->SetSession(session);
    grid->Activate();
    grid->SetDataSource(source);
    TEntityPlacer::PlaceEntity(grid, session->Selection()->ClickPosition2, -1);
    grid->ShowVisual();
    grid->FocusVisual();
  } catch (...) {
    TCustomScenarioEntity::FreeEntity(grid);
    throw;
  }
  return grid;
}

void TGridPlugin::MoveSelectedColumn(int32_t step) {
  TClientSession* session = Session();
  if (session == nullptr || !session->DesignMode()) return;
  auto* column = dynamic_cast<TDGridColumn*>(session->Selection()->Current());
  TCustomScenarioEntity* grid = column != nullptr ? column->Parent() : nullptr;
  if (grid == nullptr) return;
  const int32_t index = column->GetChildIndex() + step;
  if (index < 0 || index >= grid->GetChildCount()) return;
  column->SetChildIndex(index);
  if (column->GridColumn() != nullptr) column->GridColumn()->SetIndex(index);
}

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
  }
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
  TConfigStore store(kGridConfigStore);
  store.WriteValue(kGridRowHeightValue, IntCell(height));
  grid->SetDefineSlaveList(slave_list_box_->Checked());
  return true;
}

void GridDesignInitialize() {
  RegisterPluginClass<TGridPlugin>();
  ActionMapperClasses()->RegisterClasses({TGridActionMapper::StaticClass()});
}

}  // namespace qx
