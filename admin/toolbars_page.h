// The tool-bar page of the application options ("Панели инструментов"): the user builds the
// session's bars on it, directly on the session's tool-bar manager (runtime/client/
// session_toolbars.h), so every change takes effect at once and the session stores the bars with
// its layout; nothing waits for Ok.
//
// The available tree lists every tool that may still go on a bar (a spacer always, an action tool
// while it stands on no bar) under its category path: the category ("[Без категории]" when empty)
// split at each backslash, each trimmed part an item of the level found by caption or made with
// "res>folder". The bar tree lists the chosen bar's links in order; the combo box the manager's
// bars in its order (each item's datum is the bar's index there).
//
// Main thread only; the page lives only while the session does (the options dialog is closed
// with the session).
#pragma once

#include <string>

#include "controls/dialogs/dialogs.h"
#include "runtime/client/app_options.h"

namespace qx {

class TQXAction;
class TQXCheckBox;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXEdit;
class TQXTree;
class TSCTBTool;
class TSCToolbar;
class TSCToolbarManager;
class TToolLink;

class TToolbarPropDialog : public TQXPropDialog {
  QX_CLASS(TToolbarPropDialog, TQXPropDialog)

public:
  explicit TToolbarPropDialog(TComponent* owner);

  TQXEdit* NameEdit() const { return name_; }
  TQXCheckBox* AutoHideCheck() const { return auto_hide_; }
  // The bar edited; set before showing.
  TSCToolbar* Toolbar = nullptr;

  void BeforeShow() override;
  bool Apply() override;

  // Modal over the application's main panel; answers whether the user confirmed.
  static bool Edit(TSCToolbar* toolbar);

private:
  TQXEdit* name_;
  TQXCheckBox* auto_hide_;
};

class TToolbarsPropPanel : public TAppOptPropPanelCustom {
  QX_CLASS(TToolbarsPropPanel, TAppOptPropPanelCustom)

public:
  explicit TToolbarsPropPanel(TComponent* owner);

  // While the application has a session.
  static bool IsAvailable();

  TSCToolbarManager* Manager() const { return manager_; }
  TQXTree* AvailableTree() const { return available_; }
  TQXTree* ToolbarTree() const { return bar_tree_; }
  TQXComboBox* ToolbarCombo() const { return combo_; }
  TQXAction* AddToBarAction() const { return add_tool_; }
  TQXAction* RemoveFromBarAction() const { return remove_tool_; }
  TQXAction* AddBarAction() const { return add_bar_; }
  TQXAction* EditBarAction() const { return edit_bar_; }
  TQXAction* DeleteBarAction() const { return delete_bar_; }

  // The tool an available item carries, the link a bar item carries; nil for others.
  static TSCTBTool* ItemTool(TQXCustomTreeItem* item);
  static TToolLink* ItemLink(TQXCustomTreeItem* item);
  // The bar chosen in the combo box; nil when none.
  TSCToolbar* ChosenToolbar() const;

  bool LoadValues() override;
  void FillAvailable();
  void FillCombo();
  void FillToolbarTree();
  void UpdateActions();

  void AddToBar();
  void RemoveFromBar();
  void AddToolbar();
  void EditToolbar();
  void DeleteToolbar();

private:
  // The item of the last part of the category path, made where missing.
  TQXCustomTreeItem* CategoryParent(const std::string& category);
  TQXCustomTreeItem* AddAvailableItem(TSCTBTool* tool);
  void ChooseIndex(int index);

  TSCToolbarManager* manager_ = nullptr;
  TQXTree* available_;
  TQXTree* bar_tree_;
  TQXComboBox* combo_;
  TQXAction* add_tool_;
  TQXAction* remove_tool_;
  TQXAction* add_bar_;
  TQXAction* edit_bar_;
  TQXAction* delete_bar_;
};

// The unit: the page registered.
void ToolbarsPageInitialize();

}  // namespace qx
