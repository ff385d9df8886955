// The dialogs of the script text panel: three pickers whose choice the panel inserts into the
// script (an attribute path, an outgoing functional, a class), the search and replace dialog, and
// the page of function help that lists the functions of the script modules.
//
// - TSelectAttrPathDialog "Укажите путь к значению": the start class in a combo, the attributes
//   below it in a tree (filter word 971260); Ok only while an attribute is selected.
// - TSelectTypeDialog "Выберите класс": the whole class hierarchy, expanded; Ok while a class is
//   selected. The start class does not change what it shows.
// - TSelectOutFuncDialog: the outgoing functionals, every registered one or, with "Показать
//   функционалы относительно атрибута" set and an attribute selected, those that suit it; the
//   description of the selected one below. The check box is stored ("ShowAttr").
// - TSearchReplaceDialog: "Поиск" or, in replace mode, "Замена"; the texts with their histories,
//   the option bits of the editor's search (0 match case, 1 whole words, 4 in the selection, 6
//   replace all, 7 prompt; 5 set in replace mode), stored under "Opts" apart for each mode.
// - TFuncHelpPanel "Доступные функции языка": a module per top item, its functions below with the
//   signature "%s::%s( %s )" and the description; Locate selects the first item one of whose
//   texts matches a file mask.
//
// Main thread only. Pickers and the search dialog are made for one use by their caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TContext;
class TFuncDecl;
class TOMTreeManager;
class TOMTypeHierarchyTreeManager;
class TQXCheckBox;
class TQXMemo;
class TQXSpacer;
class TQXStoredTextComboBox;
class TQXTree;
class TQXTypeHierarchyCombo;

// The filter word of the pickers' attribute trees.
constexpr uint32_t kScriptAttrTreeFlags = 971260;

class TSelectAttrPathDialog : public TQXCustomDialog {
  QX_CLASS(TSelectAttrPathDialog, TQXCustomDialog)

public:
  explicit TSelectAttrPathDialog(TComponent* owner);
  ~TSelectAttrPathDialog() override;

  // Taken over.
  void SetStartClass(std::unique_ptr<TOMTypeAddr> start_class) { start_class_ = std::move(start_class); }
  // A copy of the attribute selected on Ok; nil before.
  const TOMAttrAddr* Result() const { return result_.get(); }

  TQXTypeHierarchyCombo* ClassCombo() const { return class_combo_; }
  TOMTreeManager* TreeManager() const { return tree_manager_; }
  TQXTree* PathTree() const { return path_tree_; }

  void BeforeShow() override;

protected:
  bool Apply() override;

private:
  void RootChanged();
  void UpdateOk();

  std::unique_ptr<TOMTypeAddr> start_class_;
  std::unique_ptr<TOMAttrAddr> result_;
  TQXTypeHierarchyCombo* class_combo_ = nullptr;
  TQXTree* path_tree_ = nullptr;
  TOMTreeManager* tree_manager_ = nullptr;
};

class TSelectTypeDialog : public TQXCustomDialog {
  QX_CLASS(TSelectTypeDialog, TQXCustomDialog)

public:
  explicit TSelectTypeDialog(TComponent* owner);
  ~TSelectTypeDialog() override;

  // Accepted and freed: the tree shows the whole hierarchy anyway.
  void SetStartClass(std::unique_ptr<TOMTypeAddr> start_class) { start_class.reset(); }
  // The selected class (owned by its item); nil when none.
  const TOMTypeAddr* Result() const;
  TQXTree* TypeTree() const { return type_tree_; }

  void BeforeShow() override;

private:
  void UpdateOk();

  TQXTree* type_tree_ = nullptr;
  TOMTypeHierarchyTreeManager* tree_manager_ = nullptr;
};

class TSelectOutFuncDialog : public TQXCustomDialog {
  QX_CLASS(TSelectOutFuncDialog, TQXCustomDialog)

public:
  explicit TSelectOutFuncDialog(TComponent* owner);
  ~TSelectOutFuncDialog() override;

  void SetStartClass(std::unique_ptr<TOMTypeAddr> start_class) { start_class_ = std::move(start_class); }
  // The registry number of the functional chosen on Ok; 0 when none.
  int32_t Result() const { return result_; }
  // The declaration of the selected item; nil when none.
  TFuncDecl* SelectedDecl() const;

  TQXCheckBox* ShowAttrBox() const { return show_attr_box_; }
  TQXTree* FuncList() const { return func_list_; }
  TQXTree* AttrTree() const { return attr_tree_; }
  TOMTreeManager* TreeManager() const { return tree_manager_; }
  TQXMemo* DescriptionMemo() const { return description_; }
  // The attribute column (with its spacer) is shown.
  bool AttrPartShown() const;

  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

protected:
  bool Apply() override;

private:
  void FillList();
  void ShowDescription();
  void UpdateAttrPart();

  std::unique_ptr<TOMTypeAddr> start_class_;
  int32_t result_ = 0;
  TQXCheckBox* show_attr_box_ = nullptr;
  TQXTree* func_list_ = nullptr;
  TQXSpacer* attr_spacer_ = nullptr;
  TQXLayout* attr_column_ = nullptr;
  TQXTypeHierarchyCombo* class_combo_ = nullptr;
  TQXTree* attr_tree_ = nullptr;
  TOMTreeManager* tree_manager_ = nullptr;
  TQXMemo* description_ = nullptr;
  std::vector<std::pair<TQXCustomTreeItem*, TFuncDecl*>> items_;
};

class TSearchReplaceDialog : public TQXCustomDialog {
  QX_CLASS(TSearchReplaceDialog, TQXCustomDialog)

public:
  explicit TSearchReplaceDialog(TComponent* owner);
  ~TSearchReplaceDialog() override;

  // Set by the caller before it runs the dialog.
  bool ReplaceMode = false;
  // The results (and what the dialog opens with).
  uint8_t Options = 0;
  std::string SearchText;
  std::string ReplaceText;

  TQXStoredTextComboBox* SearchCombo() const { return search_combo_; }
  TQXStoredTextComboBox* ReplaceCombo() const { return replace_combo_; }
  // In the order of the bits 0, 1, 4, 6, 7.
  TQXCheckBox* OptionBox(int32_t index) const { return boxes_[static_cast<size_t>(index)]; }

  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

protected:
  bool Apply() override;

private:
  TQXStoredTextComboBox* search_combo_ = nullptr;
  TQXStoredTextComboBox* replace_combo_ = nullptr;
  TQXLayout* replace_part_ = nullptr;  // the replacement text with its caption
  std::vector<TQXCheckBox*> boxes_;
};

class TFuncHelpPanel : public TQXPropPanelCustom {
  QX_CLASS(TFuncHelpPanel, TQXPropPanelCustom)

public:
  explicit TFuncHelpPanel(TComponent* owner);

  // Whose modules it lists; not owned.
  TContext* Context = nullptr;

  TQXTree* Tree() const { return tree_; }
  TQXMemo* DescriptionMemo() const { return description_; }
  void Fill();
  // Selects the first item in display order one of whose texts begins with what "*" + mask
  // matches as a file mask (any case; "*" any run), so "*" + word finds a text containing the
  // word, and expands its parents; no match leaves the selection as it was.
  void Locate(const std::string& mask);
  // The three texts of an item: the name, the signature, the description.
  static std::string ItemText(TQXCustomTreeItem* item, int32_t column);

  bool LoadValues() override;

private:
  void ShowDescription();

  TQXTree* tree_ = nullptr;
  TQXMemo* description_ = nullptr;
  bool filled_ = false;
};

}  // namespace qx
