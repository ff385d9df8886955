#include "admin/exchange/table_driver.h"

#include <algorithm>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

std::vector<TTableDriverClass>& Drivers() {
  static std::vector<TTableDriverClass> drivers;
  return drivers;
}

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The extension of a file name with its dot; empty when the name part has none.
std::string ExtensionOf(std::string_view file_name) {
  const size_t slash = file_name.find_last_of("/\\");
  const size_t dot = file_name.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
  return std::string(file_name.substr(dot));
}

// The smallest blob: its cell header, the root offset and the empty info cell.
constexpr int32_t kMinBlobSize = 12;

}  // namespace

// --- the class records and the registry ---

std::string TTableDriverMeta::DefaultExtension() const {
  const std::string_view list = Extensions == nullptr ? std::string_view() : std::string_view(Extensions);
  const std::string_view first = list.substr(0, list.find(';'));
  return first.empty() ? std::string() : "." + std::string(first);
}

bool TTableDriverMeta::MatchesFile(std::string_view file_name) const {
  const std::string ext = DefaultExtension();
  return !ext.empty() && LowerAscii(ExtensionOf(file_name)) == ext;
}

void RegisterTableDriver(TTableDriverClass cls) { Drivers().push_back(cls); }

TTableDriverClass FindTableDriver(std::string_view caption) {
  for (TTableDriverClass cls : Drivers())
    if (caption == cls->Caption) return cls;
  return nullptr;
}

TTableDriverClass FindTableDriverForFile(std::string_view file_name) {
  for (TTableDriverClass cls : Drivers())
    if (cls->MatchesFile(file_name)) return cls;
  return nullptr;
}

const std::vector<TTableDriverClass>& TableDrivers() { return Drivers(); }

void TableDriverInitialize() {
  RegisterTableDriver(&TBaseTableDriver::Class());
  RegisterTableDriver(&TTextTableDriver::Class());
}

void TableDriverFinalize() {
  Drivers().clear();
  FreeIndexLists();
}

// --- TCustomTableDriver ---

const TTableDriverMeta& TCustomTableDriver::Class() {
  static const TTableDriverMeta meta{"TCustomTableDriver", "TCustomTableDriver", "TCustomTableDriver", "",
                                     [] { return std::make_unique<TCustomTableDriver>(); }};
  return meta;
}

TCustomTableDriver::TCustomTableDriver() = default;

TCustomTableDriver::~TCustomTableDriver() { CloseTable(); }

void TCustomTableDriver::SetFileName(std::string_view name) {
  if (name == file_name_) return;
  if (mode_ == kTableCreateMode && created_) RaiseError("Нельзя изменять имя файла, т.к. таблица уже создана");
  // The table open on the old name would otherwise keep its columns and rows under the new one.
  if (mode_ == kTableReadMode && opened_) CloseTable();
  file_name_ = std::string(name);
  if (mode_ == kTableReadMode) OpenTable();
}

void TCustomTableDriver::SetMode(uint8_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  if (mode_ == kTableReadMode && !file_name_.empty()) OpenTable();
}

void TCustomTableDriver::OpenTable() {
  if (mode_ != kTableReadMode) RaiseError("Недопустимый режим");
  opened_ = true;
  try {
    DoOpen();
  } catch (...) {
    // Half-read columns and a half-built offset list that other drivers would take for done.
    CloseTable();
    throw;
  }
}

void TCustomTableDriver::CloseTable() {
  DoClose();
  columns_.clear();
  ReleaseIndexList(row_index_);
  row_index_existed_ = false;
  created_ = false;
  opened_ = false;
  current_row_ = -1;
}

void TCustomTableDriver::CreateTable() {
  if (mode_ != kTableCreateMode) RaiseError("Необходим режим создания");
  if (created_) RaiseError("Повторное создание");
  DoCreateTable();
  created_ = true;
}

TTDColumn& TCustomTableDriver::AddColumn() {
  columns_.push_back(std::make_unique<TTDColumn>());
  return *columns_.back();
}

TTDColumn* TCustomTableDriver::GetColumn(int index) const {
  if (index < 0 || index >= ColumnCount()) return nullptr;
  return columns_[static_cast<size_t>(index)].get();
}

void TCustomTableDriver::SetRowValue(int column, PCell cell) {
  TCellHolder held(cell);
  if (mode_ != kTableCreateMode) RaiseError("Необходим режим создания");
  RowRecord().PutCell(column + 1, held.release());
}

PCell TCustomTableDriver::GetRowValue(int column) const {
  if (!row_record_ || column < 0) return nullptr;
  return row_record_->GetCell(column + 1);
}

TObjMaker& TCustomTableDriver::RowRecord() {
  if (!row_record_) row_record_ = std::make_unique<TObjMaker>(ObjCreate(ctObject, 0), true);
  return *row_record_;
}

void TCustomTableDriver::PostRow() {
  if (!created_) CreateTable();
  RowRecord();
  DoWriteRow();
  row_record_.reset();
}

int64_t TCustomTableDriver::RowOffset(int row) const {
  if (row_index_ == nullptr) RaiseListIndexError(row);
  return row_index_->Item(row);
}

void TCustomTableDriver::AddRowOffset(int64_t offset) {
  RowIndexReady();
  row_index_->Add(offset);
}

bool TCustomTableDriver::RowIndexReady() {
  if (row_index_ == nullptr) {
    bool created = false;
    row_index_ = AcquireIndexList(file_name_, &TSimpleIndexList::Class(), created);
    row_index_existed_ = !created;
  }
  return row_index_existed_;
}

void TCustomTableDriver::SetCurrentRow(int row) {
  if (row == current_row_) return;
  current_row_ = -1;
  DoReadRow(row);
  if (column_filter_ == -1) current_row_ = row;
}

std::string TCustomTableDriver::TableName() const { return ExtractFileBaseName(file_name_); }

void TCustomTableDriver::RenameTable(std::string_view name) {
  const size_t slash = file_name_.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : file_name_.substr(0, slash);
  const std::string base = file_name_.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = base.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
  SetFileName(folder.empty() ? std::string(name) + ext : folder + "/" + std::string(name) + ext);
}

void TCustomTableDriver::RaiseDamaged(const std::string& what) const {
  RaiseError(Format("Таблица \"%s\" повреждена: %s", file_name_, what));
}

// --- TBaseTableDriver ("tbl") ---

const TTableDriverMeta& TBaseTableDriver::Class() {
  static const TTableDriverMeta meta{
      "TBaseTableDriver", "Формат данных Quorvantis", "Внутренний структурированный формат данных Quorvantis", "tbl",
      [] { return std::unique_ptr<TCustomTableDriver>(std::make_unique<TBaseTableDriver>()); }};
  return meta;
}

TBaseTableDriver::~TBaseTableDriver() { CloseTable(); }

void TBaseTableDriver::WriteObj(PObj obj) {
  TObjHolder copy(ObjCopy(obj));
  stream_->WriteBuffer(copy.get(), ObjSize(copy.get()));
}

void TBaseTableDriver::DoCreateTable() {
  stream_ = std::make_unique<TFileStream>(FileName(), fmCreate);
  try {
    TObjMaker header = TObjMaker::CreateNew();
    for (int i = 0; i < ColumnCount(); ++i) {
      TMakerLevel level(header, i + 1);
      header.PutStr(1, GetColumn(i)->Name);
      header.PutInt(2, GetColumn(i)->TypeCode);
    }
    WriteObj(header.Obj());
  } catch (...) {
    stream_.reset();
    throw;
  }
}

void TBaseTableDriver::DoWriteRow() { WriteObj(RowRecord().Obj()); }

int32_t TBaseTableDriver::BlobLengthAt(int64_t offset) {
  if (offset < 0 || size_ - offset < 4)
    RaiseDamaged(Format("неполный блок по смещению %d", static_cast<long long>(offset)));
  uint8_t head[4];
  stream_->Seek(offset, soBeginning);
  stream_->ReadBuffer(head, 4);
  const uint32_t word = GetLE32(head);
  const int32_t total = static_cast<int32_t>(word & 0xFFFFFF);
  if ((word >> 24) != ctObject || total < kMinBlobSize || total > size_ - offset)
    RaiseDamaged(Format("неверный блок по смещению %d", static_cast<long long>(offset)));
  return total;
}

PObj TBaseTableDriver::ReadBlobAt(int64_t offset) {
  const int32_t total = BlobLengthAt(offset);
  TCellHolder bytes(CellCreate(ctObject, nullptr, total - 4));
  stream_->ReadBuffer(CellData(bytes.get()), total - 4);
  try {
    ObjValidate(bytes.get());
  } catch (const Exception& e) {
    RaiseDamaged(Format("блок по смещению %d: %s", static_cast<long long>(offset), e.Message()));
  }
  return bytes.release();
}

void TBaseTableDriver::DoOpen() {
  if (!FileExists(FileName())) RaiseErrorFmt("Файл %s не найден", FileName());
  stream_ = std::make_unique<TFileStream>(FileName(), fmOpenRead | fmShareDenyWrite);
  size_ = stream_->Size();
  TObjMaker header = TObjMaker::CreateOn(ReadBlobAt(0), true);
  const int32_t count = header.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel level(header, i);
    const PCell name = header.GetCell(1);
    const PCell type = header.GetCell(2);
    if ((header.GetCell(0) != nullptr && !header.IsNode(0)) || (name != nullptr && CellType(name) != ctStr) ||
        (type != nullptr && (CellType(type) != ctInt || CellDataSize(type) != 4)))
      RaiseDamaged(Format("описание колонки %d", i));
    TTDColumn& column = AddColumn();
    column.Name = CellToStr(name);
    column.TypeCode = type == nullptr ? 0 : CellToInt(type);
  }
  if (RowIndexReady()) return;
  // Each row blob is stepped over by the length in its header.
  int64_t offset = CellSize(header.Obj());
  while (offset < size_) {
    const int32_t total = BlobLengthAt(offset);
    AddRowOffset(offset);
    offset += total;
  }
}

void TBaseTableDriver::DoClose() {
  stream_.reset();
  size_ = 0;
}

void TBaseTableDriver::DoReadRow(int row) {
  const int64_t offset = RowOffset(row);
  if (!stream_) RaiseError("Недопустимый режим");
  TObjMaker& record = RowRecord();
  record.OwnsObj = true;
  record.SetObj(ReadBlobAt(offset));
}

// --- TTextTableDriver ("txt") ---

const TTableDriverMeta& TTextTableDriver::Class() {
  static const TTableDriverMeta meta{
      "TTextTableDriver", "Таблица в текстовом виде",
      "Данные в текстовом виде, разделенные пробелами или другими символами", "txt",
      [] { return std::unique_ptr<TCustomTableDriver>(std::make_unique<TTextTableDriver>()); }};
  return meta;
}

TTextTableDriver::TTextTableDriver() = default;

TTextTableDriver::~TTextTableDriver() { CloseTable(); }

void TTextTableDriver::AppendClean(std::string& line, std::string_view cp1251) {
  const size_t start = line.size();
  line.append(cp1251);
  for (size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\t' || line[i] == '\r' || line[i] == '\n') {
      line[i] = ' ';
      ++replaced_chars_;
    }
  }
}

void TTextTableDriver::DoCreateTable() {
  replaced_chars_ = 0;
  write_stream_ = std::make_unique<TFileStream>(FileName(), fmCreate);
  std::string line;
  for (int i = 0; i < ColumnCount(); ++i) {
    if (i > 0) line += '\t';
    AppendClean(line, Utf8ToCp1251(GetColumn(i)->Name));
  }
  line += "\r\n";
  write_stream_->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

void TTextTableDriver::DoWriteRow() {
  std::string line;
  TObjMaker& record = RowRecord();
  for (int i = 0; i < ColumnCount(); ++i) {
    if (i > 0) line += '\t';
    AppendClean(line, CellToStrRaw(record.GetCell(i + 1)));
  }
  line += "\r\n";
  write_stream_->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

namespace {

// The next TAB-separated field of line from pos, pos moved past its TAB; false past the end.
bool NextField(const std::string& line, size_t& pos, std::string_view& field) {
  if (pos >= line.size()) return false;
  size_t end = line.find('\t', pos);
  if (end == std::string::npos) end = line.size();
  field = std::string_view(line).substr(pos, end - pos);
  pos = end + 1;
  return true;
}

}  // namespace

void TTextTableDriver::DoOpen() {
  if (!FileExists(FileName())) RaiseErrorFmt("Файл %s не найден", FileName());
  if (FileSize(FileName()) == 0) {
    RowIndexReady();
    return;
  }
  read_stream_ = std::make_unique<TReadFileStream>(FileName());
  if (read_stream_->ReadLine(line_)) {
    size_t pos = 0;
    std::string_view field;
    while (NextField(line_, pos, field)) AddColumn().Name = Cp1251ToUtf8(field);
  }
  if (RowIndexReady()) return;
  int64_t position = read_stream_->Position();
  while (read_stream_->ReadLine(line_)) {
    AddRowOffset(position);
    position = read_stream_->Position();
  }
}

void TTextTableDriver::DoClose() {
  write_stream_.reset();
  read_stream_.reset();
}

void TTextTableDriver::DoReadRow(int row) {
  const int64_t offset = RowOffset(row);
  if (!read_stream_) RaiseError("Недопустимый режим");
  TObjMaker& record = RowRecord();
  const int filter = ColumnFilter();
  record.OwnsObj = true;
  if (filter == -1) record.SetObj(ObjCreate(ctObject, 0));
  read_stream_->Seek(offset, soBeginning);
  if (!read_stream_->ReadLine(line_)) return;
  size_t pos = 0;
  std::string_view field;
  if (filter == -1) {
    for (int k = 1; k <= ColumnCount() && NextField(line_, pos, field); ++k) record.PutCell(k, StrCellRaw(field));
    return;
  }
  for (int skipped = 0; skipped < filter && NextField(line_, pos, field); ++skipped) {
  }
  if (!NextField(line_, pos, field)) field = std::string_view();
  record.PutCell(filter + 1, StrCellRaw(field));
}

// --- TDriverIndexList ---

const TIndexListMeta& TDriverIndexList::Class() {
  static const TIndexListMeta meta{"TDriverIndexList", [] {
                                     return std::unique_ptr<TCustomIndexList>(std::make_unique<TDriverIndexList>());
                                   }};
  return meta;
}

void TDriverIndexList::SetSource(const TCustomTableDriver& driver, int column) {
  driver_ = driver.ClassType()->Create();
  driver_->SetMode(kTableReadMode);
  driver_->SetFileName(driver.FileName());
  column_ = column;
}

int TDriverIndexList::KeyCount() { return driver_ ? driver_->RowCount() : 0; }

PCell TDriverIndexList::KeyAt(int row) {
  if (!driver_) return nullptr;
  driver_->SetCurrentRow(row);
  return driver_->GetRowValue(column_);
}

TDriverIndexList* GetColumnIndex(const TCustomTableDriver& driver, int column, bool unique,
                                 std::function<void(TCustomIndexList& list, int row, int row_count)> progress) {
  const std::string name = Format("%s:%d:%d", driver.FileName(), column, unique ? 1 : 0);
  bool created = false;
  TIndexListHold hold(AcquireIndexList(name, &TDriverIndexList::Class(), created));
  auto* list = static_cast<TDriverIndexList*>(hold.get());
  if (created) {
    list->Unique = unique;
    list->OnProgress = std::move(progress);
    list->SetSource(driver, column);
    TCustomTableDriver& own = *list->Driver();
    own.SetColumnFilter(column);
    try {
      list->Build();
    } catch (...) {
      own.SetColumnFilter(-1);
      list->OnProgress = nullptr;
      throw;
    }
    own.SetColumnFilter(-1);
    list->OnProgress = nullptr;
  }
  return static_cast<TDriverIndexList*>(hold.release());
}

}  // namespace qx
