// The forms of one class: the designer's page "Список форм" (TOMFormListPanel). Its tree groups the
// class's live forms (its own and those it inherits) by form type, in the order the types first
// occur: "Формы данных", "Отчетные", "Рабочие столы", "Конструкторские рабочие столы",
// "Конструкторские". A form's item shows the form's icon and caption, " (переопределена)" for an
// overridden form and " (унаследована)" for an inherited one, and in four further columns the
// marks "new", "edit", "scroll" and "view" when it is the class's default form for creating,
// modifying, listing and choosing an object. The page creates a form (the creation dialog preset
// with the selected group's type), shows a form's properties, opens it in the designer (a double
// click does too; "Нельзя открывать форму при исполнении. \rПерейдите в режим редакции" in run
// mode) and deletes it without asking.
//
// The unit also gives the reference fields (forms/fields/ref_fields.h) the form-options page and
// this page through their hooks.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TControl;
class TQXAction;
class TQXButton;
class TQXCustomForm;
class TQXCustomTreeItem;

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

  // The tree filled again and expanded, then UpdateActions.
  bool LoadValues() override;
  void RefreshList();
  // Create visible with a valid class, its caption after the selected group's type; delete,
  // properties and edit visible with a form selected.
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

private:
  friend void SetFormListClass(TOMFormListPanel& page, std::unique_ptr<TOMTypeAddr> class_addr);
  void FillItems();
  // In the window that holds the page (else the main window), next to the target.
  void PlaceDialog(TQXCustomForm& dialog, TControl* target);

  std::unique_ptr<TOMTypeAddr> class_addr_;
  TQXAction* create_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* props_action_ = nullptr;
  TQXAction* edit_action_ = nullptr;
  TQXButton* create_button_ = nullptr;
  TQXButton* props_button_ = nullptr;
};

// The page takes the address when it differs from its class (the old one freed).
void SetFormListClass(TOMFormListPanel& page, std::unique_ptr<TOMTypeAddr> class_addr);

// Installs the reference fields' hooks; FormListFinalize takes them back.
void FormListInitialize();
void FormListFinalize();

}  // namespace qx
