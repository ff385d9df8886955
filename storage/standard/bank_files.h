// Bank files of the standard store. A bank is one file: a 1024-byte header of text fields (see
// foundation/files/text_header_stream.h), then a body addressed in clusters. Object banks and journal
// banks keep records: a 12-byte prefix (size, checksum, IDO or transaction ID) and a packed object
// blob; byte banks (index and map banks) keep a plain byte array. TQxsCommunicator is the one context
// per store that gives every bank its geometry, the store's GUID and the versions written at close.
//
// Header fields (offset, width): kind text (0, 20), header state (22, 2), version (25, 8), store GUID
// (35, 38), generation (80, 8); journal banks: last record position (90, 8); map banks: save count
// (90, 8), cluster size (100, 8), clusters per bank (110, 8) and the bank counts of the object,
// object-index and list-index blocks (120, 130, 140; 8 each).
//
// Invariants kept here:
// - A bank open for writing carries -1 as its version on disk, flushed before any body byte changes,
//   until Close writes the version that vouches for the body (after the body is flushed). A changed
//   bank's new generation is flushed before that version, so a bank that reads clean never shows the
//   generation of older contents.
// - A new bank file appears whole: its header is written and flushed under a sibling name, which is
//   then renamed into place and the folder synced. A bank rebuilt as a whole (copies, compressed
//   copies, cuts) is built the same way, so a crash leaves the old file or the new one.
// - Nothing read from a file is trusted before it is checked: header fields must read as what they
//   are, every record must lie inside the body with a consistent size, a matching checksum and a blob
//   that ObjValidate accepts. A damaged bank raises EQXException "Банк <path> поврежден: <what>".
// - Every file access goes through the platform's streams and files; positions are 64-bit.
// - Records appended at the end of a body are gathered in memory and reach the file as one write
//   when they pass kPendingLimit bytes, and always before the file is flushed, resized, rebuilt,
//   read where they lie, reopened or closed; reads of the body see them wherever they are. Nothing
//   gathered is ever taken for durable: only Flush makes bytes durable, and it writes them first.
//   A gathered write that fails breaks the bank for good: its Close raises and never writes the
//   version that would vouch for the body.
// - While the file is open, its body size is known in memory: only this bank object writes the file
//   (every open denies writing to others), so the size changes only through it.
// - A bank open for writing may keep zeros behind its body (a reserve, see ReserveBody), so that
//   appends write blocks the file already has and a flush need not write its size. The reserve never
//   outlives the handle: Close cuts it before its flushes, and every other drop of the handle (a
//   reopen, the destructor) cuts it too; a cut that fails breaks the bank. Only a crash leaves one,
//   and a journal bank's load cuts it with whatever else lies behind the record its head names.
//
// The standard store is the enterprise engine's store: its classes live in qx::enterprise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/zstream.h"
#include "foundation/files/syslog.h"
#include "foundation/files/text_header_stream.h"
#include "platform/sync.h"

namespace qx {
class TLongJob;
}

namespace qx::enterprise {

constexpr int32_t kBankHeaderSize = 1024;

// Header fields: offsets and widths.
constexpr int64_t kHdrKindText = 0;
constexpr uint16_t kHdrKindTextWidth = 20;
constexpr int64_t kHdrState = 22;
constexpr uint16_t kHdrStateWidth = 2;
constexpr int64_t kHdrVersion = 25;
constexpr int64_t kHdrGUID = 35;
constexpr uint16_t kHdrGUIDWidth = 38;
constexpr int64_t kHdrGeneration = 80;
constexpr int64_t kHdrLastRecord = 90;  // journal banks
constexpr int64_t kHdrSaveCount = 90;   // map banks
constexpr int64_t kHdrClusterSize = 100;
constexpr int64_t kHdrClustersPerBank = 110;
constexpr int64_t kHdrObjBankCount = 120;
constexpr int64_t kHdrObjIndexBankCount = 130;
constexpr int64_t kHdrListIndexBankCount = 140;
constexpr uint16_t kHdrNumberWidth = 8;

// Records.
constexpr int32_t kRecordPrefixSize = 12;
constexpr uint32_t kMaxRecordBlob = 0xC800000;  // larger blobs are refused when read
constexpr uint32_t kHoleCRC = 0xC51C7FED;
constexpr uint32_t kHoleObjID = 0x3AE38013;

// The most appended body bytes a bank gathers before it writes them to its file.
constexpr int64_t kPendingLimit = 1 << 20;

// Copy kinds of CopyFrom and SyncTo.
constexpr int kCopyPlain = 0;
constexpr int kCopyCompress = 1;
constexpr int kCopyDecompress = 2;

struct TRecordPrefix {
  uint32_t ObjSize = 0;  // blob bytes; for a hole, its clusters
  uint32_t CRC = 0;      // BufChecksum of the blob; kHoleCRC for a hole
  uint32_t ObjID = 0;    // IDO, or the transaction ID in a journal bank; kHoleObjID for a hole
};

// The log channel "StandartQXStore" of every bank, block and journal line.
TSysLog& StoreLog();
// The one process-wide lock around opening and reopening bank files.
TCriticalSection& BankFileLock();

// The file name under which a bank file is rebuilt before it is renamed into place. It carries
// neither a block's prefix nor a block's extension, so no block ever takes it for a bank.
std::string BankSiblingPath(const std::string& path);

class TQxsCommunicator : public TObject {
public:
  using TVersionFunc = std::function<uint32_t()>;

  // Reads the geometry from standart_store\clastersbybank and standart_store\clastersize.
  TQxsCommunicator(TVersionFunc data_version, TVersionFunc journal_version);
  ~TQxsCommunicator() override;
  TQxsCommunicator(const TQxsCommunicator&) = delete;
  TQxsCommunicator& operator=(const TQxsCommunicator&) = delete;

  uint32_t DataVersion() const { return data_version_ ? data_version_() : 0; }
  uint32_t JournalVersion() const { return journal_version_ ? journal_version_() : 0; }

  // Empty given: the known GUID, or a new one when none is known ("GUID не получен" when the system
  // cannot make one). Given and none known: adopted. Given and different from the known one: logged
  // "Найдены элементы разных баз или незавершенная операция по перемещению файлов", "" answered.
  std::string CheckGUID(const std::string& given);

  // A timed progress job with the store's fixed identifier followed by the caption; EndJob removes
  // the newest one.
  void BeginJob(const std::string& caption);
  void EndJob();
  int JobCount() const { return static_cast<int>(jobs_.size()); }

  // Geometry. A cluster size of 0, or banks no larger than their header, raise EQXException.
  int64_t BankBytes() const;
  int64_t BankCapacity() const { return BankBytes() - kBankHeaderSize; }
  uint32_t HeaderClusters() const;
  uint32_t DataClustersPerBank() const;

  // Cluster arithmetic; global cluster numbers count the data clusters of all object banks in a row
  // (0 means none).
  int64_t ClustersFor(int64_t bytes) const;
  int64_t ClusterBytes(int64_t clusters) const { return clusters * ClusterSize; }
  int64_t RecordClusters(const PObj blob) const { return ClustersFor(int64_t{ObjSize(blob)} + kRecordPrefixSize); }
  int64_t RecordBytes(const PObj blob) const { return ClusterBytes(RecordClusters(blob)); }
  int64_t PrefixClusters(const TRecordPrefix& prefix) const;
  uint32_t GlobalCluster(uint32_t bank, uint32_t cluster) const;
  uint32_t BankOfCluster(uint32_t global) const;
  uint32_t ClusterInBank(uint32_t global) const;
  uint32_t RunInBank(uint32_t cluster, uint32_t count) const;
  static TRecordPrefix MakeHole(uint32_t clusters) { return {clusters, kHoleCRC, kHoleObjID}; }
  static bool IsHole(const TRecordPrefix& p) { return p.CRC == kHoleCRC && p.ObjID == kHoleObjID; }

  uint32_t ClustersPerBank = 0x40000;
  uint16_t ClusterSize = 64;
  // While set, blocks move aside bank files that fail to open or to pass their header test (the
  // name is the one the store always had; nothing damaged is deleted).
  bool DeleteDamaged = false;
  // Where the damaged bank files moved aside since the store opened went (MoveFileAside).
  std::vector<std::string> SetAsideFiles;
  std::string StoreGUID;

private:
  TVersionFunc data_version_;
  TVersionFunc journal_version_;
  std::vector<std::unique_ptr<TLongJob>> jobs_;
};

// What a bank calls before each open of its file for writing (the one that creates it included): the
// owner of the banks learns that their files are about to change (the work area withdraws its close
// seal there, work_area.h).
class TBankWriteGate {
public:
  virtual ~TBankWriteGate() = default;
  virtual void BeforeWrite() = 0;
};

class TQXStoreBank : public TObject {
public:
  // Keeps the path and the communicator and touches no file; CreateBank below also creates a missing
  // file. The communicator may be nil only for a bank made to read one header field.
  TQXStoreBank(std::string path, TQxsCommunicator* communicator);
  // Closes the file as it is (gathered appends written, nothing flushed): a bank open for writing
  // keeps -1 on disk, as after a crash.
  ~TQXStoreBank() override;
  TQXStoreBank(const TQXStoreBank&) = delete;
  TQXStoreBank& operator=(const TQXStoreBank&) = delete;

  // When the file does not exist, opens it for writing, which creates it with a fresh header.
  void CreateIfMissing();
  // Called before every open for writing from now on (nil: none).
  void SetWriteGate(TBankWriteGate* gate) { write_gate_ = gate; }

  // --- Virtual operations ---
  virtual bool Modified() const { return modified_; }
  // Replaces this bank's file by a copy of the source's: kind 0 plain, 1 compressed, 2 decompressed.
  virtual void CopyFrom(TQXStoreBank& source, int copy_kind);
  // Replaces this bank's file by a compressed copy of the source's (the level index of zstream.h):
  // the source's header fields (zero bytes between them), then one zlib stream of its body, built
  // under the sibling name with one flush and renamed into place. The folder is not synced: the
  // caller syncs it once for all the banks it replaced.
  void PutCompressedCopy(TQXStoreBank& source, int level_index);
  // The header fields (offset, width) of the kind, which a compressed copy carries.
  virtual std::vector<std::pair<int64_t, uint16_t>> HeaderFields() const;
  virtual void CopyHeaderExtra(TQXStoreBank& source, int copy_kind);
  virtual void BeforeClose(bool was_modified);
  virtual void InitHeader();
  virtual std::string KindText() const { return "abstract"; }
  virtual int32_t ClusterSize() const;
  // The most body bytes a block puts into one bank.
  virtual int64_t Capacity() const;
  // Reads and checks the kind text, header state, version, store GUID and generation; raises when one
  // does not read as what it is.
  virtual void TestHeader();
  virtual void CheckOnLoad() {}

  // --- Opening and closing ---
  void EnsureOpen();
  void EnsureWritable();
  // Flushes, counts a generation when anything was written (flushed), writes the version (the open
  // version when nothing was written since the open), and closes the file.
  void Close(int32_t version);
  // Close(0), delete the file (a failure raises "not DeleteFile(FileName)"), sync the folder and log
  // "Удален файл: " + path when the file existed.
  void DeleteBankFile();

  // --- Header fields (reads open for reading, writes for writing and set Modified) ---
  std::string HeaderKindText();
  int32_t HeaderState();
  int32_t Version();
  void SetVersion(int32_t version);
  // The braced GUID text or "" when the field is empty.
  std::string StoreGUID();
  void SetStoreGUID(const std::string& guid);
  int32_t Generation();
  void SetGeneration(int32_t generation);
  void SetHeaderKindText(const std::string& text);
  void SetHeaderState(int32_t state);

  // --- Body ---
  // Writes the gathered appends and flushes the file; with data_only its times stay unflushed
  // (TFileStream::Flush).
  void Flush(bool data_only = false);
  int64_t FileSize();
  int64_t BodySize();
  int64_t BodyPosition();
  int64_t BodyClusters();
  bool HasCluster(int64_t cluster);
  int64_t UsedClusters();
  // The file becomes 1024 + n bytes rounded up to whole clusters (nothing when the body has n bytes).
  void SetBodySize(int64_t n);
  void GrowBody(int64_t n);
  void SeekCluster(int64_t cluster, int64_t offset);
  // Exact transfers at the body position; a read past the body's end raises.
  void ReadBody(void* buffer, int64_t count);
  void WriteBody(const void* buffer, int64_t count);
  void Touch();
  void CopyHeaderFrom(TQXStoreBank& source, int copy_kind);

  // The store GUID of a bank file, read through a bank object made for the purpose.
  static std::string ReadFileGUID(const std::string& path);

  const std::string& Path() const { return path_; }
  std::string FileName() const;
  bool IsOpen() const { return file_ != nullptr; }
  // Hands the gathered appends to the file (see the top of this file); a block calls it for the
  // bank it stops appending to, so that the store gathers the appends of one bank at a time.
  void WritePending();
  bool HasPending() const { return !pending_.empty(); }
  bool IsWritable() const { return file_ != nullptr && writable_; }
  int32_t OpenVersion() const { return open_version_; }
  TQxsCommunicator* Communicator() const { return communicator_; }

protected:
  void OpenFile(bool writable);
  TFileStreamWithTextHeader& File();
  int32_t ReadField(int64_t offset, const char* what, uint16_t width = kHdrNumberWidth);
  void WriteField(int64_t offset, int32_t value);
  [[noreturn]] void RaiseDamaged(const std::string& what) const;
  // Exact read at a body position the caller has checked against the body's size.
  void ReadExactAt(int64_t position, void* buffer, int64_t count);
  // Up to count bytes at a body position (fewer only at the body's end); answers how many.
  int64_t ReadAt(int64_t position, void* buffer, int64_t count);
  // Exact write at a body position: an append at the body's end is gathered, a write that lies
  // inside the gathered bytes changes them there, any other goes to the file.
  void WriteBodyAt(int64_t position, const void* buffer, int64_t count);
  // Makes sure the file holds body bytes up to need: when it does not, writes zeros behind the body
  // up to end (not flushed; the next flush takes them along). Nothing when end is not behind the body.
  void ReserveBody(int64_t need, int64_t end);
  // Closes the handle without touching the header; gathered appends are written first.
  void DropFile();
  // Rebuilds the file through its sibling: the header and the first body_bytes of the body are copied,
  // edit changes the copy's header, the copy is flushed, renamed over the file and the folder synced.
  // The bank is left closed with nothing modified.
  void RewriteKeeping(int64_t body_bytes, const std::function<void(TFileStreamWithTextHeader&)>& edit);
  // Renames the finished sibling over the file and syncs the folder.
  void PutSiblingInPlace(const std::string& sibling);

  bool modified_ = false;
  int32_t open_version_ = 0;

private:
  // Forgets what is known of the open file (its size).
  void ForgetFile();
  // Cuts the file back to its body when it keeps a reserve.
  void CutReserve();
  // The body's end on the file itself, without the gathered appends.
  int64_t FileBodyEnd() const { return pending_.empty() ? body_size_ : pending_at_; }

  std::string path_;
  TQxsCommunicator* communicator_;
  std::unique_ptr<TFileStreamWithTextHeader> file_;
  TBankWriteGate* write_gate_ = nullptr;
  bool writable_ = false;
  // The body size while the file is open (gathered appends counted), -1 when not read yet.
  int64_t body_size_ = -1;
  // Appended body bytes not written yet: they belong at body position pending_at_.
  std::vector<uint8_t> pending_;
  int64_t pending_at_ = 0;
  // The body position the file reaches with its reserve; 0 when it keeps none.
  int64_t reserved_end_ = 0;
  // A gathered write failed: the file lacks bytes the bank answered for.
  bool broken_ = false;
};

// Makes the bank object and creates its file when it is missing.
template <class T>
std::unique_ptr<T> CreateBank(const std::string& path, TQxsCommunicator* communicator) {
  auto bank = std::make_unique<T>(path, communicator);
  bank->CreateIfMissing();
  return bank;
}

// A bank whose body is a byte array (cluster size 1).
class TQXBytesBank : public TQXStoreBank {
public:
  using TQXStoreBank::TQXStoreBank;
  int32_t ClusterSize() const override { return 1; }

  // "Попытка читать больше, чем есть" when position + count exceeds the body.
  void ReadBytes(void* buffer, int64_t count, int64_t position);
  void WriteBytes(const void* buffer, int64_t count, int64_t position);
  int64_t DataSize() { return BodySize(); }
};

class TQXDATBank : public TQXBytesBank {
public:
  using TQXBytesBank::TQXBytesBank;
  std::string KindText() const override { return "DAT Bank"; }
};

class TQXMapBank : public TQXBytesBank {
public:
  using TQXBytesBank::TQXBytesBank;
  std::string KindText() const override { return "Bank Map"; }
  void CopyHeaderExtra(TQXStoreBank& source, int copy_kind) override;
  std::vector<std::pair<int64_t, uint16_t>> HeaderFields() const override;
  // Counts a save when the bank was written.
  void BeforeClose(bool was_modified) override;
  void TestHeader() override;

  int32_t SaveCount() { return ReadField(kHdrSaveCount, "счетчик сохранений"); }
  void SetSaveCount(int32_t n) { WriteField(kHdrSaveCount, n); }
  int32_t MapClusterSize() { return ReadField(kHdrClusterSize, "размер кластера"); }
  void SetMapClusterSize(int32_t n) { WriteField(kHdrClusterSize, n); }
  int32_t MapClustersPerBank() { return ReadField(kHdrClustersPerBank, "кластеров в банке"); }
  void SetMapClustersPerBank(int32_t n) { WriteField(kHdrClustersPerBank, n); }
  int32_t ObjBankCount() { return ReadField(kHdrObjBankCount, "число банков объектов"); }
  int32_t ObjIndexBankCount() { return ReadField(kHdrObjIndexBankCount, "число банков индекса объектов"); }
  int32_t ListIndexBankCount() { return ReadField(kHdrListIndexBankCount, "число банков индекса списков"); }
  // The count setters write only a changed value.
  void SetObjBankCount(int32_t n);
  void SetObjIndexBankCount(int32_t n);
  void SetListIndexBankCount(int32_t n);
};

class TQXCustomObjBank;

// Body bytes of one objects bank read ahead in large pieces, for a sweep that checks its records
// front to back: one read of the file serves every record that lies inside it.
struct TRecordWindow {
  static constexpr int64_t kBytes = 256 * 1024;
  std::vector<uint8_t> Bytes;
  const TQXCustomObjBank* Bank = nullptr;  // whose body the bytes are; none yet
  int64_t At = 0;    // the body position of the first byte
  int64_t Size = 0;  // how many were read
};

// A bank whose body holds object records.
class TQXCustomObjBank : public TQXStoreBank {
public:
  using TQXStoreBank::TQXStoreBank;

  // The prefix at the cluster; cluster 0 raises "AClaster = 0", one outside the body damage.
  TRecordPrefix ReadPrefix(int64_t cluster);
  // The checked blob of the record at the cluster, a new block the caller frees with ObjFree.
  // A size above kMaxRecordBlob raises "Слишком большой объект".
  PObj ReadObj(int64_t cluster);
  // Reads the record at the cluster and checks it as ReadObj does, keeping nothing of the blob but
  // the bytes of scratch; answers its prefix. The bytes come through window: those it holds of this
  // bank when the record lies inside them, else a new piece read from the record on (a record
  // larger than a piece is read directly). Nothing may write the bank while a window holds it.
  TRecordPrefix CheckRecord(int64_t cluster, std::vector<uint8_t>& scratch, TRecordWindow& window);
  // Writes the prefix and the packed blob at the cluster, growing the body to whole clusters.
  void WriteObj(const PObj blob, int64_t cluster, uint32_t ido);
  void WritePrefix(int64_t cluster, const TRecordPrefix& prefix);

protected:
  // The prefix of the record at a 0-based body position, checked to lie inside the body.
  TRecordPrefix ReadRecordPrefixAt(int64_t position, int64_t* body_size);
  // The record at a 0-based body position: its prefix, and its blob in blob, checked before it is
  // answered (inside the body, sizes consistent, checksum, structure).
  void ReadRecord(int64_t position, TRecordPrefix& prefix, std::vector<uint8_t>& blob);

private:
  // Blob bytes read with a record's prefix: a record of usual size takes one read.
  static constexpr int64_t kRecordReadAhead = 500;
  // The checked record at a 0-based body position: its prefix is answered, its blob lands in the
  // ObjSize bytes that room(ObjSize) gives.
  template <class Room>
  TRecordPrefix ReadRecordWith(int64_t position, Room&& room);
  // The same with the body's bytes from read(position, buffer, count), which answers as ReadAt.
  template <class Read, class Room>
  TRecordPrefix ReadRecordFrom(Read&& read, int64_t position, Room&& room);
};

class TQXObjBank : public TQXCustomObjBank {
public:
  using TQXCustomObjBank::TQXCustomObjBank;
  std::string KindText() const override { return "Object Bank"; }
};

// Compresses into a file from an offset (the file is created, an existing one cut to 0).
class TQXFileCompress {
public:
  TQXFileCompress(const std::string& path, int level_index, int64_t offset);
  // Feeds the source file from the offset to its end through a 1 MiB buffer.
  void CompressFile(const std::string& source_path, int64_t offset);
  // Ends the compressed data and flushes the file to the device.
  void Finish();

private:
  TFlushFileStream file_;
  std::unique_ptr<TZCompressionStream> zip_;
};

// Inflates a file's compressed data that starts at an offset.
class TQXFileDecompress {
public:
  TQXFileDecompress(const std::string& path, int64_t offset);
  // Creates the destination (cut to 0), writes every inflated byte from the offset, flushes it. Data
  // that is cut, damaged or would exceed limit bytes raises.
  void DecompressTo(const std::string& dest_path, int64_t offset, int64_t limit);

private:
  TFileStream file_;
  std::unique_ptr<TZDecompressionStream> unzip_;
};

}  // namespace qx::enterprise
