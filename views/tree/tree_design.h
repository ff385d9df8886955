// The data tree on a form and in the form designer: the entity TDPTree over a TQXTree, the plug-in
// "Дерево данных" with its place action ("PlaceTreeAction", offered by TActionTreeMapper on a
// desktop or a form in the form designer, not on a grid), and the pages and dialogs the designer
// edits a tree with:
//   "Содержимое дерева"           the item definitions, on a copy the tree gets only on apply (an
//                                 empty copy clears the tree's root)
//   "Визуальные свойства дерева"   the published look and CheckChilds
//   "Колонки"                     the column definitions, changed at once (the control follows at
//                                 the next rebuild)
//   the label, data-source list, field list, field and text-field dialogs of the definitions.
// "Добавить изображение" adds an image field at once: such a field has no dialog.
//
// Dialogs run through DesignDialogRunner(), which tests replace (and restore) to answer them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "controls/dialogs/tree_page_dialog.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "views/tree/data_tree.h"

namespace qx {

class TDSSelectCombo;
class TFormLoadOptPanel;
class TQXCheckBox;
class TQXEdit;
class TQXImagePanel;
class TQXSpinEdit;
class TQXToolBar;
class TQXTree;
class TSelectDataPartPropPanel;
class TTemplateField;

// Runs a dialog modally; true for OK. By default its Execute.
std::function<bool(TQXCustomDialog& dialog)>& DesignDialogRunner();
// The dialog next to anchor (when given) through DesignDialogRunner.
bool RunDesignDialog(TQXCustomDialog& dialog, TControl* anchor);

// The action on the menu and the bar (either may be nil); a nil action adds a separator to both.
TQXCustomTreeItem* AddActionItem(TQXPopupMenu* menu, TQXToolBar* bar, TQXAction* action);
// The parts of a page of items, laid out in the page's open layout: a tool bar over a tree whose
// double click runs properties and whose selection change runs on_selection; the right button
// pops the menu (owned by owner) at the mouse.
struct TItemsPage {
  TQXToolBar* Bar = nullptr;
  TQXTree* Tree = nullptr;
  TQXPopupMenu* Menu = nullptr;
};
TItemsPage LayOutItemsPage(TComponent* owner, bool list_style, TQXAction* properties, std::function<void()> on_selection);

class TDPTree : public TDPTreeCustom {
  QX_CLASS(TDPTree, TDPTreeCustom)

public:
  explicit TDPTree(TComponent* owner) : TDPTreeCustom(owner) {}
  ~TDPTree() override;

  // A hidden TQXTree owned by the entity, bound as the tree control, in the parent's client panel
  // (150 x 100 unless loading), as the entity's visual.
  void CreateVisual() override;
  void DestroyVisual() override;
  bool IsEditable() const override { return true; }
  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindCaption(std::string& text) override { text = "Дерево данных"; }
  TQXImage* GetIcon() override;
};

class TTreePlugin : public TCoreClientPlugin {
  QX_CLASS(TTreePlugin, TCoreClientPlugin)

public:
  explicit TTreePlugin(TCustomApplication* application);
  ~TTreePlugin() override;
  static TTreePlugin* Current();

  TDesignAction* PlaceTreeAction() const { return place_tree_action_; }
  void SessionStarted() override;
  // A tree in the selected entity on its default source at the selection's point, shown and
  // focused; a failure frees it and passes on. Nil without a selection.
  TDPTree* PlaceTree();

private:
  TDesignAction* place_tree_action_ = nullptr;
};

// A tree entity of the class in the selected entity on its default source at the selection's
// point, shown and focused; a failure frees it and passes on. Nil without a selection.
TDPTreeCustom* PlaceTreeEntity(TClientSession* session, TClass cls);
// A tree may be placed in the selected entity: one of the form designer on a desktop or a form.
bool TreeMayBePlaced(TClientSession* session);

class TActionTreeMapper : public TCustomActionMapper {
  QX_CLASS(TActionTreeMapper, TCustomActionMapper)

public:
  explicit TActionTreeMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // The place action for a selected entity of the form designer on a desktop or a form.
  void MapActions() override;
};

// "Содержимое дерева": the definitions of a copy of the tree's root.
class TTreeItemsPropPanelCustom : public TSEPropPanel {
  QX_CLASS(TTreeItemsPropPanelCustom, TSEPropPanel)

public:
  explicit TTreeItemsPropPanelCustom(TComponent* owner);
  ~TTreeItemsPropPanelCustom() override;

  TQXTree* PageTree() const { return page_tree_; }
  TQXToolBar* ToolBar() const { return tool_bar_; }
  TQXPopupMenu* PopupMenu() const { return popup_menu_; }
  const std::vector<TClass>& CreatableClasses() const { return creatable_; }
  const std::vector<TQXAction*>& CreateActions() const { return create_actions_; }
  TQXAction* PropertiesAction() const { return properties_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TDPTreeItemCustom* EditedRoot() const { return edited_.get(); }

  bool LoadValues() override;
  bool ApplyChanges() override;
  void UpdateActions();
  // A definition of the class under the selected one (or the root) when its dialog is confirmed.
  void CreateItem(TClass cls);
  void EditSelected();
  void DeleteSelected();

protected:
  std::vector<TClass> creatable_;

private:
  TDPTreeCustom* Tree() const { return dynamic_cast<TDPTreeCustom*>(Entity()); }
  TDPTreeItemCustom* SelectedItem() const;
  void AddNodes(TDPTreeItemCustom* item, TObject* parent);

  TQXTree* page_tree_ = nullptr;
  TQXToolBar* tool_bar_ = nullptr;
  TQXPopupMenu* popup_menu_ = nullptr;
  std::vector<TQXAction*> create_actions_;
  TQXAction* properties_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  std::unique_ptr<TDPTreeItemCustom> edited_;
};

class TTreePropPanel : public TTreeItemsPropPanelCustom {
  QX_CLASS(TTreePropPanel, TTreeItemsPropPanelCustom)

public:
  // Labels and data-source lists.
  explicit TTreePropPanel(TComponent* owner);
};

// "Визуальные свойства дерева".
class TTreeVisiblePropPanel : public TSEPropPanel {
  QX_CLASS(TTreeVisiblePropPanel, TSEPropPanel)

public:
  explicit TTreeVisiblePropPanel(TComponent* owner);
  TQXCheckBox* HeaderBox() const { return header_box_; }
  TQXSpinEdit* HeaderHeightEdit() const { return header_height_; }
  TQXSpinEdit* ItemHeightEdit() const { return item_height_; }
  TQXCheckBox* LinesBox() const { return lines_box_; }
  TQXCheckBox* GrayRowsBox() const { return gray_rows_box_; }
  TQXCheckBox* SelectLineBox() const { return select_line_box_; }
  TQXSpinEdit* IndentEdit() const { return indent_; }
  TQXCheckBox* CheckChildsBox() const { return check_childs_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TDPTreeCustom* Tree() const { return dynamic_cast<TDPTreeCustom*>(Entity()); }

  TQXCheckBox* header_box_ = nullptr;
  TQXSpinEdit* header_height_ = nullptr;
  TQXSpinEdit* item_height_ = nullptr;
  TQXCheckBox* lines_box_ = nullptr;
  TQXCheckBox* gray_rows_box_ = nullptr;
  TQXCheckBox* select_line_box_ = nullptr;
  TQXSpinEdit* indent_ = nullptr;
  TQXCheckBox* check_childs_box_ = nullptr;
};

// "Колонки": the entity's columns, edited in place.
class TTreeColumnsPropPanel : public TSEPropPanel {
  QX_CLASS(TTreeColumnsPropPanel, TSEPropPanel)

public:
  explicit TTreeColumnsPropPanel(TComponent* owner);
  TQXTree* List() const { return list_; }
  TQXAction* AddAction() const { return add_action_; }
  TQXAction* PropertiesAction() const { return properties_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  // The column's text, or its 1-based position when the text is empty.
  static std::string ColumnCaption(const TDPTreeColumn& column, int32_t index);
  bool LoadValues() override;
  void AddColumn();
  void EditSelected();
  void DeleteSelected();
  void UpdateActions();

private:
  TDPTreeCustom* Tree() const { return dynamic_cast<TDPTreeCustom*>(Entity()); }
  TDPTreeColumn* SelectedColumn() const;
  void Refill();

  TQXTree* list_ = nullptr;
  TQXAction* add_action_ = nullptr;
  TQXAction* properties_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXPopupMenu* popup_menu_ = nullptr;
};

// "Свойства колонки".
class TDPColumnPropDialog : public TQXPropDialog {
  QX_CLASS(TDPColumnPropDialog, TQXPropDialog)

public:
  explicit TDPColumnPropDialog(TComponent* owner);
  ~TDPColumnPropDialog() override;
  TDPTreeColumn* Column = nullptr;
  TQXSpinEdit* WidthEdit() const { return width_; }
  TQXImagePanel* Sample() const { return sample_; }
  void BeforeShow() override;
  bool Apply() override;

private:
  TQXSpinEdit* width_ = nullptr;
  TQXImagePanel* sample_ = nullptr;
  std::vector<TObject*> sample_list_;
};

// "Свойства метки".
class TDPLabelPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TDPLabelPropPanel, TQXPropPanelCustom)

public:
  explicit TDPLabelPropPanel(TComponent* owner);
  TDPTreeItemLabel* Label = nullptr;
  TQXEdit* TextEdit() const { return text_edit_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXEdit* text_edit_ = nullptr;
};

class TDPLabelPropDialog : public TQXTreePageDialog {
  QX_CLASS(TDPLabelPropDialog, TQXTreePageDialog)

public:
  explicit TDPLabelPropDialog(TComponent* owner);
  void SetLabel(TDPTreeItemLabel* label);
  TDPLabelPropPanel* Page() const { return page_; }

private:
  TDPLabelPropPanel* page_ = nullptr;
};

// "Свойства списка": the source, the form-load options (on a copy) and "Разрешить удаление".
class TDPDSListPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TDPDSListPropPanel, TQXPropPanelCustom)

public:
  explicit TDPDSListPropPanel(TComponent* owner);
  ~TDPDSListPropPanel() override;
  TDPTreeItemDSListCustom* Item = nullptr;
  TDSSelectCombo* SourceCombo() const { return source_combo_; }
  TFormLoadOptPanel* OptionsPage() const { return options_page_; }
  TQXCheckBox* DeleteBox() const { return delete_box_; }
  TFormLoadOptions* EditedOptions() const { return options_.get(); }
  bool LoadValues() override;
  bool ApplyChanges() override;
  // Another source: options for its class when the class differs, else the options page disabled.
  void SourceChosen();

private:
  TDSSelectCombo* source_combo_ = nullptr;
  TFormLoadOptPanel* options_page_ = nullptr;
  TQXCheckBox* delete_box_ = nullptr;
  std::unique_ptr<TFormLoadOptions> options_;
  std::unique_ptr<TDSList> sources_;
  bool loading_ = false;
};

// "Список полей": the definition's fields, edited on the definition itself.
class TDPFieldsPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TDPFieldsPropPanel, TQXPropPanelCustom)

public:
  explicit TDPFieldsPropPanel(TComponent* owner);
  TDPTreeItemCustom* Item = nullptr;
  TQXTree* List() const { return list_; }
  TQXAction* AddTextAction() const { return add_text_action_; }
  TQXAction* AddImageAction() const { return add_image_action_; }
  TQXAction* PropertiesAction() const { return properties_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  bool LoadValues() override;
  void AddTextField();
  void AddImageField();
  void EditSelected();
  void DeleteSelected();
  void UpdateActions();

private:
  TDPItemField* SelectedField() const;
  TQXCustomTreeItem* AddNode(TDPItemField* field);

  TQXTree* list_ = nullptr;
  TQXAction* add_text_action_ = nullptr;
  TQXAction* add_image_action_ = nullptr;
  TQXAction* properties_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXPopupMenu* popup_menu_ = nullptr;
};

class TDPDSListPropDialog : public TQXTreePageDialog {
  QX_CLASS(TDPDSListPropDialog, TQXTreePageDialog)

public:
  explicit TDPDSListPropDialog(TComponent* owner);
  void SetItem(TDPTreeItemDSListCustom* item);
  TDPDSListPropPanel* ListPage() const { return list_page_; }
  TDPFieldsPropPanel* FieldsPage() const { return fields_page_; }

private:
  TDPDSListPropPanel* list_page_ = nullptr;
  TDPFieldsPropPanel* fields_page_ = nullptr;
};

// "Свойства поля": the value source of the field.
class TDPFieldPropDialog : public TQXTreePageDialog {
  QX_CLASS(TDPFieldPropDialog, TQXTreePageDialog)

public:
  explicit TDPFieldPropDialog(TComponent* owner);
  virtual void SetField(TDPItemField* field);
  TDPItemField* Field() const { return field_; }
  TSelectDataPartPropPanel* PartPage() const { return part_page_; }
  // The chosen value source becomes the field's.
  bool Apply() override;

private:
  TDPItemField* field_ = nullptr;
  TSelectDataPartPropPanel* part_page_ = nullptr;
};

// "Свойства текстового поля": the field dialog and the page "Отображение".
class TDPTextFieldPropDialog : public TDPFieldPropDialog {
  QX_CLASS(TDPTextFieldPropDialog, TDPFieldPropDialog)

public:
  explicit TDPTextFieldPropDialog(TComponent* owner);
  ~TDPTextFieldPropDialog() override;
  TTemplateField* TemplateEdit() const { return template_field_; }
  TQXCheckBox* HideZeroBox() const { return hide_zero_box_; }
  TQXImagePanel* Sample() const { return sample_; }
  void BeforeShow() override;
  bool Apply() override;

private:
  TTemplateField* template_field_ = nullptr;
  TQXCheckBox* hide_zero_box_ = nullptr;
  TQXImagePanel* sample_ = nullptr;
  std::vector<TObject*> sample_list_;
};

// The unit "DP_Tree": the entity, the plug-in and the mapper.
void DPTreeInitialize();

}  // namespace qx
