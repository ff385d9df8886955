// The forms of one class: the designer's page "Список форм" (TOMFormListPanel). Its tree groups the
// class's live forms (its own and those it inherits) by form type, in the order the types first
// occur: "Формы данных", "Отчетные", "Рабочие столы", "Конструкторские рабочие столы",
// "Конструкторские". A form's item shows the form's icon and caption, " (переопределена)" for an
// overridden form and " (унаследована)" for an inherited one, and in four further columns the
// marks "new", "edit", "scroll" and "view" when it is the class's default form for creating,
// modifying, listing and choosing an object (TOMFormTreeManager fills it). The page creates a form
// (the creation dialog preset with the selected group's type), shows a form's properties, opens it
// in the designer (a double click does too; "Нельзя открывать форму при исполнении. \rПерейдите в
// режим редакции" in run mode), deletes it without asking, exports it to a ".qxf" file, imports a
// file (into the selected form's resource, else as a new form), makes an object data form the
// class's default for creating or modifying and a list data form for listing or choosing (written
// into the class's default forms of the current configuration), and overrides an inherited form or
// cancels the override. The tool bar holds create, properties, edit, the four default actions and
// delete; the tree's pop-up menu (right button) create, properties, edit, override, cancel
// override, the submenu "Формы по умолчанию", export, import and delete.
//
// The unit also gives the reference fields (forms/fields/ref_fields.h) the form-options page and
// this page through their hooks.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/dialogs/prop_dialogs.h"
#include "forms/core/tree_managers.h"
#include "model/om/om_addresses.h"

namespace qx {

class TControl;
class TOMForm;
class TQXAction;
class TQXButton;
class TQXCustomForm;
class TQXCustomTreeItem;
class TQXPopupMenu;

// Fills a tree with the live forms of ClassAddr by type group (see above). A refill keeps the items
// of forms still listed (their captions and marks renewed), adds the new ones under their groups
// and removes the items of forms no longer listed and the groups left empty.
class TOMFormTreeManager : public TCustomTreeManager {
  QX_CLASS(TOMFormTreeManager, TCustomTreeManager)

public:
  explicit TOMFormTreeManager(TComponent* owner);

  // The class whose forms are listed; not owned (the page's). Nil or not valid: an empty tree.
  const TOMTypeAddr* ClassAddr = nullptr;

  // The type of the group above the selected item (or of the selected group); 0 without a
  // selection.
  uint8_t SelectedGroupType() const;
  // The group item of the type; nil when none.
  TQXCustomTreeItem* FindGroupItem(uint8_t form_type) const;
  // The address bound to the selected form item; nil for a group or without a selection.
  const TOMFormAddr* SelectedFormAddr() const;

protected:
  void FillItems(TQXCustomTreeItem* item) override;
};

class TOMFormListPanel : public TQXListPropPanel {
  QX_CLASS(TOMFormListPanel, TQXListPropPanel)

public:
  // "Список форм", image "forms": the actions on the tool bar, a double click edits.
  explicit TOMFormListPanel(TComponent* owner);
  ~TOMFormListPanel() override;

  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  TQXAction* CreateAction() const { return create_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TQXAction* PropsAction() const { return props_action_; }
  TQXAction* EditAction() const { return edit_action_; }
  TQXAction* ExportAction() const { return export_action_; }
  TQXAction* ImportAction() const { return import_action_; }
  // Purposes 0 create, 1 modify, 2 list, 3 select.
  TQXAction* DefaultAction(int32_t purpose) const { return default_actions_[purpose]; }
  TQXAction* OverrideAction() const { return override_action_; }
  TQXAction* CancelOverrideAction() const { return cancel_override_action_; }
  TQXPopupMenu* PopupMenu() const { return popup_menu_; }
  TOMFormTreeManager* TreeManager() const { return tree_manager_; }

  // The tree filled again and expanded, then UpdateActions.
  bool LoadValues() override;
  void RefreshList();
  // Create visible with a valid class, its caption after the selected group's type; delete,
  // properties, edit and export visible with a form selected; import named after whether one is;
  // the default actions after the selected data form's kind; override for an inherited form,
  // cancel override for an overridden one.
  void UpdateActions();
  // The type of the group above the selected item (or of the selected group); 0 without a
  // selection.
  uint8_t SelectedGroupType() const;
  // The group item of the type; nil when none.
  TQXCustomTreeItem* FindGroupItem(uint8_t form_type) const;
  // The address bound to the selected form item; nil for a group or without a selection.
  const TOMFormAddr* SelectedFormAddr() const;

  void CreateForm();
  void DeleteForm();
  void ShowFormProps();
  void EditForm();
  void ExportSelectedForm();
  // With a form selected its resource is replaced from the file (after a question when the file's
  // type or kind differ), else a new form of the class is declared from it.
  void ImportFormFile();
  // The selected form becomes the class's own default for the purpose in the current configuration.
  void SetDefaultForm(int32_t purpose);
  void OverrideForm();
  void CancelOverride();

private:
  friend void SetFormListClass(TOMFormListPanel& page, std::unique_ptr<TOMTypeAddr> class_addr);
  TOMForm* SelectedForm() const;
  void BuildPopupMenu();
  // In the window that holds the page (else the main window), next to the target.
  void PlaceDialog(TQXCustomForm& dialog, TControl* target);
  // A dialog of the selected form (a copy of its address), placed and run modally; false without a
  // selected form or when it ends without Ok.
  template <class T>
  bool RunFormDialog(TControl* target);

  std::unique_ptr<TOMTypeAddr> class_addr_;
  TQXAction* create_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* props_action_ = nullptr;
  TQXAction* edit_action_ = nullptr;
  TQXAction* export_action_ = nullptr;
  TQXAction* import_action_ = nullptr;
  TQXAction* default_actions_[4] = {};
  TQXAction* override_action_ = nullptr;
  TQXAction* cancel_override_action_ = nullptr;
  TQXPopupMenu* popup_menu_ = nullptr;
  TOMFormTreeManager* tree_manager_ = nullptr;
  TQXButton* create_button_ = nullptr;
  TQXButton* props_button_ = nullptr;
};

// The page takes the address when it differs from its class (the old one freed).
void SetFormListClass(TOMFormListPanel& page, std::unique_ptr<TOMTypeAddr> class_addr);

// Installs the reference fields' hooks; FormListFinalize takes them back.
void FormListInitialize();
void FormListFinalize();

}  // namespace qx
