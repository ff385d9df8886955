// The file-system layer: path texts, folders, copies, listings, times and durable writes. Paths accept
// "\" and "/" as delimiters; paths this layer makes use "/". Functions answering bool report failure by
// false (errno tells why); the others raise EInOutError with the system's text and the path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

using TFileTime = std::chrono::system_clock::time_point;

// --- Path texts (no file-system access except ExpandFileName's current folder) ---

// Every "\" becomes "/".
std::string NormalizePath(std::string_view path);
std::string IncludeTrailingPathDelimiter(std::string_view path);
// Removes one trailing delimiter, but keeps the root "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// The folder part including its trailing delimiter ("a/b/" of "a/b/c.txt"), "" when there is none.
std::string ExtractFilePath(std::string_view path);
// The part after the last delimiter.
std::string ExtractFileName(std::string_view path);
// The extension with its dot (".gz" of "a.tar.gz"), "" when the name has no dot.
std::string ExtractFileExt(std::string_view path);
// Replaces the extension (or appends ext when there is none); ext carries its own dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The absolute path: a relative path is joined to the current folder; "." and ".." are resolved in
// the text (symbolic links are not).
std::string ExpandFileName(std::string_view path);

// --- Existence and folders ---

// True for an existing entry that is not a folder (a link is followed).
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// True for an existing file that users other than its owner may read (group or others).
bool FileReadableByOthers(std::string_view path);
// Creates the folder and every missing parent, and syncs the folder holding each new one so that
// the new folders survive a crash; true when the folder exists afterwards.
bool ForceDirectories(std::string_view path);
bool CreateDir(std::string_view path);
// Removes an empty folder.
bool RemoveDir(std::string_view path);
// Removes a file or a symbolic link (never a folder).
bool DeleteFile(std::string_view path);
// Renames or moves within one file system, replacing an existing target file.
bool RenameFile(std::string_view old_name, std::string_view new_name);
// Copies data, permission bits and the last-write time and syncs the copy to the device. With
// fail_if_exists an existing target is left alone and false answered. A copy onto the source itself
// answers false instead of emptying it.
bool CopyFile(std::string_view source, std::string_view dest, bool fail_if_exists);

// --- Sizes, times, attributes ---

// The size in bytes, -1 when the file cannot be examined.
int64_t FileSize(std::string_view path);
std::optional<TFileTime> FileGetModified(std::string_view path);
bool FileSetModified(std::string_view path, TFileTime time);
// Sets the last-write time to now.
bool TouchFile(std::string_view path);
// What shows a change made to a file through the file system since it was examined: device and
// inode, size, and the last-write and status-change times as the file system stamps them, to the
// nanosecond. No call sets the status-change time back, so any write, truncation or replacement of
// the file stamped later than the time examined shows in it.
struct TFileIdentity {
  uint64_t device = 0, inode = 0;     // which file
  int64_t size = 0;                   // bytes
  int64_t modified_ns = 0, changed_ns = 0;  // last write, last status change
  bool operator==(const TFileIdentity&) const = default;
};
// nullopt when the file cannot be examined or is a folder (a link is followed).
std::optional<TFileIdentity> FileIdentityOf(std::string_view path);
// Read-only means no write permission bit is set.
bool FileIsReadOnly(std::string_view path);
// Clears every write bit, or gives the owner the write bit back.
bool FileSetReadOnly(std::string_view path, bool read_only);

// --- Special folders (all answered with a trailing "/") ---

// $TMPDIR when set and not empty, else /tmp.
std::string GetTempDir();
// A new folder of mode 0700 under GetTempDir() named prefix + six random characters; raises
// EInOutError on failure.
std::string MakePrivateTempDir(std::string_view prefix = "qx");
// The current folder when the program started: CaptureStartupDir records it (call it first thing in
// main); StartupDir captures on first use when nothing was recorded. Tests may set it.
void CaptureStartupDir();
std::string StartupDir();
void SetStartupDir(std::string_view path);
// The folder of the running executable.
std::string ExeDir();

// --- Listings ---

struct TDirEntry {
  std::string name;  // without folder
  bool is_dir = false;   // a real folder; a link to a folder is not one
  bool is_link = false;  // a symbolic link (its own size and time are reported)
  bool read_only = false;
  int64_t size = 0;
  TFileTime modified{};
};

// True when name matches a Windows file mask: "*" any run of characters, "?" exactly one character,
// letters compared without ASCII case; "*.*" and "" match every name.
bool MatchesMask(std::string_view name, std::string_view mask);
// The entries of folder whose names match mask, "." and ".." left out, sorted by name with ASCII case
// folded (ties byte-wise). A missing or unreadable folder gives an empty list.
std::vector<TDirEntry> ListDirectory(std::string_view folder, std::string_view mask = "*");

// --- Durability ---

// fsync of a file's data and metadata; raises EInOutError on failure.
void SyncFile(std::string_view path);
// fsync of a folder, so that a rename or a new entry in it survives a crash; raises EInOutError.
void SyncDirectory(std::string_view path);
// Replaces the file's content as a whole: writes a temporary file in the same folder, syncs it,
// renames it over the target and syncs the folder. A crash leaves the old or the new content, never a
// mix. The permission bits of a replaced file are kept. Raises EInOutError on failure (the temporary
// file is removed).
void WriteFileAtomic(std::string_view path, std::string_view bytes);

// --- Descriptors ---

// Writes all size bytes, retrying interrupted and partial writes. False with errno set on failure
// (EIO when the descriptor takes no more bytes); how much was written then is unknown.
bool WriteFully(int fd, const void* data, size_t size);
// Writes all size bytes at offset (pwrite), retrying as WriteFully does.
bool WriteFullyAt(int fd, const void* data, size_t size, int64_t offset);
// Truncates or extends the file; false with errno set on failure.
bool SetDescriptorSize(int fd, int64_t size);
// fsync (or fdatasync with data_only); false with errno set on failure.
bool SyncDescriptor(int fd, bool data_only);
// open(2) with O_CLOEXEC added and interrupted calls retried: -1 with errno set on failure. Files
// made or emptied this way are known to the power-cut mode (power_cut.h).
int OpenDescriptor(std::string_view path, int flags, unsigned mode = 0666);

// Owns a descriptor: closes it when the holder goes, unless Close did first.
class TFdHolder {
public:
  explicit TFdHolder(int fd) : fd_(fd) {}
  ~TFdHolder();
  TFdHolder(const TFdHolder&) = delete;
  TFdHolder& operator=(const TFdHolder&) = delete;
  int Get() const { return fd_; }
  // Closes now; false (errno kept) when close reports an error.
  bool Close();

private:
  int fd_;
};

}  // namespace qx
