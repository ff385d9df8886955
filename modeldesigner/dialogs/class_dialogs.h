// The class and type dialogs of the model designer.
//
// TOMClassCreateDialog "Создание ...": creates a class of one kind (2 a subclass of the context
// class, 3 a top class below "Стандартный класс" with the Superclass as context, 4 a settings
// class, 5 a role class (not built), 6 a unitary and 7 a transfer class linked to the context
// class), for kind 3 optionally with a name attribute that becomes the object name and, asked
// for, the primary key. TOMTypeDialog creates or edits a value type; TOMTypeListPanel lists the
// atomic types with their three actions. TOMClassTaskCombo offers the task texts in use.
//
// Every change runs in one model change through the metadata constructor; a failure cancels the
// whole change and passes on, and the dialog's results stay unset.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/dialogs/tree_page_dialog.h"
#include "controls/widgets/combo_box.h"
#include "model/om/om_addresses.h"
#include "modeldesigner/dialogs/attr_dialogs.h"

namespace qx {

class TExactnessCombo;
class TOMTypeHierarchyTreeManager;
class TOMTypesCombo;
class TQXAction;
class TQXCheckBox;
class TQXData;
class TQXEdit;
class TQXGroupBox;
class TQXImageSelector;
class TQXPopupMenu;
class TTemplateField;
class TOMAttr;
class TOMType;
class TType;

// Editable: free text allowed.
class TOMClassTaskCombo : public TQXComboBox {
  QX_CLASS(TOMClassTaskCombo, TQXComboBox)

public:
  explicit TOMClassTaskCombo(TComponent* owner);
};

// Every non-empty task text of the live types not yet among the combo's items (exact comparison),
// in the order met, each with data 0.
void FillTaskCombo(TQXComboBox& combo);

// What a creation kind shows and proposes: the genitive noun of the caption and the proposed name;
// nil texts for a kind that creates nothing.
struct TClassKindTexts {
  const char* Genitive = nullptr;
  const char* Noun = nullptr;
};
TClassKindTexts ClassKindTexts(int32_t kind);

// The creation routines, each inside the caller's model change; each answers the new class.
// "ParentType только суперкласс" unless the context is the Superclass.
TType* CreateSubclass(const TType& context, const std::string& name);
TType* CreateTopClass(const TType& context, const std::string& name);
// "Не реализовано".
TType* CreateRoleClass(const TType& context, const std::string& name);
// A class below "Стандартный класс" and a relation of the kind from it to the context class;
// the new class's end gets the deletion trigger 5, the context's end 2.
TType* CreateLinkedClass(const TType& context, const std::string& name, uint8_t relation_kind);

class TOMClassCreateDialog : public TQXPropDialog {
  QX_CLASS(TOMClassCreateDialog, TQXPropDialog)

public:
  explicit TOMClassCreateDialog(TComponent* owner);
  ~TOMClassCreateDialog() override;

  int32_t CreateKind = 3;
  std::string InitialTask;
  const TOMTypeAddr* ContextTypeAddr() const { return context_.get(); }
  void SetContextTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { context_ = std::move(addr); }
  // The new class; nil until Apply succeeded.
  const TOMTypeAddr* CreatedTypeAddr() const { return created_.get(); }

  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // The name checked ("Имя не может быть пустым", "Имя не уникально"), then in one model change
  // the class by kind, kind 3's name attribute, the class's task, icon, object name and key, and
  // kind 2's own copy of the constructor form.
  bool Apply() override;
  // Kind 3 only: the attribute rows shown while "Создать атрибут" is on.
  void UpdateNameAttrRows();

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXImageSelector* IconSelector() const { return icon_; }
  TQXCheckBox* NameAttrBox() const { return name_attr_box_; }
  TQXGroupBox* NameAttrGroup() const { return name_attr_group_; }
  TQXEdit* AttrNameEdit() const { return attr_name_edit_; }
  TOMTypesCombo* AttrTypeCombo() const { return attr_type_combo_; }
  TQXCheckBox* KeyBox() const { return key_box_; }
  TOMClassTaskCombo* TaskCombo() const { return task_combo_; }

private:
  void AttrTypeChanged();

  std::unique_ptr<TOMTypeAddr> context_;
  std::unique_ptr<TOMTypeAddr> created_;
  bool name_edited_ = false;
  TQXEdit* name_edit_ = nullptr;
  TQXImageSelector* icon_ = nullptr;
  TQXCheckBox* name_attr_box_ = nullptr;
  TQXGroupBox* name_attr_group_ = nullptr;
  TQXEdit* attr_name_edit_ = nullptr;
  TOMTypesCombo* attr_type_combo_ = nullptr;
  TQXCheckBox* key_box_ = nullptr;
  TOMClassTaskCombo* task_combo_ = nullptr;
};

class TOMTypeDialog : public TQXPropDialog {
  QX_CLASS(TOMTypeDialog, TQXPropDialog)

public:
  explicit TOMTypeDialog(TComponent* owner);
  ~TOMTypeDialog() override;

  // The edited type (nil while creating; the new type after a creation's Apply).
  const TOMTypeAddr* TypeAddr() const { return type_addr_.get(); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { type_addr_ = std::move(addr); }
  // The parent of a type being created.
  const TOMTypeAddr* ParentAddr() const { return parent_addr_.get(); }
  void SetParentAddr(std::unique_ptr<TOMTypeAddr> addr) { parent_addr_ = std::move(addr); }
  bool Editing() const { return type_addr_ != nullptr; }

  void BeforeShow() override;
  // The name checked (uniqueness only when creating), then name, precision, icon and template
  // written in one model change.
  bool Apply() override;

  TQXEdit* NameEdit() const { return name_edit_; }
  TExactnessCombo* ExactnessCombo() const { return exactness_; }
  TQXData* ParentField() const { return parent_field_; }
  TTemplateField* TemplateField() const { return template_; }
  TQXImageSelector* IconSelector() const { return icon_; }

private:
  std::unique_ptr<TOMTypeAddr> type_addr_;
  std::unique_ptr<TOMTypeAddr> parent_addr_;
  TQXEdit* name_edit_ = nullptr;
  TQXImageSelector* icon_ = nullptr;
  TExactnessCombo* exactness_ = nullptr;
  TQXData* parent_field_ = nullptr;
  TTemplateField* template_ = nullptr;
};

// The class-name candidates of a class: its live attributes of one plain value whose value type is
// not "Логика" or below it, in attribute order.
std::vector<TOMAttr*> ClassNameCandidates(TOMType& type);

// "Свойства класса": name, icon, task, object name and primary key, and the class's attributes.
class TOMClassPropsDialog : public TQXTreePageDialog {
  QX_CLASS(TOMClassPropsDialog, TQXTreePageDialog)

public:
  explicit TOMClassPropsDialog(TComponent* owner);
  ~TOMClassPropsDialog() override;

  const TOMTypeAddr* TypeAddr() const { return type_addr_.get(); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { type_addr_ = std::move(addr); }
  // The attributes shown in "Имя объекта" and "Основной ключ"; nil for none.
  const TOMAttrAddr* ObjectNameAttr() const { return object_name_.get(); }
  const TOMAttrAddr* KeyAttr() const { return key_.get(); }
  void SetObjectNameAttr(std::unique_ptr<TOMAttrAddr> addr);
  void SetKeyAttr(std::unique_ptr<TOMAttrAddr> addr);

  void BeforeShow() override;
  // A key chosen for a class without one is confirmed first (declined: nothing happens); then in
  // one model change name, icon, task, object name and key.
  bool Apply() override;

  TQXEdit* NameEdit() const { return name_edit_; }
  TOMClassTaskCombo* TaskCombo() const { return task_combo_; }
  TQXData* KeyField() const { return key_field_; }
  TOMAttrListPanel* AttrPage() const { return attr_page_; }

private:
  void ChooseObjectName();
  void ChooseKey();
  // A TOMSelectDialog with the caption over the class-name candidates; nil when cancelled.
  std::unique_ptr<TOMAttrAddr> ChooseCandidate(const std::string& caption);

  std::unique_ptr<TOMTypeAddr> type_addr_;
  std::unique_ptr<TOMAttrAddr> object_name_;
  std::unique_ptr<TOMAttrAddr> key_;
  TQXEdit* name_edit_ = nullptr;
  TQXImageSelector* icon_ = nullptr;
  TOMClassTaskCombo* task_combo_ = nullptr;
  TQXData* object_name_field_ = nullptr;
  TQXData* key_field_ = nullptr;
  TQXEdit* idt_edit_ = nullptr;
  TOMAttrListPanel* attr_page_ = nullptr;
};

// The value types below "Атомарные" with the actions "Создать тип", "Удалить тип" and
// "Свойства типа", each enabled exactly while a type is selected.
class TOMTypeListPanel : public TQXListPropPanel {
  QX_CLASS(TOMTypeListPanel, TQXListPropPanel)

public:
  explicit TOMTypeListPanel(TComponent* owner);

  bool LoadValues() override;
  void UpdateActions();
  // The selected type deleted inside a model change (no question asked), the tree refilled.
  void DeleteSelected();
  TOMTypeHierarchyTreeManager* TreeManager() const { return manager_; }
  TQXAction* CreateTypeAction() const { return create_type_; }
  TQXAction* DeleteTypeAction() const { return delete_type_; }
  TQXAction* TypePropsAction() const { return type_props_; }

private:
  void RunTypeDialog(bool create);

  TOMTypeHierarchyTreeManager* manager_ = nullptr;
  TQXAction* create_type_ = nullptr;
  TQXAction* delete_type_ = nullptr;
  TQXAction* type_props_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
};

}  // namespace qx
