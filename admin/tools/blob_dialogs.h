// The document windows: the information window of one document (its check-out state, the actions on
// it and its version history), the catalogue of all documents (also the picker of an existing one),
// the list of the documents one user holds checked out, and the list of the users (alone or as a
// picker). All are modal internal windows on the main panel working through the client operations
// of the document store plug-in (blob_store_plugin.h) and the users plug-in (users_plugin.h); their
// size and position persist like every stored window. Each list row keeps the identifier of its
// document or user; its caption is the running number.
//
// Errors of the operations reach the user through the application's error handling; the information
// window asks without raising and shows "Нет объекта" instead.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"

namespace qx {

class TQXAction;
class TQXCustomAction;
class TQXCheckBox;
class TQXCustomTreeItem;
class TQXData;
class TQXImagePanel;
class TQXPopupMenu;
class TQXTree;

class TBlobInfoDialog : public TQXCustomDialog {
  QX_CLASS(TBlobInfoDialog, TQXCustomDialog)

public:
  explicit TBlobInfoDialog(TComponent* owner);

  int32_t BlobID = 0;

  TQXData* NameField() const { return name_field_; }
  TQXImagePanel* StatusLabel() const { return status_; }
  std::string StatusText() const;
  TQXTree* Versions() const { return versions_; }
  TQXAction* ViewAction() const { return view_; }
  TQXAction* ModifyAction() const { return modify_; }
  TQXAction* ApplyAction() const { return apply_; }
  TQXAction* CancelAction() const { return cancel_; }
  TQXAction* TakeAwayAction() const { return take_away_; }
  TQXAction* VersionViewAction() const { return version_view_; }
  TQXAction* RollbackAction() const { return rollback_; }

  // The state asked anew (without raising), the status, the actions and the version rows.
  void Refresh();
  void BeforeShow() override;

private:
  void UpdateVersionActions();
  // The selected version row's position from 1; 0 when none is selected.
  int32_t SelectedVersion() const;

  TQXData* name_field_;
  TQXImagePanel* status_;
  TQXTree* versions_;
  TQXPopupMenu* menu_;
  TQXAction* view_;
  TQXAction* modify_;
  TQXAction* apply_;
  TQXAction* cancel_;
  TQXAction* take_away_;
  TQXAction* version_view_;
  TQXAction* rollback_;
};

class TBlobListDialog : public TQXCustomDialog {
  QX_CLASS(TBlobListDialog, TQXCustomDialog)

public:
  explicit TBlobListDialog(TComponent* owner);

  // Picker mode: "Выбор документа", Ok "Выбрать", double-click and Enter close with Ok. Otherwise
  // Cancel is hidden and Ok reads "Закрыть".
  void SetPicker(bool picker);
  bool Picker() const { return picker_; }

  TQXTree* List() const { return list_; }
  TQXCheckBox* CheckedOutOnly() const { return checked_out_only_; }
  TQXData* UserField() const { return user_field_; }
  int32_t ChosenUser() const { return user_; }
  // The chosen user (0 none) with his login name in the field, then the list refilled.
  void SetChosenUser(int32_t user);
  TQXAction* AddAction() const { return add_; }
  TQXAction* ViewAction() const { return view_; }
  // The document of the selected row; 0 when none is selected.
  int32_t SelectedBlob() const;

  // The list filled anew, the selected row positions kept.
  void Refill();
  void BeforeShow() override;

private:
  bool picker_ = false;
  int32_t user_ = 0;
  TQXTree* list_;
  TQXCheckBox* checked_out_only_;
  TQXData* user_field_;
  TQXPopupMenu* menu_;
  TQXAction* add_;
  TQXAction* view_;
};

class TUserBlobsObjectDialog : public TQXCustomDialog {
  QX_CLASS(TUserBlobsObjectDialog, TQXCustomDialog)

public:
  explicit TUserBlobsObjectDialog(TComponent* owner);

  int32_t User = 0;
  TQXTree* List() const { return list_; }
  TQXAction* OpenAction() const { return open_; }

  // The caption with the user's login name and one row per document he holds.
  void Fill();
  void BeforeShow() override;

private:
  TQXTree* list_;
  TQXPopupMenu* menu_;
  TQXAction* open_;
};

class TUserList : public TQXCustomDialog {
  QX_CLASS(TUserList, TQXCustomDialog)

public:
  explicit TUserList(TComponent* owner);

  // Picker mode: "Выбор пользователя", double-click and Enter close with Ok; otherwise Cancel is
  // hidden and Ok reads "Закрыть".
  void SetPicker(bool picker);
  TQXTree* List() const { return list_; }
  // The user of the selected row; 0 when none is selected.
  int32_t SelectedUser() const;

  // One row per user of the users plug-in, in its order.
  void Fill();
  void BeforeShow() override;

private:
  bool picker_ = false;
  TQXTree* list_;
};

// The identifier a list row keeps (a document or a user); 0 for another item.
int32_t RowIdentifier(TQXCustomTreeItem* item);

// A TBlobInfoDialog for the document, next to the component that invoked the action (nil: centred),
// run modally and freed.
void ShowBlobInfo(int32_t blob_id, TQXCustomAction* action);
// The catalogue, as a picker when blob_id is given: it receives the selected row's document when the
// window was closed with Ok, else 0. True when a document was picked.
bool SelectBlob(int32_t* blob_id, TQXCustomAction* action);
// The documents the user holds checked out.
void ShowUserBlobs(int32_t user);
// The user list as a picker (or to browse); the IDO of the selected row when it was closed with Ok,
// else 0.
int32_t SelectUser(bool picker, TQXCustomAction* action);

// How the windows above run (tests): set, it is called with the made window in place of its modal
// run and answers its modal result.
inline int32_t (*RunDocumentWindow)(TQXCustomDialog& dialog) = nullptr;

}  // namespace qx
