// A server build's units and data started in a folder, as the test host starts them: the registry
// file, the units of the data layer, the model's facade and the form configurations, the log, the
// plug-in and server class registries, the login plug-in and the data starter with the designer's
// local start. The destructor undoes it in the reverse order.
#pragma once

#include <string>

#include "foundation/files/syslog.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/mm_bridge.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_global.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units.h"

namespace qx::test {

class TServerBuild {
public:
  // folder ends with "/"; Started() is false when its registry file could not be opened.
  TServerBuild(const std::string& folder, const std::string& log_name) {
    SocketStartup();
    SetStartupDir(folder);
    registry_ = OpenRegistryFile(folder + "qx.qxr");
    if (!registry_) return;
    AddDataUnits(units_);
    units_.Initialize();
    OMGlobalInitialize();
    RegisterFormConfigurations();
    SysLogInit(kSysLogToFile, log_name, "");
    PluginClassesInitialize();
    ServerClassesInitialize();
    LoginPluginInitialize();
    DataStarterInitialize();
    DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
  }
  ~TServerBuild() {
    if (!registry_) return;
    if (DataStarter()->Started()) DataStarter()->Stop();
    DataStarterFinalize();
    LoginPluginFinalize();
    ServerClassesFinalize();
    PluginClassesFinalize();
    SysLogShutdown();
    CloseRegistryFile();
  }
  TServerBuild(const TServerBuild&) = delete;
  TServerBuild& operator=(const TServerBuild&) = delete;

  bool Started() const { return registry_; }

private:
  bool registry_ = false;
  TUnitList units_;  // finalized last, after the registry file is closed
};

}  // namespace qx::test
