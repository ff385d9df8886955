// The class constructor: the designer's visual way of building the object model. Its form
// plug-in loads the constructor desktop (form type 4), a desktop panel in the session's desktop on
// which the model's classes are placed; while it shows, the session is out of run mode.
//
// Main thread only.
#pragma once

#include <string>

#include "forms/core/form_entity.h"
#include "runtime/client/client_session.h"

namespace qx {

class TQXDesktopPanel;

class TConstructDesktop : public TCustomFormEntity {
  QX_CLASS(TConstructDesktop, TCustomFormEntity)

public:
  explicit TConstructDesktop(TComponent* owner) : TCustomFormEntity(owner) {}
  ~TConstructDesktop() override;

  TQXDesktopPanel* DesktopPanel() const { return desktop_panel_; }
  // With a valid form address the panel's caption is the form's caption.
  void UpdateCaption();

  // --- overrides ---
  // The session shows the constructor desktop (out of run mode); the desktop panel in the
  // session's desktop layout with the session's painter.
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  // Out of run mode, after a load that lost part of the form: no save this time unless the user
  // agrees (never while the application terminates).
  void BeforeDestruction() override;
  int GetDesignKind() const override { return 1; }
  void GetKindCaption(std::string& text) override { text = "Конструкторский рабочий стол"; }

private:
  TQXDesktopPanel* desktop_panel_ = nullptr;
};

class TConstructorPlugin : public TCustomFormPlugin {
  QX_CLASS(TConstructorPlugin, TCustomFormPlugin)

public:
  explicit TConstructorPlugin(TCustomApplication* application) : TCustomFormPlugin(application) {}

  // A constructor desktop for form type 4, owned by the parameters' owner (else the session); nil
  // for any other type.
  TCustomFormEntity* CreateFormEntity() override;
  // Forms of type 4 and 5 only.
  void LoadFormEntity() override;
};

// Decides which of the class constructor's actions the selection offers; the constructor has no
// actions of its own yet, so it offers none.
class TConstructActionMapper : public TCustomActionMapper {
  QX_CLASS(TConstructActionMapper, TCustomActionMapper)

public:
  explicit TConstructActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
};

// The unit "DP_Constructor": the plug-in class, the desktop's entity class and the mapper.
void ConstructorInitialize();

}  // namespace qx
