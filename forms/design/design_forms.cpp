#include "forms/design/design_forms.h"

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/notification.h"
#include "foundation/components/signals.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

const char kInfoImage[] = "res>info";

// The declaration of the form an address names; nil for an invalid address or a vanished form.
TFormDecl* FormDeclOf(const TOMFormAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  TOMForm* form = OMGlobal()->FormByAddr(*addr);
  return form != nullptr ? form->Decl() : nullptr;
}

std::string FormCaptionOf(const TOMFormAddr* addr) {
  std::string caption;
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return caption;
  if (TOMForm* form = OMGlobal()->FormByAddr(*addr)) GetEntityCaption(form, caption);
  return caption;
}

}  // namespace

// --- TDesignCustomForm ---

TDesignCustomForm::TDesignCustomForm(TComponent* owner)
    : TCustomFormEntity(owner),
      close_signal_(new TSignal(this)),
      refresh_action_(TQXAction::CreateWithShortCut(this, "Обновить данные", "res>apply", ShortCut('R', {ssCtrl}),
                                                    [this](TObject*) { RefreshData(); })) {
  ShowAfterLoad = false;
  SetDirectory(std::make_unique<TDSDirectory>());
  SetOptions(Options() | OptTrackSource);
}

TDesignCustomForm::~TDesignCustomForm() {
  Destroying();
  // Its posted calls (the focus, the free after Close) must not reach it any more.
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
}

void TDesignCustomForm::Close() {
  if (closing_) return;
  closing_ = true;
  close_signal_->Emit(0);
  if (!DoClose()) closing_ = false;
}

bool TDesignCustomForm::DoClose() {
  // Freed through FreeEntity from the loop: the call is revoked should the entity go first (with
  // its session, say).
  if (TClientApplication* app = ClientApplication())
    app->PostCall(DeferredMethod<&TDesignCustomForm::FreeClosed>(this));
  return true;
}

void TDesignCustomForm::FreeClosed() { FreeEntity(this); }

void TDesignCustomForm::UpdateFormActions() { refresh_action_->SetVisible(InRunMode()); }

void TDesignCustomForm::StartData() {
  TClientSession* session = GetSession();
  if (session != nullptr && session->GetDSGroup() != nullptr && OwnDataSources() != nullptr)
    session->GetDSGroup()->RefreshSources(OwnDataSources(), false);
  data_started_ = true;
}

void TDesignCustomForm::RefreshData() {
  TClientSession* session = GetSession();
  if (session == nullptr || session->GetDSGroup() == nullptr) return;
  if (OwnDataSources() != nullptr) session->GetDSGroup()->RefreshSources(OwnDataSources(), true);
  ShowNotification("Данные обновлены", "", kInfoImage);
}

void TDesignCustomForm::UpdateActualClass() {
  TCustomDataSource* source = DataSource();
  const TOMTypeAddr* type_addr = GetTypeAddr();
  if (source == nullptr || type_addr == nullptr) return;
  const TOMTypeAddr* own = source->ClassAddr();
  source->SetActualClassId(own != nullptr && own->IDT == type_addr->IDT ? 0 : type_addr->IDT);
}

void TDesignCustomForm::FocusFirstEditStop() {
  if (!focus_pending_) return;
  focus_pending_ = false;
  TCustomScenarioEntity* stop = GetFirstEditStop();
  auto* entity = dynamic_cast<TScenarioEntity*>(stop);
  if (entity != nullptr) entity->FocusVisual();
}

void TDesignCustomForm::CreateVisual() {
  TCustomFormEntity::CreateVisual();
  if (OwnDataSources() == nullptr || OwnDataSources()->Count() == 0) {
    TCustomDataSource* source = AddDataSource(true);
    if (source != nullptr) {
      SetDataSource(source);
      if (const TOMTypeAddr* type_addr = GetTypeAddr())
        source->SetClassAddr(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(type_addr->Clone().release())));
      const TFormDecl* decl = FormDeclOf(FormAddr());
      source->SetIsList(decl != nullptr && decl->FormKind == fkList);
      source->SetDeleteProtect(true);
    }
  }
  TClientSession* session = GetSession();
  if (session != nullptr && session->CurrentLoadParams() != nullptr && session->CurrentLoadParams()->Setting != nullptr)
    SetSetting(session->CurrentLoadParams()->Setting);
  UpdateFormActions();
}

void TDesignCustomForm::SourceStateChanged() {
  if (focus_pending_)
    if (TClientApplication* app = ClientApplication())
      app->PostCallOnce(DeferredMethod<&TDesignCustomForm::FocusFirstEditStop>(this));
  TCustomFormEntity::SourceStateChanged();
}

void TDesignCustomForm::ModeChanged() {
  TCustomFormEntity::ModeChanged();
  UpdateActualClass();
  UpdateFormActions();
}

// --- TDesignDesktop ---

TDesignDesktop::~TDesignDesktop() {
  Destroying();
  // The entity forgets its visual as the panel goes (it watches it).
  delete desktop_panel_;
  desktop_panel_ = nullptr;
}

void TDesignDesktop::BeforeDestruction() {
  TClientSession* session = GetSession();
  if (session != nullptr && session->DesignMode() && !ConfirmSaveAfterErrors()) SetSkipNextSave(true);
  TDesignCustomForm::BeforeDestruction();
}

void TDesignDesktop::CreateVisual() {
  TDesignCustomForm::CreateVisual();
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  desktop_panel_ = CreateDesktopPanel(*session, 0x20);
  desktop_panel_->SetFrame(fsSolid);
  desktop_panel_->SetSides({fsLeft, fsTop, fsRight, fsBottom});
  desktop_panel_->SetFrameWidth(0);
  desktop_panel_->GetIconContainer()->SetImageName("desktop");
  AddFormAction(RefreshAction(), kFormActionMenu);
  SetVisual(desktop_panel_);
  if (!IsLoading()) UpdateDesktopCaption();
}

void TDesignDesktop::DestroyVisual() {
  TQXDesktopPanel* panel = desktop_panel_;
  desktop_panel_ = nullptr;
  TDesignCustomForm::DestroyVisual();
  delete panel;
}

void TDesignDesktop::UpdateDesktopCaption() {
  if (desktop_panel_ == nullptr || !IsValidAddr(FormAddr())) return;
  desktop_panel_->GetCaptionContainer()->SetText(Format("Рабочий стол \"%s\"", {FormCaptionOf(FormAddr())}));
}

void TDesignDesktop::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  if (desktop_panel_ != nullptr) desktop_panel_->SetVisible(true);
  if (InRunMode()) ShowNotification(FormCaptionOf(FormAddr()), "Добро пожаловать в ...", kInfoImage);
  UpdateDesktopCaption();
}

void TDesignDesktop::ModeChanged() {
  TDesignCustomForm::ModeChanged();
  TClientSession* session = GetSession();
  if (DataStarted() && session != nullptr && session->RunMode() && session->GetDSGroup() != nullptr)
    session->GetDSGroup()->RefreshAll();
}

void TDesignDesktop::AddFormAction(TQXCustomAction* action, uint8_t places) {
  TDesignCustomForm::AddFormAction(action, places);
  if (desktop_panel_ != nullptr) desktop_panel_->AddShortCutActions({action});
}

// --- TDesignFormPlugin ---

TCustomFormEntity* TDesignFormPlugin::CreateFormEntity() {
  TClientSession* session = ClientSession();
  TFormLoadParams* params = LoadParams();
  if (session == nullptr || params == nullptr) return nullptr;
  const TFormDecl* decl = FormDeclOf(dynamic_cast<const TOMFormAddr*>(params->ObjectAddr()));
  if (decl == nullptr || decl->FormType != ftDesktop) return nullptr;
  TComponent* owner = params->Owner != nullptr ? params->Owner : session;
  return static_cast<TCustomFormEntity*>(TCustomScenarioEntity::CreateEntity(TDesignDesktop::StaticClass(), owner));
}

void TDesignFormPlugin::LoadFormEntity() {
  TFormLoadParams* params = LoadParams();
  if (params == nullptr) return;
  const TFormDecl* decl = FormDeclOf(dynamic_cast<const TOMFormAddr*>(params->ObjectAddr()));
  if (decl == nullptr || (decl->FormType != ftClass && decl->FormType != ftDesktop)) return;
  TCustomFormPlugin::LoadFormEntity();
  TClientSession* session = ClientSession();
  if (auto* desktop = dynamic_cast<TDesignDesktop*>(params->Entity); desktop != nullptr && session != nullptr && session->RunMode())
    desktop->StartData();
}

void DesignFormsInitialize() {
  EntityClasses()->RegisterClasses({TDesignDesktop::StaticClass()});
  RegisterPluginClass<TDesignFormPlugin>();
}

}  // namespace qx
