/*
 * Passes Ok, Apply and Cancel between a property page and the dialog that hosts it. The dialog's
 * buttons take over the page's actions; the page applies its changes and reports through OnAction,
 * and the dialog answers by running its own Ok or Cancel. The flag from_page_ marks that return
 * trip, so that it does not start again at the page.
 */
#include "controls/dialogs/prop_dialogs.h"

namespace qx {

// --- TQXPropPanelCustom ---

TQXPropPanelCustom::TQXPropPanelCustom(TComponent* owner) : TQXPanel(owner) {
  // Goes through the virtual ActionExecute, so a descendant's override sees all three actions. The
  // cast relies on the sender being the action itself.
  auto execute = [this](TObject* sender) { ActionExecute(static_cast<TQXCustomAction*>(sender)); };
  ok_action_ = TQXAction::CreateCategorized(this, "", "Ок", "Применить изменения", "res>ok", execute);
  apply_action_ = TQXAction::CreateCategorized(this, "", "Применить", "Применить изменения", "res>apply", execute);
  cancel_action_ = TQXAction::CreateCategorized(this, "", "Отмена", "Отменить изменения", "res>cancel", execute);
}

void TQXPropPanelCustom::ActionExecute(TQXCustomAction* action) {
  // The changes are applied before OnAction runs, because the listener may end the dialog. Cancel
  // skips this step and only reaches OnAction.
  if (action == ok_action_ || action == apply_action_) ApplyChanges();
  if (OnAction) OnAction(this, action);
}

// --- TQXListPropPanel ---

TQXListPropPanel::TQXListPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 4);
  tool_bar_ = CreateToolBar(0, 0, 0);
  tree_ = CreateTree(false, "", 0);
  // The placement field starts at 0xFF, which equals no valid side, so this first call is not
  // dismissed as no change.
  SetToolBarPlacement(1);
  StoredControls().push_back(tree_);
}

void TQXListPropPanel::SetToolBarPlacement(uint8_t placement) {
  if (placement == tool_bar_placement_ || placement > 3) return;
  tool_bar_placement_ = placement;
  TQXLayout* own = OwnLayout();
  TQXLayout* bar = tool_bar_->OwnLayout();
  own->BeginUpdate();
  bar->BeginUpdate();
  // Ends both updates in reverse order on every way out, also when one of the setters throws.
  struct TEnd {
    TQXLayout* own;
    TQXLayout* bar;
    ~TEnd() {
      bar->EndUpdate();
      own->EndUpdate();
    }
  } end{own, bar};
  const bool sideways = placement == 0 || placement == 2;
  own->SetKind(sideways ? lkRow : lkColumn);
  tool_bar_->SetOrientation(sideways ? 1 : 0);
  // Kind and index together give the side: 3 makes a column with the bar second, so it sits below
  // the tree; 0 makes a row with the bar first, so it sits at the left.
  tool_bar_->SetLayoutIndex(placement <= 1 ? 0 : 1);
}

// --- TQXPropHostDialog ---

TQXPropHostDialog::TQXPropHostDialog(TComponent* owner) : TQXCustomDialog(owner) {
  spacer_ = AddDialogSpacer(this);
  Header()->MaximizeButton()->SetVisible(true);
  ClientLayout()->SetMargin(10);
}

void TQXPropHostDialog::SetSpacerVisible(bool value) { spacer_->SetVisible(value); }

void TQXPropHostDialog::SetPropPanel(TQXPropPanelCustom* page) {
  if (page == prop_panel_) return;
  if (prop_panel_ != nullptr) {
    std::erase(StoredControls(), prop_panel_);
    // Otherwise the old page's actions would still reach PageAction and act on the page now
    // attached.
    prop_panel_->OnAction = nullptr;
  }
  prop_panel_ = page;
  if (page == nullptr) return;
  StoredControls().push_back(page);
  // Must be read before the two calls that overwrite the modes: BeforeShow restores them from
  // here.
  page_horz_mode_ = page->HorzSizeMode();
  page_vert_mode_ = page->VertSizeMode();
  page->SetHorzSizeMode(2);
  page->SetVertSizeMode(2);
  page->SetParent(ClientPanel());
  page->SetLayout(ClientLayout());
  page->OnAction = [this](TObject*, TQXCustomAction* action) { PageAction(action); };
  // Caption and image are read once, so the page needs them set before it is attached.
  GetCaptionContainer()->SetText(page->Caption);
  GetIconContainer()->SetImageName(page->ImageName);
  OkButton()->SetAction(page->OkAction());
  ApplyButton()->SetAction(page->ApplyAction());
  CancelButton()->SetAction(page->CancelAction());
}

// Apply matches neither branch, so the dialog stays open after it.
void TQXPropHostDialog::PageAction(TQXCustomAction* action) {
  if (prop_panel_ == nullptr) return;
  const bool was = from_page_;
  from_page_ = true;
  // Puts back the earlier value rather than false, so a nested call does not clear the flag for
  // the outer one, and does so even after an exception.
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } restore{from_page_, was};
  if (action == prop_panel_->OkAction())
    OkAction()->Execute();
  else if (action == prop_panel_->CancelAction())
    CancelAction()->Execute();
}

void TQXPropHostDialog::ActionExecute(TQXCustomAction* action) {
  // The dialog's Ok first runs the page's Ok, which comes back here through PageAction with the
  // flag set and then falls through to the base. Without the flag the two would call each other
  // endlessly.
  if (action == OkAction() && prop_panel_ != nullptr && !from_page_) {
    prop_panel_->OkAction()->Execute();
    return;
  }
  TQXCustomDialog::ActionExecute(action);
}

void TQXPropHostDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  if (prop_panel_ == nullptr) return;
  prop_panel_->SetHorzSizeMode(page_horz_mode_);
  prop_panel_->SetVertSizeMode(page_vert_mode_);
  // Runs on each BeforeShow, so LoadValues has to cope with repeated calls.
  prop_panel_->LoadValues();
}

}  // namespace qx
