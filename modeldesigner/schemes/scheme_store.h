// Scheme stores: where scheme documents (scheme_document.h) lie. TQxschemeStore is what the
// document, the editor and the actions call; TQxschemeStdStore keeps one ".qxs" file per scheme in
// a folder ("QXSсhema" under the start-up folder unless Folder names another).
//
// The keepers handed out are plain container-index keepers; the caller of NewKeeper and
// LoadScheme owns the one it gets.
#pragma once

#include <memory>
#include <string>

#include "model/meta/index_keeper.h"
#include "platform/object.h"

namespace qx {

// The default folder's name under the start-up folder (its fourth letter is the Cyrillic "с").
inline constexpr const char* kSchemeStoreFolderName = "QXSсhema";

// A scheme reference names a file of the store's own folder: a name without folder separators
// ("/" or "\\"), drive (":") or "..", not empty. Any other name is refused before the store reads
// or writes anything.
bool IsBareSchemeName(const std::string& name);

class TQxschemeStore : public TObject {
public:
  std::string Folder;  // empty: the store's default folder

  void SetFolder(const std::string& folder) { Folder = folder; }
  virtual std::string GetFolder() const { return Folder; }
  bool SchemeExists(const std::string& name) { return Exists(name); }
  std::unique_ptr<TContainerIndexKeeper> NewKeeper() { return CreateKeeper(); }
  std::unique_ptr<TContainerIndexKeeper> LoadScheme(const std::string& name) { return OpenKeeper(name); }
  // No store deletes schemes: false.
  virtual bool DeleteScheme(const std::string&) { return false; }
  void SaveScheme(const std::string& name, TCustomIndexKeeper& keeper) { SaveKeeper(name, keeper); }

protected:
  virtual bool Exists(const std::string& name) = 0;
  virtual std::unique_ptr<TContainerIndexKeeper> CreateKeeper() = 0;
  virtual std::unique_ptr<TContainerIndexKeeper> OpenKeeper(const std::string& name) = 0;
  virtual void SaveKeeper(const std::string& name, TCustomIndexKeeper& keeper) = 0;
};

class TQxschemeStdStore : public TQxschemeStore {
public:
  // A relative name joined to GetFolder(); an absolute one unchanged.
  std::string FullPath(const std::string& name) const;
  // Folder, or "QXSсhema" under the start-up folder when Folder is empty.
  std::string GetFolder() const override;

protected:
  bool Exists(const std::string& name) override;
  std::unique_ptr<TContainerIndexKeeper> CreateKeeper() override;
  // A missing file gives an empty keeper; a damaged one raises the object reader's error.
  std::unique_ptr<TContainerIndexKeeper> OpenKeeper(const std::string& name) override;
  // Creates the missing folders; the file is replaced whole.
  void SaveKeeper(const std::string& name, TCustomIndexKeeper& keeper) override;
};

}  // namespace qx
