// Buttons that do one thing on a form when clicked in run mode. TDActionButton is the base: the
// button control (the entity's visual), the messages before and after the action (a
// TScenarioNotifier stored as "ValueChangeNotifier" unless empty) and the hint. A declined
// question before the action cancels it silently. TDModalFormButton opens an object form through
// the modal form caller, with its form-load options ("FormOptions") and Modal (default true).
//
// The six standard buttons act on the data source they are bound to: "Создать" and "Изменить" open
// the object form to create or modify, "Удалить" deletes the current object (asking "Удаляется
// \"<name>\".\r\nПродолжить?" unless its question was changed), "Ок", "Применить" and "Отмена"
// finish the form. In run mode they enable themselves from the source's page; in design mode they
// are enabled.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include <utility>
#include <vector>

#include "forms/fields/scenario_notifier.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TClDataSource;
class TFormLoadOptPanel;
class TFormLoadOptions;
class TQXButton;
class TQXCheckBox;
class TSCModalFormCaller;
class TScenarioNotifierPropPanel;

class TDActionButton : public TScenarioEntity {
  QX_CLASS(TDActionButton, TScenarioEntity)

public:
  explicit TDActionButton(TComponent* owner);
  ~TDActionButton() override;

  TQXButton* Button() const { return button_; }
  TScenarioNotifier& Notifier() { return *notifier_; }
  // The bound client source; nil when none.
  TClDataSource* Source() const;

  // A click: in run mode the before-message (a declined question ends it), Execute unless the
  // control reports the click as handled (a right click in design mode: the design menu's), in
  // run mode the after-message.
  void HandleClick(bool handled = false);

  // --- virtual operations, in slot order ---
  virtual void Execute() {}
  // The notifier's target is the button.
  virtual void BindNotifier();
  // Enabled in design mode; in run mode as the button's source allows (the base: always).
  virtual bool EnabledInRunMode() { return true; }

  // --- overrides ---
  // A hidden button (options 0x08, 0x20, 0x80, image style 9); a new one 70 by 25 at (0, 0).
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void GetDesignHint(std::string& text) override;
  void HintChanged() override;
  void ModeChanged() override;
  void SourceStateChanged() override;
  // The inherited pages, then TABNotifyPropPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;

protected:
  // The button's enabled state from the mode and EnabledInRunMode.
  void UpdateEnabled();
  void SetLook(const std::string& caption, const std::string& image);

private:
  TQXButton* button_ = nullptr;
  std::unique_ptr<TScenarioNotifier> notifier_;
};

class TDModalFormButton : public TDActionButton {
  QX_CLASS(TDModalFormButton, TDActionButton)

public:
  explicit TDModalFormButton(TComponent* owner);
  ~TDModalFormButton() override;

  bool Modal() const { return modal_; }
  void SetModal(bool value) { modal_ = value; }
  TSCModalFormCaller* Caller() const { return caller_; }
  TFormLoadOptions* FormOptions() const { return form_options_.get(); }
  // Options for the source's class when there are none.
  void EnsureFormOptions();

  // The mode the forms page shows the options in; 0 here.
  virtual uint8_t GetFormOptionsMode() { return 0; }

  // The caller runs with the options and Modal.
  void Execute() override;
  // The caller follows the source; options of another class are dropped.
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // TButtonsFormPanel first, then the inherited pages.
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TDModalFormButton>& d);

private:
  TSCModalFormCaller* caller_;
  std::unique_ptr<TFormLoadOptions> form_options_;
  bool modal_ = true;
};

class TDCreateButton : public TDModalFormButton {
  QX_CLASS(TDCreateButton, TDModalFormButton)

public:
  explicit TDCreateButton(TComponent* owner) : TDModalFormButton(owner) {}
  uint8_t GetFormOptionsMode() override { return 1; }
  bool EnabledInRunMode() override;
  void CreateVisual() override;
};

class TDModifyButton : public TDModalFormButton {
  QX_CLASS(TDModifyButton, TDModalFormButton)

public:
  explicit TDModifyButton(TComponent* owner) : TDModalFormButton(owner) {}
  uint8_t GetFormOptionsMode() override { return 2; }
  bool EnabledInRunMode() override;
  void BindNotifier() override;
  void CreateVisual() override;
};

class TDDeleteButton : public TDActionButton {
  QX_CLASS(TDDeleteButton, TDActionButton)

public:
  explicit TDDeleteButton(TComponent* owner) : TDActionButton(owner) {}
  // The question a delete button asks unless it was changed.
  static TSNMessage DefaultQuestion();
  bool EnabledInRunMode() override;
  void BindNotifier() override;
  // Run mode: an open modification applied, the current object deleted; an object form over the
  // same source finishes with OK.
  void Execute() override;
  // An empty before-message becomes the default question.
  void CreateVisual() override;
  // The default question is not stored.
  void SaveToMaker(TObjMaker& maker) override;
};

class TDOkButton : public TDActionButton {
  QX_CLASS(TDOkButton, TDActionButton)

public:
  explicit TDOkButton(TComponent* owner) : TDActionButton(owner) {}
  void Execute() override;
  void CreateVisual() override;
};

class TDApplyButton : public TDActionButton {
  QX_CLASS(TDApplyButton, TDActionButton)

public:
  explicit TDApplyButton(TComponent* owner) : TDActionButton(owner) {}
  bool EnabledInRunMode() override;
  void Execute() override;
  void CreateVisual() override;
};

class TDCancelButton : public TDActionButton {
  QX_CLASS(TDCancelButton, TDActionButton)

public:
  explicit TDCancelButton(TComponent* owner) : TDActionButton(owner) {}
  void Execute() override;
  void CreateVisual() override;
};

// The subject of a question about the source's current object: its name (the class's caption
// attribute read through the source), at most 100 characters with "..." in the middle; empty
// without a source or object.
std::string CurrentObjectName(TClDataSource* source);

// The page of a button's messages: the notifier page, with its caption and image.
class TABNotifyPropPanel : public TSEPropPanel {
  QX_CLASS(TABNotifyPropPanel, TSEPropPanel)

public:
  explicit TABNotifyPropPanel(TComponent* owner);
  TScenarioNotifierPropPanel* NotifierPage() const { return notifier_page_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TScenarioNotifierPropPanel* notifier_page_ = nullptr;
};

// "Формы": a modal form button's form options, in the button's options mode (1 creating, 2
// modifying, else every purpose), and "Показывать форму модально".
class TButtonsFormPanel : public TSEPropPanel {
  QX_CLASS(TButtonsFormPanel, TSEPropPanel)

public:
  explicit TButtonsFormPanel(TComponent* owner);
  TFormLoadOptPanel* OptionsPage() const { return options_page_; }
  TQXCheckBox* ModalBox() const { return modal_box_; }
  // Makes the button's options when it has none.
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TFormLoadOptPanel* options_page_ = nullptr;
  TQXCheckBox* modal_box_ = nullptr;
};

// Places the standard buttons in the designer: one design action per button class, added to each
// session as it starts. A new button goes into the selected entity, bound to its source (else the
// first own source of its directory), at the point of the selection's click.
class TActionButtonsPlugin : public TCoreClientPlugin {
  QX_CLASS(TActionButtonsPlugin, TCoreClientPlugin)

public:
  explicit TActionButtonsPlugin(TCustomApplication* application);
  ~TActionButtonsPlugin() override;

  int32_t PlaceActionCount() const { return static_cast<int32_t>(place_actions_.size()); }
  TDesignAction* PlaceAction(int32_t index) const { return place_actions_.at(static_cast<size_t>(index)).first; }
  // The current plug-in; nil outside its life.
  static TActionButtonsPlugin* Current();

  void SessionStarted() override;
  // A button of the class in the selected entity; a failure frees it and passes on.
  TDActionButton* PlaceButton(TClass button_class);

private:
  std::vector<std::pair<TDesignAction*, TClass>> place_actions_;
};

// Offers the place actions while the first selected entity is a container of the form designer.
class TActionButtonsMapper : public TCustomActionMapper {
  QX_CLASS(TActionButtonsMapper, TCustomActionMapper)

public:
  explicit TActionButtonsMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// A button of the class in the selected entity of the session, bound to that entity's source (else
// the first own source of its directory), placed at the point of the selection's click and shown;
// nil without a selection. A failure frees the button and passes on.
TDActionButton* PlaceActionButton(TClientSession* session, TClass button_class);
// Whether the first selected entity is a container of the form designer (a desktop, a form or a
// panel): where buttons are placed.
bool OffersPlaceActions(TClientSession* session);

// The unit "DP_ActionButtons": the six standard buttons' entity classes, the plug-in and the
// mapper.
void ActionButtonsInitialize();

}  // namespace qx
