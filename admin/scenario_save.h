// The designer's export of the scenario's metadata for the server, and the save indicator.
//
// TScenarioSavePlugin "Выгрузка объекта сценария" (Ctrl+Alt+S, designers only; the action stays
// disabled in every other session, so the key does nothing there) makes the metadata manager copy
// "MetaLocal.xml" to "MetaAuto.xml" (TMetaManager::PublishLocalAsAuto) and says so. Nothing copied
// is an error naming why: not a local start, or the copy failed; the success text is shown only
// after a copy.
//
// Ctrl+Alt+S is also the key of the model designer's schemes (modeldesigner/schemes/
// dp_om_schemes.h). The application's action list answers a key with the first enabled action of
// it, and the export's action stands before any other of the key there: it takes the key in the
// form designer, that is while the session is off the constructor's desktop (DesignDesktop false);
// on the constructor's desktop the action is disabled and the key goes on to the schemes. The
// state follows the session's mode changes and form loads.
//
// TSaveIndicatorPlugin: a 20 x 20 "filesave" picture at the right edge of the main panel while the
// background metadata save runs (IMetaAlteration::IsSaving), polled every 250 ms in a local start
// only: in a remote session the timer stays off and the picture never shows. The picture takes the
// panel's width when it appears and stays where it is while shown.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TQXImagePanel;
class TTimer;

class TScenarioSavePlugin : public TCoreClientPlugin {
  QX_CLASS(TScenarioSavePlugin, TCoreClientPlugin)

public:
  // The action among the application's actions, disabled until a designer's session starts.
  explicit TScenarioSavePlugin(TCustomApplication* application);

  TQXAction* SaveAction() const { return action_; }

  // Enabled exactly in a designer's session off the constructor's desktop; kept so.
  void SessionStarted() override;
  void UpdateEnabled();
  // The export; "Файл метаданных для сервера сформирован: …" after a copy, else the error.
  void Execute();

private:
  void SessionChanged(TObject* sender, intptr_t param);

  TQXAction* action_;
};

class TSaveIndicatorPlugin : public TCoreClientPlugin {
  QX_CLASS(TSaveIndicatorPlugin, TCoreClientPlugin)

public:
  // The timer (off) and the hidden picture on the main panel, when there is one.
  explicit TSaveIndicatorPlugin(TCustomApplication* application);

  TTimer* Timer() const { return timer_; }
  TQXImagePanel* Indicator() const { return indicator_; }

  // The timer on exactly in a local start.
  void SessionStarted() override;
  // One poll with the save thread's state: shown at the panel's right edge when saving starts,
  // hidden when it ends, untouched while the state stays.
  void Tick(bool saving);

private:
  TTimer* timer_;
  TQXImagePanel* indicator_ = nullptr;
};

// The units: each registers its plug-in.
void ScenarioSaveInitialize();
void SaveIndicatorInitialize();

}  // namespace qx
