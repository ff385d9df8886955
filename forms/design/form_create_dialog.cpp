/*
 * Builds the dialog that asks for a form's name, type and kind and creates the form in OwnerType.
 * The constructor fills two combos from constant tables, LoadState brings back the last item
 * indexes, and BeforeShow lets the caller's presets override them. Apply turns the selected items
 * into type and kind codes and leaves the new form's address in FormAddr. OwnerType must be set
 * before the dialog is confirmed.
 */
#include "forms/design/form_create_dialog.h"

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/entity_captions.h"

namespace qx {

namespace {

const char kTypeValue[] = "Type";
const char kKindValue[] = "Kind";

struct TFormChoice {
  const char* Caption;
  const char* Image;
  uint8_t Data;
};

// The saved state holds a row's position while Apply passes its Data, and the two differ:
// "Конструкторская" is stored as index 1 but creates a form of type 5. Reordering the rows changes
// what a stored index selects.
const TFormChoice kTypes[] = {
    {"Форма данных", "edit", 1},      {"Конструкторская", "classes", 5},
    {"Отчетная", "printer", 2},       {"Рабочий стол", "desktop", 3},
    {"Конструкторский рабочий стол", "desktop", 4},
};
const TFormChoice kKinds[] = {{"Объектная", "form:object", 1}, {"Списковая", "form:scroll", 2}};

void RestoreIndex(TConfigStore& store, const char* name, TQXComboBox* box) {
  PCell cell = store.ReadValue(name);
  if (cell == nullptr) return;
  const int32_t index = CellToInt(cell);
  // -1 means no selection and is accepted. An index beyond the current items is ignored: with five
  // types, -1 to 4 are applied.
  if (index >= -1 && index < box->GetItems()->Count()) box->SetItemIndex(index);
}

}  // namespace

TFormCreateDialog::TFormCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Создание формы");
  GetIconContainer()->SetImageName("form::::new");
  StoreState = true;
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

// Saved here because a virtual call made from the base destructor would no longer reach this
// class's SaveState.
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
  if (PresetType != 0) type_box_->SelectByData(PresetType);
  if (PresetKind != 0) kind_box_->SelectByData(PresetKind);
  type_box_->SetDropDownEnabled(TypeChangeable);
  kind_box_->SetDropDownEnabled(KindChangeable);
}

bool TFormCreateDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  // Cleared first, so an attempt that raises leaves no address from an earlier one.
  FormAddr.reset();
  if (OwnerType == nullptr) RaiseError("Не указан класс формы");
  const auto type = static_cast<uint8_t>(type_box_->SelectedItem() != nullptr ? type_box_->GetSelectedData() : 0);
  const auto kind = static_cast<uint8_t>(kind_box_->SelectedItem() != nullptr ? kind_box_->GetSelectedData() : 0);
  FormAddr = CreateClassForm(*OwnerType, name_edit_->Text()->Text(), type, kind);
  return true;
}

}  // namespace qx
