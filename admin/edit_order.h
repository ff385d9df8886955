// The edit chain of a form: the order in which its editable entities take the focus while a user
// edits (each entity's EditOrder among its siblings) and which of them stop the focus at all
// (EditStop). The designer edits both for a whole form in one dialog, a tree of the form's
// entities that lists an entity when it is editable or holds a listed one.
//
// Main thread only, in design mode.
#pragma once

#include <cstdint>

#include "controls/dialogs/dialogs.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TQXCustomTreeItem;
class TQXPopupMenu;

class TEditOrderDialog : public TQXCustomListDialog {
  QX_CLASS(TEditOrderDialog, TQXCustomListDialog)

public:
  explicit TEditOrderDialog(TComponent* owner);
  ~TEditOrderDialog() override;

  // The entity whose children are listed; not owned.
  TCustomScenarioEntity* RootEntity() const { return root_; }
  void SetRootEntity(TCustomScenarioEntity* root) { root_ = root; }

  TQXAction* MoveUpAction() const { return move_up_; }
  TQXAction* MoveDownAction() const { return move_down_; }
  TQXAction* ToggleStopAction() const { return toggle_stop_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }

  // The entity of the selected item; nil when none is selected.
  TCustomScenarioEntity* SelectedEntity() const;
  // The entity an item carries; nil for another item.
  static TCustomScenarioEntity* EntityOf(TQXCustomTreeItem* item);

  // The selected entity one place earlier (delta -1) or later (+1) among its siblings, within
  // 0 .. siblings - 1; then its level sorted by EditOrder and redrawn.
  void MoveSelected(int32_t delta);
  // The selected entity's EditStop toggled and its item redrawn.
  void ToggleStop();
  // The three actions enabled exactly while an item is selected.
  void UpdateActions();

  // The stored state, then the tree filled anew in child order.
  void BeforeShow() override;

private:
  void Fill();
  void TreeClicked(TObject* sender, intptr_t param);

  TCustomScenarioEntity* root_ = nullptr;
  TQXAction* move_up_;
  TQXAction* move_down_;
  TQXAction* toggle_stop_;
  TQXPopupMenu* menu_;
};

class TEditOrderPlugin : public TCoreClientPlugin {
  QX_CLASS(TEditOrderPlugin, TCoreClientPlugin)

public:
  explicit TEditOrderPlugin(TCustomApplication* application);

  TDesignAction* EditOrderAction() const { return action_; }

  void SessionStarted() override;
  // The dialog over the directory owner of the selection's current entity, modal, freed after.
  void Execute();

private:
  TDesignAction* action_;
};

class TEditOrderActionMapper : public TCustomActionMapper {
  QX_CLASS(TEditOrderActionMapper, TCustomActionMapper)

public:
  explicit TEditOrderActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // "EditOrder" for a current entity of the form designer that has a directory owner.
  void MapActions() override;
};

// The unit "DP_EditOrder": the plug-in and the mapper.
void EditOrderInitialize();

}  // namespace qx
