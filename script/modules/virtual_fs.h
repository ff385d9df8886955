// The script file system: what scripts and the tools around them see of files. A root maps drive
// names to file systems, and a path is a drive name, ":" and the path within that drive. Two kinds
// of drive: an in-memory store held in one object blob, so that a script and its other files can be
// kept inside a configuration (TVFSLocal), and the disk (TVFSFile), either whole or rooted at one
// folder. A host that runs scripts publishes its root under kFileStoreItem as a TRefObj.
//
// Paths inside a drive are written with "\". The local store's names compare without case (the
// locale's); its folder parts are split at "\" with empty parts ignored, and its errors are
// "Путь не существует" (a folder part missing or a file) and "Файл с именем \"%s\" не найден" (a missing name).
//
// The disk has no drive letters here: on the whole disk the empty path is "/", a path starting
// with "\" is an absolute path with "\" read as "/", any other path is used as it is, and a
// drive-letter form ("\c", "\c\dir") fails with "Ошибка в имени пути". A rooted disk joins its
// root and the path, resolves "." and ".." in the text and refuses, with the same error, a path
// that leaves the root: in the text, or through a link (the deepest part of the path that exists,
// its links resolved, must lie under the root, its links resolved too). The root itself is never
// deleted or written as a file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"
#include "platform/object.h"

namespace qx {

class TRegExpr;
class TStringList;

// The item a host publishes its file system under (a TRefObj whose object is a TVFSCustom).
constexpr const char* kFileStoreItem = "filestore";

// "Ошибка в имени пути".
extern const char* const kVFSPathError;

// A file system; paths are relative to it.
class TVFSCustom : public TObject {
public:
  // Appends the names in the folder.
  virtual void List(std::string_view path, TStringList& names) = 0;
  virtual bool IsFolder(std::string_view path) = 0;
  virtual void CreateFolder(std::string_view path) = 0;
  // A file, or a folder with everything in it.
  virtual void Delete(std::string_view path) = 0;
  virtual bool FileExists(std::string_view path) = 0;
  // Writes the file from the cell's data; the caller keeps the cell.
  virtual void WriteFile(std::string_view path, const PCell data) = 0;
  // The file's content as a new cell.
  virtual TCellHolder ReadFile(std::string_view path) = 0;
};

// Drive names (compared with case) to file systems, which the root does not own: the host frees
// them after the root. Every operation takes the text before the first ":" as the drive and hands
// the rest to it; a path without ":", or a drive the root does not know, fails with
// "Ошибка в имени пути".
class TVFSRoot : public TVFSCustom {
public:
  // Replaces a drive of the same name.
  void AddDrive(std::string_view name, TVFSCustom* file_system);

  // The empty path lists every drive name followed by ":", in name order.
  void List(std::string_view path, TStringList& names) override;
  // True for the empty path and for a bare drive ("local:").
  bool IsFolder(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  void WriteFile(std::string_view path, const PCell data) override;
  TCellHolder ReadFile(std::string_view path) override;

private:
  // The drive of the path and, in rest, the path within it.
  TVFSCustom& Resolve(std::string_view path, std::string_view& rest) const;

  std::unique_ptr<TStrMap> drives_;  // made by the first AddDrive
};

// The in-memory store: one object blob whose base record is the top folder. A folder is a record
// whose fields are its entries in creation order; an entry is a record of 1 the name (STR), 2 the
// file's data (a copy of the cell written; absent for a folder) and 3 the folder's contents record
// (made when something is first stored inside). Every operation walks from the top folder; the
// first entry of a name wins. A failed operation leaves the store as it was.
class TVFSLocal : public TVFSCustom {
public:
  TVFSLocal();

  // The folder itself; "Путь не существует" when it does not exist.
  void List(std::string_view path, TStringList& names) override;
  // The entry must exist; true when it holds no data.
  bool IsFolder(std::string_view path) override;
  // "Папка с именем \"%s\" уже существует" when the folder holds the name already (file or folder).
  void CreateFolder(std::string_view path) override;
  // The entry with everything below it; the later entries move up one place.
  void Delete(std::string_view path) override;
  // A folder counts; never fails.
  bool FileExists(std::string_view path) override;
  // An entry of the name (file or folder) is reused, else one is appended; it takes the name as
  // written and a copy of the data. A folder part that does not exist fails, as for the others.
  void WriteFile(std::string_view path, const PCell data) override;
  // A copy of the entry's data; nil for a folder.
  TCellHolder ReadFile(std::string_view path) override;

  // The store's blob itself (callers copy it to keep it).
  PObj GetData() const { return maker_.Obj(); }
  // Takes the blob over as the new content; the previous one is freed.
  void SetData(PObj blob);

private:
  // Stands the maker on the contents record of the folder named by the parts (the top folder for
  // none) and answers true; false, with the maker where it stood, when a part is missing or is a
  // file. The caller leaves one level afterwards on true.
  bool EnterFolder(const std::vector<std::string_view>& parts);
  // The 1-based field of the entry of the name in the current folder record; 0 when none.
  int32_t FindEntry(std::string_view name);
  // Calls visit with the field of the path's entry, the maker standing on its folder's record;
  // "Путь не существует" or "Файл с именем \"%s\" не найден" when the folder or the entry is missing.
  void VisitEntry(std::string_view path, const std::function<void(int32_t entry)>& visit);

  TObjMaker maker_;
};

// The disk, whole (an empty root) or under one folder.
class TVFSFile : public TVFSCustom {
public:
  explicit TVFSFile(std::string root = {});
  ~TVFSFile() override;

  const std::string& Root() const { return root_; }

  // Every name in the folder ("." and ".." left out), in name order; the whole disk's empty path
  // lists "/".
  void List(std::string_view path, TStringList& names) override;
  bool IsFolder(std::string_view path) override;
  // A failure is not reported.
  void CreateFolder(std::string_view path) override;
  // RemoveFileOrDir, with its error.
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  // Creates or truncates the file and writes the cell's data (a STR cell without its terminating
  // zero).
  void WriteFile(std::string_view path, const PCell data) override;
  // A STR cell of the file's bytes and a terminating zero; a file too large for a cell fails.
  TCellHolder ReadFile(std::string_view path) override;

  // The file-system path the script path stands for (the rules at the top).
  std::string MapPath(std::string_view path);

private:
  // MapPath under the root; at_root tells whether the path names the root itself.
  std::string MapRooted(std::string_view path, bool& at_root) const;
  // MapPath for an operation that removes or writes over what the path names: the root itself is
  // refused.
  std::string MapReplaced(std::string_view path);

  std::unique_ptr<TRegExpr> path_expr_;  // the drive-letter form, made on first use
  std::string root_;
};

// True when the path is a folder that lists at least one name.
bool VFSFolderHasEntries(TVFSCustom& file_system, std::string_view path);

}  // namespace qx
