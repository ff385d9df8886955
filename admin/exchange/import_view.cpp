/*
 * Turns the state of an import scheme into the captions, icon strings and menu items of the import
 * window, and carries chosen menu items out on that state. The display side keeps nothing between
 * calls: conflicts and row states are asked for afresh each time. Menu items travel as their
 * captions, so a string offered by a menu and the one compared when it is applied must change
 * together. Effects land in the row states or go through the scheme, and each applied item ends in
 * NotifyChanged, while an unknown caption raises before reaching it.
 */
#include "admin/exchange/import_view.h"

#include <functional>

#include "admin/exchange/import_run.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

namespace {

// Empty parts still get their separator, because a part is known by its place: six parts with only
// the second set give ":res>warning::::".
std::string JoinIcon(const std::vector<std::string>& parts) {
  std::string icon;
  for (size_t i = 0; i < parts.size(); ++i) icon += (i == 0 ? "" : ":") + parts[i];
  return icon;
}

// EditState makes a state for each row that had none, so after a call every row holds its own
// state instead of reading the read-only default, whose setters raise.
void ForEachRow(TIDSTable& table, const std::function<void(TRowState&, int)>& body) {
  for (int row = 0; row < table.RowCount(); ++row) body(table.EditState(row), row);
}

}  // namespace

std::string ImportWindowCaption(const std::string& file_name, const std::string& data_path) {
  return Format("%s - %s / %s", ChangeFileExt(ExtractFileName(file_name), ""), "Импорт данных",
                data_path.empty() ? std::string("путь к данным не задан") : data_path);
}

// The order of the steps shapes the result: a deleted, unblocked table with conflicts, class
// caption "A" and the unique view on ends as "[A [<!>]] <U>".
TTableItemView TableItemView(TIDSTable& table, const std::string& class_caption) {
  TTableItemView view;
  const TOMTypeAddr* cls = table.ClassAddr();
  // Conflicts are asked for only with a valid class; without one the table shows as a plain grid.
  if (cls != nullptr && cls->IsValid()) {
    view.Caption = class_caption;
    bool blocked = false;
    if (TableConflicts(table, blocked)) {
      if (blocked)
        view.Image = "warning";
      else
        view.Caption += " [<!>]";
    }
  } else {
    view.Caption = table.Name();
    view.Image = "grid";
  }
  // Comes after the conflict step so that "delete" replaces a "warning" image.
  if (table.IsDeleted()) {
    view.Caption = "[" + view.Caption + "]";
    view.Image = "delete";
  }
  if (table.UniqueView) view.Caption += " <U>";
  TImportDataScheme* scheme = table.Scheme();
  if (scheme != nullptr && !scheme->DataPath().empty() && !table.DataOpened()) view.Caption += " <данные не открыты>";
  return view;
}

std::string ColumnHeaderCaption(TIDSTable& table, int column, const std::string& attr_caption) {
  TIDSColumn& record = *table.Column(column);
  if (record.Kind() == 2) {
    // A kind 2 column must refer to an existing table and column, since both lookups are
    // dereferenced unchecked.
    TIDSTable& target = *table.Scheme()->TableByNumber(record.RefTable());
    return Format("%s.%s", target.Name(), target.Column(record.RefColumn())->Name());
  }
  return record.Kind() == 0 ? record.Name() : attr_caption;
}

std::vector<std::string> ColumnHeaderIcons(TIDSTable& table, int column) {
  TIDSColumn& record = *table.Column(column);
  const int kind = record.Kind();
  // All three places are returned even when empty, so that each icon keeps its position.
  return {record.Attr() != nullptr ? "ok" : "", kind == 2 ? "ref16" : kind == 3 ? "ref16:::::classes" : "",
          table.UniqueColumn() == column ? "warning" : ""};
}

// The indexes here are 0-based, one less than the part numbers in the header. A skipped row with
// an object and an unblocked conflict gives ":res>warning:right::res>ok:". A row with nothing to
// show gives ":::::", so an empty string means only that reading failed.
std::string RowIcon(TIDSTable& table, int row) {
  std::vector<std::string> parts(6);
  try {
    const TRowState& state = table.StateOf(row);
    const TRowJudgement judged = RowConflicts(table, row);
    if (judged.Blocked)
      parts[0] = "res>warning";
    else if (judged.Conflicts)
      parts[1] = "res>warning";
    if (state.RowAction() == kRowActionSkip) parts[2] = "right";
    if (state.RowAction() == kRowActionOverwrite) parts[2] = "down";
    if (state.Object() != 0) parts[4] = "res>ok";
  } catch (const std::exception&) {
    TSysLog::WriteTo("DataImport", "TUniDataList.RowIcon: Не удалось получить икону");
    return "";
  }
  return JoinIcon(parts);
}

std::string CellIcon(TIDSTable& table, int column, int row) {
  std::vector<std::string> parts(6);
  try {
    if (CellHasConflict(table, column, row)) parts[1] = "res>warning";
    if ((table.StateOf(row).CellFlags(column) & kCellFlagSkipped) != 0) parts[2] = "right";
  } catch (const std::exception&) {
    TSysLog::WriteTo("DataImport", "Ошибка в процессе получения имени иконы");
    return "";
  }
  return JoinIcon(parts);
}

std::vector<std::string> TableMenuItems(TIDSTable& table) {
  if (table.IsDeleted()) return {"Восстановить"};
  return {"отображение cтрок таблицы по уникальному списку... Y <-> N", "Назначить класс", "Удалить"};
}

std::string ColumnMenuHeader(TIDSTable& table, int grid_column) {
  return grid_column == 0 ? "Все строки" : Format("Колонка \"%s\"", table.Column(grid_column)->Name());
}

std::vector<std::string> ColumnMenuItems(TIDSTable& table, int grid_column) {
  if (grid_column == 0)
    return {"Пропустить импортированные", "Отменить пропуски", "Пропустить все", "Пропустить все Конфликты",
            "Пропустить все значения"};
  std::vector<std::string> items = {"Пропустить все Конфликты", "Пропустить все значения"};
  // Kind is nonzero for references as well as attributes, so either link can be reset.
  if (table.Column(grid_column)->Kind() != 0) items.push_back("Сбросить связь с метаданными");
  const TOMTypeAddr* cls = table.ClassAddr();
  if (cls != nullptr && cls->IsValid()) items.push_back("Ассоциировать с атрибутом");
  items.push_back("Создать ссылку");
  items.push_back("Значение колонки уникально");
  return items;
}

// Captions without a branch here raise, including "Ассоциировать с атрибутом" and "Создать
// ссылку", which ColumnMenuItems offers; the caller has to handle those two itself.
void ApplyColumnMenuItem(TIDSTable& table, const std::string& item, int grid_column) {
  TImportDataScheme& scheme = *table.Scheme();
  // The values a value item reaches: every table column of the grid's column 0, else the column.
  auto columns = [&] {
    // With three columns, grid column 0 gives 1, 2, 3 and grid column 2 gives just 2; a number
    // outside the table gives an empty list, and then no flag changes.
    std::vector<int> reached;
    for (int c = 1; c <= table.ColumnCount(); ++c)
      if (grid_column == 0 || c == grid_column) reached.push_back(c);
    return reached;
  };
  if (item == "Пропустить импортированные") {
    ForEachRow(table, [](TRowState& state, int) {
      if (state.Object() != 0) state.SetRowAction(kRowActionSkip);
    });
    scheme.NotifyChanged(true);
  } else if (item == "Отменить пропуски") {
    // Sets the normal action whatever the row had before; the skip flags of single cells stay.
    ForEachRow(table, [](TRowState& state, int) { state.SetRowAction(kRowActionNormal); });
    scheme.NotifyChanged(true);
  } else if (item == "Пропустить все") {
    ForEachRow(table, [](TRowState& state, int) { state.SetRowAction(kRowActionSkip); });
    scheme.NotifyChanged(true);
  } else if (item == "Пропустить все Конфликты" || item == "Пропустить все значения") {
    const bool conflicts_only = item == "Пропустить все Конфликты";
    const std::vector<int> reached = columns();
    ForEachRow(table, [&](TRowState& state, int row) {
      // The flag is OR-ed in, so other cell flags survive and a value already skipped stays
      // skipped.
      for (int c : reached)
        if (!conflicts_only || CellHasConflict(table, c, row)) state.SetCellFlags(c, state.CellFlags(c) | kCellFlagSkipped);
    });
    scheme.NotifyChanged(false);
  } else if (item == "Сбросить связь с метаданными") {
    // Needs a table column, from 1: grid column 0 stands for all rows and has no column record.
    scheme.UnbindColumn(*table.Column(grid_column));
    scheme.NotifyChanged(true);
  } else if (item == "Значение колонки уникально") {
    scheme.ToggleUnique(table, *table.Column(grid_column));
    scheme.NotifyChanged(true);
  } else {
    RaiseErrorFmt("Пункт меню \"%s\" не выполняется над колонкой", item);
  }
}

// The row actions replace one another, while the value item flips its bit by XOR: flags 0 become
// 1, and a second call brings back 0. With grid column 0 the value item matches no branch and
// raises.
void ApplyRowMenuItem(TIDSTable& table, const std::string& item, int row, int grid_column) {
  TRowState& state = table.EditState(row);
  if (item == "Пропустить строку")
    state.SetRowAction(kRowActionSkip);
  else if (item == "Записать поверх существующего объекта")
    state.SetRowAction(kRowActionOverwrite);
  else if (item == "Нормальное исполнение строки")
    state.SetRowAction(kRowActionNormal);
  else if (item == "Пропустить значение" && grid_column > 0)
    state.SetCellFlags(grid_column, state.CellFlags(grid_column) ^ kCellFlagSkipped);
  else
    RaiseErrorFmt("Пункт меню \"%s\" не выполняется над строкой", item);
  table.Scheme()->NotifyChanged(false);
}

void CheckReferenceChoice(bool existing_table, int column_number) {
  // Column 0 means nothing is selected, which matters only when an existing table is to be
  // referenced.
  if (existing_table && column_number == 0) RaiseError("Необходимо указать колонку");
}

}  // namespace qx
