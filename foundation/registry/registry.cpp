/*
 * Serves a tree of keys and values held in one file, with links that graft other registries into
 * the tree. A call arrives with a handle. The base class looks up its row and either forwards to
 * the mounted registry owning the key or converts names to code page 1251 and calls the matching
 * Do method. TRegistry carries these out on an in-memory image of the file, as pages and blocks
 * addressed by 32-bit offsets into a heap. Open claims and loads the file, changes touch only the
 * image, and Flush, also run by Close, writes the differences through a side file. Allocation may
 * move the image, so offsets may be kept across it but pointers may not.
 */
#include "foundation/registry/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "foundation/files/syslog.h"
#include "foundation/registry/flush_journal.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace qx {

namespace {

// Handle numbers other than the root's, for every registry object of the process.
std::atomic<int32_t> g_next_handle{1};
// Search records pair this number with the object's address. An address can be reused after a
// delete, while the number tells the new object from the old one.
std::atomic<uint64_t> g_next_registry_id{1};

// Files open in a registry object of this process (device, inode): two heaps over one file would
// each allocate from their own idea of its end.
std::mutex g_files_mutex;
// ClaimOpenFile adds to this set and Unmap erases. Device and inode identify the file itself, so
// two paths to one file, through a hard link for example, still collide.
std::set<std::pair<uint64_t, uint64_t>> g_open_files;

// Offsets and sizes in the file are 32-bit words, so a larger file could not be addressed.
constexpr int64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();
// Header, free-list head and one block header: the smallest file that holds a heap.
constexpr int64_t kMinFileSize = kRegHeaderSize + 4 + 8;
// Applied to the code page 1251 bytes of a name when it is reported. Stored names are not cut to
// it.
constexpr size_t kMaxNameChars = 255;
// The unit a flush compares the image with the file in.
constexpr uint32_t kFlushUnit = 512;

const TSysLog& Log() {
  static const TSysLog log("Registry");
  return log;
}

// The list starts with the file resolver, so links to files work with no registration at all.
struct TResolvers {
  std::mutex mutex;
  std::vector<TRegistryResolver> list{RegFileResolver};
};

// The static is built on first use, so a resolver may be registered from another file's static
// initialisation without depending on its order.
TResolvers& Resolvers() {
  static TResolvers resolvers;
  return resolvers;
}

// A name holding a zero byte could never be found again: the file keeps names zero-terminated.
bool BadName(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// Rounds up to a multiple of quantum: with 5000 and 4096, 9095 / 4096 gives 2, so the result is
// 8192. A size that is already a multiple stays as it is.
int64_t RoundUp(int64_t size, int64_t quantum) { return (size + quantum - 1) / quantum * quantum; }

// A link target must stay below the mounting file's folder: relative, no drive, no "..".
bool SafeRelativeTarget(std::string_view path) {
  // Also turns down the empty rest left by a target of just "reg".
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Claims the file (device, inode) for this process's registries; false when one holds it already.
bool ClaimOpenFile(const struct stat& st) {
  // The insert both tests and claims under one lock, so two threads opening the same file cannot
  // both succeed.
  std::lock_guard<std::mutex> lock(g_files_mutex);
  return g_open_files.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second;
}

// A file of `size` bytes whose header is not a registry's of this version is not ours.
bool ForeignFile(int fd, int64_t size) {
  // An empty file counts as new, and Open gives it a header.
  if (size == 0) return false;
  uint8_t header[8];
  return size < kRegHeaderSize || ::pread(fd, header, 8, 0) != 8 || GetLE32(header) != kRegSignature ||
         static_cast<int32_t>(GetLE32(header + 4)) != kRegVersion;
}

// Reads the whole file into `out` (sized by the caller); false on a read error or a short file.
bool ReadWholeFile(int fd, std::vector<uint8_t>& out) {
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file ended before the buffer was filled, for example because it
    // shrank after its size was taken.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A flush cut short is completed (or, when its side file never became whole, forgotten) before the
// file is read; false (logged) when it cannot be completed.
bool CompleteCutFlush(const std::string& full_path, int fd, bool exists) {
  const std::string journal = FlushJournalName(full_path);
  // A side file without its store (deleted by someone) belongs to nothing.
  const TFlushRecovery recovery = exists ? RecoverFlushJournal(journal, fd) : frNone;
  if (!exists) DeleteFile(journal);
  if (recovery == frFailed) {
    Log().WriteFmt("Ошибка: не удалось завершить прерванный сброс реестра %s: %s", full_path, SysErrorMessage(errno));
    return false;
  }
  if (recovery != frNone) {
    Log().WriteFmt(recovery == frApplied ? "Реестр %s: прерванный сброс завершён при открытии"
                                         : "Реестр %s: неполный файл сброса отброшен",
                   full_path);
  }
  return true;
}

}  // namespace

// Takes the next backslash-separated part and moves position past its separator. For a\b, position
// goes 0, 2, 3 and the parts are "a" and "b"; the third call returns false. A doubled separator
// yields an empty part, while a trailing one yields nothing more. Position never passes the end,
// so callers may take the rest with substr(position).
bool ExpandPathParts(std::string_view path, size_t& position, std::string& part) {
  if (position >= path.size()) return false;
  size_t end = path.find('\\', position);
  if (end == std::string_view::npos) {
    part.assign(path.substr(position));
    position = path.size();
  } else {
    part.assign(path.substr(position, end - position));
    position = end + 1;
  }
  return true;
}

// --- TAbstractRegistry ---

TAbstractRegistry::TAbstractRegistry(TAbstractRegistry* parent, std::string name)
    : id_(g_next_registry_id.fetch_add(1)), name_(std::move(name)), parent_(parent) {}

// Rows go first because they point at the mounted registries freed next. Detach comes last and
// removes this object from its parent, so that deleting a mounted registry leaves no row there
// pointing at it.
TAbstractRegistry::~TAbstractRegistry() {
  handles_.clear();
  FreeMounted();
  Detach();
}

void TAbstractRegistry::Close() {
  handles_.clear();
  FreeMounted();
  open_ = false;
}

// The list is moved out and each parent_ cleared before the delete. Otherwise the child's Detach
// would edit its parent's list during this loop. Rows owned by the children are not removed here,
// so both callers clear handles_ beforehand.
void TAbstractRegistry::FreeMounted() {
  std::vector<TAbstractRegistry*> list;
  list.swap(mounted_);
  for (TAbstractRegistry* registry : list) {
    registry->parent_ = nullptr;
    delete registry;
  }
}

// Undoes a mount from the child's side: the parent forgets both the object and each handle that
// led into it. A registry higher up may still hold a number for such a handle, but that number
// then fails the lookup in the parent.
void TAbstractRegistry::Detach() {
  if (parent_ == nullptr) return;
  auto& list = parent_->mounted_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  auto& rows = parent_->handles_;
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](const TKeyHandleRec& r) { return r.Owner == this; }),
             rows.end());
  parent_ = nullptr;
}

bool TAbstractRegistry::CheckFile() {
  if (OnProgress) OnProgress(this, 100, 100);
  return true;
}

// The pointer goes into the handles_ vector and is stale after a row is added or removed. Callers
// that add a handle copy Owner and Key out first.
const TAbstractRegistry::TKeyHandleRec* TAbstractRegistry::FindHandle(int32_t handle) const {
  for (const TKeyHandleRec& row : handles_)
    if (row.Handle == handle) return &row;
  return nullptr;
}

// The key is a page offset when owner is this registry, and the owner's own handle number
// otherwise. The root row has number 0 in each registry, which is how a walk enters a mounted one.
int32_t TAbstractRegistry::AddHandle(TAbstractRegistry* owner, uint32_t key, bool root) {
  int32_t number = 0;
  if (!root) {
    number = g_next_handle.fetch_add(1);
    // Past 2147483647 the counter wraps to negative numbers. These are refused, since -1 is the
    // failure result and 0 is the root.
    if (number <= 0) return -1;
  }
  handles_.push_back({number, owner, key});
  return number;
}

bool TAbstractRegistry::RemoveHandle(int32_t handle) {
  // The root handle cannot be closed; its row lasts until the registry closes.
  if (handle == 0) return false;
  for (auto it = handles_.begin(); it != handles_.end(); ++it) {
    if (it->Handle == handle) {
      handles_.erase(it);
      return true;
    }
  }
  return false;
}

// Drops this registry's own handles to a deleted key and keeps the root row. A parent that wrapped
// such a handle still has its row, but forwarding through it then finds no handle here.
void TAbstractRegistry::DropHandlesOfKey(uint32_t key) {
  handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                [this, key](const TKeyHandleRec& r) {
                                  return r.Handle != 0 && r.Owner == this && r.Key == key;
                                }),
                 handles_.end());
}

// Matches the link's target text exactly, so links with the same text share one mounted registry.
TAbstractRegistry* TAbstractRegistry::FindMounted(const std::string& target) const {
  for (TAbstractRegistry* registry : mounted_)
    if (registry->name_ == target) return registry;
  return nullptr;
}

// Mounts on first use and keeps the result, so a later walk over the same target finds the open
// registry. A resolver must return a heap object, because the mounted registry is later freed with
// delete. A failed mount is not remembered and is tried again next time.
TAbstractRegistry* TAbstractRegistry::MountPath(const std::string& target) {
  if (TAbstractRegistry* found = FindMounted(target)) return found;
  TAbstractRegistry* registry = ResolveRegistryPath(this, target);
  if (registry != nullptr) {
    registry->parent_ = this;
    mounted_.push_back(registry);
  }
  return registry;
}

bool TAbstractRegistry::Serves(const TAbstractRegistry* registry, uint64_t id) const {
  // Only live objects are dereferenced: a record may name a registry freed since.
  for (const TAbstractRegistry* m : mounted_) {
    // The address alone is not enough: a new registry may sit where a freed one was, and then the
    // id differs.
    if (m == registry && m->id_ == id) return true;
    if (m->Serves(registry, id)) return true;
  }
  return false;
}

int32_t TAbstractRegistry::CreateKey(int32_t handle, std::string_view path) {
  const TKeyHandleRec* row = FindHandle(handle);
  if (row == nullptr) return -1;
  TAbstractRegistry* owner = row->Owner;
  uint32_t key = row->Key;
  if (owner == this) return DoWalkPath(true, key, path);
  int32_t inner = owner->CreateKey(static_cast<int32_t>(key), path);
  if (inner == -1) return -1;
  // The caller gets a number of this registry, with the owner's inner handle kept in its row.
  // Nested mounts therefore form a chain, each level knowing only the next one.
  int32_t wrapped = AddHandle(owner, static_cast<uint32_t>(inner));
  // Without a row nothing could close the inner handle any more, so it is given back at once.
  if (wrapped == -1) owner->CloseKey(inner);
  return wrapped;
}

int32_t TAbstractRegistry::OpenKey(int32_t handle, std::string_view path) {
  const TKeyHandleRec* row = FindHandle(handle);
  if (row == nullptr) return -1;
  TAbstractRegistry* owner = row->Owner;
  uint32_t key = row->Key;
  if (owner == this) return DoWalkPath(false, key, path);
  int32_t inner = owner->OpenKey(static_cast<int32_t>(key), path);
  if (inner == -1) return -1;
  int32_t wrapped = AddHandle(owner, static_cast<uint32_t>(inner));
  if (wrapped == -1) owner->CloseKey(inner);
  return wrapped;
}

bool TAbstractRegistry::CloseKey(int32_t handle) {
  const TKeyHandleRec* row = FindHandle(handle);
  if (row == nullptr) return false;
  // The inner handle is closed first, while the row still tells which registry holds it.
  if (row->Owner != this) row->Owner->CloseKey(static_cast<int32_t>(row->Key));
  return RemoveHandle(handle);
}

// Finds who serves a handle. The results are copies, so they outlive changes to handles_, and they
// are left unset when it returns false.
bool TAbstractRegistry::Route(int32_t handle, TAbstractRegistry*& owner, uint32_t& key) const {
  const TKeyHandleRec* row = FindHandle(handle);
  if (row == nullptr) return false;
  owner = row->Owner;
  key = row->Key;
  return true;
}

// Each operation below: an unknown handle fails, a key of a mounted registry is forwarded (its row
// holds the mounted registry's own handle), an own key is served here with names in code page 1251.

bool TAbstractRegistry::CreateLink(int32_t handle, std::string_view name, std::string_view target) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->CreateLink(static_cast<int32_t>(key), name, target);
  std::string text = Utf8ToCp1251(target);
  // A link is an entry whose data is the target text. The target is not looked up or checked here;
  // that happens when a walk first crosses the link.
  return DoWrite(rkLink, key, Utf8ToCp1251(name), text.data(), static_cast<uint32_t>(text.size()));
}

bool TAbstractRegistry::RenameValue(int32_t handle, std::string_view name, std::string_view new_name) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->RenameValue(static_cast<int32_t>(key), name, new_name);
  return DoRename(key, Utf8ToCp1251(name), Utf8ToCp1251(new_name));
}

bool TAbstractRegistry::DeleteValue(int32_t handle, std::string_view name) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->DeleteValue(static_cast<int32_t>(key), name);
  return DoDelete(key, Utf8ToCp1251(name));
}

bool TAbstractRegistry::FindFirst(int32_t handle, TRegSearchRec& rec) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->FindFirst(static_cast<int32_t>(key), rec);
  return DoFindFirst(key, rec);
}

// The record carries the registry that filled it, so no handle is needed. A record from a mounted
// registry, at whatever depth, is passed straight to that registry, and one from a closed or
// foreign registry fails.
bool TAbstractRegistry::FindNext(TRegSearchRec& rec) {
  if (rec.Registry == this && rec.RegistryId == id_) return DoFindNext(rec);
  if (Serves(rec.Registry, rec.RegistryId)) return rec.Registry->FindNext(rec);
  return false;
}

bool TAbstractRegistry::SetValueTag(int32_t handle, std::string_view name, uint32_t tag) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->SetValueTag(static_cast<int32_t>(key), name, tag);
  return DoSetTag(key, Utf8ToCp1251(name), tag);
}

bool TAbstractRegistry::WriteInteger(int32_t handle, std::string_view name, int32_t value) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->WriteInteger(static_cast<int32_t>(key), name, value);
  uint8_t bytes[4];
  // Integers are stored as four little-endian bytes, whatever the byte order of the machine.
  PutLE32(bytes, static_cast<uint32_t>(value));
  return DoWrite(rkInteger, key, Utf8ToCp1251(name), bytes, 4);
}

bool TAbstractRegistry::ReadInteger(int32_t handle, std::string_view name, int32_t& value) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->ReadInteger(static_cast<int32_t>(key), name, value);
  return DoRead(rkInteger, key, Utf8ToCp1251(name), [&value](const uint8_t* data, uint32_t size) {
    if (size != 4) return false;
    value = static_cast<int32_t>(GetLE32(data));
    return true;
  });
}

bool TAbstractRegistry::WriteString(int32_t handle, std::string_view name, std::string_view text) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->WriteString(static_cast<int32_t>(key), name, text);
  std::string stored = Utf8ToCp1251(text);
  // The stored size is the length in code page 1251 without a terminator, so it can be smaller
  // than the UTF-8 text passed in.
  return DoWrite(rkString, key, Utf8ToCp1251(name), stored.data(), static_cast<uint32_t>(stored.size()));
}

bool TAbstractRegistry::ReadString(int32_t handle, std::string_view name, std::string& text) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->ReadString(static_cast<int32_t>(key), name, text);
  return DoRead(rkString, key, Utf8ToCp1251(name), [&text](const uint8_t* data, uint32_t size) {
    text = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    return true;
  });
}

bool TAbstractRegistry::WriteBuffer(int32_t handle, std::string_view name, int32_t size, const void* data) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->WriteBuffer(static_cast<int32_t>(key), name, size, data);
  // An empty buffer may come with a null pointer, since no byte is then read from it.
  if (size < 0 || (size > 0 && data == nullptr)) return false;
  return DoWrite(rkCell, key, Utf8ToCp1251(name), data, static_cast<uint32_t>(size));
}

bool TAbstractRegistry::ReadBuffer(int32_t handle, std::string_view name, void* buffer, int32_t buffer_size,
                                   int32_t* size_read) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->ReadBuffer(static_cast<int32_t>(key), name, buffer, buffer_size, size_read);
  return DoRead(rkCell, key, Utf8ToCp1251(name), [&](const uint8_t* data, uint32_t size) {
    // A value larger than the buffer fails as a whole: nothing is copied and size_read keeps its
    // old value. GetDataSize tells the size needed.
    if (buffer_size < 0 || size > static_cast<uint32_t>(buffer_size)) return false;
    if (size > 0) std::memcpy(buffer, data, size);
    if (size_read != nullptr) *size_read = static_cast<int32_t>(size);
    return true;
  });
}

int32_t TAbstractRegistry::GetDataSize(int32_t handle, std::string_view name) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return -1;
  if (owner != this) return owner->GetDataSize(static_cast<int32_t>(key), name);
  return DoDataSize(key, Utf8ToCp1251(name));
}

bool TAbstractRegistry::GetValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info) {
  TAbstractRegistry* owner;
  uint32_t key;
  if (!Route(handle, owner, key)) return false;
  if (owner != this) return owner->GetValueInfo(static_cast<int32_t>(key), name, info);
  return DoValueInfo(key, Utf8ToCp1251(name), info);
}

// These defaults refuse the operation, so a kind of registry overrides just what it supports. The
// failure values match the callers' own: -1 for a handle or a size, false for the rest.
int32_t TAbstractRegistry::DoWalkPath(bool, uint32_t, std::string_view) { return -1; }
bool TAbstractRegistry::DoWrite(uint32_t, uint32_t, std::string_view, const void*, uint32_t) { return false; }
bool TAbstractRegistry::DoRead(uint32_t, uint32_t, std::string_view,
                               const std::function<bool(const uint8_t*, uint32_t)>&) {
  return false;
}
bool TAbstractRegistry::DoRename(uint32_t, std::string_view, std::string_view) { return false; }
bool TAbstractRegistry::DoDelete(uint32_t, std::string_view) { return false; }
bool TAbstractRegistry::DoFindFirst(uint32_t, TRegSearchRec&) { return false; }
bool TAbstractRegistry::DoFindNext(TRegSearchRec&) { return false; }
bool TAbstractRegistry::DoSetTag(uint32_t, std::string_view, uint32_t) { return false; }
int32_t TAbstractRegistry::DoDataSize(uint32_t, std::string_view) { return -1; }
bool TAbstractRegistry::DoValueInfo(uint32_t, std::string_view, TRegValueInfo&) { return false; }

// --- TRegistry: file and image ---

TRegistry::TRegistry(TAbstractRegistry* parent, std::string name)
    : TAbstractRegistry(parent, std::move(name)),
      heap_([this](uint8_t* base, uint32_t& size) { return GrowFile(base, size); }) {}

// Close has to run here, because by the time the base destructor runs the image and the file
// stream are already destroyed and could not be flushed.
TRegistry::~TRegistry() { Close(); }

void TRegistry::SetFileName(const std::string& file_name) {
  if (!open_) file_name_ = file_name;
}

std::string TRegistry::MountFolder() const { return ExtractFilePath(full_path_); }

// Returns true only with the file claimed, the image loaded and the root registered under handle
// 0. root_registered_ is set at the end and Close does not clear it, so an object that opened once
// refuses a second Open. damaged_ is set just for a file with a foreign header, one too large or
// one with an invalid root, which lets a caller tell these from other failures.
bool TRegistry::Open() {
  if (open_ || root_registered_ || file_name_.empty()) return false;
  damaged_ = false;
  full_path_ = ExpandFileName(file_name_);
  const bool exists = FileExists(full_path_);
  // A missing file is created only when that is allowed and the path is not a folder.
  if (!exists && (!create_missing_ || DirectoryExists(full_path_))) return false;
  try {
    share_ = std::make_unique<TFileStream>(full_path_, static_cast<uint16_t>(
                                                           (exists ? fmOpenReadWrite : fmCreate) | fmShareDenyNone));
  } catch (const Exception&) {
    return false;
  }
  if (!exists) {
    // A new file's entry must be durable too, or a flush that returned could vanish with it.
    try {
      SyncDirectory(ExtractFilePath(full_path_));
    } catch (const Exception&) {
      share_.reset();
      return false;
    }
  }

  struct stat st;
  if (::fstat(share_->Handle(), &st) != 0) {
    share_.reset();
    return false;
  }
  // The claim comes before the side file is looked at, so an interrupted flush is not replayed
  // into a file another registry object here has open.
  if (!ClaimOpenFile(st)) {
    share_.reset();
    return false;
  }
  // From here on, failures go through Unmap, which gives the claim back.
  registered_file_ = true;
  file_dev_ = static_cast<uint64_t>(st.st_dev);
  file_ino_ = static_cast<uint64_t>(st.st_ino);

  if (!CompleteCutFlush(full_path_, share_->Handle(), exists)) {
    Unmap();
    return false;
  }
  // Asked again because completing a cut flush may have changed the file's size.
  if (::fstat(share_->Handle(), &st) != 0) {
    Unmap();
    return false;
  }

  // A file that is not ours is refused before anything is written to it.
  const int64_t size = static_cast<int64_t>(st.st_size);
  if (ForeignFile(share_->Handle(), size) || size > kMaxFileSize) {
    Unmap();
    damaged_ = true;
    return false;
  }
  durable_.resize(static_cast<size_t>(size));
  if (!ReadWholeFile(share_->Handle(), durable_)) {
    Unmap();
    return false;
  }
  // Two copies are kept: image_ takes the changes, durable_ stands for what the disk holds, and a
  // flush writes where they differ.
  image_ = durable_;
  file_unknown_ = false;
  // The image is rounded up to the growth size, so it can be longer than the file from the start.
  // The next flush then extends the file.
  if (MapFile(std::max<int64_t>(size, kMinFileSize)) == 0) {
    Unmap();
    return false;
  }
  if (size == 0) {
    uint8_t* header = image_.data();
    PutLE32(header, kRegSignature);
    PutLE32(header + 4, static_cast<uint32_t>(kRegVersion));
    // A zero root offset means there is no root key yet, which makes the code below allocate one.
    PutLE32(header + 8, 0);
    heap_.Reset();
  }
  open_ = true;

  uint32_t root = GetLE32(image_.data() + 8);
  if (root == 0) {
    root = NewKeyPage(0);
    if (root == 0) {
      Close();
      return false;
    }
    // The image address is taken afresh, since allocating the page may have grown and moved it.
    PutLE32(image_.data() + 8, root);
  } else if (!ValidKey(root)) {
    // Closed without a flush: a damaged file is left exactly as it was found.
    TAbstractRegistry::Close();
    // With the image dropped here, a later Close has nothing to flush.
    Unmap();
    damaged_ = true;
    return false;
  }
  AddHandle(this, root, true);
  root_registered_ = true;
  return true;
}

// Makes the image at least `wanted` bytes long, rounded up to the growth size, and returns its
// real length, or 0 when it would pass the 32-bit limit or memory runs out. It does not shrink the
// image. Nothing is written to disk.
int64_t TRegistry::MapFile(int64_t wanted) {
  int64_t size = RoundUp(std::max<int64_t>(wanted, kMinFileSize), GrowthSize());
  if (size > kMaxFileSize) return 0;
  if (size > static_cast<int64_t>(image_.size())) {
    try {
      image_.resize(static_cast<size_t>(size));  // new bytes are zero, as a grown file reads
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  // Resizing may have moved the bytes, so the heap is told its base and size again. The heap
  // starts after the file header, and its offsets count from there.
  heap_.SetBase(image_.data() + kRegHeaderSize);
  heap_.SetSize(static_cast<uint32_t>(image_.size() - kRegHeaderSize));
  return static_cast<int64_t>(image_.size());
}

// The heap's callback for more room. heap_size comes in as the size needed and goes out as the
// size obtained, usually larger because of rounding. Both exclude the file header, which is added
// for MapFile and taken off again.
uint8_t* TRegistry::GrowFile(uint8_t*, uint32_t& heap_size) {
  int64_t size = MapFile(static_cast<int64_t>(heap_size) + kRegHeaderSize);
  if (size == 0) return nullptr;
  heap_size = static_cast<uint32_t>(size - kRegHeaderSize);
  return image_.data() + kRegHeaderSize;
}

// Drops the image unsaved, closes the file and releases the claim. It may be called at whatever
// stage Open stopped, and twice, as registered_file_ guards the erase.
void TRegistry::Unmap() {
  image_.clear();
  image_.shrink_to_fit();
  durable_.clear();
  durable_.shrink_to_fit();
  share_.reset();
  heap_.SetBase(nullptr);
  heap_.SetSize(0);
  if (registered_file_) {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    g_open_files.erase({file_dev_, file_ino_});
    registered_file_ = false;
  }
}

void TRegistry::Close() {
  // Mounted registries are deleted first, and each file registry among them flushes its own file
  // as it goes.
  TAbstractRegistry::Close();
  // After a failed Open or an earlier Close the image is empty, so closing again writes nothing.
  if (share_ && !image_.empty() && !Flush()) {
    Log().WriteFmt("Ошибка: реестр %s закрыт без сброса на диск: %s; файл сброса %s будет применён при открытии",
                   full_path_, SysErrorMessage(errno), FlushJournalName(full_path_));
  }
  Unmap();
}

bool TRegistry::Flush() {
  if (!share_ || image_.empty()) return false;
  std::vector<TFlushRun> runs;
  // After a failed in-place write durable_ no longer describes the file, so comparing with it
  // could miss damaged parts. The whole image is written instead.
  if (file_unknown_) {
    // Pieces of 1073741824 bytes keep each length within its 32-bit field: a 2.5 GiB image gives
    // runs of 1, 1 and 0.5 GiB.
    for (size_t at = 0; at < image_.size(); at += 1u << 30) {
      runs.push_back(TFlushRun{static_cast<int64_t>(at), image_.data() + at,
                               static_cast<uint32_t>(std::min<size_t>(1u << 30, image_.size() - at))});
    }
  } else {
    runs = ChangedRuns(image_.data(), image_.size(), durable_.data(), durable_.size(), kFlushUnit);
    // Equal bytes are not enough: an image grown by zero bytes still has to extend the file.
    if (runs.empty() && durable_.size() == image_.size()) return true;
  }
  return FlushRuns(runs, static_cast<int64_t>(image_.size()));
}

// The runs point into image_, so nothing may allocate from the heap until this returns.
bool TRegistry::FlushRuns(const std::vector<TFlushRun>& runs, int64_t new_size) {
  const std::string journal = FlushJournalName(full_path_);
  // Until the side file is whole and synced the file is untouched; after it, whatever part of the
  // in-place writes reaches the device, the side file completes them at the next open.
  if (!WriteFlushJournal(journal, new_size, runs)) return false;
  if (!ApplyFlushRuns(share_->Handle(), new_size, runs)) {
    // errno is kept for the message Close logs. The side file stays in place, and the next flush
    // rewrites the whole image.
    const int saved = errno;
    file_unknown_ = true;
    errno = saved;
    return false;
  }
  durable_ = image_;
  file_unknown_ = false;
  // The side file goes only after the in-place writes have succeeded, since until then it is the
  // means to finish them.
  DeleteFile(journal);
  return true;
}

// Stamps the modification time at each change, although the changed bytes stay in the image until
// a flush. The access time is left alone.
void TRegistry::TouchFile() {
  if (!share_) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  if (&CurrentClock() == &SystemClock()) {
    // The kernel's own "now" spares a local-time round trip on every write.
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
  } else {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  DateTimeToTimePoint(CurrentClock().Now()).time_since_epoch())
                  .count();
    times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder, which
    // futimens does not accept. With ns = -1 this turns 0 s and -1 ns into -1 s and 999999999 ns.
    if (times[1].tv_nsec < 0) {
      times[1].tv_nsec += 1000000000;
      --times[1].tv_sec;
    }
  }
  ::futimens(share_->Handle(), times);
}

void TRegistry::GetStatistics(TRegStatistics& stats) {
  if (!open_) return;
  TMemStats heap;
  heap_.GetStats(heap);
  stats.FileSize = static_cast<uint32_t>(image_.size());
  stats.UsedBytes = heap.Used;
  stats.HandleCount = static_cast<uint32_t>(handles_.size());
  stats.One = 1;
  stats.FreeBlocks = heap.FreeCount;
  stats.FreeBytes = heap.FreeBytes;
}

bool TRegistry::CheckFile() {
  if (!open_) return false;
  heap_.OnWalk = [this](TMemMgr& heap, uint32_t position, uint32_t size) {
    // The walk fills the first half of a 1000-step scale: halfway through the heap reports 250,
    // the end reports 500. The sender passed on is the heap, not the registry.
    if (OnProgress) OnProgress(&heap, static_cast<int32_t>(std::lround(500.0 / size * position)), 1000);
  };
  uint32_t count = 0;
  bool ok = heap_.Check(count);
  // The callback is removed so that it does not stay on the heap after this check.
  heap_.OnWalk = nullptr;
  return ok;
}

// --- TRegistry: pages and entries ---

uint32_t TRegistry::Word(uint32_t offset) const { return GetLE32(heap_.Base() + offset); }
// The address is computed from the heap's current base at each access, which is why page and entry
// offsets stay usable after an allocation.
void TRegistry::SetWord(uint32_t offset, uint32_t value) { PutLE32(heap_.Base() + offset, value); }

// A page starts with three words: previous page at 0, next page at 4 and entry count at 8.
// Checking the count here keeps later loops over the slots inside the page.
bool TRegistry::ValidPage(uint32_t page) const {
  return heap_.ValidBlock(page) && heap_.DataSize(page) >= kRegPageSize && Word(page + 8) <= kRegPageEntries;
}

// A key is named by the first page of its chain, the one with no previous page. A continuation
// page is therefore not accepted as a key.
bool TRegistry::ValidKey(uint32_t page) const { return ValidPage(page) && Word(page) == 0; }

// In a chain A, B, C whose C points back to B, the step fails because B names A as its previous
// page. `page` is passed by value, so callers may give the same variable for both arguments.
// `next` is overwritten even when the result is false.
bool TRegistry::NextPage(uint32_t page, uint32_t& next) const {
  next = Word(page + 4);
  // The back link must agree, so a damaged chain cannot lead in a circle.
  return next == 0 || (ValidPage(next) && Word(next) == page);
}

// An entry is 16 bytes: kind, name offset, tag, data offset. The result is a copy, so it outlives
// changes to the page.
TRegistry::TEntry TRegistry::ReadEntry(uint32_t page, uint32_t slot) const {
  uint32_t e = EntryOffset(page, slot);
  return TEntry{Word(e), Word(e + 4), Word(e + 8), Word(e + 12)};
}

// The view points into the image, so it must be copied before anything allocates, frees or grows.
// The search for the zero is bounded by the block, and a name without one takes the whole block.
bool TRegistry::EntryName(const TEntry& entry, std::string_view& name) const {
  if (!heap_.ValidBlock(entry.NameOffset)) return false;
  const char* chars = reinterpret_cast<const char*>(heap_.ToPointer(entry.NameOffset));
  uint32_t size = heap_.DataSize(entry.NameOffset);
  const void* zero = std::memchr(chars, 0, size);
  name = std::string_view(chars, zero ? static_cast<const char*>(zero) - chars : size);
  return true;
}

// Returns the slot and sets page to the page holding it. -1 means the whole chain was read without
// a match, -2 that the chain is damaged; page is unchanged in both cases. The difference matters
// to writers, which may add an entry after -1 but not after -2. Names are compared byte for byte,
// so case counts.
int TRegistry::FindEntry(uint32_t& page, std::string_view name) const {
  uint32_t p = page;
  if (!ValidPage(p)) return -2;
  for (;;) {
    uint32_t count = Word(p + 8);
    for (uint32_t slot = 0; slot < count; ++slot) {
      std::string_view entry_name;
      if (EntryName(ReadEntry(p, slot), entry_name) && entry_name == name) {
        page = p;
        return static_cast<int>(slot);
      }
    }
    uint32_t next;
    if (!NextPage(p, next)) return -2;
    if (next == 0) return -1;
    p = next;
  }
}

// Writes only the back link; a caller extending a chain must set the previous page's next word. A
// prev of 0 makes the first page of a new key.
uint32_t TRegistry::NewKeyPage(uint32_t prev) {
  uint32_t page = heap_.Alloc(kRegPageSize);
  if (page == 0) return 0;
  // A reused block may hold old bytes, and a stale count or next word would be taken for real.
  std::memset(heap_.ToPointer(page), 0, kRegPageSize);
  SetWord(page, prev);
  return page;
}

// The name must not point into the image, because Alloc may move it before the copy.
uint32_t TRegistry::AllocName(std::string_view name) {
  uint32_t block = heap_.Alloc(static_cast<uint32_t>(name.size()) + 1);
  if (block == 0) return 0;
  uint8_t* p = heap_.ToPointer(block);
  if (!name.empty()) std::memcpy(p, name.data(), name.size());
  p[name.size()] = 0;
  return block;
}

// Does not look for duplicates: callers have had -1 from FindEntry first. The entry goes into the
// first page of the chain with room, and a page is added at the end when all are full. On failure
// the data block still belongs to the caller.
bool TRegistry::AddEntry(uint32_t key, std::string_view name, uint32_t kind, uint32_t data) {
  uint32_t page = key;
  while (Word(page + 8) >= kRegPageEntries) {
    uint32_t next;
    if (!NextPage(page, next)) return false;
    if (next == 0) {
      next = NewKeyPage(page);
      if (next == 0) return false;
      SetWord(page + 4, next);
    }
    page = next;
  }
  uint32_t name_block = AllocName(name);
  if (name_block == 0) return false;
  uint32_t slot = Word(page + 8);
  uint32_t e = EntryOffset(page, slot);
  SetWord(e, kind);
  SetWord(e + 4, name_block);
  SetWord(e + 8, 0);
  SetWord(e + 12, data);
  SetWord(page + 8, slot + 1);
  return true;
}

// Removes the entry and frees its name block. The data block is left to the caller, which must
// have read its offset before.
bool TRegistry::RemoveEntry(uint32_t key, std::string_view name) {
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return false;
  if (!heap_.FreeBlock(ReadEntry(page, static_cast<uint32_t>(slot)).NameOffset)) return false;
  uint32_t count = Word(page + 8);
  uint8_t* entries = heap_.ToPointer(EntryOffset(page, 0));
  // With 5 entries and slot 1, the 3 entries after it move down, slot 4 is zeroed and the count
  // becomes 4. Slots thus stay packed and in order.
  std::memmove(entries + slot * 16, entries + (slot + 1) * 16, (count - 1 - static_cast<uint32_t>(slot)) * 16);
  std::memset(entries + (count - 1) * 16, 0, 16);
  SetWord(page + 8, count - 1);
  // An emptied continuation page is unlinked and freed. The first page stays even when empty,
  // because its offset is what the parent entry and open handles refer to.
  if (count == 1 && page != key) {
    uint32_t prev = Word(page);
    uint32_t next;
    if (NextPage(page, next)) {  // a damaged successor keeps the empty page in the chain
      SetWord(prev + 4, next);
      if (next != 0) SetWord(next, prev);
      heap_.FreeBlock(page);
    }
  }
  return true;
}

// --- TRegistry: operations ---

int32_t TRegistry::DoWalkPath(bool create, uint32_t key, std::string_view path) {
  if (!open_ || !ValidKey(key)) return -1;
  uint32_t page = key;
  size_t position = 0;
  std::string part;
  bool first = true;
  while (ExpandPathParts(path, position, part)) {
    // Position is 1 with an empty first part just when the path begins with a backslash. Later
    // empty parts are looked up as keys with an empty name.
    if (first && part.empty() && position == 1) {  // a leading backslash
      first = false;
      continue;
    }
    first = false;
    std::string name = Utf8ToCp1251(part);
    if (BadName(name)) return -1;
    // FindEntry moves its argument, while `page` must stay the key's first page for AddEntry.
    uint32_t found_page = page;
    int slot = FindEntry(found_page, name);
    if (slot == -2) return -1;
    if (slot == -1) {
      if (!create) return -1;
      uint32_t sub = NewKeyPage(0);
      if (sub == 0) return -1;
      if (!AddEntry(page, name, rkKey, sub)) {
        // No entry refers to the new page yet, so it would stay allocated for good if it were not
        // freed here.
        heap_.FreeBlock(sub);
        return -1;
      }
      page = sub;
      continue;
    }
    TEntry entry = ReadEntry(found_page, static_cast<uint32_t>(slot));
    // A plain value cannot be walked through. A link gets past this test only when its kind bits
    // read as a key.
    if ((entry.Kind & rkKindMask) != rkKey) return -1;
    if (entry.Kind & rkLinkFlag) {
      if (!heap_.ValidBlock(entry.Data)) return -1;
      std::string target = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(heap_.ToPointer(entry.Data)),
                                                          heap_.DataSize(entry.Data)));
      TAbstractRegistry* mounted = MountPath(target);
      if (mounted == nullptr) return -1;
      std::string_view rest = path.substr(position);
      // The rest of the path is walked by the mounted registry from its root, handle 0. For a path
      // that ends at the link the rest is empty, and the result is the mounted root itself.
      int32_t inner = create ? mounted->CreateKey(0, rest) : mounted->OpenKey(0, rest);
      if (inner == -1) return -1;
      int32_t handle = AddHandle(mounted, static_cast<uint32_t>(inner));
      if (handle == -1) mounted->CloseKey(inner);
      return handle;
    }
    if (!ValidKey(entry.Data)) return -1;
    page = entry.Data;
  }
  return AddHandle(this, page);
}

// Adds a value or replaces one of the same kind; a name taken by another kind, a subkey included,
// is refused. A new entry starts with tag 0 and a replaced one keeps its tag.
bool TRegistry::DoWrite(uint32_t kind, uint32_t key, std::string_view name, const void* data, uint32_t size) {
  if (!open_ || BadName(name) || !ValidKey(key)) return false;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot == -2) return false;
  // The new data is stored before the old block is freed, so running out of room leaves the
  // previous value intact.
  uint32_t block = heap_.Alloc(size);
  if (block == 0) return false;
  if (size > 0) std::memcpy(heap_.ToPointer(block), data, size);
  if (slot == -1) {
    if (!AddEntry(key, name, kind, block)) {
      heap_.FreeBlock(block);
      return false;
    }
  } else {
    // Offsets survive the allocation; only pointers went stale.
    uint32_t e = EntryOffset(page, static_cast<uint32_t>(slot));
    if (Word(e) != kind || !heap_.FreeBlock(Word(e + 12))) {
      heap_.FreeBlock(block);
      return false;
    }
    SetWord(e + 12, block);
  }
  TouchFile();
  return true;
}

// Hands the reader a pointer into the image, valid only during the call. The reader's result
// becomes the result of the read, so it can refuse a wrong size.
bool TRegistry::DoRead(uint32_t kind, uint32_t key, std::string_view name,
                       const std::function<bool(const uint8_t* data, uint32_t size)>& reader) {
  if (!open_ || !ValidKey(key)) return false;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return false;
  TEntry entry = ReadEntry(page, static_cast<uint32_t>(slot));
  // A link reads as its target text, except as an integer.
  bool readable = kind == rkInteger ? entry.Kind == rkInteger
                                    : (entry.Kind & rkKindMask) == kind || (entry.Kind & rkLinkFlag) != 0;
  if (!readable || !heap_.ValidBlock(entry.Data)) return false;
  return reader(heap_.ToPointer(entry.Data), heap_.DataSize(entry.Data));
}

bool TRegistry::DoRename(uint32_t key, std::string_view name, std::string_view new_name) {
  if (!open_ || BadName(new_name) || !ValidKey(key)) return false;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return false;
  // Renaming to the same name succeeds without a change, but only after the entry was found.
  if (new_name == name) return true;
  uint32_t other = key;
  if (FindEntry(other, new_name) != -1) return false;  // taken (or a damaged chain)
  // Allocated before the old name is freed, so a failure leaves the entry with its old name.
  uint32_t block = AllocName(new_name);
  if (block == 0) return false;
  uint32_t e = EntryOffset(page, static_cast<uint32_t>(slot));
  if (!heap_.FreeBlock(Word(e + 4))) {
    heap_.FreeBlock(block);
    return false;
  }
  SetWord(e + 4, block);
  TouchFile();
  return true;
}

// Deletes each entry of a key, subkeys included, through DoDelete, which calls back here for them.
// It stops at the first failure, and what was deleted by then stays deleted.
bool TRegistry::EmptyKey(uint32_t key) {
  // deleting_ holds the keys being emptied, from the outermost down. In a damaged file a key may
  // list one of its own ancestors, and this ends that recursion.
  if (std::find(deleting_.begin(), deleting_.end(), key) != deleting_.end()) return false;  // a loop
  if (!ValidKey(key)) return false;
  deleting_.push_back(key);
  bool ok = true;
  for (;;) {
    // The first entry of the chain, by name.
    std::string name;
    bool found = false;
    uint32_t page = key;
    while (page != 0) {
      if (Word(page + 8) > 0) {
        std::string_view view;
        ok = EntryName(ReadEntry(page, 0), view);
        // A copy is needed, because DoDelete frees the block the view points into.
        name.assign(view);
        found = true;
        break;
      }
      // Pages emptied in earlier rounds are passed over, and each round starts again from the
      // first page because deleting shifts entries and frees pages.
      if (!NextPage(page, page)) {
        ok = false;
        break;
      }
    }
    if (!ok || !found) break;
    if (!DoDelete(key, name)) {
      ok = false;
      break;
    }
  }
  deleting_.pop_back();
  return ok;
}

bool TRegistry::DoDelete(uint32_t key, std::string_view name) {
  if (!open_ || !ValidKey(key)) return false;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return false;
  TEntry entry = ReadEntry(page, static_cast<uint32_t>(slot));
  // The exact comparison leaves links out: deleting a link does not empty the registry it leads
  // to. The key's contents go first, so a failure there keeps the key reachable under its name.
  if (entry.Kind == rkKey) {
    deleting_.push_back(key);
    bool emptied = EmptyKey(entry.Data);
    deleting_.pop_back();
    if (!emptied) return false;
  }
  TAbstractRegistry* mounted = nullptr;
  // The target text has to be read now, since its block is freed below.
  if ((entry.Kind & rkLinkFlag) != 0 && heap_.ValidBlock(entry.Data)) {
    mounted = FindMounted(Cp1251ToUtf8(
        std::string_view(reinterpret_cast<const char*>(heap_.ToPointer(entry.Data)), heap_.DataSize(entry.Data))));
  }
  if (!RemoveEntry(key, name)) return false;
  if (!heap_.FreeBlock(entry.Data)) return false;
  // Handles into the deleted key would otherwise write into whatever reuses its page.
  if (entry.Kind == rkKey) DropHandlesOfKey(entry.Data);
  delete mounted;  // detaches, closing our handles into it
  TouchFile();
  return true;
}

bool TRegistry::DoFindFirst(uint32_t key, TRegSearchRec& rec) {
  if (!open_ || !ValidKey(key)) return false;
  // The search starts at the first slot, and the record is bound to this object by address and id.
  // For an empty key the result is false.
  rec.Page = key;
  rec.Index = 0;
  rec.Registry = this;
  rec.RegistryId = id_;
  return DoFindNext(rec);
}

// The record holds the place to read next, not the one just returned. Its page is checked again on
// each call, because it may have been freed in between. The index is a slot number, so removing an
// earlier entry of the page between calls shifts the ones after it.
bool TRegistry::DoFindNext(TRegSearchRec& rec) {
  if (!open_) return false;
  uint32_t page = rec.Page;
  uint32_t index = rec.Index;
  for (;;) {
    if (page == 0 || !ValidPage(page)) return false;
    if (index < Word(page + 8)) break;
    if (!NextPage(page, page)) return false;
    index = 0;
  }
  TEntry entry = ReadEntry(page, index);
  std::string_view name;
  if (!EntryName(entry, name)) name = {};
  rec.Kind = entry.Kind;
  // The cut is made before the conversion: code page 1251 has one byte per character, so no
  // character is split.
  rec.Name = Cp1251ToUtf8(name.substr(0, kMaxNameChars));
  rec.Tag = entry.Tag;
  // Stepping on at once marks the end with page 0. For a key with a single entry, the first call
  // returns it and leaves page 0, and the next call returns false.
  if (++index >= Word(page + 8)) {
    if (!NextPage(page, page)) page = 0;
    index = 0;
  }
  rec.Page = page;
  rec.Index = index;
  return true;
}

bool TRegistry::DoSetTag(uint32_t key, std::string_view name, uint32_t tag) {
  if (!open_ || !ValidKey(key)) return false;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return false;
  SetWord(EntryOffset(page, static_cast<uint32_t>(slot)) + 8, tag);
  return true;
}

// The size is in stored bytes, so for text it counts code page 1251 characters, not the UTF-8
// length ReadString yields. For a subkey it is the size of its first page's block.
int32_t TRegistry::DoDataSize(uint32_t key, std::string_view name) {
  if (!open_ || !ValidKey(key)) return -1;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return -1;
  uint32_t data = ReadEntry(page, static_cast<uint32_t>(slot)).Data;
  if (!heap_.ValidBlock(data)) return -1;
  uint32_t size = heap_.DataSize(data);
  // Sizes above 2147483647 do not fit the result and would turn negative, so they are reported as
  // -1.
  return size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(size);
}

bool TRegistry::DoValueInfo(uint32_t key, std::string_view name, TRegValueInfo& info) {
  if (!open_ || !ValidKey(key)) return false;
  uint32_t page = key;
  int slot = FindEntry(page, name);
  if (slot < 0) return false;
  TEntry entry = ReadEntry(page, static_cast<uint32_t>(slot));
  std::string_view stored;
  if (!EntryName(entry, stored)) stored = {};
  info.Kind = entry.Kind;
  info.Name = Cp1251ToUtf8(stored.substr(0, kMaxNameChars));
  info.Tag = entry.Tag;
  return true;
}

// --- Resolvers ---

void RegisterRegistryResolver(TRegistryResolver resolver) {
  TResolvers& r = Resolvers();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.list.push_back(std::move(resolver));
}

// Tries the resolvers in order of registration, and the first that returns a registry wins. Null
// means that none accepted the path.
TAbstractRegistry* ResolveRegistryPath(TAbstractRegistry* parent, const std::string& path) {
  std::vector<TRegistryResolver> list;
  {
    TResolvers& r = Resolvers();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The resolvers run on a copy, outside the lock, so one may itself register or resolve without
    // blocking on the mutex. A list changed meanwhile takes effect at the next call.
    list = r.list;
  }
  for (const TRegistryResolver& resolver : list)
    if (TAbstractRegistry* registry = resolver(parent, path)) return registry;
  return nullptr;
}

// Removes the built-in file resolver as well, so links no longer mount until a resolver is
// registered again. Registries already mounted stay.
void ClearRegistryResolvers() {
  TResolvers& r = Resolvers();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.list.clear();
}

// Handles targets such as reg\sub\x.dat: the first part must be exactly "reg", and the rest, here
// sub\x.dat, is a path relative to the folder of the parent's file. Null leaves the path to the
// next resolver.
TAbstractRegistry* RegFileResolver(TAbstractRegistry* parent, const std::string& path) {
  size_t position = 0;
  std::string first;
  if (!ExpandPathParts(path, position, first) || first != "reg") return nullptr;
  std::string_view rest = std::string_view(path).substr(position);
  if (!SafeRelativeTarget(rest)) return nullptr;
  std::string folder = parent != nullptr ? parent->MountFolder() : std::string();
  // The full target text becomes the name, which is what FindMounted compares later.
  auto* registry = new TRegistry(parent, path);
  registry->SetFileName(folder + NormalizePath(rest));
  // Set before Open, which already rounds the image to the growth size.
  if (parent != nullptr) registry->SetGrowthSize(parent->GrowthSize());
  // A link to a file that does not exist fails and leaves no new file behind.
  registry->SetCreateMissing(false);
  if (!registry->Open()) {
    // The constructor has already set the parent, but the parent does not list this object yet, so
    // the destructor's Detach finds nothing to remove.
    delete registry;
    return nullptr;
  }
  return registry;
}

}  // namespace qx
