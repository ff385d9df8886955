// The desktop's background: the page that edits one painter (two colours and a picture), the
// option page with the user's and the system's painter on two tabs, and the pop-up on the running
// desktop that edits the user's painter.
//
// The system painter is the application's (stored by TClientApplication::SavePainter), the user's
// the session's (stored with the session's layout once marked by SetPainterChanged). Without a
// session the option page shows both tabs but loads and applies only the system one.
//
// The tabs are a tab control with one page each ("Пользовательский", "Системный").
//
// "Взять с рабочего стола Windows" gives no picture here: there is no Windows wallpaper setting to
// read, as on the old systems where it is never asked, so the preview stays as it is.
//
// Main thread only.
#pragma once

#include <string>

#include "controls/core/qx_object.h"
#include "runtime/client/app_options.h"
#include "runtime/core/plugins.h"

namespace qx {

class TDesktopPainterImage;
class TQXAction;
class TQXButton;
class TQXImagePanel;
class TQXTabControl;
class TQXPopupMenu;
class TQXPropHostDialog;
class TQXTab;

class TDesktopOptions : public TQXPropPanelCustom {
  QX_CLASS(TDesktopOptions, TQXPropPanelCustom)

public:
  explicit TDesktopOptions(TComponent* owner);

  // The painter edited (not owned); nil: the page loads and applies nothing.
  TDesktopPainterImage* Painter = nullptr;

  TQXButton* Color1Button() const { return color1_; }
  TQXButton* Color2Button() const { return color2_; }
  TQXImagePanel* Preview() const { return preview_; }

  // The preview a copy of the painter's picture, the buttons its colours.
  bool LoadValues() override;
  // The painter's colours from the buttons, its picture a copy of the preview's (none: no picture).
  bool ApplyChanges() override;

  // Nothing when the file does not exist; else the picture read into the preview.
  void LoadPreviewFile(const std::string& file_name);
  void ClearPreview();

private:
  void ChooseColor(TQXButton* button);
  void LoadFromDialog();

  TQXButton* color1_;
  TQXButton* color2_;
  TQXImagePanel* preview_;
};

class TDesktopAppOptPanel : public TAppOptPropPanelCustom {
  QX_CLASS(TDesktopAppOptPanel, TAppOptPropPanelCustom)

public:
  explicit TDesktopAppOptPanel(TComponent* owner);

  TQXTabControl* Pages() const { return pages_; }
  TDesktopOptions* UserPage() const { return user_; }
  TDesktopOptions* SystemPage() const { return system_; }

  bool LoadValues() override;
  // The system painter applied and stored; with a session the user's applied and the session
  // marked.
  bool ApplyChanges() override;

private:
  TQXTabControl* pages_;
  TDesktopOptions* user_;
  TDesktopOptions* system_;
};

class TDesktopUserOptPlugin : public TCoreClientPlugin {
  QX_CLASS(TDesktopUserOptPlugin, TCoreClientPlugin)

public:
  explicit TDesktopUserOptPlugin(TCustomApplication* application);

  TQXAction* SettingsAction() const { return action_; }
  // Made on first use.
  TQXPopupMenu* Menu();

  // Joins the session's form-loaded signal.
  void SessionStarted() override;
  // A right click without shift keys or other buttons while the session runs: the menu at the
  // click's screen point. Answers whether it popped up.
  bool DesktopClicked(const TClickInfo& info);
  // The dialog over the session's painter; confirmed: the session marked. Answers whether it was.
  bool Execute();

private:
  void FormLoaded(TObject* sender, intptr_t param);
  void HostClicked(TObject* sender, intptr_t param);

  TQXAction* action_;
  TQXPopupMenu* menu_ = nullptr;
};

// The unit: the option page and the plug-in registered.
void DesktopOptionsInitialize();

}  // namespace qx
