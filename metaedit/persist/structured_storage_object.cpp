// The structured storage object behind CreateStructuredStorage (see structured_storage.h for the
// file layout), over the blocks and allocation table (structured_blocks.h), the write-back file
// (write_back_file.h) and the streams, folders and infos (structured_streams.h).
#include "metaedit/persist/structured_storage.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/syslog.h"
#include "foundation/registry/flush_journal.h"
#include "metaedit/persist/structured_blocks.h"
#include "metaedit/persist/structured_streams.h"
#include "metaedit/persist/write_back_file.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {
namespace {

// Upper bound of released_: Released() drops the folder at the back as soon as an eleventh one is
// put in front.
constexpr size_t kReleasedFolders = 10;

// The channel is a local static, so it is built at the first call and then shared by the rest of
// the run.
const TSysLog& Log() {
  static const TSysLog log("StructuredStorage");
  return log;
}

// Splits "\a\b\name" into "\a\b\" and "name".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // With "\name" the separator is at 0, so the folder is "\" and the name is "name"; with "\a\b\"
  // the name comes out empty, which callers read as "the folder itself". Without a separator rfind
  // gives npos, npos + 1 wraps to 0, and the whole text becomes the name.
  const size_t pos = path.rfind('\\');
  folder = path.substr(0, pos + 1);
  name = path.substr(pos + 1);
}

}  // namespace

// The storage object: it opens or creates the file, owns the header, the allocation table and the
// root folder, walks paths, keeps the folder cache and does the tree operations and the compaction.
// The folder cache maps (parent, name) to the live folder object so that one folder never has two
// objects, and the ten folders released last stay cached.
class TGpStructuredStorage final : public IGpStructuredStorage,
                                   public IGpStructuredVolume,
                                   public std::enable_shared_from_this<TGpStructuredStorage> {
 public:
  TGpStructuredStorage() = default;
  ~TGpStructuredStorage() override;

  std::string GetStorageFileName() override { return file_name_; }
  int64_t GetDataSize() override { return data_ ? data_->Size() : 0; }
  std::shared_ptr<IGpStructuredFileInfo> GetFileInfo(const std::string& path) override;
  bool IsStructuredStorage(const std::string& file_name) override;
  bool IsStructuredStorage(TStream& stream) override;
  void Initialize(const std::string& file_name, uint16_t mode) override;
  void Initialize(TStream& stream) override;
  std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t mode) override;
  void CreateFolder(const std::string& path) override;
  void Move(const std::string& source_path, const std::string& destination_path) override;
  void Delete(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  void FileNames(const std::string& folder_path, TStringList& names) override;
  void FolderNames(const std::string& folder_path, TStringList& names) override;
  bool IsFolderEmpty(const std::string& folder_path) override;
  void Compact() override;
  void Flush() override;

  // --- IGpStructuredVolume: what the folders, files and infos use ---
  TGpStructuredStream& Blocks() override { return *blocks_; }
  // Like Blocks() and Header(), this dereferences without a check, so it may be called only
  // between InitializeOn and Close, which resets all three.
  TGpStructuredFAT& FAT() override { return *fat_; }
  TGpStructuredHeader& Header() override { return *header_; }
  bool IsOpen() const override { return root_ != nullptr; }
  bool Writable() const override { return writable_; }
  int& OpenStreams() override { return open_streams_; }
  void Forget(TGpStructuredFolder* folder) override;
  std::string ReadAttributes(const PFolder& parent, const std::string& name) override;
  void WriteAttributes(const PFolder& parent, const std::string& name, const std::string& bytes) override;

 private:
  // The folder at path (normalised to end with "\"); nil when missing and create is false.
  PFolder OpenFolder(const std::string& path, bool create);
  // The subfolder object of parent for an existing folder entry (from the cache when alive).
  PFolder Subfolder(const PFolder& parent, const TGpStructuredFolderEntry& entry);
  void Rekey(TGpStructuredFolder* folder, const PFolder& new_parent, const std::string& new_name);
  void Released(const PFolder& folder);

  using TCacheKey = std::pair<const TGpStructuredFolder*, std::string>;

  // The upper-cased name makes the key ignore case, as the entry lookup does: "Forms" and "FORMS"
  // under one parent are one key. The parent pointer serves as an identity and is not dereferenced
  // through the key.
  static TCacheKey KeyOf(const TGpStructuredFolder* parent, const std::string& name) {
    return {parent, AnsiUpperCase(name)};
  }
  std::string CheckPath(const std::string& path) const;
  // A storage whose closing or reopening failed (a damaged allocation table met by Compact) has no
  // root any more: every later call raises instead of working on nothing.
  void CheckOpen() const;
  void InitializeOn(TStream* stream);
  void OpenStorage();
  void CreateStorage();
  void Close(bool keep_data);
  void DeleteEntry(const PFolder& folder, const std::string& name);
  void DeleteAll(const PFolder& folder);
  void Names(const std::string& folder_path, TStringList& names, bool folders);
  void CopyTree(TGpStructuredStorage& target, const PFolder& source, const PFolder& target_parent,
                const std::string& path);
  void AcquireWriteLock(TFileStream& file);
  [[noreturn]] static void RaiseWriterPresent(const std::string& file_name);
  // The file in the caller's mode; a refusal because another writer holds the store raises the
  // store's own error.
  static std::unique_ptr<TFileStream> OpenStoreFile(const std::string& file_name, uint16_t mode);

  // Stays empty for a storage on a caller's stream; Compact uses that to choose between replacing
  // a file and rewriting the stream in place.
  std::string file_name_;
  uint16_t mode_ = 0;
  // Set when Initialize was given a file name. It owns what data_ points to, and with it the open
  // file that carries the write lock, so resetting it gives the lock up.
  std::unique_ptr<TStream> owned_data_;
  // The stream the blocks are read from and written to: owned_data_ or the caller's stream.
  // Whoever resets owned_data_ must null this too, or it dangles.
  TStream* data_ = nullptr;
  // The header is built over these blocks, and the allocation table over both, so they are created
  // in the order blocks_, header_, fat_ and reset in the reverse order.
  std::unique_ptr<TGpStructuredStream> blocks_;
  std::unique_ptr<TGpStructuredHeader> header_;
  std::unique_ptr<TGpStructuredFAT> fat_;
  // Non-null means the storage is open. OpenStorage and CreateStorage assign it as their last
  // step, so a failure part way leaves it null and CheckOpen raises on later calls.
  PFolder root_;
  // Weak references: the cache finds a live folder but does not keep it alive. Strong references
  // come from released_, root_ and whoever is working with the folder.
  std::map<TCacheKey, std::weak_ptr<TGpStructuredFolder>> cache_;
  std::vector<PFolder> released_;  // most recent first
  // Weak, because the callers own the infos; Close walks this list to detach the ones still held.
  std::vector<std::weak_ptr<TGpStructuredFileInfo>> infos_;
  // Set at the start of InitializeOn and not cleared again, so one object serves one storage:
  // after a failed opening a new object is needed.
  bool initialized_ = false;
  // Decides whether Close flushes and whether Flush has anything to do. A new file and a caller's
  // stream count as writable whatever the mode.
  bool writable_ = false;
  // Changed through the reference that OpenStreams() hands out. Compact and Flush refuse to run
  // while it is above zero, because both rebuild the block objects.
  int open_streams_ = 0;
};

// --- TGpStructuredStorage ---

TGpStructuredStorage::~TGpStructuredStorage() {
  try {
    Close(false);
  } catch (const std::exception& e) {
    // Nobody is left to raise to: the changes since the last flush are not on the device. A side
    // file left by the failed flush completes it at the next open.
    Log().WriteFmt("Ошибка: хранилище %s закрыто без записи изменений на диск: %s", file_name_,
                   std::string(e.what()));
  }
}

void TGpStructuredStorage::CheckOpen() const {
  if (!root_) RaiseStructuredStorage(Format("Структурированное хранилище \"%s\" закрыто после ошибки", {file_name_}));
}

// Returns the path unchanged. A trailing separator stays for the caller to interpret, and empty
// parts such as in "\a\\b" are skipped later by OpenFolder. Since an empty path is refused,
// callers may use back() on the result.
std::string TGpStructuredStorage::CheckPath(const std::string& path) const {
  if (path.empty() || path[0] != '\\') RaiseStructuredStorage(Format("Relative paths are not supported: %s", {path}));
  return path;
}

// The lock belongs to this open file and ends when the stream closes, so it lasts as long as
// owned_data_ holds the file. LOCK_NB makes a second writer fail at once instead of waiting for
// the first to finish.
void TGpStructuredStorage::AcquireWriteLock(TFileStream& file) {
  if (::flock(file.Handle(), LOCK_EX | LOCK_NB) != 0) RaiseWriterPresent(file.FileName());
}

void TGpStructuredStorage::RaiseWriterPresent(const std::string& file_name) {
  RaiseStructuredStorage(Format("Хранилище \"%s\" уже открыто для записи другим экземпляром программы", {file_name}));
}

// Tries the caller's mode first and looks for a reason only after a refusal. The probe asks for
// reading and denies nothing, so the sharing mode that stopped the first attempt need not stop it.
std::unique_ptr<TFileStream> TGpStructuredStorage::OpenStoreFile(const std::string& file_name, uint16_t mode) {
  try {
    return std::make_unique<TFileStream>(file_name, mode);
  } catch (const EFOpenError&) {
    // The sharing mode the callers use (others denied writing) makes the platform refuse a second
    // writer before the store's lock is asked; when a writer holds the store, say so.
    bool writer_present = false;
    // The probe lives inside this block: if it does get the lock, closing it at the end of the
    // block gives the lock back. If the probe cannot be opened either, writer_present stays false
    // and the first error is the one reported.
    try {
      TFileStream probe(file_name, fmOpenRead | fmShareDenyNone);
      // errno is read only after flock has failed, and only EWOULDBLOCK means that somebody else
      // holds the lock; another failure leaves the answer at false.
      writer_present = ::flock(probe.Handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    } catch (const EStreamError&) {
    }
    if (writer_present) RaiseWriterPresent(file_name);
    // Rethrows the original EFOpenError, so a missing file or a refused access reaches the caller
    // as the platform reported it.
    throw;
  }
}

// Works in a fixed order: settle the mode, open the file, lock it, deal with a side file, wrap the
// file in the write-back layer, then read or create the storage. Each step relies on the ones
// before it; in particular nothing is read from the store before an interrupted flush has been
// taken into account.
void TGpStructuredStorage::Initialize(const std::string& file_name, uint16_t mode) {
  if (initialized_) RaiseStructuredStorage("Already initialized");
  // Even a writer has to read the header, the links and the folders. Only the low access bits are
  // replaced; the sharing bits the caller chose stay.
  if ((mode & 0x0F) == fmOpenWrite) mode = static_cast<uint16_t>((mode & ~0x0F) | fmOpenReadWrite);
  const bool create = (mode & fmCreate) == fmCreate;
  if (!create) {
    // A file too short to hold a header is not a storage: keep its bytes aside before a new
    // storage is written in its place.
    const int64_t size = qx::FileSize(file_name);
    // A 300-byte file is moved aside, while one of exactly 1024 bytes goes on to the header check.
    // An empty file has nothing to keep, so it is opened as it is and InitializeOn writes a new
    // storage into it. A reader leaves the file alone.
    if (size > 0 && size < kBlockSize && (mode & 0x0F) != fmOpenRead) {
      const std::string damaged = file_name + ".damaged";
      // Clears the target name for the rename, so one damaged copy is kept: that of the latest
      // incident.
      DeleteFile(damaged);
      if (!RenameFile(file_name, damaged)) {
        RaiseStructuredStorage(Format("Не удалось отложить повреждённое хранилище \"%s\"", {file_name}));
      }
      Log().WriteFmt("Хранилище %s короче одного блока (%d байт): отложено в %s, создаётся новое",
                     file_name, size, damaged);
      // From here the call goes on as a creation, since the old file has just been renamed away.
      mode = fmCreate;
    }
  }
  // Tested again because the short-file branch above may have changed the mode since create was
  // computed.
  const bool created = (mode & fmCreate) == fmCreate;
  std::unique_ptr<TFileStream> file = created ? std::make_unique<TFileStream>(file_name, fmCreate)
                                               : OpenStoreFile(file_name, mode);
  // Taken before the side file is touched: while another writer holds the store, its side file may
  // belong to a flush that is still running. A reader takes no lock.
  if (created || (mode & 0x0F) != fmOpenRead) AcquireWriteLock(*file);
  // A new file's entry (and a damaged one moved aside) must be durable, or the flush of a clean
  // close could vanish with the file.
  if (created) SyncDirectory(ExtractFilePath(ExpandFileName(file_name)));
  file_name_ = file_name;
  mode_ = mode;
  writable_ = created || (mode & 0x0F) != fmOpenRead;
  // Built from the expanded name, so a relative and a full spelling of the same file lead to the
  // same side file, and a later change of the current directory does not matter.
  const std::string journal = FlushJournalName(ExpandFileName(file_name));
  if (created) {
    DeleteFile(journal);  // it belonged to the content just emptied
  } else if (writable_) {
    // A flush cut short is completed, or forgotten when its side file never became whole.
    const TFlushRecovery recovery = RecoverFlushJournal(journal, file->Handle());
    // A side file that could not be applied stops the opening before any block is read, because
    // the store may then hold a mix of old and new pages.
    if (recovery == frFailed) {
      RaiseStructuredStorage(Format("Не удалось завершить прерванную запись хранилища \"%s\": %s",
                          {file_name, SysErrorMessage(errno)}));
    }
    if (recovery == frApplied) Log().WriteFmt("Хранилище %s: прерванная запись завершена при открытии", file_name);
    if (recovery == frDiscarded) Log().WriteFmt("Хранилище %s: неполный файл сброса отброшен", file_name);
  }
  // The stream moves into the write-back layer, so file is null from here on; later access goes
  // through write_back or owned_data_.
  auto write_back = std::make_unique<TWriteBackFile>(std::move(file), journal);
  if (!writable_) {
    // A reader may not write the store: it reads a flush cut short through its side file.
    std::vector<uint8_t> bytes;
    int64_t new_size = 0;
    std::vector<TFlushRun> runs;
    // Answers false when there is no whole side file to use, and the reader then sees the file as
    // it is. Otherwise the runs and the new size are laid over it in memory and the file itself
    // stays untouched.
    if (LoadFlushJournal(journal, bytes, new_size, runs)) write_back->Overlay(new_size, runs);
  }
  // Asked before InitializeOn, which makes the size grow when it creates a storage. An existing
  // file of zero length counts as fresh as well.
  const bool fresh = write_back->Size() == 0;
  // Keeps the concrete type at hand: owned_data_ is about to take the object as a plain TStream,
  // and the flush below needs TWriteBackFile.
  TWriteBackFile* flushed = write_back.get();
  owned_data_ = std::move(write_back);
  InitializeOn(owned_data_.get());
  // A new storage is flushed at once, so that the file is a storage (empty) from its first moment.
  if (fresh && writable_) flushed->Flush();
}

// No mode is given, so the stream is taken as writable. owned_data_ and file_name_ stay empty,
// which later tells Flush and Compact that there is no file of their own to replace.
void TGpStructuredStorage::Initialize(TStream& stream) {
  if (initialized_) RaiseStructuredStorage("Already initialized");
  writable_ = true;
  InitializeOn(&stream);
}

// Common end of both Initialize calls: builds the block, header and table objects over the stream,
// then reads the storage or creates one.
void TGpStructuredStorage::InitializeOn(TStream* stream) {
  // Set before anything that can raise, so a storage that failed to open cannot be initialized a
  // second time on half-built members.
  initialized_ = true;
  data_ = stream;
  blocks_ = std::make_unique<TGpStructuredStream>(data_);
  header_ = std::make_unique<TGpStructuredHeader>(*blocks_);
  fat_ = std::make_unique<TGpStructuredFAT>(*blocks_, *header_);
  // Whole blocks are counted: a stream of 0 or 500 bytes has none and gets a new storage, one of
  // 1024 bytes is read as an existing one.
  if (blocks_->BlockCount() >= 1) OpenStorage();
  else CreateStorage();
}

// Reads and checks from the outside in: the header, then the allocation table, then the start
// blocks of the root folder and of the storage's attribute file. A failure raises before root_ is
// set, so the storage counts as closed.
void TGpStructuredStorage::OpenStorage() {
  header_->Load();
  fat_->Load();
  const uint32_t root_first = header_->Word(hwRootFirst);
  const uint32_t root_size = header_->Word(hwRootSize);
  // These two start blocks come straight from the header, so they are checked against the loaded
  // table before anything reads through them.
  fat_->CheckDataBlock(root_first);
  fat_->CheckDataBlock(header_->Word(hwAttrFirst));
  if (header_->Word(hwAttrSize) > kMaxStreamSize) RaiseDamaged("the storage's attribute file is too large");
  if (root_size == 0) {
    // A root that was never written: write it as an empty folder.
    const std::string empty(2, '\0');
    blocks_->Write(root_first, 0, empty.data(), 2);
    header_->SetWord(hwRootSize, 2);
  }
  // The size is read from the header again because the branch above may just have set it to 2. The
  // root has no parent, an empty name and depth 0; other methods recognise it by the null parent.
  root_ = std::make_shared<TGpStructuredFolder>(*this, nullptr, "", root_first, header_->Word(hwRootSize), 0);
}

// The steps depend on each other: the header block has to exist before the table can be placed
// after it, and the table before blocks can be allocated for the root folder and the attribute
// file.
void TGpStructuredStorage::CreateStorage() {
  header_->CreateNew();
  // The header just written is block 0, so the count is 1 here and the first table block becomes
  // block 1.
  header_->SetWord(hwFirstFat, blocks_->BlockCount());
  // Zero ends a chain, so the free chain starts out empty; it has to be set before AppendFatBlock
  // and AllocateBlock work with it.
  header_->SetWord(hwFreeHead, 0);
  fat_->AppendFatBlock();
  const uint32_t root_first = fat_->AllocateBlock();
  // A 16-bit name length of 0 ends a folder, so these two bytes are a complete empty folder, and
  // the root size is therefore 2.
  const uint8_t empty[2] = {0, 0};
  blocks_->Write(root_first, 0, empty, 2);
  header_->SetWord(hwRootSize, 2);
  header_->SetWord(hwRootFirst, root_first);
  // The attribute file gets its block now although its size is 0, because a stream owns at least
  // one block and OpenStorage checks this one at the next opening.
  header_->SetWord(hwAttrFirst, fat_->AllocateBlock());
  header_->SetWord(hwAttrSize, 0);
  root_ = std::make_shared<TGpStructuredFolder>(*this, nullptr, "", root_first, 2, 0);
}

// Takes the storage apart from the top down: infos, folders, table, header, blocks, and then the
// stream. With keep_data the stream stays open, so Compact and Flush can go on using it and a
// store's file stays locked.
void TGpStructuredStorage::Close(bool keep_data) {
  // Infos still held by callers are cut loose here. Compact and Flush pass through this too, so an
  // info obtained before them has to be asked for again afterwards.
  for (auto& weak : infos_) {
    if (auto info = weak.lock()) info->Detach();
  }
  infos_.clear();
  released_.clear();
  if (fat_ && root_) {
    // Dropped before Trim, so that IsOpen() is already false if Trim raises on a damaged table;
    // the storage then stays closed instead of half usable.
    root_.reset();
    cache_.clear();
    // Has to come before the flush below, since trimming the free tail changes the table and the
    // size that the flush is to write.
    if (fat_->GroupCount() > 0) fat_->Trim();
  }
  root_.reset();
  cache_.clear();
  fat_.reset();
  header_.reset();
  blocks_.reset();
  // A store opened by name goes through its write-back layer. If the caller's own stream happens
  // to be a file, the next branch flushes that file; other streams and read-only storages have
  // nothing to flush here.
  if (auto* write_back = dynamic_cast<TWriteBackFile*>(data_); write_back != nullptr && writable_) {
    write_back->Flush();
  } else if (auto* file = dynamic_cast<TFileStream*>(data_); file != nullptr && writable_) {
    file->Flush();
  }
  if (!keep_data) {
    owned_data_.reset();
    data_ = nullptr;
  }
}

// Hands out the one live object for this folder. Two objects for the same folder would each hold
// their own list of entries, and saving one would undo what the other had saved.
PFolder TGpStructuredStorage::Subfolder(const PFolder& parent, const TGpStructuredFolderEntry& entry) {
  const TCacheKey key = KeyOf(parent.get(), entry.name);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    // The lock fails when the cached object has already gone; a new one is then built below and
    // takes over the key.
    if (PFolder folder = it->second.lock()) {
      // The folder is in use again, so it leaves the waiting list. The local folder already holds
      // a reference, so this erase cannot destroy it.
      released_.erase(std::remove(released_.begin(), released_.end(), folder), released_.end());
      return folder;
    }
  }
  auto folder = std::make_shared<TGpStructuredFolder>(*this, parent, entry.name, entry.first_block, entry.size,
                                                      parent->Depth() + 1);
  cache_[key] = folder;
  return folder;
}

// Called by a method that has finished with a folder. The strong reference in released_ keeps the
// object and its entries ready for the next path through it. The root is left out because root_
// holds it, and a deleted folder must not be revived.
void TGpStructuredStorage::Released(const PFolder& folder) {
  if (!folder || folder == root_ || folder->Deleted()) return;
  // Removing it first means a folder is listed once and simply moves to the front, so the one
  // dropped below is the one released longest ago.
  released_.erase(std::remove(released_.begin(), released_.end(), folder), released_.end());
  released_.insert(released_.begin(), folder);
  if (released_.size() > kReleasedFolders) released_.pop_back();
}

// Drops the cache entry of a folder that is gone. The expired() test matters when the key has
// meanwhile been given to a newer object: that entry is alive and must stay. The root has no
// parent and is not in the cache.
void TGpStructuredStorage::Forget(TGpStructuredFolder* folder) {
  if (!folder->Parent()) return;
  auto it = cache_.find(KeyOf(folder->Parent().get(), folder->Name()));
  if (it != cache_.end() && it->second.expired()) cache_.erase(it);
}

// The old key is made from the folder's present parent and name, so it must be looked up before
// Reparent changes both. The same weak reference then goes under the new key, and anyone holding
// the folder keeps sharing one object with later lookups.
void TGpStructuredStorage::Rekey(TGpStructuredFolder* folder, const PFolder& new_parent, const std::string& new_name) {
  auto it = cache_.find(KeyOf(folder->Parent().get(), folder->Name()));
  std::weak_ptr<TGpStructuredFolder> weak;
  if (it != cache_.end()) {
    weak = it->second;
    cache_.erase(it);
  }
  folder->Reparent(new_parent, new_name);
  if (!weak.expired()) cache_[KeyOf(new_parent.get(), new_name)] = weak;
}

// Walks down from the root one name at a time. For "\a\b\" the names are cut at 1..2 and 3..4, and
// pos becomes 5, the length, which ends the loop; for "\" the loop does not run and the root is
// returned. The caller passes the result to Released when it has finished with it.
PFolder TGpStructuredStorage::OpenFolder(const std::string& path, bool create) {
  CheckOpen();
  if (path.empty() || path[0] != '\\') RaiseException(Format("TGpStructuredStorage: Invalid folder name %s", path));
  PFolder folder = root_;
  size_t pos = 1;
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(pos, end - pos);
    pos = end + 1;
    // Doubled separators are passed over, so "\a\\b\" leads to the same folder as "\a\b\".
    if (name.empty()) continue;
    TGpStructuredFolderEntry* entry = folder->Find(name, false);
    if (entry == nullptr) {
      if (!create) return nullptr;
      entry = &folder->AddEntry(name, kAttrFolder);
    } else if (!entry->IsFolder()) {
      // A plain file stands where a folder is wanted. For a mere question the answer is "no such
      // folder"; when creating, it is an error, because the name is already taken.
      if (!create) return nullptr;
      RaiseStructuredStorage(Format("Entry %s already exists with different attributes.", {name}));
    }
    // Uses entry at once: the pointer refers into the parent's entry list, which a later AddEntry
    // or erase may move.
    PFolder next = Subfolder(folder, *entry);
    // The folder just passed goes to the waiting list only after the next one has been obtained
    // from it.
    Released(folder);
    folder = std::move(next);
  }
  if (!folder) RaiseException("TGpStructuredStorage: Result is not assigned");
  return folder;
}

// A null parent stands for the storage itself, whose attribute file is described by two header
// words instead of a folder entry. Otherwise the attribute file is an entry of the same name
// beside its owner, and a missing one reads as empty text.
std::string TGpStructuredStorage::ReadAttributes(const PFolder& parent, const std::string& name) {
  if (!parent) {
    TGpStructuredFile file(*this, kAttrAttributeFile, nullptr, "", header_->Word(hwAttrFirst), header_->Word(hwAttrSize));
    return file.ReadAll();
  }
  TGpStructuredFolderEntry* entry = parent->Find(name, true);
  if (entry == nullptr) return "";
  TGpStructuredFile file(*this, kAttrAttributeFile, parent, entry->name, entry->first_block, entry->size);
  return file.ReadAll();
}

// Replaces the whole attribute file with bytes, choosing the target as ReadAttributes does; an
// entry that is missing is added first.
void TGpStructuredStorage::WriteAttributes(const PFolder& parent, const std::string& name, const std::string& bytes) {
  if (!parent) {
    TGpStructuredFile file(*this, kAttrAttributeFile, nullptr, "", header_->Word(hwAttrFirst), header_->Word(hwAttrSize));
    file.Rewrite(bytes);
    return;
  }
  TGpStructuredFolderEntry* entry = parent->Find(name, true);
  if (entry == nullptr) {
    try {
      entry = &parent->AddEntry(name, kAttrAttributeFile);
    } catch (const EGpStructuredStorage&) {
      // The storage's own errors already say what is wrong and pass through unchanged; anything
      // else is reported with the storage and attribute file named.
      throw;
    } catch (const std::exception&) {
      RaiseException(Format("TGpStructuredStorage(%s): Failed to create attribute file %s.", file_name_, name));
    }
  }
  TGpStructuredFile file(*this, kAttrAttributeFile, parent, entry->name, entry->first_block, entry->size);
  file.Rewrite(bytes);
}

std::shared_ptr<IGpStructuredFileInfo> TGpStructuredStorage::GetFileInfo(const std::string& path) {
  CheckOpen();
  std::shared_ptr<TGpStructuredFileInfo> info;
  if (path.empty() || path == "\\") {
    info = std::make_shared<TGpStructuredFileInfo>(this, nullptr, "");
  } else {
    std::string full = CheckPath(path);
    // "\a\" and "\a" are to give the same info, and without this SplitPath would return an empty
    // name.
    if (full.size() > 1 && full.back() == '\\') full.pop_back();
    std::string folder_path, name;
    SplitPath(full, folder_path, name);
    PFolder folder = OpenFolder(folder_path, true);
    TGpStructuredFolderEntry* entry = folder->Find(name, false);
    // When no file or folder has the name, an attribute file left under it is accepted as well.
    if (entry == nullptr) entry = folder->Find(name, true);
    if (entry == nullptr) {
      Released(folder);
      return nullptr;
    }
    info = std::make_shared<TGpStructuredFileInfo>(this, folder, entry->name);
  }
  // Expired references are cleared at each new info, so the list does not grow with the number of
  // calls.
  infos_.erase(std::remove_if(infos_.begin(), infos_.end(), [](const auto& weak) { return weak.expired(); }),
               infos_.end());
  infos_.push_back(info);
  return info;
}

// Tests a stream before it is used as a storage: it needs one whole block and a header that loads.
// The error from Load is turned into a plain false, while other exceptions pass through.
bool TGpStructuredStorage::IsStructuredStorage(TStream& stream) {
  if (initialized_) RaiseStructuredStorage("Already initialized");
  if (stream.Size() < kBlockSize) return false;
  TGpStructuredStream blocks(&stream);
  TGpStructuredHeader header(blocks);
  try {
    header.Load();
  } catch (const EGpStructuredStorage&) {
    return false;
  }
  return true;
}

// A file that cannot be opened is answered with false, not an error. The file is opened without
// denying anything and closed again before the caller gets the answer.
bool TGpStructuredStorage::IsStructuredStorage(const std::string& file_name) {
  if (initialized_) RaiseStructuredStorage("Already initialized");
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyNone);
  } catch (const EStreamError&) {
    return false;
  }
  return IsStructuredStorage(*file);
}

// The folders on the way are opened or created first, then the name is looked up in the last one.
// A new file starts as an entry without attributes, and the stream takes its first block and size
// from that entry.
std::unique_ptr<TStream> TGpStructuredStorage::OpenFile(const std::string& path, uint16_t mode) {
  std::string folder_path, name;
  SplitPath(CheckPath(path), folder_path, name);
  PFolder folder = OpenFolder(folder_path, true);
  if (name.empty()) RaiseStructuredStorage("Trying to open file with empty name");
  TGpStructuredFolderEntry* entry = folder->Find(name, false);
  if (entry != nullptr && entry->IsFolder()) RaiseStructuredStorage(Format("Entry %s already exists with different attributes.", {name}));
  if (entry == nullptr) {
    if (mode != kStgCreateMode && (mode & fmCreate) != fmCreate) RaiseStructuredStorage(Format("File %s doesn't exist.", {path}));
    entry = &folder->AddEntry(name, 0);
  }
  auto file = std::make_unique<TGpStructuredFile>(*this, 0, folder, entry->name, entry->first_block, entry->size);
  // shared_from_this requires that the storage be owned by a shared_ptr, which is why
  // CreateStructuredStorage builds it with make_shared. The reference given to the stream defers
  // the close until the stream is gone.
  file->KeepStorage(shared_from_this());
  return file;
}

void TGpStructuredStorage::CreateFolder(const std::string& path) {
  CheckPath(path);
  std::string normal = path;
  if (normal.back() != '\\') normal += '\\';
  // Asked without creating first, because the creating call below would open an existing folder
  // without complaint. For "\" this finds the root and raises.
  if (OpenFolder(normal, false)) RaiseStructuredStorage(Format("Folder %s already exists", {path}));
  if (!OpenFolder(normal, true)) RaiseStructuredStorage(Format("Failed to create folder %s", {path}));
}

// Takes the first entry until none is left; one call of DeleteEntry may remove two entries, a file
// and its attribute file, so no position is carried from one round to the next.
void TGpStructuredStorage::DeleteAll(const PFolder& folder) {
  while (!folder->Entries().empty()) {
    const size_t before = folder->Entries().size();
    const std::string name = folder->Entries().front().name;  // a copy: the entry goes away
    DeleteEntry(folder, name);
    // A round that removed nothing would repeat for ever on the same first entry, so it is turned
    // into an error.
    if (folder->Entries().size() >= before) {
      RaiseStructuredStorage(Format("TGpStructuredFolder.DeleteAll: Failed to delete %s", {folder->Entries().front().name}));
    }
  }
}

// Empties a subfolder first, then removes every entry of that name from the parent, saves the
// parent and finally frees the blocks. A name that is not there changes nothing.
void TGpStructuredStorage::DeleteEntry(const PFolder& folder, const std::string& name) {
  TGpStructuredFolderEntry* entry = folder->Find(name, false);
  if (entry != nullptr && entry->IsFolder()) {
    PFolder sub = Subfolder(folder, *entry);
    if (sub->OpenFiles() > 0) {
      RaiseStructuredStorage(Format("Cannot delete folder %s/%s because it contains open files.", {folder->FullName(), name}));
    }
    DeleteAll(sub);
    // Marked so that Released does not put it back in the list; the next two lines remove the
    // references already held, and a new folder of the same name starts with a new object.
    sub->MarkDeleted();
    released_.erase(std::remove(released_.begin(), released_.end(), sub), released_.end());
    cache_.erase(KeyOf(folder.get(), sub->Name()));
  }
  auto& entries = folder->Entries();
  std::vector<uint32_t> chains;
  for (auto it = entries.begin(); it != entries.end();) {
    // The owner and its attribute file are separate entries with the same name, so one pass
    // collects both: deleting a file that has attributes frees two chains.
    if (AnsiSameText(it->name, name)) {
      chains.push_back(it->first_block);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (chains.empty()) return;
  // The folder is written without the entries before their blocks are freed, so that no saved
  // entry points at a block that can already be handed out again.
  folder->Save();
  for (uint32_t first : chains) fat_->ReleaseChain(first);
}

void TGpStructuredStorage::Delete(const std::string& path) {
  std::string folder_path, name;
  SplitPath(CheckPath(path), folder_path, name);
  PFolder folder = OpenFolder(folder_path, false);
  if (!folder) return;
  if (name.empty()) {
    DeleteAll(folder);
    if (folder != root_) {
      // Parent and name are copied because folder is about to be let go; DeleteEntry then finds
      // the emptied folder through the parent. The root has no entry to remove, so it is merely
      // emptied.
      const PFolder parent = folder->Parent();
      const std::string own_name = folder->Name();
      folder.reset();
      DeleteEntry(parent, own_name);
    }
    return;
  }
  DeleteEntry(folder, name);
  Released(folder);
}

// Only folder entries change hands: the blocks stay where they are, and the first block and size
// travel with the entry. A move within one folder is a rename; otherwise the entries leave one
// list and join the other.
void TGpStructuredStorage::Move(const std::string& source_path, const std::string& destination_path) {
  std::string source = CheckPath(source_path);
  std::string destination = CheckPath(destination_path);
  // A folder may be given with a trailing separator, which would make its name empty after
  // SplitPath. For a file the separator is left in place, and the call then ends in the "does not
  // exist" error.
  if (FolderExists(source)) {
    if (source.size() > 1 && source.back() == '\\') source.pop_back();
    if (destination.size() > 1 && destination.back() == '\\') destination.pop_back();
  }
  std::string source_folder_path, source_name, destination_folder_path, destination_name;
  SplitPath(source, source_folder_path, source_name);
  SplitPath(destination, destination_folder_path, destination_name);
  PFolder source_folder = OpenFolder(source_folder_path, false);
  if (!source_folder) RaiseStructuredStorage(Format("Source folder %s does not exist", {source_folder_path}));
  if (source_name.empty() || source_folder->Find(source_name, false) == nullptr) {
    RaiseStructuredStorage(Format("Source object %s does not exist", {source}));
  }
  TGpStructuredFolderEntry* moving = source_folder->Find(source_name, false);
  if (moving->IsFolder()) {
    // Moving a folder into its own subtree would cut it off from the root.
    const std::string moved = source_folder->FullName() + moving->name + "\\";
    // Both texts end with a separator, so whole names are compared: moving "\a" to "\a\b\c"
    // compares "\a\" with the start of "\a\b\" and is refused, while "\ab\c" has "\ab" there and
    // passes.
    if (destination_folder_path.size() >= moved.size() &&
        AnsiSameText(destination_folder_path.substr(0, moved.size()), moved)) {
      RaiseStructuredStorage(Format("Cannot move folder %s into itself", {source}));
    }
  }
  PFolder destination_folder = OpenFolder(destination_folder_path, true);
  if (destination_name.empty() || destination_folder->Find(destination_name, false) != nullptr) {
    // The lookup ignores case, so renaming "\doc" to "\Doc" finds the entry itself as the
    // destination. That one case is allowed through, so that the spelling can be changed.
    if (!(destination_folder == source_folder && AnsiSameText(source_name, destination_name) && !destination_name.empty())) {
      RaiseStructuredStorage(Format("Destination object %s already exists", {destination}));
    }
  }
  bool renamed = false;
  if (destination_folder == source_folder) {
    for (TGpStructuredFolderEntry& entry : source_folder->Entries()) {
      // No break after a match: the attribute file has the same name as its owner and must be
      // renamed with it.
      if (!AnsiSameText(entry.name, source_name)) continue;
      if (entry.IsFolder()) {
        auto it = cache_.find(KeyOf(source_folder.get(), entry.name));
        if (it != cache_.end()) {
          // Done before entry.name changes, because the cache key is still the one made from the
          // old name.
          if (PFolder cached = it->second.lock()) Rekey(cached.get(), source_folder, destination_name);
        }
      }
      entry.name = destination_name;
      renamed = true;
    }
    if (!renamed) RaiseStructuredStorage(Format("Failed to rename entry %s", {source}));
    source_folder->Save();
    return;
  }
  std::vector<TGpStructuredFolderEntry> detached;
  auto& entries = source_folder->Entries();
  for (auto it = entries.begin(); it != entries.end();) {
    if (AnsiSameText(it->name, source_name)) {
      // Copied out before the erase, which would destroy the entry; the owner and its attribute
      // file are both collected and later added under the new name.
      detached.push_back(*it);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (detached.empty()) RaiseStructuredStorage(Format("Failed to detach entry %s", {source}));
  for (TGpStructuredFolderEntry& entry : detached) {
    if (entry.IsFolder()) {
      auto it = cache_.find(KeyOf(source_folder.get(), entry.name));
      if (it != cache_.end()) {
        // A folder object that is still alive follows its entry to the new parent; under the old
        // key, a lookup through the new path would build a second object for it.
        if (PFolder cached = it->second.lock()) Rekey(cached.get(), destination_folder, destination_name);
      }
    }
    entry.name = destination_name;
    destination_folder->Entries().push_back(entry);
    renamed = true;
  }
  if (!renamed) RaiseStructuredStorage(Format("Failed to rename entry %s", {source}));
  source_folder->Save();
  destination_folder->Save();
}

bool TGpStructuredStorage::FileExists(const std::string& path) {
  std::string folder_path, name;
  SplitPath(CheckPath(path), folder_path, name);
  // A path ending with a separator names a folder, so it is not a file.
  if (name.empty()) return false;
  PFolder folder = OpenFolder(folder_path, false);
  if (!folder) return false;
  TGpStructuredFolderEntry* entry = folder->Find(name, false);
  const bool exists = entry != nullptr && !entry->IsFolder();
  Released(folder);
  return exists;
}

bool TGpStructuredStorage::FolderExists(const std::string& path) {
  std::string normal = CheckPath(path);
  if (normal.back() != '\\') normal += '\\';
  PFolder folder = OpenFolder(normal, false);
  // Accepts a null folder, so the missing case needs no branch of its own.
  Released(folder);
  return folder != nullptr;
}

void TGpStructuredStorage::Names(const std::string& folder_path, TStringList& names, bool folders) {
  std::string normal = CheckPath(folder_path);
  if (normal.back() != '\\') normal += '\\';
  names.Clear();
  PFolder folder = OpenFolder(normal, true);
  for (const TGpStructuredFolderEntry& entry : folder->Entries()) {
    // Attribute files are an internal detail and are left out of both lists; the remaining entries
    // are split by the folder bit.
    if (!entry.IsAttributeFile() && entry.IsFolder() == folders) names.Add(entry.name);
  }
  Released(folder);
}

void TGpStructuredStorage::FileNames(const std::string& folder_path, TStringList& names) {
  Names(folder_path, names, false);
}

void TGpStructuredStorage::FolderNames(const std::string& folder_path, TStringList& names) {
  Names(folder_path, names, true);
}

bool TGpStructuredStorage::IsFolderEmpty(const std::string& folder_path) {
  std::string normal = CheckPath(folder_path);
  if (normal.back() != '\\') normal += '\\';
  PFolder folder = OpenFolder(normal, false);
  // Attribute files count as entries here. The folder's own attribute file lies in its parent, so
  // a folder that merely has attributes is still empty.
  const bool empty = !folder || folder->Entries().empty();
  Released(folder);
  return empty;
}

// Copies a folder: its own attribute file, every subfolder (empty), every file with its contents and
// its attribute file, then the same for each subfolder in turn.
void TGpStructuredStorage::CopyTree(TGpStructuredStorage& target, const PFolder& source, const PFolder& target_parent,
                                    const std::string& path) {
  // A folder's attributes are stored beside it in its parent, hence the parent and name. For the
  // root both are empty, and the two calls then use the header's attribute file on either side.
  const std::string own_attributes = ReadAttributes(source->Parent(), source->Name());
  if (!own_attributes.empty()) target.WriteAttributes(target_parent, source->Name(), own_attributes);
  PFolder target_folder = target.OpenFolder(path, true);
  const std::vector<TGpStructuredFolderEntry> entries = source->Entries();
  for (const TGpStructuredFolderEntry& entry : entries) {
    if (entry.IsFolder()) target_folder->AddEntry(entry.name, kAttrFolder);
  }
  std::string chunk(64 * 1024, '\0');
  for (const TGpStructuredFolderEntry& entry : entries) {
    // Attribute files are not copied as entries: the text goes over together with its owner below,
    // so one whose owner no longer exists is left behind.
    if (entry.IsFolder() || entry.IsAttributeFile()) continue;
    TGpStructuredFile from(*this, 0, source, entry.name, entry.first_block, entry.size);
    const TGpStructuredFolderEntry& added = target_folder->AddEntry(entry.name, 0);
    TGpStructuredFile to(target, 0, target_folder, added.name, added.first_block, 0);
    // A file of 150000 bytes goes over in steps of 65536, 65536 and 18928. For an empty file the
    // loop does not run, and the entry added above is all there is to copy.
    for (int64_t left = entry.size; left > 0;) {
      const int64_t step = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
      from.ReadBuffer(chunk.data(), step);
      to.WriteBuffer(chunk.data(), step);
      left -= step;
    }
    const std::string attributes = ReadAttributes(source, entry.name);
    if (!attributes.empty()) target.WriteAttributes(target_folder, entry.name, attributes);
  }
  for (const TGpStructuredFolderEntry& entry : entries) {
    // The subfolder's path is the parent's plus its name and a separator: "\" and "Forms" give
    // "\Forms\". The target folder was added in the first loop, so the recursion opens it instead
    // of creating it.
    if (entry.IsFolder()) CopyTree(target, Subfolder(source, entry), target_folder, path + entry.name + "\\");
  }
}

namespace {

// A private folder for the compaction's temporary file, removed on every exit.
class TTempStore {
 public:
  TTempStore() : folder_(MakePrivateTempDir("gss")), file_name_(folder_ + "gss.stg") {}
  ~TTempStore() {
    // The file goes first, so that the folder is empty when it is removed.
    DeleteFile(file_name_);
    RemoveDir(folder_);
  }
  const std::string& FileName() const { return file_name_; }

 private:
  // Declared before file_name_, because members are initialized in this order and the file name is
  // built from the folder.
  std::string folder_;
  std::string file_name_;
};

}  // namespace

// Copies the live tree into a new temporary storage, which leaves the free blocks behind, then
// puts that image in the place of the old content and opens it again. Until root_ is set at the
// end the storage counts as closed, so a failure on the way makes later calls raise.
void TGpStructuredStorage::Compact() {
  CheckOpen();
  // Open streams would keep block numbers of the old image.
  if (open_streams_ > 0) {
    RaiseStructuredStorage(Format("Cannot compact structured storage %s because it contains open files.", {file_name_}));
  }
  TTempStore temp;
  {
    auto copy = std::make_shared<TGpStructuredStorage>();
    copy->Initialize(temp.FileName(), fmCreate);
    CopyTree(*copy, root_, nullptr, "\\");
  }  // the copy closes: trimmed and flushed
  // Comes after the copy, which still reads from the old blocks. The stream is kept because one
  // branch below writes into it and the other lets it go only when the new file is complete.
  Close(true);
  TFileStream image(temp.FileName(), fmOpenRead | fmShareDenyNone);
  if (owned_data_ && !file_name_.empty()) {
    // Never overwrite the only copy in place: write the image beside the store, flush it and rename
    // it over the store, then reopen.
    const std::string sibling = file_name_ + ".compact";
    {
      TFileStream out(sibling, fmCreate);
      out.CopyFrom(image, 0);
      out.Flush();
    }
    // The handle on the old file is given up before its name is taken over, and data_ is cleared
    // so that a failure below leaves no dangling pointer for Close.
    owned_data_.reset();
    data_ = nullptr;
    if (!RenameFile(sibling, file_name_)) {
      // The old store is still in place under its name, so only the unused copy is removed.
      DeleteFile(sibling);
      RaiseStructuredStorage(Format("Не удалось заменить хранилище \"%s\" сжатой копией", {file_name_}));
    }
    SyncDirectory(ExtractFilePath(ExpandFileName(file_name_)));
    auto file = std::make_unique<TFileStream>(file_name_, kStgOpenMode);
    // The lock taken earlier belonged to the file that was just replaced; the new file needs its
    // own.
    AcquireWriteLock(*file);
    mode_ = kStgOpenMode;
    owned_data_ = std::make_unique<TWriteBackFile>(std::move(file), FlushJournalName(ExpandFileName(file_name_)));
    data_ = owned_data_.get();
  } else {
    data_->SetPosition(0);
    data_->CopyFrom(image, 0);
    // The size is set after the copy: the image can be shorter than the old content, whose tail
    // would otherwise stay behind it.
    data_->SetSize(image.Size());
  }
  blocks_ = std::make_unique<TGpStructuredStream>(data_);
  header_ = std::make_unique<TGpStructuredHeader>(*blocks_);
  fat_ = std::make_unique<TGpStructuredFAT>(*blocks_, *header_);
  // Reads the new image through the same checks as an ordinary opening and sets root_, which makes
  // the storage usable again.
  OpenStorage();
}

void TGpStructuredStorage::Flush() {
  CheckOpen();
  if (!writable_ || !owned_data_) return;
  if (open_streams_ > 0) {
    RaiseStructuredStorage(Format("Cannot flush structured storage %s because it contains open files.", {file_name_}));
  }
  // The close's own path: the free tail trimmed, the changed pages flushed through the side file;
  // then the storage reads itself again from the data that stayed open (and locked).
  Close(true);
  // Close has reset the old objects, so new ones are built over the same data_; folder objects are
  // likewise read anew from the root.
  blocks_ = std::make_unique<TGpStructuredStream>(data_);
  header_ = std::make_unique<TGpStructuredHeader>(*blocks_);
  fat_ = std::make_unique<TGpStructuredFAT>(*blocks_, *header_);
  OpenStorage();
}

std::shared_ptr<IGpStructuredStorage> CreateStructuredStorage() {
  return std::make_shared<TGpStructuredStorage>();
}

}  // namespace qx
