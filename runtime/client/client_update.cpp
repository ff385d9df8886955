/*
 * Brings a client's files up to date from a server, and holds the server's answering side as well.
 * The server half lists two offered folders with sizes and digests and hands out pieces of files.
 * The client half fetches that list, compares it with its last recorded state, downloads what
 * differs into temporary files and renames each checked file into place. Targets in use are queued
 * in pairs_ for a separate updater program, and the caller must then end. The recorded list is
 * written only after the downloads finish, so a failure leaves the earlier one standing.
 */
#include "runtime/client/client_update.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

#include "controls/dialogs/message_box.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/startup/long_job.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/regexpr.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"
#include "runtime/transport/transport.h"

namespace qx {

namespace {

const char kLogChannel[] = "ClientUpdate";
const char kListFile[] = "files.lst";
const char kUpdateFolder[] = "Client\\Update";
const char kInitFolder[] = "Client\\Init";
const char kUpdateJobId[] = "9FDB91EAD7E04102B68857493245A1F2";
const char kUpdaterName[] = "updater.$$$";
// Must keep matching whatever unique name is made from kUpdaterName, or RemoveOldUpdaters leaves
// copies behind.
const char kUpdaterMask[] = "updater*.$$$";
const char kTempName[] = "tmp.$$$";
// The suffix of a download beside its target.
const char kPartSuffix[] = ".$$$";
const char kUpdaterProgram[] = "qxupdater";

// These two numbers are part of the protocol: the server has to answer the first with
// ServeFileList's blob and the second with ReadFileChunk's cell.
constexpr int32_t kCmdFileList = 7;
constexpr int32_t kCmdFileChunk = 8;

const TSysLog& UpdateLog() {
  static TSysLog log(kLogChannel);
  return log;
}

// Deletes a file when the scope ends, unless kept.
class TFileGuard {
public:
  explicit TFileGuard(std::string path) : path_(std::move(path)) {}
  ~TFileGuard() {
    if (!path_.empty()) DeleteFile(path_);
  }
  // A copy would delete the file at the end of its own scope, even after Keep on the original.
  TFileGuard(const TFileGuard&) = delete;
  TFileGuard& operator=(const TFileGuard&) = delete;
  // An empty path is the mark for "nothing to delete", which the destructor tests.
  void Keep() { path_.clear(); }

private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path) {
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  const int64_t size = stream.Size();
  // The limit keeps every size within the int32_t that TFileInfo and the list format use.
  if (size > std::numeric_limits<int32_t>::max()) RaiseErrorFmt("Файл слишком велик: %s", path);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

// A new file that must not exist yet, of the mode; raises the system's error.
int CreateNewFile(const std::string& path, unsigned mode) {
  // O_EXCL makes the call fail if another process took the name after UniqueFileName chose it, so
  // a foreign file is not overwritten; O_NOFOLLOW refuses a link in the last part.
  const int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) RaiseLastOSError();
  return fd;
}

// The name's parts are plain names: no empty part, no "." or "..", no drive, no zero byte.
bool PlainRelativeName(const std::string& name) {
  // A zero byte would end the path early in system calls, so the name checked and the name opened
  // would differ.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Both separators split the name. "bin\a.txt" gives "bin" and "a.txt" and passes; "bin\" gives
  // "bin" and then an empty part, so a trailing separator is refused.
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The path with the folder's real path in front, symbolic links resolved as far as they exist.
std::filesystem::path RealPath(const std::string& path) {
  std::error_code error;
  // The last part of a download's path often does not exist yet, which this form accepts. With an
  // error code, other failures come back here instead of as a filesystem exception.
  std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  if (error) RaiseErrorFmt("Недопустимое имя файла: %s", path);
  return real;
}

std::string WithBackslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// ServeFileList and ReadFileChunk both take the folder from here, so a name from the list leads
// back to the same file when its pieces are asked for.
std::string OfferedFolder(bool is_init) {
  return ExcludeTrailingPathDelimiter(NormalizePath(ExpandStartupPath(is_init ? kInitFolder : kUpdateFolder)));
}

// The name a download to base + ".$$$" was given (UniqueFileName: the name itself, or base, "_",
// a number and ".$$$").
bool IsDownloadOf(const std::string& name, const std::string& base) {
  const std::string suffix = kPartSuffix;
  // The length test comes first so that base and suffix cannot overlap in the name and the
  // subtraction below cannot wrap.
  if (name.size() < base.size() + suffix.size() || name.compare(0, base.size(), base) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  // For base "a.dll", "a.dll_12.$$$" leaves "_12" and is accepted, while "a.dll.bak.$$$" leaves
  // ".bak" and is not touched.
  const std::string middle = name.substr(base.size(), name.size() - base.size() - suffix.size());
  if (middle.empty()) return true;
  return middle.size() > 1 && middle[0] == '_' &&
         std::all_of(middle.begin() + 1, middle.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Deletes what a killed run left of the downloads to base + ".$$$" in the folder; failures ignored.
void RemoveDownloadsOf(const std::string& folder, const std::string& base) {
  try {
    for (const TDirEntry& entry : ListDirectory(folder, "*.$$$"))
      if (!entry.is_dir && IsDownloadOf(entry.name, base)) DeleteFile(PathCombine(folder, entry.name));
  } catch (const std::exception&) {
    // the next update tries again
  }
}

// The program's own full path.
std::string ProgramPath() {
  // On failure the answer is empty, and the updater's argument vector still keeps its second place
  // filled.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

}  // namespace

// Checks the name twice: first as text, then with links followed, because a plain name can still
// pass through a link that points elsewhere. The folder itself is refused too, since the result
// must be longer than it.
std::string ResolveUpdateName(const std::string& folder, const std::string& name) {
  if (!PlainRelativeName(name)) RaiseErrorFmt("Недопустимое имя файла: %s", name);
  const std::string base = ExcludeTrailingPathDelimiter(NormalizePath(folder));
  const std::string path = PathCombine(base, NormalizePath(name));
  // A link below the folder must not lead out of it.
  const std::string real_base = RealPath(base).string();
  const std::string real = RealPath(path).string();
  // A common prefix is not enough: with the base "/opt/app", "/opt/app2/x" starts the same but has
  // "2" where a separator must stand. A base that ends in "/", the root, needs no further
  // separator.
  if (real.size() <= real_base.size() || real.compare(0, real_base.size(), real_base) != 0 ||
      (real_base.back() != '/' && real[real_base.size()] != '/'))
    RaiseErrorFmt("Недопустимое имя файла: %s", name);
  // The caller gets the path with its links unresolved; the resolved form served the check only.
  return path;
}

// --- TFileInfo ---

TFileInfo::TFileInfo(const std::string& path) : Name(path) {
  // One read feeds the size and both digests, so the three describe the same bytes even if the
  // file changes later.
  const std::string bytes = ReadWholeFile(NormalizePath(ExpandStartupPath(path)));
  Size = static_cast<int32_t>(bytes.size());
  Digest = MD5Buffer(bytes.data(), bytes.size());
  Sha256 = SHA256Buffer(bytes.data(), bytes.size());
  HasSha256 = true;
}

// Each field is set or reset, so an object used before keeps nothing of its former entry. The
// digest cells are copied only when their length is exact, which keeps the copy inside the cell
// and the array.
void TFileInfo::LoadFromMaker(TObjMaker& maker) {
  Name = maker.GetStr(1);
  Digest = {};
  if (PCell digest = maker.GetCell(2); CellDataSize(digest) == static_cast<int32_t>(Digest.size()))
    std::copy_n(CellData(digest), Digest.size(), Digest.begin());
  Size = maker.GetInt(3);
  IsInit = maker.GetBool(4);
  Sha256 = {};
  HasSha256 = false;
  if (PCell sha = maker.GetCell(5); CellDataSize(sha) == static_cast<int32_t>(Sha256.size())) {
    std::copy_n(CellData(sha), Sha256.size(), Sha256.begin());
    HasSha256 = true;
  }
}

void TFileInfo::SaveToMaker(TObjMaker& maker) const {
  maker.PutStr(1, Name);
  maker.PutCell(2, FlagsCell(Digest.data(), static_cast<int32_t>(Digest.size())));
  maker.PutInt(3, Size);
  maker.PutBool(4, IsInit);
  // Field 5 is left out rather than filled with zeros, so a reader can tell a missing SHA-256 from
  // a real one.
  if (HasSha256) maker.PutCell(5, FlagsCell(Sha256.data(), static_cast<int32_t>(Sha256.size())));
}

// The SHA-256 and IsInit take no part, because entries read from "files.lst" have neither.
bool TFileInfo::SameAs(const TFileInfo& other) const {
  return Name == other.Name && Size == other.Size && MD5Equal(Digest, other.Digest);
}

bool TFileInfo::Matches(const std::string& bytes) const {
  // The sign is tested before the cast, which would turn -1 into a huge unsigned number. The size
  // test also spares hashing a file of the wrong length.
  if (Size < 0 || bytes.size() != static_cast<size_t>(Size)) return false;
  if (!MD5Equal(MD5Buffer(bytes.data(), bytes.size()), Digest)) return false;
  return !HasSha256 || SHA256Buffer(bytes.data(), bytes.size()) == Sha256;
}

// --- TFileList ---

TFileInfo* TFileList::Find(const std::string& name) const {
  // With duplicate names the earliest entry wins. The comparison is exact, so case and the kind of
  // separator count.
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name == name) return Items(i);
  return nullptr;
}

void TFileList::LoadFromObj(const PCell obj) {
  if (obj == nullptr) return;
  // The list came from outside: its bytes are checked before anything walks them.
  TCellHolder bytes(CellClone(obj));
  // The check runs on the private clone, so the bytes that are walked afterwards are the very
  // bytes that were checked. Ownership then moves from the cell holder to the object holder.
  ObjValidate(bytes.get());
  TObjHolder list(bytes.release());
  TObjMaker view(list.get(), false);
  const int32_t count = view.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel item(view, i);
    // Held by a unique_ptr until the list takes it, so a field that raises while loading does not
    // leak the entry.
    auto info = std::make_unique<TFileInfo>();
    info->LoadFromMaker(view);
    Add(info.release());
  }
}

PObj TFileList::ToObj() const {
  TObjMaker maker = TObjMaker::CreateNew();
  for (int i = 0; i < Count(); ++i) {
    TMakerLevel item(maker, i + 1);
    Items(i)->SaveToMaker(maker);
  }
  return maker.ExtractObj(true);
}

// Entries are added to those already present. A line skipped here costs no more than time: Run
// compares such a file by its content instead.
void TFileList::LoadFromFile(const std::string& path) {
  TStringList lines;
  try {
    lines.LoadFromFile(path);
  } catch (const Exception& e) {
    UpdateLog().Write(e.Message());
    return;
  }
  // The name part is greedy and may hold spaces: in "my file.txt 120 <MD5>" the last two fields
  // are split off and "my file.txt" stays. Lower-case hex digits or a minus sign make the line
  // fail to match.
  TRegExpr line_form("^(.+)\\s([0-9]+)\\s([0-9A-F]{32})$");
  for (int i = 0; i < lines.Count(); ++i) {
    if (!line_form.Exec(lines[i])) continue;
    int32_t size = 0;
    // The pattern puts no limit on the digits, so a size such as 3000000000 matches but does not
    // fit an int32_t and is dropped here.
    if (!TryStrToInt(line_form.Match(2), size)) continue;
    auto info = std::make_unique<TFileInfo>();
    info->Name = line_form.Match(1);
    info->Size = size;
    info->Digest = HexToMD5(line_form.Match(3));
    Add(info.release());
  }
}

// IsInit and the SHA-256 are not stored, so they are unset in entries read back. The field order
// and the upper-case digest must stay in step with the pattern in LoadFromFile.
void TFileList::SaveToFile(const std::string& path) const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    const TFileInfo* info = Items(i);
    text += Format("%s %d %s", info->Name, info->Size, MD5ToHex(info->Digest));
    text += "\r\n";
  }
  WriteFileAtomic(path, Utf8ToCp1251(text));
}

void TFileList::AddFolder(const std::string& folder, bool is_init) {
  // Without a trailing separator, base.size() + 1 skips exactly the folder and one separator:
  // below "/s/Client/Update", "/s/Client/Update/bin/a.txt" becomes "bin\a.txt".
  const std::string base = ExcludeTrailingPathDelimiter(NormalizePath(folder));
  TStringList found;
  // Every file, with a dot in its name or not.
  FindFilesByMask(PathCombine(base, "*"), true, found);
  for (int i = 0; i < found.Count(); ++i) {
    const std::string full = NormalizePath(found[i]);
    if (full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0) continue;
    const std::string name = WithBackslashes(full.substr(base.size() + 1));
    try {
      // A link that leads out of the folder is not offered.
      ResolveUpdateName(base, name);
    } catch (const EQXException& e) {
      UpdateLog().Write(e.Message());
      continue;
    }
    // The constructor needs the full path to read the content; the name is then replaced by the
    // relative one that clients see. A file that cannot be read raises and ends the listing,
    // unlike a refused name, which is logged and passed over.
    auto info = std::make_unique<TFileInfo>(full);
    info->Name = name;
    info->IsInit = is_init;
    Add(info.release());
  }
}

// --- server half ---

PObj ServeFileList() {
  TFileList list;
  list.AddFolder(OfferedFolder(false), false);
  list.AddFolder(OfferedFolder(true), true);
  return list.ToObj();
}

PCell ReadFileChunk(bool is_init, const std::string& name, int32_t offset, int32_t size) {
  // The range is checked before the cell is allocated, so a request cannot make the server reserve
  // more than one chunk.
  if (size <= 0 || size > kUpdateChunkSize || offset < 0)
    RaiseErrorFmt("Недопустимая часть файла %s: %d байт с %d", name, size, offset);
  const std::string path = ResolveUpdateName(OfferedFolder(is_init), name);
  // Writers are shut out for this one piece only, as the file is closed between calls. A change
  // between two pieces shows up in the client's digest check of the whole file.
  TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
  stream.SetPosition(offset);
  // The holder frees the cell if the read raises; release() passes it to the caller on success.
  TCellHolder chunk(CellCreate(ctFlags, nullptr, size));
  stream.ReadBuffer(CellData(chunk.get()), size);
  return chunk.release();
}

// --- client half ---

TClientUpdate::TClientUpdate(TTransportConnection& connection) : connection_(connection) {
  // Any failure to open counts as in use, so such a target takes the way through the updater
  // instead of stopping the update.
  TargetInUse = [](const std::string& path) {
    try {
      TFileStream probe(path, fmOpenWrite | fmShareExclusive);
      return false;
    } catch (const Exception&) {
      return true;
    }
  };
  StartProcess = [](const std::vector<std::string>& argv) {
    TSpawnOptions options;
    options.folder = GetStartupDir();
    ReapProcessLater(SpawnProcess(argv[0], argv, options));
  };
  ShowRestartNotice = [] { ShowInfo("Программа обновлена", "Сейчас будет произведен перезапуск программы.", 2000); };
}

// Works in a fixed order: check names, compare, clear leftovers, download, record, start the
// updater. If a download raises, files already replaced may still have their old line in
// "files.lst" and are then downloaded again next time.
bool TClientUpdate::Run() {
  pairs_.clear();
  downloaded_.clear();
  TFileList server;
  {
    // The entries are copied out of the reply within this block, so nothing refers to it once
    // DownloadFile makes further calls.
    TObjMaker& reply = connection_.CallNoArgs(kCmdFileList);
    PCell cell = reply.GetCell(1);
    if (cell == nullptr) return false;
    server.LoadFromObj(cell);
  }
  const std::string startup = GetStartupDir();
  // Every name is checked before anything is written.
  for (int i = 0; i < server.Count(); ++i) ResolveUpdateName(startup, server.Items(i)->Name);

  const std::string list_path = PathCombine(startup, kListFile);
  TFileList local;
  if (FileExists(list_path)) local.LoadFromFile(list_path);
  // What the list does not hold (everything, without a list) is compared by the local copy's content.
  for (int i = 0; i < server.Count(); ++i) {
    const std::string& name = server.Items(i)->Name;
    // A name that the list holds is judged by its line alone, without reading the file. Files left
    // to the updater have no line, so this content check finds out whether they were replaced.
    if (local.Find(name) != nullptr || !FileExists(ResolveUpdateName(startup, name))) continue;
    try {
      auto own = std::make_unique<TFileInfo>(NormalizePath(name));
      // The constructor was given the normalized path; the server's spelling must be put back or
      // Find and SameAs would not match.
      own->Name = name;
      local.Add(own.release());
    } catch (const Exception& e) {
      UpdateLog().Write(e.Message());
      break;
    }
  }

  std::vector<bool> wanted(static_cast<size_t>(server.Count()), false);
  // Sizes are int32_t but their sum may not be: two files of 1,500,000,000 bytes make
  // 3,000,000,000. The sum is therefore 64-bit and is cut to 2,147,483,647 only for the progress
  // display.
  int64_t total = 0;
  for (int i = 0; i < server.Count(); ++i) {
    const TFileInfo* entry = server.Items(i);
    // Raised before leftovers are deleted or anything is downloaded. Zero is valid and yields an
    // empty file.
    if (entry->Size < 0) RaiseErrorFmt("Неверный размер файла %s: %d", entry->Name, entry->Size);
    const TFileInfo* own = local.Find(entry->Name);
    // A missing file is fetched whether it is an init file or not. One that is known but differs
    // is fetched only from the update folder; a differing init file stays.
    if (own == nullptr || (!own->SameAs(*entry) && !entry->IsInit)) {
      wanted[static_cast<size_t>(i)] = true;
      total += entry->Size;
    }
  }
  // Partial downloads a killed run left beside the targets go first.
  for (int i = 0; i < server.Count(); ++i) {
    // Done before the early return below, so leftovers go even when nothing needs downloading.
    const std::string target = ResolveUpdateName(startup, server.Items(i)->Name);
    RemoveDownloadsOf(ExtractFilePath(target), ExtractFileName(target));
  }
  if (std::find(wanted.begin(), wanted.end(), true) == wanted.end()) return false;

  // Runs parallel to the server list, as wanted does; it stays false for a file that waits for the
  // updater.
  std::vector<bool> placed(wanted.size(), false);
  {
    TLongJob job(kUpdateJobId, "Обновление файлов", kJobCounted, 0,
                 static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max())));
    // Passed by reference through all downloads, so the progress counts bytes of the whole update
    // and not of one file.
    int64_t position = 0;
    auto progress = [&job](int64_t at) {
      job.Progress(static_cast<int32_t>(std::min<int64_t>(at, std::numeric_limits<int32_t>::max())), "");
    };
    for (int i = 0; i < server.Count(); ++i)
      if (wanted[static_cast<size_t>(i)])
        placed[static_cast<size_t>(i)] = DownloadFile(*server.Items(i), position, progress);
  }

  // The list of what is in place now: what the updater still has to put there is left out.
  TFileList next;
  // Built from the server's entries, so a file no longer offered drops out of the list, though it
  // is not deleted from the disk.
  for (int i = 0; i < server.Count(); ++i) {
    const TFileInfo* entry = server.Items(i);
    const TFileInfo* source = entry;
    if (wanted[static_cast<size_t>(i)]) {
      if (!placed[static_cast<size_t>(i)]) continue;
    } else if (const TFileInfo* own = local.Find(entry->Name); own != nullptr && !own->SameAs(*entry)) {
      source = own;  // an init file the user changed stays as it is
    }
    auto copy = std::make_unique<TFileInfo>(*source);
    next.Add(copy.release());
  }
  next.SaveToFile(list_path);

  if (pairs_.empty()) return false;
  if (ShowRestartNotice) ShowRestartNotice();
  StartUpdater();
  return true;
}

// Fetches into a private temporary file, verifies it, and then either renames it over the target
// or queues the pair for StartUpdater. Until one of these is done the guard deletes the temporary
// file on any exception.
bool TClientUpdate::DownloadFile(const TFileInfo& entry, int64_t& position, std::function<void(int64_t)> progress) {
  const std::string startup = GetStartupDir();
  const std::string target = ResolveUpdateName(startup, entry.Name);
  const bool exists = FileExists(target);
  // Must come before the in-use probe, which opens the file for writing and would take a read-only
  // file for a busy one.
  if (exists) FileSetReadOnly(target, false);
  const bool in_use = exists && TargetInUse && TargetInUse(target);
  const std::string folder = ExtractFilePath(target);
  if (!folder.empty() && !ForceDirectories(folder)) RaiseErrorFmt("Не удалось создать папку %s", folder);
  // A download beside its target shares its folder, so the later rename stays within one
  // directory. One for a busy target goes to the start-up folder, where RemoveOldUpdaters looks
  // for leftovers.
  const std::string temp = UniqueFileName(in_use ? PathCombine(startup, kTempName) : target + kPartSuffix, false);

  TFdHolder file(CreateNewFile(temp, 0600));
  // Set up only after the exclusive create has succeeded, so a failed create does not delete
  // somebody else's file.
  TFileGuard guard(temp);
  int32_t offset = 0;
  while (offset < entry.Size) {
    // A file of 120,000 bytes is asked for as 51,200, 51,200 and 17,600.
    const int32_t chunk = std::min(entry.Size - offset, kUpdateChunkSize);
    if (OnChunk) OnChunk(entry.Name, offset, chunk);
    TObjMaker& reply = connection_.Call(
        kCmdFileChunk, {TMakerValue(entry.IsInit), TMakerValue(entry.Name), TMakerValue(offset), TMakerValue(chunk)});
    const PCell data = reply.GetCell(1);
    // Exactly the requested length is accepted, since offset advances by chunk and a short or long
    // piece would shift all that follows.
    if (CellDataSize(data) != chunk)
      RaiseErrorFmt("Сервер передал %d байт файла %s вместо %d", CellDataSize(data), entry.Name, chunk);
    if (!WriteFully(file.Get(), CellData(data), static_cast<size_t>(chunk))) RaiseLastOSError();
    offset += chunk;
    position += chunk;
    progress(position);
  }
  // A delayed write error can surface as late as the sync or the close, so both are tested while
  // the target is still untouched.
  if (!SyncDescriptor(file.Get(), false) || !file.Close()) RaiseLastOSError();
  // Reads the file back instead of hashing the pieces as they arrive, so the check covers what was
  // really written.
  if (!entry.Matches(ReadWholeFile(temp)))
    RaiseErrorFmt("Файл %s получен с ошибкой: размер или контрольная сумма не совпадают", entry.Name);
  // The replacement keeps the permissions of the file it replaces (a program stays executable); a
  // new file gets those of the files the program ships (the download itself was private).
  std::error_code error;
  if (exists) {
    const auto permissions = std::filesystem::status(target, error).permissions();
    // Skipped after a failed status call, because a successful call here would clear the error
    // that is tested below.
    if (!error) std::filesystem::permissions(temp, permissions, error);
  } else {
    using std::filesystem::perms;
    std::filesystem::permissions(temp, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                                 error);
  }
  if (error) RaiseErrorFmt("Не удалось установить права файла %s: %s", temp, error.message());
  // Recorded before the two ways part, so Downloaded() also names files that still wait for the
  // updater.
  downloaded_.push_back(entry.Name);
  if (in_use) {
    // The temporary file has to outlive this call, because the updater moves it after the program
    // has ended.
    guard.Keep();
    pairs_.push_back({temp, target});
    return false;
  }
  // The guard is still armed here, so a failed rename removes the download and leaves the old
  // target.
  if (!RenameFile(temp, target)) RaiseLastOSError();
  guard.Keep();
  return true;
}

// Copies the updater, then starts it with the program's path and the queued pairs. Failures are
// logged and swallowed, so Run answers true either way.
void TClientUpdate::StartUpdater() {
  try {
    const std::string startup = GetStartupDir();
    const std::string source = UpdaterProgram.empty() ? PathCombine(ExeDir(), kUpdaterProgram) : UpdaterProgram;
    const std::string bytes = ReadWholeFile(source);
    const std::string path = UniqueFileName(PathCombine(startup, kUpdaterName), false);
    {
      // The copy must be closed before it is started, as Linux refuses to execute a file that is
      // open for writing.
      TFdHolder file(CreateNewFile(path, 0700));
      if (!WriteFully(file.Get(), bytes.data(), bytes.size()) || !file.Close()) RaiseLastOSError();
    }
    // The order is a contract with the updater: its own path, the program's path, then temporary
    // file and target by turns. Two queued files make six arguments.
    std::vector<std::string> argv = {path, ProgramPath()};
    for (const TPair& pair : pairs_) {
      argv.push_back(pair.Temp);
      argv.push_back(pair.Target);
    }
    StartProcess(argv);
  } catch (const std::exception& e) {
    // The program ends all the same; the next login finds the files still to replace.
    UpdateLog().Write(std::string("Программа обновления не запущена: ") + e.what());
  }
}

bool UpdateClient(TTransportConnection& connection, const std::function<void(TClientUpdate& update)>& prepare) {
  TClientUpdate update(connection);
  // Runs before Run, so the hooks set by the constructor can still be replaced here.
  if (prepare) prepare(update);
  return update.Run();
}

// Must not run between Run and the end of the updater's work, as it would delete the downloads
// queued for it. Stripped of its extension, kTempName gives the base "tmp", which covers "tmp.$$$"
// and "tmp_3.$$$" but not "tmpx.$$$".
void RemoveOldUpdaters() {
  const std::string startup = GetStartupDir();
  try {
    for (const TDirEntry& entry : ListDirectory(startup, kUpdaterMask))
      if (!entry.is_dir) DeleteFileRetry(PathCombine(startup, entry.name), 1000);
  } catch (const std::exception&) {
    // the next start tries again
  }
  // Files in use downloaded for an updater that never ran (a killed run): the next login downloads
  // them again.
  RemoveDownloadsOf(startup, ChangeFileExt(kTempName, ""));
}

}  // namespace qx
