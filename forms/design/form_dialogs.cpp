/*
 * Implements three dialogs that create, rename and export a form. Each one builds its fields in
 * the constructor, sets them in BeforeShow and does its work in Apply, which goes on only when the
 * inherited Apply agrees. Problems are raised as errors, while false only passes on the inherited
 * refusal. The rename and export dialogs work on a form address that has to be set before they are
 * shown.
 */
#include "forms/design/form_dialogs.h"

#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_export.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/files.h"
#include "platform/ui/file_dialogs.h"

namespace qx {

namespace {

const char kTypeValue[] = "Type";
const char kKindValue[] = "Kind";

struct TFormChoice {
  const char* Caption;
  const char* Image;
  uint8_t Data;
};

// The order matters: the choice kept per user is an index into this table, so moving an entry
// changes what a kept index selects. Presets go by Data instead. A kept 1 selects
// "Конструкторская", and so does PresetType 5.
const TFormChoice kTypes[] = {
    {"Форма данных", "edit", 1},      {"Конструкторская", "classes", 5},
    {"Отчетная", "printer", 2},       {"Рабочий стол", "desktop", 3},
    {"Конструкторский рабочий стол", "desktop", 4},
};
const char kFormFilter[] = "Формы (*.qxf)|*.qxf|Все Файлы|*.*";

const TFormChoice kKinds[] = {{"Объектная", "form:object", 1}, {"Списковая", "form:scroll", 2}};

// A missing value or an index outside the box leaves the box as it is, so a kept index can't go
// past a table that has become shorter. With the five types, -1 (nothing selected) to 4 are
// accepted and 5 is ignored.
void RestoreIndex(TConfigStore& store, const char* name, TQXComboBox* box) {
  PCell cell = store.ReadValue(name);
  if (cell == nullptr) return;
  const int32_t index = CellToInt(cell);
  if (index >= -1 && index < box->GetItems()->Count()) box->SetItemIndex(index);
}

// Best effort after a failed rename: the entries an override wrote for the form are deleted again.
void DropOverride(const TOMFormAddr& form_addr) {
  try {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateFor(form_addr);
    // The failure may have come before an override existed; then there is nothing to cancel.
    if (modifier->IsOverridden) modifier->CancelOverride();
  } catch (const std::exception&) {
    // the rename's own error is the one to report
  }
}

}  // namespace

TFormCreateDialog::TFormCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Создание формы");
  GetIconContainer()->SetImageName("form::::new");
  StoreState = true;
  // The layout current now is set back once the fields are placed in the column opened next.
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  name_edit_ = CreateEdit("Название", 1);
  type_box_ = CreateComboBox("Тип", 1, nullptr);
  for (const TFormChoice& choice : kTypes) type_box_->AddItem(choice.Caption, choice.Image, choice.Data);
  kind_box_ = CreateComboBox("Вид формы", 1, nullptr);
  for (const TFormChoice& choice : kKinds) kind_box_->AddItem(choice.Caption, choice.Image, choice.Data);
  SetCurrentLayout(client);
  FitHeightToMinSize();
  SetFocusedControl(name_edit_);
}

// This has to run here: during the base destructor a virtual call no longer reaches this class's
// SaveState, and the two indexes would not be written.
TFormCreateDialog::~TFormCreateDialog() { SaveStateOnce(); }

void TFormCreateDialog::LoadState(TConfigStore& store) {
  TQXPropDialog::LoadState(store);
  RestoreIndex(store, kTypeValue, type_box_);
  RestoreIndex(store, kKindValue, kind_box_);
}

void TFormCreateDialog::SaveState(TConfigStore& store) {
  TQXPropDialog::SaveState(store);
  store.WriteValue(kTypeValue, IntCell(type_box_->GetItemIndex()));
  store.WriteValue(kKindValue, IntCell(kind_box_->GetItemIndex()));
}

void TFormCreateDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  // A preset replaces the restored choice, and SaveState later keeps it too, since it reads the
  // boxes.
  if (PresetType != 0) type_box_->SelectByData(PresetType);
  if (PresetKind != 0) kind_box_->SelectByData(PresetKind);
  type_box_->SetDropDownEnabled(TypeChangeable);
  kind_box_->SetDropDownEnabled(KindChangeable);
}

bool TFormCreateDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  // The earlier result goes first, so FormAddr stays nil when a step below raises.
  FormAddr.reset();
  if (OwnerType == nullptr) RaiseError("Не указан класс формы");
  // No table entry has 0 as its Data, so 0 means nothing is selected; CreateClassForm receives it
  // unchanged.
  const auto type = static_cast<uint8_t>(type_box_->SelectedItem() != nullptr ? type_box_->GetSelectedData() : 0);
  const auto kind = static_cast<uint8_t>(kind_box_->SelectedItem() != nullptr ? kind_box_->GetSelectedData() : 0);
  FormAddr = CreateClassForm(*OwnerType, name_edit_->Text()->Text(), type, kind);
  return true;
}

// --- TOMFormPropsDialog ---

TOMFormPropsDialog::TOMFormPropsDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства формы");
  GetIconContainer()->SetImageName("form::::view");
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  name_edit_ = CreateEdit("Имя", 1);
  guid_edit_ = CreateEdit("UID", 1);
  guid_edit_->SetOption(poReadOnly, true);
  SetCurrentLayout(client);
  FitHeightToMinSize();
  SetFocusedControl(name_edit_);
}

void TOMFormPropsDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  // A form that isn't found only leaves both fields empty here; Apply raises the error.
  TOMForm* form = form_addr_ != nullptr && OMGlobal() != nullptr ? OMGlobal()->FormByAddr(*form_addr_) : nullptr;
  name_edit_->Text()->SetText(form != nullptr && form->Decl() != nullptr ? form->Decl()->Name : "");
  guid_edit_->Text()->SetText(form != nullptr ? GUIDToHex(form->FormGUID) : "");
}

bool TOMFormPropsDialog::Apply() {
  TOMForm* form = form_addr_ != nullptr ? OMGlobal()->FormByAddr(*form_addr_) : nullptr;
  if (form == nullptr) RaiseError("Форма не найдена");
  // Read once before the override, because the error path must know how the form stood at the
  // start.
  const bool inherited = form->IsInherited();
  // Asked before anything is written, so declining leaves the form inherited.
  if (inherited && !Confirm("Применение изменений", "Форма унаследована. Переопределить?", this)) Abort();
  if (!TQXPropDialog::Apply()) return false;
  try {
    // The override comes before the modifier is created, so that the new name goes into the form's
    // own declaration and not the ancestor's.
    if (inherited) form->SetOverridden(true);
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateFor(*form_addr_);
    modifier->Decl.Name = name_edit_->Text()->Text();
    modifier->Apply();
  } catch (...) {
    // An override made here for the rename goes with it: the form stays inherited.
    if (inherited) DropOverride(*form_addr_);
    // DropOverride swallows its own standard exceptions, so the error passed on is the one that
    // stopped the rename. A form already overridden when Apply began keeps its override.
    throw;
  }
  return true;
}

// --- TFormExportDialog ---

TFormExportDialog::TFormExportDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Экспорт формы");
  GetIconContainer()->SetImageName("form::::arrows\\place");
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  form_edit_ = CreateEdit("Форма", 1);
  form_edit_->SetOption(poReadOnly, true);
  file_field_ = CreateDataField("view", "Имя файла формы", 1, [this](TObject*) { ChooseFile(); });
  SetCurrentLayout(client);
  FitHeightToMinSize();
  SetFocusedControl(file_field_);
}

void TFormExportDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  const std::string caption = form_addr_ != nullptr ? GetEntityCaption(form_addr_.get()) : std::string();
  form_edit_->Text()->SetText(caption);
  // The caption becomes a usable file name: "A/B" is proposed as "A_B.qxf".
  file_field_->Text()->SetText(ReplaceInvalidFileChars(caption, '_') + ".qxf");
}

void TFormExportDialog::ChooseFile() {
  TOpenDialog dialog;
  dialog.Title = "Укажите файл или папку для экспорта формы";
  dialog.Filter = kFormFilter;
  dialog.FileName = file_field_->Text()->Text();
  dialog.Options = kOpenEnableSizing;
  // Cancelling keeps the name in the field. The choice is only text there until Apply reads it.
  if (dialog.Execute()) file_field_->Text()->SetText(dialog.FileName);
}

bool TFormExportDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  if (form_addr_ == nullptr) RaiseError("Форма не найдена");
  std::string name = file_field_->Text()->Text();
  // Only a name without an extension gets one: "order" becomes "order.qxf", while "order.txt"
  // stays. This comes before the path is expanded, so the export and the notice use the same final
  // name.
  if (ExtractFileExt(name).empty()) name += ".qxf";
  name = ExpandStartupPath(name);
  ExportForm(*form_addr_, name);
  ShowNotification(name, "Форма экспортирована в файл", "res>info");
  return true;
}

}  // namespace qx
