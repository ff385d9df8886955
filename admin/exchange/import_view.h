// What the import window shows of a scheme and what its menus do, apart from the window itself:
// the window's caption, each table's tree item (caption and image), the grid's column headers, the
// composite icons of rows and cells (six parts joined by ":"), which items the table, column and row
// menus offer, and the effects of the menu items on the row states. The window draws these and
// calls these.
//
// Row icon parts: 1 "res>warning" blocked; 2 "res>warning" conflicts but not blocked; 3 "right" for
// a skipped row or "down" for a row written over an object; 5 "res>ok" when the row has an object.
// Cell icon parts: 2 "res>warning" for a cell conflict; 3 "right" for a skipped value.
//
// Main thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "admin/exchange/import_scheme.h"

namespace qx {

// The window's caption: "<file name without extension> - Импорт данных / <data path or "путь к
// данным не задан">".
std::string ImportWindowCaption(const std::string& file_name, const std::string& data_path);

struct TTableItemView {
  std::string Caption;
  std::string Image;  // empty: the class's own icon
};
// The tree item of a table: the class's caption (class_caption, empty without a class) or the
// table's name with the image "grid"; a table with conflicts gets the image "warning" when blocked,
// else " [<!>]"; a deleted table "[caption]" with "delete"; " <U>" under the unique view; " <данные не
// открыты>" while a data path is set and the table's data is not opened.
TTableItemView TableItemView(TIDSTable& table, const std::string& class_caption);

// The header caption of a column (from 1): the bound attribute's caption (attr_caption); for a
// table reference "<table>.<column>" of the referenced ones; a free column's own name. Its three
// icon places: "ok" when an attribute is bound; "ref16" for a reference or "ref16:::::classes" for
// a related attribute; "warning" for the unique column.
std::string ColumnHeaderCaption(TIDSTable& table, int column, const std::string& attr_caption);
std::vector<std::string> ColumnHeaderIcons(TIDSTable& table, int column);

// Empty when the row's state cannot be read (the line "TUniDataList.RowIcon: Не удалось получить
// икону" goes to "DataImport").
std::string RowIcon(TIDSTable& table, int row);
// column from 1.
std::string CellIcon(TIDSTable& table, int column, int row);

// The captions a menu offers, in menu order (header line and information lines left out).
// Table menu: a deleted table only "Восстановить".
std::vector<std::string> TableMenuItems(TIDSTable& table);
// Column menu on the header of grid column 0 (all rows) or of a table column (from 1).
std::vector<std::string> ColumnMenuItems(TIDSTable& table, int grid_column);
// The header line of the column menu: "Все строки" or "Колонка \"<name>\"".
std::string ColumnMenuHeader(TIDSTable& table, int grid_column);

// The column menu's items over every row (the caption names it); column from 1 for the items of a
// table column. The scheme's NotifyChanged follows as the menu's table says.
void ApplyColumnMenuItem(TIDSTable& table, const std::string& item, int grid_column);
// The row menu's items: the three row actions, "Пропустить значение" (flips the cell's skip flag).
void ApplyRowMenuItem(TIDSTable& table, const std::string& item, int row, int grid_column);

// The reference dialog's choice with the second option: raises "Необходимо указать колонку" unless
// a column item (column number not 0) is selected.
void CheckReferenceChoice(bool existing_table, int column_number);

}  // namespace qx
