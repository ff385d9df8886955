#include "platform/power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {

namespace power_cut_detail {
// Set after Start has built the record and cleared before Stop deletes it. The functions still
// test g_state under the lock, so a call that arrives late does nothing.
std::atomic<bool> g_on{false};
}

namespace {

// The unit in which a write can tear and in which mapped changes are detected.
constexpr int64_t kSector = 512;

// One change of a file's bytes after its last flush.
struct TFileOp {
  bool resize = false;  // a size change to size; otherwise bytes written at offset
  int64_t offset = 0;
  int64_t size = 0;
  std::string bytes;
};

// The order of pending matters: a later op may overwrite or cut off what an earlier one wrote.
struct TInode {
  std::string durable;  // what the device holds
  std::string known;    // durable with every op since applied: what the page cache holds
  std::vector<TFileOp> pending;
};

// One change of a folder's entries; paths relative to the root ("" is the root).
struct TNameOp {
  // Ops stay in the log in the order they happened, and Materialise replays them over the initial
  // entries.
  enum TKind { nCreate, nMkdir, nRename, nDelete, nRmdir } kind = nCreate;
  std::string path;
  std::string target;  // of a rename
  int inode = -1;      // of a create or a delete
  bool durable = false;
};

struct TEntry {
  bool is_dir = false;
  int inode = -1;
};
using TNames = std::map<std::string, TEntry>;

struct TState {
  std::string root;       // absolute, no trailing "/"
  TNames initial;         // the entries at Start
  std::vector<TNameOp> name_ops;
  TNames names;           // the entries now (all ops applied)
  // An inode id is an index into this list. Nothing is removed while the record lives, so ids in
  // names and name_ops stay valid after a file is deleted, and the pointers keep references stable
  // while the list grows.
  std::vector<std::unique_ptr<TInode>> inodes;
  // Keyed by device and inode number, so a file is found through any descriptor and after a
  // rename.
  std::map<std::pair<dev_t, ino_t>, int> by_id;  // live files
  int64_t sync_points = 0;
  int64_t counts[3] = {0, 0, 0};
  // Indexed by fault kind, like counts; at most one fault per kind is armed.
  int64_t fault_at[3] = {0, 0, 0};  // count value that fails; 0 none
  int fault_error[3] = {0, 0, 0};
  std::function<void(int64_t)> hook;
};

std::recursive_mutex g_mutex;
TState* g_state = nullptr;

// "a/b/c" gives "a/b"; a name directly in the root gives "", which stands for the root.
std::string Parent(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// The path relative to the root, or false when it lies outside.
bool Relative(std::string_view path, std::string& rel) {
  if (!g_state) return false;
  std::string abs = ExcludeTrailingPathDelimiter(ExpandFileName(path));
  const std::string& root = g_state->root;
  if (abs == root) {
    rel.clear();
    return true;
  }
  // The "/" test keeps a sibling out: with root "/tmp/a" the path "/tmp/ab" shares the prefix but
  // lies outside.
  if (abs.size() <= root.size() || abs.compare(0, root.size(), root) != 0 || abs[root.size()] != '/') return false;
  rel = abs.substr(root.size() + 1);
  return true;
}

void ApplyOp(std::string& content, const TFileOp& op) {
  if (op.resize) {
    content.resize(static_cast<size_t>(op.size), '\0');
    return;
  }
  size_t end = static_cast<size_t>(op.offset) + op.bytes.size();
  // A write past the end leaves zeros in the gap, as in a file: two bytes at offset 5 of a 3-byte
  // content give 7 bytes, with 3 and 4 zero.
  if (end > content.size()) content.resize(end, '\0');
  content.replace(static_cast<size_t>(op.offset), op.bytes.size(), op.bytes);
}

bool ReadAllFromFd(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (int64_t pos = 0;;) {
    // pread leaves the file position alone; the descriptor belongs to the code under test.
    ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(pos));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    pos += n;
  }
}

bool ReadAllFromPath(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ReadAllFromFd(fd, out);
  ::close(fd);
  return ok;
}

// Brings the record in line with the file as it is: bytes written through a mapping, which no
// write call announced, become writes of the differing sectors.
void Reconcile(TInode& inode, const std::string& real) {
  if (real == inode.known) return;
  // The size is brought in line first, so that the comparison below works on strings of equal
  // length.
  if (real.size() != inode.known.size()) {
    TFileOp op;
    op.resize = true;
    op.size = static_cast<int64_t>(real.size());
    ApplyOp(inode.known, op);
    inode.pending.push_back(std::move(op));
  }
  const int64_t size = static_cast<int64_t>(real.size());
  int64_t run_start = -1;
  for (int64_t at = 0; at <= size; at += kSector) {
    bool differs = false;
    if (at < size) {
      size_t len = static_cast<size_t>(std::min(kSector, size - at));
      differs = real.compare(static_cast<size_t>(at), len, inode.known, static_cast<size_t>(at), len) != 0;
    }
    // Neighbouring differing sectors join into one write: if sectors 1 and 2 of a 2048-byte file
    // differ, one op of 1024 bytes at offset 512 results.
    if (differs && run_start < 0) run_start = at;
    if (!differs && run_start >= 0) {
      TFileOp op;
      op.offset = run_start;
      int64_t end = std::min(at, size);
      op.bytes = real.substr(static_cast<size_t>(run_start), static_cast<size_t>(end - run_start));
      inode.pending.push_back(std::move(op));
      run_start = -1;
    }
  }
  inode.known = real;
}

// -1 stands for a file the record does not follow: no record, not a regular file, or an unknown
// inode. The Note calls then return without effect.
int InodeOfFd(int fd) {
  struct stat st;
  if (!g_state || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  auto it = g_state->by_id.find({st.st_dev, st.st_ino});
  return it == g_state->by_id.end() ? -1 : it->second;
}

// The content given here counts as already on the device, so new files are passed an empty string.
int NewInode(const struct stat& st, std::string content) {
  auto inode = std::make_unique<TInode>();
  inode->durable = content;
  inode->known = std::move(content);
  g_state->inodes.push_back(std::move(inode));
  int id = static_cast<int>(g_state->inodes.size()) - 1;
  // Overwrites an older entry: the file system may reuse the inode number of a deleted file.
  g_state->by_id[{st.st_dev, st.st_ino}] = id;
  return id;
}

void ApplyNameOp(TNames& names, const TNameOp& op) {
  switch (op.kind) {
    case TNameOp::nCreate: names[op.path] = TEntry{false, op.inode}; break;
    case TNameOp::nMkdir: names[op.path] = TEntry{true, -1}; break;
    case TNameOp::nDelete: {
      auto it = names.find(op.path);
      // In a replay with some ops left out, the name may belong to another file. Only the file the
      // op was recorded for is removed, unless its inode is unknown (-1).
      if (it != names.end() && !it->second.is_dir && (op.inode < 0 || it->second.inode == op.inode)) names.erase(it);
      break;
    }
    case TNameOp::nRmdir: {
      // Everything below goes too, because a folder moved out of the root is recorded as this
      // kind. The trailing "/" spares "ab" when "a" is removed.
      std::string prefix = op.path + "/";
      for (auto it = names.begin(); it != names.end();) {
        if (it->first == op.path || it->first.compare(0, prefix.size(), prefix) == 0) it = names.erase(it);
        else ++it;
      }
      break;
    }
    case TNameOp::nRename: {
      auto it = names.find(op.path);
      if (it == names.end()) break;  // its creation did not survive
      if (!it->second.is_dir) {
        // Copied before the erase, which ends the life of the entry. An existing target is
        // replaced, as rename does.
        TEntry e = it->second;
        names.erase(it);
        names[op.target] = e;
        break;
      }
      // A folder moves with everything below it.
      std::string prefix = op.path + "/";
      std::string target_prefix = op.target + "/";
      // Clears the target first, so that no old entry below it mixes with the moved ones.
      for (auto jt = names.begin(); jt != names.end();) {
        if (jt->first == op.target || jt->first.compare(0, target_prefix.size(), target_prefix) == 0) jt = names.erase(jt);
        else ++jt;
      }
      // Collected apart, so the walk does not meet entries it has just moved. Renaming "a" to "b"
      // turns "a/x/y" into "b/x/y".
      TNames moved;
      for (auto jt = names.begin(); jt != names.end();) {
        if (jt->first == op.path) {
          moved[op.target] = jt->second;
          jt = names.erase(jt);
        } else if (jt->first.compare(0, prefix.size(), prefix) == 0) {
          moved[target_prefix + jt->first.substr(prefix.size())] = jt->second;
          jt = names.erase(jt);
        } else {
          ++jt;
        }
      }
      names.insert(moved.begin(), moved.end());
      break;
    }
  }
}

// Changing names and the log together keeps names equal to the initial entries with all logged ops
// applied.
void AddNameOp(TNameOp op) {
  ApplyNameOp(g_state->names, op);
  g_state->name_ops.push_back(std::move(op));
}

// The folder whose sync makes the operation durable.
std::string DurableFolder(const TNameOp& op) {
  // For a rename this is the folder of the new name; syncing only the old folder leaves the rename
  // unsynced.
  return Parent(op.kind == TNameOp::nRename ? op.target : op.path);
}

void ScanInitial(const std::string& abs, const std::string& rel) {
  DIR* d = ::opendir(abs.c_str());
  if (!d) return;
  // The names are gathered and the folder closed before descending, so open descriptors do not
  // pile up with depth.
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    std::string child_abs = abs + "/" + name;
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link is neither entered nor recorded.
    if (::lstat(child_abs.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      g_state->initial[child_rel] = TEntry{true, -1};
      ScanInitial(child_abs, child_rel);
    } else if (S_ISREG(st.st_mode)) {
      std::string content;
      ReadAllFromPath(child_abs, content);
      g_state->initial[child_rel] = TEntry{false, NewInode(st, std::move(content))};
    }
  }
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EInOutError("Cannot create file \"" + path + "\". " + SysErrorMessage(errno), errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may accept fewer bytes than offered, so the rest is offered again.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      throw EInOutError("Cannot write file \"" + path + "\". " + SysErrorMessage(err), err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // With lstat a link to a folder is unlinked itself, and what it points to stays.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Counts the call and returns the error to simulate, or 0. A fault fires once: it is disarmed
// before it is returned.
int TakeFault(TPowerCut::TFaultKind kind) {
  int64_t n = ++g_state->counts[kind];
  if (g_state->fault_at[kind] != 0 && n == g_state->fault_at[kind]) {
    g_state->fault_at[kind] = 0;
    return g_state->fault_error[kind];
  }
  return 0;
}

// Counts a sync point and runs the hook (outside the record's own changes).
void PassSyncPoint() {
  // The sync functions call this before they record the sync, so a copy taken in the hook at point
  // n shows the disk just before the nth sync took effect.
  int64_t point = ++g_state->sync_points;
  if (g_state->hook) {
    // Runs a copy, since the hook may replace itself or stop the record, which would destroy the
    // stored function during its own call.
    auto hook = g_state->hook;
    hook(point);
  }
}

// With real null, when the file could not be read, the recorded content is taken as synced
// instead.
void SyncInode(int id, const std::string* real) {
  TInode& inode = *g_state->inodes[static_cast<size_t>(id)];
  if (real) Reconcile(inode, *real);
  inode.durable = inode.known;
  inode.pending.clear();
}

// Acknowledgements since Start. Each cut stores the value, so that its check knows how many
// finished operations the copy has to show.
int64_t g_acked = 0;

}  // namespace

// --- TPowerCut ---

void TPowerCut::Start(const std::string& root) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // A second Start throws away the earlier record, its hook and its faults included.
  delete g_state;
  g_state = new TState;
  g_state->root = ExcludeTrailingPathDelimiter(ExpandFileName(root));
  // What is on disk now counts as fully durable, so even a copy that keeps nothing unsynced has
  // these files.
  ScanInitial(g_state->root, "");
  g_state->names = g_state->initial;
  g_acked = 0;
  power_cut_detail::g_on.store(true);
}

void TPowerCut::Stop() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  power_cut_detail::g_on.store(false);
  delete g_state;
  g_state = nullptr;
}

int64_t TPowerCut::SyncPoints() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_state ? g_state->sync_points : 0;
}

void TPowerCut::SetSyncHook(std::function<void(int64_t)> hook) {
  // The hook lives in the record, so it must be set after Start; without a record it is dropped.
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_state) g_state->hook = std::move(hook);
}

void TPowerCut::InjectFault(TFaultKind kind, int64_t nth, int error_code) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!g_state) return;
  // nth counts from now: with 7 calls so far, nth = 1 makes the 8th fail.
  g_state->fault_at[kind] = g_state->counts[kind] + nth;
  g_state->fault_error[kind] = error_code;
}

void TPowerCut::ClearFaults() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!g_state) return;
  // The call counts go on; only the armed faults are dropped.
  for (int k = 0; k < 3; ++k) g_state->fault_at[k] = 0;
}

int64_t TPowerCut::Count(TFaultKind kind) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_state ? g_state->counts[kind] : 0;
}

int TPowerCut::FaultForFd(TFaultKind kind, int fd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // Files outside the record neither count nor fail, so other file work does not shift the nth
  // call.
  if (!g_state || InodeOfFd(fd) < 0) return 0;
  return TakeFault(kind);
}

int TPowerCut::FaultForPath(TFaultKind kind, std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel)) return 0;
  return TakeFault(kind);
}

void TPowerCut::NoteOpen(int fd, std::string_view path, bool created, bool truncated) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel)) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  int id;
  auto it = g_state->by_id.find({st.st_dev, st.st_ino});
  // A created file gets a fresh inode even if its number is known, since that number may come from
  // a deleted file.
  if (created || it == g_state->by_id.end()) {
    // A file unknown to the record (made outside the layer) counts as new and empty.
    id = NewInode(st, std::string());
    AddNameOp(TNameOp{TNameOp::nCreate, rel, std::string(), id, false});
  } else {
    id = it->second;
  }
  // A truncation is an unsynced change like any other: a cut may bring the old bytes back.
  if (truncated) {
    TInode& inode = *g_state->inodes[static_cast<size_t>(id)];
    TFileOp op;
    op.resize = true;
    op.size = 0;
    ApplyOp(inode.known, op);
    inode.pending.push_back(std::move(op));
  }
}

void TPowerCut::NoteWrite(int fd, int64_t offset, const void* data, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  int id = InodeOfFd(fd);
  // An empty write changes nothing and would add a meaningless op.
  if (id < 0 || offset < 0 || size == 0) return;
  TInode& inode = *g_state->inodes[static_cast<size_t>(id)];
  TFileOp op;
  op.offset = offset;
  op.bytes.assign(static_cast<const char*>(data), size);
  ApplyOp(inode.known, op);
  inode.pending.push_back(std::move(op));
}

void TPowerCut::NoteSize(int fd, int64_t size) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  int id = InodeOfFd(fd);
  if (id < 0) return;
  TInode& inode = *g_state->inodes[static_cast<size_t>(id)];
  TFileOp op;
  op.resize = true;
  op.size = size;
  ApplyOp(inode.known, op);
  inode.pending.push_back(std::move(op));
}

void TPowerCut::NoteFileSync(int fd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  int id = InodeOfFd(fd);
  if (id < 0) return;
  PassSyncPoint();
  // The hook may have stopped the record.
  if (!g_state) return;
  std::string real;
  // pread fails on a descriptor opened for writing only; reopening it through /proc reads the same
  // file, even after a rename. Reading the real bytes catches changes made through a mapping.
  bool have = ReadAllFromFd(fd, real) || ReadAllFromPath("/proc/self/fd/" + std::to_string(fd), real);
  SyncInode(id, have ? &real : nullptr);
}

void TPowerCut::NoteFileSyncPath(std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel)) return;
  auto it = g_state->names.find(rel);
  // Goes by the recorded name, so a file the record has not seen passes no sync point.
  if (it == g_state->names.end() || it->second.is_dir) return;
  PassSyncPoint();
  if (!g_state) return;
  std::string real;
  bool have = ReadAllFromPath(NormalizePath(path), real);
  SyncInode(it->second.inode, have ? &real : nullptr);
}

void TPowerCut::NoteFolderSync(std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel)) return;
  PassSyncPoint();
  if (!g_state) return;
  // Only direct entries become durable: syncing "a" covers "a/f" but neither "a/b/f" nor the
  // creation of "a" itself, which belongs to its parent.
  for (TNameOp& op : g_state->name_ops)
    if (!op.durable && DurableFolder(op) == rel) op.durable = true;
}

void TPowerCut::NoteRename(std::string_view old_name, std::string_view new_name) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string from, to;
  bool in_from = Relative(old_name, from);
  bool in_to = Relative(new_name, to);
  // A rename matters if either end is inside the root: both ends make a rename, a source alone a
  // deletion, a target alone a new file.
  if (!in_from && !in_to) return;
  if (in_from && in_to) {
    AddNameOp(TNameOp{TNameOp::nRename, from, to, -1, false});
    return;
  }
  if (in_from) {
    // Moved out of the record: a deletion as far as the root is concerned.
    auto it = g_state->names.find(from);
    bool is_dir = it != g_state->names.end() && it->second.is_dir;
    AddNameOp(TNameOp{is_dir ? TNameOp::nRmdir : TNameOp::nDelete, from, std::string(), -1, false});
    return;
  }
  // Moved in from outside: a new file with the content it has.
  std::string abs = NormalizePath(new_name);
  struct stat st;
  if (::stat(abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string content;
  ReadAllFromPath(abs, content);
  // Starts with empty durable bytes, since nothing shows that the moved content was ever synced.
  int id = NewInode(st, std::string());
  TInode& inode = *g_state->inodes[static_cast<size_t>(id)];
  Reconcile(inode, content);
  AddNameOp(TNameOp{TNameOp::nCreate, to, std::string(), id, false});
}

void TPowerCut::NoteDelete(std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel)) return;
  auto it = g_state->names.find(rel);
  // Remembers which file had the name, so a replay does not delete another file that took it.
  int id = it == g_state->names.end() ? -1 : it->second.inode;
  AddNameOp(TNameOp{TNameOp::nDelete, rel, std::string(), id, false});
}

void TPowerCut::NoteCreateDir(std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel) || rel.empty()) return;
  AddNameOp(TNameOp{TNameOp::nMkdir, rel, std::string(), -1, false});
}

void TPowerCut::NoteRemoveDir(std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string rel;
  if (!Relative(path, rel) || rel.empty()) return;
  AddNameOp(TNameOp{TNameOp::nRmdir, rel, std::string(), -1, false});
}

// Seed 0 keeps nothing unsynced and seed 1 keeps everything, the two extremes. Any other seed
// draws a mix, and the same seed over the same record gives the same copy.
void TPowerCut::Materialise(const std::string& folder, uint64_t seed) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!g_state) return;
  // Writes through mappings since the last flush count as unsynced writes.
  for (const auto& [rel, entry] : g_state->names) {
    if (entry.is_dir) continue;
    std::string real;
    if (ReadAllFromPath(g_state->root + "/" + rel, real)) Reconcile(*g_state->inodes[static_cast<size_t>(entry.inode)], real);
  }

  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull);
  const bool keep_none = seed == 0;
  const bool keep_all = seed == 1;

  // Folder operations: the durable ones and a prefix of the others.
  int64_t unsynced = 0;
  for (const TNameOp& op : g_state->name_ops)
    if (!op.durable) ++unsynced;
  // With 3 unsynced ops the draw gives 0 to 3. Keeping a prefix means that an unsynced folder
  // change survives only together with the earlier ones.
  int64_t prefix = keep_none ? 0 : keep_all ? unsynced : static_cast<int64_t>(rng() % static_cast<uint64_t>(unsynced + 1));
  TNames names = g_state->initial;
  int64_t seen = 0;
  for (const TNameOp& op : g_state->name_ops) {
    // Synced ops are kept wherever they stand: for unsynced, synced, unsynced and a prefix of 1,
    // the first two are replayed.
    if (!op.durable && seen++ >= prefix) continue;
    ApplyNameOp(names, op);
  }

  std::string base = ExcludeTrailingPathDelimiter(folder);
  if (!ForceDirectories(base)) throw EInOutError("Cannot create folder \"" + base + "\". " + SysErrorMessage(errno), errno);
  // Starts with "", the base folder itself, so entries directly in the root find their parent.
  std::set<std::string> made_dirs{""};
  for (const auto& [rel, entry] : names) {
    // Sorted by path, a folder comes before everything inside it.
    if (!made_dirs.count(Parent(rel))) continue;  // its folder did not survive
    std::string target = base + "/" + rel;
    if (entry.is_dir) {
      if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
        throw EInOutError("Cannot create folder \"" + target + "\". " + SysErrorMessage(errno), errno);
      made_dirs.insert(rel);
      continue;
    }
    const TInode& inode = *g_state->inodes[static_cast<size_t>(entry.inode)];
    // Synced bytes are the floor of every copy; pending ops are laid over them in their order.
    std::string content = inode.durable;
    for (const TFileOp& op : inode.pending) {
      if (keep_none) break;
      if (keep_all) {
        ApplyOp(content, op);
        continue;
      }
      // Out of ten rolls a resize survives on five. A write survives whole on 0 to 3, is lost on 4
      // to 6 and is torn on 7 to 9.
      uint64_t roll = rng() % 10;
      if (op.resize) {
        if (roll < 5) ApplyOp(content, op);
      } else if (roll < 4) {
        ApplyOp(content, op);
      } else if (roll >= 7) {
        // Torn: each sector of the write independently.
        int64_t at = op.offset;
        int64_t end = op.offset + static_cast<int64_t>(op.bytes.size());
        while (at < end) {
          // Pieces end at sector boundaries of the file, not of the write: 700 bytes at offset 300
          // split into 300 to 512 and 512 to 1000.
          int64_t next = std::min(end, (at / kSector + 1) * kSector);
          if (rng() & 1) {
            TFileOp piece;
            piece.offset = at;
            piece.bytes = op.bytes.substr(static_cast<size_t>(at - op.offset), static_cast<size_t>(next - at));
            ApplyOp(content, piece);
          }
          at = next;
        }
      }
    }
    WriteFileBytes(target, content);
  }
}

// --- The harness ---

void PowerCutAck() {
  // To be called once an operation has returned and must survive; it counts towards the cuts taken
  // afterwards.
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  ++g_acked;
}

bool PowerCutFullRun() {
  const char* env = std::getenv("QX_POWER_CUT_ALL");
  // Unset, empty and "0" all mean no.
  return env != nullptr && *env != '\0' && std::string(env) != "0";
}

TPowerCutPlan PowerCutPlanFromEnv(int64_t every, int seeds, int64_t max_cuts) {
  TPowerCutPlan plan;
  plan.every = every;
  plan.seeds = seeds;
  plan.max_cuts = max_cuts;
  // A full run overrides the caller's spacing and limit: a cut at each sync point, at least 8
  // seeds, no cap.
  if (PowerCutFullRun()) {
    plan.every = 1;
    plan.seeds = std::max(seeds, 8);
    plan.max_cuts = 0;
  }
  // Comes after the full run so that it can narrow it to one point. Cuts begin at offset + 1, so 7
  // is stored as offset 6. Text that is not a number reads as 0 and is ignored.
  if (const char* at = std::getenv("QX_POWER_CUT_AT"); at != nullptr && std::atoll(at) > 0) {
    plan.every = 1;
    plan.offset = std::atoll(at) - 1;
    plan.max_cuts = 1;
  }
  if (plan.every <= 0 && plan.max_cuts > 0) {
    const char* given = std::getenv("QX_POWER_CUT_SAMPLE");
    // 0 is replaced by a random seed because RunPowerCuts takes a zero sample_seed as no sampling.
    uint64_t seed = given != nullptr && *given != '\0' ? std::strtoull(given, nullptr, 10) : 0;
    while (seed == 0) seed = (static_cast<uint64_t>(std::random_device{}()) << 32) | std::random_device{}();
    plan.sample_seed = seed;
    plan.seed_base = seed;
    // Printed so that a failing random sample can be repeated.
    std::printf("power cut sample: seed %llu (QX_POWER_CUT_SAMPLE=%llu draws it again)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
  }
  // Read last, so it wins over the base taken from the sample.
  if (const char* base = std::getenv("QX_POWER_CUT_SEED_BASE"); base != nullptr && *base != '\0')
    plan.seed_base = std::strtoull(base, nullptr, 10);
  return plan;
}

namespace {

std::string HarnessFolder() {
  struct stat st;
  // /dev/shm lives in memory, which suits the many copies. Callers append names directly, hence
  // the trailing "/".
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
    std::string templ = "/dev/shm/qxpcXXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) return templ + "/";
  }
  return MakePrivateTempDir("qxpc");
}

// Kept until the workload has ended, because the copies are checked only then.
struct TCutState {
  std::string folder;
  int64_t point = 0;
  uint64_t seed = 0;
  int64_t acked = 0;
};

uint64_t SeedOf(const TPowerCutPlan& plan, int index) {
  // Indexes 0 and 1 pass through, so each cut tries the two extremes first. Later ones shift with
  // the base: base 100 and index 2 give 102.
  return index < 2 ? static_cast<uint64_t>(index) : plan.seed_base + static_cast<uint64_t>(index);
}

// Where a run cuts: every this many sync points, or at the drawn points when the plan draws them.
struct TCutPoints {
  int64_t every = 0;
  std::vector<int64_t> sample;
};

TCutPoints PlanCutPoints(const TPowerCutCase& test_case, const TPowerCutPlan& plan) {
  TCutPoints points;
  points.every = plan.every;
  if (points.every > 0) return points;
  // Spread max_cuts over the run: one run without cuts counts its sync points.
  std::string work = HarnessFolder();
  TPowerCut::Start(work);
  try {
    test_case.workload(work);
  } catch (const std::exception&) {
    // The runs that cut report it.
  }
  const int64_t count = TPowerCut::SyncPoints();
  TPowerCut::Stop();
  RemoveTree(ExcludeTrailingPathDelimiter(work));
  points.every = plan.max_cuts > 0 ? std::max<int64_t>(1, (count + plan.max_cuts - 1) / plan.max_cuts) : 1;
  if (plan.sample_seed != 0 && plan.max_cuts > 0) {
    // max_cuts distinct points of 1..count, rising.
    std::mt19937_64 random(plan.sample_seed);
    std::vector<int64_t> all(static_cast<size_t>(std::max<int64_t>(count, 0)));
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int64_t>(i) + 1;
    std::shuffle(all.begin(), all.end(), random);
    all.resize(std::min(all.size(), static_cast<size_t>(plan.max_cuts)));
    std::sort(all.begin(), all.end());
    points.sample = std::move(all);
  }
  return points;
}

// Each state left by a cut checked, counted in the report and removed.
void CheckStates(const TPowerCutCase& test_case, const std::vector<TCutState>& states, TPowerCutReport& report) {
  for (const TCutState& state : states) {
    std::string problem;
    try {
      problem = test_case.check(state.folder, state.acked, state.seed);
    } catch (const std::exception& e) {
      problem = std::string("raised: ") + e.what();
    }
    ++report.states;
    if (!problem.empty()) {
      ++report.failure_count;
      if (report.failures.size() < 10)
        report.failures.push_back(test_case.name + " cut " + std::to_string(state.point) + " seed " +
                                  std::to_string(state.seed) + " (acked " + std::to_string(state.acked) +
                                  "): " + problem);
    }
    RemoveTree(state.folder);
  }
}

}  // namespace

std::string PowerCutScratchFolder() { return HarnessFolder(); }

TPowerCutReport RunPowerCuts(const TPowerCutCase& test_case, const TPowerCutPlan& plan) {
  TPowerCutReport report;
  const TCutPoints cut_points = PlanCutPoints(test_case, plan);
  const int64_t every = cut_points.every;
  const std::vector<int64_t>& sample = cut_points.sample;
  size_t sample_at = 0;
  // At most this many states on disk at once: a longer plan runs the workload again for each
  // window of cut points.
  const int64_t window_states = 512;
  const int64_t cuts_per_window = std::max<int64_t>(1, window_states / std::max(1, plan.seeds));
  int64_t first_cut = sample.empty() ? plan.offset + 1 : sample.front();
  int64_t total_points = -1;
  bool end_done = false;
  while (!end_done) {
    std::string work = HarnessFolder();
    std::string store = work + "store";
    ::mkdir(store.c_str(), 0700);
    std::vector<TCutState> states;
    int64_t cuts_this_window = 0;
    int64_t next_cut = first_cut;
    auto cut = [&](int64_t point) {
      int64_t acked;
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        acked = g_acked;
      }
      for (int s = 0; s < plan.seeds; ++s) {
        TCutState state;
        state.folder = work + "c" + std::to_string(point) + "s" + std::to_string(s);
        state.point = point;
        state.seed = SeedOf(plan, s);
        state.acked = acked;
        TPowerCut::Materialise(state.folder, state.seed);
        states.push_back(std::move(state));
      }
    };
    TPowerCut::Start(store);
    TPowerCut::SetSyncHook([&](int64_t point) {
      if (point != next_cut) return;
      if (plan.max_cuts != 0 && report.cuts >= plan.max_cuts) return;
      if (cuts_this_window >= cuts_per_window) return;
      cut(point);
      ++cuts_this_window;
      ++report.cuts;
      if (sample.empty()) {
        next_cut += every;
      } else {
        next_cut = ++sample_at < sample.size() ? sample[sample_at] : INT64_MAX;
      }
    });
    std::string workload_error;
    try {
      test_case.workload(store);
    } catch (const std::exception& e) {
      workload_error = e.what();
    }
    int64_t points = TPowerCut::SyncPoints();
    bool window_full = cuts_this_window >= cuts_per_window;
    bool limit_hit = plan.max_cuts != 0 && report.cuts >= plan.max_cuts;
    if (!window_full || limit_hit) {
      // The end of the run is a cut of its own: everything that returned must be there.
      cut(points + 1);
      ++report.cuts;
      end_done = true;
    }
    TPowerCut::Stop();
    if (!workload_error.empty()) {
      report.failures.push_back("workload: " + workload_error);
      ++report.failure_count;
      end_done = true;
    }
    if (total_points < 0) total_points = points;
    // A workload whose flushes depend on the clock may pass a few more or fewer; its cuts stay valid.
    if (points != total_points) ++report.uneven_runs;
    report.sync_points = total_points;
    first_cut = next_cut;
    CheckStates(test_case, states, report);
    RemoveTree(ExcludeTrailingPathDelimiter(work));
  }
  return report;
}

}  // namespace qx
