// The dialog classes every dialog of the system derives from.
//
// TQXCustomDialog: a stored form with a client column for its content and a row of standard
// buttons below (Ok, Apply, Cancel, Yes, No, pushed to the right by a stretching filler), each
// bound to an action of category "Диалог" that sets its modal result: 1 Ok (also Ctrl+Enter
// anywhere in the dialog), 20 Apply, 2 Cancel, 6 Yes, 7 No. Ok and Apply run Apply first; Apply
// keeps the dialog open and reloads its content through BeforeShow. Ok and Cancel close a dialog
// that is not running modally. Escape gives 2. The constructor leaves the client column current
// (layout_builder.h), so a descendant's constructor goes straight on creating controls into it.
//
// TQXPropDialog adds an empty page panel in the client column and a spacer above the button row;
// TQXCustomListDialog a tool bar and a tree whose column widths persist.
#pragma once

#include <cstdint>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/stored_form.h"

namespace qx {

// Button set bits.
constexpr uint8_t kDialogOk = 1;
constexpr uint8_t kDialogApply = 2;
constexpr uint8_t kDialogCancel = 4;
constexpr uint8_t kDialogYes = 8;
constexpr uint8_t kDialogNo = 16;

class TQXCustomDialog : public TQXStoredForm {
  QX_CLASS(TQXCustomDialog, TQXStoredForm)

public:
  explicit TQXCustomDialog(TComponent* owner);

  TQXButton* OkButton() const { return ok_button_; }
  TQXButton* ApplyButton() const { return apply_button_; }
  TQXButton* CancelButton() const { return cancel_button_; }
  TQXButton* YesButton() const { return yes_button_; }
  TQXButton* NoButton() const { return no_button_; }
  TQXLayout* ClientLayout() const { return client_layout_; }
  TQXLayout* ButtonLayout() const { return button_layout_; }
  // The column holding the client layout and the button row.
  TQXLayout* OuterLayout() const { return static_cast<TQXLayout*>(client_layout_->Parent()); }
  TQXAction* OkAction() const { return ok_action_; }
  TQXAction* NoAction() const { return no_action_; }
  TQXAction* YesAction() const { return yes_action_; }
  TQXAction* CancelAction() const { return cancel_action_; }
  TQXAction* ApplyAction() const { return apply_action_; }
  // Hidden; its click does nothing.
  TQXButton* WhatsThisButton() const { return whats_this_button_; }

  uint8_t Buttons() const { return buttons_; }
  // Shows the buttons of the set; 0 hides the whole row.
  void SetButtons(uint8_t set);
  // Runs Apply; an error of the platform's exception class comes back as the system's error with
  // the same message, the silent abort (EAbort) as it was. With apply_flag BeforeShow runs again.
  void DoApply(bool apply_flag);

  // Base: true, nothing else.
  virtual bool Apply() { return true; }
  // Sets the action's modal result.
  virtual void ActionExecute(TQXCustomAction* action);

  void ModalResultChanging(int32_t& result) override;

private:
  TQXButton* ok_button_ = nullptr;
  TQXButton* apply_button_ = nullptr;
  TQXButton* cancel_button_ = nullptr;
  TQXButton* yes_button_ = nullptr;
  TQXButton* no_button_ = nullptr;
  TQXLayout* client_layout_ = nullptr;
  TQXLayout* button_layout_ = nullptr;
  uint8_t buttons_ = kDialogOk | kDialogApply | kDialogCancel | kDialogYes | kDialogNo;
  TQXAction* ok_action_ = nullptr;
  TQXAction* no_action_ = nullptr;
  TQXAction* yes_action_ = nullptr;
  TQXAction* cancel_action_ = nullptr;
  TQXAction* apply_action_ = nullptr;
  TQXButton* whats_this_button_ = nullptr;
};

class TQXPropDialog : public TQXCustomDialog {
  QX_CLASS(TQXPropDialog, TQXCustomDialog)

public:
  explicit TQXPropDialog(TComponent* owner);
  TQXPanel* PagePanel() const { return page_panel_; }
  TQXSpacer* Spacer() const { return spacer_; }

private:
  TQXPanel* page_panel_ = nullptr;
  TQXSpacer* spacer_ = nullptr;
};

class TQXCustomListDialog : public TQXCustomDialog {
  QX_CLASS(TQXCustomListDialog, TQXCustomDialog)

public:
  explicit TQXCustomListDialog(TComponent* owner);
  TQXTree* Tree() const { return tree_; }
  TQXToolBar* ToolBar() const { return tool_bar_; }

private:
  TQXTree* tree_ = nullptr;
  TQXToolBar* tool_bar_ = nullptr;
};

// A spacer of style 0 put at position 1 of the dialog's outer column (between the client layout
// and the button row); the client layout stays current.
TQXSpacer* AddDialogSpacer(TQXCustomDialog* dialog);

}  // namespace qx
