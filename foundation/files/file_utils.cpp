/*
 * Builds, inspects, searches, cleans up and launches things by path on a POSIX system. Paths reach
 * the system mainly through ToFileName, so both slash styles can come in. Removal checks the path
 * for NUL bytes, walks a tree through directory descriptors and reports failures with one
 * exception at the end. Numbered names, pruning and mask searches rest on ListDirectory and
 * existence checks. TDirectory keeps a snapshot of a folder that stays as it was until Refresh
 * runs again. TReadFileStream shares one window and one position between Read, Seek and ReadLine,
 * so these calls can be mixed on the same stream.
 */
#include "foundation/files/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/text/numbers.h"
#include "foundation/text/text_masks.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/regexpr.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

bool IsDelim(char c) { return c == '/' || c == '\\'; }

// Folds ASCII letters and leaves other bytes alone, so the order does not depend on the locale and
// UTF-8 sequences stay intact.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The names in a folder open as dirfd, "." and ".." left out, in the order listings use.
std::vector<std::string> FolderNames(int dirfd) {
  // The names are collected in full before the caller removes anything, so deletions cannot
  // disturb a running readdir. A folder that cannot be read gives an empty list.
  std::vector<std::string> names;
  // fdopendir takes over the descriptor and closedir closes it. The duplicate keeps dirfd open for
  // the caller, which still needs it for fstatat and unlinkat.
  int fd = ::dup(dirfd);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  // Case is ignored first, then a shorter name precedes a longer one it begins, and raw bytes
  // settle the rest: "Ab" comes before "ab", and both before "abc". The last step keeps the order
  // strict for names that differ in case alone.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    size_t len = std::min(a.size(), b.size());
    for (size_t i = 0; i < len; ++i) {
      char ca = FoldAscii(a[i]), cb = FoldAscii(b[i]);
      if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
  return names;
}

// What RemoveDirEx reports: from the first failure on, every entry visited.
struct TRemoveReport {
  bool failed = false;
  int error_code = 0;
  std::string list;

  void Visit(const std::string& path, bool ok, int err) {
    // Later failures must not replace the first code, because a folder that still holds an
    // undeletable entry fails as a consequence of it.
    if (!ok && !failed) {
      failed = true;
      error_code = err;
    }
    if (failed) list += path + ", ";
  }
};

// Removes everything inside the folder open as dirfd. Entries are opened relative to their folder
// and never through a link, so a link swapped in meanwhile cannot lead the walk out of the tree.
void RemoveContents(int dirfd, const std::string& path, TRemoveReport& report) {
  // Depth first: the contents of a subfolder go before the subfolder itself, since the system
  // removes a folder only when it is empty. The walk carries on after a failure and leaves the
  // verdict to the report.
  for (const std::string& name : FolderNames(dirfd)) {
    std::string child = path + "/" + name;
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished between the listing and this call counts as removed, which is the
      // wanted result.
      report.Visit(child, errno == ENOENT, errno);
      continue;
    }
    bool ok;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry has become a link or a file
      // since fstatat looked at it.
      int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        RemoveContents(sub, child, report);
        ::close(sub);
      }
      // Tried even when the subfolder could not be opened: an empty one may still go, and
      // otherwise errno supplies the reason for the report.
      ok = ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0;
    } else {
      ok = ::unlinkat(dirfd, name.c_str(), 0) == 0;
    }
    report.Visit(child, ok, ok ? 0 : errno);
  }
}

// Packed date and time of the system's listings: bits 25-31 year - 1980, 21-24 month, 16-20 day,
// 11-15 hour, 5-10 minute, 0-4 second / 2. 0 outside 1980..2107.
int32_t PackFileTime(TFileTime time) {
  // Example: 2024-03-15 10:30:20 has year field 44, month 3, day 15, hour 10, minute 30 and
  // seconds field 10, which gives 0x586F53CA. Odd seconds round down to the even one before.
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(TimePointToDateTime(time), y, mo, d, h, mi, s, ms);
  if (y < 1980 || y > 2107) return 0;
  // The fields are joined unsigned because years from 2044 on reach bit 31; the returned int32_t
  // is then negative, so packed values should not be compared as signed numbers.
  uint32_t packed = (static_cast<uint32_t>(y - 1980) << 25) | (static_cast<uint32_t>(mo) << 21) |
                    (static_cast<uint32_t>(d) << 16) | (static_cast<uint32_t>(h) << 11) |
                    (static_cast<uint32_t>(mi) << 5) | (s / 2u);
  return static_cast<int32_t>(packed);
}

std::string CurrentFolder() {
  char buf[4096];
  // A current folder whose path does not fit the buffer raises an error instead of coming back cut
  // short.
  if (!::getcwd(buf, sizeof(buf))) RaiseLastOSError(errno);
  return buf;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME is treated like an unset one and ends in ENOENT, so no path is built by accident
  // from the root.
  if (home && *home) return home;
  RaiseLastOSError(ENOENT);
}

std::string EnvFolder(const char* name, const char* fallback_below_home) {
  const char* value = std::getenv(name);
  // A relative value is ignored in favour of the fallback, as it would mean a different folder
  // after each change of the current one.
  if (value && *value == '/') return ExcludeTrailingPathDelimiter(value);
  return HomeFolder() + fallback_below_home;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // Folders carry execute permission too, hence the test for a regular file. stat follows links,
  // so a link to a program qualifies.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare program name looked up on PATH, as a shell would find it.
std::string SearchPath(const std::string& name) {
  // An unset or empty PATH falls back to the fixed list. The first match in list order wins, and
  // an empty result means that nothing was found.
  const char* path = std::getenv("PATH");
  std::string_view dirs = (path && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  // The position may equal the size so that an empty last entry ends the loop normally; after the
  // last entry, end + 1 lies beyond the size.
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string_view::npos) end = dirs.size();
    std::string_view dir = dirs.substr(pos, end - pos);
    if (!dir.empty() && dir.front() == '/') {  // a relative PATH entry would depend on the folder
      std::string candidate = std::string(dir) + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    pos = end + 1;
  }
  return {};
}

std::string ToFileName(std::string_view path) { return NormalizePath(path); }

// The system would take the text before a NUL byte for the whole name: a removal of "dir/\0x" would
// remove "dir" itself. Such a path names nothing; EInOutError (EINVAL) with the message.
void RefuseNulInPath(std::string_view path, const char* message) {
  if (path.find('\0') != std::string_view::npos) throw EInOutError(message, EINVAL);
}

}  // namespace

// --- Paths and folders ---

std::string GetStartupDir() { return ExcludeTrailingPathDelimiter(StartupDir()); }

// Drive paths such as "C:\x" and network paths starting with two backslashes count as absolute,
// although a single leading backslash does not.
bool IsRelativePath(std::string_view path) {
  if (path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':')
    return false;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return false;
  return !(path.size() >= 1 && path[0] == '/');
}

std::string ExpandStartupPath(std::string_view path) {
  return IsRelativePath(path) ? PathCombine(GetStartupDir(), path) : std::string(path);
}

std::string PathCombine(std::string_view folder, std::string_view name) {
  // Remembered before trimming, because "/" becomes empty below and would otherwise be taken for
  // no folder at all, turning "/" and "etc" into the relative "etc".
  bool root = folder.size() == 1 && IsDelim(folder[0]);
  // One delimiter at most is dropped from each side of the joint: "a/" and "/b" give "a/b", while
  // "a//" and "b" give "a//b".
  if (!folder.empty() && IsDelim(folder.back())) folder.remove_suffix(1);
  if (!name.empty() && IsDelim(name.front())) name.remove_prefix(1);
  if (root) {
    std::string out("/");
    out.append(name);
    return out;
  }
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  out += '/';
  out.append(name);
  return out;
}

std::string SiblingPath(std::string_view path, std::string_view name) {
  return PathCombine(ExtractFilePath(path), name);
}

std::string ExtractFileBaseName(std::string_view path) {
  std::string name = ExtractFileName(path);
  // Drops as many characters as the extension has, so "report.txt" becomes "report" and a name
  // without an extension stays whole.
  name.resize(name.size() - ExtractFileExt(name).size());
  return name;
}

std::string ReplaceInvalidFileChars(std::string_view text, char ch) {
  std::string out(text);
  for (char& c : out) {
    // strchr also finds the terminating zero of the list, so a NUL byte in the text would match
    // without the second test.
    if (std::strchr("\"*/:<>?\\|", c) != nullptr && c != '\0') c = ch;
  }
  return out;
}

std::string GetSpecialDir(int kind) {
  switch (kind) {
    case 0:
      return GetTempDir();
    case 1:
      return EnvFolder("XDG_DOCUMENTS_DIR", "/Documents");
    case 2:
      return EnvFolder("XDG_DATA_HOME", "/.local/share");
    case 3:
      return "/opt";
    default:
      RaiseCaseError(IntToStr(kind));
  }
}

bool IsDriveReady(std::string_view path) {
  bool has_drive = path.size() >= 2 && path[1] == ':' &&
                   ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // A path with a drive letter is reported as not ready; other paths, empty ones included, are
  // ready.
  return !has_drive;
}

// --- Deleting ---

void RemoveDirEx(std::string_view folder) {
  RefuseNulInPath(folder, "RemoveDirEx: ошибка ");
  // The trailing delimiter has to go: with it, lstat would follow a link to the folder and the
  // link test below would not see the link.
  std::string path = ExcludeTrailingPathDelimiter(ToFileName(folder));
  TRemoveReport report;
  struct stat st;
  bool removed;
  int err = 0;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    // A link standing for the folder goes, not what it points to.
    removed = DeleteFile(path);
  } else {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      RemoveContents(fd, path, report);
      ::close(fd);
    }
    removed = RemoveDir(path);
  }
  // errno is read right after the failed removal, before building the message can overwrite it.
  if (!removed) err = errno;
  if (report.failed || !removed) {
    // A failure inside the tree takes precedence over the failure to remove the folder itself,
    // which usually just follows from it.
    throw EInOutError("RemoveDirEx: ошибка " + report.list, report.failed ? report.error_code : err);
  }
}

void RemoveFileOrDir(std::string_view path) {
  RefuseNulInPath(path, "RemoveFileOrDir: ошибка");
  std::string name = ExcludeTrailingPathDelimiter(ToFileName(path));
  struct stat st;
  // lstat looks at the link itself, so a dangling link is still found and removed. A path that
  // does not exist is no error here.
  if (::lstat(name.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    RemoveDirEx(name);
  } else if (!DeleteFile(name)) {
    throw EInOutError("RemoveFileOrDir: ошибка", errno);
  }
}

bool DeleteFileRetry(std::string_view path, int timeout_ms) {
  std::string name = ToFileName(path);
  // One attempt per full 100 ms: 350 gives three attempts with two pauses between them and none
  // after the last.
  int attempts = timeout_ms / 100;
  for (int i = 0; i < attempts; ++i) {
    if (DeleteFile(name)) return true;
    // Waiting cannot help when there is no such file. The result is false, so true means that this
    // call did the deleting.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    if (i + 1 < attempts) Sleep(100);
  }
  return false;
}

// Shortens a file that has reached limit bytes to its last keep bytes. With keep 100 and limit
// 1000, a file of 999 bytes is left alone and one of 5000 keeps bytes 4900 to 4999. The cut is
// made by bytes, so the result can start in the middle of a line.
void TruncateKeepTail(std::string_view file, int64_t keep, int64_t limit) {
  std::string name = ToFileName(file);
  if (!FileExists(name)) return;
  TFileStream source(name, fmOpenReadWrite | fmShareDenyWrite);
  int64_t size = source.Size();
  if (size < limit) return;
  // The tail is bounded by limit and size as well, so the seek below cannot land before the start;
  // a negative keep leaves an empty file.
  int64_t tail = std::max<int64_t>(0, std::min({keep, limit, size}));
  // The copy lies in the same folder as the file, because a rename cannot cross file systems.
  std::string tmp = name + "tmp";
  {
    // The inner block closes the copy before it is renamed.
    TFileStream copy(tmp, fmCreate);
    source.Seek(size - tail, soBeginning);
    if (tail > 0) copy.CopyFrom(source, tail);
  }
  // Renaming over the file replaces it in one step, so no moment passes without the log file.
  if (!RenameFile(tmp, name)) {
    // Saved first, since deleting the temporary file may change errno.
    int err = errno;
    DeleteFile(tmp);
    RaiseLastOSError(err);
  }
}

std::string MoveFileAside(std::string_view path) {
  const std::string name = ToFileName(path);
  std::string aside = name + ".damaged";
  // Tries "x.damaged", then "x.damaged2", "x.damaged3" and so on. Earlier copies stay, as a rename
  // would silently replace an existing file.
  for (int n = 2; FileExists(aside) || DirectoryExists(aside); ++n) aside = name + ".damaged" + std::to_string(n);
  // An empty result tells the caller that the file is still in its old place.
  if (!RenameFile(name, aside)) return std::string();
  try {
    SyncDirectory(ExtractFilePath(ExpandFileName(aside)));
  } catch (const Exception&) {
    // Moved all the same; only a power cut could undo it.
  }
  return aside;
}

// --- Names and searches ---

bool IsFileFree(std::string_view path) {
  std::string name = ToFileName(path);
  if (!FileExists(name)) return true;
  try {
    // The exclusive open is the test itself, and the probe closes on return. Any failure to open
    // counts as busy, including a lack of rights.
    TFileStream probe(name, fmOpenRead | fmShareExclusive);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

namespace {

// Returns the path itself if it is not taken, otherwise the first free number before the
// extension: "log.txt", "log_1.txt", "log_2.txt". The loop has no upper bound, so the predicate
// must turn false at some point.
template <class Taken>
std::string FirstNumbered(std::string_view path, Taken taken) {
  std::string p(path);
  if (!taken(p)) return p;
  std::string ext = ExtractFileExt(p);
  std::string base = p.substr(0, p.size() - ext.size());
  for (int n = 1;; ++n) {
    std::string candidate = Format("%s_%d%s", base, n, ext);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace

// With busy_only, an existing file that nobody holds is an acceptable answer, so the caller may
// get the name of a file that already has contents.
std::string UniqueFileName(std::string_view path, bool busy_only) {
  return FirstNumbered(path, [busy_only](const std::string& p) {
    return FileExists(ToFileName(p)) && (!busy_only || !IsFileFree(p));
  });
}

std::string FreeFileName(std::string_view path) {
  return FirstNumbered(path, [](const std::string& p) { return !IsFileFree(p); });
}

std::string PruneFolderFiles(std::string_view path, int keep) {
  std::string folder = ExtractFilePath(ToFileName(path));
  std::vector<std::string> files;
  for (const TDirEntry& e : ListDirectory(folder.empty() ? "." : folder))
    if (!e.is_dir) files.push_back(e.name);
  if (static_cast<int64_t>(files.size()) > keep) {
    // Files go from the front of the listing: with five files and keep 3, the first two are
    // deleted. Every file in the folder counts, whatever its name, and a negative keep acts as 0.
    int64_t excess = static_cast<int64_t>(files.size()) - std::max(keep, 0);
    for (int64_t i = 0; i < excess; ++i) DeleteFile(folder + files[static_cast<size_t>(i)]);
  }
  return UniqueFileName(path, false);
}

namespace {

// The folder must be empty or end in "/", because names are appended to it directly. Matches of a
// folder are added before those of its subfolders.
void FindInFolder(const std::string& folder, TRegExpr& expression, bool recursive, TStringList& list) {
  std::vector<TDirEntry> entries = ListDirectory(folder.empty() ? "." : folder);
  std::vector<std::string> subfolders;
  for (const TDirEntry& e : entries) {
    // Staying out of linked folders also keeps the recursion finite when a link points back up the
    // tree. A link whose target is missing is dropped.
    if (e.is_link) {
      // A link counts as what it points to; a link to a folder is neither listed nor entered.
      if (DirectoryExists(folder + e.name)) continue;
      if (!FileExists(folder + e.name)) continue;
    }
    if (e.is_dir) {
      subfolders.push_back(e.name);
    } else if (expression.Exec(e.name)) {
      list.Add(folder + e.name);
    }
  }
  if (!recursive) return;
  for (const std::string& sub : subfolders) FindInFolder(folder + sub + "/", expression, true, list);
}

}  // namespace

void FindFilesByMask(std::string_view mask_path, bool recursive, TStringList& list) {
  std::string path = ToFileName(mask_path);
  std::string mask = ExtractFileName(path);
  std::string expression;
  MaskToRegExpr(mask, expression);
  // The final "$" makes the match reach the end of the name, so a mask for "*.txt" does not accept
  // "a.txt.bak". The mask covers the last path component alone.
  TRegExpr re(expression + "$");
  FindInFolder(ExtractFilePath(path), re, recursive, list);
}

// --- Comparison and checksums ---

bool FilesEqual(std::string_view path1, std::string_view path2) {
  std::string name1 = ToFileName(path1), name2 = ToFileName(path2);
  bool exists1 = FileExists(name1), exists2 = FileExists(name2);
  // Two missing files are equal, while a missing and an existing one differ, even if the latter is
  // empty.
  if (!exists1 && !exists2) return true;
  if (exists1 != exists2) return false;
  TFileStream fs1(name1, fmOpenRead | fmShareDenyWrite);
  TFileStream fs2(name2, fmOpenRead | fmShareDenyWrite);
  int64_t left = fs1.Size();
  if (left != fs2.Size()) return false;
  constexpr int64_t kChunk = 262144;
  std::vector<char> b1(kChunk), b2(kChunk);
  while (left > 0) {
    int64_t sz = std::min(left, kChunk);
    // The sizes were compared beforehand, so a short read means that a file changed or failed;
    // that raises an error rather than passing for a difference.
    if (fs1.Read(b1.data(), sz) != sz) RaiseError("FS1.Read(P1, Sz) <> Sz");
    if (fs2.Read(b2.data(), sz) != sz) RaiseError("FS1.Read(P2, Sz) <> Sz");
    if (std::memcmp(b1.data(), b2.data(), static_cast<size_t>(sz)) != 0) return false;
    left -= sz;
  }
  return true;
}

uint32_t FileChecksum(std::string_view path) {
  std::string name = ToFileName(path);
  // A missing file gives 0 instead of an exception. An existing one is loaded into memory whole.
  if (!FileExists(name)) return 0;
  TMemoryStream data;
  data.LoadFromFile(name);
  return BufChecksum(data.Memory(), static_cast<size_t>(data.Size()));
}

// --- Folder listings ---

void TDirectory::SetFolder(std::string_view folder) {
  folder_ = std::string(folder);
  Refresh();
}

void TDirectory::Refresh() {
  // The old records are destroyed here, so references from Items and pointers from Files do not
  // survive a Refresh, a SetFolder or a DeleteItem.
  items_.clear();
  for (const TDirEntry& e : ListDirectory(folder_.empty() ? "." : folder_)) {
    auto rec = std::make_unique<TDirRec>();
    rec->Name = e.name;
    rec->Kind = e.is_dir ? kDirRecFolder : kDirRecFile;
    rec->Attr = (e.read_only ? faReadOnly : 0) | (e.name[0] == '.' ? faHidden : 0) |
                (e.is_dir ? faDirectory : 0) | (e.is_link ? faSymLink : 0);
    rec->Size = e.size;
    rec->Time = PackFileTime(e.modified);
    items_.push_back(std::move(rec));
  }
}

int TDirectory::FolderCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(),
                                        [](const auto& r) { return r->Kind == kDirRecFolder; }));
}

int TDirectory::FileCount() const { return Count() - FolderCount(); }

TDirRec& TDirectory::Items(int i) {
  // Indexes start at 1, while the error reports the position counted from 0.
  if (i < 1 || i > Count()) RaiseListIndexError(i - 1);
  return *items_[static_cast<size_t>(i - 1)];
}

TDirRec* TDirectory::Files(int n) {
  for (auto& rec : items_) {
    // Folders are skipped without being counted, so n is the position among files, starting at 1.
    // Past the last file the result is null.
    if (rec->Kind == kDirRecFile && --n == 0) return rec.get();
  }
  return nullptr;
}

void TDirectory::GetStats(TDirStats& stats) const {
  stats = TDirStats();
  for (const auto& rec : items_) {
    switch (rec->Kind) {
      case kDirRecFile:
        ++stats.FileCount;
        stats.FilesSize += rec->Size;
        break;
      case kDirRecFolder:
        ++stats.FolderCount;
        stats.FoldersSize += rec->Size;
        break;
      default:
        RaiseCaseError("Rec[i].Kind");
    }
  }
}

void TDirectory::DeleteItem(int i) {
  // A bad index raises before anything is removed. A folder goes with all its contents, and the
  // indexes of later items shift after the Refresh.
  RemoveFileOrDir(PathCombine(folder_, Items(i).Name));
  Refresh();
}

std::unique_ptr<TDirectory> TDirectory::SubDirectory(std::string_view name, bool create) {
  std::string path = PathCombine(folder_, name);
  if (create && !ForceDirectories(path)) RaiseError("not ForceDirectories");
  return std::make_unique<TDirectory>(path);
}

void GetFolderStats(std::string_view folder, TDirStats& stats) { TDirectory(folder).GetStats(stats); }

// --- Starting programs and documents ---

std::vector<std::string> SplitCommandLine(std::string_view params) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  size_t i = 0;
  while (i < params.size()) {
    char c = params[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    // Set before quotes are handled, so a bare "" produces an empty word instead of disappearing.
    in_word = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < params.size() && params[i] == '\\') ++n, ++i;
      // Backslashes are special only before a quote: each pair gives one, and an odd one left over
      // makes the quote literal. Three backslashes and a quote thus give one backslash and a
      // quote; with two, the quote opens or closes quoting. Elsewhere, as in C:\dir, they stay as
      // written.
      if (i < params.size() && params[i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < params.size() && params[i + 1] == '"') {
        word += '"';  // "" inside quotes is one literal quote
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    word += c;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

int TFileExecuter::Execute() {
  std::string folder = Folder.empty() ? std::string() : ExcludeTrailingPathDelimiter(ToFileName(Folder));
  std::string file = ToFileName(FileName);
  std::string base = folder.empty() ? CurrentFolder() : ExpandFileName(folder);

  std::string target;
  // PATH is searched only for a bare name that does not exist in the working folder, so a local
  // file or folder wins over a program of the same name.
  if (!file.empty() && file.find('/') == std::string::npos && !FileExists(PathCombine(base, file)) &&
      !DirectoryExists(PathCombine(base, file))) {
    target = SearchPath(file);
    if (target.empty()) RaiseLastOSError(ENOENT);
  } else {
    target = file.empty() ? std::string() : (file[0] == '/' ? file : PathCombine(base, file));
  }
  struct stat st;
  if (target.empty() || ::stat(target.c_str(), &st) != 0) RaiseLastOSError(target.empty() ? ENOENT : errno);

  bool program = IsExecutableFile(target);
  pid_t pid = -1;
  if (program) {
    // By convention the first argument is the program itself. Arguments, when given, are passed on
    // word by word without splitting; Params is used otherwise.
    std::vector<std::string> args{target};
    if (Arguments) {
      args.insert(args.end(), Arguments->begin(), Arguments->end());
    } else {
      for (std::string& w : SplitCommandLine(Params)) args.push_back(std::move(w));
    }
    TSpawnOptions options;
    options.folder = folder;
    try {
      pid = SpawnProcess(target, args, options);
    } catch (const EOSError& e) {
      // ENOEXEC means that the system does not recognise the format, so the file is handed to the
      // opener below. Other errors are passed on.
      if (e.ErrorCode() != ENOEXEC) throw;
      program = false;  // marked executable, but a document after all
    }
  }
  if (!program) {
    if (Flags & kExecWait) {
      RaiseErrorFmt("Файл \"%s\" открывается программой по умолчанию: дождаться её завершения "
                    "и получить код возврата нельзя",
                    FileName);
    }
    // The absolute path starts with "/", so the opener never takes it for an option.
    TSpawnOptions options;
    options.search_path = true;
    options.folder = folder;
    try {
      pid = SpawnProcess("xdg-open", {"xdg-open", ExpandFileName(target)}, options);
    } catch (const EOSError& e) {
      throw EOSError(Format("Не удалось открыть \"%s\" программой по умолчанию (xdg-open): %s", FileName,
                            SysErrorMessage(e.ErrorCode())),
                     e.ErrorCode());
    }
  }
  if (Flags & kExecWait) {
    int code = 0;
    if (!WaitProcess(pid, &code)) RaiseLastOSError(errno);
    return code;
  }
  // Here 0 says that the process was started, not that it succeeded; the exit code is known only
  // with kExecWait.
  ReapProcessLater(pid);
  return 0;
}

void TFileExecuter::ExecuteChecked() {
  // Without kExecWait this detects just the failures to start, which Execute raises itself.
  int code = Execute();
  if (code != 0) RaiseErrorFmt("Приложение \"%s\" вернуло ошибку %d", FileName, code);
}

// --- Reading mapped files ---

TReadFileStream::TReadFileStream(const std::string& file_name) : file_name_(file_name) {
  file_ = std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyWrite);
  size_ = file_->Size();
  if (size_ <= 0) throw EFOpenError(Format("Не удалось открыть файл \"%s\". Файл пуст", file_name));
}

TReadFileStream::~TReadFileStream() = default;

// Makes the window cover position_, keeping it if it already does. False means that no byte could
// be read there; callers check position_ against size_ first.
bool TReadFileStream::FillWindow() {
  if (position_ >= window_start_ && position_ < window_start_ + window_length_) return true;
  constexpr int64_t kFirstWindow = 1024;
  // Sequential reading doubles the window, 1024, 2048, 4096 and so on up to kWindowSize, while a
  // jump elsewhere starts again at 1024, so scattered small reads stay cheap.
  const bool follows = window_length_ > 0 && position_ == window_start_ + window_length_;
  const int64_t wanted = std::min(size_ - position_, follows ? std::min(2 * window_length_, kWindowSize) : kFirstWindow);
  window_.resize(static_cast<size_t>(std::max<int64_t>(wanted, kFirstWindow)));
  window_start_ = position_;
  // Counted up as bytes arrive, so an exception in the loop leaves a window that describes only
  // bytes actually read.
  window_length_ = 0;
  while (window_length_ < wanted) {
    // pread may return less than asked, hence the loop. It takes an explicit offset and leaves the
    // position of the handle alone.
    const ssize_t got = ::pread(file_->Handle(), window_.data() + window_length_,
                                static_cast<size_t>(wanted - window_length_), position_ + window_length_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError(Format("Ошибка чтения файла \"%s\". %s", file_name_, SysErrorMessage(errno)));
    if (got == 0) break;
    window_length_ += got;
  }
  if (window_length_ < wanted) {
    // The file was cut while it is read: it ends where the bytes end.
    size_ = window_start_ + window_length_;
    position_ = std::min(position_, size_);
  }
  return window_length_ > 0;
}

int64_t TReadFileStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // A request longer than the window is served in pieces, refilling in between. The result is
  // smaller than count when the file ends first.
  while (done < count && position_ < size_ && FillWindow()) {
    const int64_t offset = position_ - window_start_;
    const int64_t chunk = std::min(count - done, window_length_ - offset);
    std::memcpy(out + done, window_.data() + offset, static_cast<size_t>(chunk));
    done += chunk;
    position_ += chunk;
  }
  return done;
}

int64_t TReadFileStream::Write(const void*, int64_t) { throw EWriteError("Поток работает только на чтение"); }

int64_t TReadFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t pos;
  switch (origin) {
    case soBeginning:
      pos = offset;
      break;
    case soCurrent:
      pos = position_ + offset;
      break;
    case soEnd:
      // The offset counts backwards from the end: with size 100, an offset of 10 leads to 90. The
      // clamp below keeps the position between 0 and size_.
      pos = size_ - offset;
      break;
    default:
      return 0;
  }
  position_ = std::clamp<int64_t>(pos, 0, size_);
  return position_;
}

// Returns the text up to a line break and then skips the whole run of CR and LF, so "a\r\n\r\nb"
// yields "a" and "b" without the blank line. Breaks at the very start of the file still give one
// empty line.
bool TReadFileStream::ReadLine(std::string& line) {
  line.clear();
  if (position_ >= size_ || !FillWindow()) return false;
  // The line: up to the first CR or LF, window by window.
  bool at_end_of_line = false;
  while (position_ < size_ && !at_end_of_line && FillWindow()) {
    const int64_t offset = position_ - window_start_;
    const uint8_t* p = window_.data() + offset;
    const int64_t n = window_length_ - offset;
    int64_t k = 0;
    while (k < n && p[k] != '\r' && p[k] != '\n') ++k;
    line.append(reinterpret_cast<const char*>(p), static_cast<size_t>(k));
    position_ += k;
    // Stopping before the end of the window means that a break was found; otherwise the line goes
    // on in the next window and is appended to.
    at_end_of_line = k < n;
  }
  // Then every CR and LF that follows.
  while (position_ < size_ && FillWindow()) {
    const int64_t offset = position_ - window_start_;
    const uint8_t* p = window_.data() + offset;
    const int64_t n = window_length_ - offset;
    int64_t k = 0;
    while (k < n && (p[k] == '\r' || p[k] == '\n')) ++k;
    position_ += k;
    // A character of the next line was reached. If the window held nothing but breaks, the next
    // one is checked too, so a CR LF pair split between windows is skipped whole.
    if (k < n) break;
  }
  return true;
}

}  // namespace qx
