// The form kind, field kind and form plug-in of the form entities' tests and benchmark: a form is an
// internal window on the session's desktop, a field a small panel in it with a stored text, and the
// plug-in's blank forms are of that form kind, owned by the session.
#pragma once

#include <string>

#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "forms/core/form_entity.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "runtime/client/client_session.h"

namespace qx::test {

// A field: a small panel in its parent's window, with a stored text.
class TCoreTestField : public TScenarioEntity {
  QX_CLASS(TCoreTestField, TScenarioEntity)

public:
  explicit TCoreTestField(TComponent* owner) : TScenarioEntity(owner) {}
  const std::string& GetText() const { return text_; }
  void SetText(const std::string& value) { text_ = value; }
  void CreateVisual() override {
    TScenarioEntity::CreateVisual();
    auto* panel = new TQXPanel(this);
    panel->SetParent(GetParentContainer());
    panel->SetBounds(0, 0, 40, 20);
    SetVisual(panel);
  }
  static void DeclareProperties(TPropertyDeclarer<TCoreTestField>& d) {
    d.String("Text", &TCoreTestField::GetText, &TCoreTestField::SetText);
  }

private:
  std::string text_;
};

// A form: an internal window on the session's desktop.
class TCoreTestForm : public TCustomFormEntity {
  QX_CLASS(TCoreTestForm, TCustomFormEntity)

public:
  explicit TCoreTestForm(TComponent* owner) : TCustomFormEntity(owner) {}
  TQXForm* Window() const { return dynamic_cast<TQXForm*>(GetVisual()); }
  int Saves = 0;
  void SaveResource() override {
    ++Saves;
    TCustomFormEntity::SaveResource();
  }
  void CreateVisual() override {
    TCustomFormEntity::CreateVisual();
    TClientSession* session = GetSession();
    auto* window = new TQXForm(this);
    window->SetParent(session != nullptr ? static_cast<TWinControl*>(session->DesktopPanel()) : nullptr);
    window->SetBounds(10, 10, 400, 300);
    SetVisual(window);
  }
};

// The form plug-in of the tests: blank forms are TCoreTestForm, owned by the session.
class TCoreTestFormPlugin : public TCustomFormPlugin {
  QX_CLASS(TCoreTestFormPlugin, TCustomFormPlugin)

public:
  explicit TCoreTestFormPlugin(TCustomApplication* app) : TCustomFormPlugin(app) {}
  static inline int Blanks = 0;
  TCustomFormEntity* CreateFormEntity() override {
    ++Blanks;
    return static_cast<TCustomFormEntity*>(
        TCustomScenarioEntity::CreateEntity(TCoreTestForm::StaticClass(), ClientSession()));
  }
};

// Stands in for the class constructor's plug-in: it shows the designer's start desktop (a
// constructor desktop) as a test form and leaves every other form alone.
class TConstructDesktopStandIn : public TCoreTestFormPlugin {
  QX_CLASS(TConstructDesktopStandIn, TCoreTestFormPlugin)

public:
  explicit TConstructDesktopStandIn(TCustomApplication* app) : TCoreTestFormPlugin(app) {}
  void LoadFormEntity() override {
    const auto* addr = dynamic_cast<const TOMFormAddr*>(LoadParams()->ObjectAddr());
    TOMForm* form = addr != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
    if (form != nullptr && form->Decl()->FormType == ftConstructDesktop) TCoreTestFormPlugin::LoadFormEntity();
  }
};

}  // namespace qx::test
