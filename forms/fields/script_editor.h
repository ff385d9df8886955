// The designer's editor of an owner's script files (a script button's, a script value source's):
// the files of the owner's script file system that have been opened, one text page each, written
// back into the file system when the owner's page applies. The owner sets FileSystem, Context and
// ClassId, loads the editor, then opens the file to show first with OpenFile.
//
// Nothing reaches the file system before ApplyChanges. A file that cannot be written shows "Не
// удалось сохранить \"%s\"" and the others are still written.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"

namespace qx {

class TContext;
class TQXMemo;
class TVFSCustom;

class TScriptEditor : public TQXPropPanelCustom {
  QX_CLASS(TScriptEditor, TQXPropPanelCustom)

public:
  explicit TScriptEditor(TComponent* owner);

  // Set by the owner before loading; not owned.
  TVFSCustom* FileSystem = nullptr;
  TContext* Context = nullptr;
  // The type the scripts belong to (completion); 0 for none.
  int32_t ClassId = 0;

  // Opens the file (the path in the file system's own form, compared with case): a file already
  // open is shown again without being read; a path that does not exist changes nothing.
  void OpenFile(std::string_view path);
  int32_t OpenCount() const { return static_cast<int32_t>(pages_.size()); }
  const std::string& OpenPath(int32_t index) const { return pages_.at(static_cast<size_t>(index)).first; }
  TQXMemo* Page(int32_t index) const { return pages_.at(static_cast<size_t>(index)).second; }
  // The page shown; nil while no file is open.
  TQXMemo* CurrentPage() const { return current_; }

  // Writes every open file back.
  bool ApplyChanges() override;

private:
  void ShowPage(TQXMemo* page);

  std::vector<std::pair<std::string, TQXMemo*>> pages_;  // the memos are the editor's components
  TQXMemo* current_ = nullptr;
};

}  // namespace qx
