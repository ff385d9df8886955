#include "storage/personal/transact_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"

namespace qx::personal {

namespace {

const char* const kJournalTitle = "Quor Vantis Unitary Transact Store";
const char* const kConvertedTitle = "Quor Vantis Unitary Transact Store Version = ";

void MakeJournalHead(uint8_t* head, int64_t last_position, const std::string& title) {
  std::memset(head, 0, kJournalHeadSize);
  PutLE32(head, kJournalFormatMark);
  PutLE64(head + 4, static_cast<uint64_t>(last_position));
  PutShortText(head + 112, 93, title);
}

// Where a stored transaction's id lies: the blob's head (8 bytes), the info cell's head (4 bytes).
constexpr int64_t kRecordIdOffset = 12;

// Zeros are written ahead of the records in steps of this size (see Write).
constexpr int64_t kPrepareStep = 256 * 1024;

// Frees a record at the end of a scope.
struct TRecordHolder {
  PObj record = nullptr;
  ~TRecordHolder() { ObjFree(record); }
};

}  // namespace

// --- TCustomTransactionStore ---

TCustomTransactionStore::~TCustomTransactionStore() { ObjFree(current_); }

void TCustomTransactionStore::Write(int32_t id, const PObj record, bool) {
  ++WriteCount;
  WrittenBytes += ObjSize(record);
  LastWrittenID = id;
}

void TCustomTransactionStore::SetCurrent(PObj record) {
  if (record == current_) return;
  ObjFree(current_);
  current_ = record;
}

// --- TUnitaryTransactStore ---

TUnitaryTransactStore::TUnitaryTransactStore(const std::string& file_name) : file_name_(NormalizePath(file_name)) {
  FinishReplace(file_name_);
  Open(true);
}

TUnitaryTransactStore::TUnitaryTransactStore(const std::string& file_name, TReadOnly)
    : file_name_(NormalizePath(file_name)), read_only_(true) {
  if (FileExists(file_name_ + "new")) RaiseError(kNeedsRepairText);
  Open(true);
}

TUnitaryTransactStore::~TUnitaryTransactStore() { Close(); }

void TUnitaryTransactStore::CheckWritable() const {
  if (read_only_) RaiseError(kReadOnlyText);
}

void TUnitaryTransactStore::Close() {
  if (read_only_) {
    file_.reset();
    return;
  }
  if (pending_) {
    try {
      FinishWrite();
    } catch (const std::exception& e) {
      DataStoreLog().Write("Запись транзакции не завершена: " + std::string(e.what()));
    }
  }
  // A head whose record a flush of ours put on the device needs no check: the next open then
  // trusts it without a flush of its own.
  if (file_ && head_.length != 0 && head_.last == durable_pos_ && head_.last == last_pos_) {
    try {
      WriteLastPosition(last_pos_, head_.rising);
    } catch (const std::exception& e) {
      DataStoreLog().Write("Заголовок журнала не записан: " + std::string(e.what()));
    }
  }
  // The zeros written ahead go: a closed journal ends with its last record written. (A record the
  // head may name though its write was not finished, after a failed flush, stays.)
  const int64_t records_end = std::max(end_, written_end_);
  if (file_ && prepared_ > records_end) {
    try {
      file_->SetSize(records_end);
    } catch (const std::exception& e) {
      DataStoreLog().Write("Файл транзакций не обрезан: " + std::string(e.what()));
    }
  }
  file_.reset();
}

void TUnitaryTransactStore::SetDeferredFlush(bool deferred) {
  FinishWrite();
  deferred_ = deferred;
}

void TUnitaryTransactStore::FinishWrite() {
  if (!pending_) return;
  pending_ = false;
  // A failure leaves the record behind end_ as a dirty tail, and the head where it was.
  if (BeforeFinish) BeforeFinish();
  PointHeadAndSync({pending_pos_, static_cast<int32_t>(pending_end_ - pending_pos_), pending_crc_, durable_pos_, rising_});
  tail_dirty_ = false;
  last_pos_ = pending_pos_;
  end_ = pending_end_;
}

void TUnitaryTransactStore::Open(bool checks) {
  Close();
  if (read_only_) {
    if (FileSize(file_name_) < kJournalHeadSize) RaiseError(kNeedsRepairText);
    file_ = std::make_unique<TStoreFile>(file_name_, TReadOnly{});
  } else {
    if (!FileExists(file_name_)) CreateEmptyFile(file_name_);
    if (FileSize(file_name_) < kJournalHeadSize) {
      TStoreFile fresh(file_name_);
      uint8_t head[kJournalHeadSize];
      MakeJournalHead(head, 0, kJournalTitle);
      fresh.SetSize(kJournalHeadSize);
      fresh.WriteAt(0, head, kJournalHeadSize);
      fresh.Sync();
    }
    file_ = std::make_unique<TStoreFile>(file_name_);
  }
  last_id_pos_ = -1;
  uint8_t head[32];
  file_->ReadAt(0, head, sizeof head);
  head_.last = static_cast<int64_t>(GetLE64(head + 4));
  head_.length = static_cast<int32_t>(GetLE32(head + 12));
  head_.crc = GetLE32(head + 16);
  head_.durable = static_cast<int64_t>(GetLE64(head + 20));
  head_.rising = GetLE32(head + 28) == 1;
  last_pos_ = head_.last;
  end_ = file_->Size();
  tail_dirty_ = false;
  cursor_ = kJournalHeadSize;
  cursor_id_ = 0;
  if (checks) {
    if (GetLE32(head) != kJournalFormatMark) {
      if (read_only_) RaiseError(kNeedsRepairText);
      Convert();
    }
    RecoverTail();
  }
  durable_pos_ = last_pos_;
  // With checks the records now rise as far as the head names (the open cut them otherwise).
  rising_ = checks || head_.rising;
  rising_last_ = LastID();
  prepared_ = file_->Size();
  written_end_ = end_;
}

PObj TUnitaryTransactStore::ReadRecord(int64_t position, int32_t& length) {
  if (!file_) RaiseError("Файл транзакций закрыт");
  if (position < kJournalHeadSize) RaiseDamaged(file_name_, position, "запись в заголовке файла");
  return ReadRecordAt(*file_, position, end_, kTransHeaderSize, length);
}

void TUnitaryTransactStore::Convert() {
  DataStoreLog().Write("Файл транзакций будет конвертирован в новую версию...");
  try {
    end_ = file_->Size();
    int64_t last = kJournalHeadSize;
    int64_t pos = kJournalHeadSize;
    while (pos < end_) {
      int32_t len = 0;
      TRecordHolder record{ReadRecord(pos, len)};
      last = pos;
      pos += len;
    }
    uint8_t head[kJournalHeadSize];
    MakeJournalHead(head, last, kConvertedTitle + std::to_string(last));
    // The mark goes last: until it is on the device the file still reads as the previous format.
    file_->WriteAt(4, head + 4, kJournalHeadSize - 4);
    file_->Sync();
    file_->WriteAt(0, head, 4);
    file_->Sync();
    head_ = {last, 0, 0, 0, false};
    last_pos_ = last;
  } catch (...) {
    DataStoreLog().Write("Ошибка при конвертировании файла транзакций!");
    throw;
  }
  DataStoreLog().Write("Файл транзакций успешно конвертирован.");
}

bool TUnitaryTransactStore::CheckedRecordWhole(const THead& head, int64_t size) {
  if (head.last < kJournalHeadSize || head.length < 4 || head.length > size - head.last) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(head.length));
  file_->ReadAt(head.last, bytes.data(), head.length);
  return static_cast<int32_t>(GetLE32(bytes.data()) & 0xFFFFFF) == head.length &&
         ZCrc32(bytes.data(), bytes.size()) == head.crc;
}

void TUnitaryTransactStore::RecoverTail() {
  int64_t size = file_->Size();
  end_ = size;
  if (head_.length != 0) {
    if (CheckedRecordWhole(head_, size)) {
      // Read as whole, perhaps from what a killed process left unsynced: made durable before any
      // later head may count on it.
      if (!read_only_) file_->Sync();
    } else {
      DataStoreLog().Write("Последняя запись журнала транзакций не дописана (позиция " +
                           std::to_string(head_.last) + ")");
      // The head moves back first, so that a crash leaves no head naming the broken record.
      const int64_t durable = head_.durable;
      if (!read_only_) {
        WriteLastPosition(durable, head_.rising);
        file_->Sync();
      }
      last_pos_ = durable;
    }
  }
  int64_t new_size = kJournalHeadSize;
  if (last_pos_ != 0 && last_pos_ < size) {
    uint8_t word[4];
    if (last_pos_ < kJournalHeadSize || size - last_pos_ < 4) RaiseDamaged(file_name_, last_pos_, "заголовок журнала");
    file_->ReadAt(last_pos_, word, 4);
    int32_t len = static_cast<int32_t>(GetLE32(word) & 0xFFFFFF);
    if (len == 0) RaiseError("ObjSize = 0");
    new_size = last_pos_ + len;
    if (size < new_size) RaiseError("DataFile.Size < ANewSize");
    TRecordHolder record{ReadRecord(last_pos_, len)};
    if (!head_.rising) CutAtBrokenSequence(new_size);
  } else if (last_pos_ != 0 && !(last_pos_ == kJournalHeadSize && size == kJournalHeadSize)) {
    // The head names a record behind the end of the file: records it vouched for are gone.
    RaiseError("DataFile.Size < ANewSize");
  }
  if (size == new_size) return;
  if (read_only_) {
    end_ = new_size;  // read as far as the last record
    return;
  }
  DataStoreLog().WriteFmt("Файл транзакций режется на %f Kb", static_cast<double>(size - new_size) / 1024.0);
  file_->SetSize(new_size);
  file_->Sync();
  end_ = new_size;
}

void TUnitaryTransactStore::CutAtBrokenSequence(int64_t& new_size) {
  // Ids run positive and strictly rising. Where a record breaks that, or its length does not lead
  // to the next record, the trustworthy journal ends: reading on could start over or run astray.
  // Records are mostly small: the file is read a window at a time, not a record at a time.
  constexpr int64_t kWindow = 4096;
  constexpr int64_t kHead = kRecordIdOffset + 4;
  std::vector<uint8_t> window;
  int64_t window_at = 0;
  int64_t previous = 0;
  int32_t previous_id = 0;
  for (int64_t pos = kJournalHeadSize; pos < new_size;) {
    int32_t len = 0;
    int32_t id = 0;
    if (new_size - pos >= kHead) {
      if (pos < window_at || pos + kHead > window_at + static_cast<int64_t>(window.size())) {
        window_at = pos;
        window.resize(static_cast<size_t>(std::min(kWindow, new_size - pos)));
        file_->ReadAt(window_at, window.data(), static_cast<int64_t>(window.size()));
      }
      const uint8_t* head = window.data() + (pos - window_at);
      len = static_cast<int32_t>(GetLE32(head) & 0xFFFFFF);
      id = static_cast<int32_t>(GetLE32(head + kRecordIdOffset));
    }
    if (len < kHead || len > new_size - pos || id <= previous_id) {
      // The head moves back first, so that a crash leaves no head naming a cut record.
      if (!read_only_) {
        WriteLastPosition(previous, true);
        file_->Sync();
      }
      last_pos_ = previous;
      new_size = pos;
      return;
    }
    previous = pos;
    previous_id = id;
    pos += len;
  }
}

int32_t TUnitaryTransactStore::LastID() {
  FinishWrite();
  if (last_pos_ == 0 || last_pos_ >= end_) return 0;
  // A record's bytes never change while it stays the last one: read once per place.
  if (file_ && last_id_pos_ == last_pos_ && last_id_end_ == end_) return last_id_;
  int32_t len = 0;
  TRecordHolder record{ReadRecord(last_pos_, len)};
  last_id_ = TransactionBlobID(record.record);
  last_id_pos_ = last_pos_;
  last_id_end_ = end_;
  return last_id_;
}

int32_t TUnitaryTransactStore::FirstID() {
  int32_t id = 0;
  return ReadNext(id) ? id : 0;
}

bool TUnitaryTransactStore::ReadNext(int32_t& id) {
  FinishWrite();
  if (id == 0) {
    cursor_ = kJournalHeadSize;
    cursor_id_ = 0;
  }
  if (cursor_ >= end_) return false;
  int32_t len = 0;
  PObj record = ReadRecord(cursor_, len);
  const int32_t read_id = TransactionBlobID(record);
  // A record out of sequence ends the reading: an id of 0 would make the caller start over.
  if (read_id <= cursor_id_) {
    ObjFree(record);
    return false;
  }
  cursor_ += len;
  cursor_id_ = read_id;
  SetCurrent(record);
  id = read_id;
  return true;
}

PObj TUnitaryTransactStore::FindRecord(int32_t id, int64_t& position, int32_t& length) {
  int64_t pos = kJournalHeadSize;
  while (pos < end_) {
    int32_t len = 0;
    PObj record = ReadRecord(pos, len);
    if (TransactionBlobID(record) == id) {
      position = pos;
      length = len;
      return record;
    }
    ObjFree(record);
    pos += len;
  }
  RaiseStreamReadError();
}

PObj TUnitaryTransactStore::Find(int32_t id) {
  FinishWrite();
  if (end_ <= kJournalHeadSize) return nullptr;
  int64_t pos = 0;
  int32_t len = 0;
  return FindRecord(id, pos, len);
}

PObj TUnitaryTransactStore::ReadLast() {
  FinishWrite();
  if (last_pos_ == 0 || last_pos_ >= end_) return nullptr;
  int32_t len = 0;
  return ReadRecord(last_pos_, len);
}

void TUnitaryTransactStore::WriteHead(const THead& head) {
  uint8_t bytes[28];
  PutLE64(bytes, static_cast<uint64_t>(head.last));
  PutLE32(bytes + 8, static_cast<uint32_t>(head.length));
  PutLE32(bytes + 12, head.crc);
  PutLE64(bytes + 16, static_cast<uint64_t>(head.durable));
  PutLE32(bytes + 24, head.rising ? 1 : 0);
  file_->WriteAt(4, bytes, sizeof bytes);
  head_ = head;
}

void TUnitaryTransactStore::PointHeadAndSync(const THead& head) {
  const THead before = head_;
  WriteHead(head);
  try {
    file_->Sync();
  } catch (...) {
    // The transaction failed: a later flush must not make the head name its record.
    try {
      WriteHead(before);
    } catch (const std::exception& e) {
      DataStoreLog().Write("Заголовок журнала не возвращен: " + std::string(e.what()));
    }
    throw;
  }
  durable_pos_ = head.last;
}

void TUnitaryTransactStore::Write(int32_t id, const PObj record, bool no_flush) {
  CheckWritable();
  if (record == nullptr) RaiseError("Объект не передан");
  if (!file_) RaiseError("Файл транзакций закрыт");
  int32_t size = ObjSize(record);
  if (size > kMaxCellSize) RaiseError("Размер копируемого объекта превышает максимальный для ячейки");
  FinishWrite();
  TCustomTransactionStore::Write(id, record, no_flush);
  if (id <= rising_last_) rising_ = false;
  rising_last_ = id;
  write_buffer_.resize(static_cast<size_t>(size));
  ObjCopyInto(record, write_buffer_.data());
  int64_t pos = end_;
  if (tail_dirty_) {
    file_->SetSize(end_);
    prepared_ = written_end_ = end_;
    tail_dirty_ = false;
  }
  if (pos + size > prepared_) Prepare(pos + size);
  tail_dirty_ = true;
  file_->WriteAt(pos, write_buffer_.data(), size);
  written_end_ = pos + size;
  const uint32_t crc = ZCrc32(write_buffer_.data(), write_buffer_.size());
  if (deferred_ && !no_flush) {
    pending_ = true;
    pending_pos_ = pos;
    pending_end_ = pos + size;
    pending_crc_ = crc;
    return;
  }
  if (no_flush) {
    WriteHead({pos, size, crc, durable_pos_, rising_});
  } else {
    PointHeadAndSync({pos, size, crc, durable_pos_, rising_});
  }
  tail_dirty_ = false;
  last_pos_ = pos;
  end_ = pos + size;
}

void TUnitaryTransactStore::Prepare(int64_t needed) {
  static const std::vector<uint8_t> zeros(static_cast<size_t>(kPrepareStep));
  const int64_t target = (needed / kPrepareStep + 1) * kPrepareStep;
  for (int64_t at = prepared_; at < target;) {
    const int64_t count = std::min<int64_t>(kPrepareStep, target - at);
    file_->WriteAt(at, zeros.data(), count);
    at += count;
    prepared_ = at;
  }
}

void TUnitaryTransactStore::TruncateAfter(int32_t id) {
  CheckWritable();
  FinishWrite();
  if (BeforeCut) BeforeCut();
  if (!file_) RaiseError("Файл транзакций закрыт");
  DataStoreLog().WriteFmt("Файл транзакций срезается: %d -> %d", LastID(), id);
  int64_t pos = 0;
  int64_t new_size = kJournalHeadSize;
  if (id != 0) {
    int32_t len = 0;
    TRecordHolder record{FindRecord(id, pos, len)};
    new_size = pos + len;
  }
  // A head without a check names a record on the device: records written without a flush get it
  // first.
  if (pos > durable_pos_) file_->Sync();
  WriteLastPosition(pos, rising_);
  file_->Sync();
  file_->SetSize(new_size);
  file_->Sync();
  durable_pos_ = pos;
  rising_last_ = id;
  last_pos_ = pos;
  end_ = new_size;
  prepared_ = written_end_ = new_size;
  tail_dirty_ = false;
}

void TUnitaryTransactStore::Clear() {
  CheckWritable();
  FinishWrite();
  if (BeforeCut) BeforeCut();
  Close();
  if (FileExists(file_name_)) TStoreFile(file_name_).SetSize(0);
  ProcessPendingMessages();
  Open(true);
}

void TUnitaryTransactStore::ArchiveTo(const std::string& folder) {
  CheckWritable();
  FinishWrite();
  Close();
  try {
    CopyFileToFolder(folder, file_name_);
  } catch (...) {
    Open(false);
    throw;
  }
  Open(false);
}

void TUnitaryTransactStore::Compact() {
  CheckWritable();
  FinishWrite();
  if (BeforeCut) BeforeCut();
  int32_t last_id = LastID();
  if (last_id == 0) return;
  DataStoreLog().Write("Очистка журнала транзакций.");
  try {
    try {
      std::string tmp = file_name_ + "tmp";
      if (FileExists(tmp) && !DeleteFile(tmp)) RaiseError("not DeleteFile");
      {
        TRecordHolder last{ReadLast()};
        TUnitaryTransactStore fresh(tmp);
        fresh.Write(last_id, last.record, false);
      }
      Close();
      if (!RenameFile(tmp, file_name_ + "new")) RaiseError("not RenameFile 1");
      SyncFolderOf(tmp);
      FinishReplace(file_name_);
      ProcessPendingMessages();
    } catch (...) {
      Open(true);
      throw;
    }
    Open(true);
  } catch (...) {
    DataStoreLog().Write("Ошибка при очистке журнала транзакций!");
    throw;
  }
  DataStoreLog().Write("Очистка журнала транзакций выполнена.");
}

}  // namespace qx::personal
