// The standard store's transaction journal: a block of journal banks ("Trans_", extension "qxj")
// holding every committed transaction as an object record (prefix with the transaction's ID, then the
// packed transaction blob), appended in rising ID order. Clusters are bytes here: record positions
// are 1-based body positions.
//
// Durability: an append with flush writes the record and its position into the header field "last
// record position", which vouches for it, and makes both durable with one flush. At load a bank that
// was left open (version -1) or carries bytes behind the record the header names is cut back to that
// record ("Банк %s привел себя в порядок"); a bank whose named record is itself not whole (the head
// reached the device, the record did not) keeps the records before it that are whole and pass their
// checks. While open for writing the bank keeps zeros behind its last record (bank_files.h), so that
// a commit's flush writes the record in place and only the data (fdatasync); zeros a crash left
// behind the named record are cut at load like any other bytes there. Cuts and truncations rebuild the bank beside it and
// rename it into place (bank_files.h). A repaired bank is left closed: the next append opens it for
// writing, which puts the dirty marker back before the body grows.
//
// Blobs answered by CursorRecord, FirstRecord, LastRecord and LastRecordCached live in the bank's
// buffers and change with the next read of that bank; callers copy them (ObjCopy) to keep them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/standard/bank_blocks.h"

namespace qx::enterprise {

class TQXTransactBank : public TQXCustomObjBank {
public:
  using TQXCustomObjBank::TQXCustomObjBank;

  std::string KindText() const override { return "Transact Bank"; }
  int32_t ClusterSize() const override { return 1; }
  // What the bank kept of its old file (the end buffer's record, the index) goes with it.
  void CopyFrom(TQXStoreBank& source, int copy_kind) override;
  void CopyHeaderExtra(TQXStoreBank& source, int copy_kind) override;
  std::vector<std::pair<int64_t, uint16_t>> HeaderFields() const override;
  void TestHeader() override;
  // The repair of a bank at load (see the top of this file).
  void CheckOnLoad() override;
  // A bank closed after appends also names its last record, so that nothing appended is cut at load.
  void BeforeClose(bool was_modified) override;

  void ResetCursor() { cursor_ = 1; }
  // Reads the record at the cursor into the cursor buffer and moves behind it; false at the end.
  bool ReadNext();
  PObj CursorRecord() { return cursor_buffer_.empty() ? nullptr : AsBlob(cursor_buffer_); }
  uint32_t CursorID() const { return cursor_id_; }
  PObj FirstRecord();
  uint32_t FirstID();
  PObj LastRecord();
  uint32_t LastID();

  void Append(uint32_t id, const PObj blob);
  void AppendRecord(uint32_t id, const PObj blob, bool flush);
  // Writes the last appended position into the header and flushes it with the records.
  void FlushRecordPosition();
  // A new copy of the record with the ID (the caller frees it with ObjFree), nil when there is none.
  // A record whose prefix names another ID raises "Prefix.ObjID <> ID".
  PObj FindByID(uint32_t id);
  // Keeps the records up to the one with the ID; nothing when no record has it.
  void TruncateAfter(uint32_t id);

  int32_t LastRecordPosition() { return ReadField(kHdrLastRecord, "позиция последней записи"); }
  void SetLastRecordPosition(int64_t position);
  int64_t Cursor() const { return cursor_; }
  int64_t LastWritten() const { return last_written_; }

private:
  static PObj AsBlob(std::vector<uint8_t>& buffer) { return reinterpret_cast<PObj>(buffer.data()); }
  // Reads the checked record at the 1-based position into the buffer; answers its ID, next the
  // position behind it.
  uint32_t ReadRecordInto(int64_t position, std::vector<uint8_t>& buffer, int64_t& next);
  // Whether the record at the position is whole and passes its checks (end: its last byte, 0-based + 1).
  bool RecordSound(int64_t position, int64_t& end);
  void CutTo(int64_t file_size, int64_t last_record);
  void CutToHeader();
  // Flushes the version a repair or a truncation wrote and closes the file, so that the next write
  // marks it dirty again.
  void CloseAfterRepair();
  int64_t LastPosition();

  std::vector<uint8_t> end_buffer_;
  int64_t end_position_ = 0;  // the record the end buffer holds, 0 when unknown
  std::vector<uint8_t> cursor_buffer_;
  std::vector<std::pair<uint32_t, int64_t>> index_;  // (ID, position), rising IDs
  bool indexed_ = false;
  uint32_t cursor_id_ = 0;
  int64_t cursor_ = 1;
  int64_t last_written_ = 0;
};

class TQxsTransactBlock : public TQXSBlock {
public:
  using TQXSBlock::TQXSBlock;
  ~TQxsTransactBlock() override;

  static constexpr const char* kPrefix = "Trans_";
  static constexpr const char* kExt = "qxj";
  std::string FilePrefix() const override { return kPrefix; }
  std::string FileExt() const override { return kExt; }
  std::unique_ptr<TQXStoreBank> MakeBank(const std::string& path) override;
  // Clean only when the last bank's last ID is the block's version and no bank is empty.
  void AfterLoad() override;
  // Deletes every bank with an empty body.
  void Repair() override;

  TQXTransactBank& TransactBank(int i);
  uint32_t FirstID();
  uint32_t LastID();
  bool IsJournalEmpty();
  // An ID not above the version is ignored; one that is not the version + 1 is logged
  // "Нарушение строгой последовательности транзакций: %d -> %d" and appended.
  void Append(uint32_t id, const PObj blob, bool flush);
  // Drops every transaction after the ID; answers how many went.
  int32_t Truncate(uint32_t id);
  void ResetAll();
  bool NextTransaction();
  // After it NextTransaction yields the transaction after the ID; an ID below the first one leaves the
  // cursor before the journal. A missing ID raises "Не удалось спозиционироваться на транзакцию".
  void SeekTo(uint32_t id);
  PObj CursorRecord();
  uint32_t CursorID();
  PObj LastRecordCached();
  PObj LastReadRecord() const { return last_read_; }
  PObj FindByID(uint32_t id);
  void FlushAll();
  int CursorBank() const { return cursor_bank_; }

protected:
  void BeforeReload() override;

private:
  int cursor_bank_ = 0;
  PObj last_read_ = nullptr;  // lives in its bank's buffer
};

}  // namespace qx::enterprise
