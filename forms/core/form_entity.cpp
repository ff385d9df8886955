/*
 * Loads forms when the session signals for one and saves a form's entity tree back to where it
 * came from. Loading runs from HandleSessionChanged through HandleLoadForm to LoadFormEntity,
 * which fills the load parameters and records the origin on the entity. Saving runs from a save
 * request, or from the destruction of a design-mode form, through StoreResource and SaveResource
 * to BuildResource. Three flags on the entity join the two paths: from_file_ picks the
 * destination, load_errors_ makes the confirmations ask, and skip_next_save_ drops one save.
 */
#include "forms/core/form_entity.h"

#include <algorithm>

#include "controls/core/desktop.h"
#include "controls/core/internal_form.h"
#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_res_files.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

const char kEntityChannel[] = "TCustomFormEntity";
const char kPluginChannel[] = "TCustomFormPlugin";
const char kPluginsValue[] = "Plugins";
const char kNoSession[] = "Сущность не принадлежит сеансу";
const char kErrorsBefore[] = "Ранее в процессе загрузки формы возникли ошибки.\r\n";

bool Destroying(const TComponent& component) { return component.ComponentState().Contains(csDestroying); }

// The caption of a model form; empty without one.
std::string FormCaption(TOMForm* form) {
  std::string caption;
  if (form != nullptr) GetEntityCaption(form, caption);
  return caption;
}

// The model form of a valid address; nil otherwise.
TOMForm* ModelForm(const TOMFormAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  return OMGlobal()->FormByAddr(*addr);
}

TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
}

}  // namespace

// --- TFormPlugin ---

TFormPlugin::~TFormPlugin() {
  // The form owning the plug-in detaches it before freeing it; a plug-in owned elsewhere leaves.
  if (form_ != nullptr) form_->RemoveFormPlugin(this);
  form_ = nullptr;
}

// The old form has to let go first: RemoveFormPlugin gives up its ownership, and without that two
// forms would own and free the same plug-in.
void TFormPlugin::SetForm(TCustomFormEntity* form) {
  if (form == form_) return;
  if (form_ != nullptr) form_->RemoveFormPlugin(this);
  form_ = form;
  if (form != nullptr) form->AddFormPlugin(this);
}

// --- TCustomFormEntity ---

TCustomFormEntity::TCustomFormEntity(TComponent* owner) : TScenarioEntity(owner) { SetState(State() | StForm); }

TCustomFormEntity::~TCustomFormEntity() {
  Destroying();
  // Each plug-in's form_ is cleared before any is freed. Otherwise ~TFormPlugin would call
  // RemoveFormPlugin on a form that is itself being destroyed.
  std::vector<std::unique_ptr<TFormPlugin>> plugins = std::move(form_plugins_);
  form_plugins_.clear();
  for (auto& plugin : plugins) plugin->form_ = nullptr;
  plugins.clear();
  plugin_settings_.reset();
  type_addr_.reset();
  form_addr_.reset();
}

const TOMTypeAddr* TCustomFormEntity::GetTypeAddr() {
  if (type_addr_ == nullptr && IsValidAddr(form_addr_.get())) type_addr_ = TOMTypeAddr::CreateFor(form_addr_->IDT);
  return type_addr_.get();
}

void TCustomFormEntity::SetLoadOrigin(const std::string& configuration_guid, bool from_file) {
  configuration_guid_ = configuration_guid;
  from_file_ = from_file;
}

// CellPack's result is a cell of its own, so the holder may free the plain record on return.
// LoadFormEntity reverses the packing with CellUnpack.
TCellHolder TCustomFormEntity::BuildResource() {
  TClientSession* session = GetSession();
  if (session == nullptr) RaiseError(kNoSession);
  TObjMaker maker = TObjMaker::CreateWith(true, ctObject, true);
  session->SaveEntityTree(maker, this, 0);
  TObjHolder tree(maker.ExtractObj(true));
  return TCellHolder(CellPack(tree.get(), ctPacked));
}

void TCustomFormEntity::StoreResource() {
  if (skip_next_save_) {
    // Cleared at once, so exactly one save is dropped: the first call does nothing, the second
    // writes.
    skip_next_save_ = false;
    return;
  }
  SaveResource();
}

void TCustomFormEntity::SaveResource() {
  if (!IsValidAddr(form_addr_.get())) RaiseError("Форма не найдена");
  if (from_file_) {
    TSysLog::WriteTo(kEntityChannel, "Ресурс был поднят из внешнего файла - поэтому сохранен в тот-же файл");
    SaveFormResFile(form_addr_->FormGUID, BuildResource().release());
  } else {
    TOMForm* form = ModelForm(form_addr_.get());
    if (form == nullptr) RaiseError("Форма не найдена");
    form->SaveResource(BuildResource().release());
  }
  // Reached only when the write did not raise. A failed save keeps the flag, and the next save
  // request asks again.
  load_errors_ = false;
}

void TCustomFormEntity::HandleSaveRequest(TObject*, intptr_t) {
  if (ConfirmSaveAfterErrors()) StoreResource();
}

bool TCustomFormEntity::ConfirmCloseAfterErrors() {
  if (!load_errors_) return true;
  const int32_t answer =
      ShowMessageBox("res>help", "Закрытие формы", std::string(kErrorsBefore) + "Сохранить форму при закрытии?",
                     kDialogYes | kDialogNo | kDialogCancel, dynamic_cast<TComponent*>(GetVisual()));
  if (answer == mrYes) return true;
  if (answer == mrNo) {
    // BeforeDestruction saves without asking, so the answer has to travel with the entity;
    // StoreResource consumes the flag there.
    skip_next_save_ = true;
    return true;
  }
  return false;
}

bool TCustomFormEntity::ConfirmSaveAfterErrors() {
  if (!load_errors_) return true;
  // Only a form with load errors gets this far. During termination an undamaged form is still
  // saved on request, while a damaged one is left as stored.
  if (Application != nullptr && Application->Terminated()) return false;
  const std::string caption = Format("Сохранение формы \"%s\"", {FormCaption(ModelForm(form_addr_.get()))});
  return Confirm(caption, std::string(kErrorsBefore) + "Сохранить форму?", dynamic_cast<TComponent*>(GetVisual()));
}

// form_ is set before the settings are handed over, so LoadSettings can already use Form(). A
// plug-in that belongs to another form has to come through SetForm, which detaches it first.
void TCustomFormEntity::AddFormPlugin(TFormPlugin* plugin) {
  form_plugins_.emplace_back(plugin);
  plugin->form_ = this;
  if (plugin_settings_ != nullptr) LoadFormPluginSettings(plugin);
}

void TCustomFormEntity::RemoveFormPlugin(TFormPlugin* plugin) {
  auto it = std::find_if(form_plugins_.begin(), form_plugins_.end(),
                         [plugin](const std::unique_ptr<TFormPlugin>& p) { return p.get() == plugin; });
  if (it == form_plugins_.end()) return;
  // release() has to precede erase: erasing a unique_ptr that still holds the plug-in would free
  // it while SetForm or ~TFormPlugin is still using it.
  it->release();
  form_plugins_.erase(it);
}

void TCustomFormEntity::LoadFormPluginSettings(TFormPlugin* plugin) {
  if (plugin_settings_ == nullptr) return;
  PCell settings = TComponentSaver::ReadNamedValue(*plugin_settings_, plugin->Name());
  if (settings == nullptr) return;
  ObjValidate(settings);
  // The view reads the record in place and does not own it; plugin_settings_ keeps it for plug-ins
  // that join later.
  TObjMaker view(settings, false);
  TComponentSaver saver(view);
  plugin->LoadSettings(saver);
}

// The save is made here and not in the destructor because it runs virtual methods: once
// ~TCustomFormEntity runs, a descendant's SaveResource and SaveToMaker can no longer be reached.
void TCustomFormEntity::BeforeDestruction() {
  TClientSession* session = GetSession();
  if (session != nullptr && !session->RunMode() && (State() & StActive) != 0) {
    try {
      StoreResource();
    } catch (const std::exception& e) {
      // A form closed in design mode is saved if it can be; a failure must not stop the close.
      TSysLog::WriteTo(kEntityChannel, e.what());
    }
  }
  TScenarioEntity::BeforeDestruction();
}

void TCustomFormEntity::CreateVisual() {
  TScenarioEntity::CreateVisual();
  SetState(State() | StFormShown);
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  if ((State() & StActive) == 0) {
    const TSignalMethod method = SignalMethod<&TCustomFormEntity::HandleSaveRequest>(this);
    // A visual can be made again after DestroyVisual or on an entity still connected; the test
    // keeps one save request from saving the form twice.
    if (!session->SaveRequestSignal()->IsConnected(method))
      GetConnections()->Connect(session->SaveRequestSignal(), method);
  }
  // During a load the session's parameters name the form, so an entity without a valid address
  // takes a copy from them. An address set beforehand, as LoadFormEntity does for a blank form, is
  // kept.
  if (!IsValidAddr(form_addr_.get()) && session->CurrentLoadParams() != nullptr)
    if (const auto* addr = dynamic_cast<const TOMFormAddr*>(session->CurrentLoadParams()->ObjectAddr()))
      form_addr_ = addr->Clone();
}

void TCustomFormEntity::DestroyVisual() {
  if (TSignalConnections* connections = Connections())
    connections->DisconnectMethod(SignalMethod<&TCustomFormEntity::HandleSaveRequest>(this));
  TScenarioEntity::DestroyVisual();
}

void TCustomFormEntity::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  // Dropped first, so that loading a record without "Plugins" does not leave the settings of an
  // earlier load behind.
  plugin_settings_.reset();
  PCell settings = TComponentSaver::ReadNamedValue(maker, kPluginsValue);
  if (settings == nullptr) return;
  ObjValidate(settings);
  // A copy is needed because LoadFormEntity frees the record it loads from, while these settings
  // are still read when a plug-in joins later.
  plugin_settings_ = std::make_unique<TObjMaker>(ObjCopy(settings), true);
}

void TCustomFormEntity::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  if (form_plugins_.empty()) return;
  TObjMaker all = TObjMaker::CreateNew();
  bool stored = false;
  for (const auto& plugin : form_plugins_) {
    TObjMaker record = TObjMaker::CreateNew();
    TComponentSaver saver(record);
    plugin->SaveSettings(saver);
    // A plug-in that wrote no fields gets no entry. If A writes two fields and B none, "Plugins"
    // holds A alone; if neither writes, the named value is left out.
    if (record.Count(0) == 0) continue;
    TComponentSaver::WriteNamedValue(all, plugin->Name(), record.ExtractObj(true));
    stored = true;
  }
  if (stored) TComponentSaver::WriteNamedValue(maker, kPluginsValue, all.ExtractObj(true));
}

// --- TCustomFormPlugin ---

TCustomFormPlugin::TCustomFormPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  if (application != nullptr)
    GetConnections()->Connect(application->SessionChangedSignal(),
                              SignalMethod<&TCustomFormPlugin::HandleSessionChanged>(this));
}

TClientSession* TCustomFormPlugin::ClientSession() const {
  return Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

// The load-form signal belongs to a session, so the plug-in connects again for each new client
// session. A session it already hears is passed over, or one signal would be handled twice.
void TCustomFormPlugin::HandleSessionChanged(TObject*, intptr_t) {
  TClientSession* session = ClientSession();
  if (session == nullptr) return;
  const TSignalMethod method = SignalMethod<&TCustomFormPlugin::HandleLoadForm>(this);
  if (!session->LoadFormSignal()->IsConnected(method)) GetConnections()->Connect(session->LoadFormSignal(), method);
}

void TCustomFormPlugin::HandleLoadForm(TObject*, intptr_t) {
  TClientSession* session = ClientSession();
  if (session == nullptr) return;
  TValueScope<TFormLoadParams*> current(load_params_, session->CurrentLoadParams());
  // LoadFormEntity reports success by filling Entity. A plug-in that returns without doing so
  // leaves the form to the next one.
  if (load_params_ != nullptr && load_params_->Entity == nullptr) LoadFormEntity();
}

void TCustomFormPlugin::LoadFormEntity() {
  TClientSession* session = ClientSession();
  TFormLoadParams* params = load_params_;
  if (session == nullptr || params == nullptr) return;
  const auto* addr = dynamic_cast<const TOMFormAddr*>(params->ObjectAddr());
  if (addr == nullptr || !addr->IsValid()) return;
  TOMForm* form = ModelForm(addr);
  IFormConfigurations* configurations = OMGlobal() != nullptr ? OMGlobal()->FormConfManager() : nullptr;
  // This value stands for a form read from a file; the branch for the stored resource replaces it
  // with the model form's own configuration, or with an empty string when there is no model form.
  std::string configuration = configurations != nullptr ? configurations->CurrentGUID() : std::string();

  // The resource file overrides the stored resource.
  TCellHolder resource;
  bool from_file = false;
  if (FormResFileExists(addr->FormGUID)) {
    TSysLog::WriteFmtTo(kPluginChannel, "Подгружен ресурс формы \"%s\" uid=%s из файла",
                        {FormCaption(form), GUIDToHex(addr->FormGUID)});
    resource = LoadFormResFile(addr->FormGUID);
    // A file that yields no resource counts as not read: the form starts blank and is later saved
    // to the model form, not to the file.
    from_file = resource.get() != nullptr;
  } else {
    configuration = form != nullptr ? form->ConfigurationGUID : std::string();
    if (form != nullptr) resource = form->ResourceStream();
  }
  // A form the parameters give no owner belongs to the session's desktop entity (its start form),
  // without one to the session: the plug-ins' blank forms take the same owner.
  if (params->Owner == nullptr)
    params->Owner = session->StartEntity() != nullptr ? static_cast<TComponent*>(session->StartEntity()) : session;
  TComponent* owner = params->Owner;

  TCustomFormEntity* entity = nullptr;
  if (resource.get() != nullptr) {
    // Either way record ends up the sole owner of a plain cell. A packed cell is unpacked into a
    // new one and the original freed by reset(); any other is handed over by release(), and
    // reset() finds nothing to free.
    TCellHolder record(CellType(resource.get()) == ctPacked ? CellUnpack(resource.get()) : resource.release());
    resource.reset();
    ObjValidate(record.get());
    TObjHolder tree(record.release());
    TObjMaker maker(tree.get(), false);
    bool failed = false;
    TCustomScenarioEntity* root =
        session->LoadEntityTree(maker, nullptr, failed, params->NoVisual ? kTreeNoVisuals : 0, owner, nullptr);
    if (root == nullptr) return;
    entity = dynamic_cast<TCustomFormEntity*>(root);
    if (entity == nullptr) {
      // The raise leaves this method, so the unsuitable root is freed first and does not linger
      // under its owner.
      TCustomScenarioEntity::FreeEntity(root);
      RaiseInvalidCast();
    }
    params->Entity = entity;
    if (failed) entity->SetLoadErrors(true);
    // A tree loaded without visuals never took the address from the load in CreateVisual; it
    // still has to know its form to save itself.
    if (!IsValidAddr(entity->FormAddr())) entity->SetFormAddr(addr->Clone());
  } else {
    entity = CreateFormEntity();
    if (entity == nullptr) return;
    // Frees the entity if a step below raises. Entity is filled only after release(), so the
    // parameters never point at a half-made blank form.
    TEntityHolder held(entity);
    entity->SetFormAddr(addr->Clone());
    entity->SetParent(nullptr);
    entity->SetSession(session);
    entity->Activate();
    entity->ShowVisual();
    held.release();
    params->Entity = entity;
  }
  // Both branches end here, because SaveResource later chooses between file and model form by this
  // origin.
  entity->SetLoadOrigin(configuration, from_file);
}

// --- desktops ---

TQXDesktopPanel* CreateDesktopPanel(TClientSession& session, uint32_t options) {
  TQXDesktopPanel* panel = nullptr;
  {
    // The inner block confines the layout scope to the creation of the panel; its options, painter
    // and visibility are set after the scope has ended.
    TLayoutScope scope;
    SetCurrentLayout(session.DesktopLayout());
    panel = CreateInLayout<TQXDesktopPanel>();
  }
  panel->SetOptions(options);
  panel->SetPainter(session.Painter());
  panel->SetVisible(true);
  return panel;
}

// --- open forms ---

TCustomFormEntity* FindOpenFormEntity(const TOMFormAddr& form_addr) {
  TClientSession* session = CurrentClientSession();
  if (session == nullptr) return nullptr;
  for (int32_t i = 0; i < session->FormCount(); ++i) {
    auto* form = dynamic_cast<TCustomFormEntity*>(session->GetForm(i));
    // A form being destroyed is passed over, so a caller does not get an entity that is about to
    // vanish. Forms without an address cannot match.
    if (form != nullptr && !Destroying(*form) && form->FormAddr() != nullptr && form->FormAddr()->Equals(form_addr))
      return form;
  }
  return nullptr;
}

bool ActivateOpenForm(const TOMFormAddr& form_addr) {
  TCustomFormEntity* form = FindOpenFormEntity(form_addr);
  if (form == nullptr) return false;
  if (auto* window = dynamic_cast<TQXForm*>(form->GetVisual())) {
    // Focus comes first: when it raises, the window is not brought to the front and the error
    // reaches the caller.
    window->SetFocus();
    window->BringToFront();
  }
  return true;
}

}  // namespace qx
