// The designer's dialogs over a form's data sources: the list of the sources a component provides
// (with adding, deleting and the properties of one), the creation of a source (optionally hung on
// another through a reference), the choice of one source, the creation and the properties of a
// link, and the sortings that the lists reached through a source's references cannot provide.
// They decide through the link rules of ds_link_rules.h.
//
// - TDSListDialog ("Список предоставляемых источников данных"): every source of the entity's
//   directory with its class and the masters of its links; "Добавить" (captioned "Добавить
//   относительно \"<source>\"" while a source is selected) creates one through TDSCreateDialog,
//   "Удалить" frees the selected one after "Вы уверены ?", "Свойства" runs the properties editor.
//   Changes take effect at once; Cancel undoes none of them.
// - TDSCreateDialog ("Создание источника данных"): name, class, the reference to the master and
//   the type; the class is chosen in "SelectClassForNewDSDialog", the reference in
//   "SelectAttrForDSLink". Without a master the master and reference rows are hidden.
// - TDSSelectDialog ("Выбор источника значения"): one source of a caller's list, or of the entity's
//   own sources ("Показать все источники": of its whole directory).
// - TDSLinkCreateDialog ("Создание связи" / "Изменение связи"): the master and the reference of a
//   new link of a source; it changes nothing itself.
// - TDSLinkPropDialog ("Свойства связи"): the reference of a static link; Ok sets the master
//   reference and the slave reference (the opposite end, same element).
// - TDSSortConflictDialog ("Конфликты (отсутствующие сортировки, фильтры)"): per direct reference
//   of the class, the attributes whose sorting is allowed but has no sorting attribute on the
//   referenced list (with the filter key); it opens the model's sorting editors to repair them.
//
// The dialogs are modal, made without owner on the application's main panel next to what invoked
// them, and freed by their callers. The sources and links are the callers'. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "formdesigner/placing/ds_link_rules.h"
#include "model/om/om_addresses.h"

namespace qx {

class TCustomDataSource;
class TCustomScenarioEntity;
class TDSList;
class TDSListTree;
class TDSSortingProps;
class TOMAttr;
class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXPopupMenu;
class TQXTreeItem;

// Runs the dialog modally next to the target (nil: centred) on the application's main panel (the
// parent's when given) and answers whether it was confirmed. The dialog stays the caller's.
bool RunDSDialog(TQXCustomDialog& dialog, TObject* target, TWinControl* parent = nullptr);

// The properties editor of a source that "Свойства" runs (the source, the anchor, the parent):
// true on Ok. The data-source properties dialog registers itself; while none is registered the
// command does nothing.
using TDSPropsEditor = std::function<bool(TCustomDataSource& source, TObject* anchor, TWinControl* parent)>;
void SetDSPropsEditor(TDSPropsEditor editor);
const TDSPropsEditor& GetDSPropsEditor();

class TDSListDialog : public TQXCustomListDialog {
  QX_CLASS(TDSListDialog, TQXCustomListDialog)

public:
  explicit TDSListDialog(TComponent* owner);
  ~TDSListDialog() override;

  // The component whose sources are listed (the caller's).
  TCustomScenarioEntity* Entity = nullptr;

  TQXAction* AddAction() const { return add_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TQXAction* PropsAction() const { return props_action_; }
  // Checked and hidden: the list holds every source of the entity's directory.
  TQXCheckBox* ShowAllBox() const { return show_all_box_; }
  TQXPopupMenu* Menu() const { return menu_; }

  // The source of the selected item; nil without a selection.
  TCustomDataSource* GetSelectedDS() const;
  // The item of the source; nil when none shows it.
  TQXTreeItem* ItemOf(const TCustomDataSource* source) const;
  // The three columns of an item: caption, class, dependencies.
  std::vector<std::string> ItemTexts(const TCustomDataSource* source) const;

  // The three commands.
  void AddSource();
  void DeleteSource();
  void EditSource();

  void BeforeShow() override;

private:
  void Fill();
  TQXTreeItem* AddItem(TCustomDataSource* source);
  void ShowItem(TQXTreeItem* item, TCustomDataSource* source);
  void UpdateActions();
  void TreeClicked(TObject* sender, intptr_t param);

  TQXAction* add_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* props_action_ = nullptr;
  TQXCheckBox* show_all_box_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  std::vector<std::pair<TQXTreeItem*, TCustomDataSource*>> items_;
};

class TDSCreateDialog : public TQXPropDialog {
  QX_CLASS(TDSCreateDialog, TQXPropDialog)

public:
  explicit TDSCreateDialog(TComponent* owner);
  ~TDSCreateDialog() override;

  // In: the source the new one is hung on; nil for none (the caller's).
  TCustomDataSource* MasterSource = nullptr;
  // Out, after Ok.
  std::string DSName;
  std::unique_ptr<TOMTypeAddr> ClassAddr;
  int32_t IsList = 0;
  // The reference shown in "Связь через ссылку" (nil: none).
  const TOMAttrAddr* RefAddr() const { return state_.Ref.get(); }

  TQXData* MasterField() const { return master_field_; }
  TQXEdit* NameEdit() const { return name_edit_; }
  TQXData* ClassField() const { return class_field_; }
  TQXData* RefField() const { return ref_field_; }
  TQXComboBox* TypeBox() const { return type_box_; }
  // The class shown; nil when none was chosen.
  const TOMTypeAddr* ShownClass() const { return class_addr_.get(); }

  // The two buttons: a class among the candidates (the reference cleared), a reference.
  void ChooseClass();
  void ChooseRef();
  // The class as if chosen (nil: none), the reference cleared.
  void SetClass(std::unique_ptr<TOMTypeAddr> class_addr);
  void SetRef(std::unique_ptr<TOMAttrAddr> ref_addr);
  bool Apply() override;

  void BeforeShow() override;

private:
  void UpdateState();

  TQXData* master_field_ = nullptr;
  TQXEdit* name_edit_ = nullptr;
  TQXData* class_field_ = nullptr;
  TQXData* ref_field_ = nullptr;
  TQXComboBox* type_box_ = nullptr;
  std::unique_ptr<TOMTypeAddr> class_addr_;
  TDSCreateState state_;
};

class TDSSelectDialog : public TQXCustomDialog {
  QX_CLASS(TDSSelectDialog, TQXCustomDialog)

public:
  explicit TDSSelectDialog(TComponent* owner);
  ~TDSSelectDialog() override;

  // Either the caller's list (not owned; the check box then hides) or the entity whose sources
  // are shown (the dialog owns the list it builds for it).
  const TDSList* List = nullptr;
  TCustomScenarioEntity* Entity = nullptr;

  TDSListTree* Tree() const { return tree_; }
  TQXCheckBox* ShowAllBox() const { return show_all_box_; }
  // The chosen source; nil when none.
  TCustomDataSource* GetSelectedDS() const;
  // Fills again, keeping the selected source (the first item selected when none is).
  void Fill();

  void BeforeShow() override;

private:
  void UpdateOk();

  TDSListTree* tree_ = nullptr;
  TQXCheckBox* show_all_box_ = nullptr;
  std::unique_ptr<TDSList> own_list_;
};

class TDSLinkCreateDialog : public TQXPropDialog {
  QX_CLASS(TDSLinkCreateDialog, TQXPropDialog)

public:
  explicit TDSLinkCreateDialog(TComponent* owner);
  ~TDSLinkCreateDialog() override;

  // In: the slave source (the caller's). Out: the master (nil: none) and the reference (nil:
  // the classes relate directly). A master set before showing is kept with its reference.
  TCustomDataSource* Source = nullptr;
  TCustomDataSource* MasterSource = nullptr;
  std::unique_ptr<TOMAttrAddr> RefAddr;

  TQXData* MasterField() const { return master_field_; }
  TQXData* RefField() const { return ref_field_; }

  // The master as chosen: shown, and the reference the first link reference to it (nil: none).
  void SetMaster(TCustomDataSource* master);
  // The two buttons.
  void ChooseMaster();
  void ChooseRef();

  void BeforeShow() override;

private:
  void ShowValues();

  TQXData* master_field_ = nullptr;
  TQXData* ref_field_ = nullptr;
  bool prepared_ = false;
};

class TDSLinkPropDialog : public TQXPropDialog {
  QX_CLASS(TDSLinkPropDialog, TQXPropDialog)

public:
  explicit TDSLinkPropDialog(TComponent* owner);
  ~TDSLinkPropDialog() override;

  // In: the link (the caller's).
  TDSLink* Link = nullptr;
  std::unique_ptr<TOMAttrAddr> RefAddr;

  TQXData* RefField() const { return ref_field_; }
  void ChooseRef();
  // The link's master reference a copy of RefAddr, its slave reference the opposite end.
  bool Apply() override;

  void BeforeShow() override;

private:
  void ShowRef();

  TQXData* ref_field_ = nullptr;
};

// One direct reference of a class and the attributes whose allowed sorting the list it reaches
// lacks.
struct TSortConflict {
  TOMAttr* Ref = nullptr;
  std::vector<TOMAttr*> Attrs;
};
// For each live direct relation end of the class that is not read-only, in attribute order: the
// attributes of the class that are no relation end, not read-only, not system, whose sorting is
// allowed in the properties and for which the referenced type has no sorting attribute over the
// opposite end with that key and the properties' filter key (a filter key naming no attribute any
// more: none has it).
std::vector<TSortConflict> CollectSortConflicts(TOMType* cls, const TDSSortingProps& props);

class TDSSortConflictDialog : public TQXPropDialog {
  QX_CLASS(TDSSortConflictDialog, TQXPropDialog)

public:
  explicit TDSSortConflictDialog(TComponent* owner);
  ~TDSSortConflictDialog() override;

  // In: the source's class (owned copy) and the sorting settings being edited (the caller's).
  std::unique_ptr<TOMTypeAddr> ClassAddr;
  TDSSortingProps* SortingProps = nullptr;

  // The model's sorting editors (the anchor is the dialog): the sortings of a relation end, and a
  // new sorting over a relation end by a key attribute and the filter attribute (nil: none); true
  // on Ok. By default the model designer's sorting pages in a property-host dialog (the list's
  // named "TOMSortingsPanel"); a command whose editor is unset stays disabled.
  std::function<bool(TDSSortConflictDialog& dialog, const TOMAttrAddr& base_list)> EditSortings;
  std::function<bool(TDSSortConflictDialog& dialog, const TOMAttrAddr& base_list, const TOMAttrAddr& key,
                     const TOMAttrAddr* filter_key)>
      CreateSorting;

  TQXTree* ConflictTree() const { return tree_; }
  TQXAction* EditSortingsAction() const { return edit_action_; }
  TQXAction* CreateSortingAction() const { return create_action_; }
  // The reference of the selected top item, the attribute of the selected sub-item; nil otherwise.
  TOMAttr* SelectedRef() const;
  TOMAttr* SelectedAttr() const;

  void Fill();
  void EditRefSortings();
  void CreateRequiredSorting();

  void BeforeShow() override;

private:
  void UpdateActions();
  void TreeClicked(TObject* sender, intptr_t param);

  TQXTree* tree_ = nullptr;
  TQXAction* edit_action_ = nullptr;
  TQXAction* create_action_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  // Per item: the reference, and the attribute for a sub-item.
  std::vector<std::tuple<TQXCustomTreeItem*, TOMAttr*, TOMAttr*>> items_;
};

}  // namespace qx
