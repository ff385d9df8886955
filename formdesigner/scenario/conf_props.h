// The properties window of one form configuration and the edit history of one of its forms.
//
// TConfProps edits the configuration's Name and, for a new one, whether it keeps a store file of
// its own; Ok writes them (a new configuration is handed to the store, an existing one's record
// rewritten, the base configuration never). For an existing configuration it lists the forms the
// configuration itself holds, grouped by class (ancestors not consulted), and on the selected forms
// shows one (only in the current configuration), shows its history, copies them into another
// configuration with the age and conflict questions (never into the current one), and deletes them
// from this configuration; the pack button compacts the configuration's store file and tells how
// much it shrank.
//
// TFormHistoryDialog lists the saved changes of one form in one configuration, oldest first: the
// time and the author.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "model/forms/form_keys.h"

namespace qx {

class TClientSession;
class TConfSelectDialog;
class TFRConfManager;
class TFRConfiguration;
class TQXButton;
class TQXCheckBox;
class TQXEdit;
class TQXPopupMenu;
class TQXTree;
class TQXCustomTreeItem;

// A form held by a configuration: its key and the configuration's GUID text.
class TFormConfAddr : public TObject {
public:
  TFormConfAddr(const TFormResKey& key, std::string conf_guid) : Key(key), ConfGUID(std::move(conf_guid)) {}
  TFormResKey Key;
  std::string ConfGUID;
};

// The forms copied, in order, from the configurations that hold them into the target, each with its
// history, under the long job "Копирование форм": equal histories skipped without a question, an
// older or conflicting copy only when ask ("Копирование", "Копируемая форма "<class>.<caption>"
// старее. Перезаписать?" or "... конфликтует с существующей. Перезаписать?") agrees, a form the
// target lacks copied at once. The count is told ("Скопировано %d форм в конфигурацию "%s"") and
// answered. An error of the stores passes on with the forms before it copied and nothing told.
int32_t CopyFormsAsking(TFRConfManager& manager, const std::vector<TFormConfAddr>& forms, const TFRConfiguration& target,
                        const std::function<bool(const std::string& caption, const std::string& text)>& ask);

class TConfProps : public TQXPropDialog {
  QX_CLASS(TConfProps, TQXPropDialog)

public:
  explicit TConfProps(TComponent* owner);
  ~TConfProps() override;

  // The edited configuration (not owned); a new one is taken from New on Ok.
  TFRConfiguration* Configuration = nullptr;
  // A new configuration; set it before showing. Its ownership passes to the store on Ok.
  std::unique_ptr<TFRConfiguration> New;
  bool IsNew() const { return New != nullptr; }
  // The session a shown form opens in; not owned.
  TClientSession* Session = nullptr;

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXCheckBox* OwnFileBox() const { return own_file_box_; }
  TQXTree* FormTree() const { return forms_; }
  TQXAction* ShowFormAction() const { return show_; }
  TQXAction* HistoryAction() const { return history_; }
  TQXAction* CopyAction() const { return copy_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* PackAction() const { return pack_; }
  // The form an item shows; nil for a class item.
  static const TFormConfAddr* FormOf(TQXCustomTreeItem* item);

  void BeforeShow() override;
  // An error leaves the dialog open and the store as it was.
  bool Apply() override;
  // One class item per class with forms of this configuration, its forms below it.
  void FillForms();
  void UpdateActions();

  void ShowForm();
  void ShowHistory();
  // Into a chosen configuration other than the current one; equal histories are skipped, an older
  // or conflicting copy is asked about; the count of copied forms is told at the end.
  void CopyFormsTo();
  void DeleteForms();
  void PackStore();

  // The questions and the choice of the target; tests replace them.
  std::function<bool(const std::string& caption, const std::string& text)> Ask;
  std::function<bool(TConfSelectDialog& dialog)> RunSelect;

private:
  void TreeClicked(TObject* sender, intptr_t param);

  TQXEdit* name_edit_;
  TQXCheckBox* own_file_box_;
  TQXButton* pack_button_;
  TQXTree* forms_;
  TQXPopupMenu* menu_;
  TQXAction* show_;
  TQXAction* history_;
  TQXAction* copy_;
  TQXAction* delete_;
  TQXAction* pack_;
};

class TFormHistoryDialog : public TQXCustomListDialog {
  QX_CLASS(TFormHistoryDialog, TQXCustomListDialog)

public:
  explicit TFormHistoryDialog(TComponent* owner);
  ~TFormHistoryDialog() override;

  // Takes the address, freeing the one before.
  void SetAddr(std::unique_ptr<TFormConfAddr> address) { address_ = std::move(address); }
  const TFormConfAddr* Addr() const { return address_.get(); }

  void BeforeShow() override;
  // One row per stored change, oldest first; none without a history.
  void FillHistory();

private:
  std::unique_ptr<TFormConfAddr> address_;
};

}  // namespace qx
