/*
 * Turns scheme names into file paths and reads or writes container keepers there. The existence
 * check, the load and the save resolve a name through FullPath, so they agree on the file. The
 * folder is worked out at each call, so a changed Folder counts from the next one.
 */
#include "modeldesigner/schemes/scheme_store.h"

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/files.h"

namespace qx {

bool IsBareSchemeName(const std::string& name) {
  // Two dots in a row refuse a name anywhere in it: "a..b" fails, "a.b" passes.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

std::string TQxschemeStdStore::FullPath(const std::string& name) const {
  return IsRelativePath(name) ? PathCombine(GetFolder(), name) : name;
}

std::string TQxschemeStdStore::GetFolder() const {
  return Folder.empty() ? PathCombine(GetStartupDir(), kSchemeStoreFolderName) : Folder;
}

bool TQxschemeStdStore::Exists(const std::string& name) { return FileExists(FullPath(name)); }

std::unique_ptr<TContainerIndexKeeper> TQxschemeStdStore::CreateKeeper() { return NewContainerKeeper(); }

std::unique_ptr<TContainerIndexKeeper> TQxschemeStdStore::OpenKeeper(const std::string& name) {
  auto keeper = NewContainerKeeper();
  keeper->LoadFromFile(FullPath(name));
  return keeper;
}

void TQxschemeStdStore::SaveKeeper(const std::string& name, TCustomIndexKeeper& keeper) {
  const std::string path = FullPath(name);
  const std::string folder = ExtractFilePath(path);
  if (!folder.empty() && !ForceDirectories(folder)) RaiseError("Не удалось создать папку " + folder);
  keeper.SaveToFile(path);
}

}  // namespace qx
