/*
 * Copies the nested groups of traced values into a tree control and repeats this on a timer.
 * BeforeShow fills the tree at once, without waiting for a tick; each tick then updates the global
 * group and hands it to FillStatisticTree. Every rebuild creates new row objects, so the selection
 * is carried over as row numbers, not as item pointers.
 */
#include "admin/tools/statistic_dialog.h"

#include "admin/tools/designer_actions.h"
#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "platform/scope_close.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "storage/counters.h"

namespace qx {
namespace {

void AddRows(TObject* parent, const TTracedValueGroup& group) {
  for (int i = 1; i <= group.Count(); ++i) {
    const TTracedValue* value = group.Item(i);
    auto* row = new TQXTreeItem(parent, value->Name(), "");
    // A group is itself a traced value, so the cast tells the two apart, and the recursion follows
    // the groups to whatever depth they nest.
    if (const auto* inner = dynamic_cast<const TTracedValueGroup*>(value)) {
      AddRows(row, *inner);
    } else {
      static_cast<TQXItemValue*>(row->GetValue(1))->GetTextContainer()->SetText(value->Text());
    }
  }
}

}  // namespace

void FillStatisticTree(TQXTree& tree, const TTracedValueGroup& group) {
  TUpdateScope update(tree);
  std::vector<int32_t> positions;
  // Positions must be read before the items are deleted. With rows 2 and 7 selected and only 5
  // rows after the rebuild, row 2 is selected again and 7 is dropped; a row inserted above moves
  // the selection to another value.
  for (TQXCustomTreeItem* item : tree.Selection()) positions.push_back(tree.RowOf(item));
  tree.ClearSelection();
  while (tree.Items()->Count() > 0) delete tree.Items()->GetItem(tree.Items()->Count() - 1);
  AddRows(&tree, group);
  const std::vector<TQXCustomTreeItem*>& rows = tree.ExpandedItems();
  for (int32_t position : positions)
    if (position >= 0 && position < static_cast<int32_t>(rows.size())) rows[static_cast<size_t>(position)]->SetItemSelected(true);
}

TQXStatisticDialog::TQXStatisticDialog(TComponent* owner) : TQXStoredForm(owner) {
  GetCaptionContainer()->SetText("Статистика");
  GetIconContainer()->SetImageName("view");
  SetOption(poSizable, true);
  {
    TLayoutScope scope;
    OpenLayout(this, lkColumn, 4, 4);
    tree_ = CreateTree(false, "", 4);
  }
  tree_->AddColumn("Параметр", "", 250);
  tree_->AddColumn("Значение", "", 150);
  tree_->SetColumnsVisible(true);
  tree_->SetStriped(true);
  tree_->SetRowSelect(true);
  // The dialog owns the timer, so the callback's captured pointer does not outlive the dialog.
  timer_ = new TTimer(this);
  timer_->SetInterval(kRefreshInterval);
  timer_->SetOnTimer([this](TObject*) { RefreshTree(); });
  timer_->SetEnabled(true);
}

void TQXStatisticDialog::RefreshTree() {
  TTracedValueGroup& group = GlobalTracedValues();
  // The group has to be refreshed first, as FillStatisticTree only reads what it is given.
  group.Refresh();
  FillStatisticTree(*tree_, group);
}

void TQXStatisticDialog::BeforeShow() {
  TQXStoredForm::BeforeShow();
  RefreshTree();
}

TStatistic::TStatistic(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Статистика");
  Description = "Статистика";
  Category = "Системные";
  ImageName = "view";
  action_ = NewDesignerAction(*this, ShortCut('C', {ssCtrl, ssAlt}), [this](TObject*) { Execute(); });
}

void TStatistic::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  OfferToDesigner(*this, action_);
}

TQXStatisticDialog* TStatistic::Execute() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TClientApplication* app = GetClientApp();
  TQXStatisticDialog* dialog = nullptr;
  {
    TLayoutScope scope;
    dialog = new TQXStatisticDialog(session);
  }
  if (app != nullptr && app->GetMainPanel() != nullptr) dialog->SetParent(app->GetMainPanel());
  dialog->Show();
  return dialog;
}

void StatisticInitialize() { RegisterPluginClass<TStatistic>(); }

}  // namespace qx
