/*
 * Builds the constructor desktop with its panel and hooks it into form loading. The plug-in looks
 * up the type of the form to be loaded and creates an entity for just one type. The entity makes
 * its panel in CreateVisual, shows and captions it in AfterLoad, and gives it up in DestroyVisual
 * or, failing that, in the destructor. ConstructorInitialize registers the classes this path
 * relies on.
 */
#include "modeldesigner/dp_constructor.h"

#include "controls/core/desktop.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

// The form type of the form an address names; ftNone for an invalid address or a vanished form.
uint8_t FormTypeOf(const TCustomValue* value) {
  const auto* addr = dynamic_cast<const TOMFormAddr*>(value);
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return ftNone;
  TOMForm* form = OMGlobal()->FormByAddr(*addr);
  return form != nullptr && form->Decl() != nullptr ? form->Decl()->FormType : static_cast<uint8_t>(ftNone);
}

}  // namespace

// --- TConstructDesktop ---

TConstructDesktop::~TConstructDesktop() {
  // Marks the entity as going before the panel is deleted, so code that runs during that delete
  // can tell.
  Destroying();
  // The entity forgets its visual as the panel goes (it watches it).
  delete desktop_panel_;
  desktop_panel_ = nullptr;
}

void TConstructDesktop::CreateVisual() {
  TClientSession* session = GetSession();
  // Set before the base class builds its visual, so that step already finds the session in the
  // designer's state.
  if (session != nullptr) session->SetDesignDesktop(true);
  TCustomFormEntity::CreateVisual();
  // Without a session desktop_panel_ stays null, and UpdateCaption then does nothing.
  if (session == nullptr) return;
  desktop_panel_ = CreateDesktopPanel(*session, 1u << 5);
  SetVisual(desktop_panel_);
  // During a load the caption is left to AfterLoad.
  if (!IsLoading()) UpdateCaption();
}

void TConstructDesktop::DestroyVisual() {
  // The member is cleared before the base call, so DesktopPanel() no longer hands out a panel that
  // is about to go, and the destructor later deletes null. The panel itself is deleted only once
  // the base class has let go of it.
  TQXDesktopPanel* panel = desktop_panel_;
  desktop_panel_ = nullptr;
  TCustomFormEntity::DestroyVisual();
  delete panel;
}

void TConstructDesktop::UpdateCaption() {
  if (desktop_panel_ == nullptr || !IsValidAddr(FormAddr()) || OMGlobal() == nullptr) return;
  std::string caption;
  // If the address is valid but its form is not found, the caption becomes empty.
  if (TOMForm* form = OMGlobal()->FormByAddr(*FormAddr())) GetEntityCaption(form, caption);
  desktop_panel_->GetCaptionContainer()->SetText(caption);
}

void TConstructDesktop::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  ShowVisual();
  UpdateCaption();
}

void TConstructDesktop::BeforeDestruction() {
  TClientSession* session = GetSession();
  // The conditions run left to right, so the user is asked only after a faulty load outside run
  // mode. The flag has to be set before the base call.
  if (session != nullptr && !session->RunMode() && LoadErrors() && !ConfirmSaveAfterErrors()) SetSkipNextSave(true);
  TCustomFormEntity::BeforeDestruction();
}

// --- TConstructorPlugin ---

TCustomFormEntity* TConstructorPlugin::CreateFormEntity() {
  TClientSession* session = ClientSession();
  TFormLoadParams* params = LoadParams();
  if (session == nullptr || params == nullptr || FormTypeOf(params->ObjectAddr()) != ftConstructDesktop) return nullptr;
  TComponent* owner = params->Owner != nullptr ? params->Owner : session;
  return static_cast<TCustomFormEntity*>(TCustomScenarioEntity::CreateEntity(TConstructDesktop::StaticClass(), owner));
}

void TConstructorPlugin::LoadFormEntity() {
  TFormLoadParams* params = LoadParams();
  if (params == nullptr) return;
  const uint8_t form_type = FormTypeOf(params->ObjectAddr());
  // Wider than CreateFormEntity: ftConstruct also goes on to the base class's loading.
  if (form_type == ftConstructDesktop || form_type == ftConstruct) TCustomFormPlugin::LoadFormEntity();
}

void ConstructorInitialize() {
  EntityClasses()->RegisterClasses({TConstructDesktop::StaticClass()});
  RegisterPluginClass<TConstructorPlugin>();
  ActionMapperClasses()->RegisterClasses({TConstructActionMapper::StaticClass()});
}

}  // namespace qx
