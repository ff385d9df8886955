/*
 * Keeps stored objects on disk under a version number, with the checks and file helpers this
 * needs. In TFileStore each identifier has its own file; writes and deletions gather in pending_,
 * which reads consult first. CommitVersion puts them into a redo file, applies them to the object
 * files and then advances "dbstate", in that order. The writable constructor finishes a commit
 * that was cut short before it looks for the next free numbers; the read-only one refuses to open
 * such a store.
 */
#include "storage/personal/data_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ui_hooks.h"

namespace qx::personal {

const char* const kDataDamagedText = "Данные повреждены. Воспользуйтесь архивом.";
const char* const kReadOnlyText = "Хранилище данных открыто только для чтения";
const char* const kNeedsRepairText = "Хранилище данных требует восстановления: нужен полный запуск";

const TSysLog& DataStoreLog() {
  static const TSysLog log("DataStore");
  return log;
}

// --- TCustomDataStore ---

void TCustomDataStore::CheckWritable() const {
  if (ReadOnly) RaiseError(kReadOnlyText);
}

// Does the shared bookkeeping only. An override calls it before storing, so a read-only store
// raises before the counters move or anything is kept.
void TCustomDataStore::WriteObject(TIDO, const PObj obj) {
  CheckWritable();
  ++WriteCount;
  WrittenBytes += ObjSize(obj);
}

void TCustomDataStore::CommitVersion() { SetDBState(DBState + 1); }

void TCustomDataStore::CommitVersionAfter(const std::function<void()>& step) {
  // The step runs first, so when it raises the version stays where it was.
  step();
  CommitVersion();
}

void TCustomDataStore::Clear() {
  CheckWritable();
  NextListIDO = kIDOFirstList;
  NextObjIDO = 1;
  // Set directly and not through SetDBState, so this reset writes nothing to disk. The starting
  // identifiers stand for list 1 and object 1.
  DBState = 0;
}

void TCustomDataStore::SetDBState(uint32_t version) {
  if (version == DBState) return;
  CheckWritable();
  // Flush writes out DBState, so the new value has to be in place before the call.
  DBState = version;
  Flush();
}

void TCustomDataStore::WriteStamped(TIDO ido, PObj obj) {
  // The stamp is the version the next commit will produce: with DBState 7 the object gets 8, and
  // CommitVersion then moves DBState to 8. The header is changed in the caller's own blob.
  PutLE32(CustomObjHeader(obj) + kObjHdrDBVersion, DBState + 1);
  WriteObject(ido, obj);
}

// --- Shared helpers ---

uint32_t StoreNumberOf(TIDO ido) {
  // The bound is the IDO of list 1, so 0x80000000, which would be list number 0, is refused along
  // with 0.
  if (ido == 0 || ido > kIDOFirstList) RaiseError(Format("Неверный IDO: %u", ido));
  return IDONumber(ido);
}

// The field holds a length byte, the text and zero fill. With field_size 8 a text of 10 bytes is
// cut to 7 and field[0] is 7. The size must be at least 1, and the length never exceeds 255
// because it has to fit its byte.
void PutShortText(uint8_t* field, int field_size, const std::string& text) {
  std::memset(field, 0, static_cast<size_t>(field_size));
  size_t n = std::min(text.size(), static_cast<size_t>(field_size - 1));
  n = std::min<size_t>(n, 255);
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

TStoreFile::TStoreFile(const std::string& file_name) : stream_(file_name, fmOpenReadWrite | fmShareCompat) {}
TStoreFile::TStoreFile(const std::string& file_name, TReadOnly) : stream_(file_name, fmOpenRead | fmShareCompat) {}

// pread may deliver less than asked, so the loop advances until count is used up. An interrupted
// call is repeated; reaching the end of the file early raises, so a normal return means the buffer
// is full.
void TStoreFile::ReadAt(int64_t position, void* buffer, int64_t count) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    ssize_t n = ::pread(stream_.Handle(), p, static_cast<size_t>(count), position);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseStreamReadError(errno);
    }
    if (n == 0) RaiseStreamReadError();
    p += n;
    position += n;
    count -= n;
  }
}

void TStoreFile::WriteAt(int64_t position, const void* buffer, int64_t count) {
  if (count > 0 && !WriteFullyAt(stream_.Handle(), buffer, static_cast<size_t>(count), position))
    throw EWriteError("Stream write error. " + SysErrorMessage(errno));
}

int64_t TStoreFile::Size() {
  struct stat st;
  if (::fstat(stream_.Handle(), &st) != 0) RaiseStreamReadError(errno);
  return static_cast<int64_t>(st.st_size);
}

void TStoreFile::SetSize(int64_t size) {
  if (!SetDescriptorSize(stream_.Handle(), size)) throw EWriteError("Stream write error. " + SysErrorMessage(errno));
}

void TStoreFile::Sync() {
  if (!SyncDescriptor(stream_.Handle(), true)) throw EWriteError("Stream write error. " + SysErrorMessage(errno));
}

// The file, position and detail go to the log only; the exception carries the general text.
void RaiseDamaged(const std::string& file_name, int64_t position, const std::string& detail) {
  DataStoreLog().Write(file_name + ", позиция " + std::to_string(position) + ": " + detail);
  throw EQXException(kDataDamagedText);
}

void CheckRecord(const PObj record, int32_t min_info, const std::string& file_name, int64_t position) {
  try {
    // Validation comes first because the type and info checks below read the record's structure.
    // Its exception is turned into the damage report, so callers see one kind of error for a bad
    // record.
    ObjValidate(record);
  } catch (const EQXException& e) {
    RaiseDamaged(file_name, position, e.Message());
  }
  if (CellType(record) != kStoredObjKind) RaiseDamaged(file_name, position, "вид записи не 100");
  if (CellDataSize(ObjInfoCell(record)) < min_info) RaiseDamaged(file_name, position, "короткий заголовок записи");
}

namespace {

// A heap block with a copy of the bytes of one cell whose header announces exactly length bytes.
PCell CopyBytes(const void* bytes, size_t length) {
  void* block = std::malloc(length);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, bytes, length);
  return static_cast<PCell>(block);
}

}  // namespace

PObj CopyRecord(const uint8_t* bytes, int32_t length, int32_t min_info, const std::string& file_name,
                int64_t position) {
  // The holder frees the copy if the check raises; only a checked record is released to the
  // caller, who then owns it.
  TCellHolder record(CopyBytes(bytes, static_cast<size_t>(length)));
  CheckRecord(record.get(), min_info, file_name, position);
  return record.release();
}

PObj ReadRecordAt(TStoreFile& file, int64_t position, int64_t end, int32_t min_info, int32_t& length) {
  // At least the four-byte length word must fit: with end 100, position 96 passes here and 97 does
  // not.
  if (position < 0 || position > end - 4) RaiseDamaged(file.FileName(), position, "запись вне файла");
  // One read for most records: the head and whatever follows it, up to a page.
  uint8_t first[4096];
  int64_t got = std::min<int64_t>(sizeof first, end - position);
  file.ReadAt(position, first, got);
  // The length is in the low 24 bits of the first word; the mask drops the top byte.
  int32_t len = static_cast<int32_t>(GetLE32(first) & 0xFFFFFF);
  if (len == 0) RaiseError("ObjSize = 0");
  if (len < 12 || len > end - position) RaiseDamaged(file.FileName(), position, "неверная длина записи");
  PObj record;
  if (len <= got) {
    record = CopyRecord(first, len, min_info, file.FileName(), position);
  } else {
    // For a record of 10000 bytes the first read brought 4096, so the remaining 5904 are read from
    // position + 4096. The length was checked against end above, which also bounds this
    // allocation.
    std::vector<uint8_t> whole(static_cast<size_t>(len));
    std::memcpy(whole.data(), first, static_cast<size_t>(got));
    file.ReadAt(position + got, whole.data() + got, len - got);
    record = CopyRecord(whole.data(), len, min_info, file.FileName(), position);
  }
  length = len;
  return record;
}

// Syncing a file does not by itself make its directory entry durable, so creations and renames
// sync the containing folder as well. A bare file name means the current folder.
void SyncFolderOf(const std::string& path) {
  std::string folder = ExtractFilePath(NormalizePath(path));
  SyncDirectory(folder.empty() ? std::string(".") : folder);
}

void FinishReplace(const std::string& file_name) {
  std::string fresh = file_name + "new";
  // Without a fresh file there is nothing to finish, so the call can be repeated after the rename
  // has been done.
  if (!FileExists(fresh)) return;
  // rename replaces the target in one step, so a crash leaves either file whole.
  if (!RenameFile(fresh, file_name)) RaiseError("not RenameFile 1");
  SyncFolderOf(file_name);
}

void CreateEmptyFile(const std::string& file_name) {
  { TFileStream file(file_name, fmCreate); }
  SyncFolderOf(file_name);
}

void CopyFileToFolder(const std::string& folder, const std::string& file) {
  if (!ForceDirectories(folder)) RaiseError("не удалось копировать файл");
  if (!CopyFile(file, PathCombine(folder, ExtractFileName(NormalizePath(file))), false))
    RaiseError("не удалось копировать файл");
  SyncDirectory(folder);
}

// --- TFileStore ---

namespace {

const char* const kCommitFile = "commit";
const char* const kCommitTmpFile = "commit.tmp";
const char* const kClearedSuffix = ".clear";
const char kRedoMagic[8] = {'Q', 'X', 'F', 'S', 'R', 'E', 'D', 'O'};

// Reads a whole file; false when it does not exist.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw EInOutError("Cannot open file \"" + path + "\". " + SysErrorMessage(errno), errno);
  }
  bytes.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved because close may overwrite it before the message is built.
      int err = errno;
      ::close(fd);
      throw EInOutError("Cannot read file \"" + path + "\". " + SysErrorMessage(err), err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Writes the file whole and syncs it; created tells whether the entry is new.
void WriteWholeFile(const std::string& path, const void* data, size_t size, bool& created) {
  created = true;
  // Exclusive creation is tried first because its failure with EEXIST is what tells an existing
  // file from a new one. ApplyPending uses the answer to sync only folders that gained an entry.
  int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = OpenDescriptor(path, O_WRONLY | O_TRUNC);
  }
  if (fd < 0) throw EInOutError("Cannot create file \"" + path + "\". " + SysErrorMessage(errno), errno);
  if (!WriteFully(fd, data, size)) {
    int err = errno;
    ::close(fd);
    throw EInOutError("Cannot write file \"" + path + "\". " + SysErrorMessage(err), err);
  }
  if (!SyncDescriptor(fd, true)) {
    int err = errno;
    ::close(fd);
    throw EInOutError("Cannot sync file \"" + path + "\". " + SysErrorMessage(err), err);
  }
  if (::close(fd) != 0) throw EInOutError("Cannot write file \"" + path + "\". " + SysErrorMessage(errno), errno);
}

// Creates the folder and its missing parents; every folder whose entries changed joins to_sync.
void MakeFolders(const std::string& folder, std::set<std::string>& to_sync) {
  std::string path = ExcludeTrailingPathDelimiter(folder);
  if (path.empty() || DirectoryExists(path)) return;
  std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
  // Parents are made first. For r/Objects/000 with only r present, r/Objects is created and r
  // noted, then 000 is created and r/Objects noted. The caller must sync the noted folders.
  MakeFolders(parent, to_sync);
  if (!CreateDir(path) && !DirectoryExists(path))
    throw EInOutError("Cannot create folder \"" + path + "\". " + SysErrorMessage(errno), errno);
  to_sync.insert(parent.empty() ? std::string(".") : parent);
}

uint64_t ParseDigits(const std::string& text) {
  // Ten digits can't overflow 64 bits. UINT64_MAX marks text that is not a number, and the
  // callers' upper bounds reject it without a separate test.
  if (text.empty() || text.size() > 10) return UINT64_MAX;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return UINT64_MAX;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// The highest file number below a kind folder. The three folder levels grow with the number, so
// the search walks down the highest folders first and stops at the first level-3 folder that holds
// a file.
bool HighestNumber(const std::string& folder, int level, uint32_t& best) {
  std::vector<TDirEntry> entries = ListDirectory(folder);
  if (level < 3) {
    std::vector<std::pair<uint64_t, std::string>> subs;
    for (const TDirEntry& e : entries) {
      if (!e.is_dir) continue;
      uint64_t v = ParseDigits(e.name);
      if (v <= UINT32_MAX) subs.emplace_back(v, e.name);
    }
    // Sorted by value, since folder names are padded to three digits but may be longer: as text
    // "1000" would come before "999".
    std::sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& s : subs)
      if (HighestNumber(PathCombine(folder, s.second), level + 1, best)) return true;
    return false;
  }
  bool found = false;
  for (const TDirEntry& e : entries) {
    if (e.is_dir || e.name.size() <= 4 || e.name.compare(e.name.size() - 4, 4, ".qxo") != 0) continue;
    uint64_t v = ParseDigits(e.name.substr(0, e.name.size() - 4));
    if (v > kIDOFirstList) continue;
    // Empty files left by deletions count too, so a deleted number is not handed out again. When
    // nothing is found, best keeps the caller's value.
    if (!found || v > best) best = static_cast<uint32_t>(v);
    found = true;
  }
  return found;
}

// Copies the tree below source into target, every file synced and every folder entry too.
void CopyTree(const std::string& source, const std::string& target, bool top) {
  if (!ForceDirectories(target)) RaiseError("не удалось копировать файл");
  for (const TDirEntry& e : ListDirectory(source)) {
    if (e.is_link) continue;
    // The redo files are left out at the root only.
    if (top && (e.name == kCommitFile || e.name == kCommitTmpFile)) continue;
    std::string from = PathCombine(source, e.name);
    std::string to = PathCombine(target, e.name);
    if (e.is_dir) {
      CopyTree(from, to, false);
    } else if (!CopyFile(from, to, false)) {
      RaiseError("не удалось копировать файл");
    }
  }
  // Synced after its entries are in place; subfolders have already synced themselves in the
  // recursion.
  SyncDirectory(target);
}

}  // namespace

TFileStore::TFileStore(const std::string& root_folder) {
  root_ = IncludeTrailingPathDelimiter(NormalizePath(root_folder));
  std::string bare = ExcludeTrailingPathDelimiter(root_);
  // What an interrupted Clear left beside the root.
  if (DirectoryExists(bare + kClearedSuffix)) RemoveDirEx(bare + kClearedSuffix);
  if (!DirectoryExists(root_)) {
    if (!CreateDir(bare)) throw EInOutError("Cannot create folder \"" + bare + "\". " + SysErrorMessage(errno), errno);
    SyncFolderOf(bare);
  }
  // The order matters: Recover compares the redo version with the DBState read here, and
  // FindNextIDOs must see the files Recover may add.
  ReadVersionFile();
  Recover();
  FindNextIDOs();
}

void TFileStore::ReadVersionFile() {
  version_file_ = root_ + "dbstate";
  std::string bytes;
  // A missing file leaves DBState at its initial value; the path is set before that, as Flush
  // needs it for the first write.
  if (ReadWholeFile(version_file_, bytes)) {
    if (bytes.size() < 4) RaiseDamaged(version_file_, 0, "короткий файл версии");
    DBState = GetLE32(bytes.data());
  }
}

TFileStore::TFileStore(const std::string& root_folder, TReadOnly) {
  ReadOnly = true;
  root_ = IncludeTrailingPathDelimiter(NormalizePath(root_folder));
  // Finishing a redo file means writing, which this mode can't do, so its mere presence refuses
  // the opening, even if its version is already in "dbstate".
  if (!DirectoryExists(root_) || FileExists(root_ + kCommitFile)) RaiseError(kNeedsRepairText);
  ReadVersionFile();
  FindNextIDOs();
}

TFileStore::~TFileStore() { ClearPending(); }

void TFileStore::ClearPending() {
  for (auto& entry : pending_) ObjFree(entry.second);
  pending_.clear();
}

std::string TFileStore::FilePath(TIDO ido) const {
  uint32_t n = StoreNumberOf(ido);
  char tail[64];
  // Object 70000 becomes Objects/000/001/273/000070000.qxo. The shifted values are not masked, so
  // folder numbers grow with the object number, and HighestNumber relies on this to search from
  // the top down.
  std::snprintf(tail, sizeof tail, "%03u/%03u/%03u/%09u.qxo", n >> 24, n >> 16, n >> 8, n);
  return root_ + (IDOKind(ido) == kIDOObject ? "Objects/" : "Lists/") + tail;
}

void TFileStore::Flush() {
  CheckWritable();
  uint8_t bytes[4];
  PutLE32(bytes, DBState);
  std::set<std::string> folders;
  // Clear moves the root folder away, so it may have to be created again before the version can be
  // written.
  MakeFolders(root_, folders);
  for (const std::string& f : folders) SyncDirectory(f);
  WriteFileAtomic(version_file_, std::string_view(reinterpret_cast<const char*>(bytes), 4));
}

PObj TFileStore::ReadObject(TIDO ido) {
  if (ido == 0 || ido > kIDOFirstList) return nullptr;  // no identifier holds anything there
  // Uncommitted changes win over the file, and a nil entry reads as deleted. The caller gets a
  // copy because pending_ keeps its own blob.
  auto it = pending_.find(ido);
  if (it != pending_.end()) return it->second == nullptr ? nullptr : ObjCopy(it->second);
  std::string path = FilePath(ido);
  std::string bytes;
  // A file never written fails as opening it does; a deleted one is empty.
  if (!ReadWholeFile(path, bytes))
    throw EInOutError("Cannot open file \"" + path + "\". " + SysErrorMessage(ENOENT), ENOENT);
  if (bytes.empty()) return nullptr;
  // A file holds exactly one record, so the length in its header must equal the file size.
  if (bytes.size() < 12 || bytes.size() > static_cast<size_t>(kMaxCellSize) ||
      (GetLE32(bytes.data()) & 0xFFFFFF) != bytes.size())
    RaiseDamaged(path, 0, "размер файла не совпадает с заголовком");
  TCellHolder record(CopyBytes(bytes.data(), bytes.size()));
  CheckRecord(record.get(), 12, path, 0);
  // Catches a sound record lying under another identifier's file name.
  if (CustomObjGetID(record.get()) != ido) RaiseDamaged(path, 0, "IDO записи не совпадает");
  return record.release();
}

void TFileStore::WriteObject(TIDO ido, const PObj obj) {
  StoreNumberOf(ido);
  if (obj == nullptr) RaiseError("Объект не передан");
  TCustomDataStore::WriteObject(ido, obj);
  // The copy is made before the slot is touched, so a failed copy leaves an earlier pending
  // edition in place. The caller keeps its own blob.
  PObj copy = ObjCopy(obj);
  PObj& slot = pending_[ido];
  ObjFree(slot);
  slot = copy;
}

void TFileStore::DeleteObject(TIDO ido) {
  CheckWritable();
  if (ido == 0 || ido > kIDOFirstList) return;  // nothing is stored there
  // The entry has to exist in the map even when nothing was pending: nil is the mark for a
  // deletion, which CommitVersion writes to the redo file with size 0.
  PObj& slot = pending_[ido];
  ObjFree(slot);
}

// Each file is rewritten whole, so applying the same set again gives the same result. Recover
// depends on this when a crash left only some of the files written.
void TFileStore::ApplyPending(const std::map<TIDO, PObj>& pending) {
  std::set<std::string> folders;
  for (const auto& [ido, blob] : pending) {
    std::string path = FilePath(ido);
    bool created = false;
    if (blob == nullptr) {
      // A deletion leaves an empty file so that the number stays taken.
      if (FileExists(path)) WriteWholeFile(path, "", 0, created);
      continue;
    }
    MakeFolders(ExtractFilePath(path), folders);
    WriteWholeFile(path, blob, static_cast<size_t>(CellSize(blob)), created);
    if (created) folders.insert(ExcludeTrailingPathDelimiter(ExtractFilePath(path)));
  }
  // The folders are synced before returning, because the callers advance "dbstate" next and then
  // drop the redo file.
  for (const std::string& f : folders) SyncDirectory(f);
}

void TFileStore::CommitVersion() {
  CheckWritable();
  // With nothing pending there is no redo file and only the version moves on.
  uint32_t version = DBState + 1;
  std::string redo = root_ + kCommitFile;
  if (!pending_.empty()) {
    // The redo file: magic, version, count, then per identifier its IDO, size and bytes (size 0:
    // deleted).
    std::string bytes(kRedoMagic, sizeof kRedoMagic);
    uint8_t word[4];
    PutLE32(word, version);
    bytes.append(reinterpret_cast<char*>(word), 4);
    // The header takes 16 bytes and each entry 8 more plus its blob: one deletion and one blob of
    // 100 bytes make 16 + 8 + 8 + 100 = 132.
    PutLE32(word, static_cast<uint32_t>(pending_.size()));
    bytes.append(reinterpret_cast<char*>(word), 4);
    for (const auto& [ido, blob] : pending_) {
      PutLE32(word, ido);
      bytes.append(reinterpret_cast<char*>(word), 4);
      int32_t size = blob == nullptr ? 0 : CellSize(blob);
      PutLE32(word, static_cast<uint32_t>(size));
      bytes.append(reinterpret_cast<char*>(word), 4);
      if (size > 0) bytes.append(reinterpret_cast<const char*>(blob), static_cast<size_t>(size));
    }
    std::set<std::string> folders;
    MakeFolders(root_, folders);
    for (const std::string& f : folders) SyncDirectory(f);
    std::string tmp = root_ + kCommitTmpFile;
    bool created = false;
    // Written under a temporary name and synced before the rename, so the name "commit" never
    // stands for a partly written file.
    WriteWholeFile(tmp, bytes.data(), bytes.size(), created);
    if (!RenameFile(tmp, redo)) throw EInOutError("Cannot rename \"" + tmp + "\". " + SysErrorMessage(errno), errno);
    SyncDirectory(root_);  // the commit point
    ApplyPending(pending_);
  }
  // The object files are already synced here. Advancing "dbstate" earlier would make Recover take
  // the redo file for an old one and delete it while changes were still unapplied.
  SetDBState(version);  // Flush rewrites "dbstate"
  if (!pending_.empty()) DeleteFile(redo);  // a leftover is recognised as old by its version
  // Cleared last, since the test above still needs to know whether a redo file was written; an
  // exception before this point leaves the entries in pending_.
  ClearPending();
}

void TFileStore::Recover() {
  DeleteFile(root_ + kCommitTmpFile);  // a version that never reached its commit point
  std::string redo = root_ + kCommitFile;
  std::string bytes;
  if (!ReadWholeFile(redo, bytes)) return;
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kRedoMagic, 8) != 0) RaiseDamaged(redo, 0, "заголовок");
  uint32_t version = GetLE32(bytes.data() + 8);
  uint32_t count = GetLE32(bytes.data() + 12);
  if (version <= DBState) {
    // Its version reached "dbstate" before the file could go.
    DeleteFile(redo);
    return;
  }
  // With "dbstate" at 7, a redo file of version 7 was dropped above, 8 is applied, and 9 would
  // mean that a version between them is missing.
  if (version != DBState + 1) RaiseDamaged(redo, 8, "версия не следует за dbstate");
  // Each entry's holder frees its blob whether the versions apply or not.
  std::map<TIDO, TObjHolder> entries;
  {
    // The whole file is parsed and checked before ApplyPending runs, so a damaged entry raises
    // before an object file is changed.
    size_t pos = 16;
    for (uint32_t i = 0; i < count; ++i) {
      // pos never passes the end, so the unsigned difference can't wrap; the size test below is
      // written as a subtraction for the same reason.
      if (bytes.size() - pos < 8) RaiseDamaged(redo, static_cast<int64_t>(pos), "запись обрезана");
      TIDO ido = GetLE32(bytes.data() + pos);
      uint32_t size = GetLE32(bytes.data() + pos + 4);
      pos += 8;
      if (ido == 0 || ido > kIDOFirstList || size > bytes.size() - pos)
        RaiseDamaged(redo, static_cast<int64_t>(pos), "запись обрезана");
      TCellHolder blob;
      if (size > 0) {
        if (size < 12 || (GetLE32(bytes.data() + pos) & 0xFFFFFF) != size)
          RaiseDamaged(redo, static_cast<int64_t>(pos), "неверная длина записи");
        blob.reset(CopyBytes(bytes.data() + pos, size));
        CheckRecord(blob.get(), 12, redo, static_cast<int64_t>(pos));
      }
      entries[ido].reset(blob.release());
      pos += size;
    }
    if (pos != bytes.size()) RaiseDamaged(redo, static_cast<int64_t>(pos), "лишние байты");
  }
  std::map<TIDO, PObj> blobs;
  // These are borrowed pointers; entries keeps ownership and must outlive the ApplyPending call.
  for (const auto& [ido, blob] : entries) blobs[ido] = blob.get();
  ApplyPending(blobs);
  DataStoreLog().WriteFmt("Версия %u дописана после сбоя", version);
  // The same order as in CommitVersion: if a crash comes before the deletion, the next opening
  // finds the redo version equal to "dbstate" and only removes the file.
  SetDBState(version);
  DeleteFile(redo);
}

void TFileStore::FindNextIDOs() {
  uint32_t objects = 0;
  uint32_t lists = 0;
  HighestNumber(root_ + "Objects", 0, objects);
  HighestNumber(root_ + "Lists", 0, lists);
  // If the highest numbers found are 5 and 5, the next object is 6 and the next list 0x80000000 -
  // 6 = 0x7FFFFFFA. With no files both numbers start at 1, as after Clear.
  NextObjIDO = MakeIDO(kIDOObject, objects + 1);
  NextListIDO = MakeIDO(kIDOList, lists + 1);
}

void TFileStore::Clear() {
  CheckWritable();
  TCustomDataStore::Clear();
  ClearPending();
  if (DirectoryExists(root_)) {
    // One rename takes the whole tree out of use, so a crash never leaves half of it.
    std::string bare = ExcludeTrailingPathDelimiter(root_);
    std::string gone = bare + kClearedSuffix;
    // A leftover with this name would stand in the way of the rename, as a folder can't replace
    // one that is not empty.
    if (DirectoryExists(gone)) RemoveDirEx(gone);
    if (!RenameFile(bare, gone)) throw EInOutError("Cannot rename \"" + bare + "\". " + SysErrorMessage(errno), errno);
    SyncFolderOf(bare);
    // Only the renamed tree is deleted, and if this is cut short the next writable opening removes
    // the rest. The root itself stays absent until a later write creates it.
    RemoveDirEx(gone);
  }
  ProcessPendingMessages();
}

void TFileStore::ArchiveTo(const std::string& folder) {
  std::string bare = ExpandFileName(ExcludeTrailingPathDelimiter(root_));
  // A store at /data/base archived to /arc lands in /arc/base. The tests below append a slash to
  // the prefix, so /data/base2 does not count as lying inside /data/base.
  std::string target = ExpandFileName(PathCombine(folder, ExtractFileName(bare)));
  // A copy into the store itself, or over it, would eat the data it copies.
  if (target == bare || target.rfind(bare + "/", 0) == 0 || bare.rfind(target + "/", 0) == 0)
    RaiseError("не удалось копировать файл");
  // An earlier copy is removed first, or files the store no longer has would survive in the
  // archive. Only files on disk are copied, not the entries in pending_.
  if (DirectoryExists(target)) RemoveDirEx(target);
  if (DirectoryExists(bare)) {
    CopyTree(bare, target, true);
  } else if (!ForceDirectories(target)) {
    RaiseError("не удалось копировать файл");
  }
  SyncFolderOf(target);
}

void TFileStore::CutToVersion(uint32_t) { RaiseError("не реализовано"); }

}  // namespace qx::personal
