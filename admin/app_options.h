// The application options and the list of the application's actions (units "AppOptions" and
// "ActionMan").
//
// TAppOptionsPlugin offers "Настройка приложения" (Ctrl+Alt+O) in the application's actions and on
// the session's tool bars; it opens one TAppOptionsDialog at a time: the action stays disabled while
// the dialog lives. The dialog holds one page of every class of AppOptionPanelClasses that declares
// itself available, in the registry's order; Ok and Apply apply every page.
//
// TActionListPropPanel "Список системных действий" (offered only in a designer's session) lists the
// application's actions grouped by category, one top-level item per category text (the first item
// of that caption; actions without a category under an item with an empty caption), with their
// shortcuts and hints; "Исполнить" runs the selected item's action with the item as its target.
// TActionManPlugin only brings the page in.
//
// Main thread only.
#pragma once

#include <string>

#include "controls/dialogs/tree_page_dialog.h"
#include "runtime/client/app_options.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TQXCustomAction;
class TQXCustomTreeItem;
class TQXPopupMenu;
class TQXTree;

class TAppOptionsDialog : public TQXTreePageDialog {
  QX_CLASS(TAppOptionsDialog, TQXTreePageDialog)

public:
  // The available pages at the top level of the page tree; size and place stored.
  explicit TAppOptionsDialog(TComponent* owner);
};

class TAppOptionsPlugin : public TCoreClientPlugin {
  QX_CLASS(TAppOptionsPlugin, TCoreClientPlugin)

public:
  // The options action in the application's actions.
  explicit TAppOptionsPlugin(TCustomApplication* application);
  ~TAppOptionsPlugin() override;

  TQXAction* OptionsAction() const { return options_; }
  // The open dialog; nil when none.
  TAppOptionsDialog* Dialog() const { return dialog_; }

  // The action on the session's tool bars.
  void SessionStarted() override;
  // A dialog owned by the plug-in in the main panel, next to the action's target, shown without
  // waiting; the action disabled while it lives. A failure before it shows frees it and passes on.
  void Execute();

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TQXAction* options_;
  TAppOptionsDialog* dialog_ = nullptr;
};

class TActionManPlugin : public TCoreClientPlugin {
  QX_CLASS(TActionManPlugin, TCoreClientPlugin)

public:
  explicit TActionManPlugin(TCustomApplication* application);
};

class TActionListPropPanel : public TAppOptPropPanelCustom {
  QX_CLASS(TActionListPropPanel, TAppOptPropPanelCustom)

public:
  explicit TActionListPropPanel(TComponent* owner);

  // Only while the application's session is a designer's.
  static bool IsAvailable();

  TQXTree* Tree() const { return tree_; }
  TQXAction* RunAction() const { return run_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }
  // The action an item carries; nil for a category item or none.
  static TQXCustomAction* ItemAction(TQXCustomTreeItem* item);

  // The tree filled anew from the application's actions and expanded.
  bool LoadValues() override;
  // Enabled exactly while the selected item carries an action.
  void UpdateActions();
  // The selected item's action run with the item as its target.
  void RunSelected();

private:
  TQXTree* tree_ = nullptr;
  TQXAction* run_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
};

// "AppOptions": the page registry made and the options plug-in registered; the finalization
// frees the registry.
void AppOptionsInitialize();
void AppOptionsFinalize();
// "ActionMan": the plug-in and the action-list page registered.
void ActionManInitialize();

}  // namespace qx
