// The statistics window: the designer's action "Статистика" (Ctrl+Alt+C) opens TQXStatisticDialog,
// which shows the storage engine's traced values (GlobalTracedValues) as a two-column tree,
// "Параметр" and "Значение", rebuilt every 1000 ms. The rebuild locks painting and keeps the
// selection by row position, so a selected row stays selected while the number of rows does not
// shrink below it. The window is owned by the client session and shown without waiting.
//
// Main thread: the timer runs on the main thread's message loop.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/dialogs/stored_form.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TQXTree;
class TTimer;
class TTracedValueGroup;

// The tree filled anew from the group: one row per item, a group's items below its row, a value's
// text in column 1. The positions (in the shown rows) of the selected rows are selected again.
void FillStatisticTree(TQXTree& tree, const TTracedValueGroup& group);

class TQXStatisticDialog : public TQXStoredForm {
  QX_CLASS(TQXStatisticDialog, TQXStoredForm)

public:
  static constexpr uint32_t kRefreshInterval = 1000;

  explicit TQXStatisticDialog(TComponent* owner);

  TQXTree* Tree() const { return tree_; }
  TTimer* Timer() const { return timer_; }
  // The global group updated, then the tree filled from it.
  void RefreshTree();
  void BeforeShow() override;

private:
  TQXTree* tree_ = nullptr;
  TTimer* timer_ = nullptr;  // owned component
};

class TStatistic : public TCoreClientPlugin {
  QX_CLASS(TStatistic, TCoreClientPlugin)

public:
  explicit TStatistic(TCustomApplication* application);

  // On the tool bar and enabled for the designer's session, disabled for anyone else.
  void SessionStarted() override;
  TQXAction* Action() const { return action_; }
  // A new window owned by the session on the main panel, shown without waiting.
  TQXStatisticDialog* Execute();

private:
  TQXAction* action_ = nullptr;  // owned component
};

// Registers the plug-in class (PluginClasses must exist).
void StatisticInitialize();

}  // namespace qx
