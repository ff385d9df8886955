// The grid in the form designer: the plug-in "Сценарная сетка" with its design actions (place a
// grid, move the selected column left or right) and the mapper that offers them for the
// selection. Moving a column works in design mode only; the column keeps its place among the
// grid's children and in the grid control in step.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TCustomDataSource;
class TDGrid;
class TDSList;
class TQXCheckBox;
class TQXEdit;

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

// The plug-in and the mapper (the entity classes register with the grid, grid.h).
void GridDesignInitialize();

}  // namespace qx
