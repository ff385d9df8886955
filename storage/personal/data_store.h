// Data stores of the personal engine: a mapping from IDO to one packed stored object, with the
// number of the last committed version of the whole data (DBState) and the next free identifiers
// of both kinds. TCustomDataStore is the interface the simple data service drives; TFileStore keeps
// one file per identifier in a folder tree. The unitary store (one append-only data file) is in
// unitary_store.h.
//
// Every object a store holds is a stored object whose header carries its IDO at offset 0 and, at
// offset 8, the version of the commit that wrote it (the version stamp, see WriteStamped).
//
// The helpers at the end are shared by the stores of this folder: positioned file access, the
// checked reading of records from the stores' files and the replacement of a file by its "new" copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "storage/obj_service.h"

namespace qx::personal {

// The log channel "DataStore" of the data and journal stores.
const TSysLog& DataStoreLog();

// What a damaged record of a store's file gives.
extern const char* const kDataDamagedText;  // "Данные повреждены. Воспользуйтесь архивом."

// Opening a store only for reading (the tag of its constructor): no file of it changes, and every
// write raises kReadOnlyText. What an ordinary open would first put right (a crash's leftovers, an
// index to rebuild, a file of the previous format) raises kNeedsRepairText instead.
struct TReadOnly {};
extern const char* const kReadOnlyText;     // "Хранилище данных открыто только для чтения"
extern const char* const kNeedsRepairText;  // "Хранилище данных требует восстановления: нужен полный запуск"

class TCustomDataStore : public TObject {
public:
  TCustomDataStore() = default;
  TCustomDataStore(const TCustomDataStore&) = delete;
  TCustomDataStore& operator=(const TCustomDataStore&) = delete;

  // Base: nothing.
  virtual void Flush() {}
  // A new packed blob that the caller frees, or nil when the identifier holds nothing.
  virtual PObj ReadObject(TIDO ido) = 0;
  // Stores a copy; the caller keeps its object. Base: counts the write and its packed size.
  virtual void WriteObject(TIDO ido, const PObj obj);
  virtual void DeleteObject(TIDO ido) = 0;
  // Called before the writes of one version. Base: nothing.
  virtual void BeginVersion() {}
  // Base: SetDBState(DBState + 1).
  virtual void CommitVersion();
  // Base: NextListIDO 0x7FFFFFFF, NextObjIDO 1, DBState 0.
  virtual void Clear();
  virtual void ArchiveTo(const std::string& folder) = 0;
  virtual void CutToVersion(uint32_t version) = 0;
  // Called once by the service after the data and the journal agree.
  virtual void Reassemble() = 0;

  // Stores the version and calls Flush when it differs from DBState.
  void SetDBState(uint32_t version);
  // Writes DBState + 1 (the version being built) at offset 8 of the object's header, then
  // WriteObject.
  void WriteStamped(TIDO ido, PObj obj);

  // Set by the service whose journal holds every version before the version is committed here:
  // a store may then leave its commit point to reach the device with its next flush, since a
  // version the device lost is re-executed from the journal at open. Off: CommitVersion returns
  // with the version on the device.
  bool JournalCovers = false;

  // CommitVersion, running step once the version's records are on the device and before the
  // version becomes the committed one. Base: the step, then CommitVersion.
  virtual void CommitVersionAfter(const std::function<void()>& step);
  // Makes a commit point that JournalCovers left to the next flush durable now. Base: nothing.
  virtual void FlushCommitted() {}

  // Raises kReadOnlyText for a store opened only for reading.
  void CheckWritable() const;

  bool ReadOnly = false;    // opened with TReadOnly
  int32_t WriteCount = 0;   // WriteObject calls since creation
  int64_t WrittenBytes = 0; // their packed sizes
  TIDO NextListIDO = 0;
  TIDO NextObjIDO = 0;
  uint32_t DBState = 0;     // the last committed version; 0 for empty data
};

// One file per identifier under a root folder R:
//   R/dbstate                         DBState, 4 bytes little-endian (absent until the first flush)
//   R/Objects/aaa/bbb/ccc/nnnnnnnnn.qxo  (lists under R/Lists), the packed blob as ObjSaveToFile
//                                     writes it; a = n >> 24, b = n >> 16, c = n >> 8, n the number
//                                     within the kind; folders zero-padded to three digits and file
//                                     numbers to nine, larger numbers in plain decimal.
//   R/commit, R/commit.tmp            the redo file of one version: "QXFSREDO" (8 bytes), the
//                                     version (4), the number of entries (4), then per entry the
//                                     IDO (4), a size (4) and that many bytes of the packed blob;
//                                     size 0 deletes the identifier. Numbers little-endian.
//   R.clear                           (R's own name with ".clear", beside R) the old tree while Clear
//                                     removes it; an open deletes one left behind.
//
// A deleted identifier leaves an empty file, which reads as nil and keeps its number from being
// handed out again: the next identifiers are the highest numbers in the two trees plus one, found
// at open.
//
// A version is made atomic by a redo file: the writes of a version are kept in memory until
// CommitVersion, which writes them all to R/commit.tmp, syncs it and renames it to R/commit (the
// commit point), then puts every file in place, syncs, writes "dbstate" and removes R/commit. An
// open that finds R/commit finishes its version (or only removes the file when "dbstate" already
// holds its version); one that finds R/commit.tmp drops it. Clear renames R to its ".clear" name in
// one step and then deletes that tree, so that a crash never leaves half a tree in use.
class TFileStore : public TCustomDataStore {
public:
  // Creates the root folder (one level) when it is missing; finishes an interrupted commit; reads
  // DBState from "dbstate" and the next identifiers from the trees.
  explicit TFileStore(const std::string& root_folder);
  // Reads DBState and the next identifiers only: a missing root folder or an interrupted commit
  // raises kNeedsRepairText.
  TFileStore(const std::string& root_folder, TReadOnly);
  ~TFileStore() override;

  // Rewrites "dbstate" whole and syncs it.
  void Flush() override;
  // An identifier never written (no file) raises EInOutError; a deleted one answers nil.
  PObj ReadObject(TIDO ido) override;
  void WriteObject(TIDO ido, const PObj obj) override;
  void DeleteObject(TIDO ido) override;
  void CommitVersion() override;
  // Removes the whole root folder.
  void Clear() override;
  // Copies the committed tree into folder/<name of the root folder>/.
  void ArchiveTo(const std::string& folder) override;
  // Raises "не реализовано": the store keeps no earlier versions.
  void CutToVersion(uint32_t version) override;
  void Reassemble() override {}

  // The file of an identifier (object or list).
  std::string FilePath(TIDO ido) const;
  // The root folder with its trailing "/".
  const std::string& RootFolder() const { return root_; }
  const std::string& VersionFileName() const { return version_file_; }

private:
  // DBState from "dbstate", when the file exists.
  void ReadVersionFile();
  void Recover();
  void FindNextIDOs();
  // Puts the pending writes in place and syncs them.
  void ApplyPending(const std::map<TIDO, PObj>& pending);
  void ClearPending();

  std::string root_;
  std::string version_file_;
  // The writes of the version being built: an owned packed copy, or nil for a deletion.
  std::map<TIDO, PObj> pending_;
};

// Creates the folder with every missing parent and copies the file into it under its own name,
// replacing an existing copy; a failure raises "не удалось копировать файл".
void CopyFileToFolder(const std::string& folder, const std::string& file);

// --- Shared by the stores of this folder ---

// The number of an identifier within its kind; 0 and values above 0x7FFFFFFF raise "Неверный IDO".
uint32_t StoreNumberOf(TIDO ido);

// Writes a length-prefixed text (one length byte) into a field of field_size bytes, zero-filled
// behind the text; the text is cut to field_size - 1 bytes.
void PutShortText(uint8_t* field, int field_size, const std::string& text);

// A store file opened for reading and writing with 64-bit positioned transfers.
class TStoreFile {
public:
  // Opens an existing file.
  explicit TStoreFile(const std::string& file_name);
  // Opens it for reading only: every write fails.
  TStoreFile(const std::string& file_name, TReadOnly);
  TStoreFile(const TStoreFile&) = delete;
  TStoreFile& operator=(const TStoreFile&) = delete;

  // Exact transfers: a short read raises EReadError "Stream read error", a failed write
  // EWriteError.
  void ReadAt(int64_t position, void* buffer, int64_t count);
  void WriteAt(int64_t position, const void* buffer, int64_t count);
  int64_t Size();
  void SetSize(int64_t size);
  // fdatasync: the data and the size reach the device.
  void Sync();
  const std::string& FileName() const { return stream_.FileName(); }
  int Handle() const { return stream_.Handle(); }

private:
  TFileStream stream_;
};

// Logs the detail on "DataStore" and raises EQXException kDataDamagedText.
[[noreturn]] void RaiseDamaged(const std::string& file_name, int64_t position, const std::string& detail);

// Checks a record's bytes (a packed blob) before anything trusts them: a whole blob that
// ObjValidate accepts, of object kind 100, whose info cell holds at least min_info bytes. Raises
// through RaiseDamaged.
void CheckRecord(const PObj record, int32_t min_info, const std::string& file_name, int64_t position);

// A new block with a copy of the record's length bytes, checked as CheckRecord does.
PObj CopyRecord(const uint8_t* bytes, int32_t length, int32_t min_info, const std::string& file_name,
                int64_t position);

// Reads the record at position of a file whose valid bytes end at end: the 4-byte cell header
// (length 0 raises "ObjSize = 0"), then the whole record, checked as CheckRecord does. Answers a new
// block the caller frees with ObjFree; length receives the record's length.
PObj ReadRecordAt(TStoreFile& file, int64_t position, int64_t end, int32_t min_info, int32_t& length);

// The info data of a checked record.
inline const uint8_t* RecordInfo(const PObj record) { return ObjInfoData(record); }

// When file_name + "new" exists, it replaces the file (one atomic rename, then the folder is
// synced); a failure raises "not RenameFile 1".
void FinishReplace(const std::string& file_name);

// Creates the file, or empties it when it exists, and syncs the folder entry.
void CreateEmptyFile(const std::string& file_name);

// Syncs the folder holding the path.
void SyncFolderOf(const std::string& path);

}  // namespace qx::personal
