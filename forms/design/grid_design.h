// The grid in the form designer: the plug-in "Сценарная сетка" with its design actions (place a
// grid, move the selected column left or right) and the mapper that offers them for the
// selection; the placing dialog, which asks for the list source of the new grid; the grid's two
// pages ("Настройка сетки": the look; "Создание/Модификация": how objects are created and modified,
// the path of the object a form shows, deleting, and the forms by class). Moving a column works in
// design mode only; the column keeps its place among the grid's children and in the grid control
// in step.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/dialogs/master_dialog.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TCustomDataSource;
class TDGrid;
class TDSList;
class TDSListTree;
class TFormLoadOptPanel;
class TOMAttrAddr;
class TOMTypeAddr;
class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXEdit;

// "Размещение сетки": one page, "Укажите источник данных", with the tree of the sources offered
// (filled when the page is entered, the first one selected when none is). Finishing is enabled
// only while a source is selected; a double click on the tree finishes.
class TGridPlaceDialog : public TQXMasterDialog {
  QX_CLASS(TGridPlaceDialog, TQXMasterDialog)

public:
  explicit TGridPlaceDialog(TComponent* owner);

  // The caller's sources; the tree refers to them.
  void SetSources(const TDSList* sources) { sources_ = sources; }
  TDSListTree* SourceTree() const { return tree_; }
  TQXMasterPage* SourcePage() const { return page_; }
  // The source taken when the dialog applied; nil before.
  TCustomDataSource* ChosenSource() const { return chosen_; }

  TQXMasterPage* GetNextPage() override;
  void UpdateState() override;
  bool Apply() override;

private:
  void FillTree();

  const TDSList* sources_ = nullptr;
  TQXMasterPage* page_ = nullptr;
  TDSListTree* tree_ = nullptr;
  TCustomDataSource* chosen_ = nullptr;
};

class TGridPlugin : public TCoreClientPlugin {
  QX_CLASS(TGridPlugin, TCoreClientPlugin)

public:
  explicit TGridPlugin(TCustomApplication* application);
  ~TGridPlugin() override;

  TDesignAction* PlaceGridAction() const { return place_grid_action_; }
  TDesignAction* ColumnMoveLeft() const { return column_move_left_; }
  TDesignAction* ColumnMoveRight() const { return column_move_right_; }
  // The current plug-in; nil outside its life.
  static TGridPlugin* Current();

  void SessionStarted() override;
  // The list sources of the selected entity's directory: what a new grid may show.
  std::unique_ptr<TDSList> PlaceableSources();
  // A grid in the selected entity bound to the source, at the selection's point, shown and
  // focused; a failure frees it and passes on.
  TDGrid* PlaceGrid(TCustomDataSource* source);
  // The placing dialog over the placeable sources at the selection's point; on OK a grid on the
  // chosen source. Nil when the dialog was cancelled.
  TDGrid* PlaceGridWithDialog();
  // Runs the dialog modally; true for OK. Tests put their own answer here.
  std::function<bool(TGridPlaceDialog& dialog)> RunPlaceDialog;
  // The selected column one place left (-1) or right (+1) among its grid's children and columns;
  // nothing in run mode or at the end.
  void MoveSelectedColumn(int32_t step);

private:
  TClientSession* Session() const;

  TDesignAction* place_grid_action_ = nullptr;  // owned as components
  TDesignAction* column_move_left_ = nullptr;
  TDesignAction* column_move_right_ = nullptr;
};

class TGridActionMapper : public TCustomActionMapper {
  QX_CLASS(TGridActionMapper, TCustomActionMapper)

public:
  explicit TGridActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // Nothing in the class constructor or without a selection; a design form or a panel: placing;
  // a column: the moves.
  void MapActions() override;
};

// "Настройка сетки": the header, the grid lines, the row height (also the user's default for new
// grids) and DefineSlaveList. A row height that is not an integer raises the conversion error.
class TGridPropsPanel : public TSEPropPanel {
  QX_CLASS(TGridPropsPanel, TSEPropPanel)

public:
  explicit TGridPropsPanel(TComponent* owner);
  TQXCheckBox* HeaderBox() const { return header_box_; }
  TQXCheckBox* LinesBox() const { return lines_box_; }
  TQXEdit* RowHeightEdit() const { return row_height_edit_; }
  TQXCheckBox* SlaveListBox() const { return slave_list_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TDGrid* Grid() const;

  TQXCheckBox* header_box_ = nullptr;
  TQXCheckBox* lines_box_ = nullptr;
  TQXEdit* row_height_edit_ = nullptr;
  TQXCheckBox* slave_list_box_ = nullptr;
};

// "Создание/Модификация": the create and modify modes, the path of the object an object form shows
// ("Просмотр объекта по пути"; its button chooses a path when none is set and clears the one set),
// "Удаление разрешено" and the forms by class (made for the source's class when missing). A path is
// chosen only for a source with a class: "В источнике данных не назначен класс".
class TGridFormsPanel : public TSEPropPanel {
  QX_CLASS(TGridFormsPanel, TSEPropPanel)

public:
  explicit TGridFormsPanel(TComponent* owner);
  TQXComboBox* CreateModeBox() const { return create_box_; }
  TQXComboBox* ModifyModeBox() const { return modify_box_; }
  TQXData* PathField() const { return path_field_; }
  TQXCheckBox* DeleteBox() const { return delete_box_; }
  TFormLoadOptPanel* OptionsPage() const { return options_page_; }
  // The path chosen (or kept) so far; nil when none.
  const TOMAttrAddr* ChosenPath() const { return path_.get(); }
  // The path button: choose when none is set, clear when one is.
  void PathButtonClick();
  // The attribute chosen from the class; nil when cancelled. Tests put their own answer here.
  std::function<std::unique_ptr<TOMAttrAddr>(TComponent* target, const TOMTypeAddr& class_addr)> ChoosePath;

  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TDGrid* Grid() const;
  void SetPath(std::unique_ptr<TOMAttrAddr> path);

  TQXComboBox* create_box_ = nullptr;
  TQXComboBox* modify_box_ = nullptr;
  TQXData* path_field_ = nullptr;
  TQXCheckBox* delete_box_ = nullptr;
  TFormLoadOptPanel* options_page_ = nullptr;
  std::unique_ptr<TOMAttrAddr> path_;
};

// The plug-in and the mapper (the entity classes register with the grid, grid.h).
void GridDesignInitialize();

}  // namespace qx
