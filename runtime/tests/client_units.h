// The units a client application stands on, started for one test over a registry file of its own
// in a private folder (the start-up folder for the test's length) and finished in reverse order.
#pragma once

#include <filesystem>
#include <string>

#include "controls/controls_units.h"
#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/image_manager.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"

namespace qx {

class TClientUnitsForTests {
public:
  // False when the registry file could not be opened.
  bool Start() {
    old_startup_ = StartupDir();
    dir_ = MakePrivateTempDir("qxclient");
    SetStartupDir(dir_);
    CloseRegistryFile();
    DoneAppConfig();
    DoneGlobalInfo();
    if (!OpenRegistryFile(dir_ + "qx.qxr")) return false;
    SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
    ImageManInitialize();
    ActionsInitialize();
    ControlsInitialize();
    MessageBoxesInitialize();
    PluginClassesInitialize();
    AppSignalsInitialize();
    ClientClassesInitialize();
    ServerClassesInitialize();
    return true;
  }
  void Stop() {
    ServerClassesFinalize();
    ClientClassesFinalize();
    AppSignalsFinalize();
    PluginClassesFinalize();
    MessageBoxesFinalize();
    ControlsFinalize();
    ActionsFinalize();
    ImageManFinalize();
    ResetScreenMetrics();
    DoneGlobalInfo();
    DoneAppConfig();
    CloseRegistryFile();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }

private:
  std::string old_startup_;
  std::string dir_;
};

}  // namespace qx
