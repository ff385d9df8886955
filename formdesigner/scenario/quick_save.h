// The designer's quick save and emergency exit.
//
// TQuickSavePlugin (Ctrl+S) saves everything open and copies the scenario's state into a named
// snapshot folder "QuickSave\<name>" of the working folder: the local metadata image
// ("Meta\MetaLocal.xml", taken from the metadata folder), the scenario files "scenario.qxr" and
// "config.qxr" of the working folder (names compared without regard to case) and the designer's
// form store ("ScenarioDesigner.stg" with the folder "FormsDesigner"), each at its relative path.
// The name entered last is kept in the configuration store "TQuickSavePlugin", "Name", as typed;
// the folder's name is the trimmed name with each of " * / : < > ? \ | made "_". A name that is
// empty after trimming, is dots only or begins with "." is refused before anything changes, and an
// existing snapshot is deleted (after the designer agreed) only when it lies directly in
// "QuickSave". Files that could not be copied are listed in one warning.
//
// THaltAppPlugin ends the program at once: no question, no close of forms, no save, no end of the
// session; the program's units are finalized and the process exits (HaltProgram).
//
// Both commands work only in designer sessions. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;

class TQuickSavePlugin : public TCoreClientPlugin {
  QX_CLASS(TQuickSavePlugin, TCoreClientPlugin)

public:
  explicit TQuickSavePlugin(TCustomApplication* application);

  TQXAction* SaveAction() const { return action_; }

  // Enabled (and on the tool bars) in a designer session only.
  void SessionStarted() override;
  void SessionStopped() override;
  // The whole save; Cancel of the name or No to the overwrite ends it with nothing copied.
  void QuickSave();

  // The snapshot folder's name for an entered name; raises "Недопустимое имя записи: \"%s\"" for a
  // name empty after trimming, of dots only or beginning with ".".
  static std::string SnapshotFolderName(const std::string& name);
  // The folder "QuickSave" of the working folder.
  static std::string QuickSaveFolder();
  // The files the last QuickSave could not copy, relative paths; empty after a whole copy.
  const std::vector<std::string>& NotCopied() const { return not_copied_; }

  // The dialogs; tests replace them. AskName answers false on Cancel; AskOverwrite true on Yes.
  std::function<bool(const std::string& offered, std::string& name)> AskName;
  std::function<bool(const std::string& target)> AskOverwrite;

private:
  // Copies the file at source to the relative path inside target; false when it failed.
  bool CopyIntoSave(const std::string& source, const std::string& target, const std::string& relative_path);
  bool CopyFolderIntoSave(const std::string& source, const std::string& target, const std::string& relative_path);

  TQXAction* action_;
  std::vector<std::string> not_copied_;
};

class THaltAppPlugin : public TCoreNetworkPlugin {
  QX_CLASS(THaltAppPlugin, TCoreNetworkPlugin)

public:
  explicit THaltAppPlugin(TCustomApplication* application);

  TQXAction* HaltAction() const { return action_; }

  void SessionStarted() override;
  void SessionStopped() override;
  // HaltProgram(0): nothing after it runs.
  [[noreturn]] void Halt();

private:
  TQXAction* action_;
};

// The units "DP_QuickSave" and "DP_HaltApp": the plug-ins registered.
void QuickSaveInitialize();
void HaltAppInitialize();

}  // namespace qx
