// Form entities and the plug-ins that load them.
//
// A form is a tree of scenario entities whose root is a TCustomFormEntity. The root knows which
// model form it shows, turns its tree into the form's resource (the tree's record packed into a
// cell of type 17) and writes it back where it came from: to the form's resource file in "Forms"
// when it was read from there, else to the form's configuration. It saves on the session's save
// request and, when the session is in design mode, when it is freed. A form whose loading lost part
// of the tree asks before it is saved.
//
// Per-form plug-ins (TFormPlugin) are owned by their form and keep their settings in the form's
// record: the named value "Plugins" is a bag of one record per plug-in name. Settings stored for a
// plug-in reach it whenever it joins the form, before or after the form was loaded.
//
// TCustomFormPlugin answers the session's load-form signal. The first plug-in that produces an
// entity wins: the resource file before the stored resource, and without either a blank entity of
// the plug-in's own kind (CreateFormEntity).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TClientSession;
class TCustomFormEntity;
class TQXCustomAction;
class TQXDesktopPanel;

// Places of AddFormAction.
constexpr uint8_t kFormActionHeader = 1;  // a button in the form's header
constexpr uint8_t kFormActionMenu = 2;    // an item of the form's own menu

// A named object attached to one form that stores its settings with the form. The form owns it.
class TFormPlugin : public TObject {
public:
  explicit TFormPlugin(std::string name) : name_(std::move(name)) {}
  // Leaves its form.
  ~TFormPlugin() override;
  TFormPlugin(const TFormPlugin&) = delete;
  TFormPlugin& operator=(const TFormPlugin&) = delete;

  // The key of its settings in the form's "Plugins" record.
  const std::string& Name() const { return name_; }
  TCustomFormEntity* Form() const { return form_; }
  // Nothing for the current form; else leaves the old form and joins the new one, which hands it
  // its stored settings. The new form owns it; after SetForm(nil) the caller does.
  void SetForm(TCustomFormEntity* form);

  // Empty here.
  virtual void LoadSettings(TComponentSaver&) {}
  virtual void SaveSettings(TComponentSaver&) {}

private:
  friend class TCustomFormEntity;
  std::string name_;
  TCustomFormEntity* form_ = nullptr;
};

class TCustomFormEntity : public TScenarioEntity {
  QX_CLASS(TCustomFormEntity, TScenarioEntity)

public:
  // Sets StForm.
  explicit TCustomFormEntity(TComponent* owner);
  // Frees the addresses, the plug-ins and their settings.
  ~TCustomFormEntity() override;

  // --- addresses ---
  // The model form shown; nil until set (a form loaded from a resource takes it from the load).
  const TOMFormAddr* FormAddr() const { return form_addr_.get(); }
  void SetFormAddr(std::unique_ptr<TOMFormAddr> value) { form_addr_ = std::move(value); }
  // The class owning the form, made on first request from the form address; nil while the form
  // address is not valid.
  const TOMTypeAddr* GetTypeAddr();
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> value) { type_addr_ = std::move(value); }

  // --- where the resource came from ---
  // The form configuration the resource was read from (for a file: the one current then).
  const std::string& ConfigurationGUID() const { return configuration_guid_; }
  bool FromFile() const { return from_file_; }
  void SetLoadOrigin(const std::string& configuration_guid, bool from_file);
  bool LoadErrors() const { return load_errors_; }
  void SetLoadErrors(bool value) { load_errors_ = value; }
  bool SkipNextSave() const { return skip_next_save_; }
  // The next StoreResource does nothing, once.
  void SetSkipNextSave(bool value) { skip_next_save_ = value; }

  // --- the resource ---
  // The tree's record compacted and packed into a new cell of type 17 (the caller owns it).
  // "Сущность не принадлежит сеансу" outside a session.
  TCellHolder BuildResource();
  // SaveResource unless the save is to be skipped once.
  void StoreResource();
  // The session's save request: StoreResource when ConfirmSaveAfterErrors agrees.
  void HandleSaveRequest(TObject* sender, intptr_t param);

  // --- confirmations after a load that lost part of the tree ---
  // Closing: Cancel false (stays open), No true and the save at destruction skipped, Yes true.
  bool ConfirmCloseAfterErrors();
  // Saving: true only for Yes; false without asking while the application terminates.
  bool ConfirmSaveAfterErrors();

  // --- form plug-ins ---
  // The form takes the plug-in and hands it its stored settings.
  void AddFormPlugin(TFormPlugin* plugin);
  // Takes the plug-in out without freeing it.
  void RemoveFormPlugin(TFormPlugin* plugin);
  void LoadFormPluginSettings(TFormPlugin* plugin);
  int FormPluginCount() const { return static_cast<int>(form_plugins_.size()); }
  TFormPlugin* GetFormPlugin(int index) const { return form_plugins_.at(static_cast<size_t>(index)).get(); }

  // --- virtual operations, in slot order ---
  // To the resource file when the resource came from one, else to the form's configuration.
  virtual void SaveResource();
  // Offers an action on the form (places: kFormActionHeader, kFormActionMenu); nothing here.
  virtual void AddFormAction(TQXCustomAction*, uint8_t) {}

  // --- overrides ---
  // In design mode, with the visual made: StoreResource, errors swallowed.
  void BeforeDestruction() override;
  void CreateVisual() override;
  void DestroyVisual() override;
  // "Plugins": the settings of the form's plug-ins.
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

private:
  std::unique_ptr<TOMFormAddr> form_addr_;
  std::unique_ptr<TOMTypeAddr> type_addr_;
  std::string configuration_guid_;
  bool from_file_ = false;
  bool load_errors_ = false;
  bool skip_next_save_ = false;
  // Over a copy of the stored "Plugins" record; nil when none was stored.
  std::unique_ptr<TObjMaker> plugin_settings_;
  std::vector<std::unique_ptr<TFormPlugin>> form_plugins_;
};

// The base of the client plug-ins that produce form entities for the session's load-form signal.
class TCustomFormPlugin : public TCoreClientPlugin {
  QX_CLASS(TCustomFormPlugin, TCoreClientPlugin)

public:
  // Hears the application's session changes.
  explicit TCustomFormPlugin(TCustomApplication* application);

  // The session's current load parameters while a load-form signal is handled; nil otherwise.
  TFormLoadParams* LoadParams() const { return load_params_; }
  // The application's client session; nil without one.
  TClientSession* ClientSession() const;

  void HandleSessionChanged(TObject* sender, intptr_t param);
  // LoadFormEntity when no earlier plug-in produced an entity.
  void HandleLoadForm(TObject* sender, intptr_t param);

  // --- virtual operations, in slot order ---
  // The blank form entity of the plug-in's kind for the current parameters; nil here.
  virtual TCustomFormEntity* CreateFormEntity() { return nullptr; }
  // Loads the form of the parameters' form address: from its resource file, else from its stored
  // resource, else a blank entity. A parameter that names no form address produces nothing.
  virtual void LoadFormEntity();

private:
  TFormLoadParams* load_params_ = nullptr;
};

// A visible desktop panel made in the session's desktop layout (owned by the session's desktop),
// with the panel options given and the session's desktop painter: the visual of desktop forms.
TQXDesktopPanel* CreateDesktopPanel(TClientSession& session, uint32_t options);

// The first open form of the client session showing that form; nil when none.
TCustomFormEntity* FindOpenFormEntity(const TOMFormAddr& form_addr);
// Brings an open form's window to the front with the focus. True when the form is open (also
// when its visual is no window). A hidden or disabled window raises its focus error.
bool ActivateOpenForm(const TOMFormAddr& form_addr);

}  // namespace qx
