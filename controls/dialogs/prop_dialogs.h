// Property pages and the dialog that hosts one.
//
// TQXPropPanelCustom: a panel with its own Ok, Apply and Cancel actions, so that it can live inside
// other dialogs (a tree-page dialog, a host dialog) or stand alone. Ok and Apply run ApplyChanges;
// every action then reaches OnAction. Caption and ImageName are what a host shows as its caption
// and icon; StoredControls the controls whose state a stored form keeps for the page.
//
// TQXListPropPanel: a page of a tool bar and a tree (whose column widths persist), the bar on one of
// four sides.
//
// TQXPropHostDialog: shows one property page as a dialog. The page is sized by the dialog while
// attached; the dialog's Ok, Apply and Cancel buttons run the page's actions, and the page's Ok and
// Cancel end the dialog. BeforeShow gives the page its own size modes back and loads its values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"

namespace qx {

class TQXPropPanelCustom : public TQXPanel {
  QX_CLASS(TQXPropPanelCustom, TQXPanel)

public:
  explicit TQXPropPanelCustom(TComponent* owner);

  TQXAction* OkAction() const { return ok_action_; }
  TQXAction* ApplyAction() const { return apply_action_; }
  TQXAction* CancelAction() const { return cancel_action_; }
  std::string Caption;
  std::string ImageName;
  std::function<void(TObject* sender, TQXCustomAction* action)> OnAction;
  // Not owned.
  std::vector<TControl*>& StoredControls() { return stored_controls_; }

  // Base: true.
  virtual bool ApplyChanges() { return true; }
  virtual bool LoadValues() { return true; }
  virtual void ActionExecute(TQXCustomAction* action);

  static bool DoLoadValues(TQXPropPanelCustom* panel) { return panel->LoadValues(); }
  static void ExecuteApply(TQXPropPanelCustom* panel) { panel->ApplyAction()->Execute(); }

private:
  TQXAction* ok_action_ = nullptr;
  TQXAction* apply_action_ = nullptr;
  TQXAction* cancel_action_ = nullptr;
  std::vector<TControl*> stored_controls_;
};

class TQXListPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TQXListPropPanel, TQXPropPanelCustom)

public:
  explicit TQXListPropPanel(TComponent* owner);

  TQXTree* Tree() const { return tree_; }
  TQXToolBar* ToolBar() const { return tool_bar_; }
  uint8_t ToolBarPlacement() const { return tool_bar_placement_; }
  // 0 left, 1 top, 2 right, 3 bottom.
  void SetToolBarPlacement(uint8_t placement);

private:
  TQXTree* tree_ = nullptr;
  TQXToolBar* tool_bar_ = nullptr;
  uint8_t tool_bar_placement_ = 0xFF;
};

class TQXPropHostDialog : public TQXCustomDialog {
  QX_CLASS(TQXPropHostDialog, TQXCustomDialog)

public:
  explicit TQXPropHostDialog(TComponent* owner);

  TQXPropPanelCustom* PropPanel() const { return prop_panel_; }
  // Replaces the hosted page (made by the caller with the dialog as owner) and attaches it.
  void SetPropPanel(TQXPropPanelCustom* page);
  TQXSpacer* Spacer() const { return spacer_; }
  void SetSpacerVisible(bool value);

  void BeforeShow() override;
  // Ok of the dialog's own (Ctrl+Enter) goes through the page's Ok, so that the page applies first.
  void ActionExecute(TQXCustomAction* action) override;

private:
  void PageAction(TQXCustomAction* action);

  bool from_page_ = false;

  uint8_t page_horz_mode_ = 0;
  uint8_t page_vert_mode_ = 0;
  TQXPropPanelCustom* prop_panel_ = nullptr;
  TQXSpacer* spacer_ = nullptr;
};

}  // namespace qx
