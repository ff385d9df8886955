// The designer's editor of an owner's script files (a script button's, a script value source's):
// on the left two tabs, the open files (their full paths) and the owner's script file system as a
// tree filled folder by folder as it is expanded; on the right one text page (TScriptTextPanel) per
// open file, or "Файл не выбран". The owner sets FileSystem, Context and ClassId, loads the editor,
// then opens the file to show first with OpenFile; its own apply writes the open files back.
//
// The file tree's commands: "Открыть файл" (also a double click or Enter), "Создать папку",
// "Создать файл", "Удалить" (after "Удалить файл \"%s\" ?"), "Скопировать" (the path to the
// clipboard), "Вставить" (the file whose path is on the clipboard into the selected folder). A
// new file or folder is named by one path component: a name with "\", "/" or ":", "." or ".." or
// no name at all is refused with "Недопустимое имя \"%s\"", so that it stays inside the selected
// folder.
//
// Nothing reaches the file system before ApplyChanges but new files (written empty), new folders,
// deletions and pasted files. A file that cannot be written shows "Не удалось сохранить \"%s\"" and
// the others are still written.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "forms/fields/script_text_panel.h"

namespace qx {

class TContext;
class TQXAction;
class TQXCustomTreeItem;
class TQXImagePanel;
class TQXPageControl;
class TQXPopupMenu;
class TQXTabControl;
class TQXTree;
class TVFSCustom;

class TScriptEditor : public TQXPropPanelCustom {
  QX_CLASS(TScriptEditor, TQXPropPanelCustom)

public:
  explicit TScriptEditor(TComponent* owner);

  // Set by the owner before loading; not owned.
  TVFSCustom* FileSystem = nullptr;
  TContext* Context = nullptr;
  // The type the scripts belong to (each page's class address); 0 for none.
  int32_t ClassId = 0;

  // Opens the file (the path in the file system's own form, compared with case): a file already
  // open is shown again without being read; a path that does not exist changes nothing.
  void OpenFile(std::string_view path);
  int32_t OpenCount() const { return static_cast<int32_t>(open_.size()); }
  const std::string& OpenPath(int32_t index) const { return open_.at(static_cast<size_t>(index)).path; }
  TScriptTextPanel* Page(int32_t index) const { return open_.at(static_cast<size_t>(index)).page; }
  // The page shown; nil while no open file is selected.
  TScriptTextPanel* CurrentPage() const { return current_; }

  TQXTabControl* Tabs() const { return tabs_; }
  TQXTree* OpenList() const { return open_list_; }
  TQXTree* FileTree() const { return file_tree_; }
  TQXPopupMenu* TreeMenu() const { return tree_menu_; }
  TQXImagePanel* NoFileLabel() const { return no_file_label_; }
  TQXAction* OpenAction() const { return open_action_; }
  TQXAction* NewFolderAction() const { return new_folder_action_; }
  TQXAction* NewFileAction() const { return new_file_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TQXAction* CopyAction() const { return copy_action_; }
  TQXAction* PasteAction() const { return paste_action_; }

  // The path of a file tree item: its text and its ancestors' joined with backslashes.
  std::string ItemPath(const TQXCustomTreeItem* item) const;
  // Lists the item's folder (nil: the top level) into its children.
  void FillFolder(TQXCustomTreeItem* item);
  void UpdateActions();
  void OpenSelected();
  void NewFile();
  void NewFolder();
  void DeleteItem();
  void CopyPath();
  void PasteFile();
  // Closes the open file of the path (its page freed); nothing when it is not open.
  void CloseFile(std::string_view path);

  bool LoadValues() override;
  // Writes every open file back.
  bool ApplyChanges() override;

private:
  struct TOpenFile {
    std::string path;
    TQXCustomTreeItem* item;
    TScriptTextPanel* page;
  };
  void ShowSelectedPage();
  void SetItemText(TQXCustomTreeItem* item, const std::string& name);
  // Adds the named child to the selected item after the file system made it, and selects it.
  void AddCreatedChild(const std::string& name);
  // A name typed for a new file or folder, checked to be one path component.
  static void CheckNewName(const std::string& name);

  TQXTabControl* tabs_ = nullptr;
  TQXTree* open_list_ = nullptr;
  TQXTree* file_tree_ = nullptr;
  TQXPopupMenu* tree_menu_ = nullptr;
  TQXPageControl* pages_ = nullptr;
  TQXImagePanel* no_file_label_ = nullptr;
  TQXAction* open_action_ = nullptr;
  TQXAction* new_folder_action_ = nullptr;
  TQXAction* new_file_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* copy_action_ = nullptr;
  TQXAction* paste_action_ = nullptr;
  std::vector<TOpenFile> open_;
  TScriptTextPanel* current_ = nullptr;
};

}  // namespace qx
