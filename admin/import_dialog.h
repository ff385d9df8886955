// The import window: where a designer builds an import scheme, points it at a data folder,
// synchronises it, marks what to skip and imports. The scheme's tables are a tree on the left (the
// table menu on a right click), one page per table on the right: a grid of the table's rows, the
// column bindings in the header, each row's and cell's state as composite icons (import_view.h),
// the column menu on the header and the row menu on the rows. Every change goes through the
// scheme's operations; synchronisation and import are import_run.h's, with progress windows and the
// server's errors as notifications ("Сервер :"). The window refreshes itself whenever the scheme
// tells it changed.
//
// The model's classes and attributes are chosen through ChooseEntity (the entity dialog; tests
// answer it).
//
// Main thread only; modal inside the main panel.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/exchange/import_run.h"
#include "admin/exchange/import_scheme.h"
#include "controls/dialogs/dialogs.h"
#include "controls/grid/cell_grid.h"
#include "controls/widgets/tree.h"

namespace qx {

class TQXAction;
class TQXImportDataDialog;
class TQXPageControl;
class TQXPopupMenu;
class TQXRadioButton;
class TQXToolBar;
class TQXCustomTreeItem;

// What the grid shows of a table.
class TUniDataList : public TObject {
public:
  explicit TUniDataList(TIDSTable* table) : table_(table) {}
  TIDSTable* Table() const { return table_; }
  int RowCount() const { return table_->RowCount(); }
  std::string CellText(int column, int row) const { return table_->CellText(column - 1, row); }
  std::string CellIcon(int column, int row) const;
  std::string RowIcon(int row) const;

private:
  TIDSTable* table_;  // not owned
};

class TTablePage;

// Column 0 the row icons, columns 1..n the table's column records, each 200 pixels wide.
class TDataGrid : public TQXCellGrid {
  QX_CLASS(TDataGrid, TQXCellGrid)

public:
  TDataGrid(TComponent* owner, TTablePage* page);
  ~TDataGrid() override;
  TUniDataList* List() const { return list_.get(); }
  void SetTable(TIDSTable* table) { list_ = std::make_unique<TUniDataList>(table); }
  // The first table row shown.
  int FirstRow() const { return first_row_; }
  // Shows the table rows from first on (each grid row filled again).
  void FillFrom(int first);

  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  TTablePage* page_;
  std::unique_ptr<TUniDataList> list_;
  int first_row_ = 0;
};

class TTablePage : public TQXPanel {
  QX_CLASS(TTablePage, TQXPanel)

public:
  TTablePage(TComponent* owner, TQXImportDataDialog* dialog, int table_number);
  int TableNumber() const { return table_number_; }
  TIDSTable* Table() const;
  TDataGrid* Grid() const { return grid_; }
  TQXImportDataDialog* Dialog() const { return dialog_; }

  // The headers and the rows anew.
  void Reload();
  // The column menu of grid column (0: all rows) and the row menu of a cell, built for the spot,
  // shown at the screen point (-1, -1: nothing shown, nil answered).
  TQXPopupMenu* ShowColumnMenu(int grid_column, TPoint screen);
  TQXPopupMenu* ShowRowMenu(int grid_column, int table_row, TPoint screen);
  // The same menus built, not shown (nil for a row outside the table).
  TQXPopupMenu* BuildColumnMenu(int grid_column);
  TQXPopupMenu* BuildRowMenu(int grid_column, int table_row);
  // The reference dialog for the column (from 1), then the column refers to what was chosen.
  void CreateReference(int column);

private:
  TQXImportDataDialog* dialog_;
  int table_number_;
  TDataGrid* grid_ = nullptr;
  TQXPopupMenu* column_menu_ = nullptr;
  TQXPopupMenu* row_menu_ = nullptr;
};

// The reference dialog: a new table over the column's values, or a column of another table.
class TSelectRefDialog : public TQXPropDialog {
  QX_CLASS(TSelectRefDialog, TQXPropDialog)

public:
  TSelectRefDialog(TComponent* owner, TImportDataScheme* scheme, int table_number);
  TQXRadioButton* NewTableOption() const { return new_option_; }
  TQXRadioButton* ExistingOption() const { return existing_option_; }
  TQXTree* Columns() const { return tree_; }
  // 0 a new table, 1 an existing one; for 1 the chosen table and column numbers.
  int Kind() const { return kind_; }
  int ChosenTable() const { return chosen_table_; }
  int ChosenColumn() const { return chosen_column_; }
  // "Необходимо указать колонку" with the second option and no column item selected.
  bool Apply() override;

private:
  void OptionChanged();
  TImportDataScheme* scheme_;
  int table_number_;
  TQXRadioButton* new_option_ = nullptr;
  TQXRadioButton* existing_option_ = nullptr;
  TQXTree* tree_ = nullptr;
  int kind_ = 0;
  int chosen_table_ = 0;
  int chosen_column_ = 0;
};

class TQXImportDataDialog : public TQXCustomDialog {
  QX_CLASS(TQXImportDataDialog, TQXCustomDialog)

public:
  // server: the import plug-in (not owned).
  TQXImportDataDialog(TComponent* owner, IImportServer* server);
  ~TQXImportDataDialog() override;

  TImportDataScheme& Scheme() { return *scheme_; }
  const std::string& FileName() const { return file_name_; }
  TQXTree* TreeImport() const { return tree_; }
  TQXPageControl* Pages() const { return pages_; }
  // The page of the table; nil when none shows.
  TTablePage* Page(int table_number) const;
  // The table of the selected tree item; 0 none.
  int SelectedTable() const;
  void SelectTable(int table_number);
  TQXCustomTreeItem* TableItem(int table_number) const;

  TQXAction* NewAction() const { return new_; }
  TQXAction* OpenAction() const { return open_; }
  TQXAction* OpenDataAction() const { return open_data_; }
  TQXAction* SaveAction() const { return save_; }
  TQXAction* AddAction() const { return add_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* ImportTableAction() const { return import_table_; }
  TQXAction* SyncAction() const { return sync_; }
  TQXAction* ImportAllAction() const { return import_all_; }

  // The scheme's change: caption, tree and pages anew, the actions' state, the selection kept.
  void Refresh();
  // The table menu of the item, shown at the screen point.
  TQXPopupMenu* ShowTableMenu(int table_number, TPoint screen);
  TQXPopupMenu* BuildTableMenu(int table_number);
  // The class of a table, chosen.
  void AssignClass(int table_number);

  // The choice of a model entity: the caption, the root address (a class: its attributes; nil:
  // the model's classes). Nil when nothing was chosen. Unset: the class hierarchy's dialog, or the
  // entity dialog over the class for an attribute.
  static inline std::function<std::unique_ptr<TOMAddr>(const std::string& caption, const TOMTypeAddr* root)> ChooseEntity;

  IImportServer* Server() const { return server_; }
  IImportProgress& Progress() { return *progress_; }

private:
  // The pages of the tables of a scheme being replaced.
  void DropPages();
  void NewScheme();
  void OpenScheme();
  void OpenData();
  void SaveScheme();
  void AddTables();
  void DeleteSelected();
  void ImportSelected();
  void Synchronize();
  void ImportEverything();
  void SelectionChanged();
  void TreeClicked(TObject* sender, intptr_t param);
  void UpdateActions();
  std::string ClassCaption(TIDSTable& table);

  IImportServer* server_;
  std::unique_ptr<IImportProgress> progress_;
  std::unique_ptr<TImportDataScheme> scheme_;
  std::string file_name_ = "Новое задание.sdi";
  TQXToolBar* tool_bar_ = nullptr;
  TQXToolBar* table_bar_ = nullptr;
  TQXTree* tree_ = nullptr;
  TQXPageControl* pages_ = nullptr;
  std::vector<TTablePage*> page_list_;
  TQXPopupMenu* table_menu_ = nullptr;
  TQXAction* new_ = nullptr;
  TQXAction* open_ = nullptr;
  TQXAction* open_data_ = nullptr;
  TQXAction* save_ = nullptr;
  TQXAction* add_ = nullptr;
  TQXAction* delete_ = nullptr;
  TQXAction* import_table_ = nullptr;
  TQXAction* sync_ = nullptr;
  TQXAction* import_all_ = nullptr;
};

// The import plug-in's action handler: the window in the main panel, modal, freed afterwards.
void OpenImportDialog(IImportServer& server);

// The designer's choice in the model (root nil: a class from the hierarchy below the class root;
// else an attribute of the root class through the entity dialog); a copy of the chosen address,
// nil on cancel. The import and export windows choose through it.
std::unique_ptr<TOMAddr> ChooseInModel(TWinControl* parent, const std::string& caption, const TOMTypeAddr* root);

}  // namespace qx
