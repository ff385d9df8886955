// The unitary store: the personal engine's default data store. All objects and lists live in one
// append-only data file; every write appends the object's packed blob, and two index files map
// each identifier's number to the position of its newest record.
//
// Data file:
//   0    4   format mark 0xFFFFFFFF (a file whose first word differs is of the previous format,
//            that word being its DBState, and is converted at open)
//   4    4   DBState, the last committed version
//   8    8   committed length: the file length at the last commit, signed 64-bit
//   16   100 zero bytes
//   116  89  length-prefixed title "Quor Vantis Unitary Data Store Version = 4294967295"
//   205  ... records, back to back: packed stored objects (IDO at header offset 0, version stamp
//            at header offset 8)
// Index files "Objs.dat" and "Lists.dat" beside it ("tmp" appended in temporary mode):
//   0    4   the DBState the index is valid for; 0 while the index is open
//   4    4   record count of the data file      8  4  entries of both files together
//   12   100 zero bytes   112  21  length-prefixed "Quor Vantis DAT File"   133  80  zero bytes
//   213  8*k entry k: position of the newest record of number k, 0 for none
//
// Invariants. A version is committed once CommitVersion has synced the records and then the head;
// the head's committed length is the commit point, and whatever lies beyond it is cut off at the
// next open. The head only ever names a length whose records a completed sync put on the device.
// With JournalCovers (the service, whose journal holds every version before it is committed here)
// the head follows lazily: most commits only append their records, and one in a while (every
// kMaxVersionsBehind versions or kMaxBytesBehind bytes of records) syncs the records
// and writes the head, unsynced; the next such sync, FlushCommitted or the close carries it. A
// device that loses the cache then holds the data some versions behind its journal, never ahead,
// and the open re-executes the versions in between (simple_data_service.h gives the argument).
// The index is trusted only when its first word matches the data's DBState, which it carries only
// while closed; a crash leaves 0 there and the next open rebuilds the index by a scan.
// Writes made since the last commit are dropped again by the next BeginVersion, by Rebuild and when
// the store is closed, so that they can never become part of a later version. All positions are
// 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/personal/data_store.h"

namespace qx {
class TLongJob;
}

namespace qx::personal {

constexpr uint32_t kUnitaryFormatMark = 0xFFFFFFFF;
constexpr int64_t kUnitaryHeadSize = 205;
constexpr int64_t kIndexHeadSize = 213;
// With JournalCovers the head may fall behind the committed versions by at most this many versions
// or bytes of records: what a crash makes the next open re-execute from the journal.
constexpr uint32_t kMaxVersionsBehind = 32;
constexpr int64_t kMaxBytesBehind = int64_t{8} << 20;

// One index file. While open the file is mapped into memory and entries are read and written
// there; the file may then be longer than its entries (zeros), and is cut to them when the header
// is saved.
class TUnitaryDATFile : public TObject {
public:
  explicit TUnitaryDATFile(std::string file_name) : file_name_(std::move(file_name)) {}
  ~TUnitaryDATFile() override;
  TUnitaryDATFile(const TUnitaryDATFile&) = delete;
  TUnitaryDATFile& operator=(const TUnitaryDATFile&) = delete;

  // Creates the file with a fresh header when it is missing or shorter than the header, cuts an
  // unreliable file (first word 0) to its header, then writes 0 into the first word. Answers the
  // first word as it was found. The 0 is synced before the first entry changes (Put), not at open:
  // until then the file on the device is the index it vouches for.
  uint32_t Open();
  // Maps the file for reading only and answers its first word; a file shorter than its header
  // raises kNeedsRepairText. Put, Clear and SaveHeader then raise kReadOnlyText.
  uint32_t OpenReadOnly();
  // Cuts the file to its header and syncs.
  void Clear();
  // Entry k (k >= 1); 0 beyond the entries.
  int64_t Get(uint32_t k) const;
  // Writes entry k; the entries between the last one and k are 0.
  void Put(uint32_t k, int64_t position);
  uint32_t EntryCount() const;
  uint32_t RecordCountWord() const;
  bool IsEmpty() const { return size_ == kIndexHeadSize; }
  // Syncs the entries, cuts the file to them, then writes the three header words, syncs again and
  // closes the file.
  void SaveHeader(uint32_t db_state, uint32_t record_count, uint32_t entries);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& FileName() const { return file_name_; }

private:
  void Map(int64_t capacity);
  void Unmap();
  void Close();
  void SyncZero();

  std::string file_name_;
  std::unique_ptr<TStoreFile> file_;
  uint8_t* map_ = nullptr;
  int64_t map_size_ = 0;  // the mapped length, which is the file's length
  int64_t size_ = 0;      // header and entries
  bool zero_unsynced_ = false;  // the first word's 0 is written but not synced yet
  bool read_only_ = false;
};

// The index: "Objs.dat" and "Lists.dat".
class TUnitaryDAT : public TObject {
public:
  TUnitaryDAT(std::string objects_file, std::string lists_file)
      : Objects(std::move(objects_file)), Lists(std::move(lists_file)) {}

  // Opens both files; when their remembered first words differ both are emptied and DBState is 0,
  // otherwise DBState is the common word.
  void OpenIndex();
  void ClearIndex();
  int64_t GetOffset(TIDO ido);
  void SetOffset(TIDO ido, int64_t position);
  uint32_t ObjectCount() const { return Objects.EntryCount(); }
  uint32_t ListCount() const { return Lists.EntryCount(); }
  bool IsEmpty() const { return Objects.IsEmpty() && Lists.IsEmpty(); }
  uint32_t RecordCount() { return Objects.RecordCountWord(); }
  // Both headers (zeros while Indexing); closes both files.
  void SaveHeaders(uint32_t db_state, uint32_t record_count);

  TUnitaryDATFile Objects;
  TUnitaryDATFile Lists;
  uint32_t DBState = 0;
  bool Indexing = false;
};

class TUnitaryStore : public TCustomDataStore {
public:
  // Puts a finished rebuild in place ("…new"), then opens the data file and the index files beside
  // it, converting, cutting and reindexing as needed.
  TUnitaryStore(const std::string& data_file_name, bool temporary = false);
  // Opens the data file and the index for reading only. Records behind the commit point are never
  // read; an index that does not vouch for the data's version (a crash, a rebuild to put in place)
  // and a file of the previous format raise kNeedsRepairText.
  TUnitaryStore(const std::string& data_file_name, TReadOnly);
  // Drops uncommitted writes, saves the index headers and closes the files (opened for reading
  // only: closes them).
  ~TUnitaryStore() override;

  PObj ReadObject(TIDO ido) override;
  // Appends a packed copy and points the index at it; nothing is synced.
  void WriteObject(TIDO ido, const PObj obj) override;
  // Nothing: the identifier keeps its newest record.
  void DeleteObject(TIDO) override {}
  // Drops the writes of an unfinished earlier version.
  void BeginVersion() override;
  // Syncs the records, then writes and syncs the head with DBState + 1 and the file length. With
  // JournalCovers the records are synced and the head written (not synced) only when the head has
  // fallen far enough behind; otherwise the version is committed in memory and in the file's
  // records, and the head still names an older one.
  void CommitVersion() override;
  // The step runs between the two.
  void CommitVersionAfter(const std::function<void()>& step) override;
  // Brings the head on the device up to DBState: syncs the records, writes the head and syncs it.
  void FlushCommitted() override;
  void Clear() override;
  // Copies the data file (not the index files) into the folder.
  void ArchiveTo(const std::string& folder) override;
  // Keeps for each identifier its newest record stamped at most version, and DBState version; a
  // version at or above DBState, and version 0 (no limit), keep everything (Clear empties).
  void CutToVersion(uint32_t version) override;
  // Rebuilds the data file when under 70% of its records are live, or when
  // object_service\ReassemblySimpleStore is set.
  void Reassemble() override;

  const std::string& DataFileName() const { return data_file_name_; }
  TUnitaryDAT& Index() { return *index_; }
  uint32_t RecordCount() const { return record_count_; }
  int64_t CommittedLength() const { return committed_; }
  // The data file's length including appends not yet written out.
  int64_t DataSize() const { return flushed_ + static_cast<int64_t>(buffer_.size()); }

private:
  void Open();
  void OpenReadOnly();
  void OpenDataFile();
  void EnsureHeader(const std::string& file_name);
  void ConvertHead(uint8_t* head);
  void Reindex();
  // limit: keep records stamped at most this version; none copies the newest of every identifier.
  void Rebuild(std::optional<uint32_t> limit);
  void RebuildFile(std::optional<uint32_t> limit);
  void EnsureOpen() const;
  // Calls on_record(position, ido, stamp) for every record from the head to the end of the file.
  template <class F>
  void ScanRecords(TLongJob& job, uint32_t interval_ms, int shift, F&& on_record);
  PObj ReadOnce(TIDO ido);
  // The bytes [position, position + count) of the file, through a read-only mapping; count bytes
  // must lie below flushed_.
  const uint8_t* Mapped(int64_t position, int64_t count);
  void CloseDataFile();
  void FlushBuffer();
  void DropUncommitted();
  // Writes the head's DBState and committed length (not synced).
  void WriteHead(uint32_t version, int64_t length);
  void ComputeNextIDOs();

  std::string data_file_name_;
  bool temporary_;
  std::unique_ptr<TUnitaryDAT> index_;
  std::unique_ptr<TStoreFile> data_;
  // A read-only mapping of the data file, longer than the file so that appends rarely need a new
  // one; only bytes below flushed_ are ever touched.
  const uint8_t* map_ = nullptr;
  int64_t map_size_ = 0;
  uint32_t record_count_ = 0;
  int64_t committed_ = kUnitaryHeadSize;  // the head's committed length
  int64_t flushed_ = kUnitaryHeadSize;    // bytes written to the file
  bool head_unsynced_ = false;            // a head written with JournalCovers, not synced yet
  uint32_t head_version_ = 0;             // what the head in the file names: the version
  int64_t head_length_ = kUnitaryHeadSize;  // and the committed length
  std::vector<uint8_t> buffer_;           // appended records not yet written, from flushed_ on
  // Index entries as they were before each write since the last commit, oldest first.
  std::vector<std::pair<TIDO, int64_t>> undo_;
};

}  // namespace qx::personal
