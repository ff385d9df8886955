// The attribute list page and the attribute creation dialog of the model designer.
//
// TOMAttrListPanel "Список атрибутов": the attributes of one class, as its show flags choose
// them (bit 0 creation actions, 1 delete and properties, 2 attributes that are not relation ends,
// 3 relation ends, 4 the column header and the relation column), sorting and read-only attributes
// never; a refresh keeps the items (and their selection) of the attributes still listed.
//
// TOMAttrCreateDialog "Создание нового атрибута": creates one attribute of the owner class through
// the metadata constructor inside one model change; a failure cancels the change and passes on.
// The storage mode "Разделяется между пользователями" (3) is never stored: it makes the attribute
// a user variable of its class.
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
#include "model/om/om_addresses.h"

namespace qx {

class TOMAttr;
class TOMType;
class TOMTypesCombo;
class TQXAction;
class TQXCheckBox;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXData;
class TQXEdit;
class TQXPanel;
class TQXGroupBox;
class TQXPopupMenu;
class TQXTree;
class TOMAttrOutSocketsPanel;
class TOMAttrTriggersPanel;
class TOMEmbedPropPanel;
class TOMInFuncPropPanel;
class TOMRedefineRefPanel;
class TOMRelationPropPanel;
class TOMSortingsPanel;
class TTemplateField;

// The storage modes offered for an attribute of the class, as (text, value) in the order shown:
// 3 only for a user class (IDT above 31) that does not descend from "Стандартный класс".
struct TStoreModeItem {
  const char* Text;
  uint8_t Value;
};
std::vector<TStoreModeItem> StoreModesFor(const TOMType* owner);
// The combo emptied and filled with the modes, the item of data 0 selected.
void FillStoreModeCombo(TQXComboBox& combo, const TOMType* owner);

// The ValuePhysic byte of its four fields (structure bit 7, element bits 4-6, method bit 3,
// complex bit 2); the simple choice "Структура значения" 0 single, 1 array, 2 list.
uint8_t PackValuePhysic(uint8_t structure, uint8_t element, uint8_t method, uint8_t complex);
uint8_t SimpleValuePhysic(int64_t structure_choice);

class TOMAttrListPanel : public TQXListPropPanel {
  QX_CLASS(TOMAttrListPanel, TQXListPropPanel)

public:
  explicit TOMAttrListPanel(TComponent* owner);
  ~TOMAttrListPanel() override;

  const TOMTypeAddr* TypeAddr() const { return type_addr_.get(); }
  // Taken over; the same object again does nothing.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr);
  uint8_t ShowFlags = 0;

  // The columns by bit 4, then Refresh and UpdateActions.
  bool LoadValues() override;
  void Refresh();
  void UpdateActions();
  // The wrapper of the selected item's attribute; nil when nothing is selected.
  TOMAttr* SelectedAttr() const;
  // The item that shows the attribute's address; nil when none does.
  TQXCustomTreeItem* ItemOf(const TOMAttrAddr& addr) const;

  // The actions' work, callable without the dialogs: the created attribute's item selected; the
  // selected attribute deleted inside a model change (no question asked here).
  void AttrCreated(const TOMAttrAddr& addr);
  void DeleteSelected();
  // The relation page in a host dialog: creating a relation of the class, or the properties of the
  // selected relation end; the list refreshed afterwards (after creation only on Ok).
  void CreateRelationExecute();
  void RelationPropsExecute();

  TQXAction* CreateAttrAction() const { return create_attr_; }
  TQXAction* DeleteAttrAction() const { return delete_attr_; }
  TQXAction* AttrPropsAction() const { return attr_props_; }
  TQXAction* CreateRelationAction() const { return create_relation_; }
  TQXAction* RelationPropsAction() const { return relation_props_; }

private:
  void CreateAttrExecute();
  void DeleteAttrExecute();
  // The properties dialog of the selected attribute, run modally; the page refreshes after it.
  void AttrPropsExecute();
  bool Wanted(TOMAttr* attr) const;
  void FillItem(TQXCustomTreeItem* item, TOMAttr* attr) const;

  std::unique_ptr<TOMTypeAddr> type_addr_;
  TQXAction* create_attr_ = nullptr;
  TQXAction* delete_attr_ = nullptr;
  TQXAction* attr_props_ = nullptr;
  TQXAction* create_relation_ = nullptr;
  TQXAction* relation_props_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
};

class TOMAttrCreateDialog : public TQXPropDialog {
  QX_CLASS(TOMAttrCreateDialog, TQXPropDialog)

public:
  explicit TOMAttrCreateDialog(TComponent* owner);
  ~TOMAttrCreateDialog() override;

  const TOMTypeAddr* OwnerType() const { return owner_type_.get(); }
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> addr) { owner_type_ = std::move(addr); }
  // The created attribute; nil until Apply succeeded.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }

  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // The three checks (on the texts as typed), then in one model change the attribute made and
  // applied, its address kept, and with storage mode 3 made a user variable.
  bool Apply() override;
  // "Расширенный" clear: only "Структура значения"; set: only the group "Физика значения".
  void ExtendedClick();

  TQXCheckBox* ExtendedBox() const { return extended_; }
  TOMTypesCombo* TypeCombo() const { return type_combo_; }
  TQXEdit* NameEdit() const { return name_edit_; }
  TQXComboBox* StructureCombo() const { return structure_combo_; }
  TQXComboBox* StoreModeCombo() const { return store_mode_combo_; }
  TQXGroupBox* PhysicGroup() const { return physic_group_; }
  TQXComboBox* PhysicStructureCombo() const { return physic_structure_; }
  TQXComboBox* PhysicElementCombo() const { return physic_element_; }
  TQXComboBox* PhysicMethodCombo() const { return physic_method_; }
  TQXCheckBox* IntervalBox() const { return interval_; }

private:
  TOMType* Owner() const;

  std::unique_ptr<TOMTypeAddr> owner_type_;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXCheckBox* extended_ = nullptr;
  TOMTypesCombo* type_combo_ = nullptr;
  TQXEdit* name_edit_ = nullptr;
  TQXComboBox* structure_combo_ = nullptr;
  TQXComboBox* store_mode_combo_ = nullptr;
  TQXGroupBox* physic_group_ = nullptr;
  TQXComboBox* physic_structure_ = nullptr;
  TQXComboBox* physic_element_ = nullptr;
  TQXComboBox* physic_method_ = nullptr;
  TQXCheckBox* interval_ = nullptr;
};

// "Свойства атрибута": the general and additional properties, the element names of an array, the
// embedding page (the direct end of an embedding), the relation and trigger pages (relation ends),
// the redefined-reference page (a relation end whose value type has descendants), the sortings page
// (a relation end with several values), the three functional pages and the outgoing connections,
// applied in one model change.
class TOMAttrPropDialog : public TQXTreePageDialog {
  QX_CLASS(TOMAttrPropDialog, TQXTreePageDialog)

public:
  explicit TOMAttrPropDialog(TComponent* owner);
  ~TOMAttrPropDialog() override;

  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }

  void BeforeShow() override;
  // In one model change: name, precision (an integer), storage mode, template, interface flag,
  // the element rows in tree order and the hierarchy flag, then the user-variable step and the
  // visible property pages.
  bool Apply() override;

  void LoadElements();
  void UpdateElementActions();
  // The element actions without their input dialogs.
  void AddElement(const std::string& name);
  void DeleteSelectedElement();
  void RenameSelectedElement(const std::string& name);
  // Each row as "<№> <Наименование>".
  std::vector<std::string> ElementRows() const;

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXEdit* PrecisionEdit() const { return precision_edit_; }
  TQXComboBox* StoreModeCombo() const { return store_mode_combo_; }
  TQXCheckBox* InterfaceBox() const { return interface_box_; }
  TQXCheckBox* HierarchyBox() const { return hierarchy_box_; }
  TQXPanel* ElementsPage() const { return elements_page_; }
  TQXTree* ElementTree() const { return element_tree_; }
  TOMEmbedPropPanel* EmbedPage() const { return embed_page_; }
  TOMRelationPropPanel* RelationPage() const { return relation_page_; }
  TOMAttrTriggersPanel* TriggersPage() const { return triggers_page_; }
  TOMRedefineRefPanel* RedefinePage() const { return redefine_page_; }
  TOMSortingsPanel* SortingsPage() const { return sortings_page_; }
  TOMAttrOutSocketsPanel* OutSocketsPage() const { return out_sockets_page_; }
  // The functional pages "Вычисление" (kind 2), "Инициализация" (1) and "Ограничение" (3).
  const std::vector<TOMInFuncPropPanel*>& FuncPages() const { return func_pages_; }
  // The display-only texts of the additional page: structure, element, method, complex, UID, IDA.
  std::vector<std::string> PhysicTexts() const;

private:
  TOMAttr* Attr() const;

  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXEdit* name_edit_ = nullptr;
  TQXData* type_field_ = nullptr;
  TTemplateField* template_ = nullptr;
  TQXEdit* precision_edit_ = nullptr;
  TQXCheckBox* interface_box_ = nullptr;
  TQXComboBox* store_mode_combo_ = nullptr;
  std::vector<TQXEdit*> physic_edits_;  // structure, element, method, complex, UID, IDA
  TQXCheckBox* hierarchy_box_ = nullptr;
  TQXPanel* elements_page_ = nullptr;
  TQXTree* element_tree_ = nullptr;
  TQXAction* add_element_ = nullptr;
  TQXAction* delete_element_ = nullptr;
  TQXAction* rename_element_ = nullptr;
  TQXPopupMenu* element_menu_ = nullptr;
  TOMEmbedPropPanel* embed_page_ = nullptr;
  TOMRelationPropPanel* relation_page_ = nullptr;
  TOMAttrTriggersPanel* triggers_page_ = nullptr;
  TOMRedefineRefPanel* redefine_page_ = nullptr;
  TOMSortingsPanel* sortings_page_ = nullptr;
  TOMAttrOutSocketsPanel* out_sockets_page_ = nullptr;
  std::vector<TOMInFuncPropPanel*> func_pages_;
};

}  // namespace qx
