/*
 * Keeps the transaction journal as a row of bank files, each a header followed by records that
 * carry a transaction ID, a size and the data. A block appends to its last bank and opens another
 * when the next record would not fit; reading walks the banks in order with one cursor per bank.
 * Record positions count from 1 within the body, so 0 stands for no record. The header names the
 * last record and the version, and loading checks them against the body and cuts the bank back to
 * what reads whole. Code that changes a bank must also reset its end-record buffer and ID index.
 */
#include "storage/standard/transact_journal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/cells/errors.h"
#include "platform/format.h"

namespace qx::enterprise {

namespace {
// The zeros a journal bank open for writing keeps behind its last record (bank_files.h): as much as
// the bank holds already, within these bounds, so that a short journal writes few of them.
constexpr int64_t kJournalReserveMin = 64 << 10;
constexpr int64_t kJournalReserveMax = 1 << 20;
}  // namespace

// --- TQXTransactBank ---

void TQXTransactBank::CopyHeaderExtra(TQXStoreBank& source, int) {
  // A source that is not a journal bank is passed over, and the field keeps its value.
  if (auto* journal = dynamic_cast<TQXTransactBank*>(&source))
    SetLastRecordPosition(journal->LastRecordPosition());
}

std::vector<std::pair<int64_t, uint16_t>> TQXTransactBank::HeaderFields() const {
  std::vector<std::pair<int64_t, uint16_t>> fields = TQXCustomObjBank::HeaderFields();
  fields.emplace_back(kHdrLastRecord, kHdrNumberWidth);
  return fields;
}

// Index and end-record buffer are dropped before the copy, so that even a copy that raises halfway
// leaves no answers from the former content.
void TQXTransactBank::CopyFrom(TQXStoreBank& source, int copy_kind) {
  end_position_ = 0;
  indexed_ = false;
  index_.clear();
  TQXCustomObjBank::CopyFrom(source, copy_kind);
}

void TQXTransactBank::TestHeader() {
  TQXStoreBank::TestHeader();
  if (LastRecordPosition() < 0) RaiseDamaged("отрицательная позиция последней записи");
}

// The header field is a signed 32-bit number. Checking before the cast makes 2147483648 raise
// here; cast unchecked, it would be stored as a negative position, which TestHeader refuses.
void TQXTransactBank::SetLastRecordPosition(int64_t position) {
  if (position < 0 || position > INT32_MAX) RaiseDamaged("позиция записи вне 32 бит");
  WriteField(kHdrLastRecord, static_cast<int32_t>(position));
}

// Takes a 1-based position, while ReadRecord counts from 0. The next position is this one plus
// prefix plus data: with a prefix of P bytes, a 100-byte record at position 1 puts the next at P +
// 101. A record that does not read raises, and next is then left unset.
uint32_t TQXTransactBank::ReadRecordInto(int64_t position, std::vector<uint8_t>& buffer, int64_t& next) {
  if (position < 1) RaiseDamaged("позиция записи 0");
  TRecordPrefix prefix;
  ReadRecord(position - 1, prefix, buffer);
  next = position + kRecordPrefixSize + prefix.ObjSize;
  return prefix.ObjID;
}

// The cursor moves on after a successful read, so a failed one can be tried again at the same
// place, with the cursor ID at 0. At the end of the body the last record read stays under the
// cursor.
bool TQXTransactBank::ReadNext() {
  const int64_t body = BodySize();
  if (body == 0 || cursor_ - 1 >= body) return false;
  int64_t next = 0;
  cursor_id_ = 0;
  cursor_buffer_.clear();
  cursor_id_ = ReadRecordInto(cursor_, cursor_buffer_, next);
  cursor_ = next;
  return true;
}

// First and last record share one buffer, and end_position_ tells which record it holds; asking
// for one end overwrites the other. The position is zeroed before reading, so a failed read cannot
// pass for a filled buffer.
PObj TQXTransactBank::FirstRecord() {
  if (BodySize() == 0) return nullptr;
  if (end_position_ != 1) {
    end_position_ = 0;
    int64_t next = 0;
    ReadRecordInto(1, end_buffer_, next);
    end_position_ = 1;
  }
  return AsBlob(end_buffer_);
}

uint32_t TQXTransactBank::FirstID() {
  if (BodySize() == 0) return 0;
  return ReadRecordPrefixAt(0, nullptr).ObjID;
}

// After an append without flush last_written_ is ahead of the header, so it is asked first; at 0
// the header's position counts.
int64_t TQXTransactBank::LastPosition() { return last_written_ != 0 ? last_written_ : LastRecordPosition(); }

PObj TQXTransactBank::LastRecord() {
  if (BodySize() == 0) return nullptr;
  const int64_t p = LastPosition();
  if (p == 0) return nullptr;
  if (end_position_ != p) {
    end_position_ = 0;
    int64_t next = 0;
    ReadRecordInto(p, end_buffer_, next);
    end_position_ = p;
  }
  return AsBlob(end_buffer_);
}

// Reads the record's prefix without its data. Answers 0 for an empty body or a header that names
// no record.
uint32_t TQXTransactBank::LastID() {
  if (BodySize() == 0) return 0;
  const int64_t p = LastPosition();
  if (p == 0) return 0;
  return ReadRecordPrefixAt(p - 1, nullptr).ObjID;
}

void TQXTransactBank::Append(uint32_t id, const PObj blob) {
  indexed_ = false;
  index_.clear();
  const int64_t position = BodySize() + 1;
  // Appends land in zeros the file already has, so that the flush of a commit writes the record's
  // blocks and the head, not the file's new size as well.
  const int64_t need = position - 1 + kRecordPrefixSize + ObjSize(blob);
  // The reserve follows the present body size: 10 KiB gives the minimum of 64 KiB, 300 KiB gives
  // 300 KiB, 5 MiB gives the maximum of 1 MiB.
  const int64_t ahead = std::clamp(position - 1, kJournalReserveMin, kJournalReserveMax);
  // The reserve stops at the bank's capacity, but the outer max still grants a record that is
  // larger than that its full space.
  ReserveBody(need, std::max(need, std::min(need + ahead, Capacity())));
  end_position_ = 0;
  WriteObj(blob, position, id);
  // Set after the write has succeeded, so that a later flush does not put a failed record's
  // position into the header.
  last_written_ = position;
  // The newest record is what LastRecord answers next (the commit asks for the last ID each time).
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob);
  end_buffer_.assign(bytes, bytes + ObjSize(blob));
  end_position_ = position;
}

void TQXTransactBank::AppendRecord(uint32_t id, const PObj blob, bool flush) {
  Append(id, blob);
  if (flush) FlushRecordPosition();
}

void TQXTransactBank::FlushRecordPosition() {
  // One flush for the records and the head that names the last of them: a cut before it returns
  // leaves the head naming the record before (the new one is cut off at load) or a record that is
  // not whole (the load keeps the whole records before it); nothing whose flush returned is lost.
  if (last_written_ != 0) SetLastRecordPosition(last_written_);
  Flush(true);
}

// Appends made without flush get their position into the header here; a bank not open for writing
// is left untouched.
void TQXTransactBank::BeforeClose(bool) {
  if (last_written_ != 0 && IsWritable()) FlushRecordPosition();
}

// The first search after a change builds the index by reading the whole bank with the bank's own
// cursor, which then stands at the end. A caller in the middle of reading must position it again.
PObj TQXTransactBank::FindByID(uint32_t id) {
  if (!indexed_) {
    index_.clear();
    ResetCursor();
    for (int64_t start = cursor_; ReadNext(); start = cursor_) {
      // The binary search below needs strictly rising IDs; 5, 6, 6 raises. The index then stays
      // unmarked, and the next search builds it anew.
      if (!index_.empty() && cursor_id_ <= index_.back().first) RaiseDamaged("номера транзакций не возрастают");
      index_.emplace_back(cursor_id_, start);
    }
    indexed_ = true;
  }
  // Positions start at 1, so the key (id, 0) sorts just before the entry of that ID. With entries
  // (5, 1) and (7, 90), a search for 7 lands on (7, 90); a search for 6 lands there too, and the
  // differing ID answers null.
  auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(id, int64_t{0}));
  if (it == index_.end() || it->first != id) return nullptr;
  std::vector<uint8_t> bytes;
  int64_t next = 0;
  if (ReadRecordInto(it->second, bytes, next) != id) RaiseError("Prefix.ObjID <> ID");
  // The answer is a malloc'ed copy that passes to the caller, independent of the bank's buffers.
  TCellHolder holder(static_cast<PCell>(std::malloc(bytes.size())));
  if (holder.get() == nullptr) throw std::bad_alloc();
  std::memcpy(holder.get(), bytes.data(), bytes.size());
  return holder.release();
}

// Keeps the record with this ID and drops those after it. If the bank does not hold the ID, its
// file stays as it is, though the cursor has moved to the end.
void TQXTransactBank::TruncateAfter(uint32_t id) {
  end_position_ = 0;
  indexed_ = false;
  index_.clear();
  ResetCursor();
  int64_t found = 0;
  for (int64_t start = cursor_; ReadNext(); start = cursor_) {
    if (cursor_id_ == id) {
      found = start;
      break;
    }
  }
  if (found == 0) return;
  // The cursor already stands behind the found record, so one less is the body size to keep: a
  // 50-byte record at position 1 leaves the cursor at 51 and the end at 50.
  const int64_t end = cursor_ - 1;
  if (end == BodySize()) {
    SetVersion(static_cast<int32_t>(id));
    SetLastRecordPosition(found);
    CloseAfterRepair();
  } else {
    RewriteKeeping(end, [&](TFileStreamWithTextHeader& copy) {
      copy.WriteHeaderInt(kHdrVersion, static_cast<int32_t>(id), kHdrNumberWidth);
      copy.WriteHeaderInt(kHdrLastRecord, static_cast<int32_t>(found), kHdrNumberWidth);
    });
  }
  // The fields in memory must follow the header just written, or LastPosition would go on naming a
  // record that has been cut off.
  open_version_ = static_cast<int32_t>(id);
  last_written_ = found;
  ResetCursor();
}

// On success end is the body size up to and including this record. Exceptions other than
// EQXException, such as a lack of memory, pass through, so they are not taken for damage.
bool TQXTransactBank::RecordSound(int64_t position, int64_t& end) {
  std::vector<uint8_t> scratch;
  int64_t next = 0;
  try {
    ReadRecordInto(position, scratch, next);
  } catch (const EQXException&) {
    return false;
  }
  end = next - 1;
  return true;
}

// file_size includes the header while RewriteKeeping counts the body alone, hence the subtraction
// below. A file shorter than asked for raises, since cutting cannot supply the missing bytes.
void TQXTransactBank::CutTo(int64_t file_size, int64_t last_record) {
  end_position_ = 0;
  const int64_t size = FileSize();
  if (size < file_size) RaiseError("DataFile.Size < ANewSize");
  if (size == file_size && last_record == LastRecordPosition()) return;
  if (size > file_size)
    StoreLog().Write(Format("Файл транзакций режется на %f Kb", static_cast<double>(size - file_size) / 1024.0));
  RewriteKeeping(file_size - kBankHeaderSize, [&](TFileStreamWithTextHeader& copy) {
    copy.WriteHeaderInt(kHdrLastRecord, static_cast<int32_t>(last_record), kHdrNumberWidth);
  });
}

// Leaves a bank without records at version 0. A file that is already a bare header gets its
// version written in place instead of being rewritten.
void TQXTransactBank::CutToHeader() {
  end_position_ = 0;
  const int64_t size = FileSize();
  if (size != kBankHeaderSize) {
    StoreLog().Write(Format("Файл транзакций режется на %f Kb", static_cast<double>(size - kBankHeaderSize) / 1024.0));
    RewriteKeeping(0, [](TFileStreamWithTextHeader& copy) {
      copy.WriteHeaderInt(kHdrVersion, 0, kHdrNumberWidth);
      copy.WriteHeaderInt(kHdrLastRecord, 0, kHdrNumberWidth);
    });
  } else {
    SetVersion(0);
    CloseAfterRepair();
  }
  open_version_ = 0;
  last_written_ = 0;
}

void TQXTransactBank::CloseAfterRepair() {
  // Writing the version opened the file for writing and put the version over the dirty marker. Left
  // open so, the next append would grow the body under a version that vouches for less, and a crash
  // then would leave a bank that contradicts itself; closed, the next write reopens the file, and
  // every open for writing marks it dirty before the body changes.
  Flush();
  DropFile();
  modified_ = false;
}

// The body is settled before the version: a version of -1, the dirty marker, is replaced by the
// last record's ID, which can be relied on once the damaged tail is gone.
void TQXTransactBank::CheckOnLoad() {
  end_position_ = 0;
  if (BodySize() > 0) {
    const int64_t p = LastRecordPosition();
    if (p == 0) {
      CutToHeader();
      return;
    }
    int64_t end = 0;
    if (RecordSound(p, end)) {
      // Whatever lies behind the named record goes, be it reserved zeros or an append whose header
      // was not yet written.
      CutTo(kBankHeaderSize + end, p);
    } else {
      // The named record is not whole or not where the head says: keep the whole records from the
      // start (each passed its checksum) rather than none.
      int64_t good_start = 0;
      int64_t good_end = 0;
      int32_t kept = 0;
      uint32_t previous = 0;
      const int64_t body = BodySize();
      // With records 40, 41 and a broken 42, the walk stops at 42 having kept two: good_start is
      // the position of 41, good_end the body size through it, and previous is 41.
      for (int64_t at = 1; at - 1 < body;) {
        std::vector<uint8_t> scratch;
        int64_t next = 0;
        uint32_t id = 0;
        try {
          id = ReadRecordInto(at, scratch, next);
        } catch (const EQXException&) {
          break;
        }
        // An ID that does not rise ends the kept part as damage does, since FindByID refuses such
        // a bank.
        if (kept > 0 && id <= previous) break;
        previous = id;
        good_start = at;
        good_end = next - 1;
        ++kept;
        at = next;
      }
      StoreLog().Write(Format("Банк %s: запись на позиции %d не цела, сохранено записей: %d", Path(), p, kept));
      if (kept == 0) {
        CutToHeader();
        return;
      }
      if (body > good_end)
        StoreLog().Write(Format("Файл транзакций режется на %f Kb", static_cast<double>(body - good_end) / 1024.0));
      // The version follows the last record kept.
      RewriteKeeping(good_end, [&](TFileStreamWithTextHeader& copy) {
        copy.WriteHeaderInt(kHdrLastRecord, static_cast<int32_t>(good_start), kHdrNumberWidth);
        // A dirty bank keeps its -1 here, so that the step at the end of the method settles and
        // reports it.
        if (Version() != -1) copy.WriteHeaderInt(kHdrVersion, static_cast<int32_t>(previous), kHdrNumberWidth);
      });
      open_version_ = static_cast<int32_t>(previous);
    }
  }
  if (Version() == -1) {
    const uint32_t id = LastID();
    SetVersion(static_cast<int32_t>(id));
    CloseAfterRepair();
    open_version_ = static_cast<int32_t>(id);
    StoreLog().Write(Format("Банк %s привел себя в порядок", Path()));
  }
}

// --- TQxsTransactBlock ---

TQxsTransactBlock::~TQxsTransactBlock() = default;

std::unique_ptr<TQXStoreBank> TQxsTransactBlock::MakeBank(const std::string& path) {
  return std::make_unique<TQXTransactBank>(path, Communicator());
}

TQXTransactBank& TQxsTransactBlock::TransactBank(int i) {
  auto* bank = dynamic_cast<TQXTransactBank*>(&Bank(i));
  if (bank == nullptr) RaiseAlgorithmError("TransactBank");
  return *bank;
}

// Bank number and record pointer both refer to the banks as loaded so far, so neither may outlive
// a reload.
void TQxsTransactBlock::BeforeReload() {
  cursor_bank_ = 0;
  last_read_ = nullptr;
}

// These checks can take the clean state away but not grant it: the last ID has to match the
// block's version, and no bank may be without records.
void TQxsTransactBlock::AfterLoad() {
  if (clean_) clean_ = LastID() == version_;
  for (int i = 1; i <= BankCount(); ++i)
    if (TransactBank(i).BodySize() == 0) clean_ = false;
}

void TQxsTransactBlock::Repair() {
  for (int i = 1; i <= BankCount(); ++i)
    if (TransactBank(i).BodySize() == 0) TransactBank(i).DeleteBankFile();
}

uint32_t TQxsTransactBlock::FirstID() { return IsEmpty() ? 0 : TransactBank(1).FirstID(); }

uint32_t TQxsTransactBlock::LastID() { return IsEmpty() ? 0 : TransactBank(BankCount()).LastID(); }

bool TQxsTransactBlock::IsJournalEmpty() {
  for (int i = BankCount(); i >= 1; --i)
    if (TransactBank(i).BodySize() != 0) return false;
  return true;
}

// An ID up to the version is skipped silently, so transactions the block already has can be
// offered again. At version 10, 9 and 10 are ignored and 11 is taken; 13 is logged as a gap but
// still appended. An empty journal may start at any higher ID without a log line.
void TQxsTransactBlock::Append(uint32_t id, const PObj blob, bool flush) {
  if (id <= version_) return;
  if (!IsJournalEmpty() && id != version_ + 1)
    StoreLog().Write(Format("Нарушение строгой последовательности транзакций: %d -> %d", version_, id));
  if (IsEmpty()) {
    NewBank();
  } else {
    TQXTransactBank& last = TransactBank(BankCount());
    if (last.BodySize() + Communicator()->RecordBytes(blob) > Communicator()->BankCapacity()) {
      // The full bank is flushed and closed under its own last ID before the next one is made, so
      // a later bank does not exist while an earlier one is unfinished.
      last.FlushRecordPosition();
      last.Close(static_cast<int32_t>(last.LastID()));
      NewBank();
    }
  }
  TransactBank(BankCount()).AppendRecord(id, blob, flush);
  // Raised after the append, so that a failed one can be repeated with the same ID and is not
  // skipped as known.
  version_ = id;
}

// Answers how many transactions were removed, counted from the ID ranges. With banks 1-100,
// 101-200 and 201-250, truncating to 150 deletes the third (50) and shortens the second (50),
// which makes 100. An ID outside the journal changes nothing and answers 0.
int32_t TQxsTransactBlock::Truncate(uint32_t id) {
  const uint32_t first = FirstID();
  const uint32_t last = LastID();
  if (id < first || id > last) {
    StoreLog().Write(
        "Усечение журнала транзакций не возможно, так как блок транзакций не содержит транзакцию с переданным "
        "номером");
    StoreLog().Write(Format("транзакции блока: %d->%d, номер переданной транзакции %d", first, last, id));
    return 0;
  }
  int64_t count = 0;
  // Going from the end backwards means that an interruption leaves a shorter journal and not one
  // with a hole in the middle.
  for (int i = BankCount(); i >= 1; --i) {
    TQXTransactBank& bank = TransactBank(i);
    const uint32_t bank_first = bank.FirstID();
    const uint32_t bank_last = bank.LastID();
    if (bank_first > id) {
      count += int64_t{bank_last} - bank_first + 1;
      bank.DeleteBankFile();
      continue;
    }
    count += int64_t{bank_last} - id;
    bank.TruncateAfter(id);
    break;
  }
  Reload();
  return static_cast<int32_t>(count);
}

void TQxsTransactBlock::ResetAll() {
  cursor_bank_ = 0;
  for (int i = 1; i <= BankCount(); ++i) TransactBank(i).ResetCursor();
}

// Bank number 0 means the reading has not begun. A bank's cursor is reset on entering it, so
// positions left by an earlier pass do not matter.
bool TQxsTransactBlock::NextTransaction() {
  if (IsEmpty()) return false;
  if (cursor_bank_ == 0) {
    cursor_bank_ = 1;
    TransactBank(1).ResetCursor();
    return TransactBank(1).ReadNext();
  }
  while (cursor_bank_ >= 1 && cursor_bank_ <= BankCount()) {
    if (TransactBank(cursor_bank_).ReadNext()) return true;
    ++cursor_bank_;
    if (cursor_bank_ <= BankCount()) TransactBank(cursor_bank_).ResetCursor();
  }
  // Past the last record the cursor returns to the start: CursorRecord answers null, and another
  // call begins again with the first transaction.
  cursor_bank_ = 0;
  return false;
}

// Leaves the sought transaction as the one just read, so NextTransaction goes on behind it. In a
// journal of 101-200, seeking 150 makes 151 next; seeking 100 leaves the cursor before the start,
// so 101 is next; 201 raises, as does an ID absent from its bank.
void TQxsTransactBlock::SeekTo(uint32_t id) {
  ResetAll();
  for (int i = 1; i <= BankCount(); ++i) {
    TQXTransactBank& bank = TransactBank(i);
    if (bank.LastID() < id) continue;
    if (i == 1 && bank.FirstID() > id) return;  // before the journal
    cursor_bank_ = i;
    while (bank.ReadNext())
      if (bank.CursorID() == id) return;
    RaiseError("Не удалось спозиционироваться на транзакцию");
  }
  // Beyond the last transaction there is nothing to stand on.
  if (!IsEmpty() && id > LastID()) RaiseError("Не удалось спозиционироваться на транзакцию");
}

PObj TQxsTransactBlock::CursorRecord() {
  return cursor_bank_ == 0 ? nullptr : TransactBank(cursor_bank_).CursorRecord();
}

uint32_t TQxsTransactBlock::CursorID() { return cursor_bank_ == 0 ? 0 : TransactBank(cursor_bank_).CursorID(); }

PObj TQxsTransactBlock::LastRecordCached() {
  last_read_ = IsEmpty() ? nullptr : TransactBank(BankCount()).LastRecord();
  return last_read_;
}

// IDs rise from bank to bank, so the first bank whose last ID reaches the sought one is the only
// candidate: with banks 1-100 and 101-200, 150 is looked up in the second alone.
PObj TQxsTransactBlock::FindByID(uint32_t id) {
  for (int i = 1; i <= BankCount(); ++i) {
    TQXTransactBank& bank = TransactBank(i);
    if (bank.LastID() >= id) return bank.FindByID(id);
  }
  return nullptr;
}

// Settles appends made with flush off: each bank's header is brought up to its last written
// record.
void TQxsTransactBlock::FlushAll() {
  for (int i = 1; i <= BankCount(); ++i) TransactBank(i).FlushRecordPosition();
}

}  // namespace qx::enterprise
