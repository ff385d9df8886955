/*
 * Runs a dialog with a single edit and hands the entered text back to the caller. Text carries the
 * value both ways: BeforeShow copies it into the edit, and Apply copies the edit back.
 */
#include "controls/dialogs/input_dialog.h"

#include <memory>

#include "controls/dialogs/message_box.h"

namespace qx {

TQXInputDialog::TQXInputDialog(TComponent* owner) : TQXPropDialog(owner) {
  // Opening a layout inside the page panel changes the current one, so the client column is
  // remembered and restored for descendants.
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, -1);
  edit_ = CreateEdit("", 0);
  edit_->TQXCustomPanel::SetVisible(true);
  edit_->OnChange = [this](TObject*) { UpdateOk(); };
  SetCurrentLayout(client);
  GetIconContainer()->SetImageName("edit");
  FitHeightToMinSize();
  SetFocusedControl(edit_);
}

void TQXInputDialog::SetInputKind(uint8_t kind) {
  input_kind_ = kind;
  UpdateOk();
}

void TQXInputDialog::UpdateOk() {
  // Kind 0 enables Ok even for an empty edit; kind 1 needs at least one character.
  OkAction()->SetEnabled(!(input_kind_ & kInputNotEmpty) || !edit_->Text()->Text().empty());
}

bool TQXInputDialog::Apply() {
  TQXPropDialog::Apply();
  Text = edit_->Text()->Text();
  return true;
}

void TQXInputDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  edit_->Text()->SetText(Text);
}

bool ShowInputDialog(const std::string& caption, const std::string& initial_text, std::string& text,
                     TComponent* target, uint8_t input_kind) {
  std::unique_ptr<TQXInputDialog> dialog;
  {
    // The dialog's constructor leaves its own layout current; the caller's comes back.
    TLayoutScope scope;
    dialog.reset(new TQXInputDialog(nullptr));
  }
  dialog->SetParent(MainWindow());
  dialog->GetCaptionContainer()->SetText(caption);
  dialog->SetInputKind(input_kind);
  dialog->SetTarget(target);
  // Must be set before Execute, since BeforeShow fills the edit from it.
  dialog->Text = initial_text;
  if (!dialog->Execute()) return false;
  text = dialog->Text;
  return true;
}

}  // namespace qx
