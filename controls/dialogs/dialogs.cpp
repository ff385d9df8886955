/*
 * Builds the common dialog frame and turns a button press into a modal result. Each standard
 * button fires its action, which goes through ActionExecute to SetModalResult; ModalResultChanging
 * then applies the edits and, for a non-modal dialog, closes it. Construction depends on the
 * process-wide current layout: the base constructor leaves the client column current, and the
 * derived constructors here add their controls to it.
 */
#include "controls/dialogs/dialogs.h"

#include "foundation/cells/errors.h"

namespace qx {
namespace {

constexpr const char* kDialogCategory = "Диалог";

}  // namespace

// --- TQXCustomDialog ---

TQXCustomDialog::TQXCustomDialog(TComponent* owner) : TQXStoredForm(owner) {
  TQXLayout* outer = OpenLayout(this, lkColumn, 0, 0);
  client_layout_ = OpenSubLayout(lkColumn, 0, 0);
  // Without stepping back to the outer column, the button row would be nested inside the client
  // column instead of following it.
  SetCurrentLayout(outer);
  button_layout_ = OpenSubLayout(lkRow, -1, -1);
  button_layout_->SetVertSizeMode(1);
  button_layout_->AddRow();

  whats_this_button_ = Header()->AddButton("whatsthis", "Что это ?");
  whats_this_button_->SetVisible(false);

  auto execute = [this](TObject* sender) { ActionExecute(static_cast<TQXCustomAction*>(sender)); };
  ok_action_ = TQXAction::CreateCategorized(this, kDialogCategory, "Ок", "Подтвердить изменения и закрыть",
                                            "res>ok", execute);
  ok_action_->SetShortCut(ShortCut(VK_RETURN, {ssCtrl}));
  apply_action_ =
      TQXAction::CreateCategorized(this, kDialogCategory, "Применить", "Применить изменения", "res>apply", execute);
  cancel_action_ = TQXAction::CreateCategorized(this, kDialogCategory, "Отмена", "Отвергнуть изменения и закрыть",
                                                "res>cancel", execute);
  yes_action_ = TQXAction::CreateCategorized(this, kDialogCategory, "Да", "Согласиться", "res>ok", execute);
  no_action_ = TQXAction::CreateCategorized(this, kDialogCategory, "Нет", "Отвергнуть", "res>cancel", execute);

  // Buttons land in the button row because it is still the current layout here.
  auto button = [](TQXAction* action) {
    TQXButton* b = CreateButton(1, "", "", nullptr, "", 0);
    b->SetAction(action);
    return b;
  };
  ok_button_ = button(ok_action_);
  apply_button_ = button(apply_action_);
  cancel_button_ = button(cancel_action_);
  yes_button_ = button(yes_action_);
  no_button_ = button(no_action_);

  SetOption(poSizable, true);
  Behaviour |= kFormEscapeCloses;
  // The field starts with all five bits set, so this value (1 + 4 = 5) differs and gets past the
  // equality test in SetButtons, hiding Apply, Yes and No.
  SetButtons(kDialogOk | kDialogCancel);
  AddShortCutActions({ok_action_, no_action_, yes_action_, cancel_action_, apply_action_});
  SetCurrentLayout(client_layout_);
  SetPosition(2);
}

void TQXCustomDialog::SetButtons(uint8_t set) {
  if (set == buttons_) return;
  buttons_ = set;
  // Held until return, on the early exit too, so the visibility changes are made with the panel's
  // alignment suspended.
  TAlignSuspended suspended(ClientPanel());
  if (set == 0) {
    button_layout_->SetVisible(false);
    return;
  }
  button_layout_->SetVisible(true);
  const std::pair<TQXButton*, uint8_t> buttons[] = {{ok_button_, kDialogOk},
                                                    {apply_button_, kDialogApply},
                                                    {cancel_button_, kDialogCancel},
                                                    {yes_button_, kDialogYes},
                                                    {no_button_, kDialogNo}};
  for (const auto& [b, bit] : buttons) b->SetVisible((set & bit) != 0);
}

void TQXCustomDialog::ActionExecute(TQXCustomAction* action) {
  int32_t result = 0;
  if (action == ok_action_)
    result = 1;
  else if (action == apply_action_)
    result = kModalApply;
  else if (action == cancel_action_)
    result = 2;
  else if (action == yes_action_)
    result = 6;
  else if (action == no_action_)
    result = 7;
  // Zero means the action is none of the five, and the modal result is left alone.
  if (result != 0) SetModalResult(result);
}

// The base runs first and may alter result by reference, so the tests below see its value. An
// exception from DoApply skips Close, leaving a non-modal dialog open. Results 6, 7 and
// kModalApply never close it here.
void TQXCustomDialog::ModalResultChanging(int32_t& result) {
  TQXStoredForm::ModalResultChanging(result);
  if (result == 1 || result == kModalApply) DoApply(result == kModalApply);
  if ((result == 1 || result == 2) && !Modal()) Close();
}

void TQXCustomDialog::DoApply(bool apply_flag) {
  try {
    Apply();
  } catch (const EAbort&) {
    throw;  // the silent end stays silent
  } catch (const Exception& e) {
    RaiseError(e.Message());
  }
  // Reached only when Apply did not throw, so a failed apply does not reload the content.
  if (apply_flag) BeforeShow();
}

// --- TQXPropDialog ---

TQXSpacer* AddDialogSpacer(TQXCustomDialog* dialog) {
  SetCurrentLayout(dialog->OuterLayout());
  TQXSpacer* spacer = CreateSpacer(0);
  // The new spacer is appended after the client layout (0) and the button row (1); moving it to 1
  // pushes the row to 2.
  spacer->SetLayoutIndex(1);
  SetCurrentLayout(dialog->ClientLayout());
  return spacer;
}

TQXPropDialog::TQXPropDialog(TComponent* owner) : TQXCustomDialog(owner) {
  page_panel_ = CreateInLayout<TQXPanel>();
  page_panel_->SetFrameWidth(0);
  spacer_ = AddDialogSpacer(this);
}

// --- TQXCustomListDialog ---

TQXCustomListDialog::TQXCustomListDialog(TComponent* owner) : TQXCustomDialog(owner) {
  tool_bar_ = CreateToolBar(0, 0, -1);
  tree_ = CreateTree(false, "", 0);
  Header()->MaximizeButton()->SetVisible(true);
  StoredControls().push_back(tree_);
  SetFocusedControl(tree_);
}

}  // namespace qx
