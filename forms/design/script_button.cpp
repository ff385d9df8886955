/*
 * Runs a script from the button's own file store on a click and gives it access to files and to
 * the button's data source. Loading fills the local store, and AfterLoad then adds a main script
 * if there is none. Execute reads the text, parses it and runs it, in that order. The script
 * context is shared by the runs and the editor, while what belongs to a single run sits in a
 * short-lived child of it.
 */
#include "forms/design/script_button.h"

#include <string_view>
#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "forms/fields/script_editor.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/file_utils.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "script/core/contexts.h"
#include "script/core/values.h"
#include "script/exec/script_exec.h"
#include "script/modules/ds_unit.h"
#include "script/modules/virtual_fs.h"
#include "script/parser/parser.h"

namespace qx {

const char* const kMainScriptPath = "\\main.qxl";

namespace {

constexpr const char* kScriptValue = "Script";

// What the DS module asks of the button's data source, handed to its client half: the server half
// runs the script for the user logged in on its seance.
class TScriptDataSource : public TObject, public IScriptDataSource {
public:
  explicit TScriptDataSource(TClDataSource* source) : source_(source) {}
  TValuePtr<> ExecScript(std::string_view script, TValue* param) override {
    // A script that expects a result cannot go on without a source, so this raises, whereas
    // Refresh quietly does nothing.
    if (source_ == nullptr) RaiseError("Нет источника данных");
    return source_->RunScript(std::string(script), param);
  }
  void Refresh(int32_t) override {
    if (source_ != nullptr) source_->Refresh();
  }

private:
  // Not owned; the adapter lives for a single Execute call.
  TClDataSource* source_;
};

}  // namespace

// --- TDScriptButton ---

TDScriptButton::TDScriptButton(TComponent* owner)
    : TDActionButton(owner),
      local_files_(std::make_unique<TVFSLocal>()),
      disk_files_(std::make_unique<TVFSFile>()),
      work_files_(std::make_unique<TVFSFile>(GetStartupDir())),
      file_system_(std::make_unique<TVFSRoot>()) {
  // The root receives plain pointers while the button keeps ownership, so each drive has to
  // outlive the root.
  file_system_->AddDrive("local", local_files_.get());
  file_system_->AddDrive("file", disk_files_.get());
  file_system_->AddDrive("work", work_files_.get());
}

TDScriptButton::~TDScriptButton() {
  // The root names the drives: it goes first, the context last.
  file_system_.reset();
  local_files_.reset();
  disk_files_.reset();
  work_files_.reset();
  script_context_.reset();
}

TContext* TDScriptButton::ScriptContext() {
  if (script_context_ == nullptr) script_context_ = CreateScriptContext();
  return script_context_.get();
}

void TDScriptButton::EnsureMainScript() {
  // Makes the call repeatable: both CreateVisual and AfterLoad use it, and an existing script is
  // not overwritten.
  if (local_files_->FileExists(kMainScriptPath)) return;
  TCellHolder empty(StrCell(""));
  local_files_->WriteFile(kMainScriptPath, empty.get());
}

void TDScriptButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetLook("Скрипт", "execution");
  // Skipped during loading because LoadFromMaker is about to supply the store's contents;
  // AfterLoad makes up for it.
  if (!IsLoading()) EnsureMainScript();
}

void TDScriptButton::AfterLoad() {
  TDActionButton::AfterLoad();
  EnsureMainScript();
}

void TDScriptButton::Execute() {
  TDActionButton::Execute();
  if (!InRunMode()) return;
  std::string text;
  {
    // The inner block frees the cell as soon as its text has been copied out, before parsing
    // starts.
    TCellHolder content = local_files_->ReadFile(kMainScriptPath);
    text = CellToStr(content.get());
  }
  TContext* root = ScriptContext();
  TValuePtr<> script;
  {
    // The parse context ends with this block, so what parsing puts there does not carry over into
    // the run; the parsed script outlives it.
    TContext parse_context(root);
    TFunctionParser parser;
    script = parser.Parse(&parse_context, text);
  }
  // Declared before run_context and so destroyed after it, also when the script raises: the
  // context refers to this stack object and must not outlast it.
  TScriptDataSource source(Source());
  TContext run_context(root);
  run_context.SetItem(kFileStoreItem, std::make_unique<TRefObj>(file_system_.get()), true);
  run_context.SetItem(kDataSourceItem, std::make_unique<TRefObj>(&source), true);
  TValuePtr<> result = ExecuteScript(&run_context, script.get(), text);
}

void TDScriptButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  PCell stored = TComponentSaver::ReadNamedValue(maker, kScriptValue);
  // With no stored value the local store is left as it is.
  if (stored == nullptr) return;
  // Validated before the store is touched, so an error here leaves the present files in place.
  ObjValidate(stored);
  local_files_->SetData(ObjCopy(stored));
}

void TDScriptButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  // Saves a copy of the whole local store, not just the main script. The "file" and "work" drives
  // are not saved with the form.
  TComponentSaver::WriteNamedValue(maker, kScriptValue, ObjCopy(local_files_->GetData()));
}

void TDScriptButton::ListPropPanels(std::vector<TClass>& panels) {
  TDActionButton::ListPropPanels(panels);
  panels.insert(panels.begin(), TScriptPropPanel::StaticClass());
}

// --- TScriptPropPanel ---

TScriptPropPanel::TScriptPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Скрипт";
  ImageName = "execution";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  editor_ = CreateInLayout<TScriptEditor>();
}

bool TScriptPropPanel::LoadValues() {
  if (!TSEPropPanel::LoadValues()) return false;
  auto* button = dynamic_cast<TDScriptButton*>(Entity());
  if (button == nullptr) return true;
  // The editor needs its file system, context and class before its own LoadValues. The first two
  // are borrowed from the button, which must therefore stay alive while the editor uses them.
  editor_->FileSystem = &button->FileSystem();
  editor_->Context = button->ScriptContext();
  TClDataSource* source = button->Source();
  const TOMTypeAddr* class_addr = source != nullptr ? source->ClassAddr() : nullptr;
  // Without a source or a class the editor gets 0.
  editor_->ClassId = class_addr != nullptr ? class_addr->IDT : 0;
  editor_->LoadValues();
  // The drive prefix and the path join to "local:\main.qxl".
  editor_->OpenFile(std::string("local:") + kMainScriptPath);
  return true;
}

bool TScriptPropPanel::ApplyChanges() {
  if (!TSEPropPanel::ApplyChanges()) return false;
  // The editor's own result is passed on, so a failed write-back is reported as a failed apply.
  return editor_->ApplyChanges();
}

void ScriptButtonInitialize() { EntityClasses()->RegisterClasses({TDScriptButton::StaticClass()}); }

}  // namespace qx
