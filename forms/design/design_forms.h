// The scenario's own forms. Every design form is a form entity with a data-source directory of its
// own whose first source shows the form's class; it closes through Close (the close signal, then
// DoClose, which frees the entity from the message loop) and refreshes its data with the action
// "Обновить данные" (Ctrl+R, visible in run mode only).
//
// TDesignForm is a form in a window of its own on the session's desktop: a header with the form's
// caption, a menu (through the header's icon button) with "Конструкторская форма" and "Обновить
// данные", a warning button while the form is inherited from an ancestor's, and, with CanResize, a
// size the user chooses in run mode and keeps per user (the store "UserForm<GUID as 32 hex>":
// "Width", "Height", "Maximized"). Its window never closes by itself: the close query asks about a
// pending new object and the entity closes. TDesignObjectForm shows one object of a class,
// TDesignListForm a list of it.
//
// TDesignDesktop is the background panel on which a scenario's forms open: a desktop panel in the
// session's desktop, captioned "Рабочий стол \"<form>\"". Loaded in run mode it asks the pages of
// its own sources itself (StartData) and refreshes every source of the session when the session
// returns to run mode.
//
// TDesignFormPlugin answers the session's load-form signal for forms of kind 1 (form) and 3
// (desktop) and makes the blank entities of desktops; a form of another kind is left to the other
// form plug-ins. Its design actions show the form's properties, export the form to a ".qxf" file
// and import one into it; TDesignFormActionMapper offers them with the standard visual-properties
// and delete actions. TFormPropPanel is the page of CanResize.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "forms/core/form_entity.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TQXAction;
class TQXDesktopPanel;
class TSignal;

class TDesignCustomForm : public TCustomFormEntity {
  QX_CLASS(TDesignCustomForm, TCustomFormEntity)

public:
  // Not shown after loading (the form shows itself), an own directory, OptTrackSource and the
  // refresh action.
  explicit TDesignCustomForm(TComponent* owner);
  ~TDesignCustomForm() override;

  TSignal* CloseSignal() const { return close_signal_; }
  TQXAction* RefreshAction() const { return refresh_action_; }
  bool Closing() const { return closing_; }
  bool DataStarted() const { return data_started_; }
  bool FocusPending() const { return focus_pending_; }

  // Nothing while a close runs; else the close signal and DoClose, which may refuse.
  void Close();
  // The session group reads the pages of the form's own sources (without their slaves), once
  // marked.
  void StartData();
  // The pages of the own sources with their slaves, then the notice "Данные обновлены".
  void RefreshData();
  // With a bound source: its ActualClassId the form's owning type, 0 when that is its own class.
  void UpdateActualClass();
  // The form's first edit stop takes the focus, once.
  void FocusFirstEditStop();

  // --- virtual operations, in slot order ---
  // The last step of Close: the entity is freed from the message loop; true.
  virtual bool DoClose();
  // The refresh action is visible exactly in run mode.
  virtual void UpdateFormActions();

  // --- overrides ---
  // A new form gets a bound source of its class (a list for a list form, delete-protected); the
  // selection setting of the current load; the form actions.
  void CreateVisual() override;
  void SourceStateChanged() override;
  int GetDesignKind() const override { return 2; }
  void ModeChanged() override;

private:
  void FreeClosed();

  bool focus_pending_ = true;
  TSignal* close_signal_;
  bool closing_ = false;
  bool data_started_ = false;
  TQXAction* refresh_action_;
};

class TQXForm;
class TQXPopupMenu;
class TQXButton;

class TDesignForm : public TDesignCustomForm {
  QX_CLASS(TDesignForm, TDesignCustomForm)

public:
  // The directory's change handler, OptTrackSource and the action "Конструкторская форма".
  explicit TDesignForm(TComponent* owner);
  // In run mode with a window: the size stored first.
  ~TDesignForm() override;

  TQXForm* Window() const { return window_; }
  TQXPopupMenu* FormMenu() const { return form_menu_; }
  TQXButton* AncestorButton() const { return ancestor_button_; }
  TQXAction* ConstructorFormAction() const { return constructor_form_action_; }
  bool CanResize() const { return can_resize_; }
  void SetCanResize(bool value) { can_resize_ = value; }

  // The window's close query: in design mode load errors may keep it open; a pending new object
  // with changed values asks "Сохранить созданный объект ?" (Cancel keeps the form); then Close.
  void HandleCloseQuery(TObject* sender, bool& allow);
  // Every modifying client source of the directory ends its modification (with or without apply).
  void EndAllModifications(bool apply);
  // The header's icon button: the menu at the mouse, or in design mode its first item's action.
  void ShowFormMenu();
  void UpdateCaption();
  void UpdateAncestorButton();
  // After "Продолжить ?" answered Yes, the form gets a declaration of its own.
  void OverrideForm();
  // Design mode: the class's first constructor form (kind 5), activated when open, else loaded.
  void OpenConstructorForm();
  // With CanResize: the stored size (and maximized state) restored, or the current one stored.
  void RestoreSize();
  void SaveSize();
  // The per-user store of the form's size.
  std::string SizeStoreName();
  // The header's double click in design mode: the form-properties dialog next to the header; on
  // OK the caption, the hint and the actions follow.
  void HandleHeaderEvent();
  // With the form's configuration known: the header's hint "Конфигурация: <name>".
  void UpdateConfigHint();

  // --- overrides ---
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  int GetContainerKind() const override { return 2; }
  void ModeChanged() override;
  // Bit 0: a header button bound to the action; bit 1: an item of the form's menu. The action's
  // shortcut works in the window in every case.
  void AddFormAction(TQXCustomAction* action, uint8_t places) override;
  // With a selection setting: the setting's step back (2), and false (the setting decides).
  // Otherwise hidden, then freed from the loop.
  bool DoClose() override;
  // The setting's form state for this form (a TSettingEntityEvent): 0 shown and enabled, 1 shown
  // and disabled, 2 hidden, 3 the form frees itself (from the loop).
  void HandleSettingFormState(TObject* sender, intptr_t param);
  // The inherited pages, then TFormPropPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TDesignForm>& d);

private:
  void HandleDirectoryChanged();
  void ConnectSourceSignals();
  void HandleFormResult(TObject* sender, intptr_t param);
  void HandleAutoApplyClose(TObject* sender, intptr_t param);

  TQXForm* window_ = nullptr;
  TQXButton* ancestor_button_ = nullptr;
  bool can_resize_ = false;
  TQXPopupMenu* form_menu_ = nullptr;
  TQXAction* constructor_form_action_;
};

class TDesignObjectForm : public TDesignForm {
  QX_CLASS(TDesignObjectForm, TDesignForm)

public:
  explicit TDesignObjectForm(TComponent* owner) : TDesignForm(owner) {}
};

// The list form; its first grid comes with the scenario grid.
class TDesignListForm : public TDesignForm {
  QX_CLASS(TDesignListForm, TDesignForm)

public:
  explicit TDesignListForm(TComponent* owner) : TDesignForm(owner) {}
  // A new list form starts with a grid 10 pixels inside its client area, bound to its own source.
  void CreateVisual() override;
};

class TDesignDesktop : public TDesignCustomForm {
  QX_CLASS(TDesignDesktop, TDesignCustomForm)

public:
  explicit TDesignDesktop(TComponent* owner) : TDesignCustomForm(owner) {}
  // The panel goes after the entity's own destruction.
  ~TDesignDesktop() override;

  TQXDesktopPanel* DesktopPanel() const { return desktop_panel_; }
  // With a valid form address: "Рабочий стол \"<caption>\"".
  void UpdateDesktopCaption();

  // --- overrides ---
  // In design mode, a refused save after load errors skips the save at destruction.
  void BeforeDestruction() override;
  // The desktop panel in the session's desktop layout, with the session's painter.
  void CreateVisual() override;
  void DestroyVisual() override;
  // Shown; in run mode the welcome notice.
  void AfterLoad() override;
  int GetContainerKind() const override { return 1; }
  // Back in run mode after StartData: every source of the session group refreshed.
  void ModeChanged() override;
  // The action's shortcut works on the desktop panel.
  void AddFormAction(TQXCustomAction* action, uint8_t places) override;

private:
  TQXDesktopPanel* desktop_panel_ = nullptr;
};

class TDesignFormPlugin : public TCustomFormPlugin {
  QX_CLASS(TDesignFormPlugin, TCustomFormPlugin)

public:
  // The design actions "FormProp", "FormExportAction" and "FormImportAction".
  explicit TDesignFormPlugin(TCustomApplication* application);
  ~TDesignFormPlugin() override;

  // The current plug-in; nil outside its life.
  static TDesignFormPlugin* Current();
  TDesignAction* FormPropAction() const { return form_prop_action_; }
  TDesignAction* ExportAction() const { return export_action_; }
  TDesignAction* ImportAction() const { return import_action_; }
  // The form entity enclosing the first selected entity; nil when none.
  TCustomFormEntity* SelectedForm() const;

  // The form-properties dialog for the selected form.
  void ShowFormProperties();
  // After a save the load errors allow, the form's resource is stored and the export dialog opens.
  void ExportForm();
  // A ".qxf" file chosen and imported into the selected form, which is loaded again: "Форма
  // успешно импортирована". A damaged file is refused before anything changes.
  void ImportForm();

  // The three actions join the session's actions.
  void SessionStarted() override;

  // For the current parameters, owned by their owner (else the session): kind 1 purpose 1 an
  // object form, purpose 2 a list form, kind 3 a desktop; nil for anything else.
  TCustomFormEntity* CreateFormEntity() override;
  // Forms of kind 1 and 3 only; a desktop loaded in run mode starts its data.
  void LoadFormEntity() override;

private:
  TDesignAction* form_prop_action_ = nullptr;
  TDesignAction* export_action_ = nullptr;
  TDesignAction* import_action_ = nullptr;
};

// Offers, unless the session shows the class constructor or nothing is selected, the standard
// "VisualProps" action, "DeleteAction" unless a design form is selected, and the plug-in's three
// actions while a form encloses the first selected entity.
class TDesignFormActionMapper : public TCustomActionMapper {
  QX_CLASS(TDesignFormActionMapper, TCustomActionMapper)

public:
  explicit TDesignFormActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

class TQXCheckBox;

// "Свойства формы": "Пользователь может изменять размер".
class TFormPropPanel : public TSEPropPanel {
  QX_CLASS(TFormPropPanel, TSEPropPanel)

public:
  explicit TFormPropPanel(TComponent* owner);
  TQXCheckBox* ResizeBox() const { return resize_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXCheckBox* resize_box_ = nullptr;
};

// The unit "DesignForms": the plug-in class, the entity classes of forms and desktops and the
// mapper.
void DesignFormsInitialize();

}  // namespace qx
