// TDSPropsDialog ("Свойства источника данных"): the designer settings of one client data source on
// seven pages, in this order:
//   "Основные"                  name, class (chosen in the class-hierarchy dialog), "Списковый";
//   "Дополнительные"            modification in the master's context, applying the masters'
//                               modification first, "Автоприменение" (0, 1, 2);
//   "Список объектов"           only for a list source: the sortings the users may apply (one entry
//                               per eligible attribute of the class, made when missing, not allowed),
//                               the default sorting, dynamic and inverted sorting, "Ключ фильтрации";
//   "Доп. настройка атрибутов"  per-attribute default value (read through the attribute's input
//                               template), must-initialise and no-initialisation-by-link;
//   "Зависимости"               the source's master links; static ones are added and deleted on the
//                               source at once (they stay when the dialog is cancelled), dynamic ones
//                               can be neither deleted nor edited here;
//   "Список переменных"         the source's variables (TVarListPanel in local mode);
//   "Фильтр"                    the user filter over the formula text panel.
// An attribute is eligible for sorting when it is live, no relation end, has no relation role 2, is
// not a system attribute, not read-only, and its value type is not the logic type nor below it; the
// filter key offers the same attributes whose value type is the logic type or below it.
//
// The dialog works on copies of the source's attribute options and sorting settings; Ok writes, in
// this order: Name, ClassAddr, DependModify, ForceMasterModifyApply, IsList, the user filter text,
// UserFilterUsed, AutoApplyMode, the attribute options, the sorting settings, DefInvertList. Ok
// without a class raises "Класс не задан" and the dialog stays open. A default value its type cannot
// read raises that type's error while typing and the option keeps its previous value.
//
// The link dialogs and the sorting-conflict dialog (ds_dialogs.h) are reached through
// DSPropsDialogHooks(), which holds them unless replaced; while a hook is empty its command is
// hidden. DSPropsDialogInitialize makes the dialog the properties editor of the data-source list
// (SetDSPropsEditor). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/dialogs/tree_page_dialog.h"
#include "model/om/om_addresses.h"

namespace qx {

class TClDataSource;
class TCustomDataSource;
class TDSAttrOption;
class TDSAttrOptions;
class TDSAttrProp;
class TDSLink;
class TDSPropsDialog;
class TDSSortingProps;
class TFormulaTextPanel;
class TOMAttr;
class TQXAction;
class TQXCheckBox;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXData;
class TQXEdit;
class TQXPopupMenu;
class TQXSpacer;
class TQXTree;
class TVarListPanel;

// The dialogs the page "Зависимости" and the sortings run; installed by their unit.
struct TDSPropsDialogHooks {
  // The link-creation dialog for the source: true on Ok with the chosen master and reference.
  std::function<bool(TDSPropsDialog& dialog, TCustomDataSource& source, TCustomDataSource*& master,
                     std::unique_ptr<TOMAttrAddr>& ref_addr)>
      CreateLink;
  // The link-properties dialog of a static link.
  std::function<bool(TDSPropsDialog& dialog, TDSLink& link)> EditLink;
  // The sorting-conflict dialog over a copy of the class address and the edited sorting settings.
  std::function<void(TDSPropsDialog& dialog, std::unique_ptr<TOMTypeAddr> class_addr, TDSSortingProps& sorting)>
      ShowConflicts;
};
// By default the dialogs of ds_dialogs.h, run next to the list they serve.
TDSPropsDialogHooks& DSPropsDialogHooks();

// The unit "DSPropsDialog": the data-source list's "Свойства" runs the dialog on a client source;
// the finalization takes the editor back.
void DSPropsDialogInitialize();
void DSPropsDialogFinalize();

// Whether the attribute may be a sorting of a source (logic false) or its filter key (logic true).
bool IsDSSortingAttr(TOMAttr& attr, bool logic);

class TDSPropsDialog : public TQXTreePageDialog {
  QX_CLASS(TDSPropsDialog, TQXTreePageDialog)

public:
  explicit TDSPropsDialog(TComponent* owner);
  ~TDSPropsDialog() override;

  // Set by the caller; not owned.
  TClDataSource* Source = nullptr;
  // The attribute choice of "Добавить настройку для атрибута" (the dialog is the anchor): a copy of
  // the chosen attribute's address, nil on Cancel. By default the entity dialog with the filter word
  // 655944 rooted at the class.
  std::function<std::unique_ptr<TOMAttrAddr>(TDSPropsDialog& dialog, const TOMTypeAddr& class_addr)> ChooseAttr;
  // The class choice of "Класс": a copy of the chosen class, nil on Cancel. By default the
  // class-hierarchy dialog positioned on the current class.
  std::function<std::unique_ptr<TOMTypeAddr>(TDSPropsDialog& dialog, const TOMTypeAddr* current)> ChooseClass;

  // --- pages, in order ---
  TQXPanel* MainPage() const { return main_page_; }
  TQXPanel* ExtraPage() const { return extra_page_; }
  TQXPanel* ListPage() const { return list_page_; }
  TQXPanel* AttrPage() const { return attr_page_; }
  TQXPanel* LinksPage() const { return links_page_; }
  TVarListPanel* VarsPage() const { return vars_page_; }
  TQXPanel* FilterPage() const { return filter_page_; }

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXData* ClassField() const { return class_field_; }
  TQXCheckBox* ListBox() const { return list_box_; }
  TQXCheckBox* DependModifyBox() const { return depend_modify_box_; }
  TQXCheckBox* ForceApplyBox() const { return force_apply_box_; }
  TQXComboBox* AutoApplyCombo() const { return auto_apply_combo_; }
  TQXTree* SortTree() const { return sort_tree_; }
  TQXAction* SetDefaultSortAction() const { return set_default_action_; }
  TQXAction* ResetDefaultSortAction() const { return reset_default_action_; }
  TQXAction* ToggleAllowedAction() const { return toggle_allowed_action_; }
  TQXAction* ConflictsAction() const { return conflicts_action_; }
  TQXCheckBox* AllowDynamicBox() const { return allow_dynamic_box_; }
  TQXCheckBox* InvertBox() const { return invert_box_; }
  TQXComboBox* FilterKeyCombo() const { return filter_key_combo_; }
  TQXTree* AttrTree() const { return attr_tree_; }
  TQXAction* AddOptionAction() const { return add_option_action_; }
  TQXAction* DeleteOptionAction() const { return delete_option_action_; }
  TQXEdit* DefaultValueEdit() const { return default_value_edit_; }
  TQXCheckBox* MustInitBox() const { return must_init_box_; }
  TQXCheckBox* NoLinkInitBox() const { return no_link_init_box_; }
  TQXTree* LinkTree() const { return link_tree_; }
  TQXAction* AddLinkAction() const { return add_link_action_; }
  TQXAction* DeleteLinkAction() const { return delete_link_action_; }
  TQXAction* LinkPropsAction() const { return link_props_action_; }
  TQXCheckBox* UseFilterBox() const { return use_filter_box_; }
  TFormulaTextPanel* FilterPanel() const { return filter_panel_; }

  // The edited copies (valid while the dialog lives).
  TDSSortingProps* EditedSorting() const { return sorting_.get(); }
  TDSAttrOptions* EditedOptions() const { return options_.get(); }
  const TOMTypeAddr* ChosenClass() const { return class_addr_.get(); }
  void SetChosenClass(std::unique_ptr<TOMTypeAddr> class_addr);

  // The commands.
  void ChooseClassOfSource();
  void SetDefaultSorting();
  void ResetDefaultSorting();
  void ToggleAllowed();
  void ShowConflicts();
  void AddOption();
  void DeleteOption();
  void AddLink();
  void DeleteLink();
  void EditLink();

  void UpdateActions();
  // The option of the selected attribute item; nil without one.
  TDSAttrOption* SelectedOption() const;
  TDSAttrProp* SelectedSorting() const;
  TDSLink* SelectedLink() const;

  void BeforeShow() override;
  bool Apply() override;

private:
  // Makes the pages into the fields below.
  friend class TDSPropsPageBuilder;

  void FillSortings();
  void ShowSorting(TQXCustomTreeItem* item);
  void FillFilterKeys();
  void FilterKeyChanged();
  void FillOptions();
  TQXCustomTreeItem* AddOptionItem(TDSAttrOption* option);
  void ShowSelectedOption();
  void DefaultValueChanged();
  void FillLinks();
  TQXCustomTreeItem* AddLinkItem(TDSLink* link);
  void ShowLink(TQXCustomTreeItem* item);
  TQXPopupMenu* MenuFor(TQXTree* tree);

  std::unique_ptr<TDSSortingProps> sorting_;
  std::unique_ptr<TDSAttrOptions> options_;
  std::unique_ptr<TOMTypeAddr> class_addr_;
  std::vector<std::unique_ptr<TOMAttrAddr>> filter_keys_;
  bool showing_option_ = false;

  TQXPanel* main_page_ = nullptr;
  TQXPanel* extra_page_ = nullptr;
  TQXPanel* list_page_ = nullptr;
  TQXPanel* attr_page_ = nullptr;
  TQXPanel* links_page_ = nullptr;
  TVarListPanel* vars_page_ = nullptr;
  TQXPanel* filter_page_ = nullptr;

  TQXEdit* name_edit_ = nullptr;
  TQXData* class_field_ = nullptr;
  TQXCheckBox* list_box_ = nullptr;
  TQXCheckBox* depend_modify_box_ = nullptr;
  TQXCheckBox* force_apply_box_ = nullptr;
  TQXComboBox* auto_apply_combo_ = nullptr;
  TQXTree* sort_tree_ = nullptr;
  TQXAction* set_default_action_ = nullptr;
  TQXAction* reset_default_action_ = nullptr;
  TQXAction* toggle_allowed_action_ = nullptr;
  TQXAction* conflicts_action_ = nullptr;
  TQXCheckBox* allow_dynamic_box_ = nullptr;
  TQXCheckBox* invert_box_ = nullptr;
  TQXComboBox* filter_key_combo_ = nullptr;
  TQXTree* attr_tree_ = nullptr;
  TQXAction* add_option_action_ = nullptr;
  TQXAction* delete_option_action_ = nullptr;
  TQXSpacer* attr_splitter_ = nullptr;
  TQXEdit* default_value_edit_ = nullptr;
  TQXCheckBox* must_init_box_ = nullptr;
  TQXCheckBox* no_link_init_box_ = nullptr;
  TQXTree* link_tree_ = nullptr;
  TQXAction* add_link_action_ = nullptr;
  TQXAction* delete_link_action_ = nullptr;
  TQXAction* link_props_action_ = nullptr;
  TQXCheckBox* use_filter_box_ = nullptr;
  TFormulaTextPanel* filter_panel_ = nullptr;
};

}  // namespace qx
