// The script button (unit "DP_ScriptButton"): clicked in run mode it runs the script "\main.qxl"
// of its own in-memory file store. The script sees the button's files through the item
// "filestore", a file system of three drives: "local" (the button's store, saved with the form as
// the named value "Script", every file of it), "file" (the disk) and "work" (the disk under the
// start-up folder: a path that leaves that folder, as "work:..\..\x", is refused with "Ошибка в
// имени пути" before anything is read). Through "datasource" it reaches the button's data source:
// its scripts on the server half (DS::SCRIPTEXEC) run there for the user the session logged in,
// and DS::UPDATE shows the source's new page.
//
// A new button holds an empty "\main.qxl", and a click on it runs nothing. Parse and script errors
// reach the caller after the run's contexts are freed. TScriptPropPanel edits the files in the
// script editor and writes them back when it applies.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/design/action_buttons.h"

namespace qx {

class TContext;
class TScriptEditor;
class TVFSFile;
class TVFSLocal;
class TVFSRoot;

// "\main.qxl": the script a click runs, on the "local" drive.
extern const char* const kMainScriptPath;

class TDScriptButton : public TDActionButton {
  QX_CLASS(TDScriptButton, TDActionButton)

public:
  // The three drives and the root over them.
  explicit TDScriptButton(TComponent* owner);
  ~TDScriptButton() override;

  TVFSLocal& LocalFiles() const { return *local_files_; }
  TVFSRoot& FileSystem() const { return *file_system_; }
  TVFSFile& WorkFiles() const { return *work_files_; }
  // The root context of the button's scripts, made on first use; it lives as long as the button.
  TContext* ScriptContext();
  // An empty "\main.qxl" on the "local" drive unless there is one.
  void EnsureMainScript();

  // Run mode: "\main.qxl" parsed in a child of the script context and run in another child that
  // holds "filestore" and "datasource".
  void Execute() override;
  // "Скрипт", image "execution"; the main script ensured unless loading.
  void CreateVisual() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // TScriptPropPanel first, then the inherited pages.
  void ListPropPanels(std::vector<TClass>& panels) override;

private:
  std::unique_ptr<TVFSLocal> local_files_;
  std::unique_ptr<TVFSFile> disk_files_;
  std::unique_ptr<TVFSFile> work_files_;
  std::unique_ptr<TVFSRoot> file_system_;
  std::unique_ptr<TContext> script_context_;
};

// "Скрипт": the script editor over the button's file system and script context, "local:\main.qxl"
// opened; applying writes the open files back into the button's file system.
class TScriptPropPanel : public TSEPropPanel {
  QX_CLASS(TScriptPropPanel, TSEPropPanel)

public:
  explicit TScriptPropPanel(TComponent* owner);
  TScriptEditor* Editor() const { return editor_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TScriptEditor* editor_ = nullptr;
};

// The unit "DP_ScriptButton": the button's entity class.
void ScriptButtonInitialize();

}  // namespace qx
