#include "storage/personal/unitary_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/mapping.h"
#include "platform/ui_hooks.h"

namespace qx::personal {

namespace {

const char* const kDataTitle = "Quor Vantis Unitary Data Store Version = ";
const char* const kIndexTitle = "Quor Vantis DAT File";
const char* const kReindexJobId = "C665B2C0-796A-47C3-91E0-90D9824061EE";
const char* const kRebuildJobId = "FB3EC0E4-B109-486F-A07E-0089542BA77D";
// The caption as the job manager knows it (its last letter is a Latin "a").
const char* const kRebuildJobCaption = "Пересборка файлa данных";

// Appends reach the file in pieces of about this size.
constexpr size_t kAppendBufferLimit = 1 << 20;
// Sequential scans read the file in pieces of this size.
constexpr size_t kScanChunk = 1 << 20;
// Offset of the version stamp in a record: cell header, root slot, info cell header, then the
// stored-object header whose offset 8 holds the stamp.
constexpr int64_t kRecordStampOffset = 12 + 8;

// The smallest record a scan accepts: blob head, info cell head, IDO and stamp words.
constexpr int64_t kMinRecordSize = 8 + 4 + 12;
// Numbers handed out but never written leave gaps in the index: allowed on top of the room.
constexpr uint64_t kIDOGapMargin = 65536;

// The largest identifier number (within its kind) that data up to `end` can account for: one per
// record the file has room for, plus the margin for gaps. A larger one is damage; taken on trust
// it would size the index by itself.
uint64_t MaxStoreNumber(int64_t end) {
  return static_cast<uint64_t>(std::max<int64_t>(0, end - kUnitaryHeadSize) / kMinRecordSize) + kIDOGapMargin;
}

void MakeDataHead(uint8_t* head, uint32_t db_state, int64_t committed) {
  std::memset(head, 0, kUnitaryHeadSize);
  PutLE32(head, kUnitaryFormatMark);
  PutLE32(head + 4, db_state);
  PutLE64(head + 8, static_cast<uint64_t>(committed));
  PutShortText(head + 116, 89, std::string(kDataTitle) + std::to_string(kUnitaryFormatMark));
}

// Long jobs count in 32 bits: positions of larger files are reported scaled down.
int JobShift(int64_t size) {
  int shift = 0;
  while ((size >> shift) > INT32_MAX) ++shift;
  return shift;
}

void ShowDamagedBox() { ShowMessageBox(kDataDamagedText, "", 0); }

}  // namespace

// --- TUnitaryDATFile ---

TUnitaryDATFile::~TUnitaryDATFile() { Close(); }

void TUnitaryDATFile::Map(int64_t capacity) {
  const int protection = read_only_ ? PROT_READ : PROT_READ | PROT_WRITE;
  void* map = ::mmap(nullptr, static_cast<size_t>(capacity), protection, MAP_SHARED, file_->Handle(), 0);
  if (map == MAP_FAILED) throw EInOutError("Cannot map file \"" + file_name_ + "\". " + SysErrorMessage(errno), errno);
  map_ = static_cast<uint8_t*>(map);
  map_size_ = capacity;
}

void TUnitaryDATFile::Unmap() {
  if (map_ != nullptr) ::munmap(map_, static_cast<size_t>(map_size_));
  map_ = nullptr;
  map_size_ = 0;
}

void TUnitaryDATFile::Close() {
  Unmap();
  file_.reset();
}

uint32_t TUnitaryDATFile::OpenReadOnly() {
  Close();
  if (FileSize(file_name_) < kIndexHeadSize) RaiseError(kNeedsRepairText);
  read_only_ = true;
  file_ = std::make_unique<TStoreFile>(file_name_, TReadOnly{});
  size_ = file_->Size();
  zero_unsynced_ = false;
  Map(size_);
  return GetLE32(map_);
}

uint32_t TUnitaryDATFile::Open() {
  Close();
  read_only_ = false;
  if (!FileExists(file_name_)) CreateEmptyFile(file_name_);
  file_ = std::make_unique<TStoreFile>(file_name_);
  size_ = file_->Size();
  if (size_ < kIndexHeadSize) {
    uint8_t head[kIndexHeadSize] = {};
    PutShortText(head + 112, 21, kIndexTitle);
    file_->SetSize(kIndexHeadSize);
    file_->WriteAt(0, head, kIndexHeadSize);
    size_ = kIndexHeadSize;
  }
  uint8_t word[4];
  file_->ReadAt(0, word, 4);
  uint32_t found = GetLE32(word);
  if (found == 0) {
    DataStoreLog().Write("Файл " + file_name_ + " не надежен => самоликведируется");
    file_->SetSize(kIndexHeadSize);
    size_ = kIndexHeadSize;
  }
  PutLE32(word, 0);
  file_->WriteAt(0, word, 4);
  // The 0 must be on the device before any entry that differs from the index it marks: synced
  // before the first change, not here, so that an open that only reads waits for no device.
  zero_unsynced_ = true;
  Map(size_);
  return found;
}

void TUnitaryDATFile::SyncZero() {
  if (!zero_unsynced_) return;
  file_->Sync();
  zero_unsynced_ = false;
}

void TUnitaryDATFile::Clear() {
  if (!file_) RaiseError("Файл индекса " + file_name_ + " закрыт");
  if (read_only_) RaiseError(kReadOnlyText);
  Unmap();
  file_->SetSize(kIndexHeadSize);
  file_->Sync();
  zero_unsynced_ = false;
  size_ = kIndexHeadSize;
  Map(size_);
}

int64_t TUnitaryDATFile::Get(uint32_t k) const {
  int64_t at = kIndexHeadSize + 8 * (static_cast<int64_t>(k) - 1);
  if (k == 0 || size_ < at + 8) return 0;
  return static_cast<int64_t>(GetLE64(map_ + at));
}

void TUnitaryDATFile::Put(uint32_t k, int64_t position) {
  if (!file_) RaiseError("Файл индекса " + file_name_ + " закрыт");
  if (k == 0) RaiseError("Неверный номер записи индекса");
  if (read_only_) RaiseError(kReadOnlyText);
  SyncZero();
  int64_t at = kIndexHeadSize + 8 * (static_cast<int64_t>(k) - 1);
  if (at + 8 > map_size_) {
    // Grown sparsely in steps, so that a run of new identifiers rarely maps again.
    int64_t capacity = std::max(at + 8, map_size_ * 2);
    capacity = (capacity + 0xFFFF) & ~int64_t{0xFFFF};
    file_->SetSize(capacity);
    void* map = ::mremap(map_, static_cast<size_t>(map_size_), static_cast<size_t>(capacity), MREMAP_MAYMOVE);
    if (map == MAP_FAILED) throw EInOutError("Cannot map file \"" + file_name_ + "\". " + SysErrorMessage(errno), errno);
    map_ = static_cast<uint8_t*>(map);
    map_size_ = capacity;
  }
  PutLE64(map_ + at, static_cast<uint64_t>(position));
  size_ = std::max(size_, at + 8);
}

uint32_t TUnitaryDATFile::EntryCount() const {
  return size_ <= kIndexHeadSize ? 0 : static_cast<uint32_t>((size_ - kIndexHeadSize) / 8);
}

uint32_t TUnitaryDATFile::RecordCountWord() const { return map_ == nullptr ? 0 : GetLE32(map_ + 4); }

void TUnitaryDATFile::SaveHeader(uint32_t db_state, uint32_t record_count, uint32_t entries) {
  if (!file_) RaiseError("Файл индекса " + file_name_ + " закрыт");
  if (read_only_) RaiseError(kReadOnlyText);
  // The entries reach the device before a header that vouches for them.
  if (!SyncMappedRange(file_->Handle(), map_, static_cast<size_t>(map_size_)))
    throw EInOutError("Cannot flush file \"" + file_name_ + "\". " + SysErrorMessage(errno), errno);
  Unmap();
  file_->SetSize(size_);
  file_->Sync();
  uint8_t words[12];
  PutLE32(words, db_state);
  PutLE32(words + 4, record_count);
  PutLE32(words + 8, entries);
  file_->WriteAt(0, words, 12);
  file_->Sync();
  zero_unsynced_ = false;
  file_.reset();
}

// --- TUnitaryDAT ---

void TUnitaryDAT::OpenIndex() {
  uint32_t objects = Objects.Open();
  uint32_t lists = Lists.Open();
  if (objects != lists) {
    ClearIndex();
  } else {
    DBState = objects;
  }
}

void TUnitaryDAT::ClearIndex() {
  Objects.Clear();
  Lists.Clear();
  DBState = 0;
}

int64_t TUnitaryDAT::GetOffset(TIDO ido) {
  uint32_t n = StoreNumberOf(ido);
  return IDOKind(ido) == kIDOObject ? Objects.Get(n) : Lists.Get(n);
}

void TUnitaryDAT::SetOffset(TIDO ido, int64_t position) {
  uint32_t n = StoreNumberOf(ido);
  if (IDOKind(ido) == kIDOObject) {
    Objects.Put(n, position);
  } else {
    Lists.Put(n, position);
  }
}

void TUnitaryDAT::SaveHeaders(uint32_t db_state, uint32_t record_count) {
  uint32_t entries = ObjectCount() + ListCount();
  if (Indexing) db_state = record_count = entries = 0;
  Objects.SaveHeader(db_state, record_count, entries);
  Lists.SaveHeader(db_state, record_count, entries);
}

// --- TUnitaryStore ---

TUnitaryStore::TUnitaryStore(const std::string& data_file_name, bool temporary)
    : data_file_name_(NormalizePath(data_file_name)), temporary_(temporary) {
  std::string folder = ExtractFilePath(data_file_name_);
  const char* suffix = temporary_ ? "tmp" : "";
  index_ = std::make_unique<TUnitaryDAT>(folder + "Objs.dat" + suffix, folder + "Lists.dat" + suffix);
  if (FileExists(data_file_name_ + "new")) {
    // The index may describe the file being replaced (a rebuild whose last rename failed): it goes
    // first, so that it can never be trusted over the new file.
    for (const std::string& f : {index_->Objects.FileName(), index_->Lists.FileName()})
      if (FileExists(f) && !DeleteFile(f)) RaiseError("not DeleteFile");
    SyncFolderOf(data_file_name_);
  }
  FinishReplace(data_file_name_);
  Open();
}

TUnitaryStore::TUnitaryStore(const std::string& data_file_name, TReadOnly)
    : data_file_name_(NormalizePath(data_file_name)), temporary_(false) {
  ReadOnly = true;
  std::string folder = ExtractFilePath(data_file_name_);
  index_ = std::make_unique<TUnitaryDAT>(folder + "Objs.dat", folder + "Lists.dat");
  OpenReadOnly();
}

TUnitaryStore::~TUnitaryStore() {
  if (ReadOnly) {
    CloseDataFile();
    return;
  }
  try {
    if (data_) {
      DropUncommitted();
      FlushCommitted();
    }
    if (index_->Objects.IsOpen() && index_->Lists.IsOpen()) index_->SaveHeaders(DBState, record_count_);
  } catch (const std::exception& e) {
    DataStoreLog().Write(std::string("Ошибка при закрытии файла данных: ") + e.what());
  }
  CloseDataFile();
}

void TUnitaryStore::CloseDataFile() {
  if (head_unsynced_ && data_) {
    try {
      data_->Sync();
    } catch (const std::exception& e) {
      // The journal still holds the version: the next open re-executes it.
      DataStoreLog().Write(std::string("Ошибка при закрытии файла данных: ") + e.what());
    }
  }
  head_unsynced_ = false;
  if (map_ != nullptr) ::munmap(const_cast<uint8_t*>(map_), static_cast<size_t>(map_size_));
  map_ = nullptr;
  map_size_ = 0;
  data_.reset();
}

const uint8_t* TUnitaryStore::Mapped(int64_t position, int64_t count) {
  if (position + count > map_size_) {
    if (map_ != nullptr) ::munmap(const_cast<uint8_t*>(map_), static_cast<size_t>(map_size_));
    map_ = nullptr;
    map_size_ = 0;
    // Mapping beyond the end of the file is allowed; those pages are never touched.
    int64_t capacity = std::max<int64_t>(int64_t{1} << 30, flushed_ * 2);
    capacity = (capacity + 0xFFFF) & ~int64_t{0xFFFF};
    void* map = ::mmap(nullptr, static_cast<size_t>(capacity), PROT_READ, MAP_SHARED, data_->Handle(), 0);
    if (map == MAP_FAILED)
      throw EInOutError("Cannot map file \"" + data_file_name_ + "\". " + SysErrorMessage(errno), errno);
    map_ = static_cast<const uint8_t*>(map);
    map_size_ = capacity;
  }
  return map_ + position;
}

void TUnitaryStore::EnsureHeader(const std::string& file_name) {
  if (!FileExists(file_name)) CreateEmptyFile(file_name);
  if (FileSize(file_name) >= kUnitaryHeadSize) return;
  TStoreFile file(file_name);
  uint8_t head[kUnitaryHeadSize];
  MakeDataHead(head, 0, kUnitaryHeadSize);
  file.SetSize(kUnitaryHeadSize);
  file.WriteAt(0, head, kUnitaryHeadSize);
  file.Sync();
}

void TUnitaryStore::OpenDataFile() {
  CloseDataFile();
  EnsureHeader(data_file_name_);
  data_ = std::make_unique<TStoreFile>(data_file_name_);
  uint8_t head[16];
  data_->ReadAt(0, head, 16);
  committed_ = static_cast<int64_t>(GetLE64(head + 8));
  head_version_ = GetLE32(head + 4);
  head_length_ = committed_;
  flushed_ = data_->Size();
  buffer_.clear();
}

void TUnitaryStore::ConvertHead(uint8_t* head) {
  DataStoreLog().Write("Файл ДАННЫХ будет конвертирован в новую версию...");
  try {
    uint32_t old_state = GetLE32(head);
    uint8_t fresh[kUnitaryHeadSize];
    MakeDataHead(fresh, old_state, data_->Size());
    // The mark goes last: until it is on the device the file still reads as the previous format.
    data_->WriteAt(4, fresh + 4, kUnitaryHeadSize - 4);
    data_->Sync();
    data_->WriteAt(0, fresh, 4);
    data_->Sync();
    std::memcpy(head, fresh, kUnitaryHeadSize);
  } catch (...) {
    DataStoreLog().Write("Ошибка при конвертировании файла данных!");
    throw;
  }
  DataStoreLog().Write("Файл данных успешно конвертирован.");
}

void TUnitaryStore::Open() {
  OpenDataFile();
  index_->OpenIndex();
  uint8_t head[kUnitaryHeadSize];
  data_->ReadAt(0, head, kUnitaryHeadSize);
  if (GetLE32(head) != kUnitaryFormatMark) ConvertHead(head);
  DBState = GetLE32(head + 4);
  int64_t committed = static_cast<int64_t>(GetLE64(head + 8));
  int64_t size = data_->Size();
  // A commit point outside the file: records the head vouches for are missing.
  if (committed < kUnitaryHeadSize || committed > size) {
    ShowDamagedBox();
    RaiseDamaged(data_file_name_, 8, "подтверждённая длина " + std::to_string(committed) + " при длине файла " +
                                         std::to_string(size));
  }
  if (size != committed) {
    DataStoreLog().WriteFmt("Хвост файла данных ненадежен, отбраковывается %f байт",
                            static_cast<double>(size - committed));
    index_->ClearIndex();
    data_->SetSize(committed);
    data_->Sync();
  }
  committed_ = flushed_ = committed;
  head_version_ = DBState;
  head_length_ = committed;
  // The head found may be one a process that crashed wrote and never synced: FlushCommitted syncs
  // it before anything relies on it.
  head_unsynced_ = true;
  buffer_.clear();
  undo_.clear();
  if (index_->DBState != DBState) index_->ClearIndex();
  // An index longer than the data can account for is damaged: rebuilt from the records.
  const uint64_t max_number = MaxStoreNumber(committed);
  if (index_->ObjectCount() > max_number || index_->ListCount() > max_number) index_->ClearIndex();
  bool reindexed = false;
  if (index_->IsEmpty()) {
    Reindex();
    index_->SaveHeaders(DBState, record_count_);
    index_->OpenIndex();
    reindexed = true;
    // An index saved for version 0 reads as unreliable when opened again: index once more.
    if (index_->IsEmpty() && record_count_ != 0) Reindex();
  }
  ComputeNextIDOs();
  if (!reindexed) record_count_ = index_->RecordCount();
}

void TUnitaryStore::OpenReadOnly() {
  if (FileExists(data_file_name_ + "new") || FileSize(data_file_name_) < kUnitaryHeadSize) RaiseError(kNeedsRepairText);
  data_ = std::make_unique<TStoreFile>(data_file_name_, TReadOnly{});
  uint8_t head[kUnitaryHeadSize];
  data_->ReadAt(0, head, kUnitaryHeadSize);
  if (GetLE32(head) != kUnitaryFormatMark) RaiseError(kNeedsRepairText);
  DBState = GetLE32(head + 4);
  const int64_t committed = static_cast<int64_t>(GetLE64(head + 8));
  const int64_t size = data_->Size();
  if (committed < kUnitaryHeadSize || committed > size) {
    ShowDamagedBox();
    RaiseDamaged(data_file_name_, 8, "подтверждённая длина " + std::to_string(committed) + " при длине файла " +
                                         std::to_string(size));
  }
  // Reads stay below the commit point; the index names committed records only.
  committed_ = flushed_ = head_length_ = committed;
  head_version_ = DBState;
  if (committed > kUnitaryHeadSize) {
    const uint32_t objects = index_->Objects.OpenReadOnly();
    const uint32_t lists = index_->Lists.OpenReadOnly();
    const uint64_t max_number = MaxStoreNumber(committed);
    if (DBState == 0 || objects != DBState || lists != DBState || index_->ObjectCount() > max_number ||
        index_->ListCount() > max_number)
      RaiseError(kNeedsRepairText);
    index_->DBState = DBState;
    record_count_ = index_->RecordCount();
  }
  ComputeNextIDOs();
}

void TUnitaryStore::ComputeNextIDOs() {
  NextObjIDO = MakeIDO(kIDOObject, index_->ObjectCount() + 1);
  NextListIDO = MakeIDO(kIDOList, index_->ListCount() + 1);
}

template <class F>
void TUnitaryStore::ScanRecords(TLongJob& job, uint32_t interval_ms, int shift, F&& on_record) {
  int64_t end = flushed_;
  const uint64_t max_number = MaxStoreNumber(end);
  int64_t pos = kUnitaryHeadSize;
  std::vector<uint8_t> chunk(kScanChunk);
  int64_t chunk_start = pos;
  int64_t chunk_len = 0;
  // Makes [at, at + count) present in the chunk.
  auto need = [&](int64_t at, int64_t count) {
    if (at >= chunk_start && at + count <= chunk_start + chunk_len) return;
    if (static_cast<size_t>(count) > chunk.size()) chunk.resize(static_cast<size_t>(count));
    chunk_start = at;
    chunk_len = std::min<int64_t>(static_cast<int64_t>(chunk.size()), end - at);
    data_->ReadAt(at, chunk.data(), chunk_len);
  };
  try {
    while (pos < end) {
      if (end - pos < 4) RaiseDamaged(data_file_name_, pos, "обрезанная запись");
      need(pos, 4);
      int32_t len = static_cast<int32_t>(GetLE32(chunk.data() + (pos - chunk_start)) & 0xFFFFFF);
      if (len == 0) RaiseError("ObjSize = 0");
      if (len < 12 || len > end - pos) RaiseDamaged(data_file_name_, pos, "неверная длина записи");
      need(pos, len);
      PObj record = reinterpret_cast<PObj>(chunk.data() + (pos - chunk_start));
      CheckRecord(record, 12, data_file_name_, pos);
      const uint8_t* info = RecordInfo(record);
      TIDO ido = GetLE32(info);
      if (ido == 0 || ido > kIDOFirstList || StoreNumberOf(ido) > max_number)
        RaiseDamaged(data_file_name_, pos, "неверный IDO записи");
      on_record(pos, ido, GetLE32(info + 8));
      pos += len;
      if (job.TimeToReport(interval_ms)) job.Progress(static_cast<int32_t>(pos >> shift), "");
    }
  } catch (...) {
    ShowDamagedBox();
    throw;
  }
}

void TUnitaryStore::Reindex() {
  index_->Indexing = true;
  uint32_t started = GetTickCount();
  int shift = JobShift(flushed_);
  TLongJob job(kReindexJobId, "Индексация", kJobCounted, 0, static_cast<int32_t>(flushed_ >> shift));
  DataStoreLog().Write("Пересборка DAT файлов...");
  try {
    index_->ClearIndex();
    record_count_ = 0;
    ScanRecords(job, 200, shift, [&](int64_t pos, TIDO ido, uint32_t stamp) {
      ++record_count_;
      if (record_count_ % 50000 == 0) DataStoreLog().Write("n=" + std::to_string(record_count_));
      int64_t entered = index_->GetOffset(ido);
      if (entered == 0) {
        index_->SetOffset(ido, pos);
        return;
      }
      // The entered record was checked earlier in this scan.
      uint8_t word[4];
      data_->ReadAt(entered + kRecordStampOffset, word, 4);
      // Of two records with one stamp the later is the newer: a failed commit leaves a record
      // that the retry of its version writes again further on.
      if (GetLE32(word) <= stamp) {
        index_->SetOffset(ido, pos);
      } else {
        DataStoreLog().Write("Необъяснимая ситуация 1");
      }
    });
  } catch (...) {
    DataStoreLog().Write("Ошибка при пересборке DAT файлов!!!");
    index_->Indexing = false;
    throw;
  }
  DataStoreLog().WriteFmt("Пересборка DAT файлов завершена за %d мсек",
                          static_cast<int>(TicksElapsed(started, GetTickCount())));
  index_->Indexing = false;
}

void TUnitaryStore::EnsureOpen() const {
  if (!data_) RaiseError("Файл данных " + data_file_name_ + " закрыт");
}

PObj TUnitaryStore::ReadOnce(TIDO ido) {
  EnsureOpen();
  int64_t pos = index_->GetOffset(ido);
  if (pos == 0) return nullptr;
  if (pos < kUnitaryHeadSize || pos >= DataSize()) RaiseDamaged(data_file_name_, pos, "индекс указывает вне файла");
  TCellHolder record;  // checked before it is handed out as a blob
  if (pos >= flushed_) {
    // Still in the append buffer, as WriteObject put it there.
    const uint8_t* at = buffer_.data() + (pos - flushed_);
    int32_t len = static_cast<int32_t>(GetLE32(at) & 0xFFFFFF);
    void* block = std::malloc(static_cast<size_t>(len));
    if (block == nullptr) throw std::bad_alloc();
    record.reset(static_cast<PCell>(block));
    std::memcpy(block, at, static_cast<size_t>(len));
  } else {
    if (pos > flushed_ - 4) RaiseDamaged(data_file_name_, pos, "запись вне файла");
    const uint8_t* at = Mapped(pos, 4);
    int32_t len = static_cast<int32_t>(GetLE32(at) & 0xFFFFFF);
    if (len == 0) RaiseError("ObjSize = 0");
    if (len < 12 || len > flushed_ - pos) RaiseDamaged(data_file_name_, pos, "неверная длина записи");
    record.reset(CopyRecord(Mapped(pos, len), len, 12, data_file_name_, pos));
  }
  if (CustomObjGetID(record.get()) != ido) RaiseDamaged(data_file_name_, pos, "IDO записи не совпадает с индексом");
  return record.release();
}

PObj TUnitaryStore::ReadObject(TIDO ido) {
  if (ido == 0 || ido > kIDOFirstList) return nullptr;  // no identifier holds anything there
  try {
    return ReadOnce(ido);
  } catch (const std::exception&) {
    return ReadOnce(ido);
  }
}

void TUnitaryStore::WriteObject(TIDO ido, const PObj obj) {
  StoreNumberOf(ido);
  if (obj == nullptr) RaiseError("Объект не передан");
  EnsureOpen();
  int32_t size = ObjSize(obj);
  if (size > kMaxCellSize) RaiseError("Размер копируемого объекта превышает максимальный для ячейки");
  TCustomDataStore::WriteObject(ido, obj);
  int64_t pos = DataSize();
  size_t old = buffer_.size();
  buffer_.resize(old + static_cast<size_t>(size));
  try {
    ObjCopyInto(obj, buffer_.data() + old);
  } catch (...) {
    buffer_.resize(old);
    throw;
  }
  undo_.emplace_back(ido, index_->GetOffset(ido));
  index_->SetOffset(ido, pos);
  ++record_count_;
  if (buffer_.size() >= kAppendBufferLimit) FlushBuffer();
}

void TUnitaryStore::FlushBuffer() {
  if (buffer_.empty()) return;
  data_->WriteAt(flushed_, buffer_.data(), static_cast<int64_t>(buffer_.size()));
  flushed_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
}

void TUnitaryStore::DropUncommitted() {
  if (undo_.empty() && flushed_ == committed_ && buffer_.empty()) return;
  DataStoreLog().WriteFmt("Записи незавершённой версии отброшены: %d", static_cast<int>(undo_.size()));
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) index_->SetOffset(it->first, it->second);
  record_count_ -= static_cast<uint32_t>(undo_.size());
  undo_.clear();
  buffer_.clear();
  if (flushed_ != committed_) {
    // The head may already name a length that a failed commit wrote: restore it first. It names
    // the committed length only once the records below it are on the device.
    if (head_version_ != DBState) data_->Sync();
    WriteHead(DBState, committed_);
    data_->Sync();
    head_unsynced_ = false;
    data_->SetSize(committed_);
    data_->Sync();
    flushed_ = committed_;
  }
}

void TUnitaryStore::WriteHead(uint32_t version, int64_t length) {
  uint8_t head[16];
  PutLE32(head, kUnitaryFormatMark);
  PutLE32(head + 4, version);
  PutLE64(head + 8, static_cast<uint64_t>(length));
  data_->WriteAt(0, head, 16);
  head_version_ = version;
  head_length_ = length;
}

void TUnitaryStore::BeginVersion() {
  EnsureOpen();
  CheckWritable();
  DropUncommitted();
}

void TUnitaryStore::CommitVersion() {
  CommitVersionAfter([] {});
}

void TUnitaryStore::CommitVersionAfter(const std::function<void()>& step) {
  EnsureOpen();
  CheckWritable();
  uint32_t version = DBState + 1;
  FlushBuffer();
  // Alone, every version moves the head; with the journal covering, only one in a while does.
  const bool move_head = !JournalCovers || version - head_version_ >= kMaxVersionsBehind ||
                         flushed_ - head_length_ >= kMaxBytesBehind;
  if (move_head) {
    // The records reach the device before a head that vouches for them; this flush also carries
    // a head written before it and not flushed yet.
    data_->Sync();
    head_unsynced_ = false;
  }
  step();
  if (move_head) {
    WriteHead(version, flushed_);
    if (JournalCovers) {
      head_unsynced_ = true;
    } else {
      data_->Sync();
    }
  }
  committed_ = flushed_;
  undo_.clear();
  SetDBState(version);
}

void TUnitaryStore::FlushCommitted() {
  if (!data_ || ReadOnly) return;
  if (head_version_ != DBState || head_length_ != committed_) {
    data_->Sync();
    WriteHead(DBState, committed_);
    head_unsynced_ = true;
  }
  if (!head_unsynced_) return;
  data_->Sync();
  head_unsynced_ = false;
}

void TUnitaryStore::Clear() {
  TCustomDataStore::Clear();
  buffer_.clear();
  undo_.clear();
  if (!data_) OpenDataFile();
  data_->SetSize(0);
  CloseDataFile();
  ProcessPendingMessages();
  index_->SaveHeaders(0, 0);
  record_count_ = 0;
  Open();
}

void TUnitaryStore::ArchiveTo(const std::string& folder) {
  EnsureOpen();
  CheckWritable();
  FlushBuffer();
  FlushCommitted();
  CloseDataFile();
  try {
    CopyFileToFolder(folder, data_file_name_);
  } catch (...) {
    OpenDataFile();
    throw;
  }
  OpenDataFile();
}

void TUnitaryStore::Rebuild(std::optional<uint32_t> limit) {
  try {
    RebuildFile(limit);
  } catch (...) {
    // The old data file is still in place, or already the new one: keep the store usable over it.
    try {
      if (!data_) {
        OpenDataFile();
        Reindex();
      }
    } catch (...) {
      // The rebuild's own error goes on; a failing reopen must not hide it.
    }
    throw;
  }
}

void TUnitaryStore::RebuildFile(std::optional<uint32_t> limit) {
  DropUncommitted();
  FlushCommitted();  // the head read below names DBState
  DataStoreLog().Write("Пересборка файла данных ...");
  bool limited = limit.has_value() && *limit != 0 && *limit < DBState;  // 0 is no limit
  if (limited) DataStoreLog().Write("Задано ограничение ValidBDVersion = " + std::to_string(*limit));
  std::string tmp = data_file_name_ + "tmp";
  if (FileExists(tmp) && !DeleteFile(tmp)) RaiseError("not DeleteFile");
  std::string tmp_objects = index_->Objects.FileName() + "tmp";
  std::string tmp_lists = index_->Lists.FileName() + "tmp";

  std::unique_ptr<TUnitaryDAT> tmp_index;
  if (limited) {
    tmp_index = std::make_unique<TUnitaryDAT>(tmp_objects, tmp_lists);
    tmp_index->OpenIndex();
    tmp_index->ClearIndex();
    int shift = JobShift(flushed_);
    TLongJob scan_job(kReindexJobId, "Индексация", kJobCounted, 0, static_cast<int32_t>(flushed_ >> shift));
    ScanRecords(scan_job, 200, shift, [&](int64_t pos, TIDO ido, uint32_t stamp) {
      if (stamp <= *limit) tmp_index->SetOffset(ido, pos);
    });
    tmp_index->SaveHeaders(*limit, 0);
  } else {
    for (const std::string& f : {tmp_objects, tmp_lists})
      if (FileExists(f) && !DeleteFile(f)) RaiseError("not DeleteFile");
  }
  TUnitaryDAT* source = index_.get();
  if (limited) {
    tmp_index->OpenIndex();
    source = tmp_index.get();
  }

  EnsureHeader(tmp);
  {
    TStoreFile fresh(tmp);
    uint32_t objects = source->ObjectCount();
    uint32_t lists = source->ListCount();
    int64_t total = static_cast<int64_t>(objects) + lists;
    TLongJob job(kRebuildJobId, kRebuildJobCaption, kJobCounted, 0,
                 static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
    int64_t out = kUnitaryHeadSize;
    std::vector<uint8_t> pending;
    auto flush_out = [&] {
      fresh.WriteAt(out, pending.data(), static_cast<int64_t>(pending.size()));
      out += static_cast<int64_t>(pending.size());
      pending.clear();
    };
    auto copy_kind = [&](uint8_t kind, TUnitaryDATFile& file, uint32_t count, int64_t base) {
      for (uint32_t k = 1; k <= count; ++k) {
        int64_t pos = file.Get(k);
        if (pos != 0) {
          int32_t len = 0;
          PObj record = ReadRecordAt(*data_, pos, flushed_, 12, len);
          bool same = CustomObjGetID(record) == MakeIDO(kind, k);
          if (same) pending.insert(pending.end(), reinterpret_cast<uint8_t*>(record),
                                   reinterpret_cast<uint8_t*>(record) + len);
          ObjFree(record);
          if (!same) RaiseDamaged(data_file_name_, pos, "IDO записи не совпадает с индексом");
          if (pending.size() >= kAppendBufferLimit) flush_out();
        }
        if (k % 500 == 0) DataStoreLog().Write("ID = " + std::to_string(k));
        if (job.TimeToReport(50)) job.Progress(static_cast<int32_t>(std::min<int64_t>(base + k, INT32_MAX)), "");
      }
    };
    DataStoreLog().Write("Объекты данных");
    copy_kind(kIDOObject, source->Objects, objects, 0);
    DataStoreLog().Write("Списки данных");
    copy_kind(kIDOList, source->Lists, lists, objects);
    flush_out();

    DataStoreLog().Write("Заголовки");
    uint8_t head[kUnitaryHeadSize];
    data_->ReadAt(0, head, kUnitaryHeadSize);
    PutLE64(head + 8, static_cast<uint64_t>(out));
    if (limited) PutLE32(head + 4, *limit);
    fresh.WriteAt(0, head, kUnitaryHeadSize);
    fresh.Sync();
  }
  tmp_index.reset();

  CloseDataFile();
  index_->ClearIndex();
  if (!RenameFile(tmp, data_file_name_ + "new")) RaiseError("not RenameFile 1");
  SyncFolderOf(tmp);
  FinishReplace(data_file_name_);
  DeleteFile(tmp_objects);
  DeleteFile(tmp_lists);
  ProcessPendingMessages();

  OpenDataFile();
  Reindex();
  CloseDataFile();
}

void TUnitaryStore::CutToVersion(uint32_t version) {
  EnsureOpen();
  CheckWritable();
  Rebuild(version);
  OpenDataFile();
  uint8_t head[8];
  data_->ReadAt(0, head, 8);
  DBState = GetLE32(head + 4);
  ComputeNextIDOs();
}

void TUnitaryStore::Reassemble() {
  EnsureOpen();
  CheckWritable();
  uint32_t entries = index_->ObjectCount() + index_->ListCount();
  bool sparse = record_count_ != 0 && static_cast<double>(entries) / static_cast<double>(record_count_) < 0.7;
  if (sparse || QXGlobalInfo().ReassemblySimpleStore()) {
    Rebuild(std::nullopt);
    OpenDataFile();
  }
}

}  // namespace qx::personal
