/*
 * Defines two plug-ins for designer sessions: one saves the open work and copies its files into a
 * named folder, the other ends the program. Each creates its action disabled, and SessionStarted
 * enables it once the session turns out to be a designer's. QuickSave depends on its order: the
 * name is asked and checked, everything open is saved, an old folder of that name is removed, and
 * only then are files copied from disk. Copying goes on after a failed file, and the relative
 * paths gathered in not_copied_ end up in one warning.
 */
#include "formdesigner/scenario/quick_save.h"

#include <string>

#include "controls/core/actions.h"
#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/startup.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/meta_manager.h"
#include "model/om/om_global.h"
#include "platform/ansi_text.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

const char kCategory[] = "Системные";
// The last entered name is stored under this store name; with another one the remembered name
// would no longer be found.
const char kQuickSaveStore[] = "TQuickSavePlugin";
const char kQuickSaveCaption[] = "Быстрое сохранение";
const char kSnapshotsFolder[] = "QuickSave";

// The entry of the folder whose name equals name without regard to case; the name itself when none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  // TDirectory counts from 1, hence the inclusive bound. Folders of the same name are passed over,
  // and of several files differing only in case the first listed wins.
  TDirectory listing(folder);
  for (int i = 1; i <= listing.Count(); ++i)
    if (listing.Items(i).Kind == kDirRecFile && AnsiSameText(listing.Items(i).Name, name))
      return PathCombine(folder, listing.Items(i).Name);
  return PathCombine(folder, name);
}

// The folder without its trailing delimiters, resolved through links; the text itself when it
// cannot be resolved.
std::string CanonicalFolder(const std::string& folder) {
  // Trailing slashes go so that paths can be compared as text and ExtractFileName finds a last
  // part: "/work/QuickSave/" becomes "/work/QuickSave". The size check keeps the root "/" from
  // becoming empty.
  std::string path = ExpandFileName(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Null for no session, for a session that is not a TClientSession and for one that is not a
// designer's, so callers need a single test.
TClientSession* DesignerSessionOf(TCoreCustomPlugin& plugin) {
  auto* session = dynamic_cast<TClientSession*>(plugin.Application()->Session());
  return session != nullptr && session->IsDesigner() ? session : nullptr;
}

}  // namespace

// --- TQuickSavePlugin ---

TQuickSavePlugin::TQuickSavePlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption(kQuickSaveCaption);
  Description = kQuickSaveCaption;
  Category = kCategory;
  ImageName = "filesave";
  action_ = TQXAction::CreateWithShortCut(this, kQuickSaveCaption, "filesave", ShortCut('S', {ssCtrl}),
                                          [this](TObject*) { QuickSave(); });
  action_->SetHint(Description);
  action_->SetCategory(kCategory);
  // The action stays off until SessionStarted finds a designer session.
  action_->SetEnabled(false);
  if (TClientApplication* app = GetClientApp()) app->AddActions({action_});
  // The target window is read from the action when the question is asked, not when the plug-in is
  // created. A target that is not a component gives the dialog a null owner.
  AskName = [this](const std::string& offered, std::string& name) {
    return ShowInputDialog("Сохранение сценария", offered, name, dynamic_cast<TComponent*>(action_->Target()),
                           kInputNotEmpty);
  };
  AskOverwrite = [](const std::string& target) {
    return Confirm("Перезапись", Format("Запись \"%s\" существует.\rПерезаписать ?", {target}));
  };
}

// The enabled state is set either way, so a session that is not a designer's also switches the
// action off.
void TQuickSavePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = DesignerSessionOf(*this);
  if (session != nullptr) session->ToolbarEmulator()->AddAction(action_);
  action_->SetEnabled(session != nullptr);
}

void TQuickSavePlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  action_->SetEnabled(false);
}

// The check runs on the trimmed text, while the error quotes the name as entered. A leading dot is
// refused, which covers "." and "..", names that would lead to the snapshots folder itself or its
// parent. An accepted " v1:2 " becomes "v1_2".
std::string TQuickSavePlugin::SnapshotFolderName(const std::string& name) {
  const std::string trimmed = Trim(name);
  if (trimmed.empty() || trimmed.front() == '.') RaiseError(Format("Недопустимое имя записи: \"%s\"", {name}));
  return ReplaceInvalidFileChars(trimmed, '_');
}

std::string TQuickSavePlugin::QuickSaveFolder() { return PathCombine(GetStartupDir(), kSnapshotsFolder); }

// The folder part of the relative path is created first, so "Meta/..." works in a fresh snapshot.
// A missing source counts as a failure and thus reaches the warning.
bool TQuickSavePlugin::CopyIntoSave(const std::string& source, const std::string& target,
                                    const std::string& relative_path) {
  const std::string dest = PathCombine(target, relative_path);
  const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(dest));
  if (!folder.empty() && !ForceDirectories(folder)) return false;
  return FileExists(source) && CopyFile(source, dest, false);
}

// Copies a folder tree. The target stays the same through the recursion while relative_path grows,
// so reported paths are relative to the snapshot. A failed entry does not stop the others; it only
// makes the result false.
bool TQuickSavePlugin::CopyFolderIntoSave(const std::string& source, const std::string& target,
                                          const std::string& relative_path) {
  if (!DirectoryExists(source)) return false;
  if (!ForceDirectories(PathCombine(target, relative_path))) return false;
  bool whole = true;
  TDirectory listing(source);
  for (int i = 1; i <= listing.Count(); ++i) {
    const TDirRec& entry = listing.Items(i);
    // Links are left out and not reported. Following them could lead outside the folder, or round
    // without end if a link points to an enclosing folder.
    if ((entry.Attr & faSymLink) != 0) continue;
    const std::string from = PathCombine(source, entry.Name);
    const std::string to = PathCombine(relative_path, entry.Name);
    const bool copied = entry.Kind == kDirRecFolder ? CopyFolderIntoSave(from, target, to)
                                                    : CopyIntoSave(from, target, to);
    if (!copied) {
      // A failure inside a subfolder is listed at each level it passes: first the file "sub/x",
      // then "sub" itself, because the inner call returned false.
      not_copied_.push_back(to);
      whole = false;
    }
  }
  return whole;
}

void TQuickSavePlugin::QuickSave() {
  TClientSession* session = DesignerSessionOf(*this);
  if (session == nullptr) return;
  TConfigStore store(kQuickSaveStore);
  const std::string offered = CellToStr(store.ReadValue("Name"));
  std::string name;
  if (!AskName(offered, name)) return;
  // Comes before the store is written and anything is saved: a refused name raises here and is not
  // remembered.
  const std::string folder_name = SnapshotFolderName(name);
  // The name is kept as typed, not as the folder name. It stays remembered even if the overwrite
  // is then declined.
  store.WriteValue("Name", StrCell(name));
  // The copies below read files from disk, so open work has to be written first. This has already
  // happened when the designer answers No to the overwrite.
  session->SaveAll();

  const std::string snapshots = QuickSaveFolder();
  if (!DirectoryExists(snapshots) && !ForceDirectories(snapshots))
    throw EInOutError(Format("Не удалось создать папку \"%s\"", {snapshots}), errno);
  const std::string target = PathCombine(snapshots, folder_name);
  if (DirectoryExists(target) || FileExists(target)) {
    if (!AskOverwrite(target)) return;
    // Only a snapshot of the folder is ever deleted, whatever the name resolved to.
    if (CanonicalFolder(ExtractFilePath(CanonicalFolder(target))) != CanonicalFolder(snapshots))
      RaiseError(Format("Недопустимое имя записи: \"%s\"", {name}));
    // The old entry is removed whole, so files that only the earlier snapshot had do not mix with
    // the new ones.
    RemoveFileOrDir(target);
  }
  if (!ForceDirectories(target)) throw EInOutError(Format("Не удалось создать папку \"%s\"", {target}), errno);

  // Cleared only now, so a run that was cancelled earlier leaves the list of the previous save in
  // place.
  not_copied_.clear();
  const std::string work = GetStartupDir();
  const auto copy = [&](const std::string& source, const std::string& relative_path) {
    if (!CopyIntoSave(source, target, relative_path)) not_copied_.push_back(relative_path);
  };
  copy(PathCombine(QXGlobalInfo().MetaPath(), kMetaLocalFile), std::string("Meta/") + kMetaLocalFile);
  // The source is found in any case, but the copy gets this lower-case name. If no file matches,
  // the copy fails and the name is listed.
  copy(FindNoCase(work, "scenario.qxr"), "scenario.qxr");
  copy(FindNoCase(work, "config.qxr"), "config.qxr");
  // The saved forms: every write of the form store reaches the disk before it returns.
  if (auto* forms = dynamic_cast<TFRConfManager*>(OMGlobal() != nullptr ? OMGlobal()->FormConfManager() : nullptr)) {
    copy(forms->StoreFile(), ExtractFileName(forms->StoreFile()));
    // The folder keeps its own last name inside the snapshot. CanonicalFolder is needed first,
    // since a trailing delimiter would make ExtractFileName return nothing.
    const std::string forms_folder = ExtractFileName(CanonicalFolder(forms->Folder()));
    // A form store without its folder is not treated as a failure; the folder is simply not part
    // of the snapshot.
    if (DirectoryExists(forms->Folder())) {
      // The result is not needed here: the call has itself added the entries that failed to
      // not_copied_.
      CopyFolderIntoSave(forms->Folder(), target, forms_folder);
    }
  }
  if (!not_copied_.empty()) {
    std::string list;
    for (const std::string& file : not_copied_) list += (list.empty() ? "" : "\n") + file;
    NotifyWarning("Не скопированы файлы:\n" + list, kQuickSaveCaption);
  }
}

// --- THaltAppPlugin ---

THaltAppPlugin::THaltAppPlugin(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  const char caption[] = "\"Вылет\" из приложения";
  SetCaption(caption);
  Description =
      "\"Вылет\" из приложения с потерей всего, что можно при этом потерять\r\nПереспрашивающего диалога не будет ";
  Category = kCategory;
  ImageName = "res>error";
  action_ = TQXAction::CreateWithShortCut(this, caption, ImageName, 0, [this](TObject*) { Halt(); });
  action_->SetHint(Description);
  action_->SetCategory(kCategory);
  action_->SetEnabled(false);
  // This plug-in is not tied to the client side, so the client application is asked for only
  // there. The action itself exists on either side.
  if (IsClientSide())
    if (TClientApplication* app = GetClientApp()) app->AddActions({action_});
}

void THaltAppPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  // Off the client side the session counts as null, which leaves the action disabled.
  auto* session = IsClientSide() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  const bool designer = session != nullptr && session->IsDesigner();
  if (designer) session->ToolbarEmulator()->AddAction(action_);
  action_->SetEnabled(designer);
}

void THaltAppPlugin::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  action_->SetEnabled(false);
}

// Exits with code 0 and does not return, so open work is neither saved nor asked about.
void THaltAppPlugin::Halt() { HaltProgram(0); }

// Registers the class only; a plug-in object takes its application in the constructor.
void QuickSaveInitialize() { RegisterPluginClass<TQuickSavePlugin>(); }
void HaltAppInitialize() { RegisterPluginClass<THaltAppPlugin>(); }

}  // namespace qx
