// The import scheme: which data files are read (each through a table driver), which class each
// table makes objects of, which column feeds which attribute, which column identifies a row (the
// unique column) and which columns refer to rows of other tables. The scheme is one object blob,
// saved whole as an ".sdi" file; the folder of the data files (the data path) is not part of it.
//
// Scheme root: field 1 the list of table records (the table number is the place, from 1).
// Table record (TIDSTable):  1 STR name; 2 STR driver caption ("" when no driver matched the
//   file); 3 INT 0; 4 STR file name without folder; 5 the list of column records (the column number
//   is the place, from 1); 6 value cell, the class address (TOMTypeAddr); 7 BOOL deleted.
// Column record (TIDSColumn): 1 STR name; 2 INT file column (0-based driver column); 3 INT number of
//   the referenced table (absent or 0: none); 4 INT number of the referenced column there (from 1);
//   5 value cell, the attribute address (TOMAttrAddr); 6 BOOL unique (at most one per table).
// Column kinds, in this order: 2 table reference (field 3 not 0); 0 free (no field 5); 3 related
// attribute (field 5 with path steps); 1 attribute.
//
// A scheme file comes from outside: LoadFromFile checks every record, every field's cell type, the
// references and the file names (a bare name, no folder: the data path is the only folder read)
// before anything uses them, and raises "Файл схемы импорта \"<file>\" поврежден: <what>".
//
// While the import dialog is open each table carries run-time state that is never saved: its driver
// in read mode, the row list (the file's rows, then rows added), the unique index and view, and one
// state per row with the user's decisions.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/exchange/index_lists.h"
#include "admin/exchange/table_driver.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"
#include "runtime/records/distributed_maker.h"

namespace qx {

class TImportDataScheme;
class TIDSTable;

// --- rows at run time ---

// Row actions.
constexpr uint8_t kRowActionNormal = 0;     // create a new object (a row with an object writes over it)
constexpr uint8_t kRowActionSkip = 1;       // skip the row
constexpr uint8_t kRowActionOverwrite = 2;  // write over the object found
// Row flags: the row has an error description.
constexpr uint8_t kRowFlagError = 2;
// Cell flags: the value is skipped.
constexpr uint32_t kCellFlagSkipped = 1;

// The decisions and results of one row. The list's default state is read-only: every setter of it
// raises "Допустимо только чтение".
class TRowState : public TObject {
public:
  explicit TRowState(bool read_only = false) : read_only_(read_only) {}

  bool ReadOnly() const { return read_only_; }
  uint8_t RowAction() const { return row_action_; }
  void SetRowAction(uint8_t action);
  // The IDO of the row's object (found by the unique column, or made by the import); 0 none.
  uint32_t Object() const { return object_; }
  void SetObject(uint32_t ido);
  uint32_t ImportedObject() const { return imported_object_; }
  void SetImportedObject(uint32_t ido);
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags);
  const std::string& ErrorDescription() const { return error_description_; }
  void SetErrorDescription(std::string text);
  const std::string& ServerError() const { return server_error_; }
  void SetServerError(std::string text);
  // Per column (from 1); 0 where never set.
  uint32_t CellFlags(int column) const;
  void SetCellFlags(int column, uint32_t flags);

private:
  void CheckWrite() const;

  bool read_only_;
  uint8_t row_action_ = kRowActionNormal;
  uint32_t object_ = 0;
  uint32_t imported_object_ = 0;
  uint8_t flags_ = 0;
  std::string error_description_;
  std::string server_error_;
  std::vector<uint32_t> cell_flags_;  // place column-1
};

// The states by row number; a row without one reads the default state.
class TRowStateList : public TObject {
public:
  TRowStateList() : default_(true) {}

  int Count() const { return static_cast<int>(states_.size()); }
  // Grows to count entries; the states held stay.
  void Grow(int count);
  // The row's state, nil when it has none (or lies beyond the list).
  TRowState* Item(int row) const;
  const TRowState& StateOf(int row) const;
  // The row's state, made and stored when absent (the list grows to hold it).
  TRowState& EditState(int row);
  const TRowState& Default() const { return default_; }

private:
  std::vector<std::unique_ptr<TRowState>> states_;
  TRowState default_;
};

// The rows of a table: the driver's file rows 0..R-1, then the rows added here.
class TVirtualList : public TObject {
public:
  explicit TVirtualList(TCustomTableDriver* driver) : driver_(driver) {}

  TCustomTableDriver* Driver() const { return driver_; }
  int Count() const;
  // A file row through the driver's row record, an added row's own cell; nil beyond the rows (or a
  // row shorter than the column). The cell stays the list's.
  PCell GetListCell(int file_column, int row);
  // Takes the cell. A file row raises "Запись в защищенную область списка запрещена".
  void PutListCell(int file_column, int row, PCell cell);
  // Appends an empty row; its row number.
  int AddRow();
  int AddedCount() const { return static_cast<int>(added_.size()); }

private:
  TCustomTableDriver* driver_;  // not owned
  std::vector<std::vector<TCellHolder>> added_;
};

// --- the records ---

class TIDSColumn : public TObjAddrMaker {
public:
  TIDSColumn() = default;
  ~TIDSColumn() override;

  std::string Name() const { return GetStr(1); }
  int32_t FileColumn() const { return GetInt(2); }
  int32_t RefTable() const { return GetInt(3); }
  int32_t RefColumn() const { return GetInt(4); }
  // The bound attribute; nil when free.
  TOMAttrAddr* Attr();
  bool IsUnique() const { return GetBool(6); }
  // 0 free, 1 attribute, 2 table reference, 3 related attribute.
  int Kind();

  // The index that links the column (the import's); released with the column.
  TCustomIndexList* LinkIndex = nullptr;
  void ReleaseLinkIndex() { ReleaseIndexList(LinkIndex); }
};

// Told while a unique index is built: the progress window's caption, the row, the row count.
using TIndexProgress = std::function<void(const std::string& caption, int row, int row_count)>;

class TIDSTable : public TObjAddrMaker {
public:
  TIDSTable();
  ~TIDSTable() override;

  TImportDataScheme* Scheme() const { return scheme_; }

  std::string Name() const { return GetStr(1); }
  std::string DriverCaption() const { return GetStr(2); }
  std::string FileName() const { return GetStr(4); }
  TOMTypeAddr* ClassAddr();
  bool IsDeleted() const { return GetBool(7); }

  int ColumnCount() const { return Count(5); }
  // 1-based; the cached child record.
  TIDSColumn* Column(int number);
  // The number of the first unique column, 0 when none.
  int UniqueColumn();

  // --- run time ---
  // Made on first use: nil without a driver caption; the registered driver of the caption in read
  // mode on DataPath + the file name ("файл [%s] не найден" when missing; "Драйвер таблиц \"%s\"
  // не найден" for a caption no driver has).
  TCustomTableDriver* GetDriver();
  // nil while the data path is empty, there is no driver or the file is missing.
  TVirtualList* RowList();
  bool DataOpened();
  int RowCount();
  // column_index 0-based over the column records; through the unique view when it is on.
  PCell TableCell(int column_index, int row);
  std::string CellText(int column_index, int row);
  // Takes the cell; "В таблицу, основанную на сортировке нельзя писать" under the unique view.
  void PutTableCell(int column_index, int row, PCell cell);
  int AddRow();
  // The unique index over the unique column, unless there is one already (or no unique column).
  void BuildUniqueIndex(const TIndexProgress& progress = {});
  TDriverIndexList* UniqueIndex() const { return unique_index_; }
  void ReleaseUniqueIndex() { ReleaseIndexList(unique_index_); }
  // Shows one row per value of the unique column while the unique index exists.
  bool UniqueView = false;

  // Made when absent; grown (its states kept) to RowCount whenever it has fewer entries.
  TRowStateList& RowStates();
  const TRowState& StateOf(int row);
  TRowState& EditState(int row);

  // Frees the row list, the driver and the unique index (they belong to the data path).
  void ReleaseRowList();

private:
  friend class TImportDataScheme;
  bool UniqueViewActive() const { return UniqueView && unique_index_ != nullptr; }
  std::string DataFilePath() const;

  TImportDataScheme* scheme_ = nullptr;
  std::unique_ptr<TCustomTableDriver> driver_;
  std::unique_ptr<TVirtualList> row_list_;
  TDriverIndexList* unique_index_ = nullptr;  // shared, held
  bool data_opened_ = false;
  std::unique_ptr<TRowStateList> row_states_;
};

class TImportDataScheme : public TObjMaker {
public:
  TImportDataScheme();
  ~TImportDataScheme() override;

  // Checks the file (see the top) and replaces the whole scheme with it; the data path is cleared.
  void LoadFromFile(const std::string& file_name);
  // The whole scheme, replaced atomically.
  void SaveToFile(const std::string& file_name) const;

  int TableCount() const { return Count(1); }
  TIDSTable* TableByNumber(int number);
  // Its number; 0 when not in the scheme.
  int TableIndex(const TIDSTable* table);
  // From nil the first table, else the one after table; with skip_deleted deleted ones are passed
  // over. False when there is none.
  bool NextTable(TIDSTable*& table, bool skip_deleted);

  // Appends a table for the file (its name the file's base name, the driver matching the file), its
  // columns read from the file; answers its number.
  int AddTable(std::string_view file_name);
  // One column record per column of the table's driver.
  void RebuildColumns(TIDSTable& table);
  // Appends a table over the column's values: the same file and driver, one unique column
  // "Наименование" reading the column's file column. Answers its number.
  int AddReferenceTable(TIDSTable& table, TIDSColumn& column);
  // Columns of other tables that refer to it lose the reference, attribute, unique flag and link
  // index for good; the record stays, marked deleted.
  void DeleteTable(int number);
  void RestoreTable(int number);

  void SetTableClass(TIDSTable& table, const TOMTypeAddr* addr);
  void BindColumn(TIDSColumn& column, const TOMAttrAddr* addr);
  void SetColumnReference(TIDSColumn& column, int table_number, int column_number);
  void UnbindColumn(TIDSColumn& column);
  // Flips the unique flag; a column made unique takes it from every other column of the table.
  void ToggleUnique(TIDSTable& table, TIDSColumn& column);
  static int UniqueColumn(TIDSTable& table) { return table.UniqueColumn(); }
  static int ColumnKind(TIDSColumn& column) { return column.Kind(); }

  // With a trailing separator (SetDataPath adds one); empty: "путь к данным не задан".
  const std::string& DataPath() const { return data_path_; }
  void SetDataPath(std::string_view path);
  bool Synchronized = false;
  std::function<void(TImportDataScheme& scheme)> OnSchemeChange;
  void NotifyChanged(bool reset_sync);
  bool CanSynchronize() const { return !data_path_.empty() && !Synchronized; }

  void ChildCreated(int32_t field_index, TObjMaker* child) override;

private:
  std::string data_path_;
};

// Helpers of the checks of scheme files from outside (the import's and the export's): field i of a
// NODE cell of the blob, nil when absent or when the node is no record; the value a value cell
// makes, nil when it is none or making it fails.
PCell SchemeField(const PObj obj, const PCell node, int i);
std::unique_ptr<TCustomValue> SchemeCellValue(const PCell cell);

// The checks of LoadFromFile over a blob from outside: raises "Файл схемы импорта \"<file>\"
// поврежден: <what>".
void ValidateImportScheme(const PObj obj, const std::string& file_name);

}  // namespace qx
