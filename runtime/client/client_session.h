// The logged-in user's client half. While it runs it owns the desktop (a desktop panel framed by four
// dock hosts inside the main window), the loaded forms and the start form, the selection of
// entities, the session's actions with their tool bars, right-click design menus and context
// visibility, the run/design mode, the client group of data sources and the session variables. Its
// start brings the data layer of the process up; it loads and stores entity trees (the records forms
// are built from) and keeps the user's layout in the configuration store "TClientSession":
//   "DesignerMenus"      the design-menu configuration (written for designers only, read always)
//   "Toolbars.<user>"    the tool-bar manager's layout: one per user, because the users of one
//                        working folder get different tools (a bar stored by another user's
//                        session would lose the tools that user lacks, and bring none of this one's)
//   "DockHosts"          fields 1 to 4: the stored state of the left, top, right and bottom host
//   "Painter.<user>"     the session's desktop painter (written only once the user changed it)
//
// An entity record (LoadEntityTree, SaveEntityTree; the content of form resources and of the entity
// clipboard): field 1 the class name (STR), field 2 the published properties as named values with
// what the entity's SaveToMaker adds, field 3 the visual's stored state (only with a visual), field
// 4 the children's records (only with children), field i for child i.
//
// The action mappers decide which actions the current selection offers: after every change of the
// selection and of the mode each mapper offers or suppresses actions, and an action is visible
// exactly when some mapper offered it and none suppressed it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "foundation/components/obj_maker.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/app_base.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TClientApplication;
class TClientSession;
class TClientSetting;
class TContextActions;
class TDSClGroup;
class TDesignMenuConfig;
class TDesignMenuItem;
class TDesktopPainterImage;
class TDockHostPanel;
class TMenuItem;
class TQXDesktopPanel;
class TQXLayout;
class TQXPanel;
class TQXPopupMenu;
class TSCToolbar;
class TSCToolbarManager;
class TTransportConnection;

// Option bits of LoadEntityTree and SaveEntityTree.
constexpr uint8_t kTreeTransfer = 1;   // the entity clipboard: StTransfer while a record is read or written
constexpr uint8_t kTreeNoVisuals = 2;  // load only: no visuals, no field 3

// Offers or suppresses the session's actions for the current selection. One instance per class of
// ActionMapperClasses lives with the session.
class TCustomActionMapper : public TCoreComponent {
  QX_CLASS(TCustomActionMapper, TCoreComponent)

public:
  // Takes the session CreateFor is making the mapper for (nil otherwise), so that a derived
  // constructor already sees it.
  explicit TCustomActionMapper(TComponent* owner);

  // A mapper of cls (a descendant of this class) for the session, with no owner; the caller owns
  // it. A class of another kind raises "Класс \"%s\" не является распределителем действий".
  static std::unique_ptr<TCustomActionMapper> CreateFor(TClass cls, TClientSession* session);

  TClientSession* Session = nullptr;

  virtual void Init() {}
  // Inspects the session's selection and offers or suppresses actions.
  virtual void MapActions() {}
  void OfferAction(TQXCustomAction* action);
  void SuppressAction(TQXCustomAction* action);
};

// Handed to the plug-ins that put actions on the tool bars.
class TMainTBEmulator : public TObject {
public:
  explicit TMainTBEmulator(TClientSession* session) : session_(session) {}
  // The action on the tool bars (AddToolbarActions with it).
  void AddAction(TQXCustomAction* action);

private:
  TClientSession* session_;
};

class TClientSession : public TCustomSession {
  QX_CLASS(TClientSession, TCustomSession)

public:
  // The signals (load form, form loaded, save request, mode changed), the mappers' and forms'
  // lists, the selection, the actions (unique names), the menu configuration, the client group,
  // the context actions, the tool-bar manager with its spacer tool, the painter and the tool-bar
  // emulator; then the run mode.
  explicit TClientSession(TComponent* owner);
  // The layout saved (errors swallowed), the session stopped while still its own, then the parts.
  ~TClientSession() override;

  // --- parts ---
  // The owning application; "Invalid class typecast" for another kind.
  TClientApplication* GetApplication() const;
  TDSClGroup* GetDSGroup() const { return ds_group_; }
  bool IsDesigner() const { return LoginInfo.UserKind == 2; }
  TScenarioSelection* Selection() const { return selection_; }
  TQXActionList* Actions() const { return actions_; }
  TContextActions* ContextActions() const { return context_actions_.get(); }
  TSCToolbarManager* ToolbarManager() const { return toolbar_manager_; }
  TMainTBEmulator* ToolbarEmulator() const { return toolbar_emulator_.get(); }
  TDesignMenuConfig* DesignMenuConfig() const { return design_menu_config_.get(); }
  TDesktopPainterImage* Painter() const { return painter_.get(); }
  TQXDesktopPanel* DesktopPanel() const { return desktop_panel_; }
  TQXLayout* DesktopLayout() const { return desktop_layout_; }
  // 0 left, 1 top, 2 right, 3 bottom; nil before the start.
  TDockHostPanel* DockHost(int index) const { return dock_hosts_.at(static_cast<size_t>(index)); }
  const TObjList& ActionMappers() const { return action_mappers_; }
  TTransportConnection* SessionConnection() const { return session_connection_.get(); }
  int32_t SettingCounter() const { return setting_counter_; }
  bool LayoutLoaded() const { return layout_loaded_; }
  bool MenusInvalid() const { return menus_invalid_; }
  // The design menu of a kind 0..4; nil until made.
  TQXPopupMenu* DesignMenu(int kind) const { return design_menus_.at(static_cast<size_t>(kind)); }

  TSignal* LoadFormSignal() const { return load_form_signal_; }
  TSignal* FormLoadedSignal() const { return form_loaded_signal_; }
  TSignal* SaveRequestSignal() const { return save_request_signal_; }
  TSignal* ModeChangedSignal() const { return mode_changed_signal_; }

  // --- actions ---
  // Into Actions ("Совпадение имени" for a second of one name) and the desktop's shortcuts.
  void AddAction(TQXCustomAction* action);
  void AddActions(std::initializer_list<TQXCustomAction*> actions);
  // An action without a name is named "A%d" after the check value of its caption's code page 1251
  // bytes; then its tool is registered with the tool-bar manager.
  void AddToolbarActions(std::initializer_list<TQXCustomAction*> actions);

  // --- data sources and settings ---
  // A client source of the group with its server half, bound to the loop-back transport; owned by
  // the caller.
  TClDataSource* NewDataSource();
  void LinkEntitySources(TCustomScenarioEntity* entity, TCustomDataSource* master, const TOMAttrAddr* attr_addr);
  // The current entity's own source, else the first of its directory; nil.
  TCustomDataSource* GetSelectedSource();
  // The next identifier; a setting owned by the session, announced to "SrvSession" (command 3).
  TClientSetting* NewClientSetting();

  // --- forms ---
  // The form plug-ins answer LoadFormSignal; "Форма не загружена" when none produced an entity.
  // The entity joins Forms. Loads nest: the outer parameters come back on every way out.
  void LoadForm(TFormLoadParams& params);
  TFormLoadParams* CurrentLoadParams() const { return current_load_params_; }
  int32_t FormCount() const { return static_cast<int32_t>(forms_.size()); }
  TCustomScenarioEntity* GetForm(int32_t index) const;
  TCustomValue* StartObject() const { return start_object_.get(); }
  TScenarioEntity* StartEntity() const { return start_entity_; }
  // Nothing for the current address; else kept and ShowStartForm.
  void SetStartObject(std::unique_ptr<TCustomValue> address);
  // Frees the previous start entity.
  void SetStartEntity(TScenarioEntity* entity);
  void ShowStartForm();

  // --- entity trees ---
  // The entity of the record at the maker's current place, with its children; nil when the root
  // could not be read. Failed tells that a part was lost (the load-error notification was shown).
  TCustomScenarioEntity* LoadEntityTree(TObjMaker& maker, TCustomScenarioEntity* existing, bool& failed,
                                        uint8_t options, TComponent* owner, TCustomScenarioEntity* parent);
  void SaveEntityTree(TObjMaker& maker, TCustomScenarioEntity* entity, uint8_t options);

  // --- mode ---
  bool RunMode() const { return run_mode_; }
  bool DesignMode() const { return design_mode_; }
  bool DesignDesktop() const { return design_desktop_; }
  void SetDesignMode(bool value);
  void SetDesignDesktop(bool value);
  void UpdateContextActions();

  // --- designer ---
  // The design right-click: the entity becomes Current, the positions are kept and the design
  // menu of its kind pops up at pos1.
  void EntityClicked(TScenarioEntity* entity, TPoint pos1, TPoint pos2);
  void BuildDesignMenu();
  void UpdateDesignMenuCaption();
  // Takes the configuration; the menus are rebuilt on next use.
  void SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config);
  // Called by designer commands before they change an entity; nothing to do yet.
  void MarkChange(TCustomScenarioEntity* entity, const std::string& caption);
  // SaveRequestSignal, then SaveLayout.
  void SaveAll();
  void SetPainterChanged() { painter_changed_ = true; }

  // --- layout ---
  // The stored layout; without stored tool bars (the user's first start) one bar, docked at the
  // top, holds every action tool registered by then. A tool the stored layout did not know goes
  // to its default place on the first bar (a bar made for it when the layout has none).
  void LoadLayout();
  // Nothing until LoadLayout ran.
  void SaveLayout();

  // --- lifecycle ---
  void StartSession() override;
  void StopSession() override;
  void AfterStart() override;

  // The size-editor list's signals.
  void SizeEditorsChanged(TObject* sender, intptr_t param);
  void SizeEditorMoving(TObject* sender, intptr_t param);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TCustomScenarioEntity* LoadEntityRecord(TObjMaker& maker, TCustomScenarioEntity* existing, bool& failed,
                                          uint8_t options, TComponent* owner, TCustomScenarioEntity* parent);
  void UpdateRunMode();
  void RunModeChanged();
  // The first bar, empty, docked at the top.
  TSCToolbar* NewFirstToolbar();
  void AddFirstToolbar();
  void BuildDesktop();
  TDockHostPanel* CreateDockHost(uint8_t orientation, const char* identity, uint8_t frame_side);
  void OpenDesignerDesktop();
  void BindGlobalVars();
  void CreateActionMappers();
  void AddConfiguredMenuItems(TComponent* parent, const TDesignMenuItem& tree,
                              std::vector<TQXCustomAction*>& candidates);
  void HandleClSession(int32_t command, TObjMaker& params, TObjMaker* reply);
  std::string PainterValueName() const;
  std::string ToolbarsValueName() const;

  TSignal* load_form_signal_;
  TSignal* form_loaded_signal_;
  TSignal* save_request_signal_;
  TSignal* mode_changed_signal_;
  TObjList action_mappers_{okObject};
  // The loaded forms in load order; each is freed through FreeEntity.
  std::vector<TCustomScenarioEntity*> forms_;
  TScenarioSelection* selection_;
  TQXActionList* actions_;
  std::unique_ptr<TDesignMenuConfig> design_menu_config_;
  TDSClGroup* ds_group_;
  std::unique_ptr<TContextActions> context_actions_;
  TSCToolbarManager* toolbar_manager_;
  std::unique_ptr<TDesktopPainterImage> painter_;
  std::unique_ptr<TMainTBEmulator> toolbar_emulator_;
  std::unique_ptr<TCustomValue> start_object_;
  TScenarioEntity* start_entity_ = nullptr;
  TFormLoadParams* current_load_params_ = nullptr;
  std::unique_ptr<TTransportConnection> session_connection_;
  std::vector<TQXPopupMenu*> design_menus_ = std::vector<TQXPopupMenu*>(5, nullptr);
  std::vector<TDockHostPanel*> dock_hosts_ = std::vector<TDockHostPanel*>(4, nullptr);
  TQXPanel* desktop_frame_ = nullptr;  // the frameless panel the desktop sits in; owned component
  TQXDesktopPanel* desktop_panel_ = nullptr;
  TQXLayout* desktop_layout_ = nullptr;
  int32_t setting_counter_ = 0;
  bool run_mode_ = false;
  bool design_mode_ = false;
  bool design_desktop_ = false;
  bool menus_invalid_ = false;
  bool layout_loaded_ = false;
  bool painter_changed_ = false;
  bool size_editors_connected_ = false;
};

}  // namespace qx
