// File and folder helpers over the platform file layer: the start-up folder that every relative path
// of the configuration is resolved against, path joining, tree deletion, unique file names, folder
// listings, mask searches, starting programs and documents, a read-only stream over file windows
// that reads lines, file comparison and checksums, and the tail truncation that keeps log files small.
//
// Paths accept "\" and "/"; the paths made here join with "/". Tree deletion never follows a
// symbolic link: a link is removed as an entry, whatever it points to. The start-up folder is captured
// by the platform's CaptureStartupDir and the temporary folder is the platform's GetTempDir.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace qx {

class TStringList;

// --- Paths and folders ---

// The start-up folder (the current folder when the program started, platform StartupDir), without a
// trailing delimiter except for the root "/".
std::string GetStartupDir();
// False for a path that starts with a drive letter and a colon, with two backslashes, or with "/";
// a single leading backslash counts as relative.
bool IsRelativePath(std::string_view path);
// A relative path joined to the start-up folder; any other path unchanged.
std::string ExpandStartupPath(std::string_view path);
// One trailing delimiter of the folder and one leading delimiter of the name are dropped and the two
// joined with "/"; when one of them is empty the other is answered. The root folder "/" stays.
std::string PathCombine(std::string_view folder, std::string_view name);
// PathCombine of the folder part of path and name.
std::string SiblingPath(std::string_view path, std::string_view name);
// The file name without folder and extension.
std::string ExtractFileBaseName(std::string_view path);
// Each of " * / : < > ? \ | becomes ch; every other character stays, control characters included.
std::string ReplaceInvalidFileChars(std::string_view text, char ch);
// 0 the temporary folder (with its trailing "/"), 1 the user's documents folder, 2 the user's
// application-data folder, 3 the folder programs are installed under. Another kind raises
// EQXException "CASE OUT OF RANGE: ".
std::string GetSpecialDir(int kind);
// True for a path without a drive letter ("x:" at its start); there are no drives here, so a path
// with one is never ready.
bool IsDriveReady(std::string_view path);

// --- Deleting ---

// Deletes everything below the folder, depth first, then the folder. Every entry is tried even after
// a failure; then EInOutError "RemoveDirEx: ошибка " followed by the path of the first entry that
// could not be removed and of every entry visited after it, each followed by ", ". A symbolic link
// (to a folder or anything else) is removed itself, never followed; so is a folder path that is a link.
// A path holding a NUL byte removes nothing and raises EInOutError "RemoveDirEx: ошибка " (EINVAL).
void RemoveDirEx(std::string_view folder);
// A folder through RemoveDirEx; a file (or a link) is deleted, a failure raising EInOutError
// "RemoveFileOrDir: ошибка"; a path that is neither does nothing. A path holding a NUL byte
// removes nothing and raises EInOutError "RemoveFileOrDir: ошибка" (EINVAL).
void RemoveFileOrDir(std::string_view path);
// Tries to delete the file, at most timeout_ms div 100 times, 100 ms apart (through the platform
// clock); stops when it is deleted or the file or its folder does not exist. True when deleted.
bool DeleteFileRetry(std::string_view path, int timeout_ms);
// When the file exists and holds at least limit bytes: keeps only its last min(keep, limit) bytes
// (copied to the file name + "tmp", then renamed over the file).
void TruncateKeepTail(std::string_view file, int64_t keep, int64_t limit);
// Moves a damaged file out of the way, unchanged, where a person finds it: renamed to the first name
// of path + ".damaged", path + ".damaged2", path + ".damaged3", ... that is not taken (an earlier
// damaged copy is never replaced), the folder synced. Answers the new path, "" when the file could
// not be moved (it then stays as it was).
std::string MoveFileAside(std::string_view path);

// --- Names and searches ---

// The path when it is not taken; else Format("%s_%d%s", base, n, ext) for the first n = 1, 2, ...
// that is not taken. Taken: the file exists and, with busy_only, cannot be opened exclusively.
std::string UniqueFileName(std::string_view path, bool busy_only);
// True when the file does not exist or can be opened for reading with exclusive sharing.
bool IsFileFree(std::string_view path);
// The path when IsFileFree, else the first "%s_%d%s" variant that is free.
std::string FreeFileName(std::string_view path);
// Deletes the first (count - keep) files of the path's folder (name order) when it holds more than
// keep files (failures ignored), then answers UniqueFileName(path, false).
std::string PruneFolderFiles(std::string_view path, int keep);
// Adds to list the full path of every file (not folder) of the mask's folder whose name matches the
// mask's file-name part (MaskToRegExpr + "$", whole name, case-insensitive); with recursive, then the
// same in every subfolder (links to folders are not entered), depth first.
void FindFilesByMask(std::string_view mask_path, bool recursive, TStringList& list);

// --- Comparison and checksums ---

// True when both are missing; false when exactly one exists or the sizes differ; else the contents
// compared in chunks of 262144 bytes.
bool FilesEqual(std::string_view path1, std::string_view path2);
// BufChecksum of the whole file; 0 when the file does not exist.
uint32_t FileChecksum(std::string_view path);

// --- Folder listings ---

constexpr uint8_t kDirRecFile = 0;
constexpr uint8_t kDirRecFolder = 1;

// Attribute bits of a listing entry, the values the system's listings have always used.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;  // the name starts with "."
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faSymLink = 0x400;

class TDirRec : public TObject {
public:
  std::string Name;     // without folder
  uint8_t Kind = 0;     // kDirRecFile or kDirRecFolder; a symbolic link is a file entry
  int32_t Attr = 0;     // fa* bits
  int64_t Size = 0;     // the whole size (a file of 4 GiB or more keeps it)
  int32_t Time = 0;     // packed date and time of the last change (local time)
};

struct TDirStats {
  int32_t FileCount = 0;
  int32_t FolderCount = 0;
  int64_t FilesSize = 0;
  int64_t FoldersSize = 0;
};

class TDirectory : public TObject {
public:
  explicit TDirectory(std::string_view folder) { SetFolder(folder); }

  // The entries of folder (hidden ones and folders included, "." and ".." left out), by name.
  // A missing folder is empty.
  void SetFolder(std::string_view folder);
  void Refresh();
  const std::string& Folder() const { return folder_; }

  int Count() const { return static_cast<int>(items_.size()); }
  int FolderCount() const;
  int FileCount() const;
  // 1-based; an index outside 1..Count raises EListError.
  TDirRec& Items(int i);
  // The n-th file entry (folders skipped), 1-based; nullptr beyond the last.
  TDirRec* Files(int n);

  void GetStats(TDirStats& stats) const;
  // RemoveFileOrDir of entry i, then Refresh.
  void DeleteItem(int i);
  // A new listing of folder + name; with create the folder is made first with all missing parents,
  // a failure raising EQXException "not ForceDirectories".
  std::unique_ptr<TDirectory> SubDirectory(std::string_view name, bool create);

private:
  std::string folder_;
  std::vector<std::unique_ptr<TDirRec>> items_;
};

void GetFolderStats(std::string_view folder, TDirStats& stats);

// --- Starting programs and documents ---

// Flags of TFileExecuter.
constexpr uint8_t kExecHidden = 1;  // accepted; windows of started programs are not ours to hide
constexpr uint8_t kExecWait = 2;    // wait for the end and take the exit code

// Starts a program or opens a document. A program (an executable file, or a bare name found on
// PATH) is started directly with FileName and the words of Params as its argument vector, never
// through a shell. Anything else (a document or a folder) is handed to the desktop's default opener,
// "xdg-open", by its absolute path; Params do not apply to documents.
class TFileExecuter : public TObject {
public:
  TFileExecuter() = default;
  TFileExecuter(std::string file_name, std::string params = {}, std::string folder = {}, uint8_t flags = 0)
      : Folder(std::move(folder)), Params(std::move(params)), FileName(std::move(file_name)), Flags(flags) {}

  std::string Folder;    // working folder; empty: the current one. A relative FileName is found there.
  std::string Params;    // split into words as the system's command lines are (see SplitCommandLine)
  // When set, the program's arguments word for word (Params is then not used): for words that
  // hold text of outside origin, which no splitting may take apart.
  std::optional<std::vector<std::string>> Arguments;
  std::string FileName;
  uint8_t Flags = 0;

  // Starts it; a failed start raises EOSError. With kExecWait waits for the program's end and answers
  // its exit code (128 + the signal number when a signal ended it); otherwise answers 0. Waiting on a
  // document raises Exception: the opener hands the document over and returns, so neither the end
  // nor an exit code of the viewer can be had.
  int Execute();
  // Execute; a nonzero exit code raises Exception "Приложение \"<file>\" вернуло ошибку <code>".
  void ExecuteChecked();
};

// The words of a parameter text by the system's command-line rules: blanks and tabs separate words;
// double quotes group (and are dropped); 2n backslashes before a quote give n backslashes and the
// quote acts, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view params);

// --- Reading files by windows ---

// A read-only stream over a whole file that holds at most one 512 KB window of it in memory at a
// time, and reads lines. Windows are read with pread, never mapped: a file that another process
// shrinks while it is read cannot kill the program. Bytes that have gone by the time their window
// is read end the stream there (the size shrinks to what could be read).
class TReadFileStream : public TStream {
public:
  static constexpr int64_t kWindowSize = 524288;

  // Opens the file (it must exist and must not be empty); any failure raises the platform's error.
  explicit TReadFileStream(const std::string& file_name);
  ~TReadFileStream() override;
  TReadFileStream(const TReadFileStream&) = delete;
  TReadFileStream& operator=(const TReadFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  // Raises EWriteError "Поток работает только на чтение".
  int64_t Write(const void* buffer, int64_t count) override;
  // soBeginning: from the start; soCurrent: from the position; soEnd: size minus offset. The position
  // is kept within 0..Size.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  // False at the end of the file. A line ends at the first CR or LF; every CR and LF after it is
  // consumed, so empty lines are never answered.
  bool ReadLine(std::string& line);

  const std::string& FileName() const { return file_name_; }

private:
  // Makes the window hold the position, which must lie before the end of the file; false when the
  // file ended before it (the size is then cut there). A read that follows the window on takes a
  // window twice as long as the last one (up to kWindowSize); a read elsewhere starts small, so
  // reading single rows at random costs little.
  bool FillWindow();

  std::string file_name_;
  std::unique_ptr<TFileStream> file_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::vector<uint8_t> window_;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
};

}  // namespace qx
