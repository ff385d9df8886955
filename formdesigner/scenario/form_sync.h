// Synchronisation of two form configurations: every form the source configuration itself holds,
// with the state of its edit history against the target's (form_conf_ops.h), filtered by state,
// the new and newer ones marked for copying; Ok copies the marked forms with their histories.
// TFormSyncHistoryDialog shows the two histories of one form side by side.
//
// The unit installs the window as the configuration editor's synchronisation (res_conf.h).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "metaedit/persist/form_conf_ops.h"
#include "model/forms/form_keys.h"

namespace qx {

class TClientSession;
class TQXCustomTreeItem;
class TQXPopupMenu;

// One form row of the synchronisation list.
struct TFSFormRec {
  TFormHistoryRelation State = fhrNoHistory;
  bool Copy = false;
  TFormResKey Key;
};

class TFormSyncDialog : public TQXCustomListDialog {
  QX_CLASS(TFormSyncDialog, TQXCustomListDialog)

public:
  explicit TFormSyncDialog(TComponent* owner);
  ~TFormSyncDialog() override;

  std::string SourceGUID;
  std::string TargetGUID;
  // The session a shown form opens in; not owned.
  TClientSession* Session = nullptr;

  TQXAction* CompareAction() const { return compare_; }
  TQXAction* CopyAction() const { return copy_; }
  TQXAction* CopyAllAction() const { return copy_all_; }
  TQXAction* CancelAllAction() const { return cancel_all_; }
  TQXAction* ShowFormAction() const { return show_; }
  // The filters of states 1 to 4, in that order (checked at first).
  TQXAction* FilterAction(int32_t index) const { return filters_[index]; }
  // The row of an item; nil for a class item.
  static TFSFormRec* RowOf(TQXCustomTreeItem* item);

  void BeforeShow() override;
  // The marked rows copied in tree order; no question.
  bool Apply() override;
  // The list made again from the histories (hand marks dropped).
  void BuildList();
  void ShowRow(TQXCustomTreeItem* item);
  void UpdateActions();

  void ToggleCopy();
  // Every row of the selected row's state marked (or unmarked).
  void MarkAllOfState(bool mark);
  void ShowForm();
  void CompareHistories();

private:
  bool Shown(TFormHistoryRelation state) const;
  void TreeClicked(TObject* sender, intptr_t param);

  TQXAction* compare_;
  TQXAction* copy_;
  TQXAction* copy_all_;
  TQXAction* cancel_all_;
  TQXAction* show_;
  TQXAction* filters_[4];
  TQXPopupMenu* menu_;
};

class TFormSyncHistoryDialog : public TQXCustomListDialog {
  QX_CLASS(TFormSyncHistoryDialog, TQXCustomListDialog)

public:
  explicit TFormSyncHistoryDialog(TComponent* owner);
  ~TFormSyncHistoryDialog() override;

  std::string SourceGUID;
  std::string TargetGUID;
  TFormResKey Key;

  void BeforeShow() override;
  // Row i: record i of each history (" " where one is shorter) and how they relate.
  void FillList();
};

// The unit: the window installed as the configuration editor's synchronisation.
void FormSyncInitialize();

}  // namespace qx
