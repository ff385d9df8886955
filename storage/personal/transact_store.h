// The transaction journal of the personal engine: every committed transaction, serialised as a
// packed blob whose 20-byte header starts with the transaction id, appended in id order. The
// journal's last id and the data store's DBState advance together; at start the journal is read back
// to compare versions and to re-execute transactions after a failure.
//
// Journal file:
//   0    4   format mark 0xFFFFFFFF (a file whose first word differs is converted at open)
//   4    8   position of the last complete record, signed 64-bit; 0 when there is none
//   12   4   the check of that record: its length, 0 when the head needs no check
//   16   4   the CRC-32 of its bytes
//   20   8   position of the last record that was on the device when the head was written
//   28   4   1 when the ids of the records up to the one named rise from 1 on, as written; 0 unknown
//   32   80  zero bytes
//   112  93  length-prefixed title: "Quor Vantis Unitary Transact Store" for a new file, or
//            "Quor Vantis Unitary Transact Store Version = <last position>" for a converted one
//   205  ... records, back to back
//
// The head is the commit point of each record, and one flush makes both durable: a commit writes
// its record and then the head (position, length, CRC-32 of the record, and the position of the
// record before it), and syncs once. A power cut may keep any part of the two, since a device
// orders nothing within one flush; the head itself lies in one sector and is kept or lost whole.
// The open therefore reads the record a checked head names and compares its length and CRC: a
// record that does not match was never made durable, its commit never returned, and the head
// moves back to the record before it, which an earlier completed flush had put on the device.
// A head without a check (length 0) is one written after its record was synced: a file of the
// earlier writer, or a head moved back by a cut or a truncation. Records are always appended right
// behind the last complete one, so bytes a failed write left behind never end up between two
// records. The open drops everything behind the record the head names, and, unless the head says
// that the writer saw the ids rise, everything from the first record whose id does not rise: a
// journal this writer kept opens without reading its records.
//
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/personal/data_store.h"

namespace qx::personal {

constexpr uint32_t kJournalFormatMark = 0xFFFFFFFF;
constexpr int64_t kJournalHeadSize = 205;

class TCustomTransactionStore : public TObject {
public:
  TCustomTransactionStore() = default;
  // Frees the current record.
  ~TCustomTransactionStore() override;
  TCustomTransactionStore(const TCustomTransactionStore&) = delete;
  TCustomTransactionStore& operator=(const TCustomTransactionStore&) = delete;

  // The id of the last record, 0 when the journal is empty.
  virtual int32_t LastID() = 0;
  // The id of the first record (read with ReadNext), 0 when empty.
  virtual int32_t FirstID() = 0;
  // Reads the record at the cursor (from the first one when id is 0), makes a copy of it the current
  // record and answers its id; false at the end, id and the current record unchanged.
  virtual bool ReadNext(int32_t& id) = 0;
  // A new copy of the record with the id (the caller frees it); nil for an empty journal.
  virtual PObj Find(int32_t id) = 0;
  // A new copy of the last record, or nil.
  virtual PObj ReadLast() = 0;
  // Base: counts the write, its packed size and the id.
  virtual void Write(int32_t id, const PObj record, bool no_flush);
  // Keeps the records up to the one with the id; 0 keeps none.
  virtual void TruncateAfter(int32_t id) = 0;
  virtual void Clear() = 0;
  virtual void ArchiveTo(const std::string& folder) = 0;
  // Keeps only the last record.
  virtual void Compact() = 0;

  // The record the last ReadNext read (owned by the journal).
  PObj Current() const { return current_; }

  int32_t WriteCount = 0;
  int64_t WrittenBytes = 0;
  int32_t LastWrittenID = 0;

protected:
  // Frees the previous current record and keeps this one.
  void SetCurrent(PObj record);

private:
  PObj current_ = nullptr;
};

class TUnitaryTransactStore : public TCustomTransactionStore {
public:
  // Puts a finished compaction in place ("…new"), then opens with checks.
  explicit TUnitaryTransactStore(const std::string& file_name);
  // Opens an existing journal for reading only: what the open with checks would cut (a torn last
  // record, a tail, records out of sequence) is left out of the reading instead, and every write
  // raises kReadOnlyText. A missing file, one of the previous format or a compaction to put in
  // place raises kNeedsRepairText.
  TUnitaryTransactStore(const std::string& file_name, TReadOnly);
  ~TUnitaryTransactStore() override;

  int32_t LastID() override;
  int32_t FirstID() override;
  // Answers false also at a record whose id is not above the one read before it, so that no
  // reading loop can start over.
  bool ReadNext(int32_t& id) override;
  // A missing id in a non-empty journal raises EReadError "Stream read error", as reading past the
  // end of the file does.
  PObj Find(int32_t id) override;
  PObj ReadLast() override;
  // Appends the record's packed bytes and points the checked head at it; unless no_flush, syncs
  // both with one flush. With the deferred flush Write only appends the record, and FinishWrite does
  // the rest.
  void Write(int32_t id, const PObj record, bool no_flush) override;
  // Deferred flush: the journal's owner does its own flush first (the service: the data records,
  // which also carry the data head of the commit before) and then calls FinishWrite. Every other
  // operation of the journal, and closing it, finishes a pending write first.
  void SetDeferredFlush(bool deferred);
  // Points the checked head at the pending record and syncs both: from here the transaction is
  // durable. Raises what the sync raised (the head is then put back and the record stays a dirty
  // tail, cut by the next write or open). Nothing pending: nothing happens.
  void FinishWrite();
  // Called by FinishWrite before the head and the record are written out.
  std::function<void()> BeforeFinish;
  // Called before TruncateAfter, Clear and Compact drop records (the service makes its data
  // durable there: the records dropped may be what a data store that follows lazily still needs).
  std::function<void()> BeforeCut;
  bool WritePending() const { return pending_; }
  void TruncateAfter(int32_t id) override;
  void Clear() override;
  // Copies the journal file into the folder.
  void ArchiveTo(const std::string& folder) override;
  void Compact() override;

  // Creates the file and a new head when the file is missing or shorter than the head. With checks
  // a file of the previous format is converted and whatever lies behind the last complete record
  // is cut off, and so is everything from the first record whose id is not positive and above the
  // id before it (the head then names the record before that one).
  void Open(bool checks);

  const std::string& FileName() const { return file_name_; }
  // The head's last-record position and the read cursor.
  int64_t LastRecordPosition() const { return last_pos_; }
  int64_t Cursor() const { return cursor_; }

private:
  void Close();
  void CheckWritable() const;
  void Convert();
  void RecoverTail();
  // Moves new_size (and the head) back to the first record that breaks the id sequence.
  void CutAtBrokenSequence(int64_t& new_size);
  // The checked record at position; length receives its length.
  PObj ReadRecord(int64_t position, int32_t& length);
  // The record with the id, with its place; EReadError when no record carries it.
  PObj FindRecord(int32_t id, int64_t& position, int32_t& length);
  // What the head says: the last complete record and, when checked, how to recognise it whole.
  struct THead {
    int64_t last = 0;
    int32_t length = 0;  // 0: no check
    uint32_t crc = 0;
    int64_t durable = 0;
    bool rising = false;  // the ids up to the record named rise
  };
  void WriteHead(const THead& head);
  // Points the head at a new record and syncs both. When the sync fails the head is put back, so
  // that no later flush makes it name a record whose commit failed.
  void PointHeadAndSync(const THead& head);
  // A head without a check: the record at position is on the device already.
  void WriteLastPosition(int64_t position, bool rising) { WriteHead({position, 0, 0, 0, rising}); }
  // Whether the record a checked head names lies in the file whole.
  bool CheckedRecordWhole(const THead& head, int64_t size);
  // Writes zeros from prepared_ on so that the file reaches past needed.
  void Prepare(int64_t needed);

  std::string file_name_;
  std::unique_ptr<TStoreFile> file_;
  bool read_only_ = false;
  int64_t cursor_ = kJournalHeadSize;  // where ReadNext reads next
  int32_t cursor_id_ = 0;              // id of the record ReadNext read last
  int64_t last_pos_ = 0;               // the head's last-record position
  int64_t end_ = kJournalHeadSize;     // the end of the last complete record
  int64_t prepared_ = 0;               // the file's length: zeros from behind the records to here
  int64_t written_end_ = 0;            // the end of the last record written, finished or not
  bool tail_dirty_ = false;            // a failed write may have left bytes behind end_
  std::vector<uint8_t> write_buffer_;
  bool deferred_ = false;
  bool pending_ = false;               // a deferred write waits for FinishWrite
  int64_t pending_pos_ = 0;            // its record's place
  int64_t pending_end_ = 0;            // and end
  uint32_t pending_crc_ = 0;           // and CRC-32
  THead head_;                         // what was last written to the head
  int64_t durable_pos_ = 0;            // the last record a completed sync put on the device
  bool rising_ = false;                // the ids written so far rise
  int32_t rising_last_ = 0;            // the last of them
  int32_t last_id_ = 0;        // LastID, read at last_id_pos_ while the file ended at last_id_end_
  int64_t last_id_pos_ = -1;
  int64_t last_id_end_ = -1;
};

}  // namespace qx::personal
