// The image browser plug-in: the desktop command "Браузер икон" (Ctrl+I, category "Системные")
// that opens the image library without waiting, in its browse look (no Ok, "Закрыть"). The
// command serves the designer only: it is enabled while a session of user kind 2 runs and
// disabled otherwise. Each run makes a new library owned by the plug-in, on the main window.
#pragma once

#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;

class TImageBrowserPlugin : public TCoreClientPlugin {
  QX_CLASS(TImageBrowserPlugin, TCoreClientPlugin)

public:
  // Makes the action (owned by the plug-in, disabled) and adds it to the client application's
  // actions when the application is the client one.
  explicit TImageBrowserPlugin(TCustomApplication* application);
  ~TImageBrowserPlugin() override;

  TQXAction* Action() const { return action_; }

  void SessionStarted() override;
  void SessionStopped() override;

private:
  void Browse(TObject* sender);

  TQXAction* action_ = nullptr;
};

// The start-up of the unit "DP_ImageBrowser": registers the class with the plug-in classes
// (whose unit starts before).
void ImageBrowserInitialize();

}  // namespace qx
