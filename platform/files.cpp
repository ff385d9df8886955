/*
 * Wraps the POSIX file calls for the rest of the program, turning "\" into "/" before a path
 * reaches the system. Failures take two routes: bool functions hand back false with the cause
 * usually in errno, while RaiseIO turns an error code into an EInOutError. Durable changes follow
 * one order: write the data, sync the descriptor, rename if needed, then sync the folder that
 * holds the entry. While TPowerCut is active, the writing, renaming and syncing helpers first ask
 * it for a fault to inject and then report what they did, so new code that changes files should go
 * through them. The one variable kept between calls is the startup folder, guarded by its mutex.
 */
#include "platform/files.h"
#include "platform/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/power_cut.h"

namespace qx {

namespace {

// The error code is an argument and not read from errno here, so a caller that must close a
// descriptor first can save the code beforehand.
[[noreturn]] void RaiseIO(const char* action, std::string_view path, int error_code) {
  throw EInOutError(std::string(action) + " \"" + std::string(path) + "\". " + SysErrorMessage(error_code),
                    error_code);
}

// Bytes outside A to Z pass unchanged, so the bytes of multi-byte UTF-8 characters are never
// altered.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sum is built in nanoseconds and then cast to the clock's own tick, which drops digits where
// that tick is coarser.
TFileTime ToFileTime(const struct timespec& ts) {
  auto d = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  return TFileTime(std::chrono::duration_cast<TFileTime::duration>(d));
}

// mode matters only when flags can create a file. O_CLOEXEC keeps the descriptor from leaking into
// programs started by exec.
int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The process's file creation mask, read without changing it.
mode_t CurrentUmask() {
  // This value stands when /proc cannot be read or has no such line. umask(2) can only read the
  // mask by setting it, which other threads creating files at that moment would notice.
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        // The number is octal and strtoul skips the blank before it: "0022" gives 022, that is 18
        // in decimal.
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

// A read-only descriptor is enough for fsync. With O_DIRECTORY in extra_flags the open itself
// fails for anything that is not a folder.
void FsyncPath(std::string_view path, int extra_flags, const char* action) {
  std::string p = NormalizePath(path);
  int fd = OpenRetry(p.c_str(), O_RDONLY | extra_flags);
  if (fd < 0) RaiseIO(action, path, errno);
  if (TPowerCut::Active()) {
    // The simulation decides what is durable; a real flush would only cost time.
    ::close(fd);
    // The descriptor is closed already, so raising here leaks nothing.
    if (int err = TPowerCut::FaultForPath(TPowerCut::fkFlush, p)) RaiseIO(action, path, err);
    if (extra_flags & O_DIRECTORY) TPowerCut::NoteFolderSync(p);
    else TPowerCut::NoteFileSyncPath(p);
    return;
  }
  if (::fsync(fd) != 0) {
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    RaiseIO(action, path, err);
  }
  ::close(fd);
}

// Guards g_startup_dir. It is not recursive, so no function may call another one that locks it
// while holding it.
std::mutex g_startup_mutex;
// Empty means that nothing has been recorded yet; a recorded folder ends in "/".
std::string g_startup_dir;

std::string CurrentDir() {
  std::string buf(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles (4096, 8192 and so on) until the path
  // fits; any other error raises.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) RaiseIO("Не удалось прочесть текущую папку", ".", errno);
    buf.resize(buf.size() * 2);
  }
  // Cuts the buffer at the terminating NUL, so the string's size is the length of the path.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

}  // namespace

// --- Path texts ---

std::string NormalizePath(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Empty text becomes "/", which is the root and not the current folder; callers with a possibly
// empty folder must substitute "." themselves.
std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s = NormalizePath(path);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Only one delimiter goes: "a//" gives "a/". The size test is what keeps "/" whole.
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string s = NormalizePath(path);
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ExtractFilePath(std::string_view path) {
  std::string s = NormalizePath(path);
  size_t pos = s.rfind('/');
  return pos == std::string::npos ? std::string() : s.substr(0, pos + 1);
}

// A path ending in a delimiter has an empty name: "a/b/" gives "". WriteFileAtomic relies on this
// to refuse such a path.
std::string ExtractFileName(std::string_view path) {
  size_t pos = path.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// Searching for a dot or a delimiter together keeps a dot in a folder name from counting: in
// "a.b/c" the last hit is "/", so the result is "". A name that starts with its only dot, such as
// ".profile", is all extension.
std::string ExtractFileExt(std::string_view path) {
  size_t pos = path.find_last_of("./\\");
  if (pos == std::string_view::npos || path[pos] != '.') return std::string();
  return std::string(path.substr(pos));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::string s = NormalizePath(path);
  size_t pos = s.find_last_of("./");
  // With no dot in the last part, the cut moves to the end and ext is appended: "a.b/c" with
  // ".txt" gives "a.b/c.txt".
  if (pos == std::string::npos || s[pos] != '.') pos = s.size();
  return s.substr(0, pos) + std::string(ext);
}

// Splits the text at "/" and rebuilds it from the parts that remain: "/a/./b/../c/" leaves a and c
// and gives "/a/c/". Nothing has to exist on disk. Empty input stays empty and does not become the
// current folder.
std::string ExpandFileName(std::string_view path) {
  if (path.empty()) return std::string();
  std::string s = NormalizePath(path);
  if (s[0] != '/') s = CurrentDir() + "/" + s;
  // Remembered now because splitting loses it.
  bool trailing = s.back() == '/';
  std::vector<std::string_view> parts;
  // The parts are views into s, so s must not change until out is built.
  std::string_view rest(s);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  // When no part is left the result is the root, "/".
  if (out.empty() || trailing) out += '/';
  return out;
}

// --- Existence and folders ---

bool FileExists(std::string_view path) {
  // stat follows links, so a dangling link counts as absent, as does a path that may not be
  // examined.
  struct stat st;
  return !path.empty() && ::stat(NormalizePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileReadableByOthers(std::string_view path) {
  struct stat st;
  return !path.empty() && ::stat(NormalizePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return !path.empty() && ::stat(NormalizePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
  std::string s = ExcludeTrailingPathDelimiter(path);
  if (s.empty()) {
    errno = ENOENT;
    return false;
  }
  if (DirectoryExists(s)) return true;
  // Create every prefix in turn; one that exists already (made by someone else meanwhile) is fine.
  // The folder holding each new one is synced, so that the new folders (and whatever is made and
  // synced inside them later) survive a power loss.
  std::vector<std::string> changed;
  size_t pos = 0;
  while (true) {
    // Starting one past the last hit skips a leading "/": "/a/b" yields the prefixes "/a" and then
    // "/a/b". On the last round pos is npos and the prefix is the whole text.
    pos = s.find('/', pos + 1);
    std::string prefix = s.substr(0, pos);
    if (!prefix.empty()) {
      if (::mkdir(prefix.c_str(), 0777) == 0) {
        if (TPowerCut::Active()) TPowerCut::NoteCreateDir(prefix);
        std::string parent = ExtractFilePath(prefix);
        // A relative single name such as "a" has no folder part, so its entry lives in the current
        // folder.
        changed.push_back(parent.empty() ? std::string(".") : parent);
      } else if (errno != EEXIST) {
        // Prefixes made before the failure stay in place.
        return false;
      }
    }
    if (pos == std::string::npos) break;
  }
  for (const std::string& folder : changed) {
    try {
      SyncDirectory(folder);
    } catch (const EInOutError& e) {
      // A folder we may not read cannot be synced by us: the new folder stands, unconfirmed.
      if (e.ErrorCode() == EACCES || e.ErrorCode() == EPERM) continue;
      // Set again from the exception, since errno may have changed while it was raised and
      // handled.
      errno = e.ErrorCode();
      return false;
    }
  }
  // EEXIST above also covers a plain file bearing the name, so the final answer comes from looking
  // at the folder itself.
  return DirectoryExists(s);
}

// Makes a single level, fails when the name exists, and does not sync the parent as
// ForceDirectories does.
bool CreateDir(std::string_view path) {
  if (path.empty() || ::mkdir(NormalizePath(path).c_str(), 0777) != 0) return false;
  if (TPowerCut::Active()) TPowerCut::NoteCreateDir(path);
  return true;
}

bool RemoveDir(std::string_view path) {
  if (path.empty() || ::rmdir(NormalizePath(path).c_str()) != 0) return false;
  if (TPowerCut::Active()) TPowerCut::NoteRemoveDir(path);
  return true;
}

bool DeleteFile(std::string_view path) {
  std::string p = NormalizePath(path);
  struct stat st;
  // lstat looks at the link itself, so a link to a folder, or a dangling one, can be removed.
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (::unlink(p.c_str()) != 0) return false;
  if (TPowerCut::Active()) TPowerCut::NoteDelete(p);
  return true;
}

namespace {

// rename(2), with the power-cut mode's faults and records.
bool RenameRecorded(const std::string& from, const std::string& to) {
  if (TPowerCut::Active()) {
    // The fault is looked up by the target's path and returned before the real rename, so a failed
    // rename leaves the disk as it was.
    if (int err = TPowerCut::FaultForPath(TPowerCut::fkRename, to)) {
      errno = err;
      return false;
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  if (TPowerCut::Active()) TPowerCut::NoteRename(from, to);
  return true;
}

}  // namespace

// Reads a whole regular file of at most max_size bytes. The contents of bytes count only when the
// answer is true.
bool ReadRegularFile(std::string_view path, int64_t max_size, std::string& bytes) {
  bytes.clear();
  const std::string p = NormalizePath(path);
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. Both kinds are then refused by the check
  // on the open descriptor.
  const int fd = OpenRetry(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  TFdHolder holder(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (st.st_size > max_size) {
    errno = EFBIG;
    return false;
  }
  // Reserved only after the size check, so the reservation is bounded by max_size.
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // The file may grow after fstat, so the limit is checked again for each block: with max_size
    // 100, 90 bytes held and 20 just read, 110 is too many.
    if (static_cast<int64_t>(bytes.size()) + n > max_size) {
      bytes.clear();
      errno = EFBIG;
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool RenameFile(std::string_view old_name, std::string_view new_name) {
  return RenameRecorded(NormalizePath(old_name), NormalizePath(new_name));
}

bool CopyFile(std::string_view source, std::string_view dest, bool fail_if_exists) {
  std::string src = NormalizePath(source);
  std::string dst = NormalizePath(dest);
  int in = OpenRetry(src.c_str(), O_RDONLY);
  if (in < 0) return false;
  struct stat sst;
  int stat_result = ::fstat(in, &sst);
  if (stat_result != 0 || !S_ISREG(sst.st_mode)) {
    // errno is meaningful only when fstat itself failed; otherwise the code is chosen by the kind
    // of entry. It is kept in err because close may overwrite errno.
    int err = stat_result != 0 ? errno : (S_ISDIR(sst.st_mode) ? EISDIR : EINVAL);
    ::close(in);
    errno = err;
    return false;
  }
  struct stat dst_st;
  // Equal device and inode mean one file, even under another name or through a link. This must
  // come before the open below, whose O_TRUNC would empty the source.
  if (::stat(dst.c_str(), &dst_st) == 0 && dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
    ::close(in);
    errno = fail_if_exists ? EEXIST : EINVAL;
    return false;
  }
  // The target is written in place, unlike in WriteFileAtomic. The umask may strip bits from the
  // mode given here, which is why fchmod sets them again after the data.
  int out = OpenDescriptor(dst, O_WRONLY | O_CREAT | (fail_if_exists ? O_EXCL : O_TRUNC), sst.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  while (ok) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = WriteFully(out, buf.data(), static_cast<size_t>(n));
    }
  }
  if (ok) {
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    // The order matters: a write stamps a new modification time and can clear set-id bits, so mode
    // and times are set after the last one, and the sync comes last to cover them too.
    ok = ::fchmod(out, sst.st_mode & 07777) == 0 && ::futimens(out, times) == 0 && SyncDescriptor(out, false);
  }
  int err = errno;
  ::close(in);
  // close can be the first to report a failed write. An earlier error is kept in preference to
  // this one.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // A partial copy must not pass for a copy.
    DeleteFile(dst);
    errno = err;
    return false;
  }
  std::string folder = ExtractFilePath(dst);
  try {
    SyncDirectory(folder.empty() ? std::string(".") : folder);
  } catch (const EInOutError&) {
    // The copy is whole; only its entry's durability is unconfirmed, as before.
  }
  return true;
}

// --- Sizes, times, attributes ---

int64_t FileSize(std::string_view path) {
  struct stat st;
  if (path.empty() || ::stat(NormalizePath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Folders get an answer here too, unlike in FileSize.
std::optional<TFileTime> FileGetModified(std::string_view path) {
  struct stat st;
  if (path.empty() || ::stat(NormalizePath(path).c_str(), &st) != 0) return std::nullopt;
  return ToFileTime(st.st_mtim);
}

std::optional<TFileIdentity> FileIdentityOf(std::string_view path) {
  struct stat st;
  if (path.empty() || ::stat(NormalizePath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  // The seconds are widened to 64 bits before multiplying, so the product does not overflow for
  // dates up to the year 2262.
  auto ns = [](const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  TFileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.modified_ns = ns(st.st_mtim);
  identity.changed_ns = ns(st.st_ctim);
  return identity;
}

bool FileSetModified(std::string_view path, TFileTime time) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, but tv_nsec must lie in 0 to 999999999. For a time 1.5 s
  // before 1970, -1 s and -500000000 ns become -2 s and 500000000 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    times[1].tv_sec -= 1;
  }
  return !path.empty() && ::utimensat(AT_FDCWD, NormalizePath(path).c_str(), times, 0) == 0;
}

bool TouchFile(std::string_view path) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_NOW;
  return !path.empty() && ::utimensat(AT_FDCWD, NormalizePath(path).c_str(), times, 0) == 0;
}

// Judges the permission bits alone, not whether this process could write.
bool FileIsReadOnly(std::string_view path) {
  struct stat st;
  return !path.empty() && ::stat(NormalizePath(path).c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool FileSetReadOnly(std::string_view path, bool read_only) {
  std::string p = NormalizePath(path);
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Setting and clearing is not a round trip: 0664 becomes 0444 and then 0644, because only the
  // owner's bit returns.
  mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return ::chmod(p.c_str(), mode) == 0;
}

// --- Special folders ---

std::string GetTempDir() {
  const char* env = std::getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(env && *env ? env : "/tmp");
}

std::string MakePrivateTempDir(std::string_view prefix) {
  std::string templ = GetTempDir() + std::string(prefix) + "XXXXXX";
  // mkdtemp replaces the X's in place, so templ holds the real name afterwards. Nothing here
  // removes the folder later; that is up to the caller.
  if (::mkdtemp(templ.data()) == nullptr) RaiseIO("Не удалось создать папку", templ, errno);
  return templ + "/";
}

void CaptureStartupDir() {
  // Worked out before locking, so a failure in CurrentDir raises with the recorded value
  // untouched.
  std::string dir = IncludeTrailingPathDelimiter(CurrentDir());
  std::lock_guard<std::mutex> lock(g_startup_mutex);
  g_startup_dir = std::move(dir);
}

std::string StartupDir() {
  {
    std::lock_guard<std::mutex> lock(g_startup_mutex);
    if (!g_startup_dir.empty()) return g_startup_dir;
  }
  // Called with the lock released, since it takes the same mutex and would otherwise deadlock.
  CaptureStartupDir();
  std::lock_guard<std::mutex> lock(g_startup_mutex);
  return g_startup_dir;
}

void SetStartupDir(std::string_view path) {
  // An empty path clears the record, so the next StartupDir captures the current folder anew.
  std::string dir = path.empty() ? std::string() : IncludeTrailingPathDelimiter(ExpandFileName(path));
  std::lock_guard<std::mutex> lock(g_startup_mutex);
  g_startup_dir = std::move(dir);
}

std::string ExeDir() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts a long path silently and adds no NUL, so a result that fills the buffer is
  // treated as truncated.
  if (n < 0 || static_cast<size_t>(n) >= buf.size()) RaiseIO("Не удалось прочесть", "/proc/self/exe", n < 0 ? errno : ENAMETOOLONG);
  buf.resize(static_cast<size_t>(n));
  return ExtractFilePath(buf);
}

// --- Listings ---

namespace {

// The characters of a name for mask matching, letter case folded: Latin and Cyrillic (Ё, Є…Џ, А…Я)
// to lower case. A byte that is no valid UTF-8 stays a character of its own, apart from every
// valid one.
std::u32string MaskChars(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    char32_t cp = Utf8Decode(text, pos);
    // A genuine U+FFFD takes three bytes in UTF-8, so an advance of one marks a bad byte. It is
    // moved past the last code point, 0x10FFFF: byte 0xFF becomes 0x1100FF.
    if (cp == 0xFFFD && pos - at == 1) cp = 0x110000 + static_cast<unsigned char>(text[at]);
    // Each range lies at a fixed distance from its lower case: А U+0410 + 0x20 is а U+0430, and Ё
    // U+0401 + 0x50 is ё U+0451.
    if (cp >= U'A' && cp <= U'Z') cp += 0x20;
    else if (cp >= 0x0410 && cp <= 0x042F) cp += 0x20;
    else if (cp >= 0x0400 && cp <= 0x040F) cp += 0x50;
    chars.push_back(cp);
  }
  return chars;
}

}  // namespace

bool MatchesMask(std::string_view name_text, std::string_view mask_text) {
  // "*.*" needs this shortcut because the loop below would demand a dot, and names without one
  // must match too.
  if (mask_text.empty() || mask_text == "*" || mask_text == "*.*") return true;
  const std::u32string name = MaskChars(name_text);
  const std::u32string mask = MaskChars(mask_text);
  // Greedy matching with one backtrack point: the last "*" seen.
  size_t n = 0, m = 0;
  size_t star = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == U'*') {
      star = m++;
      star_n = n;
    } else if (star != std::u32string::npos) {
      // Lets the last "*" swallow one more character and retries. For "aab" against "*ab", the
      // first try fails at the second "a"; the star then takes one "a" and "ab" matches the rest.
      m = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  // The name is used up, so whatever is left of the mask must have been stars: "a*" matches "a",
  // "a?" does not.
  return m == mask.size();
}

std::vector<TDirEntry> ListDirectory(std::string_view folder, std::string_view mask) {
  std::vector<TDirEntry> entries;
  std::string dir = folder.empty() ? std::string(".") : NormalizePath(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return entries;
  // Entries are examined relative to the open folder, so the lookups need no joined paths and
  // still work if the folder is renamed meanwhile.
  int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
    struct stat st;
    // Never follow a link: a link to a folder must not be walked into as a folder.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    TDirEntry entry;
    entry.name = std::string(name);
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.is_link = S_ISLNK(st.st_mode);
    entry.read_only = (st.st_mode & 0222) == 0;
    entry.size = static_cast<int64_t>(st.st_size);
    entry.modified = ToFileTime(st.st_mtim);
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  // Bytes compare as unsigned, so non-ASCII names come after ASCII ones. Cyrillic case is not
  // folded here, though MatchesMask folds it. The last comparison puts "A" before "a", which gives
  // a fixed order to names that differ only in case.
  std::sort(entries.begin(), entries.end(), [](const TDirEntry& a, const TDirEntry& b) {
    size_t len = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < len; ++i) {
      char ca = FoldAscii(a.name[i]), cb = FoldAscii(b.name[i]);
      if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
  });
  return entries;
}

// --- Durability ---

void SyncFile(std::string_view path) { FsyncPath(path, 0, "Не удалось сбросить на диск файл"); }

void SyncDirectory(std::string_view path) {
  FsyncPath(path.empty() ? std::string_view(".") : path, O_DIRECTORY, "Не удалось сбросить на диск папку");
}

void WriteFileAtomic(std::string_view path, std::string_view bytes) {
  std::string target = NormalizePath(path);
  std::string folder = ExtractFilePath(target);
  std::string name = ExtractFileName(target);
  if (name.empty()) RaiseIO("Не удалось записать файл", path, EISDIR);

  mode_t mode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) RaiseIO("Не удалось записать файл", path, EISDIR);
    mode = st.st_mode & 07777;
  } else {
    // mkostemp creates the file with mode 0600, so the usual mode of a new file is computed by
    // hand: 0666 with mask 022 gives 0644.
    mode = 0666 & ~CurrentUmask();
  }

  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string temp = folder + "." + name + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) RaiseIO("Не удалось записать файл", path, errno);
  // mkostemp bypasses OpenDescriptor, so the new file is reported here by hand.
  if (TPowerCut::Active()) TPowerCut::NoteOpen(fd, temp, true, false);
  // The sync must precede the rename, or a power loss could leave the target's name on data that
  // never reached the disk.
  bool ok = WriteFully(fd, bytes.data(), bytes.size()) && ::fchmod(fd, mode) == 0 && SyncDescriptor(fd, false);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !RenameRecorded(temp, target)) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // Cleaning up may change errno, so the raise below uses the saved code.
    DeleteFile(temp);
    RaiseIO("Не удалось записать файл", path, err);
  }
  // If this raises, the new content is already in place under the target's name; just its
  // durability is unconfirmed.
  SyncDirectory(folder.empty() ? std::string(".") : folder);
}

// --- Descriptors ---

namespace {

// A write of size bytes to fd that the power-cut mode was told to fail: errno holds its error.
bool InjectedWriteFault(int fd, size_t size) {
  // An empty write changes nothing, so it is not given a fault.
  if (size == 0) return false;
  const int err = TPowerCut::FaultForFd(TPowerCut::fkWrite, fd);
  if (err != 0) errno = err;
  return err != 0;
}

}  // namespace

bool WriteFully(int fd, const void* data, size_t size) {
  const bool recorded = TPowerCut::Active();
  if (recorded && InjectedWriteFault(fd, size)) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // The position is taken before the write because the record needs where the piece starts. A
    // pipe has no position, lseek gives -1, and the piece is not recorded.
    off_t at = recorded ? ::lseek(fd, 0, SEEK_CUR) : 0;
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // Going on after a zero-byte write could loop forever.
      errno = EIO;
      return false;
    }
    if (recorded && at >= 0) TPowerCut::NoteWrite(fd, at, p, static_cast<size_t>(n));
    // A short write just moves the window: if 4 of 10 bytes were taken, the next round offers the
    // remaining 6.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// pwrite leaves the descriptor's own position alone, so offset is advanced here after each piece.
bool WriteFullyAt(int fd, const void* data, size_t size, int64_t offset) {
  const bool recorded = TPowerCut::Active();
  if (recorded && InjectedWriteFault(fd, size)) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    if (recorded) TPowerCut::NoteWrite(fd, offset, p, static_cast<size_t>(n));
    p += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SetDescriptorSize(int fd, int64_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return false;
  }
  // Recorded only once the size has really changed. The descriptor's position does not move, and
  // an extended part reads as zeros.
  if (TPowerCut::Active()) TPowerCut::NoteSize(fd, size);
  return true;
}

// In power-cut mode no real flush happens and data_only makes no difference. Otherwise fdatasync
// may skip metadata not needed to read the data back, such as times, which is why the copying code
// asks for the full fsync.
bool SyncDescriptor(int fd, bool data_only) {
  if (TPowerCut::Active()) {
    if (int err = TPowerCut::FaultForFd(TPowerCut::fkFlush, fd)) {
      errno = err;
      return false;
    }
    TPowerCut::NoteFileSync(fd);
    return true;
  }
  return (data_only ? ::fdatasync(fd) : ::fsync(fd)) == 0;
}

int OpenDescriptor(std::string_view path, int flags, unsigned mode) {
  std::string p = NormalizePath(path);
  const bool recorded = TPowerCut::Active() && (flags & (O_CREAT | O_TRUNC)) != 0;
  struct stat st;
  // Must be checked before the open, since afterwards a file just created looks like one that was
  // there before.
  const bool existed = recorded && ::lstat(p.c_str(), &st) == 0;
  int fd = OpenRetry(p.c_str(), flags, static_cast<mode_t>(mode));
  if (fd >= 0 && recorded) TPowerCut::NoteOpen(fd, p, !existed, existed && (flags & O_TRUNC) != 0);
  return fd;
}

// An error from close is lost here, so a caller that needs to know calls Close first.
TFdHolder::~TFdHolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFdHolder::Close() {
  const int fd = fd_;
  // Cleared before closing, so the destructor never closes the number again, even after an error;
  // by then it could belong to another file. A second Close does nothing and answers true.
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

}  // namespace qx
