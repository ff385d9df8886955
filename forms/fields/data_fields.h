// The standard input/output fields of forms (unit "DP_DataFields"): an edit box with the value
// source's actions as buttons or a drop-down menu (TDEditField), a drop-down list of an enumerated
// value (TDComboField), a check box of a logic value (TDCheckField) and a button that runs the
// first selected action of its value source (TFieldActionButton). Each is a field of
// data_field.h: it makes its control as the entity's visual, hidden, in the parent's client panel,
// shows the value source's value and hands the user's input back to it between the notifier's two
// messages.
//
// TDEditField in run mode:
//   - HideZeroValue shows an empty or zero value (also a missing one) as empty text, except while
//     the editor is editing; a hidden zero becomes editable when editing starts.
//   - A value whose text cannot be had shows "###" on the editor's colour blended with red (weight
//     40 of 256); the editor's own colour comes back when the field's text is shown again, when
//     the field is saved and in design mode. Editing clears the mark; it returns after the edit.
//   - Enter in an editor that takes no typed text runs the value source's default action; after a
//     deferred default action has succeeded, editing moves to the next field.
//
// The reference kinds (the reference button and icon, which open the form of the referenced
// object) are in ref_fields.h; the unit registers them with the others, and the plug-in's
// "ShowFormsAction" shows the forms of a selected reference field's class.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TQXButton;
class TQXCheckBox;
class TQXComboBox;
class TQXCustomPanel;
class TQXData;
class TQXImageContainer;
class TQXPopupMenu;
class TTemplateField;

// A field's control: hidden, a child of the parent's client panel, with the panel options 0x08, 0x20
// and 0x80; a new one gets the size, a loading one keeps its stored bounds.
void PrepareFieldControl(TQXCustomPanel* control, TCustomScenarioEntity* entity, int32_t width, int32_t height);
// The entity's hint on its control, shown only when not empty; nothing while loading.
void CopyFieldHint(TScenarioEntity* entity, TQXCustomPanel* control);
// Option bit 2: the value physics holds no flag, multiplicity or complexity (bits 2 to 7 clear).
bool IsPlainValue(const TFieldValueInfo& info);
// The parent is of the form designer (design kind 2) and a desktop or a form (container kind 1, 2).
bool IsFormDesignerContainer(TCustomScenarioEntity* parent);

// The template kind (template_field.h) for values of the atom class: number for floats, date for
// dates, times and events, string otherwise.
uint8_t TemplateKindOfClass(TAtomClass cls);

class TDEditField : public TEditableDataFieldCustom {
  QX_CLASS(TDEditField, TEditableDataFieldCustom)

public:
  // Option bit 2, an edit stop, no saved colour.
  explicit TDEditField(TComponent* owner);
  ~TDEditField() override;

  // --- published ---
  // The input template; empty: the value source's.
  const std::string& Template() const { return template_; }
  // Applied when it changed.
  void SetTemplate(const std::string& value);
  bool HideZeroValue() const { return hide_zero_value_; }
  void SetHideZeroValue(bool value) { hide_zero_value_ = value; }
  bool DenyAutoSelect() const { return deny_auto_select_; }
  void SetDenyAutoSelect(bool value);
  bool ShowPopupMenu() const { return show_popup_menu_; }
  void SetShowPopupMenu(bool value);

  TQXData* Editor() const { return editor_; }
  bool ErrorMarked() const { return error_mark_; }
  // -1 while no error mark is shown.
  int64_t SavedColor() const { return saved_color_; }
  // Nil until the drop-down button was first pressed.
  TQXPopupMenu* ActionMenu() const { return popup_; }
  // The menu's items made again: one per action that is Selected and enabled.
  TQXPopupMenu* BuildActionMenu();
  // The drop-down button: the menu below it.
  void ShowActionMenu();

  // --- the editor's handlers ---
  void EditorKeyDown(uint16_t& key);
  void EditStart();
  void BeforeEdit();
  // Flags: 1 confirmed with Enter, 2 the text changed, 4 advance to the next field.
  void EditDone(uint8_t flags);
  void HandleActionStarted(TDPAction* action);
  void HandleActionFinished(TDPAction* action, bool success);
  // Posted after a deferred default action: the next field.
  void PostedEditNext();

  // --- overrides ---
  // The editor (100 by 20 when new), its handlers, the value source hooked, the label above.
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  // The value source hooked; a date attribute's value source turns HideZeroValue on (not while
  // loading).
  void AttachDataPart() override;
  void ShowValue() override;
  void UpdateControlState() override;
  void ModeChanged() override;
  void UpdateView() override;
  void BeginEdit() override;
  void HintChanged() override;
  // The editor's own colour back first (the mark's text stays until the value is shown again).
  void SaveToMaker(TObjMaker& maker) override;
  void GetKindCaption(std::string& text) override { text = "Текстовое поле"; }
  // The base's pages with TDEditPropPanel in place of TDataFieldPropPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;

  // --- class functions ---
  // One string, number, date, time or event, or one document (the model's document type or a
  // type below it), whose value source's actions put a document in and open it.
  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Текстовое поле"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "attribute"; }
  static int32_t GetPlacePriority(TClass) { return 1; }

  static void DeclareProperties(TPropertyDeclarer<TDEditField>& d);

private:
  void HookDataPart();
  void ApplyTemplate();
  void UpdateEditorState();
  void RestoreColor();
  void ShowErrorMark();
  bool ValueEmpty();
  bool RunEditable();

  std::string template_;
  bool hide_zero_value_ = false;
  bool deny_auto_select_ = false;
  bool show_popup_menu_ = false;
  TQXData* editor_ = nullptr;
  bool enter_ = false;
  TQXPopupMenu* popup_ = nullptr;
  int64_t saved_color_ = -1;
  bool error_mark_ = false;
  bool restore_mark_ = false;
};

class TDComboField : public TEditableDataFieldCustom {
  QX_CLASS(TDComboField, TEditableDataFieldCustom)

public:
  explicit TDComboField(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  ~TDComboField() override;

  TQXComboBox* Combo() const { return combo_; }
  // The texts of the items, in order (the item's data is its position).
  const std::vector<std::string>& ItemTexts() const { return item_texts_; }
  // One item per value of the value class's enumeration; none without a value source.
  void FillItems();
  // Run mode: the chosen item's text goes to the value source between the notifier's messages.
  void ItemChosen();

  // A combo box that takes no typed text (100 by 25 when new), the label above, the items.
  void CreateVisual() override;
  void DestroyVisual() override;
  void AttachDataPart() override;
  // The first item equal to the value (none when no item is), without the change handler.
  void ShowValue() override;
  void ModeChanged() override;

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Выпадающий список"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "button:combo_down"; }
  static int32_t GetPlacePriority(TClass) { return 2; }

private:
  TQXComboBox* combo_ = nullptr;
  std::vector<std::string> item_texts_;
  bool showing_ = false;
};

class TDCheckField : public TEditableDataFieldCustom {
  QX_CLASS(TDCheckField, TEditableDataFieldCustom)

public:
  explicit TDCheckField(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  ~TDCheckField() override;

  TQXCheckBox* CheckBox() const { return check_; }
  // Only in run mode, and only when the notifier's question is not declined.
  bool AllowChange();
  // Run mode: "true" or "false" to the value source, then the after-message.
  void Clicked();

  // The check box (100 by 20 when new), its image stored with the form, its caption.
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void AttachDataPart() override;
  // Checked when the logic value is true; the click handler is not run.
  void ShowValue() override;
  void ModeChanged() override;
  void HintChanged() override;
  void GetDesignHint(std::string& text) override { text = "Чекбокс"; }
  TQXImage* GetIcon() override;

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Чекбокс"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "checkbox#1"; }
  static int32_t GetPlacePriority(TClass) { return 0; }

private:
  void UpdateCaption();
  void UpdateCheckState();

  TQXCheckBox* check_ = nullptr;
  std::unique_ptr<TQXImageContainer> icon_;
  bool showing_ = false;
};

class TFieldActionButton : public TEditableDataFieldCustom {
  QX_CLASS(TFieldActionButton, TEditableDataFieldCustom)

public:
  explicit TFieldActionButton(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  ~TFieldActionButton() override;

  TQXButton* Button() const { return button_; }
  // The action the button runs; kept when the value source selects none.
  TDPAction* ChosenAction() const { return action_; }
  // Run mode: the action for the button when it is enabled and visible.
  void Clicked();

  // The button (30 by 30 when new), its click handler.
  void CreateVisual() override;
  void DestroyVisual() override;
  // The chosen action goes with its value source.
  void DetachDataPart() override { action_ = nullptr; }
  void AttachDataPart() override;
  void ShowValue() override { PickAction(); }
  void ModeChanged() override;
  void UpdateView() override;
  void HintChanged() override { PickAction(); }

  static bool AcceptsValue(TClass, const TFieldValueInfo&) { return true; }
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Кнопка действия"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "button:special_field"; }
  static int32_t GetPlacePriority(TClass) { return 2; }

private:
  // The first Selected action; the button's look, enabling and hint follow it.
  void PickAction();

  TQXButton* button_ = nullptr;
  TDPAction* action_ = nullptr;
};

// "Редактор", image "attribute": the edit field's template, HideZeroValue, auto-select (the
// inverse of DenyAutoSelect) and ShowPopupMenu.
class TDEditPropPanel : public TDataFieldPropPanel {
  QX_CLASS(TDEditPropPanel, TDataFieldPropPanel)

public:
  explicit TDEditPropPanel(TComponent* owner);
  TTemplateField* TemplateBox() const { return template_box_; }
  TQXCheckBox* HideZeroBox() const { return hide_zero_box_; }
  TQXCheckBox* AutoSelectBox() const { return auto_select_box_; }
  TQXCheckBox* PopupMenuBox() const { return popup_menu_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TDEditField* Field() const { return dynamic_cast<TDEditField*>(Entity()); }

  TTemplateField* template_box_ = nullptr;
  TQXCheckBox* hide_zero_box_ = nullptr;
  TQXCheckBox* auto_select_box_ = nullptr;
  TQXCheckBox* popup_menu_box_ = nullptr;
};

// "Стандартные поля ввода вывода": the design action "ShowFormsAction", added to each session as
// it starts. It shows the forms of the selected reference field's class.
class TDataFieldsPlugin : public TCoreClientPlugin {
  QX_CLASS(TDataFieldsPlugin, TCoreClientPlugin)

public:
  explicit TDataFieldsPlugin(TCustomApplication* application);
  ~TDataFieldsPlugin() override;

  TDesignAction* ShowFormsAction() const { return show_forms_action_; }
  // The current plug-in; nil outside its life.
  static TDataFieldsPlugin* Current();

  void SessionStarted() override;

private:
  void ShowForms();

  TDesignAction* show_forms_action_ = nullptr;
};

// Offers, for the selected entity, the session's "EditTextAction" on check fields and reference
// fields, "CreateLabelAction" on any field of the form designer (when the session has them) and
// "ShowFormsAction" on reference fields.
class TDataFieldsActionMapper : public TCustomActionMapper {
  QX_CLASS(TDataFieldsActionMapper, TCustomActionMapper)

public:
  explicit TDataFieldsActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The unit "DP_DataFields": the kinds (with the reference kinds) as placeable entity classes and in
// EditableFieldClasses, the plug-in and the mapper.
void DataFieldsInitialize();

}  // namespace qx
