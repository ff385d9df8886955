/*
 * Computes a value by running a script against a row of the data source, and gives the designer a
 * page to edit that script. The source keeps the text in script_ and, while it has a data source,
 * a context that also carries it; RefreshValue reads one row through the context and puts the
 * result into the value. The page copies the text into a virtual file for the editor and copies it
 * back only on apply.
 */
#include "views/fields/script_part.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "forms/design/script_button.h"
#include "forms/fields/script_editor.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/text/string_tools.h"
#include "model/atoms/atom_registry.h"
#include "runtime/datasource/ds_columns.h"
#include "script/core/contexts.h"
#include "script/exec/script_exec.h"
#include "script/modules/virtual_fs.h"

namespace qx {

namespace {

constexpr const char* kScriptValue = "Script";
constexpr int kAddressLength = 100;

std::string MainScriptFile() { return std::string("local:") + kMainScriptPath; }

}  // namespace

// --- TDPCalcExt ---

TDPCalcExt::TDPCalcExt(TComponent* owner) : TCustomDataPart(owner) {}

TDPCalcExt::~TDPCalcExt() { context_.reset(); }

void TDPCalcExt::SetScript(const std::string& text) {
  if (text == script_) return;
  script_ = text;
  if (context_ != nullptr) context_->SetScriptText(script_);
}

std::unique_ptr<TAtomVal> TDPCalcExt::CreateValue() { return std::make_unique<TAtomVal>(); }

void TDPCalcExt::GetText(std::string& text) {
  TAtomVal* value = GetValue();
  text = value != nullptr && value->Atom() != nullptr ? value->GetText() : std::string();
}

void TDPCalcExt::RefreshValue() {
  TAtomVal* value = Value();
  if (value == nullptr) return;
  TClDataSource* source = DataSource();
  // Stays null without a data source or context; the value then gets a null atom, which GetText
  // turns into empty text.
  PCell cell = nullptr;
  if (source != nullptr && context_ != nullptr)
    cell = source->ReadRowCell(*context_, CurrentRow() ? source->Selection().CurrentRow : Row());
  value->SetAtom(cell != nullptr ? CellToAtomValue(cell) : nullptr);
}

void TDPCalcExt::GetAddressText(std::string& text) {
  // Line breaks go before the cut, so they take up none of the limit: "a" and "b" on two lines
  // parted by CR LF give "ab".
  ShortenText(ReplaceAll(script_, "\r\n", ""), kAddressLength, 2, text);
}

void TDPCalcExt::DataSourceChanged(TClDataSource* old_source) {
  TCustomDataPart::DataSourceChanged(old_source);
  // The context was built for the old data source and cannot be carried over; without a new one
  // the script waits in script_.
  context_.reset();
  TClDataSource* source = DataSource();
  if (source != nullptr) {
    context_ = std::make_unique<TAttrSelectionContext>(source, nullptr);
    context_->SetScriptText(script_);
    context_->SetKind(ListMode() ? 1 : 0);
  }
  if (TSignalConnections* connections = GetConnections()) {
    // Disconnecting first keeps a change of data source from leaving the old signal connected;
    // with no data source it is all that happens.
    connections->DisconnectMethod(SignalMethod<&TDPCalcExt::HandleSelectionChanged>(this));
    if (source != nullptr)
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPCalcExt::HandleSelectionChanged>(this));
  }
}

void TDPCalcExt::HandleSelectionChanged(TObject*, intptr_t) { DoChanged(); }

void TDPCalcExt::ListModeChanged() {
  if (context_ != nullptr) context_->SetKind(ListMode() ? 1 : 0);
}

void TDPCalcExt::Activate() {
  TCustomDataPart::Activate();
  ListModeChanged();
}

void TDPCalcExt::Initialize() {
  TCustomDataPart::Initialize();
  // LoadFromMaker sets script_ without telling the context, so one created earlier gets the loaded
  // text here.
  if (context_ != nullptr) context_->SetScriptText(script_);
}

void TDPCalcExt::SaveToMaker(TObjMaker& maker) {
  TCustomDataPart::SaveToMaker(maker);
  if (!script_.empty()) TComponentSaver::WriteNamedValue(maker, kScriptValue, StrCell(script_));
}

void TDPCalcExt::LoadFromMaker(TObjMaker& maker) {
  TCustomDataPart::LoadFromMaker(maker);
  PCell stored = TComponentSaver::ReadNamedValue(maker, kScriptValue);
  script_ = stored != nullptr ? CellToStr(stored) : std::string();
}

TClass TDPCalcExt::GetPropPanelClass(TClass) { return TDPCalcExtPropPanel::StaticClass(); }

// --- TDPCalcExtPropPanel ---

TDPCalcExtPropPanel::TDPCalcExtPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  SetShowEditOptions(false);
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  editor_ = CreateInLayout<TScriptEditor>();
}

TDPCalcExtPropPanel::~TDPCalcExtPropPanel() { FreeFiles(); }

void TDPCalcExtPropPanel::FreeFiles() {
  // The editor holds plain pointers to these objects, so it lets go of them before they are freed.
  // LoadValues also calls this on a first load, when there is nothing to free.
  editor_->FileSystem = nullptr;
  editor_->Context = nullptr;
  // The root names the store: it goes first.
  root_.reset();
  store_.reset();
  context_.reset();
}

bool TDPCalcExtPropPanel::LoadValues() {
  if (!TDataPartPropPanel::LoadValues()) return false;
  auto* part = dynamic_cast<TDPCalcExt*>(DataPart());
  FreeFiles();
  if (part == nullptr) return true;
  context_ = CreateScriptContext();
  store_ = std::make_unique<TVFSLocal>();
  root_ = std::make_unique<TVFSRoot>();
  root_->AddDrive("local", store_.get());
  {
    TCellHolder text(StrCell(part->Script()));
    root_->WriteFile(MainScriptFile(), text.get());
  }
  TClDataSource* source = part->DataSource();
  const TOMTypeAddr* class_addr = source != nullptr ? source->ClassAddr() : nullptr;
  editor_->ClassId = class_addr != nullptr ? class_addr->IDT : 0;
  // Context and files are in place before the editor loads and opens the script; FreeFiles has
  // cleared those of the previous load.
  editor_->Context = context_.get();
  editor_->FileSystem = root_.get();
  editor_->LoadValues();
  editor_->OpenFile(MainScriptFile());
  // A page loaded again shows the file it opened before without reading it: it takes the script
  // of this load.
  if (editor_->CurrentPage() != nullptr) editor_->CurrentPage()->SetTextSilently(part->Script());
  return true;
}

bool TDPCalcExtPropPanel::ApplyChanges() {
  if (!TDataPartPropPanel::ApplyChanges()) return false;
  auto* part = dynamic_cast<TDPCalcExt*>(DataPart());
  if (part == nullptr || root_ == nullptr) return true;
  // The text read back below is the file's, so the editor's changes must be in it first; a refusal
  // here leaves the part's script unchanged.
  if (!editor_->ApplyChanges()) return false;
  {
    TCellHolder text = root_->ReadFile(MainScriptFile());
    part->SetScript(CellToStr(text.get()));
  }
  editor_->Context = nullptr;
  context_.reset();
  return true;
}

void CalcExtPartInitialize() { RegisterDataPartClass<TDPCalcExt>(); }

}  // namespace qx
