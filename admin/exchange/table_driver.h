// Table drivers: one interface to tabular files for the data import and export. A table is a file
// with named columns and rows of cells. Each file format is a driver class; the classes sit in a
// registry and are made by class. A driver works on one file in one of two modes:
//   create mode (0): write a new file, columns first, then rows one by one (SetRowValue, PostRow);
//     the first PostRow creates the file, so a table without rows leaves no file;
//   read mode (1): SetFileName opens the file: the columns come from its header, rows are read on
//     demand (SetCurrentRow) into the row record through an index of row start offsets. Drivers on
//     the same file share one offset list (index_lists.h): only the first one scans the file.
//
// Formats:
//   "tbl": packed object blobs back to back, nothing before, between or after them. The first is
//     the header, field i a record (field 1 STR column name, field 2 INT type code) for column
//     i-1; every further blob is one row, field i the cell of column i-1 as it was set. Every
//     blob begins with its cell header, whose low 24 bits give its whole length.
//   "txt": code page 1251 text, no byte-order mark. Line 1 holds the column names, each further
//     line a row, the values separated by one TAB and ended by CR LF; no quoting. Reading takes
//     CR LF, LF or CR line ends and skips blank lines. Cells hold STR text (UTF-8 through
//     CellToStr). A TAB, CR or LF inside a value or a column name would split it when read back:
//     the writer puts a blank in its place and counts them (ReplacedChars).
//
// Files from outside are checked before they are trusted: a damaged "tbl" file raises "Таблица
// \"<file>\" повреждена: <what>", never reads outside its blobs. Row offsets are 64-bit.
//
// The unit owns the log channel "TableDriver". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/exchange/index_lists.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace qx {

class TCustomTableDriver;
class TReadFileStream;

constexpr uint8_t kTableCreateMode = 0;
constexpr uint8_t kTableReadMode = 1;

// The class of a driver, answered without an instance. The caption is the driver's persistent name:
// import and export schemes store it.
struct TTableDriverMeta {
  const char* ClassName;
  const char* Caption;
  const char* Description;
  // Separated by ";"; the first is the default extension.
  const char* Extensions;
  std::unique_ptr<TCustomTableDriver> (*Create)();

  // "." and the first extension; empty without extensions.
  std::string DefaultExtension() const;
  // The extension of the file name (with its dot), in lower case, equals DefaultExtension.
  bool MatchesFile(std::string_view file_name) const;
};
using TTableDriverClass = const TTableDriverMeta*;

// --- the registry ---

void RegisterTableDriver(TTableDriverClass cls);
// The first registered class whose caption equals caption (exact comparison); nil when none.
TTableDriverClass FindTableDriver(std::string_view caption);
// The first registered class that MatchesFile; nil when none.
TTableDriverClass FindTableDriverForFile(std::string_view file_name);
const std::vector<TTableDriverClass>& TableDrivers();

// The unit's initialization registers the "tbl" driver, then the "txt" one; its finalization
// empties the registry and frees the shared index lists.
void TableDriverInitialize();
void TableDriverFinalize();

class TTDColumn : public TObject {
public:
  std::string Name;
  int32_t TypeCode = 0;  // written into "tbl" headers
};

class TCustomTableDriver : public TObject {
public:
  TCustomTableDriver();
  // Closes the table. A driver class that overrides DoClose closes in its own destructor too.
  ~TCustomTableDriver() override;
  TCustomTableDriver(const TCustomTableDriver&) = delete;
  TCustomTableDriver& operator=(const TCustomTableDriver&) = delete;

  static const TTableDriverMeta& Class();
  virtual TTableDriverClass ClassType() const { return &Class(); }
  std::string DriverCaption() const { return ClassType()->Caption; }

  const std::string& FileName() const { return file_name_; }
  // Nothing when unchanged. In create mode after the table was created raises "Нельзя изменять
  // имя файла, т.к. таблица уже создана"; in read mode the table open on the old name is closed and
  // the new one opened.
  void SetFileName(std::string_view name);
  uint8_t Mode() const { return mode_; }
  // Switching to read mode with a file name set opens the table.
  void SetMode(uint8_t mode);
  // "Недопустимый режим" outside read mode. A failed open leaves the table closed.
  void OpenTable();
  // Closes the file, frees the columns, releases the row index, clears the created flag.
  void CloseTable();
  // "Необходим режим создания" outside create mode, "Повторное создание" when created already.
  void CreateTable();
  bool Created() const { return created_; }

  TTDColumn& AddColumn();
  void ClearColumns() { columns_.clear(); }
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // 0-based; nil outside the columns.
  TTDColumn* GetColumn(int index) const;

  // Create mode ("Необходим режим создания" otherwise): the cell (taken over) as field column+1 of
  // the row record.
  void SetRowValue(int column, PCell cell);
  // The cell of field column+1 of the row record (the record's); nil when there is none.
  PCell GetRowValue(int column) const;
  TObjMaker& RowRecord();
  // Creates the table when not yet created, writes the row record and frees it.
  void PostRow();

  int RowCount() const { return row_index_ == nullptr ? 0 : row_index_->Count(); }
  // 0-based; outside the rows raises EListError.
  int64_t RowOffset(int row) const;
  void AddRowOffset(int64_t offset);
  // Acquires the row index when absent; true when another driver had made it already.
  bool RowIndexReady();
  // Reads the row into the row record unless it is the current row. A read through the column
  // filter fills one field only, so it leaves no current row: the next read of the row reads it
  // whole. A failed read leaves no current row.
  void SetCurrentRow(int row);
  int CurrentRow() const { return current_row_; }
  // -1 reads all columns; a column number c makes reads fill field c+1 only.
  int ColumnFilter() const { return column_filter_; }
  void SetColumnFilter(int column) { column_filter_ = column; }

  // The file name without folder and extension.
  std::string TableName() const;
  // SetFileName with the same folder and extension and the new base name.
  void RenameTable(std::string_view name);

protected:
  virtual void DoCreateTable() {}
  virtual void DoOpen() {}
  virtual void DoClose() {}
  virtual void DoWriteRow() {}
  virtual void DoReadRow(int) {}

  // "Таблица \"<file>\" повреждена: <what>".
  [[noreturn]] void RaiseDamaged(const std::string& what) const;

private:
  std::string file_name_;
  std::vector<std::unique_ptr<TTDColumn>> columns_;
  uint8_t mode_ = kTableCreateMode;
  bool created_ = false;
  bool opened_ = false;
  std::unique_ptr<TObjMaker> row_record_;
  TCustomIndexList* row_index_ = nullptr;  // shared, held
  bool row_index_existed_ = false;
  int current_row_ = -1;
  int column_filter_ = -1;
};

// "tbl": the system's own structured format.
class TBaseTableDriver : public TCustomTableDriver {
public:
  TBaseTableDriver() = default;
  ~TBaseTableDriver() override;

  static const TTableDriverMeta& Class();
  TTableDriverClass ClassType() const override { return &Class(); }

protected:
  void DoCreateTable() override;
  void DoOpen() override;
  void DoClose() override;
  void DoWriteRow() override;
  // Reads the whole row blob, whatever the column filter says.
  void DoReadRow(int row) override;

private:
  void WriteObj(PObj obj);
  // The length in the header of the blob that begins at offset, checked against the file.
  int32_t BlobLengthAt(int64_t offset);
  // The validated blob that begins at offset.
  PObj ReadBlobAt(int64_t offset);

  std::unique_ptr<TFileStream> stream_;
  int64_t size_ = 0;
};

// "txt": text, one row a line.
class TTextTableDriver : public TCustomTableDriver {
public:
  TTextTableDriver();
  ~TTextTableDriver() override;

  static const TTableDriverMeta& Class();
  TTableDriverClass ClassType() const override { return &Class(); }

  // The TABs, CRs and LFs written as blanks since the table was created.
  int64_t ReplacedChars() const { return replaced_chars_; }

protected:
  void DoCreateTable() override;
  // "Файл %s не найден" when the file is missing. An empty file has no columns and no rows.
  void DoOpen() override;
  void DoClose() override;
  // Every value must be a STR cell (CellToStr's error otherwise); a missing cell writes "".
  void DoWriteRow() override;
  void DoReadRow(int row) override;

private:
  // The code page 1251 bytes of text with TAB, CR and LF made blanks, counted.
  void AppendClean(std::string& line, std::string_view cp1251);

  std::unique_ptr<TFileStream> write_stream_;
  std::unique_ptr<TReadFileStream> read_stream_;
  int64_t replaced_chars_ = 0;
  std::string line_;  // the line read last, kept for its buffer
};

// A key index over one column of a table: the row numbers in the order of the column's cells. It
// reads its keys through a driver of its own on the same file (the row offsets shared), so it
// outlives whichever driver asked for it.
class TDriverIndexList : public TCustomIndexList {
public:
  static const TIndexListMeta& Class();
  TIndexListClass ClassType() const override { return &Class(); }

  // Opens the list's own driver, of the class of driver and on its file, and sets the column.
  void SetSource(const TCustomTableDriver& driver, int column);
  TCustomTableDriver* Driver() const { return driver_.get(); }
  int Column() const { return column_; }

  int KeyCount() override;
  PCell KeyAt(int row) override;

private:
  std::unique_ptr<TCustomTableDriver> driver_;
  int column_ = 0;
};

// The shared index of a column under the name "<FileName>:<column>:<1 or 0>": built by the call
// that made it (each row read decoding only that column), else answered as it is. A failed build
// releases the list, so nothing stays registered, and the error passes on. The caller releases the
// result with ReleaseIndexList.
TDriverIndexList* GetColumnIndex(const TCustomTableDriver& driver, int column, bool unique,
                                 std::function<void(TCustomIndexList& list, int row, int row_count)> progress = {});

}  // namespace qx
