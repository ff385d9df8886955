// TSEDataPartPropPanel ("Метод получения данных", image "list:apply"): the page of the entity
// property dialog on which the designer chooses the kind of an editable field's value source,
// edits that source's settings on the kind's own page and switches its actions on and off.
//
// - "Тип получателя" lists the kinds of DataPartClasses in registry order. Choosing another kind
//   asks "Изменение"; Yes gives the field a new value source of that kind at once (the old one and
//   its settings go, and cancelling the dialog does not bring them back); No shows the current
//   kind again and changes nothing.
// - "Свойства" hosts the page of the current value source's kind (none when the kind has none).
//   Applying applies that page and frees it: it is made again when the page next loads.
// - "Действия" lists the value source's actions with their "Включено" mark; "Включить / выключить"
//   (double click, Enter, the context menu; enabled with a selected item) flips the selected
//   action's Selected at once. The list's column widths are kept with the dialog.
//
// Main thread only.
#pragma once

#include "runtime/client/placed_entity.h"

namespace qx {

class TCustomDataPart;
class TDataPartPropPanel;
class TEditableDataFieldCustom;
class TQXAction;
class TQXComboBox;
class TQXCustomPanel;
class TQXCustomTreeItem;
class TQXTabControl;
class TQXTree;

class TSEDataPartPropPanel : public TSEPropPanel {
  QX_CLASS(TSEDataPartPropPanel, TSEPropPanel)

public:
  explicit TSEDataPartPropPanel(TComponent* owner);
  // The inner page lets go of the value source; the list's items go.
  ~TSEDataPartPropPanel() override;

  // The edited entity as an editable field; nil for any other entity.
  TEditableDataFieldCustom* Field() const;
  TQXComboBox* KindBox() const { return kind_box_; }
  TQXTabControl* Tabs() const { return tabs_; }
  // The "Свойства" tab's page, which hosts the inner page.
  TQXCustomPanel* PropsTab() const { return props_tab_; }
  TQXTree* ActionTree() const { return action_tree_; }
  TQXAction* ToggleAction() const { return toggle_action_; }
  // The page of the current value source's kind; nil when none is built.
  TDataPartPropPanel* InnerPage() const { return inner_page_; }

  bool LoadValues() override;
  bool ApplyChanges() override;

  // The kind box's choice: see the header.
  void KindChosen();
  // Flips Selected of the selected item's action.
  void ToggleSelected();

private:
  TCustomDataPart* DataPart() const;
  void AttachKindHandler();
  // The item of the field's value source's kind, without the change handler.
  void SelectCurrentKind();
  void FreeInnerPage();
  void BuildInnerPage();
  void ClearActions();
  void FillActions();
  void ShowAction(TQXCustomTreeItem* item);
  void UpdateToggle();

  TQXComboBox* kind_box_ = nullptr;
  TQXTabControl* tabs_ = nullptr;
  TQXCustomPanel* props_tab_ = nullptr;
  TQXTree* action_tree_ = nullptr;
  TQXAction* toggle_action_ = nullptr;
  TDataPartPropPanel* inner_page_ = nullptr;
};

}  // namespace qx
