// The schemes plug-in: the desktop command "Метасхемы" (Ctrl+Alt+S, category "Системные") that
// opens a window with a scheme editor over the folder store. Each run opens a new window; a window
// remembers its geometry, the store's folder and the scheme it showed in the configuration store
// "TOMSchemesDialog", and reopens that scheme the next time.
//
// The window changes the object model, so the command runs only in a designer session; it is put
// on the session's tool bar there. The scenario-saving plug-in binds Ctrl+Alt+S too: which of the
// two a key press runs follows the main window's action list.
#pragma once

#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TQxschemeC2dEditor;
class TTimer;

// Settings of the window (TConfigStore "TOMSchemesDialog").
inline constexpr const char* kSchemesDialogStore = "TOMSchemesDialog";
// The line the window logs when the scheme it should reopen cannot be read.
inline constexpr const char* kSchemesReopenFailed = "Не удалось загрузить предыдущую схему.";

class TOMSchemesDialog : public TQXPropDialog {
  QX_CLASS(TOMSchemesDialog, TQXPropDialog)

public:
  explicit TOMSchemesDialog(TComponent* owner);
  // Saves the settings, then frees the editor with its store and manager.
  ~TOMSchemesDialog() override;

  TQxschemeC2dEditor* Editor() const { return editor_; }
  TTimer* Timer() const { return timer_; }
  const std::string& SchemeToReopen() const { return reopen_; }

  // The stored placement, the settings, then the scheme to reopen (a failure is logged on
  // "DP_OMSchemes" and leaves the empty scheme).
  void BeforeShow() override;
  // X, Y, W, H (kept from the dialog's own size when the stored width or height is missing or 0),
  // the scheme to reopen from "url", the store's folder from "store".
  void LoadSettings();
  void SaveSettings();
  // "Метасхема: " and the scheme's name, or " Имя не задано".
  void TimerTick();

private:
  TQxschemeC2dEditor* editor_ = nullptr;
  TTimer* timer_ = nullptr;
  std::string reopen_;
};

class TOMSchemesPlugin : public TCoreClientPlugin {
  QX_CLASS(TOMSchemesPlugin, TCoreClientPlugin)

public:
  explicit TOMSchemesPlugin(TCustomApplication* application);
  ~TOMSchemesPlugin() override;

  TQXAction* Action() const { return action_; }
  // Puts the action on the tool bar of a designer session, from the message loop: the tools the
  // other plug-ins put there when the session starts come first.
  void SessionStarted() override;
  void PutOnToolbar();
  // A new window, owned by the plug-in, shown without waiting; nothing outside a designer session.
  // Answers the window (nil when none was opened).
  TOMSchemesDialog* OpenExecute(TObject* sender);

private:
  TQXAction* action_ = nullptr;
};

// The start-up of the unit "DP_OMSchemes": its log channel and the plug-in class.
void OMSchemesInitialize();

}  // namespace qx
