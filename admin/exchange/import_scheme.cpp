/*
 * Keeps an import scheme as one blob of tables and columns and gives access to the rows of the
 * data files behind it. A table reaches its file through the scheme's data path: a driver reads
 * the file, a virtual list puts rows added in memory behind the file's rows, and an optional
 * unique index renumbers them for readers. Decisions about rows are kept apart, under the same row
 * numbers. Rows need a data path, and setting a new one drops drivers, lists and indexes. A loaded
 * scheme is checked before it replaces the present one.
 */
#include "admin/exchange/import_scheme.h"

#include <algorithm>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "model/atoms/value_cells.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

// --- TRowState ---

void TRowState::CheckWrite() const {
  // Runs first in each setter below, so a refused write leaves the state unchanged.
  if (read_only_) RaiseError("Допустимо только чтение");
}

void TRowState::SetRowAction(uint8_t action) {
  CheckWrite();
  row_action_ = action;
}

void TRowState::SetObject(uint32_t ido) {
  CheckWrite();
  object_ = ido;
}

void TRowState::SetImportedObject(uint32_t ido) {
  CheckWrite();
  imported_object_ = ido;
}

// The new value replaces the whole mask; to add one flag a caller has to combine it with the
// present ones.
void TRowState::SetFlags(uint8_t flags) {
  CheckWrite();
  flags_ = flags;
}

void TRowState::SetErrorDescription(std::string text) {
  CheckWrite();
  error_description_ = std::move(text);
}

void TRowState::SetServerError(std::string text) {
  CheckWrite();
  server_error_ = std::move(text);
}

// Columns count from 1. A column outside the stored range answers 0, so "never written" and "no
// flags" read the same.
uint32_t TRowState::CellFlags(int column) const {
  if (column < 1 || column > static_cast<int>(cell_flags_.size())) return 0;
  return cell_flags_[static_cast<size_t>(column - 1)];
}

void TRowState::SetCellFlags(int column, uint32_t flags) {
  CheckWrite();
  if (column < 1) RaiseListIndexError(column);
  // Grows only as far as the highest column written: with two entries, a write to column 4 resizes
  // to four, leaves column 3 at 0 and stores at index 3.
  if (column > static_cast<int>(cell_flags_.size())) cell_flags_.resize(static_cast<size_t>(column), 0);
  cell_flags_[static_cast<size_t>(column - 1)] = flags;
}

// --- TRowStateList ---

void TRowStateList::Grow(int count) {
  // Never shrinks, so decisions survive a smaller row count. New slots are null and cost no state
  // object until EditState fills them.
  if (count > Count()) states_.resize(static_cast<size_t>(count));
}

TRowState* TRowStateList::Item(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  return states_[static_cast<size_t>(row)].get();
}

// Reading creates nothing: an untouched row and a row out of range both answer the one shared
// default state.
const TRowState& TRowStateList::StateOf(int row) const {
  const TRowState* state = Item(row);
  return state == nullptr ? default_ : *state;
}

// Creates the state on first use. Each state has its own allocation, so a reference answered here
// stays valid when the list grows later.
TRowState& TRowStateList::EditState(int row) {
  if (row < 0) RaiseListIndexError(row);
  Grow(row + 1);
  std::unique_ptr<TRowState>& state = states_[static_cast<size_t>(row)];
  if (!state) state = std::make_unique<TRowState>();
  return *state;
}

// --- TVirtualList ---

int TVirtualList::Count() const { return (driver_ == nullptr ? 0 : driver_->RowCount()) + AddedCount(); }

// Rows of the file come first, added rows after them: with 100 rows in the file, row 99 is the
// driver's last and row 101 is added_[1]. Out-of-range rows and columns answer null instead of
// raising.
PCell TVirtualList::GetListCell(int file_column, int row) {
  const int file_rows = driver_ == nullptr ? 0 : driver_->RowCount();
  if (row < 0 || file_column < 0) return nullptr;
  if (row < file_rows) {
    // The driver reads from its current row, so this call moves the driver's position and has to
    // come before GetRowValue.
    driver_->SetCurrentRow(row);
    return driver_->GetRowValue(file_column);
  }
  const size_t added = static_cast<size_t>(row - file_rows);
  if (added >= added_.size()) return nullptr;
  const std::vector<TCellHolder>& cells = added_[added];
  return static_cast<size_t>(file_column) < cells.size() ? cells[static_cast<size_t>(file_column)].get() : nullptr;
}

void TVirtualList::PutListCell(int file_column, int row, PCell cell) {
  // The cell is owned from the first line on, so the raises below release it and the caller must
  // not.
  TCellHolder held(cell);
  const int file_rows = driver_ == nullptr ? 0 : driver_->RowCount();
  if (row < file_rows) RaiseError("Запись в защищенную область списка запрещена");
  const size_t added = static_cast<size_t>(row - file_rows);
  if (added >= added_.size() || file_column < 0) RaiseListIndexError(row);
  std::vector<TCellHolder>& cells = added_[added];
  // An added row starts without cells and widens to the highest column written; the gaps stay
  // null.
  if (static_cast<size_t>(file_column) >= cells.size()) cells.resize(static_cast<size_t>(file_column) + 1);
  cells[static_cast<size_t>(file_column)] = std::move(held);
}

// Answers the new row's number in the joined count: with 100 file rows the first added row is 100
// + 1 - 1 = 100.
int TVirtualList::AddRow() {
  added_.emplace_back();
  return (driver_ == nullptr ? 0 : driver_->RowCount()) + AddedCount() - 1;
}

// --- TIDSColumn ---

TIDSColumn::~TIDSColumn() { ReleaseLinkIndex(); }

TOMAttrAddr* TIDSColumn::Attr() { return dynamic_cast<TOMAttrAddr*>(GetAddr(5)); }

// 0 is unbound, 1 an attribute without steps, 2 a reference to a table, 3 an attribute reached
// through at least one step. The table reference is tested first, so a column with both a
// reference and an address is of kind 2.
int TIDSColumn::Kind() {
  if (RefTable() != 0) return 2;
  if (GetCell(5) == nullptr) return 0;
  const TOMAttrAddr* attr = Attr();
  return attr != nullptr && attr->StepCount() > 0 ? 3 : 1;
}

// --- TIDSTable ---

TIDSTable::TIDSTable() { GetChildren().SetClass(5, MakerClassOf<TIDSColumn>); }

TIDSTable::~TIDSTable() { ReleaseRowList(); }

TOMTypeAddr* TIDSTable::ClassAddr() { return dynamic_cast<TOMTypeAddr*>(GetAddr(6)); }

TIDSColumn* TIDSTable::Column(int number) {
  if (number < 1 || number > ColumnCount()) RaiseListIndexError(number);
  return static_cast<TIDSColumn*>(GetChildren().Get(5, number));
}

// Number of the first column marked unique, 0 when there is none.
int TIDSTable::UniqueColumn() {
  for (int i = 1; i <= ColumnCount(); ++i)
    if (Column(i)->IsUnique()) return i;
  return 0;
}

std::string TIDSTable::DataFilePath() const {
  return (scheme_ == nullptr ? std::string() : scheme_->DataPath()) + FileName();
}

// Opened on first use and kept until ReleaseRowList. An empty caption answers null, while an
// unknown driver or a missing file raises.
TCustomTableDriver* TIDSTable::GetDriver() {
  if (driver_) return driver_.get();
  const std::string caption = DriverCaption();
  if (caption.empty()) return nullptr;
  TTableDriverClass cls = FindTableDriver(caption);
  if (cls == nullptr) RaiseErrorFmt("Драйвер таблиц \"%s\" не найден", caption);
  const std::string path = DataFilePath();
  if (!FileExists(path)) RaiseErrorFmt("файл [%s] не найден", path);
  std::unique_ptr<TCustomTableDriver> driver = cls->Create();
  driver->SetMode(kTableReadMode);
  driver->SetFileName(path);
  // Stored only after the file name was accepted; if a step above raises, the next call starts
  // afresh with a new driver.
  driver_ = std::move(driver);
  return driver_.get();
}

// Unlike GetDriver, a missing file is no error here: without a scheme, a data path or the file the
// answer is null, which RowCount turns into 0 rows.
TVirtualList* TIDSTable::RowList() {
  if (scheme_ == nullptr || scheme_->DataPath().empty()) return nullptr;
  if (!row_list_) {
    if (!FileExists(DataFilePath())) return nullptr;
    TCustomTableDriver* driver = GetDriver();
    if (driver == nullptr) return nullptr;
    row_list_ = std::make_unique<TVirtualList>(driver);
  }
  return row_list_.get();
}

// A positive answer is remembered and the disk is not asked again; a negative one is tested anew
// on each call.
bool TIDSTable::DataOpened() {
  if (!data_opened_ && scheme_ != nullptr && !scheme_->DataPath().empty() && FileExists(DataFilePath()))
    data_opened_ = true;
  return data_opened_;
}

int TIDSTable::RowCount() {
  if (!DataOpened()) return 0;
  // With the unique view on, row numbers are positions in the index, and its count replaces that
  // of the row list.
  if (UniqueViewActive()) return unique_index_->Count();
  TVirtualList* list = RowList();
  return list == nullptr ? 0 : list->Count();
}

PCell TIDSTable::TableCell(int column_index, int row) {
  if (column_index < 0 || column_index >= ColumnCount()) return nullptr;
  if (UniqueViewActive()) {
    if (row < 0 || row >= unique_index_->Count()) return nullptr;
    // Turns the position in the view into a row of the row list: if Item(3) is 17, view row 3
    // reads row 17.
    row = static_cast<int>(unique_index_->Item(row));
  }
  TVirtualList* list = RowList();
  if (list == nullptr) return nullptr;
  // column_index counts from 0 and Column from 1, hence the + 1. The file column is a separate
  // number, so scheme columns need not follow the file's order.
  return list->GetListCell(Column(column_index + 1)->FileColumn(), row);
}

std::string TIDSTable::CellText(int column_index, int row) {
  const PCell cell = TableCell(column_index, row);
  return cell == nullptr ? std::string() : CellToStr(cell);
}

void TIDSTable::PutTableCell(int column_index, int row, PCell cell) {
  TCellHolder held(cell);
  // Writing takes row list numbers. With the view on, a caller's number would be an index position
  // and could hit another row.
  if (UniqueViewActive()) RaiseError("В таблицу, основанную на сортировке нельзя писать");
  if (column_index < 0 || column_index >= ColumnCount()) RaiseListIndexError(column_index);
  TVirtualList* list = RowList();
  if (list == nullptr) RaiseError("путь к данным не задан");
  list->PutListCell(Column(column_index + 1)->FileColumn(), row, held.release());
}

int TIDSTable::AddRow() {
  TVirtualList* list = RowList();
  if (list == nullptr) RaiseError("путь к данным не задан");
  return list->AddRow();
}

// Does nothing when an index exists, so a rebuild needs ReleaseUniqueIndex first. The index is
// read from the driver, not the row list, so rows added in memory are not read here.
void TIDSTable::BuildUniqueIndex(const TIndexProgress& progress) {
  if (unique_index_ != nullptr) return;
  const int unique = UniqueColumn();
  if (unique == 0) return;
  TCustomTableDriver* driver = GetDriver();
  if (driver == nullptr) return;
  std::function<void(TCustomIndexList&, int, int)> told;
  if (progress) {
    const std::string caption = Format("Идет индексирование таблицы \"%s\"", Name());
    // Captures copies, so the callback does not depend on this call's locals. Without a progress
    // function, told stays empty.
    told = [progress, caption](TCustomIndexList&, int row, int count) { progress(caption, row, count); };
  }
  unique_index_ = GetColumnIndex(*driver, Column(unique)->FileColumn(), true, told);
}

TRowStateList& TIDSTable::RowStates() {
  if (!row_states_) row_states_ = std::make_unique<TRowStateList>();
  // Rows added after decisions were taken keep those decisions.
  row_states_->Grow(RowCount());
  return *row_states_;
}

const TRowState& TIDSTable::StateOf(int row) { return RowStates().StateOf(row); }

TRowState& TIDSTable::EditState(int row) { return RowStates().EditState(row); }

// The order matters: the row list holds a plain pointer to the driver this table owns, so it goes
// before the driver. Rows added in memory are lost with the list.
void TIDSTable::ReleaseRowList() {
  ReleaseUniqueIndex();
  row_list_.reset();
  driver_.reset();
}

// --- TImportDataScheme ---

TImportDataScheme::TImportDataScheme() : TObjMaker(ObjCreate(ctObject, 0), true) {
  GetChildren().SetClass(1, MakerClassOf<TIDSTable>);
}

TImportDataScheme::~TImportDataScheme() {
  // The tables' run-time state goes before the blob they view.
  ResetChildren();
}

// The back pointer gives a table its data path; without it RowList answers null.
void TImportDataScheme::ChildCreated(int32_t field_index, TObjMaker* child) {
  TObjMaker::ChildCreated(field_index, child);
  if (field_index == 1) static_cast<TIDSTable*>(child)->scheme_ = this;
}

void TImportDataScheme::LoadFromFile(const std::string& file_name) {
  TCellHolder bytes;
  try {
    bytes.reset(ObjLoadFromFile(file_name));
  } catch (const EQXException& e) {
    RaiseError(Format("Файл схемы импорта \"%s\" поврежден: %s", file_name, e.Message()));
  }
  if (bytes.get() == nullptr) RaiseError(Format("Файл схемы импорта \"%s\" поврежден: файл пуст", file_name));
  // Checked while the holder still owns the bytes: a damaged file raises here and the present
  // scheme stays as it was.
  ValidateImportScheme(bytes.get(), file_name);
  OwnsObj = true;
  SetObj(bytes.release());
  // The path belonged to the former scheme. Until SetDataPath is called the loaded tables have no
  // row list.
  data_path_.clear();
  Synchronized = false;
}

void TImportDataScheme::SaveToFile(const std::string& file_name) const { ObjSaveToFile(Obj(), file_name, true); }

TIDSTable* TImportDataScheme::TableByNumber(int number) {
  if (number < 1 || number > TableCount()) RaiseListIndexError(number);
  return static_cast<TIDSTable*>(GetChildren().Get(1, number));
}

// Compares by identity, not by name; null or a table of another scheme answers 0.
int TImportDataScheme::TableIndex(const TIDSTable* table) {
  if (table == nullptr) return 0;
  for (int i = 1; i <= TableCount(); ++i)
    if (TableByNumber(i) == table) return i;
  return 0;
}

// Start with null and pass the same variable on. With table 2 of 3 deleted and skip_deleted set,
// the walk gives 1, then 3, then false. On false the variable keeps its last table.
bool TImportDataScheme::NextTable(TIDSTable*& table, bool skip_deleted) {
  for (int i = table == nullptr ? 1 : TableIndex(table) + 1; i >= 1 && i <= TableCount(); ++i) {
    TIDSTable* next = TableByNumber(i);
    if (skip_deleted && next->IsDeleted()) continue;
    table = next;
    return true;
  }
  return false;
}

int TImportDataScheme::AddTable(std::string_view file_name) {
  const int number = TableCount() + 1;
  // Get is called directly because TableByNumber raises for a number beyond the count.
  TIDSTable* table = static_cast<TIDSTable*>(GetChildren().Get(1, number));
  table->PutStr(1, ExtractFileBaseName(file_name));
  table->PutInt(3, 0);
  // Only the part after the last separator is stored, so "in/goods.dbf" becomes "goods.dbf". The
  // file is then looked for under the data path, not in the folder given here.
  const size_t slash = file_name.find_last_of("/\\");
  table->PutStr(4, slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
  // Has to precede RebuildColumns, which finds its driver by this caption. Without a matching
  // driver the table gets no columns.
  if (TTableDriverClass cls = FindTableDriverForFile(file_name)) table->PutStr(2, cls->Caption);
  RebuildColumns(*table);
  NotifyChanged(true);
  return number;
}

// Starts from nothing: bindings, references and the unique mark of the old columns are lost, and
// without a driver the table is left with no columns.
void TImportDataScheme::RebuildColumns(TIDSTable& table) {
  table.DeleteField(5);
  TCustomTableDriver* driver = table.GetDriver();
  if (driver == nullptr) return;
  for (int i = 0; i < driver->ColumnCount(); ++i) {
    // The two levels direct the writes below into entry i + 1 of the column list. Field 1 of the
    // table itself is its name, which PutStr would otherwise overwrite.
    TMakerLevel list(table, 5);
    TMakerLevel column(table, i + 1);
    table.PutStr(1, driver->GetColumn(i)->Name);
    table.PutInt(2, i);
  }
}

// Makes a second table over the same file whose single, unique column reads the given column's
// file column. The column itself is not changed; linking it takes SetColumnReference with the
// answered number and column 1.
int TImportDataScheme::AddReferenceTable(TIDSTable& table, TIDSColumn& column) {
  const std::string name = column.Name();
  const std::string caption = table.DriverCaption();
  const std::string file = table.FileName();
  const int32_t file_column = column.FileColumn();
  const int number = TableCount() + 1;
  TIDSTable* made = static_cast<TIDSTable*>(GetChildren().Get(1, number));
  made->PutStr(1, name);
  made->PutStr(2, caption);
  made->PutInt(3, 0);
  made->PutStr(4, file);
  {
    TMakerLevel list(*made, 5);
    TMakerLevel first(*made, 1);
    made->PutStr(1, "Наименование");
    made->PutInt(2, file_column);
    made->PutBool(6, true);
  }
  NotifyChanged(true);
  return number;
}

// The table is only marked, so the numbers of the other tables, and the references that use them,
// stay valid. Columns of live tables that refer to it become unbound and lose their unique mark;
// RestoreTable does not bring those references back.
void TImportDataScheme::DeleteTable(int number) {
  TIDSTable* deleted = TableByNumber(number);
  TIDSTable* table = nullptr;
  while (NextTable(table, true)) {
    if (table == deleted) continue;
    for (int i = 1; i <= table->ColumnCount(); ++i) {
      TIDSColumn* column = table->Column(i);
      if (column->Kind() != 2 || column->RefTable() != number) continue;
      column->DeleteField(3);
      column->DeleteField(4);
      column->PutAddr(5, nullptr);
      column->DeleteField(6);
      column->ReleaseLinkIndex();
    }
  }
  deleted->PutBool(7, true);
  NotifyChanged(true);
}

void TImportDataScheme::RestoreTable(int number) {
  TIDSTable* table = TableByNumber(number);
  if (!table->IsDeleted()) return;
  table->DeleteField(7);
  NotifyChanged(true);
}

// Does not call NotifyChanged, nor do the column setters below; a caller that wants Synchronized
// cleared has to call it.
void TImportDataScheme::SetTableClass(TIDSTable& table, const TOMTypeAddr* addr) { table.PutAddr(6, addr); }

// Leaves a table reference in place, so such a column stays of kind 2 and now carries an attribute
// as well.
void TImportDataScheme::BindColumn(TIDSColumn& column, const TOMAttrAddr* addr) { column.PutAddr(5, addr); }

// Clears the attribute, so for a reference column with an attribute BindColumn has to come after
// this call.
void TImportDataScheme::SetColumnReference(TIDSColumn& column, int table_number, int column_number) {
  column.PutInt(3, table_number);
  column.PutInt(4, column_number);
  column.PutAddr(5, nullptr);
}

void TImportDataScheme::UnbindColumn(TIDSColumn& column) {
  if (column.Kind() == 0) return;
  column.PutAddr(5, nullptr);
  column.DeleteField(3);
  column.DeleteField(4);
}

// Setting the mark takes it from the table's other columns, so one column at most keeps it;
// clearing it touches no other column.
void TImportDataScheme::ToggleUnique(TIDSTable& table, TIDSColumn& column) {
  const bool unique = !column.IsUnique();
  if (unique)
    column.PutBool(6, true);
  else
    column.DeleteField(6);
  column.ReleaseLinkIndex();
  if (!unique) return;
  for (int i = 1; i <= table.ColumnCount(); ++i) {
    TIDSColumn* other = table.Column(i);
    if (other == &column) continue;
    other->DeleteField(6);
    other->ReleaseLinkIndex();
  }
}

void TImportDataScheme::SetDataPath(std::string_view path) {
  // The tables' files are the folder's name joined to theirs.
  data_path_ = path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
  // Open drivers and indexes still belong to files of the former folder, so they are dropped and
  // reopened on demand.
  for (int i = 1; i <= TableCount(); ++i) TableByNumber(i)->ReleaseRowList();
  NotifyChanged(true);
}

// Synchronized is cleared before the callback, so the listener already sees the new state. With
// false, the listener is told and the synchronisation stands.
void TImportDataScheme::NotifyChanged(bool reset_sync) {
  if (reset_sync) Synchronized = false;
  if (OnSchemeChange) OnSchemeChange(*this);
}

// --- checking a scheme from outside ---

namespace {

// Walks the blob from the root down and raises at the first field of a wrong type, size or range,
// naming its place. Most fields may be absent, but a listed table or column must be a node. It
// keeps a reference to the file name and so must not outlive it.
class TSchemeCheck {
public:
  TSchemeCheck(const PObj obj, const std::string& file_name) : obj_(obj), file_name_(file_name) {}

  void Run() {
    const PCell root = ObjRoot(obj_);
    if (root != nullptr && CellType(root) != ctNode) Fail("корень схемы");
    const PCell tables = Field(root, 1);
    NeedNode(tables, "список таблиц");
    // Set before the first table is checked, because references are tested against it; table 1 of
    // 3 may thus refer forward to table 3.
    table_count_ = tables == nullptr ? 0 : NodeCount(tables);
    for (int t = 1; t <= table_count_; ++t) Table(t, Field(tables, t));
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    RaiseError(Format("Файл схемы импорта \"%s\" поврежден: %s", file_name_, what));
  }

  PCell Field(const PCell node, int i) const { return SchemeField(obj_, node, i); }

  void NeedNode(const PCell cell, const std::string& what) const {
    if (cell != nullptr && CellType(cell) != ctNode) Fail(what);
  }
  // An absent cell passes. A negative data_size leaves the size unchecked, as for strings.
  void NeedType(const PCell cell, uint8_t type, int32_t data_size, const std::string& what) const {
    if (cell == nullptr) return;
    if (CellType(cell) != type || (data_size >= 0 && CellDataSize(cell) != data_size)) Fail(what);
  }
  // Reads four bytes without looking at type or size, so NeedType with ctInt and 4 has to run on
  // the cell first.
  int32_t IntOf(const PCell cell) const { return cell == nullptr ? 0 : static_cast<int32_t>(GetLE32(CellData(cell))); }

  // A value cell that makes an address of the class T.
  template <class T>
  void NeedAddr(const PCell cell, const std::string& what) const {
    if (cell == nullptr) return;
    // The temporary value lives until the end of this condition, long enough for the cast. A value
    // that cannot be made arrives as null and fails too.
    if (dynamic_cast<T*>(SchemeCellValue(cell).get()) == nullptr) Fail(what);
  }

  void Table(int t, const PCell table) {
    const std::string where = Format("таблица %d", t);
    if (table == nullptr || CellType(table) != ctNode) Fail(where);
    NeedType(Field(table, 1), ctStr, -1, where + ", имя");
    NeedType(Field(table, 2), ctStr, -1, where + ", драйвер");
    NeedType(Field(table, 3), ctInt, 4, where + ", поле 3");
    const PCell file = Field(table, 4);
    NeedType(file, ctStr, -1, where + ", имя файла");
    // The data path is the only folder a scheme may read from.
    const std::string name = CellToStr(file);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
      Fail(where + ", имя файла");
    const PCell columns = Field(table, 5);
    NeedNode(columns, where + ", колонки");
    NeedAddr<TOMTypeAddr>(Field(table, 6), where + ", класс");
    NeedType(Field(table, 7), ctBool, 4, where + ", признак удаления");
    const int count = columns == nullptr ? 0 : NodeCount(columns);
    for (int c = 1; c <= count; ++c) Column(where, c, Field(columns, c));
  }

  void Column(const std::string& table, int c, const PCell column) {
    const std::string where = Format("%s, колонка %d", table, c);
    if (column == nullptr || CellType(column) != ctNode) Fail(where);
    NeedType(Field(column, 1), ctStr, -1, where + ", имя");
    const PCell file_column = Field(column, 2);
    NeedType(file_column, ctInt, 4, where + ", колонка файла");
    if (IntOf(file_column) < 0) Fail(where + ", колонка файла");
    const PCell ref_table = Field(column, 3);
    NeedType(ref_table, ctInt, 4, where + ", ссылка на таблицу");
    // 0 means no reference, so the valid range is 0 to the table count.
    if (IntOf(ref_table) < 0 || IntOf(ref_table) > table_count_) Fail(where + ", ссылка на таблицу");
    const PCell ref_column = Field(column, 4);
    NeedType(ref_column, ctInt, 4, where + ", ссылка на колонку");
    if (IntOf(ref_column) < 0) Fail(where + ", ссылка на колонку");
    NeedAddr<TOMAttrAddr>(Field(column, 5), where + ", атрибут");
    NeedType(Field(column, 6), ctBool, 4, where + ", признак уникальности");
  }

  const PObj obj_;
  const std::string& file_name_;
  int table_count_ = 0;
};

}  // namespace

void ValidateImportScheme(const PObj obj, const std::string& file_name) { TSchemeCheck(obj, file_name).Run(); }

// Answers null for a null node, a cell that is no node or a number out of range, so lookups can be
// chained without tests between them.
PCell SchemeField(const PObj obj, const PCell node, int i) {
  if (node == nullptr || CellType(node) != ctNode || i < 1 || i > NodeCount(node)) return nullptr;
  // Fields count from 1 and each entry takes four bytes after the node's first four: field 1 is
  // read at offset 4, field 3 at offset 12. The entry is what ObjPtrAt turns into the cell.
  return ObjPtrAt(obj, static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(node) + 4 * static_cast<size_t>(i))));
}

// A value cell that cannot be decoded answers null instead of raising, which lets the check report
// the damaged place in its own words.
std::unique_ptr<TCustomValue> SchemeCellValue(const PCell cell) {
  if (cell == nullptr || CellType(cell) != ctValue) return nullptr;
  try {
    return CreateValueFromCell(cell);
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace qx
