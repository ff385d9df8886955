// A form plug-in for the tests of whole sessions: it answers the client session's load-form signal
// for any stored form with a captioned panel stretched over the session's desktop, named after the
// form's declaration, and counts the forms it showed. Registered by the test (entity class and
// plug-in class).
#pragma once

#include <string>

#include "controls/core/image_panel.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"

namespace qx::test {

inline int g_desktops_shown = 0;

class TDesktopTestForm : public TScenarioEntity {
  QX_CLASS(TDesktopTestForm, TScenarioEntity)

public:
  explicit TDesktopTestForm(TComponent* owner) : TScenarioEntity(owner) { SetState(State() | StForm); }
  std::string Caption;
  void CreateVisual() override {
    TScenarioEntity::CreateVisual();
    TClientSession* session = GetSession();
    auto* panel = new TQXImagePanel(this);
    panel->SetParent(session->DesktopPanel());
    panel->SetLayout(session->DesktopLayout());
    panel->Text()->SetText(Caption);
    panel->SetVisible(true);
    SetVisual(panel);
  }
};

class TDesktopFormPlugin : public TCoreClientPlugin {
  QX_CLASS(TDesktopFormPlugin, TCoreClientPlugin)

public:
  explicit TDesktopFormPlugin(TCustomApplication* app) : TCoreClientPlugin(app) {}
  void SessionStarted() override {
    auto* session = static_cast<TClientSession*>(ClientApplication()->GetSession());
    GetConnections()->Connect(session->LoadFormSignal(), SignalMethod<&TDesktopFormPlugin::Load>(this));
  }
  void Load(TObject*, intptr_t) {
    auto* session = static_cast<TClientSession*>(ClientApplication()->GetSession());
    TFormLoadParams* params = session->CurrentLoadParams();
    const auto* addr = dynamic_cast<const TOMFormAddr*>(params->ObjectAddr());
    if (params->Entity != nullptr || addr == nullptr) return;
    auto* form = static_cast<TDesktopTestForm*>(
        TCustomScenarioEntity::CreateEntity(TDesktopTestForm::StaticClass(), session));
    form->SetSession(session);
    form->Caption = OMGlobal()->FormByAddr(*addr)->Decl()->Name;
    form->Activate();
    params->Entity = form;
    ++g_desktops_shown;
  }
};

}  // namespace qx::test
