#include "script/modules/virtual_fs.h"

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/regexpr.h"
#include "platform/streams.h"
#include "platform/string_list.h"

namespace qx {

const char* const kVFSPathError = "Ошибка в имени пути";

namespace {

// The parts of a path split at the delimiters, empty parts left out.
std::vector<std::string_view> SplitPath(std::string_view path, std::string_view delimiters) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find_first_of(delimiters, start);
    const size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop > start) parts.push_back(path.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// A local path as the folder's parts and the final name (the text after the last "\").
struct TLocalPath {
  std::vector<std::string_view> folder;
  std::string_view name;
};

TLocalPath SplitLocal(std::string_view path) {
  const size_t last = path.rfind('\\');
  if (last == std::string_view::npos) return {{}, path};
  return {SplitPath(path.substr(0, last), "\\"), path.substr(last + 1)};
}

// A NUL byte ends a name for the operating system: the path would name what precedes it (the root
// itself for "work:\0x"), not what the text says.
void CheckNoNul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) RaiseError(kVFSPathError);
}

[[noreturn]] void RaiseNoPath() { RaiseError("Путь не существует"); }
[[noreturn]] void RaiseNoEntry(std::string_view name) {
  RaiseErrorFmt("Файл с именем \"%s\" не найден", std::string(name));
}

// Leaves the maker's level on every way out.
class TLeaveLevel {
public:
  explicit TLeaveLevel(TObjMaker& maker) : maker_(maker) {}
  ~TLeaveLevel() { maker_.LeaveLevel(); }
  TLeaveLevel(const TLeaveLevel&) = delete;
  TLeaveLevel& operator=(const TLeaveLevel&) = delete;

private:
  TObjMaker& maker_;
};

// The deepest entry of the absolute path that exists (a link counting as itself), with every link
// resolved; "" when that entry cannot be resolved (a dangling link, a loop, no permission).
std::string ResolveExisting(const std::string& path) {
  std::filesystem::path at(path);
  std::error_code error;
  for (;;) {
    const std::filesystem::file_type type = std::filesystem::symlink_status(at, error).type();
    if (type == std::filesystem::file_type::none) return {};
    if (type != std::filesystem::file_type::not_found) break;
    at = at.parent_path();  // "/" always exists
  }
  const std::filesystem::path resolved = std::filesystem::canonical(at, error);
  return error ? std::string() : resolved.string();
}

// True when the resolved path is the resolved folder or lies below it.
bool LiesUnder(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

// --- TVFSRoot ---

void TVFSRoot::AddDrive(std::string_view name, TVFSCustom* file_system) {
  if (drives_ == nullptr) drives_ = std::make_unique<TStrMap>(okNone);
  drives_->SetValue(name, file_system);
}

TVFSCustom& TVFSRoot::Resolve(std::string_view path, std::string_view& rest) const {
  CheckNoNul(path);
  const size_t colon = path.find(':');
  if (colon == std::string_view::npos) RaiseError(kVFSPathError);
  void* drive = drives_ == nullptr ? nullptr : drives_->Find(path.substr(0, colon));
  if (drive == nullptr) RaiseError(kVFSPathError);
  rest = path.substr(colon + 1);
  return *static_cast<TVFSCustom*>(drive);
}

void TVFSRoot::List(std::string_view path, TStringList& names) {
  if (path.empty()) {
    const int count = drives_ == nullptr ? 0 : drives_->Count();
    for (int i = 0; i < count; ++i) names.Add(drives_->GetRec(i)->Name + ":");
    return;
  }
  std::string_view rest;
  Resolve(path, rest).List(rest, names);
}

bool TVFSRoot::IsFolder(std::string_view path) {
  if (path.empty()) return true;
  std::string_view rest;
  TVFSCustom& drive = Resolve(path, rest);
  return rest.empty() || drive.IsFolder(rest);
}

void TVFSRoot::CreateFolder(std::string_view path) {
  std::string_view rest;
  Resolve(path, rest).CreateFolder(rest);
}

void TVFSRoot::Delete(std::string_view path) {
  std::string_view rest;
  Resolve(path, rest).Delete(rest);
}

bool TVFSRoot::FileExists(std::string_view path) {
  std::string_view rest;
  return Resolve(path, rest).FileExists(rest);
}

void TVFSRoot::WriteFile(std::string_view path, const PCell data) {
  std::string_view rest;
  Resolve(path, rest).WriteFile(rest, data);
}

TCellHolder TVFSRoot::ReadFile(std::string_view path) {
  std::string_view rest;
  return Resolve(path, rest).ReadFile(rest);
}

// --- TVFSLocal ---

TVFSLocal::TVFSLocal() : maker_(TObjMaker::CreateNew()) {}

void TVFSLocal::SetData(PObj blob) {
  if (blob == nullptr) {
    maker_.NewObj(100, 0, true);
    return;
  }
  maker_.SetObj(blob);
}

int32_t TVFSLocal::FindEntry(std::string_view name) {
  const int32_t count = maker_.Count(0);
  std::string entry_name;
  for (int32_t i = 1; i <= count; ++i) {
    const PCell entry = maker_.GetCell(i);
    if (entry == nullptr) continue;
    TMakerLevel at(maker_, i);
    maker_.GetStr(1, entry_name);
    if (AnsiSameText(entry_name, name)) return i;
  }
  return 0;
}

bool TVFSLocal::EnterFolder(const std::vector<std::string_view>& parts) {
  maker_.PushLevel();
  for (std::string_view part : parts) {
    const int32_t entry = FindEntry(part);
    if (entry == 0) {
      maker_.LeaveLevel();
      return false;
    }
    maker_.Down(entry);
    // A file holds nothing: a path through it does not exist.
    if (maker_.GetCell(2) != nullptr) {
      maker_.LeaveLevel();
      return false;
    }
    maker_.Down(3);
  }
  return true;
}

void TVFSLocal::List(std::string_view path, TStringList& names) {
  if (!EnterFolder(SplitPath(path, "\\"))) RaiseNoPath();
  TLeaveLevel leave(maker_);
  const int32_t count = maker_.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel entry(maker_, i);
    names.Add(maker_.GetStr(1));
  }
}

void TVFSLocal::VisitEntry(std::string_view path, const std::function<void(int32_t entry)>& visit) {
  const TLocalPath local = SplitLocal(path);
  if (!EnterFolder(local.folder)) RaiseNoPath();
  TLeaveLevel leave(maker_);
  const int32_t entry = FindEntry(local.name);
  if (entry == 0) RaiseNoEntry(local.name);
  visit(entry);
}

bool TVFSLocal::IsFolder(std::string_view path) {
  bool folder = false;
  VisitEntry(path, [&](int32_t entry) {
    TMakerLevel at(maker_, entry);
    folder = maker_.GetCell(2) == nullptr;
  });
  return folder;
}

void TVFSLocal::CreateFolder(std::string_view path) {
  const TLocalPath local = SplitLocal(path);
  if (local.name.empty()) RaiseError(kVFSPathError);
  if (!EnterFolder(local.folder)) RaiseNoPath();
  TLeaveLevel leave(maker_);
  if (FindEntry(local.name) != 0) RaiseErrorFmt("Папка с именем \"%s\" уже существует", std::string(local.name));
  TMakerLevel entry(maker_, maker_.Count(0) + 1);
  maker_.PutStr(1, local.name);
}

void TVFSLocal::Delete(std::string_view path) {
  VisitEntry(path, [&](int32_t entry) { maker_.Delete(entry, true); });
}

bool TVFSLocal::FileExists(std::string_view path) {
  const TLocalPath local = SplitLocal(path);
  if (!EnterFolder(local.folder)) return false;
  TLeaveLevel leave(maker_);
  return FindEntry(local.name) != 0;
}

void TVFSLocal::WriteFile(std::string_view path, const PCell data) {
  const TLocalPath local = SplitLocal(path);
  if (local.name.empty()) RaiseError(kVFSPathError);
  if (!EnterFolder(local.folder)) RaiseNoPath();
  TLeaveLevel leave(maker_);
  // The copy is made first, so that a failure leaves the entry as it was. A file without a cell
  // keeps an empty one: an entry without data would read as a folder.
  TCellHolder copy(data == nullptr ? CellCreate(ctNone, nullptr, 0) : CellClone(data));
  int32_t entry = FindEntry(local.name);
  if (entry == 0) entry = maker_.Count(0) + 1;
  TMakerLevel at(maker_, entry);
  maker_.PutStr(1, local.name);
  maker_.PutCell(2, copy.release());
}

TCellHolder TVFSLocal::ReadFile(std::string_view path) {
  TCellHolder copy;
  VisitEntry(path, [&](int32_t entry) {
    TMakerLevel at(maker_, entry);
    const PCell content = maker_.GetCell(2);
    if (content != nullptr) copy.reset(CellClone(content));
  });
  return copy;
}

// --- TVFSFile ---

TVFSFile::TVFSFile(std::string root) : root_(std::move(root)) {}

TVFSFile::~TVFSFile() = default;

std::string TVFSFile::MapPath(std::string_view path) {
  CheckNoNul(path);
  if (root_.empty()) {
    if (path.empty()) return "/";
    // A drive letter has no meaning here; the path fails rather than meet a folder of that name.
    if (path_expr_ == nullptr) path_expr_ = std::make_unique<TRegExpr>("(?i)^\\\\[a-z](\\\\.*)?$");
    if (path_expr_->Exec(path)) RaiseError(kVFSPathError);
    return path.front() == '\\' ? NormalizePath(path) : std::string(path);
  }
  bool at_root = false;
  return MapRooted(path, at_root);
}

std::string TVFSFile::MapRooted(std::string_view path, bool& at_root) const {
  CheckNoNul(path);
  // Resolved in the text, so that no ".." reaches above the root.
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitPath(path, "\\/")) {
    if (part == ".") continue;
    if (part == "..") {
      if (kept.empty()) RaiseError(kVFSPathError);
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string inside;
  for (std::string_view part : kept) {
    if (!inside.empty()) inside += '/';
    inside.append(part);
  }
  at_root = kept.empty();
  std::string name = PathCombine(root_, inside);
  // A link below the root may lead anywhere: what the path reaches on the disk must stay under it.
  const std::string real_root = ResolveExisting(ExpandFileName(root_));
  const std::string reached = ResolveExisting(ExpandFileName(name));
  if (real_root.empty() || reached.empty() || !LiesUnder(reached, real_root)) RaiseError(kVFSPathError);
  return name;
}

std::string TVFSFile::MapReplaced(std::string_view path) {
  if (root_.empty()) return MapPath(path);
  bool at_root = false;
  std::string name = MapRooted(path, at_root);
  if (at_root) RaiseError(kVFSPathError);
  return name;
}

void TVFSFile::List(std::string_view path, TStringList& names) {
  for (const TDirEntry& entry : ListDirectory(MapPath(path), "*.*")) names.Add(entry.name);
}

bool TVFSFile::IsFolder(std::string_view path) { return DirectoryExists(MapPath(path)); }

void TVFSFile::CreateFolder(std::string_view path) { CreateDir(MapPath(path)); }

void TVFSFile::Delete(std::string_view path) { RemoveFileOrDir(MapReplaced(path)); }

bool TVFSFile::FileExists(std::string_view path) { return qx::FileExists(MapPath(path)); }

void TVFSFile::WriteFile(std::string_view path, const PCell data) {
  const std::string name = MapReplaced(path);
  TFileStream file(name, fmCreate);
  int32_t size = CellDataSize(data);
  if (data != nullptr && CellType(data) == ctStr && size > 0 && CellData(data)[size - 1] == 0) --size;
  if (size > 0) file.WriteBuffer(CellData(data), size);
}

TCellHolder TVFSFile::ReadFile(std::string_view path) {
  const std::string name = MapPath(path);
  TFileStream file(name, fmOpenRead | fmShareDenyNone);
  const int64_t size = file.Size();
  // The text and its terminating zero must fit one cell.
  if (size > kMaxCellSize - 5) RaiseErrorFmt("Файл \"%s\" слишком велик для чтения", name);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) file.ReadBuffer(bytes.data(), size);
  return TCellHolder(StrCellRaw(bytes));
}

bool VFSFolderHasEntries(TVFSCustom& file_system, std::string_view path) {
  if (!file_system.IsFolder(path)) return false;
  TStringList names;
  file_system.List(path, names);
  return names.Count() > 0;
}

}  // namespace qx
